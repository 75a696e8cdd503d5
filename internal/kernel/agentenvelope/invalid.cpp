/*
 * Turns an input that could not be accepted into an ordinary agent envelope. The overload taking
 * an error lets environment failures go their own way and forwards the message; the text overload
 * redacts it, fills an Input with fixed records and hands that to Build. Only the action step's
 * rationale and the blocked precondition's description carry the caller-specific text.
 */
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"

namespace corvane::agentenvelope {
namespace {

// Serves as envelope id, report id and report kind, and as the evidence reference in the records
// below, so those references lead back to this envelope's own source report.
constexpr std::string_view invalidInputID = "tessal.agent-envelope.invalid-input";

// All three parameters are string views, so swapped arguments still compile; the order is id,
// question, nonClaim.
json::Object routeQuestion(std::string_view id, std::string_view question, std::string_view nonClaim) {
  return json::Object{
      {"evidenceRefs", json::List{}}, {"nonClaim", nonClaim}, {"question", question}, {"questionId", id}};
}

}  // namespace

json::Value InvalidInput(const errors::Error& error) {
  // Must come before the message is used, since an environment failure is not a fault in the
  // caller's input.
  errors::PassEnvironmentFailure(error);
  return InvalidInput(error.message());
}

json::Value InvalidInput(std::string_view message) {
  // The message may quote caller input, so the records below use this redacted copy and not
  // `message`.
  std::string redacted = admit::RedactDiagnosticValue(message);
  Input in;
  in.EnvelopeID = std::string(invalidInputID);
  in.SourceReport = json::Object{
      {"artifactRef", nullptr},
      {"nonClaim", "Invalid input reporting does not prove source report freshness or native witness execution."},
      {"reportId", invalidInputID},
      {"reportKind", invalidInputID},
      {"stableHash", nullptr},
      {"state", "failed"},
  };
  // The limits match what is filled in below: one action step and no command, context or receipt
  // records. A second step would need a higher maxActionItems.
  in.Bounds = json::Object{
      {"maxTokenBudget", nullptr},
      {"escalation", "Caller must repair input before using tessal guidance."},
      {"fanout", "bounded"},
      {"maxActionItems", 1},
      {"maxCommandRefs", 0},
      {"maxContextRefs", 0},
      {"maxOmittedItems", 0},
      {"maxReceiptRefs", 0},
      {"nonClaim",
       "Invalid-input bounds describe this diagnostic envelope only and do not prove repository scope "
       "coverage."},
      {"omittedCount", 0},
  };
  in.RouteQuestions = {
      routeQuestion("tessal.agent.question.what-changed", "what changed",
                    "Invalid input prevents tessal from determining changed caller context."),
      routeQuestion("tessal.agent.question.what-proves-it", "what proves it",
                    "Invalid input prevents tessal from determining proof obligations."),
      routeQuestion("tessal.agent.question.who-owns-it", "who owns it",
                    "Input repair remains owned by the consuming repository."),
  };
  in.ClarificationQuestion = {json::Object{
      {"askWhen", "Tessal cannot build the requested agent envelope from caller-provided input."},
      {"blocking", true},
      {"evidenceRefs", json::List{invalidInputID}},
      {"expectedAnswerKind", "missing_context_ref"},
      {"nonClaim", "This question does not approve the corrected input."},
      {"owner", "consumer_repository"},
      {"question", "Which caller-owned input field should be corrected before rebuilding the agent envelope?"},
      {"questionId", "tessal.agent.clarify.invalid-input"},
  }};
  // commandIds stays empty because this input defines no commands, and reference admission removes
  // an id that names none.
  in.ActionPlan = {json::Object{
      {"commandIds", json::List{}},
      {"evidenceRefs", json::List{invalidInputID}},
      {"instruction", "Repair the caller-provided tessal input before using agent guidance."},
      {"nonClaims", json::List{"Invalid input guidance does not execute native witnesses.",
                               "Invalid input guidance does not prove repository proof truth."}},
      {"owner", "consumer_repository"},
      {"phase", "route"},
      {"rationale", redacted},
      {"stepId", "tessal.agent.repair-invalid-input"},
  }};
  in.BlockedPreconditions = {json::Object{
      {"description", redacted},
      {"evidenceRefs", json::List{invalidInputID}},
      {"nonClaim", "Tessal reports invalid input but does not repair caller-owned files."},
      {"owner", "consumer_repository"},
      {"preconditionId", "tessal.agent.blocked-precondition.invalid-input"},
  }};
  in.NonClaims = {
      "Invalid input envelopes do not approve edits, rollout, or repository policy.",
      "Invalid input envelopes do not execute native witnesses.",
      "Invalid input envelopes do not prove report freshness.",
  };
  return Build(in);
}

}  // namespace corvane::agentenvelope
