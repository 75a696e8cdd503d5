/*
 * Exercises the release declaration judge from outside, comparing exact message texts. Each
 * declaration starts as one of two complete JSON documents, the registry one derived from the
 * pilot one, and a small edit then breaks or bends it. Two outcomes are kept apart: a malformed
 * declaration throws a single error, while a well-formed one that breaks channel rules yields a
 * record with ordered failure messages and exit code 1. The later tests check that the consumer
 * admissions agree with each other and with the command on record and digest. Tests that need a
 * registry endpoint skip when the build has none configured.
 */
#include "internal/command/releaseauthority/releaseauthority.h"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/releasechannel/releasechannel.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::releaseauthority {
namespace {

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 20); }

// A declaration that passes unedited. The file name in artifactPath and in versionPin is the one
// derived from name and version, "@acme/tool" and "1.2.3" giving "acme-tool-1.2.3.tgz", so a case
// that changes one of these must consider the others. The non-claims are out of order on purpose:
// input order is free, and only repeats are rejected. Each call decodes a new document, so edits
// never carry over between cases.
json::Value tarballPilot() {
  return decode(R"({
    "schemaVersion": 2, "channel": "tarball_pilot", "rolloutClaim": false, "releaseId": "tessal.release.pilot",
    "package": {"name": "@acme/tool", "version": "1.2.3", "manifestPrivate": true,
                "packageManagerLockfile": "go.mod", "artifactPath": "dist/acme-tool-1.2.3.tgz",
                "packManifestPath": "out/npm-pack.json"},
    "artifactProof": {"packDryRunCommandId": "a.pack", "packageArtifactCommandId": "a.artifact",
                      "outsideConsumerInstallProofId": "a.install", "binarySmokeProofId": "a.binary",
                      "cliSmokeProofId": "a.cli", "deepImportRejectionProofId": "a.deep"},
    "consumerContract": {"dependencyPinType": "file_tarball", "binarySmokeOnly": true, "lockfileRequired": true,
                         "siblingSourceCheckoutAllowed": false},
    "rollback": {"owner": "release team", "procedure": "remove the pin", "versionPin": "file:../dist/acme-tool-1.2.3.tgz"},
    "nonClaims": ["z caller", "a caller"]
  })");
}

// A registry release on the public npm registry, as the build is configured.
json::Value registryRelease() {
  // Members not touched below keep their pilot values, among them binarySmokeOnly,
  // lockfileRequired and artifactPath, which this channel accepts as they are.
  json::Value v = tarballPilot();
  json::Object& o = v.AsObject();
  std::string npm(releasechannel::PublicNPMRegistryURL());
  // Schema versions are set as number text because spelling counts: "2.0" is refused further down
  // although it equals 2.
  o["schemaVersion"] = json::Value::Number("3");
  o["channel"] = "registry_release";
  o["package"].AsObject()["manifestPrivate"] = false;
  // The slash added here is missing from registryUrl below. The two must still match, which holds
  // because admission drops trailing slashes before the channel rules compare them.
  o["package"].AsObject()["publishConfigRegistry"] = npm + "/";
  o["artifactProof"].AsObject()["registryPublishDryRunProofId"] = "a.dry-run";
  o["consumerContract"].AsObject()["dependencyPinType"] = "registry_version";
  // The pin names 1.2.2, one version before the 1.2.3 being released, since a rollback goes back
  // to an earlier package.
  o["rollback"].AsObject()["versionPin"] = "@acme/tool@1.2.2";
  o["registryAuthority"] = decode(R"({"registryKind": "npm_registry", "packageScope": "@acme",
      "visibility": "public", "publishAuthorityMode": "npm_trusted_publishing",
      "publishWorkflowPath": ".github/workflows/release.yml", "releaseTagPattern": "v*",
      "consumerMigrationPath": "docs/migrate.md", "rollbackPolicy": "pin the previous version",
      "sourceRepository": {"owner": "Acme", "name": "tool", "visibility": "public"}})");
  o["registryAuthority"].AsObject()["registryUrl"] = npm;
  // The path has the owner in lower case while the owner member reads "Acme". That is the accepted
  // form; "/Acme/tool" is refused in the admission table.
  o["registryAuthority"].AsObject()["sourceRepository"].AsObject()["url"] =
      "https://" + std::string(releasechannel::CodeHostWebHost()) + "/acme/tool";
  return v;
}

