// Admission of the completion criteria and the report that judges them.
#include "internal/command/completioncriteria/completioncriteria.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::completioncriteria {
namespace {

constexpr std::string_view kInputKeys[] = {"completionId", "criteria", "nonClaims", "schemaVersion"};
constexpr std::string_view kCriterionKeys[] = {
    "blocker",   "criterion", "criterionClass", "criterionId", "evidenceRefs",           "failsWhen",
    "nonClaims", "owner",     "proofRefs",      "status",      "structuredDecisionRefs", "validatorRefs"};
constexpr std::string_view kCriterionClasses[] = {"advisory", "blocking", "deferred"};
constexpr std::string_view kCriterionStatuses[] = {"advisory_skipped",  "blocked_missing_precondition",
                                                   "deferred_admitted", "failed",
                                                   "missing_evidence",  "not_applicable",
                                                   "satisfied"};
const std::vector<std::string> kBoundaryNonClaims = {
    "Completion criteria reports do not execute validators or native proofs.",
    "Completion criteria reports do not authenticate evidence or receipts.",
    "Completion criteria reports do not compute proof freshness.",
    "Completion criteria reports do not own requirement meaning, proof adequacy, or consumer policy.",
    "Completion criteria reports do not approve merge, release, rollout, or production readiness.",
};

bool satisfying(std::string_view status) { return status == "not_applicable" || status == "satisfied"; }

struct criterion {
  std::optional<std::string> Blocker;
  std::string Criterion;
  std::string CriterionClass;
  std::string CriterionID;
  std::vector<std::string> EvidenceRefs;
  std::vector<std::string> FailsWhen;
  std::vector<std::string> NonClaims;
  std::string Owner;
  std::vector<std::string> ProofRefs;
  std::string Status;
  std::vector<std::string> StructuredDecisionRefs;
  std::vector<std::string> ValidatorRefs;
  bool BlocksCompletion = false;
};

struct admittedInput {
  std::string CompletionID;
  std::vector<criterion> Criteria;
  std::vector<std::string> NonClaims;
};

std::string field(std::string_view key) { return "completion criterion " + std::string(key); }

std::vector<std::string> sortedRefs(const json::Object& record, std::string_view key, bool allowEmpty) {
  return admit::NormalizeSortedTextArray(admit::Member(record, key), field(key), allowEmpty);
}

void validateCriterionState(const criterion& c) {
  const std::string& s = c.Status;
  if (s == "blocked_missing_precondition" && !c.Blocker) {
    errors::Fail("blocked completion criteria must declare blocker text");
  }
  if (s != "blocked_missing_precondition" && c.Blocker) {
    errors::Fail("non-blocked completion criteria must not declare blocker text");
  }
  if (satisfying(s) && c.EvidenceRefs.empty()) {
    errors::Fail("satisfied or not-applicable completion criteria must declare evidence refs");
  }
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

criterion criterionFromRecord(const json::Object& record) {
  criterion c;
  c.CriterionClass = admit::Enum(admit::Member(record, "criterionClass"), kCriterionClasses, field("criterionClass"));
  c.Status = admit::Enum(admit::Member(record, "status"), kCriterionStatuses, field("status"));
  c.EvidenceRefs = sortedRefs(record, "evidenceRefs", true);
  c.Blocker = admit::NullableText(admit::Member(record, "blocker"), field("blocker"));
  validateCriterionState(c);
  c.ValidatorRefs = sortedRefs(record, "validatorRefs", true);
  c.ProofRefs = sortedRefs(record, "proofRefs", true);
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

std::vector<criterion> criteriaArray(const json::Value& raw) {
  if (!raw.IsList() || raw.AsList().empty()) errors::Fail("completion criteria criteria must be a non-empty array");
  std::vector<criterion> criteria;
  criteria.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsObject()) errors::Fail("completion criterion must be an object");
    admit::KnownKeys(item.AsObject(), kCriterionKeys, "completion criterion");
    criteria.push_back(criterionFromRecord(item.AsObject()));
  }
  std::stable_sort(criteria.begin(), criteria.end(),
                   [](const criterion& a, const criterion& b) { return a.CriterionID < b.CriterionID; });
  for (size_t i = 1; i < criteria.size(); ++i) {
    if (criteria[i - 1].CriterionID == criteria[i].CriterionID) {
      errors::Fail("completion criterion ids must be sorted and unique");
    }
  }
  return criteria;
}

admittedInput admitInput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("completion criteria input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, "completion criteria input");
  admit::SchemaVersion(in, 1, "completion criteria");
  admittedInput out;
  out.CompletionID = admit::RuleID(admit::Member(in, "completionId"), "completion criteria completionId");
  out.Criteria = criteriaArray(admit::Member(in, "criteria"));
  constexpr std::string_view nonClaimsContext = "completion criteria nonClaims";
  // TextArray's checks, admitting the caller's texts into one list of their
  // exact size beside the boundary's. Each text is trimmed and checked here, so
  // NormalizeSortedText's second pass could neither fail nor change one: the
  // list is sorted and checked unique where it lies.
  const json::Value& rawNonClaims = admit::Member(in, "nonClaims");
  if (!rawNonClaims.IsList()) errors::Fail("%s must be an array", {nonClaimsContext});
  const json::List& callerNonClaims = rawNonClaims.AsList();
  std::vector<std::string> nonClaims;
  nonClaims.reserve(kBoundaryNonClaims.size() + callerNonClaims.size());
  nonClaims.assign(kBoundaryNonClaims.begin(), kBoundaryNonClaims.end());
  for (const json::Value& claim : callerNonClaims) nonClaims.push_back(admit::NonEmptyText(claim, nonClaimsContext));
  if (callerNonClaims.empty()) errors::Fail("%s must be non-empty", {nonClaimsContext});
  std::sort(nonClaims.begin(), nonClaims.end());
  if (std::adjacent_find(nonClaims.begin(), nonClaims.end()) != nonClaims.end()) {
    errors::Fail("%s must be unique", {nonClaimsContext});
  }
  out.NonClaims = std::move(nonClaims);
  return out;
}

// Returns the criterion's record, its lists moved out of `c`, which keeps its
// single texts.
json::Value criterionJSON(criterion& c) {
  // Each member moved in once: an initializer list would copy every list.
  return json::OrderedObject(13)
      .Add("blocker", c.Blocker ? json::Value(*c.Blocker) : json::Value())
      .Add("blocksCompletion", c.BlocksCompletion)
      .Add("criterion", c.Criterion)
      .Add("criterionClass", c.CriterionClass)
      .Add("criterionId", c.CriterionID)
      .Add("evidenceRefs", admit::StringSliceToAny(std::move(c.EvidenceRefs)))
      .Add("failsWhen", admit::StringSliceToAny(std::move(c.FailsWhen)))
      .Add("nonClaims", admit::StringSliceToAny(std::move(c.NonClaims)))
      .Add("owner", c.Owner)
      .Add("proofRefs", admit::StringSliceToAny(std::move(c.ProofRefs)))
      .Add("status", c.Status)
      .Add("structuredDecisionRefs", admit::StringSliceToAny(std::move(c.StructuredDecisionRefs)))
      .Add("validatorRefs", admit::StringSliceToAny(std::move(c.ValidatorRefs)))
      .Done();
}

report::RuleResult ruleResult(const criterion& c, json::Value record) {
  std::string status;
  std::string message;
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
  for (std::string_view status : kCriterionStatuses) {
    counts[status] = static_cast<int64_t>(
        std::count_if(criteria.begin(), criteria.end(), [&](const criterion& c) { return c.Status == status; }));
  }
  return counts;
}

}  // namespace

