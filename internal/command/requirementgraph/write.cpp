// The graph record written from the compact records: each record's members are
// listed once (visitNode, visitEdge, in ascending key order) and go either to
// the canonical bytes of the record, to a count of them, or into a JSON value
// for the callers that want the record as a value.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>

#include "internal/command/requirementgraph/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/hexdigits/hexdigits.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementgraph {

namespace {

// The node and edge lists of the records' order, one range after another.
template <typename Visit>
void visitNode(const graphRecords& r, size_t i, Visit& v) {
  // The index runs over the five node lists laid end to end, and each block that does not match
  // takes its list's size off, so `i` becomes a position in the next list. With 3 spec nodes and 2
  // requirement nodes, index 4 becomes 1, the second requirement node.
  if (i < r.specNodes.size()) {
    const specNodeRecord& n = r.specNodes[i];
    v.text("evidencePlane", planeSpecification);
    v.text("kind", n.kind);
    v.text("label", n.label);
    v.text("nodeId", n.nodeID);
    // The source id is the node id without its prefix. `substr` throws when the id is shorter than
    // the prefix, so each stored id must carry it.
    v.text("sourceId", n.nodeID.substr(prefixSpec.size()));
    return;
  }
  i -= r.specNodes.size();
  if (i < r.requirementNodes.size()) {
    // A requirement node is stored as its id alone; label and source id are both cut from that one
    // text.
    const std::string_view id = r.requirementNodes[i];
    const std::string_view requirementID = id.substr(prefixRequirement.size());
    v.text("evidencePlane", planeSpecification);
    v.text("kind", kindRequirement);
    v.text("label", requirementID);
    v.text("nodeId", id);
    v.text("sourceId", requirementID);
    return;
  }
  i -= r.requirementNodes.size();
  if (i < r.proofNodes.size()) {
    const proofNodeRecord& n = r.proofNodes[i];
    v.text("evidencePlane", planeProof);
    v.text("kind", kindScenario);
    v.text("label", n.scenarioID);
    v.text("nodeId", n.nodeID);
    v.text("requirementId", n.requirementID);
    v.text("scenarioId", n.scenarioID);
    v.text("sourceId", n.witnessID);
    v.text("witnessId", n.witnessID);
    v.text("witnessKind", n.witnessKind);
    v.text("witnessPath", n.witnessPath);
    return;
  }
  i -= r.proofNodes.size();
  if (i < r.codeNodes.size()) {
    const codeNodeRecord& n = r.codeNodes[i];
    // A non-empty verification marks a node with a byte range. Its four members, byteEnd,
    // byteStart, coordinateUnit and rangeVerification, are written together or not at all; the
    // last stands apart below only to keep the keys ascending.
    const bool range = !n.verification.empty();
    if (range) {
      v.integer("byteEnd", n.byteEnd);
      v.integer("byteStart", n.byteStart);
      v.text("coordinateUnit", coordinateUnit);
    }
    v.text("currentnessState", n.currentness);
    v.text("evidencePlane", planeCode);
    v.text("kind", n.kind);
    v.text("label", n.label);
    v.text("nodeId", n.nodeID);
    // An empty parent leaves the member out instead of writing an empty string; symbolId below
    // follows the same rule.
    if (!n.parentID.empty()) v.text("parentNodeId", n.parentID);
    if (range) v.text("rangeVerification", n.verification);
    v.text("sourceDigest", n.sourceDigest);
    v.text("sourceId", n.sourceID);
    if (!n.symbolID.empty()) v.text("symbolId", n.symbolID);
    return;
  }
  i -= r.codeNodes.size();
  // What is left of the index belongs to the execution nodes and is not checked, so a caller must
  // pass an index below the sum of the five list sizes.
  const executionNodeRecord& n = r.executionNodes[i];
  const std::string_view ref = n.nodeID.substr(prefixExecution.size());
  v.text("authorityClass", n.authority);
  v.text("currentnessState", n.currentness);
  v.text("evidencePlane", planeExecution);
  v.text("kind", kindExecutionEvidence);
  v.text("label", ref);
  v.text("nodeId", n.nodeID);
  v.text("producerId", n.producerID);
  v.text("sourceId", ref);
  v.text("state", n.state);
}

// The text of a derived edge id, made where a record is written.
class edgeIDText {
 public:
  edgeIDText(std::string_view idClass, const edgeDigest& digest) {
    // The copy has no bounds check. The colon and 64 digits take 65 of the 96 bytes, so a class
    // may be at most 31 bytes long.
    std::memcpy(text_, idClass.data(), idClass.size());
    char* at = text_ + idClass.size();
    *at++ = ':';
    for (unsigned char b : digest) at = hexdigits::WriteByte(at, b);
    size_ = static_cast<size_t>(at - text_);
  }
  // The view points into this object's own array, so the object must outlive each use of it;
  // visitEdge keeps it in a local for that reason.
  std::string_view view() const { return {text_, size_}; }

