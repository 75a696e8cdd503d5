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
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// Where a key form starts a word: at the start of the text or after a
// character that is not an ASCII letter or digit (an underscore, a sign, a
// blank, a slash, anything outside ASCII). A class of the Unicode letters,
// marks and digits would also spare the rare word with a non-ASCII letter
// before a prefix, but compiling it costs each matcher about 1.5 ms.
constexpr std::string_view keyWordStart = "(?:^|[^A-Za-z0-9])";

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

// The word with each ASCII letter as a class of its two cases, for the key
// pattern, which is compiled as written.
std::string anyCase(std::string_view word) {
  std::string out;
  for (char c : word) {
    if (c >= 'a' && c <= 'z') {
      out += {'[', static_cast<char>(c - 'a' + 'A'), c, ']'};
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The counted characters of the issued shapes are most of what compiling a
// matcher costs, so a shape counts the characters that set it apart from words
// (a fine-grained token's first part, a key's marker) rather than its whole
// length: counting all of them cost each matcher some 0.35 ms more.
//
// The key and token forms. A form that starts a word with its prefix in the
// case its vendor issues it counts in its structure and any length; anywhere
// else (glued to a letter or digit before it, or with its prefix in another
// case) it counts only in the shape its vendor issues: a body of an issued
// credential's length. The prefix letters end or start ordinary words
// (laughs_test, highs_report, jquery.honeyjar, task-runner, CMAKE_GHS_), which
// are no keys, while a key glued to a word (xsk-proj-..., keyAKIA...) still is
// one. The issued shapes:
//   - GitHub classic: "gh" and a kind letter, "_", 36 base62 characters
//     (30 random and a 6-character checksum);
//   - GitHub fine-grained: "github_pat_", 22 characters and "_" (59 more
//     follow);
//   - Slack: "xox" and a kind letter, "-", the numeric team id, "-", then at
//     least 24 characters (a bot token's last part has 24, a user token's
//     further ids and hexadecimal part more);
//   - GitLab: "glpat-" and 20 characters;
//   - JSON web token: a header of at least 19 characters (the shortest,
//     {"alg":"none"}, has 19), a payload that is an encoded object too
//     ("eyJ"), and a signature;
//   - OpenAI-style key: "sk-", 20 letters or digits and the marker "T3BlbkFJ"
//     (20 more follow), or "sk-proj-" and at least 40 characters (issued
//     project keys run far longer);
//   - AWS access key id: "AKIA" or "ASIA" and 16 letters or digits, in one case
//     throughout, found anywhere (so also glued on either side); a word of
//     mixed case such as AsiaPacificRegionalOffice is no id.
struct keyForm {
  std::string atWordStart;  // after keyWordStart, compared as written
  std::string issued;       // anywhere
};

std::vector<keyForm> keyForms(std::string_view openAIBody) {
  constexpr std::string_view base62 = "[A-Za-z0-9]";
  constexpr std::string_view jwtPart = "[A-Za-z0-9_-]";
  return {
      {"github_pat_[A-Za-z0-9_]+", cat({anyCase("github_pat_"), base62, "{22}_"})},
      {"gh[pousr]_[A-Za-z0-9_]+", cat({anyCase("gh"), "[PpOoUuSsRr]_", base62, "{36}"})},
      {"xox[abprs]-[A-Za-z0-9-]+", cat({anyCase("xox"), "[AaBbPpRrSs]-[0-9]+-[A-Za-z0-9-]{24}"})},
      {"glpat-[A-Za-z0-9_-]+", cat({anyCase("glpat-"), "[A-Za-z0-9_-]{20}"})},
      {R"re(eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+)re",
       cat({anyCase("eyj"), jwtPart, "{16,}\\.", anyCase("eyj"), jwtPart, "*\\.", jwtPart, "+"})},
      {cat({"sk-", openAIBody}),
       cat({anyCase("sk-"), "(?:", anyCase("proj-"), "[A-Za-z0-9_-]{40}|", base62, "{20}", anyCase("t3blbkfj"), ")"})},
      {"", "(?:AKIA|ASIA)[A-Z0-9]{16}|(?:akia|asia)[a-z0-9]{16}"},
  };
}

// The key pattern, compiled as written: the forms at a word start, then each
// issued shape.
std::string keyBody(std::string_view openAIBody) {
  std::vector<std::string> starts;
  std::vector<std::string> alts = {""};
  for (keyForm& form : keyForms(openAIBody)) {
    if (!form.atWordStart.empty()) starts.push_back(std::move(form.atWordStart));
    alts.push_back(std::move(form.issued));
  }
  alts[0] = cat({keyWordStart, "(?:", join(starts), ")"});
  return join(alts);
}

// The OpenAI-style key after its prefix at a word start: in text 10 body
// characters; in a path 16, or 10 after the project marker.
constexpr std::string_view textKeyBody = "(?:proj-)?[A-Za-z0-9_-]{10,}";
constexpr std::string_view pathKeyBody = "(?:proj-[A-Za-z0-9_-]{10,}|[A-Za-z0-9_-]{16,})";

// The credential header, assignment and private key alternatives.
std::vector<std::string> contextAlternatives() {
  const std::string sep(separator);
  return {
      cat({"authorization", quoteMarker, sep, "*:", sep, "*[^\\r\\n]+"}),
      cat({"bearer", sep, "+[A-Za-z0-9._~+/=-]{8,}"}),
      cat({credentialNames, quoteMarker, sep, "*[=:]", sep, "*", nonBlank, "+"}),
      "-----BEGIN [A-Z ]*PRIVATE KEY-----",
  };
}

// An AWS secret access key assignment: the key's name (also inside
// aws_secret_access_key or SecretAccessKey), an optional quote marker, blanks,
// an equals sign or a colon, blanks, an optional opening quote and the
// forty-character key.
std::string awsSecretAccessKeyAssignment() {
  const std::string sep(separator);
  return cat({"secret[-_]?access[-_]?key", quoteMarker, sep, "*[=:]", sep, "*", quoteMarker, "[A-Za-z0-9/+]{40}"});
}

// The credential names, headers and markers, compiled ignoring case; text and
// paths share them.
const std::string& credentialBody() {
  static const std::string body = [] {
    std::vector<std::string> alts = contextAlternatives();
    alts.push_back(awsSecretAccessKeyAssignment());
    return join(alts);
  }();
  return body;
}

const std::string& textKeys() {
  static const std::string body = keyBody(textKeyBody);
  return body;
}

RE2::Options patternOptions() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

const RE2& valueMatcher() {
  static const RE2 re("(?i:" + credentialBody() + ")|" + textKeys() + "|" + std::string(urlUserInfoPattern),
                      patternOptions());
  return internal::Checked(re);
}

const RE2& tokenMatcher() {
  static const RE2 re("(?i:" + credentialBody() + ")|" + textKeys(), patternOptions());
  return internal::Checked(re);
}

const RE2& urlMatcher() {
  static const RE2 re(std::string(urlUserInfoPattern), patternOptions());
  return internal::Checked(re);
}

const RE2& pathMatcher() {
  static const RE2 re(std::string(urlUserInfoPattern) + "|(?i:" + credentialBody() + ")|" + keyBody(pathKeyBody),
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
// key marker, a vendor token prefix or "://" (the secret access key assignment
// holds "secret"). Each is at least three bytes long; the two-letter prefix "gh"
// of the short vendor tokens is spelled out with the letters that must follow it.
constexpr std::array<std::string_view, 20> secretLiterals = {
    "authorization", "bearer", "token", "api", "pass",   "secret", "-----begin", "github_pat_", "ghp",  "gho",
    "ghu",           "ghs",    "ghr",   "xox", "glpat-", "eyj",    "sk-",        "://",         "akia", "asia"};

// Whether one of the literals of `candidates` (one bit per literal) starts at
// `at`, ignoring ASCII case.
bool literalAt(std::string_view text, size_t at, uint32_t candidates) {
  for (; candidates != 0; candidates &= candidates - 1) {
    const std::string_view literal = secretLiterals[std::countr_zero(candidates)];
    if (text.size() - at < literal.size()) continue;
    size_t k = 0;
    while (k < literal.size() && asciiLower(text[at + k]) == literal[k]) ++k;
    if (k == literal.size()) return true;
  }
  return false;
}

// For each of a literal's first three bytes, one bit per literal that has the
// byte there (an ASCII letter in either case). The first table also marks the
// bytes that end plain text (isPlainASCII) with a bit the other two never set,
// so the three words of a position, taken together, name only literals.
constexpr uint32_t notPlainBit = uint32_t{1} << 31;
static_assert(secretLiterals.size() < 31);

struct literalTables {
  std::array<uint32_t, 256> at[3];
};

const literalTables& literalBytes() {
  static const literalTables tables = [] {
    literalTables t{};
    for (size_t j = 0; j < secretLiterals.size(); ++j) {
      for (size_t k = 0; k < 3; ++k) {
        const auto c = static_cast<unsigned char>(secretLiterals[j][k]);
        t.at[k][c] |= uint32_t{1} << j;
        if (c >= 'a' && c <= 'z') t.at[k][c - 'a' + 'A'] |= uint32_t{1} << j;
      }
    }
    for (int b = 0; b < 256; ++b) {
      if (b < 0x20 || b >= 0x7F || b == '\\') t.at[0][b] |= notPlainBit;
    }
    return t;
  }();
  return tables;
}

// What one pass over a text tells the credential, token and path tests.
enum class plainScan {
  notPlain,        // not plain ASCII (isPlainASCII is false)
  withoutLiteral,  // plain ASCII without any of the literals
  mayHoldLiteral,  // plain ASCII that holds one
};

// isPlainASCII and the search for a literal in one pass, eight positions at a
// time: each position looks its three bytes up in the tables, and only a
// position whose three bytes begin a literal gets a closer look. Without this
// pass, with every plain text matched by the pattern, a secret scan of a 21 MB
// inventory takes 1.2 times as long and a 6 MB requirement source admission
// 1.07 times.
plainScan scanPlain(std::string_view text) {
  const literalTables& t = literalBytes();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  for (; i + 10 <= n; i += 8) {
    uint32_t seen = 0;
    uint32_t starts = 0;
    for (size_t k = i; k < i + 8; ++k) {
      const uint32_t first = t.at[0][p[k]];
      seen |= first;
      starts |= first & t.at[1][p[k + 1]] & t.at[2][p[k + 2]];
    }
    if ((seen & notPlainBit) != 0) return plainScan::notPlain;
    if (starts == 0) continue;
    for (size_t k = i; k < i + 8; ++k) {
      if (literalAt(text, k, t.at[0][p[k]] & t.at[1][p[k + 1]] & t.at[2][p[k + 2]])) {
        return isPlainASCII(text.substr(i + 8)) ? plainScan::mayHoldLiteral : plainScan::notPlain;
      }
    }
  }
  for (; i < n; ++i) {
    const uint32_t first = t.at[0][p[i]];
    if ((first & notPlainBit) != 0) return plainScan::notPlain;
    if (i + 2 < n && literalAt(text, i, first & t.at[1][p[i + 1]] & t.at[2][p[i + 2]])) {
      return isPlainASCII(text.substr(i + 1)) ? plainScan::mayHoldLiteral : plainScan::notPlain;
    }
  }
  return plainScan::withoutLiteral;
}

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
  return {credentialBody(), std::string(urlUserInfoPattern), textKeys()};
}

}  // namespace corvane::admit