// Keeps the order of the rule results, so comparing the returned list also checks the order in
// which failures are reported.
std::vector<std::string> messages(const report::Record& r) {
  std::vector<std::string> out;
  for (const auto& rr : r.RuleResults) out.push_back(rr.Message);
  return out;
}

using Edit = std::function<void(json::Object&)>;
// Returns a reference into the document, so assigning through it edits the declaration in place.
// Calls nest for deeper members, as in at(at(o, "registryAuthority"), "sourceRepository"). The
// cases use it on members that already hold an object.
json::Object& at(json::Object& o, const char* key) { return o[key].AsObject(); }

TEST(MergedNonClaims, SortsWithoutRepeatsWhetherOrNotTheCallerSorted) {
  // The fixed texts are out of order too, so the result can't be right by simply appending one
  // list to the other.
  constexpr std::string_view fixed[] = {"d", "b"};
  struct Case {
    std::vector<std::string> caller;
    std::vector<std::string> want;
  };
  // In turn: no caller texts, an unsorted caller, a text shared with the fixed list, repeats
  // within the caller's own list, and an empty text, which sorts first. For the shared one, {"d",
  // "b"} with {"a", "d", "e"} gives a, b, d, e, with "d" kept once.
  const Case cases[] = {
      {{}, {"b", "d"}},
      {{"c", "a"}, {"a", "b", "c", "d"}},
      {{"a", "d", "e"}, {"a", "b", "d", "e"}},
      {{"d", "b", "b"}, {"b", "d"}},
      {{"", "a", "a"}, {"", "a", "b", "d"}},
  };
  for (const Case& c : cases) {
    json::List want;
    for (const std::string& text : c.want) want.emplace_back(text);
    EXPECT_EQ(MergedNonClaims(fixed, c.caller), want);
  }
}

TEST(Build, TarballPilotPasses) {
  auto [record, code] = Build(tarballPilot());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(record.State, report::RecordState::passed);
  EXPECT_THAT(messages(record),
              testing::ElementsAre("release authority is explicit and bounded to the selected channel"));
  EXPECT_EQ(record.RuleResults[0].RuleID, "tessal.release-authority.accepted");
  // Two caller texts plus two fixed ones. The order is bytewise, so the capital "R" of the first
  // fixed text comes before any lower-case letter, and "a caller" lands at index 2 although the
  // input listed "z caller" first.
  ASSERT_EQ(record.NonClaims.size(), 4u);
  EXPECT_EQ(record.NonClaims[0].AsString(),
            "Release authority does not publish packages, authenticate registry "
            "credentials, execute consumer installs, approve rollout, or prove registry freshness.");
  EXPECT_EQ(record.NonClaims[2].AsString(), "a caller");
}

TEST(Build, RegistryReleasePassesWithConfiguredEndpoint) {
  // registryRelease() writes the configured endpoint into its URLs, so without one there is no
  // valid registry declaration to judge.
  if (releasechannel::PublicNPMRegistryURL().empty()) GTEST_SKIP() << "no npm registry endpoint configured";
  auto [record, code] = Build(registryRelease());
  EXPECT_THAT(messages(record),
              testing::ElementsAre("release authority is explicit and bounded to the selected channel"));
  EXPECT_EQ(code, 0);
}

