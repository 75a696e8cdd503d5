// Admission of the conformance profile input: policy, manifest pinned by the
// policy, proof contract with its content-addressed ids recomputed, and the
// optional profile id. The first violation ends admission.
#include <algorithm>

#include "internal/command/conformanceprofile/model.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/scenarioidentity/scenarioidentity.h"

namespace corvane::conformanceprofile {
namespace {

using admit::Member;

// The returned reference points into `raw`, so `raw` must outlive its use; it is mutable so that
// `take` can move members out. The message is passed as an argument, not as the format, so a
// percent sign in it is plain text.
json::Object& objectOr(json::Value& raw, std::string_view message) {
  if (!raw.IsObject()) errors::Fail("%s", {message});
  return raw.AsObject();
}

// Moves the member `key` out of `o` (a null value when absent, as Member reads
// it). Admission takes each list it copies this way, so the document's storage
// of a list goes once the list is admitted rather than when the document goes:
// a list filled to the cap then never stands beside its admitted copy and the
// rest of the document at once.
json::Value take(json::Object& o, std::string_view key) {
  // The key stays in the object with a moved-from value, so a member must be taken once and not
  // read again. Key checks therefore run before the first take.
  auto it = o.find(key);
  return it == o.end() ? json::Value() : std::move(it->second);
}

// The two shorthands fix the same rule, non-empty and strictly ascending. This one copies into
// strings; the one below keeps the document's own values.
std::vector<std::string> sortedUniqueList(const json::Value& raw, std::string_view context) {
  return stringArray(raw, context, false, true);
}

keptTexts sortedUniqueTexts(json::Value&& raw, std::string_view context) {
  return textArray(std::move(raw), context, false, true);
}

// The non-claims must come strictly ascending here and in the manifest, so the later
// element-by-element comparison of the two lists amounts to comparing sets.
ExpectedManifest admitExpectedManifest(json::Value&& raw) {
  json::Object& o = objectOr(raw, "conformance profile expectedManifest must be an object");
  admit::KnownKeys(
      o, {"authorityState", "contractId", "contractKind", "nonClaims", "normalizationProfile", "sourceContract"},
      "conformance profile expectedManifest");
  ExpectedManifest m;
  m.NonClaims = sortedUniqueList(take(o, "nonClaims"), "expectedManifest nonClaims");
  m.ContractID = nonEmptyText(Member(o, "contractId"), "expectedManifest contractId");
  m.ContractKind = nonEmptyText(Member(o, "contractKind"), "expectedManifest contractKind");
  m.AuthorityState = nonEmptyText(Member(o, "authorityState"), "expectedManifest authorityState");
  m.NormalizationProfile = nonEmptyText(Member(o, "normalizationProfile"), "expectedManifest normalizationProfile");
  m.SourceContract = nonEmptyText(Member(o, "sourceContract"), "expectedManifest sourceContract");
  return m;
}

// Must run before the manifest is admitted, since the manifest is compared with the
// expectedManifest found here.
Policy admitPolicy(json::Value&& raw) {
  json::Object& o = objectOr(raw, "conformance profile policy must be an object");
  admit::KnownKeys(o,
                   {"blockingStatuses", "expectedManifest", "failOnUnusedAllowedEnvironmentClass",
                    "knownEnvironmentClasses", "localEnvironmentClasses"},
                   "conformance profile policy");
  // Stays a sorted list until the local classes have been looked up in it, and only then moves
  // into the policy.
  keptTexts known =
      sortedUniqueTexts(take(o, "knownEnvironmentClasses"), "conformance profile policy knownEnvironmentClasses");
  keptTexts local =
      sortedUniqueTexts(take(o, "localEnvironmentClasses"), "conformance profile policy localEnvironmentClasses");
  // Local classes must be a subset of the known ones. With known [ci, desk] and local [desk, lab],
  // desk is found and lab ends admission.
  for (const std::string& c : local) {
    if (!std::binary_search(known.begin(), known.end(), c)) {
      errors::Fail("local environment class %s is not in knownEnvironmentClasses", {c});
    }
  }
  keptTexts blocking = sortedUniqueTexts(take(o, "blockingStatuses"), "conformance profile policy blockingStatuses");
  Policy p;
  p.ExpectedManifest = admitExpectedManifest(take(o, "expectedManifest"));
  // Optional: when absent, the policy keeps its default. A null that is present is not a boolean
  // and is refused.
  if (auto it = o.find("failOnUnusedAllowedEnvironmentClass"); it != o.end()) {
    if (!it->second.IsBool()) {
      errors::Fail("conformance profile policy failOnUnusedAllowedEnvironmentClass must be boolean");
    }
    p.FailOnUnusedAllowedEnvironment = it->second.AsBool();
  }
  // Each list is admitted strictly ascending: it is the set as it stands.
  p.KnownEnvironmentClasses = textSet(std::move(known));
  p.LocalEnvironmentClasses = textSet(std::move(local));
  p.BlockingStatuses = textSet(std::move(blocking));
  return p;
}

// `position` counts from zero, so the first profile is "#0" in messages. The position is used
// because the profile's own id may be the very thing that is wrong.
Profile profileFrom(json::Value& raw, size_t position) {
  const std::string at = errors::Format("conformance profile #%d", {position});
  json::Object& o = objectOr(raw, at + " must be an object");
  admit::KnownKeys(o,
                   {"allowedEnvironmentClasses", "nonClaims", "optionalSurfaceIds", "preconditionPolicy", "profileId",
                    "purpose", "requiredSurfaceIds"},
                   at);
  Profile p;
  p.ProfileID = admit::RuleID(Member(o, "profileId"), at + " profileId");
  // Narrower than a rule id: only a-z, 0-9 and the hyphen pass, so "ci-2" is accepted and "ci.2"
  // is not.
  for (char c : p.ProfileID) {
    if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) {
      errors::Fail("profile %s must use a lowercase stable id", {p.ProfileID});
    }
  }
  std::string policy = nonEmptyText(Member(o, "preconditionPolicy"), at + " preconditionPolicy");
  // Matched exactly, case included; any other text is refused rather than mapped to a default.
  if (policy == "allow_preconditioned") {
    p.PreconditionPolicy = preconditionPolicy::allowPreconditioned;
  } else if (policy == "local_only") {
    p.PreconditionPolicy = preconditionPolicy::localOnly;
  } else {
    errors::Fail("%s has unsupported preconditionPolicy", {at});
  }
  p.RequiredSurfaceIDs = sortedUniqueList(take(o, "requiredSurfaceIds"), at + " requiredSurfaceIds");
  // An empty array is allowed, but the member must be present: when absent, `take` yields null,
  // which is refused as not being an array.
  p.OptionalSurfaceIDs = stringArray(take(o, "optionalSurfaceIds"), at + " optionalSurfaceIds", true, true);
  std::string overlap;
  // Both lists are sorted by now, so each required id can be searched for among the optional ones.
  // All shared ids are gathered before failing: required [a, b, c] and optional [b, c] report "b,
  // c".
  for (const std::string& id : p.RequiredSurfaceIDs) {
    if (std::binary_search(p.OptionalSurfaceIDs.begin(), p.OptionalSurfaceIDs.end(), id)) {
      overlap += (overlap.empty() ? "" : ", ") + id;
    }
  }
  if (!overlap.empty()) errors::Fail("profile %s required and optional surfaces overlap: %s", {p.ProfileID, overlap});
  p.AllowedEnvironmentClasses =
      sortedUniqueTexts(take(o, "allowedEnvironmentClasses"), at + " allowedEnvironmentClasses");
  p.NonClaims = sortedUniqueList(take(o, "nonClaims"), at + " nonClaims");
  p.Purpose = nonEmptyText(Member(o, "purpose"), at + " purpose");
  return p;
}

// Needs the admitted policy: the identity fields and the non-claims must equal what the policy
// expects before any profile is read. A manifest with both a drift and a bad profile thus reports
// the drift.
Manifest admitManifest(json::Value&& raw, const Policy& policy) {
  json::Object& o = objectOr(raw, "conformance profile manifest must be an object");
  admit::KnownKeys(o,
                   {"authorityState", "contractId", "contractKind", "nonClaims", "normalizationProfile", "profiles",
                    "schemaVersion", "sourceContract"},
                   "conformance profile manifest");
  admit::SchemaVersion(o, 1, "conformance profile manifest");
  Manifest m;
  m.NonClaims = sortedUniqueList(take(o, "nonClaims"), "conformance profile manifest nonClaims");
  m.ContractID = nonEmptyText(Member(o, "contractId"), "conformance profile manifest contractId");
  m.ContractKind = nonEmptyText(Member(o, "contractKind"), "conformance profile manifest contractKind");
  m.AuthorityState = nonEmptyText(Member(o, "authorityState"), "conformance profile manifest authorityState");
  m.NormalizationProfile =
      nonEmptyText(Member(o, "normalizationProfile"), "conformance profile manifest normalizationProfile");
  m.SourceContract = nonEmptyText(Member(o, "sourceContract"), "conformance profile manifest sourceContract");

  const ExpectedManifest& want = policy.ExpectedManifest;
  // `fields` and `names` are parallel arrays. A field added to one needs its name at the same
  // index in the other, or the drift message names the wrong field. Their order also decides which
  // of several drifts is reported.
  const std::pair<const std::string*, const std::string*> fields[] = {
      {&m.ContractID, &want.ContractID},         {&m.ContractKind, &want.ContractKind},
      {&m.AuthorityState, &want.AuthorityState}, {&m.NormalizationProfile, &want.NormalizationProfile},
      {&m.SourceContract, &want.SourceContract},
  };
  const std::string_view names[] = {"contractId", "contractKind", "authorityState", "normalizationProfile",
                                    "sourceContract"};
  for (size_t i = 0; i < std::size(fields); ++i) {
    if (*fields[i].first != *fields[i].second) errors::Fail("conformance profile manifest %s drift", {names[i]});
  }
  // Element by element: a non-claim holding a line feed never equals two non-claims.
  if (m.NonClaims != want.NonClaims) errors::Fail("conformance profile manifest nonClaims drift");

  json::Value profiles = take(o, "profiles");
  if (!profiles.IsList()) errors::Fail("conformance profile manifest profiles must be an array");
  m.Profiles.reserve(profiles.AsList().size());
  for (size_t i = 0; i < profiles.AsList().size(); ++i) {
    m.Profiles.push_back(profileFrom(profiles.AsList()[i], i));
    // Drops the source of each profile as soon as it is admitted, so what is left of it does not
    // pile up beside the finished profiles.
    profiles.AsList()[i] = json::Value();
  }
  return m;
}

// Environment classes may come in any order: they are sorted on admission, not refused, and
// repeats are kept. The required list must hold at least one class; the preconditioned one may be
// empty.
Surface surfaceFrom(json::Value& raw) {
  json::Object& o = objectOr(raw, "conformance proof surface must be an object");
  admit::KnownKeys(o, {"preconditionedEnvironmentClasses", "requiredEnvironmentClasses", "surfaceId"},
                   "conformance proof surface");
  Surface s;
  s.SurfaceID = admit::RuleID(Member(o, "surfaceId"), "conformance proof surfaceId");
  const std::string at = "surface " + s.SurfaceID;
  s.RequiredEnvironmentClasses =
      textArray(take(o, "requiredEnvironmentClasses"), at + " requiredEnvironmentClasses", false, false);
  s.PreconditionedEnvironmentClasses =
      textArray(take(o, "preconditionedEnvironmentClasses"), at + " preconditionedEnvironmentClasses", true, false);
  return s;
}

// Joins the parts with a NUL so that ("ab", "c") and ("a", "bc") give different keys. NUL is the
// lowest byte, so as long as no part contains one, comparing keys orders them as comparing part by
// part would. An empty `c` gives a two-part key.
std::string identityKey(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string key(a);
  key += '\0';
  key += b;
  if (!c.empty()) {
    key += '\0';
    key += c;
  }
  return key;
}

// Admits the two routes of one binding and returns them with falsification first, whatever their
// order in the document. `bindingRecordID` must already be verified against the binding's
// identity, because the route ids are recomputed from it.
std::vector<WitnessRef> witnessRefs(json::Value&& raw, const std::string& requirement,
                                    const std::string& bindingRecordID) {
  const std::string at = "conformance proof binding " + requirement + " witnessRef";
  if (!raw.IsList()) errors::Fail("conformance proof binding %s witnessRefs must be an array", {requirement});
  // Checked before anything else, so the accesses to out[0] and out[1] after the loop have
  // elements to read.
  if (raw.AsList().size() != 2) {
    errors::Fail("conformance proof binding %s witnessRefs must contain exactly positive and falsification routes",
                 {requirement});
  }
  std::vector<WitnessRef> out;
  for (json::Value& item : raw.AsList()) {
    json::Object& o =
        objectOr(item, errors::Format("conformance proof binding %s witnessRef must be an object", {requirement}));
    admit::KnownKeys(
        o, {"environmentClasses", "resolutionOrderIndex", "role", "selector", "verifyCommands", "witnessRouteId"}, at);
    WitnessRef w;
    w.EnvironmentClasses = textArray(take(o, "environmentClasses"), at + " environmentClasses", false, false);
    w.ResolutionOrderIndex = compactproofcontract::AdmitProjectedResolutionOrderIndex(Member(o, "resolutionOrderIndex"),
                                                                                      at + " resolutionOrderIndex");
    w.Role = admit::RuleID(Member(o, "role"), at + " role");
    if (w.Role != "positive" && w.Role != "falsification") {
      errors::Fail("conformance proof binding %s witnessRef role must be positive or falsification", {requirement});
    }
    w.Selector = compactproofcontract::AdmitWitnessSelector(nonEmptyText(Member(o, "selector"), at + " selector"),
                                                            at + " selector");
    w.WitnessRouteID = admit::SHA256Ref(Member(o, "witnessRouteId"), at + " witnessRouteId");
    // The route id is derived from the binding record, the role and the selector. A route copied
    // to another binding, or given a new selector under its old id, is refused here. The admitted
    // selector goes into the computation, not the raw text.
    if (compactproofcontract::WitnessRouteID(bindingRecordID, w.Role, w.Selector) != w.WitnessRouteID) {
      errors::Fail(
          "conformance proof binding %s witnessRef %s route id does not match its binding, role, and selector "
          "identity",
          {requirement, w.Role});
    }
    w.VerifyCommands = displayCommandArray(take(o, "verifyCommands"), at + " verifyCommands", false, false);
    out.push_back(std::move(w));
  }
  // "falsification" sorts before "positive", which puts the two roles at fixed positions for the
  // check below.
  std::sort(out.begin(), out.end(), [](const WitnessRef& a, const WitnessRef& b) {
    return a.Role != b.Role ? a.Role < b.Role : a.Selector < b.Selector;
  });
  // After the sort this can only fail on two routes with the same role and selector. Two positive
  // routes with different selectors get past it and are refused by the role check that follows.
  assertSortedUnique(
      std::vector<std::string>{identityKey(out[0].Role, out[0].Selector), identityKey(out[1].Role, out[1].Selector)},
      "conformance proof binding " + requirement + " witnessRefs");
  if (out[0].Role != "falsification" || out[1].Role != "positive") {
    errors::Fail("conformance proof binding %s witnessRefs must contain exactly positive and falsification roles",
                 {requirement});
  }
  return out;
}

// The identities build on each other, so the order matters: the requirement id names the binding
// in later messages, the scenario must lie under the surface, the record id is recomputed from
// these three, and the route ids from the record id.
Binding bindingFrom(json::Value& raw) {
  json::Object& o = objectOr(raw, "conformance proof binding must be an object");
  admit::KnownKeys(
      o,
      {"bindingRecordId", "blockingStatus", "declaredMutationResistanceClaimId", "invariantRole", "ownedInvariant",
       "requiredEnvironmentClasses", "requirementId", "scenarioId", "surfaceId", "verifyCommands", "witnessRefs"},
      "conformance proof binding");
  Binding b;
  b.RequirementID = admit::RuleID(Member(o, "requirementId"), "conformance proof binding requirementId");
  const std::string at = "conformance proof binding " + b.RequirementID + " ";
  b.SurfaceID = admit::RuleID(Member(o, "surfaceId"), at + "surfaceId");
  scenarioidentity::Scoped scenario =
      scenarioidentity::AdmitScoped(nonEmptyText(Member(o, "scenarioId"), at + "scenarioId"), at + "scenarioId");
  if (scenario.surfaceID != b.SurfaceID) {
    errors::Fail("conformance proof binding %s scenarioId must be scoped under surfaceId %s",
                 {b.RequirementID, b.SurfaceID});
  }
  b.ScenarioID = scenario.id;
  b.BindingRecordID = admit::SHA256Ref(Member(o, "bindingRecordId"), at + "bindingRecordId");
  // A changed requirement, scenario or surface under the old record id is refused, before the id
  // is used to verify the routes.
  if (compactproofcontract::BindingRecordID({b.RequirementID, b.ScenarioID, b.SurfaceID}) != b.BindingRecordID) {
    errors::Fail(
        "conformance proof binding %s bindingRecordId does not match its requirement, surface, and scenario "
        "identity",
        {b.RequirementID});
  }
  // Receives the record id only after the comparison above, so a matching route is tied to this
  // very binding.
  b.WitnessRefs = witnessRefs(take(o, "witnessRefs"), b.RequirementID, b.BindingRecordID);
  b.BlockingStatus = admit::RuleID(Member(o, "blockingStatus"), at + "blockingStatus");
  b.RequiredEnvironmentClasses =
      textArray(take(o, "requiredEnvironmentClasses"), at + "requiredEnvironmentClasses", false, false);
  b.VerifyCommands = displayCommandArray(take(o, "verifyCommands"), at + "verifyCommands", false, false);
  b.InvariantRole = admit::RuleID(Member(o, "invariantRole"), at + "invariantRole");
  b.OwnedInvariant = admit::RuleID(Member(o, "ownedInvariant"), at + "ownedInvariant");
  b.DeclaredMutationResistanceClaimID =
      admit::RuleID(Member(o, "declaredMutationResistanceClaimId"), at + "declaredMutationResistanceClaimId");
  return b;
}

// Surfaces are admitted in full before the bindings, and references between them are checked last.
// A malformed later binding is therefore reported ahead of an unknown surface in an earlier one.
ProofContract admitProofContract(json::Value&& raw) {
  json::Object& o = objectOr(raw, "conformance proof contract must be an object");
  admit::KnownKeys(o, {"bindings", "contractId", "declarationKind", "schemaVersion", "surfaces"},
                   "conformance proof contract");
  admit::SchemaVersion(o, 2, "conformance proof contract");
  const json::Value& kind = Member(o, "declarationKind");
  if (!kind.IsString() || kind.AsString() != "tessal.requirement-proof-route-declaration") {
    errors::Fail("conformance proof contract declarationKind must be tessal.requirement-proof-route-declaration");
  }
  ProofContract c;
  c.ContractID = nonEmptyText(Member(o, "contractId"), "conformance proof contract contractId");
  // Both are taken before the type check, and an absent one becomes null, so a missing array and
  // one of the wrong type give the same message.
  json::Value surfaces = take(o, "surfaces");
  json::Value bindings = take(o, "bindings");
  if (!surfaces.IsList() || !bindings.IsList()) {
    errors::Fail("conformance proof contract must declare surfaces and bindings arrays");
  }
  // Kept apart from the surfaces so that the ids can be checked for order here and searched when
  // the bindings are resolved.
  std::vector<std::string> surfaceIDs;
  for (json::Value& s : surfaces.AsList()) {
    c.Surfaces.push_back(surfaceFrom(s));
    s = json::Value();
    surfaceIDs.push_back(c.Surfaces.back().SurfaceID);
  }
  // The document itself must list surfaces in strictly ascending id order; nothing is sorted on
  // its behalf. The binary search further down depends on this.
  assertSortedUnique(surfaceIDs, "conformance proof contract surfaceIds");
  std::vector<std::string> identities;
  for (json::Value& b : bindings.AsList()) {
    c.Bindings.push_back(bindingFrom(b));
    b = json::Value();
    // Valid only within this pass: the next push_back may reallocate the vector.
    const Binding& last = c.Bindings.back();
    identities.push_back(identityKey(last.RequirementID, last.SurfaceID, last.ScenarioID));
  }
  // Bindings must ascend strictly by requirement, then surface, then scenario. One requirement may
  // appear several times as long as the surface or scenario differs.
  assertSortedUnique(identities, "conformance proof contract binding identities");
  for (const Binding& b : c.Bindings) {
    if (!std::binary_search(surfaceIDs.begin(), surfaceIDs.end(), b.SurfaceID)) {
      errors::Fail("conformance proof binding %s references unknown surfaceId %s", {b.RequirementID, b.SurfaceID});
    }
  }
  return c;
}

}  // namespace

