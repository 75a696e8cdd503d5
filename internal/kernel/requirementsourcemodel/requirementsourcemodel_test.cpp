#include "internal/kernel/requirementsourcemodel/requirementsourcemodel.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/requirementsourcemodel/internal.h"

namespace corvane::requirementsourcemodel {
namespace {

MetadataFields allFields(const std::string& claimLevel = "advisory") {
  MetadataFields f;
  f.NonClaims = Own(std::vector<std::string>{});
  f.ExternalNonClaimRefs = Own(std::vector<std::string>{});
  f.ProofBindingRefs = Own(std::vector<std::string>{});
  f.OwnerID = Own(std::string("team.a"));
  f.ClaimLevel = Own(claimLevel);
  f.RiskClass = Own(std::string("low"));
  f.NonClaimRefs = Own(std::vector<std::string>{});
  f.Lifecycle = Own(Lifecycle{"active", {}, {}});
  f.Deferral = Own(std::optional<Deferral>());
  f.UpdatePolicy = Own(UpdatePolicy{"team.a", false, false});
  return f;
}

Member member(const std::string& id, MetadataFields fields = allFields()) {
  return Member{id, "The thing works.", std::move(fields)};
}

// A small valid draft; each case below changes one thing.
Draft minimal() {
  Draft d;
  d.SourceID = "demo.min";
  d.SpecPackagePath = "specs/min";
  d.SourceNonClaims = {"Nothing else is covered."};
  d.Groups = {Group{"RGRP-A", "", "", {}, {member("REQ-A-001"), member("REQ-A-002")}}};
  return d;
}

Scenario scenario(const std::string& id) {
  Scenario s;
  s.ScenarioID = id;
  s.RequirementIDs = {"REQ-A-001"};
  s.Preconditions = {"the store is empty"};
  s.ActionSequence = {"open the form", "submit", "submit"};
  s.ExpectedObservations = {"the order is stored"};
  return s;
}

// The placeholder test skips the pattern on ASCII text without any of the three
// words; over texts that put each word, its near misses and other-case or
// non-ASCII spellings at every offset of the first two blocks of the widest scan, it answers
// what the pattern answers.
TEST(Placeholder, ShortcutAnswersAsThePattern) {
  const RE2 pattern("(?i)\\b(?:fixme|todo|tbd)\\b");
  const std::vector<std::string> words = {"todo",
                                          "TODO",
                                          "ToDo",
                                          "tbd",
                                          "TBD",
                                          "fixme",
                                          "FixMe",
                                          "todos",
                                          "tbdx",
                                          "fixm",
                                          "tod",
                                          "tb",
                                          "to-do",
                                          "xtbd",
                                          "fix me",
                                          "\u212a",
                                          "\xc5\xbftodo",
                                          "t\xc3\xb6"
                                          "do",
                                          "\xff",
                                          "T",
                                          "f"};
  size_t found = 0;
  for (const std::string& word : words) {
    for (size_t offset = 0; offset < 72; ++offset) {
      for (const std::string& after : {std::string(), std::string(" ok"), std::string(30, 'a')}) {
        const std::string text = std::string(offset, offset % 3 ? 'a' : ' ') + word + after;
        const bool want = RE2::PartialMatch(text, pattern);
        found += want ? 1 : 0;
        ASSERT_EQ(re2pat::HasPlaceholder(text), want) << text;
        ASSERT_EQ(HasPlaceholder(text), want) << text;
      }
    }
  }
  EXPECT_GT(found, 100u);
}

TEST(Normalize, RefusesTheFirstProblemWithCodeAndPath) {
  using Edit = std::function<void(Draft&)>;
  struct Case {
    const char* name;
    Edit edit;
    std::string want;
  };
  Group& (*g0)(Draft&) = [](Draft& d) -> Group& { return d.Groups[0]; };
  std::vector<Case> cases = {
      {"no source non-claims", [](Draft& d) { d.SourceNonClaims.clear(); }, "empty_source_nonclaims: sourceNonClaims"},
      {"bad ref reported before bad text",
       [](Draft& d) {
         d.SourceNonClaimRefs = {"bad"};
         d.SourceNonClaims = {" x"};
       },
       "invalid_id: sourceNonClaimRefs[0]"},
      {"duplicate definitions",
       [](Draft& d) {
         d.NonClaimDefinitions = {{"NCL-A", "a"}, {"NCL-A", "b"}};
       },
       "duplicate_id: nonClaimDefinitions"},
      {"term kind in the wrong case",
       [](Draft& d) {
         d.Vocabulary = {{"TERM-A", "Action", "a", "b"}};
       },
       "invalid_term_kind: vocabulary[0].kind"},
      {"placeholder term definition",
       [](Draft& d) {
         d.Vocabulary = {{"TERM-A", "action", "TBD", "TBD"}};
       },
       "placeholder_text: vocabulary[0].definition"},
      {"empty profile",
       [](Draft& d) {
         d.Profiles = {{"RPROF-A", {}}};
       },
       "empty_profile: profiles[0].fields"},
      {"unused profile",
       [](Draft& d) {
         MetadataFields f;
         f.RiskClass = Own(std::string("low"));
         d.Profiles = {{"RPROF-A", f}};
       },
       "vacuous_profile: profiles[\"RPROF-A\"]"},
      {"dangling profile before vacuous stem",
       [&](Draft& d) {
         g0(d).ProfileID = "RPROF-NONE";
         g0(d).StatementStem = "The cart";
         g0(d).Members.pop_back();
       },
       "dangling_profile_ref: groups[0].profileId"},
      {"stem with one member",
       [&](Draft& d) {
         g0(d).StatementStem = "The cart";
         g0(d).Members.pop_back();
       },
       "vacuous_group_stem: groups[0].statementStem"},
      {"one requirement id twice across groups",
       [](Draft& d) {
         d.Groups.push_back(Group{"RGRP-B", "", "", {}, {member("REQ-A-001")}});
       },
       "duplicate_requirement_id: groups.members"},
      {"completion with tbd in any case", [&](Draft& d) { g0(d).Members[1].StatementCompletion = "Done, Tbd."; },
       "placeholder_text: groups[0].members[1].statementCompletion"},
      {"secret-like value across the stem and completion",
       [&](Draft& d) {
         g0(d).StatementStem = "The password";
         g0(d).Members[1].StatementCompletion = "= hunter2 stays set.";
       },
       "invalid_text: groups[0].members[1].statementCompletion"},
      {"secret-like completion under a stem before the member's own bad field",
       [&](Draft& d) {
         g0(d).StatementStem = "The cart";
         g0(d).Members[0].StatementCompletion = "keeps password=hunter2 set.";
         g0(d).Members[0].Fields.ClaimLevel.Value = "Blocking";
       },
       "invalid_text: groups[0].members[0].statementCompletion"},
      {"secret-like completion under a stem wins over its placeholder",
       [&](Draft& d) {
         g0(d).StatementStem = "The cart";
         g0(d).Members[1].StatementCompletion = "keeps token: abc, todo.";
       },
       "invalid_text: groups[0].members[1].statementCompletion"},
      {"join secret-like only after the member's own bad field",
       [&](Draft& d) {
         g0(d).StatementStem = "The password";
         g0(d).Members[1].StatementCompletion = "= hunter2 stays set.";
         g0(d).Members[1].Fields.ClaimLevel.Value = "Blocking";
       },
       "invalid_claim_level: groups[0].members[1].fields.claimLevel"},
      {"bad requirement id in a group", [&](Draft& d) { g0(d).Members[1].RequirementID = "REQ-"; },
       "invalid_id: groups[0].members[1].requirementId"},
      {"omitted deferral", [&](Draft& d) { g0(d).Members[0].Fields.Deferral = {}; },
       "metadata_partition_violation: groups[0].members[0].fields.deferral"},
      {"hidden payload in an absent field",
       [&](Draft& d) {
         g0(d).Members[0].Fields.OwnerID = Field<std::string>{false, "team.a"};
       },
       "hidden_field_payload: groups[0].members[0].fields.ownerId"},
      {"hidden payload in a member that states no field",
       [&](Draft& d) {
         d.Profiles = {Profile{"RPROF-A", allFields()}};
         g0(d).ProfileID = "RPROF-A";
         for (Member& m : g0(d).Members) m.Fields = MetadataFields{};
         g0(d).Members[1].Fields.Lifecycle = Field<Lifecycle>{false, Lifecycle{"active", {}, {}}};
       },
       "hidden_field_payload: groups[0].members[1].fields.lifecycle"},
      {"claim level spelled with a capital", [&](Draft& d) { g0(d).Members[0].Fields.ClaimLevel.Value = "Blocking"; },
       "invalid_claim_level: groups[0].members[0].fields.claimLevel"},
      {"empty deferral evidence",
       [&](Draft& d) { g0(d).Members[0].Fields.Deferral.Value = Deferral{"o", "r", "when", "e", "m", {}}; },
       "empty_collection: groups[0].members[0].fields.deferral.evidenceRefs"},
      {"profile and member both state claimLevel and ownerId",
       [&](Draft& d) {
         MetadataFields f;
         f.ClaimLevel = Own(std::string("advisory"));
         f.OwnerID = Own(std::string("team.a"));
         d.Profiles = {{"RPROF-A", f}};
         g0(d).ProfileID = "RPROF-A";
       },
       "metadata_partition_violation: groups[0].members[0].fields.claimLevel"},
      {"empty selector",
       [](Draft& d) {
         d.Derivations = {Derivation{"DRV-A",
                                     "plan",
                                     {"sha1", std::string(40, 'a'), "docs/a.md", std::string(64, 'b')},
                                     {5, 5},
                                     {"REQ-A-001"},
                                     {}}};
       },
       "invalid_byte_range: derivations[0].selector"},
      {"sha1 commit with 64 digits",
       [](Draft& d) {
         d.Derivations = {Derivation{"DRV-A",
                                     "plan",
                                     {"sha1", std::string(64, 'a'), "docs/a.md", std::string(64, 'b')},
                                     {0, 1},
                                     {"REQ-A-001"},
                                     {}}};
       },
       "invalid_commit_oid: derivations[0].sourceRef.commitOid"},
      {"derivation of an unknown requirement",
       [](Draft& d) {
         d.Derivations = {Derivation{"DRV-A",
                                     "plan",
                                     {"sha256", std::string(64, 'a'), "docs/a.md", std::string(64, 'b')},
                                     {0, 1},
                                     {"REQ-NONE"},
                                     {}}};
       },
       "dangling_requirement_ref: derivations[0].requirementIds"},
      {"duplicate scenarios",
       [](Draft& d) {
         d.Scenarios = {scenario("login-flow"), scenario("login-flow")};
       },
       "duplicate_id: scenarios"},
      {"bad scenario identity", [](Draft& d) { d.Scenarios = {scenario("a::b::c")}; },
       "invalid_id: scenarios[0].scenarioId"},
      {"undeclared parameter",
       [](Draft& d) {
         d.Scenarios = {scenario("s")};
         d.Scenarios[0].Preconditions = {"a user exists with role ${role}"};
       },
       "unknown_parameter_ref: scenarios[0]."},
      {"parameter no statement refers to, between two that are used",
       [](Draft& d) {
         d.Scenarios = {scenario("s")};
         d.Scenarios[0].Parameters = {"z", "n", "a"};
         d.Scenarios[0].ExpectedObservations = {"from ${a} to ${z}"};
         d.Scenarios[0].Examples = {{"EX-1", {{"a", "1"}, {"n", "2"}, {"z", "3"}}},
                                    {"EX-2", {{"a", "4"}, {"n", "5"}, {"z", "6"}}}};
       },
       "unused_parameter: scenarios[0]."},
      {"malformed reference",
       [](Draft& d) {
         d.Scenarios = {scenario("s")};
         d.Scenarios[0].Preconditions = {"cost is ${Amount}"};
       },
       "invalid_parameter_ref: scenarios[0]."},
      {"parameters without enough examples",
       [](Draft& d) {
         d.Scenarios = {scenario("s")};
         d.Scenarios[0].Parameters = {"n"};
         d.Scenarios[0].ExpectedObservations = {"count is ${n}"};
         d.Scenarios[0].Examples = {{"EX-1", {{"n", "1"}}}};
       },
       "insufficient_examples: scenarios[0].examples"},
      {"example missing a parameter",
       [](Draft& d) {
         d.Scenarios = {scenario("s")};
         d.Scenarios[0].Parameters = {"n"};
         d.Scenarios[0].ExpectedObservations = {"count is ${n}"};
         d.Scenarios[0].Examples = {{"EX-1", {{"n", "1"}}}, {"EX-2", {}}};
       },
       "example_parameter_mismatch: scenarios[0].examples[1].values"},
      {"instantiated contradiction",
       [](Draft& d) {
         d.Scenarios = {scenario("s")};
         d.Scenarios[0].Parameters = {"n"};
         d.Scenarios[0].ExpectedObservations = {"count is ${n}"};
         d.Scenarios[0].ForbiddenObservations = {"count is 3"};
         d.Scenarios[0].Examples = {{"EX-1", {{"n", "1"}}}, {"EX-2", {{"n", "3"}}}};
       },
       "contradictory_instantiated_observation: scenarios[0].expectedObservations"},
      {"scenario naming an undefined non-claim",
       [](Draft& d) {
         d.Scenarios = {scenario("s")};
         d.Scenarios[0].NonClaimRefs = {"NCL-Z"};
       },
       "dangling_nonclaim_ref: scenarios[\"s\"].nonClaimRefs"},
      {"unreferenced vocabulary",
       [](Draft& d) {
         d.Vocabulary = {{"TERM-A", "action", "a", "b"}};
       },
       "unreferenced_vocabulary: vocabulary[\"TERM-A\"]"},
      {"a reference repeating a direct non-claim",
       [&](Draft& d) {
         d.NonClaimDefinitions = {{"NCL-A", "same"}};
         g0(d).Members[0].Fields.NonClaims.Value = {"same"};
         g0(d).Members[0].Fields.NonClaimRefs.Value = {"NCL-A"};
       },
       "duplicate_effective_nonclaim: requirements[\"REQ-A-001\"].nonClaimRefs"},
      {"group without members",
       [&](Draft& d) {
         d.Groups.push_back(Group{"RGRP-B", "", "", {}, {}});
       },
       "group_member_budget_exceeded: groups[1].members"},
  };
  ASSERT_EQ(errors::MessageOf([&] { AssessWithLimits(minimal(), DefaultLimits()); }), "");
  for (const Case& c : cases) {
    Draft d = minimal();
    c.edit(d);
    EXPECT_EQ(errors::MessageOf([&] { AssessWithLimits(d, DefaultLimits()); }), c.want) << c.name;
  }
}

// A member's completion is tested for secret-like values only when the
// invariant (stem, one space, completion) is not clean, which is sound only if
// every completion the test flags also makes every invariant it ends flagged.
// Texts that put escapes, hidden scalars and cut escapes at the join, and a
// completion still unfolding after the last decoding round, keep that so.
TEST(Normalize, SecretLikeCompletionMakesTheInvariantSecretLike) {
  // Escapes nested deeper than the decoding rounds reach: flagged as still
  // unfolding, with no credential word in it.
  std::string unfolding = "plain \\u0061 text";
  for (int i = 0; i <= admit::maxSecretDecodePasses; ++i) {
    std::string escaped;
    for (char c : unfolding) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    unfolding = "\\u0020" + escaped;
  }
  const std::vector<std::string> stems = {"The cart",         "password",         "ends in a backslash \\",
                                          "ends in two \\\\", "cut escape \\u00", "cut surrogate \\uD83D",
                                          "hidden\u200b",     "soft\u00ad",       "escaped quote \\\"",
                                          "Bearer",           "https://user",     "no\xc3\xa9l"};
  // Each of these is secret-like on its own.
  const std::vector<std::string> completions = {"keeps password=hunter2.",
                                                "keeps pass\u00adword=hunter2.",
                                                "keeps \\u0070assword=hunter2.",
                                                "keeps \\\\u0070assword=hunter2.",
                                                "uses Bearer abcdefgh12345678",
                                                "holds ghp_abc123",
                                                "calls https://user:pw@host/",
                                                "\\u0074oken: x",
                                                "-----BEGIN RSA PRIVATE KEY-----",
                                                "sk-abcdefghijkl",
                                                unfolding};
  for (const std::string& completion : completions) {
    ASSERT_TRUE(admit::ContainsSecretLikeValue(completion)) << completion;
    for (const std::string& stem : stems)
      EXPECT_TRUE(admit::ContainsSecretLikeValue(stem + " " + completion)) << stem << " | " << completion;
  }
}

TEST(Canonical, ValueRules) {
  struct Case {
    std::function<void()> check;
    std::string want;  // empty when accepted
  };
  auto id = [](std::string v) { return [v] { canonicalID(v, "REQ-", "p"); }; };
  auto text = [](std::string v, bool allowEmpty = false) { return [=] { canonicalText(v, "p", allowEmpty, true); }; };
  auto path = [](std::string v) { return [v] { canonicalPath(v, "p"); }; };
  auto scenarioID = [](std::string v) { return [v] { canonicalScenarioID(v, "p"); }; };
  std::vector<Case> cases = {
      {id("REQ-EXAMPLE-001"), ""},
      {id("REQ-"), "invalid_id: p"},
      {id("req-EXAMPLE"), "invalid_id: p"},
      {id("REQ--A"), "invalid_id: p"},
      {id("REQ-2024-01-31"), "invalid_id: p"},
      {id("REQ-12345678"), "invalid_id: p"},
      {id(" REQ-A"), "invalid_id: p"},
      {text("Deploy step"), ""},
      {text("Deploy step "), "invalid_text: p"},
      {text("", true), ""},
      {text(""), "invalid_text: p"},
      {text("   ", true), "invalid_text: p"},
      {text("TODO: fill in"), "placeholder_text: p"},
      {text("see Tbd"), "placeholder_text: p"},
      {text("todo_list mastodon to-do"), ""},
      {text(" Deploy step"), "invalid_text: p"},
      {text("\tDeploy\nstep"), "invalid_text: p"},
      {text("Deploy\nstep"), ""},
      {text("Set password=hunter2 first"), "invalid_text: p"},
      {path("docs/spec.md"), ""},
      {path("docs//spec.md"), "invalid_path: p"},
      {path("./docs/spec.md"), "invalid_path: p"},
      {path("docs/"), "invalid_path: p"},
      {path("/docs/spec.md"), "invalid_path: p"},
      {path("docs/../spec.md"), "invalid_path: p"},
      {path(".."), "invalid_path: p"},
      {path("C:/docs"), "invalid_path: p"},
      {path("docs\\spec.md"), "invalid_path: p"},
      {scenarioID("login-flow"), ""},
      {scenarioID("ui.login::happy-path"), ""},
      {scenarioID("ui.login::"), "invalid_id: p"},
      {scenarioID("a::b::c"), "invalid_id: p"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string got;
    try {
      cases[i].check();
    } catch (const ValidationError& e) {
      got = e.message();
    }
    EXPECT_EQ(got, cases[i].want) << "case " << i;
  }
  EXPECT_EQ(normalizeIDs({"REQ-B", "REQ-A"}, "REQ-", "l", false), (std::vector<std::string>{"REQ-A", "REQ-B"}));
  EXPECT_THROW(normalizeIDs({"REQ-A", "REQ-A"}, "REQ-", "l", false), ValidationError);
  try {
    normalizeIDs({"REQ-A", "bad"}, "REQ-", "scenarios[0].requirementIds", false);
  } catch (const ValidationError& e) {
    EXPECT_EQ(e.message(), "invalid_id: scenarios[0].requirementIds[1]");
  }
  EXPECT_EQ(normalizeOrderedTexts({"Open the form", "Submit", "Submit"}, "l", false),
            (std::vector<std::string>{"Open the form", "Submit", "Submit"}));
  EXPECT_NO_THROW(normalizeIDs({"ext.owner"}, "", "l", false));
  EXPECT_THROW(normalizeIDs({"ext owner"}, "", "l", false), ValidationError);
}

// Each field id answers for its own field, by id and by its place in the id list.
TEST(Metadata, FieldPresenceFollowsTheIDList) {
  const std::vector<std::pair<std::string, void (*)(MetadataFields&)>> fields = {
      {"claimLevel", [](MetadataFields& f) { f.ClaimLevel.Present = true; }},
      {"deferral", [](MetadataFields& f) { f.Deferral.Present = true; }},
      {"externalNonClaimRefs", [](MetadataFields& f) { f.ExternalNonClaimRefs.Present = true; }},
      {"lifecycle", [](MetadataFields& f) { f.Lifecycle.Present = true; }},
      {"nonClaimRefs", [](MetadataFields& f) { f.NonClaimRefs.Present = true; }},
      {"nonClaims", [](MetadataFields& f) { f.NonClaims.Present = true; }},
      {"ownerId", [](MetadataFields& f) { f.OwnerID.Present = true; }},
      {"proofBindingRefs", [](MetadataFields& f) { f.ProofBindingRefs.Present = true; }},
      {"riskClass", [](MetadataFields& f) { f.RiskClass.Present = true; }},
      {"updatePolicy", [](MetadataFields& f) { f.UpdatePolicy.Present = true; }},
  };
  ASSERT_EQ(fields.size(), std::size(kMetadataFieldIDs));
  EXPECT_FALSE(anyFieldPresent(MetadataFields{}));
  EXPECT_EQ(presentFieldMask(MetadataFields{}), 0u);
  EXPECT_TRUE(isEmptyFieldSet(MetadataFields{}));
  for (const auto& [name, set] : fields) {
    MetadataFields f;
    set(f);
    EXPECT_TRUE(anyFieldPresent(f)) << name;
    EXPECT_FALSE(isEmptyFieldSet(f)) << name;
    for (size_t k = 0; k < std::size(kMetadataFieldIDs); ++k) {
      EXPECT_EQ(fieldPresentAt(f, k), name == kMetadataFieldIDs[k]) << name << " at " << k;
      EXPECT_EQ((presentFieldMask(f) >> k) & 1u, name == kMetadataFieldIDs[k] ? 1u : 0u) << name << " at " << k;
      EXPECT_EQ(fieldPresent(f, kMetadataFieldIDs[k]), name == kMetadataFieldIDs[k]) << name << " at " << k;
    }
  }
  // A value behind an absent field is not the empty field set either.
  const std::vector<std::pair<std::string, void (*)(MetadataFields&)>> hidden = {
      {"claimLevel", [](MetadataFields& f) { f.ClaimLevel.Value = "advisory"; }},
      {"deferral", [](MetadataFields& f) { f.Deferral.Value = Deferral{}; }},
      {"externalNonClaimRefs", [](MetadataFields& f) { f.ExternalNonClaimRefs.Value = {"x"}; }},
      {"lifecycle state", [](MetadataFields& f) { f.Lifecycle.Value.State = "active"; }},
      {"lifecycle replacements", [](MetadataFields& f) { f.Lifecycle.Value.ReplacementRequirementIDs = {"REQ-A"}; }},
      {"lifecycle evidence", [](MetadataFields& f) { f.Lifecycle.Value.EvidenceRefs = {"a.md"}; }},
      {"nonClaimRefs", [](MetadataFields& f) { f.NonClaimRefs.Value = {"NCL-A"}; }},
      {"nonClaims", [](MetadataFields& f) { f.NonClaims.Value = {"x"}; }},
      {"ownerId", [](MetadataFields& f) { f.OwnerID.Value = "team"; }},
      {"proofBindingRefs", [](MetadataFields& f) { f.ProofBindingRefs.Value = {"p"}; }},
      {"riskClass", [](MetadataFields& f) { f.RiskClass.Value = "low"; }},
      {"review owner", [](MetadataFields& f) { f.UpdatePolicy.Value.ReviewOwnerID = "team"; }},
      {"impact declaration", [](MetadataFields& f) { f.UpdatePolicy.Value.RequiresImpactDeclaration = true; }},
      {"proof binding review", [](MetadataFields& f) { f.UpdatePolicy.Value.RequiresProofBindingReview = true; }},
  };
  for (const auto& [name, set] : hidden) {
    MetadataFields f;
    set(f);
    EXPECT_EQ(isEmptyFieldSet(f), f == MetadataFields{}) << name;
    EXPECT_FALSE(isEmptyFieldSet(f)) << name;
  }
}

TEST(LifecyclePolicy, ListsEveryViolationInOrder) {
  auto violations = [](std::vector<std::pair<std::string, MetadataFields>> members) {
    Draft d = minimal();
    d.Groups[0].Members.clear();
    for (auto& [id, f] : members) d.Groups[0].Members.push_back(member(id, f));
    std::vector<std::string> out;
    for (const auto& v : AssessWithLimits(d, DefaultLimits()).Violations())
      out.push_back(v.Code + " " + v.Path + (v.RelatedRequirementID.empty() ? "" : " -> " + v.RelatedRequirementID));
    return out;
  };
  MetadataFields blocking = allFields("blocking");
  MetadataFields deferredNull = allFields("deferred");
  MetadataFields superseded = allFields();
  superseded.Lifecycle.Value = Lifecycle{"superseded", {"REQ-B"}, {}};
  MetadataFields deprecatedBlocking = allFields("blocking");
  deprecatedBlocking.Lifecycle.Value = Lifecycle{"deprecated", {}, {}};
  std::vector<std::string> got =
      violations({{"REQ-B", superseded}, {"REQ-A", blocking}, {"REQ-C", deferredNull}, {"REQ-D", deprecatedBlocking}});
  std::vector<std::string> want = {
      "missing_proof_binding requirements[\"REQ-A\"].proofBindingRefs",
      "impact_review_required requirements[\"REQ-A\"].updatePolicy.requiresImpactDeclaration",
      "proof_binding_review_required requirements[\"REQ-A\"].updatePolicy.requiresProofBindingReview",
      "missing_lifecycle_evidence requirements[\"REQ-B\"].lifecycle.evidenceRefs",
      "self_replacement requirements[\"REQ-B\"].lifecycle.replacementRequirementIds -> REQ-B",
      "inactive_replacement requirements[\"REQ-B\"].lifecycle.replacementRequirementIds -> REQ-B",
      "missing_deferral requirements[\"REQ-C\"].deferral",
      "missing_lifecycle_evidence requirements[\"REQ-D\"].lifecycle.evidenceRefs",
      "nonactive_blocking_requirement requirements[\"REQ-D\"].claimLevel",
  };
  EXPECT_EQ(got, want);

  // Strict mode turns the first violation into the error.
  Draft d = minimal();
  d.Groups[0].Members[0].Fields = blocking;
  try {
    NormalizeWithLimits(d, DefaultLimits());
    ADD_FAILURE();
  } catch (const ValidationError& e) {
    EXPECT_EQ(e.message(), "missing_proof_binding: requirements[\"REQ-A-001\"].proofBindingRefs");
  }
  Assessment a = AssessWithLimits(d, DefaultLimits());
  EXPECT_FALSE(a.Model().second);
  EXPECT_TRUE(a.Summary().second);
  EXPECT_EQ(a.Summary().first.BlockingRequirementCount, 1);
  EXPECT_EQ(a.Summary().first.ActiveRequirementCount, 2);
}

TEST(Limits, ValidateAndPreflight) {
  EXPECT_NO_THROW(ValidateLimits(DefaultLimits()));
  struct Case {
    std::function<void(Limits&)> edit;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {[](Limits& l) { l.MaxGroups = 0; }, "invalid_limit: limits.maxGroups"},
           {[](Limits& l) { l.MaxScenarios = 8193; }, "invalid_limit: limits.maxScenarios"},
           {[](Limits& l) { l.MaxDefinitions = l.MaxTerms = 0; }, "invalid_limit: limits.maxDefinitions"},
       }) {
    Limits l = DefaultLimits();
    c.edit(l);
    try {
      ValidateLimits(l);
      ADD_FAILURE() << c.want;
    } catch (const ValidationError& e) {
      EXPECT_EQ(e.message(), c.want);
    }
  }
  Limits small = DefaultLimits();
  small.MaxMembersPerGroup = 2;
  small.MaxMembers = 5;
  Draft d = minimal();
  d.Groups = {Group{"RGRP-A", "", "", {}, {member("REQ-A"), member("REQ-B")}},
              Group{"RGRP-B", "", "", {}, {member("REQ-C"), member("REQ-D")}},
              Group{"RGRP-C", "", "", {}, {member("REQ-E"), member("REQ-F")}}};
  EXPECT_EQ(errors::MessageOf([&] { AssessWithLimits(d, small); }), "member_budget_exceeded: groups.members");
  d.Groups[0].Members.push_back(member("REQ-G"));
  EXPECT_EQ(errors::MessageOf([&] { AssessWithLimits(d, small); }), "group_member_budget_exceeded: groups[0].members");
}

TEST(Budgets, EstimateWithoutBuilding) {
  Draft d;
  d.SourceID = "abcdef";
  d.SpecPackagePath = "0123456789";
  d.SourceNonClaims = {std::string(20, 'x')};
  ProjectionCost c = estimateExpandedProjectionCost(d, DefaultLimits());
  EXPECT_EQ(c.Items, 16u);
  EXPECT_EQ(c.TextBytes, 96u);

  // Members under a profile that states some fields, beside members of a group
  // without one; the origins and member edges of each member add up to these.
  Draft grouped = minimal();
  MetadataFields some;
  some.OwnerID = Own(std::string("team.profile"));
  some.NonClaimRefs = Own(std::vector<std::string>{"NCL-A"});
  grouped.Profiles = {Profile{"RPROF-SOME", some}};
  MetadataFields rest = allFields();
  rest.OwnerID = {};
  rest.NonClaimRefs = {};
  rest.Lifecycle = Own(Lifecycle{"superseded", {"REQ-A-001"}, {"docs/why.md"}});
  grouped.Groups.push_back(Group{"RGRP-PROFILED",
                                 "RPROF-SOME",
                                 "The stem",
                                 {"premise"},
                                 {Member{"REQ-B-001", "first", rest}, Member{"REQ-B-0002", "second", rest}}});
  ProjectionCost g = estimateExpandedProjectionCost(grouped, DefaultLimits());
  EXPECT_EQ(g.Items, 828u);
  EXPECT_EQ(g.TextBytes, 4564u);

  // Two groups of 3500 members that state nothing pass every earlier budget and
  // exceed the expanded item budget.
  Draft big;
  big.SourceID = "s";
  big.SpecPackagePath = "p";
  big.SourceNonClaims = {"n"};
  for (int g = 0; g < 2; ++g) {
    Group group{"RGRP-" + std::to_string(g), "", "", {}, {}};
    for (int m = 0; m < 3500; ++m)
      group.Members.push_back(Member{"REQ-" + std::to_string(g) + "-" + std::to_string(m), "x", {}});
    big.Groups.push_back(std::move(group));
  }
  EXPECT_EQ(errors::MessageOf([&] { AssessWithLimits(big, DefaultLimits()); }), "expanded_item_budget_exceeded: draft");

  Draft s = minimal();
  Scenario sc = scenario("s");
  sc.Examples = std::vector<Example>(4);
  sc.ExpectedObservations = {"a", "b"};
  sc.ForbiddenObservations = {"c"};
  s.Scenarios = {sc};
  EXPECT_EQ(estimateScenarioEvaluationCost(s).Items, 12u);
  Scenario refs = scenario("t");
  refs.ExpectedObservations = {"x ${a} y"};
  refs.Examples = {{"EX-1", {{"a", "1"}}}, {"EX-2", {{"a", "22"}}}, {"EX-3", {{"a", "333"}}}, {"EX-4", {}}};
  s.Scenarios = {refs};
  EXPECT_EQ(estimateScenarioEvaluationCost(s).TextBytes, 26u);
  EXPECT_EQ(draftTextBytes(Draft{"\xC3\xA9\xC3\xA9"
                                 "abcdefgh",
                                 "",
                                 {},
                                 {},
                                 {},
                                 {},
                                 {},
                                 {},
                                 {},
                                 {}}),
            12u);
}

// An example's values are held in name order, each name once: a draft that
// gives them out of order, or a name twice, is read as a map of them would
// read it (the first value of a name kept), and instantiates by name.
TEST(Normalize, ExampleValuesAreKeptInNameOrderWithTheFirstOfARepeat) {
  Draft d = minimal();
  Scenario s = scenario("s");
  s.Parameters = {"b", "a"};
  s.ExpectedObservations = {"${a} then ${b}"};
  s.ForbiddenObservations = {"1 then 2"};
  s.Examples = {{"EX-2", {{"b", "2"}, {"a", "9"}, {"a", "8"}}}, {"EX-1", {{"b", "4"}, {"a", "3"}}}};
  d.Scenarios = {s};
  const Model m = NormalizeWithLimits(d, DefaultLimits());
  const std::vector<Example>& examples = m.ScenariosView()[0].Examples;
  ASSERT_EQ(examples.size(), 2u);
  EXPECT_EQ(examples[0].Values, (ExampleValues{{"a", "3"}, {"b", "4"}}));
  EXPECT_EQ(examples[1].Values, (ExampleValues{{"a", "9"}, {"b", "2"}}));
  // "9 then 2" is the kept value's instantiation; "1 then 2" is forbidden only
  // where an example makes it.
  s.Examples[0].Values = {{"b", "2"}, {"a", "1"}, {"a", "9"}};
  d.Scenarios = {s};
  EXPECT_EQ(errors::MessageOf([&] { NormalizeWithLimits(d, DefaultLimits()); }),
            "contradictory_instantiated_observation: scenarios[0].expectedObservations");
}

// An expected and a forbidden observation contradict where one example makes
// them the same text, whichever of the two lists is the longer and whichever
// side holds the parameter reference.
TEST(Normalize, InstantiatedContradictionsAreFoundFromEitherList) {
  struct Case {
    const char* name;
    std::vector<std::string> expected;
    std::vector<std::string> forbidden;
    bool contradicts;
  };
  const std::vector<Case> cases = {
      {"reference among more expected", {"a", "count is ${n}", "z"}, {"count is 3"}, true},
      {"reference among more forbidden", {"count is 3"}, {"a", "count is ${n}", "z"}, true},
      {"reference in the shorter expected", {"count is ${n}"}, {"a", "b", "count is 3"}, true},
      {"references on both sides", {"${n} left", "a"}, {"3 left", "b"}, true},
      {"no example makes them meet", {"count is ${n}"}, {"count is 2", "x", "y"}, false},
      {"no forbidden observation", {"a", "count is ${n}"}, {}, false},
  };
  for (const Case& c : cases) {
    Draft d = minimal();
    Scenario s = scenario("s");
    s.Parameters = {"n"};
    s.ExpectedObservations = c.expected;
    s.ForbiddenObservations = c.forbidden;
    if (c.forbidden.size() > 1) s.ForbiddenObservations.push_back("uses ${n}");
    s.Examples = {{"EX-1", {{"n", "1"}}}, {"EX-2", {{"n", "3"}}}};
    d.Scenarios = {s};
    EXPECT_EQ(errors::MessageOf([&] { NormalizeWithLimits(d, DefaultLimits()); }),
              c.contradicts ? "contradictory_instantiated_observation: scenarios[0].expectedObservations" : "")
        << c.name;
  }
}

// The model keeps groups and profiles and builds the expanded projections on
// request: requirements take a profile's fields, origins name the owner of
// each field, and edges come out sorted.
TEST(Model, BuildsExpandedProjectionsFromGroupsAndProfiles) {
  Draft d = minimal();
  MetadataFields profile = allFields();
  profile.NonClaimRefs = Own(std::vector<std::string>{"NCL-A"});
  profile.OwnerID = Own(std::string("team.p"));
  d.NonClaimDefinitions = {{"NCL-A", "Load is not covered."}};
  d.Profiles = {Profile{"RPROF-B", profile}};
  d.Groups.insert(d.Groups.begin(),
                  Group{"RGRP-B",
                        "RPROF-B",
                        "The form",
                        {"A user is signed in."},
                        {Member{"REQ-B-002", "keeps drafts.", {}}, Member{"REQ-B-001", "checks fields.", {}}}});
  Model m = NormalizeWithLimits(d, DefaultLimits());

  std::vector<AtomicRequirement> reqs = m.Requirements();
  ASSERT_EQ(reqs.size(), 4u);
  ASSERT_EQ(m.RequirementCount(), 4);
  std::vector<std::string> ids;
  for (int64_t i = 0; i < m.RequirementCount(); ++i) {
    EXPECT_EQ(m.RequirementAt(i), reqs[static_cast<size_t>(i)]);
    EXPECT_EQ(m.RequirementIDAt(i), reqs[static_cast<size_t>(i)].RequirementID);
    EXPECT_EQ(m.NonClaimRefsAt(i), reqs[static_cast<size_t>(i)].NonClaimRefs);
    EXPECT_EQ(m.OwnerIDAt(i), reqs[static_cast<size_t>(i)].OwnerID);
    EXPECT_EQ(m.ClaimLevelAt(i), reqs[static_cast<size_t>(i)].ClaimLevel);
    EXPECT_EQ(m.NonClaimsAt(i), reqs[static_cast<size_t>(i)].NonClaims);
    EXPECT_EQ(m.ProofBindingRefsAt(i), reqs[static_cast<size_t>(i)].ProofBindingRefs);
    EXPECT_EQ(m.ExternalNonClaimRefsAt(i), reqs[static_cast<size_t>(i)].ExternalNonClaimRefs);
    EXPECT_EQ(m.SharedPremisesAt(i), reqs[static_cast<size_t>(i)].SharedPremises);
    EXPECT_EQ(m.InvariantAt(i), reqs[static_cast<size_t>(i)].Invariant);
    ids.push_back(reqs[static_cast<size_t>(i)].RequirementID);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"REQ-A-001", "REQ-A-002", "REQ-B-001", "REQ-B-002"}));
  EXPECT_EQ(m.RequirementIDs(), ids);
  EXPECT_EQ(reqs[2].Invariant, "The form checks fields.");
  EXPECT_EQ(reqs[2].SharedPremises, (std::vector<std::string>{"A user is signed in."}));
  EXPECT_EQ(reqs[2].OwnerID, "team.p");
  EXPECT_EQ(reqs[2].NonClaimRefs, (std::vector<std::string>{"NCL-A"}));
  EXPECT_EQ(reqs[0].OwnerID, "team.a");
  EXPECT_EQ(m.Atomic().Requirements, reqs);

