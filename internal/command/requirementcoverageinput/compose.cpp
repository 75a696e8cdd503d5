// Admission of a compose request and composition of the view input document.
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/command/requirementcoverageinput/requirementcoverageinput.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/command/testevidenceinventory/testevidenceinventory.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcoverageinput {
namespace {

namespace rsa = ::corvane::requirementsourceadmission;
namespace tei = ::corvane::testevidenceinventory;

constexpr int64_t maxDocumentBytes = 33554432;

struct surface {
  std::string OwnerID, Path, SurfaceID;
};

struct universe {
  std::string Authority;
  std::vector<surface> CodeSurfaces;
  std::vector<std::string> CommandRefs;
  std::string CompletenessDeclaration;
  json::List NonClaims;  // the request's own list, admitted where it lay
  std::vector<std::string> OwnerIDs;
  std::vector<surface> SpecSurfaces;
  std::vector<surface> TestSurfaces;
  std::string UniverseID;
};

struct input {
  json::Value CompactProofContract;
  universe CoverageUniverse;
  json::Value LocalEnvironmentPolicy;
  tei::NormalizedProjection NormalizedInventory;
  bool normalizedMode = false;
  json::Value Options;
  json::Value OwnerInvariantRegistry;
  json::Value RequirementProofBinding;
  rsa::Source RequirementSource;
  std::vector<std::string> SelectedOwnerIDs;
  std::string ViewInputID;
};

std::vector<std::string> sortedRuleIDs(const json::Value& value, std::string_view context, bool allowEmpty) {
  if (!value.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<std::string> ids;
  ids.reserve(value.AsList().size());
  for (const auto& item : value.AsList()) ids.push_back(admit::RuleID(item, context));
  return admit::PreserveSortedText(std::move(ids), context, allowEmpty);
}

// `owners` is sorted and unique, as sortedRuleIDs admits it.
std::vector<surface> admitSurfaces(const json::Value& raw, const std::string& context,
                                   const std::vector<std::string>& owners) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<surface> out;
  std::map<std::string, const surface*> byID, byPair;
  out.reserve(raw.AsList().size());
  int64_t n = 0;
  for (const auto& item : raw.AsList()) {
    ++n;
    if (!item.IsObject()) errors::Fail("%s item #%d must be an object", {context, n});
    const json::Object& o = item.AsObject();
    admit::KnownKeys(o, {"ownerId", "path", "surfaceId"}, context + " item");
    surface s;
    s.SurfaceID = admit::RuleID(admit::Member(o, "surfaceId"), context + " surfaceId");
    s.OwnerID = admit::RuleID(admit::Member(o, "ownerId"), context + " ownerId");
    if (!std::binary_search(owners.begin(), owners.end(), s.OwnerID))
      errors::Fail("%s ownerId %s must reference coverageUniverse ownerIds", {context, s.OwnerID});
    s.Path = admit::RepoPathText(admit::Member(o, "path"), context + " path");
    if (auto it = byID.find(s.SurfaceID); it != byID.end())
      errors::Fail("%s duplicate surfaceId %s for %s and %s", {context, s.SurfaceID, it->second->Path, s.Path});
    const std::string pair = s.OwnerID + std::string(1, '\0') + s.Path;
    if (auto it = byPair.find(pair); it != byPair.end())
      errors::Fail("%s duplicate owner/path surface %s and %s", {context, it->second->SurfaceID, s.SurfaceID});
    out.push_back(std::move(s));
    byID[out.back().SurfaceID] = &out.back();
    byPair[pair] = &out.back();
  }
  std::sort(out.begin(), out.end(), [](const surface& a, const surface& b) { return a.SurfaceID < b.SurfaceID; });
  return out;
}

// `owned` is `raw` itself, whose non-claims are moved out once admitted.
universe admitUniverse(const json::Value& raw, json::Value* owned) {
  if (!raw.IsObject()) errors::Fail("coverageUniverse must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o,
                   {"authority", "codeSurfaces", "commandRefs", "completenessDeclaration", "nonClaims", "ownerIds",
                    "schemaVersion", "specSurfaces", "testSurfaces", "universeId"},
                   "coverageUniverse");
  admit::SchemaVersion(o, 1, "coverageUniverse", admit::VersionForm::numberText);
  const json::Value& authority = admit::Member(o, "authority");
  if (!authority.IsString() || authority.AsString() != "caller_owned_inventory")
    errors::Fail("coverageUniverse authority must be caller_owned_inventory");
  universe u;
  u.Authority = authority.AsString();
  u.UniverseID = admit::RuleID(admit::Member(o, "universeId"), "coverageUniverse universeId");
  u.CompletenessDeclaration = admit::Enum(admit::Member(o, "completenessDeclaration"),
                                          {"full_repository", "selected_owner_surfaces", "selected_paths_advisory"},
                                          "coverageUniverse completenessDeclaration");
  u.OwnerIDs = sortedRuleIDs(admit::Member(o, "ownerIds"), "coverageUniverse ownerIds", false);
  u.CodeSurfaces = admitSurfaces(admit::Member(o, "codeSurfaces"), "coverageUniverse codeSurfaces", u.OwnerIDs);
  u.SpecSurfaces = admitSurfaces(admit::Member(o, "specSurfaces"), "coverageUniverse specSurfaces", u.OwnerIDs);
  u.TestSurfaces = admitSurfaces(admit::Member(o, "testSurfaces"), "coverageUniverse testSurfaces", u.OwnerIDs);
  u.CommandRefs = sortedRuleIDs(admit::Member(o, "commandRefs"), "coverageUniverse commandRefs", true);
  json::Value missing;
  const auto nonClaims = owned->AsObject().find("nonClaims");
  u.NonClaims = admit::PreserveSortedTextValues(nonClaims == owned->AsObject().end() ? missing : nonClaims->second,
                                                "coverageUniverse nonClaims", false);
  return u;
}

// The compact contract is moved out of the request's members `o` once admitted.
void admitProofAndInventory(json::Object& o, input& in) {
  const bool hasNormalized = o.count("normalizedTestEvidenceInventory") != 0;
  const bool hasDirect = o.count("testEvidenceInventory") != 0;
  if (hasNormalized == hasDirect)
    errors::Fail(
        "requirement coverage input compose must provide exactly one of normalizedTestEvidenceInventory or "
        "testEvidenceInventory");
  if (hasNormalized) {
    if (o.count("requirementProofBinding"))
      errors::Fail("requirement coverage input compose normalized mode must not provide requirementProofBinding");
    in.normalizedMode = true;
    if (auto contract = o.find("compactProofContract"); contract != o.end())
      in.CompactProofContract = std::move(contract->second);
    compactproofcontract::Admit(in.CompactProofContract);
    in.NormalizedInventory = tei::AdmitNormalizedProjection(admit::Member(o, "normalizedTestEvidenceInventory"),
                                                            nullptr, "normalizedTestEvidenceInventory");
    return;
  }
  if (o.count("compactProofContract"))
    errors::Fail("requirement coverage input compose direct mode must not provide compactProofContract");
  if (!o.count("requirementProofBinding"))
    errors::Fail("requirement coverage input compose direct mode requires requirementProofBinding");
  requirementbinding::Result binding = requirementbinding::Build(admit::Member(o, "requirementProofBinding"));
  if (binding.Record.State != report::RecordState::passed)
    errors::Fail("requirement coverage input compose requires passed requirement proof binding admission");
  in.RequirementProofBinding = requirementbinding::InputValue(binding.Input);
  tei::Result inventory;
  try {
    inventory = tei::EvaluateDirect(admit::Member(o, "testEvidenceInventory"));
  } catch (const errors::Error& e) {
    if (e.Is(tei::ErrDirectAuthorityRequired))
      errors::Fail(
          "requirement coverage input compose direct mode requires caller_owned_inventory; use "
          "normalizedTestEvidenceInventory for source-set inventory");
    throw;
  }
  if (inventory.ExitCode != 0)
    errors::Fail("requirement coverage input compose requires passed test evidence inventory admission");
  in.NormalizedInventory.Inventory = tei::InventoryValue(inventory.Inventory);
  in.NormalizedInventory.Result = std::move(inventory);
}

// The pass-through members are moved out of `raw`, which is read no more.
input admitInput(json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("requirement coverage input compose input must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o,
                   {"compactProofContract", "composerInputId", "coverageUniverse", "localEnvironmentPolicy",
                    "normalizedTestEvidenceInventory", "options", "ownerInvariantRegistry", "requirementProofBinding",
                    "requirementSource", "schemaVersion", "selectedOwnerIds", "testEvidenceInventory", "viewInputId"},
                   "requirement coverage input compose input");
  admit::SchemaVersion(o, 3, "requirement coverage input compose", admit::VersionForm::numberText);
  input in;
  admit::RuleID(admit::Member(o, "composerInputId"), "requirement coverage input compose composerInputId");
  in.ViewInputID = admit::RuleID(admit::Member(o, "viewInputId"), "requirement coverage input compose viewInputId");
  in.SelectedOwnerIDs =
      sortedRuleIDs(admit::Member(o, "selectedOwnerIds"), "requirement coverage input compose selectedOwnerIds", false);
  // The source document is taken out of the request: its texts move into the
  // admitted model rather than being copied beside it.
  json::Value sourceDocument;
  if (json::Value* member = raw.Find("requirementSource")) sourceDocument = std::move(*member);
  rsa::Result source = rsa::Evaluate(std::move(sourceDocument));
  if (source.ExitCode != 0)
    errors::Fail("requirement coverage input compose requires passed requirement source admission");
  in.RequirementSource = std::move(source.Source);
  admitProofAndInventory(raw.AsObject(), in);
  // Found before any member is taken out, and no member is added after.
  in.CoverageUniverse = admitUniverse(admit::Member(o, "coverageUniverse"), raw.Find("coverageUniverse"));
  if (in.SelectedOwnerIDs != in.CoverageUniverse.OwnerIDs)
    errors::Fail("requirement coverage input compose selectedOwnerIds must equal coverageUniverse ownerIds");
  for (const auto& e : in.NormalizedInventory.Result.Inventory.Entries)
    if (!std::binary_search(in.SelectedOwnerIDs.begin(), in.SelectedOwnerIDs.end(), e.OwnerID))
      errors::Fail("requirement coverage input compose inventory entry %s ownerId %s is outside selectedOwnerIds",
                   {e.TestID, e.OwnerID});
  json::Object& members = raw.AsObject();
  auto take = [&](std::string_view key) {
    auto it = members.find(key);
    return it == members.end() ? json::Value() : std::move(it->second);
  };
  in.OwnerInvariantRegistry = take("ownerInvariantRegistry");
  in.LocalEnvironmentPolicy = take("localEnvironmentPolicy");
  in.Options = take("options");
  return in;
}

std::string ruleFragment(std::string_view id) {
  std::string out;
  bool pending = false;
  for (char c : id) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (pending && !out.empty()) out += '_';
      pending = false;
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      pending = true;
    }
  }
  return out;
}

