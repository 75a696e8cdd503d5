/*
 * Drives Build end to end on JSON documents and compares the complete list of rule messages, in
 * order, or the one admission error it throws. passing() builds a document in which every check
 * holds, and each test then edits a fresh copy, so the messages that appear come from that edit
 * alone. A rule broken in admitted data gives a report with exit code 1, while malformed data
 * gives an exception and no report; the last two tests cover these two sides separately. Because
 * the lists are compared exactly, adding or reordering checks in Build changes the expectations
 * here.
 */
#include "internal/command/externalconsumer/externalconsumer.h"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/command/releaseauthority/releaseauthority.h"
#include "internal/command/witnessplan/witnessplan.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::externalconsumer {
namespace {

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 20); }
// Returns a reference into the document, so chained calls such as at(at(o, "evidence"),
// "packMetadata") edit it in place. The value under the key has to be an object already.
json::Object& at(json::Object& o, const char* key) { return o[key].AsObject(); }

// The smallest plan the fixture needs: one command whose environment class, policies, credential
// class and parallel group are each listed in the vocabulary above it. Changing a name in one half
// calls for the same change in the other, or the plan is no longer admitted and Build reports a
// witnessPlan failure.
constexpr std::string_view kWitnessPlan = R"({
  "vocabulary": {"artifactKinds": ["junit"], "credentialClasses": ["none"], "environmentClasses": ["ci"],
                 "environmentClassPolicies": [{"environmentClass": "ci", "networkPolicies": ["none"],
                                               "credentialClasses": ["none"], "cachePolicies": ["disabled"]}],
                 "nonCacheableCredentialClasses": [], "parallelGroups": ["a"]},
  "commands": [{"schemaVersion": 1, "id": "smoke.cli", "cwd": ".", "argv": ["corvane", "--help"],
                "environment": {"inherit": "none", "allowlist": [], "classes": ["ci"]}, "timeoutMs": 1000,
                "networkPolicy": "none", "credentialClass": "none", "cachePolicy": "disabled",
                "expectedArtifacts": [], "parallelGroup": "a", "exitCodePolicy": {"kind": "zero", "successCodes": [0]}}]
})";

// The nested release declaration, built anew on each call. Its name, version, artifactPath and
// packManifestPath repeat the values in passing(), versionPin is "file:" plus that same tarball
// path, and the six proof ids are those of the table in the rules. A change to one side alone
// makes Build list a releaseAuthorityInput failure.
json::Value declaration() {
  return decode(R"({
    "schemaVersion": 2, "channel": "tarball_pilot", "rolloutClaim": false, "releaseId": "tessal.release.pilot",
    "package": {"name": "@quillfen/corvane", "version": "1.4.0", "manifestPrivate": true,
                "packageManagerLockfile": "go.mod", "artifactPath": "dist/quillfen-corvane-1.4.0.tgz",
                "packManifestPath": "dist/npm-pack.json"},
    "artifactProof": {"packDryRunCommandId": "tessal.external-consumer.pack-dry-run",
                      "packageArtifactCommandId": "tessal.external-consumer.package-artifact",
                      "outsideConsumerInstallProofId": "tessal.external-consumer.install",
                      "binarySmokeProofId": "tessal.external-consumer.binary-smoke",
                      "cliSmokeProofId": "tessal.external-consumer.cli-smoke",
                      "deepImportRejectionProofId": "tessal.external-consumer.deep-import-rejection"},
    "consumerContract": {"dependencyPinType": "file_tarball", "binarySmokeOnly": true, "lockfileRequired": true,
                         "siblingSourceCheckoutAllowed": false},
    "rollback": {"owner": "release team", "procedure": "remove the pin", "versionPin": "file:dist/quillfen-corvane-1.4.0.tgz"},
    "nonClaims": ["Pilot only."]
  })");
}

json::Value packRecord() {
  // The file list comes from the table that Build checks, so a path added to the table does not
  // break the passing document. PackedFileTables holds the literal copy that pins the table's
  // contents.
  json::List files;
  for (std::string_view path : requiredPackedFiles) files.push_back(json::Object{{"path", path}});
  // The filename follows from name and version: "@quillfen/corvane" at "1.4.0" gives
  // "quillfen-corvane-1.4.0.tgz". Integrity and shasum repeat npmIntegrity and npmShasum of the
  // input.
  return json::Object{{"files", std::move(files)},
                      {"name", "@quillfen/corvane"},
                      {"version", "1.4.0"},
                      {"integrity", "sha512-abc=="},
                      {"shasum", "0123456789abcdef0123456789abcdef01234567"},
                      {"filename", "quillfen-corvane-1.4.0.tgz"}};
}

