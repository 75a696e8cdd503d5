// Gradual adoption: the caller's declaration of a bounded, non-blocking first
// step of adopting the workflow in an existing repository, its report, and the
// fail-closed guidance that decides whether a declared enforcement level is
// backed by evidence.
//
// A gradual adoption profile names the repository, one module with its
// requirements and proof binding, the native witness commands, the agent
// report, a budget and a rollback. `Build` judges it and returns the report
// "tessal.gradual-adoption"; `BuildGuidance` takes such a report back as its
// source report, together with the scope evidence, owner route, agent guidance
// and advisory candidate boundaries, and returns the report
// "tessal.gradual-adoption-guidance" or, through `BuildGuidanceEnvelope`, an
// agent guidance envelope. Each entry also reads a profile contract envelope
// (schema "tessal.gradual-adoption-profile.v1").
//
//   report::Output out = gradualadoption::Build(raw);                // throws on inadmissible input
//   report::Output g = gradualadoption::BuildGuidance(raw, {});
//   report::Output env = gradualadoption::BuildGuidanceEnvelope(raw, {});  // never throws
//
// A report whose state is not "passed" is still a complete result: only its
// exit code 1 marks it. Nothing here reads files, runs commands or keeps state
// between calls.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::gradualadoption {

inline constexpr std::string_view ProfileSchema = "tessal.gradual-adoption-profile.v1";
inline constexpr std::string_view ReportKind = "tessal.gradual-adoption";
inline constexpr std::string_view GuidanceReportKind = "tessal.gradual-adoption-guidance";

// The report record and the witness plan ({commands, parallelGroups}) made
// from the profile's native witness commands.
struct AdoptionReportResult {
  report::Record Record;
  json::Value WitnessPlan;
};

// Returns the report of a gradual adoption input. Throws the first admission
// error of the input's top level, its witness vocabulary, commands or plan;
// faults inside the nested objects become failed rule results instead.
AdoptionReportResult BuildReport(const json::Value& raw);

// Returns the report's JSON value with exit code 0 when it passed, else 1.
// Throws BuildReport's errors. The document is taken by value and released
// once admitted.
report::Output Build(json::Value raw);

// Returns a copy of the `input` section of a profile contract envelope that
// holds `schema` and `input` only. Throws the envelope's first fault.
json::Object InputFromContractEnvelope(const json::Value& raw);

// Returns Build of the envelope's `input` section. Throws the envelope's or
// Build's errors. The envelope is taken by value: its section is moved out and
// the rest released.
report::Output BuildFromContractEnvelope(json::Value raw);

// The caller's overrides of a guidance input; an empty field is not given.
struct GuidanceOptions {
  std::string CheckedScope;
  std::string GuidanceMode;
  std::vector<std::string> TouchedRuleIDs;
};

// Returns the guidance report's JSON value with exit code 0 when its state is
// "passed", else 1. Throws the first error of the input's top level, source
// report or non-claims (and an invalid mode override). The document is taken by
// value and released once admitted.
report::Output BuildGuidance(json::Value raw, const GuidanceOptions& options);

// Writes the canonical bytes of BuildGuidance's report value in `layout` to
// `write` in pieces, each list of the input held once rather than built into a
// value twice, and returns its exit code. Throws BuildGuidance's errors, or the
// writer's before the first piece.
int WriteGuidance(json::Value raw, const GuidanceOptions& options, std::string_view layout,
                  const std::function<void(std::string_view)>& write);

// Returns the guidance input document assembled from a profile contract
// envelope with the sections `guidance` and `input`: the gradual adoption
// report built from `input` becomes its source report, the overrides replace
// the section's mode and scope. Throws the first fault.
json::Value GuidanceInputFromContractEnvelope(const json::Value& raw, const GuidanceOptions& options);

// Returns BuildGuidance of the document GuidanceInputFromContractEnvelope
// assembles, with no further overrides. Throws either's errors. The envelope is
// taken by value and released once its sections are read.
report::Output BuildGuidanceFromContractEnvelope(json::Value raw, const GuidanceOptions& options);

