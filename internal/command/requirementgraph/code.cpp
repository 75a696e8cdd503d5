// The caller's code evidence: source texts (used only to check digests and byte
// ranges) and the code topology, projected into records of the code
// traceability and native execution planes. Nothing about code is inferred;
// whether the records fit together is left to the topology rules.
#include <algorithm>
#include <span>
#include <unordered_set>
#include <utility>

#include "internal/command/requirementgraph/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::requirementgraph {
namespace {

namespace shape = ::corvane::jsonshape;

// A member written as null counts as not declared, because member() returns null for an absent key
// as well. A node with "parentNodeId": null is thus treated like one that leaves the key out.
bool present(const json::Object& object, std::string_view key) { return !member(object, key).IsNull(); }

// Returns a view of the admitted text: the caller's own text when admission
// kept it as it was (the common case), else a copy in the arena.
std::string_view kept(const std::string& admitted, const json::Value& raw, textArena& texts) {
  // Callers pass a temporary string as `admitted`, so a view of it would dangle once the call's
  // expression ends. The result must view either the input value, which has to outlive the
  // records, or the arena.
  if (raw.IsString() && raw.AsString() == admitted) return raw.AsString();
  return texts.add(admitted);
}

// Returns the table's own copy of an admitted enumeration text.
std::string_view wordOf(std::span<const std::string_view> table, std::string_view text) {
  // The match is by content, but the view returned is the table entry's. Callers pass local or
  // temporary strings, and the records go on viewing the word after those are gone.
  for (std::string_view w : table) {
    if (w == text) return w;
  }
  errors::Fail("requirement traceability graph word is not in its table");  // admission chose from the table
}

// Code node id (without its prefix) to the node's prefixed id.
using codeNodeIndex = idIndex<std::string_view>;

// The node id as the caller wrote it, for its parent edge.
struct codeNodeInput {
  std::string_view id;
  std::string_view parentID;  // empty when none is declared
};

// Admits one node and registers its id in `seenIDs`. The parent is handed back in `admitted` and
// record.parentID stays empty, since the parent may stand later in the array; appendCodeTopology
// fills it in a second pass. The order of the checks decides which violation is reported when a
// node has several.
codeNodeRecord admitCodeNode(const json::Value& raw, const codeSourceMap& sources, codeNodeIndex& seenIDs,
                             textArena& texts, codeNodeInput& admitted) {
  if (!raw.IsObject()) errors::Fail("codeTopology node must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in,
                   {"abstractionLevel", "byteEnd", "byteStart", "currentnessState", "label", "nodeId", "parentNodeId",
                    "sourceDigest", "sourcePath", "symbolId"},
                   "codeTopology node");
  codeNodeRecord record;
  admitted.id = kept(admit::RuleID(member(in, "nodeId"), "codeTopology nodeId"), member(in, "nodeId"), texts);
  // An id "a.b" becomes "code:a.b". The index below maps the bare id to this one stored text, so
  // edges and parent links can share it.
  record.nodeID = texts.add(prefixCode, admitted.id);
  if (!seenIDs.insert(admitted.id, record.nodeID)) errors::Fail("codeTopology node ids must be unique");
  record.label = kept(admit::NonEmptyText(member(in, "label"), "codeTopology node label"), member(in, "label"), texts);
  std::string level = admit::Enum(member(in, "abstractionLevel"), codeLevels, "codeTopology node abstractionLevel");
  admitted.parentID = {};
  if (present(in, "parentNodeId")) {
    const json::Value& parent = member(in, "parentNodeId");
    admitted.parentID = kept(admit::RuleID(parent, "codeTopology node parentNodeId"), parent, texts);
  }
  std::string path = admit::RepoPathText(member(in, "sourcePath"), "codeTopology node sourcePath");
  std::string sourceDigest = admit::SHA256Ref(member(in, "sourceDigest"), "codeTopology node sourceDigest");
  std::string currentness =
      admit::Enum(member(in, "currentnessState"), currentnessStates, "codeTopology node currentnessState");
  // A path without a source is no error: the digest then stands as the caller declared it, and a
  // byte range on the node is marked "unverified". Where the source is given, the two digests must
  // be equal.
  auto source = sources.find(path);
  if (source != sources.end() && source->second.digest != sourceDigest) {
    errors::Fail("codeTopology node sourceDigest does not match codeSources content");
  }
  if (present(in, "symbolId")) {
    const json::Value& symbol = member(in, "symbolId");
    record.symbolID = kept(admit::RuleID(symbol, "codeTopology node symbolId"), symbol, texts);
  }

  // One of the two members is enough to count as a range. A "file" node with just byteStart fails
  // here (true against false), while a "source_range" node with just byteStart passes this test
  // and is refused when byteEnd is read below.
  const bool hasRange = present(in, "byteStart") || present(in, "byteEnd");
  if (hasRange != (level == kindSourceRange)) {
    errors::Fail(
        "codeTopology source_range nodes require byteStart and byteEnd, and other levels must not declare them");
  }
  if (hasRange) {
    const int64_t start = nonNegativeInteger(member(in, "byteStart"), "codeTopology node byteStart");
    int64_t end = 0;
    // A byteEnd that is absent, negative or no integer gets the same message as an empty range,
    // whereas a bad byteStart keeps its own message. The caught error goes through
    // PassEnvironmentFailure before it is replaced.
    try {
      end = nonNegativeInteger(member(in, "byteEnd"), "codeTopology node byteEnd");
    } catch (const errors::Error& cause) {
      errors::PassEnvironmentFailure(cause);
      errors::Fail("codeTopology node byte range must be non-empty and half-open");
    }
    // The end is exclusive: 3 to 4 covers one byte, and 3 to 3 covers nothing and is refused. This
    // also ensures start < end, which the content check below relies on to bound start by bounding
    // end.
    if (start >= end) errors::Fail("codeTopology node byte range must be non-empty and half-open");
    std::string_view verification = "unverified";
    if (source != sources.end()) {
      std::string_view content = source->second.content;
      // With content "é" (bytes C3 A9), the range 0 to 2 passes, 0 to 1 fails because offset 1
      // falls inside the character, and 0 to 3 fails on length.
      if (end > static_cast<int64_t>(content.size()) || !utf8Boundary(content, start) || !utf8Boundary(content, end)) {
        errors::Fail("codeTopology node byte range must resolve to UTF-8 boundaries in codeSources content");
      }
      verification = "verified";
    }
    // These three fields are set for source ranges alone. On other nodes the offsets stay 0 and
    // verification stays empty, and the empty verification is what tells such a node from a range
    // that starts at 0.
    record.byteEnd = end;
    record.byteStart = start;
    record.verification = wordOf(rangeVerifications, verification);
  }
  record.currentness = wordOf(currentnessStates, currentness);
  record.kind = wordOf(codeLevels, level);
  record.sourceDigest = kept(sourceDigest, member(in, "sourceDigest"), texts);
  record.sourceID = kept(path, member(in, "sourcePath"), texts);
  return record;
}

// Returns the prefixed id of code node `id`: the node's own when the node is
// there, else a new copy (the topology rules then refuse the record).
std::string_view codeNodeID(std::string_view id, const codeNodeIndex& nodes, textArena& texts) {
  // A miss is not an error at this point, so the message for an edge to an unknown node comes from
  // one place, the topology rules.
  const std::string_view* known = nodes.find(id);
  return known != nullptr ? *known : texts.add(prefixCode, id);
}

// Returns the prefixed id of requirement `id`, found as codeNodeID finds a code node's.
std::string_view requirementNodeID(std::string_view id, graphRecords& records) {
  auto it = records.requirementNodeIDs.find(id);
  return it != records.requirementNodeIDs.end() ? it->second : records.texts.add(prefixRequirement, id);
}

plainEdgeRecord codeParentEdge(const codeNodeInput& node, std::string_view nodeID, const codeNodeIndex& nodes,
                               textArena& texts) {
  // The edge runs from the parent to the node. Its identity holds the prefixed ids of both ends,
  // unlike the traced-to and observed-by identities, which hold the bare ids.
  const std::string_view from = codeNodeID(node.parentID, nodes, texts);
  json::Object identity;
  identity.reserve(3);
  // The edge id is a hash of this object, so a changed key or value here changes the id of each
  // parent edge.
  identity["edgeKind"] = word(edgeContains);
  identity["fromNodeId"] = from;
  identity["toNodeId"] = nodeID;
  return {derivedDigest(semanticGraphID(classCodeParentEdge, json::Value(std::move(identity)))), from, nodeID,
          codeContains};
}

// Adds the digest of the record just appended to `records` to `seen`, or
// fails with `repeated`. The index views the digest where the record holds
// it: the list was reserved to its full length, so records never move.
template <typename Record>
void uniqueDigest(const std::vector<Record>& records, idIndex<bool>& seen, const char* repeated) {
  // Must run right after the push_back of the record it checks, since it looks at the last one.
  const edgeDigest& digest = records.back().digest;
  // The 32 raw bytes serve as the key. The view carries its length, so zero bytes within a digest
  // do not cut it short, and it is never empty, which idIndex needs because an empty id marks a
  // free slot.
  if (!seen.insert(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()), true)) {
    errors::Fail(repeated);
  }
}

