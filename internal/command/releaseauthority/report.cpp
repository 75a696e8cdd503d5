// The report, the admitted declaration as JSON, the consumer projection and
// the command's entry points.
#include <algorithm>
#include <string>
#include <vector>

#include "internal/command/releaseauthority/internal.h"
#include "internal/command/releaseauthority/releaseauthority.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::releaseauthority {
namespace {

// Turns a release declaration into three results: a report record, the declaration written back as
// JSON, and a smaller projection for consumers. Both build paths run the same steps: admitInput
// yields the declaration and shares a failure list with enforceChannelRules, and buildRecord then
// reads that list. The record must come last, because its state and rule results are taken from
// the finished list. The declaration's non-claims may be moved out along the way, so a step that
// takes them has to follow each step that still reads them.
constexpr std::string_view kBoundaryNonClaims[] = {
    "Release authority does not publish packages, authenticate registry credentials, execute consumer installs, "
    "approve rollout, or prove registry freshness.",
    "Release authority validates caller-owned release-channel declarations only.",
};

// Shared by the report diagnostics and the admitted declaration, so a change of key shows up in
// both.
json::Object artifactProofJSON(const artifactProof& a) {
  json::Object o{{"binarySmokeProofId", a.BinarySmokeProofID},
                 {"cliSmokeProofId", a.CLISmokeProofID},
                 {"deepImportRejectionProofId", a.DeepImportRejectionProofID},
                 {"outsideConsumerInstallProofId", a.OutsideConsumerInstallProof},
                 {"packageArtifactCommandId", a.PackageArtifactCommandID},
                 {"packDryRunCommandId", a.PackDryRunCommandID}};
  // Without a dry run id the key is left out altogether; it is not written as null.
  if (a.RegistryPublishDryRunID) o["registryPublishDryRunProofId"] = *a.RegistryPublishDryRunID;
  return o;
}

json::Object rollbackJSON(const rollback& r) {
  return {{"owner", r.Owner}, {"procedure", r.Procedure}, {"versionPin", r.VersionPin}};
}

// The report's view of the authority. It carries a "declared" flag in both cases, and leaves out
// the migration path, tag pattern, rollback policy and source repository URL that
// registryAuthorityJSON can write.
json::Value registryAuthorityDiagnostic(const std::optional<registryAuthority>& r) {
  if (!r) return json::Object{{"declared", false}};
  // Stays JSON null when the authority names no source repository, so the key is present either
  // way.
  json::Value source = nullptr;
  if (r->SourceRepository) {
    source = json::Object{{"name", r->SourceRepository->Name},
                          {"owner", r->SourceRepository->Owner},
                          {"visibility", r->SourceRepository->Visibility}};
  }
  return json::Object{{"declared", true},
                      {"packageScope", r->PackageScope},
                      {"publishAuthorityMode", r->PublishAuthorityMode},
                      {"publishWorkflowPath", r->PublishWorkflowPath},
                      {"registryKind", r->RegistryKind},
                      {"registryUrl", r->RegistryURL},
                      {"sourceRepository", std::move(source)},
                      {"visibility", r->Visibility}};
}

// The authority as the declaration spells it, which depends on the schema version. An undeclared
// authority becomes null.
json::Value registryAuthorityJSON(const std::optional<registryAuthority>& r, int64_t schemaVersion) {
  if (!r) return nullptr;
  json::Object o{{"consumerMigrationPath", r->ConsumerMigrationPath},
                 {"packageScope", r->PackageScope},
                 {"publishWorkflowPath", r->PublishWorkflowPath},
                 {"registryKind", r->RegistryKind},
                 {"registryUrl", r->RegistryURL},
                 {"releaseTagPattern", r->ReleaseTagPattern},
                 {"rollbackPolicy", r->RollbackPolicy},
                 {"visibility", r->Visibility}};
  if (schemaVersion == 1) {
    // Version 1 has its own key and words for the mode: "npm_trusted_publishing" becomes
    // "trusted_publishing", and every other mode becomes "npm_provenance".
    o["provenanceMode"] = r->PublishAuthorityMode == "npm_trusted_publishing" ? "trusted_publishing" : "npm_provenance";
  } else {
    o["publishAuthorityMode"] = r->PublishAuthorityMode;
    // Outside version 1 a missing source repository leaves the key out, unlike the null in the
    // diagnostic. Version 1 output never carries the repository.
    if (r->SourceRepository) {
      o["sourceRepository"] = json::Object{{"name", r->SourceRepository->Name},
                                           {"owner", r->SourceRepository->Owner},
                                           {"url", r->SourceRepository->URL},
                                           {"visibility", r->SourceRepository->Visibility}};
    }
  }
  return o;
}

// Copies only the listed members and leaves the declaration intact, so it has to run before the
// declaration is moved from. It does not read the non-claims, and works even after the record has
// taken them.
ConsumerProjection consumerProjectionFrom(const admittedInput& in) {
  ConsumerProjection p;
  // These six ids are bound by position, not by name, so their order must follow the order of the
  // target's fields. The registry dry run id is not passed on.
  p.ArtifactProof = {in.ArtifactProof.BinarySmokeProofID,         in.ArtifactProof.CLISmokeProofID,
                     in.ArtifactProof.DeepImportRejectionProofID, in.ArtifactProof.OutsideConsumerInstallProof,
                     in.ArtifactProof.PackageArtifactCommandID,   in.ArtifactProof.PackDryRunCommandID};
  p.Channel = in.Channel;
  p.HasRegistryAuthority = in.RegistryAuthority.has_value();
  p.Package.ArtifactPath = in.Package.ArtifactPath;
  // The flag tells an absent registry from an empty one, since value_or below turns both into an
  // empty text.
  p.Package.HasPublishConfigRegistry = in.Package.PublishConfigRegistry.has_value();
  p.Package.Name = in.Package.Name;
  p.Package.PackageManagerLockfile = in.Package.PackageManagerLockfile;
  p.Package.PackManifestPath = in.Package.PackManifestPath;
  p.Package.PublishConfigRegistry = in.Package.PublishConfigRegistry.value_or("");
  p.Package.Version = in.Package.Version;
  // Without an authority the URL keeps its default, so HasRegistryAuthority should be read first.
  if (in.RegistryAuthority) p.RegistryAuthority.RegistryURL = in.RegistryAuthority->RegistryURL;
  p.Rollback.VersionPin = in.Rollback.VersionPin;
  p.RolloutClaim = in.InputRolloutClaim;
  p.SchemaVersion = in.SchemaVersion;
  return p;
}

// What one pass yields. exitCode starts at 1 and becomes 0 only after a pass that gathered no
// failures.
struct run {
  admittedInput input;
  report::Record record;
  int exitCode = 1;
};

// The declaration admitted from `raw` (its non-claims taken out of a document
// that is not const) and its report, the declaration's non-claims kept unless
// the report takes them (`takeNonClaims`).
template <typename Raw>
run build(Raw& raw, bool takeNonClaims) {
  std::vector<std::string> failures;
  run r;
  r.input = admitInput(raw, failures);
  enforceChannelRules(r.input, failures);
  // With takeNonClaims set, r.input loses its non-claims here. It can still feed
  // consumerProjectionFrom, but admittedInputJSON would then write a declaration without them.
  r.record = buildRecord(r.input, failures, takeNonClaims);
  r.exitCode = failures.empty() ? 0 : 1;
  return r;
}

// The consumer projection of a declaration admitted from `raw`; without
// `withInputJSON` the record takes the declaration's non-claims and the
// admitted declaration is not made.
template <typename Raw>
ConsumerProjectionAdmission admitProjection(Raw& raw, bool withInputJSON) {
  ConsumerProjectionAdmission a;
  run r;
  try {
    // The flag is inverted: if the declaration is to be written as JSON later, the record must
    // copy the non-claims; otherwise it may take them.
    r = build(raw, !withInputJSON);
  } catch (const errors::Error& e) {
    // Only an error that this call lets through is stored in Err, with the other results left at
    // their defaults. Broken channel rules do not come this way; they are failures inside the
    // record.
    errors::PassEnvironmentFailure(e);
    a.Err = e;
    return a;
  }
  // The record is hashed as its JSON value with its non-claims lent to it
  // rather than copied: the caller's may be millions of texts.
  json::List nonClaims = std::move(r.record.NonClaims);
  // A moved-from list has no guaranteed content, so it is emptied explicitly before JSONValue
  // reads the record.
  r.record.NonClaims = {};
  json::Value recordJSON = r.record.JSONValue();
  // Puts the texts under their key before hashing, so that the digest covers the complete record.
  recordJSON.AsObject()["nonClaims"] = json::Value(std::move(nonClaims));
  a.OutputSHA256 = StableSHA256(recordJSON);
  // The loan ends here: the texts go back to the record after hashing and before recordJSON is
  // cleared, or they would be lost with it.
  r.record.NonClaims = std::move(recordJSON.AsObject()["nonClaims"].AsList());
  recordJSON = json::Value();
  a.Projection = consumerProjectionFrom(r.input);
  // Last use of r.input, since the call consumes it; the projection above has to be made first.
  if (withInputJSON) a.InputJSON = admittedInputJSON(std::move(r.input));
  a.Record = std::move(r.record);
  return a;
}

}  // namespace

