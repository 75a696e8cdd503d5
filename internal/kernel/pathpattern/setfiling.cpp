// Filing the texts of a pattern set: repeated texts found once, the keys of
// each distinct text counted and the one the fewest texts offer chosen, each
// text put in its bucket, the automata of the keys built, and the buckets'
// members laid out.
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/pathpattern/internal.h"
#include "internal/kernel/pathpattern/keychooser.h"
#include "internal/kernel/pathpattern/keys.h"
#include "internal/kernel/pathpattern/pathpattern.h"
#include "internal/kernel/pathpattern/setindex.h"
#include "internal/kernel/substringset/substringset.h"

namespace corvane::pathpattern::internal {

namespace {

// The keys of one automaton of the index. While the texts are filed, each
// text filed under one is kept as the place of its key in its glob (12 bytes
// a text); once all are filed, the texts of one key share a new bucket and
// the automaton is built over the keys. (A map from each key to its bucket
// took some 60 bytes a text, alive while the automaton was built.)
struct automatonKeys {
  struct filedText {
    uint64_t head;                  // the key's first 8 bytes, big-endian, zeros after a shorter key
    uint32_t pattern, begin, size;  // the key is the text of pattern `pattern` at [begin, begin + size)
  };
  // Taken at a bound of their number (Reserve), whose pages are touched only
  // as far as they are written: a vector grown to them held up to twice
  // their size, the peak of filing a million small globs.
  std::vector<filedText> texts;

  void Reserve(size_t count) { texts.reserve(count); }

  void File(size_t pattern, std::string_view glob, std::string_view key) {
    uint64_t head = 0;
    for (size_t k = 0; k < 8; ++k) head = head << 8 | (k < key.size() ? static_cast<uint8_t>(key[k]) : 0);
    texts.push_back({head, static_cast<uint32_t>(pattern), static_cast<uint32_t>(key.data() - glob.data()),
                     static_cast<uint32_t>(key.size())});
  }

  // Gives each distinct key a new bucket of `index`, in the keys' order, and
  // sets bucketAt[i] of each text i filed here to its key's; then frees the
  // texts and builds the automaton of the keys in that order (each key read
  // backwards with `reversed`), with buckets[k] the bucket of needle k.
  void Build(SetIndex& index, const std::vector<std::string_view>& globs, std::vector<uint32_t>& bucketAt,
             std::unique_ptr<const substringset::Set>& set, std::vector<uint32_t>& buckets, bool reversed = false) {
    if (texts.empty()) return;
    auto keyOf = [&](const filedText& t) { return globs[t.pattern].substr(t.begin, t.size); };
    // The bytes of a key from `from` on as the automaton reads it (backwards
    // with `reversed`), 8 of them big-endian, zeros past its end.
    auto wordOf = [&](const filedText& t, size_t from) {
      const std::string_view key = keyOf(t);
      uint64_t word = 0;
      for (size_t k = from; k < from + 8; ++k) {
        const size_t at = reversed ? key.size() - 1 - k : k;
        word = word << 8 | (k < key.size() ? static_cast<uint8_t>(key[at]) : 0);
      }
      return word;
    };
    // The heads were taken forwards as the keys were filed.
    if (reversed) {
      for (filedText& t : texts) t.head = wordOf(t, 0);
    }
    // Keys are ordered by their heads, and read from their globs' blocks (a
    // cache miss each, in a set of many globs) only where the heads are equal.
    auto less = [&](const filedText& a, const filedText& b) {
      if (a.head != b.head) return a.head < b.head;
      if (a.size <= 8 && b.size <= 8) return a.size < b.size;
      const std::string_view ka = keyOf(a), kb = keyOf(b);
      return reversed ? std::lexicographical_compare(ka.rbegin(), ka.rend(), kb.rbegin(), kb.rend()) : ka < kb;
    };
    auto same = [&](const filedText& a, const filedText& b) {
      return a.head == b.head && a.size == b.size && (a.size <= 8 || keyOf(a) == keyOf(b));
    };
    // In the order the automaton takes its needles (it sorts them itself
    // otherwise): by head a byte at a time (the heads of many keys share their first
    // bytes, which cost no pass), then each run of equal heads by its next 8
    // bytes the same way, and so on: the keys a repository's rules are filed
    // under share long heads ("packages/"), and sorting those runs by `less`
    // compared their texts again at every step (a tenth of filing them). A
    // run still equal past its first 64 bytes is sorted by `less`. The head
    // of a key longer than 8 bytes then holds the last 8 bytes it was sorted
    // by; equal keys hold the same ones, which is all `same` needs of it.
    RadixSortBy(texts, [](const filedText& t) { return t.head; });
    constexpr size_t radixBytes = 64;
    struct run {
      size_t begin, end, shared;  // texts[begin, end) share their first `shared` bytes
    };
    std::vector<run> runs;
    // Splits texts[begin, end), sorted by the 8 bytes before `shared`, into
    // its runs of equal ones: in each, the keys that end there come first,
    // shorter first, and the others are left as a run to sort further.
    auto splitEqualHeads = [&](size_t begin, size_t end, size_t shared) {
      for (size_t at = begin; at < end;) {
        size_t next = at + 1;
        while (next < end && texts[next].head == texts[at].head) ++next;
        if (next - at > 1) {
          const auto first = texts.begin() + static_cast<std::ptrdiff_t>(at);
          const auto last = texts.begin() + static_cast<std::ptrdiff_t>(next);
          const auto longer = std::partition(first, last, [&](const filedText& t) { return t.size <= shared; });
          std::sort(first, longer, [](const filedText& a, const filedText& b) { return a.size < b.size; });
          const auto from = static_cast<size_t>(longer - texts.begin());
          if (next - from > 1) runs.push_back({from, next, shared});
        }
        at = next;
      }
    };
    splitEqualHeads(0, texts.size(), 8);
    while (!runs.empty()) {
      const run r = runs.back();
      runs.pop_back();
      const std::span<filedText> span(texts.data() + r.begin, r.end - r.begin);
      if (r.shared >= radixBytes) {
        std::sort(span.begin(), span.end(), less);
        continue;
      }
      for (filedText& t : span) t.head = wordOf(t, r.shared);
      RadixSortBy(span, [](const filedText& t) { return t.head; });
      splitEqualHeads(r.begin, r.end, r.shared + 8);
    }
    size_t keys = 0, keyBytes = 0;
    for (size_t k = 0; k < texts.size(); ++k) {
      if (k > 0 && same(texts[k], texts[k - 1])) continue;
      ++keys;
      keyBytes += texts[k].size;
    }
    std::vector<std::string_view> needles;
    needles.reserve(keys);
    buckets.reserve(keys);
    for (size_t k = 0; k < texts.size(); ++k) {
      const filedText& t = texts[k];
      if (k == 0 || !same(t, texts[k - 1])) {
        needles.push_back(keyOf(t));
        buckets.push_back(index.newBucket(false));
      }
      bucketAt[t.pattern] = buckets.back();
    }
    std::vector<filedText>().swap(texts);
    // The reversed keys sit end to end in one text, each needle a view of it.
    std::string backwards;
    if (reversed) {
      backwards.reserve(keyBytes);
      for (const std::string_view key : needles) backwards.append(key.rbegin(), key.rend());
      for (size_t k = 0, at = 0; k < needles.size(); at += needles[k].size(), ++k) {
        needles[k] = std::string_view(backwards).substr(at, needles[k].size());
      }
    }
    set = std::make_unique<const substringset::Set>(std::span<const std::string_view>(needles));
  }
};

// A key kept as its place in its glob, glob[begin, begin + size), and its
// kind; a slash-count key keeps its count in `size`.
struct keyPlace {
  size_t begin, size;
};
keyPlace PlaceOf(std::string_view glob, const SetKey& key) {
  if (key.kind == KeyKind::slashCount) return {0, key.slashes};
  return {static_cast<size_t>(key.text.data() - glob.data()), key.text.size()};
}
SetKey KeyAt(std::string_view glob, KeyKind kind, size_t begin, size_t size) {
  return kind == KeyKind::slashCount ? SetKey{kind, {}, size} : SetKey{kind, glob.substr(begin, size)};
}

}  // namespace

// A pass over the keys of the set's texts, charging the thread's budget for
// each pass over a text's keys (its tokens and the keys offered) as it is
// made: a set whose filing passes the limit stops part way.
struct SetIndex::KeyPass {
  // Whether text i is filed by its keys: its first index, with a "*" and a
  // literal. Worked out once per text, as the passes ask more than once.
  KeyPass(const std::vector<Pattern>& patterns, const std::vector<std::string_view>& globs,
          const std::vector<uint32_t>& firstOfText, Budget& budget)
      : globs(globs), keyed(patterns.size()), budget(budget) {
    for (size_t i = 0; i < patterns.size(); ++i) {
      keyed[i] = firstOfText[i] == i && IsGlob(patterns[i]) && !IsLiteralFree(globs[i]);
    }
  }

