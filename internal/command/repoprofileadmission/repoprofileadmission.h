// Structural admission of a repository profile against caller-gathered facts.
//
// The input holds the profile "tessal.repo-profile.v1", the facts the caller
// observed in the repository (tracked files, package scripts, the root package
// name, the documentation policy's generated artifacts, every witness command
// with its environment classes) and the caller's environment policy. Admission
// stops at the first violation and throws it; the checks of the admitted profile
// against the facts collect every problem into the "tessal.repo-profile-structural"
// report, one failed rule per distinct failure text in bytewise order.
//
//   auto [record, exitCode] = repoprofileadmission::Build(input);  // throws
//   int code = repoprofileadmission::Write(std::move(input), "pretty", sink);  // the same bytes, streamed
//
// Nothing is read from the repository and no command is run: commands are only
// compared as text.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::repoprofileadmission {

inline constexpr const char* ReportKind = "tessal.repo-profile-structural";

// Returns the report and its exit code (0 when "passed", 1 when "failed");
// throws the first admission error, or the compiler's error for a package name
// pattern that is not a regular expression. The document is released once
// admitted.
std::pair<report::Record, int> Build(json::Value input);

// Writes the canonical bytes of Build's report in `layout` ("pretty" or
// "compact") to `write` as they are made, and returns Build's exit code: the
// failures naming one environment class each are formed as they are written.
// Throws what Build throws, before the first piece.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

}  // namespace corvane::repoprofileadmission
