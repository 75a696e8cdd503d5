/*
 * Holds the release channel table and hands out views of it, copies of single rows, and the
 * configured endpoints. Two rows take their registry URL from the same endpoint constants that the
 * accessors return, so the two agree.
 */
#include "internal/kernel/releasechannel/releasechannel.h"

#include <array>
#include <cstdlib>
#include <iostream>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/releasechannel/endpoints.h"

namespace corvane::releasechannel {
namespace {

// Built on the first call, under the language's guard for concurrent callers, and kept until exit,
// so spans from Definitions() stay valid. Rows are filled by position, in the field order of
// Definition: validator, display name, id, kind, URL, role.
const std::array<Definition, 5>& table() {
  static const std::array<Definition, 5> definitions = {{
      {"releasepreflight.github-release", "GitHub Release archive", "github_release_archive", "github-release", "",
       "archive-provenance"},
      {"pypiregistry", "PyPI registry release", "pypi_registry_release", "pypi",
       std::string(endpoints::kPythonIndexURL), "python-uv"},
      {"pythonpackage", "Python wheel candidate", "python_wheel_candidate", "pypi-wheel-candidate", "",
       "python-uv-candidate"},
      {"releaseauthority", "npm registry release", "registry_release", "public-npm",
       std::string(endpoints::kPublicNPMRegistryURL), "javascript-typescript-bun"},
      {"releaseauthority", "npm tarball pilot", "tarball_pilot", "npm-tarball", "", "local-pilot"},
  }};
  return definitions;
}

}  // namespace

std::span<const Definition> Definitions() { return table(); }

Definition Must(std::string_view id) {
  // Matches on ID because validators repeat: "releaseauthority" owns two rows.
  for (const Definition& d : table()) {
    if (d.ID == id) return d;
  }
  std::cerr << errors::Format("unknown release channel %q", {id}) << '\n';
  std::abort();
}

std::string_view PublicNPMRegistryURL() { return endpoints::kPublicNPMRegistryURL; }
std::string_view CodeHostNPMRegistryURL() { return endpoints::kCodeHostNPMRegistryURL; }
std::string_view CodeHostWebHost() { return endpoints::kCodeHostWebHost; }
std::string_view PythonIndexURL() { return endpoints::kPythonIndexURL; }

}  // namespace corvane::releasechannel
