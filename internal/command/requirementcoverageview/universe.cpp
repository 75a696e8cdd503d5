// Admission of the coverage universe and the owner invariant registry.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementcoverageview {
namespace {

void requireDeclaredSurfaceOwners(const std::vector<surface>& surfaces, const ownerSetType& owners,
                                  std::string_view context) {
  for (const auto& s : surfaces)
    if (!owners.count(s.OwnerID))
      errors::Fail("%s ownerId %s must reference coverageUniverse ownerIds", {context, s.OwnerID});
}

std::vector<ownerInvariant> admitOwnerInvariants(const json::Value& raw) {
  if (!raw.IsList()) errors::Fail("ownerInvariantRegistry invariants must be an array");
  std::vector<ownerInvariant> out;
  out.reserve(raw.AsList().size());
  for (const auto& item : raw.AsList()) {
    if (!item.IsObject()) errors::Fail("ownerInvariantRegistry invariant must be an object");
    const json::Object& o = item.AsObject();
    admit::KnownKeys(o, {"nonClaims", "ownerId", "ownerInvariantId", "sourcePath", "summary"},
                     "ownerInvariantRegistry invariant");
    ownerInvariant inv;
    inv.OwnerInvariantID =
        admit::RuleID(admit::Member(o, "ownerInvariantId"), "ownerInvariantRegistry ownerInvariantId");
    inv.OwnerID = admit::RuleID(admit::Member(o, "ownerId"), "ownerInvariantRegistry ownerId");
    inv.SourcePath = admit::RepoPathText(admit::Member(o, "sourcePath"), "ownerInvariantRegistry sourcePath");
    inv.Summary = admit::NonEmptyText(admit::Member(o, "summary"), "ownerInvariantRegistry summary");
    inv.NonClaims = sortedText(admit::Member(o, "nonClaims"), "ownerInvariantRegistry nonClaims", true);
    out.push_back(std::move(inv));
  }
  std::sort(out.begin(), out.end(),
            [](const ownerInvariant& a, const ownerInvariant& b) { return a.OwnerInvariantID < b.OwnerInvariantID; });
  std::vector<std::string> ids;
  ids.reserve(out.size());
  for (const auto& inv : out) ids.push_back(inv.OwnerInvariantID);
  admit::PreserveSortedText(std::move(ids), "ownerInvariantRegistry ownerInvariantIds", true);
  return out;
}

}  // namespace

std::vector<surface> admitSurfaces(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  std::string ctx(context);
  std::vector<surface> out;
  // Ids seen so far, and the id of the first surface of each owner and path:
  // a composed universe holds one test surface per observed test path.
  std::set<std::string, std::less<>> ids;
  std::map<std::pair<std::string, std::string>, std::string> byOwnerPath;
  for (const auto& item : raw.AsList()) {
    if (!item.IsObject()) errors::Fail("%s item must be an object", {context});
    const json::Object& o = item.AsObject();
    admit::KnownKeys(o, {"ownerId", "path", "surfaceId"}, ctx + " item");
    surface s;
    s.SurfaceID = admit::RuleID(admit::Member(o, "surfaceId"), ctx + " surfaceId");
    s.OwnerID = admit::RuleID(admit::Member(o, "ownerId"), ctx + " ownerId");
    s.Path = admit::RepoPathText(admit::Member(o, "path"), ctx + " path");
    if (!ids.insert(s.SurfaceID).second) errors::Fail("%s duplicate surfaceId %s", {context, s.SurfaceID});
    const auto [earlier, first] = byOwnerPath.try_emplace({s.OwnerID, s.Path}, s.SurfaceID);
    if (!first) errors::Fail("%s duplicate owner/path surface %s and %s", {context, earlier->second, s.SurfaceID});
    out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end(), [](const surface& a, const surface& b) { return a.SurfaceID < b.SurfaceID; });
  return out;
}

coverageUniverse admitCoverageUniverse(const json::Value& raw, json::Value* owned) {
  if (!raw.IsObject()) errors::Fail("coverageUniverse must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o,
                   {"authority", "codeSurfaces", "commandRefs", "completenessDeclaration", "nonClaims", "ownerIds",
                    "schemaVersion", "specSurfaces", "testSurfaces", "universeId"},
                   "coverageUniverse");
  admit::SchemaVersion(o, 1, "coverageUniverse", admit::VersionForm::numberText);
  coverageUniverse u;
  u.Authority = literal(admit::Member(o, "authority"), "caller_owned_inventory", "coverageUniverse authority");
  u.UniverseID = admit::RuleID(admit::Member(o, "universeId"), "coverageUniverse universeId");
  u.CompletenessDeclaration = admit::Enum(admit::Member(o, "completenessDeclaration"),
                                          {"full_repository", "selected_owner_surfaces", "selected_paths_advisory"},
                                          "coverageUniverse completenessDeclaration");
  constexpr std::string_view ownerIDs = "coverageUniverse ownerIds";
  u.OwnerIDs = owned == nullptr
                   ? sharedTextList(admit::Member(o, "ownerIds"), ownerIDs, sortedRuleIDPolicy(false))
                   : admit::TakeTextList(owned->AsObject(), "ownerIds", ownerIDs, sortedRuleIDPolicy(false));
  u.CodeSurfaces = admitSurfaces(admit::Member(o, "codeSurfaces"), "coverageUniverse codeSurfaces");
  u.SpecSurfaces = admitSurfaces(admit::Member(o, "specSurfaces"), "coverageUniverse specSurfaces");
  u.TestSurfaces = admitSurfaces(admit::Member(o, "testSurfaces"), "coverageUniverse testSurfaces");
  const ownerSetType owners(u.OwnerIDs);
  requireDeclaredSurfaceOwners(u.CodeSurfaces, owners, "coverageUniverse codeSurfaces");
  requireDeclaredSurfaceOwners(u.SpecSurfaces, owners, "coverageUniverse specSurfaces");
  requireDeclaredSurfaceOwners(u.TestSurfaces, owners, "coverageUniverse testSurfaces");
  constexpr std::string_view commandRefs = "coverageUniverse commandRefs";
  u.CommandRefs = owned == nullptr
                      ? sharedTextList(admit::Member(o, "commandRefs"), commandRefs, sortedRuleIDPolicy(true))
                      : admit::TakeTextList(owned->AsObject(), "commandRefs", commandRefs, sortedRuleIDPolicy(true));
  constexpr std::string_view nonClaims = "coverageUniverse nonClaims";
  u.NonClaims = owned == nullptr
                    ? sharedTextList(admit::Member(o, "nonClaims"), nonClaims, sortedTextPolicy(false))
                    : admit::TakeTextList(owned->AsObject(), "nonClaims", nonClaims, sortedTextPolicy(false));
  return u;
}

ownerInvariantRegistry admitOwnerInvariantRegistry(const json::Value& raw) {
  ownerInvariantRegistry r;
  if (raw.IsNull()) return r;
  if (!raw.IsObject()) errors::Fail("ownerInvariantRegistry must be an object or null");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, {"invariants", "nonClaims", "registryId", "schemaVersion"}, "ownerInvariantRegistry");
  admit::SchemaVersion(o, 1, "ownerInvariantRegistry", admit::VersionForm::numberText);
  r.RegistryID = admit::RuleID(admit::Member(o, "registryId"), "ownerInvariantRegistry registryId");
  r.Invariants = admitOwnerInvariants(admit::Member(o, "invariants"));
  checkTextList(admit::Member(o, "nonClaims"), "ownerInvariantRegistry nonClaims", sortedTextPolicy(false));
  return r;
}

}  // namespace corvane::requirementcoverageview
