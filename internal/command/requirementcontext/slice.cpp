// Context slices: the query, the selection of nodes and requirements, and the
// slice record of lookup fragments.
#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/command/requirementcontext/internal.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/concurrent/concurrent.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/requirementsourcemodel/requirementsourcemodel.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcontext {
namespace {

namespace js = ::corvane::jsonshape;
using idSet = std::set<std::string, std::less<>>;

constexpr std::string_view sliceKind = "tessal.requirement-context-slice";
constexpr std::string_view fragmentAuthority = "lookup_fragment_only";
const std::vector<std::string> sliceProfiles = {"coverage", "proof", "review", "routing", "specification"};
const std::vector<std::string> lifecycleStates = {"active", "deprecated", "removed", "superseded"};

std::vector<std::string> admittedIDs(const json::Value& raw, std::string_view label) {
  if (raw.IsNull()) return {};
  if (!raw.IsList()) throw errors::Error(errors::Format("%s must be an array", {label}));
  idSet seen;
  for (const json::Value& item : raw.AsList()) {
    if (!seen.insert(admit::RuleID(item, label)).second)
      throw errors::Error(errors::Format("%s must be unique", {label}));
  }
  return {seen.begin(), seen.end()};
}

std::vector<std::string> admittedLifecycleStates(const json::Value& raw, std::string_view label) {
  if (raw.IsNull()) return {};
  if (!raw.IsList()) throw errors::Error(errors::Format("%s must be an array", {label}));
  idSet seen;
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsString() ||
        std::find(lifecycleStates.begin(), lifecycleStates.end(), item.AsString()) == lifecycleStates.end()) {
      throw errors::Error(errors::Format("%s must be one of: %s", {label, "active, deprecated, removed, superseded"}));
    }
    if (!seen.insert(item.AsString()).second) throw errors::Error(errors::Format("%s must be unique", {label}));
  }
  return {seen.begin(), seen.end()};
}

int64_t nonNegativeInteger(const json::Value& raw, std::string_view label) {
  const std::string message = errors::Format("%s must be a non-negative integer", {label});
  if (!raw.IsNumber()) throw errors::Error(message);
  std::string_view text = raw.AsNumber();
  if (text == "-0") return 0;
  if (text.empty() || text.size() > 19 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw errors::Error(message);
  }
  uint64_t value = 0;
  for (char c : text) value = value * 10 + static_cast<uint64_t>(c - '0');
  if (value > static_cast<uint64_t>(INT64_MAX)) throw errors::Error(message);
  return static_cast<int64_t>(value);
}

// A bounded positive integer with one message for every failure.
int64_t boundedPositive(const json::Value& raw, int64_t fallback, int64_t most, const std::string& message) {
  if (raw.IsNull()) return fallback;
  int64_t value = 0;
  try {
    value = admit::PositiveInteger(raw, "value");
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error(message);
  }
  if (value > most) throw errors::Error(message);
  return value;
}

const js::Shape& queryShape() {
  static const js::Shape shape = [] {
    const js::Shape ids = js::Nullable(js::Array(js::String(), 0));
    return js::Object({
        js::RequiredProperty("profile", js::Enum(sliceProfiles)),
        js::OptionalProperty("nodeIds", ids),
        js::OptionalProperty("requirementIds", ids),
        js::OptionalProperty("ownerIds", ids),
        js::OptionalProperty("lifecycleStates",
                             js::Nullable(js::Array(requirementsourceadmission::LifecycleStateShape(), 0))),
        js::OptionalProperty("maxNodes", js::Nullable(js::IntegerMinimum(1))),
        js::OptionalProperty("maxRequirements", js::Nullable(js::IntegerMinimum(1))),
        js::OptionalProperty("maxDepth", js::Nullable(js::Number())),
    });
  }();
  return shape;
}

// ---------------------------------------------------------------------------
// Selection

struct nodeSelection {
  int64_t maxDepthOmitted = 0;
  int64_t maxNodesOmitted = 0;
  idSet selected;
  idSet sourceIDs;
};

nodeSelection selectNodes(const requirementspectree::Tree& tree, const SliceQuery& query) {
  // Only looked up, never walked in order: hashed by the views of the
  // tree's own ids (and of `starts`, which outlives them all).
  std::unordered_map<std::string_view, const requirementspectree::Node*, keyedhash::TextHash> nodes;
  nodes.reserve(tree.Nodes.size());
  for (const requirementspectree::Node& n : tree.Nodes) nodes.emplace(n.NodeID, &n);
  std::unordered_map<std::string_view, std::vector<const requirementspectree::Node*>, keyedhash::TextHash> children;
  std::unordered_map<std::string_view, std::string_view, keyedhash::TextHash> parents;
  children.reserve(tree.Nodes.size());
  parents.reserve(tree.Edges.size());
  for (const requirementspectree::Edge& e : tree.Edges) {
    auto child = nodes.find(e.ChildNodeID);
    if (child == nodes.end()) continue;
    children[e.ParentNodeID].push_back(child->second);
    parents.emplace(e.ChildNodeID, e.ParentNodeID);
  }
  for (auto& [parent, list] : children) {
    std::sort(list.begin(), list.end(), [](const auto* a, const auto* b) {
      if (a->DisplayOrder != b->DisplayOrder) return a->DisplayOrder < b->DisplayOrder;
      return a->NodeID < b->NodeID;
    });
  }
  std::vector<std::string> starts = query.NodeIDs;
  if (starts.empty() && query.Profile == "routing") starts = {tree.RootNodeID};
  for (const std::string& id : starts) {
    if (!nodes.contains(id)) throw errors::Error("requirement context slice references unknown node");
  }
  std::unordered_set<std::string_view, keyedhash::TextHash> reached;
  std::unordered_set<std::string_view, keyedhash::TextHash> withinDepth;
  std::deque<std::pair<std::string_view, int64_t>> queue;
  for (const std::string& id : starts) queue.emplace_back(id, 0);
  while (!queue.empty()) {
    auto [id, depth] = queue.front();
    queue.pop_front();
    if (!reached.insert(id).second) continue;
    if (!query.MaxDepth || depth <= *query.MaxDepth) withinDepth.insert(id);
    if (auto it = children.find(id); it != children.end()) {
      for (const auto* child : it->second) queue.emplace_back(child->NodeID, depth + 1);
    }
  }
  nodeSelection out;
  for (const std::string& id : starts) {
    std::string_view at = id;
    while (out.selected.insert(std::string(at)).second) {
      auto parent = parents.find(at);
      if (parent == parents.end()) break;
      at = parent->second;
    }
  }
  if (static_cast<int64_t>(out.selected.size()) > query.MaxNodes) {
    throw errors::Error("requirement context slice maxNodes cannot retain mandatory ancestor closure");
  }
  if (!starts.empty()) {
    std::vector<std::string_view> order;
    std::unordered_set<std::string_view, keyedhash::TextHash> seen;
    if (nodes.contains(tree.RootNodeID)) {
      order.push_back(tree.RootNodeID);
      seen.insert(tree.RootNodeID);
    }
    for (size_t i = 0; i < order.size(); ++i) {
      if (auto it = children.find(order[i]); it != children.end()) {
        for (const auto* child : it->second) {
          if (seen.insert(child->NodeID).second) order.push_back(child->NodeID);
        }
      }
    }
    for (std::string_view id : order) {
      if (static_cast<int64_t>(out.selected.size()) >= query.MaxNodes) break;
      if (withinDepth.contains(id)) out.selected.insert(std::string(id));
    }
  }
  for (std::string_view id : reached) out.maxDepthOmitted += withinDepth.contains(id) ? 0 : 1;
  for (std::string_view id : withinDepth) out.maxNodesOmitted += out.selected.contains(id) ? 0 : 1;
  for (const std::string& id : out.selected) {
    for (const requirementspectree::SourceRef& ref : nodes.at(id)->SourceRefs) {
      if (ref.SourceRole == "requirements" && !ref.SourceID.empty()) out.sourceIDs.insert(ref.SourceID);
    }
  }
  return out;
}

