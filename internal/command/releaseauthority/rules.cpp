// The channel rules of the tarball pilot and of the npm registry release.
#include <string>
#include <vector>

#include "internal/command/releaseauthority/internal.h"
#include "internal/command/releaseauthority/releaseauthority.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/releasechannel/releasechannel.h"

namespace corvane::releaseauthority {
namespace {

// Checks a declaration against the rules of its release channel and appends one text per broken
// rule to the caller's list, so one run can report several problems. enforceChannelRules picks the
// branch from the channel name. The tarball branch compares paths and pins with the name built by
// TarballFileName, and the registry branch ends with the rules for who may publish. The
// declaration is only read. Suffix tests compare sizes first, so a text shorter than its suffix
// gives false instead of an out-of-range position.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Ties the artifact path, pack manifest and rollback pin to the package. Name "@scope/tool" with
// version "1.2.0" calls for the file "scope-tool-1.2.0.tgz".
void enforceTarballIdentity(const admittedInput& in, std::vector<std::string>& failures) {
  const std::string fileName = TarballFileName(in.Package.Name, in.Package.Version);
  // The added slash makes the file name match as a whole path segment: "dist/scope-tool-1.2.0.tgz"
  // passes, while "dist/my-scope-tool-1.2.0.tgz" does not.
  if (in.Package.ArtifactPath != fileName && !endsWith(in.Package.ArtifactPath, "/" + fileName)) {
    failures.push_back("tarball_pilot artifactPath must end with the package name and version tarball filename");
  }
  if (!endsWith(in.Package.PackManifestPath, "npm-pack.json")) {
    failures.push_back("tarball_pilot packManifestPath must point to npm-pack.json");
  }
  const std::string& pin = in.Rollback.VersionPin;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. A
  // pin without the prefix gets this failure alone, not the file name one as well.
  if (pin.rfind("file:", 0) != 0) {
    failures.push_back("tarball_pilot rollback versionPin must be an exact file: tarball pin");
  } else if (!endsWith(pin, fileName)) {
    failures.push_back("tarball_pilot rollback versionPin must reference the same package tarball filename");
  }
}

// Everything that belongs to a registry must be absent here: the authority, the publish registry
// and the publish dry run. The checks are independent, so their failures add up.
void enforceTarballPilot(const admittedInput& in, std::vector<std::string>& failures) {
  if (in.RegistryAuthority) failures.push_back("tarball_pilot channel must not declare registryAuthority");
  if (!in.Package.ManifestPrivate) failures.push_back("tarball_pilot channel requires package manifestPrivate=true");
  if (in.Package.PublishConfigRegistry)
    failures.push_back("tarball_pilot channel must not declare publishConfigRegistry");
  if (in.ConsumerContract.DependencyPinType != "file_tarball") {
    failures.push_back("tarball_pilot channel requires file_tarball dependency pin");
  }
  if (in.ArtifactProof.RegistryPublishDryRunID) {
    failures.push_back("tarball_pilot channel must not declare registryPublishDryRunProofId");
  }
  enforceTarballIdentity(in, failures);
}

// Rules on how the publisher proves its right to publish. Any kind other than github_packages
// falls under the npm rules, and a mode not named there adds no failure.
void enforceRegistryPublisherAuthority(const registryAuthority& r, std::vector<std::string>& failures) {
  if (r.RegistryKind == "github_packages") {
    if (r.Visibility == "restricted")
      failures.push_back("github_packages authority must not use npm restricted visibility");
    if (r.PublishAuthorityMode != "github_actions_github_token") {
      failures.push_back("github_packages authority requires github_actions_github_token publish authority");
    }
    // The comparison is exact and includes the sign: owner "octo" needs scope "@octo". It is
    // skipped if no source repository is declared.
    if (r.SourceRepository && r.PackageScope != "@" + r.SourceRepository->Owner) {
      failures.push_back("github_packages packageScope must match the source repository owner namespace");
    }
    // Ends the branch, because the npm rules below refuse the very token mode that github_packages
    // requires.
    return;
  }
  if (r.PublishAuthorityMode == "github_actions_github_token") {
    failures.push_back("npm_registry authority must not use github_actions_github_token publish authority");
  } else if (r.PublishAuthorityMode == "npm_provenance") {
    // All three facts must hold, and a missing source repository counts as a failure. Its presence
    // is tested before its visibility is read.
    if (!(r.Visibility == "public" && r.SourceRepository && r.SourceRepository->Visibility == "public")) {
      failures.push_back(
          "npm provenance authority requires public source repository proof and public package visibility");
    }
  } else if (r.PublishAuthorityMode == "npm_trusted_publishing" && r.Visibility != "public") {
    failures.push_back("npm trusted publishing authority requires public package visibility");
  }
}

void enforceRegistryRelease(const admittedInput& in, std::vector<std::string>& failures) {
  if (!in.RegistryAuthority) {
    failures.push_back("registry_release channel requires registryAuthority");
    // The later checks read the authority, so without one this is the only failure reported.
    return;
  }
  const registryAuthority& r = *in.RegistryAuthority;
  // Only schemaVersion 3 demands the dry run proof; other versions are not held to it.
  if (in.SchemaVersion == 3 && !in.ArtifactProof.RegistryPublishDryRunID) {
    failures.push_back("registry_release schemaVersion 3 requires registryPublishDryRunProofId");
  }
  if (in.Package.ManifestPrivate) failures.push_back("registry_release channel requires package manifestPrivate=false");
  // A missing registry and a differing one get separate texts, and the value is read only once it
  // is known to exist.
  if (!in.Package.PublishConfigRegistry) {
    failures.push_back("registry_release channel requires publishConfigRegistry");
  } else if (*in.Package.PublishConfigRegistry != r.RegistryURL) {
    failures.push_back("registry_release publishConfigRegistry must match registryAuthority registryUrl");
  }
  if (in.ConsumerContract.DependencyPinType != "registry_version") {
    failures.push_back("registry_release channel requires registry_version dependency pin");
  }
  // For "@scope/tool" the slash is at 6, giving "@scope". An unscoped name leaves this empty, so
  // it matches only an empty packageScope.
  std::string scope;
  if (!in.Package.Name.empty() && in.Package.Name[0] == '@')
    scope = in.Package.Name.substr(0, in.Package.Name.find('/'));
  if (scope != r.PackageScope)
    failures.push_back("registry_release package name must match registryAuthority packageScope");
  // Each registry kind is tied to one fixed URL, compared as exact text.
  if (r.RegistryKind == "npm_registry" && r.RegistryURL != releasechannel::PublicNPMRegistryURL()) {
    failures.push_back("npm_registry authority must use " + std::string(releasechannel::PublicNPMRegistryURL()));
  }
  if (r.RegistryKind == "github_packages" && r.RegistryURL != releasechannel::CodeHostNPMRegistryURL()) {
    failures.push_back("github_packages authority must use " + std::string(releasechannel::CodeHostNPMRegistryURL()));
  }
  enforceRegistryPublisherAuthority(r, failures);
}

}  // namespace

// Drops the first "@" and turns the first "/" into "-", so that a scoped name becomes a single
// file name.
std::string TarballFileName(std::string_view name, std::string_view version) {
  std::string base(name);
  if (size_t at = base.find('@'); at != std::string::npos) base.erase(at, 1);
  if (size_t slash = base.find('/'); slash != std::string::npos) base[slash] = '-';
  return errors::Format("%s-%s.tgz", {base, version});
}

void enforceChannelRules(const admittedInput& in, std::vector<std::string>& failures) {
  if (in.Channel == "tarball_pilot") {
    enforceTarballPilot(in, failures);
  } else if (in.Channel == "registry_release") {
    enforceRegistryRelease(in, failures);
  } else {
    // Another channel adds a failure, so it cannot pass by matching no branch. The text names the
    // validator registered for that channel.
    failures.push_back(errors::Format(
        "%s channel is known, but release-authority owns only tarball_pilot and npm registry_release; use %s evidence "
        "for this channel",
        {in.Channel, releasechannel::Must(in.Channel).AuthorityValidator}));
  }
}

}  // namespace corvane::releaseauthority
