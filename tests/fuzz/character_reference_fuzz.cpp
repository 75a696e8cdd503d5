// Fuzzes the one-pass character reference decoder and the phrase segments built
// on it: no crash, and text without "&" comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/command/readinesscloseout/readinesscloseout.h"

namespace rc = corvane::readinesscloseout;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string decoded = rc::DecodeCharacterReferences(text);
  if (text.find('&') == std::string_view::npos && decoded != text) std::abort();
  for (const std::string& segment : rc::NormalizedSegments(text)) {
    if (segment.size() < 3 || segment.front() != ' ' || segment.back() != ' ') std::abort();
  }
  return 0;
}
