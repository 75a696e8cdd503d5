/*
 * Checks the codec through its public calls and through the internal helpers beneath them. Most
 * admission tests decode one small valid document, change one thing in it, and compare the
 * resulting error code and pointer or the resulting model. The formatting tests go the other way,
 * from an admitted model to bytes, values and emitted text, and require that these agree with each
 * other and read back to the same model. The rest pin down the writer, the indexer, source
 * positions and the derived limits with exact byte offsets and sums. Each test builds its own
 * documents, so the tests share no changing state and can run in any order.
 */
#include "internal/kernel/requirementsourcecodec/requirementsourcecodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/requirementsourcecodec/internal.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementsourcecodec {
namespace {

// Opened in binary mode so that byte comparisons see line ends as stored. A file that cannot be
// opened gives an empty string, not an error, so a caller that depends on the content has to check
// for that.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string fixture() {
  return readFile(std::string(CORVANE_SOURCE_DIR) + "/internal/kernel/requirementsourcecodec/testdata/checkout.json");
}

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 26); }

// The decodable source documents among the end-to-end cases' files.
std::vector<json::Value> sourceDocumentsOfTheCases() {
  std::vector<json::Value> documents;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(CORVANE_SOURCE_DIR) + "/tests/cli")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    std::string text = readFile(entry.path().string());
    // A text search is cheaper than decoding each file. It only says that the kind occurs
    // somewhere, perhaps deep inside a larger document or inside a string; collectSources later
    // picks out the objects that really carry it.
    if (text.find(DocumentKind) == std::string::npos) continue;
    try {
      // Files that mention the kind but do not decode are passed over, because this list is meant
      // to hold decodable documents only.
      documents.push_back(decode(text));
    } catch (const std::exception&) {
    }
  }
  return documents;
}

// A small admissible document; the error cases below each change one thing.
constexpr const char* kMinimal = R"({
  "schemaVersion": 2, "kind": "tessal.requirement-source",
  "sourceId": "demo.min", "specPackagePath": "specs/min",
  "sourceNonClaims": ["Nothing else is covered."],
  "groups": [{"groupId": "RGRP-A", "profileId": "", "statementStem": "", "sharedPremises": [],
    "members": [{"requirementId": "REQ-A-001", "statementCompletion": "The thing works.",
      "fields": {"nonClaims": [], "externalNonClaimRefs": [], "proofBindingRefs": [], "ownerId": "team.a",
                 "claimLevel": "advisory", "riskClass": "low", "nonClaimRefs": [],
                 "lifecycle": {"state": "active"}, "deferral": null,
                 "updatePolicy": {"reviewOwnerId": "team.a"}}}]}]
})";

// Walks a slash-separated path of object keys and list positions.
json::Value& at(json::Value& v, std::string_view path) {
  // The path is either empty, which gives v itself, or starts with a slash, since the first
  // character of each round is dropped unseen. For "/groups/0" the first round takes "groups" and
  // leaves "/0", and the second takes "0" and leaves nothing. Tokens are used literally, with no
  // pointer unescaping.
  json::Value* cur = &v;
  while (!path.empty()) {
    path.remove_prefix(1);
    size_t cut = path.find('/');
    std::string token(path.substr(0, cut));
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut);
    if (cur->IsList()) {
      // Under a list the token must be a number, or std::stoul throws, and the position must
      // already exist: lists are not extended here.
      cur = &cur->AsList()[std::stoul(token)];
    } else {
      // Indexing an object creates a missing key, which is how the tests add fields: at(v,
      // "/extra") = value. A misspelled path therefore adds a key silently instead of failing.
      cur = &cur->AsObject()[token];
    }
  }
  return *cur;
}

void erase(json::Value& v, std::string_view path) {
  // Splits at the last slash into parent and key. For "/groups" the parent part is empty, so the
  // key is removed from the root.
  size_t cut = path.rfind('/');
  at(v, path.substr(0, cut)).AsObject().erase(std::string(path.substr(cut + 1)));
}

void rename(json::Value& v, std::string_view parent, const std::string& from, const std::string& to) {
  json::Object& o = at(v, parent).AsObject();
  // The value is copied out before the erase, which destroys the entry. Reading o[from] afterwards
  // would create an empty entry again.
  json::Value moved = o[from];
  o.erase(from);
  o[to] = moved;
}

using Edit = std::function<void(json::Value&)>;

