// Non-claim definitions, the reference graph with its closure, and the rule
// that no effective non-claim occurs twice in one scope.
#include <algorithm>
#include <map>
#include <tuple>

#include "internal/kernel/requirementsourcemodel/internal.h"

namespace corvane::requirementsourcemodel {

namespace {

bool edgeLess(const ReferenceEdge& a, const ReferenceEdge& b) {
  return std::tie(a.Kind, a.From.Kind, a.From.ID, a.To.Kind, a.To.ID) <
         std::tie(b.Kind, b.From.Kind, b.From.ID, b.To.Kind, b.To.ID);
}

std::string nonClaimReferencePath(const ReferenceEdge& e) {
  if (e.Kind == "source_nonclaim") return "sourceNonClaimRefs";
  if (e.Kind == "requirement_nonclaim") return identified("requirements", e.From.ID) + ".nonClaimRefs";
  if (e.Kind == "scenario_nonclaim") return identified("scenarios", e.From.ID) + ".nonClaimRefs";
  if (e.Kind == "derivation_nonclaim") return identified("derivations", e.From.ID) + ".nonClaimRefs";
  return "references";
}

template <typename Statements>
void validateNonClaimScope(const std::vector<std::string>& direct, const std::vector<std::string>& refs,
                           const Statements& statements, const std::string& path) {
  std::unordered_set<std::string_view> seen(direct.begin(), direct.end());
  for (const std::string& ref : refs) {
    auto it = statements.find(ref);
    if (it == statements.end()) continue;
    std::string_view statement = it->second;
    if (!seen.insert(statement).second) fail("duplicate_effective_nonclaim", path);
  }
}

}  // namespace

std::vector<NonClaimDefinition> normalizeDefinitions(std::vector<NonClaimDefinition> definitions,
                                                     std::unordered_set<std::string>* ids) {
  std::unordered_set<std::string> local;
  std::unordered_set<std::string>& seen = ids ? *ids : local;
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

std::vector<ReferenceEdge> buildReferenceEdges(const std::string& sourceID,
                                               const std::vector<std::string>& sourceNonClaimRefs,
                                               const std::vector<Group>& groups,
                                               const std::vector<AtomicRequirement>& requirements,
                                               const std::vector<Scenario>& scenarios,
                                               const std::vector<Derivation>& derivations) {
  std::vector<ReferenceEdge> edges;
  auto add = [&](const char* kind, const char* fromKind, const std::string& fromID, const char* toKind,
                 const std::string& toID) {
    edges.push_back(ReferenceEdge{kind, {fromKind, fromID}, {toKind, toID}});
  };
  for (const auto& r : sourceNonClaimRefs) add("source_nonclaim", "source", sourceID, "nonclaim", r);
  for (const Group& g : groups) {
    if (!g.ProfileID.empty()) add("group_profile", "group", g.GroupID, "profile", g.ProfileID);
    for (const Member& m : g.Members) add("group_member", "group", g.GroupID, "requirement", m.RequirementID);
  }
  for (const AtomicRequirement& r : requirements) {
    for (const auto& n : r.NonClaimRefs) add("requirement_nonclaim", "requirement", r.RequirementID, "nonclaim", n);
    for (const auto& x : r.Lifecycle.ReplacementRequirementIDs)
      add("lifecycle_replacement", "requirement", r.RequirementID, "requirement", x);
  }
  for (const Scenario& s : scenarios) {
    for (const auto& x : s.RequirementIDs) add("scenario_requirement", "scenario", s.ScenarioID, "requirement", x);
    for (const auto& x : s.VocabularyRefs) add("scenario_vocabulary", "scenario", s.ScenarioID, "term", x);
    for (const auto& x : s.NonClaimRefs) add("scenario_nonclaim", "scenario", s.ScenarioID, "nonclaim", x);
  }
  for (const Derivation& d : derivations) {
    for (const auto& x : d.RequirementIDs)
      add("derivation_requirement", "derivation", d.DerivationID, "requirement", x);
    for (const auto& x : d.NonClaimRefs) add("derivation_nonclaim", "derivation", d.DerivationID, "nonclaim", x);
  }
  std::sort(edges.begin(), edges.end(), edgeLess);
  return edges;
}

void validateReferenceClosure(const std::unordered_set<std::string>& definitions,
                              const std::unordered_set<std::string>& vocabulary,
                              const std::vector<ReferenceEdge>& edges) {
  std::unordered_set<std::string_view> referencedDefinitions;
  std::unordered_set<std::string_view> referencedTerms;
  for (size_t i = 0; i < edges.size(); ++i) {
    const ReferenceEdge& e = edges[i];
    // Edges are sorted, so an equal edge can only be the previous one.
    if (i > 0 && edges[i - 1] == e) fail("duplicate_reference_edge", "references");
    if (e.Kind == "source_nonclaim" || e.Kind == "requirement_nonclaim" || e.Kind == "scenario_nonclaim" ||
        e.Kind == "derivation_nonclaim") {
      if (e.To.Kind != "nonclaim") fail("invalid_reference_role", "references");
      if (!definitions.count(e.To.ID)) fail("dangling_nonclaim_ref", nonClaimReferencePath(e));
      referencedDefinitions.insert(e.To.ID);
    } else if (e.Kind == "scenario_vocabulary") {
      if (e.To.Kind != "term") fail("invalid_reference_role", "references");
      if (!vocabulary.count(e.To.ID)) fail("dangling_vocabulary_ref", "references");
      referencedTerms.insert(e.To.ID);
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
                            const std::vector<AtomicRequirement>& requirements) {
  std::unordered_map<std::string_view, std::string_view> statements;
  for (const auto& d : definitions) statements[d.NonClaimID] = d.Statement;
  validateNonClaimScope(source, sourceRefs, statements, "sourceNonClaimRefs");
  for (const AtomicRequirement& r : requirements)
    validateNonClaimScope(r.NonClaims, r.NonClaimRefs, statements,
                          identified("requirements", r.RequirementID) + ".nonClaimRefs");
}

void ValidateResolvedNonClaimScope(const std::vector<std::string>& direct, const std::vector<std::string>& refs,
                                   const std::map<std::string, std::string, std::less<>>& statements) {
  std::vector<std::string> normalizedDirect = normalizeTexts(direct, "nonClaims", true, false);
  std::vector<std::string> normalizedRefs = normalizeIDs(refs, "NCL-", "nonClaimRefs", true);
  if (normalizedDirect != direct) fail("noncanonical_nonclaim_scope", "nonClaimRefs");
  if (normalizedRefs != refs) fail("noncanonical_nonclaim_scope", "nonClaimRefs");
  for (const std::string& ref : refs)
    if (!statements.count(ref)) fail("dangling_nonclaim_ref", "nonClaimRefs");
  validateNonClaimScope(direct, refs, statements, "nonClaimRefs");
}

}  // namespace corvane::requirementsourcemodel
