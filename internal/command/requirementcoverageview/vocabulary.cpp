// Coverage states, command diagnostics, diagnostic classes and the list
// primitives shared by the derivation and the re-derivation checks.
#include <algorithm>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementcoverageview {

// The lookups, rankings and fixed words below all read this one table, so a row added here reaches
// each of them. It is built on first use and stays for the process, which is why callers may keep
// pointers into it.
const std::vector<coverageStateDescriptor>& coverageStateDescriptors() {
  // The last four rows carry no command state and no evidence class. They name states that no
  // evidence class can select, so the ranking loops skip them and their 0 never competes with the
  // 0 of the first row.
  static const std::vector<coverageStateDescriptor> table = {
      {0, "command_declared_semantic_falsifier_route_present", "declared_semantic_falsifier_route", true, false, true,
       true, 0, "mapped_to_declared_semantic_falsifier_route"},
      {1, "command_owner_nonsemantic_evidence", "declared_property_or_fuzz_route", true, false, true, true, 1,
       "mapped_to_declared_property_or_fuzz_route"},
      {1, "command_owner_nonsemantic_evidence", "declared_contract_admission_route", true, false, true, true, 2,
       "mapped_to_declared_contract_admission_route"},
      {1, "command_owner_nonsemantic_evidence", "governance_or_release", true, false, true, false, 3,
       "mapped_to_declared_governance_or_release_route_nonproduct"},
      {1, "command_owner_nonsemantic_evidence", "benchmark", true, true, true, false, 4,
       "benchmark_advisory_missing_policy"},
      {2, "command_proof_route_candidate_only", "proof_route_candidate", true, true, true, false, 5,
       "proof_route_candidate_only"},
      {3, "command_route_only_nonclaim", "routing_smoke_nonclaim", true, true, true, false, 6, "route_only_nonclaim"},
      {1, "command_owner_nonsemantic_evidence", "helper_or_testkit", true, true, true, false, 7,
       "helper_or_testkit_nonclaim"},
      {0, "", "", false, false, true, false, 0, "deferred_with_owner"},
      {0, "", "", false, false, true, false, 0, "missing_proof_binding_route"},
      {0, "", "", true, true, true, false, 0, "missing_test_inventory"},
      {0, "", "", false, false, true, false, 0, "not_applicable"},
  };
  return table;
}

// Returns a pointer into the static table, so the caller must not free it. Null covers two cases
// alike: a state the table does not have, and a state it has but does not admit for requirements.
const coverageStateDescriptor* requirementCoverageStateDescriptor(std::string_view state) {
  for (const auto& row : coverageStateDescriptors())
    if (row.requirementAdmissible && row.requirementState == state) return &row;
  return nullptr;
}

// Matches on the same requirementState text as the lookup above but tests the other flag, so one
// state can be found by one lookup and refused with null by the other.
const coverageStateDescriptor* ownerInvariantCoverageStateDescriptor(std::string_view state) {
  for (const auto& row : coverageStateDescriptors())
    if (row.ownerInvariantAdmissible && row.requirementState == state) return &row;
  return nullptr;
}

// Gives the requirement state and evidence class of the lowest requirementPriority among the given
// classes. For {"benchmark", "governance_or_release"} the ranks are 4 and 3, so the governance row
// wins whichever class comes first.
std::pair<std::string, std::string> strongestMappingState(const std::vector<std::string>& evidenceClasses) {
  const auto& table = coverageStateDescriptors();
  // This default stands, with an empty class, when the list is empty or holds only classes the
  // table does not know.
  std::string state = "missing_test_inventory", cls;
  // One more than the row count (13 for 12 rows) is above each priority in the table, so the first
  // match is always taken.
  int64_t best = static_cast<int64_t>(table.size()) + 1;
  for (const auto& ec : evidenceClasses) {
    for (const auto& row : table) {
      // The empty test matters for an empty input class: it would otherwise equal the blank class
      // of the last four rows and win with their priority of 0.
      if (row.evidenceClass.empty() || row.evidenceClass != ec) continue;
      if (row.requirementPriority < best) {
        best = row.requirementPriority;
        state = row.requirementState;
        cls = row.evidenceClass;
      }
    }
  }
  return {state, cls};
}

// Ranks like strongestMappingState but by commandPriority. Several evidence classes share one
// command state and one rank, so a tie leaves the result the same: "benchmark" and
// "helper_or_testkit" both give "command_owner_nonsemantic_evidence".
std::string commandStateOf(const std::vector<std::string>& evidenceClasses) {
  const auto& table = coverageStateDescriptors();
  std::string state(missingCommandState);
  int64_t best = static_cast<int64_t>(table.size()) + 1;
  for (const auto& ec : evidenceClasses) {
    for (const auto& row : table) {
      // Rows without a command state are passed over, so an unknown or empty class leaves the
      // missing state in place.
      if (row.commandState.empty() || row.evidenceClass != ec) continue;
      if (row.commandPriority < best) {
        best = row.commandPriority;
        state = row.commandState;
      }
    }
  }
  return state;
}

