// The anchor scan of the secret detector: one pass over a version of a text
// for the literal anchors of every form, and each form tested only where one
// of its anchors stands, anchored there. One pattern of every form searched
// from every byte builds automaton states faster than RE2 keeps them on text
// that nearly matches (32 MB of near misses took 16 s), while the anchored
// forms cost what reading the text does.

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/admit/builtin_pattern.h"
#include "internal/kernel/admit/secretdetect.h"
#include "internal/kernel/admit/secretforms.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::admit::secretdetect {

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
      longest_ = std::max(longest_, bytes.size());
      for (size_t k = 0; k < 3; ++k) {
        const auto c = static_cast<unsigned char>(bytes[k]);
        at_[k][c] |= uint64_t{1} << j;
        if (c >= 'a' && c <= 'z') at_[k][c - 'a' + 'A'] |= uint64_t{1} << j;
      }
      for (size_t d = 0; d < longerThan_.size(); ++d) {
        if (bytes.size() > d) longerThan_[d] |= uint64_t{1} << j;
      }
      auto cases = [](char b) {
        const auto c = static_cast<unsigned char>(b);
        return std::array<unsigned char, 2>{c, c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c};
      };
      for (size_t k = 0; k + 1 < bytes.size(); ++k) {
        for (const unsigned char x : cases(bytes[k])) {
          for (const unsigned char y : cases(bytes[k + 1])) pairs_[x << 8 | y] = true;
        }
      }
    }
  }

  // Whether an anchor, in any case, holds two bytes that stand side by side
  // at `at` in `text` (a pair that runs past the text's end is none).
  bool anchorPairAt(std::string_view text, size_t at) const {
    if (at + 1 >= text.size()) return false;
    return pairs_[static_cast<unsigned char>(text[at]) << 8 | static_cast<unsigned char>(text[at + 1])];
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
      for (size_t k = i; k < i + 8; ++k) any |= candidates(p, k);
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

  // As anyVisit over [from, to), for the anchors that end after `endsAfter`
  // only: a window of a later version, whose bytes before `endsAfter` lie in
  // the stretch before the change, where an anchor that ends in them lies
  // whole and is a record's. The windows are a few bytes each, so each
  // position is looked up alone.
  template <class Visit>
  bool anyVisitEndingAfter(std::string_view text, Visit&& visit, size_t from, size_t to, size_t endsAfter) const {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    if (n < 3) return false;
    const size_t starts = std::min(n - 2, to);
    for (size_t i = from; i < starts; ++i) {
      uint64_t m = candidates(p, i);
      if (i < endsAfter) m &= longerThan_[std::min(endsAfter - i, longerThan_.size() - 1)];
      if (m != 0 && visitEach(text, i, m, visit)) return true;
    }
    return false;
  }

 private:
  [[noreturn]] static void fault(const std::string& what) {
    std::fprintf(stderr, "invalid built-in secret form: %s\n", what.c_str());
    std::exit(2);
  }

  // The anchors whose first three bytes stand at `at`, one bit each.
  uint64_t candidates(const unsigned char* p, size_t at) const {
    return at_[0][p[at]] & at_[1][p[at + 1]] & at_[2][p[at + 2]];
  }

  template <class Visit>
  bool visitAt(std::string_view text, size_t at, Visit& visit) const {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    return visitEach(text, at, candidates(p, at), visit);
  }

  // Compares the anchors of `candidates` at `at` and visits those that occur.
  template <class Visit>
  bool visitEach(std::string_view text, size_t at, uint64_t candidates, Visit& visit) const {
    for (uint64_t m = candidates; m != 0; m &= m - 1) {
      const anchor& a = anchors_[std::countr_zero(m)];
      if (text.size() - at < a.bytes.size()) continue;
      size_t k = 3;
      while (k < a.bytes.size() && asciiLower(text[at + k]) == a.bytes[k]) ++k;
      if (k == a.bytes.size() && visit(at, a)) return true;
    }
    return false;
  }

  std::vector<anchor> anchors_;
  size_t longest_ = 0;
  std::array<uint64_t, 256> at_[3]{};
  // For each length, the anchors longer than it (the last entry: longer than that or more).
  std::array<uint64_t, 32> longerThan_{};
  // The pairs of bytes side by side in some anchor, in either case, indexed by first byte << 8 | second.
  std::bitset<65536> pairs_;

 public:
  const anchor& at(size_t index) const { return anchors_[index]; }
  // The length of the longest anchor, worked out once: every later version
  // of every text asks for it.
  size_t longest() const { return longest_; }
};

