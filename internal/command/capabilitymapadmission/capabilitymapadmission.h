// Capability map admission: a caller's observations of the capabilities a
// repository already has, turned into candidate requirement and proof-binding
// seeds and an agent action plan.
//
// The map lists capabilities with their owners and scenario shapes, the scenario
// anchors in the source (with the verification commands and witness kinds that
// exercise them) and the verification commands. In trust mode "code_baseline"
// the caller vouches for its baseline: every scenario must name a candidate
// requirement and an executable anchor carrying the required witness kinds. In
// "audit_from_code" the observations are untrusted hypotheses: gaps only become
// review actions and the seeds await owner review.
//
//   auto [record, exitCode] = capabilitymapadmission::Build(map);  // throws
//
// Nothing is scanned, read, executed or written. An inadmissible map throws one
// `errors::Error` naming the field and the rule it breaks; every other problem
// is a failure inside the "tessal.capability-map-admission" report (exit code 1).
#pragma once

#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::capabilitymapadmission {

inline constexpr std::string_view ReportKind = "tessal.capability-map-admission";

// Returns the report and its exit code (0 when "passed", 1 when "failed").
// Throws the first admission error of the map.
std::pair<report::Record, int> Build(const json::Value& input);

}  // namespace corvane::capabilitymapadmission
