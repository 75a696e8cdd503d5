// The discovery draft: caller-listed tests turned into a candidate-only,
// route-only inventory with warnings, candidate findings and review actions.
#include <algorithm>

#include "internal/command/testevidenceinventory/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::testevidenceinventory {

namespace {

using admit::Member;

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
constexpr std::string_view candidateRowNonClaim =
    "Discovery draft rows are candidate-only and cannot close execution or assurance coverage.";
constexpr std::string_view candidateFindingNonClaim =
    "Discovery draft quality findings are candidate owner-review guidance only.";
constexpr std::string_view assertionCapableSignals[] = {"assertion_present", "expected_exception",
                                                        "status_or_exit_assertion"};
constexpr std::string_view fragileSelectorSignals[] = {"first_or_last_selector", "nth_selector", "raw_css_selector",
                                                       "text_selector",          "unknown",      "xpath_selector"};

template <typename Table>
bool anyIn(const std::vector<std::string>& items, const Table& table) {
  return std::any_of(items.begin(), items.end(), [&](const std::string& s) {
    return std::find(std::begin(table), std::end(table), s) != std::end(table);
  });
}

std::vector<std::string> optionalSortedText(const json::Object& o, std::string_view key, std::string_view context) {
  const json::Value& raw = Member(o, key);
  if (raw.IsNull()) return {};
  return sortedText(raw, context, true);
}

std::vector<std::string> sortedRuleIDList(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<std::string> ids;
  for (const json::Value& item : raw.AsList()) ids.push_back(admit::RuleID(item, context));
  return admit::PreserveSortedText(ids, context, true);
}

template <size_t N>
std::vector<std::string> sortedEnums(const json::Value& raw, const std::array<std::string_view, N>& set,
                                     std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<std::string> items;
  for (const json::Value& item : raw.AsList()) items.push_back(admit::Enum(item, set, context));
  return admit::NormalizeSortedText(items, context, true);
}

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
  admit::StructuredSelectorSourcePath(t.Selector, t.SourcePath, with(l, " selector"));
  admit::NonEmptyText(Member(o, "title"), with(l, " title"));
  const std::string refsContext = with(l, " candidateRequirementRefs");
  t.CandidateRequirementRefs = sortedRuleIDList(Member(o, "candidateRequirementRefs"), refsContext);
  for (const std::string& ref : t.CandidateRequirementRefs) {
    if (!hasPrefix(ref, "REQ-")) errors::Fail("%s entries must use REQ-* identifiers", {refsContext});
  }
  t.OwnerInvariantRefs = sortedRuleIDList(Member(o, "ownerInvariantRefs"), with(l, " ownerInvariantRefs"));
  t.OracleSignals = sortedEnums(Member(o, "oracleSignals"), oracleSignalSet, with(l, " oracleSignals"));
  t.SelectorSignals = sortedEnums(Member(o, "selectorSignals"), selectorSignalSet, with(l, " selectorSignals"));
  t.NonClaims = optionalSortedText(o, "nonClaims", with(l, " nonClaims"));
  return t;
}

const json::Object& objectMember(const json::Object& o, std::string_view key, std::string_view message) {
  const json::Value& v = Member(o, key);
  if (!v.IsObject()) throw errors::Error(std::string(message));
  return v.AsObject();
}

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
  for (size_t i = 0; i < tests.AsList().size(); ++i) in.Tests.push_back(admitDiscoveredTest(tests.AsList()[i], i));
  std::sort(in.Tests.begin(), in.Tests.end(),
            [](const discoveredTest& a, const discoveredTest& b) { return a.TestID < b.TestID; });
  std::vector<std::string> ids;
  for (const discoveredTest& t : in.Tests) ids.push_back(t.TestID);
  admit::PreserveSortedText(ids, "test inventory discovery draft testIds", true);

  std::vector<std::string> docNonClaims =
      optionalSortedText(o, "nonClaims", "test inventory discovery draft nonClaims");
  in.NonClaims = docNonClaims;
  in.NonClaims.insert(in.NonClaims.end(), repoNonClaims.begin(), repoNonClaims.end());
  in.NonClaims.insert(in.NonClaims.end(), runnerNonClaims.begin(), runnerNonClaims.end());
  return in;
}

bool unanchored(const discoveredTest& t) { return t.CandidateRequirementRefs.empty() && t.OwnerInvariantRefs.empty(); }
bool noAssertionSignal(const discoveredTest& t) { return !anyIn(t.OracleSignals, assertionCapableSignals); }
bool fragileSelector(const discoveredTest& t) { return anyIn(t.SelectorSignals, fragileSelectorSignals); }

std::vector<std::string> discoveryWarnings(const std::vector<discoveredTest>& tests) {
  std::vector<std::string> out;
  for (const discoveredTest& t : tests) {
    if (unanchored(t)) out.push_back("missing_declared_route_anchor:" + t.TestID);
    if (noAssertionSignal(t)) out.push_back("missing_declared_assertion_signal:" + t.TestID);
    if (fragileSelector(t)) out.push_back("selector_fragility:" + t.TestID);
    out.push_back("candidate_only:" + t.TestID);
  }
  return sortedUnique(std::move(out));
}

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

