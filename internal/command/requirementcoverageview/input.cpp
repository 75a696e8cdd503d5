// Admission of the whole view input document into the derivation's input.
#include <algorithm>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementcoverageview {

void admitOptions(const json::Value& value) {
  if (value.IsNull()) return;
  if (!value.IsObject()) errors::Fail("requirement coverage view options must be an object or null");
  const json::Object& o = value.AsObject();
  admit::KnownKeys(o, {"scope"}, "requirement coverage view options");
  if (o.count("scope")) admit::RuleID(admit::Member(o, "scope"), "requirement coverage view options scope");
}

std::optional<localEnvironmentPolicy> admitLocalEnvironmentPolicy(const json::Value& value) {
  if (value.IsNull()) return std::nullopt;
  if (!value.IsObject()) errors::Fail("localEnvironmentPolicy must be an object or null");
  const json::Object& o = value.AsObject();
  admit::KnownKeys(o, {"authority", "localEnvironmentClasses"}, "localEnvironmentPolicy");
  localEnvironmentPolicy p;
  p.Authority = literal(admit::Member(o, "authority"), "caller_provided", "localEnvironmentPolicy authority");
  p.LocalEnvironmentClasses = sortedRuleIDs(admit::Member(o, "localEnvironmentClasses"),
                                            "localEnvironmentPolicy localEnvironmentClasses", true);
  return p;
}

sourceRequirement::sourceRequirement(const rsa::model::Model& model, int64_t index)
    : RequirementID(model.RequirementIDAt(index)),
      OwnerID(model.OwnerIDAt(index)),
      ClaimLevel(model.ClaimLevelAt(index)),
      Lifecycle(model.LifecycleAt(index)),
      Invariant(model.InvariantAt(index)),
      SharedPremises(model.SharedPremisesAt(index)),
      NonClaimRefs(model.NonClaimRefsAt(index)),
      ExternalNonClaimRefs(model.ExternalNonClaimRefsAt(index)),
      NonClaims(model.NonClaimsAt(index)) {}

