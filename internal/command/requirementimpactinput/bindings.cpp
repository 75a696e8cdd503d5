// Binding records of a compact proof contract and the content fingerprints the
// composer compares.
#include <algorithm>
#include <cstdint>

#include "internal/command/requirementimpactinput/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"

namespace corvane::requirementimpactinput {
namespace {

namespace cpc = compactproofcontract;

// Feeds the general path only. It has to hold the same four members as writeWitness and
// sameWitness: a member present in one alone would give a witness two fingerprints, or hide a
// change to it.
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
  // The level is popped before indenting, so the closing brace lines up with the line that opened
  // the object. An object without members closes at once as "{}", with no line break inside.
  void endObject() {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) {
      bytes += '\n';
      indent(first_.size());
    }
    bytes += '}';
  }
  // Takes its separator from element(), so an object must be the innermost open level. The value
  // is written straight after it, without another element() call; key order is left to the caller.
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
    // Needs an open object or list, since it reads the innermost flag. The first element gets a
    // bare line break and later ones a comma before it, so no comma trails the last one.
    bytes += first_.back() ? "\n" : ",\n";
    first_.back() = false;
    indent(first_.size());
  }
  void text(std::string_view t) { quoted(t); }
  void integer(int64_t n) { bytes += std::to_string(n); }
  // Writes a whole list without pushing a level, which is why its items are indented by one more
  // than the open depth. With one object open, items stand at 4 spaces and the closing bracket at
  // 2.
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
  // Copies the text unescaped even when it needs escaping. The bytes are then unusable, and only
  // `plain` tells the caller so.
  void quoted(std::string_view t) {
    bool escapes = false;
    for (char ch : t) {
      const auto c = static_cast<unsigned char>(ch);
      // Stricter than quotes, backslashes and control characters: DEL and every non-ASCII byte
      // count too. A UTF-8 "é" (0xC3 0xA9) therefore sends the whole value down the general path.
      escapes |= c < 0x20 || c >= 0x7F || c == '"' || c == '\\';
    }
    // Once false it stays false, so one test after the last write covers every text and key.
    plain = plain && !escapes;
    const size_t at = bytes.size();
    // Grows once for the text and its two quotes, then fills in place. For "ab" at offset 10 the
    // size becomes 14: quotes at 10 and 13, the text at 11 and 12.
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

// A static list, so the returned reference stays valid for a binding that has no surface.
const std::vector<std::string>& noTexts() {
  static const std::vector<std::string> none;
  return none;
}

}  // namespace

// The reference form of a binding's content. A null surface counts as two empty lists and an empty
// id. A member added here must also go into bindingFingerprint, at its place in key order, and
// into sameFingerprintContent.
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
  // The nested object is the value of the key just written, so it opens on the same line and its
  // members indent one level deeper.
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
  // The final line break is part of the hashed bytes; without it the two paths would disagree on
  // the same binding.
  w.bytes += '\n';
  // Tested only now, when every text has been seen. The bytes written so far are dropped and the
  // value is built and hashed instead.
  if (!w.plain) return stableFingerprint(bindingFingerprintValue(surface, b));
  return digest::SHA256BytesRef(w.bytes);
}

