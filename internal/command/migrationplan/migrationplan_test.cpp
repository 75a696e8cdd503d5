#include "internal/command/migrationplan/migrationplan.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::migrationplan {
namespace {

json::Value owner(std::string_view id, std::string_view policy = "candidate", std::string_view path = "scripts/a") {
  return json::Object{{"ownerId", id}, {"ownerKind", "local_script"}, {"path", path}, {"retirementPolicy", policy}};
}
json::Value target(std::string_view id, std::string_view path = "reports/a") {
  return json::Object{{"targetId", id}, {"targetKind", "tessal_report"}, {"path", path}};
}
json::Value parity(std::string_view id, std::string_view ownerID, std::string_view targetID, std::string_view ref) {
  return json::Object{{"evidenceId", id},
                      {"sourceOwnerId", ownerID},
                      {"targetId", targetID},
                      {"evidenceRef", ref},
                      {"nonClaim", "caller evidence"}};
}
json::Value candidate(std::string_view ownerID) {
  return json::Object{{"ownerId", ownerID}, {"reason", " replaced "}, {"removalRef", "changes/remove"}};
}
json::Value command(std::string_view id, std::string_view phase, std::string_view text = "make check") {
  return json::Object{
      {"commandId", id}, {"command", text}, {"phase", phase}, {"owner", "consumer_repository"}, {"nonClaim", "n"}};
}

json::Value inputOf(json::List owners, json::List targets, json::List parityRefs = {}, json::List candidates = {},
                    json::List retained = {}, json::List commands = {}, json::List nonClaims = {}) {
  return json::Object{{"schemaVersion", json::Value::Number("1")},
                      {"migrationId", "migration.one"},
                      {"sourceProofOwners", std::move(owners)},
                      {"targetTessalRefs", std::move(targets)},
                      {"parityEvidenceRefs", std::move(parityRefs)},
                      {"retirementCandidates", std::move(candidates)},
                      {"retainedOwners", std::move(retained)},
                      {"followUpCommands", std::move(commands)},
                      {"nonClaims", std::move(nonClaims)}};
}

std::string compact(const json::Value& v) {
  std::string text = stablejson::MarshalLayout(v, stablejson::kLayoutCompact);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

std::vector<std::string> blockerIDs(const json::Object& plan) {
  std::vector<std::string> ids;
  for (const json::Value& b : plan.at("blockers").AsList()) ids.push_back(b.AsObject().at("blockerId").AsString());
  return ids;
}

const json::List& actionsOf(const json::Object& plan, size_t phase) {
  return plan.at("phases").AsList()[phase].AsObject().at("actions").AsList();
}

TEST(MigrationPlan, BlockerSlugsFromTheReasonTable) {
  struct Case {
    const char* reason;
    const char* slug;
  };
  const Case cases[] = {
      {"retained owner must reference a source proof owner", "retained-owner-must-reference-a-source-proof-owner"},
      {"parity evidence must reference a source proof owner", "parity-evidence-must-reference-a-source-proof-owner"},
      {"parity evidence must reference a target tessal ref", "parity-evidence-must-reference-a-target-tessal-ref"},
      {"retirement candidate must not reference a retained source proof owner",
       "retirement-candidate-must-not-reference-a-retained-source-proof-owner"},
      {"retirement candidate must not be listed in retainedOwners",
       "retirement-candidate-must-not-be-listed-in-retained-wners"},
      {"retirement candidate requires caller-provided parity evidence for a declared target",
       "retirement-candidate-requires-caller-provided-parity-evidence-for-a-declared-target"},
      {"retirement candidate requires post-retirement validation commands",
       "retirement-candidate-requires-post-retirement-validation-commands"},
      {"retirement candidate must reference a source proof owner",
       "retirement-candidate-must-reference-a-source-proof-owner"},
      {"  --Edge__case--  ", "dge-case"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(BlockerReasonSlug(c.reason), c.slug) << c.reason;
}

TEST(MigrationPlan, MinimalDeclarationIsReadyForReview) {
  auto [plan, exitCode] = Build(inputOf({owner("owner.a")}, {target("target.a", "a/report")}));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(plan.at("planState").AsString(), "ready_for_caller_review");
  EXPECT_TRUE(plan.at("blockers").AsList().empty());
  std::string phases;
  for (const json::Value& p : plan.at("phases").AsList()) {
    phases +=
        p.AsObject().at("phase").AsString() + ":" + std::to_string(p.AsObject().at("actions").AsList().size()) + " ";
  }
  EXPECT_EQ(phases, "baseline:1 parallel-proof:1 parity-check:1 retire-old-owner:0 post-retirement-validation:1 ");
  EXPECT_EQ(
      compact(actionsOf(plan, 1)[0]),
      R"({"actionId":"tessal.migration-plan.action.parallel-proof","commandIds":[],)"
      R"("evidenceRefs":["a/report","scripts/a"],"instruction":"Keep old and target tessal surfaces side by side )"
      R"(until caller-owned parity evidence exists.","nonClaim":"Migration plan actions route caller-owned work )"
      R"(only and do not approve edits, deletion, merge, rollout, or proof freshness.",)"
      R"("owner":"consumer_repository"})");
  EXPECT_TRUE(actionsOf(plan, 2)[0].AsObject().at("evidenceRefs").AsList().empty());
  EXPECT_EQ(compact(plan.at("nonClaims")),
            R"(["Migration plans do not approve merge, rollout, or old-owner retirement.",)"
            R"("Migration plans do not authenticate parity evidence or decide proof freshness.",)"
            R"("Migration plans do not edit files or delete old proof owners.",)"
            R"("Migration plans do not execute native witnesses."])");
  EXPECT_EQ(plan.size(), 12u);
}

TEST(MigrationPlan, EveryCandidateBlockerOfOneOwner) {
  auto [plan, exitCode] = Build(inputOf({owner("owner.a", "retain")}, {target("target.a")},
                                        {parity("p1", "owner.a", "target.x", "evidence/p1")}, {candidate("owner.a")},
                                        {"owner.a"}, {command("cmd.b", "baseline")}));
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(plan.at("planState").AsString(), "blocked");
  const std::string prefix = "tessal.migration-plan.blocker.owner.a.";
  EXPECT_EQ(blockerIDs(plan), (std::vector<std::string>{
                                  prefix + "parity-evidence-must-reference-a-target-tessal-ref",
                                  prefix + "retirement-candidate-must-not-be-listed-in-retained-wners",
                                  prefix + "retirement-candidate-must-not-reference-a-retained-source-proof-owner",
                                  prefix + "retirement-candidate-requires-caller-provided-parity-evidence-for-a-"
                                           "declared-target",
                                  prefix + "retirement-candidate-requires-post-retirement-validation-commands",
                              }));
  EXPECT_TRUE(actionsOf(plan, 3).empty());
  EXPECT_EQ(plan.at("retirementCandidates").AsList().size(), 1u);
  EXPECT_EQ(compact(plan.at("blockers").AsList()[1]),
            R"({"blockerId":"tessal.migration-plan.blocker.owner.a.retirement-candidate-must-not-be-listed-in-)"
            R"(retained-wners","nonClaim":"Migration blockers are caller-review prompts and do not prove old-owner )"
            R"(correctness or target readiness.","ownerId":"owner.a","reason":"retirement candidate must not be )"
            R"(listed in retainedOwners","requiredEvidence":["retainedOwners"]})");
}

