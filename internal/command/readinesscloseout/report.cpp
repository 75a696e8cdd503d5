// Backlog table parsing and the close-out report.
#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/readinesscloseout/internal.h"
#include "internal/command/readinesscloseout/readinesscloseout.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::readinesscloseout {
namespace {

const RE2& rowStatusPattern() {
  static const RE2 pattern("^[A-Z]+(?:-[A-Z]+)?$", RE2::Quiet);
  return pattern;
}
struct classifiedRow {
  std::string RowID;
  std::string Classification;
};

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool hasPrefix(std::string_view text, const std::vector<std::string>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return text.starts_with(p); });
}

std::string passedOrFailures(const std::vector<std::string>& failures, std::string passed) {
  if (failures.empty()) return passed;
  std::string out;
  for (const std::string& f : failures) out += (out.empty() ? "" : "; ") + f;
  return out;
}

std::string statusFailedIf(bool failed) { return failed ? "failed" : "passed"; }

constexpr std::string_view kPreconditionsKey = "environmentPreconditions";

void sortDiagnostics(std::vector<report::Diagnostic>& diagnostics) {
  std::sort(diagnostics.begin(), diagnostics.end(),
            [](const report::Diagnostic& a, const report::Diagnostic& b) { return jsLocaleLess(a.Key, b.Key); });
}

// The environment preconditions every rule carries. Built as a value, one list
// holds the texts and each rule gets a list of references to them, until the
// owning list replaces the references of the rule written last (see giveTo): a
// record is written rule by rule, so the texts are there while every rule is
// written. Written as it is made (`streamed`), each rule holds a null in the
// list's place and the writer emits the admitted list there (see emitRecord).
class preconditionLists {
 public:
  preconditionLists(const json::List& texts, bool streamed) : streamed_(streamed) {
    if (streamed_) return;
    own_ = texts;
    references_.reserve(own_.size());
    for (const json::Value& text : own_) references_.push_back(json::Value::Shared(text.AsString()));
  }

  json::Value next() const { return streamed_ ? json::Value() : json::Value(references_); }

  // Returns a value of one of the input's texts for a rule's diagnostics:
  // written as it is made, a reference to the text, which the input keeps
  // unchanged until the record is written (a report of many rules so holds
  // no copy of each); built as a value, a copy of its own.
  json::Value text(const std::string& inputText) const {
    return streamed_ ? json::Value::Shared(inputText) : json::Value(inputText);
  }

  // Puts the owning list in place of the references of `rule`'s diagnostics.
  void giveTo(report::RuleResult& rule) {
    if (streamed_) return;
    for (report::Diagnostic& d : rule.Diagnostics) {
      if (d.Key == kPreconditionsKey) d.Value = json::Value(std::move(own_));
    }
  }

 private:
  bool streamed_;
  json::List own_;
  json::List references_;
};

// The diagnostics every rule carries, with `extra` added, sorted by key.
std::vector<report::Diagnostic> ruleDiagnostics(const closeoutInput& in, const preconditionLists& preconditions,
                                                std::vector<report::Diagnostic> extra) {
  // Sized once: every rule of a long report holds its list.
  extra.reserve(extra.size() + 3);
  extra.push_back({std::string(kPreconditionsKey), preconditions.next()});
  extra.push_back({"exactCommand", preconditions.text(in.ExactCommand)});
  extra.push_back({"runIdentity", preconditions.text(in.RunIdentity)});
  sortDiagnostics(extra);
  return extra;
}

std::vector<std::string> missingRequiredMarkdownText(std::string_view text, const std::vector<std::string>& phrases,
                                                     std::string_view contextWord) {
  std::vector<std::string> out;
  for (const std::string& phrase : phrases) {
    if (text.find(phrase) == std::string_view::npos) {
      out.push_back(errors::Format("backlog must include %s phrase: %s", {contextWord, phrase}));
    }
  }
  return out;
}

// Past this many distinct subject forms the set is not built: RE2's default
// program budget (8 MiB) cannot hold it (it refuses about 36 thousand distinct
// one-word forms), and the forms it would parse first cost several hundred
// bytes each. Every rule is then checked directly, as when the set fails.
constexpr size_t kMaxSubjectSetPatterns = size_t{1} << 16;