// Builds the edge from a requirement to a code node. The evidence refs go into the list shared by
// all relations, and the edge keeps just its slice of that list as a start and a count.
tracedEdgeRecord tracedToEdge(const json::Value& raw, const codeNodeIndex& nodes, graphRecords& records) {
  if (!raw.IsObject()) errors::Fail("codeTopology edge must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, {"authorityClass", "codeNodeId", "currentnessState", "evidenceRefs", "requirementId"},
                   "codeTopology edge");
  textArena& texts = records.texts;
  const std::string_view codeID =
      kept(admit::RuleID(member(in, "codeNodeId"), "codeTopology edge codeNodeId"), member(in, "codeNodeId"), texts);
  const std::string_view requirementID =
      kept(admit::RuleID(member(in, "requirementId"), "codeTopology edge requirementId"), member(in, "requirementId"),
           texts);
  // The refs are admitted into the records as they are kept (views of the
  // caller's texts where admission keeps them as written) and sorted there, as
  // admittedRuleIDArray sorts them; no copy of them is made, and the identity
  // reads them there too.
  constexpr const char* refsFault = "codeTopology edge evidenceRefs must be a non-empty unique array";
  const json::Value& written = member(in, "evidenceRefs");
  // Taken before anything is appended. If earlier relations hold five refs and this one has two,
  // firstRef is 5, refCount becomes 2, and the slice is entries 5 and 6.
  const size_t firstRef = records.evidenceRefs.size();
  try {
    // This message does not reach the caller: the handler below replaces it, so a missing array, a
    // malformed ref, an empty array and a repeated ref all report refsFault.
    if (!written.IsList()) errors::Fail("%s must be an array", {"codeTopology edge evidenceRefs"});
    for (const json::Value& item : written.AsList())
      records.evidenceRefs.push_back(kept(admit::RuleID(item, "codeTopology edge evidenceRefs"), item, texts));
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail(refsFault);
  }
  // The span is formed after the last push_back, because an append that grows the vector would
  // leave an earlier span pointing at freed storage.
  const auto refs = std::span<std::string_view>(records.evidenceRefs).subspan(firstRef);
  // Sorting serves two ends. It puts equal refs side by side, which adjacent_find needs, and it
  // makes the edge id independent of the written order: ["b", "a"] and ["a", "b"] give one digest,
  // so two relations that differ only in that order count as a repeat.
  std::sort(refs.begin(), refs.end());
  if (refs.empty() || std::adjacent_find(refs.begin(), refs.end()) != refs.end()) errors::Fail(refsFault);
  std::string authority =
      admit::Enum(member(in, "authorityClass"), traceAuthorities, "codeTopology edge authorityClass");
  std::string currentness =
      admit::Enum(member(in, "currentnessState"), currentnessStates, "codeTopology edge currentnessState");

  json::Object identity;
  identity.reserve(5);
  identity["authorityClass"] = word(authority);
  identity["codeNodeId"] = codeID;
  identity["currentnessState"] = word(currentness);
  // An empty placeholder under the key that semanticGraphID is given below, together with the
  // sorted refs to hash in its place.
  identity["evidenceRefs"] = json::Value(json::List{});
  identity["requirementId"] = requirementID;

  tracedEdgeRecord edge;
  // All five members enter the digest. Two relations between the same requirement and code node
  // can therefore stand side by side if their authority, currentness or refs differ; they are
  // repeats when everything agrees.
  edge.digest = derivedDigest(semanticGraphID(classCodeEdge, json::Value(std::move(identity)), "evidenceRefs", refs));
  edge.authority = wordOf(traceAuthorities, authority);
  edge.currentness = wordOf(currentnessStates, currentness);
  edge.fromID = requirementNodeID(requirementID, records);
  edge.toID = codeNodeID(codeID, nodes, texts);
  edge.firstRef = static_cast<uint32_t>(firstRef);
  edge.refCount = static_cast<uint32_t>(refs.size());
  return edge;
}

