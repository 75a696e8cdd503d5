// Evaluation of an admitted partition: route ownership, route references,
// surfaces, and the report built from them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/command/bindingpartition/bindingpartition.h"
#include "internal/command/bindingpartition/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::bindingpartition {
namespace {

// The evaluated records view the admitted input, which outlives them: an
// item's long lists (a surface's selectors, a reference's delegations) are
// written from where they lie, never copied per evaluation.
// The structural findings of a route: texts held whole, and one or two for each
// selector of its owner, whose texts are made from the selector where they are
// compared or written, as an owner may name millions of selectors. Sorted by
// their texts once complete.
class routeFindings {
 public:
  void push_back(std::string text) {
    refs_.push_back({static_cast<uint32_t>(held_.size()), kind::held});
    held_.push_back(std::move(text));
  }
  // Makes room for `n` more findings: a list of millions grown by doubling
  // holds both its old and its new block at its peak.
  void reserve(size_t n) { refs_.reserve(refs_.size() + n); }
  // Adds "route selector <s> is not declared by surface <owner's surface>".
  void addUndeclared(const routeOwnerInput& owner, size_t selector) { addSelector(owner, selector, kind::undeclared); }
  // Adds "route selector <s> is declared by multiple surfaces".
  void addShared(const routeOwnerInput& owner, size_t selector) { addSelector(owner, selector, kind::shared); }
  void sort() {
    auto less = [&](ref a, ref b) {
      // Two selector findings follow the same head: unless one selector begins
      // the other, the selectors decide.
      if (a.Kind != kind::held && b.Kind != kind::held) {
        const std::string_view x = owner_->SelectorRefs[a.Index], y = owner_->SelectorRefs[b.Index];
        const size_t n = std::min(x.size(), y.size());
        if (const int c = x.substr(0, n).compare(y.substr(0, n)); c != 0) return c < 0;
      }
      return piecesLess(piecesOf(a), piecesOf(b));
    };
    // The selector findings come in the order of the owner's sorted selectors,
    // which is mostly their texts' order already: one pass tells.
    if (!std::is_sorted(refs_.begin(), refs_.end(), less)) std::sort(refs_.begin(), refs_.end(), less);
  }
  bool empty() const { return refs_.empty(); }
  size_t size() const { return refs_.size(); }
  std::string operator[](size_t i) const {
    const pieces p = piecesOf(refs_[i]);
    std::string text;
    for (size_t j = 0; j < p.Count; ++j) text.append(p.Piece[j]);
    return text;
  }

 private:
  enum class kind : uint8_t { held, undeclared, shared };
  struct ref {
    uint32_t Index;  // in held_, or the selector's in the owner's SelectorRefs
    kind Kind;
  };
  struct pieces {
    std::array<std::string_view, 4> Piece;
    size_t Count;
  };

  void addSelector(const routeOwnerInput& owner, size_t selector, kind k) {
    owner_ = &owner;
    refs_.push_back({static_cast<uint32_t>(selector), k});
  }
  pieces piecesOf(ref r) const {
    switch (r.Kind) {
      case kind::undeclared:
        return {{"route selector ", owner_->SelectorRefs[r.Index], " is not declared by surface ", owner_->SurfaceID},
                4};
      case kind::shared:
        return {{"route selector ", owner_->SelectorRefs[r.Index], " is declared by multiple surfaces"}, 3};
      case kind::held:
        break;
    }
    return {{held_[r.Index]}, 1};
  }
  // Returns true when the text of `a` sorts before that of `b`, without making
  // either.
  static bool piecesLess(const pieces& a, const pieces& b) {
    return report::CompareJoined({a.Piece.data(), a.Count}, {b.Piece.data(), b.Count}) < 0;
  }

  const routeOwnerInput* owner_ = nullptr;
  std::vector<std::string> held_;
  std::vector<ref> refs_;
};

struct routeOwnership {
  const routeOwnerInput* Found = nullptr;  // the first owner in owner order, or null
  routeOwnerInput Missing;                 // what is shown for a route without an owner
  const std::vector<std::string>* ReferenceIDs = nullptr;
  routeFindings StructuralFindings;

  const routeOwnerInput& Owner() const { return Found != nullptr ? *Found : Missing; }
};

struct delegationDiagnostic {
  const routeReferenceInput* Reference = nullptr;
  std::optional<std::string> CanonicalOwnerID;
  std::optional<std::string> CanonicalSurfaceID;
  bool CrossOwner = false;
  bool CrossSurface = false;
  std::vector<std::string_view> MatchedDelegationRefs;
  // Sorted, but for the finding that lists the unmatched delegation refs:
  // that one is as long as the reference's refs, so it is made only where it
  // is written, at position UnmatchedAt.
  std::vector<std::string> StructuralFindings;
  bool HasUnmatched = false;
  size_t UnmatchedAt = 0;

