// Keyed hashing of text that comes from outside the process: the keys, ids and
// paths of an input document or a repository. An unkeyed hash (std::hash, FNV,
// Murmur) can be computed by anyone, so a crafted document can put every key of
// a table into one run of slots and make the table quadratic; under a key drawn
// once per process from the operating system, nobody outside the process can
// choose texts that collide.
//
//   std::unordered_set<std::string, keyedhash::TextHash> seen;
//   size_t slot = keyedhash::Hash(id) & mask;
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane::keyedhash {

// The 128-bit key of SipHash.
struct Key {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

// Returns SipHash-1-3 of `text` under `key`: the variant Python's string hash
// and Rust's HashMap use, fast on short texts.
uint64_t SipHash13(const Key& key, std::string_view text);

// Returns SipHash-1-3 of `text` under the process key, which is drawn from the
// operating system's random source on the first call (so that start-up draws
// nothing). Throws errors::Error of kind errors::ErrEnvironment when the
// random source fails.
uint64_t Hash(std::string_view text);

// The hasher of unordered containers and own tables keyed by outside text.
// It is transparent: a table keyed by std::string can be searched with a
// std::string_view when the table's equality is transparent too.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return static_cast<size_t>(Hash(text)); }
};

// Fixes the process key for the life of the object, for tests that build texts
// colliding under a known key; restores the key before it on destruction.
class ScopedKeyForTesting {
 public:
  explicit ScopedKeyForTesting(Key key);
  ~ScopedKeyForTesting();
  ScopedKeyForTesting(const ScopedKeyForTesting&) = delete;
  ScopedKeyForTesting& operator=(const ScopedKeyForTesting&) = delete;

 private:
  Key saved_;
};

}  // namespace corvane::keyedhash