// One subject form of one rule, by index: sorted by form text, equal forms
// (the same subject of several rules) become one pattern of the set.
struct subjectRef {
  uint32_t Rule;
  uint32_t Form;
};

std::vector<std::string> frontierOverclaimFailures(closeoutInput& in) {
  // Phrase forms are computed once per input, not once per segment.
  const std::vector<std::string> negated = phraseForms(in.NegatedNonClaimPhrases);
  std::vector<compiledPhraseRule> rules;
  rules.reserve(in.PhraseRules.size());
  for (phraseRule& rule : in.PhraseRules) rules.push_back(compilePhraseRule(rule));
  // One pass of a set of all distinct subject phrase forms picks the rules a
  // segment can match; only those are checked in full.
  auto formOf = [&](const subjectRef& s) -> const std::string& { return rules[s.Rule].Subject[s.Form].AsString(); };
  std::vector<subjectRef> subjects;
  size_t total = 0;
  for (const compiledPhraseRule& rule : rules) total += rule.Subject.size();
  subjects.reserve(total);
  for (size_t r = 0; r < rules.size(); ++r) {
    for (size_t f = 0; f < rules[r].Subject.size(); ++f) {
      subjects.push_back({static_cast<uint32_t>(r), static_cast<uint32_t>(f)});
    }
  }
  std::sort(subjects.begin(), subjects.end(), [&](const subjectRef& a, const subjectRef& b) {
    const int order = formOf(a).compare(formOf(b));
    return order != 0 ? order < 0 : a.Rule < b.Rule;
  });
  std::vector<size_t> patternStart;  // the first of each pattern's refs, then the end
  for (size_t i = 0; i < subjects.size() && patternStart.size() <= kMaxSubjectSetPatterns; ++i) {
    if (i == 0 || formOf(subjects[i]) != formOf(subjects[i - 1])) patternStart.push_back(i);
  }
  bool indexed = patternStart.size() <= kMaxSubjectSetPatterns;
  RE2::Options options;
  options.set_log_errors(false);
  RE2::Set set(options, RE2::UNANCHORED);
  for (size_t p = 0; p < patternStart.size() && indexed; ++p) {
    indexed = set.Add(RE2::QuoteMeta(formOf(subjects[patternStart[p]])), nullptr) >= 0;
  }
  indexed = indexed && set.Compile();
  if (!indexed) {
    subjects = {};
    patternStart = {};
  }
  patternStart.push_back(subjects.size());
  const bool noPatterns = patternStart.size() == 1;
  std::vector<int> hits;
  std::vector<char> candidate(rules.size());
  std::vector<std::string> out;
  for (const std::string& segment : NormalizedSegments(in.MarkdownText)) {
    if (includesAnyForm(segment, negated)) continue;
    if (indexed) {
      hits.clear();
      if (noPatterns) continue;
      RE2::Set::ErrorInfo error;
      const bool any = set.Match(segment, &hits, &error);
      if (error.kind != RE2::Set::kNoError) {
        std::fill(candidate.begin(), candidate.end(), 1);  // the set gave up: check every rule
      } else if (!any) {
        continue;
      } else {
        std::fill(candidate.begin(), candidate.end(), 0);
        for (int hit : hits) {
          for (size_t i = patternStart[hit]; i < patternStart[hit + 1]; ++i) candidate[subjects[i].Rule] = 1;
        }
      }
    } else {
      std::fill(candidate.begin(), candidate.end(), 1);
    }
    for (size_t r = 0; r < rules.size(); ++r) {
      if (candidate[r] && matchesCompiledRule(segment, rules[r])) {
        out.push_back("backlog must not include frontier overclaim: " + rules[r].Rule->FailureMessage);
      }
    }
  }
  return uniqueSorted(std::move(out));
}

