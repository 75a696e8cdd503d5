// The structured requirement proof view of a requirement proof binding input,
// and its Markdown and HTML renderings.
#include <map>
#include <set>
#include <span>

#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/command/requirementproofview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/markdownfmt/markdownfmt.h"

namespace corvane::requirementproofview {
namespace {

namespace bd = browserdoc;
namespace md = markdownfmt;

using requirementbinding::Binding;
using requirementbinding::Requirement;

json::List textList(const std::vector<std::string>& texts) { return admit::StringSliceToAny(texts); }

json::Value scenarioRecord(const Binding& b) {
  // Members are emplaced in key order: an initializer list would copy them.
  json::Object scenario;
  scenario.reserve(6);
  scenario.emplace("commandIds", textList(b.CommandIDs));
  scenario.emplace("environmentClasses", textList(b.EnvironmentClasses));
  scenario.emplace("scenarioId", b.ScenarioID);
  scenario.emplace("witnessId", b.WitnessID);
  scenario.emplace("witnessKind", b.WitnessKind);
  scenario.emplace("witnessPath", b.WitnessPath);
  return scenario;
}

json::Value requirementRecord(const structuredRequirement& r) {
  json::List scenarios;
  scenarios.reserve(r.Scenarios.size());
  for (const Binding& b : r.Scenarios) scenarios.push_back(scenarioRecord(b));
  const Requirement& q = *r.Source;
  json::Object view;
  view.reserve(11);
  view.emplace("claimLevel", q.ClaimLevel);
  view.emplace("commandIds", textList(r.CommandIDs));
  view.emplace("environmentClasses", textList(r.EnvironmentClasses));
  view.emplace("nonClaims", textList(q.NonClaims));
  view.emplace("ownerId", q.OwnerID);
  view.emplace("proofState", q.ProofState);
  view.emplace("requirementId", q.RequirementID);
  view.emplace("scenarioCount", r.Scenarios.size());
  view.emplace("scenarios", std::move(scenarios));
  view.emplace("specPath", q.SpecPath);
  view.emplace("witnessPaths", textList(r.WitnessPaths));
  return view;
}

void append(std::vector<std::string_view>& out, const std::vector<std::string>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// The search text of a requirement's card: its own fields, its unions, each
// scenario's fields and its non-claims.
std::string cardSearch(const structuredRequirement& r) {
  const Requirement& q = *r.Source;
  std::vector<std::string_view> out = {q.RequirementID, q.OwnerID, q.SpecPath, q.ClaimLevel, q.ProofState};
  append(out, r.CommandIDs);
  append(out, r.EnvironmentClasses);
  append(out, r.WitnessPaths);
  for (const Binding& b : r.Scenarios) {
    out.insert(out.end(), {b.ScenarioID, b.WitnessID, b.WitnessKind, b.WitnessPath});
    append(out, b.CommandIDs);
    append(out, b.EnvironmentClasses);
  }
  append(out, q.NonClaims);
  return bd::SearchTextOf(out);
}

std::string rowSearch(const structuredRequirement& r) {
  const Requirement& q = *r.Source;
  std::vector<std::string_view> out = {q.RequirementID, q.OwnerID, q.SpecPath, q.ClaimLevel, q.ProofState};
  append(out, r.CommandIDs);
  for (const Binding& b : r.Scenarios) out.push_back(b.ScenarioID);
  return bd::SearchTextOf(out);
}

// Returns the values in a list, moved rather than copied as a braced list would.
template <typename T, typename... More>
std::vector<T> movedList(T first, More... more) {
  std::vector<T> out;
  out.reserve(1 + sizeof...(more));
  out.push_back(std::move(first));
  (out.push_back(std::move(more)), ...);
  return out;
}

bd::Fragment structuredScenariosHTML(std::span<const Binding> scenarios) {
  if (scenarios.empty()) return bd::Text("none");
  std::vector<bd::Fragment> sections;
  sections.reserve(scenarios.size());
  for (const Binding& b : scenarios) {
    sections.push_back(bd::Section(
        b.ScenarioID, {bd::DefinitionList({{"Witness id", bd::Text(b.WitnessID)},
                                           {"Witness kind", bd::Text(b.WitnessKind)},
                                           {"Witness path", bd::Code(b.WitnessPath)},
                                           {"Commands", bd::ListOrNone(b.CommandIDs, true)},
                                           {"Environments", bd::ListOrNone(b.EnvironmentClasses, false)}})}));
  }
  return bd::Concat(sections);
}

bd::Fragment proofRequirementBody(const structuredRequirement& r) {
  const Requirement& q = *r.Source;
  // Pieces are moved into the lists: a braced list would copy each once more.
  std::vector<bd::Fragment> scenarios;
  scenarios.push_back(structuredScenariosHTML(r.Scenarios));
  std::vector<bd::Fragment> parts;
  parts.reserve(4);
  parts.push_back(bd::DefinitionList(movedList(
      bd::DefinitionItem{"Owner", bd::Text(q.OwnerID)}, bd::DefinitionItem{"Claim level", bd::Text(q.ClaimLevel)},
      bd::DefinitionItem{"Proof state", bd::Text(q.ProofState)},
      bd::DefinitionItem{"Scenarios", bd::Text(std::to_string(r.Scenarios.size()))},
      bd::DefinitionItem{"Commands", bd::ListOrNone(r.CommandIDs, true)},
      bd::DefinitionItem{"Environments", bd::ListOrNone(r.EnvironmentClasses, false)},
      bd::DefinitionItem{"Witness paths", bd::ListOrNone(r.WitnessPaths, true)})));
  parts.push_back(bd::Details("Scenarios and test witnesses", scenarios));
  parts.push_back(bd::Heading(3, "Non-claims"));
  parts.push_back(bd::ListOrNone(q.NonClaims, false));
  return bd::Concat(parts);
}

}  // namespace

structuredModel structuredInput(const json::Value& raw, const Options& options) {
  structuredModel model;
  model.Scope = options.Scope.empty() ? "slice" : options.Scope;
  if (model.Scope != "graph" && model.Scope != "slice") errors::Fail("--scope must be graph or slice");
  requirementbinding::Checked checked = requirementbinding::Check(raw);
  if (!checked.Passed) errors::Fail("cannot build requirement proof view from failed requirement proof bindings");
  model.Input = std::move(checked.Input);
  const requirementbinding::Input& input = model.Input;
  std::vector<bool> shown(input.Requirements.size(), true);
  if (model.Scope == "slice") shown = requirementbinding::SelectedRequirements(input);

  // A passing input names each requirement once and binds only declared
  // requirements; both lists are sorted by requirement id, so the bindings of
  // each requirement are the next run of the bindings.
  const std::vector<Binding>& bindings = input.Bindings;
  std::set<std::string_view> commandIDs;
  size_t next = 0;
  for (size_t i = 0; i < input.Requirements.size(); ++i) {
    const Requirement& q = input.Requirements[i];
    while (next < bindings.size() && bindings[next].RequirementID < q.RequirementID) ++next;
    size_t end = next;
    while (end < bindings.size() && bindings[end].RequirementID == q.RequirementID) ++end;
    std::span<const Binding> scenarios(bindings.data() + next, end - next);
    next = end;
    if (!shown[i]) {
      ++model.Omitted;
      continue;
    }
    structuredRequirement r{&q, scenarios, {}, {}, {}};
    for (const Binding& b : scenarios) {
      append(r.CommandIDs, b.CommandIDs);
      append(r.EnvironmentClasses, b.EnvironmentClasses);
      r.WitnessPaths.push_back(b.WitnessPath);
    }
    r.CommandIDs = sortedUnique(std::move(r.CommandIDs));
    r.EnvironmentClasses = sortedUnique(std::move(r.EnvironmentClasses));
    r.WitnessPaths = sortedUnique(std::move(r.WitnessPaths));
    for (const std::string& c : r.CommandIDs) commandIDs.insert(c);
    model.Requirements.push_back(std::move(r));
  }
  model.CommandCount = commandIDs.size();
  model.NonClaims = defaultNonClaims();
  append(model.NonClaims, input.NonClaims);
  model.NonClaims = sortedUnique(std::move(model.NonClaims));
  return model;
}

namespace {

// The record of the model with its list of requirements empty.
json::Value structuredHead(const structuredModel& model) {
  json::Object view;
  view.reserve(10);
  view.emplace("authority", "lookup_only");
  view.emplace("bindingId", model.Input.BindingID);
  view.emplace("commandCount", model.CommandCount);
  view.emplace("nonClaims", textList(model.NonClaims));
  view.emplace("omittedRequirementCount", model.Omitted);
  view.emplace("requirementCount", model.Requirements.size());
  view.emplace("requirements", json::List{});
  view.emplace("schemaVersion", 1);
  view.emplace("scope", model.Scope);
  view.emplace("viewKind", structuredViewKind);
  return view;
}

// The view of the model, its requirements made one at a time from the model,
// which must outlive it.
streamedView structuredStream(const structuredModel& model) {
  return streamedView{false, structuredHead(model), "requirements", model.Requirements.size(),
                      [&model](size_t i) { return requirementRecord(model.Requirements[i]); }};
}

}  // namespace

json::Value structuredRecord(const structuredModel& model) { return builtView(structuredStream(model)); }

json::Value structuredView(const json::Value& raw, const Options& options) {
  return structuredRecord(structuredInput(raw, options));
}

void withStructuredView(const json::Value& raw, const Options& options,
                        const std::function<void(const streamedView&)>& use) {
  const structuredModel model = structuredInput(raw, options);
  use(structuredStream(model));
}

void markdownHead(const json::Value& view, size_t count, std::vector<std::string>& lines) {
  lines.insert(lines.end(), {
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
                            });
  if (count == 0) lines.insert(lines.end(), {"No requirements selected.", ""});
}

void markdownRequirement(const json::Value& r, std::vector<std::string>& lines) {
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

void markdownFooter(const json::Value& view, std::vector<std::string>& lines) {
  lines.insert(lines.end(), {"## View Non-Claims", ""});
  for (const std::string& c : stringArray(view, "nonClaims")) lines.push_back("- " + md::Text(c));
  lines.push_back("");
}

std::string markdown(const json::Value& view) {
  const json::List& requirements = anyArray(view, "requirements");
  std::vector<std::string> lines;
  markdownHead(view, requirements.size(), lines);
  for (const json::Value& r : requirements) markdownRequirement(r, lines);
  markdownFooter(view, lines);
  return errors::JoinText(lines, "\n");
}

namespace {

std::vector<bd::FilterValue> requirementFilters(const Requirement& q) {
  return {{"owner", q.OwnerID}, {"claim-level", q.ClaimLevel}, {"proof-state", q.ProofState}};
}

}  // namespace

bd::Document htmlPage(const structuredModel& model) {
  bd::Document doc;
  doc.Title = "Requirement Proof View: " + model.Input.BindingID;
  doc.Authority = "lookup_only";
  doc.SummaryItems = {bd::Summary("Scope", model.Scope, false),
                      bd::Summary("Requirements", std::to_string(model.Requirements.size()), false),
                      bd::Summary("Omitted requirements", std::to_string(model.Omitted), false),
                      bd::Summary("Commands", std::to_string(model.CommandCount), false)};
  std::map<std::string, int64_t> specCounts, ownerCounts;
  for (const structuredRequirement& r : model.Requirements) {
    ++specCounts[r.Source->SpecPath];
    ++ownerCounts[r.Source->OwnerID];
  }
  doc.HierarchySections = {{"Specification hierarchy", hierarchyFromCounts(specCounts, "")},
                           {"Owners", hierarchyFromCounts(ownerCounts, "owner:")}};
  // The filters' values, one of each: a copy per requirement would be held
  // until the last card is made.
  std::set<std::string_view> owners, claimLevels, proofStates;
  bd::Table table;
  table.Columns = {{"requirement", "Requirement"}, {"owner", "Owner"},      {"spec", "Spec"},
                   {"claimLevel", "Claim"},        {"proofState", "Proof"}, {"scenarios", "Scenarios"},
                   {"commands", "Commands"}};
  doc.Cards.reserve(model.Requirements.size());
  for (const structuredRequirement& r : model.Requirements) {
    const Requirement& q = *r.Source;
    owners.insert(q.OwnerID);
    claimLevels.insert(q.ClaimLevel);
    proofStates.insert(q.ProofState);
    doc.Cards.push_back({q.RequirementID, q.SpecPath, "owner:" + q.OwnerID, "Owner: " + q.OwnerID,
                         proofRequirementBody(r), cardSearch(r), requirementFilters(q)});
  }
  // The rows are made as the page is written, after the cards: held whole,
  // they were about a third of the page document.
  doc.MadeRowCount = model.Requirements.size();
  doc.MakeRow = [&model](size_t i) {
    const structuredRequirement& r = model.Requirements[i];
    const Requirement& q = *r.Source;
    return bd::Row{
        q.RequirementID,
        movedList(bd::TableCell("requirement", q.RequirementID, true), bd::TableCell("owner", q.OwnerID, false),
                  bd::TableCell("spec", q.SpecPath, true), bd::TableCell("claimLevel", q.ClaimLevel, false),
                  bd::TableCell("proofState", q.ProofState, false),
                  bd::TableCell("scenarios", std::to_string(r.Scenarios.size()), false),
                  bd::Cell{"commands", bd::ListOrNone(r.CommandIDs, true)}),
        rowSearch(r), requirementFilters(q)};
  };
  const auto values = [](const std::set<std::string_view>& set) {
    return std::vector<std::string>(set.begin(), set.end());
  };
  doc.Filters = {bd::NewFilter("owner", "Owner", values(owners)),
                 bd::NewFilter("claim-level", "Claim level", values(claimLevels)),
                 bd::NewFilter("proof-state", "Proof state", values(proofStates))};
  doc.Table = std::move(table);
  doc.NonClaims = model.NonClaims;
  return doc;
}

std::string html(const structuredModel& model) { return bd::HTML(htmlPage(model)); }

}  // namespace corvane::requirementproofview
