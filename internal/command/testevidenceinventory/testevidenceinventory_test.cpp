/*
 * Checks the admission, classification, reporting and normalization of test evidence inventories,
 * and the discovery draft, through their public functions and two helpers from the internal
 * header. Small builders make valid JSON documents; a test then changes one detail and compares
 * the exact error text, or compares the admitted structures and reports with expected values. The
 * refusal tests run tables of cases, and each case starts from a fresh or copied document so that
 * no change leaks into the next. Other tests hold two routes to the same result against each
 * other: kept and given-up documents, built and streamed output, values and their re-admitted
 * text.
 */
#include "internal/command/testevidenceinventory/testevidenceinventory.h"
#include "internal/kernel/errors/errortest.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/command/testevidenceinventory/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::testevidenceinventory {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 22); }

// Two entries: a semantic falsifier route with complete metadata and a helper.
constexpr std::string_view kDirect = R"({
  "schemaVersion": 1,
  "authority": "caller_owned_inventory",
  "inventoryId": "demo.inventory",
  "nonClaims": [" Caller note.", "Test evidence inventory reports do not execute native tests."],
  "ownerId": null,
  "entries": [
    {"testId": "test.semantic", "selector": "tests/cart_test.cpp::adds_item", "sourcePath": "tests/cart_test.cpp",
     "ownerId": "team.cart", "evidenceClass": "declared_semantic_falsifier_route",
     "requirementRefs": ["REQ-CART-001"], "ownerInvariantRefs": [], "commandRefs": ["cmd.test"],
     "witnessRefs": ["sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "witness.one"],
     "falsifier": {"falsifierId": "fals.one", "negativeCaseId": "neg.one", "wrongImplementationClassId": "wrong.one",
                   "dominanceGroup": "group.one", "supersedes": []},
     "oracle": {"oracleId": "oracle.one", "oracleKind": "exact_output", "assertionSummary": " The total is 3. ",
                "expectedPublicOutcome": "Total shown."},
     "qualityFindings": null, "nonClaims": []},
    {"testId": "test.helper", "selector": "make helper", "sourcePath": "tests/helper.cpp", "ownerId": "team.cart",
     "evidenceClass": "helper_or_testkit", "requirementRefs": [], "ownerInvariantRefs": [], "commandRefs": [],
     "witnessRefs": [], "nonClaims": ["Helper only."]}
  ]
})";

// Decodes anew on every call, so a test may change the returned document freely.
json::Value direct() { return decode(kDirect); }
// Returns a reference into the document and creates the member when the key is missing. The "extra
// key" case relies on this, but a misspelled key in a test would also add a member instead of
// failing.
json::Value& member(json::Value& v, std::string_view key) { return v.AsObject()[std::string(key)]; }
// The index is the position in the JSON text, not in the admitted inventory. In kDirect, entry 0
// is test.semantic and entry 1 is test.helper, while admission sorts them the other way round.
json::Value& entry(json::Value& doc, size_t i) { return member(doc, "entries").AsList()[i]; }

// A fresh entry object with the given id, class and refs; no falsifier or oracle.
json::Value plainEntry(std::string id, std::string cls, json::List reqs = {}, json::List invs = {},
                       json::List cmds = {}) {
  json::Object e;
  e["testId"] = id;
  // The selector has no "::" and so declares no source identity. That is why it need not agree
  // with the fixed sourcePath below.
  e["selector"] = "run " + id;
  e["sourcePath"] = "tests/t.cpp";
  e["ownerId"] = "team.x";
  e["evidenceClass"] = cls;
  e["requirementRefs"] = std::move(reqs);
  e["ownerInvariantRefs"] = std::move(invs);
  e["commandRefs"] = std::move(cmds);
  // The witness references and non-claims are required members of the entry shape, so they are
  // written even when empty. The falsifier, oracle and quality findings are optional and stay out.
  e["witnessRefs"] = json::List{};
  e["nonClaims"] = json::List{};
  return json::Value(std::move(e));
}

json::Value inventoryOf(json::List entries, std::string id = "inv.test") {
  json::Object o;
  // The number is given by its spelling, because admission looks at the spelling: "1" is accepted
  // and "1.0" is refused.
  o["schemaVersion"] = json::Value::Number("1");
  o["authority"] = "caller_owned_inventory";
  o["inventoryId"] = id;
  // The direct shape demands at least one non-claim. This one is not a default, so it survives in
  // the admitted inventory.
  o["nonClaims"] = json::List{json::Value("Caller note.")};
  o["entries"] = std::move(entries);
  return json::Value(std::move(o));
}

// Adds a falsifier and an oracle of one equivalence key to an entry.
json::Value withFalsifier(json::Value e, std::string falsifierID, json::List supersedes = {}, std::string ref = "",
                          std::string negative = "neg.one") {
  // Entries made here with default arguments share the negative case, the wrong-implementation
  // class and the dominance group, so they count as equivalent. Passing another `negative`, such
  // as "neg.two", puts the falsifier into a different equivalence group.
  json::Object f;
  f["falsifierId"] = falsifierID;
  f["negativeCaseId"] = negative;
  f["wrongImplementationClassId"] = "wrong.one";
  f["dominanceGroup"] = "group.one";
  f["supersedes"] = std::move(supersedes);
  // An empty `ref` leaves the member out, so the cases without a declaration test its absence and
  // not an empty text.
  if (!ref.empty()) f["supersessionDeclarationRef"] = ref;
  json::Object o;
  // The oracle id follows the falsifier id, "f.a" giving "oracle.f.a", so oracles built for
  // different falsifiers have different ids.
  o["oracleId"] = "oracle." + falsifierID;
  o["oracleKind"] = "exact_output";
  o["assertionSummary"] = "asserts";
  o["expectedPublicOutcome"] = "outcome";
  // The entry was taken by value, so a caller that passes its own variable keeps it without the
  // falsifier and oracle added here.
  e.AsObject()["falsifier"] = json::Value(std::move(f));
  e.AsObject()["oracle"] = json::Value(std::move(o));
  return e;
}

json::Value finding(std::string id, std::string cls, std::string severity) {
  json::Object f;
  f["findingId"] = id;
  f["class"] = cls;
  f["severity"] = severity;
  f["ownerReviewState"] = "confirmed";
  // One evidence reference and one non-claim are the minimum the finding shape accepts. A case
  // built on this helper therefore fails or passes on its id, class or severity.
  f["evidenceRefs"] = json::List{json::Value("evidence.one")};
  f["nonClaims"] = json::List{json::Value("Finding note.")};
  return json::Value(std::move(f));
}

TEST(DirectAdmission, AdmitsAndNormalizes) {
  Result r = Evaluate(direct());
  {
    // The direct form, and a document given up once admitted, give the same result.
    const json::Value doc = direct();
    // A const document selects the overload that leaves its input alone. The temporary on the next
    // line selects the one that consumes it.
    const Result kept = EvaluateDirect(doc);
    const Result given = EvaluateDirect(direct());
    // Both results must equal that of Evaluate, in the admitted inventory and in the report's full
    // JSON value.
    for (const Result* other : {&kept, &given}) {
      EXPECT_EQ(other->Inventory, r.Inventory);
      EXPECT_EQ(other->Report.JSONValue(), r.Report.JSONValue());
    }
  }
  const Inventory& inv = r.Inventory;
  EXPECT_EQ(inv.Authority, "caller_owned_inventory");
  ASSERT_EQ(inv.Entries.size(), 2u);
  EXPECT_EQ(inv.Entries[0].TestID, "test.helper");                       // sorted by test id
  EXPECT_EQ(inv.NonClaims, (std::vector<std::string>{"Caller note."}));  // trimmed, default removed
  // The document gives ownerId as null, which is admitted as empty text.
  EXPECT_EQ(inv.OwnerID, "");
  const Entry& e = inv.Entries[1];
  ASSERT_TRUE(e.Oracle.has_value());
  EXPECT_EQ(e.Oracle->AssertionSummary, "The total is 3.");
  // A null qualityFindings is accepted and becomes an empty list.
  EXPECT_TRUE(e.QualityFindings.empty());
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_THAT(r.Failures, IsEmpty());

  // The wrapper gives the same inventory.
  json::Object wrapper;
  // The wrapper has just these two members. The refusal table below shows that a third is rejected
  // by name.
  wrapper["schema"] = "tessal.requirement-test-inventory.v1";
  wrapper["inventory"] = direct();
  EXPECT_EQ(Evaluate(json::Value(wrapper)).Inventory, inv);
}

