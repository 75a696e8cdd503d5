// Strict admission of the runtime dependency facts: closed key sets, the value
// kinds and the normalization of runtime paths.
#include <re2/re2.h>

#include <algorithm>

#include "internal/command/packageruntimedependency/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/semversion/semversion.h"

namespace corvane::packageruntimedependency {
namespace {

// Compiled on first use; a pattern that does not compile stops the program.
const RE2& compiled(const char* pattern, bool caseInsensitive = false) {
  RE2::Options options;
  // Keeps RE2 from logging a bad pattern; the failure is still caught by the ok() check below.
  options.set_log_errors(false);
  options.set_case_sensitive(!caseInsensitive);
  // Never deleted, so the returned reference stays valid until the process ends. Callers must keep
  // it in a function-local static, as those below do; calling this for each match would compile
  // and leak a pattern every time.
  auto* re = new RE2(pattern, options);
  if (!re->ok()) std::abort();
  return *re;
}

// Accepts one hash with up to two padding signs. A list of several hashes separated by spaces
// fails, since a space is in none of the classes.
const RE2& lockfileIntegrityPattern() {
  static const RE2& re = compiled("^sha(?:256|384|512)-[A-Za-z0-9+/]+={0,2}$");
  return re;
}

// Takes a bare name or one with a scope, such as "pkg" or "@scope/pkg". Upper case is refused, and
// each part must begin with a letter or digit, so "_pkg" fails.
const RE2& packageNamePattern() {
  static const RE2& re = compiled("^(?:@[a-z0-9][a-z0-9._-]*/)?[a-z0-9][a-z0-9._-]*$");
  return re;
}

// Finds, anywhere and in any case, the credential shapes an admission message
// must not carry: header and assignment forms, bearer tokens, the token forms of
// the common code hosts and services, private key markers, web tokens, AWS
// access key ids and AWS secret access key assignments.
const RE2& secretLikeTextPattern() {
  // The assignment forms need a separator and a value: "token: x" matches but "token is missing"
  // does not, so ordinary messages that mention a token survive. The final true makes the whole
  // pattern ignore case, which is why the AWS prefixes can be written in lower case.
  static const RE2& re = compiled(R"(\bauthorization\s*:)"
                                  R"(|\bbearer\s+[A-Za-z0-9._~+/=-]{8,})"
                                  R"(|\b(?:access_?token|api_?key|password|secret|token)\s*[=:]\s*\S)"
                                  R"(|github_pat_[A-Za-z0-9_]+)"
                                  R"(|\bgh[pousr]_[A-Za-z0-9_]+)"
                                  R"(|\bsk-(?:proj-)?[A-Za-z0-9_-]{10,})"
                                  R"(|\bxox[abposr]-[A-Za-z0-9-]+)"
                                  R"(|\bglpat-[A-Za-z0-9_-]+)"
                                  R"(|-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----)"
                                  R"(|\beyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+)"
                                  R"(|\b(?:akia|asia)[A-Z0-9]{16}\b)"
                                  R"(|secret_?access_?key\s*[=:]\s*["']?[A-Za-z0-9/+]{40})",
                                  true);
  return re;
}

// Compares the admitted text with the raw one, so padding is refused here instead of being
// silently removed. The raw string is read only after admit::NonEmptyText has accepted the value.
std::string nonEmptyText(const json::Value& raw, std::string_view context) {
  std::string text = admit::NonEmptyText(raw, context);
  if (text != raw.AsString()) errors::Fail("%s must not contain leading or trailing whitespace", {context});
  return text;
}

std::string dependencySpec(const json::Value& raw, std::string_view context) {
  std::string text = nonEmptyText(raw, context);
  // The length 3 is needed: without it the view would end at the leading NUL and the search set
  // would be empty.
  if (text.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) {
    errors::Fail("%s must be single-line text", {context});
  }
  return text;
}

std::string lockfileIntegrity(const json::Value& raw, std::string_view context) {
  std::string text = nonEmptyText(raw, context);
  if (!RE2::FullMatch(text, lockfileIntegrityPattern())) {
    errors::Fail("%s must be npm-style sha256, sha384, or sha512 integrity text", {context});
  }
  return text;
}

std::string packageName(const json::Value& raw, std::string_view context) {
  std::string text = nonEmptyText(raw, context);
  if (!RE2::FullMatch(text, packageNamePattern())) errors::Fail("%s must be an npm package name", {context});
  return text;
}

std::string packageVersion(const json::Value& raw, std::string_view context) {
  std::string text = nonEmptyText(raw, context);
  if (!semversion::IsExact(text)) errors::Fail("%s must be an exact semantic version", {context});
  return text;
}

std::string runtimePathValue(const json::Value& raw, std::string_view context) {
  return runtimePath(nonEmptyText(raw, context), context);
}

// Only null means absent. An empty string goes through the same checks as any other path and is an
// error.
std::optional<std::string> nullableRuntimePath(const json::Value& raw, std::string_view context) {
  if (raw.IsNull()) return std::nullopt;
  return runtimePathValue(raw, context);
}

// Closes the key set before reading a value, then admits the fields one by one; the first that
// fails decides the message, so reordering the lines changes what a caller sees for an input with
// several errors.
resolutionInput admitResolution(const json::Value& raw) {
  constexpr std::string_view context = "package runtime dependency resolution";
  if (!raw.IsObject()) errors::Fail("package runtime dependency resolution must be an object");
  admit::KnownKeys(raw.AsObject(),
                   {"dependencySpec", "lockfileEntryPresent", "lockfileIntegrity", "packageName", "packageRoot",
                    "packageVersion", "realPackageRoot", "resolvedEntryPoint"},
                   context);
  resolutionInput out;
  const json::Value& present = admit::Member(raw, "lockfileEntryPresent");
  if (!present.IsBool()) errors::Fail("package runtime dependency resolution lockfileEntryPresent must be boolean");
  out.LockfileEntryPresent = present.AsBool();
  // A null spec is allowed and leaves the field as constructed; any other value must pass the full
  // check.
  if (const json::Value& spec = admit::Member(raw, "dependencySpec"); !spec.IsNull()) {
    out.DependencySpec = dependencySpec(spec, "packageResolution.dependencySpec");
  }
  out.LockfileIntegrity =
      lockfileIntegrity(admit::Member(raw, "lockfileIntegrity"), "packageResolution.lockfileIntegrity");
  out.PackageName = packageName(admit::Member(raw, "packageName"), "packageResolution.packageName");
  out.PackageVersion = packageVersion(admit::Member(raw, "packageVersion"), "packageResolution.packageVersion");
  // This root and the real one are both required and normalized by the same function, so their
  // texts have one form and can be compared directly.
  out.PackageRoot = runtimePathValue(admit::Member(raw, "packageRoot"), "packageResolution.packageRoot");
  out.RealPackageRoot = runtimePathValue(admit::Member(raw, "realPackageRoot"), "packageResolution.realPackageRoot");
  out.ResolvedEntryPoint =
      runtimePathValue(admit::Member(raw, "resolvedEntryPoint"), "packageResolution.resolvedEntryPoint");
  return out;
}

// Each location may be null on its own, so code that uses them must handle every one being unset.
locationsInput admitLocations(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("package runtime dependency admissibleLocations must be an object");
  admit::KnownKeys(raw.AsObject(), {"expectedPackageRoot", "localWorkspaceRoot", "nodeModulesRoot"},
                   "package runtime dependency admissibleLocations");
  locationsInput out;
  out.ExpectedPackageRoot =
      nullableRuntimePath(admit::Member(raw, "expectedPackageRoot"), "admissibleLocations.expectedPackageRoot");
  out.LocalWorkspaceRoot =
      nullableRuntimePath(admit::Member(raw, "localWorkspaceRoot"), "admissibleLocations.localWorkspaceRoot");
  out.NodeModulesRoot =
      nullableRuntimePath(admit::Member(raw, "nodeModulesRoot"), "admissibleLocations.nodeModulesRoot");
  return out;
}

}  // namespace

// Works on text alone and never asks the file system. It unifies separators and drops a trailing
// one: "C:\app\\lib/" becomes "C:/app/lib". Dot segments are refused, not resolved, so "a/../b" is
// an error.
std::string runtimePath(std::string_view text, std::string_view context) {
  if (text.find('\0') != std::string_view::npos) errors::Fail("%s must not contain NUL bytes", {context});
  std::string path;
  path.reserve(text.size());
  for (char c : text) {
    // Converted before the test for runs, so a mixed run such as a backslash followed by a slash
    // also collapses to one.
    if (c == '\\') c = '/';
    if (c == '/' && !path.empty() && path.back() == '/') continue;  // a run of slashes becomes one
    path.push_back(c);
  }
  // One removal is enough because runs are already collapsed. A lone "/" becomes empty here and is
  // refused by the next line.
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) errors::Fail("%s must be a normalized runtime path fact", {context});
  for (size_t start = 0; start <= path.size();) {
    // The last segment has no slash after it; min turns npos into the path length, and start then
    // passes the end and stops the loop. A leading slash gives an empty first segment, which is
    // allowed, so absolute paths keep theirs. Whole segments are compared, so "..a" is accepted.
    size_t end = std::min(path.find('/', start), path.size());
    std::string_view segment = std::string_view(path).substr(start, end - start);
    if (segment == "." || segment == "..") errors::Fail("%s must be a normalized runtime path fact", {context});
    start = end + 1;
  }
  return path;
}

