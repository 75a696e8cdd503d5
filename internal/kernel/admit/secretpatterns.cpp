// The forms the secret detector knows, each written as a tree, and the whole
// patterns written from the trees: the credential names, headers and markers,
// the URL with credentials, and the key and token forms of each vendor.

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
#include "internal/kernel/admit/secretdetect.h"
#include "internal/kernel/admit/secretforms.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::admit::secretdetect {
using internal::AnyCase;
using internal::Category;
using internal::Char;
using internal::Chars;
using internal::Class;
using internal::ClassItem;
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

// Printable ASCII but for the slash, colon, at-sign and space: bytes that
// the URL's user and password parts both read. Only a speed hint for its
// direct test, which passes over runs of them eight at a time in the states
// that these bytes lead back to themselves (the automaton decides which).
FormNode urlRunClass() { return Class({Range('!', '.'), Range('0', '9'), Range(';', '?'), Range('A', '~')}); }

const std::string& urlUserInfoPattern() {
  static const std::string text = internal::PatternText(urlForm());
  return text;
}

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

FormNode wordBoundary::form() const {
  return Group(internal::Alternation(
      {internal::TextStart(), Class(items({upper, lower, digits, underscoreJoins ? Chars("_") : Chars("")}), true)}));
}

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
}  // namespace corvane::admit::secretdetect
