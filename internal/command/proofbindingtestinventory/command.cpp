// The argument parser and the builder dispatch of `test-evidence-inventory`.
#include "internal/command/proofbindingtestinventory/proofbindingtestinventory.h"
#include "internal/command/testevidenceinventory/testevidenceinventory.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::proofbindingtestinventory {

namespace {

// Turns the arguments into a TestEvidenceInventoryArgs, then uses its projection and normalized
// flag to pick a builder. The parser checks each flag by itself, while the one refused combination
// is caught at dispatch. Both steps compare against these two constants, so an accepted name is
// also one the dispatch knows.
constexpr std::string_view projectionProofBinding = "proof-binding-derived";
constexpr std::string_view projectionDiscovery = "discovery-draft";

}  // namespace

TestEvidenceInventoryArgs ParseTestEvidenceInventoryArgs(const std::vector<std::string>& args) {
  TestEvidenceInventoryArgs out;
  // Presence is tracked apart from the values because an empty pointer is legal, and a second
  // --input-pointer must be refused even after an empty one.
  bool haveInput = false, havePointer = false, haveProjection = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasNext = i + 1 < args.size();
    if (a == "--input") {
      // The next argument is taken whatever it looks like, so "--input --projection" makes
      // "--projection" the path.
      if (haveInput || !hasNext || args[i + 1].empty())
        errors::Fail("test-evidence-inventory requires --input <path|->");
      out.InputPath = args[++i];
      haveInput = true;
    } else if (a == "--input-pointer") {
      // Unlike the other values, an empty pointer passes; it leaves the whole document selected.
      if (havePointer || !hasNext) errors::Fail("--input-pointer requires a JSON pointer");
      out.InputPointer = args[++i];
      havePointer = true;
    } else if (a == "--projection") {
      if (haveProjection || !hasNext || args[i + 1].empty()) {
        errors::Fail("test-evidence-inventory --projection requires proof-binding-derived or discovery-draft");
      }
      const std::string& value = args[++i];
      if (value != projectionProofBinding && value != projectionDiscovery) {
        errors::Fail("test-evidence-inventory --projection must be proof-binding-derived or discovery-draft");
      }
      out.Projection = value;
      haveProjection = true;
    } else if (a == "--normalized-inventory") {
      if (out.NormalizedInventory) errors::Fail("test-evidence-inventory accepts --normalized-inventory at most once");
      out.NormalizedInventory = true;
    } else {
      errors::Fail("unsupported argument for test-evidence-inventory: %s", {a});
    }
  }
  // Checked after the loop so that flags may come in any order.
  if (!haveInput) errors::Fail("test-evidence-inventory requires --input <path|->");
  return out;
}

report::Output BuildTestEvidenceInventoryOutput(const TestEvidenceInventoryArgs& args, json::Value input) {
  // The record's lists move into the value rather than being copied beside it.
  auto record = [](std::pair<report::Record, int> built) {
    // Only built.first is moved from, so reading built.second afterwards is sound.
    return report::Output{std::move(built.first).JSONValue(), built.second};
  };
  auto value = [](std::pair<json::Value, int> built) { return report::Output{std::move(built.first), built.second}; };
  if (args.Projection == projectionDiscovery) {
    if (args.NormalizedInventory) {
      errors::Fail("test-evidence-inventory --projection discovery-draft does not support --normalized-inventory");
    }
    return record(testevidenceinventory::BuildDiscoveryDraft(input));
  }
  if (args.Projection == projectionProofBinding) {
    // The unqualified builders are this namespace's own. BuildNormalized takes the document over
    // and can release it while working, whereas BuildReport only reads it.
    return args.NormalizedInventory ? value(BuildNormalized(std::move(input))) : record(BuildReport(input));
  }
  // From the parser, only an omitted --projection, left empty, gets here.
  return args.NormalizedInventory ? value(testevidenceinventory::BuildNormalized(input))
                                  : record(testevidenceinventory::Build(std::move(input)));
}

}  // namespace corvane::proofbindingtestinventory
