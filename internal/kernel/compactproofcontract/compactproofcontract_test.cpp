/*
 * Runs a small proof contract through admission and checks what comes out: sorted rows, derived
 * ids, exact refusal messages and the two projections. Most tests decode the same one-binding
 * document, change cells in place by position, pass it to Admit, then read the Contract or the
 * text of the error thrown. The ids are pinned to fixed hashes, while short paths and the streamed
 * writer are held against their slower or built counterparts. Every test decodes its own document,
 * so edits do not carry over from one test to another.
 */
#include "internal/kernel/compactproofcontract/compactproofcontract.h"

#include <algorithm>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/internal.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::compactproofcontract {
namespace {

// One surface used by one binding, one unused surface. Cells follow the
// canonical column order.
constexpr std::string_view kContract = R"({
  "schema_version": 2,
  "authority_state": "caller_owned_declaration",
  "contract_kind": "requirement_proof_route_declaration",
  "normalization_profile": "tessal.compact.declaration.v2",
  "contract_id": "demo.contract",
  "surface_columns": ["surface_id", "required_environment_classes", "preconditioned_environment_classes"],
  "binding_columns": ["requirement_id", "surface_id", "scenario_id", "invariant_role", "owned_invariant",
    "blocking_status", "required_environment_classes", "positive_witness", "falsification_witness",
    "verify_commands", "declared_mutation_resistance_claim_id"],
  "witness_columns": ["selector", "environment_classes", "verify_commands", "resolution_order_index"],
  "non_claims": [],
  "surfaces": [["web", [], []], ["api", ["ci"], []]],
  "bindings": [
    ["REQ_login", "api", "api::login.ok", "primary", "login_flow", "blocking", ["ci"],
      ["tests/login_test.cpp::login_ok", ["ci"], ["make test"], 0],
      ["tests/login_test.cpp::login_rejects_bad_code", ["local"], ["make test-neg"], 1],
      ["make verify"], "claim.login"]
  ]
})";

// Computed by hand over the pretty canonical bytes, final line feed included:
//   printf '{\n  "domain": "tessal.compact.binding-record.v2",\n  "requirementId": "REQ_login",\n'
//          '  "scenarioId": "api::login.ok",\n  "surfaceId": "api"\n}\n' | sha256sum
//   printf '{\n  "bindingRecordId": "sha256:0ca7...4759",\n  "domain": "tessal.compact.witness-route.v2",\n'
//          '  "role": "positive",\n  "selector": "tests/login_test.cpp::login_ok"\n}\n' | sha256sum
// and the same with "falsification" and the falsification selector.
constexpr std::string_view kRecordID = "sha256:0ca743b260d26084ec69a0bbdf947b05ea75eb34f5dad9a70d477549d0324759";
// The record id is part of the text hashed for a route id, so a change to the form of the binding
// record changes all three constants, while a change to the route record changes only the two
// route ids.
constexpr std::string_view kPositiveRouteID = "sha256:fbdadab598effedf82f62b42e8ef37f0a465fbeebf675de7d05f2f12f324c454";
constexpr std::string_view kFalsificationRouteID =
    "sha256:f2ddb3470eef129a1a3debdccc2adb48b68369a5cfb1c0d58b37144c2c170a44";

// Numbers that come through here behave differently from native integers put into a json::Value:
// the decoded schema_version 2 is admitted, while assigning the int 2 is refused. Build number
// cells with json::Value::Number when the test needs them to look like document input.
json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 20); }

// The key must be present, since the result of Find is dereferenced unchecked. The reference
// points into the document, so assigning to it edits the document itself.
json::Value& member(json::Value& v, std::string_view key) { return *v.Find(key); }
// Reaches the first binding row only. Cells are numbered by the fixture's binding_columns: 0 to 2
// are requirement, surface and scenario, 6 the required classes, 7 and 8 the positive and
// falsification witnesses, 9 the verify commands.
json::Value& bindingCell(json::Value& doc, size_t cell) { return member(doc, "bindings").AsList()[0].AsList()[cell]; }
// Cells of the positive witness follow witness_columns: 0 selector, 1 environment classes, 2
// verify commands, 3 resolution order index.
json::Value& positiveCell(json::Value& doc, size_t cell) { return bindingCell(doc, 7).AsList()[cell]; }

// Turns a refusal into its message and an admission into the empty string, so a table can compare
// either outcome as text. Only errors::Error is caught; another exception type ends the test.
std::string admitError(const json::Value& doc) {
  try {
    Admit(doc);
  } catch (const errors::Error& e) {
    return e.message();
  }
  return "";
}