TEST(AssessValue, LocatesEveryAdmissionFailureByCodeAndPointer) {
  const std::string fields = "/groups/0/members/0/fields";
  // message is the complete text expected from the error, the code and then the pointer, so a
  // right code at the wrong place still fails.
  struct Case {
    const char* name;
    Edit edit;
    std::string message;
  };
  std::vector<Case> cases = {
      {"missing root member", [](json::Value& v) { erase(v, "/groups"); }, "missing_field: /groups"},
      {"missing kind and groups reports groups first",
       [](json::Value& v) {
         // With both keys gone, only one can be named in the error. The case fixes that choice as
         // groups, whatever order the keys are removed in.
         erase(v, "/groups");
         erase(v, "/kind");
       },
       "missing_field: /groups"},
      {"unknown root key", [](json::Value& v) { at(v, "/extra") = json::Value(1); }, "unknown_field: /<unknown>"},
      {"unknown member key between declared ones",
       [](json::Value& v) { rename(v, "/groups/0/members/0", "requirementId", "kind"); },
       "unknown_field: /groups/0/members/0/<unknown>"},
      {"folded field key between declared ones", [&](json::Value& v) { rename(v, fields, "ownerId", "ownerID"); },
       "noncanonical_field: " + fields + "/ownerId"},
      {"missing member field", [](json::Value& v) { erase(v, "/groups/0/members/0/statementCompletion"); },
       "missing_field: /groups/0/members/0/statementCompletion"},
      {"missing field beside an optional one",
       [](json::Value& v) { erase(v, "/groups/0/members/0/fields/updatePolicy/reviewOwnerId"); },
       "missing_field: /groups/0/members/0/fields/updatePolicy/reviewOwnerId"},
      {"key differing in case", [](json::Value& v) { rename(v, "", "sourceId", "SourceId"); },
       "noncanonical_field: /sourceId"},
      {"key equal under simple case folding (long s)",
       [](json::Value& v) { rename(v, "", "sourceId", "\xC5\xBFourceId"); }, "noncanonical_field: /sourceId"},
      {"schema version 3", [](json::Value& v) { at(v, "/schemaVersion") = json::Value::Number("3"); },
       "invalid_identity: /schemaVersion"},
      {"program-built schema version 3", [](json::Value& v) { at(v, "/schemaVersion") = json::Value(int64_t{3}); },
       "invalid_identity: /schemaVersion"},
      {"program-built schema version 2 with a later fault",
       [](json::Value& v) {
         // Version 2 built as an integer, not as number text, has to be accepted. The bad sourceId
         // proves it: its error can only be the one reported if the version check let the integer
         // through.
         at(v, "/schemaVersion") = json::Value(int64_t{2});
         at(v, "/sourceId") = json::Value("bad id");
       },
       "invalid_id: /sourceId"},
      {"schema version 2.0", [](json::Value& v) { at(v, "/schemaVersion") = json::Value::Number("2.0"); },
       "invalid_integer: /schemaVersion"},
      {"schema version as text", [](json::Value& v) { at(v, "/schemaVersion") = json::Value("2"); },
       "invalid_type: /schemaVersion"},
      {"wrong kind", [](json::Value& v) { at(v, "/kind") = json::Value("tessal.other"); }, "invalid_identity: /kind"},
      {"null metadata field", [&](json::Value& v) { at(v, fields + "/ownerId") = json::Value(); },
       "invalid_null: " + fields + "/ownerId"},
      {"groups holding a number", [](json::Value& v) { at(v, "/groups") = json::Value::Number("7"); },
       "invalid_type: /groups"},
      {"number where a string is expected", [](json::Value& v) { at(v, "/sourceId") = json::Value::Number("7"); },
       "invalid_type: /sourceId"},
      {"fractional number", [](json::Value& v) { at(v, "/sourceId") = json::Value::Number("1.5"); },
       "invalid_integer: /sourceId"},
      {"thirteen root keys",
       [](json::Value& v) {
         // kMinimal has six root keys and these seven make thirteen. The expected message is the
         // bare code, as the failure belongs to the root object, whose pointer is empty. The
         // undeclared zzz is not what gets reported, so the count is judged before the names.
         for (const char* k : {"sourceNonClaimRefs", "nonClaimDefinitions", "vocabulary", "derivations", "profiles",
                               "scenarios", "zzz"})
           at(v, std::string("/") + k) = json::List{};
       },
       "collection_limit_exceeded"},
      {"example value that is not text",
       [](json::Value& v) {
         // The key "secret" is chosen by the document, and the expected pointer shows <entry> in
         // its place, so text from the document does not leak into the message.
         at(v, "/scenarios") = decode(R"([{"scenarioId":"s","requirementIds":[],"parameters":[],"preconditions":[],
           "actionSequence":[],"expectedObservations":[],"forbiddenObservations":[],
           "examples":[{"exampleId":"EX-1","values":{"secret":5}}],"vocabularyRefs":[],"nonClaimRefs":[]}])");
       },
       "invalid_type: /scenarios/0/examples/0/values/<entry>"},
      {"selector start with leading zeros",
       [](json::Value& v) {
         // The start "007" is what must be refused. The one-letter commitOid, path and sha256 are
         // not reported, although other tests here use full-length hex for the identifiers, so the
         // selector's form is judged before them.
         at(v, "/derivations") =
             decode(R"([{"derivationId":"DRV-1","sourceKind":"plan","sourceRef":{"objectFormat":"sha1",
           "commitOid":"a","path":"p","sha256":"b"},"selector":{"start":"007","end":"9"},"requirementIds":[],
           "nonClaimRefs":[]}])");
       },
       "invalid_integer: /derivations/0/selector/start"},
      {"empty source non-claims", [](json::Value& v) { at(v, "/sourceNonClaims") = json::List{}; },
       "empty_source_nonclaims: /sourceNonClaims"},
      {"blank around a source non-claim", [](json::Value& v) { at(v, "/sourceNonClaims/0") = json::Value(" x"); },
       "invalid_text: /sourceNonClaims/0"},
      {"placeholder in a completion",
       [](json::Value& v) { at(v, "/groups/0/members/0/statementCompletion") = json::Value("Works, TBD."); },
       "placeholder_text: /groups/0/members/0/statementCompletion"},
      {"claim level outside the vocabulary",
       [&](json::Value& v) { at(v, fields + "/claimLevel") = json::Value("Blocking"); },
       "invalid_claim_level: " + fields + "/claimLevel"},
      {"omitted deferral breaks the partition", [&](json::Value& v) { erase(v, fields + "/deferral"); },
       "metadata_partition_violation: " + fields + "/deferral"},
      {"bad requirement id", [](json::Value& v) { at(v, "/groups/0/members/0/requirementId") = json::Value("REQ-"); },
       "invalid_id: /groups/0/members/0/requirementId"},
      {"bad source id", [](json::Value& v) { at(v, "/sourceId") = json::Value("demo min"); }, "invalid_id: /sourceId"},
      {"unsafe spec package path", [](json::Value& v) { at(v, "/specPackagePath") = json::Value("../specs"); },
       "invalid_path: /specPackagePath"},
      {"group without members", [](json::Value& v) { at(v, "/groups/0/members") = json::List{}; },
       "group_member_budget_exceeded: /groups/0/members"},
      {"undefined definition referenced by a requirement",
       [&](json::Value& v) { at(v, fields + "/nonClaimRefs") = json::List{json::Value("NCL-Z")}; },
       "dangling_nonclaim_ref: " + fields + "/nonClaimRefs"},
      {"unreferenced definition",
       [](json::Value& v) { at(v, "/nonClaimDefinitions") = decode(R"([{"nonClaimId":"NCL-A","statement":"a"}])"); },
       "unreferenced_definition: /nonClaimDefinitions/0"},
  };
  for (const Case& c : cases) {
    // Decoded anew for each case, so the edits never add up.
    json::Value doc = decode(kMinimal);
    c.edit(doc);
    // The owned road moves the texts out of the tree before the model is
    // checked, and places a model error from the identities it read first.
    for (const bool owned : {false, true}) {
      try {
        // The owned call consumes a temporary copy, so doc itself stays whole. Both calls must
        // throw; reaching the next line means the broken document was admitted.
        owned ? AssessOwnedValue(json::Value(doc)) : AssessValue(doc);
        ADD_FAILURE() << c.name << ": admitted";
      } catch (const Error& e) {
        // The same message is demanded on both roads. The owned one could differ only by losing
        // track of a place once the texts have left the tree.
        EXPECT_EQ(e.message(), c.message) << c.name << (owned ? " (owned)" : "");
        EXPECT_EQ(e.Diagnostic().CoordinateState, "unavailable") << c.name;
        EXPECT_FALSE(e.Diagnostic().Start.has_value()) << c.name;
      }
    }
  }
}

TEST(AssessOwnedValue, GivesTheModelAndLeavesACleanSummarysNonClaimsToIt) {
  // The owned road and the kept road that leaves them alike give AssessValue's
  // model and violations, and a summary without the non-claims of a clean source.
  for (const bool violating : {false, true}) {
    // Two non-claims are set so that the check on the summary covers their order as well as their
    // presence.
    json::Value doc = decode(kMinimal);
    at(doc, "/sourceNonClaims") = json::List{json::Value("a"), json::Value("b")};
    // A blocking requirement without proof bindings breaks the lifecycle policy.
    if (violating) at(doc, "/groups/0/members/0/fields/claimLevel") = json::Value("blocking");
    model::Assessment kept = AssessValue(doc);
    model::AssessmentSummary want = kept.Summary().first;
    EXPECT_EQ(want.NonClaims, (std::vector<std::string>{"a", "b"}));
    // Only a clean source drops its non-claims from the lean summary. When the policy is violated,
    // the expected summary keeps "a" and "b", and all three calls must agree in full.
    if (!violating) want.NonClaims.clear();
    for (const bool owned : {false, true}) {
      // Either lean road is compared with the same kept result: the owned one gets a copy of doc,
      // the other reads doc itself.
      model::Assessment lean = owned ? AssessOwnedValue(json::Value(doc)) : AssessValueLeavingCleanNonClaims(doc);
      EXPECT_EQ(lean.Model(), kept.Model()) << violating << owned;
      EXPECT_EQ(lean.Violations(), kept.Violations()) << violating << owned;
      EXPECT_EQ(lean.Summary().first, want) << violating << owned;
    }
  }
}

