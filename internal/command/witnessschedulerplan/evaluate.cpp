// Evaluation of an admitted scheduler plan: execution groups, the per-command
// safety rules, the parallel-group collisions, the report and the projection.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/command/witnessschedulerplan/internal.h"
#include "internal/command/witnessschedulerplan/witnessschedulerplan.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/stablejson/stablejson.h"
#include "internal/kernel/witnesscommand/witnesscommand.h"

namespace corvane::witnessschedulerplan {
namespace {

constexpr std::string_view kBoundaryNonClaims[] = {
    "Witness scheduler plans do not authenticate producers or admit cache freshness.",
    "Witness scheduler plans do not decide CI runner allocation or merge approval.",
    "Witness scheduler plans do not execute commands.",
    "Witness scheduler plans do not inspect filesystem, network, locks, or cache state.",
    "Witness scheduler plans do not prove receipt freshness or command success.",
};

constexpr std::string_view kBoundaryRuleID = "tessal.witness-scheduler-plan.boundary";
constexpr std::string_view kBoundaryMessage =
    "tessal validates caller-provided scheduler metadata without executing commands";
constexpr std::string_view kSafetyRuleID = "tessal.witness-scheduler-plan.safety";
constexpr std::string_view kSafetyMessage =
    "witness scheduler metadata must declare safe cache, retry, cancellation, lock, resource, and timeout policy";

using witnesscommand::Command;

bool cacheable(const Command& c) { return c.CachePolicy != "disabled"; }
bool networked(const Command& c) { return c.NetworkPolicy != "none"; }
bool sharedOrDestructive(const policy& p) {
  return p.SideEffectClass == "shared_resource" || p.SideEffectClass == "destructive";
}

// One per-command rule: when `holds`, the failure text is `before` + the
// command id + `after` + the named value (if any). A rule marked
// `perRequiredArtifact` yields one text per required artifact path of the
// command that is not exactly one of the policy's output selectors.
struct commandRule {
  bool (*holds)(const Command&, const policy&);
  std::string_view before;
  std::string_view after;
  const std::string& (*value)(const Command&) = nullptr;
  bool perRequiredArtifact = false;
};

const std::string& networkPolicyOf(const Command& c) { return c.NetworkPolicy; }
const std::string& credentialClassOf(const Command& c) { return c.CredentialClass; }

// The per-command rules, in the order they are tested.
const commandRule kCommandRules[] = {
    {[](const Command& c, const policy& p) { return p.TimeoutPolicy.TimeoutMs != c.TimeoutMs; },
     "scheduler timeoutPolicy must match witness command timeoutMs: ", ""},
    {[](const Command& c, const policy& p) { return cacheable(c) && !p.DeterministicOutput; }, "cacheable command ",
     " must declare deterministic output"},
    {[](const Command& c, const policy&) { return cacheable(c) && c.NetworkPolicy != "none"; }, "cacheable command ",
     " must not use network policy ", &networkPolicyOf},
    {[](const Command& c, const policy&) { return cacheable(c) && c.CredentialClass != "none"; }, "cacheable command ",
     " must not use credential class ", &credentialClassOf},
    {[](const Command& c, const policy& p) { return cacheable(c) && p.InputSelectors.empty(); }, "cacheable command ",
     " must declare input selectors"},
    {[](const Command& c, const policy& p) { return cacheable(c) && p.CacheAdmissionRefs.empty(); },
     "cacheable command ", " must cite cache admission refs"},
    {[](const Command& c, const policy&) { return cacheable(c); }, "cacheable command ",
     " must declare required artifact output selector: ", nullptr, true},
    {[](const Command& c, const policy& p) { return !cacheable(c) && !p.CacheAdmissionRefs.empty(); },
     "non-cacheable command ", " must not cite cache admission refs"},
    {[](const Command& c, const policy& p) { return networked(c) && p.SideEffectClass == "none"; },
     "networked command ", " must not declare sideEffectClass none"},
    {[](const Command& c, const policy& p) { return networked(c) && p.DeterministicOutput; }, "networked command ",
     " must not declare deterministic output"},
    {[](const Command& c, const policy& p) { return !networked(c) && p.SideEffectClass == "network"; },
     "non-networked command ", " must not declare sideEffectClass network"},
    {[](const Command&, const policy& p) { return p.SideEffectClass == "none" && !p.ResourceWrites.empty(); },
     "side-effect-free command ", " must not declare resource writes"},
    {[](const Command&, const policy& p) { return p.SideEffectClass == "none" && !p.ExclusiveLocks.empty(); },
     "side-effect-free command ", " must not declare exclusive locks"},
    {[](const Command&, const policy& p) { return p.SideEffectClass == "local_write" && p.ResourceWrites.empty(); },
     "local-write command ", " must declare resource writes"},
    {[](const Command&, const policy& p) {
       return sharedOrDestructive(p) && p.ResourceReads.empty() && p.ResourceWrites.empty();
     },
     "shared or destructive command ", " must declare resource reads or writes"},
    {[](const Command&, const policy& p) { return sharedOrDestructive(p) && p.ExclusiveLocks.empty(); },
     "shared or destructive command ", " must declare exclusive locks"},
    {[](const Command&, const policy& p) { return p.SideEffectClass == "destructive" && p.RetryPolicy.Kind != "none"; },
     "destructive command ", " must not retry automatically"},
    {[](const Command&, const policy& p) {
       return p.SideEffectClass == "destructive" && p.CancellationPolicy.Kind != "cooperative";
     },
     "destructive command ", " must support cooperative cancellation"},
};
static_assert(std::size(kCommandRules) == 18);

std::string joined(std::string_view a, std::string_view b, std::string_view c, std::string_view d = {}) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size() + d.size());
  out.append(a).append(b).append(c).append(d);
  return out;
}