// The fixture lists surface web before api, so finding api at index 0 shows that admission
// reorders rows instead of keeping document order.
TEST(CompactProofContract, AdmitsAndDerivesIds) {
  Contract c = Admit(decode(kContract));
  EXPECT_EQ(c.ContractID(), "demo.contract");
  ASSERT_EQ(c.Surfaces().size(), 2u);
  EXPECT_EQ(c.Surfaces()[0].ID(), "api");  // sorted by id
  ASSERT_EQ(c.Bindings().size(), 1u);
  const Binding b = c.Bindings()[0];
  EXPECT_EQ(b.RecordID(), kRecordID);
  EXPECT_EQ(b.PositiveWitnessRouteID(), kPositiveRouteID);
  EXPECT_EQ(b.FalsificationWitnessRouteID(), kFalsificationRouteID);
  EXPECT_EQ(BindingRecordID(b.Identity()), kRecordID);

  // The falsification route comes first by role name and also by route id, as f2dd sorts before
  // fbda.
  std::vector<WitnessRoute> routes = b.WitnessRoutes();
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0].Role, "falsification");
  EXPECT_EQ(routes[1].Role, "positive");
  // The public function, given a route's own three fields, must give the id stored in the route,
  // so a caller can recompute an id without the contract.
  for (const WitnessRoute& r : routes) EXPECT_EQ(WitnessRouteID(r.BindingRecordID, r.Role, r.Selector), r.RouteID);

  // The union covers the binding's required classes (ci), the positive witness (ci) and the
  // falsification witness (local). The repeated ci is kept once and the result is sorted.
  EXPECT_EQ(b.DeclaredEnvironmentClasses(), (std::vector<std::string>{"ci", "local"}));
  // Plain byte order puts a prefix first, so "make test" precedes "make test-neg". The binding's
  // own "make verify" joins the two witness commands.
  EXPECT_EQ(b.DeclaredVerifyCommands(), (std::vector<std::string>{"make test", "make test-neg", "make verify"}));

  std::vector<FalsificationRoute> fr = c.FalsificationRoutes();
  ASSERT_EQ(fr.size(), 1u);
  EXPECT_EQ(fr[0].RouteID, kFalsificationRouteID);
  EXPECT_EQ(fr[0].VerifyCommands, (std::vector<std::string>{"make test-neg"}));  // the witness's, not the binding's
  EXPECT_EQ(fr[0].ResolutionOrderIndex, 1);
}

// Columns are found by the names in the header, not by fixed position. The header and the cells of
// both witnesses have to be permuted alike; with only one of them changed, an index would be read
// where a selector is expected.
TEST(CompactProofContract, PermutedColumnsGiveTheSameContract) {
  json::Value doc = decode(kContract);
  member(doc, "witness_columns") =
      json::List{"resolution_order_index", "selector", "verify_commands", "environment_classes"};
  json::List& w = bindingCell(doc, 7).AsList();
  // The new list is built in full from the old cells before it is assigned, so no cell is
  // overwritten while it is still needed. Order 3, 0, 2, 1 matches the header above: index,
  // selector, commands, classes.
  w = json::List{w[3], w[0], w[2], w[1]};
  json::List& f = bindingCell(doc, 8).AsList();
  f = json::List{f[3], f[0], f[2], f[1]};
  Contract permuted = Admit(doc);
  Contract canonical = Admit(decode(kContract));
  // Comparing the marshalled text covers both contracts' rows and derived ids in one step.
  EXPECT_EQ(stablejson::Marshal(permuted.ConformanceProjection()),
            stablejson::Marshal(canonical.ConformanceProjection()));
}

