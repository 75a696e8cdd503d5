// The output shape of a view record, composed from the requirement source
// document shape and the admission's flat requirement shape so that every
// copied value is held to the contract it was admitted under.
#include <cstdio>
#include <cstdlib>

#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/command/requirementsourceview/internal.h"
#include "internal/command/requirementsourceview/requirementsourceview.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/requirementsourcecodec/requirementsourcecodec.h"
#include "internal/kernel/requirementsourcemodel/requirementsourcemodel.h"

namespace corvane::requirementsourceview {
namespace {

namespace js = jsonshape;

// A fault of the built-in tables: the program cannot run without the shape.
[[noreturn]] void fault(const std::string& message) {
  // abort ends the process without unwinding or running static destructors, so the half-built
  // static in sourceViewShape is not touched again.
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

// The names looked up are fixed in this file. If the document or flat requirement shape drops or
// renames one of them, the first use of the view shape stops the program here instead of yielding
// a weaker shape.
js::Shape property(const js::Shape& parent, std::string_view name) {
  std::optional<js::Shape> s = parent.Property(name);
  if (!s.has_value()) fault("source view references an absent structural property");
  return *s;
}

// Steps from a list's shape to that of its items; a shape that is not a list ends in fault.
js::Shape element(const js::Shape& list) {
  std::optional<js::Shape> s = list.Element();
  if (!s.has_value()) fault("source view references a non-array structural property");
  return *s;
}

js::Shape sourceViewStructure() {
  // The same limits shape the source document and bound the arrays below, so the view's bounds
  // follow the admission's.
  const requirementsourcemodel::Limits limits = requirementsourcemodel::DefaultLimits();
  js::Shape document;
  try {
    document = requirementsourcecodec::InputShape(limits);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    fault("invalid source structure for view declaration");
  }
  // The shape starts out default-constructed, so validity is tested apart from the catch: an
  // invalid shape returned without an exception must not reach the lookups below.
  if (!document.valid()) fault("invalid source structure for view declaration");
  // The walk goes from the document's groups to one group, then from its members to one member.
  // Shapes taken along the way are reused below, which holds the view's copies to the source's own
  // rules.
  const js::Shape group = element(property(document, "groups"));
  const js::Shape member = element(property(group, "members"));
  const js::Shape flat = requirementsourceadmission::RequirementShape();
  // The view flattens this nested object: its state becomes lifecycleState and its evidenceRefs
  // become lifecycleEvidenceRefs, each keeping the shape it had inside lifecycle.
  const js::Shape lifecycle = property(flat, "lifecycle");
  const js::Shape requirementID = property(member, "requirementId");
  const js::Shape sharedPremises = property(group, "sharedPremises");

  auto req = [](std::string name, js::Shape s) { return js::RequiredProperty(std::move(name), std::move(s)); };
  // The shape of one requirement in the view. Every member is required, and deferral alone is
  // wrapped as nullable here: a requirement without one must still carry the key, with null as its
  // value.
  std::vector<js::Property> entry = {
      req("claimLevel", property(flat, "claimLevel")),
      req("deferral", js::Nullable(property(flat, "deferral"))),
      req("externalNonClaimRefs", property(flat, "externalNonClaimRefs")),
      req("invariant", js::String()),
      req("lifecycleEvidenceRefs", property(lifecycle, "evidenceRefs")),
      req("lifecycleState", property(lifecycle, "state")),
      req("nonClaimRefs", property(flat, "nonClaimRefs")),
      req("nonClaims", property(flat, "nonClaims")),
      req("ownerId", property(flat, "ownerId")),
      req("proofBindingRefs", property(flat, "proofBindingRefs")),
      req("replacementRequirementIds", property(lifecycle, "replacementRequirementIds")),
      req("requirementId", requirementID),
      req("riskClass", property(flat, "riskClass")),
      req("sharedPremises", sharedPremises),
      req("sourceReviewDigest", property(flat, "sourceReviewDigest")),
      req("updatePolicy", property(flat, "updatePolicy")),
  };
  // A group lists its requirements by id only, at least one and at most MaxMembersPerGroup. The
  // groups array itself may be empty, so a view without groups passes while an empty group does
  // not.
  std::vector<js::Property> groupEntry = {
      req("groupId", property(group, "groupId")),
      req("requirementIds", js::BoundedArray(requirementID, 1, limits.MaxMembersPerGroup)),
      req("sharedPremises", sharedPremises),
      req("statementStem", property(group, "statementStem")),
  };
  // Used at both ends of the nonClaims bound. Six texts are the least a record may hold, and the
  // same six are added to the upper limit so that they take no room from the MaxCollectionItems +
  // MaxDefinitions others.
  const int64_t fixedNonClaims = 6;
  std::vector<js::Property> record = {
      req("activeRequirementCount", js::IntegerMinimum(0)),
      req("authority", js::StringLiteral("presentation_only")),
      req("blockingRequirementCount", js::IntegerMinimum(0)),
      req("deferredRequirementCount", js::IntegerMinimum(0)),
      req("derivations", property(document, "derivations")),
      req("groups", js::BoundedArray(js::Object(std::move(groupEntry)), 0, limits.MaxGroups)),
      req("nonClaimDefinitions", property(document, "nonClaimDefinitions")),
      req("nonClaims", js::BoundedArray(js::String(), fixedNonClaims,
                                        limits.MaxCollectionItems + limits.MaxDefinitions + fixedNonClaims)),
      req("overviewPath", js::String()),
      req("requirementCount", js::IntegerMinimum(0)),
      req("requirements", js::BoundedArray(js::Object(std::move(entry)), 0, limits.MaxMembers)),
      req("requirementsPath", js::StringSuffix("/requirements.v2.json")),
      req("scenarios", property(document, "scenarios")),
      req("schemaVersion", js::IntegerLiteral(2)),
      req("sourceId", property(document, "sourceId")),
      req("sourceNonClaimRefs", property(document, "sourceNonClaimRefs")),
      req("specPackagePath", property(document, "specPackagePath")),
      req("viewKind", js::StringLiteral(ViewKind)),
      req("vocabulary", property(document, "vocabulary")),
  };
  // Building the object can itself fail with an errors::Error. Once PassEnvironmentFailure has
  // returned, the error's own text goes to fault, since no caller could continue without the
  // shape.
  try {
    return js::Object(std::move(record));
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    fault(e.what());
  }
}

}  // namespace

// Goes through scenarios and then examples in order and throws at the first one over the bound, so
// later ones are not reported. Empty lists pass.
void checkExampleValues(const std::vector<requirementsourcemodel::Scenario>& scenarios, const std::string& context) {
  // The bound of the document shape's examples' values, which the view's
  // scenarios are held to (the model's own texts are texts by type).
  const int64_t most = requirementsourcemodel::DefaultLimits().MaxCollectionItems;
  for (size_t i = 0; i < scenarios.size(); ++i) {
    const std::vector<requirementsourcemodel::Example>& examples = scenarios[i].Examples;
    for (size_t j = 0; j < examples.size(); ++j) {
      // A size equal to the bound is still allowed; only one more is refused. The cast keeps the
      // comparison between signed numbers.
      if (static_cast<int64_t>(examples[j].Values.size()) <= most) continue;
      // The indexes count from 0 and are appended to the caller's context, so the message points
      // at the exact example.
      throw errors::Error(context + "[" + std::to_string(i) + "].examples[" + std::to_string(j) + "].values " +
                          errors::Format("must contain at most %d properties", {most}));
    }
  }
}

// Built once, on first use rather than at static initialisation, because the
// shapes it is composed from live in other translation units.
const jsonshape::Shape& sourceViewShape() {
  // An exception that leaves sourceViewStructure leaves this static unbuilt, and the next call
  // starts over. After a success, callers share one shape by reference.
  static const js::Shape shape = sourceViewStructure();
  return shape;
}

}  // namespace corvane::requirementsourceview