template <typename T>
void uniqueSorted(std::vector<T>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

bool conflictFreeByConstruction(const std::vector<const policy*>& members) {
  return std::all_of(members.begin(), members.end(), [](const policy* p) {
    return p != nullptr && p->SideEffectClass == "none" && p->ExclusiveLocks.empty() && p->ResourceReads.empty() &&
           p->ResourceWrites.empty();
  });
}

struct executionGroup {
  std::vector<std::string> CommandIDs;
  std::vector<std::string> ExclusiveLocks;
  std::string ParallelGroup;
  std::vector<std::string> SideEffectClasses;
};

}  // namespace

void commandPolicyFailures(const Command& command, const policy& p, std::vector<std::string>& out) {
  for (const commandRule& rule : kCommandRules) {
    if (!rule.holds(command, p)) continue;
    if (rule.perRequiredArtifact) {
      for (const witnesscommand::ExpectedArtifact& artifact : command.ExpectedArtifacts) {
        if (artifact.Required &&
            !std::binary_search(p.OutputSelectors.begin(), p.OutputSelectors.end(), artifact.Path)) {
          out.push_back(joined(rule.before, command.ID, rule.after, artifact.Path));
        }
      }
      continue;
    }
    out.push_back(joined(rule.before, command.ID, rule.after, rule.value ? rule.value(command) : std::string()));
  }
}