// The admitted members of one native coverage observation.
struct observation {
  std::string_view codeNodeID;
  std::string_view requirementID;
  std::string_view evidenceRef;
  std::string_view authority;
  std::string_view currentness;
  std::string_view producerID;
  std::string_view state;
};

// Checks the members of one observation without looking at any other. Whether its evidence ref
// agrees with earlier observations is decided in appendCodeTopology, and whether its two endpoints
// exist is left to the topology rules.
observation admitObservation(const json::Value& raw, textArena& texts) {
  if (!raw.IsObject()) errors::Fail("codeTopology native coverage must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(
      in, {"authorityClass", "codeNodeId", "currentnessState", "evidenceRef", "producerId", "requirementId", "state"},
      "codeTopology native coverage");
  auto ruleID = [&](std::string_view key, std::string_view context) {
    return kept(admit::RuleID(member(in, key), context), member(in, key), texts);
  };
  observation o;
  o.codeNodeID = ruleID("codeNodeId", "codeTopology native coverage codeNodeId");
  o.requirementID = ruleID("requirementId", "codeTopology native coverage requirementId");
  o.evidenceRef = ruleID("evidenceRef", "codeTopology native coverage evidenceRef");
  // wordOf may take the temporary that Enum returns, because it gives back the table's text and
  // not a view of its argument.
  o.state =
      wordOf(executionStates, admit::Enum(member(in, "state"), executionStates, "codeTopology native coverage state"));
  o.authority = wordOf(executionAuthorities, admit::Enum(member(in, "authorityClass"), executionAuthorities,
                                                         "codeTopology native coverage authorityClass"));
  o.currentness = wordOf(currentnessStates, admit::Enum(member(in, "currentnessState"), currentnessStates,
                                                        "codeTopology native coverage currentnessState"));
  o.producerID = ruleID("producerId", "codeTopology native coverage producerId");
  return o;
}

