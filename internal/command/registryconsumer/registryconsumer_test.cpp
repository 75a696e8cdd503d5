/*
 * Checks Build of the registry consumer against one valid document and against edited copies of
 * it. passing() assembles that document from declaration() and stores the digest that
 * AdmitConsumerProjection yields for the same declaration, so both agree until a case edits one of
 * them. The table tests take a new document per case, apply its edit and compare the full text of
 * what comes back. Broken rules are expected as a record with code 1, malformed input as a thrown
 * errors::Error. All three tests depend on the fixture, which skips them when the npm registry
 * endpoint is empty.
 */
#include "internal/command/registryconsumer/registryconsumer.h"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/command/releaseauthority/releaseauthority.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/releasechannel/releasechannel.h"

namespace corvane::registryconsumer {
namespace {

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 20); }
// Returns a reference into the document, so an assignment through nested calls changes the
// document itself and not a copy.
json::Object& at(json::Object& o, const char* key) { return o[key].AsObject(); }

// An owned string, so that a case can append to it, as in npm() + "/".
std::string npm() { return std::string(releasechannel::PublicNPMRegistryURL()); }

// A schema 3 registry_release declaration. Its package name, version 1.3.2, artifact basename and
// rollback pin are repeated in passing(); change them in both places, or the unedited document
// stops passing.
json::Value declaration() {
  json::Value v = decode(R"({
    "schemaVersion": 3, "channel": "registry_release", "rolloutClaim": false, "releaseId": "tessal.release.registry",
    "package": {"name": "@quillfen/corvane", "version": "1.3.2", "manifestPrivate": false,
                "packageManagerLockfile": "go.mod", "artifactPath": "dist/quillfen-corvane-1.3.2.tgz",
                "packManifestPath": "dist/npm-pack.json"},
    "artifactProof": {"packDryRunCommandId": "a.pack", "packageArtifactCommandId": "a.artifact",
                      "outsideConsumerInstallProofId": "a.install", "binarySmokeProofId": "a.binary",
                      "cliSmokeProofId": "a.cli", "deepImportRejectionProofId": "a.deep",
                      "registryPublishDryRunProofId": "a.dry-run"},
    "consumerContract": {"dependencyPinType": "registry_version", "binarySmokeOnly": true, "lockfileRequired": true,
                         "siblingSourceCheckoutAllowed": false},
    "registryAuthority": {"registryKind": "npm_registry", "packageScope": "@quillfen", "visibility": "public",
                          "publishAuthorityMode": "npm_trusted_publishing",
                          "publishWorkflowPath": ".github/workflows/release.yml", "releaseTagPattern": "v*",
                          "consumerMigrationPath": "docs/migrate.md", "rollbackPolicy": "pin the previous version",
                          "sourceRepository": {"owner": "quillfen", "name": "corvane", "visibility": "public"}},
    "rollback": {"owner": "release team", "procedure": "pin back", "versionPin": "@quillfen/corvane@1.3.1"},
    "nonClaims": ["Registry release only."]
  })");
  // The URLs come from the release channel at run time, so they are filled in after the literal
  // has been parsed.
  json::Object& o = v.AsObject();
  at(o, "package")["publishConfigRegistry"] = npm();
  at(o, "registryAuthority")["registryUrl"] = npm();
  // The path repeats the owner and name given for sourceRepository in the literal.
  at(at(o, "registryAuthority"), "sourceRepository")["url"] =
      "https://" + std::string(releasechannel::CodeHostWebHost()) + "/quillfen/corvane";
  return v;
}

