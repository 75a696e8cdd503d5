// Admission of the adoption workflow input and the assembly of its plan and
// report record.
#include <algorithm>
#include <map>
#include <optional>
#include <type_traits>
#include <utility>

#include "internal/command/adoptionworkflow/internal.h"
#include "internal/command/stackpreset/stackpreset.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/contractenv/contractenv.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::adoptionworkflow {
namespace {

constexpr std::string_view kInputKinds[] = {
    "adoption_checklist",        "branch_authority",      "external_consumer",          "gradual_adoption_bootstrap",
    "gradual_adoption_guidance", "migration_plan",        "receipt_producer_admission", "registry_consumer",
    "release_authority",         "repo_profile_scaffold", "requirement_bindings",       "selective_gate_evidence",
    "selective_gate_plan",       "witness_plan",
};

constexpr std::string_view kPhaseOrder[] = {"profile",    "bootstrap",        "bind",   "migrate",
                                            "plan-gates", "collect-evidence", "release"};

constexpr std::string_view kWorkflowNonClaims[] = {
    "Adoption workflow plans do not authenticate receipts or decide proof freshness.",
    "Adoption workflow plans do not approve merge, enforcement, release, or rollout.",
    "Adoption workflow plans do not execute native witnesses or planned commands.",
    "Adoption workflow plans do not scan repository state.",
    "Adoption workflow plans do not write files or materialize payloads.",
};

constexpr std::string_view kCommandPrefix = "tessal.adoption-workflow.command.";
constexpr std::string_view kCommandNonClaim =
    "Workflow command refs are caller-owned routes only and do not execute commands or prove pass evidence.";

// Which scenarios a command row serves.
enum class scenarioSet { all, newAndExisting, allButRelease, allButNew, legacyOnly, releaseOnly };

// One row of the command table; an empty input kind marks the preset row.
struct commandRow {
  std::string_view phase;
  std::string_view route;
  std::string_view inputKind;
  scenarioSet scenarios;
};

constexpr commandRow kCommandRows[] = {
    {"profile", "stack-preset", "", scenarioSet::all},
    {"profile", "scaffold-profile-plan", "repo_profile_scaffold", scenarioSet::newAndExisting},
    {"profile", "branch-authority", "branch_authority", scenarioSet::all},
    {"bootstrap", "gradual-adoption-bootstrap", "gradual_adoption_bootstrap", scenarioSet::newAndExisting},
    {"bootstrap", "gradual-adoption-guidance", "gradual_adoption_guidance", scenarioSet::newAndExisting},
    {"bind", "requirement-bindings", "requirement_bindings", scenarioSet::allButRelease},
    {"bind", "proof-slice", "requirement_bindings", scenarioSet::allButRelease},
    {"bind", "witness-scheduler-plan", "witness_plan", scenarioSet::allButRelease},
    {"migrate", "migration-plan", "migration_plan", scenarioSet::legacyOnly},
    {"plan-gates", "selective-gate-plan", "selective_gate_plan", scenarioSet::allButNew},
    {"collect-evidence", "receipt-producer-admission", "receipt_producer_admission", scenarioSet::allButNew},
    {"collect-evidence", "selective-gate-evidence", "selective_gate_evidence", scenarioSet::allButNew},
    {"collect-evidence", "adoption-checklist", "adoption_checklist", scenarioSet::all},
    {"release", "release-authority", "release_authority", scenarioSet::releaseOnly},
    {"release", "external-consumer", "external_consumer", scenarioSet::releaseOnly},
    {"release", "registry-consumer", "registry_consumer", scenarioSet::releaseOnly},
};

bool serves(scenarioSet set, scenario s) {
  switch (set) {
    case scenarioSet::all:
      return true;
    case scenarioSet::newAndExisting:
      return s == scenario::newRepository || s == scenario::existingGradualAdoption;
    case scenarioSet::allButRelease:
      return s != scenario::releaseChannel;
    case scenarioSet::allButNew:
      return s != scenario::newRepository;
    case scenarioSet::legacyOnly:
      return s == scenario::legacyProofMigration;
    case scenarioSet::releaseOnly:
      return s == scenario::releaseChannel;
  }
  return false;
}

// The admitted input document.
struct workflowInput {
  std::string WorkflowID;
  scenario Scenario = scenario::newRepository;
  std::optional<std::string> PresetID;
  std::vector<inputRef> InputRefs;     // by RefID
  std::vector<std::string> NonClaims;  // the caller's non-claims, sorted; the workflow's join them in the plan
  // When set, the caller's non-claims read where they lie in the document
  // (admitted as they stand), in place of NonClaims.
  const json::List* SharedNonClaims = nullptr;
};

// Returns the document's non-claims list when SortedTextArray would keep it as
// it stands: each item its own admitted text, strictly ascending, not empty.
// An item NonEmptyText refuses throws here the error SortedTextArray would
// throw first; any other list gives null, for SortedTextArray to admit.
const json::List* nonClaimsAdmittedAsTheyStand(const json::Value& raw, std::string_view context) {
  if (!raw.IsList() || raw.AsList().empty()) return nullptr;
  const json::List& list = raw.AsList();
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string admitted = admit::NonEmptyText(list[i], context);
    if (admitted != list[i].AsString()) return nullptr;
    if (i > 0 && !(list[i - 1].AsString() < list[i].AsString())) return nullptr;
  }
  return &list;
}