// Uses the same digest function as Build, so the expected digests follow the fixture when its plan
// or declaration changes and need no hand-written hex.
std::string sha256(const json::Value& v) { return releaseauthority::StableSHA256(v); }

// The base document. Some values are irregular on purpose: packageName has blanks around it, which
// admission removes, and nonClaims is out of order, which is admitted as long as nothing repeats.
// The paths and digests under "evidence" repeat those under "input", since the rules compare the
// two sides as text.
json::Value passing() {
  json::Value v = decode(R"({
    "schemaVersion": 1,
    "input": {"schemaVersion": 1, "pilotMode": "non_blocking", "packageName": " @quillfen/corvane ",
              "packageVersion": "1.4.0", "tarballPath": "dist/quillfen-corvane-1.4.0.tgz",
              "packMetadataPath": "dist/npm-pack.json", "pilotId": "pilot.one", "binarySmokeProbeRuleId": "probe.one",
              "rollback": {"dependencyRemoval": "temp_consumer_package_and_lockfile", "localWorkspaceFallbackPreserved": true},
              "nonClaims": ["b", "a"], "sourceRepository": "quillfen/corvane",
              "sourceCommit": "0123456789abcdef0123456789abcdef01234567", "sourceWorkflowRun": "42",
              "sourceArtifactName": "corvane-npm-package-0123456789abcdef0123456789abcdef01234567",
              "tarballSha256": "3333333333333333333333333333333333333333333333333333333333333333",
              "packMetadataSha256": "4444444444444444444444444444444444444444444444444444444444444444",
              "npmIntegrity": "sha512-abc==", "npmShasum": "0123456789abcdef0123456789abcdef01234567"},
    "evidence": {"schemaVersion": 1,
                 "tarball": {"path": "dist/quillfen-corvane-1.4.0.tgz", "sha1": "0123456789abcdef0123456789abcdef01234567",
                             "sha256": "3333333333333333333333333333333333333333333333333333333333333333"},
                 "packMetadata": {"path": "dist/npm-pack.json",
                                  "sha256": "4444444444444444444444444444444444444444444444444444444444444444"},
                 "consumerProof": {"tempConsumerLocation": "os-temp", "dependencySpec": "file:dist/quillfen-corvane-1.4.0.tgz",
                                   "releaseAuthorityReportKind": "tessal.release-authority", "releaseAuthorityState": "passed",
                                   "installLockContainsPackage": true, "installLockUsesWorkspace": false,
                                   "installLockContainsTarball": true, "frozenLockContainsPackage": true,
                                   "frozenLockUsesWorkspace": false, "frozenLockContainsTarball": true,
                                   "rollbackLockContainsPackage": false}}
  })");
  // The parts that the literal leaves out are filled in from here on: first the plan, the
  // declaration and the pack record, then the three digests computed from them.
  json::Object& o = v.AsObject();
  json::Value plan = decode(kWitnessPlan);
  at(o, "input")["witnessPlan"] = plan;
  at(o, "input")["releaseAuthorityInput"] = declaration();
  at(at(o, "evidence"), "packMetadata")["records"] = json::List{packRecord()};
  // What the installed tool printed: the witness-plan command's own output.
  json::Value printed = witnessplan::Build(plan);
  json::Object& proof = at(at(o, "evidence"), "consumerProof");
  proof["cliWitnessPlanOutputSha256"] = sha256(printed);
  // Has the same shape as the smoke output that Build hashes: the printed plan under "plan" and
  // the input's binarySmokeProbeRuleId, here "probe.one", under "ruleId". Another key or rule id
  // gives another digest and a binary smoke failure.
  proof["binarySmokeOutputSha256"] = sha256(json::Object{{"plan", printed}, {"ruleId", "probe.one"}});
  // Taken from a second, equal declaration, so the digest describes the one placed in the input
  // above. A test that edits the declaration afterwards must expect a digest mismatch as well,
  // because this value is not recomputed.
  proof["releaseAuthorityOutputSha256"] = releaseauthority::AdmitConsumerProjection(declaration()).OutputSHA256;
  return v;
}

// Keeps the order of the rule results, which is the order in which the failures were found. A
// passing report yields one message, that of the accepted rule, and not an empty list.
std::vector<std::string> messages(const report::Record& r) {
  std::vector<std::string> out;
  for (const auto& rr : r.RuleResults) out.push_back(rr.Message);
  return out;
}

using Edit = std::function<void(json::Object&)>;