TEST(Build, AdmissionErrors) {
  if (releasechannel::PublicNPMRegistryURL().empty()) GTEST_SKIP() << "no npm registry endpoint configured";
  struct Case {
    std::string name;
    Edit edit;
    std::string message;
  };
  // Every edit receives the pilot declaration. Cases about the registry authority first overwrite
  // the whole object with registryRelease(), because the pilot has no such member to change. The
  // expected text is the first admission error alone, even where an edit breaks more than one
  // thing.
  const std::vector<Case> cases = {
      {"extra key", [](json::Object& o) { o["extra"] = 1; }, "release authority input has unsupported field(s): extra"},
      {"schema text", [](json::Object& o) { o["schemaVersion"] = "2"; },
       "release authority schemaVersion must be one of: 1, 2, 3"},
      {"schema 2.0", [](json::Object& o) { o["schemaVersion"] = json::Value::Number("2.0"); },
       "release authority schemaVersion must be one of: 1, 2, 3"},
      {"schema 4", [](json::Object& o) { o["schemaVersion"] = json::Value::Number("4"); },
       "release authority schemaVersion must be one of: 1, 2, 3"},
      {"unknown channel", [](json::Object& o) { o["channel"] = "npm"; },
       "release authority channel must be one of github_release_archive, pypi_registry_release, "
       "python_wheel_candidate, registry_release, tarball_pilot"},
      {"rollout then bad id",
       [](json::Object& o) {
         // A true rolloutClaim is only a collected failure, not an admission error. The malformed
         // releaseId after it throws, and the thrown error is all the caller sees; the collected
         // failure is not reported.
         o["rolloutClaim"] = true;
         o["releaseId"] = "bad id";
       },
       "release authority releaseId must be stable rule identifier text"},
      {"upper-case name", [](json::Object& o) { at(o, "package")["name"] = "@Acme/tool"; },
       "package name must be a valid npm package name"},
      {"range version", [](json::Object& o) { at(o, "package")["version"] = "^1.2.3"; },
       "package version must be an exact npm version"},
      {"short version", [](json::Object& o) { at(o, "package")["version"] = "1.2"; },
       "package version must be an exact npm version"},
      {"registry with port",
       [](json::Object& o) { at(o, "package")["publishConfigRegistry"] = "https://h.example:8443"; },
       "package publishConfigRegistry must be an HTTPS URL"},
      {"registry with query",
       [](json::Object& o) { at(o, "package")["publishConfigRegistry"] = "https://h.example/?a=b"; },
       "package publishConfigRegistry must be an HTTPS URL"},
      {"registry with user",
       [](json::Object& o) { at(o, "package")["publishConfigRegistry"] = "https://me@h.example"; },
       "package publishConfigRegistry must be an HTTPS URL"},
      {"plain http", [](json::Object& o) { at(o, "package")["publishConfigRegistry"] = "http://h.example"; },
       "package publishConfigRegistry must be an HTTPS URL"},
      {"artifact trailing slash", [](json::Object& o) { at(o, "package")["artifactPath"] = "dist/"; },
       "package artifactPath must not escape the repository root"},
      {"artifact double slash", [](json::Object& o) { at(o, "package")["artifactPath"] = "dist//a.tgz"; },
       "package artifactPath must not escape the repository root"},
      {"dry-run null", [](json::Object& o) { at(o, "artifactProof")["registryPublishDryRunProofId"] = nullptr; },
       "artifactProof registryPublishDryRunProofId must be stable rule identifier text"},
      {"v1 with sourceRepository",
       [](json::Object& o) {
         // A schema 1 authority has neither publishAuthorityMode nor sourceRepository, and both
         // unsupported names appear in the one message, in alphabetical order.
         o = registryRelease().AsObject();
         o["schemaVersion"] = json::Value::Number("1");
       },
       "release authority registryAuthority has unsupported field(s): publishAuthorityMode, sourceRepository"},
      {"v2 with provenanceMode",
       [](json::Object& o) {
         // The schemaVersion here is the 3 set by registryRelease(), where provenanceMode is an
         // unsupported field. The schema 1 authorities further down do carry it.
         o = registryRelease().AsObject();
         at(o, "registryAuthority")["provenanceMode"] = "npm_provenance";
       },
       "release authority registryAuthority has unsupported field(s): provenanceMode"},
      {"v3 without sourceRepository",
       [](json::Object& o) {
         o = registryRelease().AsObject();
         at(o, "registryAuthority").erase("sourceRepository");
       },
       "release authority sourceRepository must be an object"},
      {"registry url with port",
       [](json::Object& o) {
         o = registryRelease().AsObject();
         at(o, "registryAuthority")["registryUrl"] = "https://h.example:1/";
       },
       "registryAuthority registryUrl must be an HTTPS URL"},
      {"empty scope on github_packages",
       [](json::Object& o) {
         o = registryRelease().AsObject();
         // An empty scope is a declared value meaning no scope, so it gets past the text check and
         // is refused for this registry kind. The next case removes the member altogether and gets
         // the text error instead.
         at(o, "registryAuthority")["registryKind"] = "github_packages";
         at(o, "registryAuthority")["packageScope"] = "";
       },
       "registryAuthority packageScope must be an npm package scope for github_packages"},
      {"missing scope",
       [](json::Object& o) {
         o = registryRelease().AsObject();
         at(o, "registryAuthority").erase("packageScope");
       },
       "registryAuthority packageScope must be non-empty text"},
      {"bad scope",
       [](json::Object& o) {
         o = registryRelease().AsObject();
         at(o, "registryAuthority")["packageScope"] = "acme";
       },
       "registryAuthority packageScope must be an npm package scope"},
      {"owner of 40",
       [](json::Object& o) {
         o = registryRelease().AsObject();
         // GitHub owner names have at most 39 characters, so 40 is the shortest length that is too
         // long.
         at(at(o, "registryAuthority"), "sourceRepository")["owner"] = std::string(40, 'a');
       },
       "sourceRepository owner must be a GitHub owner name"},
      {"owner ending in hyphen",
       [](json::Object& o) {
         o = registryRelease().AsObject();
         at(at(o, "registryAuthority"), "sourceRepository")["owner"] = "acme-";
       },
       "sourceRepository owner must be a GitHub owner name"},
      {"url with upper-case owner",
       [](json::Object& o) {
         o = registryRelease().AsObject();
         // Although this path repeats the owner exactly as declared, it is refused: the URL must
         // carry the owner in lower case.
         at(at(o, "registryAuthority"), "sourceRepository")["url"] =
             "https://" + std::string(releasechannel::CodeHostWebHost()) + "/Acme/tool";
       },
       "sourceRepository url must match owner and name"},
      {"repeated non-claim", [](json::Object& o) { o["nonClaims"] = decode(R"(["a", "b", "a"])"); },
       "release authority nonClaims must be sorted and unique"},
      {"empty non-claims", [](json::Object& o) { o["nonClaims"] = json::List{}; },
       "release authority nonClaims must be non-empty"},
      {"number non-claim", [](json::Object& o) { o["nonClaims"] = decode(R"(["a", 1])"); },
       "release authority nonClaims must be a non-empty string array"},
      {"blank non-claim", [](json::Object& o) { o["nonClaims"] = decode(R"(["a", " "])"); },
       "release authority nonClaims must be a non-empty string array"},
  };
  // Each case edits its own new document. ADD_FAILURE records the problem and lets the loop go on,
  // so one wrongly admitted case does not hide the ones after it.
  for (const Case& c : cases) {
    json::Value v = tarballPilot();
    c.edit(v.AsObject());
    try {
      Build(v);
      ADD_FAILURE() << c.name << ": admitted";
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.message) << c.name;
    }
  }
  // A list has no members to edit, so this input can't go through the table and is checked by
  // itself.
  try {
    Build(json::Value(json::List{}));
    ADD_FAILURE() << "a list admitted";
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "release authority input must be an object");
  }
}

