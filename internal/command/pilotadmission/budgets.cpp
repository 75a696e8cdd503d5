// The cache scheduler, the timing, infrastructure and false-positive budgets
// and the rollback.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "internal/command/pilotadmission/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::pilotadmission {
namespace {

using admit::Member;

// Each table lists the keys that one object may hold, and is handed to the key check before a
// field is read. A key looked up with Member below has to be in its table too. The entries run in
// ascending byte order, capitals before small letters, so customRuleCount stands before
// customRules because 'C' sorts before 's'.
constexpr std::string_view kCacheSchedulerKeys[] = {"cacheKeyInputs",     "destructiveConcurrencyAllowed",
                                                    "invalidationInputs", "maxParallelGroups",
                                                    "parallelGroups",     "schedulerPolicy"};
constexpr std::string_view kTimingKeys[] = {"maxAddedSeconds", "measuredSeparately", "reportArtifactPath",
                                            "trackedFixtureAsBaseline"};
constexpr std::string_view kInfrastructureKeys[] = {"copiedVerifierFileCount",
                                                    "customRuleCount",
                                                    "customRules",
                                                    "manualTruthSurfaceCount",
                                                    "manualUpdateStepCount",
                                                    "maxCustomRuleCount",
                                                    "maxManualTruthSurfaceCount",
                                                    "maxManualUpdateStepCount",
                                                    "maxProfileLines",
                                                    "profileLines"};
constexpr std::string_view kCustomRuleKeys[] = {"downgradeGenericFailures", "owner", "purpose", "ruleId"};
constexpr std::string_view kFalsePositiveKeys[] = {"dispositionOwner", "enforcementMode",
                                                   "maxAllowedFalsePositiveCount", "sampleWindowRuns"};
constexpr std::string_view kRollbackKeys[] = {"owner", "rollbackCommand", "versionPin"};

// Handles one entry of customRules for admitInfrastructureBudget. A broken policy is added to the
// shared failure list and reading goes on, so one pass can gather several failures. The uniqueness
// of ruleId is not looked at here, since it takes the whole list; the caller does that once the
// rules are collected.
admittedCustomRule admitCustomRule(const json::Value& raw, failureList& failures) {
  constexpr std::string_view context = "tessal pilot custom rule";
  const json::Object& in = object(raw, context);
  knownKeysOrFail(in, kCustomRuleKeys, context, failures);
  // The test asks for an explicit false rather than for the absence of true, so a value that is
  // neither records the failure as well.
  if (!isFalse(Member(in, "downgradeGenericFailures"))) {
    failures.push_back("custom rules must not downgrade generic tessal failures");
  }
  admittedCustomRule out;
  out.RuleID = admit::RuleID(Member(in, "ruleId"), "custom rule ruleId");
  out.Owner = admit::NonEmptyText(Member(in, "owner"), "custom rule owner");
  out.Purpose = admit::NonEmptyText(Member(in, "purpose"), "custom rule purpose");
  // Set to the one permitted value, not copied from the input. When the input said otherwise, the
  // failure list is where that shows, not this field.
  out.DowngradeGenericFailures = false;
  return out;
}

}  // namespace

