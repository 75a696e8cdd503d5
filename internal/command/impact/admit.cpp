// Strict admission of the proof impact report input.
#include <algorithm>
#include <array>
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

// Built on the first call and handed out by reference. withImpactNonClaims places each text by
// binary search, so the order here does not affect a report, and admitMembers uses the list's size
// to reserve room.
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

// The type is tested first so that a number or null is refused with the field's own path message
// before AsString is reached.
std::string safePath(const json::Value& raw, std::string_view label) {
  if (!raw.IsString()) errors::Fail("%s must be a repository-relative POSIX path", {label});
  return admit::SafeRepoRelativePath(raw.AsString(), label);
}

std::string nonEmptyText(const json::Value& raw, std::string_view label) {
  std::string text = admit::NonEmptyText(raw, label);
  // A JSON string can carry an escaped NUL, so text that is not empty may still contain one. It is
  // refused with the message used for empty text.
  if (text.find('\0') != std::string::npos) errors::Fail("%s must be non-empty text", {label});
  return text;
}

// Returns a reference into `raw`, which must outlive its use. All elements are type-checked before
// a caller admits the first, so a number in last place is reported ahead of a malformed string in
// first place.
const json::List& stringArray(const json::Value& raw, std::string_view label) {
  if (!raw.IsList()) errors::Fail("%s must be a string array", {label});
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsString()) errors::Fail("%s must be a string array", {label});
  }
  return raw.AsList();
}

// Compares neighbours only, so the list must already be sorted: a, b, b fails at i = 2, while an
// unsorted b, a, b would pass. Lists of zero or one element pass.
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
  // `room` adds capacity, not elements. It lets withImpactNonClaims insert the built-in texts
  // later without reallocating the list.
  out.reserve(items.size() + room);
  for (const json::Value& item : items) out.push_back(element(item, label));
  // The order of the input is not a reason for refusal: b, a comes back as a, b. Repeats are
  // looked for after this sort, on the admitted texts, so two elements that admit to the same text
  // count as a repeat.
  std::sort(out.begin(), out.end());
  if (!keepRepeats) assertSortedUnique(out, label);
  return out;
}

// As sortedArray without repeats, for an element admitter that returns its
// text unchanged: the values are views of the texts of `raw`.
template <typename F>
std::vector<std::string_view> sortedViews(const json::Value& raw, std::string_view label, F element) {
  const json::List& items = stringArray(raw, label);
  std::vector<std::string_view> out;
  out.reserve(items.size());
  for (const json::Value& item : items) {
    // Called for its refusals alone; the text it returns is dropped.
    element(item, label);
    // The view must point into the JSON item, which lives as long as `raw`. A view of the
    // admitter's returned string would dangle at the end of the statement.
    out.emplace_back(item.AsString());
  }
  std::sort(out.begin(), out.end());
  if (std::adjacent_find(out.begin(), out.end()) != out.end()) errors::Fail("%s must be sorted and unique", {label});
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
// An empty array is refused here, unlike in the sorted helpers above, so an obligation has to name
// at least one required environment class.
std::vector<std::string> sortedNonEmptyText(const json::Value& raw, std::string_view label) {
  return sortedArray(raw, label, false, false, nonEmptyText);
}
// Used for a declared route, which may list no commands. The obligation's own list goes through
// sortedDisplayCommandText, which refuses an empty array.
std::vector<std::string> sortedOptionalDisplayCommandText(const json::Value& raw, std::string_view label) {
  return sortedArray(raw, label, true, false, admit::DisplayOnlyCommandText);
}
std::vector<std::string> sortedDisplayCommandText(const json::Value& raw, std::string_view label) {
  return sortedArray(raw, label, false, false, admit::DisplayOnlyCommandText);
}
// Repeats are kept, so a failure listed twice yields two entries. An empty array is accepted.
std::vector<std::string> failureText(const json::Value& raw, std::string_view label) {
  return sortedArray(raw, label, true, true, admit::NonEmptyText);
}
// Refuses what failureText refuses, with the same first error, keeping nothing.
void checkFailureText(const json::Value& raw, std::string_view label) {
  // No sort is needed, because neither order nor repeats can make failureText refuse a list.
  for (const json::Value& item : stringArray(raw, label)) admit::NonEmptyText(item, label);
}
std::vector<std::string> optionalFailureText(const json::Value& raw, std::string_view label, size_t room = 0) {
  // An explicit null counts as no texts and gives an empty list.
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
    // Searched afresh for each claim, since an insertion invalidates earlier iterators and shifts
    // positions. The binary search relies on `caller` being sorted, and inserting at the lower
    // bound keeps it so.
    auto at = std::lower_bound(caller.begin(), caller.end(), claim);
    // A claim the caller already lists is skipped, so the union has no repeats: a, c joined with
    // b, c gives a, b, c.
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
    // The first text that does not ascend sends the whole list to optionalFailureText, which sorts
    // before it judges: a, c, b is then accepted and a, c, a refused. The texts read so far have
    // already been admitted, so starting again cannot bring up a different first error.
    if (!first && !(previous < text)) {
      optionalFailureText(raw, label);
      return;
    }
    // Swapping hands the text over without copying it; `text` is overwritten on the next pass.
    previous.swap(text);
    first = false;
  }
}

