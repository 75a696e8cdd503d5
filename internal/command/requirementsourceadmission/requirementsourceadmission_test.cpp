/*
 * Runs JSON requirement sources through Evaluate and checks what comes back: exit code, report,
 * failure list, summary counts and the Source handle. The input is either the checkout fixture
 * read from disk or a small document that sourceOf builds from a member template, and tests edit
 * the decoded value to provoke a given outcome. Further tests read Source from several threads,
 * compare its ways of reading a requirement, and call the field admitters, non-claim definitions,
 * link checks and comparison fields directly. Each test builds its own values, so no order between
 * tests is needed. Error texts and digests are compared literally, so a change of wording or
 * encoding shows up here as a failure.
 */
#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "internal/command/requirementsourceadmission/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementsourceadmission {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored, which the byte-for-byte comparison with SourceBytes
// depends on. The stream's state is not tested, so a file that cannot be opened gives an empty
// string here.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The root comes from a macro that the build has to define as a string; the fixture paths are
// joined to it.
fs::path sourceDir() { return fs::path(CORVANE_SOURCE_DIR); }

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 32 << 20); }

json::Value checkout() {
  return decode(readFile(sourceDir() / "internal/kernel/requirementsourcecodec/testdata/checkout.json"));
}

// Template for one member, filled in by sourceOf. It has no proof bindings, a null deferral and
// neither of the two update-policy flags, so the claim level alone decides the outcome: advisory
// passes, blocking gives three failures and deferred gives one.
constexpr const char* kMember = R"({"requirementId": "%ID%", "statementCompletion": "Requirement %ID% holds.",
  "fields": {"nonClaims": [], "externalNonClaimRefs": [], "proofBindingRefs": [], "ownerId": "team.a",
             "claimLevel": "%LEVEL%", "riskClass": "low", "nonClaimRefs": [], "lifecycle": {"state": "active"},
             "deferral": null, "updatePolicy": {"reviewOwnerId": "team.a"}}})";

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again and the loop ends. The searched text must not be empty, because an empty
// string matches at every position.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// A source of one group whose members have the given ids and claim levels.
json::Value sourceOf(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string list;
  for (const auto& [id, level] : members) {
    // The comma goes before each member but the first, since JSON allows no trailing comma. An
    // empty member list gives an empty array.
    if (!list.empty()) list += ",";
    list += replaceAll(replaceAll(kMember, "%ID%", id), "%LEVEL%", level);
  }
  // The group leaves its profile, statement stem and shared premises empty, so what a test
  // observes comes from the member template and from the edits it makes afterwards.
  return decode(R"({"schemaVersion": 2, "kind": "tessal.requirement-source", "sourceId": "demo.min",
    "specPackagePath": "specs/min", "sourceNonClaims": ["Nothing else is covered."],
    "groups": [{"groupId": "RGRP-A", "profileId": "", "statementStem": "", "sharedPremises": [],
                "members": [)" +
                list + "]}]}");
}

// The fixture has three requirements and breaks no policy rule, so it is admitted and every
// accessor of the handle can be compared with a known value.
TEST(Evaluate, AdmitsACleanSourceWithReviewDigests) {
  Result r = Evaluate(checkout());
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Report.State, report::RecordState::passed);
  EXPECT_TRUE(r.Failures.empty());
  // Asserted rather than expected, because the calls below need an admitted source: SourceBytes,
  // SourceDigest and SourceValue raise an error without one.
  ASSERT_TRUE(r.Source.Admitted());
  EXPECT_EQ(r.Source.OverviewPath(), "specs/checkout/overview.md");
  EXPECT_EQ(r.Source.RequirementsPath(), "specs/checkout/requirements.v2.json");
  std::map<std::string, std::string> digests;
  for (const Requirement& req : r.Source.Requirements()) {
    json::Value v = RequirementValue(req);
    // Ties RequirementValue to RequirementShape: a key added to one and not to the other fails
    // here.
    EXPECT_NO_THROW(RequirementShape().CheckGenerated(v, "requirement"));
    // A requirement without a deferral leaves the key out altogether; it does not carry a null.
    EXPECT_EQ(v.Find("deferral"), nullptr);
    digests[req.RequirementID] = v.Find("sourceReviewDigest")->AsString();
  }
  // The review digests are part of the contract: these values were computed
  // independently from the encoding rules.
  EXPECT_EQ(digests["REQ-CART-001"], "sha256:1116dc1a574e6a7b717f9d4004687450b7ff6451c7489c094bbe07aa12a81e68");
  EXPECT_EQ(digests["REQ-CART-002"], "sha256:5f01b13871c92118b70c7485afc389c65eaf42405f42028519165e27ac613810");
  EXPECT_EQ(digests["REQ-PAY-001"], "sha256:c418c470b308f1be13c1e2f9bb46e0aceeb3bee782312c3cc66eb46ff4c9fc47");
  std::string bytes = readFile(sourceDir() / "internal/kernel/requirementsourcecodec/testdata/checkout.json");
  // The fixture must be stored in the canonical form that SourceBytes writes. Reformatting the
  // file, even just its white space, breaks this line, and the digest check below follows the same
  // bytes.
  EXPECT_EQ(SourceBytes(r.Source), bytes);
  EXPECT_EQ(SourceDigest(r.Source), digest::SHA256BytesRef(bytes));
  EXPECT_EQ(SourceValue(r.Source), checkout());
}

// A scenario whose encoding spans many of the pieces it is hashed in (texts
// escaped and plain, a piece ending anywhere in them) keeps the digest of the
// encoding taken whole.
TEST(Evaluate, ReviewDigestOfAScenarioLongerThanAHashPiece) {
  json::Value doc = checkout();
  json::List preconditions;
  // Every third text holds a less-than sign, which the review encoding writes as a six-character
  // escape, so texts of two encoded lengths alternate: i = 0 gives "a<00000" and i = 1 gives
  // "b00001". Five digits are enough for every i below 20000, and the longest text, seven
  // characters and its terminator, fits the 16-byte buffer.
  for (int i = 0; i < 20000; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, i % 3 == 0 ? "a<%05d" : "b%05d", i);
    preconditions.emplace_back(text);
  }
  *doc.Find("scenarios")->AsList()[0].Find("preconditions") = json::Value(std::move(preconditions));
  std::map<std::string, std::string> digests;
  for (const Requirement& req : Evaluate(doc).Source.Requirements())
    digests[req.RequirementID] = RequirementValue(req).Find("sourceReviewDigest")->AsString();
  EXPECT_EQ(digests["REQ-CART-001"], "sha256:1f9aac225d286fff10a3df157bb3d9cf7870aede6cd44d2fe29aacde6bee3341");
  // The same value as in the unedited fixture: REQ-CART-002 does not depend on the first scenario,
  // so its growth must leave this digest alone.
  EXPECT_EQ(digests["REQ-CART-002"], "sha256:5f01b13871c92118b70c7485afc389c65eaf42405f42028519165e27ac613810");
}

