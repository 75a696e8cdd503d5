// The structured requirement proof view of a requirement proof binding input,
// and its Markdown and HTML renderings.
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

json::Value unchanged(const json::Value& record, std::string_view key) {
  const json::Value* v = record.Find(key);
  return v == nullptr ? json::Value(nullptr) : *v;
}

json::List textList(const std::vector<std::string>& texts) { return admit::StringSliceToAny(texts); }

json::Value structuredRequirement(const json::Value& requirement) {
  std::vector<std::string> commands, environments, witnessPaths;
  json::List scenarios;
  const json::List& sourceScenarios = anyArray(requirement, "scenarios");
  for (const json::Value& s : sourceScenarios) {
    std::vector<std::string> sc = stringArray(s, "commandIds"), se = stringArray(s, "environmentClasses");
    commands.insert(commands.end(), sc.begin(), sc.end());
    environments.insert(environments.end(), se.begin(), se.end());
    witnessPaths.push_back(stringValue(s, "witnessPath"));
    // Members are emplaced in key order: an initializer list would copy them.
    json::Object scenario;
    scenario.reserve(6);
    scenario.emplace("commandIds", textList(sortedUnique(std::move(sc))));
    scenario.emplace("environmentClasses", textList(sortedUnique(std::move(se))));
    scenario.emplace("scenarioId", unchanged(s, "scenarioId"));
    scenario.emplace("witnessId", unchanged(s, "witnessId"));
    scenario.emplace("witnessKind", unchanged(s, "witnessKind"));
    scenario.emplace("witnessPath", unchanged(s, "witnessPath"));
    scenarios.emplace_back(std::move(scenario));
  }
  json::Object view;
  view.reserve(11);
  view.emplace("claimLevel", unchanged(requirement, "claimLevel"));
  view.emplace("commandIds", textList(sortedUnique(std::move(commands))));
  view.emplace("environmentClasses", textList(sortedUnique(std::move(environments))));
  view.emplace("nonClaims", textList(sortedUnique(stringArray(requirement, "nonClaims"))));
  view.emplace("ownerId", unchanged(requirement, "ownerId"));
  view.emplace("proofState", unchanged(requirement, "proofState"));
  view.emplace("requirementId", unchanged(requirement, "requirementId"));
  view.emplace("scenarioCount", sourceScenarios.size());
  view.emplace("scenarios", std::move(scenarios));
  view.emplace("specPath", unchanged(requirement, "specPath"));
  view.emplace("witnessPaths", textList(sortedUnique(std::move(witnessPaths))));
  return view;
}

std::vector<std::string> scenarioIDs(const json::Value& requirement) {
  std::vector<std::string> out;
  for (const json::Value& s : anyArray(requirement, "scenarios")) out.push_back(stringValue(s, "scenarioId"));
  return out;
}

std::vector<std::string> scenarioSearch(const json::Value& requirement) {
  std::vector<std::string> out;
  for (const json::Value& s : anyArray(requirement, "scenarios")) {
    for (const char* key : {"scenarioId", "witnessId", "witnessKind", "witnessPath"})
      out.push_back(stringValue(s, key));
    for (const char* key : {"commandIds", "environmentClasses"}) {
      std::vector<std::string> texts = stringArray(s, key);
      out.insert(out.end(), texts.begin(), texts.end());
    }
  }
  std::vector<std::string> nonClaims = stringArray(requirement, "nonClaims");
  out.insert(out.end(), nonClaims.begin(), nonClaims.end());
  return out;
}

bd::Fragment structuredScenariosHTML(const json::List& scenarios) {
  if (scenarios.empty()) return bd::Text("none");
  std::vector<bd::Fragment> sections;
  for (const json::Value& s : scenarios) {
    sections.push_back(bd::Section(
        stringValue(s, "scenarioId"),
        {bd::DefinitionList({{"Witness id", bd::Text(stringValue(s, "witnessId"))},
                             {"Witness kind", bd::Text(stringValue(s, "witnessKind"))},
                             {"Witness path", bd::Code(stringValue(s, "witnessPath"))},
                             {"Commands", bd::ListOrNone(stringArray(s, "commandIds"), true)},
                             {"Environments", bd::ListOrNone(stringArray(s, "environmentClasses"), false)}})}));
  }
  return bd::Concat(sections);
}

