// Admission of a spec tree input document and its canonical value.
#include <re2/re2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <unordered_set>

#include "internal/command/requirementspectree/internal.h"
#include "internal/command/requirementspectree/requirementspectree.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::requirementspectree {
namespace {

namespace js = jsonshape;

// A fault of the built-in tables stops the program, as the shape kit does.
[[noreturn]] void stopProgram(const char* message) {
  // std::_Exit runs no exit handlers or static destructors and need not flush open streams, so the
  // message is flushed by hand before it.
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::_Exit(2);
}

// The shape's enum is the one test a node kind gets in this file: admitNode copies the text as it
// stands, so a name added here is admitted at once. The list is built on the first call and lives
// as long as the program, which is why a reference can be handed out.
const std::vector<std::string>& nodeKinds() {
  static const std::vector<std::string> kinds = {"capability_spec", "meta_spec", "module_spec", "submodule_spec"};
  return kinds;
}
// Both source ref structures share this list, and admitSourceRef copies the role without a test of
// its own.
const std::vector<std::string>& sourceRoles() {
  static const std::vector<std::string> roles = {"coverage_input", "other",         "overview",
                                                 "proof_binding",  "rendered_view", "requirements"};
  return roles;
}
// As with node kinds, admitOverlay relies on the shape having checked the name against this list.
const std::vector<std::string>& overlayKinds() {
  static const std::vector<std::string> kinds = {"coverage", "proof", "rendered_view", "source"};
  return kinds;
}
const std::vector<std::string>& overlayRefKinds() {
  static const std::vector<std::string> kinds = {"external_report", "rendered_artifact", "source_ref"};
  return kinds;
}

// The prefix and 64 lower-case hex digits make 71 characters; a digest with one upper-case hex
// digit does not match. The pattern is compiled once, on first use, and then shared by all calls.
const RE2& digestPattern() {
  static const RE2 pattern("^sha256:[a-f0-9]{64}$", RE2::Quiet);
  return pattern;
}

// The minimum is 0, so a list may be empty, but each shape here that uses it makes the member
// required: a document without annotations has to write an empty list.
js::Shape annotationsShape() { return js::Array(js::String(), 0); }

// Builds one arm of the source ref union. The kind is a literal in the arm, so it tells the two
// arms apart, and since objects are closed a "source_id" ref that also carries a sourcePath is
// refused.
js::Shape sourceRefStructure(const std::string& kind) {
  std::vector<js::Property> props = {
      js::RequiredProperty("sourceRefId", js::String()),
      js::RequiredProperty("sourceRefKind", js::StringLiteral(kind)),
      js::RequiredProperty("sourceRole", js::Enum(sourceRoles())),
  };
  if (kind == "source_id") {
    props.push_back(js::RequiredProperty("sourceId", js::String()));
  } else if (kind == "path_digest") {
    // The shape asks only for strings here; the digest form, the algorithm's name and the path
    // rules are checked later by admitSourceRef.
    for (const char* key : {"currentSourceDigest", "digestAlgorithm", "recordedSourceDigest", "sourcePath"})
      props.push_back(js::RequiredProperty(key, js::String()));
  } else {
    // Reached only if this file itself passes another kind: the argument comes from treeNodeShape
    // and never from a document.
    stopProgram("unsupported native source reference structure");
  }
  return js::Object(std::move(props));
}

// The minimum differs by document: an input tree passes 1, so each of its nodes names at least one
// source, while FragmentShape passes 0.
js::Shape treeNodeShape(int64_t minSourceRefs) {
  // Because the union admits just these two kinds, admitSourceRef may treat whatever is not
  // "source_id" as a path with digests.
  js::Shape ref =
      js::DiscriminatedUnion("sourceRefKind", {sourceRefStructure("source_id"), sourceRefStructure("path_digest")});
  return js::Object({
      js::RequiredProperty("callerAnnotations", annotationsShape()),
      js::RequiredProperty("displayOrder", js::IntegerMinimum(1)),
      js::RequiredProperty("label", js::String()),
      js::RequiredProperty("nodeId", js::String()),
      js::RequiredProperty("nodeKind", js::Enum(nodeKinds())),
      js::RequiredProperty("sourceRefs", js::Array(ref, minSourceRefs)),
  });
}

// The three path members are added together or not at all, so an overlay with a refPath but no
// refDigest fits neither form. admitOverlay depends on this when it tests for refPath alone.
js::Shape overlayStructure(bool withPath) {
  std::vector<js::Property> props = {
      js::RequiredProperty("callerAnnotations", annotationsShape()),
      js::RequiredProperty("label", js::String()),
      js::RequiredProperty("overlayId", js::String()),
      js::RequiredProperty("overlayKind", js::Enum(overlayKinds())),
      js::RequiredProperty("refId", js::String()),
      js::RequiredProperty("refKind", js::Enum(overlayRefKinds())),
      js::RequiredProperty("targetNodeId", js::String()),
  };
  if (withPath) {
    for (const char* key : {"digestAlgorithm", "refDigest", "refPath"})
      props.push_back(js::RequiredProperty(key, js::String()));
  }
  return js::Object(std::move(props));
}

// The first stage of admission: presence, types, enums and list bounds. What a string may contain
// is left to the field admitters below.
js::Shape makeTreeInputShape() {
  js::Shape edge = js::Object(
      {js::RequiredProperty("childNodeId", js::String()), js::RequiredProperty("parentNodeId", js::String())});
  // The two forms cannot both fit one overlay: the longer one requires the path members, and the
  // shorter one, being closed, refuses them.
  js::Shape overlay = js::OneOf({overlayStructure(false), overlayStructure(true)});
  // Every member is required, so admitTree can read each one without asking whether it is there.
  // Edges and overlays may be empty lists, but there must be at least one node.
  return js::Object({
      js::RequiredProperty("callerAnnotations", annotationsShape()),
      js::RequiredProperty("edges", js::BoundedArray(edge, 0, maxSpecTreeEdges)),
      js::RequiredProperty("nodes", js::BoundedArray(treeNodeShape(1), 1, maxSpecTreeNodes)),
      js::RequiredProperty("overlays", js::BoundedArray(overlay, 0, maxSpecTreeOverlays)),
      js::RequiredProperty("rootNodeId", js::String()),
      js::RequiredProperty("schemaVersion", js::IntegerLiteral(inputSchemaVersion)),
      js::RequiredProperty("treeId", js::String()),
  });
}

// Field admitters of the second stage.

std::string digest(const json::Value& raw, const std::string& context) {
  // An exact reference, the usual case, is the text NonEmptyText returns, and
  // it matches the pattern.
  if (raw.IsString() && admit::IsSHA256Ref(raw.AsString())) return raw.AsString();
  // The pattern is applied to the text NonEmptyText returned, not to the raw value, so what is
  // tested is exactly what is handed back.
  std::string text = admit::NonEmptyText(raw, context);
  if (!RE2::FullMatch(text, digestPattern())) errors::Fail("%s must be a sha256 digest", {context});
  return text;
}

std::string digestAlgorithm(const json::Value& raw, const std::string& context) {
  // The one admitted name, written as it is: NonEmptyText returns it unless it
  // is secret-like, which is decided once.
  static const bool plainName = !admit::ContainsSecretLikeValue("sha256");
  if (plainName && raw.IsString() && raw.AsString() == "sha256") return raw.AsString();
  // Reached for any other value, or for the plain name if it was found secret-like, so that
  // NonEmptyText gives the verdict. The comparison after it is exact: "SHA256" is refused.
  std::string text = admit::NonEmptyText(raw, context);
  if (text != "sha256") errors::Fail("%s must be sha256", {context});
  return text;
}

// The full route for a list that admittedAsWritten turns down. The two must agree: if the rules
// for a text or the order of the result change here, the shortcut has to change with them, or a
// list would be admitted differently depending on how it was written.
std::vector<std::string> admitCallerAnnotations(const json::Value& raw, const std::string& context) {
  return admit::NormalizeSortedText(admit::TextArray(raw, context, true), context, true);
}

// Returns the input's list as an annotation list where its texts are the
// admitted ones already, as a written tree's are: every text is its own
// trimmed form and is not secret-like, and no text repeats. Admission then
// returns exactly these texts, sorted; when they are in order already, in the
// input's order. Otherwise the list's `input` is nullptr.
annotationList admittedAsWritten(const json::Value& raw) {
  // An early return leaves `input` null, which means "take the full route", not "refused";
  // admitCallerAnnotations then gives the verdict and the message. An empty list passes the loop
  // untouched and is accepted as written.
  annotationList list;
  if (!raw.IsList()) return list;
  const std::string* previous = nullptr;
  bool inOrder = true;
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsString()) return list;
    const std::string& text = item.AsString();
    // Trimming takes characters from the ends only, so an equal size means that nothing was
    // trimmed and the text is its own trimmed form.
    if (text.empty() || admit::TrimWhiteSpace(text).size() != text.size()) return list;
    // The test is "not strictly less", so an equal neighbour clears inOrder as well. A list still
    // marked in order therefore has no repeats, and only the other lists need the search for
    // repeats below.
    if (previous != nullptr && !(*previous < text)) inOrder = false;
    if (admit::ContainsSecretLikeValue(text)) return list;
    previous = &text;
  }
  if (!inOrder) {
    // Pointers are sorted, not texts, so the input stays as it is. For "b", "a" the check finds no
    // repeat and the list is kept with inOrder false; for "a", "b", "a" the sorted neighbours "a",
    // "a" are equal and the list goes the full route.
    std::vector<const std::string*> sorted;
    sorted.reserve(raw.AsList().size());
    for (const json::Value& item : raw.AsList()) sorted.push_back(&item.AsString());
    std::sort(sorted.begin(), sorted.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    for (size_t i = 1; i < sorted.size(); ++i) {
      if (*sorted[i - 1] == *sorted[i]) return list;
    }
  }
  // The pointer is set last, after every test has passed. It borrows from `raw`, so the result is
  // good only while the document lives and its list is not changed.
  list.input = &raw.AsList();
  list.inOrder = inOrder;
  return list;
}

