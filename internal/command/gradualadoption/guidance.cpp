// The gradual adoption guidance: admission of the guidance input (source
// report, scope evidence, owner route, agent guidance, candidate boundaries),
// the fail-closed decisions of the enforcement modes, the rule results, the
// agent action plan and the report.
#include <algorithm>
#include <functional>
#include <utility>

#include "internal/command/gradualadoption/gradualadoption.h"
#include "internal/command/gradualadoption/gradualadoption_internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/adoptionmode/adoptionmode.h"
#include "internal/kernel/contractenv/contractenv.h"
#include "internal/kernel/lazycontext/lazycontext.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::gradualadoption {
namespace {

// Used from two sides: admitScopeEvidence accepts this basis text and no other, and
// guidanceDocument writes it into the document it assembles, so a document built from an envelope
// passes that check. The failure message in admitScopeEvidence spells the text out again and has
// to change along with this one.
constexpr std::string_view kBasis = "caller_provided_touched_rule_ids";
// This wording is compared as a whole: admitCandidateBoundary records a failure for a boundary
// whose nonClaims lack exactly this text. Editing it therefore makes inputs that carry the old
// wording fail, besides changing the guidance's own non-claims.
constexpr std::string_view kAdvisoryNonClaim =
    "Candidate boundary guidance is advisory until the consuming repository owner admits it in stable requirements "
    "and proof bindings.";
// Written into each guidance next to the caller's non-claims. The order here does not reach the
// output, because mergedNonClaims sorts the texts before it merges them.
constexpr std::array<std::string_view, 3> guidanceNonClaims = {
    kAdvisoryNonClaim,
    "Gradual adoption guidance does not approve enforcement, merge, release, rollout, deployment, or production "
    "readiness.",
    "Gradual adoption guidance reports caller-owned facts and derived action routing only.",
};
// The one vocabulary serves both the state of the source report and the status of each of its rule
// results, so a word added here is admitted in both places. The decisions below compare these
// words as plain text.
constexpr std::string_view sourceReportStates[] = {"blocked", "failed", "passed", "skipped", "warning"};

// Unknown keys are handled differently by level: at the top of the document the check runs outside
// recordFailure, while for agentGuidance and the boundaries the finding joins the collected
// failures. Of these members, modernization may be left out, since admitModernization reads a null
// as no boundaries.
constexpr std::string_view kGuidanceKeys[] = {"agentGuidance", "guidanceId",    "guidanceMode",
                                              "modernization", "nonClaims",     "ownerRoute",
                                              "schemaVersion", "scopeEvidence", "sourceReport"};
constexpr std::string_view kAgentGuidanceKeys[] = {
    "artifactPath", "blockedPreconditions", "callerSuggestedAutofixCandidates",
    "commands",     "minimalAdoptionPath",  "proofBindingsMissing",
    "reportKind",   "requiredNextActions",  "routeQuestions",
    "schemaId"};
// The same names are written back by boundaryJSON. A key added here also needs a field in
// candidateBoundary, its admission in admitCandidateBoundary and a line in boundaryJSON, or it is
// accepted and then dropped.
constexpr std::string_view kBoundaryKeys[] = {
    "admissionState",      "affectedPaths",    "blockedPreconditions", "boundaryId",    "candidateOwner",
    "contractWitnessRefs", "migrationRefs",    "nativeWitnessRefs",    "nonClaims",     "observedFacts",
    "ownerQuestions",      "proofBindingRefs", "requirementRefs",      "uncertainties",
};

using texts = std::vector<std::string>;

// The admitted mode and checked scope as the decisions compare them; the texts
// stay beside them for the report.
enum class guidanceMode { observe, warn, enforceTouched, enforceAll };
// The value unadmitted stands for a scope text that failed its check. It is kept apart from none
// so that a broken scope does not also trigger the failures meant for a scope deliberately set to
// none.
enum class checkedScope { unadmitted, none, touched, all };

// Expects text that adoptionmode has already admitted. Whatever is not one of the three named
// modes falls through to observe, so a mode added to adoptionmode without a branch here would be
// treated as not enforcing.
guidanceMode modeOf(std::string_view text) {
  if (text == "enforce-all") return guidanceMode::enforceAll;
  if (text == "enforce-touched") return guidanceMode::enforceTouched;
  if (text == "warn") return guidanceMode::warn;
  return guidanceMode::observe;
}

// After a failed scope check the text is empty and matches no branch, which gives unadmitted. The
// failure itself is already in the list by then.
checkedScope scopeOf(std::string_view text) {
  if (text == "all") return checkedScope::all;
  if (text == "touched") return checkedScope::touched;
  if (text == "none") return checkedScope::none;
  return checkedScope::unadmitted;
}

// The two enforcing modes share the rules on missing proof bindings, candidate boundaries and
// blocked preconditions; observe and warn report the same findings without failing on them.
bool isEnforcing(guidanceMode mode) { return mode == guidanceMode::enforceAll || mode == guidanceMode::enforceTouched; }

// Of a source rule result just the id and status are kept. Its diagnostics and message are allowed
// keys, but admission does not read them.
struct sourceRule {
  std::string RuleID;
  std::string Status;
};

// RuleResults stays in the document's order and may hold the same id twice; sourceRuleIDs sorts
// the ids when a decision needs them.
struct sourceReport {
  std::string ReportID;
  std::string ReportKind;
  std::string State;
  std::vector<sourceRule> RuleResults;
};

// The lists that can run to the input's size are the document's own values,
// admitted where they lie (see ownedMember).
struct ownerRoute {
  // May be empty without a failure, unlike the spec and proof binding paths, for which
  // admitOwnerRoute records a failure when no path is left.
  json::List EvidencePaths;
  std::string PrimaryOwner;
  json::List ProofBindingPaths;
  json::List SpecPaths;
};

// Admitted by admitAgentGuidance. Three of its lists steer the outcome: ProofBindingsMissing and
// BlockedPreconditions count as gaps and weigh on the enforcing modes, and RequiredNextActions
// must not be empty while there is a gap. A list that failed its check is empty here.
struct agentGuidance {
  std::string ArtifactPath;
  texts BlockedPreconditions;
  texts CallerSuggestedAutofixCandidates;
  // Commands keep the caller's order, since they may be meant to run in sequence; they are checked
  // for duplicates but not sorted.
  json::List Commands;
  texts MinimalAdoptionPath;
  texts ProofBindingsMissing;
  texts RequiredNextActions;
  std::string SchemaID;
};

// The candidateBoundary holds no admissionState: admission requires the text advisory, and
// boundaryJSON writes that constant back.
struct candidateBoundary {
  std::string BoundaryID;
  std::string CandidateOwner;
  texts AffectedPaths;
  texts ObservedFacts;
  texts Uncertainties;
  texts OwnerQuestions;
  texts RequirementRefs;
  texts ProofBindingRefs;
  texts NativeWitnessRefs;
  texts ContractWitnessRefs;
  texts MigrationRefs;
  texts BlockedPreconditions;
  texts NonClaims;
};

// Mode and Scope are derived from the texts GuidanceMode and CheckedScope and are set right after
// them in admitGuidanceInput; a change to one of a pair must be carried to the other. Failures
// decides the final state: one entry is enough to make the report failed, whatever the other
// fields say.
struct guidanceInput {
  std::string GuidanceID;
  std::string GuidanceMode;
  guidanceMode Mode = guidanceMode::observe;
  sourceReport Source;
  std::string CheckedScope;
  checkedScope Scope = checkedScope::unadmitted;
  // Must stay sorted bytewise, because enforcementFailedRuleIDs looks ids up in it by binary
  // search.
  json::List TouchedRuleIDs;  // sorted
  ownerRoute Owner;
  agentGuidance Agent;
  std::vector<candidateBoundary> Candidates;
  json::List NonClaims;  // the caller's, checked; the guidance's own join them as it is written
  failureList Failures;
};

// Runs one list rule and records its error; the list then counts as empty.
template <typename F>
texts recordList(failureList& failures, F&& rule) {
  return recordFailure(failures, texts(), std::forward<F>(rule));
}

// Runs one rule over a list of the document and records its error; the list
// then counts as empty.
template <typename F>
json::List recordValues(failureList& failures, F&& rule) {
  return recordFailure(failures, json::List(), std::forward<F>(rule));
}

// Returns the member `key` of `in` to be admitted where it lies: the member of
// `movable` (the same object, which the caller releases afterwards) itself, else
// a copy of it in `copy`. A missing member is a null value.
json::Value& ownedMember(const json::Object& in, json::Object* movable, std::string_view key, json::Value& copy) {
  if (movable != nullptr) {
    // The reference points into the document, so the caller can move the list out from under it.
    if (auto it = movable->find(key); it != movable->end()) return it->second;
    // The caller provides the storage for a missing or copied member, so the returned reference
    // stays valid after this function ends. A null then fails the list check of the rule that
    // receives it, which reports the member as not being an array.
    copy = json::Value();
    return copy;
  }
  copy = admit::Member(in, key);
  return copy;
}

// Moves the list out of an admitted value, leaving it null.
json::List takeList(json::Value& raw) {
  // Needs a value already known to be a list. Setting it to null afterwards drops the emptied
  // list, so a second read of the same member would see it as missing; each member is therefore
  // taken once.
  json::List out = std::move(raw.AsList());
  raw = json::Value();
  return out;
}

// Both helpers expect string values, so they run after the items have been checked. The order is
// that of std::string, the same one used to sort plain texts, which lets sorted lists of both
// kinds be compared and merged.
bool lessText(const json::Value& a, const json::Value& b) { return a.AsString() < b.AsString(); }
bool sameText(const json::Value& a, const json::Value& b) { return a.AsString() == b.AsString(); }

// Returns preserveDisplayCommands(raw, context, true) as the document's own
// list, with the same checks in the same order: each item as text, then each
// as a display-only command, then uniqueness.
json::List takeDisplayCommands(json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  json::List& items = raw.AsList();
  // The two passes are kept apart so that the first error matches the order of checks named above:
  // with a non-command text first and an empty text second, the empty text is the one reported.
  for (json::Value& item : items) {
    std::string admitted = admit::NonEmptyText(item, context);
    // The item is rewritten only where the admitted text differs, so a list that needs no change
    // keeps its values as they are.
    if (admitted != std::as_const(item).AsString()) item = json::Value(std::move(admitted));
  }
  for (json::Value& item : items) {
    std::string admitted = admit::DisplayOnlyCommandText(item, context);
    if (admitted != std::as_const(item).AsString()) item = json::Value(std::move(admitted));
  }
  // Called for its uniqueness check alone. The sorted pointers are dropped and the list leaves in
  // the order the caller gave.
  sortedUniqueTexts(items, context);
  return takeList(raw);
}

bool contains(const texts& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// Joins with one space, so it serves both for contexts and for whole messages: ctx("ownerRoute",
// "specPaths") gives "ownerRoute specPaths", and the same call with "must declare at least one
// spec path" gives a finished failure text.
std::string ctx(std::string_view base, std::string_view key) {
  std::string out(base);
  out += ' ';
  out += key;
  return out;
}

// Returns sortedRuleIDArray(raw, context), with the same checks in the same
// order, sorted through pointers to the items' texts: beside the document it
// holds eight bytes an item and the texts, not a view of each as well.
texts sortedRuleIDTexts(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  const json::List& items = raw.AsList();
  for (const json::Value& item : items) {
    // The plain test comes first, and admit::RuleID is called just for an item that does not pass
    // it. Its result is not used; the call is there to raise the error with the context.
    if (!item.IsString() || !admit::IsRuleID(item.AsString())) admit::RuleID(item, context);
  }
  // The pointers refer to the texts inside raw, which must stay unchanged until the loop below has
  // copied them.
  const std::vector<const std::string*> order = sortedUniqueTexts(items, context);
  texts out;
  out.reserve(order.size());
  for (const std::string* text : order) out.push_back(*text);
  return out;
}

// ---------------------------------------------------------------------------
// Source report

sourceReport admitSourceReport(const json::Value& raw) {
  // The checks of the source report are not wrapped in recordFailure, unlike those of the scope,
  // owner route and agent guidance. The first error therefore ends the admission instead of
  // joining the failures, and no guidance is built on a source report that could not be read.
  if (!raw.IsObject()) errors::Fail("sourceReport must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(
      in, {"diagnostics", "nonClaims", "reportId", "reportKind", "ruleResults", "schemaVersion", "state", "summary"},
      "sourceReport");
  // Canonical number text 1, or the integer 1 of a record built in the same run.
  admit::SchemaVersion(in, 1, "sourceReport");
  sourceReport out;
  out.ReportID = admit::RuleID(admit::Member(in, "reportId"), "sourceReport reportId");
  out.ReportKind = admit::NonEmptyText(admit::Member(in, "reportKind"), "sourceReport reportKind");
  out.State = admit::Enum(admit::Member(in, "state"), sourceReportStates, "sourceReport state");
  const json::Value& rules = admit::Member(in, "ruleResults");
  if (!rules.IsList()) errors::Fail("sourceReport ruleResults must be an array");
  out.RuleResults.reserve(rules.AsList().size());
  // The index goes into the context, so an error names the entry, as in "sourceReport
  // ruleResults[2] ruleId". An empty list passes.
  for (size_t i = 0; i < rules.AsList().size(); ++i) {
    const json::Value& item = rules.AsList()[i];
    const std::string context = errors::Format("sourceReport ruleResults[%d]", {i});
    if (!item.IsObject()) errors::Fail("%s must be an object", {context});
    admit::KnownKeys(item.AsObject(), {"diagnostics", "message", "ruleId", "status"}, context);
    sourceRule rule;
    rule.RuleID = admit::RuleID(admit::Member(item, "ruleId"), ctx(context, "ruleId"));
    rule.Status = admit::Enum(admit::Member(item, "status"), sourceReportStates, ctx(context, "status"));
    out.RuleResults.push_back(std::move(rule));
  }
  return out;
}

// Returns the sorted ids of the rule results with `status`; a failed report
// without a failed rule stands for itself.
texts sourceRuleIDs(const sourceReport& source, std::string_view status) {
  texts ids;
  // Ids are kept as often as they occur, so a rule listed twice with the same status counts twice
  // in the summary.
  for (const sourceRule& r : source.RuleResults) {
    if (r.Status == status) ids.push_back(r.RuleID);
  }
  std::sort(ids.begin(), ids.end());
  if (status == "failed" && source.State == "failed" && ids.empty()) ids.push_back(source.ReportID);
  return ids;
}

// ---------------------------------------------------------------------------
// Failure-collecting parts

// With `movable` (the scope object itself, released afterwards), the touched
// rule ids are admitted where they lie and moved out of it.
void admitScopeEvidence(const json::Value& raw, const GuidanceOptions& options, guidanceInput& out,
                        json::Object* movable) {
  failureList& failures = out.Failures;
  const json::Object& in = objectOrEmpty(raw);
  // Each check from here on records its error and goes on, so one run can report several faults of
  // the scope evidence together.
  recordKnownKeys(in, {"basis", "checkedScope", "touchedRuleIds"}, "scopeEvidence", failures);
  const json::Value& basis = admit::Member(in, "basis");
  if (!basis.IsString() || basis.AsString() != kBasis) {
    failures.push_back("scopeEvidence basis must be caller_provided_touched_rule_ids");
  }
  out.CheckedScope = recordFailure(failures, std::string(), [&] {
    // A scope given in the options takes the place of the document's, which is then neither read
    // nor checked. An empty option means that no override was given.
    if (!options.CheckedScope.empty()) return adoptionmode::ValidateScopeValue(options.CheckedScope, "checkedScope");
    return adoptionmode::AdmitScope(admit::Member(in, "checkedScope"), "checkedScope");
  });
  out.TouchedRuleIDs = recordValues(failures, [&] {
    // The touched ids come from one of three sources: the options, copied and normalized; the
    // movable document, checked and moved out; or a read-only document, checked and copied. An
    // empty list in the options counts as not given, so the options cannot clear the ids the
    // document declares.
    if (!options.TouchedRuleIDs.empty()) {
      return textList(admit::NormalizeSortedText(options.TouchedRuleIDs, "scopeEvidence touchedRuleIds", true));
    }
    if (movable != nullptr) {
      // Receives the null value when the member is missing; it has to outlive the call because
      // ownedMember may return a reference to it.
      json::Value copy;
      return takeSortedRuleIDs(ownedMember(in, movable, "touchedRuleIds", copy), "scopeEvidence touchedRuleIds");
    }
    return textList(sortedRuleIDTexts(admit::Member(in, "touchedRuleIds"), "scopeEvidence touchedRuleIds"));
  });
}

// With `movable` (the route object itself, released afterwards), the paths are
// admitted where they lie and moved out of it.
ownerRoute admitOwnerRoute(const json::Value& raw, failureList& failures, std::string_view context,
                           json::Object* movable) {
  const json::Object& in = objectOrEmpty(raw);
  recordKnownKeys(in, {"evidencePaths", "primaryOwner", "proofBindingPaths", "specPaths"}, context, failures);
  ownerRoute out;
  // Takes one path list by key. Each key is asked for once, since in a movable route the list is
  // gone after the first call.
  const auto paths = [&](std::string_view key) {
    return recordValues(failures, [&] {
      json::Value copy;
      return takeSortedPaths(ownedMember(in, movable, key, copy), ctx(context, key));
    });
  };
  out.SpecPaths = paths("specPaths");
  out.ProofBindingPaths = paths("proofBindingPaths");
  // A list that failed its check is empty as well, so one fault can give two failures: specPaths
  // written as a string yields "ownerRoute specPaths must be an array" and then "ownerRoute must
  // declare at least one spec path".
  if (out.SpecPaths.empty()) failures.push_back(ctx(context, "must declare at least one spec path"));
  if (out.ProofBindingPaths.empty()) failures.push_back(ctx(context, "must declare at least one proof binding path"));
  // Taken after the two emptiness checks. Failures are numbered in the order they are recorded, so
  // moving this line would renumber them in the report.
  out.EvidencePaths = paths("evidencePaths");
  out.PrimaryOwner = recordFailure(failures, std::string(), [&] {
    return admit::NonEmptyText(admit::Member(in, "primaryOwner"), ctx(context, "primaryOwner"));
  });
  return out;
}

// With `movable` (the agent guidance object itself, released afterwards), the
// commands are admitted where they lie and moved out of it.
agentGuidance admitAgentGuidance(const json::Value& raw, failureList& failures, json::Object* movable) {
  const json::Object& in = objectOrEmpty(raw);
  recordKnownKeys(in, kAgentGuidanceKeys, "agentGuidance", failures);
  agentGuidance out;
  const json::Value& kind = admit::Member(in, "reportKind");
  // The kind must equal the report kind this guidance writes itself. The message names it as
  // literal text, so a change to GuidanceReportKind has to be made there too.
  if (!kind.IsString() || kind.AsString() != GuidanceReportKind) {
    failures.push_back("agentGuidance reportKind must be tessal.gradual-adoption-guidance");
  }
  const auto member = [&](std::string_view key) -> const json::Value& { return admit::Member(in, key); };
  // The route questions are only checked: the guidance does not show them.
  const texts routeQuestions = recordList(failures, [&] {
    return admit::NormalizeSortedTextArray(member("routeQuestions"), "agentGuidance routeQuestions", false);
  });
  // Each standard question has to be present; further questions are allowed. If the list itself
  // was rejected, it is empty and each standard question adds a failure of its own.
  for (std::string_view q : standardQuestions) {
    if (!contains(routeQuestions, q)) {
      failures.push_back(errors::Format("agentGuidance routeQuestions must include %s", {q}));
    }
  }
  out.ArtifactPath = recordFailure(failures, std::string(),
                                   [&] { return safePath(member("artifactPath"), "agentGuidance artifactPath"); });
  out.SchemaID = recordFailure(failures, std::string(),
                               [&] { return admit::RuleID(member("schemaId"), "agentGuidance schemaId"); });
  out.RequiredNextActions = recordList(
      failures, [&] { return preserveText(member("requiredNextActions"), "agentGuidance requiredNextActions", true); });
  out.MinimalAdoptionPath = recordList(failures, [&] {
    return preserveText(member("minimalAdoptionPath"), "agentGuidance minimalAdoptionPath", false);
  });
  out.CallerSuggestedAutofixCandidates = recordList(failures, [&] {
    return admit::NormalizeSortedTextArray(member("callerSuggestedAutofixCandidates"),
                                           "agentGuidance callerSuggestedAutofixCandidates", true);
  });
  // The one list of the agent guidance that is moved out of a movable document; the others are
  // read through member and copied.
  out.Commands = recordValues(failures, [&] {
    json::Value copy;
    return takeDisplayCommands(ownedMember(in, movable, "commands", copy), "agentGuidance commands");
  });
  out.ProofBindingsMissing = recordList(failures, [&] {
    return sortedRuleIDTexts(member("proofBindingsMissing"), "agentGuidance proofBindingsMissing");
  });
  out.BlockedPreconditions = recordList(failures, [&] {
    return admit::NormalizeSortedTextArray(member("blockedPreconditions"), "agentGuidance blockedPreconditions", true);
  });
  return out;
}

candidateBoundary admitCandidateBoundary(const json::Object& in, size_t index, failureList& failures) {
  // The index is the position in the input array, not in the result, because entries that are not
  // objects are skipped by the caller.
  const std::string context = errors::Format("modernization candidateBoundaries[%d]", {index});
  recordKnownKeys(in, kBoundaryKeys, context, failures);
  const auto member = [&](std::string_view key) -> const json::Value& { return admit::Member(in, key); };
  candidateBoundary out;
  out.BoundaryID = recordFailure(failures, std::string(),
                                 [&] { return admit::RuleID(member("boundaryId"), ctx(context, "boundaryId")); });
  // The check is on the exact text, so a boundary cannot declare itself admitted through this
  // input.
  const json::Value& state = member("admissionState");
  if (!state.IsString() || state.AsString() != "advisory") {
    failures.push_back(ctx(context, "admissionState must be advisory"));
  }
  out.CandidateOwner = recordFailure(failures, std::string(), [&] {
    return admit::NonEmptyText(member("candidateOwner"), ctx(context, "candidateOwner"));
  });
  out.AffectedPaths =
      recordList(failures, [&] { return sortedPaths(member("affectedPaths"), ctx(context, "affectedPaths")); });
  // Also reached when the paths were rejected, so a bad path list gives both its own failure and
  // this one.
  if (out.AffectedPaths.empty()) failures.push_back(ctx(context, "affectedPaths must be non-empty"));
  // Reads a list through preserveText, used here for the facts, uncertainties and questions,
  // whereas references and paths go through the sorting helpers.
  const auto preserved = [&](std::string_view key) {
    return recordList(failures, [&] { return preserveText(member(key), ctx(context, key), false); });
  };
  out.ObservedFacts = preserved("observedFacts");
  out.Uncertainties = preserved("uncertainties");
  out.OwnerQuestions = preserved("ownerQuestions");
  out.RequirementRefs = recordList(
      failures, [&] { return sortedRuleIDTexts(member("requirementRefs"), ctx(context, "requirementRefs")); });
  const auto paths = [&](std::string_view key) {
    return recordList(failures, [&] { return sortedPaths(member(key), ctx(context, key)); });
  };
  out.ProofBindingRefs = paths("proofBindingRefs");
  out.NativeWitnessRefs = paths("nativeWitnessRefs");
  out.ContractWitnessRefs = paths("contractWitnessRefs");
  out.MigrationRefs = paths("migrationRefs");
  out.BlockedPreconditions = recordList(failures, [&] {
    return admit::NormalizeSortedTextArray(member("blockedPreconditions"), ctx(context, "blockedPreconditions"), true);
  });
  out.NonClaims = recordList(
      failures, [&] { return admit::NormalizeSortedTextArray(member("nonClaims"), ctx(context, "nonClaims"), false); });
  // Looked up in the admitted list, so the text must match kAdvisoryNonClaim in full. A rejected
  // nonClaims list is empty and fails here too.
  if (!contains(out.NonClaims, kAdvisoryNonClaim)) {
    failures.push_back(ctx(context, "nonClaims must include candidate boundary advisory non-claim"));
  }
  return out;
}

std::vector<candidateBoundary> admitCandidateBoundaries(const json::Value& raw, failureList& failures) {
  std::vector<candidateBoundary> out;
  // A missing list means that there are no candidate boundaries, which is not a failure; some
  // other non-list value is.
  if (raw.IsNull()) return out;
  if (!raw.IsList()) {
    failures.push_back("modernization candidateBoundaries must be an array");
    return out;
  }
  const json::List& items = raw.AsList();
  out.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].IsObject()) {
      failures.push_back(errors::Format("modernization candidateBoundaries[%d] must be an object", {i}));
      // The entry is left out of the result, but the recorded failure already makes the report
      // failed, so its absence cannot pass unnoticed.
      continue;
    }
    out.push_back(admitCandidateBoundary(items[i].AsObject(), i, failures));
  }
  texts ids;
  ids.reserve(out.size());
  for (const candidateBoundary& b : out) ids.push_back(b.BoundaryID);
  // Run for its check of the ids across all boundaries, with the normalized list thrown away. The
  // boundaries stay in the caller's order and are kept even when the ids clash; the clash is then
  // one more entry in the failures.
  recordList(failures, [&] { return admit::NormalizeSortedText(ids, "modernization candidate boundary ids", true); });
  return out;
}

