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

// Returns StableJSONSHA256Ref of the list of `count` elements that `element(i)`
// returns, without holding the list or its bytes whole; throws as it does.
std::string StableJSONListSHA256Ref(size_t count, const std::function<json::Value(size_t)>& element);

}  // namespace corvane::digest
