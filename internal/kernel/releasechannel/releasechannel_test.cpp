/*
 * Checks the channel table field by field, the lookup by id, and the form of the configured
 * endpoints. Registry URLs are compared with the endpoint constants rather than literal text, so
 * the tests hold for differently configured builds.
 */
#include "internal/kernel/releasechannel/releasechannel.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "internal/kernel/releasechannel/endpoints.h"

namespace corvane::releasechannel {
namespace {

TEST(Definitions, TableInOrder) {
  // Starts with the id, unlike Definition, so rows cannot be pasted from one table to the other.
  struct Row {
    std::string id, display, kind, role, registry, validator;
  };
  const Row rows[] = {
      {"github_release_archive", "GitHub Release archive", "github-release", "archive-provenance", "",
       "releasepreflight.github-release"},
      {"pypi_registry_release", "PyPI registry release", "pypi", "python-uv", std::string(endpoints::kPythonIndexURL),
       "pypiregistry"},
      {"python_wheel_candidate", "Python wheel candidate", "pypi-wheel-candidate", "python-uv-candidate", "",
       "pythonpackage"},
      {"registry_release", "npm registry release", "public-npm", "javascript-typescript-bun",
       std::string(endpoints::kPublicNPMRegistryURL), "releaseauthority"},
      {"tarball_pilot", "npm tarball pilot", "npm-tarball", "local-pilot", "", "releaseauthority"},
  };
  auto table = Definitions();
  // Must stop the test on a mismatch, since the loop indexes rows by the table's size and table[3]
  // is read after it.
  ASSERT_EQ(table.size(), std::size(rows));
  std::set<std::string> ids;
  for (size_t i = 0; i < table.size(); ++i) {
    const Definition& d = table[i];
    EXPECT_EQ(d.ID, rows[i].id);
    EXPECT_EQ(d.DisplayName, rows[i].display);
    EXPECT_EQ(d.Kind, rows[i].kind);
    EXPECT_EQ(d.Role, rows[i].role);
    EXPECT_EQ(d.RegistryURL, rows[i].registry);
    EXPECT_EQ(d.AuthorityValidator, rows[i].validator);
    // insert reports false for an id already seen, so a duplicate fails here.
    EXPECT_TRUE(ids.insert(d.ID).second) << d.ID;
  }
  EXPECT_EQ(PublicNPMRegistryURL(), table[3].RegistryURL);
}

TEST(Must, FindsExactIds) {
  EXPECT_EQ(Must("tarball_pilot").DisplayName, "npm tarball pilot");
  Definition registry = Must("registry_release");
  EXPECT_EQ(registry.AuthorityValidator, "releaseauthority");
  EXPECT_EQ(registry.Kind, "public-npm");
}

TEST(MustDeathTest, UnknownIdStops) {
  for (const char* id : {"npm", "Tarball_pilot", " tarball_pilot", "tarball_pilot "}) {
    // The expected text is a regular expression matched against the standard error output; these
    // ids hold no special characters. The quotes make a stray space in the id visible.
    EXPECT_DEATH(Must(id), "unknown release channel \"" + std::string(id) + "\"") << id;
  }
}

TEST(Endpoints, ConfiguredFormsAreOrigins) {
  for (std::string_view url : {PublicNPMRegistryURL(), CodeHostNPMRegistryURL(), PythonIndexURL()}) {
    if (url.empty()) continue;
    EXPECT_EQ(url.substr(0, 8), "https://") << url;
    EXPECT_EQ(url.find('/', 8), std::string_view::npos) << url;
  }
  EXPECT_FALSE(CodeHostWebHost().empty());
}

}  // namespace
}  // namespace corvane::releasechannel
