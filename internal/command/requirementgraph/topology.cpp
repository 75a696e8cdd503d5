// The topology rules every graph keeps: unique ids, edges whose ends exist,
// relations that fit their evidence plane, and a code forest rooted in
// repository nodes. They read only ids, kinds, planes and references.

#include <algorithm>

#include "internal/command/requirementgraph/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementgraph {
namespace {

// The context names the record only when the member fails, so that a good
// record costs no formatting.
std::string_view memberString(const json::Value& record, std::string_view key, std::string_view recordList,
                              size_t index) {
  const json::Value& value = admit::Member(record, key);
  // The usual path returns here. Only a missing, non-text or empty member goes on to build a
  // context such as "requirement traceability graph nodes[3] kind" for the failure message.
  if (value.IsString() && !value.AsString().empty()) return value.AsString();
  return outputTopologyString(value,
                              errors::Format("requirement traceability graph %s[%d] %s", {recordList, index, key}));
}

// The member as text when the record holds the key at all (null included).
std::string_view optionalMemberString(const json::Value& record, std::string_view key, std::string_view recordList,
                                      size_t index) {
  // An absent key gives an empty view, while a key that holds an empty string or a non-text value
  // fails in memberString. An empty parentID or codeNodeID from these records therefore means the
  // key was not given.
  if (!record.IsObject() || !record.AsObject().contains(key)) return {};
  return memberString(record, key, recordList, index);
}

bool isRequirement(const outputTopologyNode& node) {
  return node.plane == planeSpecification && node.kind == kindRequirement;
}

// Not the negation of isRequirement: a node outside the specification plane fails both tests.
bool isSpecificationNonRequirement(const outputTopologyNode& node) {
  return node.plane == planeSpecification && node.kind != kindRequirement;
}

}  // namespace

std::string_view outputTopologyString(const json::Value& value, std::string_view context) {
  if (!value.IsString() || value.AsString().empty()) errors::Fail("%s must be non-empty text", {context});
  return value.AsString();
}

// Records keep their order, so index i in the topology is index i in the input list. Only the
// presence and text form of members are checked here; uniqueness, references and relations are
// left to validateOutputTopology.
outputTopology outputTopologyFromRecords(const json::List& nodes, const json::List& edges) {
  outputTopology topology;
  topology.nodes.reserve(nodes.size());
  topology.edges.reserve(edges.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const json::Value& record = nodes[i];
    outputTopologyNode node;
    node.id = memberString(record, "nodeId", "nodes", i);
    node.kind = memberString(record, "kind", "nodes", i);
    node.plane = memberString(record, "evidencePlane", "nodes", i);
    node.parentID = optionalMemberString(record, "parentNodeId", "nodes", i);
    topology.nodes.push_back(node);
  }
  for (size_t i = 0; i < edges.size(); ++i) {
    const json::Value& record = edges[i];
    outputTopologyEdge edge;
    edge.id = memberString(record, "edgeId", "edges", i);
    edge.fromID = memberString(record, "fromNodeId", "edges", i);
    edge.toID = memberString(record, "toNodeId", "edges", i);
    edge.kind = memberString(record, "edgeKind", "edges", i);
    edge.plane = memberString(record, "evidencePlane", "edges", i);
    edge.codeNodeID = optionalMemberString(record, "codeNodeId", "edges", i);
    topology.edges.push_back(edge);
  }
  return topology;
}

// The edge's own plane and kind select one rule, and that rule decides alone. The ends need not
// share the edge's plane: proof, trace and observation edges all start at a requirement in the
// specification plane.
bool validOutputTopologyRelation(const outputTopologyEdge& edge, const outputTopologyNode& from,
                                 const outputTopologyNode& to, const outputTopologyNode* codeNode) {
  if (edge.plane == planeSpecification && edge.kind == edgeContains) {
    return isSpecificationNonRequirement(from) && isSpecificationNonRequirement(to);
  }
  if (edge.plane == planeSpecification && edge.kind == edgeDeclares) {
    return isSpecificationNonRequirement(from) && isRequirement(to);
  }
  if (edge.plane == planeProof && edge.kind == edgeProvedByCandidate) {
    return isRequirement(from) && to.plane == planeProof && to.kind == kindScenario;
  }
  if (edge.plane == planeCode && edge.kind == edgeContains) {
    return from.plane == planeCode && to.plane == planeCode;
  }
  if (edge.plane == planeCode && edge.kind == edgeTracedTo) {
    return isRequirement(from) && to.plane == planeCode;
  }
  // The only relation that looks at codeNode; the others accept null.
  if (edge.plane == planeExecution && edge.kind == edgeObservedBy) {
    return isRequirement(from) && to.plane == planeExecution && to.kind == kindExecutionEvidence &&
           codeNode != nullptr && codeNode->plane == planeCode;
  }
  // A plane and kind pair without a rule above is rejected, so a new relation needs its own branch
  // here.
  return false;
}

// Sorts the caller's vector in place. Pairs order by id and then by index, which puts equal ids
// side by side: a, b, a becomes (a,0), (a,2), (b,1).
size_t firstRepeatedID(std::vector<std::pair<std::string_view, uint32_t>>& ids) {
  std::sort(ids.begin(), ids.end());
  return firstRepeatedInSorted(
      ids, [](const auto& a, const auto& b) { return a.first == b.first; }, [](const auto& key) { return key.second; });
}