// Returns true when a query list is empty (no filter) or holds `id`; the list is sorted.
bool listed(const std::vector<std::string>& list, const std::string& id) {
  return list.empty() || std::binary_search(list.begin(), list.end(), id);
}

// What the selection reads of one requirement; the flat requirement itself is
// built only for the requirements a slice keeps.
struct requirementFacts {
  std::string_view id;   // the model's own text: the sources outlive the facts
  int64_t index = 0;     // in its source, in requirement id order
  bool matches = false;  // passes the query's id, owner and lifecycle filters
};

struct sourceSelection {
  const requirementsourceadmission::Source* source = nullptr;
  // Positions in the source of the kept requirements, in id order: each one is
  // built only while its value is written, not held for the whole slice.
  std::vector<int64_t> requirements;
};

struct requirementSelection {
  std::vector<sourceSelection> sources;
  int64_t retainedCount = 0;
  int64_t cutCount = 0;
  std::set<std::string> retained;
  idSet sourceIDs;
};

requirementSelection selectRequirements(const std::vector<requirementsourceadmission::Source>& sources,
                                        const std::vector<std::vector<requirementFacts>>& flat, const idSet& referenced,
                                        bool treeScoped, const SliceQuery& query) {
  std::vector<const requirementFacts*> candidates;
  for (size_t i = 0; i < sources.size(); ++i) {
    const bool inScope = !treeScoped || referenced.contains(sources[i].SourceID());
    for (const requirementFacts& r : flat[i]) {
      if (inScope && r.matches) candidates.push_back(&r);
    }
  }
  // Requirement ids are unique across the sources of an admitted snapshot, and
  // each source's facts are in id order: a requirement is found by id in them.
  struct located {
    size_t source = 0;
    const requirementFacts* facts = nullptr;
  };
  auto find = [&](std::string_view id) -> located {
    for (size_t i = 0; i < flat.size(); ++i) {
      auto it = std::lower_bound(flat[i].begin(), flat[i].end(), id,
                                 [](const requirementFacts& f, std::string_view v) { return f.id < v; });
      if (it != flat[i].end() && it->id == id) return {i, &*it};
    }
    return {};
  };
  for (const std::string& id : query.RequirementIDs) {
    if (find(id).facts == nullptr) throw errors::Error("requirement context slice references unknown requirement");
  }
  requirementSelection out;
  const size_t kept = std::min(candidates.size(), static_cast<size_t>(query.MaxRequirements));
  for (size_t i = 0; i < kept; ++i) out.retained.emplace(candidates[i]->id);
  if (!query.RequirementIDs.empty()) {
    // Candidates are explicit requirements then, so there are few of them.
    std::set<std::string_view> candidateSet;
    for (const requirementFacts* c : candidates) candidateSet.insert(c->id);
    for (const std::string& id : query.RequirementIDs) {
      if (candidateSet.contains(id) && !out.retained.contains(id)) {
        throw errors::Error("requirement context slice maxRequirements cannot retain all explicit requirements");
      }
    }
  }
  std::deque<std::string> queue;
  for (size_t i = 0; i < kept; ++i) queue.emplace_back(candidates[i]->id);
  while (!queue.empty()) {
    const std::string id = std::move(queue.front());
    queue.pop_front();
    // Source admission refuses a replacement that names no requirement of its source.
    const located at = find(id);
    if (at.facts == nullptr) continue;
    const requirementsourceadmission::Requirement requirement = sources[at.source].RequirementAt(at.facts->index);
    for (const std::string& next : requirement.Lifecycle.ReplacementRequirementIDs) {
      if (out.retained.contains(next)) continue;
      if (static_cast<int64_t>(out.retained.size()) >= query.MaxRequirements) {
        throw errors::Error("requirement context slice maxRequirements cannot retain mandatory lifecycle closure");
      }
      out.retained.insert(next);
      queue.push_back(next);
    }
  }
  // Every requirement is looked up once below: by hashed views of the few retained.
  const std::unordered_set<std::string_view, keyedhash::TextHash> retained(out.retained.begin(), out.retained.end());
  for (const requirementFacts* c : candidates) out.cutCount += retained.contains(c->id) ? 0 : 1;
  for (size_t i = 0; i < sources.size(); ++i) {
    sourceSelection selection{&sources[i], {}};
    for (const requirementFacts& r : flat[i]) {
      if (retained.contains(r.id)) selection.requirements.push_back(r.index);
    }
    if (selection.requirements.empty()) continue;
    out.sourceIDs.insert(sources[i].SourceID());
    out.sources.push_back(std::move(selection));
  }
  out.retainedCount = static_cast<int64_t>(out.retained.size());
  return out;
}

