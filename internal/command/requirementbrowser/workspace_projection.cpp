// The diff and graph windows, and the check that a graph belongs to the
// workspace's snapshot.
#include <algorithm>
#include <map>
#include <set>

#include "internal/command/requirementbrowser/workspace.h"
#include "internal/command/requirementgraph/requirementgraph.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementbrowser::internal {
namespace {

// Cuts bounded windows out of a whole diff or graph, and compares a graph with the snapshot it
// should describe. Both windows clamp their ranges the same way, copy the chosen records and
// report available, selected and omitted counts, so a reader can tell a fragment from the whole.
// The graph window pages twice, first over nodes and then over the edges touching them, and
// afterwards adds the nodes at the other ends of those edges. Members of an unexpected type are
// read as an empty string or an empty list.
std::string Text(const json::Value& value, std::string_view key) {
  const json::Value& v = admit::Member(value, key);
  return v.IsString() ? v.AsString() : std::string();
}

// Returns a reference, so the fallback list has to be static. Otherwise the result refers into
// value and must not outlive it.
const json::List& ListOf(const json::Value& value, std::string_view key) {
  static const json::List kEmpty;
  const json::Value& v = admit::Member(value, key);
  return v.IsList() ? v.AsList() : kEmpty;
}

std::string State(bool partial) { return partial ? "partial_with_omissions" : "complete"; }

}  // namespace

ProjectionWindow DiffWindow(const json::Value& diff, const ProjectionQuery& query) {
  const json::List& changes = ListOf(diff, "changes");
  int64_t n = static_cast<int64_t>(changes.size());
  // With 10 changes, offset 8 and maxRecords 5 the range is 8 to 10; offset 20 is clamped to 10
  // and selects nothing. The arithmetic relies on neither number being negative.
  int64_t start = std::min(query.offset, n);
  int64_t end = start + std::min(query.maxRecords, n - start);
  json::List selected(changes.begin() + start, changes.begin() + end);
  ProjectionWindow window;
  // Records skipped before the window count as omissions too, so the last page of several is still
  // partial.
  window.state = State(start > 0 || end < n);
  window.fragment =
      json::Object{{"authority", "lookup_fragment_only"},
                   {"availableChangeCount", n},
                   {"baseExpectedDigestCoverage", admit::Member(diff, "baseExpectedDigestCoverage")},
                   {"baseSnapshotId", admit::Member(diff, "baseSnapshotId")},
                   {"changes", std::move(selected)},
                   {"currentExpectedDigestCoverage", admit::Member(diff, "currentExpectedDigestCoverage")},
                   {"currentSnapshotId", admit::Member(diff, "currentSnapshotId")},
                   {"nonClaims", admit::Member(diff, "nonClaims")},
                   {"omittedChangeCount", n - (end - start)},
                   {"projectionKind", "tessal.requirement-semantic-diff-fragment"},
                   {"selectedChangeCount", end - start},
                   {"sourceDiffId", admit::Member(diff, "diffId")}};
  return window;
}