  bool Keyed(size_t i) const { return keyed[i] != 0; }
  std::string_view GlobOf(size_t i) const { return globs[i]; }
  // Calls visit with each key of text i. A key offered again as the last of
  // its kind was ("a*/" x N offers the substring "/a" and the component start
  // "a" at each component) is passed on once: it adds no text to the key's
  // count, and a later offer of a key never ranks before an earlier one.
  // Returns the units it charged, which are the same for every pass over
  // the text's keys.
  template <class Visit>
  uint64_t EachKey(size_t i, Visit&& visit) {
    uint64_t charged = 0;
    // The last key of each kind, read only once its kind's bit is set: left
    // uninitialised, as clearing nine keys three times a glob took a fifth of
    // the passes' own time over a million small globs.
    std::array<SetKey, keyKindCount> last;
    uint32_t offered = 0;
    const size_t tokens = ForEachKey(GlobOf(i), [&](const SetKey& key) {
      const uint64_t units = setWork::keyOffer + key.text.size() / 4;
      budget.Charge(units);
      charged += units;
      const auto kind = static_cast<size_t>(key.kind);
      const uint32_t bit = uint32_t(1) << kind;
      if ((offered & bit) != 0 && key == last[kind]) return;
      offered |= bit;
      last[kind] = key;
      visit(key);
    });
    budget.Charge(setWork::keyToken * tokens);
    return charged + setWork::keyToken * tokens;
  }
  // The same, but for the keys another of the text's keys outranks
  // (OutrankedKeys): choosing among the rest gives the same key, without
  // hashing and looking up the others.
  template <class Visit>
  uint64_t EachChoosableKey(size_t i, Visit&& visit) {
    OutrankedKeys outranked;
    return EachKey(i, [&](const SetKey& key) {
      if (!outranked.Outranked(key)) visit(key);
    });
  }

