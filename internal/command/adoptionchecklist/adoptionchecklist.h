// The adoption checklist: judges a caller-declared checklist of an adoption
// scenario against the items the caller names as required.
//
// The document lists items with an owner, a status, evidence and command
// references; the report passes only when every required item is declared
// and satisfied. Nothing here looks at the repository, runs commands or checks
// the evidence references.
//
//   auto [record, exitCode] = adoptionchecklist::Build(input);  // throws on bad input
//   int code = adoptionchecklist::Write(std::move(input), "pretty", sink);  // the same bytes, streamed
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::adoptionchecklist {

// Returns the checklist report and 0 when it passed, 1 when a required item is
// undeclared, missing, blocked or not applicable. Throws the first admission
// failure. The document is taken by value and released once admitted. The
// checklist diagnostic's non-claims refer to the texts of the record's own
// list, which a record writes after its diagnostics: write or convert the
// record by moving it, or keep it while a copy of it is used.
std::pair<report::Record, int> Build(json::Value input);

// Writes the canonical bytes of Build's record in `layout` ("pretty" or
// "compact") to `write` as they are made, and returns Build's exit code: the
// failures, one per required item at most, are formed as they are written and
// never held. Throws what Build throws, before the first piece.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

}  // namespace corvane::adoptionchecklist
