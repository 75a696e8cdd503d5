// The secret-like text detector and the redaction of shown text.
//
// A text is matched as written, then without its hidden scalars (the unsafe scalars
// and every default-ignorable code point), then after each round of backslash-escape
// decoding, so that a credential hidden behind invisible characters or behind layers
// of JSON string escaping is still found. Text whose escapes are still unfolding
// after the last round counts as secret-like. Every secret-like test runs through
// matchesNormalizedSecret; the text a caller admits is never changed.

#include <re2/re2.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/admit/builtin_pattern.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::admit {
namespace {

// One white-space character, literal or written as an escape.
constexpr std::string_view separator =
    R"re((?:[\t\n\v\f\r \x85\p{Zs}\p{Zl}\p{Zp}]|\\+[ntrfv]|\\+u(?:000[9a-d]|0020|0085|00a0|202[89])))re";
// Optional closing quote of a JSON key, escaped any number of times or not at all.
constexpr std::string_view quoteMarker = R"re((?:\\*["'])?)re";
// Anything but literal white space.
constexpr std::string_view nonBlank = R"re([^\t\n\v\f\r \x85\p{Zs}\p{Zl}\p{Zp}])re";
constexpr std::string_view credentialNames = "(?:access[-_]?token|api[-_]?key|pass(?:word|wd)|secret|token)";

constexpr std::string_view urlUserInfoPattern =
    R"re([A-Za-z][A-Za-z0-9+.-]*://[^/\t\n\v\f\r \x85\p{Zs}\p{Zl}\p{Zp}:@]+:[^/\t\n\v\f\r \x85\p{Zs}\p{Zl}\p{Zp}@]+@)re";

// Vendor token forms shared by the value and the path patterns.
constexpr std::string_view githubFineGrainedToken = "github_pat_[A-Za-z0-9_]+";
constexpr std::string_view githubToken = "gh[pousr]_[A-Za-z0-9_]+";
constexpr std::string_view slackToken = "xox[abprs]-[A-Za-z0-9-]+";
constexpr std::string_view gitlabToken = "glpat-[A-Za-z0-9_-]+";
constexpr std::string_view jsonWebToken = R"re(eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+)re";

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('|');
    out.append(parts[i]);
  }
  return out;
}

// The credential header, assignment and private key alternatives; the path
// patterns use them exactly as the value pattern does.
std::vector<std::string> contextAlternatives() {
  const std::string sep(separator);
  return {
      cat({"authorization", quoteMarker, sep, "*:", sep, "*[^\\r\\n]+"}),
      cat({"bearer", sep, "+[A-Za-z0-9._~+/=-]{8,}"}),
      cat({credentialNames, quoteMarker, sep, "*[=:]", sep, "*", nonBlank, "+"}),
      "-----BEGIN [A-Z ]*PRIVATE KEY-----",
  };
}

const std::string& secretValueBody() {
  static const std::string body = [] {
    std::vector<std::string> alts = contextAlternatives();
    alts.emplace_back(githubFineGrainedToken);
    alts.emplace_back(githubToken);
    alts.emplace_back(slackToken);
    alts.emplace_back(gitlabToken);
    alts.emplace_back(jsonWebToken);
    alts.emplace_back("sk-(?:proj-)?[A-Za-z0-9_-]{10,}");
    return join(alts);
  }();
  return body;
}

std::string secretPathContextBody() { return join(contextAlternatives()); }

std::string secretPathTokenBody() {
  const std::string tokens = join({std::string(githubFineGrainedToken), std::string(githubToken),
                                   std::string(slackToken), std::string(gitlabToken), std::string(jsonWebToken),
                                   "sk-proj-[A-Za-z0-9_-]{10,}", "sk-[A-Za-z0-9_-]{16,}"});
  return "(?:^|[^A-Za-z0-9_])(?:" + tokens + ")(?:$|[^A-Za-z0-9_])";
}

RE2::Options patternOptions() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

const RE2& valueMatcher() {
  static const RE2 re("(?i:" + secretValueBody() + ")|" + std::string(urlUserInfoPattern), patternOptions());
  return internal::Checked(re);
}