// Yields at most one diagnostic, as a prefix, a colon and the command id. A state that none of the
// branches names, such as the declared falsifier route, gives two empty lists.
diagnosticLists commandCoverageDiagnostics(std::string_view commandID, std::string_view state,
                                           std::string_view completeness) {
  diagnosticLists out;
  bool advisory = completeness == advisoryCompleteness;
  std::string id(commandID);
  // A route-only command is a warning whatever the completeness. The other two branches warn only
  // under advisory completeness and fail otherwise.
  if (state == "command_route_only_nonclaim") {
    out.warnings.push_back(std::string(state) + ":" + id);
  } else if (state == "command_owner_nonsemantic_evidence") {
    (advisory ? out.warnings : out.failures).push_back("nonsemantic_command_evidence:" + id);
  } else if (state == "command_proof_route_candidate_only" || state == missingCommandState) {
    (advisory ? out.warnings : out.failures).push_back(std::string(state) + ":" + id);
  }
  return out;
}

namespace {

// The prefixes are views and must point at text that outlives the table, as the string literals
// below do. The class id is an owned string because records and pointers refer to it.
struct classRule {
  std::vector<std::string_view> prefixes;
  std::string classID;
};

// Each prefix ends in its only colon, so no text can match two different prefixes and the order of
// the rules does not decide a class. "dead_zone:" does not match "dead_zone_advisory:x", for
// example. A prefix added without its colon would lose this.
const std::vector<classRule>& classRules() {
  static const std::vector<classRule> rules = {
      {{"dead_zone:", "dead_zone_advisory:"}, "declared_dead_zone"},
      {{"missing_proof_binding_route:", "proof_binding_unknown_requirement:"}, "missing_requirement_binding"},
      {{"missing_test_inventory:", "missing_command_declared_semantic_falsifier_route:",
        "missing_owner_invariant_inventory:"},
       "missing_declared_test_route"},
      {{"nonsemantic_command_evidence:"}, "nonsemantic_command_evidence"},
      {{"proof_route_candidate_only:", "command_proof_route_candidate_only:"}, "proof_route_candidate_only"},
      {{"route_only_nonclaim:", "command_route_only_nonclaim:"}, "routing_smoke_only"},
      {{"unknown_requirement_ref:", "unknown_owner_invariant_ref:", "unknown_command_or_witness_ref:"},
       "unknown_reference"},
      {{"full_repository_source_requirement_outside_owner_scope:", "inventory_entry_owner_outside_scope:"},
       "owner_scope_violation"},
      {{"test_inventory_failed:"}, "failed_test_inventory"},
      {{"mapped_to_declared_governance_or_release_route_nonproduct:"}, "nonsemantic_governance_evidence"},
      {{"not_applicable:"}, "not_applicable_with_reason"},
  };
  return rules;
}

// Returned by reference to a static string because classifiedDiagnostic keeps the address of a
// class id and shared JSON values refer to its text.
const std::string& unclassifiedGap() {
  static const std::string text = "unclassified_gap";
  return text;
}

// The fixed words a record holds once an item (coverage states, evidence
// classes, classification ids, severities), each kept once for the process,
// sorted: a record's values refer to these rather than each holding a copy, so
// a view of many commands holds no text of its own for a row's state or a
// diagnostic's class.
const std::vector<std::string>& fixedWords() {
  // The vector is allocated once and never freed, so values that refer to its words stay valid
  // even while other statics are being destroyed at exit.
  static const std::vector<std::string>* words = [] {
    auto* w = new std::vector<std::string>{std::string(missingCommandState), unclassifiedGap(), "failure", "warning"};
    for (const auto& row : coverageStateDescriptors())
      for (std::string_view word : {row.commandState, row.evidenceClass, row.requirementState})
        if (!word.empty()) w->emplace_back(word);
    for (const auto& rule : classRules()) w->push_back(rule.classID);
    // Sorting has to come after the last word is added and before unique, which drops only
    // neighbouring repeats. The binary search in fixedWordValue depends on this order too.
    std::sort(w->begin(), w->end());
    w->erase(std::unique(w->begin(), w->end()), w->end());
    return w;
  }();
  return *words;
}

// A diagnostic by its class: the order of the classifications is by class id,
// then by the diagnostic's text.
struct classifiedDiagnostic {
  // Points at a string in the static rule table or at the static fallback, so copying or sorting
  // these entries moves no text.
  const std::string* classID;
  size_t index;
};

}  // namespace