// The document that Build accepts with code 0. The blanks around os-temp are part of that: the
// value is admitted with them, while "/tmp/x" is refused in AdmissionErrors. The rollback pin
// names 1.3.1, an earlier version than the 1.3.2 being installed.
json::Value passing() {
  json::Value v = decode(R"({
    "schemaVersion": 1,
    "input": {"schemaVersion": 1, "consumerId": "consumer one", "packageName": "@quillfen/corvane",
              "packageVersion": "1.3.2", "dependencyName": "@quillfen/corvane", "dependencySpec": "1.3.2",
              "tarballFileName": "quillfen-corvane-1.3.2.tgz", "tarballIntegrity": "sha512-AbC+/9==",
              "tarballShasum": "0123456789abcdef0123456789abcdef01234567",
              "rollbackVersionPin": "@quillfen/corvane@1.3.1", "nonClaims": ["a", "b"]},
    "proof": {"tempConsumerLocation": " os-temp ", "dependencySpec": "1.3.2", "registryPackIntegrityMatches": true,
              "registryPackNameMatches": true, "registryPackShasumMatches": true, "registryPackVersionMatches": true,
              "installLockContainsPackage": true, "installLockUsesWorkspace": false,
              "frozenLockContainsPackage": true, "frozenLockUsesWorkspace": false,
              "rollbackLockContainsPackage": false,
              "binarySmokeOutputSha256": "1111111111111111111111111111111111111111111111111111111111111111",
              "cliWitnessPlanOutputSha256": "2222222222222222222222222222222222222222222222222222222222222222",
              "releaseAuthorityReportKind": "tessal.release-authority", "releaseAuthorityState": "passed"}
  })");
  json::Object& o = v.AsObject();
  at(o, "input")["registryUrl"] = npm();
  at(o, "input")["releaseAuthorityInput"] = declaration();
  // Computed and not written out, so an edit to declaration() needs no new digest here. It relies
  // on declaration() giving equal values on each call, since the embedded copy comes from a
  // separate call.
  at(o, "proof")["releaseAuthorityOutputSha256"] =
      releaseauthority::AdmitConsumerProjection(declaration()).OutputSHA256;
  return v;
}

// Keeps the order of the rule results, so the comparisons below check the order of the messages as
// well as their text.
std::vector<std::string> messages(const report::Record& r) {
  std::vector<std::string> out;
  for (const auto& rr : r.RuleResults) out.push_back(rr.Message);
  return out;
}

using Edit = std::function<void(json::Object&)>;

// With an empty endpoint the registryUrl of passing() would be empty too, which RegistryURL
// refuses, and the cases would fail for a reason unrelated to what they test.
class RegistryConsumer : public testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running at all.
    if (npm().empty()) GTEST_SKIP() << "no npm registry endpoint configured";
  }
};

TEST_F(RegistryConsumer, Passes) {
  auto [record, code] = Build(passing());
  // A pass yields exactly one rule result, not one per rule checked.
  EXPECT_THAT(messages(record), testing::ElementsAre("registry consumer install proof accepted"));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(record.ReportID, "consumer one");
  // The input supplies two non-claims, "a" and "b"; the other two are added while the record is
  // built.
  EXPECT_EQ(record.NonClaims.size(), 4u);
}

