#include "internal/kernel/lazycontext/lazycontext.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::lazycontext {
namespace {

// A check of a number that names it by its context when it is negative.
int checked(int n, std::string_view context) {
  if (n < 0) errors::Fail("%s must not be negative", {context});
  return n;
}

TEST(WithContext, WritesTheContextOnlyForAFailure) {
  int written = 0;
  const auto context = [&] {
    ++written;
    return std::string("row #3 count");
  };
  EXPECT_EQ(WithContext([](std::string_view c) { return checked(7, c); }, context), 7);
  EXPECT_EQ(written, 0);
  try {
    WithContext([](std::string_view c) { return checked(-1, c); }, context);
    FAIL() << "no error";
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "row #3 count must not be negative");
  }
  EXPECT_EQ(written, 1);
}

}  // namespace
}  // namespace corvane::lazycontext
