// Admission of the completion criteria and the report that judges them.
#include "internal/command/completioncriteria/completioncriteria.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::completioncriteria {
namespace {

// Admits a document of completion criteria and reports whether a blocking one is still
// unsatisfied. Admission checks each record, sorts the criteria by id and takes the long ref lists
// out of the document instead of copying them. buildReport then marks the criteria that block,
// makes one rule result for each and derives the state and exit code. Build returns the whole
// report as a value, while Write leaves the criterion records null and emits them straight from
// the admitted criteria. Both use emitCriterion, so a record has the same fields either way.
constexpr std::string_view kInputKeys[] = {"completionId", "criteria", "nonClaims", "schemaVersion"};
constexpr std::string_view kCriterionKeys[] = {
    "blocker",   "criterion", "criterionClass", "criterionId", "evidenceRefs",           "failsWhen",
    "nonClaims", "owner",     "proofRefs",      "status",      "structuredDecisionRefs", "validatorRefs"};
constexpr std::string_view kCriterionClasses[] = {"advisory", "blocking", "deferred"};
// Serves both as the set of admitted statuses and as the keys of statusCounts. A status added here
// counts as unsatisfied until satisfying names it: it then blocks in the blocking class and gives
// a warning in the others, unless ruleResult treats it as skipped.
constexpr std::string_view kCriterionStatuses[] = {"advisory_skipped",  "blocked_missing_precondition",
                                                   "deferred_admitted", "failed",
                                                   "missing_evidence",  "not_applicable",
                                                   "satisfied"};
// These sentences are joined to the caller's nonClaims and sorted with them, so their order here
// does not reach the report. A caller who repeats one of them word for word fails the uniqueness
// check.
const std::vector<std::string> kBoundaryNonClaims = {
    "Completion criteria reports do not execute validators or native proofs.",
    "Completion criteria reports do not authenticate evidence or receipts.",
    "Completion criteria reports do not compute proof freshness.",
    "Completion criteria reports do not own requirement meaning, proof adequacy, or consumer policy.",
    "Completion criteria reports do not approve merge, release, rollout, or production readiness.",
};

// A criterion that does not apply counts as met, and validateCriterionState therefore asks it for
// evidence refs just as it does for a satisfied one.
bool satisfying(std::string_view status) { return status == "not_applicable" || status == "satisfied"; }

struct criterion {
  // After admission this is set exactly when Status is blocked_missing_precondition.
  std::optional<std::string> Blocker;
  std::string Criterion;
  std::string CriterionClass;
  std::string CriterionID;
  // The lists are the document's own, their texts trimmed and sorted where
  // they lie: a list of millions of short refs is not copied out of it.
  json::List EvidenceRefs;
  json::List FailsWhen;
  json::List NonClaims;
  std::string Owner;
  json::List ProofRefs;
  std::string Status;
  json::List StructuredDecisionRefs;
  json::List ValidatorRefs;
  // Derived, not admitted: it stays false until buildReport sets it, so a record emitted before
  // that would misreport a blocking criterion.
  bool BlocksCompletion = false;
};

struct admittedInput {
  std::string CompletionID;
  std::vector<criterion> Criteria;
  std::vector<std::string> NonClaims;
};

std::string field(std::string_view key) { return "completion criterion " + std::string(key); }

// NormalizeSortedTextArray's checks and messages, the list taken out of the record.
json::List sortedRefs(json::Object& record, std::string_view key, bool allowEmpty) {
  return admit::TakeTextList(record, key, field(key),
                             {.allowEmpty = allowEmpty, .order = admit::ListOrder::sortedUnique});
}

// Checks the fields that depend on the status. It reads Status, CriterionClass, EvidenceRefs and
// Blocker, which must be filled before the call. For example, "failed" with no evidence passes,
// while "satisfied" with no evidence is refused.
void validateCriterionState(const criterion& c) {
  const std::string& s = c.Status;
  if (s == "blocked_missing_precondition" && !c.Blocker) {
    errors::Fail("blocked completion criteria must declare blocker text");
  }
  // Together with the check above this ties blocker text to one status in both directions, so a
  // blocker left over after a status change is refused.
  if (s != "blocked_missing_precondition" && c.Blocker) {
    errors::Fail("non-blocked completion criteria must not declare blocker text");
  }
  if (satisfying(s) && c.EvidenceRefs.empty()) {
    errors::Fail("satisfied or not-applicable completion criteria must declare evidence refs");
  }
  // This rule and the advisory_skipped one below keep both skipped statuses out of the blocking
  // class, so a blocking criterion cannot be waved through by marking it skipped or deferred. The
  // reverse is free: a deferred criterion may have a status such as "failed".
  if (s == "deferred_admitted" && c.CriterionClass != "deferred") {
    errors::Fail("deferred_admitted completion criteria must use deferred criterionClass");
  }
  if (s == "deferred_admitted" && c.EvidenceRefs.empty()) {
    errors::Fail("deferred_admitted completion criteria must declare admission evidence refs");
  }
  if (s == "advisory_skipped" && c.CriterionClass != "advisory") {
    errors::Fail("advisory_skipped completion criteria must use advisory criterionClass");
  }
}

criterion criterionFromRecord(json::Object& record) {
  criterion c;
  c.CriterionClass = admit::Enum(admit::Member(record, "criterionClass"), kCriterionClasses, field("criterionClass"));
  c.Status = admit::Enum(admit::Member(record, "status"), kCriterionStatuses, field("status"));
  c.EvidenceRefs = sortedRefs(record, "evidenceRefs", true);
  c.Blocker = admit::NullableText(admit::Member(record, "blocker"), field("blocker"));
  // Runs as soon as the four fields it reads are there. The order of the steps in this function
  // decides which message a record with several faults gets, so moving a step changes the reported
  // failure.
  validateCriterionState(c);
  c.ValidatorRefs = sortedRefs(record, "validatorRefs", true);
  c.ProofRefs = sortedRefs(record, "proofRefs", true);
  // Either list may be empty, but not both: a criterion has to name something that can check it.
  if (c.ValidatorRefs.empty() && c.ProofRefs.empty()) {
    errors::Fail("completion criterion must declare at least one validatorRef or proofRef");
  }
  c.FailsWhen = sortedRefs(record, "failsWhen", false);
  c.CriterionID = admit::RuleID(admit::Member(record, "criterionId"), field("criterionId"));
  c.Criterion = admit::NonEmptyText(admit::Member(record, "criterion"), field("criterion"));
  c.Owner = admit::NonEmptyText(admit::Member(record, "owner"), field("owner"));
  c.StructuredDecisionRefs = sortedRefs(record, "structuredDecisionRefs", true);
  c.NonClaims = sortedRefs(record, "nonClaims", false);
  return c;
}

// Admits the records in document order and returns them sorted by id. Ids "b.two" and "a.one" come
// out as "a.one", "b.two", and this order carries through to the rules, the blocking ids and the
// records that Write emits.
std::vector<criterion> criteriaArray(json::Value& raw) {
  if (!raw.IsList() || raw.AsList().empty()) errors::Fail("completion criteria criteria must be a non-empty array");
  std::vector<criterion> criteria;
  criteria.reserve(raw.AsList().size());
  for (json::Value& item : raw.AsList()) {
    if (!item.IsObject()) errors::Fail("completion criterion must be an object");
    admit::KnownKeys(item.AsObject(), kCriterionKeys, "completion criterion");
    criteria.push_back(criterionFromRecord(item.AsObject()));
  }
  std::stable_sort(criteria.begin(), criteria.end(),
                   [](const criterion& a, const criterion& b) { return a.CriterionID < b.CriterionID; });
  // Equal ids are neighbours once sorted, so comparing each with the one before finds every
  // duplicate. Unique ids also keep the rule names made from them distinct.
  for (size_t i = 1; i < criteria.size(); ++i) {
    if (criteria[i - 1].CriterionID == criteria[i].CriterionID) {
      errors::Fail("completion criterion ids must be sorted and unique");
    }
  }
  return criteria;
}

// Returns the admitted input; the criteria's lists are taken out of `raw`.
admittedInput admitInput(json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("completion criteria input must be an object");
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, "completion criteria input");
  admit::SchemaVersion(in, 1, "completion criteria");
  admittedInput out;
  out.CompletionID = admit::RuleID(admit::Member(in, "completionId"), "completion criteria completionId");
  // Looked up with find because criteriaArray needs a value it can change to take the lists out.
  // An absent key passes the null below instead, which fails as not being a non-empty array.
  const auto criteria = in.find("criteria");
  json::Value missing;
  out.Criteria = criteriaArray(criteria != in.end() ? criteria->second : missing);
  constexpr std::string_view nonClaimsContext = "completion criteria nonClaims";
  // TextArray's checks, admitting the caller's texts into one list of their
  // exact size beside the boundary's. Each text is trimmed and checked here, so
  // NormalizeSortedText's second pass could neither fail nor change one: the
  // list is sorted and checked unique where it lies.
  const json::Value& rawNonClaims = admit::Member(in, "nonClaims");
  if (!rawNonClaims.IsList()) errors::Fail("%s must be an array", {nonClaimsContext});
  const json::List& callerNonClaims = rawNonClaims.AsList();
  std::vector<std::string> nonClaims;
  // Reserved for both groups at once, so neither the assignment nor the pushes reallocate: three
  // caller claims beside the boundary's five need room for eight.
  nonClaims.reserve(kBoundaryNonClaims.size() + callerNonClaims.size());
  nonClaims.assign(kBoundaryNonClaims.begin(), kBoundaryNonClaims.end());
  for (const json::Value& claim : callerNonClaims) nonClaims.push_back(admit::NonEmptyText(claim, nonClaimsContext));
  // Tests the caller's list, not the joined one, which is never empty because of the boundary's
  // sentences.
  if (callerNonClaims.empty()) errors::Fail("%s must be non-empty", {nonClaimsContext});
  std::sort(nonClaims.begin(), nonClaims.end());
  if (std::adjacent_find(nonClaims.begin(), nonClaims.end()) != nonClaims.end()) {
    errors::Fail("%s must be unique", {nonClaimsContext});
  }
  out.NonClaims = std::move(nonClaims);
  return out;
}

