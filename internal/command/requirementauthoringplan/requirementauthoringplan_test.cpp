/*
 * Exercises the authoring plan at three depths: admitInput alone, admitInput followed by
 * compareCandidateSource, and the public Build and InputGuide. The data path is shared by nearly
 * all tests: a current source is loaded from disk, a small mutation turns a second copy into the
 * candidate, and both are wrapped with one reference and optional update rows into an input
 * document. Tables of cases then compare exact messages, plane names and rule statuses, so a
 * change of wording or of order in the command shows up here. The expectations also depend on
 * which requirement sits at which position in current.json, because the mutations address groups
 * and members by index.
 */
#include "internal/command/requirementauthoringplan/requirementauthoringplan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "internal/command/requirementauthoringplan/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementauthoringplan {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Fixtures and inline snippets go through the admission decoder rather than being assembled by
// hand, so the tests start from values decoded by the project's own code.
json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 32 << 20); }

// The fixture is read again on each call, so a caller may change the returned value freely without
// affecting another case or the current side of the same document.
json::Value currentSource() {
  std::ifstream in(
      std::filesystem::path(CORVANE_SOURCE_DIR) / "internal/command/requirementauthoringplan/testdata/current.json",
      std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return decode(s.str());
}

// Returns the member at a slash-separated path ("groups/0/members/1/fields"),
// list positions written as numbers; the member is created when absent.
json::Value& at(json::Value& v, const std::string& path) {
  // Walks one path part at a time, choosing by the kind of value reached: in "groups/1/members",
  // "groups" is an object key and "1" a list index. Only object members are created on the way; a
  // list position is looked up with at() and must already exist. The result points into v, so it
  // must not be kept after a container above it has been changed.
  json::Value* here = &v;
  std::stringstream parts(path);
  for (std::string part; std::getline(parts, part, '/');) {
    if (here->IsList()) {
      here = &here->AsList().at(std::stoul(part));
    } else {
      here = &here->AsObject()[part];
    }
  }
  return *here;
}

using mutation = std::function<void(json::Value&)>;

json::Value candidateOf(const mutation& change) {
  json::Value v = currentSource();
  // Cases with no edit pass nullptr or a default-constructed function, both of which are empty.
  // Calling an empty std::function throws std::bad_function_call, so the test here is what makes
  // an unchanged candidate possible.
  if (change) change(v);
  return v;
}

// The summary is padded with blanks and the digest is left out on purpose: the passing plan is
// later expected to show the trimmed "Cart code." and an explicit null digest.
const std::string kRef =
    R"({"refId":"ref.code","kind":"code_summary","path":"src/cart.go","summary":" Cart code. ","nonClaims":["Observed only."]})";

// The row cites ref.code, so it is admitted only beside a reference with that id, as kRef
// supplies. The obligation id is the same in each row built here, which the test for one
// obligation id in two rows relies on. Arguments are pasted in unescaped, so they must not contain
// quotes or backslashes.
std::string rowText(const std::string& candidateID, const std::string& requirementID, const std::string& operation) {
  return R"({"candidateId":")" + candidateID + R"(","requirementId":")" + requirementID + R"(","operation":")" +
         operation +
         R"(","sourceRefIds":["ref.code"],"rationale":"Owner asked.","ownerQuestions":["Is this intended?"],)"
         R"("declaredProofObligations":[{"obligationId":"obl.one","kind":"native_witness","ownerId":"team.checkout",)"
         R"("description":"A test shows it.","blocking":true,"evidenceRefs":[]}]})";
}

// Rows and nonClaims are pasted in as JSON text, so nonClaims must be a complete array such as ["A
// caller sentence."]. Rows keep the order given; since admission demands sorted requirement ids, a
// caller passing several must order them itself.
json::Value document(const json::Value& candidate, const std::vector<std::string>& rows = {},
                     const std::string& id = "demo.authoring.plan", const std::string& nonClaims = "[]") {
  std::string list;
  for (const auto& r : rows) list += (list.empty() ? "" : ",") + r;
  json::Value doc = decode(R"({"schemaVersion":2,"authoringPlanId":")" + id +
                           R"(","mode":"pull_request_design","currentRequirementSource":null,)"
                           R"("candidateRequirementSource":null,"authoringRefs":[)" +
                           kRef + R"(],"candidateUpdates":[)" + list + R"(],"nonClaims":)" + nonClaims + "}");
  // Both sources start as null in the text and are put in afterwards as decoded values, which
  // avoids having to turn a whole source back into JSON text.
  doc.AsObject()["currentRequirementSource"] = currentSource();
  doc.AsObject()["candidateRequirementSource"] = candidate;
  return doc;
}