// Required members are known to be present once admitTree has run the shape check. The optional
// path members of an overlay are looked for with Find before they are read through here.
const json::Value& member(const json::Value& object, std::string_view key) { return admit::Member(object, key); }

// Returns admitField(context) where `describe()` builds the context, built only
// when the field is refused: the field is first admitted under an empty
// context, and a refusal is made again under the real one. A field's admission
// depends on its value alone (the context only names it in the message), so
// the second run refuses it with the same rule.
template <typename AdmitField, typename Describe>
auto described(const AdmitField& admitField, const Describe& describe) {
  try {
    // A field that is admitted returns here, without the cost of building its context text.
    return admitField(std::string_view());
  } catch (const errors::Error& caught) {
    // Gets the first error before the retry. If this call returns, the refusal is taken to be
    // about the value, and the second run words it.
    errors::PassEnvironmentFailure(caught);
  }
  // This call stands outside the try block, so its error goes straight to the caller. The text
  // from describe() is a temporary that lives until the call ends, so admitField must not keep the
  // view it is given.
  return admitField(std::string_view(describe()));
}

// Sorts `items` stably by `less`; a list that is already in order, as a
// written tree's lists are, is only checked.
template <typename T, typename Less>
void sortStably(std::vector<T>& items, const Less& less) {
  // Both ways keep equal items in input order: is_sorted accepts equal neighbours, and stable_sort
  // does not swap them. `less` must be a strict ordering, so a "less or equal" would break it.
  if (!std::is_sorted(items.begin(), items.end(), less)) std::stable_sort(items.begin(), items.end(), less);
}

