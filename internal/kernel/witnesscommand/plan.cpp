// Deterministic plans of admitted witness commands.
#include <algorithm>
#include <map>
#include <string_view>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/witnesscommand/witnesscommand.h"

namespace corvane::witnesscommand {

// Input order does not matter: the check sorts views of the ids and looks for equal neighbours, so
// only a repeat is refused. Ids b, a, b sort to a, b, b and the call throws before any group is
// built.
std::vector<PlanGroup> PlanParallelGroups(const std::vector<Command>& commands) {
  std::vector<std::string_view> ids;
  ids.reserve(commands.size());
  for (const Command& c : commands) ids.push_back(c.ID);
  std::sort(ids.begin(), ids.end());
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
    errors::Fail("%s must be sorted and unique", {"witness command ids"});
  }
  ids = {};
  // The ordered map yields the groups ascending by name. Its keys are views into the commands, so
  // each name is copied into its group below. Commands b in g2, c in g1 and a in g1 end as g1 with
  // a, c and g2 with b.
  std::map<std::string_view, std::vector<std::string>> members;
  for (const Command& c : commands) members[c.ParallelGroup].push_back(c.ID);
  std::vector<PlanGroup> groups;
  groups.reserve(members.size());
  for (auto& [name, groupIDs] : members) {
    std::sort(groupIDs.begin(), groupIDs.end());
    groups.push_back(PlanGroup{std::move(groupIDs), std::string(name)});
  }
  return groups;
}

namespace {

Plan planOf(std::vector<Command> commands) {
  Plan plan;
  // The groups are read first because the next line moves the commands away. The call also proves
  // the ids distinct, so the unstable sort below has just one possible result.
  plan.ParallelGroups = PlanParallelGroups(commands);
  plan.Commands = std::move(commands);
  std::sort(plan.Commands.begin(), plan.Commands.end(), [](const Command& a, const Command& b) { return a.ID < b.ID; });
  return plan;
}

}  // namespace

Plan PlanCommands(const std::vector<Command>& commands) { return planOf(commands); }

Plan PlanCommands(std::vector<Command>&& commands) { return planOf(std::move(commands)); }

json::Value Plan::JSONValue() const& {
  json::List commands;
  commands.reserve(Commands.size());
  for (const Command& c : Commands) commands.push_back(c.JSONValue());
  json::List groups;
  for (const PlanGroup& g : ParallelGroups) {
    json::Object o;
    o.emplace("commandIds", admit::StringSliceToAny(g.CommandIDs));
    o.emplace("parallelGroup", g.ParallelGroup);
    groups.emplace_back(std::move(o));
  }
  json::Object out;
  out.emplace("commands", std::move(commands));
  out.emplace("parallelGroups", std::move(groups));
  return json::Value(std::move(out));
}

json::Value Plan::JSONValue() && {
  json::List commands;
  commands.reserve(Commands.size());
  for (Command& c : Commands) commands.push_back(std::move(c).JSONValue());
  // Swapping with an empty vector releases the storage of the moved-from commands before the
  // groups are built; clear() would keep the capacity.
  std::vector<Command>().swap(Commands);
  json::List groups;
  for (PlanGroup& g : ParallelGroups) {
    json::Object o;
    o.emplace("commandIds", admit::StringSliceToAny(std::move(g.CommandIDs)));
    o.emplace("parallelGroup", std::move(g.ParallelGroup));
    groups.emplace_back(std::move(o));
  }
  json::Object out;
  out.emplace("commands", std::move(commands));
  out.emplace("parallelGroups", std::move(groups));
  return json::Value(std::move(out));
}

}  // namespace corvane::witnesscommand