// Rule violations are collected, not stopped at the first, so each case lists the complete
// expected messages in order. An extra, missing or reordered message fails the case.
TEST_F(RegistryConsumer, Failures) {
  struct Case {
    std::string name;
    Edit edit;
    std::vector<std::string> failures;
  };
  // An erased proof and a null proof give the same failure, whereas a proof of the wrong type,
  // such as a list, is an admission error in the test below. "sha256-abc" breaks both integrity
  // rules, but "sha512-a_b" only the alphabet one, because its prefix is right.
  const std::vector<Case> cases = {
      {"no proof", [](json::Object& o) { o.erase("proof"); }, {"registry consumer proof evidence must be provided"}},
      {"null proof",
       [](json::Object& o) { o["proof"] = nullptr; },
       {"registry consumer proof evidence must be provided"}},
      {"integrity sha256",
       [](json::Object& o) { at(o, "input")["tarballIntegrity"] = "sha256-abc"; },
       {"registry consumer tarballIntegrity must be an npm sha512 integrity string",
        "registry consumer tarballIntegrity must be base64 sha512 npm integrity text"}},
      {"integrity alphabet",
       [](json::Object& o) { at(o, "input")["tarballIntegrity"] = "sha512-a_b"; },
       {"registry consumer tarballIntegrity must be base64 sha512 npm integrity text"}},
      {"names and shasum",
       [](json::Object& o) {
         at(o, "input")["dependencyName"] = "other";
         // Still an exact version, so it is admitted, but it breaks two comparisons: with
         // packageVersion 1.3.2 and with the dependencySpec in proof, which stays 1.3.2. A range
         // such as "^1.3.2" would throw instead.
         at(o, "input")["dependencySpec"] = "1.3.3";
         at(o, "input")["tarballShasum"] = "ABC";
       },
       {"registry consumer dependencyName must match packageName",
        "registry consumer dependencySpec must be the exact packageVersion",
        "registry consumer tarballShasum must be lowercase sha1 hex",
        "registry consumer proof dependencySpec must match input dependencySpec"}},
      {"registry url with slash",
       [](json::Object& o) { at(o, "input")["registryUrl"] = npm() + "/"; },
       {"releaseAuthorityInput.package.publishConfigRegistry must match registryUrl",
        "releaseAuthorityInput.registryAuthority.registryUrl must match registryUrl"}},
      {"declaration missing",
       [](json::Object& o) {
         // Without a declaration there is nothing to compare with, so the single message about the
         // missing object replaces the field-by-field mismatches.
         at(o, "input").erase("releaseAuthorityInput");
         // Not sha256 hex, so the format message is expected alone, without a second one about the
         // digest not matching.
         at(o, "proof")["releaseAuthorityOutputSha256"] = "nope";
       },
       {"releaseAuthorityInput: release authority input must be an object",
        "registry consumer proof releaseAuthorityOutputSha256 must be lowercase sha256 hex"}},
      {"declaration failing its rules",
       [](json::Object& o) {
         // This edit comes after passing() stored its digest, so the stored value no longer fits
         // the declaration; that accounts for the last expected message.
         json::Object& d = at(at(o, "input"), "releaseAuthorityInput");
         // Reported twice: once by the release authority's own rules, with the
         // "releaseAuthorityInput: " prefix, and once by the consumer's check of the same field.
         d["rolloutClaim"] = true;
         // The release authority adds no message of its own for version 2; the demand for 3 comes
         // from the registry consumer.
         d["schemaVersion"] = json::Value::Number("2");
         at(d, "package")["artifactPath"] = "dist/other-1.3.2.tgz";
       },
       {"releaseAuthorityInput: rolloutClaim must remain false; release authority is not organization rollout approval",
        "releaseAuthorityInput.schemaVersion must be 3 for registry consumer proof",
        "releaseAuthorityInput.rolloutClaim must be false",
        "releaseAuthorityInput.package.artifactPath basename must match tarballFileName",
        "registry consumer proof releaseAuthorityOutputSha256 must match package API output"}},
      {"proof facts",
       [](json::Object& o) {
         // Eight edits give seven messages: the name and shasum flags share one message on the
         // pack artifact. One bad lock of the pair is also enough, since frozenLockContainsPackage
         // and installLockUsesWorkspace are each changed alone.
         json::Object& p = at(o, "proof");
         p["registryPackNameMatches"] = false;
         p["registryPackShasumMatches"] = false;
         p["frozenLockContainsPackage"] = false;
         p["installLockUsesWorkspace"] = true;
         p["rollbackLockContainsPackage"] = true;
         p["binarySmokeOutputSha256"] = "X";
         p["releaseAuthorityReportKind"] = "tessal.other";
         p["releaseAuthorityState"] = "failed";
       },
       {"registry consumer proof registry pack artifact must match admitted name, version, shasum, and integrity",
        "registry consumer proof lockfiles must contain the prepared registry package tarball",
        "registry consumer proof lockfiles must not use workspace resolution",
        "registry consumer proof rollback lock must not contain the package",
        "registry consumer proof binarySmokeOutputSha256 must be lowercase sha256 hex",
        "registry consumer proof releaseAuthorityReportKind must be tessal.release-authority",
        "registry consumer proof releaseAuthorityState must be passed"}},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that no edit carries over to the next.
    json::Value v = passing();
    c.edit(v.AsObject());
    auto [record, code] = Build(v);
    EXPECT_EQ(code, 1) << c.name;
    EXPECT_EQ(messages(record), c.failures) << c.name;
    // Failure ids count up from 001, so the last one equals the number of results: four failures
    // end in ".failure.004".
    EXPECT_EQ(record.RuleResults.back().RuleID,
              errors::Format("tessal.registry-consumer.failure.%03d", {record.RuleResults.size()}));
  }
}

