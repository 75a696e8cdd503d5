// The secret-like text detector and the redaction of shown text.
//
// A text is matched as written, then without its hidden scalars (the unsafe scalars
// and every default-ignorable code point), then after each round of backslash-escape
// decoding, so that a credential hidden behind invisible characters or behind layers
// of JSON string escaping is still found. Text whose escapes are still unfolding
// after the last round counts as secret-like. Every secret-like test runs through
// matchesNormalizedSecret; the text a caller admits is never changed.
//
// A version of a text is read once, for the literal anchors of every form, and a
// form's pattern runs only where one of its anchors stands, anchored there: one
// pattern of every form searched from every byte builds automaton states faster
// than RE2 keeps them on text that nearly matches (32 MB of near misses took
// 16 s), while the anchored forms cost what reading the text does.

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/admit/builtin_pattern.h"
#include "internal/kernel/admit/secretforms.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::admit {
namespace {

using internal::AnyCase;
using internal::Category;
using internal::Char;
using internal::Chars;
using internal::Class;
using internal::ClassItem;
using internal::FormNode;
using internal::Group;
using internal::Literal;
using internal::Range;
using internal::Repeat;
using internal::Sequence;

[[noreturn]] void secretFormFault(const std::string& what) {
  std::fprintf(stderr, "invalid built-in secret form: %s\n", what.c_str());
  std::exit(2);
}

// The classes the forms are written with.
std::vector<ClassItem> items(std::initializer_list<std::vector<ClassItem>> parts) {
  std::vector<ClassItem> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
const std::vector<ClassItem> upper = {Range('A', 'Z')};
const std::vector<ClassItem> lower = {Range('a', 'z')};
const std::vector<ClassItem> digits = {Range('0', '9')};
// Literal white space: the characters the separator matches as they stand.
std::vector<ClassItem> whiteSpace() {
  return items({Chars("\t\n\v\f\r "), {Char(0x85), Category("Zs"), Category("Zl"), Category("Zp")}});
}
FormNode base62() { return Class(items({upper, lower, digits})); }
// The class of a JSON web token's three parts (and of most key bodies).
FormNode jwtPart() { return Class(items({upper, lower, digits, Chars("_-")})); }

// One white-space character, literal or written as an escape.
FormNode separator() {
  const FormNode backslashes = Repeat(Literal("\\"), 1, -1);
  return Group(internal::Alternation({
      Class(whiteSpace()),
      Sequence({backslashes, Class(Chars("ntrfv"))}),
      Sequence({backslashes, Literal("u"),
                Group(internal::Alternation({Sequence({Literal("000"), Class({Char('9'), Range('a', 'd')})}),
                                             Literal("0020"), Literal("0085"), Literal("00a0"),
                                             Sequence({Literal("202"), Class(Chars("89"))})}))}),
  }));
}
// Optional closing quote of a JSON key, escaped any number of times or not at all.
FormNode quoteMarker() { return Repeat(Group(Sequence({Repeat(Literal("\\"), 0, -1), Class(Chars("\"'"))})), 0, 1); }
// Anything but literal white space.
FormNode nonBlank() { return Class(whiteSpace(), true); }
FormNode anySeparators() { return Repeat(separator(), 0, -1); }
FormNode optionalJoin() { return Repeat(Class(Chars("-_")), 0, 1); }
FormNode credentialNames() {
  return Group(internal::Alternation({
      Sequence({Literal("access"), optionalJoin(), Literal("token")}),
      Sequence({Literal("api"), optionalJoin(), Literal("key")}),
      Sequence({Literal("pass"), Group(internal::Alternation({Literal("word"), Literal("wd")}))}),
      Literal("secret"),
      Literal("token"),
  }));
}

// A URL with credentials: a scheme, "://", a user part, a colon, a password
// part and an at-sign. Its match starts at the scheme, before its anchor.
FormNode urlForm() {
  return Sequence({
      Class(items({upper, lower})),
      Repeat(Class(items({upper, lower, digits, Chars("+.-")})), 0, -1),
      Literal("://"),
      Repeat(Class(items({Chars("/"), whiteSpace(), Chars(":@")}), true), 1, -1),
      Literal(":"),
      Repeat(Class(items({Chars("/"), whiteSpace(), Chars("@")}), true), 1, -1),
      Literal("@"),
  });
}

const std::string& urlUserInfoPattern() {
  static const std::string text = internal::PatternText(urlForm());
  return text;
}

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isASCIIAlnum(char c) { return isASCIILetter(c) || (c >= '0' && c <= '9'); }

bool isSchemeByte(char c) { return isASCIIAlnum(c) || c == '+' || c == '.' || c == '-'; }

// The URL form's anchor: the literal after its scheme. The scheme's two parts
// (its first letter, then a run of its characters) are read back from the
// anchor by the detector, so the form must begin with exactly those classes.
std::string urlAnchorOf(const FormNode& form) {
  auto holds = [](const FormNode& cls, bool (*member)(char)) {
    for (int c = 0; c < 256; ++c) {
      bool in = false;
      for (const ClassItem& item : cls.items)
        in = in ||
             (item.category.empty() && item.low <= static_cast<char32_t>(c) && static_cast<char32_t>(c) <= item.high);
      if (cls.negated || in != member(static_cast<char>(c))) return false;
    }
    return true;
  };
  if (form.kind != FormNode::Kind::Sequence || form.parts.size() < 3 || form.parts[0].kind != FormNode::Kind::Class ||
      form.parts[1].kind != FormNode::Kind::Repeat || form.parts[1].least != 0 || form.parts[1].most != -1 ||
      form.parts[1].parts[0].kind != FormNode::Kind::Class || form.parts[2].kind != FormNode::Kind::Literal ||
      !holds(form.parts[0], isASCIILetter) || !holds(form.parts[1].parts[0], isSchemeByte) ||
      form.parts[2].text.size() < 3) {
    secretFormFault("the URL form does not begin with a scheme and a literal");
  }
  return form.parts[2].text;
}

// Where a key form starts a word. In text: at the start, or after a character
// that is not an ASCII letter or digit (an underscore, a sign, a blank, a slash,
// anything outside ASCII). In a path: at the start, or after a character that is
// not an ASCII letter, digit or underscore, so that a file name holding a key
// prefix after an underscore (tests/test_ghp_import.py, lib/_glpat-helper.js) is
// a name; glued to a word so, a form counts only in its issued shape. A class
// of the Unicode letters, marks and digits would also spare the rare word with a
// non-ASCII letter before a prefix, but compiling it costs each matcher about
// 1.5 ms.
struct wordBoundary {
  bool underscoreJoins;  // whether an underscore before a form joins it to a word

  // What stands before a form at a word start.
  FormNode form() const {
    return Group(internal::Alternation(
        {internal::TextStart(), Class(items({upper, lower, digits, underscoreJoins ? Chars("_") : Chars("")}), true)}));
  }

  // Whether a form starting at byte `at` of `text` starts a word. The byte
  // before it is read alone: a byte of a character outside ASCII is none of
  // the ASCII letters, digits and underscore, as that character is not.
  bool startsWordAt(std::string_view text, size_t at) const {
    if (at == 0) return true;
    const char c = text[at - 1];
    return !isASCIIAlnum(c) && !(underscoreJoins && c == '_');
  }
};

constexpr wordBoundary textBoundary{false};
constexpr wordBoundary pathBoundary{true};

// The forms the detector knows, each a tree from which its anchors are derived:
// texts in lower case of which every match of the form holds one, ignoring
// ASCII case, where the match starts (for a key form at a word start, just
// after the character before it; for the URL form, just after its scheme). The
// anchors are what one pass over a text looks for; a form is tested only where
// one stands, anchored there, and the whole patterns (the adapter's bodies and
// the reference the tests hold the detector to) are the same trees written out.
//
// The counted characters of the issued shapes are most of what compiling a
// matcher costs, so a shape counts the characters that set it apart from words
// (a fine-grained token's first part, a key's marker) rather than its whole
// length: counting all of them cost each matcher some 0.35 ms more.
//
// The key and token forms. A form that starts a word with its prefix in the
// case its vendor issues it counts in its structure and any length; anywhere
// else (glued to a word before it, or with its prefix in another case) it counts
// only in the shape its vendor issues: a body of an issued credential's length.
// The prefix letters end or start ordinary words (laughs_test, highs_report,
// jquery.honeyjar, task-runner, CMAKE_GHS_), which are no keys, while a key
// glued to a word (xsk-proj-..., keyAKIA...) still is one. The issued shapes:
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
//   - AWS access key id: "AKIA" or "ASIA" with its prefix in any case and 16
//     upper-case letters or digits, the body as it is issued, found anywhere (so
//     also glued on either side); a run of lower-case letters after the prefix
//     is a word (plasiacorrelationprofiler), not an id.
struct keyForm {
  bool hasWordStart;     // whether the form also counts at a word start in any length
  FormNode atWordStart;  // after the word boundary, its literals compared as written
  FormNode issued;       // anywhere
  // Whether its parts are runs of jwtPart that can hold its own anchor again
  // (the JSON web token's), which the detector tests once a run.
  bool runsOverAnchor = false;

  // Both, for an anchor at a word start.
  FormNode wordStartOrIssued() const {
    return hasWordStart ? Group(internal::Alternation({atWordStart, issued})) : issued;
  }
};

bool isJWTPartByte(char c) { return isASCIIAlnum(c) || c == '_' || c == '-'; }

// The OpenAI-style key after its prefix at a word start: in text 10 body
// characters; in a path 16, or 10 after the project marker.
FormNode openAIBody(const wordBoundary& boundary) {
  if (!boundary.underscoreJoins) return Sequence({Repeat(Group(Literal("proj-")), 0, 1), Repeat(jwtPart(), 10, -1)});
  return Group(
      internal::Alternation({Sequence({Literal("proj-"), Repeat(jwtPart(), 10, -1)}), Repeat(jwtPart(), 16, -1)}));
}

std::vector<keyForm> keyForms(const wordBoundary& boundary) {
  const FormNode wordChars = Class(items({upper, lower, digits, Chars("_")}));
  const FormNode part = jwtPart();
  return {
      {true, Sequence({Literal("github_pat_"), Repeat(wordChars, 1, -1)}),
       Sequence({AnyCase("github_pat_"), Repeat(base62(), 22, 22), Literal("_")})},
      {true, Sequence({Literal("gh"), Class(Chars("pousr")), Literal("_"), Repeat(wordChars, 1, -1)}),
       Sequence({AnyCase("gh"), Class(Chars("PpOoUuSsRr")), Literal("_"), Repeat(base62(), 36, 36)})},
      {true,
       Sequence({Literal("xox"), Class(Chars("abprs")), Literal("-"),
                 Repeat(Class(items({upper, lower, digits, Chars("-")})), 1, -1)}),
       Sequence({AnyCase("xox"), Class(Chars("AaBbPpRrSs")), Literal("-"), Repeat(Class(digits), 1, -1), Literal("-"),
                 Repeat(Class(items({upper, lower, digits, Chars("-")})), 24, 24)})},
      {true, Sequence({Literal("glpat-"), Repeat(part, 1, -1)}), Sequence({AnyCase("glpat-"), Repeat(part, 20, 20)})},
      {true,
       Sequence(
           {Literal("eyJ"), Repeat(part, 1, -1), Literal("."), Repeat(part, 1, -1), Literal("."), Repeat(part, 1, -1)}),
       Sequence({AnyCase("eyj"), Repeat(part, 16, -1), Literal("."), AnyCase("eyj"), Repeat(part, 0, -1), Literal("."),
                 Repeat(part, 1, -1)}),
       true},
      {true, Sequence({Literal("sk-"), openAIBody(boundary)}),
       Sequence({AnyCase("sk-"),
                 Group(internal::Alternation({Sequence({AnyCase("proj-"), Repeat(part, 40, 40)}),
                                              Sequence({Repeat(base62(), 20, 20), AnyCase("t3blbkfj")})}))})},
      {false, Sequence({}),
       Sequence({Group(internal::Alternation({AnyCase("akia"), AnyCase("asia")})),
                 Repeat(Class(items({upper, digits})), 16, 16)})},
  };
}

// The whole key pattern: the forms at a word start after the boundary, then
// each issued shape.
std::string keyBody(const wordBoundary& boundary) {
  std::vector<FormNode> starts;
  std::vector<FormNode> alternatives = {{}};
  for (keyForm& form : keyForms(boundary)) {
    if (form.hasWordStart) starts.push_back(std::move(form.atWordStart));
    alternatives.push_back(std::move(form.issued));
  }
  alternatives[0] = Sequence({boundary.form(), Group(internal::Alternation(std::move(starts)))});
  return internal::PatternText(internal::Alternation(std::move(alternatives)));
}

// The credential header, assignment and private key forms, and the AWS secret
// access key assignment; matched ignoring case. Every match starts with an
// anchor.
std::vector<FormNode> credentialForms() {
  return {
      Sequence({Literal("authorization"), quoteMarker(), anySeparators(), Literal(":"), anySeparators(),
                Repeat(Class(Chars("\r\n"), true), 1, -1)}),
      Sequence({Literal("bearer"), Repeat(separator(), 1, -1),
                Repeat(Class(items({upper, lower, digits, Chars("._~+/=-")})), 8, -1)}),
      Sequence({credentialNames(), quoteMarker(), anySeparators(), Class(Chars("=:")), anySeparators(),
                Repeat(nonBlank(), 1, -1)}),
      Sequence({Literal("-----BEGIN "), Repeat(Class(items({upper, Chars(" ")})), 0, -1), Literal("PRIVATE KEY-----")}),
      // The name (also inside aws_secret_access_key or SecretAccessKey), an
      // optional quote marker, blanks, an equals sign or a colon, blanks, an
      // optional opening quote and the forty-character key.
      Sequence({Literal("secret"), optionalJoin(), Literal("access"), optionalJoin(), Literal("key"), quoteMarker(),
                anySeparators(), Class(Chars("=:")), anySeparators(), quoteMarker(),
                Repeat(Class(items({upper, lower, digits, Chars("/+")})), 40, 40)}),
  };
}

FormNode credentialTree() { return internal::Alternation(credentialForms()); }

// The credential names, headers and markers, compiled ignoring case; text and
// paths share them.
const std::string& credentialBody() {
  static const std::string body = internal::PatternText(credentialTree());
  return body;
}

const std::string& textKeys() {
  static const std::string body = keyBody(textBoundary);
  return body;
}

RE2::Options patternOptions() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

// The whole patterns of the four tests, each searched anywhere in a text: the
// reference the anchored detector is held to, compiled only when asked for.
std::string wholePatternText(internal::SecretPattern pattern) {
  switch (pattern) {
    case internal::SecretPattern::Value:
      return "(?i:" + credentialBody() + ")|" + textKeys() + "|" + urlUserInfoPattern();
    case internal::SecretPattern::Token:
      return "(?i:" + credentialBody() + ")|" + textKeys();
    case internal::SecretPattern::Path:
      return urlUserInfoPattern() + "|(?i:" + credentialBody() + ")|" + keyBody(pathBoundary);
    case internal::SecretPattern::URL:
      break;
  }
  return urlUserInfoPattern();
}

const RE2& wholePattern(internal::SecretPattern pattern) {
  switch (pattern) {
    case internal::SecretPattern::Value: {
      static const RE2 re(wholePatternText(pattern), patternOptions());
      return internal::Checked(re);
    }
    case internal::SecretPattern::Token: {
      static const RE2 re(wholePatternText(pattern), patternOptions());
      return internal::Checked(re);
    }
    case internal::SecretPattern::Path: {
      static const RE2 re(wholePatternText(pattern), patternOptions());
      return internal::Checked(re);
    }
    case internal::SecretPattern::URL:
      break;
  }
  static const RE2 re(wholePatternText(pattern), patternOptions());
  return internal::Checked(re);
}
// A scalar that shows as nothing or is unsafe to show: the secret test looks through it.
bool isHiddenScalar(int32_t value) {
  return unicodepolicy::IsUnsafeScalar(value) || unicodepolicy::IsDefaultIgnorable(value);
}

// A part of a version of a text copied unchanged from the version it was made
// from: its start in the new version, its start in the old one and its length.
struct stretch {
  size_t to, from, size;
};

// Adds to `copied` (when there is one) that the bytes of `out` from its end on
// are copied from `from` in the old version, `size` of them, joined to the
// stretch before when they continue it.
void noteCopied(std::vector<stretch>* copied, const std::string& out, size_t from, size_t size) {
  if (copied == nullptr || size == 0) return;
  if (!copied->empty()) {
    stretch& last = copied->back();
    if (last.to + last.size == out.size() && last.from + last.size == from) {
      last.size += size;
      return;
    }
  }
  copied->push_back({out.size(), from, size});
}

// Whether the text is printable ASCII: no hidden scalar to remove.
bool isPrintableASCII(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, sizeof x);
    // A set high bit, a byte below 0x20 (with no high bit set, subtracting 0x20
    // from every byte sets a high bit only when some byte was below 0x20), or DEL.
    const bool high = (x & 0x8080808080808080ULL) != 0;
    const bool control = ((x - 0x2020202020202020ULL) & ~x & 0x8080808080808080ULL) != 0;
    const uint64_t del = x ^ 0x7F7F7F7F7F7F7F7FULL;
    if (high || control || ((del - 0x0101010101010101ULL) & ~del & 0x8080808080808080ULL) != 0) return false;
  }
  for (; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b < 0x20 || b >= 0x7F) return false;
  }
  return true;
}