  bool Failed() const { return HasUnmatched || !StructuralFindings.empty(); }
};

// A surface's owned selectors are its declared ones: both are written from
// Surface->SelectorRefs.
struct surfaceDiagnostic {
  const surfaceInput* Surface = nullptr;
  std::vector<std::string_view> CohesionGroupIDs;
  std::vector<std::string_view> OwnedProofRouteRefs;
  std::vector<std::string> StructuralFindings;
  bool ThresholdEvaluated = false;
};

template <typename V>
using textMap = std::unordered_map<std::string_view, V, keyedhash::TextHash, std::equal_to<>>;

// The working indexes over one admitted partition. Keys view texts of the
// admitted record, which outlives the indexes. The lists that admission sorts by
// the looked-up id (surfaces, thresholds, delegations, declared routes) are
// searched where they lie; the others are grouped once, so that every join costs
// the pairs that meet rather than one list times the other.
struct indexes {
  textMap<std::vector<const routeOwnerInput*>> ownersByRoute;    // owner order within a route
  textMap<std::vector<const routeOwnerInput*>> ownersBySurface;  // owner order within a surface
  textMap<std::vector<std::string>> referencesByRoute;           // referenceId order
  std::vector<std::string_view> sharedSelectors;                 // declared by more than one surface, sorted
  const admittedInput* in = nullptr;
};

// Returns the element of `sorted` (ascending by `id`) whose id is `key`, or null.
template <typename T>
const T* findSorted(const std::vector<T>& sorted, std::string T::*id, std::string_view key) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                             [id](const T& item, std::string_view k) { return std::string_view(item.*id) < k; });
  return it != sorted.end() && (*it).*id == key ? &*it : nullptr;
}

// RouteOwners is in owner order, which sorts by proofRouteRef first, so each
// route's records arrive already in owner order.
textMap<std::vector<const routeOwnerInput*>> mapRouteOwners(const admittedInput& in) {
  textMap<std::vector<const routeOwnerInput*>> owners;
  for (const routeOwnerInput& owner : in.RouteOwners) owners[owner.ProofRouteRef].push_back(&owner);
  return owners;
}

// RouteReferences is in referenceId order, and so is each route's group.
textMap<std::vector<std::string>> groupReferencesByRouteRef(const admittedInput& in) {
  textMap<std::vector<std::string>> refs;
  for (const routeReferenceInput& ref : in.RouteReferences) refs[ref.ProofRouteRef].push_back(ref.ReferenceID);
  return refs;
}

// Only whether a selector has more than one declaring surface is ever asked.
// Each surface's list is sorted and unique, so one merge of all the lists
// finds the selectors met twice, holding a cursor per surface rather than a
// table entry per selector.
std::vector<std::string_view> sharedSelectorList(const admittedInput& in) {
  struct cursor {
    std::string_view text;
    size_t surface;
    size_t position;
  };
  auto after = [](const cursor& a, const cursor& b) { return a.text > b.text; };
  std::priority_queue<cursor, std::vector<cursor>, decltype(after)> next(after);
  for (size_t i = 0; i < in.BindingSurfaces.size(); ++i) {
    if (!in.BindingSurfaces[i].SelectorRefs.empty()) next.push({in.BindingSurfaces[i].SelectorRefs[0], i, 0});
  }
  std::vector<std::string_view> shared;
  std::string_view last;
  size_t run = 0;
  while (!next.empty()) {
    const cursor c = next.top();
    next.pop();
    if (run > 0 && c.text == last) {
      if (++run == 2) shared.push_back(c.text);
    } else {
      last = c.text;
      run = 1;
    }
    const std::vector<std::string_view>& list = in.BindingSurfaces[c.surface].SelectorRefs;
    if (c.position + 1 < list.size()) next.push({list[c.position + 1], c.surface, c.position + 1});
  }
  return shared;
}

bool sharedSelector(const indexes& idx, std::string_view selector) {
  return std::binary_search(idx.sharedSelectors.begin(), idx.sharedSelectors.end(), selector);
}

const surfaceInput* findSurface(const indexes& idx, std::string_view id) {
  return findSorted(idx.in->BindingSurfaces, &surfaceInput::SurfaceID, id);
}

template <typename Text>
bool contains(const std::vector<Text>& sorted, std::string_view item) {
  return std::binary_search(sorted.begin(), sorted.end(), item);
}

void addRouteOwnerFindings(const indexes& idx, const routeOwnerInput& owner, routeFindings& findings) {
  const surfaceInput* surface = findSurface(idx, owner.SurfaceID);
  if (surface == nullptr) {
    findings.push_back(errors::Format("route owner surface %s is not declared", {owner.SurfaceID}));
    return;
  }
  const surfaceInput& s = *surface;
  if (owner.OwnerID != s.OwnerID) {
    findings.push_back(errors::Format("route owner %s differs from surface owner %s", {owner.OwnerID, s.OwnerID}));
  }
  bool reserved = false;
  for (size_t i = 0; i < owner.SelectorRefs.size(); ++i) {
    const std::string_view selector = owner.SelectorRefs[i];
    const bool undeclared = !contains(s.SelectorRefs, selector);
    const bool shared = sharedSelector(idx, selector);
    // Room for one finding of each selector from the first that fails: an
    // owner that passes reserves nothing.
    if ((undeclared || shared) && !reserved) {
      findings.reserve(owner.SelectorRefs.size() - i);
      reserved = true;
    }
    if (undeclared) findings.addUndeclared(owner, i);
    if (shared) findings.addShared(owner, i);
  }
}

