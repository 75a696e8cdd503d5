// Strict re-admission of a graph record that comes back as input: it must look
// exactly like a record Build could have made for the snapshot id, with ids that
// re-derive from the records' own content, and it comes back as a fresh copy.
#include <algorithm>

#include "internal/command/requirementgraph/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/secretjson/secretjson.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementgraph {
namespace {

// The member's text, or empty text when it is absent or not a string. Used only
// after the member was admitted, or where any non-text must fail a comparison.
std::string_view text(const json::Object& object, std::string_view key) {
  const json::Value& value = member(object, key);
  return value.IsString() ? std::string_view(value.AsString()) : std::string_view();
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A text that lacks the prefix comes back whole, so an endpoint of another form goes into the edge
// identity hash as written.
std::string_view withoutPrefix(std::string_view text, std::string_view prefix) {
  return startsWith(text, prefix) ? text.substr(prefix.size()) : text;
}

// Compares in place without building the joined string. The length test comes first and also keeps
// the last substr in range: "ab:c" matches "ab:" and "c" because 4 is 3 + 1.
bool concatenationEquals(std::string_view whole, std::string_view prefix, std::string_view rest) {
  return whole.size() == prefix.size() + rest.size() && startsWith(whole, prefix) &&
         whole.substr(prefix.size()) == rest;
}

// A count matches as a native integer or as the canonical number text of the count.
bool graphCountEquals(const json::Value& value, size_t count) {
  // The sign is tested before the cast, since -1 would otherwise turn into a huge unsigned number.
  if (value.IsInteger()) return value.AsInteger() >= 0 && static_cast<uint64_t>(value.AsInteger()) == count;
  // The comparison is on text, so for three records "3" matches but "3.0" does not.
  return value.IsNumber() && value.AsNumber() == std::to_string(count);
}

// Accepts a derived id, a plain rule id, or a rule id behind one of four known prefixes. A value
// that is not a string goes to RuleID too, so its refusal is worded there.
void admitGraphID(const json::Value& value, std::string_view context) {
  if (!value.IsString()) {
    admit::RuleID(value, context);
    return;
  }
  std::string_view id = value.AsString();
  // Derived ids hold a colon themselves, so they are recognised before the text is split at one.
  if (isDerivedGraphID(id)) return;
  // Only the first colon splits: for "code:a:b" the text checked as a rule id is "a:b". With an
  // unknown prefix the whole text, colon included, is checked instead.
  const size_t colon = id.find(':');
  if (colon != std::string_view::npos) {
    std::string_view prefix = id.substr(0, colon);
    if (prefix == "code" || prefix == "spec" || prefix == "execution" || prefix == "requirement") {
      admit::RuleID(json::Value(id.substr(colon + 1)), context);
      return;
    }
  }
  admit::RuleID(value, context);
}

// Ties the node id to the node's other members, so neither can be edited alone. It compares
// through text(), which turns non-text into empty text, and therefore runs after the common
// members were admitted.
void admitGraphNodeIdentity(const json::Object& node, std::string_view plane) {
  std::string_view nodeID = text(node, "nodeId");
  std::string_view sourceID = text(node, "sourceId");
  std::string_view label = text(node, "label");
  // Requirement nodes live on the specification plane but carry their own prefix, so this case
  // must come before the general one. Their label must repeat the source id, while other
  // specification nodes may have a label of their own.
  if (plane == planeSpecification && text(node, "kind") == kindRequirement) {
    if (!concatenationEquals(nodeID, prefixRequirement, sourceID) || label != sourceID) {
      errors::Fail("requirement traceability graph requirement node identity is invalid");
    }
  } else if (plane == planeSpecification) {
    if (!concatenationEquals(nodeID, prefixSpec, sourceID)) {
      errors::Fail("requirement traceability graph specification node identity is invalid");
    }
  } else if (plane == planeProof) {
    // These five members must be the same ones appendProofEdges hashes in Build; a member added on
    // one side alone would make Build's own proof nodes fail here.
    json::Object identity;
    for (std::string_view key : {"requirementId", "scenarioId", "witnessId", "witnessKind", "witnessPath"}) {
      identity[key] = member(node, key);
    }
    if (nodeID != semanticGraphID(classProof, json::Value(std::move(identity))) || label != text(node, "scenarioId") ||
        sourceID != text(node, "witnessId")) {
      errors::Fail("requirement traceability graph proof node identity is invalid");
    }
  } else if (plane == planeExecution) {
    if (!concatenationEquals(nodeID, prefixExecution, sourceID) || label != sourceID) {
      errors::Fail("requirement traceability graph execution node identity is invalid");
    }
  } else {
    // The prefix is tested first so that the substr below cuts off exactly the prefix and leaves
    // the part that must be a rule id.
    bool valid = startsWith(nodeID, prefixCode);
    if (valid) {
      try {
        admit::RuleID(json::Value(nodeID.substr(prefixCode.size())), "requirement traceability graph nodeId");
      } catch (const errors::Error& caught) {
        // The caught error is passed here before it is replaced, because the message raised below
        // no longer says what the cause was.
        errors::PassEnvironmentFailure(caught);
        valid = false;
      }
    }
    if (!valid) errors::Fail("requirement traceability graph code node identity is invalid");
  }
}

// Runs after the known-key check, which permits every code member on every code kind. What remains
// is to check the values and to tie the range members to source ranges.
void admitCodeNodeMembers(const json::Object& node) {
  const std::string kind =
      admit::Enum(member(node, "kind"), codeLevels, "requirement traceability graph code node kind");
  admit::Enum(member(node, "currentnessState"), currentnessStates,
              "requirement traceability graph code node currentnessState");
  admit::SHA256Ref(member(node, "sourceDigest"), "requirement traceability graph code node sourceDigest");
  // Parent and symbol are optional by presence, not by value: a member written as null still goes
  // through the id check.
  if (node.contains("parentNodeId")) {
    admitGraphID(member(node, "parentNodeId"), "requirement traceability graph code node parentNodeId");
  }
  if (node.contains("symbolId"))
    admit::RuleID(member(node, "symbolId"), "requirement traceability graph code node symbolId");
  if (kind == kindSourceRange) {
    // Offsets count UTF-8 bytes, not characters, so a text such as "é" spans two.
    if (text(node, "coordinateUnit") != "utf8_byte") {
      errors::Fail("requirement traceability graph range coordinateUnit must be utf8_byte");
    }
    admit::Enum(member(node, "rangeVerification"), rangeVerifications,
                "requirement traceability graph rangeVerification");
    const int64_t start = nonNegativeInteger(member(node, "byteStart"), "requirement traceability graph byteStart");
    int64_t end = 0;
    // A missing, negative or otherwise refused end is reported as a bad range, while a refused
    // start keeps its own message.
    try {
      end = nonNegativeInteger(member(node, "byteEnd"), "requirement traceability graph byteEnd");
    } catch (const errors::Error& cause) {
      errors::PassEnvironmentFailure(cause);
      errors::Fail("requirement traceability graph range must be non-empty and half-open");
    }
    // The end is exclusive: 4 to 9 covers the five bytes 4 through 8, and 4 to 4 is refused as
    // empty.
    if (end <= start) errors::Fail("requirement traceability graph range must be non-empty and half-open");
    return;
  }
  // The allowed keys for code nodes include these four, so other kinds must refuse them here, even
  // when their value is null.
  for (std::string_view key : {"byteEnd", "byteStart", "coordinateUnit", "rangeVerification"}) {
    if (node.contains(key)) {
      errors::Fail("requirement traceability graph range fields are allowed only on source_range nodes");
    }
  }
}

// The plane is admitted first because it selects the permitted keys. Then come the known-key
// check, the common members, the identity, and last the members that only code or execution nodes
// have.
void admitGraphNode(const json::Object& node) {
  const std::string plane =
      admit::Enum(member(node, "evidencePlane"), evidencePlanes, "requirement traceability graph node evidencePlane");
  static constexpr std::string_view baseKeys[] = {"evidencePlane", "kind", "label", "nodeId", "sourceId"};
  std::vector<std::string_view> allowed(std::begin(baseKeys), std::end(baseKeys));
  if (plane == planeSpecification) {
    admit::Enum(member(node, "kind"), specNodeKinds, "requirement traceability graph specification node kind");
  } else if (plane == planeProof) {
    // An absent or non-string kind reads as empty text and so fails with this same message.
    if (text(node, "kind") != kindScenario)
      errors::Fail("requirement traceability graph proof node kind must be scenario");
    for (std::string_view key : {"requirementId", "scenarioId", "witnessId", "witnessKind"}) {
      // The witness members are admitted before the identity check hashes them.
      admit::RuleID(member(node, key), errors::Format("requirement traceability graph proof node %s", {key}));
    }
    constexpr std::string_view pathContext = "requirement traceability graph proof node witnessPath";
    admit::RepoPathText(member(node, "witnessPath"), pathContext);
    allowed.insert(allowed.end(), {"requirementId", "scenarioId", "witnessId", "witnessKind", "witnessPath"});
  } else if (plane == planeCode) {
    allowed.insert(allowed.end(), {"byteEnd", "byteStart", "coordinateUnit", "currentnessState", "parentNodeId",
                                   "rangeVerification", "sourceDigest", "symbolId"});
  } else {
    allowed.insert(allowed.end(), {"authorityClass", "currentnessState", "producerId", "state"});
  }
  // A member that belongs to another plane is refused here, for example a witnessPath on a code
  // node.
  admit::KnownKeys(node, allowed, "requirement traceability graph node");
  admitGraphID(member(node, "nodeId"), "requirement traceability graph nodeId");
  admit::NonEmptyText(member(node, "label"), "requirement traceability graph node label");
  admit::NonEmptyText(member(node, "kind"), "requirement traceability graph node kind");
  admit::NonEmptyText(member(node, "sourceId"), "requirement traceability graph node sourceId");
  admitGraphNodeIdentity(node, plane);
  if (plane == planeCode) {
    admitCodeNodeMembers(node);
  } else if (plane == planeExecution) {
    if (text(node, "kind") != kindExecutionEvidence) {
      errors::Fail("requirement traceability graph execution node kind must be execution_evidence");
    }
    admit::Enum(member(node, "authorityClass"), executionAuthorities,
                "requirement traceability graph execution authorityClass");
    admit::Enum(member(node, "currentnessState"), currentnessStates,
                "requirement traceability graph execution currentnessState");
    admit::Enum(member(node, "state"), executionStates, "requirement traceability graph execution state");
    admit::RuleID(member(node, "producerId"), "requirement traceability graph execution producerId");
  }
}

// The derived id class of an edge's (plane, kind) pair, or empty text.
std::string_view graphEdgeIdentityPrefix(std::string_view plane, std::string_view kind) {
  // The plane takes part because kinds repeat across planes: a contains edge has one class between
  // code nodes and another between specification nodes. A pair outside this list yields empty
  // text, which the caller refuses.
  if (plane == planeCode && kind == edgeContains) return classCodeParentEdge;
  if (plane == planeCode && kind == edgeTracedTo) return classCodeEdge;
  if (plane == planeSpecification && kind == edgeContains) return classSpecEdge;
  if (plane == planeSpecification && kind == edgeDeclares) return classDeclarationEdge;
  if (plane == planeProof && kind == edgeProvedByCandidate) return classProofEdge;
  if (plane == planeExecution && kind == edgeObservedBy) return classExecutionEdge;
  return {};
}

// Recomputes the edge id from the edge's own members. There are three layouts, and each must hash
// the same members under the same names as the code that first made the id.
void admitGraphEdgeIdentity(const json::Object& edge, std::string_view plane) {
  std::string_view idClass = graphEdgeIdentityPrefix(plane, text(edge, "edgeKind"));
  if (idClass.empty()) errors::Fail("requirement traceability graph edge identity class is invalid");
  std::string_view from = text(edge, "fromNodeId");
  std::string_view to = text(edge, "toNodeId");
  json::Object identity;
  // A trace edge runs from the requirement to the code node, and both ids are hashed without their
  // prefixes. The evidence refs are hashed as a list, so their order affects the id.
  if (idClass == classCodeEdge) {
    identity["authorityClass"] = member(edge, "authorityClass");
    identity["codeNodeId"] = withoutPrefix(to, prefixCode);
    identity["currentnessState"] = member(edge, "currentnessState");
    identity["evidenceRefs"] = member(edge, "evidenceRefs");
    identity["requirementId"] = withoutPrefix(from, prefixRequirement);
  } else if (idClass == classExecutionEdge) {
    // The code node is not an endpoint of this edge but is part of its identity, so one
    // requirement and one piece of evidence observed through two code nodes give two different
    // edge ids.
    identity["codeNodeId"] = withoutPrefix(text(edge, "codeNodeId"), prefixCode);
    identity["evidenceRef"] = withoutPrefix(to, prefixExecution);
    identity["requirementId"] = withoutPrefix(from, prefixRequirement);
  } else {
    // Proof edges hash their two endpoints alone, as appendProofEdges does, whereas the edges made
    // by plainEdge also hash their kind.
    if (idClass != classProofEdge) identity["edgeKind"] = member(edge, "edgeKind");
    identity["fromNodeId"] = from;
    identity["toNodeId"] = to;
  }
  if (text(edge, "edgeId") != semanticGraphID(idClass, json::Value(std::move(identity)))) {
    errors::Fail("requirement traceability graph edge identity is invalid");
  }
}

void admitGraphEdge(const json::Object& edge) {
  const std::string plane =
      admit::Enum(member(edge, "evidencePlane"), evidencePlanes, "requirement traceability graph edge evidencePlane");
  const std::string_view kind = text(edge, "edgeKind");
  // These flags are taken from a kind not yet admitted. An unknown kind leaves both false, gets no
  // extra keys, and is refused by the enum check further down.
  const bool observedBy = plane == planeExecution && kind == edgeObservedBy;
  const bool tracedTo = plane == planeCode && kind == edgeTracedTo;
  if (observedBy) admitGraphID(member(edge, "codeNodeId"), "requirement traceability graph edge codeNodeId");
  static constexpr std::string_view baseKeys[] = {"edgeId", "edgeKind", "evidencePlane", "fromNodeId", "toNodeId"};
  std::vector<std::string_view> allowed(std::begin(baseKeys), std::end(baseKeys));
  if (tracedTo) allowed.insert(allowed.end(), {"authorityClass", "currentnessState", "evidenceRefs"});
  // The code node id is required on observed edges and, through this list, refused on other ones.
  if (observedBy) allowed.push_back("codeNodeId");
  admit::KnownKeys(edge, allowed, "requirement traceability graph edge");
  admitGraphID(member(edge, "edgeId"), "requirement traceability graph edgeId");
  admit::Enum(member(edge, "edgeKind"), edgeKinds, "requirement traceability graph edgeKind");
  admitGraphID(member(edge, "fromNodeId"), "requirement traceability graph edge fromNodeId");
  admitGraphID(member(edge, "toNodeId"), "requirement traceability graph edge toNodeId");
  if (tracedTo) {
    admit::Enum(member(edge, "authorityClass"), traceAuthorities, "requirement traceability graph edge authorityClass");
    admit::Enum(member(edge, "currentnessState"), currentnessStates,
                "requirement traceability graph edge currentnessState");
    std::vector<std::string> sorted;
    // Whatever admittedRuleIDArray refuses, a wrong type included, is reported with the same
    // message as an empty list.
    try {
      sorted = admittedRuleIDArray(member(edge, "evidenceRefs"), "requirement traceability graph edge evidenceRefs");
    } catch (const errors::Error& cause) {
      errors::PassEnvironmentFailure(cause);
      errors::Fail("requirement traceability graph edge evidenceRefs must be non-empty");
    }
    if (sorted.empty()) errors::Fail("requirement traceability graph edge evidenceRefs must be non-empty");
    // The admitted copy is sorted, so comparing it position by position shows whether the input
    // already was: "b", "a" fails at index 0 against "a", "b". The list and text accessors are
    // used unchecked because the array was admitted above.
    const json::List& written = member(edge, "evidenceRefs").AsList();
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (written[i].AsString() != sorted[i]) {
        errors::Fail("requirement traceability graph edge evidenceRefs must be canonically sorted");
      }
    }
  }
  // Comes last because it hashes members that the checks above have admitted, including the order
  // of the evidence refs.
  admitGraphEdgeIdentity(edge, plane);
}

// Compares number, wording and order; an extra sentence fails on the size test before any text is
// read.
bool exactGraphNonClaims(const json::Value& value) {
  const std::vector<std::string>& expected = NonClaims();
  if (!value.IsList() || value.AsList().size() != expected.size()) return false;
  for (size_t i = 0; i < expected.size(); ++i) {
    const json::Value& item = value.AsList()[i];
    if (!item.IsString() || item.AsString() != expected[i]) return false;
  }
  return true;
}

// The comparison is strict, so two neighbours with equal ids fail and a list that passes holds no
// duplicates. Lists of zero or one record pass. The unchecked accessors need records that were
// already admitted.
bool sortedByMember(const json::List& records, std::string_view key) {
  for (size_t i = 1; i < records.size(); ++i) {
    if (!(records[i - 1].AsObject().at(key).AsString() < records[i].AsObject().at(key).AsString())) return false;
  }
  return true;
}

}  // namespace

