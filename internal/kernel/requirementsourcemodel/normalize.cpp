// The normalization pipeline: metadata fields and their resolution, group
// expansion, the lifecycle policy and the driver that turns a draft into a model.
#include <algorithm>
#include <iterator>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/requirementsourcemodel/internal.h"

namespace corvane::requirementsourcemodel {

namespace {

// N is deduced from the array, so a list can grow without a count to maintain. The match is exact
// and case-sensitive, and an empty value matches none of the lists below.
template <size_t N>
bool inVocabulary(const std::string& value, const std::string_view (&values)[N]) {
  for (std::string_view v : values)
    if (value == v) return true;
  return false;
}

// The lifecycle policy and the summary counts compare against "blocking" and "deferred" as
// literals, so renaming a level here means changing them too.
constexpr std::string_view claimLevelVariants[] = {"advisory", "blocking", "deferred"};
constexpr std::string_view riskClassVariants[] = {"critical", "high", "low", "medium"};
constexpr std::string_view lifecycleStateVariants[] = {"active", "deprecated", "removed", "superseded"};
constexpr std::string_view termKindVariants[] = {"action", "observable", "state", "subject", "value"};
constexpr std::string_view sourceKindVariants[] = {"clarification", "code_snapshot", "design", "owner_decision",
                                                   "plan"};

// Uppercase digits are refused and not folded, so one object id has one spelling only.
bool isLowerHex(const std::string& s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// --- metadata ---------------------------------------------------------------

void rejectHiddenMetadataValues(const MetadataFields& f, const std::string& path) {
  // Only a value without its presence flag is a failure. A field that is present but empty passes,
  // so an explicitly empty nonClaims list is accepted while an absent one holding a text is not.
  auto hidden = [&](bool present, bool empty, const char* id) {
    if (!present && !empty) fail("hidden_field_payload", path + "." + id);
  };
  hidden(f.NonClaims.Present, f.NonClaims.Value.empty(), "nonClaims");
  hidden(f.ExternalNonClaimRefs.Present, f.ExternalNonClaimRefs.Value.empty(), "externalNonClaimRefs");
  hidden(f.ProofBindingRefs.Present, f.ProofBindingRefs.Value.empty(), "proofBindingRefs");
  hidden(f.OwnerID.Present, f.OwnerID.Value.empty(), "ownerId");
  hidden(f.ClaimLevel.Present, f.ClaimLevel.Value.empty(), "claimLevel");
  hidden(f.RiskClass.Present, f.RiskClass.Value.empty(), "riskClass");
  hidden(f.NonClaimRefs.Present, f.NonClaimRefs.Value.empty(), "nonClaimRefs");
  // Lifecycle has no emptiness test of its own, so one that equals a default-constructed value
  // counts as empty; updatePolicy is treated likewise.
  hidden(f.Lifecycle.Present, f.Lifecycle.Value == Lifecycle{}, "lifecycle");
  hidden(f.Deferral.Present, !f.Deferral.Value.has_value(), "deferral");
  hidden(f.UpdatePolicy.Present, f.UpdatePolicy.Value == UpdatePolicy{}, "updatePolicy");
}

// Only the form is settled here. Whether the state calls for evidence or replacements is left to
// requirementLifecycleViolations, which also judges empty lists.
Lifecycle normalizeLifecycle(Lifecycle v, const std::string& path) {
  if (!inVocabulary(v.State, lifecycleStateVariants)) fail("invalid_lifecycle_state", path + ".state");
  v.ReplacementRequirementIDs =
      normalizeIDs(std::move(v.ReplacementRequirementIDs), "REQ-", path + ".replacementRequirementIds", true);
  v.EvidenceRefs = normalizePaths(std::move(v.EvidenceRefs), path + ".evidenceRefs", true);
  return v;
}

// The values are checked in a fixed order, so when several are bad the first in this sequence is
// the one reported.
Deferral normalizeDeferral(Deferral v, const std::string& path) {
  canonicalExternalID(v.OwnerID, path + ".ownerId");
  canonicalExternalID(v.RiskAcceptedBy, path + ".riskAcceptedBy");
  canonicalText(v.ReviewCondition, path + ".reviewCondition", false, false);
  canonicalExternalID(v.ExpiryRef, path + ".expiryRef");
  canonicalExternalID(v.MergePolicy, path + ".mergePolicy");
  v.EvidenceRefs = normalizePaths(std::move(v.EvidenceRefs), path + ".evidenceRefs", false);
  return v;
}

// The two review flags pass through untouched; the lifecycle policy looks at them later, and only
// for active blocking requirements.
UpdatePolicy normalizeUpdatePolicy(UpdatePolicy v, const std::string& path) {
  canonicalExternalID(v.ReviewOwnerID, path + ".reviewOwnerId");
  return v;
}

}  // namespace

// Gives by position what presentFieldMask gives by bit: index 3 is lifecycle here and bit 3 there.
// A field added or moved must change in both functions and in kMetadataFieldIDs, or failures and
// origins would name the wrong field.
bool fieldPresentAt(const MetadataFields& f, size_t index) {
  // In the order of kMetadataFieldIDs.
  switch (index) {
    case 0:
      return f.ClaimLevel.Present;
    case 1:
      return f.Deferral.Present;
    case 2:
      return f.ExternalNonClaimRefs.Present;
    case 3:
      return f.Lifecycle.Present;
    case 4:
      return f.NonClaimRefs.Present;
    case 5:
      return f.NonClaims.Present;
    case 6:
      return f.OwnerID.Present;
    case 7:
      return f.ProofBindingRefs.Present;
    case 8:
      return f.RiskClass.Present;
    case 9:
      return f.UpdatePolicy.Present;
  }
  // An index past the last field counts as not present.
  return false;
}

// Bit k is set exactly when fieldPresentAt(f, k) is true. With only claimLevel and ownerId present
// the mask is 1 + 64 = 65.
uint32_t presentFieldMask(const MetadataFields& f) {
  // In the order of kMetadataFieldIDs.
  return uint32_t{f.ClaimLevel.Present} | uint32_t{f.Deferral.Present} << 1 |
         uint32_t{f.ExternalNonClaimRefs.Present} << 2 | uint32_t{f.Lifecycle.Present} << 3 |
         uint32_t{f.NonClaimRefs.Present} << 4 | uint32_t{f.NonClaims.Present} << 5 | uint32_t{f.OwnerID.Present} << 6 |
         uint32_t{f.ProofBindingRefs.Present} << 7 | uint32_t{f.RiskClass.Present} << 8 |
         uint32_t{f.UpdatePolicy.Present} << 9;
}

// The values are tested along with the flags on purpose: a value hidden behind an unset flag makes
// the set non-empty, so normalizeGroups still sends it through normalization, where it is
// rejected. A new field has to be added here as well, or its hidden values would slip past.
bool isEmptyFieldSet(const MetadataFields& f) {
  const Lifecycle& l = f.Lifecycle.Value;
  const UpdatePolicy& u = f.UpdatePolicy.Value;
  return presentFieldMask(f) == 0 && f.ClaimLevel.Value.empty() && !f.Deferral.Value.has_value() &&
         f.ExternalNonClaimRefs.Value.empty() && l.State.empty() && l.ReplacementRequirementIDs.empty() &&
         l.EvidenceRefs.empty() && f.NonClaimRefs.Value.empty() && f.NonClaims.Value.empty() &&
         f.OwnerID.Value.empty() && f.ProofBindingRefs.Value.empty() && f.RiskClass.Value.empty() &&
         u.ReviewOwnerID.empty() && !u.RequiresImpactDeclaration && !u.RequiresProofBindingReview;
}

// An id that is not in kMetadataFieldIDs gives false, just like a known field that is not stated.
bool fieldPresent(const MetadataFields& f, std::string_view id) {
  for (size_t k = 0; k < std::size(kMetadataFieldIDs); ++k)
    if (id == kMetadataFieldIDs[k]) return fieldPresentAt(f, k);
  return false;
}

// Presence is what counts, not content: a set whose only stated field is an empty list still
// counts as stating something.
bool anyFieldPresent(const MetadataFields& f) {
  for (size_t k = 0; k < std::size(kMetadataFieldIDs); ++k)
    if (fieldPresentAt(f, k)) return true;
  return false;
}

MetadataFields normalizeMetadataFields(MetadataFields f, const std::string& p) {
  // Has to come first. Once it has passed, an absent field is known to be empty, and the steps
  // below can skip it without losing a value.
  rejectHiddenMetadataValues(f, p);
  if (f.NonClaims.Present)
    f.NonClaims.Value = normalizeTexts(std::move(f.NonClaims.Value), p + ".nonClaims", true, false);
  if (f.ExternalNonClaimRefs.Present)
    f.ExternalNonClaimRefs.Value =
        normalizeIDs(std::move(f.ExternalNonClaimRefs.Value), "", p + ".externalNonClaimRefs", true);
  if (f.ProofBindingRefs.Present)
    f.ProofBindingRefs.Value = normalizePaths(std::move(f.ProofBindingRefs.Value), p + ".proofBindingRefs", true);
  if (f.OwnerID.Present) canonicalExternalID(f.OwnerID.Value, p + ".ownerId");
  // The empty string is in no vocabulary, so a claim level that is present but blank fails here;
  // the same holds for the risk class.
  if (f.ClaimLevel.Present && !inVocabulary(f.ClaimLevel.Value, claimLevelVariants))
    fail("invalid_claim_level", p + ".claimLevel");
  if (f.RiskClass.Present && !inVocabulary(f.RiskClass.Value, riskClassVariants))
    fail("invalid_risk_class", p + ".riskClass");
  if (f.NonClaimRefs.Present)
    f.NonClaimRefs.Value = normalizeIDs(std::move(f.NonClaimRefs.Value), "NCL-", p + ".nonClaimRefs", true);
  if (f.Lifecycle.Present) f.Lifecycle.Value = normalizeLifecycle(std::move(f.Lifecycle.Value), p + ".lifecycle");
  // Deferral can be present without a value, which states outright that there is none.
  // Requirements that are not deferred need this form, because the profile or the member must
  // state the field while the policy refuses an actual deferral.
  if (f.Deferral.Present && f.Deferral.Value)
    f.Deferral.Value = normalizeDeferral(std::move(*f.Deferral.Value), p + ".deferral");
  if (f.UpdatePolicy.Present)
    f.UpdatePolicy.Value = normalizeUpdatePolicy(std::move(f.UpdatePolicy.Value), p + ".updatePolicy");
  return f;
}

// One static empty set serves all callers, so references and pointers to it stay valid after the
// call and can stand in for a missing profile.
const MetadataFields& noFields() {
  static const MetadataFields none;
  return none;
}

// The result owns copies of everything, joined invariant included, so it can outlive the groups
// and profiles the view points into.
AtomicRequirement RequirementView::materialize() const {
  AtomicRequirement a;
  a.RequirementID = member->RequirementID;
  a.Invariant = invariant();
  a.SharedPremises = group->SharedPremises;
  a.OwnerID = pick(&MetadataFields::OwnerID);
  a.ClaimLevel = pick(&MetadataFields::ClaimLevel);
  a.RiskClass = pick(&MetadataFields::RiskClass);
  a.NonClaimRefs = pick(&MetadataFields::NonClaimRefs);
  a.NonClaims = pick(&MetadataFields::NonClaims);
  a.ExternalNonClaimRefs = pick(&MetadataFields::ExternalNonClaimRefs);
  a.ProofBindingRefs = pick(&MetadataFields::ProofBindingRefs);
  a.Lifecycle = pick(&MetadataFields::Lifecycle);
  a.Deferral = pick(&MetadataFields::Deferral);
  a.UpdatePolicy = pick(&MetadataFields::UpdatePolicy);
  return a;
}

// Names for each metadata field the side that states it, in the order of kMetadataFieldIDs.
Origin RequirementView::origin() const {
  Origin o{member->RequirementID, group->GroupID, group->ProfileID, {}};
  o.FieldOwners.reserve(10);
  for (size_t k = 0; k < std::size(kMetadataFieldIDs); ++k) {
    const char* id = kMetadataFieldIDs[k];
    if (fieldPresentAt(*profile, k)) {
      o.FieldOwners.push_back(FieldOwner{id, "profile", group->ProfileID});
    } else {
      // Taking the member whenever the profile is silent is right only because normalizeGroups has
      // made sure that exactly one of the two states each field.
      o.FieldOwners.push_back(FieldOwner{id, "member", member->RequirementID});
    }
  }
  return o;
}

// Needs the profiles sorted by id, as normalizeProfiles leaves them. A group without a profile, or
// with an id that is not found, gets the shared empty set, so callers need no null check.
const MetadataFields& profileFieldsOf(const std::vector<Profile>& profiles, const detail::StoredGroup& group) {
  if (group.ProfileID.empty()) return noFields();
  auto it = std::lower_bound(profiles.begin(), profiles.end(), group.ProfileID,
                             [](const Profile& p, const std::string& id) { return p.ProfileID < id; });
  return it != profiles.end() && it->ProfileID == group.ProfileID ? it->Fields : noFields();
}

// --- groups -----------------------------------------------------------------

GroupsResult normalizeGroups(std::vector<Group> values,
                             const std::unordered_map<std::string, const Profile*, keyedhash::TextHash>& profiles) {
  GroupsResult out;
  out.groups.reserve(values.size());
  // Runs parallel to out.groups: entry i is the profile side of group i. The two must be reordered
  // together below.
  std::vector<const MetadataFields*> profileSides;
  profileSides.reserve(values.size());
  std::unordered_set<std::string, keyedhash::TextHash> groupIDs;
  // Views into the stored members, whose strings stay in place until the
  // members are sorted after the last group.
  std::unordered_set<std::string_view, keyedhash::TextHash> requirementIDs;
  // The total over all groups sizes both the id set here and the list of requirement views at the
  // end.
  size_t memberCount = 0;
  for (const Group& g : values) memberCount += g.Members.size();
  requirementIDs.reserve(memberCount);
  for (size_t gi = 0; gi < values.size(); ++gi) {
    Group& g = values[gi];
    std::string G = indexed("groups", gi) + ".";
    canonicalID(g.GroupID, "RGRP-", G + "groupId");
    if (groupIDs.count(g.GroupID)) fail("duplicate_id", "groups");
    // A group without a profile has a side that states nothing, so each of its members must state
    // all the fields itself.
    const MetadataFields* profileSide = &noFields();
    if (!g.ProfileID.empty()) {
      canonicalID(g.ProfileID, "RPROF-", G + "profileId");
      auto it = profiles.find(g.ProfileID);
      if (it == profiles.end()) fail("dangling_profile_ref", G + "profileId");
      profileSide = &it->second->Fields;
      // Members are counted, not groups, since validateProfileUses asks how many requirements
      // share the profile. A profile used by groups of one and three members comes to 4.
      out.uses[g.ProfileID] += static_cast<int64_t>(g.Members.size());
    }
    canonicalText(g.StatementStem, G + "statementStem", true, true);
    // A stem exists to be shared, so a group that has one needs at least two members.
    if (!g.StatementStem.empty() && g.Members.size() < 2) fail("vacuous_group_stem", G + "statementStem");
    g.SharedPremises = normalizeTexts(std::move(g.SharedPremises), G + "sharedPremises", true, true);
    // From here on the group's texts live in stored and those in g are moved from; only g.Members
    // may still be read.
    detail::StoredGroup stored{
        std::move(g.GroupID), std::move(g.ProfileID), std::move(g.StatementStem), std::move(g.SharedPremises), {}};
    // The reservation is needed for correctness, not just speed. requirementIDs holds views into
    // these ids, and a short string keeps its characters inside the string object, so a
    // reallocation would leave the views dangling. Moving the whole group later hands the buffer
    // on and moves no member.
    stored.Members.reserve(g.Members.size());
    const uint32_t profileMask = presentFieldMask(*profileSide);
    std::string joined;  // the invariant of the member at hand, in one buffer for the group
    std::shared_ptr<const MetadataFields> previousFields;  // the last member's stored fields
    for (size_t mi = 0; mi < g.Members.size(); ++mi) {
      Member& m = g.Members[mi];
      // The member's path is spelled out only for a failure.
      auto M = [&] { return G + indexed("members", mi) + "."; };
      // The plain test is used here so that M() builds the path string only for an id that fails.
      if (!isCanonicalID(m.RequirementID, "REQ-")) fail("invalid_id", M() + "requirementId");
      // The set spans all groups, so an id may occur only once in the whole source.
      if (requirementIDs.count(m.RequirementID)) fail("duplicate_requirement_id", "groups.members");
      // Under a stem the invariant joins the canonical stem and the completion
      // with one space, and it must hold nothing secret-like either. The test
      // matches an unanchored pattern on the text as written, without its
      // hidden scalars and after each round of escape decoding; each of those
      // steps reads the stem, the space and the completion apart (the space is
      // neither hidden nor taken by an escape), so whatever it finds in the
      // completion it finds in the invariant too. A clean invariant thus
      // proves the completion clean, and the completion's own test is made
      // only when the invariant is not clean, where it still decides which of
      // the two failures comes first.
      bool joinedSecretLike = false;
      if (!stored.StatementStem.empty()) {
        joined.assign(stored.StatementStem).append(1, ' ').append(m.StatementCompletion);
        joinedSecretLike = admit::ContainsSecretLikeValue(joined);
      }
      // A null code means no fault. The last argument is true only if there is a stem and the
      // joined text was found clean; without a stem nothing was joined, and the completion gets
      // its own secret test.
      if (const char* code =
              textFault(m.StatementCompletion, false, true, !stored.StatementStem.empty() && !joinedSecretLike))
        fail(code, M() + "statementCompletion");
      // A member that states no field and holds no hidden value (equal to the
      // empty field set), the usual case under a profile, is left as it is by
      // the field normalization.
      if (!isEmptyFieldSet(m.Fields)) m.Fields = normalizeMetadataFields(std::move(m.Fields), M() + "fields");
      // Each field is stated by exactly one of the profile and the member: the
      // first field both or neither state is the one reported.
      const uint32_t memberMask = presentFieldMask(m.Fields);
      // The exclusive or marks fields stated by one side only, and its complement, cut to the low
      // ten bits, those stated by both or neither. Profile mask 65 and member mask 1022 leave 64,
      // whose lowest set bit is 6: ownerId, stated twice. __builtin_ctz is undefined for zero,
      // which the condition rules out.
      if (const uint32_t both = ~(profileMask ^ memberMask) & ((1u << std::size(kMetadataFieldIDs)) - 1))
        fail("metadata_partition_violation", M() + "fields." + kMetadataFieldIDs[__builtin_ctz(both)]);
      // The invariant is valid text with nothing to trim, and a placeholder
      // word in it lies wholly in the stem or the completion, which both
      // passed. Only a secret-like value may span the join (tested above).
      if (joinedSecretLike) fail("invalid_text", M() + "statementCompletion");
      // Members of a group mostly state the same fields alike (under a profile,
      // the few it leaves to them): a member whose fields equal the member's
      // before it shares that member's record rather than holding its own, so
      // such a group costs a pointer a member, not a field set.
      std::shared_ptr<const MetadataFields> fields;
      // A member that states nothing keeps a null pointer, which equality and Layout read as an
      // empty field set.
      if (memberMask != 0) {
        // Only the record last stored is compared, so sharing works for runs: fields A, A, B, A
        // give three records. The comparison comes after normalization, so lists that differed
        // only in what normalization evens out can share too.
        if (previousFields && *previousFields == m.Fields) {
          fields = previousFields;
        } else {
          fields = previousFields = std::make_shared<const MetadataFields>(std::move(m.Fields));
        }
      }
      stored.Members.push_back({std::move(m.RequirementID), std::move(m.StatementCompletion), std::move(fields)});
      // The view must be taken from the stored member, because the id in m has just been moved
      // away.
      requirementIDs.insert(stored.Members.back().RequirementID);
    }
    // Swapping with an empty vector gives the memory back at once, where clear() would keep the
    // capacity until the end.
    std::vector<Member>().swap(g.Members);  // the draft's share of this group is no longer needed
    groupIDs.insert(stored.GroupID);
    out.groups.push_back(std::move(stored));
    profileSides.push_back(profileSide);
  }
  // The views are dropped before any member is sorted, since sorting moves the strings they look
  // into.
  requirementIDs = {};
  // Sorting positions and not the groups themselves lets groups and profile sides follow one
  // permutation. Groups with ids C, A, B give positions 1, 2, 0.
  std::vector<size_t> byGroupID(out.groups.size());
  for (size_t i = 0; i < byGroupID.size(); ++i) byGroupID[i] = i;
  std::sort(byGroupID.begin(), byGroupID.end(),
            [&](size_t a, size_t b) { return out.groups[a].GroupID < out.groups[b].GroupID; });
  std::vector<detail::StoredGroup> sorted;
  sorted.reserve(out.groups.size());
  std::vector<const MetadataFields*> sortedSides;
  sortedSides.reserve(out.groups.size());
  for (size_t i : byGroupID) {
    sorted.push_back(std::move(out.groups[i]));
    sortedSides.push_back(profileSides[i]);
  }
  out.groups = std::move(sorted);
  out.requirements.reserve(memberCount);
  // The groups are now in their final places. Each group's members are sorted before views of them
  // are taken, because a view holds plain pointers and a later sort would put a different member
  // behind them.
  for (size_t gi = 0; gi < out.groups.size(); ++gi) {
    detail::StoredGroup& g = out.groups[gi];
    // Authors usually list members, and groups, in id order: a list found
    // sorted is left as it is (the ids are distinct, so sorting it would not
    // move anything).
    auto memberBefore = [](const detail::StoredMember& a, const detail::StoredMember& b) {
      return a.RequirementID < b.RequirementID;
    };
    if (!std::is_sorted(g.Members.begin(), g.Members.end(), memberBefore))
      std::sort(g.Members.begin(), g.Members.end(), memberBefore);
    for (const detail::StoredMember& m : g.Members)
      out.requirements.push_back(RequirementView{&g, &m, sortedSides[gi]});
  }
  // Sorted groups do not make a sorted whole: one group may hold REQ-A and REQ-C while the next
  // holds REQ-B. RequirementIndex and the model's order need the ids ascending across all groups.
  auto viewBefore = [](const RequirementView& a, const RequirementView& b) { return a.id() < b.id(); };
  if (!std::is_sorted(out.requirements.begin(), out.requirements.end(), viewBefore))
    std::sort(out.requirements.begin(), out.requirements.end(), viewBefore);
  // Returning the result copies no vector, so the views keep pointing at the same groups and
  // members.
  return out;
}

// A binary search, so the list must be in id order. The pointer leads into that list and lasts
// only as long as it does; an unknown id gives null.
const RequirementView* RequirementIndex::find(std::string_view id) const {
  auto it = std::lower_bound(sorted_->begin(), sorted_->end(), id,
                             [](const RequirementView& r, std::string_view key) { return r.id() < key; });
  return it != sorted_->end() && it->id() == id ? &*it : nullptr;
}

void validateProfileUses(const std::vector<Profile>& profiles,
                         const std::unordered_map<std::string, int64_t, keyedhash::TextHash>& uses) {
  // A profile has to serve at least two requirements, in one group or several: two groups of one
  // member each are enough. One that no group names has no entry in uses and fails as well.
  // Profiles come in id order, so the first such id is reported.
  for (const Profile& p : profiles) {
    auto it = uses.find(p.ProfileID);
    if (it == uses.end() || it->second < 2) fail("vacuous_profile", identified("profiles", p.ProfileID));
  }
}

// --- lifecycle policy -------------------------------------------------------

std::vector<PolicyViolation> requirementLifecycleViolations(const std::vector<RequirementView>& requirements,
                                                            const RequirementIndex& byID) {
  // Violations are collected and not thrown. They come in requirement id order, then in the order
  // of the checks below, which makes the first one, the only one the strict mode reports, the same
  // on each run.
  std::vector<PolicyViolation> out;
  for (const RequirementView& view : requirements) {
    const std::string& requirementID = view.id();
    const std::string& claimLevel = view.pick(&MetadataFields::ClaimLevel);
    const Lifecycle& lifecycle = view.pick(&MetadataFields::Lifecycle);
    const std::optional<Deferral>& deferral = view.pick(&MetadataFields::Deferral);
    const UpdatePolicy& updatePolicy = view.pick(&MetadataFields::UpdatePolicy);
    // The requirement's path is spelled out only for a violation.
    auto add = [&](const char* code, const char* suffix, const std::string& related = "") {
      out.push_back(PolicyViolation{code, identified("requirements", requirementID) + suffix, requirementID, related});
    };
    bool deferred = claimLevel == "deferred";
    bool blocking = claimLevel == "blocking";
    bool active = lifecycle.State == "active";
    bool superseded = lifecycle.State == "superseded";
    // Together with the next check this ties the two: a deferral is there exactly when the claim
    // level is "deferred".
    if (deferred && !deferral) add("missing_deferral", ".deferral");
    if (!deferred && deferral) add("unexpected_deferral", ".deferral");
    // The states other than active record a change to the requirement and have to point to
    // evidence for it.
    if (!active && lifecycle.EvidenceRefs.empty()) add("missing_lifecycle_evidence", ".lifecycle.evidenceRefs");
    if (superseded && lifecycle.ReplacementRequirementIDs.empty())
      add("missing_replacement", ".lifecycle.replacementRequirementIds");
    if (!superseded && !lifecycle.ReplacementRequirementIDs.empty())
      add("unexpected_replacement", ".lifecycle.replacementRequirementIds");
    // A blocking requirement that is not active gets this one violation for its claim level; the
    // proof and review demands below apply only while it is active.
    if (blocking && !active) add("nonactive_blocking_requirement", ".claimLevel");
    if (blocking && active) {
      if (view.pick(&MetadataFields::ProofBindingRefs).empty()) add("missing_proof_binding", ".proofBindingRefs");
      if (!updatePolicy.RequiresImpactDeclaration)
        add("impact_review_required", ".updatePolicy.requiresImpactDeclaration");
      if (!updatePolicy.RequiresProofBindingReview)
        add("proof_binding_review_required", ".updatePolicy.requiresProofBindingReview");
    }
    // Runs in any state, so ids listed on a requirement that is not superseded are examined too,
    // on top of the unexpected_replacement above.
    for (const std::string& id : lifecycle.ReplacementRequirementIDs) {
      // The lookup goes on after this. A superseded requirement that names itself gets
      // self_replacement and then inactive_replacement, because it finds itself and is not active.
      if (id == requirementID) add("self_replacement", ".lifecycle.replacementRequirementIds", id);
      const RequirementView* replacement = byID.find(id);
      if (replacement == nullptr) {
        add("dangling_replacement", ".lifecycle.replacementRequirementIds", id);
      } else if (replacement->pick(&MetadataFields::Lifecycle).State != "active") {
        // A replacement must itself be active, so a chain in which A is replaced by B and B by C
        // is reported at A.
        add("inactive_replacement", ".lifecycle.replacementRequirementIds", id);
      }
    }
  }
  return out;
}

// --- the driver -------------------------------------------------------------

namespace {

// Leaves the accepted term ids in ids for the later steps that check references to terms.
std::vector<VocabularyTerm> normalizeVocabulary(std::vector<VocabularyTerm> terms,
                                                std::unordered_set<std::string, keyedhash::TextHash>& ids) {
  for (size_t i = 0; i < terms.size(); ++i) {
    VocabularyTerm& t = terms[i];
    std::string base = indexed("vocabulary", i) + ".";
    canonicalID(t.TermID, "TERM-", base + "termId");
    if (ids.count(t.TermID)) fail("duplicate_id", "vocabulary");
    if (!inVocabulary(t.Kind, termKindVariants)) fail("invalid_term_kind", base + "kind");
    canonicalText(t.Label, base + "label", false, false);
    canonicalText(t.Definition, base + "definition", false, true);
    ids.insert(t.TermID);
  }
  // Sorting comes after all checks, so an index in a failure path is the term's position in the
  // draft. Profiles and derivations keep to the same order of steps.
  std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) { return a.TermID < b.TermID; });
  return terms;
}

// The result is in id order, which profileFieldsOf needs for its binary search and which lets
// equal sets of profiles compare equal however the draft listed them.
std::vector<Profile> normalizeProfiles(std::vector<Profile> profiles) {
  std::unordered_set<std::string, keyedhash::TextHash> ids;
  for (size_t i = 0; i < profiles.size(); ++i) {
    Profile& p = profiles[i];
    std::string base = indexed("profiles", i) + ".";
    canonicalID(p.ProfileID, "RPROF-", base + "profileId");
    if (ids.count(p.ProfileID)) fail("duplicate_id", "profiles");
    p.Fields = normalizeMetadataFields(std::move(p.Fields), base + "fields");
    // Asked after normalization, so hidden values in a profile are reported as such and not as an
    // empty profile.
    if (!anyFieldPresent(p.Fields)) fail("empty_profile", base + "fields");
    ids.insert(p.ProfileID);
  }
  std::sort(profiles.begin(), profiles.end(), [](const auto& a, const auto& b) { return a.ProfileID < b.ProfileID; });
  return profiles;
}

GitBlobRef normalizeGitBlobRef(GitBlobRef ref, const std::string& path) {
  // This check has to precede the next one, which treats any format other than sha256 as having 40
  // digits.
  if (ref.ObjectFormat != "sha1" && ref.ObjectFormat != "sha256") fail("invalid_object_format", path + ".objectFormat");
  if (!isLowerHex(ref.CommitOID, ref.ObjectFormat == "sha256" ? 64 : 40))
    fail("invalid_commit_oid", path + ".commitOid");
  canonicalPath(ref.Path, path + ".path");
  // A refused digest is reported with this module's own code and path. PassEnvironmentFailure gets
  // the caught error first, because fail would replace it.
  try {
    ref.SHA256 = admit::LowercaseSHA256(json::Value(ref.SHA256), "sha256");
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    fail("invalid_sha256", path + ".sha256");
  }
  return ref;
}

// Can run only once the groups are normalized, since byID must already know the requirements.
std::vector<Derivation> normalizeDerivations(std::vector<Derivation> derivations, const RequirementIndex& byID) {
  std::unordered_set<std::string, keyedhash::TextHash> ids;
  for (size_t i = 0; i < derivations.size(); ++i) {
    Derivation& d = derivations[i];
    std::string base = indexed("derivations", i) + ".";
    canonicalID(d.DerivationID, "DRV-", base + "derivationId");
    if (ids.count(d.DerivationID)) fail("duplicate_id", "derivations");
    if (!inVocabulary(d.SourceKind, sourceKindVariants)) fail("invalid_source_kind", base + "sourceKind");
    d.SourceRef = normalizeGitBlobRef(std::move(d.SourceRef), base + "sourceRef");
    // The range must hold at least one byte: 0 to 1 passes, 5 to 5 does not. With a start of zero
    // or more, the end is then positive without a test of its own.
    if (d.Selector.Start < 0 || d.Selector.Start >= d.Selector.End) fail("invalid_byte_range", base + "selector");
    d.RequirementIDs = normalizeIDs(std::move(d.RequirementIDs), "REQ-", base + "requirementIds", false);
    // Requirement ids are resolved here, while the non-claim references below are only brought
    // into normal form.
    for (const std::string& id : d.RequirementIDs)
      if (!byID.count(id)) fail("dangling_requirement_ref", base + "requirementIds");
    d.NonClaimRefs = normalizeIDs(std::move(d.NonClaimRefs), "NCL-", base + "nonClaimRefs", true);
    ids.insert(d.DerivationID);
  }
  std::sort(derivations.begin(), derivations.end(),
            [](const auto& a, const auto& b) { return a.DerivationID < b.DerivationID; });
  return derivations;
}

// Without `resolveCleanNonClaims`, the summary of a source without policy
// violations leaves its non-claims to the model.
Assessment normalizeSource(Draft draft, const Limits& limits, bool collectPolicyFailures,
                           bool resolveCleanNonClaims = true) {
  // The limits are checked before they are applied, and the preflight runs before any part of the
  // draft is normalized.
  ValidateLimits(limits);
  // The draft arrives as the caller's own copy (the snapshot), so one preflight
  // covers both the caller's draft and the copy that is normalized.
  preflight(draft, limits);
  // The parts of the draft are moved out one by one below, so each may be read only up to its own
  // step; SourceID and SpecPackagePath are not moved and stay readable.
  Draft& d = draft;

  canonicalExternalID(d.SourceID, "sourceId");
  canonicalPath(d.SpecPackagePath, "specPackagePath");
  std::vector<std::string> sourceRefs =
      normalizeIDs(std::move(d.SourceNonClaimRefs), "NCL-", "sourceNonClaimRefs", true);
  std::vector<std::string> sourceNonClaims =
      normalizeTexts(std::move(d.SourceNonClaims), "sourceNonClaims", true, false);
  // Either list alone is enough, but a source has to state at least one non-claim, directly or by
  // reference.
  if (sourceRefs.empty() && sourceNonClaims.empty()) fail("empty_source_nonclaims", "sourceNonClaims");

  std::unordered_set<std::string, keyedhash::TextHash> definitionIDs;
  std::vector<NonClaimDefinition> definitions = normalizeDefinitions(std::move(d.NonClaimDefinitions), &definitionIDs);
  std::unordered_set<std::string, keyedhash::TextHash> termIDs;
  std::vector<VocabularyTerm> vocabulary = normalizeVocabulary(std::move(d.Vocabulary), termIDs);
  std::vector<Profile> profiles = normalizeProfiles(std::move(d.Profiles));
  // Holds pointers into profiles, so it is built after they are sorted, and profiles must not
  // change while the groups are normalized against it.
  std::unordered_map<std::string, const Profile*, keyedhash::TextHash> profileIndex;
  for (const Profile& p : profiles) profileIndex[p.ProfileID] = &p;

  GroupsResult groups = normalizeGroups(std::move(d.Groups), profileIndex);
  validateProfileUses(profiles, groups.uses);

  // The index searches groups.requirements in place and must not be used once that list is cleared
  // below.
  const RequirementIndex byID(groups.requirements);

  std::vector<PolicyViolation> violations = requirementLifecycleViolations(groups.requirements, byID);
  // Strict mode stops at the first violation. When collecting, the steps below still run and can
  // still throw, so violations are returned only for a source that is otherwise well formed.
  if (!collectPolicyFailures && !violations.empty()) fail(violations.front().Code, violations.front().Path);

  std::vector<Scenario> scenarios = normalizeScenarios(std::move(d.Scenarios), byID, termIDs);
  std::vector<Derivation> derivations = normalizeDerivations(std::move(d.Derivations), byID);

  validateReferences(d.SourceID, sourceRefs, groups.groups, groups.requirements, scenarios, derivations, definitionIDs,
                     termIDs);
  validateNonClaimScopes(sourceNonClaims, sourceRefs, definitions, groups.requirements);

  AssessmentSummary summary;
  // Strict mode returns no summary, so it skips the counting. The counts are independent: a
  // deprecated blocking requirement raises the blocking count but not the active one.
  if (collectPolicyFailures) {
    for (const RequirementView& r : groups.requirements) {
      const std::string& claimLevel = r.pick(&MetadataFields::ClaimLevel);
      if (r.pick(&MetadataFields::Lifecycle).State == "active") ++summary.ActiveRequirementCount;
      if (claimLevel == "blocking") ++summary.BlockingRequirementCount;
      if (claimLevel == "deferred") ++summary.DeferredRequirementCount;
    }
  }
  // The requirements are kept as their places in the groups, in id order.
  std::vector<detail::MemberRef> order;
  order.reserve(groups.requirements.size());
  // Each view's pointers are turned into positions by subtracting the start of the vector: the
  // second member of the third group becomes {2, 1}. Unlike pointers, positions still hold in a
  // copied model.
  for (const RequirementView& r : groups.requirements)
    order.push_back(detail::MemberRef{static_cast<uint32_t>(r.group - groups.groups.data()),
                                      static_cast<uint32_t>(r.member - r.group->Members.data())});
  // The views have served their purpose once the order is known, and their memory is released
  // before the model is built.
  groups.requirements = {};

  // Requirements, the empty braces, is left out because the groups and profiles already hold that
  // content; Model::Atomic builds it on request.
  AtomicProjection atomic{d.SourceID,
                          d.SpecPackagePath,
                          std::move(sourceNonClaims),
                          std::move(sourceRefs),
                          std::move(definitions),
                          std::move(vocabulary),
                          {},
                          std::move(scenarios)};
  Model model = detail::Builder::makeModel(std::move(atomic), std::move(profiles), std::move(groups.groups),
                                           std::move(order), std::move(derivations), limits);

  // Strict mode gets here only without violations, so the empty list is accurate and the model is
  // kept.
  if (!collectPolicyFailures) return detail::Builder::makeAssessment(std::move(model), {}, {}, true);

  // The source's texts have been moved into the model, so the summary is filled from there.
  const AtomicProjection& a = detail::Builder::atomic(model);
  summary.SourceID = a.SourceID;
  summary.SpecPackagePath = a.SpecPackagePath;
  bool clean = violations.empty();
  // With violations the model is not kept, so the summary is the only place left for the
  // non-claims and they are resolved whatever the flag says.
  if (!clean || resolveCleanNonClaims) summary.NonClaims = model.ResolvedSourceNonClaims();
  summary.RequirementCount = model.RequirementCount();
  // The model is kept only when clean; otherwise the caller gets the summary and the violations.
  return detail::Builder::makeAssessment(std::move(model), std::move(summary), std::move(violations), clean);
}

}  // namespace

// Policy violations come back in the assessment, while a malformed draft still throws.
Assessment AssessWithLimits(Draft draft, const Limits& limits) {
  return normalizeSource(std::move(draft), limits, true);
}

// Suits a caller that asks the model for the non-claims anyway, and spares resolving and sorting
// them twice.
Assessment AssessLeavingCleanNonClaims(Draft draft, const Limits& limits) {
  return normalizeSource(std::move(draft), limits, true, false);
}

Model NormalizeWithLimits(Draft draft, const Limits& limits) {
  // The flag in the pair can be ignored: a policy violation has already thrown, so an assessment
  // that gets here holds its model.
  return normalizeSource(std::move(draft), limits, false).Model().first;  // moves out of the temporary
}

}  // namespace corvane::requirementsourcemodel