TEST(Build, ChannelFailures) {
  const std::string npm(releasechannel::PublicNPMRegistryURL());
  // Holds a function rather than a document, so the declaration is built when the loop reaches the
  // case.
  struct Case {
    std::string name;
    std::function<json::Value()> input;
    std::vector<std::string> failures;
  };
  auto pilot = [](Edit e) {
    // The edit is captured by value because the parameter is gone once this helper returns, while
    // the inner function runs later, from the loop.
    return [e] {
      json::Value v = tarballPilot();
      e(v.AsObject());
      return v;
    };
  };
  auto registry = [](Edit e) {
    return [e] {
      json::Value v = registryRelease();
      e(v.AsObject());
      return v;
    };
  };
  // An empty failure list means the declaration must pass. The pilot cases fix how strictly names
  // are matched. The tarball must be the whole last path segment: "dist/xacme-tool-1.2.3.tgz" ends
  // in the right text but fails, and a bare file name without a folder passes. The pack manifest
  // is matched by its ending only, so "out/my-npm-pack.json" passes and "out/npm-pack.json.bak"
  // fails.
  const std::vector<Case> cases = {
      {"pilot artifact without folder",
       pilot([](json::Object& o) { at(o, "package")["artifactPath"] = "acme-tool-1.2.3.tgz"; }),
       {}},
      {"pilot artifact prefix",
       pilot([](json::Object& o) { at(o, "package")["artifactPath"] = "dist/xacme-tool-1.2.3.tgz"; }),
       {"tarball_pilot artifactPath must end with the package name and version tarball filename"}},
      {"pilot pin without folder",
       pilot([](json::Object& o) { at(o, "rollback")["versionPin"] = "file:acme-tool-1.2.3.tgz"; }),
       {}},
      {"pilot pin other file",
       pilot([](json::Object& o) { at(o, "rollback")["versionPin"] = "file:other.tgz"; }),
       {"tarball_pilot rollback versionPin must reference the same package tarball filename"}},
      {"pilot pin version",
       pilot([](json::Object& o) { at(o, "rollback")["versionPin"] = "1.2.3"; }),
       {"tarball_pilot rollback versionPin must be an exact file: tarball pin"}},
      {"pilot pack manifest suffix",
       pilot([](json::Object& o) { at(o, "package")["packManifestPath"] = "out/my-npm-pack.json"; }),
       {}},
      {"pilot pack manifest bak",
       pilot([](json::Object& o) { at(o, "package")["packManifestPath"] = "out/npm-pack.json.bak"; }),
       {"tarball_pilot packManifestPath must point to npm-pack.json"}},
      {"pilot everything wrong",
       pilot([](json::Object& o) {
         // Judging does not stop at the first broken rule: nine failures are expected, with the
         // checks common to the channels ahead of those of tarball_pilot.
         o["rolloutClaim"] = true;
         at(o, "consumerContract") = decode(R"({"dependencyPinType": "registry_version", "binarySmokeOnly": false,
             "lockfileRequired": false, "siblingSourceCheckoutAllowed": true})")
                                         .AsObject();
         at(o, "package")["manifestPrivate"] = false;
         // Two trailing slashes are still a well-formed URL, so this is admitted and then fails
         // the channel rule instead of throwing.
         at(o, "package")["publishConfigRegistry"] = "https://h.example//";
         at(o, "artifactProof")["registryPublishDryRunProofId"] = "a.dry";
         o["registryAuthority"] = registryRelease().AsObject()["registryAuthority"];
       }),
       {"rolloutClaim must remain false; release authority is not organization rollout approval",
        "consumerContract binarySmokeOnly must be true", "consumerContract lockfileRequired must be true",
        "consumerContract siblingSourceCheckoutAllowed must be false",
        "tarball_pilot channel must not declare registryAuthority",
        "tarball_pilot channel requires package manifestPrivate=true",
        "tarball_pilot channel must not declare publishConfigRegistry",
        "tarball_pilot channel requires file_tarball dependency pin",
        "tarball_pilot channel must not declare registryPublishDryRunProofId"}},
      {"registry without authority",
       registry([](json::Object& o) {
         // A null authority counts as not declared, unlike a null registryPublishDryRunProofId,
         // which is an admission error. The wrong manifestPrivate adds no message, so with no
         // authority the remaining registry rules are not reported.
         o["registryAuthority"] = nullptr;
         at(o, "package")["manifestPrivate"] = true;
       }),
       {"registry_release channel requires registryAuthority"}},
      {"schema 3 without dry run",
       registry([](json::Object& o) { at(o, "artifactProof").erase("registryPublishDryRunProofId"); }),
       {"registry_release schemaVersion 3 requires registryPublishDryRunProofId"}},
      {"schema 2 without dry run",
       registry([](json::Object& o) {
         // Schema 2 takes the same authority members as schema 3 but does not demand the dry-run
         // proof, so the declaration passes without it.
         o["schemaVersion"] = json::Value::Number("2");
         at(o, "artifactProof").erase("registryPublishDryRunProofId");
       }),
       {}},
      {"registry publish registry differs and no scope",
       registry([](json::Object& o) {
         // Two independent mismatches give two messages. Renaming the package to "tool" leaves
         // artifactPath and versionPin with the old name and adds no third failure, because this
         // channel does not compare them with the name.
         at(o, "package")["publishConfigRegistry"] = "https://other.example";
         at(o, "package")["name"] = "tool";
       }),
       {"registry_release publishConfigRegistry must match registryAuthority registryUrl",
        "registry_release package name must match registryAuthority packageScope"}},
      {"registry without publish registry, file pin",
       registry([](json::Object& o) {
         // With no registry to compare, only its absence is reported, not a mismatch with
         // registryUrl as well.
         at(o, "package").erase("publishConfigRegistry");
         at(o, "consumerContract")["dependencyPinType"] = "file_tarball";
       }),
       {"registry_release channel requires publishConfigRegistry",
        "registry_release channel requires registry_version dependency pin"}},
      {"npm registry elsewhere",
       registry([](json::Object& o) {
         // Both URLs move together so that they still match each other, which leaves the npm
         // endpoint rule as the only one broken.
         at(o, "package")["publishConfigRegistry"] = "https://other.example";
         at(o, "registryAuthority")["registryUrl"] = "https://other.example";
       }),
       {"npm_registry authority must use " + npm}},
      {"npm provenance with private repository",
       registry([](json::Object& o) {
         at(o, "registryAuthority")["publishAuthorityMode"] = "npm_provenance";
         // The package itself stays public here, so a private source repository alone is enough to
         // fail the provenance rule.
         at(at(o, "registryAuthority"), "sourceRepository")["visibility"] = "private";
       }),
       {"npm provenance authority requires public source repository proof and public package visibility"}},
      {"npm token publish",
       registry(
           [](json::Object& o) { at(o, "registryAuthority")["publishAuthorityMode"] = "github_actions_github_token"; }),
       {"npm_registry authority must not use github_actions_github_token publish authority"}},
      {"trusted publishing restricted",
       registry([](json::Object& o) { at(o, "registryAuthority")["visibility"] = "restricted"; }),
       {"npm trusted publishing authority requires public package visibility"}},
      {"github packages",
       registry([](json::Object& o) {
         // The package name and both URLs change along with the scope and kind, keeping the name
         // and URL rules satisfied. What remains is the restricted visibility, the
         // npm_trusted_publishing mode inherited from the base declaration, and scope "@other"
         // against owner "Acme": three failures.
         at(o, "registryAuthority")["registryKind"] = "github_packages";
         at(o, "registryAuthority")["visibility"] = "restricted";
         at(o, "registryAuthority")["packageScope"] = "@other";
         at(o, "package")["name"] = "@other/tool";
         std::string url(releasechannel::CodeHostNPMRegistryURL());
         at(o, "package")["publishConfigRegistry"] = url;
         at(o, "registryAuthority")["registryUrl"] = url;
       }),
       {"github_packages authority must not use npm restricted visibility",
        "github_packages authority requires github_actions_github_token publish authority",
        "github_packages packageScope must match the source repository owner namespace"}},
      {"schema 1 npm provenance",
       registry([](json::Object& o) {
         o["schemaVersion"] = json::Value::Number("1");
         json::Object& r = at(o, "registryAuthority");
         // Schema 1 can't name a source repository, and npm_provenance demands proof of a public
         // one, so this mode fails under schema 1 even with a public package.
         r.erase("sourceRepository");
         r.erase("publishAuthorityMode");
         r["provenanceMode"] = "npm_provenance";
       }),
       {"npm provenance authority requires public source repository proof and public package visibility"}},
      {"python wheel",
       registry([](json::Object& o) {
         // This channel name is admitted, unlike the unknown "npm", which throws. It then produces
         // a single failure, and the npm authority and private manifest left in the declaration
         // add none.
         o["channel"] = "python_wheel_candidate";
         at(o, "package")["manifestPrivate"] = true;
       }),
       {"python_wheel_candidate channel is known, but release-authority owns only tarball_pilot and npm "
        "registry_release; use pythonpackage evidence for this channel"}},
  };
  for (const Case& c : cases) {
    json::Value input = c.input();
    // Without a configured npm endpoint a declared registry authority cannot
    // even be admitted; only the cases without one run.
    if (npm.empty() && !admit::Member(input, "registryAuthority").IsNull()) continue;
    // This case takes its URL from a second endpoint, which may be unset even when the npm one is
    // configured.
    if (releasechannel::CodeHostNPMRegistryURL().empty() && c.name == "github packages") continue;
    auto [record, code] = Build(input);
    if (c.failures.empty()) {
      // Prints the messages so that an unexpected failure shows which rules fired.
      EXPECT_EQ(code, 0) << c.name << ": " << testing::PrintToString(messages(record));
      continue;
    }
    EXPECT_EQ(code, 1) << c.name;
    EXPECT_EQ(messages(record), c.failures) << c.name;
    // Failure identifiers count from 1 and are padded to three digits: the first is
    // "tessal.release-authority.failure.001" and the ninth ends in ".009".
    for (size_t i = 0; i < record.RuleResults.size(); ++i) {
      EXPECT_EQ(record.RuleResults[i].RuleID, errors::Format("tessal.release-authority.failure.%03d", {i + 1}));
    }
  }
}

