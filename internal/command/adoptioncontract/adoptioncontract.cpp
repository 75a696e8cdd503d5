// Option checks, admission of the aggregate envelope, and the dispatch of one
// mode to its child command.
#include "internal/command/adoptioncontract/adoptioncontract.h"

#include <string>
#include <vector>

#include "internal/command/adoptioncontract/internal.h"
#include "internal/command/adoptionworkflow/adoptionworkflow.h"
#include "internal/command/pilotadmission/pilotadmission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/contractenv/contractenv.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::adoptioncontract {
namespace {

constexpr std::string_view kModeRefusal =
    "adoption contract envelope mode must be adoption, bootstrap, guidance, pilot, or workflow";
constexpr std::string_view kWorkflowSchema = "tessal.adoption-workflow.v1";

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> members) {
  for (std::string_view m : members) {
    if (m == text) return true;
  }
  return false;
}

template <size_t N>
bool isMember(std::string_view text, const std::array<std::string_view, N>& members) {
  for (std::string_view m : members) {
    if (m == text) return true;
  }
  return false;
}

// Returns a fresh envelope of `schema` and the named members of `child`, moved
// out of it: `child` is a section of the document the caller owns and is done with.
json::Value takeChildEnvelope(std::string_view schema, const json::Object& child,
                              std::initializer_list<std::string_view> keys) {
  json::Object& owned = const_cast<json::Object&>(child);
  json::Object out{{"schema", json::Value(schema)}};
  for (std::string_view key : keys) out[key] = std::move(owned.at(key));
  return out;
}

report::Output pilotReport(const json::Object& pilot, std::string_view section, bool stackDiverse) {
  json::Value envelope = takeChildEnvelope(pilotadmission::ContractEnvelopeSchema, pilot, {section});
  auto [record, code] = pilotadmission::BuildFromContractEnvelope(
      std::move(envelope), section, pilotadmission::Options{.RequireStackDiverseReleaseCandidate = stackDiverse});
  return {std::move(record).JSONValue(), code};
}

}  // namespace

void ValidateOptions(const Options& o) {
  if (!isMember(o.Mode, supportedModes)) errors::Fail(kModeRefusal);
  if (!isMember(o.Pilot.empty() ? std::string_view("first") : std::string_view(o.Pilot), supportedPilotVariants)) {
    errors::Fail("--pilot requires first, stack-diverse, or all");
  }
  if (o.AgentEnvelope && !isOneOf(o.Mode, {"workflow", "bootstrap", "guidance"})) {
    errors::Fail("--agent-envelope is valid only for workflow, bootstrap, or guidance modes");
  }
  if (o.MaterializationManifest && o.Mode != "bootstrap") {
    errors::Fail("--materialization-manifest is valid only for bootstrap mode");
  }
  if (o.AgentEnvelope && o.MaterializationManifest) {
    errors::Fail("--agent-envelope and --materialization-manifest are mutually exclusive");
  }
  if (!o.Pilot.empty() && o.Mode != "pilot") errors::Fail("--pilot is valid only for pilot mode");
  const bool guidanceOverride =
      !o.Guidance.CheckedScope.empty() || !o.Guidance.GuidanceMode.empty() || !o.Guidance.TouchedRuleIDs.empty();
  if (guidanceOverride && o.Mode != "guidance") {
    errors::Fail("--guidance-mode, --checked-scope, and --touched-rule-id are valid only for guidance mode");
  }
}

void admitChildEnvelope(const json::Object& child, std::string_view schema,
                        std::initializer_list<std::string_view> keys, std::string_view context) {
  admit::KnownKeys(child, std::vector<std::string_view>(keys), context);
  const json::Value& declared = admit::Member(child, "schema");
  if (!declared.IsString() || declared.AsString() != schema) errors::Fail("%s schema drift", {context});
  for (std::string_view key : keys) {
    if (key == "schema") continue;
    if (!admit::Member(child, key).IsObject()) errors::Fail("%s must declare object %s", {context, key});
  }
}

