// The caller's code evidence: source texts (used only to check digests and byte
// ranges) and the code topology, projected into records of the code
// traceability and native execution planes. Nothing about code is inferred;
// whether the records fit together is left to the topology rules.
#include <unordered_set>
#include <utility>

#include "internal/command/requirementgraph/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::requirementgraph {
namespace {

namespace shape = ::corvane::jsonshape;

const json::Value& member(const json::Object& object, std::string_view key) { return admit::Member(object, key); }

bool present(const json::Object& object, std::string_view key) { return !member(object, key).IsNull(); }

std::string safePath(const json::Value& raw, std::string_view context) {
  return admit::SafeRepoRelativePath(admit::NonEmptyText(raw, context), context);
}

// One code node of the caller, admitted.
struct codeNodeInput {
  std::string id;
  std::string parentID;  // empty when none is declared
};

// Returns `id` as a string value once its text is in `seen`, or fails with
// `repeated`. The value keeps its text in one place for as long as it lives,
// wherever the value is moved, so the index may view it while the record the
// value goes into is kept.
json::Value uniqueID(std::string id, idIndex<bool>& seen, const char* repeated) {
  json::Value value(std::move(id));
  if (!seen.insert(std::as_const(value).AsString(), true)) errors::Fail(repeated);
  return value;
}

// `admitted` must stay where it is while `seenIDs` lives: the index views its id.
json::Object admitCodeNode(const json::Value& raw, const codeSourceMap& sources, idIndex<bool>& seenIDs,
                           codeNodeInput& admitted) {
  if (!raw.IsObject()) errors::Fail("codeTopology node must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in,
                   {"abstractionLevel", "byteEnd", "byteStart", "currentnessState", "label", "nodeId", "parentNodeId",
                    "sourceDigest", "sourcePath", "symbolId"},
                   "codeTopology node");
  admitted.id = admit::RuleID(member(in, "nodeId"), "codeTopology nodeId");
  if (!seenIDs.insert(admitted.id, true)) errors::Fail("codeTopology node ids must be unique");
  std::string label = admit::NonEmptyText(member(in, "label"), "codeTopology node label");
  std::string level = admit::Enum(member(in, "abstractionLevel"), codeLevels, "codeTopology node abstractionLevel");
  admitted.parentID.clear();
  if (present(in, "parentNodeId")) {
    admitted.parentID = admit::RuleID(member(in, "parentNodeId"), "codeTopology node parentNodeId");
  }
  std::string path = safePath(member(in, "sourcePath"), "codeTopology node sourcePath");
  std::string sourceDigest = admit::SHA256Ref(member(in, "sourceDigest"), "codeTopology node sourceDigest");
  std::string currentness =
      admit::Enum(member(in, "currentnessState"), currentnessStates, "codeTopology node currentnessState");
  auto source = sources.find(path);
  if (source != sources.end() && source->second.digest != sourceDigest) {
    errors::Fail("codeTopology node sourceDigest does not match codeSources content");
  }
  std::string symbolID;
  if (present(in, "symbolId")) symbolID = admit::RuleID(member(in, "symbolId"), "codeTopology node symbolId");

  json::Object record;
  const bool hasRange = present(in, "byteStart") || present(in, "byteEnd");
  record.reserve(7 + (hasRange ? 4 : 0) + (admitted.parentID.empty() ? 0 : 1) + (symbolID.empty() ? 0 : 1));
  if (hasRange != (level == kindSourceRange)) {
    errors::Fail(
        "codeTopology source_range nodes require byteStart and byteEnd, and other levels must not declare them");
  }
  if (hasRange) {
    const int64_t start = nonNegativeInteger(member(in, "byteStart"), "codeTopology node byteStart");
    int64_t end = 0;
    try {
      end = nonNegativeInteger(member(in, "byteEnd"), "codeTopology node byteEnd");
    } catch (const errors::Error&) {
      errors::Fail("codeTopology node byte range must be non-empty and half-open");
    }
    if (start >= end) errors::Fail("codeTopology node byte range must be non-empty and half-open");
    std::string_view verification = "unverified";
    if (source != sources.end()) {
      std::string_view content = source->second.content;
      if (end > static_cast<int64_t>(content.size()) || !utf8Boundary(content, start) || !utf8Boundary(content, end)) {
        errors::Fail("codeTopology node byte range must resolve to UTF-8 boundaries in codeSources content");
      }
      verification = "verified";
    }
    record["byteEnd"] = end;
    record["byteStart"] = start;
    record["coordinateUnit"] = word(coordinateUnit);
    record["rangeVerification"] = word(verification);
  }
  record["currentnessState"] = word(currentness);
  record["evidencePlane"] = word(planeCode);
  record["kind"] = word(level);
  record["label"] = std::move(label);
  record["nodeId"] = prefixed(prefixCode, admitted.id);
  if (!admitted.parentID.empty()) record["parentNodeId"] = prefixed(prefixCode, admitted.parentID);
  record["sourceDigest"] = std::move(sourceDigest);
  record["sourceId"] = std::move(path);
  if (!symbolID.empty()) record["symbolId"] = std::move(symbolID);
  return record;
}

json::Object codeParentEdge(const codeNodeInput& node) {
  std::string from = prefixed(prefixCode, node.parentID);
  std::string to = prefixed(prefixCode, node.id);
  json::Object identity;
  identity.reserve(3);
  identity["edgeKind"] = word(edgeContains);
  identity["fromNodeId"] = from;
  identity["toNodeId"] = to;
  json::Object edge;
  edge.reserve(5);
  edge["edgeId"] = semanticGraphID(classCodeParentEdge, json::Value(std::move(identity)));
  edge["edgeKind"] = word(edgeContains);
  edge["evidencePlane"] = word(planeCode);
  edge["fromNodeId"] = std::move(from);
  edge["toNodeId"] = std::move(to);
  return edge;
}

json::Object tracedToEdge(const json::Value& raw, idIndex<bool>& seenIDs) {
  if (!raw.IsObject()) errors::Fail("codeTopology edge must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, {"authorityClass", "codeNodeId", "currentnessState", "evidenceRefs", "requirementId"},
                   "codeTopology edge");
  std::string codeNodeID = admit::RuleID(member(in, "codeNodeId"), "codeTopology edge codeNodeId");
  std::string requirementID = admit::RuleID(member(in, "requirementId"), "codeTopology edge requirementId");
  std::vector<std::string> refs;
  try {
    refs = admittedRuleIDArray(member(in, "evidenceRefs"), "codeTopology edge evidenceRefs");
  } catch (const errors::Error&) {
    errors::Fail("codeTopology edge evidenceRefs must be a non-empty unique array");
  }
  if (refs.empty()) errors::Fail("codeTopology edge evidenceRefs must be a non-empty unique array");
  std::string authority =
      admit::Enum(member(in, "authorityClass"), traceAuthorities, "codeTopology edge authorityClass");
  std::string currentness =
      admit::Enum(member(in, "currentnessState"), currentnessStates, "codeTopology edge currentnessState");

  json::Value refList(admit::StringSliceToAny(refs));
  json::Object identity;
  identity.reserve(5);
  identity["authorityClass"] = word(authority);
  identity["codeNodeId"] = codeNodeID;
  identity["currentnessState"] = word(currentness);
  identity["evidenceRefs"] = refList;
  identity["requirementId"] = requirementID;
  json::Value id = uniqueID(semanticGraphID(classCodeEdge, json::Value(std::move(identity))), seenIDs,
                            "codeTopology traceability relations must be unique");

  json::Object edge;
  edge.reserve(8);
  edge["authorityClass"] = word(authority);
  edge["currentnessState"] = word(currentness);
  edge["edgeId"] = std::move(id);
  edge["edgeKind"] = word(edgeTracedTo);
  edge["evidencePlane"] = word(planeCode);
  edge["evidenceRefs"] = std::move(refList);
  edge["fromNodeId"] = prefixed(prefixRequirement, requirementID);
  edge["toNodeId"] = prefixed(prefixCode, codeNodeID);
  return edge;
}

// The admitted members of one native coverage observation.
struct observation {
  std::string codeNodeID;
  std::string requirementID;
  std::string evidenceRef;
  json::Object executionNode;
};

observation admitObservation(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("codeTopology native coverage must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(
      in, {"authorityClass", "codeNodeId", "currentnessState", "evidenceRef", "producerId", "requirementId", "state"},
      "codeTopology native coverage");
  observation o;
  o.codeNodeID = admit::RuleID(member(in, "codeNodeId"), "codeTopology native coverage codeNodeId");
  o.requirementID = admit::RuleID(member(in, "requirementId"), "codeTopology native coverage requirementId");
  o.evidenceRef = admit::RuleID(member(in, "evidenceRef"), "codeTopology native coverage evidenceRef");
  std::string state = admit::Enum(member(in, "state"), executionStates, "codeTopology native coverage state");
  std::string authority =
      admit::Enum(member(in, "authorityClass"), executionAuthorities, "codeTopology native coverage authorityClass");
  std::string currentness =
      admit::Enum(member(in, "currentnessState"), currentnessStates, "codeTopology native coverage currentnessState");
  std::string producer = admit::RuleID(member(in, "producerId"), "codeTopology native coverage producerId");

  json::Object& node = o.executionNode;
  node.reserve(9);
  node["authorityClass"] = word(authority);
  node["currentnessState"] = word(currentness);
  node["evidencePlane"] = word(planeExecution);
  node["kind"] = word(kindExecutionEvidence);
  node["label"] = o.evidenceRef;
  node["nodeId"] = prefixed(prefixExecution, o.evidenceRef);
  node["producerId"] = std::move(producer);
  node["sourceId"] = o.evidenceRef;
  node["state"] = word(state);
  return o;
}

json::Object observedByEdge(const observation& o, idIndex<bool>& seenIDs) {
  json::Object identity;
  identity.reserve(3);
  identity["codeNodeId"] = o.codeNodeID;
  identity["evidenceRef"] = o.evidenceRef;
  identity["requirementId"] = o.requirementID;
  json::Value id = uniqueID(semanticGraphID(classExecutionEdge, json::Value(std::move(identity))), seenIDs,
                            "codeTopology native coverage observations must be unique");
  json::Object edge;
  edge.reserve(6);
  edge["codeNodeId"] = prefixed(prefixCode, o.codeNodeID);
  edge["edgeId"] = std::move(id);
  edge["edgeKind"] = word(edgeObservedBy);
  edge["evidencePlane"] = word(planeExecution);
  edge["fromNodeId"] = prefixed(prefixRequirement, o.requirementID);
  edge["toNodeId"] = prefixed(prefixExecution, o.evidenceRef);
  return edge;
}

}  // namespace