TEST(ResolveModelPath, PlacesRequirementFieldsOnTheirOwner) {
  // The lifecycle lives on the fourth profile; the model names the requirement.
  json::Value doc = decode(kMinimal);
  // A working copy of the member's fields. The lifecycle is saved from it before being erased, as
  // it is placed on the profiles and later back on a member.
  json::Value fields = at(doc, "/groups/0/members/0/fields");
  json::Value life = fields.AsObject()["lifecycle"];
  fields.AsObject().erase("lifecycle");
  json::Value profiles = decode(R"([{"profileId":"RPROF-A","fields":{}},{"profileId":"RPROF-B","fields":{}},
    {"profileId":"RPROF-C","fields":{}},{"profileId":"RPROF-D","fields":{}}])");
  // All four profiles get the same lifecycle, so the content cannot tell them apart. Only the
  // group's profileId, RPROF-D, leads to index 3.
  for (int i = 0; i < 4; ++i) at(profiles, "/" + std::to_string(i) + "/fields/lifecycle") = life;
  at(doc, "/profiles") = profiles;
  at(doc, "/groups/0/profileId") = json::Value("RPROF-D");
  at(doc, "/groups/0/members/0/fields") = fields;
  // Copied after the fields were replaced, so the second member lacks a lifecycle too and depends
  // on the profile. Copying it earlier would give it a lifecycle of its own and change the first
  // expected pointer.
  json::Value second = at(doc, "/groups/0/members/0");
  at(second, "/requirementId") = json::Value("REQ-A-002");
  at(doc, "/groups/0/members").AsList().push_back(second);
  // The path names the second requirement by its ID, so the lookup has to find the member first,
  // then its group's profile, and only then the owner of the lifecycle.
  const std::string path = "requirements[\"REQ-A-002\"].lifecycle.evidenceRefs";
  WireIdentities ids = identitiesOf(doc);
  EXPECT_EQ(resolveModelPath(ids, path).reported, "/profiles/3/fields/lifecycle/evidenceRefs");
  // A member that states its own lifecycle is its own owner.
  at(doc, "/groups/0/members/1/fields/lifecycle") = life;
  // The identities are read again after the edit, because the answer now depends on the lifecycle
  // that the member itself states.
  ids = identitiesOf(doc);
  EXPECT_EQ(resolveModelPath(ids, path).reported, "/groups/0/members/1/fields/lifecycle/evidenceRefs");
}

TEST(ResolveModelPath, MapsPathsToPointers) {
  json::Value doc = decode(kMinimal);
  // Only identities are read here, and the document is never assessed. kMinimal has one group with
  // one member and no scenarios.
  WireIdentities ids = identitiesOf(doc);
  struct Case {
    const char* path;
    const char* reported;
  };
  // Numeric positions are carried over unchecked: members[1] maps although kMinimal has a single
  // member. An ID that is not found gives <entry> under its collection and drops the rest of the
  // path, so REQ-NONE loses its claimLevel. A known requirement becomes positions, and its
  // metadata fields move below /fields.
  for (const Case& c : std::vector<Case>{
           {"groups[0].members[1].requirementId", "/groups/0/members/1/requirementId"},
           {"requirements[\"REQ-NONE\"].claimLevel", "/groups/<entry>"},
           {"profiles[\"RPROF-NONE\"].fields", "/profiles/<entry>"},
           {"scenarios[0].examples[1].values.size", "/scenarios/0/examples/1/values/<entry>"},
           {"sourceNonClaims[3]", "/sourceNonClaims/3"},
           {"limits.maxGroups", "/limits/maxGroups"},
           {"", ""},
           {"requirements[\"REQ-A-001\"]", "/groups/0/members/0"},
           {"requirements[\"REQ-A-001\"].claimLevel", "/groups/0/members/0/fields/claimLevel"},
       }) {
    EXPECT_EQ(resolveModelPath(ids, c.path).reported, c.reported) << c.path;
  }
}

TEST(Format, WritesTheCanonicalExampleByteForByteAndReadsItBack) {
  std::string bytes = fixture();
  // Stops at once when the fixture could not be read, as readFile then returns an empty string and
  // the decode error would hide the reason.
  ASSERT_FALSE(bytes.empty());
  json::Value doc = decode(bytes);
  model::Assessment a = AssessValue(doc);
  auto [m, ok] = a.Model();
  ASSERT_TRUE(ok);
  std::string out = Format(m);
  // Holds only while the fixture itself is stored in canonical form: key order, spacing and the
  // final line feed all count.
  EXPECT_EQ(out, bytes);
  EXPECT_EQ(Value(m), doc);
  model::Model again = AssessValue(decode(out)).Model().first;
  EXPECT_TRUE(again == m);
  // Formatting is a fixed point: bytes read back and written again do not change.
  EXPECT_EQ(Format(again), out);
}

TEST(Format, WritesRecordsOnOneLineAndOmitsOnlyWhatTheModelLacks) {
  json::Value doc = decode(kMinimal);
  at(doc, "/derivations") = decode(R"([{"derivationId":"DRV-1","sourceKind":"plan","sourceRef":{"objectFormat":"sha1",
    "commitOid":"0123456789abcdef0123456789abcdef01234567","path":"docs/plan.md",
    "sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
    "selector":{"start":"0","end":"42"},"requirementIds":["REQ-A-001"],"nonClaimRefs":[]}])");
  // The repeated "open" and the line feed in the observation are deliberate. The searches below
  // check that the repetition survives and that the line feed is escaped.
  at(doc, "/scenarios") = decode(R"([{"scenarioId":"scn.plain","requirementIds":["REQ-A-001"],"parameters":[],
    "preconditions":["the store is empty"],"actionSequence":["open","open"],"expectedObservations":["a line\nbreak"],
    "forbiddenObservations":[],"examples":[],"vocabularyRefs":[],"nonClaimRefs":[]}])");
  at(doc, "/groups/0/members/0/fields/updatePolicy/requiresImpactDeclaration") = json::Value(true);
  std::string out = Format(AssessValue(doc).Model().first);
  // The selector bounds stay JSON strings, as in the input, and are not turned into numbers.
  EXPECT_NE(out.find("\"selector\":{\"start\":\"0\",\"end\":\"42\"}"), std::string::npos) << out;
  // Finds the start of a record: a new line, four spaces, then the fields following each other
  // without a break.
  EXPECT_NE(out.find("\n    {\"scenarioId\":\"scn.plain\",\"requirementIds\":[\"REQ-A-001\"]"), std::string::npos)
      << out;
  EXPECT_NE(out.find("\"actionSequence\":[\"open\",\"open\"]"), std::string::npos);
  EXPECT_NE(out.find("a line\\nbreak"), std::string::npos);
  // A null deferral is still written out. The flag set to true appears, while
  // requiresProofBindingReview, which was not set, leaves no trace before the closing braces.
  EXPECT_NE(
      out.find("\"deferral\":null,\"updatePolicy\":{\"reviewOwnerId\":\"team.a\",\"requiresImpactDeclaration\":true}}"),
      std::string::npos)
      << out;
  // kMinimal has no sourceNonClaimRefs, so the writer leaves the key out instead of writing an
  // empty list.
  EXPECT_EQ(out.find("sourceNonClaimRefs"), std::string::npos);
  EXPECT_EQ(out.find('\r'), std::string::npos);
  // A closing brace directly before the line feed means that exactly one line feed ends the
  // document.
  EXPECT_EQ(out.substr(out.size() - 2), "}\n");
  EXPECT_EQ(Format(AssessValue(decode(out)).Model().first), out);
}