// `describe` runs, if at all, before this returns, so callers may capture loop counters and
// half-filled records by reference.
std::string ruleID(const json::Value& raw, const auto& describe) {
  return described([&](std::string_view context) { return admit::RuleID(raw, context); }, describe);
}

// Admits a caller annotation list under the context `describe()` builds: the
// input's own list where it is admitted as written, else the admitted texts.
annotationList admitAnnotationList(const json::Value& raw, const auto& describe) {
  annotationList list = admittedAsWritten(raw);
  // Here inOrder still has its default of true, because the early returns of admittedAsWritten do
  // not touch it; that suits the admitted texts, which come back sorted.
  if (list.input == nullptr) {
    list.admitted =
        described([&](std::string_view c) { return admitCallerAnnotations(raw, std::string(c)); }, describe);
  }
  return list;
}

// Sorts `items` stably by `less`, and `lists` (one per item) with them.
template <typename T, typename Less>
void sortStablyWith(std::vector<T>& items, std::vector<annotationList>& lists, const Less& less) {
  // Equal neighbours count as sorted, so repeats alone do not cause a rebuild.
  if (std::is_sorted(items.begin(), items.end(), less)) return;
  // Positions are sorted in place of the items, so that one permutation can be applied to both
  // vectors. With ids "c", "a", "b", the order 0, 1, 2 becomes 1, 2, 0, and item and list 1 come
  // first, then 2, then 0.
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The comparison reads `items` through the positions, so nothing may be moved out of `items`
  // until this sort is done.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return less(items[a], items[b]); });
  std::vector<T> sortedItems;
  std::vector<annotationList> sortedLists;
  sortedItems.reserve(items.size());
  sortedLists.reserve(items.size());
  // Each position occurs once, so no element is moved from twice. `lists` must hold an entry for
  // every item.
  for (size_t i : order) {
    sortedItems.push_back(std::move(items[i]));
    sortedLists.push_back(std::move(lists[i]));
  }
  items.swap(sortedItems);
  lists.swap(sortedLists);
}

