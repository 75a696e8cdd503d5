/*
 * Checks that consistent facts are composed into a document registry-consumer accepts, and that
 * damaged facts end in a "blocked" or "failed" result or in a thrown error. passing() assembles
 * the good input from declaration() and preconditions(), and the tests use a fresh one whole or
 * edit it first. The report digest in it is computed from the declaration by the releaseauthority
 * code, so a case that edits the declaration must recompute the digest unless it wants the
 * mismatch. Two tables keep the outcomes apart: Findings expects rule results, AdmissionErrors
 * expects errors::Error.
 */
#include "internal/command/registryconsumerinputcompose/registryconsumerinputcompose.h"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/command/registryconsumer/registryconsumer.h"
#include "internal/command/releaseauthority/releaseauthority.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/releasechannel/releasechannel.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::registryconsumerinputcompose {
namespace {

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 20); }
// Returns a reference into the document, so assignments through nested calls change the caller's
// value in place.
json::Object& at(json::Object& o, const char* key) { return o[key].AsObject(); }
// May be empty when no npm registry endpoint is configured; the fixture skips its tests in that
// case, since the declaration's URLs are built from this value.
std::string npm() { return std::string(releasechannel::PublicNPMRegistryURL()); }

// Builds a schema 3 declaration for version 1.3.2. The literal holds the constant members; those
// that depend on the arguments or on the configured hosts are filled in afterwards. Schema 3 is
// why it has publishAuthorityMode and sourceRepository instead of provenanceMode.
json::Value declaration(std::string_view name, std::string_view artifact, std::string_view scope) {
  json::Value v = decode(R"({
    "schemaVersion": 3, "channel": "registry_release", "rolloutClaim": false, "releaseId": "tessal.release.registry",
    "package": {"version": "1.3.2", "manifestPrivate": false, "packageManagerLockfile": "go.mod",
                "packManifestPath": "dist/npm-pack.json"},
    "artifactProof": {"packDryRunCommandId": "a.pack", "packageArtifactCommandId": "a.artifact",
                      "outsideConsumerInstallProofId": "a.install", "binarySmokeProofId": "a.binary",
                      "cliSmokeProofId": "a.cli", "deepImportRejectionProofId": "a.deep",
                      "registryPublishDryRunProofId": "a.dry-run"},
    "consumerContract": {"dependencyPinType": "registry_version", "binarySmokeOnly": true, "lockfileRequired": true,
                         "siblingSourceCheckoutAllowed": false},
    "registryAuthority": {"registryKind": "npm_registry", "visibility": "public",
                          "publishAuthorityMode": "npm_trusted_publishing",
                          "publishWorkflowPath": ".github/workflows/release.yml", "releaseTagPattern": "v*",
                          "consumerMigrationPath": "docs/migrate.md", "rollbackPolicy": "pin the previous version",
                          "sourceRepository": {"owner": "quillfen", "name": "corvane", "visibility": "public"}},
    "rollback": {"owner": "release team", "procedure": "pin back"},
    "nonClaims": ["Registry release only."]
  })");
  json::Object& o = v.AsObject();
  at(o, "package")["name"] = name;
  at(o, "package")["artifactPath"] = artifact;
  at(o, "package")["publishConfigRegistry"] = npm();
  at(o, "registryAuthority")["registryUrl"] = npm();
  // An empty scope is admitted because the literal sets registryKind to npm_registry; with
  // github_packages the same value would throw.
  at(o, "registryAuthority")["packageScope"] = scope;
  // Pins 1.3.1, a version before the 1.3.2 being released, and must equal the rollbackVersionPin
  // that passing() writes.
  at(o, "rollback")["versionPin"] = std::string(name) + "@1.3.1";
  // Admission rebuilds this URL from the same host, the owner and the name, and wants an exact
  // match, so changing the owner or name in the literal means changing this path too.
  at(at(o, "registryAuthority"), "sourceRepository")["url"] =
      "https://" + std::string(releasechannel::CodeHostWebHost()) + "/quillfen/corvane";
  return v;
}

// Keeps the order and any repeats of `states`, so a test can hand Build an unsorted list on
// purpose.
json::Value preconditions(std::vector<std::pair<std::string, std::string>> states) {
  json::List list;
  for (auto& [id, state] : states) {
    list.push_back(json::Object{{"preconditionId", id}, {"state", state}, {"reason", "observed"}});
  }
  return list;
}

// The seven required ids in sorted order, which admission insists on. Findings relies on the
// positions: the first entry is binary.smoke and the last is rollback.lock.
const std::vector<std::pair<std::string, std::string>> kAllAvailable = {
    {"binary.smoke", "available"}, {"cli.witness-plan", "available"},  {"frozen.lock", "available"},
    {"install.lock", "available"}, {"registry.metadata", "available"}, {"release-authority.report", "available"},
    {"rollback.lock", "available"}};