  const std::vector<std::string_view>& globs;
  std::vector<char> keyed;
  Budget& budget;
  KeyHashes hashes;
};

// Where the texts are filed: the bucket of each text at its first index
// (`later` for a text filed under an automaton's key, whose bucket is known
// once all are filed), the keys of each automaton, the sure buckets of the
// patterns of only "*" and "/" by least slash count, and the bucket of every
// path (not reached).
struct SetIndex::Filing {
  static constexpr uint32_t later = none - 1;
  explicit Filing(size_t n) : bucketAt(n, none) {}
  std::vector<uint32_t> bucketAt;
  automatonKeys starts, ends, lastRuns, runs;
  std::map<size_t, uint32_t> least;
  uint32_t rest = none;
};

SetIndex::SetIndex(const std::vector<Pattern>& patterns) {
  // What each text costs whatever its size is charged before any is read.
  Budget& budget = ThreadBudget();
  budget.Charge(setWork::fileText * patterns.size());
  // The texts, read from the patterns' blocks once: each pass over them
  // would otherwise read every glob's block again, a cache miss a glob in a
  // set of many.
  std::vector<std::string_view> globs(patterns.size());
  for (size_t i = 0; i < patterns.size(); ++i) globs[i] = patterns[i].String();
  findRepeatedTexts(globs);
  KeyPass keys(patterns, globs, firstOfText, budget);
  Filing filed(patterns.size());
  fileEachText(patterns, keys, filed);
  layOut(patterns, globs, filed);
}

// Identical texts, found by sorting the texts' keyed hashes beside their
// indices (the texts themselves are compared only where hashes are equal):
// each text is keyed and filed once, and the lowest index of a text comes
// first. The pairs are sorted by value, not indices through a table of
// hashes, and a run of equal hashes is sorted by text only where its texts
// differ (a collision), so a set of distinct texts costs one sort of
// 16-byte records; a set of one needs none.
void SetIndex::findRepeatedTexts(const std::vector<std::string_view>& globs) {
  const size_t n = globs.size();
  firstOfText.resize(n);
  if (n == 1) {
    firstOfText[0] = 0;
    return;
  }
  struct hashed {
    uint64_t hash;
    uint32_t index;
    bool operator<(const hashed& o) const { return hash != o.hash ? hash < o.hash : index < o.index; }
  };
  // By hash, then index: the records are counted into runs by the top bits
  // of their hashes (some 16 records a run) and written there in one pass,
  // then each run, which fits in a core's cache, is sorted. A sort a byte at
  // a time passed over all the records once for each of the hashes' 8 bytes.
  size_t bits = 1;
  while (bits < 20 && (size_t(16) << bits) < n) ++bits;
  std::vector<uint32_t> runStart((size_t(1) << bits) + 1, 0);
  std::vector<uint64_t> hashes(n);
  for (size_t i = 0; i < n; ++i) {
    hashes[i] = keyedhash::Hash(globs[i]);
    ++runStart[(hashes[i] >> (64 - bits)) + 1];
  }
  for (size_t r = 1; r < runStart.size(); ++r) runStart[r] += runStart[r - 1];
  std::vector<hashed> byText(n);
  {
    std::vector<uint32_t> next(runStart.begin(), runStart.end() - 1);
    for (size_t i = 0; i < n; ++i) byText[next[hashes[i] >> (64 - bits)]++] = {hashes[i], static_cast<uint32_t>(i)};
  }
  std::vector<uint64_t>().swap(hashes);
  for (size_t r = 0; r + 1 < runStart.size(); ++r) {
    std::sort(byText.begin() + runStart[r], byText.begin() + runStart[r + 1]);
  }
  for (size_t at = 0; at < n;) {
    size_t end = at + 1;
    while (end < n && byText[end].hash == byText[at].hash) ++end;
    const std::string_view first = globs[byText[at].index];
    bool same = true;
    for (size_t k = at + 1; k < end && same; ++k) same = globs[byText[k].index] == first;
    if (!same) {
      std::sort(byText.begin() + static_cast<std::ptrdiff_t>(at), byText.begin() + static_cast<std::ptrdiff_t>(end),
                [&](const hashed& a, const hashed& b) {
                  const std::string_view ta = globs[a.index], tb = globs[b.index];
                  return ta != tb ? ta < tb : a.index < b.index;
                });
    }
    for (size_t k = at; k < end; ++k) {
      const uint32_t i = byText[k].index;
      const bool repeated = k > at && globs[i] == globs[byText[k - 1].index];
      firstOfText[i] = repeated ? firstOfText[byText[k - 1].index] : i;
    }
    at = end;
  }
}

namespace {

// The records the phases of filing leave for the phases after them.

// A small glob's substring key waits, unhashed, as its place in the glob.
struct runPlace {
  uint16_t begin, size;
};
void waitUnhashedIn(std::vector<runPlace>& runs, std::string_view glob, const SetKey& key) {
  const keyPlace place = PlaceOf(glob, key);
  runs.push_back({static_cast<uint16_t>(place.begin), static_cast<uint16_t>(place.size)});
}

// The substring keys of a small glob left to them, as it offered them (after
// the repeats EachKey drops), with their hashes: the pass that files it reads
// them here, not its tokens again. Three passes over the tokens of each of a
// million small globs, each hashing its keys, took a third of filing them.
struct keptRun {
  uint32_t hashLow, hashHigh;
  uint16_t begin, size;
  uint64_t Hash() const { return uint64_t(hashHigh) << 32 | hashLow; }
};
static_assert(sizeof(keptRun) == 12);

// A set of at most keptSetTexts keyed texts (a repository's rules) keeps,
// from the pass that counts, the keys each of its small globs' choice reads
// (those no other of its keys outranks) with their hashes, the places of its
// substring keys, and the units of a pass over its keys: the pass that
// chooses reads them there, not the glob's tokens again (a repository's rules
// were filed in a tenth fewer instructions, a fifth once all of them were
// kept). The kept keys take at most as many bytes as the set's keyed texts
// and 32 a text (4 MiB at most beside them), which holds a repository's rules
// (some 60 bytes a text, against some 39 of text); the texts past that bound,
// and a glob of many keys or bytes, read their tokens again. A larger set (a
// million small globs) keeps none: its memory is at its peak in the pass that
// chooses.
struct keptOffer {
  uint32_t hashLow, hashHigh;
  // The key's place in its glob (a slash-count key's count in size), and
  // its kind in the top bits of beginAndKind.
  uint16_t beginAndKind, size;
  uint64_t Hash() const { return uint64_t(hashHigh) << 32 | hashLow; }
};
static_assert(sizeof(keptOffer) == 12);
constexpr unsigned kindShift = 12;
constexpr size_t keptSetTexts = KeyCounts::everyKeyTexts, keptGlob = size_t(1) << kindShift, keptKeysOfText = 64;
static_assert(keyKindCount <= size_t(1) << (16 - kindShift));
// A kept text: its kept keys end at keptOffers[end], its substring keys
// at keptPlaces[runsEnd], and a pass over its keys is charged `charged`.
struct keptText {
  uint32_t text, end, runsEnd, charged;
};

// Texts with a key of their own are filed as their key is chosen (a few
// texts later, fileSoon); the others once the substring keys of all such
// texts are counted, their best key of the other kinds kept meanwhile as a
// place in the glob, with the count of its substring keys kept beside (20
// bytes a text).
struct keptKey {
  uint32_t begin, size, offers, position;  // a slash-count key keeps its count in size
  uint8_t runs;                            // its substring keys kept in keptRuns, or rereadRuns
  KeyKind kind;
};
constexpr uint8_t rereadRuns = 0xFF;
// The most substring keys a text keeps in keptRuns, and the longest glob
// whose keys wait as places (uint16_t) in it.
constexpr size_t fewRuns = 16, smallGlob = 65535;

// A key offered by a text of a window of texts: its hash and rank, the
// text's place in the window and the key's among the window's keys.
struct offeredRun {
  uint64_t hash, rank;
  uint32_t text, key;
};

}  // namespace

// Files each distinct text of a set under the key the fewest texts share. A
// text whose keys are all shared (or that has none) is offered its literals
// as substring keys as well, counted among such texts. The filing goes in
// phases, each reading what the ones before it leave:
//
//   count   counts the keys of every keyed text but its substring keys, and
//           in a set of few texts keeps the keys its small globs' choice reads
//   choose  picks each keyed text's best key of those counted, and files the
//           texts whose best key is their own
//   keep    (for choose) keeps a text whose best key is shared, and counts
//           its substring keys
//   seal    frees the counts of the other kinds and seals the substring keys'
//   file    files the texts kept, and the texts without keys
//
// Each text's tokens are read once to count its keys, once to choose among
// them and count its substring keys (but where the first pass kept them),
// and once more where those are needed and the glob is too big to keep them
// (keptRun). The counts and the kept keys serve the filing alone: they are
// freed with the filer, before the automata are built.
class SetIndex::Filer {
 public:
  Filer(SetIndex& index, const std::vector<Pattern>& patterns, KeyPass& keys, Filing& filed)
      : index_(index), patterns_(patterns), keys_(keys), filed_(filed), n_(patterns.size()) {}

