// Deriving, writing and re-admitting a plan.
#include "internal/command/adoptionplan/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::adoptionplan {
namespace {

// Writes an absent text as null instead of leaving the member out, so the record has the same keys
// for every plan.
json::Value optionalText(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(); }

// The two proposed counts and the authority are constants, not derived from the tasks: a packet
// describes work to be authored and carries no requirement or binding itself.
json::Object packetValue(const AuthoringPacket& p) {
  json::List tasks;
  for (const Task& t : p.Tasks) {
    json::Object o;
    o["commandId"] = optionalText(t.CommandID);
    o["instruction"] = t.Instruction;
    o["order"] = t.Order;
    o["outputKind"] = t.OutputKind;
    o["owner"] = t.Owner;
    o["taskId"] = t.TaskID;
    tasks.emplace_back(std::move(o));
  }
  json::Object o;
  o["packetKind"] = "tessal.candidate-authoring-packet-template";
  o["authority"] = "candidate_only";
  o["inventoryRef"] = p.InventoryRef;
  o["nativeEvidenceGuidance"] = p.GuidanceReference.JSONValue();
  o["proposedBindingCount"] = int64_t{0};
  o["proposedRequirementCount"] = int64_t{0};
  o["tasks"] = std::move(tasks);
  return o;
}

// The record without its planId member: the bytes the identifier names.
json::Object identityValue(const Plan& p) {
  // Everything written below is covered by the plan identifier. Changing a constant, a task text
  // or a non-claim gives new identifiers, and plan documents stored before the change are then
  // refused by AdmitOutput.
  json::Object sourceTrust;
  sourceTrust["declarationClass"] = p.TrustDeclaration.Class;
  sourceTrust["capabilityMapTrustMode"] = optionalText(p.TrustDeclaration.CapabilityMapTrustMode);
  json::Object summary;
  // True for "code-baseline" alone; "audit-from-code" also starts from code but declares no
  // baseline.
  summary["codeBaselineDeclared"] = p.Intent == "code-baseline";
  summary["generatedBindingCount"] = int64_t{0};
  summary["generatedRequirementCount"] = int64_t{0};
  summary["observedCatalogFileCount"] = static_cast<int64_t>(p.Inventory.Entries.size());
  summary["omittedRecognizedCount"] = static_cast<int64_t>(p.Inventory.Omissions.OmittedRecognized.size());
  summary["selectedStackPreset"] = p.StackHint ? json::Value(p.StackHint->PresetID) : json::Value();
  summary["taskCount"] = static_cast<int64_t>(p.Packet.Tasks.size());
  summary["unrecognizedRootEntryCount"] = p.Inventory.Omissions.UnrecognizedCount;
  json::Object o;
  o["schemaVersion"] = SchemaVersion;
  o["planKind"] = "tessal.adoption-plan";
  o["authority"] = "derived_non_authoritative_plan";
  o["state"] = "authoring_required";
  o["intent"] = p.Intent;
  o["sourceTrust"] = std::move(sourceTrust);
  o["stackHint"] = p.StackHint ? p.StackHint->JSONValue() : json::Value();
  o["repositoryInventory"] = p.Inventory.JSONValue();
  o["authoringPacket"] = packetValue(p.Packet);
  o["summary"] = std::move(summary);
  o["nonClaims"] = admit::StringSliceToAny(boundaryNonClaims());
  return o;
}

// Sets the identifier first and measures afterwards, because the byte limit applies to the full
// record, planId included. The digest leaves planId out, since a digest can't cover itself.
Plan finalize(Plan p) {
  p.PlanID = digest::StableJSONSHA256Ref(json::Value(identityValue(p)));
  if (static_cast<int64_t>(stablejson::Marshal(p.JSONValue()).size()) > MaximumOutputBytes) {
    throw errors::Error("adoption plan exceeds output byte limit");
  }
  return p;
}

}  // namespace

// Writes PlanID as it is held and doesn't compute it again. A Plan whose fields were changed after
// Build therefore carries a stale identifier, which AdmitOutput detects.
json::Value Plan::JSONValue() const {
  json::Object o = identityValue(*this);
  o["planId"] = PlanID;
  return json::Value(std::move(o));
}

// Checks run in a fixed order: inventory, intent, preset. With several bad inputs the caller sees
// the first of these errors, and no plan is assembled until all have passed.
Plan Build(std::string_view intent, const repositoryinventory::Snapshot& inventory, std::string_view stackPresetID) {
  repositoryinventory::Snapshot admitted;
  try {
    // The snapshot is a plain struct that a caller can change, so it is written out and admitted
    // again; the plan uses the admitted copy.
    admitted = repositoryinventory::AdmitOutput(inventory.JSONValue());
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("admit repository inventory: %w", e);
  }
  std::optional<intentPlan> parts = intentPlanFor(intent);
  // The wording fits a command-line caller. AdmitOutput checks the intent itself first and reports
  // it in its own words.
  if (!parts) throw errors::Error("--mode requires fresh, code-baseline, or audit-from-code");
  nativeevidenceguidance::Reference guidance = nativeevidenceguidance::GuidanceReference();
  std::optional<stackpreset::PlanningHint> hint;
  if (!stackPresetID.empty()) {
    auto [h, found] = stackpreset::PlanningHintFor(stackPresetID);
    if (!found) errors::Fail("stack preset must be one of: %s", {stackpreset::JoinedIDs()});
    hint = std::move(h);
  }
  Plan p;
  p.Intent = std::string(intent);
  p.Packet.GuidanceReference = std::move(guidance);
  // Must come before the inventory is moved from below, or the reference would be taken from a
  // moved-from string.
  p.Packet.InventoryRef = admitted.InventoryID;
  p.Packet.Tasks = std::move(parts->Tasks);
  p.Inventory = std::move(admitted);
  p.StackHint = std::move(hint);
  p.TrustDeclaration = {std::move(parts->CapabilityMapTrustMode), std::move(parts->Class)};
  return finalize(std::move(p));
}

// Takes the intent, the inventory and the preset from the document, builds the plan from them and
// compares the serialised bytes. Other members need no checks of their own: an extra, missing or
// changed one makes the bytes differ.
Plan AdmitOutput(const json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("adoption plan must be an object");
  std::vector<std::string> intents = IntentValues();
  std::string intent = admit::Enum(admit::Member(raw, "intent"), intents, "adoption plan intent");
  repositoryinventory::Snapshot inventory = repositoryinventory::AdmitOutput(admit::Member(raw, "repositoryInventory"));
  std::string presetID;
  const json::Value& hint = admit::Member(raw, "stackHint");
  // Only the preset identifier is kept. Build looks the hint up again, so the hint's other content
  // is judged by the comparison too.
  if (!hint.IsNull()) presetID = stackpreset::AdmitPlanningHint(hint).PresetID;
  Plan expected = Build(intent, inventory, presetID);
  std::string given;
  try {
    given = stablejson::Marshal(raw);
  } catch (const errors::Error& cause) {
    // Gets the error first, before it is replaced by a fixed message that drops the cause.
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("encode adoption plan");
  }
  std::string want;
  try {
    want = stablejson::Marshal(expected.JSONValue());
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("encode expected adoption plan");
  }
  if (given != want) throw errors::Error("adoption plan does not match its semantic owners");
  // Returns the derived plan, so nothing is carried over from the document unchecked.
  return expected;
}

}  // namespace corvane::adoptionplan
