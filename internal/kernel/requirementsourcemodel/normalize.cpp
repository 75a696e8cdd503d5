// The normalization pipeline: metadata fields and their resolution, group
// expansion, the lifecycle policy and the driver that turns a draft into a model.
#include <algorithm>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/requirementsourcemodel/internal.h"

namespace corvane::requirementsourcemodel {

namespace {

template <size_t N>
bool inVocabulary(const std::string& value, const std::string_view (&values)[N]) {
  for (std::string_view v : values)
    if (value == v) return true;
  return false;
}

constexpr std::string_view claimLevelVariants[] = {"advisory", "blocking", "deferred"};
constexpr std::string_view riskClassVariants[] = {"critical", "high", "low", "medium"};
constexpr std::string_view lifecycleStateVariants[] = {"active", "deprecated", "removed",
                                                                            "superseded"};
constexpr std::string_view termKindVariants[] = {"action", "observable", "state", "subject",
                                                                      "value"};
constexpr std::string_view sourceKindVariants[] = {"clarification", "code_snapshot", "design",
                                                                        "owner_decision", "plan"};

bool isLowerHex(const std::string& s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// --- metadata ---------------------------------------------------------------

void rejectHiddenMetadataValues(const MetadataFields& f, const std::string& path) {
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
  hidden(f.Lifecycle.Present, f.Lifecycle.Value == Lifecycle{}, "lifecycle");
  hidden(f.Deferral.Present, !f.Deferral.Value.has_value(), "deferral");
  hidden(f.UpdatePolicy.Present, f.UpdatePolicy.Value == UpdatePolicy{}, "updatePolicy");
}

Lifecycle normalizeLifecycle(Lifecycle v, const std::string& path) {
  if (!inVocabulary(v.State, lifecycleStateVariants)) fail("invalid_lifecycle_state", path + ".state");
  v.ReplacementRequirementIDs =
      normalizeIDs(std::move(v.ReplacementRequirementIDs), "REQ-", path + ".replacementRequirementIds", true);
  v.EvidenceRefs = normalizePaths(std::move(v.EvidenceRefs), path + ".evidenceRefs", true);
  return v;
}

Deferral normalizeDeferral(Deferral v, const std::string& path) {
  canonicalExternalID(v.OwnerID, path + ".ownerId");
  canonicalExternalID(v.RiskAcceptedBy, path + ".riskAcceptedBy");
  canonicalText(v.ReviewCondition, path + ".reviewCondition", false, false);
  canonicalExternalID(v.ExpiryRef, path + ".expiryRef");
  canonicalExternalID(v.MergePolicy, path + ".mergePolicy");
  v.EvidenceRefs = normalizePaths(std::move(v.EvidenceRefs), path + ".evidenceRefs", false);
  return v;
}

UpdatePolicy normalizeUpdatePolicy(UpdatePolicy v, const std::string& path) {
  canonicalExternalID(v.ReviewOwnerID, path + ".reviewOwnerId");
  return v;
}

}  // namespace

bool fieldPresent(const MetadataFields& f, std::string_view id) {
  if (id == "claimLevel") return f.ClaimLevel.Present;
  if (id == "deferral") return f.Deferral.Present;
  if (id == "externalNonClaimRefs") return f.ExternalNonClaimRefs.Present;
  if (id == "lifecycle") return f.Lifecycle.Present;
  if (id == "nonClaimRefs") return f.NonClaimRefs.Present;
  if (id == "nonClaims") return f.NonClaims.Present;
  if (id == "ownerId") return f.OwnerID.Present;
  if (id == "proofBindingRefs") return f.ProofBindingRefs.Present;
  if (id == "riskClass") return f.RiskClass.Present;
  if (id == "updatePolicy") return f.UpdatePolicy.Present;
  return false;
}

bool anyFieldPresent(const MetadataFields& f) {
  for (const char* id : kMetadataFieldIDs)
    if (fieldPresent(f, id)) return true;
  return false;
}

MetadataFields normalizeMetadataFields(MetadataFields f, const std::string& p) {
  rejectHiddenMetadataValues(f, p);
  if (f.NonClaims.Present) f.NonClaims.Value = normalizeTexts(std::move(f.NonClaims.Value), p + ".nonClaims", true, false);
  if (f.ExternalNonClaimRefs.Present)
    f.ExternalNonClaimRefs.Value =
        normalizeIDs(std::move(f.ExternalNonClaimRefs.Value), "", p + ".externalNonClaimRefs", true);
  if (f.ProofBindingRefs.Present)
    f.ProofBindingRefs.Value = normalizePaths(std::move(f.ProofBindingRefs.Value), p + ".proofBindingRefs", true);
  if (f.OwnerID.Present) canonicalExternalID(f.OwnerID.Value, p + ".ownerId");
  if (f.ClaimLevel.Present && !inVocabulary(f.ClaimLevel.Value, claimLevelVariants))
    fail("invalid_claim_level", p + ".claimLevel");
  if (f.RiskClass.Present && !inVocabulary(f.RiskClass.Value, riskClassVariants))
    fail("invalid_risk_class", p + ".riskClass");
  if (f.NonClaimRefs.Present)
    f.NonClaimRefs.Value = normalizeIDs(std::move(f.NonClaimRefs.Value), "NCL-", p + ".nonClaimRefs", true);
  if (f.Lifecycle.Present) f.Lifecycle.Value = normalizeLifecycle(std::move(f.Lifecycle.Value), p + ".lifecycle");
  if (f.Deferral.Present && f.Deferral.Value)
    f.Deferral.Value = normalizeDeferral(std::move(*f.Deferral.Value), p + ".deferral");
  if (f.UpdatePolicy.Present)
    f.UpdatePolicy.Value = normalizeUpdatePolicy(std::move(f.UpdatePolicy.Value), p + ".updatePolicy");
  return f;
}

Resolved resolveMetadata(const std::string& profileID, const std::string& memberID, const MetadataFields& profile,
                         const MetadataFields& member, const std::string& path) {
  Resolved r;
  for (const char* id : kMetadataFieldIDs) {
    bool onProfile = fieldPresent(profile, id);
    bool onMember = fieldPresent(member, id);
    if (onProfile == onMember) fail("metadata_partition_violation", path + "." + id);
  }
  r.owners.reserve(10);
  for (const char* id : kMetadataFieldIDs) {
    if (fieldPresent(profile, id)) {
      r.owners.push_back(FieldOwner{id, "profile", profileID});
    } else {
      r.owners.push_back(FieldOwner{id, "member", memberID});
    }
  }
  auto side = [&](auto member_ptr) -> const auto& {
    return (profile.*member_ptr).Present ? (profile.*member_ptr).Value : (member.*member_ptr).Value;
  };
  AtomicRequirement& a = r.requirement;
  a.OwnerID = side(&MetadataFields::OwnerID);
  a.ClaimLevel = side(&MetadataFields::ClaimLevel);
  a.RiskClass = side(&MetadataFields::RiskClass);
  a.NonClaimRefs = side(&MetadataFields::NonClaimRefs);
  a.NonClaims = side(&MetadataFields::NonClaims);
  a.ExternalNonClaimRefs = side(&MetadataFields::ExternalNonClaimRefs);
  a.ProofBindingRefs = side(&MetadataFields::ProofBindingRefs);
  a.Lifecycle = side(&MetadataFields::Lifecycle);
  a.Deferral = side(&MetadataFields::Deferral);
  a.UpdatePolicy = side(&MetadataFields::UpdatePolicy);
  return r;
}

// --- groups -----------------------------------------------------------------

GroupsResult normalizeGroups(std::vector<Group> values,
                             const std::unordered_map<std::string, const Profile*>& profiles) {
  GroupsResult out;
  std::unordered_set<std::string> groupIDs;
  std::unordered_set<std::string> requirementIDs;
  static const MetadataFields noProfile;
  for (size_t gi = 0; gi < values.size(); ++gi) {
    Group& g = values[gi];
    std::string G = indexed("groups", gi) + ".";
    canonicalID(g.GroupID, "RGRP-", G + "groupId");
    if (groupIDs.count(g.GroupID)) fail("duplicate_id", "groups");
    const MetadataFields* profileSide = &noProfile;
    if (!g.ProfileID.empty()) {
      canonicalID(g.ProfileID, "RPROF-", G + "profileId");
      auto it = profiles.find(g.ProfileID);
      if (it == profiles.end()) fail("dangling_profile_ref", G + "profileId");
      profileSide = &it->second->Fields;
      out.uses[g.ProfileID] += static_cast<int64_t>(g.Members.size());
    }
    canonicalText(g.StatementStem, G + "statementStem", true, true);
    if (!g.StatementStem.empty() && g.Members.size() < 2) fail("vacuous_group_stem", G + "statementStem");
    g.SharedPremises = normalizeTexts(std::move(g.SharedPremises), G + "sharedPremises", true, true);
    for (size_t mi = 0; mi < g.Members.size(); ++mi) {
      Member& m = g.Members[mi];
      std::string M = G + indexed("members", mi) + ".";
      canonicalID(m.RequirementID, "REQ-", M + "requirementId");
      if (requirementIDs.count(m.RequirementID)) fail("duplicate_requirement_id", "groups.members");
      canonicalText(m.StatementCompletion, M + "statementCompletion", false, true);
      m.Fields = normalizeMetadataFields(std::move(m.Fields), M + "fields");
      Resolved r = resolveMetadata(g.ProfileID, m.RequirementID, *profileSide, m.Fields, M + "fields");
      std::string invariant = m.StatementCompletion;
      if (!g.StatementStem.empty()) {
        invariant = g.StatementStem + " " + m.StatementCompletion;
        canonicalText(invariant, M + "statementCompletion", false, true);
      }
      r.requirement.RequirementID = m.RequirementID;
      r.requirement.Invariant = std::move(invariant);
      r.requirement.SharedPremises = g.SharedPremises;
      out.requirements.push_back(std::move(r.requirement));
      out.origins.push_back(Origin{m.RequirementID, g.GroupID, g.ProfileID, std::move(r.owners)});
      requirementIDs.insert(m.RequirementID);
    }
    std::sort(g.Members.begin(), g.Members.end(),
              [](const Member& a, const Member& b) { return a.RequirementID < b.RequirementID; });
    groupIDs.insert(g.GroupID);
    out.groups.push_back(std::move(g));
  }
  std::sort(out.groups.begin(), out.groups.end(), [](const Group& a, const Group& b) { return a.GroupID < b.GroupID; });
  std::sort(out.requirements.begin(), out.requirements.end(),
            [](const AtomicRequirement& a, const AtomicRequirement& b) { return a.RequirementID < b.RequirementID; });
  std::sort(out.origins.begin(), out.origins.end(),
            [](const Origin& a, const Origin& b) { return a.RequirementID < b.RequirementID; });
  return out;
}

void validateProfileUses(const std::vector<Profile>& profiles, const std::unordered_map<std::string, int64_t>& uses) {
  for (const Profile& p : profiles) {
    auto it = uses.find(p.ProfileID);
    if (it == uses.end() || it->second < 2) fail("vacuous_profile", identified("profiles", p.ProfileID));
  }
}

// --- lifecycle policy -------------------------------------------------------

std::vector<PolicyViolation> requirementLifecycleViolations(const std::vector<AtomicRequirement>& requirements,
                                                            const RequirementIndex& byID) {
  std::vector<PolicyViolation> out;
  for (const AtomicRequirement& r : requirements) {
    std::string B = identified("requirements", r.RequirementID);
    auto add = [&](const char* code, const char* suffix, const std::string& related = "") {
      out.push_back(PolicyViolation{code, B + suffix, r.RequirementID, related});
    };
    bool deferred = r.ClaimLevel == "deferred";
    bool blocking = r.ClaimLevel == "blocking";
    bool active = r.Lifecycle.State == "active";
    bool superseded = r.Lifecycle.State == "superseded";
    if (deferred && !r.Deferral) add("missing_deferral", ".deferral");
    if (!deferred && r.Deferral) add("unexpected_deferral", ".deferral");
    if (!active && r.Lifecycle.EvidenceRefs.empty()) add("missing_lifecycle_evidence", ".lifecycle.evidenceRefs");
    if (superseded && r.Lifecycle.ReplacementRequirementIDs.empty())
      add("missing_replacement", ".lifecycle.replacementRequirementIds");
    if (!superseded && !r.Lifecycle.ReplacementRequirementIDs.empty())
      add("unexpected_replacement", ".lifecycle.replacementRequirementIds");
    if (blocking && !active) add("nonactive_blocking_requirement", ".claimLevel");
    if (blocking && active) {
      if (r.ProofBindingRefs.empty()) add("missing_proof_binding", ".proofBindingRefs");
      if (!r.UpdatePolicy.RequiresImpactDeclaration)
        add("impact_review_required", ".updatePolicy.requiresImpactDeclaration");
      if (!r.UpdatePolicy.RequiresProofBindingReview)
        add("proof_binding_review_required", ".updatePolicy.requiresProofBindingReview");
    }
    for (const std::string& id : r.Lifecycle.ReplacementRequirementIDs) {
      if (id == r.RequirementID) add("self_replacement", ".lifecycle.replacementRequirementIds", id);
      auto it = byID.find(id);
      if (it == byID.end()) {
        add("dangling_replacement", ".lifecycle.replacementRequirementIds", id);
      } else if (it->second->Lifecycle.State != "active") {
        add("inactive_replacement", ".lifecycle.replacementRequirementIds", id);
      }
    }
  }
  return out;
}

// --- the driver -------------------------------------------------------------

namespace {

std::vector<VocabularyTerm> normalizeVocabulary(std::vector<VocabularyTerm> terms,
                                                std::unordered_set<std::string>& ids) {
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
  std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) { return a.TermID < b.TermID; });
  return terms;
}

std::vector<Profile> normalizeProfiles(std::vector<Profile> profiles) {
  std::unordered_set<std::string> ids;
  for (size_t i = 0; i < profiles.size(); ++i) {
    Profile& p = profiles[i];
    std::string base = indexed("profiles", i) + ".";
    canonicalID(p.ProfileID, "RPROF-", base + "profileId");
    if (ids.count(p.ProfileID)) fail("duplicate_id", "profiles");
    p.Fields = normalizeMetadataFields(std::move(p.Fields), base + "fields");
    if (!anyFieldPresent(p.Fields)) fail("empty_profile", base + "fields");
    ids.insert(p.ProfileID);
  }
  std::sort(profiles.begin(), profiles.end(), [](const auto& a, const auto& b) { return a.ProfileID < b.ProfileID; });
  return profiles;
}

GitBlobRef normalizeGitBlobRef(GitBlobRef ref, const std::string& path) {
  if (ref.ObjectFormat != "sha1" && ref.ObjectFormat != "sha256") fail("invalid_object_format", path + ".objectFormat");
  if (!isLowerHex(ref.CommitOID, ref.ObjectFormat == "sha256" ? 64 : 40)) fail("invalid_commit_oid", path + ".commitOid");
  canonicalPath(ref.Path, path + ".path");
  try {
    ref.SHA256 = admit::LowercaseSHA256(json::Value(ref.SHA256), "sha256");
  } catch (const errors::Error&) {
    fail("invalid_sha256", path + ".sha256");
  }
  return ref;
}

std::vector<Derivation> normalizeDerivations(std::vector<Derivation> derivations, const RequirementIndex& byID) {
  std::unordered_set<std::string> ids;
  for (size_t i = 0; i < derivations.size(); ++i) {
    Derivation& d = derivations[i];
    std::string base = indexed("derivations", i) + ".";
    canonicalID(d.DerivationID, "DRV-", base + "derivationId");
    if (ids.count(d.DerivationID)) fail("duplicate_id", "derivations");
    if (!inVocabulary(d.SourceKind, sourceKindVariants)) fail("invalid_source_kind", base + "sourceKind");
    d.SourceRef = normalizeGitBlobRef(std::move(d.SourceRef), base + "sourceRef");
    if (d.Selector.Start < 0 || d.Selector.Start >= d.Selector.End) fail("invalid_byte_range", base + "selector");
    d.RequirementIDs = normalizeIDs(std::move(d.RequirementIDs), "REQ-", base + "requirementIds", false);
    for (const std::string& id : d.RequirementIDs)
      if (!byID.count(id)) fail("dangling_requirement_ref", base + "requirementIds");
    d.NonClaimRefs = normalizeIDs(std::move(d.NonClaimRefs), "NCL-", base + "nonClaimRefs", true);
    ids.insert(d.DerivationID);
  }
  std::sort(derivations.begin(), derivations.end(),
            [](const auto& a, const auto& b) { return a.DerivationID < b.DerivationID; });
  return derivations;
}

Assessment normalizeSource(Draft draft, const Limits& limits, bool collectPolicyFailures) {
  ValidateLimits(limits);
  // The draft arrives as the caller's own copy (the snapshot), so one preflight
  // covers both the caller's draft and the copy that is normalized.
  preflight(draft, limits);
  Draft& d = draft;

  canonicalExternalID(d.SourceID, "sourceId");
  canonicalPath(d.SpecPackagePath, "specPackagePath");
  std::vector<std::string> sourceRefs = normalizeIDs(std::move(d.SourceNonClaimRefs), "NCL-", "sourceNonClaimRefs", true);
  std::vector<std::string> sourceNonClaims = normalizeTexts(std::move(d.SourceNonClaims), "sourceNonClaims", true, false);
  if (sourceRefs.empty() && sourceNonClaims.empty()) fail("empty_source_nonclaims", "sourceNonClaims");

  std::unordered_set<std::string> definitionIDs;
  std::vector<NonClaimDefinition> definitions = normalizeDefinitions(std::move(d.NonClaimDefinitions), &definitionIDs);
  std::unordered_set<std::string> termIDs;
  std::vector<VocabularyTerm> vocabulary = normalizeVocabulary(std::move(d.Vocabulary), termIDs);
  std::vector<Profile> profiles = normalizeProfiles(std::move(d.Profiles));
  std::unordered_map<std::string, const Profile*> profileIndex;
  for (const Profile& p : profiles) profileIndex[p.ProfileID] = &p;

  GroupsResult groups = normalizeGroups(std::move(d.Groups), profileIndex);
  validateProfileUses(profiles, groups.uses);

  RequirementIndex byID;
  byID.reserve(groups.requirements.size());
  for (const AtomicRequirement& r : groups.requirements) byID[r.RequirementID] = &r;

  std::vector<PolicyViolation> violations = requirementLifecycleViolations(groups.requirements, byID);
  if (!collectPolicyFailures && !violations.empty()) fail(violations.front().Code, violations.front().Path);

  std::vector<Scenario> scenarios = normalizeScenarios(std::move(d.Scenarios), byID, termIDs);
  std::vector<Derivation> derivations = normalizeDerivations(std::move(d.Derivations), byID);

  std::vector<ReferenceEdge> edges =
      buildReferenceEdges(d.SourceID, sourceRefs, groups.groups, groups.requirements, scenarios, derivations);
  validateReferenceClosure(definitionIDs, termIDs, edges);
  validateNonClaimScopes(sourceNonClaims, sourceRefs, definitions, groups.requirements);

  AtomicProjection atomic{d.SourceID,          d.SpecPackagePath,   std::move(sourceNonClaims),
                          std::move(sourceRefs), std::move(definitions), std::move(vocabulary),
                          std::move(groups.requirements), std::move(scenarios)};
  LayoutProjection layout{d.SourceID, std::move(profiles), std::move(groups.groups), std::move(groups.origins)};
  ReferenceProjection references{d.SourceID, std::move(derivations), std::move(edges)};
  Model model = detail::Builder::makeModel(std::move(atomic), std::move(layout), std::move(references));

  if (!collectPolicyFailures) return detail::Builder::makeAssessment(std::move(model), {}, {}, true);

  const AtomicProjection& a = detail::Builder::atomic(model);
  AssessmentSummary summary;
  summary.SourceID = a.SourceID;
  summary.SpecPackagePath = a.SpecPackagePath;
  summary.NonClaims = model.ResolvedSourceNonClaims();
  summary.RequirementCount = model.RequirementCount();
  for (const AtomicRequirement& r : a.Requirements) {
    if (r.Lifecycle.State == "active") ++summary.ActiveRequirementCount;
    if (r.ClaimLevel == "blocking") ++summary.BlockingRequirementCount;
    if (r.ClaimLevel == "deferred") ++summary.DeferredRequirementCount;
  }
  bool clean = violations.empty();
  return detail::Builder::makeAssessment(std::move(model), std::move(summary), std::move(violations), clean);
}

}  // namespace

Assessment AssessWithLimits(Draft draft, const Limits& limits) {
  return normalizeSource(std::move(draft), limits, true);
}

Model NormalizeWithLimits(Draft draft, const Limits& limits) {
  return normalizeSource(std::move(draft), limits, false).Model().first;  // moves out of the temporary
}

}  // namespace corvane::requirementsourcemodel