  void count();
  void choose();
  void seal();
  void file();

 private:
  static constexpr uint32_t later = Filing::later;

  void countKeysOf(size_t i, size_t keptBytes);
  void chooseKept(size_t i, std::string_view glob);
  void chooseAlone(size_t i, std::string_view glob);
  void chooseInWindow(size_t i, std::string_view glob);
  void chooseWindow();
  void keep(size_t i, const BestKey& fewest, std::span<const runPlace> runsOf, uint64_t charged, bool longGlob = false);
  void lookUpOffered();
  void fileWaiting();
  BestKey keptOf(size_t i, const keptKey& k) const;

  void fileSoon(size_t i, const BestKey& best);
  void fileFirstSoon();
  uint32_t bucketOf(size_t i, const BestKey& fewest);
  TextMap* mapOf(KeyKind kind);
  // Returns the bucket in `slot`, a new one when it has none.
  uint32_t bucketIn(uint32_t& slot, bool isSure) {
    if (slot == none) slot = index_.newBucket(isSure);
    return slot;
  }
  // Files text i under `key` of the automaton of `keys`; its bucket is known
  // once all are filed.
  uint32_t fileLater(automatonKeys& keys, size_t i, std::string_view key) {
    keys.File(i, keys_.GlobOf(i), key);
    return later;
  }

  SetIndex& index_;
  const std::vector<Pattern>& patterns_;
  KeyPass& keys_;
  Filing& filed_;
  const size_t n_;

  // Left by count: the keys of every kind but the substring keys (counts_;
  // runCounts_ counts the substring keys from keep on), the keyed texts and
  // their bytes, the substring keys offered (the most keep counts), and the
  // keys kept for choose.
  KeyCounts counts_, runCounts_;
  const KeyChooser::LentScratch scratch_ = KeyChooser::TakeScratch();
  size_t keyedCount_ = 0, keyedBytes_ = 0;
  // A set of one keyed text (one long glob) offers every key once: the
  // counts are known without counting, and its key is the first by rank.
  bool everyKeyOnce_ = false;
  size_t substringKeys_ = 0;
  // A kept text's substring keys, as their places in its glob (after the
  // repeats EachKey drops), for a text left to them.
  std::vector<runPlace> keptPlaces_;
  std::vector<keptOffer> keptOffers_;
  std::vector<keptText> keptTexts_;
  // Choose's place in keptTexts_: the kept keys of text keptTexts_[k] start
  // where those of the text before end.
  size_t nextKept_ = 0;

  // Left by keep: the texts left to their substring keys, with their best key
  // of the other kinds and the first few substring keys. Taken at bounds of
  // their size, known once counted, and their pages are touched only as far
  // as they are written: grown from empty, each array held up to twice its
  // size, and left the blocks it grew out of to the allocator.
  std::vector<keptKey> kept_;
  std::vector<keptRun> keptRuns_;

  // The texts with a key of their own are filed a few texts after their key
  // is chosen, in the order chosen: the slot of a key filed by its text is
  // read ahead meanwhile, as in a set of a million such keys each filing
  // waited for a cache miss there.
  struct soon {
    uint32_t text;
    BestKey best;
  };
  static constexpr size_t soonCount = 8;
  std::array<soon, soonCount> soonRing_;
  size_t soonFirst_ = 0, soonSize_ = 0;

