// The bounded agent guidance envelope of a selective gate plan.
#include <algorithm>

#include "internal/command/selectivegateplan/internal.h"
#include "internal/command/selectivegateplan/selectivegateplan.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::selectivegateplan {
namespace {

// Condenses a selective gate plan, given as JSON, into the bounded input from which
// agentenvelope::Build makes the agent envelope. Context and command records are built in full
// first, then cut to the limits here; receipts, id lists, omission records and bounds are derived
// from what survives, so the order of these steps matters. The plan is only read, through helpers
// that treat a missing or wrongly typed member as an empty list or text. Ids tie the parts
// together: evidence lists name context ids, command ids or the fixed plan reference.
constexpr size_t contextLimit = 24;
constexpr size_t commandLimit = 24;
constexpr std::string_view kOwner = "consumer_repository";
// Id of the first context record, which the cut cannot remove because it sits at index 0.
// Omissions, blocked preconditions and clarification questions cite it, so their evidence resolves
// inside the envelope however much was dropped.
constexpr std::string_view kPlanRef = "tessal.agent.context.selective-plan.001";

// Covers the whole plan, so a change in an item the envelope drops still changes the hashed text.
// When PassEnvironmentFailure returns, the caught error is reduced to the bare text "sha256:"
// instead of ending the call.
std::string stableHash(const json::Value& plan) {
  try {
    return digest::SHA256BytesRef(stablejson::MarshalLayout(plan, stablejson::kLayoutPretty));
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return "sha256:";
  }
}

// Returns a reference into `plan`, or to one shared empty list when the key is absent or holds no
// list. That list is static because a local one would be gone before the caller iterates over it.
const json::List& listOf(const json::Value& plan, std::string_view key) {
  static const json::List empty;
  const json::Value* v = plan.Find(key);
  return v != nullptr && v->IsList() ? v->AsList() : empty;
}

// The pointers refer into `plan` and hold only while it lives unchanged. Non-objects are dropped
// before numbering, so an object, a number and another object give records 001 and 002 with no
// gap.
std::vector<const json::Value*> objectItems(const json::Value& plan, std::string_view key) {
  std::vector<const json::Value*> out;
  for (const json::Value& item : listOf(plan, key)) {
    if (item.IsObject()) out.push_back(&item);
  }
  return out;
}

std::vector<std::string> textItems(const json::Value& plan, std::string_view key) {
  std::vector<std::string> out;
  for (const json::Value& item : listOf(plan, key)) {
    if (item.IsString()) out.push_back(item.AsString());
  }
  return out;
}

// Gives empty text for a missing or non-string member, so the records built from it still carry a
// string under every such key.
std::string field(const json::Value& item, std::string_view key) {
  const json::Value* v = item.Find(key);
  return v != nullptr && v->IsString() ? v->AsString() : std::string();
}

// Pads to three digits so that ids sort as text in numeric order: 7 ends in "007", 24 in "024".
std::string numbered(std::string_view prefix, size_t n) { return errors::Format("%s%03d", {prefix, n}); }

// Non-strings compare as empty text and move to the front, where the stable sort keeps their given
// order: "b", 3, "a" becomes 3, "a", "b".
json::List sortedAnyStrings(const json::List& items) {
  json::List out = items;
  std::stable_sort(out.begin(), out.end(), [](const json::Value& a, const json::Value& b) {
    return (a.IsString() ? std::string_view(a.AsString()) : std::string_view()) <
           (b.IsString() ? std::string_view(b.AsString()) : std::string_view());
  });
  return out;
}

json::List evidenceOr(const json::List& primary, const json::List& fallback) {
  return sortedAnyStrings(primary.empty() ? fallback : primary);
}

// `refID` and `ref` have the same type, so swapping them compiles: the first is the envelope's own
// id for the record, the second is what it points at.
json::Object contextRef(std::string_view kind, std::string refID, std::string ref, std::string_view role,
                        std::string purpose, std::string_view nonClaim) {
  return json::Object{
      {"kind", kind},          {"nonClaim", nonClaim},      {"owner", kOwner}, {"purpose", std::move(purpose)},
      {"ref", std::move(ref)}, {"refId", std::move(refID)}, {"role", role}};
}

}  // namespace

