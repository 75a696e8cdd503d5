// Private to the externalconsumer package: the admitted report input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/command/releaseauthority/releaseauthority.h"
#include "internal/kernel/json/json.h"

namespace corvane::externalconsumer {

// Points into the decoded document, which outlives the admitted input: the
// vocabulary and the commands are read once, to plan them, and are not
// copied; each is released from the document once admitted.
struct witnessPlan {
  json::Value* Vocabulary = nullptr;  // raw object
  json::List* Commands = nullptr;     // raw, non-empty
};

struct rollback {
  std::string DependencyRemoval;
  bool LocalWorkspaceFallbackPreserved = false;
};

struct input {
  std::string PackageName, PackageVersion, TarballPath, PackMetadataPath, PilotID, BinarySmokeProbeRuleID;
  witnessPlan WitnessPlan;
  rollback Rollback;
  json::List NonClaims;  // the document's own values, taken out of it
  std::string SourceRepository, SourceCommit, SourceWorkflowRun, SourceArtifactName, TarballSHA256, PackMetadataSHA256,
      NPMIntegrity, NPMSHASum;
  releaseauthority::ConsumerProjectionAdmission ReleaseAuthority;
};

struct tarballEvidence {
  std::string Path, SHA1, SHA256;
};

struct packMetadataRecord {
  std::vector<std::string> Files;
  std::string Name, Version, Integrity, SHASum, Filename;
};

struct packMetadataEvidence {
  std::string Path, SHA256;
  std::vector<packMetadataRecord> Records;
};

struct consumerProof {
  std::string TempConsumerLocation, DependencySpec, BinarySmokeOutputSHA256, CLIWitnessPlanOutputSHA256,
      ReleaseAuthorityReportKind, ReleaseAuthorityState, ReleaseAuthorityOutputSHA256;
  bool InstallLockContainsPackage = false, InstallLockUsesWorkspace = false, InstallLockContainsTarball = false,
       FrozenLockContainsPackage = false, FrozenLockUsesWorkspace = false, FrozenLockContainsTarball = false,
       RollbackLockContainsPackage = false;
};

struct evidence {
  std::optional<consumerProof> ConsumerProof;
  tarballEvidence Tarball;
  packMetadataEvidence PackMetadata;
};

struct reportInput {
  input Input;
  evidence Evidence;
};

// Returns the admitted document, the non-claims (the pilot's and its release
// declaration's) taken out of `raw`, whose witness plan the result views.
// Throws errors::Error with the first violation.
reportInput admitReportInput(json::Value& raw);

}  // namespace corvane::externalconsumer
