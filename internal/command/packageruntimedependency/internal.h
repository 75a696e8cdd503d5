// Shared between the files of packageruntimedependency and its tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::packageruntimedependency {

struct resolutionInput {
  std::optional<std::string> DependencySpec;
  bool LockfileEntryPresent = false;
  std::string LockfileIntegrity;
  std::string PackageName;
  std::string PackageRoot;
  std::string PackageVersion;
  std::string RealPackageRoot;
  std::string ResolvedEntryPoint;
};

struct locationsInput {
  std::optional<std::string> ExpectedPackageRoot;
  std::optional<std::string> LocalWorkspaceRoot;
  std::optional<std::string> NodeModulesRoot;
};

struct input {
  locationsInput AdmissibleLocations;
  std::string ExpectedDependencySpec;
  std::string ExpectedLockfileIntegrity;
  std::string ExpectedPackageName;
  std::string ExpectedPackageVersion;
  json::List NonClaims;  // the document's own values, taken out of it
  resolutionInput PackageResolution;
  std::string ReportID;
};

// Returns the admitted input, the caller's non-claims taken out of `raw`. Throws
// the first failing check's message, unsanitized.
input admitInput(json::Value& raw);

// Returns the path with backslashes turned into slashes, runs of slashes made one
// and one trailing slash removed. Throws "%s must not contain NUL bytes" or "%s
// must be a normalized runtime path fact" (empty, or a "." or ".." segment).
std::string runtimePath(std::string_view text, std::string_view context);

// Returns the admission message, or the fixed invalid-input text when the message
// looks secret-like.
std::string sanitizedError(std::string_view message);

}  // namespace corvane::packageruntimedependency