std::string withoutHiddenScalars(std::string_view text, std::vector<stretch>* copied = nullptr) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unicodepolicy::Scalar sc = unicodepolicy::NextScalar(text, i);
    if (!isHiddenScalar(sc.value)) {
      if (sc.valid) {
        noteCopied(copied, out, i, sc.size);
        out.append(text.substr(i, sc.size));
      } else {
        unicodepolicy::AppendUTF8(out, 0xFFFD);
      }
    }
    i += sc.size;
  }
  return out;
}

// Whether `text` holds a hidden scalar. Where `clean` is given, the stretches
// it names were copied from a version that held none, so only the bytes
// between them are read: a round of decoding costs what it decoded.
bool holdsHiddenScalars(std::string_view text, const std::vector<stretch>* clean) {
  auto holds = [&](size_t from, size_t to) {
    if (isPrintableASCII(text.substr(from, to - from))) return false;
    for (size_t i = from; i < to;) {
      const unicodepolicy::Scalar sc = unicodepolicy::NextScalar(text, i);
      if (isHiddenScalar(sc.value)) return true;
      i += sc.size;
    }
    return false;
  };
  if (clean == nullptr) return holds(0, text.size());
  size_t from = 0;
  for (const stretch& s : *clean) {
    if (s.to > from && holds(from, s.to)) return true;
    from = s.to + s.size;
  }
  return holds(from, text.size());
}

