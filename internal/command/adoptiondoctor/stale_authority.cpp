// The stale-authority section: admission, gaps and its report form.
#include <algorithm>
#include <map>

#include "internal/command/adoptiondoctor/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::adoptiondoctor {
namespace {

using admit::Member;

// Admits the staleAuthority section, derives gaps from it and writes it back as JSON. Admission
// runs from the declarations to their uses: vocabulary first, then the retired scopes that refer
// to it, then the surfaces that refer to both, so a dangling id is rejected before any gap is
// computed. staleAuthorityGaps then looks at the surfaces that report matched vocabulary and asks
// retiredSurfaceAllowed whether a retired one is covered by its scope. No file is opened or
// searched here: the matches are those the document reports.
constexpr std::string_view section = "adoption doctor staleAuthority";

// Builds the error context of one element: stem("retiredScopes", 1) gives "adoption doctor
// staleAuthority retiredScopes[1]".
std::string stem(std::string_view list, size_t index) {
  return errors::Format("adoption doctor staleAuthority %s[%d]", {list, index});
}

// Takes the complete message, not just a context, so callers add " must be an object" themselves.
// The result refers into `raw`.
const json::Object& objectOr(const json::Value& raw, const std::string& message) {
  if (!raw.IsObject()) throw errors::Error(message);
  return raw.AsObject();
}

// An empty `ids` passes. With an empty `known`, the first id already throws.
void requireKnownIDs(const std::vector<std::string>& ids, const IDSet& known, std::string_view label) {
  for (const std::string& id : ids) {
    if (known.count(id) == 0) errors::Fail("%s must reference declared forbidden vocabulary ids", {label});
  }
}

// Null gives a package with both texts empty, whereas an object has to bring both name and
// version.
packageIdentity packageIdentityFromAny(const json::Value& raw) {
  if (raw.IsNull()) return {};
  const json::Object& o = objectOr(raw, "adoption doctor staleAuthority currentPackage must be an object");
  admit::KnownKeys(o, {"name", "version"}, "adoption doctor staleAuthority currentPackage");
  packageIdentity p;
  p.Name = admit::NonEmptyText(Member(o, "name"), "adoption doctor staleAuthority currentPackage name");
  p.Version = admit::NonEmptyText(Member(o, "version"), "adoption doctor staleAuthority currentPackage version");
  return p;
}

// Null counts as an empty vocabulary. Any id that a scope or surface then refers to is unknown and
// fails in requireKnownIDs.
std::vector<forbiddenVocabulary> forbiddenVocabularyList(const json::Value& raw) {
  std::vector<forbiddenVocabulary> out;
  if (raw.IsNull()) return out;
  if (!raw.IsList()) throw errors::Error("adoption doctor staleAuthority forbiddenVocabulary must be an array");
  const json::List& list = raw.AsList();
  std::vector<std::string> ids;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string s = stem("forbiddenVocabulary", i);
    const json::Object& o = objectOr(list[i], s + " must be an object");
    admit::KnownKeys(o, {"replacementText", "text", "vocabularyId"}, s);
    forbiddenVocabulary v;
    v.VocabularyID = admit::RuleID(Member(o, "vocabularyId"), s + " vocabularyId");
    v.Text = admit::NonEmptyText(Member(o, "text"), s + " text");
    // A null replacement is stored as empty text, so the two can't be told apart later and the
    // report writes "".
    v.ReplacementText = admit::NullableText(Member(o, "replacementText"), s + " replacementText").value_or("");
    ids.push_back(v.VocabularyID);
    out.push_back(std::move(v));
  }
  admit::PreserveSortedText(ids, "adoption doctor staleAuthority forbidden vocabulary ids", true);
  return out;
}

