// The secret detector's forms written as trees (not part of the package's interface).
//
// Every form the detector knows (the credential names, headers and markers,
// the URL with credentials, each key form) is one small tree of literals with
// their case, character classes, counted repeats, alternatives and groups.
// Everything the detector uses is derived from the tree, never from a
// pattern's text read back: the RE2 text (the adapter's bodies and the whole
// patterns the tests hold the detector to), the literal anchors one pass over
// a text looks for, the pattern of every prefix of a match (how far a form
// stays viable), and the direct matcher that tests a key form at its anchor.
// A derivation that meets a construct it does not know stops the program with
// exit status 2 when the forms are built.
//
//   const FormNode form = Sequence({Literal("ghp_"), Repeat(Class({Range('a', 'z')}), 1, -1)});
//   PatternText(form);  // "ghp_[a-z]+"
//   DirectForm(form).Run("ghp_x", 0).matched;  // true
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::admit::internal {

// One member of a character class: the code points from `low` to `high`, or,
// when `category` is not empty, the Unicode general category it names.
struct ClassItem {
  char32_t low = 0;
  char32_t high = 0;
  std::string_view category;
};

struct FormNode {
  enum class Kind { Literal, Class, Repeat, Sequence, Alternation, Group, Caseless, TextStart };
  Kind kind = Kind::Sequence;
  std::string text;              // Literal: its bytes, in the case they match
  bool negated = false;          // Class: everything but its items
  std::vector<ClassItem> items;  // Class
  int least = 0;                 // Repeat
  int most = 0;                  // Repeat; -1 for no bound
  std::vector<FormNode> parts;   // Sequence, Alternation; the one child of Repeat, Group, Caseless
};

// The constructors of the tree.
FormNode Literal(std::string_view bytes);
// Returns the word with each ASCII letter a class of its two cases ([Gg][Hh]).
FormNode AnyCase(std::string_view word);
FormNode Class(std::vector<ClassItem> items, bool negated = false);
// Returns a class item of one character, or of a range, or of a general category.
ClassItem Char(char32_t c);
ClassItem Range(char32_t low, char32_t high);
ClassItem Category(std::string_view name);
// Returns class items of each character of `chars`.
std::vector<ClassItem> Chars(std::string_view chars);
FormNode Repeat(FormNode part, int least, int most);
FormNode Sequence(std::vector<FormNode> parts);
FormNode Alternation(std::vector<FormNode> parts);
// A non-capturing group, written "(?:...)".
FormNode Group(FormNode part);
// A group that ignores case, written "(?i:...)".
FormNode Caseless(FormNode part);
// The start of the text, written "^".
FormNode TextStart();

// Returns the RE2 text of `form`, byte for byte as written by hand before.
// Stops the program at what it cannot write exactly (an alternation outside a
// group, a repeat of more than one character that is not grouped, a class
// member with no spelling, a category it does not know).
std::string PatternText(const FormNode& form);

// Returns the RE2 text of every prefix of a match of `form`, the empty text
// included; read for its longest match, it says how far the form stays viable.
std::string PrefixPatternText(const FormNode& form);

// Returns the literal texts, in lower-case ASCII, of which every match of
// `form` begins with one, ignoring ASCII case: each at least three bytes,
// extended past three bytes only while the form goes on with one literal.
// Stops the program when the form does not begin with such literals.
std::vector<std::string> LeadingAnchors(const FormNode& form);

// A form tested directly at a position: the form's positions (one a literal
// byte or a class, case as written, or folded in a caseless group) and which
// may follow which, made into a table of the sets of positions it can be in,
// read one entry a byte. The table reads ASCII: a key form (`Scope::ascii`)
// holds nothing else, and a form with members outside ASCII
// (`Scope::deferOutsideASCII`: a negated class, a category, a caseless s or k)
// leaves undecided a text that puts a byte outside ASCII where such a member
// is live, for the caller to answer by the form's pattern. Stops the program
// at a construct it does not know (in either scope the start of the text or
// a category whose ASCII members it does not know; for a key form also a
// class outside ASCII, a category or a caseless group) or past 512 positions.
class DirectForm {
 public:
  enum class Scope { ascii, deferOutsideASCII };
  // `runClass`, when given, is an ASCII class whose runs the three-argument
  // Run passes over.
  explicit DirectForm(const FormNode& form, Scope scope = Scope::ascii, const FormNode* runClass = nullptr);

  struct Result {
    bool matched;         // a match starts at `start`
    size_t reach;         // when none: the end of the longest prefix of a match there
    bool decided = true;  // false: a byte outside ASCII met a live member outside ASCII at `reach`
  };
  // Returns whether a match of the form starts at `start` of `text` and, when
  // none does, how far the form stays viable from there.
  Result Run(std::string_view text, size_t start) const;
  // As Run, where the caller knows that [start, runEnd) holds only bytes of
  // the constructor's `runClass`. A state that every such byte leads back to
  // itself, with no match ending, passes to `runEnd` at once, so a run the
  // caller has read once is not read again, and past it over a run of such
  // bytes eight at a time rather than one table entry a byte.
  Result Run(std::string_view text, size_t start, size_t runEnd) const;

 private:
  static constexpr size_t words = 8;
  struct positions {
    uint64_t bits[words] = {};
    bool empty() const {
      uint64_t any = 0;
      for (uint64_t w : bits) any |= w;
      return any == 0;
    }
    bool meets(const positions& o) const {
      uint64_t any = 0;
      for (size_t w = 0; w < words; ++w) any |= bits[w] & o.bits[w];
      return any != 0;
    }
    void add(const positions& o) {
      for (size_t w = 0; w < words; ++w) bits[w] |= o.bits[w];
    }
    void keep(const positions& o) {
      for (size_t w = 0; w < words; ++w) bits[w] &= o.bits[w];
    }
    bool operator==(const positions& o) const { return std::equal(bits, bits + words, o.bits); }
  };
  // The states are built from the forms alone, never from a text, so an
  // unkeyed hash serves.
  struct positionsHash {
    size_t operator()(const positions& p) const {
      uint64_t h = 0;
      for (uint64_t w : p.bits) h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };
  struct fragment {
    bool nullable;
    positions first, last;
  };
  fragment build(const FormNode& node, bool caseless);
  // The positions live after reading `c` in `live` (none when the form
  // fails there); `matched` says whether a match ends with it.
  positions step(const positions& live, unsigned char c, bool* matched) const;
  size_t newPosition(const uint64_t (&bytes)[2], bool wide);
  // The ASCII members of `item` (folded when `caseless`) added to `bytes`;
  // returns whether it has members outside ASCII.
  bool addMembers(const ClassItem& item, bool caseless, uint64_t (&bytes)[2]) const;

  Scope scope_;
  std::vector<positions> follow_;
  std::array<positions, 256> byByte_{};
  positions first_, last_;
  // The classes of bytes that step alike, each by one byte of it.
  std::vector<unsigned char> classBytes_;
  std::array<uint8_t, 256> classOf_{};
  // The positions whose members reach outside ASCII.
  positions wide_;
  // For each state (a set of live positions) and class of bytes, at the
  // state's row (its number times the number of classes) plus the class: the
  // row of the state it leads to, with `matchedStep` set where a match ends
  // with that byte and `undecidedStep` where the byte is outside ASCII and a
  // live member reaches there. Rows rather than state numbers keep a
  // multiplication off the chain of loads that testing a form is, one a byte;
  // the failed form's row is 0.
  static constexpr size_t maxStates = 4096;
  static constexpr uint32_t matchedStep = uint32_t{1} << 31;
  static constexpr uint32_t undecidedStep = uint32_t{1} << 30;
  // Set where the state a step leads to is one of `loopsOverRun_`.
  static constexpr uint32_t loopingStep = uint32_t{1} << 29;
  std::vector<uint32_t> steps_;
  // The rows of the states that each byte of the run class leads back to
  // themselves with no match ending: a run of such bytes leaves them as they are.
  std::vector<bool> loopsOverRun_;
  std::array<uint8_t, 256> runBytes_{};  // 1 for each byte of the run class
};

}  // namespace corvane::admit::internal
