// The blockers and the five phases of a migration plan.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/migrationplan/internal.h"
#include "internal/command/migrationplan/migrationplan.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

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
  // Sized once: grown by concatenation, an id held about half as much again,
  // and every blocker is held until the plan is written.
  constexpr std::string_view prefix = "tessal.migration-plan.blocker.";
  const std::string slug = BlockerReasonSlug(kind.reason);
  std::string id;
  id.reserve(prefix.size() + ownerID.size() + 1 + slug.size());
  id.append(prefix).append(ownerID).append(".").append(slug);
  return blockerItem{std::move(id), std::string(ownerID), kind};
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

// The texts every plan repeats, one copy each, shared by the values that show them.
const json::Vocabulary& planWords() {
  static const json::Vocabulary* words = new json::Vocabulary(
      {kActionNonClaim, kBlockerNonClaim, kCommandOwner, kRetainedOwnerUnknown.reason, kParityOwnerUnknown.reason,
       kParityTargetUnknown.reason, kCandidateRetainPolicy.reason, kCandidateRetained.reason, kCandidateNoParity.reason,
       kCandidateNoValidation.reason, kCandidateOwnerUnknown.reason, kRetainedOwnerUnknown.requiredEvidence,
       kParityTargetUnknown.requiredEvidence, kCandidateRetained.requiredEvidence, kCandidateNoParity.requiredEvidence,
       kCandidateNoValidation.requiredEvidence});
  return *words;
}

// Returns the texts sorted and without repeats, as a list of fresh string values.
json::List sortedUnique(std::vector<std::string_view> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  json::List out;
  out.reserve(texts.size());
  for (std::string_view t : texts) out.emplace_back(t);
  return out;
}

json::Value action(std::string_view suffix, std::string instruction, std::vector<std::string_view> evidenceRefs,
                   const std::vector<std::string_view>& commandIDs) {
  const json::Vocabulary& words = planWords();
  return json::OrderedObject(6)
      .Add("actionId", "tessal.migration-plan.action." + std::string(suffix))
      .Add("commandIds", sortedUnique(commandIDs))
      .Add("evidenceRefs", sortedUnique(std::move(evidenceRefs)))
      .Add("instruction", std::move(instruction))
      .Add("nonClaim", words.Word(kActionNonClaim))
      .Add("owner", words.Word(kCommandOwner))
      .Done();
}

json::List actionsForPhase(std::string_view phase, const input& in,
                           const std::vector<retirementCandidate>& candidates) {
  std::vector<std::string_view> commandIDs;
  for (const followUpCommand& c : in.FollowUpCommands) {
    if (c.Phase == phase) commandIDs.push_back(c.CommandID);
  }
  std::vector<std::string_view> ownerPaths;
  for (const sourceProofOwner& o : in.SourceProofOwners) ownerPaths.push_back(o.Path);
  std::vector<std::string_view> targetPaths;
  for (const targetRef& t : in.TargetRefs) targetPaths.push_back(t.Path);

  json::List actions;
  if (phase == "baseline") {
    actions.push_back(action(phase,
                             "Record the current caller-owned proof owners before changing proof infrastructure.",
                             std::move(ownerPaths), commandIDs));
  } else if (phase == "parallel-proof") {
    std::vector<std::string_view> paths = std::move(ownerPaths);
    paths.insert(paths.end(), targetPaths.begin(), targetPaths.end());
    actions.push_back(
        action(phase, "Keep old and target tessal surfaces side by side until caller-owned parity evidence exists.",
               std::move(paths), commandIDs));
  } else if (phase == "parity-check") {
    std::vector<std::string_view> refs;
    for (const parityEvidenceRef& p : in.ParityEvidenceRefs) refs.push_back(p.EvidenceRef);
    actions.push_back(action(phase, "Review caller-provided parity evidence without treating parity as correctness.",
                             std::move(refs), commandIDs));
  } else if (phase == "retire-old-owner") {
    // The parity evidence refs by source owner, so each candidate finds its own
    // without a pass over all of them.
    std::vector<std::pair<std::string_view, std::string_view>> refsByOwner;
    refsByOwner.reserve(in.ParityEvidenceRefs.size());
    for (const parityEvidenceRef& p : in.ParityEvidenceRefs) refsByOwner.emplace_back(p.SourceOwnerID, p.EvidenceRef);
    std::sort(refsByOwner.begin(), refsByOwner.end());
    actions.reserve(candidates.size());
    for (const retirementCandidate& c : candidates) {
      std::vector<std::string_view> refs{c.RemovalRef};
      auto from = std::lower_bound(refsByOwner.begin(), refsByOwner.end(),
                                   std::pair<std::string_view, std::string_view>(c.OwnerID, {}));
      for (; from != refsByOwner.end() && from->first == c.OwnerID; ++from) refs.push_back(from->second);
      actions.push_back(action("retire-" + c.OwnerID,
                               errors::Format("Review retirement candidate %s: %s", {c.OwnerID, c.Reason}),
                               std::move(refs), commandIDs));
    }
  } else {
    actions.push_back(action(phase, "Run caller-owned post-retirement validation after any old-owner removal.",
                             std::move(targetPaths), commandIDs));
  }
  return actions;
}

