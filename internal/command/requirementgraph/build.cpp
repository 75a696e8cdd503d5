// Build: the snapshot's specification tree, requirements and proof bindings,
// then the caller's code evidence, as node and edge records sorted by id.
// Every stage reserves its counts before it appends, so an oversized graph
// fails at the first stage that crosses a limit.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "internal/command/requirementcontext/requirementcontext.h"
#include "internal/command/requirementgraph/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementgraph {
namespace {

namespace shape = ::corvane::jsonshape;
namespace rsa = ::corvane::requirementsourceadmission;

json::Object plainEdge(std::string_view idClass, std::string_view kind, std::string_view plane, std::string from,
                       std::string to) {
  json::Object identity;
  identity.reserve(3);
  identity["edgeKind"] = word(kind);
  identity["fromNodeId"] = from;
  identity["toNodeId"] = to;
  json::Object edge;
  edge.reserve(5);
  edge["edgeId"] = semanticGraphID(idClass, json::Value(std::move(identity)));
  edge["edgeKind"] = word(kind);
  edge["evidencePlane"] = word(plane);
  edge["fromNodeId"] = std::move(from);
  edge["toNodeId"] = std::move(to);
  return edge;
}

json::Object simpleNode(std::string_view kind, std::string_view label, std::string nodeID, std::string_view sourceID) {
  json::Object node;
  node.reserve(5);
  node["evidencePlane"] = word(planeSpecification);
  node["kind"] = word(kind);
  node["label"] = label;
  node["nodeId"] = std::move(nodeID);
  node["sourceId"] = sourceID;
  return node;
}

void appendSpecificationTree(const requirementspectree::Tree& tree, graphBudget& budget, json::List& nodes,
                             json::List& edges) {
  budget.reserveOutput(static_cast<int64_t>(tree.Nodes.size()), static_cast<int64_t>(tree.Edges.size()));
  for (const requirementspectree::Node& node : tree.Nodes) {
    nodes.emplace_back(simpleNode(node.NodeKind, node.Label, prefixed(prefixSpec, node.NodeID), node.NodeID));
  }
  for (const requirementspectree::Edge& edge : tree.Edges) {
    edges.emplace_back(plainEdge(classSpecEdge, edgeContains, planeSpecification,
                                 prefixed(prefixSpec, edge.ParentNodeID), prefixed(prefixSpec, edge.ChildNodeID)));
  }
}

// The requirement ids of each requirement source, in source and requirement order.
using requirementsBySource = std::vector<std::pair<std::string, std::vector<std::string>>>;

requirementsBySource appendRequirementNodes(const std::vector<rsa::Source>& sources, graphBudget& budget,
                                            json::List& nodes, std::unordered_set<std::string>& requirementIDs) {
  int64_t count = 0;
  for (const rsa::Source& source : sources) count += source.RequirementCount();
  budget.reserveOutput(count, 0);
  requirementsBySource bySource;
  bySource.reserve(sources.size());
  for (const rsa::Source& source : sources) {
    std::vector<std::string>& ids = bySource.emplace_back(source.SourceID(), std::vector<std::string>{}).second;
    // Only the ids are read: building the flat requirements would copy every
    // member and hash each requirement's review digest, a tenth of the process.
    for (std::string& requirementID : source.RequirementIDs()) {
      if (!requirementIDs.insert(requirementID).second) {
        errors::Fail("requirement traceability graph requirement ids must be unique");
      }
      nodes.emplace_back(
          simpleNode(kindRequirement, requirementID, prefixed(prefixRequirement, requirementID), requirementID));
      ids.push_back(std::move(requirementID));
    }
  }
  return bySource;
}

void appendSpecificationRequirementEdges(const requirementspectree::Tree& tree, const requirementsBySource& bySource,
                                         graphBudget& budget, json::List& edges) {
  std::unordered_map<std::string_view, const std::vector<std::string>*> idsOf;
  for (const auto& [sourceID, ids] : bySource) idsOf.emplace(sourceID, &ids);
  auto mapped = [&](const requirementspectree::SourceRef& ref) -> const std::vector<std::string>* {
    if (ref.SourceRole != "requirements") return nullptr;
    auto it = idsOf.find(ref.SourceID);
    return it == idsOf.end() ? nullptr : it->second;
  };
  int64_t relations = 0;
  for (const requirementspectree::Node& node : tree.Nodes) {
    for (const requirementspectree::SourceRef& ref : node.SourceRefs) {
      if (const auto* ids = mapped(ref)) relations += static_cast<int64_t>(ids->size());
    }
  }
  budget.reserveOutput(0, relations);
  for (const requirementspectree::Node& node : tree.Nodes) {
    for (const requirementspectree::SourceRef& ref : node.SourceRefs) {
      const auto* ids = mapped(ref);
      if (ids == nullptr) continue;
      for (const std::string& id : *ids) {
        edges.emplace_back(plainEdge(classDeclarationEdge, edgeDeclares, planeSpecification,
                                     prefixed(prefixSpec, node.NodeID), prefixed(prefixRequirement, id)));
      }
    }
  }
}

void appendProofEdges(const requirementbinding::Input& binding, const std::unordered_set<std::string>& requirementIDs,
                      graphBudget& budget, json::List& nodes, json::List& edges) {
  auto inGraph = [&](const requirementbinding::Binding& b) { return requirementIDs.count(b.RequirementID) != 0; };
  const auto count = static_cast<int64_t>(std::count_if(binding.Bindings.begin(), binding.Bindings.end(), inGraph));
  budget.reserveOutput(count, count);
  std::unordered_set<std::string> proofIDs;
  for (const requirementbinding::Binding& b : binding.Bindings) {
    if (!inGraph(b)) continue;
    json::Object identity;
    identity.reserve(10);  // the identity's five members, then the node's
    identity["requirementId"] = b.RequirementID;
    identity["scenarioId"] = b.ScenarioID;
    identity["witnessId"] = b.WitnessID;
    identity["witnessKind"] = b.WitnessKind;
    identity["witnessPath"] = b.WitnessPath;
    std::string proofID = semanticGraphID(classProof, json::Value(identity));
    if (!proofIDs.insert(proofID).second) errors::Fail("requirement traceability graph proof bindings must be unique");
    json::Object node = std::move(identity);
    node["evidencePlane"] = word(planeProof);
    node["kind"] = word(kindScenario);
    node["label"] = b.ScenarioID;
    node["nodeId"] = proofID;
    node["sourceId"] = b.WitnessID;
    nodes.emplace_back(std::move(node));

    std::string from = prefixed(prefixRequirement, b.RequirementID);
    json::Object edgeIdentity;
    edgeIdentity.reserve(2);
    edgeIdentity["fromNodeId"] = from;
    edgeIdentity["toNodeId"] = proofID;
    json::Object edge;
    edge.reserve(5);
    edge["edgeId"] = semanticGraphID(classProofEdge, json::Value(std::move(edgeIdentity)));
    edge["edgeKind"] = word(edgeProvedByCandidate);
    edge["evidencePlane"] = word(planeProof);
    edge["fromNodeId"] = std::move(from);
    edge["toNodeId"] = std::move(proofID);
    edges.emplace_back(std::move(edge));
  }
}

// Sorts records by the text of their member `key`, comparing bytes.
void sortRecordsBy(json::List& records, std::string_view key) {
  std::vector<std::pair<std::string_view, size_t>> order;
  order.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) order.emplace_back(records[i].AsObject().at(key).AsString(), i);
  std::sort(order.begin(), order.end());
  json::List sorted;
  sorted.reserve(records.size());
  for (const auto& [id, index] : order) sorted.push_back(std::move(records[index]));
  records = std::move(sorted);
}

