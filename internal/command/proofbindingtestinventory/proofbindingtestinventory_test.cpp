/*
 * Drives the derivation from contract to inventory end to end: a valid document is loaded from
 * disk, changed in place through reference-returning helpers, and run through the builders. Valid
 * documents are checked by value, order and count, and broken ones by the refusal text they give.
 * The case tables start every case from a fresh copy, so one mutation can't leak into the next.
 * The value builder and the piecewise writer are held to the same bytes and refusals. Normalized
 * envelopes are also passed to the admission code in testevidenceinventory, so a change there can
 * fail these tests too.
 */
#include "internal/command/proofbindingtestinventory/proofbindingtestinventory.h"
#include "internal/kernel/errors/errortest.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/command/testevidenceinventory/testevidenceinventory.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::proofbindingtestinventory {
namespace {

// The end-to-end fixture: a requirement source of three requirements and a
// contract of two bindings on one surface.
json::Value fixture() {
  // getenv returns null when the variable is unset. The path then starts at the working directory,
  // which works only if the tests run from the source root.
  const char* root = std::getenv("CORVANE_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") +
                   "/tests/cli/test-evidence-inventory/proof-binding-report/files/input.json");
  std::stringstream s;
  // A file that did not open adds nothing to s, so a wrong directory first shows in the decoding
  // of an empty text below.
  s << in.rdbuf();
  return admission::DecodeJSONBytes(s.str(), 1 << 22);
}

// The subscript inserts a key that is absent. The "unknown key" case relies on this to add a
// field, and a misspelt key in a new case would likewise add one instead of failing.
json::Value& member(json::Value& v, std::string_view key) { return v.AsObject()[std::string(key)]; }
// Returns a reference into doc, so edits change the document itself and the result must not
// outlive it.
json::List& bindings(json::Value& doc) { return member(member(doc, "compactProofContract"), "bindings").AsList(); }
// The verify commands of binding i's falsification witness.
json::List& falsificationCommands(json::Value& doc, size_t i) {
  // A binding is a positional row, not an object: element 0 is its requirement id, and element 8
  // is a list whose element 2 holds these commands. A change in the row's layout must be followed
  // here.
  return bindings(doc)[i].AsList()[8].AsList()[2].AsList();
}

// The fixture's two bindings must give exactly two entries, two command refs and two mappings.
TEST(Project, DerivesOneCandidatePerFalsificationRoute) {
  Projection p = Project(fixture());
  ASSERT_EQ(p.Entries.size(), 2u);
  // The expected order is that of the finished refs, so "ref_3rd" comes before "scripts" because r
  // sorts before s.
  EXPECT_EQ(p.CommandRefs, (std::vector<std::string>{"cmd.proof.web.verify.ref_3rd_party_audit_strict",
                                                     "cmd.proof.web.verify.scripts_run_tests_suite_cart"}));
  for (const json::Value& e : p.Entries) {
    EXPECT_EQ(e.Find("evidenceClass")->AsString(), "proof_route_candidate");
    EXPECT_EQ(e.Find("ownerId")->AsString(), "team.checkout");
    // The expected id is computed from the entry's own first witness ref. This checks that id and
    // route belong together, not how the id is spelled.
    EXPECT_EQ(e.Find("testId")->AsString(),
              testevidenceinventory::ProofBindingTestID(e.Find("witnessRefs")->AsList()[0].AsString()));
    // An exact count, so a field added to or dropped from derived entries fails here even if no
    // other check reads it.
    EXPECT_EQ(e.AsObject().size(), 12u);
  }
  // A fatal assertion, because the lines below index elements 0 and 1 and would read past the end
  // of a shorter list.
  ASSERT_EQ(p.RouteEntryMappings.size(), 2u);
  // Strictly less, so this covers uniqueness as well as order.
  EXPECT_LT(p.RouteEntryMappings[0].Find("witnessRouteId")->AsString(),
            p.RouteEntryMappings[1].Find("witnessRouteId")->AsString());

  // The same document that gives two warnings still passes with exit code 0: warnings alone do not
  // fail the report.
  auto [record, code] = BuildReport(fixture());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(record.State, report::RecordState::passed);
  EXPECT_EQ(record.Summary.at("warningCount"), json::Value(int64_t{2}));
}