  LayoutProjection layout = m.Layout();
  ASSERT_EQ(layout.Groups.size(), 2u);
  EXPECT_EQ(layout.Groups[1].Members[0].RequirementID, "REQ-B-001");
  EXPECT_EQ(layout.Groups[1].Members[0].Fields, MetadataFields{});
  ASSERT_EQ(layout.Origins.size(), 4u);
  EXPECT_EQ(layout.Origins[3].GroupID, "RGRP-B");
  EXPECT_EQ(layout.Origins[3].FieldOwners[4], (FieldOwner{"nonClaimRefs", "profile", "RPROF-B"}));
  EXPECT_EQ(layout.Origins[0].FieldOwners[4], (FieldOwner{"nonClaimRefs", "member", "REQ-A-001"}));

  std::vector<std::string> edges;
  for (const ReferenceEdge& e : m.References().Edges)
    edges.push_back(e.Kind + " " + e.From.Kind + ":" + e.From.ID + " " + e.To.Kind + ":" + e.To.ID);
  EXPECT_EQ(edges, (std::vector<std::string>{
                       "group_member group:RGRP-A requirement:REQ-A-001",
                       "group_member group:RGRP-A requirement:REQ-A-002",
                       "group_member group:RGRP-B requirement:REQ-B-001",
                       "group_member group:RGRP-B requirement:REQ-B-002",
                       "group_profile group:RGRP-B profile:RPROF-B",
                       "requirement_nonclaim requirement:REQ-B-001 nonclaim:NCL-A",
                       "requirement_nonclaim requirement:REQ-B-002 nonclaim:NCL-A",
                   }));

