/*
 * Tests Build and Write on small documents made by string pasting: claimText makes one claim,
 * boundaryWith sets claims into an otherwise valid document and replaces chosen members. One group
 * checks reports, covering counts, failure texts with their keys, and exit codes, and compares
 * three ways of producing the same bytes. The other group checks refusals, where the exact message
 * shows which fault admission met first. Since the base document passes, a failure in a case comes
 * from the claims or overrides that the case supplies.
 */
#include "internal/command/specoverviewclaims/specoverviewclaims.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::specoverviewclaims {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 32 << 20); }

// 7 characters of prefix and 64 of hex, the 71 that admission asks for.
const std::string kDigest = "sha256:" + std::string(64, 'a');

// id and kind are put inside quotes, while cited is pasted as raw JSON and must be a whole array
// such as ["REQ-A"]. extra goes right before the closing brace, so it has to start with a comma.
std::string claimText(const std::string& id, const std::string& kind, const std::string& cited,
                      const std::string& extra = "") {
  return R"({"claimId":")" + id + R"(","lineNumber":3,"lineDigest":")" + kDigest + R"(","claimKind":")" + kind +
         R"(","detectedMarkers":["must"],"citedRequirementIds":)" + cited +
         R"(,"dispositionRationale":" States behaviour. ","nonClaims":["Only this line."])" + extra + "}";
}

// A boundary document with the given claims; each of `overrides` ("key":value,
// ...) replaces the member of that key.
json::Value boundaryWith(const std::string& claims, const std::string& overrides) {
  // Both paths lie under specs/demo, so the path rule passes until an override changes one of the
  // three. REQ-A and REQ-B are the known ids; the tests use REQ-Y and REQ-Z as unknown ones.
  json::Value v = decode(R"({"schemaVersion":1,"boundaryId":"demo.overview","sourceId":"demo.source",)"
                         R"("specPackagePath":"specs/demo","overviewPath":"specs/demo/overview.md",)"
                         R"("requirementsPath":"specs/demo/requirements.v2.json","requirementIds":["REQ-A","REQ-B"],)"
                         R"("extractionRefs":["tools/extract.json"],"nonClaims":["Extraction is the caller's."],)"
                         R"("claims":)" +
                         claims + "}");
  if (overrides.empty()) return v;
  // Kept in a named variable because the loop below walks an object inside it; a temporary could
  // be gone before the loop starts.
  const json::Value patch = decode("{" + overrides + "}");
  // A member is replaced whole, and a key the base lacks is added, which is how the "zzz" case
  // gets its unsupported field.
  for (const auto& [k, value] : patch.AsObject()) v.AsObject()[k] = value;
  return v;
}

// Joins key and value, as in "failure.001=overviewPath must equal ...", so one comparison covers
// numbering, text and order.
std::vector<std::string> diagnosticValues(const report::RuleResult& rule) {
  std::vector<std::string> out;
  for (const auto& d : rule.Diagnostics) out.push_back(d.Key + "=" + d.Value.AsString());
  return out;
}

TEST(Build, PassesAndCounts) {
  // A heading without citations and a durable claim with a known one, the two shapes that give no
  // failure. They are passed with claim.b ahead of claim.a, as claims need not arrive sorted.
  auto [r, exitCode] = Build(boundaryWith("[" + claimText("claim.b", "section_heading", "[]") + "," +
                                              claimText("claim.a", "durable_claim", R"(["REQ-A"])") + "]",
                                          ""));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(r.State, report::RecordState::passed);
  EXPECT_EQ(r.ReportID, "demo.overview");
  EXPECT_EQ(r.Summary.at("claimCount"), json::Value(2));
  EXPECT_EQ(r.Summary.at("durableClaimCount"), json::Value(1));
  EXPECT_EQ(r.Summary.at("citedDurableClaimCount"), json::Value(1));
  EXPECT_EQ(r.Summary.at("nonNormativeClaimCount"), json::Value(1));
  EXPECT_EQ(r.Summary.at("uncitedDurableClaimCount"), json::Value(0));
  EXPECT_EQ(r.Summary.at("requirementIdCount"), json::Value(2));
  EXPECT_EQ(r.Summary.at("extractionRefCount"), json::Value(1));
  // Five fixed non-claims and one from the document. ASSERT stops the test here on a wrong size,
  // before the next line indexes the list.
  ASSERT_EQ(r.NonClaims.size(), 6u);
  // The caller's text is first because 'E' sorts before the 'S' that starts the fixed ones, which
  // shows the two lists are merged and not appended.
  EXPECT_EQ(r.NonClaims[0], json::Value("Extraction is the caller's."));
}

