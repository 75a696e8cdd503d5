// Admission of a release declaration: closed key sets, the fixed order of
// checks and the normalised values.
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/releaseauthority/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/releasechannel/releasechannel.h"
#include "internal/kernel/semversion/semversion.h"

namespace corvane::releaseauthority {
namespace {

using admit::Member;

// These lists close the objects they describe: a new member has to be added both here and in the
// matching admit function, or KnownKeys turns it away.
constexpr std::string_view kTopKeys[] = {"artifactProof", "channel",           "consumerContract", "nonClaims",
                                         "package",       "registryAuthority", "releaseId",        "rollback",
                                         "rolloutClaim",  "schemaVersion"};
constexpr std::string_view kPackageKeys[] = {"artifactPath",     "manifestPrivate",        "name",
                                             "packManifestPath", "packageManagerLockfile", "publishConfigRegistry",
                                             "version"};
constexpr std::string_view kArtifactProofKeys[] = {
    "binarySmokeProofId",  "cliSmokeProofId",          "deepImportRejectionProofId",  "outsideConsumerInstallProofId",
    "packDryRunCommandId", "packageArtifactCommandId", "registryPublishDryRunProofId"};
constexpr std::string_view kConsumerContractKeys[] = {"binarySmokeOnly", "dependencyPinType", "lockfileRequired",
                                                      "siblingSourceCheckoutAllowed"};
// Schema 1 only. It names a provenanceMode and has no sourceRepository.
constexpr std::string_view kLegacyRegistryKeys[] = {"consumerMigrationPath", "packageScope",   "provenanceMode",
                                                    "publishWorkflowPath",   "registryKind",   "registryUrl",
                                                    "releaseTagPattern",     "rollbackPolicy", "visibility"};
// Schemas 2 and 3. publishAuthorityMode takes the place of provenanceMode, and sourceRepository is
// added.
constexpr std::string_view kRegistryKeys[] = {
    "consumerMigrationPath", "packageScope",      "publishAuthorityMode", "publishWorkflowPath", "registryKind",
    "registryUrl",           "releaseTagPattern", "rollbackPolicy",       "sourceRepository",    "visibility"};
constexpr std::string_view kSourceRepositoryKeys[] = {"name", "owner", "url", "visibility"};
constexpr std::string_view kRollbackKeys[] = {"owner", "procedure", "versionPin"};

constexpr std::string_view kDependencyPinTypes[] = {"file_tarball", "registry_version"};
constexpr std::string_view kRegistryKinds[] = {"github_packages", "npm_registry"};
// Visibility of the package in its registry. "restricted" is admitted here but not for a source
// repository, which has its own list below.
constexpr std::string_view kReleaseVisibilities[] = {"internal", "private", "public", "restricted"};
// The schema 1 vocabulary; admission translates it into kPublisherAuthorityModes, so later code
// handles one set of names.
constexpr std::string_view kProvenanceModes[] = {"npm_provenance", "trusted_publishing"};
constexpr std::string_view kPublisherAuthorityModes[] = {"github_actions_github_token", "npm_provenance",
                                                         "npm_trusted_publishing"};
constexpr std::string_view kSourceRepositoryVisibilities[] = {"internal", "private", "public"};

// The scope is optional: "corvane" and "@quillfen/corvane" both match, while an upper-case letter
// or a second slash does not. Like the other patterns, it is compiled once, on first use.
const RE2& npmPackageNamePattern() {
  static const RE2 re("^(?:@[a-z0-9][a-z0-9._-]*/)?[a-z0-9][a-z0-9._-]*$", RE2::Quiet);
  return re;
}
// The scope alone, with its "@" and without a slash: "@quillfen" matches, "@quillfen/" does not.
const RE2& packageScopePattern() {
  static const RE2 re("^@[a-z0-9][a-z0-9._-]*$", RE2::Quiet);
  return re;
}
// Admits a host and an optional plain path. A port, user part, query, fragment or percent escape
// does not match, because none of ":", "@", "?", "#" and "%" is in the character classes.
const RE2& httpsURLPattern() {
  static const RE2 re("^https://[A-Za-z0-9.-]+(?:/[A-Za-z0-9._~/-]*)?$", RE2::Quiet);
  return re;
}
// One to 39 characters: a first one, up to 37 in the middle and a last one. A hyphen can stand
// only in the middle. Lower case suffices because the caller lowers the text first.
const RE2& githubOwnerPattern() {
  static const RE2 re("^[a-z0-9](?:[a-z0-9-]{0,37}[a-z0-9])?$", RE2::Quiet);
  return re;
}
const RE2& githubRepositoryNamePattern() {
  static const RE2 re("^[a-z0-9._-]+$", RE2::Quiet);
  return re;
}

// Throws the caller's message as it is, so each object keeps its own wording. The result refers
// into `raw` and is valid only as long as `raw` is.
const json::Object& objectOr(const json::Value& raw, std::string_view message) {
  if (!raw.IsObject()) throw errors::Error(std::string(message));
  return raw.AsObject();
}

// Changes only the bytes A to Z, independent of the locale; other bytes, including those of UTF-8
// sequences, stay as they are.
std::string lowerASCII(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// An explicit null means that no registry is declared and is kept apart from a malformed URL,
// which throws.
std::optional<std::string> nullableHTTPSURL(const json::Value& raw, std::string_view context) {
  if (raw.IsNull()) return std::nullopt;
  return httpsURL(raw, context);
}

std::string optionalPackageScope(const json::Value& raw, std::string_view registryKind) {
  constexpr std::string_view context = "registryAuthority packageScope";
  // The empty string has to be handled before NonEmptyText, which would refuse it. It stands for
  // an unscoped package on npm_registry; github_packages requires a scope and gets its own
  // message.
  if (raw.IsString() && raw.AsString().empty()) {
    if (registryKind == "npm_registry") return "";
    throw errors::Error(errors::Format("%s must be an npm package scope for github_packages", {context}));
  }
  std::string scope = admit::NonEmptyText(raw, context);
  if (!RE2::FullMatch(scope, packageScopePattern()))
    throw errors::Error(errors::Format("%s must be an npm package scope", {context}));
  return scope;
}

// The caller's non-claims: texts in any order, stored sorted, no repeats; the
// values of `raw`, taken out of it.
json::List sortedText(json::Value& raw, std::string_view context) {
  // allowEmpty is false: a declaration has to state at least one non-claim.
  return admit::TextListValues(raw, context,
                               {.notList = "%s must be a non-empty string array",
                                .itemFailureIsNotList = true,
                                .allowEmpty = false,
                                .order = admit::ListOrder::sortedUnique,
                                .duplicate = "%s must be sorted and unique"});
}

// Throws at the first bad member, so the order of the statements decides which error a caller sees
// when several members are wrong. Keep it when adding a check.
releasePackage admitPackage(const json::Value& raw) {
  const json::Object& in = objectOr(raw, "release authority package must be an object");
  admit::KnownKeys(in, kPackageKeys, "release authority package");
  releasePackage p;
  p.Name = admit::NonEmptyText(Member(in, "name"), "package name");
  if (!RE2::FullMatch(p.Name, npmPackageNamePattern()))
    throw errors::Error("package name must be a valid npm package name");
  p.Version = admit::NonEmptyText(Member(in, "version"), "package version");
  if (!semversion::IsExact(p.Version)) throw errors::Error("package version must be an exact npm version");
  // Trailing slashes are dropped here, as they are from registryUrl, so the two can be compared as
  // plain strings.
  p.PublishConfigRegistry = nullableHTTPSURL(Member(in, "publishConfigRegistry"), "package publishConfigRegistry");
  p.ManifestPrivate = admit::Bool(Member(in, "manifestPrivate"), "package manifestPrivate");
  p.PackageManagerLockfile =
      admit::RepoPathText(Member(in, "packageManagerLockfile"), "package packageManagerLockfile");
  p.ArtifactPath = admit::RepoPathText(Member(in, "artifactPath"), "package artifactPath");
  p.PackManifestPath = admit::RepoPathText(Member(in, "packManifestPath"), "package packManifestPath");
  return p;
}

// Admits only the identifiers of the proofs and commands; whether those proofs succeeded is not
// looked at here.
artifactProof admitArtifactProof(const json::Value& raw) {
  const json::Object& in = objectOr(raw, "release authority artifactProof must be an object");
  admit::KnownKeys(in, kArtifactProofKeys, "release authority artifactProof");
  artifactProof a;
  // Uses one key for both the lookup and the error text, so the message names the member that was
  // read.
  auto id = [&](std::string_view key) { return admit::RuleID(Member(in, key), "artifactProof " + std::string(key)); };
  a.PackDryRunCommandID = id("packDryRunCommandId");
  a.PackageArtifactCommandID = id("packageArtifactCommandId");
  a.OutsideConsumerInstallProof = id("outsideConsumerInstallProofId");
  a.BinarySmokeProofID = id("binarySmokeProofId");
  a.CLISmokeProofID = id("cliSmokeProofId");
  a.DeepImportRejectionProofID = id("deepImportRejectionProofId");
  // The one optional id. When the key is absent the field keeps its initial value; when it is
  // present, its value must pass RuleID like the others.
  if (in.contains("registryPublishDryRunProofId")) a.RegistryPublishDryRunID = id("registryPublishDryRunProofId");
  return a;
}

// Problems are reported in two ways. A wrong type or unknown value throws, while a well-formed
// boolean that breaks the policy is added to `failures` and admission goes on. With
// binarySmokeOnly and lockfileRequired both false, the caller gets two failures from one run.
consumerContract admitConsumerContract(const json::Value& raw, std::vector<std::string>& failures) {
  const json::Object& in = objectOr(raw, "release authority consumerContract must be an object");
  admit::KnownKeys(in, kConsumerContractKeys, "release authority consumerContract");
  consumerContract c;
  c.DependencyPinType =
      admit::Enum(Member(in, "dependencyPinType"), kDependencyPinTypes, "consumerContract dependencyPinType");
  c.InputBinarySmokeOnly = admit::Bool(Member(in, "binarySmokeOnly"), "consumerContract binarySmokeOnly");
  c.InputLockfileRequired = admit::Bool(Member(in, "lockfileRequired"), "consumerContract lockfileRequired");
  c.InputSiblingSourceCheckoutAllowed =
      admit::Bool(Member(in, "siblingSourceCheckoutAllowed"), "consumerContract siblingSourceCheckoutAllowed");
  // The policy checks come after all four members are read, so a type error throws before any of
  // these three messages is recorded. The struct keeps the values as given.
  if (!c.InputBinarySmokeOnly) failures.push_back("consumerContract binarySmokeOnly must be true");
  if (!c.InputLockfileRequired) failures.push_back("consumerContract lockfileRequired must be true");
  if (c.InputSiblingSourceCheckoutAllowed)
    failures.push_back("consumerContract siblingSourceCheckoutAllowed must be false");
  return c;
}

sourceRepository admitSourceRepository(const json::Value& raw) {
  const json::Object& in = objectOr(raw, "release authority sourceRepository must be an object");
  admit::KnownKeys(in, kSourceRepositoryKeys, "release authority sourceRepository");
  sourceRepository s;
  // Owner and name are lowered before matching, so "QuillFen" is admitted and stored as
  // "quillfen".
  s.Owner = lowerASCII(admit::NonEmptyText(Member(in, "owner"), "sourceRepository owner"));
  if (!RE2::FullMatch(s.Owner, githubOwnerPattern()))
    throw errors::Error("sourceRepository owner must be a GitHub owner name");
  s.Name = lowerASCII(admit::NonEmptyText(Member(in, "name"), "sourceRepository name"));
  if (!RE2::FullMatch(s.Name, githubRepositoryNamePattern())) {
    throw errors::Error("sourceRepository name must be a GitHub repository name");
  }
  s.Visibility = admit::Enum(Member(in, "visibility"), kSourceRepositoryVisibilities, "sourceRepository visibility");
  s.URL = httpsURL(Member(in, "url"), "sourceRepository url");
  // Built from the lowered owner and name, whereas the given URL keeps its letter case. For owner
  // "QuillFen" and name "Corvane" the URL must therefore end in "/quillfen/corvane"; a trailing
  // slash is accepted, since httpsURL has already removed it.
  std::string expected = "https://" + std::string(releasechannel::CodeHostWebHost()) + "/" + s.Owner + "/" + s.Name;
  if (s.URL != expected) throw errors::Error("sourceRepository url must match owner and name");
  return s;
}

// Null is valid under each schema and yields no authority. The schema version must already have
// been checked: 1 selects the legacy form, and any other number is read as the newer one.
std::optional<registryAuthority> admitRegistryAuthorityForSchema(const json::Value& raw, int64_t schemaVersion) {
  if (raw.IsNull()) return std::nullopt;
  const json::Object& in = objectOr(raw, "release authority registryAuthority must be an object or null");
  const bool legacy = schemaVersion == 1;
  // Two key sets keep the forms from mixing: provenanceMode is unsupported in schemas 2 and 3, and
  // publishAuthorityMode and sourceRepository are unsupported in schema 1.
  if (legacy) {
    admit::KnownKeys(in, kLegacyRegistryKeys, "release authority registryAuthority");
  } else {
    admit::KnownKeys(in, kRegistryKeys, "release authority registryAuthority");
  }
  auto context = [](std::string_view key) { return "registryAuthority " + std::string(key); };
  auto text = [&](std::string_view key) { return admit::NonEmptyText(Member(in, key), context(key)); };
  registryAuthority r;
  r.RegistryKind = admit::Enum(Member(in, "registryKind"), kRegistryKinds, context("registryKind"));
  // Needs the registry kind from the line above, because that decides whether an empty scope is
  // allowed.
  r.PackageScope = optionalPackageScope(Member(in, "packageScope"), r.RegistryKind);
  if (legacy) {
    std::string mode = admit::Enum(Member(in, "provenanceMode"), kProvenanceModes, context("provenanceMode"));
    // Enum has left only two values, so the else branch is exactly "npm_provenance". A schema 1
    // declaration can thus never yield "github_actions_github_token".
    r.PublishAuthorityMode = mode == "trusted_publishing" ? "npm_trusted_publishing" : "npm_provenance";
  }
  r.RegistryURL = httpsURL(Member(in, "registryUrl"), context("registryUrl"));
  r.Visibility = admit::Enum(Member(in, "visibility"), kReleaseVisibilities, context("visibility"));
  // The newer mode is read after registryUrl and visibility, the legacy mode before them. Which
  // error comes first for a declaration with several bad members therefore depends on the schema.
  if (!legacy) {
    r.PublishAuthorityMode =
        admit::Enum(Member(in, "publishAuthorityMode"), kPublisherAuthorityModes, context("publishAuthorityMode"));
  }
  r.PublishWorkflowPath = admit::RepoPathText(Member(in, "publishWorkflowPath"), context("publishWorkflowPath"));
  r.ReleaseTagPattern = text("releaseTagPattern");
  // Left unset for schema 1, so code that uses SourceRepository has to allow for its absence.
  if (!legacy) r.SourceRepository = admitSourceRepository(Member(in, "sourceRepository"));
  r.ConsumerMigrationPath = text("consumerMigrationPath");
  r.RollbackPolicy = text("rollbackPolicy");
  return r;
}

rollback admitRollback(const json::Value& raw) {
  const json::Object& in = objectOr(raw, "release authority rollback must be an object");
  admit::KnownKeys(in, kRollbackKeys, "release authority rollback");
  rollback r;
  r.Owner = admit::NonEmptyText(Member(in, "owner"), "rollback owner");
  r.Procedure = admit::NonEmptyText(Member(in, "procedure"), "rollback procedure");
  r.VersionPin = admit::NonEmptyText(Member(in, "versionPin"), "rollback versionPin");
  return r;
}

}  // namespace

std::string httpsURL(const json::Value& raw, std::string_view context) {
  std::string url = admit::NonEmptyText(raw, context);
  if (!RE2::FullMatch(url, httpsURLPattern()))
    throw errors::Error(errors::Format("%s must be an HTTPS URL", {context}));
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

namespace {

// The declaration's admission, its non-claims read from `nonClaims`: the
// document's own member or a copy of it.
admittedInput admitInputWith(const json::Object& in, std::vector<std::string>& failures, json::Value* nonClaims) {
  admit::KnownKeys(in, kTopKeys, "release authority input");
  admittedInput a;
  const json::Value& version = Member(in, "schemaVersion");
  // Compares the JSON number with each supported version. SchemaVersion is still 0 when none
  // matched, which the next check relies on, so 0 can never become a valid version.
  for (int64_t v : {1, 2, 3}) {
    if (admit::JSONNumberEquals(version, v)) a.SchemaVersion = v;
  }
  if (a.SchemaVersion == 0) throw errors::Error("release authority schemaVersion must be one of: 1, 2, 3");
  std::vector<std::string_view> channels;
  // The admissible channels come from the releasechannel definitions, so a channel added there is
  // accepted here without a change.
  for (const releasechannel::Definition& d : releasechannel::Definitions()) channels.push_back(d.ID);
  a.Channel = admit::Enum(Member(in, "channel"), channels, "release authority channel");
  a.InputRolloutClaim = admit::Bool(Member(in, "rolloutClaim"), "release authority rolloutClaim");
  // A true claim is a finding and not an error, so the other members are still admitted and their
  // findings join the same list.
  if (a.InputRolloutClaim) {
    failures.push_back("rolloutClaim must remain false; release authority is not organization rollout approval");
  }
  a.ReleaseID = admit::RuleID(Member(in, "releaseId"), "release authority releaseId");
  a.Package = admitPackage(Member(in, "package"));
  a.ArtifactProof = admitArtifactProof(Member(in, "artifactProof"));
  a.ConsumerContract = admitConsumerContract(Member(in, "consumerContract"), failures);
  // Must follow the schemaVersion check, since the version picks the form of this object.
  a.RegistryAuthority = admitRegistryAuthorityForSchema(Member(in, "registryAuthority"), a.SchemaVersion);
  a.Rollback = admitRollback(Member(in, "rollback"));
  json::Value copy;
  // Without a member to take from, the texts are taken from a local copy and the caller's document
  // stays as it was.
  if (nonClaims == nullptr) {
    copy = Member(in, "nonClaims");
    nonClaims = &copy;
  }
  // Stays last because it may take the texts out of the caller's document: if an earlier check
  // throws, that document has not been touched. Nothing after it reads nonClaims through `in`.
  a.NonClaims = sortedText(*nonClaims, "release authority nonClaims");
  return a;
}

}  // namespace

// Leaves `raw` unchanged at the price of copying its non-claims.
admittedInput admitInput(const json::Value& raw, std::vector<std::string>& failures) {
  return admitInputWith(objectOr(raw, "release authority input must be an object"), failures, nullptr);
}

// Chosen for a non-const lvalue. It saves the copy by taking the non-claims out of `raw`, so the
// caller must not rely on that member afterwards; pass a const reference to keep it.
admittedInput admitInput(json::Value& raw, std::vector<std::string>& failures) {
  const json::Object& in = objectOr(raw, "release authority input must be an object");
  json::Object& object = raw.AsObject();
  // If the member is absent, the null pointer leads to the copying path, so both overloads treat a
  // declaration without nonClaims alike.
  const auto member = object.find("nonClaims");
  return admitInputWith(in, failures, member != object.end() ? &member->second : nullptr);
}

}  // namespace corvane::releaseauthority