TEST(DirectAdmission, RefusesWithTheFirstViolation) {
  struct Case {
    std::string name;
    std::function<void(json::Value&)> mutate;
    std::string want;
  };
  // Sixty-four hexadecimal digits after the prefix have the right length and alphabet, so the
  // letter case is the one thing left to refuse.
  const std::string sha = "sha256:" + std::string(64, 'A');
  std::vector<Case> cases = {
      {"not an object", [](json::Value& d) { d = json::Value("x"); },
       "test evidence inventory input must be an object"},
      {"no authority", [](json::Value& d) { d.AsObject().erase("authority"); },
       "test evidence inventory authority must be caller_owned_inventory or caller_owned_inventory_source_set"},
      {"other authority", [](json::Value& d) { member(d, "authority") = "other"; },
       "test evidence inventory input.authority must be the declared text literal"},
      {"schema version 1.0", [](json::Value& d) { member(d, "schemaVersion") = json::Value::Number("1.0"); },
       "test evidence inventory input.schemaVersion must be canonical integer 1"},
      {"schema version text", [](json::Value& d) { member(d, "schemaVersion") = "1"; },
       "test evidence inventory input.schemaVersion must be canonical integer 1"},
      {"extra key", [](json::Value& d) { member(d, "extra") = true; },
       "test evidence inventory input contains an unsupported field"},
      {"empty non-claims", [](json::Value& d) { member(d, "nonClaims") = json::List{}; },
       "test evidence inventory input.nonClaims must be non-empty"},
      {"wrapper extra key",
       [](json::Value& d) {
         // The document is copied into the wrapper before `d` itself is replaced by that wrapper.
         // The reverse order would lose the document.
         json::Object w;
         w["schema"] = "tessal.requirement-test-inventory.v1";
         w["inventory"] = d;
         w["note"] = "x";
         d = json::Value(std::move(w));
       },
       "test evidence inventory input has unsupported field(s): note"},
      {"wrapper schema",
       [](json::Value& d) {
         json::Object w;
         // The wrapper has the right members, so the check reaches the schema text itself.
         w["schema"] = "v2";
         w["inventory"] = d;
         d = json::Value(std::move(w));
       },
       "test evidence inventory input schema must be tessal.requirement-test-inventory.v1"},
      {"duplicate test id", [](json::Value& d) { member(entry(d, 1), "testId") = "test.semantic"; },
       "test evidence inventory testIds must be sorted and unique"},
      {"duplicate falsifier id", [](json::Value& d) { entry(d, 1) = withFalsifier(entry(d, 1), "fals.one"); },
       "test evidence inventory falsifierIds must be sorted and unique"},
      {"unsorted refs",
       [](json::Value& d) {
         // Both ids would be accepted in the other order, so the refusal concerns the order alone.
         member(entry(d, 0), "requirementRefs") = json::List{json::Value("REQ-B"), json::Value("REQ-A")};
       },
       "test evidence inventory test.semantic requirementRefs must be sorted and unique"},
      {"selector path differs", [](json::Value& d) { member(entry(d, 0), "selector") = "tests/other.cpp::adds_item"; },
       "test evidence inventory test.semantic selector sourcePath must match selector path: tests/cart_test.cpp !== "
       "tests/other.cpp"},
      {"selector without anchor", [](json::Value& d) { member(entry(d, 0), "selector") = "tests/cart_test.cpp::"; },
       "test evidence inventory test.semantic selector must use repo/path::stable_anchor when it declares source "
       "identity"},
      {"selector with shell token", [](json::Value& d) { member(entry(d, 1), "selector") = "make a; make b"; },
       "test evidence inventory test.helper selector must be display-only command text without shell control "
       "tokens"},
      {"upper-case witness digest",
       [sha](json::Value& d) { member(entry(d, 0), "witnessRefs") = json::List{json::Value(sha)}; },
       "test evidence inventory test.semantic witnessRefs must be lowercase sha256"},
      {"structural fault in a later entry beats a field fault in an earlier one",
       [](json::Value& d) {
         // Both faults are planted in entry 0. The expected error is the one about `supersedes`,
         // which shows that the whole document passes the structural check before ids are
         // examined.
         member(entry(d, 0), "testId") = "bad id";
         member(member(entry(d, 0), "falsifier"), "supersedes") = "x";
       },
       "test evidence inventory input.entries[0].falsifier.supersedes must be an array"},
      {"escaping source path", [](json::Value& d) { member(entry(d, 1), "sourcePath") = "tests/../../etc"; },
       "test evidence inventory test.helper sourcePath must not escape the repository root"},
      {"second finding with a bad id",
       [](json::Value& d) {
         // The error counts findings from one: the bad id is at index 1 and is reported as #2.
         member(entry(d, 1), "qualityFindings") =
             json::List{finding("finding.a", "tautology", "warning"), finding("bad id", "tautology", "warning")};
       },
       "test evidence inventory test.helper qualityFinding #2 findingId must be stable rule identifier text"},
      {"repeated finding id",
       [](json::Value& d) {
         // The two findings differ in severity but share an id, so the id alone decides that they
         // are repeats.
         member(entry(d, 1), "qualityFindings") =
             json::List{finding("finding.a", "tautology", "warning"), finding("finding.a", "tautology", "failure")};
       },
       "test evidence inventory test.helper qualityFindingIds must be sorted and unique"},
      {"secret-like oracle text",
       [](json::Value& d) { member(member(entry(d, 0), "oracle"), "assertionSummary") = "password=hunter2hunter2"; },
       "test evidence inventory test.semantic assertionSummary must not contain secret-like values"},
  };
  for (const Case& c : cases) {
    // Each case changes its own newly decoded document. The expected text is compared in full, so
    // a different error raised earlier would fail the case too.
    json::Value doc = direct();
    c.mutate(doc);
    EXPECT_EQ(errors::MessageOf([&] { Evaluate(doc); }), c.want) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Source sets

struct sourceSpec {
  // `text` is the source document exactly as it is embedded and hashed. The other three become
  // cells of the source row.
  std::string id, path, role, text;
};

// Drops the seven characters of "sha256:" from the digest reference, because a source row takes
// the bare hexadecimal digits. The "prefixed digest" case below shows the full reference being
// refused.
std::string sha256Hex(const std::string& text) { return digest::SHA256TextRef(text).substr(7); }

json::Value sourceSet(const std::vector<sourceSpec>& sources) {
  json::Object o;
  o["schemaVersion"] = json::Value::Number("1");
  o["authority"] = "caller_owned_inventory_source_set";
  o["inventoryId"] = "demo.set";
  // Rows are positional and their cells follow this column order: index 0 is the source id, 1 the
  // path, 2 the digest, 3 the role and 4 the non-claims. The refusal cases below change cells by
  // these indexes.
  o["sourceColumns"] = json::List{json::Value("source_id"), json::Value("path"), json::Value("sha256"),
                                  json::Value("role"), json::Value("non_claims")};
  json::List rows, texts;
  for (const sourceSpec& s : sources) {
    json::List row;
    row.emplace_back(s.id);
    row.emplace_back(s.path);
    // The digest is taken from the text at build time. A case that wants a mismatch must change
    // the text afterwards, and one that wants to get past the digest check must pass its odd text
    // in here.
    row.emplace_back(sha256Hex(s.text));
    row.emplace_back(s.role);
    row.emplace_back(json::List{json::Value("Row note.")});
    rows.emplace_back(std::move(row));
    json::Object t;
    // A text is tied to its row by path, not by a source id, so the path is written in both
    // places.
    t["path"] = s.path;
    t["text"] = s.text;
    texts.emplace_back(std::move(t));
  }
  o["sources"] = std::move(rows);
  o["sourceTexts"] = std::move(texts);
  // "Row note." appears here and in the rows on purpose, so that the merged inventory has a repeat
  // to drop.
  o["nonClaims"] = json::List{json::Value("Row note."), json::Value("Set note.")};
  return json::Value(std::move(o));
}

std::string sourceText(const std::string& sourceID, json::List entries) {
  // An empty source id gives the inventory id "inv.contract" and leaves sourceId out; "src.a"
  // gives "inv.src.a" and a matching sourceId.
  json::Value inv = inventoryOf(std::move(entries), "inv." + (sourceID.empty() ? std::string("contract") : sourceID));
  if (!sourceID.empty()) inv.AsObject()["sourceId"] = sourceID;
  return stablejson::MarshalLayout(inv, stablejson::kLayoutCompact);
}

// The roles differ in what they ask of the embedded document. A fragment must declare a sourceId
// equal to its row's id. A contract may leave it out, but a sourceId that is present must still
// match.
const std::string kFragmentRole = "test_evidence_inventory_fragment";
const std::string kContractRole = "test_evidence_inventory_contract";

// An entry takes a list of ascending rule ids as it stands in place of
// sortedRuleIDs: the two accept and refuse the same lists, and an accepted
// list is returned as it is.
TEST(DirectAdmission, AscendingRuleIDListsAreExactlyWhatSortedRuleIDsAccepts) {
  struct Case {
    std::string name, raw;
    bool allowEmpty, accepted;
  };
  // The accepted ascending list shows that the order is by bytes: "REQ-1" comes before "cmd.test"
  // because upper-case letters precede lower-case ones. The overlong id has 1 + 256 = 257 bytes,
  // one more than the 256-byte identifier limit.
  const std::vector<Case> cases = {
      {"ascending", R"(["REQ-1","cmd.test","team.cart"])", false, true},
      {"one id", R"(["a"])", false, true},
      {"empty where allowed", "[]", true, true},
      {"empty where not allowed", "[]", false, false},
      {"descending", R"(["b","a"])", true, false},
      {"repeated", R"(["a","a"])", true, false},
      {"blank at an end", R"(["a "])", true, false},
      {"empty text", R"([""])", true, false},
      {"secret-like", R"(["token:abc"])", true, false},
      {"timestamp-like", R"(["r.2024-01-31"])", true, false},
      {"longer than a rule id", "[\"a" + std::string(256, 'b') + "\"]", true, false},
      {"not text", "[1]", true, false},
      {"not a list", R"("a")", true, false},
  };
  for (const auto& c : cases) {
    const json::Value raw = decode(c.raw);
    // Stays empty when sortedRuleIDs throws, so its state afterwards is the verdict of that
    // function. An exception outside errors::Error is not caught and fails the test.
    std::optional<std::vector<std::string>> admitted;
    try {
      admitted = sortedRuleIDs(raw, "ids", c.allowEmpty);
    } catch (const errors::Error&) {
    }
    // Both functions are held against the same expected verdict, which also proves that they agree
    // with each other.
    EXPECT_EQ(admitted.has_value(), c.accepted) << c.name;
    EXPECT_EQ(isAscendingRuleIDList(raw, c.allowEmpty), c.accepted) << c.name;
    if (admitted) {
      // Compares the admitted ids with the raw texts in their given order, so a change such as
      // trimming or reordering during admission would be noticed.
      std::vector<std::string> held;
      for (const json::Value& item : raw.AsList()) held.push_back(item.AsString());
      EXPECT_EQ(*admitted, held) << c.name;
    }
  }
}

TEST(SourceSetAdmission, MergesSourcesInOrder) {
  // Rows out of source-id order; the contract source declares no sourceId.
  json::Value set = sourceSet({
      {"src.b", "inv/b.json", kFragmentRole, sourceText("src.b", {plainEntry("test.a", "helper_or_testkit")})},
      {"src.a", "inv/a.json", kContractRole, sourceText("", {plainEntry("test.b", "helper_or_testkit")}) + "\n"},
  });
  member(set, "sourceColumns").AsList()[4] = " non_claims ";  // column names are trimmed before the comparison
  // The text of src.a ends in a newline. It is admitted because its digest was taken with the
  // newline included and white space after the JSON value is allowed.
  Result r = Evaluate(set);
  const Inventory& inv = r.Inventory;
  EXPECT_EQ(inv.Authority, "caller_owned_inventory_source_set");
  EXPECT_EQ(inv.SourceCount, 2);
  ASSERT_EQ(inv.SourceRows.size(), 2u);
  // The rows were given as src.b, src.a and come out ordered by source id.
  EXPECT_EQ(inv.SourceRows[0].SourceID, "src.a");
  EXPECT_EQ(inv.InputPaths, (std::vector<std::string>{"inv/a.json", "inv/b.json"}));
  ASSERT_EQ(inv.Entries.size(), 2u);
  EXPECT_EQ(inv.Entries[0].TestID, "test.a");
  // The entry sources follow the order of test ids, not that of sources, so the first one points
  // to src.b, which holds test.a.
  EXPECT_EQ(inv.EntrySources,
            (std::vector<EntrySourceMetadata>{{"inv/b.json", "src.b", "test.a"}, {"inv/a.json", "src.a", "test.b"}}));
  // Combines the non-claims of the embedded documents, the rows and the set. "Row note." occurs in
  // both rows and in the set but is listed once.
  EXPECT_EQ(inv.NonClaims, (std::vector<std::string>{"Caller note.", "Row note.", "Set note."}));
  EXPECT_EQ(r.Report.Summary.at("sourceCount"), json::Value(int64_t{2}));
  EXPECT_EQ(r.Report.Summary.at("inputPathCount"), json::Value(int64_t{2}));

  // A source set is refused alike whether the document is kept or given up.
  for (const bool given : {false, true}) {
    // The copy made for the consuming overload keeps `set` intact, since this lambda runs twice in
    // each round.
    const auto evaluate = [&] { return given ? EvaluateDirect(json::Value(set)) : EvaluateDirect(set); };
    EXPECT_EQ(errors::MessageOf([&] { evaluate(); }), "test evidence inventory must use direct caller-owned authority")
        << given;
    // The message alone would not show that a caller can recognise the error by its identity, so
    // the error is caught and tested against the sentinel as well.
    try {
      evaluate();
      // Reached when nothing was thrown. Without it, an accepted source set would pass this block
      // unnoticed.
      ADD_FAILURE() << given;
    } catch (const errors::Error& e) {
      EXPECT_TRUE(e.Is(ErrDirectAuthorityRequired)) << given;
    }
  }
}

TEST(SourceSetAdmission, RefusesWithTheFirstViolation) {
  const std::string textA = sourceText("src.a", {plainEntry("test.a", "helper_or_testkit")});
  const std::string textB = sourceText("src.b", {plainEntry("test.b", "helper_or_testkit")});
  // Builds a new valid two-source set for each call, so a case may alter it in place.
  auto base = [&] {
    return sourceSet({{"src.a", "inv/a.json", kFragmentRole, textA}, {"src.b", "inv/b.json", kFragmentRole, textB}});
  };
  // Returns a reference to the cells of row `i`, so an assignment through it changes the set
  // itself.
  auto row = [](json::Value& set, size_t i) -> json::List& { return member(set, "sources").AsList()[i].AsList(); };
  struct Case {
    std::string name;
    std::function<json::Value()> input;
    std::string want;
  };
  std::vector<Case> cases = {
      {"duplicate source id",
       [&] {
         json::Value s = base();
         // Only the row changes, and the embedded text still declares src.b. The repeated id is
         // reported ahead of that disagreement.
         row(s, 1)[0] = "src.a";
         return s;
       },
       "test evidence inventory source_id must be sorted and unique"},
      {"duplicate path",
       [&] {
         json::Value s = base();
         row(s, 1)[1] = "inv/a.json";
         return s;
       },
       "test evidence inventory source path must be sorted and unique"},
      {"prefixed digest",
       [&] {
         json::Value s = base();
         row(s, 0)[2] = "sha256:" + sha256Hex(textA);
         return s;
       },
       "test evidence inventory source src.a.sha256 must be lowercase sha256"},
      {"digest drift",
       [&] {
         json::Value s = base();
         // The added blank leaves the text valid JSON. The digest in the row was taken before the
         // change, so the drift is what gets reported.
         member(s, "sourceTexts").AsList()[0].AsObject()["text"] = textA + " ";
         return s;
       },
       "test evidence inventory source src.a sha256 drift"},
      {"reordered columns",
       [&] {
         json::Value s = base();
         // The column names are all still present, so this shows that their order counts and not
         // just their set.
         std::swap(member(s, "sourceColumns").AsList()[0], member(s, "sourceColumns").AsList()[1]);
         return s;
       },
       "test evidence inventory source set sourceColumns drift"},
      {"unreferenced text",
       [&] {
         json::Value s = base();
         json::Object t;
         t["path"] = "inv/c.json";
         t["text"] = "{}";
         // The added text has a path that no row names. Texts without a row are refused, just as
         // rows without a text are.
         member(s, "sourceTexts").AsList().emplace_back(std::move(t));
         return s;
       },
       "test evidence inventory source text is not referenced by source set: inv/c.json"},
      {"no texts",
       [&] {
         json::Value s = base();
         // Both rows now lack their text, and the error names the first one.
         member(s, "sourceTexts") = json::List{};
         return s;
       },
       "test evidence inventory source src.a text is missing for inv/a.json"},
      {"two JSON values",
       [&] {
         // The second JSON value is part of the text when sourceSet hashes it. The digest
         // therefore matches and the refusal comes from decoding.
         return sourceSet({{"src.a", "inv/a.json", kFragmentRole, textA + " {}"}});
       },
       "test evidence inventory source src.a invalid JSON: invalid JSON input: multiple JSON values"},
      {"fragment without source id",
       [&] {
         // The empty id makes sourceText leave out sourceId, which the fragment role does not
         // allow.
         return sourceSet({{"src.a", "inv/a.json", kFragmentRole, sourceText("", {})}});
       },
       "test evidence inventory source src.a.sourceId must match fragment source_id"},
      {"source id differs",
       [&] {
         // A contract could omit its sourceId, but here it declares src.z in the row of src.a.
         return sourceSet({{"src.a", "inv/a.json", kContractRole, sourceText("src.z", {})}});
       },
       "test evidence inventory source src.a.sourceId must match source set id"},
      {"nested source set",
       [&] {
         return sourceSet(
             {{"src.a", "inv/a.json", kContractRole, R"({"authority":"caller_owned_inventory_source_set"})"}});
       },
       "test evidence inventory source src.a must not reference another source set"},
      {"inner admission error carries the source context",
       [&] {
         // Built by hand because sourceText derives the inventory id from the source id and could
         // not give it this malformed one. The sourceId matches the row, so the check gets as far
         // as the inventory id.
         json::Value inv = inventoryOf({}, "inv.a");
         inv.AsObject()["sourceId"] = "src.a";
         inv.AsObject()["inventoryId"] = "bad id";
         return sourceSet({{"src.a", "inv/a.json", kContractRole, stablejson::Marshal(inv)}});
       },
       "test evidence inventory source src.a inventoryId must be stable rule identifier text"},
      {"test id in two sources",
       [&] {
         // Each embedded document is valid alone. The repeated test id shows up only when the
         // entries are merged, hence the "source set" subject in the message.
         return sourceSet({{"src.a", "inv/a.json", kFragmentRole, textA},
                           {"src.b", "inv/b.json", kFragmentRole,
                            sourceText("src.b", {plainEntry("test.a", "helper_or_testkit")})}});
       },
       "test evidence inventory source set testIds must be sorted and unique"},
      {"falsifier id in two sources",
       [&] {
         // The test ids differ, so the merged list passes that check and the shared falsifier id
         // is what remains to refuse.
         return sourceSet(
             {{"src.a", "inv/a.json", kFragmentRole,
               sourceText("src.a", {withFalsifier(plainEntry("test.a", "helper_or_testkit"), "fals.shared")})},
              {"src.b", "inv/b.json", kFragmentRole,
               sourceText("src.b", {withFalsifier(plainEntry("test.b", "helper_or_testkit"), "fals.shared")})}});
       },
       "test evidence inventory source set falsifierIds must be sorted and unique"},
      {"empty sources",
       [&] {
         json::Value s = base();
         member(s, "sources") = json::List{};
         return s;
       },
       "test evidence inventory source set sources must be a non-empty array"},
  };
  // The input is built inside the measured call, so each case gets its own document and a case
  // that is wrongly accepted compares an empty message with its expected text.
  for (const Case& c : cases) EXPECT_EQ(errors::MessageOf([&] { Evaluate(c.input()); }), c.want) << c.name;
}

// ---------------------------------------------------------------------------
// Classification

TEST(Classification, EntryRules) {
  const json::List req{json::Value("REQ-A")};
  const json::List inv{json::Value("inv.a")};
  const json::List cmd{json::Value("cmd.a")};
  json::Value blankOracle =
      withFalsifier(plainEntry("t.sem", "declared_semantic_falsifier_route", req, {}, cmd), "f.1");
  // Blank text is trimmed to an empty summary and still admitted. It is then an evidence failure
  // in the result, not an admission error.
  member(member(blankOracle, "oracle"), "assertionSummary") = "   ";
  json::Value withFindings = plainEntry("t.help", "helper_or_testkit");
  // The findings are given in descending id order, which is accepted because admission sorts them.
  // Their severities differ, so one entry gives one failure and one warning.
  member(withFindings, "qualityFindings") =
      json::List{finding("q.two", "tautology", "warning"), finding("q.one", "mock_tests_mock", "failure")};
  struct Case {
    std::string name;
    json::Value entry;
    std::vector<std::string> failures, warnings;
  };
  // A diagnostic is a class followed by the test id. Warnings and failures are judged separately:
  // a candidate without commands yields both for the same entry. The bare semantic route lacks
  // metadata, an anchor and a command, and its three failures are expected in text order. A
  // quality finding also carries its own class and id, as in
  // "quality_finding:tautology:t.help:q.two".
  std::vector<Case> cases = {
      {"helper yields nothing", plainEntry("t.help", "helper_or_testkit"), {}, {}},
      {"route-only with an anchor",
       plainEntry("t.smoke", "routing_smoke_nonclaim", {}, inv),
       {"wrong_evidence_boundary:t.smoke"},
       {}},
      {"route-only without anchor",
       plainEntry("t.smoke", "routing_smoke_nonclaim"),
       {},
       {"route_only_nonclaim:t.smoke"}},
      {"candidate with anchors and commands",
       plainEntry("t.cand", "proof_route_candidate", req, {}, cmd),
       {},
       {"proof_route_candidate:t.cand"}},
      {"candidate without commands",
       plainEntry("t.cand", "proof_route_candidate", req),
       {"missing_executable_command_ref:t.cand"},
       {"proof_route_candidate:t.cand"}},
      {"bare semantic route",
       plainEntry("t.sem", "declared_semantic_falsifier_route"),
       {"incomplete_declared_oracle_metadata:t.sem", "missing_declared_route_anchor:t.sem",
        "missing_executable_command_ref:t.sem"},
       {}},
      {"blank assertion summary", blankOracle, {"incomplete_declared_oracle_metadata:t.sem"}, {}},
      {"benchmark without anchor", plainEntry("t.bench", "benchmark"), {"missing_declared_route_anchor:t.bench"}, {}},
      {"quality findings by severity",
       withFindings,
       {"quality_finding:mock_tests_mock:t.help:q.one"},
       {"quality_finding:tautology:t.help:q.two"}},
  };
  for (const Case& c : cases) {
    Result r = Evaluate(inventoryOf({c.entry}));
    EXPECT_EQ(r.Failures, c.failures) << c.name;
    EXPECT_EQ(r.Warnings, c.warnings) << c.name;
    // The exit code depends on failures alone, so the cases that yield nothing but warnings must
    // still return 0.
    EXPECT_EQ(r.ExitCode, c.failures.empty() ? 0 : 1) << c.name;
  }
}

TEST(Classification, FalsifierSupersession) {
  // A declaration counts as owned when the superseding entry lists it among its
  // ownerInvariantRefs. Entries built with this list own "decl.one".
  const json::List owned{json::Value("decl.one")};
  auto e = [&](std::string id, json::List invs = {}) {
    return plainEntry(id, "helper_or_testkit", {}, std::move(invs));
  };
  auto list = [](std::initializer_list<const char*> ids) {
    json::List l;
    for (const char* id : ids) l.emplace_back(id);
    return l;
  };
  struct Case {
    std::string name;
    json::List entries;
    std::vector<std::string> failures;
  };
  json::Value noOracle = e("t.c");
  // Find points into a temporary entry that lives until the end of this statement, so the
  // falsifier is copied out here. The entry gets no oracle, which sets it apart from the entries
  // withFalsifier makes.
  member(noOracle, "falsifier") = *withFalsifier(e("t.c"), "f.c").Find("falsifier");
  // Duplicates are paired with the lowest test id of their group: t.a, t.b and t.c give t.a:t.b
  // and t.a:t.c, not t.b:t.c. An owned supersession leaves one active falsifier and no failure: in
  // "owned supersession", f.b replaces f.a. When every falsifier of a group is superseded or its
  // supersession is invalid, "no_active_equivalence_owner" can appear; f.a superseding itself is
  // the smallest example. The missing and unowned declarations are expected as the sole failure of
  // their case, without a duplicate beside it.
  std::vector<Case> cases = {
      {"two equivalent falsifiers",
       {withFalsifier(e("t.b"), "f.b"), withFalsifier(e("t.a"), "f.a")},
       {"declared_duplicate_falsifier:t.a:t.b"}},
      {"three equivalent falsifiers",
       {withFalsifier(e("t.c"), "f.c"), withFalsifier(e("t.b"), "f.b"), withFalsifier(e("t.a"), "f.a")},
       {"declared_duplicate_falsifier:t.a:t.b", "declared_duplicate_falsifier:t.a:t.c"}},
      {"different keys are no duplicates",
       {withFalsifier(e("t.a"), "f.a"), withFalsifier(e("t.b"), "f.b", {}, "", "neg.two")},
       {}},
      {"owned supersession",
       {withFalsifier(e("t.a"), "f.a"), withFalsifier(e("t.b", owned), "f.b", list({"f.a"}), "decl.one")},
       {}},
      {"missing declaration",
       {withFalsifier(e("t.a"), "f.a"), withFalsifier(e("t.b"), "f.b", list({"f.a"}))},
       {"invalid_falsifier_supersession:t.b:missing_supersession_declaration:f.a"}},
      {"unowned declaration",
       {withFalsifier(e("t.a"), "f.a"), withFalsifier(e("t.b"), "f.b", list({"f.a"}), "decl.one")},
       {"invalid_falsifier_supersession:t.b:unowned_supersession_declaration:decl.one"}},
      {"unknown target leaves no owner",
       {withFalsifier(e("t.a"), "f.a"), withFalsifier(e("t.b", owned), "f.b", list({"f.a", "f.zz"}), "decl.one")},
       {"invalid_falsifier_supersession:t.a:no_active_equivalence_owner",
        "invalid_falsifier_supersession:t.b:unknown:f.zz"}},
      {"target without oracle is unknown",
       {withFalsifier(e("t.b", owned), "f.b", list({"f.c"}), "decl.one"), noOracle},
       {"invalid_falsifier_supersession:t.b:no_active_equivalence_owner",
        "invalid_falsifier_supersession:t.b:unknown:f.c"}},
      {"cross equivalence",
       {withFalsifier(e("t.a"), "f.a", {}, "", "neg.two"),
        withFalsifier(e("t.b", owned), "f.b", list({"f.a"}), "decl.one")},
       {"invalid_falsifier_supersession:t.b:cross_equivalence:f.a",
        "invalid_falsifier_supersession:t.b:no_active_equivalence_owner"}},
      {"self supersession",
       {withFalsifier(e("t.a", owned), "f.a", list({"f.a"}), "decl.one")},
       {"invalid_falsifier_supersession:t.a:no_active_equivalence_owner"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Evaluate(inventoryOf(c.entries)).Failures, c.failures) << c.name;
}

TEST(Classification, ProjectedEntriesAndClassIDs) {
  std::vector<Entry> entries = Evaluate(direct()).Inventory.Entries;
  // Puts test.semantic before test.helper, so the entries are no longer in test id order.
  // Projected entries must classify without depending on it.
  std::reverse(entries.begin(), entries.end());
  EXPECT_THAT(ClassifyProjectedEntries(entries).Failures, IsEmpty());
  // Entries read where they lie classify and refuse as a list of them does.
  auto pointers = [&] {
    // The pointers refer to elements of `entries`, which has to outlive them and must not
    // reallocate while they are in use. They are collected anew for each call.
    std::vector<const Entry*> out;
    for (const Entry& e : entries) out.push_back(&e);
    return out;
  };
  EXPECT_EQ(ClassifyProjectedEntries(pointers()).Warnings, ClassifyProjectedEntries(entries).Warnings);
  // After the reversal this makes both entries test.semantic, so the test id and the falsifier id
  // fals.one both repeat. The test id is the one reported.
  entries[1] = entries[0];
  EXPECT_EQ(errors::MessageOf([&] { ClassifyProjectedEntries(entries); }),
            "projected test evidence inventory testIds must be sorted and unique");
  EXPECT_EQ(errors::MessageOf([&] { ClassifyProjectedEntries(pointers()); }),
            "projected test evidence inventory testIds must be sorted and unique");

  struct Case {
    std::string diagnostic, id;
  };
  // The id is not always the text before the first colon. A quality finding takes its second part,
  // "route_only_nonclaim" maps to another name, and "candidate_only" is kept. The missing
  // assertion signal falls under the general gap class.
  std::vector<Case> cases = {{"missing_declared_assertion_signal:t.a", "unclassified_test_inventory_gap"},
                             {"quality_finding:tautology:t.a:f.a", "tautology"},
                             {"route_only_nonclaim:t.a", "routing_smoke_only"},
                             {"candidate_only:t.a", "candidate_only"}};
  for (const Case& c : cases) EXPECT_EQ(DiagnosticClassID(c.diagnostic), c.id) << c.diagnostic;
}

// ---------------------------------------------------------------------------
// Report

const json::Value& diagnostic(const report::Record& r, std::string_view key) {
  for (const report::Diagnostic& d : r.Diagnostics) {
    if (d.Key == key) return d.Value;
  }
  // An unknown key yields a null value and not a dangling reference, so a comparison with the
  // expected content fails cleanly. For a key that is found, the reference points into `r`, which
  // must outlive it.
  static const json::Value none;
  return none;
}

TEST(Report, EmptyInventoryPasses) {
  json::Value inv = inventoryOf({});
  // Replaces the usual caller note with one of the default texts, so that the report's non-claims
  // should be exactly the defaults.
  member(inv, "nonClaims") = json::List{json::Value("Test evidence inventory reports do not execute native tests.")};
  auto [record, code] = Build(inv);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(record.State, report::RecordState::passed);
  EXPECT_EQ(record.ReportKind, "tessal.test-evidence-inventory");
  // Covers every count in the summary without naming it. The size check that follows keeps an
  // empty or shortened summary from passing.
  for (const auto& [key, value] : record.Summary) EXPECT_EQ(value, json::Value(int64_t{0})) << key;
  EXPECT_EQ(record.Summary.size(), 13u);
  for (const report::RuleResult& rr : record.RuleResults) EXPECT_EQ(rr.Status, "passed") << rr.RuleID;
  EXPECT_EQ(record.RuleResults.size(), 8u);
  std::vector<std::string> defaults = DefaultNonClaims();
  // DefaultNonClaims returns the texts in their fixed order, while the report lists them sorted.
  std::sort(defaults.begin(), defaults.end());
  EXPECT_EQ(record.NonClaims, admit::StringSliceToAny(defaults));  // the caller's copy is written once
}

TEST(Report, CountsActionsAndRules) {
  json::Value withFinding = plainEntry("t.help", "helper_or_testkit");
  member(withFinding, "qualityFindings") = json::List{finding("q.one", "wrong_boundary", "warning")};
  // The expected counts follow from these five entries. The equivalent falsifiers of t.y and t.z
  // give one failure, and t.cand without a command gives another. The warnings come from t.cand as
  // a candidate, t.smoke as route-only and the finding on t.help. That makes 2 failures, 3
  // warnings and 5 actions.
  Result r = Evaluate(inventoryOf({withFalsifier(plainEntry("t.z", "helper_or_testkit"), "f.z"),
                                   withFalsifier(plainEntry("t.y", "helper_or_testkit"), "f.y"),
                                   plainEntry("t.cand", "proof_route_candidate", {json::Value("REQ-A")}),
                                   plainEntry("t.smoke", "routing_smoke_nonclaim"), withFinding}));
  EXPECT_EQ(r.Report.State, report::RecordState::failed);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Report.Summary.at("failureCount"), json::Value(int64_t{2}));
  EXPECT_EQ(r.Report.Summary.at("warningCount"), json::Value(int64_t{3}));
  EXPECT_EQ(r.Report.Summary.at("agentActionCount"), json::Value(int64_t{5}));
  EXPECT_EQ(r.Report.Summary.at("qualityFindingWarningCount"), json::Value(int64_t{1}));
  EXPECT_EQ(r.Report.Summary.at("routeOnlyNonClaimCount"), json::Value(int64_t{1}));
  EXPECT_EQ(r.Report.Summary.at("proofRouteCandidateCount"), json::Value(int64_t{1}));
  std::vector<std::string> failed;
  for (const report::RuleResult& rr : r.Report.RuleResults) {
    // Two rules should fail, one for each kind of failure; warnings must not mark a rule as
    // failed.
    if (rr.Status == "failed") failed.push_back(rr.RuleID);
  }
  EXPECT_THAT(failed, ElementsAre("test_inventory.route_bearing_entries_have_commands",
                                  "test_inventory.declared_falsifier_supersession_consistency"));
  // Failures first, then by classification id; a finding takes the finding instruction.
  std::vector<std::string> order;
  for (const json::Value& a : diagnostic(r.Report, "agentActionPlan").AsList()) {
    // Joins severity and action id into one text, so a single comparison covers both and the order
    // of the plan.
    order.push_back(a.Find("severity")->AsString() + " " + a.Find("actionId")->AsString());
  }
  EXPECT_THAT(order, ElementsAre("failure tessal.test-inventory.declared_duplicate_falsifier",
                                 "failure tessal.test-inventory.missing_executable_command_ref",
                                 "warning tessal.test-inventory.proof_route_candidate",
                                 "warning tessal.test-inventory.routing_smoke_only",
                                 "warning tessal.test-inventory.wrong_boundary"));
  const json::Value& last = diagnostic(r.Report, "agentActionPlan").AsList().back();
  // Compares the first 39 characters, enough to tell that a finding gets its own kind of
  // instruction without fixing the rest of the wording.
  EXPECT_EQ(last.Find("instruction")->AsString().substr(0, 39), "Review the caller-declared quality find");
}

// ---------------------------------------------------------------------------
// Canonical and normalized values

json::Value roundTrip(const json::Value& v) { return decode(stablejson::Marshal(v)); }

TEST(CanonicalValue, AdmitsToTheSameInventory) {
  const Inventory inv = Evaluate(direct()).Inventory;
  json::Value value = InventoryValue(inv);
  // Absent data is written in three ways, checked here and below. An empty owner and an empty
  // supersession declaration are left out, a missing oracle is written as null, and missing
  // quality findings become an empty list.
  EXPECT_EQ(value.Find("ownerId"), nullptr);
  // Index 0 is the helper because the canonical value follows the admitted order by test id, not
  // that of kDirect.
  const json::Value& helper = value.Find("entries")->AsList()[0];
  EXPECT_TRUE(helper.Find("oracle")->IsNull());
  EXPECT_EQ(*helper.Find("qualityFindings"), json::Value(json::List{}));
  EXPECT_EQ(value.Find("entries")->AsList()[1].Find("falsifier")->Find("supersessionDeclarationRef"), nullptr);
  const Inventory again = Evaluate(roundTrip(value)).Inventory;
  // Admitting the canonical form must change nothing. This holds because the defaults added on
  // writing are removed again on admission.
  EXPECT_EQ(again, inv);
  EXPECT_EQ(stablejson::Marshal(InventoryValue(again)), stablejson::Marshal(value));
}

TEST(CanonicalValue, EmittedTextIsTheValuesText) {
  // A document with the inventory as a member below its top, in both layouts,
  // for a direct inventory with an owner, a source and every entry form.
  json::Value withOwner = direct();
  // direct() has a null owner, which the canonical form omits. This variant makes the emitter
  // write that member as well.
  withOwner.AsObject()["ownerId"] = "owner.tests";
  for (const json::Value& input : {direct(), withOwner}) {
    const Inventory inv = Evaluate(input).Inventory;
    for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string text;
      const std::function<void(std::string_view)> write = [&text](std::string_view piece) { text += piece; };
      // The emitter writes through this buffer, and the buffer through `write`, so each is
      // declared before the one that uses it.
      stablejson::PieceBuffer out(write);
      stablejson::TextEmitter e(layout, out);
      e.BeginObject();
      e.Key("inventory");
      EmitInventory(e, inv);
      e.EndObject();
      // The text is compared after Finish has ended the document; pieces may still be held back
      // before that.
      e.Finish();
      // The expected text comes from building the same outer object as a value. Nesting matters in
      // the pretty layout, where the inventory's lines are indented by their depth.
      EXPECT_EQ(text, stablejson::MarshalLayout(json::Value(json::Object{{"inventory", InventoryValue(inv)}}), layout));
    }
  }
}

TEST(NormalizedValue, EveryPassingInventoryIsAdmittedAgain) {
  json::Value set = sourceSet({
      {"src.a", "inv/a.json", kFragmentRole, sourceText("src.a", {plainEntry("test.a", "helper_or_testkit")})},
      {"src.b", "inv/b.json", kFragmentRole, sourceText("src.b", {plainEntry("test.b", "routing_smoke_nonclaim")})},
  });
  // Covers the three kinds of passing input: direct, source set and an inventory with no entries.
  for (const json::Value& input : {direct(), set, inventoryOf({})}) {
    auto [envelope, code] = BuildNormalized(input);
    ASSERT_EQ(code, 0);
    const json::Value written = roundTrip(envelope);
    NormalizedProjection p = AdmitNormalizedProjection(written, nullptr, "normalizedTestEvidenceInventory");
    // The rebuilt envelope must have the same canonical bytes as the one first built, so admission
    // neither loses nor adds a member.
    EXPECT_EQ(stablejson::Marshal(p.Envelope), stablejson::Marshal(envelope));
    EXPECT_EQ(p.Inventory, *envelope.Find("inventory"));
    EXPECT_EQ(p.Result.ExitCode, 0);
  }
  auto [direct0, code0] = BuildNormalized(direct());
  EXPECT_EQ(direct0.Find("normalizedInventoryId")->AsString(), "demo.inventory.normalized");
  EXPECT_EQ(direct0.Find("sourceAuthority")->AsString(), "caller_owned_inventory");
  EXPECT_EQ(code0, 0);
}

TEST(NormalizedValue, FailingInventoryGivesItsReport) {
  // A benchmark without an anchor is admitted and then fails classification, so BuildNormalized
  // returns the report in place of an envelope.
  auto [value, code] = BuildNormalized(inventoryOf({plainEntry("t.bench", "benchmark")}));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(value.Find("reportKind")->AsString(), "tessal.test-evidence-inventory");
  EXPECT_EQ(value.Find("state")->AsString(), "failed");
}

TEST(NormalizedValue, RefusesAnInventoryIDTooLongForTheEnvelope) {
  // 246 bytes plus ".normalized" passes 256; 245 fits exactly.
  const std::string fits(245, 'a'), tooLong(246, 'a');
  EXPECT_EQ(BuildNormalized(inventoryOf({}, fits)).second, 0);
  EXPECT_EQ(Build(inventoryOf({}, tooLong)).second, 0);  // the report itself is fine
  EXPECT_EQ(errors::MessageOf([&] { BuildNormalized(inventoryOf({}, tooLong)); }),
            "test evidence inventory normalizedInventoryId exceeds the 256-byte stable identifier limit");
}

// The written report and envelope are the built values' bytes, for a passing
// direct inventory, a source set, and a failing inventory whose actions and
// classifications span several classes and both severities.
TEST(WrittenResult, IsTheBuiltValue) {
  json::Value withFinding = plainEntry("t.help", "helper_or_testkit");
  member(withFinding, "qualityFindings") =
      json::List{finding("q.one", "wrong_boundary", "warning"), finding("q.two", "tautology", "failure")};
  // Brings together duplicate falsifiers, a candidate without commands, a route-only entry, a
  // benchmark without an anchor and findings of both severities, so the streamed lists have
  // several classes to group and order.
  const json::Value failing =
      inventoryOf({withFalsifier(plainEntry("t.z", "helper_or_testkit"), "f.z"),
                   withFalsifier(plainEntry("t.y", "helper_or_testkit"), "f.y"),
                   plainEntry("t.cand", "proof_route_candidate", {json::Value("REQ-A")}),
                   plainEntry("t.smoke", "routing_smoke_nonclaim"), plainEntry("t.bench", "benchmark"), withFinding});
  const json::Value set = sourceSet({
      {"src.a", "inv/a.json", kFragmentRole, sourceText("src.a", {plainEntry("test.a", "helper_or_testkit")})},
      {"src.b", "inv/b.json", kFragmentRole, sourceText("src.b", {plainEntry("test.b", "routing_smoke_nonclaim")})},
  });
  for (const json::Value& input : {direct(), set, failing}) {
    auto [record, reportCode] = Build(input);
    // For the failing input this is the report and not an envelope, so WriteNormalized is compared
    // in both of its outcomes.
    auto [normalized, normalizedCode] = BuildNormalized(input);
    const json::Value built = record.JSONValue();
    for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string report, envelope;
      const std::function<void(std::string_view)> toReport = [&](std::string_view p) { report.append(p); };
      const std::function<void(std::string_view)> toEnvelope = [&](std::string_view p) { envelope.append(p); };
      // The writer consumes its document, so it is given a copy; `input` is needed again for the
      // next call and the next layout.
      EXPECT_EQ(WriteReport(json::Value(input), layout, toReport), reportCode);
      EXPECT_EQ(report, stablejson::MarshalLayout(built, layout)) << layout;
      EXPECT_EQ(WriteNormalized(json::Value(input), layout, toEnvelope), normalizedCode);
      EXPECT_EQ(envelope, stablejson::MarshalLayout(normalized, layout)) << layout;
    }
  }
  // Makes sure the third input really fails. If it passed, the loop above would no longer cover
  // the failing branch.
  EXPECT_EQ(Build(failing).second, 1);
}

TEST(NormalizedProjectionAdmission, RefusesInconsistentEnvelopes) {
  json::Value set = sourceSet({
      {"src.a", "inv/a.json", kFragmentRole, sourceText("src.a", {plainEntry("test.a", "helper_or_testkit")})},
      {"src.b", "inv/b.json", kFragmentRole, sourceText("src.b", {plainEntry("test.b", "helper_or_testkit")})},
  });
  // Both base envelopes are valid and in decoded form. The cases below copy them, so a refusal
  // must come from the mutation.
  const json::Value directEnvelope = roundTrip(BuildNormalized(direct()).first);
  const json::Value setEnvelope = roundTrip(BuildNormalized(set).first);
  struct Case {
    std::string name;
    json::Value base;
    std::function<void(json::Value&)> mutate;
    std::string want;
  };
  const std::string x = "normalizedTestEvidenceInventory";
  std::vector<Case> cases = {
      {"direct envelope with a source row", directEnvelope,
       [&](json::Value& e) {
         // Row, count and input path are changed together so that they agree: one row, a count of
         // 1 and one path. What remains wrong is that a direct inventory declares sources at all.
         member(e, "sources") = *setEnvelope.Find("sources");
         member(e, "sources").AsList().pop_back();
         member(e, "sourceCount") = json::Value::Number("1");
         member(e, "inputPaths") = json::List{json::Value("inv/a.json")};
       },
       x + " direct inventory envelope must not declare source-set metadata"},
      {"source-set envelope without rows", setEnvelope,
       [](json::Value& e) {
         // Rows, count and paths are emptied together for the same reason, which leaves the rule
         // that a source-set envelope needs sources.
         member(e, "sources") = json::List{};
         member(e, "sourceCount") = json::Value::Number("0");
         member(e, "inputPaths") = json::List{};
       },
       x + " source-set envelope must declare sources"},
      {"entry sources leave one out", setEnvelope,
       [](json::Value& e) { member(e, "entrySources").AsList().pop_back(); },
       x + " entrySources must cover every nested inventory entry"},
      {"entry source names an unknown source", setEnvelope,
       [](json::Value& e) { member(member(e, "entrySources").AsList()[0], "sourceId") = "src.zz"; },
       x + " entrySources sourceId src.zz must reference sources"},
      {"entry source names a wrong path", setEnvelope,
       [](json::Value& e) { member(member(e, "entrySources").AsList()[0], "path") = "inv/b.json"; },
       x + " entrySources path must match source path for src.a"},
      {"source count as 1.0", setEnvelope,
       [](json::Value& e) { member(e, "sourceCount") = json::Value::Number("1.0"); },
       x + " sourceCount must be a non-negative integer"},
      {"column with white space", setEnvelope,
       [](json::Value& e) { member(e, "sourceColumns").AsList()[0] = " source_id"; },
       x + " sourceColumns must equal [source_id path sha256 role non_claims]"},
      {"descending input paths", setEnvelope,
       [](json::Value& e) { std::swap(member(e, "inputPaths").AsList()[0], member(e, "inputPaths").AsList()[1]); },
       x + " inputPaths must be sorted and unique"},
      {"failing nested inventory", directEnvelope,
       [](json::Value& e) { member(e, "inventory") = inventoryOf({plainEntry("t.bench", "benchmark")}); },
       x + " nested inventory must pass test-evidence-inventory admission"},
      {"nested source set", setEnvelope, [&](json::Value& e) { member(e, "inventory") = set; },
       x + " nested inventory authority must be caller_owned_inventory"},
      {"projection kind alone", directEnvelope,
       [](json::Value& e) { member(e, "projectionKind") = "tessal.proof-binding-test-inventory"; },
       x + " projectionKind and projectionSummary must be present together"},
      {"unsupported projection kind", directEnvelope,
       [](json::Value& e) {
         // Kind and summary are added as a pair. With the kind alone, the rule that both must be
         // present would answer first, as in the case before.
         member(e, "projectionKind") = "other.kind";
         member(e, "projectionSummary") = json::Object{};
       },
       x + " projectionKind is unsupported"},
      {"wrong kind", directEnvelope, [](json::Value& e) { member(e, "normalizedKind") = "other"; },
       x + " normalizedKind must be tessal.test-evidence-inventory.normalized"},
  };
  for (const Case& c : cases) {
    json::Value env = c.base;
    c.mutate(env);
    // The same mutated envelope goes through both admission functions, which must report the same
    // first violation. The second takes its argument by value, so `env` itself is not consumed.
    EXPECT_EQ(errors::MessageOf([&] { AdmitNormalizedProjection(env, nullptr, x); }), c.want) << c.name;
    EXPECT_EQ(errors::MessageOf([&] { AdmitNormalizedEnvelope(env, x); }), c.want) << c.name;
  }

  // "-0" reads as 0 and is written back as 0; a null projection kind is left out.
  json::Value env = directEnvelope;
  // Accepted because the value is zero, in contrast to the "1.0" case above. The comparison with
  // the unchanged envelope shows that neither this spelling nor the null kind survives.
  member(env, "sourceCount") = json::Value::Number("-0");
  member(env, "projectionKind") = json::Value();
  EXPECT_EQ(stablejson::Marshal(AdmitNormalizedProjection(env, nullptr, x).Envelope),
            stablejson::Marshal(directEnvelope));
  EXPECT_EQ(stablejson::Marshal(AdmitNormalizedEnvelope(env, x)), stablejson::Marshal(directEnvelope));

  // Against a given direct inventory, array order matters.
  json::Value given = direct();
  EXPECT_EQ(errors::MessageOf([&] { AdmitNormalizedProjection(directEnvelope, &given, x); }),
            x + " inventory must match testEvidenceInventory");
  json::Value same = *directEnvelope.Find("inventory");
  // An empty message means that nothing was thrown. The envelope's own nested inventory is the
  // value that must match.
  EXPECT_EQ(errors::MessageOf([&] { AdmitNormalizedProjection(directEnvelope, &same, x); }), "");
}

TEST(ProofBindingTestID, SpellsDigitsAsLetters) {
  const std::string hex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  // 0 becomes g and 9 becomes p, while a to f stay as they are. The letters g to p do not occur in
  // hexadecimal text, so different digests keep different ids.
  const std::string want = "test.proof_route.ghijklmnopabcdefghijklmnopabcdefghijklmnopabcdefghijklmnopabcdef";
  EXPECT_EQ(ProofBindingTestID("sha256:" + hex), want);
  // White space around the reference is trimmed before it is checked.
  EXPECT_EQ(ProofBindingTestID("  sha256:" + hex + " "), want);
  EXPECT_EQ(errors::MessageOf([&] { ProofBindingTestID(hex); }),
            "proof-binding test inventory witnessRouteId must be a sha256 digest reference");
  std::string upper = hex;
  // Raises just the digits and not the prefix, so the reference is still recognised and the error
  // concerns the letter case. Without the prefix, as above, it is not taken for a digest reference
  // at all.
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(errors::MessageOf([&] { ProofBindingTestID("sha256:" + upper); }),
            "proof-binding test inventory witnessRouteId must be lowercase sha256");
}

// ---------------------------------------------------------------------------
// Discovery draft

constexpr std::string_view kDraft = R"({
  "schemaVersion": 1, "authority": "caller_owned_test_discovery", "draftId": "draft.demo",
  "repository": {"repositoryId": "repo.demo", "nonClaims": ["Repository note."]},
  "runner": {"runnerId": "runner.unit", "runnerKind": "pytest", "commandRef": "cmd.pytest",
             "environmentClass": "local", "nonClaims": null},
  "nonClaims": ["Draft note."],
  "discoveredTests": [
    {"testId": "t.weak", "ownerId": "team.a", "selector": "tests/test_a.py::test_weak", "sourcePath": "tests/test_a.py",
     "title": "weak", "candidateRequirementRefs": [], "ownerInvariantRefs": [], "oracleSignals": [],
     "selectorSignals": ["unknown"], "nonClaims": ["Own note."]},
    {"testId": "t.good", "ownerId": "team.a", "selector": "tests/test_a.py::test_good", "sourcePath": "tests/test_a.py",
     "title": "good", "candidateRequirementRefs": [], "ownerInvariantRefs": ["inv.a"],
     "oracleSignals": ["unknown", "assertion_present"], "selectorSignals": ["role_selector"]}
  ]
})";