// Compares the facts that belong to the execution node itself. The code node and requirement are
// left out, since one piece of evidence may cover several of them.
bool sameFacts(const executionNodeRecord& node, const observation& o) {
  return node.authority == o.authority && node.currentness == o.currentness && node.producerID == o.producerID &&
         node.state == o.state;
}

observedEdgeRecord observedByEdge(const observation& o, std::string_view executionNodeID, const codeNodeIndex& nodes,
                                  graphRecords& records) {
  // Authority, currentness, producer and state are not part of the identity, as sameFacts already
  // ties them to the evidence ref. A second observation with the same code node, requirement and
  // ref is thus a repeat.
  json::Object identity;
  identity.reserve(3);
  identity["codeNodeId"] = o.codeNodeID;
  identity["evidenceRef"] = o.evidenceRef;
  identity["requirementId"] = o.requirementID;
  observedEdgeRecord edge;
  edge.digest = derivedDigest(semanticGraphID(classExecutionEdge, json::Value(std::move(identity))));
  // The edge joins the requirement to the execution node; the code node is neither end and travels
  // as an extra member.
  edge.codeNodeID = codeNodeID(o.codeNodeID, nodes, records.texts);
  edge.fromID = requirementNodeID(o.requirementID, records);
  edge.toID = executionNodeID;
  return edge;
}

}  // namespace

bool utf8Boundary(std::string_view content, int64_t offset) {
  // The end of the content is a valid boundary but has no byte to look at, so it must be answered
  // before the indexing below. Empty content has the single boundary 0.
  if (offset == 0 || offset == static_cast<int64_t>(content.size())) return true;
  if (offset < 0 || offset > static_cast<int64_t>(content.size())) return false;
  // UTF-8 continuation bytes have the form 10xxxxxx. For "é", C3 & C0 is C0, so a character may
  // start there, while A9 & C0 is 80, so offset 1 is inside the character.
  return (static_cast<unsigned char>(content[static_cast<size_t>(offset)]) & 0xC0) != 0x80;
}

