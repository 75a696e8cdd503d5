/*
 * Checks the checklist's Build and Write on small JSON documents held in the source. base() parses
 * a passing document, failing() widens it until each failing state occurs, and item() reaches into
 * either for an edit. Every test makes its own documents, so none depends on another having run.
 * Build's record is checked field by field, and Write is then held to the bytes of that record, so
 * the two have to change together. The refusal cases compare whole messages, so rewording an
 * admission error means editing its case here.
 */
#include "internal/command/adoptionchecklist/adoptionchecklist.h"
#include "internal/kernel/errors/errortest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::adoptionchecklist {
namespace {

using testing::ElementsAre;

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 20); }

// A passing checklist: required item "docs.readme" satisfied, optional "ci.gate" missing.
json::Value base() {
  // The items are deliberately out of id order, docs.readme before ci.gate, so that the sort
  // during admission shows in the report.
  return decode(R"({
    "schemaVersion": 1,
    "checklistId": "acme.adoption.checklist",
    "scenario": "new_repository",
    "requiredItemIds": ["docs.readme"],
    "nextCommandRefs": [],
    "nonClaims": ["Checklist reflects the team's own review."],
    "items": [
      {"itemId": "docs.readme", "label": "README states the scope", "owner": "docs-team",
       "status": "satisfied", "evidenceRefs": ["README.md"], "commandRefs": [], "nonClaims": ["Reviewed by hand."]},
      {"itemId": "ci.gate", "label": "CI gate", "owner": "platform", "status": "missing",
       "evidenceRefs": [], "commandRefs": ["make gate"], "nonClaims": ["Not yet wired."]}
    ]
  })");
}

// The index is the place in the document, before admission sorts: in base(), 0 is docs.readme and
// 1 is ci.gate. The reference points into `v`, so assigning through it edits the document.
json::Object& item(json::Value& v, size_t i) { return v.AsObject().at("items").AsList().at(i).AsObject(); }

// Joins id and message with a space, so that one ordered comparison covers the numbering, the
// wording and the sequence of the rules.
std::vector<std::string> ruleIDs(const report::Record& r) {
  std::vector<std::string> out;
  for (const auto& rr : r.RuleResults) out.push_back(rr.RuleID + " " + rr.Message);
  return out;
}

TEST(Build, PassesWhenEveryRequiredItemIsSatisfied) {
  auto [r, code] = Build(base());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(r.State, report::RecordState::passed);
  EXPECT_EQ(r.ReportID, "acme.adoption.checklist");
  EXPECT_THAT(ruleIDs(r), ElementsAre("tessal.adoption-checklist.required-items-satisfied all required adoption "
                                      "checklist items are satisfied"));
  // A reference into `r`, which has to stay alive and unmoved while the checklist is read.
  const json::Object& checklist = r.Diagnostics.at(0).Value.AsObject();
  EXPECT_EQ(checklist.at("state"), json::Value("passed"));
  const json::List& items = checklist.at("items").AsList();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].AsObject().at("itemId"), json::Value("ci.gate"));  // sorted by id
  // ci.gate is missing yet not required, which is why the report still passes.
  EXPECT_EQ(items[0].AsObject().at("required"), json::Value(false));
  // The input item has no blocker key, but the report writes the key all the same, as null.
  EXPECT_TRUE(items[0].AsObject().at("blocker").IsNull());
  EXPECT_EQ(r.Summary.at("satisfiedRequiredCount"), json::Value(1));
  // The caller's single non-claim joins the five built-in ones: 1 + 5 = 6.
  EXPECT_EQ(r.NonClaims.size(), 6u);
}

// A checklist failing in every way a required item can: undeclared, missing,
// blocked and not applicable.
json::Value failing() {
  json::Value v = base();
  v.AsObject()["requiredItemIds"] = json::List{"a.undeclared", "ci.gate", "docs.readme", "z.skip"};
  json::Object extra;
  extra["itemId"] = "z.skip";
  extra["label"] = "Skip";
  extra["owner"] = "o";
  extra["status"] = "not_applicable";
  // Empty evidence is admitted here because only a satisfied item must have some; nonClaims below
  // may not be empty for any status.
  extra["evidenceRefs"] = json::List{};
  extra["commandRefs"] = json::List{};
  extra["nonClaims"] = json::List{"n"};
  v.AsObject().at("items").AsList().push_back(extra);
  json::Object blocked = extra;
  blocked["itemId"] = "b.blocked";
  blocked["status"] = "blocked";
  // The outer spaces are there to be trimmed: the report is expected to show "waiting on legal".
  blocked["blocker"] = "  waiting on legal  ";
  v.AsObject().at("items").AsList().push_back(blocked);
  // Goes in at index 1 to keep the ids ascending: a.undeclared, b.blocked, ci.gate, docs.readme,
  // z.skip. The judgement merges this list with the sorted items in one walk.
  v.AsObject()["requiredItemIds"].AsList().insert(v.AsObject()["requiredItemIds"].AsList().begin() + 1, "b.blocked");
  // Turns docs.readme from satisfied to missing, so two required items share a state and their
  // order within it can be checked.
  item(v, 0)["status"] = "missing";
  return v;
}