// Each case breaks the valid fixture and expects the whole message, so the table also fixes which
// check reports first when an input breaks several rules.
TEST(CompactProofContract, AdmissionFailures) {
  using mutation = std::function<void(json::Value&)>;
  struct Case {
    std::string name;
    mutation mutate;
    std::string want;
  };
  // Row numbers in messages count from 1, so list index 0 is row #1, and the surface row changed
  // at index 1 below is reported as #2.
  const std::string b1 = "compact requirement proof binding row #1";
  const Case cases[] = {
      {"not an object", [](json::Value& d) { d = json::List{}; },
       "compact requirement proof contract must be an object"},
      {"unknown key", [](json::Value& d) { d.AsObject()["zeta"] = 1; },
       "compact requirement proof contract has unsupported field(s): zeta"},
      {"schema as text", [](json::Value& d) { member(d, "schema_version") = "2"; },
       "compact requirement proof contract schema_version must be 2"},
      {"schema 2.0", [](json::Value& d) { member(d, "schema_version") = json::Value::Number("2.0"); },
       "compact requirement proof contract schema_version must be 2"},
      {"schema native", [](json::Value& d) { member(d, "schema_version") = 2; },
       "compact requirement proof contract schema_version must be 2"},
      {"authority padded is fine, other fails", [](json::Value& d) { member(d, "authority_state") = "owned"; },
       "compact requirement proof authority_state must be caller_owned_declaration"},
      {"repeated column",
       [](json::Value& d) {
         // surface_id stands here three times but is named once in the message. The other required
         // columns are present, so repetition is the only fault.
         member(d, "surface_columns") = json::List{"surface_id", "surface_id", "required_environment_classes",
                                                   "preconditioned_environment_classes", "surface_id"};
       },
       "compact requirement proof surface_columns must be unique: surface_id"},
      {"unknown before missing",
       [](json::Value& d) {
         // Two columns are unknown and two required ones are absent; only the unknown ones are
         // reported, and sorted: aa before zz. Missing columns, in the next case, keep the order
         // of the column table instead.
         member(d, "surface_columns") = json::List{"zz", "surface_id", "aa"};
       },
       "compact requirement proof surface_columns contains unknown projection column(s): aa, zz"},
      {"missing in table order", [](json::Value& d) { member(d, "surface_columns") = json::List{"surface_id"}; },
       "compact requirement proof surface_columns missing required projection column(s): "
       "required_environment_classes, preconditioned_environment_classes"},
      {"second surface row short",
       [](json::Value& d) {
         // Two cells where the surface layout has three.
         member(d, "surfaces").AsList()[1] = json::List{"x", json::List{}};
       },
       "compact requirement proof surface row #2 must use the admitted compact row layout"},
      {"witness as object", [](json::Value& d) { bindingCell(d, 8) = json::Object{}; },
       b1 + " falsification_witness must use the admitted compact row layout"},
      {"repeat after trim reported before grammar",
       [](json::Value& d) {
         // Both items read "1bad" once trimmed, and neither is a rule id because of the leading
         // digit. The message speaks of sorting, yet an unsorted list without repeats is admitted,
         // as the accepted variants show; only the repeat causes the refusal.
         bindingCell(d, 6) = json::List{"1bad", " 1bad"};
       },
       b1 + " required_environment_classes must be sorted and unique"},
      {"scenario on other surface", [](json::Value& d) { bindingCell(d, 2) = "web::login.ok"; },
       b1 + " scenario_id must be scoped under surface_id api"},
      {"scenario case differs", [](json::Value& d) { bindingCell(d, 2) = "API::login.ok"; },
       b1 + " scenario_id must be scoped under surface_id api"},
      {"plain scenario", [](json::Value& d) { bindingCell(d, 2) = "login_ok"; },
       b1 + " scenario_id must use surface_id::stable_anchor scenario identity"},
      {"selector with two separators", [](json::Value& d) { positiveCell(d, 0) = "a.cpp::x::y"; },
       b1 + " positive_witness selector must use repo/path::stable_anchor selector identity"},
      {"selector empty anchor", [](json::Value& d) { positiveCell(d, 0) = "a.cpp::"; },
       b1 + " positive_witness selector must use repo/path::stable_anchor selector identity"},
      {"absolute selector path", [](json::Value& d) { positiveCell(d, 0) = "/a.cpp::x"; },
       b1 + " positive_witness selector source path must be a repository-relative POSIX path"},
      {"index too large", [](json::Value& d) { positiveCell(d, 3) = json::Value::Number("9007199254740992"); },
       b1 + " positive_witness resolution_order_index must be a JSON-safe non-negative integer"},
      {"index as text", [](json::Value& d) { positiveCell(d, 3) = "1"; },
       b1 + " positive_witness resolution_order_index must be a JSON-safe non-negative integer"},
      {"shell token in verify command", [](json::Value& d) { bindingCell(d, 9) = json::List{"make a && make b"}; },
       b1 + " verify_commands must be display-only command text without shell control tokens"},
      {"repeated surface",
       [](json::Value& d) {
         // Replaces web at index 0 with a second api. The binding refers to api, so no reference
         // is broken and the repeat alone is reported.
         member(d, "surfaces").AsList()[0] = json::List{"api", json::List{}, json::List{}};
       },
       "compact requirement proof surface_id must be unique: api"},
      {"unknown surface",
       [](json::Value& d) {
         // Both cells move to cli together, because a scenario id has to start with its own row's
         // surface id. Changing the surface alone would break that rule of the row as well as the
         // reference between the tables.
         bindingCell(d, 1) = "cli";
         bindingCell(d, 2) = "cli::login.ok";
       },
       "compact requirement proof binding REQ_login references unknown surfaceId=cli"},
      {"repeated identity",
       [](json::Value& d) {
         // The copy keeps cells 0 to 2 and differs only in its positive selector, which shows that
         // requirement, surface and scenario alone form the identity. The message joins the three
         // with NUL characters; the expected text appends them as single characters, since a C
         // string literal read by std::string would end at the first NUL.
         json::List& rows = member(d, "bindings").AsList();
         json::Value copy = rows[0];
         copy.AsList()[7].AsList()[0] = "tests/other_test.cpp::x";
         rows.push_back(copy);
       },
       std::string("compact requirement proof binding identity must be unique: REQ_login") + '\0' + "api" + '\0' +
           "api::login.ok"},
  };
  for (const Case& c : cases) {
    // The mutation edits its argument in place, so each case needs a freshly decoded document.
    json::Value doc = decode(kContract);
    c.mutate(doc);
    EXPECT_EQ(admitError(doc), c.want) << c.name;
  }
}

// Inputs near the edge of a rule that must still be admitted; the empty string from admitError
// means that nothing was thrown.
TEST(CompactProofContract, AcceptedVariants) {
  using mutation = std::function<void(json::Value&)>;
  // 9007199254740991 is 2^53 - 1, the largest index admitted. One more, 9007199254740992, is
  // refused in the failure table above.
  const std::pair<std::string, mutation> cases[] = {
      {"padded literal", [](json::Value& d) { member(d, "authority_state") = "  caller_owned_declaration "; }},
      {"max index", [](json::Value& d) { positiveCell(d, 3) = json::Value::Number("9007199254740991"); }},
      {"unsorted classes",
       [](json::Value& d) {
         // Input order is free for class lists; admission does the sorting.
         bindingCell(d, 6) = json::List{"z", "ci"};
       }},
      {"empty tables",
       [](json::Value& d) {
         // Both tables are emptied together, since a binding left behind would refer to a surface
         // that no longer exists.
         member(d, "surfaces") = json::List{};
         member(d, "bindings") = json::List{};
       }},
  };
  for (const auto& [name, mutate] : cases) {
    json::Value doc = decode(kContract);
    mutate(doc);
    EXPECT_EQ(admitError(doc), "") << name;
  }
  json::Value doc = decode(kContract);
  // Items are trimmed before they are sorted: "z", " ci" becomes ci, z. Sorted untrimmed, the
  // space would also come first, so it is the expected "ci" without a space that shows the trim.
  bindingCell(doc, 6) = json::List{"z", " ci"};
  EXPECT_EQ(Admit(doc).Bindings()[0].RequiredEnvironmentClasses(), (std::vector<std::string>{"ci", "z"}));
}

