// Build: the snapshot's specification tree, requirements and proof bindings,
// then the caller's code evidence, as node and edge records sorted by id.
// Every stage reserves its counts before it appends, so an oversized graph
// fails at the first stage that crosses a limit.
#include <algorithm>
#include <cstring>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "internal/command/requirementcontext/requirementcontext.h"
#include "internal/command/requirementgraph/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementgraph {
namespace {

namespace shape = ::corvane::jsonshape;
namespace rsa = ::corvane::requirementsourceadmission;

// Returns the table's own copy of `text`, or a copy in the arena for a text the
// table does not hold.
std::string_view wordIn(std::span<const std::string_view> table, std::string_view text, textArena& texts) {
  for (std::string_view w : table) {
    if (w == text) return w;
  }
  return texts.add(text);
}

plainEdgeRecord plainEdge(plainRelationIndex relation, std::string_view from, std::string_view to) {
  const plainRelation& r = plainRelations[relation];
  json::Object identity;
  identity.reserve(3);
  identity["edgeKind"] = word(r.kind);
  identity["fromNodeId"] = from;
  identity["toNodeId"] = to;
  return {derivedDigest(semanticGraphID(r.idClass, json::Value(std::move(identity)))), from, to, relation};
}

void appendSpecificationTree(const requirementspectree::Tree& tree, graphBudget& budget, graphRecords& records) {
  budget.reserveOutput(static_cast<int64_t>(tree.Nodes.size()), static_cast<int64_t>(tree.Edges.size()));
  textArena& texts = records.texts;
  for (const requirementspectree::Node& node : tree.Nodes) {
    records.specNodes.push_back(
        {texts.add(prefixSpec, node.NodeID), wordIn(specNodeKinds, node.NodeKind, texts), texts.add(node.Label)});
  }
  for (const requirementspectree::Edge& edge : tree.Edges) {
    records.plainEdges.push_back(
        plainEdge(specContains, texts.add(prefixSpec, edge.ParentNodeID), texts.add(prefixSpec, edge.ChildNodeID)));
  }
}

// The requirement node ids of each requirement source, in source and requirement order.
using requirementsBySource = std::vector<std::pair<std::string, std::vector<std::string_view>>>;

requirementsBySource appendRequirementNodes(const std::vector<rsa::Source>& sources, graphBudget& budget,
                                            graphRecords& records) {
  int64_t count = 0;
  for (const rsa::Source& source : sources) count += source.RequirementCount();
  budget.reserveOutput(count, 0);
  records.requirementNodes.reserve(static_cast<size_t>(count));
  records.requirementNodeIDs.reserve(static_cast<size_t>(count));
  requirementsBySource bySource;
  bySource.reserve(sources.size());
  for (const rsa::Source& source : sources) {
    std::vector<std::string_view>& ids =
        bySource.emplace_back(source.SourceID(), std::vector<std::string_view>{}).second;
    // Only the ids are read: building the flat requirements would copy every
    // member and hash each requirement's review digest, a tenth of the process.
    for (const std::string& requirementID : source.RequirementIDs()) {
      const std::string_view nodeID = records.texts.add(prefixRequirement, requirementID);
      if (!records.requirementNodeIDs.emplace(nodeID.substr(prefixRequirement.size()), nodeID).second) {
        errors::Fail("requirement traceability graph requirement ids must be unique");
      }
      records.requirementNodes.push_back(nodeID);
      ids.push_back(nodeID);
    }
  }
  return bySource;
}

void appendSpecificationRequirementEdges(const requirementspectree::Tree& tree, const requirementsBySource& bySource,
                                         graphBudget& budget, graphRecords& records) {
  std::unordered_map<std::string_view, const std::vector<std::string_view>*, keyedhash::TextHash> idsOf;
  for (const auto& [sourceID, ids] : bySource) idsOf.emplace(sourceID, &ids);
  auto mapped = [&](const requirementspectree::SourceRef& ref) -> const std::vector<std::string_view>* {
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
  records.plainEdges.reserve(records.plainEdges.size() + static_cast<size_t>(relations));
  for (const requirementspectree::Node& node : tree.Nodes) {
    std::string_view from;
    for (const requirementspectree::SourceRef& ref : node.SourceRefs) {
      const auto* ids = mapped(ref);
      if (ids == nullptr) continue;
      if (from.empty()) from = records.texts.add(prefixSpec, node.NodeID);
      for (std::string_view to : *ids) {
        records.plainEdges.push_back(plainEdge(specDeclares, from, to));
      }
    }
  }
}

void appendProofEdges(const requirementbinding::Input& binding, graphBudget& budget, graphRecords& records) {
  auto nodeOf = [&](const requirementbinding::Binding& b) -> const std::string_view* {
    auto it = records.requirementNodeIDs.find(b.RequirementID);
    return it == records.requirementNodeIDs.end() ? nullptr : &it->second;
  };
  const auto count = static_cast<int64_t>(std::count_if(binding.Bindings.begin(), binding.Bindings.end(),
                                                        [&](const auto& b) { return nodeOf(b) != nullptr; }));
  budget.reserveOutput(count, count);
  textArena& texts = records.texts;
  std::unordered_set<std::string_view, keyedhash::TextHash> proofIDs;
  for (const requirementbinding::Binding& b : binding.Bindings) {
    const std::string_view* from = nodeOf(b);
    if (from == nullptr) continue;
    json::Object identity;
    identity.reserve(5);
    identity["requirementId"] = b.RequirementID;
    identity["scenarioId"] = b.ScenarioID;
    identity["witnessId"] = b.WitnessID;
    identity["witnessKind"] = b.WitnessKind;
    identity["witnessPath"] = b.WitnessPath;
    const std::string_view proofID = texts.add(semanticGraphID(classProof, json::Value(std::move(identity))));
    if (!proofIDs.insert(proofID).second) errors::Fail("requirement traceability graph proof bindings must be unique");
    records.proofNodes.push_back({proofID, from->substr(prefixRequirement.size()), texts.add(b.ScenarioID),
                                  texts.add(b.WitnessID), texts.add(b.WitnessKind), texts.add(b.WitnessPath)});

    json::Object edgeIdentity;
    edgeIdentity.reserve(2);
    edgeIdentity["fromNodeId"] = *from;
    edgeIdentity["toNodeId"] = proofID;
    records.plainEdges.push_back({derivedDigest(semanticGraphID(classProofEdge, json::Value(std::move(edgeIdentity)))),
                                  *from, proofID, proofCandidate});
  }
}

// Returns the indexes 0..ids.size()-1 ordered by the ids they name, comparing bytes.
std::vector<uint32_t> orderBy(std::vector<std::pair<std::string_view, uint32_t>> ids) {
  std::sort(ids.begin(), ids.end());
  std::vector<uint32_t> order;
  order.reserve(ids.size());
  for (const auto& [id, index] : ids) order.push_back(index);
  return order;
}

// An edge's place in the order of edge ids: ids of one class share their text
// up to the colon, and their hex digits order as their bytes do.
struct edgeKey {
  const edgeDigest* digest;
  uint32_t index;
  uint8_t classRank;  // the class's place among the edge classes, by the text of class and colon
};

uint8_t edgeClassRank(std::string_view idClass) {
  static const std::vector<std::string> classes = [] {
    std::vector<std::string> all;
    for (std::string_view c : {classSpecEdge, classDeclarationEdge, classProofEdge, classCodeParentEdge, classCodeEdge,
                               classExecutionEdge}) {
      all.push_back(std::string(c) + ":");
    }
    std::sort(all.begin(), all.end());
    return all;
  }();
  for (size_t i = 0; i < classes.size(); ++i) {
    if (std::string_view(classes[i]).substr(0, classes[i].size() - 1) == idClass) return static_cast<uint8_t>(i);
  }
  errors::Fail("requirement traceability graph edge class is unknown");  // every record names one of the classes
}

bool sameID(const edgeKey& a, const edgeKey& b) { return a.classRank == b.classRank && *a.digest == *b.digest; }

// Returns the edges' keys sorted by id, equal ids by index.
std::vector<edgeKey> sortedEdgeKeys(const graphRecords& records) {
  std::vector<edgeKey> keys;
  keys.reserve(records.edgeCount());
  for (size_t i = 0; i < records.edgeCount(); ++i) {
    const auto [idClass, digest] = edgeIdentity(records, i);
    keys.push_back({digest, static_cast<uint32_t>(i), edgeClassRank(idClass)});
  }
  std::sort(keys.begin(), keys.end(), [](const edgeKey& a, const edgeKey& b) {
    if (a.classRank != b.classRank) return a.classRank < b.classRank;
    if (const int c = std::memcmp(a.digest->data(), b.digest->data(), a.digest->size()); c != 0) return c < 0;
    return a.index < b.index;
  });
  return keys;
}

// Returns the smallest index whose id a smaller index also holds, or the edge
// count when the ids are unique.
size_t firstRepeatedEdge(const std::vector<edgeKey>& sorted) {
  return firstRepeatedInSorted(sorted, sameID, [](const edgeKey& key) { return key.index; });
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

// Returns the graph of a decoded input with every check Build makes.
builtGraph buildGraph(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("requirement traceability graph input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, {"codeSources", "codeTopology", "context", "graphId", "schemaVersion"},
                   "requirement traceability graph input");
  admit::SchemaVersion(in, InputSchemaVersion, "requirement traceability graph input");
  builtGraph graph;
  graph.graphID = admit::RuleID(admit::Member(in, "graphId"), "requirement traceability graph graphId");
  graphBudget budget;
  graphRecords& records = graph.records;
  {
    // The graph reads the admitted parts only: the canonical projections are
    // never built, which spares a copy of the whole snapshot. The records copy
    // the few texts they keep, so the admitted snapshot is released once they
    // are made, before the code plane adds its records.
    requirementcontext::Snapshot snapshot = requirementcontext::AdmitSnapshotToCheck(admit::Member(in, "context"));
    appendSpecificationTree(snapshot.Tree, budget, records);
    const requirementsBySource bySource = appendRequirementNodes(snapshot.RequirementSources, budget, records);
    appendSpecificationRequirementEdges(snapshot.Tree, bySource, budget, records);
    if (snapshot.ProofBinding) appendProofEdges(*snapshot.ProofBinding, budget, records);
    graph.snapshotID = std::move(snapshot.SnapshotID);
  }
  const codeSourceMap sources = admitCodeSources(admit::Member(in, "codeSources"), budget);
  if (const json::Value& topology = admit::Member(in, "codeTopology"); !topology.IsNull()) {
    appendCodeTopology(topology, sources, budget, records);
  }
  const size_t nodeCount = records.nodeCount();
  const size_t edgeCount = records.edgeCount();
  if (!budget.matches(static_cast<int64_t>(nodeCount), static_cast<int64_t>(edgeCount))) {
    errors::Fail("requirement traceability graph budget does not match projected topology");
  }
  // The edges are sorted first: the sort also finds the first repeated edge id
  // for the topology rules, which then need no index of edge ids.
  const std::vector<edgeKey> edgeKeys = sortedEdgeKeys(records);
  validateOutputTopology(
      nodeCount, [&](size_t i) { return topologyNode(records, i); }, edgeCount,
      [&](size_t i) { return topologyEdge(records, i); }, firstRepeatedEdge(edgeKeys));
  graph.edgeOrder.reserve(edgeCount);
  for (const edgeKey& key : edgeKeys) graph.edgeOrder.push_back(key.index);
  {
    std::vector<std::pair<std::string_view, uint32_t>> nodeIDs;
    nodeIDs.reserve(nodeCount);
    for (size_t i = 0; i < nodeCount; ++i) nodeIDs.emplace_back(topologyNode(records, i).id, static_cast<uint32_t>(i));
    graph.nodeOrder = orderBy(std::move(nodeIDs));
  }
  if (static_cast<int64_t>(prettyGraphSize(graph)) > maxGraphOutputBytes) {
    errors::Fail("requirement traceability graph exceeds output byte limit");
  }
  graphInputShape().CheckGenerated(raw, "requirement traceability graph input");
  return graph;
}

}  // namespace

json::Value Build(const json::Value& raw) { return graphValue(buildGraph(raw)); }

void Write(const json::Value& raw, std::string_view layout, const std::function<void(std::string_view)>& write) {
  const builtGraph graph = buildGraph(raw);
  if (layout != stablejson::kLayoutPretty && layout != stablejson::kLayoutCompact) {
    errors::Fail("unsupported JSON layout: %s", {layout});
  }
  writeGraph(graph, layout == stablejson::kLayoutPretty, write);
}

}  // namespace corvane::requirementgraph