TEST(Build, NamesEveryUnsatisfiedRequiredItem) {
  auto [r, code] = Build(failing());
  EXPECT_EQ(code, 1);
  EXPECT_EQ(r.State, report::RecordState::failed);
  // Failures are grouped by state first and by id only within a state. So b.blocked is number 004,
  // after docs.readme, although its id sorts before ci.gate.
  EXPECT_THAT(ruleIDs(r),
              ElementsAre("tessal.adoption-checklist.failure.001 required item a.undeclared must reference a declared "
                          "checklist item",
                          "tessal.adoption-checklist.failure.002 required item ci.gate is missing",
                          "tessal.adoption-checklist.failure.003 required item docs.readme is missing",
                          "tessal.adoption-checklist.failure.004 required item b.blocked is blocked",
                          "tessal.adoption-checklist.failure.005 required item z.skip is not applicable"));
  const json::Object& checklist = r.Diagnostics.at(0).Value.AsObject();
  // The checklist says "blocked" for any failure, where the record says failed; it does not depend
  // on an item having the blocked status.
  EXPECT_EQ(checklist.at("state"), json::Value("blocked"));
  // a.undeclared is absent: a required id without an item counts as undeclared, not as missing.
  EXPECT_EQ(checklist.at("missingRequiredItemIds"), json::Value(json::List{"ci.gate", "docs.readme"}));
  // One undeclared, two missing, one blocked and one not applicable make five.
  EXPECT_EQ(r.Summary.at("requiredItemCount"), json::Value(5));
  EXPECT_EQ(r.Summary.at("blockedRequiredCount"), json::Value(1));
  // b.blocked comes first among the items, since a.undeclared has no item to list.
  EXPECT_EQ(checklist.at("items").AsList().at(0).AsObject().at("blocker"), json::Value("waiting on legal"));
}

// The streamed report is the built one, byte for byte, with its exit code.
TEST(Write, GivesTheBytesOfTheBuiltRecord) {
  // The passing document exercises the record's own rule, the failing one the failures formed
  // while writing.
  for (const auto& input : {base(), failing()}) {
    for (std::string_view layout : {"pretty", "compact"}) {
      auto [r, code] = Build(input);
      // The record is moved because its checklist refers to texts that the record's own non-claims
      // list holds.
      const std::string want = stablejson::MarshalLayout(std::move(r).JSONValue(), layout);
      std::string written;
      const std::function<void(std::string_view)> write = [&](std::string_view piece) { written += piece; };
      // Write consumes its document, so it gets a copy and `input` remains for the second layout.
      EXPECT_EQ(Write(json::Value(input), layout, write), code);
      EXPECT_EQ(written, want) << layout;
    }
  }
}

// The record's non-claims refer to the checklist's own texts: the record
// converted by moving, then freed, still writes both lists whole and equal.
TEST(Build, WritesTheMergedNonClaimsTwiceOnceMovedOut) {
  json::Value v = base();
  // The two texts sort to either side of the built-in ones, since "A " precedes "Ad" and "Z"
  // follows "A". The merge thus has to place the five between them, giving seven.
  v.AsObject()["nonClaims"] = json::List{"A team note.", "Zeta note."};
  // The pair is a temporary, so the record is gone when this statement ends and `out` alone must
  // keep the texts alive.
  json::Value out = Build(std::move(v)).first.JSONValue();
  const json::List& record = out.AsObject().at("nonClaims").AsList();
  const json::List& checklist =
      out.AsObject().at("diagnostics").AsList().at(0).AsObject().at("value").AsObject().at("nonClaims").AsList();
  ASSERT_EQ(record.size(), 7u);
  EXPECT_EQ(record.front(), json::Value("A team note."));
  EXPECT_EQ(record.back(), json::Value("Zeta note."));
  EXPECT_TRUE(std::is_sorted(record.begin(), record.end(),
                             [](const json::Value& a, const json::Value& b) { return a.AsString() < b.AsString(); }));
  // One list holds the texts and the other refers to them, so this comparison reads through the
  // references.
  EXPECT_EQ(record, checklist);
}

