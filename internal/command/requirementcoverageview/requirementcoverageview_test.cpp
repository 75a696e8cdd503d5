#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/errors/errortest.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcoverageview {
namespace {

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 24); }

json::Value fixture(std::string_view name) {
  const char* root = std::getenv("CORVANE_SOURCE_DIR");
  std::filesystem::path p = std::filesystem::path(root ? root : CORVANE_SOURCE_DIR) /
                            "internal/command/requirementcoverageview/testdata" / (std::string(name) + ".json");
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return decode(s.str());
}

json::Value& member(json::Value& v, std::string_view key) { return v.AsObject()[std::string(key)]; }

// A complete structured view input: source, bindings, inventory, universe, registry.
json::Value structuredInput() {
  json::Object o;
  o["schemaVersion"] = json::Value::Number("3");
  o["viewInputId"] = "demo.view";
  o["requirementSource"] = fixture("source");
  o["coverageUniverse"] = fixture("universe");
  o["ownerInvariantRegistry"] = fixture("registry");
  o["testEvidenceInventory"] = fixture("inventory");
  o["requirementProofBinding"] = fixture("bindings");
  return o;
}

// The same input with the compact contract and a local environment policy in place of the bindings.
json::Value compactInput() {
  json::Value v = structuredInput();
  v.AsObject().erase("requirementProofBinding");
  member(v, "compactProofContract") = fixture("compact");
  member(v, "localEnvironmentPolicy") = decode(R"({"authority":"caller_provided","localEnvironmentClasses":["ci"]})");
  for (auto& e : member(member(v, "testEvidenceInventory"), "entries").AsList())
    e.AsObject()["witnessRefs"] = json::List{};
  return v;
}

std::vector<std::string> texts(const json::Value& record, std::string_view key) {
  return stringArray(record.Find(key));
}

// Applies a change to a fresh structured input and derives the record.
json::Value derive(const std::function<void(json::Value&)>& change, bool compact = false) {
  json::Value in = compact ? compactInput() : structuredInput();
  change(in);
  return build(in);
}

const json::Value& rowOf(const json::Value& record, std::string_view key, std::string_view idKey, std::string_view id) {
  for (const auto& row : anyArray(record.Find(key)))
    if (stringValue(row.Find(idKey)) == id) return row;
  static const json::Value none;
  return none;
}

// The record with its rows' tests lists emptied: the record buildShared makes,
// whose rows name their tests by testIds alone.
json::Value withoutRowTests(json::Value record) {
  for (const char* rows : {"requirementCoverage", "ownerInvariantCoverage", "commandCoverage"})
    for (json::Value& row : member(record, rows).AsList()) row.AsObject()["tests"] = json::List{};
  return record;
}

json::Value& entryOf(json::Value& in, size_t i) {
  return member(member(in, "testEvidenceInventory"), "entries").AsList()[i];
}

// Binds the first binding's scenario a second time, to another witness with a
// test of its own.
void addSecondWitness(json::Value& in) {
  auto& bindings = member(member(in, "requirementProofBinding"), "bindings").AsList();
  json::Value second = bindings[0];
  second.AsObject()["witnessId"] = stringValue(bindings[0].Find("witnessId")) + "_undo";
  second.AsObject()["witnessPath"] = "tests/undo_test.cpp";
  bindings.push_back(second);
  auto& entries = member(member(in, "testEvidenceInventory"), "entries").AsList();
  json::Value entry = entries[0];
  entry.AsObject()["testId"] = "test.undo";
  entry.AsObject()["selector"] = "tests/undo_test.cpp::undoes";
  entry.AsObject()["sourcePath"] = "tests/undo_test.cpp";
  entry.AsObject()["witnessRefs"] = json::List{second.Find("witnessId")->AsString()};
  // The falsifier and oracle ids of a test are its own.
  for (std::string_view part : {"falsifier", "oracle"}) {
    auto found = entry.AsObject().find(part);
    if (found == entry.AsObject().end() || !found->second.IsObject()) continue;
    for (auto& [key, value] : found->second.AsObject()) {
      if (value.IsString() && key != "assertionSummary" && key != "expectedPublicOutcome" && key != "oracleKind")
        value = value.AsString() + ".undo";
    }
  }
  entries.push_back(entry);
}

TEST(Vocabulary, StrongestMappingAndCommandStates) {
  struct Case {
    std::vector<std::string> classes;
    std::string state, evidenceClass, commandState;
  };
  std::vector<Case> cases = {
      {{"routing_smoke_nonclaim", "declared_property_or_fuzz_route"},
       "mapped_to_declared_property_or_fuzz_route",
       "declared_property_or_fuzz_route",
       "command_owner_nonsemantic_evidence"},
      {{"declared_property_or_fuzz_route", "routing_smoke_nonclaim"},
       "mapped_to_declared_property_or_fuzz_route",
       "declared_property_or_fuzz_route",
       "command_owner_nonsemantic_evidence"},
      {{"benchmark", "declared_contract_admission_route"},
       "mapped_to_declared_contract_admission_route",
       "declared_contract_admission_route",
       "command_owner_nonsemantic_evidence"},
      {{"not_a_class"}, "missing_test_inventory", "", "missing_command_declared_semantic_falsifier_route"},
      {{}, "missing_test_inventory", "", "missing_command_declared_semantic_falsifier_route"},
      {{"routing_smoke_nonclaim"}, "route_only_nonclaim", "routing_smoke_nonclaim", "command_route_only_nonclaim"},
      {{"proof_route_candidate", "routing_smoke_nonclaim"},
       "proof_route_candidate_only",
       "proof_route_candidate",
       "command_proof_route_candidate_only"},
  };
  for (const auto& c : cases) {
    auto [state, cls] = strongestMappingState(c.classes);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(cls, c.evidenceClass);
    EXPECT_EQ(commandStateOf(c.classes), c.commandState);
  }
}

TEST(Vocabulary, CommandDiagnosticsAndClasses) {
  struct Case {
    std::string state, completeness;
    std::vector<std::string> failures, warnings;
  };
  std::vector<Case> cases = {
      {"command_owner_nonsemantic_evidence", "full_repository", {"nonsemantic_command_evidence:c"}, {}},
      {"command_owner_nonsemantic_evidence", "selected_paths_advisory", {}, {"nonsemantic_command_evidence:c"}},
      {"command_route_only_nonclaim", "full_repository", {}, {"command_route_only_nonclaim:c"}},
      {"missing_command_declared_semantic_falsifier_route",
       "selected_owner_surfaces",
       {"missing_command_declared_semantic_falsifier_route:c"},
       {}},
      {"command_declared_semantic_falsifier_route_present", "full_repository", {}, {}},
  };
  for (const auto& c : cases) {
    diagnosticLists d = commandCoverageDiagnostics("c", c.state, c.completeness);
    EXPECT_EQ(d.failures, c.failures) << c.state;
    EXPECT_EQ(d.warnings, c.warnings) << c.state;
  }
  std::vector<std::pair<std::string, std::string>> classes = {
      {"missing_test_inventory:input", "missing_declared_test_route"},
      {"not_applicable:REQ-A", "not_applicable_with_reason"},
      {"deferred_with_owner:REQ-A", "unclassified_gap"},
      {"dead_zone_advisory:unbound_code_surface:s", "declared_dead_zone"},
      {"command_route_only_nonclaim:c", "routing_smoke_only"},
      {"inventory_entry_owner_outside_scope:t:o", "owner_scope_violation"},
  };
  for (const auto& [text, cls] : classes) EXPECT_EQ(diagnosticClassID(text), cls) << text;
  json::List sorted = diagnosticClassifications({"dead_zone:x:y", "missing_test_inventory:input"}, "warning");
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(stringValue(sorted[0].Find("classificationId")), "declared_dead_zone");
}

TEST(Vocabulary, ClassificationsAreComparedInPlaceAsTheirText) {
  // The check compares the held list with the classifications without making
  // them; it must accept exactly what equal canonical text would.
  const std::vector<std::string> diagnostics = {"dead_zone:x:y", "missing_test_inventory:input",
                                                "unknown_requirement_ref:t:r", "a:b"};
  const json::Value made(diagnosticClassifications(diagnostics, "failure"));
  EXPECT_TRUE(sameClassifications(made, diagnostics, "failure"));
  EXPECT_EQ(stablejson::MarshalLayout(made, stablejson::kLayoutPretty),
            stablejson::MarshalLayout(decode(R"([
              {"classificationId": "declared_dead_zone", "diagnostic": "dead_zone:x:y", "severity": "failure"},
              {"classificationId": "missing_declared_test_route", "diagnostic": "missing_test_inventory:input",
               "severity": "failure"},
              {"classificationId": "unclassified_gap", "diagnostic": "a:b", "severity": "failure"},
              {"classificationId": "unknown_reference", "diagnostic": "unknown_requirement_ref:t:r",
               "severity": "failure"}])"),
                                      stablejson::kLayoutPretty));
  struct Case {
    std::string name;
    std::function<void(json::List&)> change;
  };
  const Case cases[] = {
      {"swapped", [](json::List& l) { std::swap(l[0], l[1]); }},
      {"one left out", [](json::List& l) { l.pop_back(); }},
      {"one more", [](json::List& l) { l.push_back(l.back()); }},
      {"other severity", [](json::List& l) { l[2].AsObject()["severity"] = "warning"; }},
      {"other class", [](json::List& l) { l[2].AsObject()["classificationId"] = "unknown_reference"; }},
      {"number text for a text", [](json::List& l) { l[3].AsObject()["diagnostic"] = json::Value::Number("1"); }},
      {"a fourth member", [](json::List& l) { l[0].AsObject()["z"] = "x"; }},
      {"a member for another",
       [](json::List& l) {
         l[0].AsObject().erase("severity");
         l[0].AsObject()["sev"] = "failure";
       }},
      {"not an object", [](json::List& l) { l[1] = json::Value("x"); }},
  };
  for (const auto& c : cases) {
    json::Value changed = made;
    c.change(changed.AsList());
    EXPECT_FALSE(sameClassifications(changed, diagnostics, "failure")) << c.name;
  }
  EXPECT_FALSE(sameClassifications(json::Value("x"), diagnostics, "failure"));
  EXPECT_TRUE(sameClassifications(json::Value(json::List{}), {}, "warning"));
}

TEST(Rows, OwnerSetFindsEveryOwnerInAnyOrder) {
  const std::vector<std::string> sorted = {"a", "a.b", "b", "team.z"};
  const std::vector<std::string> unsorted = {"team.z", "b", "a", "b", "a.b"};
  for (const auto* ids : {&sorted, &unsorted}) {
    // The same set from the texts and from a list of them, searched in place
    // where it ascends.
    const json::List list = admit::StringSliceToAny(*ids);
    for (const ownerSetType& owners : {ownerSetType(ids->begin(), ids->end()), ownerSetType(list)}) {
      for (std::string_view id : {"a", "a.b", "b", "team.z"}) EXPECT_EQ(owners.count(id), 1u) << id;
      for (std::string_view id : {"", "a.", "c", "team"}) EXPECT_EQ(owners.count(id), 0u) << id;
    }
  }
  EXPECT_EQ(ownerSetType().count("a"), 0u);
}