std::pair<report::Record, int> Build(json::Value input) {
  admittedInput in = admitInput(input);
  // The admitted record holds every text it needs: the document goes first.
  input = json::Value();
  json::List blockingIDs;
  json::List criteriaRecords;
  criteriaRecords.reserve(in.Criteria.size());
  std::vector<report::RuleResult> rules;
  rules.reserve(in.Criteria.size());
  for (criterion& c : in.Criteria) {
    c.BlocksCompletion = c.CriterionClass == "blocking" && !satisfying(c.Status);
    if (c.BlocksCompletion) blockingIDs.push_back(json::Value(c.CriterionID));
    json::Value record = criterionJSON(c);
    criteriaRecords.push_back(record);
    rules.push_back(ruleResult(c, std::move(record)));
  }

  report::Record out;
  out.SchemaVersion = 1;
  out.ReportKind = std::string(ReportKind);
  out.ReportID = in.CompletionID;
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
  out.Diagnostics.push_back({"criteria", std::move(criteriaRecords)});
  out.RuleResults = std::move(rules);
  out.NonClaims = admit::StringSliceToAny(std::move(in.NonClaims));
  const int exitCode = out.State == report::RecordState::passed ? 0 : 1;
  return {std::move(out), exitCode};
}

}  // namespace corvane::completioncriteria