// The package's closed-set check, whose message lists the members after a colon.
std::string oneOf(const json::Value& raw, admit::TextSet members, std::string_view context) {
  if (raw.IsString() && members.Contains(raw.AsString())) return raw.AsString();
  errors::Fail("%s must be one of: %s", {context, admit::SortedEnum(members)});
}

std::optional<std::string> presetID(const json::Value& raw) {
  if (raw.IsNull()) return std::nullopt;
  if (raw.IsString() && stackpreset::IsPresetID(raw.AsString())) return raw.AsString();
  errors::Fail("adoption workflow presetId must be a known stack preset id");
}

std::vector<inputRef> sortedInputRefs(const json::Value& raw) {
  if (!raw.IsList()) errors::Fail("adoption workflow inputRefs must be an array");
  std::vector<inputRef> refs;
  refs.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsObject()) errors::Fail("adoption workflow input ref must be an object");
    const json::Object& ref = item.AsObject();
    admit::KnownKeys(ref, {"inputKind", "path", "refId"}, "adoption workflow input ref");
    inputRef r;
    r.RefID = admit::RuleID(admit::Member(ref, "refId"), "adoption workflow input refId");
    r.InputKind = oneOf(admit::Member(ref, "inputKind"), kInputKinds, "adoption workflow inputKind");
    const json::Value& path = admit::Member(ref, "path");
    if (!path.IsString()) errors::Fail("adoption workflow input path must be a repository-relative POSIX path");
    r.Path = admit::SafeRepoRelativePath(path.AsString(), "adoption workflow input path");
    refs.push_back(std::move(r));
  }
  std::stable_sort(refs.begin(), refs.end(), [](const inputRef& a, const inputRef& b) { return a.RefID < b.RefID; });
  std::vector<std::string> ids, kinds;
  for (const inputRef& r : refs) {
    ids.push_back(r.RefID);
    kinds.push_back(r.InputKind);
  }
  admit::PreserveSortedText(ids, "adoption workflow input ref ids", true);
  std::sort(kinds.begin(), kinds.end());
  admit::PreserveSortedText(kinds, "adoption workflow input kinds", true);
  return refs;
}

// With `share`, a caller non-claims list admitted as it stands is read in
// place (SharedNonClaims) rather than copied.
workflowInput admitInput(const json::Value& raw, bool share = false) {
  if (!raw.IsObject()) errors::Fail("adoption workflow plan input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, {"inputRefs", "nonClaims", "presetId", "scenario", "schemaVersion", "workflowId"},
                   "adoption workflow plan input");
  admit::SchemaVersion(in, 1, "adoption workflow plan");
  workflowInput out;
  out.WorkflowID = admit::RuleID(admit::Member(in, "workflowId"), "adoption workflow workflowId");
  const std::string text = oneOf(admit::Member(in, "scenario"), kScenarioTexts, "adoption workflow scenario");
  out.Scenario = static_cast<scenario>(std::find(std::begin(kScenarioTexts), std::end(kScenarioTexts), text) -
                                       std::begin(kScenarioTexts));
  out.PresetID = presetID(admit::Member(in, "presetId"));
  out.InputRefs = sortedInputRefs(admit::Member(in, "inputRefs"));
  constexpr std::string_view nonClaimsContext = "adoption workflow nonClaims";
  const json::Value& nonClaims = admit::Member(in, "nonClaims");
  if (share) out.SharedNonClaims = nonClaimsAdmittedAsTheyStand(nonClaims, nonClaimsContext);
  if (out.SharedNonClaims == nullptr) out.NonClaims = admit::SortedTextArray(nonClaims, nonClaimsContext, false);
  // The caller's texts are admitted, sorted and unique already: the merged list
  // can only fail where one of them repeats a workflow non-claim.
  const auto lessText = [](const json::Value& a, std::string_view b) { return a.AsString() < b; };
  for (std::string_view own : kWorkflowNonClaims) {
    const bool repeated =
        out.SharedNonClaims != nullptr
            ? [&] {
                auto it = std::lower_bound(out.SharedNonClaims->begin(), out.SharedNonClaims->end(), own, lessText);
                return it != out.SharedNonClaims->end() && it->AsString() == own;
              }()
            : std::binary_search(out.NonClaims.begin(), out.NonClaims.end(), own, std::less<>());
    if (repeated) errors::Fail("%s must be unique", {"adoption workflow merged nonClaims"});
  }
  return out;
}