// Returns `form` with its one "%s" replaced by `id`, as errors::Format gives
// it: the texts made for every route of millions are joined directly.
std::string withID(std::string_view form, std::string_view id) {
  const size_t at = form.find("%s");
  std::string out;
  out.reserve(form.size() + id.size());
  out.append(form.substr(0, at));
  out.append(id);
  out.append(form.substr(at + 2));
  return out;
}

// Returns the route's ownership; its findings sorted unless `unsorted`, for a
// caller that only asks whether there is any. `declared`: whether
// proofRouteRefs lists the route, which the caller knows.
routeOwnership evaluateRouteOwnership(const indexes& idx, std::string_view route, bool declared,
                                      bool unsorted = false) {
  routeOwnership out;
  routeFindings& findings = out.StructuralFindings;
  if (!declared) findings.push_back(withID("proofRouteRef %s is not listed in proofRouteRefs", route));
  auto owners = idx.ownersByRoute.find(route);
  if (owners == idx.ownersByRoute.end()) {
    findings.push_back(withID("proofRouteRef %s has no canonical route owner", route));
    out.Missing = routeOwnerInput{"missing_cohesion_group", "missing_owner", std::string(route), {}, "missing_surface"};
  } else {
    if (owners->second.size() > 1) {
      findings.push_back(withID("proofRouteRef %s has more than one canonical route owner", route));
    }
    out.Found = owners->second.front();
    addRouteOwnerFindings(idx, *out.Found, findings);
  }
  auto refs = idx.referencesByRoute.find(route);
  if (refs != idx.referencesByRoute.end()) out.ReferenceIDs = &refs->second;
  if (!unsorted) findings.sort();
  return out;
}

// The finding "reference <id> has unmatched delegationRefs: <refs>": its
// fixed head, then the refs that matched no delegation, joined with ", ".
std::string unmatchedHead(const delegationDiagnostic& d) {
  return withID("reference %s has unmatched delegationRefs: ", d.Reference->ReferenceID);
}

template <typename F>
void visitUnmatchedRefs(const delegationDiagnostic& d, F&& piece) {
  bool first = true;
  for (std::string_view wanted : d.Reference->DelegationRefs) {
    if (contains(d.MatchedDelegationRefs, wanted)) continue;
    if (!first) piece(std::string_view(", "));
    first = false;
    piece(wanted);
  }
}

// Returns true when `held` sorts before the unmatched-refs finding of `d`,
// comparing with its pieces in turn rather than its text made whole.
bool sortsBeforeUnmatched(const delegationDiagnostic& d, std::string_view held) {
  const std::string head = unmatchedHead(d);
  if (held.substr(0, head.size()) != head) return held < std::string_view(head);
  held.remove_prefix(head.size());
  bool decided = false;
  bool before = false;
  visitUnmatchedRefs(d, [&](std::string_view piece) {
    if (decided) return;
    const size_t n = std::min(piece.size(), held.size());
    if (const int c = held.substr(0, n).compare(piece.substr(0, n)); c != 0) {
      decided = true;
      before = c < 0;
      return;
    }
    if (held.size() < piece.size()) {
      decided = true;  // held ended first: a proper prefix sorts before
      before = true;
      return;
    }
    held.remove_prefix(n);
  });
  // Equal texts are not before; where `held` is longer it sorts after.
  return decided && before;
}

// Emits the unmatched-refs finding of `d`: in pieces where the emitter writes
// bytes, else made whole to its exact size.
template <stablejson::Emitter E>
void emitUnmatched(E& e, const delegationDiagnostic& d) {
  const std::string head = unmatchedHead(d);
  if constexpr (std::is_same_v<E, stablejson::TextEmitter>) {
    e.TextPieces([&](const std::function<void(std::string_view)>& piece) {
      piece(head);
      visitUnmatchedRefs(d, piece);
    });
  } else {
    size_t size = head.size();
    visitUnmatchedRefs(d, [&](std::string_view piece) { size += piece.size(); });
    std::string text;
    text.reserve(size);
    text.append(head);
    visitUnmatchedRefs(d, [&](std::string_view piece) { text.append(piece); });
    e.Text(text);
  }
}