const RE2& tokenMatcher() {
  static const RE2 re("(?i:" + secretValueBody() + ")", patternOptions());
  return internal::Checked(re);
}

const RE2& urlMatcher() {
  static const RE2 re(std::string(urlUserInfoPattern), patternOptions());
  return internal::Checked(re);
}

const RE2& pathMatcher() {
  static const RE2 re(
      std::string(urlUserInfoPattern) + "|(?i:" + secretPathContextBody() + ")|(?i:" + secretPathTokenBody() + ")",
      patternOptions());
  return internal::Checked(re);
}

bool matches(std::string_view text, const RE2& matcher) { return RE2::PartialMatch(text, matcher); }

// A scalar that shows as nothing or is unsafe to show: the secret test looks through it.
bool isHiddenScalar(int32_t value) {
  return unicodepolicy::IsUnsafeScalar(value) || unicodepolicy::IsDefaultIgnorable(value);
}

std::string withoutHiddenScalars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unicodepolicy::Scalar sc = unicodepolicy::NextScalar(text, i);
    if (!isHiddenScalar(sc.value)) {
      if (sc.valid) {
        out.append(text.substr(i, sc.size));
      } else {
        unicodepolicy::AppendUTF8(out, 0xFFFD);
      }
    }
    i += sc.size;
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when four hexadecimal digits follow position `pos` (exclusive).
bool hasSecretUnicodeUnit(std::string_view text, size_t pos) {
  if (text.size() < pos + 5) return false;
  for (size_t k = pos + 1; k <= pos + 4; ++k) {
    if (hexDigit(text[k]) < 0) return false;
  }
  return true;
}

// The 16-bit code unit of the four hexadecimal digits after `pos`.
uint32_t decodeSecretUnicodeUnit(std::string_view text, size_t pos) {
  uint32_t unit = 0;
  for (size_t k = pos + 1; k <= pos + 4; ++k) unit = unit * 16 + static_cast<uint32_t>(hexDigit(text[k]));
  return unit;
}

// Writes the scalar of a non-surrogate code unit, or a lone surrogate's escape
// as it was written (it has no UTF-8 form).
void decodeSecretUnicodeScalar(uint32_t unit, std::string_view written, std::string& out) {
  if (unit >= 0xD800 && unit <= 0xDFFF) {
    out.append(written);
  } else {
    unicodepolicy::AppendUTF8(out, static_cast<int32_t>(unit));
  }
}

// One left-to-right round of backslash-escape decoding.
std::string decodeEscapedSecretText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && text[j] == '\\') ++j;
    const size_t run = j - i;
    out.append(run / 2, '\\');
    i = j;
    if (run % 2 == 0) continue;
    // The last backslash of the run escapes the character at j.
    if (j == n) {
      out.push_back('\\');
      break;
    }
    const char c = text[j];
    if (c == 'u' && hasSecretUnicodeUnit(text, j)) {
      const uint32_t unit = decodeSecretUnicodeUnit(text, j);
      if (unit >= 0xD800 && unit <= 0xDBFF && j + 10 < n && text[j + 5] == '\\' && text[j + 6] == 'u' &&
          hasSecretUnicodeUnit(text, j + 6)) {
        const uint32_t low = decodeSecretUnicodeUnit(text, j + 6);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          unicodepolicy::AppendUTF8(out, static_cast<int32_t>(0x10000 + (((unit - 0xD800) << 10) | (low - 0xDC00))));
          i = j + 11;
          continue;
        }
      }
      decodeSecretUnicodeScalar(unit, text.substr(j - 1, 6), out);
      i = j + 5;
      continue;
    }
    switch (c) {
      case '"':
      case '/':
        out.push_back(c);
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'v':
        out.push_back('\v');
        break;
      default:
        // Not an escape: keep the backslash and read the character normally.
        out.push_back('\\');
        continue;
    }
    i = j + 1;
  }
  return out;
}