std::vector<surface> mergeObservedTestSurfaces(const std::vector<surface>& declared,
                                               const std::vector<tei::Entry>& entries) {
  std::vector<surface> out = declared;
  std::set<std::string> pairs, ids;
  for (const auto& s : declared) {
    pairs.insert(s.OwnerID + std::string(1, '\0') + s.Path);
    ids.insert(s.SurfaceID);
  }
  for (const auto& e : entries) {
    const std::string pair = e.OwnerID + std::string(1, '\0') + e.SourcePath;
    if (pairs.count(pair)) continue;
    std::string id = ObservedTestSurfaceID(e.OwnerID, e.SourcePath);
    if (ids.count(id)) errors::Fail("requirement coverage input compose observed test surface id collision: %s", {id});
    out.push_back({e.OwnerID, e.SourcePath, id});
    pairs.insert(pair);
    ids.insert(id);
  }
  std::sort(out.begin(), out.end(), [](const surface& a, const surface& b) { return a.SurfaceID < b.SurfaceID; });
  return out;
}

json::List surfacesValue(const std::vector<surface>& surfaces) {
  json::List out;
  for (const auto& s : surfaces) {
    json::Object o;
    o["surfaceId"] = s.SurfaceID;
    o["ownerId"] = s.OwnerID;
    o["path"] = s.Path;
    out.emplace_back(std::move(o));
  }
  return out;
}