  Draft other = d;
  other.Groups[0].Members[0].StatementCompletion = "keeps old drafts.";
  EXPECT_FALSE(NormalizeWithLimits(other, DefaultLimits()) == m);
}

// ReferenceEdgesEqual answers as the built edges compare, where two sources
// hold the same number of edges but pair their ends otherwise, and where they
// differ only outside the edges.
TEST(Model, ReferenceEdgesEqualAnswersAsTheBuiltEdges) {
  auto withRefs = [](std::vector<std::string> a, std::vector<std::string> b) {
    Draft d = minimal();
    d.NonClaimDefinitions = {{"NCL-A", "Load is not covered."}};
    d.SourceNonClaimRefs = {"NCL-A"};
    d.Vocabulary = {{"TERM-A", "subject", "cart", "The items."}, {"TERM-B", "subject", "shelf", "The rack."}};
    d.Scenarios = {scenario("scn.a"), scenario("scn.b")};
    d.Scenarios[0].VocabularyRefs = std::move(a);
    d.Scenarios[1].VocabularyRefs = std::move(b);
    return d;
  };
  const Draft base = withRefs({"TERM-A"}, {"TERM-B"});
  Draft otherText = base;
  otherText.Groups[0].Members[0].StatementCompletion = "keeps old drafts.";
  Draft otherSource = base;
  otherSource.SourceID = "demo.other";
  Draft otherRequirement = base;
  otherRequirement.Scenarios[1].RequirementIDs = {"REQ-A-002"};
  struct Case {
    const char* name;
    Draft other;
    bool equal;
  };
  const Case cases[] = {
      {"same", base, true},
      {"differs outside the edges", otherText, true},
      {"ends paired otherwise", withRefs({"TERM-B"}, {"TERM-A"}), false},
      {"one edge more", withRefs({"TERM-A", "TERM-B"}, {"TERM-B"}), false},
      {"another source id at a source edge's end", otherSource, false},
      {"a scenario names another requirement", otherRequirement, false},
  };
  const Model a = NormalizeWithLimits(base, DefaultLimits());
  for (const Case& c : cases) {
    const Model b = NormalizeWithLimits(c.other, DefaultLimits());
    EXPECT_EQ(a.ReferenceEdgesEqual(b), c.equal) << c.name;
    EXPECT_EQ(b.ReferenceEdgesEqual(a), c.equal) << c.name;
    EXPECT_EQ(a.References().Edges == b.References().Edges, c.equal) << c.name;
  }
}