std::string witnessRole(const json::Value& raw, std::string_view label) {
  return admit::Enum(raw, {"falsification", "positive"}, label);
}

// nonEmptyText runs first, so a selector with a NUL is refused before the contract's own selector
// rules are applied.
std::string witnessSelector(const json::Value& raw, std::string_view label) {
  return compactproofcontract::AdmitWitnessSelector(nonEmptyText(raw, label), label);
}

std::string label(std::string_view base, std::string_view suffix) { return std::string(base) + std::string(suffix); }

// Admits the two routes of one obligation. Each route must repeat the obligation's id, carry a
// route id that matches its contents, differ in role from the other, and stand in ascending order
// of route id.
std::vector<declaredWitnessRoute> declaredWitnessRoutes(const json::Value& raw, const std::string& bindingRecordID) {
  if (!raw.IsList() || raw.AsList().size() != 2) {
    errors::Fail("proof impact %s declaredWitnessRoutes must contain exactly two routes", {bindingRecordID});
  }
  std::vector<declaredWitnessRoute> out;
  // `n` counts from 1 for the messages; the list index is n - 1.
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
    // After this check the route's id and the obligation's are interchangeable, so the route
    // identity below can be computed from either.
    if (r.BindingRecordID != bindingRecordID)
      errors::Fail("%s bindingRecordId must equal its obligation bindingRecordId", {L});
    r.Role = witnessRole(Member(o, "role"), label(L, " role"));
    // witnessRole admits two values, so two routes with different roles are one falsification
    // route and one positive route.
    if (!out.empty() && out[0].Role == r.Role) {
      errors::Fail("proof impact %s declaredWitnessRoutes must contain one route per role", {bindingRecordID});
    }
    r.Selector = witnessSelector(Member(o, "selector"), label(L, " selector"));
    r.ResolutionOrderIndex = compactproofcontract::AdmitProjectedResolutionOrderIndex(
        Member(o, "resolutionOrderIndex"), label(L, " resolutionOrderIndex"));
    r.EnvironmentClasses = sortedRuleIDs(Member(o, "environmentClasses"), label(L, " environmentClasses"));
    r.VerifyCommands = sortedOptionalDisplayCommandText(Member(o, "verifyCommands"), label(L, " verifyCommands"));
    r.WitnessRouteID = admit::SHA256Ref(Member(o, "witnessRouteId"), label(L, " witnessRouteId"));
    // The route id is recomputed from its parts, so changing the role or selector without the id
    // is refused. admitComposed depends on this when it keeps the id in place of the parts.
    if (compactproofcontract::WitnessRouteID(bindingRecordID, r.Role, r.Selector) != r.WitnessRouteID) {
      errors::Fail("%s witnessRouteId does not match its binding, role, and selector identity", {L});
    }
    // A strict comparison refuses equal ids as well as descending ones. Routes are not sorted on
    // the caller's behalf, unlike the string arrays, so out[0] holds the lower id.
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
  // Joins the lists and then sorts them, because std::unique removes only adjacent repeats: a, c
  // and a, b become a, a, b, c and then a, b, c.
  std::vector<std::string> out;
  for (const declaredWitnessRoute& r : routes) {
    const std::vector<std::string>& items = member(r);
    out.insert(out.end(), items.begin(), items.end());
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// std::includes needs both lists sorted the same way, which sortedArray and routeUnion ensure. An
// empty `sortedItems` is included in any set, so routes without commands pass.
bool includesAll(const std::vector<std::string>& sortedSet, const std::vector<std::string>& sortedItems) {
  return std::includes(sortedSet.begin(), sortedSet.end(), sortedItems.begin(), sortedItems.end());
}

// Admits one catalog record in a fixed order that decides which error is seen first. The members
// are admitted singly, then the record's identity is recomputed from them, and last the routes are
// admitted and compared with the record's own commands and environments.
obligationBase obligation(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("proof impact obligation record must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(
      o,
      {"bindingRecordId", "blockingStatus", "commands", "declaredMutationResistanceClaimId", "declaredWitnessRoutes",
       "preconditioned", "requiredEnvironmentClasses", "requirementId", "scenarioId", "surfaceId"},
      "proof impact obligation record");
  obligationBase b;
  // Admitted before the other members because its text forms the prefix of their error messages.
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
  // The surface id is admitted before the scenario is parsed, since the scope found in the
  // scenario is compared with it. The record keeps the parsed id, not the raw text.
  const scenarioidentity::Scoped scoped = scenarioidentity::AdmitScoped(scenario, label(P, " scenarioId"));
  if (scoped.surfaceID != b.SurfaceID) {
    errors::Fail("%s scenarioId must be scoped under surfaceId %s", {P, b.SurfaceID});
  }
  b.ScenarioID = scoped.id;
  // The binding id must follow from the requirement, scenario and surface. An edit to one of these
  // without a new id is refused here, before the routes that repeat the id are read.
  if (compactproofcontract::BindingRecordID({b.RequirementID, b.ScenarioID, b.SurfaceID}) != b.BindingRecordID) {
    errors::Fail(
        "proof impact obligation bindingRecordId does not match its requirement, surface, and scenario identity");
  }
  b.DeclaredWitnessRoutes = declaredWitnessRoutes(Member(o, "declaredWitnessRoutes"), b.BindingRecordID);
  auto commands = routeUnion(
      b.DeclaredWitnessRoutes, [](const declaredWitnessRoute& r) -> const auto& { return r.VerifyCommands; });
  // The inclusion runs one way: the record may list commands that neither route declares, but a
  // route command absent from the record is refused. The environment check below works alike.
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

// The catalog holds pointers into `records`, so that vector must outlive it and must not grow or
// have its elements reordered while the catalog is in use.
catalog buildCatalog(const std::vector<obligationBase>& records) {
  std::vector<const obligationBase*> sorted;
  sorted.reserve(records.size());
  for (const obligationBase& r : records) sorted.push_back(&r);
  // Pointers are sorted, which leaves the records in the caller's order. Sorting first makes the
  // reported duplicate the lowest one: ids c, c, a, a name a, not c.
  std::stable_sort(sorted.begin(), sorted.end(), [](const obligationBase* a, const obligationBase* b) {
    return a->BindingRecordID < b->BindingRecordID;
  });
  catalog out;
  for (const obligationBase* r : sorted) {
    // emplace leaves an existing entry alone and returns false in `second`, which is how a
    // repeated id shows.
    if (!out.emplace(r->BindingRecordID, r).second) {
      errors::Fail("proof impact obligationCatalog has duplicate bindingRecordId: %s", {r->BindingRecordID});
    }
  }
  return out;
}

// Returns the #n route of the coverage of `path`, admitted. find(id) returns
// the catalog record of a binding record id (null for none), and
// declares(record, route) whether that record declares the route.
template <typename Find, typename Declares>
witnessRoute coverageRoute(const json::Value& rv, const std::string& path, int64_t n, const Find& find,
                           const Declares& declares) {
  if (!rv.IsObject()) errors::Fail("proof impact witness coverage %s route #%d must be an object", {path, n});
  const json::Object& ro = rv.AsObject();
  const std::string R = errors::Format("proof impact witness coverage %s route #%d", {path, n});
  admit::KnownKeys(ro, {"bindingRecordId", "resolutionOrderIndex", "role", "selector", "witnessRouteId"}, R);
  witnessRoute r;
  r.BindingRecordID = admit::SHA256Ref(Member(ro, "bindingRecordId"), label(R, " bindingRecordId"));
  // The record type differs by caller, an obligationBase for admitInput and a keptObligation for
  // admitComposed, so it is deduced here and handed on to `declares` untouched.
  const auto* owner = find(r.BindingRecordID);
  if (owner == nullptr) errors::Fail("%s references unknown obligation bindingRecordId", {R});
  r.Role = witnessRole(Member(ro, "role"), label(R, " role"));
  r.Selector = witnessSelector(Member(ro, "selector"), label(R, " selector"));
  // The part before the first "::" must be the coverage path, so "tests/a.cpp::Case" belongs under
  // "tests/a.cpp". With no "::", find returns npos and substr takes the whole selector.
  if (std::string_view(r.Selector).substr(0, r.Selector.find("::")) != path) {
    errors::Fail("%s selector path must equal its coverage path", {R});
  }
  r.ResolutionOrderIndex = compactproofcontract::AdmitProjectedResolutionOrderIndex(Member(ro, "resolutionOrderIndex"),
                                                                                    label(R, " resolutionOrderIndex"));
  r.WitnessRouteID = admit::SHA256Ref(Member(ro, "witnessRouteId"), label(R, " witnessRouteId"));
  if (compactproofcontract::WitnessRouteID(r.BindingRecordID, r.Role, r.Selector) != r.WitnessRouteID) {
    errors::Fail("%s witnessRouteId does not match its binding, role, and selector identity", {R});
  }
  // Comes last because it compares admitted values. The check of the route id just above is also
  // what allows admitComposed to match by id and order index, without role or selector.
  if (!declares(*owner, r)) errors::Fail("%s does not match an obligation catalog declared witness route", {R});
  return r;
}

// Returns the admitted path of a coverage record; `previous` is the path of
// the record before it in the list, if any.
std::string coveragePath(const json::Value& raw, const std::string* previous) {
  std::string path = safePath(raw, "proof impact witness path");
  // Paths have to arrive in strictly ascending order; unlike changedPaths, they are not sorted
  // here. Equal neighbours fail too, so one path cannot have two coverage records.
  if (previous != nullptr && !(*previous < path)) {
    errors::Fail("proof impact changedWitnessPathCoverage must be sorted and unique by path");
  }
  return path;
}

// Admits the routes route(0), ... route(count - 1) of the coverage of `path`
// in order, handing each to `keep`.
template <typename Route, typename Find, typename Declares, typename Keep>
void coverageRoutes(const std::string& path, size_t count, const Route& route, const Find& find,
                    const Declares& declares, const Keep& keep) {
  // An empty list gets the same message as a value that is not a list, which coverageItem refuses
  // before it calls this.
  if (count == 0) errors::Fail("proof impact witness coverage %s routes must be a non-empty array", {path});
  std::string lastRouteID;
  for (size_t i = 0; i < count; ++i) {
    // The index passed for messages counts from 1, so the first route is reported as #1.
    witnessRoute r = coverageRoute(route(i), path, static_cast<int64_t>(i + 1), find, declares);
    if (i > 0 && !(lastRouteID < r.WitnessRouteID)) {
      errors::Fail("proof impact witness coverage %s routes must be sorted and unique by witnessRouteId", {path});
    }
    // The id is copied before `r` is moved into `keep`, which may leave it empty. The next pass
    // compares against this copy.
    lastRouteID = r.WitnessRouteID;
    keep(std::move(r));
  }
}

// Returns one admitted witness coverage record; `previous` is the record
// before it in the list, if any.
witnessCoverage coverageItem(const json::Value& item, const catalog& known, const witnessCoverage* previous) {
  if (!item.IsObject()) errors::Fail("proof impact witness coverage must be an object");
  const json::Object& o = item.AsObject();
  admit::KnownKeys(o, {"path", "routes"}, "proof impact witness coverage");
  witnessCoverage c;
  c.Path = coveragePath(Member(o, "path"), previous ? &previous->Path : nullptr);
  const json::Value& routes = Member(o, "routes");
  if (!routes.IsList()) errors::Fail("proof impact witness coverage %s routes must be a non-empty array", {c.Path});
  const json::List& list = routes.AsList();
  c.Routes.reserve(list.size());
  const auto find = [&](std::string_view id) -> const obligationBase* {
    // The catalog's transparent comparator lets a string_view be looked up without building a
    // std::string.
    auto owner = known.find(id);
    return owner == known.end() ? nullptr : owner->second;
  };
  // A coverage route must agree with a declared route in all five fields it carries. Environment
  // classes and commands exist only on the declared side and play no part.
  const auto declares = [](const obligationBase& owner, const witnessRoute& r) {
    for (const declaredWitnessRoute& d : owner.DeclaredWitnessRoutes) {
      if (d.BindingRecordID == r.BindingRecordID && d.Role == r.Role && d.Selector == r.Selector &&
          d.ResolutionOrderIndex == r.ResolutionOrderIndex && d.WitnessRouteID == r.WitnessRouteID) {
        return true;
      }
    }
    return false;
  };
  coverageRoutes(
      c.Path, list.size(), [&](size_t i) -> const json::Value& { return list[i]; }, find, declares,
      [&](witnessRoute&& r) { c.Routes.push_back(std::move(r)); });
  return c;
}

std::vector<witnessCoverage> coverage(const json::Value& raw, const catalog& known) {
  if (!raw.IsList()) errors::Fail("proof impact changedWitnessPathCoverage must be an array");
  std::vector<witnessCoverage> out;
  for (const json::Value& item : raw.AsList()) {
    // The pointer to the last record stays valid during the call, because push_back runs only
    // after coverageItem has returned. An empty array gives an empty result.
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
    // These patterns are views into the JSON input, so a rule must not outlive it. The label can
    // name the generated path because that path is admitted first.
    r.SourcePathPatterns =
        sortedViews(Member(o, "sourcePathPatterns"),
                    errors::Format("proof impact generated artifact %s sources", {r.GeneratedPath}), safePath);
    out.push_back(std::move(r));
  }
  return out;
}

// Admits the members of an impact input in their fixed order; at their places
// in that order, `admitCatalog` fills in.ObligationCatalog and returns the
// catalog of the records the witness coverage may reference, and
// `admitCoverage` admits the coverage against it. Without `keepTexts` the
// preexisting failures and the non-claims are checked alike but not kept.
template <typename AdmitCatalog, typename AdmitCoverage>
input admitMembers(const json::Object& o, bool keepTexts, const AdmitCatalog& admitCatalog,
                   const AdmitCoverage& admitCoverage) {
  // Unknown keys and then the schema version are refused before a member is read, so an input of
  // another schema fails on its version and not on some detail of its contents.
  admit::KnownKeys(o,
                   {"baseCommit", "baseRef", "changedBindingRecordIds", "changedPaths", "changedRequirementIds",
                    "changedWitnessPathCoverage", "generatedArtifactRules", "headCommit", "headRef",
                    "ignoredProofLikePaths", "nonClaims", "obligationCatalog", "preexistingFailures", "proofLikePaths",
                    "schemaVersion", "unboundProofChangeRationale"},
                   "proof impact report input");
  admit::SchemaVersion(o, 2, "proof impact report");
  input in;
  in.ChangedPaths = sortedSafePaths(Member(o, "changedPaths"), "proof impact changedPaths");
  // RuleID and SafeRepoRelativePath return the text they admit unchanged.
  in.ChangedRequirementIDs =
      sortedViews(Member(o, "changedRequirementIds"), "proof impact changedRequirementIds", admit::RuleID);
  in.ChangedBindingRecordIDs =
      sortedSHA256Refs(Member(o, "changedBindingRecordIds"), "proof impact changedBindingRecordIds");
  in.ProofLikePaths = sortedViews(Member(o, "proofLikePaths"), "proof impact proofLikePaths", safePath);
  in.IgnoredProofLikePaths = sortedSafePaths(Member(o, "ignoredProofLikePaths"), "proof impact ignoredProofLikePaths");
  if (keepTexts) {
    in.PreexistingFailures = failureText(Member(o, "preexistingFailures"), "proof impact preexisting failure");
  } else {
    checkFailureText(Member(o, "preexistingFailures"), "proof impact preexisting failure");
  }
  // The caller's list is admitted with room for the built-in non-claims: made
  // again to take them, a list of millions was held twice.
  if (keepTexts) {
    in.NonClaims = withImpactNonClaims(
        optionalFailureText(Member(o, "nonClaims"), "proof impact nonClaims", impactNonClaims().size()));
  } else {
    checkOptionalFailureText(Member(o, "nonClaims"), "proof impact nonClaims");
  }

  // `known` may point into in.ObligationCatalog, so that vector must stay unchanged until
  // admitCoverage is done.
  const catalog known = admitCatalog(in);
  admitCoverage(in, known);
  in.GeneratedArtifactRules = generatedRules(Member(o, "generatedArtifactRules"));

  in.BaseCommit = nonEmptyText(Member(o, "baseCommit"), "proof impact baseCommit");
  in.BaseRef = nonEmptyText(Member(o, "baseRef"), "proof impact baseRef");
  auto head = o.find("headCommit");
  // The key must be present, but its value may be null: a null leaves in.HeadCommit as it was
  // constructed, while a missing key is refused.
  if (head == o.end()) errors::Fail("proof impact headCommit must be non-empty text");
  if (!head->second.IsNull()) in.HeadCommit = nonEmptyText(head->second, "proof impact headCommit");
  in.HeadRef = nonEmptyText(Member(o, "headRef"), "proof impact headRef");
  // This member may be left out altogether; when the key is present, its value must pass
  // nonEmptyText.
  if (auto r = o.find("unboundProofChangeRationale"); r != o.end()) {
    in.UnboundProofChangeRationale = nonEmptyText(r->second, "proof impact unboundProofChangeRationale");
  }
  return in;
}

}  // namespace

// The result holds views into `raw` for requirement ids, proof-like paths and generated source
// patterns, so `raw` must outlive it.
input admitInput(const json::Value& raw, bool keepTexts) {
  if (!raw.IsObject()) errors::Fail("proof impact report input must be an object");
  const json::Object& o = raw.AsObject();
  return admitMembers(
      o, keepTexts,
      [&](input& in) {
        const json::Value& catalogRaw = Member(o, "obligationCatalog");
        if (!catalogRaw.IsList()) errors::Fail("proof impact obligationCatalog must be an array");
        // The size is known, so the records are placed without reallocation.
        in.ObligationCatalog.reserve(catalogRaw.AsList().size());
        for (const json::Value& item : catalogRaw.AsList()) in.ObligationCatalog.push_back(obligation(item));
        // Built after the last push_back, since growth of the vector would invalidate the pointers
        // the catalog keeps.
        return buildCatalog(in.ObligationCatalog);
      },
      [&](input& in, const catalog& known) {
        in.ChangedWitnessPathCoverage = coverage(Member(o, "changedWitnessPathCoverage"), known);
      });
}

// A catalog record as the check of a composed input keeps it: the bytes of
// its id and of its declared routes' ids (each an admitted SHA256Ref,
// "sha256:" and 64 lowercase hex digits, whose bytes order and compare as the
// digits do) with the routes' order indexes.
struct keptObligation {
  using digest = std::array<unsigned char, 32>;
  digest ID;
  // The routes stay in the record's order, ascending by route id, each paired with its resolution
  // order index.
  std::array<std::pair<digest, int64_t>, 2> Routes;
};

keptObligation::digest digestOf(std::string_view sha256Ref) {
  // Maps '0' to '9' onto 0 to 9 and 'a' to 'f' onto 10 to 15. Uppercase digits would give wrong
  // values, so only admitted refs may be passed in.
  const auto nibble = [](char c) { return static_cast<unsigned char>(c <= '9' ? c - '0' : c - 'a' + 10); };
  // Takes the last 64 characters, which drops the "sha256:" prefix.
  const std::string_view digits = sha256Ref.substr(sha256Ref.size() - 64);
  keptObligation::digest out;
  for (size_t i = 0; i < out.size(); ++i) {
    // Two digits make one byte, the high half first: "a7" gives 10 << 4 | 7, which is 167.
    out[i] = static_cast<unsigned char>(nibble(digits[2 * i]) << 4 | nibble(digits[2 * i + 1]));
  }
  return out;
}

// The inverse of digestOf: byte 167 is written as "a7". It restores the id for the duplicate
// message, which then reads as buildCatalog's does.
std::string sha256RefOf(const keptObligation::digest& d) {
  constexpr std::string_view hex = "0123456789abcdef";
  std::string out = "sha256:";
  for (unsigned char byte : d) {
    out += hex[byte >> 4];
    out += hex[byte & 0xF];
  }
  return out;
}

// Every catalog record is admitted as admitInput admits it, and kept only as a
// keptObligation, for the repeats and the coverage to read: a route id is the
// digest of its binding record id, role and selector, admitted against them on
// both sides, so a route of the coverage is a declared one where the route ids
// and order indexes agree. Each coverage route is admitted and dropped.
input admitComposed(const json::Object& members, const ComposedCoverage& coverage, size_t catalogSize,
                    const std::function<json::Value(size_t)>& catalogRecord) {
  // Shared by the two callbacks below: the first fills and sorts it, the second searches it. This
  // works because admitMembers admits the catalog before the coverage.
  std::vector<keptObligation> kept;
  // Arrays compare byte by byte as unsigned values, which gives the same order as comparing the
  // lowercase hex texts.
  const auto byID = [](const keptObligation& a, const keptObligation& b) { return a.ID < b.ID; };
  return admitMembers(
      members, false,
      [&](input&) {
        kept.reserve(catalogSize);
        for (size_t i = 0; i < catalogSize; ++i) {
          // The full record lives for one pass of the loop, so at most one is held at a time
          // beside the compact ones.
          const obligationBase b = obligation(catalogRecord(i));
          keptObligation& k = kept.emplace_back();
          k.ID = digestOf(b.BindingRecordID);
          // Indexing both routes is valid because declaredWitnessRoutes returns exactly two or
          // throws.
          for (size_t j = 0; j < k.Routes.size(); ++j) {
            k.Routes[j] = {digestOf(b.DeclaredWitnessRoutes[j].WitnessRouteID),
                           b.DeclaredWitnessRoutes[j].ResolutionOrderIndex};
          }
        }
        // A composer lists its catalog ascending by id: sorting it again took a
        // buffer of half the kept records.
        if (!std::is_sorted(kept.begin(), kept.end(), byID)) std::stable_sort(kept.begin(), kept.end(), byID);
        // Equal ids are adjacent after the sort, so the first pair found is the lowest repeated
        // id, the one buildCatalog would name.
        auto repeat = std::adjacent_find(kept.begin(), kept.end(),
                                         [](const keptObligation& a, const keptObligation& b) { return a.ID == b.ID; });
        if (repeat != kept.end()) {
          errors::Fail("proof impact obligationCatalog has duplicate bindingRecordId: %s", {sha256RefOf(repeat->ID)});
        }
        // admitMembers expects a catalog, but the lookups here use `kept`, so an empty one is
        // passed and in.ObligationCatalog stays empty.
        return catalog();
      },
      [&](input&, const catalog&) {
        const auto find = [&](std::string_view id) -> const keptObligation* {
          keptObligation key;
          // byID reads nothing but the ID, so the key's routes need no values.
          key.ID = digestOf(id);
          auto at = std::lower_bound(kept.begin(), kept.end(), key, byID);
          // lower_bound returns the first id not below the key, which may be a greater one. For
          // ids 2 and 5, a search for 3 lands on 5, so equality has to be tested.
          return at == kept.end() || at->ID != key.ID ? nullptr : &*at;
        };
        const auto declares = [](const keptObligation& owner, const witnessRoute& r) {
          // The pair compares the order index as well, because the route id is derived from
          // binding, role and selector and says nothing about the index.
          const std::pair<keptObligation::digest, int64_t> route{digestOf(r.WitnessRouteID), r.ResolutionOrderIndex};
          return owner.Routes[0] == route || owner.Routes[1] == route;
        };
        std::string previous;
        for (size_t i = 0; i < coverage.Size; ++i) {
          // Wrapping the composed path in a json::Value sends it through the same check as a path
          // read from a document. The first record has no predecessor, hence the null.
          std::string path = coveragePath(json::Value(coverage.Path(i)), i == 0 ? nullptr : &previous);
          coverageRoutes(
              path, coverage.RouteCount(i), [&](size_t j) { return coverage.Route(i, j); }, find, declares,
              [](witnessRoute&&) {});
          // Moved only after coverageRoutes has finished with `path`. No coverage record is kept,
          // so this string is what the next order check relies on.
          previous = std::move(path);
        }
      });
}

}  // namespace corvane::impact