// `text` without its hidden scalars, as withoutHiddenScalars, reading scalar by
// scalar only outside the stretches of `clean` (which hold none) and copying
// those whole.
std::string withoutHiddenScalarsOutside(std::string_view text, const std::vector<stretch>* clean,
                                        std::vector<stretch>* copied) {
  if (clean == nullptr) return withoutHiddenScalars(text, copied);
  std::string out;
  out.reserve(text.size());
  auto filter = [&](size_t from, size_t to) {
    for (size_t i = from; i < to;) {
      const unicodepolicy::Scalar sc = unicodepolicy::NextScalar(text, i);
      if (!isHiddenScalar(sc.value)) {
        if (sc.valid) {
          noteCopied(copied, out, i, sc.size);
          out.append(text.substr(i, sc.size));
        } else {
          unicodepolicy::AppendUTF8(out, 0xFFFD);
        }
      }
      i += sc.size;
    }
  };
  size_t from = 0;
  for (const stretch& s : *clean) {
    filter(from, s.to);
    noteCopied(copied, out, s.to, s.size);
    out.append(text.substr(s.to, s.size));
    from = s.to + s.size;
  }
  filter(from, text.size());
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

// One left-to-right round of backslash-escape decoding; `copied`, when given,
// receives the stretches copied as they stand (everything between backslashes).
std::string decodeEscapedSecretText(std::string_view text, std::vector<stretch>* copied = nullptr) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (text[i] != '\\') {
      // Everything up to the next backslash is copied as it stands: every round
      // of a text whose escapes unfold sixteen times copies most of it.
      const size_t next = std::min(text.find('\\', i), n);
      noteCopied(copied, out, i, next - i);
      out.append(text.substr(i, next - i));
      i = next;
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

bool matches(std::string_view text, const RE2& matcher) { return RE2::PartialMatch(text, matcher); }

// The whole test with the whole pattern: the pattern on the text, on the text
// without its hidden scalars and on each round of escape decoding. The
// reference the detector below is tested against.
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

// What a found anchor asks to be tested.
enum class anchorKind : uint8_t { credential, key, url };

struct anchor {
  std::string bytes;  // lower-case ASCII, or the UTF-8 of a letter's partner outside ASCII
  anchorKind kind;
  bool wordStart;       // for a key anchor: whether its form also counts at a word start in any length
  bool runsOverAnchor;  // for a key anchor: its form's keyForm::runsOverAnchor
  uint8_t index;        // its place among the scanner's anchors
  uint8_t form;         // for a key anchor: its form's place in keyForms
  std::string written;  // for a key anchor of a run form: the anchor as the word-start form writes it
};

// The spellings of a credential anchor that the case-insensitive pattern also
// reads as it: RE2 folds case by Unicode's simple case folding, under which s
// is also U+017F (long s) and k also U+212A (the Kelvin sign), and no other
// ASCII letter has a partner outside ASCII.
std::vector<std::string> foldedSpellings(std::string_view word) {
  std::vector<std::string> spellings = {""};
  for (char c : word) {
    const std::string_view partner = c == 's' ? "\xC5\xBF" : c == 'k' ? "\xE2\x84\xAA" : "";
    const size_t before = spellings.size();
    for (size_t i = 0; i < before; ++i) {
      if (!partner.empty()) spellings.push_back(spellings[i] + std::string(partner));
      spellings[i].push_back(c);
    }
  }
  return spellings;
}

// Every anchor of every form, each once.
// The first bytes of a form as it writes them, when it begins with a literal
// of at least `size` bytes.
std::string writtenLead(const FormNode& form, size_t size) {
  const FormNode* lead = &form;
  while (lead->kind == FormNode::Kind::Sequence && !lead->parts.empty()) lead = &lead->parts[0];
  if (lead->kind != FormNode::Kind::Literal || lead->text.size() < size) {
    secretFormFault("a run form whose word-start form does not begin with its anchor");
  }
  return lead->text.substr(0, size);
}

// Every anchor of every form, each once, derived from the forms' trees.
std::vector<anchor> allAnchors() {
  std::vector<anchor> anchors;
  auto add = [&](std::string bytes, anchorKind kind, bool wordStart, bool runsOverAnchor, uint8_t form) {
    for (const anchor& a : anchors) {
      if (a.bytes == bytes) return;  // "secret" anchors two credential forms
    }
    anchors.push_back(
        {std::move(bytes), kind, wordStart, runsOverAnchor, static_cast<uint8_t>(anchors.size()), form, {}});
  };
  for (const FormNode& form : credentialForms()) {
    for (const std::string& word : internal::LeadingAnchors(form)) {
      for (std::string& spelling : foldedSpellings(word)) {
        add(std::move(spelling), anchorKind::credential, false, false, 0);
      }
    }
  }
  const std::vector<keyForm> keys = keyForms(textBoundary);
  for (size_t k = 0; k < keys.size(); ++k) {
    const keyForm& form = keys[k];
    for (const std::string& word : internal::LeadingAnchors(form.wordStartOrIssued())) {
      add(word, anchorKind::key, form.hasWordStart, form.runsOverAnchor, static_cast<uint8_t>(k));
      if (form.runsOverAnchor) anchors.back().written = writtenLead(form.atWordStart, word.size());
    }
  }
  add(urlAnchorOf(urlForm()), anchorKind::url, false, false, 0);
  return anchors;
}

// The anchors found in one pass over a text, ignoring ASCII case. Every anchor
// is at least three bytes long; each position looks its three bytes up in three
// tables of one bit per anchor, eight positions at a time, and only a position
// whose three bytes begin an anchor is compared with the anchors they name. On
// 32 MB of texts that hold a near miss of a key every thirty bytes this pass
// takes a few hundredths of a second.
class anchorScanner {
 public:
  anchorScanner() : anchors_(allAnchors()) {
    if (anchors_.size() > 64) fault("more than 64 secret anchors");
    for (size_t j = 0; j < anchors_.size(); ++j) {
      const std::string& bytes = anchors_[j].bytes;
      if (bytes.size() < 3) fault("secret anchor shorter than three bytes: " + bytes);
      for (size_t k = 0; k < 3; ++k) {
        const auto c = static_cast<unsigned char>(bytes[k]);
        at_[k][c] |= uint64_t{1} << j;
        if (c >= 'a' && c <= 'z') at_[k][c - 'a' + 'A'] |= uint64_t{1} << j;
      }
    }
  }

  // Calls `visit(position, anchor)` for each anchor that occurs in `text` and
  // starts in [from, to), by ascending position, until a call returns true;
  // returns whether one did.
  template <class Visit>
  bool anyVisit(std::string_view text, Visit&& visit, size_t from = 0, size_t to = static_cast<size_t>(-1)) const {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    if (n < 3) return false;
    const size_t starts = std::min(n - 2, to);  // the positions an anchor can start at
    size_t i = from;
    for (; i + 8 <= starts; i += 8) {
      uint64_t any = 0;
      for (size_t k = i; k < i + 8; ++k) any |= at_[0][p[k]] & at_[1][p[k + 1]] & at_[2][p[k + 2]];
      if (any == 0) continue;
      for (size_t k = i; k < i + 8; ++k) {
        if (visitAt(text, k, visit)) return true;
      }
    }
    for (; i < starts; ++i) {
      if (visitAt(text, i, visit)) return true;
    }
    return false;
  }

 private:
  [[noreturn]] static void fault(const std::string& what) {
    std::fprintf(stderr, "invalid built-in secret form: %s\n", what.c_str());
    std::exit(2);
  }

  template <class Visit>
  bool visitAt(std::string_view text, size_t at, Visit& visit) const {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (uint64_t m = at_[0][p[at]] & at_[1][p[at + 1]] & at_[2][p[at + 2]]; m != 0; m &= m - 1) {
      const anchor& a = anchors_[std::countr_zero(m)];
      if (text.size() - at < a.bytes.size()) continue;
      size_t k = 3;
      while (k < a.bytes.size() && asciiLower(text[at + k]) == a.bytes[k]) ++k;
      if (k == a.bytes.size() && visit(at, a)) return true;
    }
    return false;
  }

  std::vector<anchor> anchors_;
  std::array<uint64_t, 256> at_[3]{};

 public:
  const anchor& at(size_t index) const { return anchors_[index]; }
  // The length of the longest anchor.
  size_t longest() const {
    size_t most = 0;
    for (const anchor& a : anchors_) most = std::max(most, a.bytes.size());
    return most;
  }
};

const anchorScanner& scanner() {
  static const anchorScanner s;
  return s;
}

// What one of the four tests looks for.
struct detector {
  bool credentials;
  const wordBoundary* keys;  // the key forms with this boundary, or none
  bool urls;
};

detector detectorOf(internal::SecretPattern pattern) {
  switch (pattern) {
    case internal::SecretPattern::Value:
      return {true, &textBoundary, true};
    case internal::SecretPattern::Token:
      return {true, &textBoundary, false};
    case internal::SecretPattern::Path:
      return {true, &pathBoundary, true};
    case internal::SecretPattern::URL:
      break;
  }
  return {false, nullptr, true};
}

// The credential and URL forms' patterns, each run anchored where an anchor
// stands, compiled when a text first holds one of its anchors.
const RE2& credentialPattern() {
  static const RE2 re(internal::PatternText(internal::Caseless(credentialTree())), patternOptions());
  return internal::Checked(re);
}

const RE2& urlPattern() {
  static const RE2 re(urlUserInfoPattern(), patternOptions());
  return internal::Checked(re);
}

// Whether `re` matches `text` starting at byte `at`. The match of a form is
// read only as far as it can go on: a form's parts are bounded by its counted
// shape, or run over a class (blanks and escapes, a scheme, digits) that holds
// no other anchor of the form, so the reads of one text stay within a few times
// its length.
bool matchesAt(const RE2& re, std::string_view text, size_t at) {
  return re.Match(text, at, text.size(), RE2::ANCHOR_START, nullptr, 0);
}

// The patterns of every prefix of a form's matches, each read for its longest
// match: how far a form stays viable from where its match starts.
RE2::Options prefixOptions() {
  RE2::Options options = patternOptions();
  options.set_longest_match(true);
  return options;
}

const RE2& credentialPrefixes() {
  static const RE2 re(internal::PrefixPatternText(internal::Caseless(credentialTree())), prefixOptions());
  return internal::Checked(re);
}

const RE2& urlPrefixes() {
  static const RE2 re(internal::PrefixPatternText(urlForm()), prefixOptions());
  return internal::Checked(re);
}

// The end of the longest prefix of a match of the form `prefixes` stands for
// that `text` holds from `start` on.
size_t reachFrom(const RE2& prefixes, std::string_view text, size_t start) {
  re2::StringPiece viable;
  prefixes.Match(text, start, text.size(), RE2::ANCHOR_START, &viable, 1);
  return start + viable.size();
}

// The key forms tested directly at their anchors: for each form, its issued
// shape alone, and with its form at a word start for each boundary. At a key
// anchor only that anchor's form can match (the forms' anchors differ within
// their first three bytes, and each form's issued shape begins with its anchor
// in any case), so one form's automaton answers for all of them, and its
// viable prefix is the longest of all of theirs.
struct directKeyForms {
  std::vector<internal::DirectForm> issued;
  std::vector<internal::DirectForm> textWordStart;
  std::vector<internal::DirectForm> pathWordStart;

  directKeyForms() {
    for (const keyForm& form : keyForms(textBoundary)) {
      issued.emplace_back(form.issued);
      textWordStart.emplace_back(form.wordStartOrIssued());
    }
    for (const keyForm& form : keyForms(pathBoundary)) pathWordStart.emplace_back(form.wordStartOrIssued());
  }
};

const directKeyForms& directKeys() {
  static const directKeyForms forms;
  return forms;
}

// An anchor found in a version, with the end of the longest viable prefix of
// its form from where that form's match would start (`unknownReach` when it was
// not worked out): the next version tests the anchor again only when its form
// could reach a byte that changed. A text is at most the input's 32 MiB, so
// positions fit 32 bits.
struct anchorRecord {
  uint32_t at;
  uint32_t reach;
  uint32_t back;   // how far before the anchor its test reads (its context)
  uint8_t anchor;  // its index among the scanner's anchors
  uint8_t size;    // the anchor's length in bytes
};

constexpr uint32_t unknownReach = static_cast<uint32_t>(-1);

// What a version is read with: the version it was made from, how, and where
// the records of this version go (none when no version follows).
struct versionLinks {
  const std::vector<stretch>* copied = nullptr;       // from the version before; none for the first
  const std::vector<anchorRecord>* before = nullptr;  // that version's records
  std::string_view beforeText;                        // that version's text
  std::vector<anchorRecord>* records = nullptr;       // this version's, for the next one
};

// The forms one anchor is tested by, for the prefixes of their matches.
enum class testedForms : uint8_t { credential, url, wordStartOrIssued, issued };

// The length of the character at `at` (a byte outside well-formed UTF-8 counts alone).
size_t characterSize(std::string_view text, size_t at) { return unicodepolicy::NextScalar(text, at).size; }

// Reads one version of a text: whether the detector finds a form in it.
//
// Each anchor is tested by its form's pattern, anchored there (a key form's
// boundary is the byte before it; a URL's match starts at its scheme), except
// where the version before holds the same anchor in a stretch copied unchanged
// with every byte the test reads before it, and the form's longest viable prefix
// there ends inside that stretch or meets the same bytes past it: a match would
// then lie in the same bytes and would have been found before. The first version
// is read whole for anchors (`readWhole`); a later one only where it changed
// (and as far before as an anchor reaches), its other anchors taken from the
// records of the version before (`readChanged`). So a text whose escapes unfold
// sixteen times costs about one reading a round, and its anchors are tested
// again only around what each round decodes.
class versionReader {
 public:
  versionReader(std::string_view text, const detector& d, const versionLinks& links)
      : text_(text), d_(d), links_(links) {}

  bool read() { return links_.copied == nullptr ? readWhole() : readChanged(); }

 private:
  // The parts of a JSON web token are one run of its class, which can hold the
  // token's anchor again (eyJeyJeyJ...): a form tested at one anchor of a run
  // fails the same way at every later anchor of that run, whose parts end where
  // the first one's do, so those are not tested again. One end for each of the
  // two forms, at a word start and issued. Anchors come by ascending position.
  size_t jwtWordStartEnd_ = 0;
  size_t jwtIssuedEnd_ = 0;

  // A dense run of one short form (apiapiapi..., akiaakia...) would cost a
  // match at each anchor. The anchor tested last of each kind, in such a run,
  // keeps how far its viable prefix went and the length of the character that
  // ended it: an anchor of the same kind whose bytes, from its context through
  // that character, are the same fails as that one did, its viable prefix
  // ending at the same place. The viable prefix is worked out only where the
  // anchor before of its kind was near (or a version follows), and kept only
  // when short, so that comparing stays within a few bytes an anchor. Not for
  // a URL, whose match starts before its anchor, nor for a web token, whose
  // runs are skipped as a whole.
  struct lastTested {
    size_t seen;    // where an anchor of this kind was last visited
    size_t at;      // the anchor whose prefix is kept
    size_t back;    // its context's distance
    size_t viable;  // the length of its viable prefix
    size_t ender;   // the length of the character that ended it; 0: none kept
  };
  static constexpr size_t denseGap = 32;
  static constexpr size_t keptViable = 64;
  // Set up as each kind is first met: most versions are short texts of a few
  // anchors, which should not pay for clearing all of them.
  std::array<lastTested, 64> last_;
  uint64_t lastMet_ = 0;

  std::string_view text_;
  const detector& d_;
  const versionLinks& links_;

  // Adds the record of an anchor of this version.
  void keep(size_t at, size_t reach, size_t back, uint8_t anchor, uint8_t size) {
    if (links_.records != nullptr) {
      links_.records->push_back(
          {static_cast<uint32_t>(at), static_cast<uint32_t>(reach), static_cast<uint32_t>(back), anchor, size});
    }
  }

  lastTested& lastOf(const anchor& a) {
    lastTested& m = last_[a.index];
    if ((lastMet_ >> a.index & 1) == 0) {
      m = lastTested{static_cast<size_t>(-1), 0, 0, 0, 0};
      lastMet_ |= uint64_t{1} << a.index;
    }
    return m;
  }

  size_t jwtRunEnd(size_t at) const {
    size_t end = at + 3;
    while (end < text_.size() && isJWTPartByte(text_[end])) ++end;
    return end;
  }

  // Tests the anchor `a` at `at` and records it for the next version.
  bool test(size_t at, const anchor& a) {
    bool applies = false;
    size_t context = at;  // the first byte the test reads
    size_t start = at;    // where the form's match starts
    switch (a.kind) {
      case anchorKind::credential:
        applies = d_.credentials;
        break;
      case anchorKind::url: {
        applies = d_.urls;
        // The scheme is the run of its characters before "://", from its
        // first letter; the byte before the run ends it.
        size_t run = at;
        while (run > 0 && isSchemeByte(text_[run - 1])) --run;
        start = run;
        while (start < at && !isASCIILetter(text_[start])) ++start;
        context = run > 0 ? run - 1 : 0;
        // Bound: the form's first class. With no letter in the run of scheme
        // characters before the anchor, no match of the form ends its scheme
        // here until that run changes.
        if (start == at) applies = false;
        break;
      }
      case anchorKind::key:
        applies = d_.keys != nullptr;
        context = at > 0 ? at - 1 : 0;
        break;
    }
    const auto size = static_cast<uint8_t>(a.bytes.size());
    if (!applies) {
      // Never tested while its context stays: its form matches nothing here.
      keep(at, start, at - context, a.index, size);
      return false;
    }
    lastTested& m = lastOf(a);
    const bool keeps = a.kind == anchorKind::credential || (a.kind == anchorKind::key && !a.runsOverAnchor);
    const bool dense = keeps && m.seen != static_cast<size_t>(-1) && at - m.seen <= denseGap;
    if (keeps) m.seen = at;
    // Bound: the same test on the same bytes. The anchor's test reads from its
    // context (which decides its word start) through its viable prefix and the
    // character that ended it; where all of those equal the last tested
    // anchor's of this kind, byte for byte and case for case, it fails there
    // as that one did, its viable prefix ending at the same distance.
    if (keeps && m.ender != 0 && m.back == at - context) {
      const size_t span = m.back + m.viable + m.ender;
      if (context + span <= text_.size() && text_.compare(context, span, text_, m.at - m.back, span) == 0) {
        keep(at, at + m.viable, m.back, a.index, size);
        return false;
      }
    }
    testedForms forms = testedForms::credential;
    size_t keyReach = 0;  // for a key anchor, the viable prefix of the forms it was tested by
    if (a.kind == anchorKind::credential) {
      if (matchesAt(credentialPattern(), text_, at)) return true;
    } else if (a.kind == anchorKind::url) {
      if (matchesAt(urlPattern(), text_, start)) return true;
      forms = testedForms::url;
    } else {
      const bool jwt = a.runsOverAnchor;
      const bool startsWord = a.wordStart && d_.keys->startsWordAt(text_, at);
      // A web token's form at a word start compares its anchor as written, so
      // one anchor of a run failing there says nothing of a later one in
      // another case. An anchor not so written cannot begin that form's match
      // (bound: the form's first bytes), and a later one written so, once one
      // written so has failed, reads the same form over bytes of the run's
      // class up to its end and the same bytes from there (bound: the same
      // test on the same bytes), so it fails as that one did.
      const bool asWritten = !jwt || text_.compare(at, a.written.size(), a.written) == 0;
      const bool wordStart = startsWord && asWritten && !(jwt && at < jwtWordStartEnd_);
      // The issued shape reads its anchor in any case, then at least its
      // counted part of the run: a later anchor of the run has fewer bytes of
      // the run and the same bytes past it (bound: a shorter run, the same
      // bytes from its end), so it fails as the one tested did.
      const bool issued = !(jwt && at < jwtIssuedEnd_);
      const directKeyForms& direct = directKeys();
      const internal::DirectForm& both =
          d_.keys->underscoreJoins ? direct.pathWordStart[a.form] : direct.textWordStart[a.form];
      if (wordStart) {
        const internal::DirectForm::Result r = both.Run(text_, at);
        if (r.matched) return true;
        keyReach = r.reach;
      } else if (!issued) {
        // Fails as the run's first anchor did; tested again in the next version.
        keep(at, unknownReach, at - context, a.index, size);
        return false;
      } else {
        const internal::DirectForm::Result r = direct.issued[a.form].Run(text_, at);
        if (r.matched) return true;
        // The viable prefix of both forms where the anchor starts a word, whichever was tested.
        keyReach = startsWord && (links_.records != nullptr || dense) ? both.Run(text_, at).reach : r.reach;
      }
      if (jwt) {
        const size_t end = jwtRunEnd(at);
        if (wordStart) jwtWordStartEnd_ = end;
        jwtIssuedEnd_ = end;
      }
      forms = startsWord ? testedForms::wordStartOrIssued : testedForms::issued;
    }
    if (links_.records != nullptr || dense) {
      const size_t reach = a.kind == anchorKind::key          ? keyReach
                           : forms == testedForms::credential ? reachFrom(credentialPrefixes(), text_, start)
                                                              : reachFrom(urlPrefixes(), text_, start);
      keep(at, reach, at - context, a.index, size);
      if (dense) {
        m.ender = 0;
        if (reach < text_.size() && reach - at <= keptViable) {
          m = {m.seen, at, at - context, reach - at, characterSize(text_, reach)};
        }
      }
    }
    return false;
  }

  bool readWhole() {
    return scanner().anyVisit(text_, [this](size_t at, const anchor& a) { return test(at, a); });
  }

  // Whether the viable prefix that ended at `reach` in the version before
  // meets the same bytes here: it lies in stretch `in`, or the bytes past the
  // stretch up to and with the character that ended it are the same in both
  // (a text that ended it ends here at the same place). Then it ends at the
  // same place here, and no match starts where it does. An escape nested many
  // times leaves the bytes just after a stretch as they were for most rounds
  // (the backslash that begins it), so an anchor just before it is not tested
  // again each round.
  bool samePrefix(const stretch& in, size_t reach) const {
    const size_t end = in.from + in.size;
    if (reach < end) return true;
    const std::string_view old = links_.beforeText;
    if (reach >= old.size()) return reach == old.size() && reach - in.from + in.to == text_.size();
    const size_t past = reach - end + characterSize(old, reach);
    const size_t from = in.to + in.size;
    return from + past <= text_.size() && old.compare(end, past, text_.substr(from, past)) == 0;
  }

  // The anchors of a later version come from two sources, merged by
  // position: the records of the version before whose anchor lies whole in one
  // copied stretch (its bytes are the same there), and the anchors found by
  // reading the windows around each change (from as far before a changed byte
  // as an anchor reaches to the next stretch) that do not lie whole in one.
  bool readChanged() {
    const std::vector<stretch>& copied = *links_.copied;
    const std::vector<anchorRecord>& before = *links_.before;
    const anchorScanner& anchors = scanner();
    const size_t reachBack = anchors.longest() - 1;
    const stretch* st = copied.data();  // the stretch the record in hand maps into
    const stretch* const stretchesEnd = st + copied.size();
    const anchorRecord* rec = before.data();  // the record in hand
    const anchorRecord* const recordsEnd = rec + before.size();
    size_t recordAt = 0;  // where the record in hand stands in this version
    // Moves to the next record whose anchor lies whole in a stretch; false
    // when there are no more.
    auto nextRecord = [&]() {
      for (; rec != recordsEnd; ++rec) {
        while (st != stretchesEnd && st->from + st->size <= rec->at) ++st;
        if (st == stretchesEnd) break;
        if (rec->at < st->from || rec->at + rec->size > st->from + st->size) continue;
        recordAt = rec->at - st->from + st->to;
        return true;
      }
      rec = recordsEnd;
      return false;
    };
    bool haveRecord = nextRecord();
    // Takes the record in hand: kept untested where every byte its test reads
    // before it lies in its stretch (the start of the text is context too)
    // and its viable prefix meets the same bytes, else tested.
    auto takeRecord = [&]() {
      const anchorRecord r = *rec;
      const stretch& in = *st;
      const size_t at = recordAt;
      ++rec;
      haveRecord = nextRecord();
      const size_t context = r.at - r.back;
      // Bound: bytes that cannot change. Every byte the record's test read
      // (its context, its anchor, its viable prefix and the character that
      // ended it) is copied unchanged into this version, so the test would
      // read the same bytes and fail as it did.
      if (r.reach != unknownReach && context >= in.from && !(context == in.from && in.to == 0 && in.from != 0) &&
          samePrefix(in, r.reach)) {
        keep(at, r.reach - in.from + in.to, r.back, r.anchor, r.size);
        return false;
      }
      return test(at, anchors.at(r.anchor));
    };
    // Whether an anchor found in a window at `at` lies whole in a stretch (it
    // is then a record's); windows are read by ascending position.
    size_t stretchAt = 0;
    auto wholeInStretch = [&](size_t at, size_t size) {
      while (stretchAt < copied.size() && copied[stretchAt].to + copied[stretchAt].size <= at) ++stretchAt;
      return stretchAt < copied.size() && copied[stretchAt].to <= at &&
             at + size <= copied[stretchAt].to + copied[stretchAt].size;
    };
    auto fromWindow = [&](size_t at, const anchor& a) {
      if (wholeInStretch(at, a.bytes.size())) return false;
      while (haveRecord && (recordAt < at || (recordAt == at && rec->anchor < a.index))) {
        if (takeRecord()) return true;
      }
      return test(at, a);
    };
    // The windows: each change (a gap between stretches, or a junction where
    // the stretch after does not continue the one before) and the bytes before it.
    size_t scanned = 0;
    auto window = [&](size_t changedFrom, size_t changedTo) {
      const size_t from = std::max(scanned, changedFrom > reachBack ? changedFrom - reachBack : 0);
      if (changedTo <= scanned) return false;
      scanned = changedTo;
      return from < changedTo && anchors.anyVisit(text_, fromWindow, from, changedTo);
    };
    size_t end = 0;  // the end of the last stretch
    for (const stretch& s : copied) {
      if (window(end, s.to)) return true;
      end = s.to + s.size;
    }
    if (window(end, text_.size())) return true;
    while (haveRecord) {
      if (takeRecord()) return true;
    }
    return false;
  }
};

// The whole test: the forms found by their anchors in the text, in the text
// without its hidden scalars and after each round of escape decoding.
// A version without hidden scalars is made only when the text holds a byte
// outside printable ASCII, and a round of decoding only when it holds a
// backslash; the rounds stop as soon as one changes nothing. Each version after
// the first tests again only the anchors near what changed.
bool matchesNormalizedSecret(std::string_view value, internal::SecretPattern pattern) {
  const detector d = detectorOf(pattern);
  // The version being read, once it is no longer the caller's text.
  std::string current;
  std::string_view text = value;
  if (!unicodepolicy::ValidScalarString(value)) {
    // An undecodable byte reads as U+FFFD.
    current = unicodepolicy::ReplaceInvalidUTF8(value);
    text = current;
  }
  // The records of the version last read and of the one being read.
  std::vector<anchorRecord> before;
  std::vector<anchorRecord> records;
  // What the last decoding round copied from the version it decoded, and what
  // the last removal of hidden scalars copied.
  std::vector<stretch> decodedCopy;
  std::vector<stretch> visibleCopy;
  // The text of the version last read, and what holds it once the caller's
  // text and `current` have moved on.
  std::string_view last;
  std::string lastHeld;
  bool first = true;
  // Reads a version made from the last one read as `copied` says; `follows`
  // whether a version may follow it (it holds a backslash or a hidden scalar),
  // for which it keeps its anchors' records.
  auto read = [&](std::string_view version, const std::vector<stretch>& copied, bool follows) {
    versionLinks links;
    if (!first) {
      links.copied = &copied;
      links.before = &before;
      links.beforeText = last;
    }
    records.clear();
    if (follows) links.records = &records;
    const bool found = versionReader(version, d, links).read();
    std::swap(before, records);
    first = false;
    return found;
  };
  auto holdsBackslash = [](std::string_view t) { return t.find('\\') != std::string_view::npos; };
  for (int pass = 0;; ++pass) {
    // A decoded version copies the version it decoded, which held no hidden
    // scalar, between what it decoded: only what it decoded can hold one.
    const std::vector<stretch>* clean = pass == 0 ? nullptr : &decodedCopy;
    const bool hidden = holdsHiddenScalars(text, clean);
    if (read(text, decodedCopy, hidden || holdsBackslash(text))) return true;
    last = text;
    std::string visible;
    std::string_view shown = text;
    if (hidden) {
      visibleCopy.clear();
      visible = withoutHiddenScalarsOutside(text, clean, &visibleCopy);
      shown = visible;
      if (read(shown, visibleCopy, holdsBackslash(shown))) return true;
      last = shown;
    }
    if (!holdsBackslash(shown)) return false;
    decodedCopy.clear();
    std::string decoded = decodeEscapedSecretText(shown, &decodedCopy);
    if (decoded == shown) return false;
    if (pass == maxSecretDecodePasses) return true;  // still unfolding: fail closed
    // Keep the version just read while the next one is read beside it.
    if (shown.data() == value.data()) {
      last = value;
    } else {
      lastHeld = shown.data() == visible.data() ? std::move(visible) : std::move(current);
      last = lastHeld;
    }
    current = std::move(decoded);
    text = current;
  }
}

}  // namespace

std::string internal::WholeSecretPatternText(SecretPattern pattern) { return wholePatternText(pattern); }

bool internal::MatchesSecretPatternUnfiltered(std::string_view text, SecretPattern pattern) {
  return matchesUnfiltered(text, wholePattern(pattern));
}

bool ContainsSecretLikeValue(std::string_view text) {
  return matchesNormalizedSecret(text, internal::SecretPattern::Value);
}

bool ContainsSecretLikePathValue(std::string_view text) {
  return matchesNormalizedSecret(text, internal::SecretPattern::Path);
}

bool ContainsSecretTokenLikeValue(std::string_view text) {
  return matchesNormalizedSecret(text, internal::SecretPattern::Token);
}

bool ContainsURLCredentialValue(std::string_view text) {
  return matchesNormalizedSecret(text, internal::SecretPattern::URL);
}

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
  return {credentialBody(), urlUserInfoPattern(), textKeys()};
}

}  // namespace corvane::admit