TEST(DiscoveryDraft, DraftsCandidateRows) {
  auto [r, code] = BuildDiscoveryDraft(decode(kDraft));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(r.State, report::RecordState::passed);
  // Every test gets candidate_only, and that is the sole warning for t.good. It has an anchor in
  // inv.a, a role selector, and an assertion signal that counts although "unknown" stands beside
  // it. t.weak lacks all three and gets three warnings more, 5 in total, which is also the
  // expected number of actions.
  EXPECT_EQ(diagnostic(r, "warnings"),
            json::Value(json::List{json::Value("candidate_only:t.good"), json::Value("candidate_only:t.weak"),
                                   json::Value("missing_declared_assertion_signal:t.weak"),
                                   json::Value("missing_declared_route_anchor:t.weak"),
                                   json::Value("selector_fragility:t.weak")}));
  EXPECT_EQ(r.Summary.at("agentActionCount"), json::Value(int64_t{5}));
  EXPECT_EQ(r.Summary.at("missingAnchorWarningCount"), json::Value(int64_t{1}));
  EXPECT_EQ(r.Summary.at("fragileSelectorWarningCount"), json::Value(int64_t{1}));
  const json::Value& candidate = diagnostic(r, "candidateInventory");
  const json::List& entries = candidate.Find("entries")->AsList();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Find("testId")->AsString(), "t.good");
  // The findings of an entry match its warnings in number: one for t.good and four for t.weak.
  EXPECT_EQ(entries[0].Find("qualityFindings")->AsList().size(), 1u);
  EXPECT_EQ(entries[1].Find("qualityFindings")->AsList().size(), 4u);
  const json::List& weakClaims = entries[1].Find("nonClaims")->AsList();
  // A test's own note stays with that test, whereas the repository's note also reaches t.good,
  // which declares none.
  EXPECT_NE(std::find(weakClaims.begin(), weakClaims.end(), json::Value("Own note.")), weakClaims.end());
  const json::List& goodClaims = entries[0].Find("nonClaims")->AsList();
  EXPECT_EQ(std::find(goodClaims.begin(), goodClaims.end(), json::Value("Own note.")), goodClaims.end());
  EXPECT_NE(std::find(goodClaims.begin(), goodClaims.end(), json::Value("Repository note.")), goodClaims.end());
  // The action id joins the test id and the warning class, with the underscore of "candidate_only"
  // turned into a hyphen.
  EXPECT_EQ(diagnostic(r, "agentActionPlan").AsList()[0].Find("actionId")->AsString(),
            "tessal.test-inventory-draft.t.good.candidate-only");
}

