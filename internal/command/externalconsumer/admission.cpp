// Admission of the external consumer's report input: the pilot declaration
// and the collected evidence, strict and fail-fast.
#include <algorithm>
#include <string>
#include <vector>

#include "internal/command/externalconsumer/externalconsumer.h"
#include "internal/command/externalconsumer/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/semversion/semversion.h"

namespace corvane::externalconsumer {
namespace {

using admit::Member;

// These tables hold the keys each object may carry, and KnownKeys gets the matching one before any
// field is read. A new field needs both an entry here and a read in its admitter; with the read
// alone, inputs that carry the field are refused. The entries are in byte order, so
// packMetadataSha256 precedes packageName, because a capital M sorts before a small a.
constexpr std::string_view kReportKeys[] = {"evidence", "input", "schemaVersion"};
constexpr std::string_view kInputKeys[] = {"binarySmokeProbeRuleId",
                                           "nonClaims",
                                           "npmIntegrity",
                                           "npmShasum",
                                           "packMetadataPath",
                                           "packMetadataSha256",
                                           "packageName",
                                           "packageVersion",
                                           "pilotId",
                                           "pilotMode",
                                           "releaseAuthorityInput",
                                           "rollback",
                                           "schemaVersion",
                                           "sourceArtifactName",
                                           "sourceCommit",
                                           "sourceRepository",
                                           "sourceWorkflowRun",
                                           "tarballPath",
                                           "tarballSha256",
                                           "witnessPlan"};
constexpr std::string_view kWitnessPlanKeys[] = {"commands", "vocabulary"};
constexpr std::string_view kRollbackKeys[] = {"dependencyRemoval", "localWorkspaceFallbackPreserved"};
constexpr std::string_view kEvidenceKeys[] = {"consumerProof", "packMetadata", "schemaVersion", "tarball"};
constexpr std::string_view kTarballKeys[] = {"path", "sha1", "sha256"};
constexpr std::string_view kPackMetadataKeys[] = {"path", "records", "sha256"};
constexpr std::string_view kPackRecordKeys[] = {"filename", "files", "integrity", "name", "shasum", "version"};
constexpr std::string_view kPackFileKeys[] = {"path"};
constexpr std::string_view kProofKeys[] = {
    "binarySmokeOutputSha256",      "cliWitnessPlanOutputSha256", "dependencySpec",
    "frozenLockContainsPackage",    "frozenLockContainsTarball",  "frozenLockUsesWorkspace",
    "installLockContainsPackage",   "installLockContainsTarball", "installLockUsesWorkspace",
    "releaseAuthorityOutputSha256", "releaseAuthorityReportKind", "releaseAuthorityState",
    "rollbackLockContainsPackage",  "tempConsumerLocation"};

// Ends in a space so that ctx can append directly: ctx("rollback") gives "tessal external-consumer
// rollback".
constexpr std::string_view kPrefix = "tessal external-consumer ";

std::string ctx(std::string_view rest) { return std::string(kPrefix) + std::string(rest); }

// Adds the prefix itself, so callers pass the bare name and not a ctx result. The returned
// reference points into raw and lives no longer than it does.
const json::Object& objectOr(const json::Value& raw, std::string_view what) {
  if (!raw.IsObject()) throw errors::Error(ctx(what) + " must be an object");
  return raw.AsObject();
}

// Takes the list out of the object, which is why the object is not const; do not read the member
// again afterwards. The context replaces %s in the messages and must already carry the prefix.
json::List sortedText(json::Object& object, std::string_view key, std::string_view context) {
  return admit::TakeTextList(object, key, context,
                             {.notList = "%s must be a non-empty string array",
                              .itemFailureIsNotList = true,
                              .allowEmpty = false,
                              .order = admit::ListOrder::sortedUnique,
                              .duplicate = "%s must be sorted and unique"});
}

// Checks only the outer shape: vocabulary must be an object and commands a list with at least one
// entry. What they contain is not examined here.
witnessPlan admitWitnessPlan(json::Value& raw) {
  // Called for its check alone. It returns a const reference, so the next line fetches a mutable
  // one, which the pointers stored below are taken from.
  objectOr(raw, "witnessPlan");
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kWitnessPlanKeys, ctx("witnessPlan"));
  witnessPlan w;
  const auto vocabulary = in.find("vocabulary");
  if (vocabulary == in.end() || !vocabulary->second.IsObject()) {
    throw errors::Error(ctx("witnessPlan.vocabulary must be an object"));
  }
  // The plan borrows both parts and copies neither, so the JSON value behind raw must outlive the
  // returned witnessPlan and keep these members in place.
  w.Vocabulary = &vocabulary->second;
  const auto commands = in.find("commands");
  // The order of the tests matters: the iterator may be dereferenced only once the key is found,
  // and AsList called only once the value is a list.
  if (commands == in.end() || !commands->second.IsList() || commands->second.AsList().empty())
    throw errors::Error(ctx("witnessPlan.commands must be a non-empty array"));
  w.Commands = &commands->second.AsList();
  return w;
}

// Each of the two fields has a single admitted value, so a rollback that gets through always says
// the same thing.
rollback admitRollback(const json::Value& raw) {
  const json::Object& in = objectOr(raw, "rollback");
  admit::KnownKeys(in, kRollbackKeys, ctx("rollback"));
  rollback r;
  const json::Value& removal = Member(in, "dependencyRemoval");
  // The type is tested before the text is read, so a number or a different string ends in the same
  // message.
  if (!removal.IsString() || removal.AsString() != "temp_consumer_package_and_lockfile") {
    throw errors::Error(ctx("rollback.dependencyRemoval must be temp_consumer_package_and_lockfile"));
  }
  r.DependencyRemoval = removal.AsString();
  r.LocalWorkspaceFallbackPreserved =
      admit::Bool(Member(in, "localWorkspaceFallbackPreserved"), ctx("rollback.localWorkspaceFallbackPreserved"));
  // A value that is not a boolean is already refused by admit::Bool; this line refuses a proper
  // false.
  if (!r.LocalWorkspaceFallbackPreserved)
    throw errors::Error(ctx("rollback.localWorkspaceFallbackPreserved must be true"));
  return r;
}

// A member of `object` that an admitter takes values out of, or `missing`.
json::Value& memberToTake(json::Object& object, std::string_view key, json::Value& missing) {
  // Uses find because indexing would add the absent key to the caller's object. The fallback is
  // returned by reference, so the caller must keep it alive as long as the result is used.
  const auto member = object.find(key);
  return member != object.end() ? member->second : missing;
}

// Checks run in sequence and the first fault ends admission. An input with both a wrong pilotMode
// and a wrong packageName reports only pilotMode, so moving a check changes which message callers
// see.
input admitInput(json::Value& raw) {
  objectOr(raw, "input");
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, ctx("input"));
  admit::SchemaVersion(in, 1, ctx("input"));
  const json::Value& mode = Member(in, "pilotMode");
  if (!mode.IsString() || mode.AsString() != "non_blocking")
    throw errors::Error(ctx("input pilotMode must be non_blocking"));
  input a;
  a.PackageName = admit::NonEmptyText(Member(in, "packageName"), ctx("input packageName"));
  // Text that is missing or blank is refused a line earlier; here any name other than kPackageName
  // is.
  if (a.PackageName != kPackageName) throw errors::Error(ctx("input packageName must be ") + std::string(kPackageName));
  a.PackageVersion = admit::NonEmptyText(Member(in, "packageVersion"), ctx("packageVersion"));
  // A range such as ^1.2.0 is refused, because it does not name one particular version.
  if (!semversion::IsExact(a.PackageVersion))
    throw errors::Error(ctx("packageVersion") + " must be an exact npm version");
  a.TarballPath = admit::RepoPathText(Member(in, "tarballPath"), ctx("tarballPath"));
  a.PackMetadataPath = admit::RepoPathText(Member(in, "packMetadataPath"), ctx("packMetadataPath"));
  a.PilotID = admit::RuleID(Member(in, "pilotId"), ctx("pilotId"));
  a.BinarySmokeProbeRuleID = admit::RuleID(Member(in, "binarySmokeProbeRuleId"), ctx("binarySmokeProbeRuleId"));
  // Stands in for an absent witnessPlan. It is not an object, so admitWitnessPlan throws on it and
  // no pointer to this local can end up in the result.
  json::Value noPlan;
  a.WitnessPlan = admitWitnessPlan(memberToTake(in, "witnessPlan", noPlan));
  a.Rollback = admitRollback(Member(in, "rollback"));
  a.NonClaims = sortedText(in, "nonClaims", ctx("nonClaims"));
  // One key serves for the lookup and for the message, so the error names the field as it is
  // spelled in the JSON.
  auto text = [&](std::string_view key) { return admit::NonEmptyText(Member(in, key), ctx(key)); };
  a.SourceRepository = text("sourceRepository");
  a.SourceCommit = text("sourceCommit");
  a.SourceWorkflowRun = text("sourceWorkflowRun");
  a.SourceArtifactName = text("sourceArtifactName");
  a.TarballSHA256 = text("tarballSha256");
  a.PackMetadataSHA256 = text("packMetadataSha256");
  a.NPMIntegrity = text("npmIntegrity");
  a.NPMSHASum = text("npmShasum");
  // The release authority record comes last, so its faults are reported only when the rest of the
  // input has been admitted. The member is passed as mutable because values are taken out of it.
  json::Value missing;
  a.ReleaseAuthority =
      releaseauthority::AdmitConsumerProjectionRecord(memberToTake(in, "releaseAuthorityInput", missing));
  return a;
}

