// The six check groups, the expected values and the report of the external
// consumer.
#include <re2/re2.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "internal/command/externalconsumer/externalconsumer.h"
#include "internal/command/externalconsumer/internal.h"
#include "internal/command/releaseauthority/releaseauthority.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/witnesscommand/witnesscommand.h"

namespace corvane::externalconsumer {
namespace {

// Added to each report whatever the caller's own non-claims are. The Passes test counts the merged
// list, so a new entry here changes the number it expects.
constexpr std::string_view kBoundaryNonClaims[] = {
    "External consumer does not publish packages, fetch registries, hold credentials, approve rollout, or prove "
    "production readiness.",
    "External consumer validates caller-owned tarball pilot evidence only.",
};

// Compiled on first use and kept for later calls. Upper-case hex does not match, so
// "0123456789ABCDEF…" is refused even at the right length. Serves both the commit and the npm
// shasum, which are 40 characters long.
const RE2& hexSHA1Pattern() {
  static const RE2 re("^[0-9a-f]{40}$", RE2::Quiet);
  return re;
}
const RE2& hexSHA256Pattern() {
  static const RE2 re("^[0-9a-f]{64}$", RE2::Quiet);
  return re;
}
// At least one ASCII digit and nothing else: "42" matches, while "run-42" and an empty text do
// not.
const RE2& decimalTextPattern() {
  static const RE2 re("^\\d+$", RE2::Quiet);
  return re;
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
  // The length test has to come first. For a text shorter than the suffix the unsigned subtraction
  // would wrap round and substr would throw std::out_of_range.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isNonRuntimeFile(std::string_view path) {
  // rfind with position 0 looks for the prefix at the start only, so "src/index.ts" matches and
  // "dist/src/a.js" does not. The two endings match in whatever folder the file lies, as in
  // "lib/types/index.d.ts".
  return path.rfind("src/", 0) == 0 || path.rfind("test/", 0) == 0 || hasSuffix(path, ".d.ts") ||
         hasSuffix(path, ".map");
}

// The plan the installed tool must have printed, or the error that stops it.
struct expectedPlan {
  // Either this holds the plan and the error is empty, or it is nullopt and the error says why.
  // Build decides by this member, not by the text.
  std::optional<json::Value> plan;
  std::string error;
};

// Each phase releases what the next no longer reads: the document's
// vocabulary once admitted, its commands once admitted; the plan takes the
// admitted commands over and its JSON takes the plan's texts.
expectedPlan expectedWitnessPlan(const witnessPlan& w) {
  // A plan that is not admitted is a finding about the evidence, so its error is caught here and
  // becomes one line of the report instead of leaving Build. The function empties the document
  // through the pointers in w even though w is const, so it can run only once for a document.
  try {
    // Goes before the commands, because each of them is admitted against this vocabulary. It is a
    // value of its own here, and the raw one is cleared right after.
    const witnesscommand::Vocabulary vocabulary = witnesscommand::CheckedVocabulary(*w.Vocabulary);
    *w.Vocabulary = json::Value();
    std::vector<witnesscommand::Command> commands;
    commands.reserve(w.Commands->size());
    // The first command that is refused throws and ends the loop, so later ones are not looked at
    // and the report gets at most one witnessPlan failure.
    for (const json::Value& raw : *w.Commands) commands.push_back(witnesscommand::AdmitWithVocabulary(raw, vocabulary));
    *w.Commands = json::List();
    return {witnesscommand::PlanCommands(std::move(commands)).JSONValue(), ""};
  } catch (const errors::Error& e) {
    // Runs before the error is turned into a result, so a failure it does not let through here
    // never becomes a line of the report. When it returns, the message is kept for the report.
    errors::PassEnvironmentFailure(e);
    return {std::nullopt, e.message()};
  }
}

// Tests the form of the input's provenance and digests, and gathers every failure instead of
// stopping at the first. Later groups compare the evidence with these values as text and do not
// test the form of the evidence side again.
void inputFailures(const input& in, std::vector<std::string>& out) {
  if (!RE2::FullMatch(in.SourceCommit, hexSHA1Pattern()))
    out.push_back("sourceCommit must be a 40-character lowercase hex commit");
  if (!RE2::FullMatch(in.SourceWorkflowRun, decimalTextPattern())) {
    out.push_back("sourceWorkflowRun must be decimal workflow run id text");
  }
  if (in.SourceRepository != kSourceRepository)
    out.push_back(errors::Format("sourceRepository must be %s", {kSourceRepository}));
  // Compares with the commit as given, not with a normalised one. For the commit "0123…" the name
  // must be "corvane-npm-package-0123…", and a malformed commit repeated in the name still binds,
  // leaving only the form failure above.
  if (in.SourceArtifactName != std::string(kSourceArtifactNamePrefix) + in.SourceCommit) {
    out.push_back("sourceArtifactName must bind to sourceCommit");
  }
  if (!RE2::FullMatch(in.TarballSHA256, hexSHA256Pattern()))
    out.push_back("tarballSha256 must be lowercase sha256 hex");
  if (!RE2::FullMatch(in.PackMetadataSHA256, hexSHA256Pattern())) {
    out.push_back("packMetadataSha256 must be lowercase sha256 hex");
  }
  if (!RE2::FullMatch(in.NPMSHASum, hexSHA1Pattern())) out.push_back("npmShasum must be lowercase sha1 hex");
}

// Sets each evidence value against the input value of the same meaning. Paths are compared as text
// and not resolved, so "dist/x.tgz" and "./dist/x.tgz" count as different.
void artifactEvidenceFailures(const reportInput& r, std::vector<std::string>& out) {
  const input& in = r.Input;
  const evidence& e = r.Evidence;
  if (e.Tarball.Path != in.TarballPath) out.push_back("tarball evidence path must match input tarballPath");
  if (e.Tarball.SHA256 != in.TarballSHA256) out.push_back("tarball evidence sha256 must match input tarballSha256");
  // The sha1 of the tarball is the value npm calls shasum, hence the two names. The pack record's
  // shasum is held to the same input value in the next group.
  if (e.Tarball.SHA1 != in.NPMSHASum) out.push_back("tarball evidence sha1 must match input npmShasum");
  if (e.PackMetadata.Path != in.PackMetadataPath) {
    out.push_back("pack metadata evidence path must match input packMetadataPath");
  }
  if (e.PackMetadata.SHA256 != in.PackMetadataSHA256) {
    out.push_back("pack metadata evidence sha256 must match input packMetadataSha256");
  }
}

void packMetadataFailures(const reportInput& r, std::vector<std::string>& out) {
  const input& in = r.Input;
  // The checks below read the first record, which does not exist in an empty list, and with two
  // records it would be unclear which one describes the tarball. Any count but one therefore ends
  // this group with a single failure.
  if (r.Evidence.PackMetadata.Records.size() != 1) {
    out.push_back("npm pack metadata must describe exactly one package");
    return;
  }
  const packMetadataRecord& rec = r.Evidence.PackMetadata.Records[0];
  if (rec.Name != in.PackageName) out.push_back("npm pack metadata name must match packageName");
  if (rec.Version != in.PackageVersion) out.push_back("npm pack metadata version must match packageVersion");
  if (rec.Integrity != in.NPMIntegrity) out.push_back("npm pack metadata integrity must match npmIntegrity");
  if (rec.SHASum != in.NPMSHASum) out.push_back("npm pack metadata shasum must match npmShasum");
  // The name is worked out from the input and not from the record, so a wrong version in the
  // record does not also count against its filename. "@quillfen/corvane" at "1.4.0" gives
  // "quillfen-corvane-1.4.0.tgz".
  if (rec.Filename != releaseauthority::TarballFileName(in.PackageName, in.PackageVersion)) {
    out.push_back("npm pack metadata filename must match package name and version");
  }
  // The packed paths as views of the record's own, sorted without repeats: a
  // tree would copy each path and add a node to it.
  std::vector<std::string_view> files(rec.Files.begin(), rec.Files.end());
  // std::unique drops only neighbouring repeats and std::binary_search needs sorted input, so both
  // depend on this order. A list that is already sorted skips the sort.
  if (!std::is_sorted(files.begin(), files.end())) std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  const auto packed = [&](std::string_view path) { return std::binary_search(files.begin(), files.end(), path); };
  // Missing files are reported in the order of the table, not in that of the packed list.
  for (std::string_view path : requiredPackedFiles) {
    if (!packed(path)) out.push_back("npm pack metadata missing required packed file: " + std::string(path));
  }
  for (std::string_view path : forbiddenPackedFiles) {
    if (packed(path))
      out.push_back("npm pack metadata must not include source or workspace file: " + std::string(path));
  }
  // Runs over the sorted paths, so these failures come in path order and once for each path. A
  // path such as "src/index.ts", already reported from the forbidden table, is listed here again
  // under the other rule.
  for (std::string_view path : files) {
    if (isNonRuntimeFile(path)) {
      out.push_back("npm pack metadata must not include non-runtime file: " + std::string(path));
    }
  }
}

// The artifact-proof ids the nested declaration must use, in the order their
// failures are listed.
struct expectedProofID {
  std::string_view key;
  std::string_view id;
  // A pointer to the member that holds the declared id, which lets one loop read all the rows. A
  // key or id put next to the wrong member would still compile and report under the wrong name.
  std::string releaseauthority::ConsumerProjectionArtifactProof::*field;
};
// Adding a row is enough to have another id checked. The order of rows is the order of the
// failures.
const expectedProofID kExpectedProofIDs[] = {
    {"packDryRunCommandId", "tessal.external-consumer.pack-dry-run",
     &releaseauthority::ConsumerProjectionArtifactProof::PackDryRunCommandID},
    {"packageArtifactCommandId", "tessal.external-consumer.package-artifact",
     &releaseauthority::ConsumerProjectionArtifactProof::PackageArtifactCommandID},
    {"outsideConsumerInstallProofId", "tessal.external-consumer.install",
     &releaseauthority::ConsumerProjectionArtifactProof::OutsideConsumerInstallProof},
    {"binarySmokeProofId", "tessal.external-consumer.binary-smoke",
     &releaseauthority::ConsumerProjectionArtifactProof::BinarySmokeProofID},
    {"cliSmokeProofId", "tessal.external-consumer.cli-smoke",
     &releaseauthority::ConsumerProjectionArtifactProof::CLISmokeProofID},
    {"deepImportRejectionProofId", "tessal.external-consumer.deep-import-rejection",
     &releaseauthority::ConsumerProjectionArtifactProof::DeepImportRejectionProofID},
};

void releaseAuthorityFailures(const input& in, std::vector<std::string>& out) {
  const releaseauthority::ConsumerProjectionAdmission& ra = in.ReleaseAuthority;
  // With an error there is no projection to compare, so the group ends here. The report then holds
  // this one message rather than a mismatch for each field of the declaration.
  if (ra.Err) {
    out.push_back("releaseAuthorityInput: " + ra.Err->message());
    return;
  }
  // A declaration that was read but did not pass has its messages copied, and the comparisons
  // still run. One fault can thus show twice: a channel of "python_wheel_candidate" gives the
  // nested message here and the channel failure below.
  if (ra.Record.State != report::RecordState::passed) {
    for (const report::RuleResult& r : ra.Record.RuleResults) out.push_back("releaseAuthorityInput: " + r.Message);
  }
  const releaseauthority::ConsumerProjection& p = ra.Projection;
  // From here on the declaration must name the same package, version and paths as the pilot input,
  // so the two cannot describe different tarballs.
  if (p.Package.Name != in.PackageName) out.push_back("releaseAuthorityInput.package.name must match packageName");
  if (p.Package.Version != in.PackageVersion)
    out.push_back("releaseAuthorityInput.package.version must match packageVersion");
  if (p.Package.ArtifactPath != in.TarballPath)
    out.push_back("releaseAuthorityInput.package.artifactPath must match tarballPath");
  if (p.Package.PackManifestPath != in.PackMetadataPath) {
    out.push_back("releaseAuthorityInput.package.packManifestPath must match packMetadataPath");
  }
  if (p.Package.PackageManagerLockfile != kPackageManagerLockfile) {
    out.push_back("releaseAuthorityInput.package.packageManagerLockfile must be go.mod");
  }
  if (p.Channel != "tarball_pilot") out.push_back("releaseAuthorityInput.channel must be tarball_pilot");
  if (p.RolloutClaim) out.push_back("releaseAuthorityInput.rolloutClaim must be false");
  if (p.HasRegistryAuthority) out.push_back("releaseAuthorityInput.registryAuthority must be null for tarball pilot");
  // The pin is the exact text "file:" plus the tarball path, for example
  // "file:dist/quillfen-corvane-1.4.0.tgz", the same spec the consumer proof must have as its
  // dependency.
  if (p.Rollback.VersionPin != "file:" + in.TarballPath) {
    out.push_back("releaseAuthorityInput.rollback.versionPin must reference the exact file tarball path");
  }
  for (const expectedProofID& e : kExpectedProofIDs) {
    if (p.ArtifactProof.*e.field != e.id) {
      out.push_back("releaseAuthorityInput.artifactProof." + std::string(e.key) + " must be " + std::string(e.id));
    }
  }
}

// An empty member means that no value could be computed, because the witness plan or the
// declaration was not admitted.
struct expectedDigests {
  std::string binarySmoke, cliWitnessPlan, releaseAuthority;
};

void digestFailure(const std::string& value, const std::string& expected, std::string_view key, std::string_view what,
                   std::vector<std::string>& out) {
  // Form is tested first, and one digest gives at most one failure: "A" is reported as malformed
  // only, while 64 times "a" goes on to the comparison. Without an expected value the comparison
  // is left out, since the cause is already in the report under witnessPlan or
  // releaseAuthorityInput.
  if (!RE2::FullMatch(value, hexSHA256Pattern())) {
    out.push_back(errors::Format("consumer proof %s must be lowercase sha256 hex", {key}));
  } else if (!expected.empty() && value != expected) {
    out.push_back(errors::Format("consumer proof %s must match expected %s", {key, what}));
  }
}

void consumerProofFailures(const reportInput& r, const expectedDigests& expected, std::vector<std::string>& out) {
  // Evidence may be admitted with a null proof. The optional is dereferenced below, so this return
  // is needed as well as the failure.
  if (!r.Evidence.ConsumerProof) {
    out.push_back("consumer proof evidence must be provided");
    return;
  }
  const consumerProof& p = *r.Evidence.ConsumerProof;
  if (p.DependencySpec != "file:" + r.Input.TarballPath) {
    out.push_back("consumer proof dependencySpec must reference the exact input tarballPath");
  }
  // The install lock and the frozen lock are held to the same three facts: the package is there,
  // it does not come from the workspace, and the exact tarball is mentioned.
  if (!p.InstallLockContainsPackage) out.push_back("consumer proof install lock must contain the package");
  if (p.InstallLockUsesWorkspace) out.push_back("consumer proof install lock must not resolve through workspace");
  if (!p.InstallLockContainsTarball) out.push_back("consumer proof install lock must mention the exact tarball");
  if (!p.FrozenLockContainsPackage) out.push_back("consumer proof frozen lock must contain the package");
  if (p.FrozenLockUsesWorkspace) out.push_back("consumer proof frozen lock must not resolve through workspace");
  if (!p.FrozenLockContainsTarball) out.push_back("consumer proof frozen lock must mention the exact tarball");
  digestFailure(p.BinarySmokeOutputSHA256, expected.binarySmoke, "binarySmokeOutputSha256", "binary smoke output", out);
  digestFailure(p.CLIWitnessPlanOutputSHA256, expected.cliWitnessPlan, "cliWitnessPlanOutputSha256",
                "witness-plan CLI output", out);
  digestFailure(p.ReleaseAuthorityOutputSHA256, expected.releaseAuthority, "releaseAuthorityOutputSha256",
                "release-authority report output", out);
  if (p.ReleaseAuthorityReportKind != releaseauthority::kReportKind) {
    out.push_back("consumer proof releaseAuthorityReportKind must be tessal.release-authority");
  }
  if (p.ReleaseAuthorityState != "passed") out.push_back("consumer proof releaseAuthorityState must be passed");
  // Turned round from the other two locks: after the rollback the package must be gone.
  if (p.RollbackLockContainsPackage) out.push_back("consumer proof rollback lock must not contain the package");
}

json::Value consumerProofDiagnostic(const std::optional<consumerProof>& p) {
  // Without a proof the diagnostic holds only "executed": false. With one it has no such key, so
  // readers who need a yes or no find it in the summary as consumerProofExecuted.
  if (!p) return json::Object{{"executed", false}};
  return json::Object{{"binarySmokeOutputSha256", p->BinarySmokeOutputSHA256},
                      {"cliWitnessPlanOutputSha256", p->CLIWitnessPlanOutputSHA256},
                      {"dependencySpec", p->DependencySpec},
                      {"frozenLockContainsPackage", p->FrozenLockContainsPackage},
                      {"frozenLockContainsTarball", p->FrozenLockContainsTarball},
                      {"frozenLockUsesWorkspace", p->FrozenLockUsesWorkspace},
                      {"installLockContainsPackage", p->InstallLockContainsPackage},
                      {"installLockContainsTarball", p->InstallLockContainsTarball},
                      {"installLockUsesWorkspace", p->InstallLockUsesWorkspace},
                      {"releaseAuthorityOutputSha256", p->ReleaseAuthorityOutputSHA256},
                      {"releaseAuthorityReportKind", p->ReleaseAuthorityReportKind},
                      {"releaseAuthorityState", p->ReleaseAuthorityState},
                      {"rollbackLockContainsPackage", p->RollbackLockContainsPackage},
                      {"tempConsumerLocation", p->TempConsumerLocation}};
}

std::vector<report::RuleResult> ruleResults(const std::vector<std::string>& failures) {
  // With no failures the result is the accepted rule alone; otherwise there is one result for each
  // failure, in the order of the list.
  return report::NumberedRuleResults("tessal.external-consumer",
                                     {"tessal.external-consumer.accepted",
                                      "passed",
                                      "external consumer evidence is explicit and bounded to the tarball pilot channel",
                                      {}},
                                     failures);
}

// Takes the caller's list over, so that list must not be read afterwards.
json::List commandNonClaims(json::List&& caller) {
  return releaseauthority::MergedNonClaims(kBoundaryNonClaims, std::move(caller));
}

}  // namespace

std::pair<report::Record, int> Build(json::Value raw) {
  // Throws on the first admission error, before a report exists. The result points into raw for
  // its witness plan, so raw has to stay alive and in place until the plan has been built.
  reportInput r = admitReportInput(raw);
  input& in = r.Input;

  expectedPlan plan = expectedWitnessPlan(in.WitnessPlan);
  expectedDigests expected;
  if (plan.plan) {
    // Hashed before the plan is moved into the smoke object below. In the other order this would
    // hash a moved-from value.
    expected.cliWitnessPlan = releaseauthority::StableSHA256(*plan.plan);
    // The plan is needed for nothing else: it moves into the smoke output
    // instead of being copied (an initializer list would copy it).
    json::Object smoke;
    smoke.try_emplace("plan", std::move(*plan.plan));
    smoke.try_emplace("ruleId", in.BinarySmokeProbeRuleID);
    expected.binarySmoke = releaseauthority::StableSHA256(json::Value(std::move(smoke)));
  }
  // Left empty when the declaration was not admitted, so that the proof's digest is then checked
  // for form only.
  if (!in.ReleaseAuthority.Err) expected.releaseAuthority = in.ReleaseAuthority.OutputSHA256;

  // Each group appends to the one list, so the order of these calls is the order of the rule
  // results. A plan error stands between the input and the artifact groups.
  std::vector<std::string> failures;
  inputFailures(in, failures);
  if (!plan.plan) failures.push_back("witnessPlan: " + plan.error);
  artifactEvidenceFailures(r, failures);
  packMetadataFailures(r, failures);
  releaseAuthorityFailures(in, failures);
  consumerProofFailures(r, expected, failures);

  report::Record rec;
  rec.SchemaVersion = 1;
  rec.ReportKind = std::string(kReportKind);
  rec.ReportID = in.PilotID;
  rec.State = report::PassedOrFailed(failures.empty());
  // The values are reported as the input gave them, also when a check on them failed. The pilot
  // mode can be a constant because admission accepts nothing but "non_blocking".
  rec.Summary = json::Object{
      {"consumerProofExecuted", r.Evidence.ConsumerProof.has_value()},
      {"localWorkspaceFallbackPreserved", in.Rollback.LocalWorkspaceFallbackPreserved},
      {"packageName", in.PackageName},
      {"packageVersion", in.PackageVersion},
      {"pilotMode", "non_blocking"},
      {"provenanceArtifactNameHint", in.SourceArtifactName},
      {"provenanceCommitHint", in.SourceCommit},
      {"provenanceRepositoryHint", in.SourceRepository},
      {"provenanceWorkflowRunHint", in.SourceWorkflowRun},
      {"releaseAuthorityChannel",
       in.ReleaseAuthority.Err ? std::string("invalid") : in.ReleaseAuthority.Projection.Channel},
      {"tarballPath", in.TarballPath},
  };
  // Shows the input's side of each comparison, not the evidence's, so after a mismatch the
  // differing evidence value has to be looked up in the document.
  rec.Diagnostics.push_back({"artifactEvidence", json::Object{{"npmIntegrity", in.NPMIntegrity},
                                                              {"npmShasum", in.NPMSHASum},
                                                              {"packMetadataPath", in.PackMetadataPath},
                                                              {"packMetadataSha256", in.PackMetadataSHA256},
                                                              {"tarballPath", in.TarballPath},
                                                              {"tarballSha256", in.TarballSHA256}}});
  rec.Diagnostics.push_back({"consumerProof", consumerProofDiagnostic(r.Evidence.ConsumerProof)});
  rec.RuleResults = ruleResults(failures);
  // Moves the non-claims out of the admitted input, which in is only a reference to; nothing after
  // this line reads them.
  rec.NonClaims = commandNonClaims(std::move(in.NonClaims));
  // The exit code and the state above come from the same test on the list, so they cannot
  // disagree.
  return {std::move(rec), failures.empty() ? 0 : 1};
}

}  // namespace corvane::externalconsumer