json::List discoveryActions(const std::vector<std::string>& warnings, const std::string& commandRef) {
  std::vector<std::pair<std::string, json::Value>> actions;
  for (const std::string& w : warnings) {
    const size_t colon = w.find(':');
    const std::string type = w.substr(0, colon);
    const std::string testID = colon == std::string::npos ? "" : w.substr(colon + 1);
    std::string suffix = type;
    std::replace(suffix.begin(), suffix.end(), '_', '-');
    json::Object a;
    a["actionId"] = "tessal.test-inventory-draft." + testID + "." + suffix;
    a["commandRef"] = commandRef;
    a["message"] = std::string(discoveryActionMessage(type));
    a["severity"] = "review";
    a["testId"] = testID;
    a["type"] = type;
    std::string key = a["actionId"].AsString();
    actions.emplace_back(std::move(key), json::Value(std::move(a)));
  }
  std::stable_sort(actions.begin(), actions.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  json::List out;
  for (auto& [key, value] : actions) out.push_back(std::move(value));
  return out;
}

json::Value discoveryQualityFinding(const discoveredTest& t, std::string_view cls, std::string_view suffix) {
  json::Object f;
  f["class"] = std::string(cls);
  f["evidenceRefs"] = json::List{json::Value(t.TestID)};
  f["findingId"] = "finding." + t.TestID + "." + std::string(suffix);
  f["nonClaims"] = json::List{json::Value(candidateFindingNonClaim)};
  f["ownerReviewState"] = "candidate";
  f["severity"] = "warning";
  return json::Value(std::move(f));
}

json::List discoveryQualityFindings(const discoveredTest& t) {
  json::List out{discoveryQualityFinding(t, "wrong_boundary", "candidate_only")};
  if (unanchored(t)) out.push_back(discoveryQualityFinding(t, "missing_edge", "missing-declared-route-anchor"));
  if (noAssertionSignal(t))
    out.push_back(discoveryQualityFinding(t, "missing_edge", "missing-declared-assertion-signal"));
  if (fragileSelector(t)) out.push_back(discoveryQualityFinding(t, "wrong_boundary", "selector-fragility"));
  return out;
}

json::Value discoveryCandidateInventory(const discoveryDraftInput& in, const std::vector<std::string>& scope) {
  json::List entries;
  for (const discoveredTest& t : in.Tests) {
    std::vector<std::string> nonClaims = scope;
    nonClaims.push_back(std::string(candidateRowNonClaim));
    nonClaims.insert(nonClaims.end(), t.NonClaims.begin(), t.NonClaims.end());
    json::Object e;
    e["commandRefs"] = json::List{json::Value(in.CommandRef)};
    e["evidenceClass"] = "routing_smoke_nonclaim";
    e["falsifier"] = json::Value();
    e["nonClaims"] = textList(sortedUnique(std::move(nonClaims)));
    e["oracle"] = json::Value();
    e["ownerId"] = t.OwnerID;
    e["ownerInvariantRefs"] = textList(t.OwnerInvariantRefs);
    e["qualityFindings"] = discoveryQualityFindings(t);
    e["requirementRefs"] = textList(t.CandidateRequirementRefs);
    e["selector"] = t.Selector;
    e["sourcePath"] = t.SourcePath;
    e["testId"] = t.TestID;
    e["witnessRefs"] = json::List{};
    entries.emplace_back(std::move(e));
  }
  json::Object inv;
  inv["schemaVersion"] = json::Value::Number("1");
  inv["authority"] = "caller_owned_test_discovery_candidate_inventory";
  inv["candidateKind"] = "tessal.test-inventory-discovery-draft.candidate-inventory";
  inv["inventoryId"] = in.DraftID + ".candidate_inventory";
  inv["entries"] = std::move(entries);
  inv["nonClaims"] = textList(scope);
  return json::Value(std::move(inv));
}

}  // namespace

std::pair<report::Record, int> BuildDiscoveryDraft(const json::Value& input) {
  const discoveryDraftInput in = admitDiscoveryDraftInput(input);
  std::vector<std::string> scope(std::begin(discoveryDefaultNonClaims), std::end(discoveryDefaultNonClaims));
  scope.insert(scope.end(), in.NonClaims.begin(), in.NonClaims.end());
  scope = sortedUnique(std::move(scope));
  const std::vector<std::string> warnings = discoveryWarnings(in.Tests);
  json::List actions = discoveryActions(warnings, in.CommandRef);

  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(discoveryDraftReportKind);
  r.ReportID = in.DraftID;
  r.State = report::RecordState::passed;
  r.Summary["agentActionCount"] = static_cast<int64_t>(actions.size());
  r.Summary["candidateInventoryEntryCount"] = static_cast<int64_t>(in.Tests.size());
  r.Summary["discoveredTestCount"] = static_cast<int64_t>(in.Tests.size());
  r.Summary["fragileSelectorWarningCount"] = countPrefix(warnings, "selector_fragility:");
  r.Summary["missingAnchorWarningCount"] = countPrefix(warnings, "missing_declared_route_anchor:");
  r.Summary["missingDeclaredAssertionSignalWarningCount"] = countPrefix(warnings, "missing_declared_assertion_signal:");
  r.Summary["runnerKind"] = in.RunnerKind;
  r.Summary["warningCount"] = static_cast<int64_t>(warnings.size());
  r.Diagnostics.push_back({"agentActionPlan", json::Value(std::move(actions))});
  r.Diagnostics.push_back({"candidateInventory", discoveryCandidateInventory(in, scope)});
  r.Diagnostics.push_back({"warningClassifications", diagnosticClassifications(warnings, "warning")});
  r.Diagnostics.push_back({"warnings", textList(warnings)});
  r.RuleResults.push_back({"test_inventory.discovery_draft.input_admitted",
                           "passed",
                           "Discovery draft input used explicit caller-owned facts only.",
                           {}});
  r.RuleResults.push_back({"test_inventory.discovery_draft.candidate_only",
                           "passed",
                           "Discovery draft projection emits candidate route-only inventory rows that cannot close "
                           "semantic coverage.",
                           {}});
  r.NonClaims = textList(scope);
  return {std::move(r), 0};
}

}  // namespace corvane::testevidenceinventory