// A member whose fields equal the member's before it shares that member's
// record; any other member, an equal one further on included, keeps its own,
// and every requirement still reads its own values.
TEST(Model, AdjacentMembersWithEqualFieldsShareOneRecord) {
  Draft d = minimal();
  MetadataFields other = allFields();
  other.OwnerID = Own(std::string("team.b"));
  d.Groups[0].Members = {member("REQ-A-001"), member("REQ-A-002"), member("REQ-A-003", other), member("REQ-A-004")};
  Model m = NormalizeWithLimits(d, DefaultLimits());
  const auto& members = m.GroupsView()[0].Members;
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0].Fields.get(), members[1].Fields.get());
  EXPECT_NE(members[1].Fields.get(), members[2].Fields.get());
  EXPECT_NE(members[2].Fields.get(), members[3].Fields.get());
  EXPECT_NE(members[0].Fields.get(), members[3].Fields.get());
  std::vector<std::string> owners;
  for (int64_t i = 0; i < m.RequirementCount(); ++i) owners.push_back(m.OwnerIDAt(i));
  EXPECT_EQ(owners, (std::vector<std::string>{"team.a", "team.a", "team.b", "team.a"}));
  EXPECT_EQ(m.Layout().Groups[0].Members[2].Fields, other);
}

TEST(Model, AccessorsHandOutCopies) {
  Draft d = minimal();
  d.Groups[0].Members[1].Fields.Deferral = Own(std::optional<Deferral>());
  Model m = NormalizeWithLimits(d, DefaultLimits());
  std::vector<AtomicRequirement> reqs = m.Requirements();
  reqs.push_back(reqs[0]);
  reqs[0].NonClaims.push_back("changed");
  EXPECT_EQ(m.Requirements().size(), 2u);
  EXPECT_TRUE(m.Requirements()[0].NonClaims.empty());
  LayoutProjection layout = m.Layout();
  EXPECT_TRUE(layout.Groups[0].Members[1].Fields.Deferral.Present);
  EXPECT_FALSE(layout.Groups[0].Members[1].Fields.Deferral.Value.has_value());
  ASSERT_EQ(layout.Origins[0].FieldOwners.size(), 10u);
  EXPECT_EQ(layout.Origins[0].FieldOwners[0].FieldID, "claimLevel");
  EXPECT_EQ(layout.Origins[0].FieldOwners[0].OwnerKind, "member");
  std::vector<std::string> states = LifecycleStates();
  states.clear();
  EXPECT_EQ(LifecycleStates().size(), 4u);
  EXPECT_EQ(ErrorCode(errors::Error("other")), "");
  EXPECT_EQ(ErrorCode(ValidationError("duplicate_id", "x")), "duplicate_id");
  EXPECT_EQ(ValidationError("empty_source_nonclaims", "sourceNonClaims").message(),
            "empty_source_nonclaims: sourceNonClaims");
  // Normalizing the same draft twice gives equal models.
  EXPECT_TRUE(NormalizeWithLimits(d, DefaultLimits()) == m);
}

