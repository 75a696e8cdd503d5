// The spec tree view record: every node of a valid tree once, in pre-order
// from the root, with its depth, parent, children, source refs and overlays.
#include <algorithm>
#include <unordered_map>

#include "internal/command/requirementspectree/internal.h"
#include "internal/command/requirementspectree/requirementspectree.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::requirementspectree {
namespace {

// The list is built on the first call and shared by reference afterwards, so a caller that wants
// to extend it has to copy it first, as viewRecord does.
const std::vector<std::string>& viewNonClaims() {
  static const std::vector<std::string> claims = {
      "Requirement spec tree views are presentation-only derived products.",
      "Requirement spec tree views do not compute source digest freshness from repository files.",
      "Requirement spec tree views do not execute native witnesses.",
      "Requirement spec tree views do not make rendered output authoritative.",
      "Requirement spec tree views do not prove coverage completeness, merge approval, release approval, rollout "
      "approval, or production readiness.",
  };
  return claims;
}

// The id is borrowed: it points at the tree's RootNodeID or at an edge's ChildNodeID, so the tree
// must stay alive and unmoved during the walk. Depth counts from 1 at the root.
struct pendingNode {
  int64_t depth;
  const std::string* nodeID;
};

using childMap = std::unordered_map<std::string_view, std::vector<const std::string*>, keyedhash::TextHash>;

// Returns the ids in pre-order from the root and the depth of each, using an
// explicit stack.
std::pair<std::vector<const std::string*>, std::unordered_map<std::string_view, int64_t, keyedhash::TextHash>>
preorderWithDepth(const std::string& root, const childMap& childrenByParent, size_t capacity) {
  // The returned pointers and the string_view keys of the depth map refer to strings inside the
  // tree, not to copies. There is no visited set: the walk ends only if the edges hold no cycle,
  // and lists a node once only if it has one parent. That is why viewRecord refuses a tree with
  // validation failures first.
  std::vector<const std::string*> order;
  order.reserve(capacity);
  std::unordered_map<std::string_view, int64_t, keyedhash::TextHash> depth;
  depth.reserve(capacity);
  std::vector<pendingNode> stack{{1, &root}};
  while (!stack.empty()) {
    // The entry is copied before the pop, since a reference to it would dangle once pop_back runs
    // and the pushes below reuse the storage.
    pendingNode top = stack.back();
    stack.pop_back();
    order.push_back(top.nodeID);
    depth[*top.nodeID] = top.depth;
    auto it = childrenByParent.find(*top.nodeID);
    if (it == childrenByParent.end()) continue;
    // Children are pushed last to first so that the first sibling is popped first. With root A,
    // children B and C, and D under B, the stack gets C then B; B is popped and pushes D, so the
    // order is A, B, D, C with depths 1, 2, 3, 2.
    for (auto child = it->second.rbegin(); child != it->second.rend(); ++child)
      stack.push_back({top.depth + 1, *child});
  }
  return {std::move(order), std::move(depth)};
}

json::List sourceRefViews(const std::vector<SourceRef>& refs) {
  json::List out;
  out.reserve(refs.size());
  for (const SourceRef& r : refs) {
    json::Object o{{"sourceRefId", r.SourceRefID}, {"sourceRefKind", r.SourceRefKind}, {"sourceRole", r.SourceRole}};
    // A "source_id" ref carries just its id; a ref of another kind carries the path and digest
    // members instead, so readers must look at sourceRefKind before they expect either set.
    if (r.SourceRefKind == "source_id") {
      o["sourceId"] = r.SourceID;
    } else {
      o["currentSourceDigest"] = r.CurrentSourceDigest;
      o["digestAlgorithm"] = r.DigestAlgorithm;
      o["recordedSourceDigest"] = r.RecordedSourceDigest;
      o["sourcePath"] = r.SourcePath;
      // Staleness is a plain text comparison of two digests that both come from the document;
      // nothing is hashed or read from disk here.
      o["staleDigest"] = r.RecordedSourceDigest != r.CurrentSourceDigest;
    }
    out.emplace_back(std::move(o));
  }
  return out;
}

// `annotations` holds one list per overlay of `tree`; each is moved in.
json::List overlayViews(const std::vector<const Overlay*>& overlays, const Tree& tree,
                        std::vector<json::List>& annotations) {
  json::List out;
  out.reserve(overlays.size());
  for (const Overlay* ov : overlays) {
    // The overlay's index is recovered by pointer subtraction, so each pointer must point into
    // tree.Overlays itself, not at a copy: the third overlay gives index 2 and takes
    // annotations[2]. The list is emptied by the move, so an overlay may be rendered once per
    // record.
    out.emplace_back(overlayRecord(*ov, std::move(annotations[static_cast<size_t>(ov - tree.Overlays.data())])));
  }
  return out;
}

// The nodes in pre-order; each annotation list of `lists` is moved in.
json::List treeProjection(const Tree& tree, annotationValueLists& lists) {
  // Keys view the nodes' own ids and values point into tree.Nodes, so that vector must not grow or
  // move while the maps below are in use.
  std::unordered_map<std::string_view, const Node*, keyedhash::TextHash> nodeByID;
  nodeByID.reserve(tree.Nodes.size());
  for (const Node& n : tree.Nodes) nodeByID.emplace(n.NodeID, &n);
  childMap childrenByParent;
  std::unordered_map<std::string_view, const std::string*, keyedhash::TextHash> parentByChild;
  for (const Edge& e : tree.Edges) {
    childrenByParent[e.ParentNodeID].push_back(&e.ChildNodeID);
    parentByChild[e.ChildNodeID] = &e.ParentNodeID;
  }
  // Siblings go by DisplayOrder and then by id, which makes the output independent of the order of
  // edges in the document. Orders 2 for "a", 1 for "c" and 1 for "b" give b, c, a. The at()
  // lookups need a node for each child id. The sort must come before the walk, which takes the
  // lists as they stand.
  for (auto& [parent, children] : childrenByParent) {
    std::stable_sort(children.begin(), children.end(), [&](const std::string* a, const std::string* b) {
      int64_t oa = nodeByID.at(*a)->DisplayOrder, ob = nodeByID.at(*b)->DisplayOrder;
      return oa != ob ? oa < ob : *a < *b;
    });
  }
  std::unordered_map<std::string_view, std::vector<const Overlay*>, keyedhash::TextHash> overlaysByTarget;
  // Overlays of one target keep the order they have in tree.Overlays.
  for (const Overlay& o : tree.Overlays) overlaysByTarget[o.TargetNodeID].push_back(&o);

  auto [order, depth] = preorderWithDepth(tree.RootNodeID, childrenByParent, tree.Nodes.size());
  // These empty lists let the conditionals below yield a reference in both cases, so a node's
  // child or overlay list is not copied just to be read.
  static const std::vector<const std::string*> noChildren;
  static const std::vector<const Overlay*> noOverlays;
  json::List nodes;
  nodes.reserve(order.size());
  for (const std::string* id : order) {
    const Node& n = *nodeByID.at(*id);
    auto parent = parentByChild.find(*id);
    auto children = childrenByParent.find(*id);
    auto overlays = overlaysByTarget.find(*id);
    json::List childIDs;
    for (const std::string* c : children == childrenByParent.end() ? noChildren : children->second)
      childIDs.emplace_back(*c);
    // Members are emplaced in key order: an initializer list would copy them.
    json::Object node;
    node.reserve(10);
    // lists.nodes runs parallel to tree.Nodes, so the node's position in that vector, not its
    // place in the pre-order, picks the list. The move leaves the slot empty.
    node.emplace("callerAnnotations", std::move(lists.nodes[static_cast<size_t>(&n - tree.Nodes.data())]));
    node.emplace("childNodeIds", std::move(childIDs));
    node.emplace("depth", depth.at(*id));
    node.emplace("displayOrder", n.DisplayOrder);
    node.emplace("label", n.Label);
    node.emplace("nodeId", n.NodeID);
    node.emplace("nodeKind", n.NodeKind);
    node.emplace("overlays", overlayViews(overlays == overlaysByTarget.end() ? noOverlays : overlays->second, tree,
                                          lists.overlays));
    // A node that no edge names as a child, such as the root, gets an empty string, so the member
    // is present on each node.
    node.emplace("parentNodeId", parent == parentByChild.end() ? std::string() : *parent->second);
    node.emplace("sourceRefs", sourceRefViews(n.SourceRefs));
    nodes.emplace_back(std::move(node));
  }
  return nodes;
}

// Returns the tree-wide list: every text of the lists once, sorted. The root's
// own list appears nowhere else in the record, so its texts move in; the
// others are shared with `take`, else copied.
json::List allCallerAnnotations(annotationValueLists& lists, bool take) {
  std::vector<mergeSource> sources;
  sources.reserve(1 + lists.nodes.size() + lists.overlays.size());
  // Just the root's list is marked true; the node and overlay lists are still needed by
  // treeProjection afterwards. The sources hold pointers, so `lists` must not be resized before
  // the merge is done.
  sources.push_back({&lists.root, true});
  for (json::List& l : lists.nodes) sources.push_back({&l, false});
  for (json::List& l : lists.overlays) sources.push_back({&l, false});
  return mergedTexts(sources, take);
}

json::Value viewRecord(const json::Value& raw, bool take) {
  admittedTree admitted = admitTree(raw);
  const Tree& tree = admitted.tree;
  validationResult v = validate(tree);
  if (!v.Failures.empty())
    errors::Fail("cannot build requirement spec tree view from failed requirement spec tree: %s",
                 {errors::JoinText(v.Failures, ", ")});
  // This copies the shared static list, so the insert below does not change it for later calls.
  // sortedUnique later merges texts found in both lists.
  std::vector<std::string> nonClaims = viewNonClaims();
  nonClaims.insert(nonClaims.end(), boundaryNonClaims().begin(), boundaryNonClaims().end());
  annotationValueLists lists = annotationValues(admitted, take);
  // The merge has to run before treeProjection, which moves the node and overlay lists out and
  // would leave nothing to collect.
  json::List annotations = allCallerAnnotations(lists, take);
  json::Object record;
  record["authority"] = "presentation_only";
  record["callerAnnotationAuthority"] = "untrusted_caller_text";
  // The count is read before the next statement moves the list away.
  record["callerAnnotationCount"] = annotations.size();
  record["callerAnnotations"] = std::move(annotations);
  record["edgeCount"] = tree.Edges.size();
  record["maxDepth"] = v.MaxDepth;
  record["nodeCount"] = tree.Nodes.size();
  record["nodes"] = treeProjection(tree, lists);
  record["nonClaims"] = textList(sortedUnique(std::move(nonClaims)));
  record["overlayCount"] = tree.Overlays.size();
  record["rootNodeId"] = tree.RootNodeID;
  record["schemaVersion"] = 2;
  record["sourceRefCount"] = v.SourceRefCount;
  record["staleSourceRefCount"] = v.StaleSourceRefIDs.size();
  // The state is a constant because a tree with failures has already been refused above.
  record["state"] = "passed";
  record["treeId"] = tree.TreeID;
  record["viewKind"] = viewKind;
  return json::Value(std::move(record));
}

}  // namespace