// Returns the workflow's non-claims and the caller's merged in bytewise order;
// the caller's texts are moved in from a list given as an rvalue, whose
// storage then goes.
template <typename Caller>
json::List mergedNonClaims(Caller&& caller) {
  constexpr bool take = !std::is_lvalue_reference_v<Caller>;
  std::vector<std::string_view> own(std::begin(kWorkflowNonClaims), std::end(kWorkflowNonClaims));
  std::sort(own.begin(), own.end());
  json::List out;
  out.reserve(own.size() + caller.size());
  size_t m = 0;
  for (auto& text : caller) {
    while (m < own.size() && own[m] < text) out.emplace_back(own[m++]);
    if constexpr (take) {
      out.emplace_back(std::move(text));
    } else {
      out.emplace_back(text);
    }
  }
  while (m < own.size()) out.emplace_back(own[m++]);
  if constexpr (take) std::vector<std::string>().swap(caller);
  return out;
}

// The same over the document's own list, each caller text a shared reference
// to the document's (json::Value::Shared): the document must outlive the list.
json::List mergedSharedNonClaims(const json::List& caller) {
  std::vector<std::string_view> own(std::begin(kWorkflowNonClaims), std::end(kWorkflowNonClaims));
  std::sort(own.begin(), own.end());
  json::List out;
  out.reserve(own.size() + caller.size());
  size_t m = 0;
  for (const json::Value& text : caller) {
    while (m < own.size() && own[m] < text.AsString()) out.emplace_back(own[m++]);
    out.push_back(json::Value::Shared(text.AsString()));
  }
  while (m < own.size()) out.emplace_back(own[m++]);
  return out;
}

json::Value commandValue(const cliexec::Renderer& renderer, std::string_view route, std::vector<std::string> tokens,
                         std::vector<std::string> refIDs) {
  return json::Object{{"argv", json::Value(admit::StringSliceToAny(renderer.Argv(tokens)))},
                      {"commandId", json::Value(std::string(kCommandPrefix) + std::string(route))},
                      {"inputRefIds", json::Value(admit::StringSliceToAny(refIDs))},
                      {"nonClaim", json::Value(kCommandNonClaim)},
                      {"owner", json::Value(kOwner)}};
}

json::List workflowCommandsForPhase(std::string_view phase, const workflowInput& in,
                                    const std::map<std::string, const inputRef*, std::less<>>& byKind,
                                    const cliexec::Renderer& renderer) {
  json::List out;
  for (const commandRow& row : kCommandRows) {
    if (row.phase != phase || !serves(row.scenarios, in.Scenario)) continue;
    if (row.inputKind.empty()) {
      if (in.PresetID) {
        out.push_back(commandValue(renderer, row.route, {"stack-preset", "--preset", *in.PresetID}, {}));
      }
      continue;
    }
    auto found = byKind.find(row.inputKind);
    if (found == byKind.end()) continue;
    const inputRef& ref = *found->second;
    out.push_back(commandValue(renderer, row.route, {std::string(row.route), "--input", ref.Path}, {ref.RefID}));
  }
  return out;
}

}  // namespace

