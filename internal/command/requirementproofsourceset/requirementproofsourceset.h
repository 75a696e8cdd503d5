// Normalisation of a caller-declared set of proof-route declaration sources
// into one canonical contract, or into the input of the requirement proof
// resolver.
//
// The input carries the source index (one row per source: id, path, SHA-256,
// role, non-claims), the text of every source file, the canonical envelope every
// contract must carry and an optional projection. Each selected source's text
// must hash to its row's digest and parse as one JSON object; a contract source
// is admitted as it is, a compact fragment is first inflated into a contract;
// all of them are concatenated and the merged contract is admitted again, so
// that rows declared twice across sources are refused. Nothing is read from
// disk: the texts come inside the input.
//
//   auto [document, exitCode] = requirementproofsourceset::Build(input);  // throws
#pragma once

#include <utility>

#include "internal/kernel/json/json.h"

namespace corvane::requirementproofsourceset {

// Returns the output document (schema version 2, with `contract` or
// `resolverInput`) and exit code 0; throws the first violated rule. The
// document is released once admitted, before any source is decoded.
std::pair<json::Value, int> Build(json::Value input);

}  // namespace corvane::requirementproofsourceset
