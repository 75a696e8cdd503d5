#include "internal/command/packageruntimedependency/packageruntimedependency.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "internal/command/packageruntimedependency/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"

namespace corvane::packageruntimedependency {
namespace {

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 20); }

constexpr std::string_view integrity = "sha512-AbC+/0==";

// A passing document: an external package below node_modules.
json::Value passing() {
  return decode(R"({
    "schemaVersion": 1, "reportId": "demo.runtime-dep", "nonClaims": [],
    "expectedDependencySpec": "^1.2.0", "expectedLockfileIntegrity": "sha512-AbC+/0==",
    "expectedPackageName": "@scope/lib", "expectedPackageVersion": "1.2.3",
    "packageResolution": {"dependencySpec": "^1.2.0", "lockfileEntryPresent": true,
      "lockfileIntegrity": "sha512-AbC+/0==", "packageName": "@scope/lib", "packageVersion": "1.2.3",
      "packageRoot": "/r/node_modules/@scope/lib", "realPackageRoot": "/r/node_modules/@scope/lib",
      "resolvedEntryPoint": "/r/node_modules/@scope/lib/index.js"},
    "admissibleLocations": {"expectedPackageRoot": "/r/node_modules/@scope/lib/",
      "nodeModulesRoot": "/r//node_modules", "localWorkspaceRoot": "/r/packages"}})");
}

// Sets a member along a dotted path ("packageResolution.packageName"); "<absent>" removes it.
json::Value with(json::Value v, std::string_view path, std::string_view value) {
  json::Value* at = &v;
  while (path.find('.') != std::string_view::npos) {
    at = at->Find(path.substr(0, path.find('.')));
    path = path.substr(path.find('.') + 1);
  }
  if (value == "<absent>") {
    at->AsObject().erase(path);
  } else {
    at->AsObject()[path] = decode(value);
  }
  return v;
}

std::string errorOf(const json::Value& v) {
  return errors::MessageOf([&] { Build(v); });
}