TEST(MigrationPlan, UndeclaredOwnersAndRepeatedBlockers) {
  auto [plan, exitCode] =
      Build(inputOf({owner("owner.a")}, {target("target.a")},
                    {parity("p1", "ghost", "target.a", "e/1"), parity("p2", "ghost", "target.a", "e/2")},
                    {candidate("nobody")}, {"keeper"}, {command("cmd.v", "post-retirement-validation")}));
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(blockerIDs(plan),
            (std::vector<std::string>{
                "tessal.migration-plan.blocker.ghost.parity-evidence-must-reference-a-source-proof-owner",
                "tessal.migration-plan.blocker.ghost.parity-evidence-must-reference-a-source-proof-owner",
                "tessal.migration-plan.blocker.keeper.retained-owner-must-reference-a-source-proof-owner",
                "tessal.migration-plan.blocker.nobody.retirement-candidate-must-reference-a-source-proof-owner",
            }));
}

TEST(MigrationPlan, ReadyPlanRetiresCandidates) {
  auto [plan, exitCode] = Build(inputOf(
      {owner("owner.b", "candidate", "scripts/a"), owner("owner.a", "candidate", "scripts/a")}, {target("target.a")},
      {parity("p2", "owner.a", "target.a", "changes/remove"), parity("p1", "owner.a", "target.a", "evidence/p1")},
      {candidate("owner.a")}, {" owner.b "},
      {command("cmd.z", "retire-old-owner"), command("cmd.v", "post-retirement-validation"),
       command("cmd.a", "retire-old-owner")},
      {" Migration plans do not execute native witnesses. ", "Caller.", "Caller."}));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(compact(actionsOf(plan, 3)),
            R"([{"actionId":"tessal.migration-plan.action.retire-owner.a","commandIds":["cmd.a","cmd.z"],)"
            R"("evidenceRefs":["changes/remove","evidence/p1"],"instruction":"Review retirement candidate owner.a: )"
            R"(replaced","nonClaim":"Migration plan actions route caller-owned work only and do not approve edits, )"
            R"(deletion, merge, rollout, or proof freshness.","owner":"consumer_repository"}])");
  EXPECT_EQ(compact(actionsOf(plan, 0)[0].AsObject().at("evidenceRefs")), R"(["scripts/a"])");
  EXPECT_EQ(compact(actionsOf(plan, 4)[0].AsObject().at("commandIds")), R"(["cmd.v"])");
  EXPECT_EQ(compact(plan.at("retainedOwners")), R"(["owner.b"])");
  EXPECT_EQ(plan.at("sourceProofOwners").AsList()[0].AsObject().at("ownerId").AsString(), "owner.a");
  EXPECT_EQ(plan.at("nonClaims").AsList().size(), 5u);
}

