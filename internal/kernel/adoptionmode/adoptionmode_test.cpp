/*
 * Pins the exact error texts, the accepted values and the mode and scope pairings of the adoption
 * mode functions. Rejections and pairings are driven from tables, whose rows are named in the
 * output when one fails. No state is shared between the tests, so they can run in any order.
 */
#include "internal/kernel/adoptionmode/adoptionmode.h"
#include "internal/kernel/errors/errortest.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/kernel/errors/errors.h"

namespace corvane::adoptionmode {
namespace {

TEST(AdoptionMode, Messages) {
  struct Case {
    std::string name;
    // Wrapping each call in a lambda lets functions with different parameters share one table; the
    // returned strings are dropped, as only the error matters.
    std::function<void()> call;
    std::string want;
  };
  // The expected texts differ by entry point: Validate puts a colon before a sorted list, Admit
  // has the sorted list without a colon, and the flag forms keep the declared order.
  const Case cases[] = {
      {"cli mode case matters", [] { ValidateCLI("Observe", "--guidance-mode"); },
       "--guidance-mode requires observe, warn, enforce-touched, or enforce-all"},
      {"cli scope", [] { ValidateScopeCLI("some", "--checked-scope"); },
       "--checked-scope requires none, touched, or all"},
      {"value empty", [] { Validate("", "guidanceMode"); },
       "guidanceMode must be one of: enforce-all, enforce-touched, observe, warn"},
      {"scope value", [] { ValidateScopeValue("ALL", "checkedScope"); },
       "checkedScope must be one of: all, none, touched"},
      {"admit text", [] { Admit(json::Value("Warn"), "mode"); },
       "mode must be one of enforce-all, enforce-touched, observe, warn"},
      {"admit non-text", [] { Admit(json::Value(true), "mode"); },
       "mode must be one of enforce-all, enforce-touched, observe, warn"},
      {"admit scope null", [] { AdmitScope(json::Value(), "scope"); }, "scope must be one of all, none, touched"},
      {"scope no context", [] { ValidateScope("enforce-touched", "none", ""); },
       "enforce-touched requires checkedScope touched or all"},
      {"scope with context", [] { ValidateScope("enforce-all", "touched", "adoption doctor"); },
       "adoption doctor enforce-all requires checkedScope all"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errors::MessageOf(c.call), c.want) << c.name;
  }
}

// An accepted value must come back byte for byte, whether it arrives as plain text or inside a
// JSON value.
TEST(AdoptionMode, AcceptedValuesReturnUnchanged) {
  for (const char* m : {"observe", "warn", "enforce-touched", "enforce-all"}) {
    EXPECT_EQ(ValidateCLI(m, "--guidance-mode"), m);
    EXPECT_EQ(Validate(m, "x"), m);
    EXPECT_EQ(Admit(json::Value(m), "x"), m);
  }
  for (const char* s : {"none", "touched", "all"}) {
    EXPECT_EQ(ValidateScopeCLI(s, "--checked-scope"), s);
    EXPECT_EQ(AdmitScope(json::Value(s), "x"), s);
  }
}

// Only the number of failures is compared here; their wording is pinned through ValidateScope in
// the message table.
TEST(AdoptionMode, ScopeFailures) {
  struct Case {
    std::string mode, scope;
    size_t failures;
  };
  const Case cases[] = {
      {"enforce-all", "touched", 1},
      {"enforce-all", "none", 1},
      {"enforce-all", "all", 0},
      {"enforce-touched", "none", 1},
      {"enforce-touched", "touched", 0},
      {"enforce-touched", "all", 0},
      {"observe", "none", 0},
      {"warn", "none", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScopeFailures(c.mode, c.scope).size(), c.failures) << c.mode << " " << c.scope;
  }
  // A consistent pair must return normally even with a context given.
  EXPECT_NO_THROW(ValidateScope("enforce-all", "all", "ctx"));
}

TEST(AdoptionMode, StatusAndEnforcing) {
  EXPECT_EQ(NonEnforcingStatus("observe"), "skipped");
  EXPECT_EQ(NonEnforcingStatus("warn"), "warning");
  // An enforcing mode also yields "skipped", because only "warn" is singled out.
  EXPECT_EQ(NonEnforcingStatus("enforce-all"), "skipped");
  EXPECT_TRUE(IsEnforcing("enforce-touched"));
  EXPECT_TRUE(IsEnforcing("enforce-all"));
  EXPECT_FALSE(IsEnforcing("warn"));
  // Differs from a real mode only in its capital letter, so this holds the comparison to exact
  // case.
  EXPECT_FALSE(IsEnforcing("Enforce-all"));
  // Erasing from one returned set must not show in the next call, which still has to hold four
  // modes.
  std::set<std::string> values = ValuesMap();
  values.erase("warn");
  EXPECT_EQ(ValuesMap().size(), 4u);
}

}  // namespace
}  // namespace corvane::adoptionmode