codeSourceMap admitCodeSources(const json::Value& raw, graphBudget& budget) {
  codeSourceMap sources;
  // With no sources, nodes are still admitted: no digest is compared, and their ranges come out as
  // "unverified".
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
    // The size is charged before the passes below that read the whole text (the UTF-8 check, the
    // secret scan and the hash), so content over the limit is refused without that work.
    budget.reserveCodeSourceBytes(static_cast<int64_t>(bytes.size()));
    std::string path = admit::RepoPathText(member(in, "path"), "requirement traceability graph code source path");
    // Tested on the admitted path, the same form admitCodeNode looks up. Without this test emplace
    // would keep the first entry and drop the second silently.
    if (sources.count(path) != 0) errors::Fail("requirement traceability graph code source paths must be unique");
    if (!unicodepolicy::ValidScalarString(bytes)) {
      errors::Fail("requirement traceability graph code source content must be UTF-8 text");
    }
    if (admit::ContainsSecretLikeValue(bytes)) {
      errors::Fail("requirement traceability graph code source content must not contain secret-like values");
    }
    // The digest is computed from the content here, once per source, however many nodes refer to
    // the path. The content is not copied, so the input value must outlive the map.
    sources.emplace(std::move(path), codeSource{bytes, digest::SHA256BytesRef(bytes)});
  }
  return sources;
}

// Counts from input that has not been admitted yet, so that the budget can refuse it before any
// record is made. For valid input the counts must equal what appendCodeTopology appends, so a
// change to the records made there needs a matching change here.
std::pair<int64_t, int64_t> codeTopologyReservation(const json::List& nodes, const json::List& relations,
                                                    const json::List& observations) {
  int64_t nodeCount = static_cast<int64_t>(nodes.size());
  int64_t edgeCount = static_cast<int64_t>(observations.size() + relations.size());
  // Observations that share an evidence ref share one execution node, so distinct refs are counted
  // and not observations.
  std::unordered_set<std::string_view, keyedhash::TextHash> evidenceRefs;
  for (const json::Value& o : observations) {
    const json::Value* ref = o.Find("evidenceRef");
    if (ref != nullptr && ref->IsString()) {
      evidenceRefs.insert(ref->AsString());
    } else {
      // An observation without a text ref is counted as a node of its own; admitObservation
      // refuses it later, so the count need not be exact.
      ++nodeCount;
    }
  }
  // Three nodes of which two have parents, one relation, and four observations over two distinct
  // refs give 3 + 2 = 5 nodes and 4 + 1 + 2 = 7 edges.
  nodeCount += static_cast<int64_t>(evidenceRefs.size());
  for (const json::Value& n : nodes) {
    const json::Value* parent = n.Find("parentNodeId");
    // One edge for each declared parent, with null taken as none, as present() does. Entries that
    // are not objects are counted too and refused on admission.
    if (!n.IsObject() || (parent != nullptr && !parent->IsNull())) ++edgeCount;
  }
  return {nodeCount, edgeCount};
}

