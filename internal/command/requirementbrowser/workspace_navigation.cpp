// Navigation of the specification tree one level at a time.
#include "internal/command/requirementbrowser/workspace.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementbrowser::internal {
namespace {

// Serves the specification tree one level at a time. A raw query is first admitted against the
// lookup index, which settles the parent, the offset and the row limit. The page is then built for
// either the root alone or the direct children of the parent. No row is rendered at that point:
// the page carries two closures, one for a single row and one for the surrounding projection, and
// the encoder calls them as it finds out how much fits.
json::Object NavigationNodeValue(const WorkspaceLookupIndex& index, const std::string& nodeID) {
  const requirementspectree::Node& node = index.nodes.at(nodeID);
  auto kids = index.children.find(nodeID);
  int64_t childCount = kids == index.children.end() ? 0 : static_cast<int64_t>(kids->second.size());
  return json::Object{
      {"childCount", childCount}, {"label", node.Label}, {"nodeId", node.NodeID}, {"nodeKind", node.NodeKind}};
}

}  // namespace

// An absent query and a JSON null mean the same thing: the defaults of WorkspaceNavigationQuery,
// with no parent.
WorkspaceNavigationQuery AdmitWorkspaceNavigationQuery(const json::Value* raw, const WorkspaceLookupIndex& index) {
  WorkspaceNavigationQuery q;
  if (raw == nullptr || raw->IsNull()) return q;
  if (!raw->IsObject()) throw errors::Error("browser navigation query must be an object");
  admit::KnownKeys(raw->AsObject(), {"maxRecords", "offset", "parentNodeId"}, "browser navigation query");
  if (const json::Value* v = raw->Find("parentNodeId")) {
    q.parentNodeID = admit::RuleID(*v, "browser navigation parentNodeId");
    // Checked here because the page builder looks the parent up with at(), which would throw
    // std::out_of_range for an unknown id.
    if (!index.nodes.contains(q.parentNodeID)) throw errors::Error("browser navigation parent is unknown");
  }
  if (const json::Value* v = raw->Find("offset")) q.offset = NonNegativeJSONInteger(*v, "browser navigation offset");
  if (const json::Value* v = raw->Find("maxRecords")) {
    int64_t n = 0;
    try {
      n = PositiveJSONInteger(*v, "browser navigation maxRecords");
    } catch (const errors::Error& caught) {
      // What gets past this call becomes 0, so a value of the wrong type ends in the same range
      // message as 0 or 129.
      errors::PassEnvironmentFailure(caught);
      n = 0;
    }
    if (n < 1 || n > 128) throw errors::Error("browser navigation maxRecords must be between 1 and 128");
    q.maxRecords = n;
  }
  return q;
}

WorkspacePage WorkspaceNavigationPage(std::shared_ptr<const WorkspaceSession> session,
                                      const WorkspaceNavigationQuery& query) {
  const WorkspaceLookupIndex& index = session->lookup;
  auto level = std::make_shared<std::vector<std::string>>();
  json::Value parent;
  if (query.parentNodeID.empty()) {
    level->push_back(index.rootNodeID);
  } else {
    // A node without an entry in children is a leaf: the level stays empty and the page has a
    // count of 0.
    if (auto it = index.children.find(query.parentNodeID); it != index.children.end()) *level = it->second;
    parent = NavigationNodeValue(index, query.parentNodeID);
  }
  WorkspacePage page;
  page.count = static_cast<int64_t>(level->size());
  page.offset = query.offset;
  page.limit = query.maxRecords;
  page.rowsKey = "nodes";
  // Capturing the session keeps the index alive after this function returns. The index i is not
  // checked, so callers must stay within 0 and count.
  page.row = [session, level](int64_t i) { return NavigationNodeValue(session->lookup, (*level)[i]); };
  // Omitted nodes include those before the offset. With 5 children, offset 2 and 3 rows, 2 are
  // omitted and the state is partial.
  page.projection = [level, parent](int64_t rows) {
    int64_t available = static_cast<int64_t>(level->size());
    WorkspaceProjection p;
    p.value = json::Object{{"authority", "lookup_fragment_only"},
                           {"availableNodeCount", available},
                           {"nodes", json::List{}},
                           {"omittedNodeCount", available - rows},
                           {"parent", parent},
                           {"projectionKind", "tessal.requirement-browser-navigation-fragment"},
                           {"selectedNodeCount", rows}};
    p.state = rows == available ? "complete" : "partial_with_omissions";
    return p;
  };
  return page;
}

}  // namespace corvane::requirementbrowser::internal