bool utf8Boundary(std::string_view content, int64_t offset) {
  if (offset == 0 || offset == static_cast<int64_t>(content.size())) return true;
  if (offset < 0 || offset > static_cast<int64_t>(content.size())) return false;
  return (static_cast<unsigned char>(content[static_cast<size_t>(offset)]) & 0xC0) != 0x80;
}

codeSourceMap admitCodeSources(const json::Value& raw, graphBudget& budget) {
  codeSourceMap sources;
  if (raw.IsNull()) return sources;
  if (!raw.IsList()) errors::Fail("requirement traceability graph codeSources must be an array");
  const json::List& entries = raw.AsList();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].IsObject()) errors::Fail("requirement traceability graph codeSources[%d] must be an object", {i});
    const json::Object& in = entries[i].AsObject();
    admit::KnownKeys(in, {"content", "path"}, "requirement traceability graph code source");
    const json::Value& content = member(in, "content");
    if (!content.IsString()) errors::Fail("requirement traceability graph code source content must be UTF-8 text");
    std::string_view bytes = content.AsString();
    budget.reserveCodeSourceBytes(static_cast<int64_t>(bytes.size()));
    std::string path = safePath(member(in, "path"), "requirement traceability graph code source path");
    if (sources.count(path) != 0) errors::Fail("requirement traceability graph code source paths must be unique");
    if (!unicodepolicy::ValidScalarString(bytes)) {
      errors::Fail("requirement traceability graph code source content must be UTF-8 text");
    }
    if (admit::ContainsSecretLikeValue(bytes)) {
      errors::Fail("requirement traceability graph code source content must not contain secret-like values");
    }
    sources.emplace(std::move(path), codeSource{bytes, digest::SHA256BytesRef(bytes)});
  }
  return sources;
}