  // The window of small globs choose reads together (chooseInWindow).
  struct windowText {
    uint32_t text, firstRun, runs;
    uint64_t charged;
    BestKey best;
  };
  static constexpr size_t windowTexts = 4096, windowKeys = 32768;
  bool windowed_ = false;
  std::vector<windowText> inWindow_;
  std::vector<runPlace> windowRuns_;
  std::vector<offeredRun> windowOffers_, windowScratch_;
  std::vector<SetKey> windowSetKeys_;

  // The window of texts file reads together (file).
  static constexpr size_t window = 65536;
  std::vector<offeredRun> offered_;
  std::vector<std::string_view> runKeys_;
  std::vector<std::pair<uint32_t, BestKey>> waiting_;  // the window's texts and their best keys so far
  std::vector<offeredRun> offeredScratch_;
};

// Files every distinct text in the filer's phases; the filer's counts and
// kept keys are freed on return, before the automata are built.
void SetIndex::fileEachText(const std::vector<Pattern>& patterns, KeyPass& keys, Filing& filed) {
  Filer filer(*this, patterns, keys, filed);
  filer.count();
  filer.choose();
  filer.seal();
  filer.file();
}

// Count. Reads each keyed text's tokens once; leaves counts_ sealed over
// every key but the substring ones, substringKeys_, the budget charged for
// the keyed texts and the distinct keys, and in a set of at most
// keptSetTexts keyed texts the keys kept for choose (keptOffers_,
// keptPlaces_, keptTexts_).
void SetIndex::Filer::count() {
  for (size_t i = 0; i < n_; ++i) {
    if (!keys_.Keyed(i)) continue;
    ++keyedCount_;
    keyedBytes_ += keys_.GlobOf(i).size();
  }
  everyKeyOnce_ = keyedCount_ == 1;
  keys_.budget.Charge(setWork::fileKeyedText * keyedCount_);
  counts_.ExpectTexts(keyedCount_, keyedBytes_);
  runCounts_.ExpectTexts(keyedCount_, keyedBytes_);
  size_t keptBytes = 0;
  if (!everyKeyOnce_ && keyedCount_ <= keptSetTexts) keptBytes = keyedBytes_ + 32 * keyedCount_;
  for (size_t i = 0; i < n_ && !everyKeyOnce_; ++i) {
    if (keys_.Keyed(i)) countKeysOf(i, keptBytes);
  }
  counts_.Seal();
  keys_.budget.Charge(setWork::distinctKey * counts_.Distinct());
}

// Counts the keys of keyed text i, and keeps them for choose while the kept
// keys stay within `keptBytes` and the text within keptGlob bytes and
// keptKeysOfText keys of each list.
void SetIndex::Filer::countKeysOf(size_t i, size_t keptBytes) {
  const std::string_view glob = keys_.GlobOf(i);
  const size_t first = keptOffers_.size(), firstPlace = keptPlaces_.size();
  bool keeping = glob.size() < keptGlob && (first + keptKeysOfText) * sizeof(keptOffer) +
                                                   (firstPlace + keptKeysOfText) * sizeof(runPlace) +
                                                   (keptTexts_.size() + 1) * sizeof(keptText) <=
                                               keptBytes;
  OutrankedKeys outranked;
  counts_.Begin();
  const uint64_t charged = keys_.EachKey(i, [&](const SetKey& key) {
    const bool left = keeping && outranked.Outranked(key);
    if (key.kind == KeyKind::substring) {
      ++substringKeys_;
      if (keeping && keptPlaces_.size() - firstPlace == keptKeysOfText) keeping = false;
      if (keeping) waitUnhashedIn(keptPlaces_, glob, key);
      return;
    }
    const uint64_t hash = keys_.hashes.Of(key);
    counts_.Offer(hash);
    if (!keeping || left) return;
    if (keptOffers_.size() - first == keptKeysOfText) {
      keeping = false;
      return;
    }
    const keyPlace place = PlaceOf(glob, key);
    keptOffers_.push_back({static_cast<uint32_t>(hash), static_cast<uint32_t>(hash >> 32),
                           static_cast<uint16_t>(place.begin | static_cast<size_t>(key.kind) << kindShift),
                           static_cast<uint16_t>(place.size)});
  });
  counts_.End();
  if (keeping && charged <= UINT32_MAX) {
    keptTexts_.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(keptOffers_.size()),
                          static_cast<uint32_t>(keptPlaces_.size()), static_cast<uint32_t>(charged)});
  } else {
    keptOffers_.resize(first);
    keptPlaces_.resize(firstPlace);
  }
}

// Choose. Reads counts_ and the keys kept by count, or each keyed text's
// tokens again; leaves every text whose best key is its own filed
// (filed_.bucketAt, or its automaton's keys), and the others kept by keep
// (kept_, keptRuns_, their substring keys offered to runCounts_). Frees the
// keys count kept.
void SetIndex::Filer::choose() {
  if (!everyKeyOnce_) {
    kept_.reserve(keyedCount_);
    keptRuns_.reserve(substringKeys_);
    runCounts_.Reserve(substringKeys_);
  }
  // Each map files at most every keyed text; its room is taken once.
  for (TextMap* map : {&index_.names, &index_.extensions, &index_.components}) map->Reserve(keyedCount_);
  // Only counts too many for a core's cache are worth a window: a set of
  // realistic rules (some 20,000 keys) looks its keys up at once, text by text.
  windowed_ = counts_.Distinct() > 65536;
  // Only a set chosen text by text reads the keys kept.
  if (windowed_) {
    std::vector<keptOffer>().swap(keptOffers_);
    std::vector<runPlace>().swap(keptPlaces_);
    std::vector<keptText>().swap(keptTexts_);
  }
  // Small globs are read a window of many texts at a time (chooseInWindow).
  // A glob too long for the places of keptRun, a set of one keyed text, and a
  // set whose counts fit in the cache read a text at a time (chooseAlone).
  for (size_t i = 0; i < n_; ++i) {
    if (!keys_.Keyed(i)) continue;
    const std::string_view glob = keys_.GlobOf(i);
    if (nextKept_ < keptTexts_.size() && keptTexts_[nextKept_].text == i) {
      chooseKept(i, glob);
    } else if (everyKeyOnce_ || !windowed_ || glob.size() > smallGlob) {
      chooseWindow();
      chooseAlone(i, glob);
    } else {
      chooseInWindow(i, glob);
    }
  }
  chooseWindow();
  while (soonSize_ > 0) fileFirstSoon();
  std::vector<keptOffer>().swap(keptOffers_);
  std::vector<runPlace>().swap(keptPlaces_);
  std::vector<keptText>().swap(keptTexts_);
}

