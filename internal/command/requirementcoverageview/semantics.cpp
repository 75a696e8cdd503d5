// The second coding of the derivation rules: values the derivation computes
// from other facts of a record are computed again from the record itself and
// compared with what the record holds.
#include <algorithm>
#include <map>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcoverageview {
namespace {

// ctx puts this text before a field name, so the context given to the admit calls names both the
// output and the field: ctx("proofMode") gives "requirement coverage output proofMode".
constexpr std::string_view out = "requirement coverage output";

std::string ctx(std::string_view rest) { return std::string(out) + " " + std::string(rest); }

// `left` is the number of the list's items the record leaves out (its plain
// command rows' diagnostics).
std::vector<std::string> admitCoverageDiagnostics(const json::Value& record, std::string_view listKey,
                                                  std::string_view countKey, size_t left) {
  std::vector<std::string> list = admit::PreserveSortedTextArray(admit::Member(record, listKey), ctx(listKey), true);
  // The count covers the held items plus those kept out of the list: three held failures with
  // `left` at 2 need a failureCount of 5. The returned list has the held items alone, so a caller
  // that wants the total must add `left` again.
  if (!wireCountEquals(admit::Member(record, countKey), static_cast<int64_t>(list.size() + left)))
    errors::Fail("requirement coverage output %s does not match %s", {countKey, listKey});
  return list;
}

void requireExactDerivedValue(const json::Value& held, const json::Value& derived, std::string_view context) {
  std::string heldText;
  try {
    // Both values are compared as text written in one layout, so a difference at any depth of a
    // nested value shows without a comparison written for each type. Only the held value's writing
    // error is wrapped with the context, since the derived value is made by this code and not read
    // from the record.
    heldText = stablejson::MarshalLayout(held, stablejson::kLayoutPretty);
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap(std::string(context) + " must be canonical JSON: %w", e);
  }
  if (heldText != stablejson::MarshalLayout(derived, stablejson::kLayoutPretty))
    errors::Fail("%s is inconsistent with its owner inputs", {context});
}

// As requireExactDerivedValue for the classifications of `diagnostics`: the
// held list is checked by the writer without being written, then compared
// with the classifications in place, so that neither a second list nor the
// text of either is built (three times the held list's own memory at one
// classification per command of a large view).
void requireExactClassifications(const json::Value& held, const std::vector<std::string>& diagnostics,
                                 std::string_view severity, std::string_view context) {
  try {
    // The size itself is dropped. The call is made for the error the writer raises on a value it
    // cannot write, which is reported under the same message as in requireExactDerivedValue.
    stablejson::MarshalledSize(held, stablejson::kLayoutPretty);
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap(std::string(context) + " must be canonical JSON: %w", e);
  }
  // A text value's canonical text is its text quoted, and no other kind's
  // begins with a quote: equal text is equal members.
  if (!sameClassifications(held, diagnostics, severity))
    errors::Fail("%s is inconsistent with its owner inputs", {context});
}

json::List admitCoverageDeadZones(const json::Value& raw) {
  if (!raw.IsList()) errors::Fail("requirement coverage output deadZones must be an array");
  // The zones are rebuilt from their admitted fields rather than returned as held, and the
  // dead-zone diagnostics the record must carry are later derived from this rebuilt list.
  json::List zones;
  std::string previous;
  for (size_t i = 0; i < raw.AsList().size(); ++i) {
    const json::Value& item = raw.AsList()[i];
    const std::string c = errors::Format("requirement coverage output deadZones[%d]", {static_cast<int64_t>(i)});
    if (!item.IsObject()) errors::Fail("%s must be an object", {c});
    admit::KnownKeys(item.AsObject(), {"deadZoneKind", "ownerId", "path", "surfaceId"}, c);
    json::Object z;
    z["deadZoneKind"] =
        admit::Enum(admit::Member(item, "deadZoneKind"),
                    {"unbound_code_surface", "unbound_spec_surface", "unbound_test_surface"}, c + " deadZoneKind");
    z["ownerId"] = admit::RuleID(admit::Member(item, "ownerId"), c + " ownerId");
    z["path"] = admit::SafeRepoRelativePath(stringValue(item.Find("path")), c + " path");
    std::string surfaceID = admit::RuleID(admit::Member(item, "surfaceId"), c + " surfaceId");
    // The strict comparison refuses a repeated id as well as a wrong order: "a", "c", "b" fails at
    // index 2 and "a", "a" fails at index 1. The first zone has no predecessor, so the index is
    // tested before `previous` is read.
    if (i > 0 && !(surfaceID > previous))
      errors::Fail("requirement coverage output deadZones must be sorted and unique by surfaceId");
    previous = surfaceID;
    z["surfaceId"] = surfaceID;
    zones.emplace_back(std::move(z));
  }
  return zones;
}

void requireExactDiagnosticClass(const std::vector<std::string>& list, const std::vector<std::string>& expected,
                                 std::string_view label, const std::vector<std::string_view>& prefixes) {
  // The items of one class are picked out in the order of the list and must equal `expected` in
  // full, so a missing, an extra and a misplaced diagnostic are all refused. `expected` therefore
  // has to come in the same order as the list, and an empty one means that no diagnostic with
  // these prefixes may be held.
  std::vector<std::string> filtered;
  for (const auto& d : list)
    for (auto p : prefixes)
      if (d.substr(0, p.size()) == p) {
        filtered.push_back(d);
        // An item is taken once even if it begins with more than one of the prefixes; without the
        // break it would be added again and the comparison would fail.
        break;
      }
  if (filtered != expected)
    errors::Fail("requirement coverage output %s are inconsistent with retained projection", {label});
}

bool isCoverageRowDiagnostic(std::string_view d) {
  // This warning belongs to the record as a whole and is checked against testInventoryId. Its word
  // is also the coverage state of a row, so it must be ruled out before the state lookup below or
  // it would be demanded of a row.
  if (d == "missing_test_inventory:input") return false;
  size_t colon = d.find(':');
  if (colon == std::string_view::npos) return false;
  // The word before the first colon decides the class: "missing_proof_binding_route:R1" is judged
  // by "missing_proof_binding_route". Either a requirement coverage state or one of the fixed
  // words below makes it a row's diagnostic.
  std::string_view word = d.substr(0, colon);
  if (requirementCoverageStateDescriptor(word)) return true;
  for (std::string_view w :
       {"command_route_only_nonclaim", "nonsemantic_command_evidence", "missing_owner_invariant_inventory",
        "command_proof_route_candidate_only", "missing_command_declared_semantic_falsifier_route"})
    if (word == w) return true;
  // A word found in neither place is not counted as a row's, so that dead-zone, owner-scope,
  // inventory and unknown-reference diagnostics do not upset the comparison with what the rows
  // require.
  return false;
}

bool outputRowHasProofRoute(const json::Value& row, std::string_view mode) {
  // A compact row needs both a scenario and a declared witness route; one without the other is no
  // route. In the structured mode the row's proofState alone decides.
  if (mode == "compact")
    return !anyArray(row.Find("scenarios")).empty() && !anyArray(row.Find("declaredWitnessRoutes")).empty();
  return stringValue(row.Find("proofState")) == "witness_backed";
}

bool requirementCoverageStateComplete(std::string_view state) {
  const coverageStateDescriptor* d = requirementCoverageStateDescriptor(state);
  // A state without a descriptor counts as incomplete, so an unknown state leads to a failure
  // rather than passing as a finished mapping.
  return d && d->requirementMappingComplete;
}

std::vector<std::string> expectedRequirementFailures(const json::Value& row, std::string_view mode,
                                                     std::string_view state, std::string_view completeness) {
  const std::string id = stringValue(row.Find("requirementId")), claim = stringValue(row.Find("claimLevel")),
                    lifecycle = stringValue(row.Find("lifecycleState"));
  std::vector<std::string> failures;
  // Both failures apply to blocking, active requirements alone; a row with another claim level or
  // lifecycle state requires none.
  const bool blockingActive = claim == "blocking" && lifecycle == "active";
  if (blockingActive && !outputRowHasProofRoute(row, mode)) failures.push_back("missing_proof_binding_route:" + id);
  // The advisory declaration drops the failure for an incomplete state, but not the one for a
  // missing route above.
  if (blockingActive && completeness != advisoryCompleteness && !requirementCoverageStateComplete(state))
    failures.push_back(std::string(state) + ":" + id);
  // One row can give the same text twice: when the state is itself missing_proof_binding_route and
  // counts as incomplete, both lines above add "missing_proof_binding_route:R1". Sorting and
  // removing repeats leaves one, the form in which the row's held failures are compared.
  return sortedUnique(std::move(failures));
}

diagnosticLists expectedCoverageRowDiagnostics(const json::Value& row, std::string_view rowsKey, std::string_view mode,
                                               std::string_view completeness) {
  const std::string state = stringValue(row.Find("coverageState"));
  // A row's own lists and the record's lists are both checked against what is built here, so a
  // change to a rule affects both. A rowsKey other than the three below yields empty lists.
  diagnosticLists d;
  if (rowsKey == "requirementCoverage") {
    d.failures = expectedRequirementFailures(row, mode, state, completeness);
    if (requirementMappingWarns(stringValue(row.Find("claimLevel")), state, completeness))
      d.warnings.push_back(state + ":" + stringValue(row.Find("requirementId")));
  } else if (rowsKey == "ownerInvariantCoverage") {
    // The state decides only whether there is a warning, not its text: each warning of an owner
    // invariant row has the same word before the id. A state without a descriptor warns too.
    const coverageStateDescriptor* desc = ownerInvariantCoverageStateDescriptor(state);
    if (!desc || desc->ownerInvariantWarns)
      d.warnings.push_back("missing_owner_invariant_inventory:" + stringValue(row.Find("ownerInvariantId")));
  } else if (rowsKey == "commandCoverage") {
    d = commandCoverageDiagnostics(stringValue(row.Find("commandId")), state, completeness);
  }
  return d;
}

void admitCoverageOutputIdentity(const json::Value& record, std::string_view mode) {
  const json::Value& binding = admit::Member(record, "bindingId");
  const json::Value& contract = admit::Member(record, "contractId");
  if (!binding.IsString() || !contract.IsString())
    errors::Fail("requirement coverage output bindingId and contractId must be strings");
  // The mode settles which of the two ids carries a value: a structured record has a bindingId and
  // a compact one a contractId. The other must still be present as an empty string, because both
  // were required to be strings above.
  if (mode == "structured") {
    admit::RuleID(binding, ctx("bindingId"));
    if (!contract.AsString().empty()) errors::Fail("requirement coverage structured output contractId must be empty");
  } else {
    if (!binding.AsString().empty()) errors::Fail("requirement coverage compact output bindingId must be empty");
    // A contract id is admitted as the compact contract admits it: non-empty
    // text, kept trimmed. It need not be a rule identifier.
    if (admit::NonEmptyText(contract, ctx("contractId")) != contract.AsString())
      errors::Fail("%s must be canonical text", {ctx("contractId")});
  }
  const json::Value& registry = admit::Member(record, "ownerInvariantRegistryId");
  if (!registry.IsString()) errors::Fail("requirement coverage output ownerInvariantRegistryId must be a string");
  // An empty registry id is accepted as it stands and is not put through RuleID. The inventory id
  // below marks its absence with null instead, and that null is what later selects the checks for
  // a record without an inventory.
  if (!registry.AsString().empty()) admit::RuleID(registry, ctx("ownerInvariantRegistryId"));
  const json::Value& inventory = admit::Member(record, "testInventoryId");
  if (!inventory.IsNull()) admit::RuleID(inventory, ctx("testInventoryId"));
}

json::Value guidanceSummaryOf(std::string_view state, int64_t failures, int64_t warnings) {
  json::Object o;
  o["failureCount"] = failures;
  // Only the exact state "failed" selects the repair text; any other state gets the inspection
  // text. The held guidanceSummary is compared with this value as written text, so changing a word
  // here refuses records that hold the former wording.
  o["nextAction"] = state == "failed" ? "Repair missing declared test routes, unknown refs, or failed inventory before "
                                        "using this mapping view as guidance."
                                      : "Inspect caller-owned coverage classifications before making repository "
                                        "policy decisions.";
  o["nonClaim"] = "Guidance summary does not execute tests, approve edits, or replace caller-owned review.";
  o["state"] = std::string(state);
  o["warningCount"] = warnings;
  return o;
}

// The requirement and witness ids that requirement rows make known to the
// unknown-reference check, viewed in the rows: a made row's texts are the
// admitted input's, which outlive the row.
struct knownRowRefs {
  // The sets hold views, not copies, so the texts of each row passed to add must stay alive until
  // the unknown-reference check is done.
  refSetType Requirements, Witnesses;
  void add(const json::Value& row) {
    // Made rows are added while validateCoverageOutputSemantics walks them and held rows later,
    // inside the unknown-reference check. The sets must have both before the expected diagnostics
    // are computed, or a reference to a row not yet added would be reported as unknown.
    Requirements.insert(textView(row.Find("requirementId")));
    for (const auto& w : anyArray(row.Find("witnessRefs")))
      if (w.IsString()) Witnesses.insert(w.AsString());
    // The derivation counts the declared witness route ids of in-scope compact
    // rows as known witness references; so does the check.
    for (const auto& route : anyArray(row.Find("declaredWitnessRoutes")))
      Witnesses.insert(textView(route.Find("witnessRouteId")));
  }
};

// With `unknown`, the record's failures leave those diagnostics out: they
// must be the ones the retained tests require, and the held list none.
// `known` holds the ids of the made requirement rows; the held rows' are
// added here.
void admitRetainedUnknownReferenceDiagnostics(const json::Value& record, const std::vector<std::string>& failures,
                                              const projectedTestRegistry& registry, const unknownRefFailures* unknown,
                                              const plainCommandRows& left, knownRowRefs known) {
  // The known ids are viewed in the record, not copied: at project scale the
  // copies were most of this check.
  refSetType& requirements = known.Requirements;
  refSetType& witnesses = known.Witnesses;
  refSetType invariants, commands;
  // `requirements` and `witnesses` refer to the sets inside `known`, so the ids added here reach
  // the calls below through those names. `known` was taken by value, which makes the additions
  // local to this call.
  for (const auto& row : anyArray(record.Find("requirementCoverage"))) known.add(row);
  for (const auto& row : anyArray(record.Find("ownerInvariantCoverage")))
    invariants.insert(textView(row.Find("ownerInvariantId")));
  for (const auto& row : anyArray(record.Find("commandCoverage"))) commands.insert(textView(row.Find("commandId")));
  // The tested command rows left out of the record are rows of theirs,
  // searched where they lie (ascending): a set of them took about 45 bytes a
  // command of a test that names millions.
  const plainCommandRows* tested = left.LeaveTested ? &left : nullptr;
  if (unknown) {
    // Compared item by item as texts made in two buffers: neither list is
    // held as texts.
    const unknownRefFailures expected =
        unknownInventoryRefItems(registry.Entries, requirements, invariants, commands, witnesses, tested);
    // The sizes are compared first because the loop walks the expected items and uses the same
    // index on the held ones. `same` in the loop condition then ends the walk at the first
    // difference.
    bool same = expected.Items.size() == unknown->Items.size();
    std::string want, held;
    for (size_t i = 0; same && i < expected.Items.size(); ++i) {
      expected.text(expected.Items[i], want);
      unknown->text(unknown->Items[i], held);
      same = want == held;
    }
    // When the diagnostics are supplied apart from the record, none may also stand in its
    // failures, since they were already counted from `unknown`. The length is tested before the
    // character after the word is read, and that character must be a colon, so a longer word with
    // the same beginning does not match.
    for (const auto& d : failures)
      for (std::string_view word :
           {"unknown_requirement_ref", "unknown_owner_invariant_ref", "unknown_command_or_witness_ref"})
        same = same && !(d.size() > word.size() && d.compare(0, word.size(), word) == 0 && d[word.size()] == ':');
    if (!same)
      errors::Fail(
          "requirement coverage output unknown-reference diagnostics are inconsistent with retained projected tests");
    return;
  }
  // The expected texts are sorted and stripped of repeats to match the order of the failures; the
  // single forward index below depends on it.
  const std::vector<std::string> expected =
      sortedUnique(unknownInventoryRefs(registry.Entries, requirements, invariants, commands, witnesses, tested));
  // The failures are ascending and unique, so the held unknown-reference
  // diagnostics are too: they are compared with the expected ones in place
  // rather than copied out.
  size_t k = 0;
  bool same = true;
  for (const auto& d : failures) {
    for (std::string_view word :
         {"unknown_requirement_ref", "unknown_owner_invariant_ref", "unknown_command_or_witness_ref"}) {
      if (d.size() <= word.size() || d.compare(0, word.size(), word) != 0 || d[word.size()] != ':') continue;
      // In "unknown_requirement_ref:T1:R9" the rest is "T1:R9" and the part before its first
      // colon, "T1", is looked up among the retained tests. The diagnostic takes part in the
      // comparison when that test is found.
      const std::string_view rest = std::string_view(d).substr(word.size() + 1);
      const size_t colon = rest.find(':');
      if (colon == std::string_view::npos || !registry.Find(rest.substr(0, colon))) continue;
      // The bound on `k` is tested before `expected[k]` is read, so a surplus held diagnostic
      // turns `same` false instead of reading past the end. `k` goes on counting in either case.
      same = same && k < expected.size() && expected[k] == d;
      ++k;
    }
  }
  // `same` covers wrong or surplus diagnostics; the comparison of `k` with the size covers
  // expected ones that the record does not hold. With three expected and the first two held,
  // `same` stays true and `k` ends at 2.
  if (!same || k != expected.size())
    errors::Fail(
        "requirement coverage output unknown-reference diagnostics are inconsistent with retained projected tests");
}

// Returns the owner set of the record's coverage basis and the owner-scope
// failures the basis and the retained tests require.
std::pair<ownerSetType, std::vector<std::string>> admitCoverageBasis(const json::Value& raw, bool inventoryMissing,
                                                                     std::string_view completeness,
                                                                     const std::vector<const tei::Entry*>& entries) {
  const std::string c = "requirement coverage output coverageBasis";
  if (!raw.IsObject()) errors::Fail("%s must be an object", {c});
  admit::KnownKeys(raw.AsObject(), {"fullRepositoryOutOfScopeSourceRequirements", "ownerIds", "testInventoryDigest"},
                   c);
  // All three fields are required here, ahead of the code below that dereferences the result of
  // raw.Find without a test.
  for (std::string_view key : {"fullRepositoryOutOfScopeSourceRequirements", "ownerIds", "testInventoryDigest"})
    if (!raw.Find(key)) errors::Fail("%s is missing required field %s", {c, key});
  {
    // Checked where the record holds them, not copied.
    const json::List& owners = admit::CheckPreservedSortedTextArray(*raw.Find("ownerIds"), c + " ownerIds", false);
    for (size_t i = 0; i < owners.size(); ++i)
      admit::RuleID(owners[i], errors::Format("%s ownerIds[%d]", {c, static_cast<int64_t>(i)}));
  }
  // The set searches the record's own list, admitted above as ascending text.
  ownerSetType ownerSet(raw.Find("ownerIds")->AsList());
  const json::Value& omitted = *raw.Find("fullRepositoryOutOfScopeSourceRequirements");
  const std::string oc = c + " fullRepositoryOutOfScopeSourceRequirements";
  if (!omitted.IsList()) errors::Fail("%s must be an array", {oc});
  // Omissions have a meaning only where the record claims the full repository; with a narrower
  // declaration, requirements outside the owners are simply not in question, and a non-empty list
  // is refused.
  if (!omitted.AsList().empty() && completeness != fullRepositoryCompleteness)
    errors::Fail("%s must not retain full-repository omissions outside full_repository scope", {c});
  std::vector<std::string> scope;
  std::string previous;
  for (size_t i = 0; i < omitted.AsList().size(); ++i) {
    const json::Value& item = omitted.AsList()[i];
    const std::string ic = itemContext(oc, i);
    if (!item.IsObject()) errors::Fail("%s must be an object", {ic});
    admit::KnownKeys(item.AsObject(), {"ownerId", "requirementId"}, ic);
    for (std::string_view key : {"ownerId", "requirementId"})
      if (!item.Find(key)) errors::Fail("%s is missing required field %s", {ic, key});
    std::string req = admit::RuleID(*item.Find("requirementId"), ic + " requirementId");
    if (i > 0 && !(req > previous)) errors::Fail("%s must be sorted and unique by requirementId", {oc});
    previous = req;
    std::string owner = admit::RuleID(*item.Find("ownerId"), ic + " ownerId");
    // An omission states that its owner lies outside the scope, so one whose owner is listed in
    // ownerIds contradicts the basis it stands in.
    if (ownerSet.count(owner)) errors::Fail("%s ownerId must be outside coverageBasis ownerIds", {ic});
    // Each omission turns into a failure the record must hold: an entry for R7 requires
    // "full_repository_source_requirement_outside_owner_scope:R7". A record with omissions
    // therefore cannot be in the passed state.
    scope.push_back("full_repository_source_requirement_outside_owner_scope:" + req);
  }
  const json::Value& digestValue = *raw.Find("testInventoryDigest");
  const std::string dc = c + " testInventoryDigest";
  if (!inventoryMissing) {
    std::string ref = admit::SHA256Ref(digestValue, dc);
    // The held text must equal the admitted reference exactly, so a spelling that admission would
    // change is refused before the digest is compared.
    if (!digestValue.IsString() || digestValue.AsString() != ref) errors::Fail("%s must be canonical text", {dc});
    // The digest is computed again from the retained entries, which ties the two together: a
    // change to the projected part of a retained test needs a new digest in the basis.
    if (testInventoryProjectionDigest(entries) != ref)
      errors::Fail("%s does not match retained test projections", {dc});
  } else if (!digestValue.IsNull()) {
    errors::Fail("%s must be null without testInventoryId", {dc});
  }
  // A retained test of an owner outside the scope is not refused here. It requires a failure
  // naming test and owner, such as "inventory_entry_owner_outside_scope:T1:O2", and the caller
  // checks that the record holds it.
  for (const tei::Entry* e : entries)
    if (!ownerSet.count(e->OwnerID))
      scope.push_back("inventory_entry_owner_outside_scope:" + e->TestID + ":" + e->OwnerID);
  // The returned set still searches the record's own ownerIds list, so it can be used only while
  // the record lives and that list is unchanged. The failures come sorted and unique, ready for
  // the exact comparison with the record's.
  return {std::move(ownerSet), sortedUnique(std::move(scope))};
}

void admitCoverageStateClass(const json::Value& row, const coverageStateDescriptor* (*lookup)(std::string_view),
                             const std::string& c) {
  const json::Value& state = admit::Member(row, "coverageState");
  if (!state.IsString()) errors::Fail("%s coverageState must be a string", {c});
  // The lookup is passed in because requirement rows and owner invariant rows have separate sets
  // of supported states. This checks only that state and class belong together; whether the state
  // is the right one for the row is settled afterwards in admitCoverageRowStates.
  const coverageStateDescriptor* d = lookup(state.AsString());
  if (!d) errors::Fail("%s coverageState is unsupported", {c});
  const json::Value& cls = admit::Member(row, "evidenceClass");
  if (!cls.IsString()) errors::Fail("%s evidenceClass must be a string", {c});
  if (cls.AsString() != d->evidenceClass) errors::Fail("%s coverageState and evidenceClass are inconsistent", {c});
}

// Checks one row after its metadata and tests: state and class, the proof
// projection of a requirement row, and the row's own diagnostics.
void admitCoverageRowStates(const json::Value& row, std::string_view rowsKey, const std::string& c,
                            std::string_view mode, bool inventoryUnavailable, std::string_view completeness,
                            const std::vector<const tei::Entry*>& entries, const rowClasses* classes) {
  const std::string state = stringValue(row.Find("coverageState")), cls = stringValue(row.Find("evidenceClass"));
  if (rowsKey == "requirementCoverage") {
    admitCoverageStateClass(row, requirementCoverageStateDescriptor, c);
    admitRequirementProofProjection(row, mode, entries, c,
                                    classes ? classes->Find(textView(row.Find("requirementId"))) : nullptr);
    // The order of these cases is the rule, as the first match wins: a deferred requirement that
    // is also removed is deferred_with_owner, and a missing route is reported ahead of a missing
    // inventory. The tests are consulted only when a route and a usable inventory are both there;
    // the earlier cases all expect an empty evidence class.
    std::pair<std::string, std::string> want{"", ""};
    if (stringValue(row.Find("claimLevel")) == "deferred")
      want.first = "deferred_with_owner";
    else if (stringValue(row.Find("lifecycleState")) == "removed")
      want.first = "not_applicable";
    else if (!outputRowHasProofRoute(row, mode))
      want.first = "missing_proof_binding_route";
    else if (inventoryUnavailable)
      want.first = "missing_test_inventory";
    else
      want = strongestMappingState(classesOf(entries));
    if (state != want.first || cls != want.second)
      errors::Fail("%s coverageState and evidenceClass are not derived from projected tests and lifecycle", {c});
    requireExactDerivedValue(admit::Member(row, "failures"),
                             admit::StringSliceToAny(expectedRequirementFailures(row, mode, state, completeness)),
                             c + " failures");
  } else if (rowsKey == "ownerInvariantCoverage") {
    admitCoverageStateClass(row, ownerInvariantCoverageStateDescriptor, c);
    // An owner invariant has no lifecycle or proof route to consider, so the choice is between an
    // unavailable inventory and the strongest state its tests give.
    std::pair<std::string, std::string> want{"missing_test_inventory", ""};
    if (!inventoryUnavailable) want = strongestMappingState(classesOf(entries));
    if (state != want.first || cls != want.second)
      errors::Fail("%s coverageState and evidenceClass are not derived from projected tests", {c});
    requireExactDerivedValue(
        admit::Member(row, "warnings"),
        admit::StringSliceToAny(expectedCoverageRowDiagnostics(row, rowsKey, mode, completeness).warnings),
        c + " warnings");
  } else {
    // The admitted command states are the missing state and the commandState of each descriptor,
    // so a descriptor added to the table extends this check without an edit here.
    bool allowed = state == missingCommandState;
    for (const auto& d : coverageStateDescriptors()) allowed = allowed || (state == d.commandState);
    if (!admit::Member(row, "coverageState").IsString() || !allowed)
      errors::Fail("%s coverageState must be one of the admitted command coverage states", {c});
    // Unlike the other two kinds of row, a command row takes its state from its tests even when
    // the inventory is unavailable. Without an inventory there are no retained tests to take it
    // from, while a failed inventory still leaves them.
    if (state != commandStateOf(classesOf(entries)))
      errors::Fail("%s coverageState is not derived from projected tests", {c});
    requireExactDerivedValue(
        admit::Member(row, "failures"),
        admit::StringSliceToAny(
            commandCoverageDiagnostics(stringValue(row.Find("commandId")), state, completeness).failures),
        c + " failures");
  }
}

// The record's non-claim definitions must be exactly the support of its
// requirement rows' non-claim refs.
void validateCoverageNonClaimSupport(const json::Value& record, const madeRequirementRows* made) {
  rsa::NonClaimDefinitions definitions = rsa::AdmitNonClaimDefinitions(admit::Member(record, "nonClaimDefinitions"));
  std::vector<std::string> refs;
  forEachRequirementRow(
      record, made,
      [&](const json::Value& row, size_t) {
        std::vector<std::string> direct =
            admit::PreserveSortedTextArray(admit::Member(row, "nonClaims"), "requirement nonClaims", true);
        std::vector<std::string> rowRefs =
            admit::PreserveSortedTextArray(admit::Member(row, "nonClaimRefs"), "requirement nonClaimRefs", true);
        definitions.CheckScope(direct, rowRefs);
        // The refs of all requirement rows, held and made, are gathered before the definitions are
        // compared with them, so the comparison must come after the walk. A ref that two rows
        // share is in the list twice.
        refs.insert(refs.end(), rowRefs.begin(), rowRefs.end());
      },
      true);
  definitions.RequireExactRefs(refs);
}

}  // namespace

