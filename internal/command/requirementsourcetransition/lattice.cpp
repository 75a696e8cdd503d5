// The lifecycle lattice: which changes of one requirement record between two
// admitted snapshots of a source are allowed.
#include <algorithm>
#include <string_view>

#include "internal/command/requirementsourcetransition/internal.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementsourcetransition {
namespace {

using record = lifecycleRecord;

// The state-pair table holds a row for each pair of these, so a further state needs rows against
// every other state as well as a branch in stateOf, which would otherwise read it as active.
enum class lifecycleState { active, deprecated, removed, superseded };

lifecycleState stateOf(const record& r) {
  const std::string_view s = r.State;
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
  // Asks for nothing more: an active record that stays active can still fail, but only by dropping
  // an old reference.
  allowed,
  evidenceDelta,                  // a new evidence reference
  evidenceDeltaLiveReplacements,  // a new evidence reference, every replacement active in next
  terminalFreeze,                 // the state of a retired record must not change
  frozenReplacements,             // a superseded record keeps its replacement list
};

// One row of the table. The message is null except for the two evidence delta rules, and
// requirementTransitionFailures reads it only for those two, so a new evidence row must bring a
// text.
struct latticeCell {
  lifecycleState previous;
  lifecycleState next;
  cellRule rule;
  const char* message;  // the evidence delta message, where the rule has one
};

using S = lifecycleState;
using C = cellRule;
// The text follows the state being entered, not the one being left: active to removed and
// deprecated to removed share kRemoved. requireLifecycleEvidenceDelta appends the requirement id.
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
// Four previous states times four next states give 16 cells; a row added or dropped stops the
// build here.
static_assert(std::size(latticeCells) == 16);

// Linear scan in which the first match wins, so each pair is to be listed once. The result refers
// into the constant table and stays valid for the whole run.
const latticeCell& cellFor(lifecycleState previous, lifecycleState next) {
  for (const latticeCell& c : latticeCells)
    if (c.previous == previous && c.next == next) return c;
  return latticeCells[0];  // unreachable: the table covers every pair
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Order counts: {REQ-A, REQ-B} and {REQ-B, REQ-A} are different lists here.
bool sameStringArray(const std::vector<std::string>& a, const std::vector<std::string>& b) { return a == b; }

// Returns the references of `next` that `previous` lacks, in next's order.
std::vector<std::string> addedStableRefs(const std::vector<std::string>& previous,
                                         const std::vector<std::string>& next) {
  std::vector<std::string> added;
  for (const std::string& ref : next)
    if (!contains(previous, ref)) added.push_back(ref);
  return added;
}

// Adds one failure when next brings no reference that previous lacked. From {e1} to {e1, e2} the
// added list is {e2} and nothing is reported; from {e1} to {e1} it is empty and the failure is
// added. Swapping e1 for e2 satisfies this check too; the lost e1 is then reported by
// missingStableRefs.
void requireLifecycleEvidenceDelta(const record& previous, const record& next, std::vector<std::string>& failures,
                                   std::string_view message) {
  if (addedStableRefs(*previous.EvidenceRefs, *next.EvidenceRefs).empty())
    failures.push_back(errors::Format("%s: %s", {message, next.RequirementID}));
}

// Returns one text per reference of previous that next no longer has, in previous's order. The
// message is the shared prefix and already holds the requirement id, so {e1, e2} to {e2} gives a
// single text ending in "missing e1".
std::vector<std::string> missingStableRefs(const std::vector<std::string>& previous,
                                           const std::vector<std::string>& next, std::string_view message) {
  std::vector<std::string> missing;
  for (const std::string& ref : previous)
    if (!contains(next, ref)) missing.push_back(errors::Format("%s missing %s", {message, ref}));
  return missing;
}

// Returns the record of `id` among `records` (in requirement id order, each id
// once), or null.
const record* find(const std::vector<record>& records, std::string_view id) {
  // Binary search, so the records must be sorted by the same string_view comparison; in an
  // unsorted list a present id could be missed and then reported as dropped or new.
  auto it = std::lower_bound(records.begin(), records.end(), id,
                             [](const record& r, std::string_view key) { return r.RequirementID < key; });
  // lower_bound yields the first id not less than the key, which may be another id or the end,
  // hence both tests. The pointer refers into records and must not outlive that vector.
  return it != records.end() && it->RequirementID == id ? &*it : nullptr;
}

// Judges one record present in both snapshots. Failures of the state pair's rule come first, then
// lost evidence references, then lost replacements, and several can apply at once: superseded by
// REQ-A turning into removed without replacements gives the terminal failure, then the missing
// REQ-A.
std::vector<std::string> requirementTransitionFailures(const record& previous, const record& next,
                                                       const std::vector<record>& nextRecords) {
  std::vector<std::string> failures;
  const std::string_view id = next.RequirementID;
  const latticeCell& cell = cellFor(stateOf(previous), stateOf(next));
  switch (cell.rule) {
    case cellRule::allowed:
      break;
    case cellRule::terminalFreeze:
      failures.push_back(errors::Format("terminal requirement lifecycle must not change: %s", {id}));
      break;
    case cellRule::frozenReplacements:
      // Also catches an added or reordered replacement, which the preservation check further down
      // lets through.
      if (!sameStringArray(*previous.ReplacementRequirementIDs, *next.ReplacementRequirementIDs))
        failures.push_back(errors::Format("terminal superseded replacementRequirementIds must not change: %s", {id}));
      break;
    case cellRule::evidenceDelta:
      requireLifecycleEvidenceDelta(previous, next, failures, cell.message);
      break;
    case cellRule::evidenceDeltaLiveReplacements:
      requireLifecycleEvidenceDelta(previous, next, failures, cell.message);
      // Replacements are looked up in next, so a record added by this same transition can serve as
      // one. Each replacement that is absent or not active gets its own failure, whether or not
      // the evidence failure was added.
      for (const std::string& replacement : *next.ReplacementRequirementIDs) {
        const record* found = find(nextRecords, replacement);
        if (found == nullptr || stateOf(*found) != lifecycleState::active)
          failures.push_back(errors::Format(
              "superseded requirement replacement must be active in next source: %s -> %s", {id, replacement}));
      }
      break;
  }
  // Outside the switch on purpose of coverage: both preservation checks run for every rule, so
  // even an allowed or frozen pair reports its dropped references.
  for (std::string& f : missingStableRefs(*previous.EvidenceRefs, *next.EvidenceRefs,
                                          errors::Format("lifecycle evidenceRefs must preserve prior refs: %s", {id})))
    failures.push_back(std::move(f));
  for (std::string& f :
       missingStableRefs(*previous.ReplacementRequirementIDs, *next.ReplacementRequirementIDs,
                         errors::Format("replacementRequirementIds must preserve prior refs: %s", {id})))
    failures.push_back(std::move(f));
  return failures;
}

}  // namespace

std::vector<lifecycleRecord> lifecycleRecords(const requirementsourceadmission::Source& source) {
  const requirementsourcemodel::Model& m = source.ModelView();
  std::vector<lifecycleRecord> out;
  out.reserve(static_cast<size_t>(m.RequirementCount()));
  for (int64_t i = 0; i < m.RequirementCount(); ++i) {
    // Bound by reference because the addresses of its two lists go into the record; with a local
    // copy they would dangle after this iteration.
    const requirementsourcemodel::Lifecycle& life = m.LifecycleAt(i);
    out.push_back({m.RequirementIDAt(i), life.State, &life.EvidenceRefs, &life.ReplacementRequirementIDs});
  }
  return out;
}

std::vector<std::string> recordTransitionFailures(const requirementsourceadmission::Source& previous,
                                                  const requirementsourceadmission::Source& next) {
  // Both temporary lists live until the call returns, and the failures are strings of their own,
  // so no view into the sources escapes.
  return recordTransitionFailures(lifecycleRecords(previous), lifecycleRecords(next));
}

// The first pass walks previous for dropped records and disallowed changes, the second walks next
// for new records; all failures of the first come before those of the second. Each list is
// searched by find, so both must be in id order.
std::vector<std::string> recordTransitionFailures(const std::vector<lifecycleRecord>& previous,
                                                  const std::vector<lifecycleRecord>& next) {
  std::vector<std::string> failures;
  for (const record& p : previous) {
    const record* n = find(next, p.RequirementID);
    if (n == nullptr) {
      failures.push_back(
          errors::Format("durable requirement must remain in next source before deletion: %s", {p.RequirementID}));
      // Without a next record there is no state pair to judge, so a dropped record yields exactly
      // one failure whatever its state was.
      continue;
    }
    for (std::string& f : requirementTransitionFailures(p, *n, next)) failures.push_back(std::move(f));
  }
  for (const record& n : next) {
    // Ids found in previous were already judged in the first pass, so only the start state of new
    // ones is tested here.
    if (find(previous, n.RequirementID) == nullptr && stateOf(n) != lifecycleState::active)
      failures.push_back(errors::Format("new requirement must start with active lifecycle: %s", {n.RequirementID}));
  }
  return failures;
}

}  // namespace corvane::requirementsourcetransition