// Keyed by requirement id in an ordered map, so walking the result yields ids in ascending order.
// The lists of expected digest changes are written in that same order.
std::map<std::string, std::string> reviewDigests(const requirementsourceadmission::Source& s) {
  std::map<std::string, std::string> out;
  for (const auto& r : s.Requirements())
    out[r.RequirementID] = requirementsourceadmission::RequirementValue(r).Find("sourceReviewDigest")->AsString();
  return out;
}

// Builds the message expected when a requirement differs between the sources but no update row
// names it.
std::string noRow(const std::string& id) {
  return "candidate changed requirement must have an explicit update row: " + id;
}

// Each case edits one place in the candidate and supplies no rows, which separates three effects:
// the plane reported, the review digests that move, and the requirements that then need a row.
// Edits to vocabulary, scenarios, derivations or non-claims move digests, while the layout edits
// move none and still demand rows.
TEST(Compare, OneMemberChangesWithoutRows) {
  const mutation none;
  // The expected lists are matched in order as well as content. An empty failures list means the
  // comparison accepts the change without a row, as with a vocabulary term that only the removed
  // record uses.
  struct Case {
    const char* name;
    mutation change;
    std::vector<std::string> planes;
    std::vector<std::string> digestsChanged;
    std::vector<std::string> failures;
  };
  const Case cases[] = {
      {"identical", none, {}, {}, {"candidate source must contain an actual owner change"}},
      // Only a scenario of the removed record refers to this term: its digest moves, nothing else.
      {"vocabulary term of a retired record's scenario",
       [](json::Value& v) { at(v, "vocabulary/1/definition") = "Nothing is being bought."; },
       {"vocabulary"},
       {"REQ-OLD-001"},
       {}},
      {"vocabulary term a scenario refers to",
       [](json::Value& v) { at(v, "vocabulary/0/label") = "basket"; },
       {"vocabulary"},
       {"REQ-CART-001"},
       {noRow("REQ-CART-001")}},
      {"source non-claims",
       [](json::Value& v) { at(v, "sourceNonClaims/0") = "Returns are not covered."; },
       {"source_nonclaims"},
       {"REQ-CART-001", "REQ-CART-002", "REQ-OLD-001", "REQ-PAY-001"},
       // The removed record differs only in its review digest, so it is unchanged.
       {noRow("REQ-CART-001"), noRow("REQ-CART-002"), noRow("REQ-PAY-001")}},
      {"scenario body",
       [](json::Value& v) { at(v, "scenarios/0/preconditions/0") = "the cart is new"; },
       {"scenarios"},
       {"REQ-CART-001"},
       {noRow("REQ-CART-001")}},
      {"derivation selector",
       [](json::Value& v) { at(v, "derivations/0/selector/end") = "199"; },
       {"derivations"},
       {"REQ-CART-002"},
       {noRow("REQ-CART-002")}},
      {"named non-claim definition",
       [](json::Value& v) { at(v, "nonClaimDefinitions/0/statement") = "Operator mistakes are not covered."; },
       {"nonclaim_definitions"},
       {"REQ-CART-002"},
       {noRow("REQ-CART-002")}},
      {"member statement",
       [](json::Value& v) { at(v, "groups/1/members/1/statementCompletion") = "It is captured."; },
       {"layout"},
       {},
       {noRow("REQ-PAY-001")}},
      {"group stem",
       [](json::Value& v) { at(v, "groups/0/statementStem") = "The basket"; },
       {"layout"},
       {},
       {noRow("REQ-CART-001"), noRow("REQ-CART-002")}},
      {"profile owner",
       [](json::Value& v) { at(v, "profiles/0/fields/ownerId") = "team.shop"; },
       {"layout"},
       {},
       {noRow("REQ-CART-001"), noRow("REQ-CART-002"), noRow("REQ-OLD-001"), noRow("REQ-PAY-001")}},
      {"removed record edited",
       [](json::Value& v) {
         // Here the removed record's own evidence list changes, so a row is demanded for it. A
         // removed record whose digest alone moved, as in the source non-claims case, needs none.
         at(v, "groups/1/members/0/fields/lifecycle/evidenceRefs") =
             json::Value(json::List{json::Value("docs/more.md"), json::Value("docs/retired.md")});
       },
       {"layout"},
       {},
       {noRow("REQ-OLD-001")}},
  };
  for (const Case& c : cases) {
    input in = admitInput(document(candidateOf(c.change)));
    // The comparison is meant for an admitted candidate; Build skips it when source admission
    // failed. A nonzero exit code here means the mutation itself is invalid, and ASSERT ends the
    // whole test at that point, leaving later cases unrun.
    ASSERT_EQ(in.CandidateRequirementResult.ExitCode, 0) << c.name;
    comparison got = compareCandidateSource(in);
    EXPECT_THAT(got.Planes, ElementsAreArray(c.planes)) << c.name;
    EXPECT_THAT(got.Failures, ElementsAreArray(c.failures)) << c.name;
    // The layout plane, read from the stored groups and profiles, answers as
    // the two built layout projections do.
    const bool layoutMoved = !(in.CurrentRequirementResult.Source.ModelView().Layout() ==
                               in.CandidateRequirementResult.Source.ModelView().Layout());
    EXPECT_EQ(std::find(got.Planes.begin(), got.Planes.end(), "layout") != got.Planes.end(), layoutMoved) << c.name;
    const auto before = reviewDigests(in.CurrentRequirementResult.Source);
    const auto after = reviewDigests(in.CandidateRequirementResult.Source);
    std::vector<std::string> moved;
    // The lookup with before.at would throw for an id that is only in the candidate, so a case
    // added to this table must not introduce a requirement. One dropped from the candidate would
    // go unnoticed, because only the ids in after are visited.
    for (const auto& [id, digest] : after)
      if (before.at(id) != digest) moved.push_back(id);
    EXPECT_THAT(moved, ElementsAreArray(c.digestsChanged)) << c.name;
  }
}