// The function above is local to this file; this one gives other files the same value, so that a
// summary written elsewhere can match the one compared here.
json::Value guidanceSummary(std::string_view state, int64_t failures, int64_t warnings) {
  return guidanceSummaryOf(state, failures, warnings);
}

namespace {

// The plain command rows a record leaves out are ascending and unique, and
// none is a command row the record holds.
void admitPlainCommandRows(const json::Value& record, const plainCommandRows& plain) {
  // Two ascending lists are walked together and `r` only moves forward, so the cost is the sum of
  // their lengths rather than their product. This relies on the held rows being in ascending order
  // of commandId.
  const json::List& rows = anyArray(record.Find("commandCoverage"));
  size_t r = 0, count = 0;
  std::string_view previous;
  plain.forEach([&](std::string_view id) {
    // The increment runs for each id, which makes `count` the number visited, and the test of its
    // former value spares the first id a comparison with the empty `previous`.
    if (count++ > 0 && !(previous < id))
      errors::Fail("requirement coverage output %s must be sorted and unique by %s", {"commandCoverage", "commandId"});
    previous = id;
    while (r < rows.size() && textView(rows[r].Find("commandId")) < id) ++r;
    // After the skip, the held row at `r` is the first not below `id`, so one comparison finds a
    // clash. With held rows b and d, a left-out a stops at b and c moves on to d, and both pass; a
    // left-out d would be refused.
    if (r < rows.size() && textView(rows[r].Find("commandId")) == id)
      errors::Fail("requirement coverage output %s must be sorted and unique by %s", {"commandCoverage", "commandId"});
  });
  if (count != plain.Count)
    errors::Fail("requirement coverage output %s does not match %s", {"commandCoverageCount", "commandCoverage"});
}

}  // namespace

