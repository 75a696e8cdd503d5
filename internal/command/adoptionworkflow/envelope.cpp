// The agent guidance envelope of an adoption workflow plan: one command ref per
// planned command line, one action item per phase that has commands, one
// context ref per caller input, and the blockers as blocked preconditions and
// clarification questions.
#include <algorithm>
#include <map>
#include <set>

#include "internal/command/adoptionworkflow/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::adoptionworkflow {
namespace {

constexpr std::string_view kEnvelopeID = "tessal-adoption-workflow.agent-envelope";
// These follow the plan's own non-claims in the envelope; both functions that assemble the list
// reserve room for them by this array's size.
constexpr std::string_view kEnvelopeNonClaims[] = {
    "Adoption workflow agent envelopes do not approve scenario choice, merge, enforcement, release, or rollout.",
    "Adoption workflow agent envelopes do not execute planned commands.",
    "Adoption workflow agent envelopes do not include primitive input payload bodies.",
};

struct kindText {
  std::string_view key;
  std::string_view text;
};

// Maps an input kind to the role its context ref carries. The lookup is a linear scan by exact
// key, so row order has no effect on the result.
constexpr kindText kContextRoles[] = {
    {"adoption_checklist", "evidence"},
    {"branch_authority", "owner_surface"},
    {"external_consumer", "evidence"},
    {"gradual_adoption_bootstrap", "bootstrap_entrypoint"},
    {"gradual_adoption_guidance", "router"},
    {"migration_plan", "owner_surface"},
    {"receipt_producer_admission", "receipt_source"},
    {"registry_consumer", "evidence"},
    {"release_authority", "owner_surface"},
    {"repo_profile_scaffold", "router"},
    {"requirement_bindings", "proof_binding"},
    {"selective_gate_evidence", "evidence"},
    {"selective_gate_plan", "command_registry"},
    {"witness_plan", "command_registry"},
};

// A kind with no row falls back to "evidence", which is also the role of several listed kinds, so
// a forgotten row shows up as a plausible role and not as an error.
std::string_view contextRole(std::string_view kind) {
  for (const kindText& row : kContextRoles) {
    if (row.key == kind) return row.text;
  }
  return "evidence";
}

// Folds the plan's phase names into three envelope phases. Both "plan-gates" and
// "collect-evidence" become "verify", "bind" stays as it is, and any other name, including a new
// one, becomes "route".
std::string_view actionPhase(std::string_view phase) {
  if (phase == "bind") return "bind";
  if (phase == "plan-gates" || phase == "collect-evidence") return "verify";
  return "route";
}

// The reference points into the object, so the object must outlive it; envelopeWith keeps names,
// kinds and reasons this way while it walks the plan.
const std::string& text(const json::Object& o, std::string_view key) { return o.at(key).AsString(); }

std::vector<std::string> texts(const json::Value& list) { return admit::AnySliceToString(list.AsList()); }

// Sorting must come first because std::unique removes only neighbouring duplicates: b, a, b
// becomes a, b. Taking the vector by value lets a caller either move it in or keep its own.
std::vector<std::string> uniqueSorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

json::List list(const std::vector<std::string>& items) { return admit::StringSliceToAny(items); }

json::List listOf(std::initializer_list<std::string_view> items) {
  json::List out;
  for (std::string_view s : items) out.emplace_back(s);
  return out;
}

// Builds the one action item used when a plan has blockers but no commands. Its evidence refs are
// the union of those of all preconditions, so a kind named by two of them is listed once, and its
// command list is empty.
json::Object resolveAction(const agentenvelope::Records& preconditions) {
  std::vector<std::string> refs;
  for (const json::Object& p : preconditions) {
    for (const std::string& r : texts(p.at("evidenceRefs"))) refs.push_back(r);
  }
  return json::Object{
      {"commandIds", json::Value(json::List{})},
      {"evidenceRefs", json::Value(list(uniqueSorted(std::move(refs))))},
      {"instruction",
       json::Value("Resolve the blocked caller-owned workflow preconditions before running any Tessal command route.")},
      {"nonClaims", json::Value(listOf({"Blocked workflow action items do not execute commands.",
                                        "Blocked workflow action items do not infer or repair missing caller-owned "
                                        "inputs."}))},
      {"owner", json::Value(kOwner)},
      {"phase", json::Value("route")},
      {"rationale",
       json::Value(
           "The workflow plan has no executable command refs until the caller supplies the missing input refs.")},
      {"stepId", json::Value("tessal.adoption-workflow.action.resolve-preconditions")},
  };
}

// The envelope of a result whose plan's non-claims, with the envelope's own
// after them, are `nonClaims`.
json::Value envelopeWith(const Result& result, std::vector<std::string> nonClaims) {
  // The plan is read by reference throughout, so the result must stay alive and unchanged until
  // the end. Its non-claims are not read here; they come in as the parameter, which lets
  // BuildEnvelopeWithRenderer empty that list beforehand.
  const json::Object& plan = result.Plan.AsObject();
  agentenvelope::Input in;
  in.EnvelopeID = std::string(kEnvelopeID);

  // Gathers command ids across all phases for the "what proves it" question, while the vectors
  // inside the loop start afresh for each phase.
  std::vector<std::string> commandIDs;
  for (const json::Value& phaseValue : plan.at("phases").AsList()) {
    const json::Object& phase = phaseValue.AsObject();
    const json::List& commands = phase.at("commands").AsList();
    // A phase without commands gets no action item. If that holds for every phase, the action plan
    // is still empty after the loop, which the fallback further down relies on.
    if (commands.empty()) continue;
    const std::string& name = text(phase, "phase");
    std::vector<std::string> ids, refs;
    for (const json::Value& commandValue : commands) {
      const json::Object& command = commandValue.AsObject();
      // The argument list goes into the command ref unchanged, beside a display string made from
      // it, so argument boundaries do not depend on parsing the string.
      const std::vector<std::string> argv = texts(command.at("argv"));
      in.Commands.push_back(json::Object{
          {"argv", json::Value(list(argv))},
          {"command", json::Value(cliexec::DisplayArgv(argv))},
          {"commandId", command.at("commandId")},
          {"nonClaim", json::Value("Agent command refs preserve argv boundaries but do not execute commands or prove "
                                   "pass evidence.")},
          {"owner", json::Value(kOwner)},
          {"purpose", json::Value(errors::Format("Run the %s workflow route only after caller review.", {name}))},
      });
      ids.push_back(text(command, "commandId"));
      // Reads back the id just pushed, so this line has to stay after the push into ids.
      commandIDs.push_back(ids.back());
      for (const std::string& r : texts(command.at("inputRefIds"))) refs.push_back(r);
    }
    // The step id keeps the plan's phase name while the phase field holds the mapped one. Phases
    // "plan-gates" and "collect-evidence" therefore both show "verify" yet have distinct step ids.
    // Refs shared by several commands of the phase are listed once.
    in.ActionPlan.push_back(json::Object{
        {"commandIds", json::Value(list(uniqueSorted(ids)))},
        {"evidenceRefs", json::Value(list(uniqueSorted(refs)))},
        {"instruction",
         json::Value(errors::Format(
             "Review and run the %s workflow command refs when caller-owned preconditions are satisfied.", {name}))},
        {"nonClaims", json::Value(listOf({"Workflow action items do not approve edits, merge, enforcement, release, "
                                          "or rollout.",
                                          "Workflow action items do not execute commands."}))},
        {"owner", json::Value(kOwner)},
        {"phase", json::Value(actionPhase(name))},
        {"rationale", json::Value("The workflow plan routes to existing Tessal primitives without executing them.")},
        {"stepId", json::Value("tessal.adoption-workflow.action." + name)},
    });
  }

  // Holds the ids as the plan gives them, for the "what changed" question; the context refs built
  // in the loop carry the same ids behind a prefix.
  std::vector<std::string> refIDs;
  for (const json::Value& refValue : plan.at("inputRefs").AsList()) {
    const json::Object& ref = refValue.AsObject();
    const std::string& kind = text(ref, "inputKind");
    refIDs.push_back(text(ref, "refId"));
    in.ContextRefs.push_back(json::Object{
        {"kind", json::Value("path")},
        {"nonClaim", json::Value("Workflow context refs identify caller-owned inputs and do not prove file existence "
                                 "or freshness.")},
        {"owner", json::Value(kOwner)},
        {"purpose",
         json::Value(errors::Format("Caller-provided %s input for the selected adoption workflow scenario.", {kind}))},
        {"ref", ref.at("path")},
        {"refId", json::Value("tessal.adoption-workflow.context." + refIDs.back())},
        {"role", json::Value(contextRole(kind))},
    });
  }

  // Each blocker is written twice, as a precondition that states what is missing and as a blocking
  // question that asks for it. Both cite the required input kinds as evidence refs, and the
  // question id embeds the whole blocker id, which ties the pair together.
  for (const json::Value& blockerEntry : plan.at("blockers").AsList()) {
    const json::Object& b = blockerEntry.AsObject();
    const std::vector<std::string> kinds = texts(b.at("requiredInputKinds"));
    const std::string& reason = text(b, "reason");
    in.BlockedPreconditions.push_back(json::Object{
        {"description", json::Value(reason)},
        {"evidenceRefs", json::Value(list(kinds))},
        {"nonClaim", b.at("nonClaim")},
        {"owner", json::Value(kOwner)},
        {"preconditionId", b.at("blockerId")},
    });
    // The question lists the required kinds joined by commas, such as "external_consumer,
    // registry_consumer". A blocker without kinds, as the stack preset one is, puts its reason
    // there instead, so the sentence never ends in an empty list.
    in.ClarificationQuestion.push_back(json::Object{
        {"askWhen", json::Value(reason)},
        {"blocking", json::Value(true)},
        {"evidenceRefs", json::Value(list(kinds))},
        {"expectedAnswerKind", json::Value("missing_context_ref")},
        {"nonClaim", json::Value("Clarification questions do not infer repository state.")},
        {"owner", json::Value(kOwner)},
        {"question", json::Value(errors::Format("Provide caller-owned input refs for: %s.",
                                                {kinds.empty() ? reason : errors::JoinText(kinds, ", ")}))},
        {"questionId", json::Value("tessal.adoption-workflow.clarification." + text(b, "blockerId"))},
    });
  }
  // This needs the finished precondition list, so it runs after the blocker loop. A plan with both
  // commands and blockers keeps only its phase items, and a plan with neither keeps an empty
  // action plan.
  if (in.ActionPlan.empty() && !in.BlockedPreconditions.empty()) {
    in.ActionPlan.push_back(resolveAction(in.BlockedPreconditions));
  }

  // The three questions are always present, even for a blocked plan; only their evidence varies.
  // With no planned commands, "what proves it" has an empty evidence list.
  in.RouteQuestions = {
      json::Object{{"evidenceRefs", json::Value(list(uniqueSorted(refIDs)))},
                   {"nonClaim", json::Value("Route questions do not prove repository facts.")},
                   {"question", json::Value("what changed")},
                   {"questionId", json::Value("tessal.adoption-workflow.question.what-changed")}},
      json::Object{{"evidenceRefs", json::Value(list(uniqueSorted(commandIDs)))},
                   {"nonClaim", json::Value("Planned command refs are not command pass evidence.")},
                   {"question", json::Value("what proves it")},
                   {"questionId", json::Value("tessal.adoption-workflow.question.what-proves-it")}},
      json::Object{{"evidenceRefs", json::Value(listOf({kOwner}))},
                   {"nonClaim", json::Value("The consuming repository owns scenario choice, input content, execution, "
                                            "receipts, and rollout.")},
                   {"question", json::Value("who owns it")},
                   {"questionId", json::Value("tessal.adoption-workflow.question.who-owns-it")}},
  };

  // The action, command and context limits are the actual sizes, so this must follow the last push
  // into those lists. A blocked plan with no commands and two inputs gets 1, 0 and 2. Only the
  // existing_gradual_adoption scenario has a "wide" fanout.
  in.Bounds = json::Object{
      {"escalation", json::Value("If the workflow is blocked or incomplete, ask the consumer to provide the missing "
                                 "caller-owned input refs.")},
      {"fanout", json::Value(text(plan, "scenario") == "existing_gradual_adoption" ? "wide" : "bounded")},
      {"maxActionItems", json::Value(in.ActionPlan.size())},
      {"maxCommandRefs", json::Value(in.Commands.size())},
      {"maxContextRefs", json::Value(in.ContextRefs.size())},
      {"maxOmittedItems", json::Value(0)},
      {"maxReceiptRefs", json::Value(0)},
      {"maxTokenBudget", json::Value(nullptr)},
      {"nonClaim",
       json::Value("Workflow envelopes are bounded routing packets and do not replace caller-owned review.")},
      {"omittedCount", json::Value(0)},
  };
  // Ties the envelope to the plan's report by id, kind and state; the artifact ref and hash are
  // null as no value is set for them here.
  in.SourceReport = json::Object{{"artifactRef", json::Value(nullptr)},
                                 {"reportId", json::Value(result.Record.ReportID)},
                                 {"reportKind", json::Value(result.Record.ReportKind)},
                                 {"stableHash", json::Value(nullptr)},
                                 {"state", json::Value(report::StateText(result.Record.State))}};
  in.NonClaims = std::move(nonClaims);
  return agentenvelope::Build(std::move(in));
}

// Returns the texts of the plan's non-claims with the envelope's own after
// them; the list given is either copied or, for a plan not read for them
// again, taken (its texts moved out and the list left empty).
std::vector<std::string> envelopeNonClaims(const json::List& plan) {
  // Copies, since the caller's plan is const and must keep its list. Entries that are not strings
  // are skipped, so the reserved size is an upper bound.
  std::vector<std::string> out;
  out.reserve(plan.size() + std::size(kEnvelopeNonClaims));
  for (const json::Value& c : plan) {
    if (c.IsString()) out.push_back(c.AsString());
  }
  for (std::string_view c : kEnvelopeNonClaims) out.emplace_back(c);
  return out;
}

// Gives the same texts in the same order as envelopeNonClaims, so a change to the filter or the
// order in one belongs in the other too.
std::vector<std::string> takeEnvelopeNonClaims(json::List& plan) {
  std::vector<std::string> out;
  out.reserve(plan.size() + std::size(kEnvelopeNonClaims));
  for (json::Value& c : plan) {
    if (c.IsString()) out.push_back(std::move(c.AsString()));
  }
  // Moving the strings out leaves their entries in the list with unspecified text. Assigning a new
  // list removes them, so nothing can read them as real non-claims; it must come after the loop.
  plan = json::List();
  for (std::string_view c : kEnvelopeNonClaims) out.emplace_back(c);
  return out;
}

}  // namespace

