// The discovery draft: caller-listed tests turned into a candidate-only,
// route-only inventory with warnings, candidate findings and review actions.
#include <algorithm>

#include "internal/command/testevidenceinventory/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/report/report.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::testevidenceinventory {

namespace {

using admit::Member;

// One admitted test. The title is checked on admission but has no field here, since the report
// does not use it. The strings are copies of their own, which lets WriteDiscoveryDraft release the
// input before the report is written.
struct discoveredTest {
  std::vector<std::string> CandidateRequirementRefs;
  std::vector<std::string> NonClaims;
  std::vector<std::string> OracleSignals;
  std::vector<std::string> OwnerInvariantRefs;
  std::string OwnerID;
  std::string Selector;
  std::vector<std::string> SelectorSignals;
  std::string SourcePath;
  std::string TestID;
};

// What the report needs from the input. NonClaims is a plain concatenation of three lists, so it
// may be unsorted and hold repeats until makeDraft merges it into the scope.
struct discoveryDraftInput {
  std::string CommandRef;
  std::string DraftID;
  std::vector<std::string> NonClaims;  // document, repository and runner
  std::string RunnerKind;
  std::vector<discoveredTest> Tests;  // ascending by test id
};

constexpr std::string_view discoveryDefaultNonClaims[] = {
    "Discovery draft reports do not discover repository files or execute native tests.",
    "Discovery draft reports do not infer semantic test intent from names, paths, prose, mocks, or snapshots.",
    "Discovery draft candidate inventory rows do not prove coverage, freshness, merge readiness, rollout, or "
    "repository policy."};
// Added to the non-claims of each candidate row, on top of the draft's scope; it is not part of
// the scope itself.
constexpr std::string_view candidateRowNonClaim =
    "Discovery draft rows are candidate-only and cannot close execution or assurance coverage.";
constexpr std::string_view candidateFindingNonClaim =
    "Discovery draft quality findings are candidate owner-review guidance only.";
// One of these among a test's oracle signals is enough to avoid the missing assertion warning.
constexpr std::string_view assertionCapableSignals[] = {"assertion_present", "expected_exception",
                                                        "status_or_exit_assertion"};
// "unknown" is in the table, so a test that declares its selector signal as unknown is warned
// about like one with an nth selector. A test that declares no selector signal at all is not.
constexpr std::string_view fragileSelectorSignals[] = {"first_or_last_selector", "nth_selector", "raw_css_selector",
                                                       "text_selector",          "unknown",      "xpath_selector"};

// False for an empty list. noAssertionSignal negates that, so a test without oracle signals gets
// its warning, while fragileSelector takes it as it is, so a test without selector signals gets
// none.
template <typename Table>
bool anyIn(const std::vector<std::string>& items, const Table& table) {
  return std::any_of(items.begin(), items.end(), [&](const std::string& s) {
    return std::find(std::begin(table), std::end(table), s) != std::end(table);
  });
}

// Null is read as an empty list, and an empty list is accepted too, so the two cannot be told
// apart afterwards.
std::vector<std::string> optionalSortedText(const json::Object& o, std::string_view key, std::string_view context) {
  const json::Value& raw = Member(o, key);
  if (raw.IsNull()) return {};
  return sortedText(raw, context, true);
}

// Each item is admitted before the order of the list is looked at, so a malformed id is reported
// ahead of a misplaced one. An empty array is accepted.
std::vector<std::string> sortedRuleIDList(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<std::string> ids;
  for (const json::Value& item : raw.AsList()) ids.push_back(admit::RuleID(item, context));
  return admit::PreserveSortedText(ids, context, true);
}

// Signals go through NormalizeSortedText, where the reference lists go through PreserveSortedText.
// Each item must belong to the set before that happens.
template <size_t N>
std::vector<std::string> sortedEnums(const json::Value& raw, const std::array<std::string_view, N>& set,
                                     std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<std::string> items;
  for (const json::Value& item : raw.AsList()) items.push_back(admit::Enum(item, set, context));
  return admit::NormalizeSortedText(items, context, true);
}

// The index is the position in the caller's array, counted from 0, so the first test is named
// "discoveredTests[0]". The context is written out up front for each test, passing or not.
discoveredTest admitDiscoveredTest(const json::Value& raw, size_t index) {
  const std::string l =
      errors::Format("test inventory discovery draft discoveredTests[%d]", {static_cast<int64_t>(index)});
  if (!raw.IsObject()) errors::Fail("%s must be an object", {l});
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o,
                   {"candidateRequirementRefs", "nonClaims", "oracleSignals", "ownerId", "ownerInvariantRefs",
                    "selector", "selectorSignals", "sourcePath", "testId", "title"},
                   l);
  discoveredTest t;
  t.TestID = admit::RuleID(Member(o, "testId"), with(l, " testId"));
  t.OwnerID = admit::RuleID(Member(o, "ownerId"), with(l, " ownerId"));
  t.Selector = admit::DisplayOnlySelectorText(Member(o, "selector"), with(l, " selector"));
  const std::string pathContext = with(l, " sourcePath");
  t.SourcePath = admit::RepoPathText(Member(o, "sourcePath"), pathContext);
  // Both texts have been admitted on their own by now; this checks that they agree, and reports a
  // mismatch under the selector.
  admit::StructuredSelectorSourcePath(t.Selector, t.SourcePath, with(l, " selector"));
  // The title must be non-empty text, but the admitted value is dropped.
  admit::NonEmptyText(Member(o, "title"), with(l, " title"));
  const std::string refsContext = with(l, " candidateRequirementRefs");
  t.CandidateRequirementRefs = sortedRuleIDList(Member(o, "candidateRequirementRefs"), refsContext);
  // A rule id alone is not enough for a requirement: "REQ-12" passes, while a valid id with
  // another prefix fails. ownerInvariantRefs has no such prefix rule.
  for (const std::string& ref : t.CandidateRequirementRefs) {
    if (!hasPrefix(ref, "REQ-")) errors::Fail("%s entries must use REQ-* identifiers", {refsContext});
  }
  t.OwnerInvariantRefs = sortedRuleIDList(Member(o, "ownerInvariantRefs"), with(l, " ownerInvariantRefs"));
  t.OracleSignals = sortedEnums(Member(o, "oracleSignals"), oracleSignalSet, with(l, " oracleSignals"));
  t.SelectorSignals = sortedEnums(Member(o, "selectorSignals"), selectorSignalSet, with(l, " selectorSignals"));
  t.NonClaims = optionalSortedText(o, "nonClaims", with(l, " nonClaims"));
  return t;
}

