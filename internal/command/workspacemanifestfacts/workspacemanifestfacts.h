// Normalised facts of a package workspace from caller-extracted manifest records.
//
// The caller gives the root manifest record and one record per package (name,
// named scripts, dependency maps under the fields listed in `dependencyFields`).
// `Build` admits them and returns the "tessal.workspace-manifest-facts" object:
// the package universe, the dependency edges between workspace packages, the
// manifests in canonical order, and package lists shaped for the workspace
// planning commands. No file is read and no version or script is interpreted.
//
//   report::Output out = workspacemanifestfacts::Build(input);   // throws the first admission error
//   // out.exitCode is always 0: an admitted input always passes.
//   workspacemanifestfacts::Write(std::move(input), "pretty", write);  // the same bytes, streamed
#pragma once

#include <functional>
#include <string_view>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::workspacemanifestfacts {

inline constexpr std::string_view ReportKind = "tessal.workspace-manifest-facts";

// Returns the facts object with exit code 0; throws the first admission error.
// The document is released once admitted.
report::Output Build(json::Value input);

// Writes the canonical bytes of Build's object in `layout` to `write` as they
// are made, the document released once admitted, and returns 0. The object
// lists every package four times over: it is never held whole as a value.
// Throws the first admission error before anything is written.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

}  // namespace corvane::workspacemanifestfacts