// The whole test: the pattern on the text, on the text without its hidden
// scalars and on each round of escape decoding.
bool matchesUnfiltered(std::string_view value, const RE2& matcher) {
  // RE2 reads only well-formed UTF-8; an undecodable byte reads as U+FFFD.
  std::string current =
      unicodepolicy::ValidScalarString(value) ? std::string(value) : unicodepolicy::ReplaceInvalidUTF8(value);
  for (int pass = 0;; ++pass) {
    if (matches(current, matcher)) return true;
    std::string visible = withoutHiddenScalars(current);
    if (visible != current && matches(visible, matcher)) return true;
    std::string decoded = decodeEscapedSecretText(visible);
    if (decoded == visible) return false;
    if (pass == maxSecretDecodePasses) return true;  // still unfolding: fail closed
    current = std::move(decoded);
  }
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether any byte of the eight in `x` is zero.
constexpr bool anyZeroByte(uint64_t x) { return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0; }

// Whether the text is printable ASCII without a backslash: no hidden scalar to
// remove, no escape to decode and no byte that case folding could map from
// outside ASCII, so every pattern reads it exactly as written.
bool isPlainASCII(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, sizeof x);
    // A set high bit, a byte below 0x20 (with no high bit set, subtracting 0x20
    // from every byte sets a high bit only when some byte was below 0x20), DEL
    // or a backslash.
    const bool high = (x & 0x8080808080808080ULL) != 0;
    const bool control = ((x - 0x2020202020202020ULL) & ~x & 0x8080808080808080ULL) != 0;
    if (high || control || anyZeroByte(x ^ 0x7F7F7F7F7F7F7F7FULL) || anyZeroByte(x ^ 0x5C5C5C5C5C5C5C5CULL)) {
      return false;
    }
  }
  for (; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b < 0x20 || b >= 0x7F || b == '\\') return false;
  }
  return true;
}

// Literals (in lower case) of which every match of the credential, token and
// path patterns holds one, ignoring ASCII case: a credential name, a header or
// key marker, a vendor token prefix or "://". Each is at least three bytes long;
// the two-letter prefix "gh" of the short vendor tokens is spelled out with the
// letters that must follow it.
constexpr std::array<std::string_view, 18> secretLiterals = {
    "authorization", "bearer", "token", "api", "pass", "secret", "-----begin", "github_pat_", "ghp",
    "gho",           "ghu",    "ghs",   "ghr", "xox",  "glpat-", "eyj",        "sk-",         "://"};

// Three bytes with the ASCII letters in lower case, as one 24-bit key (the first
// byte lowest). On printable ASCII setting bit 0x20 lowers exactly the upper-case
// letters among the bytes a literal can hold; it also maps a few other bytes onto
// others, which costs only a closer look.
constexpr uint64_t foldMask = 0x2020202020202020ULL;

constexpr uint32_t literalKey(std::string_view literal) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(literal[0])) |
          static_cast<uint32_t>(static_cast<unsigned char>(literal[1])) << 8 |
          static_cast<uint32_t>(static_cast<unsigned char>(literal[2])) << 16) |
         0x202020u;
}

constexpr uint32_t keySlot(uint64_t key) { return (static_cast<uint32_t>(key & 0xFFFFFFu) * 0x9E3779B1u) >> 16; }

// One bit per hashed key slot: set for the slots of the literals' first three bytes.
const std::array<uint64_t, 1024>& literalSlots() {
  static const std::array<uint64_t, 1024> slots = [] {
    std::array<uint64_t, 1024> table{};
    for (std::string_view literal : secretLiterals) {
      const uint32_t slot = keySlot(literalKey(literal));
      table[slot >> 6] |= uint64_t{1} << (slot & 63);
    }
    return table;
  }();
  return slots;
}

// Whether one of the literals starts at `at` (ignoring ASCII case).
bool literalAt(std::string_view text, size_t at) {
  for (std::string_view literal : secretLiterals) {
    if (text.size() - at < literal.size()) continue;
    size_t k = 0;
    while (k < literal.size() && asciiLower(text[at + k]) == literal[k]) ++k;
    if (k == literal.size()) return true;
  }
  return false;
}

