// Shared between the scan, the record writer and the admission.
#pragma once

#include "internal/command/repositoryinventory/repositoryinventory.h"

namespace corvane::repositoryinventory {

// Computes the identifier of `s` and checks the output limit; returns `s` with
// InventoryID set. Throws "repository inventory exceeds output byte limit" or
// the canonical writer's error.
Snapshot finalize(Snapshot s);

}  // namespace corvane::repositoryinventory
