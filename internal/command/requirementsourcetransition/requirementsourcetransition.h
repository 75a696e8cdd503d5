// The requirement source transition: whether one snapshot of a requirement
// source document may replace an earlier snapshot of the same source.
//
// The input carries both whole snapshots (`previous` and `next`), a transition
// id and the caller's non-claims. `Build` admits the input, admits each
// snapshot with requirement source admission, checks that both describe one
// source and one spec package, and then judges every requirement record by
// the lifecycle lattice: durable records never disappear, retired records stay
// frozen, each lifecycle change declares new evidence, lifecycle references
// are never dropped and replacements of a superseded record are live. The
// result is the "tessal.requirement-source-transition" report, checked
// against its declared shape before it is returned.
//
//   auto [record, exitCode] = requirementsourcetransition::Build(input);  // throws
//   if (record.State == report::RecordState::failed) ...  // exitCode == 1
//
// An inadmissible input throws one errors::Error naming the field ("requirement
// source transitionId must be stable rule identifier text"); an error of a
// snapshot's own admission passes unchanged. Findings after admission are
// collected into the report instead. Nothing is read or kept between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::requirementsourcetransition {

// The report kind, and the schema versions of the input and the report.
inline constexpr const char* ReportKind = "tessal.requirement-source-transition";
inline constexpr int64_t inputSchemaVersion = 2;
inline constexpr int64_t outputSchemaVersion = 2;

// Returns the transition report and its exit code (0 when "passed", 1 when
// "failed"); throws the first admission or output-check error. The document is
// taken by value: each snapshot is released once its source is read.
std::pair<report::Record, int> Build(json::Value input);

// Returns what Build returns for an input whose snapshots the caller already
// admitted with requirementsourceadmission::Evaluate, without evaluating them
// again: the non-claims and the transition id are admitted as Build admits
// them (non-claims first). For callers that hold the results of both
// admissions, such as the requirement authoring plan.
std::pair<report::Record, int> BuildEvaluated(std::string_view transitionID, const std::vector<std::string>& nonClaims,
                                              const requirementsourceadmission::Result& previous,
                                              const requirementsourceadmission::Result& next);

// Returns whether the record BuildEvaluated returns for the same arguments is
// "passed" (its exit code 0), and throws its admission errors, without building
// the record or its failure texts: for callers that read only its state.
bool PassesEvaluated(std::string_view transitionID, const std::vector<std::string>& nonClaims,
                     const requirementsourceadmission::Result& previous,
                     const requirementsourceadmission::Result& next);

}  // namespace corvane::requirementsourcetransition
