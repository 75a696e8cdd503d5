// The fixed root catalogue and the record's non-claims.
#include <algorithm>
#include <array>

#include "internal/command/repositoryinventory/repositoryinventory.h"

namespace corvane::repositoryinventory {
namespace {

// Both views point at string literals, which live as long as the program. That is why CatalogRole
// can hand out a role as a view without a lifetime rule for its callers.
struct catalogItem {
  std::string_view Path;
  std::string_view Role;
};

// Sorted by path in byte order (upper-case initials first); looked up by binary search.
constexpr std::array<catalogItem, 25> rootCatalog = {{
    {"AGENTS.md", "agent_instructions"},
    {"Cargo.lock", "dependency_lock"},
    {"Cargo.toml", "ecosystem_manifest"},
    {"Gemfile", "ecosystem_manifest"},
    {"Gemfile.lock", "dependency_lock"},
    {"README.md", "human_overview"},
    {"build.gradle", "build_configuration"},
    {"build.gradle.kts", "build_configuration"},
    {"bun.lock", "dependency_lock"},
    {"composer.json", "ecosystem_manifest"},
    {"composer.lock", "dependency_lock"},
    {"deno.json", "ecosystem_manifest"},
    {"deno.jsonc", "ecosystem_manifest"},
    {"go.mod", "ecosystem_manifest"},
    {"go.sum", "dependency_lock"},
    {"package-lock.json", "dependency_lock"},
    {"package.json", "ecosystem_manifest"},
    {"pnpm-lock.yaml", "dependency_lock"},
    {"poetry.lock", "dependency_lock"},
    {"pom.xml", "ecosystem_manifest"},
    {"pyproject.toml", "ecosystem_manifest"},
    {"requirements.txt", "dependency_declaration"},
    {"tsconfig.json", "build_configuration"},
    {"uv.lock", "dependency_lock"},
    {"yarn.lock", "dependency_lock"},
}};

// Comparing neighbours is enough: strict order carries over from pair to pair, so it also rules
// out duplicates. A name that is a prefix of another comes first, as build.gradle does before
// build.gradle.kts.
constexpr bool catalogSorted() {
  for (size_t i = 1; i < rootCatalog.size(); ++i) {
    if (!(rootCatalog[i - 1].Path < rootCatalog[i].Path)) return false;
  }
  return true;
}
// A misplaced row stops the build; otherwise the binary search could miss names that are in the
// table.
static_assert(catalogSorted(), "the root catalogue must be sorted by path and unique");

// These texts and their order are part of the hashed record. Changing one character gives new
// records other identifiers and makes AdmitOutput refuse records that carry the former text.
constexpr std::array<std::string_view, 4> boundaryNonClaims = {
    "Repository inventory records a bounded read observation and does not prove an atomic repository "
    "snapshot or continuing freshness.",
    "Repository inventory re-admission proves canonical structure and content identity; it does not "
    "authenticate scanner execution or filesystem origin.",
    "Repository inventory does not evaluate version-control trackedness, ignored state, manifest syntax, "
    "dependencies, source semantics, stack identity, requirement meaning, proof adequacy, merge readiness, "
    "release readiness, rollout, or production readiness.",
    "Unrecognized root entry names are used only for fixed-catalog membership and aggregate counting; their "
    "names and metadata are not retained or disclosed, and their file contents are not opened.",
};

}  // namespace

std::optional<std::string_view> CatalogRole(std::string_view name) {
  // Finds the first path that is not less than `name`, which need not be a match.
  auto it = std::lower_bound(rootCatalog.begin(), rootCatalog.end(), name,
                             [](const catalogItem& item, std::string_view n) { return item.Path < n; });
  // "README" lands on README.md and "readme.md" on requirements.txt; the equality test turns both
  // away. A name after yarn.lock gives end(), which must be tested before `it` is dereferenced.
  if (it == rootCatalog.end() || it->Path != name) return std::nullopt;
  return it->Role;
}

std::vector<std::string> CatalogPaths() {
  std::vector<std::string> out;
  for (const auto& item : rootCatalog) out.emplace_back(item.Path);
  return out;
}

// Used by the record writer and by the admission, so what is written and what is demanded cannot
// drift apart.
std::vector<std::string> NonClaims() { return {boundaryNonClaims.begin(), boundaryNonClaims.end()}; }

}  // namespace corvane::repositoryinventory
