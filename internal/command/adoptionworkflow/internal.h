// Declarations shared by the files of the adoption workflow package.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/adoptionworkflow/adoptionworkflow.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::adoptionworkflow {

inline constexpr std::string_view kOwner = "consumer_repository";
inline constexpr std::string_view kPlanKind = "tessal.adoption-workflow-plan";

// The staged-adoption scenarios, in the bytewise order of their texts.
enum class scenario { existingGradualAdoption, legacyProofMigration, newRepository, releaseChannel };

// The scenarios' texts, indexed by the enum.
inline constexpr std::string_view kScenarioTexts[] = {"existing_gradual_adoption", "legacy_proof_migration",
                                                      "new_repository", "release_channel"};

// Returns the scenario's text as the plan writes it.
inline std::string_view scenarioText(scenario s) { return kScenarioTexts[static_cast<size_t>(s)]; }

// One admitted input ref.
struct inputRef {
  std::string InputKind;
  std::string Path;
  std::string RefID;
};

// One missing prerequisite of the plan.
struct blocker {
  std::string BlockerID;
  std::string NonClaim;
  std::string Reason;
  std::vector<std::string> RequiredInputKinds;  // sorted; empty for the preset blocker
  std::string Scenario;
};

// Returns the reason with every run of characters outside a-z and 0-9 turned
// into one "-", without a leading or trailing "-".
std::string blockerSlug(std::string_view reason);

// Returns the blocker of `reason` for the scenario, its kinds sorted.
blocker newBlocker(scenario s, std::string_view reason, std::vector<std::string> requiredKinds);

// Returns the missing prerequisites of a plan, sorted by id. Only the presence
// of a preset and the set of input kinds among the refs count.
std::vector<blocker> workflowBlockers(scenario s, bool hasPreset, const std::vector<inputRef>& refs);

// Returns one failed rule result per blocker, or the single accepted rule.
std::vector<report::RuleResult> workflowRuleResults(const std::vector<blocker>& blockers);

// Returns the `workflow` section of a "tessal.adoption-workflow.v1" contract
// envelope, moved out of it; the rest is released. Throws the envelope's first
// failure.
json::Value WorkflowFromContractEnvelope(json::Value raw);

// Returns the plan and the record's identity and state (all the envelope reads
// of it), releasing the document once admitted. Throws the first admission failure.
Result PlanForEnvelope(json::Value raw, const cliexec::Renderer& renderer);

// Returns the blocker as the plan writes it.
json::Value blockerValue(const blocker& b);

}  // namespace corvane::adoptionworkflow
