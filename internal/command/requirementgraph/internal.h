// Internal tables and steps of the traceability graph, shared by the package's
// .cpp files and its tests. Not part of the public interface.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/command/requirementgraph/requirementgraph.h"
#include "internal/command/requirementgraph/text_arena.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/jsonshape/jsonshape.h"
#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::requirementgraph {

// ---------------------------------------------------------------------------
// Vocabulary

inline constexpr std::string_view planeSpecification = "specification_coverage";
inline constexpr std::string_view planeProof = "proof_coverage";
inline constexpr std::string_view planeCode = "code_traceability";
inline constexpr std::string_view planeExecution = "native_execution_coverage";
inline constexpr std::string_view evidencePlanes[] = {planeSpecification, planeProof, planeCode, planeExecution};

inline constexpr std::string_view kindRequirement = "requirement";
inline constexpr std::string_view kindScenario = "scenario";
inline constexpr std::string_view kindExecutionEvidence = "execution_evidence";
inline constexpr std::string_view kindRepository = "repository";
inline constexpr std::string_view kindSourceRange = "source_range";

inline constexpr std::string_view edgeContains = "contains";
inline constexpr std::string_view edgeDeclares = "declares";
inline constexpr std::string_view edgeProvedByCandidate = "proved_by_candidate";
inline constexpr std::string_view edgeTracedTo = "traced_to";
inline constexpr std::string_view edgeObservedBy = "observed_by";
inline constexpr std::string_view edgeKinds[] = {edgeContains, edgeDeclares, edgeObservedBy, edgeProvedByCandidate,
                                                 edgeTracedTo};

// Code levels, broadest first; the index is the level's breadth.
inline constexpr std::string_view codeLevels[] = {"repository", "package", "module", "file", "symbol", "source_range"};
inline constexpr std::string_view currentnessStates[] = {"current", "stale", "unverified"};
inline constexpr std::string_view traceAuthorities[] = {"caller_reported", "owner_admitted"};
inline constexpr std::string_view executionAuthorities[] = {"caller_reported", "receipt_admitted"};
inline constexpr std::string_view executionStates[] = {"failed", "passed", "skipped", "unavailable"};
inline constexpr std::string_view specNodeKinds[] = {"capability_spec", "meta_spec", "module_spec", "requirement",
                                                     "submodule_spec"};
inline constexpr std::string_view rangeVerifications[] = {"unverified", "verified"};
inline constexpr std::string_view coordinateUnit = "utf8_byte";  // of source ranges

// Node id prefixes of the direct ids.
inline constexpr std::string_view prefixSpec = "spec:";
inline constexpr std::string_view prefixRequirement = "requirement:";
inline constexpr std::string_view prefixCode = "code:";
inline constexpr std::string_view prefixExecution = "execution:";

// Classes of the derived ids.
inline constexpr std::string_view classProof = "proof";
inline constexpr std::string_view classProofEdge = "proof-edge";
inline constexpr std::string_view classSpecEdge = "spec-edge";
inline constexpr std::string_view classDeclarationEdge = "declaration-edge";
inline constexpr std::string_view classCodeParentEdge = "code-parent-edge";
inline constexpr std::string_view classCodeEdge = "code-edge";
inline constexpr std::string_view classExecutionEdge = "execution-edge";

// Returns the breadth of a code level (0 for "repository" up to 5 for
// "source_range"), or -1 for any other kind.
int codeAbstractionLevel(std::string_view kind);

// Returns a copy of the texts, for shape enumerations.
std::vector<std::string> textVector(std::span<const std::string_view> texts);

// Returns a string value of `text`: for a word of the vocabulary above (and the
// few fixed texts of records), a value that refers to the one copy of that word
// the process keeps, so the many records that repeat it hold no copy each.
json::Value word(std::string_view text);

// ---------------------------------------------------------------------------
// Identifiers and shared admitters

// Returns the class, a colon and the 64 hex digits of the SHA-256 of the
// identity object's pretty canonical bytes. Throws the writer's error.
std::string semanticGraphID(std::string_view idClass, const json::Value& identity);
// The same for the identity with the list of `list`'s texts under `listKey`,
// where the identity holds an empty list: the list is made only where the
// canonical writer must take the identity.
std::string semanticGraphID(std::string_view idClass, json::Value identity, std::string_view listKey,
                            std::span<const std::string_view> list);

// Returns true when `id` matches the derived id pattern: one of the seven
// classes, a colon and 64 lowercase hexadecimal digits.
bool isDerivedGraphID(std::string_view id);