delegationDiagnostic evaluateRouteReference(const indexes& idx, const routeReferenceInput& ref) {
  delegationDiagnostic out;
  out.Reference = &ref;
  auto owners = idx.ownersByRoute.find(ref.ProofRouteRef);
  size_t ownerCount = owners == idx.ownersByRoute.end() ? 0 : owners->second.size();
  const routeOwnerInput* canonical = ownerCount == 1 ? owners->second.front() : nullptr;
  if (canonical != nullptr) {
    out.CanonicalOwnerID = canonical->OwnerID;
    out.CanonicalSurfaceID = canonical->SurfaceID;
    out.CrossOwner = canonical->OwnerID != ref.ReferrerOwnerID;
    out.CrossSurface = canonical->SurfaceID != ref.ReferrerSurfaceID;
    // Delegation refs are unique after admission, so the delegation a ref
    // names is the only candidate for it.
    for (std::string_view wanted : ref.DelegationRefs) {
      const delegationInput* d = findSorted(idx.in->Delegations, &delegationInput::DelegationRef, wanted);
      bool matched = d != nullptr && d->FromOwnerID == ref.ReferrerOwnerID &&
                     d->FromSurfaceID == ref.ReferrerSurfaceID && d->ToOwnerID == canonical->OwnerID &&
                     d->ToSurfaceID == canonical->SurfaceID && contains(d->ProofRouteRefs, ref.ProofRouteRef);
      if (matched) out.MatchedDelegationRefs.push_back(wanted);
    }
  }

  std::vector<std::string>& findings = out.StructuralFindings;
  const std::string& id = ref.ReferenceID;
  if (ownerCount == 0) findings.push_back(errors::Format("reference %s points at an unowned proofRouteRef", {id}));
  if (ownerCount > 1) {
    findings.push_back(errors::Format("reference %s points at a multiply owned proofRouteRef", {id}));
  }
  const surfaceInput* referrer = findSurface(idx, ref.ReferrerSurfaceID);
  if (referrer == nullptr) {
    findings.push_back(errors::Format("reference %s referrer surface %s is not declared", {id, ref.ReferrerSurfaceID}));
  } else if (referrer->OwnerID != ref.ReferrerOwnerID) {
    findings.push_back(errors::Format("reference %s referrer owner %s differs from surface owner %s",
                                      {id, ref.ReferrerOwnerID, referrer->OwnerID}));
  }
  if ((out.CrossOwner || out.CrossSurface) && out.MatchedDelegationRefs.empty()) {
    findings.push_back(errors::Format("reference %s crosses owner or surface without exact delegation", {id}));
  }
  if (canonical != nullptr && !out.CrossOwner && !out.CrossSurface && !ref.DelegationRefs.empty()) {
    findings.push_back(errors::Format("reference %s declares delegationRefs for same-owner same-surface route", {id}));
  }
  std::sort(findings.begin(), findings.end());
  if (out.MatchedDelegationRefs.size() < ref.DelegationRefs.size()) {
    out.HasUnmatched = true;
    out.UnmatchedAt = static_cast<size_t>(
        std::partition_point(findings.begin(), findings.end(),
                             [&](const std::string& held) { return sortsBeforeUnmatched(out, held); }) -
        findings.begin());
  }
  return out;
}

void thresholdFindings(const thresholdInput& t, const surfaceDiagnostic& d, std::vector<std::string>& findings) {
  auto check = [&](const std::optional<int64_t>& limit, size_t count, std::string_view name) {
    if (limit && static_cast<int64_t>(count) > *limit) {
      findings.push_back(errors::Format("surface %s exceeds caller %s: %d > %d",
                                        {d.Surface->SurfaceID, name, static_cast<int64_t>(count), *limit}));
    }
  };
  check(t.MaxOwnedSelectorCount, d.Surface->SelectorRefs.size(), "maxOwnedSelectorCount");
  check(t.MaxOwnedProofRouteCount, d.OwnedProofRouteRefs.size(), "maxOwnedProofRouteCount");
  check(t.MaxCohesionGroupCount, d.CohesionGroupIDs.size(), "maxCohesionGroupCount");
}

surfaceDiagnostic evaluateSurface(const indexes& idx, const surfaceInput& s) {
  surfaceDiagnostic out;
  out.Surface = &s;
  if (auto owned = idx.ownersBySurface.find(s.SurfaceID); owned != idx.ownersBySurface.end()) {
    for (const routeOwnerInput* owner : owned->second) {
      out.OwnedProofRouteRefs.push_back(owner->ProofRouteRef);
      out.CohesionGroupIDs.push_back(owner->CohesionGroupID);
    }
  }
  std::sort(out.OwnedProofRouteRefs.begin(), out.OwnedProofRouteRefs.end());
  std::sort(out.CohesionGroupIDs.begin(), out.CohesionGroupIDs.end());
  out.CohesionGroupIDs.erase(std::unique(out.CohesionGroupIDs.begin(), out.CohesionGroupIDs.end()),
                             out.CohesionGroupIDs.end());
  for (std::string_view selector : s.SelectorRefs) {
    if (sharedSelector(idx, selector)) {
      out.StructuralFindings.push_back(errors::Format("selector %s is declared by multiple surfaces", {selector}));
    }
  }
  if (const thresholdInput* t = findSorted(idx.in->SurfaceThresholds, &thresholdInput::SurfaceID, s.SurfaceID)) {
    out.ThresholdEvaluated = true;
    thresholdFindings(*t, out, out.StructuralFindings);
  }
  std::sort(out.StructuralFindings.begin(), out.StructuralFindings.end());
  return out;
}

// The projections of the evaluated records, written once over the emitter:
// the value path builds each one, the streamed path writes it where it stands.
// Members in ascending key order.
template <stablejson::Emitter E>
void emitOptionalText(E& e, const std::optional<std::string>& text) {
  if (text) {
    e.Text(*text);
  } else {
    e.Value(json::Value());
  }
}

