// The admitted-source interface: the Source handle, flat requirements with
// their JSON form and shape, the canonical document, and the field admitters
// that let other records carry requirement fields under the same rules.
#include <algorithm>

#include "internal/command/requirementsourceadmission/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/requirementsourcecodec/requirementsourcecodec.h"

namespace corvane::requirementsourceadmission {

namespace {

// The order here is the order in which the error message lists the allowed values. The static is
// built on the first call and shared afterwards.
const std::vector<std::string>& claimLevels() {
  static const std::vector<std::string> levels = {"advisory", "blocking", "deferred"};
  return levels;
}

// Taken from the model instead of being written out again, so the admitter, the shape and the
// model accept the same states.
const std::vector<std::string>& lifecycleStates() {
  static const std::vector<std::string> states = model::LifecycleStates();
  return states;
}

// The match is exact, so "Blocking" fails where "blocking" passes. A value that is not a string
// skips the loop and gets the same message as an unknown text. Fail throws, which is why no return
// follows it.
std::string enumValue(const json::Value& raw, const std::vector<std::string>& allowed, std::string_view context) {
  if (raw.IsString())
    for (const auto& v : allowed)
      if (raw.AsString() == v) return v;
  errors::Fail("%s must be one of: %s", {context, errors::JoinText(allowed, ", ")});
}

// Keeps order and duplicates; an empty list becomes an empty array, not null.
json::Value texts(const std::vector<std::string>& list) {
  json::List l;
  l.reserve(list.size());
  for (const auto& t : list) l.push_back(json::Value(t));
  return json::Value(std::move(l));
}

// The gate in front of the functions that write or project the source document. A default or
// refused Source raises an error here, so it cannot come out as an empty document.
const model::Model& admittedModel(const Source& s) {
  if (!s.Admitted()) errors::Fail("requirement source has no admitted model");
  return SourceAccess::modelOf(s);
}

// The names asked for are fixed in this file, so a missing one means the projection and the
// codec's input shape have drifted apart. No input document can cause that, hence the program
// stops and no error is returned to a caller.
jsonshape::Shape property(const jsonshape::Shape& shape, std::string_view name) {
  auto p = shape.Property(name);
  if (!p) stopProgram("requirement projection references an absent structural property");
  return *p;
}

jsonshape::Shape element(const jsonshape::Shape& shape) {
  auto e = shape.Element();
  if (!e) stopProgram("requirement projection references a non-array structure");
  return *e;
}

// Derives the flat requirement's shape from the codec's input shape, so limits and grammars for
// the shared fields are stated once. Properties that the document nests under group, member and
// fields are lifted to one level; the invariant, the review digest and the enclosing objects are
// declared here. The property names must stay in step with the keys RequirementValue writes.
jsonshape::Shape buildRequirementShape() {
  using namespace jsonshape;
  Shape input;
  try {
    input = requirementsourcecodec::InputShape(model::DefaultLimits());
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    // A faulty built-in shape; a failed allocation passes on as itself.
    stopProgram("invalid source structure for requirement projection");
  }
  Shape group = element(property(input, "groups"));
  Shape member = element(property(group, "members"));
  Shape fields = property(member, "fields");
  Shape lifecycle = property(fields, "lifecycle");
  Shape updatePolicy = property(fields, "updatePolicy");
  // In a document the deferral may be null, but RequirementValue omits the key in that case. The
  // shape therefore drops the null and makes the property optional.
  Shape deferral = NonNullable(property(fields, "deferral"));
  if (!deferral.valid()) stopProgram("invalid non-null JSON shape declaration");
  return Object({
      RequiredProperty("requirementId", property(member, "requirementId")),
      RequiredProperty("invariant", String()),
      RequiredProperty("sourceReviewDigest", StringGrammar("sha256:[0-9a-f]{64}")),
      RequiredProperty("sharedPremises", property(group, "sharedPremises")),
      RequiredProperty("lifecycle", Object({RequiredProperty("state", property(lifecycle, "state")),
                                            RequiredProperty("evidenceRefs", property(lifecycle, "evidenceRefs")),
                                            RequiredProperty("replacementRequirementIds",
                                                             property(lifecycle, "replacementRequirementIds"))})),
      RequiredProperty(
          "updatePolicy",
          Object(
              {RequiredProperty("reviewOwnerId", property(updatePolicy, "reviewOwnerId")),
               RequiredProperty("requiresImpactDeclaration", property(updatePolicy, "requiresImpactDeclaration")),
               RequiredProperty("requiresProofBindingReview", property(updatePolicy, "requiresProofBindingReview"))})),
      OptionalProperty("deferral", deferral),
      RequiredProperty("claimLevel", property(fields, "claimLevel")),
      RequiredProperty("externalNonClaimRefs", property(fields, "externalNonClaimRefs")),
      RequiredProperty("nonClaimRefs", property(fields, "nonClaimRefs")),
      RequiredProperty("nonClaims", property(fields, "nonClaims")),
      RequiredProperty("ownerId", property(fields, "ownerId")),
      RequiredProperty("proofBindingRefs", property(fields, "proofBindingRefs")),
      RequiredProperty("riskClass", property(fields, "riskClass")),
  });
}

}  // namespace

// Joins with a slash and does not tidy the prefix: "specs/checkout" gives
// "specs/checkout/overview.md".
std::string OverviewPath(std::string_view p) { return std::string(p) + "/overview.md"; }
std::string RequirementsPath(std::string_view p) { return std::string(p) + "/requirements.v2.json"; }

// The namespace is spelled out because inside the class the plain name finds the member, not the
// free function. A source that was not admitted gives an empty string.
std::string Source::OverviewPath() const {
  return admitted_ ? requirementsourceadmission::OverviewPath(model_.SpecPackagePath()) : std::string();
}

std::string Source::RequirementsPath() const {
  return admitted_ ? requirementsourceadmission::RequirementsPath(model_.SpecPackagePath()) : std::string();
}

// Returns the statements that the source's references stand for, sorted by bytes. The views point
// into the model's definitions, so the model must outlive them. The binary search needs the
// definitions sorted by id.
std::vector<std::string_view> nonClaimStatements(const model::Model& m) {
  // As ResolvedSourceNonClaims finds them.
  const std::vector<model::NonClaimDefinition>& definitions = m.NonClaimDefinitionsView();
  std::vector<std::string_view> out;
  for (const std::string& ref : m.SourceNonClaimRefsView()) {
    auto it =
        std::lower_bound(definitions.begin(), definitions.end(), ref,
                         [](const model::NonClaimDefinition& d, const std::string& id) { return d.NonClaimID < id; });
    // The search yields the first id not less than the reference, which may be another one:
    // looking for NCL-B among NCL-A and NCL-C lands on NCL-C. The equality test then leaves the
    // reference out.
    if (it != definitions.end() && it->NonClaimID == ref) out.push_back(it->Statement);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The views refer to this Source's model and must not be used after it is gone.
std::vector<std::string_view> Source::NonClaimStatements() const { return nonClaimStatements(model_); }

NonClaimDefinitions Source::NonClaimDefinitions() const {
  return requirementsourceadmission::NonClaimDefinitions(model_.NonClaimDefinitions());
}

// Takes the model's requirement by value so its strings and lists can be moved, not copied, into
// the flat form.
Requirement Source::flat(model::AtomicRequirement a, std::string reviewDigest) const {
  Requirement r;
  r.ClaimLevel = std::move(a.ClaimLevel);
  if (a.Deferral) {
    model::Deferral& d = *a.Deferral;
    // Filled by position, as are the lifecycle and update policy below. Several neighbouring
    // members are strings, so reordering the struct's members would still compile and silently
    // swap values.
    r.Deferral = requirementsourceadmission::Deferral{std::move(d.EvidenceRefs),    std::move(d.ExpiryRef),
                                                      std::move(d.MergePolicy),     std::move(d.OwnerID),
                                                      std::move(d.ReviewCondition), std::move(d.RiskAcceptedBy)};
  }
  r.Invariant = std::move(a.Invariant);
  r.Lifecycle = {std::move(a.Lifecycle.EvidenceRefs), std::move(a.Lifecycle.ReplacementRequirementIDs),
                 std::move(a.Lifecycle.State)};
  r.NonClaimRefs = std::move(a.NonClaimRefs);
  r.ExternalNonClaimRefs = std::move(a.ExternalNonClaimRefs);
  r.SharedPremises = std::move(a.SharedPremises);
  r.NonClaims = std::move(a.NonClaims);
  r.OwnerID = std::move(a.OwnerID);
  r.ProofBindingRefs = std::move(a.ProofBindingRefs);
  r.RiskClass = std::move(a.RiskClass);
  r.UpdatePolicy = {a.UpdatePolicy.RequiresImpactDeclaration, a.UpdatePolicy.RequiresProofBindingReview,
                    std::move(a.UpdatePolicy.ReviewOwnerID)};
  r.sourceReviewDigest = std::move(reviewDigest);
  r.RequirementID = std::move(a.RequirementID);
  return r;
}

std::vector<Requirement> Source::Requirements() const {
  std::vector<Requirement> out;
  std::vector<model::AtomicRequirement> all = model_.Requirements();
  // With no requirements the digests are left untouched, so an empty source can be read without
  // computing any.
  if (all.empty()) return out;
  const std::vector<std::string>& digests = reviewDigests_->All(model_);
  out.reserve(all.size());
  // The two lists run in parallel: the digest at i belongs to the requirement at i. The
  // requirement is moved out of the local list, while the digest is copied because the cached list
  // is shared and const.
  for (size_t i = 0; i < all.size(); ++i) out.push_back(flat(std::move(all[i]), digests[i]));
  return out;
}

// The model is asked first, so a bad index is reported before any digest is looked up.
Requirement Source::RequirementAt(int64_t index) const {
  model::AtomicRequirement a = model_.RequirementAt(index);  // throws for an index out of range
  return flat(std::move(a), reviewDigests_->At(model_, index));
}

// An admitted source was normalized under the default limits, within whose
// canonical byte bound its document is written: the document projected from
// the model is the value its canonical bytes read back to (the codec's tests
// hold the two equal), without the bytes and their second decoding.
json::Value SourceValue(const Source& source) { return requirementsourcecodec::DocumentValue(admittedModel(source)); }

json::Value SourceDocumentValue(const Source& source) {
  return requirementsourcecodec::DocumentValue(admittedModel(source));
}

json::Value SourceDocumentValueReferring(const Source& source) {
  return requirementsourcecodec::DocumentValueReferring(admittedModel(source));
}

void EmitSourceDocument(stablejson::TextEmitter& e, const Source& source) {
  requirementsourcecodec::EmitDocument(e, admittedModel(source));
}

json::Value SourceDocumentValueReferringWithoutExampleValues(const Source& source) {
  return requirementsourcecodec::DocumentValueReferringWithoutExampleValues(admittedModel(source));
}

void WriteSourceDocumentPrettyAt(const Source& source, int depth, const std::function<void(std::string_view)>& write) {
  requirementsourcecodec::WriteDocumentPrettyAt(admittedModel(source), depth, write);
}

// The admitted test must come first, since admittedModel throws for a source without a model. Such
// a source simply answers false.
bool SourceDocumentFitsDefaultShape(const Source& source) {
  return source.Admitted() && admittedModel(source).NormalizedUnder(requirementsourcemodel::DefaultLimits());
}

std::string SourceBytes(const Source& source) { return requirementsourcecodec::Format(admittedModel(source)); }

// Gives the same digest as hashing the result of SourceBytes, because where the pieces are cut
// makes no difference to the hash.
std::string SourceDigest(const Source& source) {
  // The bytes are hashed as they are written, never held whole.
  digest::SHA256Stream hash;
  requirementsourcecodec::FormatTo(admittedModel(source), [&](std::string_view piece) { hash.Add(piece); });
  return hash.Ref();
}

// Writes the JSON form that RequirementShape describes; a key added here needs a property there.
json::Value RequirementValue(const Requirement& r) {
  json::Object o;
  o["claimLevel"] = json::Value(r.ClaimLevel);
  o["invariant"] = json::Value(r.Invariant);
  json::Object life;
  life["evidenceRefs"] = texts(r.Lifecycle.EvidenceRefs);
  life["replacementRequirementIds"] = texts(r.Lifecycle.ReplacementRequirementIDs);
  life["state"] = json::Value(r.Lifecycle.State);
  o["lifecycle"] = json::Value(std::move(life));
  o["nonClaimRefs"] = texts(r.NonClaimRefs);
  o["externalNonClaimRefs"] = texts(r.ExternalNonClaimRefs);
  o["sharedPremises"] = texts(r.SharedPremises);
  o["nonClaims"] = texts(r.NonClaims);
  o["ownerId"] = json::Value(r.OwnerID);
  o["proofBindingRefs"] = texts(r.ProofBindingRefs);
  o["requirementId"] = json::Value(r.RequirementID);
  o["riskClass"] = json::Value(r.RiskClass);
  // Written as it is held, not computed again. A caller that edits a Requirement still gets the
  // digest of the requirement as it was read.
  o["sourceReviewDigest"] = json::Value(r.sourceReviewDigest);
  json::Object policy;
  policy["requiresImpactDeclaration"] = json::Value(r.UpdatePolicy.RequiresImpactDeclaration);
  policy["requiresProofBindingReview"] = json::Value(r.UpdatePolicy.RequiresProofBindingReview);
  policy["reviewOwnerId"] = json::Value(r.UpdatePolicy.ReviewOwnerID);
  o["updatePolicy"] = json::Value(std::move(policy));
  // The key appears only when there is a deferral, which is why the shape lists it as optional and
  // does not allow null.
  if (r.Deferral) {
    json::Object d;
    d["evidenceRefs"] = texts(r.Deferral->EvidenceRefs);
    d["expiryRef"] = json::Value(r.Deferral->ExpiryRef);
    d["mergePolicy"] = json::Value(r.Deferral->MergePolicy);
    d["ownerId"] = json::Value(r.Deferral->OwnerID);
    d["reviewCondition"] = json::Value(r.Deferral->ReviewCondition);
    d["riskAcceptedBy"] = json::Value(r.Deferral->RiskAcceptedBy);
    o["deferral"] = json::Value(std::move(d));
  }
  return json::Value(std::move(o));
}

// Built once, on the first call; later calls return a copy of the finished shape.
jsonshape::Shape RequirementShape() {
  static const jsonshape::Shape shape = buildRequirementShape();
  return shape;
}

jsonshape::Shape LifecycleStateShape() {
  static const jsonshape::Shape shape = jsonshape::Enum(lifecycleStates());
  return shape;
}

// The general rule for ids runs first, then the prefix test. Searching backwards from position 0
// can match just at the start, so "RQ-A-1" is refused, and so is an id with "REQ-" further in.
std::string AdmitRequirementID(const json::Value& raw, std::string_view context) {
  std::string id = admit::RuleID(raw, context);
  if (id.rfind("REQ-", 0) != 0) errors::Fail("%s must start with REQ-", {context});
  return id;
}

std::string AdmitClaimLevel(const json::Value& raw, std::string_view context) {
  return enumValue(raw, claimLevels(), context);
}

std::string AdmitLifecycleState(const json::Value& raw, std::string_view context) {
  return enumValue(raw, lifecycleStates(), context);
}

std::string AdmitInvariantText(const json::Value& raw, std::string_view context) {
  std::string text = admit::NonEmptyText(raw, context);
  if (model::HasPlaceholder(text)) errors::Fail("%s must not contain placeholder language", {context});
  return text;
}

}  // namespace corvane::requirementsourceadmission