// Returns the rule identifiers of an array sorted bytewise. Throws "%s must be an
// array", the identifier errors under `context`, or "%s must be unique".
std::vector<std::string> admittedRuleIDArray(const json::Value& raw, std::string_view context);

// Returns a native integer >= 0, or the value of decimal integer number text
// ("-0" is 0) that fits 64 bits and is not negative. Throws "%s must be a
// non-negative integer" otherwise.
int64_t nonNegativeInteger(const json::Value& raw, std::string_view context);

// The reserved totals of one build. Every stage reserves before it appends.
class graphBudget {
 public:
  // Adds both counts, or throws "requirement traceability graph exceeds node or
  // edge limit" and adds nothing.
  void reserveOutput(int64_t nodes, int64_t edges);
  // Adds the byte count, or throws "requirement traceability graph code sources
  // exceed byte limit" and adds nothing.
  void reserveCodeSourceBytes(int64_t bytes);
  // Returns true when the reserved totals equal the record counts.
  bool matches(int64_t nodes, int64_t edges) const { return nodes == nodes_ && edges == edges_; }

 private:
  int64_t codeSourceBytes_ = 0;
  int64_t edges_ = 0;
  int64_t nodes_ = 0;
};

// ---------------------------------------------------------------------------
// Topology rules

struct outputTopologyNode {
  std::string_view id;
  std::string_view kind;
  std::string_view parentID;  // empty when the record has no parentNodeId
  std::string_view plane;
};

struct outputTopologyEdge {
  std::string_view codeNodeID;  // empty when the record has no codeNodeId
  std::string_view fromID;
  std::string_view id;
  std::string_view kind;
  std::string_view plane;
  std::string_view toID;
};

// Views into the records it was read from, which must outlive it.
struct outputTopology {
  std::vector<outputTopologyNode> nodes;
  std::vector<outputTopologyEdge> edges;
};

// Ids to entries, for the topology rules: one block of slots with open
// addressing, so a lookup reads a slot or two (and compares an id only where
// the hashes agree) where a node-based map also follows a pointer per entry.
// Slots are chosen by the process's keyed hash, so a document cannot choose
// ids that pile into one run of slots. Ids are non-empty, and the texts they
// view must outlive the index.
template <typename T>
class idIndex {
 public:
  explicit idIndex(size_t expected) { slots_.resize(capacityFor(expected)); }

  // Adds `id` with `value` unless the id is there already; returns whether it was added.
  bool insert(std::string_view id, T value) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    const size_t hash = keyedhash::Hash(id);
    slot& s = slots_[probe(id, hash)];
    if (!s.id.empty()) return false;
    s = slot{hash, id, std::move(value)};
    ++count_;
    return true;
  }

  // Returns the value of `id`, or nullptr when the index does not hold it.
  const T* find(std::string_view id) const {
    const slot& s = slots_[probe(id, keyedhash::Hash(id))];
    return s.id.empty() ? nullptr : &s.value;
  }

  // Returns how many slots a lookup of `id` reads before it finds the id or a
  // free slot: 1 when the id sits in its home slot.
  size_t probeLength(std::string_view id) const {
    const size_t hash = keyedhash::Hash(id);
    return ((probe(id, hash) - hash) & (slots_.size() - 1)) + 1;
  }

 private:
  struct slot {
    size_t hash = 0;
    std::string_view id;  // empty while the slot is free
    T value{};
  };

  // At most three quarters of the slots are taken.
  static size_t capacityFor(size_t count) {
    size_t capacity = 16;
    while (capacity * 3 < count * 4) capacity *= 2;
    return capacity;
  }

  // The slot that holds `id`, or the free slot where it would go.
  size_t probe(std::string_view id, size_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const slot& s = slots_[i];
      if (s.id.empty() || (s.hash == hash && s.id == id)) return i;
    }
  }

  void grow() {
    std::vector<slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (slot& s : old) {
      if (!s.id.empty()) slots_[probe(s.id, s.hash)] = std::move(s);
    }
  }

  std::vector<slot> slots_;
  size_t count_ = 0;
};

// Returns the topology members of the records, nodes first. Throws "%s must be
// non-empty text" naming the first record and member that is not.
outputTopology outputTopologyFromRecords(const json::List& nodes, const json::List& edges);

// Returns normally when the topology keeps every rule; throws the first
// broken rule's message.
void validateOutputTopology(const outputTopology& topology);