// Checks the shape, the key set and the version before any field, so values are interpreted only
// under the schema they were written for. The input is mutable because TakeTextList works on the
// object itself; callers should not count on it being unchanged afterwards.
input admitInput(json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("package runtime dependency admission input must be an object");
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in,
                   {"admissibleLocations", "expectedDependencySpec", "expectedLockfileIntegrity", "expectedPackageName",
                    "expectedPackageVersion", "nonClaims", "packageResolution", "reportId", "schemaVersion"},
                   "package runtime dependency admission input");
  admit::SchemaVersion(in, 1, "package runtime dependency admission input");
  input out;
  out.ReportID = admit::RuleID(admit::Member(in, "reportId"), "package runtime dependency admission reportId");
  out.PackageResolution = admitResolution(admit::Member(in, "packageResolution"));
  out.AdmissibleLocations = admitLocations(admit::Member(in, "admissibleLocations"));
  // Each claim goes through the local nonEmptyText, so padding is an error here as it is for the
  // other texts.
  out.NonClaims = admit::TakeTextList(in, "nonClaims", "package runtime dependency admission nonClaims",
                                      {.item = nonEmptyText, .indexItems = true, .order = admit::ListOrder::sorted});
  // Required, unlike the spec inside the resolution, which may be null. The expected values pass
  // the same checks as the resolved ones, so both sides have the same form when compared.
  out.ExpectedDependencySpec = dependencySpec(admit::Member(in, "expectedDependencySpec"), "expectedDependencySpec");
  out.ExpectedLockfileIntegrity =
      lockfileIntegrity(admit::Member(in, "expectedLockfileIntegrity"), "expectedLockfileIntegrity");
  out.ExpectedPackageName = packageName(admit::Member(in, "expectedPackageName"), "expectedPackageName");
  out.ExpectedPackageVersion = packageVersion(admit::Member(in, "expectedPackageVersion"), "expectedPackageVersion");
  return out;
}

// A match anywhere replaces the whole message, not just the matching part, so nothing around the
// credential is shown either. A message holding "password=x" comes back as the general text; one
// without a match is returned unchanged.
std::string sanitizedError(std::string_view message) {
  if (RE2::PartialMatch(message, secretLikeTextPattern())) {
    return "package runtime dependency admission input is invalid";
  }
  return std::string(message);
}

}  // namespace corvane::packageruntimedependency