// Commands build the documents of admitted sources with DocumentValue instead
// of reading back the written bytes; both must give the very same value.
TEST(DocumentValue, EqualsTheValueReadBackFromTheCanonicalBytes) {
  struct Case {
    std::string name;
    Edit edit;
  };
  const std::string fields = "/groups/0/members/0/fields";
  for (
      const Case& c : std::vector<Case>{
          {"minimal", [](json::Value&) {}},
          {"derivation, scenario and vocabulary",
           [](json::Value& v) {
             at(v, "/derivations") = decode(R"([{"derivationId":"DRV-1","sourceKind":"plan","sourceRef":{
                "objectFormat":"sha1","commitOid":"0123456789abcdef0123456789abcdef01234567","path":"docs/plan.md",
                "sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
                "selector":{"start":"0","end":"42"},"requirementIds":["REQ-A-001"],"nonClaimRefs":[]}])");
             at(v, "/vocabulary") = decode(
                 R"([{"termId":"TERM-STORE","kind":"subject","label":"Store","definition":"Where things are kept."}])");
             at(v, "/scenarios") = decode(R"([{"scenarioId":"scn.plain","requirementIds":["REQ-A-001"],
                "parameters":["size"],"preconditions":["the store is empty"],"actionSequence":["open ${size}"],
                "expectedObservations":["a line\nbreak"],"forbiddenObservations":[],
                "examples":[{"exampleId":"EX-1","values":{"size":"3"}},{"exampleId":"EX-2","values":{"size":"4"}}],"vocabularyRefs":["TERM-STORE"],
                "nonClaimRefs":[]}])");
           }},
          {"two of every list of records, each made where it is written",
           [](json::Value& v) {
             std::string derivations, vocabulary, scenarios;
             for (const char* n : {"1", "2"}) {
               // Worked out before any of the three strings grows. They gain one record per round
               // together, so one separator serves all: empty for "1", a comma for "2".
               const std::string sep = derivations.empty() ? "" : ",";
               derivations += sep + R"({"derivationId":"DRV-)" + n + R"(","sourceKind":"plan","sourceRef":{
                "objectFormat":"sha1","commitOid":"0123456789abcdef0123456789abcdef01234567","path":"docs/)" +
                              n +
                              R"(.md","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
                "selector":{"start":"0","end":")" +
                              n + R"("},"requirementIds":["REQ-A-001"],"nonClaimRefs":[]})";
               vocabulary += sep + R"({"termId":"TERM-)" + n + R"(","kind":"subject","label":"Store )" + n +
                             R"(","definition":"Where things are kept."})";
               scenarios += sep + R"({"scenarioId":"scn.)" + n + R"(","requirementIds":["REQ-A-001"],
                "parameters":["size"],"preconditions":["the store is empty"],"actionSequence":["open ${size}"],
                "expectedObservations":["it opens"],"forbiddenObservations":[],"examples":[
                {"exampleId":"EX-1","values":{"size":")" +
                            n + R"("}},{"exampleId":"EX-2","values":{"size":"9"}}],
                "vocabularyRefs":["TERM-)" +
                            n + R"("],"nonClaimRefs":[]})";
             }
             at(v, "/derivations") = decode("[" + derivations + "]");
             at(v, "/vocabulary") = decode("[" + vocabulary + "]");
             at(v, "/scenarios") = decode("[" + scenarios + "]");
             json::List& members = at(v, "/groups/0/members").AsList();
             // Copied first and given its own ID before it is appended, so the group ends up with
             // REQ-A-001 and REQ-A-002 and no duplicate.
             json::Value second = members[0];
             at(second, "/requirementId") = json::Value("REQ-A-002");
             members.push_back(std::move(second));
           }},
          {"an example of more parameters than a record has members",
           [](json::Value& v) {
             std::string params, uses, values1, values2;
             // Runs from 'a' to 'p', giving the sixteen parameters pa to pp. Each one is declared,
             // used in the action as ${pa} and so on, and given a value in both examples.
             for (char c = 'a'; c <= 'p'; ++c) {
               std::string name = std::string("p") + c;
               params += (params.empty() ? "\"" : ",\"") + name + "\"";
               uses += " ${" + name + "}";
               values1 += (values1.empty() ? "\"" : ",\"") + name + "\":\"1\"";
               // The second example has the value "2" throughout, so that mixing up the two
               // examples would show in the comparison.
               values2 += (values2.empty() ? "\"" : ",\"") + name + "\":\"2\"";
             }
             at(v, "/scenarios") =
                 decode(R"([{"scenarioId":"scn.wide","requirementIds":["REQ-A-001"],"parameters":[)" + params +
                        R"(],"preconditions":["the store is empty"],"actionSequence":["open)" + uses +
                        R"("],"expectedObservations":["it opens"],"forbiddenObservations":[],
                "examples":[{"exampleId":"EX-1","values":{)" +
                        values1 + R"(}},{"exampleId":"EX-2","values":{)" + values2 +
                        R"(}}],"vocabularyRefs":[],"nonClaimRefs":[]}])");
           }},
          {"escaped and unsafe scalars",
           [&](json::Value& v) {
             // The text mixes both kinds of scalar: U+2028 and U+00AD are written as escapes,
             // while U+1F600 passes through as its four UTF-8 bytes. Both have to come back as the
             // same value.
             at(v, "/groups/0/members/0/statementCompletion") =
                 json::Value("Quotes \" and \\ with \xE2\x80\xA8, \xC2\xAD and \xF0\x9F\x98\x80 work.");
           }},
          {"deferral and update policy flags",
           [&](json::Value& v) {
             at(v, fields + "/claimLevel") = json::Value("deferred");
             at(v, fields + "/deferral") = decode(R"({"ownerId":"team.a","riskAcceptedBy":"team.b",
                "reviewCondition":"after launch","expiryRef":"release-2","mergePolicy":"allow","evidenceRefs":["E-1"]})");
             // Complements the earlier test, which sets only the other flag, so that each of the
             // two optional flags is seen written once.
             at(v, fields + "/updatePolicy/requiresProofBindingReview") = json::Value(true);
           }},
      }) {
    json::Value doc = decode(kMinimal);
    c.edit(doc);
    // Declared outside the try so that the checks below can use it. A case that is not admitted is
    // recorded and skipped, and the later cases still run.
    model::Assessment a;
    try {
      a = AssessValue(doc);
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
      continue;
    }
    auto [m, ok] = a.Model();
    ASSERT_TRUE(ok) << c.name;
    // Value goes through the written bytes and DocumentValue does not, so equality here ties the
    // shortcut to the canonical form.
    EXPECT_EQ(DocumentValue(m), Value(m)) << c.name;
    // Both are made by one walk of the model: its written bytes must also give
    // the model itself back.
    EXPECT_TRUE(AssessValue(Value(m)).Model().first == m) << c.name;
    std::string joined;
    // The pieces are appended in the order they arrive, so a lost, repeated or reordered piece
    // changes the joined text.
    FormatTo(m, [&](std::string_view piece) { joined.append(piece); });
    EXPECT_EQ(joined, Format(m)) << c.name;
    // The pretty text written straight from the model is the value's, at the
    // top and nested.
    for (const int depth : {0, 3}) {
      std::string fromValue, fromModel;
      stablejson::WritePrettyAt(DocumentValue(m), depth, [&](std::string_view piece) { fromValue.append(piece); });
      // Depth 3 is compared as well as 0, as indentation that ignored the depth would pass at the
      // top level only.
      WriteDocumentPrettyAt(m, depth, [&](std::string_view piece) { fromModel.append(piece); });
      EXPECT_EQ(fromModel, fromValue) << c.name << " at depth " << depth;
    }
    // Emitted straight from the model as a member of a record, in either layout.
    for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string fromValue, fromModel;
      // The same record is written twice, once with the document built as a value and once
      // straight from the model. The strings are compared only after both rounds.
      for (bool straight : {false, true}) {
        // Picks the string by the current round. It is declared before the buffer and the emitter,
        // so it is still alive when they are destroyed.
        const std::function<void(std::string_view)> write = [&](std::string_view piece) {
          (straight ? fromModel : fromValue).append(piece);
        };
        stablejson::PieceBuffer out(write);
        stablejson::TextEmitter e(layout, out);
        e.BeginObject();
        e.Key("a");
        e.Integer(1);
        e.Key("source");
        if (straight) {
          EmitDocument(e, m);
        } else {
          e.Value(DocumentValue(m));
        }
        // A member after the document shows that EmitDocument leaves the emitter ready for a
        // following key. A wrong separator or depth would show here, not in the document itself.
        e.Key("z");
        e.Text("after");
        e.EndObject();
        e.Finish();
      }
      EXPECT_EQ(fromModel, fromValue) << c.name << " in layout " << layout;
    }
  }
  json::Value checkout = decode(fixture());
  // The fixture is also compared with the decoded input itself, not just with the output of
  // another writer.
  EXPECT_EQ(DocumentValue(AssessValue(checkout).Model().first), checkout);
}