// ---------------------------------------------------------------------------
// The record

// The requirement lists of a slice written as it is made: each fragment's
// list as its text in the output layout, in fragment order, and the bytes the
// lists add to the pretty record beyond the empty lists that stand for them.
struct heldRequirementLists {
  bool pretty = true;
  std::vector<std::string> lists;
  size_t extraPrettyBytes = 0;
};

// The depths, in the pretty slice document, of a fragment's requirement list
// and of its elements.
constexpr int requirementListDepth = 4;
constexpr int requirementDepth = 5;

// Appends the text of a list at `depth` of a pretty document, or of a compact
// one, whose element `i` is `element(i)` and `count` elements in all, to `out`.
// `element` returns the element's text at depth + 1 (pretty) or its compact text.
void appendListText(std::string& out, size_t count, int depth, bool pretty,
                    const std::function<std::string(size_t)>& element) {
  out.push_back('[');
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(',');
    if (pretty) {
      out.push_back('\n');
      out.append(static_cast<size_t>(2 * (depth + 1)), ' ');
    }
    out.append(element(i));
  }
  if (pretty && count > 0) {
    out.push_back('\n');
    out.append(static_cast<size_t>(2 * depth), ' ');
  }
  out.push_back(']');
}

// Returns the source's non-claims as Source::NonClaims orders them (its own and
// the statements of its references, in byte order with repeats kept), each
// made a value straight from the model's sorted lists, without a copy of the
// texts between.
json::List nonClaimValues(const requirementsourceadmission::Source& source) {
  const std::vector<std::string>& own = source.ModelView().SourceNonClaimsView();
  const std::vector<std::string_view> statements = source.NonClaimStatements();
  json::List out;
  out.reserve(own.size() + statements.size());
  auto next = statements.begin();
  for (const std::string& text : own) {
    for (; next != statements.end() && *next < text; ++next) out.emplace_back(*next);
    out.emplace_back(text);
  }
  for (; next != statements.end(); ++next) out.emplace_back(*next);
  return out;
}

// With `held`, each fragment's requirement list is held as its text in the
// output layout and the fragment holds an empty list in its place: each
// requirement is checked against its shape and written once built, so the
// slice never holds its requirements as values.
// With `release`, the vector the selections point into: each source is given
// up once its fragment is built, so the models and the fragments are not held
// whole at once.
json::List requirementSourceFragmentValues(const std::vector<sourceSelection>& selections,
                                           std::vector<requirementsourceadmission::Source>* release,
                                           heldRequirementLists* held) {
  json::List out;
  std::optional<js::Shape> requirementShape;
  if (held != nullptr) requirementShape.emplace(requirementsourceadmission::RequirementShape());
  for (const sourceSelection& s : selections) {
    json::List requirements;
    std::vector<std::string> refs;
    if (held == nullptr) requirements.reserve(s.requirements.size());
    std::string listText;
    const auto element = [&](size_t j) {
      const requirementsourceadmission::Requirement r = s.source->RequirementAt(s.requirements[j]);
      refs.insert(refs.end(), r.NonClaimRefs.begin(), r.NonClaimRefs.end());
      json::Value value = requirementsourceadmission::RequirementValue(r);
      if (held == nullptr) {
        requirements.push_back(std::move(value));
        return std::string();
      }
      requirementShape->CheckGenerated(value, "requirement context slice.projections.requirementSources[" +
                                                  std::to_string(out.size()) + "].requirements[" + std::to_string(j) +
                                                  "]");
      std::string text;
      const auto into = [&](std::string_view piece) { text.append(piece); };
      if (held->pretty) {
        stablejson::WritePrettyAt(value, requirementDepth, into);
      } else {
        size_t prettyBytes = 0;
        stablejson::WritePrettyAt(value, requirementDepth,
                                  [&](std::string_view piece) { prettyBytes += piece.size(); });
        held->extraPrettyBytes += prettyBytes;
        stablejson::MarshalLayoutTo(value, stablejson::kLayoutCompact, into);
        text.pop_back();  // the line feed that ends a whole document
      }
      return text;
    };
    if (held == nullptr) {
      for (size_t j = 0; j < s.requirements.size(); ++j) element(j);
    } else {
      appendListText(listText, s.requirements.size(), requirementListDepth, held->pretty, element);
      // Less the two bytes of the empty list that stands for it in the record.
      if (held->pretty) {
        held->extraPrettyBytes += listText.size() - 2;
      } else if (const size_t n = s.requirements.size(); n > 0) {
        // Each element's line feed and indent, the commas between them, and
        // the line feed and indent before the closing bracket.
        held->extraPrettyBytes += n * (1 + 2 * requirementDepth) + (n - 1) + 1 + 2 * requirementListDepth;
      }
      held->lists.push_back(std::move(listText));
    }
    const int64_t total = s.source->RequirementCount();
    const int64_t selected = static_cast<int64_t>(s.requirements.size());
    json::Object fragment{
        {"authority", fragmentAuthority},
        {"projectionKind", "tessal.requirement-source-fragment"},
        {"sourceId", s.source->SourceID()},
        {"selectedRequirementCount", selected},
        {"totalRequirementCount", total},
        {"omittedRequirementCount", total - selected},
        {"nonClaimDefinitions", s.source->NonClaimDefinitions().Select(refs).Value()},
    };
    // Moved in after: a member of an initializer list is copied, and these
    // hold every non-claim of the source and every kept requirement.
    fragment.emplace("nonClaims", nonClaimValues(*s.source));
    fragment.emplace("requirements", std::move(requirements));
    out.push_back(std::move(fragment));
    if (release != nullptr) (*release)[static_cast<size_t>(s.source - release->data())] = {};
  }
  return out;
}