TEST(Vocabulary, ListPrimitives) {
  EXPECT_EQ(sortedText(decode(R"([" a", "b"])"), "ctx", false), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(errors::MessageOf([] { sortedRuleIDs(decode(R"([" a", "b"])"), "ctx", false); }),
            "ctx must be stable rule identifier text");
  EXPECT_EQ(errors::MessageOf([] { sortedRuleIDs(decode(R"(["b", "a"])"), "ctx", false); }),
            "ctx must be sorted and unique");
  EXPECT_EQ(errors::MessageOf([] { sortedRuleIDs(decode(R"({})"), "ctx", false); }), "ctx must be an array");
  EXPECT_EQ(errors::MessageOf([] { literal(decode(R"("x")"), "y", "ctx"); }), "ctx must be y");
  EXPECT_TRUE(sortedUnique({}).empty());
}

TEST(Admission, CoverageViewRefusals) {
  struct Case {
    std::string name;
    std::function<void(json::Value&)> change;
    std::string want;
  };
  auto universe = [](json::Value& in) -> json::Value& { return member(in, "coverageUniverse"); };
  std::vector<Case> cases = {
      {"unknown key", [](json::Value& in) { member(in, "extra") = 1; },
       "requirement coverage view input has unsupported field(s): extra"},
      {"schema version as text", [](json::Value& in) { member(in, "schemaVersion") = "3"; },
       "requirement coverage view schemaVersion must be 3"},
      {"schema version 3.0", [](json::Value& in) { member(in, "schemaVersion") = json::Value::Number("3.0"); },
       "requirement coverage view schemaVersion must be 3"},
      {"scope null", [](json::Value& in) { member(in, "options") = decode(R"({"scope":null})"); },
       "requirement coverage view options scope must be stable rule identifier text"},
      {"both proofs", [](json::Value& in) { member(in, "compactProofContract") = fixture("compact"); },
       "requirement coverage view requires exactly one of requirementProofBinding or compactProofContract"},
      {"no proof", [](json::Value& in) { member(in, "requirementProofBinding") = nullptr; },
       "requirement coverage view requires exactly one of requirementProofBinding or compactProofContract"},
      {"compact without policy",
       [](json::Value& in) {
         member(in, "requirementProofBinding") = nullptr;
         member(in, "compactProofContract") = fixture("compact");
       },
       "compact requirement coverage view requires localEnvironmentPolicy"},
      {"unsorted local classes",
       [](json::Value& in) {
         member(in, "localEnvironmentPolicy") =
             decode(R"({"authority":"caller_provided","localEnvironmentClasses":["b","a"]})");
       },
       "localEnvironmentPolicy localEnvironmentClasses must be sorted and unique"},
      {"secret-like local class",
       [](json::Value& in) {
         member(in, "localEnvironmentPolicy") = decode(
             R"({"authority":"caller_provided","localEnvironmentClasses":["ghp_abcdefghijklmnopqrstuvwxyz0123456789"]})");
       },
       "localEnvironmentPolicy localEnvironmentClasses must not contain secret-like values"},
      {"policy authority",
       [](json::Value& in) {
         member(in, "localEnvironmentPolicy") = decode(R"({"authority":"x","localEnvironmentClasses":[]})");
       },
       "localEnvironmentPolicy authority must be caller_provided"},
      {"binding spec path differs",
       [](json::Value& in) {
         member(member(in, "requirementProofBinding"), "requirements").AsList()[0].AsObject()["specPath"] = "spec.md";
       },
       "requirement coverage view proof binding: binding link disagrees with source-owned requirement fields"},
      {"binding requirement outside the source",
       [](json::Value& in) {
         auto& requirements = member(member(in, "requirementProofBinding"), "requirements").AsList();
         json::Value extra = requirements[1];  // not bound: it needs no binding of its own
         extra.AsObject()["requirementId"] = "REQ-CART-009";
         requirements.push_back(extra);
       },
       "requirement coverage view proof binding: binding link references a requirement outside admitted sources"},
      {"failed bindings",
       [](json::Value& in) { member(member(in, "requirementProofBinding"), "bindings").AsList().pop_back(); },
       "cannot build requirement coverage view from failed requirement proof bindings"},
      {"universe absent", [](json::Value& in) { in.AsObject().erase("coverageUniverse"); },
       "coverageUniverse must be an object"},
      {"universe version 1.0",
       [&](json::Value& in) { member(universe(in), "schemaVersion") = json::Value::Number("1.0"); },
       "coverageUniverse schemaVersion must be 1"},
      {"empty owners", [&](json::Value& in) { member(universe(in), "ownerIds") = json::List{}; },
       "coverageUniverse ownerIds must be non-empty"},
      {"surface path not clean",
       [&](json::Value& in) {
         member(universe(in), "codeSurfaces") =
             decode(R"([{"surfaceId":"a","ownerId":"team.checkout","path":"src/"}])");
       },
       "coverageUniverse codeSurfaces path must not escape the repository root"},
      {"duplicate owner/path",
       [&](json::Value& in) {
         member(universe(in), "codeSurfaces") = decode(
             R"([{"surfaceId":"b","ownerId":"team.checkout","path":"src"},{"surfaceId":"a","ownerId":"team.checkout","path":"src"}])");
       },
       "coverageUniverse codeSurfaces duplicate owner/path surface b and a"},
      // The first item that repeats one, in input order; within an item its id first.
      {"duplicate owner/path before a later duplicate id",
       [&](json::Value& in) {
         member(universe(in), "testSurfaces") = decode(
             R"([{"surfaceId":"c","ownerId":"team.checkout","path":"lib"},{"surfaceId":"b","ownerId":"team.checkout","path":"src"},)"
             R"({"surfaceId":"a","ownerId":"team.checkout","path":"src"},{"surfaceId":"c","ownerId":"team.checkout","path":"x"}])");
       },
       "coverageUniverse testSurfaces duplicate owner/path surface b and a"},
      {"duplicate id and owner/path in one item",
       [&](json::Value& in) {
         member(universe(in), "specSurfaces") = decode(
             R"([{"surfaceId":"a","ownerId":"team.checkout","path":"src"},{"surfaceId":"a","ownerId":"team.checkout","path":"src"}])");
       },
       "coverageUniverse specSurfaces duplicate surfaceId a"},
      {"undeclared owner after all lists",
       [&](json::Value& in) {
         member(universe(in), "codeSurfaces") = decode(
             R"([{"surfaceId":"z","ownerId":"team.x","path":"z"},{"surfaceId":"y","ownerId":"team.y","path":"y"}])");
         member(universe(in), "testSurfaces") = json::Value("bad");
       },
       "coverageUniverse testSurfaces must be an array"},
      {"undeclared owner, smallest id",
       [&](json::Value& in) {
         member(universe(in), "codeSurfaces") = decode(
             R"([{"surfaceId":"z","ownerId":"team.x","path":"z"},{"surfaceId":"y","ownerId":"team.y","path":"y"}])");
       },
       "coverageUniverse codeSurfaces ownerId team.y must reference coverageUniverse ownerIds"},
      {"duplicate invariant",
       [](json::Value& in) {
         auto& list = member(member(in, "ownerInvariantRegistry"), "invariants").AsList();
         list.push_back(list[0]);
       },
       "ownerInvariantRegistry ownerInvariantIds must be sorted and unique"},
      {"blank summary",
       [](json::Value& in) {
         member(member(in, "ownerInvariantRegistry"), "invariants").AsList()[0].AsObject()["summary"] = "  ";
       },
       "ownerInvariantRegistry summary must be non-empty text"},
  };
  const std::vector<Case> nonClaims = {
      {"universe non-claims unsorted",
       [universe](json::Value& in) { member(universe(in), "nonClaims") = decode(R"(["b","a"])"); },
       "coverageUniverse nonClaims must be sorted and unique"},
      {"universe non-claims repeated",
       [universe](json::Value& in) { member(universe(in), "nonClaims") = decode(R"(["a","a"])"); },
       "coverageUniverse nonClaims must be sorted and unique"},
      {"universe non-claims empty", [universe](json::Value& in) { member(universe(in), "nonClaims") = json::List{}; },
       "coverageUniverse nonClaims must be non-empty"},
      {"universe non-claims missing", [universe](json::Value& in) { universe(in).AsObject().erase("nonClaims"); },
       "coverageUniverse nonClaims must be an array"},
      {"universe non-claim blank",
       [universe](json::Value& in) { member(universe(in), "nonClaims") = decode(R"([" "])"); },
       "coverageUniverse nonClaims must be non-empty text"},
  };
  cases.insert(cases.end(), nonClaims.begin(), nonClaims.end());
  for (const auto& c : cases) {
    EXPECT_EQ(errors::MessageOf([&] { derive(c.change); }), c.want) << c.name;
    // The check that keeps no record refuses alike.
    json::Value in = structuredInput();
    c.change(in);
    EXPECT_EQ(errors::MessageOf([&] { CheckDerivable(in); }), c.want) << c.name;
    // So does the admission that takes parts out of the document it owns.
    EXPECT_EQ(errors::MessageOf([&] { admitCompositeInputReleasingParts(in); }), c.want) << c.name;
  }
}

// The universe's lists are read in place, in the document or as references to
// its texts; an item admitted in another form than it is written (a padded
// non-claim) is held trimmed either way.
TEST(Admission, UniverseListsAreAdmittedAlikeInPlaceAndByReference) {
  json::Value doc = structuredInput();
  member(member(doc, "coverageUniverse"), "nonClaims") = decode(R"([" Padded. ", "Plain."])");
  const json::Value kept = doc;
  const compositeInput referenced = admitCompositeInput(kept);
  const json::List want = decode(R"(["Padded.", "Plain."])").AsList();
  EXPECT_EQ(referenced.CoverageUniverse.NonClaims, want);
  // A text admitted as written is the document's own, not a copy of it.
  const json::Value& plain = kept.Find("coverageUniverse")->Find("nonClaims")->AsList()[1];
  EXPECT_EQ(&referenced.CoverageUniverse.NonClaims[1].AsString(), &plain.AsString());
  const json::Value& owner = kept.Find("coverageUniverse")->Find("ownerIds")->AsList()[0];
  EXPECT_EQ(&referenced.CoverageUniverse.OwnerIDs[0].AsString(), &owner.AsString());
  const compositeInput owned = admitCompositeInputReleasingParts(doc);
  EXPECT_EQ(owned.CoverageUniverse.NonClaims, want);
  EXPECT_EQ(owned.CoverageUniverse.OwnerIDs, referenced.CoverageUniverse.OwnerIDs);
  EXPECT_TRUE(doc.Find("coverageUniverse")->Find("nonClaims")->IsNull());
  EXPECT_EQ(stablejson::MarshalLayout(withoutRowTests(build(kept)), "pretty"),
            stablejson::MarshalLayout(buildShared(json::Value(kept)).Record, "pretty"));
}

// The record's non-claims merge the fixed ones, the universe's, the source's
// and the inventory's: every text once, ascending, whichever lists share it.
TEST(Derivation, NonClaimsAreMergedOnceInOrder) {
  const std::string fixedText = std::string(defaultNonClaims()[0]);
  const json::Value record = derive([&](json::Value& in) {
    member(member(in, "coverageUniverse"), "nonClaims") =
        json::List{json::Value("B shared."), json::Value("D universe."), json::Value(fixedText)};
    member(member(in, "testEvidenceInventory"), "nonClaims") =
        json::List{json::Value("A inventory."), json::Value("B shared."), json::Value("D universe.")};
  });
  const json::List& got = record.Find("nonClaims")->AsList();
  std::vector<std::string> texts;
  for (const json::Value& v : got) texts.push_back(v.AsString());
  for (std::string_view want :
       {std::string_view("A inventory."), std::string_view("B shared."), std::string_view("D universe."),
        std::string_view("Refunds are not covered."), std::string_view(fixedText)})
    EXPECT_EQ(std::count(texts.begin(), texts.end(), want), 1) << want;
  EXPECT_TRUE(std::adjacent_find(texts.begin(), texts.end(), std::greater_equal<>()) == texts.end());
}

// The readers that keep references, or nothing, refuse as the list admitter
// they stand for does, and the referring one holds what it holds.
TEST(Admission, InPlaceListReadersRefuseAsTheListAdmitter) {
  const std::vector<std::string> inputs = {
      R"("a")",         R"([])",         R"(["a", 1])",   R"(["a", " "])",     R"(["b", " a"])",
      R"([" a", "b"])", R"(["a", "a"])", R"(["a", "b"])", R"(["x.1", "x.2"])", R"(["B", "a"])"};
  for (bool allowEmpty : {false, true})
    for (const admit::TextListPolicy& policy : {sortedTextPolicy(allowEmpty), sortedRuleIDPolicy(allowEmpty)})
      for (const std::string& text : inputs) {
        const json::Value raw = decode(text);
        std::vector<std::string> want;
        const std::string refusal = errors::MessageOf([&] { want = admit::TextList(raw, "l", policy); });
        std::vector<std::string> got;
        EXPECT_EQ(errors::MessageOf([&] {
                    for (const json::Value& v : sharedTextList(raw, "l", policy)) got.push_back(v.AsString());
                  }),
                  refusal)
            << text;
        EXPECT_EQ(got, want) << text;
        EXPECT_EQ(errors::MessageOf([&] { checkTextList(raw, "l", policy); }), refusal) << text;
        if (policy.item == admit::RuleID) {
          EXPECT_EQ(errors::MessageOf([&] { sortedRuleIDs(raw, "l", allowEmpty); }), refusal) << text;
        }
      }
}

TEST(Admission, ScenarioLinkFailureIsTheFirstByRequirementThenScenario) {
  // The source ties SCN-CART to REQ-CART-001 only, so a binding of REQ-CART-003
  // to it disagrees with the source.
  std::string err = errors::MessageOf([] {
    derive([](json::Value& in) {
      auto& b = member(member(in, "requirementProofBinding"), "bindings").AsList();
      b[1].AsObject()["scenarioId"] = "SCN-CART";  // REQ-CART-003 is not a requirement of SCN-CART
    });
  });
  EXPECT_THAT(err, testing::StartsWith("scenario link disagrees with its admitted source: "));
}

TEST(Derivation, BothProofModesPassOnCompleteFixtures) {
  for (bool compact : {false, true}) {
    json::Value record = derive([](json::Value&) {}, compact);
    EXPECT_EQ(stringValue(record.Find("state")), "passed") << compact;
    EXPECT_EQ(record.AsObject().size(), 32u);
    EXPECT_EQ(stringValue(record.Find("proofMode")), compact ? "compact" : "structured");
    EXPECT_EQ(stringValue(record.Find("bindingId")), compact ? "" : "demo.bindings");
    EXPECT_EQ(stringValue(record.Find("contractId")), compact ? "demo.contract" : "");
    const json::Value& row = rowOf(record, "requirementCoverage", "requirementId", "REQ-CART-001");
    EXPECT_EQ(row.AsObject().size(), compact ? 21u : 22u);
    EXPECT_EQ(stringValue(row.Find("coverageState")), "mapped_to_declared_semantic_falsifier_route");
    EXPECT_EQ(stringArray(row.Find("commandIds")), std::vector<std::string>{"unit"});
    if (compact) {
      EXPECT_EQ(anyArray(row.Find("declaredWitnessRoutes")).size(), 2u);
    }
    EXPECT_EQ(texts(record, "warnings"), (std::vector<std::string>{"missing_proof_binding_route:REQ-CART-002",
                                                                   "missing_proof_binding_route:REQ-CART-004"}));
    BuildResult r = BuildJSON(compact ? compactInput() : structuredInput(), {});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(errors::MessageOf([&] { CheckDerivable(compact ? compactInput() : structuredInput()); }), "");
  }
}

TEST(Derivation, Diagnostics) {
  struct Case {
    std::string name;
    std::function<void(json::Value&)> change;
    std::vector<std::string> failures, warnings;  // expected subsets
    std::vector<std::string> absentFailures = {};
  };
  auto universe = [](json::Value& in) -> json::Value& { return member(in, "coverageUniverse"); };
  std::vector<Case> cases = {
      {"no inventory",
       [](json::Value& in) { in.AsObject().erase("testEvidenceInventory"); },
       {"missing_test_inventory:REQ-CART-001", "missing_command_declared_semantic_falsifier_route:unit",
        "dead_zone:unbound_test_surface:test.cart"},
       {"missing_test_inventory:input", "missing_owner_invariant_inventory:inv.cart"}},
      {"advisory completeness turns gaps into warnings",
       [&](json::Value& in) {
         in.AsObject().erase("testEvidenceInventory");
         member(universe(in), "completenessDeclaration") = "selected_paths_advisory";
       },
       {},
       {"missing_test_inventory:REQ-CART-001", "missing_command_declared_semantic_falsifier_route:unit",
        "dead_zone_advisory:unbound_test_surface:test.cart"}},
      {"full repository names out-of-scope requirements",
       [&](json::Value& in) { member(universe(in), "completenessDeclaration") = "full_repository"; },
       {"full_repository_source_requirement_outside_owner_scope:REQ-PAY-001",
        "full_repository_source_requirement_outside_owner_scope:REQ-PAY-002"},
       {}},
      {"entry outside owner scope and unknown refs",
       [](json::Value& in) {
         auto& e = entryOf(in, 0).AsObject();
         e["ownerId"] = "team.pay";
         e["requirementRefs"] = decode(R"(["REQ-CART-001","REQ-PAY-001"])");
         e["commandRefs"] = decode(R"(["nightly","unit"])");
       },
       {"inventory_entry_owner_outside_scope:test.cart:team.pay", "unknown_requirement_ref:test.cart:REQ-PAY-001",
        "unknown_command_or_witness_ref:test.cart:nightly"},
       {}},
      {"route-only command is a warning",
       [](json::Value& in) {
         for (auto& e : member(member(in, "testEvidenceInventory"), "entries").AsList()) {
           e.AsObject()["evidenceClass"] = "routing_smoke_nonclaim";
           e.AsObject()["requirementRefs"] = json::List{};
           e.AsObject()["ownerInvariantRefs"] = json::List{};
           e.AsObject().erase("falsifier");
         }
       },
       {"missing_test_inventory:REQ-CART-001"},
       {"command_route_only_nonclaim:unit"}},
      {"benchmark command is nonsemantic",
       [](json::Value& in) {
         entryOf(in, 0).AsObject()["evidenceClass"] = "benchmark";
         entryOf(in, 0).AsObject().erase("falsifier");
       },
       {"benchmark_advisory_missing_policy:REQ-CART-001"},
       {"missing_owner_invariant_inventory:inv.cart"},
       {"nonsemantic_command_evidence:unit"}},
  };
  for (const auto& c : cases) {
    json::Value record = derive(c.change);
    std::vector<std::string> failures = texts(record, "failures"), warnings = texts(record, "warnings");
    for (const auto& f : c.failures) EXPECT_THAT(failures, testing::Contains(f)) << c.name;
    for (const auto& w : c.warnings) EXPECT_THAT(warnings, testing::Contains(w)) << c.name;
    for (const auto& f : c.absentFailures) EXPECT_THAT(failures, testing::Not(testing::Contains(f))) << c.name;
    EXPECT_EQ(stringValue(record.Find("state")), failures.empty() ? "passed" : "failed") << c.name;
    EXPECT_TRUE(wireCountEquals(*record.Find("failureCount"), static_cast<int64_t>(failures.size())));
  }
}

TEST(Derivation, FailedInventoryStillListsTests) {
  json::Value record = derive([](json::Value& in) {
    // Two falsifiers of one dominance group fail the inventory's own classification.
    auto& f = entryOf(in, 1).AsObject()["falsifier"].AsObject();
    f["negativeCaseId"] = "neg.cart";
    f["wrongImplementationClassId"] = "wrong.cart";
    f["dominanceGroup"] = "group.cart";
  });
  EXPECT_THAT(texts(record, "failures"), testing::Contains("test_inventory_failed:demo.inventory"));
  const json::Value& row = rowOf(record, "requirementCoverage", "requirementId", "REQ-CART-001");
  EXPECT_EQ(stringValue(row.Find("coverageState")), "missing_test_inventory");
  EXPECT_EQ(stringArray(row.Find("testIds")), std::vector<std::string>{"test.cart"});
  const json::Value& command = rowOf(record, "commandCoverage", "commandId", "unit");
  EXPECT_EQ(stringValue(command.Find("coverageState")), "command_declared_semantic_falsifier_route_present");
  EXPECT_EQ(BuildJSON(structuredInput(), {}).ExitCode, 0);
}

TEST(Derivation, UnmappedTestsAndBasisDigest) {
  json::Value record = derive([](json::Value& in) {
    auto& e = entryOf(in, 1).AsObject();
    e["requirementRefs"] = json::List{};
    e["commandRefs"] = json::List{};
    e["witnessRefs"] = json::List{};
  });
  const json::List& unmapped = anyArray(record.Find("unmappedTests"));
  ASSERT_EQ(unmapped.size(), 1u);
  EXPECT_EQ(unmapped[0].AsObject().size(), 21u);
  EXPECT_EQ(stringValue(unmapped[0].Find("testId")), "test.remove");
  // The digest does not depend on the entry order.
  tei::Result inv = tei::Evaluate(fixture("inventory"));
  std::vector<tei::Entry> reversed(inv.Inventory.Entries.rbegin(), inv.Inventory.Entries.rend());
  EXPECT_EQ(testInventoryProjectionDigest(reversed), testInventoryProjectionDigest(inv.Inventory.Entries));
  // A test written from its entry has the bytes of its projection's value.
  for (const tei::Entry& e : inv.Inventory.Entries) {
    std::string bytes;
    const std::function<void(std::string_view)> add = [&](std::string_view piece) { bytes += piece; };
    stablejson::PieceBuffer out(add);
    stablejson::TextEmitter emitter(stablejson::kLayoutPretty, out);
    emitTestEntry(emitter, e);
    emitter.Finish();
    EXPECT_EQ(bytes, stablejson::MarshalLayout(testEntryToAny(e), "pretty")) << e.TestID;
  }
  json::Value none = derive([](json::Value& in) { in.AsObject().erase("testEvidenceInventory"); });
  EXPECT_TRUE(none.Find("coverageBasis")->Find("testInventoryDigest")->IsNull());
  EXPECT_TRUE(none.Find("testInventoryId")->IsNull());
}

TEST(Derivation, WireCountEquals) {
  struct Case {
    json::Value value;
    int64_t expected;
    bool want;
  };
  std::vector<Case> cases = {{json::Value::Number("0"), 0, true},    {json::Value::Number("00"), 0, false},
                             {json::Value::Number("-0"), 0, false},  {json::Value("0"), 0, false},
                             {json::Value(int64_t{3}), 3, true},     {json::Value::Number("3"), 3, true},
                             {json::Value::Number("3.0"), 3, false}, {json::Value(), 0, false}};
  for (const auto& c : cases) EXPECT_EQ(wireCountEquals(c.value, c.expected), c.want);
}

TEST(Projection, CompactRoutesAndScenariosAreSorted) {
  const json::Value doc = compactInput();
  compositeInput in = admitCompositeInput(doc);
  const proofRequirement& rec = in.Proof.Requirements.at("REQ-CART-001");
  ASSERT_EQ(rec.Scenarios.size(), 1u);
  ASSERT_EQ(rec.DeclaredWitnessRoutes().size(), 2u);
  EXPECT_LT(rec.DeclaredWitnessRoutes()[0].witnessRouteID(), rec.DeclaredWitnessRoutes()[1].witnessRouteID());
  EXPECT_EQ(rec.VerifyCommands, (std::vector<std::string>{"make test", "make test-neg", "make verify"}));
  EXPECT_TRUE(rec.ProofState.empty());
  EXPECT_TRUE(rec.WitnessRefs.empty());
  // The local classes reach only the resolver's preconditioned mark.
  json::Value other = compactInput();
  member(other, "localEnvironmentPolicy") = decode(R"({"authority":"caller_provided","localEnvironmentClasses":[]})");
  EXPECT_EQ(stablejson::MarshalLayout(build(other), "pretty"),
            stablejson::MarshalLayout(build(compactInput()), "pretty"));
}

TEST(Projection, ReleasingTheBindingsAdmitsTheSameInput) {
  // The view's own admission frees the document's bindings once they are
  // admitted; the record made from what it admits is the record made from
  // the admission that keeps them, and a failure is the same failure.
  for (bool compact : {false, true}) {
    json::Value doc = compact ? compactInput() : structuredInput();
    const compositeInput released = admitCompositeInputReleasingBindings(doc);
    const json::Value* bindings = doc.Find("requirementProofBinding");
    EXPECT_TRUE(bindings == nullptr || bindings->IsNull()) << compact;
    EXPECT_EQ(released.Proof.Requirements.size(),
              admitCompositeInput(compact ? compactInput() : structuredInput()).Proof.Requirements.size());
    json::Value parts = compact ? compactInput() : structuredInput();
    EXPECT_EQ(admitCompositeInputReleasingParts(parts).CoverageUniverse.NonClaims,
              admitCompositeInput(compact ? compactInput() : structuredInput()).CoverageUniverse.NonClaims);
    EXPECT_EQ(stablejson::MarshalLayout(buildShared(compact ? compactInput() : structuredInput()).Record, "pretty"),
              stablejson::MarshalLayout(withoutRowTests(build(compact ? compactInput() : structuredInput())), "pretty"))
        << compact;
  }
  json::Value bad = structuredInput();
  member(bad, "compactProofContract") = *compactInput().Find("compactProofContract");
  const json::Value badCopy = bad;
  EXPECT_EQ(errors::MessageOf([&] { admitCompositeInputReleasingBindings(bad); }),
            errors::MessageOf([&] { admitCompositeInput(badCopy); }));
}

// The record whose failures and warnings are held beside it, its command rows
// referring to them, is the record that holds them itself, whether the command
// diagnostics are failures or (advisory) warnings.
TEST(Projection, HeldDiagnosticsGiveTheSameRecord) {
  for (const char* completeness : {"selected_owner_surfaces", "selected_paths_advisory"}) {
    json::Value in = structuredInput();
    member(member(in, "coverageUniverse"), "commandRefs") = decode(R"(["deploy","nightly","unit"])");
    member(member(in, "coverageUniverse"), "completenessDeclaration") = completeness;
    const json::Value built = build(in);
    const sharedRecord shared = buildShared(json::Value(in));
    EXPECT_EQ(stablejson::MarshalLayout(shared.Record, "pretty"),
              stablejson::MarshalLayout(withoutRowTests(built), "pretty"))
        << completeness;
    const json::Value& deploy = rowOf(built, "commandCoverage", "commandId", "deploy");
    EXPECT_EQ(texts(deploy, "failures").empty(), std::string_view(completeness) == advisoryCompleteness)
        << completeness;
  }
}

TEST(Projection, ACopiedCompactProjectionReadsLiveBindings) {
  // The scenarios read their texts in the admitted bindings: a copy of the
  // projection keeps them alive after the input it was admitted with is gone.
  proofProjection copy;
  {
    const compositeInput in = admitCompositeInput(compactInput());
    copy = in.Proof;
  }
  const proofRequirement& rec = copy.Requirements.at("REQ-CART-001");
  ASSERT_EQ(rec.Scenarios.size(), 1u);
  EXPECT_EQ(rec.Scenarios[0].requirementID(), "REQ-CART-001");
  EXPECT_EQ(declaredWitnessRoutesToAny(rec.DeclaredWitnessRoutes()).size(), 2u);
}

TEST(Projection, RequirementCommandIdsAreTheUnionOfItsScenarios) {
  // A requirement's command ids are held once, in the scenario whose list
  // covers every other's, and otherwise gathered: either way the row lists
  // their sorted union.
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> commands;  // of each witness of REQ-CART-001
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"one witness", {{"unit"}}, {"unit"}},
      {"covered by the first", {{"lint", "unit"}, {"unit"}}, {"lint", "unit"}},
      {"covered by the last", {{"unit"}, {"lint", "unit"}}, {"lint", "unit"}},
      {"disjoint", {{"unit"}, {"lint"}}, {"lint", "unit"}},
      {"longest not covering", {{"lint", "unit"}, {"zeta"}}, {"lint", "unit", "zeta"}},
  };
  for (const auto& c : cases) {
    json::Value doc = structuredInput();
    json::Value& bindings = member(doc, "requirementProofBinding");
    json::List& rows = member(bindings, "bindings").AsList();
    const json::Value first = rows[0];
    rows.erase(rows.begin());
    for (size_t i = 0; i < c.commands.size(); ++i) {
      json::Value row = first;
      member(row, "witnessId") = "cart_test_" + std::to_string(i);
      member(row, "commandIds") = admit::StringSliceToAny(c.commands[i]);
      rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(i), std::move(row));
    }
    // Every command is declared once and named by a binding (REQ-CART-003 names "unit").
    std::set<std::string> named = {"unit"};
    for (const auto& list : c.commands) named.insert(list.begin(), list.end());
    json::List commands;
    for (const std::string& id : named)
      commands.push_back(json::Object{{"command", json::Value("make test")},
                                      {"commandId", json::Value(id)},
                                      {"environmentClasses", json::List{json::Value("ci")}}});
    member(bindings, "witnessCommands") = std::move(commands);
    const compositeInput in = admitCompositeInput(doc);
    EXPECT_EQ(in.Proof.Requirements.at("REQ-CART-001").commandIDs(), c.want) << c.name;
    const json::Value record = build(doc);
    for (const auto& row : anyArray(record.Find("requirementCoverage")))
      if (stringValue(row.Find("requirementId")) == "REQ-CART-001")
        EXPECT_EQ(stringArray(row.Find("commandIds")), c.want) << c.name;
  }
}

