// The `witness-plan` command: admits a witness vocabulary and a catalogue of
// witness command records and returns their deterministic plan. Nothing is run.
//
// The input is either a direct witness-plan input
//   {"schemaVersion": 1 (optional), "vocabulary": {...}, "commands": [...]}
// or a projection input that derives the catalogue from the witness commands
// of a requirement proof bindings document:
//   {"projection": "requirement-bindings", "schemaVersion": 1,
//    "requirementProofBinding": {...}, "vocabulary": {...}}
//
//   json::Value plan = witnessplan::Build(input);  // throws errors::Error
//   witnessplan::Write(std::move(input), "pretty", write);  // the same plan's bytes
#pragma once

#include <functional>
#include <string_view>

#include "internal/kernel/json/json.h"

namespace corvane::witnessplan {

// Returns the plan's JSON object ({"commands", "parallelGroups"}); the command
// exits 0 whenever a plan is returned. Throws the first admission error. The
// document is taken by value and released once admitted.
json::Value Build(json::Value input);

// Writes Build's plan to `write` as its canonical bytes in `layout` ("pretty"
// or "compact"), made from the admitted commands as it is written (a plan
// record is several times its command's input). Throws as Build does: before
// the first piece for a direct input; for a projection input possibly after
// some pieces, which the caller drops (writeWhole holds every piece until the
// last).
void Write(json::Value input, std::string_view layout, const std::function<void(std::string_view)>& write);

}  // namespace corvane::witnessplan