ProjectionWindow GraphWindow(const json::Value& graph, const ProjectionQuery& query) {
  const json::List& nodes = ListOf(graph, "nodes");
  const json::List& edges = ListOf(graph, "edges");
  int64_t nodeCount = static_cast<int64_t>(nodes.size());
  int64_t edgeCount = static_cast<int64_t>(edges.size());
  int64_t start = std::min(query.offset, nodeCount);
  int64_t end = start + std::min(query.maxRecords, nodeCount - start);
  std::set<std::string, std::less<>> primary;
  // Primary nodes are those chosen by offset and maxRecords. They decide which edges are
  // considered below.
  for (int64_t i = start; i < end; ++i) primary.insert(Text(nodes[i], "nodeId"));

  // Positions of the edges with at least one end among the primary nodes, in graph order. The edge
  // offset counts within this list, not within all edges, so it only has meaning together with the
  // same node window.
  std::vector<size_t> incident;
  for (size_t i = 0; i < edges.size(); ++i) {
    if (primary.contains(Text(edges[i], "fromNodeId")) || primary.contains(Text(edges[i], "toNodeId"))) {
      incident.push_back(i);
    }
  }
  int64_t incidentCount = static_cast<int64_t>(incident.size());
  int64_t edgeStart = std::min(query.edgeOffset, incidentCount);
  int64_t edgeEnd = edgeStart + std::min(query.maxEdges, incidentCount - edgeStart);
  json::List selectedEdges;
  // Starts from the primary nodes and gains both ends of each selected edge, so no selected edge
  // points to a graph node that is left out of the fragment.
  std::set<std::string, std::less<>> page = primary;
  for (int64_t i = edgeStart; i < edgeEnd; ++i) {
    const json::Value& edge = edges[incident[i]];
    selectedEdges.push_back(edge);
    page.insert(Text(edge, "fromNodeId"));
    page.insert(Text(edge, "toNodeId"));
  }

  json::List selectedNodes;
  std::map<std::string, int64_t, std::less<>> offsets;
  for (size_t i = 0; i < nodes.size(); ++i) {
    std::string id = Text(nodes[i], "nodeId");
    // The membership test has to come before the emplace, which moves id away. Walking the full
    // list keeps the selected nodes in graph order, with boundary nodes mixed in among the primary
    // ones.
    if (page.contains(id)) selectedNodes.push_back(nodes[i]);
    // emplace keeps the first position if an id occurs twice.
    offsets.emplace(std::move(id), static_cast<int64_t>(i));
  }
  json::List references;
  for (const requirementgraph::NodeReference& ref : requirementgraph::NodeReferences(selectedNodes, selectedEdges)) {
    auto at = offsets.find(ref.TargetNodeID);
    // The target offset is the node's position in the whole graph, so using it as the query offset
    // makes that node the first primary one. It is -1 when the graph has no node with that id.
    references.push_back(json::Object{{"disposition", page.contains(ref.TargetNodeID) ? "included" : "outside_page"},
                                      {"field", ref.Field},
                                      {"recordId", ref.RecordID},
                                      {"recordKind", ref.RecordKind},
                                      {"targetNodeId", ref.TargetNodeID},
                                      {"targetOffset", at == offsets.end() ? int64_t{-1} : at->second}});
  }

  // Two primary nodes and one edge leading to a third give a primary count of 2, a selected count
  // of 3 and a boundary count of 1.
  int64_t primaryCount = end - start;
  int64_t selectedNodeCount = static_cast<int64_t>(selectedNodes.size());
  int64_t selectedEdgeCount = edgeEnd - edgeStart;
  ProjectionWindow window;
  // Complete means the whole graph is present. An edge between two nodes outside the page makes
  // the state partial even when every incident edge is shown.
  window.state = State(nodeCount - selectedNodeCount > 0 || edgeCount - selectedEdgeCount > 0 || edgeStart > 0 ||
                       edgeEnd < incidentCount);
  window.fragment = json::Object{
      {"authority", "lookup_fragment_only"},
      {"availableEdgeCount", edgeCount},
      {"availableIncidentEdgeCount", incidentCount},
      {"availableNodeCount", nodeCount},
      {"boundaryNodeCount", selectedNodeCount - primaryCount},
      {"edgeOffset", edgeStart},
      {"edges", std::move(selectedEdges)},
      {"nodes", std::move(selectedNodes)},
      {"nonClaims", admit::Member(graph, "nonClaims")},
      {"omittedEdgeCount", edgeCount - selectedEdgeCount},
      {"omittedIncidentEdgeCount", incidentCount - selectedEdgeCount},
      {"omittedNodeCount", nodeCount - selectedNodeCount},
      {"omittedPrimaryNodeCount", nodeCount - primaryCount},
      {"primaryNodeCount", primaryCount},
      {"primaryNodeIds", admit::StringSliceToAny(std::vector<std::string>(primary.begin(), primary.end()))},
      {"projectionKind", "tessal.requirement-traceability-graph-fragment"},
      {"references", std::move(references)},
      {"selectedEdgeCount", selectedEdgeCount},
      {"selectedNodeCount", selectedNodeCount},
      {"sourceGraphId", admit::Member(graph, "graphId")},
      {"sourceSnapshotId", admit::Member(graph, "snapshotId")}};
  return window;
}

// Builds the expected identities from the snapshot and the actual ones from the graph, then
// compares them as sets. Order and repetition therefore do not matter, only which identities
// occur.
void ValidateGraphSnapshotClosure(const requirementcontext::Snapshot& snapshot, const json::Value& graph) {
  using Set = std::set<std::string, std::less<>>;
  Set specs, requirements, bindings;
  // The prefixes belong to the comparison: graph node ids are compared whole, as in spec:a for the
  // tree node a.
  for (const requirementspectree::Node& node : snapshot.Tree.Nodes) specs.insert("spec:" + node.NodeID);
  for (const requirementsourceadmission::Source& source : snapshot.RequirementSources) {
    for (const auto& req : source.Requirements()) requirements.insert("requirement:" + req.RequirementID);
  }
  // Joins the parts with a NUL character so that different splits stay different: "ab", "c" and
  // "a", "bc" would both read "abc" without it.
  auto joined = [](std::initializer_list<std::string_view> parts) {
    std::string out;
    bool first = true;
    for (std::string_view p : parts) {
      if (!first) out.push_back('\0');
      first = false;
      out.append(p);
    }
    return out;
  };
  // Without a proof binding the expected set stays empty, and a single proof coverage node in the
  // graph is enough to fail the check.
  if (snapshot.ProofBinding) {
    for (const auto& b : snapshot.ProofBinding->Bindings) {
      bindings.insert(joined({b.RequirementID, b.ScenarioID, b.WitnessID, b.WitnessKind, b.WitnessPath}));
    }
  }
  Set graphSpecs, graphRequirements, graphBindings;
  for (const json::Value& node : ListOf(graph, "nodes")) {
    std::string plane = Text(node, "evidencePlane");
    // In this plane any kind other than requirement is counted as a specification, so a new kind
    // would have to match a tree node. Nodes of planes other than these two are ignored.
    if (plane == "specification_coverage") {
      (Text(node, "kind") == "requirement" ? graphRequirements : graphSpecs).insert(Text(node, "nodeId"));
    } else if (plane == "proof_coverage") {
      graphBindings.insert(joined({Text(node, "requirementId"), Text(node, "scenarioId"), Text(node, "witnessId"),
                                   Text(node, "witnessKind"), Text(node, "witnessPath")}));
    }
  }
  // Equality works in both directions: a node missing from the graph fails just as an extra one
  // does.
  if (specs != graphSpecs || requirements != graphRequirements || bindings != graphBindings) {
    throw errors::Error("requirement browser graph does not close over the admitted context");
  }
}

}  // namespace corvane::requirementbrowser::internal
