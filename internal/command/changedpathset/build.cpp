// Admission of the changed-path set document and the build of the set.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "internal/command/changedpathset/changedpathset.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::changedpathset {
namespace {

constexpr std::string_view kReportKind = "tessal.changed-path-set";

const std::vector<std::string>& builtInNonClaims() {
  static const std::vector<std::string> texts = {
      "Changed path set reports do not run git, inspect the filesystem, or discover changed paths.",
      "Changed path set reports do not infer proof routes, command ids, gate selection, or fallback policy.",
      "Changed path set reports do not prove source freshness, source completeness, receipt freshness, merge "
      "approval, release approval, or rollout approval.",
  };
  return texts;
}

struct admittedInput {
  std::vector<std::string> NonClaims;
  std::vector<std::string> PreexistingFailures;
  std::string ReportID;
  std::vector<SourceInput> Sources;
};

std::vector<std::string> sortedUniqueText(const json::Value& raw, std::string_view context) {
  std::vector<std::string> out = admit::TextArray(raw, context, true);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<SourceInput> sourceInputs(const json::Value& raw) {
  if (!raw.IsList()) errors::Fail("changed path set sources must be an array");
  std::vector<SourceInput> out;
  out.reserve(raw.AsList().size());
  int64_t n = 0;
  for (const json::Value& item : raw.AsList()) {
    ++n;
    if (!item.IsObject()) errors::Fail("changed path set source %d must be an object", {n});
    const json::Object& o = item.AsObject();
    admit::KnownKeys(o, {"paths", "sourceId"}, errors::Format("changed path set source %d", {n}));
    SourceInput s;
    s.SourceID =
        admit::RuleID(admit::Member(o, "sourceId"), errors::Format("changed path set source %d sourceId", {n}));
    s.Paths =
        admit::StringArray(admit::Member(o, "paths"), errors::Format("changed path set source %s paths", {s.SourceID}));
    out.push_back(std::move(s));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const SourceInput& a, const SourceInput& b) { return a.SourceID < b.SourceID; });
  for (size_t i = 1; i < out.size(); ++i) {
    if (out[i].SourceID == out[i - 1].SourceID) errors::Fail("changed path set sourceId must be unique");
  }
  return out;
}

admittedInput admitInput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("changed path set report input must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, {"nonClaims", "preexistingFailures", "reportId", "schemaVersion", "sources"},
                   "changed path set report input");
  admit::SchemaVersion(o, 1, "changed path set report input", admit::VersionForm::numberText);
  admittedInput in;
  in.ReportID = admit::RuleID(admit::Member(o, "reportId"), "changed path set reportId");
  in.Sources = sourceInputs(admit::Member(o, "sources"));
  in.PreexistingFailures =
      sortedUniqueText(admit::Member(o, "preexistingFailures"), "changed path set preexistingFailures");
  std::vector<std::string> callerNonClaims =
      sortedUniqueText(admit::Member(o, "nonClaims"), "changed path set nonClaims");
  in.NonClaims = admit::MergeNonClaims(builtInNonClaims(), callerNonClaims, "changed path set");
  return in;
}

// The path as a diagnostic may show it: NUL bytes written as "\0", and a path
// that is blank or secret-like replaced by the digest of its bytes.
std::string safeDiagnosticPath(std::string_view path) {
  std::string shown;
  shown.reserve(path.size());
  for (char c : path) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  try {
    admit::NonEmptyText(json::Value(shown), "changed path diagnostic path");
    return shown;
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return "redacted-path:" + digest::SHA256BytesRef(path).substr(std::string_view("sha256:").size());
  }
}

// Orders by source id, path, then reason, as comparing the three joined by NUL
// bytes would (none of them holds a NUL), without building those keys.
void sortDiagnostics(std::vector<Diagnostic>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Diagnostic& a, const Diagnostic& b) {
    if (int c = a.SourceID.compare(b.SourceID); c != 0) return c < 0;
    if (int c = a.Path.compare(b.Path); c != 0) return c < 0;
    return a.Reason < b.Reason;
  });
}