// The id is admitted first because the messages for the later fields name the ref by it; until
// then only the node id and the position can identify it.
SourceRef admitSourceRef(const json::Value& raw, const std::string& nodeID, size_t j) {
  SourceRef ref;
  ref.SourceRefID = ruleID(member(raw, "sourceRefId"), [&] {
    return errors::Format("requirement spec tree node %s sourceRefs[%d] sourceRefId", {nodeID, j});
  });
  // Role and kind are copied without a rule of their own, since the shape has already held them to
  // its enum and literals.
  ref.SourceRole = member(raw, "sourceRole").AsString();
  ref.SourceRefKind = member(raw, "sourceRefKind").AsString();
  // The inner function outlives the call to named, so it takes `field` by value; `ref` is held by
  // reference and is filled by then with its admitted id.
  auto named = [&](const char* field) {
    return [&ref, field] { return "requirement spec tree source ref " + ref.SourceRefID + " " + field; };
  };
  if (ref.SourceRefKind == "source_id") {
    ref.SourceID = ruleID(member(raw, "sourceId"), named("sourceId"));
  } else {
    // The order of these four steps decides which fault is reported when several fields are bad:
    // path, recorded digest, current digest, algorithm. The two digests are not compared here, so
    // a ref whose digests differ is admitted.
    const json::Value& path = member(raw, "sourcePath");
    ref.SourcePath =
        described([&](std::string_view c) { return admit::RepoPathText(path, std::string(c)); }, named("sourcePath"));
    const json::Value& recorded = member(raw, "recordedSourceDigest");
    ref.RecordedSourceDigest =
        described([&](std::string_view c) { return digest(recorded, std::string(c)); }, named("recordedSourceDigest"));
    const json::Value& current = member(raw, "currentSourceDigest");
    ref.CurrentSourceDigest =
        described([&](std::string_view c) { return digest(current, std::string(c)); }, named("currentSourceDigest"));
    const json::Value& algorithm = member(raw, "digestAlgorithm");
    ref.DigestAlgorithm = described([&](std::string_view c) { return digestAlgorithm(algorithm, std::string(c)); },
                                    named("digestAlgorithm"));
  }
  return ref;
}

std::vector<SourceRef> admitSourceRefs(const json::Value& raw, const std::string& nodeID) {
  std::vector<SourceRef> refs;
  const json::List& items = raw.AsList();
  refs.reserve(items.size());
  for (size_t j = 0; j < items.size(); ++j) refs.push_back(admitSourceRef(items[j], nodeID, j));
  // Sorting comes after all refs are admitted, so the position in a message is the one in the
  // input. Two refs with the same id are both kept, in input order.
  sortStably(refs, [](const SourceRef& a, const SourceRef& b) { return a.SourceRefID < b.SourceRefID; });
  return refs;
}