// Writes BuildGuidanceFromContractEnvelope's report as WriteGuidance writes the
// report, and returns its exit code. Throws either's errors.
int WriteGuidanceFromContractEnvelope(json::Value raw, const GuidanceOptions& options, std::string_view layout,
                                      const std::function<void(std::string_view)>& write);

// Returns the guidance as an agent guidance envelope with the guidance's exit
// code; inadmissible input gives the invalid-input envelope and 1. Never throws.
// The document is taken by value and released once admitted.
report::Output BuildGuidanceEnvelope(json::Value raw, const GuidanceOptions& options);

// Returns BuildGuidanceEnvelope of the assembled document; an unusable
// envelope gives the invalid-input envelope and 1. Never throws. The envelope
// is taken by value and released once its sections are read.
report::Output BuildGuidanceEnvelopeFromContractEnvelope(json::Value raw, const GuidanceOptions& options);

// ---------------------------------------------------------------------------
// Bootstrap: the first non-blocking adoption step planned from one bootstrap
// input document (six starter files, four starter payloads, three next
// commands), checked by running the gradual adoption report and the guidance
// report on what it generates. Nothing is written and nothing is run.
//
//   gradualadoption::BootstrapResult r = gradualadoption::BuildBootstrapResultWithRenderer(raw, renderer);
//   json::Value manifest = gradualadoption::BootstrapMaterializationManifest(r);
//   report::Output env = gradualadoption::BuildBootstrapEnvelopeWithRenderer(raw, renderer);  // never throws

// The outcome of one bootstrap.
struct BootstrapResult {
  json::List AgentActionPlan;             // the three agent action steps
  int ExitCode = 1;                       // 0 when the record passed
  std::vector<std::string> NextCommands;  // three display command lines
  json::Object Payloads;                  // adoptionGuidance, adoptionProfile, proofBinding, witnessPlanInput
  json::List PlannedFiles;                // six {path, payloadKey, purpose}, sorted by path
  report::Record Record;                  // "tessal.gradual-adoption-bootstrap"
  json::Value WitnessPlan;                // {commands, parallelGroups} of the admitted witness commands
  // For a result built for the digests of its payloads only: payload key to the
  // digest of the payload's pretty canonical text. Empty otherwise.
  json::Object PayloadDigests;

  // Returns the object with the keys agentActionPlan, exitCode, nextCommands,
  // payloads, plannedFiles, report and witnessPlan.
  json::Value JSONValue() const&;
  // Returns the same object, moving the result's members into it: for a result
  // written once, whose payloads may be large.
  json::Value JSONValue() &&;
};

// Returns the bootstrap of an input document. Throws the errors that stop it
// (top level, id, witness admission, either generated report); every other
// fault becomes a numbered failure of a complete result.
BootstrapResult BuildBootstrapResultWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer);

// Returns the bootstrap as BuildBootstrapResultWithRenderer does, but with its
// Payloads empty, its WitnessPlan null and each payload's digest in
// PayloadDigests: no payload and no payload text is held. `raw` gives up its
// long members; the caller releases it afterwards. `beforeTaking`, when given,
// is called with `raw` still whole, once the admissions that can stop the
// bootstrap have passed. Throws as the result builder.
BootstrapResult BuildBootstrapDigestsWithRenderer(json::Value& raw, const cliexec::Renderer& renderer,
                                                  const std::function<void()>& beforeTaking = {});

// Returns the result's JSON value and exit code. Throws as the result builder.
report::Output BuildBootstrapWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer);

// Writes the document of BuildBootstrapWithRenderer's value in `layout`, with
// its final line feed, to `write` in pieces as it is emitted, and returns the
// result's exit code. The document is taken: the payloads are written from it
// where its objects lie, so no payload is held beside it. Throws the
// bootstrap's errors before anything is written, then only a writer error.
int WriteBootstrapWithRenderer(json::Value&& raw, const cliexec::Renderer& renderer, std::string_view layout,
                               const std::function<void(std::string_view)>& write);

struct bootstrapPayloadParts;