TEST(Build, RefusesBadInput) {
  struct Case {
    std::string name;
    std::function<void(json::Value&)> edit;
    std::string want;
  };
  // Admission stops at its first failure, so each edit must break one rule without tripping a
  // check that runs earlier. Item checks, for example, run before those on requiredItemIds and
  // scenario.
  std::vector<Case> cases = {
      {"not an object", [](json::Value& v) { v = json::List{}; }, "adoption checklist input must be an object"},
      {"an unknown key", [](json::Value& v) { v.AsObject()["owner"] = "x"; },
       "adoption checklist input has unsupported field(s): owner"},
      {"schemaVersion as text", [](json::Value& v) { v.AsObject()["schemaVersion"] = "1"; },
       "adoption checklist schemaVersion must be 1"},
      {"schemaVersion 1.0", [](json::Value& v) { v.AsObject()["schemaVersion"] = json::Value::Number("1.0"); },
       "adoption checklist schemaVersion must be 1"},
      {"a timestamp in the id", [](json::Value& v) { v.AsObject()["checklistId"] = "acme.20260101"; },
       "adoption checklist checklistId must not contain timestamp-like identity components"},
      {"no items", [](json::Value& v) { v.AsObject()["items"] = json::List{}; },
       "adoption checklist items must be a non-empty array"},
      {"an item not an object", [](json::Value& v) { v.AsObject()["items"].AsList()[1] = 3; },
       "adoption checklist item 1 must be an object"},
      {"an extra item key", [](json::Value& v) { item(v, 0)["priority"] = 1; },
       "adoption checklist item has unsupported field(s): priority"},
      {"an unknown status", [](json::Value& v) { item(v, 0)["status"] = "done"; },
       "adoption checklist item status must be one of blocked, missing, not_applicable, satisfied"},
      {"blocked with a null blocker",
       [](json::Value& v) {
         item(v, 1)["status"] = "blocked";
         // An explicit null counts as no blocker at all, so the blocked status is refused.
         item(v, 1)["blocker"] = nullptr;
       },
       "blocked adoption checklist items must declare blocker text"},
      {"missing with a blocker", [](json::Value& v) { item(v, 1)["blocker"] = "x"; },
       "non-blocked adoption checklist items must not declare blocker text"},
      {"satisfied without evidence", [](json::Value& v) { item(v, 0)["evidenceRefs"] = json::List{}; },
       "satisfied adoption checklist items must declare at least one evidence ref"},
      {"repeated evidence",
       [](json::Value& v) {
         // The entries differ only by a leading space and are still refused as a repeat.
         item(v, 0)["evidenceRefs"] = json::List{"a", " a"};
       },
       "adoption checklist item evidenceRefs must be sorted and unique"},
      {"item nonClaims empty", [](json::Value& v) { item(v, 0)["nonClaims"] = json::List{}; },
       "adoption checklist item nonClaims must be non-empty"},
      {"two items with one id", [](json::Value& v) { item(v, 1)["itemId"] = "docs.readme"; },
       "adoption checklist item ids must be sorted and unique"},
      {"no required ids", [](json::Value& v) { v.AsObject()["requiredItemIds"] = json::List{}; },
       "adoption checklist requiredItemIds must be non-empty"},
      {"nextCommandRefs missing", [](json::Value& v) { v.AsObject().erase("nextCommandRefs"); },
       "adoption checklist nextCommandRefs must be an array"},
      {"a built-in non-claim repeated",
       [](json::Value& v) {
         // This text is unique in the caller's list but matches a built-in one, and gets the same
         // message as a repeat within the list.
         v.AsObject()["nonClaims"] = json::List{"Adoption checklist reports do not execute commands."};
       },
       "adoption checklist nonClaims must be sorted and unique"},
      {"an unknown scenario", [](json::Value& v) { v.AsObject()["scenario"] = "greenfield"; },
       "adoption checklist scenario must be one of existing_gradual_adoption, legacy_proof_migration, "
       "new_repository, release_channel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh document for each case, so that no edit carries over into the next.
    json::Value v = base();
    c.edit(v);
    EXPECT_EQ(errors::MessageOf([&] { Build(v); }), c.want);
  }
}

}  // namespace
}  // namespace corvane::adoptionchecklist