// Builds the record from a finished failure list; an empty list means passed. `in` is not const
// because its non-claims are moved out when takeNonClaims is set, while its other members are only
// read.
report::Record buildRecord(admittedInput& in, const std::vector<std::string>& failures, bool takeNonClaims) {
  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(kReportKind);
  r.ReportID = in.ReleaseID;
  r.State = report::PassedOrFailed(failures.empty());
  r.Summary = json::Object{{"channel", in.Channel},
                           {"dependencyPinType", in.ConsumerContract.DependencyPinType},
                           {"manifestPrivate", in.Package.ManifestPrivate},
                           {"packageName", in.Package.Name},
                           {"packageVersion", in.Package.Version},
                           {"registryAuthorityDeclared", in.RegistryAuthority.has_value()},
                           {"rolloutClaim", in.InputRolloutClaim}};
  // The diagnostics are pushed in ascending order of their keys, from artifactProof to rollback.
  r.Diagnostics.push_back({"artifactProof", artifactProofJSON(in.ArtifactProof)});
  // Three of these keys keep an "input" prefix that admittedInputJSON drops for the same values.
  r.Diagnostics.push_back(
      {"consumerContract",
       json::Object{{"dependencyPinType", in.ConsumerContract.DependencyPinType},
                    {"inputBinarySmokeOnly", in.ConsumerContract.InputBinarySmokeOnly},
                    {"inputLockfileRequired", in.ConsumerContract.InputLockfileRequired},
                    {"inputSiblingSourceCheckoutAllowed", in.ConsumerContract.InputSiblingSourceCheckoutAllowed}}});
  r.Diagnostics.push_back(
      {"packageArtifact", json::Object{{"artifactPath", in.Package.ArtifactPath},
                                       {"packageManagerLockfile", in.Package.PackageManagerLockfile},
                                       {"packManifestPath", in.Package.PackManifestPath}}});
  r.Diagnostics.push_back({"registryAuthority", registryAuthorityDiagnostic(in.RegistryAuthority)});
  r.Diagnostics.push_back({"rollback", rollbackJSON(in.Rollback)});
  r.RuleResults = report::NumberedRuleResults("tessal.release-authority",
                                              {"tessal.release-authority.accepted",
                                               "passed",
                                               "release authority is explicit and bounded to the selected channel",
                                               {}},
                                              failures);
  // Both arms give a temporary list, so the overload that consumes its argument is chosen either
  // way. Only the first arm empties the declaration.
  r.NonClaims = MergedNonClaims(kBoundaryNonClaims, takeNonClaims ? std::move(in.NonClaims) : json::List(in.NonClaims));
  return r;
}

