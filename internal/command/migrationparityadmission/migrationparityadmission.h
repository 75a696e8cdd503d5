// Admission of caller-declared parity between legacy proof owners' subjects and
// the subjects that replace them.
//
// Each parity record claims that a legacy subject, owned by a declared source
// proof owner, and a subject named by a declared target ref are equivalent under
// one equivalence kind, with the SHA-256 digest reference of each side and a
// caller-declared status. `Build` checks the references and that a declared match
// has equal digests (a declared mismatch differing ones), and admits as parity
// claims only the consistent declared matches, in the
// "tessal.migration-parity-admission" report. No digest is computed.
//
//   auto [record, exitCode] = migrationparityadmission::Build(input);  // throws
//   int code = migrationparityadmission::Write(std::move(input), "pretty", sink);  // the same bytes, streamed
//
// An inadmissible input throws one `errors::Error` whose message starts with the
// field's context ("migration parity evidence ids must be sorted and unique").
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::migrationparityadmission {

inline constexpr std::string_view ReportKind = "tessal.migration-parity-admission";

// Returns the report and its exit code (0 when "passed", 1 when "failed");
// throws the first admission error.
// The document is taken by value and released once admitted, before the report
// is built.
std::pair<report::Record, int> Build(json::Value input);

// Writes the canonical bytes of Build's record in `layout` ("pretty" or
// "compact"), final line feed included, to `write` as they are made, and
// returns its exit code. An admitted record's lists, listed twice, are written
// from the admitted record both times. Throws as Build does, before the first
// piece.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

}  // namespace corvane::migrationparityadmission