std::vector<candidateBoundary> admitModernization(const json::Value& raw, failureList& failures) {
  // Modernization is optional: null gives no boundaries, and the plan then has no step for
  // resolving them.
  if (raw.IsNull()) return {};
  if (!raw.IsObject()) {
    failures.push_back("gradual adoption modernization must be an object");
    return {};
  }
  const json::Object& in = raw.AsObject();
  recordKnownKeys(in, {"candidateBoundaries", "promoteOnlyAfterOwnerReview"}, "gradual adoption modernization",
                  failures);
  const json::Value& promote = admit::Member(in, "promoteOnlyAfterOwnerReview");
  // A missing flag, a false one and a value that is not a boolean all lead to the same failure.
  // The boundaries are admitted all the same, so their faults are reported in the same run.
  if (!promote.IsBool() || !promote.AsBool()) {
    failures.push_back("modernization promoteOnlyAfterOwnerReview must be true");
  }
  return admitCandidateBoundaries(admit::Member(in, "candidateBoundaries"), failures);
}

constexpr std::string_view kNonClaimsContext = "gradual adoption guidance";

// Returns the caller's non-claims checked as admit::MergeNonClaims checks them,
// in the same order, sorted bytewise without duplicates; the guidance's own
// non-claims join them only as the guidance is written (mergedNonClaims), so the
// texts are not held twice.
json::List checkedCallerNonClaims(json::List caller) {
  bool changed = false;
  for (size_t i = 0; i < caller.size(); ++i) {
    std::string checked =
        admit::NonEmptyText(caller[i], errors::Format("%s caller nonClaims[%d]", {kNonClaimsContext, i}));
    if (checked != std::as_const(caller[i]).AsString()) {
      caller[i] = json::Value(std::move(checked));
      changed = true;
    }
  }
  // An untouched list is already sorted and unique from the policy it was admitted with. A
  // replaced text may belong elsewhere in the order or equal another entry, so only then is the
  // order restored and duplicates removed; mergedNonClaims relies on both.
  if (changed) {
    std::sort(caller.begin(), caller.end(), lessText);
    caller.erase(std::unique(caller.begin(), caller.end(), sameText), caller.end());
  }
  return caller;
}