// A JSON string can carry a NUL through an escape. Refusing it keeps such text from imitating the
// separator used in `identityKey`.
std::string nonEmptyText(const json::Value& raw, std::string_view context) {
  std::string text = admit::NonEmptyText(raw, context);
  if (text.find('\0') != std::string::npos) errors::Fail("%s must not contain NUL bytes", {context});
  return text;
}

// The result is sorted in both modes. With `requireSortedUnique` a list out of order or with
// repeats is refused; without it the list is sorted and repeats stay, so ["b", "a", "a"] gives a,
// a, b.
std::vector<std::string> stringArray(const json::Value& raw, std::string_view context, bool allowEmpty,
                                     bool requireSortedUnique) {
  if (!raw.IsList()) errors::Fail("%s must be a string array", {context});
  std::vector<std::string> out;
  out.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) out.push_back(nonEmptyText(item, context));
  if (out.empty() && !allowEmpty) errors::Fail("%s must be a non-empty string array", {context});
  if (requireSortedUnique) {
    assertSortedUnique(out, context);
  } else {
    std::sort(out.begin(), out.end());
  }
  return out;
}

// Applies the rules of `stringArray` but works within the document's own list and hands that
// storage on, so the texts are not held twice.
keptTexts textArray(json::Value&& raw, std::string_view context, bool allowEmpty, bool requireSortedUnique) {
  if (!raw.IsList()) errors::Fail("%s must be a string array", {context});
  json::List& items = raw.AsList();
  for (json::Value& item : items) {
    std::string text = nonEmptyText(item, context);
    // The item is replaced only when admission changed its text, for instance by trimming;
    // otherwise the original value is kept and the temporary copy dropped.
    if (text != item.AsString()) item = json::Value(std::move(text));
  }
  if (items.empty() && !allowEmpty) errors::Fail("%s must be a non-empty string array", {context});
  if (!requireSortedUnique) {
    // Most lists come ascending: checked first, since sorting moves values.
    const auto less = [](const json::Value& a, const json::Value& b) { return a.AsString() < b.AsString(); };
    if (!std::is_sorted(items.begin(), items.end(), less)) std::sort(items.begin(), items.end(), less);
  }
  // `items` is moved from at this point, so the order check reads `out`.
  keptTexts out(std::move(items));
  if (requireSortedUnique) assertSortedUnique(out, context);
  return out;
}

