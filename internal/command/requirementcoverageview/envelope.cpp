// The agent guidance envelope of a coverage view record.
#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementcoverageview {
namespace {

// Turns a coverage record into guidance for an agent: one fixed review step, a blocker for each
// listed failure, a rerun command when the record failed, and fixed tables of context refs and
// questions. The parts are gathered in one agentenvelope::Input, which agentenvelope::Build turns
// into the result at the end. They refer to each other by id text, so an id used in evidenceRefs
// has to match a refId in the refs table. The bounds count the commands and so are filled after
// them.
constexpr const char* owner = "consumer_repository";

// Wraps a single text, because evidenceRefs and nonClaims take lists while nonClaim takes a bare
// text.
json::List one(std::string_view text) { return json::List{json::Value(text)}; }

}  // namespace

// BuildJSON returns this in place of the record but still takes the exit code from the record, so
// a failed view exits with 1 in either form.
json::Value agentEnvelope(const json::Value& record, const cliexec::Renderer& renderer) {
  const std::string state = stringValue(record.Find("state"));
  agentenvelope::Input in;
  in.EnvelopeID = "tessal.requirement-coverage-view.agent-envelope";
  in.ActionPlan.push_back(json::Object{
      {"stepId", "tessal.coverage.review-gaps"},
      {"phase", "review"},
      {"owner", owner},
      {"instruction",
       "Use the coverage view to identify requirements, commands, and test surfaces lacking declared falsification "
       "routes."},
      {"rationale",
       "Route declarations establish mapping only; execution-backed semantic evidence requires separate owners."},
      {"commandIds", json::List{}},
      {"evidenceRefs", one("tessal.requirement-coverage-view.summary")},
      {"nonClaims", one("This action does not approve merge or create tests.")},
  });
  // Every failure is handed over; the builder keeps the first twelve and
  // records an omission for the rest, so a long failure list is never cut silently.
  int64_t n = 0;
  // A record from build lists all its failures. One from buildStreamed has its unknown-reference
  // failures moved out, so it could give fewer blockers than its failureCount.
  for (const auto& failure : stringArray(record.Find("failures"))) {
    ++n;
    // The number is the failure's place in the list, counted from 1: the first gets
    // "tessal.coverage.blocker.001". It is not tied to the text, so a new failure sorted to the
    // front turns the old 001 into 002.
    in.BlockedPreconditions.push_back(json::Object{
        {"preconditionId", errors::Format("tessal.coverage.blocker.%03d", {n})},
        {"description", failure},
        {"owner", owner},
        {"evidenceRefs", one("tessal.requirement-coverage-view.failures")},
        {"nonClaim", "Coverage blockers are derived from caller-owned input and do not execute native tests."},
    });
  }
  // derive sets "failed" as soon as failureCount is above zero. A record with warnings alone is
  // "passed" and gets no rerun command.
  if (state == "failed") {
    in.Commands.push_back(json::Object{
        {"commandId", "tessal.requirement-coverage-view.rerun"},
        {"argv", json::Value([&] {
           json::List argv;
           // The input path stays a placeholder, since only the record arrives here and not the
           // place its input was read from.
           for (const auto& t : renderer.Argv({"requirement-coverage-view", "--input", "<coverage-input.json>"}))
             argv.emplace_back(t);
           return argv;
         }())},
        {"reason", "Rebuild the coverage view after repairing caller-owned coverage input."},
        {"nonClaim", "Command refs are suggestions only; the consumer repository owns paths and execution."},
    });
  }
  struct contextRef {
    const char* id;
    const char* ref;
    const char* purpose;
  };
  // Each ref is a JSON pointer to a top-level member that derive writes, so renaming such a member
  // there means changing its pointer here.
  static constexpr contextRef refs[] = {
      {"tessal.requirement-coverage-view.summary", "/guidanceSummary", "Coverage guidance summary."},
      {"tessal.requirement-coverage-view.failures", "/failures", "Fail-closed coverage diagnostics."},
      {"tessal.requirement-coverage-view.owner-invariants", "/ownerInvariantCoverage",
       "Per-owner-invariant route-mapping states."},
      {"tessal.requirement-coverage-view.requirements", "/requirementCoverage",
       "Per-requirement route-mapping states."},
      {"tessal.requirement-coverage-view.commands", "/commandCoverage", "Per-command declared-route states."},
  };
  for (const auto& r : refs)
    in.ContextRefs.push_back(json::Object{
        {"refId", r.id},
        {"kind", "json-pointer"},
        {"ref", r.ref},
        {"purpose", r.purpose},
        {"role", "supporting"},
        {"owner", owner},
        {"nonClaim", "Context refs point into a derived coverage view and do not prove source freshness."},
    });
  struct routeQuestion {
    const char* id;
    const char* question;
    const char* ref;
    const char* nonClaim;
  };
  static constexpr routeQuestion questions[] = {
      {"tessal.coverage.question.what-changed", "what changed", "tessal.requirement-coverage-view.requirements",
       "Coverage view routes supplied requirement facts only."},
      {"tessal.coverage.question.what-proves-it", "what proves it", "tessal.requirement-coverage-view.failures",
       "Coverage view classifies supplied proof/test inventory only."},
      {"tessal.coverage.question.who-owns-it", "who owns it", "tessal.requirement-coverage-view.summary",
       "The consuming repository owns semantic truth and native tests."},
  };
  for (const auto& q : questions)
    in.RouteQuestions.push_back(json::Object{
        {"questionId", q.id}, {"question", q.question}, {"evidenceRefs", one(q.ref)}, {"nonClaim", q.nonClaim}});
  // maxCommandRefs comes out as 1 for a failed record and 0 otherwise. maxActionItems and
  // maxContextRefs are plain numbers that match the one step and the five refs above, so adding a
  // step or a ref means raising them too.
  in.Bounds = json::Object{
      {"maxTokenBudget", 2400},
      {"maxActionItems", 1},
      {"maxCommandRefs", static_cast<int64_t>(in.Commands.size())},
      {"maxContextRefs", 5},
      {"maxOmittedItems", 0},
      {"maxReceiptRefs", 0},
      {"fanout", "bounded"},
      {"escalation",
       "Run a full consumer-owned gate when the coverage input is incomplete or the envelope is truncated."},
      {"nonClaim", "Bounds describe emitted guidance only and do not prove tokenizer-specific coverage."},
  };
  in.SourceReport = json::Object{
      {"reportKind", viewKind},
      {"reportId", stringValue(record.Find("viewInputId"))},
      {"state", state},
      {"artifactRef", nullptr},
      {"nonClaim", "Coverage view identity does not prove freshness or native witness execution."},
  };
  in.NonClaims = {
      "Requirement coverage envelopes do not scan repositories.",
      "Requirement coverage envelopes do not execute tests or approve merge.",
      "Requirement coverage envelopes do not prove selector resolution, oracle quality, freshness, trust, "
      "sensitivity, or assurance closure.",
  };
  return agentenvelope::Build(in);
}

}  // namespace corvane::requirementcoverageview