// Only sourceId is renamed, yet three planes are expected. ElementsAre also pins their order, so a
// plane reported twice or in another position fails the test.
TEST(Compare, SourceIDShowsOnEveryPlaneThatCarriesIt) {
  input in = admitInput(document(candidateOf([](json::Value& v) { at(v, "sourceId") = "demo.renamed"; })));
  comparison got = compareCandidateSource(in);
  // The layout projection and the reference edges both carry the source id.
  EXPECT_THAT(got.Planes, ElementsAre("layout", "references", "source_identity"));
}

// Pairs a change with the row meant to explain it. The outcomes show the rules per operation: add
// needs a new id with an active lifecycle, modify an existing id that stays active, and deprecate
// a requirement whose candidate lifecycle is deprecated. A row naming an unchanged requirement, or
// an id absent from the candidate, is a failure too.
TEST(Compare, RowsAgainstTheChange) {
  // Replaces the whole lifecycle of REQ-PAY-001, the second member of the second group, so the
  // state and its evidence change together.
  auto deprecated = [](json::Value& v) {
    at(v, "groups/1/members/1/fields/lifecycle") = decode(R"({"state":"deprecated","evidenceRefs":["docs/why.md"]})");
  };
  // Returns a mutation that appends REQ-PAY-002 to the second group. The state pointer is captured
  // by value and refers to a string literal, so the returned function stays valid after this call
  // ends. Appending leaves REQ-PAY-001 at index 1, where other edits expect it.
  auto newMember = [](const char* state) {
    return [state](json::Value& v) {
      std::string fields =
          std::string(R"({"nonClaimRefs":[],"lifecycle":{"state":")") + state + R"(","evidenceRefs":["docs/n.md"]}})";
      at(v, "groups/1/members")
          .AsList()
          .push_back(decode(R"({"requirementId":"REQ-PAY-002","statementCompletion":"The refund is sent.","fields":)" +
                            fields + "}"));
    };
  };
  struct Case {
    const char* name;
    mutation change;
    std::vector<std::string> rows;
    std::vector<std::string> failures;
  };
  const Case cases[] = {
      {"modify names an unchanged active requirement",
       nullptr,
       {rowText("c.a", "REQ-CART-001", "modify")},
       {"candidate update must identify a changed requirement: REQ-CART-001"}},
      {"deprecate row on a deprecation", deprecated, {rowText("c.a", "REQ-PAY-001", "deprecate")}, {}},
      {"deprecate row while still active",
       [](json::Value& v) { at(v, "groups/1/members/1/statementCompletion") = "It is captured."; },
       {rowText("c.a", "REQ-PAY-001", "deprecate")},
       {"deprecate candidate must target deprecated lifecycle: REQ-PAY-001"}},
      {"modify row on a deprecation",
       deprecated,
       {rowText("c.a", "REQ-PAY-001", "modify")},
       {"modify candidate must target active lifecycle: REQ-PAY-001"}},
      {"add row for a new active requirement", newMember("active"), {rowText("c.a", "REQ-PAY-002", "add")}, {}},
      {"add row for a new deprecated requirement",
       newMember("deprecated"),
       {rowText("c.a", "REQ-PAY-002", "add")},
       {"add candidate must target active lifecycle: REQ-PAY-002"}},
      {"modify row for a new requirement",
       newMember("active"),
       {rowText("c.a", "REQ-PAY-002", "modify")},
       {"modify candidate must target an existing requirement id: REQ-PAY-002"}},
      {"add row for an existing requirement",
       [](json::Value& v) { at(v, "groups/1/members/1/statementCompletion") = "It is captured."; },
       {rowText("c.a", "REQ-PAY-001", "add")},
       {"add candidate must target a new requirement id: REQ-PAY-001"}},
      {"row for an id in neither source",
       nullptr,
       {rowText("c.a", "REQ-NONE-001", "add")},
       {"candidate update must resolve in the candidate source: REQ-NONE-001"}},
      {"deleted requirement",
       [](json::Value& v) { at(v, "groups/1/members").AsList().pop_back(); },
       {},
       {"candidate source must retain requirement id: REQ-PAY-001"}},
      {"deleted requirement before an added one",
       [&](json::Value& v) {
         // The append comes first, giving REQ-OLD-001, REQ-PAY-001, REQ-PAY-002; erasing index 1
         // then drops REQ-PAY-001 and keeps the new one. The expected failures name REQ-PAY-002
         // before REQ-PAY-001, so the message about the absent row comes ahead of the one about
         // the lost id, even though the ids sort the other way.
         newMember("active")(v);
         json::List& members = at(v, "groups/1/members").AsList();
         members.erase(members.begin() + 1);
       },
       {},
       {"candidate changed requirement must have an explicit update row: REQ-PAY-002",
        "candidate source must retain requirement id: REQ-PAY-001"}},
      {"moved to removed",
       [](json::Value& v) {
         // Removal is not accepted as a modification: modify demands an active candidate
         // lifecycle, so this ends in the same message as a modify row on a deprecation.
         at(v, "groups/1/members/1/fields/lifecycle") = decode(R"({"state":"removed","evidenceRefs":["docs/r.md"]})");
       },
       {rowText("c.a", "REQ-PAY-001", "modify")},
       {"modify candidate must target active lifecycle: REQ-PAY-001"}},
  };
  for (const Case& c : cases) {
    input in = admitInput(document(candidateOf(c.change), c.rows));
    ASSERT_EQ(in.CandidateRequirementResult.ExitCode, 0) << c.name;
    comparison got = compareCandidateSource(in);
    EXPECT_THAT(got.Failures, ElementsAreArray(c.failures)) << c.name;
    // A row is linked to its candidate requirement even when the row itself is at fault, for
    // example with the wrong operation. The link stays null only for REQ-NONE-001, which the
    // candidate does not contain.
    for (const candidateUpdate& row : got.Rows)
      EXPECT_EQ(row.CandidateRequirement.IsNull(), row.RequirementID == "REQ-NONE-001") << c.name;
  }
}

// Statuses keep the order of the plan's rule list, which the expectations read by position: source
// admission at 0, transition at 1, non-authority at 2, and the match between rows and changes at
// 3.
std::vector<std::string> statuses(const json::Object& plan) {
  std::vector<std::string> out;
  for (const auto& r : plan.at("ruleResults").AsList()) out.push_back(r.Find("status")->AsString());
  return out;
}

// Flattens one rule's diagnostics into "key=value" strings such as "failure.001=candidate
// transition ...", so one matcher checks numbering, text and order together.
std::vector<std::string> diagnostics(const json::Object& plan, size_t rule) {
  std::vector<std::string> out;
  for (const auto& d : plan.at("ruleResults").AsList()[rule].Find("diagnostics")->AsList())
    out.push_back(d.Find("key")->AsString() + "=" + d.Find("value")->AsString());
  return out;
}

// The standard valid change: paired with a deprecate row for REQ-PAY-001, it passes all four
// rules. Tests that need a good starting document use this pair and then spoil one thing.
const mutation kDeprecatePay = [](json::Value& v) {
  at(v, "groups/1/members/1/fields/lifecycle") = decode(R"({"state":"deprecated","evidenceRefs":["docs/why.md"]})");
};

// Follows a valid change through the whole plan and checks the parts that exist only on success,
// such as the admission preview and the full candidate requirement inside the change set.
TEST(Build, PassedPlan) {
  auto [plan, exitCode] = Build(document(candidateOf(kDeprecatePay), {rowText("c.pay", "REQ-PAY-001", "deprecate")},
                                         "demo.authoring.plan", R"(["A caller sentence."])"));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(plan.at("state"), json::Value("passed"));
  EXPECT_THAT(statuses(plan), ElementsAre("passed", "passed", "passed", "passed"));
  EXPECT_EQ(plan.at("summary").Find("failureCount")->AsInteger(), 0);
  EXPECT_EQ(plan.at("summary").Find("transitionAdmissionState")->AsString(), "passed");
  EXPECT_EQ(plan.at("changedSourcePlanes"), json::Value(json::List{json::Value("layout")}));
  const json::Value& preview = plan.at("nonAuthoritativeAdmissionPreview");
  // Stops here when the preview is null, because the next line follows nested Find results without
  // checking them.
  ASSERT_TRUE(preview.IsObject());
  EXPECT_EQ(preview.Find("requirementSourcePreview")->Find("sourceId")->AsString(), "demo.authoring");
  const json::Value& change = plan.at("candidateChangeSet").AsList().at(0);
  EXPECT_EQ(change.Find("candidateRequirement")->Find("lifecycle")->Find("state")->AsString(), "deprecated");
  // Find returns a null pointer for an absent key. A change entry carries either the candidate
  // requirement or the marker that it was omitted, and a passed plan must carry the requirement.
  EXPECT_EQ(change.Find("candidateRequirementOmitted"), nullptr);
  EXPECT_EQ(plan.at("authoringRefs").AsList()[0].Find("summary")->AsString(), "Cart code.");
  EXPECT_TRUE(plan.at("authoringRefs").AsList()[0].Find("digest")->IsNull());
  const json::List& actions = plan.at("ownerReviewPlan").AsList();
  // Two fixed actions plus one for each update row: 2 + 1 = 3 here, and 2 in the skipped plan
  // without rows. The size is asserted first because index 2 is read next.
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[2].Find("actionId")->AsString(), "tessal.requirement-authoring-plan.candidate.c.pay");
  EXPECT_EQ(plan.at("promotionPreconditions").AsList()[1].Find("ref")->AsString(),
            "specs/authoring/requirements.v2.json");
  // The caller's single sentence comes first and the plan adds four of its own, 1 + 4 = 5.
  EXPECT_EQ(plan.at("nonClaims").AsList().size(), 5u);
  EXPECT_EQ(plan.at("nonClaims").AsList()[0], json::Value("A caller sentence."));
}

