// Admission, the three failure groups and the report of the registry consumer.
#include "internal/command/registryconsumer/registryconsumer.h"

#include <re2/re2.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "internal/command/releaseauthority/releaseauthority.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::registryconsumer {
namespace {

using admit::Member;

// Keys of the outer document. "schemaVersion" is checked at this level and again inside "input";
// the proof object carries none.
constexpr std::string_view kReportKeys[] = {"input", "proof", "schemaVersion"};
// Every key that admitInput reads is listed here, so a new input field needs an entry here, a
// member in consumerInput and a read in admitInput.
constexpr std::string_view kInputKeys[] = {
    "consumerId",      "dependencyName",   "dependencySpec",        "nonClaims",          "packageName",
    "packageVersion",  "registryUrl",      "releaseAuthorityInput", "rollbackVersionPin", "schemaVersion",
    "tarballFileName", "tarballIntegrity", "tarballShasum"};
// These 16 keys pair one to one with the members of consumerProof and with the reads in
// admitProof. Change all three together.
constexpr std::string_view kProofKeys[] = {
    "binarySmokeOutputSha256",    "cliWitnessPlanOutputSha256",   "dependencySpec",
    "frozenLockContainsPackage",  "frozenLockUsesWorkspace",      "installLockContainsPackage",
    "installLockUsesWorkspace",   "registryPackIntegrityMatches", "registryPackNameMatches",
    "registryPackShasumMatches",  "registryPackVersionMatches",   "releaseAuthorityOutputSha256",
    "releaseAuthorityReportKind", "releaseAuthorityState",        "rollbackLockContainsPackage",
    "tempConsumerLocation"};

// The first two literals have no comma between them and join into one sentence, so the array holds
// two entries. A comma there would split that statement into two fragments.
constexpr std::string_view kBoundaryNonClaims[] = {
    "Registry consumer does not fetch registry metadata, hold credentials, execute native consumer tests, approve "
    "rollback, approve rollout, or prove registry freshness.",
    "Registry consumer validates caller-owned registry install evidence only.",
};

// Filled only by admitInput, which throws on the first bad value. The two hash texts are admitted
// merely as non-empty text, so their format is still open until inputFailures has judged it.
struct consumerInput {
  std::string ConsumerID;
  std::string PackageName;
  std::string PackageVersion;
  std::string DependencyName;
  std::string DependencySpec;
  std::string RegistryURL;
  std::string TarballFileName;
  std::string TarballIntegrity;
  std::string TarballShasum;
  // Holds the outcome of admitting the nested declaration, including its error. A refusal recorded
  // in Err becomes a rule failure in the report.
  releaseauthority::ConsumerProjectionAdmission ReleaseAuthority;
  std::string RollbackVersionPin;
  std::vector<std::string> NonClaims;
};

// The caller's statements about an install that has already happened; nothing here is recomputed.
// The false defaults are overwritten by admitProof. For the UsesWorkspace and RollbackLock flags
// false is the passing value, so a flag of that kind added without a read in admitProof would pass
// unnoticed.
struct consumerProof {
  std::string TempConsumerLocation;
  std::string DependencySpec;
  bool RegistryPackIntegrityMatches = false;
  bool RegistryPackNameMatches = false;
  bool RegistryPackShasumMatches = false;
  bool RegistryPackVersionMatches = false;
  bool InstallLockContainsPackage = false;
  bool InstallLockUsesWorkspace = false;
  bool FrozenLockContainsPackage = false;
  bool FrozenLockUsesWorkspace = false;
  std::string BinarySmokeOutputSHA256;
  std::string CLIWitnessPlanOutputSHA256;
  std::string ReleaseAuthorityReportKind;
  std::string ReleaseAuthorityState;
  std::string ReleaseAuthorityOutputSHA256;
  bool RollbackLockContainsPackage = false;
};

struct reportInput {
  consumerInput Input;
  // Empty when the caller passed null. That still yields a report, but a failed one.
  std::optional<consumerProof> Proof;
};

// The pattern is compiled on the first call and shared by later ones; C++ makes the initialization
// of a local static thread-safe. Uppercase hex digits do not match.
const RE2& hexSHA1Pattern() {
  static const RE2 re("^[0-9a-f]{40}$", RE2::Quiet);
  return re;
}
const RE2& hexSHA256Pattern() {
  static const RE2 re("^[0-9a-f]{64}$", RE2::Quiet);
  return re;
}
// Requires the prefix, then at least one base64 character, then at most two "=" signs. "sha512-"
// alone fails, and so does a URL-style alphabet with "-" or "_" after the prefix.
const RE2& npmSHA512IntegrityPattern() {
  static const RE2 re("^sha512-[A-Za-z0-9+/]+={0,2}$", RE2::Quiet);
  return re;
}

std::string context(std::string_view key) { return "tessal registry-consumer " + std::string(key); }

// Admits a list that must already be in order; it is never sorted here, so the caller has to
// supply it sorted.
std::vector<std::string> sortedNonEmptyStrings(const json::Value& raw, std::string_view ctx) {
  // Built up front because two places throw it: a value that is not a list, and an item that is
  // refused as text.
  const std::string notArray = errors::Format("%s must be a non-empty string array", {ctx});
  if (!raw.IsList()) throw errors::Error(notArray);
  if (raw.AsList().empty()) throw errors::Error(errors::Format("%s must be non-empty", {ctx}));
  std::vector<std::string> texts;
  for (const json::Value& item : raw.AsList()) {
    try {
      texts.push_back(admit::NonEmptyText(item, ctx));
    } catch (const errors::Error& cause) {
      // Runs before the replacement below, since the new error carries only the array message and
      // drops the original cause.
      errors::PassEnvironmentFailure(cause);
      throw errors::Error(notArray);
    }
  }
  for (size_t i = 1; i < texts.size(); ++i) {
    // The strict comparison covers order and duplicates at once: {"a", "b"} passes, {"a", "a"} and
    // {"b", "a"} throw. Strings compare by byte, so "B" sorts before "a".
    if (!(texts[i - 1] < texts[i])) throw errors::Error(errors::Format("%s must be sorted and unique", {ctx}));
  }
  return texts;
}

// Turns the raw object into typed values and stops at the first refusal, so the order of the reads
// decides which error a caller sees when several fields are bad. Whether the fields agree with
// each other is left to the failure groups, which collect every mismatch.
consumerInput admitInput(const json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("tessal registry-consumer input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, "tessal registry-consumer input");
  admit::SchemaVersion(in, 1, "tessal registry-consumer input");
  consumerInput c;
  // Must come before the rollback pin, which is checked against this name.
  c.PackageName = PackageName(Member(in, "packageName"), context("packageName"));
  c.PackageVersion = ExactVersion(Member(in, "packageVersion"), context("packageVersion"));
  c.ConsumerID = admit::NonEmptyText(Member(in, "consumerId"), context("consumerId"));
  c.DependencyName = PackageName(Member(in, "dependencyName"), context("dependencyName"));
  c.DependencySpec = ExactVersion(Member(in, "dependencySpec"), context("dependencySpec"));
  c.RegistryURL = RegistryURL(Member(in, "registryUrl"), context("registryUrl"));
  c.TarballFileName = TarballFileName(Member(in, "tarballFileName"), context("tarballFileName"));
  // Only non-empty text is demanded here. A malformed hash therefore leads to a report with state
  // failed and exit code 1, not to a thrown error.
  c.TarballIntegrity = admit::NonEmptyText(Member(in, "tarballIntegrity"), context("tarballIntegrity"));
  c.TarballShasum = admit::NonEmptyText(Member(in, "tarballShasum"), context("tarballShasum"));
  c.ReleaseAuthority = releaseauthority::AdmitConsumerProjection(Member(in, "releaseAuthorityInput"));
  c.RollbackVersionPin =
      RegistryVersionPin(Member(in, "rollbackVersionPin"), c.PackageName, context("rollbackVersionPin"));
  c.NonClaims = sortedNonEmptyStrings(Member(in, "nonClaims"), context("nonClaims"));
  return c;
}

// Checks the shape of the evidence: texts, booleans and the fixed location. A false flag or a
// malformed digest is admitted and judged later by consumerProofFailures.
consumerProof admitProof(const json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("tessal registry-consumer proof must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kProofKeys, "tessal registry-consumer proof");
  // The proof has its own label prefix, so an error on its "dependencySpec" can be told from one
  // on the input field of the same name.
  auto ctx = [](std::string_view key) { return "tessal registry-consumer proof " + std::string(key); };
  auto text = [&](std::string_view key) { return admit::NonEmptyText(Member(in, key), ctx(key)); };
  auto flag = [&](std::string_view key) { return admit::Bool(Member(in, key), ctx(key)); };
  consumerProof p;
  p.TempConsumerLocation = text("tempConsumerLocation");
  // The one proof value refused by throwing: any other location ends the command without a report.
  if (p.TempConsumerLocation != "os-temp")
    throw errors::Error("tessal registry-consumer proof tempConsumerLocation must be os-temp");
  // Taken as plain text, not as an exact version. The later equality check against the admitted
  // input spec rejects a range such as "^1.2.0".
  p.DependencySpec = text("dependencySpec");
  p.RegistryPackIntegrityMatches = flag("registryPackIntegrityMatches");
  p.RegistryPackNameMatches = flag("registryPackNameMatches");
  p.RegistryPackShasumMatches = flag("registryPackShasumMatches");
  p.RegistryPackVersionMatches = flag("registryPackVersionMatches");
  p.InstallLockContainsPackage = flag("installLockContainsPackage");
  p.InstallLockUsesWorkspace = flag("installLockUsesWorkspace");
  p.FrozenLockContainsPackage = flag("frozenLockContainsPackage");
  p.FrozenLockUsesWorkspace = flag("frozenLockUsesWorkspace");
  p.BinarySmokeOutputSHA256 = text("binarySmokeOutputSha256");
  p.CLIWitnessPlanOutputSHA256 = text("cliWitnessPlanOutputSha256");
  p.ReleaseAuthorityReportKind = text("releaseAuthorityReportKind");
  p.ReleaseAuthorityState = text("releaseAuthorityState");
  p.ReleaseAuthorityOutputSHA256 = text("releaseAuthorityOutputSha256");
  p.RollbackLockContainsPackage = flag("rollbackLockContainsPackage");
  return p;
}

reportInput admitReportInput(const json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("tessal registry-consumer report input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kReportKeys, "tessal registry-consumer report input");
  admit::SchemaVersion(in, 1, "tessal registry-consumer report input");
  reportInput r;
  r.Input = admitInput(Member(in, "input"));
  // A null proof leaves the optional empty, which consumerProofFailures reports as a failure.
  if (const json::Value& proof = Member(in, "proof"); !proof.IsNull()) r.Proof = admitProof(proof);
  return r;
}

// Compares the input fields with each other. Each check stands alone and appends its own message,
// so one run shows all mismatches.
void inputFailures(const consumerInput& in, std::vector<std::string>& failures) {
  if (in.DependencyName != in.PackageName)
    failures.push_back("registry consumer dependencyName must match packageName");
  // Both sides are admitted exact versions, so this is plain string equality: "1.2.3" against
  // "1.2.4" fails.
  if (in.DependencySpec != in.PackageVersion) {
    failures.push_back("registry consumer dependencySpec must be the exact packageVersion");
  }
  if (!RE2::FullMatch(in.TarballShasum, hexSHA1Pattern())) {
    failures.push_back("registry consumer tarballShasum must be lowercase sha1 hex");
  }
  // A value without the prefix also misses the pattern below and gets both messages; one with the
  // prefix but bad characters after it gets only the second.
  if (in.TarballIntegrity.rfind("sha512-", 0) != 0) {
    failures.push_back("registry consumer tarballIntegrity must be an npm sha512 integrity string");
  }
  if (!RE2::FullMatch(in.TarballIntegrity, npmSHA512IntegrityPattern())) {
    failures.push_back("registry consumer tarballIntegrity must be base64 sha512 npm integrity text");
  }
  // The expected name is derived by the release authority code from package name and version, so
  // both commands share one naming rule.
  if (in.TarballFileName != releaseauthority::TarballFileName(in.PackageName, in.PackageVersion)) {
    failures.push_back("registry consumer tarballFileName must match package name and version");
  }
}

// Judges the nested release declaration, first by its own result and then against the consumer's
// fields. Messages start with "releaseAuthorityInput" so that their source stays visible in the
// merged list.
void releaseAuthorityFailures(const consumerInput& in, std::vector<std::string>& failures) {
  const releaseauthority::ConsumerProjectionAdmission& ra = in.ReleaseAuthority;
  if (ra.Err) {
    failures.push_back(errors::Format("releaseAuthorityInput: %s", {ra.Err->message()}));
    // With an admission error there is no projection to compare, so the refusal is the only
    // message from this group.
    return;
  }
  if (ra.Record.State != report::RecordState::passed) {
    // Copies the messages of the nested record when it did not pass. The comparisons below still
    // run, so one cause may show up both as a nested message and as a mismatch.
    for (const report::RuleResult& r : ra.Record.RuleResults) failures.push_back("releaseAuthorityInput: " + r.Message);
  }
  const releaseauthority::ConsumerProjection& p = ra.Projection;
  if (p.SchemaVersion != 3)
    failures.push_back("releaseAuthorityInput.schemaVersion must be 3 for registry consumer proof");
  if (p.Channel != "registry_release") failures.push_back("releaseAuthorityInput.channel must be registry_release");
  // The presence flag is tested first, so a missing registry counts as a mismatch. The URLs are
  // compared as exact strings: a difference of one trailing slash fails.
  if (!p.Package.HasPublishConfigRegistry || p.Package.PublishConfigRegistry != in.RegistryURL) {
    failures.push_back("releaseAuthorityInput.package.publishConfigRegistry must match registryUrl");
  }
  if (!p.HasRegistryAuthority || p.RegistryAuthority.RegistryURL != in.RegistryURL) {
    failures.push_back("releaseAuthorityInput.registryAuthority.registryUrl must match registryUrl");
  }
  if (p.RolloutClaim) failures.push_back("releaseAuthorityInput.rolloutClaim must be false");
  if (p.Package.Name != in.PackageName) failures.push_back("releaseAuthorityInput.package.name must match packageName");
  if (p.Package.Version != in.PackageVersion) {
    failures.push_back("releaseAuthorityInput.package.version must match packageVersion");
  }
  const std::string& path = p.Package.ArtifactPath;
  // Takes the part after the last slash: for "dist/pkg-1.0.0.tgz" the slash is at 4, so the text
  // from 5 on, "pkg-1.0.0.tgz", is compared. Without a slash the whole path is used, and a path
  // ending in a slash gives an empty name, which fails.
  if (path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1) != in.TarballFileName) {
    failures.push_back("releaseAuthorityInput.package.artifactPath basename must match tarballFileName");
  }
  if (p.Rollback.VersionPin != in.RollbackVersionPin) {
    failures.push_back("releaseAuthorityInput.rollback.versionPin must match rollbackVersionPin");
  }
}

// Judges the install evidence against the admitted input and the nested release result.
void consumerProofFailures(const reportInput& r, std::vector<std::string>& failures) {
  if (!r.Proof) {
    failures.push_back("registry consumer proof evidence must be provided");
    // Without a proof the checks below have nothing to read; dereferencing the empty optional
    // would be undefined behavior.
    return;
  }
  const consumerProof& p = *r.Proof;
  if (p.DependencySpec != r.Input.DependencySpec) {
    failures.push_back("registry consumer proof dependencySpec must match input dependencySpec");
  }
  // Four flags share one message, so the failure does not tell which of them was false.
  if (!p.RegistryPackIntegrityMatches || !p.RegistryPackNameMatches || !p.RegistryPackShasumMatches ||
      !p.RegistryPackVersionMatches) {
    failures.push_back(
        "registry consumer proof registry pack artifact must match admitted name, version, shasum, and integrity");
  }
  // The install lock and the frozen lock must both contain the package; one of them is not enough.
  if (!p.InstallLockContainsPackage || !p.FrozenLockContainsPackage) {
    failures.push_back("registry consumer proof lockfiles must contain the prepared registry package tarball");
  }
  if (p.InstallLockUsesWorkspace || p.FrozenLockUsesWorkspace) {
    failures.push_back("registry consumer proof lockfiles must not use workspace resolution");
  }
  if (p.RollbackLockContainsPackage)
    failures.push_back("registry consumer proof rollback lock must not contain the package");
  // Pairs each digest with its JSON key for the message. The pointers refer to members of the
  // proof held by r, which outlives this loop.
  const std::pair<const std::string*, const char*> digests[] = {
      {&p.BinarySmokeOutputSHA256, "binarySmokeOutputSha256"},
      {&p.CLIWitnessPlanOutputSHA256, "cliWitnessPlanOutputSha256"},
      {&p.ReleaseAuthorityOutputSHA256, "releaseAuthorityOutputSha256"},
  };
  for (const auto& [value, key] : digests) {
    if (!RE2::FullMatch(*value, hexSHA256Pattern())) {
      failures.push_back(errors::Format("registry consumer proof %s must be lowercase sha256 hex", {key}));
    }
  }
  // The comparison uses the shared constant while the message spells the kind out, so a change of
  // the constant needs a change of this text.
  if (p.ReleaseAuthorityReportKind != releaseauthority::kReportKind) {
    failures.push_back("registry consumer proof releaseAuthorityReportKind must be tessal.release-authority");
  }
  if (p.ReleaseAuthorityState != "passed")
    failures.push_back("registry consumer proof releaseAuthorityState must be passed");
  const releaseauthority::ConsumerProjectionAdmission& ra = r.Input.ReleaseAuthority;
  // Compared only when admission succeeded and produced a digest. Otherwise there is no expected
  // value, and the format check above is the sole check on this field. A malformed digest can earn
  // both messages.
  if (!ra.Err && !ra.OutputSHA256.empty() && p.ReleaseAuthorityOutputSHA256 != ra.OutputSHA256) {
    failures.push_back("registry consumer proof releaseAuthorityOutputSha256 must match package API output");
  }
}

// Supplies the id prefix, the result that stands for acceptance, and the collected failure
// messages in their order.
std::vector<report::RuleResult> ruleResults(const std::vector<std::string>& failures) {
  return report::NumberedRuleResults(
      "tessal.registry-consumer",
      {"tessal.registry-consumer.accepted", "passed", "registry consumer install proof accepted", {}}, failures);
}

json::List commandNonClaims(const std::vector<std::string>& caller) {
  return releaseauthority::MergedNonClaims(kBoundaryNonClaims, caller);
}

// Echoes proof values into the report whether or not they passed, so a reader can see what a
// failure was based on. A missing proof becomes {"executed": false}, a key that is absent when a
// proof was given.
json::Value consumerProofDiagnostic(const std::optional<consumerProof>& p) {
  if (!p) return json::Object{{"executed", false}};
  return json::Object{{"binarySmokeOutputSha256", p->BinarySmokeOutputSHA256},
                      {"cliWitnessPlanOutputSha256", p->CLIWitnessPlanOutputSHA256},
                      {"frozenLockContainsPackage", p->FrozenLockContainsPackage},
                      {"frozenLockUsesWorkspace", p->FrozenLockUsesWorkspace},
                      {"installLockContainsPackage", p->InstallLockContainsPackage},
                      {"installLockUsesWorkspace", p->InstallLockUsesWorkspace},
                      {"releaseAuthorityOutputSha256", p->ReleaseAuthorityOutputSHA256},
                      {"releaseAuthorityReportKind", p->ReleaseAuthorityReportKind},
                      {"releaseAuthorityState", p->ReleaseAuthorityState},
                      {"rollbackLockContainsPackage", p->RollbackLockContainsPackage},
                      {"tempConsumerLocation", p->TempConsumerLocation}};
}

}  // namespace

// Admission may throw before any record exists. After that, problems found by the three groups end
// up in the list, not in an exception.
std::pair<report::Record, int> Build(const json::Value& input) {
  reportInput in = admitReportInput(input);
  std::vector<std::string> failures;
  // The groups append to one shared list in this order, so input messages come before release
  // authority and proof messages. Reordering the calls changes the order in the report.
  inputFailures(in.Input, failures);
  releaseAuthorityFailures(in.Input, failures);
  consumerProofFailures(in, failures);

  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(kReportKind);
  r.ReportID = in.Input.ConsumerID;
  // State and exit code both come from failures.empty(), so they cannot disagree. Nothing may be
  // added to the list between here and the return.
  r.State = report::PassedOrFailed(failures.empty());
  r.Summary = json::Object{{"consumerId", in.Input.ConsumerID},         {"dependencyName", in.Input.DependencyName},
                           {"dependencySpec", in.Input.DependencySpec}, {"packageName", in.Input.PackageName},
                           {"packageVersion", in.Input.PackageVersion}, {"registryUrl", in.Input.RegistryURL}};
  r.Diagnostics.push_back({"consumerProof", consumerProofDiagnostic(in.Proof)});
  r.Diagnostics.push_back({"registryArtifact", json::Object{{"tarballFileName", in.Input.TarballFileName},
                                                            {"tarballIntegrity", in.Input.TarballIntegrity},
                                                            {"tarballShasum", in.Input.TarballShasum}}});
  r.RuleResults = ruleResults(failures);
  // The caller's statements are merged with the fixed boundary statements, so the report carries
  // the command's limits whatever the caller wrote.
  r.NonClaims = commandNonClaims(in.Input.NonClaims);
  return {std::move(r), failures.empty() ? 0 : 1};
}

}  // namespace corvane::registryconsumer
