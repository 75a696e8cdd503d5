// Binding records of a compact proof contract and the content fingerprints the
// composer compares.
#include <algorithm>

#include "internal/command/requirementimpactinput/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"

namespace corvane::requirementimpactinput {
namespace {

namespace cpc = compactproofcontract;

json::Value witnessFingerprintValue(const cpc::Witness& w) {
  return json::Object{{"environmentClasses", admit::StringSliceToAny(w.EnvironmentClasses())},
                      {"resolutionOrderIndex", w.ResolutionOrderIndex()},
                      {"selector", w.Selector()},
                      {"verifyCommands", admit::StringSliceToAny(w.VerifyCommands())}};
}

// Writes the pretty canonical bytes of a value built of objects, texts, lists of
// texts and integers, as stablejson does, without building the value. Members
// must come in ascending key order. `plain` turns false at the first text that
// the canonical writer would escape; the caller then takes the general path.
class prettyWriter {
 public:
  std::string bytes;
  bool plain = true;

  void beginObject() {
    bytes += '{';
    first_.push_back(true);
  }
  void endObject() {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) {
      bytes += '\n';
      indent(first_.size());
    }
    bytes += '}';
  }
  void key(std::string_view k) {
    element();
    quoted(k);
    bytes += ": ";
  }
  void beginList() {
    bytes += '[';
    first_.push_back(true);
  }
  void endList() {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) {
      bytes += '\n';
      indent(first_.size());
    }
    bytes += ']';
  }
  // Starts the next element of the innermost list.
  void element() {
    bytes += first_.back() ? "\n" : ",\n";
    first_.back() = false;
    indent(first_.size());
  }
  void text(std::string_view t) { quoted(t); }
  void integer(int64_t n) { bytes += std::to_string(n); }
  void texts(const std::vector<std::string>& items) {
    if (items.empty()) {
      bytes += "[]";
      return;
    }
    bytes += '[';
    for (size_t i = 0; i < items.size(); ++i) {
      bytes += i == 0 ? "\n" : ",\n";
      indent(first_.size() + 1);
      quoted(items[i]);
    }
    bytes += '\n';
    indent(first_.size());
    bytes += ']';
  }

 private:
  std::vector<bool> first_;  // per open object or list: nothing written in it yet

  void indent(size_t depth) { bytes.append(depth * 2, ' '); }
  void quoted(std::string_view t) {
    bool escapes = false;
    for (char ch : t) {
      const auto c = static_cast<unsigned char>(ch);
      escapes |= c < 0x20 || c >= 0x7F || c == '"' || c == '\\';
    }
    plain = plain && !escapes;
    const size_t at = bytes.size();
    bytes.resize(at + t.size() + 2);
    bytes[at] = '"';
    t.copy(bytes.data() + at + 1, t.size());
    bytes[at + t.size() + 1] = '"';
  }
};

void writeWitness(prettyWriter& w, const cpc::Witness& witness) {
  w.beginObject();
  w.key("environmentClasses");
  w.texts(witness.EnvironmentClasses());
  w.key("resolutionOrderIndex");
  w.integer(witness.ResolutionOrderIndex());
  w.key("selector");
  w.text(witness.Selector());
  w.key("verifyCommands");
  w.texts(witness.VerifyCommands());
  w.endObject();
}

const std::vector<std::string>& noTexts() {
  static const std::vector<std::string> none;
  return none;
}

}  // namespace

json::Value bindingFingerprintValue(const cpc::Surface* surface, const cpc::Binding& b) {
  json::Object s{
      {"preconditionedEnvironmentClasses",
       admit::StringSliceToAny(surface ? surface->PreconditionedEnvironmentClasses() : std::vector<std::string>{})},
      {"requiredEnvironmentClasses",
       admit::StringSliceToAny(surface ? surface->RequiredEnvironmentClasses() : std::vector<std::string>{})},
      {"surfaceId", surface ? surface->ID() : std::string()}};
  return json::Object{{"bindingRecordId", b.RecordID()},
                      {"blockingStatus", b.BlockingStatus()},
                      {"declaredMutationResistanceClaimId", b.DeclaredMutationResistanceClaimID()},
                      {"falsificationWitness", witnessFingerprintValue(b.FalsificationWitness())},
                      {"invariantRole", b.InvariantRole()},
                      {"ownedInvariant", b.OwnedInvariant()},
                      {"positiveWitness", witnessFingerprintValue(b.PositiveWitness())},
                      {"requiredEnvironmentClasses", admit::StringSliceToAny(b.RequiredEnvironmentClasses())},
                      {"requirementId", b.RequirementID()},
                      {"scenarioId", b.ScenarioID()},
                      {"surface", std::move(s)},
                      {"verifyCommands", admit::StringSliceToAny(b.VerifyCommands())}};
}