// The same rules over `nodeCount` nodes and `edgeCount` edges that nodeAt(i)
// and edgeAt(i) return one at a time, so their topology is never held as
// lists. Edge `firstRepeatedEdge` is the first whose id an earlier edge holds
// (edgeCount when none does; see firstRepeatedID).
void validateOutputTopology(size_t nodeCount, const std::function<outputTopologyNode(size_t)>& nodeAt, size_t edgeCount,
                            const std::function<outputTopologyEdge(size_t)>& edgeAt, size_t firstRepeatedEdge);

// Sorts (id, index) pairs and returns the smallest index whose id a smaller
// index also holds, or ids.size() when the ids are unique.
size_t firstRepeatedID(std::vector<std::pair<std::string_view, uint32_t>>& ids);

// Returns the smallest index whose id a smaller index also holds, or
// sorted.size() when the ids are unique, given keys sorted by id and then by
// index: same(a, b) says whether two keys hold one id, indexOf(k) gives k's index.
template <typename Key, typename Same, typename IndexOf>
size_t firstRepeatedInSorted(const std::vector<Key>& sorted, Same same, IndexOf indexOf) {
  size_t first = sorted.size();
  for (size_t i = 1; i < sorted.size(); ++i) {
    // Within a run of equal ids, the second key holds the second smallest index.
    if (same(sorted[i], sorted[i - 1]) && (i < 2 || !same(sorted[i - 1], sorted[i - 2]))) {
      first = std::min(first, static_cast<size_t>(indexOf(sorted[i])));
    }
  }
  return first;
}

// Returns true when the plane, kind and endpoints form an allowed relation.
// `codeNode` is the node the edge's codeNodeId names, or nullptr when it names none.
bool validOutputTopologyRelation(const outputTopologyEdge& edge, const outputTopologyNode& from,
                                 const outputTopologyNode& to, const outputTopologyNode* codeNode);

// Returns the text of a non-empty string; throws "%s must be non-empty text".
std::string_view outputTopologyString(const json::Value& value, std::string_view context);

// ---------------------------------------------------------------------------
// Code input

struct codeSource {
  std::string_view content;  // views the caller's input value
  std::string digest;
};

using codeSourceMap = std::unordered_map<std::string, codeSource, keyedhash::TextHash>;

// Returns the admitted code sources keyed by path (empty for an absent or null
// value), their bytes reserved against the budget. Throws the first violation.
codeSourceMap admitCodeSources(const json::Value& raw, graphBudget& budget);

struct graphRecords;

// Appends the code nodes, code parent edges, traced-to edges, execution nodes
// and observed-by edges of a code topology object. Throws the first violation.
void appendCodeTopology(const json::Value& raw, const codeSourceMap& sources, graphBudget& budget,
                        graphRecords& records);

// Returns the (node count, edge count) the stage will append for valid input.
std::pair<int64_t, int64_t> codeTopologyReservation(const json::List& nodes, const json::List& relations,
                                                    const json::List& observations);

// Returns true when the offset is 0, the content length, or inside the content
// on a byte that is not a UTF-8 continuation byte.
bool utf8Boundary(std::string_view content, int64_t offset);

// Returns the structural shape of a code topology object.
const jsonshape::Shape& codeTopologyShape();

// Returns the member under `key`, or null when it is absent.
inline const json::Value& member(const json::Object& object, std::string_view key) {
  return admit::Member(object, key);
}

// ---------------------------------------------------------------------------
// Compact records
//
// The graph's records are held as small structs of views rather than as JSON
// objects, and the graph record is written from them as it goes out: the JSON
// trees of the records and of the whole output held about 21 of the 47 MB of peak
// on 8,000 requirements (3.5 MB of input), where these records and the
// checks over them hold 4. The texts the records view live in the caller's
// input value, in the vocabulary above, or in the records' own arena.

struct specNodeRecord {
  std::string_view nodeID;  // "spec:" and the sourceId
  std::string_view kind;
  std::string_view label;
};

struct proofNodeRecord {
  std::string_view nodeID;
  std::string_view requirementID;
  std::string_view scenarioID;  // also the label
  std::string_view witnessID;   // also the sourceId
  std::string_view witnessKind;
  std::string_view witnessPath;
};

struct codeNodeRecord {
  std::string_view nodeID;
  std::string_view parentID;  // empty when the node has no parentNodeId
  std::string_view kind;
  std::string_view currentness;
  std::string_view label;
  std::string_view sourceDigest;
  std::string_view sourceID;
  std::string_view symbolID;      // empty when none is declared
  std::string_view verification;  // empty for nodes without a byte range
  int64_t byteStart = 0;
  int64_t byteEnd = 0;
};

