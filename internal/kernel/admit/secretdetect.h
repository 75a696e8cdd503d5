// The secret detector's parts, shared by its files (not part of the package's interface).
//
// secretpatterns.cpp writes the forms the detector knows as trees and the
// whole patterns from them; secretscan.cpp finds the forms' anchors in a
// version of a text and tests the forms there; secretversions.cpp makes the
// versions of a text (without hidden scalars, each round of escape decoding)
// and reads each; secret.cpp holds the package's secret-like tests and the
// redaction of shown text.
#pragma once

#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/admit/builtin_pattern.h"
#include "internal/kernel/admit/secretforms.h"

namespace corvane::admit::secretdetect {

using internal::FormNode;

// The forms (secretpatterns.cpp).

inline bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

inline bool isASCIIAlnum(char c) { return isASCIILetter(c) || (c >= '0' && c <= '9'); }

inline bool isSchemeByte(char c) { return isASCIIAlnum(c) || c == '+' || c == '.' || c == '-'; }

inline bool isJWTPartByte(char c) { return isASCIIAlnum(c) || c == '_' || c == '-'; }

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
  FormNode form() const;

  // Whether a form starting at byte `at` of `text` starts a word. The byte
  // before it is read alone: a byte of a character outside ASCII is none of
  // the ASCII letters, digits and underscore, as that character is not.
  bool startsWordAt(std::string_view text, size_t at) const {
    if (at == 0) return true;
    const char c = text[at - 1];
    return !isASCIIAlnum(c) && !(underscoreJoins && c == '_');
  }
};

inline constexpr wordBoundary textBoundary{false};
inline constexpr wordBoundary pathBoundary{true};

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

// Returns the forms of the key and token kinds, with the word boundary of `boundary`.
std::vector<keyForm> keyForms(const wordBoundary& boundary);
// Returns the class of a JSON web token's three parts.
FormNode jwtPart();
// Returns the credential header, assignment and private key forms, matched ignoring case.
std::vector<FormNode> credentialForms();
// Returns the credential forms as one alternation.
FormNode credentialTree();
// Returns the URL form and its pattern text.
FormNode urlForm();
const std::string& urlUserInfoPattern();
// Returns the bytes of the URL's user and password runs that its direct test passes over.
FormNode urlRunClass();
// Returns the literal that ends a URL's scheme, checking that the form begins as the detector reads it.
std::string urlAnchorOf(const FormNode& form);
// Returns the adapter's pattern bodies: the credential forms and the key forms in text.
const std::string& credentialBody();
const std::string& textKeys();
// Returns the options every secret pattern is compiled with.
RE2::Options patternOptions();
// Returns the whole pattern of a test, and its text.
std::string wholePatternText(internal::SecretPattern pattern);
const RE2& wholePattern(internal::SecretPattern pattern);
// Stops the program for a fault in a built-in secret form.
[[noreturn]] void secretFormFault(const std::string& what);

// The versions (secretversions.cpp).

// A part of a version of a text copied unchanged from the version it was made
// from: its start in the new version, its start in the old one and its length.
// A version is at most three times the input's 32 MiB (an undecodable byte
// reads as three), so positions fit 32 bits; a text of escapes two bytes apart
// holds a stretch every two bytes.
struct stretch {
  uint32_t to, from, size;
};

// Returns whether `text` is printable ASCII: no hidden scalar to remove.
bool isPrintableASCII(std::string_view text);
// Returns the whole test with the whole pattern on every version of `value`: the reference.
bool matchesUnfiltered(std::string_view value, const RE2& matcher);
// Returns the whole test of `pattern` on `value`, found by the forms' anchors.
bool matchesNormalizedSecret(std::string_view value, internal::SecretPattern pattern);

// The anchor scan (secretscan.cpp).

// What one of the four tests looks for.
struct detector {
  bool credentials;
  const wordBoundary* keys;  // the key forms with this boundary, or none
  bool urls;
};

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

// The records of a stretch of a version's anchors, in the coordinates of the
// version they were kept in: `offset` carries them into the version in hand.
// A block that a version copies whole, with every byte its tests read, moves
// into that version as it stands, its offset changed: the records of the
// anchors a round does not touch are kept once, not copied each round.
struct recordBlock {
  int64_t offset = 0;
  bool sealed = false;   // moved whole: a new record starts a new block
  bool unknown = false;  // holds a record whose viable prefix was not worked out
  uint32_t firstAt = unknownReach;
  uint32_t lastAt = 0;
  uint32_t endAt = 0;  // the end of its last-ending anchor
  uint32_t lowContext = unknownReach;
  uint32_t highReach = 0;
  std::vector<anchorRecord> records;
};

// What a version is read with: the version it was made from, how, and where
// the records of this version go (none when no version follows).
struct versionLinks {
  const std::vector<stretch>* copied = nullptr;  // from the version before; none for the first
  std::vector<recordBlock>* before = nullptr;    // that version's records, moved out where kept whole
  // The bytes of that version that this one did not copy, by ascending
  // position, and its length: with the copied stretches, its whole text.
  std::string_view beforeDropped;
  size_t beforeSize = 0;
  std::vector<recordBlock>* records = nullptr;  // this version's, for the next one
  // How many rounds of decoding may yet make a version that is read after this one.
  size_t roundsLeft = maxSecretDecodePasses + 1;
};

// Returns the detector of one of the four tests.
detector detectorOf(internal::SecretPattern pattern);
// Returns whether the detector finds a form in one version of a text, read
// whole when it is the first, else only where it changed from the one before.
bool readVersion(std::string_view text, const detector& d, const versionLinks& links);

}  // namespace corvane::admit::secretdetect