TEST(Build, CitationAndPathFailures) {
  // boundary and citations are the expected diagnostics of the first and second rule, in order and
  // with keys. cited and uncited count durable claims only, so a heading with a citation leaves
  // both at 0, and a durable claim citing only an unknown id still counts as cited.
  struct Case {
    const char* name;
    std::string claims;
    std::string overrides;
    std::vector<std::string> boundary, citations;
    int64_t cited, uncited;
  };
  const Case cases[] = {
      {"empty claims, paths alone decide", "[]", "", {}, {}, 0, 0},
      {"durable claim citing nothing",
       "[" + claimText("c.one", "durable_claim", "[]") + "]",
       "",
       {},
       {"failure.001=durable overview claim must cite at least one requirement id: c.one"},
       0,
       1},
      {"durable claim citing only an unknown id",
       "[" + claimText("c.one", "durable_claim", R"(["REQ-Z"])") + "]",
       "",
       {},
       {"failure.001=overview claim cites unknown requirement id REQ-Z: c.one"},
       1,
       0},
      {"heading citing a known id",
       "[" + claimText("c.one", "section_heading", R"(["REQ-A"])") + "]",
       "",
       {},
       {"failure.001=non-durable overview claim must not carry requirement citations: c.one"},
       0,
       0},
      {"example citing an unknown id",
       "[" + claimText("c.two", "example_or_rationale", R"(["REQ-Z"])") + "," +
           claimText("c.one", "durable_claim", "[]") + "]",
       "",
       {},
       {"failure.001=durable overview claim must cite at least one requirement id: c.one",
        "failure.002=non-durable overview claim must not carry requirement citations: c.two",
        "failure.003=overview claim cites unknown requirement id REQ-Z: c.two"},
       0,
       1},
      // Sorted by whole text: "REQ-Z-1: " orders before "REQ-Z: ", though the
      // id "REQ-Z" orders before "REQ-Z-1".
      {"unknown ids sorted by their whole texts across claims",
       "[" + claimText("c.one", "durable_claim", R"(["REQ-A","REQ-Z","REQ-Z-1"])") + "," +
           claimText("c.two", "durable_claim", R"(["REQ-Y"])") + "]",
       "",
       {},
       {"failure.001=overview claim cites unknown requirement id REQ-Y: c.two",
        "failure.002=overview claim cites unknown requirement id REQ-Z-1: c.one",
        "failure.003=overview claim cites unknown requirement id REQ-Z: c.one"},
       2,
       0},
      {"package path not the overview's folder",
       "[]",
       R"("specPackagePath":"specs/other")",
       {"failure.001=overviewPath must equal specPackagePath/overview.md",
        "failure.002=requirementsPath must equal specPackagePath/requirements.v2.json"},
       {},
       0,
       0},
      // The citations rule numbers its own failures, which it reads from the
      // record's whole failure list.
      {"path and citation failures together",
       "[" + claimText("c.two", "section_heading", R"(["REQ-A"])") + "," + claimText("c.one", "durable_claim", "[]") +
           "]",
       R"("specPackagePath":"specs/other")",
       {"failure.001=overviewPath must equal specPackagePath/overview.md",
        "failure.002=requirementsPath must equal specPackagePath/requirements.v2.json"},
       {"failure.001=durable overview claim must cite at least one requirement id: c.one",
        "failure.002=non-durable overview claim must not carry requirement citations: c.two"},
       0,
       1},
  };
  for (const Case& c : cases) {
    auto [r, exitCode] = Build(boundaryWith(c.claims, c.overrides));
    // The expected outcome follows from the two lists: a single failure in either one makes the
    // report fail.
    const bool failed = !c.boundary.empty() || !c.citations.empty();
    EXPECT_EQ(exitCode, failed ? 1 : 0) << c.name;
    EXPECT_EQ(report::StateText(r.State), failed ? "failed" : "passed") << c.name;
    EXPECT_THAT(diagnosticValues(r.RuleResults[0]), ElementsAreArray(c.boundary)) << c.name;
    EXPECT_THAT(diagnosticValues(r.RuleResults[1]), ElementsAreArray(c.citations)) << c.name;
    EXPECT_EQ(r.Summary.at("citedDurableClaimCount"), json::Value(c.cited)) << c.name;
    EXPECT_EQ(r.Summary.at("uncitedDurableClaimCount"), json::Value(c.uncited)) << c.name;
    EXPECT_EQ(r.Summary.at("failureCount"), json::Value(static_cast<int64_t>(c.boundary.size() + c.citations.size())))
        << c.name;
    // The record's failure list holds both rules' texts, sorted.
    std::vector<std::string> all;
    // Drops the "failure.001=" part up to the first '=', because the record's own list holds bare
    // texts and the numbering restarts in each rule.
    for (const auto* list : {&c.boundary, &c.citations})
      for (const std::string& d : *list) all.push_back(d.substr(d.find('=') + 1));
    // Plain string order, the same order the merged list must have. For the last case that puts
    // both citation texts before both path texts.
    std::sort(all.begin(), all.end());
    std::vector<std::string> listed;
    for (const json::Value& f : r.Diagnostics[0].Value.AsList()) listed.push_back(f.AsString());
    EXPECT_EQ(r.Diagnostics[0].Key, "failures") << c.name;
    EXPECT_EQ(listed, all) << c.name;
    // Written as it is made, the report has the bytes of the record built.
    for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string written;
      const std::function<void(std::string_view)> sink = [&](std::string_view piece) { written.append(piece); };
      // A new document is made for the call, since Write consumes its input.
      EXPECT_EQ(Write(boundaryWith(c.claims, c.overrides), layout, sink), exitCode) << c.name;
      EXPECT_EQ(written, stablejson::MarshalLayout(r.JSONValue(), layout)) << c.name;
      // A writer that frees each list once written still reads the citations
      // rule's texts, which must not point into the freed failure list.
      std::string freed;
      // Built again because WriteRecord takes the record by move, and r is still needed for the
      // comparison in the second layout.
      auto built = Build(boundaryWith(c.claims, c.overrides));
      report::WriteRecord(std::move(built.first), layout, [&](std::string_view piece) { freed.append(piece); });
      EXPECT_EQ(freed, written) << c.name;
    }
  }
}