TEST(Evaluate, ReviewDigestsFollowTheirDependencies) {
  // Maps each requirement id to its review digest, so that two versions of a document can be
  // compared id by id.
  auto digestsOf = [](const json::Value& doc) {
    std::map<std::string, std::string> out;
    for (const Requirement& req : Evaluate(doc).Source.Requirements())
      out[req.RequirementID] = RequirementValue(req).Find("sourceReviewDigest")->AsString();
    return out;
  };
  json::Value doc = checkout();
  auto before = digestsOf(doc);
  // Each variant starts as a fresh copy of doc and gets one change, so a digest that moves can be
  // tied to that change.
  json::Value scenarioChanged = doc;
  // The scenario feeds the digest of REQ-CART-001 and not that of REQ-CART-002, so exactly one of
  // the two may move.
  scenarioChanged.Find("scenarios")->AsList()[0].Find("preconditions")->AsList()[0] = json::Value("the cart is new");
  auto afterScenario = digestsOf(scenarioChanged);
  EXPECT_NE(afterScenario["REQ-CART-001"], before["REQ-CART-001"]);
  EXPECT_EQ(afterScenario["REQ-CART-002"], before["REQ-CART-002"]);
  json::Value invariantChanged = doc;
  // Setting the statement text of the first member must leave its own review digest as it was.
  invariantChanged.Find("groups")->AsList()[0].Find("members")->AsList()[0].Find("statementCompletion")->AsString() =
      "keeps every added item.";
  EXPECT_EQ(digestsOf(invariantChanged)["REQ-CART-001"], before["REQ-CART-001"]);
  json::Value boundaryChanged = doc;
  // A source-level non-claim counts towards every requirement, so this one edit must move all the
  // digests. The ampersand also sends the text through the escaping branch of the review encoding.
  boundaryChanged.Find("sourceNonClaims")->AsList()[0] = json::Value("Refunds & returns are not covered.");
  auto afterBoundary = digestsOf(boundaryChanged);
  for (const auto& [id, d] : before) EXPECT_NE(afterBoundary[id], d) << id;
}

