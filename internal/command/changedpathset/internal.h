// Package-internal: the envelope content before the envelope builder sorts,
// bounds and re-derives it.
#pragma once

#include "internal/command/changedpathset/changedpathset.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"

namespace corvane::changedpathset {

// Returns what AgentEnvelope hands to agentenvelope::Build for `result`.
agentenvelope::Input EnvelopeInput(const Result& result);

}  // namespace corvane::changedpathset