// The caller keeps its document, so `take` is false.
json::Value buildView(const json::Value& raw) { return viewRecord(raw, false); }

json::Value buildView(json::Value&& raw) {
  // The rest of the document goes once the record is built.
  json::Value document = std::move(raw);
  return viewRecord(document, true);
}

json::Value BuildViewJSON(const json::Value& raw) { return buildView(raw); }

json::Value BuildViewJSON(json::Value&& raw) { return buildView(std::move(raw)); }

std::string BuildViewMarkdown(const json::Value& raw) { return markdown(buildView(raw)) + "\n"; }

// The record is built here, not when the writer runs, so a refused tree fails at this call. The
// closure owns the record and may outlive `raw`. Its closing newline matches BuildViewMarkdown.
std::function<void(const std::function<void(std::string_view)>&)> ViewMarkdownWriter(const json::Value& raw) {
  return [record = buildView(raw)](const std::function<void(std::string_view)>& write) {
    writeMarkdown(record, write);
    write("\n");
  };
}

std::function<void(const std::function<void(std::string_view)>&)> ViewMarkdownWriter(json::Value&& raw) {
  return [record = buildView(std::move(raw))](const std::function<void(std::string_view)>& write) {
    writeMarkdown(record, write);
    write("\n");
  };
}

std::string BuildViewHTML(const json::Value& raw) { return buildViewHTML(buildView(raw)); }

// The record is complete before the first call to `write`, so a refused tree produces no partial
// output.
void WriteViewHTML(const json::Value& raw, const std::function<void(std::string_view)>& write) {
  writeViewHTML(buildView(raw), write);
}

std::function<void(const std::function<void(std::string_view)>&)> ViewHTMLWriter(const json::Value& raw) {
  return
      [record = buildView(raw)](const std::function<void(std::string_view)>& write) { writeViewHTML(record, write); };
}

std::function<void(const std::function<void(std::string_view)>&)> ViewHTMLWriter(json::Value&& raw) {
  return [record = buildView(std::move(raw))](const std::function<void(std::string_view)>& write) {
    writeViewHTML(record, write);
  };
}

// The HTML is rendered from the very record that is returned, so the two agree and the tree is
// admitted and validated once.
BrowserDocument BuildBrowserDocument(const json::Value& raw) {
  BrowserDocument doc;
  doc.Record = buildView(raw);
  doc.HTML = buildViewHTML(doc.Record);
  return doc;
}

}  // namespace corvane::requirementspectree