// What a slice keeps of its tree: the selected nodes; of their references all
// but the requirement references to sources without a kept requirement; the
// edges between kept nodes; and the overlays of kept nodes, those on a source
// reference only when the reference is kept.
struct treeCut {
  // Hashed views of the selection's ids, which outlives the cut.
  explicit treeCut(const idSet& ids, const idSet& sources) : sourceIDs(sources) {
    selected.reserve(ids.size());
    for (const std::string& id : ids) selected.insert(id);
  }

  std::unordered_set<std::string_view, keyedhash::TextHash> selected;
  const idSet& sourceIDs;

  bool node(const requirementspectree::Node& n) const { return selected.contains(n.NodeID); }
  bool ref(const requirementspectree::SourceRef& r) const {
    // A requirement reference without a source id has none in the document.
    const bool requirementRef = r.SourceRole == "requirements" && r.SourceRefKind == "source_id";
    return !requirementRef || (!r.SourceID.empty() && sourceIDs.contains(r.SourceID));
  }
  bool edge(const requirementspectree::Edge& e) const {
    return selected.contains(e.ParentNodeID) && selected.contains(e.ChildNodeID);
  }
  bool overlay(const requirementspectree::Overlay& o, const auto& keptRefs) const {
    return selected.contains(o.TargetNodeID) && (o.RefKind != "source_ref" || keptRefs.contains(o.RefID));
  }
};

// Returns the tree's document cut down to what `cut` keeps, or null when
// `tree` has not the lists of `document`.
json::Value cutTreeDocument(const treeCut& cut, const requirementspectree::Tree& tree, json::Value& document) {
  // The document maps each node, reference, edge and overlay on its own and in
  // the tree's order, so keeping elements of its lists by the tree's
  // elements gives the document of the kept tree.
  if (!document.IsObject()) return {};
  json::Object& doc = document.AsObject();
  const json::Value* nodes = document.Find("nodes");
  const json::Value* edges = document.Find("edges");
  const json::Value* overlays = document.Find("overlays");
  if (nodes == nullptr || !nodes->IsList() || nodes->AsList().size() != tree.Nodes.size() || edges == nullptr ||
      !edges->IsList() || edges->AsList().size() != tree.Edges.size() || overlays == nullptr || !overlays->IsList() ||
      overlays->AsList().size() != tree.Overlays.size()) {
    return {};
  }
  for (size_t i = 0; i < tree.Nodes.size(); ++i) {
    const json::Value& node = nodes->AsList()[i];
    const json::Value* id = node.Find("nodeId");
    const json::Value* refs = node.Find("sourceRefs");
    if (id == nullptr || !id->IsString() || id->AsString() != tree.Nodes[i].NodeID || refs == nullptr ||
        !refs->IsList() || refs->AsList().size() != tree.Nodes[i].SourceRefs.size()) {
      return {};
    }
  }
  std::unordered_set<std::string_view, keyedhash::TextHash> keptRefs;  // views into `tree`
  json::List keptNodes;
  json::List& nodeDocs = doc.at("nodes").AsList();
  for (size_t i = 0; i < tree.Nodes.size(); ++i) {
    const requirementspectree::Node& node = tree.Nodes[i];
    if (!cut.node(node)) continue;
    json::List& refs = nodeDocs[i].AsObject().at("sourceRefs").AsList();
    json::List kept;
    for (size_t j = 0; j < node.SourceRefs.size(); ++j) {
      if (!cut.ref(node.SourceRefs[j])) continue;
      keptRefs.insert(node.SourceRefs[j].SourceRefID);
      kept.push_back(std::move(refs[j]));
    }
    refs = std::move(kept);
    keptNodes.push_back(std::move(nodeDocs[i]));
  }
  json::List keptEdges;
  json::List& edgeDocs = doc.at("edges").AsList();
  for (size_t i = 0; i < tree.Edges.size(); ++i) {
    if (cut.edge(tree.Edges[i])) keptEdges.push_back(std::move(edgeDocs[i]));
  }
  json::List keptOverlays;
  json::List& overlayDocs = doc.at("overlays").AsList();
  for (size_t i = 0; i < tree.Overlays.size(); ++i) {
    if (cut.overlay(tree.Overlays[i], keptRefs)) keptOverlays.push_back(std::move(overlayDocs[i]));
  }
  doc["nodes"] = std::move(keptNodes);
  doc["edges"] = std::move(keptEdges);
  doc["overlays"] = std::move(keptOverlays);
  return std::move(document);
}

// With `owned` (the tree itself, which the caller gives up), the tree's texts
// are moved into the fragment. With `document` (the tree's canonical
// document, which the caller gives up too), the fragment is cut from it.
// `cutFromDocument` tells whether it was.
json::Value treeSliceValue(const idSet& selected, const idSet& sourceIDs, const requirementspectree::Tree& tree,
                           requirementspectree::Tree* owned, json::Value* document, bool& cutFromDocument) {
  const treeCut cut(selected, sourceIDs);
  json::Value value;
  bool empty = false;
  if (document != nullptr) {
    empty = std::none_of(tree.Nodes.begin(), tree.Nodes.end(), [&](const auto& n) { return cut.node(n); });
    value = cutTreeDocument(cut, tree, *document);
    *document = json::Value();
  }
  cutFromDocument = !value.IsNull();
  if (value.IsNull()) {
    // The tree is cut down before its document is written: the document maps
    // each node, edge and overlay on its own, so writing the kept ones gives the
    // kept elements of the whole tree's document.
    requirementspectree::Tree copy;
    if (owned == nullptr) copy = tree;
    requirementspectree::Tree& whole = owned != nullptr ? *owned : copy;
    requirementspectree::Tree kept;
    kept.CallerAnnotations = std::move(whole.CallerAnnotations);
    kept.RootNodeID = std::move(whole.RootNodeID);
    kept.TreeID = std::move(whole.TreeID);
    idSet keptRefs;
    for (requirementspectree::Node& node : whole.Nodes) {
      if (!cut.node(node)) continue;
      std::vector<requirementspectree::SourceRef> refs;
      for (requirementspectree::SourceRef& ref : node.SourceRefs) {
        if (!cut.ref(ref)) continue;
        keptRefs.insert(ref.SourceRefID);
        refs.push_back(std::move(ref));
      }
      node.SourceRefs = std::move(refs);
      kept.Nodes.push_back(std::move(node));
    }
    for (requirementspectree::Edge& edge : whole.Edges) {
      if (cut.edge(edge)) kept.Edges.push_back(std::move(edge));
    }
    for (requirementspectree::Overlay& overlay : whole.Overlays) {
      if (cut.overlay(overlay, keptRefs)) kept.Overlays.push_back(std::move(overlay));
    }
    whole = requirementspectree::Tree();
    empty = kept.Nodes.empty();
    value = requirementspectree::TreeValue(std::move(kept));
  } else if (owned != nullptr) {
    *owned = requirementspectree::Tree();
  }
  json::Object& o = value.AsObject();
  json::Value treeID = std::move(o.at("treeId"));
  o.erase("treeId");
  o["sourceTreeId"] = std::move(treeID);
  o["authority"] = fragmentAuthority;
  o["projectionKind"] = "tessal.requirement-spec-tree-fragment";
  if (empty) o["rootNodeId"] = nullptr;
  return value;
}