std::vector<std::string> frontierChecks(closeoutInput& in, const std::vector<BacklogRow>& rows,
                                        const std::map<std::string, const BacklogRow*, std::less<>>& byID) {
  const frontierPolicy& f = in.Frontier;
  std::vector<std::string> out;
  auto row = byID.find(f.RowID);
  if (row == byID.end()) {
    out.push_back(errors::Format("%s closeout row is missing from backlog", {f.RowID}));
  } else if (row->second->Status == f.OpenStatus) {
    for (std::string& m : missingRequiredMarkdownText(in.MarkdownText, f.OpenRequiredText, "frontier")) {
      out.push_back(std::move(m));
    }
  } else if (row->second->Status == f.ClosedStatus) {
    for (std::string& m : missingRequiredMarkdownText(in.MarkdownText, f.ClosedRequiredText, "closed-frontier")) {
      out.push_back(std::move(m));
    }
    const std::string closeoutText = row->second->OwnerScope + " " + row->second->CompletionCondition;
    for (const std::string& phrase : f.ClosedRowRequiredText) {
      if (closeoutText.find(phrase) == std::string::npos) {
        out.push_back(errors::Format("%s closed row must include closure phrase: %s", {f.RowID, phrase}));
      }
    }
    for (const BacklogRow& r : rows) {
      if (contains(in.ReadinessSections, r.Section) && r.Status == f.OpenStatus) {
        out.push_back(errors::Format("%s must not remain %s in readiness sections after %s closure",
                                     {r.RowID, f.OpenStatus, f.RowID}));
      }
    }
  } else {
    out.push_back(
        errors::Format("%s must be %s or %s, got %s", {f.RowID, f.OpenStatus, f.ClosedStatus, row->second->Status}));
  }
  for (std::string& m : frontierOverclaimFailures(in)) out.push_back(std::move(m));
  return uniqueSorted(std::move(out));
}

json::List rowIDsByClassification(const std::vector<classifiedRow>& rows, std::string_view classification) {
  json::List out;
  for (const classifiedRow& r : rows) {
    if (r.Classification == classification) out.push_back(json::Value(r.RowID));
  }
  return out;
}

