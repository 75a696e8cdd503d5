// Admission of the secret scan input, the line scan, the suppressions and the
// report.
#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/secretscan/secretscan.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::secretscan {
namespace {

constexpr std::string_view kInputKeys[] = {"files", "nonClaims", "reportId", "schemaVersion", "suppressions"};
constexpr std::string_view kSuppressionKeys[] = {"findingClass", "line", "path", "reason", "suppressionId"};
constexpr std::string_view kFindingClass = "secret_like_value";
constexpr std::string_view kFixedNonClaims[] = {
    "Secret scan checks caller-provided file inventory only.",
    "Secret scan does not discover git state, traverse repository files, validate credential liveness, replace "
    "provider secret scanning, approve merge, release, rollout, or production readiness."};

struct Finding {
  std::string FindingClass;
  int64_t Line = 0;
  std::string Path;
};

struct Suppression {
  std::string FindingClass;
  int64_t Line = 0;
  std::string Path;
  std::string Reason;
  std::string SuppressionID;
};

struct Input {
  std::vector<FileRecord> Files;
  std::vector<std::string> NonClaims;
  std::string ReportID;
  std::vector<Suppression> Suppressions;
};

// Orders by path (a path before every longer path it begins), then line, then
// class: the NUL separators and the nine-digit line keep that order bytewise.
std::string findingKey(std::string_view path, int64_t line, std::string_view findingClass) {
  std::string key(path);
  key.push_back('\0');
  key += errors::Format("%09d", {line});
  key.push_back('\0');
  key += findingClass;
  return key;
}

int64_t positiveJSONInt(const json::Value& raw, std::string_view context) {
  if (raw.IsInteger() && raw.AsInteger() >= 1) return raw.AsInteger();
  if (raw.IsNumber()) {
    std::string_view text = raw.AsNumber();
    int64_t value = 0;
    const bool digits =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec == std::errc() && end == text.data() + text.size() && value >= 1) return value;
    }
  }
  errors::Fail("%s must be a positive JSON integer", {context});
}

std::vector<Suppression> admitSuppressions(const json::Value& raw) {
  if (raw.IsNull()) return {};
  if (!raw.IsList()) errors::Fail("secret scan suppressions must be an array");
  std::vector<Suppression> out;
  std::set<std::string, std::less<>> ids;
  std::set<std::string, std::less<>> keys;
  size_t index = 0;
  for (const json::Value& item : raw.AsList()) {
    const std::string at = errors::Format("secret scan suppressions[%d]", {index});
    if (!item.IsObject()) errors::Fail("%s must be an object", {at});
    const json::Object& object = item.AsObject();
    admit::KnownKeys(object, kSuppressionKeys, at);
    Suppression s;
    s.SuppressionID = admit::RuleID(admit::Member(object, "suppressionId"), at + ".suppressionId");
    if (!ids.insert(s.SuppressionID).second) errors::Fail("secret scan suppressionId must be unique");
    const json::Value& path = admit::Member(object, "path");
    if (!path.IsString()) errors::Fail("%s.path must be a repository-relative POSIX path", {at});
    s.Path = admit::SafeRepoRelativePath(path.AsString(), at + ".path");
    s.FindingClass = admit::Enum(admit::Member(object, "findingClass"), {kFindingClass}, at + ".findingClass");
    s.Line = positiveJSONInt(admit::Member(object, "line"), at + ".line");
    s.Reason = admit::NonEmptyText(admit::Member(object, "reason"), at + ".reason");
    if (!keys.insert(findingKey(s.Path, s.Line, s.FindingClass)).second) {
      errors::Fail("secret scan suppressions must not duplicate path, line, and findingClass");
    }
    out.push_back(std::move(s));
    ++index;
  }
  std::sort(out.begin(), out.end(),
            [](const Suppression& a, const Suppression& b) { return a.SuppressionID < b.SuppressionID; });
  return out;
}

Input admitInput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("secret scan input must be an object");
  const json::Object& object = raw.AsObject();
  admit::KnownKeys(object, kInputKeys, "secret scan input");
  admit::SchemaVersion(object, 1, "secret scan input");
  Input in;
  in.ReportID = admit::RuleID(admit::Member(object, "reportId"), "secret scan reportId");
  in.Files = AdmitFiles(admit::Member(object, "files"), "secret scan");
  in.NonClaims = admit::NormalizeSortedTextArray(admit::Member(object, "nonClaims"), "secret scan nonClaims", true);
  in.Suppressions = admitSuppressions(admit::Member(object, "suppressions"));
  return in;
}

// Appends one finding per line of `content` that holds secret-like text.
void scanFile(const std::string& path, std::string_view content, std::vector<Finding>& findings) {
  int64_t line = 1;
  size_t start = 0;
  while (true) {
    const size_t end = content.find('\n', start);
    std::string_view text = content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (admit::ContainsSecretLikeValue(text)) findings.push_back({std::string(kFindingClass), line, path});
    if (end == std::string_view::npos) break;
    start = end + 1;
    ++line;
  }
}

