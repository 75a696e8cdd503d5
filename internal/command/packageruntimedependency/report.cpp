// The location facts, the resolution class, the four rules and the record.
#include <algorithm>
#include <array>

#include "internal/command/packageruntimedependency/internal.h"
#include "internal/command/packageruntimedependency/packageruntimedependency.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::packageruntimedependency {
namespace {

enum class mode { externalPackage, localWorkspace, unadmittedPackage };

std::string_view modeText(mode m) {
  switch (m) {
    case mode::externalPackage:
      return "external_package";
    case mode::localWorkspace:
      return "local_workspace";
    case mode::unadmittedPackage:
      break;
  }
  return "unadmitted_package";
}

constexpr std::array<std::string_view, 3> standardNonClaims = {
    "Package runtime dependency admission does not resolve packages or read package manifests.",
    "Package runtime dependency admission admits caller-provided lockfile identity and integrity facts; it does not "
    "read lockfiles or authenticate registry access.",
    "Package runtime dependency admission does not execute native witnesses or prove proof freshness.",
};

struct locationFacts {
  bool ExpectedPackageRootInsideNodeModules;
  bool PackageRootInsideExpectedPackageRoot;
  bool PackageRootInsideLocalWorkspace;
  bool PackageRootInsideNodeModules;
  bool RealPackageRootInsideExpectedPackageRoot;
  bool RealPackageRootInsideLocalWorkspace;
  bool RealPackageRootInsideNodeModules;
  bool ResolvedEntryPointInsideExpectedPackageRoot;
  bool ResolvedEntryPointInsideLocalWorkspace;
  bool ResolvedEntryPointInsideNodeModules;
};

// True when both are present and the candidate is the root or lies below it.
bool isInsidePath(const std::optional<std::string>& candidate, const std::optional<std::string>& root) {
  if (!candidate || !root) return false;
  return *candidate == *root || (candidate->size() > root->size() && candidate->compare(0, root->size(), *root) == 0 &&
                                 (*candidate)[root->size()] == '/');
}

locationFacts makeLocationFacts(const input& in) {
  const locationsInput& at = in.AdmissibleLocations;
  const std::optional<std::string> packageRoot = in.PackageResolution.PackageRoot;
  const std::optional<std::string> realRoot = in.PackageResolution.RealPackageRoot;
  const std::optional<std::string> entry = in.PackageResolution.ResolvedEntryPoint;
  return locationFacts{
      isInsidePath(at.ExpectedPackageRoot, at.NodeModulesRoot),
      isInsidePath(packageRoot, at.ExpectedPackageRoot),
      isInsidePath(packageRoot, at.LocalWorkspaceRoot),
      isInsidePath(packageRoot, at.NodeModulesRoot),
      isInsidePath(realRoot, at.ExpectedPackageRoot),
      isInsidePath(realRoot, at.LocalWorkspaceRoot),
      isInsidePath(realRoot, at.NodeModulesRoot),
      isInsidePath(entry, at.ExpectedPackageRoot),
      isInsidePath(entry, at.LocalWorkspaceRoot),
      isInsidePath(entry, at.NodeModulesRoot),
  };
}

mode classifyMode(const locationFacts& f) {
  if (f.PackageRootInsideLocalWorkspace || f.RealPackageRootInsideLocalWorkspace ||
      f.ResolvedEntryPointInsideLocalWorkspace) {
    return mode::localWorkspace;
  }
  if (f.ExpectedPackageRootInsideNodeModules && f.PackageRootInsideExpectedPackageRoot &&
      f.PackageRootInsideNodeModules && f.RealPackageRootInsideExpectedPackageRoot &&
      f.RealPackageRootInsideNodeModules && f.ResolvedEntryPointInsideExpectedPackageRoot &&
      f.ResolvedEntryPointInsideNodeModules) {
    return mode::externalPackage;
  }
  return mode::unadmittedPackage;
}

std::vector<report::Diagnostic> locationDiagnostics(mode m, const locationFacts& f) {
  return {
      {"expectedPackageRootInsideNodeModules", f.ExpectedPackageRootInsideNodeModules},
      {"mode", modeText(m)},
      {"packageRootInsideExpectedPackageRoot", f.PackageRootInsideExpectedPackageRoot},
      {"packageRootInsideLocalWorkspace", f.PackageRootInsideLocalWorkspace},
      {"packageRootInsideNodeModules", f.PackageRootInsideNodeModules},
      {"realPackageRootInsideExpectedPackageRoot", f.RealPackageRootInsideExpectedPackageRoot},
      {"realPackageRootInsideLocalWorkspace", f.RealPackageRootInsideLocalWorkspace},
      {"realPackageRootInsideNodeModules", f.RealPackageRootInsideNodeModules},
      {"resolvedEntryPointInsideExpectedPackageRoot", f.ResolvedEntryPointInsideExpectedPackageRoot},
      {"resolvedEntryPointInsideLocalWorkspace", f.ResolvedEntryPointInsideLocalWorkspace},
      {"resolvedEntryPointInsideNodeModules", f.ResolvedEntryPointInsideNodeModules},
  };
}

report::RuleResult ruleResult(std::string_view ruleID, const std::vector<std::string>& failures,
                              std::string_view passedMessage, std::vector<report::Diagnostic> diagnostics) {
  std::string message;
  for (const std::string& failure : failures) message += (message.empty() ? "" : "; ") + failure;
  std::sort(diagnostics.begin(), diagnostics.end(),
            [](const report::Diagnostic& a, const report::Diagnostic& b) { return a.Key < b.Key; });
  return report::RuleResult{std::string(ruleID), failures.empty() ? "passed" : "failed",
                            failures.empty() ? std::string(passedMessage) : message, std::move(diagnostics)};
}

std::string ruleID(std::string_view suffix) { return std::string(reportKind) + "." + std::string(suffix); }

std::pair<report::Record, int> buildRecord(input&& in) {
  const resolutionInput& got = in.PackageResolution;
  std::vector<std::string> identity, dependency, lockfile, location;
  if (got.PackageName != in.ExpectedPackageName) {
    identity.push_back("resolved package name does not match expected package name");
  }
  if (got.PackageVersion != in.ExpectedPackageVersion) {
    identity.push_back("resolved package version does not match expected package version");
  }
  if (!got.DependencySpec || *got.DependencySpec != in.ExpectedDependencySpec) {
    dependency.push_back("runtime dependency spec does not match expected dependency spec");
  }
  if (!got.LockfileEntryPresent) lockfile.push_back("lockfile entry for runtime dependency is missing");
  const bool integrityMatched = got.LockfileIntegrity == in.ExpectedLockfileIntegrity;
  if (!integrityMatched) {
    lockfile.push_back("runtime dependency lockfile integrity does not match expected lockfile integrity");
  }
  const locationFacts facts = makeLocationFacts(in);
  const mode m = classifyMode(facts);
  if (m != mode::externalPackage)
    location.push_back(errors::Format("runtime dependency resolved as %s", {modeText(m)}));
  const size_t failureCount = identity.size() + dependency.size() + lockfile.size() + location.size();

  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(reportKind);
  r.ReportID = in.ReportID;
  r.State = report::PassedOrFailed(failureCount == 0);
  r.Summary = json::Object{{"accepted", failureCount == 0},
                           {"dependencySpecMatched", dependency.empty()},
                           {"expectedPackageName", in.ExpectedPackageName},
                           {"expectedPackageVersion", in.ExpectedPackageVersion},
                           {"failureCount", static_cast<int64_t>(failureCount)},
                           {"lockfileEntryPresent", got.LockfileEntryPresent},
                           {"lockfileIntegrityMatched", integrityMatched},
                           {"mode", modeText(m)},
                           {"packageIdentityMatched", identity.empty()},
                           {"runtimeLocationAdmitted", m == mode::externalPackage}};
  r.Diagnostics = locationDiagnostics(m, facts);
  r.RuleResults = {
      ruleResult(ruleID("dependency-spec"), dependency, "runtime dependency spec matches expected dependency spec",
                 {{"dependencySpecMatched", dependency.empty()}}),
      ruleResult(ruleID("lockfile-entry"), lockfile, "runtime dependency lockfile entry is present",
                 {{"lockfileEntryPresent", got.LockfileEntryPresent}, {"lockfileIntegrityMatched", integrityMatched}}),
      ruleResult(
          ruleID("package-identity"), identity, "resolved package identity matches expected package identity",
          {{"expectedPackageName", in.ExpectedPackageName}, {"expectedPackageVersion", in.ExpectedPackageVersion}}),
      ruleResult(ruleID("runtime-location"), location,
                 "runtime dependency resolved through admitted external package location", {{"mode", modeText(m)}}),
  };
  // Standard and caller sentences are merged without removing repeats.
  r.NonClaims = report::SortedNonClaimValues(standardNonClaims, std::move(in.NonClaims), false);
  return {std::move(r), failureCount == 0 ? 0 : 1};
}

}  // namespace

std::pair<report::Record, int> Build(json::Value raw) {
  input in;
  try {
    in = admitInput(raw);
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    throw errors::Error(sanitizedError(e.message()));
  }
  // Nothing admitted views the document: released before the report is built.
  raw = json::Value();
  return buildRecord(std::move(in));
}

}  // namespace corvane::packageruntimedependency
