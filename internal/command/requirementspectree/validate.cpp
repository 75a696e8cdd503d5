// Topology validation of an admitted spec tree and its report.
//
// Both depth-first searches run on an explicit stack and stop descending past
// maxSpecTreeDepth, so no input can exhaust the call stack.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "internal/command/requirementspectree/internal.h"
#include "internal/command/requirementspectree/requirementspectree.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementspectree {
namespace {

// The rule ids share the prefix that ruleResult cuts off by length to build its failure message,
// so a change to it here must be repeated there.
constexpr const char* topologyRule = "tessal.requirement-spec-tree.topology";
constexpr const char* sourceRefsRule = "tessal.requirement-spec-tree.source_refs";
constexpr const char* overlaysRule = "tessal.requirement-spec-tree.overlays";
constexpr const char* nonClaimsRule = "tessal.requirement-spec-tree.non_claims";

// One frame of an explicit depth-first search: the id, its depth and the next
// child to visit.
struct frame {
  std::string_view id;
  // Counted from 1 at the node where the search starts, not from 0.
  int64_t depth;
  size_t next;
};

// Hashes an edge's two ends.
struct edgeHash {
  size_t operator()(const std::pair<std::string_view, std::string_view>& e) const {
    const size_t h = keyedhash::TextHash()(e.first);
    // The first hash is also shifted into the mix, so the order of the ends matters: a->b and b->a
    // are different edges and should not land on the same hash.
    return h ^ (keyedhash::TextHash()(e.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

// Every id is held as a view into the tree, which outlives the validator.
class treeValidator {
 public:
  explicit treeValidator(const Tree& tree) : tree_(tree) {}

  // The order matters: indexEdges looks up the nodes that indexNodes stored, validateTopology
  // reads both indexes, and validateOverlays needs the source ref ids. It can run once per
  // validator, because sort() moves the collected failures out.
  validationResult run() {
    indexNodes();
    indexEdges();
    validateTopology();
    validateOverlays();
    return sort();
  }

 private:
  // A failure is a code, a colon and the offending value, such as "topology.cycle:n1". The part of
  // the code up to its dot decides which rule reports it, so a new code must start with a prefix
  // known to failurePrefixOf.
  void raise(const char* rule, std::string_view value) {
    failures_.push_back(std::string(rule) + ":" + std::string(value));
  }
  bool kept(std::string_view id) const { return nodeByID_.count(id) != 0; }

  const std::vector<std::string_view>& childrenOf(std::string_view id) const {
    // A shared empty list lets a leaf return a reference too, without adding an entry to the map.
    static const std::vector<std::string_view> none;
    auto it = childrenByParent_.find(id);
    return it == childrenByParent_.end() ? none : it->second;
  }

  void indexNodes() {
    nodeByID_.reserve(tree_.Nodes.size());
    for (const Node& node : tree_.Nodes) {
      // The first node with an id wins. A later one is reported and skipped whole, so its source
      // refs are neither indexed nor checked.
      if (!nodeByID_.emplace(node.NodeID, &node).second) {
        raise("topology.duplicate_node", node.NodeID);
        continue;
      }
      for (const SourceRef& ref : node.SourceRefs) {
        // Source ref ids must be unique across the whole tree, not just within a node, since
        // overlays refer to them by id alone.
        if (!sourceRefIDs_.insert(ref.SourceRefID).second) raise("source_ref.duplicate_id", ref.SourceRefID);
        // Both digests come from the input and no file is read. With a recorded "a1" and a current
        // "b2" the ref is stale, which both fails the tree and lists the ref in the stale ids.
        // Other kinds of ref are not compared.
        if (ref.SourceRefKind == "path_digest" && ref.RecordedSourceDigest != ref.CurrentSourceDigest) {
          raise("source_ref.stale_digest", ref.SourceRefID);
          staleSourceRefIDs_.push_back(ref.SourceRefID);
        }
      }
    }
    if (!kept(tree_.RootNodeID)) raise("topology.missing_root", tree_.RootNodeID);
  }

  void indexEdges() {
    std::unordered_set<std::pair<std::string_view, std::string_view>, edgeHash> seen;
    seen.reserve(tree_.Edges.size());
    childrenByParent_.reserve(tree_.Nodes.size());
    parentCount_.reserve(tree_.Nodes.size());
    for (const Edge& edge : tree_.Edges) {
      // A repeated edge is dropped before it is counted, so a->b given twice raises duplicate_edge
      // but not multi_parent for b.
      if (!seen.emplace(edge.ParentNodeID, edge.ChildNodeID).second) {
        raise("topology.duplicate_edge", edge.ParentNodeID + "->" + edge.ChildNodeID);
        continue;
      }
      // An edge with a missing end is reported but still indexed. A child whose only parent is
      // unknown therefore counts one parent and does not also raise missing_parent.
      if (!kept(edge.ParentNodeID)) raise("topology.missing_edge_parent", edge.ParentNodeID);
      if (!kept(edge.ChildNodeID)) raise("topology.missing_edge_child", edge.ChildNodeID);
      childrenByParent_[edge.ParentNodeID].push_back(edge.ChildNodeID);
      ++parentCount_[edge.ChildNodeID];
    }
    // Sorted children make the searches and the collision messages independent of the order of the
    // edges in the input.
    for (auto& [parent, children] : childrenByParent_) std::sort(children.begin(), children.end());
  }

  void validateTopology() {
    // The map gives the nodes in no fixed order, which is harmless because sort() orders the
    // failures at the end. Parent counts alone do not prove a tree: in a detached loop a->b->a
    // each node has exactly one parent, so the cycle and reachability checks below are needed as
    // well.
    for (const auto& [id, node] : nodeByID_) {
      auto it = parentCount_.find(id);
      size_t parents = it == parentCount_.end() ? 0 : it->second;
      if (id == tree_.RootNodeID) {
        if (parents > 0) raise("topology.root_has_parent", id);
      } else if (parents == 0) {
        raise("topology.missing_parent", id);
      } else if (parents > 1) {
        raise("topology.multi_parent", id);
      }
    }
    validateSiblingOrder();
    detectCycles();
    // walk() dereferences the lookup of the root, so it must not run without one. The missing root
    // was already reported by indexNodes, and no node is then called unreachable.
    if (!kept(tree_.RootNodeID)) return;
    walk();
    // Must follow walk(), which fills visited_. A node that walk() met only past the depth limit
    // was never marked, so it is reported here too.
    for (const auto& [id, node] : nodeByID_) {
      if (visited_.count(id) == 0) raise("topology.unreachable_node", id);
    }
  }

  void validateSiblingOrder() {
    for (const auto& [parent, children] : childrenByParent_) {
      std::unordered_map<int64_t, std::string_view> firstByOrder;
      for (std::string_view child : children) {
        auto it = nodeByID_.find(child);
        // A child without a node has no display order to compare, and indexEdges has already
        // reported it.
        if (it == nodeByID_.end()) continue;
        // Each order remembers the first child that used it, and later ones are reported against
        // that child. If a, b and c under p all have order 1, the values are "p:a:b" and "p:a:c".
        auto [slot, inserted] = firstByOrder.emplace(it->second->DisplayOrder, child);
        if (!inserted) {
          raise("topology.sibling_display_order_collision",
                std::string(parent) + ":" + std::string(slot->second) + ":" + std::string(child));
        }
      }
    }
  }

  // White (absent), grey (on the current path) and black (finished), shared by
  // every start.
  void detectCycles() {
    // The search starts from every node and not just the root, so it also finds cycles in parts
    // the root cannot reach. Since the colours are shared, a node is expanded at most once however
    // many starts lead to it.
    enum class colour { grey, black };
    std::unordered_map<std::string_view, colour, keyedhash::TextHash> colours;
    colours.reserve(nodeByID_.size());
    std::vector<std::string_view> starts;
    starts.reserve(nodeByID_.size());
    for (const auto& [id, node] : nodeByID_) starts.push_back(id);
    // The start decides which node of a cycle is named, so a sorted order keeps the report stable.
    // For a->b->a the search starts at a, meets a again below b and raises "topology.cycle:a"; by
    // the time b is a start it is black.
    std::sort(starts.begin(), starts.end());
    std::vector<frame> stack;
    auto enter = [&](std::string_view id, int64_t depth) {
      // Tested before the node is coloured, so a node cut off here stays white and can still be
      // searched from its own start at depth 1.
      if (depth > maxSpecTreeDepth) {
        raise("topology.depth_limit", id);
        return;
      }
      auto it = colours.find(id);
      if (it == colours.end()) {
        colours.emplace(id, colour::grey);
        stack.push_back({id, depth, 0});
      } else if (it->second == colour::grey) {
        raise("topology.cycle", id);
      }
    };
    for (std::string_view start : starts) {
      // A start that is already black pushes nothing, and the loop below is then skipped.
      enter(start, 1);
      while (!stack.empty()) {
        frame& top = stack.back();
        const std::vector<std::string_view>& children = childrenOf(top.id);
        while (top.next < children.size() && !kept(children[top.next])) ++top.next;
        if (top.next == children.size()) {
          // Finished nodes turn black, so meeting one again through a second parent is not taken
          // for a cycle; multi_parent covers that case.
          colours[top.id] = colour::black;
          stack.pop_back();
          continue;
        }
        // The cursor moves on before the child is entered, so when this frame is on top again it
        // resumes with the next sibling.
        const std::string_view child = children[top.next++];
        enter(child, top.depth + 1);  // may grow the stack: `top` is not used after this
      }
    }
  }

  // Searches from the root only, to learn which ids it reaches and how deep the tree goes. It may
  // raise a cycle or depth failure that detectCycles raised as well; equal texts are merged in
  // sort().
  void walk() {
    std::unordered_set<std::string_view, keyedhash::TextHash> visiting;
    std::vector<frame> stack;
    visited_.reserve(nodeByID_.size());
    auto enter = [&](std::string_view id, int64_t depth) {
      if (depth > maxSpecTreeDepth) {
        raise("topology.depth_limit", id);
        return;
      }
      // Must come before the lookup in visited_: a node on the current path is in both sets, and
      // the other order would pass a cycle off as a plain second visit.
      if (visiting.count(id) != 0) {
        raise("topology.cycle", id);
        return;
      }
      auto it = visited_.find(id);
      if (it == visited_.end()) {
        visiting.insert(id);
        visited_.emplace(id, depth);
        // The root has depth 1, so a chain root->a->b gives a maximum depth of 3.
        maxDepth_ = std::max(maxDepth_, depth);
        stack.push_back({id, depth, 0});
      } else if (it->second > depth) {
        it->second = depth;
      }
    };
    // Requires the root to be in nodeByID_, which validateTopology checks before the call.
    enter(nodeByID_.find(tree_.RootNodeID)->first, 1);
    while (!stack.empty()) {
      frame& top = stack.back();
      const std::vector<std::string_view>& children = childrenOf(top.id);
      if (top.next == children.size()) {
        // The id leaves the current path but stays in visited_, so reaching it again by another
        // branch is no cycle. It must be erased before the pop, which destroys the frame that
        // `top` refers to.
        visiting.erase(top.id);
        stack.pop_back();
        continue;
      }
      const std::string_view child = children[top.next++];
      enter(child, top.depth + 1);
    }
  }

  void validateOverlays() {
    std::unordered_set<std::string_view, keyedhash::TextHash> seen;
    for (const Overlay& o : tree_.Overlays) {
      // An overlay with a repeated id is still checked below, so one overlay can raise several
      // failures.
      if (!seen.insert(o.OverlayID).second) raise("overlay.duplicate_id", o.OverlayID);
      if (!kept(o.TargetNodeID)) raise("overlay.unknown_target_node", o.OverlayID + ":" + o.TargetNodeID);
      // Only refs of this kind are resolved, against the ids from all indexed nodes; other kinds
      // pass without a lookup.
      if (o.RefKind == "source_ref" && sourceRefIDs_.count(o.RefID) == 0)
        raise("overlay.unknown_source_ref", o.OverlayID + ":" + o.RefID);
    }
  }

  // Sorting removes the traces of hash order, and merging drops failures found by both searches.
  // If the root is missing, walk() never ran and both the depth and the visited count are 0.
  validationResult sort() {
    validationResult r;
    r.Failures = sortedUnique(std::move(failures_));
    r.StaleSourceRefIDs = sortedUnique(std::move(staleSourceRefIDs_));
    r.SourceRefCount = sourceRefIDs_.size();
    r.MaxDepth = maxDepth_;
    r.VisitedNodeCount = static_cast<int64_t>(visited_.size());
    return r;
  }

  const Tree& tree_;
  // Holds ids as the edges name them, so a key or a child may have no entry in nodeByID_. The
  // lists are sorted once indexEdges is done and do not change afterwards, which lets the searches
  // keep references to them.
  std::unordered_map<std::string_view, std::vector<std::string_view>, keyedhash::TextHash> childrenByParent_;
  std::vector<std::string> failures_;
  int64_t maxDepth_ = 0;
  std::unordered_map<std::string_view, const Node*, keyedhash::TextHash> nodeByID_;
  std::unordered_map<std::string_view, size_t, keyedhash::TextHash> parentCount_;
  // A set, so its size, reported as the source ref count, counts a repeated id once.
  std::unordered_set<std::string_view, keyedhash::TextHash> sourceRefIDs_;
  std::vector<std::string> staleSourceRefIDs_;
  std::unordered_map<std::string_view, int64_t, keyedhash::TextHash> visited_;
};

// The end hint fits only while keys arrive in ascending order, so `idKey` must sort after
// "annotations", as "nodeId" and "overlayId" do.
json::Value annotated(const char* idKey, const std::string& id, json::List annotations) {
  json::Object o;
  o.reserve(2);
  o.emplace_hint(o.end(), "annotations", std::move(annotations));
  o.emplace_hint(o.end(), idKey, id);
  return json::Value(std::move(o));
}

// The second mention of a list in the report: with `take`, values referring
// to the texts of the first, else a copy.
json::List secondMention(const json::List& texts, bool take) { return take ? sharedTexts(texts) : texts; }

// Must run before nodesDiagnostic and overlaysDiagnostic, which move the per-node and per-overlay
// lists away. It only reads those, but moves the root list out, as the root list is used nowhere
// later.
json::Value callerAnnotationsDiagnostic(const Tree& tree, annotationValueLists& lists, bool take) {
  json::List nodes, overlays;
  for (size_t i = 0; i < tree.Nodes.size(); ++i) {
    // Nodes without annotations are left out here, while nodesDiagnostic lists every node. The
    // lists are matched to the nodes by index.
    if (!lists.nodes[i].empty())
      nodes.push_back(annotated("nodeId", tree.Nodes[i].NodeID, secondMention(lists.nodes[i], take)));
  }
  for (size_t i = 0; i < tree.Overlays.size(); ++i) {
    if (!lists.overlays[i].empty())
      overlays.push_back(annotated("overlayId", tree.Overlays[i].OverlayID, secondMention(lists.overlays[i], take)));
  }
  // Members are added in key order: an initializer list would copy them.
  return json::OrderedObject(3)
      .Add("nodes", std::move(nodes))
      .Add("overlays", std::move(overlays))
      .Add("root", std::move(lists.root))
      .Done();
}

// Moves each node's annotation list in.
json::Value nodesDiagnostic(const Tree& tree, std::vector<json::List>& annotations) {
  json::List out;
  out.reserve(tree.Nodes.size());
  for (size_t i = 0; i < tree.Nodes.size(); ++i) {
    const Node& n = tree.Nodes[i];
    json::List refIDs;
    refIDs.reserve(n.SourceRefs.size());
    for (const SourceRef& r : n.SourceRefs) refIDs.emplace_back(r.SourceRefID);
    json::Object o;
    o.reserve(6);
    // The keys are added in ascending order to suit the end hint; a new member has to go in at its
    // sorted place.
    o.emplace_hint(o.end(), "callerAnnotations", std::move(annotations[i]));
    o.emplace_hint(o.end(), "displayOrder", n.DisplayOrder);
    o.emplace_hint(o.end(), "label", n.Label);
    o.emplace_hint(o.end(), "nodeId", n.NodeID);
    o.emplace_hint(o.end(), "nodeKind", n.NodeKind);
    o.emplace_hint(o.end(), "sourceRefIds", std::move(refIDs));
    out.emplace_back(std::move(o));
  }
  return out;
}

// Moves each overlay's annotation list in.
json::Value overlaysDiagnostic(const Tree& tree, std::vector<json::List>& annotations) {
  json::List out;
  out.reserve(tree.Overlays.size());
  for (size_t i = 0; i < tree.Overlays.size(); ++i) {
    const Overlay& o = tree.Overlays[i];
    out.emplace_back(overlayRecord(o, std::move(annotations[i])));
  }
  return out;
}

// The failures of a rule start with its prefix.
std::string_view failurePrefixOf(std::string_view ruleID) {
  if (ruleID == topologyRule) return "topology.";
  if (ruleID == sourceRefsRule) return "source_ref.";
  if (ruleID == overlaysRule) return "overlay.";
  // An empty prefix matches every failure, so an unknown rule id passed to ruleResult would claim
  // them all. The non-claims rule avoids this by not going through ruleResult.
  return {};
}

// Emits the failures that start with `prefix` (all of them for an empty
// prefix), read in place.
template <stablejson::Emitter E>
void emitFailures(E& e, const std::vector<std::string>& failures, std::string_view prefix) {
  e.BeginList();
  for (const std::string& f : failures) {
    // Filtering keeps the order, so a sorted list of failures gives a sorted list for each rule.
    if (f.starts_with(prefix)) e.Text(f);
  }
  e.EndList();
}

template <stablejson::Emitter E>
void emitEdges(E& e, const std::vector<Edge>& edges) {
  // Edges keep their input order, and repeated ones are emitted too, so the list agrees with
  // edgeCount in the summary.
  e.BeginList();
  for (const Edge& edge : edges) {
    e.BeginObject();
    e.Key("childNodeId");
    e.Text(edge.ChildNodeID);
    e.Key("parentNodeId");
    e.Text(edge.ParentNodeID);
    e.EndObject();
  }
  e.EndList();
}

// Uses the same emitter function as the streamed path, so a change to the list's form reaches
// both.
json::Value failuresValue(const std::vector<std::string>& failures, std::string_view prefix) {
  stablejson::ValueEmitter e;
  emitFailures(e, failures, prefix);
  return e.Done();
}

// One rule over the failures with its prefix; with `streamed` its failure
// list is left null, for the writer to emit from `failures`.
report::RuleResult ruleResult(const char* ruleID, const std::vector<std::string>& failures, const char* passed,
                              bool streamed) {
  const std::string_view prefix = failurePrefixOf(ruleID);
  report::RuleResult r;
  r.RuleID = ruleID;
  // The status is worked out from the failures themselves, so it is the same whether or not the
  // list is streamed.
  const bool failed =
      std::any_of(failures.begin(), failures.end(), [&](const std::string& f) { return f.starts_with(prefix); });
  if (!failed) {
    r.Status = "passed";
    r.Message = passed;
  } else {
    // The message takes the end of the rule id: "tessal.requirement-spec-tree.overlays" gives
    // "overlays validation failed".
    r.Status = "failed";
    r.Message =
        std::string(ruleID).substr(std::string_view("tessal.requirement-spec-tree.").size()) + " validation failed";
  }
  // Null marks a list to be filled in by the writer. A rule without failures, when not streamed,
  // gets an empty list instead, so the two cases stay distinct.
  r.Diagnostics.push_back({"failures", streamed ? json::Value() : failuresValue(failures, prefix)});
  return r;
}

std::vector<report::RuleResult> ruleResults(const std::vector<std::string>& failures, bool streamed) {
  std::vector<report::RuleResult> out;
  out.push_back(ruleResult(topologyRule, failures,
                           "Spec tree topology admits exactly one reachable parent-owned tree rooted at rootNodeId.",
                           streamed));
  out.push_back(ruleResult(sourceRefsRule, failures,
                           "Spec tree source refs admit one source-reference authority and caller-provided digest "
                           "facts.",
                           streamed));
  out.push_back(ruleResult(overlaysRule, failures,
                           "Spec tree overlays are opaque routing refs to admitted nodes and source refs.", streamed));
  // This rule has a fixed status because no failure code belongs to it: a record is only built
  // from a tree that admitTree has already returned.
  out.push_back({nonClaimsRule,
                 "passed",
                 "Caller annotations (untrusted) were admitted as display-only text and kept separate from Tessal "
                 "boundary non-claims.",
                 {}});
  return out;
}

}  // namespace

report::Record buildRecord(admittedTree& admitted, const validationResult& v, bool take, bool streamed) {
  const Tree& tree = admitted.tree;
  const std::vector<std::string>& nonClaims = boundaryNonClaims();
  annotationValueLists lists = annotationValues(admitted, take);
  // Counted now, while the lists are whole; the diagnostics below move them out.
  int64_t annotations = static_cast<int64_t>(lists.root.size());
  for (const json::List& l : lists.nodes) annotations += static_cast<int64_t>(l.size());
  for (const json::List& l : lists.overlays) annotations += static_cast<int64_t>(l.size());

  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = reportKind;
  r.ReportID = tree.TreeID;
  r.State = report::PassedOrFailed(v.Failures.empty());
  // Nodes, edges and overlays are counted as admitted, duplicates included, whereas the failure
  // and source ref counts cover distinct entries.
  r.Summary = json::Object{{"callerAnnotationCount", annotations},  {"edgeCount", tree.Edges.size()},
                           {"failureCount", v.Failures.size()},     {"maxDepth", v.MaxDepth},
                           {"nodeCount", tree.Nodes.size()},        {"overlayCount", tree.Overlays.size()},
                           {"sourceRefCount", v.SourceRefCount},    {"staleSourceRefCount", v.StaleSourceRefIDs.size()},
                           {"visitedNodeCount", v.VisitedNodeCount}};
  // Stays null when streamed, which is how the writer's callback in Write recognises the edges.
  json::Value edges;
  if (!streamed) {
    stablejson::ValueEmitter e;
    emitEdges(e, tree.Edges);
    edges = e.Done();
  }
  r.Diagnostics.push_back({"boundaryNonClaims", textList(nonClaims)});
  // Has to come before "nodes" and "overlays", which empty the lists that this entry reads.
  r.Diagnostics.push_back({"callerAnnotations", callerAnnotationsDiagnostic(tree, lists, take)});
  r.Diagnostics.push_back({"edges", std::move(edges)});
  r.Diagnostics.push_back({"failures", streamed ? json::Value() : failuresValue(v.Failures, {})});
  r.Diagnostics.push_back({"nodes", nodesDiagnostic(tree, lists.nodes)});
  r.Diagnostics.push_back({"overlays", overlaysDiagnostic(tree, lists.overlays)});
  r.RuleResults = ruleResults(v.Failures, streamed);
  r.NonClaims = textList(nonClaims);
  return r;
}

namespace {

// Reads the failures back from a finished record, since a Result keeps the report and not the
// validationResult. A null or absent entry yields no failures.
std::vector<std::string> failuresOf(const report::Record& record) {
  for (const report::Diagnostic& d : record.Diagnostics)
    if (d.Key == "failures" && d.Value.IsList()) return admit::AnySliceToString(d.Value.AsList());
  return {};
}

}  // namespace

const std::vector<std::string>& boundaryNonClaims() {
  // Built and sorted once, on first use; every caller shares the same list by reference.
  static const std::vector<std::string> claims = sortedUnique({
      "Requirement spec tree caller annotations are untrusted display text and are not non-claim authority.",
      "Requirement spec tree reports do not approve merge, release, rollout, or production readiness.",
      "Requirement spec tree reports do not compute source digest freshness from repository files.",
      "Requirement spec tree reports do not execute native witnesses.",
      "Requirement spec tree reports do not infer hierarchy from repository layout.",
      "Requirement spec tree reports do not make rendered output authoritative.",
      "Requirement spec tree reports do not read requirement source files.",
      "Requirement spec tree reports do not validate requirement meaning, proof adequacy, coverage truth, or receipt "
      "freshness.",
  });
  return claims;
}

std::vector<std::string> sortedUnique(std::vector<std::string> texts) {
  // std::unique only drops equal neighbours, so the sort must come first: b, a, b becomes a, b, b
  // and then a, b.
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

// Each call makes a new validator, because a run uses up its state.
validationResult validate(const Tree& tree) { return treeValidator(tree).run(); }

Result Evaluate(const json::Value& raw) {
  Result result;
  admittedTree admitted = admitTree(raw);
  validationResult v = validate(admitted.tree);
  // Passes false for `take` because the admitted tree is still needed: the next line moves it into
  // the result with its annotations.
  result.Report = buildRecord(admitted, v, false);
  result.Tree = withAnnotations(std::move(admitted));
  result.ExitCode = result.Passed() ? 0 : 1;
  return result;
}

std::optional<Tree> AdmitPassing(const json::Value& raw) {
  admittedTree admitted = admitTree(raw);
  // An empty optional stands for a tree that was admitted but failed validation. The failures
  // themselves are dropped, so a caller that needs them should use Evaluate.
  if (!validate(admitted.tree).Failures.empty()) return std::nullopt;
  return withAnnotations(std::move(admitted));
}

// The reference points into this Result and is valid only as long as it is. For a failed tree the
// error names the tree id and lists every failure, joined by commas.
const Tree& Result::PassedTree() const {
  if (!Passed())
    errors::Fail("requirement spec tree %s failed validation: %s",
                 {Tree.TreeID, errors::JoinText(failuresOf(Report), ", ")});
  return Tree;
}

std::pair<report::Record, int> Build(json::Value raw) {
  admittedTree admitted = admitTree(raw);
  validationResult v = validate(admitted.tree);
  // Nothing uses the admitted tree after this, so the record may take the annotation texts instead
  // of copying them.
  report::Record report = buildRecord(admitted, v, true);
  // Read before the record is moved into the returned pair.
  const int exitCode = report.State == report::RecordState::passed ? 0 : 1;
  return {std::move(report), exitCode};
}

int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  json::Value document = std::move(input);
  admittedTree admitted = admitTree(document);
  // The tree holds its own copy of every edge: the document's edges go before
  // the tree is validated. Its annotation lists stay, for the record takes them.
  document.AsObject().find("edges")->second = json::Value();
  const validationResult v = validate(admitted.tree);
  const report::Record record = buildRecord(admitted, v, true, true);
  // The edges and every failure list are emitted from the tree and the
  // validation, read in place.
  const auto held = [&](auto& e, const report::Diagnostic& d, const report::RuleResult* rule) {
    // A diagnostic with a value is left to the writer; only the nulls left by a streamed
    // buildRecord are filled in here.
    if (!d.Value.IsNull()) return false;
    if (rule == nullptr && d.Key == "edges") {
      emitEdges(e, admitted.tree.Edges);
      return true;
    }
    if (d.Key == "failures") {
      // Without a rule this is the record's own list and gets every failure; under a rule it gets
      // only those with that rule's prefix.
      emitFailures(e, v.Failures, rule == nullptr ? std::string_view() : failurePrefixOf(rule->RuleID));
      return true;
    }
    return false;
  };
  // The callback captures the tree and the validation by reference, so both must stay alive and
  // unchanged until this call returns.
  report::WriteRecordHolding(record, layout, write, held);
  return record.State == report::RecordState::passed ? 0 : 1;
}

}  // namespace corvane::requirementspectree
