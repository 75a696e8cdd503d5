/*
 * Builds pairs of requirement context snapshots from JSON fixtures, diffs them with Build, and
 * feeds the resulting records to AdmitOutput. The helpers edit decoded JSON in place and recompute
 * snapshot ids, so that an edited source still passes snapshot admission. Build is tested on a
 * main pair with four differences, on equal pairs, on queries and on refusals; AdmitOutput is
 * tested by mutating one accepted record. Cases compare exact messages, and since the first
 * violation wins, they also pin the order of the checks.
 */
#include "internal/command/requirementdiff/requirementdiff.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/command/requirementcontext/requirementcontext.h"
#include "internal/command/requirementdiff/internal.h"
#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/command/requirementspectree/requirementspectree.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementdiff {
namespace {

// The limit is 1 << 26, or 67108864 bytes, far above the size of these records. Decoded numbers
// are number text, unlike the native integers Build writes, so decoding a built record gives a
// second form to test.
json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 26); }

// Adds the key when it is absent, which the cases use to insert unknown fields or a query. The
// result refers into v, so an assignment changes the document itself.
json::Value& at(json::Value& v, std::string_view key) { return v.AsObject()[key]; }
json::Value& at(json::Value& v, size_t index) { return v.AsList().at(index); }

// The environment variable wins over the compiled-in source directory, so the tests can run
// against a tree at another place. Binary mode keeps the bytes as they are on disk.
json::Value fixture(std::string_view name) {
  const char* root = std::getenv("CORVANE_SOURCE_DIR");
  std::ifstream in(
      std::string(root ? root : CORVANE_SOURCE_DIR) + "/internal/command/requirementdiff/testdata/" + std::string(name),
      std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return decode(bytes.str());
}

// The prefix and 64 lowercase hex digits satisfy the form of a digest reference. The tests compare
// this text but never hash a source to get it.
const std::string sourceDigestA = "sha256:" + std::string(64, 'b');

// A catalog snapshot of the tree fixture and one source document. Its id is the
// digest of the identity object: catalog id, canonical projections, inventory
// with an empty expectedDigest.
json::Value snapshotOf(const json::Value& source, std::string_view catalogID = "shop.catalog",
                       const std::string& sourceDigest = sourceDigestA) {
  // The source and the tree go through their own admissions first, so the projections are in
  // canonical form. The snapshot id is derived from them, and raw fixture text would give another
  // id.
  json::Object projections{
      {"requirementSources",
       json::List{requirementsourceadmission::SourceValue(requirementsourceadmission::Evaluate(source).Source)}},
      {"specTree", requirementspectree::TreeValue(requirementspectree::Evaluate(fixture("tree.json")).Tree)}};
  // The entries carry no expectedDigest, in keeping with the coverage "none" declared below. The
  // requirement source's currentDigest is the value that later shows up in the changes as a source
  // digest.
  json::List sources{
      json::Object{{"currentDigest", sourceDigest},
                   {"kind", "requirement_source"},
                   {"nodeId", "mod.cart"},
                   {"path", "specs/cart/requirements.v2.json"},
                   {"sourceRef", "shop.cart"},
                   {"sourceRole", "requirements"}},
      json::Object{{"currentDigest", "sha256:" + std::string(64, 'a')},
                   {"kind", "spec_tree"},
                   {"path", "specs/tree.json"},
                   {"sourceRef", "spec_tree:tree.shop"}},
  };
  // The empty expectedDigest goes into a copy, because it belongs to the hashed identity only and
  // the published sources must stay without it.
  json::List identitySources = sources;
  for (json::Value& entry : identitySources) at(entry, "expectedDigest") = "";
  // The identity takes copies of the projections. The record below moves the originals away, so
  // this object has to be built before it.
  json::Object identity{{"catalogId", catalogID}, {"projections", projections}, {"sources", identitySources}};
  // Both catalogId and the source digest are part of the hashed identity, so a test that passes
  // another value for either gets another snapshotId.
  return json::Object{
      {"catalogId", catalogID},
      {"contextKind", "tessal.requirement-context"},
      {"expectedDigestCoverage", "none"},
      {"nonClaims", admit::StringSliceToAny(requirementcontext::BoundaryNonClaims())},
      {"projections", std::move(projections)},
      {"schemaVersion", json::Value::Number("4")},
      {"snapshotId", digest::StableJSONSHA256Ref(json::Value(std::move(identity)))},
      {"sources", std::move(sources)},
  };
}

// The member fields of a requirement of the view group (which declares owner,
// claim level, lifecycle and deferral per member).
json::Value& viewFields(json::Value& source, size_t index) {
  // Walks to groups[1].members[index].fields. Index 0 is REQ-VIEW-001 and index 1 is REQ-VIEW-002;
  // the fixture must keep that order for the edits to reach the right requirement.
  return at(at(at(at(at(source, "groups"), 1), "members"), index), "fields");
}

// The current side of the main road: REQ-CART-002 removed, REQ-CART-003 added,
// REQ-VIEW-001 moved to another owner, REQ-VIEW-002 deprecated.
json::Value currentSource() {
  // The fixture is read anew on each call, so the edits below never reach the base side.
  json::Value source = fixture("source.json");
  json::Value& cart = at(at(at(source, "groups"), 0), "members");
  // Overwrites the second cart member in place. Requirements are matched by id and not by
  // position, so this one assignment yields two changes: REQ-CART-002 removed and REQ-CART-003
  // added.
  at(cart, 1) = decode(R"({"requirementId": "REQ-CART-003", "statementCompletion": "empties on checkout.",
                           "fields": {}})");
  // The base owner is "team.view". The ownerIds query test relies on this move, since the
  // requirement then has a different owner on each side.
  at(viewFields(source, 0), "ownerId") = "team.other";
  // Leaves out replacementRequirementIds on purpose for the main road test, which expects the
  // admitted value to carry it as an empty list.
  at(viewFields(source, 1), "lifecycle") = decode(R"({"state": "deprecated", "evidenceRefs": ["docs/count.md"]})");
  return source;
}