const anchorScanner& scanner() {
  static const anchorScanner s;
  return s;
}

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
// stands when their direct test leaves a text to them, compiled when a text
// first does.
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

// The credential and URL forms tested directly at their anchors, made when a
// text first holds one of their anchors. RE2's set-up for one anchored call
// costs many times what reading an anchor's few bytes does; the direct test
// reads ASCII only, and leaves to the pattern a text that puts a byte outside
// ASCII where a member outside ASCII (a blank, a negated class's character, a
// letter that folds to s or k) is live.
struct directForm {
  const internal::DirectForm& direct;
  const RE2& (*pattern)();
  const RE2& (*prefixes)();
};

directForm directCredential() {
  static const internal::DirectForm direct(internal::Caseless(credentialTree()),
                                           internal::DirectForm::Scope::deferOutsideASCII);
  return {direct, credentialPattern, credentialPrefixes};
}

// The URL's user and password are runs that can be long (an escape nested
// many times inside one is read again each round it unfolds): the direct test
// passes over them eight bytes at a time.
directForm directURL() {
  static const FormNode run = urlRunClass();
  static const internal::DirectForm direct(urlForm(), internal::DirectForm::Scope::deferOutsideASCII, &run);
  return {direct, urlPattern, urlPrefixes};
}

// Whether the form matches `text` from `start`; when not and `reach` is
// given, sets it to the end of the form's longest viable prefix there.
bool formMatchesAt(const directForm& form, std::string_view text, size_t start, size_t* reach) {
  const internal::DirectForm::Result r = form.direct.Run(text, start);
  if (r.decided) {
    if (reach != nullptr) *reach = r.reach;
    return r.matched;
  }
  if (matchesAt(form.pattern(), text, start)) return true;
  if (reach != nullptr) *reach = reachFrom(form.prefixes(), text, start);
  return false;
}

// The key forms tested directly at their anchors: for each form, its issued
// shape alone, and with its form at a word start for each boundary. At a key
// anchor only that anchor's form can match (the forms' anchors differ within
// their first three bytes, and each form's issued shape begins with its anchor
// in any case), so one form's automaton answers for all of them, and its
// viable prefix is the longest of all of theirs.
enum class directKind : uint8_t { issued, textWordStart, pathWordStart };