// Returns admit::MergeNonClaims of the guidance's own non-claims and the checked
// caller non-claims, as a list, the caller's values moved into it.
json::List mergedNonClaims(json::List caller) {
  // Merged with an empty caller list to bring the guidance's own texts into sorted order, each
  // once, which the walk below needs.
  const texts own =
      admit::MergeNonClaims(texts(guidanceNonClaims.begin(), guidanceNonClaims.end()), {}, kNonClaimsContext);
  json::List out;
  out.reserve(own.size() + caller.size());
  size_t o = 0;
  // A merge of two sorted lists in which the caller's value wins a tie. With own texts B and D and
  // caller texts A, B and C: A goes in, the own B is skipped for the caller's B, C follows, and D
  // is added after the loop, giving A, B, C, D.
  for (json::Value& value : caller) {
    const std::string& text = value.AsString();
    for (; o < own.size() && own[o] <= text; ++o) {
      if (own[o] != text) out.emplace_back(own[o]);
    }
    // Moved last, since text refers into this value and is used by the loop above.
    out.push_back(std::move(value));
  }
  for (; o < own.size(); ++o) out.emplace_back(own[o]);
  return out;
}

// With `movable` (the document itself, released afterwards), the lists that can
// run to the input's size are admitted where they lie and moved out of it.
guidanceInput admitGuidanceInput(const json::Value& raw, const GuidanceOptions& options, json::Value* movable) {
  // Faults in the frame of the document, meaning its keys, schema version, guidance id, mode,
  // source report and caller non-claims, raise an error and end the build. Faults in the scope
  // evidence, owner route, agent guidance and modernization are collected in Failures and still
  // lead to a full report.
  if (!raw.IsObject()) errors::Fail("tessal gradual adoption guidance input must be an object");
  const json::Object& in = raw.AsObject();
  // The member `key` of the movable document when it is an object there.
  const auto movableObject = [&](std::string_view key) -> json::Object* {
    if (movable == nullptr) return nullptr;
    json::Value* member = movable->Find(key);
    // A member that is not an object gives no movable part, so its admission takes the reading
    // path and reports the fault there.
    return member != nullptr && member->IsObject() ? &member->AsObject() : nullptr;
  };
  admit::KnownKeys(in, kGuidanceKeys, "tessal gradual adoption guidance input");
  admit::SchemaVersion(in, 1, "tessal gradual adoption guidance");
  guidanceInput out;
  out.GuidanceID = admit::RuleID(admit::Member(in, "guidanceId"), "gradual adoption guidanceId");
  // A mode from the options replaces the document's, which is then not looked at.
  out.GuidanceMode = options.GuidanceMode.empty()
                         ? adoptionmode::Admit(admit::Member(in, "guidanceMode"), "guidanceMode")
                         : adoptionmode::Validate(options.GuidanceMode, "guidanceMode");
  out.Mode = modeOf(out.GuidanceMode);
  out.Source = admitSourceReport(admit::Member(in, "sourceReport"));
  admitScopeEvidence(admit::Member(in, "scopeEvidence"), options, out, movableObject("scopeEvidence"));
  // Has to follow admitScopeEvidence, which sets the text it is derived from.
  out.Scope = scopeOf(out.CheckedScope);
  out.Owner = admitOwnerRoute(admit::Member(in, "ownerRoute"), out.Failures, "ownerRoute", movableObject("ownerRoute"));
  out.Agent = admitAgentGuidance(admit::Member(in, "agentGuidance"), out.Failures, movableObject("agentGuidance"));
  out.Candidates = admitModernization(admit::Member(in, "modernization"), out.Failures);
  // admit::NormalizeSortedTextArray's checks, over the list where it lies.
  const admit::TextListPolicy callerNonClaims{.allowEmpty = false, .order = admit::ListOrder::sortedUnique};
  // Declared outside the expression because nonClaims may refer to it: it holds the member when
  // the document is not movable, or null when the member is missing.
  json::Value copy;
  json::Value* taken = movable != nullptr ? movable->Find("nonClaims") : nullptr;
  json::Value& nonClaims = taken != nullptr ? *taken : (copy = admit::Member(in, "nonClaims"));
  // Not wrapped in recordFailure, so a rejected non-claim list ends the build. The values are
  // checked in two stages: TextListValues sorts and checks the list, then checkedCallerNonClaims
  // checks each text.
  out.NonClaims =
      checkedCallerNonClaims(admit::TextListValues(nonClaims, "gradual adoption guidance nonClaims", callerNonClaims));
  return out;
}