// Faults in the object or its keys are reported with the common prefix, while those in a single
// field start with "tarball evidence". The pack metadata admitters below split their messages the
// same way.
tarballEvidence admitTarballEvidence(const json::Value& raw) {
  const json::Object& in = objectOr(raw, "tarball evidence");
  admit::KnownKeys(in, kTarballKeys, ctx("tarball evidence"));
  tarballEvidence t;
  t.Path = admit::RepoPathText(Member(in, "path"), "tarball evidence path");
  t.SHA1 = admit::NonEmptyText(Member(in, "sha1"), "tarball evidence sha1");
  t.SHA256 = admit::NonEmptyText(Member(in, "sha256"), "tarball evidence sha256");
  return t;
}

// The file list is admitted before the text fields, so a record with a bad file entry and an empty
// name reports the file entry.
packMetadataRecord admitPackMetadataRecord(const json::Value& raw) {
  const json::Object& in = objectOr(raw, "pack metadata record");
  admit::KnownKeys(in, kPackRecordKeys, ctx("pack metadata record"));
  packMetadataRecord r;
  const json::Value& files = Member(in, "files");
  // An empty array is admitted and gives a record without files.
  if (!files.IsList()) throw errors::Error(ctx("pack metadata files must be an array"));
  r.Files.reserve(files.AsList().size());
  for (const json::Value& file : files.AsList()) {
    const json::Object& f = objectOr(file, "pack metadata file");
    admit::KnownKeys(f, kPackFileKeys, ctx("pack metadata file"));
    // Each file object is reduced to its path, the one key it may have.
    r.Files.push_back(admit::RepoPathText(Member(f, "path"), "pack metadata file path"));
  }
  r.Name = admit::NonEmptyText(Member(in, "name"), "pack metadata name");
  r.Version = admit::NonEmptyText(Member(in, "version"), "pack metadata version");
  r.Integrity = admit::NonEmptyText(Member(in, "integrity"), "pack metadata integrity");
  r.SHASum = admit::NonEmptyText(Member(in, "shasum"), "pack metadata shasum");
  r.Filename = admit::NonEmptyText(Member(in, "filename"), "pack metadata filename");
  return r;
}

