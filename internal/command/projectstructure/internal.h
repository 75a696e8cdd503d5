// Inside the project structure scaffold: the materialization manifest and the
// helpers the scaffold and its agent envelope share. Not part of the package's
// interface; the tests reach them through it.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/gradualadoption/gradualadoption.h"
#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::projectstructure {

inline constexpr std::string_view kStatusPayloadAvailable = "payload_available";
inline constexpr std::string_view kStatusCallerContentRequired = "caller_content_required";
inline constexpr std::string_view kSourceProjectScaffold = "project_scaffold";
inline constexpr std::string_view kSourceRepoProfileScaffold = "repo_profile_scaffold";
inline constexpr std::string_view kSourceBootstrapManifest = "bootstrap_manifest";

// The three admitted paths of the planner inputs.
struct projectPathSet {
  std::string BootstrapInputPath;
  std::string RepoProfileScaffoldInputPath;
  std::string WorkflowInputPath;
};

// A source report's identity and state, and the stable hash of its whole text.
struct sourceReport {
  const report::Record* Identity;
  std::string StableHash;
};

// What the manifest is built from. Views only: the caller keeps every value
// alive for the call.
struct materializationInput {
  const json::Value& AdoptionWorkflowInput;
  const json::Value& BootstrapInput;
  json::Value& BootstrapManifest;  // the members of its files are moved into the manifest
  const projectPathSet& Paths;
  const json::Value& RepoProfileInput;
  const json::Value& RepoProfilePlan;
  std::string_view ScaffoldID;
  std::vector<sourceReport> SourceReports;  // profile plan, bootstrap, workflow plan
  // False where only the contents' digests are read (the agent envelope): a
  // payload's text is then hashed as it is made and never held.
  bool KeepContents = true;
  // When given, the entries of the repository profile scaffold input and of
  // the bootstrap input made before their planners took their long members, or
  // the error making one threw, thrown in its place.
  const json::Object* RepoProfileInputFile = nullptr;
  std::exception_ptr RepoProfileInputFileError = nullptr;
  const json::Object* BootstrapInputFile = nullptr;
  std::exception_ptr BootstrapInputFileError = nullptr;
  // The same for the derived adoption workflow input, made before the
  // workflow planner took it (AdoptionWorkflowInput is then not read).
  const json::Object* WorkflowInputFile = nullptr;
  std::exception_ptr WorkflowInputFileError = nullptr;
};

// The manifest and the paths of the payload files whose content was left out
// because it holds a secret-like value.
struct materializationManifest {
  json::Value Manifest;
  std::vector<std::string> WithheldPaths;
};

// Returns the manifest: the three planner inputs, the bootstrap manifest's
// files (the one at the profile plan's path replaced by the profile draft),
// sorted by path, with the follow-up commands and the source report
// references. Throws a refused path, a writer error, or "project structure
// scaffold file paths must be sorted and unique".
materializationManifest buildMaterializationManifest(const materializationInput& in, const cliexec::Renderer& renderer);

// Returns one payload file entry: the admitted path, the payload's pretty
// canonical text and its digest, or, when the payload holds a secret-like
// value, the entry without content that asks the caller for it. Throws a
// refused path or a writer error.
// Without `keepContent`, the entry is the same but for a null content.
json::Object payloadFile(std::string_view path, std::string_view purpose, std::string_view source,
                         const json::Value& payload, const std::optional<std::vector<std::string>>& nonClaims,
                         bool keepContent = true);

// Writes a content text to the function it is given, in pieces.
using contentWriter = std::function<void(const std::function<void(std::string_view)>&)>;

// A candidate file of a manifest written as it is emitted: every member of its
// entry but the content, and what writes the content.
struct writtenFile {
  // contentKind, contentSha256, materializationStatus, nonClaims, path,
  // purpose and source; contentSha256 is null until a content is written.
  json::Object Members;
  contentWriter Content;  // empty for a null content
};

// The manifest of buildMaterializationManifest with each content left to be
// written as it is emitted.
struct writtenManifest {
  size_t CallerContentRequiredCount = 0;
  std::vector<writtenFile> Files;  // sorted by path
  std::string ManifestID;
  json::List NextCommands;
  size_t PayloadFileCount = 0;
  json::List SourceReports;
  std::vector<std::string> WithheldPaths;
};

// What the written manifest is made of; the values it reads (the payloads, the
// draft and the bootstrap) must live until it is written.
struct writtenManifestInput {
  const gradualadoption::EmittedBootstrap& Bootstrap;
  const projectPathSet& Paths;
  const json::Value& RepoProfilePlan;
  std::string_view ScaffoldID;
  std::vector<sourceReport> SourceReports;  // profile plan, bootstrap, workflow plan
  // The three planner inputs' files, in that order: made by writtenPayloadFile,
  // or the error making one threw, thrown in its place.
  std::vector<std::pair<std::optional<writtenFile>, std::exception_ptr>> InputFiles;
};

// Returns payloadFile's entry with its content left to be written: the
// payload's pretty canonical text, read from `payload` when it is written
// unless `holdText`, which makes the text now (for a payload that will not
// stay as it is). Throws as payloadFile does.
writtenFile writtenPayloadFile(std::string_view path, std::string_view purpose, std::string_view source,
                               const json::Value& payload, const std::optional<std::vector<std::string>>& nonClaims,
                               bool holdText = false);

// Writes `compact`, a value as the canonical writer lays it out compact, to
// `write` in pieces in the pretty layout that writer gives the same value at
// `depth` of a pretty document (the lines after the first indented for that
// depth; a final line feed is copied as it stands). A held payload is kept
// compact, about a third of its pretty text.
void writePrettyOfCompact(std::string_view compact, size_t depth, const std::function<void(std::string_view)>& write);

// Returns the manifest of buildMaterializationManifest with the same checks in
// the same order, its contents left to be written. Throws as it does.
writtenManifest buildWrittenManifest(const writtenManifestInput& in, const cliexec::Renderer& renderer);

// Emits the written manifest; each content is written, and its digest set in
// its file's members, as it comes. Throws only a writer error.
template <stablejson::Emitter E>
void emitWrittenManifest(E& e, writtenManifest& m);

// Returns the manifest value that materializationManifestSummary and the
// scaffold record read, without contents: call once the manifest is emitted.
json::Value writtenManifestSummarySource(const writtenManifest& m);

// Returns the stable hash reference of a record, its text hashed as it is made.
std::string recordStableHash(const report::Record& record);

// Returns the stable hash of the whole record that `record`, which holds its
// plan, stands for: its "plan" diagnostic, null, is `plan`, and its non-claims,
// empty, are the plan's own, both read in place. Both are as they were on
// return.
std::string heldPlanRecordStableHash(report::Record& record, json::Value& plan);

// Returns one reference per source report, in order.
json::List sourceReportRefs(const std::vector<sourceReport>& reports);

// Returns the summary of a manifest that the scaffold report carries.
json::Value materializationManifestSummary(const json::Value& manifest);

// Throws "project structure scaffold file paths must be sorted and unique"
// unless every file of the sorted list has its own non-empty text path.
void assertUniquePaths(const json::List& files);

// Returns "<purpose>; materialization status <status>." and the content hash
// when the file has one.
std::string projectStructureFilePurpose(const json::Value& file);

// Returns the role of a file in the envelope's context references.
std::string_view projectStructureFileRole(const json::Value& file);

// Returns the value's text, or empty text when it is not a string.
inline std::string_view textOf(const json::Value& v) { return v.IsString() ? std::string_view(v.AsString()) : ""; }

}  // namespace corvane::projectstructure
