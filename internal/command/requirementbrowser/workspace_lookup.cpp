// The lookup index of a workspace, its rows, the lookup query and the
// requirement pages.
#include <algorithm>

#include "internal/command/requirementbrowser/workspace.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::requirementbrowser::internal {
namespace {

constexpr size_t kMaxSearchBytes = 1024;
// A code point takes at most four bytes in UTF-8, so 256 of them fit the 1024-byte limit exactly.
// Raising one limit without the other would let the byte limit refuse text of an allowed length.
constexpr size_t kMaxSearchRunes = 256;

// Measures a value by encoding it in the compact layout. One byte of the encoder's output is left
// out, as the sums in NonClaimSupport need the length of the value as it stands inside a larger
// array.
int64_t CompactSize(const json::Value& value) {
  return static_cast<int64_t>(stablejson::MarshalLayout(value, stablejson::kLayoutCompact).size()) - 1;
}

// Encodes an object only the first time its key is seen. Entries are not refreshed, so a key must
// stand for the same object throughout the life of the cache; that holds because the index does
// not change once built.
int64_t CachedDefinitionSize(DefinitionSizeCache& cache, const std::string& sourceID, const std::string& id,
                             const json::Value& object) {
  auto key = std::make_pair(sourceID, id);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  int64_t size = CompactSize(object);
  cache.emplace(std::move(key), size);
  return size;
}

// Counts the code points of valid UTF-8; -1 for invalid text.
int64_t CodePoints(std::string_view text) {
  int64_t n = 0;
  for (size_t i = 0; i < text.size();) {
    unicodepolicy::Scalar s = unicodepolicy::NextScalar(text, i);
    if (!s.valid) return -1;
    i += s.size;
    ++n;
  }
  return n;
}

}  // namespace

// Leaves out the anchor's text: a row already carries the same words as its invariant.
json::Object AnchorValue(const WorkspaceAnchor& anchor) {
  return json::Object{{"anchorId", anchor.anchorID},         {"coordinateSpace", "resolved_requirement"},
                      {"jsonPointer", anchor.jsonPointer},   {"requirementId", anchor.requirementID},
                      {"sourceDigest", anchor.sourceDigest}, {"sourceId", anchor.sourceID}};
}

// Flattens the requirements of all sources into rows sorted by id and turns the specification tree
// into maps for nodes, children and sources. Positions in the sorted rows are what the page
// functions pass around, so the rows must not be reordered afterwards.
WorkspaceLookupIndex BuildWorkspaceLookupIndex(const requirementcontext::Snapshot& snapshot,
                                               std::map<std::string, WorkspaceAnchor, std::less<>>& anchors) {
  WorkspaceLookupIndex index;
  index.rootNodeID = snapshot.Tree.RootNodeID;
  // Maps source ids to current digests, so each requirement source finds its digest without
  // scanning the snapshot again.
  std::map<std::string, std::string, std::less<>> digests;
  for (const auto& source : snapshot.Sources) {
    if (source.Kind == "requirement_source") digests.emplace(source.SourceRef, source.CurrentDigest);
  }
  for (const auto& source : snapshot.RequirementSources) {
    std::string sourceID = source.SourceID();
    // One list per source, shared by its rows, instead of a copy in each of them.
    auto nonClaims = std::make_shared<const std::vector<std::string>>(source.NonClaims());
    index.definitions.emplace(sourceID, source.NonClaimDefinitions());
    auto digest = digests.find(sourceID);
    for (auto& requirement : source.Requirements()) {
      WorkspaceRequirement row;
      row.anchor.anchorID = "requirement:" + requirement.RequirementID + ":invariant";
      row.anchor.jsonPointer = "/invariant";
      row.anchor.requirementID = requirement.RequirementID;
      row.anchor.sourceID = sourceID;
      // A requirement source without an entry among the snapshot's sources gets an empty digest.
      row.anchor.sourceDigest = digest == digests.end() ? "" : digest->second;
      row.anchor.text = requirement.Invariant;
      // Lower-casing once here, by the same function that is applied to the search text, lets
      // MatchingRequirements compare with a plain substring search.
      row.searchFields[0] = unicodepolicy::SimpleLowerCase(requirement.RequirementID);
      row.searchFields[1] = unicodepolicy::SimpleLowerCase(requirement.OwnerID);
      row.searchFields[2] = unicodepolicy::SimpleLowerCase(requirement.Invariant);
      // The line break keeps neighbouring premises apart: "ab" and "cd" become "ab\ncd", so a
      // search for "bc" finds nothing.
      row.searchFields[3] = unicodepolicy::SimpleLowerCase(errors::JoinText(requirement.SharedPremises, "\n"));
      row.sourceID = sourceID;
      row.sourceNonClaims = nonClaims;
      index.owners.insert(requirement.OwnerID);
      index.lifecycleStates.insert(requirement.Lifecycle.State);
      anchors.emplace(row.anchor.anchorID, row.anchor);
      // Comes after every other use of the requirement, since the anchor, the search fields and
      // the facets above read members that the move may empty.
      row.requirement = std::move(requirement);
      index.rows.push_back(std::move(row));
    }
  }
  // Gives pages a fixed order by id, whatever order the sources came in.
  std::sort(index.rows.begin(), index.rows.end(), [](const WorkspaceRequirement& a, const WorkspaceRequirement& b) {
    return a.requirement.RequirementID < b.requirement.RequirementID;
  });
  for (const auto& node : snapshot.Tree.Nodes) {
    // The subscript creates an entry for each node; the erase below removes those left empty, so a
    // node in the map has at least one requirement source.
    auto& sources = index.sourcesByNode[node.NodeID];
    for (const auto& ref : node.SourceRefs) {
      if (ref.SourceRefKind == "source_id" && ref.SourceRole == "requirements") sources.push_back(ref.SourceID);
    }
    if (sources.empty()) index.sourcesByNode.erase(node.NodeID);
    index.nodes.emplace(node.NodeID, node);
  }
  for (const auto& edge : snapshot.Tree.Edges) index.children[edge.ParentNodeID].push_back(edge.ChildNodeID);
  for (auto& [parent, kids] : index.children) {
    std::sort(kids.begin(), kids.end(), [&](const std::string& a, const std::string& b) {
      // The id breaks ties, so the order does not depend on how the edges were listed: b and a
      // with order 10 and c with order 5 become c, a, b. The lookup relies on every child being a
      // listed node, as at() throws for an unknown key.
      int64_t da = index.nodes.at(a).DisplayOrder, db = index.nodes.at(b).DisplayOrder;
      return da != db ? da < db : a < b;
    });
  }
  return index;
}