template <stablejson::Emitter E>
void emitRouteOwnership(E& e, const routeOwnership& r) {
  const routeOwnerInput& owner = r.Owner();
  e.BeginObject();
  e.Key("cohesionGroupId");
  e.Text(owner.CohesionGroupID);
  e.Key("ownerId");
  e.Text(owner.OwnerID);
  e.Key("proofRouteRef");
  e.Text(owner.ProofRouteRef);
  e.Key("referenceIds");
  stablejson::EmitTexts(e, r.ReferenceIDs != nullptr ? *r.ReferenceIDs : std::vector<std::string>());
  e.Key("selectorRefs");
  stablejson::EmitTexts(e, owner.SelectorRefs);
  e.Key("structuralFindings");
  stablejson::EmitTexts(e, r.StructuralFindings);
  e.Key("surfaceId");
  e.Text(owner.SurfaceID);
  e.EndObject();
}

template <stablejson::Emitter E>
void emitDelegationDiagnostic(E& e, const delegationDiagnostic& d) {
  e.BeginObject();
  e.Key("canonicalOwnerId");
  emitOptionalText(e, d.CanonicalOwnerID);
  e.Key("canonicalSurfaceId");
  emitOptionalText(e, d.CanonicalSurfaceID);
  e.Key("crossOwner");
  e.Boolean(d.CrossOwner);
  e.Key("crossSurface");
  e.Boolean(d.CrossSurface);
  e.Key("delegationRefs");
  stablejson::EmitTexts(e, d.Reference->DelegationRefs);
  e.Key("matchedDelegationRefs");
  stablejson::EmitTexts(e, d.MatchedDelegationRefs);
  e.Key("proofRouteRef");
  e.Text(d.Reference->ProofRouteRef);
  e.Key("referenceId");
  e.Text(d.Reference->ReferenceID);
  e.Key("referrerOwnerId");
  e.Text(d.Reference->ReferrerOwnerID);
  e.Key("referrerSurfaceId");
  e.Text(d.Reference->ReferrerSurfaceID);
  e.Key("structuralFindings");
  e.BeginList();
  for (size_t i = 0; i <= d.StructuralFindings.size(); ++i) {
    if (d.HasUnmatched && i == d.UnmatchedAt) emitUnmatched(e, d);
    if (i < d.StructuralFindings.size()) e.Text(d.StructuralFindings[i]);
  }
  e.EndList();
  e.EndObject();
}

template <stablejson::Emitter E>
void emitSurfaceDiagnostic(E& e, const surfaceDiagnostic& d) {
  e.BeginObject();
  e.Key("cohesionGroupIds");
  stablejson::EmitTexts(e, d.CohesionGroupIDs);
  e.Key("ownedProofRouteRefs");
  stablejson::EmitTexts(e, d.OwnedProofRouteRefs);
  e.Key("ownedSelectorRefs");
  stablejson::EmitTexts(e, d.Surface->SelectorRefs);
  e.Key("ownerId");
  e.Text(d.Surface->OwnerID);
  e.Key("selectorRefs");
  stablejson::EmitTexts(e, d.Surface->SelectorRefs);
  e.Key("structuralFindings");
  stablejson::EmitTexts(e, d.StructuralFindings);
  e.Key("surfaceId");
  e.Text(d.Surface->SurfaceID);
  e.Key("thresholdEvaluated");
  e.Boolean(d.ThresholdEvaluated);
  e.EndObject();
}

// The three kinds of rule result: the id and message formats and the key of
// the one diagnostic each carries.
struct ruleForm {
  std::string_view idFormat;
  std::string_view passed;
  std::string_view failed;
  std::string_view key;
};
constexpr ruleForm kRouteOwnerRule{"tessal.binding-partition.route-owner.%s", "proof route %s has one admitted owner",
                                   "proof route %s has invalid route ownership", "routeOwnership"};
constexpr ruleForm kReferenceRule{"tessal.binding-partition.route-reference.%s",
                                  "route reference %s has admitted ownership path",
                                  "route reference %s has invalid ownership path", "delegationDiagnostic"};
constexpr ruleForm kSurfaceRule{"tessal.binding-partition.surface.%s", "surface %s has admitted partition shape",
                                "surface %s has invalid partition shape", "surfaceDiagnostic"};

report::RuleResult ruleResult(const ruleForm& form, std::string_view id, bool failed, json::Value value) {
  report::RuleResult r;
  r.RuleID = errors::Format(form.idFormat, {id});
  r.Status = failed ? "failed" : "passed";
  r.Message = errors::Format(failed ? form.failed : form.passed, {id});
  r.Diagnostics.push_back({std::string(form.key), std::move(value)});
  return r;
}

// Emits a rule result as report::Record writes one: its one diagnostic holds
// what `emitValue` emits.
template <stablejson::Emitter E, typename F>
void emitRuleResult(E& e, const ruleForm& form, std::string_view id, bool failed, F&& emitValue) {
  e.BeginObject();
  e.Key("diagnostics");
  e.BeginList();
  e.BeginObject();
  e.Key("key");
  e.Text(form.key);
  e.Key("value");
  emitValue();
  e.EndObject();
  e.EndList();
  e.Key("message");
  e.Text(withID(failed ? form.failed : form.passed, id));
  e.Key("ruleId");
  e.Text(withID(form.idFormat, id));
  e.Key("status");
  e.Text(failed ? "failed" : "passed");
  e.EndObject();
}