// The message is thrown exactly as given, with no formatting. The result refers into o, which must
// outlive it.
const json::Object& objectMember(const json::Object& o, std::string_view key, std::string_view message) {
  const json::Value& v = Member(o, key);
  if (!v.IsObject()) throw errors::Error(std::string(message));
  return v.AsObject();
}

// Admits the draft from the outside in: document, repository, runner, then the tests. The first
// failure throws, so this order decides which of several errors a caller sees.
discoveryDraftInput admitDiscoveryDraftInput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("test inventory discovery draft input must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, {"authority", "discoveredTests", "draftId", "nonClaims", "repository", "runner", "schemaVersion"},
                   "test inventory discovery draft input");
  admit::SchemaVersion(o, 1, "test inventory discovery draft", admit::VersionForm::numberText);
  const json::Value& authority = Member(o, "authority");
  if (!authority.IsString() || authority.AsString() != "caller_owned_test_discovery") {
    errors::Fail("%s must be %s", {"test inventory discovery draft authority", "caller_owned_test_discovery"});
  }
  discoveryDraftInput in;
  in.DraftID = admit::RuleID(Member(o, "draftId"), "test inventory discovery draft draftId");

  const json::Object& repo =
      objectMember(o, "repository", "test inventory discovery draft repository must be an object");
  admit::KnownKeys(repo, {"nonClaims", "repositoryId"}, "test inventory discovery draft repository");
  // The repository id, and further down the runner id and environment class, are checked and then
  // dropped: a bad one fails the draft, but a good one does not appear in the report.
  admit::RuleID(Member(repo, "repositoryId"), "test inventory discovery draft repositoryId");
  std::vector<std::string> repoNonClaims =
      optionalSortedText(repo, "nonClaims", "test inventory discovery draft repository nonClaims");

  const json::Object& runner = objectMember(o, "runner", "test inventory discovery draft runner must be an object");
  admit::KnownKeys(runner, {"commandRef", "environmentClass", "nonClaims", "runnerId", "runnerKind"},
                   "test inventory discovery draft runner");
  admit::RuleID(Member(runner, "runnerId"), "test inventory discovery draft runnerId");
  in.RunnerKind = admit::Enum(Member(runner, "runnerKind"), runnerKindSet, "test inventory discovery draft runnerKind");
  in.CommandRef = admit::RuleID(Member(runner, "commandRef"), "test inventory discovery draft commandRef");
  admit::RuleID(Member(runner, "environmentClass"), "test inventory discovery draft environmentClass");
  std::vector<std::string> runnerNonClaims =
      optionalSortedText(runner, "nonClaims", "test inventory discovery draft runner nonClaims");

  const json::Value& tests = Member(o, "discoveredTests");
  if (!tests.IsList() || tests.AsList().empty()) {
    errors::Fail("test inventory discovery draft discoveredTests must be a non-empty array");
  }
  // Tests are admitted in the caller's order, so the index in an error matches the input; they are
  // sorted only afterwards.
  for (size_t i = 0; i < tests.AsList().size(); ++i) in.Tests.push_back(admitDiscoveredTest(tests.AsList()[i], i));
  // Later steps rely on this order. makeDraft's indices, the candidate rows and the order of
  // warnings within one kind all follow it.
  std::sort(in.Tests.begin(), in.Tests.end(),
            [](const discoveredTest& a, const discoveredTest& b) { return a.TestID < b.TestID; });
  std::vector<std::string> ids;
  for (const discoveredTest& t : in.Tests) ids.push_back(t.TestID);
  // The ids have just been sorted, so this is where a test id listed twice is caught.
  admit::PreserveSortedText(ids, "test inventory discovery draft testIds", true);

  std::vector<std::string> docNonClaims =
      optionalSortedText(o, "nonClaims", "test inventory discovery draft nonClaims");
  in.NonClaims = docNonClaims;
  in.NonClaims.insert(in.NonClaims.end(), repoNonClaims.begin(), repoNonClaims.end());
  in.NonClaims.insert(in.NonClaims.end(), runnerNonClaims.begin(), runnerNonClaims.end());
  return in;
}