// Whether plain ASCII text (isPlainASCII) from position `from` on may match the
// credential, token or path pattern: a look-up of every three consecutive
// bytes, six of them from each eight-byte load, and a closer look only where the
// three bytes may begin a literal.
bool mayHoldSecretLiteralFrom(std::string_view text, size_t from) {
  const std::array<uint64_t, 1024>& slots = literalSlots();
  const char* p = text.data();
  const size_t n = text.size();
  auto hit = [&](uint64_t key) {
    const uint32_t slot = keySlot(key);
    return ((slots[slot >> 6] >> (slot & 63)) & 1u) != 0;
  };
  size_t i = from;
  for (; i + 8 <= n; i += 6) {
    uint64_t x;
    std::memcpy(&x, p + i, sizeof x);
    x |= foldMask;
    if (hit(x) | hit(x >> 8) | hit(x >> 16) | hit(x >> 24) | hit(x >> 32) | hit(x >> 40)) {
      for (size_t k = i; k < i + 6; ++k) {
        if (literalAt(text, k)) return true;
      }
    }
  }
  for (; i + 3 <= n; ++i) {
    const uint64_t key = static_cast<uint64_t>(static_cast<unsigned char>(p[i])) |
                         static_cast<uint64_t>(static_cast<unsigned char>(p[i + 1])) << 8 |
                         static_cast<uint64_t>(static_cast<unsigned char>(p[i + 2])) << 16;
    if (hit(key | 0x202020u) && literalAt(text, i)) return true;
  }
  return false;
}

// What one pass over a text tells the credential, token and path tests.
enum class plainScan {
  notPlain,        // not plain ASCII (isPlainASCII is false)
  withoutLiteral,  // plain ASCII without any of the literals
  mayHoldLiteral,  // plain ASCII that may hold one
};

bool mayHoldSecretLiteral(std::string_view text);

plainScan scanPlainInTwoPasses(std::string_view text) {
  if (!isPlainASCII(text)) return plainScan::notPlain;
  return mayHoldSecretLiteral(text) ? plainScan::mayHoldLiteral : plainScan::withoutLiteral;
}

#if defined(__x86_64__)
// The literals in eight groups for the sixteen-position look-up, by their
// index in secretLiterals: literals of a group share the first bytes where
// possible, so that few other byte triples pass for one of them.
constexpr std::array<uint8_t, secretLiterals.size()> literalGroup = {
    1,  // authorization
    2,  // bearer
    3,  // token
    7,  // api
    4,  // pass
    5,  // secret
    6,  // -----begin
    6,  // github_pat_
    0,  // ghp
    0,  // gho
    0,  // ghu
    0,  // ghs
    0,  // ghr
    7,  // xox
    0,  // glpat-
    7,  // eyj
    5,  // sk-
    6,  // ://
};

// Whether one of the literals of the groups in `groups` (one bit per group)
// starts at `at`, ignoring ASCII case.
bool literalOfGroupsAt(std::string_view text, size_t at, unsigned groups) {
  for (size_t j = 0; j < secretLiterals.size(); ++j) {
    if (((groups >> literalGroup[j]) & 1u) == 0) continue;
    const std::string_view literal = secretLiterals[j];
    if (text.size() - at < literal.size()) continue;
    size_t k = 0;
    while (k < literal.size() && asciiLower(text[at + k]) == literal[k]) ++k;
    if (k == literal.size()) return true;
  }
  return false;
}

// For each of the first three bytes of a literal, the groups allowed by the low
// and by the high half of the (folded) byte.
struct nibbleTables {
  alignas(16) uint8_t low[3][16];
  alignas(16) uint8_t high[3][16];
};

const nibbleTables& literalNibbles() {
  static const nibbleTables tables = [] {
    nibbleTables t{};
    for (size_t j = 0; j < secretLiterals.size(); ++j) {
      for (size_t k = 0; k < 3; ++k) {
        const auto c = static_cast<uint8_t>(static_cast<unsigned char>(secretLiterals[j][k]) | 0x20);
        t.low[k][c & 0x0F] |= static_cast<uint8_t>(1u << literalGroup[j]);
        t.high[k][c >> 4] |= static_cast<uint8_t>(1u << literalGroup[j]);
      }
    }
    return t;
  }();
  return tables;
}

