// Admission of the secret scan input, the line scan, the suppressions and the
// report, built whole or written as it is made.
#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/secretscan/secretscan.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::secretscan {
namespace {

constexpr std::string_view kInputKeys[] = {"files", "nonClaims", "reportId", "schemaVersion", "suppressions"};
constexpr std::string_view kSuppressionKeys[] = {"findingClass", "line", "path", "reason", "suppressionId"};
constexpr std::string_view kFindingClass = "secret_like_value";
constexpr std::string_view kFixedNonClaims[] = {
    "Secret scan checks caller-provided file inventory only.",
    "Secret scan does not discover git state, traverse repository files, validate credential liveness, replace "
    "provider secret scanning, approve merge, release, rollout, or production readiness."};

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
  std::vector<Suppression> Suppressions;  // by suppressionId
};

// The findings of an inventory, held as line numbers alone: every finding has
// the one class kFindingClass, and the lines of file i are
// Lines[FileEnd[i-1] .. FileEnd[i]). The files come in path order and each
// file's lines ascend, so the findings stand in their report order: by path,
// then line.
struct Scan {
  std::vector<int64_t> Lines;
  std::vector<size_t> FileEnd;
  // The suppressed findings in report order: (index into Lines, index into
  // Input::Suppressions).
  std::vector<std::pair<size_t, size_t>> Suppressed;
  std::vector<bool> Used;  // per suppression
  int64_t Checked = 0;
  int64_t Missing = 0;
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

// Appends the number of each line of `content` that holds secret-like text.
void scanFile(std::string_view content, std::vector<int64_t>& lines) {
  int64_t line = 1;
  size_t start = 0;
  while (true) {
    const size_t end = content.find('\n', start);
    std::string_view text = content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (admit::ContainsSecretLikeValue(text)) lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
    ++line;
  }
}

// Scans every present file (each file's content is given up once scanned) and
// matches the findings against the suppressions. Throws the first content
// error, in file order.
Scan scanInventory(Input& in) {
  Scan scan;
  scan.FileEnd.reserve(in.Files.size());
  std::string bytes;
  for (FileRecord& file : in.Files) {
    if (file.State == "missing") {
      ++scan.Missing;
    } else {
      if (!file.ContentBase64) {
        errors::Fail("secret scan file %s is present and must include contentBase64", {file.Path});
      }
      if (!DecodeStandardBase64(*file.ContentBase64, bytes)) {
        errors::Fail("secret scan file %s contentBase64 must be valid base64", {file.Path});
      }
      file.ContentBase64.reset();
      scanFile(bytes, scan.Lines);
      ++scan.Checked;
    }
    scan.FileEnd.push_back(scan.Lines.size());
  }

  // Findings carry distinct keys, so each suppression matches at most one. The
  // suppressions in report order are merged with the findings: the two walk
  // the paths together and, within a path, the lines.
  std::vector<size_t> byKey(in.Suppressions.size());
  for (size_t i = 0; i < byKey.size(); ++i) byKey[i] = i;
  const auto suppression = [&](size_t k) -> const Suppression& { return in.Suppressions[byKey[k]]; };
  std::sort(byKey.begin(), byKey.end(), [&](size_t a, size_t b) {
    const Suppression& x = in.Suppressions[a];
    const Suppression& y = in.Suppressions[b];
    return x.Path != y.Path ? x.Path < y.Path : x.Line < y.Line;
  });
  scan.Used.assign(in.Suppressions.size(), false);
  size_t next = 0;
  for (size_t f = 0; f < in.Files.size() && next < byKey.size(); ++f) {
    const std::string& path = in.Files[f].Path;
    while (next < byKey.size() && suppression(next).Path < path) ++next;
    size_t stop = next;
    while (stop < byKey.size() && suppression(stop).Path == path) ++stop;
    // Both runs ascend by line.
    size_t i = f == 0 ? 0 : scan.FileEnd[f - 1];
    while (next < stop && i < scan.FileEnd[f]) {
      const int64_t line = suppression(next).Line;
      if (scan.Lines[i] < line) {
        ++i;
      } else if (scan.Lines[i] > line) {
        ++next;
      } else {
        scan.Suppressed.emplace_back(i, byKey[next]);
        scan.Used[byKey[next]] = true;
        ++i;
        ++next;
      }
    }
    next = stop;
  }
  return scan;
}

// The one text every finding value shares, instead of a copy in each.
const std::string& findingClassText() {
  static const std::string text(kFindingClass);
  return text;
}

json::Value findingValue(std::string_view path, int64_t line) {
  return json::Object{{"findingClass", json::Value::Shared(findingClassText())}, {"line", line}, {"path", path}};
}

json::Value suppressedFindingValue(std::string_view path, int64_t line, const Suppression& s) {
  json::Value v = findingValue(path, line);
  json::Object& o = v.AsObject();
  o.emplace("reason", s.Reason);
  o.emplace("suppressionId", s.SuppressionID);
  return v;
}

json::Value suppressionValue(const Suppression& s) {
  return json::Object{{"findingClass", s.FindingClass},
                      {"line", s.Line},
                      {"path", s.Path},
                      {"reason", s.Reason},
                      {"suppressionId", s.SuppressionID}};
}

// Calls visit(path, line) for each finding that no suppression matched, in
// report order.
template <typename Visit>
void forEachUnsuppressed(const Input& in, const Scan& scan, Visit visit) {
  auto suppressed = scan.Suppressed.begin();
  size_t i = 0;
  for (size_t f = 0; f < in.Files.size(); ++f) {
    for (; i < scan.FileEnd[f]; ++i) {
      if (suppressed != scan.Suppressed.end() && suppressed->first == i) {
        ++suppressed;
        continue;
      }
      visit(in.Files[f].Path, scan.Lines[i]);
    }
  }
}

// The report of a scan, its findings list given: the whole list for a report
// built as a value, an empty one for a report written as it is made. Without
// `listUnused`, the unused suppressions' list is left empty too (a report
// written as it is made writes them from `in`); their count stands either way.
// Takes the caller's non-claims out of `in`; reads the rest of it.
std::pair<report::Record, int> buildRecord(Input& in, const Scan& scan, json::List unsuppressed,
                                           bool listUnused = true) {
  json::List suppressed;
  suppressed.reserve(scan.Suppressed.size());
  for (const auto& [finding, s] : scan.Suppressed) {
    const Suppression& suppression = in.Suppressions[s];
    suppressed.push_back(suppressedFindingValue(suppression.Path, scan.Lines[finding], suppression));
  }
  json::List unused;
  const auto unusedCount = static_cast<int64_t>(std::count(scan.Used.begin(), scan.Used.end(), false));
  if (listUnused) {
    unused.reserve(static_cast<size_t>(unusedCount));
    for (size_t i = 0; i < in.Suppressions.size(); ++i) {
      if (!scan.Used[i]) unused.push_back(suppressionValue(in.Suppressions[i]));
    }
  }

  const int64_t findingCount = static_cast<int64_t>(scan.Lines.size());
  const int64_t suppressedCount = static_cast<int64_t>(scan.Suppressed.size());
  const int64_t unsuppressedCount = findingCount - suppressedCount;
  const bool failed = unsuppressedCount > 0 || unusedCount > 0;

  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(ReportKind);
  r.ReportID = in.ReportID;
  r.State = report::PassedOrFailed(!failed);
  r.Summary = json::Object{{"checkedFileCount", scan.Checked},
                           {"findingCount", findingCount},
                           {"inputFileCount", static_cast<int64_t>(in.Files.size())},
                           {"missingSkippedFileCount", scan.Missing},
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
  // equal to a fixed one is listed twice. The caller's are sorted already, so
  // the two are merged, and the caller's texts move into the record: no copy
  // of the list is made.
  std::vector<std::string_view> fixed(std::begin(kFixedNonClaims), std::end(kFixedNonClaims));
  std::sort(fixed.begin(), fixed.end());
  std::vector<std::string>& caller = in.NonClaims;
  r.NonClaims.reserve(fixed.size() + caller.size());
  size_t next = 0;
  for (std::string& claim : caller) {
    while (next < fixed.size() && fixed[next] < claim) r.NonClaims.emplace_back(fixed[next++]);
    r.NonClaims.emplace_back(std::move(claim));
  }
  while (next < fixed.size()) r.NonClaims.emplace_back(fixed[next++]);
  std::vector<std::string>().swap(caller);
  return {std::move(r), failed ? 1 : 0};
}

// The bytes of one finding as an element of the findings list, made once per
// file by the writer from findingValue: the text before the line number and
// the text after it, so each finding of the file costs only its own bytes (the
// streamed report of one finding a line takes half the time it takes when
// each finding is emitted member by member).
struct findingText {
  std::string before;
  std::string after;
};

// The depth of the findings list's elements in the pretty report, where
// writeReport emits them: record > diagnostics > {key, value} > value > element.
constexpr int kFindingDepth = 4;

findingText findingTextOf(std::string_view path, bool pretty) {
  // A line number no file reaches marks the place of the line; it stands
  // before the path, the one text of the caller's, in key order.
  constexpr int64_t marker = std::numeric_limits<int64_t>::max();
  const json::Value value = findingValue(path, marker);
  std::string text;
  if (pretty) {
    stablejson::WritePrettyAt(value, kFindingDepth, [&](std::string_view piece) { text.append(piece); });
  } else {
    text = stablejson::MarshalLayout(value, stablejson::kLayoutCompact);
    text.pop_back();  // the line feed that ends a whole document
  }
  const std::string digits = std::to_string(marker);
  const size_t at = text.find(digits);
  return {text.substr(0, at), text.substr(at + digits.size())};
}

// Emits one suppression as suppressionValue's object, member by member.
void emitSuppression(stablejson::TextEmitter& e, const Suppression& s) {
  e.BeginObject();
  e.Key("findingClass");
  e.Text(s.FindingClass);
  e.Key("line");
  e.Integer(s.Line);
  e.Key("path");
  e.Text(s.Path);
  e.Key("reason");
  e.Text(s.Reason);
  e.Key("suppressionId");
  e.Text(s.SuppressionID);
  e.EndObject();
}

// Writes the report `head`, built with empty findings and unused suppressions
// lists, with the elements `findings` and `unused` emit in those lists' places.
void writeReport(stablejson::TextEmitter& e, const json::Value& head, const std::function<void()>& findings,
                 const std::function<void()>& unused) {
  e.BeginObject();
  for (const auto& [key, member] : head.AsObject()) {
    e.Key(key);
    if (key != "diagnostics") {
      e.Value(member);
      continue;
    }
    e.BeginList();
    for (const json::Value& diagnostic : member.AsList()) {
      const std::string& diagnosticKey = diagnostic.AsObject().at("key").AsString();
      if (diagnosticKey != "findings" && diagnosticKey != "unusedSuppressions") {
        e.Value(diagnostic);
        continue;
      }
      e.BeginObject();
      e.Key("key");
      e.Text(diagnosticKey);
      e.Key("value");
      e.BeginList();
      (diagnosticKey == "findings" ? findings : unused)();
      e.EndList();
      e.EndObject();
    }
    e.EndList();
  }
  e.EndObject();
}

}  // namespace

std::pair<report::Record, int> Build(const json::Value& raw) {
  Input in = admitInput(raw);
  const Scan scan = scanInventory(in);
  json::List unsuppressed;
  unsuppressed.reserve(scan.Lines.size() - scan.Suppressed.size());
  forEachUnsuppressed(in, scan,
                      [&](const std::string& path, int64_t line) { unsuppressed.push_back(findingValue(path, line)); });
  return buildRecord(in, scan, std::move(unsuppressed));
}

int Write(json::Value&& raw, std::string_view layout, const std::function<void(std::string_view)>& write) {
  Input in = admitInput(raw);
  raw = json::Value();  // admitted: only its copies are read from here on
  const Scan scan = scanInventory(in);
  // The unused suppressions are written from `in` as they come: a report of
  // many stale suppressions holds no value of each beside them.
  auto [record, exitCode] = buildRecord(in, scan, json::List{}, false);
  const json::Value head = std::move(record).JSONValue();
  // The writer's checks of the paths the findings name and of the unused
  // suppressions' texts, then of the rest, all before the first piece: a
  // refused report writes nothing.
  for (size_t f = 0; f < in.Files.size(); ++f) {
    if (scan.FileEnd[f] > (f == 0 ? 0 : scan.FileEnd[f - 1])) stablejson::QuotedSize(in.Files[f].Path);
  }
  for (size_t i = 0; i < in.Suppressions.size(); ++i) {
    if (scan.Used[i]) continue;
    const Suppression& s = in.Suppressions[i];
    for (const std::string* text : {&s.FindingClass, &s.Path, &s.Reason, &s.SuppressionID}) {
      stablejson::QuotedSize(*text);
    }
  }
  stablejson::MarshalledSize(head, layout);
  const bool pretty = stablejson::IsPretty(layout);

  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  writeReport(
      e, head,
      [&] {
        const std::string* textPath = nullptr;
        findingText text;
        std::string finding;
        char digits[24];
        forEachUnsuppressed(in, scan, [&](const std::string& path, int64_t line) {
          if (&path != textPath) {
            text = findingTextOf(path, pretty);
            textPath = &path;
          }
          const auto end = std::to_chars(digits, digits + sizeof digits, line).ptr;
          finding.assign(text.before);
          finding.append(digits, static_cast<size_t>(end - digits));
          finding.append(text.after);
          e.Raw(finding);
        });
      },
      [&] {
        for (size_t i = 0; i < in.Suppressions.size(); ++i) {
          if (!scan.Used[i]) emitSuppression(e, in.Suppressions[i]);
        }
      });
  e.Finish();
  return exitCode;
}

}  // namespace corvane::secretscan
