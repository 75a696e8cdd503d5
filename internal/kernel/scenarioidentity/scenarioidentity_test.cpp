#include "internal/kernel/scenarioidentity/scenarioidentity.h"

#include <gtest/gtest.h>

#include "internal/kernel/errors/errors.h"

namespace corvane::scenarioidentity {
namespace {

constexpr const char* kEitherForm = "id must use a rule id or surface_id::stable_anchor scenario identity";
constexpr const char* kScopedForm = "id must use surface_id::stable_anchor scenario identity";

TEST(ScenarioIdentity, AdmitSourceID) {
  struct Case {
    std::string value;
    std::string want;  // the admitted text, or the error's prefix after "!"
  };
  const std::string longSurface(300, 'a');
  const Case cases[] = {
      {"REQ_1.login", "REQ_1.login"},
      {"api::login.ok", "api::login.ok"},
      {"a:b::c", "a:b::c"},
      {"a::b::c", std::string("!") + kEitherForm},
      {"::a", std::string("!") + kEitherForm},
      {"a::", std::string("!") + kEitherForm},
      {"a:::b", std::string("!") + kEitherForm},
      {"1abc", std::string("!") + kEitherForm},
      {"", std::string("!") + kEitherForm},
      {"abc\n", std::string("!") + kEitherForm},
      {longSurface + "::b", "!id surface_id "},
      {"a::" + longSurface, "!id anchor "},
      {std::string(300, 'x'), "!id "},
  };
  for (const auto& c : cases) {
    try {
      std::string got = AdmitSourceID(c.value, "id");
      EXPECT_EQ(got, c.want) << c.value;
    } catch (const errors::Error& e) {
      ASSERT_EQ(c.want.front(), '!') << c.value << ": " << e.message();
      EXPECT_EQ(e.message().rfind(c.want.substr(1), 0), 0u) << c.value << ": " << e.message();
    }
  }
}

TEST(ScenarioIdentity, AdmitScoped) {
  Scoped s = AdmitScoped("a:b::c", "id");
  EXPECT_EQ(s.id, "a:b::c");
  EXPECT_EQ(s.surfaceID, "a:b");

  for (const char* bad : {"abc", "a::b::c", "::c", "a::", "::"}) {
    try {
      AdmitScoped(bad, "id");
      ADD_FAILURE() << bad;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), kScopedForm) << bad;
    }
  }
  // A part that is no rule id is refused by rule-id admission under its own name.
  try {
    AdmitScoped("api::1bad", "id");
    ADD_FAILURE();
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message().rfind("id anchor ", 0), 0u) << e.message();
  }
}

}  // namespace
}  // namespace corvane::scenarioidentity