// mayHoldSecretLiteralFrom(text, 0), sixteen positions at a time: for each of
// the three bytes at a position, the groups its two halves allow are looked up
// with a byte shuffle, and a position stays a candidate while one group allows
// all three.
__attribute__((target("ssse3"))) bool mayHoldSecretLiteralSSSE3(std::string_view text) {
  const nibbleTables& t = literalNibbles();
  const char* p = text.data();
  const size_t n = text.size();
  const __m128i fold = _mm_set1_epi8(0x20);
  const __m128i half = _mm_set1_epi8(0x0F);
  __m128i low[3], high[3];
  for (int k = 0; k < 3; ++k) {
    low[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(t.low[k]));
    high[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(t.high[k]));
  }
  size_t i = 0;
  for (; i + 18 <= n; i += 16) {
    __m128i groups = _mm_set1_epi8(static_cast<char>(0xFF));
    for (int k = 0; k < 3; ++k) {
      const __m128i v = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k)), fold);
      const __m128i lo = _mm_shuffle_epi8(low[k], _mm_and_si128(v, half));
      const __m128i hi = _mm_shuffle_epi8(high[k], _mm_and_si128(_mm_srli_epi16(v, 4), half));
      groups = _mm_and_si128(groups, _mm_and_si128(lo, hi));
    }
    unsigned candidates =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(groups, _mm_setzero_si128()))) & 0xFFFFu;
    if (candidates == 0) continue;
    alignas(16) uint8_t allowed[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(allowed), groups);
    for (; candidates != 0; candidates &= candidates - 1) {
      const auto at = static_cast<size_t>(__builtin_ctz(candidates));
      if (literalOfGroupsAt(text, i + at, allowed[at])) return true;
    }
  }
  return mayHoldSecretLiteralFrom(text, i);
}

bool mayHoldSecretLiteral(std::string_view text) {
  static const bool shuffle = [] {
    __builtin_cpu_init();  // the test may run before the feature table is set up
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return shuffle ? mayHoldSecretLiteralSSSE3(text) : mayHoldSecretLiteralFrom(text, 0);
}

// isPlainASCII and mayHoldSecretLiteral in one pass from position `from` on, of
// which the bytes before are plain and hold no literal start, thirty-two
// positions at a time: the plain test on the bytes of the block and the literal
// look-up of mayHoldSecretLiteralSSSE3 on the three bytes at each position. A
// byte that is not plain ends the pass; a literal found sends the rest of the
// text through isPlainASCII.
__attribute__((target("avx2"))) plainScan scanPlainAVX2(std::string_view text, size_t from) {
  const nibbleTables& t = literalNibbles();
  const char* p = text.data();
  const size_t n = text.size();
  const __m256i fold = _mm256_set1_epi8(0x20);
  const __m256i half = _mm256_set1_epi8(0x0F);
  const __m256i space = _mm256_set1_epi8(0x20);
  const __m256i del = _mm256_set1_epi8(0x7F);
  const __m256i backslash = _mm256_set1_epi8('\\');
  __m256i low[3], high[3];
  for (int k = 0; k < 3; ++k) {
    low[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.low[k])));
    high[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.high[k])));
  }
  size_t i = from;
  for (; i + 34 <= n; i += 32) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    // A signed byte below 0x20 is a control byte or has its high bit set.
    const __m256i bad =
        _mm256_or_si256(_mm256_cmpgt_epi8(space, first),
                        _mm256_or_si256(_mm256_cmpeq_epi8(first, del), _mm256_cmpeq_epi8(first, backslash)));
    if (!_mm256_testz_si256(bad, bad)) return plainScan::notPlain;
    __m256i groups = _mm256_set1_epi8(static_cast<char>(0xFF));
    for (int k = 0; k < 3; ++k) {
      const __m256i v =
          _mm256_or_si256(k == 0 ? first : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + k)), fold);
      const __m256i lo = _mm256_shuffle_epi8(low[k], _mm256_and_si256(v, half));
      const __m256i hi = _mm256_shuffle_epi8(high[k], _mm256_and_si256(_mm256_srli_epi16(v, 4), half));
      groups = _mm256_and_si256(groups, _mm256_and_si256(lo, hi));
    }
    auto candidates = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(groups, _mm256_setzero_si256())));
    if (candidates == 0) continue;
    alignas(32) uint8_t allowed[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(allowed), groups);
    for (; candidates != 0; candidates &= candidates - 1) {
      const auto at = static_cast<size_t>(__builtin_ctz(candidates));
      if (literalOfGroupsAt(text, i + at, allowed[at])) {
        return isPlainASCII(text.substr(i + 32)) ? plainScan::mayHoldLiteral : plainScan::notPlain;
      }
    }
  }
  if (!isPlainASCII(text.substr(i))) return plainScan::notPlain;
  return mayHoldSecretLiteralFrom(text, i) ? plainScan::mayHoldLiteral : plainScan::withoutLiteral;
}