TEST(Build, Passes) {
  auto [record, code] = Build(passing());
  EXPECT_THAT(messages(record),
              testing::ElementsAre("external consumer evidence is explicit and bounded to the tarball pilot channel"));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(record.Summary.at("releaseAuthorityChannel").AsString(), "tarball_pilot");
  EXPECT_EQ(record.Summary.at("packageName").AsString(), "@quillfen/corvane");
  // Two boundary non-claims of the command plus "a" and "b" of the input make four; "Pilot only."
  // from the nested declaration is not among them.
  EXPECT_EQ(record.NonClaims.size(), 4u);
}

// Pins the two tables against literal copies, then shows how they turn into failures.
TEST(Build, PackedFileTables) {
  const std::vector<std::string> required = {"AGENTS.md",
                                             "CONTRIBUTING.md",
                                             "LICENSE",
                                             "NON_CLAIMS.md",
                                             "README.md",
                                             "SECURITY.md",
                                             "dist/corvane",
                                             "package.json",
                                             "tessal/cli-contract.v2.json",
                                             "tessal/receipt-producer-policy.json",
                                             "tessal/requirement-bindings.json",
                                             "tessal/witness-plan.json"};
  const std::vector<std::string> forbidden = {
      "bun.lock", "dist/cli.js", "dist/index.js", "src/index.ts", "test/public-api.test.ts", "tsconfig.json"};
  EXPECT_EQ(std::vector<std::string>(requiredPackedFiles.begin(), requiredPackedFiles.end()), required);
  EXPECT_EQ(std::vector<std::string>(forbiddenPackedFiles.begin(), forbiddenPackedFiles.end()), forbidden);
  // Every required file missing, every forbidden one present: one failure each, in table order.
  json::Value v = passing();
  // The packed list becomes exactly the forbidden table, so none of the twelve required paths is
  // left in it.
  json::List files;
  for (const std::string& path : forbidden) files.push_back(json::Object{{"path", path}});
  at(at(v.AsObject(), "evidence"), "packMetadata")["records"].AsList()[0].AsObject()["files"] = std::move(files);
  std::vector<std::string> expected;
  for (const std::string& path : required)
    expected.push_back("npm pack metadata missing required packed file: " + path);
  for (const std::string& path : forbidden) {
    expected.push_back("npm pack metadata must not include source or workspace file: " + path);
  }
  // Two of the forbidden paths also lie under src/ and test/, so they are reported a second time
  // by the non-runtime rule. That makes 12 missing, 6 forbidden and 2 non-runtime messages, 20 in
  // all.
  expected.push_back("npm pack metadata must not include non-runtime file: src/index.ts");
  expected.push_back("npm pack metadata must not include non-runtime file: test/public-api.test.ts");
  EXPECT_EQ(messages(Build(v).first), expected);
}