// The input in which all facts agree. The package name goes into packageName, dependencyName, the
// rollback pin, the registry metadata and the declaration, so a case that changes just one of them
// creates a mismatch.
json::Value passing(std::string name = "@quillfen/corvane", std::string tarball = "quillfen-corvane-1.3.2.tgz",
                    std::string scope = "@quillfen") {
  json::Value v = decode(R"({
    "schemaVersion": 1, "compositionId": "compose.one", "consumerId": "consumer.one",
    "packageVersion": "1.3.2", "dependencySpec": "1.3.2",
    "registryMetadata": {"packageVersion": "1.3.2", "tarballIntegrity": "sha512-AbC+/9==",
                         "tarballShasum": "0123456789abcdef0123456789abcdef01234567"},
    "registryPackProof": {"integrityMatches": true, "nameMatches": true, "shasumMatches": true, "versionMatches": true},
    "install": {"dependencySpec": "1.3.2", "lockContainsPackage": true, "lockUsesWorkspace": false},
    "frozenInstall": {"dependencySpec": "1.3.2", "lockContainsPackage": true, "lockUsesWorkspace": false},
    "smoke": {"binarySmokeOutputSha256": "1111111111111111111111111111111111111111111111111111111111111111",
              "cliWitnessPlanOutputSha256": "2222222222222222222222222222222222222222222222222222222222222222"},
    "releaseAuthorityReport": {"reportKind": "tessal.release-authority", "state": "passed"},
    "rollback": {"lockContainsPackage": false},
    "nonClaims": ["Caller claim."]
  })");
  json::Object& o = v.AsObject();
  o["packageName"] = name;
  o["dependencyName"] = name;
  o["rollbackVersionPin"] = name + "@1.3.1";
  o["registryUrl"] = npm();
  at(o, "registryMetadata")["packageName"] = name;
  at(o, "registryMetadata")["tarballFileName"] = tarball;
  // The artifact path must end in the same file name as registryMetadata.tarballFileName;
  // registry-consumer rejects the composed document otherwise.
  json::Value d = declaration(name, "dist/" + tarball, scope);
  // The digest is taken from the declaration before it is moved into the input on the next line;
  // swapping the two lines would hash a moved-from value.
  at(o, "releaseAuthorityReport")["outputSha256"] = releaseauthority::AdmitConsumerProjection(d).OutputSHA256;
  o["releaseAuthorityInput"] = std::move(d);
  o["preconditions"] = preconditions(kAllAvailable);
  return v;
}

// Flattens each rule result to "status: message" in output order, so that one comparison covers
// the status, text, order and number of the results.
std::vector<std::string> ruleMessages(const json::Object& out) {
  std::vector<std::string> m;
  for (const json::Value& r : out.at("ruleResults").AsList()) {
    m.push_back(r.AsObject().at("status").AsString() + ": " + r.AsObject().at("message").AsString());
  }
  return m;
}

class ConsumerCompose : public testing::Test {
 protected:
  // A skip raised in SetUp also keeps the test body from running, so the bodies can use npm()
  // without checking it.
  void SetUp() override {
    if (npm().empty()) GTEST_SKIP() << "no npm registry endpoint configured";
  }
};

TEST_F(ConsumerCompose, PassesAndIsAcceptedByRegistryConsumer) {
  auto [out, code] = Build(passing());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.at("state").AsString(), "passed");
  EXPECT_THAT(ruleMessages(out),
              testing::ElementsAre("passed: registry consumer proof input compose preconditions are available",
                                   "passed: registry-consumer input composition is accepted by registry-consumer"));
  // The embedded document, written and read back, is accepted unchanged.
  json::Value document = decode(stablejson::Marshal(out.at("registryConsumerInput")));
  // Runs the real consumer on the document after a round trip through text, so a value that
  // changes in serialization would show up here and not only in the in-memory check made by Build.
  auto [record, rcCode] = registryconsumer::Build(document);
  EXPECT_EQ(rcCode, 0);
  EXPECT_EQ(record.State, report::RecordState::passed);
  // The nested declaration is the admitted form, not the caller's value.
  EXPECT_EQ(document.AsObject().at("input").AsObject().at("releaseAuthorityInput").AsObject().at("schemaVersion"),
            json::Value::Number("3"));
  // passing() supplies one caller non-claim, so a total of five means that the output carries four
  // more besides it.
  EXPECT_EQ(out.at("nonClaims").AsList().size(), 5u);
}