const shape::Shape& graphInputShape() {
  static const shape::Shape input = [] {
    shape::Shape source = shape::Object({
        shape::RequiredProperty("content", shape::String()),
        shape::RequiredProperty("path", shape::String()),
    });
    return shape::Object({
        shape::OptionalProperty("codeSources", shape::Nullable(shape::Array(source, 0))),
        shape::OptionalProperty("codeTopology", shape::Nullable(codeTopologyShape())),
        shape::RequiredProperty("context", requirementcontext::SnapshotShape()),
        shape::RequiredProperty("graphId", shape::String()),
        shape::RequiredProperty("schemaVersion", shape::IntegerLiteral(InputSchemaVersion)),
    });
  }();
  return input;
}

}  // namespace

json::Value Build(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("requirement traceability graph input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, {"codeSources", "codeTopology", "context", "graphId", "schemaVersion"},
                   "requirement traceability graph input");
  admit::SchemaVersion(in, InputSchemaVersion, "requirement traceability graph input");
  std::string graphID = admit::RuleID(admit::Member(in, "graphId"), "requirement traceability graph graphId");
  graphBudget budget;
  json::List nodes;
  json::List edges;
  std::string snapshotID;
  {
    // The graph reads the admitted parts only: the canonical projections are
    // never built, which spares a copy of the whole snapshot. The admitted
    // snapshot is released once its records are made, before the code plane
    // grows the lists (1.5 of 48 MiB of peak on 8,000 requirements).
    requirementcontext::Snapshot snapshot = requirementcontext::AdmitSnapshotToRead(admit::Member(in, "context"));
    appendSpecificationTree(snapshot.Tree, budget, nodes, edges);
    std::unordered_set<std::string> requirementIDs;
    const requirementsBySource bySource =
        appendRequirementNodes(snapshot.RequirementSources, budget, nodes, requirementIDs);
    appendSpecificationRequirementEdges(snapshot.Tree, bySource, budget, edges);
    if (snapshot.ProofBinding) appendProofEdges(*snapshot.ProofBinding, requirementIDs, budget, nodes, edges);
    snapshotID = std::move(snapshot.SnapshotID);
  }
  const codeSourceMap sources = admitCodeSources(admit::Member(in, "codeSources"), budget);
  if (const json::Value& topology = admit::Member(in, "codeTopology"); !topology.IsNull()) {
    appendCodeTopology(topology, sources, budget, nodes, edges);
  }
  if (!budget.matches(static_cast<int64_t>(nodes.size()), static_cast<int64_t>(edges.size()))) {
    errors::Fail("requirement traceability graph budget does not match projected topology");
  }
  validateOutputTopology(outputTopologyFromRecords(nodes, edges));
  sortRecordsBy(nodes, "nodeId");
  sortRecordsBy(edges, "edgeId");

  json::Object record;
  record["edgeCount"] = static_cast<int64_t>(edges.size());
  record["edges"] = std::move(edges);
  record["graphId"] = std::move(graphID);
  record["graphKind"] = GraphKind;
  record["nodeCount"] = static_cast<int64_t>(nodes.size());
  record["nodes"] = std::move(nodes);
  record["nonClaims"] = admit::StringSliceToAny(NonClaims());
  record["schemaVersion"] = OutputSchemaVersion;
  record["snapshotId"] = std::move(snapshotID);
  json::Value graph(std::move(record));
  if (static_cast<int64_t>(stablejson::MarshalledSize(graph, stablejson::kLayoutPretty)) > maxGraphOutputBytes) {
    errors::Fail("requirement traceability graph exceeds output byte limit");
  }
  graphInputShape().CheckGenerated(raw, "requirement traceability graph input");
  return graph;
}

}  // namespace corvane::requirementgraph