// Non-claim references go out as ids only; their statements travel once per page in the list made
// by NonClaimSupport, not in each row.
json::Object RequirementRowValue(const WorkspaceRequirement& row) {
  const auto& r = row.requirement;
  return json::Object{{"anchor", AnchorValue(row.anchor)},
                      {"claimLevel", r.ClaimLevel},
                      {"externalNonClaimRefs", admit::StringSliceToAny(r.ExternalNonClaimRefs)},
                      {"invariant", r.Invariant},
                      {"lifecycleState", r.Lifecycle.State},
                      {"nonClaimRefs", admit::StringSliceToAny(r.NonClaimRefs)},
                      {"nonClaims", admit::StringSliceToAny(r.NonClaims)},
                      {"ownerId", r.OwnerID},
                      {"requirementId", r.RequirementID},
                      {"sharedPremises", admit::StringSliceToAny(r.SharedPremises)},
                      {"sourceNonClaims", admit::StringSliceToAny(*row.sourceNonClaims)}};
}

// Gathers the non-claim ids used by the chosen rows by source, resolves them to statements and
// adds up the encoded length while it builds the list. The length must match the encoded list
// exactly, so a change to the object's shape has to be made in the measured objects as well.
json::List NonClaimSupport(const WorkspaceLookupIndex& index, const std::vector<size_t>& positions,
                           DefinitionSizeCache& cache, int64_t& size) {
  std::map<std::string, std::vector<std::string>> refs;
  for (size_t at : positions) {
    const WorkspaceRequirement& row = index.rows[at];
    // Skipped before the subscript below, which would otherwise add the source with an empty id
    // list and put a useless object in the answer.
    if (row.requirement.NonClaimRefs.empty()) continue;
    auto& list = refs[row.sourceID];
    list.insert(list.end(), row.requirement.NonClaimRefs.begin(), row.requirement.NonClaimRefs.end());
  }
  json::List out;
  // Starts with the two brackets of the outer list, which is the whole length when no row refers
  // to a non-claim.
  size = 2;
  // The map hands out sources in id order. at() finds each one, because the index stores the
  // definitions of a source before it makes rows from it.
  for (const auto& [sourceID, ids] : refs) {
    auto selected = index.definitions.at(sourceID).Select(ids).Definitions();
    json::Object empty{{"definitions", json::List{}}, {"sourceId", sourceID}};
    // The shell with an empty definitions list is cached under an empty non-claim id. Its length
    // already includes the inner brackets, so only the definitions and their commas are added
    // below.
    int64_t objectSize = CachedDefinitionSize(cache, sourceID, "", empty);
    json::List definitions;
    for (size_t i = 0; i < selected.size(); ++i) {
      json::Object d{{"nonClaimId", selected[i].NonClaimID}, {"statement", selected[i].Statement}};
      // The comma is counted from the second definition on. A shell of 33 bytes with definitions
      // of 50 and 60 gives 33 + 50 + 1 + 60 = 144; followed by an object of 100, the list comes to
      // 2 + 144 + 1 + 100 = 247.
      objectSize += CachedDefinitionSize(cache, sourceID, selected[i].NonClaimID, d) + (i > 0 ? 1 : 0);
      definitions.push_back(std::move(d));
    }
    if (!out.empty()) size += 1;
    size += objectSize;
    out.push_back(json::Object{{"definitions", std::move(definitions)}, {"sourceId", sourceID}});
  }
  return out;
}

