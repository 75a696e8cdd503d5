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

template <typename T, typename F>
json::List listOf(const std::vector<T>& items, F value) {
  json::List out;
  out.reserve(items.size());
  for (const T& item : items) out.push_back(value(item));
  return out;
}

// The plan's text as it is made: the record's members in key order, each long
// list element by element, in pieces of about 64 KiB. The same bytes as the
// layout of the plan's value, which is never built whole.
class planText {
 public:
  planText(bool pretty, const std::function<void(std::string_view)>& write) : pretty_(pretty), write_(write) {
    buffer_.reserve(kPiece + kPiece / 4);
  }
  // Opens the member `key` of the record; the first one opens the record.
  void member(std::string_view key) {
    put(first_ ? (pretty_ ? "{\n  \"" : "{\"") : (pretty_ ? ",\n  \"" : ",\""));
    first_ = false;
    put(key);
    put(pretty_ ? "\": " : "\":");
  }
  // Writes a member's value.
  void value(const json::Value& v) { valueAt(v, 1); }
  // Writes a member's list of `items`, each shown as `value(item)`.
  template <typename T, typename F>
  void list(const std::vector<T>& items, F value) {
    if (items.empty()) {
      put("[]");
      return;
    }
    put(pretty_ ? "[\n    " : "[");
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) put(pretty_ ? ",\n    " : ",");
      valueAt(value(items[i]), 2);
    }
    put(pretty_ ? "\n  ]" : "]");
  }
  // Closes the record and writes what is left.
  void end() {
    put(pretty_ ? "\n}\n" : "}\n");
    write_(buffer_);
  }

 private:
  static constexpr size_t kPiece = 64 * 1024;
  void put(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= kPiece) {
      write_(buffer_);
      buffer_.clear();
    }
  }
  void valueAt(const json::Value& v, int depth) {
    if (pretty_) {
      stablejson::WritePrettyAt(v, depth, [this](std::string_view piece) { put(piece); });
      return;
    }
    const std::string text = stablejson::MarshalLayout(v, stablejson::kLayoutCompact);
    put(std::string_view(text).substr(0, text.size() - 1));  // without the final line feed
  }

  bool pretty_;
  bool first_ = true;
  const std::function<void(std::string_view)>& write_;
  std::string buffer_;
};

std::pair<json::Object, int> build(const admittedPlan& plan) {
  const input& in = plan.In;
  json::List phases;
  phases.reserve(std::size(kPhaseOrder));
  for (std::string_view phase : kPhaseOrder) phases.push_back(phaseValue(phase, in, plan.actionCandidates()));
  json::List retained;
  retained.reserve(in.RetainedOwners.size());
  for (const std::string& owner : in.RetainedOwners) retained.emplace_back(owner);
  json::OrderedObject record(12);
  record.Add("blockers", listOf(plan.Blockers, blockerValue))
      .Add("migrationId", in.MigrationID)
      .Add("nonClaims", planNonClaims(in))
      .Add("parityEvidenceRefs", listOf(in.ParityEvidenceRefs, parityValue))
      .Add("phases", std::move(phases))
      .Add("planKind", PlanKind)
      .Add("planState", plan.blocked() ? "blocked" : "ready_for_caller_review")
      .Add("retainedOwners", std::move(retained))
      .Add("retirementCandidates", listOf(in.RetirementCandidates, candidateValue))
      .Add("schemaVersion", int64_t{1})
      .Add("sourceProofOwners", listOf(in.SourceProofOwners, ownerValue))
      .Add("targetTessalRefs", listOf(in.TargetRefs, targetValue));
  return {record.DoneObject(), plan.blocked() ? 1 : 0};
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

std::pair<json::Object, int> Build(const json::Value& raw) { return build(admitPlan(raw)); }

int Write(const json::Value& raw, std::string_view layout, const std::function<void(std::string_view)>& write) {
  const admittedPlan plan = admitPlan(raw);
  if (layout != stablejson::kLayoutPretty && layout != stablejson::kLayoutCompact) {
    errors::Fail("unsupported JSON layout: %s", {layout});
  }
  const input& in = plan.In;
  planText out(layout == stablejson::kLayoutPretty, write);
  out.member("blockers");
  out.list(plan.Blockers, blockerValue);
  out.member("migrationId");
  out.value(json::Value(in.MigrationID));
  out.member("nonClaims");
  out.value(planNonClaims(in));
  out.member("parityEvidenceRefs");
  out.list(in.ParityEvidenceRefs, parityValue);
  out.member("phases");
  // One phase at a time: a phase lists every owner path, or every retirement.
  const std::vector<std::string_view> phases(std::begin(kPhaseOrder), std::end(kPhaseOrder));
  out.list(phases, [&](std::string_view phase) { return phaseValue(phase, in, plan.actionCandidates()); });
  out.member("planKind");
  out.value(json::Value(PlanKind));
  out.member("planState");
  out.value(json::Value(plan.blocked() ? "blocked" : "ready_for_caller_review"));
  out.member("retainedOwners");
  out.list(in.RetainedOwners, [](const std::string& owner) { return json::Value(owner); });
  out.member("retirementCandidates");
  out.list(in.RetirementCandidates, candidateValue);
  out.member("schemaVersion");
  out.value(json::Value(int64_t{1}));
  out.member("sourceProofOwners");
  out.list(in.SourceProofOwners, ownerValue);
  out.member("targetTessalRefs");
  out.list(in.TargetRefs, targetValue);
  out.end();
  return plan.blocked() ? 1 : 0;
}

}  // namespace corvane::migrationplan
