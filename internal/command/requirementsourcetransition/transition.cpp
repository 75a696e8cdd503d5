// The requirement-source-transition command: admission of the two snapshots,
// the boundary between them, and the report.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <vector>

#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/command/requirementsourcetransition/internal.h"
#include "internal/command/requirementsourcetransition/requirementsourcetransition.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/requirementsourcecodec/requirementsourcecodec.h"
#include "internal/kernel/requirementsourcemodel/requirementsourcemodel.h"

namespace corvane::requirementsourcetransition {
namespace {

using requirementsourceadmission::Result;
using requirementsourceadmission::Source;

// Each rule id and message below is used twice: transitionRuleResults writes it into the record
// and outputStructure pins it as a literal. Both read the same constant, so an edit here keeps the
// two in step.
constexpr const char* kBoundaryRule = "tessal.requirement-source-transition.boundary";
constexpr const char* kSourceRule = "tessal.requirement-source-transition.source-admission";
constexpr const char* kLatticeRule = "tessal.requirement-source-transition.transition-lattice";
constexpr const char* kBoundaryMessage = "tessal compares caller-provided snapshots for one requirement source package";
constexpr const char* kSourceMessage = "previous and next requirement source snapshots must pass source admission";
// Takes the place of kLatticeMessage when the lattice rule is skipped. The output shape lists both
// texts, so a third wording has to be added there as well.
constexpr const char* kLatticeSkipped =
    "record-level lifecycle checks require admitted comparable requirement source snapshots";
constexpr const char* kLatticeMessage =
    "requirement lifecycle transitions must preserve durable records and replacement traceability";

constexpr const char* kInputContext = "requirement source transition input";
constexpr const char* kOutputContext = "requirement source transition output";

// These join every record built here through SortedNonClaims, beside the caller's own. They are
// added after the output check, so outputStructure has no literal for them.
constexpr const char* boundaryNonClaims[] = {
    "Requirement source transition admission does not approve permanent deletion of retired requirement records.",
    "Requirement source transition admission does not decide merge, release, rollout, or freshness.",
    "Requirement source transition admission does not execute proof bindings or native witnesses.",
    "Requirement source transition admission does not own requirement meaning.",
    "Requirement source transition admission does not prove replacement semantic equivalence.",
};

// The precision argument bounds the print because a string_view need not end in a NUL. Being
// noreturn, it lets sourceStructure end its catch block without returning a shape.
[[noreturn]] void stopProgram(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(2);
}

// InputShape is built with the default limits. On an error, PassEnvironmentFailure sees it first,
// and the program stops with status 2 only if that call returns.
jsonshape::Shape sourceStructure() {
  try {
    return requirementsourcecodec::InputShape(requirementsourcemodel::DefaultLimits());
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    stopProgram("invalid source structure for transition");
  }
}

jsonshape::Shape inputStructure() {
  using namespace jsonshape;
  // One shape serves both snapshots, so previous and next are held to the same structure and
  // limits.
  Shape source = sourceStructure();
  return Object({RequiredProperty("next", source), RequiredProperty("nonClaims", Array(String(), 0)),
                 RequiredProperty("previous", source), RequiredProperty("schemaVersion", IntegerLiteral(2)),
                 RequiredProperty("transitionId", String())});
}

// The key is a literal, not just any string. Inside a Tuple this fixes both which diagnostics
// appear and their order.
jsonshape::Shape keyValue(const char* key, jsonshape::Shape value) {
  using namespace jsonshape;
  return Object({RequiredProperty("key", StringLiteral(key)), RequiredProperty("value", std::move(value))});
}

// The diagnostics' keys and values are plain strings and their number is open, since
// failureDiagnostics emits one entry per failure and none for a rule that passed or was skipped.
jsonshape::Shape ruleShape(const char* id, jsonshape::Shape status, jsonshape::Shape message) {
  using namespace jsonshape;
  Shape diagnostic = Object({RequiredProperty("key", String()), RequiredProperty("value", String())});
  return Object({RequiredProperty("diagnostics", Array(diagnostic, 0)), RequiredProperty("message", std::move(message)),
                 RequiredProperty("ruleId", StringLiteral(id)), RequiredProperty("status", std::move(status))});
}

jsonshape::Shape outputStructure() {
  using namespace jsonshape;
  // The two kinds of count mirror transitionResultSummary: the added, changed and missing counts
  // may be null when a snapshot was not admitted, while the failure count and the two requirement
  // counts are numbers in either case.
  Shape count = IntegerMinimum(0);
  Shape optionalCount = Nullable(count);
  Shape summary =
      Object({RequiredProperty("addedRequirementCount", optionalCount), RequiredProperty("failureCount", count),
              RequiredProperty("lifecycleChangedRequirementCount", optionalCount),
              RequiredProperty("missingRequirementCount", optionalCount),
              RequiredProperty("nextRequirementCount", count), RequiredProperty("previousRequirementCount", count)});
  // The tuple is positional, so buildRecord must push "failures" before "sourcePaths", and
  // sourcePaths must hold exactly four texts.
  Shape diagnostics = Tuple({keyValue("failures", Array(String(), 0)),
                             keyValue("sourcePaths", Tuple({String(), String(), String(), String()}))});
  Shape passedOrFailed = Enum({"failed", "passed"});
  // The order must match the pushes in transitionRuleResults: boundary, source, lattice. Only the
  // lattice rule may be "skipped"; the other two are decided on every run.
  Shape rules = Tuple({
      ruleShape(kBoundaryRule, passedOrFailed, StringLiteral(kBoundaryMessage)),
      ruleShape(kSourceRule, passedOrFailed, StringLiteral(kSourceMessage)),
      ruleShape(kLatticeRule, Enum({"failed", "passed", "skipped"}), Enum({kLatticeMessage, kLatticeSkipped})),
  });
  return report::Structure(outputSchemaVersion, ReportKind, passedOrFailed, summary, diagnostics, rules);
}

// Consumes the vector: each string's text moves into the JSON list instead of being copied.
json::Value textList(std::vector<std::string>&& texts) {
  json::List list;
  list.reserve(texts.size());
  for (std::string& t : texts) list.emplace_back(std::move(t));
  // The parameter is a reference to the caller's vector, which would otherwise keep its array of
  // emptied strings until the caller's scope ends. Assigning a new vector releases it here.
  texts = std::vector<std::string>();
  return json::Value(std::move(list));
}

// Numbering starts at 1 and restarts for each rule, so the first failure of any rule gets the key
// "failure.001". The texts are copied, because buildRecord still needs the originals for its own
// failure list.
std::vector<report::Diagnostic> failureDiagnostics(const std::vector<std::string>& failures) {
  std::vector<report::Diagnostic> out;
  out.reserve(failures.size());
  for (size_t i = 0; i < failures.size(); ++i)
    out.push_back({errors::Format("failure.%03d", {static_cast<int64_t>(i + 1)}), json::Value(failures[i])});
  return out;
}

const char* statusFailedIf(bool failed) { return failed ? "failed" : "passed"; }

// The three lists have the same type and come in the order source, boundary, record, while the
// rules are pushed as boundary, source, lattice. Swapped arguments would compile and file failures
// under the wrong rule.
std::vector<report::RuleResult> transitionRuleResults(const std::vector<std::string>& sourceFailures,
                                                      const std::vector<std::string>& boundaryFailures,
                                                      const std::vector<std::string>& recordFailures) {
  std::vector<report::RuleResult> rules;
  rules.push_back({kBoundaryRule, statusFailedIf(!boundaryFailures.empty()), kBoundaryMessage,
                   failureDiagnostics(boundaryFailures)});
  rules.push_back(
      {kSourceRule, statusFailedIf(!sourceFailures.empty()), kSourceMessage, failureDiagnostics(sourceFailures)});
  // Either earlier kind of failure skips the lattice, and recordFailures is then not looked at.
  // buildRecord uses the same condition to leave that list empty, so no failure is dropped from
  // the rules.
  if (!sourceFailures.empty() || !boundaryFailures.empty()) {
    rules.push_back({kLatticeRule, "skipped", kLatticeSkipped, {}});
  } else {
    rules.push_back(
        {kLatticeRule, statusFailedIf(!recordFailures.empty()), kLatticeMessage, failureDiagnostics(recordFailures)});
  }
  return rules;
}

// Compares only the two summaries, so it can run even when a snapshot failed admission. An empty
// result means both name the same source and package.
std::vector<std::string> sourceBoundaryFailures(const requirementsourcemodel::AssessmentSummary& previous,
                                                const requirementsourcemodel::AssessmentSummary& next) {
  std::vector<std::string> failures;
  if (previous.SourceID != next.SourceID) failures.push_back("transition must compare the same requirement sourceId");
  // One differing path yields three failures, one for each path the rule speaks of. If the
  // sourceId differs too, the list holds four, and failureCount rises by four.
  if (previous.SpecPackagePath != next.SpecPackagePath) {
    failures.push_back("transition must compare the same specPackagePath");
    failures.push_back("transition must compare the same overviewPath");
    failures.push_back("transition must compare the same requirementsPath");
  }
  return failures;
}

// Both lists are in requirement id order, each id once: they are merged.
json::Object transitionSummary(const std::vector<lifecycleRecord>& previousRecords,
                               const std::vector<lifecycleRecord>& nextRecords, size_t failureCount) {
  // Take previous A, B, D and next A, C, D, with A's state changed. A matches and counts as
  // changed; at C the walk passes B as missing, stops at D and counts C as added; D matches
  // unchanged. The result is one added, one changed and one missing.
  int64_t added = 0, changed = 0, missing = 0;
  auto p = previousRecords.begin();
  for (const lifecycleRecord& n : nextRecords) {
    // Previous ids smaller than the current next id can no longer find a match, because later next
    // ids are larger still. This holds only while both lists are sorted.
    for (; p != previousRecords.end() && p->RequirementID < n.RequirementID; ++p) ++missing;
    if (p == previousRecords.end() || p->RequirementID != n.RequirementID) {
      ++added;
      // p stays where it is: its id is larger than n's and may still match a later next record.
      continue;
    }
    if (p->State != n.State) ++changed;
    ++p;
  }
  // Whatever the walk did not reach has no counterpart in next. With an empty next list the loop
  // never runs, and every previous record is counted here.
  missing += previousRecords.end() - p;
  json::Object summary;
  summary["addedRequirementCount"] = json::Value(added);
  summary["failureCount"] = json::Value(static_cast<int64_t>(failureCount));
  summary["lifecycleChangedRequirementCount"] = json::Value(changed);
  summary["missingRequirementCount"] = json::Value(missing);
  summary["nextRequirementCount"] = json::Value(static_cast<int64_t>(nextRecords.size()));
  summary["previousRequirementCount"] = json::Value(static_cast<int64_t>(previousRecords.size()));
  return summary;
}

json::Object transitionResultSummary(const Result& previous, const Result& next,
                                     const std::vector<lifecycleRecord>& previousRecords,
                                     const std::vector<lifecycleRecord>& nextRecords, size_t failureCount) {
  // Counting needs both record lists, and buildRecord fills them only under this same condition.
  // Without it the empty lists would report zero changes, as if a comparison had been made.
  if (previous.ExitCode == 0 && next.ExitCode == 0)
    return transitionSummary(previousRecords, nextRecords, failureCount);
  json::Object summary;
  // A null count says that nothing was compared, which differs from a comparison that found 0. The
  // requirement counts below come from each snapshot's own summary, since the record lists are
  // empty here.
  summary["addedRequirementCount"] = json::Value();
  summary["failureCount"] = json::Value(static_cast<int64_t>(failureCount));
  summary["lifecycleChangedRequirementCount"] = json::Value();
  summary["missingRequirementCount"] = json::Value();
  summary["nextRequirementCount"] = json::Value(next.Summary.RequirementCount);
  summary["previousRequirementCount"] = json::Value(previous.Summary.RequirementCount);
  return summary;
}

}  // namespace

const jsonshape::Shape& transitionInputShape() {
  // Built on the first call and kept for the life of the program. The language makes this
  // initialisation run once even when several threads call together; if it throws, the next call
  // tries again.
  static const jsonshape::Shape shape = inputStructure();
  return shape;
}

const jsonshape::Shape& transitionOutputShape() {
  static const jsonshape::Shape shape = outputStructure();
  return shape;
}

admittedInput admitInput(json::Value raw) {
  // The shape refuses every member it does not declare, so the caller's
  // document is what its admitted copy would be, and is read in place.
  transitionInputShape().Check(raw, kInputContext);
  // The shape check has to come first: AsObject and the lookups below rely on the document being
  // an object with all its required members.
  json::Object& in = raw.AsObject();
  admittedInput out;
  // nonClaims are admitted before transitionId. BuildEvaluated and PassesEvaluated keep the same
  // order and the same context texts, so input with both wrong is refused over the same one.
  out.NonClaims = admit::TextArray(in.at("nonClaims"), "requirement source transition nonClaims", true);
  out.TransitionID = admit::RuleID(in.at("transitionId"), "requirement source transitionId");
  // Moving hollows out these members of raw. That is allowed because raw is this function's own
  // value and neither member is read again.
  out.Previous = std::move(in.at("previous"));
  out.Next = std::move(in.at("next"));
  return out;
}

namespace {

// Shared by Build and BuildEvaluated, which differ only in where the id, non-claims and results
// come from. The returned number is 1 when any failure was found and 0 otherwise. The two results
// are only read, so a caller may use them again.
std::pair<report::Record, int> buildRecord(std::string transitionID, const std::vector<std::string>& callerNonClaims,
                                           const Result& previous, const Result& next) {
  // The prefix tells which snapshot a text came from; without it the same failure in both would
  // show as two identical lines in the merged list.
  std::vector<std::string> sourceFailures;
  for (const std::string& f : previous.Failures) sourceFailures.push_back("previous source admission failed: " + f);
  for (const std::string& f : next.Failures) sourceFailures.push_back("next source admission failed: " + f);
  std::vector<std::string> boundaryFailures = sourceBoundaryFailures(previous.Summary, next.Summary);
  std::vector<std::string> recordFailures;
  // Both snapshots' ids and lifecycles are read once from their models, for the
  // lattice and for the counts: no flat requirement is built.
  std::vector<lifecycleRecord> previousRecords, nextRecords;
  // This gate is wider than the next one. When both snapshots are admitted but their sourceIds
  // differ, the records are still read and the summary gets real counts, although the lattice is
  // skipped.
  if (previous.ExitCode == 0 && next.ExitCode == 0) {
    previousRecords = lifecycleRecords(previous.Source);
    nextRecords = lifecycleRecords(next.Source);
  }
  if (sourceFailures.empty() && boundaryFailures.empty())
    recordFailures = recordTransitionFailures(previousRecords, nextRecords);

  // The rules' diagnostics copy the failure texts once; the texts themselves
  // then move into the record's sorted failure list, which holds the other copy.
  std::vector<report::RuleResult> rules = transitionRuleResults(sourceFailures, boundaryFailures, recordFailures);
  // Reserving the total first keeps the merged list from growing in steps while the three parts
  // move in.
  std::vector<std::string> failures;
  failures.reserve(sourceFailures.size() + boundaryFailures.size() + recordFailures.size());
  // Each part is emptied once its texts have moved, so these lists must not be read below this
  // loop. The rules were built before it for that reason.
  for (std::vector<std::string>* part : {&sourceFailures, &boundaryFailures, &recordFailures}) {
    failures.insert(failures.end(), std::make_move_iterator(part->begin()), std::make_move_iterator(part->end()));
    *part = std::vector<std::string>();
  }
  // Sorting mixes the three kinds, so the list's order does not follow the rules. Equal texts are
  // kept, and each one counts.
  std::sort(failures.begin(), failures.end());
  // The outcome and the count are taken now because the failures are moved into the diagnostics
  // further down, and a later size() would not give the count.
  const bool failed = !failures.empty();
  const size_t failureCount = failures.size();

  const std::string& previousPath = previous.Summary.SpecPackagePath;
  const std::string& nextPath = next.Summary.SpecPackagePath;
  // Each snapshot gives its package path and the requirements path derived from it. Two snapshots
  // of one package give each path twice; the repeats stay, since the output shape asks for exactly
  // four texts.
  std::vector<std::string> sourcePaths = {requirementsourceadmission::RequirementsPath(previousPath), previousPath,
                                          requirementsourceadmission::RequirementsPath(nextPath), nextPath};
  std::sort(sourcePaths.begin(), sourcePaths.end());

  report::Record record;
  record.SchemaVersion = outputSchemaVersion;
  record.ReportKind = ReportKind;
  record.ReportID = std::move(transitionID);
  record.State = report::PassedOrFailed(!failed);
  // The count is passed in already computed, so it agrees with the merged failure list rather than
  // with any single rule.
  record.Summary = transitionResultSummary(previous, next, previousRecords, nextRecords, failureCount);
  record.Diagnostics.push_back({"failures", textList(std::move(failures))});
  record.Diagnostics.push_back({"sourcePaths", textList(std::move(sourcePaths))});
  record.RuleResults = std::move(rules);

  // The record is checked before its non-claims join it: they are texts by
  // construction, which report::Structure admits in any number, and the check
  // of a copy of the record would copy every one of them.
  transitionOutputShape().CheckGenerated(record.JSONValue(), kOutputContext);
  // The views point at string literals, which outlive the call, so the fixed texts are not copied
  // to build this list.
  const std::vector<std::string_view> own(std::begin(boundaryNonClaims), std::end(boundaryNonClaims));
  record.NonClaims = report::SortedNonClaims(own, callerNonClaims);
  return {std::move(record), failed ? 1 : 0};
}

}  // namespace

std::pair<report::Record, int> Build(json::Value input) {
  // Admission of the whole input comes first, so a malformed document is refused before either
  // snapshot is evaluated.
  admittedInput in = admitInput(std::move(input));
  // Each snapshot's texts move into its model and its document is let go.
  // Their reports' non-claims are not part of the transition's, and are not built.
  Result previous = requirementsourceadmission::EvaluateWithoutNonClaims(std::move(in.Previous));
  Result next = requirementsourceadmission::EvaluateWithoutNonClaims(std::move(in.Next));
  return buildRecord(std::move(in.TransitionID), in.NonClaims, previous, next);
}

// For callers that already hold both results. There is no input document to check against the
// shape, so the id and non-claims are wrapped as JSON values and put through the same admission
// calls as in admitInput.
std::pair<report::Record, int> BuildEvaluated(std::string_view transitionID, const std::vector<std::string>& nonClaims,
                                              const Result& previous, const Result& next) {
  std::vector<std::string> admittedNonClaims = admit::TextArray(json::Value(admit::StringSliceToAny(nonClaims)),
                                                                "requirement source transition nonClaims", true);
  std::string id = admit::RuleID(json::Value(transitionID), "requirement source transitionId");
  return buildRecord(std::move(id), admittedNonClaims, previous, next);
}

// The record fails on any source, boundary or lattice failure, so the first
// kind found answers; the lattice runs only when buildRecord runs it.
bool PassesEvaluated(std::string_view transitionID, const std::vector<std::string>& nonClaims, const Result& previous,
                     const Result& next) {
  // The admitted values are dropped: these two calls are here only so that an id or non-claim
  // BuildEvaluated would refuse is refused here too.
  admit::TextArray(json::Value(admit::StringSliceToAny(nonClaims)), "requirement source transition nonClaims", true);
  admit::RuleID(json::Value(transitionID), "requirement source transitionId");
  // Tests the failure lists rather than the exit codes, because buildRecord derives its source
  // failures from those lists.
  if (!previous.Failures.empty() || !next.Failures.empty()) return false;
  if (!sourceBoundaryFailures(previous.Summary, next.Summary).empty()) return false;
  // Without both sources admitted buildRecord compares no records.
  if (previous.ExitCode != 0 || next.ExitCode != 0) return true;
  // Reached only with both exit codes 0 and no source or boundary failure, the conditions under
  // which buildRecord compares filled record lists. No record, summary or sorted list is built for
  // the answer.
  return recordTransitionFailures(lifecycleRecords(previous.Source), lifecycleRecords(next.Source)).empty();
}

}  // namespace corvane::requirementsourcetransition