// Chooses the key of text i from the keys count kept, charged as a pass over
// its keys; only a text left to its substring keys reads its tokens again,
// for them.
void SetIndex::Filer::chooseKept(size_t i, std::string_view glob) {
  const keptText& k = keptTexts_[nextKept_];
  const size_t from = nextKept_ == 0 ? 0 : keptTexts_[nextKept_ - 1].end;
  const size_t runsFrom = nextKept_ == 0 ? 0 : keptTexts_[nextKept_ - 1].runsEnd;
  ++nextKept_;
  keys_.budget.Charge(k.charged);
  BestKey fewest;
  for (size_t r = from; r < k.end; ++r) {
    const keptOffer& o = keptOffers_[r];
    const SetKey key =
        KeyAt(glob, static_cast<KeyKind>(o.beginAndKind >> kindShift), o.beginAndKind & (keptGlob - 1), o.size);
    const uint64_t hash = o.Hash();
    const size_t count = counts_.Of(hash);
    const uint64_t rank = RankOf(key, r - from);
    if (fewest.BeatenBy(count, rank)) fewest = {key, count, rank, hash};
  }
  keep(i, fewest, std::span<const runPlace>(keptPlaces_.data() + runsFrom, k.runsEnd - runsFrom), k.charged);
}

// Chooses the key of text i from a pass over its keys. A small glob's
// substring keys wait unhashed (in windowRuns_) as in a window; a long
// glob's are counted as they are offered.
void SetIndex::Filer::chooseAlone(size_t i, std::string_view glob) {
  const bool small = glob.size() <= smallGlob;
  KeyChooser chooser(counts_, BestKey{}, *scratch_, everyKeyOnce_);
  if (!small) runCounts_.Begin();
  const uint64_t charged = keys_.EachChoosableKey(i, [&](const SetKey& key) {
    if (key.kind != KeyKind::substring) {
      chooser.Offer(key, keys_.hashes);
    } else if (small) {
      waitUnhashedIn(windowRuns_, glob, key);
    } else {
      runCounts_.Offer(keys_.hashes.Of(key));
    }
  });
  const BestKey fewest = chooser.Best();
  if (small) {
    keep(i, fewest, std::span<const runPlace>(windowRuns_), charged);
    windowRuns_.clear();
  } else if (fewest.offers <= 1) {
    runCounts_.Discard();
    fileSoon(i, fewest);
  } else {
    runCounts_.End();
    keep(i, fewest, {}, charged, true);
  }
}

// Adds small glob i to the window: the keys of all the window's texts are
// looked up together in the order of their hashes (one cache miss a key
// each, in a set of a million globs with keys of their own), then each text
// of the window is kept or filed in turn (chooseWindow). The best of a
// text's keys is the least by count and rank, whatever order they are looked
// up in.
void SetIndex::Filer::chooseInWindow(size_t i, std::string_view glob) {
  const auto slot = static_cast<uint32_t>(inWindow_.size());
  const auto firstRun = static_cast<uint32_t>(windowRuns_.size());
  uint64_t position = 0;
  const uint64_t charged = keys_.EachChoosableKey(i, [&](const SetKey& key) {
    if (key.kind == KeyKind::substring) {
      waitUnhashedIn(windowRuns_, glob, key);
    } else {
      windowOffers_.push_back(
          {keys_.hashes.Of(key), RankOf(key, position++), slot, static_cast<uint32_t>(windowSetKeys_.size())});
      windowSetKeys_.push_back(key);
    }
  });
  inWindow_.push_back(
      {static_cast<uint32_t>(i), firstRun, static_cast<uint32_t>(windowRuns_.size() - firstRun), charged, BestKey{}});
  // A window holds a few MiB whatever its globs: a glob of a thousand
  // "*a*/" holds a thousand substring keys and one other.
  if (inWindow_.size() == windowTexts || windowOffers_.size() >= windowKeys || windowRuns_.size() >= windowKeys) {
    chooseWindow();
  }
}

// Looks up the window's keys, then keeps or files each of its texts; leaves
// the window empty.
void SetIndex::Filer::chooseWindow() {
  if (inWindow_.empty()) return;
  LookUpInHashOrder(windowOffers_, windowScratch_, counts_, [&](const offeredRun& r, size_t count) {
    BestKey& best = inWindow_[r.text].best;
    if (best.BeatenBy(count, r.rank)) best = {windowSetKeys_[r.key], count, r.rank, r.hash};
  });
  for (const windowText& w : inWindow_) {
    keep(w.text, w.best, std::span<const runPlace>(windowRuns_.data() + w.firstRun, w.runs), w.charged);
  }
  inWindow_.clear();
  windowRuns_.clear();
  windowOffers_.clear();
  windowSetKeys_.clear();
}