std::pair<int64_t, int64_t> codeTopologyReservation(const json::List& nodes, const json::List& relations,
                                                    const json::List& observations) {
  int64_t nodeCount = static_cast<int64_t>(nodes.size());
  int64_t edgeCount = static_cast<int64_t>(observations.size() + relations.size());
  std::unordered_set<std::string_view> evidenceRefs;
  for (const json::Value& o : observations) {
    const json::Value* ref = o.Find("evidenceRef");
    if (ref != nullptr && ref->IsString()) {
      evidenceRefs.insert(ref->AsString());
    } else {
      ++nodeCount;
    }
  }
  nodeCount += static_cast<int64_t>(evidenceRefs.size());
  for (const json::Value& n : nodes) {
    const json::Value* parent = n.Find("parentNodeId");
    if (!n.IsObject() || (parent != nullptr && !parent->IsNull())) ++edgeCount;
  }
  return {nodeCount, edgeCount};
}

void appendCodeTopology(const json::Value& raw, const codeSourceMap& sources, graphBudget& budget, json::List& nodes,
                        json::List& edges) {
  if (!raw.IsObject()) errors::Fail("codeTopology must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, {"edges", "nativeCoverage", "nodes"}, "codeTopology");
  const json::Value& codeNodes = member(in, "nodes");
  if (!codeNodes.IsList()) errors::Fail("codeTopology nodes must be an array");
  const json::Value& relations = member(in, "edges");
  if (!relations.IsList()) errors::Fail("codeTopology edges must be an array");
  const json::Value& coverage = member(in, "nativeCoverage");
  if (!coverage.IsNull() && !coverage.IsList()) errors::Fail("codeTopology nativeCoverage must be an array");
  static const json::List noObservations;
  const json::List& observations = coverage.IsList() ? coverage.AsList() : noObservations;

  auto [nodeCount, edgeCount] = codeTopologyReservation(codeNodes.AsList(), relations.AsList(), observations);
  budget.reserveOutput(nodeCount, edgeCount);
  // The lists grow once, to what the budget has just admitted.
  nodes.reserve(nodes.size() + static_cast<size_t>(nodeCount));
  edges.reserve(edges.size() + static_cast<size_t>(edgeCount));

  std::vector<codeNodeInput> admitted(codeNodes.AsList().size());
  idIndex<bool> nodeIDs(admitted.size());
  for (size_t i = 0; i < admitted.size(); ++i) {
    nodes.emplace_back(admitCodeNode(codeNodes.AsList()[i], sources, nodeIDs, admitted[i]));
  }
  for (const codeNodeInput& node : admitted) {
    if (!node.parentID.empty()) edges.emplace_back(codeParentEdge(node));
  }

  idIndex<bool> edgeIDs(relations.AsList().size() + observations.size());
  for (const json::Value& relation : relations.AsList()) edges.emplace_back(tracedToEdge(relation, edgeIDs));

  // Evidence ref to the index of its execution node in `nodes`.
  std::unordered_map<std::string, size_t> executionNodes;
  for (const json::Value& raw : observations) {
    observation o = admitObservation(raw);
    auto [it, first] = executionNodes.emplace(o.evidenceRef, nodes.size());
    if (first) {
      nodes.emplace_back(o.executionNode);
    } else if (nodes[it->second].AsObject() != o.executionNode) {
      errors::Fail("codeTopology native coverage evidence identity has conflicting facts");
    }
    edges.emplace_back(observedByEdge(o, edgeIDs));
  }
}

const jsonshape::Shape& codeTopologyShape() {
  static const shape::Shape topology = [] {
    std::vector<shape::Shape> levels;
    for (std::string_view level : codeLevels) {
      const bool range = level == kindSourceRange;
      std::vector<shape::Property> properties = {
          shape::RequiredProperty("abstractionLevel", shape::StringLiteral(std::string(level))),
          shape::RequiredProperty("currentnessState", shape::Enum(textVector(currentnessStates))),
          shape::RequiredProperty("label", shape::String()),
          shape::RequiredProperty("nodeId", shape::String()),
          shape::OptionalProperty("parentNodeId", shape::Nullable(shape::String())),
          shape::RequiredProperty("sourceDigest", shape::String()),
          shape::RequiredProperty("sourcePath", shape::String()),
          shape::OptionalProperty("symbolId", shape::Nullable(shape::String())),
      };
      if (range) {
        properties.push_back(shape::RequiredProperty("byteEnd", shape::Number()));
        properties.push_back(shape::RequiredProperty("byteStart", shape::Number()));
      } else {
        properties.push_back(shape::OptionalProperty("byteEnd", shape::Null()));
        properties.push_back(shape::OptionalProperty("byteStart", shape::Null()));
      }
      levels.push_back(shape::Object(std::move(properties)));
    }
    shape::Shape relation = shape::Object({
        shape::RequiredProperty("authorityClass", shape::Enum(textVector(traceAuthorities))),
        shape::RequiredProperty("codeNodeId", shape::String()),
        shape::RequiredProperty("currentnessState", shape::Enum(textVector(currentnessStates))),
        shape::RequiredProperty("evidenceRefs", shape::Array(shape::String(), 1)),
        shape::RequiredProperty("requirementId", shape::String()),
    });
    shape::Shape observed = shape::Object({
        shape::RequiredProperty("authorityClass", shape::Enum(textVector(executionAuthorities))),
        shape::RequiredProperty("codeNodeId", shape::String()),
        shape::RequiredProperty("currentnessState", shape::Enum(textVector(currentnessStates))),
        shape::RequiredProperty("evidenceRef", shape::String()),
        shape::RequiredProperty("producerId", shape::String()),
        shape::RequiredProperty("requirementId", shape::String()),
        shape::RequiredProperty("state", shape::Enum(textVector(executionStates))),
    });
    return shape::Object({
        shape::RequiredProperty("edges", shape::BoundedArray(relation, 0, maxGraphEdges)),
        shape::OptionalProperty("nativeCoverage", shape::Nullable(shape::BoundedArray(observed, 0, maxGraphEdges))),
        shape::RequiredProperty(
            "nodes", shape::BoundedArray(shape::DiscriminatedUnion("abstractionLevel", levels), 0, maxGraphNodes)),
    });
  }();
  return topology;
}

}  // namespace corvane::requirementgraph