TEST(Project, NormalizedOutputIsAdmittedAgain) {
  auto [envelope, code] = BuildNormalized(fixture());
  ASSERT_EQ(code, 0);
  // Going through bytes gives the admission a decoded document, as a reader of the output would
  // have, and not the value still in memory.
  const json::Value written = admission::DecodeJSONBytes(stablejson::Marshal(envelope), 1 << 22);
  testevidenceinventory::NormalizedProjection again =
      testevidenceinventory::AdmitNormalizedProjection(written, nullptr, "normalizedTestEvidenceInventory");
  // Equal text means the admission accepts the envelope and has nothing left to normalize, so
  // admitting it twice is the same as once.
  EXPECT_EQ(stablejson::Marshal(again.Envelope), stablejson::Marshal(envelope));
  // Numbers are compared by their text, hence "2" and not 2.
  EXPECT_EQ(envelope.Find("projectionSummary")->Find("commandRefCount")->AsNumber(), "2");
}

// The envelope made from the admitted inventory and summary is the one their
// built envelope's admission returns, and the written bytes are the value's.
TEST(Project, NormalizedEnvelopeIsItsAdmissionAndWrittenAsBuilt) {
  // Three shapes go through the loop: the fixture as it stands, a contract with an empty binding
  // list, and a document with non-claims of its own.
  json::Value none = fixture();
  bindings(none).clear();
  json::Value owned = fixture();
  member(owned, "nonClaims") = json::List{json::Value("A first."), json::Value("Zed last.")};
  for (const json::Value& doc : {fixture(), none, owned}) {
    Projection p = Project(doc);
    // The summary is put together from Project's lists without calling the normalized builder. Its
    // counts are plain list sizes, which for the unchanged fixture are 2 entries and 2 command
    // refs.
    json::Object summary;
    summary["schemaVersion"] = json::Value::Number("2");
    summary["entryCount"] = json::Value::Number(std::to_string(p.Entries.size()));
    summary["commandRefCount"] = json::Value::Number(std::to_string(p.CommandRefs.size()));
    summary["routeEntryMappings"] = p.RouteEntryMappings;
    // Classify is given a copy of the derived inventory. The projection kind and summary are added
    // afterwards, since the admission below takes them together with the inventory in one
    // envelope.
    json::Value rebuilt = testevidenceinventory::NormalizedInventoryValue(
        testevidenceinventory::Classify(json::Value(p.Inventory)).Inventory);
    rebuilt.AsObject()["projectionKind"] = std::string(testevidenceinventory::proofBindingProjectionKind);
    rebuilt.AsObject()["projectionSummary"] = json::Value(std::move(summary));
    // The context string is the one BuildNormalized puts at the front of its own refusals, as the
    // long inventory id test shows.
    const json::Value admitted =
        testevidenceinventory::AdmitNormalizedEnvelope(rebuilt, "proof-binding normalized test inventory");
    auto [envelope, code] = BuildNormalized(doc);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(stablejson::Marshal(envelope), stablejson::Marshal(admitted));
    for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string written;
      // The writer may call this many times per document, so pieces are appended in the order they
      // arrive and compared only once joined.
      const std::function<void(std::string_view)> sink = [&](std::string_view piece) { written.append(piece); };
      // WriteNormalized takes an rvalue and may release it. It is handed a copy because doc is
      // needed again for the second layout.
      EXPECT_EQ(WriteNormalized(json::Value(doc), layout, sink), 0);
      EXPECT_EQ(written, stablejson::MarshalLayout(envelope, layout)) << layout;
    }
  }
}