// With `cutTree`, null stands for the tree fragment (see sliceOutputShapeOfCut).
// With `heldLists`, an empty list stands for each fragment's requirements,
// which are checked one by one as they are built.
js::Shape sliceOutputVariant(const std::string& profile, bool cutTree = false, bool heldLists = false) {
  std::vector<js::Shape> nonClaims;
  for (const std::string& text : BoundaryNonClaims()) nonClaims.push_back(js::StringLiteral(text));
  const js::Shape count = js::IntegerMinimum(0);
  const js::Shape sourceFragment = js::Object({
      js::RequiredProperty("authority", js::StringLiteral(std::string(fragmentAuthority))),
      js::RequiredProperty("projectionKind", js::StringLiteral("tessal.requirement-source-fragment")),
      js::RequiredProperty("sourceId", js::String()),
      js::RequiredProperty("requirements", heldLists ? js::Array(js::Null(), 0)
                                                     : js::Array(requirementsourceadmission::RequirementShape(), 1)),
      js::RequiredProperty("nonClaims", js::Array(js::String(), 0)),
      js::RequiredProperty("nonClaimDefinitions", requirementsourceadmission::NonClaimDefinitionsShape()),
      js::RequiredProperty("selectedRequirementCount", count),
      js::RequiredProperty("totalRequirementCount", count),
      js::RequiredProperty("omittedRequirementCount", count),
  });
  std::vector<js::Property> projections = {
      js::RequiredProperty("requirementSources", js::Array(sourceFragment, 0)),
      js::RequiredProperty("specTree", cutTree ? js::Null() : requirementspectree::FragmentShape()),
  };
  if (profile == "proof" || profile == "review") {
    projections.push_back(js::OptionalProperty("proofBinding", requirementbinding::SelectionFragmentShape()));
  }
  if (profile == "coverage" || profile == "review") {
    projections.push_back(js::OptionalProperty("coverage", requirementcoverageview::FragmentShape()));
  }
  auto omission = [](const char* kind, const char* reason) {
    return js::Object({js::RequiredProperty("kind", js::StringLiteral(kind)),
                       js::RequiredProperty("reason", js::StringLiteral(reason)),
                       js::RequiredProperty("count", js::IntegerMinimum(1))});
  };
  return js::Object({
      js::RequiredProperty("schemaVersion", js::IntegerLiteral(2)),
      js::RequiredProperty("contextKind", js::StringLiteral(std::string(sliceKind))),
      js::RequiredProperty("sliceId", js::String()),
      js::RequiredProperty("snapshotId", js::String()),
      js::RequiredProperty("profile", js::StringLiteral(profile)),
      js::RequiredProperty("state", js::Enum({"no_match", "selected"})),
      js::RequiredProperty("nonClaims", js::Tuple(std::move(nonClaims))),
      js::RequiredProperty("projections", js::Object(std::move(projections))),
      js::RequiredProperty("omissions",
                           js::Array(js::OneOf({omission("nodes", "max_depth"), omission("nodes", "max_nodes"),
                                                omission("requirements", "max_requirements")}),
                                     0)),
  });
}

const js::Shape& sliceOutputShape() {
  static const js::Shape shape = [] {
    std::vector<js::Shape> variants;
    for (const std::string& profile : sliceProfiles) variants.push_back(sliceOutputVariant(profile));
    return js::DiscriminatedUnion("profile", std::move(variants));
  }();
  return shape;
}

// The slice shape with null for a tree fragment cut from the tree document.
// Such a fragment always fits the fragment shape: the document passed the
// tree shape as the identity hashed it (or the snapshot was refused), and the
// fragment keeps some of its nodes, edges and overlays as they are and some
// references of each node (the fragment's nodes may have none), its
// annotations and schema version, its tree id under another name, its root id
// or null, and two members of fixed text. So only the rest is checked, in the
// same order.
// Of the union, only the variant of the slice's own profile is built: the
// union checks a record of a declared profile by that variant alone.
const js::Shape& sliceOutputShapeOfCut(const std::string& profile) {
  constexpr size_t kProfiles = 5;  // sliceProfiles
  static std::array<concurrent::Once, kProfiles> built;
  static std::array<std::optional<js::Shape>, kProfiles> shapes;
  // The profile has been admitted as one of sliceProfiles.
  const auto at =
      static_cast<size_t>(std::find(sliceProfiles.begin(), sliceProfiles.end(), profile) - sliceProfiles.begin());
  const size_t i = std::min(at, kProfiles - 1);
  built[i].Call([i] { shapes[i].emplace(sliceOutputVariant(sliceProfiles[i], true)); });
  return *shapes[i];
}