TEST(Build, GithubPackagesNeedsConfiguredEndpoint) {
  std::string url(releasechannel::CodeHostNPMRegistryURL());
  if (url.empty()) GTEST_SKIP() << "no code host npm registry endpoint configured";
  json::Value v = registryRelease();
  json::Object& o = v.AsObject();
  at(o, "registryAuthority")["registryKind"] = "github_packages";
  at(o, "registryAuthority")["publishAuthorityMode"] = "github_actions_github_token";
  // Replaces both places where registryRelease() put the npm endpoint, so the outcome depends on
  // the code host endpoint alone. The scope "@acme" is accepted for owner "Acme", so letter case
  // does not matter in that comparison.
  at(o, "registryAuthority")["registryUrl"] = url;
  at(o, "package")["publishConfigRegistry"] = url;
  auto [record, code] = Build(v);
  EXPECT_EQ(code, 0) << testing::PrintToString(messages(record));
}

TEST(AdmitConsumerProjection, ErrorAloneForNonObject) {
  ConsumerProjectionAdmission a = AdmitConsumerProjection(json::Value(nullptr));
  // Stops the test when no error is set, because the next line dereferences it.
  ASSERT_TRUE(a.Err);
  EXPECT_EQ(a.Err->message(), "release authority input must be an object");
  EXPECT_TRUE(a.OutputSHA256.empty());
  EXPECT_TRUE(a.InputJSON.IsNull());
  EXPECT_TRUE(a.Record.RuleResults.empty());
}

