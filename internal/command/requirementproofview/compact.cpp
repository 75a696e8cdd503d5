// The compact requirement proof view of a compact proof contract, and its
// Markdown and HTML renderings.
#include <set>

#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/command/requirementproofview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/markdownfmt/markdownfmt.h"

namespace corvane::requirementproofview {
namespace {

namespace bd = browserdoc;
namespace md = markdownfmt;

json::Value copied(const json::Value& record, std::string_view key) {
  const json::Value* v = record.Find(key);
  return v == nullptr ? json::Value(nullptr) : *v;
}

json::Value compactWitnessRoute(const json::Value& bindingRecordID, const json::Value& witness) {
  return json::Object{{"bindingRecordId", bindingRecordID},
                      {"environmentClasses", copied(witness, "environmentClasses")},
                      {"resolutionOrderIndex", copied(witness, "resolutionOrderIndex")},
                      {"role", copied(witness, "role")},
                      {"selector", copied(witness, "selector")},
                      {"verifyCommands", copied(witness, "verifyCommandRefs")},
                      {"witnessRouteId", copied(witness, "witnessRouteId")}};
}

json::Value compactBinding(const json::Value& binding) {
  static const json::Value none;
  const json::Value* witnesses = binding.Find("testWitnesses");
  const json::Value& w = witnesses != nullptr ? *witnesses : none;
  const json::Value falsification = copied(w, "falsification"), positive = copied(w, "positive");
  const json::Value id = copied(binding, "bindingRecordId");
  json::Object row;
  for (const char* key :
       {"bindingRecordId", "blockingStatus", "declaredMutationResistanceClaimId", "invariantRole", "ownedInvariant",
        "preconditioned", "requiredEnvironmentClasses", "requirementId", "scenarioId", "surfaceId", "verifyCommands"})
    row[key] = copied(binding, key);
  row["declaredWitnessRoutes"] = json::List{compactWitnessRoute(id, falsification), compactWitnessRoute(id, positive)};
  return row;
}

bool preconditioned(const json::Value& row) {
  const json::Value* v = row.Find("preconditioned");
  return v != nullptr && v->IsBool() && v->AsBool();
}

std::string boolText(bool b) { return b ? "true" : "false"; }

std::string indexText(const json::Value& route) {
  const json::Value* v = route.Find("resolutionOrderIndex");
  if (v != nullptr && v->IsInteger()) return std::to_string(v->AsInteger());
  if (v != nullptr && v->IsNumber()) return std::string(v->AsNumber());
  return "0";
}

std::vector<std::string> localClasses(const json::Value& view) {
  const json::Value* policy = view.Find("localEnvironmentPolicy");
  return policy == nullptr ? std::vector<std::string>{} : stringArray(*policy, "localEnvironmentClasses");
}

std::vector<std::string> compactRouteLabels(const json::Value& row) {
  std::vector<std::string> out;
  for (const json::Value& r : anyArray(row, "declaredWitnessRoutes"))
    out.push_back(stringValue(r, "role") + ": " + stringValue(r, "selector"));
  return out;
}

std::vector<std::string> compactRouteSearchValues(const json::Value& row) {
  std::vector<std::string> out;
  for (const json::Value& r : anyArray(row, "declaredWitnessRoutes")) {
    out.push_back(stringValue(r, "role"));
    out.push_back(stringValue(r, "selector"));
    out.push_back(stringValue(r, "witnessRouteId"));
    append(out, stringArray(r, "environmentClasses"));
    append(out, stringArray(r, "verifyCommands"));
  }
  return out;
}

bd::Fragment compactProofBindingBody(const json::Value& row) {
  bd::Fragment list = bd::DefinitionList({
      {"Binding record", bd::Code(stringValue(row, "bindingRecordId"))},
      {"Requirement", bd::Text(stringValue(row, "requirementId"))},
      {"Surface", bd::Text(stringValue(row, "surfaceId"))},
      {"Scenario", bd::Text(stringValue(row, "scenarioId"))},
      {"Invariant role", bd::Text(stringValue(row, "invariantRole"))},
      {"Blocking", bd::Text(stringValue(row, "blockingStatus"))},
      {"Preconditioned", bd::Text(boolText(preconditioned(row)))},
      {"Caller mutation-resistance claim", bd::Code(stringValue(row, "declaredMutationResistanceClaimId"))},
      {"Commands", bd::ListOrNone(stringArray(row, "verifyCommands"), true)},
      {"Environments", bd::ListOrNone(stringArray(row, "requiredEnvironmentClasses"), false)},
  });
  std::vector<bd::DefinitionItem> routes;
  for (const json::Value& r : anyArray(row, "declaredWitnessRoutes")) {
    const std::string role = stringValue(r, "role");
    routes.push_back({role + " route", bd::Code(stringValue(r, "witnessRouteId"))});
    routes.push_back({role + " selector", bd::Code(stringValue(r, "selector"))});
    routes.push_back({role + " resolution order", bd::Text(indexText(r))});
    routes.push_back({role + " commands", bd::ListOrNone(stringArray(r, "verifyCommands"), true)});
  }
  return bd::Concat({list, bd::Details("Declared witness routes", {bd::DefinitionList(routes)})});
}

}  // namespace

json::Value compactView(const json::Value& raw, const Options& options) {
  auto [projection, exitCode] = requirementbinding::BuildResolver(raw, options.LocalEnvironmentClasses);
  (void)exitCode;  // a failure throws
  json::List rows;
  std::set<std::string> requirementIDs;
  int64_t preconditionedCount = 0;
  for (const json::Value& binding : anyArray(projection, "bindings")) {
    json::Value row = compactBinding(binding);
    requirementIDs.insert(stringValue(row, "requirementId"));
    if (preconditioned(row)) ++preconditionedCount;
    rows.push_back(std::move(row));
  }
  std::vector<std::string> nonClaims = defaultNonClaims();
  append(nonClaims, stringArray(projection, "nonClaims"));
  nonClaims.push_back("Compact requirement proof views are rendered from explicit compact contract facts only.");
  nonClaims.push_back(
      "Compact requirement proof views do not infer spec paths, owner routes, or local environment policy.");
  const size_t bindingCount = rows.size();
  // Members are emplaced in key order: an initializer list would copy the rows.
  json::Object view;
  view.reserve(11);
  view.emplace("authority", "lookup_only");
  view.emplace("bindingCount", bindingCount);
  view.emplace("bindings", std::move(rows));
  view.emplace("commandCount", anyArray(projection, "commands").size());
  view.emplace("contractId", copied(projection, "contractId"));
  view.emplace("localEnvironmentPolicy", copied(projection, "localEnvironmentPolicy"));
  view.emplace("nonClaims", admit::StringSliceToAny(sortedUnique(std::move(nonClaims))));
  view.emplace("preconditionedBindingCount", preconditionedCount);
  view.emplace("requirementCount", requirementIDs.size());
  view.emplace("schemaVersion", 2);
  view.emplace("viewKind", compactViewKind);
  return view;
}

std::string compactMarkdown(const json::Value& view) {
  std::vector<std::string> lines = {
      "# Compact Requirement Proof View: " + md::Text(stringValue(view, "contractId")),
      "",
      "Authority: " + md::Text(stringValue(view, "authority")),
      errors::Format("Bindings: %d", {intValue(view, "bindingCount")}),
      errors::Format("Requirements: %d", {intValue(view, "requirementCount")}),
      errors::Format("Preconditioned bindings: %d", {intValue(view, "preconditionedBindingCount")}),
      errors::Format("Commands: %d", {intValue(view, "commandCount")}),
      "Local environment policy: " + plainListOrNone(localClasses(view)),
      "",
      "## Bindings",
      "",
  };
  const json::List& rows = anyArray(view, "bindings");
  if (rows.empty()) lines.insert(lines.end(), {"No bindings declared.", ""});
  for (const json::Value& row : rows) {
    lines.insert(lines.end(), {
                                  "### " + md::Text(stringValue(row, "requirementId")) + " / " +
                                      md::Text(stringValue(row, "scenarioId")),
                                  "",
                                  "- Binding record: " + md::CodeSpan(stringValue(row, "bindingRecordId")),
                                  "- Surface: " + md::Text(stringValue(row, "surfaceId")),
                                  "- Invariant: " + md::Text(stringValue(row, "ownedInvariant")),
                                  "- Invariant role: " + md::Text(stringValue(row, "invariantRole")),
                                  "- Blocking: " + md::Text(stringValue(row, "blockingStatus")),
                                  "- Preconditioned: " + boolText(preconditioned(row)),
                                  "- Caller mutation-resistance claim: " +
                                      md::CodeSpan(stringValue(row, "declaredMutationResistanceClaimId")),
                                  "- Commands: " + md::CodeListOrNone(stringArray(row, "verifyCommands")),
                                  "- Environments: " + plainListOrNone(stringArray(row, "requiredEnvironmentClasses")),
                              });
    for (const json::Value& r : anyArray(row, "declaredWitnessRoutes")) {
      lines.push_back("- " + md::Text(stringValue(r, "role")) +
                      " witness: " + md::CodeSpan(stringValue(r, "selector")));
      lines.push_back("  route: " + md::CodeSpan(stringValue(r, "witnessRouteId")) + "; order: " + indexText(r) +
                      "; commands: " + md::CodeListOrNone(stringArray(r, "verifyCommands")));
    }
    lines.push_back("");
  }
  lines.insert(lines.end(), {"## View Non-Claims", ""});
  for (const std::string& c : stringArray(view, "nonClaims")) lines.push_back("- " + md::Text(c));
  lines.push_back("");
  return errors::JoinText(lines, "\n");
}

std::string compactHTML(const json::Value& view) {
  const json::List& rows = anyArray(view, "bindings");
  bd::Document doc;
  doc.Title = "Compact Requirement Proof View: " + stringValue(view, "contractId");
  doc.Authority = stringValue(view, "authority");
  doc.SummaryItems = {
      bd::Summary("Bindings", std::to_string(intValue(view, "bindingCount")), false),
      bd::Summary("Requirements", std::to_string(intValue(view, "requirementCount")), false),
      bd::Summary("Preconditioned bindings", std::to_string(intValue(view, "preconditionedBindingCount")), false),
      bd::Summary("Commands", std::to_string(intValue(view, "commandCount")), false),
      // The list is already markup: it goes in as a fragment, escaped once.
      bd::SummaryItem{"Local environment policy", bd::ListOrNone(localClasses(view), false)},
  };
  std::map<std::string, int64_t> environmentCounts;
  for (const json::Value& row : rows)
    for (const std::string& c : stringArray(row, "requiredEnvironmentClasses")) ++environmentCounts[c];
  doc.HierarchySections = {{"Surface hierarchy", countHierarchy(rows, "surfaceId", "surface:")},
                           {"Environment classes", hierarchyFromCounts(environmentCounts, "")}};
  std::vector<std::string> surfaces, blocking, roles, preconditionedValues;
  bd::Table table;
  table.Columns = {{"binding", "Binding"},
                   {"requirement", "Requirement"},
                   {"surface", "Surface"},
                   {"scenario", "Scenario"},
                   {"invariant", "Invariant"},
                   {"blocking", "Blocking"},
                   {"preconditioned", "Preconditioned"},
                   {"commands", "Commands"},
                   {"witnesses", "Witnesses"}};
  for (const json::Value& row : rows) {
    const std::string id = stringValue(row, "bindingRecordId"), requirement = stringValue(row, "requirementId"),
                      surface = stringValue(row, "surfaceId"), scenario = stringValue(row, "scenarioId"),
                      role = stringValue(row, "invariantRole"), invariant = stringValue(row, "ownedInvariant"),
                      status = stringValue(row, "blockingStatus"), pre = boolText(preconditioned(row));
    surfaces.push_back(surface);
    blocking.push_back(status);
    roles.push_back(role);
    preconditionedValues.push_back(pre);
    std::vector<bd::FilterValue> filters = {
        {"surface", surface}, {"blocking", status}, {"invariant-role", role}, {"preconditioned", pre}};
    const std::vector<std::string> commands = stringArray(row, "verifyCommands");
    const std::vector<std::string> routeSearch = compactRouteSearchValues(row);
    std::vector<std::string> cardSearch = {
        id,       requirement, surface,
        scenario, role,        invariant,
        status,   pre,         stringValue(row, "declaredMutationResistanceClaimId")};
    append(cardSearch, commands);
    append(cardSearch, stringArray(row, "requiredEnvironmentClasses"));
    append(cardSearch, routeSearch);
    doc.Cards.push_back({id, invariant, "surface:" + surface, "Surface: " + surface, compactProofBindingBody(row),
                         bd::SearchText(cardSearch), filters});
    std::vector<std::string> rowSearch = {id, requirement, surface, scenario, invariant, status, pre};
    append(rowSearch, commands);
    append(rowSearch, routeSearch);
    table.Rows.push_back({id,
                          {bd::TableCell("binding", id, true),
                           bd::TableCell("requirement", requirement, true),
                           bd::TableCell("surface", surface, false),
                           bd::TableCell("scenario", scenario, false),
                           bd::TableCell("invariant", invariant, false),
                           bd::TableCell("blocking", status, false),
                           bd::TableCell("preconditioned", pre, false),
                           {"commands", bd::ListOrNone(commands, true)},
                           {"witnesses", bd::ListOrNone(compactRouteLabels(row), true)}},
                          bd::SearchText(rowSearch),
                          filters});
  }
  doc.Filters = {bd::NewFilter("surface", "Surface", std::move(surfaces)),
                 bd::NewFilter("blocking", "Blocking", std::move(blocking)),
                 bd::NewFilter("invariant-role", "Invariant role", std::move(roles)),
                 bd::NewFilter("preconditioned", "Preconditioned", std::move(preconditionedValues))};
  doc.Table = std::move(table);
  doc.NonClaims = stringArray(view, "nonClaims");
  return bd::HTML(doc);
}

}  // namespace corvane::requirementproofview
