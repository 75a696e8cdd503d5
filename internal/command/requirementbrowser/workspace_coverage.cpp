// The coverage page: the requirement page joined with the snapshot's coverage rows.
#include <algorithm>

#include "internal/command/requirementbrowser/workspace.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/admit/admit.h"

namespace corvane::requirementbrowser::internal {

// Joins the requirement page with the coverage record: it counts reported matches over the whole
// selection, cuts the record down to the requested window, and wraps the row and projection
// functions of WorkspaceRequirementPage to add coverage data. The session must have a coverage
// record, which AnswerWorkspaceRequest checks first.
WorkspacePage WorkspaceCoveragePage(std::shared_ptr<const WorkspaceSession> session,
                                    const WorkspaceLookupQuery& query) {
  const json::Value& coverage = *session->snapshot.Coverage;
  std::vector<size_t> matches = MatchingRequirements(session->lookup, query);
  std::set<std::string, std::less<>> matching;
  for (size_t at : matches) matching.insert(session->lookup.rows[at].requirement.RequirementID);
  // Counted over all matches, not just the page, so the two totals stay the same while a client
  // moves through the pages.
  int64_t reported = 0;
  if (const json::Value* rows = coverage.Find("requirementCoverage"); rows != nullptr && rows->IsList()) {
    for (const json::Value& row : rows->AsList()) {
      const json::Value& id = admit::Member(row, "requirementId");
      if (id.IsString() && matching.contains(id.AsString())) ++reported;
    }
  }
  // Clamping to the number of matches keeps the subtraction on the next line from wrapping. With
  // 120 matches, offset 100 and maxRecords 256 give start 100 and count 20; offset 300 gives start
  // 120 and count 0.
  size_t start = std::min<size_t>(matches.size(), static_cast<size_t>(query.page.offset));
  size_t count = std::min<size_t>(matches.size() - start, static_cast<size_t>(query.page.maxRecords));
  std::set<std::string, std::less<>> window;
  for (size_t i = start; i < start + count; ++i)
    window.insert(session->lookup.rows[matches[i]].requirement.RequirementID);
  json::Value fragment = requirementcoverageview::SelectRequirements(coverage, window);
  auto byID = std::make_shared<std::map<std::string, json::Value, std::less<>>>();
  if (const json::Value* rows = fragment.Find("requirementCoverage"); rows != nullptr && rows->IsList()) {
    for (const json::Value& row : rows->AsList()) {
      const json::Value& id = admit::Member(row, "requirementId");
      // Copies the row, as the fragment does not outlive this function. Should an id occur twice,
      // emplace keeps the first row.
      if (id.IsString()) byID->emplace(id.AsString(), row);
    }
  }
  // Taken before the list is moved into the inner page on the next line.
  int64_t matchingCount = static_cast<int64_t>(matches.size());
  WorkspacePage inner = WorkspaceRequirementPage(session, std::move(matches), query.page);
  WorkspacePage page = inner;
  // The index counts from the start of the matches, while byID holds only the ids of the window,
  // so a row outside the window would show null coverage.
  page.row = [inner, byID](int64_t i) {
    json::Object row = inner.row(i);
    auto it = byID->find(row.at("requirementId").AsString());
    // The key is present in each row; null marks a requirement without a coverage row.
    row["coverage"] = it == byID->end() ? json::Value() : it->second;
    return row;
  };
  json::Value coverageAuthority = admit::Member(fragment, "authority");
  json::Value sourceViewInputID = admit::Member(fragment, "sourceViewInputId");
  json::Value nonClaims = admit::Member(coverage, "nonClaims");
  json::Value proofMode = admit::Member(coverage, "proofMode");
  page.projection = [inner, coverageAuthority, sourceViewInputID, nonClaims, proofMode, reported,
                     matchingCount](int64_t rows) {
    // The inner projection supplies paging counts and state. The lines below replace its kind and
    // add the coverage members; 120 matches with 90 reported leave 30 not reported.
    WorkspaceProjection p = inner.projection(rows);
    p.value["projectionKind"] = "tessal.requirement-browser-coverage-fragment";
    p.value["coverageAuthority"] = coverageAuthority;
    p.value["nonClaims"] = nonClaims;
    p.value["proofMode"] = proofMode;
    p.value["sourceViewInputId"] = sourceViewInputID;
    p.value["matchingReportedRequirementCount"] = reported;
    p.value["matchingNotReportedRequirementCount"] = matchingCount - reported;
    return p;
  };
  return page;
}

}  // namespace corvane::requirementbrowser::internal
