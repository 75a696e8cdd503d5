// Admission of the coverage universe and the owner invariant registry.
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::requirementcoverageview {
namespace {

// Stops at the first surface whose owner is missing from the set. The lists come from
// admitSurfaces sorted by surface id, so the surface reported is the lowest offending id, not the
// first one written in the input. An empty list passes.
void requireDeclaredSurfaceOwners(const std::vector<surface>& surfaces, const ownerSetType& owners,
                                  std::string_view context) {
  for (const auto& s : surfaces)
    if (!owners.count(s.OwnerID))
      errors::Fail("%s ownerId %s must reference coverageUniverse ownerIds", {context, s.OwnerID});
}

// Admits each item on its own, then sorts, then checks the ids as a group. The result ascends by
// OwnerInvariantID whatever the input order, and emitWholeRecord counts on ascending invariants
// when it merges plain rows with held ones.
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
  // The ids are gathered after the sort, so the check sees them in their final order. They are
  // copies because the call consumes its list; its result is dropped, as only the check matters
  // here.
  std::vector<std::string> ids;
  ids.reserve(out.size());
  for (const auto& inv : out) ids.push_back(inv.OwnerInvariantID);
  admit::PreserveSortedText(std::move(ids), "ownerInvariantRegistry ownerInvariantIds", true);
  return out;
}

}  // namespace

// Returns the surfaces ascending by SurfaceID. Within one call both the id and the owner/path pair
// must be unique, but nothing is compared between calls: a code surface and a spec surface may
// share an id, which is why deadZoneRows::forEach has a rule for ties.
std::vector<surface> admitSurfaces(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  const json::List& items = raw.AsList();
  std::string ctx(context);
  std::vector<surface> out;
  out.reserve(items.size());
  {
    // Ids seen so far, and the first surface of each owner and path, as indices
    // into `out` (reserved whole, so its surfaces never move): a composed
    // universe holds one test surface per observed test path. An index takes a
    // third of the memory of a copy of its texts in a tree. Freed before the
    // sort.
    const auto idHash = [&out](size_t i) { return static_cast<size_t>(keyedhash::Hash(out[i].SurfaceID)); };
    const auto idEqual = [&out](size_t a, size_t b) { return out[a].SurfaceID == out[b].SurfaceID; };
    // The multiplication gives owner and path different weight. With a bare xor, a surface whose
    // owner and path texts are swapped would collide with its mirror, and every surface with equal
    // texts would hash to zero. Collisions cost only time, since ownerPathEqual decides.
    const auto ownerPathHash = [&out](size_t i) {
      return static_cast<size_t>(keyedhash::Hash(out[i].OwnerID) * 0x9e3779b97f4a7c15ULL ^
                                 keyedhash::Hash(out[i].Path));
    };
    const auto ownerPathEqual = [&out](size_t a, size_t b) {
      return out[a].OwnerID == out[b].OwnerID && out[a].Path == out[b].Path;
    };
    std::unordered_set<size_t, decltype(idHash), decltype(idEqual)> ids(items.size(), idHash, idEqual);
    std::unordered_set<size_t, decltype(ownerPathHash), decltype(ownerPathEqual)> byOwnerPath(
        items.size(), ownerPathHash, ownerPathEqual);
    for (const auto& item : items) {
      if (!item.IsObject()) errors::Fail("%s item must be an object", {context});
      const json::Object& o = item.AsObject();
      admit::KnownKeys(o, {"ownerId", "path", "surfaceId"}, ctx + " item");
      surface& s = out.emplace_back();
      s.SurfaceID = admit::RuleID(admit::Member(o, "surfaceId"), ctx + " surfaceId");
      s.OwnerID = admit::RuleID(admit::Member(o, "ownerId"), ctx + " ownerId");
      s.Path = admit::RepoPathText(admit::Member(o, "path"), ctx + " path");
      // The sets hash and compare through `out`, so a surface must be appended and have all three
      // fields filled before its index is inserted.
      const size_t at = out.size() - 1;
      if (!ids.insert(at).second) errors::Fail("%s duplicate surfaceId %s", {context, s.SurfaceID});
      // A refused insert returns the position of the index already there, which lets the message
      // name both surfaces. With s1 and s2 on the same owner and path at indices 0 and 1,
      // inserting 1 yields `earlier` pointing at 0, and s1 and s2 are reported.
      const auto [earlier, first] = byOwnerPath.insert(at);
      if (!first)
        errors::Fail("%s duplicate owner/path surface %s and %s", {context, out[*earlier].SurfaceID, s.SurfaceID});
    }
  }
  // Sorting moves surfaces to other indices, so it must wait until the index sets are gone.
  std::sort(out.begin(), out.end(), [](const surface& a, const surface& b) { return a.SurfaceID < b.SurfaceID; });
  return out;
}

