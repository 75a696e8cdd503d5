#include "internal/kernel/digest/digest.h"

#include <openssl/evp.h>

#include <new>

#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::digest {

std::string SHA256BytesRef(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // The one-shot SHA-256 call fails only when the library cannot allocate.
  if (EVP_Digest(bytes.data(), bytes.size(), md, &size, EVP_sha256(), nullptr) != 1 || size != 32) throw std::bad_alloc();
  static constexpr char hex[] = "0123456789abcdef";
  std::string ref = "sha256:";
  ref.reserve(7 + 64);
  for (unsigned int i = 0; i < size; ++i) {
    ref.push_back(hex[md[i] >> 4]);
    ref.push_back(hex[md[i] & 0xF]);
  }
  return ref;
}

std::string SHA256TextRef(std::string_view text) { return SHA256BytesRef(text); }

std::string StableJSONSHA256Ref(const json::Value& value) { return SHA256TextRef(stablejson::Marshal(value)); }

}  // namespace corvane::digest