// The written report is the built record's bytes, and its actions follow
// their ids, not the tests' order: "t.a.candidate-only" sorts before
// "t.candidate-only" though the test "t" sorts before "t.a".
TEST(DiscoveryDraft, WritesTheBuiltRecord) {
  json::Value doc = decode(kDraft);
  json::List& tests = member(doc, "discoveredTests").AsList();
  for (std::string_view id : {"t", "t.a", "t:b"}) {
    // A copy of the first test, complete before push_back may move the list's elements. The copies
    // differ from it in the test id alone.
    json::Value t = tests[0];
    member(t, "testId") = std::string(id);
    tests.push_back(std::move(t));
  }
  const report::Record record = BuildDiscoveryDraft(doc).first;
  const json::Value built = record.JSONValue();
  const json::List& actions = diagnostic(record, "agentActionPlan").AsList();
  ASSERT_FALSE(actions.empty());
  // After the shared "t." the ids continue with "a" and "candidate-only", and "a" sorts first.
  // Actions listed test by test would begin with those of "t".
  EXPECT_EQ(actions[0].Find("actionId")->AsString(), "tessal.test-inventory-draft.t.a.candidate-only");
  for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
    std::string written;
    const std::function<void(std::string_view)> write = [&](std::string_view piece) { written.append(piece); };
    // The document is given up by the call, so a copy is passed and `doc` stays usable for the
    // second layout.
    EXPECT_EQ(WriteDiscoveryDraft(json::Value(doc), layout, write), 0);
    EXPECT_EQ(written, stablejson::MarshalLayout(built, layout)) << layout;
  }
}

