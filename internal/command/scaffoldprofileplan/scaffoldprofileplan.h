// The repository profile scaffold plan: a starter repository profile drafted
// from a caller's description of a repository.
//
// The caller names the repository, its policy, router and binding documents,
// spec globs, proof-like paths, requirement id pattern, environment classes,
// generated artifacts, command matcher hints and non-claims; an optional stack
// preset fills the spec globs, proof-like paths and environment classes the
// caller leaves out. `BuildResult` admits that document strictly and returns
// the plan (a "tessal.repo-profile.v1" draft for the caller to review and
// write, the gaps only the caller can close, where every drafted field came
// from, three next steps and the non-claims) with its report record. Nothing
// reads the repository, writes a file or runs a command.
//
//   scaffoldprofileplan::Result r = scaffoldprofileplan::BuildResult(input);  // throws
//   json::Value plan = scaffoldprofileplan::Build(input);  // the plan alone
//
// Every problem is an error: the first one ends the build and no plan is made.
#pragma once

#include <functional>
#include <string_view>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::scaffoldprofileplan {

inline constexpr std::string_view PlanKind = "tessal.repo-profile-scaffold-plan";

struct Result {
  int ExitCode = 0;  // always 0: every problem is thrown instead
  json::Value Plan;  // the ten-key plan object
  report::Record Record;
};

// Returns the plan and its report record (state "passed"). Throws the first
// admission or build error; nothing is returned then.
Result BuildResult(const json::Value& input);

// Returns BuildResult of the document, which is taken and released once
// admitted; `admitted`, when given, is called just before, with the document
// still whole. Throws BuildResult's errors unchanged.
Result BuildResult(json::Value&& input, const std::function<void()>& admitted = {});

// Return BuildResult of the same document, with the record whole but for its
// "plan" diagnostic, whose value is null, and its non-claims, which are empty:
// the plan and the plan's non-claims stand for them. For a caller that reads
// the record's text once (for a digest) and need not hold the plan's texts
// three times.
Result BuildResultHoldingPlan(const json::Value& input);
Result BuildResultHoldingPlan(json::Value&& input, const std::function<void()>& admitted = {});

// Returns the plan object of BuildResult alone (no report record). Throws
// BuildResult's errors unchanged. The document is taken by value and released
// once admitted.
json::Value Build(json::Value raw);

}  // namespace corvane::scaffoldprofileplan