TEST(MigrationPlan, RefusalsInAdmissionOrder) {
  auto doc = [](std::string_view key, json::Value v) {
    json::Value in = inputOf({owner("owner.a")}, {target("target.a")});
    if (v.IsNull()) {
      in.AsObject().erase(key);
    } else {
      in.AsObject()[key] = std::move(v);
    }
    return in;
  };
  json::Object badKind = owner("owner.a").AsObject();
  badKind["ownerKind"] = "Local_script";
  struct Case {
    json::Value input;
    const char* message;
  };
  const Case cases[] = {
      {json::List{}, "migration plan input must be an object"},
      {doc("extra", 1), "migration plan input has unsupported field(s): extra"},
      {doc("schemaVersion", "1"), "migration plan schemaVersion must be 1"},
      {doc("schemaVersion", json::Value::Number("1.0")), "migration plan schemaVersion must be 1"},
      {doc("schemaVersion", json::Value()), "migration plan schemaVersion must be 1"},
      {doc("migrationId", " m "), "migration plan migrationId must be stable rule identifier text"},
      {doc("sourceProofOwners", json::Value()), "migration plan sourceProofOwners must be an array"},
      {doc("sourceProofOwners", json::List{}), "migration plan sourceProofOwners must not be empty"},
      {doc("sourceProofOwners", json::List{"x"}), "migration plan source owner must be an object"},
      {doc("sourceProofOwners", json::List{badKind}),
       "migration plan source ownerKind must be one of: local_script, local_manifest, local_doc, local_test, other"},
      {doc("sourceProofOwners", json::List{owner(" owner.a ")}),
       "migration plan source ownerId must be stable rule identifier text"},
      {doc("sourceProofOwners", json::List{owner("o", "keep")}),
       "migration plan source owner retirementPolicy must be one of: candidate, retain"},
      {doc("sourceProofOwners", json::List{owner("o", "candidate", "/abs")}),
       "migration plan source owner path must be a repository-relative POSIX path"},
      {doc("sourceProofOwners", json::List{owner("o"), owner("o")}),
       "migration plan source owner ids must be sorted and unique"},
      {doc("targetTessalRefs", json::List{}), "migration plan targetTessalRefs must not be empty"},
      {doc("targetTessalRefs", json::List{target("t"), target("t")}),
       "migration plan target ids must be sorted and unique"},
      {doc("parityEvidenceRefs", json::Value()), "migration plan parityEvidenceRefs must be an array"},
      {doc("parityEvidenceRefs", json::List{parity("p", "o", "t", "e"), parity("p", "o", "t", "f")}),
       "migration plan parity evidence ids must be sorted and unique"},
      {doc("retirementCandidates", json::List{json::Object{{"ownerId", "o"}}}),
       "migration plan retirement candidate removalRef must be non-empty text"},
      {doc("retainedOwners", json::Value()), "migration plan retainedOwners must be a string array"},
      {doc("retainedOwners", json::List{"a", " a"}), "migration plan retainedOwners must be sorted and unique"},
      {doc("followUpCommands", json::List{command("c", "baseline", "make && rm -rf x")}),
       "migration plan command must be display-only command text without shell control tokens"},
      {doc("followUpCommands", json::List{command("c", "baseline", "make\ncheck")}),
       "migration plan command must be display-only command text without shell control tokens"},
      {doc("followUpCommands", json::List{command("c", "cleanup")}),
       "migration plan command phase must be one of: baseline, parallel-proof, parity-check, retire-old-owner, "
       "post-retirement-validation"},
      {doc("followUpCommands",
           json::List{
               json::Object{
                   {"commandId", "c"}, {"command", "x"}, {"phase", "baseline"}, {"owner", "me"}, {"nonClaim", "n"}}}),
       "migration plan command owner must be one of: consumer_repository"},
      {doc("nonClaims", json::Value()), "migration plan nonClaims must be a string array"},
      {doc("nonClaims", json::List{" "}), "migration plan nonClaims must be non-empty text"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.input), c.message);
}

