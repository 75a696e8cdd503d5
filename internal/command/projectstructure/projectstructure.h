// The project structure scaffold: the complete starter layout of a new
// repository that adopts the workflow, joined from three planners.
//
// One caller document names the paths under which the caller will keep the
// three planner inputs, the adoption workflow section, the repository profile
// scaffold input and the gradual adoption bootstrap input. `BuildResultWithRenderer`
// runs the repository profile scaffold plan and the bootstrap on their parts,
// derives the adoption workflow input from the paths, the workflow section,
// the bootstrap and the profile plan, runs the workflow plan on it, checks
// that the profile plan and the bootstrap name the same paths, and lists
// every candidate file in a materialization manifest: the three planner
// inputs, the bootstrap's files and the drafted repository profile. The
// report "tessal.project-structure-scaffold" passes only when the paths agree,
// the bootstrap passed, the workflow plan is ready and no candidate payload
// holds a secret-like value (such a payload is left out of the manifest).
//
//   projectstructure::Result r = projectstructure::BuildResultWithRenderer(doc, renderer);  // throws
//   report::Output out = projectstructure::BuildWithRenderer(doc, renderer);          // throws
//   report::Output env = projectstructure::BuildEnvelopeWithRenderer(doc, renderer);  // throws
//
// Nothing reads the repository, writes a file or runs a command: the files
// are candidates that the caller may write after review.
#pragma once

#include <functional>
#include <string_view>

#include "internal/command/gradualadoption/gradualadoption.h"
#include "internal/command/scaffoldprofileplan/scaffoldprofileplan.h"
#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::projectstructure {

inline constexpr std::string_view ReportKind = "tessal.project-structure-scaffold";
inline constexpr std::string_view ManifestKind = "tessal.project-structure-scaffold-materialization-manifest";

// The outcome of one scaffold.
struct Result {
  json::Value AdoptionWorkflowInput;  // the derived adoption workflow input
  json::Value AdoptionWorkflowPlan;   // the plan object of the workflow result
  gradualadoption::BootstrapResult Bootstrap;
  int ExitCode = 1;      // 0 when the report passed, 1 when it failed
  json::Value Manifest;  // the materialization manifest
  report::Record Record;
  // The profile plan; its record holds the plan (scaffoldprofileplan::BuildResultHoldingPlan).
  scaffoldprofileplan::Result RepoProfile;

  // Returns the output document: adoptionWorkflowInput, adoptionWorkflowPlan,
  // bootstrapReport, exitCode, materializationManifest, repoProfileScaffoldPlan
  // and report.
  json::Value JSONValue() const;
};

// Writes the output document of BuildWithRenderer's value in `layout`, with its
// final line feed, to `write` in pieces as it is emitted, and returns its exit
// code. The document is taken: the payloads and the manifest's contents are
// written from it and from the planners' results where they lie, each content
// text as it is made, so no list is held more than once beside it. Throws the
// scaffold's errors before anything is written, then only a writer error.
int WriteScaffold(json::Value&& raw, const cliexec::Renderer& renderer, std::string_view layout,
                  const std::function<void(std::string_view)>& write);

// Returns the scaffold of an input document. Throws the first admission,
// planner or manifest error; failures of the joined plans (paths that
// disagree, a bootstrap that did not pass, a blocked workflow plan, a
// withheld payload) make a complete result whose report failed instead.
Result BuildResultWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer);

// Returns the output document with the result's exit code. Throws as
// BuildResultWithRenderer.
report::Output BuildWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer);

// Returns the bounded agent guidance envelope of a result with its exit code:
// file and command references, blocked preconditions for files that need the
// caller's content or review, and no payload body. Throws only an error of
// the canonical writer.
report::Output BuildEnvelopeFromResult(const Result& result);

// Returns BuildEnvelopeFromResult of BuildResultWithRenderer. Throws the
// errors of either.
report::Output BuildEnvelopeWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer);

// Returns the same envelope, taking the document: the bootstrap takes its long
// members and the rest is released before the envelope is built. Throws as
// the other form.
report::Output BuildEnvelopeWithRenderer(json::Value&& raw, const cliexec::Renderer& renderer);

}  // namespace corvane::projectstructure
