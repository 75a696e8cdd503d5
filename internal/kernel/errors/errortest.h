// A test helper shared by the unit tests: the message of the error a call throws.
//
//   EXPECT_EQ(errors::MessageOf([&] { admit::Bool(raw, "flag"); }), "flag must be boolean");
#pragma once

#include <functional>
#include <string>

#include "internal/kernel/errors/errors.h"

namespace corvane::errors {

// Returns the message of the errors::Error that `f` throws, or empty text when
// it returns normally.
inline std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.message();
  }
  return "";
}

}  // namespace corvane::errors
