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
#include "internal/kernel/stablejson/stablejson.h"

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
  view.emplace("commandIds", textList(*r.CommandIDs));
  view.emplace("environmentClasses", textList(*r.EnvironmentClasses));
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

// Calls `each` with every text of a requirement card's search text, in order:
// its own fields, its unions, each scenario's fields and its non-claims.
template <typename Each>
void forEachCardSearchText(const structuredRequirement& r, const Each& each) {
  const Requirement& q = *r.Source;
  for (std::string_view text : {q.RequirementID, q.OwnerID, q.SpecPath, q.ClaimLevel, q.ProofState}) each(text);
  const auto all = [&](const std::vector<std::string>& texts) {
    for (const std::string& text : texts) each(text);
  };
  all(*r.CommandIDs);
  all(*r.EnvironmentClasses);
  all(r.WitnessPaths);
  for (const Binding& b : r.Scenarios) {
    for (std::string_view text : {b.ScenarioID, b.WitnessID, b.WitnessKind, b.WitnessPath}) each(text);
    all(b.CommandIDs);
    all(b.EnvironmentClasses);
  }
  all(q.NonClaims);
}

// Writes the search text of a requirement's card, joined and lowered a run of
// about 64 KiB of whole texts at a time: whole, with the page's copy of it,
// it was several times the input's list. Lowering goes scalar by scalar, so
// runs lower as the whole text does.
void writeCardSearch(const structuredRequirement& r, const bd::MarkupSink& write) {
  constexpr size_t kRunBytes = size_t{64} << 10;
  std::string run;
  bool first = true;
  forEachCardSearchText(r, [&](std::string_view text) {
    if (!first) run.push_back(' ');
    first = false;
    run.append(text);
    if (run.size() >= kRunBytes) {
      write(bd::SearchTextOfJoined(std::move(run)));
      run.clear();
    }
  });
  if (!run.empty()) write(bd::SearchTextOfJoined(std::move(run)));
}

std::string rowSearch(const structuredRequirement& r) {
  const Requirement& q = *r.Source;
  std::vector<std::string_view> out = {q.RequirementID, q.OwnerID, q.SpecPath, q.ClaimLevel, q.ProofState};
  append(out, *r.CommandIDs);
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

// Writes what browserdoc's ListOrNone(texts, code) returns, an item at a time.
void writeListOrNone(const std::vector<std::string>& texts, bool code, stablejson::PieceBuffer& out) {
  if (texts.empty()) {
    out.append("none");
    return;
  }
  out.append("<ul>");
  for (const std::string& text : texts) {
    out.append(code ? "<li><code>" : "<li>");
    out.append(bd::Escape(text));
    out.append(code ? "</code></li>" : "</li>");
  }
  out.append("</ul>");
}

// The definition list markup browserdoc's DefinitionList makes, an item at a
// time: "<dl>", then per item "\n<dt>label</dt><dd>" value "</dd>", then
// "\n</dl>".
void writeDefinitionOpen(stablejson::PieceBuffer& out) { out.append("<dl>"); }
void writeDefinitionLabel(std::string_view label, stablejson::PieceBuffer& out) {
  out.append("\n<dt>");
  out.append(bd::Escape(label));
  out.append("</dt><dd>");
}
void writeDefinition(std::string_view label, const bd::Fragment& value, stablejson::PieceBuffer& out) {
  writeDefinitionLabel(label, out);
  out.append(value.html());
  out.append("</dd>");
}
void writeDefinitionList(std::string_view label, const std::vector<std::string>& texts, bool code,
                         stablejson::PieceBuffer& out) {
  writeDefinitionLabel(label, out);
  writeListOrNone(texts, code, out);
  out.append("</dd>");
}
void writeDefinitionClose(stablejson::PieceBuffer& out) { out.append("\n</dl>"); }

// Writes the scenarios' markup: one "scenario-block" section each, joined by
// line feeds, or "none".
void writeScenarios(std::span<const Binding> scenarios, stablejson::PieceBuffer& out) {
  if (scenarios.empty()) {
    out.append("none");
    return;
  }
  for (size_t i = 0; i < scenarios.size(); ++i) {
    const Binding& b = scenarios[i];
    if (i > 0) out.push_back('\n');
    out.append("<section class=\"scenario-block\">\n<h3>");
    out.append(bd::Escape(b.ScenarioID));
    out.append("</h3>\n");
    writeDefinitionOpen(out);
    writeDefinition("Witness id", bd::Text(b.WitnessID), out);
    writeDefinition("Witness kind", bd::Text(b.WitnessKind), out);
    writeDefinition("Witness path", bd::Code(b.WitnessPath), out);
    writeDefinitionList("Commands", b.CommandIDs, true, out);
    writeDefinitionList("Environments", b.EnvironmentClasses, false, out);
    writeDefinitionClose(out);
    out.append("\n</section>");
  }
}

// Writes the body of a requirement's card in pieces as it is made: its lists
// and those of its scenarios can each hold millions of texts, and held whole
// as markup they were several times the input.
void writeRequirementBody(const structuredRequirement& r, const bd::MarkupSink& write) {
  const Requirement& q = *r.Source;
  stablejson::PieceBuffer out(write);
  writeDefinitionOpen(out);
  writeDefinition("Owner", bd::Text(q.OwnerID), out);
  writeDefinition("Claim level", bd::Text(q.ClaimLevel), out);
  writeDefinition("Proof state", bd::Text(q.ProofState), out);
  writeDefinition("Scenarios", bd::Text(std::to_string(r.Scenarios.size())), out);
  writeDefinitionList("Commands", *r.CommandIDs, true, out);
  writeDefinitionList("Environments", *r.EnvironmentClasses, false, out);
  writeDefinitionList("Witness paths", r.WitnessPaths, true, out);
  writeDefinitionClose(out);
  out.append("\n<details><summary>");
  out.append(bd::Escape("Scenarios and test witnesses"));
  out.append("</summary>\n");
  writeScenarios(r.Scenarios, out);
  out.append("\n</details>\n");
  out.append(bd::Heading(3, "Non-claims").html());
  out.push_back('\n');
  writeListOrNone(q.NonClaims, false, out);
  out.Flush();
}

}  // namespace

