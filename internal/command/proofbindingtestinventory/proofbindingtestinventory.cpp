// Derivation of a test evidence inventory from a compact proof contract's
// falsification routes and a requirement source.
#include "internal/command/proofbindingtestinventory/proofbindingtestinventory.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/command/testevidenceinventory/testevidenceinventory.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::proofbindingtestinventory {

namespace {

using admit::Member;
namespace tei = testevidenceinventory;
namespace rsa = requirementsourceadmission;
namespace cpc = compactproofcontract;

constexpr std::string_view projectionNonClaims[] = {
    "Proof-binding-derived test inventories do not execute native tests or authenticate receipts.",
    "Proof-binding-derived test inventories do not prove repository inventory completeness, proof freshness, merge "
    "approval, release approval, rollout approval, or production readiness.",
    "Proof-binding-derived test inventories project caller-owned proof binding falsification witnesses and remain "
    "subject to caller-owned coverage universes."};

constexpr std::string_view normalizedContext = "proof-binding normalized test inventory";
constexpr int32_t maxFragmentCodePoints = 96;

struct Input {
  std::string CommandRefPrefix;
  const json::Value* CompactProof = nullptr;  // in the document, which outlives the input
  std::string InventoryID;
  json::List NonClaims;  // admitted, sorted and unique
  rsa::Source RequirementSource;
  // Each requirement's place in the source's model by its id, a view into the
  // model: its owner is read there, without building the flat requirements.
  std::unordered_map<std::string_view, int64_t, keyedhash::TextHash> RequirementIndex;