TEST(AdmitConsumerProjection, FailedRecordStillDigested) {
  json::Value v = tarballPilot();
  v.AsObject()["rolloutClaim"] = true;
  ConsumerProjectionAdmission a = AdmitConsumerProjection(v);
  // A broken rule is a result, not an error: Err stays unset, and the failed record gets a digest
  // and a projection just as a passed one does.
  EXPECT_FALSE(a.Err);
  EXPECT_EQ(a.Record.State, report::RecordState::failed);
  EXPECT_EQ(a.OutputSHA256.size(), 64u);
  EXPECT_TRUE(a.Projection.RolloutClaim);
}

// Admitted for its record alone, a declaration gives the same record, digest
// and projection, passed or failed, with the caller's non-claims in the record.
TEST(AdmitConsumerProjection, RecordAloneMatchesTheFullAdmission) {
  json::Value failing = tarballPilot();
  failing.AsObject()["rolloutClaim"] = true;
  // The loop variable is a copy, so replacing its non-claims and later having them taken out
  // leaves the source documents alone.
  for (json::Value in : {tarballPilot(), failing}) {
    in.AsObject()["nonClaims"] = json::List{"z caller non-claim", "a caller non-claim"};
    // The full admission must run first. It only reads the declaration, while the record-only one
    // takes the non-claims out of it, and in the other order the full admission would find them
    // gone.
    ConsumerProjectionAdmission full = AdmitConsumerProjection(in);
    ConsumerProjectionAdmission alone = AdmitConsumerProjectionRecord(in);
    ASSERT_FALSE(full.Err);
    ASSERT_FALSE(alone.Err);
    EXPECT_TRUE(alone.InputJSON.IsNull());
    // Comparing the written JSON covers the whole record at once, including the order of its rule
    // results and non-claims.
    EXPECT_EQ(stablejson::Marshal(alone.Record.JSONValue()), stablejson::Marshal(full.Record.JSONValue()));
    EXPECT_EQ(alone.OutputSHA256, full.OutputSHA256);
    EXPECT_EQ(alone.Projection.RolloutClaim, full.Projection.RolloutClaim);
    EXPECT_EQ(alone.Record.NonClaims.size(), full.Record.NonClaims.size());
  }
  // Needs a named variable because the function takes a non-const reference, which can't bind to a
  // temporary.
  json::Value notObject = json::Value("declaration");
  EXPECT_EQ(AdmitConsumerProjectionRecord(notObject).Err->message(), "release authority input must be an object");
}