// Returns the report of the admitted input; `streamed` leaves the environment
// preconditions of every rule to the writer (see preconditionLists).
std::pair<report::Record, int> buildReport(closeoutInput& in, bool streamed) {
  const std::string& frontierID = in.Frontier.RowID;
  ParsedRows parsed = ParseRows(in.MarkdownText);
  std::map<std::string, const BacklogRow*, std::less<>> byID;
  for (const BacklogRow& r : parsed.Rows) byID.emplace(r.RowID, &r);
  std::vector<std::string> collection = parsed.DuplicateFailures;
  std::vector<report::RuleResult> rules;
  preconditionLists preconditions(in.EnvironmentPreconditions, streamed);

  rules.push_back(
      {errors::Format("%s.backlog_rows.unique", {frontierID}), statusFailedIf(!parsed.DuplicateFailures.empty()),
       passedOrFailures(parsed.DuplicateFailures, "backlog row ids are unique"),
       ruleDiagnostics(in, preconditions, {{"duplicateFailures", admit::StringSliceToAny(parsed.DuplicateFailures)}})});

  std::vector<classifiedRow> classified;
  std::set<std::string, std::less<>> classifiedIDs;
  for (const inputDefinition& d : in.InputDefinitions) {
    std::vector<std::string> failures;
    auto row = byID.find(d.RowID);
    if (row == byID.end()) {
      failures.push_back(errors::Format("%s row is missing from backlog", {d.RowID}));
    } else {
      const BacklogRow& r = *row->second;
      if (r.Status != d.ExpectedStatus) {
        failures.push_back(errors::Format("%s must be %s, got %s", {d.RowID, d.ExpectedStatus, r.Status}));
      }
      if (d.Classification == "passed" && r.Status != in.Frontier.ClosedStatus) {
        failures.push_back(errors::Format("%s passed classification requires %s owner status, got %s",
                                          {d.RowID, in.Frontier.ClosedStatus, r.Status}));
      }
      const std::string searchable = r.OwnerScope + " " + r.CompletionCondition;
      for (const std::string& phrase : d.RequiredText) {
        if (searchable.find(phrase) == std::string::npos) {
          failures.push_back(errors::Format("%s must include readiness phrase: %s", {d.RowID, phrase}));
        }
      }
      for (const std::string& phrase : d.ForbiddenText) {
        if (searchable.find(phrase) != std::string::npos) {
          failures.push_back(errors::Format("%s must not include readiness overclaim: %s", {d.RowID, phrase}));
        }
      }
      classified.push_back({d.RowID, d.Classification});
      classifiedIDs.insert(d.RowID);
    }
    rules.push_back(
        {errors::Format("%s.%s.classification", {frontierID, d.RowID}), statusFailedIf(!failures.empty()),
         passedOrFailures(failures, errors::Format("%s readiness input is correctly classified", {d.RowID})),
         ruleDiagnostics(in, preconditions,
                         {{"classification", preconditions.text(d.Classification)},
                          {"evidenceClass", preconditions.text(d.EvidenceClass)},
                          {"expectedStatus", preconditions.text(d.ExpectedStatus)},
                          {"reason", preconditions.text(d.Reason)},
                          {"rowId", preconditions.text(d.RowID)}})});
    collection.insert(collection.end(), failures.begin(), failures.end());
  }

  std::vector<std::string> scopeFailures;
  for (const BacklogRow& r : parsed.Rows) {
    if (!contains(in.ReadinessSections, r.Section) || r.RowID == frontierID || classifiedIDs.contains(r.RowID)) {
      continue;
    }
    if (!hasPrefix(r.RowID, in.ReadinessRowPrefixes)) {
      classified.push_back({r.RowID, "out_of_scope"});
      classifiedIDs.insert(r.RowID);
    } else {
      scopeFailures.push_back(
          errors::Format("%s appears in %s without an explicit %s classification", {r.RowID, r.Section, frontierID}));
    }
  }
  std::vector<std::string> classifiedList(classifiedIDs.begin(), classifiedIDs.end());
  rules.push_back(
      {errors::Format("%s.section_scope.classification", {frontierID}), statusFailedIf(!scopeFailures.empty()),
       passedOrFailures(scopeFailures, "all readiness section rows are explicitly classified or out of scope"),
       ruleDiagnostics(in, preconditions, {{"classifiedRows", admit::StringSliceToAny(classifiedList)}})});
  collection.insert(collection.end(), scopeFailures.begin(), scopeFailures.end());

  const std::vector<std::string> frontierFailures = frontierChecks(in, parsed.Rows, byID);
  rules.push_back({errors::Format("%s.frontier.non_claims", {frontierID}), statusFailedIf(!frontierFailures.empty()),
                   passedOrFailures(frontierFailures,
                                    errors::Format("%s closeout and non-claim language are present", {frontierID})),
                   ruleDiagnostics(in, preconditions, {{"closeoutRow", frontierID}})});
  collection.insert(collection.end(), frontierFailures.begin(), frontierFailures.end());

  std::sort(classified.begin(), classified.end(),
            [](const classifiedRow& a, const classifiedRow& b) { return a.RowID < b.RowID; });
  const std::vector<std::string> distinct = uniqueSorted(std::move(collection));
  std::stable_sort(rules.begin(), rules.end(), [](const report::RuleResult& a, const report::RuleResult& b) {
    return jsLocaleLess(a.RuleID, b.RuleID);
  });
  preconditions.giveTo(rules.back());

  auto count = [&](std::string_view c) {
    return static_cast<int64_t>(std::count_if(classified.begin(), classified.end(),
                                              [&](const classifiedRow& r) { return r.Classification == c; }));
  };
  report::Record out;
  out.SchemaVersion = 1;
  out.ReportKind = std::string(ReportKind);
  out.ReportID = in.ReportID;
  out.State = report::PassedOrFailed(distinct.empty());
  out.Summary = json::Object{{"blocked", count("blocked")},
                             {"failed", static_cast<int64_t>(distinct.size())},
                             {"outOfScope", count("out_of_scope")},
                             {"passed", count("passed")},
                             {"readinessClaim", "classification_honesty_only"},
                             {"rowCount", static_cast<int64_t>(classified.size())},
                             {"runIdentity", in.RunIdentity}};
  out.Diagnostics = {{"blockedRowIds", rowIDsByClassification(classified, "blocked")},
                     {"outOfScopeRowIds", rowIDsByClassification(classified, "out_of_scope")},
                     {"passedRowIds", rowIDsByClassification(classified, "passed")}};
  out.RuleResults = std::move(rules);
  out.NonClaims = mergedNonClaims(std::move(in.NonClaims));
  const int exitCode = distinct.empty() ? 0 : 1;
  return {std::move(out), exitCode};
}