// One admitted partition with its indexes and what the report's envelope needs
// before its lists are written (the failed routes and surfaces, the counts).
// Each route, reference and surface is evaluated again where it is written, so
// no evaluated record is held beside the admitted input.
struct evaluation {
  admittedInput in;
  indexes idx;
  std::span<const std::string_view> routes;    // every route named anywhere: sorted, unique
  std::vector<std::string_view> mergedRoutes;  // what `routes` views where they are not in.ProofRouteRefs
  std::vector<bool> routeFailed;               // per route: its ownership or a reference to it has findings
  std::vector<bool> routeDeclared;             // per route of mergedRoutes: whether proofRouteRefs lists it
  std::vector<bool> surfaceFailed;             // per surface, in surface order
  size_t failedRouteCount = 0;
  size_t failedSurfaceCount = 0;
  int64_t crossOwner = 0;
  int64_t crossSurface = 0;
  int64_t thresholdEvaluated = 0;

  evaluation() = default;
  evaluation(const evaluation&) = delete;
  evaluation& operator=(const evaluation&) = delete;
};

// Whether proofRouteRefs lists route i of ev.routes: every one, unless an
// owner or a reference names one more.
bool declaredRoute(const evaluation& ev, size_t i) { return ev.mergedRoutes.empty() || ev.routeDeclared[i]; }

size_t routeIndex(const evaluation& ev, std::string_view route) {
  return static_cast<size_t>(std::lower_bound(ev.routes.begin(), ev.routes.end(), route) - ev.routes.begin());
}

// Fills `ev` from its admitted input: the indexes, the routes and one pass of
// evaluation for the failures and counts.
void evaluate(evaluation& ev) {
  const admittedInput& in = ev.in;
  indexes& idx = ev.idx;
  idx.in = &in;
  idx.ownersByRoute = mapRouteOwners(in);
  for (const routeOwnerInput& owner : in.RouteOwners) idx.ownersBySurface[owner.SurfaceID].push_back(&owner);
  idx.referencesByRoute = groupReferencesByRouteRef(in);
  idx.sharedSelectors = sharedSelectorList(in);

  // Every route named anywhere is evaluated, declared or not: the declared
  // routes themselves unless an owner or reference names one more.
  std::vector<std::string_view> extra;
  auto undeclared = [&](std::string_view route) {
    return !std::binary_search(in.ProofRouteRefs.begin(), in.ProofRouteRefs.end(), route);
  };
  for (const routeOwnerInput& owner : in.RouteOwners) {
    if (undeclared(owner.ProofRouteRef)) extra.push_back(owner.ProofRouteRef);
  }
  for (const routeReferenceInput& ref : in.RouteReferences) {
    if (undeclared(ref.ProofRouteRef)) extra.push_back(ref.ProofRouteRef);
  }
  if (extra.empty()) {
    ev.routes = std::span<const std::string_view>(in.ProofRouteRefs);
  } else {
    ev.mergedRoutes.reserve(in.ProofRouteRefs.size() + extra.size());
    ev.mergedRoutes.assign(in.ProofRouteRefs.begin(), in.ProofRouteRefs.end());
    ev.mergedRoutes.insert(ev.mergedRoutes.end(), extra.begin(), extra.end());
    std::sort(ev.mergedRoutes.begin(), ev.mergedRoutes.end());
    ev.mergedRoutes.erase(std::unique(ev.mergedRoutes.begin(), ev.mergedRoutes.end()), ev.mergedRoutes.end());
    ev.routes = std::span<const std::string_view>(ev.mergedRoutes);
    // Both lists ascend: one walk marks the declared routes.
    ev.routeDeclared.assign(ev.routes.size(), false);
    size_t d = 0;
    for (size_t i = 0; i < ev.routes.size(); ++i) {
      while (d < in.ProofRouteRefs.size() && in.ProofRouteRefs[d] < ev.routes[i]) ++d;
      ev.routeDeclared[i] = d < in.ProofRouteRefs.size() && in.ProofRouteRefs[d] == ev.routes[i];
    }
  }

  ev.routeFailed.assign(ev.routes.size(), false);
  for (size_t i = 0; i < ev.routes.size(); ++i) {
    if (!evaluateRouteOwnership(idx, ev.routes[i], declaredRoute(ev, i), true).StructuralFindings.empty()) {
      ev.routeFailed[i] = true;
    }
  }
  for (const routeReferenceInput& ref : in.RouteReferences) {
    delegationDiagnostic d = evaluateRouteReference(idx, ref);
    ev.crossOwner += d.CrossOwner ? 1 : 0;
    ev.crossSurface += d.CrossSurface ? 1 : 0;
    if (d.Failed()) ev.routeFailed[routeIndex(ev, ref.ProofRouteRef)] = true;
  }
  ev.failedRouteCount = static_cast<size_t>(std::count(ev.routeFailed.begin(), ev.routeFailed.end(), true));
  ev.surfaceFailed.assign(in.BindingSurfaces.size(), false);
  for (size_t i = 0; i < in.BindingSurfaces.size(); ++i) {
    surfaceDiagnostic d = evaluateSurface(idx, in.BindingSurfaces[i]);
    ev.thresholdEvaluated += d.ThresholdEvaluated ? 1 : 0;
    ev.surfaceFailed[i] = !d.StructuralFindings.empty();
  }
  ev.failedSurfaceCount = static_cast<size_t>(std::count(ev.surfaceFailed.begin(), ev.surfaceFailed.end(), true));
}