void validateCoverageOutputSemantics(const json::Value& record, const plainCommandRows* plain,
                                     const plainInvariantRows* plainInvariants, const unknownRefFailures* unknown,
                                     const projectedTests* tests, const rowClasses* classes, const deadZoneRows* zones,
                                     const madeRequirementRows* requirements) {
  // Each pointer may be null, which means that nothing of that kind was left out of the record.
  // The two empty objects let the code below use references without testing for null each time.
  static const plainCommandRows none;
  static const plainInvariantRows noInvariants;
  const plainCommandRows& left = plain ? *plain : none;
  const plainInvariantRows& leftInvariants = plainInvariants ? *plainInvariants : noInvariants;
  admitPlainCommandRows(record, left);
  validateCoverageNonClaimSupport(record, requirements);
  const std::string mode = admit::Enum(admit::Member(record, "proofMode"), {"compact", "structured"}, ctx("proofMode"));
  admitCoverageOutputIdentity(record, mode);
  const std::string completeness = admit::Enum(
      admit::Member(record, "completenessDeclaration"),
      {"full_repository", "selected_owner_surfaces", "selected_paths_advisory"}, ctx("completenessDeclaration"));
  const size_t unknownCount = unknown ? unknown->Items.size() : 0;
  // Left-out zones count as failures or as warnings, depending on Advisory, and not as both: four
  // zones with Advisory false add 4 to the failures and 0 to the warnings.
  const size_t zoneFailures = zones && !zones->Advisory ? zones->size() : 0;
  const size_t zoneWarnings = zones && zones->Advisory ? zones->size() : 0;
  const std::vector<std::string> failures = admitCoverageDiagnostics(
      record, "failures", "failureCount", left.diagnosticCount("failure") + unknownCount + zoneFailures);
  const std::vector<std::string> warnings =
      admitCoverageDiagnostics(record, "warnings", "warningCount",
                               left.diagnosticCount("warning") + leftInvariants.Invariants.size() + zoneWarnings);
  // The total is put together again from held and left-out diagnostics: two held failures, three
  // of plain command rows and one unknown reference make 6. State and guidance summary are judged
  // by this total, so a record whose failures list is empty can still have to be "failed".
  const size_t failureCount = failures.size() + left.diagnosticCount("failure") + unknownCount + zoneFailures;
  const size_t warningCount =
      warnings.size() + left.diagnosticCount("warning") + leftInvariants.Invariants.size() + zoneWarnings;
  const std::string expectedState = failureCount == 0 ? "passed" : "failed";
  if (stringValue(record.Find("state")) != expectedState)
    errors::Fail("requirement coverage output state is inconsistent with failures");
  // The classifications are matched with the held diagnostics alone; those of left-out rows are in
  // neither list, though they are part of the counts.
  requireExactClassifications(admit::Member(record, "failureClassifications"), failures, "failure",
                              "failureClassifications");
  requireExactClassifications(admit::Member(record, "warningClassifications"), warnings, "warning",
                              "warningClassifications");
  requireExactDerivedValue(
      admit::Member(record, "guidanceSummary"),
      guidanceSummaryOf(expectedState, static_cast<int64_t>(failureCount), static_cast<int64_t>(warningCount)),
      "guidanceSummary");
  const json::List heldZones = admitCoverageDeadZones(admit::Member(record, "deadZones"));
  if (zones) {
    // A left-out zone's fields are its admitted surface's, which RuleID and
    // RepoPathText (SafeRepoRelativePath) admitted as they are: the same
    // checks on the same bytes, so only the zones' order is checked. Their
    // diagnostics are made from them as they are written.
    const surface* previous = nullptr;
    zones->forEach([&](const surface& s, std::string_view) {
      if (previous != nullptr && !(s.SurfaceID > previous->SurfaceID))
        errors::Fail("requirement coverage output deadZones must be sorted and unique by surfaceId");
      previous = &s;
    });
  }
  const bool advisory = completeness == advisoryCompleteness;
  // Both prefixes are searched in both lists, so a dead-zone diagnostic in the wrong list is found
  // too: "dead_zone_advisory:" among the failures fails the first call below, whichever
  // declaration the record makes.
  const std::vector<std::string_view> zonePrefixes = {"dead_zone:", "dead_zone_advisory:"};
  requireExactDiagnosticClass(failures,
                              advisory ? std::vector<std::string>{} : deadZoneDiagnostics("dead_zone", heldZones),
                              "dead-zone failures", zonePrefixes);
  requireExactDiagnosticClass(
      warnings, advisory ? deadZoneDiagnostics("dead_zone_advisory", heldZones) : std::vector<std::string>{},
      "dead-zone warnings", zonePrefixes);
  const bool inventoryMissing = admit::Member(record, "testInventoryId").IsNull();
  // The warning and a null testInventoryId must go together; either one without the other is
  // refused.
  const bool warned = std::find(warnings.begin(), warnings.end(), "missing_test_inventory:input") != warnings.end();
  if (warned != inventoryMissing)
    errors::Fail(
        "requirement coverage output missing_test_inventory:input warning is inconsistent with testInventoryId");
  // The registry comes before the basis, the parent closure and the rows, as each of them is
  // checked against the retained tests it holds. It must stay alive until the end of this
  // function, because `projected` refers to its entries.
  const projectedTestRegistry registry = admitCoverageProjectedTestRegistry(record, tests, requirements);
  const std::vector<const tei::Entry*>& projected = registry.Entries;
  auto [ownerSet, scopeFailures] =
      admitCoverageBasis(admit::Member(record, "coverageBasis"), inventoryMissing, completeness, projected);
  requireExactDiagnosticClass(
      failures, scopeFailures, "owner-scope failures",
      {"full_repository_source_requirement_outside_owner_scope:", "inventory_entry_owner_outside_scope:"});
  // A missing inventory and one whose retained tests fail classification both make the inventory
  // unavailable to the rows, but only the failed one requires a test_inventory_failed failure.
  // With neither, this list stays empty and any such failure in the record is refused.
  std::vector<std::string> expectedInventoryFailures;
  bool inventoryUnavailable = inventoryMissing;
  if (inventoryMissing) {
    if (!projected.empty())
      errors::Fail("requirement coverage output without testInventoryId must not retain projected tests");
  } else if (!tei::ClassifyProjectedEntries(projected).Failures.empty()) {
    expectedInventoryFailures.push_back("test_inventory_failed:" + stringValue(record.Find("testInventoryId")));
    inventoryUnavailable = true;
  }
  requireExactDiagnosticClass(failures, expectedInventoryFailures, "test-inventory failures",
                              {"test_inventory_failed:"});
  admitProjectedParentClosure(record, registry, tests != nullptr, requirements);
  std::vector<std::string> requiredFailures, requiredWarnings;
  // Returns the diagnostics a row requires, once its fields are checked.
  auto checkRow = [&](const json::Value& row, std::string_view rowsKey, size_t i) {
    // Metadata and tests are checked first, because the state is then derived from the entries
    // that admitRowTests returns. The row's diagnostics are handed back rather than stored, since
    // the caller treats those of a left-out invariant row differently.
    const std::string rowContext =
        errors::Format("requirement coverage output %s[%d]", {rowsKey, static_cast<int64_t>(i)});
    admitCoverageRowMetadata(row, rowsKey, ownerSet, rowContext);
    const std::vector<const tei::Entry*> entries = admitRowTests(row, rowsKey, rowContext, registry, tests != nullptr);
    admitCoverageRowStates(row, rowsKey, rowContext, mode, inventoryUnavailable, completeness, entries, classes);
    return expectedCoverageRowDiagnostics(row, rowsKey, mode, completeness);
  };
  auto require = [&](diagnosticLists d) {
    requiredFailures.insert(requiredFailures.end(), std::make_move_iterator(d.failures.begin()),
                            std::make_move_iterator(d.failures.end()));
    requiredWarnings.insert(requiredWarnings.end(), std::make_move_iterator(d.warnings.begin()),
                            std::make_move_iterator(d.warnings.end()));
  };
  // A made row is checked here against the shape a held row has, and the
  // ids it makes known are kept, so that it is made once for both checks.
  knownRowRefs known;
  // Rows with an index from `heldRows` on are treated as made ones: with two held and three made
  // rows, indexes 2 to 4 get the shape check. Held rows are not added to `known` in this loop, as
  // the unknown-reference check adds them itself.
  const size_t heldRows = anyArray(record.Find("requirementCoverage")).size();
  const jsonshape::Shape madeShape =
      requirements && requirements->Count > 0 ? coverageRequirementShape(mode) : jsonshape::Shape();
  forEachRequirementRow(record, requirements, [&](const json::Value& row, size_t i) {
    if (i >= heldRows) {
      madeShape.CheckGenerated(
          row, errors::Format("requirement coverage output requirementCoverage[%d]", {static_cast<int64_t>(i)}));
      known.add(row);
    }
    require(checkRow(row, "requirementCoverage", i));
  });
  for (std::string_view rowsKey : {"ownerInvariantCoverage", "commandCoverage"}) {
    const json::List& rows = anyArray(record.Find(rowsKey));
    for (size_t i = 0; i < rows.size(); ++i) require(checkRow(rows[i], rowsKey, i));
  }
  // A left-out tested command row is checked as it is made, its
  // diagnostics required as a held row's are.
  if (left.TestedRow) {
    size_t i = 0;
    // The number in an error message counts the left-out tested rows alone, starting at 0, and is
    // not a position in the held commandCoverage list.
    left.forEachTested([&](std::string_view id) { require(checkRow(left.TestedRow(id), "commandCoverage", i++)); });
  }
  // A left-out invariant row is checked as it is made; its one warning is
  // counted above and held in no list.
  for (size_t i = 0; i < leftInvariants.Invariants.size(); ++i) {
    const json::Value row = plainInvariantRows::row(*leftInvariants.Invariants[i]);
    const diagnosticLists d = checkRow(row, "ownerInvariantCoverage", i);
    // Exactly one warning and no failure is demanded because warningCount was checked with one
    // added per left-out invariant. A row requiring anything else would make that total wrong, and
    // as its diagnostics are in no list, nothing later would show it.
    if (!d.failures.empty() || d.warnings.size() != 1)
      errors::Fail("requirement coverage output %s contain diagnostics inconsistent with retained rows", {"warnings"});
  }
  // Whether the row diagnostics of `list`, in order, are `required`: read in
  // place rather than copied out.
  auto sameRowClass = [](const std::vector<std::string>& list, const std::vector<std::string>& required) {
    size_t k = 0;
    for (const auto& d : list)
      if (isCoverageRowDiagnostic(d)) {
        // The size is tested before the element is read, so a row diagnostic beyond the required
        // ones ends in a refusal. The final comparison of `k` catches the opposite case, a
        // required diagnostic that the list lacks.
        if (k == required.size() || required[k] != d) return false;
        ++k;
      }
    return k == required.size();
  };
  // The rows' diagnostics are gathered in row order, kind by kind, whereas the record's list is
  // ascending and unique, so they are sorted first. Two rows that require the same text are met by
  // one held diagnostic.
  if (!sameRowClass(failures, sortedUnique(std::move(requiredFailures))))
    errors::Fail("requirement coverage output %s contain diagnostics inconsistent with retained rows", {"failures"});
  if (!sameRowClass(warnings, sortedUnique(std::move(requiredWarnings))))
    errors::Fail("requirement coverage output %s contain diagnostics inconsistent with retained rows", {"warnings"});
  // This check comes last because `known` is complete for the made rows only after the walk over
  // the requirement rows. `known` is moved from here and must not be used afterwards.
  admitRetainedUnknownReferenceDiagnostics(record, failures, registry, unknown, left, std::move(known));
}

}  // namespace corvane::requirementcoverageview
