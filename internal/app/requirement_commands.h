// Publishing a rendered view to a repository-relative file (`--output <path>`).
//
// The file is published below the current working directory through an
// exclusive temporary file beside the destination and one final rename, so a
// reader sees either the old file or the complete new one. Every directory is
// reached one component at a time without following symbolic links, and before
// each stage the writer checks that nothing was swapped underneath it. Files
// are not synchronised to stable storage.
//
//   writeRepoRelativeOutputFile("docs/views/tree.html", html);   // throws on failure
//
// The writers of the requirement view commands choose the view builder by
// `--format`, call it once and write its result to standard output or, for the
// spec tree view with `--output`, publish it as that file.
#pragma once

#include <functional>
#include <string_view>

#include "internal/app/streams.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"

namespace corvane::app {

// Publishes `content` at the repository-relative `nativePath` below the working
// directory. Returns normally on success; throws errors::Error and leaves the
// destination as it was on any failure.
void writeRepoRelativeOutputFile(std::string_view nativePath, std::string_view content);

// Publishes as writeRepoRelativeOutputFile does the bytes that `produce` hands
// to the sink it is given, written to the temporary file as they come, so the
// content is never held whole. A throw from `produce` leaves the destination
// as it was. Checks the path before `produce` runs.
void writeRepoRelativeOutputFileFrom(std::string_view nativePath,
                                     const std::function<void(const std::function<void(std::string_view)>&)>& produce);

// The stages at which writeRepoRelativeOutputFileWithHook calls its hook.
inline constexpr std::string_view outputStageTempWritten = "temp-written";  // after the mode is set
inline constexpr std::string_view outputStageBeforeReadBack = "before-read-back";
inline constexpr std::string_view outputStageBeforePublish = "before-publish";  // after the last checks but one

// Returns as writeRepoRelativeOutputFile; calls `hook` with the temporary file's
// name at each stage, so tests can change the tree between the checks.
void writeRepoRelativeOutputFileWithHook(
    std::string_view nativePath, std::string_view content,
    const std::function<void(std::string_view stage, std::string_view tempName)>& hook);
void writeRepoRelativeOutputFileWithHook(
    std::string_view nativePath, const std::function<void(const std::function<void(std::string_view)>&)>& produce,
    const std::function<void(std::string_view stage, std::string_view tempName)>& hook);

// Publishes `value` in `layout` as the file at `outputPath` (never empty) and
// returns `exitCode`; a given error, or a failure to publish, is one diagnostic
// line on `err` and returns 1. Writes nothing to standard output.
int writeViewJSON(const json::Value& value, int exitCode, const errors::Error* error, std::string_view outputPath,
                  std::string_view layout, Writer& err);

// The writers of requirement-spec-tree-view, requirement-proof-view and
// requirement-source-view: each returns the process exit code (0 when the view
// was built and written).
// `inputBytes` is the size of the input document, which bounds what a result
// held in memory may take (writeWhole). The spec tree, proof and source views take the document.
int writeSpecTreeView(json::Value input, int64_t inputBytes, const requirementcoverageview::RequirementViewArgs& args,
                      Writer& out, Writer& err);
int writeProofView(json::Value input, int64_t inputBytes, const requirementcoverageview::RequirementViewArgs& args,
                   Writer& out, Writer& err);
int writeSourceView(json::Value input, int64_t inputBytes, const requirementcoverageview::RequirementViewArgs& args,
                    Writer& out, Writer& err);

}  // namespace corvane::app