structuredModel structuredInput(const json::Value& raw, const Options& options, json::Value* owned) {
  structuredModel model;
  model.Scope = options.Scope.empty() ? "slice" : options.Scope;
  if (model.Scope != "graph" && model.Scope != "slice") errors::Fail("--scope must be graph or slice");
  requirementbinding::Checked checked = requirementbinding::Check(raw);
  if (!checked.Passed) errors::Fail("cannot build requirement proof view from failed requirement proof bindings");
  model.Input = std::move(checked.Input);
  // Nothing admitted views the document.
  if (owned != nullptr) *owned = json::Value();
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
    if (scenarios.size() == 1) {
      // An admitted binding's lists are sorted and unique already.
      r.CommandIDs.Shared = &scenarios[0].CommandIDs;
      r.EnvironmentClasses.Shared = &scenarios[0].EnvironmentClasses;
      r.WitnessPaths.push_back(scenarios[0].WitnessPath);
    } else {
      for (const Binding& b : scenarios) {
        append(r.CommandIDs.Owned, b.CommandIDs);
        append(r.EnvironmentClasses.Owned, b.EnvironmentClasses);
        r.WitnessPaths.push_back(b.WitnessPath);
      }
      r.CommandIDs.Owned = sortedUnique(std::move(r.CommandIDs.Owned));
      r.EnvironmentClasses.Owned = sortedUnique(std::move(r.EnvironmentClasses.Owned));
      r.WitnessPaths = sortedUnique(std::move(r.WitnessPaths));
    }
    for (const std::string& c : *r.CommandIDs) commandIDs.insert(c);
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
                        const std::function<void(const streamedView&)>& use, json::Value* owned) {
  const structuredModel model = structuredInput(raw, options, owned);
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
  for (const structuredRequirement& r : model.Requirements) {
    const Requirement& q = *r.Source;
    owners.insert(q.OwnerID);
    claimLevels.insert(q.ClaimLevel);
    proofStates.insert(q.ProofState);
  }
  // The cards are made as the page is written, their bodies and search texts in pieces: a
  // requirement's lists can each hold millions of texts, and its card held
  // whole was several times the input.
  doc.MadeCardCount = model.Requirements.size();
  doc.MadeCardGroup = [&model](size_t i) {
    const Requirement& q = *model.Requirements[i].Source;
    return bd::CardGroupName{"owner:" + q.OwnerID, "Owner: " + q.OwnerID};
  };
  doc.MakeCard = [&model](size_t i) {
    const structuredRequirement& r = model.Requirements[i];
    const Requirement& q = *r.Source;
    return bd::Card{q.RequirementID, q.SpecPath, "", "", {}, "", requirementFilters(q)};
  };
  doc.WriteMadeCardSearch = [&model](size_t i, const bd::MarkupSink& write) {
    writeCardSearch(model.Requirements[i], write);
  };
  doc.WriteMadeCardBody = [&model](size_t i, const bd::MarkupSink& write) {
    writeRequirementBody(model.Requirements[i], write);
  };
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
                  bd::Cell{"commands", bd::ListOrNone(*r.CommandIDs, true)}),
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