TEST(Projection, CompactRoutesKeepTheDeclaredResolutionOrder) {
  // The fixture declares index 0 for the positive and 1 for the falsification witness of REQ-CART-001.
  const json::Value doc = compactInput();
  compositeInput in = admitCompositeInput(doc);
  std::map<std::string, int64_t> byRole;
  for (const compactRoute& r : in.Proof.Requirements.at("REQ-CART-001").DeclaredWitnessRoutes())
    byRole[r.role()] = r.witness().ResolutionOrderIndex();
  EXPECT_EQ(byRole, (std::map<std::string, int64_t>{{"falsification", 1}, {"positive", 0}}));

  // The index reaches the routes only through the contract's admission, which
  // refuses a malformed index rather than reading it as 0.
  struct Case {
    std::string falsificationIndex;  // JSON text of the cell
    std::string want;                // the error, empty for success
  };
  const std::string refused =
      "compact requirement proof binding row #1 falsification_witness resolution_order_index must be a JSON-safe "
      "non-negative integer";
  std::vector<Case> cases = {
      {"7", ""},       {"9007199254740991", ""}, {"null", refused}, {"\"1\"", refused},
      {"-1", refused}, {"1.0", refused},         {"1e0", refused},  {"9007199254740992", refused},
  };
  for (const auto& c : cases) {
    json::Value doc = compactInput();
    json::List& rows = member(member(doc, "compactProofContract"), "bindings").AsList();
    ASSERT_EQ(rows[0].AsList()[0], json::Value("REQ-CART-001"));
    rows[0].AsList()[8].AsList()[3] = decode(c.falsificationIndex);
    if (c.want.empty()) {
      int64_t got = -1;
      const auto admitted = admitCompositeInput(doc);
      for (const compactRoute& r : admitted.Proof.Requirements.at("REQ-CART-001").DeclaredWitnessRoutes())
        if (r.role() == "falsification") got = r.witness().ResolutionOrderIndex();
      EXPECT_EQ(std::to_string(got), c.falsificationIndex);
    } else {
      EXPECT_EQ(errors::MessageOf([&] { admitCompositeInput(doc); }), c.want) << c.falsificationIndex;
    }
  }
}

TEST(Rendering, MarkdownOfAnEmptyRecordAndEscaping) {
  json::Value empty = json::Object{};
  std::string md = markdown(empty);
  EXPECT_THAT(
      md, testing::HasSubstr("Requirements: 0\nOwner invariants: 0\nCommands: 0\nFailures: 0\nWarnings: 0\n\n"
                             "## Requirements\n\n## Owner Invariants\n\n## Command Coverage\n\n\n## Dead Zones\n\n\n"
                             "## Failures\n\n\n## Warnings\n\n\n## Source-Local Non-Claim Definitions\n\n\n"
                             "## View Non-Claims\n\n"));
  EXPECT_EQ(md.back(), '\n');
  json::Value record = decode(R"({"requirementCoverage":[{"requirementId":"REQ-A","ownerId":"team_a <x>",
      "invariant":"  two\n lines  ","testIds":[]}],"commandCoverage":[{"commandId":"a`b","coverageState":"s"}],
      "ownerInvariantCoverage":[{"ownerInvariantId":"inv","sourcePath":""}],"requirementCoverageCount":"1"})");
  md = markdown(record);
  EXPECT_THAT(md, testing::HasSubstr("- Owner: team\\_a &lt;x&gt;\n"));
  EXPECT_THAT(md, testing::HasSubstr("\n\ntwo lines\n\n"));
  EXPECT_THAT(md, testing::HasSubstr("- Tests: none\n"));
  EXPECT_THAT(md, testing::HasSubstr("- Witness selectors: none\n"));
  EXPECT_THAT(md, testing::HasSubstr("- ``a`b``: s; tests: none\n"));
  EXPECT_THAT(md, testing::HasSubstr("- Source: ``\n"));
  EXPECT_THAT(md, testing::HasSubstr("Requirements: 0\n"));  // number text is not an integer
  BuildResult r = BuildMarkdown(structuredInput());
  EXPECT_EQ(r.Value.AsString(), markdown(build(structuredInput())) + "\n");
}

TEST(Rendering, HtmlShowsDefinitionsOnceEscaped) {
  // The definitions block is mark-up already: it must reach the page as a
  // details element, with the statement escaped exactly once.
  json::Value record = decode(R"({"nonClaimDefinitions":[{"nonClaimId":"NCL-A","statement":"a <b> & c"}],
      "requirementCoverage":[{"requirementId":"REQ-B","ownerId":"b"},{"requirementId":"REQ-A","ownerId":"B"},
                             {"requirementId":"REQ-C","ownerId":"b"}]})");
  std::string page = html(record);
  EXPECT_THAT(page, testing::HasSubstr("<details><summary>Non-claim definitions</summary>"));
  EXPECT_THAT(page, testing::HasSubstr("a &lt;b&gt; &amp; c"));
  EXPECT_THAT(page, testing::Not(testing::HasSubstr("&amp;lt;")));
  EXPECT_THAT(page, testing::HasSubstr("2 requirement(s)"));
  EXPECT_THAT(page, testing::HasSubstr("1 requirement(s)"));
  BuildResult r = BuildHTML(structuredInput());
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Value.AsString(), html(build(structuredInput())));
}

TEST(Envelope, FailuresBeyondTwelveAreCutByTheBuilderWithAnOmission) {
  struct Case {
    int failures;
    size_t blockers, commands;
    bool omission;
  };
  std::vector<Case> cases = {{0, 0, 0, false}, {3, 3, 1, false}, {12, 12, 1, false}, {15, 12, 1, true}};
  for (const auto& c : cases) {
    json::Object record;
    json::List failures;
    for (int i = 0; i < c.failures; ++i)
      failures.emplace_back(errors::Format("dead_zone:unbound_code_surface:s%03d", {i}));
    record["failures"] = failures;
    record["state"] = c.failures ? "failed" : "passed";
    record["viewInputId"] = "demo.view";
    json::Value env = agentEnvelope(record, cliexec::Renderer());
    const json::List& blockers = anyArray(env.Find("blockedPreconditions"));
    EXPECT_EQ(blockers.size(), c.blockers) << c.failures;
    if (!blockers.empty()) {
      EXPECT_EQ(stringValue(blockers[0].Find("preconditionId")), "tessal.coverage.blocker.001");
    }
    EXPECT_EQ(anyArray(env.Find("commands")).size(), c.commands);
    EXPECT_EQ(!anyArray(env.Find("omitted")).empty(), c.omission) << c.failures;
    EXPECT_EQ(stringValue(env.Find("sourceReport")->Find("reportId")), "demo.view");
  }
  Options withEnvelope;
  withEnvelope.AgentEnvelope = true;
  json::Value in = structuredInput();
  in.AsObject().erase("testEvidenceInventory");
  BuildResult r = BuildJSON(in, withEnvelope);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Value.Find("envelopeId"), nullptr);
}