// Returns the direct matcher of key form `form` of the kind asked for, made
// when first asked for: a text with one kind of key anchor makes one.
const internal::DirectForm& directKey(directKind kind, size_t form) {
  struct lazyForm {
    std::once_flag once;
    std::optional<internal::DirectForm> matcher;
  };
  constexpr size_t kinds = 3;
  constexpr size_t most = 16;
  static lazyForm table[kinds][most];
  if (form >= most) secretFormFault("more than 16 key forms");
  lazyForm& entry = table[static_cast<size_t>(kind)][form];
  std::call_once(entry.once, [&] {
    const std::vector<keyForm> forms = keyForms(kind == directKind::pathWordStart ? pathBoundary : textBoundary);
    // A form that runs over its anchor passes over a run of web-token
    // characters the reader has read once.
    const FormNode run = jwtPart();
    entry.matcher.emplace(kind == directKind::issued ? forms.at(form).issued : forms.at(form).wordStartOrIssued(),
                          internal::DirectForm::Scope::ascii, forms.at(form).runsOverAnchor ? &run : nullptr);
  });
  return *entry.matcher;
}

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
  // At most this many records a block: a block one change touches is read
  // again record by record, so this bounds what one change costs a round.
  static constexpr size_t blockRecords = 256;

  void keep(size_t at, size_t reach, size_t back, uint8_t anchor, uint8_t size) {
    if (links_.records == nullptr) return;
    std::vector<recordBlock>& blocks = *links_.records;
    if (blocks.empty() || blocks.back().sealed || blocks.back().records.size() == blockRecords) blocks.emplace_back();
    recordBlock& b = blocks.back();
    const auto at32 = static_cast<uint32_t>(at);
    const auto reach32 = static_cast<uint32_t>(reach);
    b.records.push_back({at32, reach32, static_cast<uint32_t>(back), anchor, size});
    b.firstAt = std::min(b.firstAt, at32);
    b.lastAt = std::max(b.lastAt, at32);
    b.endAt = std::max(b.endAt, static_cast<uint32_t>(at + size));
    b.lowContext = std::min(b.lowContext, static_cast<uint32_t>(at - back));
    if (reach32 == unknownReach) {
      b.unknown = true;
    } else {
      b.highReach = std::max(b.highReach, reach32);
    }
  }

  // Bound: bytes that cannot change, in this version and every later one.
  // An anchor whose test read only printable ASCII without a backslash (its
  // context, its anchor, its viable prefix and the character that ended it),
  // after `settledMargin` such bytes or from the start of the text, is copied
  // unchanged by every later round and removal, and its test fails there as
  // here: it keeps no record. The removal drops none of those bytes. A round
  // rewrites only a run of backslashes and what its escape consumes after it:
  // an escape that begins before the margin consumes at most five of its bytes
  // (a surrogate pair's second backslash would lie in it) and may write a
  // backslash there, so each round brings a backslash at most five bytes
  // nearer, and the rounds that can follow (`versionLinks::roundsLeft`, at
  // most seventeen) at most five bytes each: eight bytes a round, at most 128.
  size_t settledMargin() const { return std::min<size_t>(128, 8 * links_.roundsLeft); }
  // The bytes of [scanFrom_, scanned_) have been looked at, and
  // lastChangeable_ is the last of them that rules out a settled anchor (or
  // none). Anchors come by ascending position, so each byte is looked at about
  // once, and a later version looks only near the records it takes.
  size_t scanFrom_ = 0;
  size_t scanned_ = 0;
  size_t lastChangeable_ = static_cast<size_t>(-1);

  static bool changeable(char c) {
    const auto b = static_cast<unsigned char>(c);
    return c == '\\' || b < 0x20 || b >= 0x7F;
  }

  // The first byte from `from` on, before `to`, that is changeable (`to`
  // when none is), eight bytes at a time where none is: a byte below 0x20 or
  // from 0x7F, or a backslash (0x5C).
  size_t firstChangeable(size_t from, size_t to) const {
    size_t i = from;
    for (;;) {
      while (i + 8 <= to) {
        uint64_t x;
        std::memcpy(&x, text_.data() + i, sizeof x);
        constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        const uint64_t del = x + 0x0101010101010101ULL;  // 0x7F becomes 0x80
        const uint64_t bs = x ^ (0x5C * ones);
        const bool any =
            ((x | del) & highs) != 0 || ((x - 0x20 * ones) & ~x & highs) != 0 || ((bs - ones) & ~bs & highs) != 0;
        if (any) break;
        i += 8;
      }
      // The eight bytes from i (or what is left) may hold one.
      const size_t stop = std::min(i + 8, to);
      for (; i < stop; ++i) {
        if (changeable(text_[i])) return i;
      }
      if (i >= to) return to;
    }
  }

  bool settled(size_t context, size_t reach) {
    const size_t n = text_.size();
    const size_t end = reach < n ? reach + characterSize(text_, reach) : n;
    const size_t margin = settledMargin();
    const size_t from = context > margin ? context - margin : 0;
    // The changeable byte last seen rules out any span that holds it.
    if (lastChangeable_ != static_cast<size_t>(-1) && from <= lastChangeable_ && lastChangeable_ < end) return false;
    // A span inside the scan holds no changeable byte when the last one the
    // scan saw stands before it: dense anchors end before where the anchors
    // before them had the scan go, and would each read their margin again.
    if (from >= scanFrom_ && end <= scanned_ &&
        (lastChangeable_ == static_cast<size_t>(-1) || lastChangeable_ < from)) {
      return true;
    }
    // Outside the scan: read the span itself.
    if (from < scanFrom_ || end < scanned_) return firstChangeable(from, end) == end;
    if (from > scanned_) {
      // A span apart from the scan. The bytes its own test read come first:
      // an escape beside the anchor, the changeable byte that most often
      // rules a span out, is found there without reading the margin.
      if (context < end && firstChangeable(context, end) < end) return false;
      scanFrom_ = scanned_ = from;
      lastChangeable_ = static_cast<size_t>(-1);
    }
    // Every byte the scan reads from here lies in the span: the first
    // changeable one rules it out, and the scan stops just after it.
    const size_t found = firstChangeable(scanned_, end);
    if (found < end) {
      lastChangeable_ = found;
      scanned_ = found + 1;
      return false;
    }
    scanned_ = end;
    return lastChangeable_ == static_cast<size_t>(-1) || lastChangeable_ < from;
  }

  // Adds the record of an anchor tested (or found to match nothing) in this
  // version, unless the bound above proves its answer in every later one. A
  // record taken from the version before is kept as it stands: it was not
  // settled there, and looking again would read every byte between records.
  void keepUnlessSettled(size_t at, size_t reach, size_t back, uint8_t anchor, uint8_t size) {
    if (links_.records == nullptr || settled(at - back, reach)) return;
    keep(at, reach, back, anchor, size);
  }

  lastTested& lastOf(const anchor& a) {
    lastTested& m = last_[a.index];
    if ((lastMet_ >> a.index & 1) == 0) {
      m = lastTested{static_cast<size_t>(-1), 0, 0, 0, 0};
      lastMet_ |= uint64_t{1} << a.index;
    }
    return m;
  }

  // The end of the run of web-token characters from `at`, whose first three
  // bytes (an anchor) are of the run. Read once a run: bound, the same bytes.
  // An anchor inside the run last read, from its start, ends where that run
  // does.
  size_t jwtRunFrom_ = 0;
  size_t jwtRunTo_ = 0;
  size_t jwtRunEnd(size_t at) {
    if (jwtRunFrom_ <= at && at + 3 <= jwtRunTo_) return jwtRunTo_;
    // A table read eight bytes at a time: the bytes of a run are a random mix
    // of letters, digits and signs, on which a test by ranges mispredicts its
    // branches every few bytes and cost dense runs a fifth more time.
    static const auto part = [] {
      std::array<uint8_t, 256> t{};
      for (int c = 0; c < 256; ++c) t[c] = isJWTPartByte(static_cast<char>(c)) ? 1 : 0;
      return t;
    }();
    const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
    const size_t n = text_.size();
    size_t end = at + 3;
    while (end + 8 <= n && (part[p[end]] & part[p[end + 1]] & part[p[end + 2]] & part[p[end + 3]] & part[p[end + 4]] &
                            part[p[end + 5]] & part[p[end + 6]] & part[p[end + 7]]) != 0) {
      end += 8;
    }
    while (end < n && part[p[end]] != 0) ++end;
    jwtRunFrom_ = at;
    jwtRunTo_ = end;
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
      keepUnlessSettled(at, start, at - context, a.index, size);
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
        keepUnlessSettled(at, at + m.viable, m.back, a.index, size);
        return false;
      }
    }
    const bool wantReach = links_.records != nullptr || dense;
    size_t reach = 0;  // the viable prefix of the forms the anchor was tested by
    if (a.kind == anchorKind::credential) {
      if (formMatchesAt(directCredential(), text_, at, wantReach ? &reach : nullptr)) return true;
    } else if (a.kind == anchorKind::url) {
      if (formMatchesAt(directURL(), text_, start, wantReach ? &reach : nullptr)) return true;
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
      const bool asWritten = !jwt || std::equal(a.written.begin(), a.written.end(), text_.begin() + at);
      const bool wordStart = startsWord && asWritten && !(jwt && at < jwtWordStartEnd_);
      // The issued shape reads its anchor in any case, then at least its
      // counted part of the run: a later anchor of the run has fewer bytes of
      // the run and the same bytes past it (bound: a shorter run, the same
      // bytes from its end), so it fails as the one tested did.
      const bool issued = !(jwt && at < jwtIssuedEnd_);
      const directKind bothKind = d_.keys->underscoreJoins ? directKind::pathWordStart : directKind::textWordStart;
      // The run of web-token characters the anchor stands in, read once a run:
      // the forms pass over it rather than reading it again.
      const size_t runEnd = jwt && (wordStart || issued) ? jwtRunEnd(at) : 0;
      if (wordStart) {
        const internal::DirectForm::Result r = directKey(bothKind, a.form).Run(text_, at, runEnd);
        if (r.matched) return true;
        reach = r.reach;
      } else if (!issued) {
        // Fails as the run's first anchor did; tested again in the next version.
        keep(at, unknownReach, at - context, a.index, size);
        return false;
      } else {
        const internal::DirectForm::Result r = directKey(directKind::issued, a.form).Run(text_, at, runEnd);
        if (r.matched) return true;
        // The viable prefix of both forms where the anchor starts a word, whichever was tested.
        reach = startsWord && wantReach ? directKey(bothKind, a.form).Run(text_, at, runEnd).reach : r.reach;
      }
      if (jwt) {
        if (wordStart) jwtWordStartEnd_ = runEnd;
        jwtIssuedEnd_ = runEnd;
      }
    }
    if (wantReach) {
      keepUnlessSettled(at, reach, at - context, a.index, size);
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

  // Calls `piece(bytes, n)` for the bytes of the version before from `pos`
  // on, `n` at most `size` in all, in order, until it returns false; returns
  // whether none did. `pos` lies at or after the end of stretch `k` of what
  // this version copied, and `through` is how many bytes stretches 0 to k
  // copied: the bytes of the version before are, in turn, what it dropped
  // before each stretch and that stretch, which this version holds.
  template <class Piece>
  bool walkBefore(size_t k, size_t through, size_t pos, size_t size, Piece&& piece) const {
    const std::vector<stretch>& copied = *links_.copied;
    size_t at = 0;  // the end of the stretch last walked
    for (;;) {
      const size_t next = k + 1 < copied.size() ? copied[k + 1].from : links_.beforeSize;
      // The dropped bytes [at, next) of the version before; `through` stretch
      // bytes lie before them.
      if (pos < next) {
        const size_t n = std::min(next - pos, size);
        if (!piece(links_.beforeDropped.data() + (pos - through), n)) return false;
        size -= n;
        pos += n;
      }
      if (size == 0 || k + 1 >= copied.size()) return size == 0;
      const stretch& s = copied[++k];
      through += s.size;
      at = s.from + s.size;
      if (pos < at) {
        const size_t n = std::min(at - pos, size);
        if (!piece(text_.data() + s.to + (pos - s.from), n)) return false;
        size -= n;
        pos += n;
      }
      if (size == 0) return true;
    }
  }

  // Whether the viable prefix that ended at `reach` in the version before
  // meets the same bytes here: it lies in stretch `k`, or the bytes past the
  // stretch up to and with the character that ended it are the same in both
  // (a text that ended it ends here at the same place). Then it ends at the
  // same place here, and no match starts where it does. An escape nested many
  // times leaves the bytes just after a stretch as they were for most rounds
  // (the backslash that begins it), so an anchor just before it is not tested
  // again each round. `through` is how many bytes stretches 0 to k copied.
  bool samePrefix(size_t k, size_t through, size_t reach) const {
    const stretch& in = (*links_.copied)[k];
    const size_t end = in.from + in.size;
    if (reach < end) return true;
    const size_t oldSize = links_.beforeSize;
    if (reach >= oldSize) return reach == oldSize && reach - in.from + in.to == text_.size();
    // The character at `reach` in the version before.
    char lead[4];
    size_t leadSize = 0;
    walkBefore(k, through, reach, std::min<size_t>(4, oldSize - reach), [&](const char* b, size_t n) {
      std::memcpy(lead + leadSize, b, n);
      leadSize += n;
      return true;
    });
    const size_t past = reach - end + characterSize(std::string_view(lead, leadSize), 0);
    size_t from = in.to + in.size;
    if (from + past > text_.size()) return false;
    return walkBefore(k, through, end, past, [&](const char* b, size_t n) {
      const bool same = std::memcmp(b, text_.data() + from, n) == 0;
      from += n;
      return same;
    });
  }

  // The anchors of a later version come from two sources, merged by
  // position: the records of the version before whose anchor lies whole in one
  // copied stretch (its bytes are the same there), and the anchors found by
  // reading the windows around each change (from as far before a changed byte
  // as an anchor reaches to the next stretch) that do not lie whole in one.
  bool readChanged() {
    const std::vector<stretch>& copied = *links_.copied;
    std::vector<recordBlock>& before = *links_.before;
    const anchorScanner& anchors = scanner();
    const size_t reachBack = anchors.longest() - 1;
    const stretch* st = copied.data();  // the stretch the record in hand maps into
    const stretch* const stretchesEnd = st + copied.size();
    size_t through = st != stretchesEnd ? st->size : 0;  // the bytes stretches up to st copied
    size_t block = 0;                                    // the block of the record in hand
    const anchorRecord* rec = nullptr;                   // the record in hand
    size_t recordFrom = 0;                               // where the record in hand stands in the version before
    size_t recordAt = 0;                                 // where it stands in this version
    auto blockStart = [&]() {
      while (block < before.size() && before[block].records.empty()) ++block;
      rec = block < before.size() ? before[block].records.data() : nullptr;
    };
    blockStart();
    // Moves to the next record whose anchor lies whole in a stretch, from the
    // record in hand on; false when there are no more.
    auto nextRecord = [&]() {
      for (; rec != nullptr;) {
        const recordBlock& b = before[block];
        recordFrom = static_cast<size_t>(rec->at + b.offset);
        while (st != stretchesEnd && st->from + st->size <= recordFrom) {
          if (++st != stretchesEnd) through += st->size;
        }
        if (st == stretchesEnd) break;
        if (recordFrom >= st->from && recordFrom + rec->size <= st->from + st->size) {
          recordAt = recordFrom - st->from + st->to;
          return true;
        }
        if (++rec == b.records.data() + b.records.size()) {
          ++block;
          blockStart();
        }
      }
      rec = nullptr;
      return false;
    };
    bool haveRecord = nextRecord();
    auto advance = [&]() {
      if (++rec == before[block].records.data() + before[block].records.size()) {
        ++block;
        blockStart();
      }
      haveRecord = nextRecord();
    };
    // Whether every record of the block in hand, which begins with the record
    // in hand, would be kept untested in stretch `in` (the bound of
    // takeRecord, for all of them at once: each lies whole in the stretch,
    // reads no byte before it and its viable prefix ends inside it) and stands
    // before `limit` in this version.
    auto wholeBlockKept = [&](const stretch& in, size_t limit) {
      const recordBlock& b = before[block];
      if (rec != b.records.data() || b.unknown) return false;
      const int64_t o = b.offset;
      const int64_t from = static_cast<int64_t>(in.from);
      const int64_t end = from + static_cast<int64_t>(in.size);
      const int64_t lowContext = b.lowContext + o;
      return b.firstAt + o >= from && b.endAt + o <= end && lowContext >= from &&
             !(lowContext == from && in.to == 0 && in.from != 0) && b.highReach + o < end &&
             static_cast<size_t>(b.lastAt + o - from) + in.to < limit;
    };
    // Takes the record in hand: kept untested where every byte its test reads
    // before it lies in its stretch (the start of the text is context too)
    // and its viable prefix meets the same bytes, else tested. A block whose
    // records are all kept so moves whole into this version.
    auto takeRecord = [&](size_t limit) {
      const stretch& in = *st;
      const size_t inThrough = through;
      if (wholeBlockKept(in, limit)) {
        recordBlock moved = std::move(before[block]);
        moved.offset += static_cast<int64_t>(in.to) - static_cast<int64_t>(in.from);
        moved.sealed = true;
        if (links_.records != nullptr) links_.records->push_back(std::move(moved));
        ++block;
        blockStart();
        haveRecord = nextRecord();
        return false;
      }
      const anchorRecord r = *rec;
      const int64_t o = before[block].offset;
      const size_t at = recordAt;
      const size_t from = recordFrom;
      advance();
      const size_t context = from - r.back;
      // Bound: bytes that cannot change. Every byte the record's test read
      // (its context, its anchor, its viable prefix and the character that
      // ended it) is copied unchanged into this version, so the test would
      // read the same bytes and fail as it did.
      if (r.reach != unknownReach) {
        const auto reach = static_cast<size_t>(r.reach + o);
        if (context >= in.from && !(context == in.from && in.to == 0 && in.from != 0) &&
            samePrefix(static_cast<size_t>(&in - copied.data()), inThrough, reach)) {
          keep(at, reach - in.from + in.to, r.back, r.anchor, r.size);
          return false;
        }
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
        if (takeRecord(at)) return true;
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
      // Bound: the anchors' bytes. An anchor found here (or one from here that
      // reaches a later change) starts before changedTo and ends after
      // changedFrom, and is at least three bytes long: it holds a changed byte
      // and a byte beside it, or where nothing was written between the two
      // stretches, the bytes on either side of the junction. So it holds one
      // of the pairs that start from changedFrom - 1 to changedTo - 1; where
      // no anchor holds any of them (the backslash a round of a nested escape
      // writes, a hidden scalar or the junction left by removing one between
      // two bytes no anchor joins), the window holds none.
      bool pair = false;
      for (size_t i = changedFrom > 0 ? changedFrom - 1 : 0; !pair && i < changedTo; ++i) {
        pair = anchors.anchorPairAt(text_, i);
      }
      if (!pair) return false;
      return from < changedTo && anchors.anyVisitEndingAfter(text_, fromWindow, from, changedTo, changedFrom);
    };
    size_t end = 0;  // the end of the last stretch
    for (const stretch& s : copied) {
      if (window(end, s.to)) return true;
      end = s.to + s.size;
    }
    if (window(end, text_.size())) return true;
    while (haveRecord) {
      if (takeRecord(static_cast<size_t>(-1))) return true;
    }
    return false;
  }
};

bool readVersion(std::string_view text, const detector& d, const versionLinks& links) {
  return versionReader(text, d, links).read();
}

}  // namespace corvane::admit::secretdetect