TEST(Evaluate, ReportsPolicyFailuresWithoutAdmittingTheSource) {
  // One member per rule group: the first lacks what an active blocking requirement needs, the
  // second is deferred without a deferral, and the third is turned below into a requirement that
  // is replaced by itself.
  json::Value doc = sourceOf({{"REQ-A-001", "blocking"}, {"REQ-A-002", "deferred"}, {"REQ-A-003", "advisory"}});
  // A reference into doc, so the assignment through it edits the document that is evaluated.
  json::Value& third = doc.Find("groups")->AsList()[0].Find("members")->AsList()[2];
  *third.Find("fields")->Find("lifecycle") =
      decode(R"({"state": "superseded", "replacementRequirementIds": ["REQ-A-003"], "evidenceRefs": ["docs/old.md"]})");
  Result r = Evaluate(doc);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Report.State, report::RecordState::failed);
  // A refused source hands out an empty handle: lists and paths come back empty, while the
  // document functions raise an error, so a caller cannot mistake a refusal for an empty document.
  EXPECT_FALSE(r.Source.Admitted());
  EXPECT_TRUE(r.Source.Requirements().empty());
  EXPECT_EQ(r.Source.OverviewPath(), "");
  EXPECT_THROW(SourceValue(r.Source), errors::Error);
  // The summary is still filled in for a refused source. Three members were read, and two count as
  // active because the third is superseded.
  EXPECT_EQ(r.Summary.RequirementCount, 3);
  EXPECT_EQ(r.Summary.BlockingRequirementCount, 1);
  EXPECT_EQ(r.Summary.DeferredRequirementCount, 1);
  EXPECT_EQ(r.Summary.ActiveRequirementCount, 2);
  // The failures are expected in byte order of their text, not in member order. REQ-A-001 accounts
  // for three, REQ-A-002 for one and REQ-A-003 for two, since naming itself as its replacement
  // breaks both the active-replacement rule and the self-replacement rule.
  std::vector<std::string> want = {
      "active blocking requirement must require impact declaration on change: REQ-A-001",
      "active blocking requirement must require proof-binding review on change: REQ-A-001",
      "active blocking requirement must route to proof bindings: REQ-A-001",
      "deferred requirement must declare deferral policy: REQ-A-002",
      "replacement requirement must be active in the same source: REQ-A-003 -> REQ-A-003",
      "requirement must not replace itself: REQ-A-003",
  };
  EXPECT_EQ(r.Failures, want);
  // The second rule result carries the failures as diagnostics, with keys that count from one and
  // are padded to three digits.
  EXPECT_EQ(r.Report.RuleResults[1].Diagnostics[0].Key, "failure.001");
}

TEST(Evaluate, NumbersFailureKeysPastThreeDigits) {
  std::vector<std::pair<std::string, std::string>> members;
  // Starting at 1000 gives all ids four digits, REQ-A-1000 to REQ-A-1399. Each blocking member
  // fails three rules, so 400 members give 1200 failures.
  for (int i = 0; i < 400; ++i) members.push_back({"REQ-A-" + std::to_string(1000 + i), "blocking"});
  Result r = Evaluate(sourceOf(members));
  // Asserted, because index 999 below needs at least a thousand entries.
  ASSERT_EQ(r.Failures.size(), 1200u);
  // Index 999 is the thousandth failure. Its key grows to four digits and is neither cut nor
  // wrapped to fit three.
  EXPECT_EQ(r.Report.RuleResults[1].Diagnostics[999].Key, "failure.1000");
  EXPECT_EQ(r.Report.Summary["failureCount"], json::Value(int64_t{1200}));
}

