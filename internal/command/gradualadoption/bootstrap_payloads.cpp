// The starter files the bootstrap plans, the payloads it writes for them, the
// commands to run next and the agent's action steps: pure functions of the
// admitted bootstrap values.
#include <algorithm>

#include "internal/command/gradualadoption/bootstrap_internal.h"
#include "internal/command/gradualadoption/gradualadoption_internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"

namespace corvane::gradualadoption {
namespace {

json::List routeQuestions() {
  json::List out;
  for (std::string_view q : standardQuestions) out.emplace_back(q);
  return out;
}

const std::string& pathOf(const json::Object& paths, std::string_view key) { return paths.at(key).AsString(); }

json::Object plannedFile(const std::string& path, std::string_view payloadKey, std::string_view purpose) {
  return json::Object{{"path", json::Value(path)},
                      {"payloadKey", payloadKey.empty() ? json::Value(nullptr) : json::Value(payloadKey)},
                      {"purpose", json::Value(purpose)}};
}

json::Object actionStep(std::string_view stepID, std::string_view phase, json::List commands, json::List evidence,
                        std::string_view instruction, std::string_view nonClaim) {
  return json::Object{{"commands", json::Value(std::move(commands))},
                      {"evidenceRefs", json::Value(std::move(evidence))},
                      {"instruction", json::Value(instruction)},
                      {"nonClaims", json::Value(textsOf({nonClaim}))},
                      {"owner", json::Value(kOwner)},
                      {"phase", json::Value(phase)},
                      {"stepId", json::Value(stepID)}};
}

}  // namespace

std::vector<std::string> bootstrapNextCommands(const json::Object& paths, const cliexec::Renderer& renderer) {
  return {
      renderer.DisplayCommand({"gradual-adoption", "--input", pathOf(paths, "adoptionProfilePath")}),
      renderer.DisplayCommand({"gradual-adoption-guidance", "--input", pathOf(paths, "adoptionGuidancePath")}),
      renderer.DisplayCommand({"witness-scheduler-plan", "--input", pathOf(paths, "witnessPlanInputPath")}),
  };
}

json::Object bootstrapAgentGuidance(const json::Object& paths, const std::vector<std::string>& callerCommands,
                                    const std::vector<std::string>& nextCommands) {
  std::vector<std::string> commands = callerCommands;
  commands.insert(commands.end(), nextCommands.begin(), nextCommands.end());
  return json::Object{
      {"artifactPath", json::Value(pathOf(paths, "guidanceReportArtifactPath"))},
      {"blockedPreconditions", json::Value(json::List{})},
      {"callerSuggestedAutofixCandidates", json::Value(json::List{})},
      {"commands", json::Value(admit::StringSliceToAny(commands))},
      {"minimalAdoptionPath", json::Value(textsOf({
                                  "Start with one bounded module and observe-mode guidance.",
                                  "Bind every declared requirement to caller-owned native witnesses.",
                                  "Promote to warn or enforce-touched only after the first route stays stable.",
                              }))},
      {"proofBindingsMissing", json::Value(json::List{})},
      {"reportKind", json::Value(GuidanceReportKind)},
      {"requiredNextActions",
       json::Value(textsOf({
           "Create or update the caller-owned starter files listed by the bootstrap report.",
           "Run the generated gradual-adoption and gradual-adoption-guidance commands before enabling enforcement.",
       }))},
      {"routeQuestions", json::Value(routeQuestions())},
      {"schemaId", json::Value("tessal.gradual-adoption-guidance.v1")},
  };
}

json::List plannedBootstrapFiles(const bootstrapPlanningInput& in) {
  std::vector<json::Object> files = {
      plannedFile(in.ModuleSpecPath, "", "caller-owned module specification"),
      plannedFile(pathOf(in.Paths, "adoptionGuidancePath"), "adoptionGuidance",
                  "caller-owned gradual adoption guidance input"),
      plannedFile(pathOf(in.Paths, "adoptionProfilePath"), "adoptionProfile",
                  "caller-owned gradual adoption profile input"),
      plannedFile(in.ProofBindingPath, "proofBinding", "caller-owned requirement-to-witness binding starter payload"),
      plannedFile(in.ProfilePath, "", "caller-owned tessal profile"),
      plannedFile(pathOf(in.Paths, "witnessPlanInputPath"), "witnessPlanInput", "caller-owned witness plan input"),
  };
  std::stable_sort(files.begin(), files.end(), [](const json::Object& a, const json::Object& b) {
    return a.at("path").AsString() < b.at("path").AsString();
  });
  return json::List(files.begin(), files.end());
}

json::List bootstrapAgentActionPlan(const std::vector<std::string>& nextCommands, const json::List& plannedFiles) {
  json::List evidence;
  for (const json::Value& f : plannedFiles) evidence.push_back(f.AsObject().at("path"));
  return json::List{
      actionStep(
          "tessal.agent.materialize-starter-files", "bind", {}, std::move(evidence),
          "Create or update the caller-owned starter files from the bootstrap payloads and preserve any existing "
          "repository-specific policy.",
          "Bootstrap reports do not write files or replace caller-owned specifications."),
      actionStep("tessal.agent.run-observe-reports", "verify", admit::StringSliceToAny(nextCommands), {},
                 "Run the emitted observe-mode reports and native witness plan before promoting any enforcement mode.",
                 "Bootstrap reports do not execute native witnesses or prove rollout readiness."),
      actionStep("tessal.agent.promote-module-gradually", "promote", {}, {},
                 "Promote observe to warn, enforce-touched, and enforce-all only after caller-owned proof bindings and "
                 "native witnesses stay green.",
                 "Promotion remains a caller repository decision."),
  };
}

json::Value withoutSecretLikeValues(const json::Value& value) {
  const auto secretText = [](const json::Value& v) {
    return v.IsString() && admit::ContainsSecretLikeValue(v.AsString());
  };
  if (value.IsObject()) {
    json::Object out;
    for (const auto& [key, member] : value.AsObject()) {
      if (admit::ContainsSecretLikeValue(key) || secretText(member)) continue;
      out.emplace_hint(out.end(), key, withoutSecretLikeValues(member));
    }
    return out;
  }
  if (value.IsList()) {
    json::List out;
    for (const json::Value& item : value.AsList()) {
      if (!secretText(item)) out.push_back(withoutSecretLikeValues(item));
    }
    return out;
  }
  return value;
}

json::Value sharedCopy(const json::Value& value) {
  if (value.IsString()) return json::Value::Shared(value.AsString());
  if (value.IsList()) {
    json::List out;
    out.reserve(value.AsList().size());
    for (const json::Value& item : value.AsList()) out.push_back(sharedCopy(item));
    return out;
  }
  if (value.IsObject()) {
    json::Object out;
    out.reserve(value.AsObject().size());
    for (const auto& [key, member] : value.AsObject()) out.emplace_hint(out.end(), key, sharedCopy(member));
    return out;
  }
  return value;
}

std::string prettyDigest(const std::function<void(stablejson::TextEmitter&)>& emit) {
  digest::SHA256Stream hash;
  const std::function<void(std::string_view)> write = [&hash](std::string_view piece) { hash.Add(piece); };
  stablejson::PieceBuffer buffer(write);
  stablejson::TextEmitter e(stablejson::kLayoutPretty, buffer);
  emit(e);
  e.Finish();
  return hash.Ref();
}

}  // namespace corvane::gradualadoption
