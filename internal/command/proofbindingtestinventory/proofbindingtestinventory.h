// The test evidence inventory derived from a compact requirement proof
// contract, and the entry of the `test-evidence-inventory` command.
//
// Every binding of the contract has one falsification witness route; each
// route becomes one "proof_route_candidate" entry whose test id is derived
// from the route id, whose owner comes from the requirement source, and whose
// command refs are derived from the route's verify commands (never run). The
// derived inventory passes the ordinary inventory evaluation before anything
// is returned; its normalized form carries a projection summary that maps
// every route to its entry and is admitted again before it is returned.
//
//   proofbindingtestinventory::Projection p = proofbindingtestinventory::Project(input);  // throws
//   auto [record, code] = proofbindingtestinventory::BuildReport(input);
//
//   // The command: parse the arguments, read and select the input, build.
//   auto args = proofbindingtestinventory::ParseTestEvidenceInventoryArgs(rest);  // throws
//   report::Output out = proofbindingtestinventory::BuildTestEvidenceInventoryOutput(args, document);
//
// Everything here is a pure function of its arguments.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::proofbindingtestinventory {

struct Projection {
  std::vector<std::string> CommandRefs;  // every derived command ref, sorted, unique
  json::List Entries;                    // the derived entries, by test id
  json::Value Inventory;                 // the derived direct inventory document
  json::List RouteEntryMappings;         // by witness route id
};

// Returns the derived inventory of a proof-binding-derived input after it has
// passed the inventory evaluation. Throws the first failure.
Projection Project(const json::Value& input);

// Returns the inventory report of the derived inventory and its exit code.
// Throws Project's failures.
std::pair<report::Record, int> BuildReport(const json::Value& input);

// Returns the admitted normalized envelope of the derived inventory, with its
// projection summary, and exit code 0. Throws the first failure. The document
// is released once the inventory is derived from it.
std::pair<json::Value, int> BuildNormalized(json::Value input);

// Writes the canonical bytes of BuildNormalized's value in `layout` to `write`
// as they are made, never holding the envelope whole as a value; returns its
// exit code, 0. Throws BuildNormalized's failures before anything is written.
int WriteNormalized(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

// The parsed arguments of `test-evidence-inventory`.
struct TestEvidenceInventoryArgs {
  std::string InputPath;     // "-" reads standard input
  std::string InputPointer;  // empty: the whole document
  bool NormalizedInventory = false;
  std::string Projection;  // "", "proof-binding-derived" or "discovery-draft"
};

// Returns the arguments after the route token, parsed left to right.
// Throws the first refusal ("test-evidence-inventory requires --input <path|->", ...).
TestEvidenceInventoryArgs ParseTestEvidenceInventoryArgs(const std::vector<std::string>& args);

// Returns the value to write and its exit code for the selected input, by the
// builder the flags choose. Throws the builder's failure or the refusal of
// --normalized-inventory with the discovery draft. A document moved in may be
// released before the value is built.
report::Output BuildTestEvidenceInventoryOutput(const TestEvidenceInventoryArgs& args, json::Value input);

}  // namespace corvane::proofbindingtestinventory