// A document of many records is handed on in several pieces, each cut between
// two records, that join to Format's bytes.
TEST(FormatTo, LargeDocumentsGoInPiecesThatJoinToTheFormattedBytes) {
  json::Value doc = decode(kMinimal);
  json::List& members = at(doc, "/groups/0/members").AsList();
  // A copy, not a reference: the list is cleared next, and a reference to its first element would
  // dangle.
  const json::Value first = members[0];
  members.clear();
  for (int i = 0; i < 3000; ++i) {
    json::Value member = first;
    // The IDs run from REQ-A-10000 to REQ-A-12999. Starting at 10000 gives them all five digits,
    // so text order and number order agree, and none is repeated.
    at(member, "/requirementId") = json::Value("REQ-A-" + std::to_string(10000 + i));
    members.push_back(std::move(member));
  }
  const model::Model m = AssessValue(doc).Model().first;
  const std::string whole = Format(m);
  std::vector<std::string> pieces;
  // Each piece is stored as a string of its own, since the view is only passed for the duration of
  // the call.
  FormatTo(m, [&](std::string_view piece) { pieces.emplace_back(piece); });
  std::string joined;
  for (const std::string& piece : pieces) {
    // A cut inside a record would usually end on some other character. The line feed is allowed
    // for the end of the document.
    EXPECT_TRUE(piece.ends_with("}") || piece.ends_with("\n")) << piece.substr(piece.size() - 20);
    joined += piece;
  }
  // At least three pieces are required, since a writer that handed over everything at once would
  // meet the joining check trivially.
  EXPECT_GE(pieces.size(), 3u);
  EXPECT_EQ(joined, whole);
}

// Gathers every requirement source document held anywhere in `v`.
void collectSources(const json::Value& v, std::vector<const json::Value*>& out) {
  // The collected pointers point into v, so it must outlive them and stay unchanged.
  if (v.IsList()) {
    for (const json::Value& e : v.AsList()) collectSources(e, out);
  } else if (v.IsObject()) {
    const json::Object& o = v.AsObject();
    auto kind = o.find("kind");
    // Presence and type are tested before the text is read, because surrounding documents may have
    // a kind that is something else, or none. A match is still searched further, so a source
    // nested inside another is found as well.
    if (kind != o.end() && kind->second.IsString() && kind->second.AsString() == DocumentKind) out.push_back(&v);
    for (const auto& [k, e] : o) collectSources(e, out);
  }
}

// Format admits the document of a model again only when the model was not
// normalized under the limits it is formatted with. The skipped admission must
// be one that cannot fail: over every admissible source of the end-to-end
// cases, it gives the model back. A model from elsewhere is still admitted.
TEST(Format, ReadmitsOnlyModelsNotNormalizedUnderItsLimits) {
  std::vector<json::Value> documents = sourceDocumentsOfTheCases();
  documents.push_back(decode(fixture()));
  int admitted = 0;
  for (const json::Value& doc : documents) {
    std::vector<const json::Value*> sources;
    collectSources(doc, sources);
    for (const json::Value* source : sources) {
      std::pair<model::Model, bool> m;
      try {
        // Sources that are refused are left out, since some documents of the cases may be faulty
        // on purpose and the claim concerns admitted models only.
        m = AssessValue(*source).Model();
      } catch (const std::exception&) {
        continue;
      }
      if (!m.second) continue;
      ++admitted;
      ASSERT_TRUE(m.first.NormalizedUnder(model::DefaultLimits()));
      // Calls directly the step that Format skips for such a model. If it threw here, skipping it
      // would hide a failure.
      EXPECT_NO_THROW(readmitModel(m.first, model::DefaultLimits())) << m.first.SourceID();
    }
  }
  // Guards against an empty pass: if the search found few or no sources, the loop above would
  // check next to nothing and still succeed.
  EXPECT_GT(admitted, 50);

  // Built under wider limits than it is formatted with: admitted again, and
  // refused where the narrower limits do not hold it.
  model::Limits wide = model::DefaultLimits();
  model::Limits narrow = wide;
  // One member is allowed while the model below has two. The model was normalized under the wide
  // limits, so the skip does not apply.
  narrow.MaxMembers = 1;
  json::Value two = decode(kMinimal);
  json::Value second = at(two, "/groups/0");
  at(second, "/groupId") = json::Value("RGRP-B");
  // The copied group gets a new group ID and a new requirement ID, so that the document with two
  // groups is admitted under the wide limits.
  at(second, "/members/0/requirementId") = json::Value("REQ-B-001");
  at(two, "/groups").AsList().push_back(second);
  model::Model m = AssessValue(two).Model().first;
  ASSERT_EQ(m.RequirementCount(), 2);
  EXPECT_FALSE(m.NormalizedUnder(narrow));
  // The default codec limits also cover the narrower model, whose byte and token bounds are
  // smaller. The limits check therefore passes, and the refusal comes from admitting the model
  // again.
  Limits codec = DefaultLimits();
  for (const auto& [name, subject, limits] : std::vector<std::tuple<std::string, model::Model, model::Limits>>{
           {"narrower limits", m, narrow}, {"the empty model", model::Model(), wide}}) {
    try {
      FormatWithLimits(subject, codec, limits);
      ADD_FAILURE() << name;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), "invalid_model") << name;
    }
  }
  model::Limits other = wide;
  // One below the default still holds two requirements but is not the limit the model was
  // normalized under. The model is admitted again, and the bytes must not change.
  other.MaxMembers -= 1;
  EXPECT_EQ(FormatWithLimits(m, codec, other), Format(m));
}