json::Value diagnosticValue(const Diagnostic& d) {
  return json::Object{{"path", d.Path}, {"reason", d.Reason}, {"sourceId", d.SourceID}};
}

json::Value movedDiagnosticValue(Diagnostic& d) {
  json::Object o;
  o.emplace("path", std::move(d.Path));
  o.emplace("reason", std::move(d.Reason));
  o.emplace("sourceId", std::move(d.SourceID));
  return json::Value(std::move(o));
}

json::Value summaryValue(const SourceSummary& s) {
  return json::Object{{"admittedPathCount", s.AdmittedPathCount},
                      {"duplicateAdmittedPathCount", s.DuplicateAdmittedPathCount},
                      {"duplicateInputPathCount", s.DuplicateInputPathCount},
                      {"inputPathCount", s.InputPathCount},
                      {"invalidPathCount", s.InvalidPathCount},
                      {"sourceId", s.SourceID}};
}

template <typename Items, typename F>
json::List listOf(Items& items, F each) {
  json::List out;
  out.reserve(items.size());
  for (auto& item : items) out.push_back(each(item));
  return out;
}

json::List textList(const std::vector<std::string>& items) {
  return listOf(items, [](const std::string& s) { return json::Value(s); });
}

std::string changedPathsHash(const std::vector<std::string>& paths) {
  // The list refers to the paths instead of copying them: it lives only while
  // the digest is made.
  json::List list;
  list.reserve(paths.size());
  for (const std::string& path : paths) list.push_back(json::Value::Shared(path));
  json::Object o;
  o.emplace("changedPaths", json::Value(std::move(list)));
  o.emplace("schemaVersion", 1);
  return digest::StableJSONSHA256Ref(json::Value(std::move(o)));
}