TEST(Runner, FlagRefusals) {
  struct Case {
    std::string command;
    std::vector<std::string> args;
    std::string want;
  };
  const std::string cov = "requirement-coverage-view";
  std::vector<Case> cases = {
      {cov, {"--input", "a", "--input", "b"}, "requirement-coverage-view requires --input <path|->"},
      {cov, {"--input", ""}, "requirement-coverage-view requires --input <path|->"},
      {cov, {}, "requirement-coverage-view requires --input <path|->"},
      {cov, {"--format", "markdown", "--agent-envelope", "--input", "a"}, "--agent-envelope requires --format json"},
      {cov,
       {"--input", "a", "--input-pointer", "", "--input-pointer", "/x"},
       "--input-pointer requires a JSON pointer"},
      {cov, {"--input", "a", "--format"}, "--format must be json, markdown, or html"},
      {cov, {"--output", "x", "--input", "a"}, "--output is valid only for requirement-spec-tree-view"},
      {"requirement-source-view",
       {"--agent-envelope", "--input", "a"},
       "--agent-envelope is valid only for a-view, requirement-coverage-view"},
      {"requirement-spec-tree-view",
       {"--input", "a", "--output", "-"},
       "--output requires a repository-relative POSIX path other than -"},
      {"requirement-proof-view",
       {"--input", "a", "--local-environment-class", "ci", "--empty-local-environment-policy"},
       "--local-environment-class and --empty-local-environment-policy are mutually exclusive"},
      {"requirement-proof-view", {"--input", "a", "--scope", "tree"}, "--scope must be graph or slice"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(errors::MessageOf([&] {
                ParseRequirementViewArgs(c.command, c.args, {"requirement-coverage-view", "a-view"});
              }),
              c.want)
        << c.args.size();
  RequirementViewArgs a = ParseRequirementViewArgs(cov, {"--input", "-", "--input-pointer", ""}, {});
  EXPECT_EQ(a.InputPath, "-");
  EXPECT_EQ(a.Format, "json");
  RequirementViewArgs proof;
  EXPECT_EQ(ProofViewInputRefusal(decode(R"({"contract_id":"x"})"), proof),
            "compact requirement-proof-view requires --local-environment-class or --empty-local-environment-policy");
  proof.EmptyLocalEnvironmentPolicy = true;
  EXPECT_EQ(ProofViewInputRefusal(decode(R"({"contract_id":"x"})"), proof), "");
  EXPECT_EQ(ProofViewInputRefusal(decode(R"({"bindingId":"x"})"), proof),
            "--local-environment-class and --empty-local-environment-policy are valid only for compact "
            "requirement-proof-view input");
}

TEST(Shape, RefusesStructuralFaults) {
  struct Case {
    std::string name;
    bool compact;
    std::function<void(json::Value&)> change;
    std::string want;
  };
  auto row0 = [](json::Value& r) -> json::Object& { return member(r, "requirementCoverage").AsList()[0].AsObject(); };
  std::vector<Case> cases = {
      {"compact bindingId", true, [](json::Value& r) { member(r, "bindingId") = "x"; },
       "requirement coverage output.bindingId must be the declared text literal"},
      {"structured contractId", false, [](json::Value& r) { member(r, "contractId") = "x"; },
       "requirement coverage output.contractId must be the declared text literal"},
      {"unknown proof mode", false, [](json::Value& r) { member(r, "proofMode") = "partial"; },
       "requirement coverage output.proofMode must be a declared discriminator value"},
      {"command state on a requirement row", false,
       [&](json::Value& r) { row0(r)["coverageState"] = "command_route_only_nonclaim"; },
       "requirement coverage output.requirementCoverage[0].coverageState must be a declared enum value"},
      {"negative scenario count", false, [&](json::Value& r) { row0(r)["scenarioCount"] = -1; },
       "requirement coverage output.requirementCoverage[0].scenarioCount must be a canonical int64 integer at least 0"},
      {"empty non-claims", false, [](json::Value& r) { member(r, "nonClaims") = json::List{}; },
       "requirement coverage output.nonClaims must be non-empty"},
      {"upper-case digest", false,
       [](json::Value& r) {
         std::string& d = member(r, "sourceDigest").AsString();
         d = "sha256:" + std::string(64, 'A');
       },
       "requirement coverage output.sourceDigest must match the declared text grammar"},
      {"compact row with proofState", true, [&](json::Value& r) { row0(r)["proofState"] = ""; },
       "requirement coverage output.requirementCoverage[0] contains an unsupported field"},
      {"empty evidence class in a test", false,
       [&](json::Value& r) { row0(r)["tests"].AsList()[0].AsObject()["evidenceClass"] = ""; },
       "requirement coverage output.requirementCoverage[0].tests[0].evidenceClass must be a declared enum value"},
  };
  for (const auto& c : cases) {
    json::Value record = build(c.compact ? compactInput() : structuredInput());
    c.change(record);
    EXPECT_EQ(errors::MessageOf([&] { coverageOutputShape().CheckGenerated(record, "requirement coverage output"); }),
              c.want)
        << c.name;
  }
  // Command rows admit the missing-route state; an empty proof state is admitted.
  json::Value record = build(structuredInput());
  member(record, "commandCoverage").AsList()[0].AsObject()["coverageState"] =
      "missing_command_declared_semantic_falsifier_route";
  row0(record)["proofState"] = "";
  EXPECT_EQ(errors::MessageOf([&] { coverageOutputShape().CheckGenerated(record, "requirement coverage output"); }),
            "");
}

TEST(Semantics, RefusesRecordsWhoseDerivedValuesWereChanged) {
  struct Case {
    std::string name;
    bool compact;
    std::function<void(json::Value&)> change;
    std::string want;
  };
  auto push = [](json::Value& r, std::string_view key, std::string text) {
    member(r, key).AsList().emplace_back(std::move(text));
    std::sort(member(r, key).AsList().begin(), member(r, key).AsList().end(),
              [](const json::Value& a, const json::Value& b) { return a.AsString() < b.AsString(); });
  };
  std::vector<Case> cases = {
      {"state without failures", false, [](json::Value& r) { member(r, "state") = "failed"; },
       "requirement coverage output state is inconsistent with failures"},
      {"count", false, [](json::Value& r) { member(r, "warningCount") = json::Value::Number("-0"); },
       "requirement coverage output warningCount does not match warnings"},
      {"unsorted warnings", false,
       [](json::Value& r) {
         std::reverse(member(r, "warnings").AsList().begin(), member(r, "warnings").AsList().end());
       },
       "requirement coverage output warnings must be sorted and unique"},
      {"summary count as text", false,
       [](json::Value& r) { member(member(r, "guidanceSummary"), "warningCount") = "2"; },
       "guidanceSummary is inconsistent with its owner inputs"},
      {"classification severity", false,
       [](json::Value& r) { member(r, "warningClassifications").AsList().pop_back(); },
       "warningClassifications is inconsistent with its owner inputs"},
      {"compact binding id", true, [](json::Value& r) { member(r, "bindingId") = "x"; },
       "requirement coverage compact output bindingId must be empty"},
      {"structured contract id", false, [](json::Value& r) { member(r, "contractId") = "x"; },
       "requirement coverage structured output contractId must be empty"},
      {"inventory warning without missing inventory", false,
       [&](json::Value& r) {
         push(r, "warnings", "missing_test_inventory:input");
         member(r, "warningCount") = 3;
         member(r, "warningClassifications") = diagnosticClassifications(stringArray(r.Find("warnings")), "warning");
         member(r, "guidanceSummary") = guidanceSummary("passed", 0, 3);
       },
       "requirement coverage output missing_test_inventory:input warning is inconsistent with testInventoryId"},
      {"dropped dead zone", false,
       [](json::Value& r) {
         member(r, "deadZones") = decode(
             R"([{"deadZoneKind":"unbound_code_surface","ownerId":"team.checkout","path":"src","surfaceId":"z"}])");
       },
       "requirement coverage output dead-zone failures are inconsistent with retained projection"},
      {"row warning dropped", false,
       [&](json::Value& r) {
         member(r, "warnings").AsList().pop_back();
         member(r, "warningCount") = 1;
         member(r, "warningClassifications") = diagnosticClassifications(stringArray(r.Find("warnings")), "warning");
         member(r, "guidanceSummary") = guidanceSummary("passed", 0, 1);
       },
       "requirement coverage output warnings contain diagnostics inconsistent with retained rows"},
      {"test projected differently under two rows", false,
       [](json::Value& r) {
         auto& tests = member(r, "commandCoverage").AsList()[0].AsObject()["tests"].AsList();
         tests[0].AsObject()["nonClaims"] = json::List{"Changed."};
       },
       "requirement coverage output test test.cart has inconsistent projections"},
      {"test repeated within a later row", false,
       [](json::Value& r) {
         auto& tests = member(r, "commandCoverage").AsList()[0].AsObject()["tests"].AsList();
         tests.push_back(json::Value(tests[0]));
       },
       "requirement coverage output commandCoverage[0] tests must be sorted and unique by testId"},
      {"test dropped from one of its parents", false,
       [](json::Value& r) {
         auto& tests = member(r, "requirementCoverage").AsList()[0].AsObject()["tests"].AsList();
         tests.erase(tests.begin());
       },
       "requirement coverage output test test.cart is missing from retained parent REQ-CART-001"},
      {"test ids short of tests", false,
       [](json::Value& r) { member(r, "commandCoverage").AsList()[0].AsObject()["testIds"].AsList().pop_back(); },
       "requirement coverage output commandCoverage[0] testIds must equal projected test identities"},
      {"test added to the unmapped tests", false,
       [](json::Value& r) {
         json::Value t = member(r, "commandCoverage").AsList()[0].AsObject()["tests"].AsList()[0];
         t.AsObject()["testId"] = "test.zzz";
         for (auto key : {"falsifierId", "negativeCaseId", "wrongImplementationClassId", "dominanceGroup", "oracleId"})
           t.AsObject()[key] = std::string(key) + ".zzz";
         member(r, "unmappedTests") = json::List{t};
       },
       "requirement coverage output coverageBasis testInventoryDigest does not match retained test projections"},
      {"coverage state of a row changed", false,
       [](json::Value& r) {
         auto& row = member(r, "requirementCoverage").AsList()[0].AsObject();
         row["coverageState"] = "route_only_nonclaim";
         row["evidenceClass"] = "routing_smoke_nonclaim";
       },
       "requirement coverage output requirementCoverage[0] coverageState and evidenceClass are not derived from "
       "projected tests and lifecycle"},
      {"command row failures dropped", false,
       [](json::Value& r) {
         member(r, "commandCoverage").AsList()[0].AsObject()["coverageState"] = "command_route_only_nonclaim";
       },
       "requirement coverage output commandCoverage[0] coverageState is not derived from projected tests"},
      {"digest witness ref that is malformed", false,
       [](json::Value& r) {
         for (auto& row : member(r, "requirementCoverage").AsList())
           for (auto& t : row.AsObject()["tests"].AsList()) t.AsObject()["witnessRefs"] = json::List{"sha256:ABC"};
         for (auto& row : member(r, "commandCoverage").AsList())
           for (auto& t : row.AsObject()["tests"].AsList()) t.AsObject()["witnessRefs"] = json::List{"sha256:ABC"};
         for (auto& row : member(r, "ownerInvariantCoverage").AsList())
           for (auto& t : row.AsObject()["tests"].AsList()) t.AsObject()["witnessRefs"] = json::List{"sha256:ABC"};
       },
       "requirement coverage output requirementCoverage[0] tests[0] witnessRefs[0] must be lowercase sha256"},
      {"unreferenced non-claim definition", false,
       [](json::Value& r) {
         member(r, "nonClaimDefinitions") = decode(R"([{"nonClaimId":"NCL-EXTRA","statement":"Not referenced."}])");
       },
       "non-claim support contains unreferenced definitions"},
      {"unknown reference added", false,
       [&](json::Value& r) {
         push(r, "failures", "unknown_requirement_ref:test.cart:REQ-X");
         member(r, "failureCount") = 1;
         member(r, "state") = "failed";
         member(r, "failureClassifications") = diagnosticClassifications(stringArray(r.Find("failures")), "failure");
         member(r, "guidanceSummary") = guidanceSummary("failed", 1, 2);
       },
       "requirement coverage output unknown-reference diagnostics are inconsistent with retained projected tests"},
  };
  for (const auto& c : cases) {
    json::Value record = build(c.compact ? compactInput() : structuredInput());
    c.change(record);
    EXPECT_EQ(errors::MessageOf([&] { validateCoverageOutputSemantics(record); }), c.want) << c.name;
  }
}

// A streamed record leaves its dead zones out (a zone, its diagnostic, its
// classification and the check's copies took about 1,000 bytes a test
// surface): the record written and the page merge them into their places,
// the zones by surface id across kinds and their diagnostics by kind among
// the held and the plain rows', and the check refuses two zones of one id as
// it refuses them in the record.
TEST(Semantics, LeftOutDeadZonesAreWrittenInTheirPlaces) {
  auto withZones = [](std::string_view completeness) {
    json::Value in = structuredInput();
    json::Value& u = member(in, "coverageUniverse");
    member(u, "completenessDeclaration") = std::string(completeness);
    member(u, "ownerIds") = decode(R"(["team.checkout","team.zz"])");
    member(u, "commandRefs") = decode(R"(["deploy","unit"])");
    member(u, "codeSurfaces") = decode(R"([{"surfaceId":"m.code","ownerId":"team.zz","path":"b"}])");
    member(u, "specSurfaces") = decode(R"([{"surfaceId":"z.spec","ownerId":"team.zz","path":"a"}])");
    member(u, "testSurfaces") = decode(
        R"([{"surfaceId":"q.test","ownerId":"team.checkout","path":"c"},{"surfaceId":"a.test","ownerId":"team.zz","path":"b"}])");
    return in;
  };
  for (std::string_view completeness : {"selected_owner_surfaces", "selected_paths_advisory"}) {
    const json::Value in = withZones(completeness);
    const streamedRecord streamed = buildStreamed(json::Value(in));
    EXPECT_EQ(streamed.Zones.size(), 4u) << completeness;
    EXPECT_TRUE(anyArray(streamed.Shared.Record.Find("deadZones")).empty()) << completeness;
    const json::Value whole = build(in);
    EXPECT_EQ(stablejson::MarshalLayout(
                  wholeRecord(streamed.Shared.Record, streamed.Plain, &streamed.Unknown, &streamed.Tests,
                              &streamed.PlainInvariants, &streamed.Classes, &streamed.Zones, &streamed.Requirements),
                  "pretty"),
              stablejson::MarshalLayout(whole, "pretty"))
        << completeness;
    std::string page;
    writeHTML(
        streamed.Shared.Record, [&](std::string_view piece) { page += piece; }, &streamed.Plain, &streamed.Tests,
        &streamed.PlainInvariants, &streamed.Zones, &streamed.Requirements);
    EXPECT_EQ(page, html(whole)) << completeness;
    EXPECT_EQ(errors::MessageOf([&] { CheckDerivable(in); }), "") << completeness;
  }
  json::Value in = withZones("selected_owner_surfaces");
  member(member(in, "coverageUniverse"), "codeSurfaces") =
      decode(R"([{"surfaceId":"a.test","ownerId":"team.zz","path":"b"}])");
  const std::string twice = "requirement coverage output deadZones must be sorted and unique by surfaceId";
  EXPECT_EQ(errors::MessageOf([&] { build(in); }), twice);
  EXPECT_EQ(errors::MessageOf([&] { buildStreamed(json::Value(in)); }), twice);
  EXPECT_EQ(errors::MessageOf([&] { CheckDerivable(in); }), twice);
}

// A streamed record leaves its requirement rows' environment classes out (a
// row's list repeated its scenarios'): the record written merges them in, and
// the check reads them in the rows' place, refusing a list that is not the
// scenarios' union or not ascending rule ids as it refuses the row's own.
TEST(Semantics, LeftOutEnvironmentClassesAreCheckedInTheirRows) {
  for (const json::Value& in : {structuredInput(), compactInput()}) {
    const streamedRecord streamed = buildStreamed(json::Value(in));
    ASSERT_FALSE(streamed.Classes.Rows.empty());
    const json::Value row = streamed.Requirements.Row(0);
    EXPECT_TRUE(row.Find("environmentClasses")->AsList().empty());
    EXPECT_EQ(stablejson::MarshalLayout(
                  wholeRecord(streamed.Shared.Record, streamed.Plain, &streamed.Unknown, &streamed.Tests,
                              &streamed.PlainInvariants, &streamed.Classes, &streamed.Zones, &streamed.Requirements),
                  "compact"),
              stablejson::MarshalLayout(build(in), "compact"));
    const std::string context = "requirement coverage output requirementCoverage[0] environmentClasses";
    const std::vector<std::string> extra = [&] {
      std::vector<std::string> classes = *streamed.Classes.Rows[0].second;
      classes.push_back("zz.extra");
      return classes;
    }();
    const std::vector<std::string> unordered = {"zz.b", "zz.a"};
    struct Case {
      const std::vector<std::string>* classes;
      std::string want;
    };
    for (const Case& c : std::vector<Case>{{streamed.Classes.Rows[0].second, ""},
                                           {&extra, context + " are not derived from scenarios"},
                                           {&unordered, context + " must be sorted and unique"}}) {
      rowClasses changed = streamed.Classes;
      changed.Rows[0].second = c.classes;
      EXPECT_EQ(errors::MessageOf([&] {
                  validateCoverageOutputSemantics(streamed.Shared.Record, &streamed.Plain, &streamed.PlainInvariants,
                                                  &streamed.Unknown, &streamed.Tests, &changed, nullptr,
                                                  &streamed.Requirements);
                }),
                c.want);
    }
  }
}

// A streamed record holds none of its requirement rows: each is made as the
// check or a writer comes to it, and the check refuses a made row that its
// record does not derive as it refuses a held one.
TEST(Semantics, MadeRequirementRowsAreCheckedAsTheyAreMade) {
  for (const json::Value& in : {structuredInput(), compactInput()}) {
    const streamedRecord streamed = buildStreamed(json::Value(in));
    EXPECT_TRUE(anyArray(streamed.Shared.Record.Find("requirementCoverage")).empty());
    ASSERT_GT(streamed.Requirements.Count, 0u);
    struct Case {
      std::string name;
      std::function<void(json::Value&)> change;
      std::string want;
    };
    const std::string context = "requirement coverage output requirementCoverage[0]";
    const std::vector<Case> cases = {
        {"as made", [](json::Value&) {}, ""},
        {"a claim level the state is not derived from",
         [](json::Value& row) { member(row, "claimLevel") = "deferred"; },
         context + " coverageState and evidenceClass are not derived from projected tests and lifecycle"},
        // A made row's test ids are texts of the admitted input, which the
        // check views past the row: the changed id outlives the row as well.
        {"a test it does not name",
         [](json::Value& row) {
           static const std::string none = "test.none";
           json::List ids;
           ids.push_back(json::Value::Shared(none));
           member(row, "testIds") = std::move(ids);
         },
         "requirement coverage output test test.cart is missing from retained parent REQ-CART-001"},
    };
    for (const auto& c : cases) {
      madeRequirementRows changed = streamed.Requirements;
      auto slot = std::make_shared<json::Value>();
      changed.Row = [&c, slot, &streamed](size_t i) -> const json::Value& {
        *slot = streamed.Requirements.Row(i);
        if (i == 0) c.change(*slot);
        return *slot;
      };
      auto summary = std::make_shared<json::Value>();
      changed.Summary = [&c, summary, &streamed](size_t i) -> const json::Value& {
        *summary = streamed.Requirements.Summary(i);
        if (i == 0) c.change(*summary);
        return *summary;
      };
      EXPECT_EQ(errors::MessageOf([&] {
                  validateCoverageOutputSemantics(streamed.Shared.Record, &streamed.Plain, &streamed.PlainInvariants,
                                                  &streamed.Unknown, &streamed.Tests, &streamed.Classes, nullptr,
                                                  &changed);
                }),
                c.want)
          << c.name;
    }
  }
}

// A record that leaves its untested command rows out is checked with them:
// they must not repeat or reorder a row, and its counts and state are the
// whole record's.
TEST(Semantics, LeftOutCommandRowsAreCheckedWithTheRecord) {
  json::Value in = structuredInput();
  member(member(in, "coverageUniverse"), "commandRefs") = decode(R"(["deploy","nightly","unit"])");
  const streamedRecord streamed = buildStreamed(json::Value(in));
  // "unit" is both a proof and a universe command, and has a row of its own.
  std::vector<std::string_view> ids;
  streamed.Plain.forEach([&](std::string_view id) { ids.push_back(id); });
  EXPECT_EQ(ids, (std::vector<std::string_view>{"deploy", "nightly"}));
  EXPECT_EQ(streamed.Plain.Count, 2u);
  EXPECT_EQ(stablejson::MarshalLayout(
                wholeRecord(streamed.Shared.Record, streamed.Plain, &streamed.Unknown, &streamed.Tests,
                            &streamed.PlainInvariants, &streamed.Classes, &streamed.Zones, &streamed.Requirements),
                "pretty"),
            stablejson::MarshalLayout(build(in), "pretty"));
  const std::string order = "requirement coverage output commandCoverage must be sorted and unique by commandId";
  struct Case {
    std::string name;
    std::vector<std::string> ids;
    std::function<void(json::Value&)> change;
    std::string want;
    size_t count = 0;  // where not 0, the count given in place of the ids'
  };
  const std::vector<Case> cases = {
      {"as built", {"deploy", "nightly"}, [](json::Value&) {}, ""},
      {"out of order", {"nightly", "deploy"}, [](json::Value&) {}, order},
      {"repeated", {"deploy", "deploy", "nightly"}, [](json::Value&) {}, order},
      {"a held row's id", {"deploy", "unit"}, [](json::Value&) {}, order},
      {"one left out fewer than counted",
       {"deploy"},
       [](json::Value&) {},
       "requirement coverage output failureCount does not match failures"},
      {"state passed",
       {"deploy", "nightly"},
       [](json::Value& r) { member(r, "state") = "passed"; },
       "requirement coverage output state is inconsistent with failures"},
      {"counted more than given",
       {"deploy", "nightly"},
       [](json::Value&) {},
       "requirement coverage output commandCoverageCount does not match commandCoverage",
       3},
  };
  for (const auto& c : cases) {
    json::Value record = cloneCoverageJSONValue(streamed.Shared.Record);
    c.change(record);
    plainCommandRows plain;
    plain.Held.assign(c.ids.begin(), c.ids.end());
    plain.Count = c.count != 0 ? c.count : c.ids.size();
    EXPECT_EQ(errors::MessageOf([&] {
                validateCoverageOutputSemantics(record, &plain, nullptr, nullptr, &streamed.Tests, &streamed.Classes,
                                                nullptr, &streamed.Requirements);
              }),
              c.want)
        << c.name;
  }
}

// A streamed record leaves the unknown-reference failures out of its
// failures and classifications and writes them merged in the order of their
// texts: by the joined text, not by test id then reference ("test.cart-undo:b"
// sorts before "test.cart:zz"), a reference both a command and a witness ref
// once, and among the held failures and the untested command rows' ones.
TEST(Semantics, LeftOutUnknownReferenceFailuresAreWrittenInTextOrder) {
  json::Value in = structuredInput();
  member(member(in, "coverageUniverse"), "commandRefs") = decode(R"(["deploy","unit"])");
  json::List& entries = member(member(in, "testEvidenceInventory"), "entries").AsList();
  json::Value undo = entries[0];
  member(undo, "testId") = "test.cart-undo";
  member(undo, "commandRefs") = decode(R"(["b","unit"])");
  member(undo, "ownerId") = "team.pay";  // a held failure: an owner outside the scope
  member(undo, "selector") = "tests/cart_test.cpp::undoes_item";
  json::Value& falsifier = member(undo, "falsifier");
  for (std::string_view key : {"dominanceGroup", "falsifierId", "negativeCaseId", "wrongImplementationClassId"})
    member(falsifier, key) = std::string(stringValue(falsifier.Find(key))) + "-undo";
  json::Value& cart = entries[0];
  member(cart, "commandRefs") = decode(R"(["unit","zz"])");
  member(cart, "witnessRefs") = decode(R"(["aa","cart_test","zz"])");
  member(cart, "requirementRefs") = decode(R"(["REQ-CART-001","REQ-NONE"])");
  member(cart, "ownerInvariantRefs") = decode(R"(["inv.cart","inv.none"])");
  entries.insert(entries.begin(), std::move(undo));
  const streamedRecord streamed = buildStreamed(json::Value(in));
  std::vector<std::string> left;
  std::string text;
  for (const auto& it : streamed.Unknown.Items) {
    streamed.Unknown.text(it, text);
    left.push_back(text);
  }
  EXPECT_EQ(left, (std::vector<std::string>{
                      "unknown_command_or_witness_ref:test.cart-undo:b", "unknown_command_or_witness_ref:test.cart:aa",
                      "unknown_command_or_witness_ref:test.cart:zz", "unknown_owner_invariant_ref:test.cart:inv.none",
                      "unknown_requirement_ref:test.cart:REQ-NONE"}));
  const json::Value whole = build(in);
  EXPECT_EQ(texts(streamed.Shared.Record, "failures"),
            std::vector<std::string>{"inventory_entry_owner_outside_scope:test.cart-undo:team.pay"});
  EXPECT_EQ(streamed.Plain.Count, 1u);  // deploy
  EXPECT_EQ(texts(whole, "failures").size(), 7u);
  EXPECT_EQ(stablejson::MarshalLayout(
                wholeRecord(streamed.Shared.Record, streamed.Plain, &streamed.Unknown, &streamed.Tests,
                            &streamed.PlainInvariants, &streamed.Classes, &streamed.Zones, &streamed.Requirements),
                "pretty"),
            stablejson::MarshalLayout(whole, "pretty"));
  EXPECT_EQ(errors::MessageOf([&] { CheckDerivable(in); }), "");
  // The check recomputes the left-out failures from the retained tests.
  const std::string inconsistent =
      "requirement coverage output unknown-reference diagnostics are inconsistent with retained projected tests";
  struct Case {
    std::string name;
    std::function<void(unknownRefFailures&)> change;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"as built", [](unknownRefFailures&) {}, ""},
      {"one dropped", [](unknownRefFailures& u) { u.Items.pop_back(); },
       "requirement coverage output failureCount does not match failures"},
      {"two swapped", [](unknownRefFailures& u) { std::swap(u.Items[0], u.Items[1]); }, inconsistent},
      {"another kind",
       [](unknownRefFailures& u) {
         // The same entry's first requirement ref: a failure of another kind.
         u.Items[1] = u.at(&u.entry(u.Items[1]) - u.EntryValues, unknownRefFailures::requirementRefs, 0);
       },
       inconsistent},
  };
  for (const auto& c : cases) {
    unknownRefFailures unknown = streamed.Unknown;
    c.change(unknown);
    EXPECT_EQ(errors::MessageOf([&] {
                validateCoverageOutputSemantics(streamed.Shared.Record, &streamed.Plain, nullptr, &unknown,
                                                &streamed.Tests, &streamed.Classes, nullptr, &streamed.Requirements);
              }),
              c.want)
        << c.name;
  }
}

// A record that is only checked leaves every tested command row out and
// makes each as it checks it: the commands stay known to the unknown-reference
// check, the tests only a command names stay projected (not unmapped), and a
// tested row's failures stay in the record's lists.
TEST(Semantics, AnOnlyCheckedRecordChecksTestedCommandRowsAsItMakesThem) {
  struct Case {
    std::string name;
    std::function<void(json::Value&)> change;
    std::string failure = "";  // a failure of a tested command row
  };
  auto entry = [](json::Value& in, size_t i) -> json::Object& {
    return member(member(in, "testEvidenceInventory"), "entries").AsList()[i].AsObject();
  };
  const std::vector<Case> cases = {
      {"as given", [](json::Value&) {}},
      {"tests only commands name",
       [&](json::Value& in) {
         for (size_t i : {0, 1}) {
           entry(in, i)["requirementRefs"] = json::List{};
           entry(in, i)["ownerInvariantRefs"] = json::List{};
         }
       }},
      {"many commands, one unknown",
       [&](json::Value& in) {
         member(member(in, "coverageUniverse"), "commandRefs") = decode(R"(["c1","c2","unit"])");
         entry(in, 0)["commandRefs"] = decode(R"(["c1","c2","unit","zz"])");
       }},
      {"a tested command row with a failure",
       [&](json::Value& in) {
         member(member(in, "coverageUniverse"), "commandRefs") = decode(R"(["c1","unit"])");
         entry(in, 1)["commandRefs"] = decode(R"(["c1"])");
         entry(in, 1)["evidenceClass"] = "benchmark";
       },
       "nonsemantic_command_evidence:c1"},
  };
  for (const auto& c : cases) {
    json::Value in = structuredInput();
    c.change(in);
    const json::Value whole = build(in);
    EXPECT_FALSE(anyArray(whole.Find("commandCoverage")).empty()) << c.name;
    if (!c.failure.empty()) {
      const std::vector<std::string> failures = texts(whole, "failures");
      EXPECT_NE(std::find(failures.begin(), failures.end(), c.failure), failures.end()) << c.name;
    }
    EXPECT_EQ(errors::MessageOf([&] { CheckDerivable(in); }), "") << c.name;
  }
}

// A row finds its tests whether few entries name references (each entry's
// list is searched) or many do (the references are sorted once): entry i of
// n names the commands c0..ci, so the row of cj lists the entries from j on,
// in the full record and in the record that is only checked.
TEST(Semantics, RowsFindTheirTestsWhicheverWayTheEntriesAreIndexed) {
  for (size_t n : {2, 3, 4, 5, 9}) {
    json::Value in = structuredInput();
    json::List& entries = member(member(in, "testEvidenceInventory"), "entries").AsList();
    const json::Value first = entries[0];
    entries.clear();
    json::List commands;
    for (size_t i = 0; i < n; ++i) {
      json::Value e = first;
      const std::string tag = "n" + std::to_string(i);
      e.AsObject()["testId"] = "test." + tag;
      json::Object& falsifier = member(e, "falsifier").AsObject();
      for (std::string_view key : {"falsifierId", "negativeCaseId", "wrongImplementationClassId", "dominanceGroup"})
        falsifier[std::string(key)] = std::string(key.substr(0, 4)) + "." + tag;
      member(member(e, "oracle"), "oracleId") = "oracle." + tag;
      commands.emplace_back("c" + std::to_string(i));
      json::List refs = commands;
      refs.emplace_back("unit");
      e.AsObject()["commandRefs"] = std::move(refs);
      entries.push_back(std::move(e));
    }
    json::List universe = commands;
    universe.emplace_back("unit");
    member(member(in, "coverageUniverse"), "commandRefs") = std::move(universe);
    const json::Value whole = build(in);
    for (size_t j = 0; j < n; ++j) {
      std::vector<std::string> want;
      for (size_t i = j; i < n; ++i) want.push_back("test.n" + std::to_string(i));
      const json::Value& row = rowOf(whole, "commandCoverage", "commandId", "c" + std::to_string(j));
      EXPECT_EQ(stringArray(row.Find("testIds")), want) << n << " entries, c" << j;
    }
    EXPECT_EQ(stringArray(rowOf(whole, "commandCoverage", "commandId", "unit").Find("testIds")).size(), n) << n;
    EXPECT_EQ(errors::MessageOf([&] { CheckDerivable(in); }), "") << n;
  }
}

// An entry that references many commands of the universe is projected into
// the row of each: a streamed or only checked record holds it once, its rows
// naming it by id, where a copy in every row made the record the square of
// the entry's references (past 4 GiB at 34,000 references in the compose
// command's check).
TEST(Semantics, AnEntryOfManyCommandsIsHeldOnceNotOncePerRow) {
  json::Value in = structuredInput();
  json::List commands = decode(R"(["c1","c2","c3","unit"])").AsList();
  member(member(in, "coverageUniverse"), "commandRefs") = commands;
  member(member(in, "testEvidenceInventory"), "entries").AsList()[0].AsObject()["commandRefs"] = commands;
  const streamedRecord streamed = buildStreamed(json::Value(in));
  std::vector<std::string_view> held;
  for (const tei::Entry* e : streamed.Tests.Entries) held.push_back(e->TestID);
  EXPECT_EQ(held, (std::vector<std::string_view>{"test.cart", "test.remove"}));
  for (std::string_view rows : {"ownerInvariantCoverage", "commandCoverage"})
    for (const json::Value& row : anyArray(streamed.Shared.Record.Find(rows)))
      EXPECT_TRUE(anyArray(row.Find("tests")).empty()) << rows;
  forEachRequirementRow(streamed.Shared.Record, &streamed.Requirements,
                        [](const json::Value& row, size_t) { EXPECT_TRUE(anyArray(row.Find("tests")).empty()); });
  EXPECT_EQ(stablejson::MarshalLayout(
                wholeRecord(streamed.Shared.Record, streamed.Plain, &streamed.Unknown, &streamed.Tests,
                            &streamed.PlainInvariants, &streamed.Classes, &streamed.Zones, &streamed.Requirements),
                "pretty"),
            stablejson::MarshalLayout(build(in), "pretty"));
  EXPECT_EQ(errors::MessageOf([&] { CheckDerivable(in); }), "");
  // The check's tests are the admitted entries themselves, not copies.
  const projectedTestRegistry registry =
      admitCoverageProjectedTestRegistry(streamed.Shared.Record, &streamed.Tests, &streamed.Requirements);
  EXPECT_EQ(registry.Entries, streamed.Tests.Entries);
  EXPECT_TRUE(registry.Owned.empty());
  // The check reads each row's tests through its testIds.
  struct Case {
    std::string name;
    std::function<void(projectedTests&)> change;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"as built", [](projectedTests&) {}, ""},
      {"a named test missing", [](projectedTests& t) { t.Entries.pop_back(); },
       "requirement coverage output coverageBasis testInventoryDigest does not match retained test projections"},
  };
  for (const auto& c : cases) {
    projectedTests tests = streamed.Tests;
    c.change(tests);
    EXPECT_EQ(errors::MessageOf([&] {
                validateCoverageOutputSemantics(streamed.Shared.Record, &streamed.Plain, nullptr, &streamed.Unknown,
                                                &tests, &streamed.Classes, nullptr, &streamed.Requirements);
              }),
              c.want)
        << c.name;
  }
}