// The plan written in pieces holds the bytes of the built plan in both layouts,
// with its exit code, whether blocked or ready, with empty lists or with lists
// long enough for several pieces; a refusal comes before any piece.
TEST(MigrationPlan, WrittenPlanIsTheBuiltPlan) {
  json::List owners, targets, candidates, retained;
  for (int i = 0; i < 800; ++i) {
    const std::string n = std::to_string(1000 + i);
    owners.push_back(owner("owner." + n, i % 3 ? "candidate" : "retain", "scripts/" + n));
    targets.push_back(target("target." + n, "reports/" + n));
    candidates.push_back(candidate("owner." + n));
    if (i % 5 == 0) retained.push_back("owner." + n);
  }
  const json::Value inputs[] = {
      inputOf({owner("owner.a")}, {target("target.a")}),
      inputOf(owners, targets, {parity("p1", "owner.1000", "target.x", "evidence/p1")}, candidates, retained,
              {command("cmd.b", "baseline")}, {"Caller."}),
      inputOf({owner("owner.b", "candidate", "scripts/a"), owner("owner.a", "candidate", "scripts/a")},
              {target("target.a")}, {parity("p1", "owner.a", "target.a", "evidence/p1")}, {candidate("owner.a")},
              {"owner.b"}, {command("cmd.z", "retire-old-owner"), command("cmd.v", "post-retirement-validation")}),
  };
  for (const json::Value& input : inputs) {
    auto [plan, exitCode] = Build(input);
    for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string written;
      size_t pieces = 0;
      const int code = Write(input, layout, [&](std::string_view piece) {
        written += piece;
        ++pieces;
      });
      EXPECT_EQ(code, exitCode);
      EXPECT_EQ(written, stablejson::MarshalLayout(json::Value(plan), layout)) << layout;
      if (written.size() > 200000) {
        EXPECT_GT(pieces, 2u);
      }
    }
  }
  size_t pieces = 0;
  const auto count = [&](std::string_view) { ++pieces; };
  json::Value refused = inputs[0];
  refused.AsObject()["nonClaims"] = json::List{" "};
  EXPECT_EQ(errors::MessageOf([&] { Write(refused, stablejson::kLayoutPretty, count); }),
            "migration plan nonClaims must be non-empty text");
  EXPECT_EQ(errors::MessageOf([&] { Write(inputs[0], "wide", count); }), "unsupported JSON layout: wide");
  EXPECT_EQ(pieces, 0u);
}

}  // namespace
}  // namespace corvane::migrationplan
