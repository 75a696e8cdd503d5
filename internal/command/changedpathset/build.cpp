// Admission of the changed-path set document and the build of the set.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>

#include "internal/command/changedpathset/changedpathset.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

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
  json::List NonClaims;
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

// Admits the caller's non-claims as admit::TextArray(raw, context, true) does
// and joins them with the built-in ones as admit::MergeNonClaims does: sorted,
// each text once. The document's own list is taken, its texts staying where
// they are; a text is replaced only where admission trims it. An admitted text
// passes MergeNonClaims's checks again unchanged, so none is checked twice.
json::List mergedNonClaims(json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  json::List list = std::move(raw.AsList());
  for (json::Value& item : list) {
    std::string text = admit::NonEmptyText(item, context);
    if (text.size() != std::as_const(item).AsString().size()) item = json::Value(std::move(text));
  }
  const auto text = [](const json::Value& v) -> const std::string& { return v.AsString(); };
  std::sort(list.begin(), list.end(), [&](const json::Value& a, const json::Value& b) { return text(a) < text(b); });
  list.erase(std::unique(list.begin(), list.end(),
                         [&](const json::Value& a, const json::Value& b) { return text(a) == text(b); }),
             list.end());
  const std::vector<std::string>& builtIn = builtInNonClaims();
  list.reserve(list.size() + builtIn.size());
  for (const std::string& claim : builtIn) {
    auto at = std::lower_bound(list.begin(), list.end(), claim,
                               [&](const json::Value& v, const std::string& c) { return text(v) < c; });
    if (at == list.end() || text(*at) != claim) list.insert(at, json::Value(claim));
  }
  return list;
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
  json::Value* nonClaims = member(o, "nonClaims");
  in.NonClaims = mergedNonClaims(nonClaims != nullptr ? *nonClaims : missing, "changed path set nonClaims");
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

// Returns the digest of {"changedPaths": paths, "schemaVersion": 1} written
// pretty, made as the bytes are written: no list of the paths is built for it.
std::string changedPathsHash(const TextList& paths) {
  digest::SHA256Stream hash;
  const std::function<void(std::string_view)> add = [&hash](std::string_view piece) { hash.Add(piece); };
  stablejson::PieceBuffer out(add);
  stablejson::TextEmitter e(stablejson::kLayoutPretty, out);
  e.BeginObject();
  e.Key("changedPaths");
  e.BeginList();
  for (size_t i = 0; i < paths.size(); ++i) e.Text(paths[i]);
  e.EndList();
  e.Key("schemaVersion");
  e.Integer(1);
  e.EndObject();
  e.Finish();
  return hash.Ref();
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
    // A diagnostic numbers a path below kShownPath.
    if (total >= kShownPath) errors::Fail("changed path set holds too many paths");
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
  // Whether path `i` is one of more than 8 bytes.
  bool isLong(uint32_t i) const { return !data_.empty() && data_[i] != nullptr; }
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

// What one source did with one distinct text: its occurrences.
struct sourceRun {
  uint32_t source;
  uint32_t count;
};

// The reasons of the duplicate diagnostics, numbered in their byte order: a
// result's Reasons begin with them, and a refused text's messages follow.
enum duplicateReason : uint32_t { admittedDuplicate, crossSourceDuplicate, inputDuplicate };
constexpr std::string_view kDuplicateReasons[] = {"duplicate_admitted_path", "duplicate_cross_source_path",
                                                  "duplicate_input_path"};

// Orders diagnostics by source id, shown path, then reason, as comparing the
// three texts joined by NUL bytes would (none of them holds a NUL). The build
// makes them in the order of the raw texts, each text's reasons ascending, so
// a stable pass by source number (the sources ascend by id) leaves each
// source's diagnostics in order wherever every shown form is its text; a
// source's that are not (an escaped NUL, a digest in place of a text) are
// sorted by their texts.
void sortDiagnostics(std::vector<DiagnosticRef>& list, const Result& r) {
  const auto less = [&r](const DiagnosticRef& a, const DiagnosticRef& b) {
    if (a.Source != b.Source) return a.Source < b.Source;
    if (int c = r.PathOf(a).compare(r.PathOf(b)); c != 0) return c < 0;
    return r.ReasonOf(a) < r.ReasonOf(b);
  };
  const size_t sources = r.SourceSummaries.size();
  std::vector<size_t> starts(sources + 1, 0);
  if (sources > 1) {
    for (const DiagnosticRef& d : list) ++starts[d.Source + 1];
    for (size_t s = 1; s <= sources; ++s) starts[s] += starts[s - 1];
    std::vector<DiagnosticRef> bySource(list.size());
    std::vector<size_t> next(starts.begin(), starts.end() - 1);
    for (const DiagnosticRef& d : list) bySource[next[d.Source]++] = d;
    list.swap(bySource);
  } else {
    starts.back() = list.size();
  }
  for (size_t s = 0; s < sources; ++s) {
    const auto first = list.begin() + static_cast<std::ptrdiff_t>(starts[s]);
    const auto last = list.begin() + static_cast<std::ptrdiff_t>(starts[s + 1]);
    if (!std::is_sorted(first, last, less)) std::stable_sort(first, last, less);
  }
}

Result build(admittedInput in, json::Value& document) {
  Result r;
  numberedPaths paths(in.Sources);
  r.SourceSummaries.resize(in.Sources.size());
  for (size_t si = 0; si < in.Sources.size(); ++si) {
    r.SourceSummaries[si].SourceID = std::move(in.Sources[si].SourceID);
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

  // The document goes before the diagnostics and changed paths are made: a
  // text of at most 8 bytes is read from its chunk from here on, and the
  // values of the longer ones move out of the document first, in its own order
  // (a value moves without its text, so where text() finds it stays).
  json::List longPaths;
  {
    size_t longCount = 0;
    for (const sortedPath& path : sorted) longCount += path.size > 8 ? 1 : 0;
    longPaths.reserve(longCount);
    for (uint32_t number = 0; longPaths.size() < longCount; ++number) {
      if (paths.isLong(number)) longPaths.push_back(std::move(paths.value(number)));
    }
  }
  for (sourcePaths& source : in.Sources) source.Paths = nullptr;
  document = json::Value();

  // Each text's occurrences, source by source. Whether a text is admitted
  // depends on the text alone (a source's id only names the failure), so it is
  // admitted once; a refused text is refused again under each source's name,
  // for its message. The numbers of the distinct admitted texts are gathered at
  // the front of `sorted`, behind the walk.
  r.Reasons.assign(std::begin(kDuplicateReasons), std::end(kDuplicateReasons));
  std::map<std::string, uint32_t, std::less<>> messageNumbers;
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
    char shortBytes[8];
    const std::string_view raw = first.size <= 8 ? shortText(first, shortBytes) : paths.text(first.number, first.size);
    bool admitted = true;
    try {
      admit::SafeRepoRelativePath(raw, "changed path");
    } catch (const errors::Error& e) {
      errors::PassEnvironmentFailure(e);
      admitted = false;
    }
    // The shown form is made once a text has a diagnostic: an admitted text
    // shown as itself is named by its number among the changed paths.
    uint32_t shown = 0;
    bool shownMade = false;
    const auto shownPath = [&]() -> uint32_t {
      if (!shownMade) {
        std::string text = safeDiagnosticPath(raw);
        if (admitted && text == raw) {
          shown = static_cast<uint32_t>(distinct);
        } else {
          shown = kShownPath + static_cast<uint32_t>(r.ShownPaths.size());
          r.ShownPaths.push_back(std::move(text));
        }
        shownMade = true;
      }
      return shown;
    };
    // A text is admitted by every source that lists it or by none.
    const bool crossSource = admitted && runs.size() > 1;
    for (const sourceRun& run : runs) {
      SourceSummary& summary = r.SourceSummaries[run.source];
      const uint32_t repeats = run.count - 1;
      summary.DuplicateInputPathCount += repeats;
      if (admitted) {
        // The admitted form of an accepted path is its raw text.
        for (uint32_t i = 0; i < repeats; ++i) r.DuplicatePaths.push_back({shownPath(), admittedDuplicate, run.source});
        if (crossSource) r.DuplicatePaths.push_back({shownPath(), crossSourceDuplicate, run.source});
        for (uint32_t i = 0; i < repeats; ++i) r.DuplicatePaths.push_back({shownPath(), inputDuplicate, run.source});
        summary.DuplicateAdmittedPathCount += repeats;
        ++summary.AdmittedPathCount;
        continue;
      }
      for (uint32_t i = 0; i < repeats; ++i) r.DuplicatePaths.push_back({shownPath(), inputDuplicate, run.source});
      std::string message;
      try {
        admit::SafeRepoRelativePath(raw, errors::Format("changed path source %s path", {summary.SourceID}));
      } catch (const errors::Error& e) {
        errors::PassEnvironmentFailure(e);
        message = e.message();
      }
      auto known = messageNumbers.find(message);
      if (known == messageNumbers.end()) {
        known = messageNumbers.emplace(message, static_cast<uint32_t>(r.Reasons.size())).first;
        r.Reasons.push_back(std::move(message));
      }
      for (uint32_t i = 0; i < run.count; ++i) r.InvalidPaths.push_back({shownPath(), known->second, run.source});
      summary.InvalidPathCount += run.count;
    }
    if (admitted) sorted[distinct++] = first;
    at = end;
  }
  // The changed paths are copies made in order, end to end: they lie in
  // memory in the order that the digest and the writer read them, where the
  // document's texts lay in input order. A text of at most 8 bytes is copied
  // from its chunk. Over 3.3 million paths of 2 to 8 bytes in random order, the
  // document's own texts written took 2.3 s of CPU where copies take 1.8 s; the
  // document's text blocks stay with its allocator once it has gone, so a
  // std::string each would have been 32 bytes more a path at the peak.
  size_t distinctBytes = 0;
  for (size_t i = 0; i < distinct; ++i) distinctBytes += sorted[i].size;
  r.ChangedPaths.reserve(distinct, distinctBytes);
  for (size_t i = 0; i < distinct; ++i) {
    char shortBytes[8];
    const sortedPath& path = sorted[i];
    r.ChangedPaths.push_back(path.size <= 8 ? shortText(path, shortBytes) : paths.text(path.number, path.size));
  }
  std::vector<sortedPath>().swap(sorted);
  paths.forgetTexts();
  json::List().swap(longPaths);
  sortDiagnostics(r.InvalidPaths, r);
  sortDiagnostics(r.DuplicatePaths, r);

  const bool preexisting = !in.PreexistingFailures.empty();
  r.Failures = std::move(in.PreexistingFailures);
  r.Failures.reserve(r.Failures.size() + r.InvalidPaths.size());
  for (const DiagnosticRef& d : r.InvalidPaths) {
    std::string failure(r.SourceOf(d));
    failure += ": ";
    failure += r.ReasonOf(d);
    r.Failures.push_back(std::move(failure));
  }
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
  // The record's diagnostics repeat the result's lists: the writers emit them
  // from the result's fields (see emitResult), so they are never held twice.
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
  rec.NonClaims = std::move(in.NonClaims);
  return r;
}

template <stablejson::Emitter E>
void emitDiagnostics(E& e, const Result& r, const std::vector<DiagnosticRef>& list) {
  e.BeginList();
  for (const DiagnosticRef& d : list) {
    e.BeginObject();
    e.Key("path");
    e.Text(r.PathOf(d));
    e.Key("reason");
    e.Text(r.ReasonOf(d));
    e.Key("sourceId");
    e.Text(r.SourceOf(d));
    e.EndObject();
  }
  e.EndList();
}

template <stablejson::Emitter E>
void emitSummaries(E& e, const std::vector<SourceSummary>& summaries) {
  e.BeginList();
  for (const SourceSummary& s : summaries) {
    e.BeginObject();
    e.Key("admittedPathCount");
    e.Integer(s.AdmittedPathCount);
    e.Key("duplicateAdmittedPathCount");
    e.Integer(s.DuplicateAdmittedPathCount);
    e.Key("duplicateInputPathCount");
    e.Integer(s.DuplicateInputPathCount);
    e.Key("inputPathCount");
    e.Integer(s.InputPathCount);
    e.Key("invalidPathCount");
    e.Integer(s.InvalidPathCount);
    e.Key("sourceId");
    e.Text(s.SourceID);
    e.EndObject();
  }
  e.EndList();
}

template <stablejson::Emitter E>
void emitKeyedValue(E& e, std::string_view key, const auto& value) {
  e.BeginObject();
  e.Key("key");
  e.Text(key);
  e.Key("value");
  value();
  e.EndObject();
}

// The result's members in key order: the report record's eight (its own
// diagnostics, the set's hash and lists, in the record's diagnostics list) and
// the set's six, each element emitted from the result's fields as it comes.
template <stablejson::Emitter E>
void emitResult(E& e, const Result& r) {
  const report::Record& rec = r.Report;
  e.BeginObject();
  e.Key("changedPathSetHash");
  e.Text(r.ChangedPathSetHash);
  e.Key("changedPaths");
  stablejson::EmitTexts(e, r.ChangedPaths);
  e.Key("diagnostics");
  e.BeginList();
  for (const report::Diagnostic& d : rec.Diagnostics) emitKeyedValue(e, d.Key, [&] { e.Value(d.Value); });
  emitKeyedValue(e, "changedPathSetHash", [&] { e.Text(r.ChangedPathSetHash); });
  emitKeyedValue(e, "duplicatePaths", [&] { emitDiagnostics(e, r, r.DuplicatePaths); });
  emitKeyedValue(e, "invalidPaths", [&] { emitDiagnostics(e, r, r.InvalidPaths); });
  emitKeyedValue(e, "sourceSummaries", [&] { emitSummaries(e, r.SourceSummaries); });
  e.EndList();
  e.Key("duplicatePaths");
  emitDiagnostics(e, r, r.DuplicatePaths);
  e.Key("failures");
  stablejson::EmitTexts(e, r.Failures);
  e.Key("invalidPaths");
  emitDiagnostics(e, r, r.InvalidPaths);
  e.Key("nonClaims");
  stablejson::EmitTexts(e, rec.NonClaims);
  e.Key("reportId");
  e.Text(rec.ReportID);
  e.Key("reportKind");
  e.Text(rec.ReportKind);
  e.Key("ruleResults");
  e.BeginList();
  for (const report::RuleResult& rule : rec.RuleResults) {
    e.BeginObject();
    e.Key("diagnostics");
    e.BeginList();
    for (const report::Diagnostic& d : rule.Diagnostics) emitKeyedValue(e, d.Key, [&] { e.Value(d.Value); });
    e.EndList();
    e.Key("message");
    e.Text(rule.Message);
    e.Key("ruleId");
    e.Text(rule.RuleID);
    e.Key("status");
    e.Text(rule.Status);
    e.EndObject();
  }
  e.EndList();
  e.Key("schemaVersion");
  e.Integer(rec.SchemaVersion);
  e.Key("sourceSummaries");
  emitSummaries(e, r.SourceSummaries);
  e.Key("state");
  e.Text(report::StateText(rec.State));
  e.Key("summary");
  e.BeginObject();
  for (const auto& [key, value] : rec.Summary) {
    e.Key(key);
    e.Value(value);
  }
  e.EndObject();
  e.EndObject();
}

}  // namespace

std::string_view Result::PathOf(const DiagnosticRef& d) const {
  return d.Path >= kShownPath ? std::string_view(ShownPaths[d.Path - kShownPath]) : ChangedPaths[d.Path];
}

std::vector<Diagnostic> Result::Expand(const std::vector<DiagnosticRef>& list) const {
  std::vector<Diagnostic> out;
  out.reserve(list.size());
  for (const DiagnosticRef& d : list)
    out.push_back({std::string(PathOf(d)), std::string(ReasonOf(d)), std::string(SourceOf(d))});
  return out;
}

json::Value Result::JSONValue() const {
  stablejson::ValueEmitter e;
  emitResult(e, *this);
  return e.Done();
}

void Result::Write(std::string_view layout, const std::function<void(std::string_view)>& write) const {
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitResult(e, *this);
  e.Finish();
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