// Exercises the free functions that derive ids or check a selector without a whole contract. Their
// messages carry their own wording or the caller's label, not a row number.
TEST(CompactProofContract, IdentityOperations) {
  struct Case {
    std::string name;
    std::function<std::string()> run;
    std::string want;  // the result, or the error message
  };
  // Gives the returned text or the error's message, so one column of the table serves successes
  // and refusals alike.
  auto attempt = [](std::function<std::string()> f) {
    try {
      return f();
    } catch (const errors::Error& e) {
      return e.message();
    }
  };
  // The functions' arguments are built by concatenation below, which needs a std::string, not the
  // string_view constant.
  const std::string record(kRecordID);
  const Case cases[] = {
      {"scoped elsewhere",
       [] {
         // The identity is filled in the order requirement, scenario, surface, which is not the
         // order of the binding columns, where the surface comes second. All three are strings, so
         // the compiler would not notice a swap.
         return BindingRecordID({"REQ_login", "web::login.ok", "api"});
       },
       "compact requirement proof binding identity scenarioId must be scoped under surfaceId api"},
      {"plain scenario",
       [] {
         return BindingRecordID({"REQ_login", "login_ok", "api"});
       },
       "compact requirement proof binding identity scenarioId must use surface_id::stable_anchor scenario identity"},
      {"role case", [&] { return WitnessRouteID(record, "Positive", "a.cpp::x"); },
       "compact requirement proof witness role must be positive or falsification"},
      {"role padded", [&] { return WitnessRouteID(record, " positive", "a.cpp::x"); },
       "compact requirement proof witness role must be positive or falsification"},
      {"role technical", [&] { return WitnessRouteID(record, "technical", "a.cpp::x"); },
       "compact requirement proof witness role must be positive or falsification"},
      {"upper-case record id",
       [] {
         // The same digest as kRecordID in upper case. It is refused, not folded to lower case.
         // Blanks around a record id are trimmed before hashing, as the padded case shows, whereas
         // a padded role is refused.
         return WitnessRouteID("sha256:0CA743B260D26084EC69A0BBDF947B05EA75EB34F5DAD9A70D477549D0324759", "positive",
                               "a.cpp::x");
       },
       "compact requirement proof witness route bindingRecordId must be lowercase sha256"},
      {"padded record id hashes trimmed",
       [&] { return WitnessRouteID(" " + record + " ", "positive", "tests/login_test.cpp::login_ok"); },
       std::string(kPositiveRouteID)},
      {"selector backslash", [] { return AdmitWitnessSelector("a\\b.cpp::x", "s"); },
       "s source path must be a repository-relative POSIX path"},
      {"selector empty path", [] { return AdmitWitnessSelector("::x", "s"); },
       "s must use repo/path::stable_anchor selector identity"},
      {"selector unchanged", [] { return AdmitWitnessSelector("pkg/a.cpp::x.y", "s"); }, "pkg/a.cpp::x.y"},
  };
  for (const Case& c : cases) EXPECT_EQ(attempt(c.run), c.want) << c.name;

  // Record ids differ by anchor; the two roles differ even on one selector.
  EXPECT_NE(BindingRecordID({"R", "s::a", "s"}), BindingRecordID({"R", "s::b", "s"}));
  // The role is part of the hashed record, so one selector used by both witnesses of a binding
  // still yields two separate route ids.
  EXPECT_NE(WitnessRouteID(record, "positive", "a.cpp::x"), WitnessRouteID(record, "falsification", "a.cpp::x"));
}

// A route id hashes the canonical bytes of its record whether the selector is
// written as it is or JSON escapes some of it (a quote, a non-ASCII letter).
TEST(CompactProofContract, RouteIDsHashCanonicalRecords) {
  const std::string record(kRecordID);
  // The last selector holds a two-byte UTF-8 letter. The dot after it also ends the hex escape,
  // which would otherwise take in further hex digits.
  for (std::string_view selector : {"tests/login_test.cpp::login_ok", "tests/a\"b.cpp::x", "tests/\xC3\xA4.cpp::x"}) {
    // Builds the four-field route record by hand and hashes it through the general JSON path. That
    // result is the reference for WitnessRouteID, whatever way the function assembles its own
    // bytes.
    json::Object o;
    o.emplace("bindingRecordId", record);
    o.emplace("domain", std::string(witnessRouteDomain));
    o.emplace("role", std::string("positive"));
    o.emplace("selector", std::string(selector));
    EXPECT_EQ(WitnessRouteID(record, "positive", selector), digest::StableJSONSHA256Ref(json::Value(std::move(o))))
        << selector;
  }
}

// Environment class cells take a short path when every item is a rule id as
// it stands. Wherever it gives a list or fails, the full checks must give the
// same list or message; any other list it leaves to them.
TEST(CompactProofContract, PlainRuleIDCellsAdmitAsTheFullChecksDo) {
  // Folds three outcomes into one text: the ids joined by commas, an empty optional, or the error
  // message with a prefix. Both functions can then be compared with a single equality.
  const auto outcome = [](const auto& admit) {
    try {
      std::optional<std::vector<std::string>> ids = admit();
      return ids ? errors::JoinText(*ids, ",") : std::string("(left to the full checks)");
    } catch (const errors::Error& e) {
      return "error: " + e.message();
    }
  };
  struct Case {
    std::string name, raw;
    // True does not mean that the list is valid: the repeated "ci","ci" is taken by the short
    // path, which must then throw the same error itself.
    bool plain;        // whether the short path takes the list
    std::string want;  // the full checks' ids or error
  };
  const std::vector<Case> cases = {
      {"ascending", R"(["ci","local"])", true, "ci,local"},
      {"any order", R"(["local","ci"])", true, "ci,local"},
      {"empty", "[]", true, ""},
      {"repeated", R"(["ci","ci"])", true, "error: f must be sorted and unique"},
      {"blank at an end", R"([" ci","local"])", false, "ci,local"},
      {"not a rule id", R"(["ci","1local"])", false, "error: f must be stable rule identifier text"},
      {"secret-like", R"(["token:abc"])", false, "error: f must not contain secret-like values"},
      {"not text", "[1]", false, "error: f must be non-empty text"},
      {"not a list", R"("ci")", false, "error: f must be an array"},
  };
  for (const auto& c : cases) {
    const json::Value raw = decode(c.raw);
    // The full check returns a bare list, so it is wrapped in an optional to fit outcome, which
    // also has to handle the short path's empty result.
    const std::string full = outcome([&] { return std::optional(checkedRuleIDArray(raw, "f")); });
    EXPECT_EQ(full, c.want) << c.name;
    // For a list that is not plain, the short path must return empty, even where the full check
    // would throw. Giving its own error or list there fails the test.
    EXPECT_EQ(outcome([&] { return plainRuleIDArray(raw, "f"); }), c.plain ? full : "(left to the full checks)")
        << c.name;
  }
}