TEST(PackageRuntimeDependencyAdmission, FirstFailingCheckWins) {
  struct Case {
    std::string path, value, message;
  };
  const Case cases[] = {
      {"schemaVersion", "1.0", "package runtime dependency admission input schemaVersion must be 1"},
      {"schemaVersion", R"("1")", "package runtime dependency admission input schemaVersion must be 1"},
      {"schemaVersion", "<absent>", "package runtime dependency admission input schemaVersion must be 1"},
      {"extra", "1", "package runtime dependency admission input has unsupported field(s): extra"},
      {"reportId", R"("a b")", "package runtime dependency admission reportId must be stable rule identifier text"},
      {"packageResolution", "[]", "package runtime dependency resolution must be an object"},
      {"packageResolution.extra", "1", "package runtime dependency resolution has unsupported field(s): extra"},
      {"packageResolution.lockfileEntryPresent", "null",
       "package runtime dependency resolution lockfileEntryPresent must be boolean"},
      {"packageResolution.dependencySpec", R"("^1\n2")", "packageResolution.dependencySpec must be single-line text"},
      {"packageResolution.dependencySpec", R"(" ^1")",
       "packageResolution.dependencySpec must not contain leading or trailing whitespace"},
      {"packageResolution.lockfileIntegrity", R"("sha1-abc=")",
       "packageResolution.lockfileIntegrity must be npm-style sha256, sha384, or sha512 integrity text"},
      {"packageResolution.lockfileIntegrity", R"("sha512-abc sha512-def")",
       "packageResolution.lockfileIntegrity must be npm-style sha256, sha384, or sha512 integrity text"},
      {"packageResolution.lockfileIntegrity", R"("sha512-ab_c")",
       "packageResolution.lockfileIntegrity must be npm-style sha256, sha384, or sha512 integrity text"},
      {"packageResolution.lockfileIntegrity", R"("sha512-abc===")",
       "packageResolution.lockfileIntegrity must be npm-style sha256, sha384, or sha512 integrity text"},
      {"packageResolution.packageName", R"("Lib")", "packageResolution.packageName must be an npm package name"},
      {"packageResolution.packageName", R"("@a/b/c")", "packageResolution.packageName must be an npm package name"},
      {"packageResolution.packageName", R"("_lib")", "packageResolution.packageName must be an npm package name"},
      {"packageResolution.packageVersion", R"("v1.2.3")",
       "packageResolution.packageVersion must be an exact semantic version"},
      {"packageResolution.packageVersion", R"("1.2")",
       "packageResolution.packageVersion must be an exact semantic version"},
      {"packageResolution.packageVersion", R"("^1.2.3")",
       "packageResolution.packageVersion must be an exact semantic version"},
      {"packageResolution.packageRoot", R"("/")",
       "packageResolution.packageRoot must be a normalized runtime path fact"},
      {"packageResolution.packageRoot", R"("a/./b")",
       "packageResolution.packageRoot must be a normalized runtime path fact"},
      {"packageResolution.packageRoot", R"("a/..")",
       "packageResolution.packageRoot must be a normalized runtime path fact"},
      {"packageResolution.packageRoot", R"("a\u0000/..")", "packageResolution.packageRoot must not contain NUL bytes"},
      {"packageResolution.realPackageRoot", R"("a ")",
       "packageResolution.realPackageRoot must not contain leading or trailing whitespace"},
      {"packageResolution.resolvedEntryPoint", "<absent>",
       "packageResolution.resolvedEntryPoint must be non-empty text"},
      {"admissibleLocations", "null", "package runtime dependency admissibleLocations must be an object"},
      {"admissibleLocations.x", "1", "package runtime dependency admissibleLocations has unsupported field(s): x"},
      {"admissibleLocations.nodeModulesRoot", R"("..")",
       "admissibleLocations.nodeModulesRoot must be a normalized runtime path fact"},
      {"nonClaims", "{}", "package runtime dependency admission nonClaims must be an array"},
      {"nonClaims", R"(["a", " "])", "package runtime dependency admission nonClaims[1] must be non-empty text"},
      {"expectedDependencySpec", "<absent>", "expectedDependencySpec must be non-empty text"},
      {"expectedLockfileIntegrity", R"("sha256-")",
       "expectedLockfileIntegrity must be npm-style sha256, sha384, or sha512 integrity text"},
      {"expectedPackageName", R"("a/b")", "expectedPackageName must be an npm package name"},
      {"expectedPackageVersion", R"("01.2.3")", "expectedPackageVersion must be an exact semantic version"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(with(passing(), c.path, c.value)), c.message) << c.path;
}

TEST(PackageRuntimeDependencyAdmission, SecretShapedKeysNeverShowInClear) {
  for (std::string key : {"authorization: x", "Authorization:", "bearer abcdefgh12", "token=abc", "ghp_abc123",
                          "xoxb-123-abc", "glpat-abc_def", "AKIAIOSFODNN7EXAMPLE"}) {
    const std::string message = errorOf(with(passing(), key, "1"));
    EXPECT_EQ(message.find(key), std::string::npos) << message;
    EXPECT_THAT(message, ::testing::AnyOf("package runtime dependency admission input is invalid",
                                          ::testing::HasSubstr("<redacted-unsupported-field-001>")));
  }
}

TEST(PackageRuntimeDependencyAdmission, SanitizesSecretLikeMessages) {
  struct Case {
    std::string message;
    bool secret;
  };
  const Case cases[] = {
      {"x has unsupported field(s): Authorization :", true},
      {"bearer abcdefgh12", true},
      {"bearer short", false},
      {"api_key= v", true},
      {"ApiKey:v", true},
      {"password is required", false},
      {"token=abc", true},
      {"github_pat_11ABC", true},
      {"ghp_abc123", true},
      {"sk-proj-abcdefghij12", true},
      {"sk-abc", false},
      {"xoxb-123-abc", true},
      {"glpat-abc_def", true},
      {"-----BEGIN RSA PRIVATE KEY-----", true},
      {"eyJhbGci.eyJzdWIi.c2ln", true},
      {"x has unsupported field(s): AKIAIOSFODNN7EXAMPLE", true},
      {"ASIAIOSFODNN7EXAMPLE", true},
      {"AKIAIOSFODNN7EXAMPL", false},
      {"XAKIAIOSFODNN7EXAMPLE", false},
      {"aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", true},
      {"SecretAccessKey: \"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\"", true},
      {"aws_secret_access_key = short", false},
      {"packageResolution.packageName must be an npm package name", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitizedError(c.message) != c.message, c.secret) << c.message;
  }
}

TEST(PackageRuntimeDependencyAdmission, NormalizesRuntimePaths) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {{"a//b\\c/", "a/b/c"}, {"/x///y", "/x/y"}, {"a/.../b", "a/.../b"}, {"\\\\srv\\p", "/srv/p"}};
  for (const Case& c : cases) EXPECT_EQ(runtimePath(c.in, "p"), c.out) << c.in;
}

