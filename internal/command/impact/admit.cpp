// Strict admission of the proof impact report input.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "internal/command/impact/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/scenarioidentity/scenarioidentity.h"

namespace corvane::impact {
namespace {

const std::vector<std::string>& impactNonClaims() {
  static const std::vector<std::string> texts = {
      "Impact reports classify caller-owned changed paths and proof records only.",
      "Impact reports do not run git, scan repositories, execute witnesses, authenticate receipts, approve merge, or "
      "prove proof freshness.",
      "Impact reports do not decide the consuming repository fallback policy for unbound or unknown proof changes.",
  };
  return texts;
}

using admit::Member;

std::string safePath(const json::Value& raw, std::string_view label) {
  if (!raw.IsString()) errors::Fail("%s must be a repository-relative POSIX path", {label});
  return admit::SafeRepoRelativePath(raw.AsString(), label);
}

std::string nonEmptyText(const json::Value& raw, std::string_view label) {
  std::string text = admit::NonEmptyText(raw, label);
  if (text.find('\0') != std::string::npos) errors::Fail("%s must be non-empty text", {label});
  return text;
}

const json::List& stringArray(const json::Value& raw, std::string_view label) {
  if (!raw.IsList()) errors::Fail("%s must be a string array", {label});
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsString()) errors::Fail("%s must be a string array", {label});
  }
  return raw.AsList();
}

void assertSortedUnique(const std::vector<std::string>& sorted, std::string_view label) {
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i] == sorted[i - 1]) errors::Fail("%s must be sorted and unique", {label});
  }
}

// Reads a string array, admits each element under the field's own label, and
// returns the values sorted; repeats are refused unless `keepRepeats`. The
// list has room for `room` more values.
template <typename F>
std::vector<std::string> sortedArray(const json::Value& raw, std::string_view label, bool allowEmpty, bool keepRepeats,
                                     F element, size_t room = 0) {
  const json::List& items = stringArray(raw, label);
  if (items.empty() && !allowEmpty) errors::Fail("%s must be non-empty", {label});
  std::vector<std::string> out;
  out.reserve(items.size() + room);
  for (const json::Value& item : items) out.push_back(element(item, label));
  std::sort(out.begin(), out.end());
  if (!keepRepeats) assertSortedUnique(out, label);
  return out;
}

std::vector<std::string> sortedSafePaths(const json::Value& raw, std::string_view label) {
  return sortedArray(raw, label, true, false, safePath);
}
std::vector<std::string> sortedRuleIDs(const json::Value& raw, std::string_view label) {
  return sortedArray(raw, label, true, false, admit::RuleID);
}
std::vector<std::string> sortedSHA256Refs(const json::Value& raw, std::string_view label) {
  return sortedArray(raw, label, true, false, admit::SHA256Ref);
}
std::vector<std::string> sortedNonEmptyText(const json::Value& raw, std::string_view label) {
  return sortedArray(raw, label, false, false, nonEmptyText);
}
std::vector<std::string> sortedOptionalDisplayCommandText(const json::Value& raw, std::string_view label) {
  return sortedArray(raw, label, true, false, admit::DisplayOnlyCommandText);
}
std::vector<std::string> sortedDisplayCommandText(const json::Value& raw, std::string_view label) {
  return sortedArray(raw, label, false, false, admit::DisplayOnlyCommandText);
}
std::vector<std::string> failureText(const json::Value& raw, std::string_view label) {
  return sortedArray(raw, label, true, true, admit::NonEmptyText);
}
std::vector<std::string> optionalFailureText(const json::Value& raw, std::string_view label, size_t room = 0) {
  if (raw.IsNull()) return {};
  return sortedArray(raw, label, true, false, admit::NonEmptyText, room);
}

// Returns admit::MergeNonClaims(impactNonClaims(), caller, "proof impact") for
// the caller's non-claims as optionalFailureText admits them (each passes
// NonEmptyText, sorted, none repeated): the sorted union, made in the caller's
// list rather than in a copy of it. Each admitted text passes MergeNonClaims's
// checks again unchanged, as the built-in ones do, so none is checked twice.
std::vector<std::string> withImpactNonClaims(std::vector<std::string> caller) {
  const std::vector<std::string>& builtIn = impactNonClaims();
  caller.reserve(caller.size() + builtIn.size());
  for (const std::string& claim : builtIn) {
    auto at = std::lower_bound(caller.begin(), caller.end(), claim);
    if (at == caller.end() || *at != claim) caller.insert(at, claim);
  }
  return caller;
}