// Two entry points share the range rule but differ in the number forms they take: a native integer
// 7 is refused as document input and accepted as a projected value.
TEST(CompactProofContract, ResolutionOrderIndex) {
  struct Case {
    json::Value raw;
    bool projected;
    int64_t want;  // -1: refused
  };
  // The document form has to be written as a plain integer: 1e3 is refused although its value is
  // 1000. Null and negative values are refused in the projected form as well.
  const Case cases[] = {
      {json::Value::Number("9007199254740991"), false, 9007199254740991},
      {json::Value::Number("9007199254740992"), false, -1},
      {json::Value::Number("-1"), false, -1},
      {json::Value::Number("1.5"), false, -1},
      {json::Value::Number("1e3"), false, -1},
      {json::Value("7"), false, -1},
      {json::Value(7), false, -1},
      {json::Value(7), true, 7},
      {json::Value::Number("7"), true, 7},
      {json::Value(-1), true, -1},
      {json::Value(), true, -1},
  };
  for (const Case& c : cases) {
    // A refusal leaves -1 in place. That cannot be mistaken for a result, since an admitted index
    // is never negative.
    int64_t got = -1;
    try {
      got = c.projected ? AdmitProjectedResolutionOrderIndex(c.raw, "i") : AdmitResolutionOrderIndex(c.raw, "i");
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), "i must be a JSON-safe non-negative integer");
    }
    EXPECT_EQ(got, c.want) << stablejson::MarshalLayout(c.raw, "compact");
  }
}

// The classes a caller supplies come back sorted, and an empty list is a valid policy. A repeat is
// refused, not dropped.
TEST(CompactProofContract, LocalEnvironmentClasses) {
  EXPECT_EQ(AdmitLocalEnvironmentClasses({"local", "ci"}), (std::vector<std::string>{"ci", "local"}));
  EXPECT_EQ(AdmitLocalEnvironmentClasses({}), std::vector<std::string>{});
  struct Case {
    std::vector<std::string> classes;
    std::string want;
  };
  const Case cases[] = {
      {{"ci", "ci"}, "compact requirement proof resolver localEnvironmentClasses must be sorted and unique"},
      // The secret test comes first and never repeats the value.
      {{"token=abcdefgh12345678"},
       "compact requirement proof local environment class must not contain secret-like values"},
      {{"1ci"}, "compact requirement proof local environment class must be stable rule identifier text"},
  };
  for (const Case& c : cases) {
    try {
      AdmitLocalEnvironmentClasses(c.classes);
      // Reached only when nothing was thrown; without it, a value wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << c.want;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.want);
    }
  }
}

// Rows in any order come out sorted, each with its own cells: a class list
// repeated from the row before reads as one admitted anew, and moving rows
// into place along the order's cycles leaves none behind or twice.
TEST(CompactProofContract, RowsAreSortedWithTheirCells) {
  // Only b differs from the others, so the orders below place equal lists next to each other as
  // well as lists that change from one row to the next.
  const auto classesOf = [](const std::string& id) {
    return id == "b" ? std::vector<std::string>{"local"} : std::vector<std::string>{"ci"};
  };
  // Varies independently of classesOf: c and d share gpu, while b has an empty list. A row that
  // took a neighbour's cells by mistake would show up here.
  const auto preconditionedOf = [](const std::string& id) {
    return id == "c" || id == "d" ? std::vector<std::string>{"gpu"} : std::vector<std::string>{};
  };
  // The third order sends document positions 0 to 4, 4 to 1 and 1 to 0, and swaps 2 with 3: a
  // cycle of three and one of two. The last has a cycle of four, 0 to 3 to 2 to 4 to 0, with
  // positions 1 and 5 already in place. Every order must contain api, since the bindings made from
  // it all keep that surface.
  const std::vector<std::vector<std::string>> orders = {
      {"api", "web"}, {"web", "api"}, {"d", "a", "c", "b", "api"}, {"c", "api", "d", "b", "a", "web"}};
  for (const std::vector<std::string>& order : orders) {
    json::Value doc = decode(kContract);
    json::List& surfaces = member(doc, "surfaces").AsList();
    json::List& bindings = member(doc, "bindings").AsList();
    // A copy, taken before the list is emptied; a reference to bindings[0] would dangle after
    // that.
    const json::Value binding = bindings[0];
    surfaces = json::List{};
    bindings = json::List{};
    for (const std::string& id : order) {
      surfaces.push_back(
          json::List{id, admit::StringSliceToAny(classesOf(id)), admit::StringSliceToAny(preconditionedOf(id))});
      json::Value row = binding;
      // The requirement id alone keeps the identities apart, as surface and scenario are the same
      // in each row. The shared prefix makes the bindings sort in the same order as the ids.
      row.AsList()[0] = "REQ_" + id;
      row.AsList()[7].AsList()[0] = "tests/" + id + "_test.cpp::ok";
      bindings.push_back(std::move(row));
    }
    const Contract c = Admit(doc);
    std::vector<std::string> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(c.Surfaces().size(), sorted.size());
    ASSERT_EQ(c.Bindings().size(), sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i) {
      const std::string& id = sorted[i];
      EXPECT_EQ(c.Surfaces()[i].ID(), id);
      EXPECT_EQ(c.Surfaces()[i].RequiredEnvironmentClasses(), classesOf(id)) << id;
      EXPECT_EQ(c.Surfaces()[i].PreconditionedEnvironmentClasses(), preconditionedOf(id)) << id;
      EXPECT_EQ(c.Bindings()[i].RequirementID(), "REQ_" + id);
      // The selector was written from the row's id, so it shows that the witness moved together
      // with its requirement.
      EXPECT_EQ(c.Bindings()[i].PositiveWitness().Selector(), "tests/" + id + "_test.cpp::ok");
    }
  }
}

