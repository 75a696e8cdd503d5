// The Markdown text and the HTML page of a spec tree view record. Both read the
// record leniently: a missing or mistyped value reads as "", 0 or an empty list.
#include <map>

#include "internal/command/requirementspectree/internal.h"
#include "internal/command/requirementspectree/requirementspectree.h"
#include "internal/kernel/browserdoc/browserdoc.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/markdownfmt/markdownfmt.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementspectree {
namespace {

namespace bd = browserdoc;

// anyArray returns a reference, so its empty result has to be an object that outlives the call;
// one static list serves every caller.
const json::List& emptyList() {
  static const json::List none;
  return none;
}

// Callers cannot tell a missing member from an empty one, and some use that: overlaysHTML takes an
// empty refPath to mean that there is none.
std::string stringValue(const json::Value& record, std::string_view key) {
  const json::Value* v = record.Find(key);
  return v != nullptr && v->IsString() ? v->AsString() : std::string();
}

// A number that is not an integer also reads as 0, as does a number written as a string.
int64_t intValue(const json::Value& record, std::string_view key) {
  const json::Value* v = record.Find(key);
  return v != nullptr && v->IsInteger() ? v->AsInteger() : 0;
}

// The reference points into `record`, or to the static empty list, so it holds as long as the
// record does.
const json::List& anyArray(const json::Value& record, std::string_view key) {
  const json::Value* v = record.Find(key);
  return v != nullptr && v->IsList() ? v->AsList() : emptyList();
}

// Items that are not strings are dropped, so the result can be shorter than the list and its
// positions need not match.
std::vector<std::string> stringArray(const json::Value& record, std::string_view key) {
  std::vector<std::string> out;
  for (const json::Value& item : anyArray(record, key))
    if (item.IsString()) out.push_back(item.AsString());
  return out;
}

// Returns the texts of `items` joined by `separator`, as JoinText of
// stringArray gives them, without a copy of each text.
std::string joinedTexts(const json::List& items, std::string_view separator) {
  // The first pass only measures, so the text is built in one allocation. It counts a separator
  // for each text, one more than is written: "ab" and "c" with "; " reserve 7 bytes for the 5 of
  // "ab; c".
  size_t size = 0;
  for (const json::Value& item : items) {
    if (item.IsString()) size += item.AsString().size() + separator.size();
  }
  std::string out;
  out.reserve(size);
  bool first = true;
  for (const json::Value& item : items) {
    if (!item.IsString()) continue;
    // `first` follows the texts written and not the position in the list, so a skipped item at the
    // front leaves no stray separator.
    if (!first) out.append(separator);
    out.append(item.AsString());
    first = false;
  }
  return out;
}

// Gives exactly one entry per record, in order: a record without the field adds "", where
// stringArray would drop the item.
std::vector<std::string> fieldOf(const json::List& records, std::string_view key) {
  std::vector<std::string> out;
  out.reserve(records.size());
  for (const json::Value& r : records) out.push_back(stringValue(r, key));
  return out;
}

// Ids stay in the record's order with repeats kept, unlike the roles and kinds below, which go
// through sortedUnique.
std::vector<std::string> sourceRefIDs(const json::Value& node) {
  return fieldOf(anyArray(node, "sourceRefs"), "sourceRefId");
}
std::vector<std::string> overlayIDs(const json::Value& node) {
  return fieldOf(anyArray(node, "overlays"), "overlayId");
}

// The sorted result matters to nodeFilters, which takes the first entry and so gets the smallest
// one bytewise.
std::vector<std::string> sourceRolesForNode(const json::Value& node) {
  return sortedUnique(fieldOf(anyArray(node, "sourceRefs"), "sourceRole"));
}
std::vector<std::string> sourceKindsForNode(const json::Value& node) {
  return sortedUnique(fieldOf(anyArray(node, "sourceRefs"), "sourceRefKind"));
}
std::vector<std::string> overlayKindsForNode(const json::Value& node) {
  return sortedUnique(fieldOf(anyArray(node, "overlays"), "overlayKind"));
}

// The loop starts at 1, so the first level has no indent and each further level adds two spaces:
// depth 3 gives four. A depth of 0, as read from a node without one, or a negative depth gives
// none.
std::string indentFor(int64_t depth) {
  std::string out;
  for (int64_t i = 1; i < depth; ++i) out += "  ";
  return out;
}

bd::Fragment sourceRefsHTML(const json::List& refs) {
  // An empty list is spelled out as "none", so the heading above it does not stand over nothing.
  if (refs.empty()) return bd::Text("none");
  std::vector<bd::Fragment> sections;
  for (const json::Value& r : refs) {
    std::vector<bd::DefinitionItem> items = {{"Role", bd::Text(stringValue(r, "sourceRole"))},
                                             {"Kind", bd::Text(stringValue(r, "sourceRefKind"))}};
    // The same split as in the admitted tree: any kind but "source_id" is shown with path and
    // digests. A ref without a kind lands there too, with empty values.
    if (stringValue(r, "sourceRefKind") == "source_id") {
      items.push_back({"Source id", bd::Code(stringValue(r, "sourceId"))});
    } else {
      // Read with Find because the value is a boolean. Only a real `true` shows as "true"; a
      // missing or mistyped value shows as "false".
      const json::Value* stale = r.Find("staleDigest");
      items.push_back({"Source path", bd::Code(stringValue(r, "sourcePath"))});
      items.push_back({"Digest algorithm", bd::Text(stringValue(r, "digestAlgorithm"))});
      items.push_back({"Recorded digest", bd::Code(stringValue(r, "recordedSourceDigest"))});
      items.push_back({"Current digest", bd::Code(stringValue(r, "currentSourceDigest"))});
      items.push_back({"Caller digest differs",
                       bd::Text(stale != nullptr && stale->IsBool() && stale->AsBool() ? "true" : "false")});
    }
    // Each ref becomes a section of its own under its id.
    sections.push_back(bd::Section(stringValue(r, "sourceRefId"), {bd::DefinitionList(items)}));
  }
  return bd::Concat(sections);
}

bd::Fragment overlaysHTML(const json::List& overlays) {
  if (overlays.empty()) return bd::Text("none");
  std::vector<bd::Fragment> sections;
  for (const json::Value& o : overlays) {
    std::vector<bd::DefinitionItem> items = {{"Label", bd::Text(stringValue(o, "label"))},
                                             {"Kind", bd::Text(stringValue(o, "overlayKind"))},
                                             {"Ref kind", bd::Text(stringValue(o, "refKind"))},
                                             {"Ref id", bd::Code(stringValue(o, "refId"))}};
    // The path stands for the whole group of three, which admission lets in only together, so one
    // test decides whether all three rows appear.
    if (!stringValue(o, "refPath").empty()) {
      items.push_back({"Ref path", bd::Code(stringValue(o, "refPath"))});
      items.push_back({"Ref digest", bd::Code(stringValue(o, "refDigest"))});
      items.push_back({"Digest algorithm", bd::Text(stringValue(o, "digestAlgorithm"))});
    }
    // Added after the optional rows, so the annotations close the section whether or not the
    // overlay has a path. Texts only: items of another type are dropped by stringArray.
    items.push_back({"Caller annotations (untrusted)", bd::ListOrNone(stringArray(o, "callerAnnotations"), false)});
    sections.push_back(bd::Section(stringValue(o, "overlayId"), {bd::DefinitionList(items)}));
  }
  return bd::Concat(sections);
}

bd::Fragment nodeBody(const json::Value& node) {
  // Pieces are moved into the lists: a braced list would copy each once more.
  std::vector<bd::Fragment> details;
  // Room for the three headings and their three bodies pushed below.
  details.reserve(6);
  details.push_back(bd::Heading(3, "Source refs"));
  details.push_back(sourceRefsHTML(anyArray(node, "sourceRefs")));
  details.push_back(bd::Heading(3, "Overlays"));
  details.push_back(overlaysHTML(anyArray(node, "overlays")));
  details.push_back(bd::Heading(3, "Caller annotations (untrusted)"));
  details.push_back(bd::ListOrNone(stringArray(node, "callerAnnotations"), false));
  std::vector<bd::Fragment> parts;
  parts.reserve(2);
  // Source refs and overlays appear here by id alone; their full records are in the details part
  // that follows.
  parts.push_back(bd::DefinitionList({
      {"Kind", bd::Text(stringValue(node, "nodeKind"))},
      {"Parent", bd::Code(stringValue(node, "parentNodeId"))},
      {"Children", bd::ListOrNone(stringArray(node, "childNodeIds"), true)},
      {"Source refs", bd::ListOrNone(sourceRefIDs(node), true)},
      {"Overlays", bd::ListOrNone(overlayIDs(node), true)},
  }));
  parts.push_back(bd::Details("Source refs, overlays, and caller annotations", details));
  return bd::Concat(parts);
}

std::vector<bd::HierarchyItem> treeHierarchy(const json::List& nodes) {
  std::vector<bd::HierarchyItem> items;
  items.reserve(nodes.size());
  for (const json::Value& n : nodes) {
    // The link goes to the card group of the node's kind, not to the node itself. Its target is
    // made from "kind:" and the kind, so this text must stay the same as the group key in nodeCard
    // and in MadeCardGroup, or the link leads nowhere. Depth shows only as leading spaces in the
    // label.
    items.push_back({indentFor(intValue(n, "depth")) + stringValue(n, "label"), stringValue(n, "nodeKind"),
                     "#" + bd::FragmentID("kind:" + stringValue(n, "nodeKind"))});
  }
  return items;
}

std::vector<bd::HierarchyItem> countHierarchy(const json::List& nodes, std::string_view key, std::string_view prefix) {
  // The map gives one entry per value in ascending order, and a new count starts at 0. Kinds
  // "module_spec", "meta_spec", "module_spec" give "meta_spec" with 1 node, then "module_spec"
  // with 2. Nodes without the field are counted together under "".
  std::map<std::string, int64_t> counts;
  for (const json::Value& n : nodes) ++counts[stringValue(n, key)];
  std::vector<bd::HierarchyItem> items;
  for (const auto& [value, count] : counts) {
    // The prefix goes into the link target only, not into the label shown; with "kind:" it yields
    // the same group key that treeHierarchy links to.
    items.push_back({value, errors::Format("%d node(s)", {count}), "#" + bd::FragmentID(std::string(prefix) + value)});
  }
  return items;
}

// The filter values of one node: its kind and the first of its source roles,
// source kinds and overlay kinds.
std::vector<bd::FilterValue> nodeFilters(const json::Value& n, const std::vector<std::string>& roles,
                                         const std::vector<std::string>& refKinds,
                                         const std::vector<std::string>& overlayKinds) {
  // The kind is always given, while the other three are left out when the node has no source refs
  // or overlays. The names must match those of the filters made in document.
  std::vector<bd::FilterValue> filters = {{"node-kind", stringValue(n, "nodeKind")}};
  if (!roles.empty()) filters.push_back({"source-role", roles.front()});
  if (!refKinds.empty()) filters.push_back({"source-kind", refKinds.front()});
  if (!overlayKinds.empty()) filters.push_back({"overlay-kind", overlayKinds.front()});
  return filters;
}

std::vector<bd::FilterValue> nodeFilters(const json::Value& n) {
  return nodeFilters(n, sourceRolesForNode(n), sourceKindsForNode(n), overlayKindsForNode(n));
}

// Covers the node's own fields and the ids of its source refs and overlays, but not their labels,
// paths or annotations. A search for an annotation's words therefore does not find the node by
// this text.
std::string nodeSearchText(const json::Value& n) {
  std::vector<std::string> search = {stringValue(n, "nodeId"), stringValue(n, "label"), stringValue(n, "nodeKind"),
                                     stringValue(n, "parentNodeId")};
  const std::vector<std::string> refIDs = sourceRefIDs(n), ovIDs = overlayIDs(n);
  search.insert(search.end(), refIDs.begin(), refIDs.end());
  search.insert(search.end(), ovIDs.begin(), ovIDs.end());
  return bd::SearchText(search);
}

bd::Card nodeCard(const json::Value& n) {
  // The kind is needed twice, as the group's key and as its title. Both must agree with what
  // MadeCardGroup returns for the same node.
  const std::string kind = stringValue(n, "nodeKind");
  return {stringValue(n, "nodeId"), stringValue(n, "label"), "kind:" + kind, "Kind: " + kind, nodeBody(n),
          nodeSearchText(n),        nodeFilters(n)};
}

// Uses the same search text and filter values as nodeCard, so a search or filter treats a node's
// row and its card alike. The cells come in the order of table.Columns and carry the same keys.
bd::Row nodeRow(const json::Value& n) {
  const std::string nodeID = stringValue(n, "nodeId");
  return {nodeID,
          {bd::TableCell("node", nodeID, true),
           bd::TableCell("label", stringValue(n, "label"), false),
           bd::TableCell("kind", stringValue(n, "nodeKind"), false),
           bd::TableCell("depth", std::to_string(intValue(n, "depth")), false),
           {"sourceRefs", bd::ListOrNone(sourceRefIDs(n), true)},
           {"overlays", bd::ListOrNone(overlayIDs(n), true)}},
          nodeSearchText(n),
          nodeFilters(n)};
}

// Returns the page's document without download files; it makes its cards and
// table rows from `record`, which must outlive it, as the page is written.
bd::Document document(const json::Value& record) {
  // The functions stored below capture the list that `nodes` refers to, which lies in the record
  // or is the static empty one. That is why they still work after this function has returned.
  const json::List& nodes = anyArray(record, "nodes");
  // Collects the values the page offers as filter choices. Each node's own lists are free of
  // repeats, but the same value can come from many nodes, so the collected lists may repeat it.
  std::vector<std::string> kinds, roles, refKinds, overlayKinds;
  kinds.reserve(nodes.size());
  for (const json::Value& n : nodes) {
    std::vector<std::string> nodeRoles = sourceRolesForNode(n), nodeRefKinds = sourceKindsForNode(n),
                             nodeOverlayKinds = overlayKindsForNode(n);
    kinds.push_back(stringValue(n, "nodeKind"));
    roles.insert(roles.end(), nodeRoles.begin(), nodeRoles.end());
    refKinds.insert(refKinds.end(), nodeRefKinds.begin(), nodeRefKinds.end());
    overlayKinds.insert(overlayKinds.end(), nodeOverlayKinds.begin(), nodeOverlayKinds.end());
  }
  bd::Document doc;
  doc.Title = "Requirement Spec Tree View: " + stringValue(record, "treeId");
  doc.Authority = stringValue(record, "authority");
  doc.MadeCardCount = nodes.size();
  // Cards are made by index on request, so the document itself holds the node list's size and a
  // function, not a card for every node.
  doc.MakeCard = [&nodes](size_t i) { return nodeCard(nodes[i]); };
  // Gives the group of a card without building the card and its body. It must name the same key
  // and title as nodeCard does for that index.
  doc.MadeCardGroup = [&nodes](size_t i) {
    const std::string kind = stringValue(nodes[i], "nodeKind");
    return bd::CardGroupName{"kind:" + kind, "Kind: " + kind};
  };
  bd::Table table;
  // The keys here are the ones nodeRow puts on its cells; a new column needs a change in both
  // places, at the same position.
  table.Columns = {
      {"node", "Node"},        {"label", "Label"}, {"kind", "Kind"}, {"depth", "Depth"}, {"sourceRefs", "Source refs"},
      {"overlays", "Overlays"}};
  doc.MadeRowCount = nodes.size();
  doc.MakeRow = [&nodes](size_t i) { return nodeRow(nodes[i]); };
  // The counts come from the record's own members and are not recounted from the lists, so a
  // record without nodeCount shows 0 even if it has nodes.
  doc.SummaryItems = {
      bd::Summary("State", stringValue(record, "state"), false),
      bd::Summary("Root node", stringValue(record, "rootNodeId"), true),
      bd::Summary("Nodes", std::to_string(intValue(record, "nodeCount")), false),
      bd::Summary("Edges", std::to_string(intValue(record, "edgeCount")), false),
      bd::Summary("Overlays", std::to_string(intValue(record, "overlayCount")), false),
      bd::Summary("Max depth", std::to_string(intValue(record, "maxDepth")), false),
      bd::Summary("Caller annotations (untrusted)", joinedTexts(anyArray(record, "callerAnnotations"), "; "), false),
  };
  doc.HierarchySections = {{"Specification tree", treeHierarchy(nodes)},
                           {"Node kinds", countHierarchy(nodes, "nodeKind", "kind:")}};
  // The lists are moved out here, so they must not be read after this statement.
  doc.Filters = {bd::NewFilter("node-kind", "Node kind", std::move(kinds)),
                 bd::NewFilter("source-role", "Source role", std::move(roles)),
                 bd::NewFilter("source-kind", "Source kind", std::move(refKinds)),
                 bd::NewFilter("overlay-kind", "Overlay kind", std::move(overlayKinds))};
  doc.Table = std::move(table);
  doc.NonClaims = stringArray(record, "nonClaims");
  return doc;
}

}  // namespace