// Takes both contexts by value, so a caller can pass the same snapshot twice or keep its own copy.
// schemaVersion is number text, as in a decoded document; the string "3" would be refused.
json::Value diffInput(json::Value base, json::Value current) {
  return json::Object{{"baseContext", std::move(base)},
                      {"currentContext", std::move(current)},
                      {"diffId", "shop.diff"},
                      {"schemaVersion", json::Value::Number("3")}};
}

// Gives four changes with no query, a number that the limit tests below depend on.
json::Value mainRoadInput() { return diffInput(snapshotOf(fixture("source.json")), snapshotOf(currentSource())); }

// Returns one "class pointer" text per change in record order, so an ElementsAre on the result
// checks the canonical order along with the content.
std::vector<std::string> pointers(const json::Value& diff) {
  std::vector<std::string> out;
  for (const json::Value& c : diff.AsObject().at("changes").AsList()) {
    out.push_back(c.AsObject().at("changeClass").AsString() + " " + c.AsObject().at("jsonPointer").AsString());
  }
  return out;
}

// Returns the first change with this exact pointer. The result refers into diff, so diff must stay
// alive while it is used.
const json::Value& changeAt(const json::Value& diff, std::string_view pointer) {
  for (const json::Value& c : diff.AsObject().at("changes").AsList()) {
    if (c.AsObject().at("jsonPointer").AsString() == pointer) return c;
  }
  // Static, because the function returns a reference and a local value would be gone by then.
  // ADD_FAILURE records the failure without leaving the test.
  static const json::Value none;
  ADD_FAILURE() << "no change at " << pointer;
  return none;
}

