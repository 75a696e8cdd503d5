// The bootstrap as an agent guidance envelope: the next commands, the planned
// starter files and the action steps, without the starter payloads.
#include <map>

#include "internal/command/gradualadoption/bootstrap_internal.h"
#include "internal/command/gradualadoption/gradualadoption_internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"

namespace corvane::gradualadoption {
namespace {

// Turns a finished bootstrap result into the input of agentenvelope::Build and wraps the outcome
// as a report output. Commands and planned files first receive numbered ids; the action steps,
// route questions and bounds are then made from those ids and counts, so the order inside
// BootstrapEnvelope matters. Of the two entry points, the one for contract envelopes converts its
// document and hands over to the other, which builds the result without payloads, drops the
// document and passes on the result's exit code.
std::string_view bootstrapFileRole(const json::Object& file) {
  const json::Value& key = file.at("payloadKey");
  const std::string& purpose = file.at("purpose").AsString();
  // These two payload keys decide the role before the purpose text is looked at. The key need not
  // be a string, so IsString has to come before AsString.
  if (key.IsString() && key.AsString() == "proofBinding") return "proof_binding";
  if (key.IsString() && key.AsString() == "witnessPlanInput") return "command_registry";
  // The remaining roles rest on case-sensitive substrings of the purpose, so rewording a purpose
  // can change a file's role. A purpose holding both "module specification" and "profile" yields
  // spec_source, because this test runs first; one holding neither yields supporting.
  if (purpose.find("module specification") != std::string::npos) return "spec_source";
  if (purpose.find("profile") == std::string::npos) return "supporting";
  return "owner_surface";
}

// The evidence consists of ids handed out earlier in the same envelope, not paths or command
// texts.
json::Object bootstrapRouteQuestion(std::string_view id, std::string_view question,
                                    const std::vector<std::string>& evidence, std::string_view nonClaim) {
  return json::Object{{"evidenceRefs", json::Value(textList(evidence))},
                      {"nonClaim", json::Value(nonClaim)},
                      {"question", json::Value(question)},
                      {"questionId", json::Value(id)}};
}

}  // namespace

json::Value BootstrapEnvelope(const BootstrapResult& result) {
  agentenvelope::Input in;
  // Maps a command's text to its id so that the action steps, which quote commands as text, can
  // refer to them by id. When a text occurs twice the later id wins: for A, B, A the map gives A
  // the id ending in 003, while the command list still carries all three entries.
  std::map<std::string, std::string, std::less<>> commandIDByText;
  std::vector<std::string> commandIDs;
  for (size_t i = 0; i < result.NextCommands.size(); ++i) {
    // Ids count from one and are padded to three digits, so index 0 becomes
    // tessal.agent.command.bootstrap.001. They follow the order of NextCommands, and reordering
    // that list renumbers them.
    std::string id = errors::Format("tessal.agent.command.bootstrap.%03d", {i + 1});
    commandIDByText[result.NextCommands[i]] = id;
    commandIDs.push_back(id);
    in.Commands.push_back(json::Object{
        {"command", json::Value(result.NextCommands[i])},
        {"commandId", json::Value(id)},
        {"nonClaim", json::Value("Tessal reports this command but does not execute it or prove it passed.")},
        {"owner", json::Value(kOwner)},
        {"purpose", json::Value("Caller-owned observe-mode command emitted by bootstrap planning.")},
    });
  }

  std::vector<std::string> contextIDs;
  for (size_t i = 0; i < result.PlannedFiles.size(); ++i) {
    const json::Object& file = result.PlannedFiles[i].AsObject();
    std::string purpose = file.at("purpose").AsString();
    const json::Value& key = file.at("payloadKey");
    // A file with a null or empty key keeps its plain purpose. Otherwise the key is appended, so
    // with the key proofBinding the text ends in "; payload key proofBinding".
    if (key.IsString() && !key.AsString().empty()) purpose += "; payload key " + key.AsString();
    contextIDs.push_back(errors::Format("tessal.agent.context.bootstrap-file.%03d", {i + 1}));
    in.ContextRefs.push_back(json::Object{
        {"kind", json::Value("path")},
        {"nonClaim", json::Value("Bootstrap file refs route materialization only and do not prove file creation, "
                                 "freshness, or correctness.")},
        {"owner", json::Value(kOwner)},
        {"purpose", json::Value(purpose)},
        {"ref", file.at("path")},
        {"refId", json::Value(contextIDs.back())},
        {"role", json::Value(bootstrapFileRole(file))},
    });
  }

  // Runs after the command loop because it looks up the ids stored there.
  for (const json::Value& stepValue : result.AgentActionPlan) {
    const json::Object& step = stepValue.AsObject();
    json::List ids;
    for (const json::Value& c : step.at("commands").AsList()) {
      if (!c.IsString()) continue;
      auto found = commandIDByText.find(c.AsString());
      // A command that is not among NextCommands has no id, so its own text is passed through and
      // the step does not lose it.
      ids.emplace_back(found != commandIDByText.end() ? found->second : c.AsString());
    }
    const std::string& phase = step.at("phase").AsString();
    in.ActionPlan.push_back(json::Object{
        {"commandIds", json::Value(std::move(ids))},
        {"evidenceRefs", step.at("evidenceRefs")},
        {"instruction", step.at("instruction")},
        {"nonClaims", step.at("nonClaims")},
        {"owner", step.at("owner")},
        {"phase", json::Value(phase)},
        {"rationale", json::Value(envelopeActionRationale(phase))},
        {"stepId", step.at("stepId")},
    });
  }

  // The questions about what changed and who owns it cite the file ids, and the one about proof
  // cites the command ids. Both lists must be complete by now.
  in.RouteQuestions = {
      bootstrapRouteQuestion(
          "tessal.agent.question.what-changed", "what changed", contextIDs,
          "Bootstrap refs identify planned caller-owned files only; they do not prove the files exist."),
      bootstrapRouteQuestion("tessal.agent.question.what-proves-it", "what proves it", commandIDs,
                             "Bootstrap commands are observe-mode planned commands, not pass evidence."),
      bootstrapRouteQuestion("tessal.agent.question.who-owns-it", "who owns it", contextIDs,
                             "The consuming repository owns materialization, review, and promotion."),
  };
  in.SourceReport = json::Object{
      {"artifactRef", json::Value(nullptr)},
      {"nonClaim", json::Value("Bootstrap report identity does not prove file creation, witness execution, "
                               "freshness, or caller approval.")},
      {"reportId", json::Value(result.Record.ReportID)},
      {"reportKind", json::Value(result.Record.ReportKind)},
      {"stableHash", json::Value(nullptr)},
      {"state", json::Value(report::StateText(result.Record.State))},
  };
  // The three item limits are the sizes of the lists filled above, so this block has to follow
  // those loops. Nothing is omitted, since each command, planned file and step gave exactly one
  // entry.
  in.Bounds = json::Object{
      {"escalation", json::Value("Caller must inspect the full bootstrap report when starter payload content is "
                                 "needed.")},
      {"fanout", json::Value("bounded")},
      {"maxActionItems", json::Value(in.ActionPlan.size())},
      {"maxCommandRefs", json::Value(in.Commands.size())},
      {"maxContextRefs", json::Value(in.ContextRefs.size())},
      {"maxOmittedItems", json::Value(0)},
      {"maxReceiptRefs", json::Value(0)},
      {"maxTokenBudget", json::Value(nullptr)},
      {"nonClaim", json::Value("Bounds cover envelope item counts only and do not prove tokenizer-specific budget or "
                               "proof completeness.")},
      {"omittedCount", json::Value(0)},
  };
  in.EnvelopeID = result.Record.ReportID + ".agent-envelope";
  in.NonClaims = {
      "Bootstrap agent envelopes do not approve enforcement, merge, rollout, or product readiness.",
      "Bootstrap agent envelopes do not execute native witnesses.",
      "Bootstrap agent envelopes do not include full starter payloads.",
      "Bootstrap agent envelopes do not write files.",
  };
  return agentenvelope::Build(in);
}

// Takes the document by value because it is consumed: the same object is read as input and passed
// as the one that gives up its long members.
report::Output BuildBootstrapEnvelopeWithRenderer(json::Value raw, const cliexec::Renderer& renderer) {
  return agentenvelope::OrInvalidInput([&] {
    // The envelope shows no payload: they are not kept, and the document gives
    // up its long members.
    BootstrapResult result = buildBootstrapResult(raw, renderer, payloadUse::none, &raw);
    // Frees what is left of the document before the envelope is built, so that the two are not
    // held in memory together.
    raw = json::Value();
    return report::Output{BootstrapEnvelope(result), result.ExitCode};
  });
}

report::Output BuildBootstrapEnvelopeFromContractEnvelopeWithRenderer(const json::Value& raw,
                                                                      const cliexec::Renderer& renderer) {
  // The conversion needs this outer wrapper: it runs while the argument is being made, before the
  // inner call reaches its own OrInvalidInput.
  return agentenvelope::OrInvalidInput(
      [&] { return BuildBootstrapEnvelopeWithRenderer(BootstrapInputFromContractEnvelope(raw), renderer); });
}

}  // namespace corvane::gradualadoption
