// Digest references: names of byte strings and JSON values by their SHA-256.
//
// A reference reads "sha256:" followed by the 64 lowercase hexadecimal digits of
// the digest, 71 characters in all. A JSON value is named by the digest of its
// pretty canonical bytes (stablejson::Marshal), final line feed included.
//
//   std::string ref = digest::SHA256BytesRef(fileBytes);
//   std::string contractRef = digest::StableJSONSHA256Ref(contract);  // throws
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <memory>

#include "internal/kernel/json/json.h"

namespace corvane::digest {

// Returns the digest reference of `bytes`.
// Never fails.
std::string SHA256BytesRef(std::string_view bytes);

// Returns the digest reference of the UTF-8 bytes of `text`.
// Never fails.
std::string SHA256TextRef(std::string_view text);

// Returns the digest reference of stablejson::Marshal(value); throws the writer's
// error unchanged.
std::string StableJSONSHA256Ref(const json::Value& value);

// SHA-256 of bytes handed over in pieces, for texts that are never held whole:
//   digest::SHA256Stream hash;
//   hash.Add("{"); hash.Add(body);
//   std::string ref = hash.Ref();  // the same as SHA256BytesRef of the joined bytes
class SHA256Stream {
 public:
  SHA256Stream();
  ~SHA256Stream();
  SHA256Stream(const SHA256Stream&) = delete;
  SHA256Stream& operator=(const SHA256Stream&) = delete;

  // Adds the next piece of bytes.
  void Add(std::string_view piece);

  // Returns the digest reference of every piece added; call it once, last.
  std::string Ref();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// Returns StableJSONSHA256Ref of the list of `count` elements that `element(i)`
// returns, without holding the list or its bytes whole; throws as it does.
std::string StableJSONListSHA256Ref(size_t count, const std::function<json::Value(size_t)>& element);

}  // namespace corvane::digest