// Failures of the candidate must come back as a failed plan with exit code 1, not as an exception.
// Each case therefore lets Build return and then checks which rule took the blame, that the
// preview is null, and that the entries in the change set leave out the candidate requirement.
TEST(Build, FailedPlans) {
  // A deferred requirement without a deferral policy fails source admission.
  const mutation policyFailure = [](json::Value& v) { at(v, "profiles/0/fields/claimLevel") = "deferred"; };
  // A removed record brought back breaks the lifecycle lattice, not admission.
  const mutation revived = [](json::Value& v) {
    // REQ-OLD-001 goes from removed back to active. The candidate is admissible on its own and its
    // modify row is correct, so only the transition rule fails.
    at(v, "groups/1/members/0/fields/lifecycle") = decode(R"({"state":"active","evidenceRefs":["docs/retired.md"]})");
  };
  struct Case {
    const char* name;
    mutation change;
    std::vector<std::string> rows;
    std::string id;
    std::vector<std::string> statuses;
    std::vector<std::string> transitionDiagnostics;
    std::string transitionState;
    int64_t failureCount;
  };
  // 246 bytes is accepted as a plan id, but the transition id made from it passes the 256-byte
  // limit. The resulting admission error is turned into a diagnostic of the transition rule, while
  // the other three rules still pass.
  const std::string longID = std::string(246, 'a');
  const Case cases[] = {
      {"candidate with policy failures",
       policyFailure,
       {rowText("c.pay", "REQ-PAY-001", "modify")},
       "demo.plan",
       {"failed", "skipped", "passed", "skipped"},
       {"failure.001=candidate transition requires an admitted candidate source"},
       "skipped",
       2},
      {"lifecycle break",
       revived,
       {rowText("c.old", "REQ-OLD-001", "modify")},
       "demo.plan",
       {"passed", "failed", "passed", "passed"},
       {"failure.001=candidate transition must pass requirement-source-transition"},
       "failed",
       1},
      {"plan id too long for the transition id",
       kDeprecatePay,
       {rowText("c.pay", "REQ-PAY-001", "deprecate")},
       longID,
       {"passed", "failed", "passed", "passed"},
       {"failure.001=candidate transition admission error: requirement source transitionId exceeds the 256-byte "
        "stable identifier limit"},
       "failed",
       1},
  };
  for (const Case& c : cases) {
    auto [plan, exitCode] = Build(document(candidateOf(c.change), c.rows, c.id));
    EXPECT_EQ(exitCode, 1) << c.name;
    EXPECT_EQ(plan.at("state"), json::Value("failed")) << c.name;
    EXPECT_THAT(statuses(plan), ElementsAreArray(c.statuses)) << c.name;
    EXPECT_THAT(diagnostics(plan, 1), ElementsAreArray(c.transitionDiagnostics)) << c.name;
    EXPECT_EQ(plan.at("summary").Find("transitionAdmissionState")->AsString(), c.transitionState) << c.name;
    EXPECT_EQ(plan.at("summary").Find("failureCount")->AsInteger(), c.failureCount) << c.name;
    EXPECT_TRUE(plan.at("nonAuthoritativeAdmissionPreview").IsNull()) << c.name;
    for (const auto& change : plan.at("candidateChangeSet").AsList())
      EXPECT_NE(change.Find("candidateRequirementOmitted"), nullptr) << c.name;
  }
}