// One reference of either sort is enough to anchor a test; the warning needs both lists to be
// empty.
bool unanchored(const discoveredTest& t) { return t.CandidateRequirementRefs.empty() && t.OwnerInvariantRefs.empty(); }
bool noAssertionSignal(const discoveredTest& t) { return !anyIn(t.OracleSignals, assertionCapableSignals); }
bool fragileSelector(const discoveredTest& t) { return anyIn(t.SelectorSignals, fragileSelectorSignals); }
// Lets candidate_only sit in the same table as the other kinds: it applies to each test, so its
// count equals the number of tests.
bool everyTest(const discoveredTest&) { return true; }

// One kind of warning a discovered test may carry: its text is the type, a
// colon and the test id; its action and finding ids end in the suffix.
struct warningKind {
  std::string_view type;
  std::string_view suffix;  // the type with '-' for '_'
  // Must give the same answer for a test each time. makeDraft counts with it, and the emitters
  // call it again to choose what they write, so a changing answer would put the summary out of
  // step with the lists.
  bool (*applies)(const discoveredTest&);
};

// Ascending by type, so that the warnings of kind after kind, each in test id
// order, are the sorted list of every warning text: the type ends before the
// colon, and no type is a prefix of another.
constexpr warningKind warningKinds[] = {
    {"candidate_only", "candidate-only", everyTest},
    {"missing_declared_assertion_signal", "missing-declared-assertion-signal", noAssertionSignal},
    {"missing_declared_route_anchor", "missing-declared-route-anchor", unanchored},
    {"selector_fragility", "selector-fragility", fragileSelector},
};
// Also the base in which makeDraft packs a test index and a kind into one number; the packed
// values mean nothing without it.
constexpr size_t warningKindCount = std::size(warningKinds);

// For the kind selector_fragility and the test id "t1" the text is "selector_fragility:t1".
std::string warningText(const warningKind& kind, const discoveredTest& t) {
  std::string out(kind.type);
  out += ':';
  out += t.TestID;
  return out;
}