// Sorts `texts` bytewise. Each text is sorted with its first 16 bytes read
// into two numbers beside it, so that most comparisons decide on those and never
// load the text, which lies wherever the input put it: over 31.7 MiB of changed
// paths the whole command takes 7% less CPU than with the texts compared alone
// (requirement-impact-input-compose over its 25-byte paths 5%).
void sortTexts(std::vector<std::string_view>& texts) {
  struct keyed {
    uint64_t head[2];  // bytes 0-7 and 8-15 big-endian, past the end as zeros
    std::string_view text;
  };
  const auto headWord = [](std::string_view text, size_t from) {
    uint64_t word = 0;
    for (size_t i = from; i < from + 8; ++i) {
      word = (word << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    }
    return word;
  };
  std::vector<keyed> sorted;
  sorted.reserve(texts.size());
  for (std::string_view text : texts) sorted.push_back({{headWord(text, 0), headWord(text, 8)}, text});
  // Heads in order never contradict the texts' order (a zero past the end sorts
  // first, as the shorter text does), and equal heads leave it to the texts.
  std::sort(sorted.begin(), sorted.end(), [](const keyed& a, const keyed& b) {
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    return a.text < b.text;
  });
  for (size_t i = 0; i < texts.size(); ++i) texts[i] = sorted[i].text;
}

// What the build knows of one distinct path text. Whether a text is admitted
// depends on the text alone (the source only names the failure), so a text
// admitted once is not admitted again for another occurrence. One table of
// these, keyed by views of the input's texts, replaced per-source sets and a
// map of copied paths to source lists: 33 MB of paths took 12.1 s and 580 MB
// with those, 3.7 s and 354 MB with this.
struct pathState {
  static constexpr uint32_t none = UINT32_MAX;
  uint32_t lastSource = none;   // the last source that listed the text
  uint32_t firstHolder = none;  // the first source that admitted it
  bool admitted = false;        // the text passed admission
  bool crossSource = false;     // a second source admitted it as well
};

// A path admitted by more than one source, and one of those sources.
struct crossSourceHolder {
  std::string_view path;
  uint32_t source;
};

Result build(admittedInput in) {
  Result r;
  std::vector<std::string_view> unique;        // every admitted text once, in first-seen order
  std::vector<crossSourceHolder> crossSource;  // each holder of a path that several sources admitted
  {
    size_t total = 0;
    for (const SourceInput& source : in.Sources) total += source.Paths.size();
    // Keyed by views of the sources' own texts, which outlive the table.
    std::unordered_map<std::string_view, pathState, keyedhash::TextHash> states;
    states.reserve(total);
    unique.reserve(total);
    for (size_t si = 0; si < in.Sources.size(); ++si) {
      SourceInput& source = in.Sources[si];
      const auto sourceIndex = static_cast<uint32_t>(si);
      SourceSummary summary;
      summary.SourceID = source.SourceID;
      summary.InputPathCount = static_cast<int64_t>(source.Paths.size());
      const std::string context = errors::Format("changed path source %s path", {source.SourceID});
      for (std::string& raw : source.Paths) {
        pathState& state = states.try_emplace(std::string_view(raw)).first->second;
        const bool repeated = state.lastSource == sourceIndex;
        state.lastSource = sourceIndex;
        if (repeated) {
          r.DuplicatePaths.push_back({safeDiagnosticPath(raw), "duplicate_input_path", source.SourceID});
          ++summary.DuplicateInputPathCount;
        }
        if (!state.admitted) {
          try {
            admit::SafeRepoRelativePath(raw, context);
          } catch (const errors::Error& e) {
            errors::PassEnvironmentFailure(e);
            r.InvalidPaths.push_back({safeDiagnosticPath(raw), e.message(), source.SourceID});
            ++summary.InvalidPathCount;
            continue;
          }
          state.admitted = true;
        }
        // The admitted form of an accepted path is its raw text.
        if (repeated) {
          r.DuplicatePaths.push_back({safeDiagnosticPath(raw), "duplicate_admitted_path", source.SourceID});
          ++summary.DuplicateAdmittedPathCount;
          continue;
        }
        ++summary.AdmittedPathCount;
        if (state.firstHolder == pathState::none) {
          state.firstHolder = sourceIndex;
          unique.push_back(raw);
          continue;
        }
        if (!state.crossSource) {
          state.crossSource = true;
          crossSource.push_back({raw, state.firstHolder});
        }
        crossSource.push_back({raw, sourceIndex});
      }
      r.SourceSummaries.push_back(std::move(summary));
    }
  }
  // A path's first two holders are listed together, so its shown form is made
  // once for both. They are views of the sources' texts, which live until the
  // changed paths are copied from them.
  std::string_view shownFor;
  std::string shown;
  for (const crossSourceHolder& holder : crossSource) {
    if (shown.empty() || holder.path != shownFor) {
      shownFor = holder.path;
      shown = safeDiagnosticPath(holder.path);
    }
    r.DuplicatePaths.push_back({shown, "duplicate_cross_source_path", in.Sources[holder.source].SourceID});
  }
  std::vector<crossSourceHolder>().swap(crossSource);
  // Each distinct text is copied into the changed paths in ascending order,
  // not moved there: the copies lie in memory in the order that the digest, the
  // check and the writer then read them, where the input's texts lie in input
  // order. Moved, 31.7 MiB of changed paths took 1.33 times the CPU (compose
  // over 25-byte paths 1.17 times) for 2-3% less peak memory. The input's
  // texts go once copied.
  sortTexts(unique);
  r.ChangedPaths.reserve(unique.size());
  for (std::string_view path : unique) r.ChangedPaths.emplace_back(path);
  std::vector<std::string_view>().swap(unique);
  for (SourceInput& source : in.Sources) std::vector<std::string>().swap(source.Paths);
  sortDiagnostics(r.InvalidPaths);
  sortDiagnostics(r.DuplicatePaths);

  r.Failures = in.PreexistingFailures;
  for (const Diagnostic& d : r.InvalidPaths) r.Failures.push_back(d.SourceID + ": " + d.Reason);
  std::sort(r.Failures.begin(), r.Failures.end());
  r.ChangedPathSetHash = changedPathsHash(r.ChangedPaths);
  r.ExitCode = r.Failures.empty() ? 0 : 1;

  report::Record& rec = r.Report;
  rec.SchemaVersion = 1;
  rec.ReportKind = std::string(kReportKind);
  rec.ReportID = in.ReportID;
  rec.State = report::PassedOrFailed(r.Failures.empty());
  rec.Summary = json::Object{{"changedPathCount", static_cast<int64_t>(r.ChangedPaths.size())},
                             {"duplicatePathCount", static_cast<int64_t>(r.DuplicatePaths.size())},
                             {"invalidPathCount", static_cast<int64_t>(r.InvalidPaths.size())},
                             {"sourceCount", static_cast<int64_t>(in.Sources.size())}};
  // The record's diagnostics repeat the result's lists: they are made when the
  // result is written (see withDiagnostics), so the envelope, which reads none
  // of them, never holds a second copy of the lists.
  const bool invalid = !r.InvalidPaths.empty();
  const bool duplicates = !r.DuplicatePaths.empty();
  const bool preexisting = !in.PreexistingFailures.empty();
  rec.RuleResults = {
      {"changed_path_set.admission",
       invalid ? "failed" : "passed",
       invalid ? "caller-supplied changed paths include invalid entries"
               : "all caller-supplied changed paths are admitted",
       {}},
      {"changed_path_set.duplicates",
       duplicates ? "warning" : "passed",
       duplicates ? "duplicate changed path evidence was deduplicated" : "no duplicate changed path evidence",
       {}},
      {"changed_path_set.preexisting_failures",
       preexisting ? "failed" : "passed",
       preexisting ? "caller supplied preexisting failures" : "no caller preexisting failures",
       {}},
  };
  rec.NonClaims = textList(in.NonClaims);
  return r;
}

// Adds the record's diagnostics, which repeat the result's hash and lists, to
// `rec`. Appended one by one: a braced list would hold the lists const and copy
// them.
void withDiagnostics(report::Record& rec, const Result& r) {
  rec.Diagnostics.reserve(rec.Diagnostics.size() + 4);
  rec.Diagnostics.push_back({"changedPathSetHash", r.ChangedPathSetHash});
  rec.Diagnostics.push_back({"duplicatePaths", listOf(r.DuplicatePaths, diagnosticValue)});
  rec.Diagnostics.push_back({"invalidPaths", listOf(r.InvalidPaths, diagnosticValue)});
  rec.Diagnostics.push_back({"sourceSummaries", listOf(r.SourceSummaries, summaryValue)});
}

}  // namespace

