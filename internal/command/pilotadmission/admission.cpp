// The pilot's top level in admission order, the repository profile, the
// blocking disposition, the agent report routes and the small admission
// functions every section uses.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "internal/command/pilotadmission/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/secretjson/secretjson.h"

namespace corvane::pilotadmission {
namespace {

using admit::Member;

constexpr int64_t kInputSchemaVersion = 2;

constexpr std::string_view kInputKeys[] = {
    "agentReportRoutes",
    "blockingRequirements",
    "cacheNegativeChecks",
    "cacheScheduler",
    "falsePositiveBudget",
    "impactDemo",
    "impactDemos",
    "infrastructureBudget",
    "metrics",
    "nonClaims",
    "packageVersionRef",
    "pilotId",
    "pilotMode",
    "profile",
    "rollback",
    "rolloutClaim",
    "schemaVersion",
    "stackDiversity",
    "timingBudget",
};
constexpr std::string_view kProfileKeys[] = {"commandMatcherBridge", "customRuleBoundary", "primaryLanguages",
                                             "repositoryClass",      "repositoryId",       "structuredWitnessCommands",
                                             "verifierCodeCopied"};
constexpr std::string_view kBlockingKeys[] = {"dispositionPolicy",    "explicitlyDeferredRequirements",
                                              "requirements",         "totalBlockingRequirements",
                                              "unmappedRequirements", "witnessBackedRequirements"};
constexpr std::string_view kBlockingRequirementKeys[] = {"evidence", "owner", "requirementId", "status"};
constexpr std::string_view kRouteKeys[] = {"artifactPath", "command",  "expectedUpdatePath",
                                           "reportKind",   "schemaId", "taskType"};

constexpr std::string_view kPilotModes[] = {"non_blocking"};
constexpr std::string_view kWitnessBacked = "witness_backed";
constexpr std::string_view kExplicitlyDeferred = "explicitly_deferred";
constexpr std::string_view kDispositionPolicy = "all_blocking_requirements_must_be_witnessed_or_explicitly_deferred";

// Runs one kernel check whose refusal is a pilot failure; returns its value, or
// `fallback` after recording the refusal's text.
template <typename F>
std::string recordedText(F check, failureList& failures, std::string fallback = {}) {
  try {
    return check();
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    failures.push_back(e.message());
    return fallback;
  }
}

std::string admitProfile(const json::Value& raw, failureList& failures) {
  constexpr std::string_view context = "tessal pilot profile";
  const json::Object& in = object(raw, context);
  admit::KnownKeys(in, kProfileKeys, context);
  admit::RuleID(Member(in, "repositoryId"), "tessal pilot repositoryId");
  std::string repositoryClass = admit::NonEmptyText(Member(in, "repositoryClass"), "tessal pilot repositoryClass");
  admit::NormalizeSortedTextArray(Member(in, "primaryLanguages"), "tessal pilot primaryLanguages", false);
  if (!isTrue(Member(in, "structuredWitnessCommands")))
    failures.push_back("profile must require structuredWitnessCommands");
  if (!isText(Member(in, "customRuleBoundary"), "profile_only")) {
    failures.push_back("profile customRuleBoundary must be profile_only");
  }
  if (!isFalse(Member(in, "verifierCodeCopied"))) {
    failures.push_back("profile must not copy repository-specific verifier code");
  }
  const json::Value& bridge = Member(in, "commandMatcherBridge");
  if (!isText(bridge, "compatibility_adapter_only") && !isText(bridge, "none")) {
    failures.push_back("profile commandMatcherBridge must be compatibility_adapter_only or none");
  }
  return repositoryClass;
}

admittedBlockingRequirement admitBlockingRequirement(const json::Value& raw, failureList& failures) {
  admittedBlockingRequirement out;
  if (!raw.IsObject()) {
    failures.push_back("blocking requirement must be an object");
    return out;
  }
  const json::Object& in = raw.AsObject();
  knownKeysOrFail(in, kBlockingRequirementKeys, "blocking requirement", failures);
  constexpr std::string_view idContext = "blocking requirement requirementId";
  const std::string trimmed =
      recordedText([&] { return admit::NonEmptyText(Member(in, "requirementId"), idContext); }, failures);
  out.RequirementID = recordedText([&] { return admit::RuleID(json::Value(trimmed), idContext); }, failures);
  const json::Value& status = Member(in, "status");
  if (!isText(status, kWitnessBacked) && !isText(status, kExplicitlyDeferred)) {
    failures.push_back("blocking requirement status must be witness_backed or explicitly_deferred");
  }
  out.Status = givenText(status);
  out.Owner =
      recordedText([&] { return admit::NonEmptyText(Member(in, "owner"), "blocking requirement owner"); }, failures);
  out.Evidence = recordedText(
      [&] { return admit::NonEmptyText(Member(in, "evidence"), "blocking requirement evidence"); }, failures);
  return out;
}

admittedBlockingDisposition admitBlockingDisposition(const json::Object& in, failureList& failures) {
  knownKeysOrFail(in, kBlockingKeys, "blocking disposition", failures);
  if (!isText(Member(in, "dispositionPolicy"), kDispositionPolicy)) {
    failures.push_back(
        "blocking disposition policy must require witnessed or explicitly deferred blocking requirements");
  }
  admittedBlockingDisposition out;
  out.TotalBlockingRequirements =
      nonNegativeInteger(Member(in, "totalBlockingRequirements"), "totalBlockingRequirements", failures, 0);
  out.WitnessBackedRequirements =
      nonNegativeInteger(Member(in, "witnessBackedRequirements"), "witnessBackedRequirements", failures, 0);
  out.ExplicitlyDeferredRequirements =
      nonNegativeInteger(Member(in, "explicitlyDeferredRequirements"), "explicitlyDeferredRequirements", failures, 0);
  const int64_t unmapped = nonNegativeInteger(Member(in, "unmappedRequirements"), "unmappedRequirements", failures, 0);

  const json::Value& requirements = Member(in, "requirements");
  if (!requirements.IsList()) {
    failures.push_back("blocking disposition must declare requirements array");
  } else {
    out.Requirements.reserve(requirements.AsList().size());
    for (const json::Value& item : requirements.AsList())
      out.Requirements.push_back(admitBlockingRequirement(item, failures));
  }
  std::stable_sort(out.Requirements.begin(), out.Requirements.end(),
                   [](const auto& a, const auto& b) { return a.RequirementID < b.RequirementID; });
  assertSortedUniqueOrFail(
      out.Requirements, [](const admittedBlockingRequirement& r) -> const std::string& { return r.RequirementID; },
      "blocking requirement requirementId", failures);

  const auto records = static_cast<int64_t>(out.Requirements.size());
  const auto witnessed = std::count_if(out.Requirements.begin(), out.Requirements.end(),
                                       [](const auto& r) { return r.Status == kWitnessBacked; });
  const auto deferred = std::count_if(out.Requirements.begin(), out.Requirements.end(),
                                      [](const auto& r) { return r.Status == kExplicitlyDeferred; });
  const int64_t total = out.TotalBlockingRequirements;
  if (total == 0) failures.push_back("blocking disposition must cover at least one blocking requirement");
  if (records == 0) failures.push_back("blocking disposition must list exact blocking requirement records");
  if (unmapped != 0) failures.push_back("blocking disposition must not leave unmapped requirements");
  if (total != records) failures.push_back("totalBlockingRequirements must match exact blocking requirement records");
  if (out.WitnessBackedRequirements != witnessed) {
    failures.push_back("witnessBackedRequirements must match exact witness_backed requirement records");
  }
  if (out.ExplicitlyDeferredRequirements != deferred) {
    failures.push_back("explicitlyDeferredRequirements must match exact explicitly_deferred requirement records");
  }
  if (total != out.WitnessBackedRequirements + out.ExplicitlyDeferredRequirements) {
    failures.push_back("blocking disposition counts must exactly cover totalBlockingRequirements");
  }
  return out;
}

std::vector<admittedAgentReportRoute> admitAgentReportRoutes(const json::Value& raw, failureList& failures) {
  if (!raw.IsList()) errors::Fail("tessal pilot agentReportRoutes must be an array");
  const json::List& items = raw.AsList();
  if (items.empty()) failures.push_back("pilot must define at least one agent report route");
  std::vector<admittedAgentReportRoute> out;
  out.reserve(items.size());
  for (const json::Value& item : items) {
    constexpr std::string_view context = "tessal pilot agent report route";
    const json::Object& in = object(item, context);
    knownKeysOrFail(in, kRouteKeys, context, failures);
    admittedAgentReportRoute r;
    r.TaskType = admit::RuleID(Member(in, "taskType"), "tessal pilot taskType");
    r.ArtifactPath = safePath(Member(in, "artifactPath"), "tessal pilot artifactPath");
    r.SchemaID = admit::RuleID(Member(in, "schemaId"), "tessal pilot schemaId");
    r.Command = admit::DisplayOnlyCommandText(Member(in, "command"), "tessal pilot command");
    r.ReportKind = admit::RuleID(Member(in, "reportKind"), "tessal pilot reportKind");
    r.ExpectedUpdatePath = safePath(Member(in, "expectedUpdatePath"), "tessal pilot expectedUpdatePath");
    out.push_back(std::move(r));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.TaskType < b.TaskType; });
  std::vector<std::string> taskTypes;
  taskTypes.reserve(out.size());
  for (const admittedAgentReportRoute& r : out) taskTypes.push_back(r.TaskType);
  assertSortedUniqueOrFail(taskTypes, "pilot agent report route taskType", failures);
  return out;
}

// The summary echoes `pilotMode` whatever its type. A text goes through
// shownText; a list or object that holds anything unsafe to show is replaced
// by the redaction marker as a whole.
json::Value shownPilotMode(const json::Value& raw) {
  if (raw.IsString()) return json::Value(shownText(raw.AsString(), kPilotModes));
  if (!raw.IsList() && !raw.IsObject()) return raw;
  bool unsafe = false;
  try {
    unsafe = !secretjson::Scan(raw, "pilotMode").empty();
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    unsafe = true;  // a key the scan cannot even label
  }
  return unsafe ? json::Value(admit::redactedDiagnosticValue) : raw;
}

// Parses JSON number text as a base-10 int64 with no fraction or exponent.
std::optional<int64_t> integerText(std::string_view text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

const json::Object& object(const json::Value& raw, std::string_view context) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {context});
  return raw.AsObject();
}

