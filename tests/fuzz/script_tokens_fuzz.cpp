// Feeds arbitrary bytes to the script command tokeniser: it must never fail, and
// no token may be empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/command/workspaceregistry/workspaceregistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view command(reinterpret_cast<const char*>(data), size);
  for (const auto& token : corvane::workspaceregistry::ShellLikeTokens(command)) {
    if (token.empty()) std::abort();
  }
  return 0;
}