// A row's two lists of a witness, or of the binding itself, are shared with
// the row before where both cells are the same as its: each row still reads
// its own lists when one of the two repeats and the other does not, when a
// list is empty, and when the rows are sorted away from their neighbours; and
// taking a list from one binding leaves the bindings sharing it whole.
TEST(CompactProofContract, RowsReadTheirOwnListsWhereTheRowBeforeSharesSome) {
  using texts = std::vector<std::string>;
  // The first two lists are the binding's own pair, the last two the positive witness's pair. Each
  // pair is compared with the row before as a unit, so the rows below repeat both, one or neither
  // member.
  struct rowLists {
    texts Required, Commands, PositiveClasses, PositiveCommands;
  };
  // Document order; admitted in the reverse order, by requirement id.
  const std::vector<std::pair<std::string, rowLists>> rows = {
      {"e", {{"ci"}, {"make verify"}, {"ci"}, {"make test"}}},
      {"d", {{"ci"}, {"make verify"}, {"ci"}, {"make test"}}},    // both pairs repeated
      {"c", {{"ci"}, {"make check"}, {"local"}, {"make test"}}},  // the first of each pair repeated
      {"b", {{}, {"make check"}, {"local"}, {"make other"}}},     // the second repeated
      {"a", {{}, {}, {}, {}}},                                    // all empty
  };
  json::Value doc = decode(kContract);
  json::List& bindings = member(doc, "bindings").AsList();
  const json::Value binding = bindings[0];
  bindings = json::List{};
  for (const auto& [id, lists] : rows) {
    json::Value row = binding;
    json::List& cells = row.AsList();
    cells[0] = "REQ_" + id;
    // Cells 6 and 9 hold the binding's pair; within the witness in cell 7, cells 1 and 2 hold the
    // other.
    cells[6] = admit::StringSliceToAny(lists.Required);
    cells[9] = admit::StringSliceToAny(lists.Commands);
    cells[7].AsList()[1] = admit::StringSliceToAny(lists.PositiveClasses);
    cells[7].AsList()[2] = admit::StringSliceToAny(lists.PositiveCommands);
    bindings.push_back(std::move(row));
  }
  const Contract c = Admit(doc);
  ASSERT_EQ(c.Bindings().size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // Bindings come out sorted from REQ_a to REQ_e, the reverse of the table, so binding 0 is
    // matched with the last table row.
    const auto& [id, want] = rows[rows.size() - 1 - i];
    const Binding& b = c.Bindings()[i];
    EXPECT_EQ(b.RequirementID(), "REQ_" + id);
    EXPECT_EQ(b.RequiredEnvironmentClasses(), want.Required) << id;
    EXPECT_EQ(b.VerifyCommands(), want.Commands) << id;
    EXPECT_EQ(b.PositiveWitness().EnvironmentClasses(), want.PositiveClasses) << id;
    EXPECT_EQ(b.PositiveWitness().VerifyCommands(), want.PositiveCommands) << id;
    // The falsification witness is untouched, so its lists repeat in every row even where the
    // neighbouring cells change.
    EXPECT_EQ(b.FalsificationWitness().VerifyCommands(), texts{"make test-neg"}) << id;
  }
  // d shares every list with e.
  Binding d = c.Bindings()[3];
  // Reads from an rvalue, which permits the accessor to hand over its list instead of copying it.
  // The second call takes a different list, so d can be used again.
  EXPECT_EQ(std::move(d).VerifyCommands(), texts{"make verify"});
  EXPECT_EQ(std::move(d).PositiveWitness().VerifyCommands(), texts{"make test"});
  // Index 4 is e, the row whose lists d repeats. They must be intact after d's lists were taken.
  EXPECT_EQ(c.Bindings()[4].VerifyCommands(), texts{"make verify"});
  EXPECT_EQ(c.Bindings()[4].PositiveWitness().VerifyCommands(), texts{"make test"});
}

// web appears three times, api twice and cli once. Each repeated id is named once and in sorted
// order, although web is the first to repeat in the document; cli is not named.
TEST(CompactProofContract, RepeatedSurfacesAreNamedOnceInOrder) {
  json::Value doc = decode(kContract);
  member(doc, "surfaces") =
      json::List{json::List{"web", json::List{}, json::List{}}, json::List{"api", json::List{"ci"}, json::List{}},
                 json::List{"web", json::List{}, json::List{}}, json::List{"cli", json::List{}, json::List{}},
                 json::List{"api", json::List{}, json::List{}}, json::List{"web", json::List{}, json::List{}}};
  EXPECT_EQ(admitError(doc), "compact requirement proof surface_id must be unique: api, web");
}

