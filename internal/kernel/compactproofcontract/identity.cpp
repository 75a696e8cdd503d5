// Content-addressed ids, witness routes and the witness field admitters.
#include <algorithm>
#include <array>
#include <cstring>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/compactproofcontract/internal.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/lazycontext/lazycontext.h"
#include "internal/kernel/scenarioidentity/scenarioidentity.h"

namespace corvane::compactproofcontract {
namespace {

using errors::Fail;

// Returns normally when the text is a rule id; otherwise throws RuleID's error
// under `context`. A passing text needs no value or copy built for the test.
void requireRuleID(std::string_view text, std::string_view context) {
  if (!admit::IsRuleID(text)) admit::RuleID(json::Value(text), context);
}

std::vector<std::string> unionOf(std::initializer_list<const std::vector<std::string>*> lists) {
  std::vector<std::string> out;
  size_t size = 0;
  for (const auto* l : lists) size += l->size();
  out.reserve(size);
  for (const auto* l : lists) out.insert(out.end(), l->begin(), l->end());
  return sortedUnique(std::move(out));
}

// The bytes a JSON string holds as they are: printable ASCII other than quote
// and backslash.
constexpr std::array<bool, 256> plainBytes = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x7F; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

// True when the text is written between quotes as it is.
bool plainText(std::string_view text) {
  for (char ch : text) {
    if (!plainBytes[static_cast<unsigned char>(ch)]) return false;
  }
  return true;
}

// Returns the digest reference of the pretty canonical bytes of a flat object of
// text members, `members` in ascending key order; `plain` tells that every key
// and value is plainText. Plain members are written straight into the hashed
// bytes, on the stack when they fit (the ids' members are short: no allocation
// per id); any other text takes the general writer.
template <size_t N>
std::string flatObjectDigest(const std::array<std::pair<std::string_view, std::string_view>, N>& members, bool plain) {
  size_t size = 4;
  for (const auto& [key, value] : members) size += key.size() + value.size() + 10;
  if (!plain) {
    json::Object o;
    for (const auto& [key, value] : members) o.emplace(std::string(key), std::string(value));
    return digest::StableJSONSHA256Ref(json::Value(std::move(o)));
  }
  std::array<char, 512> local;
  std::string heap;
  char* bytes = local.data();
  if (size > local.size()) {
    heap.resize(size);
    bytes = heap.data();
  }
  char* end = bytes;
  const auto put = [&end](std::string_view piece) {
    if (piece.empty()) return;
    std::memcpy(end, piece.data(), piece.size());
    end += piece.size();
  };
  put("{\n");
  for (size_t i = 0; i < N; ++i) {
    put("  \"");
    put(members[i].first);
    put("\": \"");
    put(members[i].second);
    put(i + 1 < N ? "\",\n" : "\"\n");
  }
  put("}\n");
  return digest::SHA256BytesRef(std::string_view(bytes, static_cast<size_t>(end - bytes)));
}

}  // namespace

// The keys and domains are plain, and so are admitted rule ids and scoped
// scenario ids (letters, digits and "_.:-"), digest references and the two
// roles: of an id's members only a selector needs the scan.
std::string bindingRecordIDOf(std::string_view requirementID, std::string_view scenarioID, std::string_view surfaceID) {
  return flatObjectDigest<4>({{{"domain", bindingRecordDomain},
                               {"requirementId", requirementID},
                               {"scenarioId", scenarioID},
                               {"surfaceId", surfaceID}}},
                             true);
}

std::string witnessRouteIDOf(std::string_view bindingRecordID, std::string_view role, std::string_view selector) {
  return flatObjectDigest<4>(
      {{{"bindingRecordId", bindingRecordID}, {"domain", witnessRouteDomain}, {"role", role}, {"selector", selector}}},
      plainText(selector));
}

json::Value textList(const std::vector<std::string>& texts) { return json::Value(admit::StringSliceToAny(texts)); }

std::vector<std::string> sortedUnique(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

std::string BindingRecordID(const BindingIdentity& identity) {
  requireRuleID(identity.RequirementID, "compact requirement proof binding identity requirementId");
  requireRuleID(identity.SurfaceID, "compact requirement proof binding identity surfaceId");
  const scenarioidentity::Scoped scenario =
      scenarioidentity::AdmitScoped(identity.ScenarioID, "compact requirement proof binding identity scenarioId");
  if (scenario.surfaceID != identity.SurfaceID) {
    Fail("compact requirement proof binding identity scenarioId must be scoped under surfaceId %s",
         {identity.SurfaceID});
  }
  return bindingRecordIDOf(identity.RequirementID, identity.ScenarioID, identity.SurfaceID);
}

std::string WitnessRouteID(std::string_view bindingRecordID, std::string_view role, std::string_view selector) {
  // An exact reference, the usual case, is what SHA256Ref would return for it.
  std::string_view recordID = bindingRecordID;
  std::string admitted;
  if (!admit::IsSHA256Ref(bindingRecordID)) {
    admitted =
        admit::SHA256Ref(json::Value(bindingRecordID), "compact requirement proof witness route bindingRecordId");
    recordID = admitted;
  }
  if (role != "positive" && role != "falsification") {
    Fail("compact requirement proof witness role must be positive or falsification");
  }
  checkWitnessSelector(selector, "compact requirement proof witness route selector");
  return witnessRouteIDOf(recordID, role, selector);
}

ScenarioID AdmitScenarioID(std::string_view text, std::string_view context) {
  scenarioidentity::Scoped s = scenarioidentity::AdmitScoped(text, context);
  return ScenarioID{std::move(s.id), std::move(s.surfaceID)};
}

std::string AdmitWitnessSelector(std::string_view text, std::string_view context) {
  checkWitnessSelector(text, context);
  return std::string(text);
}

void checkWitnessSelector(std::string_view text, std::string_view context) {
  // Exactly one "::" (the first search from the left, none after it) with text
  // on both sides; the selector is then the path, "::" and the anchor as given.
  constexpr std::string_view separator = "::";
  const size_t at = text.find(separator);
  if (at == std::string_view::npos || at == 0 || at + separator.size() == text.size() ||
      text.find(separator, at + separator.size()) != std::string_view::npos) {
    Fail("%s must use repo/path::stable_anchor selector identity", {context});
  }
  const std::string_view path = text.substr(0, at), anchor = text.substr(at + separator.size());
  // The part contexts are spelled out only for a part that fails.
  lazycontext::Labelled(lazycontext::Label(context).Member("source path"),
                        [&](std::string_view c) { return admit::SafeRepoRelativePath(path, c); });
  if (!admit::IsRuleID(anchor)) admit::RuleID(json::Value(anchor), std::string(context) + " anchor");
}

int64_t AdmitResolutionOrderIndex(const json::Value& raw, std::string_view context) {
  int64_t n = -1;
  try {
    n = admit::CanonicalInteger(raw, context);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    n = -1;
  }
  if (n < 0 || n > maxJSONSafeInteger) Fail("%s must be a JSON-safe non-negative integer", {context});
  return n;
}

int64_t AdmitProjectedResolutionOrderIndex(const json::Value& raw, std::string_view context) {
  if (raw.IsInteger()) return AdmitResolutionOrderIndex(json::Value::Number(std::to_string(raw.AsInteger())), context);
  if (raw.IsNumber()) return AdmitResolutionOrderIndex(raw, context);
  Fail("%s must be a JSON-safe non-negative integer", {context});
}

std::string AdmitLocalEnvironmentClass(std::string_view text) {
  if (admit::ContainsSecretLikeValue(text)) {
    Fail("compact requirement proof local environment class must not contain secret-like values");
  }
  return admit::RuleID(json::Value(text), "compact requirement proof local environment class");
}

std::vector<std::string> AdmitLocalEnvironmentClasses(const std::vector<std::string>& classes) {
  std::vector<std::string> out;
  out.reserve(classes.size());
  for (const std::string& c : classes) out.push_back(AdmitLocalEnvironmentClass(c));
  std::sort(out.begin(), out.end());
  if (std::adjacent_find(out.begin(), out.end()) != out.end()) {
    Fail("%s must be sorted and unique", {"compact requirement proof resolver localEnvironmentClasses"});
  }
  return out;
}

BindingIdentity Binding::Identity() const { return BindingIdentity{requirementID_, scenarioID_, surfaceID_}; }

std::vector<WitnessRoute> Binding::WitnessRoutes() const {
  auto route = [this](const Witness& w, std::string_view role, const std::string& routeID) {
    WitnessRoute r;
    r.BindingRecordID = recordID_;
    r.EnvironmentClasses = w.EnvironmentClasses();
    r.Identity = Identity();
    r.ResolutionOrder = w.ResolutionOrderIndex();
    r.Role = std::string(role);
    r.RouteID = routeID;
    r.Selector = w.Selector();
    r.VerifyCommands = w.VerifyCommands();
    return r;
  };
  return {route(falsificationWitness_, "falsification", falsificationWitnessRouteID_),
          route(positiveWitness_, "positive", positiveWitnessRouteID_)};
}

std::vector<std::string> Binding::DeclaredEnvironmentClasses() const {
  return unionOf({&RequiredEnvironmentClasses(), &positiveWitness_.EnvironmentClasses(),
                  &falsificationWitness_.EnvironmentClasses()});
}

std::vector<std::string> Binding::DeclaredVerifyCommands() const {
  return unionOf({&VerifyCommands(), &positiveWitness_.VerifyCommands(), &falsificationWitness_.VerifyCommands()});
}

std::vector<FalsificationRoute> Contract::FalsificationRoutes() const {
  std::vector<FalsificationRoute> out;
  out.reserve(bindings_.size());
  for (const Binding& b : bindings_) {
    const Witness& w = contractAccess::falsification(b);
    FalsificationRoute r;
    r.BindingRecordID = b.RecordID();
    r.FalsificationSelector = w.Selector();
    r.OwnedInvariant = b.OwnedInvariant();
    r.RequirementID = b.RequirementID();
    r.ResolutionOrderIndex = w.ResolutionOrderIndex();
    r.Role = "falsification";
    r.RouteID = b.FalsificationWitnessRouteID();
    r.ScenarioID = b.ScenarioID();
    r.SurfaceID = b.SurfaceID();
    r.VerifyCommands = w.VerifyCommands();
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace corvane::compactproofcontract