// ---------------------------------------------------------------------------
// Decisions

texts enforcementFailedRuleIDs(const guidanceInput& in, const texts& sourceFailed) {
  // With scope all each failed source rule counts and the touched ids play no part. For the other
  // scopes the result is what both lists share: failed A and B with touched B and C give B.
  if (in.Scope == checkedScope::all) return sourceFailed;
  texts out;
  const json::List& touched = in.TouchedRuleIDs;
  for (const std::string& id : sourceFailed) {
    // The search relies on TouchedRuleIDs being sorted in the same bytewise order that operator<
    // on the texts uses. The result keeps the sorted order of sourceFailed.
    auto it = std::lower_bound(touched.begin(), touched.end(), id,
                               [](const json::Value& v, const std::string& text) { return v.AsString() < text; });
    if (it != touched.end() && it->AsString() == id) out.push_back(id);
  }
  return out;
}

// These rules are independent, so one input can break several and gets a message for each. In
// observe and warn none of them applies and the result is empty. Reads the touched scope through
// enforcementFailed, which has to be computed first.
texts guidanceModeFailures(const guidanceInput& in, const texts& enforcementFailed) {
  texts out;
  const guidanceMode mode = in.Mode;
  // An unadmitted scope is caught here as well, in addition to the failure its own check recorded.
  if (mode == guidanceMode::enforceAll && in.Scope != checkedScope::all) {
    out.push_back("enforce-all requires checkedScope all");
  }
  if (mode == guidanceMode::enforceTouched && in.Scope == checkedScope::none) {
    out.push_back("enforce-touched requires checkedScope touched or all");
  }
  if (mode == guidanceMode::enforceAll && in.Source.State == "failed") {
    out.push_back("enforce-all fails closed when sourceReport is failed");
  }
  // With scope touched, a failed source rule outside the touched ids does not stop this mode:
  // failed A with touched B leaves enforcementFailed empty and adds nothing here. With scope all
  // the same failed rule A would.
  if (mode == guidanceMode::enforceTouched && !enforcementFailed.empty()) {
    out.push_back("enforce-touched fails closed for failed source rules inside checked scope");
  }
  if (isEnforcing(mode) && !in.Agent.ProofBindingsMissing.empty()) {
    out.push_back("enforcement modes fail closed for missing proof bindings");
  }
  if (isEnforcing(mode) && !in.Candidates.empty()) {
    out.push_back("enforcement modes require candidate boundaries to be owner-admitted before enforcement");
  }
  return out;
}