// Emits the criterion's record, reading `c` in place. The report lists it
// twice, in its diagnostics and in the criterion's rule.
template <stablejson::Emitter E>
void emitCriterion(E& e, const criterion& c) {
  e.BeginObject();
  // Keys go out in alphabetical order, and a new field belongs at its sorted place to keep that.
  // Each key is written for every criterion, so an absent blocker shows as null and an empty ref
  // list as an empty list.
  e.Key("blocker");
  if (c.Blocker) {
    e.Text(*c.Blocker);
  } else {
    e.Value(json::Value());
  }
  e.Key("blocksCompletion");
  e.Boolean(c.BlocksCompletion);
  e.Key("criterion");
  e.Text(c.Criterion);
  e.Key("criterionClass");
  e.Text(c.CriterionClass);
  e.Key("criterionId");
  e.Text(c.CriterionID);
  e.Key("evidenceRefs");
  stablejson::EmitTexts(e, c.EvidenceRefs);
  e.Key("failsWhen");
  stablejson::EmitTexts(e, c.FailsWhen);
  e.Key("nonClaims");
  stablejson::EmitTexts(e, c.NonClaims);
  e.Key("owner");
  e.Text(c.Owner);
  e.Key("proofRefs");
  stablejson::EmitTexts(e, c.ProofRefs);
  e.Key("status");
  e.Text(c.Status);
  e.Key("structuredDecisionRefs");
  stablejson::EmitTexts(e, c.StructuredDecisionRefs);
  e.Key("validatorRefs");
  stablejson::EmitTexts(e, c.ValidatorRefs);
  e.EndObject();
}

