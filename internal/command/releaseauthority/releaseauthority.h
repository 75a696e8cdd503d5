// The `release-authority` command: judges a caller's release declaration for
// an npm package (its channel, package manifest facts, artifact proofs,
// consumer contract, registry publisher authority and rollback) and writes the
// report "tessal.release-authority". Nothing is published, fetched or run.
//
// The same judgement serves the consumer proofs: `AdmitConsumerProjection`
// admits a nested declaration, returns its report, its digest, the admitted
// declaration as re-admissible JSON and the facts consumers compare.
//
//   auto [record, exitCode] = releaseauthority::Build(input);  // throws on admission
//   releaseauthority::ConsumerProjectionAdmission a = releaseauthority::AdmitConsumerProjection(nested);
//   if (a.Err) fail("releaseAuthorityInput: " + a.Err->message());
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::releaseauthority {

inline constexpr std::string_view kReportKind = "tessal.release-authority";

struct ConsumerProjectionArtifactProof {
  std::string BinarySmokeProofID;
  std::string CLISmokeProofID;
  std::string DeepImportRejectionProofID;
  std::string OutsideConsumerInstallProof;
  std::string PackageArtifactCommandID;
  std::string PackDryRunCommandID;
};

struct ConsumerProjectionPackage {
  std::string ArtifactPath;
  bool HasPublishConfigRegistry = false;
  std::string Name;
  std::string PackageManagerLockfile;
  std::string PackManifestPath;
  std::string PublishConfigRegistry;  // empty when not declared
  std::string Version;
};

struct ConsumerProjectionRegistryAuthority {
  std::string RegistryURL;  // empty when none declared
};

struct ConsumerProjectionRollback {
  std::string VersionPin;
};

// The admitted facts of a declaration that consumer proofs compare.
struct ConsumerProjection {
  ConsumerProjectionArtifactProof ArtifactProof;
  std::string Channel;
  bool HasRegistryAuthority = false;
  ConsumerProjectionPackage Package;
  ConsumerProjectionRegistryAuthority RegistryAuthority;
  ConsumerProjectionRollback Rollback;
  bool RolloutClaim = false;
  int64_t SchemaVersion = 0;
};

// The outcome of admitting a nested declaration. When `Err` is set every
// other field is empty.
struct ConsumerProjectionAdmission {
  std::optional<errors::Error> Err;
  json::Value InputJSON;     // the admitted declaration, itself a valid declaration
  std::string OutputSHA256;  // 64 lowercase hex digits of the report's pretty JSON
  ConsumerProjection Projection;
  report::Record Record;
};

// Returns the report record and the exit code (0 for "passed", 1 for
// "failed"). Throws errors::Error with the first admission error.
// The document is taken by value and released once admitted, before the report
// is built.
std::pair<report::Record, int> Build(json::Value input);

// Returns the admission of a nested declaration: the error, or the report
// record (whatever its state), its digest, the admitted JSON and the
// projection. Never throws.
ConsumerProjectionAdmission AdmitConsumerProjection(const json::Value& input);
// The same, taking the declaration's non-claims out of `input` instead of
// copying them; the rest of `input` is left as it is.
ConsumerProjectionAdmission AdmitConsumerProjectionTaking(json::Value& input);
// The same, for a caller that reads only the record, its digest and the
// projection: the record holds the declaration's non-claims and InputJSON is
// left null, so the caller's non-claims are held once.
ConsumerProjectionAdmission AdmitConsumerProjectionRecord(json::Value& input);

// Returns the 64 lowercase hex digits of SHA-256 over the pretty canonical
// JSON of `value` (final line feed included), or "" when it cannot be written.
std::string StableSHA256(const json::Value& value);

// Returns the npm tarball file name of a package: the name without its first
// "@", its first "/" made "-", then "-", the version and ".tgz".
std::string TarballFileName(std::string_view name, std::string_view version);

// Returns the command's fixed non-claims and the caller's, sorted bytewise
// without repeats.
json::List MergedNonClaims(std::span<const std::string_view> fixed, const std::vector<std::string>& caller);
// The same over the caller's texts as values, moved into the list returned.
json::List MergedNonClaims(std::span<const std::string_view> fixed, json::List&& caller);

}  // namespace corvane::releaseauthority