// Returns a query in which an empty string means that the filter is not set, so an absent query
// selects every row with default paging.
WorkspaceLookupQuery AdmitWorkspaceLookupQuery(const json::Value* raw, const WorkspaceLookupIndex& index) {
  WorkspaceLookupQuery q;
  if (raw == nullptr || raw->IsNull()) return q;
  if (!raw->IsObject()) throw errors::Error("browser lookup query must be an object");
  const json::Object& o = raw->AsObject();
  admit::KnownKeys(
      o, {"edgeOffset", "lifecycleState", "maxEdges", "maxRecords", "nodeId", "offset", "ownerId", "searchText"},
      "browser lookup query");
  json::Object paging;
  // Copies just the paging members into an object of their own, because AdmitProjectionQuery knows
  // only those four keys. Their limits and defaults thus stay in one place.
  for (const char* key : {"edgeOffset", "maxEdges", "maxRecords", "offset"}) {
    if (const json::Value* v = raw->Find(key)) paging[key] = *v;
  }
  json::Value pagingValue(std::move(paging));
  q.page = AdmitProjectionQuery(&pagingValue);
  if (const json::Value* v = raw->Find("searchText")) {
    // The cheap tests come first: type, then bytes, then decoding, so an oversized text is not
    // decoded. Invalid UTF-8 counts as -1 and gets the same message as text that is too long.
    if (!v->IsString() || v->AsString().size() > kMaxSearchBytes || CodePoints(v->AsString()) < 0 ||
        CodePoints(v->AsString()) > static_cast<int64_t>(kMaxSearchRunes)) {
      throw errors::Error("browser search text exceeds its type or size contract");
    }
    std::string_view text = v->AsString();
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    size_t first = text.find_first_not_of(kSpace);
    // Text made up only of spaces leaves the search filter unset instead of being refused.
    if (first != std::string_view::npos) {
      admit::NonEmptyText(*v, "browser search text");
      // Trims the ends and keeps inner spaces. For "  Foo Bar " the first kept position is 2 and
      // the last is 8, so the length is 8 - 2 + 1 = 7 and the search text becomes "foo bar".
      text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
      q.searchText = unicodepolicy::SimpleLowerCase(text);
    }
  }
  if (const json::Value* v = raw->Find("nodeId")) {
    q.nodeID = admit::RuleID(*v, "browser lookup nodeId");
  }
  if (const json::Value* v = raw->Find("ownerId")) {
    q.ownerID = admit::RuleID(*v, "browser lookup ownerId");
  }
  // An id that the workspace does not know is an error, not an empty page, so a mistyped filter is
  // not taken for one without matches.
  if (!q.nodeID.empty() && !index.nodes.contains(q.nodeID)) throw errors::Error("browser lookup node is unknown");
  if (!q.ownerID.empty() && !index.owners.contains(q.ownerID)) throw errors::Error("browser lookup owner is unknown");
  if (const json::Value* v = raw->Find("lifecycleState")) {
    // Checked against the four fixed words, not the states found in the index, so a valid state
    // that no requirement has gives an empty page.
    if (!v->IsString() || (v->AsString() != "active" && v->AsString() != "deprecated" && v->AsString() != "removed" &&
                           v->AsString() != "superseded")) {
      throw errors::Error("browser lookup lifecycleState must be one of: active, deprecated, removed, superseded");
    }
    q.lifecycleState = v->AsString();
  }
  return q;
}