// Emits the record, with the admitted environment preconditions written where
// a rule holds the null that stands for them.
template <stablejson::Emitter E>
void emitRecord(E& e, const report::Record& r, const json::List& preconditions) {
  report::EmitRecordHolding(e, r, [&](auto& e, const report::Diagnostic& d, const report::RuleResult*) {
    if (d.Key != kPreconditionsKey || !d.Value.IsNull()) return false;
    stablejson::EmitTexts(e, preconditions);
    return true;
  });
}

}  // namespace

ParsedRows ParseRows(std::string_view text) {
  ParsedRows out;
  std::map<std::string, size_t, std::less<>> seen;  // row id -> index in out.Rows
  std::string section;
  int64_t lineNumber = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    // A line whose first character after ASCII blanks is another ASCII character
    // is neither a heading nor a table line; only the others need the Unicode trim.
    const size_t first = raw.find_first_not_of(" \t\v\f\r");
    if (first == std::string_view::npos) continue;
    const unsigned char lead = static_cast<unsigned char>(raw[first]);
    if (lead < 0x80 && lead != '#' && lead != '|') continue;
    const std::string_view line = admit::TrimWhiteSpace(raw);
    if (line.size() >= 4 && line.starts_with("### ")) {
      section = std::string(admit::TrimWhiteSpace(line.substr(4)));
    }
    if (!line.starts_with('|')) continue;
    std::vector<std::string_view> cells;
    size_t cellStart = 0;
    while (true) {
      size_t bar = line.find('|', cellStart);
      cells.push_back(
          admit::TrimWhiteSpace(line.substr(cellStart, bar == std::string_view::npos ? bar : bar - cellStart)));
      if (bar == std::string_view::npos) break;
      cellStart = bar + 1;
    }
    if (cells.size() < 6) continue;
    if (!RE2::FullMatch(cells[1], rowStatusPattern()) || !RE2::FullMatch(cells[2], rowIDPattern())) continue;
    const std::string rowID(cells[2]);
    if (auto first = seen.find(rowID); first != seen.end()) {
      out.DuplicateFailures.push_back(errors::Format("%s appears more than once in backlog tables at lines %d and %d",
                                                     {rowID, out.Rows[first->second].LineNumber, lineNumber}));
      continue;
    }
    seen.emplace(rowID, out.Rows.size());
    out.Rows.push_back(
        BacklogRow{std::string(cells[4]), lineNumber, std::string(cells[3]), rowID, section, std::string(cells[1])});
  }
  std::sort(out.Rows.begin(), out.Rows.end(),
            [](const BacklogRow& a, const BacklogRow& b) { return a.RowID < b.RowID; });
  std::sort(out.DuplicateFailures.begin(), out.DuplicateFailures.end());
  return out;
}

std::pair<report::Record, int> Build(json::Value input) {
  closeoutInput in = admitInput(input);
  // The admitted input holds copies of all it reads, or the document's own
  // lists taken out of it: the document goes first.
  input = json::Value();
  return buildReport(in, false);
}

int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  json::Value document = std::move(input);
  closeoutInput in = admitInput(document);
  document = json::Value();
  const auto [record, exitCode] = buildReport(in, true);
  // Every check of the writer first, so that a refused report writes nothing.
  stablejson::IsPretty(layout);
  stablejson::CheckEmitter checks;
  emitRecord(checks, record, in.EnvironmentPreconditions);
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitRecord(e, record, in.EnvironmentPreconditions);
  e.Finish();
  return exitCode;
}

}  // namespace corvane::readinesscloseout