void writeMarkdown(const json::Value& record, const std::function<void(std::string_view)>& write) {
  namespace md = markdownfmt;
  // Every line but the last ends with a line feed; the last is empty.
  stablejson::PieceBuffer pieces(write);
  // The parts are views, many of them into temporary strings made in the call. Those live until
  // the call to line ends, so each part has to be appended within it. With no parts it writes just
  // the line feed of a blank line.
  const auto line = [&](std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) pieces.append(part);
    pieces.push_back('\n');
  };
  // Texts from the record pass through markdownfmt before they are joined with the Markdown
  // written here; new fields should follow the same way.
  line({"# Requirement Spec Tree View: ", md::Text(stringValue(record, "treeId"))});
  line({});
  line({"Authority: ", md::Text(stringValue(record, "authority"))});
  line({"State: ", md::Text(stringValue(record, "state"))});
  line({errors::Format("Nodes: %d", {intValue(record, "nodeCount")})});
  line({errors::Format("Edges: %d", {intValue(record, "edgeCount")})});
  line({errors::Format("Overlays: %d", {intValue(record, "overlayCount")})});
  line({errors::Format("Max depth: %d", {intValue(record, "maxDepth")})});
  line({});
  line({"## Specification Tree"});
  line({});
  for (const json::Value& n : anyArray(record, "nodes")) {
    // The indent makes the flat node list read as a nested one: a node at depth 1 starts with "- "
    // and one at depth 2 with "  - ". This relies on the record listing each node after its
    // parent, as no order is made here.
    const std::string prefix = indentFor(intValue(n, "depth")) + "- ";
    line({prefix, md::CodeSpan(stringValue(n, "nodeId")), " ", md::Text(stringValue(n, "label")), " (",
          md::Text(stringValue(n, "nodeKind")), ")"});
    line({prefix, "  Source refs: ", md::CodeListOrNone(sourceRefIDs(n))});
    line({prefix, "  Overlays: ", md::CodeListOrNone(overlayIDs(n))});
  }
  line({});
  line({"## Caller Annotations (Untrusted)"});
  line({});
  for (const json::Value& a : anyArray(record, "callerAnnotations")) {
    // The record's list is walked in place, without the copy that stringArray would make; items
    // that are not strings are skipped all the same.
    if (a.IsString()) line({"- ", md::Text(a.AsString())});
  }
  line({});
  line({"## View Non-Claims"});
  line({});
  for (const std::string& c : stringArray(record, "nonClaims")) line({"- ", md::Text(c)});
  // Hands over what is still in the buffer, so the caller has the whole text when this returns.
  pieces.Flush();
}

