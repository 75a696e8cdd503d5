// The blockers and the five phases of a migration plan.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/migrationplan/internal.h"
#include "internal/command/migrationplan/migrationplan.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::migrationplan {
namespace {

const std::vector<std::string> kMigrationNonClaims = {
    "Migration plans do not edit files or delete old proof owners.",
    "Migration plans do not execute native witnesses.",
    "Migration plans do not authenticate parity evidence or decide proof freshness.",
    "Migration plans do not approve merge, rollout, or old-owner retirement.",
};
constexpr std::string_view kActionNonClaim =
    "Migration plan actions route caller-owned work only and do not approve edits, deletion, merge, rollout, or "
    "proof freshness.";
constexpr std::string_view kBlockerNonClaim =
    "Migration blockers are caller-review prompts and do not prove old-owner correctness or target readiness.";
constexpr std::string_view kCommandOwner = "consumer_repository";

// The eight blocker kinds: reason and the evidence that would resolve it.
struct blockerKind {
  std::string_view reason;
  std::string_view requiredEvidence;
};
constexpr blockerKind kRetainedOwnerUnknown{"retained owner must reference a source proof owner",
                                            "sourceProofOwners.ownerId"};
constexpr blockerKind kParityOwnerUnknown{"parity evidence must reference a source proof owner",
                                          "sourceProofOwners.ownerId"};
constexpr blockerKind kParityTargetUnknown{"parity evidence must reference a target tessal ref",
                                           "targetTessalRefs.targetId"};
constexpr blockerKind kCandidateRetainPolicy{"retirement candidate must not reference a retained source proof owner",
                                             "sourceProofOwners.retirementPolicy"};
constexpr blockerKind kCandidateRetained{"retirement candidate must not be listed in retainedOwners", "retainedOwners"};
constexpr blockerKind kCandidateNoParity{
    "retirement candidate requires caller-provided parity evidence for a declared target", "parityEvidenceRefs"};
constexpr blockerKind kCandidateNoValidation{"retirement candidate requires post-retirement validation commands",
                                             "followUpCommands[phase=post-retirement-validation]"};
constexpr blockerKind kCandidateOwnerUnknown{"retirement candidate must reference a source proof owner",
                                             "sourceProofOwners.ownerId"};

struct blockerItem {
  std::string BlockerID;
  std::string OwnerID;
  blockerKind Kind;
};

blockerItem blocker(std::string_view ownerID, const blockerKind& kind) {
  return blockerItem{"tessal.migration-plan.blocker." + std::string(ownerID) + "." + BlockerReasonSlug(kind.reason),
                     std::string(ownerID), kind};
}

std::vector<blockerItem> migrationBlockers(const input& in) {
  std::map<std::string_view, const sourceProofOwner*> owners;
  for (const sourceProofOwner& o : in.SourceProofOwners) owners.emplace(o.OwnerID, &o);
  std::set<std::string_view> targets;
  for (const targetRef& t : in.TargetRefs) targets.insert(t.TargetID);
  const std::set<std::string_view> retained(in.RetainedOwners.begin(), in.RetainedOwners.end());
  const bool hasValidation =
      std::any_of(in.FollowUpCommands.begin(), in.FollowUpCommands.end(),
                  [](const followUpCommand& c) { return c.Phase == "post-retirement-validation"; });

  std::vector<blockerItem> blockers;
  for (const std::string& owner : in.RetainedOwners) {
    if (!owners.contains(owner)) blockers.push_back(blocker(owner, kRetainedOwnerUnknown));
  }
  std::map<std::string_view, size_t> admittedParity;
  for (const parityEvidenceRef& p : in.ParityEvidenceRefs) {
    const bool ownerKnown = owners.contains(p.SourceOwnerID);
    const bool targetKnown = targets.contains(p.TargetID);
    if (!ownerKnown) blockers.push_back(blocker(p.SourceOwnerID, kParityOwnerUnknown));
    if (!targetKnown) blockers.push_back(blocker(p.SourceOwnerID, kParityTargetUnknown));
    if (ownerKnown && targetKnown) ++admittedParity[p.SourceOwnerID];
  }
  for (const retirementCandidate& c : in.RetirementCandidates) {
    auto owner = owners.find(c.OwnerID);
    if (owner == owners.end()) {
      blockers.push_back(blocker(c.OwnerID, kCandidateOwnerUnknown));
      continue;
    }
    if (owner->second->RetirementPolicy == "retain") blockers.push_back(blocker(c.OwnerID, kCandidateRetainPolicy));
    if (retained.contains(c.OwnerID)) blockers.push_back(blocker(c.OwnerID, kCandidateRetained));
    if (!admittedParity.contains(c.OwnerID)) blockers.push_back(blocker(c.OwnerID, kCandidateNoParity));
    if (!hasValidation) blockers.push_back(blocker(c.OwnerID, kCandidateNoValidation));
  }
  // Equal ids are equal blockers (a slug holds no "."), so a stable order is a total one.
  std::stable_sort(blockers.begin(), blockers.end(),
                   [](const blockerItem& a, const blockerItem& b) { return a.BlockerID < b.BlockerID; });
  return blockers;
}

json::List sortedUnique(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return admit::StringSliceToAny(texts);
}

json::Value action(std::string_view suffix, std::string instruction, std::vector<std::string> evidenceRefs,
                   const std::vector<std::string>& commandIDs) {
  return json::Object{{"actionId", "tessal.migration-plan.action." + std::string(suffix)},
                      {"commandIds", sortedUnique(commandIDs)},
                      {"evidenceRefs", sortedUnique(std::move(evidenceRefs))},
                      {"instruction", std::move(instruction)},
                      {"nonClaim", kActionNonClaim},
                      {"owner", kCommandOwner}};
}

json::List actionsForPhase(std::string_view phase, const input& in,
                           const std::vector<retirementCandidate>& candidates) {
  std::vector<std::string> commandIDs;
  for (const followUpCommand& c : in.FollowUpCommands) {
    if (c.Phase == phase) commandIDs.push_back(c.CommandID);
  }
  std::vector<std::string> ownerPaths;
  for (const sourceProofOwner& o : in.SourceProofOwners) ownerPaths.push_back(o.Path);
  std::vector<std::string> targetPaths;
  for (const targetRef& t : in.TargetRefs) targetPaths.push_back(t.Path);

  json::List actions;
  if (phase == "baseline") {
    actions.push_back(action(phase,
                             "Record the current caller-owned proof owners before changing proof infrastructure.",
                             ownerPaths, commandIDs));
  } else if (phase == "parallel-proof") {
    std::vector<std::string> paths = ownerPaths;
    paths.insert(paths.end(), targetPaths.begin(), targetPaths.end());
    actions.push_back(
        action(phase, "Keep old and target tessal surfaces side by side until caller-owned parity evidence exists.",
               paths, commandIDs));
  } else if (phase == "parity-check") {
    std::vector<std::string> refs;
    for (const parityEvidenceRef& p : in.ParityEvidenceRefs) refs.push_back(p.EvidenceRef);
    actions.push_back(action(phase, "Review caller-provided parity evidence without treating parity as correctness.",
                             refs, commandIDs));
  } else if (phase == "retire-old-owner") {
    for (const retirementCandidate& c : candidates) {
      std::vector<std::string> refs{c.RemovalRef};
      for (const parityEvidenceRef& p : in.ParityEvidenceRefs) {
        if (p.SourceOwnerID == c.OwnerID) refs.push_back(p.EvidenceRef);
      }
      actions.push_back(action("retire-" + c.OwnerID,
                               errors::Format("Review retirement candidate %s: %s", {c.OwnerID, c.Reason}), refs,
                               commandIDs));
    }
  } else {
    actions.push_back(action(phase, "Run caller-owned post-retirement validation after any old-owner removal.",
                             targetPaths, commandIDs));
  }
  return actions;
}

json::List buildPhases(const input& in, const std::vector<retirementCandidate>& candidates) {
  json::List phases;
  for (std::string_view phase : kPhaseOrder) {
    phases.push_back(json::Object{{"actions", actionsForPhase(phase, in, candidates)}, {"phase", phase}});
  }
  return phases;
}

json::List sortedUniqueText(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& t : texts) {
    std::string_view trimmed = admit::TrimWhiteSpace(t);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return sortedUnique(std::move(out));
}

std::pair<json::Object, int> build(const input& in) {
  const std::vector<blockerItem> blockers = migrationBlockers(in);
  const std::vector<retirementCandidate> candidates =
      blockers.empty() ? in.RetirementCandidates : std::vector<retirementCandidate>{};
  std::vector<std::string> nonClaims = kMigrationNonClaims;
  nonClaims.insert(nonClaims.end(), in.NonClaims.begin(), in.NonClaims.end());

  json::List blockerList;
  for (const blockerItem& b : blockers) {
    blockerList.push_back(json::Object{{"blockerId", b.BlockerID},
                                       {"nonClaim", kBlockerNonClaim},
                                       {"ownerId", b.OwnerID},
                                       {"reason", b.Kind.reason},
                                       {"requiredEvidence", json::List{json::Value(b.Kind.requiredEvidence)}}});
  }
  json::List owners;
  for (const sourceProofOwner& o : in.SourceProofOwners) {
    owners.push_back(json::Object{{"ownerId", o.OwnerID},
                                  {"ownerKind", o.OwnerKind},
                                  {"path", o.Path},
                                  {"retirementPolicy", o.RetirementPolicy}});
  }
  json::List targets;
  for (const targetRef& t : in.TargetRefs) {
    targets.push_back(json::Object{{"path", t.Path}, {"targetId", t.TargetID}, {"targetKind", t.TargetKind}});
  }
  json::List parity;
  for (const parityEvidenceRef& p : in.ParityEvidenceRefs) {
    parity.push_back(json::Object{{"evidenceId", p.EvidenceID},
                                  {"evidenceRef", p.EvidenceRef},
                                  {"nonClaim", p.NonClaim},
                                  {"sourceOwnerId", p.SourceOwnerID},
                                  {"targetId", p.TargetID}});
  }
  json::List retirement;
  for (const retirementCandidate& c : in.RetirementCandidates) {
    retirement.push_back(json::Object{{"ownerId", c.OwnerID}, {"reason", c.Reason}, {"removalRef", c.RemovalRef}});
  }
  const bool blocked = !blockers.empty();
  json::Object plan{{"blockers", std::move(blockerList)},
                    {"migrationId", in.MigrationID},
                    {"nonClaims", sortedUniqueText(nonClaims)},
                    {"parityEvidenceRefs", std::move(parity)},
                    {"phases", buildPhases(in, candidates)},
                    {"planKind", PlanKind},
                    {"planState", blocked ? "blocked" : "ready_for_caller_review"},
                    {"retainedOwners", admit::StringSliceToAny(in.RetainedOwners)},
                    {"retirementCandidates", std::move(retirement)},
                    {"schemaVersion", int64_t{1}},
                    {"sourceProofOwners", std::move(owners)},
                    {"targetTessalRefs", std::move(targets)}};
  return {std::move(plan), blocked ? 1 : 0};
}

}  // namespace

std::string BlockerReasonSlug(std::string_view reason) {
  std::string slug;
  bool pendingHyphen = false;
  for (char c : reason) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (pendingHyphen && !slug.empty()) slug += '-';
      pendingHyphen = false;
      slug += c;
    } else {
      pendingHyphen = true;
    }
  }
  return slug;
}

std::pair<json::Object, int> Build(const json::Value& raw) { return build(admitInput(raw)); }

}  // namespace corvane::migrationplan