// Contrasts two failures without rows. In the first the candidate is not admitted, so the sources
// are never compared and changedSourcePlanes is null rather than a list. In the second the
// candidate is admitted and its transition passes, and only the last rule fails, with one numbered
// diagnostic for each changed requirement lacking a row.
TEST(Build, SkippedComparisonAndCompositionFailures) {
  auto [skipped, skippedExit] =
      Build(document(candidateOf([](json::Value& v) { at(v, "profiles/0/fields/claimLevel") = "deferred"; })));
  EXPECT_EQ(skipped.at("sourceComparisonState"), json::Value("skipped_source_admission"));
  EXPECT_TRUE(skipped.at("changedSourcePlanes").IsNull());
  EXPECT_EQ(skipped.at("summary").Find("sourceAdmissionState")->AsString(), "failed");
  EXPECT_EQ(skipped.at("ownerReviewPlan").AsList().size(), 2u);
  EXPECT_TRUE(skipped.at("candidateChangeSet").AsList().empty());

  auto [plan, exitCode] =
      Build(document(candidateOf([](json::Value& v) { at(v, "groups/0/statementStem") = "The basket"; })));
  EXPECT_EQ(exitCode, 1);
  EXPECT_THAT(statuses(plan), ElementsAre("passed", "passed", "passed", "failed"));
  EXPECT_THAT(diagnostics(plan, 3),
              ElementsAre("failure.001=" + noRow("REQ-CART-001"), "failure.002=" + noRow("REQ-CART-002")));
}