bool hasActionableGap(const guidanceInput& in, const texts& enforcementFailed) {
  // The failed ids are tested apart from the state, because the source report may say passed while
  // one of its rules is failed. A state of warning or skipped is a gap too.
  return in.Source.State != "passed" || !in.Agent.ProofBindingsMissing.empty() ||
         !in.Agent.BlockedPreconditions.empty() || !enforcementFailed.empty();
}

report::RecordState guidanceState(const guidanceInput& in) {
  // Failures come before blocked, so an input with both is reported as failed. A blocked source or
  // precondition stops the enforcing modes alone: with source state blocked and no failures, warn
  // ends as passed and enforce-all as blocked.
  if (!in.Failures.empty()) return report::RecordState::failed;
  if (isEnforcing(in.Mode) && (in.Source.State == "blocked" || !in.Agent.BlockedPreconditions.empty())) {
    return report::RecordState::blocked;
  }
  return report::RecordState::passed;
}

texts candidateBoundaryIDs(const std::vector<candidateBoundary>& candidates) {
  texts ids;
  ids.reserve(candidates.size());
  // Sorted for the rule diagnostic; the payload itself lists the boundaries in the caller's order.
  for (const candidateBoundary& b : candidates) ids.push_back(b.BoundaryID);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<report::RuleResult> guidanceRuleResults(const guidanceInput& in, const texts& sourceFailed,
                                                    const texts& sourceWarning, const texts& enforcementFailed) {
  std::vector<report::RuleResult> rules;
  // With failures, the report's rules are the failures and nothing else, one rule each, numbered
  // from 001 in the order they were recorded. The structure rule and the advisory rules are left
  // out, so a reader does not see a passed structure next to a failed report.
  if (!in.Failures.empty()) {
    rules.reserve(in.Failures.size());
    for (size_t i = 0; i < in.Failures.size(); ++i) {
      rules.push_back(
          {errors::Format("tessal.gradual-adoption-guidance.failure.%03d", {i + 1}), "failed", in.Failures[i], {}});
    }
    return rules;
  }
  // Two severities by mode. In observe both are skipped and in warn both are warning. In the
  // enforcing modes advisory is skipped and observed is warning. None of these rules is written as
  // failed, since a finding that must fail has already been put in Failures.
  const std::string advisory = in.Mode == guidanceMode::warn ? "warning" : "skipped";
  const std::string observed = in.Mode == guidanceMode::observe ? "skipped" : "warning";
  rules.push_back({"tessal.gradual-adoption-guidance.structure",
                   "passed",
                   "gradual adoption guidance is structurally admitted",
                   {}});
  if (in.Source.State != "passed") {
    rules.push_back({"tessal.gradual-adoption-guidance.source-report",
                     advisory,
                     "source report is not passed",
                     {{"enforcementFailedRuleIds", textList(enforcementFailed)},
                      {"sourceFailedRuleIds", textList(sourceFailed)},
                      {"sourceReportState", in.Source.State}}});
  }
  // Reached with a non-empty list in observe and warn only, because the enforcing modes have
  // turned missing bindings into a failure by then. The same holds for the candidate boundaries
  // below.
  if (!in.Agent.ProofBindingsMissing.empty()) {
    rules.push_back({"tessal.gradual-adoption-guidance.missing-proof-bindings",
                     advisory,
                     "caller reported missing proof bindings",
                     {{"proofBindingsMissing", textList(in.Agent.ProofBindingsMissing)}}});
  }
  if (!in.Agent.BlockedPreconditions.empty()) {
    rules.push_back({"tessal.gradual-adoption-guidance.blocked-preconditions",
                     advisory,
                     "caller reported blocked proof preconditions",
                     {{"blockedPreconditions", textList(in.Agent.BlockedPreconditions)}}});
  }
  if (!sourceWarning.empty()) {
    rules.push_back({"tessal.gradual-adoption-guidance.source-warnings",
                     observed,
                     "source report emitted warnings",
                     {{"sourceWarningRuleIds", textList(sourceWarning)}}});
  }
  if (!in.Candidates.empty()) {
    rules.push_back({"tessal.gradual-adoption-guidance.candidate-boundaries",
                     observed,
                     "caller reported advisory candidate boundaries that require owner admission before enforcement",
                     {{"candidateBoundaryIds", textList(candidateBoundaryIDs(in.Candidates))}}});
  }
  return rules;
}

// ---------------------------------------------------------------------------
// Action plan

// Returns the texts sorted bytewise, each once.
texts uniqueStrings(texts list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

void append(texts& to, const texts& from) { to.insert(to.end(), from.begin(), from.end()); }

texts candidateBoundaryRefs(const std::vector<candidateBoundary>& candidates) {
  texts refs;
  // Collects what identifies or locates a boundary. The owner, facts, uncertainties, questions and
  // non-claims are left out, as they are prose and not references.
  for (const candidateBoundary& b : candidates) {
    // Added for each boundary, so the result is non-empty whenever there is a candidate;
    // guidanceActionPlan uses that to decide whether the step is written.
    refs.push_back(b.BoundaryID);
    for (const texts* list : {&b.AffectedPaths, &b.RequirementRefs, &b.ProofBindingRefs, &b.NativeWitnessRefs,
                              &b.ContractWitnessRefs, &b.MigrationRefs, &b.BlockedPreconditions}) {
      append(refs, *list);
    }
  }
  return uniqueStrings(std::move(refs));
}

// The lists are taken by value so that a caller can move its own in. Each step names the same
// owner and carries one non-claim of its own.
json::Value agentAction(std::string_view stepID, std::string_view phase, std::string instruction, json::List commands,
                        json::List evidenceRefs, std::string_view nonClaim) {
  json::Object a;
  a["commands"] = std::move(commands);
  a["evidenceRefs"] = std::move(evidenceRefs);
  a["instruction"] = std::move(instruction);
  a["nonClaims"] = json::List{json::Value(nonClaim)};
  a["owner"] = "consumer_repository";
  a["phase"] = phase;
  a["stepId"] = stepID;
  return a;
}

// Returns the texts of the three lists, each sorted bytewise without duplicates
// (as admission leaves the owner route's paths), merged: sorted, each once.
json::List mergedUnique(const json::List& a, const json::List& b, const json::List& c) {
  const std::vector<const std::string*> merged = mergedUniqueTexts(a, b, c);
  json::List out;
  out.reserve(merged.size());
  // Copies the texts, as the pointers refer to the route's lists, which go on into the payload.
  for (const std::string* text : merged) out.emplace_back(*text);
  return out;
}

// The route step reads the route's paths from the owner route as the guidance
// writes it, so that they are held once more only as the step's own list. With
// `sharedStepLists` the route step's evidenceRefs and the verify step's commands
// are left empty (see GuidanceResult::SharedStepLists).
json::List guidanceActionPlan(const guidanceInput& in, const json::Object& route, const json::List& commands,
                              const texts& sourceFailed, const texts& sourceWarning, bool sharedStepLists) {
  json::List routeRefs;
  // With shared lists the merge is skipped here and done by emitSharedGuidance as the report is
  // written, so both places must merge the same three lists.
  if (!sharedStepLists) {
    routeRefs = mergedUnique(route.at("specPaths").AsList(), route.at("proofBindingPaths").AsList(),
                             route.at("evidencePaths").AsList());
  }
  texts candidateRefs = candidateBoundaryRefs(in.Candidates);
  texts witnessRefs;
  append(witnessRefs, sourceFailed);
  append(witnessRefs, sourceWarning);
  append(witnessRefs, in.Agent.BlockedPreconditions);
  // A failed or warning id that also occurs as a blocked precondition, or more than once in the
  // source report, is listed once.
  witnessRefs = uniqueStrings(std::move(witnessRefs));

  json::List plan;
  // The steps are written in working order: route, then the boundaries if there are candidates,
  // then bind, verify and promote. emitSharedGuidance recognizes two of them by the phases route
  // and verify, so those texts must stay unique within the plan and match the ones there.
  plan.push_back(agentAction(
      "tessal.agent.route-owner", "route",
      "Load only the caller-owned spec, proof binding, and evidence routes needed for this module before editing.", {},
      std::move(routeRefs), "This step does not make tessal the owner of caller repository specifications."));
  if (!candidateRefs.empty()) {
    plan.push_back(agentAction("tessal.agent.resolve-candidate-boundaries", "modernize-boundary",
                               "Resolve advisory candidate boundaries by owner decision before creating stable "
                               "requirements, proof bindings, or enforcement policy.",
                               {}, textList(candidateRefs),
                               "This step does not admit candidate boundaries as repository semantics."));
  }
  plan.push_back(agentAction("tessal.agent.bind-requirements", "bind",
                             "Keep human requirements, requirement-to-witness bindings, and native witness commands "
                             "synchronized in the caller repository.",
                             {}, textList(in.Agent.ProofBindingsMissing),
                             "This step reports missing bindings but does not create or approve repository proof "
                             "truth."));
  // The commands are copied here because the guidance lists them at its top level too; with shared
  // lists the step stays empty and is filled from that list on writing.
  plan.push_back(agentAction("tessal.agent.run-native-witnesses", "verify",
                             "Run the caller-owned native witness commands outside tessal and feed their source "
                             "report back into guidance.",
                             sharedStepLists ? json::List() : commands, textList(witnessRefs),
                             "Tessal guidance does not execute native witnesses or turn skipped commands into "
                             "passing proof."));
  // Names the current mode in its instruction, as in "Promote beyond warn only after ...", and is
  // written in each mode, enforce-all included.
  plan.push_back(agentAction("tessal.agent.promote-enforcement", "promote",
                             errors::Format("Promote beyond %s only after owner routes, bindings, native witnesses, "
                                            "and blocked preconditions are resolved by caller-owned evidence.",
                                            {in.GuidanceMode}),
                             {}, {}, "This step does not approve rollout or organization-wide enforcement."));
  return plan;
}

// ---------------------------------------------------------------------------
// Payload

json::Value boundaryJSON(const candidateBoundary& b) {
  json::Object o;
  o["admissionState"] = "advisory";
  o["affectedPaths"] = textList(b.AffectedPaths);
  o["blockedPreconditions"] = textList(b.BlockedPreconditions);
  o["boundaryId"] = b.BoundaryID;
  o["candidateOwner"] = b.CandidateOwner;
  o["contractWitnessRefs"] = textList(b.ContractWitnessRefs);
  o["migrationRefs"] = textList(b.MigrationRefs);
  o["nativeWitnessRefs"] = textList(b.NativeWitnessRefs);
  o["nonClaims"] = textList(b.NonClaims);
  o["observedFacts"] = textList(b.ObservedFacts);
  o["ownerQuestions"] = textList(b.OwnerQuestions);
  o["proofBindingRefs"] = textList(b.ProofBindingRefs);
  o["requirementRefs"] = textList(b.RequirementRefs);
  o["uncertainties"] = textList(b.Uncertainties);
  return o;
}

// Converts to the signed 64-bit type that the summary entries are written with.
int64_t count(const texts& list) { return static_cast<int64_t>(list.size()); }

GuidanceResult buildAdmitted(guidanceInput in, bool sharedStepLists) {
  // Admission is complete here, and what follows adds the failures that need several parts of the
  // input together. All of them must be in before guidanceState and guidanceRuleResults run,
  // because both read in.Failures.
  const texts sourceFailed = sourceRuleIDs(in.Source, "failed");
  const texts sourceWarning = sourceRuleIDs(in.Source, "warning");
  const texts enforcementFailed = enforcementFailedRuleIDs(in, sourceFailed);
  append(in.Failures, guidanceModeFailures(in, enforcementFailed));
  // The ids are refused and not ignored, since scope none together with declared ids is a
  // contradiction. They still appear in the payload.
  if (in.Scope == checkedScope::none && !in.TouchedRuleIDs.empty()) {
    in.Failures.push_back("checkedScope none must not declare touchedRuleIds");
  }
  // Applies in observe mode as well: a source report in state warning with no next actions makes
  // the guidance failed and the exit code 1. Next actions that failed their own check count as
  // empty here too.
  if (hasActionableGap(in, enforcementFailed) && in.Agent.RequiredNextActions.empty()) {
    in.Failures.push_back("requiredNextActions must be non-empty when guidance has actionable gaps");
  }

  GuidanceResult result;
  result.SharedStepLists = sharedStepLists;
  // The payload is built for a failed input too, with an empty list or text for each part that was
  // rejected. The failures themselves show up as the record's rule results.
  json::Object g;
  // The owner route first, its paths moved out of the admitted input: the route
  // step of the action plan reads them there.
  json::Object route;
  route["evidencePaths"] = std::move(in.Owner.EvidencePaths);
  route["primaryOwner"] = in.Owner.PrimaryOwner;
  route["proofBindingPaths"] = std::move(in.Owner.ProofBindingPaths);
  route["specPaths"] = std::move(in.Owner.SpecPaths);
  // The commands too: the verify step copies them from the guidance's list.
  const int64_t commandCount = static_cast<int64_t>(in.Agent.Commands.size());
  json::List commands = std::move(in.Agent.Commands);
  // Runs while route and commands are still local, as the plan copies from both; moving them into
  // the payload has to come afterwards.
  g["agentActionPlan"] = guidanceActionPlan(in, route, commands, sourceFailed, sourceWarning, sharedStepLists);
  g["blockedPreconditions"] = textList(in.Agent.BlockedPreconditions);
  g["callerSuggestedAutofixCandidates"] = textList(in.Agent.CallerSuggestedAutofixCandidates);
  json::List boundaries;
  boundaries.reserve(in.Candidates.size());
  for (const candidateBoundary& b : in.Candidates) boundaries.push_back(boundaryJSON(b));
  g["candidateBoundaries"] = std::move(boundaries);
  g["checkedScope"] = in.CheckedScope;
  g["commands"] = std::move(commands);
  g["guidanceMode"] = in.GuidanceMode;
  g["minimalAdoptionPath"] = textList(in.Agent.MinimalAdoptionPath);
  in.Agent.MinimalAdoptionPath = texts();  // not read again
  // The record's non-claims are copied from the guidance's below.
  g["nonClaims"] = mergedNonClaims(std::move(in.NonClaims));
  g["ownerRoute"] = std::move(route);
  g["proofBindingsMissing"] = textList(in.Agent.ProofBindingsMissing);
  g["requiredNextActions"] = textList(in.Agent.RequiredNextActions);
  g["sourceFailedRuleIds"] = textList(sourceFailed);
  g["sourceWarningRuleIds"] = textList(sourceWarning);
  // The touched rule ids are not read again but for their count.
  const int64_t touchedCount = static_cast<int64_t>(in.TouchedRuleIDs.size());
  g["touchedRuleIds"] = std::move(in.TouchedRuleIDs);

  report::Record& r = result.Record;
  r.SchemaVersion = 1;
  r.ReportKind = GuidanceReportKind;
  r.ReportID = in.GuidanceID;
  // The lists moved out above are not among those that guidanceState and guidanceRuleResults read,
  // which is why both can still run on in at this point.
  r.State = guidanceState(in);
  r.Summary["blockedPreconditionCount"] = count(in.Agent.BlockedPreconditions);
  r.Summary["callerSuggestedAutofixCandidateCount"] = count(in.Agent.CallerSuggestedAutofixCandidates);
  r.Summary["candidateBoundaryCount"] = static_cast<int64_t>(in.Candidates.size());
  r.Summary["checkedScope"] = in.CheckedScope;
  r.Summary["commandCount"] = commandCount;
  r.Summary["guidanceMode"] = in.GuidanceMode;
  r.Summary["proofBindingMissingCount"] = count(in.Agent.ProofBindingsMissing);
  r.Summary["requiredNextActionCount"] = count(in.Agent.RequiredNextActions);
  r.Summary["sourceFailedRuleCount"] = count(sourceFailed);
  r.Summary["sourceReportState"] = in.Source.State;
  r.Summary["sourceWarningRuleCount"] = count(sourceWarning);
  r.Summary["touchedRuleCount"] = touchedCount;
  // Added one by one: an initializer list would copy the guidance once more.
  r.Diagnostics.reserve(2);
  // The guidance has to be the first diagnostic: writeSharedGuidance fetches it with front().
  r.Diagnostics.push_back({"guidance", std::move(g)});
  r.Diagnostics.push_back({"sourceReport", json::Object{{"reportId", in.Source.ReportID},
                                                        {"reportKind", in.Source.ReportKind},
                                                        {"state", in.Source.State}}});
  r.RuleResults = guidanceRuleResults(in, sourceFailed, sourceWarning, enforcementFailed);
  // Failed and blocked both end with 1, so a caller that needs to tell them apart has to read the
  // state.
  result.ExitCode = r.State == report::RecordState::passed ? 0 : 1;
  return result;
}

}  // namespace

// Returns sortedPaths(raw, context) as the document's own list, with the same
// checks in the same order: each item's path first, then each item as
// admit::NormalizeSortedText admits it (its admitted text replacing it only
// where the two differ), then uniqueness once sorted.
json::List takeSortedPaths(json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  json::List& items = raw.AsList();
  // A full pass made for its errors; the returned paths are not used. An unacceptable path late in
  // the list is therefore reported before any fault the second loop would find.
  for (const json::Value& item : items) safePath(item, context);
  for (size_t i = 0; i < items.size(); ++i) {
    std::string admitted =
        lazycontext::WithContext([&](std::string_view c) { return admit::NonEmptyText(items[i], c); },
                                 [&] {
                                   return errors::Format("%s[%d]", {context, i});
                                 });
    // Read as const: a text that refers to another's (json::Value::Shared) is
    // compared, not given a copy of its own.
    if (admitted != std::as_const(items[i]).AsString()) items[i] = json::Value(std::move(admitted));
  }
  std::sort(items.begin(), items.end(), lessText);
  // Equal texts are neighbours after the sort, so one pass over the pairs finds a duplicate. It is
  // refused and not merged, unlike duplicates across lists in forEachMergedUnique.
  if (std::adjacent_find(items.begin(), items.end(), sameText) != items.end()) {
    errors::Fail("%s must be unique", {context});
  }
  return takeList(raw);
}

// Returns the texts of the three lists, each sorted bytewise without duplicates
// (as the guidance writes the owner route's paths), merged: sorted, each once, as
// pointers to the texts where they are. This is the route step's evidenceRefs.
void forEachMergedUnique(const json::List& a, const json::List& b, const json::List& c,
                         const std::function<void(const std::string&)>& visit) {
  // Walks the three lists with one position each and visits the smallest text not yet passed. For
  // the lists (1, 3), (1) and (2) it visits 1, moves two positions on, then visits 2 and 3. The
  // work grows with the total length and no merged list is built. The visitor must not change the
  // lists.
  size_t i = 0, j = 0, k = 0;
  const auto at = [](const json::List& list, size_t n) -> const std::string* {
    return n < list.size() ? &list[n].AsString() : nullptr;
  };
  while (true) {
    const std::string* least = nullptr;
    for (const std::string* s : {at(a, i), at(b, j), at(c, k)}) {
      if (s != nullptr && (least == nullptr || *s < *least)) least = s;
    }
    // No candidate is left once all three positions have reached the end, so three empty lists
    // visit nothing.
    if (least == nullptr) break;
    visit(*least);
    const std::string& text = *least;
    // Each list that holds the visited text moves on, which is what keeps a shared text from being
    // visited again. One step per list is enough because no list repeats a text; least still
    // points at the text, as the lists themselves do not change.
    if (i < a.size() && a[i].AsString() == text) ++i;
    if (j < b.size() && b[j].AsString() == text) ++j;
    if (k < c.size() && c[k].AsString() == text) ++k;
  }
}

// Gives the items' texts in sorted order without moving the items, and refuses duplicates. The
// items must already be strings, and the pointers are good as long as the list is neither changed
// nor released.
std::vector<const std::string*> sortedUniqueTexts(const json::List& items, std::string_view context) {
  std::vector<const std::string*> order;
  order.reserve(items.size());
  for (const json::Value& item : items) order.push_back(&item.AsString());
  std::sort(order.begin(), order.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  if (std::adjacent_find(order.begin(), order.end(),
                         [](const std::string* a, const std::string* b) { return *a == *b; }) != order.end()) {
    errors::Fail("%s must be unique", {context});
  }
  return order;
}

std::vector<const std::string*> mergedUniqueTexts(const json::List& a, const json::List& b, const json::List& c) {
  std::vector<const std::string*> out;
  // The callback receives references to the texts inside the lists, so the addresses collected
  // stay valid after the walk, for as long as the lists do.
  forEachMergedUnique(a, b, c, [&out](const std::string& text) { out.push_back(&text); });
  return out;
}

// Leaves the document untouched by passing no movable part; the lists are copied, and the step
// lists are written out in full.
GuidanceResult buildGuidance(const json::Value& raw, const GuidanceOptions& options) {
  return buildAdmitted(admitGuidanceInput(raw, options, nullptr), false);
}

GuidanceResult buildGuidance(json::Value&& raw, const GuidanceOptions& options, bool sharedStepLists) {
  // The document is passed twice, once to read and once to move from. If admission raises an
  // error, raw may already have lost some of its lists, so it is of no further use to the caller.
  guidanceInput in = admitGuidanceInput(raw, options, &raw);
  // Everything the guidance uses has been copied out of the document.
  raw = json::Value();
  return buildAdmitted(std::move(in), sharedStepLists);
}

// The non-claims are copied into the record and remain in the payload, since the finished report
// shows them in both places. WriteGuidance gives the same report while holding them once.
report::Output BuildGuidance(json::Value raw, const GuidanceOptions& options) {
  GuidanceResult result = buildGuidance(std::move(raw), options);
  result.Record.NonClaims = result.Guidance().at("nonClaims").AsList();
  return {std::move(result.Record).JSONValue(), result.ExitCode};
}

namespace {

// Emits the guidance payload `g` of a build with shared step lists as
// BuildGuidance's report holds it: the route step's evidenceRefs (the owner
// route's paths, merged) and the verify step's commands (the guidance's) are
// emitted from those lists, and the non-claims from `nonClaims`, which holds them
// in place of the payload.
template <stablejson::Emitter E>
void emitSharedGuidance(E& e, const json::Object& g, const json::List& nonClaims) {
  const json::Object& route = g.at("ownerRoute").AsObject();
  const json::List& commands = g.at("commands").AsList();
  e.BeginObject();
  // Members are written in the order the object yields them, and the special cases replace the
  // value and never the key, so the sequence of keys is that of the stored payload.
  for (const auto& [key, value] : g) {
    e.Key(key);
    if (key == "nonClaims") {
      stablejson::EmitTexts(e, nonClaims);
    } else if (key == "agentActionPlan") {
      e.BeginList();
      for (const json::Value& action : value.AsList()) {
        const std::string& phase = action.AsObject().at("phase").AsString();
        e.BeginObject();
        for (const auto& [member, v] : action.AsObject()) {
          e.Key(member);
          // The stored list is empty in a shared build; it is produced here from the owner route
          // by the same walk that mergedUnique uses, text by text, without building it.
          if (phase == "route" && member == "evidenceRefs") {
            e.BeginList();
            forEachMergedUnique(route.at("specPaths").AsList(), route.at("proofBindingPaths").AsList(),
                                route.at("evidencePaths").AsList(), [&e](const std::string& ref) { e.Text(ref); });
            e.EndList();
          } else if (phase == "verify" && member == "commands") {
            stablejson::EmitTexts(e, commands);
          } else {
            e.Value(v);
          }
        }
        e.EndObject();
      }
      e.EndList();
    } else {
      e.Value(value);
    }
  }
  e.EndObject();
}

// Writes the report of a build with shared step lists, each list held once.
int writeSharedGuidance(GuidanceResult result, stablejson::Layout layout,
                        const std::function<void(std::string_view)>& write) {
  report::Record& record = result.Record;
  // Relies on the guidance being the first diagnostic, as buildAdmitted adds it. The non-claims
  // move from the payload to the record, which leaves an empty list under the key so that
  // emitSharedGuidance still comes across it and writes the record's list in its place.
  json::Value& nonClaims = record.Diagnostics.front().Value.AsObject().at("nonClaims");
  record.NonClaims = std::move(nonClaims.AsList());
  nonClaims = json::List();
  report::WriteRecordHolding(record, layout, write,
                             [&](auto& e, const report::Diagnostic& d, const report::RuleResult* rule) {
                               // Returning false leaves a diagnostic to the writer. The rule test
                               // keeps diagnostics of rule results out, even one that had the key
                               // guidance.
                               if (rule != nullptr || d.Key != "guidance") return false;
                               emitSharedGuidance(e, d.Value.AsObject(), record.NonClaims);
                               return true;
                             });
  return result.ExitCode;
}

}  // namespace

int WriteGuidance(json::Value raw, const GuidanceOptions& options, stablejson::Layout layout,
                  const std::function<void(std::string_view)>& write) {
  // The true here and the call to writeSharedGuidance belong together: a shared build leaves two
  // step lists empty, and writing it in the ordinary way would show them as empty.
  return writeSharedGuidance(buildGuidance(std::move(raw), options, true), layout, write);
}

namespace {

// The guidance input document of a profile contract envelope. With `release`
// (the envelope `raw` itself, which the caller releases), the input section is
// moved out and released by its report, and the source report keeps no
// diagnostic: the guidance reads none of them.
json::Value guidanceDocument(const json::Value& raw, const GuidanceOptions& options, json::Value* release) {
  constexpr std::string_view envelopeContext = "gradual adoption contract envelope";
  constexpr std::string_view guidanceContext = "gradual adoption guidance contract";
  // The sections are read in place; only what the assembled document holds is copied.
  const json::Object& envelope = contractenv::ObjectView(raw, ProfileSchema, "gradual adoption", {"guidance", "input"});
  const json::Value& input = contractenv::ObjectFieldView(envelope, "input", envelopeContext);
  AdoptionReportResult source;
  if (release != nullptr) {
    // Takes the input section alone; the guidance section of the same envelope is still whole and
    // is read below.
    source = buildReleasingReport(std::move(release->AsObject().at("input")));
    // Swapping with an empty vector gives the memory back at once, which clear would not do.
    std::vector<report::Diagnostic>().swap(source.Record.Diagnostics);
  } else {
    source = BuildReport(input);
  }
  const json::Object& guidance = contractenv::ObjectFieldView(envelope, "guidance", envelopeContext).AsObject();
  const json::Object& scope = contractenv::ObjectFieldView(guidance, "scopeEvidence", guidanceContext).AsObject();
  // The options are worked into the document here, each one replacing the envelope's field when it
  // is not empty. The field it replaces is then not read.
  std::string mode = options.GuidanceMode.empty() ? contractenv::StringField(guidance, "defaultMode", guidanceContext)
                                                  : options.GuidanceMode;
  std::string checked = options.CheckedScope.empty() ? contractenv::StringField(scope, "checkedScope", guidanceContext)
                                                     : options.CheckedScope;
  texts touched = options.TouchedRuleIDs.empty()
                      ? contractenv::StringArrayField(scope, "touchedRuleIds", guidanceContext)
                      : options.TouchedRuleIDs;
  // A section is moved out of an envelope that is released, copied otherwise.
  auto section = [&](std::string_view field) -> json::Object {
    // The view is taken first in both cases, so a missing or wrong section is reported the same
    // way whether or not the envelope is released.
    const json::Value& view = contractenv::ObjectFieldView(guidance, field, guidanceContext);
    if (release == nullptr) return view.AsObject();
    return std::move(release->AsObject().at("guidance").AsObject().at(field).AsObject());
  };
  json::Object owner = section("ownerRoute");
  json::Object agent = section("agentGuidance");
  std::string id = contractenv::StringField(guidance, "guidanceId", guidanceContext);
  // Checked as texts, then taken as the list they are.
  contractenv::StringArrayField(guidance, "nonClaims", guidanceContext);
  // In the releasing case the list is moved out of the very object that guidance views, so nothing
  // may read nonClaims through the view after this.
  json::List nonClaims = release == nullptr
                             ? guidance.at("nonClaims").AsList()
                             : std::move(release->AsObject().at("guidance").AsObject().at("nonClaims").AsList());

  json::Object doc;
  doc["agentGuidance"] = std::move(agent);
  doc["guidanceId"] = std::move(id);
  doc["guidanceMode"] = std::move(mode);
  // Copied in both cases and left out when the envelope has none, which admitModernization takes
  // as no boundaries.
  if (auto it = guidance.find("modernization"); it != guidance.end()) doc["modernization"] = it->second;
  doc["nonClaims"] = std::move(nonClaims);
  doc["ownerRoute"] = std::move(owner);
  doc["schemaVersion"] = json::Value::Number("1");
  // Built member by member: an initializer list would copy the touched rule ids.
  json::Object scopeEvidence;
  scopeEvidence.reserve(3);
  scopeEvidence.try_emplace("basis", json::Value(kBasis));
  scopeEvidence.try_emplace("checkedScope", json::Value(std::move(checked)));
  scopeEvidence.try_emplace("touchedRuleIds", admit::StringSliceToAny(std::move(touched)));
  doc["scopeEvidence"] = std::move(scopeEvidence);
  // The record's own JSON form becomes the sourceReport member, so what admitSourceReport accepts
  // has to keep up with the fields a record writes.
  doc["sourceReport"] = std::move(source.Record).JSONValue();
  return doc;
}

}  // namespace

json::Value GuidanceInputFromContractEnvelope(const json::Value& raw, const GuidanceOptions& options) {
  return guidanceDocument(raw, options, nullptr);
}

json::Value guidanceInputTakingContractEnvelope(json::Value&& raw, const GuidanceOptions& options) {
  // The sections wanted have been moved into doc, so the rest of the envelope is released on the
  // next line, before the guidance is built.
  json::Value doc = guidanceDocument(raw, options, &raw);
  raw = json::Value();
  return doc;
}

report::Output BuildGuidanceFromContractEnvelope(json::Value raw, const GuidanceOptions& options) {
  // Empty options are passed on because guidanceDocument has already put the overrides into the
  // document. The mode, scope and touched ids are then admitted from there like those of a plain
  // input.
  return BuildGuidance(guidanceInputTakingContractEnvelope(std::move(raw), options), {});
}

int WriteGuidanceFromContractEnvelope(json::Value raw, const GuidanceOptions& options, stablejson::Layout layout,
                                      const std::function<void(std::string_view)>& write) {
  // The overrides are likewise already part of the assembled document, so the empty options lose
  // nothing.
  return WriteGuidance(guidanceInputTakingContractEnvelope(std::move(raw), options), {}, layout, write);
}

}  // namespace corvane::gradualadoption
