// Private to the releaseauthority package: the admitted declaration and the
// steps between admission and report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::releaseauthority {

struct artifactProof {
  std::string CLISmokeProofID;
  std::string DeepImportRejectionProofID;
  std::string OutsideConsumerInstallProof;
  std::string PackageArtifactCommandID;
  std::string PackDryRunCommandID;
  std::optional<std::string> RegistryPublishDryRunID;
  std::string BinarySmokeProofID;
};

struct consumerContract {
  std::string DependencyPinType;
  bool InputLockfileRequired = false;
  bool InputBinarySmokeOnly = false;
  bool InputSiblingSourceCheckoutAllowed = false;
};

struct releasePackage {
  std::string ArtifactPath;
  bool ManifestPrivate = false;
  std::string Name;
  std::string PackageManagerLockfile;
  std::string PackManifestPath;
  std::optional<std::string> PublishConfigRegistry;
  std::string Version;
};

struct sourceRepository {
  std::string Name;
  std::string Owner;
  std::string URL;
  std::string Visibility;
};

struct registryAuthority {
  std::string ConsumerMigrationPath;
  std::string PackageScope;  // "" for no scope
  std::string PublishAuthorityMode;
  std::string PublishWorkflowPath;
  std::string RegistryKind;
  std::string RegistryURL;
  std::string ReleaseTagPattern;
  std::string RollbackPolicy;
  std::optional<sourceRepository> SourceRepository;
  std::string Visibility;
};

struct rollback {
  std::string Owner;
  std::string Procedure;
  std::string VersionPin;
};

struct admittedInput {
  artifactProof ArtifactProof;
  std::string Channel;
  consumerContract ConsumerContract;
  bool InputRolloutClaim = false;
  json::List NonClaims;  // sorted texts
  releasePackage Package;
  std::optional<registryAuthority> RegistryAuthority;
  std::string ReleaseID;
  rollback Rollback;
  int64_t SchemaVersion = 0;
};

// Returns the admitted declaration; appends the admission-time failures.
// Throws errors::Error with the first admission error.
admittedInput admitInput(const json::Value& raw, std::vector<std::string>& failures);
// The same, taking the caller's non-claims out of the document instead of
// copying them.
admittedInput admitInput(json::Value& raw, std::vector<std::string>& failures);

// Returns the admitted HTTPS URL text without trailing slashes. Throws "%s
// must be an HTTPS URL" (or a text admission error) under `context`.
std::string httpsURL(const json::Value& raw, std::string_view context);

// Appends the failures of the declaration's channel rules.
void enforceChannelRules(const admittedInput& in, std::vector<std::string>& failures);

// Returns the report record of an admitted declaration and its failures; the
// declaration's non-claims are copied into it, or moved with `takeNonClaims`.
report::Record buildRecord(admittedInput& in, const std::vector<std::string>& failures, bool takeNonClaims);

// Returns the admitted declaration as a declaration document, its non-claims
// moved into it.
json::Value admittedInputJSON(admittedInput&& in);

}  // namespace corvane::releaseauthority
