// Fuzzes the TypeScript export scanner: any text either yields two sorted,
// repeat-free lists of identifier names or one error, and never crashes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/command/publicapi/publicapi.h"
#include "internal/kernel/errors/errors.h"

namespace {

bool identifier(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
  });
}

void checkList(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (!identifier(names[i]) || (i > 0 && names[i - 1] >= names[i])) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    corvane::publicapi::Exports e = corvane::publicapi::CollectExports(text);
    checkList(e.Runtime);
    checkList(e.Types);
  } catch (const corvane::errors::Error&) {
  }
  return 0;
}