// For each of the first three bytes of a literal, the groups that allow each
// byte value (with bit 0x20 set, as the look-up sets it).
struct byteTables {
  alignas(64) uint8_t at[3][128];
};

const byteTables& literalBytes() {
  static const byteTables tables = [] {
    byteTables t{};
    for (size_t j = 0; j < secretLiterals.size(); ++j) {
      for (size_t k = 0; k < 3; ++k) {
        const auto c = static_cast<uint8_t>(static_cast<unsigned char>(secretLiterals[j][k]) | 0x20);
        t.at[k][c & 0x7F] |= static_cast<uint8_t>(1u << literalGroup[j]);
      }
    }
    return t;
  }();
  return tables;
}

// scanPlainAVX2 sixty-four positions at a time, where each of the three bytes at
// a position looks its groups up in a table of all 128 byte values at once; the
// rest of the text goes on through scanPlainAVX2.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) plainScan scanPlainAVX512(std::string_view text) {
  const byteTables& t = literalBytes();
  const char* p = text.data();
  const size_t n = text.size();
  const __m512i fold = _mm512_set1_epi8(0x20);
  const __m512i space = _mm512_set1_epi8(0x20);
  const __m512i del = _mm512_set1_epi8(0x7F);
  const __m512i backslash = _mm512_set1_epi8('\\');
  __m512i low[3], high[3];
  for (int k = 0; k < 3; ++k) {
    low[k] = _mm512_load_si512(t.at[k]);
    high[k] = _mm512_load_si512(t.at[k] + 64);
  }
  size_t i = 0;
  for (; i + 66 <= n; i += 64) {
    const __m512i first = _mm512_loadu_si512(p + i);
    // A signed byte below 0x20 is a control byte or has its high bit set.
    const __mmask64 bad = _mm512_cmplt_epi8_mask(first, space) | _mm512_cmpeq_epi8_mask(first, del) |
                          _mm512_cmpeq_epi8_mask(first, backslash);
    if (bad != 0) return plainScan::notPlain;
    // The low seven bits of each byte pick its table entry.
    __m512i groups = _mm512_permutex2var_epi8(low[0], _mm512_or_si512(first, fold), high[0]);
    for (int k = 1; k < 3; ++k) {
      const __m512i v = _mm512_or_si512(_mm512_loadu_si512(p + i + k), fold);
      groups = _mm512_and_si512(groups, _mm512_permutex2var_epi8(low[k], v, high[k]));
    }
    uint64_t candidates = _mm512_test_epi8_mask(groups, groups);
    if (candidates == 0) continue;
    alignas(64) uint8_t allowed[64];
    _mm512_store_si512(allowed, groups);
    for (; candidates != 0; candidates &= candidates - 1) {
      const auto at = static_cast<size_t>(__builtin_ctzll(candidates));
      if (literalOfGroupsAt(text, i + at, allowed[at])) {
        return isPlainASCII(text.substr(i + 64)) ? plainScan::mayHoldLiteral : plainScan::notPlain;
      }
    }
  }
  return scanPlainAVX2(text, i);
}

plainScan scanPlain(std::string_view text) {
  enum class width { narrow, avx2, avx512 };
  static const width wide = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) return width::avx512;
    return __builtin_cpu_supports("avx2") ? width::avx2 : width::narrow;
  }();
  switch (wide) {
    case width::avx512:
      return scanPlainAVX512(text);
    case width::avx2:
      return scanPlainAVX2(text, 0);
    case width::narrow:
      break;
  }
  return scanPlainInTwoPasses(text);
}
#else
bool mayHoldSecretLiteral(std::string_view text) { return mayHoldSecretLiteralFrom(text, 0); }