bd::Fragment proofRequirementBody(const json::Value& r) {
  return bd::Concat({
      bd::DefinitionList({{"Owner", bd::Text(stringValue(r, "ownerId"))},
                          {"Claim level", bd::Text(stringValue(r, "claimLevel"))},
                          {"Proof state", bd::Text(stringValue(r, "proofState"))},
                          {"Scenarios", bd::Text(std::to_string(intValue(r, "scenarioCount")))},
                          {"Commands", bd::ListOrNone(stringArray(r, "commandIds"), true)},
                          {"Environments", bd::ListOrNone(stringArray(r, "environmentClasses"), false)},
                          {"Witness paths", bd::ListOrNone(stringArray(r, "witnessPaths"), true)}}),
      bd::Details("Scenarios and test witnesses", {structuredScenariosHTML(anyArray(r, "scenarios"))}),
      bd::Heading(3, "Non-claims"),
      bd::ListOrNone(stringArray(r, "nonClaims"), false),
  });
}

void append(std::vector<std::string>& out, const std::vector<std::string>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

json::Value structuredView(const json::Value& raw, const Options& options) {
  const std::string scope = options.Scope.empty() ? "slice" : options.Scope;
  if (scope != "graph" && scope != "slice") errors::Fail("--scope must be graph or slice");
  requirementbinding::Result built = requirementbinding::Build(raw);
  if (built.Record.State != "passed")
    errors::Fail("cannot build requirement proof view from failed requirement proof bindings");
  const json::List* source = &anyArray(built.Graph, "requirements");
  int64_t omitted = 0;
  if (scope == "slice") {
    source = &anyArray(built.Slice, "selectedRequirements");
    omitted = intValue(built.Slice, "omittedRequirementCount");
  }
  json::List requirements;
  requirements.reserve(source->size());
  std::set<std::string> commandIDs;
  for (const json::Value& r : *source) {
    json::Value view = structuredRequirement(r);
    for (const std::string& c : stringArray(view, "commandIds")) commandIDs.insert(c);
    requirements.push_back(std::move(view));
  }
  std::vector<std::string> nonClaims = defaultNonClaims();
  append(nonClaims, stringArray(built.Graph, "nonClaims"));
  const size_t count = requirements.size();
  json::Object view;
  view.reserve(10);
  view.emplace("authority", "lookup_only");
  view.emplace("bindingId", unchanged(built.Graph, "bindingId"));
  view.emplace("commandCount", commandIDs.size());
  view.emplace("nonClaims", textList(sortedUnique(std::move(nonClaims))));
  view.emplace("omittedRequirementCount", omitted);
  view.emplace("requirementCount", count);
  view.emplace("requirements", std::move(requirements));
  view.emplace("schemaVersion", 1);
  view.emplace("scope", scope);
  view.emplace("viewKind", structuredViewKind);
  return view;
}

std::string markdown(const json::Value& view) {
  std::vector<std::string> lines = {
      "# Requirement Proof View: " + md::Text(stringValue(view, "bindingId")),
      "",
      "Authority: " + md::Text(stringValue(view, "authority")),
      "Scope: " + md::Text(stringValue(view, "scope")),
      errors::Format("Requirements: %d", {intValue(view, "requirementCount")}),
      errors::Format("Omitted requirements: %d", {intValue(view, "omittedRequirementCount")}),
      errors::Format("Commands: %d", {intValue(view, "commandCount")}),
      "",
      "## Requirements",
      "",
  };
  const json::List& requirements = anyArray(view, "requirements");
  if (requirements.empty()) lines.insert(lines.end(), {"No requirements selected.", ""});
  for (const json::Value& r : requirements) {
    lines.insert(lines.end(), {
                                  "### " + md::Text(stringValue(r, "requirementId")),
                                  "",
                                  "- Owner: " + md::Text(stringValue(r, "ownerId")),
                                  "- Spec: " + md::CodeSpan(stringValue(r, "specPath")),
                                  "- Claim level: " + md::Text(stringValue(r, "claimLevel")),
                                  "- Proof state: " + md::Text(stringValue(r, "proofState")),
                                  errors::Format("- Scenarios: %d", {intValue(r, "scenarioCount")}),
                                  "- Commands: " + md::CodeListOrNone(stringArray(r, "commandIds")),
                                  "- Environments: " + plainListOrNone(stringArray(r, "environmentClasses")),
                                  "- Witness paths: " + md::CodeListOrNone(stringArray(r, "witnessPaths")),
                                  "",
                                  "Non-claims:",
                                  "",
                              });
    for (const std::string& c : stringArray(r, "nonClaims")) lines.push_back("- " + md::Text(c));
    lines.push_back("");
  }
  lines.insert(lines.end(), {"## View Non-Claims", ""});
  for (const std::string& c : stringArray(view, "nonClaims")) lines.push_back("- " + md::Text(c));
  lines.push_back("");
  return joinLines(lines);
}

std::string html(const json::Value& view) {
  const json::List& requirements = anyArray(view, "requirements");
  bd::Document doc;
  doc.Title = "Requirement Proof View: " + stringValue(view, "bindingId");
  doc.Authority = stringValue(view, "authority");
  doc.SummaryItems = {
      bd::Summary("Scope", stringValue(view, "scope"), false),
      bd::Summary("Requirements", std::to_string(intValue(view, "requirementCount")), false),
      bd::Summary("Omitted requirements", std::to_string(intValue(view, "omittedRequirementCount")), false),
      bd::Summary("Commands", std::to_string(intValue(view, "commandCount")), false)};
  doc.HierarchySections = {{"Specification hierarchy", countHierarchy(requirements, "specPath", "")},
                           {"Owners", countHierarchy(requirements, "ownerId", "owner:")}};
  std::vector<std::string> owners, claimLevels, proofStates;
  bd::Table table;
  table.Columns = {{"requirement", "Requirement"}, {"owner", "Owner"},      {"spec", "Spec"},
                   {"claimLevel", "Claim"},        {"proofState", "Proof"}, {"scenarios", "Scenarios"},
                   {"commands", "Commands"}};
  for (const json::Value& r : requirements) {
    const std::string id = stringValue(r, "requirementId"), owner = stringValue(r, "ownerId"),
                      spec = stringValue(r, "specPath"), claim = stringValue(r, "claimLevel"),
                      proof = stringValue(r, "proofState");
    owners.push_back(owner);
    claimLevels.push_back(claim);
    proofStates.push_back(proof);
    std::vector<bd::FilterValue> filters = {{"owner", owner}, {"claim-level", claim}, {"proof-state", proof}};
    const std::vector<std::string> commands = stringArray(r, "commandIds");
    std::vector<std::string> cardSearch = {id, owner, spec, claim, proof};
    append(cardSearch, commands);
    append(cardSearch, stringArray(r, "environmentClasses"));
    append(cardSearch, stringArray(r, "witnessPaths"));
    append(cardSearch, scenarioSearch(r));
    doc.Cards.push_back(
        {id, spec, "owner:" + owner, "Owner: " + owner, proofRequirementBody(r), bd::SearchText(cardSearch), filters});
    std::vector<std::string> rowSearch = {id, owner, spec, claim, proof};
    append(rowSearch, commands);
    append(rowSearch, scenarioIDs(r));
    table.Rows.push_back({id,
                          {bd::TableCell("requirement", id, true),
                           bd::TableCell("owner", owner, false),
                           bd::TableCell("spec", spec, true),
                           bd::TableCell("claimLevel", claim, false),
                           bd::TableCell("proofState", proof, false),
                           bd::TableCell("scenarios", std::to_string(intValue(r, "scenarioCount")), false),
                           {"commands", bd::ListOrNone(commands, true)}},
                          bd::SearchText(rowSearch),
                          filters});
  }
  doc.Filters = {bd::NewFilter("owner", "Owner", std::move(owners)),
                 bd::NewFilter("claim-level", "Claim level", std::move(claimLevels)),
                 bd::NewFilter("proof-state", "Proof state", std::move(proofStates))};
  doc.Table = std::move(table);
  doc.NonClaims = stringArray(view, "nonClaims");
  return bd::HTML(doc);
}

}  // namespace corvane::requirementproofview