// Every binding is fingerprinted, twice per run with a base: the bytes of
// bindingFingerprintValue are written directly unless a text needs escaping.
std::string bindingFingerprint(const cpc::Surface* surface, const cpc::Binding& b) {
  prettyWriter w;
  w.bytes.reserve(1024);
  w.beginObject();
  w.key("bindingRecordId");
  w.text(b.RecordID());
  w.key("blockingStatus");
  w.text(b.BlockingStatus());
  w.key("declaredMutationResistanceClaimId");
  w.text(b.DeclaredMutationResistanceClaimID());
  w.key("falsificationWitness");
  writeWitness(w, b.FalsificationWitness());
  w.key("invariantRole");
  w.text(b.InvariantRole());
  w.key("ownedInvariant");
  w.text(b.OwnedInvariant());
  w.key("positiveWitness");
  writeWitness(w, b.PositiveWitness());
  w.key("requiredEnvironmentClasses");
  w.texts(b.RequiredEnvironmentClasses());
  w.key("requirementId");
  w.text(b.RequirementID());
  w.key("scenarioId");
  w.text(b.ScenarioID());
  w.key("surface");
  w.beginObject();
  w.key("preconditionedEnvironmentClasses");
  w.texts(surface ? surface->PreconditionedEnvironmentClasses() : noTexts());
  w.key("requiredEnvironmentClasses");
  w.texts(surface ? surface->RequiredEnvironmentClasses() : noTexts());
  w.key("surfaceId");
  w.text(surface ? std::string_view(surface->ID()) : std::string_view());
  w.endObject();
  w.key("verifyCommands");
  w.texts(b.VerifyCommands());
  w.endObject();
  w.bytes += '\n';
  if (!w.plain) return stableFingerprint(bindingFingerprintValue(surface, b));
  return digest::SHA256BytesRef(w.bytes);
}

namespace {

bool preconditioned(const cpc::Surface* surface, const std::vector<std::string>& declared,
                    const std::vector<std::string>& local) {
  if (surface != nullptr && !surface->PreconditionedEnvironmentClasses().empty()) return true;
  for (const std::string& c : declared) {
    if (std::find(local.begin(), local.end(), c) == local.end()) return true;
  }
  return false;
}

}  // namespace

std::string stableFingerprint(const json::Value& value) { return digest::StableJSONSHA256Ref(value); }

std::string requirementFingerprint(const requirementsourceadmission::Requirement& requirement) {
  return stableFingerprint(requirementsourceadmission::RequirementValue(requirement));
}

std::string bindingSetFingerprint(const std::map<std::string, bindingRecord, std::less<>>& byIdentity) {
  // A list of {"fingerprint", "identity"} objects, written directly unless a
  // text needs escaping.
  prettyWriter w;
  w.bytes.reserve(byIdentity.size() * 200 + 8);
  w.beginList();
  for (const auto& [id, record] : byIdentity) {
    w.element();
    w.beginObject();
    w.key("fingerprint");
    w.text(record.Fingerprint);
    w.key("identity");
    w.text(id);
    w.endObject();
  }
  w.endList();
  w.bytes += '\n';
  if (w.plain) return digest::SHA256BytesRef(w.bytes);
  json::List items;
  items.reserve(byIdentity.size());
  for (const auto& [id, record] : byIdentity) {
    items.push_back(json::Object{{"fingerprint", record.Fingerprint}, {"identity", id}});
  }
  return stableFingerprint(items);
}