report::RecordState stateOf(const evaluation& ev) {
  return report::PassedOrFailed(ev.failedRouteCount == 0 && ev.failedSurfaceCount == 0);
}

json::Object summaryOf(const evaluation& ev) {
  auto count = [](size_t n) { return json::Value(static_cast<int64_t>(n)); };
  const admittedInput& in = ev.in;
  return json::Object{
      {"crossOwnerReferenceCount", json::Value(ev.crossOwner)},
      {"crossSurfaceReferenceCount", json::Value(ev.crossSurface)},
      {"delegationCount", count(in.Delegations.size())},
      {"failedProofRouteCount", count(ev.failedRouteCount)},
      {"failedSurfaceCount", count(ev.failedSurfaceCount)},
      {"proofRouteCount", count(in.ProofRouteRefs.size())},
      {"routeReferenceCount", count(in.RouteReferences.size())},
      {"surfaceCount", count(in.BindingSurfaces.size())},
      {"thresholdEvaluatedSurfaceCount", json::Value(ev.thresholdEvaluated)},
      {"thresholdSkippedSurfaceCount", count(in.BindingSurfaces.size() - static_cast<size_t>(ev.thresholdEvaluated))},
  };
}

// Emits report::SortedNonClaims(boundaryNonClaims, caller) in place: the
// caller's list is sorted, so one merge walk gives the order without a list.
template <stablejson::Emitter E>
void emitNonClaims(E& e, const std::vector<std::string>& caller) {
  std::array<std::string_view, boundaryNonClaims.size()> own = boundaryNonClaims;
  std::sort(own.begin(), own.end());
  e.BeginList();
  size_t m = 0;
  size_t c = 0;
  while (m < own.size() || c < caller.size()) {
    const bool mine = c == caller.size() || (m < own.size() && own[m] < std::string_view(caller[c]));
    e.Text(mine ? own[m++] : std::string_view(caller[c++]));
  }
  e.EndList();
}

template <typename T, stablejson::Emitter E>
json::Value built(const T& record, void (*emit)(E&, const T&)) {
  E e;
  emit(e, record);
  return e.Done();
}

// Emits the whole report as report::Record writes it (its members in key order,
// each diagnostic a {key, value} object), evaluating each item as it is written.
template <stablejson::Emitter E>
void emitReport(E& e, const evaluation& ev) {
  const admittedInput& in = ev.in;
  auto diagnostic = [&](std::string_view key, auto&& emitValue) {
    e.BeginObject();
    e.Key("key");
    e.Text(key);
    e.Key("value");
    emitValue();
    e.EndObject();
  };
  e.BeginObject();
  e.Key("diagnostics");
  e.BeginList();
  diagnostic("delegationDiagnostics", [&] {
    e.BeginList();
    for (const routeReferenceInput& ref : in.RouteReferences)
      emitDelegationDiagnostic(e, evaluateRouteReference(ev.idx, ref));
    e.EndList();
  });
  diagnostic("failedProofRouteRefs", [&] {
    e.BeginList();
    for (size_t i = 0; i < ev.routes.size(); ++i) {
      if (ev.routeFailed[i]) e.Text(ev.routes[i]);
    }
    e.EndList();
  });
  diagnostic("failedSurfaceIds", [&] {
    e.BeginList();
    for (size_t i = 0; i < in.BindingSurfaces.size(); ++i) {
      if (ev.surfaceFailed[i]) e.Text(in.BindingSurfaces[i].SurfaceID);
    }
    e.EndList();
  });
  diagnostic("routeOwnership", [&] {
    e.BeginList();
    for (size_t i = 0; i < ev.routes.size(); ++i) {
      emitRouteOwnership(e, evaluateRouteOwnership(ev.idx, ev.routes[i], declaredRoute(ev, i)));
    }
    e.EndList();
  });
  diagnostic("surfaceDiagnostics", [&] {
    e.BeginList();
    for (const surfaceInput& s : in.BindingSurfaces) emitSurfaceDiagnostic(e, evaluateSurface(ev.idx, s));
    e.EndList();
  });
  e.EndList();
  e.Key("nonClaims");
  emitNonClaims(e, in.NonClaims);
  e.Key("reportId");
  e.Text(in.PartitionID);
  e.Key("reportKind");
  e.Text(ReportKind);
  e.Key("ruleResults");
  e.BeginList();
  for (size_t i = 0; i < ev.routes.size(); ++i) {
    const std::string_view route = ev.routes[i];
    routeOwnership r = evaluateRouteOwnership(ev.idx, route, declaredRoute(ev, i));
    emitRuleResult(e, kRouteOwnerRule, route, !r.StructuralFindings.empty(), [&] { emitRouteOwnership(e, r); });
  }
  for (const routeReferenceInput& ref : in.RouteReferences) {
    delegationDiagnostic d = evaluateRouteReference(ev.idx, ref);
    emitRuleResult(e, kReferenceRule, ref.ReferenceID, d.Failed(), [&] { emitDelegationDiagnostic(e, d); });
  }
  for (const surfaceInput& s : in.BindingSurfaces) {
    surfaceDiagnostic d = evaluateSurface(ev.idx, s);
    emitRuleResult(e, kSurfaceRule, s.SurfaceID, !d.StructuralFindings.empty(), [&] { emitSurfaceDiagnostic(e, d); });
  }
  e.EndList();
  e.Key("schemaVersion");
  e.Integer(1);
  e.Key("state");
  e.Text(report::StateText(stateOf(ev)));
  e.Key("summary");
  e.Value(json::Value(summaryOf(ev)));
  e.EndObject();
}

}  // namespace