// The envelope made from admitted structures is checked on them as the
// admission of the built envelope checks it, and nothing is written.
TEST(Project, NormalizedEnvelopeOfAdmittedPartsRefusesWhatAdmissionRefuses) {
  const json::Value envelope = BuildNormalized(fixture()).first;
  // Recovers the typed inventory from a copy of the envelope's. It stays the same for the whole
  // table; only the summary is altered.
  const testevidenceinventory::Inventory inventory =
      testevidenceinventory::Classify(json::Value(*envelope.Find("inventory"))).Inventory;
  // "ctx" is the context passed to both functions below, which they put at the front of their
  // messages.
  const std::string s = "ctx projectionSummary";
  struct Case {
    std::string name;
    std::function<void(json::Value&)> mutate;
    std::string want;
  };
  // A case must leave the earlier checks satisfied to reach its own. Dropping a mapping, for
  // example, keeps entryCount at 2, equal to the two entries, so the refusal comes from the
  // mapping check and not from the count.
  const std::vector<Case> cases = {
      {"entry count", [](json::Value& v) { member(v, "entryCount") = json::Value::Number("1"); },
       s + " entryCount must equal nested inventory entries"},
      {"command ref count", [](json::Value& v) { member(v, "commandRefCount") = json::Value::Number("0"); },
       s + " commandRefCount must equal unique nested inventory commandRefs"},
      {"one mapping fewer", [](json::Value& v) { member(v, "routeEntryMappings").AsList().pop_back(); },
       s + " routeEntryMappings must map every nested inventory entry exactly once"},
      {"test id of another route",
       [](json::Value& v) {
         json::List& m = member(v, "routeEntryMappings").AsList();
         // Both ids are valid in themselves and the routes keep their order, so only the pairing
         // of test id and route is wrong.
         member(m[0], "testId") = *m[1].Find("testId");
       },
       s + " routeEntryMappings[0] testId does not match witnessRouteId"},
  };
  for (const Case& c : cases) {
    json::Value summary = *envelope.Find("projectionSummary");
    c.mutate(summary);
    std::string written;
    const std::function<void(std::string_view)> sink = [&](std::string_view piece) { written.append(piece); };
    EXPECT_EQ(errors::MessageOf([&] {
                testevidenceinventory::WriteProofBindingNormalized(inventory, summary, "ctx", stablejson::kLayoutPretty,
                                                                   sink);
              }),
              c.want)
        << c.name;
    // An empty sink shows that the checks were finished before the first piece was written, so a
    // refused envelope leaves no partial output.
    EXPECT_EQ(written, "") << c.name;
    // The value builder must refuse the same summary in the same words as the writer.
    EXPECT_EQ(errors::MessageOf(
                  [&] { testevidenceinventory::ProofBindingNormalizedValue(inventory, json::Value(summary), "ctx"); }),
              c.want)
        << c.name;
  }
}

// The inventory's non-claims are the caller's, trimmed, with the projection's
// own merged in once, whether the document is read in place or copied.
TEST(Project, NonClaimsMergeTheProjectionsOwnOnce) {
  const std::string own =
      "Proof-binding-derived test inventories do not execute native tests or authenticate receipts.";
  json::Value doc = fixture();
  // The projection's own text is already among the caller's three, and the first text has a
  // leading space to trim. Once trimmed, the list is still sorted, as the input must be.
  member(doc, "nonClaims") = json::List{json::Value(" A first."), json::Value(own), json::Value("Zed last.")};
  const json::Value derived = *Project(doc).Inventory.Find("nonClaims");
  const json::List& texts = derived.AsList();
  // Three texts from the caller and two more from the derivation make five. A second copy of the
  // repeated one would make six.
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts.front().AsString(), "A first.");
  EXPECT_EQ(texts.back().AsString(), "Zed last.");
  // Strict comparison of neighbours proves the merged list both sorted and free of duplicates.
  for (size_t i = 1; i < texts.size(); ++i) EXPECT_LT(texts[i - 1].AsString(), texts[i].AsString());
  auto [envelope, code] = BuildNormalized(doc);
  ASSERT_EQ(code, 0);
  // The envelope's inventory adds the inventory defaults to the same texts.
  const json::List& normalized = envelope.Find("inventory")->Find("nonClaims")->AsList();
  // The defaults are merged into a list that already holds these texts, so each must still be
  // found exactly once.
  for (const json::Value& text : texts)
    EXPECT_EQ(std::count(normalized.begin(), normalized.end(), text), 1) << text.AsString();
  for (size_t i = 1; i < normalized.size(); ++i) EXPECT_LT(normalized[i - 1].AsString(), normalized[i].AsString());
}

