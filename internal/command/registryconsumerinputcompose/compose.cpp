// Admission of the composer's facts, its findings, the composed registry
// consumer document and its re-validation.
#include "internal/command/registryconsumerinputcompose/registryconsumerinputcompose.h"

#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/command/registryconsumer/registryconsumer.h"
#include "internal/command/releaseauthority/releaseauthority.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::registryconsumerinputcompose {
namespace {

using admit::Member;

// Opens the errors on top-level members and the precondition findings. Values inside nested
// objects are named by path alone, as in "install.dependencySpec".
constexpr std::string_view kPrefix = "registry consumer proof input compose";
constexpr std::string_view kVersionRefusal = "%s must be an exact npm package version";

// KnownKeys checks the input against this table before any member is read, so a new member has to
// be added here as well as in admitInput.
constexpr std::string_view kInputKeys[] = {"compositionId",
                                           "consumerId",
                                           "dependencyName",
                                           "dependencySpec",
                                           "frozenInstall",
                                           "install",
                                           "nonClaims",
                                           "packageName",
                                           "packageVersion",
                                           "preconditions",
                                           "registryMetadata",
                                           "registryPackProof",
                                           "registryUrl",
                                           "releaseAuthorityInput",
                                           "releaseAuthorityReport",
                                           "rollback",
                                           "rollbackVersionPin",
                                           "schemaVersion",
                                           "smoke"};
constexpr std::string_view kRegistryMetadataKeys[] = {"packageName", "packageVersion", "tarballFileName",
                                                      "tarballIntegrity", "tarballShasum"};
constexpr std::string_view kRegistryPackProofKeys[] = {"integrityMatches", "nameMatches", "shasumMatches",
                                                       "versionMatches"};
// Shared by install and frozenInstall. The rollback lock has its own table because only one fact
// is taken from it.
constexpr std::string_view kLockKeys[] = {"dependencySpec", "lockContainsPackage", "lockUsesWorkspace"};
constexpr std::string_view kSmokeKeys[] = {"binarySmokeOutputSha256", "cliWitnessPlanOutputSha256"};
constexpr std::string_view kReportKeys[] = {"outputSha256", "reportKind", "state"};
constexpr std::string_view kRollbackKeys[] = {"lockContainsPackage"};
constexpr std::string_view kPreconditionKeys[] = {"preconditionId", "reason", "state"};
constexpr std::string_view kPreconditionStates[] = {"available", "unavailable"};

// Each id is looked up in the caller's list, so the order here does not affect the search; it only
// sets the order of the findings.
constexpr std::string_view kRequiredPreconditionIDs[] = {
    "binary.smoke",      "cli.witness-plan",         "frozen.lock",  "install.lock",
    "registry.metadata", "release-authority.report", "rollback.lock"};

// Merged with the caller's claims and sorted in nonClaims(), so their order here has no effect on
// the output. They appear in the report and in the composed document.
constexpr std::string_view kStandardNonClaims[] = {
    "Registry consumer proof input composition does not fetch package registries or run package managers.",
    "Registry consumer proof input composition does not read manifests, lockfiles, or repository state.",
    "Registry consumer proof input composition does not authenticate producers, compute proof freshness, approve "
    "merge, approve release, approve rollout, or approve production readiness.",
    "Registry-consumer remains the final proof-schema owner and final consumption-evidence validator.",
};

struct lockFacts {
  std::string DependencySpec;
  bool LockContainsPackage = false;
  bool LockUsesWorkspace = false;
};

// The caller must also give a reason, but it is only checked during admission and not kept.
struct precondition {
  std::string ID;
  bool Available = false;
};

// The input once its types and text forms have been admitted. The fields may still contradict each
// other, for example DependencyName and PackageName; the finding functions judge that later, so do
// not assume agreement before they have run.
struct composeInput {
  std::string CompositionID, ConsumerID, PackageName, PackageVersion, DependencyName, DependencySpec, RegistryURL,
      RollbackVersionPin;
  // Integrity and shasum are only known to be non-empty at this point; registryMetadataFailures
  // judges their format.
  struct {
    std::string PackageName, PackageVersion, TarballFileName, TarballIntegrity, TarballShasum;
  } RegistryMetadata;
  struct {
    bool IntegrityMatches = false, NameMatches = false, ShasumMatches = false, VersionMatches = false;
  } RegistryPackProof;
  lockFacts Install, FrozenInstall;
  std::string BinarySmokeOutputSHA256, CLIWitnessPlanOutputSHA256;
  // What the caller says about the report. It is compared with the digest in ReleaseAuthority,
  // which is derived from the declaration itself.
  struct {
    std::string OutputSHA256, ReportKind, State;
  } ReleaseAuthorityReport;
  bool RollbackLockContainsPackage = false;
  // Must stay in ascending order of ID, because preconditionFindings searches it with lower_bound.
  std::vector<precondition> Preconditions;
  std::vector<std::string> NonClaims;
  // Holds either an error in Err or a record with its projection. Test Err before reading the
  // projection.
  releaseauthority::ConsumerProjectionAdmission ReleaseAuthority;
};

std::string prefixed(std::string_view rest) { return std::string(kPrefix) + " " + std::string(rest); }

// The result refers into raw, so raw has to outlive it. The key serves twice, in the type error
// and as the context for unsupported members.
const json::Object& factObject(const json::Value& raw, std::string_view key, admit::TextSet keys) {
  if (!raw.IsObject()) throw errors::Error(prefixed(std::string(key) + " must be an object"));
  admit::KnownKeys(raw.AsObject(), keys, prefixed(key));
  return raw.AsObject();
}

// A malformed digest throws here and ends the run without a report, unlike the tarball shasum,
// whose format is reported as a finding.
std::string sha256Text(const json::Value& raw, std::string_view context) {
  static const RE2 pattern("^[0-9a-f]{64}$", RE2::Quiet);
  std::string text = admit::NonEmptyText(raw, context);
  if (!RE2::FullMatch(text, pattern)) throw errors::Error(errors::Format("%s must be lowercase sha256 hex", {context}));
  return text;
}

// The label names the object in the errors and prefixes its members, which tells apart the same
// fault in install and in frozenInstall.
lockFacts admitLockFacts(const json::Value& raw, std::string_view label) {
  const json::Object& in = factObject(raw, label, kLockKeys);
  auto ctx = [&](std::string_view key) { return std::string(label) + "." + std::string(key); };
  lockFacts f;
  f.DependencySpec =
      registryconsumer::ExactVersion(Member(in, "dependencySpec"), ctx("dependencySpec"), kVersionRefusal);
  f.LockContainsPackage = admit::Bool(Member(in, "lockContainsPackage"), ctx("lockContainsPackage"));
  f.LockUsesWorkspace = admit::Bool(Member(in, "lockUsesWorkspace"), ctx("lockUsesWorkspace"));
  return f;
}

// Ids outside the required set are admitted and have no further effect, since preconditionFindings
// looks up the required ones only.
std::vector<precondition> admitPreconditions(const json::Value& raw) {
  if (!raw.IsList()) throw errors::Error(prefixed("preconditions must be an array"));
  std::vector<precondition> out;
  std::vector<std::string> ids;
  int position = 0;
  for (const json::Value& item : raw.AsList()) {
    // Raised before the first check, so the message counts from one: a bad first item is "#1".
    ++position;
    if (!item.IsObject())
      throw errors::Error(errors::Format("%s precondition #%d must be an object", {kPrefix, position}));
    const json::Object& in = item.AsObject();
    admit::KnownKeys(in, kPreconditionKeys, prefixed("precondition"));
    precondition p;
    p.ID = admit::RuleID(Member(in, "preconditionId"), prefixed("preconditionId"));
    p.Available = admit::Enum(Member(in, "state"), kPreconditionStates, prefixed("precondition state")) == "available";
    // Called for its check alone; the returned text is dropped.
    admit::NonEmptyText(Member(in, "reason"), prefixed("precondition reason"));
    // The id is copied before p is moved into out on the next line; after the move p.ID could no
    // longer be relied on.
    ids.push_back(p.ID);
    out.push_back(std::move(p));
  }
  // The binary search in preconditionFindings needs ascending ids. In a shuffled list it could
  // miss an id that is there and report it as missing.
  admit::PreserveSortedText(ids, prefixed("precondition ids"), false);
  return out;
}

// Turns raw JSON into a composeInput or throws at the first member that cannot be admitted.
// Contradictions between well-formed members are left to the finding functions, which can report
// several at once.
composeInput admitInput(const json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error(prefixed("input must be an object"));
  const json::Object& in = raw.AsObject();
  // Runs before the version check, so an unsupported member is reported ahead of a wrong
  // schemaVersion.
  admit::KnownKeys(in, kInputKeys, prefixed("input"));
  admit::SchemaVersion(in, 1, kPrefix);
  auto ctx = [](std::string_view key) { return prefixed(key); };
  composeInput c;
  c.CompositionID = admit::RuleID(Member(in, "compositionId"), ctx("compositionId"));
  c.ConsumerID = admit::RuleID(Member(in, "consumerId"), ctx("consumerId"));
  c.PackageName = registryconsumer::PackageName(Member(in, "packageName"), ctx("packageName"));
  c.PackageVersion =
      registryconsumer::ExactVersion(Member(in, "packageVersion"), ctx("packageVersion"), kVersionRefusal);
  c.DependencyName = registryconsumer::PackageName(Member(in, "dependencyName"), ctx("dependencyName"));
  c.DependencySpec =
      registryconsumer::ExactVersion(Member(in, "dependencySpec"), ctx("dependencySpec"), kVersionRefusal);
  c.RegistryURL = registryconsumer::RegistryURL(Member(in, "registryUrl"), ctx("registryUrl"));
  // Needs c.PackageName already admitted, because the pin has to begin with that name followed by
  // "@".
  c.RollbackVersionPin =
      registryconsumer::RegistryVersionPin(Member(in, "rollbackVersionPin"), c.PackageName, ctx("rollbackVersionPin"));

  const json::Object& meta = factObject(Member(in, "registryMetadata"), "registryMetadata", kRegistryMetadataKeys);
  c.RegistryMetadata.PackageName =
      registryconsumer::PackageName(Member(meta, "packageName"), "registryMetadata.packageName");
  c.RegistryMetadata.PackageVersion = registryconsumer::ExactVersion(
      Member(meta, "packageVersion"), "registryMetadata.packageVersion", kVersionRefusal);
  c.RegistryMetadata.TarballFileName =
      registryconsumer::TarballFileName(Member(meta, "tarballFileName"), "registryMetadata.tarballFileName");
  // Integrity and shasum need only be non-empty text here. A wrong format becomes a finding, so it
  // shows up in the report next to the other failures instead of ending the run.
  c.RegistryMetadata.TarballIntegrity =
      admit::NonEmptyText(Member(meta, "tarballIntegrity"), "registryMetadata.tarballIntegrity");
  c.RegistryMetadata.TarballShasum =
      admit::NonEmptyText(Member(meta, "tarballShasum"), "registryMetadata.tarballShasum");

  const json::Object& pack = factObject(Member(in, "registryPackProof"), "registryPackProof", kRegistryPackProofKeys);
  c.RegistryPackProof.IntegrityMatches =
      admit::Bool(Member(pack, "integrityMatches"), "registryPackProof.integrityMatches");
  c.RegistryPackProof.NameMatches = admit::Bool(Member(pack, "nameMatches"), "registryPackProof.nameMatches");
  c.RegistryPackProof.ShasumMatches = admit::Bool(Member(pack, "shasumMatches"), "registryPackProof.shasumMatches");
  c.RegistryPackProof.VersionMatches = admit::Bool(Member(pack, "versionMatches"), "registryPackProof.versionMatches");

  c.Install = admitLockFacts(Member(in, "install"), "install");
  c.FrozenInstall = admitLockFacts(Member(in, "frozenInstall"), "frozenInstall");

  const json::Object& smoke = factObject(Member(in, "smoke"), "smoke", kSmokeKeys);
  c.BinarySmokeOutputSHA256 = sha256Text(Member(smoke, "binarySmokeOutputSha256"), "smoke.binarySmokeOutputSha256");
  c.CLIWitnessPlanOutputSHA256 =
      sha256Text(Member(smoke, "cliWitnessPlanOutputSha256"), "smoke.cliWitnessPlanOutputSha256");

  const json::Object& ra = factObject(Member(in, "releaseAuthorityReport"), "releaseAuthorityReport", kReportKeys);
  c.ReleaseAuthorityReport.OutputSHA256 = sha256Text(Member(ra, "outputSha256"), "releaseAuthorityReport.outputSha256");
  // Any non-empty kind and state are admitted; releaseAuthorityFailures decides whether they are
  // the expected ones.
  c.ReleaseAuthorityReport.ReportKind =
      admit::NonEmptyText(Member(ra, "reportKind"), "releaseAuthorityReport.reportKind");
  c.ReleaseAuthorityReport.State = admit::NonEmptyText(Member(ra, "state"), "releaseAuthorityReport.state");

  const json::Object& rollback = factObject(Member(in, "rollback"), "rollback", kRollbackKeys);
  c.RollbackLockContainsPackage = admit::Bool(Member(rollback, "lockContainsPackage"), "rollback.lockContainsPackage");

  c.Preconditions = admitPreconditions(Member(in, "preconditions"));
  c.NonClaims = admit::PreserveSortedTextArray(Member(in, "nonClaims"), ctx("nonClaims"), true);
  // An error found in the declaration is carried in Err and turned into a finding, so the report
  // can still be built.
  c.ReleaseAuthority = releaseauthority::AdmitConsumerProjection(Member(in, "releaseAuthorityInput"));
  return c;
}

// Blockers are preconditions that were declared unavailable; failures are broken rules. One
// blocker makes the state "blocked", however many failures there are.
struct findings {
  std::vector<std::string> blockers;
  std::vector<std::string> failures;
};

// Keeps two cases apart: an id absent from the list is a failure of the input, while a listed id
// with state "unavailable" is a blocker.
void preconditionFindings(const composeInput& in, findings& f) {
  for (std::string_view id : kRequiredPreconditionIDs) {
    // lower_bound yields the first entry not below id, which need not be id itself. With
    // "binary.smoke" and "install.lock" listed, the search for "cli.witness-plan" stops at
    // "install.lock", so the comparison below is what tells that it is missing.
    auto it = std::lower_bound(in.Preconditions.begin(), in.Preconditions.end(), id,
                               [](const precondition& p, std::string_view key) { return p.ID < key; });
    if (it == in.Preconditions.end() || it->ID != id) {
      f.failures.push_back(prefixed("missing required precondition: ") + std::string(id));
    } else if (!it->Available) {
      f.blockers.push_back(prefixed("precondition unavailable: ") + std::string(id));
    }
  }
}

// Both values have been admitted as well formed, so these are plain text comparisons: spec "1.3.3"
// against version "1.3.2" gives the second message.
void packageFailures(const composeInput& in, std::vector<std::string>& out) {
  if (in.DependencyName != in.PackageName) out.push_back("dependencyName must match packageName");
  if (in.DependencySpec != in.PackageVersion) out.push_back("dependencySpec must be the exact packageVersion");
}

// First compares the metadata with the requested package and checks its formats, then turns each
// false flag of the pack proof into a message of its own.
void registryMetadataFailures(const composeInput& in, std::vector<std::string>& out) {
  static const RE2 sha1("^[0-9a-f]{40}$", RE2::Quiet);
  // Accepts the standard base64 alphabet with up to two "=" at the end: "sha512-AbC+/9==" matches,
  // while "sha512-a_b" fails on the underscore.
  static const RE2 integrity("^sha512-[A-Za-z0-9+/]+={0,2}$", RE2::Quiet);
  const auto& m = in.RegistryMetadata;
  if (m.PackageName != in.PackageName) out.push_back("registry metadata packageName must match packageName");
  if (m.PackageVersion != in.PackageVersion)
    out.push_back("registry metadata packageVersion must match packageVersion");
  // The expected name is derived from the package and not taken from the input. In npm's naming,
  // @quillfen/corvane at 1.3.2 packs to quillfen-corvane-1.3.2.tgz.
  if (m.TarballFileName != releaseauthority::TarballFileName(in.PackageName, in.PackageVersion)) {
    out.push_back("registry metadata tarballFileName must match package name and version");
  }
  if (!RE2::FullMatch(m.TarballShasum, sha1))
    out.push_back("registry metadata tarballShasum must be lowercase sha1 hex");
  if (!RE2::FullMatch(m.TarballIntegrity, integrity)) {
    out.push_back("registry metadata tarballIntegrity must be npm sha512 integrity text");
  }
  // These flags are the caller's own comparison results; nothing is fetched or hashed again here.
  const auto& p = in.RegistryPackProof;
  if (!p.IntegrityMatches) out.push_back("registry pack integrity comparison must match admitted metadata");
  if (!p.NameMatches) out.push_back("registry pack name comparison must match packageName");
  if (!p.ShasumMatches) out.push_back("registry pack shasum comparison must match admitted metadata");
  if (!p.VersionMatches) out.push_back("registry pack version comparison must match packageVersion");
}

// The install and frozen locks must hold the package without workspace resolution, and each has
// its own messages. The rollback lock is judged the other way round: there the package must be
// absent.
void lockFailures(const composeInput& in, std::vector<std::string>& out) {
  if (in.Install.DependencySpec != in.DependencySpec) out.push_back("install dependencySpec must match dependencySpec");
  if (in.FrozenInstall.DependencySpec != in.DependencySpec) {
    out.push_back("frozenInstall dependencySpec must match dependencySpec");
  }
  if (!in.Install.LockContainsPackage) out.push_back("install lock must contain the package");
  if (in.Install.LockUsesWorkspace) out.push_back("install lock must not resolve through workspace");
  if (!in.FrozenInstall.LockContainsPackage) out.push_back("frozen install lock must contain the package");
  if (in.FrozenInstall.LockUsesWorkspace) out.push_back("frozen install lock must not resolve through workspace");
  if (in.RollbackLockContainsPackage) out.push_back("rollback lock must not contain the package");
}

// Works in two layers: first the release authority's own verdict on the declaration, then a
// comparison of its projected fields and of the supplied report with this input.
void releaseAuthorityFailures(const composeInput& in, std::vector<std::string>& out) {
  const releaseauthority::ConsumerProjectionAdmission& ra = in.ReleaseAuthority;
  if (ra.Err) {
    out.push_back("releaseAuthorityInput: " + ra.Err->message());
    // Without an admitted declaration there is no projection to compare. Going on would pile up
    // mismatches that all stem from the one error just added.
    return;
  }
  // No return here, since a declaration that fails its rules still has a projection. One fact can
  // therefore appear twice: a true rolloutClaim may be listed by the authority's rules and again
  // below.
  if (ra.Record.State != report::RecordState::passed) {
    for (const report::RuleResult& r : ra.Record.RuleResults) out.push_back("releaseAuthorityInput: " + r.Message);
  }
  const releaseauthority::ConsumerProjection& p = ra.Projection;
  if (p.SchemaVersion != 3) out.push_back("releaseAuthorityInput.schemaVersion must be 3 for registry consumer proof");
  if (p.Channel != "registry_release") out.push_back("releaseAuthorityInput.channel must be registry_release");
  // An absent registry counts as a mismatch. The URLs are compared as text, so a trailing slash on
  // one side only is a mismatch too.
  if (!p.Package.HasPublishConfigRegistry || p.Package.PublishConfigRegistry != in.RegistryURL) {
    out.push_back("releaseAuthorityInput.package.publishConfigRegistry must match registryUrl");
  }
  if (!p.HasRegistryAuthority || p.RegistryAuthority.RegistryURL != in.RegistryURL) {
    out.push_back("releaseAuthorityInput.registryAuthority.registryUrl must match registryUrl");
  }
  if (p.Package.Name != in.PackageName) out.push_back("releaseAuthorityInput.package.name must match packageName");
  if (p.Package.Version != in.PackageVersion)
    out.push_back("releaseAuthorityInput.package.version must match packageVersion");
  if (p.RolloutClaim) out.push_back("releaseAuthorityInput.rolloutClaim must be false");
  if (p.Rollback.VersionPin != in.RollbackVersionPin) {
    out.push_back("releaseAuthorityInput.rollback.versionPin must match rollbackVersionPin");
  }
  if (in.ReleaseAuthorityReport.ReportKind != releaseauthority::kReportKind) {
    out.push_back("releaseAuthorityReport.reportKind must be tessal.release-authority");
  }
  if (in.ReleaseAuthorityReport.State != "passed") out.push_back("releaseAuthorityReport.state must be passed");
  // Ties the supplied report to this very declaration: a digest taken from the report of a
  // different declaration does not match the one derived here.
  if (in.ReleaseAuthorityReport.OutputSHA256 != ra.OutputSHA256) {
    out.push_back("releaseAuthorityReport.outputSha256 must match admitted release-authority report digest");
  }
}

// Sorting has to come first, because std::unique removes only neighbouring duplicates. The
// registry consumer also demands a sorted list without repeats. If the caller's single claim
// repeats a standard one, four remain and not five.
std::vector<std::string> nonClaims(const std::vector<std::string>& caller) {
  std::vector<std::string> all(std::begin(kStandardNonClaims), std::end(kStandardNonClaims));
  all.insert(all.end(), caller.begin(), caller.end());
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

// Called only when there are no findings, so values that occur several times in the input are
// known to agree and any one of them can be used.
json::Object composeRegistryConsumerInput(const composeInput& in, const std::vector<std::string>& claims) {
  json::Object input{
      {"consumerId", in.ConsumerID},
      {"dependencyName", in.DependencyName},
      {"dependencySpec", in.DependencySpec},
      {"nonClaims", json::List(claims.begin(), claims.end())},
      {"packageName", in.PackageName},
      {"packageVersion", in.PackageVersion},
      {"registryUrl", in.RegistryURL},
      {"releaseAuthorityInput", in.ReleaseAuthority.InputJSON},
      {"rollbackVersionPin", in.RollbackVersionPin},
      {"schemaVersion", json::Value::Number("1")},
      {"tarballFileName", in.RegistryMetadata.TarballFileName},
      {"tarballIntegrity", in.RegistryMetadata.TarballIntegrity},
      {"tarballShasum", in.RegistryMetadata.TarballShasum},
  };
  // The facts regrouped under the names the registry consumer reads: lockContainsPackage of
  // frozenInstall becomes frozenLockContainsPackage. The single dependencySpec stands for both
  // installs, since lockFailures has already required them to equal it. tempConsumerLocation is a
  // constant, as os-temp is what the consumer demands.
  json::Object proof{
      {"binarySmokeOutputSha256", in.BinarySmokeOutputSHA256},
      {"cliWitnessPlanOutputSha256", in.CLIWitnessPlanOutputSHA256},
      {"dependencySpec", in.DependencySpec},
      {"frozenLockContainsPackage", in.FrozenInstall.LockContainsPackage},
      {"frozenLockUsesWorkspace", in.FrozenInstall.LockUsesWorkspace},
      {"installLockContainsPackage", in.Install.LockContainsPackage},
      {"installLockUsesWorkspace", in.Install.LockUsesWorkspace},
      {"registryPackIntegrityMatches", in.RegistryPackProof.IntegrityMatches},
      {"registryPackNameMatches", in.RegistryPackProof.NameMatches},
      {"registryPackShasumMatches", in.RegistryPackProof.ShasumMatches},
      {"registryPackVersionMatches", in.RegistryPackProof.VersionMatches},
      {"releaseAuthorityOutputSha256", in.ReleaseAuthorityReport.OutputSHA256},
      {"releaseAuthorityReportKind", in.ReleaseAuthorityReport.ReportKind},
      {"releaseAuthorityState", in.ReleaseAuthorityReport.State},
      {"rollbackLockContainsPackage", in.RollbackLockContainsPackage},
      {"tempConsumerLocation", "os-temp"},
  };
  // The version must be the number 1 here and in input; the consumer refuses the text "1".
  return json::Object{
      {"input", std::move(input)}, {"proof", std::move(proof)}, {"schemaVersion", json::Value::Number("1")}};
}

// Runs the composed document through the real consumer, so its rules are not repeated here. A
// report that did not pass and a thrown admission error both count as a refusal.
bool acceptedByRegistryConsumer(const json::Value& document) {
  try {
    auto [record, code] = registryconsumer::Build(document);
    return code == 0 && record.State == report::RecordState::passed;
  } catch (const errors::Error& caught) {
    // Sees the error before it is treated as a refusal; only if this call returns does the
    // document count as not accepted.
    errors::PassEnvironmentFailure(caught);
    return false;
  }
}

json::Value ruleResult(std::string id, std::string_view status, std::string message) {
  return json::Object{
      {"diagnostics", json::List{}}, {"message", std::move(message)}, {"ruleId", std::move(id)}, {"status", status}};
}

}  // namespace

// Admits the input, gathers all findings, composes the document if there are none, has the
// registry consumer judge it, and then writes the report. Malformed input throws and gives no
// report; every other outcome returns one. The hook can change the composed document before it is
// judged, which makes the refusal path reachable.
std::pair<json::Object, int> BuildWithComposeHook(const json::Value& raw,
                                                  const std::function<void(json::Object&)>& hook) {
  const composeInput in = admitInput(raw);
  findings f;
  // The order of these calls is the order of the failures in the report, and so decides their
  // numbers.
  preconditionFindings(in, f);
  packageFailures(in, f.failures);
  registryMetadataFailures(in, f.failures);
  lockFailures(in, f.failures);
  releaseAuthorityFailures(in, f.failures);

  const std::vector<std::string> claims = nonClaims(in.NonClaims);
  // Blocked outranks failed: one blocker and two failures give "blocked", with failureCount still
  // 2.
  std::string state = !f.blockers.empty() ? "blocked" : !f.failures.empty() ? "failed" : "passed";
  // Stays null unless the consumer accepts the document, so the report never carries a composed
  // input that was not accepted.
  json::Value composed = nullptr;
  if (state == "passed") {
    // Checked in place rather than through a copy: the composed input carries
    // the input's non-claims and its whole release authority input.
    json::Value document(composeRegistryConsumerInput(in, claims));
    if (hook) hook(document.AsObject());
    if (acceptedByRegistryConsumer(document)) {
      composed = std::move(document);
    } else {
      // The failure and the state change together; the rules and counts below are built from the
      // failures and would otherwise contradict the state.
      f.failures.push_back("composed registry-consumer input must be accepted by registry-consumer");
      state = "failed";
    }
  }

  json::List rules;
  // Failures are sorted by whether their text contains "precondition": those are joined into the
  // one preconditions rule, the rest get a numbered rule each. Rewording the missing-precondition
  // message without that word would move it among the numbered rules.
  std::vector<std::string> matching, rest;
  for (const std::string& failure : f.failures) {
    (failure.find("precondition") != std::string::npos ? matching : rest).push_back(failure);
  }
  auto joined = [](const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) out += (out.empty() ? "" : "; ") + t;
    return out;
  };
  const std::string preconditionsID = std::string(kCompositionKind) + ".preconditions";
  // Exactly one preconditions rule is written, whatever the outcome, and it comes first.
  if (!f.blockers.empty()) {
    rules.push_back(ruleResult(preconditionsID, "blocked", joined(f.blockers)));
  } else if (!matching.empty()) {
    rules.push_back(ruleResult(preconditionsID, "failed", joined(matching)));
  } else {
    rules.push_back(
        ruleResult(preconditionsID, "passed", "registry consumer proof input compose preconditions are available"));
  }
  // Numbers are positions within this report, starting at 001, and not fixed names: once the first
  // failure is resolved, the second one becomes 001.
  for (size_t i = 0; i < rest.size(); ++i) {
    rules.push_back(ruleResult(errors::Format("tessal.registry-consumer-proof-input-compose.failure.%03d", {i + 1}),
                               "failed", rest[i]));
  }
  // Equivalent to a "passed" state at this point, because a refusal by the consumer has added to
  // the failures.
  if (f.blockers.empty() && f.failures.empty()) {
    rules.push_back(ruleResult(std::string(kCompositionKind) + ".accepted", "passed",
                               "registry-consumer input composition is accepted by registry-consumer"));
  }

  json::Object out{
      {"compositionId", in.CompositionID},
      {"compositionKind", kCompositionKind},
      {"nonClaims", json::List(claims.begin(), claims.end())},
      {"schemaVersion", json::Value::Number("1")},
      {"state", state},
      {"summary", json::Object{{"blockedPreconditionCount", static_cast<int64_t>(f.blockers.size())},
                               {"dependencySpec", in.DependencySpec},
                               {"failureCount", static_cast<int64_t>(f.failures.size())},
                               {"packageName", in.PackageName},
                               {"packageVersion", in.PackageVersion},
                               {"registryUrl", in.RegistryURL}}},
  };
  // Moved in: a member of an initializer list is copied.
  out.emplace("registryConsumerInput", std::move(composed));
  out.emplace("ruleResults", std::move(rules));
  // Blocked and failed share code 1; only the state member tells them apart.
  return {std::move(out), state == "passed" ? 0 : 1};
}

// A null hook becomes an empty std::function, which tests false, so the composed document is
// judged unchanged.
std::pair<json::Object, int> Build(const json::Value& input) { return BuildWithComposeHook(input, nullptr); }

}  // namespace corvane::registryconsumerinputcompose
