// Re-admission of the proof projection of each requirement row: scenarios,
// declared witness routes with their content-addressed ids recomputed, and the
// row lists that are unions of the scenarios' lists.
#include <algorithm>
#include <tuple>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/scenarioidentity/scenarioidentity.h"

namespace corvane::requirementcoverageview {
namespace {

namespace cpc = ::corvane::compactproofcontract;

std::string at(const std::string& context, size_t i) {
  return errors::Format("%s[%d]", {context, static_cast<int64_t>(i)});
}

struct admittedCoverageScenario {
  std::string bindingRecordID;
  std::vector<std::string> bindingVerifyCommands;
  std::vector<std::string> commandIDs;
  std::vector<declaredWitnessRoute> declaredWitnessRoutes;
  std::vector<std::string> environmentClasses;
  std::vector<std::string> requiredEnvironmentClasses;
  std::string requirementID;
  std::string scenarioID;
  std::string surfaceID;
  std::vector<std::string> verifyCommands;
  std::string witnessID;
};

std::vector<std::string> unionOf(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return sortedUnique(std::move(a));
}

// Returns the scenario id and, in compact mode, its surface id.
std::pair<std::string, std::string> admitCoverageScenarioID(const json::Value& raw, std::string_view mode,
                                                            const std::string& context) {
  if (mode != "compact") return {admit::RuleID(raw, context), ""};
  const std::string trimmed = admit::NonEmptyText(raw, context);
  if (!raw.IsString() || raw.AsString() != trimmed) errors::Fail("%s must be canonical non-empty text", {context});
  scenarioidentity::Scoped scoped = scenarioidentity::AdmitScoped(trimmed, context);
  return {scoped.id, scoped.surfaceID};
}

std::vector<std::string> admitProjectedCommands(const json::Value& raw, const std::string& context) {
  std::vector<std::string> commands = admit::PreserveSortedTextArray(raw, context, true);
  for (size_t i = 0; i < commands.size(); ++i) admit::DisplayOnlyCommandText(json::Value(commands[i]), at(context, i));
  return commands;
}

// Admits one route; `previous`, when given, is the route id its own must
// follow.
declaredWitnessRoute admitDeclaredWitnessRoute(const json::Value& item, const std::string& c,
                                               const std::string* previous, const std::string& listContext) {
  if (!item.IsObject()) errors::Fail("%s must be an object", {c});
  admit::KnownKeys(item.AsObject(),
                   {"bindingRecordId", "environmentClasses", "requirementId", "resolutionOrderIndex", "role",
                    "scenarioId", "selector", "surfaceId", "verifyCommands", "witnessRouteId"},
                   c);
  declaredWitnessRoute r;
  r.BindingRecordID = admit::SHA256Ref(admit::Member(item, "bindingRecordId"), sub(c, "bindingRecordId"));
  r.RequirementID = admit::RuleID(admit::Member(item, "requirementId"), sub(c, "requirementId"));
  r.SurfaceID = admit::RuleID(admit::Member(item, "surfaceId"), sub(c, "surfaceId"));
  std::string surface;
  std::tie(r.ScenarioID, surface) =
      admitCoverageScenarioID(admit::Member(item, "scenarioId"), "compact", sub(c, "scenarioId"));
  if (surface != r.SurfaceID) errors::Fail("%s scenarioId must be scoped to surfaceId", {c});
  if (cpc::BindingRecordID({r.RequirementID, r.ScenarioID, r.SurfaceID}) != r.BindingRecordID)
    errors::Fail("%s bindingRecordId does not match its requirement, surface, and scenario identity", {c});
  r.Role = admit::Enum(admit::Member(item, "role"), {"falsification", "positive"}, sub(c, "role"));
  r.Selector = cpc::AdmitWitnessSelector(stringValue(item.Find("selector")), sub(c, "selector"));
  const std::string routeID = admit::SHA256Ref(admit::Member(item, "witnessRouteId"), sub(c, "witnessRouteId"));
  if (cpc::WitnessRouteID(r.BindingRecordID, r.Role, r.Selector) != routeID)
    errors::Fail("%s witnessRouteId does not match its binding, role, and selector identity", {c});
  if (previous && !(routeID > *previous)) errors::Fail("%s must be sorted and unique by witnessRouteId", {listContext});
  r.WitnessRouteID = routeID;
  r.EnvironmentClasses = admitProjectedRuleIDs(admit::Member(item, "environmentClasses"), sub(c, "environmentClasses"));
  r.VerifyCommands = admitProjectedCommands(admit::Member(item, "verifyCommands"), sub(c, "verifyCommands"));
  r.ResolutionOrder = cpc::AdmitProjectedResolutionOrderIndex(admit::Member(item, "resolutionOrderIndex"),
                                                              sub(c, "resolutionOrderIndex"));
  return r;
}

// A route value already admitted, and what its admission returned.
struct admittedRoute {
  const json::Value* raw;
  const declaredWitnessRoute* route;
};

// Admits a list of routes in order. A route equal to one of `known` would
// admit to the same facts, so those are taken instead of admitting it again.
std::vector<declaredWitnessRoute> admitDeclaredWitnessRoutes(const json::Value& raw, const std::string& context,
                                                             const std::vector<admittedRoute>& known = {}) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<declaredWitnessRoute> out;
  out.reserve(raw.AsList().size());
  for (size_t i = 0; i < raw.AsList().size(); ++i) {
    const json::Value& item = raw.AsList()[i];
    const std::string* previous = i > 0 ? &out.back().WitnessRouteID : nullptr;
    const json::Value* id = item.Find("witnessRouteId");
    const declaredWitnessRoute* same = nullptr;
    if (id && id->IsString())
      for (const admittedRoute& k : known)
        if (k.route->WitnessRouteID == id->AsString() && *k.raw == item) {
          same = k.route;
          break;
        }
    if (!same) {
      out.push_back(admitDeclaredWitnessRoute(item, at(context, i), previous, context));
      continue;
    }
    if (previous && !(same->WitnessRouteID > *previous))
      errors::Fail("%s must be sorted and unique by witnessRouteId", {context});
    out.push_back(*same);
  }
  return out;
}

void admitScenarioRouteClosure(const std::vector<declaredWitnessRoute>& routes, const admittedCoverageScenario& s,
                               const std::string& context) {
  if (routes.size() != 2) errors::Fail("%s must retain exactly positive and falsification witness routes", {context});
  for (const auto& r : routes)
    if (r.BindingRecordID != s.bindingRecordID || r.RequirementID != s.requirementID || r.SurfaceID != s.surfaceID ||
        r.ScenarioID != s.scenarioID)
      errors::Fail("%s declared witness route identity does not match its scenario", {context});
  if (routes[0].Role == routes[1].Role)
    errors::Fail("%s must retain one positive and one falsification witness route", {context});
}

std::vector<admittedCoverageScenario> admitCoverageScenarios(const json::Value& raw, std::string_view mode,
                                                             const std::string& parent, const std::string& context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<admittedCoverageScenario> out;
  for (size_t i = 0; i < raw.AsList().size(); ++i) {
    const json::Value& item = raw.AsList()[i];
    const std::string c = at(context, i);
    if (!item.IsObject()) errors::Fail("%s must be an object", {c});
    admittedCoverageScenario s;
    s.environmentClasses =
        admitProjectedRuleIDs(admit::Member(item, "environmentClasses"), sub(c, "environmentClasses"));
    s.verifyCommands = admitProjectedCommands(admit::Member(item, "verifyCommands"), sub(c, "verifyCommands"));
    std::string surface;
    std::tie(s.scenarioID, surface) =
        admitCoverageScenarioID(admit::Member(item, "scenarioId"), mode, sub(c, "scenarioId"));
    if (i > 0 && !(s.scenarioID > out.back().scenarioID))
      errors::Fail("%s must be sorted and unique by scenarioId", {context});
    if (mode == "compact") {
      s.bindingVerifyCommands =
          admitProjectedCommands(admit::Member(item, "bindingVerifyCommands"), sub(c, "bindingVerifyCommands"));
      s.requiredEnvironmentClasses = admitProjectedRuleIDs(admit::Member(item, "requiredEnvironmentClasses"),
                                                           sub(c, "requiredEnvironmentClasses"));
      s.requirementID = admit::RuleID(admit::Member(item, "requirementId"), sub(c, "requirementId"));
      if (s.requirementID != parent) errors::Fail("%s requirementId must match its parent requirement row", {c});
      s.surfaceID = admit::RuleID(admit::Member(item, "surfaceId"), sub(c, "surfaceId"));
      if (s.surfaceID != surface) errors::Fail("%s scenarioId must be scoped to surfaceId", {c});
      s.bindingRecordID = admit::SHA256Ref(admit::Member(item, "bindingRecordId"), sub(c, "bindingRecordId"));
      if (cpc::BindingRecordID({s.requirementID, s.scenarioID, s.surfaceID}) != s.bindingRecordID)
        errors::Fail("%s bindingRecordId does not match its requirement, surface, and scenario identity", {c});
      s.declaredWitnessRoutes =
          admitDeclaredWitnessRoutes(admit::Member(item, "declaredWitnessRoutes"), sub(c, "declaredWitnessRoutes"));
      admitScenarioRouteClosure(s.declaredWitnessRoutes, s, c);
      std::vector<std::string> classes = s.requiredEnvironmentClasses, verify = s.bindingVerifyCommands;
      for (const auto& r : s.declaredWitnessRoutes) {
        classes = unionOf(std::move(classes), r.EnvironmentClasses);
        verify = unionOf(std::move(verify), r.VerifyCommands);
      }
      if (s.environmentClasses != sortedUnique(std::move(classes)))
        errors::Fail("%s environmentClasses are not derived from requiredEnvironmentClasses and declaredWitnessRoutes",
                     {c});
      if (s.verifyCommands != sortedUnique(std::move(verify)))
        errors::Fail("%s verifyCommands are not derived from bindingVerifyCommands and declaredWitnessRoutes", {c});
    } else {
      s.commandIDs = admitProjectedRuleIDs(admit::Member(item, "commandIds"), sub(c, "commandIds"));
      s.witnessID = stringValue(item.Find("witnessId"));
      const std::string kind = stringValue(item.Find("witnessKind")), path = stringValue(item.Find("witnessPath"));
      if (!s.verifyCommands.empty())
        errors::Fail("%s structured scenario must not project compact verify commands", {c});
      admit::RuleID(json::Value(s.witnessID), sub(c, "witnessId"));
      admit::RuleID(json::Value(kind), sub(c, "witnessKind"));
      admit::SafeRepoRelativePath(path, sub(c, "witnessPath"));
    }
    out.push_back(std::move(s));
  }
  return out;
}

int compareLists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

template <typename T>
int compare3(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int compareRouteFacts(const declaredWitnessRoute& a, const declaredWitnessRoute& b) {
  // Each fact is compared only while the ones before are equal.
  if (int c = compare3(a.WitnessRouteID, b.WitnessRouteID)) return c;
  if (int c = compare3(a.BindingRecordID, b.BindingRecordID)) return c;
  if (int c = compare3(a.RequirementID, b.RequirementID)) return c;
  if (int c = compare3(a.SurfaceID, b.SurfaceID)) return c;
  if (int c = compare3(a.ScenarioID, b.ScenarioID)) return c;
  if (int c = compare3(a.Role, b.Role)) return c;
  if (int c = compare3(a.Selector, b.Selector)) return c;
  if (int c = compare3(a.ResolutionOrder, b.ResolutionOrder)) return c;
  if (int c = compareLists(a.EnvironmentClasses, b.EnvironmentClasses)) return c;
  return compareLists(a.VerifyCommands, b.VerifyCommands);
}

std::vector<declaredWitnessRoute> canonicalRouteFacts(std::vector<declaredWitnessRoute> routes) {
  std::sort(routes.begin(), routes.end(),
            [](const declaredWitnessRoute& a, const declaredWitnessRoute& b) { return compareRouteFacts(a, b) < 0; });
  return routes;
}

bool equalCanonicalRouteFacts(const std::vector<declaredWitnessRoute>& a, const std::vector<declaredWitnessRoute>& b) {
  if (a.size() != b.size()) return false;
  // The routes are ordered where they lie, through pointers, not copied.
  auto ordered = [](const std::vector<declaredWitnessRoute>& routes) {
    std::vector<const declaredWitnessRoute*> out;
    out.reserve(routes.size());
    for (const auto& r : routes) out.push_back(&r);
    std::sort(out.begin(), out.end(), [](const declaredWitnessRoute* x, const declaredWitnessRoute* y) {
      return compareRouteFacts(*x, *y) < 0;
    });
    return out;
  };
  const std::vector<const declaredWitnessRoute*> ca = ordered(a), cb = ordered(b);
  for (size_t i = 0; i < ca.size(); ++i)
    if (compareRouteFacts(*ca[i], *cb[i]) != 0) return false;
  return true;
}

void admitRequirementProofProjection(const json::Value& row, std::string_view mode,
                                     const std::vector<const tei::Entry*>& entries, const std::string& context) {
  const std::string parent = stringValue(row.Find("requirementId"));
  if (mode == "compact") {
    const std::vector<admittedCoverageScenario> scenarios =
        admitCoverageScenarios(admit::Member(row, "scenarios"), mode, parent, sub(context, "scenarios"));
    if (!wireCountEquals(admit::Member(row, "scenarioCount"), static_cast<int64_t>(scenarios.size())))
      errors::Fail("%s scenarioCount does not match scenarios", {context});
    const std::vector<std::string> commands =
        admitProjectedRuleIDs(admit::Member(row, "commandIds"), sub(context, "commandIds"));
    const std::vector<std::string> classes =
        admitProjectedRuleIDs(admit::Member(row, "environmentClasses"), sub(context, "environmentClasses"));
    const std::vector<std::string> verify =
        admitProjectedCommands(admit::Member(row, "verifyCommands"), sub(context, "verifyCommands"));
    // The row's routes are its scenarios' routes: each equal to one the
    // scenarios admitted takes that admission, so no route is admitted twice.
    std::vector<admittedRoute> known;
    const json::List& rawScenarios = admit::Member(row, "scenarios").AsList();
    for (size_t i = 0; i < scenarios.size(); ++i) {
      const json::List& rawRoutes = admit::Member(rawScenarios[i], "declaredWitnessRoutes").AsList();
      for (size_t j = 0; j < scenarios[i].declaredWitnessRoutes.size(); ++j)
        known.push_back({&rawRoutes[j], &scenarios[i].declaredWitnessRoutes[j]});
    }
    const std::vector<declaredWitnessRoute> routes = admitDeclaredWitnessRoutes(
        admit::Member(row, "declaredWitnessRoutes"), sub(context, "declaredWitnessRoutes"), known);
    std::vector<std::string> wantClasses, wantVerify;
    std::vector<declaredWitnessRoute> wantRoutes;
    for (const auto& s : scenarios) {
      wantClasses.insert(wantClasses.end(), s.environmentClasses.begin(), s.environmentClasses.end());
      wantVerify.insert(wantVerify.end(), s.verifyCommands.begin(), s.verifyCommands.end());
      wantRoutes.insert(wantRoutes.end(), s.declaredWitnessRoutes.begin(), s.declaredWitnessRoutes.end());
    }
    if (classes != sortedUnique(std::move(wantClasses)))
      errors::Fail("%s environmentClasses are not derived from scenarios", {context});
    if (verify != sortedUnique(std::move(wantVerify)))
      errors::Fail("%s verifyCommands are not derived from scenarios", {context});
    if (!equalCanonicalRouteFacts(routes, wantRoutes))
      errors::Fail("%s declaredWitnessRoutes are not the exact scenario route union", {context});
    std::vector<std::string> wantCommands;
    if (!scenarios.empty())
      for (const tei::Entry* e : entries)
        wantCommands.insert(wantCommands.end(), e->CommandRefs.begin(), e->CommandRefs.end());
    if (commands != sortedUnique(std::move(wantCommands)))
      errors::Fail("%s commandIds are not derived from projected tests", {context});
    return;
  }
  const json::Value& proofState = admit::Member(row, "proofState");
  if (!proofState.IsString()) errors::Fail("%s structured proofState must be a string", {context});
  if (!proofState.AsString().empty())
    admit::Enum(proofState, {"explicitly_deferred", "not_bound", "witness_backed"}, sub(context, "proofState"));
  const std::vector<admittedCoverageScenario> scenarios =
      admitCoverageScenarios(admit::Member(row, "scenarios"), mode, "", sub(context, "scenarios"));
  if (!wireCountEquals(admit::Member(row, "scenarioCount"), static_cast<int64_t>(scenarios.size())))
    errors::Fail("%s scenarioCount does not match scenarios", {context});
  if ((proofState.AsString() == "witness_backed") != !scenarios.empty())
    errors::Fail("%s proofState and scenarios are inconsistent", {context});
  const std::vector<std::string> commands =
      admitProjectedRuleIDs(admit::Member(row, "commandIds"), sub(context, "commandIds"));
  const std::vector<std::string> classes =
      admitProjectedRuleIDs(admit::Member(row, "environmentClasses"), sub(context, "environmentClasses"));
  const std::vector<std::string> verify =
      admitProjectedCommands(admit::Member(row, "verifyCommands"), sub(context, "verifyCommands"));
  const std::vector<std::string> witnesses =
      admitProjectedRuleIDs(admit::Member(row, "witnessRefs"), sub(context, "witnessRefs"));
  std::vector<std::string> wantClasses, wantCommands, wantWitnesses;
  for (const auto& s : scenarios) {
    wantClasses.insert(wantClasses.end(), s.environmentClasses.begin(), s.environmentClasses.end());
    wantCommands.insert(wantCommands.end(), s.commandIDs.begin(), s.commandIDs.end());
    wantWitnesses.push_back(s.witnessID);
  }
  if (classes != sortedUnique(std::move(wantClasses)))
    errors::Fail("%s environmentClasses are not derived from scenarios", {context});
  if (commands != sortedUnique(std::move(wantCommands)))
    errors::Fail("%s commandIds are not derived from scenarios", {context});
  if (witnesses != sortedUnique(std::move(wantWitnesses)))
    errors::Fail("%s witnessRefs are not derived from scenarios", {context});
  if (!verify.empty()) errors::Fail("%s structured proof must not project compact verifyCommands", {context});
}

}  // namespace corvane::requirementcoverageview