// Finds the word by binary search and refers to the kept copy. A word outside the set is still
// accepted, but the value is then built from the word itself.
json::Value fixedWordValue(std::string_view word) {
  const std::vector<std::string>& words = fixedWords();
  auto it = std::lower_bound(words.begin(), words.end(), word,
                             [](const std::string& w, std::string_view v) { return std::string_view(w) < v; });
  // lower_bound gives the first word not less than the one sought, which may be a different word
  // or the end, so both tests are needed before sharing.
  if (it != words.end() && *it == word) return json::Value::Shared(*it);
  return json::Value(word);
}

// Takes the texts by value and moves each one into its JSON value in the given order. A caller
// done with its vector should move it in to avoid a copy.
json::List movedTexts(std::vector<std::string> texts) {
  json::List out;
  out.reserve(texts.size());
  for (auto& text : texts) out.emplace_back(std::move(text));
  return out;
}

// "dead_zone:a" gives "declared_dead_zone", while "dead_zone" without the colon matches no rule
// and gives "unclassified_gap". The returned reference is to static text and stays valid after the
// diagnostic is gone.
const std::string& diagnosticClassID(std::string_view text) {
  for (const auto& r : classRules())
    for (auto p : r.prefixes)
      if (text.substr(0, p.size()) == p) return r.classID;
  return unclassifiedGap();
}

// Sorts positions instead of texts, so the result is meaningful only while the given vector is
// unchanged. For {"route_only_nonclaim:b", "dead_zone:a"} the order is 1, 0, since
// "declared_dead_zone" sorts before "routing_smoke_only".
std::vector<classifiedDiagnostic> classifiedOrder(const std::vector<std::string>& diagnostics) {
  std::vector<classifiedDiagnostic> order;
  order.reserve(diagnostics.size());
  for (size_t i = 0; i < diagnostics.size(); ++i) order.push_back({&diagnosticClassID(diagnostics[i]), i});
  std::sort(order.begin(), order.end(), [&](const classifiedDiagnostic& a, const classifiedDiagnostic& b) {
    if (*a.classID != *b.classID) return *a.classID < *b.classID;
    return diagnostics[a.index] < diagnostics[b.index];
  });
  return order;
}

namespace {

// With shared set, each record refers to the caller's diagnostic strings, so that vector must
// outlive the list and stay unmodified. Without it the records hold their own text.
json::List classifications(const std::vector<std::string>& diagnostics, std::string_view severity, bool shared) {
  const json::Value severityText = fixedWordValue(severity);
  json::List out;
  out.reserve(diagnostics.size());
  for (const classifiedDiagnostic& c : classifiedOrder(diagnostics)) {
    json::Object o;
    o.reserve(3);
    // The three members are written in byte order of their keys. sameClassifications reads them by
    // position, so a change of order or a new member must be made there as well.
    o["classificationId"] = json::Value::Shared(*c.classID);
    const std::string& text = diagnostics[c.index];
    o["diagnostic"] = shared ? json::Value::Shared(text) : json::Value(text);
    o["severity"] = severityText;
    out.emplace_back(std::move(o));
  }
  return out;
}

}  // namespace

// For a list that may outlive the diagnostics it was made from.
json::List diagnosticClassifications(const std::vector<std::string>& diagnostics, std::string_view severity) {
  return classifications(diagnostics, severity, false);
}

// For a caller that keeps the diagnostics alive and in place as long as the list is used.
json::List sharedDiagnosticClassifications(const std::vector<std::string>& diagnostics, std::string_view severity) {
  return classifications(diagnostics, severity, true);
}

// Checks a held list against what classifications would build, record by record, without building
// a second list. Any difference in kind, count, order, key or text gives false, not an error.
bool sameClassifications(const json::Value& held, const std::vector<std::string>& diagnostics,
                         std::string_view severity) {
  // Equal sizes are what keep the running index k inside the list in the loop below.
  if (!held.IsList() || held.AsList().size() != diagnostics.size()) return false;
  const json::List& list = held.AsList();
  auto isText = [](const std::pair<std::string, json::Value>& member, std::string_view key, std::string_view text) {
    return member.first == key && member.second.IsString() && member.second.AsString() == text;
  };
  size_t k = 0;
  for (const classifiedDiagnostic& c : classifiedOrder(diagnostics)) {
    const json::Value& item = list[k++];
    // Exactly three members are required before the positions 0 to 2 are read.
    if (!item.IsObject() || item.AsObject().size() != 3) return false;
    const json::Object& o = item.AsObject();
    if (!isText(o.begin()[0], "classificationId", *c.classID) ||
        !isText(o.begin()[1], "diagnostic", diagnostics[c.index]) || !isText(o.begin()[2], "severity", severity))
      return false;
  }
  return true;
}