std::pair<report::Record, int> Build(json::Value input) {
  evaluation ev;
  // The admitted record views the document's routes: it stays to the end.
  ev.in = admitInput(input);
  evaluate(ev);
  const admittedInput& in = ev.in;

  report::Record record;
  record.SchemaVersion = 1;
  record.ReportKind = ReportKind;
  record.ReportID = in.PartitionID;
  record.State = stateOf(ev);
  record.Summary = summaryOf(ev);
  record.NonClaims = report::SortedNonClaims(boundaryNonClaims, in.NonClaims);

  json::List ownershipJSON, referenceJSON, surfaceJSON, failedRoutes, failedSurfaces;
  ownershipJSON.reserve(ev.routes.size());
  referenceJSON.reserve(in.RouteReferences.size());
  surfaceJSON.reserve(in.BindingSurfaces.size());
  failedRoutes.reserve(ev.failedRouteCount);
  failedSurfaces.reserve(ev.failedSurfaceCount);
  record.RuleResults.reserve(ev.routes.size() + in.RouteReferences.size() + in.BindingSurfaces.size());
  for (size_t i = 0; i < ev.routes.size(); ++i) {
    routeOwnership r = evaluateRouteOwnership(ev.idx, ev.routes[i], declaredRoute(ev, i));
    json::Value value = built<routeOwnership, stablejson::ValueEmitter>(r, &emitRouteOwnership);
    ownershipJSON.push_back(value);
    record.RuleResults.push_back(
        ruleResult(kRouteOwnerRule, ev.routes[i], !r.StructuralFindings.empty(), std::move(value)));
    if (ev.routeFailed[i]) failedRoutes.emplace_back(ev.routes[i]);
  }
  for (const routeReferenceInput& ref : in.RouteReferences) {
    delegationDiagnostic d = evaluateRouteReference(ev.idx, ref);
    json::Value value = built<delegationDiagnostic, stablejson::ValueEmitter>(d, &emitDelegationDiagnostic);
    referenceJSON.push_back(value);
    record.RuleResults.push_back(ruleResult(kReferenceRule, ref.ReferenceID, d.Failed(), std::move(value)));
  }
  for (size_t i = 0; i < in.BindingSurfaces.size(); ++i) {
    surfaceDiagnostic d = evaluateSurface(ev.idx, in.BindingSurfaces[i]);
    json::Value value = built<surfaceDiagnostic, stablejson::ValueEmitter>(d, &emitSurfaceDiagnostic);
    surfaceJSON.push_back(value);
    record.RuleResults.push_back(
        ruleResult(kSurfaceRule, in.BindingSurfaces[i].SurfaceID, !d.StructuralFindings.empty(), std::move(value)));
    if (ev.surfaceFailed[i]) failedSurfaces.emplace_back(in.BindingSurfaces[i].SurfaceID);
  }
  // Appended one by one: an initializer list holds its elements const, so
  // building from one would copy every list.
  record.Diagnostics.reserve(5);
  record.Diagnostics.push_back({"delegationDiagnostics", std::move(referenceJSON)});
  record.Diagnostics.push_back({"failedProofRouteRefs", std::move(failedRoutes)});
  record.Diagnostics.push_back({"failedSurfaceIds", std::move(failedSurfaces)});
  record.Diagnostics.push_back({"routeOwnership", std::move(ownershipJSON)});
  record.Diagnostics.push_back({"surfaceDiagnostics", std::move(surfaceJSON)});
  int exitCode = record.State == report::RecordState::passed ? 0 : 1;
  return {std::move(record), exitCode};
}

int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  stablejson::IsPretty(layout);
  // The admitted record views the document's routes: it stays to the end.
  const json::Value document = std::move(input);
  evaluation ev;
  ev.in = admitInput(document);
  evaluate(ev);
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitReport(e, ev);
  e.Finish();
  return stateOf(ev) == report::RecordState::passed ? 0 : 1;
}

}  // namespace corvane::bindingpartition
