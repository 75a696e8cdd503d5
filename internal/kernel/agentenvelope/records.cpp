/*
 * Shared helpers that redact, order and look up JSON records. sanitizeMap and sanitizeValue call
 * each other down through nested objects and lists, and hand argv members to sanitizeArgvValue.
 * The sorting helpers work on the texts as given, so redaction before or after sorting can give
 * different orders.
 */
#include <algorithm>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/agentenvelope/envelope_internal.h"

namespace corvane::agentenvelope {
namespace internal {

json::Object sanitizeMap(const json::Object& record) {
  json::Object out;
  // Keys arrive in ascending order, so try_emplace keeps the first of two keys
  // that redact to the same text.
  for (const auto& [key, value] : record) {
    // The test reads the original key, so a key that merely redacts to "argv" gets the general
    // treatment.
    out.try_emplace(admit::RedactDiagnosticValue(key), key == "argv" ? sanitizeArgvValue(value) : sanitizeValue(value));
  }
  return out;
}

// Finds the member that sanitizeMap would write under `key`, but returns it unredacted, so the
// caller must redact the value itself.
json::Object::const_iterator sanitizedMember(const json::Object& record, std::string_view key) {
  // `key` is one that redaction keeps: a key equal to it is written there unless an
  // earlier key redacts to it, so the keys after an exact match need not be redacted.
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (it->first == key || admit::RedactDiagnosticValue(it->first) == key) return it;
  }
  return record.end();
}

// Holds views, not copies, so the texts must outlive the result. Duplicates collapse: an id listed
// twice as ambiguous counts once in size().
TextViews TextViews::Of(std::vector<std::string_view> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return TextViews{std::move(texts)};
}

json::Value sanitizeValue(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::String:
      return json::Value(admit::RedactDiagnosticValue(value.AsString()));
    case json::Kind::Object:
      return json::Value(sanitizeMap(value.AsObject()));
    case json::Kind::List: {
      json::List out;
      out.reserve(value.AsList().size());
      for (const json::Value& item : value.AsList()) out.push_back(sanitizeValue(item));
      return json::Value(std::move(out));
    }
    // Naming these kinds instead of using a default lets a compiler warn when a new kind is not
    // handled.
    case json::Kind::Null:
    case json::Kind::Bool:
    case json::Kind::Number:
    case json::Kind::Integer:
      break;
  }
  return value;
}

// Keeps the list's length so arguments stay in position: ["run", 5] yields two items, the second
// being the placeholder text.
json::Value sanitizeArgvValue(const json::Value& value) {
  if (!value.IsList()) return json::Value(unsupportedReportVisibleValue);
  json::List out;
  out.reserve(value.AsList().size());
  for (const json::Value& item : value.AsList()) {
    out.push_back(item.IsString() ? json::Value(admit::RedactStructuralText(item.AsString()))
                                  : json::Value(unsupportedReportVisibleValue));
  }
  return json::Value(std::move(out));
}

// A missing member, a non-text value and an empty text all give "", which idSet skips.
std::string stringValue(const json::Object& record, std::string_view key) {
  auto it = record.find(key);
  if (it == record.end() || !it->second.IsString()) return "";
  return it->second.AsString();
}

// Sorts pairs of key and index, then moves each record once. Keys "b", missing, "a" give the index
// order 1, 2, 0, since a missing key sorts as "".
Records sortMaps(Records records, std::string_view key) {
  std::vector<std::pair<std::string, size_t>> order;
  order.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) order.emplace_back(stringValue(records[i], key), i);
  // Compares only the text; stability keeps records with equal keys in input order.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Records out;
  out.reserve(records.size());
  for (const auto& [text, index] : order) out.push_back(std::move(records[index]));
  return out;
}

std::vector<std::string> sortedUnique(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

json::List mapsToAny(const Records& records) {
  json::List out;
  out.reserve(records.size());
  for (const json::Object& r : records) out.emplace_back(sanitizeMap(r));
  return out;
}

// The omissionId depends on `kind` alone, so two records of one kind share an id. A negative count
// is written as 0.
json::Object omissionRecord(std::string_view kind, std::string_view sourceField, int64_t count) {
  return json::Object{
      {"escalation", "Inspect the source report for full values before using this envelope as a complete proof route."},
      {"nonClaim", "Omitted envelope values remain in the source report and do not prove proof completeness."},
      {"omissionId", "tessal.agent-envelope.omitted." + std::string(kind)},
      {"omittedCount", std::max<int64_t>(count, 0)},
      {"omittedKind", kind},
      {"reason", "Envelope hard or declared bounds suppressed additional values."},
      {"sourceField", sourceField},
  };
}

}  // namespace internal
}  // namespace corvane::agentenvelope