// A requirement's environment classes are the sorted union of its
// scenarios': taken where one scenario's list holds all the others, merged
// otherwise, and the check recomputes the union either way.
TEST(Semantics, RequirementClassesAreTheUnionOfItsScenarios) {
  struct Case {
    std::string name;
    std::vector<std::string> first, second, want;
  };
  const std::vector<Case> cases = {
      {"the first holds the second", {"ci", "local"}, {"ci"}, {"ci", "local"}},
      {"the second holds the first", {"ci"}, {"a", "ci", "z"}, {"a", "ci", "z"}},
      {"equal", {"ci"}, {"ci"}, {"ci"}},
      {"neither holds the other", {"a", "ci"}, {"ci", "z"}, {"a", "ci", "z"}},
      {"neither, the longer first", {"a", "ci", "local"}, {"ci", "z"}, {"a", "ci", "local", "z"}},
  };
  for (const auto& c : cases) {
    json::Value in = structuredInput();
    json::Value& binding = member(in, "requirementProofBinding");
    json::List& bindings = member(binding, "bindings").AsList();
    json::Value undo = bindings[0];
    member(undo, "witnessId") = "cart_undo_test";
    member(undo, "witnessPath") = "tests/cart_undo_test.cpp";
    member(bindings[0], "environmentClasses") = admit::StringSliceToAny(c.first);
    member(undo, "environmentClasses") = admit::StringSliceToAny(c.second);
    bindings.insert(bindings.begin() + 1, std::move(undo));
    const json::Value record = build(in);
    const json::Value& row = anyArray(record.Find("requirementCoverage"))[0];
    EXPECT_EQ(stringArray(row.Find("environmentClasses")), c.want) << c.name;
    // The longest scenario list alone is the union only where it holds the other.
    const std::vector<std::string>& longest = c.second.size() > c.first.size() ? c.second : c.first;
    if (longest == c.want) continue;
    json::Value changed = cloneCoverageJSONValue(record);
    member(member(changed, "requirementCoverage").AsList()[0], "environmentClasses") = admit::StringSliceToAny(longest);
    EXPECT_EQ(errors::MessageOf([&] { validateCoverageOutputSemantics(changed); }),
              "requirement coverage output requirementCoverage[0] environmentClasses are not derived from scenarios")
        << c.name;
  }
}

