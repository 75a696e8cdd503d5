// Fuzzes the exact-version test against the version grammar written as one
// regular expression: the two must agree on every input.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/kernel/semversion/semversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const RE2 grammar(
      "^(0|[1-9]\\d*)\\.(0|[1-9]\\d*)\\.(0|[1-9]\\d*)"
      "(?:-((?:0|[1-9]\\d*|\\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\\.(?:0|[1-9]\\d*|\\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?"
      "(?:\\+([0-9a-zA-Z-]+(?:\\.[0-9a-zA-Z-]+)*))?$",
      RE2::Latin1);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (corvane::semversion::IsExact(text) != RE2::FullMatch(text, grammar)) std::abort();
  return 0;
}