// The universe's non-claims and the admitted parts are moved into the
// composed document; `in` is read no more.
json::Value compose(input& in) {
  const universe& u = in.CoverageUniverse;
  const std::vector<tei::Entry>& entries = in.NormalizedInventory.Result.Inventory.Entries;
  std::vector<std::string> commands = u.CommandRefs;
  for (const auto& e : entries) commands.insert(commands.end(), e.CommandRefs.begin(), e.CommandRefs.end());
  std::sort(commands.begin(), commands.end());
  commands.erase(std::unique(commands.begin(), commands.end()), commands.end());
  json::Object merged;
  merged["schemaVersion"] = 1;
  merged["universeId"] = u.UniverseID;
  merged["authority"] = "caller_owned_inventory";
  merged["completenessDeclaration"] = u.CompletenessDeclaration;
  merged["ownerIds"] = admit::StringSliceToAny(u.OwnerIDs);
  merged["codeSurfaces"] = surfacesValue(u.CodeSurfaces);
  merged["specSurfaces"] = surfacesValue(u.SpecSurfaces);
  merged["testSurfaces"] = surfacesValue(mergeObservedTestSurfaces(u.TestSurfaces, entries));
  merged["commandRefs"] = admit::StringSliceToAny(commands);
  merged["nonClaims"] = std::move(in.CoverageUniverse.NonClaims);

  json::Object doc;
  doc["schemaVersion"] = 3;
  doc["viewInputId"] = in.ViewInputID;
  doc["requirementSource"] = rsa::SourceValue(in.RequirementSource);
  // The admitted parts are moved in, not copied: each is held once.
  doc["requirementProofBinding"] = in.normalizedMode ? json::Value() : std::move(in.RequirementProofBinding);
  doc["compactProofContract"] = in.normalizedMode ? std::move(in.CompactProofContract) : json::Value();
  doc["ownerInvariantRegistry"] = std::move(in.OwnerInvariantRegistry);
  doc["coverageUniverse"] = std::move(merged);
  doc["testEvidenceInventory"] = std::move(in.NormalizedInventory.Inventory);
  if (in.normalizedMode) doc["normalizedTestEvidenceInventory"] = std::move(in.NormalizedInventory.Envelope);
  doc["localEnvironmentPolicy"] = std::move(in.LocalEnvironmentPolicy);
  doc["options"] = std::move(in.Options);
  return doc;  // every member is a copy or taken from the admitted input; nothing refers to the request
}

}  // namespace