plainScan scanPlain(std::string_view text) { return scanPlainInTwoPasses(text); }
#endif

bool matchesNormalizedSecret(std::string_view value, const RE2& matcher) {
  // Common case: nothing to remove and nothing to decode, so one match decides,
  // and text without any literal the pattern needs does not need the match.
  if (&matcher == &urlMatcher()) {
    if (isPlainASCII(value)) return value.find("://") != std::string_view::npos && matches(value, matcher);
  } else {
    switch (scanPlain(value)) {
      case plainScan::withoutLiteral:
        return false;
      case plainScan::mayHoldLiteral:
        return matches(value, matcher);
      case plainScan::notPlain:
        break;
    }
  }
  if (value.find('\\') == std::string_view::npos && !unicodepolicy::ContainsUnsafeScalar(value) &&
      !unicodepolicy::ContainsDefaultIgnorable(value)) {
    return matches(value, matcher);
  }
  return matchesUnfiltered(value, matcher);
}

const RE2& patternMatcher(internal::SecretPattern pattern) {
  switch (pattern) {
    case internal::SecretPattern::Value:
      return valueMatcher();
    case internal::SecretPattern::Path:
      return pathMatcher();
    case internal::SecretPattern::Token:
      return tokenMatcher();
    case internal::SecretPattern::URL:
      break;
  }
  return urlMatcher();
}

}  // namespace

bool internal::MatchesSecretPatternUnfiltered(std::string_view text, SecretPattern pattern) {
  return matchesUnfiltered(text, patternMatcher(pattern));
}

std::vector<int> internal::PlainScanAnswers(std::string_view text) {
  const bool plain = isPlainASCII(text);
  auto answer = [&](bool mayHold) {
    return static_cast<int>(!plain    ? plainScan::notPlain
                            : mayHold ? plainScan::mayHoldLiteral
                                      : plainScan::withoutLiteral);
  };
  std::vector<int> answers = {answer(mayHoldSecretLiteralFrom(text, 0))};
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) answers.push_back(answer(mayHoldSecretLiteralSSSE3(text)));
  if (__builtin_cpu_supports("avx2")) answers.push_back(static_cast<int>(scanPlainAVX2(text, 0)));
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) {
    answers.push_back(static_cast<int>(scanPlainAVX512(text)));
  }
#endif
  return answers;
}

bool ContainsSecretLikeValue(std::string_view text) { return matchesNormalizedSecret(text, valueMatcher()); }

bool ContainsSecretLikePathValue(std::string_view text) { return matchesNormalizedSecret(text, pathMatcher()); }

bool ContainsSecretTokenLikeValue(std::string_view text) { return matchesNormalizedSecret(text, tokenMatcher()); }

bool ContainsURLCredentialValue(std::string_view text) { return matchesNormalizedSecret(text, urlMatcher()); }

bool ContainsReportVisibleUnsafeValue(std::string_view text) {
  return unicodepolicy::ContainsUnsafeScalar(text) || ContainsSecretLikeValue(text);
}

std::string RedactDiagnosticValue(std::string_view text) {
  if (!unicodepolicy::ValidScalarString(text) || ContainsReportVisibleUnsafeValue(text)) {
    return std::string(redactedDiagnosticValue);
  }
  // Well-formed UTF-8: every byte that is not a continuation byte starts a code point.
  size_t runes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (runes == maxDiagnosticRunes) {
      return std::string(text.substr(0, i)) + std::string(truncatedDiagnosticSuffix);
    }
    ++runes;
  }
  return std::string(text);
}

std::string RedactStructuralText(std::string_view text) {
  if (!unicodepolicy::ValidScalarString(text) || unicodepolicy::ContainsUnsafeScalar(text) ||
      ContainsSecretLikeValue(text)) {
    return std::string(redactedDiagnosticValue);
  }
  return std::string(text);
}

std::vector<std::string> SecretLikeValuePatternSources() {
  return {secretValueBody(), std::string(urlUserInfoPattern)};
}

}  // namespace corvane::admit