TEST(Format, DifferentKeyOrderAndSpacingGiveTheSameEncoding) {
  json::Value a = decode(kMinimal);
  std::string compact =
      R"({"groups":[{"members":[{"fields":{"updatePolicy":{"reviewOwnerId":"team.a"},"deferral":null,"lifecycle":{"state":"active"},"nonClaimRefs":[],"riskClass":"low","claimLevel":"advisory","ownerId":"team.a","proofBindingRefs":[],"externalNonClaimRefs":[],"nonClaims":[]},"statementCompletion":"The thing works.","requirementId":"REQ-A-001"}],"sharedPremises":[],"statementStem":"","profileId":"","groupId":"RGRP-A"}],"sourceNonClaims":["Nothing else is covered."],"specPackagePath":"specs/min","sourceId":"demo.min","kind":"tessal.requirement-source","schemaVersion":2})";
  Limits limits = DefaultLimits();
  // Compares the encoded bytes, not the models, so the encoder itself must bring both texts to one
  // form. The compact text has the object keys in reverse order.
  EXPECT_EQ(encodeValue(a, limits, model::DefaultLimits()),
            encodeValue(decode(compact), limits, model::DefaultLimits()));
}

// The admission of a caller's value measures its compact encoding instead of
// writing it and reading the bytes for their tokens: both roads must refuse
// the same values with the same diagnostic, and measure the same bytes.
TEST(MeasureValue, AgreesWithEncodingAndTokenPreflight) {
  model::Limits modelLimits = model::DefaultLimits();
  // One shape serves the whole test. The measuring road takes its root for each check, while the
  // byte road gets the model limits.
  auto tree = documentShape(modelLimits);
  // Encodes first and counts the tokens in the result. The outcome becomes a string, either the
  // size or the error message, so one comparison covers acceptance, code, pointer and byte count.
  auto viaBytes = [&](const json::Value& v, const Limits& limits) -> std::string {
    try {
      std::string bytes = encodeValue(v, limits, modelLimits);
      preflightTokenLimit(bytes, limits.MaxTokens);
      return "ok " + std::to_string(bytes.size());
    } catch (const Error& e) {
      // Errors on this road are located in the encoded bytes. The coordinates are dropped first,
      // since the measuring road has no bytes to point into.
      return withoutCoordinates(e).message();
    }
  };
  auto viaMeasure = [&](const json::Value& v, const Limits& limits) -> std::string {
    try {
      // The bounds are checked before measuring, and both steps can refuse the value. The order
      // matters when a value breaks more than one rule, as both roads must name the same one.
      checkValueBounds(v, limits, tree->root);
      return "ok " + std::to_string(measureValue(v, limits, tree->root).bytes);
    } catch (const Error& e) {
      EXPECT_EQ(e.Diagnostic().CoordinateState, "unavailable");
      return e.message();
    }
  };
  const std::string member = "/groups/0/members/0";
  std::vector<std::pair<std::string, json::Value>> corpus;
  corpus.emplace_back("minimal", decode(kMinimal));
  corpus.emplace_back("checkout", decode(fixture()));
  // Each entry is kMinimal with one path replaced. A path to a missing key adds that key, as the
  // entries for unknown fields rely on.
  auto edited = [&](std::string name, std::string path, json::Value value) {
    json::Value doc = decode(kMinimal);
    at(doc, path) = std::move(value);
    corpus.emplace_back(std::move(name), std::move(doc));
  };
  edited("escapes", member + "/statementCompletion",
         json::Value("q\"\\\n\x01\x7f\xC2\xAD\xE2\x80\xA8\xF3\xA0\x80\x81\xC3\xA9 end"));
  // The byte FF cannot occur in UTF-8 at all, while the entries after it are refused for how their
  // bytes combine.
  edited("invalid utf8", member + "/statementCompletion", json::Value("bad \xff"));
  // Malformed sequences after plain runs of every length the size walk takes
  // in one step, and in a key.
  edited("truncated sequence", member + "/statementCompletion", json::Value("abcdefghijklmno \xE2\x80"));
  // C0 AF would spell a slash in two bytes. UTF-8 demands the shortest form, so it is malformed.
  edited("overlong encoding", member + "/statementCompletion", json::Value("abcdefg \xC0\xAF"));
  // ED A0 80 is the three-byte pattern for U+D800, a surrogate, which UTF-8 does not allow.
  edited("encoded surrogate", member + "/statementCompletion", json::Value("\xED\xA0\x80 after"));
  // The broken sequence sits in a key here, so the key is both undeclared and malformed, and the
  // two roads have to choose the same fault.
  edited("invalid utf8 key", member + "/fields/bad\xC3", json::Value("x"));
  edited("unknown field", member + "/fields/colour", json::Value("red"));
  edited("integer", "/schemaVersion", json::Value(int64_t{2}));
  edited("non-canonical number", "/schemaVersion", json::Value::Number("2.0"));
  edited("wrong type", "/sourceNonClaims", json::Value("one"));
  // Puts a list where a string belongs, one level deeper than the valid document goes at that
  // place.
  edited("nested list", "/sourceNonClaims", decode(R"([["a"]])"));
  for (const auto& [name, doc] : corpus) {
    Limits open = DefaultLimits();
    EXPECT_EQ(viaMeasure(doc, open), viaBytes(doc, open)) << name;
    std::string bytes;
    int64_t tokens = 0;
    try {
      bytes = encodeValue(doc, open, modelLimits);
      // The measured token count becomes the exact bound below. The preflight on the real bytes
      // must accept it, so the measure cannot be too low.
      tokens = measureValue(doc, open, tree->root).tokens;
    } catch (const Error&) {
      continue;  // refused before any bound: compared above
    }
    EXPECT_NO_THROW(preflightTokenLimit(bytes, tokens)) << name;
    // Each bound exactly met, then one short, and a shallow nesting bound.
    int64_t size = static_cast<int64_t>(bytes.size());
    // The first row meets both size bounds exactly; each later row tightens a single one. The rows
    // at size - 1 and tokens - 1 would expose a difference of one between the two roads, and the
    // 40-byte row stops early in the document.
    for (auto [rawBytes, maxTokens, nesting] : std::vector<std::tuple<int64_t, int64_t, int64_t>>{
             {size, tokens, open.MaxNesting},
             {size - 1, tokens, open.MaxNesting},
             {size - 2, tokens, open.MaxNesting},
             {size, tokens - 1, open.MaxNesting},
             {size, 0, open.MaxNesting},
             {size, tokens, 2},
             {size, tokens, 3},
             {40, tokens, open.MaxNesting},
         }) {
      Limits limits = open;
      // MaxOutputBytes keeps its default and may now exceed MaxRawBytes. ValidateLimits would
      // refuse that pairing, but the helpers are called directly here.
      limits.MaxRawBytes = rawBytes;
      limits.MaxTokens = maxTokens;
      limits.MaxNesting = nesting;
      EXPECT_EQ(viaMeasure(doc, limits), viaBytes(doc, limits))
          << name << " bytes " << rawBytes << " tokens " << maxTokens << " nesting " << nesting;
    }
  }
}