// A model remembers the limits it was normalized under; equality looks only at
// the projections, so the same draft under other limits gives an equal model.
TEST(Model, RemembersTheLimitsItWasNormalizedUnder) {
  Limits narrower = DefaultLimits();
  narrower.MaxMembers = 2;
  Model wide = NormalizeWithLimits(minimal(), DefaultLimits());
  Model narrow = AssessWithLimits(minimal(), narrower).Model().first;
  EXPECT_TRUE(wide.NormalizedUnder(DefaultLimits()));
  EXPECT_FALSE(wide.NormalizedUnder(narrower));
  EXPECT_TRUE(narrow.NormalizedUnder(narrower));
  EXPECT_TRUE(wide == narrow);
  Model copy = wide;
  EXPECT_TRUE(copy.NormalizedUnder(DefaultLimits()));
  EXPECT_FALSE(Model().NormalizedUnder(DefaultLimits()));
  EXPECT_FALSE(Model() == wide);
}

TEST(Scenarios, ReferencesAgainstAModel) {
  Draft d = minimal();
  d.Scenarios = {scenario("scn.a")};
  Model m = NormalizeWithLimits(d, DefaultLimits());
  auto message = [&](ScenarioReference r) {
    try {
      AdmitScenarioReference(m, r);
      return std::string();
    } catch (const ValidationError& e) {
      return e.message();
    }
  };
  EXPECT_EQ(message({"demo.min", "REQ-A-001", "scn.a"}), "");
  EXPECT_EQ(message({"demo.min", "REQ-A-001", "scn.missing"}), "");
  EXPECT_EQ(message({"demo.min", "REQ-A-002", "scn.a"}), "scenario_requirement_mismatch: reference.requirementId");
  EXPECT_EQ(message({"demo.min ", "REQ-A-001", "scn.a"}), "invalid_id: reference.sourceId");
  EXPECT_EQ(message({"demo.other", "REQ-A-001", "scn.a"}), "scenario_source_mismatch: reference.sourceId");
  EXPECT_EQ(message({"demo.min", "REQ-A-009", "scn.a"}), "unknown_requirement: reference.requirementId");
  ScenarioResolution r = ResolveScenario(m, {"demo.min", "REQ-A-001", "scn.a"}, true);
  ASSERT_TRUE(r.Body.has_value());
  EXPECT_EQ(r.Body->ActionSequence, (std::vector<std::string>{"open the form", "submit", "submit"}));
  EXPECT_EQ(instantiateScenarioObservation("v ${a} ${b}", {{"a", "${b}"}}), "v ${b} ${b}");
}

