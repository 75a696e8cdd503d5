// The structural shape of the coverage view record, for both proof modes,
// built once and applied to every derived record.
#include <set>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/jsonshape/jsonshape.h"

namespace corvane::requirementcoverageview {
namespace {

namespace js = ::corvane::jsonshape;

// Both arguments are taken by value and moved on, so a caller can pass temporaries or a string
// literal for the name. Every property built in this code goes through here and is therefore
// required: a field with nothing to say must still be present, as an empty string, empty array or
// null where its shape permits that.
js::Property req(std::string name, js::Shape shape) { return js::RequiredProperty(std::move(name), std::move(shape)); }
// The 0 lets an empty list pass; ownerIds and the top-level nonClaims pass 1 instead, because they
// need at least one entry.
js::Shape strings() { return js::Array(js::String(), 0); }
js::Shape count() { return js::IntegerMinimum(0); }

// Closed vocabulary: a record carrying a class that is not listed here fails the shape, so a new
// evidence class has to be added here as well as where it is produced.
js::Shape evidenceClassShape() {
  return js::Enum({"benchmark", "declared_contract_admission_route", "declared_property_or_fuzz_route",
                   "declared_semantic_falsifier_route", "governance_or_release", "helper_or_testkit",
                   "proof_route_candidate", "routing_smoke_nonclaim"});
}

// Requirement and owner invariant rows may carry "" as their evidence class. Test rows use
// evidenceClassShape directly, so "" is not accepted there.
js::Shape optionalEvidenceClass() { return js::OneOf({evidenceClassShape(), js::StringLiteral("")}); }

// Being noreturn, this lets callers dereference the optional right after their emptiness check.
[[noreturn]] void absentOwnerProperty() {
  errors::Error e("coverage projection references an absent owner property");
  throw e;
}

// Reuses the shape that the owning record declares for the property, so a change to the owner's
// constraint carries over without an edit here. If the owner drops or renames the property,
// building the shape throws instead of quietly loosening the check.
js::Shape projected(const js::Shape& from, std::string_view name) {
  std::optional<js::Shape> p = from.Property(name);
  if (!p) absentOwnerProperty();
  return *p;
}

}  // namespace

// Derives the permitted states for one row family from the shared descriptor table. The set
// removes duplicates, so two descriptors with the same requirementState yield one enum value, and
// it gives a stable sorted order. rowsKey must match one of the three keys exactly; any other text
// selects nothing and leaves the value list empty.
js::Shape coverageStateShape(std::string_view rowsKey) {
  std::set<std::string> values;
  for (const auto& d : coverageStateDescriptors()) {
    if (rowsKey == "requirementCoverage" && d.requirementAdmissible) values.insert(std::string(d.requirementState));
    if (rowsKey == "ownerInvariantCoverage" && d.ownerInvariantAdmissible)
      values.insert(std::string(d.requirementState));
    // Command rows draw on commandState, not requirementState, and an empty commandState means the
    // descriptor contributes nothing to them.
    if (rowsKey == "commandCoverage" && !d.commandState.empty()) values.insert(std::string(d.commandState));
  }
  // The missing-command state is added separately from the descriptor loop, and for command rows
  // alone; inserting into a set is harmless if a descriptor already supplied it.
  if (rowsKey == "commandCoverage") values.insert(std::string(missingCommandState));
  return js::Enum(std::vector<std::string>(values.begin(), values.end()));
}

js::Shape coverageWitnessRouteShape() {
  return js::Object({req("bindingRecordId", js::String()), req("environmentClasses", strings()),
                     req("requirementId", js::String()), req("resolutionOrderIndex", count()),
                     req("role", js::Enum({"falsification", "positive"})), req("scenarioId", js::String()),
                     req("selector", js::String()), req("surfaceId", js::String()), req("verifyCommands", strings()),
                     req("witnessRouteId", js::String())});
}

// Three fields are common to both modes and the rest depend on mode. Anything other than "compact"
// takes the structured branch, so a misspelt mode is not reported here.
js::Shape coverageScenarioShape(std::string_view mode) {
  std::vector<js::Property> props = {req("scenarioId", js::String()), req("environmentClasses", strings()),
                                     req("verifyCommands", strings())};
  if (mode == "compact") {
    for (auto name : {"bindingRecordId", "requirementId", "surfaceId"}) props.push_back(req(name, js::String()));
    props.push_back(req("bindingVerifyCommands", strings()));
    props.push_back(req("requiredEnvironmentClasses", strings()));
    props.push_back(req("declaredWitnessRoutes", js::Array(coverageWitnessRouteShape(), 0)));
  } else {
    props.push_back(req("commandIds", strings()));
    for (auto name : {"witnessId", "witnessKind", "witnessPath"}) props.push_back(req(name, js::String()));
  }
  return js::Object(props);
}

js::Shape coverageTestShape() {
  std::vector<js::Property> props = {req("evidenceClass", evidenceClassShape()),
                                     req("qualityFindings", js::Array(tei::QualityFindingShape(), 0))};
  for (auto name : {"commandRefs", "nonClaims", "ownerInvariantRefs", "requirementRefs", "supersedes", "witnessRefs"})
    props.push_back(req(name, strings()));
  for (auto name : {"dominanceGroup", "expectedPublicOutcome", "falsifierId", "negativeCaseId", "oracleId",
                    "oracleKind", "oracleSummary", "ownerId", "selector", "sourcePath", "supersessionDeclarationRef",
                    "testId", "wrongImplementationClassId"})
    props.push_back(req(name, js::String()));
  return js::Object(props);
}

// Combines fields projected from the owner's requirement shape with fields that belong to this
// view. The mode is passed down to the scenarios, so a row and its nested scenarios follow the
// same proof mode.
js::Shape coverageRequirementShape(std::string_view mode) {
  const js::Shape source = rsa::RequirementShape();
  std::optional<js::Shape> lifecycle = source.Property("lifecycle");
  if (!lifecycle) absentOwnerProperty();
  std::vector<js::Property> props;
  for (auto name : {"requirementId", "ownerId", "invariant", "claimLevel"})
    props.push_back(req(name, projected(source, name)));
  // The owner nests this value as lifecycle.state, while the view flattens it to lifecycleState,
  // hence the two-step lookup.
  props.push_back(req("lifecycleState", projected(*lifecycle, "state")));
  props.push_back(req("specPath", js::String()));
  props.push_back(req("scenarioCount", count()));
  props.push_back(req("tests", js::Array(coverageTestShape(), 0)));
  // The literal is the key coverageStateShape compares against, so the two must be changed
  // together.
  props.push_back(req("coverageState", coverageStateShape("requirementCoverage")));
  props.push_back(req("evidenceClass", optionalEvidenceClass()));
  props.push_back(req("scenarios", js::Array(coverageScenarioShape(mode), 0)));
  for (auto name : {"nonClaims", "nonClaimRefs", "externalNonClaimRefs", "sharedPremises", "commandIds",
                    "environmentClasses", "failures", "testIds", "verifyCommands"})
    props.push_back(req(name, strings()));
  if (mode == "compact") {
    props.push_back(req("declaredWitnessRoutes", js::Array(coverageWitnessRouteShape(), 0)));
  } else {
    // proofState is required in structured mode, and "" is accepted beside the three named states.
    props.push_back(req("proofState", js::OneOf({js::StringLiteral(""),
                                                 js::Enum({"explicitly_deferred", "not_bound", "witness_backed"})})));
    props.push_back(req("witnessRefs", strings()));
  }
  return js::Object(props);
}

js::Shape coverageOwnerInvariantShape() {
  return js::Object(
      {req("ownerInvariantId", js::String()), req("ownerId", js::String()), req("sourcePath", js::String()),
       req("summary", js::String()), req("coverageState", coverageStateShape("ownerInvariantCoverage")),
       req("evidenceClass", optionalEvidenceClass()), req("nonClaims", strings()), req("testIds", strings()),
       req("warnings", strings()), req("tests", js::Array(coverageTestShape(), 0))});
}

js::Shape coverageCommandShape() {
  return js::Object({req("commandId", js::String()), req("coverageState", coverageStateShape("commandCoverage")),
                     req("failures", strings()), req("testIds", strings()),
                     req("tests", js::Array(coverageTestShape(), 0))});
}

// Failure and warning lists share this layout but pin severity to one literal, so an entry with
// severity "warning" inside failureClassifications is rejected.
js::Shape coverageClassificationsShape(std::string_view severity) {
  return js::Array(js::Object({req("classificationId", js::String()), req("diagnostic", js::String()),
                               req("severity", js::StringLiteral(std::string(severity)))}),
                   0);
}

// Builds the whole record for one mode. The mode becomes the proofMode literal and also picks
// which identifier must be empty: compact pins bindingId to "" and leaves contractId a free
// string, structured does the reverse.
js::Shape coverageOutputVariant(std::string_view mode) {
  const js::Shape basis =
      js::Object({req("ownerIds", js::Array(js::String(), 1)), req("testInventoryDigest", js::Nullable(js::String())),
                  req("fullRepositoryOutOfScopeSourceRequirements",
                      js::Array(js::Object({req("ownerId", js::String()), req("requirementId", js::String())}), 0))});
  const js::Shape deadZone = js::Object(
      {req("deadZoneKind", js::Enum({"unbound_code_surface", "unbound_spec_surface", "unbound_test_surface"})),
       req("ownerId", js::String()), req("path", js::String()), req("surfaceId", js::String())});
  const js::Shape guidance = js::Object({req("failureCount", count()), req("warningCount", count()),
                                         req("state", js::Enum({"failed", "passed"})), req("nextAction", js::String()),
                                         req("nonClaim", js::String())});
  // sourceDigest needs the sha256: prefix and 64 lowercase hex digits, 71 characters in all, so
  // uppercase hex fails. testInventoryId may be null, as may testInventoryDigest in the basis, but
  // neither key may be left out.
  std::vector<js::Property> props = {
      req("schemaVersion", js::IntegerLiteral(outputSchemaVersion)),
      req("viewKind", js::StringLiteral(viewKind)),
      req("authority", js::StringLiteral("lookup_only")),
      req("proofMode", js::StringLiteral(std::string(mode))),
      req("state", js::Enum({"failed", "passed"})),
      req("testInventoryId", js::Nullable(js::String())),
      req("completenessDeclaration",
          js::Enum({"full_repository", "selected_owner_surfaces", "selected_paths_advisory"})),
      req("nonClaims", js::Array(js::String(), 1)),
      req("sourceDigest", js::StringGrammar("sha256:[a-f0-9]{64}")),
      req("nonClaimDefinitions", rsa::NonClaimDefinitionsShape()),
      req("coverageBasis", basis),
      req("requirementCoverage", js::Array(coverageRequirementShape(mode), 0)),
      req("ownerInvariantCoverage", js::Array(coverageOwnerInvariantShape(), 0)),
      req("commandCoverage", js::Array(coverageCommandShape(), 0)),
      req("unmappedTests", js::Array(coverageTestShape(), 0)),
      req("deadZones", js::Array(deadZone, 0)),
      req("failures", strings()),
      req("warnings", strings()),
      req("failureClassifications", coverageClassificationsShape("failure")),
      req("warningClassifications", coverageClassificationsShape("warning")),
      req("guidanceSummary", guidance),
      req("bindingId", mode == "compact" ? js::StringLiteral("") : js::String()),
      req("contractId", mode == "structured" ? js::StringLiteral("") : js::String()),
  };
  for (auto name : {"viewInputId", "coverageUniverseId", "sourceId", "ownerInvariantRegistryId"})
    props.push_back(req(name, js::String()));
  // Each count is checked by itself as a non-negative integer; its agreement with the length of
  // the matching array is not expressed in the shape.
  for (auto name : {"commandCoverageCount", "ownerInvariantCoverageCount", "requirementCoverageCount", "failureCount",
                    "warningCount"})
    props.push_back(req(name, count()));
  return js::Object(props);
}

// The shape is built on the first call and kept for the life of the program, so the returned
// reference stays valid. Initialization of a local static is thread-safe; if building throws, for
// example on an absent owner property, the exception reaches the caller and the next call tries
// again.
const js::Shape& coverageOutputShape() {
  static const js::Shape shape = [] {
    js::Shape compact = coverageOutputVariant("compact");
    js::Shape structured = coverageOutputVariant("structured");
    // proofMode can select the variant because each one pins it to a different literal.
    return js::DiscriminatedUnion("proofMode", {compact, structured});
  }();
  return shape;
}

// Returns the same cached instance, so calling either accessor first triggers the single build.
const js::Shape& OutputShape() { return coverageOutputShape(); }

}  // namespace corvane::requirementcoverageview
