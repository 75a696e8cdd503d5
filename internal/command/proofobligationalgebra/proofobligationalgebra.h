// The proof obligation algebra: a structural check of a caller's graph of proof
// obligations.
//
// Every obligation has one of six kinds (atomic, all_of, any_of, conditional,
// deferred, waived_until), belongs to one requirement and may name children.
// `Build` admits the graph strictly, checks each obligation's fields against
// the shape its kind demands and analyses the child graph (undeclared
// children, cycles, depth, transitive children, cross-requirement children and
// children that cannot carry proof routes). Structural problems are findings
// in a failed report, never errors. Nothing resolves delegations or computes
// proof satisfaction.
//
//   auto [record, exitCode] = proofobligationalgebra::Build(doc);  // throws on bad input
//   int code = proofobligationalgebra::Write(std::move(doc), "pretty", sink);  // the same bytes, streamed
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::proofobligationalgebra {

inline constexpr size_t maxObligationCount = 2048;
inline constexpr size_t maxObligationEdgeCount = 16384;
// Ids over all transitive child lists together.
inline constexpr size_t maxTransitiveReferenceCount = 65536;

// Returns the report and its exit code (0 when passed, 1 when failed). Throws
// the first admission error, or the transitive-reference limit error; no
// report is made then.
// The document is taken by value and released once admitted, before the report
// is built.
std::pair<report::Record, int> Build(json::Value input);

// Writes the canonical bytes of Build's record in `layout` ("pretty" or
// "compact"), final line feed included, to `write` as they are made, and
// returns its exit code. Each obligation's record, listed twice, is written
// from the evaluated obligation both times. Throws as Build does, before the
// first piece.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

}  // namespace corvane::proofobligationalgebra