packMetadataEvidence admitPackMetadataEvidence(const json::Value& raw) {
  const json::Object& in = objectOr(raw, "pack metadata evidence");
  admit::KnownKeys(in, kPackMetadataKeys, ctx("pack metadata evidence"));
  packMetadataEvidence p;
  p.Path = admit::RepoPathText(Member(in, "path"), "pack metadata evidence path");
  p.SHA256 = admit::NonEmptyText(Member(in, "sha256"), "pack metadata evidence sha256");
  const json::Value& records = Member(in, "records");
  // As with files, the value must be a list but may be empty; the result then has no records.
  if (!records.IsList()) throw errors::Error(ctx("pack metadata records must be an array"));
  for (const json::Value& record : records.AsList()) p.Records.push_back(admitPackMetadataRecord(record));
  return p;
}

// Expects a value that is not null. The message still offers null because admitEvidence accepts it
// and then skips this call.
consumerProof admitConsumerProof(const json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error(ctx("proof evidence must be an object or null"));
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kProofKeys, ctx("proof evidence"));
  // Field messages start with "consumer proof" in place of the common prefix.
  auto label = [](std::string_view key) { return "consumer proof " + std::string(key); };
  auto text = [&](std::string_view key) { return admit::NonEmptyText(Member(in, key), label(key)); };
  auto flag = [&](std::string_view key) { return admit::Bool(Member(in, key), label(key)); };
  consumerProof p;
  p.TempConsumerLocation = text("tempConsumerLocation");
  // A single location is admitted, so the field confirms where the consumer was placed and offers
  // no choice.
  if (p.TempConsumerLocation != "os-temp") throw errors::Error(ctx("tempConsumerLocation must be os-temp"));
  p.DependencySpec = text("dependencySpec");
  p.BinarySmokeOutputSHA256 = text("binarySmokeOutputSha256");
  p.CLIWitnessPlanOutputSHA256 = text("cliWitnessPlanOutputSha256");
  p.ReleaseAuthorityReportKind = text("releaseAuthorityReportKind");
  p.ReleaseAuthorityState = text("releaseAuthorityState");
  p.ReleaseAuthorityOutputSHA256 = text("releaseAuthorityOutputSha256");
  // The seven lock flags are checked for being booleans and stored as given. Neither true nor
  // false is refused here, so code that uses the proof has to judge their values itself.
  p.InstallLockContainsPackage = flag("installLockContainsPackage");
  p.InstallLockUsesWorkspace = flag("installLockUsesWorkspace");
  p.InstallLockContainsTarball = flag("installLockContainsTarball");
  p.FrozenLockContainsPackage = flag("frozenLockContainsPackage");
  p.FrozenLockUsesWorkspace = flag("frozenLockUsesWorkspace");
  p.FrozenLockContainsTarball = flag("frozenLockContainsTarball");
  p.RollbackLockContainsPackage = flag("rollbackLockContainsPackage");
  return p;
}