// Input of the wrong shape produces no record. Build throws, and the whole message is compared,
// including the name of the member.
TEST_F(RegistryConsumer, AdmissionErrors) {
  struct Case {
    std::string name;
    Edit edit;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no input", [](json::Object& o) { o.erase("input"); }, "tessal registry-consumer input must be an object"},
      {"schema 1.0", [](json::Object& o) { o["schemaVersion"] = json::Value::Number("1.0"); },
       "tessal registry-consumer report input schemaVersion must be 1"},
      {"input schema text", [](json::Object& o) { at(o, "input")["schemaVersion"] = "1"; },
       "tessal registry-consumer input schemaVersion must be 1"},
      {"extra", [](json::Object& o) { o["x"] = 1; },
       "tessal registry-consumer report input has unsupported field(s): x"},
      {"bad name", [](json::Object& o) { at(o, "input")["packageName"] = "Bad"; },
       "tessal registry-consumer packageName must be an npm package name"},
      {"range", [](json::Object& o) { at(o, "input")["dependencySpec"] = "^1.3.2"; },
       "tessal registry-consumer dependencySpec must be an exact npm version"},
      {"http", [](json::Object& o) { at(o, "input")["registryUrl"] = "http://h.example"; },
       "tessal registry-consumer registryUrl must be an https registry URL"},
      {"port", [](json::Object& o) { at(o, "input")["registryUrl"] = "https://h.example:80"; },
       "tessal registry-consumer registryUrl must be an https registry URL"},
      {"tarball name", [](json::Object& o) { at(o, "input")["tarballFileName"] = "corvane.tgz"; },
       "tessal registry-consumer tarballFileName must be an npm tarball filename"},
      {"pin other package", [](json::Object& o) { at(o, "input")["rollbackVersionPin"] = "other@1.3.1"; },
       "tessal registry-consumer rollbackVersionPin must point to the same package name"},
      {"pin range", [](json::Object& o) { at(o, "input")["rollbackVersionPin"] = "@quillfen/corvane@latest"; },
       "tessal registry-consumer rollbackVersionPin must be an exact registry package version pin"},
      {"empty non-claims", [](json::Object& o) { at(o, "input")["nonClaims"] = json::List{}; },
       "tessal registry-consumer nonClaims must be non-empty"},
      {"unsorted non-claims", [](json::Object& o) { at(o, "input")["nonClaims"] = decode(R"(["b", "a"])"); },
       "tessal registry-consumer nonClaims must be sorted and unique"},
      {"repeated non-claims", [](json::Object& o) { at(o, "input")["nonClaims"] = decode(R"(["a", "a"])"); },
       "tessal registry-consumer nonClaims must be sorted and unique"},
      {"proof list", [](json::Object& o) { o["proof"] = json::List{}; },
       "tessal registry-consumer proof must be an object"},
      {"temp folder", [](json::Object& o) { at(o, "proof")["tempConsumerLocation"] = "/tmp/x"; },
       "tessal registry-consumer proof tempConsumerLocation must be os-temp"},
      {"proof boolean", [](json::Object& o) { at(o, "proof")["rollbackLockContainsPackage"] = "no"; },
       "tessal registry-consumer proof rollbackLockContainsPackage must be boolean"},
  };
  for (const Case& c : cases) {
    json::Value v = passing();
    c.edit(v.AsObject());
    try {
      Build(v);
      // Reached only when Build returns normally; without it a case that is wrongly admitted would
      // pass unnoticed.
      ADD_FAILURE() << c.name << ": admitted";
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.message) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvane::registryconsumer