// Chosen by type rather than by position in warningKinds, so reordering that table does not change
// a message. A kind added without a branch here gets the general text at the end.
std::string_view discoveryActionMessage(std::string_view type) {
  if (type == "candidate_only") {
    return "Materialize owner-reviewed strict test-evidence-inventory before using this test as coverage evidence.";
  }
  if (type == "selector_fragility")
    return "Review selector stability before materializing this test as durable evidence.";
  if (type == "missing_declared_route_anchor") {
    return "Attach the test to a stable requirement or owner invariant before materializing declared route mapping.";
  }
  if (type == "missing_declared_assertion_signal") {
    return "Declare at least one assertion-capable signal or keep the candidate as route-only evidence.";
  }
  return "Review discovered test before materializing strict inventory.";
}

// An admitted draft and what its report lists, held as counts and indices: the
// warnings, actions, findings and rows are formed from the tests as they are
// emitted, so that a report many times its input is never held whole.
struct discoveryDraft {
  // The packed actions are indices into in.Tests, so the tests must not be reordered or removed
  // once makeDraft has filled them in. Being indices and not pointers, they stay right when the
  // draft is moved.
  discoveryDraftInput in;
  std::vector<std::string> scope;  // default and document non-claims, sorted and unique
  // Warnings per kind, at the same position as the kind in warningKinds.
  std::array<int64_t, warningKindCount> counts{};
  // The actions in actionId order, each test index * warningKindCount + kind.
  std::vector<uint32_t> actions;
  // The kinds in the order of their classification id, then type.
  std::array<size_t, warningKindCount> classificationOrder{};

  // Equals actions.size(), because makeDraft adds one action for each warning it counts.
  int64_t warningCount() const {
    int64_t n = 0;
    for (int64_t c : counts) n += c;
    return n;
  }
};

// Takes the admitted input over and works out what the emitters need: the scope, the counts and
// two orders. The tests must already be ascending by id.
discoveryDraft makeDraft(discoveryDraftInput in) {
  discoveryDraft d;
  d.in = std::move(in);
  d.scope.assign(std::begin(discoveryDefaultNonClaims), std::end(discoveryDefaultNonClaims));
  d.scope.insert(d.scope.end(), d.in.NonClaims.begin(), d.in.NonClaims.end());
  // The same non-claim may come from the document, the repository and the runner, or repeat a
  // default one, so the joined list is sorted and made unique here.
  d.scope = sortedUnique(std::move(d.scope));
  const std::vector<discoveredTest>& tests = d.in.Tests;
  for (size_t i = 0; i < tests.size(); ++i) {
    for (size_t k = 0; k < warningKindCount; ++k) {
      if (!warningKinds[k].applies(tests[i])) continue;
      ++d.counts[k];
      // With four kinds, test 2 and kind 3 pack to 2 * 4 + 3 = 11, and reading it back gives 11 /
      // 4 = 2 and 11 % 4 = 3.
      d.actions.push_back(static_cast<uint32_t>(i * warningKindCount + k));
    }
  }
  // Action ids are "<prefix><test id>.<suffix>", compared without being formed.
  // No two are equal: the suffixes differ and none ends another.
  const auto parts = [&](uint32_t a) {
    return std::array<std::string_view, 3>{tests[a / warningKindCount].TestID, ".",
                                           warningKinds[a % warningKindCount].suffix};
  };
  // Test id order is not enough here. For the ids "a" and "a.b", "a" sorts first, yet
  // "a.b.candidate-only" comes before "a.candidate-only", as 'b' is less than 'c'. The prefix is
  // the same for all actions and is left out of the comparison.
  std::sort(d.actions.begin(), d.actions.end(), [&](uint32_t a, uint32_t b) {
    const auto pa = parts(a), pb = parts(b);
    return report::CompareJoined(pa, pb) < 0;
  });
  // Classifications are ordered by class id and text; every warning of a kind
  // has the kind's class id, and the texts of one kind follow test id order.
  std::array<std::string, warningKindCount> classIDs;
  for (size_t k = 0; k < warningKindCount; ++k) {
    d.classificationOrder[k] = k;
    // The class id is taken from the type and the colon alone, with no test id.
    // emitWarningClassifications forms it the same way, and the two must agree or the emitted list
    // is out of order.
    classIDs[k] = DiagnosticClassID(with(warningKinds[k].type, ":"));
  }
  std::sort(d.classificationOrder.begin(), d.classificationOrder.end(), [&](size_t a, size_t b) {
    // Two kinds may share a class id; their warnings are then ordered by text, which between kinds
    // comes down to the type.
    if (classIDs[a] != classIDs[b]) return classIDs[a] < classIDs[b];
    return warningKinds[a].type < warningKinds[b].type;
  });
  return d;
}

