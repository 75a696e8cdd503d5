// The adoption contract envelope: one aggregate document that bundles the
// contract envelopes of the adoption workflow plan, of gradual adoption (its
// report, guidance and bootstrap) and of pilot admission, so that a caller
// keeps one document for the whole adoption and asks for each view of it.
//
// `BuildWithRenderer` admits the aggregate whole, then runs exactly one child
// command on a fresh envelope that holds only the members that command reads,
// chosen by the mode:
//
//   adoptioncontract::Options o{.Mode = "bootstrap", .MaterializationManifest = true};
//   report::Output out = adoptioncontract::BuildWithRenderer(doc, o, renderer);  // throws
//
// What it returns is the child's own result with the child's exit code; the
// command adds no result of its own.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "internal/command/gradualadoption/gradualadoption.h"
#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::adoptioncontract {

inline constexpr std::string_view Schema = "tessal.adoption-contract-envelope.v2";

// The modes and the pilot variants, in ascending byte order.
inline constexpr std::array<std::string_view, 5> supportedModes = {"adoption", "bootstrap", "guidance", "pilot",
                                                                   "workflow"};
inline constexpr std::array<std::string_view, 3> supportedPilotVariants = {"all", "first", "stack-diverse"};

// What the caller asks for. An empty Pilot means "first".
struct Options {
  bool AgentEnvelope = false;
  bool MaterializationManifest = false;
  std::string Mode;
  std::string Pilot;
  gradualadoption::GuidanceOptions Guidance;
};

// Returns normally when the options go together. Throws the first refusal: an
// unknown mode or pilot variant, a flag that the mode does not take, or the
// agent envelope together with the materialization manifest.
void ValidateOptions(const Options& options);

// Returns the chosen child command's value and exit code: an object, or for
// the pilot variant "all" a list of the two pilot reports (exit code 1 when
// either failed). Throws an option or aggregate refusal, or the child's error.
// The document is taken by value: the mode's section is moved out of it and the
// rest released before the child command runs.
report::Output BuildWithRenderer(json::Value raw, const Options& options, const cliexec::Renderer& renderer);

}  // namespace corvane::adoptioncontract