std::string safePath(const json::Value& raw, std::string_view context) { return admit::RepoPathText(raw, context); }

namespace {

// safePathArray's checks and failures, each admitted path kept as
// `keep(item, path)` returns it.
template <typename Path, typename Keep>
std::vector<Path> admittedPaths(const json::Value& raw, std::string_view context, failureList& failures,
                                const Keep& keep) {
  if (!raw.IsList()) {
    failures.push_back(errors::Format("%s must be an array", {context}));
    return {};
  }
  std::vector<Path> out;
  out.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    try {
      out.push_back(keep(item, safePath(item, context)));
    } catch (const errors::Error& e) {
      errors::PassEnvironmentFailure(e);
      failures.push_back(e.message());
      return {};
    }
  }
  std::sort(out.begin(), out.end());
  if (out.empty()) failures.push_back(errors::Format("%s must be non-empty", {context}));
  assertSortedUniqueOrFail(
      out, [](std::string_view path) { return path; }, context, failures);
  return out;
}

}  // namespace

std::vector<std::string> safePathArray(const json::Value& raw, std::string_view context, failureList& failures) {
  return admittedPaths<std::string>(raw, context, failures,
                                    [](const json::Value&, std::string&& path) { return std::move(path); });
}

std::vector<std::string_view> safePathViews(const json::Value& raw, std::string_view context, failureList& failures,
                                            std::deque<std::string>& changed) {
  return admittedPaths<std::string_view>(raw, context, failures,
                                         [&](const json::Value& item, std::string&& path) -> std::string_view {
                                           if (path == item.AsString()) return item.AsString();
                                           return changed.emplace_back(std::move(path));
                                         });
}

