// Judgement of a caller's completion criteria for one piece of work.
//
// Each criterion has a class (blocking, advisory, deferred), a declared status
// and opaque references to evidence, validators and proofs. `Build` checks that
// every criterion is declared consistently (a blocked criterion names its
// blocker, a satisfied one names evidence, the status fits the class) and fails
// the "tessal.completion-criteria" report when a blocking criterion is not
// satisfied. Nothing is run and no reference is followed.
//
//   auto [record, exitCode] = completioncriteria::Build(input);  // throws
//   int code = completioncriteria::Write(std::move(input), "pretty", sink);  // the same bytes, streamed
//
// An inadmissible input throws one `errors::Error` whose message starts with the
// field's context ("completion criterion status must be one of ...").
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::completioncriteria {

inline constexpr std::string_view ReportKind = "tessal.completion-criteria";

// Returns the report and its exit code (0 when "passed", 1 when "failed");
// throws the first admission error.
// The document is taken by value and released once admitted, before the report
// is built.
std::pair<report::Record, int> Build(json::Value input);

// Writes the canonical bytes of Build's record in `layout` ("pretty" or
// "compact"), final line feed included, to `write` as they are made, and
// returns its exit code. Each criterion's record, listed twice, is written
// from the admitted criterion both times. Throws as Build does, before the
// first piece.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

}  // namespace corvane::completioncriteria
