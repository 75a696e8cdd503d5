/*
 * Exercises the presets through their public functions only, from the id list to profiles, reports
 * and planning hints. The catalogue tests pin order, exact matching and the independence of
 * returned copies. The report tests check one preset's numbers, and then compare every preset's
 * report under two launcher profiles. The admission test starts from a hint the library itself
 * produced and damages it in one way per case, so each refusal can be traced to a single edit. The
 * tests share no mutable state and can run in any order.
 */
#include "internal/command/stackpreset/stackpreset.h"
#include "internal/kernel/errors/errortest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::stackpreset {
namespace {

using testing::ElementsAre;

// Spelled out by hand instead of built from IDs(), so a renamed, added or moved preset fails a
// test. Both the JoinedIDs test and the refusal test compare with it; the space that ends the
// first literal is part of the expected separator.
const std::string allIDs =
    "velaric_runtime_repo, generated_docs_contract_repo, python_service, python_typescript_service, "
    "typescript_monorepo, typescript_workspace";

TEST(Catalog, IDsInFixedOrder) {
  EXPECT_EQ(JoinedIDs(), allIDs);
  for (const std::string& id : IDs()) EXPECT_TRUE(IsPresetID(id));
  // Near misses show that matching ignores neither case nor trailing space, and that an empty id
  // is not accepted.
  EXPECT_FALSE(IsPresetID("Python_service"));
  EXPECT_FALSE(IsPresetID("python_service "));
  EXPECT_FALSE(IsPresetID(""));
}

// Walks all ids, so a new row is covered without a change here. A row copied from another one
// without adapting its first command fails on the front() comparison.
TEST(Catalog, EveryPresetFirstSuggestsItself) {
  for (const std::string& id : IDs()) {
    auto [p, found] = ProfileFor(id);
    ASSERT_TRUE(found);
    // Has to be an ASSERT, because front() on an empty vector in the next check would be
    // undefined.
    ASSERT_FALSE(p.SuggestedCommands.empty());
    EXPECT_EQ(p.SuggestedCommands.front(), "corvane stack-preset --preset " + id);
    EXPECT_FALSE(p.ExpectedFiles.empty());
    EXPECT_THAT(p.Purpose, testing::StartsWith("Starter profile for "));
  }
}

// Some of the chosen lists are not in alphabetical order, for example "unit" before "typecheck"
// and "local-unit" before "credentialed-live", so sorting the lists on the way out would be
// noticed.
TEST(Catalog, KeepsStoredOrder) {
  auto [ws, found] = ProfileFor("typescript_workspace");
  ASSERT_TRUE(found);
  EXPECT_THAT(ws.StarterWitnessKinds, ElementsAre("contract", "falsification", "unit", "typecheck"));
  EXPECT_THAT(ws.SuggestedCommands, ElementsAre("corvane stack-preset --preset typescript_workspace",
                                                "corvane gradual-adoption-bootstrap --input tessal/bootstrap.json"));
  auto [pts, found2] = ProfileFor("python_typescript_service");
  ASSERT_TRUE(found2);
  EXPECT_THAT(pts.ExpectedFiles,
              ElementsAre("docs/contracts/repo-profile.v1.json", "docs/contracts/requirement-proof-bindings.v1.json",
                          "docs/specs/product-capability-spec.md", "package.json", "pyproject.toml"));
  auto [velaric, found3] = ProfileFor("velaric_runtime_repo");
  ASSERT_TRUE(found3);
  EXPECT_EQ(velaric.SuggestedCommands.size(), 3u);
  EXPECT_THAT(velaric.StarterEnvironmentClasses, ElementsAre("local-typecheck", "local-unit", "credentialed-live"));
}

// Besides the false flag, the profile must equal a default one, so no field of some other preset
// leaks into the answer.
TEST(Catalog, UnknownIDsAreNotFound) {
  EXPECT_FALSE(ProfileFor("rust_crate").second);
  EXPECT_EQ(ProfileFor("rust_crate").first, Profile{});
  EXPECT_FALSE(PlanningHintFor("rust_crate").second);
}

// Clears or extends one result of each function and then asks again. Had the functions handed out
// shared storage, the second calls would show three changed sizes or lists.
TEST(Catalog, HandsOutCopies) {
  auto [hint, found] = PlanningHintFor("python_service");
  ASSERT_TRUE(found);
  hint.StarterWitnessKinds.clear();
  auto [profile, found2] = ProfileFor("python_service");
  profile.ExpectedFiles.push_back("x");
  std::vector<std::string> ids = IDs();
  ids.clear();
  EXPECT_THAT(PlanningHintFor("python_service").first.StarterWitnessKinds,
              ElementsAre("contract", "falsification", "pytest"));
  EXPECT_EQ(ProfileFor("python_service").first.ExpectedFiles.size(), 3u);
  EXPECT_EQ(IDs().size(), 6u);
}

TEST(Report, TypeScriptWorkspace) {
  report::Record r = BuildWithRenderer("typescript_workspace", cliexec::Renderer());
  EXPECT_EQ(r.ReportID, "tessal.stack-preset.typescript_workspace");
  EXPECT_EQ(r.ReportKind, "tessal.stack-preset");
  EXPECT_EQ(r.State, report::RecordState::passed);
  EXPECT_EQ(r.Summary.at("expectedFileCount"), json::Value(3));
  EXPECT_EQ(r.Summary.at("starterEnvironmentClassCount"), json::Value(2));
  EXPECT_EQ(r.Summary.at("starterWitnessKindCount"), json::Value(4));
  // The ASSERT guards the indexed reads below it; the same holds for the rule results and
  // non-claims.
  ASSERT_EQ(r.Diagnostics.size(), 2u);
  EXPECT_EQ(r.Diagnostics[0].Key, "pathPolicy");
  EXPECT_EQ(r.Diagnostics[1].Key, "preset");
  ASSERT_EQ(r.RuleResults.size(), 1u);
  EXPECT_EQ(r.RuleResults[0].Message, "stack preset is deterministic and non-authoritative");
  ASSERT_EQ(r.NonClaims.size(), 4u);
  EXPECT_EQ(r.NonClaims[0], json::Value("Stack presets do not read repository state."));
  EXPECT_EQ(r.NonClaims[3], json::Value("Stack presets do not prove requirement coverage or rollout readiness."));
}

// Builds each report twice, undoes the one expected difference, and requires the rest to be
// identical.
TEST(Report, LauncherProfileChangesOnlyTheSuggestedCommands) {
  cliexec::Renderer npm = cliexec::AdmitLauncherProfile("npm_offline", "");
  for (const std::string& id : IDs()) {
    SCOPED_TRACE(id);
    json::Value plain = BuildWithRenderer(id, cliexec::Renderer()).JSONValue();
    json::Value viaNpm = BuildWithRenderer(id, npm).JSONValue();
    // The reference leads into viaNpm itself, so the assignment further down edits the report that
    // is finally compared. Index 1 relies on the preset diagnostic following pathPolicy.
    json::Object& preset = viaNpm.AsObject().at("diagnostics").AsList()[1].AsObject().at("value").AsObject();
    // The prefixes must be checked before the list is overwritten with the default launcher's
    // commands.
    for (const json::Value& line : preset.at("suggestedCommands").AsList()) {
      EXPECT_THAT(line.AsString(), testing::StartsWith("npm exec --offline -- corvane "));
    }
    preset["suggestedCommands"] =
        plain.AsObject().at("diagnostics").AsList()[1].AsObject().at("value").AsObject().at("suggestedCommands");
    // Comparing the encoded texts covers the whole record, including fields added later.
    EXPECT_EQ(stablejson::Marshal(viaNpm), stablejson::Marshal(plain));
  }
}

TEST(Report, UnknownPresetIsRefused) {
  EXPECT_EQ(errors::MessageOf([] { BuildWithRenderer("nope", cliexec::Renderer()); }),
            "--preset requires one of: " + allIDs);
}

TEST(PlanningHint, AdmitsOnlyTheExactHint) {
  // This preset has two primary languages, which the reordering case needs: it swaps items 0 and
  // 1, and a preset with one language has no item 1.
  json::Value good = PlanningHintFor("python_typescript_service").first.JSONValue();
  EXPECT_EQ(AdmitPlanningHint(good), PlanningHintFor("python_typescript_service").first);

  // The edit changes a copy of the valid hint in place, and want is the complete message expected
  // from the refusal.
  struct Case {
    std::string name;
    std::function<void(json::Value&)> edit;
    std::string want;
  };
  const std::string mismatch = "stack planning hint does not match its preset owner";
  std::vector<Case> cases = {
      {"not an object", [](json::Value& v) { v = json::List{}; }, "stack planning hint must be an object"},
      {"no preset id", [](json::Value& v) { v.AsObject().erase("presetId"); },
       "stack planning hint presetId must be non-empty text"},
      {"unknown preset", [](json::Value& v) { v.AsObject()["presetId"] = "rust_crate"; },
       "stack planning hint presetId is unknown"},
      {"an extra key", [](json::Value& v) { v.AsObject()["note"] = "x"; }, mismatch},
      {"a list reordered",
       [](json::Value& v) {
         auto& l = v.AsObject().at("primaryLanguages").AsList();
         std::swap(l[0], l[1]);
       },
       mismatch},
      {"a padded preset id", [](json::Value& v) { v.AsObject()["presetId"] = " python_typescript_service "; },
       mismatch},
      {"a list shortened", [](json::Value& v) { v.AsObject().at("starterWitnessKinds").AsList().pop_back(); },
       mismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case keeps one edit from carrying over into the next.
    json::Value v = good;
    c.edit(v);
    EXPECT_EQ(errors::MessageOf([&] { AdmitPlanningHint(v); }), c.want);
  }
}

}  // namespace
}  // namespace corvane::stackpreset
