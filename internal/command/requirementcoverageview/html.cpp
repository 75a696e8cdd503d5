// The self-contained HTML page of a coverage view record: summary, four
// hierarchies, filters, one card and one table row per requirement row.
#include <algorithm>
#include <map>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/browserdoc/browserdoc.h"

namespace corvane::requirementcoverageview {
namespace {

namespace bd = ::corvane::browserdoc;

std::string S(const json::Value& row, std::string_view key) { return stringValue(row.Find(key)); }
std::vector<std::string> A(const json::Value& row, std::string_view key) { return stringArray(row.Find(key)); }
bd::Fragment T(const json::Value& row, std::string_view key) { return bd::Text(S(row, key)); }
bd::Fragment C(const json::Value& row, std::string_view key) { return bd::Code(S(row, key)); }
bd::Fragment codeList(const json::Value& row, std::string_view key) { return bd::ListOrNone(A(row, key), true); }
bd::Fragment plainList(const json::Value& row, std::string_view key) { return bd::ListOrNone(A(row, key), false); }

std::vector<std::string> qualityFindingLabels(const json::List& findings) {
  std::vector<std::string> labels;
  for (const auto& f : findings) labels.push_back(S(f, "class") + ":" + S(f, "findingId"));
  std::sort(labels.begin(), labels.end());
  return labels;
}

bd::Fragment testsHTML(const json::List& tests) {
  if (tests.empty()) return bd::Text("none");
  std::vector<bd::Fragment> sections;
  for (const auto& t : tests) {
    sections.push_back(bd::Section(
        S(t, "testId"),
        {bd::DefinitionList(
            {{"Evidence class", T(t, "evidenceClass")},
             {"Selector", C(t, "selector")},
             {"Source path", C(t, "sourcePath")},
             {"Oracle", T(t, "oracleSummary")},
             {"Falsifier", T(t, "wrongImplementationClassId")},
             {"Quality findings", bd::ListOrNone(qualityFindingLabels(anyArray(t.Find("qualityFindings"))), true)},
             {"Commands", codeList(t, "commandRefs")},
             {"Witnesses", codeList(t, "witnessRefs")}})}));
  }
  return bd::Concat(sections);
}

bd::Fragment scenariosHTML(const json::List& scenarios) {
  if (scenarios.empty()) return bd::Text("none");
  std::vector<bd::Fragment> sections;
  for (const auto& s : scenarios) {
    sections.push_back(
        bd::Section(S(s, "scenarioId"), {bd::DefinitionList({{"Witness", T(s, "witnessId")},
                                                             {"Witness kind", T(s, "witnessKind")},
                                                             {"Witness path", C(s, "witnessPath")},
                                                             {"Commands", codeList(s, "commandIds")},
                                                             {"Environments", plainList(s, "environmentClasses")}})}));
  }
  return bd::Concat(sections);
}

bd::Fragment requirementBody(const json::Value& row) {
  // Pieces are moved into the lists, and the details' pieces are gone before
  // the body is joined: a scenario of many witnesses is a large piece, and a
  // braced list would copy it once more at each level.
  std::vector<bd::Fragment> parts;
  parts.reserve(2);
  parts.push_back(bd::DefinitionList({{"Shared premises", plainList(row, "sharedPremises")},
                                      {"Owner", T(row, "ownerId")},
                                      {"Coverage state", T(row, "coverageState")},
                                      {"Evidence class", T(row, "evidenceClass")},
                                      {"Proof state", T(row, "proofState")},
                                      {"Tests", codeList(row, "testIds")},
                                      {"Commands", codeList(row, "commandIds")},
                                      {"Witness refs", codeList(row, "witnessRefs")},
                                      {"Witness selectors", codeList(row, "witnessSelectors")}}));
  {
    std::vector<bd::Fragment> details;
    details.reserve(12);
    details.push_back(bd::Heading(3, "Test evidence"));
    details.push_back(testsHTML(anyArray(row.Find("tests"))));
    details.push_back(bd::Heading(3, "Scenarios"));
    details.push_back(scenariosHTML(anyArray(row.Find("scenarios"))));
    details.push_back(bd::Heading(3, "Failures"));
    details.push_back(plainList(row, "failures"));
    details.push_back(bd::Heading(3, "Non-claims"));
    details.push_back(plainList(row, "nonClaims"));
    details.push_back(bd::Heading(3, "Source-local non-claim refs"));
    details.push_back(codeList(row, "nonClaimRefs"));
    details.push_back(bd::Heading(3, "External non-claim refs"));
    details.push_back(codeList(row, "externalNonClaimRefs"));
    parts.push_back(bd::Details("Test evidence, scenarios, failures, and non-claims", details));
  }
  return bd::Concat(parts);
}

std::vector<bd::HierarchyItem> hierarchyFromCounts(const std::map<std::string, int64_t>& counts,
                                                   std::string_view prefix) {
  std::vector<bd::HierarchyItem> items;
  for (const auto& [key, n] : counts)
    items.push_back({key, std::to_string(n) + " requirement(s)", "#" + bd::FragmentID(std::string(prefix) + key)});
  return items;
}

std::vector<bd::HierarchyItem> labelled(const json::List& rows, std::string_view label, std::string_view detail) {
  std::vector<bd::HierarchyItem> items;
  for (const auto& r : rows) items.push_back({S(r, label), S(r, detail), ""});
  std::sort(items.begin(), items.end(),
            [](const bd::HierarchyItem& a, const bd::HierarchyItem& b) { return a.Label < b.Label; });
  return items;
}

std::vector<bd::FilterValue> requirementFilters(const json::Value& row) {
  return {{"owner", S(row, "ownerId")},
          {"coverage-state", S(row, "coverageState")},
          {"evidence-class", S(row, "evidenceClass")}};
}

std::string requirementSearchText(const json::Value& row) {
  std::vector<std::string> terms = {S(row, "requirementId"), S(row, "invariant"), S(row, "ownerId"),
                                    S(row, "coverageState"), S(row, "evidenceClass")};
  for (std::string_view key :
       {"testIds", "commandIds", "witnessRefs", "sharedPremises", "nonClaimRefs", "externalNonClaimRefs"})
    for (auto& t : A(row, key)) terms.push_back(std::move(t));
  return bd::SearchText(terms);
}

bd::Card requirementCard(const json::Value& row) {
  const std::string owner = S(row, "ownerId");
  return {S(row, "requirementId"), S(row, "invariant"),        "owner:" + owner,       "Owner: " + owner,
          requirementBody(row),    requirementSearchText(row), requirementFilters(row)};
}

bd::Row requirementRow(const json::Value& row) {
  return {S(row, "requirementId"),
          {bd::TableCell("requirement", S(row, "requirementId"), true),
           bd::TableCell("owner", S(row, "ownerId"), false),
           bd::TableCell("coverage", S(row, "coverageState"), false),
           bd::TableCell("evidenceClass", S(row, "evidenceClass"), false),
           {"tests", codeList(row, "testIds")},
           {"commands", codeList(row, "commandIds")}},
          requirementSearchText(row),
          requirementFilters(row)};
}

// Hands the page document of `record` to `use`; the document makes its cards
// and rows from the record and from lists that live only during the call.
void withDocument(const json::Value& record, const std::function<void(const bd::Document&)>& use) {
  const json::List& rows = anyArray(record.Find("requirementCoverage"));
  auto count = [&](std::string_view key) { return std::to_string(intValue(record.Find(key))); };
  bd::Document doc;
  doc.Title = "Requirement Coverage View: " + S(record, "viewInputId");
  doc.Authority = S(record, "authority");
  std::vector<bd::DefinitionItem> definitions;
  for (const auto& d : anyArray(record.Find("nonClaimDefinitions")))
    definitions.push_back({S(d, "nonClaimId"), T(d, "statement")});
  doc.SummaryItems = {
      bd::Summary("Coverage report state", S(record, "state"), false),
      bd::Summary("Caller-declared completeness scope", S(record, "completenessDeclaration"), false),
      bd::Summary("Requirements", count("requirementCoverageCount"), false),
      bd::Summary("Owner invariants", count("ownerInvariantCoverageCount"), false),
      bd::Summary("Commands", count("commandCoverageCount"), false),
      bd::Summary("Failures", count("failureCount"), false),
      bd::Summary("Warnings", count("warningCount"), false),
      // The details block is already mark-up; it goes in as it is.
      bd::SummaryItem{"Source-local definitions",
                      bd::Details("Non-claim definitions", {bd::DefinitionList(definitions)})},
  };
  std::map<std::string, int64_t> owners;
  std::vector<std::string> ownerValues, stateValues, classValues;
  for (const auto& row : rows) {
    std::string owner = S(row, "ownerId");
    owners[owner]++;
    ownerValues.push_back(std::move(owner));
    stateValues.push_back(S(row, "coverageState"));
    classValues.push_back(S(row, "evidenceClass"));
  }
  // The cards and table rows are made from the record as the page is written,
  // so that a written page never holds them whole.
  doc.MadeCardCount = rows.size();
  doc.MakeCard = [&rows](size_t i) { return requirementCard(rows[i]); };
  doc.MadeCardGroup = [&ownerValues](size_t i) {
    return bd::CardGroupName{"owner:" + ownerValues[i], "Owner: " + ownerValues[i]};
  };
  bd::Table table;
  table.Columns = {{"requirement", "Requirement"}, {"owner", "Owner"}, {"coverage", "Coverage"},
                   {"evidenceClass", "Evidence"},  {"tests", "Tests"}, {"commands", "Commands"}};
  doc.MadeRowCount = rows.size();
  doc.MakeRow = [&rows](size_t i) { return requirementRow(rows[i]); };
  doc.HierarchySections = {
      {"Owners", hierarchyFromCounts(owners, "owner:")},
      {"Owner invariants",
       labelled(anyArray(record.Find("ownerInvariantCoverage")), "ownerInvariantId", "coverageState")},
      {"Command coverage", labelled(anyArray(record.Find("commandCoverage")), "commandId", "coverageState")},
      {"Dead zones", labelled(anyArray(record.Find("deadZones")), "path", "deadZoneKind")},
  };
  doc.Filters = {bd::NewFilter("owner", "Owner", ownerValues), bd::NewFilter("coverage-state", "Coverage", stateValues),
                 bd::NewFilter("evidence-class", "Evidence class", classValues)};
  doc.Table = std::move(table);
  doc.NonClaims = A(record, "nonClaims");
  use(doc);
}

}  // namespace

std::string html(const json::Value& record) {
  std::string page;
  withDocument(record, [&](const bd::Document& doc) { page = bd::HTML(doc); });
  return page;
}

void writeHTML(const json::Value& record, const std::function<void(std::string_view)>& write) {
  withDocument(record, [&](const bd::Document& doc) { bd::WriteHTML(doc, write); });
}

BuildResult BuildHTML(const json::Value& input) {
  BuildResult r = BuildJSON(input, {});
  return {json::Value(html(r.Value)), r.ExitCode};
}

BrowserDocument BuildBrowserDocument(const json::Value& input) {
  json::Value record = build(input);
  std::string page = html(record);
  return {std::move(record), std::move(page)};
}

}  // namespace corvane::requirementcoverageview
