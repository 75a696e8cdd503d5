// Declarations shared by the files of the transition package and its tests.
#pragma once

#include <string>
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

// Returns the lattice's failure texts for two admitted snapshots of one
// source, in the lattice's order; empty when the transition is allowed.
std::vector<std::string> recordTransitionFailures(const requirementsourceadmission::Source& previous,
                                                  const requirementsourceadmission::Source& next);
// The same for the two snapshots' requirement lists, in Requirements order.
std::vector<std::string> recordTransitionFailures(const std::vector<requirementsourceadmission::Requirement>& previous,
                                                  const std::vector<requirementsourceadmission::Requirement>& next);

}  // namespace corvane::requirementsourcetransition