json::Value phaseValue(std::string_view phase, const input& in, const std::vector<retirementCandidate>& candidates) {
  return json::OrderedObject(2).Add("actions", actionsForPhase(phase, in, candidates)).Add("phase", phase).Done();
}

json::List sortedUniqueText(const std::vector<std::string>& texts) {
  std::vector<std::string_view> out;
  for (const std::string& t : texts) {
    std::string_view trimmed = admit::TrimWhiteSpace(t);
    if (!trimmed.empty()) out.push_back(trimmed);
  }
  return sortedUnique(std::move(out));
}

json::List planNonClaims(const input& in) {
  std::vector<std::string> nonClaims = kMigrationNonClaims;
  nonClaims.insert(nonClaims.end(), in.NonClaims.begin(), in.NonClaims.end());
  return sortedUniqueText(nonClaims);
}

json::Value blockerValue(const blockerItem& b) {
  const json::Vocabulary& words = planWords();
  return json::OrderedObject(5)
      .Add("blockerId", b.BlockerID)
      .Add("nonClaim", words.Word(kBlockerNonClaim))
      .Add("ownerId", b.OwnerID)
      .Add("reason", words.Word(b.Kind.reason))
      .Add("requiredEvidence", json::List{words.Word(b.Kind.requiredEvidence)})
      .Done();
}

json::Value ownerValue(const sourceProofOwner& o) {
  return json::OrderedObject(4)
      .Add("ownerId", o.OwnerID)
      .Add("ownerKind", o.OwnerKind)
      .Add("path", o.Path)
      .Add("retirementPolicy", o.RetirementPolicy)
      .Done();
}

json::Value targetValue(const targetRef& t) {
  return json::OrderedObject(3).Add("path", t.Path).Add("targetId", t.TargetID).Add("targetKind", t.TargetKind).Done();
}

json::Value parityValue(const parityEvidenceRef& p) {
  return json::OrderedObject(5)
      .Add("evidenceId", p.EvidenceID)
      .Add("evidenceRef", p.EvidenceRef)
      .Add("nonClaim", p.NonClaim)
      .Add("sourceOwnerId", p.SourceOwnerID)
      .Add("targetId", p.TargetID)
      .Done();
}

json::Value candidateValue(const retirementCandidate& c) {
  return json::OrderedObject(3)
      .Add("ownerId", c.OwnerID)
      .Add("reason", c.Reason)
      .Add("removalRef", c.RemovalRef)
      .Done();
}

// An admitted input with its blockers: everything the plan shows.
struct admittedPlan {
  input In;
  std::vector<blockerItem> Blockers;

  bool blocked() const { return !Blockers.empty(); }
  // The candidates whose retirement actions the plan lists: none while blocked.
  const std::vector<retirementCandidate>& actionCandidates() const {
    static const std::vector<retirementCandidate> noCandidates;
    return blocked() ? noCandidates : In.RetirementCandidates;
  }
};

admittedPlan admitPlan(const json::Value& raw) {
  admittedPlan plan{admitInput(raw), {}};
  plan.Blockers = migrationBlockers(plan.In);
  return plan;
}

template <stablejson::Emitter E, typename T, typename F>
void listMember(E& e, std::string_view key, const std::vector<T>& items, F value) {
  e.Key(key);
  e.BeginList();
  for (const T& item : items) e.Value(value(item));
  e.EndList();
}

// The plan's members in key order, each element of its lists made as it is
// emitted.
template <stablejson::Emitter E>
void emitPlan(E& e, const admittedPlan& plan) {
  const input& in = plan.In;
  e.BeginObject();
  listMember(e, "blockers", plan.Blockers, blockerValue);
  e.Key("migrationId");
  e.Text(in.MigrationID);
  e.Key("nonClaims");
  e.Value(json::Value(planNonClaims(in)));
  listMember(e, "parityEvidenceRefs", in.ParityEvidenceRefs, parityValue);
  // One phase at a time: a phase lists every owner path, or every retirement.
  e.Key("phases");
  e.BeginList();
  for (std::string_view phase : kPhaseOrder) e.Value(phaseValue(phase, in, plan.actionCandidates()));
  e.EndList();
  e.Key("planKind");
  e.Text(PlanKind);
  e.Key("planState");
  e.Text(plan.blocked() ? "blocked" : "ready_for_caller_review");
  e.Key("retainedOwners");
  e.BeginList();
  for (const std::string& owner : in.RetainedOwners) e.Text(owner);
  e.EndList();
  listMember(e, "retirementCandidates", in.RetirementCandidates, candidateValue);
  e.Key("schemaVersion");
  e.Integer(1);
  listMember(e, "sourceProofOwners", in.SourceProofOwners, ownerValue);
  listMember(e, "targetTessalRefs", in.TargetRefs, targetValue);
  e.EndObject();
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

std::pair<json::Object, int> Build(const json::Value& raw) {
  const admittedPlan plan = admitPlan(raw);
  stablejson::ValueEmitter e;
  emitPlan(e, plan);
  return {std::move(e.Done().AsObject()), plan.blocked() ? 1 : 0};
}

int Write(const json::Value& raw, std::string_view layout, const std::function<void(std::string_view)>& write) {
  const admittedPlan plan = admitPlan(raw);
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitPlan(e, plan);
  e.Finish();
  return plan.blocked() ? 1 : 0;
}

}  // namespace corvane::migrationplan