TEST(Build, MainRoad) {
  const json::Value input = mainRoadInput();
  // Passing a const value selects the overload that only reads its argument; input is needed again
  // below for the expected snapshot ids.
  const json::Value diff = Build(input);
  // An input given up, its contexts moved into their admissions, diffs alike.
  EXPECT_EQ(stablejson::Marshal(Build(json::Value(input))), stablejson::Marshal(diff));
  const json::Object& d = diff.AsObject();
  const std::string baseID = input.Find("baseContext")->Find("snapshotId")->AsString();
  const std::string currentID = input.Find("currentContext")->Find("snapshotId")->AsString();
  EXPECT_EQ(d.at("baseSnapshotId"), json::Value(baseID));
  EXPECT_EQ(d.at("currentSnapshotId"), json::Value(currentID));
  EXPECT_EQ(d.at("diffKind"), json::Value("tessal.requirement-semantic-diff"));
  EXPECT_EQ(d.at("schemaVersion"), json::Value::Number("3"));
  EXPECT_EQ(d.at("baseExpectedDigestCoverage"), json::Value("none"));
  EXPECT_EQ(d.at("nonClaims"), admit::StringSliceToAny(NonClaims()));
  // The changes follow requirement ids across all classes: the removal of REQ-CART-002 comes
  // before the addition of REQ-CART-003, and both before the field changes of REQ-VIEW.
  EXPECT_THAT(pointers(diff), testing::ElementsAre("entity_removed /requirements/REQ-CART-002",
                                                   "entity_added /requirements/REQ-CART-003",
                                                   "scalar_changed /requirements/REQ-VIEW-001/ownerId",
                                                   "lifecycle_transition /requirements/REQ-VIEW-002/lifecycle"));
  // Expects a native integer, as Build promises; the number text form belongs to a decoded or
  // re-admitted record.
  EXPECT_EQ(d.at("changeCount"), json::Value(int64_t{4}));

  // A whole-requirement change has one empty side: an addition has a null "before" and empty text
  // as its base digest, and a removal mirrors that.
  const json::Value& added = changeAt(diff, "/requirements/REQ-CART-003");
  EXPECT_TRUE(added.Find("before")->IsNull());
  EXPECT_EQ(added.Find("after")->Find("requirementId")->AsString(), "REQ-CART-003");
  EXPECT_EQ(*added.Find("baseSourceDigest"), json::Value(""));
  EXPECT_EQ(*added.Find("currentSourceDigest"), json::Value(sourceDigestA));
  const json::Value& removed = changeAt(diff, "/requirements/REQ-CART-002");
  EXPECT_TRUE(removed.Find("after")->IsNull());
  EXPECT_EQ(*removed.Find("currentSourceDigest"), json::Value(""));

  // The id of a field change, against its identity written out by hand.
  const json::Value& owner = changeAt(diff, "/requirements/REQ-VIEW-001/ownerId");
  // The hashed text has sorted keys, an indent of two spaces and a final newline, and it includes
  // both snapshot ids but not changeId itself. Any change to that layout or to the set of members
  // alters every stored id, and this literal is what catches it.
  const std::string identity = "{\n  \"after\": \"team.other\",\n  \"baseSnapshotId\": \"" + baseID +
                               "\",\n  \"baseSourceDigest\": \"" + sourceDigestA +
                               "\",\n  \"before\": \"team.view\",\n  \"changeClass\": \"scalar_changed\",\n"
                               "  \"currentSnapshotId\": \"" +
                               currentID + "\",\n  \"currentSourceDigest\": \"" + sourceDigestA +
                               "\",\n  \"entityId\": \"REQ-VIEW-001\",\n  \"entityKind\": \"requirement\",\n"
                               "  \"jsonPointer\": \"/requirements/REQ-VIEW-001/ownerId\"\n}\n";
  EXPECT_EQ(*owner.Find("changeId"), json::Value(digest::SHA256TextRef(identity)));
  // The source gave only state and evidenceRefs. The empty replacementRequirementIds shows that
  // the diff carries the admitted form of the value and not the source text.
  EXPECT_EQ(*changeAt(diff, "/requirements/REQ-VIEW-002/lifecycle").Find("after"),
            decode(R"({"evidenceRefs":["docs/count.md"],"replacementRequirementIds":[],"state":"deprecated"})"));
}

