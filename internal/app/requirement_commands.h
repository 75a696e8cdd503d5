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
#pragma once

#include <functional>
#include <string_view>

namespace corvane::app {

// Publishes `content` at the repository-relative `nativePath` below the working
// directory. Returns normally on success; throws errors::Error and leaves the
// destination as it was on any failure.
void writeRepoRelativeOutputFile(std::string_view nativePath, std::string_view content);

// The stages at which writeRepoRelativeOutputFileWithHook calls its hook.
inline constexpr std::string_view outputStageTempWritten = "temp-written";  // after the mode is set
inline constexpr std::string_view outputStageBeforeReadBack = "before-read-back";
inline constexpr std::string_view outputStageBeforePublish = "before-publish";  // after the last checks but one

// Returns as writeRepoRelativeOutputFile; calls `hook` with the temporary file's
// name at each stage, so tests can change the tree between the checks.
void writeRepoRelativeOutputFileWithHook(
    std::string_view nativePath, std::string_view content,
    const std::function<void(std::string_view stage, std::string_view tempName)>& hook);

}  // namespace corvane::app