// Reads the scheduler section field by field. Policy breaches are appended to failures in the
// order of the checks, and the record is returned even when some were found, so a caller has to
// look at the list before relying on the result.
admittedCacheScheduler admitCacheScheduler(const json::Value& raw, failureList& failures) {
  constexpr std::string_view context = "tessal pilot cacheScheduler";
  const json::Object& in = object(raw, context);
  knownKeysOrFail(in, kCacheSchedulerKeys, context, failures);
  admittedCacheScheduler out;
  const json::Value& policy = Member(in, "schedulerPolicy");
  if (!isText(policy, "bounded_parallel_groups"))
    failures.push_back("cache scheduler policy must be bounded_parallel_groups");
  // Filled from the input whether or not the policy matched, unlike DestructiveConcurrencyAllowed
  // below, which is fixed to false.
  out.SchedulerPolicy = givenText(policy);
  if (!isFalse(Member(in, "destructiveConcurrencyAllowed"))) {
    failures.push_back("cache scheduler must not allow destructive concurrency");
  }
  out.DestructiveConcurrencyAllowed = false;
  out.CacheKeyInputs = safePathArray(Member(in, "cacheKeyInputs"), "cacheKeyInputs", failures);
  out.InvalidationInputs = safePathArray(Member(in, "invalidationInputs"), "invalidationInputs", failures);
  out.ParallelGroups = admit::NormalizeSortedTextArray(Member(in, "parallelGroups"), "parallelGroups", false);
  out.MaxParallelGroups = nonNegativeInteger(Member(in, "maxParallelGroups"), "maxParallelGroups", failures, 1);
  return out;
}

// The two flags are held to opposite values: measuredSeparately has to be true and
// trackedFixtureAsBaseline has to be false. Both are stored as read, so the record shows what was
// given even when a failure was added.
admittedTimingBudget admitTimingBudget(const json::Value& raw, failureList& failures) {
  constexpr std::string_view context = "tessal pilot timingBudget";
  const json::Object& in = object(raw, context);
  knownKeysOrFail(in, kTimingKeys, context, failures);
  admittedTimingBudget out;
  out.MeasuredSeparately = isTrue(Member(in, "measuredSeparately"));
  if (!out.MeasuredSeparately) failures.push_back("timing budget must be measured separately");
  out.TrackedFixtureAsBaseline = isTrue(Member(in, "trackedFixtureAsBaseline"));
  // Asks isFalse instead of reusing the stored flag. A value that is neither true nor false would
  // leave the stored flag false, and testing that flag alone would let it pass.
  if (!isFalse(Member(in, "trackedFixtureAsBaseline")))
    failures.push_back("tracked fixtures must not be timing baselines");
  out.MaxAddedSeconds = nonNegativeNumber(Member(in, "maxAddedSeconds"), "maxAddedSeconds", failures);
  out.ReportArtifactPath = safePath(Member(in, "reportArtifactPath"), "timing reportArtifactPath");
  return out;
}