json::Value Result::JSONValue() const& {
  report::Record rec = Report;
  withDiagnostics(rec, *this);
  json::Value out = std::move(rec).JSONValue();
  json::Object& o = out.AsObject();
  o["changedPathSetHash"] = ChangedPathSetHash;
  o["changedPaths"] = textList(ChangedPaths);
  o["duplicatePaths"] = listOf(DuplicatePaths, diagnosticValue);
  o["failures"] = textList(Failures);
  o["invalidPaths"] = listOf(InvalidPaths, diagnosticValue);
  o["sourceSummaries"] = listOf(SourceSummaries, summaryValue);
  return out;
}

json::Value Result::JSONValue() && {
  withDiagnostics(Report, *this);
  json::Value out = std::move(Report).JSONValue();
  json::Object& o = out.AsObject();
  o["changedPathSetHash"] = ChangedPathSetHash;
  o["changedPaths"] = listOf(ChangedPaths, [](std::string& s) { return json::Value(std::move(s)); });
  o["duplicatePaths"] = listOf(DuplicatePaths, movedDiagnosticValue);
  o["failures"] = listOf(Failures, [](std::string& s) { return json::Value(std::move(s)); });
  o["invalidPaths"] = listOf(InvalidPaths, movedDiagnosticValue);
  o["sourceSummaries"] = listOf(SourceSummaries, summaryValue);
  return out;
}

Result Build(const json::Value& input) { return build(admitInput(input)); }

Result Build(json::Value&& input) {
  admittedInput in = admitInput(input);
  input = nullptr;
  return build(std::move(in));
}

}  // namespace corvane::changedpathset
