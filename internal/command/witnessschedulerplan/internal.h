// Admitted form of a witness scheduler plan input, shared by the package's
// admission and evaluation files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/witnesscommand/witnesscommand.h"

namespace corvane::witnessschedulerplan {

// Closed vocabularies, in the order "one of" messages list them.
inline constexpr std::array<std::string_view, 5> sideEffectClasses = {"destructive", "local_write", "network", "none",
                                                                      "shared_resource"};
inline constexpr std::array<std::string_view, 2> retryKinds = {"bounded", "none"};
inline constexpr std::array<std::string_view, 2> cancellationKinds = {"cooperative", "not_supported"};
inline constexpr std::array<std::string_view, 1> timeoutKinds = {"bounded"};

struct cancellationPolicy {
  std::optional<int64_t> GraceMs;
  std::string Kind;
};

struct retryPolicy {
  std::string Kind;
  int64_t MaxAttempts = 0;
};

struct timeoutPolicy {
  std::string Kind;
  int64_t TimeoutMs = 0;
};

struct policy {
  std::vector<std::string> CacheAdmissionRefs;
  cancellationPolicy CancellationPolicy;
  std::string CommandID;
  bool DeterministicOutput = false;
  std::vector<std::string> ExclusiveLocks;
  std::vector<std::string> InputSelectors;
  std::vector<std::string> NonClaims;
  std::vector<std::string> OutputSelectors;
  std::vector<std::string> ResourceReads;
  std::vector<std::string> ResourceWrites;
  retryPolicy RetryPolicy;
  std::string SideEffectClass;
  timeoutPolicy TimeoutPolicy;
};

struct admittedInput {
  std::vector<witnesscommand::Command> Commands;  // ascending by id
  std::vector<std::string> NonClaims;
  std::vector<policy> Policies;  // ascending by command id
  std::string SchedulerPlanID;
};

// Returns the admitted input; throws the first violation.
admittedInput admitInput(const json::Value& raw);

// Appends the failures of `command` against its policy `p`, in rule order.
void commandPolicyFailures(const witnesscommand::Command& command, const policy& p, std::vector<std::string>& out);

// Returns the pretty canonical size of the record Build returns for `input`,
// worked out without building the pair failures. Throws as Build does on an
// inadmissible input.
int64_t ReportSize(const json::Value& input);

}  // namespace corvane::witnessschedulerplan