// Returns positions in index.rows in ascending order, hence by requirement id. The filters that
// are set must all hold for a row.
std::vector<size_t> MatchingRequirements(const WorkspaceLookupIndex& index, const WorkspaceLookupQuery& query) {
  std::set<std::string, std::less<>> sources;
  if (!query.nodeID.empty()) {
    // Walks the chosen node and its descendants with an explicit stack and collects their sources;
    // the order of the walk does not matter, as the result is a set.
    std::vector<std::string> stack{query.nodeID};
    std::set<std::string, std::less<>> seen;
    while (!stack.empty()) {
      std::string node = std::move(stack.back());
      stack.pop_back();
      // A node reached by a second path is dropped here, which also ends the walk if the edges
      // form a cycle.
      if (!seen.insert(node).second) continue;
      if (auto it = index.sourcesByNode.find(node); it != index.sourcesByNode.end()) {
        sources.insert(it->second.begin(), it->second.end());
      }
      if (auto it = index.children.find(node); it != index.children.end()) {
        stack.insert(stack.end(), it->second.begin(), it->second.end());
      }
    }
  }
  std::vector<size_t> out;
  for (size_t i = 0; i < index.rows.size(); ++i) {
    const WorkspaceRequirement& row = index.rows[i];
    // Tests the query's node id and not whether the set is empty: a node whose subtree has no
    // requirement sources must match nothing, not everything.
    if (!query.nodeID.empty() && !sources.contains(row.sourceID)) continue;
    if (!query.ownerID.empty() && row.requirement.OwnerID != query.ownerID) continue;
    if (!query.lifecycleState.empty() && row.requirement.Lifecycle.State != query.lifecycleState) continue;
    if (!query.searchText.empty() &&
        std::none_of(std::begin(row.searchFields), std::end(row.searchFields),
                     [&](const std::string& f) { return f.find(query.searchText) != std::string::npos; })) {
      continue;
    }
    out.push_back(i);
  }
  return out;
}

WorkspacePage WorkspaceRequirementPage(std::shared_ptr<const WorkspaceSession> session, std::vector<size_t> matches,
                                       const ProjectionQuery& query) {
  // The match list and the size cache are held by shared pointers, so copies of the page's
  // functions, such as those made by the coverage page, use the same data. The captured session
  // pointer keeps the rows alive as long as the page.
  auto shared = std::make_shared<std::vector<size_t>>(std::move(matches));
  auto cache = std::make_shared<DefinitionSizeCache>();
  WorkspacePage page;
  page.count = static_cast<int64_t>(shared->size());
  page.offset = query.offset;
  page.limit = query.maxRecords;
  page.rowsKey = "requirements";
  // The index counts from the start of the matches, not from the page's offset; the offset is
  // passed on for the caller to add.
  page.row = [session, shared](int64_t i) { return RequirementRowValue(session->lookup.rows[(*shared)[i]]); };
  page.projection = [session, shared, cache, offset = query.offset](int64_t rows) {
    const WorkspaceLookupIndex& index = session->lookup;
    size_t start = std::min<size_t>(shared->size(), static_cast<size_t>(offset));
    // The clamped start makes this subtraction well defined for an offset past the end, where zero
    // rows is the only count accepted.
    if (shared->size() - start < static_cast<size_t>(rows))
      throw errors::Error("browser lookup selection exceeds matching rows");
    std::vector<size_t> positions(shared->begin() + static_cast<ptrdiff_t>(start),
                                  shared->begin() + static_cast<ptrdiff_t>(start) + rows);
    int64_t supportSize = 0;
    // The cache is shared between calls, so when the projection is asked for again with another
    // row count, definitions measured before are not encoded again.
    json::List support = NonClaimSupport(index, positions, *cache, supportSize);
    int64_t available = static_cast<int64_t>(index.rows.size());
    int64_t matching = static_cast<int64_t>(shared->size());
    int64_t selected = rows;
    WorkspaceProjection p;
    // With 100 rows in the workspace, 40 matching and 25 on the page, 60 are filtered out, 75
    // omitted in all and 15 omitted from the matches. That last number includes matches before the
    // offset as well as after the page.
    p.value = json::Object{{"authority", "lookup_fragment_only"},
                           {"availableRequirementCount", available},
                           {"filteredOutRequirementCount", available - matching},
                           {"matchingRequirementCount", matching},
                           {"nonClaimDefinitionsBySource", std::move(support)},
                           {"omittedRequirementCount", available - selected},
                           {"pageOmittedRequirementCount", matching - selected},
                           {"projectionKind", "tessal.requirement-browser-requirement-fragment"},
                           {"requirements", json::List{}},
                           {"selectedRequirementCount", selected}};
    // Measured against the whole workspace, not the matches, so a filtered answer that shows each
    // of its matches is still partial if the filter left rows out.
    p.state = selected == available ? "complete" : "partial_with_omissions";
    p.encodedArrayBytes["nonClaimDefinitionsBySource"] = supportSize;
    return p;
  };
  return page;
}

WorkspacePage WorkspaceLookupPage(std::shared_ptr<const WorkspaceSession> session, const WorkspaceLookupQuery& query) {
  // Needs a statement of its own: the next line moves the session pointer away, and the search
  // still reads the index through it.
  std::vector<size_t> matches = MatchingRequirements(session->lookup, query);
  return WorkspaceRequirementPage(std::move(session), std::move(matches), query.page);
}

}  // namespace corvane::requirementbrowser::internal