struct Expect {
  std::string state, mode;
  int64_t failureCount;
  std::vector<std::string> statuses;  // dependency-spec, lockfile-entry, package-identity, runtime-location
};

void check(const json::Value& doc, const Expect& e, std::string_view name) {
  auto [record, exitCode] = Build(doc);
  EXPECT_EQ(report::StateText(record.State), e.state) << name;
  EXPECT_EQ(exitCode, e.state == "passed" ? 0 : 1) << name;
  EXPECT_EQ(record.Summary.at("mode").AsString(), e.mode) << name;
  EXPECT_EQ(record.Summary.at("failureCount").AsInteger(), e.failureCount) << name;
  ASSERT_EQ(record.RuleResults.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(record.RuleResults[i].Status, e.statuses[i]) << name << " rule " << i;
}

TEST(PackageRuntimeDependency, ClassifiesAndJudges) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> edits;
    Expect expect;
  };
  const std::vector<std::string> allPassed = {"passed", "passed", "passed", "passed"};
  const Case cases[] = {
      {"external package", {}, {"passed", "external_package", 0, allPassed}},
      {"linked into the workspace",
       {{"packageResolution.realPackageRoot", R"("/r/packages/lib")"}},
       {"failed", "local_workspace", 1, {"passed", "passed", "passed", "failed"}}},
      {"workspace root holds node_modules",
       {{"admissibleLocations.localWorkspaceRoot", R"("/r")"}},
       {"failed", "local_workspace", 1, {"passed", "passed", "passed", "failed"}}},
      {"sibling folder is not inside",
       {{"admissibleLocations.nodeModulesRoot", R"("/r/node_modules/@scope/li")"}},
       {"failed", "unadmitted_package", 1, {"passed", "passed", "passed", "failed"}}},
      {"no locations",
       {{"admissibleLocations", "{}"}},
       {"failed", "unadmitted_package", 1, {"passed", "passed", "passed", "failed"}}},
      {"spec absent",
       {{"packageResolution.dependencySpec", "null"}},
       {"failed", "external_package", 1, {"failed", "passed", "passed", "passed"}}},
      {"entry missing, integrity equal",
       {{"packageResolution.lockfileEntryPresent", "false"}},
       {"failed", "external_package", 1, {"passed", "failed", "passed", "passed"}}},
      {"six failures",
       {{"packageResolution.lockfileEntryPresent", "false"},
        {"packageResolution.lockfileIntegrity", R"("sha256-zz")"},
        {"packageResolution.packageName", R"("other")"},
        {"packageResolution.packageVersion", R"("1.2.3-rc.1+build.5")"},
        {"packageResolution.dependencySpec", R"("~1")"},
        {"admissibleLocations.expectedPackageRoot", "null"}},
       {"failed", "unadmitted_package", 6, {"failed", "failed", "failed", "failed"}}},
  };
  for (const Case& c : cases) {
    json::Value doc = passing();
    for (const auto& [path, value] : c.edits) doc = with(doc, path, value);
    check(doc, c.expect, c.name);
  }
}

TEST(PackageRuntimeDependency, JoinsMessagesAndKeepsRepeatedNonClaims) {
  json::Value doc = passing();
  doc = with(doc, "packageResolution.lockfileEntryPresent", "false");
  doc = with(doc, "packageResolution.lockfileIntegrity", R"("sha384-x")");
  doc = with(
      doc, "nonClaims",
      R"(["z caller", "z caller", "Package runtime dependency admission does not resolve packages or read package manifests."])");
  auto [record, exitCode] = Build(doc);
  EXPECT_EQ(record.RuleResults[1].Message,
            "lockfile entry for runtime dependency is missing; runtime dependency lockfile integrity does not match "
            "expected lockfile integrity");
  EXPECT_FALSE(record.Summary.at("lockfileIntegrityMatched").AsBool());
  ASSERT_EQ(record.NonClaims.size(), 5u);
  EXPECT_EQ(record.NonClaims[3].AsString(),
            "Package runtime dependency admission does not resolve packages or read package manifests.");
  EXPECT_EQ(record.NonClaims[2].AsString(), record.NonClaims[3].AsString());
  EXPECT_EQ(record.NonClaims[4].AsString(), "z caller");
}

}  // namespace
}  // namespace corvane::packageruntimedependency
