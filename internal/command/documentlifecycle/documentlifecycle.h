// The authority boundaries of a repository's documents, judged from declared
// lifecycle facts.
//
// For each document the caller states its kind, its lifecycle state, the
// authority it claims and how it is routed. `Build` admits the records and
// checks them against one another: temporary documents (design documents and
// implementation plans) never stand in the current state and carry only
// PR-local reasoning or historical evidence, archived documents keep neither
// an active authority nor a current routing role, generated and rendered views
// claim only their presentation authority and name their sources and
// freshness checks, current durable documents name freshness checks, a primary
// router claims navigation and a work ledger open-work truth. It returns the
// "tessal.document-lifecycle-boundary" report listing every failure.
//
//   auto [record, exitCode] = documentlifecycle::Build(input);  // throws
//
// No document content and no repository file is read. An inadmissible input
// throws one `errors::Error` naming the field and the rule it breaks.
#pragma once

#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::documentlifecycle {

inline constexpr std::string_view ReportKind = "tessal.document-lifecycle-boundary";

// Returns the report and its exit code (0 when "passed", 1 when "failed");
// throws the first admission error.
// The document is taken by value and released once admitted, before the report
// is built.
std::pair<report::Record, int> Build(json::Value input);

}  // namespace corvane::documentlifecycle