TEST(CompactProofContract, DeclaredUnionsDropRepeats) {
  json::Value doc = decode(kContract);
  // With these edits "make test" occurs in the binding and in both witnesses, and ci in all three
  // class lists, so each union has to drop two repeats.
  bindingCell(doc, 9) = json::List{"make test", "make verify"};
  bindingCell(doc, 8).AsList()[2] = json::List{"make test"};
  bindingCell(doc, 8).AsList()[1] = json::List{"ci"};
  const Binding b = Admit(doc).Bindings()[0];
  EXPECT_EQ(b.DeclaredVerifyCommands(), (std::vector<std::string>{"make test", "make verify"}));
  EXPECT_EQ(b.DeclaredEnvironmentClasses(), std::vector<std::string>{"ci"});
}

// Clearing or extending what an accessor returned must leave the contract unchanged, which a
// second read confirms.
TEST(CompactProofContract, AccessorsHandOutCopies) {
  Contract c = Admit(decode(kContract));
  std::vector<Binding> bindings = c.Bindings();
  bindings.clear();
  std::vector<std::string> classes = c.Bindings()[0].PositiveWitness().EnvironmentClasses();
  classes.push_back("x");
  EXPECT_EQ(c.Bindings().size(), 1u);
  EXPECT_EQ(c.Bindings()[0].PositiveWitness().EnvironmentClasses(), std::vector<std::string>{"ci"});
}

TEST(CompactProofContract, ConformanceProjection) {
  json::Value doc = decode(kContract);
  member(doc, "non_claims") = json::List{"Not a claim."};
  json::Value p = Admit(doc).ConformanceProjection();
  // The contract's non_claims differ here, one sentence against none, yet the projections are
  // equal: this projection leaves them out.
  EXPECT_EQ(stablejson::Marshal(p), stablejson::Marshal(Admit(decode(kContract)).ConformanceProjection()));
  const json::List& refs = p.Find("bindings")->AsList()[0].Find("witnessRefs")->AsList();
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].Find("role")->AsString(), "falsification");
  EXPECT_EQ(refs[0].Find("witnessRouteId")->AsString(), kFalsificationRouteID);
  EXPECT_EQ(refs[1].Find("witnessRouteId")->AsString(), kPositiveRouteID);
  // Index 1 is web after sorting. An empty class list keeps its key in the projection instead of
  // being dropped.
  EXPECT_EQ(p.Find("surfaces")->AsList()[1].Find("preconditionedEnvironmentClasses")->AsList().size(), 0u);
}

// A binding is reported as preconditioned while some class it depends on is not in the caller's
// local list. The test covers that flag, then the contents and order of the projected lists.
TEST(CompactProofContract, ResolverProjection) {
  json::Value doc = decode(kContract);
  member(doc, "non_claims") =
      json::List{"Consumers own local environment-class policy supplied to the preconditioned projection."};
  Contract c = Admit(doc);

  auto preconditioned = [](const json::Value& p) {
    return p.Find("bindings")->AsList()[0].Find("preconditioned")->AsBool();
  };
  EXPECT_TRUE(preconditioned(c.ResolverProjection({})));
  // Having ci is not enough, as the falsification witness declares local. Once both are given the
  // flag is false, and an additional class does no harm.
  EXPECT_TRUE(preconditioned(c.ResolverProjection({"ci"})));
  EXPECT_FALSE(preconditioned(c.ResolverProjection({"local", "ci", "extra"})));

  json::Value p = c.ResolverProjection({"local", "ci"});
  // The caller passed local before ci; the policy is written sorted. The compact layout also ends
  // with a line feed, which the expected text must include.
  EXPECT_EQ(stablejson::MarshalLayout(*p.Find("localEnvironmentPolicy"), "compact"),
            "{\"authority\":\"caller_provided\",\"localEnvironmentClasses\":[\"ci\",\"local\"]}\n");
  EXPECT_EQ(p.Find("nonClaims")->AsList().size(), 5u);  // the repeated fixed sentence is listed once
  const json::List& routes = p.Find("witnessRoutes")->AsList();
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_LT(routes[0].Find("witnessRouteId")->AsString(), routes[1].Find("witnessRouteId")->AsString());

  // A command used only at binding level lists no route and the binding's classes.
  std::string commands = stablejson::MarshalLayout(*p.Find("commands"), "compact");
  EXPECT_NE(
      commands.find("{\"bindingRecordIds\":[\"" + std::string(kRecordID) +
                    "\"],\"environmentClasses\":[\"ci\"],\"verifyCommandRef\":\"make verify\",\"witnessRouteIds\":[]}"),
      std::string::npos)
      << commands;
  // The unused surface keeps an entry with empty lists.
  EXPECT_EQ(stablejson::MarshalLayout(p.Find("surfaces")->AsList()[1], "compact"),
            "{\"bindingRecordIds\":[],\"requirementIds\":[],\"surfaceId\":\"web\"}\n");

  json::Value pre = decode(kContract);
  // Document index 1 is api, the surface the binding uses, and cell 2 holds its preconditioned
  // classes. Since vpn is not local, the binding stays preconditioned even with ci and local
  // given.
  member(pre, "surfaces").AsList()[1].AsList()[2] = json::List{"vpn"};
  EXPECT_TRUE(preconditioned(Admit(pre).ResolverProjection({"ci", "local"})));

  try {
    c.ResolverProjection({"a", "a"});
    ADD_FAILURE();
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "compact requirement proof resolver localEnvironmentClasses must be sorted and unique");
  }
}