// Works in three steps: collect the custom rules, read the counts and their limits, then compare
// them. The comparisons come last because they need both sides filled in, and they don't stop at
// the first breach, so one budget can record several.
admittedInfrastructureBudget admitInfrastructureBudget(const json::Value& raw, failureList& failures) {
  constexpr std::string_view context = "tessal pilot infrastructureBudget";
  const json::Object& in = object(raw, context);
  knownKeysOrFail(in, kInfrastructureKeys, context, failures);
  admittedInfrastructureBudget out;
  const json::Value& rules = Member(in, "customRules");
  // Without a list the failure is recorded and CustomRules stays empty. The later steps still run,
  // so a customRuleCount of 2 then adds a second failure for not matching zero records.
  if (!rules.IsList()) {
    failures.push_back("infrastructure budget must declare customRules array");
  } else {
    for (const json::Value& item : rules.AsList()) out.CustomRules.push_back(admitCustomRule(item, failures));
  }
  // Custom rules stay in the order given; an id may not repeat.
  std::vector<std::string> ids;
  ids.reserve(out.CustomRules.size());
  for (const admittedCustomRule& r : out.CustomRules) ids.push_back(r.RuleID);
  // The sort runs on a copy of the ids because the unique check needs equal ids side by side,
  // while out.CustomRules keeps its order. For example b, a, b becomes a, b, b, and the repeated b
  // is now next to itself.
  std::sort(ids.begin(), ids.end());
  assertSortedUniqueOrFail(ids, "custom rule ruleId", failures);

  // Uses the key both for the lookup and as the label handed to the reader, so the two can't drift
  // apart for any of the nine numbers below.
  auto count = [&](std::string_view key) { return nonNegativeInteger(Member(in, key), key, failures, 0); };
  out.CopiedVerifierFileCount = count("copiedVerifierFileCount");
  out.CustomRuleCount = count("customRuleCount");
  out.ManualTruthSurfaceCount = count("manualTruthSurfaceCount");
  out.ManualUpdateStepCount = count("manualUpdateStepCount");
  out.MaxCustomRuleCount = count("maxCustomRuleCount");
  out.MaxManualTruthSurfaceCount = count("maxManualTruthSurfaceCount");
  out.MaxManualUpdateStepCount = count("maxManualUpdateStepCount");
  out.MaxProfileLines = count("maxProfileLines");
  out.ProfileLines = count("profileLines");

  // Limits are inclusive: with maxProfileLines at 200, a profileLines of 200 passes and 201 fails.
  // The same holds for the other three pairs, and each limit is read from the same object as its
  // count.
  if (out.ProfileLines > out.MaxProfileLines) failures.push_back("profileLines must not exceed maxProfileLines");
  if (out.CustomRuleCount > out.MaxCustomRuleCount) {
    failures.push_back("customRuleCount must not exceed maxCustomRuleCount");
  }
  // The declared count must equal the number of records, not just stay under the limit. The cast
  // turns the unsigned size into a signed number, so both sides compare with the same signedness.
  if (static_cast<int64_t>(out.CustomRules.size()) != out.CustomRuleCount) {
    failures.push_back("customRuleCount must match exact customRules records");
  }
  if (out.ManualTruthSurfaceCount > out.MaxManualTruthSurfaceCount) {
    failures.push_back("manualTruthSurfaceCount must not exceed maxManualTruthSurfaceCount");
  }
  if (out.ManualUpdateStepCount > out.MaxManualUpdateStepCount) {
    failures.push_back("manualUpdateStepCount must not exceed maxManualUpdateStepCount");
  }
  // This count has no limit key to go with it; the bound is fixed at zero here.
  if (out.CopiedVerifierFileCount != 0) failures.push_back("copiedVerifierFileCount must be zero");
  return out;
}

admittedFalsePositiveBudget admitFalsePositiveBudget(const json::Value& raw, failureList& failures) {
  constexpr std::string_view context = "tessal pilot falsePositiveBudget";
  const json::Object& in = object(raw, context);
  knownKeysOrFail(in, kFalsePositiveKeys, context, failures);
  admittedFalsePositiveBudget out;
  const json::Value& mode = Member(in, "enforcementMode");
  // Only this one mode is accepted. The given text is still stored below, so a refused mode stays
  // visible in the record.
  if (!isText(mode, "non_blocking")) failures.push_back("false-positive budget enforcement must stay non_blocking");
  out.EnforcementMode = givenText(mode);
  out.SampleWindowRuns = nonNegativeInteger(Member(in, "sampleWindowRuns"), "sampleWindowRuns", failures, 1);
  out.MaxAllowedFalsePositiveCount =
      nonNegativeInteger(Member(in, "maxAllowedFalsePositiveCount"), "maxAllowedFalsePositiveCount", failures, 0);
  out.DispositionOwner = admit::NonEmptyText(Member(in, "dispositionOwner"), "false-positive dispositionOwner");
  return out;
}

// Takes no failure list, unlike the other sections, so a problem found here can't be noted and
// passed over. That is also why the keys go through admit::KnownKeys instead of knownKeysOrFail.
admittedRollback admitRollback(const json::Value& raw) {
  constexpr std::string_view context = "tessal pilot rollback";
  const json::Object& in = object(raw, context);
  admit::KnownKeys(in, kRollbackKeys, context);
  admittedRollback out;
  out.VersionPin = admit::NonEmptyText(Member(in, "versionPin"), "rollback versionPin");
  out.RollbackCommand = admit::DisplayOnlyCommandText(Member(in, "rollbackCommand"), "rollback command");
  out.Owner = admit::NonEmptyText(Member(in, "owner"), "rollback owner");
  return out;
}

}  // namespace corvane::pilotadmission