// Checks the guard that Build applies to its own result. The untouched plan must satisfy the
// output shape first; otherwise a later error could come from the plan itself instead of the
// corruption under test.
TEST(Build, CorruptedPlanIsCaught) {
  auto [plan, exitCode] = Build(document(candidateOf(kDeprecatePay), {rowText("c.pay", "REQ-PAY-001", "deprecate")}));
  const json::Value good{plan};
  ASSERT_NO_THROW(authoringOutputShape().CheckGenerated(good, "requirement authoring plan output"));
  struct Case {
    const char* name;
    std::function<void(json::Object&)> corrupt;
    std::string want;
  };
  const Case cases[] = {
      {"both candidate keys",
       [](json::Object& o) {
         // The passed plan already holds candidateRequirement here, so adding the omitted marker
         // makes both alternatives present, where exactly one is allowed.
         o["candidateChangeSet"].AsList()[0].AsObject()["candidateRequirementOmitted"] =
             json::Value(candidateRequirementOmitted);
       },
       "requirement authoring plan output.candidateChangeSet[0] must contain exactly one of the declared alternative "
       "fields"},
      {"non-authority rule failed",
       [](json::Object& o) { o["ruleResults"].AsList()[2].AsObject()["status"] = "failed"; },
       "requirement authoring plan output.ruleResults[2].status must be the declared text literal"},
      {"one fixed action missing",
       [](json::Object& o) {
         // Two of the three actions are erased because dropping one would still leave the
         // permitted minimum: 3 - 1 = 2 is accepted, 3 - 2 = 1 is not.
         o["ownerReviewPlan"].AsList().erase(o["ownerReviewPlan"].AsList().begin(),
                                             o["ownerReviewPlan"].AsList().begin() + 2);
       },
       "requirement authoring plan output.ownerReviewPlan must contain at least 2 items"},
      {"instruction on an ask_owner action",
       [](json::Object& o) { o["ownerReviewPlan"].AsList()[2].AsObject()["instruction"] = "Do it."; },
       "requirement authoring plan output.ownerReviewPlan[2] contains an unsupported field"},
      {"witness count claimed", [](json::Object& o) { o["summary"].AsObject()["executedWitnessCountNonClaim"] = 1; },
       "requirement authoring plan output.summary.executedWitnessCountNonClaim must be canonical integer 0"},
  };
  for (const Case& c : cases) {
    // Each case corrupts its own copy, so one case's damage cannot reach the next.
    json::Value bad = good;
    c.corrupt(bad.AsObject());
    try {
      authoringOutputShape().CheckGenerated(bad, "requirement authoring plan output");
      // Reached only when the check returns normally. The handler then compares the full message,
      // which pins the field path as well as the rule.
      ADD_FAILURE() << c.name << ": not caught";
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.want) << c.name;
    }
  }
}

