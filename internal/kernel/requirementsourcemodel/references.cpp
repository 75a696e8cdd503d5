// Non-claim definitions, the reference graph with its closure, and the rule
// that no effective non-claim occurs twice in one scope.
#include <algorithm>
#include <map>
#include <tuple>

#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/requirementsourcemodel/internal.h"

namespace corvane::requirementsourcemodel {

namespace {

bool edgeLess(const ReferenceEdge& a, const ReferenceEdge& b) {
  return std::tie(a.Kind, a.From.Kind, a.From.ID, a.To.Kind, a.To.ID) <
         std::tie(b.Kind, b.From.Kind, b.From.ID, b.To.Kind, b.To.ID);
}

// A reference edge as views: the kinds are the built-in texts, the ids view
// the model's strings.
struct EdgeView {
  std::string_view kind;
  std::string_view fromKind;
  std::string_view fromID;
  std::string_view toKind;
  std::string_view toID;
  bool operator==(const EdgeView&) const = default;
  bool operator<(const EdgeView& b) const {
    return std::tie(kind, fromKind, fromID, toKind, toID) < std::tie(b.kind, b.fromKind, b.fromID, b.toKind, b.toID);
  }
};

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
  std::unordered_set<std::string_view, keyedhash::TextHash> referenced;
  for (const std::string& ref : refs) {
    auto it = statements.find(ref);
    if (it == statements.end()) continue;
    std::string_view statement = it->second;
    if (!referenced.insert(statement).second) fail("duplicate_effective_nonclaim", path());
  }
  if (referenced.empty()) return;
  for (const std::string& text : direct) {
    if (referenced.contains(text)) fail("duplicate_effective_nonclaim", path());
  }
}

}  // namespace

std::vector<NonClaimDefinition> normalizeDefinitions(std::vector<NonClaimDefinition> definitions,
                                                     std::unordered_set<std::string, keyedhash::TextHash>* ids) {
  std::unordered_set<std::string, keyedhash::TextHash> local;
  std::unordered_set<std::string, keyedhash::TextHash>& seen = ids ? *ids : local;
  for (size_t i = 0; i < definitions.size(); ++i) {
    NonClaimDefinition& d = definitions[i];
    std::string base = indexed("nonClaimDefinitions", i) + ".";
    canonicalID(d.NonClaimID, "NCL-", base + "nonClaimId");
    if (seen.count(d.NonClaimID)) fail("duplicate_id", "nonClaimDefinitions");
    canonicalText(d.Statement, base + "statement", false, false);
    seen.insert(d.NonClaimID);
  }
  std::sort(definitions.begin(), definitions.end(),
            [](const auto& a, const auto& b) { return a.NonClaimID < b.NonClaimID; });
  return definitions;
}

std::vector<NonClaimDefinition> NormalizeNonClaimDefinitions(std::vector<NonClaimDefinition> values) {
  Limits limits = DefaultLimits();
  if (values.size() > static_cast<size_t>(limits.MaxDefinitions))
    fail("definition_budget_exceeded", "nonClaimDefinitions");
  uint64_t bytes = 0;
  for (const auto& d : values) {
    bytes += d.NonClaimID.size() + d.Statement.size();
    if (bytes > static_cast<uint64_t>(limits.MaxTotalTextBytes)) fail("text_budget_exceeded", "nonClaimDefinitions");
  }
  return normalizeDefinitions(std::move(values), nullptr);
}