 private:
  char text_[96];  // the longest class, a colon and 64 digits
  size_t size_ = 0;
};

template <typename Visit>
void visitEdge(const graphRecords& r, size_t i, Visit& v) {
  // The id is looked up before `i` is reduced, because edgeIdentity expects the index over all
  // three edge lists.
  const auto [idClass, digest] = edgeIdentity(r, i);
  const edgeIDText id(idClass, *digest);
  if (i < r.plainEdges.size()) {
    const plainEdgeRecord& e = r.plainEdges[i];
    // A plain edge holds only a position in plainRelations; its kind, its plane and its id class
    // all come from that table entry.
    const plainRelation& relation = plainRelations[e.relation];
    v.text("edgeId", id.view());
    v.text("edgeKind", relation.kind);
    v.text("evidencePlane", relation.plane);
    v.text("fromNodeId", e.fromID);
    v.text("toNodeId", e.toID);
    return;
  }
  i -= r.plainEdges.size();
  if (i < r.tracedEdges.size()) {
    const tracedEdgeRecord& e = r.tracedEdges[i];
    v.text("authorityClass", e.authority);
    v.text("currentnessState", e.currentness);
    v.text("edgeId", id.view());
    v.text("edgeKind", edgeTracedTo);
    v.text("evidencePlane", planeCode);
    // The traced edges share one evidenceRefs vector, and each record names its slice of it. A
    // firstRef of 5 with a refCount of 2 gives items 5 and 6.
    v.texts("evidenceRefs", std::span<const std::string_view>(r.evidenceRefs).subspan(e.firstRef, e.refCount));
    v.text("fromNodeId", e.fromID);
    v.text("toNodeId", e.toID);
    return;
  }
  i -= r.tracedEdges.size();
  const observedEdgeRecord& e = r.observedEdges[i];
  v.text("codeNodeId", e.codeNodeID);
  v.text("edgeId", id.view());
  v.text("edgeKind", edgeObservedBy);
  v.text("evidencePlane", planeExecution);
  v.text("fromNodeId", e.fromID);
  v.text("toNodeId", e.toID);
}

// Builds a record's JSON object from its members.
struct objectVisit {
  // The member functions have the same names and parameters as those of recordEmitter, which lets
  // visitNode and visitEdge fill either one. A new kind of member needs a function in both.
  json::Object object;
  void text(std::string_view key, std::string_view value) { object[key] = word(value); }
  void integer(std::string_view key, int64_t value) { object[key] = value; }
  void texts(std::string_view key, std::span<const std::string_view> values) {
    json::List list;
    list.reserve(values.size());
    for (std::string_view value : values) list.emplace_back(value);
    object[key] = std::move(list);
  }
};

// Counts the bytes of the pretty layout.
struct countSink {
  size_t size = 0;
  void push_back(char) { ++size; }
  void append(std::string_view s) { size += s.size(); }
  // Nothing is held back here, but emitGraph calls flush on whichever sink it gets.
  void flush() {}
};

// Hands the bytes on in pieces of 64 KiB through the canonical writer's piece
// buffer.
struct pieceSink {
  stablejson::PieceBuffer pieces;
  void push_back(char c) { pieces.push_back(c); }
  void append(std::string_view s) { pieces.append(s); }
  // Called once, after the record's last byte, to pass on what a piece that never filled up still
  // holds.
  void flush() { pieces.Flush(); }
};

// The canonical writer's bytes for the few kinds of value a graph record holds.
template <typename Sink>
class recordEmitter {
 public:
  // The sink is kept by reference and must outlive the emitter.
  recordEmitter(Sink& sink, bool pretty) : sink_(sink), pretty_(pretty) {}

  void string(std::string_view s) { stablejson::AppendQuoted(sink_, s); }

  void integer(int64_t value) {
    // The longest int64_t, -9223372036854775808, takes 20 characters, so the conversion always
    // fits and only the end pointer is needed.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    sink_.append(std::string_view(digits, static_cast<size_t>(end - digits)));
  }