// Consumes the non-claims and copies the other members. An absent publishConfigRegistry or
// registryAuthority is written as null, whereas an absent dry run id has no key.
json::Value admittedInputJSON(admittedInput&& in) {
  json::Value publishRegistry = nullptr;
  if (in.Package.PublishConfigRegistry) publishRegistry = *in.Package.PublishConfigRegistry;
  json::Object out{
      {"artifactProof", artifactProofJSON(in.ArtifactProof)},
      {"channel", in.Channel},
      {"consumerContract",
       json::Object{{"binarySmokeOnly", in.ConsumerContract.InputBinarySmokeOnly},
                    {"dependencyPinType", in.ConsumerContract.DependencyPinType},
                    {"lockfileRequired", in.ConsumerContract.InputLockfileRequired},
                    {"siblingSourceCheckoutAllowed", in.ConsumerContract.InputSiblingSourceCheckoutAllowed}}},
      {"package", json::Object{{"artifactPath", in.Package.ArtifactPath},
                               {"manifestPrivate", in.Package.ManifestPrivate},
                               {"name", in.Package.Name},
                               {"packageManagerLockfile", in.Package.PackageManagerLockfile},
                               {"packManifestPath", in.Package.PackManifestPath},
                               {"publishConfigRegistry", std::move(publishRegistry)},
                               {"version", in.Package.Version}}},
      {"registryAuthority", registryAuthorityJSON(in.RegistryAuthority, in.SchemaVersion)},
      {"releaseId", in.ReleaseID},
      {"rollback", rollbackJSON(in.Rollback)},
      {"rolloutClaim", in.InputRolloutClaim},
      {"schemaVersion", json::Value::Number(std::to_string(in.SchemaVersion))},
  };
  // Added on its own: an initializer list would copy the caller's texts.
  out.try_emplace("nonClaims", json::Value(std::move(in.NonClaims)));
  return out;
}

