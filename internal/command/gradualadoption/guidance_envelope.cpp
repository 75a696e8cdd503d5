// The guidance as an agent guidance envelope: command and context references,
// the action plan with a rationale per phase, blocked preconditions, the route
// and clarification questions, declared bounds and the source report identity.
#include <unordered_map>

#include "internal/command/gradualadoption/gradualadoption.h"
#include "internal/command/gradualadoption/gradualadoption_internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/adoptionmode/adoptionmode.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"
#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::gradualadoption {
namespace {

using texts = std::vector<std::string>;
using records = agentenvelope::Records;

// The texts of the list under `key`; entries that are not texts are skipped.
texts stringArrayFromMap(const json::Object& payload, std::string_view key) {
  const json::Value& v = admit::Member(payload, key);
  return v.IsList() ? admit::AnySliceToString(v.AsList()) : texts();
}

const json::List& anyArrayFromMap(const json::Object& payload, std::string_view key) {
  static const json::List empty;
  const json::Value& v = admit::Member(payload, key);
  return v.IsList() ? v.AsList() : empty;
}

std::string localID(std::string_view format, size_t position) { return errors::Format(format, {position}); }

records pathContextRefs(const texts& paths, std::string_view prefix, std::string_view role, std::string_view purpose) {
  records out;
  for (size_t i = 0; i < paths.size(); ++i) {
    out.push_back(json::Object{
        {"kind", json::Value("path")},
        {"nonClaim", json::Value("Context refs route agent loading only and do not prove freshness or correctness.")},
        {"owner", json::Value(kOwner)},
        {"purpose", json::Value(purpose)},
        {"ref", json::Value(paths[i])},
        {"refId", json::Value(errors::Format("tessal.agent.context.%s.%03d", {prefix, i + 1}))},
        {"role", json::Value(role)},
    });
  }
  return out;
}

records ruleContextRefs(const texts& ruleIDs, std::string_view prefix, std::string_view purpose) {
  records out;
  for (size_t i = 0; i < ruleIDs.size(); ++i) {
    out.push_back(json::Object{
        {"kind", json::Value("rule")},
        {"nonClaim", json::Value("Rule refs route caller-owned inspection only and do not prove remediation.")},
        {"owner", json::Value(kOwner)},
        {"purpose", json::Value(purpose)},
        {"ref", json::Value(ruleIDs[i])},
        {"refId", json::Value(errors::Format("tessal.agent.context.%s.%03d", {prefix, i + 1}))},
        {"role", json::Value("rule_reference")},
    });
  }
  return out;
}

records candidateBoundaryContextRefs(const json::List& candidates) {
  records out;
  for (size_t i = 0; i < candidates.size(); ++i) {
    out.push_back(json::Object{
        {"kind", json::Value("candidate-boundary")},
        {"nonClaim", json::Value("Candidate boundary guidance is advisory until the consuming repository owner admits "
                                 "it in stable requirements and proof bindings.")},
        {"owner", json::Value(kOwner)},
        {"purpose", json::Value("Advisory candidate semantic boundary requiring owner admission.")},
        {"ref", admit::Member(candidates[i], "boundaryId")},
        {"refId", json::Value(localID("tessal.agent.context.candidate-boundary.%03d", i + 1))},
        {"role", json::Value("candidate_boundary")},
    });
  }
  return out;
}

// The text values under `key` of each record, in list order.
texts envelopeMapValues(const records& list, std::string_view key) {
  texts out;
  out.reserve(list.size());
  for (const json::Object& r : list) {
    const json::Value& v = admit::Member(r, key);
    if (v.IsString()) out.push_back(v.AsString());
  }
  return out;
}

json::Object clarification(std::string_view askWhen, bool blocking, texts evidenceRefs, std::string_view answerKind,
                           std::string_view nonClaim, std::string question, std::string questionID) {
  return json::Object{
      {"askWhen", json::Value(askWhen)},
      {"blocking", json::Value(blocking)},
      {"evidenceRefs", admit::StringSliceToAny(evidenceRefs)},
      {"expectedAnswerKind", json::Value(answerKind)},
      {"nonClaim", json::Value(nonClaim)},
      {"owner", json::Value(kOwner)},
      {"question", json::Value(std::move(question))},
      {"questionId", json::Value(std::move(questionID))},
  };
}

// One question per rule id without a proof binding, per blocked precondition
// and per owner question of each candidate boundary, in that order.
records guidanceClarifications(const json::Object& payload) {
  records out;
  const json::Value& mode = admit::Member(payload, "guidanceMode");
  const bool enforcing = mode.IsString() && adoptionmode::IsEnforcing(mode.AsString());
  texts missing = stringArrayFromMap(payload, "proofBindingsMissing");
  for (size_t i = 0; i < missing.size(); ++i) {
    out.push_back(clarification("A requirement or source failure has no caller-owned proof binding route.", enforcing,
                                {missing[i]}, "missing_witness",
                                "The question does not create or approve a proof binding.",
                                errors::Format("Which caller-owned witness should bind %s?", {missing[i]}),
                                localID("tessal.agent.clarify.missing-proof-binding.%03d", i + 1)));
  }
  texts blocked = stringArrayFromMap(payload, "blockedPreconditions");
  for (size_t i = 0; i < blocked.size(); ++i) {
    out.push_back(clarification(
        "A caller-owned external precondition blocks reliable proof routing.", true, {blocked[i]},
        "blocked_external_input", "The question does not prove that the external precondition is satisfied.",
        errors::Format("What caller-owned evidence resolves this blocked precondition: %s?", {blocked[i]}),
        localID("tessal.agent.clarify.blocked-precondition.%03d", i + 1)));
  }
  const json::List& candidates = anyArrayFromMap(payload, "candidateBoundaries");
  for (size_t c = 0; c < candidates.size(); ++c) {
    if (!candidates[c].IsObject()) continue;
    const json::Object& candidate = candidates[c].AsObject();
    texts questions = stringArrayFromMap(candidate, "ownerQuestions");
    texts affected = stringArrayFromMap(candidate, "affectedPaths");
    const json::Value& boundaryID = admit::Member(candidate, "boundaryId");
    for (size_t q = 0; q < questions.size(); ++q) {
      texts evidence;
      if (boundaryID.IsString()) evidence.push_back(boundaryID.AsString());
      evidence.insert(evidence.end(), affected.begin(), affected.end());
      out.push_back(clarification(
          "A candidate boundary is advisory and cannot be promoted without owner review.", true, std::move(evidence),
          "owner_boundary_decision", "The question does not admit candidate boundaries as repository semantics.",
          questions[q], errors::Format("tessal.agent.clarify.candidate-boundary.%03d.%03d", {c + 1, q + 1})));
    }
  }
  return out;
}

json::Value routeQuestion(std::string_view id, std::string_view question, const texts& evidenceRefs,
                          std::string_view nonClaim) {
  return json::Object{
      {"evidenceRefs", admit::StringSliceToAny(evidenceRefs)},
      {"nonClaim", json::Value(nonClaim)},
      {"question", json::Value(question)},
      {"questionId", json::Value(id)},
  };
}

json::Value guidanceEnvelope(const GuidanceResult& result) {
  const json::Object& payload = result.Guidance();
  agentenvelope::Input in;

  // Command references, and the lookup from command text to its id.
  std::unordered_map<std::string, std::string, keyedhash::TextHash> commandIDs;
  texts commands = stringArrayFromMap(payload, "commands");
  for (size_t i = 0; i < commands.size(); ++i) {
    std::string id = localID("tessal.agent.command.%03d", i + 1);
    commandIDs.emplace(commands[i], id);
    in.Commands.push_back(json::Object{
        {"command", json::Value(commands[i])},
        {"commandId", json::Value(std::move(id))},
        {"nonClaim", json::Value("Tessal reports this command but does not execute it or prove it passed.")},
        {"owner", json::Value(kOwner)},
        {"purpose", json::Value("Caller-owned native witness command reported for agent routing.")},
    });
  }

  // Context references, numbered per group.
  const json::Value& route = admit::Member(payload, "ownerRoute");
  const json::Object emptyRoute;
  const json::Object& owner = route.IsObject() ? route.AsObject() : emptyRoute;
  const auto add = [&](records refs) {
    for (json::Object& r : refs) in.ContextRefs.push_back(std::move(r));
  };
  add(pathContextRefs(stringArrayFromMap(owner, "evidencePaths"), "evidence", "evidence",
                      "Caller-owned evidence artifact route."));
  add(pathContextRefs(stringArrayFromMap(owner, "proofBindingPaths"), "proof-binding", "proof_binding",
                      "Caller-owned requirement-to-witness binding route."));
  add(pathContextRefs(stringArrayFromMap(owner, "specPaths"), "spec", "spec_source",
                      "Caller-owned specification route."));
  add(ruleContextRefs(stringArrayFromMap(payload, "sourceFailedRuleIds"), "source-failure",
                      "Source report failure rule requiring caller-owned inspection."));
  add(ruleContextRefs(stringArrayFromMap(payload, "sourceWarningRuleIds"), "source-warning",
                      "Source report warning rule requiring caller-owned inspection."));
  add(ruleContextRefs(stringArrayFromMap(payload, "proofBindingsMissing"), "missing-proof-binding",
                      "Caller-reported missing proof binding obligation."));
  add(candidateBoundaryContextRefs(anyArrayFromMap(payload, "candidateBoundaries")));

  // The action plan, each action with the rationale of its phase.
  for (const json::Value& action : anyArrayFromMap(payload, "agentActionPlan")) {
    if (!action.IsObject()) continue;
    const json::Object& a = action.AsObject();
    json::List ids;
    for (const std::string& command : stringArrayFromMap(a, "commands")) {
      auto it = commandIDs.find(command);
      ids.push_back(json::Value(it == commandIDs.end() ? command : it->second));
    }
    const json::Value& phase = admit::Member(a, "phase");
    json::Object item;
    item["commandIds"] = std::move(ids);
    for (std::string_view key : {"evidenceRefs", "instruction", "nonClaims", "owner", "phase", "stepId"}) {
      item[key] = admit::Member(a, key);
    }
    item["rationale"] = envelopeActionRationale(phase.IsString() ? std::string_view(phase.AsString()) : "");
    in.ActionPlan.push_back(std::move(item));
  }

  texts blocked = stringArrayFromMap(payload, "blockedPreconditions");
  for (size_t i = 0; i < blocked.size(); ++i) {
    in.BlockedPreconditions.push_back(json::Object{
        {"description", json::Value(blocked[i])},
        {"evidenceRefs", json::List{json::Value(blocked[i])}},
        {"nonClaim", json::Value("Blocked preconditions are caller-owned and are not resolved by tessal.")},
        {"owner", json::Value(kOwner)},
        {"preconditionId", json::Value(localID("tessal.agent.blocked-precondition.%03d", i + 1))},
    });
  }

  const texts contextIDs = envelopeMapValues(in.ContextRefs, "refId");
  const texts commandRefIDs = envelopeMapValues(in.Commands, "commandId");
  const std::string& reportID = result.Record.ReportID;
  in.EnvelopeID = reportID + ".agent-envelope";
  in.SourceReport = json::Object{{"artifactRef", json::Value()},
                                 {"reportId", json::Value(reportID)},
                                 {"reportKind", json::Value(result.Record.ReportKind)},
                                 {"stableHash", json::Value()},
                                 {"state", json::Value(report::StateText(result.Record.State))}};
  in.Bounds = json::Object{
      {"escalation", json::Value("Caller must run a wider caller-owned proof plan when these refs do not cover the "
                                 "changed repository scope.")},
      {"fanout", json::Value("bounded")},
      {"maxActionItems", json::Value(static_cast<int64_t>(in.ActionPlan.size()))},
      {"maxCommandRefs", json::Value(static_cast<int64_t>(in.Commands.size()))},
      {"maxContextRefs", json::Value(static_cast<int64_t>(in.ContextRefs.size()))},
      {"maxOmittedItems", json::Value(int64_t{0})},
      {"maxReceiptRefs", json::Value(int64_t{0})},
      {"maxTokenBudget", json::Value()},
      {"nonClaim", json::Value("Bounds cover generated envelope item counts only; they do not prove tokenizer-specific "
                               "budget or proof completeness.")},
      {"omittedCount", json::Value(int64_t{0})},
  };
  in.RouteQuestions = {
      routeQuestion("tessal.agent.question.what-changed", "what changed", contextIDs,
                    "This question routes context only; it does not decide repository truth.")
          .AsObject(),
      routeQuestion("tessal.agent.question.what-proves-it", "what proves it",
                    commandRefIDs.empty() ? contextIDs : commandRefIDs,
                    "Command references are planned caller-owned witnesses, not pass evidence.")
          .AsObject(),
      routeQuestion("tessal.agent.question.who-owns-it", "who owns it", contextIDs,
                    "Ownership remains in the consuming repository.")
          .AsObject(),
  };
  in.ClarificationQuestion = guidanceClarifications(payload);
  in.NonClaims = stringArrayFromMap(payload, "nonClaims");
  return agentenvelope::Build(in);
}

}  // namespace

std::string_view envelopeActionRationale(std::string_view phase) {
  if (phase == "route") return "Agents must load only caller-owned routes before changing repository proof surfaces.";
  if (phase == "bind") return "Requirement and witness bindings must stay synchronized under caller-owned authority.";
  if (phase == "verify") return "Native witnesses are planned here but must be executed outside tessal.";
  if (phase == "modernize-boundary") {
    return "Candidate boundaries remain advisory until the consuming repository owner admits stable requirements and "
           "proof bindings.";
  }
  return "Promotion is caller-owned and requires resolved routes, bindings, witnesses, and blockers.";
}

report::Output BuildGuidanceEnvelope(const json::Value& raw, const GuidanceOptions& options) {
  return agentenvelope::OrInvalidInput([&] {
    GuidanceResult result = buildGuidance(raw, options);
    return report::Output{guidanceEnvelope(result), result.ExitCode};
  });
}

report::Output BuildGuidanceEnvelopeFromContractEnvelope(const json::Value& raw, const GuidanceOptions& options) {
  return agentenvelope::OrInvalidInput(
      [&] { return BuildGuidanceEnvelope(GuidanceInputFromContractEnvelope(raw, options), {}); });
}

}  // namespace corvane::gradualadoption