// Leaves the result untouched, so it suits a caller that still needs the plan with its non-claims.
json::Value Envelope(const Result& result) {
  return envelopeWith(result, envelopeNonClaims(result.Plan.AsObject().at("nonClaims").AsList()));
}

// The input is moved inside the lambda, so the lambda is good for one run only. The exit code
// comes from planning and is passed on unchanged with the envelope.
report::Output BuildEnvelopeWithRenderer(json::Value raw, const cliexec::Renderer& renderer) {
  return agentenvelope::OrInvalidInput([&] {
    // Kept non-const because the next step takes the non-claims out of its plan.
    Result result = PlanForEnvelope(std::move(raw), renderer);
    // The plan is this build's own: its non-claims move into the envelope's
    // input, and their list goes.
    std::vector<std::string> nonClaims = takeEnvelopeNonClaims(result.Plan.AsObject().at("nonClaims").AsList());
    // By now the plan's non-claims list is empty, and the moved vector is the only holder of those
    // texts.
    return report::Output{envelopeWith(result, std::move(nonClaims)), result.ExitCode};
  });
}

// Unwraps the contract envelope, then follows the same path as a raw input. The unwrapping sits
// inside the lambda so that it runs under the same OrInvalidInput wrapper as the build.
report::Output BuildEnvelopeFromContractEnvelopeWithRenderer(json::Value raw, const cliexec::Renderer& renderer) {
  return agentenvelope::OrInvalidInput(
      [&] { return BuildEnvelopeWithRenderer(WorkflowFromContractEnvelope(std::move(raw)), renderer); });
}

}  // namespace corvane::adoptionworkflow