TEST(DiscoveryDraft, RefusesWithTheFirstViolation) {
  struct Case {
    std::string name;
    std::function<void(json::Value&)> mutate;
    std::string want;
  };
  // The index refers to the document's order, where test 0 is t.weak and test 1 is t.good.
  auto test = [](json::Value& d, size_t i) -> json::Value& { return member(d, "discoveredTests").AsList()[i]; };
  // Errors inside a test name it by its zero-based position and not by its id.
  const std::string l0 = "test inventory discovery draft discoveredTests[0]";
  std::vector<Case> cases = {
      {"no tests", [](json::Value& d) { member(d, "discoveredTests") = json::List{}; },
       "test inventory discovery draft discoveredTests must be a non-empty array"},
      {"repeated test id", [&](json::Value& d) { member(test(d, 1), "testId") = "t.weak"; },
       "test inventory discovery draft testIds must be sorted and unique"},
      {"repeated signal",
       [&](json::Value& d) {
         // "unknown" is a valid signal by itself, so the repeat is what is refused. Signals need
         // not be sorted: kDraft lists "unknown" before "assertion_present".
         member(test(d, 0), "oracleSignals") = json::List{json::Value("unknown"), json::Value("unknown")};
       },
       l0 + " oracleSignals must be unique"},
      {"requirement ref without REQ-",
       [&](json::Value& d) { member(test(d, 0), "candidateRequirementRefs") = json::List{json::Value("cart.one")}; },
       l0 + " candidateRequirementRefs entries must use REQ-* identifiers"},
      {"descending requirement refs",
       [&](json::Value& d) {
         // Both ids carry the required REQ- prefix, so the prefix rule passes and the descending
         // order is reported.
         member(test(d, 0), "candidateRequirementRefs") = json::List{json::Value("REQ-B"), json::Value("REQ-A")};
       },
       l0 + " candidateRequirementRefs must be sorted and unique"},
      {"null requirement refs", [&](json::Value& d) { member(test(d, 0), "candidateRequirementRefs") = json::Value(); },
       l0 + " candidateRequirementRefs must be an array"},
      {"unknown runner kind", [](json::Value& d) { member(member(d, "runner"), "runnerKind") = "jest"; },
       "test inventory discovery draft runnerKind must be one of generic, go_test, node_test, playwright, pytest, "
       "vitest"},
      {"two separators", [&](json::Value& d) { member(test(d, 0), "selector") = "tests/test_a.py::a::b"; },
       l0 + " selector must use repo/path::stable_anchor when it declares source identity"},
      {"selector on another path", [&](json::Value& d) { member(test(d, 0), "selector") = "tests/test_b.py::a"; },
       l0 + " selector sourcePath must match selector path: tests/test_a.py !== tests/test_b.py"},
      {"shell token", [&](json::Value& d) { member(test(d, 0), "selector") = "pytest a; rm b"; },
       l0 + " selector must be display-only command text without shell control tokens"},
      {"schema version", [](json::Value& d) { member(d, "schemaVersion") = json::Value::Number("1.0"); },
       "test inventory discovery draft schemaVersion must be 1"},
  };
  for (const Case& c : cases) {
    json::Value doc = decode(kDraft);
    c.mutate(doc);
    // The message is compared in full, so each case also fixes which violation is reported and
    // under which position.
    EXPECT_EQ(errors::MessageOf([&] { BuildDiscoveryDraft(doc); }), c.want) << c.name;
  }
}

}  // namespace
}  // namespace corvane::testevidenceinventory