// Covers documents that are admitted but break rules. Each case lists all the failures its edit
// causes, so it also shows which follow-up checks stay silent.
TEST(Build, Failures) {
  struct Case {
    std::string name;
    Edit edit;
    std::vector<std::string> failures;
  };
  // The return type is spelled out because a deduced one would drop the reference: the edits would
  // then change a temporary copy and the document would still pass.
  auto record = [](json::Object& o) -> json::Object& {
    return at(at(o, "evidence"), "packMetadata")["records"].AsList()[0].AsObject();
  };
  auto proof = [](json::Object& o) -> json::Object& { return at(at(o, "evidence"), "consumerProof"); };
  // A null proof is admitted and gives a single failure, with no complaints about the lock facts
  // or digests it would have held. A proof whose key is absent is refused earlier, as the
  // admission cases show.
  const std::vector<Case> cases = {
      {"null proof",
       [](json::Object& o) { at(o, "evidence")["consumerProof"] = nullptr; },
       {"consumer proof evidence must be provided"}},
      {"two records",
       [&](json::Object& o) {
         json::List& records = at(at(o, "evidence"), "packMetadata")["records"].AsList();
         records.push_back(records[0]);
         // A second, unrelated fault shows that the artifact checks run before the record count,
         // and that a wrong count stops only the pack metadata group.
         at(at(o, "evidence"), "tarball")["path"] = "dist/x.tgz";
       },
       {"tarball evidence path must match input tarballPath", "npm pack metadata must describe exactly one package"}},
      {"no records",
       [](json::Object& o) { at(at(o, "evidence"), "packMetadata")["records"] = json::List{}; },
       {"npm pack metadata must describe exactly one package"}},
      {"non-runtime files once each",
       [&](json::Object& o) {
         json::List& files = record(o)["files"].AsList();
         // One path is listed twice and falls on both sides of another, yet two messages are
         // expected: the paths are sorted and repeats dropped before they are checked. Neither
         // path is in the forbidden table; they match by the endings ".map" and ".d.ts".
         files.push_back(json::Object{{"path", "dist/corvane.map"}});
         files.push_back(json::Object{{"path", "lib/types/index.d.ts"}});
         files.push_back(json::Object{{"path", "dist/corvane.map"}});
       },
       {"npm pack metadata must not include non-runtime file: dist/corvane.map",
        "npm pack metadata must not include non-runtime file: lib/types/index.d.ts"}},
      {"upper-case commit binds by text",
       [](json::Object& o) {
         // The artifact name gets the same upper-case text, so it still binds to the commit and
         // only the form of the commit fails. Had the name kept its lower-case hex, the binding
         // failure would be listed too.
         at(o, "input")["sourceCommit"] = "0123456789ABCDEF0123456789abcdef01234567";
         at(o, "input")["sourceArtifactName"] = "corvane-npm-package-0123456789ABCDEF0123456789abcdef01234567";
       },
       {"sourceCommit must be a 40-character lowercase hex commit"}},
      {"provenance forms",
       [](json::Object& o) {
         // The run id is edited before the repository, and the failures come in that order as well
         // because the rules check them so; the order of edits has no influence.
         at(o, "input")["sourceWorkflowRun"] = "run-42";
         at(o, "input")["sourceRepository"] = "other/corvane";
       },
       {"sourceWorkflowRun must be decimal workflow run id text", "sourceRepository must be quillfen/corvane"}},
      {"dependency spec with ./",
       [&](json::Object& o) { proof(o)["dependencySpec"] = "file:./dist/quillfen-corvane-1.4.0.tgz"; },
       {"consumer proof dependencySpec must reference the exact input tarballPath"}},
      {"duplicate witness ids",
       [](json::Object& o) {
         json::List& commands = at(at(o, "input"), "witnessPlan")["commands"].AsList();
         // With "smoke.cli" listed twice no plan can be built, so there is no expected plan or
         // smoke digest. The proof's two digests are then checked for form only, which is why no
         // mismatch follows.
         commands.push_back(commands[0]);
       },
       {"witnessPlan: witness command ids must be sorted and unique"}},
      {"digests differ",
       [&](json::Object& o) {
         // Sixty-four times "a" is well-formed hex, so it gets as far as the comparison and fails
         // there. The "A" below fails on form, and a malformed digest is not reported as a
         // mismatch too.
         proof(o)["binarySmokeOutputSha256"] = std::string(64, 'a');
         proof(o)["cliWitnessPlanOutputSha256"] = "A";
         proof(o)["releaseAuthorityOutputSha256"] = std::string(64, 'b');
       },
       {"consumer proof binarySmokeOutputSha256 must match expected binary smoke output",
        "consumer proof cliWitnessPlanOutputSha256 must be lowercase sha256 hex",
        "consumer proof releaseAuthorityOutputSha256 must match expected release-authority report output"}},
      {"missing declaration",
       [](json::Object& o) { at(o, "input").erase("releaseAuthorityInput"); },
       {"releaseAuthorityInput: release authority input must be an object"}},
      {"declaration on another channel and proof ids",
       [](json::Object& o) {
         // The declaration can still be read, so its own failure message is passed on and the
         // comparisons with the input go on. The lockfile, channel and proof id are then reported
         // in the order of the checks, and last the digest, since the report of the edited
         // declaration differs from the one hashed in passing().
         json::Object& d = at(at(o, "input"), "releaseAuthorityInput");
         d["channel"] = "python_wheel_candidate";
         at(d, "artifactProof")["cliSmokeProofId"] = "other.cli";
         at(d, "package")["packageManagerLockfile"] = "bun.lock";
       },
       {"releaseAuthorityInput: python_wheel_candidate channel is known, but release-authority owns only tarball_pilot "
        "and npm registry_release; use pythonpackage evidence for this channel",
        "releaseAuthorityInput.package.packageManagerLockfile must be go.mod",
        "releaseAuthorityInput.channel must be tarball_pilot",
        "releaseAuthorityInput.artifactProof.cliSmokeProofId must be tessal.external-consumer.cli-smoke",
        "consumer proof releaseAuthorityOutputSha256 must match expected release-authority report output"}},
      {"lock facts",
       [&](json::Object& o) {
         // One fact from each of the lock groups is turned, and the authority state falls between
         // the frozen lock and the rollback lock in the output, as it does in the rules.
         proof(o)["installLockContainsTarball"] = false;
         proof(o)["frozenLockUsesWorkspace"] = true;
         proof(o)["rollbackLockContainsPackage"] = true;
         proof(o)["releaseAuthorityState"] = "failed";
       },
       {"consumer proof install lock must mention the exact tarball",
        "consumer proof frozen lock must not resolve through workspace",
        "consumer proof releaseAuthorityState must be passed",
        "consumer proof rollback lock must not contain the package"}},
  };
  for (const Case& c : cases) {
    json::Value v = passing();
    c.edit(v.AsObject());
    // Build takes its argument by value, so v is copied here and keeps its contents although Build
    // empties parts of its own copy.
    auto [rec, code] = Build(v);
    EXPECT_EQ(code, 1) << c.name;
    EXPECT_EQ(messages(rec), c.failures) << c.name;
  }
  // Without a declaration there is no projection to read a channel from, so the summary holds the
  // text "invalid" in its place.
  json::Value v = passing();
  at(v.AsObject(), "input").erase("releaseAuthorityInput");
  EXPECT_EQ(Build(v).first.Summary.at("releaseAuthorityChannel").AsString(), "invalid");
}

