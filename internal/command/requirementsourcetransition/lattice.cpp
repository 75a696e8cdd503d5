// The lifecycle lattice: which changes of one requirement record between two
// admitted snapshots of a source are allowed.
#include <algorithm>
#include <map>
#include <string_view>

#include "internal/command/requirementsourcetransition/internal.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementsourcetransition {
namespace {

using requirementsourceadmission::Requirement;
using requirementMap = std::map<std::string_view, const Requirement*>;

enum class lifecycleState { active, deprecated, removed, superseded };

lifecycleState stateOf(const Requirement& r) {
  const std::string& s = r.Lifecycle.State;
  if (s == "deprecated") return lifecycleState::deprecated;
  if (s == "removed") return lifecycleState::removed;
  if (s == "superseded") return lifecycleState::superseded;
  // Admission admits only the four states, so anything else is "active".
  return lifecycleState::active;
}

// "removed" and "superseded" are terminal: the table freezes them.
// What one cell of the state-pair table demands of a record present in both
// snapshots, besides the preservation of its lifecycle references.
enum class cellRule {
  allowed,
  evidenceDelta,                  // a new evidence reference
  evidenceDeltaLiveReplacements,  // a new evidence reference, every replacement active in next
  terminalFreeze,                 // the state of a retired record must not change
  frozenReplacements,             // a superseded record keeps its replacement list
};

struct latticeCell {
  lifecycleState previous;
  lifecycleState next;
  cellRule rule;
  const char* message;  // the evidence delta message, where the rule has one
};

using S = lifecycleState;
using C = cellRule;
constexpr const char* kDeprecated = "deprecated requirement transition must declare new lifecycle evidenceRefs";
constexpr const char* kRemoved = "removed requirement transition must declare new lifecycle evidenceRefs";
constexpr const char* kSuperseded = "superseded requirement transition must declare new lifecycle evidenceRefs";
constexpr const char* kReactivated = "reactivated requirement transition must declare new lifecycle evidenceRefs";

// The state pairs: previous state (rows) to next state (columns).
constexpr latticeCell latticeCells[] = {
    {S::active, S::active, C::allowed, nullptr},
    {S::active, S::deprecated, C::evidenceDelta, kDeprecated},
    {S::active, S::removed, C::evidenceDelta, kRemoved},
    {S::active, S::superseded, C::evidenceDeltaLiveReplacements, kSuperseded},
    {S::deprecated, S::active, C::evidenceDelta, kReactivated},
    {S::deprecated, S::deprecated, C::allowed, nullptr},
    {S::deprecated, S::removed, C::evidenceDelta, kRemoved},
    {S::deprecated, S::superseded, C::evidenceDeltaLiveReplacements, kSuperseded},
    {S::removed, S::active, C::terminalFreeze, nullptr},
    {S::removed, S::deprecated, C::terminalFreeze, nullptr},
    {S::removed, S::removed, C::allowed, nullptr},
    {S::removed, S::superseded, C::terminalFreeze, nullptr},
    {S::superseded, S::active, C::terminalFreeze, nullptr},
    {S::superseded, S::deprecated, C::terminalFreeze, nullptr},
    {S::superseded, S::removed, C::terminalFreeze, nullptr},
    {S::superseded, S::superseded, C::frozenReplacements, nullptr},
};
static_assert(std::size(latticeCells) == 16);

const latticeCell& cellFor(lifecycleState previous, lifecycleState next) {
  for (const latticeCell& c : latticeCells)
    if (c.previous == previous && c.next == next) return c;
  return latticeCells[0];  // unreachable: the table covers every pair
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

bool sameStringArray(const std::vector<std::string>& a, const std::vector<std::string>& b) { return a == b; }

// Returns the references of `next` that `previous` lacks, in next's order.
std::vector<std::string> addedStableRefs(const std::vector<std::string>& previous,
                                         const std::vector<std::string>& next) {
  std::vector<std::string> added;
  for (const std::string& ref : next)
    if (!contains(previous, ref)) added.push_back(ref);
  return added;
}

void requireLifecycleEvidenceDelta(const Requirement& previous, const Requirement& next,
                                   std::vector<std::string>& failures, std::string_view message) {
  if (addedStableRefs(previous.Lifecycle.EvidenceRefs, next.Lifecycle.EvidenceRefs).empty())
    failures.push_back(errors::Format("%s: %s", {message, next.RequirementID}));
}

std::vector<std::string> missingStableRefs(const std::vector<std::string>& previous,
                                           const std::vector<std::string>& next, std::string_view message) {
  std::vector<std::string> missing;
  for (const std::string& ref : previous)
    if (!contains(next, ref)) missing.push_back(errors::Format("%s missing %s", {message, ref}));
  return missing;
}

requirementMap indexOf(const std::vector<Requirement>& requirements) {
  requirementMap index;
  for (const Requirement& r : requirements) index.emplace(r.RequirementID, &r);
  return index;
}

std::vector<std::string> requirementTransitionFailures(const Requirement& previous, const Requirement& next,
                                                       const requirementMap& nextIndex) {
  std::vector<std::string> failures;
  const std::string& id = next.RequirementID;
  const latticeCell& cell = cellFor(stateOf(previous), stateOf(next));
  switch (cell.rule) {
    case cellRule::allowed:
      break;
    case cellRule::terminalFreeze:
      failures.push_back(errors::Format("terminal requirement lifecycle must not change: %s", {id}));
      break;
    case cellRule::frozenReplacements:
      if (!sameStringArray(previous.Lifecycle.ReplacementRequirementIDs, next.Lifecycle.ReplacementRequirementIDs))
        failures.push_back(errors::Format("terminal superseded replacementRequirementIds must not change: %s", {id}));
      break;
    case cellRule::evidenceDelta:
      requireLifecycleEvidenceDelta(previous, next, failures, cell.message);
      break;
    case cellRule::evidenceDeltaLiveReplacements:
      requireLifecycleEvidenceDelta(previous, next, failures, cell.message);
      for (const std::string& replacement : next.Lifecycle.ReplacementRequirementIDs) {
        auto it = nextIndex.find(replacement);
        if (it == nextIndex.end() || stateOf(*it->second) != lifecycleState::active)
          failures.push_back(errors::Format(
              "superseded requirement replacement must be active in next source: %s -> %s", {id, replacement}));
      }
      break;
  }
  for (std::string& f : missingStableRefs(previous.Lifecycle.EvidenceRefs, next.Lifecycle.EvidenceRefs,
                                          errors::Format("lifecycle evidenceRefs must preserve prior refs: %s", {id})))
    failures.push_back(std::move(f));
  for (std::string& f :
       missingStableRefs(previous.Lifecycle.ReplacementRequirementIDs, next.Lifecycle.ReplacementRequirementIDs,
                         errors::Format("replacementRequirementIds must preserve prior refs: %s", {id})))
    failures.push_back(std::move(f));
  return failures;
}

}  // namespace

std::vector<std::string> recordTransitionFailures(const requirementsourceadmission::Source& previous,
                                                  const requirementsourceadmission::Source& next) {
  return recordTransitionFailures(previous.Requirements(), next.Requirements());
}

std::vector<std::string> recordTransitionFailures(const std::vector<Requirement>& previousRequirements,
                                                  const std::vector<Requirement>& nextRequirements) {
  const requirementMap previousIndex = indexOf(previousRequirements);
  const requirementMap nextIndex = indexOf(nextRequirements);

  std::vector<std::string> failures;
  for (const Requirement& p : previousRequirements) {
    auto it = nextIndex.find(p.RequirementID);
    if (it == nextIndex.end()) {
      failures.push_back(
          errors::Format("durable requirement must remain in next source before deletion: %s", {p.RequirementID}));
      continue;
    }
    for (std::string& f : requirementTransitionFailures(p, *it->second, nextIndex)) failures.push_back(std::move(f));
  }
  for (const Requirement& n : nextRequirements) {
    if (!previousIndex.contains(n.RequirementID) && stateOf(n) != lifecycleState::active)
      failures.push_back(errors::Format("new requirement must start with active lifecycle: %s", {n.RequirementID}));
  }
  return failures;
}

}  // namespace corvane::requirementsourcetransition