// Runs the same emitter into a value, which gives Build the record that Write would stream.
json::Value criterionJSON(const criterion& c) {
  stablejson::ValueEmitter e;
  emitCriterion(e, c);
  return e.Done();
}

report::RuleResult ruleResult(const criterion& c, json::Value record) {
  std::string status;
  std::string message;
  // Blocking takes precedence over the status. A criterion with status "failed" gives a failed
  // rule in the blocking class, but only a warning in the advisory or deferred class, where it
  // leaves the report's state alone.
  if (c.BlocksCompletion) {
    status = "failed";
    message = errors::Format("blocking completion criterion %s is %s", {c.CriterionID, c.Status});
  } else {
    if (satisfying(c.Status)) {
      status = "passed";
    } else if (c.Status == "advisory_skipped" || c.Status == "deferred_admitted") {
      status = "skipped";
    } else {
      status = "warning";
    }
    message = errors::Format("completion criterion %s is %s", {c.CriterionID, c.Status});
  }
  report::RuleResult rule{"tessal.completion-criteria." + c.CriterionID, std::move(status), std::move(message), {}};
  // Pushed, not listed: an initializer list would copy the record.
  rule.Diagnostics.push_back({"criterion", std::move(record)});
  return rule;
}

int64_t countClass(const std::vector<criterion>& criteria, std::string_view criterionClass) {
  return std::count_if(criteria.begin(), criteria.end(),
                       [&](const criterion& c) { return c.CriterionClass == criterionClass; });
}

json::Object statusCounts(const std::vector<criterion>& criteria) {
  json::Object counts;
  // Goes through the fixed statuses rather than those found, so a status that no criterion has is
  // listed with 0 and the set of keys stays the same from report to report.
  for (std::string_view status : kCriterionStatuses) {
    counts[status] = static_cast<int64_t>(
        std::count_if(criteria.begin(), criteria.end(), [&](const criterion& c) { return c.Status == status; }));
  }
  return counts;
}