// Keep. Reads text i's best key of those counted and its substring keys
// waiting as places (`runsOf`; a long glob's were counted as they were
// offered, and are read from its tokens again); files the text soon when its
// best key is its own, else counts its substring keys, keeps the first few
// (they were offered without being hashed) in keptRuns_, and keeps the text
// with its best key so far in kept_.
void SetIndex::Filer::keep(size_t i, const BestKey& fewest, std::span<const runPlace> runsOf, uint64_t charged,
                           bool longGlob) {
  const size_t runs = longGlob ? fewRuns + 1 : runsOf.size();
  if (fewest.offers <= 1) {
    fileSoon(i, fewest);
    return;
  }
  const std::string_view glob = keys_.GlobOf(i);
  const bool keepRuns = runs <= fewRuns;
  runCounts_.Begin();
  for (const runPlace& run : runsOf) {
    const uint64_t hash = keys_.hashes.Of(SetKey{KeyKind::substring, glob.substr(run.begin, run.size)});
    runCounts_.Offer(hash);
    if (keepRuns) {
      keptRuns_.push_back({static_cast<uint32_t>(hash), static_cast<uint32_t>(hash >> 32), run.begin, run.size});
    }
  }
  runCounts_.End();
  uint8_t keptCount = rereadRuns;
  if (keepRuns) {
    // The pass that reads the keys kept here in place of the tokens is
    // charged now, as it would be charged then.
    keys_.budget.Charge(charged);
    keptCount = static_cast<uint8_t>(runs);
  }
  const keyPlace place = PlaceOf(glob, fewest.key);
  kept_.push_back({static_cast<uint32_t>(place.begin), static_cast<uint32_t>(place.size),
                   fewest.offers == npos ? none : static_cast<uint32_t>(fewest.offers),
                   static_cast<uint32_t>(fewest.rank & 0xFFFFFFFFu), keptCount, fewest.key.kind});
}

// Seal. Frees counts_, which file reads no more, before the texts left are
// filed; leaves runCounts_ sealed and the automaton of the substring keys
// room for every text kept.
void SetIndex::Filer::seal() {
  counts_ = KeyCounts{};
  filed_.runs.Reserve(filed_.runs.texts.size() + kept_.size());
  runCounts_.Seal();
}

// File. Reads kept_, keptRuns_ (or the tokens of a text whose substring keys
// were not kept) and runCounts_; leaves every distinct text filed. The texts
// left are filed in windows of many texts: the substring keys of a window's
// texts that no key of their own files are looked up together in the order
// of their hashes, so that the lookups read the counts in order rather than
// one cache miss a key (a million globs of a key each spent a tenth of their
// command's CPU there), and then each text of the window is filed in turn.
// The best of a text's keys is the least by count and rank, whatever order
// they are looked up in.
void SetIndex::Filer::file() {
  const std::vector<uint32_t>& firstOfText = index_.firstOfText;
  for (size_t i = 0, nextKept = 0, nextRun = 0; i < n_; ++i) {
    if (firstOfText[i] != i || filed_.bucketAt[i] != none) continue;
    const auto text = static_cast<uint32_t>(waiting_.size());
    uint8_t keptCount = rereadRuns;
    const bool keyed = keys_.Keyed(i);
    if (keyed) {
      waiting_.emplace_back(static_cast<uint32_t>(i), keptOf(i, kept_[nextKept]));
      keptCount = kept_[nextKept++].runs;
    } else {
      waiting_.emplace_back(static_cast<uint32_t>(i), BestKey{});
    }
    if (keyed && waiting_.back().second.offers > 1) {
      // A glob of many keys is looked up a window of keys at a time, so its
      // scratch stays a few MiB.
      uint64_t position = 0;
      auto offer = [&](const SetKey& key, uint64_t hash) {
        offered_.push_back({hash, RankOf(key, position++), text, static_cast<uint32_t>(runKeys_.size())});
        runKeys_.push_back(key.text);
        if (offered_.size() == window) lookUpOffered();
      };
      if (keptCount != rereadRuns) {
        const std::string_view glob = keys_.GlobOf(i);
        for (uint32_t r = 0; r < keptCount; ++r) {
          const keptRun& run = keptRuns_[nextRun++];
          offer(SetKey{KeyKind::substring, glob.substr(run.begin, run.size)}, run.Hash());
        }
      } else {
        keys_.EachKey(i, [&](const SetKey& key) {
          if (key.kind == KeyKind::substring) offer(key, keys_.hashes.Of(key));
        });
      }
    }
    if (offered_.size() >= window / 2 || waiting_.size() >= window) fileWaiting();
  }
  fileWaiting();
}

// Returns the best key kept for text i, none when it has no key.
BestKey SetIndex::Filer::keptOf(size_t i, const keptKey& k) const {
  BestKey best;
  if (k.offers == none) return best;
  best.offers = k.offers;
  best.key = KeyAt(keys_.GlobOf(i), k.kind, k.begin, k.size);
  best.rank = RankOf(best.key, k.position);
  return best;
}

// Looks up the substring keys offered by the waiting texts, each text's best
// key kept; leaves none offered.
void SetIndex::Filer::lookUpOffered() {
  LookUpInHashOrder(offered_, offeredScratch_, runCounts_, [&](const offeredRun& r, size_t count) {
    BestKey& best = waiting_[r.text].second;
    if (best.BeatenBy(count, r.rank)) best = {SetKey{KeyKind::substring, runKeys_[r.key]}, count, r.rank, r.hash};
  });
  offered_.clear();
  runKeys_.clear();
}

// Files each waiting text under its best key; leaves none waiting.
void SetIndex::Filer::fileWaiting() {
  lookUpOffered();
  for (const auto& [i, best] : waiting_) filed_.bucketAt[i] = bucketOf(i, best);
  waiting_.clear();
}

// Files text i under `best` a few texts later, reading its key's slot ahead.
void SetIndex::Filer::fileSoon(size_t i, const BestKey& best) {
  if (soonSize_ == soonCount) fileFirstSoon();
  if (TextMap* map = best.offers != npos ? mapOf(best.key.kind) : nullptr) map->Prefetch(best.TextHash(keys_.hashes));
  soonRing_[(soonFirst_ + soonSize_) % soonCount] = {static_cast<uint32_t>(i), best};
  ++soonSize_;
}

