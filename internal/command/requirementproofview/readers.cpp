// Value readers, non-claims and small rendering helpers shared by both views.
#include <algorithm>

#include "internal/command/requirementproofview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/markdownfmt/markdownfmt.h"

namespace corvane::requirementproofview {

// The list is built on the first call, which C++ makes thread-safe, and later calls return the
// same object. Callers on several threads share it, so it must stay const.
const std::vector<std::string>& defaultNonClaims() {
  static const std::vector<std::string> claims = {
      "Requirement proof views are rendered lookup products only.",
      "Requirement proof views do not own requirement meaning.",
      "Requirement proof views do not execute native witnesses.",
      "Requirement proof views do not prove receipt freshness, command success, merge approval, or rollout readiness.",
  };
  return claims;
}

// A missing member, one of another type and a real empty string all come back as "", so a caller
// that must tell them apart has to look at the record itself.
std::string stringValue(const json::Value& record, std::string_view key) {
  const json::Value* v = record.Find(key);
  return v != nullptr && v->IsString() ? v->AsString() : std::string();
}

// Integers arrive native or, from decoded documents, as canonical number text.
int64_t intValue(const json::Value& record, std::string_view key) {
  const json::Value* v = record.Find(key);
  if (v == nullptr) return 0;
  if (v->IsInteger()) return v->AsInteger();
  if (!v->IsNumber()) return 0;
  try {
    // Only numbers that are not native integers get here. A number CanonicalInteger refuses counts
    // as 0, but only if PassEnvironmentFailure returns after seeing the error.
    return admit::CanonicalInteger(*v, "count");
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return 0;
  }
}

// The reference points into the record, or to one shared empty list, so the record must outlive
// it.
const json::List& anyArray(const json::Value& record, std::string_view key) {
  static const json::List none;
  const json::Value* v = record.Find(key);
  return v != nullptr && v->IsList() ? v->AsList() : none;
}

// Items that are not strings are dropped, so positions in the result need not match positions in
// the list.
std::vector<std::string> stringArray(const json::Value* list) {
  std::vector<std::string> out;
  if (list == nullptr || !list->IsList()) return out;
  out.reserve(list->AsList().size());
  for (const json::Value& item : list->AsList())
    if (item.IsString()) out.push_back(item.AsString());
  return out;
}

std::vector<std::string> stringArray(const json::Value& record, std::string_view key) {
  return stringArray(record.Find(key));
}

std::vector<std::string> sortedUnique(std::vector<std::string> texts) {
  // std::unique drops only neighbouring repeats, so the sort has to come first: {"b","a","b"}
  // becomes {"a","b","b"}, then {"a","b"}.
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

// Items follow the map's key order. An empty prefix leaves the link empty, so the item points
// nowhere.
std::vector<browserdoc::HierarchyItem> hierarchyFromCounts(const std::map<std::string, int64_t>& counts,
                                                           std::string_view prefix) {
  std::vector<browserdoc::HierarchyItem> items;
  items.reserve(counts.size());
  for (const auto& [key, count] : counts) {
    items.push_back({key, errors::Format("%d requirement(s)", {count}),
                     prefix.empty() ? std::string() : "#" + browserdoc::FragmentID(std::string(prefix) + key)});
  }
  return items;
}

std::vector<browserdoc::HierarchyItem> countHierarchy(const json::List& records, std::string_view key,
                                                      std::string_view prefix) {
  std::map<std::string, int64_t> counts;
  // Records without the member are counted together under the key "".
  for (const json::Value& r : records) ++counts[stringValue(r, key)];
  return hierarchyFromCounts(counts, prefix);
}

std::string plainListOrNone(const std::vector<std::string>& texts) {
  if (texts.empty()) return "none";
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) out += (i == 0 ? "" : ", ") + markdownfmt::Text(texts[i]);
  return out;
}

}  // namespace corvane::requirementproofview