TEST(Evaluate, KeepsASourceNonClaimEqualToABoundarySentenceTwice) {
  json::Value doc = sourceOf({{"REQ-A-001", "advisory"}});
  *doc.Find("sourceNonClaims") =
      json::List{json::Value("Requirement source admission does not own requirement meaning.")};
  Result r = Evaluate(doc);
  int seen = 0;
  // Adds one for each match, as a true comparison converts to 1. The two expected hits are the
  // boundary's own sentence and the source's equal one: joining the lists must not drop
  // duplicates.
  for (const auto& n : r.Report.NonClaims)
    seen += n.AsString() == "Requirement source admission does not own requirement meaning.";
  EXPECT_EQ(seen, 2);
}

// The report's non-claims are the boundary's, the source's own and the
// statements of its references in byte order, however the source was read and
// whether or not it passed its policy (a failing source hands out no model).
TEST(Evaluate, JoinsTheBoundaryTheSourceAndItsStatementsInByteOrder) {
  // Byte order puts capitals before lower case, so "Zeta" comes ahead of "nothing". The sentence
  // about requirement meaning stands twice, once from the boundary and once from the source.
  const std::vector<std::string> want = {
      "Alpha.",
      "Requirement source admission does not decide merge, release, rollout, or freshness.",
      "Requirement source admission does not execute or inspect native witnesses.",
      "Requirement source admission does not own requirement meaning.",
      "Requirement source admission does not own requirement meaning.",
      "Requirement source admission does not prove proof-binding adequacy.",
      "Requirement source admission does not scan overview Markdown for uncited durable claims.",
      "Zeta is not covered.",
      "nothing lower-case is covered.",
  };
  // The advisory source passes its policy and the blocking one fails it, which covers both
  // outcomes with the same non-claims.
  for (const char* level : {"advisory", "blocking"}) {
    json::Value doc = sourceOf({{"REQ-A-001", level}});
    *doc.Find("sourceNonClaims") =
        decode(R"(["Alpha.", "Requirement source admission does not own requirement meaning."])");
    // These two keys are absent from the document sourceOf builds, so they are added here. The
    // statements sort after the boundary's sentences, while "Alpha." sorts before them, so a list
    // that was merely appended would fail.
    doc.AsObject()["sourceNonClaimRefs"] = decode(R"(["NCL-A", "NCL-B"])");
    doc.AsObject()["nonClaimDefinitions"] = decode(R"([{"nonClaimId": "NCL-A", "statement": "Zeta is not covered."},
      {"nonClaimId": "NCL-B", "statement": "nothing lower-case is covered."}])");
    for (const bool owned : {false, true}) {
      // A temporary copy is passed as an rvalue and doc itself as an lvalue, to cover both ways of
      // handing over a document. The copy also leaves doc whole for the next round.
      Result r = owned ? Evaluate(json::Value(doc)) : Evaluate(doc);
      EXPECT_EQ(r.ExitCode, std::string(level) == "blocking" ? 1 : 0);
      std::vector<std::string> got;
      for (const json::Value& n : r.Report.NonClaims) got.push_back(n.AsString());
      EXPECT_EQ(got, want) << level << (owned ? " (owned)" : "");
    }
  }
}

// Leaving the non-claims out changes nothing else: the report, the exit code,
// the failures and the source are Evaluate's, for a clean and a failing source.
TEST(Evaluate, WithoutNonClaimsLeavesOnlyTheNonClaimsOut) {
  // The advisory member beside the tested one means there is a requirement that breaks no rule
  // even when the source as a whole is refused.
  for (const char* level : {"advisory", "blocking"}) {
    json::Value doc = sourceOf({{"REQ-A-001", level}, {"REQ-A-002", "advisory"}});
    doc.AsObject()["sourceNonClaimRefs"] = decode(R"(["NCL-A"])");
    doc.AsObject()["nonClaimDefinitions"] = decode(R"([{"nonClaimId": "NCL-A", "statement": "Zeta is not covered."}])");
    Result full = Evaluate(json::Value(doc));
    // Guards the comparison below: if the full report had no non-claims to begin with, clearing
    // them would prove nothing.
    EXPECT_FALSE(full.Report.NonClaims.empty()) << level;
    // With its non-claims cleared, the full report must print the same text as the lean one, so
    // any other difference between the two shows up in the comparison.
    full.Report.NonClaims = {};
    for (const bool owned : {false, true}) {
      const std::string at = std::string(level) + (owned ? " (owned)" : "");
      // A const name for doc, so the call that does not give the document away is made through a
      // const reference.
      const json::Value& kept = doc;
      Result lean = owned ? EvaluateWithoutNonClaims(json::Value(doc)) : EvaluateWithoutNonClaims(kept);
      EXPECT_TRUE(lean.Report.NonClaims.empty()) << at;
      EXPECT_TRUE(lean.Summary.NonClaims.empty()) << at;
      EXPECT_EQ(stablejson::MarshalLayout(lean.Report.JSONValue(), stablejson::kLayoutPretty),
                stablejson::MarshalLayout(full.Report.JSONValue(), stablejson::kLayoutPretty))
          << at;
      EXPECT_EQ(lean.ExitCode, full.ExitCode) << at;
      EXPECT_EQ(lean.Failures, full.Failures) << at;
      EXPECT_EQ(lean.Summary.RequirementCount, full.Summary.RequirementCount) << at;
      EXPECT_EQ(lean.Source.Admitted(), full.Source.Admitted()) << at;
      // For the blocking source both lists are empty, so this compares real requirements in the
      // advisory round alone.
      EXPECT_EQ(lean.Source.Requirements(), full.Source.Requirements()) << at;
    }
  }
}