TEST(NonClaims, ResolvedScopesAndDefinitions) {
  std::map<std::string, std::string, std::less<>> statements = {{"NCL-A", "a"}, {"NCL-B", "a"}};
  auto message = [&](std::vector<std::string> direct, std::vector<std::string> refs) {
    try {
      ValidateResolvedNonClaimScope(direct, refs, statements);
      return std::string();
    } catch (const ValidationError& e) {
      return e.message();
    }
  };
  EXPECT_EQ(message({}, {}), "");
  EXPECT_EQ(message({"b", "a"}, {}), "noncanonical_nonclaim_scope: nonClaimRefs");
  EXPECT_EQ(message({}, {"NCL-A", "NCL-B"}), "duplicate_effective_nonclaim: nonClaimRefs");
  EXPECT_EQ(message({"0", "a", "z"}, {"NCL-A"}), "duplicate_effective_nonclaim: nonClaimRefs");
  EXPECT_EQ(message({"0", "b", "z"}, {"NCL-A"}), "");
  EXPECT_EQ(message({}, {"NCL-Z"}), "dangling_nonclaim_ref: nonClaimRefs");
  std::vector<NonClaimDefinition> many(4097, {"NCL-A", "a"});
  try {
    NormalizeNonClaimDefinitions(many);
    ADD_FAILURE();
  } catch (const ValidationError& e) {
    EXPECT_EQ(e.message(), "definition_budget_exceeded: nonClaimDefinitions");
  }
  EXPECT_EQ(NormalizeNonClaimDefinitions({{"NCL-B", "b"}, {"NCL-A", "a"}})[0].NonClaimID, "NCL-A");

  Draft d = minimal();
  d.SourceNonClaims = {"b"};
  d.SourceNonClaimRefs = {"NCL-A"};
  d.NonClaimDefinitions = {{"NCL-A", "a"}};
  EXPECT_EQ(NormalizeWithLimits(d, DefaultLimits()).ResolvedSourceNonClaims(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace corvane::requirementsourcemodel