Node admitNode(const json::Value& raw, size_t i, annotationList& annotations) {
  Node node;
  // As with source refs, the id comes first, under the node's position, because every later
  // message names the node by its id.
  node.NodeID =
      ruleID(member(raw, "nodeId"), [&] { return errors::Format("requirement spec tree nodes[%d] nodeId", {i}); });
  node.NodeKind = member(raw, "nodeKind").AsString();
  auto named = [&](const char* field) {
    return [&node, field] { return "requirement spec tree node " + node.NodeID + " " + field; };
  };
  const json::Value& label = member(raw, "label");
  node.Label = described([&](std::string_view c) { return admit::NonEmptyText(label, c); }, named("label"));
  const json::Value& order = member(raw, "displayOrder");
  node.DisplayOrder =
      described([&](std::string_view c) { return admit::PositiveInteger(order, c); }, named("displayOrder"));
  // The admitted id is passed on, so a bad source ref is reported under its node.
  node.SourceRefs = admitSourceRefs(member(raw, "sourceRefs"), node.NodeID);
  // Written through the reference and not into the node, whose own annotation list stays empty
  // until withAnnotations fills it.
  annotations = admitAnnotationList(member(raw, "callerAnnotations"), named("callerAnnotations"));
  return node;
}

std::vector<Node> admitNodes(const json::Value& raw, std::vector<annotationList>& annotations) {
  std::vector<Node> nodes;
  const json::List& items = raw.AsList();
  nodes.reserve(items.size());
  // One slot per node must exist before the loop, as each node writes its own list by index.
  annotations.resize(items.size());
  for (size_t i = 0; i < items.size(); ++i) nodes.push_back(admitNode(items[i], i, annotations[i]));
  // Display order decides first and the node id breaks ties, bytewise. Nodes with (order, id) of
  // (2, "a"), (1, "c"), (1, "b") come out as "b", "c", "a". The annotation lists move along, so
  // index i still means the same node in both vectors.
  sortStablyWith(nodes, annotations, [](const Node& a, const Node& b) {
    if (a.DisplayOrder != b.DisplayOrder) return a.DisplayOrder < b.DisplayOrder;
    return a.NodeID < b.NodeID;
  });
  return nodes;
}

// Returns ruleID(raw, describe), where `known` holds texts already admitted as
// rule ids: the rule reads the text alone, so a known text passes it again.
std::string knownOrRuleID(const json::Value& raw,
                          const std::unordered_set<std::string_view, keyedhash::TextHash>& known,
                          const auto& describe) {
  // Only a shortcut, not a check that the node exists: an end that names no node goes on to ruleID
  // and is admitted if it is a valid rule id.
  if (raw.IsString() && known.contains(raw.AsString())) return raw.AsString();
  return ruleID(raw, describe);
}

// `nodeIDs` are the admitted nodes' ids, which most edge ends name.
std::vector<Edge> admitEdges(const json::Value& raw,
                             const std::unordered_set<std::string_view, keyedhash::TextHash>& nodeIDs) {
  std::vector<Edge> edges;
  const json::List& items = raw.AsList();
  edges.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    Edge e;
    e.ParentNodeID = knownOrRuleID(member(items[i], "parentNodeId"), nodeIDs,
                                   [&] { return errors::Format("requirement spec tree edges[%d] parentNodeId", {i}); });
    e.ChildNodeID = knownOrRuleID(member(items[i], "childNodeId"), nodeIDs,
                                  [&] { return errors::Format("requirement spec tree edges[%d] childNodeId", {i}); });
    edges.push_back(std::move(e));
  }
  // Edges are ordered by parent, then child, so the children of one parent lie side by side. A
  // repeated edge is kept, not merged.
  sortStably(edges, [](const Edge& a, const Edge& b) {
    if (a.ParentNodeID != b.ParentNodeID) return a.ParentNodeID < b.ParentNodeID;
    return a.ChildNodeID < b.ChildNodeID;
  });
  return edges;
}

