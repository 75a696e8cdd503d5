// Deterministic plans of admitted witness commands.
#include <algorithm>
#include <map>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/witnesscommand/witnesscommand.h"

namespace corvane::witnesscommand {

Plan PlanCommands(const std::vector<Command>& commands) {
  std::vector<std::string> ids;
  for (const Command& c : commands) ids.push_back(c.ID);
  std::sort(ids.begin(), ids.end());
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
    errors::Fail("%s must be sorted and unique", {"witness command ids"});
  }
  Plan plan;
  plan.Commands = commands;
  std::sort(plan.Commands.begin(), plan.Commands.end(), [](const Command& a, const Command& b) { return a.ID < b.ID; });
  std::map<std::string, std::vector<std::string>> groups;
  for (const Command& c : plan.Commands) groups[c.ParallelGroup].push_back(c.ID);
  for (auto& [name, members] : groups) {
    std::sort(members.begin(), members.end());
    plan.ParallelGroups.push_back(PlanGroup{std::move(members), name});
  }
  return plan;
}

json::Value Plan::JSONValue() const {
  json::List commands;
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

}  // namespace corvane::witnesscommand
