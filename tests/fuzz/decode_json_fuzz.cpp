// Feeds arbitrary bytes to the strict JSON decoder. A refusal must read as a
// decoding failure; an accepted document must be writable by the canonical
// writer in both layouts, and decoding those bytes again must give the same value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

using namespace corvane;

namespace {

[[noreturn]] void fault(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(), static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const int64_t cap = static_cast<int64_t>(size) + 1;

  json::Value value;
  std::string refusal;
  try {
    value = admission::DecodeJSONBytes(bytes, cap);
  } catch (const errors::Error& e) {
    refusal = e.message();
    if (!refusal.starts_with("invalid JSON input: ")) fault("refusal without the decoding prefix", refusal);
  }

  // The byte-source road must agree with the in-memory one.
  admission::MemorySource source(bytes);
  try {
    const json::Value again = admission::DecodeJSON(source, cap);
    if (!refusal.empty()) fault("byte source accepted what bytes refused", refusal);
    if (!(again == value)) fault("byte source decoded another value", "");
  } catch (const errors::Error& e) {
    if (e.message() != refusal) fault("byte source refused differently", e.message());
  }
  if (!refusal.empty()) return 0;

  for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
    std::string written;
    try {
      written = stablejson::MarshalLayout(value, layout);
    } catch (const errors::Error& e) {
      fault("decoded value not writable", e.message());
    }
    try {
      const json::Value reread = admission::DecodeJSONBytes(written, static_cast<int64_t>(written.size()));
      if (!(reread == value)) fault("round trip changed the value", written);
      if (stablejson::MarshalLayout(reread, layout) != written) fault("writer not stable", written);
    } catch (const errors::Error& e) {
      fault("written bytes refused", e.message());
    }
  }
  return 0;
}