  // Opens a list or object of at least one element.
  void open(char bracket) {
    sink_.push_back(bracket);
    // The first element of the new bracket pair must get no comma before it.
    first_ = true;
  }
  // Starts the next element of a list or object whose elements are at `depth`.
  void next(int depth) {
    // The comma belongs to the element that follows it, so nothing has to be taken back when a
    // list or object ends.
    if (!first_) sink_.push_back(',');
    first_ = false;
    if (pretty_) {
      sink_.push_back('\n');
      indent(depth);
    }
  }
  void key(std::string_view k, int depth) {
    next(depth);
    string(k);
    sink_.push_back(':');
    if (pretty_) sink_.push_back(' ');
  }
  // Closes a list or object at `depth`.
  void close(char bracket, int depth) {
    // The closing bracket goes on its own line at the depth of the container, one step left of its
    // elements.
    if (pretty_) {
      sink_.push_back('\n');
      indent(depth);
    }
    sink_.push_back(bracket);
    // One flag serves every depth. The container just closed is itself an element of the one
    // around it, so the next sibling there needs a comma; without this line, correctness would
    // rest on what the inner container left behind.
    first_ = false;
  }

  // A record's members, for visitNode and visitEdge; records are at depth 2.
  void text(std::string_view k, std::string_view value) {
    // The graph's members are at depth 1, the records in its lists at 2, and a record's members at
    // 3, which is six blanks in the pretty layout.
    key(k, 3);
    string(value);
  }
  void integer(std::string_view k, int64_t value) {
    key(k, 3);
    integer(value);
  }
  void texts(std::string_view k, std::span<const std::string_view> values) {
    key(k, 3);
    // The closing bracket lines up with the key at depth 3 and the items sit at depth 4.
    stringList(values, 3);
  }

  // Writes a list of `count` elements at `depth` ("[]" when it has none);
  // element(i) writes element i.
  template <typename Element>
  void list(size_t count, int depth, Element element) {
    // An empty list must not go through open and close, which in the pretty layout would put a
    // line break between the brackets.
    if (count == 0) {
      sink_.append("[]");
      return;
    }
    open('[');
    for (size_t i = 0; i < count; ++i) {
      next(depth + 1);
      element(i);
    }
    close(']', depth);
  }

  void stringList(std::span<const std::string_view> values, int depth) {
    list(values.size(), depth, [&](size_t i) { string(values[i]); });
  }

 private:
  void indent(int depth) {
    // Two blanks for each depth: eight cover depth 4, the items of evidenceRefs, the deepest text
    // written here. A deeper level would be cut to the same eight blanks, so new nesting needs a
    // longer constant.
    static constexpr std::string_view blanks = "        ";
    sink_.append(blanks.substr(0, static_cast<size_t>(depth) * 2));
  }

  Sink& sink_;
  bool pretty_;
  bool first_ = true;
};

// The members are written in the order of the calls, and nothing sorts them afterwards. A new
// member must be put at its place in ascending key order and added to graphValue as well.
template <typename Sink>
void emitGraph(const builtGraph& graph, Sink& sink, bool pretty) {
  recordEmitter<Sink> out(sink, pretty);
  const graphRecords& records = graph.records;
  // `order` holds record indexes, so the output order comes from it while the records stay where
  // they are. The orders {2, 0} write record 2 first and then record 0.
  auto list = [&](std::string_view key, const std::vector<uint32_t>& order, auto visit) {
    out.key(key, 1);
    out.list(order.size(), 1, [&](size_t i) {
      out.open('{');
      visit(records, order[i], out);
      out.close('}', 2);
    });
  };
  // stringList takes views, so a vector of them is made; they point into the static strings of
  // NonClaims and stay valid.
  std::vector<std::string_view> nonClaims(NonClaims().begin(), NonClaims().end());
  out.open('{');
  out.key("edgeCount", 1);
  // The count is taken from the same order vector that drives the list, so the two agree.
  out.integer(static_cast<int64_t>(graph.edgeOrder.size()));
  list("edges", graph.edgeOrder, [](const graphRecords& r, size_t i, recordEmitter<Sink>& v) { visitEdge(r, i, v); });
  out.key("graphId", 1);
  out.string(graph.graphID);
  out.key("graphKind", 1);
  out.string(GraphKind);
  out.key("nodeCount", 1);
  out.integer(static_cast<int64_t>(graph.nodeOrder.size()));
  list("nodes", graph.nodeOrder, [](const graphRecords& r, size_t i, recordEmitter<Sink>& v) { visitNode(r, i, v); });
  out.key("nonClaims", 1);
  out.stringList(nonClaims, 1);
  out.key("schemaVersion", 1);
  out.integer(OutputSchemaVersion);
  out.key("snapshotId", 1);
  out.string(graph.snapshotID);
  out.close('}', 0);
  // The line break ends the compact form too, and prettyGraphSize counts it.
  sink.push_back('\n');
  sink.flush();
}

}  // namespace