// With `owned` null the owner ids, command refs and non-claims are read from `raw`; otherwise they
// are taken out of `owned`, which must then be an object. In that case these three members are not
// read through `raw` at all. Everything else comes from `raw` either way, and both routes apply
// the same policy to a list.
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
  // Owners are checked only after all three surface lists are admitted, so a malformed test
  // surface is reported ahead of an undeclared owner among the code surfaces.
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

// Null is accepted as having no registry and gives a default-constructed result; any other value
// must be a complete object.
ownerInvariantRegistry admitOwnerInvariantRegistry(const json::Value& raw) {
  ownerInvariantRegistry r;
  if (raw.IsNull()) return r;
  if (!raw.IsObject()) errors::Fail("ownerInvariantRegistry must be an object or null");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, {"invariants", "nonClaims", "registryId", "schemaVersion"}, "ownerInvariantRegistry");
  admit::SchemaVersion(o, 1, "ownerInvariantRegistry", admit::VersionForm::numberText);
  r.RegistryID = admit::RuleID(admit::Member(o, "registryId"), "ownerInvariantRegistry registryId");
  r.Invariants = admitOwnerInvariants(admit::Member(o, "invariants"));
  // Checked only: the registry's own non-claims are not stored in the result, unlike those of each
  // invariant.
  checkTextList(admit::Member(o, "nonClaims"), "ownerInvariantRegistry nonClaims", sortedTextPolicy(false));
  return r;
}

namespace {

// The byte order of these three texts matters: code before spec before test.
// deadZoneRows::diagnostic walks the lists in that order, and emitDiagnostics merges its output as
// an ascending run, so a renamed kind must keep its place.
constexpr std::string_view unboundCode = "unbound_code_surface";
constexpr std::string_view unboundSpec = "unbound_spec_surface";
constexpr std::string_view unboundTest = "unbound_test_surface";

}  // namespace

// Visits by surface id across kinds. With Code a and d, Spec b and Test a, the visits are a as
// code, a as test, b as spec, d as code.
void deadZoneRows::forEach(const std::function<void(const surface&, std::string_view)>& visit) const {
  // The three lists, each ascending, merged; on a tie the earlier list first.
  const std::vector<const surface*>* lists[] = {&Code, &Spec, &Test};
  const std::string_view kinds[] = {unboundCode, unboundSpec, unboundTest};
  size_t at[] = {0, 0, 0};
  for (;;) {
    // The strict comparison below keeps the earlier list on equal ids. Only the chosen list
    // advances, so the tied surface of the other list is visited on a later turn. A result of -1
    // means all three are used up.
    int least = -1;
    for (int l = 0; l < 3; ++l)
      if (at[l] < lists[l]->size() &&
          (least < 0 || (*lists[l])[at[l]]->SurfaceID < (*lists[least])[at[least]]->SurfaceID))
        least = l;
    if (least < 0) return;
    visit(*(*lists[least])[at[least]++], kinds[least]);
  }
}