void validateOutputTopology(const outputTopology& topology) {
  std::vector<std::pair<std::string_view, uint32_t>> edgeIDs;
  edgeIDs.reserve(topology.edges.size());
  for (size_t i = 0; i < topology.edges.size(); ++i) edgeIDs.emplace_back(topology.edges[i].id, i);
  validateOutputTopology(
      topology.nodes.size(), [&](size_t i) { return topology.nodes[i]; }, topology.edges.size(),
      [&](size_t i) { return topology.edges[i]; }, firstRepeatedID(edgeIDs));
}

// A firstRepeatedEdge at or beyond edgeCount means no repeat, since no edge index ever equals it.
// The node index must be complete before edges are resolved, and the edges must be read before the
// parent checks, which rely on parentEdgeSource.
void validateOutputTopology(size_t nodeCount, const std::function<outputTopologyNode(size_t)>& nodeAt, size_t edgeCount,
                            const std::function<outputTopologyEdge(size_t)>& edgeAt, size_t firstRepeatedEdge) {
  // Node id to the node's index; the nodes are read again through nodeAt.
  idIndex<uint32_t> nodesByID(nodeCount);
  for (size_t i = 0; i < nodeCount; ++i) {
    if (!nodesByID.insert(nodeAt(i).id, static_cast<uint32_t>(i))) {
      errors::Fail("requirement traceability graph node ids must be unique");
    }
  }
  // Returns false for an empty or unknown id and then leaves `node` untouched, so callers must
  // test the result before reading it.
  auto resolve = [&](std::string_view id, outputTopologyNode& node) {
    const uint32_t* index = id.empty() ? nullptr : nodesByID.find(id);
    if (index != nullptr) node = nodeAt(*index);
    return index != nullptr;
  };

  // Child node id to the source of its one code "contains" edge.
  idIndex<std::string_view> parentEdgeSource(0);
  for (size_t i = 0; i < edgeCount; ++i) {
    // Tested in the edge's own turn, so a fault in an earlier edge is reported before the repeated
    // id.
    if (i == firstRepeatedEdge) errors::Fail("requirement traceability graph edge ids must be unique");
    const outputTopologyEdge edge = edgeAt(i);
    outputTopologyNode from, to, code;
    if (!resolve(edge.fromID, from)) errors::Fail("requirement traceability graph edge source must resolve");
    if (!resolve(edge.toID, to)) errors::Fail("requirement traceability graph edge target must resolve");
    // An empty or unresolved code reference is passed on as null, and the relation rule decides
    // whether that matters.
    const bool hasCode = resolve(edge.codeNodeID, code);
    if (!validOutputTopologyRelation(edge, from, to, hasCode ? &code : nullptr)) {
      errors::Fail(
          "requirement traceability graph relation is incompatible with its evidence plane and endpoint kinds");
    }
    // Only code containment must form a forest; specification "contains" edges may give a node
    // several parents.
    if (edge.plane == planeCode && edge.kind == edgeContains) {
      // A second insert for the same child fails even when it names the same parent. The stored
      // source is a view, so the text behind edgeAt's ids must outlive this loop's local edge.
      if (!parentEdgeSource.insert(edge.toID, edge.fromID)) {
        errors::Fail("requirement traceability graph code node must have exactly one parent edge");
      }
    }
  }

  for (size_t i = 0; i < nodeCount; ++i) {
    const outputTopologyNode node = nodeAt(i);
    if (node.plane != planeCode) continue;
    const std::string_view* parentEdge = parentEdgeSource.find(node.id);
    if (node.kind == kindRepository) {
      // Both forms of parent are refused: the node's own parentID and an incoming code "contains"
      // edge.
      if (!node.parentID.empty() || parentEdge != nullptr) {
        errors::Fail("requirement traceability graph repository code nodes must be parentless roots");
      }
      continue;
    }
    if (node.parentID.empty())
      errors::Fail("requirement traceability graph non-root code node must declare parentNodeId");
    outputTopologyNode parent;
    if (!resolve(node.parentID, parent)) errors::Fail("requirement traceability graph code node parent must resolve");
    if (parent.plane != planeCode) {
      errors::Fail("requirement traceability graph code node parent must remain in the code traceability plane");
    }
    const int parentLevel = codeAbstractionLevel(parent.kind);
    const int childLevel = codeAbstractionLevel(node.kind);
    // Levels must strictly rise from parent to child: 1 over 3 passes, 2 over 2 fails, and a
    // negative level on either side is refused. Strict order also rules out cycles, so each parent
    // chain ends at a repository node.
    if (parentLevel < 0 || childLevel < 0 || parentLevel >= childLevel) {
      errors::Fail(
          "requirement traceability graph code node parent abstraction level must be broader than child level");
    }
    // The parent is stated twice, on the node and by an edge, and both must agree. A node naming
    // parent A fails if its edge comes from B or if it has no edge.
    if (parentEdge == nullptr || *parentEdge != node.parentID) {
      errors::Fail("requirement traceability graph code node parentNodeId must match exactly one parent edge");
    }
  }
}

}  // namespace corvane::requirementgraph