// Refuses the caller's non-claims exactly as optionalFailureText does, keeping
// none of them: a list whose admitted texts ascend (as a composed document's
// do) is read once with one text held; any other is admitted whole.
void checkOptionalFailureText(const json::Value& raw, std::string_view label) {
  if (raw.IsNull()) return;
  std::string previous, text;
  bool first = true;
  for (const json::Value& item : stringArray(raw, label)) {
    text = admit::NonEmptyText(item, label);
    if (!first && !(previous < text)) {
      optionalFailureText(raw, label);
      return;
    }
    previous.swap(text);
    first = false;
  }
}

std::string witnessRole(const json::Value& raw, std::string_view label) {
  return admit::Enum(raw, {"falsification", "positive"}, label);
}

std::string witnessSelector(const json::Value& raw, std::string_view label) {
  return compactproofcontract::AdmitWitnessSelector(nonEmptyText(raw, label), label);
}

std::string label(std::string_view base, std::string_view suffix) { return std::string(base) + std::string(suffix); }

std::vector<declaredWitnessRoute> declaredWitnessRoutes(const json::Value& raw, const std::string& bindingRecordID) {
  if (!raw.IsList() || raw.AsList().size() != 2) {
    errors::Fail("proof impact %s declaredWitnessRoutes must contain exactly two routes", {bindingRecordID});
  }
  std::vector<declaredWitnessRoute> out;
  for (int64_t n = 1; n <= 2; ++n) {
    const json::Value& item = raw.AsList()[static_cast<size_t>(n - 1)];
    if (!item.IsObject()) {
      errors::Fail("proof impact %s declaredWitnessRoutes item %d must be an object", {bindingRecordID, n});
    }
    const json::Object& o = item.AsObject();
    const std::string L = errors::Format("proof impact %s declaredWitnessRoutes item %d", {bindingRecordID, n});
    admit::KnownKeys(o,
                     {"bindingRecordId", "environmentClasses", "resolutionOrderIndex", "role", "selector",
                      "verifyCommands", "witnessRouteId"},
                     L);
    declaredWitnessRoute r;
    r.BindingRecordID = admit::SHA256Ref(Member(o, "bindingRecordId"), label(L, " bindingRecordId"));
    if (r.BindingRecordID != bindingRecordID)
      errors::Fail("%s bindingRecordId must equal its obligation bindingRecordId", {L});
    r.Role = witnessRole(Member(o, "role"), label(L, " role"));
    if (!out.empty() && out[0].Role == r.Role) {
      errors::Fail("proof impact %s declaredWitnessRoutes must contain one route per role", {bindingRecordID});
    }
    r.Selector = witnessSelector(Member(o, "selector"), label(L, " selector"));
    r.ResolutionOrderIndex = compactproofcontract::AdmitProjectedResolutionOrderIndex(
        Member(o, "resolutionOrderIndex"), label(L, " resolutionOrderIndex"));
    r.EnvironmentClasses = sortedRuleIDs(Member(o, "environmentClasses"), label(L, " environmentClasses"));
    r.VerifyCommands = sortedOptionalDisplayCommandText(Member(o, "verifyCommands"), label(L, " verifyCommands"));
    r.WitnessRouteID = admit::SHA256Ref(Member(o, "witnessRouteId"), label(L, " witnessRouteId"));
    if (compactproofcontract::WitnessRouteID(bindingRecordID, r.Role, r.Selector) != r.WitnessRouteID) {
      errors::Fail("%s witnessRouteId does not match its binding, role, and selector identity", {L});
    }
    if (!out.empty() && !(out[0].WitnessRouteID < r.WitnessRouteID)) {
      errors::Fail("proof impact %s declaredWitnessRoutes must be sorted and unique by witnessRouteId",
                   {bindingRecordID});
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Returns the sorted union of one member of both declared routes.
template <typename F>
std::vector<std::string> routeUnion(const std::vector<declaredWitnessRoute>& routes, F member) {
  std::vector<std::string> out;
  for (const declaredWitnessRoute& r : routes) {
    const std::vector<std::string>& items = member(r);
    out.insert(out.end(), items.begin(), items.end());
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool includesAll(const std::vector<std::string>& sortedSet, const std::vector<std::string>& sortedItems) {
  return std::includes(sortedSet.begin(), sortedSet.end(), sortedItems.begin(), sortedItems.end());
}

obligationBase obligation(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("proof impact obligation record must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(
      o,
      {"bindingRecordId", "blockingStatus", "commands", "declaredMutationResistanceClaimId", "declaredWitnessRoutes",
       "preconditioned", "requiredEnvironmentClasses", "requirementId", "scenarioId", "surfaceId"},
      "proof impact obligation record");
  obligationBase b;
  b.BindingRecordID = admit::SHA256Ref(Member(o, "bindingRecordId"), "proof impact obligation bindingRecordId");
  const std::string P = "proof impact " + b.BindingRecordID;
  b.RequirementID = admit::RuleID(Member(o, "requirementId"), label(P, " requirementId"));
  b.BlockingStatus = admit::RuleID(Member(o, "blockingStatus"), label(P, " blockingStatus"));
  b.Commands = sortedDisplayCommandText(Member(o, "commands"), label(P, " commands"));
  const json::Value& preconditioned = Member(o, "preconditioned");
  if (!preconditioned.IsBool()) errors::Fail("%s preconditioned must be a boolean", {P});
  b.Preconditioned = preconditioned.AsBool();
  b.DeclaredMutationResistanceClaimID =
      admit::RuleID(Member(o, "declaredMutationResistanceClaimId"), label(P, " declaredMutationResistanceClaimId"));
  b.RequiredEnvironmentClasses =
      sortedNonEmptyText(Member(o, "requiredEnvironmentClasses"), label(P, " requiredEnvironmentClasses"));
  const std::string scenario = nonEmptyText(Member(o, "scenarioId"), label(P, " scenarioId"));
  b.SurfaceID = admit::RuleID(Member(o, "surfaceId"), label(P, " surfaceId"));
  const scenarioidentity::Scoped scoped = scenarioidentity::AdmitScoped(scenario, label(P, " scenarioId"));
  if (scoped.surfaceID != b.SurfaceID) {
    errors::Fail("%s scenarioId must be scoped under surfaceId %s", {P, b.SurfaceID});
  }
  b.ScenarioID = scoped.id;
  if (compactproofcontract::BindingRecordID({b.RequirementID, b.ScenarioID, b.SurfaceID}) != b.BindingRecordID) {
    errors::Fail(
        "proof impact obligation bindingRecordId does not match its requirement, surface, and scenario identity");
  }
  b.DeclaredWitnessRoutes = declaredWitnessRoutes(Member(o, "declaredWitnessRoutes"), b.BindingRecordID);
  auto commands = routeUnion(
      b.DeclaredWitnessRoutes, [](const declaredWitnessRoute& r) -> const auto& { return r.VerifyCommands; });
  if (!includesAll(b.Commands, commands)) {
    errors::Fail("%s commands must include every declared witness route command", {P});
  }
  auto environments = routeUnion(
      b.DeclaredWitnessRoutes, [](const declaredWitnessRoute& r) -> const auto& { return r.EnvironmentClasses; });
  if (!includesAll(b.RequiredEnvironmentClasses, environments)) {
    errors::Fail("%s requiredEnvironmentClasses must include every declared witness route environment", {P});
  }
  return b;
}

using catalog = std::map<std::string, const obligationBase*, std::less<>>;

catalog buildCatalog(const std::vector<obligationBase>& records) {
  std::vector<const obligationBase*> sorted;
  sorted.reserve(records.size());
  for (const obligationBase& r : records) sorted.push_back(&r);
  std::stable_sort(sorted.begin(), sorted.end(), [](const obligationBase* a, const obligationBase* b) {
    return a->BindingRecordID < b->BindingRecordID;
  });
  catalog out;
  for (const obligationBase* r : sorted) {
    if (!out.emplace(r->BindingRecordID, r).second) {
      errors::Fail("proof impact obligationCatalog has duplicate bindingRecordId: %s", {r->BindingRecordID});
    }
  }
  return out;
}

// Returns one admitted witness coverage record; `previous` is the record
// before it in the list, if any. Without `keepRoutes` its routes are checked
// alike, each against the one before, but left out of the record.
witnessCoverage coverageItem(const json::Value& item, const catalog& known, const witnessCoverage* previous,
                             bool keepRoutes = true) {
  if (!item.IsObject()) errors::Fail("proof impact witness coverage must be an object");
  const json::Object& o = item.AsObject();
  admit::KnownKeys(o, {"path", "routes"}, "proof impact witness coverage");
  witnessCoverage c;
  c.Path = safePath(Member(o, "path"), "proof impact witness path");
  if (previous != nullptr && !(previous->Path < c.Path)) {
    errors::Fail("proof impact changedWitnessPathCoverage must be sorted and unique by path");
  }
  const json::Value& routes = Member(o, "routes");
  if (!routes.IsList() || routes.AsList().empty()) {
    errors::Fail("proof impact witness coverage %s routes must be a non-empty array", {c.Path});
  }
  int64_t n = 0;
  std::string lastRouteID;
  for (const json::Value& rv : routes.AsList()) {
    ++n;
    if (!rv.IsObject()) errors::Fail("proof impact witness coverage %s route #%d must be an object", {c.Path, n});
    const json::Object& ro = rv.AsObject();
    const std::string R = errors::Format("proof impact witness coverage %s route #%d", {c.Path, n});
    admit::KnownKeys(ro, {"bindingRecordId", "resolutionOrderIndex", "role", "selector", "witnessRouteId"}, R);
    witnessRoute r;
    r.BindingRecordID = admit::SHA256Ref(Member(ro, "bindingRecordId"), label(R, " bindingRecordId"));
    auto owner = known.find(r.BindingRecordID);
    if (owner == known.end()) errors::Fail("%s references unknown obligation bindingRecordId", {R});
    r.Role = witnessRole(Member(ro, "role"), label(R, " role"));
    r.Selector = witnessSelector(Member(ro, "selector"), label(R, " selector"));
    if (std::string_view(r.Selector).substr(0, r.Selector.find("::")) != c.Path) {
      errors::Fail("%s selector path must equal its coverage path", {R});
    }
    r.ResolutionOrderIndex = compactproofcontract::AdmitProjectedResolutionOrderIndex(
        Member(ro, "resolutionOrderIndex"), label(R, " resolutionOrderIndex"));
    r.WitnessRouteID = admit::SHA256Ref(Member(ro, "witnessRouteId"), label(R, " witnessRouteId"));
    if (compactproofcontract::WitnessRouteID(r.BindingRecordID, r.Role, r.Selector) != r.WitnessRouteID) {
      errors::Fail("%s witnessRouteId does not match its binding, role, and selector identity", {R});
    }
    bool declared = false;
    for (const declaredWitnessRoute& d : owner->second->DeclaredWitnessRoutes) {
      declared = declared || (d.BindingRecordID == r.BindingRecordID && d.Role == r.Role && d.Selector == r.Selector &&
                              d.ResolutionOrderIndex == r.ResolutionOrderIndex && d.WitnessRouteID == r.WitnessRouteID);
    }
    if (!declared) errors::Fail("%s does not match an obligation catalog declared witness route", {R});
    if (n > 1 && !(lastRouteID < r.WitnessRouteID)) {
      errors::Fail("proof impact witness coverage %s routes must be sorted and unique by witnessRouteId", {c.Path});
    }
    if (keepRoutes) {
      lastRouteID = r.WitnessRouteID;
      c.Routes.push_back(std::move(r));
    } else {
      lastRouteID = std::move(r.WitnessRouteID);
    }
  }
  return c;
}

std::vector<witnessCoverage> coverage(const json::Value& raw, const catalog& known) {
  if (!raw.IsList()) errors::Fail("proof impact changedWitnessPathCoverage must be an array");
  std::vector<witnessCoverage> out;
  for (const json::Value& item : raw.AsList()) {
    out.push_back(coverageItem(item, known, out.empty() ? nullptr : &out.back()));
  }
  return out;
}

std::vector<generatedArtifactRule> generatedRules(const json::Value& raw) {
  if (!raw.IsList()) errors::Fail("proof impact generatedArtifactRules must be an array");
  std::vector<generatedArtifactRule> out;
  out.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsObject()) errors::Fail("proof impact generated artifact rule must be an object");
    const json::Object& o = item.AsObject();
    admit::KnownKeys(o, {"generatedPath", "sourcePathPatterns"}, "proof impact generated artifact rule");
    generatedArtifactRule r;
    r.GeneratedPath = safePath(Member(o, "generatedPath"), "proof impact generated artifact path");
    r.SourcePathPatterns =
        sortedSafePaths(Member(o, "sourcePathPatterns"),
                        errors::Format("proof impact generated artifact %s sources", {r.GeneratedPath}));
    out.push_back(std::move(r));
  }
  return out;
}

// Admits the members of an impact input in their fixed order; at their places
// in that order, `admitCatalog` fills in.ObligationCatalog and returns the
// catalog of the records the witness coverage may reference, and
// `admitCoverage` admits the coverage against it.
template <typename AdmitCatalog, typename AdmitCoverage>
input admitMembers(const json::Object& o, bool keepNonClaims, const AdmitCatalog& admitCatalog,
                   const AdmitCoverage& admitCoverage) {
  admit::KnownKeys(o,
                   {"baseCommit", "baseRef", "changedBindingRecordIds", "changedPaths", "changedRequirementIds",
                    "changedWitnessPathCoverage", "generatedArtifactRules", "headCommit", "headRef",
                    "ignoredProofLikePaths", "nonClaims", "obligationCatalog", "preexistingFailures", "proofLikePaths",
                    "schemaVersion", "unboundProofChangeRationale"},
                   "proof impact report input");
  admit::SchemaVersion(o, 2, "proof impact report");
  input in;
  in.ChangedPaths = sortedSafePaths(Member(o, "changedPaths"), "proof impact changedPaths");
  in.ChangedRequirementIDs = sortedRuleIDs(Member(o, "changedRequirementIds"), "proof impact changedRequirementIds");
  in.ChangedBindingRecordIDs =
      sortedSHA256Refs(Member(o, "changedBindingRecordIds"), "proof impact changedBindingRecordIds");
  in.ProofLikePaths = sortedSafePaths(Member(o, "proofLikePaths"), "proof impact proofLikePaths");
  in.IgnoredProofLikePaths = sortedSafePaths(Member(o, "ignoredProofLikePaths"), "proof impact ignoredProofLikePaths");
  in.PreexistingFailures = failureText(Member(o, "preexistingFailures"), "proof impact preexisting failure");
  // The caller's list is admitted with room for the built-in non-claims: made
  // again to take them, a list of millions was held twice.
  if (keepNonClaims) {
    in.NonClaims = withImpactNonClaims(
        optionalFailureText(Member(o, "nonClaims"), "proof impact nonClaims", impactNonClaims().size()));
  } else {
    checkOptionalFailureText(Member(o, "nonClaims"), "proof impact nonClaims");
  }

  const catalog known = admitCatalog(in);
  admitCoverage(in, known);
  in.GeneratedArtifactRules = generatedRules(Member(o, "generatedArtifactRules"));

  in.BaseCommit = nonEmptyText(Member(o, "baseCommit"), "proof impact baseCommit");
  in.BaseRef = nonEmptyText(Member(o, "baseRef"), "proof impact baseRef");
  auto head = o.find("headCommit");
  if (head == o.end()) errors::Fail("proof impact headCommit must be non-empty text");
  if (!head->second.IsNull()) in.HeadCommit = nonEmptyText(head->second, "proof impact headCommit");
  in.HeadRef = nonEmptyText(Member(o, "headRef"), "proof impact headRef");
  if (auto r = o.find("unboundProofChangeRationale"); r != o.end()) {
    in.UnboundProofChangeRationale = nonEmptyText(r->second, "proof impact unboundProofChangeRationale");
  }
  return in;
}

// Returns the binding record ids the routes of witness coverage records name,
// sorted and unique, read without admitting them (their admission comes
// later, in order).
std::vector<std::string> coverageBindingRecordIDs(size_t coverageSize,
                                                  const std::function<json::Value(size_t)>& coverageRecord) {
  std::vector<std::string> out;
  for (size_t i = 0; i < coverageSize; ++i) {
    const json::Value item = coverageRecord(i);
    if (!item.IsObject()) continue;
    auto routes = item.AsObject().find("routes");
    if (routes == item.AsObject().end() || !routes->second.IsList()) continue;
    for (const json::Value& route : routes->second.AsList()) {
      if (!route.IsObject()) continue;
      auto id = route.AsObject().find("bindingRecordId");
      if (id != route.AsObject().end() && id->second.IsString()) out.push_back(id->second.AsString());
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

input admitInput(const json::Value& raw, bool keepNonClaims) {
  if (!raw.IsObject()) errors::Fail("proof impact report input must be an object");
  const json::Object& o = raw.AsObject();
  return admitMembers(
      o, keepNonClaims,
      [&](input& in) {
        const json::Value& catalogRaw = Member(o, "obligationCatalog");
        if (!catalogRaw.IsList()) errors::Fail("proof impact obligationCatalog must be an array");
        in.ObligationCatalog.reserve(catalogRaw.AsList().size());
        for (const json::Value& item : catalogRaw.AsList()) in.ObligationCatalog.push_back(obligation(item));
        return buildCatalog(in.ObligationCatalog);
      },
      [&](input& in, const catalog& known) {
        in.ChangedWitnessPathCoverage = coverage(Member(o, "changedWitnessPathCoverage"), known);
      });
}

// Every catalog record is admitted as admitInput admits it, but only those
// the witness coverage names are kept, with their declared routes alone (the
// coverage reads them; a SHA256Ref admits its text unchanged, so the names
// match as read): the other records leave their ids, checked for repeats as
// buildCatalog checks them. Each coverage record is admitted against them and
// dropped, only the last kept for the order of the next.
input admitComposed(const json::Object& members, size_t coverageSize,
                    const std::function<json::Value(size_t)>& coverageRecord, size_t catalogSize,
                    const std::function<json::Value(size_t)>& catalogRecord) {
  return admitMembers(
      members, false,
      [&](input& in) {
        const std::vector<std::string> referenced = coverageBindingRecordIDs(coverageSize, coverageRecord);
        // Ids that ascend (a composer's do) repeat none, and only the last is
        // held; otherwise every id is read again once all are admitted.
        std::string lastID;
        bool ascending = true;
        for (size_t i = 0; i < catalogSize; ++i) {
          obligationBase b = obligation(catalogRecord(i));
          ascending = ascending && (i == 0 || lastID < b.BindingRecordID);
          lastID = b.BindingRecordID;
          if (std::binary_search(referenced.begin(), referenced.end(), b.BindingRecordID)) {
            obligationBase& kept = in.ObligationCatalog.emplace_back();
            kept.BindingRecordID = std::move(b.BindingRecordID);
            kept.DeclaredWitnessRoutes = std::move(b.DeclaredWitnessRoutes);
            for (declaredWitnessRoute& r : kept.DeclaredWitnessRoutes) {
              std::vector<std::string>().swap(r.EnvironmentClasses);
              std::vector<std::string>().swap(r.VerifyCommands);
            }
          }
        }
        std::vector<std::string> ids;
        if (!ascending) {
          ids.reserve(catalogSize);
          for (size_t i = 0; i < catalogSize; ++i) ids.push_back(obligation(catalogRecord(i)).BindingRecordID);
        }
        std::sort(ids.begin(), ids.end());
        if (auto repeat = std::adjacent_find(ids.begin(), ids.end()); repeat != ids.end()) {
          errors::Fail("proof impact obligationCatalog has duplicate bindingRecordId: %s", {*repeat});
        }
        return buildCatalog(in.ObligationCatalog);
      },
      [&](input&, const catalog& known) {
        std::optional<witnessCoverage> previous;
        for (size_t i = 0; i < coverageSize; ++i) {
          previous = coverageItem(coverageRecord(i), known, previous ? &*previous : nullptr, false);
        }
      });
}

}  // namespace corvane::impact