json::Value suppressionValue(const Suppression& s) {
  return json::Object{{"findingClass", s.FindingClass},
                      {"line", s.Line},
                      {"path", s.Path},
                      {"reason", s.Reason},
                      {"suppressionId", s.SuppressionID}};
}

}  // namespace

std::pair<report::Record, int> Build(const json::Value& raw) {
  Input in = admitInput(raw);
  std::vector<Finding> findings;
  int64_t checked = 0;
  int64_t missing = 0;
  std::string bytes;
  for (const FileRecord& file : in.Files) {
    if (file.State == "missing") {
      ++missing;
      continue;
    }
    if (!file.ContentBase64) errors::Fail("secret scan file %s is present and must include contentBase64", {file.Path});
    if (!DecodeStandardBase64(*file.ContentBase64, bytes)) {
      errors::Fail("secret scan file %s contentBase64 must be valid base64", {file.Path});
    }
    scanFile(file.Path, bytes, findings);
    ++checked;
  }

  // Findings carry distinct keys, so each suppression matches at most one.
  std::vector<std::pair<std::string, const Finding*>> keyed;
  keyed.reserve(findings.size());
  for (const Finding& f : findings) keyed.emplace_back(findingKey(f.Path, f.Line, f.FindingClass), &f);
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<std::string, size_t, std::less<>> byKey;
  for (size_t i = 0; i < in.Suppressions.size(); ++i) {
    const Suppression& s = in.Suppressions[i];
    byKey.emplace(findingKey(s.Path, s.Line, s.FindingClass), i);
  }
  std::vector<bool> used(in.Suppressions.size(), false);
  json::List unsuppressed;
  json::List suppressed;
  for (const auto& [key, f] : keyed) {
    auto it = byKey.find(key);
    if (it == byKey.end()) {
      unsuppressed.push_back(json::Object{{"findingClass", f->FindingClass}, {"line", f->Line}, {"path", f->Path}});
      continue;
    }
    used[it->second] = true;
    const Suppression& s = in.Suppressions[it->second];
    suppressed.push_back(json::Object{{"findingClass", f->FindingClass},
                                      {"line", f->Line},
                                      {"path", f->Path},
                                      {"reason", s.Reason},
                                      {"suppressionId", s.SuppressionID}});
  }
  json::List unused;
  for (size_t i = 0; i < in.Suppressions.size(); ++i) {
    if (!used[i]) unused.push_back(suppressionValue(in.Suppressions[i]));
  }

  const bool failed = !unsuppressed.empty() || !unused.empty();
  const int64_t findingCount = static_cast<int64_t>(findings.size());
  const int64_t suppressedCount = static_cast<int64_t>(suppressed.size());
  const int64_t unusedCount = static_cast<int64_t>(unused.size());
  const int64_t unsuppressedCount = static_cast<int64_t>(unsuppressed.size());

  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(ReportKind);
  r.ReportID = in.ReportID;
  r.State = report::PassedOrFailed(!failed);
  r.Summary = json::Object{{"checkedFileCount", checked},
                           {"findingCount", findingCount},
                           {"inputFileCount", static_cast<int64_t>(in.Files.size())},
                           {"missingSkippedFileCount", missing},
                           {"suppressedFindingCount", suppressedCount},
                           {"suppressionCount", static_cast<int64_t>(in.Suppressions.size())},
                           {"unusedSuppressionCount", unusedCount},
                           {"unsuppressedFindingCount", unsuppressedCount}};
  r.Diagnostics = {{"findings", std::move(unsuppressed)},
                   {"suppressedFindings", std::move(suppressed)},
                   {"unusedSuppressions", std::move(unused)}};
  r.RuleResults.push_back(
      {"tessal.secret-scan.explicit-inventory",
       std::string(report::StateText(r.State)),
       failed ? "Caller-provided file inventory contains unsuppressed secret-like text patterns or stale suppressions."
              : "Caller-provided file inventory has no unsuppressed secret-like text patterns.",
       {{"findingCount", findingCount},
        {"suppressedFindingCount", suppressedCount},
        {"unusedSuppressionCount", unusedCount},
        {"unsuppressedFindingCount", unsuppressedCount}}});
  // The fixed and the caller's sentences are sorted together; a caller sentence
  // equal to a fixed one is listed twice.
  std::vector<std::string> nonClaims(std::begin(kFixedNonClaims), std::end(kFixedNonClaims));
  nonClaims.insert(nonClaims.end(), in.NonClaims.begin(), in.NonClaims.end());
  std::sort(nonClaims.begin(), nonClaims.end());
  r.NonClaims = admit::StringSliceToAny(nonClaims);
  return {std::move(r), failed ? 1 : 0};
}

}  // namespace corvane::secretscan