Overlay admitOverlay(const json::Value& raw, size_t i, annotationList& annotations) {
  Overlay o;
  o.OverlayID =
      admit::RuleID(member(raw, "overlayId"), errors::Format("requirement spec tree overlays[%d] overlayId", {i}));
  o.OverlayKind = member(raw, "overlayKind").AsString();
  // Built once the id is admitted. Most contexts of an overlay are put together up front; only the
  // annotation list's is left until it is needed.
  const std::string prefix = "requirement spec tree overlay " + o.OverlayID;
  o.TargetNodeID = admit::RuleID(member(raw, "targetNodeId"), prefix + " targetNodeId");
  o.RefKind = member(raw, "refKind").AsString();
  o.RefID = admit::RuleID(member(raw, "refId"), prefix + " refId");
  o.Label = admit::NonEmptyText(member(raw, "label"), prefix + " label");
  annotations = admitAnnotationList(member(raw, "callerAnnotations"), [&] { return prefix + " callerAnnotations"; });
  // refPath stands for the whole group, because the shape admits the three members only together.
  // Where it is absent the three fields are not assigned, and treeValue leaves empty ones out
  // again.
  if (raw.Find("refPath") != nullptr) {
    o.RefPath = admit::RepoPathText(member(raw, "refPath"), prefix + " refPath");
    o.RefDigest = digest(member(raw, "refDigest"), prefix + " refDigest");
    o.DigestAlgorithm = digestAlgorithm(member(raw, "digestAlgorithm"), prefix + " digestAlgorithm");
  }
  return o;
}

std::vector<Overlay> admitOverlays(const json::Value& raw, std::vector<annotationList>& annotations) {
  std::vector<Overlay> overlays;
  const json::List& items = raw.AsList();
  overlays.reserve(items.size());
  // As in admitNodes, the slots must exist before the loop fills them by index.
  annotations.resize(items.size());
  for (size_t i = 0; i < items.size(); ++i) overlays.push_back(admitOverlay(items[i], i, annotations[i]));
  // Overlays are ordered by id alone, so overlays that share an id keep their input order.
  sortStablyWith(overlays, annotations, [](const Overlay& a, const Overlay& b) { return a.OverlayID < b.OverlayID; });
  return overlays;
}