TEST(Build, NoChanges) {
  const json::Value base = snapshotOf(fixture("source.json"));
  // The same snapshot on both sides is valid input: it gives an empty list and a count of 0, not
  // an error.
  json::Value diff = Build(diffInput(base, base));
  EXPECT_TRUE(diff.AsObject().at("changes").AsList().empty());
  EXPECT_EQ(diff.AsObject().at("changeCount"), json::Value(int64_t{0}));
  // Equal requirements under other snapshot ids: still no change, both ids kept.
  const json::Value other = snapshotOf(fixture("source.json"), "shop.other");
  diff = Build(diffInput(base, other));
  EXPECT_TRUE(diff.AsObject().at("changes").AsList().empty());
  // The catalog id is part of the hashed identity, so "shop.other" gives a new snapshot id
  // although the requirements are equal. A difference in ids alone therefore makes no change
  // entry.
  EXPECT_NE(diff.AsObject().at("baseSnapshotId"), diff.AsObject().at("currentSnapshotId"));
  EXPECT_EQ(diff.AsObject().at("currentSnapshotId"), *other.Find("snapshotId"));
}

TEST(Build, DeferralAndSourceDigest) {
  json::Value current = fixture("source.json");
  // Two fields of one requirement are edited together, to show that each gets a change of its own
  // under the same entity.
  at(viewFields(current, 0), "claimLevel") = "deferred";
  at(viewFields(current, 0), "deferral") = decode(R"({"evidenceRefs": ["docs/defer.md"], "expiryRef": "release.next",
      "mergePolicy": "allow_merge", "ownerId": "team.view", "reviewCondition": "before.launch",
      "riskAcceptedBy": "team.lead"})");
  // The current side also gets a different source digest, made of 64 "c" digits. It is carried
  // along on the changes but is not compared, so the list below still has two entries.
  const json::Value diff = Build(diffInput(snapshotOf(fixture("source.json")),
                                           snapshotOf(current, "shop.catalog", "sha256:" + std::string(64, 'c'))));
  // Within one requirement the changes are ordered by pointer, so claimLevel comes before
  // deferral.
  EXPECT_THAT(pointers(diff), testing::ElementsAre("scalar_changed /requirements/REQ-VIEW-001/claimLevel",
                                                   "opaque_value_changed /requirements/REQ-VIEW-001/deferral"));
  const json::Value& deferral = changeAt(diff, "/requirements/REQ-VIEW-001/deferral");
  // The field is absent on the base side and reads as null, yet this is a field change and not an
  // added requirement, so both source digests below are filled.
  EXPECT_TRUE(deferral.Find("before")->IsNull());
  EXPECT_EQ(deferral.Find("after")->Find("mergePolicy")->AsString(), "allow_merge");
  EXPECT_EQ(*deferral.Find("baseSourceDigest"), json::Value(sourceDigestA));
  EXPECT_EQ(*deferral.Find("currentSourceDigest"), json::Value("sha256:" + std::string(64, 'c')));
}

TEST(Build, SetFieldsIgnoreOrderButCountRepeats) {
  namespace rsa = ::corvane::requirementsourceadmission;
  // A field is given as its class, its name and its value; want is the form in which two sides are
  // compared.
  struct Case {
    rsa::ComparisonField field;
    json::Value want;
    std::string_view changeClass;
  };
  // The first set becomes ["a","b","b"]: sorted, with the repeat kept and the number 1 dropped. A
  // set field that is not a list becomes an empty list. The map keeps its list order. The two map
  // fields also show that the change class depends on the name: lifecycle has a class of its own,
  // while updatePolicy counts as opaque.
  const std::vector<Case> cases = {
      {{"set", "nonClaimRefs", decode(R"(["b","a","b",1])")}, decode(R"(["a","b","b"])"), classSetMembershipChanged},
      {{"set", "sharedPremises", json::Value("x")}, json::List{}, classSetMembershipChanged},
      {{"map", "lifecycle", decode(R"({"evidenceRefs":["b","a"]})")},
       decode(R"({"evidenceRefs":["b","a"]})"),
       classLifecycleTransition},
      {{"map", "updatePolicy", json::Value()}, json::Value(), classOpaqueValueChanged},
      {{"scalar", "ownerId", json::Value("t")}, json::Value("t"), classScalarChanged},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalizedField(c.field), c.want) << c.field.Name;
    EXPECT_EQ(comparisonChangeClass(c.field), c.changeClass) << c.field.Name;
  }
  // "~" becomes "~0" and "/" becomes "~1". Replacing "/" first would go wrong, as its new "~"
  // would be escaped again and give "a~0b~01c".
  EXPECT_EQ(escapePointer("a~b/c"), "a~0b~1c");
  // The id is escaped like the field name: in "REQ~11" the first "1" belongs to the escape and the
  // second to the id. Without this, "REQ/1" would read as two path segments.
  EXPECT_EQ(changePointer("REQ/1", "x~"), "/requirements/REQ~11/x~0");
}