void appendCodeTopology(const json::Value& raw, const codeSourceMap& sources, graphBudget& budget,
                        graphRecords& records) {
  if (!raw.IsObject()) errors::Fail("codeTopology must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, {"edges", "nativeCoverage", "nodes"}, "codeTopology");
  const json::Value& codeNodes = member(in, "nodes");
  if (!codeNodes.IsList()) errors::Fail("codeTopology nodes must be an array");
  const json::Value& relations = member(in, "edges");
  if (!relations.IsList()) errors::Fail("codeTopology edges must be an array");
  const json::Value& coverage = member(in, "nativeCoverage");
  if (!coverage.IsNull() && !coverage.IsList()) errors::Fail("codeTopology nativeCoverage must be an array");
  // Stands for absent or null coverage, so the steps below need no separate case. It is static
  // because `observations` is a reference to it.
  static const json::List noObservations;
  const json::List& observations = coverage.IsList() ? coverage.AsList() : noObservations;

  auto [nodeCount, edgeCount] = codeTopologyReservation(codeNodes.AsList(), relations.AsList(), observations);
  // Comes before the reserve calls, so that an oversized topology is refused before memory is set
  // aside for it.
  budget.reserveOutput(nodeCount, edgeCount);
  // The lists grow once, to what the budget has just admitted.
  records.codeNodes.reserve(codeNodes.AsList().size());
  // Plain edges may already hold those of other stages, so the present size is added. One edge per
  // node is an upper bound, reached when each node declares a parent. The traced and observed
  // lists are reserved without their present size, which relies on them being empty on entry;
  // uniqueDigest needs them never to reallocate.
  records.plainEdges.reserve(records.plainEdges.size() + codeNodes.AsList().size());
  records.tracedEdges.reserve(relations.AsList().size());
  records.observedEdges.reserve(observations.size());
  // The evidence refs of every relation are kept in one list, grown once.
  size_t refCount = 0;
  // Counts by shape alone: refs that are missing or not a list add nothing and are refused in
  // tracedToEdge.
  for (const json::Value& relation : relations.AsList()) {
    const json::Value* refs = relation.Find("evidenceRefs");
    if (refs != nullptr && refs->IsList()) refCount += refs->AsList().size();
  }
  records.evidenceRefs.reserve(records.evidenceRefs.size() + refCount);

  // Entry i here, in the input array and in records.codeNodes is the same node, which relies on
  // codeNodes being empty on entry.
  std::vector<codeNodeInput> admitted(codeNodes.AsList().size());
  codeNodeIndex nodeIDs(admitted.size());
  for (size_t i = 0; i < admitted.size(); ++i) {
    records.codeNodes.push_back(admitCodeNode(codeNodes.AsList()[i], sources, nodeIDs, records.texts, admitted[i]));
  }
  // Runs after all nodes are registered, so a child may be listed before its parent. A parent that
  // is not found still gets a prefixed id and an edge, for the topology rules to judge.
  for (size_t i = 0; i < admitted.size(); ++i) {
    if (admitted[i].parentID.empty()) continue;
    const codeNodeRecord& node = records.codeNodes[i];
    records.codeNodes[i].parentID = codeNodeID(admitted[i].parentID, nodeIDs, records.texts);
    records.plainEdges.push_back(codeParentEdge(admitted[i], node.nodeID, nodeIDs, records.texts));
  }

  // One index serves both kinds of edge. The class is not part of the digest, but a traced-to
  // identity has five members and an observed-by identity three, so the hashed texts of the two
  // kinds always differ.
  idIndex<bool> edgeIDs(relations.AsList().size() + observations.size());
  for (const json::Value& relation : relations.AsList()) {
    records.tracedEdges.push_back(tracedToEdge(relation, nodeIDs, records));
    uniqueDigest(records.tracedEdges, edgeIDs, "codeTopology traceability relations must be unique");
  }

  // Evidence ref to the index of its execution node.
  std::unordered_map<std::string_view, size_t, keyedhash::TextHash> executionNodes;
  for (const json::Value& raw : observations) {
    const observation o = admitObservation(raw, records.texts);
    // The list's size before the append is the index the new node will get, so the push_back must
    // follow directly. For a known ref emplace changes nothing, and `it` leads to the earlier
    // node. An index is stored because the list may move as it grows.
    auto [it, first] = executionNodes.emplace(o.evidenceRef, records.executionNodes.size());
    if (first) {
      records.executionNodes.push_back(
          {records.texts.add(prefixExecution, o.evidenceRef), o.authority, o.currentness, o.producerID, o.state});
    } else if (!sameFacts(records.executionNodes[it->second], o)) {
      errors::Fail("codeTopology native coverage evidence identity has conflicting facts");
    }
    records.observedEdges.push_back(observedByEdge(o, records.executionNodes[it->second].nodeID, nodeIDs, records));
    uniqueDigest(records.observedEdges, edgeIDs, "codeTopology native coverage observations must be unique");
  }
}

const jsonshape::Shape& codeTopologyShape() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const shape::Shape topology = [] {
    std::vector<shape::Shape> levels;
    // One object shape per level, told apart by abstractionLevel, lets the shape itself tie the
    // byte members to source_range, the rule admitCodeNode enforces with hasRange.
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
        // Null is allowed on the other levels because admission reads a null member as absent.
        properties.push_back(shape::OptionalProperty("byteEnd", shape::Null()));
        properties.push_back(shape::OptionalProperty("byteStart", shape::Null()));
      }
      levels.push_back(shape::Object(std::move(properties)));
    }
    // The minimum of one ref matches tracedToEdge. That the refs are unique, and that the texts
    // are well-formed ids, is checked on admission and not expressed here.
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
    // The limits apply to each array alone. The budget is stricter, since it adds parent edges,
    // relations and observations together.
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