// Files the first text of the ring.
void SetIndex::Filer::fileFirstSoon() {
  const soon& s = soonRing_[soonFirst_];
  filed_.bucketAt[s.text] = bucketOf(s.text, s.best);
  soonFirst_ = (soonFirst_ + 1) % soonCount;
  --soonSize_;
}

// Returns the map a key of a kind filed by its text is filed in, if any (the
// same as bucketOf's).
TextMap* SetIndex::Filer::mapOf(KeyKind kind) {
  switch (kind) {
    case KeyKind::name:
      return &index_.names;
    case KeyKind::extension:
      return &index_.extensions;
    case KeyKind::component:
      return &index_.components;
    case KeyKind::prefix:
    case KeyKind::suffix:
    case KeyKind::nameRun:
    case KeyKind::componentStart:
    case KeyKind::substring:
    case KeyKind::slashCount:
      return nullptr;
  }
  return nullptr;
}

// Returns the bucket of text i, filed under its key `fewest` (later, for a
// key of an automaton): a path and everything below it in the tree, a glob
// of only "*" and "/" by its slash count.
uint32_t SetIndex::Filer::bucketOf(size_t i, const BestKey& fewest) {
  const std::string_view glob = keys_.GlobOf(i);
  if (!IsGlob(patterns_[i])) return bucketIn(index_.exactAtNode(glob, keys_.budget), true);
  if (IsLiteralFree(glob)) {
    const SlashCount count = SlashCountOf(glob);
    auto& classes = count.orMore ? filed_.least : index_.exactSlashes;
    return bucketIn(classes.try_emplace(count.slashes, none).first->second, true);
  }
  const BestKey& best = fewest;
  // Not reached: a glob with a byte other than "*" and "/" has a literal.
  if (best.offers == npos) return bucketIn(filed_.rest, false);
  const std::string_view text = best.key.text;
  auto byText = [&](TextMap& map) {
    return bucketIn(map.try_emplace(text, none, best.TextHash(keys_.hashes)).first->second, false);
  };
  switch (best.key.kind) {
    case KeyKind::prefix:
      return bucketIn(index_.prefixAtNode(text), false);
    case KeyKind::name:
      return byText(index_.names);
    case KeyKind::extension:
      return byText(index_.extensions);
    case KeyKind::component:
      return byText(index_.components);
    case KeyKind::suffix:
      index_.longestSuffix = std::max(index_.longestSuffix, text.size());
      return fileLater(filed_.ends, i, text);
    case KeyKind::nameRun:
      return fileLater(filed_.lastRuns, i, text);
    case KeyKind::componentStart:
      return fileLater(filed_.starts, i, text);
    case KeyKind::substring:
      return fileLater(filed_.runs, i, text);
    case KeyKind::slashCount:
      return bucketIn(index_.slashCounts.try_emplace(best.key.slashes, none).first->second, false);
  }
  return bucketIn(filed_.rest, false);
}

// Builds the automata of the keys filed there, then lays out the members of
// every bucket, the distinct texts in ascending order first, and what a test
// reads beside them.
void SetIndex::layOut(const std::vector<Pattern>& patterns, const std::vector<std::string_view>& globs, Filing& filed) {
  const size_t n = patterns.size();
  std::vector<uint32_t>& bucketAt = filed.bucketAt;
  // Not reached (see above); kept as the bucket of every path.
  if (filed.rest != none) leastSlashes.emplace_back(0, filed.rest);
  for (const auto& entry : filed.least) leastSlashes.push_back(entry);
  std::sort(leastSlashes.begin(), leastSlashes.end());
  filed.starts.Build(*this, globs, bucketAt, componentStarts, componentStartBucket);
  filed.ends.Build(*this, globs, bucketAt, suffixes, suffixBucket, true);
  filed.lastRuns.Build(*this, globs, bucketAt, nameRuns, nameRunBucket);
  filed.runs.Build(*this, globs, bucketAt, substrings, substringBucket);
  // Every text is filed: the buckets' sizes are counted, then their members
  // laid out, the distinct texts in ascending order first.
  const size_t bucketCount = BucketCount();
  distinct.assign(bucketCount, 0);
  bucketStart.assign(bucketCount + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t first = firstOfText[i];
    ++bucketStart[bucketAt[first] + 1];
    if (first == i) ++distinct[bucketAt[first]];
  }
  for (size_t b = 0; b < bucketCount; ++b) bucketStart[b + 1] += bucketStart[b];
  members.resize(n);
  std::vector<uint32_t> nextMember(bucketStart.begin(), bucketStart.end() - 1);
  for (const bool distinctTexts : {true, false}) {
    for (size_t i = 0; i < n; ++i) {
      const uint32_t first = firstOfText[i];
      if ((first == i) == distinctTexts) members[nextMember[bucketAt[first]]++] = static_cast<uint32_t>(i);
    }
  }
  std::vector<uint32_t>().swap(nextMember);
  std::vector<uint32_t>().swap(bucketAt);
  // After the buckets' scratch is released: these stay.
  bytes.resize(n);
  for (size_t i = 0; i < n; ++i) {
    bytes[i] = firstOfText[i] == i ? LiteralBytesOf(globs[i]) : bytes[firstOfText[i]];
  }
  warm.assign(bucketCount, 0);
  for (size_t b = 0; b < bucketCount; ++b) {
    if (sure[b]) continue;
    const auto bucketMembers = Members(static_cast<uint32_t>(b));
    size_t blocks = 0;
    for (uint32_t m = 0; m < distinct[b] && blocks <= setWork::warmBytes; ++m) {
      blocks += CompiledOf(patterns[bucketMembers[m]]).BlockBytes();
    }
    warm[b] = blocks <= setWork::warmBytes;
  }
  reachedIn.assign(bucketCount, 0);
}

}  // namespace corvane::pathpattern::internal