// A bootstrap built to be written as it is emitted, for a caller that shows its
// result and its payloads' texts: the payloads are emitted from their parts and
// from the document where its objects lie, so no payload is held beside it.
//
//   gradualadoption::EmittedBootstrap b(raw, renderer);  // throws
//   b.EmitResult(e);                                      // BootstrapResult::JSONValue
//   b.WritePayload("proofBinding", write);                // its pretty canonical text
class EmittedBootstrap {
 public:
  // Builds the bootstrap of `raw`, which gives up its module requirement ids and
  // owner route and must outlive the object unchanged otherwise; `beforeTaking`,
  // when given, runs first with `raw` whole, once no admission can stop the
  // bootstrap. Throws as BuildBootstrapResultWithRenderer.
  EmittedBootstrap(json::Value& raw, const cliexec::Renderer& renderer, const std::function<void()>& beforeTaking = {});
  ~EmittedBootstrap();
  EmittedBootstrap(const EmittedBootstrap&) = delete;
  EmittedBootstrap& operator=(const EmittedBootstrap&) = delete;

  // Returns the result: its Payloads are empty and its WitnessPlan null.
  const BootstrapResult& Result() const { return result_; }

  // Returns the module requirement ids taken from the document, admitted and
  // sorted: the document's own list, in its order, where it was admitted as
  // it stood (admit::IsAscendingRuleIDs).
  const json::List& RequirementIDs() const;

  // Emits the object BootstrapResult::JSONValue gives for the kept result.
  // Throws only a writer error.
  void EmitResult(stablejson::TextEmitter& e);
  void EmitResult(stablejson::ValueEmitter& e);

  // Writes the pretty canonical text of the payload under `key` (a planned
  // file's payloadKey), final line feed included, to `write` in pieces. Throws
  // "bootstrap payload missing for planned file: %s" or a writer error.
  void WritePayload(std::string_view key, const std::function<void(std::string_view)>& write) const;

 private:
  const json::Value& raw_;
  std::unique_ptr<bootstrapPayloadParts> parts_;
  BootstrapResult result_;
};

// Returns the bootstrap input document assembled from the `input`, `guidance`
// and `bootstrap` sections of a profile contract envelope. Throws the first fault.
json::Object BootstrapInputFromContractEnvelope(const json::Value& raw);

// Returns the same document, taking the envelope: once its checks have passed,
// the sections' objects are moved into the document and the rest is released.
// Throws as BootstrapInputFromContractEnvelope.
json::Object BootstrapInputTakingContractEnvelope(json::Value&& raw);

// Returns BuildBootstrapWithRenderer of the assembled document. Throws either's errors.
report::Output BuildBootstrapFromContractEnvelopeWithRenderer(const json::Value& raw,
                                                              const cliexec::Renderer& renderer);

// Returns the agent guidance envelope of a bootstrap result. Never fails.
json::Value BootstrapEnvelope(const BootstrapResult& result);

// Returns the envelope with the result's exit code, or the invalid-input
// envelope and 1 when the bootstrap stops. Never throws. The document is taken
// by value: its long members are moved out and the rest released.
report::Output BuildBootstrapEnvelopeWithRenderer(json::Value raw, const cliexec::Renderer& renderer);

// Returns BuildBootstrapEnvelopeWithRenderer of the assembled document; an
// unusable contract envelope gives the invalid-input envelope and 1. Never throws.
report::Output BuildBootstrapEnvelopeFromContractEnvelopeWithRenderer(const json::Value& raw,
                                                                      const cliexec::Renderer& renderer);

// Returns the materialization manifest of a bootstrap result: one entry per
// planned file, with the payload's pretty canonical text and its SHA-256 or a
// caller-content marker. A result of BuildBootstrapDigestsWithRenderer gives
// each payload entry its digest and a null content. Throws when a planned
// payload is missing.
json::Value BootstrapMaterializationManifest(const BootstrapResult& result);

// Returns the manifest with the result's exit code. Throws the bootstrap's or
// the manifest's errors.
report::Output BuildBootstrapMaterializationManifestWithRenderer(const json::Value& raw,
                                                                 const cliexec::Renderer& renderer);

// Returns BuildBootstrapMaterializationManifestWithRenderer of the document
// assembled from a profile contract envelope. Throws the first fault.
report::Output BuildBootstrapMaterializationManifestFromContractEnvelopeWithRenderer(const json::Value& raw,
                                                                                     const cliexec::Renderer& renderer);

}  // namespace corvane::gradualadoption