// Writes the actions in the order makeDraft settled, unpacking each into its test and kind.
// Nothing is collected first: each id is formed, written and dropped. The keys of each object go
// out in ascending order, as they do in the other emitters here.
template <stablejson::Emitter E>
void emitActions(E& e, const discoveryDraft& d) {
  e.BeginList();
  for (uint32_t a : d.actions) {
    const discoveredTest& t = d.in.Tests[a / warningKindCount];
    const warningKind& kind = warningKinds[a % warningKindCount];
    e.BeginObject();
    e.Key("actionId");
    // After the prefix, the id must be built from the same pieces as parts in makeDraft, which
    // sorted the actions by them without forming the text.
    std::string id = "tessal.test-inventory-draft." + t.TestID;
    id += '.';
    id += kind.suffix;
    e.Text(id);
    e.Key("commandRef");
    e.Text(d.in.CommandRef);
    e.Key("message");
    e.Text(discoveryActionMessage(kind.type));
    e.Key("severity");
    e.Text("review");
    e.Key("testId");
    e.Text(t.TestID);
    e.Key("type");
    e.Text(kind.type);
    e.EndObject();
  }
  e.EndList();
}

// Writes the same six keys that admitQualityFinding allows. The test's own id is the single
// evidence reference, so that list is not empty. State and severity are fixed, since these
// findings are only candidates.
template <stablejson::Emitter E>
void emitQualityFinding(E& e, const discoveredTest& t, std::string_view cls, std::string_view suffix) {
  e.BeginObject();
  e.Key("class");
  e.Text(cls);
  e.Key("evidenceRefs");
  e.BeginList();
  e.Text(t.TestID);
  e.EndList();
  e.Key("findingId");
  std::string id = "finding." + t.TestID;
  id += '.';
  id += suffix;
  e.Text(id);
  e.Key("nonClaims");
  e.BeginList();
  e.Text(candidateFindingNonClaim);
  e.EndList();
  e.Key("ownerReviewState");
  e.Text("candidate");
  e.Key("severity");
  e.Text("warning");
  e.EndObject();
}

// The conditions are the same predicates that warningKinds uses, so a test has one finding for
// each of its warnings. A kind added to that table needs a line here as well. The first finding
// has no condition, matching everyTest.
template <stablejson::Emitter E>
void emitQualityFindings(E& e, const discoveredTest& t) {
  e.BeginList();
  emitQualityFinding(e, t, "wrong_boundary", "candidate_only");
  if (unanchored(t)) emitQualityFinding(e, t, "missing_edge", "missing-declared-route-anchor");
  if (noAssertionSignal(t)) emitQualityFinding(e, t, "missing_edge", "missing-declared-assertion-signal");
  if (fragileSelector(t)) emitQualityFinding(e, t, "wrong_boundary", "selector-fragility");
  e.EndList();
}

