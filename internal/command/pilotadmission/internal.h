// The admitted pilot records, the failure list and the small admission
// functions shared by the section admitters.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/pilotadmission/pilotadmission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/json/json.h"

namespace corvane::pilotadmission {

// Pilot failures in the order recorded; each becomes one failed rule result.
using failureList = FailureLog;

// The closed vocabularies of values that are kept as given, in table order.
inline constexpr std::string_view blockingStatuses[] = {"witness_backed", "explicitly_deferred"};
inline constexpr std::string_view stackDiversityDimensions[] = {"docs_spec_layout", "generated_artifact_policy",
                                                                "language_runtime_test_shape",
                                                                "proof_environment_classes", "repository_topology"};
inline constexpr std::string_view cacheInvalidationClasses[] = {"package_version", "profile", "schema", "source"};
inline constexpr std::string_view cacheExpectedOutcomes[] = {"invalidate_output"};

struct admittedBlockingRequirement {
  std::string Evidence;
  std::string Owner;
  std::string RequirementID;
  std::string Status;  // as given (empty for a non-text)
};

struct admittedBlockingDisposition {
  int64_t ExplicitlyDeferredRequirements = 0;
  std::vector<admittedBlockingRequirement> Requirements;  // ascending by requirement id
  int64_t TotalBlockingRequirements = 0;
  int64_t WitnessBackedRequirements = 0;
};

struct admittedAgentReportRoute {
  std::string ArtifactPath;
  std::string Command;
  std::string ExpectedUpdatePath;
  std::string ReportKind;
  std::string SchemaID;
  std::string TaskType;
};

struct admittedCacheScheduler {
  std::vector<std::string> CacheKeyInputs;
  bool DestructiveConcurrencyAllowed = false;
  std::vector<std::string> InvalidationInputs;
  int64_t MaxParallelGroups = 0;
  std::vector<std::string> ParallelGroups;
  std::string SchedulerPolicy;
};

struct admittedTimingBudget {
  json::Value MaxAddedSeconds;  // the number as given, or the integer 0 after a failure
  bool MeasuredSeparately = false;
  std::string ReportArtifactPath;
  bool TrackedFixtureAsBaseline = false;
};

struct admittedCustomRule {
  bool DowngradeGenericFailures = false;  // always false, whatever was declared
  std::string Owner;
  std::string Purpose;
  std::string RuleID;
};

struct admittedInfrastructureBudget {
  int64_t CopiedVerifierFileCount = 0;
  int64_t CustomRuleCount = 0;
  std::vector<admittedCustomRule> CustomRules;  // in the order given
  int64_t ManualTruthSurfaceCount = 0;
  int64_t ManualUpdateStepCount = 0;
  int64_t MaxCustomRuleCount = 0;
  int64_t MaxManualTruthSurfaceCount = 0;
  int64_t MaxManualUpdateStepCount = 0;
  int64_t MaxProfileLines = 0;
  int64_t ProfileLines = 0;
};

struct admittedFalsePositiveBudget {
  std::string DispositionOwner;
  std::string EnforcementMode;
  int64_t MaxAllowedFalsePositiveCount = 0;
  int64_t SampleWindowRuns = 0;
};

struct admittedRollback {
  std::string Owner;
  std::string RollbackCommand;
  std::string VersionPin;
};

// What the pilot reads of a demo's impact report, taken out of it at once so
// that no demo keeps its whole report while the others are evaluated.
struct impactReportFacts {
  json::Value ImpactState;                  // the report's impactState, unchanged
  int64_t ObligationEntries = 0;            // every entry of obligations; 0 when it is not a list
  int64_t ObligationObjects = 0;            // the entries that are objects
  std::vector<std::string> RequirementIDs;  // their requirementId texts
  std::vector<std::string> ChangeReasons;   // their changeReasons text entries
};

// How a demo's impact report is read, picked by readingFor from the size of
// its impact input:
//   value: the builder makes the report as a value, which is read and freed.
//     Picked for an input of fewer than kValueReadingLimit values, where the
//     report is small: the cheapest in time.
//   bytes: the builder writes the report's compact bytes, releasing the input
//     once admitted, and the facts are read from the bytes as they come, so
//     the report never stands whole beside the builder's admitted input.
//     Picked for every larger input: its memory follows what the pilot keeps.
enum class impactReading { value, bytes };
inline constexpr size_t kValueReadingLimit = 4096;

// Returns the reading for `impactInput`.
impactReading readingFor(const json::Value& impactInput);

// Evaluates `impactInput` once with the impact builder and returns the facts
// of its report. Marks in `sourceOwnedChanged` each path of `sourceOwned`
// (sorted) that the report's changedPaths hold, and records each of the
// report's failures, unless its state is "ok", as "impact demo failed:
// <failure>". Throws the builder's error for a malformed impact input.
impactReportFacts evaluateImpact(json::Value&& impactInput, const std::vector<std::string_view>& sourceOwned,
                                 std::vector<bool>& sourceOwnedChanged, failureList& failures, impactReading reading);

struct admittedImpactDemo {
  std::string DemoID;
  int64_t GeneratedMirrorPathCount = 0;
  impactReportFacts Report;
  int64_t SourceOwnedPathCount = 0;
};

struct admittedStackDiversityDimension {
  std::string Baseline;
  std::string Candidate;
  std::string Dimension;  // as given (empty for a non-text)
  std::string Evidence;
};

struct admittedStackDiversity {
  std::string BaselinePilotID;
  std::vector<admittedStackDiversityDimension> Dimensions;  // ascending by dimension
};

struct admittedCacheNegativeCheck {
  std::string CheckID;
  std::string Evidence;
  std::string ExpectedOutcome;               // as given (empty for a non-text)
  std::string InvalidatedInputClass;         // as given (empty for a non-text)
  bool LiveOrCredentialedCacheable = false;  // always false
};

// Everything the report reads, admitted in the contract's order.
struct admittedPilot {
  std::string PilotID;
  std::string RepositoryClass;
  admittedBlockingDisposition Blocking;
  std::vector<admittedAgentReportRoute> Routes;
  admittedCacheScheduler CacheScheduler;
  admittedTimingBudget Timing;
  admittedInfrastructureBudget Infrastructure;
  admittedFalsePositiveBudget FalsePositive;
  admittedRollback Rollback;
  std::vector<admittedImpactDemo> Demos;  // ascending by demo id
  std::optional<admittedStackDiversity> StackDiversity;
  std::vector<admittedCacheNegativeCheck> CacheChecks;  // ascending by check id
  std::vector<std::string> NonClaims;
  json::Value PilotMode;  // as the summary shows it
  std::string PackageVersionRef;
  failureList Failures;
};

// Returns the admitted pilot with its failure list. Throws the first admission
// error. With `owned` (the same document as `raw`, handed over), each demo's
// impact input is moved out of it to be evaluated rather than copied.
admittedPilot admitPilot(const json::Value& raw, const Options& options, json::Value* owned = nullptr);

// --- The sections, each in its own file. ------------------------------------

admittedCacheScheduler admitCacheScheduler(const json::Value& raw, failureList& failures);
admittedTimingBudget admitTimingBudget(const json::Value& raw, failureList& failures);
admittedInfrastructureBudget admitInfrastructureBudget(const json::Value& raw, failureList& failures);
admittedFalsePositiveBudget admitFalsePositiveBudget(const json::Value& raw, failureList& failures);
admittedRollback admitRollback(const json::Value& raw);

std::vector<admittedImpactDemo> admitImpactDemos(const json::Object& input, json::Object* owned, failureList& failures);
std::optional<admittedStackDiversity> admitStackDiversity(const json::Value& raw, failureList& failures,
                                                          const Options& options);
std::vector<admittedCacheNegativeCheck> admitCacheNegativeChecks(const json::Value& raw, failureList& failures,
                                                                 const Options& options);
void assertStackDiverseImpactCoverage(const std::vector<admittedImpactDemo>& demos, failureList& failures);

// --- Small admission functions. ---------------------------------------------

// Exact tests against a required JSON value: the type counts as well as the
// text, so the text "true" is not the boolean true.
inline bool isText(const json::Value& raw, std::string_view text) { return raw.IsString() && raw.AsString() == text; }
inline bool isTrue(const json::Value& raw) { return raw.IsBool() && raw.AsBool(); }
inline bool isFalse(const json::Value& raw) { return raw.IsBool() && !raw.AsBool(); }

// Returns the object, or throws "%s must be an object".
const json::Object& object(const json::Value& raw, std::string_view context);

// Returns the trimmed path: NonEmptyText, then SafeRepoRelativePath; throws their errors.
std::string safePath(const json::Value& raw, std::string_view context);

// Returns the paths sorted; every problem is recorded, never thrown. A bad item
// records its error and gives an empty list.
std::vector<std::string> safePathArray(const json::Value& raw, std::string_view context, failureList& failures);

// Returns safePathArray's paths as views: into `raw`'s own texts, which must
// outlive them, and into `changed` for a path that admission trims.
std::vector<std::string_view> safePathViews(const json::Value& raw, std::string_view context, failureList& failures,
                                            std::deque<std::string>& changed);

// Returns the integer, or records "%s must be an integer >= %d" and returns 0.
int64_t nonNegativeInteger(const json::Value& raw, std::string_view context, failureList& failures, int64_t minimum);

// Returns the number unchanged, or records "%s must be a finite number >= 0"
// and returns the integer 0.
json::Value nonNegativeNumber(const json::Value& raw, std::string_view context, failureList& failures);

// Records "%s must be sorted and unique" once when two neighbours are equal.
void assertSortedUniqueOrFail(const std::vector<std::string>& sorted, std::string_view context, failureList& failures);

// The same over the texts `key` gives of records sorted by them, read in place.
template <typename Record, typename Key>
void assertSortedUniqueOrFail(const std::vector<Record>& sorted, const Key& key, std::string_view context,
                              failureList& failures) {
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (key(sorted[i]) == key(sorted[i - 1])) {
      failures.push_back(std::string(context) + " must be sorted and unique");
      return;
    }
  }
}

// Records KnownKeys' refusal text as a pilot failure.
void knownKeysOrFail(const json::Object& record, admit::TextSet names, std::string_view context, failureList& failures);

// Returns the text of `raw` (empty for a non-text), for values kept as given.
std::string givenText(const json::Value& raw);

// Returns how a caller value kept as given is shown in the report: a member of
// `vocabulary` as it is; any other text as it is unless it is unsafe to show
// (secret-like, ill-formed or holding unsafe characters), then redacted.
std::string shownText(std::string_view text, admit::TextSet vocabulary);

}  // namespace corvane::pilotadmission
