// The guidance as an agent guidance envelope: command and context references,
// the action plan with a rationale per phase, blocked preconditions, the route
// and clarification questions, declared bounds and the source report identity.
#include <algorithm>
#include <utility>

#include "internal/command/gradualadoption/gradualadoption.h"
#include "internal/command/gradualadoption/gradualadoption_internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/adoptionmode/adoptionmode.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"

namespace corvane::gradualadoption {
namespace {

using texts = std::vector<std::string>;
using views = std::vector<std::string_view>;
using records = agentenvelope::Records;

// The fixed texts the envelope's records repeat, one copy each: a record holds
// a reference to its word rather than a text of its own.
json::Value fixedText(std::string_view text) {
  static const json::Vocabulary* const words = new json::Vocabulary({
      "Advisory candidate semantic boundary requiring owner admission.",
      "Blocked preconditions are caller-owned and are not resolved by tessal.",
      "Caller-owned evidence artifact route.",
      "Caller-owned native witness command reported for agent routing.",
      "Caller-owned requirement-to-witness binding route.",
      "Caller-owned specification route.",
      "Caller-reported missing proof binding obligation.",
      "Candidate boundary guidance is advisory until the consuming repository owner admits it in stable "
      "requirements and proof bindings.",
      "Context refs route agent loading only and do not prove freshness or correctness.",
      "Rule refs route caller-owned inspection only and do not prove remediation.",
      "Source report failure rule requiring caller-owned inspection.",
      "Source report warning rule requiring caller-owned inspection.",
      "Tessal reports this command but does not execute it or prove it passed.",
      "candidate-boundary",
      "candidate_boundary",
      "evidence",
      "path",
      "proof_binding",
      "rule",
      "rule_reference",
      "spec_source",
      kOwner,
  });
  return words->Word(text);
}

// Views of the texts of the list under `key`; entries that are not texts are
// skipped. The views live as long as `payload`.
views textViewsFromMap(const json::Object& payload, std::string_view key) {
  const json::Value& v = admit::Member(payload, key);
  views out;
  if (!v.IsList()) return out;
  out.reserve(v.AsList().size());
  for (const json::Value& item : v.AsList()) {
    if (item.IsString()) out.emplace_back(item.AsString());
  }
  return out;
}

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

// Appends one context ref per text, in the keys' order.
void appendContextRefs(records& out, const views& refs, std::string_view kind, std::string_view nonClaim,
                       std::string_view prefix, std::string_view role, std::string_view purpose) {
  out.reserve(out.size() + refs.size());
  for (size_t i = 0; i < refs.size(); ++i) {
    json::Object o;
    o.reserve(7);
    o.try_emplace("kind", fixedText(kind));
    o.try_emplace("nonClaim", fixedText(nonClaim));
    o.try_emplace("owner", fixedText(kOwner));
    o.try_emplace("purpose", fixedText(purpose));
    o.try_emplace("ref", json::Value(refs[i]));
    o.try_emplace("refId", json::Value(errors::Format("tessal.agent.context.%s.%03d", {prefix, i + 1})));
    o.try_emplace("role", fixedText(role));
    out.push_back(std::move(o));
  }
}

void pathContextRefs(records& out, const views& paths, std::string_view prefix, std::string_view role,
                     std::string_view purpose) {
  appendContextRefs(out, paths, "path",
                    "Context refs route agent loading only and do not prove freshness or correctness.", prefix, role,
                    purpose);
}

void ruleContextRefs(records& out, const views& ruleIDs, std::string_view prefix, std::string_view purpose) {
  appendContextRefs(out, ruleIDs, "rule", "Rule refs route caller-owned inspection only and do not prove remediation.",
                    prefix, "rule_reference", purpose);
}

void candidateBoundaryContextRefs(records& out, const json::List& candidates) {
  out.reserve(out.size() + candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    json::Object o;
    o.reserve(7);
    o.try_emplace("kind", fixedText("candidate-boundary"));
    o.try_emplace("nonClaim", fixedText("Candidate boundary guidance is advisory until the consuming repository owner "
                                        "admits it in stable requirements and proof bindings."));
    o.try_emplace("owner", fixedText(kOwner));
    o.try_emplace("purpose", fixedText("Advisory candidate semantic boundary requiring owner admission."));
    o.try_emplace("ref", admit::Member(candidates[i], "boundaryId"));
    o.try_emplace("refId", json::Value(localID("tessal.agent.context.candidate-boundary.%03d", i + 1)));
    o.try_emplace("role", fixedText("candidate_boundary"));
    out.push_back(std::move(o));
  }
}

// Views of the text values under `key` of each record, in list order; they
// live as long as the records.
views envelopeMapValues(const records& list, std::string_view key) {
  views out;
  out.reserve(list.size());
  for (const json::Object& r : list) {
    const json::Value& v = admit::Member(r, key);
    if (v.IsString()) out.emplace_back(v.AsString());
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

json::Object routeQuestion(std::string_view id, std::string_view question, const views& evidenceRefs,
                           std::string_view nonClaim) {
  json::List refs;
  refs.reserve(evidenceRefs.size());
  for (std::string_view ref : evidenceRefs) refs.emplace_back(ref);
  json::Object o;
  o.reserve(4);
  o.try_emplace("evidenceRefs", std::move(refs));
  o.try_emplace("nonClaim", json::Value(nonClaim));
  o.try_emplace("question", json::Value(question));
  o.try_emplace("questionId", json::Value(id));
  return o;
}

json::Value guidanceEnvelope(const GuidanceResult& result) {
  const json::Object& payload = result.Guidance();
  agentenvelope::Input in;

  // Command references, and the lookup from command text to its position: the
  // commands' views sorted, the first of equal texts first.
  const views commands = textViewsFromMap(payload, "commands");
  std::vector<std::pair<std::string_view, size_t>> commandAt;
  commandAt.reserve(commands.size());
  in.Commands.reserve(commands.size());
  for (size_t i = 0; i < commands.size(); ++i) {
    commandAt.emplace_back(commands[i], i);
    json::Object o;
    o.reserve(5);
    o.try_emplace("command", json::Value(commands[i]));
    o.try_emplace("commandId", json::Value(localID("tessal.agent.command.%03d", i + 1)));
    o.try_emplace("nonClaim", fixedText("Tessal reports this command but does not execute it or prove it passed."));
    o.try_emplace("owner", fixedText(kOwner));
    o.try_emplace("purpose", fixedText("Caller-owned native witness command reported for agent routing."));
    in.Commands.push_back(std::move(o));
  }
  std::sort(commandAt.begin(), commandAt.end());
  const auto commandID = [&](std::string_view command) -> const json::Value* {
    auto it = std::lower_bound(commandAt.begin(), commandAt.end(), command,
                               [](const auto& entry, std::string_view key) { return entry.first < key; });
    if (it == commandAt.end() || it->first != command) return nullptr;
    return &in.Commands[it->second].at("commandId");
  };

  // Context references, numbered per group.
  const json::Value& route = admit::Member(payload, "ownerRoute");
  const json::Object emptyRoute;
  const json::Object& owner = route.IsObject() ? route.AsObject() : emptyRoute;
  records& refs = in.ContextRefs;
  pathContextRefs(refs, textViewsFromMap(owner, "evidencePaths"), "evidence", "evidence",
                  "Caller-owned evidence artifact route.");
  pathContextRefs(refs, textViewsFromMap(owner, "proofBindingPaths"), "proof-binding", "proof_binding",
                  "Caller-owned requirement-to-witness binding route.");
  pathContextRefs(refs, textViewsFromMap(owner, "specPaths"), "spec", "spec_source",
                  "Caller-owned specification route.");
  ruleContextRefs(refs, textViewsFromMap(payload, "sourceFailedRuleIds"), "source-failure",
                  "Source report failure rule requiring caller-owned inspection.");
  ruleContextRefs(refs, textViewsFromMap(payload, "sourceWarningRuleIds"), "source-warning",
                  "Source report warning rule requiring caller-owned inspection.");
  ruleContextRefs(refs, textViewsFromMap(payload, "proofBindingsMissing"), "missing-proof-binding",
                  "Caller-reported missing proof binding obligation.");
  candidateBoundaryContextRefs(refs, anyArrayFromMap(payload, "candidateBoundaries"));

  // The action plan, each action with the rationale of its phase.
  for (const json::Value& action : anyArrayFromMap(payload, "agentActionPlan")) {
    if (!action.IsObject()) continue;
    const json::Object& a = action.AsObject();
    json::List ids;
    for (const json::Value& command : anyArrayFromMap(a, "commands")) {
      if (!command.IsString()) continue;
      const json::Value* id = commandID(command.AsString());
      ids.push_back(id != nullptr ? *id : command);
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

  const views blocked = textViewsFromMap(payload, "blockedPreconditions");
  in.BlockedPreconditions.reserve(blocked.size());
  for (size_t i = 0; i < blocked.size(); ++i) {
    json::Object o;
    o.reserve(5);
    o.try_emplace("description", json::Value(blocked[i]));
    o.try_emplace("evidenceRefs", json::List{json::Value(blocked[i])});
    o.try_emplace("nonClaim", fixedText("Blocked preconditions are caller-owned and are not resolved by tessal."));
    o.try_emplace("owner", fixedText(kOwner));
    o.try_emplace("preconditionId", json::Value(localID("tessal.agent.blocked-precondition.%03d", i + 1)));
    in.BlockedPreconditions.push_back(std::move(o));
  }

  const views contextIDs = envelopeMapValues(in.ContextRefs, "refId");
  const views commandRefIDs = envelopeMapValues(in.Commands, "commandId");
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
  // Added one by one: an initializer list would copy each question once more.
  in.RouteQuestions.reserve(3);
  in.RouteQuestions.push_back(routeQuestion("tessal.agent.question.what-changed", "what changed", contextIDs,
                                            "This question routes context only; it does not decide repository truth."));
  in.RouteQuestions.push_back(routeQuestion(
      "tessal.agent.question.what-proves-it", "what proves it", commandRefIDs.empty() ? contextIDs : commandRefIDs,
      "Command references are planned caller-owned witnesses, not pass evidence."));
  in.RouteQuestions.push_back(routeQuestion("tessal.agent.question.who-owns-it", "who owns it", contextIDs,
                                            "Ownership remains in the consuming repository."));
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

report::Output BuildGuidanceEnvelope(json::Value raw, const GuidanceOptions& options) {
  return agentenvelope::OrInvalidInput([&] {
    GuidanceResult result = buildGuidance(std::move(raw), options);
    return report::Output{guidanceEnvelope(result), result.ExitCode};
  });
}

report::Output BuildGuidanceEnvelopeFromContractEnvelope(json::Value raw, const GuidanceOptions& options) {
  return agentenvelope::OrInvalidInput(
      [&] { return BuildGuidanceEnvelope(guidanceInputTakingContractEnvelope(std::move(raw), options), {}); });
}

}  // namespace corvane::gradualadoption
