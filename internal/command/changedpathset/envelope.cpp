// The bounded agent guidance envelope of a changed-path set. It points into the
// written report by JSON pointer and never copies a path or a diagnostic.
#include <string_view>

#include "internal/command/changedpathset/internal.h"

namespace corvane::changedpathset {
namespace {

constexpr std::string_view kOwner = "consumer_repository";

// These ids serve twice, as the refId of a context ref and as evidence in steps, questions,
// blockers and omissions. Sharing the constants keeps every evidence ref pointing at a context ref
// that exists.
constexpr std::string_view kSetHash = "tessal.changed-path-set.context.set-hash";
constexpr std::string_view kChangedPaths = "tessal.changed-path-set.context.changed-paths";
constexpr std::string_view kSourceSummaries = "tessal.changed-path-set.context.source-summaries";
constexpr std::string_view kFailures = "tessal.changed-path-set.context.failures";
constexpr std::string_view kInvalidPaths = "tessal.changed-path-set.context.invalid-paths";
constexpr std::string_view kDuplicatePaths = "tessal.changed-path-set.context.duplicate-paths";

// Above this many changed paths a passing set asks for a wide fan-out.
constexpr size_t kBoundedFanoutPaths = 100;

// One row per context ref. The views point at string literals, so the table can be constexpr and
// nothing has to own the text.
struct contextSeed {
  std::string_view refID;
  std::string_view pointer;
  std::string_view role;
  std::string_view purpose;
  std::string_view nonClaim;
};

// Each pointer names a top-level member of the written report, so renaming a member there means
// changing its row here. A new row also has to be matched by maxContextRefs in the bounds, which
// is written as the number 6.
constexpr contextSeed kContextSeeds[] = {
    {kSetHash, "/changedPathSetHash", "evidence",
     "Stable digest of the admitted changed path set for caller-owned correlation.",
     "The set hash does not prove that the caller supplied a fresh or complete change source."},
    {kChangedPaths, "/changedPaths", "supporting", "Admitted changed paths for caller-owned selective proof planning.",
     "Changed path refs do not prove git freshness, path ownership, or proof coverage."},
    {kSourceSummaries, "/sourceSummaries", "supporting", "Caller-provided source counts and admission diagnostics.",
     "Source summaries do not authenticate the source producer or prove completeness."},
    {kFailures, "/failures", "rule_reference", "Fail-closed source or admission failures that block selective routing.",
     "Failure refs do not choose the caller-owned fallback gate."},
    {kInvalidPaths, "/invalidPaths", "rule_reference", "Rejected path diagnostics that explain admission failures.",
     "Invalid path diagnostics do not repair the caller-owned path source."},
    {kDuplicatePaths, "/duplicatePaths", "supporting", "Deduplicated path diagnostics for caller-owned source hygiene.",
     "Duplicate diagnostics are warnings and do not prove source completeness."},
};

// Describes one report list that the envelope leaves out. The Count is the number of items in that
// list, and the evidence ref says where they can be read.
struct omissionSeed {
  std::string_view ID;
  size_t Count;
  std::string_view Reason;
  std::string_view EvidenceRef;
};

json::List refs(std::initializer_list<std::string_view> ids) {
  json::List out;
  for (std::string_view id : ids) out.emplace_back(id);
  return out;
}

// The command list is left empty for every step, in line with the maxCommandRefs of 0 in the
// bounds. The non-claim is wrapped in a list here, whereas question writes it as a plain string.
json::Object step(std::string_view id, std::string_view phase, json::List evidence, std::string_view instruction,
                  std::string_view rationale, std::string_view nonClaim) {
  return json::Object{{"commandIds", json::List{}},
                      {"evidenceRefs", std::move(evidence)},
                      {"instruction", instruction},
                      {"nonClaims", json::List{nonClaim}},
                      {"owner", kOwner},
                      {"phase", phase},
                      {"rationale", rationale},
                      {"stepId", id}};
}

json::Object question(std::string_view id, std::string_view text, json::List evidence, std::string_view nonClaim) {
  return json::Object{
      {"evidenceRefs", std::move(evidence)}, {"nonClaim", nonClaim}, {"question", text}, {"questionId", id}};
}

}  // namespace

// Everything that varies depends on the result's failure state and on the sizes of its lists; the
// path texts themselves are never read. The parts can be filled in any order, except that the
// bounds need the finished omission list and its count.
agentenvelope::Input EnvelopeInput(const Result& result) {
  // Either sign is enough, so a result that lists failures is handled as failed even if its exit
  // code is 0.
  const bool failed = result.ExitCode != 0 || !result.Failures.empty();
  agentenvelope::Input in;
  in.EnvelopeID = result.Report.ReportID + ".agent-envelope";

  // All the context refs are written for every result, even when the list they point at is empty,
  // so evidence refs can name them without looking at the result.
  for (const contextSeed& c : kContextSeeds) {
    in.ContextRefs.push_back(json::Object{{"kind", "json-pointer"},
                                          {"nonClaim", c.nonClaim},
                                          {"owner", kOwner},
                                          {"purpose", c.purpose},
                                          {"ref", c.pointer},
                                          {"refId", c.refID},
                                          {"role", c.role}});
  }

  // This step is present for a passing set too. The plan has the same three steps in both states,
  // and only the second one changes its content.
  in.ActionPlan.push_back(step("tessal.changed-path-set.action-check-failures", "route",
                               refs({kFailures, kInvalidPaths}),
                               "Inspect changed-path source failures before using the set for selective proof routing.",
                               "A failed changed-path report must not become the root of a narrow proof plan.",
                               "Failure inspection does not execute native witnesses or approve merge."));
  // The step id stays the same in both states, so a reader can find it without knowing the
  // outcome. On failure the evidence moves from the changed paths to the failures, so the partial
  // set is not offered as a base for planning.
  in.ActionPlan.push_back(
      step("tessal.changed-path-set.action-plan-selective-proof", "route",
           failed ? refs({kFailures}) : refs({kChangedPaths}),
           failed ? "Use a caller-owned full gate or repair the changed-path source before selective planning."
                  : "Pass the admitted changed-path set to the caller-owned selective planner.",
           failed ? "Fail-closed source diagnostics prevent hidden under-testing from an invalid change source."
                  : "The admitted set is the earliest bounded input to selective proof planning.",
           "Tessal does not infer command ids, requirement routes, proof adequacy, or receipt freshness."));
  in.ActionPlan.push_back(step("tessal.changed-path-set.action-record-downstream-receipts", "verify", refs({kSetHash}),
                               "Record caller-owned receipts for any downstream selective or full gates that execute.",
                               "Changed-path admission is route input, not executable proof evidence.",
                               "The envelope does not create, authenticate, or freshen receipts."));

  in.RouteQuestions.push_back(
      question("tessal.changed-path-set.question.what-changed", "what changed", refs({kChangedPaths, kSetHash}),
               "This routes admitted caller-supplied paths only; it does not discover repository changes."));
  // A passing set is backed by its source summaries. A failed one points at the failures and the
  // rejected paths.
  in.RouteQuestions.push_back(question(
      "tessal.changed-path-set.question.what-proves-it", "what proves it",
      failed ? refs({kFailures, kInvalidPaths}) : refs({kSourceSummaries}),
      "Changed-path admission proves only path-shape normalization, not native test success or requirement coverage."));
  in.RouteQuestions.push_back(
      question("tessal.changed-path-set.question.who-owns-it", "who owns it", refs({kSourceSummaries}),
               "The consuming repository owns changed-path source authority, freshness policy, and fallback policy."));

  // An empty set is ambiguous only when nothing failed. With the single input /abs the set is
  // empty as well, but the blocker below already covers that, so no question is asked.
  if (result.ChangedPaths.empty() && !failed) {
    in.ClarificationQuestion.push_back(
        json::Object{{"askWhen", "The admitted changed-path set is empty and no source failure was reported."},
                     {"blocking", false},
                     {"evidenceRefs", refs({kChangedPaths, kSourceSummaries})},
                     {"expectedAnswerKind", "policy_choice"},
                     {"nonClaim", "The clarification question does not infer no-op safety or proof sufficiency."},
                     {"owner", kOwner},
                     {"question",
                      "Should this be treated as a no-op change or as a missing changed-path source that requires a "
                      "full gate?"},
                     {"questionId", "tessal.changed-path-set.clarify.empty-set"}});
  }
  if (failed) {
    in.BlockedPreconditions.push_back(
        json::Object{{"description", "Changed-path source has fail-closed diagnostics."},
                     {"evidenceRefs", refs({kFailures, kInvalidPaths})},
                     {"nonClaim", "This blocker does not choose the consumer repository fallback gate."},
                     {"owner", kOwner},
                     {"preconditionId", "tessal.changed-path-set.blocked.failed-source"}});
  }

  // The counts are read from the result here, while the values stay in the report. The order of
  // the rows is the order in which entries are added.
  const omissionSeed omissions[] = {
      {"tessal.changed-path-set.omitted.changed-paths", result.ChangedPaths.size(),
       "Changed path values remain in the source report.", kChangedPaths},
      {"tessal.changed-path-set.omitted.source-summaries", result.SourceSummaries.size(),
       "Source summaries remain in the source report.", kSourceSummaries},
      {"tessal.changed-path-set.omitted.invalid-paths", result.InvalidPaths.size(),
       "Invalid path diagnostics remain in the source report.", kInvalidPaths},
      {"tessal.changed-path-set.omitted.duplicate-paths", result.DuplicatePaths.size(),
       "Duplicate path diagnostics remain in the source report.", kDuplicatePaths},
      {"tessal.changed-path-set.omitted.failures", result.Failures.size(),
       "Failure diagnostics remain in the source report.", kFailures},
  };
  // This sums items and not entries: a passing set of 100 paths from one source without duplicates
  // gives 100 + 1 = 101, spread over two entries.
  int64_t omittedCount = 0;
  for (const omissionSeed& o : omissions) {
    // An empty list has nothing left out, so it gets no entry and does not add to maxOmittedItems.
    if (o.Count == 0) continue;
    omittedCount += static_cast<int64_t>(o.Count);
    in.Omitted.push_back(json::Object{
        {"escalation", "Inspect the source changed-path-set JSON when exact values are needed."},
        {"evidenceRefs", refs({o.EvidenceRef})},
        {"nonClaim", "Omitted values remain in the source report; this envelope is a bounded routing artifact only."},
        {"omissionId", o.ID},
        {"omittedCount", static_cast<int64_t>(o.Count)},
        {"reason", o.Reason}});
  }

  // Failure is tested first, so a failed set of 500 paths asks for the full gate and not for a
  // wide fan-out. The limit itself is still bounded: 100 paths give "bounded" and 101 give "wide".
  std::string_view fanout = failed                                             ? "full-gate"
                            : result.ChangedPaths.size() > kBoundedFanoutPaths ? "wide"
                                                                               : "bounded";
  // The omission limit is read from the list just filled, so this has to come after the loop. The
  // limits for action items and context refs are plain numbers that equal the three steps and six
  // seeds above, and they have to be raised together with them.
  in.Bounds = json::Object{
      {"escalation", failed ? "Repair the caller-owned changed-path source or run a caller-owned full gate before "
                              "selective routing."
                            : "Feed the changed-path set into a caller-owned selective planner; inspect the source "
                              "report when exact path values are needed."},
      {"fanout", fanout},
      {"maxActionItems", 3},
      {"maxCommandRefs", 0},
      {"maxContextRefs", 6},
      {"maxOmittedItems", static_cast<int64_t>(in.Omitted.size())},
      {"maxReceiptRefs", 0},
      {"maxTokenBudget", 2200},
      {"nonClaim",
       "Changed-path set envelope bounds do not prove path-source completeness, proof coverage, command "
       "adequacy, receipt freshness, or merge satisfaction."},
      {"omittedCount", omittedCount}};

  // The stable hash covers the set of changed paths and not the whole report. Two reports that
  // split the same paths over different sources therefore carry the same value and are told apart
  // by reportId.
  in.SourceReport =
      json::Object{{"artifactRef", nullptr},
                   {"nonClaim",
                    "Changed path set report identity does not prove git diff freshness, source completeness, or "
                    "selective proof adequacy."},
                   {"reportId", result.Report.ReportID},
                   {"reportKind", result.Report.ReportKind},
                   {"stableHash", result.ChangedPathSetHash},
                   {"state", report::StateText(result.Report.State)}};

  // These claims belong to the envelope as a whole. The narrower ones sit on the individual refs,
  // steps and questions.
  in.NonClaims = {
      "Changed path set envelopes do not run git, inspect the filesystem, or discover changed paths.",
      "Changed path set envelopes do not infer proof routes, command ids, gate selection, or fallback policy.",
      "Changed path set envelopes do not prove source freshness, source completeness, receipt freshness, merge "
      "approval, release approval, or rollout approval.",
  };
  return in;
}

// The content is assembled in a separate function so that it can be examined before the builder
// changes it, which the fan-out test relies on.
json::Value AgentEnvelope(const Result& result) { return agentenvelope::Build(EnvelopeInput(result)); }

}  // namespace corvane::changedpathset
