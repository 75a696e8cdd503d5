// Admission of the changed-path set document and the build of the set.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "internal/command/changedpathset/changedpathset.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"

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

// One source as admitted: its id and its path texts where the document holds
// them, which the build reads in place rather than copying each.
struct sourcePaths {
  std::string SourceID;
  json::List* Paths = nullptr;  // every item a string
};

struct admittedInput {
  std::vector<std::string> NonClaims;
  std::vector<std::string> PreexistingFailures;
  std::string ReportID;
  std::vector<sourcePaths> Sources;  // ascending by source id
};

std::vector<std::string> sortedUniqueText(const json::Value& raw, std::string_view context) {
  std::vector<std::string> out = admit::TextArray(raw, context, true);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Returns the member `key` of `o`, or null.
json::Value* member(json::Object& o, std::string_view key) {
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

std::vector<sourcePaths> sourceInputs(json::Value& raw) {
  if (!raw.IsList()) errors::Fail("changed path set sources must be an array");
  std::vector<sourcePaths> out;
  out.reserve(raw.AsList().size());
  int64_t n = 0;
  for (json::Value& item : raw.AsList()) {
    ++n;
    if (!item.IsObject()) errors::Fail("changed path set source %d must be an object", {n});
    json::Object& o = item.AsObject();
    admit::KnownKeys(o, {"paths", "sourceId"}, errors::Format("changed path set source %d", {n}));
    sourcePaths s;
    s.SourceID =
        admit::RuleID(admit::Member(o, "sourceId"), errors::Format("changed path set source %d sourceId", {n}));
    // The checks of admit::StringArray, with the texts left where they are.
    json::Value* paths = member(o, "paths");
    if (paths == nullptr || !paths->IsList()) {
      errors::Fail("changed path set source %s paths must be a string array", {s.SourceID});
    }
    for (const json::Value& path : paths->AsList()) {
      if (!path.IsString()) errors::Fail("changed path set source %s paths must be a string array", {s.SourceID});
    }
    s.Paths = &paths->AsList();
    out.push_back(std::move(s));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const sourcePaths& a, const sourcePaths& b) { return a.SourceID < b.SourceID; });
  for (size_t i = 1; i < out.size(); ++i) {
    if (out[i].SourceID == out[i - 1].SourceID) errors::Fail("changed path set sourceId must be unique");
  }
  return out;
}

// Admits `raw`, whose path lists the result then refers to.
admittedInput admitInput(json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("changed path set report input must be an object");
  json::Object& o = raw.AsObject();
  admit::KnownKeys(o, {"nonClaims", "preexistingFailures", "reportId", "schemaVersion", "sources"},
                   "changed path set report input");
  admit::SchemaVersion(o, 1, "changed path set report input", admit::VersionForm::numberText);
  admittedInput in;
  in.ReportID = admit::RuleID(admit::Member(o, "reportId"), "changed path set reportId");
  json::Value missing;
  json::Value* sources = member(o, "sources");
  in.Sources = sourceInputs(sources != nullptr ? *sources : missing);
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

// The path texts of all sources, numbered in source order and in each
// source's own order, so that ascending numbers ascend by source.
class numberedPaths {
 public:
  explicit numberedPaths(std::vector<sourcePaths>& sources) : sources_(sources) {
    starts_.reserve(sources.size() + 1);
    size_t total = 0;
    for (const sourcePaths& s : sources) {
      starts_.push_back(total);
      total += s.Paths->size();
    }
    starts_.push_back(total);
    if (total > UINT32_MAX) errors::Fail("changed path set holds too many paths");
  }

  size_t size() const { return starts_.back(); }
  // Returns the source that holds path `i`.
  uint32_t sourceOf(uint32_t i) const {
    if (sources_.size() == 1) return 0;
    return static_cast<uint32_t>(std::upper_bound(starts_.begin(), starts_.end(), size_t{i}) - starts_.begin() - 1);
  }
  json::Value& value(uint32_t i) {
    const uint32_t source = sourceOf(i);
    return (*sources_[source].Paths)[i - starts_[source]];
  }
  // Notes where the text of path `i` lies, for text(); called in number order
  // for the texts of more than 8 bytes only.
  void noteLongText(uint32_t i, const char* data) {
    if (data_.empty()) data_.resize(size());
    data_[i] = data;
  }
  // Returns the text of path `i` of `size` bytes, one of more than 8, valid
  // until forgetTexts and while its string lives.
  std::string_view text(uint32_t i, size_t size) const { return std::string_view(data_[i], size); }
  void forgetTexts() { std::vector<const char*>().swap(data_); }

 private:
  std::vector<sourcePaths>& sources_;
  std::vector<size_t> starts_;  // the number of each source's first path, then the count
  // Where each text lies, where some text is longer than 8 bytes (the shorter
  // ones are read from their sort chunks): a text is then read without the
  // loads of its value and its string, each a cache miss in an order other
  // than the document's.
  std::vector<const char*> data_;
};

// One path occurrence as it is sorted: eight bytes of its text big-endian
// (zeros past its end), its length and its number. Sixteen bytes, where a view
// and a source index were 24 and a copied text 32 more.
struct sortedPath {
  uint64_t chunk;  // bytes 0-7 of the text, until sortPaths goes deeper in a run of equal ones
  uint32_t size : 31;
  uint32_t repeat : 1;  // set by sortPaths where the path before holds the same text
  uint32_t number;
};

// Returns the eight bytes of `text` from `at` big-endian, zeros past its end.
uint64_t chunkOf(std::string_view text, size_t at) {
  uint64_t word = 0;
  for (size_t i = at; i < at + 8; ++i)
    word = (word << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  return word;
}

// Returns the text of a sorted path of at most 8 bytes, written into `bytes`:
// its chunk is its first eight bytes, which sortPaths never replaces.
std::string_view shortText(const sortedPath& path, char (&bytes)[8]) {
  for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<char>(path.chunk >> (56 - 8 * i));
  return std::string_view(bytes, path.size);
}

// Sorts the paths by text, then number, eight bytes at a time: each level sorts
// a run whose texts agree on their first 8 * level bytes by the next eight,
// read once per path into its chunk, so a comparison never loads a text. Of
// two texts that agree on a level's bytes (the shorter padded with zeros), one
// that ends there is a prefix of the other, so it sorts first, shorter before
// longer, and two that end there alike are the same text (marked as a repeat);
// the texts that go on are sorted at the next level.
void sortPaths(std::vector<sortedPath>& sorted, numberedPaths& paths) {
  struct run {
    size_t begin, end, level;
  };
  std::vector<run> todo{{0, sorted.size(), 0}};
  while (!todo.empty()) {
    const run r = todo.back();
    todo.pop_back();
    const size_t covered = 8 * (r.level + 1);  // the bytes that this level decides
    const auto rank = [covered](const sortedPath& p) { return p.size <= covered ? size_t{p.size} : covered + 1; };
    const auto first = sorted.begin() + static_cast<std::ptrdiff_t>(r.begin);
    const auto last = sorted.begin() + static_cast<std::ptrdiff_t>(r.end);
    if (r.level > 0) {
      for (auto p = first; p != last; ++p) p->chunk = chunkOf(paths.text(p->number, p->size), 8 * r.level);
    }
    std::sort(first, last, [&rank](const sortedPath& a, const sortedPath& b) {
      if (a.chunk != b.chunk) return a.chunk < b.chunk;
      if (const size_t ra = rank(a), rb = rank(b); ra != rb) return ra < rb;
      return a.number < b.number;
    });
    for (size_t i = r.begin + 1; i < r.end; ++i) {
      const sortedPath& a = sorted[i - 1];
      const sortedPath& b = sorted[i];
      sorted[i].repeat = a.chunk == b.chunk && rank(a) == rank(b) && rank(b) <= covered;
    }
    for (size_t i = r.begin; i < r.end;) {
      size_t j = i + 1;
      if (rank(sorted[i]) > covered) {
        while (j < r.end && sorted[j].chunk == sorted[i].chunk && rank(sorted[j]) > covered) ++j;
        if (j - i > 1) todo.push_back({i, j, r.level + 1});
      }
      i = j;
    }
  }
}

// What one source did with one distinct text: its occurrences and whether the
// text was admitted there.
struct sourceRun {
  uint32_t source;
  uint32_t count;
};

Result build(admittedInput in, json::Value& document) {
  Result r;
  numberedPaths paths(in.Sources);
  r.SourceSummaries.resize(in.Sources.size());
  for (size_t si = 0; si < in.Sources.size(); ++si) {
    r.SourceSummaries[si].SourceID = in.Sources[si].SourceID;
    r.SourceSummaries[si].InputPathCount = static_cast<int64_t>(in.Sources[si].Paths->size());
  }
  // Every occurrence sorted by text, then number: the occurrences of one text
  // lie together, by source, and the distinct admitted texts come out in order.
  // Sorted in place of a table of the distinct texts keyed by view: 3.3
  // million paths of 2 to 8 bytes in random order (29.8 MB) took 4.4 s of CPU
  // and 538 MiB with the table and its copies of the paths, 1.8 s and 311 MiB
  // with this; 800,000 paths of 25 bytes 2.9 s and 332 MiB, 2.5 s and 231 MiB.
  std::vector<sortedPath> sorted;
  sorted.reserve(paths.size());
  for (size_t si = 0; si < in.Sources.size(); ++si) {
    uint32_t number = static_cast<uint32_t>(sorted.size());
    for (const json::Value& path : *in.Sources[si].Paths) {
      const std::string& text = path.AsString();
      if (text.size() > 8) paths.noteLongText(number, text.data());
      sorted.push_back({chunkOf(text, 0), static_cast<uint32_t>(text.size()), 0, number++});
    }
  }
  sortPaths(sorted, paths);

  // Each text's occurrences, source by source. Whether a text is admitted
  // depends on the text alone (a source's id only names the failure), so it is
  // admitted once; a refused text is refused again under each source's name.
  // The numbers of the distinct admitted texts are gathered at the front of
  // `sorted`, behind the walk.
  std::vector<std::string> contexts;
  contexts.reserve(in.Sources.size());
  for (const sourcePaths& source : in.Sources)
    contexts.push_back(errors::Format("changed path source %s path", {source.SourceID}));
  size_t distinct = 0;
  std::vector<sourceRun> runs;
  for (size_t at = 0; at < sorted.size();) {
    const sortedPath first = sorted[at];
    size_t end = at + 1;
    while (end < sorted.size() && sorted[end].repeat) ++end;
    runs.clear();
    for (size_t i = at; i < end; ++i) {
      const uint32_t source = paths.sourceOf(sorted[i].number);
      if (runs.empty() || runs.back().source != source) {
        runs.push_back({source, 1});
      } else {
        ++runs.back().count;
      }
    }
    // A text of at most 8 bytes is read from its chunk, not from wherever the
    // document put it.
    char shortBytes[8];
    const std::string_view raw = first.size <= 8 ? shortText(first, shortBytes) : paths.text(first.number, first.size);
    // The shown form is made once a text has a diagnostic, and once for all of them.
    std::string shown;
    bool shownMade = false;
    const auto shownPath = [&]() -> const std::string& {
      if (!shownMade) shown = safeDiagnosticPath(raw);
      shownMade = true;
      return shown;
    };
    bool admitted = false;
    for (const sourceRun& run : runs) {
      const std::string& sourceID = in.Sources[run.source].SourceID;
      SourceSummary& summary = r.SourceSummaries[run.source];
      const uint32_t repeats = run.count - 1;
      for (uint32_t i = 0; i < repeats; ++i)
        r.DuplicatePaths.push_back({shownPath(), "duplicate_input_path", sourceID});
      summary.DuplicateInputPathCount += repeats;
      if (!admitted) {
        try {
          admit::SafeRepoRelativePath(raw, contexts[run.source]);
          admitted = true;
        } catch (const errors::Error& e) {
          errors::PassEnvironmentFailure(e);
          for (uint32_t i = 0; i < run.count; ++i) r.InvalidPaths.push_back({shownPath(), e.message(), sourceID});
          summary.InvalidPathCount += run.count;
          continue;
        }
      }
      // The admitted form of an accepted path is its raw text.
      for (uint32_t i = 0; i < repeats; ++i)
        r.DuplicatePaths.push_back({shownPath(), "duplicate_admitted_path", sourceID});
      summary.DuplicateAdmittedPathCount += repeats;
      ++summary.AdmittedPathCount;
    }
    // A text is admitted by every source that lists it or by none.
    if (admitted && runs.size() > 1) {
      for (const sourceRun& run : runs)
        r.DuplicatePaths.push_back({shownPath(), "duplicate_cross_source_path", in.Sources[run.source].SourceID});
    }
    if (admitted) sorted[distinct++] = first;
    at = end;
  }
  // The changed paths are copies made in order, after the document has gone:
  // they lie in memory in the order that the digest, the writer's check and the
  // writer read them, where the document's texts lie in input order. A text of
  // at most 8 bytes is copied from its chunk. The values of the longer ones
  // move out of the document first, in its own order (a value moves without its
  // text, so where text() finds it stays). Over 3.3 million paths of 2 to 8
  // bytes in random order, the document's own texts written took 2.3 s of CPU
  // where these copies take 1.8 s, for no more memory than the sort took.
  json::List longPaths;
  {
    std::vector<bool> kept(paths.size());
    size_t longCount = 0;
    for (size_t i = 0; i < distinct; ++i) {
      if (sorted[i].size > 8) {
        kept[sorted[i].number] = true;
        ++longCount;
      }
    }
    longPaths.reserve(longCount);
    for (uint32_t number = 0; longPaths.size() < longCount; ++number) {
      if (kept[number]) longPaths.push_back(std::move(paths.value(number)));
    }
  }
  document = json::Value();
  r.ChangedPaths.reserve(distinct);
  for (size_t i = 0; i < distinct; ++i) {
    char shortBytes[8];
    const sortedPath& path = sorted[i];
    r.ChangedPaths.emplace_back(path.size <= 8 ? shortText(path, shortBytes) : paths.text(path.number, path.size));
  }
  std::vector<sortedPath>().swap(sorted);
  paths.forgetTexts();
  json::List().swap(longPaths);
  sortDiagnostics(r.InvalidPaths);
  sortDiagnostics(r.DuplicatePaths);

  const bool preexisting = !in.PreexistingFailures.empty();
  r.Failures = std::move(in.PreexistingFailures);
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
  o["changedPaths"] = listOf(ChangedPaths, [](const std::string& s) { return json::Value::Shared(s); });
  o["duplicatePaths"] = listOf(DuplicatePaths, movedDiagnosticValue);
  o["failures"] = listOf(Failures, [](std::string& s) { return json::Value(std::move(s)); });
  o["invalidPaths"] = listOf(InvalidPaths, movedDiagnosticValue);
  o["sourceSummaries"] = listOf(SourceSummaries, summaryValue);
  // What was moved from goes now, before the result is written.
  std::vector<Diagnostic>().swap(DuplicatePaths);
  std::vector<Diagnostic>().swap(InvalidPaths);
  return out;
}

// The build moves the changed paths out of the document it admitted, so a
// document that stays the caller's is admitted as a copy.
Result Build(const json::Value& input) { return Build(json::Value(input)); }

Result Build(json::Value&& input) {
  json::Value document = std::move(input);
  admittedInput in = admitInput(document);
  return build(std::move(in), document);
}

}  // namespace corvane::changedpathset
