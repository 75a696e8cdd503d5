// workspace-registry: checks what a caller declares about a package workspace
// (root manifest, packages, scripts, internal dependencies, lockfile text)
// against the policy declared in the same document.
//
// Nothing is read from disk and no script runs: the scripts are only split into
// shell-like tokens to find the package names passed through target options.
//
//   auto [record, exitCode] = workspaceregistry::Build(input);  // throws on admission
//   write(record.JSONValue(), exitCode);  // exit code 1 when a rule failed
//   int code = workspaceregistry::Write(std::move(doc), "pretty", sink);  // the same bytes, streamed
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::workspaceregistry {

// The report kind and id.
inline constexpr std::string_view reportKind = "tessal.workspace-registry";

// What a failure text shows in place of a script token that looks like a secret.
inline constexpr std::string_view redactedScriptToken = "<redacted-script-token>";

// The largest report, in bytes of its pretty canonical JSON, that Build returns.
// The package-scripts rule gives one failure for each package and each required
// script it lacks, so the report can grow with the product of two lists; its size
// is worked out before its failures are built, and a larger report is refused.
inline constexpr int64_t maxReportOutputBytes = 25165824;
inline constexpr std::string_view reportTooLargeMessage = "workspace registry report exceeds output byte limit";

// Returns the record of six rules and its exit code (0 passed, 1 failed). Throws
// the first admission failure, or reportTooLargeMessage when the record would
// pass maxReportOutputBytes. The document is taken, and released once admitted.
std::pair<report::Record, int> Build(json::Value input);

// Writes the canonical bytes of Build's report in `layout`, final line feed
// included, to `write` in pieces as they are made, and returns Build's exit
// code. Each failure text is made where it is written, so a report of many
// failures is never held. Throws as Build does before the first piece, and as
// the writer does: for a sink that holds the pieces until the last.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

// Returns the shell-like tokens of a script command: blanks (Unicode White_Space)
// split tokens outside quotes, quotes join and are dropped, a backslash escapes
// the next character except inside single quotes. Never fails.
std::vector<std::string> ShellLikeTokens(std::string_view command);

}  // namespace corvane::workspaceregistry