namespace {

// The failures of one parallel group's pairs, as counts of equal texts. Every
// text names only the group, the kind of collision and the lock or resource, so
// the pairs need not be visited: a sweep over the members in id order counts, for
// each lock and resource, the earlier members that meet the current one on it.
struct pairCount {
  std::string Text;
  int64_t Count = 0;
};

using sweepCounts = std::unordered_map<std::string_view, int64_t, keyedhash::TextHash>;

// Adds to `counts` the pairs that `values` (the later member's) make with the
// earlier members recorded in `earlier`.
void countMeetings(const std::vector<std::string>& values, const sweepCounts& earlier, sweepCounts& counts) {
  for (const std::string& value : values) {
    auto it = earlier.find(value);
    if (it != earlier.end()) counts[value] += it->second;
  }
}

void noteEarlier(const std::vector<std::string>& values, sweepCounts& earlier) {
  for (const std::string& value : values) ++earlier[value];
}

// Returns the pair failures of the group's members (its policies in command id
// order, nullptr for a command without one), each text with its number of pairs.
std::vector<pairCount> groupPairCounts(std::string_view group, const std::vector<const policy*>& members) {
  sweepCounts locksBefore, writesBefore, readsBefore;
  sweepCounts locks, writeWrite, writeRead, readWrite;
  int64_t n = 0, destructive = 0;
  for (const policy* p : members) {
    if (p == nullptr) continue;
    countMeetings(p->ExclusiveLocks, locksBefore, locks);
    countMeetings(p->ResourceWrites, writesBefore, writeWrite);
    countMeetings(p->ResourceReads, writesBefore, writeRead);  // the earlier member writes, this one reads
    countMeetings(p->ResourceWrites, readsBefore, readWrite);  // the earlier member reads, this one writes
    noteEarlier(p->ExclusiveLocks, locksBefore);
    noteEarlier(p->ResourceWrites, writesBefore);
    noteEarlier(p->ResourceReads, readsBefore);
    ++n;
    if (p->SideEffectClass == "destructive") ++destructive;
  }
  const std::string prefix = joined("parallel group ", group, "");
  std::vector<pairCount> out;
  // Pairs with at least one destructive member: all pairs but those of the others.
  const int64_t quiet = n - destructive;
  if (const int64_t pairs = n * (n - 1) / 2 - quiet * (quiet - 1) / 2; pairs > 0) {
    out.push_back({prefix + " must not run destructive commands concurrently", pairs});
  }
  const std::pair<const sweepCounts*, std::string_view> kinds[] = {
      {&locks, " has exclusive lock collision "},
      {&writeWrite, " has write/write resource collision "},
      {&writeRead, " has write/read resource collision "},
      {&readWrite, " has read/write resource collision "},
  };
  for (const auto& [counts, infix] : kinds) {
    for (const auto& [value, count] : *counts) out.push_back({joined(prefix, infix, value), count});
  }
  return out;
}

// Returns the record of the plan, whose failures are `failures` (sorted) and
// count `failureCount` in all: more than the texts when the sizing record leaves
// the pair failures out.
report::Record planRecord(const admittedInput& in, const std::vector<executionGroup>& groups,
                          std::vector<std::string> failures, size_t failureCount) {
  std::vector<std::string> allLocks;
  int64_t destructive = 0;
  for (const policy& p : in.Policies) {
    allLocks.insert(allLocks.end(), p.ExclusiveLocks.begin(), p.ExclusiveLocks.end());
    if (p.SideEffectClass == "destructive") ++destructive;
  }
  uniqueSorted(allLocks);
  int64_t cacheableCount = std::count_if(in.Commands.begin(), in.Commands.end(), cacheable);

  report::Record rec;
  rec.SchemaVersion = 1;
  rec.ReportKind = std::string(ReportKind);
  rec.ReportID = in.SchedulerPlanID;
  rec.State = report::PassedOrFailed(failureCount == 0);
  rec.Summary.emplace("cacheableCommandCount", cacheableCount);
  rec.Summary.emplace("commandCount", static_cast<int64_t>(in.Commands.size()));
  rec.Summary.emplace("destructiveCommandCount", destructive);
  rec.Summary.emplace("executionGroupCount", static_cast<int64_t>(groups.size()));
  rec.Summary.emplace("exclusiveLockCount", static_cast<int64_t>(allLocks.size()));
  rec.Summary.emplace("failureCount", static_cast<int64_t>(failureCount));
  rec.Summary.emplace("policyCount", static_cast<int64_t>(in.Policies.size()));

  json::List groupValues;
  groupValues.reserve(groups.size());
  for (const executionGroup& g : groups) {
    groupValues.emplace_back(json::Object{{"commandIds", admit::StringSliceToAny(g.CommandIDs)},
                                          {"exclusiveLocks", admit::StringSliceToAny(g.ExclusiveLocks)},
                                          {"parallelGroup", g.ParallelGroup},
                                          {"sideEffectClasses", admit::StringSliceToAny(g.SideEffectClasses)}});
  }
  rec.Diagnostics.push_back({"executionGroups", std::move(groupValues)});
  rec.Diagnostics.push_back({"failures", admit::StringSliceToAny(failures)});

  rec.RuleResults.push_back({std::string(kBoundaryRuleID), "passed", std::string(kBoundaryMessage), {}});
  report::RuleResult safety{
      std::string(kSafetyRuleID), failureCount == 0 ? "passed" : "failed", std::string(kSafetyMessage), {}};
  safety.Diagnostics.reserve(failures.size());
  for (size_t i = 0; i < failures.size(); ++i)
    safety.Diagnostics.push_back({report::FailureKey(i + 1), std::move(failures[i])});
  rec.RuleResults.push_back(std::move(safety));

  // The caller's texts (sorted already) merge with the boundary's into the
  // record's list, repeats kept: no second vector of them is made.
  std::vector<std::string_view> boundary(std::begin(kBoundaryNonClaims), std::end(kBoundaryNonClaims));
  std::sort(boundary.begin(), boundary.end());
  rec.NonClaims.reserve(boundary.size() + in.NonClaims.size());
  for (size_t b = 0, c = 0; b < boundary.size() || c < in.NonClaims.size();) {
    const bool takeBoundary = c == in.NonClaims.size() || (b < boundary.size() && boundary[b] < in.NonClaims[c]);
    rec.NonClaims.emplace_back(takeBoundary ? boundary[b++] : std::string_view(in.NonClaims[c++]));
  }
  return rec;
}

// Returns planRecord's record whose `failureTexts` failure texts are held
// outside it: the "failures" diagnostic and each entry of the safety rule have
// a null value, which heldFailures emits from the one list of texts.
report::Record heldPlanRecord(const admittedInput& in, const std::vector<executionGroup>& groups, size_t failureTexts,
                              size_t failureCount) {
  report::Record rec = planRecord(in, groups, {}, failureCount);
  for (report::Diagnostic& d : rec.Diagnostics) {
    if (d.Key == "failures") d.Value = json::Value();
  }
  for (report::RuleResult& rule : rec.RuleResults) {
    if (rule.RuleID != kSafetyRuleID) continue;
    rule.Diagnostics.reserve(failureTexts);
    for (size_t i = 0; i < failureTexts; ++i) rule.Diagnostics.push_back({report::FailureKey(i + 1), json::Value()});
  }
  return rec;
}

// The emitter of the failure texts a heldPlanRecord leaves out: the list of
// them as the "failures" diagnostic, and the i-th as the value of the safety
// rule's i-th entry.
auto heldFailures(const std::vector<std::string>& failures) {
  return [&failures](auto& e, const report::Diagnostic& d, const report::RuleResult* rule) {
    if (!d.Value.IsNull()) return false;
    if (rule == nullptr) {
      if (d.Key != "failures") return false;
      stablejson::EmitTexts(e, failures);
      return true;
    }
    if (rule->RuleID != kSafetyRuleID) return false;
    e.Text(failures[static_cast<size_t>(&d - rule->Diagnostics.data())]);
    return true;
  };
}

// Returns the pretty canonical size of the record with `failures` (the
// per-command ones, sorted) and the pair failures of `pairs`, without building
// the pair failures: the record without them is sized by the writer, and their
// texts in the "failures" list and their entries in the safety rule are added.
int64_t plannedSize(const admittedInput& in, const std::vector<executionGroup>& groups,
                    const std::vector<std::string>& failures, const std::vector<pairCount>& pairs) {
  int64_t pairTotal = 0, pairBytes = 0;
  for (const pairCount& c : pairs) {
    pairTotal += c.Count;
    pairBytes += c.Count * stablejson::QuotedSize(c.Text);
  }
  const int64_t own = static_cast<int64_t>(failures.size());
  const int64_t total = own + pairTotal;
  // Sized as it is written, its failure texts read in place: neither the
  // record's value nor a copy of the texts is made.
  const report::Record skeleton = heldPlanRecord(in, groups, failures.size(), static_cast<size_t>(total));
  int64_t size = 0;
  {
    const std::function<void(std::string_view)> count = [&](std::string_view bytes) {
      size += static_cast<int64_t>(bytes.size());
    };
    stablejson::PieceBuffer counted(count);
    stablejson::TextEmitter e(stablejson::kLayoutPretty, counted);
    report::EmitRecordHolding(e, skeleton, heldFailures(failures));
    e.Finish();
  }
  // The "failures" list closes at nesting 3 and holds texts at nesting 4; the
  // safety rule's list closes at nesting 3 and holds {key, value} objects.
  size += stablejson::PrettyListGrowth(3, own == 0, pairTotal, pairTotal * 8 + pairBytes);
  const int64_t keyBytes = report::FailureKeysSize(total) - report::FailureKeysSize(own);
  size += stablejson::PrettyListGrowth(3, own == 0, pairTotal,
                                       report::PrettyDiagnosticsSize(4, pairTotal, keyBytes, pairBytes));
  return size;
}

struct evaluated {
  Evaluation Result;
  int64_t Size = 0;                   // of the record's pretty canonical JSON, when sized
  std::vector<std::string> Failures;  // the texts a held record leaves out
};

// Returns the projection of the admitted commands, their environment classes
// moved out of `in`.
Projection projection(admittedInput& in) {
  Projection plan;
  plan.SchedulerPlanID = in.SchedulerPlanID;
  plan.Commands.reserve(in.Commands.size());
  for (Command& c : in.Commands) plan.Commands.push_back({std::move(c.Environment.Classes), c.ID});
  return plan;
}

// Evaluates the plan. With `bounded`, the record's size is worked out before the
// pair failures are built, and a record past maxReportOutputBytes is refused.
// With `sizeOnly`, the size is returned and no record is built. With
// `verdictOnly`, only the record's state is set (failed when any failure or any
// colliding pair was found), the projection is filled and no failure text is
// repeated for its pairs. With `holding`, the record is heldPlanRecord's, its
// failure texts in Failures, and no projection is made.
evaluated evaluate(admittedInput in, bool bounded, bool sizeOnly, bool verdictOnly = false, bool holding = false) {
  // Only the plan's groups are read: the commands are not copied into a plan.
  const std::vector<witnesscommand::PlanGroup> planGroups = witnesscommand::PlanParallelGroups(in.Commands);

  std::map<std::string_view, const policy*> policyByID;
  for (const policy& p : in.Policies) policyByID.emplace(p.CommandID, &p);
  std::set<std::string_view> commandIDs;
  for (const Command& c : in.Commands) commandIDs.insert(c.ID);
  auto policyOf = [&](std::string_view id) -> const policy* {
    auto it = policyByID.find(id);
    return it == policyByID.end() ? nullptr : it->second;
  };

  std::vector<std::string> failures;
  for (const Command& c : in.Commands) {
    if (const policy* p = policyOf(c.ID)) {
      commandPolicyFailures(c, *p, failures);
    } else {
      failures.push_back("missing scheduler policy for witness command: " + c.ID);
    }
  }
  for (const policy& p : in.Policies) {
    if (!commandIDs.contains(p.CommandID)) {
      failures.push_back("scheduler policy references unknown witness command: " + p.CommandID);
    }
  }

  std::vector<executionGroup> groups;
  std::vector<pairCount> pairs;
  groups.reserve(planGroups.size());
  for (const witnesscommand::PlanGroup& g : planGroups) {
    executionGroup group{g.CommandIDs, {}, g.ParallelGroup, {}};
    std::vector<const policy*> members;
    members.reserve(g.CommandIDs.size());
    for (const std::string& id : g.CommandIDs) {
      const policy* p = policyOf(id);
      members.push_back(p);
      if (p == nullptr) continue;
      group.ExclusiveLocks.insert(group.ExclusiveLocks.end(), p->ExclusiveLocks.begin(), p->ExclusiveLocks.end());
      group.SideEffectClasses.push_back(p->SideEffectClass);
    }
    uniqueSorted(group.ExclusiveLocks);
    uniqueSorted(group.SideEffectClasses);
    if (!conflictFreeByConstruction(members)) {
      for (pairCount& c : groupPairCounts(g.ParallelGroup, members)) pairs.push_back(std::move(c));
    }
    groups.push_back(std::move(group));
  }

  evaluated out;
  if (bounded || sizeOnly) {
    std::sort(failures.begin(), failures.end());
    out.Size = plannedSize(in, groups, failures, pairs);
    if (sizeOnly) return out;
    if (out.Size > maxReportOutputBytes) throw errors::Error(std::string(reportTooLargeMessage));
  }
  if (verdictOnly) {
    const bool collides = std::any_of(pairs.begin(), pairs.end(), [](const pairCount& c) { return c.Count > 0; });
    out.Result.Record.State = report::PassedOrFailed(failures.empty() && !collides);
    out.Result.ExitCode = out.Result.Record.State == report::RecordState::passed ? 0 : 1;
    out.Result.Plan = projection(in);
    return out;
  }
  for (const pairCount& c : pairs) failures.insert(failures.end(), static_cast<size_t>(c.Count), c.Text);
  std::sort(failures.begin(), failures.end());

  Evaluation& e = out.Result;
  const size_t failureCount = failures.size();
  if (holding) {
    e.Record = heldPlanRecord(in, groups, failureCount, failureCount);
    e.ExitCode = e.Record.State == report::RecordState::passed ? 0 : 1;
    out.Failures = std::move(failures);
    return out;
  }
  e.Record = planRecord(in, groups, std::move(failures), failureCount);
  e.Plan = projection(in);
  e.ExitCode = e.Record.State == report::RecordState::passed ? 0 : 1;
  return out;
}

}  // namespace

Evaluation Evaluate(const json::Value& input) { return evaluate(admitInput(input), false, false).Result; }

Verdict Judge(const json::Value& input) {
  Evaluation e = evaluate(admitInput(input), false, false, true).Result;
  return {std::move(e.Plan), e.Record.State, e.ExitCode};
}

std::pair<report::Record, int> Build(json::Value input) {
  admittedInput in = admitInput(input);
  // Nothing admitted views the document: it goes before the plan is built.
  input = json::Value();
  Evaluation e = evaluate(std::move(in), true, false).Result;
  return {std::move(e.Record), e.ExitCode};
}

int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  admittedInput in = admitInput(input);
  // Nothing admitted views the document: it goes before the plan is built.
  input = json::Value();
  evaluated out = evaluate(std::move(in), true, false, false, true);
  report::WriteRecordHolding(out.Result.Record, layout, write, heldFailures(out.Failures));
  return out.Result.ExitCode;
}

int64_t ReportSize(const json::Value& input) { return evaluate(admitInput(input), false, true).Size; }

}  // namespace corvane::witnessschedulerplan