// Returns the report of the admitted criteria with their exit code. With
// `streamed` the criterion records are left out, each diagnostic that lists
// them holding a null: the writer emits them from the criteria (see Write).
std::pair<report::Record, int> buildReport(admittedInput& in, bool streamed) {
  json::List blockingIDs;
  json::List criteriaRecords;
  criteriaRecords.reserve(streamed ? 0 : in.Criteria.size());
  std::vector<report::RuleResult> rules;
  rules.reserve(in.Criteria.size());
  for (criterion& c : in.Criteria) {
    // Must come before criterionJSON and ruleResult, which both read the flag. Class "blocking"
    // with "missing_evidence" blocks; the same class with "not_applicable" does not.
    c.BlocksCompletion = c.CriterionClass == "blocking" && !satisfying(c.Status);
    if (c.BlocksCompletion) blockingIDs.push_back(json::Value(c.CriterionID));
    json::Value record;
    if (!streamed) {
      record = criterionJSON(c);
      // Copied here and moved into the rule below, since the report holds the record in two
      // places.
      criteriaRecords.push_back(record);
    }
    rules.push_back(ruleResult(c, std::move(record)));
  }

  report::Record out;
  out.SchemaVersion = 1;
  out.ReportKind = std::string(ReportKind);
  out.ReportID = in.CompletionID;
  // State and the unsatisfied count are taken from blockingIDs before the list is moved into the
  // diagnostics below.
  out.State = report::PassedOrFailed(blockingIDs.empty());
  out.Summary = json::Object{{"advisoryCriterionCount", countClass(in.Criteria, "advisory")},
                             {"blockingCriterionCount", countClass(in.Criteria, "blocking")},
                             {"blockingUnsatisfiedCount", static_cast<int64_t>(blockingIDs.size())},
                             {"criterionCount", static_cast<int64_t>(in.Criteria.size())},
                             {"deferredCriterionCount", countClass(in.Criteria, "deferred")},
                             {"statusCounts", statusCounts(in.Criteria)}};
  // Pushed one by one: an initializer list would copy every record.
  out.Diagnostics.reserve(2);
  out.Diagnostics.push_back({"blockingUnsatisfiedCriterionIds", std::move(blockingIDs)});
  out.Diagnostics.push_back({"criteria", streamed ? json::Value() : json::Value(std::move(criteriaRecords))});
  out.RuleResults = std::move(rules);
  out.NonClaims = admit::StringSliceToAny(std::move(in.NonClaims));
  // Worked out before the record is moved into the returned pair: 0 when no criterion blocks,
  // otherwise 1. Warnings and skipped criteria do not change it.
  const int exitCode = out.State == report::RecordState::passed ? 0 : 1;
  return {std::move(out), exitCode};
}

}  // namespace

std::pair<report::Record, int> Build(json::Value input) {
  admittedInput in = admitInput(input);
  // The admitted record holds every text it needs, or the document's own
  // lists taken out of it: the document goes first.
  input = json::Value();
  return buildReport(in, false);
}

int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  // Moving the document into a local lets it be released right after admission, before the report
  // is built and written, so the two do not take up memory together. The caller's value is given
  // up by the call.
  json::Value document = std::move(input);
  admittedInput in = admitInput(document);
  document = json::Value();
  const auto [record, exitCode] = buildReport(in, true);
  // Every criterion record is emitted from its admitted criterion, once in the
  // diagnostics' list and once in its rule (the rules are in criteria order).
  const auto held = [&](auto& e, const report::Diagnostic& d, const report::RuleResult* rule) {
    // A diagnostic that holds a value is left to the writer; returning false says that nothing was
    // emitted here. Only the nulls left by the streamed build are filled in.
    if (!d.Value.IsNull()) return false;
    if (rule == nullptr && d.Key == "criteria") {
      e.BeginList();
      for (const criterion& c : in.Criteria) emitCriterion(e, c);
      e.EndList();
      return true;
    }
    if (rule != nullptr && d.Key == "criterion") {
      // The rule's offset in RuleResults is also its criterion's index: the third rule has offset
      // 2 and is written from Criteria[2]. This holds because buildReport pushes exactly one rule
      // for each criterion, in order, and nothing may reorder either vector before the writing
      // ends.
      emitCriterion(e, in.Criteria[static_cast<size_t>(rule - record.RuleResults.data())]);
      return true;
    }
    return false;
  };
  report::WriteRecordHolding(record, layout, write, held);
  return exitCode;
}

}  // namespace corvane::completioncriteria
