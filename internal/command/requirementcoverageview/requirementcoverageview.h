// The requirement coverage view: which requirements, owner invariants and
// witness commands of a declared coverage universe are covered by declared
// proof routes and by caller-declared test evidence.
//
// One view input document (schema version 3) carries a requirement source, a
// requirement proof binding document or a compact proof contract, an optional
// test evidence inventory, the coverage universe, an optional owner invariant
// registry and a local environment policy. `BuildJSON` admits it, derives the
// coverage view record "tessal.requirement-coverage-view" (schema version 4)
// and returns it with exit code 1 when the record's state is "failed".
//
//   requirementcoverageview::BuildResult r = requirementcoverageview::BuildJSON(doc, {});  // throws
//   write(stablejson::MarshalLayout(r.Value, "pretty"));
//   return r.ExitCode;
//
// Nothing here reads files, runs tests or keeps state between calls; any
// number of threads may call the entry points at once.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/command/testevidenceinventory/testevidenceinventory.h"
#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/jsonshape/jsonshape.h"

namespace corvane::requirementcoverageview {

inline constexpr const char* viewKind = "tessal.requirement-coverage-view";
inline constexpr int64_t outputSchemaVersion = 4;
inline constexpr int64_t inputSchemaVersion = 3;
inline constexpr const char* fragmentKind = "tessal.requirement-coverage-fragment";
inline constexpr int64_t fragmentSchemaVersion = 2;

// The most bytes requirement-coverage-view writes. A row projects each test
// that names it whole, so one test that names N commands (or requirements, or
// invariants) makes N rows of N refs each: an output past this is refused in
// one line, and nothing of it is written. Realistic outputs at the 32 MiB
// input cap take about twice their input.
inline constexpr int64_t maxCoverageViewOutputBytes = 268435456;
inline constexpr std::string_view outputTooLargeMessage = "requirement coverage view exceeds output byte limit";

// Options of BuildJSON.
struct Options {
  bool AgentEnvelope = false;  // return the agent guidance envelope instead of the record
  cliexec::Renderer Renderer;  // spells the commands of the envelope
};

// A derived value and the exit code that goes with it.
struct BuildResult {
  json::Value Value;
  int ExitCode = 0;  // 1 when the record's state is "failed"
};

// Returns the coverage view record of a view input document and its exit code.
// Throws the first admission, derivation or self-check error.
BuildResult BuildJSON(const json::Value& input, const Options& options);

// Derives the coverage view record of a view input document and checks it as
// BuildJSON does, without keeping it: for a caller that only proves that the
// view can be derived. Throws as BuildJSON does.
void CheckDerivable(const json::Value& input);
// As above for a document the caller gives up: it is freed once admitted, so
// the derivation and its check never run beside it.
void CheckDerivable(json::Value&& input);
// As above for a document whose testEvidenceInventory member is null in place
// of a direct inventory given here admitted (testevidenceinventory's
// evaluation of it, the report's state set): the derivation reads it as it
// reads the admission of that inventory's canonical value.
void CheckDerivable(json::Value&& input, testevidenceinventory::Result&& inventory);

// Returns the Markdown document of the record, followed by one line feed, and
// the record's exit code. Throws as BuildJSON does.
BuildResult BuildMarkdown(const json::Value& input);

// Returns the self-contained HTML page of the record and the record's exit
// code. Throws as BuildJSON does.
BuildResult BuildHTML(const json::Value& input);

// The record and its HTML page, for the requirement browser.
struct BrowserDocument {
  json::Value Record;
  std::string HTML;
};

// Returns the coverage view record of a view input document and its HTML page,
// whatever the record's state. Throws as BuildJSON does.
BrowserDocument BuildBrowserDocument(const json::Value& input);

// ---------------------------------------------------------------------------
// Records that come back.
//
//   json::Value record = requirementcoverageview::AdmitOutput(decoded);  // throws
//   requirementcoverageview::AdmitSourceLink(record, source);           // throws
//   json::Value fragment = requirementcoverageview::SelectRequirements(record, {"REQ-A"});

// Returns a fresh copy (numbers as number text) of a coverage view record that
// passes the strict re-admission; throws the first violation.
json::Value AdmitOutput(const json::Value& record);

// Returns normally when `record` passes AdmitOutput's re-admission, throwing
// what it throws, without building the copy: for a caller that reads the
// record where it lies.
void CheckOutput(const json::Value& record);

// Returns what AdmitOutput returns for a record that CheckOutput admitted,
// made of `record` itself in place of a copy.
json::Value TakeCheckedOutput(json::Value&& record);

// Returns the structural shape of a coverage view record (both proof modes), for
// records that embed one. Built once.
const jsonshape::Shape& OutputShape();

// Returns normally when an admitted record agrees with the requirement source it
// names (identity, digest, non-claims, owner scope, rows, scenarios and
// non-claim definitions); throws the first disagreement.
void AdmitSourceLink(const json::Value& record, const requirementsourceadmission::Source& source);

// Returns the coverage fragment ("tessal.requirement-coverage-fragment", schema
// version 2) of the rows of an admitted record whose requirement id is selected.
json::Value SelectRequirements(const json::Value& record, const std::set<std::string, std::less<>>& requirementIDs);

// Returns the structural shape of a coverage fragment, built once.
const jsonshape::Shape& FragmentShape();

// ---------------------------------------------------------------------------
// The requirement view runner's logic, shared by the four requirement view
// commands (requirement-source-view, requirement-proof-view,
// requirement-coverage-view, requirement-spec-tree-view). The front door reads
// the input and writes the result; these functions parse and decide.

// The parsed view flags of one invocation.
struct RequirementViewArgs {
  bool AgentEnvelope = false;
  bool EmptyLocalEnvironmentPolicy = false;
  std::string Format = "json";                       // "json", "markdown" or "html"
  std::string InputPath;                             // a path or "-"
  std::string InputPointer;                          // empty: the whole document
  std::vector<std::string> LocalEnvironmentClasses;  // admitted, in the order given
  std::string OutputPath;                            // admitted repository-relative path, or empty
  std::string Scope;                                 // "graph", "slice" or empty
};

// Returns the parsed flags of `command`. `agentEnvelopeCommands` is the sorted
// list of commands that support --agent-envelope (named in one refusal).
// Throws the first refusal, e.g. "--agent-envelope requires --format json".
RequirementViewArgs ParseRequirementViewArgs(std::string_view command, const std::vector<std::string>& args,
                                             const std::vector<std::string>& agentEnvelopeCommands);

// What requirement-coverage-view writes: a JSON value (the agent envelope), a
// JSON record written as it is made (format json), or a text (markdown, html),
// and the exit code. Neither the HTML page nor the record is held whole:
// WriteText and WriteJSON write it to their argument in pieces as it is made
// from what Holder keeps.
struct CoverageViewOutput {
  bool IsText = false;
  std::string Text;                                                             // markdown
  std::function<void(const std::function<void(std::string_view)>&)> WriteText;  // html; throws a write error
  // The record in the JSON layout given (pretty or compact), with its final
  // line feed; throws the writer's error.
  std::function<void(std::string_view, const std::function<void(std::string_view)>&)> WriteJSON;
  // Keeps the texts that Value refers to, and the record a text was rendered
  // from, so that the caller decides when they are freed.
  std::shared_ptr<const void> Holder;
  json::Value Value;  // valid while this output lives
  int ExitCode = 0;
};

// Returns the output of requirement-coverage-view for the selected input value,
// which it frees once admitted. Throws the admission or derivation error, or
// outputTooLargeMessage where the output is known to pass
// maxCoverageViewOutputBytes before it is written (exit code 1, one diagnostic
// line); WriteText and WriteJSON throw outputTooLargeMessage once what they
// wrote passes it.
CoverageViewOutput BuildCoverageView(json::Value input, const RequirementViewArgs& args,
                                     const cliexec::Renderer& renderer);

// Returns the fixed one-line refusal of requirement-proof-view for this input
// and these flags, or the empty text when the proof view writer may run.
std::string ProofViewInputRefusal(const json::Value& input, const RequirementViewArgs& args);

}  // namespace corvane::requirementcoverageview