// Covers documents that are refused outright. Only the first violation is thrown, so each case
// names one message even where its document holds two faults.
TEST(Build, ConsumerAdmissionErrors) {
  struct Case {
    std::string name;
    Edit edit;
    std::string message;
  };
  // Several cases mark how strict admission is: "1.2" is no exact version, a number among the
  // non-claims is refused, and a schemaVersion written as 1.0 does not count as 1.
  const std::vector<Case> cases = {
      {"both bad, input first",
       [](json::Object& o) {
         o["evidence"] = 1;
         // The leading blank is enough to refuse pilotMode, unlike the blanks around packageName,
         // which are accepted. The evidence is broken as well, and the message shows that the
         // input is admitted first.
         at(o, "input")["pilotMode"] = " non_blocking";
       },
       "tessal external-consumer input pilotMode must be non_blocking"},
      {"package name", [](json::Object& o) { at(o, "input")["packageName"] = "corvane"; },
       "tessal external-consumer input packageName must be @quillfen/corvane"},
      {"short version", [](json::Object& o) { at(o, "input")["packageVersion"] = "1.2"; },
       "tessal external-consumer packageVersion must be an exact npm version"},
      {"vocabulary first",
       [](json::Object& o) {
         // Both halves of the plan are unusable, a number for the vocabulary and an empty command
         // list, and the vocabulary is the one named.
         at(o, "input")["witnessPlan"] = json::Object{{"vocabulary", 1}, {"commands", json::List{}}};
       },
       "tessal external-consumer witnessPlan.vocabulary must be an object"},
      {"empty commands", [](json::Object& o) { at(at(o, "input"), "witnessPlan")["commands"] = json::List{}; },
       "tessal external-consumer witnessPlan.commands must be a non-empty array"},
      {"repeated non-claim", [](json::Object& o) { at(o, "input")["nonClaims"] = decode(R"(["a", "a"])"); },
       "tessal external-consumer nonClaims must be sorted and unique"},
      {"number non-claim", [](json::Object& o) { at(o, "input")["nonClaims"] = decode(R"(["a", 1])"); },
       "tessal external-consumer nonClaims must be a non-empty string array"},
      {"fallback false",
       [](json::Object& o) { at(at(o, "input"), "rollback")["localWorkspaceFallbackPreserved"] = false; },
       "tessal external-consumer rollback.localWorkspaceFallbackPreserved must be true"},
      {"no consumerProof key", [](json::Object& o) { at(o, "evidence").erase("consumerProof"); },
       "tessal external-consumer proof evidence must be an object or null"},
      {"real temp folder",
       [](json::Object& o) { at(at(o, "evidence"), "consumerProof")["tempConsumerLocation"] = "/tmp/consumer"; },
       "tessal external-consumer tempConsumerLocation must be os-temp"},
      {"unknown key", [](json::Object& o) { at(o, "input")["extra"] = 1; },
       "tessal external-consumer input has unsupported field(s): extra"},
      {"schema", [](json::Object& o) { o["schemaVersion"] = json::Value::Number("1.0"); },
       "tessal external-consumer report input schemaVersion must be 1"},
  };
  for (const Case& c : cases) {
    json::Value v = passing();
    c.edit(v.AsObject());
    // Reaching the line after the call means the document was admitted, which fails the case.
    // Catching errors::Error alone leaves other exceptions to the test framework.
    try {
      Build(v);
      ADD_FAILURE() << c.name << ": admitted";
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.message) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvane::externalconsumer