struct executionNodeRecord {
  std::string_view nodeID;  // "execution:" and the evidence ref, which is label and sourceId
  std::string_view authority;
  std::string_view currentness;
  std::string_view producerID;
  std::string_view state;
};

// The 32 bytes a derived edge id writes as 64 hexadecimal digits after its
// class and colon: a third of the id's text, and the records hold no text of it.
using edgeDigest = std::array<unsigned char, 32>;

// Returns the digest of a derived id ("class:" and 64 lowercase hex digits).
edgeDigest derivedDigest(std::string_view id);

// The relations of five members (edgeId, edgeKind, evidencePlane, fromNodeId,
// toNodeId), by the index a plainEdgeRecord holds.
struct plainRelation {
  std::string_view idClass;
  std::string_view kind;
  std::string_view plane;
};
inline constexpr plainRelation plainRelations[] = {
    {classSpecEdge, edgeContains, planeSpecification},
    {classDeclarationEdge, edgeDeclares, planeSpecification},
    {classProofEdge, edgeProvedByCandidate, planeProof},
    {classCodeParentEdge, edgeContains, planeCode},
};
enum plainRelationIndex : uint8_t { specContains, specDeclares, proofCandidate, codeContains };

struct plainEdgeRecord {
  edgeDigest digest;
  std::string_view fromID;
  std::string_view toID;
  uint8_t relation = 0;  // into plainRelations
};

struct tracedEdgeRecord {
  edgeDigest digest;
  std::string_view authority;
  std::string_view currentness;
  std::string_view fromID;
  std::string_view toID;
  uint32_t firstRef = 0;  // the sorted evidence refs, in graphRecords::evidenceRefs
  uint32_t refCount = 0;
};

struct observedEdgeRecord {
  edgeDigest digest;
  std::string_view codeNodeID;
  std::string_view fromID;
  std::string_view toID;
};

// The records of one graph in the order the stages made them: nodes are the
// specification, requirement, proof, code and execution nodes in that order,
// edges the plain, traced-to and observed-by edges.
struct graphRecords {
  textArena texts;
  std::vector<specNodeRecord> specNodes;
  std::vector<std::string_view> requirementNodes;  // node ids; label and sourceId follow the prefix
  std::vector<proofNodeRecord> proofNodes;
  std::vector<codeNodeRecord> codeNodes;
  std::vector<executionNodeRecord> executionNodes;
  std::vector<plainEdgeRecord> plainEdges;
  std::vector<tracedEdgeRecord> tracedEdges;
  std::vector<observedEdgeRecord> observedEdges;
  std::vector<std::string_view> evidenceRefs;
  // Requirement id to the requirement's node id, for the edges that start there.
  std::unordered_map<std::string_view, std::string_view, keyedhash::TextHash> requirementNodeIDs;

  size_t nodeCount() const {
    return specNodes.size() + requirementNodes.size() + proofNodes.size() + codeNodes.size() + executionNodes.size();
  }
  size_t edgeCount() const { return plainEdges.size() + tracedEdges.size() + observedEdges.size(); }
};

// Returns the node (or edge) at `index` of the records' order as a JSON object.
json::Value nodeValue(const graphRecords& records, size_t index);
json::Value edgeValue(const graphRecords& records, size_t index);

// Returns the topology members of node (or edge) `index` of the records' order.
// An edge's id is left empty: the rules learn of repeated edge ids from the
// edge sort (see edgeIdentity).
outputTopologyNode topologyNode(const graphRecords& records, size_t index);
outputTopologyEdge topologyEdge(const graphRecords& records, size_t index);

// Returns the id class and digest of edge `index` of the records' order.
std::pair<std::string_view, const edgeDigest*> edgeIdentity(const graphRecords& records, size_t index);

// A built graph: its records, and their order in the graph record (nodes by
// nodeId, edges by edgeId, as indexes into the records' order).
struct builtGraph {
  std::string graphID;
  std::string snapshotID;
  graphRecords records;
  std::vector<uint32_t> nodeOrder;
  std::vector<uint32_t> edgeOrder;
};

// Returns the number of bytes of the graph record in the pretty layout, final
// line feed included.
size_t prettyGraphSize(const builtGraph& graph);

// Writes the graph record in `layout` ("pretty" or "compact") to `write` in
// pieces of at most 64 KiB.
void writeGraph(const builtGraph& graph, bool pretty, const std::function<void(std::string_view)>& write);

// Returns the graph record as one JSON value, as Build returns it.
json::Value graphValue(const builtGraph& graph);

}  // namespace corvane::requirementgraph