// The check that keeps no record leaves out the invariant rows no test
// references and checks each as it makes it from its admitted invariant: a
// fault in one is refused as in a held row, and the record's counts must
// count them.
TEST(Semantics, LeftOutInvariantRowsAreCheckedAsTheyAreMade) {
  json::Value in = structuredInput();
  member(member(in, "ownerInvariantRegistry"), "invariants")
      .AsList()
      .push_back(decode(R"({"ownerInvariantId":"inv.untested","ownerId":"team.checkout",)"
                        R"("sourcePath":"src/cart/undo.cpp","summary":"Undo restores.","nonClaims":[]})"));
  EXPECT_EQ(errors::MessageOf([&] { CheckDerivable(in); }), "");
  // The record without the untested row and its warning, as CheckDerivable
  // derives it.
  json::Value record = build(in);
  const std::string warning = "missing_owner_invariant_inventory:inv.untested";
  auto drop = [](json::List& list, auto&& match) {
    list.erase(std::remove_if(list.begin(), list.end(), match), list.end());
  };
  drop(member(record, "ownerInvariantCoverage").AsList(),
       [](const json::Value& row) { return stringValue(row.Find("ownerInvariantId")) == "inv.untested"; });
  drop(member(record, "warnings").AsList(), [&](const json::Value& w) { return stringValue(&w) == warning; });
  drop(member(record, "warningClassifications").AsList(),
       [&](const json::Value& c) { return stringValue(c.Find("diagnostic")) == warning; });
  struct Case {
    std::string name;
    ownerInvariant invariant;
    bool leftOut;
    std::string want;
  };
  const ownerInvariant untested{{}, "team.checkout", "inv.untested", "src/cart/undo.cpp", "Undo restores."};
  ownerInvariant outsider = untested;
  outsider.OwnerID = "team.pay";
  const std::vector<Case> cases = {
      {"as derived", untested, true, ""},
      {"not counted", untested, false, "requirement coverage output warningCount does not match warnings"},
      {"owner outside the universe", outsider, true,
       "requirement coverage output ownerInvariantCoverage[0] ownerId must be within coverageBasis ownerIds"},
  };
  for (const auto& c : cases) {
    plainInvariantRows plain;
    if (c.leftOut) plain.Invariants.push_back(&c.invariant);
    EXPECT_EQ(errors::MessageOf([&] { validateCoverageOutputSemantics(record, nullptr, &plain); }), c.want) << c.name;
  }
}

TEST(Semantics, EveryDerivedRecordPassesItsOwnCheck) {
  // A compact contract id is any non-empty canonical text; the check must not
  // demand a rule identifier of it.
  struct Case {
    std::string name;
    bool compact;
    std::function<void(json::Value&)> change;
  };
  std::vector<Case> cases = {
      {"structured", false, [](json::Value&) {}},
      {"compact", true, [](json::Value&) {}},
      {"compact contract id with blanks", true,
       [](json::Value& in) { member(member(in, "compactProofContract"), "contract_id") = "Demo contract 7"; }},
      {"advisory without inventory", false,
       [](json::Value& in) {
         in.AsObject().erase("testEvidenceInventory");
         member(member(in, "coverageUniverse"), "completenessDeclaration") = "selected_paths_advisory";
       }},
      {"full repository", true,
       [](json::Value& in) { member(member(in, "coverageUniverse"), "completenessDeclaration") = "full_repository"; }},
      {"digest witness reference in a structured test", false,
       [](json::Value& in) {
         entryOf(in, 0).AsObject()["witnessRefs"] =
             decode(R"(["cart_test","sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"])");
       }},
      {"unknown references", false,
       [](json::Value& in) {
         auto& e = entryOf(in, 0).AsObject();
         e["requirementRefs"] = decode(R"(["REQ-CART-001","REQ-PAY-001"])");
         e["witnessRefs"] = decode(R"(["cart_test","ghost"])");
       }},
      // Regression: a scenario proven by two witnesses (one binding each) gave a
      // row whose two scenarios share their id, which the check refused.
      {"scenario proven by two witnesses", false, [](json::Value& in) { addSecondWitness(in); }},
  };
  // A compact test that names one of its declared witness routes by id: the
  // derivation knows the route, and so must the check.
  {
    json::Value in = compactInput();
    std::string routeID = stringValue(rowOf(build(in), "requirementCoverage", "requirementId", "REQ-CART-001")
                                          .Find("declaredWitnessRoutes")
                                          ->AsList()[0]
                                          .Find("witnessRouteId"));
    entryOf(in, 0).AsObject()["witnessRefs"] = json::List{routeID};
    json::Value record = build(in);
    EXPECT_EQ(stringValue(record.Find("state")), "passed");
    EXPECT_EQ(errors::MessageOf([&] { validateCoverageOutputSemantics(record); }), "");
  }
  for (const auto& c : cases) {
    json::Value in = c.compact ? compactInput() : structuredInput();
    c.change(in);
    std::string err = errors::MessageOf([&] {
      json::Value record = build(in);
      validateCoverageOutputSemantics(record);
      coverageOutputShape().CheckGenerated(record, "requirement coverage output");
      // The record comes back whole, in memory or decoded from its text, and
      // agrees with the source it was derived from.
      json::Value admitted = AdmitOutput(record);
      AdmitOutput(decode(stablejson::MarshalLayout(record, stablejson::kLayoutPretty)));
      AdmitSourceLink(admitted, rsa::Evaluate(*in.Find("requirementSource")).Source);
      std::set<std::string, std::less<>> all;
      for (const auto& row : anyArray(admitted.Find("requirementCoverage")))
        all.insert(stringValue(row.Find("requirementId")));
      FragmentShape().CheckGenerated(SelectRequirements(admitted, all), "requirement coverage fragment");
    });
    EXPECT_EQ(err, "") << c.name;
  }
}

json::Object& rowAt(json::Value& record, std::string_view key, size_t i) {
  return member(record, key).AsList()[i].AsObject();
}
json::Object& scenario0(json::Value& record) {
  return rowAt(record, "requirementCoverage", 0)["scenarios"].AsList()[0].AsObject();
}
json::List& routes0(json::Value& record) { return scenario0(record)["declaredWitnessRoutes"].AsList(); }
// Gives the first row its first scenario twice.
void repeatFirstScenario(json::Value& record) {
  auto& row = rowAt(record, "requirementCoverage", 0);
  row["scenarios"].AsList().push_back(row["scenarios"].AsList()[0]);
  row["scenarioCount"] = 2;
}