// Admission stops at the first error, so the order of its checks is visible to callers. Cases with
// two faults pin which one wins: references before updates, updates before non-claims, and a
// refused current source before either. Cases with a single fault pin the message for that rule
// alone.
TEST(AdmitInput, TwoFaultsWhichIsReported) {
  // Right prefix and right length, and valid hexadecimal apart from its case, so nothing but the
  // lower-case rule can refuse it.
  const std::string upper = "sha256:" + std::string(64, 'A');
  struct Case {
    const char* name;
    std::function<void(json::Value&)> fault;
    std::string want;
  };
  // The explicit reference return type matters here and in row: with plain deduction the lambda
  // would return a copy, and the fault would be written to a temporary instead of the document.
  auto ref = [](json::Value& d) -> json::Object& { return at(d, "authoringRefs/0").AsObject(); };
  auto row = [](json::Value& d) -> json::Object& { return at(d, "candidateUpdates/0").AsObject(); };
  const Case cases[] = {
      {"mode before schemaVersion",
       [](json::Value& d) {
         at(d, "schemaVersion") = json::Value::Number("3");
         at(d, "mode") = "review";
       },
       "requirement authoring plan input.mode must be a declared enum value"},
      {"schemaVersion alone", [](json::Value& d) { at(d, "schemaVersion") = json::Value::Number("3"); },
       "requirement authoring plan input.schemaVersion must be canonical integer 2"},
      {"unsupported key before a missing one",
       [&](json::Value& d) {
         row(d)["candidateRequirement"] = json::Value(json::Object{});
         row(d).erase("rationale");
       },
       "requirement authoring plan input.candidateUpdates[0] contains an unsupported field"},
      {"authoringRefs before candidateUpdates",
       [](json::Value& d) {
         at(d, "authoringRefs") = json::Value(json::List{});
         at(d, "candidateUpdates") = json::Value("none");
       },
       "requirement authoring plan input.authoringRefs must be non-empty"},
      {"authoringPlanId before mode rules", [](json::Value& d) { at(d, "authoringPlanId") = "plan.20240131"; },
       "requirement authoring plan authoringPlanId must not contain timestamp-like identity components"},
      {"current source policy before references",
       [&](json::Value& d) {
         // The edit that merely fails the plan when made to the candidate throws when made to the
         // current source. The forbidden path is a second fault that must not be reported first.
         at(d, "currentRequirementSource/profiles/0/fields/claimLevel") = "deferred";
         ref(d)["path"] = ".git/config";
       },
       "requirement authoring plan currentRequirementSource must pass requirement-source-admission"},
      {"repository metadata", [&](json::Value& d) { ref(d)["path"] = ".git/config"; },
       "requirement authoring plan authoringRef.path must not target repository metadata"},
      {"empty digest", [&](json::Value& d) { ref(d)["digest"] = ""; },
       "requirement authoring plan authoringRef.digest must be non-empty text"},
      {"upper-case digest", [&](json::Value& d) { ref(d)["digest"] = upper; },
       "requirement authoring plan authoringRef.digest must be sha256:<64 lowercase hex>"},
      {"references before updates",
       [&](json::Value& d) {
         // A single blank counts as empty because the summary is trimmed before the check. The
         // requirement id without its REQ- prefix is the later fault.
         ref(d)["summary"] = " ";
         row(d)["requirementId"] = "PAY-001";
       },
       "requirement authoring plan authoringRef.summary must be non-empty text"},
      {"requirement id prefix", [&](json::Value& d) { row(d)["requirementId"] = "PAY-001"; },
       "requirement authoring plan requirementId must start with REQ-"},
      {"unknown source ref", [&](json::Value& d) { row(d)["sourceRefIds"] = decode(R"(["ref.code","ref.zzz"])"); },
       "requirement authoring plan sourceRefIds[1] references unknown authoring ref"},
      {"updates before non-claims",
       [&](json::Value& d) {
         // The candidate ids are in order, c.pay before c.z, but REQ-CART-001 sorts before
         // REQ-PAY-001, so the order of requirement ids is the rule that refuses the rows.
         at(d, "candidateUpdates").AsList().push_back(decode(rowText("c.z", "REQ-CART-001", "modify")));
         at(d, "nonClaims") = decode(R"(["b","a"])");
       },
       "requirement authoring plan candidate requirement ids must be sorted and unique"},
      {"non-claims out of order", [](json::Value& d) { at(d, "nonClaims") = decode(R"(["b","a"])"); },
       "requirement authoring plan nonClaims must be sorted and unique"},
  };
  for (const Case& c : cases) {
    json::Value doc = document(candidateOf(kDeprecatePay), {rowText("c.pay", "REQ-PAY-001", "deprecate")});
    c.fault(doc);
    try {
      admitInput(doc);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.want) << c.name;
    }
  }
}

