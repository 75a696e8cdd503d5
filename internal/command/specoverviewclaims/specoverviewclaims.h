// Checks of the claims a caller extracted from a spec package's overview.
//
// A spec package keeps a prose overview ("overview.md") beside its requirement
// source ("requirements.v2.json"). The caller classifies overview lines as
// durable claims, examples or rationale, quoted text or code, and section
// headings, and declares the package's paths and requirement ids. `Build`
// admits that claim boundary document and returns the
// "tessal.spec-overview-claims" report: the two package paths must follow the
// package path, every durable claim must cite known requirement ids, and no
// other kind of claim may cite any. No Markdown or other file is read.
//
//   auto [record, exitCode] = specoverviewclaims::Build(input);  // throws
//   int code = specoverviewclaims::Write(std::move(input), "pretty", sink);  // the same bytes, streamed
//
// An inadmissible document throws one errors::Error naming the field ("spec
// overview claim claim.one lineNumber must be a positive integer"); path and
// citation findings are collected into the report instead.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::specoverviewclaims {

// The report kind and its schema version.
inline constexpr const char* ReportKind = "tessal.spec-overview-claims";
inline constexpr int64_t outputSchemaVersion = 1;

// Returns the report and its exit code (0 when "passed", 1 when "failed");
// throws the first admission error. The document is taken by value and let go
// once admitted.
std::pair<report::Record, int> Build(json::Value input);

// Writes the canonical bytes of Build's record in `layout` ("pretty" or
// "compact"), final line feed included, to `write` as they are made, and
// returns its exit code: each failure text is made where it is written, never
// held. Throws as Build does, before the first piece.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

}  // namespace corvane::specoverviewclaims