void emitReferenceEdges(const std::string& sourceID, const std::vector<std::string>& sourceNonClaimRefs,
                        const std::vector<detail::StoredGroup>& groups,
                        const std::vector<RequirementView>& requirements, const std::vector<Scenario>& scenarios,
                        const std::vector<Derivation>& derivations, EdgeSink add, void* context) {
  for (const auto& r : sourceNonClaimRefs) add(context, "source_nonclaim", "source", sourceID, "nonclaim", r);
  for (const detail::StoredGroup& g : groups) {
    if (!g.ProfileID.empty()) add(context, "group_profile", "group", g.GroupID, "profile", g.ProfileID);
    for (const detail::StoredMember& m : g.Members)
      add(context, "group_member", "group", g.GroupID, "requirement", m.RequirementID);
  }
  for (const RequirementView& r : requirements) {
    for (const auto& n : r.pick(&MetadataFields::NonClaimRefs))
      add(context, "requirement_nonclaim", "requirement", r.id(), "nonclaim", n);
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
  edges.reserve(countReferenceEdges(sourceID, sourceNonClaimRefs, groups, requirements, scenarios, derivations));
  emitReferenceEdges(
      sourceID, sourceNonClaimRefs, groups, requirements, scenarios, derivations,
      [](void* context, const char* kind, const char* fromKind, std::string_view fromID, const char* toKind,
         std::string_view toID) {
        static_cast<std::vector<ReferenceEdge>*>(context)->push_back(
            ReferenceEdge{kind, {fromKind, std::string(fromID)}, {toKind, std::string(toID)}});
      },
      &edges);
  std::sort(edges.begin(), edges.end(), edgeLess);
  return edges;
}

std::vector<ReferenceEdgeView> sortedReferenceEdgeViews(const std::string& sourceID,
                                                        const std::vector<std::string>& sourceNonClaimRefs,
                                                        const std::vector<detail::StoredGroup>& groups,
                                                        const std::vector<RequirementView>& requirements,
                                                        const std::vector<Scenario>& scenarios,
                                                        const std::vector<Derivation>& derivations) {
  std::vector<ReferenceEdgeView> edges;
  edges.reserve(countReferenceEdges(sourceID, sourceNonClaimRefs, groups, requirements, scenarios, derivations));
  emitReferenceEdges(
      sourceID, sourceNonClaimRefs, groups, requirements, scenarios, derivations,
      [](void* context, const char* kind, const char*, std::string_view fromID, const char*, std::string_view toID) {
        static_cast<std::vector<ReferenceEdgeView>*>(context)->push_back(ReferenceEdgeView{kind, fromID, toID});
      },
      &edges);
  // Ordered as edgeLess orders the edges: the kinds of the ends follow from
  // the edge's kind, so they add nothing to the order.
  std::sort(edges.begin(), edges.end(), [](const ReferenceEdgeView& a, const ReferenceEdgeView& b) {
    return std::tie(a.kind, a.fromID, a.toID) < std::tie(b.kind, b.fromID, b.toID);
  });
  return edges;
}

void validateReferences(const std::string& sourceID, const std::vector<std::string>& sourceNonClaimRefs,
                        const std::vector<detail::StoredGroup>& groups,
                        const std::vector<RequirementView>& requirements, const std::vector<Scenario>& scenarios,
                        const std::vector<Derivation>& derivations,
                        const std::unordered_set<std::string, keyedhash::TextHash>& definitions,
                        const std::unordered_set<std::string, keyedhash::TextHash>& vocabulary) {
  // The edges are checked as views into the model's strings: only their
  // number, not their text, is held again. The edges of groups to their
  // members and profiles are left out: no rule below reads their kinds, and
  // none of them can repeat, since a requirement id belongs to one member of
  // one group and a group id, with its one profile, to one group.
  std::vector<EdgeView> edges;
  emitReferenceEdges(
      sourceID, sourceNonClaimRefs, groups, requirements, scenarios, derivations,
      [](void* context, const char* kind, const char* fromKind, std::string_view fromID, const char* toKind,
         std::string_view toID) {
        const std::string_view k = kind;
        if (k == "group_member" || k == "group_profile") return;
        static_cast<std::vector<EdgeView>*>(context)->push_back(EdgeView{k, fromKind, fromID, toKind, toID});
      },
      &edges);
  std::sort(edges.begin(), edges.end());
  std::unordered_set<std::string_view, keyedhash::TextHash> definitionIDs(definitions.begin(), definitions.end());
  std::unordered_set<std::string_view, keyedhash::TextHash> termIDs(vocabulary.begin(), vocabulary.end());
  std::unordered_set<std::string_view, keyedhash::TextHash> referencedDefinitions;
  std::unordered_set<std::string_view, keyedhash::TextHash> referencedTerms;
  for (size_t i = 0; i < edges.size(); ++i) {
    const EdgeView& e = edges[i];
    // Edges are sorted, so an equal edge can only be the previous one.
    if (i > 0 && edges[i - 1] == e) fail("duplicate_reference_edge", "references");
    if (e.kind == "source_nonclaim" || e.kind == "requirement_nonclaim" || e.kind == "scenario_nonclaim" ||
        e.kind == "derivation_nonclaim") {
      if (e.toKind != "nonclaim") fail("invalid_reference_role", "references");
      if (!definitionIDs.count(e.toID)) fail("dangling_nonclaim_ref", nonClaimReferencePath(e.kind, e.fromID));
      referencedDefinitions.insert(e.toID);
    } else if (e.kind == "scenario_vocabulary") {
      if (e.toKind != "term") fail("invalid_reference_role", "references");
      if (!termIDs.count(e.toID)) fail("dangling_vocabulary_ref", "references");
      referencedTerms.insert(e.toID);
    }
  }
  std::vector<std::string_view> defs(definitions.begin(), definitions.end());
  std::sort(defs.begin(), defs.end());
  for (std::string_view id : defs)
    if (!referencedDefinitions.count(id)) fail("unreferenced_definition", identified("nonClaimDefinitions", id));
  std::vector<std::string_view> terms(vocabulary.begin(), vocabulary.end());
  std::sort(terms.begin(), terms.end());
  for (std::string_view id : terms)
    if (!referencedTerms.count(id)) fail("unreferenced_vocabulary", identified("vocabulary", id));
}

void validateNonClaimScopes(const std::vector<std::string>& source, const std::vector<std::string>& sourceRefs,
                            const std::vector<NonClaimDefinition>& definitions,
                            const std::vector<RequirementView>& requirements) {
  std::unordered_map<std::string_view, std::string_view, keyedhash::TextHash> statements;
  for (const auto& d : definitions) statements[d.NonClaimID] = d.Statement;
  validateNonClaimScope(source, sourceRefs, statements, [] { return std::string("sourceNonClaimRefs"); });
  for (const RequirementView& r : requirements)
    validateNonClaimScope(r.pick(&MetadataFields::NonClaims), r.pick(&MetadataFields::NonClaimRefs), statements,
                          [&] { return identified("requirements", r.id()) + ".nonClaimRefs"; });
}

void ValidateResolvedNonClaimScope(const std::vector<std::string>& direct, const std::vector<std::string>& refs,
                                   const std::map<std::string, std::string, std::less<>>& statements) {
  std::vector<std::string> normalizedDirect = normalizeTexts(direct, "nonClaims", true, false);
  std::vector<std::string> normalizedRefs = normalizeIDs(refs, "NCL-", "nonClaimRefs", true);
  if (normalizedDirect != direct) fail("noncanonical_nonclaim_scope", "nonClaimRefs");
  if (normalizedRefs != refs) fail("noncanonical_nonclaim_scope", "nonClaimRefs");
  for (const std::string& ref : refs)
    if (!statements.count(ref)) fail("dangling_nonclaim_ref", "nonClaimRefs");
  validateNonClaimScope(direct, refs, statements, [] { return std::string("nonClaimRefs"); });
}

}  // namespace corvane::requirementsourcemodel