TEST(Evaluate, GivesTheSameResultOnConcurrentThreads) {
  const json::Value doc = checkout();
  // Computed before any thread starts, so the single-threaded answer is the reference for the
  // others.
  const std::string want = stablejson::MarshalLayout(Evaluate(doc).Report.JSONValue(), stablejson::kLayoutPretty);
  // Sized up front: each thread writes its own slot and the vector does not grow while they run,
  // so no lock is needed around it.
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop variable goes on changing while the thread
  // runs; doc and got are captured by reference and outlive the threads, which are joined below.
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] {
      // Five rounds make it likelier that evaluations overlap. Each round overwrites the slot, so
      // the text compared at the end is that of the last one.
      for (int round = 0; round < 5; ++round) {
        Result r = Evaluate(doc);
        got[i] = stablejson::MarshalLayout(r.Report.JSONValue(), stablejson::kLayoutPretty) + SourceDigest(r.Source);
      }
    });
  // All threads must have finished before got is read, and a std::thread destroyed while still
  // joinable ends the program.
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, want + SourceDigest(Evaluate(doc).Source));
}

// A source computes its review digests when a requirement is first read; one
// source read by several threads at once, by index and as a whole list, in
// either order, gives every thread the same requirements, and copies agree.
TEST(Source, ReadsTheSameRequirementsOnConcurrentThreads) {
  const std::vector<Requirement> want = Evaluate(checkout()).Source.Requirements();
  for (int round = 0; round < 8; ++round) {
    // Evaluated anew in each round, so no digest has been read when the threads start. A source
    // reused across rounds would have its digests ready after the first.
    const Source source = Evaluate(checkout()).Source;
    // Copied before any read, so the copy too is made while the digests are still to be computed.
    const Source copy = source;
    std::vector<std::vector<Requirement>> got(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
      threads.emplace_back([&, i] {
        const Source& s = i % 2 ? copy : source;
        // Swaps the way of reading each round. In round 0, threads 1 and 3 read the copy as a
        // whole list and threads 0 and 2 read the source by index; in round 1 the even threads
        // take the list and the odd ones the index.
        if ((i + round) % 2) {
          got[i] = s.Requirements();
        } else {
          for (int64_t k = 0; k < s.RequirementCount(); ++k) got[i].push_back(s.RequirementAt(k));
        }
      });
    for (auto& t : threads) t.join();
    for (const auto& g : got) EXPECT_EQ(g, want);
  }
}

TEST(Source, EmptySourceAnswersEmpty) {
  // Default-constructed, so it has no admitted model. Readers must cope with it without a check by
  // the caller, while SourceBytes and SourceDigest have no document to write and raise an error.
  Source s;
  EXPECT_FALSE(s.Admitted());
  EXPECT_EQ(s.OverviewPath(), "");
  EXPECT_EQ(s.RequirementsPath(), "");
  EXPECT_TRUE(s.Requirements().empty());
  EXPECT_EQ(s.RequirementCount(), 0);
  EXPECT_EQ(s.ModelView().RequirementCount(), 0);
  EXPECT_THROW(SourceBytes(s), errors::Error);
  EXPECT_THROW(SourceDigest(s), errors::Error);
}

TEST(Source, CopiesShareNothingWithTheSource) {
  Result r = Evaluate(checkout());
  std::vector<Requirement> first = r.Source.Requirements();
  // Edits the returned list, both inside an element and in its length. Reading again must show
  // neither change: still three requirements, the first without premises.
  first[0].SharedPremises.push_back("changed");
  first.push_back(first[0]);
  EXPECT_EQ(r.Source.Requirements().size(), 3u);
  EXPECT_TRUE(r.Source.Requirements()[0].SharedPremises.empty());
}

// One requirement built on its own, by index or as an id, or read through the
// model's view, is the same as in the whole list.
TEST(Source, RequirementAtAndIDsMatchTheFlatList) {
  Result r = Evaluate(checkout());
  std::vector<Requirement> all = r.Source.Requirements();
  std::vector<std::string> ids;
  const model::Model& view = r.Source.ModelView();
  // Asserted, since the loop below uses one index for both the view and the list.
  ASSERT_EQ(view.RequirementCount(), static_cast<int64_t>(all.size()));
  for (size_t i = 0; i < all.size(); ++i) {
    const auto at = static_cast<int64_t>(i);
    EXPECT_EQ(view.RequirementIDAt(at), all[i].RequirementID);
    EXPECT_EQ(view.OwnerIDAt(at), all[i].OwnerID);
    EXPECT_EQ(view.ProofBindingRefsAt(at), all[i].ProofBindingRefs);
    EXPECT_EQ(view.LifecycleAt(at).State, all[i].Lifecycle.State);
    EXPECT_EQ(view.LifecycleAt(at).ReplacementRequirementIDs, all[i].Lifecycle.ReplacementRequirementIDs);
    // Building one requirement must give what building all of them gives, although the two paths
    // obtain their review digest by different calls.
    EXPECT_EQ(r.Source.RequirementAt(static_cast<int64_t>(i)), all[i]);
    // Compares the JSON forms as well, which include the review digest.
    EXPECT_EQ(RequirementValue(r.Source.RequirementAt(static_cast<int64_t>(i))), RequirementValue(all[i]));
    ids.push_back(all[i].RequirementID);
  }
  EXPECT_EQ(r.Source.RequirementIDs(), ids);
}

// The review encoding escapes only what it must, also between and around runs
// of plain bytes, and appends to what the buffer holds.
TEST(ReviewEncoding, EscapesStringsAroundPlainRuns) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Covers the short escapes for common control characters, the four-digit form for the rest, and
  // the markup characters and U+2028 and U+2029, which are escaped although JSON does not require
  // it. Valid UTF-8 passes through unchanged, the stray byte 0xff becomes the escape for U+FFFD,
  // and 0x7f and the slash stay as they are.
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r\x01\x1f", R"("\b\t\n\f\r\u0001\u001f")"},
      {"<a & b>", R"("\u003ca \u0026 b\u003e")"},
      {"x\xe2\x80\xa8y\xe2\x80\xa9", R"("x\u2028y\u2029")"},
      {"caf\xc3\xa9 \xff end", "\"caf\xc3\xa9 \\ufffd end\""},
      {"\x7f/", "\"\x7f/\""},
  };
  for (const Case& c : cases) {
    // Starts non-empty so that a version which overwrote the buffer instead of appending would
    // lose the bracket and fail.
    std::string out = "[";
    appendReviewString(out, c.text);
    EXPECT_EQ(out, "[" + c.want) << c.text;
  }
}