// `vocabulary` must already hold every declared id, because the references are resolved while each
// scope is read.
std::vector<retiredScope> retiredScopes(const json::Value& raw, const IDSet& vocabulary) {
  std::vector<retiredScope> out;
  if (raw.IsNull()) return out;
  if (!raw.IsList()) throw errors::Error("adoption doctor staleAuthority retiredScopes must be an array");
  const json::List& list = raw.AsList();
  std::vector<std::string> ids;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string s = stem("retiredScopes", i);
    const json::Object& o = objectOr(list[i], s + " must be an object");
    admit::KnownKeys(o, {"allowedVocabularyIds", "nonClaim", "pathPrefixes", "scopeId"}, s);
    retiredScope r;
    r.ScopeID = admit::RuleID(Member(o, "scopeId"), s + " scopeId");
    // Read without the empty-list default, so a scope has to state this list even though a surface
    // may leave out its matchedVocabularyIds.
    r.AllowedVocabularyIDs = sortedRuleIDs(Member(o, "allowedVocabularyIds"), s + " allowedVocabularyIds");
    requireKnownIDs(r.AllowedVocabularyIDs, vocabulary, s + " allowedVocabularyIds");
    r.PathPrefixes = sortedPaths(Member(o, "pathPrefixes"), s + " pathPrefixes");
    // Without a prefix, retiredSurfaceAllowed could not return true for this scope, so it would
    // cover no surface.
    if (r.PathPrefixes.empty()) errors::Fail("%s pathPrefixes must be non-empty", {s});
    r.NonClaim = admit::NonEmptyText(Member(o, "nonClaim"), s + " nonClaim");
    ids.push_back(r.ScopeID);
    out.push_back(std::move(r));
  }
  admit::PreserveSortedText(ids, "adoption doctor staleAuthority retired scope ids", true);
  return out;
}

// `vocabulary` and `scopes` have the same type, so swapping them at a call would compile and check
// the references against the wrong ids.
authoritySurface authoritySurfaceFromAny(const json::Value& raw, size_t index, const IDSet& vocabulary,
                                         const IDSet& scopes) {
  std::string s = stem("authoritySurfaces", index);
  const json::Object& o = objectOr(raw, s + " must be an object");
  admit::KnownKeys(o,
                   {"authorityState", "evidenceRefs", "matchedVocabularyIds", "nonClaims", "owner", "path",
                    "retiredScopeId", "surfaceId", "touchedRuleIds"},
                   s);
  authoritySurface a;
  a.SurfaceID = admit::RuleID(Member(o, "surfaceId"), s + " surfaceId");
  const json::Value& path = Member(o, "path");
  // SafeRepoRelativePath is given the text, not the JSON value, so the type has to be tested here.
  if (!path.IsString()) errors::Fail("%s path must be a repository-relative POSIX path", {s});
  a.Path = admit::SafeRepoRelativePath(path.AsString(), s + " path");
  a.Owner = admit::NonEmptyText(Member(o, "owner"), s + " owner");
  a.AuthorityState = admit::Enum(Member(o, "authorityState"), authorityStates, s + " authorityState");
  a.MatchedVocabularyIDs = sortedRuleIDs(optional(o, "matchedVocabularyIds", emptyList()), s + " matchedVocabularyIds");
  requireKnownIDs(a.MatchedVocabularyIDs, vocabulary, s + " matchedVocabularyIds");
  const json::Value& scope = Member(o, "retiredScopeId");
  // Without a scope the id stays empty, which retiredSurfaceAllowed reads as not covered. The
  // state plays no part here: a retired surface may omit the scope, and a current one may name it.
  if (!scope.IsNull()) {
    a.RetiredScopeID = admit::RuleID(scope, s + " retiredScopeId");
    if (scopes.count(a.RetiredScopeID) == 0) {
      errors::Fail("%s retiredScopeId must reference a declared retired scope", {s});
    }
  }
  a.EvidenceRefs = sortedPaths(optional(o, "evidenceRefs", emptyList()), s + " evidenceRefs");
  a.TouchedRuleIDs = sortedRuleIDs(optional(o, "touchedRuleIds", emptyList()), s + " touchedRuleIds");
  a.NonClaims = sortedTextList(optional(o, "nonClaims", emptyList()), s + " nonClaims", true);
  return a;
}