// The variant of `profile` for a slice whose requirement lists are held as
// text, with null for its tree fragment when `cutTree`. Built once each.
const js::Shape& heldSliceShape(const std::string& profile, bool cutTree) {
  constexpr size_t kProfiles = 5;  // sliceProfiles
  static std::array<std::array<concurrent::Once, kProfiles>, 2> built;
  static std::array<std::array<std::optional<js::Shape>, kProfiles>, 2> shapes;
  const auto at =
      static_cast<size_t>(std::find(sliceProfiles.begin(), sliceProfiles.end(), profile) - sliceProfiles.begin());
  const size_t i = std::min(at, kProfiles - 1);
  const size_t cut = cutTree ? 1 : 0;
  built[cut][i].Call([i, cut] { shapes[cut][i].emplace(sliceOutputVariant(sliceProfiles[i], cut == 1, true)); });
  return *shapes[cut][i];
}

// Checks the slice's shape; with `cutFromDocument`, all but its tree fragment;
// with `heldLists`, all but the requirements its fragments hold as text.
// `profile` is the query's, which the slice records.
void checkSliceShape(json::Value& slice, const std::string& profile, bool cutFromDocument, bool heldLists) {
  json::Value* projections = cutFromDocument ? slice.Find("projections") : nullptr;
  json::Value* tree = projections != nullptr ? projections->Find("specTree") : nullptr;
  if (tree == nullptr) {
    if (heldLists) {
      heldSliceShape(profile, false).CheckGenerated(slice, "requirement context slice");
      return;
    }
    sliceOutputShape().CheckGenerated(slice, "requirement context slice");
    return;
  }
  json::Value fragment = std::move(*tree);
  *tree = json::Value();
  try {
    (heldLists ? heldSliceShape(profile, true) : sliceOutputShapeOfCut(profile))
        .CheckGenerated(slice, "requirement context slice");
  } catch (...) {
    *tree = std::move(fragment);
    throw;
  }
  *tree = std::move(fragment);
}

// Returns the slice record. With `owned` (the snapshot itself, which the
// caller gives up), each part of the snapshot is released once the record no
// longer needs it, so the record's parts are built in the room they leave.
// With `tree`, the tree fragment is cut from its document, which the caller
// gives up, and `cutFromDocument` tells whether it was. With `bindingClasses`
// (only with `owned`), the proof binding's bindings were admitted without
// their classes, and binding i's is the list (*bindingClasses)[i] moved out of
// the input.
json::Value buildSlice(const std::string& sliceID, const Snapshot& snapshot, const SliceQuery& query, Snapshot* owned,
                       hashedTree* tree, bool& cutFromDocument, heldRequirementLists* held,
                       std::vector<json::Value>* bindingClasses) {
  std::vector<std::vector<requirementFacts>> flat;
  idSet owners;
  idSet states;
  for (const requirementsourceadmission::Source& s : snapshot.RequirementSources) {
    std::vector<requirementFacts>& facts = flat.emplace_back();
    facts.reserve(static_cast<size_t>(s.RequirementCount()));
    // The three facts are read from the model in place: building each
    // requirement (and its review digest) only to read them cost a sixth of
    // a slice.
    const requirementsourcemodel::Model& model = s.ModelView();
    for (int64_t i = 0; i < s.RequirementCount(); ++i) {
      const std::string& id = model.RequirementIDAt(i);
      const std::string& owner = model.OwnerIDAt(i);
      const std::string& state = model.LifecycleAt(i).State;
      const bool matches =
          listed(query.RequirementIDs, id) && listed(query.OwnerIDs, owner) && listed(query.LifecycleStates, state);
      // The owners and states present are only looked up for the query's own.
      if (!query.OwnerIDs.empty()) owners.insert(owner);
      if (!query.LifecycleStates.empty()) states.insert(state);
      facts.push_back({id, i, matches});
    }
  }
  for (const std::string& id : query.OwnerIDs) {
    if (!owners.contains(id)) throw errors::Error("requirement context slice references unknown owner");
  }
  for (const std::string& state : query.LifecycleStates) {
    if (!states.contains(state))
      throw errors::Error("requirement context slice references unavailable lifecycle state");
  }
  nodeSelection nodes = selectNodes(snapshot.Tree, query);
  const bool treeScoped = !query.NodeIDs.empty() || query.Profile == "routing";
  const requirementSelection requirements =
      selectRequirements(snapshot.RequirementSources, flat, nodes.sourceIDs, treeScoped, query);
  std::vector<std::vector<requirementFacts>>().swap(flat);
  if (!treeScoped && !requirements.sources.empty()) {
    SliceQuery derived = query;
    derived.NodeIDs.clear();
    for (const Source& s : snapshot.Sources) {
      if (s.Kind == "requirement_source" && requirements.sourceIDs.contains(s.SourceRef))
        derived.NodeIDs.push_back(s.NodeID);
    }
    derived.MaxDepth = 0;
    nodes = selectNodes(snapshot.Tree, derived);
    nodes.maxDepthOmitted = 0;
    nodes.maxNodesOmitted = 0;
  }
  json::Object projections;
  projections.emplace("requirementSources",
                      requirementSourceFragmentValues(requirements.sources,
                                                      owned != nullptr ? &owned->RequirementSources : nullptr, held));
  // Nothing below reads the requirement sources (requirements.sources points into them).
  if (owned != nullptr) std::vector<requirementsourceadmission::Source>().swap(owned->RequirementSources);
  // Nor the tree, once its fragment is built.
  projections.emplace("specTree", treeSliceValue(nodes.selected, requirements.sourceIDs, snapshot.Tree,
                                                 owned != nullptr ? &owned->Tree : nullptr,
                                                 tree != nullptr ? &tree->document : nullptr, cutFromDocument));
  if ((query.Profile == "proof" || query.Profile == "review") && snapshot.ProofBinding) {
    // A binding the caller gives up is moved into its fragment: nothing below reads it.
    if (bindingClasses != nullptr) {
      projections.emplace("proofBinding",
                          requirementbinding::SelectionFragmentValue(
                              requirements.retained, std::move(*owned->ProofBinding), std::move(*bindingClasses)));
    } else {
      projections.emplace("proofBinding", owned != nullptr ? requirementbinding::SelectionFragmentValue(
                                                                 requirements.retained, std::move(*owned->ProofBinding))
                                                           : requirementbinding::SelectionFragmentValue(
                                                                 requirements.retained, *snapshot.ProofBinding));
    }
  }
  if ((query.Profile == "coverage" || query.Profile == "review") && snapshot.Coverage) {
    const idSet ids(requirements.retained.begin(), requirements.retained.end());
    // A record the caller gives up lends the fragment its non-claims, which
    // the fragment would otherwise copy whole: the fragment is selected
    // without them and then takes them.
    json::Value nonClaims;
    json::Value* lent = owned != nullptr ? owned->Coverage->Find("nonClaims") : nullptr;
    if (lent != nullptr) nonClaims = std::exchange(*lent, json::Value());
    json::Value fragment = requirementcoverageview::SelectRequirements(*snapshot.Coverage, ids);
    if (lent != nullptr) fragment.AsObject()["nonClaims"] = std::move(nonClaims);
    projections.emplace("coverage", std::move(fragment));
  }
  json::List omissions;
  auto omit = [&](const char* kind, const char* reason, int64_t count) {
    if (count > 0) omissions.push_back(json::Object{{"kind", kind}, {"reason", reason}, {"count", count}});
  };
  omit("nodes", "max_depth", nodes.maxDepthOmitted);
  omit("nodes", "max_nodes", nodes.maxNodesOmitted);
  omit("requirements", "max_requirements", requirements.cutCount);
  const bool selected = requirements.retainedCount > 0 || !nodes.selected.empty();
  json::Object slice{
      {"schemaVersion", json::Value::Number("2")},
      {"contextKind", sliceKind},
      {"sliceId", sliceID},
      {"snapshotId", snapshot.SnapshotID},
      {"profile", query.Profile},
      {"state", selected ? "selected" : "no_match"},
      {"nonClaims", admit::StringSliceToAny(BoundaryNonClaims())},
  };
  // The projections are the whole slice: moved in, where an initializer list
  // would copy them.
  slice.emplace("projections", std::move(projections));
  slice.emplace("omissions", std::move(omissions));
  return slice;
}

}  // namespace

