// Fuzzes standard base64 decoding: a text that decodes must decode to bytes
// whose canonical encoding, with the line breaks removed, reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/command/secretscan/secretscan.h"

namespace {

// Checks the decoder against an encoder of its own, which pads with = and writes no line breaks.
// Text the decoder refuses ends the run early; accepted text is decoded, encoded here and decoded
// again, and a difference aborts.
std::string encode(std::string_view bytes) {
  static constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += {a[n >> 18], a[(n >> 12) & 63], a[(n >> 6) & 63], a[n & 63]};
  }
  // One byte left gives two characters and two pads: M is 0x4D, so the indexes are 19 and 16 and
  // the result is TQ==.
  if (bytes.size() - i == 1) {
    const uint32_t n = uint8_t(bytes[i]) << 16;
    out += {a[n >> 18], a[(n >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += {a[n >> 18], a[(n >> 12) & 63], a[(n >> 6) & 63], '='};
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string bytes;
  if (!corvane::secretscan::DecodeStandardBase64(text, bytes)) return 0;
  std::string again;
  if (!corvane::secretscan::DecodeStandardBase64(encode(bytes), again) || again != bytes) std::abort();
  // Four characters carry at most three bytes, so decoded output can never be longer than its
  // text.
  if (bytes.size() > size) std::abort();
  return 0;
}
