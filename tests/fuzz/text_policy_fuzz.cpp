// Fuzzes the per-file text checks with every policy: no crash, at most two
// failures per file, and the UTF-8 verdict alone when the bytes are ill-formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/textpolicy/textpolicy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  corvane::textpolicy::Policy policy;
  policy.AllowTab = data[0] & 1;
  policy.AsciiOnly = data[0] & 2;
  policy.RejectTrailingWhitespace = data[0] & 4;
  policy.RequireFinalNewline = data[0] & 8;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> failures;
  const bool valid = corvane::textpolicy::VerifyFile(policy, "f", bytes, failures);
  if (failures.size() > 2) std::abort();
  if (!valid && failures != std::vector<std::string>{"f: not valid UTF-8"}) std::abort();
  return 0;
}
