// Admission of a compose request and composition of the view input document.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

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
// The bytes of one block of the composed text: past the allocator's threshold
// for blocks of their own (4 MiB), so that a freed block leaves the process.
constexpr size_t heldBlockBytes = size_t{4} << 20;

// A canonical pretty text held without its layout (the spaces and line feeds
// between tokens, which the decoder skips), in blocks of heldBlockBytes, each
// a mapping of its own that goes back to the system once freed. The layout
// took most of the text (a list item one level down is a line of its own,
// its indent before it), and the heap kept freed pieces of 64 KiB. The pretty
// text's size is counted, for the bound on the document's bytes.
class compactedText {
 public:
  // Returns a writer of pretty pieces to this text; valid while it lives.
  std::function<void(std::string_view)> Writer() {
    return [this](std::string_view piece) { Append(piece); };
  }
  void Append(std::string_view pretty) {
    PrettyBytes += pretty.size();
    size_t run = 0;  // the start of the bytes kept since the last byte left out
    for (size_t i = 0; i < pretty.size(); ++i) {
      const char c = pretty[i];
      if (inString_) {
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          inString_ = false;
        }
      } else if (c == ' ' || c == '\n') {
        keep(pretty.substr(run, i - run));
        run = i + 1;
      } else if (c == '"') {
        inString_ = true;
      }
    }
    keep(pretty.substr(run));
  }
  size_t PrettyBytes = 0;
  std::vector<std::string> Blocks;

 private:
  void keep(std::string_view bytes) {
    while (!bytes.empty()) {
      if (Blocks.empty() || Blocks.back().size() == heldBlockBytes) {
        Blocks.emplace_back();
        Blocks.back().reserve(heldBlockBytes);
      }
      const size_t take = std::min(bytes.size(), heldBlockBytes - Blocks.back().size());
      Blocks.back().append(bytes.substr(0, take));
      bytes.remove_prefix(take);
    }
  }
  bool inString_ = false;
  bool escaped_ = false;
};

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
  // In direct mode the inventory's value is left null here and made from the
  // admitted entries when the document is written, so the two are held
  // together only while the value is written.
  tei::NormalizedProjection NormalizedInventory;
  bool normalizedMode = false;
  json::Value Options;
  json::Value OwnerInvariantRegistry;
  // Direct mode: the binding input's canonical pretty text as it stands one
  // level down in the document, held compacted; it is smaller than the value.
  compactedText RequirementProofBindingText;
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

// Drops the request's member `key` once its part is admitted: the admitted part
// holds copies of all it keeps. The key stays, so presence reads the same.
void releaseMember(json::Object& o, std::string_view key) {
  if (auto it = o.find(key); it != o.end()) it->second = json::Value();
}

// The compact contract is moved out of the request's members `o` once
// admitted, and the binding and inventory members are released once admitted.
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
    releaseMember(o, "normalizedTestEvidenceInventory");
    return;
  }
  if (o.count("compactProofContract"))
    errors::Fail("requirement coverage input compose direct mode must not provide compactProofContract");
  if (!o.count("requirementProofBinding"))
    errors::Fail("requirement coverage input compose direct mode requires requirementProofBinding");
  {
    // Whether the binding report passes is known without building it, or the
    // graph and slice that nothing here reads.
    // The binding is taken out of the request and released once admitted.
    const requirementbinding::Checked binding =
        requirementbinding::Check(std::exchange(o.find("requirementProofBinding")->second, json::Value()));
    if (!binding.Passed)
      errors::Fail("requirement coverage input compose requires passed requirement proof binding admission");
    requirementbinding::WriteInputPrettyAt(binding.Input, 1, in.RequirementProofBindingText.Writer(),
                                           [](size_t, const json::Value&) {});
  }  // the admitted binding is freed before the inventory is admitted
  // The inventory is taken out of the request and released once admitted, so
  // its texts are never held three times (document, admitted lists, report).
  tei::Result inventory;
  try {
    inventory = tei::ClassifyDirect(std::exchange(o.find("testEvidenceInventory")->second, json::Value()));
  } catch (const errors::Error& e) {
    if (e.Is(tei::ErrDirectAuthorityRequired))
      errors::Fail(
          "requirement coverage input compose direct mode requires caller_owned_inventory; use "
          "normalizedTestEvidenceInventory for source-set inventory");
    throw;
  }
  if (inventory.ExitCode != 0)
    errors::Fail("requirement coverage input compose requires passed test evidence inventory admission");
  // Only the admitted inventory is read from here on: no report is built (it
  // held a second copy of the inventory's non-claims).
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
  // admitted model rather than being copied beside it. Only the source and the
  // outcome are read, so the admission report's non-claims are never built.
  json::Value sourceDocument;
  if (json::Value* member = raw.Find("requirementSource")) sourceDocument = std::move(*member);
  rsa::Result source = rsa::EvaluateWithoutNonClaims(std::move(sourceDocument));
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