// Makes the i-th diagnostic in text order, by kind and then id, which differs from the order of
// forEach. Past the end it returns false and leaves `text` alone.
bool deadZoneRows::diagnostic(size_t i, std::string& text) const {
  // The kinds ascend code, spec, test, so the diagnostics are the three
  // lists' in turn.
  std::string_view kind;
  const surface* s = nullptr;
  // Each subtraction runs only after the test before it has failed, so `i` cannot wrap below zero.
  // With sizes 2, 1 and 1, index 3 becomes 1, then 0, and picks Test[0]; index 4 ends as 1 and
  // returns false.
  if (i < Code.size()) {
    kind = unboundCode, s = Code[i];
  } else if ((i -= Code.size()) < Spec.size()) {
    kind = unboundSpec, s = Spec[i];
  } else if ((i -= Spec.size()) < Test.size()) {
    kind = unboundTest, s = Test[i];
  } else {
    return false;
  }
  // emitDiagnostics works out the class id of the whole run from the prefix and the first colon,
  // so each text must begin with exactly these. Assigning reuses the caller's buffer.
  text.assign(prefix());
  text += ':';
  text += kind;
  text += ':';
  text += s->SurfaceID;
  return true;
}

// Code and spec surfaces are bound through their owner: one scoped requirement of that owner binds
// them all, whatever their paths. A test surface is bound only by an entry with exactly its path,
// so without entries every test surface is unbound. The result points into the universe of
// `input`, which must outlive it unchanged.
deadZoneRows unboundSurfaces(const compositeInput& input, const std::vector<tei::Entry>& entries) {
  // The paths are looked up where the entries hold them.
  std::unordered_set<std::string_view, keyedhash::TextHash> boundOwners, testedPaths;
  const ownerSetType ownerSet(input.CoverageUniverse.OwnerIDs);
  for (const sourceRequirement* r : scopedSourceRequirements(input, ownerSet)) boundOwners.insert(r->OwnerID);
  testedPaths.reserve(entries.size());
  for (const auto& e : entries) testedPaths.insert(e.SourcePath);
  const coverageUniverse& u = input.CoverageUniverse;
  deadZoneRows zones;
  // Decides where the diagnostics go: emitWholeRecord lists them as warnings when this is set and
  // as failures otherwise.
  zones.Advisory = u.CompletenessDeclaration == advisoryCompleteness;
  // The universe's lists ascend by surface id and are filtered in order, so each zone list ascends
  // too, as forEach and diagnostic require.
  for (const auto& s : u.CodeSurfaces)
    if (!boundOwners.count(s.OwnerID)) zones.Code.push_back(&s);
  for (const auto& s : u.SpecSurfaces)
    if (!boundOwners.count(s.OwnerID)) zones.Spec.push_back(&s);
  for (const auto& s : u.TestSurfaces)
    if (!testedPaths.count(s.Path)) zones.Test.push_back(&s);
  return zones;
}

// Builds as values the same four members that emitDeadZone writes, in the order of forEach.
json::List buildDeadZones(const deadZoneRows& zones) {
  json::List out;
  out.reserve(zones.size());
  zones.forEach([&](const surface& s, std::string_view kind) {
    json::Object o;
    o["deadZoneKind"] = std::string(kind);
    o["ownerId"] = s.OwnerID;
    o["path"] = s.Path;
    o["surfaceId"] = s.SurfaceID;
    out.push_back(std::move(o));
  });
  return out;
}

std::vector<std::string> deadZoneDiagnostics(std::string_view prefix, const json::List& deadZones) {
  std::vector<std::string> out;
  for (const auto& z : deadZones)
    out.push_back(std::string(prefix) + ":" + stringValue(z.Find("deadZoneKind")) + ":" +
                  stringValue(z.Find("surfaceId")));
  // The zones arrive by surface id while the texts order by kind first, so a sort is needed: a as
  // test and b as code come out with b's text first.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace corvane::requirementcoverageview
