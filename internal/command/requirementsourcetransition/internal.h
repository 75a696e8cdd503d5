// Declarations shared by the files of the transition package and its tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/jsonshape/jsonshape.h"

namespace corvane::requirementsourcetransition {

// The admitted input of one build.
struct admittedInput {
  json::Value Next;
  std::vector<std::string> NonClaims;
  json::Value Previous;
  std::string TransitionID;
};

// Returns the admitted input; throws the first admission error. The document
// is taken by value, and its snapshots are moved out of it.
admittedInput admitInput(json::Value raw);

// Returns the shapes of the input document and of the report value.
const jsonshape::Shape& transitionInputShape();
const jsonshape::Shape& transitionOutputShape();

// What the lattice and the summary read of one requirement: its id and its
// effective lifecycle, as views into the snapshot's model (or into a flat
// requirement) that must outlive it.
struct lifecycleRecord {
  std::string_view RequirementID;
  std::string_view State;
  const std::vector<std::string>* EvidenceRefs = nullptr;
  const std::vector<std::string>* ReplacementRequirementIDs = nullptr;
};

// Returns the records of a source's requirements in requirement id order (none
// unless it is admitted), read in place from its model: no flat requirement
// or review digest is built.
std::vector<lifecycleRecord> lifecycleRecords(const requirementsourceadmission::Source& source);

// Returns the lattice's failure texts for the records of two admitted
// snapshots, each in requirement id order; empty when the transition is allowed.
std::vector<std::string> recordTransitionFailures(const std::vector<lifecycleRecord>& previous,
                                                  const std::vector<lifecycleRecord>& next);

// Returns the lattice's failure texts for two admitted snapshots of one
// source, in the lattice's order; empty when the transition is allowed.
std::vector<std::string> recordTransitionFailures(const requirementsourceadmission::Source& previous,
                                                  const requirementsourceadmission::Source& next);

}  // namespace corvane::requirementsourcetransition