TEST(CanonicalWriter, EscapesExactlyTheUnsafeScalars) {
  struct Case {
    std::string in;
    std::string out;
  };
  // U+E0001 lies above FFFF and becomes a surrogate pair: less 10000 hex it is D0001, whose upper
  // ten bits give DB40 and lower ten DC01. Scalars that need no escape, such as the slash and
  // angle brackets, stay as they are.
  for (const Case& c : std::vector<Case>{
           {"a\nb", "\"a\\nb\""},
           {"\x01", "\"\\u0001\""},
           {"\x7f", "\"\\u007f\""},
           {"\xC2\xAD", "\"\\u00ad\""},
           {"\xE2\x80\xA8", "\"\\u2028\""},
           {"\xEF\xBB\xBF", "\"\\ufeff\""},
           {"\xF3\xA0\x80\x81", "\"\\udb40\\udc01\""},
           {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80/<>&", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80/<>&\""},
           {"q\"\\", "\"q\\\"\\\\\""},
       }) {
    // The unbounded case: with 0 the writer takes texts of any length used here, while the writer
    // made with 3 further down refuses its fourth byte.
    CanonicalWriter w(0);
    w.writeJSONString(c.in);
    EXPECT_EQ(w.buffer(), c.out);
    // The size includes both quotes and must equal what is written: a, line feed, b comes to 6
    // bytes.
    EXPECT_EQ(jsonStringSize(c.in), static_cast<int64_t>(c.out.size())) << c.out;
  }
  // Each byte that ends a plain run is found at every place of a longer text.
  for (const Case& c : std::vector<Case>{{"\"", "\\\""},
                                         {"\\", "\\\\"},
                                         {"\x01", "\\u0001"},
                                         {"\x1f", "\\u001f"},
                                         {" ", " "},
                                         {"~", "~"},
                                         {"\x7f", "\\u007f"},
                                         {"\xC3\xA9", "\xC3\xA9"},
                                         {"\xE2\x80\xA8", "\\u2028"}}) {
    // Seventeen filler bytes surround the sample, split at every place from 0 to 17. This puts the
    // sample before, on and after the 8 and 16 byte marks, where a walk in blocks could miss it.
    // For byte 01 the result is 17 + 6 + 2 = 25 bytes.
    for (size_t at = 0; at <= 17; ++at) {
      std::string in = std::string(at, 'a') + c.in + std::string(17 - at, 'b');
      std::string want = "\"" + std::string(at, 'a') + c.out + std::string(17 - at, 'b') + "\"";
      CanonicalWriter w(0);
      w.writeJSONString(in);
      EXPECT_EQ(w.buffer(), want) << c.out << " at " << at;
      EXPECT_EQ(jsonStringSize(in), static_cast<int64_t>(want.size())) << c.out << " at " << at;
    }
  }
  // The four texts are a stray byte, a sequence cut off at the end, an encoded surrogate, and a
  // value just above U+10FFFF.
  for (std::string bad : {"\xff", "ok \xC3", "ok \xED\xA0\x80 after", "\xF4\x90\x80\x80"}) {
    CanonicalWriter w(0);
    w.writeString("[");
    w.writeJSONString(bad);
    EXPECT_EQ(w.err(), "invalid_model_text");
    // The refused string leaves nothing behind, not even its opening quote or the valid "ok "
    // before the bad byte; only the bracket written earlier remains.
    EXPECT_EQ(w.buffer(), "[");
    // A size of -1 marks malformed text. It cannot be mistaken for a real size, since even an
    // empty string takes two bytes for its quotes.
    EXPECT_EQ(jsonStringSize(bad), -1);
  }
  // Three bytes fill the budget exactly and are accepted; the fourth goes over it.
  CanonicalWriter budget(3);
  budget.writeString("abc");
  EXPECT_FALSE(budget.failed());
  budget.writeByte('d');
  EXPECT_EQ(budget.err(), "raw_byte_limit_exceeded");
}

TEST(Indexer, RefusesWithLocatedDiagnostics) {
  Limits limits = DefaultLimits();
  struct Case {
    std::string source;
    std::string code;
    ByteSpan span;
  };
  for (const Case& c : std::vector<Case>{
           {"", "invalid_syntax", {0, 0}},
           {"   ", "invalid_syntax", {0, 0}},
           {"{} {}", "multiple_values", {3, 4}},
           {R"({"a":1,"a":2})", "duplicate_field", {7, 10}},
           {R"({"a":1,"\u0061":2})", "duplicate_field", {7, 15}},
           {R"(["\ud800"])", "invalid_unicode_escape", {1, 9}},
           {R"(["\udc00"])", "invalid_unicode_escape", {1, 9}},
           {R"(["\ud800\u0041"])", "invalid_unicode_escape", {1, 15}},
       }) {
    try {
      indexJSON(c.source, limits, nullptr);
      ADD_FAILURE() << c.source;
    } catch (const Error& e) {
      EXPECT_EQ(e.Diagnostic().Code, c.code) << c.source;
      EXPECT_EQ(e.Diagnostic().Span, c.span) << c.source;
      EXPECT_EQ(e.Diagnostic().CoordinateState, "scalar");
    }
  }
  // A high surrogate followed by a low one is a valid pair, so the refusals above concern lone or
  // wrongly paired halves only.
  EXPECT_NO_THROW(indexJSON(R"(["\ud83d\ude00"])", limits, nullptr));
  Limits shallow = limits;
  shallow.MaxNesting = 2;
  try {
    // The outer list is depth 1, the inner one 2 and the number 3, so the scalar itself breaks the
    // bound of 2, and the path names it.
    indexJSON("[[1]]", shallow, nullptr);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Diagnostic().Code, "nesting_limit_exceeded");
    EXPECT_EQ(e.Diagnostic().Path, "/0/0");
  }
  // The brackets and the two numbers make four tokens; the comma is not counted. With a bound of 3
  // the closing bracket at byte 4 is the one too many.
  EXPECT_NO_THROW(preflightTokenLimit("[1,2]", 4));
  try {
    preflightTokenLimit("[1,2]", 3);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Diagnostic().Code, "token_limit_exceeded");
    EXPECT_EQ(e.Diagnostic().Span, (ByteSpan{4, 5}));
  }
}