TEST(Build, QueryFiltersAndLimit) {
  // Builds a new input for each call, so one query never leaks into the next. The text is decoded,
  // so the limits arrive as number text.
  auto withQuery = [](std::string_view query) {
    json::Value input = mainRoadInput();
    at(input, "query") = decode(query);
    return input;
  };
  // The moved requirement takes part for its old owner and for its new one.
  EXPECT_THAT(pointers(Build(withQuery(R"({"ownerIds": ["team.view"]})"))),
              testing::ElementsAre("scalar_changed /requirements/REQ-VIEW-001/ownerId",
                                   "lifecycle_transition /requirements/REQ-VIEW-002/lifecycle"));
  // Only the current side of REQ-VIEW-001 has this owner, which is enough for its change to be
  // kept. REQ-VIEW-002 stays with team.view and drops out.
  EXPECT_THAT(pointers(Build(withQuery(R"({"ownerIds": ["team.other"]})"))),
              testing::ElementsAre("scalar_changed /requirements/REQ-VIEW-001/ownerId"));
  // An empty ownerIds list does not filter at all; read as "no owner allowed", it would leave
  // nothing. An id that neither side knows is ignored without an error.
  EXPECT_THAT(pointers(Build(withQuery(R"({"requirementIds": ["REQ-CART-003", "REQ-NONE-001"], "ownerIds": []})"))),
              testing::ElementsAre("entity_added /requirements/REQ-CART-003"));
  // A filter that matches nothing gives an empty diff, and not a refusal.
  EXPECT_THAT(pointers(Build(withQuery(R"({"requirementIds": ["REQ-NONE-001"]})"))), testing::IsEmpty());
  // A null member counts as absent, so the default limit applies and all four changes come back.
  EXPECT_EQ(pointers(Build(withQuery(R"({"maxChanges": null, "ownerIds": null})"))).size(), 4u);
  // The limit is inclusive: four changes pass with maxChanges 4, and the next check shows the same
  // four refused with 3.
  EXPECT_EQ(pointers(Build(withQuery(R"({"maxChanges": 4})"))).size(), 4u);
  EXPECT_EQ(errors::MessageOf([&] { Build(withQuery(R"({"maxChanges": 3})")); }),
            "requirement semantic diff exceeds maxChanges");
}

