// Classification of admitted entries into failures and warnings, the falsifier
// ledger with its supersession rules, the eight rule results and the agent
// action plan of the report.
#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "internal/command/testevidenceinventory/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::testevidenceinventory {

namespace {

// One declared falsifier, viewed in the entry that declares it.
struct falsifierLedgerEntry {
  // Both pointers borrow from the caller's entries, so a ledger must not outlive them, and the
  // entries must not be moved or changed while it is in use.
  const Entry* Owner;
  const Falsifier* Declared;
  size_t Group;  // index of its equivalence key in order of first appearance
};

// The entry an item of a list of entries, or of entry pointers, stands for.
const Entry& entryOf(const Entry& e) { return e; }
// With this pair of overloads one template serves a list of entries and a list of pointers. A
// pointer in such a list must not be null.
const Entry& entryOf(const Entry* e) { return *e; }

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// Text made up of white space alone counts as missing, as does empty text.
bool blank(std::string_view text) { return admit::TrimWhiteSpace(text).empty(); }

// Needs both blocks and all five fields. The three identifier-like fields only have to be
// non-empty, while the two prose fields must hold more than white space: an AssertionSummary of "
// " makes the metadata incomplete.
bool hasDeclaredOracleMetadata(const Entry& e) {
  if (!e.Falsifier || !e.Oracle) return false;
  return !e.Falsifier->NegativeCaseID.empty() && !e.Falsifier->WrongImplementationClassID.empty() &&
         !e.Oracle->OracleKind.empty() && !blank(e.Oracle->AssertionSummary) && !blank(e.Oracle->ExpectedPublicOutcome);
}

// The falsifiers of the entries in entry order, grouped by equivalence key
// (dominance group, wrong implementation class, negative case and oracle kind,
// joined by NUL), the groups numbered in order of first appearance.
struct falsifierLedger {
  // Entries appear in input order, and each Group is below GroupCount, so callers can index a
  // vector of that size by it.
  std::vector<falsifierLedgerEntry> Entries;
  size_t GroupCount = 0;
};

template <typename Entries>
falsifierLedger inventoryFalsifiers(const Entries& entries) {
  falsifierLedger ledger;
  std::unordered_map<std::string, size_t, keyedhash::TextHash> groupOf;
  for (const auto& item : entries) {
    const Entry& e = entryOf(item);
    // The key needs fields from both blocks, so an entry lacking either one stays out of the
    // ledger. A falsifier left out this way is also not found as the target of a supersession.
    if (!e.Falsifier || !e.Oracle) continue;
    const Falsifier& f = *e.Falsifier;
    std::string key = f.DominanceGroup;
    for (const std::string* part : {&f.WrongImplementationClassID, &f.NegativeCaseID, &e.Oracle->OracleKind}) {
      // The separator keeps different field splits apart: "ab" followed by "c" and "a" followed by
      // "bc" would otherwise give the same key. This holds as long as the fields contain no NUL
      // themselves.
      key += '\0';
      key += *part;
    }
    // A new key takes the current count as its number, and a known key keeps its old one. Keys A,
    // B, A thus get groups 0, 1, 0 and leave GroupCount at 2.
    auto [it, inserted] = groupOf.try_emplace(std::move(key), ledger.GroupCount);
    if (inserted) ++ledger.GroupCount;
    ledger.Entries.push_back({&e, &f, it->second});
  }
  return ledger;
}

// Works in two passes. The first judges each supersedes item and records which falsifiers are
// invalid and which are retired; the second looks for the falsifiers still active in each group. A
// group passes with exactly one active member. The failures come back unsorted and may repeat;
// classifyEntries sorts them and drops duplicates.
std::vector<std::string> classifyFalsifierSupersession(const falsifierLedger& ledger) {
  // The ids are viewed in the entries: sets and maps of copied ids cost most
  // of the classification of a large inventory.
  std::unordered_map<std::string_view, const falsifierLedgerEntry*, keyedhash::TextHash> byID;
  // Sized up front, so every group number indexes a slot, and each slot gets at least one member
  // because a number is only given out together with an entry.
  std::vector<std::vector<const falsifierLedgerEntry*>> groups(ledger.GroupCount);
  for (const falsifierLedgerEntry& l : ledger.Entries) {
    // emplace keeps the first entry when an id occurs twice. The map must be complete before the
    // next loop, since an item may name a falsifier declared further down.
    byID.emplace(l.Declared->FalsifierID, &l);
    groups[l.Group].push_back(&l);
  }
  // Holds the declaring falsifiers with at least one refused item, not the targets they name.
  std::unordered_set<std::string_view, keyedhash::TextHash> invalid;
  std::unordered_map<size_t, std::unordered_set<std::string_view, keyedhash::TextHash>> superseded;  // by group
  std::vector<std::string> failures;
  for (const falsifierLedgerEntry& l : ledger.Entries) {
    const std::string& testID = l.Owner->TestID;
    const std::string& declarationRef = l.Declared->SupersessionDeclarationRef;
    const std::vector<std::string>& declarationRefs = l.Owner->OwnerInvariantRefs;
    for (const std::string& s : l.Declared->Supersedes) {
      // The declaration is checked before the target. With no declaration ref, an item naming an
      // unknown falsifier is reported as missing its declaration, not as unknown.
      if (declarationRef.empty()) {
        failures.push_back("invalid_falsifier_supersession:" + testID + ":missing_supersession_declaration:" + s);
        invalid.insert(l.Declared->FalsifierID);
      } else if (std::find(declarationRefs.begin(), declarationRefs.end(), declarationRef) == declarationRefs.end()) {
        // This text names the declaration ref and not the item, so two items under the same
        // unowned ref yield the same line twice, which is later reduced to one.
        failures.push_back("invalid_falsifier_supersession:" + testID +
                           ":unowned_supersession_declaration:" + declarationRef);
        invalid.insert(l.Declared->FalsifierID);
      } else if (auto target = byID.find(s); target == byID.end()) {
        failures.push_back("invalid_falsifier_supersession:" + testID + ":unknown:" + s);
        invalid.insert(l.Declared->FalsifierID);
      } else if (target->second->Group == l.Group) {
        // Retires the target, even when another item of the same declaring falsifier is refused.
        // The stored view points into the Supersedes list of the entry, not into a temporary.
        superseded[l.Group].insert(s);
      } else {
        failures.push_back("invalid_falsifier_supersession:" + testID + ":cross_equivalence:" + s);
        invalid.insert(l.Declared->FalsifierID);
      }
    }
  }
  // Runs only after all items have been judged, because a later entry can retire or invalidate a
  // member of any group.
  for (size_t g = 0; g < groups.size(); ++g) {
    const std::vector<const falsifierLedgerEntry*>& members = groups[g];
    // Uses find, so groups in which nothing was superseded do not gain an empty set.
    auto gone = superseded.find(g);
    std::vector<const falsifierLedgerEntry*> active;
    for (const falsifierLedgerEntry* m : members) {
      const std::string& id = m->Declared->FalsifierID;
      // A member stays active only if none of its own items was refused and nobody in its group
      // retired it.
      if (invalid.count(id) == 0 && (gone == superseded.end() || gone->second.count(id) == 0)) active.push_back(m);
    }
    // Reached when members retire each other, when one names itself, or when the remaining ones
    // are invalid. If A supersedes B and B supersedes A, both are retired, and the failure names
    // the test of the group's first entry.
    if (active.empty()) {
      failures.push_back("invalid_falsifier_supersession:" + members.front()->Owner->TestID +
                         ":no_active_equivalence_owner");
      continue;
    }
    // Ordering by test id makes the pairs reported below independent of the order of the entries.
    std::sort(active.begin(), active.end(), [](const falsifierLedgerEntry* a, const falsifierLedgerEntry* b) {
      return a->Owner->TestID < b->Owner->TestID;
    });
    // Pairs the first active test with each other one, not all with all: active t1, t2 and t3 give
    // "t1:t2" and "t1:t3". A single active member yields nothing.
    for (size_t i = 1; i < active.size(); ++i) {
      failures.push_back("declared_duplicate_falsifier:" + active.front()->Owner->TestID + ":" +
                         active[i]->Owner->TestID);
    }
  }
  return failures;
}

// A rule fails when a failure diagnostic starts with one of its prefixes. With an empty prefix
// list the rule can only pass.
struct ruleRow {
  std::string_view id;
  std::vector<std::string_view> prefixes;
  std::string_view message;
};

// The row order is the order of the results in the report. Three rows have no prefixes and so
// report "passed" each time. No row lists quality_finding, so such a failure does not change these
// results. A new kind of failure diagnostic needs its prefix added to a row here to affect a rule,
// and a row in classTable to get its own class id.
const std::vector<ruleRow>& ruleTable() {
  static const std::vector<ruleRow> rows = {
      {"test_inventory.input_admitted", {}, "Test inventory input used strict known-key admission."},
      {"test_inventory.declared_routes_have_anchors",
       {"missing_declared_route_anchor"},
       "Declared test routes must cite requirement refs or stable owner invariant refs."},
      {"test_inventory.route_bearing_entries_have_commands",
       {"missing_executable_command_ref"},
       "Declared semantic-falsifier routes and proof-route candidates must cite executable command refs."},
      {"test_inventory.declared_oracle_metadata",
       {"incomplete_declared_oracle_metadata"},
       "Declared semantic, contract-admission, and property/fuzz routes must include caller-authored falsifier "
       "and oracle metadata without claiming native oracle review."},
      {"test_inventory.declared_falsifier_supersession_consistency",
       {"declared_duplicate_falsifier", "invalid_falsifier_supersession"},
       "Duplicate falsifier equivalence keys require one caller-declared same-equivalence supersession ref "
       "included in ownerInvariantRefs; this does not prove dominance."},
      {"test_inventory.route_only_boundaries",
       {"wrong_evidence_boundary"},
       "Route-only smoke evidence must remain a non-claim and cannot cite requirement or owner-invariant anchors."},
      {"test_inventory.route_only_warnings_are_advisory",
       {},
       "Route-only entries remain admitted advisory non-claim warnings and do not fail the report."},
      {"test_inventory.proof_route_candidates_are_advisory",
       {},
       "Proof-route candidates remain advisory until separately admitted execution and policy evidence satisfies "
       "a consumer-owned assurance rule."},
  };
  return rows;
}

struct classRow {
  std::string_view prefix;
  std::string_view id;  // empty: the finding class of a quality-finding diagnostic
};

// Each prefix includes its colon, so it matches a complete first field and no prefix can hide
// another; the order of the rows does not matter. Most ids repeat the prefix, but
// route_only_nonclaim is reported as routing_smoke_only.
constexpr classRow classTable[] = {
    {"candidate_only:", "candidate_only"},
    {"declared_duplicate_falsifier:", "declared_duplicate_falsifier"},
    {"invalid_falsifier_supersession:", "invalid_falsifier_supersession"},
    {"missing_declared_route_anchor:", "missing_declared_route_anchor"},
    {"missing_executable_command_ref:", "missing_executable_command_ref"},
    {"quality_finding:", ""},
    {"proof_route_candidate:", "proof_route_candidate"},
    {"route_only_nonclaim:", "routing_smoke_only"},
    {"selector_fragility:", "selector_fragility"},
    {"incomplete_declared_oracle_metadata:", "incomplete_declared_oracle_metadata"},
    {"wrong_evidence_boundary:", "wrong_evidence_boundary"},
};

// Shared by all quality findings, because their class names come from the caller and have no rows
// of their own in instructionFor.
constexpr std::string_view qualityFindingInstruction =
    "Review the caller-declared quality finding, fix the test or contract when confirmed, and keep severity owned "
    "by the consumer repository.";

// Keyed by class id, not by diagnostic prefix, hence "routing_smoke_only" here. An id without a
// row, such as "selector_fragility", gets the general text at the end. The returned view points at
// a literal and stays valid.
std::string_view instructionFor(std::string_view classID) {
  static const std::map<std::string_view, std::string_view> rows = {
      {"routing_smoke_only",
       "Treat this entry as wiring-only evidence; add a declared semantic-falsifier route when mapping is required, "
       "then bind separately admitted execution and policy evidence before assurance closure."},
      {"proof_route_candidate",
       "Review the projected proof route and bind it to an owner-authored executable oracle before materializing a "
       "declared semantic-falsifier route; the declaration still does not prove execution."},
      {"wrong_evidence_boundary",
       "Remove requirement or invariant anchors from route-only smoke evidence, or replace it with a declared "
       "semantic-falsifier route whose oracle metadata remains explicitly caller-owned."},
      {"declared_duplicate_falsifier",
       "Keep one active falsifier per equivalence class, or use same-equivalence supersession to retire the older "
       "falsifier explicitly."},
      {"missing_declared_route_anchor",
       "Bind this test to at least one requirementRef or ownerInvariantRef, or reclassify it as helper or route-only "
       "evidence."},
      {"invalid_falsifier_supersession",
       "Point supersedes only at an existing same-equivalence falsifier and cite a caller-owned supersession "
       "declaration ref, or remove the supersession declaration."},
      {"missing_executable_command_ref",
       "Add the caller-declared executable commandRef for this route, or reclassify the entry as nonsemantic "
       "evidence."},
      {"incomplete_declared_oracle_metadata",
       "Declare complete falsifier and oracle metadata that describes the intended distinction; this still does not "
       "prove execution or oracle quality."},
  };
  auto it = rows.find(classID);
  if (it != rows.end()) return it->second;
  return "Inspect this admitted inventory diagnostic and repair the caller-owned test inventory before using it as "
         "coverage guidance.";
}

constexpr std::string_view agentActionNonClaim =
    "Agent action plan is deterministic guidance over admitted caller-owned inventory only; consumers own test "
    "edits, native execution, merge policy, and semantic truth.";

// Streams one action object straight into the emitter. The keys are written in ascending order, as
// they are in emitClassification, so a new key belongs at its sorted place.
template <stablejson::Emitter E>
void emitAgentAction(E& e, std::string_view diagnostic, std::string_view classID, std::string_view severity) {
  e.BeginObject();
  e.Key("actionId");
  e.Text(with("tessal.test-inventory.", classID));
  e.Key("classificationId");
  e.Text(classID);
  e.Key("decisionOwner");
  e.Text("consumer_repository");
  e.Key("diagnostic");
  e.Text(diagnostic);
  e.Key("evidenceRefs");
  e.BeginList();
  e.Text(diagnostic);
  e.EndList();
  e.Key("instruction");
  // Decided by the diagnostic and not by classID: a caller may name a finding class
  // "wrong_evidence_boundary", which would otherwise pick the instruction written for the built-in
  // class.
  e.Text(hasPrefix(diagnostic, "quality_finding:") ? qualityFindingInstruction : instructionFor(classID));
  e.Key("nonClaim");
  e.Text(agentActionNonClaim);
  e.Key("severity");
  e.Text(severity);
  e.EndObject();
}

template <stablejson::Emitter E>
void emitClassification(E& e, std::string_view diagnostic, std::string_view classID, std::string_view severity) {
  e.BeginObject();
  e.Key("classificationId");
  e.Text(classID);
  e.Key("diagnostic");
  e.Text(diagnostic);
  e.Key("severity");
  e.Text(severity);
  e.EndObject();
}

// Returns the class id of a diagnostic, viewed in the class table or in the
// diagnostic itself.
std::string_view diagnosticClassView(std::string_view diagnostic) {
  // For a quality finding the result points into the argument, so the diagnostic's text must
  // outlive it.
  for (const classRow& row : classTable) {
    if (!hasPrefix(diagnostic, row.prefix)) continue;
    if (!row.id.empty()) return row.id;
    // "quality_finding:<class>:<test>:<finding>": the second field.
    std::string_view rest = diagnostic.substr(row.prefix.size());
    // For "quality_finding:brittle:t1:f1" the rest is "brittle:t1:f1" and the result "brittle".
    // Without a further colon find gives npos, and the whole rest is taken.
    return rest.substr(0, rest.find(':'));
  }
  return "unclassified_test_inventory_gap";
}

// The diagnostics of one list, each with its class id, in the order of class
// id and text: the order of both the list's classifications and its actions.
std::vector<std::pair<std::string_view, std::string_view>> byClass(const std::vector<std::string>& diagnostics) {
  // Both halves of each pair are views, the second always into the strings of the argument, so
  // that vector must stay alive and unchanged while the result is used.
  std::vector<std::pair<std::string_view, std::string_view>> out;
  out.reserve(diagnostics.size());
  for (const std::string& d : diagnostics) out.emplace_back(diagnosticClassView(d), d);
  // Sorting pairs compares the class id first and the text second, which can differ from plain
  // text order: "quality_finding:zeta:t:f" precedes "route_only_nonclaim:t" as text, but follows
  // it here because "zeta" sorts after "routing_smoke_only".
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Writes the value that belongs to one of the five report keys, deriving it from the two lists on
// the spot. For another key it returns false and has emitted nothing, so the caller can still
// write a value of its own.
template <stablejson::Emitter E>
bool emitReportDiagnostic(E& e, std::string_view key, const std::vector<std::string>& failures,
                          const std::vector<std::string>& warnings) {
  if (key == agentActionPlanKey) {
    // Failures before warnings ("failure" sorts before "warning"), each list by
    // class id and text.
    e.BeginList();
    for (const auto& [classID, d] : byClass(failures)) emitAgentAction(e, d, classID, "failure");
    for (const auto& [classID, d] : byClass(warnings)) emitAgentAction(e, d, classID, "warning");
    e.EndList();
  } else if (key == failureClassificationsKey || key == warningClassificationsKey) {
    const bool failed = key == failureClassificationsKey;
    e.BeginList();
    // Both arms of the conditional are references to the caller's vectors, so nothing is copied
    // and the views made by byClass remain valid throughout the loop.
    for (const auto& [classID, d] : byClass(failed ? failures : warnings)) {
      emitClassification(e, d, classID, failed ? "failure" : "warning");
    }
    e.EndList();
  } else if (key == failuresKey) {
    stablejson::EmitTexts(e, failures);
  } else if (key == warningsKey) {
    stablejson::EmitTexts(e, warnings);
  } else {
    return false;
  }
  return true;
}

// The template's body is in this source file, so other files can link only against the
// instantiations listed here. A further emitter type needs its own line.
template bool emitReportDiagnostic(stablejson::ValueEmitter&, std::string_view, const std::vector<std::string>&,
                                   const std::vector<std::string>&);
template bool emitReportDiagnostic(stablejson::CheckEmitter&, std::string_view, const std::vector<std::string>&,
                                   const std::vector<std::string>&);
template bool emitReportDiagnostic(stablejson::TextEmitter&, std::string_view, const std::vector<std::string>&,
                                   const std::vector<std::string>&);

// Returns an owned string, since the view may point into the argument.
std::string DiagnosticClassID(std::string_view diagnostic) { return std::string(diagnosticClassView(diagnostic)); }

namespace {

// Applies the per-entry checks first and then the falsifier checks, which need all entries at
// once. The checks are independent, so one entry can add several lines. An unanchored
// proof_route_candidate without command refs gives two failures and one warning.
template <typename Entries>
Classification classifyEntries(const Entries& entries) {
  Classification c;
  for (const auto& item : entries) {
    const Entry& e = entryOf(item);
    const std::string& cls = e.EvidenceClass;
    // Either kind of ref is enough to anchor an entry.
    const bool anchored = !e.RequirementRefs.empty() || !e.OwnerInvariantRefs.empty();
    if (isOneOf(cls, {"benchmark", "governance_or_release", "proof_route_candidate", "declared_property_or_fuzz_route",
                      "declared_contract_admission_route", "declared_semantic_falsifier_route"}) &&
        !anchored) {
      c.Failures.push_back("missing_declared_route_anchor:" + e.TestID);
    }
    // Covers only these two classes; the other declared routes may come without command refs.
    if (isOneOf(cls, {"declared_semantic_falsifier_route", "proof_route_candidate"}) && e.CommandRefs.empty()) {
      c.Failures.push_back("missing_executable_command_ref:" + e.TestID);
    }
    if (isOneOf(cls, {"declared_property_or_fuzz_route", "declared_contract_admission_route",
                      "declared_semantic_falsifier_route"}) &&
        !hasDeclaredOracleMetadata(e)) {
      c.Failures.push_back("incomplete_declared_oracle_metadata:" + e.TestID);
    }
    // The anchor test is reversed for this class: refs are an error, and an entry without them
    // yields a warning instead. It never produces both.
    if (cls == "routing_smoke_nonclaim") {
      if (anchored) {
        c.Failures.push_back("wrong_evidence_boundary:" + e.TestID);
      } else {
        c.Warnings.push_back("route_only_nonclaim:" + e.TestID);
      }
    }
    // Added whether or not the entry also failed a check above.
    if (cls == "proof_route_candidate") c.Warnings.push_back("proof_route_candidate:" + e.TestID);
    for (const QualityFinding& f : e.QualityFindings) {
      // The class comes right after the prefix because diagnosticClassView reads it from that
      // position. A severity other than "failure" puts the finding among the warnings.
      std::string d = "quality_finding:" + f.Class + ":" + e.TestID + ":" + f.FindingID;
      (f.Severity == "failure" ? c.Failures : c.Warnings).push_back(std::move(d));
    }
  }
  // Takes in each entry that has a falsifier and an oracle, whatever its evidence class.
  std::vector<std::string> ledgerFailures = classifyFalsifierSupersession(inventoryFalsifiers(entries));
  c.Failures.insert(c.Failures.end(), ledgerFailures.begin(), ledgerFailures.end());
  // Sorting makes the result independent of the order of entries and checks, and removes the
  // repeated lines the supersession pass can produce.
  c.Failures = sortedUnique(std::move(c.Failures));
  c.Warnings = sortedUnique(std::move(c.Warnings));
  return c;
}

}  // namespace

// Does no check of the ids itself; ClassifyProjectedEntries puts its id checks in front of this
// call.
Classification classify(const std::vector<Entry>& entries) { return classifyEntries(entries); }

// Test ids are checked before falsifier ids, so when both lists are bad the complaint is about the
// test ids. The supersession lookup relies on a falsifier id standing for one entry.
Classification ClassifyProjectedEntries(const std::vector<Entry>& entries) {
  admit::PreserveSortedText(entryIDs(entries), "projected test evidence inventory testIds", true);
  admit::PreserveSortedText(falsifierIDs(entries), "projected test evidence inventory falsifierIds", true);
  return classify(entries);
}

// Makes the same checks under the same labels for entries held elsewhere, without copying an
// Entry. The pointers must be non-null and stay valid during the call; the result owns its
// strings.
Classification ClassifyProjectedEntries(const std::vector<const Entry*>& entries) {
  std::vector<std::string> testIDs, falsifierIDs;
  testIDs.reserve(entries.size());
  for (const Entry* e : entries) {
    testIDs.push_back(e->TestID);
    // An entry without a falsifier adds no id, so this list can be shorter than the list of test
    // ids.
    if (e->Falsifier) falsifierIDs.push_back(e->Falsifier->FalsifierID);
  }
  // The pointers may come in any order, so the ids are sorted before the check that expects sorted
  // text.
  std::sort(testIDs.begin(), testIDs.end());
  std::sort(falsifierIDs.begin(), falsifierIDs.end());
  admit::PreserveSortedText(std::move(testIDs), "projected test evidence inventory testIds", true);
  admit::PreserveSortedText(std::move(falsifierIDs), "projected test evidence inventory falsifierIds", true);
  return classifyEntries(entries);
}

// Gives one result per table row, also when there are no failures. Only failures are passed in, so
// warnings cannot make a rule fail.
std::vector<report::RuleResult> ruleResults(const std::vector<std::string>& failures) {
  std::vector<report::RuleResult> out;
  for (const ruleRow& row : ruleTable()) {
    bool failed = false;
    for (const std::string& f : failures) {
      // One match is enough, and later failures cannot reset the flag.
      // "declared_duplicate_falsifier:t1:t2" fails the supersession rule and leaves the other
      // seven as they are.
      for (std::string_view p : row.prefixes) failed = failed || hasPrefix(f, p);
    }
    out.push_back({std::string(row.id), failed ? "failed" : "passed", std::string(row.message), {}});
  }
  return out;
}

}  // namespace corvane::testevidenceinventory