namespace {

bool sameWitness(const cpc::Witness& a, const cpc::Witness& b) {
  return a.Selector() == b.Selector() && a.ResolutionOrderIndex() == b.ResolutionOrderIndex() &&
         a.EnvironmentClasses() == b.EnvironmentClasses() && a.VerifyCommands() == b.VerifyCommands();
}

// Whether two bindings on their surfaces agree on every member of
// bindingFingerprintValue.
bool sameFingerprintContent(const cpc::Surface* sa, const cpc::Binding& a, const cpc::Surface* sb,
                            const cpc::Binding& b) {
  const bool sameSurface = (sa == nullptr && sb == nullptr) ||
                           (sa != nullptr && sb != nullptr && sa->ID() == sb->ID() &&
                            sa->RequiredEnvironmentClasses() == sb->RequiredEnvironmentClasses() &&
                            sa->PreconditionedEnvironmentClasses() == sb->PreconditionedEnvironmentClasses());
  return sameSurface && a.RecordID() == b.RecordID() && a.BlockingStatus() == b.BlockingStatus() &&
         a.DeclaredMutationResistanceClaimID() == b.DeclaredMutationResistanceClaimID() &&
         sameWitness(a.FalsificationWitness(), b.FalsificationWitness()) && a.InvariantRole() == b.InvariantRole() &&
         a.OwnedInvariant() == b.OwnedInvariant() && sameWitness(a.PositiveWitness(), b.PositiveWitness()) &&
         a.RequiredEnvironmentClasses() == b.RequiredEnvironmentClasses() && a.RequirementID() == b.RequirementID() &&
         a.ScenarioID() == b.ScenarioID() && a.VerifyCommands() == b.VerifyCommands();
}

}  // namespace

bindingIndexes impactBindings(const std::vector<std::string>& localEnvironmentClasses, const cpc::Contract& contract,
                              const std::vector<cpc::Binding>& bindings, const bindingIndexes* known) {
  // The contract's surfaces are ascending by id, the first of a repeated id
  // standing: a binding's surface is looked up in place, not through a map of
  // every surface (as much memory again as the surfaces of a large contract).
  const std::vector<cpc::Surface>& surfaces = contract.Surfaces();
  const auto surfaceOf = [&](const std::string& id) -> const cpc::Surface* {
    auto it = std::lower_bound(surfaces.begin(), surfaces.end(), id,
                               [](const cpc::Surface& s, const std::string& key) { return s.ID() < key; });
    return it != surfaces.end() && it->ID() == id ? &*it : nullptr;
  };
  bindingIndexes out;
  for (const cpc::Binding& b : bindings) {
    const cpc::Surface* surface = surfaceOf(b.SurfaceID());
    bindingRecord r;
    r.Binding = &b;
    r.Surface = surface;
    if (known != nullptr) {
      auto k = known->ByIdentity.find(b.RecordID());
      if (k != known->ByIdentity.end() && sameFingerprintContent(k->second.Surface, *k->second.Binding, surface, b)) {
        r.Fingerprint = k->second.Fingerprint;
      }
    }
    if (r.Fingerprint.empty()) r.Fingerprint = bindingFingerprint(surface, b);
    r.Preconditioned = preconditioned(surface, b.DeclaredEnvironmentClasses(), localEnvironmentClasses);
    // A later binding with the same record id replaces the earlier one.
    out.ByIdentity.insert_or_assign(b.RecordID(), std::move(r));
  }
  for (const auto& [id, record] : out.ByIdentity) out.ByRequirement[record.Binding->RequirementID()].push_back(&record);
  return out;
}

json::List declaredWitnessRouteValues(const std::vector<cpc::WitnessRoute>& routes) {
  std::vector<cpc::WitnessRoute> sorted = routes;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const cpc::WitnessRoute& a, const cpc::WitnessRoute& b) { return a.RouteID < b.RouteID; });
  json::List out;
  for (const cpc::WitnessRoute& r : sorted) {
    out.push_back(json::Object{{"bindingRecordId", r.BindingRecordID},
                               {"environmentClasses", admit::StringSliceToAny(r.EnvironmentClasses)},
                               {"resolutionOrderIndex", r.ResolutionOrder},
                               {"role", r.Role},
                               {"selector", r.Selector},
                               {"verifyCommands", admit::StringSliceToAny(r.VerifyCommands)},
                               {"witnessRouteId", r.RouteID}});
  }
  return out;
}

}  // namespace corvane::requirementimpactinput