TEST(Build, RefusalsInTheirOrder) {
  // Shared by the cases with a limit out of range, of the wrong type or in the wrong number form,
  // which all get this one message.
  constexpr std::string_view limit = "requirement semantic diff maxChanges must be between 1 and 8192";
  struct Case {
    std::string name;
    std::function<void(json::Value&)> mutate;
    std::string message;
  };
  auto query = [](json::Value& in, std::string_view text) { at(in, "query") = decode(text); };
  // The rows follow the order in which Build checks its input. An edit to a context leaves its
  // snapshotId as it was, so a changed catalogId fails where the id is derived again.
  const std::vector<Case> cases = {
      {"not an object", [](json::Value& in) { in = json::Value::Number("3"); },
       "requirement semantic diff input must be an object"},
      {"unknown key", [](json::Value& in) { at(in, "window") = 1; },
       "requirement semantic diff input has unsupported field(s): window"},
      {"schemaVersion as text", [](json::Value& in) { at(in, "schemaVersion") = "3"; },
       "requirement semantic diff schemaVersion must be 3"},
      {"base version checked before diffId",
       [](json::Value& in) {
         // "4.0" equals 4 as a number but is refused, as the version is compared by its text. The
         // case also breaks diffId, and the expected message shows that the version is checked
         // first.
         at(at(in, "baseContext"), "schemaVersion") = json::Value::Number("4.0");
         at(in, "diffId") = "a b";
       },
       "requirement semantic diff requires baseContext schemaVersion 4"},
      {"current context missing", [](json::Value& in) { in.AsObject().erase("currentContext"); },
       "requirement semantic diff requires currentContext schemaVersion 4"},
      {"diffId", [](json::Value& in) { at(in, "diffId") = ""; },
       "requirement semantic diff diffId must be stable rule identifier text"},
      {"base snapshot refused", [](json::Value& in) { at(at(in, "baseContext"), "catalogId") = "shop.changed"; },
       "requirement context snapshotId does not match admitted content"},
      {"query not an object", [&](json::Value& in) { query(in, "[]"); },
       "requirement semantic diff query must be an object"},
      {"query unknown key", [&](json::Value& in) { query(in, R"({"owners": []})"); },
       "requirement semantic diff query has unsupported field(s): owners"},
      {"maxChanges 0", [&](json::Value& in) { query(in, R"({"maxChanges": 0})"); }, std::string(limit)},
      {"maxChanges 8193", [&](json::Value& in) { query(in, R"({"maxChanges": 8193})"); }, std::string(limit)},
      {"maxChanges negative", [&](json::Value& in) { query(in, R"({"maxChanges": -1})"); }, std::string(limit)},
      {"maxChanges as text", [&](json::Value& in) { query(in, R"({"maxChanges": "5"})"); }, std::string(limit)},
      {"maxChanges fraction", [&](json::Value& in) { query(in, R"({"maxChanges": 1.5})"); }, std::string(limit)},
      {"maxChanges leading zero",
       [&](json::Value& in) {
         // Built by hand because JSON text does not allow a number with a leading zero, so
         // decoding "05" could not produce this value.
         at(in, "query") = json::Object{{"maxChanges", json::Value::Number("05")}};
       },
       std::string(limit)},
      {"ownerIds repeated", [&](json::Value& in) { query(in, R"({"ownerIds": ["team.cart", "team.cart"]})"); },
       "requirement semantic diff ownerIds must be unique"},
      {"ownerIds member", [&](json::Value& in) { query(in, R"({"ownerIds": ["team cart"]})"); },
       "requirement semantic diff ownerIds must be stable rule identifier text"},
      {"requirementIds not a list", [&](json::Value& in) { query(in, R"({"requirementIds": "REQ-CART-001"})"); },
       "requirement semantic diff requirementIds must be an array"},
  };
  for (const Case& c : cases) {
    // Each case starts from a valid input, so its message can come only from its own mutation.
    json::Value input = mainRoadInput();
    c.mutate(input);
    // Here input is passed as an lvalue and is only read, which leaves it intact for the copy that
    // is given up below.
    EXPECT_EQ(errors::MessageOf([&] { Build(input); }), c.message) << c.name;
    // An input given up refuses alike: its shape is checked before the
    // contexts go, its failure kept until the step that checks it here.
    EXPECT_EQ(errors::MessageOf([&] { Build(json::Value(input)); }), c.message) << c.name;
  }
}

// Gives a change the id its (possibly edited) content derives, so that a
// mutation reaches the checks after the identity check.
void reidentify(json::Value& diff, size_t index) {
  json::Value& change = at(at(diff, "changes"), index);
  // Reads through the same lookup that AdmitOutput uses, so both sides see a given member alike.
  auto get = [&](std::string_view key) -> const json::Value& { return admit::Member(change, key); };
  // Call this after the last edit, as the facts are taken from the change as it stands. Class,
  // entity id and pointer must still be text, because they are read with AsString.
  const changeFacts facts{get("after"),
                          get("baseSourceDigest"),
                          get("before"),
                          get("changeClass").AsString(),
                          get("currentSourceDigest"),
                          get("entityId").AsString(),
                          get("jsonPointer").AsString()};
  // The old changeId is not among the facts, so it has no influence on the new one. The snapshot
  // ids come from the record, as they do in AdmitOutput.
  at(change, "changeId") =
      changeID(facts, diff.Find("baseSnapshotId")->AsString(), diff.Find("currentSnapshotId")->AsString());
}