// Many inputs hold two faults, and the wanted message names the one admission reaches first.
// Moving a line in admitBoundary or admitClaim can therefore break a case even though the document
// is still refused.
TEST(Build, RefusalsInAdmissionOrder) {
  // A valid claim, used twice in the repeated-id case with another claim between, so the copies
  // are not neighbours in the input.
  const std::string one = claimText("c.one", "durable_claim", R"(["REQ-A"])");
  struct Case {
    const char* name;
    json::Value input;
    std::string want;
  };
  const Case cases[] = {
      {"not an object", decode("[]"), "spec overview claim boundary input must be an object"},
      {"unknown key before a bad schemaVersion", boundaryWith("[]", R"("schemaVersion":2,"zzz":1)"),
       "spec overview claim boundary input has unsupported field(s): zzz"},
      {"schemaVersion before claims", boundaryWith("[1]", R"("schemaVersion":"1")"),
       "spec overview claim boundary schemaVersion must be 1"},
      {"claims before boundaryId", boundaryWith("[1]", R"("boundaryId":"")"),
       "spec overview claim records[0] must be an object"},
      {"claim unknown key", boundaryWith("[" + claimText("c.one", "durable_claim", "[]", R"(,"extra":1)") + "]", ""),
       "spec overview claim record has unsupported field(s): extra"},
      {"claim kind", boundaryWith("[" + claimText("c.one", "durable", "[]") + "]", ""),
       "spec overview claim c.one claimKind must be one of: durable_claim, example_or_rationale, quoted_or_code, "
       "section_heading"},
      {"cited ids out of order",
       boundaryWith("[" + claimText("c.one", "durable_claim", R"(["REQ-B","REQ-A"])") + "]", ""),
       "spec overview claim c.one citedRequirementIds must be sorted and unique"},
      {"cited id without the prefix", boundaryWith("[" + claimText("c.one", "durable_claim", R"(["RQ-A"])") + "]", ""),
       "spec overview claim c.one citedRequirementIds must start with REQ-"},
      {"repeated claim id in any position",
       boundaryWith("[" + one + "," + claimText("c.two", "durable_claim", "[]") + "," + one + "]", ""),
       "spec overview claim ids must be sorted and unique"},
      {"boundaryId before sourceId", boundaryWith("[]", R"("boundaryId":"b.2024-01-31","sourceId":"")"),
       "spec overview claim boundaryId must not contain timestamp-like identity components"},
      {"trailing slash in the package path", boundaryWith("[]", R"("specPackagePath":"specs/demo/")"),
       "spec overview claim specPackagePath must not escape the repository root"},
      {"requirementIds empty", boundaryWith("[]", R"("requirementIds":[],"extractionRefs":[])"),
       "spec overview claim requirementIds must be non-empty"},
      {"requirementIds not a list", boundaryWith("[]", R"("requirementIds":"REQ-A")"),
       "spec overview claim requirementIds must be a sorted unique requirement-id array"},
      {"extractionRefs not a list", boundaryWith("[]", R"("extractionRefs":{})"),
       "spec overview claim extractionRefs must be a sorted unique path array"},
      {"nonClaims missing", boundaryWith("[]", R"("nonClaims":null)"),
       "spec overview claim nonClaims must be a sorted unique string array"},
  };
  for (const Case& c : cases) {
    try {
      // The input is copied into the call, so the const case stays intact. The line after it is
      // reached only if nothing was thrown.
      Build(c.input);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const errors::Error& e) {
      // Compares the full message, so a change of wording, field name or claim id in an error
      // shows up here.
      EXPECT_EQ(e.message(), c.want) << c.name;
    }
  }
}

TEST(Build, DigestMustBeLowerCase) {
  std::string upper = claimText("c.one", "durable_claim", R"(["REQ-A"])");
  // Changes four digits in place. The length stays 71 and the prefix stays whole, so letter case
  // is the only ground left for refusing the digest.
  upper.replace(upper.find("aaaa"), 4, "AAAA");
  try {
    Build(boundaryWith("[" + upper + "]", ""));
    ADD_FAILURE() << "no error";
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "spec overview claim c.one lineDigest must be sha256:<64 lowercase hex>");
  }
}

}  // namespace
}  // namespace corvane::specoverviewclaims