std::string ObservedTestSurfaceID(std::string_view ownerID, std::string_view sourcePath) {
  std::string bytes(ownerID);
  bytes += '\0';
  bytes += sourcePath;
  const std::string ref = digest::SHA256BytesRef(bytes);  // "sha256:" and 64 hex digits
  std::string letters;
  for (char h : ref.substr(7, 16)) letters += static_cast<char>('a' + (h <= '9' ? h - '0' : h - 'a' + 10));
  return "surface.observed_test." + ruleFragment(ownerID) + "." + letters;
}

report::Output Build(json::Value raw) {
  // The document is proved in the form its reader receives: written canonically
  // and decoded again, so every number is number text as in a decoded input.
  // The request is released once admitted, the admitted parts and the
  // composed tree before the text is decoded, and the text before the view is
  // derived: the decoded document is never held beside them.
  std::string text;
  {
    input in = admitInput(raw);
    raw = json::Value();
    text = stablejson::MarshalLayout(compose(in), stablejson::kLayoutPretty);
  }
  json::Value doc = admission::DecodeJSONBytes(text, maxDocumentBytes);
  std::string().swap(text);
  requirementcoverageview::CheckDerivable(doc);
  return {std::move(doc), 0};
}

}  // namespace corvane::requirementcoverageinput