// Collects the pieces of writeMarkdown, so the two always give the same text.
std::string markdown(const json::Value& record) {
  std::string text;
  writeMarkdown(record, [&](std::string_view piece) { text += piece; });
  return text;
}

namespace {

// The page's document with its downloads but for the page's own copy: the
// page offers its Markdown and its own page without downloads.
bd::Document documentWithMarkdown(const json::Value& record, const std::string& treeID) {
  // The document and the download function added to it both refer to `record`, so the record has
  // to live until the page is written.
  bd::Document doc = document(record);
  // The Markdown is made a second time as the page is written, never held.
  doc.ExportFiles = {{"Download Markdown", bd::SafeFileName(treeID + ".md"), "",
                      [&record](const std::function<void(std::string_view)>& write) {
                        writeMarkdown(record, write);
                        // Adds one line feed after the text, so the downloaded file is one byte
                        // longer than what markdown returns for the same record.
                        write("\n");
                      }}};
  return doc;
}

}  // namespace

// Returns the whole page as one string. The tree id names both downloads, each passed through
// SafeFileName with its ending already attached.
std::string buildViewHTML(const json::Value& record) {
  const std::string treeID = stringValue(record, "treeId");
  return bd::HTMLWithOwnCopy(documentWithMarkdown(record, treeID), "Download HTML", bd::SafeFileName(treeID + ".html"));
}

// Passes the same document, label and file name as buildViewHTML; a change to one has to be made
// in the other for both to give the same page. The record is read while `write` is being called,
// so `write` must not change it.
void writeViewHTML(const json::Value& record, const std::function<void(std::string_view)>& write) {
  const std::string treeID = stringValue(record, "treeId");
  bd::WriteHTMLWithOwnCopy(documentWithMarkdown(record, treeID), "Download HTML", bd::SafeFileName(treeID + ".html"),
                           write);
}

}  // namespace corvane::requirementspectree