// Values of a record that the derivation reads from the source, the proof and
// the tests are checked against the record's own fields and recomputed ids.
TEST(Semantics, RefusesChangedRowMetadataAndProofRoutes) {
  struct Case {
    std::string name;
    bool compact;
    std::function<void(json::Value&)> change;
    std::string want;
  };
  const std::string row0 = "requirement coverage output requirementCoverage[0]";
  std::vector<Case> cases = {
      {"invariant with a trailing blank", false,
       [](json::Value& r) { rowAt(r, "requirementCoverage", 0)["invariant"].AsString() += " "; },
       row0 + " invariant must be canonical text"},
      {"owner outside the basis", false,
       [](json::Value& r) { rowAt(r, "requirementCoverage", 0)["ownerId"] = "team.pay"; },
       row0 + " ownerId must be within coverageBasis ownerIds"},
      {"claim level", false, [](json::Value& r) { rowAt(r, "requirementCoverage", 0)["claimLevel"] = "Blocking"; },
       row0 + " claimLevel must be one of: advisory, blocking, deferred"},
      {"requirement id without prefix", false,
       [](json::Value& r) { rowAt(r, "requirementCoverage", 0)["requirementId"] = "CART-001"; },
       row0 + " requirementId must start with REQ-"},
      {"escaping spec path", false,
       [](json::Value& r) { rowAt(r, "requirementCoverage", 0)["specPath"] = "specs/../x"; },
       row0 + " specPath must not escape the repository root"},
      {"owner invariant summary with a leading blank", false,
       [](json::Value& r) { rowAt(r, "ownerInvariantCoverage", 0)["summary"] = " Cart totals add up."; },
       "requirement coverage output ownerInvariantCoverage[0] summary must be canonical text"},
      {"structured empty proof state with a scenario", false,
       [](json::Value& r) { rowAt(r, "requirementCoverage", 0)["proofState"] = ""; },
       row0 + " proofState and scenarios are inconsistent"},
      {"structured witness-backed without scenarios", false,
       [](json::Value& r) { rowAt(r, "requirementCoverage", 1)["proofState"] = "witness_backed"; },
       "requirement coverage output requirementCoverage[1] proofState and scenarios are inconsistent"},
      {"structured unknown proof state", false,
       [](json::Value& r) { rowAt(r, "requirementCoverage", 0)["proofState"] = "bound"; },
       row0 + " proofState must be one of explicitly_deferred, not_bound, witness_backed"},
      {"scenario count with a leading zero", false,
       [](json::Value& r) { rowAt(r, "requirementCoverage", 0)["scenarioCount"] = json::Value::Number("01"); },
       row0 + " scenarioCount does not match scenarios"},
      {"repeated scenario", false, repeatFirstScenario,
       row0 + " scenarios must be sorted and unique by scenarioId and witnessId"},
      {"compact repeated scenario", true, repeatFirstScenario,
       row0 + " scenarios must be sorted and unique by scenarioId"},
      {"structured scenario with verify commands", false,
       [](json::Value& r) {
         scenario0(r)["verifyCommands"] = json::List{"make test"};
         scenario0(r)["witnessId"] = 7;
       },
       row0 + " scenarios[0] structured scenario must not project compact verify commands"},
      {"structured witness refs", false,
       [](json::Value& r) { rowAt(r, "requirementCoverage", 0)["witnessRefs"] = json::List{}; },
       row0 + " witnessRefs are not derived from scenarios"},
      {"structured environment classes", false,
       [](json::Value& r) { rowAt(r, "requirementCoverage", 0)["environmentClasses"].AsList().push_back("zz"); },
       row0 + " environmentClasses are not derived from scenarios"},
      {"compact surface of another scope", true, [](json::Value& r) { scenario0(r)["surfaceId"] = "web"; },
       row0 + " scenarios[0] scenarioId must be scoped to surfaceId"},
      {"compact scenario id with a leading blank", true,
       [](json::Value& r) { scenario0(r)["scenarioId"] = " api::cart.add"; },
       row0 + " scenarios[0] scenarioId must be canonical non-empty text"},
      {"compact binding record id without prefix", true,
       [](json::Value& r) { scenario0(r)["bindingRecordId"] = std::string(64, 'a'); },
       row0 + " scenarios[0] bindingRecordId must be a sha256 digest reference"},
      {"compact binding record id of another identity", true,
       [](json::Value& r) { scenario0(r)["bindingRecordId"] = "sha256:" + std::string(64, 'a'); },
       row0 + " scenarios[0] bindingRecordId does not match its requirement, surface, and scenario identity"},
      {"compact one route", true, [](json::Value& r) { routes0(r).pop_back(); },
       row0 + " scenarios[0] must retain exactly positive and falsification witness routes"},
      {"compact two positive routes", true,
       [](json::Value& r) {
         for (auto& route : routes0(r)) {
           auto& o = route.AsObject();
           o["role"] = "positive";
           o["witnessRouteId"] = compactproofcontract::WitnessRouteID(o["bindingRecordId"].AsString(), "positive",
                                                                      o["selector"].AsString());
         }
         std::sort(routes0(r).begin(), routes0(r).end(), [](const json::Value& a, const json::Value& b) {
           return stringValue(a.Find("witnessRouteId")) < stringValue(b.Find("witnessRouteId"));
         });
       },
       row0 + " scenarios[0] must retain one positive and one falsification witness route"},
      {"compact selector that is not text", true, [](json::Value& r) { routes0(r)[0].AsObject()["selector"] = 5; },
       row0 + " scenarios[0] declaredWitnessRoutes[0] selector must use repo/path::stable_anchor selector identity"},
      {"compact route id of another route", true,
       [](json::Value& r) { routes0(r)[0].AsObject()["witnessRouteId"] = "sha256:" + std::string(64, 'b'); },
       row0 + " scenarios[0] declaredWitnessRoutes[0] witnessRouteId does not match its binding, role, and selector "
              "identity"},
      {"compact row route with another resolution order", true,
       [](json::Value& r) {
         rowAt(r, "requirementCoverage", 0)["declaredWitnessRoutes"].AsList()[0].AsObject()["resolutionOrderIndex"] = 7;
       },
       row0 + " declaredWitnessRoutes are not the exact scenario route union"},
      // The row's own route list: a route equal to a scenario's is taken as
      // admitted there; any other is admitted on its own, in list order.
      {"compact row routes out of order", true,
       [](json::Value& r) {
         auto& routes = rowAt(r, "requirementCoverage", 0)["declaredWitnessRoutes"].AsList();
         std::swap(routes[0], routes[1]);
       },
       row0 + " declaredWitnessRoutes must be sorted and unique by witnessRouteId"},
      {"compact row route of another id", true,
       [](json::Value& r) {
         rowAt(r, "requirementCoverage", 0)["declaredWitnessRoutes"].AsList()[1].AsObject()["witnessRouteId"] =
             "sha256:" + std::string(64, 'b');
       },
       row0 + " declaredWitnessRoutes[1] witnessRouteId does not match its binding, role, and selector identity"},
      {"compact row route out of order before its classes", true,
       [](json::Value& r) {
         auto& routes = rowAt(r, "requirementCoverage", 0)["declaredWitnessRoutes"].AsList();
         std::swap(routes[0], routes[1]);
         routes[1].AsObject()["environmentClasses"] = json::List{"b", "a"};
       },
       row0 + " declaredWitnessRoutes must be sorted and unique by witnessRouteId"},
      {"compact row route classes", true,
       [](json::Value& r) {
         rowAt(r, "requirementCoverage", 0)["declaredWitnessRoutes"].AsList()[1].AsObject()["environmentClasses"] =
             json::List{"b", "a"};
       },
       row0 + " declaredWitnessRoutes[1] environmentClasses must be sorted and unique"},
      // Each field of a route is named by its own context, however deep.
      {"compact route with an unsupported field", true, [](json::Value& r) { routes0(r)[0].AsObject()["extra"] = 1; },
       row0 + " scenarios[0] declaredWitnessRoutes[0] has unsupported field(s): extra"},
      {"compact route role", true, [](json::Value& r) { routes0(r)[1].AsObject()["role"] = "witness"; },
       row0 + " scenarios[0] declaredWitnessRoutes[1] role must be one of falsification, positive"},
      {"compact route of another requirement", true,
       [](json::Value& r) { routes0(r)[0].AsObject()["requirementId"] = "REQ-CART-002"; },
       row0 + " scenarios[0] declaredWitnessRoutes[0] bindingRecordId does not match its requirement, surface, and "
              "scenario identity"},
      {"compact route of another scenario", true,
       [](json::Value& r) { routes0(r)[1].AsObject()["scenarioId"] = "api::cart.other"; },
       row0 + " scenarios[0] declaredWitnessRoutes[1] bindingRecordId does not match its requirement, surface, and "
              "scenario identity"},
      {"compact selector refused before the route id", true,
       [](json::Value& r) {
         routes0(r)[0].AsObject()["selector"] = "tests/cart_test.cpp";
         routes0(r)[0].AsObject()["witnessRouteId"] = "route";
       },
       row0 + " scenarios[0] declaredWitnessRoutes[0] selector must use repo/path::stable_anchor selector identity"},
      {"compact route id that is not a digest", true,
       [](json::Value& r) { routes0(r)[0].AsObject()["witnessRouteId"] = "route"; },
       row0 + " scenarios[0] declaredWitnessRoutes[0] witnessRouteId must be a sha256 digest reference"},
      {"compact route command with a shell token", true,
       [](json::Value& r) { routes0(r)[0].AsObject()["verifyCommands"] = json::List{"make test; rm -r x"}; },
       row0 + " scenarios[0] declaredWitnessRoutes[0] verifyCommands[0] must be display-only command text without "
              "shell control tokens"},
      {"compact route resolution order", true,
       [](json::Value& r) { routes0(r)[1].AsObject()["resolutionOrderIndex"] = -1; },
       row0 + " scenarios[0] declaredWitnessRoutes[1] resolutionOrderIndex must be a JSON-safe non-negative integer"},
      {"compact route classes outside the scenario's", true,
       [](json::Value& r) {
         routes0(r)[0].AsObject()["environmentClasses"] = json::List{"ci", "local"};
       },
       row0 + " scenarios[0] environmentClasses are not derived from requiredEnvironmentClasses and "
              "declaredWitnessRoutes"},
      {"compact scenario of another requirement", true,
       [](json::Value& r) { scenario0(r)["requirementId"] = "REQ-CART-002"; },
       row0 + " scenarios[0] requirementId must match its parent requirement row"},
      {"compact row routes without one", true,
       [](json::Value& r) { rowAt(r, "requirementCoverage", 0)["declaredWitnessRoutes"].AsList().pop_back(); },
       row0 + " declaredWitnessRoutes are not the exact scenario route union"},
      {"compact row routes with one twice", true,
       [](json::Value& r) {
         auto& routes = rowAt(r, "requirementCoverage", 0)["declaredWitnessRoutes"].AsList();
         routes.push_back(routes.back());
       },
       row0 + " declaredWitnessRoutes must be sorted and unique by witnessRouteId"},
      {"compact command ids not from tests", true,
       [](json::Value& r) { rowAt(r, "requirementCoverage", 0)["commandIds"] = json::List{}; },
       row0 + " commandIds are not derived from projected tests"},
      {"compact verify commands", true,
       [](json::Value& r) { rowAt(r, "requirementCoverage", 0)["verifyCommands"] = json::List{"make test"}; },
       row0 + " verifyCommands are not derived from scenarios"},
  };
  for (const auto& c : cases) {
    json::Value record = build(c.compact ? compactInput() : structuredInput());
    c.change(record);
    EXPECT_EQ(errors::MessageOf([&] { validateCoverageOutputSemantics(record); }), c.want) << c.name;
  }
  // The two witnesses of one scenario stand in witness id order.
  json::Value in = structuredInput();
  addSecondWitness(in);
  json::Value record = build(in);
  auto& scenarios = rowAt(record, "requirementCoverage", 0)["scenarios"].AsList();
  ASSERT_EQ(scenarios.size(), 2u);
  std::swap(scenarios[0], scenarios[1]);
  EXPECT_EQ(errors::MessageOf([&] { validateCoverageOutputSemantics(record); }),
            row0 + " scenarios must be sorted and unique by scenarioId and witnessId");
}

// The proof check takes a list the kernel finds to be ascending rule ids as it
// stands, without admitProjectedRuleIDs: the two accept and refuse the same
// lists, and an accepted list comes back as it is.
TEST(Semantics, AscendingRuleIDListsAreExactlyWhatTheRuleIDAdmitterAccepts) {
  const std::string digest = "sha256:" + std::string(64, '0');
  struct Case {
    std::string name, raw;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"empty", "[]", true},
      {"ascending", R"(["REQ-1","ci","cmd.test"])", true},
      {"descending", R"(["b","a"])", false},
      {"repeated", R"(["a","a"])", false},
      {"blank at an end", R"([" a"])", false},
      {"empty text", R"([""])", false},
      {"secret-like", R"(["token:abc"])", false},
      {"timestamp-like", R"(["r.2024-01-31"])", false},
      {"a digest reference", "[\"" + digest + "\"]", false},
      {"not text", "[null]", false},
      {"not a list", R"({"a":1})", false},
  };
  for (const auto& c : cases) {
    const json::Value raw = decode(c.raw);
    std::optional<std::vector<std::string>> admitted;
    try {
      admitted = admitProjectedRuleIDs(raw, "ids");
    } catch (const errors::Error&) {
    }
    EXPECT_EQ(admitted.has_value(), c.accepted) << c.name;
    EXPECT_EQ(raw.IsList() && admit::IsAscendingRuleIDs(raw.AsList()), c.accepted) << c.name;
    if (admitted) {
      EXPECT_EQ(*admitted, stringArray(&raw)) << c.name;
    }
  }
}

// The proof check takes a list of commands as it stands when
// isPlainCommandList finds it so, without admitProjectedCommands: the two accept
// and refuse the same lists, with or without a command remembered from the
// lists before (the check runs over a row's lists in turn, remembering one).
TEST(Semantics, PlainCommandListsAreExactlyWhatTheCommandAdmitterAccepts) {
  struct Case {
    std::string name, raw;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"empty", "[]", true},
      {"ascending", R"(["make test","make verify"])", true},
      {"the remembered command again", R"(["make verify"])", true},
      {"descending", R"(["make verify","make test"])", false},
      {"repeated", R"(["make test","make test"])", false},
      {"blank at an end", R"(["make test "])", false},
      {"empty text", R"([""])", false},
      {"shell control token", R"(["make test && make verify"])", false},
      {"secret-like", R"(["make password=hunter2"])", false},
      {"not text", "[1]", false},
      {"after the remembered command, out of order", R"(["make verify","make a"])", false},
  };
  // The remembered command is a view of an earlier list, so every list stays.
  std::vector<json::Value> raws;
  raws.reserve(cases.size());
  std::string_view remembered;
  for (const auto& c : cases) {
    const json::Value& raw = raws.emplace_back(decode(c.raw));
    std::optional<std::vector<std::string>> admitted;
    try {
      admitted = admitProjectedCommands(raw, "commands");
    } catch (const errors::Error&) {
    }
    std::string_view fresh;
    EXPECT_EQ(admitted.has_value(), c.accepted) << c.name;
    EXPECT_EQ(isPlainCommandList(raw.AsList(), fresh), c.accepted) << c.name;
    EXPECT_EQ(isPlainCommandList(raw.AsList(), remembered), c.accepted) << c.name << " (remembering)";
    if (admitted) {
      EXPECT_EQ(*admitted, stringArray(&raw)) << c.name;
    }
  }
}

TEST(Semantics, RouteFactsCompareAsSortedLists) {
  declaredWitnessRoute a{"sha256:r", {"ci"}, "REQ-A", 0, "positive", "s::a", "p::a", "s", {"make"}, "sha256:1"};
  declaredWitnessRoute b = a;
  b.WitnessRouteID = "sha256:2";
  declaredWitnessRoute longer = a;
  longer.EnvironmentClasses.push_back("local");
  EXPECT_EQ(compareRouteFacts(a, a), 0);
  EXPECT_EQ(compareRouteFacts(a, b), -1);
  EXPECT_EQ(compareRouteFacts(longer, a), 1);
  EXPECT_TRUE(equalCanonicalRouteFacts({a, b}, {b, a}));
  EXPECT_FALSE(equalCanonicalRouteFacts({a, a}, {a}));
  EXPECT_FALSE(equalCanonicalRouteFacts({a, b}, {a, a}));
}

TEST(Output, AdmitsDerivedAndDecodedRecordsAsNumberText) {
  for (bool compact : {false, true}) {
    const json::Value record = build(compact ? compactInput() : structuredInput());
    const json::Value decoded = decode(stablejson::MarshalLayout(record, stablejson::kLayoutPretty));
    for (const json::Value* v : {&record, &decoded}) {
      json::Value admitted = AdmitOutput(*v);
      EXPECT_TRUE(admitted.Find("schemaVersion")->IsNumber()) << compact;
      EXPECT_EQ(stablejson::MarshalLayout(admitted, stablejson::kLayoutPretty),
                stablejson::MarshalLayout(record, stablejson::kLayoutPretty));
      member(admitted, "viewInputId") = "changed";
      EXPECT_EQ(stringValue(v->Find("viewInputId")), "demo.view");
    }
  }
}

TEST(Output, Refusals) {
  struct Case {
    std::string name;
    bool compact;
    std::function<void(json::Value&)> change;
    std::string want;
  };
  std::vector<Case> cases = {
      {"not an object", false, [](json::Value& r) { r = json::List{}; },
       "requirement coverage output must be an object"},
      {"extra key", false, [](json::Value& r) { member(r, "extra") = true; },
       "requirement coverage output has unsupported field(s): extra"},
      {"missing warnings", false, [](json::Value& r) { r.AsObject().erase("warnings"); },
       "requirement coverage output is missing required field warnings"},
      {"null schema version", false, [](json::Value& r) { member(r, "schemaVersion") = nullptr; },
       "requirement coverage output schemaVersion must be 4"},
      {"schema version as a string", false, [](json::Value& r) { member(r, "schemaVersion") = "4"; },
       "requirement coverage output schemaVersion must be 4"},
      {"schema version with a fraction", false,
       [](json::Value& r) { member(r, "schemaVersion") = json::Value::Number("4.0"); },
       "requirement coverage output schemaVersion must be 4"},
      {"view kind", false, [](json::Value& r) { member(r, "viewKind") = "tessal.requirement-source-view"; },
       "requirement coverage output identity is invalid"},
      {"universe id", false, [](json::Value& r) { member(r, "coverageUniverseId") = "demo universe"; },
       "requirement coverage output coverageUniverseId must be stable rule identifier text"},
      {"dropped default non-claim", false,
       [](json::Value& r) {
         auto& list = member(r, "nonClaims").AsList();
         list.erase(std::find(list.begin(), list.end(), json::Value(std::string(defaultNonClaims()[0]))));
       },
       "requirement coverage output nonClaims must retain command-owned boundary \"Requirement coverage views are "
       "rendered lookup products only.\""},
      {"count held as a string", false, [](json::Value& r) { member(r, "requirementCoverageCount") = "4"; },
       "requirement coverage output requirementCoverageCount does not match requirementCoverage"},
      {"row without tests", false, [](json::Value& r) { rowAt(r, "requirementCoverage", 0).erase("tests"); },
       "requirement coverage output requirementCoverage[0] is missing required field tests"},
      {"compact row with a proof state", true,
       [](json::Value& r) { rowAt(r, "requirementCoverage", 0)["proofState"] = ""; },
       "requirement coverage output requirementCoverage has unsupported field(s): proofState"},
      {"unsupported key in a test of a later row", false,
       [](json::Value& r) { rowAt(r, "requirementCoverage", 2)["tests"].AsList()[0].AsObject()["extra"] = 1; },
       "requirement coverage output tests has unsupported field(s): extra"},
      {"quality findings missing", false,
       [](json::Value& r) { rowAt(r, "commandCoverage", 0)["tests"].AsList()[0].AsObject().erase("qualityFindings"); },
       "requirement coverage output quality findings must be an array"},
      {"unsupported key in a compact scenario route", true,
       [](json::Value& r) { routes0(r)[0].AsObject()["extra"] = 1; },
       "requirement coverage output scenario declaredWitnessRoutes has unsupported field(s): extra"},
      {"repeated command row", false,
       [](json::Value& r) {
         member(r, "commandCoverage").AsList().push_back(member(r, "commandCoverage").AsList()[0]);
         member(r, "commandCoverageCount") = 2;
       },
       "requirement coverage output commandCoverage must be sorted and unique by commandId"},
      {"row id that is not a rule id", false,
       [](json::Value& r) { rowAt(r, "commandCoverage", 0)["commandId"] = "make test"; },
       "requirement coverage output commandCoverage[0].commandId must be stable rule identifier text"},
      {"semantic fault deep inside", false, [](json::Value& r) { member(r, "state") = "failed"; },
       "requirement coverage output state is inconsistent with failures"},
  };
  for (const auto& c : cases) {
    json::Value record = build(c.compact ? compactInput() : structuredInput());
    c.change(record);
    EXPECT_EQ(errors::MessageOf([&] { AdmitOutput(record); }), c.want) << c.name;
  }
}