int64_t nonNegativeInteger(const json::Value& raw, std::string_view context, failureList& failures, int64_t minimum) {
  std::optional<int64_t> value;
  if (raw.IsInteger()) value = raw.AsInteger();
  if (raw.IsNumber()) value = integerText(raw.AsNumber());
  if (value && *value >= minimum) return *value;
  failures.push_back(errors::Format("%s must be an integer >= %d", {context, minimum}));
  return 0;
}

json::Value nonNegativeNumber(const json::Value& raw, std::string_view context, failureList& failures) {
  if (raw.IsInteger() && raw.AsInteger() >= 0) return raw;
  if (raw.IsNumber()) {
    const std::string_view text = raw.AsNumber();
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value) && value >= 0) return raw;
  }
  failures.push_back(std::string(context) + " must be a finite number >= 0");
  return json::Value(int64_t{0});
}

void assertSortedUniqueOrFail(const std::vector<std::string>& sorted, std::string_view context, failureList& failures) {
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i] == sorted[i - 1]) {
      failures.push_back(std::string(context) + " must be sorted and unique");
      return;
    }
  }
}

void knownKeysOrFail(const json::Object& record, admit::TextSet names, std::string_view context,
                     failureList& failures) {
  try {
    admit::KnownKeys(record, names, context);
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    failures.push_back(e.message());
  }
}

