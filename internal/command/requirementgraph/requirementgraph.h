// The requirement traceability graph: one admitted requirement context snapshot,
// plus optional caller-declared code sources and code topology, turned into a
// flat list of node records and a flat list of edge records, each tagged with
// one of four evidence planes (specification, proof, code traceability, native
// execution).
//
// `Build` is the `requirement-traceability-graph` command (graph input schema
// version 3, graph record "tessal.requirement-traceability-graph" schema
// version 1). `AdmitOutput` re-admits a graph record that comes back as input
// against the snapshot id it must belong to, and returns a fresh canonical copy.
// `NodeReferences` lists the node ids that admitted records point at.
//
//   json::Value graph = requirementgraph::Build(input);            // throws
//   requirementgraph::Write(input, "compact", sink);                // the same record, streamed
//   json::Value again = requirementgraph::AdmitOutput(graph, id);   // throws
//   for (const auto& ref : requirementgraph::NodeReferences(nodes, edges)) use(ref.TargetNodeID);
//
// The graph never reads files and infers nothing: every relation comes from the
// snapshot or from the caller. Node ids carry a class prefix ("spec:",
// "requirement:", "code:", "execution:"); proof nodes and all edges carry derived
// ids, the class name, a colon and the SHA-256 of the record's identity object.
// Everything here is a pure function of its arguments and may run on several
// threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::requirementgraph {

inline constexpr std::string_view GraphKind = "tessal.requirement-traceability-graph";
inline constexpr int64_t InputSchemaVersion = 3;
inline constexpr int64_t OutputSchemaVersion = 1;

// Limits of one graph record.
inline constexpr int64_t maxGraphNodes = 20000;
inline constexpr int64_t maxGraphEdges = 80000;
inline constexpr int64_t maxCodeSourceBytes = 4194304;
// Largest graph record written in the pretty layout, final newline included.
inline constexpr int64_t maxGraphOutputBytes = 25165824;

// Returns the two fixed non-claims of every graph record, in order.
const std::vector<std::string>& NonClaims();

// Returns the graph record of a decoded graph input: nine members, nodes sorted
// by nodeId and edges by edgeId, counts as native integers. Throws the first
// violation of the input, the snapshot admission's error unchanged, or the
// first topology rule the projected records break. The record returned has been
// sized with stablejson::MarshalledSize as it stands (its byte limit), so it has
// passed every check of the canonical writer.
json::Value Build(const json::Value& raw);

// Writes the graph record Build returns for `raw` in `layout` ("pretty" or
// "compact", canonical bytes and the final line feed) to `write` in pieces of
// at most 64 KiB, from the graph's own records as it goes: the record is never
// held whole. Throws Build's errors, or "unsupported JSON layout: %s", before
// the first piece; what `write` throws passes through.
void Write(const json::Value& raw, std::string_view layout, const std::function<void(std::string_view)>& write);

// Returns the canonical copy of a graph record (built by Build or decoded from
// JSON) whose snapshotId is `snapshotID`: written in the pretty layout and read
// back, so numbers are number text. Throws the first violation; never repairs.
json::Value AdmitOutput(const json::Value& raw, std::string_view snapshotID);

// One node id held by a graph record.
struct NodeReference {
  std::string RecordKind;    // "node" or "edge"
  std::string RecordID;      // nodeId or edgeId of the holding record
  std::string Field;         // "parentNodeId", "codeNodeId", "fromNodeId" or "toNodeId"
  std::string TargetNodeID;  // the referenced node id
  bool operator==(const NodeReference&) const = default;
};

// Returns the references of admitted records: the nodes' parentNodeId first,
// then per edge its codeNodeId, fromNodeId and toNodeId, each where present.
// The records must be admitted objects; anything else is a programming error.
std::vector<NodeReference> NodeReferences(const json::List& nodes, const json::List& edges);

}  // namespace corvane::requirementgraph