// The streamed text must equal the marshalled projection byte for byte. The document is enlarged
// first, because the fixture has one binding and few shared entries.
TEST(CompactProofContract, StreamedResolverProjectionMatchesTheBuiltOne) {
  json::Value doc = decode(kContract);
  member(doc, "non_claims") = json::List{"Not \"final\" \u2014 yet."};  // escaped and non-ASCII text
  // No binding uses cli; it brings in vpn through the surface alone, which matters for the
  // environment class entry checked near the end.
  member(doc, "surfaces").AsList().push_back(decode(R"(["cli", [], ["vpn"]])"));
  json::List& bindings = member(doc, "bindings").AsList();
  // A binding with no required classes that shares a command and a class
  // with the first, and enough others that the text spans several pieces.
  bindings.push_back(decode(R"(["REQ_a", "web", "web::a.ok", "primary", "a_flow", "blocking", [],
      ["tests/a_test.cpp::a_ok", ["ci"], ["make test"], 2],
      ["tests/a_test.cpp::a_bad", ["ci", "vpn"], ["make a"], 3], ["make verify"], "claim.a"])"));
  constexpr std::string_view kNumbered = R"(["REQ_N", "api", "api::N.ok", "primary", "flow", "advisory", ["ci"],
      ["tests/n_test.cpp::N_ok", ["ci"], ["make test"], 4],
      ["tests/n_test.cpp::N_bad", ["local"], ["make N"], 5], ["make verify"], "claim.n"])";
  for (int i = 0; i < 40; ++i) {
    std::string row(kNumbered);
    // Replaces each capital N by a number with a lower-case n, giving REQ_n0, api::n0.ok and so
    // on. The replacement must not contain a capital N, or the search would find it again and the
    // loop would not end.
    for (size_t at; (at = row.find('N')) != std::string::npos;) row.replace(at, 1, "n" + std::to_string(i));
    bindings.push_back(decode(row));
  }
  const Contract c = Admit(doc);

  struct Case {
    std::vector<std::string> local;
    stablejson::Layout layout;
  };
  // Covers both layouts, each with an empty and a non-empty local list. The last list holds every
  // class that occurs in the document: ci, local and vpn.
  const Case cases[] = {{{}, stablejson::kLayoutPretty},
                        {{}, stablejson::kLayoutCompact},
                        {{"local", "ci"}, stablejson::kLayoutPretty},
                        {{"ci", "local", "vpn"}, stablejson::kLayoutCompact}};
  for (const Case& k : cases) {
    std::string streamed;
    int pieces = 0;
    // Each piece is copied into the string during the call, since a string_view does not own its
    // text. The count then shows that the output arrived in more than one piece.
    c.WriteResolverProjection(k.local, k.layout, [&](std::string_view piece) {
      streamed += piece;
      ++pieces;
    });
    EXPECT_EQ(streamed, stablejson::MarshalLayout(c.ResolverProjection(k.local), k.layout)) << k.layout;
    EXPECT_GT(pieces, 1) << k.layout;
  }

  // The lists gathered across bindings, against sets made from the routes.
  const json::Value p = c.ResolverProjection({});
  // Finds an entry by its key field and returns its compact text with the final line feed. No
  // match gives an empty string, which fails the comparison with the expected text.
  auto entry = [&](std::string_view list, std::string_view key, std::string_view value) {
    for (const json::Value& e : p.Find(list)->AsList()) {
      if (e.Find(key)->AsString() == value) return stablejson::MarshalLayout(e, stablejson::kLayoutCompact);
    }
    return std::string();
  };
  // Sets sort and drop repeats by themselves, so they form an expectation independent of how the
  // projection gathers its lists.
  std::set<std::string> records, routes;
  const Binding* a = nullptr;
  for (const Binding& b : c.Bindings()) {
    if (b.RequirementID() == "REQ_a") a = &b;
    for (const WitnessRoute& r : b.WitnessRoutes()) {
      // Keeps the routes whose only command is "make test". These are the positive ones: one from
      // the fixture, one from REQ_a and 40 numbered, hence the 42 records below.
      if (r.VerifyCommands != std::vector<std::string>{"make test"}) continue;
      records.insert(r.BindingRecordID);
      routes.insert(r.RouteID);
    }
  }
  ASSERT_EQ(records.size(), 42u);
  ASSERT_NE(a, nullptr);
  // Places the texts between quotes without escaping, which is correct only because ids consist of
  // sha256: and hex digits.
  const auto quoted = [](const std::set<std::string>& texts) {
    return "[\"" + errors::JoinText(std::vector<std::string>(texts.begin(), texts.end()), "\",\"") + "\"]";
  };
  EXPECT_EQ(entry("commands", "verifyCommandRef", "make test"),
            R"({"bindingRecordIds":)" + quoted(records) + R"(,"environmentClasses":["ci"],)" +
                R"("verifyCommandRef":"make test","witnessRouteIds":)" + quoted(routes) + "}\n");
  // vpn reaches the two surfaces by different ways: cli declares it as a preconditioned class, and
  // web has it through REQ_a's falsification witness. Only the latter adds a binding record and a
  // route.
  EXPECT_EQ(entry("environmentClasses", "environmentClass", "vpn"),
            R"({"bindingRecordIds":[")" + a->RecordID() + R"("],"environmentClass":"vpn",)" +
                R"("surfaceIds":["cli","web"],"witnessRouteIds":[")" + a->FalsificationWitnessRouteID() + "\"]}\n");

  // A refusal is thrown before anything is written.
  std::string written;
  // Both refusals write to the same string, so one check at the end shows that neither the class
  // list nor the layout name was rejected after output had begun.
  const auto sink = [&](std::string_view piece) { written += piece; };
  EXPECT_EQ(errors::MessageOf([&] {
              c.WriteResolverProjection({"a", "a"}, stablejson::kLayoutPretty, sink);
            }),
            "compact requirement proof resolver localEnvironmentClasses must be sorted and unique");
  EXPECT_EQ(errors::MessageOf([&] { c.WriteResolverProjection({}, "wide", sink); }), "unsupported JSON layout: wide");
  EXPECT_EQ(written, "");
}

}  // namespace
}  // namespace corvane::compactproofcontract