// A source with two non-claim definitions: one shared by the two blocking
// requirements, one by the two advisory requirements.
json::Value inputWithDefinitions() {
  json::Value in = structuredInput();
  json::Value& source = member(in, "requirementSource");
  member(source, "nonClaimDefinitions") = decode(R"([{"nonClaimId":"NCL-CART","statement":"Stock is not checked."},
                 {"nonClaimId":"NCL-TOTAL","statement":"Currency rounding is not covered."}])");
  auto& profiles = member(source, "profiles").AsList();
  profiles[0].AsObject()["fields"].AsObject()["nonClaimRefs"] = json::List{"NCL-CART"};
  profiles[1].AsObject()["fields"].AsObject()["nonClaimRefs"] = json::List{"NCL-TOTAL"};
  return in;
}

TEST(Fragment, SelectsRowsAndTheirDefinitions) {
  const json::Value record = AdmitOutput(build(inputWithDefinitions()));
  struct Case {
    std::set<std::string, std::less<>> ids;
    std::vector<std::string> rows, definitions;
  };
  std::vector<Case> cases = {
      {{}, {}, {}},
      {{"REQ-NONE"}, {}, {}},
      {{"REQ-CART-003", "REQ-CART-001"}, {"REQ-CART-001", "REQ-CART-003"}, {"NCL-CART"}},
      {{"REQ-CART-002"}, {"REQ-CART-002"}, {"NCL-TOTAL"}},
      {{"REQ-CART-001", "REQ-CART-002", "REQ-CART-003", "REQ-CART-004"},
       {"REQ-CART-001", "REQ-CART-002", "REQ-CART-003", "REQ-CART-004"},
       {"NCL-CART", "NCL-TOTAL"}},
  };
  for (const auto& c : cases) {
    json::Value fragment = SelectRequirements(record, c.ids);
    std::vector<std::string> rows, definitions;
    for (const auto& row : anyArray(fragment.Find("requirementCoverage")))
      rows.push_back(stringValue(row.Find("requirementId")));
    for (const auto& d : anyArray(fragment.Find("nonClaimDefinitions")))
      definitions.push_back(stringValue(d.Find("nonClaimId")));
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(definitions, c.definitions);
    EXPECT_TRUE(wireCountEquals(*fragment.Find("requirementCoverageCount"), static_cast<int64_t>(c.rows.size())));
    EXPECT_EQ(stablejson::MarshalLayout(*fragment.Find("nonClaims"), "pretty"),
              stablejson::MarshalLayout(*record.Find("nonClaims"), "pretty"));
    EXPECT_EQ(stringValue(fragment.Find("sourceViewInputId")), "demo.view");
    EXPECT_EQ(errors::MessageOf([&] { FragmentShape().CheckGenerated(fragment, "fragment"); }), "");
  }
  // The fragment is a copy: changing it leaves the view alone.
  json::Value fragment = SelectRequirements(record, {"REQ-CART-001"});
  rowAt(fragment, "requirementCoverage", 0)["invariant"] = "changed";
  EXPECT_NE(stringValue(record.Find("requirementCoverage")->AsList()[0].Find("invariant")), "changed");
}

TEST(Fragment, ShapeRefusals) {
  const json::Value record = build(compactInput());
  struct Case {
    std::function<void(json::Value&)> change;
    std::string want;
  };
  std::vector<Case> cases = {
      {[](json::Value& f) { member(f, "schemaVersion") = 1; }, "fragment.schemaVersion must be canonical integer 2"},
      {[](json::Value& f) { member(f, "extra") = 1; }, "fragment contains an unsupported field"},
      {[](json::Value& f) { member(f, "nonClaims") = json::List{}; }, "fragment.nonClaims must be non-empty"},
      {[](json::Value& f) { rowAt(f, "requirementCoverage", 0)["proofState"] = ""; },
       "fragment.requirementCoverage[0] must match exactly one structural alternative"},
  };
  for (const auto& c : cases) {
    json::Value fragment = SelectRequirements(record, {"REQ-CART-001"});
    c.change(fragment);
    EXPECT_EQ(errors::MessageOf([&] { FragmentShape().CheckGenerated(fragment, "fragment"); }), c.want);
  }
}

TEST(SourceLink, ComparesTheRecordWithItsSource) {
  const json::Value in = inputWithDefinitions();
  const rsa::Source source =
      rsa::Evaluate(in.Find("requirementSource") ? *in.Find("requirementSource") : json::Value()).Source;
  struct Case {
    std::string name;
    std::function<void(json::Value&)> change;
    std::string want;
  };
  std::vector<Case> cases = {
      {"same source", [](json::Value&) {}, ""},
      {"extra non-claim", [](json::Value& r) { member(r, "nonClaims").AsList().push_back("Zz extra."); }, ""},
      {"source id", [](json::Value& r) { member(r, "sourceId") = "demo.other"; },
       "requirement coverage source identity disagrees with the admitted source"},
      {"older digest", [](json::Value& r) { member(r, "sourceDigest") = "sha256:" + std::string(64, '0'); },
       "requirement coverage source digest disagrees with the admitted source"},
      {"dropped source non-claim",
       [](json::Value& r) {
         auto& list = member(r, "nonClaims").AsList();
         list.erase(std::find(list.begin(), list.end(), json::Value("Refunds are not covered.")));
       },
       "requirement coverage dropped an admitted source non-claim"},
      {"omission outside full repository",
       [](json::Value& r) {
         member(member(r, "coverageBasis"), "fullRepositoryOutOfScopeSourceRequirements") =
             decode(R"([{"ownerId":"team.pay","requirementId":"REQ-PAY-001"}])");
       },
       "requirement coverage out-of-scope source requirements disagree with the admitted source"},
      {"row of an out-of-scope requirement",
       [](json::Value& r) { rowAt(r, "requirementCoverage", 3)["requirementId"] = "REQ-PAY-001"; },
       "requirement coverage row is outside the admitted owner scope"},
      {"shared premises",
       [](json::Value& r) { rowAt(r, "requirementCoverage", 0)["sharedPremises"] = json::List{"x"}; },
       "requirement coverage row disagrees with its admitted source at sharedPremises"},
      {"claim level and invariant",
       [](json::Value& r) {
         rowAt(r, "requirementCoverage", 0)["claimLevel"] = "advisory";
         rowAt(r, "requirementCoverage", 0)["invariant"] = "Other.";
       },
       "requirement coverage row disagrees with its admitted source at claimLevel"},
      {"spec path of another source",
       [](json::Value& r) { rowAt(r, "requirementCoverage", 0)["specPath"] = "specs/pay/requirements.v2.json"; },
       "requirement coverage row disagrees with its admitted source lifecycle or path"},
      {"lifecycle", [](json::Value& r) { rowAt(r, "requirementCoverage", 0)["lifecycleState"] = "deprecated"; },
       "requirement coverage row disagrees with its admitted source lifecycle or path"},
      {"omitted row", [](json::Value& r) { member(r, "requirementCoverage").AsList().pop_back(); },
       "requirement coverage rows omit an admitted in-scope requirement"},
      {"unreferenced definition", [](json::Value& r) { member(r, "nonClaimDefinitions").AsList().pop_back(); },
       "requirement coverage non-claim definitions disagree with the admitted source"},
  };
  for (const auto& c : cases) {
    json::Value record = build(in);
    c.change(record);
    EXPECT_EQ(errors::MessageOf([&] { AdmitSourceLink(record, source); }), c.want) << c.name;
  }
  json::Value record = build(in);
  // A scenario that the source declares for another requirement.
  rowAt(record, "requirementCoverage", 2)["scenarios"].AsList()[0].AsObject()["scenarioId"] = "SCN-CART";
  EXPECT_EQ(
      errors::MessageOf([&] { AdmitSourceLink(record, source); }),
      "requirement coverage scenario disagrees with its admitted source: scenario link disagrees with its admitted "
      "source: scenario_requirement_mismatch: reference.requirementId");
  // Under full-repository completeness the omissions must name every source
  // requirement outside the owner scope.
  json::Value full = in;
  member(member(full, "coverageUniverse"), "completenessDeclaration") = "full_repository";
  json::Value fullRecord = build(full);
  EXPECT_EQ(errors::MessageOf([&] { AdmitSourceLink(fullRecord, source); }), "");
  member(member(fullRecord, "coverageBasis"), "fullRepositoryOutOfScopeSourceRequirements").AsList().pop_back();
  EXPECT_EQ(errors::MessageOf([&] { AdmitSourceLink(fullRecord, source); }),
            "requirement coverage out-of-scope source requirements disagree with the admitted source");
}

TEST(EntryPoints, BrowserDocumentIsTheRecordAndItsPage) {
  json::Value in = structuredInput();
  entryOf(in, 0).AsObject()["requirementRefs"] = decode(R"(["REQ-CART-001","REQ-GHOST"])");
  BrowserDocument doc = BuildBrowserDocument(in);
  EXPECT_EQ(stringValue(doc.Record.Find("state")), "failed");
  EXPECT_EQ(doc.HTML, BuildHTML(in).Value.AsString());
  json::Value bad = structuredInput();
  member(bad, "schemaVersion") = json::Value::Number("2");
  const std::string want = errors::MessageOf([&] { BuildJSON(bad, {}); });
  EXPECT_NE(want, "");
  EXPECT_EQ(errors::MessageOf([&] { BuildBrowserDocument(bad); }), want);
}

TEST(EntryPoints, CoverageViewOutputEqualsTheBuiltRecordInEveryFormat) {
  // The command's output shares the admitted input's texts and frees the
  // decoded document it is given; what it writes must be what the record of
  // BuildJSON writes, long after that document is gone, and its written page
  // the built page.
  json::Value failed = structuredInput();
  entryOf(failed, 0).AsObject()["requirementRefs"] = decode(R"(["REQ-CART-001","REQ-GHOST"])");
  // Commands that no test references, before and after the tested one: their
  // rows, diagnostics and classifications are merged in as they are written.
  auto untested = [](json::Value in, const char* completeness) {
    member(member(in, "coverageUniverse"), "commandRefs") = decode(R"(["a.first","deploy","unit","zulu"])");
    member(member(in, "coverageUniverse"), "completenessDeclaration") = completeness;
    return in;
  };
  // Invariants that no test references, before and after the tested one:
  // their rows and warnings are merged in as they are written, the warnings
  // beside those of untested commands where the declaration is advisory.
  auto untestedInvariants = [](json::Value in) {
    auto& invariants = member(member(in, "ownerInvariantRegistry"), "invariants").AsList();
    for (const char* id : {"inv.a.first", "inv.zulu"}) {
      json::Value inv = invariants[0];
      inv.AsObject()["ownerInvariantId"] = id;
      invariants.push_back(std::move(inv));
    }
    std::sort(invariants.begin(), invariants.end(), [](const json::Value& a, const json::Value& b) {
      return stringValue(a.Find("ownerInvariantId")) < stringValue(b.Find("ownerInvariantId"));
    });
    return in;
  };
  const std::vector<std::pair<std::string, json::Value>> inputs = {
      {"structured", structuredInput()},
      {"compact", compactInput()},
      {"failed", failed},
      {"untested", untested(failed, "selected_owner_surfaces")},
      {"untested advisory", untested(failed, "selected_paths_advisory")},
      {"untested compact", untested(compactInput(), "full_repository")},
      {"untested invariants", untestedInvariants(structuredInput())},
      {"untested invariants advisory", untestedInvariants(untested(failed, "selected_paths_advisory"))}};
  for (const auto& [name, in] : inputs) {
    for (const std::string format : {"json", "envelope", "markdown", "html"}) {
      RequirementViewArgs args;
      args.Format = format == "envelope" ? "json" : format;
      args.AgentEnvelope = format == "envelope";
      CoverageViewOutput got = BuildCoverageView(json::Value(in), args, {});
      BuildResult want = format == "markdown" ? BuildMarkdown(in)
                         : format == "html"   ? BuildHTML(in)
                                              : BuildJSON(in, {args.AgentEnvelope, {}});
      EXPECT_EQ(got.ExitCode, want.ExitCode) << name << " " << format;
      EXPECT_EQ(got.IsText, format == "markdown" || format == "html") << name << " " << format;
      // The page and the record are written in pieces as they are made
      // rather than held.
      EXPECT_EQ(static_cast<bool>(got.WriteText), format == "html") << name << " " << format;
      EXPECT_EQ(static_cast<bool>(got.WriteJSON), format == "json") << name << " " << format;
      if (got.WriteText) got.WriteText([&](std::string_view piece) { got.Text += piece; });
      std::string written;
      if (got.WriteJSON) {
        got.WriteJSON("pretty", [&](std::string_view piece) { written += piece; });
        std::string compact;
        got.WriteJSON("compact", [&](std::string_view piece) { compact += piece; });
        EXPECT_EQ(compact, stablejson::MarshalLayout(want.Value, "compact")) << name;
      } else if (!got.IsText) {
        written = stablejson::MarshalLayout(got.Value, "pretty");
      }
      EXPECT_EQ(got.IsText ? got.Text : written,
                got.IsText ? want.Value.AsString() : stablejson::MarshalLayout(want.Value, "pretty"))
          << name << " " << format;
    }
  }
}

// One test that names many commands is written whole in each command's row,
// so the output grows as the square of its refs: past the output bound it is
// refused in one line, at the bound's own byte, in every format; where the
// rows' tests alone pass the bound, before anything is written.
TEST(CoverageViewOutputLimit, AnOutputPastTheBoundIsRefusedWhateverWritesIt) {
  json::Value in = structuredInput();
  auto& binding = member(in, "requirementProofBinding");
  auto& commands = member(binding, "witnessCommands").AsList();
  auto& commandIds = member(member(binding, "bindings").AsList()[0], "commandIds").AsList();
  auto& commandRefs = member(entryOf(in, 0), "commandRefs").AsList();
  const json::Value unit = commands[0];
  for (int i = 40; i-- > 0;) {
    const std::string id = errors::Format("c%03d", {i});
    json::Value command = unit;
    command.AsObject()["commandId"] = id;
    commands.insert(commands.begin(), std::move(command));
    commandIds.insert(commandIds.begin(), json::Value(id));
    commandRefs.insert(commandRefs.begin(), json::Value(id));
  }
  struct written {
    std::string Output;
    std::string Error;
    size_t Pieces = 0;  // pieces that reached the writer
  };
  auto write = [&](std::string_view format, std::string_view layout, int64_t limit) {
    written w;
    RequirementViewArgs args;
    args.Format = format;
    w.Error = errors::MessageOf([&] {
      CoverageViewOutput out = buildCoverageView(json::Value(in), args, {}, limit);
      const std::function<void(std::string_view)> sink = [&](std::string_view piece) {
        ++w.Pieces;
        w.Output += piece;
      };
      if (out.WriteJSON) {
        out.WriteJSON(layout, sink);
      } else if (out.WriteText) {
        out.WriteText(sink);
      } else {
        w.Output = out.Text;
      }
    });
    return w;
  };
  const std::pair<std::string_view, std::string_view> formats[] = {
      {"json", "pretty"}, {"json", "compact"}, {"html", ""}, {"markdown", ""}};
  for (const auto& [format, layout] : formats) {
    const std::string whole = write(format, layout, INT64_MAX).Output;
    const int64_t size = static_cast<int64_t>(whole.size());
    ASSERT_GT(size, 0) << format << " " << layout;
    const written at = write(format, layout, size);
    EXPECT_EQ(at.Error, "") << format << " " << layout;
    EXPECT_EQ(at.Output, whole) << format << " " << layout;
    EXPECT_EQ(write(format, layout, size - 1).Error, outputTooLargeMessage) << format << " " << layout;
    // Forty rows of the forty-one refs: a tenth of the output is refused
    // before any of it is made.
    const written early = write(format, layout, size / 10);
    EXPECT_EQ(early.Error, outputTooLargeMessage) << format << " " << layout;
    EXPECT_EQ(early.Pieces, 0u) << format << " " << layout;
  }
}

}  // namespace
}  // namespace corvane::requirementcoverageview