TEST(Admitters, FieldRules) {
  struct Case {
    std::function<std::string()> run;
    std::string want;  // the result, or the error message
  };
  // Turns an admitter call into a function that yields its result or, if it throws errors::Error,
  // the message, so both outcomes fit one table. The callable is copied into the returned
  // function, which runs later.
  auto err = [](auto f) {
    return [f]() -> std::string {
      try {
        return f();
      } catch (const errors::Error& e) {
        return e.message();
      }
    };
  };
  std::vector<Case> cases = {
      {err([] { return AdmitRequirementID(json::Value("REQ-A-1"), "id"); }), "REQ-A-1"},
      {err([] { return AdmitRequirementID(json::Value("RQ-A-1"), "id"); }), "id must start with REQ-"},
      {err([] { return AdmitClaimLevel(json::Value("Blocking"), "level"); }),
       "level must be one of: advisory, blocking, deferred"},
      {err([] { return AdmitClaimLevel(json::Value::Number("1"), "level"); }),
       "level must be one of: advisory, blocking, deferred"},
      {err([] { return AdmitLifecycleState(json::Value("gone"), "state"); }),
       "state must be one of: active, deprecated, removed, superseded"},
      {err([] { return AdmitInvariantText(json::Value(" Fix todo items "), "invariant"); }),
       "invariant must not contain placeholder language"},
      {err([] { return AdmitInvariantText(json::Value(" Lists todos "), "invariant"); }), "Lists todos"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.want);
}

// The invariant admitter refuses exactly the texts the placeholder pattern
// matches, ASCII or not, at either end or inside a word boundary.
TEST(Admitters, InvariantPlaceholdersAnswerAsThePattern) {
  const RE2 pattern("(?i)\\b(?:fixme|todo|tbd)\\b");
  // One literal is split in two because the "d" after the escaped byte would otherwise be read as
  // another hexadecimal digit of the escape.
  const std::vector<std::string> texts = {
      "Checks TODO items",
      "Checks todos",
      "tbd",
      "Ends with FixMe",
      "mastodon to-do",
      "x_todo",
      "todo_list",
      "A TBD.",
      "\xc3\xa9todo",
      "todo\xc3\xa9",
      "T\xc3\xb6"
      "do",
      "\xe2\x80\x94tbd\xe2\x80\x94",
      "long enough text with no placeholder in any of its sixteen byte blocks at all",
      "long enough text that ends at last with a placeholder: fixme",
  };
  for (const std::string& text : texts) {
    bool refused = false;
    try {
      AdmitInvariantText(json::Value(text), "invariant");
    } catch (const errors::Error& e) {
      // Checks the message too, so an error raised for some other reason does not pass as a
      // placeholder refusal.
      EXPECT_EQ(e.message(), "invariant must not contain placeholder language") << text;
      refused = true;
    }
    EXPECT_EQ(refused, RE2::PartialMatch(text, pattern)) << text;
  }
}

TEST(NonClaimDefinitions, AdmitSelectAndCheck) {
  // Gives the error message, or an empty string if the definitions are admitted.
  auto message = [](const std::string& text) {
    try {
      AdmitNonClaimDefinitions(decode(text));
      return std::string();
    } catch (const errors::Error& e) {
      return e.message();
    }
  };
  EXPECT_EQ(message("{}"), "non-claim definitions must be a bounded array");
  EXPECT_EQ(message("[1]"), "non-claim definition must be an object");
  EXPECT_EQ(message(R"([{"nonClaimId":"NCL-A","statement":"a","extra":1}])"),
            "non-claim definition has unsupported field(s): extra");
  EXPECT_EQ(message(R"([{"nonClaimId":"NCL-A","statement":5}])"),
            "non-claim definition requires text identity and statement");
  EXPECT_EQ(message(R"([{"nonClaimId":"NCL-B","statement":"b"},{"nonClaimId":"NCL-A","statement":"a"}])"),
            "non-claim definitions must be canonical and sorted by identity");
  EXPECT_EQ(message(R"([{"nonClaimId":"NCL-A","statement":" a"}])"), "invalid_text: nonClaimDefinitions[0].statement");
  NonClaimDefinitions d = AdmitNonClaimDefinitions(
      decode(R"([{"nonClaimId":"NCL-A","statement":"a"},{"nonClaimId":"NCL-B","statement":"b"}])"));
  // Naming an id twice selects its definition once. Selecting nothing is allowed, but an id
  // without a definition is an error.
  EXPECT_EQ(d.Select({"NCL-B", "NCL-B"}).Definitions().size(), 1u);
  EXPECT_TRUE(d.Select({}).Definitions().empty());
  EXPECT_THROW(d.Select({"NCL-Z"}), errors::Error);
  // Repeats and their order do not matter here; what counts is that the references cover the
  // definitions. With NCL-A alone, NCL-B is left unreferenced and the check throws.
  EXPECT_NO_THROW(d.RequireExactRefs({"NCL-A", "NCL-B", "NCL-A", "NCL-B"}));
  EXPECT_THROW(d.RequireExactRefs({"NCL-A"}), errors::Error);
  EXPECT_NO_THROW(d.CheckScope({}, {}));
  // The statement "a" is given directly and also through NCL-A, whose definition has that same
  // text, and this is refused.
  EXPECT_THROW(d.CheckScope({"a"}, {"NCL-A"}), errors::Error);
}

TEST(Links, AgreeWithTheOwningSource) {
  Source s = Evaluate(checkout()).Source;
  // The path that RequirementsPath gives for this source. A link has to name it exactly; the
  // overview path of the same package is refused.
  const std::string spec = "specs/checkout/requirements.v2.json";
  auto message = [&](std::function<void()> f) {
    try {
      f();
      return std::string();
    } catch (const errors::Error& e) {
      return e.message();
    }
  };
  EXPECT_EQ(message([&] {
              AdmitBindingRequirementLinks({s}, {{"REQ-CART-001", "team.checkout", "advisory", spec}});
            }),
            "");
  EXPECT_EQ(message([&] {
              AdmitBindingRequirementLinks(
                  {s}, {{"REQ-CART-001", "team.checkout", "advisory", "specs/checkout/overview.md"}});
            }),
            "binding link disagrees with source-owned requirement fields");
  // Listing a source twice gives each requirement two owners. That is an error even with no links
  // to check.
  EXPECT_EQ(message([&] {
              AdmitBindingRequirementLinks({s, s}, {});
            }),
            "binding links require unique requirement ownership");
  // The links are checked against each requirement's effective owner and claim
  // level (its own, else its profile's), as its flat requirement states them.
  for (const Requirement& r : s.Requirements()) {
    EXPECT_EQ(message([&] {
                AdmitBindingRequirementLinks({s}, {{r.RequirementID, r.OwnerID, r.ClaimLevel, spec}});
              }),
              "")
        << r.RequirementID;
    // Each wrong link departs from the requirement in one field, the owner or the claim level, so
    // both comparisons are shown to matter on their own.
    for (const BindingRequirementLink& wrong :
         {BindingRequirementLink{r.RequirementID, r.OwnerID + ".other", r.ClaimLevel, spec},
          BindingRequirementLink{r.RequirementID, r.OwnerID, r.ClaimLevel == "blocking" ? "advisory" : "blocking",
                                 spec}})
      EXPECT_EQ(message([&] { AdmitBindingRequirementLinks({s}, {wrong}); }),
                "binding link disagrees with source-owned requirement fields")
          << r.RequirementID;
  }
  EXPECT_EQ(message([&] {
              AdmitBindingRequirementLinks({s}, {{"REQ-NONE-001", "team.checkout", "advisory", spec}});
            }),
            "binding link references a requirement outside admitted sources");
  EXPECT_EQ(message([&] {
              AdmitScenarioLinks({s}, {{"REQ-CART-001", "SCN-CART"}, {"REQ-PAY-001", "SCN-OTHER"}});
            }),
            "");
  // The fixture ties SCN-CART to REQ-CART-001, so naming it for REQ-CART-002 is a mismatch. The
  // message puts a fixed prefix before the reason it wraps.
  EXPECT_EQ(message([&] {
              AdmitScenarioLinks({s}, {{"REQ-CART-002", "SCN-CART"}});
            }),
            "scenario link disagrees with its admitted source: scenario_requirement_mismatch: reference.requirementId");
  // A default Source is refused before any link is looked at, as the link list here is empty.
  EXPECT_EQ(message([&] { AdmitScenarioLinks({Source()}, {}); }),
            "scenario links require admitted requirement sources");
}

TEST(ComparisonFields, FollowTheFixedTable) {
  Requirement r = Evaluate(checkout()).Source.Requirements()[0];
  std::vector<ComparisonField> fields = ComparisonFields(r);
  // Asserted because the entries are read by index below.
  ASSERT_EQ(fields.size(), 13u);
  // Unlike RequirementValue, which leaves the key out, the table keeps a row for a missing
  // deferral and gives it a null value, so the number of rows stays the same.
  EXPECT_EQ(fields[1].Name, "deferral");
  EXPECT_TRUE(fields[1].Value.IsNull());
  jsonshape::Shape shape = ComparisonValueShape();
  for (const auto& f : fields) EXPECT_NO_THROW(shape.CheckGenerated(f.Value, f.Name)) << f.Name;
}

}  // namespace
}  // namespace corvane::requirementsourceadmission