// The counterpart of the refusals: inputs close to a rule's edge that must still be admitted, so
// that tightening a check too far is noticed.
TEST(AdmitInput, AdmittedEdges) {
  struct Case {
    const char* name;
    std::function<void(json::Value&)> change;
  };
  const Case cases[] = {
      {"no update rows and no non-claims",
       [](json::Value& d) { at(d, "candidateUpdates") = json::Value(json::List{}); }},
      {"paths that only look like metadata",
       [](json::Value& d) {
         at(d, "authoringRefs") = json::Value(json::List{});
         for (const char* path : {".GIT/config", ".github/x", ".gitignore"}) {
           json::Value r = decode(kRef);
           at(r, "path") = path;
           // Derives distinct, ascending ids from the paths: ".GIT/config" has 'G' at index 1 and
           // gives ref.a, ".github/x" has 'h' at index 4 and gives ref.b, and ".gitignore" falls
           // through to ref.c.
           at(r, "refId") = std::string("ref.") + (path[1] == 'G' ? "a" : path[4] == 'h' ? "b" : "c");
           at(d, "authoringRefs").AsList().push_back(r);
         }
         // The standard row cites ref.code, which has just been replaced, so leaving it in would
         // fail as an unknown reference and hide what this case is about.
         at(d, "candidateUpdates") = json::Value(json::List{});
       }},
      {"null digest", [](json::Value& d) { at(d, "authoringRefs/0/digest") = json::Value(); }},
      {"one obligation id in two rows",
       [](json::Value& d) {
         // REQ-PAY-002 is in neither source, yet the row is admitted: whether a row resolves is
         // judged later, by compareCandidateSource. Both rows declare obl.one, so obligation ids
         // need not be unique across rows.
         at(d, "candidateUpdates").AsList().push_back(decode(rowText("c.q", "REQ-PAY-002", "add")));
       }},
  };
  for (const Case& c : cases) {
    json::Value doc = document(candidateOf(kDeprecatePay), {rowText("c.pay", "REQ-PAY-001", "deprecate")});
    c.change(doc);
    EXPECT_NO_THROW(admitInput(doc)) << c.name;
  }
}

// Checks the guide as printed text under two launchers. The default renderer gives commands
// starting with plain "corvane", while npm_offline puts "npm exec --offline --" in front, both in
// the nested help line and in the final command. The search for "{{" proves that no placeholder
// was left unfilled.
TEST(InputGuide, QuotedLinesAndCommandLines) {
  const std::string guide = InputGuide(cliexec::Renderer());
  EXPECT_TRUE(guide.starts_with("Requirement authoring input guide:\n"));
  EXPECT_THAT(guide, HasSubstr("Admitted reference roles:\n"
                               "  clarification_answer: explicit product intent or an owner answer; preserve "
                               "unresolved assumptions.\n"
                               "  code_summary: "));
  EXPECT_THAT(guide, HasSubstr("  test_summary: test-source observations or test-coverage observations; distinguish "
                               "which in summary and nonClaims.\n"));
  EXPECT_THAT(guide, HasSubstr("\n    corvane adopt materialize plan --help\n"));
  EXPECT_THAT(guide, HasSubstr("\nAuthoring template (two object operands must be supplied):\n```json\n{"));
  EXPECT_THAT(guide, HasSubstr("\nAdmit the completed packet (use - for stdin):\n"
                               "  corvane requirement-authoring-plan --input <packet>\n"));
  EXPECT_THAT(guide, HasSubstr("/nonAuthoritativeAdmissionPreview/requirementSourcePreview"));
  EXPECT_EQ(guide.find("{{"), std::string::npos);

  const std::string npm = InputGuide(cliexec::AdmitLauncherProfile("npm_offline", ""));
  EXPECT_THAT(npm, HasSubstr("\n    npm exec --offline -- corvane adopt materialize plan --help\n"));
  EXPECT_THAT(npm, HasSubstr("\n  npm exec --offline -- corvane requirement-authoring-plan --input <packet>\n"));
}

TEST(InputGuide, TemplateIsRefusedUntilSourcesAreFilled) {
  const std::string guide = InputGuide(cliexec::Renderer());
  // Skips the 8 characters of the opening fence: three backticks, "json" and the newline. The
  // search for the closing fence starts from there, so it cannot find the opening one again.
  const size_t open = guide.find("```json\n") + 8;
  const json::Value example = decode(guide.substr(open, guide.find("```", open) - open));
  try {
    admitInput(example);
    ADD_FAILURE() << "the template was admitted";
  } catch (const errors::Error& e) {
    // Both sources are blank in the template, but the error names the candidate, so that operand
    // is refused first.
    EXPECT_EQ(e.message(), "requirement authoring plan input.candidateRequirementSource must be an object");
  }
  json::Value filled = example;
  // With both sources supplied, the printed template must be admissible as it stands, which keeps
  // the guide in step with the admission rules. Using the same source twice is enough, since
  // admission does not compare them.
  at(filled, "currentRequirementSource") = currentSource();
  at(filled, "candidateRequirementSource") = currentSource();
  EXPECT_EQ(admitInput(filled).CandidateUpdates.size(), 1u);
}

}  // namespace
}  // namespace corvane::requirementauthoringplan
