// The admitted migration input shared by the package's admission and planning.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::migrationplan {

struct sourceProofOwner {
  std::string OwnerID;
  std::string OwnerKind;
  std::string Path;
  std::string RetirementPolicy;
};

struct targetRef {
  std::string Path;
  std::string TargetID;
  std::string TargetKind;
};

struct parityEvidenceRef {
  std::string EvidenceID;
  std::string EvidenceRef;
  std::string NonClaim;
  std::string SourceOwnerID;
  std::string TargetID;
};

struct retirementCandidate {
  std::string OwnerID;
  std::string Reason;
  std::string RemovalRef;
};

struct followUpCommand {
  std::string Command;
  std::string CommandID;
  std::string NonClaim;
  std::string Owner;
  std::string Phase;
};

struct input {
  std::string MigrationID;
  std::vector<sourceProofOwner> SourceProofOwners;  // each list sorted by its id
  std::vector<targetRef> TargetRefs;
  std::vector<parityEvidenceRef> ParityEvidenceRefs;
  std::vector<retirementCandidate> RetirementCandidates;
  std::vector<std::string> RetainedOwners;  // sorted, unique
  std::vector<followUpCommand> FollowUpCommands;
  std::vector<std::string> NonClaims;  // trimmed, input order, repeats kept
};

// The five phases, in plan order.
inline constexpr std::string_view kPhaseOrder[] = {"baseline", "parallel-proof", "parity-check", "retire-old-owner",
                                                   "post-retirement-validation"};

// Returns the admitted input; throws the first failing check's error.
input admitInput(const json::Value& raw);

}  // namespace corvane::migrationplan
