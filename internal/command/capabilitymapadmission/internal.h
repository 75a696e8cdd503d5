// The admitted capability map shared by the admission and the report.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::capabilitymapadmission {

inline constexpr size_t maxCapabilities = 32;
inline constexpr size_t maxScenarioShapesPerCapability = 16;
inline constexpr size_t maxScenarioAnchors = 256;
inline constexpr size_t maxRequiredVerificationCommands = 128;
inline constexpr size_t maxSummaryRunes = 280;
inline constexpr size_t maxQuestionRunes = 240;
inline constexpr size_t maxQuestionsPerScenario = 8;
inline constexpr size_t maxTextItems = 16;
inline constexpr size_t maxCommandRunes = 240;

struct repository {
  std::vector<std::string> NonClaims;
  std::vector<std::string> PrimaryLanguages;
  std::string RepositoryID;
};

struct proofScope {
  std::optional<std::string> BaseRef;
  std::string DirtyState;
  std::optional<std::string> HeadRef;
  std::vector<std::string> NonClaims;
  std::string ScopeID;
};

struct scenarioShape {
  std::optional<std::string> CandidateRequirementID;
  std::vector<std::string> NonClaims;
  std::vector<std::string> OwnerQuestions;
  std::vector<std::string> RequiredEvidence;
  std::string ScenarioID;
  std::string Summary;
};

struct capability {
  std::string CapabilityID;
  std::vector<std::string> NonClaims;
  std::string OwnerID;
  std::vector<std::string> RiskClasses;
  std::vector<scenarioShape> ScenarioShapes;  // ascending by scenario id
  std::vector<std::string> SourcePaths;
  std::string Summary;
};

struct scenarioAnchor {
  std::vector<std::string> CommandRefs;
  bool FalsificationWitness = false;
  std::vector<std::string> NonClaims;
  bool PositiveWitness = false;
  std::string ScenarioID;
  std::string Selector;
  std::string SourcePath;
  std::string Status;
};

struct verificationCommand {
  std::string Command;
  std::string CommandID;
  std::string EnvironmentClass;
  std::vector<std::string> NonClaims;
  std::string Reason;
};

struct input {
  std::string Authority;
  std::vector<capability> Capabilities;  // ascending by capability id
  std::string MapID;
  std::vector<std::string> NonClaims;
  proofScope ProofScope;
  repository Repository;
  std::vector<verificationCommand> RequiredVerification;  // ascending by command id
  std::vector<scenarioAnchor> ScenarioAnchors;            // ascending by anchor key
  std::string TrustMode;
};

// Returns the witness kind an evidence kind asks for ("positive" or
// "falsification"), or empty text for a kind outside the vocabulary.
std::string_view witnessKindFor(std::string_view evidenceKind);

// Returns the admitted map. Throws the first violation, its text beginning with
// the field path.
input admitInput(const json::Value& raw);

}  // namespace corvane::capabilitymapadmission