// Gives the digest without its algorithm prefix, or an empty text if an error that
// PassEnvironmentFailure lets through stopped the hashing.
std::string StableSHA256(const json::Value& value) {
  try {
    std::string ref = digest::StableJSONSHA256Ref(value);
    // For a reference such as "sha256:ab12" the colon is at 6 and the text from 7, "ab12", is
    // returned. Without a colon, npos + 1 wraps to 0 and the whole text is kept.
    return ref.substr(ref.find(':') + 1);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return "";
  }
}

// Unlike the projection entry points, this one catches nothing, so an admission error reaches the
// caller as an exception.
std::pair<report::Record, int> Build(json::Value input) {
  std::vector<std::string> failures;
  admittedInput in = admitInput(input, failures);
  // Nothing admitted views the document: released before the report is built.
  input = json::Value();
  enforceChannelRules(in, failures);
  // Nothing reads the declaration after this, so the record may take its non-claims.
  report::Record record = buildRecord(in, failures, true);
  return {std::move(record), failures.empty() ? 0 : 1};
}

// Binds the document as const, so it is left as it was.
ConsumerProjectionAdmission AdmitConsumerProjection(const json::Value& input) { return admitProjection(input, true); }

// The same results as above, but the non-claims may be taken out of the caller's document, which
// should not be reused as a full declaration.
ConsumerProjectionAdmission AdmitConsumerProjectionTaking(json::Value& input) { return admitProjection(input, true); }

// Leaves InputJSON at its default and lets the record take the non-claims without a copy.
ConsumerProjectionAdmission AdmitConsumerProjectionRecord(json::Value& input) { return admitProjection(input, false); }

json::List MergedNonClaims(std::span<const std::string_view> fixed, const std::vector<std::string>& caller) {
  return report::SortedUniqueNonClaims(fixed, caller);
}

// The caller's list is given up here and must not be read afterwards.
json::List MergedNonClaims(std::span<const std::string_view> fixed, json::List&& caller) {
  return report::SortedNonClaimValues(fixed, std::move(caller), true);
}

}  // namespace corvane::releaseauthority