namespace {

// With the owned members (which the caller gives up, inside `input`), the
// structured bindings go once projected, and a direct inventory that no
// normalized one is compared with goes once admitted.
compositeInput admitComposite(const json::Value& input, json::Value* ownedBindings, json::Value* ownedInventory,
                              json::Value* ownedUniverse = nullptr, json::Value* ownedSource = nullptr,
                              tei::Result* givenInventory = nullptr, json::Value* ownedCompact = nullptr) {
  if (!input.IsObject()) errors::Fail("requirement coverage view input must be an object");
  const json::Object& o = input.AsObject();
  admit::KnownKeys(o,
                   {"compactProofContract", "coverageUniverse", "localEnvironmentPolicy",
                    "normalizedTestEvidenceInventory", "options", "ownerInvariantRegistry", "requirementProofBinding",
                    "requirementSource", "schemaVersion", "testEvidenceInventory", "viewInputId"},
                   "requirement coverage view input");
  admit::SchemaVersion(o, inputSchemaVersion, "requirement coverage view", admit::VersionForm::numberText);
  compositeInput in;
  in.ViewInputID = admit::RuleID(admit::Member(o, "viewInputId"), "requirement coverage view viewInputId");
  admitOptions(admit::Member(o, "options"));
  // The derivation reads the admission's state and source alone: the
  // report's non-claims (one text per source non-claim) are never built, and
  // an owned source document gives its texts to the source.
  rsa::Result source = ownedSource != nullptr ? rsa::EvaluateWithoutNonClaims(std::move(*ownedSource))
                                              : rsa::EvaluateWithoutNonClaims(admit::Member(o, "requirementSource"));
  if (ownedSource != nullptr) *ownedSource = json::Value();
  if (source.Report.State != report::RecordState::passed)
    errors::Fail("cannot build requirement coverage view from failed requirement source admission");
  in.Source = std::move(source.Source);
  const rsa::model::Model& model = in.Source.ModelView();
  in.SourceRequirements.reserve(static_cast<size_t>(model.RequirementCount()));
  for (int64_t i = 0; i < model.RequirementCount(); ++i) in.SourceRequirements.emplace_back(model, i);
  in.CoverageUniverse = admitCoverageUniverse(admit::Member(o, "coverageUniverse"), ownedUniverse);
  in.OwnerInvariantRegistry = admitOwnerInvariantRegistry(admit::Member(o, "ownerInvariantRegistry"));
  in.LocalEnvironmentPolicy = admitLocalEnvironmentPolicy(admit::Member(o, "localEnvironmentPolicy"));
  in.Proof = buildProofProjection(admit::Member(o, "requirementProofBinding"), admit::Member(o, "compactProofContract"),
                                  in.LocalEnvironmentPolicy, in.Source, ownedBindings, ownedCompact);
  // The links are checked in requirement id, then scenario id order, so that the
  // failure reported among several is always the same one.
  std::vector<rsa::ScenarioLink> links;
  for (const auto& [reqID, rec] : in.Proof.Requirements)
    for (const auto& s : rec.Scenarios) links.push_back({reqID, s.scenarioID()});
  std::sort(links.begin(), links.end(), [](const rsa::ScenarioLink& a, const rsa::ScenarioLink& b) {
    return std::tie(a.RequirementID, a.ScenarioID) < std::tie(b.RequirementID, b.ScenarioID);
  });
  rsa::AdmitScenarioLinks({in.Source}, links);
  const json::Value& direct = admit::Member(o, "testEvidenceInventory");
  const json::Value& normalized = admit::Member(o, "normalizedTestEvidenceInventory");
  std::optional<tei::Result> directResult;
  if (givenInventory != nullptr && direct.IsNull() && normalized.IsNull()) directResult = std::move(*givenInventory);
  if (!direct.IsNull()) {
    if (ownedInventory != nullptr && normalized.IsNull()) {
      // The derivation reads the report's state alone: no report is built.
      directResult = tei::Classify(std::move(*ownedInventory));
    } else {
      directResult = tei::Evaluate(direct);
    }
  }
  std::optional<tei::Result> normalizedResult;
  if (!normalized.IsNull()) {
    constexpr std::string_view ctx = "requirement coverage view normalizedTestEvidenceInventory";
    tei::NormalizedProjection p = tei::AdmitNormalizedProjection(normalized, direct.IsNull() ? nullptr : &direct, ctx);
    if (!direct.IsNull()) {
      const json::Value* nested = normalized.Find("inventory");
      if (!nested || !(*nested == direct)) errors::Fail("%s inventory must match testEvidenceInventory", {ctx});
    }
    normalizedResult = std::move(p.Result);
  }
  if (directResult)
    in.Inventory = std::move(directResult);
  else if (normalizedResult)
    in.Inventory = std::move(normalizedResult);
  // The derivation reads the report's state alone: its non-claims are the
  // inventory's with the default ones, which it merges itself.
  if (in.Inventory) in.Inventory->Report.NonClaims = json::List{};
  return in;
}

}  // namespace

compositeInput admitCompositeInput(const json::Value& input) { return admitComposite(input, nullptr, nullptr); }

compositeInput admitCompositeInputReleasingBindings(json::Value& input) {
  // The member is found before admission reads the document and no member is
  // added to it after, so the pointer stays valid throughout.
  json::Value* bindings = input.IsObject() ? input.Find("requirementProofBinding") : nullptr;
  json::Value* inventory = input.IsObject() ? input.Find("testEvidenceInventory") : nullptr;
  return admitComposite(input, bindings, inventory);
}

compositeInput admitCompositeInputReleasingParts(json::Value& input, tei::Result* inventory) {
  // As above; the universe is found the same way, and only its non-claims
  // member's value is taken, so no pointer into the document moves.
  json::Value* bindings = input.IsObject() ? input.Find("requirementProofBinding") : nullptr;
  json::Value* owned = input.IsObject() ? input.Find("testEvidenceInventory") : nullptr;
  json::Value* universe = input.IsObject() ? input.Find("coverageUniverse") : nullptr;
  if (universe != nullptr && !universe->IsObject()) universe = nullptr;
  json::Value* source = input.IsObject() ? input.Find("requirementSource") : nullptr;
  json::Value* compact = input.IsObject() ? input.Find("compactProofContract") : nullptr;
  return admitComposite(input, bindings, owned, universe, source, inventory, compact);
}

}  // namespace corvane::requirementcoverageview
