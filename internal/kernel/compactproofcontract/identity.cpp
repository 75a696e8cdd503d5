// Content-addressed ids, witness routes and the witness field admitters.
#include <algorithm>
#include <array>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/compactproofcontract/internal.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/scenarioidentity/scenarioidentity.h"

namespace corvane::compactproofcontract {
namespace {

using errors::Fail;

std::vector<std::string> splitAll(std::string_view text, std::string_view sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, at - start));
    start = at + sep.size();
  }
}

std::vector<std::string> unionOf(std::initializer_list<const std::vector<std::string>*> lists) {
  std::vector<std::string> out;
  size_t size = 0;
  for (const auto* l : lists) size += l->size();
  out.reserve(size);
  for (const auto* l : lists) out.insert(out.end(), l->begin(), l->end());
  return sortedUnique(std::move(out));
}

// True when the text is written between quotes as it is: printable ASCII
// without quote or backslash.
bool plainText(std::string_view text) {
  bool escapes = false;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    escapes |= c < 0x20 || c >= 0x7F || c == '"' || c == '\\';
  }
  return !escapes;
}

// Returns the digest reference of the pretty canonical bytes of a flat object of
// text members, `members` in ascending key order. Plain members are written
// straight into the hashed bytes; any other text takes the general writer.
template <size_t N>
std::string flatObjectDigest(const std::array<std::pair<std::string_view, std::string_view>, N>& members) {
  size_t size = 4;
  bool plain = true;
  for (const auto& [key, value] : members) {
    plain = plain && plainText(key) && plainText(value);
    size += key.size() + value.size() + 10;
  }
  if (!plain) {
    json::Object o;
    for (const auto& [key, value] : members) o.emplace(std::string(key), std::string(value));
    return digest::StableJSONSHA256Ref(json::Value(std::move(o)));
  }
  std::string bytes;
  bytes.reserve(size);
  bytes += "{\n";
  for (size_t i = 0; i < N; ++i) {
    bytes += "  \"";
    bytes += members[i].first;
    bytes += "\": \"";
    bytes += members[i].second;
    bytes += i + 1 < N ? "\",\n" : "\"\n";
  }
  bytes += "}\n";
  return digest::SHA256BytesRef(bytes);
}

}  // namespace

std::string bindingRecordIDOf(std::string_view requirementID, std::string_view scenarioID, std::string_view surfaceID) {
  return flatObjectDigest<4>({{{"domain", bindingRecordDomain},
                               {"requirementId", requirementID},
                               {"scenarioId", scenarioID},
                               {"surfaceId", surfaceID}}});
}

std::string witnessRouteIDOf(std::string_view bindingRecordID, std::string_view role, std::string_view selector) {
  return flatObjectDigest<4>(
      {{{"bindingRecordId", bindingRecordID}, {"domain", witnessRouteDomain}, {"role", role}, {"selector", selector}}});
}

json::Value textList(const std::vector<std::string>& texts) { return json::Value(admit::StringSliceToAny(texts)); }

std::vector<std::string> sortedUnique(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

std::string BindingRecordID(const BindingIdentity& identity) {
  admit::RuleID(json::Value(identity.RequirementID), "compact requirement proof binding identity requirementId");
  admit::RuleID(json::Value(identity.SurfaceID), "compact requirement proof binding identity surfaceId");
  ScenarioID scenario = AdmitScenarioID(identity.ScenarioID, "compact requirement proof binding identity scenarioId");
  if (scenario.SurfaceID != identity.SurfaceID) {
    Fail("compact requirement proof binding identity scenarioId must be scoped under surfaceId %s",
         {identity.SurfaceID});
  }
  return bindingRecordIDOf(identity.RequirementID, identity.ScenarioID, identity.SurfaceID);
}

std::string WitnessRouteID(std::string_view bindingRecordID, std::string_view role, std::string_view selector) {
  std::string recordID =
      admit::SHA256Ref(json::Value(bindingRecordID), "compact requirement proof witness route bindingRecordId");
  if (role != "positive" && role != "falsification") {
    Fail("compact requirement proof witness role must be positive or falsification");
  }
  AdmitWitnessSelector(selector, "compact requirement proof witness route selector");
  return witnessRouteIDOf(recordID, role, selector);
}

ScenarioID AdmitScenarioID(std::string_view text, std::string_view context) {
  scenarioidentity::Scoped s = scenarioidentity::AdmitScoped(text, context);
  return ScenarioID{std::move(s.id), std::move(s.surfaceID)};
}

std::string AdmitWitnessSelector(std::string_view text, std::string_view context) {
  std::vector<std::string> parts = splitAll(text, "::");
  if (parts.size() != 2 || parts[0].empty() || parts[1].empty()) {
    Fail("%s must use repo/path::stable_anchor selector identity", {context});
  }
  const std::string ctx(context);
  admit::SafeRepoRelativePath(parts[0], ctx + " source path");
  admit::RuleID(json::Value(parts[1]), ctx + " anchor");
  return parts[0] + "::" + parts[1];
}

int64_t AdmitResolutionOrderIndex(const json::Value& raw, std::string_view context) {
  int64_t n = -1;
  try {
    n = admit::CanonicalInteger(raw, context);
  } catch (const errors::Error&) {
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
  return unionOf({&requiredEnvironmentClasses_, &positiveWitness_.EnvironmentClasses(),
                  &falsificationWitness_.EnvironmentClasses()});
}

std::vector<std::string> Binding::DeclaredVerifyCommands() const {
  return unionOf({&verifyCommands_, &positiveWitness_.VerifyCommands(), &falsificationWitness_.VerifyCommands()});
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