// Writes the candidate inventory, one row per test in test id order. A row carries the same
// thirteen keys as an entry of a direct inventory, with the falsifier and oracle null and the
// witness references empty, because a draft has no facts for them.
template <stablejson::Emitter E>
void emitCandidateInventory(E& e, const discoveryDraft& d) {
  const std::vector<std::string>& scope = d.scope;
  // One buffer serves all rows and is refilled for each. It holds views into the scope, the
  // constant text and the test's own list, which all outlive the loop.
  std::vector<std::string_view> nonClaims;
  e.BeginObject();
  e.Key("authority");
  e.Text("caller_owned_test_discovery_candidate_inventory");
  e.Key("candidateKind");
  e.Text("tessal.test-inventory-discovery-draft.candidate-inventory");
  e.Key("entries");
  e.BeginList();
  for (const discoveredTest& t : d.in.Tests) {
    nonClaims.assign(scope.begin(), scope.end());
    nonClaims.push_back(candidateRowNonClaim);
    nonClaims.insert(nonClaims.end(), t.NonClaims.begin(), t.NonClaims.end());
    // A test may repeat a non-claim that is already in the scope. unique drops only neighbouring
    // equals, so the sort has to come first.
    std::sort(nonClaims.begin(), nonClaims.end());
    nonClaims.erase(std::unique(nonClaims.begin(), nonClaims.end()), nonClaims.end());
    e.BeginObject();
    e.Key("commandRefs");
    e.BeginList();
    e.Text(d.in.CommandRef);
    e.EndList();
    e.Key("evidenceClass");
    // The same class for each row, whatever signals the test declares.
    e.Text("routing_smoke_nonclaim");
    e.Key("falsifier");
    e.Value(json::Value());
    e.Key("nonClaims");
    stablejson::EmitTexts(e, nonClaims);
    e.Key("oracle");
    e.Value(json::Value());
    e.Key("ownerId");
    e.Text(t.OwnerID);
    e.Key("ownerInvariantRefs");
    stablejson::EmitTexts(e, t.OwnerInvariantRefs);
    e.Key("qualityFindings");
    emitQualityFindings(e, t);
    e.Key("requirementRefs");
    // The caller's candidate references appear under the plain name requirementRefs; only the
    // non-claims and findings of the row say that they are candidates.
    stablejson::EmitTexts(e, t.CandidateRequirementRefs);
    e.Key("selector");
    e.Text(t.Selector);
    e.Key("sourcePath");
    e.Text(t.SourcePath);
    e.Key("testId");
    e.Text(t.TestID);
    e.Key("witnessRefs");
    e.BeginList();
    e.EndList();
    e.EndObject();
  }
  e.EndList();
  e.Key("inventoryId");
  // A draft id of "d1" gives "d1.candidate_inventory".
  e.Text(d.in.DraftID + ".candidate_inventory");
  e.Key("nonClaims");
  stablejson::EmitTexts(e, scope);
  e.Key("schemaVersion");
  e.Value(json::Value::Number("1"));
  e.EndObject();
}

// Writes one object per warning, kind by kind in classificationOrder and by test id within a kind,
// which gives the full sorted order without building the list and sorting it.
template <stablejson::Emitter E>
void emitWarningClassifications(E& e, const discoveryDraft& d) {
  e.BeginList();
  for (size_t k : d.classificationOrder) {
    const warningKind& kind = warningKinds[k];
    // Skips a pass over the tests, and the forming of a class id, for a kind that no test has.
    if (d.counts[k] == 0) continue;
    const std::string classID = DiagnosticClassID(with(kind.type, ":"));
    for (const discoveredTest& t : d.in.Tests) {
      if (!kind.applies(t)) continue;
      e.BeginObject();
      e.Key("classificationId");
      e.Text(classID);
      e.Key("diagnostic");
      e.Text(warningText(kind, t));
      e.Key("severity");
      e.Text("warning");
      e.EndObject();
    }
  }
  e.EndList();
}

// Walks warningKinds in table order, not classificationOrder, because the plain warnings are
// sorted by text alone. The number written equals warningCount.
template <stablejson::Emitter E>
void emitWarnings(E& e, const discoveryDraft& d) {
  e.BeginList();
  for (size_t k = 0; k < warningKindCount; ++k) {
    if (d.counts[k] == 0) continue;
    for (const discoveredTest& t : d.in.Tests) {
      if (warningKinds[k].applies(t)) e.Text(warningText(warningKinds[k], t));
    }
  }
  e.EndList();
}

// The one diagnostic key of the draft that the inventory report does not have.
constexpr std::string_view candidateInventoryKey = "candidateInventory";

// Emits the value of the diagnostic `key`; returns false for a key that is
// none of the report's own.
template <stablejson::Emitter E>
bool emitDiagnostic(E& e, const discoveryDraft& d, std::string_view key) {
  if (key == agentActionPlanKey) {
    emitActions(e, d);
  } else if (key == candidateInventoryKey) {
    emitCandidateInventory(e, d);
  } else if (key == warningClassificationsKey) {
    emitWarningClassifications(e, d);
  } else if (key == warningsKey) {
    emitWarnings(e, d);
  } else {
    // Nothing has been emitted when false is returned, so the caller can still write the value
    // itself.
    return false;
  }
  return true;
}