// Returns the texts of an admitted list as the tree holds them.
std::vector<std::string> texts(annotationList&& list) {
  // The admitted texts are moved out, so a list can be turned into texts only once.
  if (list.input == nullptr) return std::move(list.admitted);
  std::vector<std::string> out;
  out.reserve(list.input->size());
  for (const json::Value& v : *list.input) out.push_back(v.AsString());
  // This is where an out-of-order input list gets sorted: admittedAsWritten only noted that it
  // needs it. The copy is sorted and the document is left alone.
  if (!list.inOrder) std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Built on the first call and then shared, so the check in admitTree does not rebuild it and
// FragmentShape can take its parts from it.
const jsonshape::Shape& TreeInputShape() {
  static const jsonshape::Shape shape = makeTreeInputShape();
  return shape;
}

jsonshape::Shape FragmentShape() {
  const js::Shape& input = TreeInputShape();
  // Copies a field's shape from the input shape, so a changed rule there holds for fragments
  // without a second edit. A name that the input shape lacks is a mistake in this file, not in a
  // document, and stops the program.
  auto owned = [&](const char* name) {
    std::optional<js::Shape> s = input.Property(name);
    if (!s) stopProgram("tree fragment references an absent owner field");
    return js::RequiredProperty(name, *s);
  };
  // `nodes` cannot be taken over from the input shape, as a fragment may hold no nodes, and nodes
  // without source refs; for the same reason its root may be null.
  return js::Object({
      js::RequiredProperty("authority", js::StringLiteral("lookup_fragment_only")),
      owned("callerAnnotations"),
      owned("edges"),
      js::RequiredProperty("nodes", js::BoundedArray(treeNodeShape(0), 0, maxSpecTreeNodes)),
      owned("overlays"),
      js::RequiredProperty("projectionKind", js::StringLiteral("tessal.requirement-spec-tree-fragment")),
      js::RequiredProperty("rootNodeId", js::Nullable(js::String())),
      owned("schemaVersion"),
      js::RequiredProperty("sourceTreeId", js::String()),
  });
}

admittedTree admitTree(const json::Value& raw) {
  // The shape's objects are closed, so an admitted copy would equal the input
  // once it passes: check it and read the input itself.
  TreeInputShape().Check(raw, "requirement spec tree input");
  const json::Value& doc = raw;
  admittedTree admitted;
  Tree& tree = admitted.tree;
  // The fields are admitted in a fixed sequence and the first refusal ends the work, so this
  // sequence decides which of several faults is reported: tree id, root id, nodes, edges,
  // overlays, then the tree's own annotations.
  tree.TreeID = admit::RuleID(member(doc, "treeId"), "requirement spec tree treeId");
  tree.RootNodeID = admit::RuleID(member(doc, "rootNodeId"), "requirement spec tree rootNodeId");
  // Nodes come before edges because admitEdges looks its ends up among the admitted node ids.
  tree.Nodes = admitNodes(member(doc, "nodes"), admitted.nodes);
  {
    // The set holds views into the ids in tree.Nodes, so it may be filled only after admitNodes
    // has sorted them, and the nodes must not move while it is in use. The block ends its life
    // right after the edges. Nodes with the same id give one entry and are not refused here.
    std::unordered_set<std::string_view, keyedhash::TextHash> nodeIDs;
    nodeIDs.reserve(tree.Nodes.size());
    for (const Node& n : tree.Nodes) nodeIDs.insert(n.NodeID);
    tree.Edges = admitEdges(member(doc, "edges"), nodeIDs);
  }
  tree.Overlays = admitOverlays(member(doc, "overlays"), admitted.overlays);
  admitted.root = admitAnnotationList(member(doc, "callerAnnotations"),
                                      [] { return std::string("requirement spec tree callerAnnotations"); });
  return admitted;
}

// withAnnotations copies the texts that were still in the input, so the tree returned here does
// not depend on `raw` afterwards.
Tree admitInput(const json::Value& raw) { return withAnnotations(admitTree(raw)); }

Tree withAnnotations(admittedTree&& admitted) {
  Tree& tree = admitted.tree;
  // Relies on admitted.nodes having the same order as tree.Nodes, which sortStablyWith preserves;
  // the overlays below rely on it too.
  for (size_t i = 0; i < tree.Nodes.size(); ++i) tree.Nodes[i].CallerAnnotations = texts(std::move(admitted.nodes[i]));
  for (size_t i = 0; i < tree.Overlays.size(); ++i) {
    tree.Overlays[i].CallerAnnotations = texts(std::move(admitted.overlays[i]));
  }
  tree.CallerAnnotations = texts(std::move(admitted.root));
  // The tree is a member of the argument, not a local variable, so without the explicit move it
  // would be copied.
  return std::move(admitted.tree);
}

namespace {

// The canonical document of a tree. With `Take`, each text is moved out of the
// tree and each node's parts are released once written, so the document is
// built in the room the tree gives back.
template <bool Take>
json::Value treeValue(std::conditional_t<Take, Tree&, const Tree&> tree) {
  // With Take the source string is left moved-from, so each field may be written once only.
  // Without it the tree is const and the text is copied.
  auto text = [](auto& value) -> std::string {
    if constexpr (Take) {
      return std::move(value);
    } else {
      return value;
    }
  };
  auto texts = [&](auto& values) {
    json::List out;
    out.reserve(values.size());
    for (auto& v : values) out.emplace_back(text(v));
    return out;
  };
  // Each object's members are appended in ascending key order into room set
  // aside for all of them, so no member moves another.
  auto putIfSet = [&](json::Object& o, const char* key, auto& value) {
    // An empty value means the member was absent, so it is left out and not written as "". A
    // "source_id" ref thus gets no path or digest members, and the result fits the closed input
    // shape again.
    if (!value.empty()) o.emplace_hint(o.end(), key, text(value));
  };
  json::List nodes;
  nodes.reserve(tree.Nodes.size());
  for (auto& n : tree.Nodes) {
    json::List refs;
    refs.reserve(n.SourceRefs.size());
    for (auto& r : n.SourceRefs) {
      json::Object o;
      // Five optional and three fixed keys are the most this block can write. A new key needs a
      // larger number here and has to be added at its place in ascending order, because each
      // insert is hinted at the end.
      o.reserve(8);
      putIfSet(o, "currentSourceDigest", r.CurrentSourceDigest);
      putIfSet(o, "digestAlgorithm", r.DigestAlgorithm);
      putIfSet(o, "recordedSourceDigest", r.RecordedSourceDigest);
      putIfSet(o, "sourceId", r.SourceID);
      putIfSet(o, "sourcePath", r.SourcePath);
      o.emplace_hint(o.end(), "sourceRefId", text(r.SourceRefID));
      o.emplace_hint(o.end(), "sourceRefKind", text(r.SourceRefKind));
      o.emplace_hint(o.end(), "sourceRole", text(r.SourceRole));
      refs.emplace_back(std::move(o));
    }
    json::Object o;
    // Six keys, all written for every node.
    o.reserve(6);
    o.emplace_hint(o.end(), "callerAnnotations", texts(n.CallerAnnotations));
    o.emplace_hint(o.end(), "displayOrder", json::Value::Number(std::to_string(n.DisplayOrder)));
    o.emplace_hint(o.end(), "label", text(n.Label));
    o.emplace_hint(o.end(), "nodeId", text(n.NodeID));
    o.emplace_hint(o.end(), "nodeKind", text(n.NodeKind));
    o.emplace_hint(o.end(), "sourceRefs", std::move(refs));
    nodes.emplace_back(std::move(o));
    // Moving the texts out leaves the node's vectors with their storage; assigning a fresh node
    // gives that back before the next one is written.
    if constexpr (Take) n = Node();
  }
  json::List edges;
  edges.reserve(tree.Edges.size());
  for (auto& e : tree.Edges) {
    // The two keys are listed in ascending order here as well.
    edges.emplace_back(json::Object{{"childNodeId", text(e.ChildNodeID)}, {"parentNodeId", text(e.ParentNodeID)}});
  }
  json::List overlays;
  overlays.reserve(tree.Overlays.size());
  for (auto& ov : tree.Overlays) {
    json::Object o;
    // Ten keys with the three optional ones, which fall between the fixed ones: digestAlgorithm
    // before label, refDigest before refId, and refPath after refKind.
    o.reserve(10);
    o.emplace_hint(o.end(), "callerAnnotations", texts(ov.CallerAnnotations));
    putIfSet(o, "digestAlgorithm", ov.DigestAlgorithm);
    o.emplace_hint(o.end(), "label", text(ov.Label));
    o.emplace_hint(o.end(), "overlayId", text(ov.OverlayID));
    o.emplace_hint(o.end(), "overlayKind", text(ov.OverlayKind));
    putIfSet(o, "refDigest", ov.RefDigest);
    o.emplace_hint(o.end(), "refId", text(ov.RefID));
    o.emplace_hint(o.end(), "refKind", text(ov.RefKind));
    putIfSet(o, "refPath", ov.RefPath);
    o.emplace_hint(o.end(), "targetNodeId", text(ov.TargetNodeID));
    overlays.emplace_back(std::move(o));
  }
  json::Object doc;
  doc.reserve(7);
  doc.emplace_hint(doc.end(), "callerAnnotations", texts(tree.CallerAnnotations));
  doc.emplace_hint(doc.end(), "edges", std::move(edges));
  doc.emplace_hint(doc.end(), "nodes", std::move(nodes));
  doc.emplace_hint(doc.end(), "overlays", std::move(overlays));
  doc.emplace_hint(doc.end(), "rootNodeId", text(tree.RootNodeID));
  // The tree does not hold a version. The shape admits only this one literal, so writing the
  // constant gives back what the input had.
  doc.emplace_hint(doc.end(), "schemaVersion", json::Value::Number(std::to_string(inputSchemaVersion)));
  doc.emplace_hint(doc.end(), "treeId", text(tree.TreeID));
  // Comes last, as the ids above are still read from the tree. The caller's tree is left as a
  // fresh, empty one.
  if constexpr (Take) tree = Tree();
  return json::Value(std::move(doc));
}

}  // namespace

json::Value TreeValue(const Tree& tree) { return treeValue<false>(tree); }

// The named parameter binds to the non-const reference that the Take form asks for. The argument
// is used up, so the caller must not expect its contents afterwards.
json::Value TreeValue(Tree&& tree) { return treeValue<true>(tree); }

}  // namespace corvane::requirementspectree