std::vector<std::string> displayCommandArray(const json::Value& raw, std::string_view context, bool allowEmpty,
                                             bool requireSortedUnique) {
  std::vector<std::string> out = stringArray(raw, context, allowEmpty, requireSortedUnique);
  // Runs after the list was sorted or checked, so order and uniqueness refer to the texts as they
  // stood before this step.
  for (std::string& command : out) command = admit::DisplayOnlyCommandText(json::Value(command), context);
  return out;
}

// std::unique drops only neighbouring repeats, hence the sort first: b, a, b becomes a, b. The
// argument is a copy, which a caller can avoid by moving its list in.
std::vector<std::string> uniqueSorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// The policy comes first because the manifest is judged against it. A missing section reaches its
// admission function as null and is refused there as not being an object.
Input admitInput(json::Value&& raw) {
  if (!raw.IsObject()) errors::Fail("tessal conformance profile input must be an object");
  json::Object& o = raw.AsObject();
  admit::KnownKeys(o, {"manifest", "policy", "profileId", "proofContract", "schemaVersion"},
                   "tessal conformance profile input");
  admit::SchemaVersion(o, 2, "tessal conformance profile input");
  Input in;
  in.Policy = admitPolicy(take(o, "policy"));
  in.Manifest = admitManifest(take(o, "manifest"), in.Policy);
  in.ProofContract = admitProofContract(take(o, "proofContract"));
  // Absence is allowed and leaves ProfileID at its default; a present but null or empty value goes
  // through the text check. The id is not looked up among the manifest's profiles at this point.
  if (auto it = o.find("profileId"); it != o.end()) {
    in.ProfileID = nonEmptyText(it->second, "conformance profile input profileId");
  }
  return in;
}

}  // namespace corvane::conformanceprofile
