// Non-claim definitions, the reference graph with its closure, and the rule
// that no effective non-claim occurs twice in one scope.
#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/requirementsourcemodel/internal.h"

namespace corvane::requirementsourcemodel {

namespace {

// Compares all five fields, so two edges tie only when they are wholly equal. ReferenceEdgeView
// sorts by kind, from id and to id alone and still reaches the same order, because
// emitReferenceEdges gives each edge kind one fixed pair of end kinds.
bool edgeLess(const ReferenceEdge& a, const ReferenceEdge& b) {
  return std::tie(a.Kind, a.From.Kind, a.From.ID, a.To.Kind, a.To.ID) <
         std::tie(b.Kind, b.From.Kind, b.From.ID, b.To.Kind, b.To.ID);
}

// Turns an edge back into the model path of the list that holds the reference, so a dangling
// reference is reported at its owner. The source needs no id in its path; the other owners are
// named by `fromID`.
std::string nonClaimReferencePath(std::string_view kind, std::string_view fromID) {
  if (kind == "source_nonclaim") return "sourceNonClaimRefs";
  if (kind == "requirement_nonclaim") return identified("requirements", fromID) + ".nonClaimRefs";
  if (kind == "scenario_nonclaim") return identified("scenarios", fromID) + ".nonClaimRefs";
  if (kind == "derivation_nonclaim") return identified("derivations", fromID) + ".nonClaimRefs";
  return "references";
}

// `path` gives the failure path; it is called only for a failure. Only the
// statements of references are looked for, so a scope without references has
// nothing to check. A scope fails when two of its references' statements are
// equal or one equals a direct non-claim: the statements are held in a set and
// the direct non-claims looked up in it, so the set follows the references,
// not a direct list of thousands of short texts.
template <typename Statements, typename Path>
void validateNonClaimScope(const std::vector<std::string>& direct, const std::vector<std::string>& refs,
                           const Statements& statements, const Path& path) {
  if (refs.empty()) return;
  // Holds views of the statements, not copies, so `statements` must stay unchanged until the call
  // ends.
  std::unordered_set<std::string_view, keyedhash::TextHash> referenced;
  for (const std::string& ref : refs) {
    // `statements` may be a hash map of views or an ordered map of strings; this function needs no
    // more of it than `find` by a string and a value that converts to a view.
    auto it = statements.find(ref);
    // An id without a statement is skipped here because it is a different failure:
    // validateReferences and ValidateResolvedNonClaimScope report it as dangling_nonclaim_ref.
    if (it == statements.end()) continue;
    std::string_view statement = it->second;
    // Equality is by statement text, not by id. If NCL-A and NCL-B both state "No uptime promise",
    // the first insert succeeds and the second returns false, which fails the scope although the
    // ids differ.
    if (!referenced.insert(statement).second) fail("duplicate_effective_nonclaim", path());
  }
  if (referenced.empty()) return;
  for (const std::string& text : direct) {
    // Direct texts are compared with the referenced statements only, not with each other.
    if (referenced.contains(text)) fail("duplicate_effective_nonclaim", path());
  }
}

}  // namespace

// Checks the definitions in the order given and sorts them only afterwards, so an index in a
// failure path is the position in the caller's list. When `ids` is given, the accepted ids are
// also left there for later reference checks.
std::vector<NonClaimDefinition> normalizeDefinitions(std::vector<NonClaimDefinition> definitions,
                                                     std::unordered_set<std::string, keyedhash::TextHash>* ids) {
  std::unordered_set<std::string, keyedhash::TextHash> local;
  // With a caller's set, ids already in it count as taken too; without one, uniqueness is judged
  // within this list alone.
  std::unordered_set<std::string, keyedhash::TextHash>& seen = ids ? *ids : local;
  for (size_t i = 0; i < definitions.size(); ++i) {
    NonClaimDefinition& d = definitions[i];
    std::string base = indexed("nonClaimDefinitions", i) + ".";
    canonicalID(d.NonClaimID, "NCL-", base + "nonClaimId");
    // Stands between the two canonical checks, so a definition with a repeated id and a bad
    // statement is reported as duplicate_id.
    if (seen.count(d.NonClaimID)) fail("duplicate_id", "nonClaimDefinitions");
    canonicalText(d.Statement, base + "statement", false, false);
    // The set stores its own copy of the id, so sorting the definitions below does not disturb it.
    seen.insert(d.NonClaimID);
  }
  // The ids are unique by now, so the order is fully determined even though std::sort is not
  // stable.
  std::sort(definitions.begin(), definitions.end(),
            [](const auto& a, const auto& b) { return a.NonClaimID < b.NonClaimID; });
  return definitions;
}

std::vector<NonClaimDefinition> NormalizeNonClaimDefinitions(std::vector<NonClaimDefinition> values) {
  Limits limits = DefaultLimits();
  // Both budgets are checked before any definition is normalized or hashed, so an oversized list
  // is refused early. A list of exactly MaxDefinitions entries passes.
  if (values.size() > static_cast<size_t>(limits.MaxDefinitions))
    fail("definition_budget_exceeded", "nonClaimDefinitions");
  uint64_t bytes = 0;
  for (const auto& d : values) {
    bytes += d.NonClaimID.size() + d.Statement.size();
    // Tested after each definition, so the sum stops at the first one that crosses the limit; a
    // total equal to the limit is accepted.
    if (bytes > static_cast<uint64_t>(limits.MaxTotalTextBytes)) fail("text_budget_exceeded", "nonClaimDefinitions");
  }
  return normalizeDefinitions(std::move(values), nullptr);
}

// The single place that decides which edges exist. Counting, building and view collection all walk
// it, so they agree on the edges and their order. The kinds are string literals and may be kept as
// pointers; the ids are passed as views and must be copied if they are to outlive the inputs.
// Sinks capture nothing and reach their state through `context`.
void emitReferenceEdges(const std::string& sourceID, const std::vector<std::string>& sourceNonClaimRefs,
                        const std::vector<detail::StoredGroup>& groups,
                        const std::vector<RequirementView>& requirements, const std::vector<Scenario>& scenarios,
                        const std::vector<Derivation>& derivations, EdgeSink add, void* context) {
  for (const auto& r : sourceNonClaimRefs) add(context, "source_nonclaim", "source", sourceID, "nonclaim", r);
  for (const detail::StoredGroup& g : groups) {
    // An empty profile id means the group uses no profile, so there is no edge to emit.
    if (!g.ProfileID.empty()) add(context, "group_profile", "group", g.GroupID, "profile", g.ProfileID);
    for (const detail::StoredMember& m : g.Members)
      add(context, "group_member", "group", g.GroupID, "requirement", m.RequirementID);
  }
  for (const RequirementView& r : requirements) {
    // Reads the requirement's effective list, so a reference declared once in a profile yields one
    // edge for each requirement that takes it from there: three such members give three edges.
    for (const auto& n : r.pick(&MetadataFields::NonClaimRefs))
      add(context, "requirement_nonclaim", "requirement", r.id(), "nonclaim", n);
    // validateReferences checks these edges, like those from scenarios and derivations to
    // requirements, only for repeats; it does not look up whether the requirement exists.
    for (const auto& x : r.pick(&MetadataFields::Lifecycle).ReplacementRequirementIDs)
      add(context, "lifecycle_replacement", "requirement", r.id(), "requirement", x);
  }
  for (const Scenario& s : scenarios) {
    for (const auto& x : s.RequirementIDs)
      add(context, "scenario_requirement", "scenario", s.ScenarioID, "requirement", x);
    for (const auto& x : s.VocabularyRefs) add(context, "scenario_vocabulary", "scenario", s.ScenarioID, "term", x);
    for (const auto& x : s.NonClaimRefs) add(context, "scenario_nonclaim", "scenario", s.ScenarioID, "nonclaim", x);
  }
  for (const Derivation& d : derivations) {
    for (const auto& x : d.RequirementIDs)
      add(context, "derivation_requirement", "derivation", d.DerivationID, "requirement", x);
    for (const auto& x : d.NonClaimRefs)
      add(context, "derivation_nonclaim", "derivation", d.DerivationID, "nonclaim", x);
  }
}

// Runs the real walk with a sink that only counts, so the number cannot drift from what is
// emitted. Two source references and one group with a profile and three members give 2 + 1 + 3 =
// 6, before the edges of requirements, scenarios and derivations.
size_t countReferenceEdges(const std::string& sourceID, const std::vector<std::string>& sourceNonClaimRefs,
                           const std::vector<detail::StoredGroup>& groups,
                           const std::vector<RequirementView>& requirements, const std::vector<Scenario>& scenarios,
                           const std::vector<Derivation>& derivations) {
  size_t count = 0;
  emitReferenceEdges(
      sourceID, sourceNonClaimRefs, groups, requirements, scenarios, derivations,
      [](void* context, const char*, const char*, std::string_view, const char*, std::string_view) {
        ++*static_cast<size_t*>(context);
      },
      &count);
  return count;
}

std::vector<ReferenceEdge> buildReferenceEdges(const std::string& sourceID,
                                               const std::vector<std::string>& sourceNonClaimRefs,
                                               const std::vector<detail::StoredGroup>& groups,
                                               const std::vector<RequirementView>& requirements,
                                               const std::vector<Scenario>& scenarios,
                                               const std::vector<Derivation>& derivations) {
  std::vector<ReferenceEdge> edges;
  // Walks the inputs once more in exchange for a single allocation of the right size.
  edges.reserve(countReferenceEdges(sourceID, sourceNonClaimRefs, groups, requirements, scenarios, derivations));
  emitReferenceEdges(
      sourceID, sourceNonClaimRefs, groups, requirements, scenarios, derivations,
      [](void* context, const char* kind, const char* fromKind, std::string_view fromID, const char* toKind,
         std::string_view toID) {
        // Copies the kinds and ids into owned strings, so the result does not depend on the
        // lifetime of the inputs.
        static_cast<std::vector<ReferenceEdge>*>(context)->push_back(
            ReferenceEdge{kind, {fromKind, std::string(fromID)}, {toKind, std::string(toID)}});
      },
      &edges);
  std::sort(edges.begin(), edges.end(), edgeLess);
  return edges;
}

namespace {

// Equal pointers settle the common case cheaply. Different pointers prove nothing, since equal
// literals need not share an address, so the characters are then compared.
int compareKinds(const char* a, const char* b) { return a == b ? 0 : std::strcmp(a, b); }

// The edges as views, reserved to their exact count and sorted; with
// `withGroups` false, the edges of groups to their members and profiles are
// left out.
std::vector<ReferenceEdgeView> collectEdgeViews(const std::string& sourceID,
                                                const std::vector<std::string>& sourceNonClaimRefs,
                                                const std::vector<detail::StoredGroup>& groups,
                                                const std::vector<RequirementView>& requirements,
                                                const std::vector<Scenario>& scenarios,
                                                const std::vector<Derivation>& derivations, bool withGroups) {
  // State shared by the two passes below: the first raises `count`, the second appends to `out`.
  struct collector {
    bool withGroups;
    size_t count = 0;
    std::vector<ReferenceEdgeView>* out = nullptr;  // null while counting
  };
  // One sink serves both passes, so the filter drops the same edges each time and the count
  // matches what is stored.
  static constexpr EdgeSink add = [](void* context, const char* kind, const char*, std::string_view fromID,
                                     const char* toKind, std::string_view toID) {
    collector& c = *static_cast<collector*>(context);
    if (!c.withGroups) {
      const std::string_view k = kind;
      if (k == "group_member" || k == "group_profile") return;
      // A non-claim reference ends at a non-claim, a vocabulary reference at
      // a term: checked as the edge is met, since the view keeps no end kind.
      const std::string_view role = toKind;
      // Reads as a choice: for a kind ending in "_nonclaim" the end must be a non-claim, otherwise
      // only "scenario_vocabulary" is restricted. So "scenario_requirement" passes with any end
      // kind. A mismatch already fails in the counting pass.
      if (k.ends_with("_nonclaim") ? role != "nonclaim" : k == "scenario_vocabulary" && role != "term")
        fail("invalid_reference_role", "references");
    }
    if (c.out) {
      c.out->push_back(ReferenceEdgeView{kind, fromID, toID});
    } else {
      ++c.count;
    }
  };
  collector c{withGroups};
  emitReferenceEdges(sourceID, sourceNonClaimRefs, groups, requirements, scenarios, derivations, add, &c);
  std::vector<ReferenceEdgeView> edges;
  edges.reserve(c.count);
  // Switches the sink from counting to storing; it must follow the reserve, which needs the
  // finished count.
  c.out = &edges;
  emitReferenceEdges(sourceID, sourceNonClaimRefs, groups, requirements, scenarios, derivations, add, &c);
  std::sort(edges.begin(), edges.end());
  return edges;
}

}  // namespace

// The end kinds are not compared because the edge kind fixes them.
bool operator==(const ReferenceEdgeView& a, const ReferenceEdgeView& b) {
  return a.fromID == b.fromID && a.toID == b.toID && compareKinds(a.kind, b.kind) == 0;
}

bool operator<(const ReferenceEdgeView& a, const ReferenceEdgeView& b) {
  // strcmp orders by unsigned bytes, as std::string does, which keeps this order in step with
  // edgeLess.
  if (const int kind = compareKinds(a.kind, b.kind); kind != 0) return kind < 0;
  return std::tie(a.fromID, a.toID) < std::tie(b.fromID, b.toID);
}

// Gives the edges of buildReferenceEdges in the same order without copying their text. The views
// are valid only while the strings passed in live unchanged.
std::vector<ReferenceEdgeView> sortedReferenceEdgeViews(const std::string& sourceID,
                                                        const std::vector<std::string>& sourceNonClaimRefs,
                                                        const std::vector<detail::StoredGroup>& groups,
                                                        const std::vector<RequirementView>& requirements,
                                                        const std::vector<Scenario>& scenarios,
                                                        const std::vector<Derivation>& derivations) {
  return collectEdgeViews(sourceID, sourceNonClaimRefs, groups, requirements, scenarios, derivations, true);
}

void validateReferences(const std::string& sourceID, const std::vector<std::string>& sourceNonClaimRefs,
                        const std::vector<detail::StoredGroup>& groups,
                        const std::vector<RequirementView>& requirements, const std::vector<Scenario>& scenarios,
                        const std::vector<Derivation>& derivations,
                        const std::unordered_set<std::string, keyedhash::TextHash>& definitions,
                        const std::unordered_set<std::string, keyedhash::TextHash>& vocabulary) {
  // The edges are checked as views into the model's strings, reserved to
  // their count: only their number, not their text, is held again. The edges
  // of groups to their members and profiles are left out: no rule below reads
  // their kinds, and none of them can repeat, since a requirement id belongs
  // to one member of one group and a group id, with its one profile, to one
  // group.
  const std::vector<ReferenceEdgeView> edges =
      collectEdgeViews(sourceID, sourceNonClaimRefs, groups, requirements, scenarios, derivations, false);
  // Views of the caller's ids let the edges' string views be looked up directly, without building
  // a std::string for each lookup.
  std::unordered_set<std::string_view, keyedhash::TextHash> definitionIDs(definitions.begin(), definitions.end());
  std::unordered_set<std::string_view, keyedhash::TextHash> termIDs(vocabulary.begin(), vocabulary.end());
  std::unordered_set<std::string_view, keyedhash::TextHash> referencedDefinitions;
  std::unordered_set<std::string_view, keyedhash::TextHash> referencedTerms;
  for (size_t i = 0; i < edges.size(); ++i) {
    const ReferenceEdgeView& e = edges[i];
    // As a string view, the kind is compared by content below; comparing the raw pointers would
    // compare addresses.
    const std::string_view kind = e.kind;
    // Edges are sorted, so an equal edge can only be the previous one.
    if (i > 0 && edges[i - 1] == e) fail("duplicate_reference_edge", "references");
    if (kind == "source_nonclaim" || kind == "requirement_nonclaim" || kind == "scenario_nonclaim" ||
        kind == "derivation_nonclaim") {
      // Edges come sorted by kind, so which failure is reported first does not depend on document
      // order: with dangling references in both the source and a requirement,
      // "requirement_nonclaim" sorts before "source_nonclaim" and is named.
      if (!definitionIDs.count(e.toID)) fail("dangling_nonclaim_ref", nonClaimReferencePath(kind, e.fromID));
      // Several owners may cite one definition; a set keeps it once, and one citation is enough
      // for the check below.
      referencedDefinitions.insert(e.toID);
    } else if (kind == "scenario_vocabulary") {
      if (!termIDs.count(e.toID)) fail("dangling_vocabulary_ref", "references");
      referencedTerms.insert(e.toID);
    }
  }
  std::vector<std::string_view> defs(definitions.begin(), definitions.end());
  // A hash set has no dependable iteration order. Sorting makes the failure name the smallest
  // unreferenced id every time.
  std::sort(defs.begin(), defs.end());
  for (std::string_view id : defs)
    if (!referencedDefinitions.count(id)) fail("unreferenced_definition", identified("nonClaimDefinitions", id));
  std::vector<std::string_view> terms(vocabulary.begin(), vocabulary.end());
  // Sorted for the same reason as the definitions above.
  std::sort(terms.begin(), terms.end());
  for (std::string_view id : terms)
    if (!referencedTerms.count(id)) fail("unreferenced_vocabulary", identified("vocabulary", id));
}

// Treats the source and each requirement as separate scopes, so one statement may stand in the
// source and again in a requirement. Scenarios and derivations are not compared here.
void validateNonClaimScopes(const std::vector<std::string>& source, const std::vector<std::string>& sourceRefs,
                            const std::vector<NonClaimDefinition>& definitions,
                            const std::vector<RequirementView>& requirements) {
  // Keys and values are views into `definitions`, built once and shared by all scopes.
  std::unordered_map<std::string_view, std::string_view, keyedhash::TextHash> statements;
  for (const auto& d : definitions) statements[d.NonClaimID] = d.Statement;
  validateNonClaimScope(source, sourceRefs, statements, [] { return std::string("sourceNonClaimRefs"); });
  for (const RequirementView& r : requirements)
    validateNonClaimScope(r.pick(&MetadataFields::NonClaims), r.pick(&MetadataFields::NonClaimRefs), statements,
                          [&] { return identified("requirements", r.id()) + ".nonClaimRefs"; });
}

void ValidateResolvedNonClaimScope(const std::vector<std::string>& direct, const std::vector<std::string>& refs,
                                   const std::map<std::string, std::string, std::less<>>& statements) {
  // The normalized lists serve only for comparison. Any difference from the input, such as
  // references out of order, means that the caller did not pass canonical form, and it is refused
  // rather than corrected.
  std::vector<std::string> normalizedDirect = normalizeTexts(direct, "nonClaims", true, false);
  std::vector<std::string> normalizedRefs = normalizeIDs(refs, "NCL-", "nonClaimRefs", true);
  if (normalizedDirect != direct) fail("noncanonical_nonclaim_scope", "nonClaimRefs");
  if (normalizedRefs != refs) fail("noncanonical_nonclaim_scope", "nonClaimRefs");
  // Must come before the scope check, which skips references without a statement and would let
  // them pass unnoticed.
  for (const std::string& ref : refs)
    if (!statements.count(ref)) fail("dangling_nonclaim_ref", "nonClaimRefs");
  validateNonClaimScope(direct, refs, statements, [] { return std::string("nonClaimRefs"); });
}

}  // namespace corvane::requirementsourcemodel