evidence admitEvidence(const json::Value& raw) {
  const json::Object& in = objectOr(raw, "evidence");
  admit::KnownKeys(in, kEvidenceKeys, ctx("evidence"));
  admit::SchemaVersion(in, 1, ctx("evidence"));
  // An absent key and an explicit null mean different things: null declares that there is no proof
  // and is admitted, while leaving the key out is refused. The presence test has to come before
  // the null test below.
  if (!in.contains("consumerProof")) throw errors::Error(ctx("proof evidence must be an object or null"));
  evidence e;
  e.Tarball = admitTarballEvidence(Member(in, "tarball"));
  e.PackMetadata = admitPackMetadataEvidence(Member(in, "packMetadata"));
  // The lookup with at cannot throw, since presence was checked above. For null, ConsumerProof
  // keeps the state it has in a fresh evidence value.
  if (const json::Value& proof = in.at("consumerProof"); !proof.IsNull()) e.ConsumerProof = admitConsumerProof(proof);
  return e;
}

}  // namespace

// Consumes raw while admitting it: lists and release authority values are taken out, so the same
// value cannot be admitted a second time. The result still points into raw through its witness
// plan, so the caller must keep raw alive and unchanged for as long as the reportInput is used.
reportInput admitReportInput(json::Value& raw) {
  objectOr(raw, "report input");
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kReportKeys, ctx("report input"));
  // The report, its input and its evidence each carry their own schemaVersion, and all three must
  // be 1.
  admit::SchemaVersion(in, 1, ctx("report input"));
  reportInput r;
  json::Value missing;
  // The input goes first, so evidence is looked at only once the pilot declaration has been
  // admitted.
  r.Input = admitInput(memberToTake(in, "input", missing));
  r.Evidence = admitEvidence(Member(in, "evidence"));
  return r;
}

}  // namespace corvane::externalconsumer
