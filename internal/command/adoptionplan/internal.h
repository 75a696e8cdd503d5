// The per-intent table, shared by the package's files.
#pragma once

#include "internal/command/adoptionplan/adoptionplan.h"

namespace corvane::adoptionplan {

struct intentPlan {
  std::optional<std::string> CapabilityMapTrustMode;
  std::string Class;
  std::vector<Task> Tasks;
};

// Returns the plan parts of `intent`, or nothing for an unknown intent.
std::optional<intentPlan> intentPlanFor(std::string_view intent);

// Returns the four plan non-claims, in order.
std::vector<std::string> boundaryNonClaims();

}  // namespace corvane::adoptionplan
