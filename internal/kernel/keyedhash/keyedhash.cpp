#include "internal/kernel/keyedhash/keyedhash.h"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "internal/kernel/errors/errors.h"

namespace corvane::keyedhash {
namespace {

uint64_t loadLittleEndian(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

uint64_t loadLittleEndian32(const char* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  return word;
}

struct sipState {
  uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  // One compression round per message word: the "1" of SipHash-1-3.
  void absorb(uint64_t word) {
    v3 ^= word;
    round();
    v0 ^= word;
  }
};

Key drawKey() {
  unsigned char bytes[sizeof(Key)];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw errors::Error::Wrap("draw hash key: %w", errors::Error::System("getrandom", "", errno),
                                &errors::ErrEnvironment);
    }
    got += static_cast<size_t>(n);
  }
  Key key;
  std::memcpy(&key.k0, bytes, sizeof key.k0);
  std::memcpy(&key.k1, bytes + sizeof key.k0, sizeof key.k1);
  return key;
}

Key& processKey() {
  static Key key = drawKey();
  return key;
}

}  // namespace

uint64_t SipHash13(const Key& key, std::string_view text) {
  sipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
             key.k1 ^ 0x7465646279746573ULL};
  const char* at = text.data();
  const size_t size = text.size();
  const char* wordsEnd = at + (size & ~size_t{7});
  for (; at != wordsEnd; at += 8) s.absorb(loadLittleEndian(at));
  // The last word: the tail's bytes, little-endian, under the length's low
  // byte. They are read in at most three loads, never past the text's end:
  // the 8 bytes that end the text, shifted (by two shifts, so that a text
  // without a tail shifts all out without a branch on it); or two
  // overlapping 4-byte words; or the first, middle and last byte. A loop of
  // as many steps as the tail has bytes, whose count varies from key to key,
  // took some 30% of hashing texts of up to 24 bytes.
  const size_t tail = size & 7;
  uint64_t last = 0;
  if (size >= 8) {
    last = (loadLittleEndian(text.data() + size - 8) >> 1) >> (63 - 8 * tail);
  } else if (tail >= 4) {
    last = loadLittleEndian32(at) | loadLittleEndian32(at + tail - 4) << (8 * (tail - 4));
  } else if (tail > 0) {
    auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i); };
    last = byte(0) | byte(tail / 2) | byte(tail - 1);
  }
  s.absorb(last | static_cast<uint64_t>(size) << 56);
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

uint64_t Hash(std::string_view text) { return SipHash13(processKey(), text); }

ScopedKeyForTesting::ScopedKeyForTesting(Key key) : saved_(processKey()) { processKey() = key; }

ScopedKeyForTesting::~ScopedKeyForTesting() { processKey() = saved_; }

}  // namespace corvane::keyedhash