TEST(AdmitOutput, AcceptsWhatBuildMakesAndRefusesEveryOneFieldMutation) {
  const json::Value built = Build(mainRoadInput());
  const std::string currentID = built.Find("currentSnapshotId")->AsString();
  const json::Value copy = AdmitOutput(built, currentID);
  // The same record after a trip through text: its changeCount is now number text, where the built
  // record has a native integer.
  const json::Value decoded = decode(stablejson::Marshal(built));
  // Both forms are accepted and end in the same bytes, so a caller may pass a record straight from
  // Build or one read from JSON.
  EXPECT_EQ(stablejson::Marshal(AdmitOutput(decoded, currentID)), stablejson::Marshal(copy));
  EXPECT_EQ(stablejson::Marshal(copy), stablejson::Marshal(built));
  // The copy has number text for the count, even though the record given in was built with a
  // native integer.
  EXPECT_TRUE(copy.Find("changeCount")->IsNumber());
  const json::Value empty = Build(diffInput(snapshotOf(fixture("source.json")), snapshotOf(fixture("source.json"))));
  // An empty message means that nothing was thrown: a record without changes is valid output, with
  // a count of 0 and an empty list.
  EXPECT_EQ(errors::MessageOf([&] { AdmitOutput(empty, empty.Find("currentSnapshotId")->AsString()); }), "");

  // Changes of the decoded record: 0 removed, 1 added, 2 ownerId, 3 lifecycle.
  auto change = [](json::Value& d, size_t i) -> json::Value& { return at(at(d, "changes"), i); };
  struct Case {
    std::string name;
    std::function<void(json::Value&)> mutate;
    std::string message;
  };
  // The rows run from record members to changes to the whole-record checks. Cases that stop before
  // the identity check may leave the change id stale: a repeated id is caught by the uniqueness
  // check, and swapped changes keep valid ids but fail the order. Cases aimed at a later check
  // call reidentify, or they would end in the identity message.
  const std::vector<Case> cases = {
      {"not an object", [](json::Value& d) { d = json::List{}; }, "requirement semantic diff output must be an object"},
      {"unknown key", [](json::Value& d) { at(d, "truncated") = false; },
       "requirement semantic diff output has unsupported field(s): truncated"},
      {"schemaVersion 2", [](json::Value& d) { at(d, "schemaVersion") = json::Value::Number("2"); },
       "requirement semantic diff output schemaVersion must be 3"},
      {"diffKind", [](json::Value& d) { at(d, "diffKind") = "tessal.diff"; },
       "requirement semantic diff output identity is invalid"},
      {"coverage", [](json::Value& d) { at(d, "currentExpectedDigestCoverage") = "some"; },
       "requirement semantic diff output currentExpectedDigestCoverage must be one of all, none, partial"},
      {"diffId", [](json::Value& d) { at(d, "diffId") = "shop diff"; },
       "requirement semantic diff output diffId must be stable rule identifier text"},
      {"baseSnapshotId bare", [](json::Value& d) { at(d, "baseSnapshotId") = std::string(64, 'a'); },
       "requirement semantic diff output baseSnapshotId must be a sha256 digest reference"},
      {"changeCount with a leading zero", [](json::Value& d) { at(d, "changeCount") = json::Value::Number("04"); },
       "requirement semantic diff changeCount must match changes"},
      {"changeCount negative", [](json::Value& d) { at(d, "changeCount") = json::Value::Number("-4"); },
       "requirement semantic diff changeCount must match changes"},
      {"changeCount off by one", [](json::Value& d) { at(d, "changeCount") = json::Value::Number("5"); },
       "requirement semantic diff changeCount must match changes"},
      {"changes not a list", [](json::Value& d) { at(d, "changes") = json::Object{}; },
       "requirement semantic diff changeCount must match changes"},
      {"change not an object", [&](json::Value& d) { change(d, 2) = "c"; },
       "requirement semantic diff changes[2] must be an object"},
      {"change unknown key", [&](json::Value& d) { at(change(d, 0), "note") = "n"; },
       "requirement semantic diff change has unsupported field(s): note"},
      {"changeId bare", [&](json::Value& d) { at(change(d, 0), "changeId") = std::string(64, 'a'); },
       "requirement semantic diff changeId must be a sha256 digest reference"},
      {"changeId repeated", [&](json::Value& d) { at(change(d, 1), "changeId") = at(change(d, 0), "changeId"); },
       "requirement semantic diff change ids must be unique"},
      {"changeClass", [&](json::Value& d) { at(change(d, 0), "changeClass") = "renamed"; },
       "requirement semantic diff changeClass must be one of entity_added, entity_removed, lifecycle_transition, "
       "opaque_value_changed, reference_changed, scalar_changed, sequence_changed, set_membership_changed, "
       "tree_parent_changed"},
      {"entityKind", [&](json::Value& d) { at(change(d, 0), "entityKind") = "source"; },
       "requirement semantic diff entityKind must be requirement"},
      {"entityId", [&](json::Value& d) { at(change(d, 0), "entityId") = nullptr; },
       "requirement semantic diff entityId must be stable rule identifier text"},
      {"pointer of another requirement",
       [&](json::Value& d) { at(change(d, 2), "jsonPointer") = "/requirements/REQ-VIEW-0011/ownerId"; },
       "requirement semantic diff jsonPointer must target requirements"},
      {"pointer missing", [&](json::Value& d) { change(d, 2).AsObject().erase("jsonPointer"); },
       "requirement semantic diff jsonPointer must target requirements"},
      {"two changes swapped", [&](json::Value& d) { std::swap(change(d, 0), change(d, 1)); },
       "requirement semantic diff changes must use canonical semantic order"},
      {"before edited", [&](json::Value& d) { at(change(d, 2), "before") = "team.cart"; },
       "requirement semantic diff changeId does not match change identity"},
      {"base source digest not a digest",
       [&](json::Value& d) {
         // Too short and in upper case, so the form is refused. The new id below is what lets the
         // change get as far as the digest check.
         at(change(d, 2), "baseSourceDigest") = "sha256:B";
         reidentify(d, 2);
       },
       "requirement semantic diff baseSourceDigest must be lowercase sha256"},
      {"added change with a before value",
       [&](json::Value& d) {
         // Index 1 is the added requirement, whose "before" must be null. With its id renewed, the
         // change is consistent in itself and is refused by the rule for its class alone.
         at(change(d, 1), "before") = "x";
         reidentify(d, 1);
       },
       "added requirement semantic diff change must not have a before value"},
      {"removed change with an after value",
       [&](json::Value& d) {
         // The mirrored case: index 0 is the removed requirement, which must have no "after".
         at(change(d, 0), "after") = "x";
         reidentify(d, 0);
       },
       "removed requirement semantic diff change must not have an after value"},
      {"secret-shaped value",
       [&](json::Value& d) {
         // The scan runs after the checks of all changes, so the id has to be renewed for this
         // value to reach it.
         at(change(d, 2), "after") = "password=hunter2hunter2";
         reidentify(d, 2);
       },
       "requirement semantic diff output contains secret-shaped data"},
      {"non-claims reordered", [](json::Value& d) { std::swap(at(at(d, "nonClaims"), 0), at(at(d, "nonClaims"), 1)); },
       "requirement semantic diff nonClaims must equal the command-owned boundary"},
      {"change without its before key", [&](json::Value& d) { change(d, 1).AsObject().erase("before"); },
       "requirement semantic diff output.changes[1].before is required"},
      {"a class Build never makes",
       [&](json::Value& d) {
         // The class is on the admitted list, and with a matching id the record passes.
         // AdmitOutput checks that a change is consistent; it does not compare the class with the
         // field the pointer names.
         at(change(d, 2), "changeClass") = "reference_changed";
         reidentify(d, 2);
       },
       ""},
  };
  for (const Case& c : cases) {
    // A copy for each case, so mutations do not add up and the indexes 0 to 3 keep their meaning.
    json::Value diff = decoded;
    c.mutate(diff);
    EXPECT_EQ(errors::MessageOf([&] { AdmitOutput(diff, currentID); }), c.message) << c.name;
  }
  // The record is valid here and only the caller's id differs: the base id in place of the current
  // one. This shows that a record is admitted only for the snapshot the caller names.
  EXPECT_EQ(errors::MessageOf([&] { AdmitOutput(decoded, built.Find("baseSnapshotId")->AsString()); }),
            "requirement semantic diff output identity is invalid");
}

}  // namespace
}  // namespace corvane::requirementdiff