std::string givenText(const json::Value& raw) { return raw.IsString() ? raw.AsString() : std::string(); }

std::string shownText(std::string_view text, admit::TextSet vocabulary) {
  if (vocabulary.Contains(text)) return std::string(text);
  return admit::RedactStructuralText(text);
}

admittedPilot admitPilot(const json::Value& raw, const Options& options, json::Value* owned) {
  if (!raw.IsObject()) errors::Fail("tessal pilot admission input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, "tessal pilot admission input");
  admit::SchemaVersion(in, kInputSchemaVersion, "tessal pilot admission");
  admittedPilot out;
  failureList& failures = out.Failures;
  out.PilotID = admit::RuleID(Member(in, "pilotId"), "tessal pilot pilotId");
  out.RepositoryClass = admitProfile(Member(in, "profile"), failures);
  out.Blocking = admitBlockingDisposition(
      object(Member(in, "blockingRequirements"), "tessal pilot blockingRequirements"), failures);
  out.Routes = admitAgentReportRoutes(Member(in, "agentReportRoutes"), failures);
  out.CacheScheduler = admitCacheScheduler(Member(in, "cacheScheduler"), failures);
  out.Timing = admitTimingBudget(Member(in, "timingBudget"), failures);
  out.Infrastructure = admitInfrastructureBudget(Member(in, "infrastructureBudget"), failures);
  out.FalsePositive = admitFalsePositiveBudget(Member(in, "falsePositiveBudget"), failures);
  out.Rollback = admitRollback(Member(in, "rollback"));
  out.Demos = admitImpactDemos(in, owned != nullptr ? &owned->AsObject() : nullptr, failures);
  out.StackDiversity = admitStackDiversity(Member(in, "stackDiversity"), failures, options);
  out.CacheChecks = admitCacheNegativeChecks(Member(in, "cacheNegativeChecks"), failures, options);
  out.NonClaims = admit::NormalizeSortedTextArray(Member(in, "nonClaims"), "tessal pilot nonClaims", false);

  const json::Value& mode = Member(in, "pilotMode");
  if (!isText(mode, "non_blocking")) failures.push_back("pilotMode must be non_blocking");
  out.PilotMode = shownPilotMode(mode);
  if (!isFalse(Member(in, "rolloutClaim"))) failures.push_back("rolloutClaim must be false for pilot admission");
  // The kernel's own reason (blank, not text, secret-like) is not shown.
  try {
    out.PackageVersionRef = admit::NonEmptyText(Member(in, "packageVersionRef"), "packageVersionRef");
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    failures.push_back("packageVersionRef must be non-empty");
  }
  if (options.RequireStackDiverseReleaseCandidate) assertStackDiverseImpactCoverage(out.Demos, failures);
  return out;
}

}  // namespace corvane::pilotadmission