SliceQuery admitSliceQuery(const json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("requirement context slice query must be an object");
  const json::Object& q = raw.AsObject();
  admit::KnownKeys(q,
                   {"lifecycleStates", "maxDepth", "maxNodes", "maxRequirements", "nodeIds", "ownerIds", "profile",
                    "requirementIds"},
                   "requirement context slice query");
  SliceQuery out;
  out.Profile = admit::Enum(admit::Member(q, "profile"), sliceProfiles, "requirement context slice profile");
  out.NodeIDs = admittedIDs(admit::Member(q, "nodeIds"), "requirement context slice nodeIds");
  out.RequirementIDs = admittedIDs(admit::Member(q, "requirementIds"), "requirement context slice requirementIds");
  out.OwnerIDs = admittedIDs(admit::Member(q, "ownerIds"), "requirement context slice ownerIds");
  out.LifecycleStates =
      admittedLifecycleStates(admit::Member(q, "lifecycleStates"), "requirement context slice lifecycleStates");
  out.MaxNodes = boundedPositive(admit::Member(q, "maxNodes"), defaultMaxNodes, maxSliceNodes,
                                 "requirement context slice maxNodes must be between 1 and 4096");
  out.MaxRequirements =
      boundedPositive(admit::Member(q, "maxRequirements"), defaultMaxRequirements, maxSliceRequirements,
                      "requirement context slice maxRequirements must be between 1 and 16384");
  const json::Value& depth = admit::Member(q, "maxDepth");
  if (!depth.IsNull()) {
    if (out.NodeIDs.empty()) throw errors::Error("requirement context slice maxDepth requires nodeIds");
    int64_t value = 0;
    try {
      value = nonNegativeInteger(depth, "requirement context slice maxDepth");
    } catch (const errors::Error& cause) {
      errors::PassEnvironmentFailure(cause);
      throw errors::Error("requirement context slice maxDepth must be between 0 and 512");
    }
    if (value > maxSliceDepth) throw errors::Error("requirement context slice maxDepth must be between 0 and 512");
    out.MaxDepth = value;
  }
  if (out.NodeIDs.empty() && out.RequirementIDs.empty() && out.OwnerIDs.empty() && out.LifecycleStates.empty() &&
      out.Profile != "routing") {
    throw errors::Error("requirement context slice requires a selector outside routing profile");
  }
  queryShape().CheckGenerated(raw, "requirement context slice query");
  return out;
}

json::Value checkSliceSize(json::Value slice, size_t limit) {
  if (stablejson::MarshalledSize(slice, stablejson::kLayoutPretty) > limit)
    throw errors::Error("requirement context slice exceeds byte limit");
  return slice;
}

json::Value checkCutSliceSize(json::Value slice, size_t limit, size_t treeBytes) {
  // Cutting a document only drops elements of its lists, and each kept one is
  // written as in the document at the same depth; the fragment renames treeId,
  // adds two members of fixed text and may write the root as null, which
  // together take fewer bytes than this.
  constexpr size_t fragmentSlack = 256;
  json::Value* projections = slice.Find("projections");
  json::Value* tree = projections != nullptr ? projections->Find("specTree") : nullptr;
  if (tree == nullptr) return checkSliceSize(std::move(slice), limit);
  json::Value fragment = std::move(*tree);
  *tree = json::Object{};
  // The empty object stands for the fragment with its two bytes.
  const size_t rest = stablejson::MarshalledSize(slice, stablejson::kLayoutPretty) - 2;
  *tree = std::move(fragment);
  if (rest + treeBytes + fragmentSlack <= limit) return slice;
  return checkSliceSize(std::move(slice), limit);
}

