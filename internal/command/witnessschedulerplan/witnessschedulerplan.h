// Scheduling policies of native witness commands, judged as declared metadata.
//
// A scheduler plan input carries a witness vocabulary, the witness command
// records admitted against it and one scheduler policy per command: how the
// command retries, cancels and times out, which side effects it has, which
// caches it cites and which locks and resources it holds. `Evaluate` admits the
// input, groups the commands by parallel group, checks every policy against its
// command and every parallel group for colliding pairs, and returns the
// "tessal.witness-scheduler-plan" report with a projection of the commands.
//
//   witnessschedulerplan::Evaluation e = witnessschedulerplan::Evaluate(input);  // throws
//   if (e.ExitCode == 0) use(e.Plan.Commands);
//   auto [record, exitCode] = witnessschedulerplan::Build(input);               // throws
//
// Nothing is run and no file, lock, cache or network is looked at. An
// inadmissible input throws one `errors::Error` naming the field and the rule.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::witnessschedulerplan {

inline constexpr std::string_view ReportKind = "tessal.witness-scheduler-plan";

// The largest report, in bytes of its pretty canonical JSON, that Build returns.
// Every pair of commands of a parallel group can fail, so the report can grow
// with the square of a group; its size is worked out before the pair failures
// are built, and a larger report is refused.
inline constexpr int64_t maxReportOutputBytes = 25165824;
inline constexpr std::string_view reportTooLargeMessage = "witness scheduler plan exceeds output byte limit";

// One admitted command as later admissions link it: its id and a copy of its
// environment classes.
struct CommandProjection {
  std::vector<std::string> EnvironmentClasses;
  std::string ID;
};

struct Projection {
  std::vector<CommandProjection> Commands;  // ascending by id
  std::string SchedulerPlanID;
};

struct Evaluation {
  witnessschedulerplan::Projection Plan;
  report::Record Record;
  int ExitCode = 0;  // 0 when the report is "passed", 1 when "failed"
};

// Returns the report, its exit code and the projection (filled whether the
// report passed or failed). Throws the first admission error, or the command
// planning error, unchanged.
Evaluation Evaluate(const json::Value& input);

// The verdict of Evaluate without its report: the projection, the report's
// state and its exit code.
struct Verdict {
  witnessschedulerplan::Projection Plan;
  report::RecordState State = report::RecordState::failed;
  int ExitCode = 1;
};

// Returns what Evaluate returns of the plan but its report, which is not built:
// a parallel group whose members collide pairwise costs its members, not its
// pairs. Throws as Evaluate does.
Verdict Judge(const json::Value& input);

// Returns the report and exit code of Evaluate, without the projection. Throws as
// Evaluate does, or reportTooLargeMessage when the report would pass
// maxReportOutputBytes. Evaluate itself builds the report whatever its size.
// The document is taken by value and released once admitted.
std::pair<report::Record, int> Build(json::Value input);

// Writes Build's report to `write` as its canonical bytes in `layout` and
// returns its exit code; its failure texts, listed twice in the report, are
// held once. Throws as Build does, before the first piece.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

}  // namespace corvane::witnessschedulerplan
