// Canonical JSON, digests and bounded decoding, as the kernel provides them.
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/repositorytransaction/internal.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::repositorytransaction {

// loadPreparingJournal compares this text byte for byte with the journal on disk, so a change of
// layout makes journals written before it count as incomplete.
std::string marshalPretty(const json::Value& value) {
  return stablejson::MarshalLayout(value, stablejson::kLayoutPretty);
}
std::string stableDigest(const json::Value& value) { return digest::StableJSONSHA256Ref(value); }
std::string bytesDigest(std::string_view bytes) { return digest::SHA256BytesRef(bytes); }
// The limit is the caller's; loadPreparingJournal passes the one it also read the file with.
json::Value decodeBounded(std::string_view bytes, int64_t maximum) {
  return admission::DecodeJSONBytes(bytes, maximum);
}

}  // namespace corvane::repositorytransaction
