// Evaluation of an admitted scheduler plan: execution groups, the per-command
// safety rules, the parallel-group collisions, the report and the projection.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/command/witnessschedulerplan/internal.h"
#include "internal/command/witnessschedulerplan/witnessschedulerplan.h"
#include "internal/kernel/admit/admit.h"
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

// The values of `a` that occur in `b`, ascending; both lists are sorted and
// unique by admission, so one merge pass finds them.
std::vector<std::string_view> intersection(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string_view> out;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      out.push_back(*i);
      ++i;
      ++j;
    }
  }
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

void policyPairFailures(std::string_view group, const policy& left, const policy& right,
                        std::vector<std::string>& out) {
  const std::string prefix = joined("parallel group ", group, "");
  if (left.SideEffectClass == "destructive" || right.SideEffectClass == "destructive") {
    out.push_back(prefix + " must not run destructive commands concurrently");
  }
  for (std::string_view lock : intersection(left.ExclusiveLocks, right.ExclusiveLocks)) {
    out.push_back(joined(prefix, " has exclusive lock collision ", lock));
  }
  for (std::string_view resource : intersection(left.ResourceWrites, right.ResourceWrites)) {
    out.push_back(joined(prefix, " has write/write resource collision ", resource));
  }
  for (std::string_view resource : intersection(left.ResourceWrites, right.ResourceReads)) {
    out.push_back(joined(prefix, " has write/read resource collision ", resource));
  }
  for (std::string_view resource : intersection(left.ResourceReads, right.ResourceWrites)) {
    out.push_back(joined(prefix, " has read/write resource collision ", resource));
  }
}

Evaluation Evaluate(const json::Value& input) {
  admittedInput in = admitInput(input);
  witnesscommand::Plan plan = witnesscommand::PlanCommands(in.Commands);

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
  groups.reserve(plan.ParallelGroups.size());
  for (const witnesscommand::PlanGroup& g : plan.ParallelGroups) {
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
      for (size_t i = 0; i < members.size(); ++i) {
        if (members[i] == nullptr) continue;
        for (size_t j = i + 1; j < members.size(); ++j) {
          if (members[j] != nullptr) policyPairFailures(g.ParallelGroup, *members[i], *members[j], failures);
        }
      }
    }
    groups.push_back(std::move(group));
  }
  std::sort(failures.begin(), failures.end());

  std::vector<std::string> allLocks;
  int64_t destructive = 0;
  for (const policy& p : in.Policies) {
    allLocks.insert(allLocks.end(), p.ExclusiveLocks.begin(), p.ExclusiveLocks.end());
    if (p.SideEffectClass == "destructive") ++destructive;
  }
  uniqueSorted(allLocks);
  int64_t cacheableCount = std::count_if(in.Commands.begin(), in.Commands.end(), cacheable);

  Evaluation out;
  report::Record& rec = out.Record;
  rec.SchemaVersion = 1;
  rec.ReportKind = std::string(ReportKind);
  rec.ReportID = in.SchedulerPlanID;
  rec.State = report::PassedOrFailed(failures.empty());
  rec.Summary.emplace("cacheableCommandCount", cacheableCount);
  rec.Summary.emplace("commandCount", static_cast<int64_t>(in.Commands.size()));
  rec.Summary.emplace("destructiveCommandCount", destructive);
  rec.Summary.emplace("executionGroupCount", static_cast<int64_t>(groups.size()));
  rec.Summary.emplace("exclusiveLockCount", static_cast<int64_t>(allLocks.size()));
  rec.Summary.emplace("failureCount", static_cast<int64_t>(failures.size()));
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
      std::string(kSafetyRuleID), failures.empty() ? "passed" : "failed", std::string(kSafetyMessage), {}};
  safety.Diagnostics.reserve(failures.size());
  for (size_t i = 0; i < failures.size(); ++i)
    safety.Diagnostics.push_back({report::FailureKey(i + 1), std::move(failures[i])});
  rec.RuleResults.push_back(std::move(safety));

  std::vector<std::string> nonClaims(std::begin(kBoundaryNonClaims), std::end(kBoundaryNonClaims));
  nonClaims.insert(nonClaims.end(), in.NonClaims.begin(), in.NonClaims.end());
  std::sort(nonClaims.begin(), nonClaims.end());
  rec.NonClaims = admit::StringSliceToAny(nonClaims);

  out.Plan.SchedulerPlanID = in.SchedulerPlanID;
  out.Plan.Commands.reserve(in.Commands.size());
  for (Command& c : in.Commands) out.Plan.Commands.push_back({std::move(c.Environment.Classes), c.ID});
  out.ExitCode = rec.State == report::RecordState::passed ? 0 : 1;
  return out;
}

std::pair<report::Record, int> Build(const json::Value& input) {
  Evaluation e = Evaluate(input);
  return {std::move(e.Record), e.ExitCode};
}

}  // namespace corvane::witnessschedulerplan