// Only contexts and commands are capped. Failures are carried over in full, each as a precondition
// and a question, so the result still grows with them.
agentenvelope::Input envelopeInput(const json::Value& plan) {
  const std::string hash = stableHash(plan);
  const std::vector<std::string> changedPaths = textItems(plan, "changedPaths");
  const std::vector<std::string> failures = textItems(plan, "failures");

  // The order of appending is the order of priority, because the cut keeps the front: plan hash,
  // changed paths, generated artifacts, touched witnesses, unknown edges. With 23 changed paths
  // the limit of 24 is reached and nothing from the later groups stays.
  agentenvelope::Records contexts;
  contexts.push_back(contextRef("evidence", std::string(kPlanRef), hash, "generated_lookup",
                                "Stable hash of the caller-provided selective gate plan.",
                                "The hash identifies this plan payload only and does not prove command execution or "
                                "freshness."));
  for (size_t i = 0; i < changedPaths.size(); ++i) {
    contexts.push_back(contextRef("path", numbered("tessal.agent.context.changed-path.", i + 1), changedPaths[i],
                                  "owner_surface", "Caller-reported changed path used for selective proof planning.",
                                  "Changed path refs are caller-provided and do not prove git diff completeness."));
  }
  const auto generated = objectItems(plan, "generatedArtifacts");
  for (size_t i = 0; i < generated.size(); ++i) {
    contexts.push_back(contextRef("path", numbered("tessal.agent.context.generated-artifact.", i + 1),
                                  field(*generated[i], "path"), "generated_lookup",
                                  "Generated artifact obligation selected by the caller-owned plan.",
                                  "Generated artifact refs do not prove freshness until caller-owned generators run."));
  }
  const auto witnesses = objectItems(plan, "touchedRequirementWitnesses");
  for (size_t i = 0; i < witnesses.size(); ++i) {
    contexts.push_back(contextRef("path", numbered("tessal.agent.context.touched-witness.", i + 1),
                                  field(*witnesses[i], "path"), "proof_binding",
                                  "Requirement witness route touched by the caller-owned plan.",
                                  "Witness refs route proof work only and do not prove witness execution."));
  }
  const auto edges = objectItems(plan, "unknownEdges");
  for (size_t i = 0; i < edges.size(); ++i) {
    const json::Value& e = *edges[i];
    // A context record has no keys for edge id, class and coverage state, so they are folded into
    // the purpose text.
    contexts.push_back(contextRef(
        "path", numbered("tessal.agent.context.unknown-edge.", i + 1), field(e, "path"), "proof_binding",
        errors::Format("Selective planner unknown edge %s (%s) is %s.",
                       {field(e, "edgeId"), field(e, "edgeClass"), field(e, "coverageState")}),
        "Unknown-edge refs describe caller-provided planner uncertainty and do not prove fallback execution or scope "
        "completeness."));
  }
  // The size before the cut is kept for the omission count. One hash, 20 changed paths, 2
  // artifacts and 4 edges make 27 records; 24 stay, and the last 3 edges count as omitted.
  const size_t contextsBuilt = contexts.size();
  if (contexts.size() > contextLimit) contexts.resize(contextLimit);

  agentenvelope::Records commands;
  for (const json::Value* c : objectItems(plan, "requiredCommands")) {
    commands.push_back(
        json::Object{{"command", field(*c, "command")},
                     {"commandId", field(*c, "id")},
                     {"nonClaim", "Tessal lists this command but does not execute it or prove it passed."},
                     {"owner", kOwner},
                     {"purpose", "Caller-owned selective proof command: " + field(*c, "reason")}});
  }
  const size_t commandsBuilt = commands.size();
  if (commands.size() > commandLimit) commands.resize(commandLimit);

  // Derived from the commands left after the cut, so no receipt or id names a command absent from
  // the envelope. Receipts keep the command order, while `ids` is sorted for the evidence and
  // action lists.
  std::vector<std::string> ids;
  agentenvelope::Records receipts;
  for (const json::Object& c : commands) {
    const std::string& id = c.at("commandId").AsString();
    ids.push_back(id);
    receipts.push_back(json::Object{
        {"commandId", id},
        {"evidenceRefs", json::List{id}},
        {"kind", "required_receipt_class"},
        {"nonClaim", "Required receipt classes describe needed caller-owned evidence; they are not receipt artifacts."},
        {"owner", kOwner},
        {"producer", nullptr},
        {"producerAdmission", "required"},
        {"receiptRefId", "tessal.agent.receipt.required." + id},
        {"ref", id}});
  }
  std::sort(ids.begin(), ids.end());
  json::List commandIDs(ids.begin(), ids.end());

  agentenvelope::Records omitted;
  // Writes nothing for a count of zero, so a non-empty `omitted` means that something was cut; the
  // bounds below rely on that.
  auto omission = [&](std::string_view id, size_t count, std::string_view reason, std::string_view escalation,
                      std::string_view nonClaim) {
    if (count == 0) return;
    omitted.push_back(json::Object{{"escalation", escalation},
                                   {"evidenceRefs", json::List{kPlanRef}},
                                   {"nonClaim", nonClaim},
                                   {"omissionId", id},
                                   {"omittedCount", static_cast<int64_t>(count)},
                                   {"reason", reason}});
  };
  omission("tessal.agent.omission.selective-plan-context", contextsBuilt - contexts.size(),
           "selective plan context exceeded bounded envelope context limit",
           "Inspect the full selective gate plan before treating this envelope as complete.",
           "Omitted context counts do not summarize the hidden items semantically.");
  omission("tessal.agent.omission.selective-plan-commands", commandsBuilt - commands.size(),
           "selective plan commands exceeded bounded envelope command limit",
           "Run a wider/full caller-owned gate or inspect the full selective gate plan.",
           "Omitted command counts are not pass evidence for omitted commands.");
  // Counts dropped items, whereas `omitted` holds one record per kind. With 31 contexts and 26
  // commands built, this is 7 + 2 = 9 beside two records.
  int64_t omittedCount = static_cast<int64_t>((contextsBuilt - contexts.size()) + (commandsBuilt - commands.size()));

  // Only the exact text "fail_closed" reports "failed"; an absent, non-string or different state
  // reports "passed".
  const json::Value* state = plan.Find("planState");
  const bool failed = state != nullptr && state->IsString() && state->AsString() == "fail_closed";
  // Taken after the cut, so evidence names emitted contexts only. The list is never empty, since
  // the plan hash record stays, and can therefore stand in as evidence when no command is listed.
  json::List contextIDs;
  for (const json::Object& c : contexts) contextIDs.push_back(c.at("refId"));

  agentenvelope::Input in;
  in.EnvelopeID = "tessal.selective-gate-plan.agent-envelope";
  in.SourceReport = json::Object{
      {"artifactRef", nullptr},
      {"nonClaim",
       "Selective gate plan identity does not prove command execution, receipt freshness, or caller approval."},
      {"reportId", "tessal.selective-gate-plan"},
      {"reportKind", "tessal.selective-gate-plan"},
      {"stableHash", hash},
      {"state", failed ? "failed" : "passed"}};
  const bool anyOmitted = !omitted.empty();
  // The context, command, receipt and omission maxima are the numbers emitted, not the configured
  // limits: 5 contexts and 2 commands report 5 and 2, not 24. maxActionItems is a literal that has
  // to match the number of ActionPlan steps below.
  in.Bounds = json::Object{
      {"escalation", anyOmitted
                         ? "Caller must inspect the omitted selective plan items or run a wider/full caller-owned "
                           "gate."
                         : "Caller-owned receipts for listed commands are sufficient for this bounded envelope."},
      {"fanout", anyOmitted ? "wide" : "bounded"},
      {"maxActionItems", 2},
      {"maxCommandRefs", static_cast<int64_t>(commands.size())},
      {"maxContextRefs", static_cast<int64_t>(contexts.size())},
      {"maxOmittedItems", static_cast<int64_t>(omitted.size())},
      {"maxReceiptRefs", static_cast<int64_t>(receipts.size())},
      {"maxTokenBudget", nullptr},
      {"nonClaim",
       "Bounds describe emitted item counts only and do not prove tokenizer-specific budget or proof "
       "completeness."},
      {"omittedCount", omittedCount}};
  // Both records of a failure share its number, so 002 in either list refers to failures[1].
  for (size_t i = 0; i < failures.size(); ++i) {
    in.BlockedPreconditions.push_back(
        json::Object{{"description", failures[i]},
                     {"evidenceRefs", json::List{kPlanRef}},
                     {"nonClaim", "Plan failures are caller-owned blockers and are not repaired by tessal."},
                     {"owner", kOwner},
                     {"preconditionId", numbered("tessal.agent.blocked-precondition.selective-plan.", i + 1)}});
    in.ClarificationQuestion.push_back(json::Object{
        {"askWhen", "The selective gate plan failed closed before command execution."},
        {"blocking", true},
        {"evidenceRefs", json::List{kPlanRef}},
        {"expectedAnswerKind", "owner_decision"},
        {"nonClaim", "The question does not resolve the plan failure."},
        {"owner", kOwner},
        {"question", "Which caller-owned route or policy resolves this selective plan failure: " + failures[i] + "?"},
        {"questionId", numbered("tessal.agent.clarify.selective-plan-failure.", i + 1)}});
  }
  // The first and third questions cite the contexts in emitted order. The second cites the sorted
  // command ids or, with no command listed, the context ids, sorted too.
  in.RouteQuestions = {
      json::Object{{"evidenceRefs", contextIDs},
                   {"nonClaim", "Changed-scope routing remains caller-owned."},
                   {"question", "what changed"},
                   {"questionId", "tessal.agent.question.what-changed"}},
      json::Object{{"evidenceRefs", evidenceOr(commandIDs, contextIDs)},
                   {"nonClaim", "Command refs are planned witnesses, not pass evidence."},
                   {"question", "what proves it"},
                   {"questionId", "tessal.agent.question.what-proves-it"}},
      json::Object{{"evidenceRefs", contextIDs},
                   {"nonClaim", "The consuming repository owns all command execution, receipts, and policy decisions."},
                   {"question", "who owns it"},
                   {"questionId", "tessal.agent.question.who-owns-it"}},
  };
  // Without commands the verify step remains, but its command list is empty, its evidence switches
  // to the contexts and its instruction points at failures and policy.
  const bool haveCommands = !commandIDs.empty();
  in.ActionPlan = {
      json::Object{{"commandIds", json::List{}},
                   {"evidenceRefs", contextIDs},
                   {"instruction",
                    "Load the listed changed paths, generated-artifact obligations, and touched witness "
                    "routes before changing proof code."},
                   {"nonClaims", json::List{"Route guidance does not approve repository edits.",
                                            "Route guidance does not prove changed-path completeness."}},
                   {"owner", kOwner},
                   {"phase", "route"},
                   {"rationale",
                    "Selective planning is only sound when the agent understands the caller-provided "
                    "changed scope and proof routes."},
                   {"stepId", "tessal.agent.selective-gate-plan.route"}},
      json::Object{{"commandIds", commandIDs},
                   {"evidenceRefs", haveCommands ? commandIDs : contextIDs},
                   {"instruction", haveCommands ? "Run the listed caller-owned proof commands or collect equivalent "
                                                  "admitted receipts."
                                                : "No required commands are listed; inspect plan failures and caller "
                                                  "policy before treating the scope as proven."},
                   {"nonClaims", json::List{"Verify guidance does not execute commands.",
                                            "Verify guidance does not prove receipt freshness or merge approval."}},
                   {"owner", kOwner},
                   {"phase", "verify"},
                   {"rationale",
                    "Tessal can plan command refs, but native execution and receipt production remain "
                    "outside tessal."},
                   {"stepId", "tessal.agent.selective-gate-plan.verify"}},
  };
  // These moves come last because the receipts, id lists, bounds and `anyOmitted` above read the
  // vectors; a size taken after a move would no longer describe what was emitted.
  in.ContextRefs = std::move(contexts);
  in.Commands = std::move(commands);
  in.ReceiptRefs = std::move(receipts);
  in.Omitted = std::move(omitted);
  in.NonClaims = {"Selective gate plan envelopes do not approve merge, rollout, or repository policy.",
                  "Selective gate plan envelopes do not execute native witnesses.",
                  "Selective gate plan envelopes do not prove command pass evidence.",
                  "Selective gate plan envelopes do not prove receipt freshness."};
  return in;
}

json::Value AgentEnvelope(const json::Value& plan) { return agentenvelope::Build(envelopeInput(plan)); }

}  // namespace corvane::selectivegateplan