aggregateEnvelope admitAggregate(const json::Value& raw) {
  constexpr std::string_view kContext = "adoption contract envelope";
  const json::Object& envelope =
      contractenv::ObjectView(raw, Schema, kContext, {"envelopeId", "gradual", "nonClaims", "pilot", "workflow"});
  aggregateEnvelope out;
  out.EnvelopeID = admit::RuleID(admit::Member(envelope, "envelopeId"), "adoption contract envelope envelopeId");
  out.Workflow = &contractenv::ObjectFieldView(envelope, "workflow", kContext).AsObject();
  admitChildEnvelope(*out.Workflow, kWorkflowSchema, {"schema", "workflow"}, "adoption contract workflow envelope");
  out.Gradual = &contractenv::ObjectFieldView(envelope, "gradual", kContext).AsObject();
  admitChildEnvelope(*out.Gradual, gradualadoption::ProfileSchema, {"bootstrap", "guidance", "input", "schema"},
                     "adoption contract gradual envelope");
  out.Pilot = &contractenv::ObjectFieldView(envelope, "pilot", kContext).AsObject();
  admitChildEnvelope(*out.Pilot, pilotadmission::ContractEnvelopeSchema, {"input", "schema", "stackDiverseInput"},
                     "adoption contract pilot envelope");
  out.NonClaims = admit::NormalizeSortedTextArray(admit::Member(envelope, "nonClaims"),
                                                  "adoption contract envelope nonClaims", true);
  return out;
}

report::Output buildPilot(const aggregateEnvelope& envelope, std::string_view variant) {
  if (variant.empty() || variant == "first") return pilotReport(*envelope.Pilot, "input", false);
  if (variant == "stack-diverse") return pilotReport(*envelope.Pilot, "stackDiverseInput", true);
  if (variant != "all") errors::Fail("--pilot requires first, stack-diverse, or all");
  report::Output first = pilotReport(*envelope.Pilot, "input", false);
  report::Output stackDiverse = pilotReport(*envelope.Pilot, "stackDiverseInput", true);
  const int code = first.exitCode != 0 || stackDiverse.exitCode != 0 ? 1 : 0;
  return {json::List{std::move(first.value), std::move(stackDiverse.value)}, code};
}

report::Output BuildWithRenderer(json::Value raw, const Options& options, const cliexec::Renderer& renderer) {
  ValidateOptions(options);
  const aggregateEnvelope envelope = admitAggregate(raw);
  const std::string& mode = options.Mode;
  // A mode that reads one section takes it out of the document, which is then
  // released: the section is held once, not beside a copy of it. The
  // aggregate's section pointers are not read after that.
  const auto take = [&](const json::Object& section, std::initializer_list<std::string_view> keys) {
    json::Value child = takeChildEnvelope(gradualadoption::ProfileSchema, section, keys);
    raw = json::Value();
    return child;
  };
  if (mode == "adoption") return gradualadoption::BuildFromContractEnvelope(take(*envelope.Gradual, {"input"}));
  if (mode == "bootstrap") {
    json::Value child = take(*envelope.Gradual, {"bootstrap", "guidance", "input"});
    if (options.AgentEnvelope) {
      return gradualadoption::BuildBootstrapEnvelopeFromContractEnvelopeWithRenderer(child, renderer);
    }
    if (options.MaterializationManifest) {
      return gradualadoption::BuildBootstrapMaterializationManifestFromContractEnvelopeWithRenderer(child, renderer);
    }
    return gradualadoption::BuildBootstrapFromContractEnvelopeWithRenderer(child, renderer);
  }
  if (mode == "guidance") {
    json::Value child = take(*envelope.Gradual, {"guidance", "input"});
    if (options.AgentEnvelope) {
      return gradualadoption::BuildGuidanceEnvelopeFromContractEnvelope(child, options.Guidance);
    }
    return gradualadoption::BuildGuidanceFromContractEnvelope(child, options.Guidance);
  }
  if (mode == "workflow") {
    // The workflow envelope admitted above is the one the workflow's own
    // contract-envelope builders would unwrap, so its section goes straight to
    // the plain builders, moved out of the document.
    json::Value workflow = std::move(const_cast<json::Object*>(envelope.Workflow)->at("workflow"));
    raw = json::Value();
    if (options.AgentEnvelope) return adoptionworkflow::BuildEnvelopeWithRenderer(std::move(workflow), renderer);
    return adoptionworkflow::BuildWithRenderer(std::move(workflow), renderer);
  }
  if (mode == "pilot") return buildPilot(envelope, options.Pilot);
  errors::Fail(kModeRefusal);
}

}  // namespace corvane::adoptioncontract