// The index is a record index, as held in nodeOrder, and not a position in nodeOrder.
json::Value nodeValue(const graphRecords& records, size_t index) {
  objectVisit v;
  visitNode(records, index, v);
  return json::Value(std::move(v.object));
}

json::Value edgeValue(const graphRecords& records, size_t index) {
  objectVisit v;
  visitEdge(records, index, v);
  return json::Value(std::move(v.object));
}

// The topology rules read every node and edge several times: these take the
// members straight from the records rather than through the member lists.
outputTopologyNode topologyNode(const graphRecords& r, size_t i) {
  // The lists are counted through in the same order as in visitNode, so one index means the same
  // node in both; a change to the order must be made in both. Only code nodes fill in a parent.
  if (i < r.specNodes.size()) {
    const specNodeRecord& n = r.specNodes[i];
    return {n.nodeID, n.kind, {}, planeSpecification};
  }
  i -= r.specNodes.size();
  if (i < r.requirementNodes.size()) return {r.requirementNodes[i], kindRequirement, {}, planeSpecification};
  i -= r.requirementNodes.size();
  if (i < r.proofNodes.size()) return {r.proofNodes[i].nodeID, kindScenario, {}, planeProof};
  i -= r.proofNodes.size();
  if (i < r.codeNodes.size()) {
    const codeNodeRecord& n = r.codeNodes[i];
    return {n.nodeID, n.kind, n.parentID, planeCode};
  }
  i -= r.codeNodes.size();
  return {r.executionNodes[i].nodeID, kindExecutionEvidence, {}, planeExecution};
}

outputTopologyEdge topologyEdge(const graphRecords& r, size_t i) {
  if (i < r.plainEdges.size()) {
    const plainEdgeRecord& e = r.plainEdges[i];
    const plainRelation& relation = plainRelations[e.relation];
    // The fields are filled by position. The first is the code node, given only for observed
    // edges, and the third stays empty in all three returns.
    return {{}, e.fromID, {}, relation.kind, relation.plane, e.toID};
  }
  i -= r.plainEdges.size();
  if (i < r.tracedEdges.size()) {
    const tracedEdgeRecord& e = r.tracedEdges[i];
    return {{}, e.fromID, {}, edgeTracedTo, planeCode, e.toID};
  }
  i -= r.tracedEdges.size();
  const observedEdgeRecord& e = r.observedEdges[i];
  return {e.codeNodeID, e.fromID, {}, edgeObservedBy, planeExecution, e.toID};
}

// The returned pointer leads into the record's vector, so it holds only while that vector is
// neither changed nor destroyed. The list order must match visitEdge, which takes its id from
// here.
std::pair<std::string_view, const edgeDigest*> edgeIdentity(const graphRecords& r, size_t i) {
  if (i < r.plainEdges.size()) return {plainRelations[r.plainEdges[i].relation].idClass, &r.plainEdges[i].digest};
  i -= r.plainEdges.size();
  if (i < r.tracedEdges.size()) return {classCodeEdge, &r.tracedEdges[i].digest};
  i -= r.tracedEdges.size();
  return {classExecutionEdge, &r.observedEdges[i].digest};
}

// This runs the same emission as writeGraph and only adds up lengths, so it equals the bytes
// written with `pretty` set; the compact form is shorter.
size_t prettyGraphSize(const builtGraph& graph) {
  countSink sink;
  emitGraph(graph, sink, true);
  return sink.size;
}

void writeGraph(const builtGraph& graph, bool pretty, const std::function<void(std::string_view)>& write) {
  pieceSink sink{stablejson::PieceBuffer(write)};
  emitGraph(graph, sink, pretty);
}

json::Value graphValue(const builtGraph& graph) {
  json::List edges;
  edges.reserve(graph.edgeOrder.size());
  for (uint32_t i : graph.edgeOrder) edges.push_back(edgeValue(graph.records, i));
  json::List nodes;
  nodes.reserve(graph.nodeOrder.size());
  for (uint32_t i : graph.nodeOrder) nodes.push_back(nodeValue(graph.records, i));
  json::Object record;
  // The sizes are read before the lists are moved into the record, since a moved-from list need
  // not keep its size.
  record["edgeCount"] = static_cast<int64_t>(edges.size());
  record["edges"] = std::move(edges);
  record["graphId"] = graph.graphID;
  record["graphKind"] = GraphKind;
  record["nodeCount"] = static_cast<int64_t>(nodes.size());
  record["nodes"] = std::move(nodes);
  record["nonClaims"] = admit::StringSliceToAny(NonClaims());
  record["schemaVersion"] = OutputSchemaVersion;
  record["snapshotId"] = graph.snapshotID;
  return json::Value(std::move(record));
}

}  // namespace corvane::requirementgraph
