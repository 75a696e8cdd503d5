// The topology rules every graph keeps: unique ids, edges whose ends exist,
// relations that fit their evidence plane, and a code forest rooted in
// repository nodes. They read only ids, kinds, planes and references.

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
  if (value.IsString() && !value.AsString().empty()) return value.AsString();
  return outputTopologyString(value,
                              errors::Format("requirement traceability graph %s[%d] %s", {recordList, index, key}));
}

// The member as text when the record holds the key at all (null included).
std::string_view optionalMemberString(const json::Value& record, std::string_view key, std::string_view recordList,
                                      size_t index) {
  if (!record.IsObject() || !record.AsObject().contains(key)) return {};
  return memberString(record, key, recordList, index);
}

bool isRequirement(const outputTopologyNode& node) {
  return node.plane == planeSpecification && node.kind == kindRequirement;
}

bool isSpecificationNonRequirement(const outputTopologyNode& node) {
  return node.plane == planeSpecification && node.kind != kindRequirement;
}

}  // namespace

std::string_view outputTopologyString(const json::Value& value, std::string_view context) {
  if (!value.IsString() || value.AsString().empty()) errors::Fail("%s must be non-empty text", {context});
  return value.AsString();
}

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

bool validOutputTopologyRelation(const outputTopologyEdge& edge, const outputTopologyNode& from,
                                 const outputTopologyNode& to, const topologyNodeIndex& nodesByID) {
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
  if (edge.plane == planeExecution && edge.kind == edgeObservedBy) {
    const outputTopologyNode* const* code = edge.codeNodeID.empty() ? nullptr : nodesByID.find(edge.codeNodeID);
    return isRequirement(from) && to.plane == planeExecution && to.kind == kindExecutionEvidence && code != nullptr &&
           (*code)->plane == planeCode;
  }
  return false;
}

void validateOutputTopology(const outputTopology& topology) {
  validateOutputTopology(topology.nodes, topology.edges.size(), [&](size_t i) { return topology.edges[i]; });
}

void validateOutputTopology(const std::vector<outputTopologyNode>& nodes, size_t edgeCount,
                            const std::function<outputTopologyEdge(size_t)>& edgeAt) {
  topologyNodeIndex nodesByID(nodes.size());
  for (const outputTopologyNode& node : nodes) {
    if (!nodesByID.insert(node.id, &node)) errors::Fail("requirement traceability graph node ids must be unique");
  }

  idIndex<bool> edgeIDs(edgeCount);
  // Child node id to the source of its one code "contains" edge.
  idIndex<std::string_view> parentEdgeSource(nodes.size());
  for (size_t i = 0; i < edgeCount; ++i) {
    const outputTopologyEdge edge = edgeAt(i);
    if (!edgeIDs.insert(edge.id, true)) errors::Fail("requirement traceability graph edge ids must be unique");
    const outputTopologyNode* const* from = nodesByID.find(edge.fromID);
    if (from == nullptr) errors::Fail("requirement traceability graph edge source must resolve");
    const outputTopologyNode* const* to = nodesByID.find(edge.toID);
    if (to == nullptr) errors::Fail("requirement traceability graph edge target must resolve");
    if (!validOutputTopologyRelation(edge, **from, **to, nodesByID)) {
      errors::Fail(
          "requirement traceability graph relation is incompatible with its evidence plane and endpoint kinds");
    }
    if (edge.plane == planeCode && edge.kind == edgeContains) {
      if (!parentEdgeSource.insert(edge.toID, edge.fromID)) {
        errors::Fail("requirement traceability graph code node must have exactly one parent edge");
      }
    }
  }

  for (const outputTopologyNode& node : nodes) {
    if (node.plane != planeCode) continue;
    const std::string_view* parentEdge = parentEdgeSource.find(node.id);
    if (node.kind == kindRepository) {
      if (!node.parentID.empty() || parentEdge != nullptr) {
        errors::Fail("requirement traceability graph repository code nodes must be parentless roots");
      }
      continue;
    }
    if (node.parentID.empty())
      errors::Fail("requirement traceability graph non-root code node must declare parentNodeId");
    const outputTopologyNode* const* parent = nodesByID.find(node.parentID);
    if (parent == nullptr) errors::Fail("requirement traceability graph code node parent must resolve");
    if ((*parent)->plane != planeCode) {
      errors::Fail("requirement traceability graph code node parent must remain in the code traceability plane");
    }
    const int parentLevel = codeAbstractionLevel((*parent)->kind);
    const int childLevel = codeAbstractionLevel(node.kind);
    if (parentLevel < 0 || childLevel < 0 || parentLevel >= childLevel) {
      errors::Fail(
          "requirement traceability graph code node parent abstraction level must be broader than child level");
    }
    if (parentEdge == nullptr || *parentEdge != node.parentID) {
      errors::Fail("requirement traceability graph code node parentNodeId must match exactly one parent edge");
    }
  }
}

}  // namespace corvane::requirementgraph