// Items are admitted one by one before the list goes to PreserveSortedText, so a bad id is
// reported ahead of a fault in the list as a whole.
std::vector<std::string> sortedRuleIDs(const json::Value& value, std::string_view context, bool allowEmpty) {
  if (!value.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<std::string> ids;
  ids.reserve(value.AsList().size());
  for (const auto& item : value.AsList()) ids.push_back(admit::RuleID(item, context));
  return admit::PreserveSortedText(std::move(ids), context, allowEmpty);
}

// The members not named here, such as the texts for a non-list and an empty list, keep the
// defaults of TextListPolicy.
admit::TextListPolicy sortedRuleIDPolicy(bool allowEmpty) {
  return {.item = admit::RuleID,
          .allowEmpty = allowEmpty,
          .order = admit::ListOrder::givenSortedUnique,
          .duplicate = "%s must be sorted and unique"};
}

// Differs from the rule id policy only in leaving the item admitter at its default.
admit::TextListPolicy sortedTextPolicy(bool allowEmpty) {
  return {.allowEmpty = allowEmpty,
          .order = admit::ListOrder::givenSortedUnique,
          .duplicate = "%s must be sorted and unique"};
}

// Refers to the text inside raw wherever admission left it as it was, so raw must outlive the
// returned list. An item whose admitted text differs gets a value of its own.
json::List sharedTextList(const json::Value& raw, std::string_view context, const admit::TextListPolicy& policy) {
  if (!raw.IsList()) errors::Fail(policy.notList, {context});
  const json::List& items = raw.AsList();
  json::List out;
  out.reserve(items.size());
  for (const json::Value& item : items) {
    std::string admitted = policy.item(item, context);
    out.push_back(item.IsString() && item.AsString() == admitted ? json::Value::Shared(item.AsString())
                                                                 : json::Value(std::move(admitted)));
  }
  if (out.empty() && !policy.allowEmpty) errors::Fail(policy.empty, {context});
  // Read through a const view: the mutable AsString gives a shared text a copy.
  const json::List& admitted = out;
  // A strict comparison of neighbours catches disorder and repeats together: both {"a", "c", "b"}
  // and {"a", "a"} fail, naming "b" and "a".
  if (policy.order == admit::ListOrder::givenSortedUnique)
    for (size_t i = 1; i < admitted.size(); ++i)
      if (!(admitted[i - 1].AsString() < admitted[i].AsString()))
        errors::Fail(policy.duplicate, {context, admitted[i].AsString()});
  return out;
}

// Makes the same checks in the same order as sharedTextList but keeps no list, for callers that
// need only the refusal.
void checkTextList(const json::Value& raw, std::string_view context, const admit::TextListPolicy& policy) {
  if (!raw.IsList()) errors::Fail(policy.notList, {context});
  const json::List& items = raw.AsList();
  bool asWritten = true;  // every item admitted as the text it is
  for (const json::Value& item : items) {
    // Admission runs for each item even once asWritten is false, since a later item may still have
    // to be refused.
    const std::string admitted = policy.item(item, context);
    asWritten = asWritten && item.IsString() && item.AsString() == admitted;
  }
  if (items.empty() && !policy.allowEmpty) errors::Fail(policy.empty, {context});
  if (policy.order != admit::ListOrder::givenSortedUnique || items.size() < 2) return;
  // The order of the admitted texts: the items' own where each was admitted
  // as written, else admitted again (an item admitter gives the same text).
  if (asWritten) {
    for (size_t i = 1; i < items.size(); ++i)
      if (!(items[i - 1].AsString() < items[i].AsString()))
        errors::Fail(policy.duplicate, {context, items[i].AsString()});
    return;
  }
  // Here the raw texts may sort differently from the admitted ones, so the admitted ones are
  // compared, with only two held at a time.
  std::string previous = policy.item(items[0], context);
  for (size_t i = 1; i < items.size(); ++i) {
    std::string current = policy.item(items[i], context);
    if (!(previous < current)) errors::Fail(policy.duplicate, {context, current});
    previous = std::move(current);
  }
}

std::vector<std::string> sortedText(const json::Value& value, std::string_view context, bool allowEmpty) {
  return admit::TextList(value, context, sortedTextPolicy(allowEmpty));
}

// The kind is tested first because AsString is meant for strings. The result is a copy of the
// matched text.
std::string literal(const json::Value& value, std::string_view expected, std::string_view context) {
  if (!value.IsString() || value.AsString() != expected) errors::Fail("%s must be %s", {context, expected});
  return value.AsString();
}

// unique removes only adjacent repeats, so the sort must come first: {"b", "a", "b"} becomes {"a",
// "b"}.
std::vector<std::string> sortedUnique(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

}  // namespace corvane::requirementcoverageview