namespace {

// With `tree`, the canonical document of the snapshot's tree, given up by the
// caller as `owned` is.
// With `held`, the requirement lists are held as text there (see
// requirementSourceFragmentValues) and counted in the byte bound.
json::Value sliceOf(const json::Value& rawQuery, const json::Value& rawSliceID, const Snapshot& snapshot,
                    Snapshot* owned, hashedTree* tree = nullptr, heldRequirementLists* held = nullptr,
                    size_t bound = static_cast<size_t>(maxOperationBytes),
                    std::vector<json::Value>* bindingClasses = nullptr) {
  const std::string sliceID = admit::RuleID(rawSliceID, "requirement context sliceId");
  const SliceQuery query = admitSliceQuery(rawQuery);
  bool cutFromDocument = false;
  json::Value slice = buildSlice(sliceID, snapshot, query, owned, tree, cutFromDocument, held, bindingClasses);
  checkSliceShape(slice, query.Profile, cutFromDocument, held != nullptr);
  // The held lists' bytes come off the bound the rest of the record must keep.
  const size_t extra = held != nullptr ? held->extraPrettyBytes : 0;
  if (extra > bound) throw errors::Error("requirement context slice exceeds byte limit");
  const size_t limit = bound - extra;
  if (cutFromDocument) return checkCutSliceSize(std::move(slice), limit, tree->bytes);
  return checkSliceSize(std::move(slice), limit);
}

// Emits the members of `object`, handing the member named `key` to `member`.
void emitObject(stablejson::TextEmitter& e, const json::Value& object, std::string_view key,
                const std::function<void(const json::Value&)>& member) {
  e.BeginObject();
  for (const auto& [name, value] : object.AsObject()) {
    e.Key(name);
    if (name == key) {
      member(value);
    } else {
      e.Value(value);
    }
  }
  e.EndObject();
}

// Writes a slice built with held requirement lists, each list's text in the
// place of its fragment's empty list.
void writeHeldSlice(const json::Value& slice, const heldRequirementLists& held, stablejson::TextEmitter& e) {
  emitObject(e, slice, "projections", [&](const json::Value& projections) {
    emitObject(e, projections, "requirementSources", [&](const json::Value& sources) {
      const json::List& fragments = sources.AsList();
      e.BeginList();
      for (size_t i = 0; i < fragments.size(); ++i) {
        emitObject(e, fragments[i], "requirements", [&](const json::Value&) { e.Raw(held.lists[i]); });
      }
      e.EndList();
    });
  });
  e.Finish();
}

}  // namespace

json::Value SliceSnapshot(const json::Value& rawQuery, const json::Value& rawSliceID, const Snapshot& snapshot) {
  return sliceOf(rawQuery, rawSliceID, snapshot, nullptr);
}

namespace {

// Returns the slice of a slice input as Slice does; with `held`, its
// requirement lists are held there as text.
json::Value sliceInput(json::Value& raw, heldRequirementLists* held, size_t bound) {
  if (!raw.IsObject()) throw errors::Error("requirement context slice input must be an object");
  const json::Object& input = raw.AsObject();
  admit::KnownKeys(input, {"context", "query", "schemaVersion", "sliceId"}, "requirement context slice input");
  admit::SchemaVersion(input, 2, "requirement context slice");
  // A slice reads the admitted parts alone: the snapshot's canonical
  // projections are never built whole. Only the proof and review profiles
  // write the proof binding's fragment; for any other the bindings' classes
  // are checked where the context holds them and not copied (the snapshot
  // refuses exactly what it refuses either way, and a query that names no
  // such profile is refused or read as it is below).
  const json::Value& profile = admit::Member(admit::Member(input, "query"), "profile");
  const bool readsBindingClasses =
      !profile.IsString() || profile.AsString() == "proof" || profile.AsString() == "review";
  // The proof and review profiles' fragments take the bindings' classes from
  // the context too: each binding's list is moved out of it before it goes.
  hashedTree tree;
  std::optional<std::vector<const json::Value*>> classesInContext;
  Snapshot snapshot = admitSnapshotToSlice(admit::Member(input, "context"), tree, false, false, &classesInContext);
  // The coverage record was admitted where it lies: the snapshot takes it from
  // the decoded context instead of holding a copy beside it.
  json::Value& context = raw.AsObject()["context"];
  if (json::Value* projections = context.Find("projections"); projections != nullptr && !snapshot.Coverage) {
    if (json::Value* coverage = projections->Find("coverage"))
      snapshot.Coverage = requirementcoverageview::TakeCheckedOutput(std::move(*coverage));
  }
  std::vector<json::Value> bindingClasses;
  const bool classesTaken = readsBindingClasses && classesInContext.has_value();
  if (classesTaken) {
    bindingClasses.reserve(classesInContext->size());
    // The views point into `raw`, which this function owns and may change.
    for (const json::Value* list : *classesInContext)
      bindingClasses.push_back(std::move(*const_cast<json::Value*>(list)));
  }
  classesInContext.reset();
  // Nothing reads the decoded context again; the slice is built without it.
  context = json::Value();
  return sliceOf(admit::Member(input, "query"), admit::Member(input, "sliceId"), snapshot, &snapshot,
                 tree.document.IsNull() ? nullptr : &tree, held, bound, classesTaken ? &bindingClasses : nullptr);
}

}  // namespace

json::Value Slice(json::Value raw) { return sliceInput(raw, nullptr, static_cast<size_t>(maxOperationBytes)); }

void WriteSlice(json::Value raw, std::string_view layout, const std::function<void(std::string_view)>& write) {
  writeSlice(std::move(raw), layout, write, static_cast<size_t>(maxOperationBytes));
}

void writeSlice(json::Value raw, std::string_view layout, const std::function<void(std::string_view)>& write,
                size_t bound) {
  if (layout != stablejson::kLayoutPretty && layout != stablejson::kLayoutCompact) {
    // The builder's refusals come first, as when the record is built whole.
    Slice(std::move(raw));
    errors::Fail("unsupported JSON layout: %s", {layout});
  }
  heldRequirementLists held;
  held.pretty = layout == stablejson::kLayoutPretty;
  const json::Value slice = sliceInput(raw, &held, bound);
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  writeHeldSlice(slice, held, e);
}

}  // namespace corvane::requirementcontext