// Goes from cheap checks to costly ones: envelope and counts, then size limits, then each record
// alone, then the rules across records. A failed step throws, so later steps may rely on what
// earlier ones established.
json::Value AdmitOutput(const json::Value& raw, std::string_view snapshotID) {
  if (!raw.IsObject()) errors::Fail("requirement traceability graph output must be an object");
  const json::Object& record = raw.AsObject();
  admit::KnownKeys(
      record,
      {"edgeCount", "edges", "graphId", "graphKind", "nodeCount", "nodes", "nonClaims", "schemaVersion", "snapshotId"},
      "requirement traceability graph output");
  // The snapshot id is read as a value rather than through text(), because a missing member would
  // read as empty text and match an empty id given by the caller.
  const json::Value& snapshot = member(record, "snapshotId");
  if (!admit::JSONNumberEquals(member(record, "schemaVersion"), OutputSchemaVersion) ||
      text(record, "graphKind") != GraphKind || !snapshot.IsString() || snapshot.AsString() != snapshotID) {
    errors::Fail("requirement traceability graph output identity is invalid");
  }
  admit::RuleID(member(record, "graphId"), "requirement traceability graph graphId");
  const json::Value& nodes = member(record, "nodes");
  if (!nodes.IsList()) errors::Fail("requirement traceability graph nodes must be an array");
  const json::Value& edges = member(record, "edges");
  if (!edges.IsList()) errors::Fail("requirement traceability graph edges must be an array");
  // Counts are compared before the budget uses the list sizes, so a record that misstates its own
  // size is refused before its nodes and edges are walked.
  if (!graphCountEquals(member(record, "nodeCount"), nodes.AsList().size()) ||
      !graphCountEquals(member(record, "edgeCount"), edges.AsList().size())) {
    errors::Fail("requirement traceability graph counts must match records");
  }
  // A new budget is charged in one step with the final totals, ahead of the serialisation and the
  // loops over the records. Build charges its budget stage by stage instead.
  graphBudget budget;
  budget.reserveOutput(static_cast<int64_t>(nodes.AsList().size()), static_cast<int64_t>(edges.AsList().size()));
  // This text serves twice: its length is held against the output limit, and it is decoded at the
  // end to make the returned copy.
  const std::string pretty = stablejson::Marshal(raw);
  if (static_cast<int64_t>(pretty.size()) > maxGraphOutputBytes) {
    errors::Fail("requirement traceability graph exceeds output byte limit");
  }
  for (size_t i = 0; i < nodes.AsList().size(); ++i) {
    const json::Value& node = nodes.AsList()[i];
    // The type is checked before AsObject, and the index in the message tells which record was
    // refused.
    if (!node.IsObject()) errors::Fail("requirement traceability graph nodes[%d] must be an object", {i});
    admitGraphNode(node.AsObject());
  }
  for (size_t i = 0; i < edges.AsList().size(); ++i) {
    const json::Value& edge = edges.AsList()[i];
    if (!edge.IsObject()) errors::Fail("requirement traceability graph edges[%d] must be an object", {i});
    admitGraphEdge(edge.AsObject());
  }
  // Reads ids and endpoints across all records, so it waits until both loops have admitted them
  // one by one.
  validateOutputTopology(outputTopologyFromRecords(nodes.AsList(), edges.AsList()));
  // Scan returns its findings, and a single one is enough to refuse the graph.
  if (!secretjson::Scan(raw, "traceability_graph").empty()) {
    errors::Fail("requirement traceability graph output contains secret-shaped data");
  }
  if (!exactGraphNonClaims(member(record, "nonClaims"))) {
    errors::Fail("requirement traceability graph nonClaims must equal the command-owned boundary");
  }
  // Placed after the loops because sortedByMember reads ids without checking them. Build sorts by
  // the same ids in byte order, so its own output passes.
  if (!sortedByMember(nodes.AsList(), "nodeId") || !sortedByMember(edges.AsList(), "edgeId")) {
    errors::Fail("requirement traceability graph records must be canonically sorted");
  }
  // The limit is the text's own length, so it cannot cut off a graph that passed the size check
  // above. Decoding gives the caller a value that shares nothing with the input.
  return admission::DecodeJSONBytes(pretty, static_cast<int64_t>(pretty.size()));
}

// Lists every member that names another node, as owner type, owner id, member name and target id.
// Nodes come first, then edges, each in input order. An observed edge gives three entries, an edge
// without a code node id two, and a node without a parent none. It reads members without checks,
// so the records must have been admitted.
std::vector<NodeReference> NodeReferences(const json::List& nodes, const json::List& edges) {
  std::vector<NodeReference> references;
  for (const json::Value& node : nodes) {
    const json::Object& record = node.AsObject();
    if (auto parent = record.find("parentNodeId"); parent != record.end()) {
      references.push_back({"node", record.at("nodeId").AsString(), "parentNodeId", parent->second.AsString()});
    }
  }
  for (const json::Value& edge : edges) {
    const json::Object& record = edge.AsObject();
    for (std::string_view key : {"codeNodeId", "fromNodeId", "toNodeId"}) {
      if (auto it = record.find(key); it != record.end()) {
        references.push_back({"edge", record.at("edgeId").AsString(), std::string(key), it->second.AsString()});
      }
    }
  }
  return references;
}

}  // namespace corvane::requirementgraph