TEST(Project, ContractWithoutBindingsPasses) {
  json::Value doc = fixture();
  // The list is emptied, not removed: the contract keeps its bindings key, and zero bindings is a
  // valid input that gives zero entries and exit code 0.
  bindings(doc).clear();
  auto [envelope, code] = BuildNormalized(doc);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(envelope.Find("projectionSummary")->Find("entryCount")->AsNumber(), "0");
  EXPECT_EQ(envelope.Find("inventory")->Find("entries")->AsList().size(), 0u);
}

TEST(Project, RefusesWithTheFirstViolation) {
  struct Case {
    std::string name;
    std::function<void(json::Value&)> mutate;
    std::string want;
  };
  // Shared by three cases that show the version is matched strictly: 3.0 is refused although it
  // equals 3 as a number, and so are the text "3" and the number 2.
  const std::string schema = "proof-binding test inventory schemaVersion must be 3";
  std::vector<Case> cases = {
      {"not an object", [](json::Value& d) { d = json::List{}; },
       "proof-binding test inventory input must be an object"},
      {"unknown key", [](json::Value& d) { member(d, "extra") = 1; },
       "proof-binding test inventory input has unsupported field(s): extra"},
      {"schema version 3.0", [](json::Value& d) { member(d, "schemaVersion") = json::Value::Number("3.0"); }, schema},
      {"schema version text", [](json::Value& d) { member(d, "schemaVersion") = "3"; }, schema},
      {"schema version 2", [](json::Value& d) { member(d, "schemaVersion") = json::Value::Number("2"); }, schema},
      {"policy missing", [](json::Value& d) { d.AsObject().erase("commandRefPolicy"); },
       "proof-binding test inventory commandRefPolicy must be an object"},
      {"policy key", [](json::Value& d) { member(member(d, "commandRefPolicy"), "suffix") = "x"; },
       "proof-binding test inventory commandRefPolicy has unsupported field(s): suffix"},
      {"unsorted non-claims",
       [](json::Value& d) {
         member(d, "nonClaims") = json::List{json::Value("b"), json::Value("a")};
       },
       "proof-binding test inventory nonClaims must be sorted and unique"},
      {"non-claims sorted only once trimmed",
       [](json::Value& d) {
         // As written, " b" sorts before "a" because a space sorts before letters. Trimmed, the
         // list is b, a and is refused, so order is judged on the trimmed texts.
         member(d, "nonClaims") = json::List{json::Value(" b"), json::Value("a")};
       },
       "proof-binding test inventory nonClaims must be sorted and unique"},
      {"repeated non-claim",
       [](json::Value& d) {
         member(d, "nonClaims") = json::List{json::Value("a"), json::Value("a")};
       },
       "proof-binding test inventory nonClaims must be sorted and unique"},
      {"non-text non-claim", [](json::Value& d) { member(d, "nonClaims") = json::List{json::Value(int64_t{1})}; },
       "proof-binding test inventory nonClaims must be non-empty text"},
      {"blank non-claim", [](json::Value& d) { member(d, "nonClaims") = json::List{json::Value("  ")}; },
       "proof-binding test inventory nonClaims must be non-empty text"},
      {"requirement without owner", [](json::Value& d) { bindings(d)[0].AsList()[0] = "REQ-GONE-001"; },
       "proof-binding test inventory requirement REQ-GONE-001 has no owner in requirementSource"},
      {"commands differing only in case",
       [](json::Value& d) {
         // Both commands are reduced to make_test. Two different commands may not share a ref,
         // while one command used by two bindings may, as the CommandRefFragments test shows.
         falsificationCommands(d, 0) = json::List{json::Value("Make Test"), json::Value("make test")};
       },
       "proof-binding test inventory commandRef collision for cmd.proof.web.verify.make_test"},
      {"eight digits in a command",
       [](json::Value& d) { falsificationCommands(d, 0) = json::List{json::Value("release 20240131")}; },
       "proof-binding test inventory derived commandRef must not contain timestamp-like identity components"},
      {"no verify commands", [](json::Value& d) { falsificationCommands(d, 0) = json::List{}; },
       "proof-binding test inventory REQ-CART-001 proof route requires at least one verify command"},
      {"requirement source fails", [](json::Value& d) { member(member(d, "requirementSource"), "kind") = "other"; },
       ""},
      {"requirement source missing", [](json::Value& d) { d.AsObject().erase("requirementSource"); }, ""},
  };
  for (const Case& c : cases) {
    json::Value doc = fixture();
    c.mutate(doc);
    // Project only reads doc, so the same mutated document can be given to BuildNormalized next.
    const std::string got = errors::MessageOf([&] { Project(doc); });
    // The normalized builder admits the document it owns in place: the same refusal.
    EXPECT_EQ(errors::MessageOf([&] { BuildNormalized(doc); }), got) << c.name;
    // An empty want marks a failure inside the requirement source. Only the prefix naming that
    // part is compared, so the rest of the text may change freely.
    if (c.want.empty()) {
      EXPECT_THAT(got, ::testing::StartsWith("proof-binding test inventory requirementSource")) << c.name;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

TEST(Project, CommandRefFragments) {
  struct Case {
    std::string command, ref;
  };
  // Longer than the 96 characters kept of a command's fragment. The limit does not count the
  // "cmd.proof.web.verify." prefix.
  const std::string letters120(120, 'x');
  // "./scripts/run-tests --suite Parser" loses its leading "./", each later run of other
  // characters becomes one underscore, and P is lowered, giving scripts_run_tests_suite_parser. A
  // fragment that would start with a digit gets "ref_" in front, and "--- !!", which has nothing
  // to keep, becomes "ref_" alone.
  std::vector<Case> cases = {
      {"./scripts/run-tests --suite Parser", "cmd.proof.web.verify.scripts_run_tests_suite_parser"},
      {"3rd-party-audit --strict", "cmd.proof.web.verify.ref_3rd_party_audit_strict"},
      {"--- !!", "cmd.proof.web.verify.ref_"},
      {letters120, "cmd.proof.web.verify." + std::string(96, 'x')},
  };
  for (const Case& c : cases) {
    json::Value doc = fixture();
    falsificationCommands(doc, 0) = json::List{json::Value(c.command)};
    // Both bindings get the same command, so the single expected ref also shows that refs are made
    // unique across routes.
    falsificationCommands(doc, 1) = json::List{json::Value(c.command)};
    EXPECT_EQ(Project(doc).CommandRefs, std::vector<std::string>{c.ref}) << c.command;
  }
}

TEST(Project, LongInventoryIDGivesAReportButNoEnvelope) {
  json::Value doc = fixture();
  // 250 bytes is within the 256-byte limit by itself. The normalized id built from it is longer
  // and goes over, so only the envelope is refused.
  member(doc, "inventoryId") = std::string(250, 'a');
  EXPECT_EQ(BuildReport(doc).second, 0);
  EXPECT_EQ(errors::MessageOf([&] { BuildNormalized(doc); }),
            "proof-binding normalized test inventory normalizedInventoryId exceeds the 256-byte stable identifier "
            "limit");
}

TEST(ProjectionSummary, RefusesMappingsThatDoNotMatchTheirEntries) {
  const json::Value envelope = BuildNormalized(fixture()).first;
  const std::string x = "normalizedTestEvidenceInventory";
  const std::string s = x + " projectionSummary";
  const std::string l = s + " routeEntryMappings";
  // The reference return type is needed: without it the lambda would return a copy, which member
  // could not bind and whose changes would not reach e.
  auto mapping = [](json::Value& e, size_t i) -> json::Value& {
    return member(member(e, "projectionSummary"), "routeEntryMappings").AsList()[i];
  };
  // The cases that alter entry 0 expect the refusal at mapping 0, so they hold only while the
  // fixture's first entry and first mapping belong to the same route.
  auto entry = [](json::Value& e, size_t i) -> json::Value& {
    return member(member(e, "inventory"), "entries").AsList()[i];
  };
  struct Case {
    std::string name;
    std::function<void(json::Value&)> mutate;
    std::string want;
  };
  // The summary has its own schema version, 2, apart from the input's 3. The two scenario cases
  // reach different checks: "api::cart.add" is outside surface web and fails on scope, while
  // "web::cart.other" is in scope and fails only because the binding record id no longer fits it.
  std::vector<Case> cases = {
      {"schema version 1",
       [](json::Value& e) { member(member(e, "projectionSummary"), "schemaVersion") = json::Value::Number("1"); },
       s + " schemaVersion must be 2"},
      {"entry count",
       [](json::Value& e) { member(member(e, "projectionSummary"), "entryCount") = json::Value::Number("3"); },
       s + " entryCount must equal nested inventory entries"},
      {"command ref count",
       [](json::Value& e) { member(member(e, "projectionSummary"), "commandRefCount") = json::Value::Number("3"); },
       s + " commandRefCount must equal unique nested inventory commandRefs"},
      {"one mapping fewer",
       [](json::Value& e) { member(member(e, "projectionSummary"), "routeEntryMappings").AsList().pop_back(); },
       s + " routeEntryMappings must map every nested inventory entry exactly once"},
      {"descending routes",
       [](json::Value& e) {
         json::List& m = member(member(e, "projectionSummary"), "routeEntryMappings").AsList();
         // Swapping keeps both counts and both pairings right, so only the order by route is
         // broken.
         std::swap(m[0], m[1]);
       },
       l + " must be sorted and unique by witnessRouteId"},
      {"test id of another route",
       [&](json::Value& e) { member(mapping(e, 0), "testId") = *mapping(e, 1).Find("testId"); },
       l + "[0] testId does not match witnessRouteId"},
      {"scenario on another surface", [&](json::Value& e) { member(mapping(e, 0), "scenarioId") = "api::cart.add"; },
       l + "[0] scenarioId must be scoped to surfaceId"},
      {"record id of another scenario",
       [&](json::Value& e) { member(mapping(e, 0), "scenarioId") = "web::cart.other"; },
       l + "[0] bindingRecordId does not match its requirement, surface, and scenario identity"},
      {"positive role", [&](json::Value& e) { member(mapping(e, 0), "role") = "positive"; },
       l + "[0] role must be one of falsification"},
      {"entry with a third non-claim",
       [&](json::Value& e) { member(entry(e, 0), "nonClaims").AsList().emplace_back("Zzz extra."); },
       l + "[0] nested inventory entry must retain exact proof-route-candidate semantics"},
      {"entry with an owner invariant",
       [&](json::Value& e) { member(entry(e, 0), "ownerInvariantRefs") = json::List{json::Value("inv.a")}; },
       l + "[0] nested inventory entry must retain exact proof-route-candidate semantics"},
      {"entry on another selector",
       [&](json::Value& e) { member(entry(e, 0), "selector") = "tests/cart_test.cpp::other"; },
       l + "[0] does not match its nested inventory entry"},
  };
  for (const Case& c : cases) {
    // The shared envelope is const, so the mutation works on a copy made for this case.
    json::Value env = envelope;
    c.mutate(env);
    EXPECT_EQ(errors::MessageOf([&] { testevidenceinventory::AdmitNormalizedProjection(env, nullptr, x); }), c.want)
        << c.name;
  }
}

TEST(CommandArgs, ParsesLeftToRight) {
  // The flags are given in an unusual order, and the empty pointer is a real value that selects
  // the whole document.
  TestEvidenceInventoryArgs a = ParseTestEvidenceInventoryArgs(
      {"--projection", "proof-binding-derived", "--input-pointer", "", "--input", "-", "--normalized-inventory"});
  EXPECT_EQ(a.InputPath, "-");
  EXPECT_EQ(a.InputPointer, "");
  EXPECT_TRUE(a.NormalizedInventory);
  EXPECT_EQ(a.Projection, "proof-binding-derived");
  // A flag's value is the next argument whatever it reads.
  a = ParseTestEvidenceInventoryArgs({"--input", "--normalized-inventory"});
  EXPECT_EQ(a.InputPath, "--normalized-inventory");
  // The flag's text was used up as the input path, so it is not read a second time as a flag.
  EXPECT_FALSE(a.NormalizedInventory);
  EXPECT_EQ(errors::MessageOf([] { ParseTestEvidenceInventoryArgs({}); }),
            "test-evidence-inventory requires --input <path|->");
  // The input path is already given here, so the refusal is about the last flag, which has no
  // argument after it.
  EXPECT_EQ(errors::MessageOf([] {
              ParseTestEvidenceInventoryArgs({"--input", "a", "--input-pointer"});
            }),
            "--input-pointer requires a JSON pointer");
}

}  // namespace
}  // namespace corvane::proofbindingtestinventory