std::vector<surface> mergeObservedTestSurfaces(std::vector<surface> declared, const std::vector<tei::Entry>& entries) {
  std::vector<surface> out = std::move(declared);
  std::set<std::string> pairs, ids;
  for (const auto& s : out) {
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

// The surfaces' texts are moved into the list.
json::List surfacesValue(std::vector<surface>&& surfaces) {
  json::List out;
  out.reserve(surfaces.size());
  for (auto& s : surfaces)
    out.emplace_back(json::OrderedObject(3)
                         .Add("ownerId", std::move(s.OwnerID))
                         .Add("path", std::move(s.Path))
                         .Add("surfaceId", std::move(s.SurfaceID))
                         .Done());
  std::vector<surface>().swap(surfaces);
  return out;
}

// The merged universe's command refs: the universe's own and those of the
// entries, ascending and unique, copied.
json::List mergedCommandRefs(universe& u, const std::vector<tei::Entry>& entries) {
  // The command ids are merged as views of the admitted texts, reserved once
  // for all of them: copies grown entry by entry took 32 bytes a reference
  // and, at the second entry's insertion, room for twice the first's.
  size_t total = u.CommandRefs.size();
  for (const auto& e : entries) total += e.CommandRefs.size();
  std::vector<std::string_view> ids;
  ids.reserve(total);
  ids.insert(ids.end(), u.CommandRefs.begin(), u.CommandRefs.end());
  for (const auto& e : entries) ids.insert(ids.end(), e.CommandRefs.begin(), e.CommandRefs.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  json::List commands;
  commands.reserve(ids.size());
  for (std::string_view id : ids) commands.emplace_back(id);
  std::vector<std::string_view>().swap(ids);
  std::vector<std::string>().swap(u.CommandRefs);
  return commands;
}

// What a composition of a direct inventory keeps admitted beside its
// document (see Write).
struct keptParts {
  tei::Result Inventory;
  // The universe's own command refs, which CommandRefs may refer to.
  std::vector<std::string> UniverseCommandRefs;
  // The merged universe's command refs, ascending and unique, each a value
  // referring to its text in Inventory's entries or in UniverseCommandRefs
  // (element places that moving the lists keeps). The document is written
  // and decoded with an empty list in their place, and takes this one once
  // decoded: a decoded text took 32 bytes a reference beside the entries'
  // own copy of it.
  json::List CommandRefs;
  bool SharedCommandRefs = false;  // CommandRefs is set: the inventory is direct
};

// The merged universe's command refs as values referring to the admitted
// texts, ascending and unique; the universe's own refs are moved to `kept`.
// The values are sorted where they lie: no list of views is held beside them.
json::List sharedCommandRefs(universe& u, const std::vector<tei::Entry>& entries, keptParts& kept) {
  kept.UniverseCommandRefs = std::move(u.CommandRefs);
  size_t total = kept.UniverseCommandRefs.size();
  for (const auto& e : entries) total += e.CommandRefs.size();
  json::List out;
  out.reserve(total);
  for (const std::string& id : kept.UniverseCommandRefs) out.push_back(json::Value::Shared(id));
  for (const auto& e : entries)
    for (const std::string& id : e.CommandRefs) out.push_back(json::Value::Shared(id));
  auto text = [](const json::Value& v) -> const std::string& { return v.AsString(); };
  std::sort(out.begin(), out.end(), [&](const json::Value& a, const json::Value& b) { return text(a) < text(b); });
  const auto last = std::unique(out.begin(), out.end(),
                                [&](const json::Value& a, const json::Value& b) { return text(a) == text(b); });
  out.resize(static_cast<size_t>(last - out.begin()));
  return out;
}

// The merged universe; the admitted universe's lists are moved into it. With
// `kept`, its command refs are left empty and kept there (keptParts).
json::Value mergedUniverse(input& in, keptParts* kept) {
  universe& u = in.CoverageUniverse;
  const std::vector<tei::Entry>& entries = in.NormalizedInventory.Result.Inventory.Entries;
  json::List commands;
  if (kept != nullptr) {
    kept->CommandRefs = sharedCommandRefs(u, entries, *kept);
    kept->SharedCommandRefs = true;
  } else {
    commands = mergedCommandRefs(u, entries);
  }
  json::Object merged;
  merged.reserve(10);
  merged["schemaVersion"] = 1;
  merged["universeId"] = std::move(u.UniverseID);
  merged["authority"] = "caller_owned_inventory";
  merged["completenessDeclaration"] = std::move(u.CompletenessDeclaration);
  merged["ownerIds"] = admit::StringSliceToAny(std::move(u.OwnerIDs));
  merged["codeSurfaces"] = surfacesValue(std::move(u.CodeSurfaces));
  merged["specSurfaces"] = surfacesValue(std::move(u.SpecSurfaces));
  merged["testSurfaces"] = surfacesValue(mergeObservedTestSurfaces(std::move(u.TestSurfaces), entries));
  merged["commandRefs"] = std::move(commands);
  merged["nonClaims"] = std::move(u.NonClaims);
  return json::Value(std::move(merged));
}

// Returns the bytes of the pretty document {"k": <what `write` writes>}.
size_t prettyMemberDocumentBytes(const std::function<void(stablejson::TextEmitter&)>& write) {
  size_t bytes = 0;
  const std::function<void(std::string_view)> count = [&bytes](std::string_view piece) { bytes += piece.size(); };
  stablejson::PieceBuffer out(count);
  stablejson::TextEmitter e(stablejson::kLayoutPretty, out);
  e.BeginObject();
  e.Key("k");
  write(e);
  e.EndObject();
  e.Finish();
  return bytes;
}

// Returns the pretty bytes that `write` adds to a pretty document where it
// writes a member value in place of null.
size_t prettyBytesOverNull(const std::function<void(stablejson::TextEmitter&)>& write) {
  return prettyMemberDocumentBytes(write) - std::string_view("{\n  \"k\": null\n}\n").size();
}

// Returns the pretty bytes that the texts `items` add to a pretty document
// where they fill an empty list that is a member of a member of it.
size_t prettyBytesOverEmptyMemberList(const json::List& items) {
  auto bytesWith = [](const json::List& list) {
    return prettyMemberDocumentBytes([&list](stablejson::TextEmitter& e) {
      e.BeginObject();
      e.Key("k");
      stablejson::EmitTexts(e, list);
      e.EndObject();
    });
  };
  return bytesWith(items) - bytesWith(json::List{});
}

// Returns the composed view input document in the pretty layout, held
// compacted, written member by member in key order: each member's value is
// made, written and freed before the next, and each admitted part is freed
// once written, so the document is never held whole beside the admitted
// input. `in` is read no more. With `kept`, a direct inventory is moved
// there and its member written as null, and the universe's command refs are
// kept there and written as an empty list (keptParts), their pretty bytes
// counted.
compactedText composedText(input& in, keptParts* kept) {
  compactedText text;
  const std::function<void(std::string_view)> write = text.Writer();
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(stablejson::kLayoutPretty, out);
  auto member = [&e](std::string_view key, json::Value&& value) {
    e.Key(key);
    json::Value held = std::move(value);
    e.Value(held);
  };
  e.BeginObject();
  member("compactProofContract", in.normalizedMode ? std::move(in.CompactProofContract) : json::Value());
  keptParts* keptDirect = in.normalizedMode ? nullptr : kept;
  member("coverageUniverse", mergedUniverse(in, keptDirect));
  if (keptDirect != nullptr) text.PrettyBytes += prettyBytesOverEmptyMemberList(keptDirect->CommandRefs);
  member("localEnvironmentPolicy", std::move(in.LocalEnvironmentPolicy));
  if (in.normalizedMode) member("normalizedTestEvidenceInventory", std::move(in.NormalizedInventory.Envelope));
  member("options", std::move(in.Options));
  member("ownerInvariantRegistry", std::move(in.OwnerInvariantRegistry));
  e.Key("requirementProofBinding");
  if (in.normalizedMode) {
    e.Value(json::Value());
  } else {
    // The held text has no layout left to leave out: it passes through as it
    // is, and counts for the pretty bytes it stands for.
    compactedText& binding = in.RequirementProofBindingText;
    size_t compacted = 0;
    for (size_t i = 0; i < binding.Blocks.size(); ++i) {
      compacted += binding.Blocks[i].size();
      if (i == 0) {
        e.Raw(binding.Blocks[i]);
      } else {
        out.append(binding.Blocks[i]);
      }
      std::string().swap(binding.Blocks[i]);
    }
    text.PrettyBytes += binding.PrettyBytes - compacted;
    binding = compactedText();
  }
  // The source is written straight from its model, which is let go after.
  e.Key("requirementSource");
  rsa::EmitSourceDocument(e, in.RequirementSource);
  in.RequirementSource = rsa::Source();
  e.Key("schemaVersion");
  e.Integer(3);
  {
    // A direct inventory is written from its admitted entries: a value of it
    // took the entries' lists a second time, 48 bytes a reference.
    tei::NormalizedProjection& inventory = in.NormalizedInventory;
    if (in.normalizedMode) {
      inventory.Result = tei::Result();
      member("testEvidenceInventory", std::move(inventory.Inventory));
    } else if (kept != nullptr) {
      text.PrettyBytes += prettyBytesOverNull(
          [&](stablejson::TextEmitter& counted) { tei::EmitInventory(counted, inventory.Result.Inventory); });
      kept->Inventory = std::move(inventory.Result);
      member("testEvidenceInventory", json::Value());
    } else {
      e.Key("testEvidenceInventory");
      tei::EmitInventory(e, inventory.Result.Inventory);
      inventory.Result = tei::Result();
    }
  }
  e.Key("viewInputId");
  e.Text(in.ViewInputID);
  e.EndObject();
  e.Finish();
  return text;
}

// Reads a text held in pieces and frees each piece once it is read, so the
// decoder's own copy of the text is never held beside a whole second one.
class piecesSource final : public admission::ByteSource {
 public:
  explicit piecesSource(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {
    for (const std::string& piece : pieces_) left_ += piece.size();
  }
  size_t Read(char* buffer, size_t size) override {
    size_t n = 0;
    while (n < size && next_ < pieces_.size()) {
      std::string& piece = pieces_[next_];
      const size_t take = std::min(size - n, piece.size() - offset_);
      std::memcpy(buffer + n, piece.data() + offset_, take);
      n += take;
      offset_ += take;
      if (offset_ == piece.size()) {
        std::string().swap(piece);
        ++next_;
        offset_ = 0;
      }
    }
    left_ -= n;
    return n;
  }
  int64_t SizeHint() const override { return static_cast<int64_t>(left_); }

 private:
  std::vector<std::string> pieces_;
  size_t next_ = 0;    // the piece being read
  size_t offset_ = 0;  // bytes of it already read
  size_t left_ = 0;    // bytes not yet read
};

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

namespace {

// Returns the composed view input document. The document is proved in the
// form its reader receives: written canonically and decoded again, so every
// number is number text as in a decoded input. The request is released once
// admitted, each admitted part once written, and each piece of the text once
// the decoder has read it: the decoded document is never held beside them.
// With `kept`, a direct inventory is kept there admitted, and its member of
// the document is null; the universe's command refs are the kept ones (see
// composedText).
json::Value composedDocument(json::Value&& raw, keptParts* kept = nullptr) {
  compactedText text;
  {
    input in = admitInput(raw);
    raw = json::Value();
    // The request's freed room goes back to the system before the document
    // is composed: its list of values stood resident beside the one made.
    admission::ReturnFreeHeap();
    text = composedText(in, kept);
  }
  // The bound is the decoder's, on the document in the layout it is written.
  if (text.PrettyBytes > static_cast<size_t>(maxDocumentBytes))
    errors::Fail("invalid JSON input: exceeds resource limit");
  piecesSource source(std::move(text.Blocks));
  json::Value doc = admission::DecodeJSON(source, maxDocumentBytes);
  if (kept != nullptr && kept->SharedCommandRefs) {
    // The composed universe is an object holding its command refs.
    *doc.Find("coverageUniverse")->Find("commandRefs") = json::Value(std::move(kept->CommandRefs));
  }
  return doc;
}

}  // namespace

report::Output Build(json::Value raw) {
  json::Value doc = composedDocument(std::move(raw));
  admission::ReturnFreeHeap();
  requirementcoverageview::CheckDerivable(doc);
  return {std::move(doc), 0};
}

void Write(json::Value raw, std::string_view layout, const std::function<void(std::string_view)>& write) {
  // A direct inventory stays admitted as the composer admitted it, and the
  // document holds null in its place: the inventory is written from its
  // entries and proved as the view admits it (the admission of its canonical
  // value gives the same inventory). Decoded beside it, it took every list
  // of the entries twice more (the document's values and the view's
  // admission), past twelve times the request at long lists. The universe's
  // command refs refer to the inventory's texts and the universe's own,
  // which live in `kept` until the proof returns.
  keptParts kept;
  json::Value doc = composedDocument(std::move(raw), &kept);
  const json::Value* held = doc.Find("testEvidenceInventory");
  if (held == nullptr || !held->IsNull() || doc.Find("normalizedTestEvidenceInventory") != nullptr) {
    // The bytes are those Build's value writes; the proof then takes the
    // document over: a value tree of the document was six times its text
    // beside the proof's admitted input and record.
    stablejson::MarshalLayoutTo(doc, layout, write);
    admission::ReturnFreeHeap();
    requirementcoverageview::CheckDerivable(std::move(doc));
    return;
  }
  {
    // Build's bytes: the members in key order, the inventory made from its
    // entries where its value stands.
    stablejson::PieceBuffer out(write);
    stablejson::TextEmitter e(layout, out);
    e.BeginObject();
    for (const auto& [key, value] : doc.AsObject()) {
      e.Key(key);
      if (key == "testEvidenceInventory") {
        tei::EmitInventory(e, kept.Inventory.Inventory);
      } else {
        e.Value(value);
      }
    }
    e.EndObject();
    e.Finish();
  }
  // The composition's freed room goes back to the system: the proof's large
  // structures are blocks larger than any of its holes and never reuse it, so
  // it stood resident beside them (16 MB of a peak of 163 MB at a binding of
  // 1.6 million environment classes).
  admission::ReturnFreeHeap();
  requirementcoverageview::CheckDerivable(std::move(doc), std::move(kept.Inventory));
}

}  // namespace corvane::requirementcoverageinput