std::vector<authoritySurface> authoritySurfaces(const json::Value& raw, const IDSet& vocabulary, const IDSet& scopes) {
  std::vector<authoritySurface> out;
  if (raw.IsNull()) return out;
  if (!raw.IsList()) throw errors::Error("adoption doctor staleAuthority authoritySurfaces must be an array");
  std::vector<std::string> ids;
  for (size_t i = 0; i < raw.AsList().size(); ++i) {
    out.push_back(authoritySurfaceFromAny(raw.AsList()[i], i, vocabulary, scopes));
    ids.push_back(out.back().SurfaceID);
  }
  admit::PreserveSortedText(ids, "adoption doctor staleAuthority authority surface ids", true);
  return out;
}

}  // namespace

// A null section gives an empty policy, from which staleAuthorityGaps makes no gaps.
staleAuthority staleAuthorityFromAny(const json::Value& raw) {
  staleAuthority policy;
  if (raw.IsNull()) return policy;
  if (!raw.IsObject()) throw errors::Error("adoption doctor staleAuthority must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, {"authoritySurfaces", "currentPackage", "forbiddenVocabulary", "retiredScopes"}, section);
  policy.CurrentPackage = packageIdentityFromAny(Member(o, "currentPackage"));
  policy.ForbiddenVocabulary = forbiddenVocabularyList(Member(o, "forbiddenVocabulary"));
  // Each set is complete before the reader that needs it runs. Reading scopes or surfaces earlier
  // would make valid references look undeclared.
  IDSet vocabulary;
  for (const forbiddenVocabulary& v : policy.ForbiddenVocabulary) vocabulary.insert(v.VocabularyID);
  policy.RetiredScopes = retiredScopes(Member(o, "retiredScopes"), vocabulary);
  IDSet scopes;
  for (const retiredScope& r : policy.RetiredScopes) scopes.insert(r.ScopeID);
  policy.AuthoritySurfaces = authoritySurfaces(Member(o, "authoritySurfaces"), vocabulary, scopes);
  return policy;
}

// A surface is covered when its scope exists, the scope allows every matched id, and the path lies
// at or under one of the scope's prefixes. One id outside the allowed list is enough to refuse it,
// whatever the path.
bool retiredSurfaceAllowed(const authoritySurface& surface, const std::map<std::string, const retiredScope*>& scopes) {
  auto it = scopes.find(surface.RetiredScopeID);
  if (surface.RetiredScopeID.empty() || it == scopes.end()) return false;
  const retiredScope& scope = *it->second;
  for (const std::string& id : surface.MatchedVocabularyIDs) {
    if (std::find(scope.AllowedVocabularyIDs.begin(), scope.AllowedVocabularyIDs.end(), id) ==
        scope.AllowedVocabularyIDs.end()) {
      return false;
    }
  }
  for (const std::string& prefix : scope.PathPrefixes) {
    // The added slash keeps the match on whole path segments: "docs/old" covers "docs/old" and
    // "docs/old/a.md" but not "docs/older.md".
    if (surface.Path == prefix || surface.Path.starts_with(prefix + "/")) return true;
  }
  return false;
}

// Gives at most one gap per surface, in the order of the policy. Surfaces that are not touched
// still get their gap, with Touched false, so filtering is left to the caller.
std::vector<Gap> staleAuthorityGaps(const staleAuthority& policy, const SortedIDs& touched,
                                    std::string_view checkedScope) {
  std::vector<Gap> gaps;
  std::map<std::string, const retiredScope*> scopes;
  // The map points into policy.RetiredScopes, so it is valid only while that vector stays
  // unchanged, as it does during this call.
  for (const retiredScope& r : policy.RetiredScopes) scopes.emplace(r.ScopeID, &r);
  for (const authoritySurface& s : policy.AuthoritySurfaces) {
    // A surface without matched vocabulary gives no gap, whether it is current or retired.
    if (s.MatchedVocabularyIDs.empty()) continue;
    Gap g;
    // With the scope "all" every gap counts as touched, even when the surface lists no rule ids.
    g.Touched = hasTouched(s.TouchedRuleIDs, touched) || checkedScope == "all";
    std::vector<std::string> evidence = s.EvidenceRefs;
    // The surface's own path counts as evidence. Appending it can break the order or repeat a ref,
    // which sortedUnique repairs: a/b.md plus the path a/a.md gives a/a.md, a/b.md.
    evidence.push_back(s.Path);
    g.EvidenceRefs = sortedUnique(evidence);
    g.Owner = s.Owner;
    g.Phase = "retire-stale-authority";
    g.RuleRefs = s.TouchedRuleIDs;
    // A current surface gets its gap without a look at any retired scope, so naming one does not
    // excuse it. Admission allows just two states, so the else branch means "retired".
    if (s.AuthorityState == "current") {
      g.GapID = s.SurfaceID + ".stale-authority-current-vocabulary";
      g.Kind = "stale_authority_current_vocabulary";
      g.Message = "Current authority surface contains caller-reported obsolete package or proof-owner vocabulary.";
    } else {
      // Leaves the half-filled gap behind; nothing has been added to `gaps` yet.
      if (retiredSurfaceAllowed(s, scopes)) continue;
      g.GapID = s.SurfaceID + ".stale-authority-retired-scope";
      g.Kind = "stale_authority_retired_scope";
      g.Message = "Retired authority vocabulary is present outside an admitted historical scope.";
    }
    gaps.push_back(std::move(g));
  }
  return gaps;
}

// Writes the admitted form, not the input: lists that were left out appear as empty arrays, and a
// missing retiredScopeId appears as empty text.
json::Value staleAuthorityJSON(const staleAuthority& policy) {
  json::List surfaces;
  for (const authoritySurface& s : policy.AuthoritySurfaces) {
    json::Object o;
    o["authorityState"] = s.AuthorityState;
    o["evidenceRefs"] = texts(s.EvidenceRefs);
    o["matchedVocabularyIds"] = texts(s.MatchedVocabularyIDs);
    o["nonClaims"] = texts(s.NonClaims);
    o["owner"] = s.Owner;
    o["path"] = s.Path;
    o["retiredScopeId"] = s.RetiredScopeID;
    o["surfaceId"] = s.SurfaceID;
    o["touchedRuleIds"] = texts(s.TouchedRuleIDs);
    surfaces.emplace_back(std::move(o));
  }
  json::List vocabulary;
  for (const forbiddenVocabulary& v : policy.ForbiddenVocabulary) {
    json::Object o;
    o["replacementText"] = v.ReplacementText;
    o["text"] = v.Text;
    o["vocabularyId"] = v.VocabularyID;
    vocabulary.emplace_back(std::move(o));
  }
  json::List scopes;
  for (const retiredScope& r : policy.RetiredScopes) {
    json::Object o;
    o["allowedVocabularyIds"] = texts(r.AllowedVocabularyIDs);
    o["nonClaim"] = r.NonClaim;
    o["pathPrefixes"] = texts(r.PathPrefixes);
    o["scopeId"] = r.ScopeID;
    scopes.emplace_back(std::move(o));
  }
  // currentPackage is written as an object even when the input had null, then with both texts
  // empty.
  json::Object current;
  current["name"] = policy.CurrentPackage.Name;
  current["version"] = policy.CurrentPackage.Version;
  json::Object o;
  // The lists are moved into the result and must not be read after this point.
  o["authoritySurfaces"] = std::move(surfaces);
  o["currentPackage"] = std::move(current);
  o["forbiddenVocabulary"] = std::move(vocabulary);
  o["retiredScopes"] = std::move(scopes);
  return json::Value(std::move(o));
}

}  // namespace corvane::adoptiondoctor
