// Admission of one change's proof chain as a bundle.
//
// The bundle carries the complete requirement-bindings input, the complete
// witness-scheduler-plan input and, optionally, the recorded results of a
// proof-receipt admission and of a receipt-producer admission with the ids of
// the receipts a merge requires. Nothing recorded is trusted: the bindings and
// the scheduler plan are run again, each recorded child report is rebuilt into
// its owner's input, re-validated and compared byte for byte, and then the
// pieces are checked against each other (commands, environments, scenarios,
// receipts). `Build` returns the "tessal.spec-proof-bundle-admission" report.
//
//   auto [record, exitCode] = specproofbundleadmission::Build(input);  // throws
//   int code = specproofbundleadmission::Write(std::move(doc), "pretty", sink);  // the same bytes, streamed
//   std::string guide = specproofbundleadmission::InputGuide(renderer);
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::specproofbundleadmission {

inline constexpr const char* ReportKind = "tessal.spec-proof-bundle-admission";

// Returns the report and its exit code (0 when "passed", 1 when "failed");
// throws the first admission error, a child's or a re-run owner's error. The
// document is taken by value and let go once admitted.
std::pair<report::Record, int> Build(json::Value input);

// Writes the canonical bytes of Build's report in `layout`, final line feed
// included, to `write` in pieces as they are made, and returns Build's exit
// code: a report of one failure for each of millions of items is never held
// whole. Throws as Build does, before the first piece.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

// Returns the input guide shown by the command's help, with "{{cli}}" replaced
// by the renderer's launcher command.
std::string InputGuide(const cliexec::Renderer& renderer);

}  // namespace corvane::specproofbundleadmission
