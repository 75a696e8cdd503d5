// Shared between the files of workspaceregistry and its tests: the admitted input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::workspaceregistry {

struct scriptEntry {
  std::string Command;
  std::string Name;
};

struct scriptExpectation {
  std::optional<std::string> Command;
  std::string Name;
};

struct dependencyRef {
  std::string Field;
  std::string Name;
  std::string Version;
};

struct rootFacts {
  std::vector<dependencyRef> DependencyRefs;
  std::optional<std::string> Name;
  std::vector<scriptEntry> Scripts;
};

struct packageFacts {
  std::vector<dependencyRef> DependencyRefs;
  std::string DirName;
  std::string Name;
  std::vector<scriptEntry> Scripts;
};

struct scriptPolicy {
  std::optional<std::vector<std::string>> AdmittedRootScriptNames;
  std::vector<scriptExpectation> ExactRootScripts;
  std::vector<std::string> RequiredPackageScripts;
  std::vector<std::string> RequiredRootScriptNames;
  std::vector<std::string> SelfTargetOptionNames;
  std::vector<std::string> TargetNamePrefixes;
  std::vector<std::string> TargetOptionNames;
};

struct dependencyPolicy {
  std::optional<std::string> InternalDependencyLabel;
  std::vector<std::string> InternalNamePrefixes;
  std::string WorkspaceVersion;
};

struct expectedSnippet {
  std::string FailureMessage;
  std::string Snippet;
};

struct lockfilePolicy {
  std::vector<expectedSnippet> ExpectedSnippets;
  std::string LockfileText;
};

struct registryInput {
  std::optional<dependencyPolicy> DependencyPolicy;
  std::vector<std::string> KnownPackageName;
  std::optional<lockfilePolicy> LockfilePolicy;
  std::vector<std::string> NonClaims;
  std::vector<packageFacts> Packages;
  rootFacts Root;
  scriptPolicy ScriptPolicy;
};

// Returns true when `a` sorts before `b`: by their Unicode simple lower case
// forms bytewise, and texts with equal lower case forms by their own bytes.
bool jsLocaleLess(std::string_view a, std::string_view b);

// Returns the admitted input. Throws the first failing check's message.
registryInput admitInput(const json::Value& raw);

// Returns the pretty canonical size of the record Build returns for `in`, worked
// out without building the package-scripts failures. Throws
// reportTooLargeMessage when the failures of the other rules alone pass the limit.
int64_t ReportSize(const registryInput& in);

}  // namespace corvane::workspaceregistry