// The report with its four diagnostics' values null, for emitDiagnostic to fill.
report::Record draftRecord(const discoveryDraft& d) {
  // Looks a count up by type name, so the summary does not depend on the order of warningKinds. A
  // misspelt type would give 0 rather than an error.
  const auto count = [&](std::string_view type) {
    for (size_t k = 0; k < warningKindCount; ++k) {
      if (warningKinds[k].type == type) return d.counts[k];
    }
    return int64_t{0};
  };
  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(discoveryDraftReportKind);
  r.ReportID = d.in.DraftID;
  // Passed even when there are warnings: input that fails admission throws before a record is
  // built, and warnings do not change the state.
  r.State = report::RecordState::passed;
  r.Summary["agentActionCount"] = static_cast<int64_t>(d.actions.size());
  r.Summary["candidateInventoryEntryCount"] = static_cast<int64_t>(d.in.Tests.size());
  r.Summary["discoveredTestCount"] = static_cast<int64_t>(d.in.Tests.size());
  r.Summary["fragileSelectorWarningCount"] = count("selector_fragility");
  r.Summary["missingAnchorWarningCount"] = count("missing_declared_route_anchor");
  r.Summary["missingDeclaredAssertionSignalWarningCount"] = count("missing_declared_assertion_signal");
  r.Summary["runnerKind"] = d.in.RunnerKind;
  r.Summary["warningCount"] = d.warningCount();
  for (std::string_view key : {agentActionPlanKey, candidateInventoryKey, warningClassificationsKey, warningsKey}) {
    // These keys must be ones that emitDiagnostic knows. A key it does not know would keep its
    // null value.
    r.Diagnostics.push_back({std::string(key), json::Value()});
  }
  r.RuleResults.push_back({"test_inventory.discovery_draft.input_admitted",
                           "passed",
                           "Discovery draft input used explicit caller-owned facts only.",
                           {}});
  r.RuleResults.push_back({"test_inventory.discovery_draft.candidate_only",
                           "passed",
                           "Discovery draft projection emits candidate route-only inventory rows that cannot close "
                           "semantic coverage.",
                           {}});
  r.NonClaims = textList(d.scope);
  return r;
}

}  // namespace

// Builds the whole report in memory, with each of the four diagnostics formed as a value. The
// status is 0 whenever it returns; bad input leaves as an exception.
std::pair<report::Record, int> BuildDiscoveryDraft(const json::Value& input) {
  const discoveryDraft d = makeDraft(admitDiscoveryDraftInput(input));
  report::Record r = draftRecord(d);
  for (report::Diagnostic& diagnostic : r.Diagnostics) {
    // Each diagnostic gets an emitter of its own, since Done yields one finished value.
    stablejson::ValueEmitter e;
    emitDiagnostic(e, d, diagnostic.Key);
    diagnostic.Value = e.Done();
  }
  return {std::move(r), 0};
}

// Gives the same report as BuildDiscoveryDraft, but as text passed to write, with the large lists
// formed while they are written. If admission throws, write has not been called and the caller's
// input is still whole.
int WriteDiscoveryDraft(json::Value&& input, std::string_view layout,
                        const std::function<void(std::string_view)>& write) {
  discoveryDraftInput in = admitDiscoveryDraftInput(input);
  // The admitted draft holds its own strings, so the caller's document can be released before the
  // report is written. The caller is left with a null value.
  input = json::Value();
  const discoveryDraft d = makeDraft(std::move(in));
  // Every text of the report is admitted text or the program's own, which the
  // writer takes: the bytes are written in one pass, without a pass of checks.
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  report::EmitRecordHolding(e, draftRecord(d),
                            [&](auto& e, const report::Diagnostic& diagnostic, const report::RuleResult* rule) {
                              // Only the report's own diagnostics are filled in here; one that
                              // belongs to a rule result is left to the writer, even if its key
                              // has the same name. Returning true says that the value has been
                              // written.
                              return rule == nullptr && emitDiagnostic(e, d, diagnostic.Key);
                            });
  e.Finish();
  return 0;
}

}  // namespace corvane::testevidenceinventory
