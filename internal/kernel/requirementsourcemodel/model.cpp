// Model and assessment accessors, the validation error and small helpers.
#include <algorithm>

#include "internal/kernel/requirementsourcemodel/internal.h"

namespace corvane::requirementsourcemodel {

// The base is initialized first, so the message is built from both strings before they are moved
// into the members. Code "invalid_id" with path "sourceId" reads "invalid_id: sourceId".
ValidationError::ValidationError(std::string code, std::string path)
    : errors::Error(code + ": " + path), code_(std::move(code)), path_(std::move(path)) {}

// An exception of another type gives an empty code, so callers can pass whatever they caught
// without testing its type first.
std::string ErrorCode(const std::exception& error) {
  if (const auto* v = dynamic_cast<const ValidationError*>(&error)) return v->Code();
  return "";
}

// The source's own statements and the statements of the definitions it refers to end up in one
// sorted list. Equal statements from the two origins are both kept.
std::vector<std::string> Model::ResolvedSourceNonClaims() const {
  // Sized once: a list grown past the source's own would hold twice its length.
  std::vector<std::string> out;
  out.reserve(atomic_.SourceNonClaims.size() + atomic_.SourceNonClaimRefs.size());
  out.assign(atomic_.SourceNonClaims.begin(), atomic_.SourceNonClaims.end());
  for (const std::string& ref : atomic_.SourceNonClaimRefs) {
    // The binary search needs NonClaimDefinitions in ascending NonClaimID order. A reference that
    // matches no definition adds nothing and raises no error.
    auto it = std::lower_bound(atomic_.NonClaimDefinitions.begin(), atomic_.NonClaimDefinitions.end(), ref,
                               [](const NonClaimDefinition& d, const std::string& id) { return d.NonClaimID < id; });
    if (it != atomic_.NonClaimDefinitions.end() && it->NonClaimID == ref) out.push_back(it->Statement);
  }
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// Returns the views of the model's requirements in id order.
std::vector<RequirementView> requirementViews(const std::vector<Profile>& profiles,
                                              const std::vector<detail::StoredGroup>& groups,
                                              const std::vector<detail::MemberRef>& order) {
  // The profile of a group is looked up once here and not once per member: three groups with fifty
  // members cost three searches.
  std::vector<const MetadataFields*> sides;
  sides.reserve(groups.size());
  for (const auto& g : groups) sides.push_back(&profileFieldsOf(profiles, g));
  std::vector<RequirementView> out;
  out.reserve(order.size());
  // The views hold pointers into the groups and profiles passed in, so they may be used only while
  // both vectors stay alive and unchanged.
  for (const detail::MemberRef& r : order)
    out.push_back(RequirementView{&groups[r.Group], &groups[r.Group].Members[r.Member], sides[r.Group]});
  return out;
}

}  // namespace

// The index counts requirements in id order, not in group order. A negative index turns into a
// huge size_t, so at() throws for it as it does for one past the end.
AtomicRequirement Model::RequirementAt(int64_t index) const {
  const detail::MemberRef& r = order_.at(static_cast<size_t>(index));
  const detail::StoredGroup& g = groups_[r.Group];
  return RequirementView{&g, &g.Members[r.Member], &profileFieldsOf(profiles_, g)}.materialize();
}

std::vector<AtomicRequirement> Model::Requirements() const {
  std::vector<AtomicRequirement> out;
  out.reserve(order_.size());
  for (const RequirementView& v : requirementViews(profiles_, groups_, order_)) out.push_back(v.materialize());
  return out;
}

// The id lies on the stored member itself, so no profile lookup is made. The reference points into
// the model and must not outlive it.
const std::string& Model::RequirementIDAt(int64_t index) const {
  const detail::MemberRef& r = order_.at(static_cast<size_t>(index));
  return groups_[r.Group].Members[r.Member].RequirementID;
}

const std::vector<std::string>& Model::NonClaimRefsAt(int64_t index) const {
  const detail::MemberRef& r = order_.at(static_cast<size_t>(index));
  const detail::StoredGroup& g = groups_[r.Group];
  return RequirementView{&g, &g.Members[r.Member], &profileFieldsOf(profiles_, g)}.pick(&MetadataFields::NonClaimRefs);
}

namespace {

// Only the index into order is bounds-checked. The group and member numbers found there are used
// as they are, so order must have been built for exactly these groups.
RequirementView viewAt(const std::vector<Profile>& profiles, const std::vector<detail::StoredGroup>& groups,
                       const std::vector<detail::MemberRef>& order, int64_t index) {
  const detail::MemberRef& r = order.at(static_cast<size_t>(index));
  const detail::StoredGroup& g = groups[r.Group];
  return RequirementView{&g, &g.Members[r.Member], &profileFieldsOf(profiles, g)};
}

}  // namespace

const std::string& Model::OwnerIDAt(int64_t index) const {
  return viewAt(profiles_, groups_, order_, index).pick(&MetadataFields::OwnerID);
}

const std::string& Model::ClaimLevelAt(int64_t index) const {
  return viewAt(profiles_, groups_, order_, index).pick(&MetadataFields::ClaimLevel);
}

const std::vector<std::string>& Model::NonClaimsAt(int64_t index) const {
  return viewAt(profiles_, groups_, order_, index).pick(&MetadataFields::NonClaims);
}

const std::vector<std::string>& Model::ProofBindingRefsAt(int64_t index) const {
  return viewAt(profiles_, groups_, order_, index).pick(&MetadataFields::ProofBindingRefs);
}

const Lifecycle& Model::LifecycleAt(int64_t index) const {
  return viewAt(profiles_, groups_, order_, index).pick(&MetadataFields::Lifecycle);
}

const std::vector<std::string>& Model::ExternalNonClaimRefsAt(int64_t index) const {
  return viewAt(profiles_, groups_, order_, index).pick(&MetadataFields::ExternalNonClaimRefs);
}

// Premises are held by the group and are not a metadata field, so no side has to be picked and all
// members of one group return the same list.
const std::vector<std::string>& Model::SharedPremisesAt(int64_t index) const {
  return viewAt(profiles_, groups_, order_, index).group->SharedPremises;
}

// Returned by value, because the model stores the stem and the completion apart and keeps no
// joined text to refer to.
std::string Model::InvariantAt(int64_t index) const { return viewAt(profiles_, groups_, order_, index).invariant(); }

std::vector<std::string> Model::RequirementIDs() const {
  std::vector<std::string> out;
  out.reserve(order_.size());
  for (const detail::MemberRef& r : order_) out.push_back(groups_[r.Group].Members[r.Member].RequirementID);
  return out;
}

// The stored projection has an empty Requirements list, since normalization leaves it so. It is
// filled here on each call, which copies the requirements in full.
AtomicProjection Model::Atomic() const {
  AtomicProjection out = atomic_;
  out.Requirements = Requirements();
  return out;
}

LayoutProjection Model::Layout() const {
  LayoutProjection out;
  out.SourceID = atomic_.SourceID;
  out.Profiles = profiles_;
  out.Groups.reserve(groups_.size());
  for (const detail::StoredGroup& g : groups_) {
    Group group{g.GroupID, g.ProfileID, g.StatementStem, g.SharedPremises, {}};
    group.Members.reserve(g.Members.size());
    // A null Fields pointer means that the member states no field, and it comes out as an empty
    // field set. A record shared by several members is copied out for each of them.
    for (const detail::StoredMember& m : g.Members)
      group.Members.push_back(Member{m.RequirementID, m.StatementCompletion, m.Fields ? *m.Fields : MetadataFields{}});
    out.Groups.push_back(std::move(group));
  }
  // Origins follow the id order of the requirements, whereas the members above follow their
  // groups, so the two cannot be matched by position.
  out.Origins.reserve(order_.size());
  for (const RequirementView& v : requirementViews(profiles_, groups_, order_)) out.Origins.push_back(v.origin());
  return out;
}

// Edges are not stored in the model but built anew on each call; only the derivations are copied
// as they are.
ReferenceProjection Model::References() const {
  ReferenceProjection out;
  out.SourceID = atomic_.SourceID;
  out.Derivations = derivations_;
  out.Edges = buildReferenceEdges(atomic_.SourceID, atomic_.SourceNonClaimRefs, groups_,
                                  requirementViews(profiles_, groups_, order_), atomic_.Scenarios, derivations_);
  return out;
}

bool Model::ReferenceEdgesEqual(const Model& other) const {
  const std::vector<RequirementView> mine = requirementViews(profiles_, groups_, order_);
  const std::vector<RequirementView> theirs = requirementViews(other.profiles_, other.groups_, other.order_);
  // Counted first: sources that differ in their number of edges build none.
  if (countReferenceEdges(atomic_.SourceID, atomic_.SourceNonClaimRefs, groups_, mine, atomic_.Scenarios,
                          derivations_) != countReferenceEdges(other.atomic_.SourceID, other.atomic_.SourceNonClaimRefs,
                                                               other.groups_, theirs, other.atomic_.Scenarios,
                                                               other.derivations_))
    return false;
  return sortedReferenceEdgeViews(atomic_.SourceID, atomic_.SourceNonClaimRefs, groups_, mine, atomic_.Scenarios,
                                  derivations_) ==
         sortedReferenceEdgeViews(other.atomic_.SourceID, other.atomic_.SourceNonClaimRefs, other.groups_, theirs,
                                  other.atomic_.Scenarios, other.derivations_);
}

// The limits kept in normalizedUnder_ take no part, so equal content compares equal even when it
// was normalized under different limits.
bool Model::operator==(const Model& other) const {
  return atomic_ == other.atomic_ && profiles_ == other.profiles_ && groups_ == other.groups_ &&
         order_ == other.order_ && derivations_ == other.derivations_;
}

namespace detail {

// Fields is a pointer, so its content is compared and not its address: a member that shares a
// record equals one that holds its own copy of it.
bool StoredMember::operator==(const StoredMember& other) const {
  if (RequirementID != other.RequirementID || StatementCompletion != other.StatementCompletion) return false;
  if (!Fields || !other.Fields) return !Fields && !other.Fields;
  return *Fields == *other.Fields;
}

}  // namespace detail

// The model is handed out, as a copy, only when there are no policy violations; otherwise the flag
// is false and the model is a default one. The return needs the qualified name because Model alone
// names this method here.
std::pair<Model, bool> Assessment::Model() const& {
  if (admitted_ && violations_.empty()) return {model_, true};
  return {requirementsourcemodel::Model(), false};
}

// Chosen for a temporary or moved assessment, where the model can be moved out and the copy is
// saved.
std::pair<Model, bool> Assessment::Model() && {
  if (admitted_ && violations_.empty()) return {std::move(model_), true};
  return {requirementsourcemodel::Model(), false};
}

// Violations do not matter here, unlike in Model(): a source that breaks the policy still has a
// summary to report.
std::pair<AssessmentSummary, bool> Assessment::Summary() const {
  if (admitted_) return {summary_, true};
  return {AssessmentSummary(), false};
}

// Moves the summary out while admitted_ stays set, so this is meant as the last use of the summary
// held here.
std::pair<AssessmentSummary, bool> Assessment::TakeSummary() {
  if (admitted_) return {std::move(summary_), true};
  return {AssessmentSummary(), false};
}

// These are the states that normalizeLifecycle accepts through lifecycleStateVariants; a state
// added to one list has to be added to the other.
std::vector<std::string> LifecycleStates() { return {"active", "deprecated", "removed", "superseded"}; }

namespace detail {

// Nothing is checked or sorted here. The accessors rely on the caller for profiles sorted by id
// and for an order that is sorted by requirement id and indexes these very groups.
Model Builder::makeModel(AtomicProjection atomic, std::vector<Profile> profiles, std::vector<StoredGroup> groups,
                         std::vector<MemberRef> order, std::vector<Derivation> derivations,
                         const Limits& normalizedUnder) {
  Model m;
  m.normalizedUnder_ = normalizedUnder;
  m.atomic_ = std::move(atomic);
  m.profiles_ = std::move(profiles);
  m.groups_ = std::move(groups);
  m.order_ = std::move(order);
  m.derivations_ = std::move(derivations);
  return m;
}

// A binary search over order_, which holds only group and member numbers; the comparison turns
// each pair into its id on the way, so no separate id index is needed.
bool Builder::hasRequirement(const Model& m, std::string_view id) {
  auto at = [&](const MemberRef& r) -> const std::string& {
    return m.groups_[r.Group].Members[r.Member].RequirementID;
  };
  auto it = std::lower_bound(m.order_.begin(), m.order_.end(), id,
                             [&](const MemberRef& r, std::string_view want) { return at(r) < want; });
  return it != m.order_.end() && at(*it) == id;
}

Assessment Builder::makeAssessment(Model model, AssessmentSummary summary, std::vector<PolicyViolation> violations,
                                   bool keepModel) {
  Assessment a;
  // Without keepModel the assessment holds a default model, and the one passed in is dropped along
  // with the argument.
  if (keepModel) a.model_ = std::move(model);
  a.summary_ = std::move(summary);
  a.violations_ = std::move(violations);
  a.admitted_ = true;
  return a;
}

}  // namespace detail

}  // namespace corvane::requirementsourcemodel