// The admitted form, written out and admitted again, is byte-identical and
// judged identically, for each schema version and with optional parts absent.
TEST(AdmitConsumerProjection, AdmittedInputRoundTrips) {
  if (releasechannel::PublicNPMRegistryURL().empty()) GTEST_SKIP() << "no npm registry endpoint configured";
  std::vector<json::Value> inputs = {tarballPilot(), registryRelease()};
  json::Value v1 = registryRelease();
  {
    json::Object& o = v1.AsObject();
    o["schemaVersion"] = json::Value::Number("1");
    json::Object& r = at(o, "registryAuthority");
    // Schema 1 refuses both of these members, so they are removed and provenanceMode takes the
    // place of the publish mode.
    r.erase("sourceRepository");
    r.erase("publishAuthorityMode");
    r["provenanceMode"] = "trusted_publishing";
    r["packageScope"] = "@acme";
  }
  inputs.push_back(v1);
  json::Value pilotWithSpaces = tarballPilot();
  // Spaces around the owner test that the admitted form is stable: whatever the first admission
  // makes of them, a second must not change it again.
  pilotWithSpaces.AsObject()["rollback"].AsObject()["owner"] = "  release team ";
  inputs.push_back(pilotWithSpaces);
  for (const json::Value& in : inputs) {
    ConsumerProjectionAdmission first = AdmitConsumerProjection(in);
    ASSERT_FALSE(first.Err) << first.Err->message();
    std::string written = stablejson::Marshal(first.InputJSON);
    ConsumerProjectionAdmission second = AdmitConsumerProjection(decode(written));
    ASSERT_FALSE(second.Err) << second.Err->message();
    // Compared with the first admitted form, not with the original input, whose spelling and
    // non-claim order may differ from it.
    EXPECT_EQ(stablejson::Marshal(second.InputJSON), written);
    EXPECT_EQ(second.OutputSHA256, first.OutputSHA256);
    // Ties the two entry points together: the digest handed to consumers is the one computed over
    // the record the command itself returns for the same declaration.
    EXPECT_EQ(second.OutputSHA256, StableSHA256(Build(in).first.JSONValue()));
  }
}

TEST(TarballFileName, ScopedAndUnscoped) {
  // Dropping "@" leaves "acme/tool", the slash becomes "-", and "-1.2.3.tgz" is appended. The
  // unscoped name below has neither mark to change, and the hyphen inside its version is kept.
  EXPECT_EQ(TarballFileName("@acme/tool", "1.2.3"), "acme-tool-1.2.3.tgz");
  EXPECT_EQ(TarballFileName("tool", "1.2.3-rc.1"), "tool-1.2.3-rc.1.tgz");
}

}  // namespace
}  // namespace corvane::releaseauthority
