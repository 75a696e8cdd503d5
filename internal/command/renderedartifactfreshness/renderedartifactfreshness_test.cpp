/*
 * Runs Build on documents made in memory and checks what comes back or what is thrown. A helper
 * makes one admissible, fresh artifact record, a second wraps records in an otherwise valid input,
 * and each table case changes that base before calling Build, so its outcome comes from its own
 * mutation. The first table compares whole error messages, the second the failure texts, exit code
 * and stale count, and the last test checks the layout of a finished report. Cases share no state,
 * because the loops make a new input each time.
 */
#include "internal/command/renderedartifactfreshness/renderedartifactfreshness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"

namespace corvane::renderedartifactfreshness {
namespace {

// Goes through decimal text, so num(1) is the JSON number 1 and not the text "1", which the
// "schemaVersion text" case expects to be refused.
json::Value num(int64_t n) { return json::Value::Number(std::to_string(n)); }
// Repeats one character 64 times to reach the length admission demands, so two digests differ
// exactly when their characters do. Pass a lowercase hex digit: the upper-case case below shows
// 'A' being refused.
std::string sha(char c) { return "sha256:" + std::string(64, c); }

// A fresh rendered view with presentation-only authority.
json::Object artifactFor(std::string_view id, std::string_view path) {
  // Each recorded value equals its current partner, so nothing has drifted. The four digest pairs
  // use different digits, 1 to 4, so a comparison that crossed two pairs would show up as drift in
  // the fresh case.
  return json::Object{{"artifactId", id},
                      {"artifactPath", path},
                      {"artifactKind", "rendered_view"},
                      {"artifactFormat", "markdown"},
                      {"authority", "presentation_only"},
                      {"sourceRefs", json::List{"spec/requirements.json"}},
                      {"recordedSourceDigest", sha('1')},
                      {"currentSourceDigest", sha('1')},
                      {"rendererId", "render.md"},
                      {"recordedRendererVersion", "1.2.0"},
                      {"currentRendererVersion", "1.2.0"},
                      {"recordedRendererDigest", sha('2')},
                      {"currentRendererDigest", sha('2')},
                      {"generationScopeId", "scope.docs"},
                      {"recordedGenerationScopeDigest", sha('3')},
                      {"currentGenerationScopeDigest", sha('3')},
                      {"recordedArtifactDigest", sha('4')},
                      {"currentArtifactDigest", sha('4')},
                      {"freshnessCheckRefs", json::List{"checks/render.json"}},
                      {"nonClaims", json::List{"Artifact claim."}}};
}

// Keeps the artifacts in the order given, which lets a test hand them over unsorted.
json::Value inputOf(json::List artifacts) {
  return json::Object{{"schemaVersion", num(1)},
                      {"freshnessSetId", "fresh.main"},
                      {"artifacts", std::move(artifacts)},
                      {"nonClaims", json::List{"Caller claim."}}};
}

// The reference points into `in`, so assignments through it edit the document itself. Use it
// before the list grows or shifts, and only for an index that exists.
json::Object& artifactAt(json::Value& in, size_t i) { return in.AsObject()["artifacts"].AsList()[i].AsObject(); }

// Build takes its document by value, so this const input is copied and the caller's own stays
// whole.
std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

// Reads the failure list by position: entry 1 of the diagnostics, after the artifact list that
// ReportShape reads at entry 0. Reordering the report's diagnostics would break this helper.
std::vector<std::string> failuresOf(const report::Record& r) {
  std::vector<std::string> out;
  for (const json::Value& v : r.Diagnostics.at(1).Value.AsList()) out.push_back(v.AsString());
  return out;
}

// Messages are compared in full, so these cases also fix which error wins and how its place is
// named.
TEST(RenderedArtifactFreshness, AdmissionRefusals) {
  struct Case {
    const char* name;
    std::function<void(json::Value&)> mutate;
    std::string want;  // empty: admitted
  };
  // Makes a mutator for one key of the first artifact. The value is captured by copy, so it
  // outlives this call; assigning through the key overwrites a known field or adds a new one, as
  // the "content" case needs.
  auto field = [](const char* key, json::Value v) { return [key, v](json::Value& in) { artifactAt(in, 0)[key] = v; }; };
  const Case cases[] = {
      {"not an object", [](json::Value& in) { in = nullptr; }, "rendered artifact freshness input must be an object"},
      {"schemaVersion text", [](json::Value& in) { in.AsObject()["schemaVersion"] = "1"; },
       "rendered artifact freshness schemaVersion must be 1"},
      {"no artifacts", [](json::Value& in) { in.AsObject()["artifacts"] = json::List{}; },
       "rendered artifact freshness artifacts must be a non-empty array"},
      {"first failure in array order wins",
       [](json::Value& in) {
         // Two faults at once: a bad authority in element 0 and a number as element 1. The
         // expected message is about a.one, so an element's fields are judged before a later
         // element's type.
         artifactAt(in, 0)["authority"] = "owner";
         in.AsObject()["artifacts"].AsList().push_back(7);
       },
       "rendered artifact freshness a.one authority must be one of: canonical_source, durable_meaning, lookup_only, "
       "presentation_only"},
      {"element not an object",
       [](json::Value& in) {
         // Inserted at the front, so the bad element has index 0. The message names it by
         // position, counted from zero, as a number has no artifactId to quote.
         in.AsObject()["artifacts"].AsList().insert(in.AsObject()["artifacts"].AsList().begin(), 7);
       },
       "rendered artifact freshness artifacts[0] must be an object"},
      {"unknown artifact key", field("content", "x"),
       "rendered artifact freshness artifact has unsupported field(s): content"},
      {"missing digest", [](json::Value& in) { artifactAt(in, 0).erase("currentArtifactDigest"); },
       "rendered artifact freshness a.one currentArtifactDigest must be sha256:<64 lowercase hex>"},
      {"upper-case digest", field("recordedSourceDigest", "sha256:" + std::string(64, 'A')),
       "rendered artifact freshness a.one recordedSourceDigest must be sha256:<64 lowercase hex>"},
      {"short digest", field("recordedSourceDigest", "sha256:" + std::string(63, 'a')),
       "rendered artifact freshness a.one recordedSourceDigest must be sha256:<64 lowercase hex>"},
      {"kind", field("artifactKind", "report"),
       "rendered artifact freshness a.one artifactKind must be one of: generated_lookup, rendered_view"},
      {"path escapes", field("artifactPath", "../out.md"),
       "rendered artifact freshness a.one artifactPath must not escape the repository root"},
      {"source refs not a list", field("sourceRefs", "spec"),
       "rendered artifact freshness a.one sourceRefs must be a sorted unique path array"},
      {"source refs empty", field("sourceRefs", json::List{}),
       "rendered artifact freshness a.one sourceRefs must be non-empty"},
      {"freshness refs unsorted", field("freshnessCheckRefs", json::List{"z", "a"}),
       "rendered artifact freshness a.one freshnessCheckRefs must be sorted and unique"},
      {"artifact nonClaims not a list", field("nonClaims", "x"),
       "rendered artifact freshness a.one nonClaims must be a sorted unique string array"},
      {"repeated id",
       [](json::Value& in) { in.AsObject()["artifacts"].AsList().push_back(artifactFor("a.one", "x.md")); },
       "rendered artifact freshness artifact ids must be sorted and unique"},
      {"repeated path",
       [](json::Value& in) { in.AsObject()["artifacts"].AsList().push_back(artifactFor("a.two", "docs/a.md")); },
       "rendered artifact freshness artifact paths must be unique"},
      {"set id", [](json::Value& in) { in.AsObject()["freshnessSetId"] = "set.20240101"; },
       "rendered artifact freshness freshnessSetId must not contain timestamp-like identity components"},
      {"empty nonClaims", [](json::Value& in) { in.AsObject()["nonClaims"] = json::List{}; },
       "rendered artifact freshness nonClaims must be non-empty"},
      {"caller repeats a fixed non-claim",
       [](json::Value& in) {
         // This sentence has to match one of the report's own fixed non-claims exactly; with other
         // wording the case would no longer produce a repeat.
         in.AsObject()["nonClaims"] =
             json::List{"Rendered artifact freshness reports do not execute renderers or generators."};
       },
       "rendered artifact freshness report nonClaims must be unique"},
  };
  // The input is rebuilt for each case because `mutate` edits it in place.
  for (const Case& c : cases) {
    json::Value in = inputOf({artifactFor("a.one", "docs/a.md")});
    c.mutate(in);
    EXPECT_EQ(errorOf(in), c.want) << c.name;
  }
}

// Drift is made by changing just the current side of a pair, and the recorded side stays as the
// base record has it.
TEST(RenderedArtifactFreshness, DriftAndAuthority) {
  struct Case {
    const char* name;
    std::function<void(json::Object&)> mutate;
    std::vector<std::string> want;
  };
  // Like the mutator maker in the test above, but it works on the artifact object directly.
  auto set = [](const char* key, json::Value v) { return [key, v](json::Object& a) { a[key] = v; }; };
  const Case cases[] = {
      {"fresh rendered view", [](json::Object&) {}, {}},
      {"same record as a generated lookup",
       set("artifactKind", "generated_lookup"),
       {"rendered or generated artifact must use lookup_only authority: a.one"}},
      {"lookup with lookup_only",
       [](json::Object& a) {
         // Both fields must change together: the kind alone fails, as the earlier generated lookup
         // case shows.
         a["artifactKind"] = "generated_lookup";
         a["authority"] = "lookup_only";
       },
       {}},
      {"canonical source always fails",
       set("authority", "canonical_source"),
       {"rendered or generated artifact must use presentation_only authority: a.one"}},
      {"durable meaning always fails",
       set("authority", "durable_meaning"),
       {"rendered or generated artifact must use presentation_only authority: a.one"}},
      {"renderer versions equal once trimmed", set("currentRendererVersion", "  1.2.0 "), {}},
      {"every drift",
       [](json::Object& a) {
         // Changes the current half of all five pairs. The expected messages stand in ascending
         // text order (digest, generation, renderer digest, renderer version, source), not in the
         // order of these assignments.
         a["currentSourceDigest"] = sha('a');
         a["currentRendererVersion"] = "1.3.0";
         a["currentRendererDigest"] = sha('b');
         a["currentGenerationScopeDigest"] = sha('c');
         a["currentArtifactDigest"] = sha('d');
       },
       {"rendered artifact digest drifted: a.one", "rendered artifact generation scope digest drifted: a.one",
        "rendered artifact renderer digest drifted: a.one", "rendered artifact renderer version drifted: a.one",
        "rendered artifact source digest drifted: a.one"}},
  };
  for (const Case& c : cases) {
    json::Value in = inputOf({artifactFor("a.one", "docs/a.md")});
    c.mutate(artifactAt(in, 0));
    auto [rec, exitCode] = Build(in);
    EXPECT_EQ(failuresOf(rec), c.want) << c.name;
    EXPECT_EQ(exitCode, c.want.empty() ? 0 : 1) << c.name;
    // Counts artifacts and not failures: the five drifts of the last case still give 1, and a
    // wrong authority alone also makes its artifact count.
    EXPECT_EQ(rec.Summary.at("staleArtifactCount").AsInteger(), c.want.empty() ? 0 : 1) << c.name;
  }
}

TEST(RenderedArtifactFreshness, ReportShape) {
  json::Object lookup = artifactFor("a.lookup", "docs/ids.json");
  lookup["artifactKind"] = "generated_lookup";
  lookup["authority"] = "lookup_only";
  // The one fault in this test: the recorded digest stays at '4' while the current one becomes
  // '9'. Kind and authority agree, so exactly one failure is expected.
  lookup["currentArtifactDigest"] = sha('9');
  // Given with b.view first, so finding a.lookup at index 0 below proves that the report sorts by
  // id.
  json::Value in = inputOf({artifactFor("b.view", "docs/b.md"), lookup});
  auto [rec, exitCode] = Build(in);
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(rec.ReportID, "fresh.main");
  const json::Object& s = rec.Summary;
  EXPECT_EQ(s.at("artifactCount").AsInteger(), 2);
  EXPECT_EQ(s.at("failureCount").AsInteger(), 1);
  EXPECT_EQ(s.at("generatedLookupCount").AsInteger(), 1);
  EXPECT_EQ(s.at("renderedViewCount").AsInteger(), 1);
  const json::List& artifacts = rec.Diagnostics.at(0).Value.AsList();
  ASSERT_EQ(artifacts.size(), 2u);
  EXPECT_EQ(artifacts[0].AsObject().at("artifactId").AsString(), "a.lookup");
  // The report carries seven entries per artifact, fewer than the twenty fields of the input
  // record.
  EXPECT_EQ(artifacts[0].AsObject().size(), 7u);
  ASSERT_EQ(rec.RuleResults.size(), 2u);
  // Rule results are read by position: the drift fails the first and leaves the second passed.
  // Failure keys are numbered from 001.
  EXPECT_EQ(rec.RuleResults[0].Status, "failed");
  EXPECT_EQ(rec.RuleResults[0].Diagnostics.at(0).Key, "failure.001");
  EXPECT_EQ(rec.RuleResults[1].Status, "passed");
  ASSERT_EQ(rec.NonClaims.size(), 6u);
  // The caller's own non-claim comes before the ones the report adds.
  EXPECT_EQ(rec.NonClaims[0].AsString(), "Caller claim.");
}

}  // namespace
}  // namespace corvane::renderedartifactfreshness