TEST(DecodeSource, LocatesShapeErrorsInTheTextAsWritten) {
  // An accepted text gives an empty diagnostic, so a missing error fails the comparisons below
  // without a special check.
  auto failure = [](const std::string& text) {
    try {
      decodeSource(text, DefaultLimits(), model::DefaultLimits());
      return Diagnostic{};
    } catch (const Error& e) {
      return e.Diagnostic();
    }
  };
  // Holds the root keys except sourceId and ends after a comma, so each case can append the key
  // under test. Its length is then the byte offset of that key.
  const std::string head =
      R"({"schemaVersion":2,"kind":"tessal.requirement-source","specPackagePath":"p","sourceNonClaims":[],"groups":[],)";
  Diagnostic d = failure(head + R"("SourceId":"x"})");
  EXPECT_EQ(d.Code, "noncanonical_field");
  EXPECT_EQ(d.Path, "/sourceId");
  // "SourceId" with its quotes takes ten bytes. The span covers the key as written, while the path
  // above gives the declared spelling.
  EXPECT_EQ(d.Span, (ByteSpan{int64_t(head.size()), int64_t(head.size()) + 10}));
  EXPECT_EQ(d.CoordinateState, "scalar");
  ASSERT_TRUE(d.Start.has_value());
  // The text is one line of ASCII, so the scalar column is the byte offset plus one.
  EXPECT_EQ(*d.Start, (Position{1, int64_t(head.size()) + 1}));
  // Keys are checked in the order they are written.
  EXPECT_EQ(failure(head + R"("zz":1,"sourceId":5})").Code, "unknown_field");
  // The same two faults in the other order give the other code.
  EXPECT_EQ(failure(head + R"("sourceId":5,"zz":1})").Code, "invalid_type");
  // A missing field is located at the object that lacks it.
  std::string lacking = R"({"schemaVersion":2,"sourceId":"s","specPackagePath":"p","sourceNonClaims":[]})";
  // Both kind and groups are missing, and groups is named. There is no key to point at, so the
  // span covers the whole object from its opening brace to its end.
  d = failure(lacking);
  EXPECT_EQ(d.Path, "/groups");
  EXPECT_EQ(d.Span, (ByteSpan{0, int64_t(lacking.size())}));
  d = failure(std::string("{\"a\":") + "\xff" + "}");
  EXPECT_EQ(d.Code, "invalid_utf8");
  EXPECT_EQ(d.CoordinateState, "byte_only");
  // The text before the bad byte is five bytes long, so the byte sits at offset 5. Only the byte
  // span is given for text that is not valid UTF-8.
  EXPECT_EQ(d.Span, (ByteSpan{5, 6}));
}

TEST(Diagnostics, CountLinesAndScalarColumns) {
  auto p = positionsAt("a\r\nb", {2, 3});
  EXPECT_EQ(p[2], (Position{2, 1}));
  EXPECT_EQ(p[3], (Position{2, 1}));
  // The accented letter takes two bytes but counts as one column, which puts the colon at byte 2
  // in column 2.
  EXPECT_EQ(positionsAt("\xC3\xA9:", {2})[2], (Position{1, 2}));
  EXPECT_EQ(Error(Diagnostic{"duplicate_field", "", {}, "byte_only", {}, {}}).message(), "duplicate_field");
  // In a pointer token a slash becomes ~1 and a tilde ~0, so b/~c turns into b~1~0c and cannot be
  // read as two tokens.
  EXPECT_EQ(joinPointer("/a", "b/~c"), "/a/b~1~0c");
}

TEST(Limits, DeriveFromTheModelLimits) {
  Limits d = DefaultLimits();
  EXPECT_EQ(d, (Limits{150605824, 11863040, 64, 150605824}));
  // With each count at 1 the results are the base overheads plus the coefficients: 4096 + 3366 =
  // 7462 bytes and 1024 + 9 * 32 = 1312 tokens.
  model::Limits ones{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(MaxCanonicalBytes(ones), 7462);
  EXPECT_EQ(MaxLexicalTokens(ones), 1312);
  model::Limits m = model::DefaultLimits();
  EXPECT_NO_THROW(ValidateLimits(d, m));
  struct Case {
    std::function<void(Limits&, model::Limits&)> edit;
    std::string message;
  };
  // Each case leaves the accepted range by the smallest step: one byte or token short of the
  // derived bound, raw bytes one below output, nesting at 8 and 65 around the range 9 to 64.
  for (const Case& c : std::vector<Case>{
           {[](Limits&l, model::Limits&) { l.MaxOutputBytes = 150605823; },
            "codec byte limits do not cover the paired model"},
           {[](Limits&l, model::Limits&) { l.MaxRawBytes = l.MaxOutputBytes - 1; },
            "codec byte limits do not cover the paired model"},
           {[](Limits&l, model::Limits&) { l.MaxNesting = 8; },
            "codec structural limits do not cover the paired model"},
           {[](Limits&l, model::Limits&) { l.MaxNesting = 65; },
            "codec structural limits do not cover the paired model"},
           {[](Limits&l, model::Limits&) { l.MaxTokens = 11863039; },
            "codec structural limits do not cover the paired model"},
           {[](Limits&, model::Limits&m) { m.MaxTerms = 0; }, "invalid model limits"},
       }) {
    Limits l = d;
    // Both limits are copied for each case, since the edit may change either one.
    model::Limits ml = m;
    c.edit(l, ml);
    try {
      ValidateLimits(l, ml);
      ADD_FAILURE() << c.message;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
  model::Limits zeroTerms = m;
  zeroTerms.MaxTerms = 0;
  // Six times INT64_MAX overflows 64 bits, so this input breaks two rules at once. The zero count
  // has to be the one reported, although the text bytes come first in the table.
  zeroTerms.MaxTotalTextBytes = INT64_MAX;
  try {
    MaxCanonicalBytes(zeroTerms);
    ADD_FAILURE();
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "model limits must be positive");
  }
}

TEST(InputShape, ProjectsTheDocumentShape) {
  jsonshape::Shape s = InputShape(model::DefaultLimits());
  EXPECT_NO_THROW(s.CheckGenerated(decode(fixture()), "source"));
  // Walks from the root shape to the ID inside a scenario element, so the rule tested below is the
  // one a surrounding document would apply.
  auto scenarioID = s.Property("scenarios")->Element()->Property("scenarioId");
  ASSERT_TRUE(scenarioID.has_value());
  // A single double colon between two names is accepted, with dots and underscores in them. A
  // second double colon or a leading dash is refused.
  EXPECT_NO_THROW(scenarioID->CheckGenerated(json::Value("surface.one::anchor_2"), "id"));
  EXPECT_THROW(scenarioID->CheckGenerated(json::Value("a::b::c"), "id"), errors::Error);
  EXPECT_THROW(scenarioID->CheckGenerated(json::Value("-a"), "id"), errors::Error);
}

}  // namespace
}  // namespace corvane::requirementsourcecodec