namespace {

// True if the surface has preconditioned classes of its own, or if a declared class is not
// available locally: declared {a, b} with local {a} gives true. Without a surface and with nothing
// declared it is false. `local` is scanned in full, so its order does not matter.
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

std::string bindingSetFingerprint(const std::vector<bindingRecord>& byIdentity) {
  // A list of {"fingerprint", "identity"} objects, written directly and hashed
  // in pieces (its text whole was 200 bytes a binding beside the contracts),
  // unless a text needs escaping. Neither member ever does: both are digest
  // references.
  digest::SHA256Stream hash;
  prettyWriter w;
  constexpr size_t piece = size_t{64} << 10;
  // The extra 512 bytes take the record that crosses the 64 KiB mark, so the buffer need not grow
  // before it is emptied.
  w.bytes.reserve(piece + 512);
  w.beginList();
  for (const bindingRecord& record : byIdentity) {
    w.element();
    w.beginObject();
    w.key("fingerprint");
    w.text(record.Fingerprint.Ref());
    w.key("identity");
    w.text(record.ID());
    w.endObject();
    if (w.bytes.size() >= piece) {
      hash.Add(w.bytes);
      // Only the bytes go. The writer's level flags stay, so the next record still starts with a
      // comma and the right indent, and the pieces join into the same text as one whole write.
      w.bytes.clear();
    }
  }
  w.endList();
  w.bytes += '\n';
  // Also handles the tail: the last partial piece, or just "[]" and a line break for an empty
  // list. If a text needed escaping, the pieces already hashed are abandoned with the stream.
  if (w.plain) {
    hash.Add(w.bytes);
    return hash.Ref();
  }
  // Starts over from the first record, making one object at a time by index.
  return digest::StableJSONListSHA256Ref(byIdentity.size(), [&](size_t i) -> json::Value {
    return json::Object{{"fingerprint", byIdentity[i].Fingerprint.Ref()}, {"identity", byIdentity[i].ID()}};
  });
}

namespace {

bool sameWitness(const cpc::Witness& a, const cpc::Witness& b) {
  // Lists are compared item by item in order, so reordered commands count as a change, just as
  // they change the hashed list.
  return a.Selector() == b.Selector() && a.ResolutionOrderIndex() == b.ResolutionOrderIndex() &&
         a.EnvironmentClasses() == b.EnvironmentClasses() && a.VerifyCommands() == b.VerifyCommands();
}

// Whether two bindings on their surfaces agree on every member of
// bindingFingerprintValue.
bool sameFingerprintContent(const cpc::Surface* sa, const cpc::Binding& a, const cpc::Surface* sb,
                            const cpc::Binding& b) {
  // One missing surface against a present one counts as different. A needless "different" costs
  // only another hash, while a wrong "same" would carry an outdated fingerprint over.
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

// Keeps only the trailing digits and drops the prefix. The reference must be at least as long as
// Digits: for a shorter one the unsigned subtraction wraps and substr throws.
fingerprint fingerprint::Of(std::string_view sha256Ref) {
  fingerprint out;
  std::copy_n(sha256Ref.substr(sha256Ref.size() - out.Digits.size()).data(), out.Digits.size(), out.Digits.begin());
  return out;
}

// Puts back the prefix that Of dropped, so the two together return the original "sha256:"
// reference.
std::string fingerprint::Ref() const {
  std::string out = "sha256:";
  out.append(Digits.data(), Digits.size());
  return out;
}

// Binary search, so ByIdentity must be ascending by record id. The result points into that vector
// and is null when the id is absent.
const bindingRecord* bindingIndexes::Find(std::string_view recordID) const {
  auto it = std::lower_bound(ByIdentity.begin(), ByIdentity.end(), recordID,
                             [](const bindingRecord& r, std::string_view id) { return r.ID() < id; });
  return it != ByIdentity.end() && it->ID() == recordID ? &*it : nullptr;
}

// The records of one requirement form a run in ByRequirement, which must be sorted by requirement
// id. The span views that vector and is empty when nothing is bound.
std::span<const bindingRecord* const> bindingIndexes::OfRequirement(std::string_view requirementID) const {
  const auto of = [](const bindingRecord* r) -> std::string_view { return r->Binding->RequirementID(); };
  auto from = std::lower_bound(ByRequirement.begin(), ByRequirement.end(), requirementID,
                               [&](const bindingRecord* r, std::string_view id) { return of(r) < id; });
  auto to = std::upper_bound(from, ByRequirement.end(), requirementID,
                             [&](std::string_view id, const bindingRecord* r) { return id < of(r); });
  return {from, to};
}

// The records point into `contract` and `bindings`, so both must outlive the result. `known` may
// be null; otherwise it lends fingerprints of bindings whose content is unchanged.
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
  // The bindings by record id, equal ids in contract order; the last of each
  // run stands for its id. An input of 32 MiB holds fewer than 2^32 rows.
  std::vector<uint32_t> order(bindings.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return bindings[a].RecordID() < bindings[b].RecordID(); });
  size_t distinct = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    // Compacts in place: `distinct` never passes i, so no unread entry is overwritten. Rows with
    // ids A, B, A sort to 0, 2, 1; row 0 is skipped because row 2 repeats its id, leaving 2, 1.
    if (i + 1 == order.size() || bindings[order[i]].RecordID() != bindings[order[i + 1]].RecordID()) {
      order[distinct++] = order[i];
    }
  }
  order.resize(distinct);

  bindingIndexes out;
  out.ByIdentity.reserve(order.size());
  for (uint32_t at : order) {
    const cpc::Binding& b = bindings[at];
    const cpc::Surface* surface = surfaceOf(b.SurfaceID());
    bindingRecord& r = out.ByIdentity.emplace_back();
    r.Binding = &b;
    r.Surface = surface;
    const bindingRecord* k = known != nullptr ? known->Find(b.RecordID()) : nullptr;
    // The surfaces are compared as well: a binding that is itself unchanged needs a new
    // fingerprint when its surface has changed.
    if (k != nullptr && sameFingerprintContent(k->Surface, *k->Binding, surface, b)) {
      r.Fingerprint = k->Fingerprint;
    } else {
      r.Fingerprint = fingerprint::Of(bindingFingerprint(surface, b));
    }
    // Worked out afresh even when the fingerprint is reused, because the declared classes and the
    // local ones are not part of the compared content.
    r.Preconditioned = preconditioned(surface, b.DeclaredEnvironmentClasses(), localEnvironmentClasses);
  }
  // Swapping with an empty vector releases the row numbers before the next index is allocated;
  // clear() would keep the memory.
  std::vector<uint32_t>().swap(order);
  out.ByRequirement.reserve(out.ByIdentity.size());
  // Taken only once ByIdentity is complete, as growth could move the records and leave these
  // pointers dangling. Moving the vector hands over its buffer, so they survive a move.
  for (const bindingRecord& r : out.ByIdentity) out.ByRequirement.push_back(&r);
  // Stable, so records of the same requirement stay ascending by record id, the order they have in
  // ByIdentity.
  std::stable_sort(out.ByRequirement.begin(), out.ByRequirement.end(),
                   [](const bindingRecord* a, const bindingRecord* b) {
                     return a->Binding->RequirementID() < b->Binding->RequirementID();
                   });
  return out;
}

json::List declaredWitnessRouteValues(const std::vector<cpc::WitnessRoute>& routes) {
  // Sorts a copy: the caller's list keeps its order, and routes elsewhere are addressed by their
  // place in it.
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