  // Returns the owner of the requirement `id`, or null when the source has none.
  const std::string* OwnerOf(const std::string& id) const {
    auto it = RequirementIndex.find(id);
    return it == RequirementIndex.end() ? nullptr : &RequirementSource.ModelView().OwnerIDAt(it->second);
  }
};

std::vector<std::string> sortedUnique(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

// Where `owned` is given, it is `raw` itself: the requirement source is moved
// into its admission, and the non-claims are admitted where they lie in it and
// moved out, rather than copied beside the document.
Input admitInput(const json::Value& raw, json::Value* owned) {
  if (!raw.IsObject()) errors::Fail("proof-binding test inventory input must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(
      o, {"commandRefPolicy", "compactProofContract", "inventoryId", "nonClaims", "requirementSource", "schemaVersion"},
      "proof-binding test inventory input");
  admit::SchemaVersion(o, 3, "proof-binding test inventory", admit::VersionForm::numberText);
  Input in;
  in.InventoryID = admit::RuleID(Member(o, "inventoryId"), "proof-binding test inventory inventoryId");
  const json::Value& policy = Member(o, "commandRefPolicy");
  if (!policy.IsObject()) errors::Fail("proof-binding test inventory commandRefPolicy must be an object");
  admit::KnownKeys(policy.AsObject(), {"prefix"}, "proof-binding test inventory commandRefPolicy");
  in.CommandRefPrefix =
      admit::RuleID(Member(policy.AsObject(), "prefix"), "proof-binding test inventory commandRefPolicy.prefix");
  rsa::Result source;
  try {
    json::Value* member = nullptr;
    if (owned != nullptr)
      if (auto it = owned->AsObject().find("requirementSource"); it != owned->AsObject().end()) member = &it->second;
    source = member == nullptr ? rsa::Evaluate(Member(o, "requirementSource")) : rsa::Evaluate(std::move(*member));
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("proof-binding test inventory requirementSource: %w", e);
  }
  if (source.ExitCode != 0) {
    errors::Fail("proof-binding test inventory requirementSource failed admission: %s",
                 {errors::JoinText(source.Failures, "; ")});
  }
  in.RequirementSource = std::move(source.Source);
  source = rsa::Result{};
  const auto& model = in.RequirementSource.ModelView();
  in.RequirementIndex.reserve(static_cast<size_t>(model.RequirementCount()));
  for (int64_t i = 0; i < model.RequirementCount(); ++i) in.RequirementIndex.emplace(model.RequirementIDAt(i), i);
  const json::Value& nonClaims = Member(o, "nonClaims");
  if (!nonClaims.IsNull()) {
    constexpr std::string_view context = "proof-binding test inventory nonClaims";
    if (owned == nullptr) {
      in.NonClaims =
          admit::StringSliceToAny(admit::PreserveSortedText(admit::TextArray(nonClaims, context, true), context, true));
    } else {
      // TextArray's trimmed items, then PreserveSortedText's order check (its
      // canonical-text check cannot fail on trimmed items).
      in.NonClaims = admit::TextListValues(owned->AsObject().find("nonClaims")->second, context, {});
      for (size_t i = 1; i < in.NonClaims.size(); ++i)
        if (!(in.NonClaims[i - 1].AsString() < in.NonClaims[i].AsString()))
          errors::Fail("%s must be sorted and unique", {context});
    }
  }
  in.CompactProof = &Member(o, "compactProofContract");
  return in;
}

std::string structuredSelectorPath(const std::string& selector, const std::string& context) {
  const size_t sep = selector.find("::");
  if (sep == std::string::npos || sep == 0 || sep + 2 >= selector.size() ||
      selector.find("::", sep + 2) != std::string::npos) {
    errors::Fail("%s must use repo/path::stable_anchor selector identity", {context});
  }
  std::string path = admit::SafeRepoRelativePath(selector.substr(0, sep), context + " source path");
  admit::RuleID(json::Value(selector.substr(sep + 2)), context + " anchor");
  return path;
}

// Lower-cases the command text, keeps letters and decimal digits, and turns
// every run of anything else into one "_".
std::string ruleFragment(const std::string& command) {
  icu::UnicodeString lower = icu::UnicodeString::fromUTF8(command);
  lower.toLower(icu::Locale::getRoot());
  icu::UnicodeString out;
  bool pendingSeparator = false;
  for (int32_t i = 0; i < lower.length();) {
    const UChar32 c = lower.char32At(i);
    i += U16_LENGTH(c);
    const bool keep = (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0 || u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
    if (!keep) {
      pendingSeparator = true;
      continue;
    }
    if (pendingSeparator && out.length() > 0) out.append(static_cast<UChar>(u'_'));
    pendingSeparator = false;
    out.append(c);
  }
  if (out.length() == 0 || (U_GET_GC_MASK(out.char32At(0)) & U_GC_L_MASK) == 0) out.insert(0, u"ref_");
  // Truncation counts code points, "ref_" included; a "_" left at the cut stays.
  if (out.countChar32() > maxFragmentCodePoints) out.truncate(out.moveIndex32(0, maxFragmentCodePoints));
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

std::vector<std::string> commandRefsFor(const cpc::FalsificationRoute& route, const std::string& prefix,
                                        std::map<std::string, std::string>& commandOf) {
  std::vector<std::string> refs;
  for (const std::string& command : route.VerifyCommands) {
    const std::string ref =
        admit::RuleID(json::Value(prefix + "." + route.SurfaceID + ".verify." + ruleFragment(command)),
                      "proof-binding test inventory derived commandRef");
    auto [it, inserted] = commandOf.emplace(ref, command);
    if (!inserted && it->second != command)
      errors::Fail("proof-binding test inventory commandRef collision for %s", {ref});
    refs.push_back(ref);
  }
  return sortedUnique(std::move(refs));
}

json::List textList(const std::vector<std::string>& items) { return admit::StringSliceToAny(items); }

// The two non-claims of every derived entry, as values that refer to one copy
// of each text kept for the life of the process: an entry holds a reference to
// each, not a text.
json::List entryNonClaimValues() {
  static const std::vector<std::string>* const texts =
      new std::vector<std::string>(tei::ProofBindingEntryNonClaims());  // never destroyed
  json::List values;
  values.reserve(texts->size());
  for (const std::string& text : *texts) values.push_back(json::Value::Shared(text));
  return values;
}

// The inventory's non-claims are the admitted ones with the projection's own
// merged in at their places, in the admitted list itself.
json::Value derivedInventory(Input& in, json::List entries) {
  json::Object inv;
  inv["schemaVersion"] = json::Value::Number("1");
  inv["authority"] = "caller_owned_inventory";
  inv["inventoryId"] = in.InventoryID;
  inv["entries"] = std::move(entries);
  json::List texts = std::move(in.NonClaims);
  texts.reserve(texts.size() + std::size(projectionNonClaims));
  for (std::string_view text : projectionNonClaims) {
    auto at = std::lower_bound(texts.begin(), texts.end(), text,
                               [](const json::Value& v, std::string_view t) { return v.AsString() < t; });
    if (at == texts.end() || at->AsString() != text) texts.emplace(at, text);
  }
  inv["nonClaims"] = std::move(texts);
  return json::Value(std::move(inv));
}

// The derived inventory and the routes it was derived from, of which the
// route-to-entry mappings are made.
struct derivation {
  Projection P;  // its RouteEntryMappings and Entries left empty
  std::vector<cpc::FalsificationRoute> Routes;
};

// Returns the derivation with its entries in the derived inventory. The
// admitted input, the contract and the lookups of the derivation are held only
// while it runs, not while the inventory is evaluated.
derivation deriveInventory(const json::Value& raw, json::Value* owned) {
  derivation d;
  Projection& p = d.P;
  Input in = admitInput(raw, owned);
  // The routes are all the derivation reads of the contract: the admitted
  // contract goes once they are taken, and a handed-over document with it,
  // before the entries are made.
  std::vector<cpc::FalsificationRoute>& routes = d.Routes;
  routes = cpc::Admit(*in.CompactProof).FalsificationRoutes();
  in.CompactProof = nullptr;
  if (owned != nullptr) *owned = json::Value();

  {
    std::vector<rsa::ScenarioLink> links;
    links.reserve(routes.size());
    for (const cpc::FalsificationRoute& r : routes) {
      if (in.OwnerOf(r.RequirementID) == nullptr) {
        errors::Fail("proof-binding test inventory requirement %s has no owner in requirementSource",
                     {r.RequirementID});
      }
      links.push_back({r.RequirementID, r.ScenarioID});
    }
    try {
      rsa::AdmitScenarioLinks(in.RequirementSource, links);
    } catch (const errors::Error& e) {
      throw errors::Error::Wrap("proof-binding test inventory: %w", e);
    }
  }

  // Each entry is sorted by a view of its own key text, which its value holds
  // (a value's text stays where it is when the value moves).
  std::vector<std::pair<std::string_view, json::Value>> entries;
  entries.reserve(routes.size());
  // Every derived command ref is a key of commandOf.
  std::map<std::string, std::string> commandOf;
  // The first route of each test id, by its route id: a test id is a function
  // of its route id alone, so two routes share one exactly when they share
  // their route id.
  std::map<std::string_view, const cpc::FalsificationRoute*> firstOfTestID;
  auto coordinate = [](const cpc::FalsificationRoute& r) {
    return std::tie(r.BindingRecordID, r.RouteID, r.RequirementID, r.SurfaceID, r.ScenarioID);
  };
  for (const cpc::FalsificationRoute& r : routes) {
    const std::string& owner = *in.OwnerOf(r.RequirementID);
    const std::string sourcePath = structuredSelectorPath(
        r.FalsificationSelector, "proof-binding test inventory " + r.RequirementID + " falsification selector");
    const std::vector<std::string> refs = commandRefsFor(r, in.CommandRefPrefix, commandOf);
    if (refs.empty()) {
      errors::Fail("proof-binding test inventory %s proof route requires at least one verify command",
                   {r.RequirementID});
    }
    const std::string testID = tei::ProofBindingTestID(r.RouteID);
    auto [it, inserted] = firstOfTestID.emplace(r.RouteID, &r);
    if (!inserted && coordinate(*it->second) != coordinate(r))
      errors::Fail("proof-binding test inventory testId collision for %s", {testID});

    // Built to its exact member count: a grown record holds room for 16.
    json::Object e;
    e.reserve(12);
    e["testId"] = testID;
    e["selector"] = r.FalsificationSelector;
    e["sourcePath"] = sourcePath;
    e["ownerId"] = owner;
    e["evidenceClass"] = "proof_route_candidate";
    e["requirementRefs"] = json::List{json::Value(r.RequirementID)};
    e["witnessRefs"] = json::List{json::Value(r.RouteID)};
    e["commandRefs"] = textList(refs);
    e["ownerInvariantRefs"] = json::List{};
    e["nonClaims"] = entryNonClaimValues();
    e["oracle"] = json::Value();
    e["falsifier"] = json::Value();
    json::Value& entry = entries.emplace_back(std::string_view(), json::Value(std::move(e))).second;
    entries.back().first = entry.Find("testId")->AsString();
  }
  firstOfTestID.clear();
  // The mappings read every route's texts but its verify commands.
  for (cpc::FalsificationRoute& r : routes) r.VerifyCommands = {};
  auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::stable_sort(entries.begin(), entries.end(), byKey);

  p.CommandRefs.reserve(commandOf.size());
  for (auto& [ref, command] : commandOf) p.CommandRefs.push_back(ref);
  commandOf.clear();
  json::List derived;
  derived.reserve(entries.size());
  for (auto& [key, value] : entries) derived.push_back(std::move(value));
  entries = {};
  p.Inventory = derivedInventory(in, std::move(derived));
  return d;
}

// Returns the route-to-entry mapping of every route, by witness route id, the
// routes' texts moved into them.
json::List routeEntryMappings(std::vector<cpc::FalsificationRoute>&& routes) {
  std::vector<size_t> order(routes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return routes[a].RouteID < routes[b].RouteID; });
  json::List mappings;
  mappings.reserve(routes.size());
  for (size_t i : order) {
    cpc::FalsificationRoute& r = routes[i];
    json::Object m;
    m.reserve(9);  // a grown record holds room for 16 members
    m["testId"] = tei::ProofBindingTestID(r.RouteID);
    m["bindingRecordId"] = std::move(r.BindingRecordID);
    m["requirementId"] = std::move(r.RequirementID);
    m["scenarioId"] = std::move(r.ScenarioID);
    m["surfaceId"] = std::move(r.SurfaceID);
    m["role"] = std::move(r.Role);
    m["selector"] = std::move(r.FalsificationSelector);
    m["resolutionOrderIndex"] = json::Value::Number(std::to_string(r.ResolutionOrderIndex));
    m["witnessRouteId"] = std::move(r.RouteID);
    mappings.emplace_back(std::move(m));
  }
  routes = {};
  return mappings;
}

// Returns the projection with its entries moved into the derived inventory
// (Entries is left empty).
Projection derive(const json::Value& raw) {
  derivation d = deriveInventory(raw, nullptr);
  d.P.RouteEntryMappings = routeEntryMappings(std::move(d.Routes));
  return std::move(d.P);
}

void requirePassed(const tei::Result& evaluated) {
  if (evaluated.ExitCode != 0) {
    errors::Fail("derived test evidence inventory failed downstream admission: %s",
                 {errors::JoinText(evaluated.Failures, "; ")});
  }
}

// Returns derive's projection and that inventory's evaluation in `evaluated`,
// so the builders neither copy the entries nor evaluate the inventory again.
Projection project(const json::Value& raw, tei::Result& evaluated) {
  Projection p = derive(raw);
  evaluated = tei::Evaluate(p.Inventory);
  requirePassed(evaluated);
  return p;
}

}  // namespace

Projection Project(const json::Value& raw) {
  tei::Result evaluated;
  Projection p = project(raw, evaluated);
  p.Entries = p.Inventory.Find("entries")->AsList();
  return p;
}

// The derived inventory has passed its evaluation, whose report is the one
// the inventory's own builder returns.
std::pair<report::Record, int> BuildReport(const json::Value& input) {
  tei::Result evaluated;
  project(input, evaluated);
  return {std::move(evaluated.Report), evaluated.ExitCode};
}

namespace {

// What the normalized envelope is made of: the admitted derived inventory and
// its projection summary.
struct normalizedParts {
  tei::Inventory Inventory;
  json::Value Summary;
};

// The document is released once the inventory is derived from it, and the
// derived inventory's value as it is admitted; the mappings are made after,
// from the routes themselves.
normalizedParts deriveNormalized(json::Value&& input) {
  derivation d = deriveInventory(input, &input);
  input = json::Value();
  Projection& p = d.P;
  const std::string inventoryID = p.Inventory.Find("inventoryId")->AsString();
  const size_t entryCount = p.Inventory.Find("entries")->AsList().size();
  // Its report is never shown: only its failures are read.
  tei::Result evaluated = tei::Classify(std::move(p.Inventory));
  requirePassed(evaluated);
  // The envelope's id takes a suffix; refuse it here under the envelope's own
  // context rather than build an envelope its admission must refuse.
  admit::RuleID(json::Value(inventoryID + ".normalized"), std::string(normalizedContext) + " normalizedInventoryId");
  json::Object summary;
  summary["schemaVersion"] = json::Value::Number("2");
  summary["entryCount"] = json::Value::Number(std::to_string(entryCount));
  summary["commandRefCount"] = json::Value::Number(std::to_string(p.CommandRefs.size()));
  summary["routeEntryMappings"] = routeEntryMappings(std::move(d.Routes));
  return {std::move(evaluated.Inventory), json::Value(std::move(summary))};
}

}  // namespace

// The envelope is checked on the admitted inventory and the summary as they
// are, and made from them once.
std::pair<json::Value, int> BuildNormalized(json::Value input) {
  normalizedParts parts = deriveNormalized(std::move(input));
  return {tei::ProofBindingNormalizedValue(parts.Inventory, std::move(parts.Summary), normalizedContext), 0};
}

int WriteNormalized(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  normalizedParts parts = deriveNormalized(std::move(input));
  tei::WriteProofBindingNormalized(parts.Inventory, parts.Summary, normalizedContext, layout, write);
  return 0;
}

}  // namespace corvane::proofbindingtestinventory