namespace {

// How much of the report record a build makes: the plain command writes the
// plan alone and the envelope reads only the record's identity and state, so
// neither builds a second and third copy of the plan's texts. A record
// holding its plan is whole but for its plan diagnostic (null) and its
// non-claims (empty), which the plan stands for.
enum class recordPart { none, identity, holdingPlan, whole };

// A build other than the whole record takes the caller's non-claims out of
// `in`; the whole record lists them twice, and copies them.
Result buildAdmitted(workflowInput& in, const cliexec::Renderer& renderer, recordPart part) {
  const std::vector<blocker> blockers = workflowBlockers(in.Scenario, in.PresetID.has_value(), in.InputRefs);

  std::map<std::string, const inputRef*, std::less<>> byKind;
  for (const inputRef& r : in.InputRefs) byKind.emplace(r.InputKind, &r);
  json::List phases;
  size_t commandCount = 0;
  for (std::string_view phase : kPhaseOrder) {
    json::List commands = workflowCommandsForPhase(phase, in, byKind, renderer);
    commandCount += commands.size();
    phases.push_back(json::Object{{"commands", json::Value(std::move(commands))}, {"phase", json::Value(phase)}});
  }
  json::List refs;
  for (const inputRef& r : in.InputRefs) {
    refs.push_back(json::Object{
        {"inputKind", json::Value(r.InputKind)}, {"path", json::Value(r.Path)}, {"refId", json::Value(r.RefID)}});
  }
  json::List blockerValues;
  for (const blocker& b : blockers) blockerValues.push_back(blockerValue(b));
  const bool ready = blockers.empty();

  Result out;
  out.ExitCode = ready ? 0 : 1;
  // Member by member: an initializer list would copy each member's lists.
  json::Object plan;
  plan.reserve(9);
  plan["blockers"] = std::move(blockerValues);
  plan["inputRefs"] = std::move(refs);
  if (in.SharedNonClaims != nullptr) {
    plan["nonClaims"] = mergedSharedNonClaims(*in.SharedNonClaims);
  } else {
    plan["nonClaims"] =
        part == recordPart::whole ? mergedNonClaims(in.NonClaims) : mergedNonClaims(std::move(in.NonClaims));
  }
  plan["phases"] = std::move(phases);
  plan["planKind"] = kPlanKind;
  plan["planState"] = ready ? "ready_for_caller_review" : "blocked";
  plan["scenario"] = scenarioText(in.Scenario);
  plan["schemaVersion"] = 1;
  plan["workflowId"] = in.WorkflowID;
  out.Plan = json::Value(std::move(plan));
  if (part == recordPart::none) return out;
  report::Record& r = out.Record;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(kPlanKind);
  r.ReportID = in.WorkflowID;
  r.State = report::PassedOrFailed(ready);
  if (part == recordPart::identity) return out;
  r.Summary = json::Object{{"blockerCount", json::Value(blockers.size())},
                           {"commandCount", json::Value(commandCount)},
                           {"inputRefCount", json::Value(in.InputRefs.size())},
                           {"scenario", json::Value(scenarioText(in.Scenario))}};
  r.RuleResults = workflowRuleResults(blockers);
  if (part == recordPart::holdingPlan) {
    r.Diagnostics.push_back({"plan", json::Value()});
    return out;
  }
  r.Diagnostics.push_back({"plan", out.Plan});
  r.NonClaims =
      in.SharedNonClaims != nullptr ? mergedSharedNonClaims(*in.SharedNonClaims) : mergedNonClaims(in.NonClaims);
  return out;
}

// The same for the document, which is released once admitted.
Result buildReleasing(json::Value&& raw, const cliexec::Renderer& renderer, recordPart part) {
  workflowInput in = admitInput(raw);
  raw = json::Value();
  return buildAdmitted(in, renderer, part);
}

}  // namespace

Result BuildResultWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer) {
  workflowInput in = admitInput(raw);
  return buildAdmitted(in, renderer, recordPart::whole);
}

Result BuildResultHoldingPlanWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer) {
  workflowInput in = admitInput(raw);
  return buildAdmitted(in, renderer, recordPart::holdingPlan);
}

Result BuildResultHoldingPlanSharingWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer) {
  workflowInput in = admitInput(raw, true);
  return buildAdmitted(in, renderer, recordPart::holdingPlan);
}

Result BuildResultHoldingPlanWithRenderer(json::Value&& raw, const cliexec::Renderer& renderer) {
  return buildReleasing(std::move(raw), renderer, recordPart::holdingPlan);
}

report::Output BuildWithRenderer(json::Value raw, const cliexec::Renderer& renderer) {
  Result r = buildReleasing(std::move(raw), renderer, recordPart::none);
  return {std::move(r.Plan), r.ExitCode};
}

Result PlanForEnvelope(json::Value raw, const cliexec::Renderer& renderer) {
  return buildReleasing(std::move(raw), renderer, recordPart::identity);
}

// The workflow section is checked in place and then moved out of the envelope,
// which is released: copying it would hold the whole input twice more while
// the plan is built.
json::Value WorkflowFromContractEnvelope(json::Value raw) {
  const json::Object& env = contractenv::ObjectView(raw, kContractSchema, "adoption workflow", {"workflow"});
  contractenv::ObjectFieldView(env, "workflow", "adoption workflow contract envelope");
  json::Value section = std::move(raw.AsObject().at("workflow"));
  raw = json::Value();
  return section;
}

report::Output BuildFromContractEnvelopeWithRenderer(json::Value raw, const cliexec::Renderer& renderer) {
  return BuildWithRenderer(WorkflowFromContractEnvelope(std::move(raw)), renderer);
}

}  // namespace corvane::adoptionworkflow