// Covers the name form without "@scope/": the package name is bare, the tarball is
// corvane-1.3.2.tgz and packageScope is the empty string.
TEST_F(ConsumerCompose, UnscopedPackage) {
  auto [out, code] = Build(passing("corvane", "corvane-1.3.2.tgz", ""));
  EXPECT_EQ(code, 0) << testing::PrintToString(ruleMessages(out));
}

TEST_F(ConsumerCompose, SelfCheckCatchesCorruptedComposition) {
  // The hook runs after composition and before re-validation. The input facts themselves still
  // agree, so the precondition rule passes and only the acceptance rule can fail.
  auto [out, code] = BuildWithComposeHook(passing(), [](json::Object& document) {
    at(document, "proof")["releaseAuthorityOutputSha256"] = std::string(64, '0');
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out.at("state").AsString(), "failed");
  // A document that was composed but rejected must not leak into the output; the member stays
  // present with the value null.
  EXPECT_TRUE(out.at("registryConsumerInput").IsNull());
  EXPECT_THAT(ruleMessages(out),
              testing::ElementsAre("passed: registry consumer proof input compose preconditions are available",
                                   "failed: composed registry-consumer input must be accepted by registry-consumer"));
  EXPECT_EQ(out.at("summary").AsObject().at("failureCount"), json::Value(1));
}

// Each case edits its own passing() input and lists the full expected results, so an additional or
// reordered finding fails the case as surely as a missing one.
TEST_F(ConsumerCompose, Findings) {
  struct Case {
    std::string name;
    std::function<void(json::Object&)> edit;
    std::string state;
    std::vector<std::string> rules;
    // Only the case with an unavailable precondition overrides this; a missing precondition counts
    // as a failure and not as blocked.
    int64_t blocked = 0;
  };
  const std::vector<Case> cases = {
      {"blocked and missing",
       [](json::Object& o) {
         // One id is unavailable and another is absent. "blocked" wins over "failed", and the
         // missing rollback.lock is not reported beside it.
         auto states = kAllAvailable;
         states[0].second = "unavailable";
         states.pop_back();
         o["preconditions"] = preconditions(states);
       },
       "blocked",
       {"blocked: registry consumer proof input compose precondition unavailable: binary.smoke"},
       1},
      {"missing only",
       [](json::Object& o) {
         // With the other six available, the absent last id gives "failed". In neither
         // precondition case does a composition rule follow, because the later checks depend on
         // the preconditions.
         auto states = kAllAvailable;
         states.pop_back();
         o["preconditions"] = preconditions(states);
       },
       "failed",
       {"failed: registry consumer proof input compose missing required precondition: rollback.lock"}},
      {"artifact basename caught only on re-validation",
       [](json::Object& o) {
         // The renamed path is still an admissible repository path, so the declaration itself
         // passes.
         json::Object& d = at(o, "releaseAuthorityInput");
         at(d, "package")["artifactPath"] = "dist/renamed-1.3.2.tgz";
         // Recomputing the digest keeps the report in step with the edited declaration. Without it
         // the digest comparison would fail first and registry-consumer's check would not be what
         // the case exercises.
         at(o, "releaseAuthorityReport")["outputSha256"] =
             releaseauthority::AdmitConsumerProjection(json::Value(d)).OutputSHA256;
       },
       "failed",
       {"passed: registry consumer proof input compose preconditions are available",
        "failed: composed registry-consumer input must be accepted by registry-consumer"}},
      {"missing declaration",
       [](json::Object& o) { o.erase("releaseAuthorityInput"); },
       "failed",
       {"passed: registry consumer proof input compose preconditions are available",
        "failed: releaseAuthorityInput: release authority input must be an object"}},
      {"registry url with slash",
       [](json::Object& o) { o["registryUrl"] = npm() + "/"; },
       "failed",
       {"passed: registry consumer proof input compose preconditions are available",
        "failed: releaseAuthorityInput.package.publishConfigRegistry must match registryUrl",
        "failed: releaseAuthorityInput.registryAuthority.registryUrl must match registryUrl"}},
      {"facts disagree",
       [](json::Object& o) {
         // Seven edits lead to nine failures, which shows that disagreements are collected instead
         // of stopping at the first. The expected order is that of the checks: the last two edits
         // below come out in reverse, the rollout claim before the report state.
         o["dependencyName"] = "other";
         at(o, "registryMetadata")["tarballShasum"] = "XYZ";
         at(o, "registryPackProof")["nameMatches"] = false;
         at(o, "frozenInstall")["dependencySpec"] = "1.3.3";
         at(o, "rollback")["lockContainsPackage"] = true;
         at(o, "releaseAuthorityReport")["state"] = "failed";
         // This one edit is reported twice, once by release-authority admission and once by the
         // composer's own check. The digest finding appears as well, since passing() computed the
         // digest while the claim was false.
         at(o, "releaseAuthorityInput")["rolloutClaim"] = true;
       },
       "failed",
       {"passed: registry consumer proof input compose preconditions are available",
        "failed: dependencyName must match packageName",
        "failed: registry metadata tarballShasum must be lowercase sha1 hex",
        "failed: registry pack name comparison must match packageName",
        "failed: frozenInstall dependencySpec must match dependencySpec",
        "failed: rollback lock must not contain the package",
        "failed: releaseAuthorityInput: rolloutClaim must remain false; release authority is not organization rollout "
        "approval",
        "failed: releaseAuthorityInput.rolloutClaim must be false",
        "failed: releaseAuthorityReport.state must be passed",
        "failed: releaseAuthorityReport.outputSha256 must match admitted release-authority report digest"}},
  };
  for (const Case& c : cases) {
    // A new input per case, so no edit carries over to the next one.
    json::Value v = passing();
    c.edit(v.AsObject());
    auto [out, code] = Build(v);
    EXPECT_EQ(code, 1) << c.name;
    EXPECT_EQ(out.at("state").AsString(), c.state) << c.name;
    EXPECT_EQ(ruleMessages(out), c.rules) << c.name;
    EXPECT_TRUE(out.at("registryConsumerInput").IsNull()) << c.name;
    EXPECT_EQ(out.at("summary").AsObject().at("blockedPreconditionCount"), json::Value(c.blocked)) << c.name;
  }
}

// Here Build must throw, and the message must match in full. Compare the "ABC" smoke digest below,
// which throws, with the "XYZ" tarballShasum in Findings, which becomes a rule result.
TEST_F(ConsumerCompose, AdmissionErrors) {
  struct Case {
    std::string name;
    std::function<void(json::Object&)> edit;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no preconditions", [](json::Object& o) { o.erase("preconditions"); },
       "registry consumer proof input compose preconditions must be an array"},
      {"empty preconditions", [](json::Object& o) { o["preconditions"] = json::List{}; },
       "registry consumer proof input compose precondition ids must be non-empty"},
      {"unsorted preconditions",
       [](json::Object& o) {
         // The list also lacks five required ids, yet the order error is what comes out: ordering
         // is part of admission and is judged before completeness.
         o["preconditions"] = preconditions({{"install.lock", "available"}, {"frozen.lock", "available"}});
       },
       "registry consumer proof input compose precondition ids must be sorted and unique"},
      {"second precondition text", [](json::Object& o) { o["preconditions"].AsList()[1] = "x"; },
       "registry consumer proof input compose precondition #2 must be an object"},
      {"bad state", [](json::Object& o) { o["preconditions"].AsList()[0].AsObject()["state"] = "maybe"; },
       "registry consumer proof input compose precondition state must be one of available, unavailable"},
      {"consumer id with blank", [](json::Object& o) { o["consumerId"] = "consumer one"; },
       "registry consumer proof input compose consumerId must be stable rule identifier text"},
      {"version range", [](json::Object& o) { o["packageVersion"] = "~1.3.2"; },
       "registry consumer proof input compose packageVersion must be an exact npm package version"},
      {"metadata missing", [](json::Object& o) { o.erase("registryMetadata"); },
       "registry consumer proof input compose registryMetadata must be an object"},
      {"metadata tarball", [](json::Object& o) { at(o, "registryMetadata")["tarballFileName"] = "x.tgz"; },
       "registryMetadata.tarballFileName must be an npm tarball filename"},
      {"lock boolean", [](json::Object& o) { at(o, "frozenInstall")["lockUsesWorkspace"] = 0; },
       "frozenInstall.lockUsesWorkspace must be boolean"},
      {"lock not object", [](json::Object& o) { o["install"] = 1; },
       "registry consumer proof input compose install must be an object"},
      {"smoke digest", [](json::Object& o) { at(o, "smoke")["binarySmokeOutputSha256"] = "ABC"; },
       "smoke.binarySmokeOutputSha256 must be lowercase sha256 hex"},
      {"non-claim blank", [](json::Object& o) { o["nonClaims"] = decode(R"([" a"])"); },
       "registry consumer proof input compose nonClaims must contain canonical non-empty text"},
      {"extra key", [](json::Object& o) { o["extra"] = true; },
       "registry consumer proof input compose input has unsupported field(s): extra"},
  };
  for (const Case& c : cases) {
    json::Value v = passing();
    c.edit(v.AsObject());
    try {
      Build(v);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": admitted";
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.message) << c.name;
    }
  }
  // The caller's own non-claims may be an empty list, unlike the declaration's nonClaims, which
  // need at least one text.
  json::Value empty = passing();
  empty.AsObject()["nonClaims"] = json::List{};
  EXPECT_NO_THROW(Build(empty));
}

}  // namespace
}  // namespace corvane::registryconsumerinputcompose
