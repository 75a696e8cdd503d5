// Live starts: a long plain unit with a "*" in an inner component, after an
// absorber, laid on the path's components by a set of live starts in place
// of being tried from each component (Strategy::liveStarts).
#include <algorithm>
#include <bit>
#include <vector>

#include "internal/kernel/concurrent/concurrent.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/pathpattern/internal.h"
#include "internal/kernel/pathpattern/scan.h"

namespace corvane::pathpattern::internal {

namespace {

// The scratch of liveStarts, kept between calls and only grown.
constexpr size_t placeBits = 26;  // a glob within the input cap has fewer components
struct PlaceClass {
  uint32_t place;          // the first of its places, whose glob stands for the class
  uint32_t firstInterval;  // its runs of consecutive places, in `intervals`
  uint32_t intervals;
  uint32_t mask;      // the first word of its mask in `words`, or noMask
  uint32_t lastTest;  // the number of the component last tested, then its answer in the low bit
};
constexpr uint32_t noMask = static_cast<uint32_t>(-1);

}  // namespace

struct PlaceMasks {
  std::vector<uint64_t> byText;  // hash of the text above placeBits, place below
  std::vector<PlaceClass> classes;
  std::vector<uint32_t> order;  // the classes' numbers by their first place
  std::vector<std::pair<uint32_t, uint32_t>> intervals;
  std::vector<uint32_t> classOf;  // by place
  std::vector<uint64_t> words;    // the masks by place, then the live starts
  std::vector<uint32_t> failing;  // the classes that fail at a component
  std::vector<uint64_t> keep;     // the live words that a component keeps
  std::vector<uint64_t> summary;  // a bit per live word
};

namespace {

// Scratch, memory only, lent to one call of liveStarts at a time from static
// storage (a thread-local object would register a destructor at its first
// use, which aborts the process when that registration cannot allocate): each
// call clears or sizes every list before it writes it, and reads only what it
// wrote.
constinit concurrent::Spares<PlaceMasks> placeMasks;

// The live starts of a unit laid by liveStarts: a bit per start, with a word
// to spare on each side, a bit per live word that holds a live bit, and one
// per word of those bits that holds one, so that a few live starts far apart
// are found without reading the words between them.
struct LiveBits {
  uint64_t* live;
  uint64_t* summary;
  uint64_t* summary2;
  Budget& budget;
  size_t alive = 0;
  size_t top = 0;  // the highest live bit, when alive

  bool Has(size_t r) const { return (live[r / 64] >> (r % 64) & 1) != 0; }
  // Marks in the summaries whether live word w holds a live bit.
  void Mark(size_t w) {
    const size_t sw = w / 64;
    summary[sw] = live[w] != 0 ? summary[sw] | uint64_t(1) << (w % 64) : summary[sw] & ~(uint64_t(1) << (w % 64));
    summary2[sw / 64] = summary[sw] != 0 ? summary2[sw / 64] | uint64_t(1) << (sw % 64)
                                         : summary2[sw / 64] & ~(uint64_t(1) << (sw % 64));
  }
  // Calls visit(w) for each live word in [low, high] that holds a live bit.
  template <class Visit>
  void ForLiveWords(size_t low, size_t high, Visit&& visit) {
    const size_t slow = low / 64, shigh = high / 64;
    budget.Charge((shigh / 64 - slow / 64 + 1) * weight::maskWord);
    for (size_t s2 = slow / 64; s2 <= shigh / 64; ++s2) {
      uint64_t sws = summary2[s2];
      if (s2 == slow / 64) sws &= ~uint64_t(0) << (slow % 64);
      if (s2 == shigh / 64) sws &= ~uint64_t(0) >> (63 - shigh % 64);
      for (; sws != 0; sws &= sws - 1) {
        const size_t sw = s2 * 64 + std::countr_zero(sws);
        uint64_t ws = summary[sw];
        if (sw == slow) ws &= ~uint64_t(0) << (low % 64);
        if (sw == shigh) ws &= ~uint64_t(0) >> (63 - high % 64);
        for (; ws != 0; ws &= ws - 1) visit(sw * 64 + std::countr_zero(ws));
      }
    }
  }
  // Clears bits [lo, hi] of the live starts.
  void Clear(size_t lo, size_t hi) {
    for (size_t w = lo / 64; w <= hi / 64; ++w) {
      uint64_t bits = ~uint64_t(0);
      if (w == lo / 64) bits &= ~uint64_t(0) << (lo % 64);
      if (w == hi / 64) bits &= ~uint64_t(0) >> (63 - hi % 64);
      alive -= std::popcount(live[w] & bits);
      live[w] &= ~bits;
      Mark(w);
    }
  }
  // Moves `top` down to the highest live bit, not below `floor`, under which
  // none is live: bits only die or leave the window, so each word is passed
  // once. `alive` is at least the live bits (a step that ANDs many words
  // counts only those left with a bit), and 0 once none is found.
  void LowerTop(size_t floor) {
    while (alive > 0 && !Has(top)) {
      budget.Charge(1);
      if (top <= floor) {
        alive = 0;
      } else if ((live[top / 64] & ((uint64_t(2) << (top % 64)) - 1)) != 0) {
        top -= 1;
      } else {
        top = top - top % 64 > floor ? top - top % 64 - 1 : floor;
      }
    }
  }
  // ANDs the `span` live words of the window above `origin` with the masks
  // of the `taking` classes in the window that take the component (and the
  // mask of the places of the classes without one).
  void AndWithMasks(PlaceMasks& m, size_t origin, size_t span, size_t inWindow, size_t taking) {
    const uint64_t* rare = m.words.data() + 1;
    budget.Charge(span * (taking + 3) * weight::maskWord);
    // Live word low + w holds places from 64 * (low + w) - origin on:
    // mask word low + w - q where origin is a multiple of 64, else the
    // top rho bits of the mask word before that one and the low
    // 64 - rho bits of that one.
    const size_t low = (origin + 1) / 64, q = origin / 64;
    const unsigned rho = origin % 64;
    uint64_t* keep = m.keep.data();
    auto orMask = [&](const uint64_t* mask) __attribute__((always_inline)) {
      const uint64_t* at = mask + (low - q) - (rho != 0 ? 1 : 0);  // may be the zero word before
      if (rho == 0) {
        for (size_t w = 0; w < span; ++w) keep[w] |= at[w];
      } else {
        for (size_t w = 0; w < span; ++w) keep[w] |= (at[w] >> (64 - rho)) | (at[w + 1] << rho);
      }
    };
    std::fill(keep, keep + span, 0);
    orMask(rare);
    for (size_t i = 0; i < inWindow; ++i) {
      const PlaceClass& cls = m.classes[i];
      if (cls.mask != noMask && (cls.lastTest & 1) != 0) orMask(m.words.data() + cls.mask + 1);
    }
    size_t kept = 0;  // the live words left with a bit
    for (size_t w = 0; w < span; ++w) {
      live[low + w] &= keep[w];
      kept += live[low + w] != 0;
    }
    // The summary of the span, a word of it at a time.
    for (size_t w = low; w < low + span;) {
      const size_t sw = w / 64, stop = std::min(low + span, sw * 64 + 64);
      uint64_t bits = summary[sw];
      for (; w < stop; ++w) {
        const uint64_t bit = uint64_t(1) << (w % 64);
        bits = live[w] != 0 ? bits | bit : bits & ~bit;
      }
      summary[sw] = bits;
      const uint64_t bit2 = uint64_t(1) << (sw % 64);
      summary2[sw / 64] = bits != 0 ? summary2[sw / 64] | bit2 : summary2[sw / 64] & ~bit2;
    }
    // Counted exactly only where few words are left, as the choice of
    // the next step needs; many words hold more live bits than the
    // classes in the window, whatever their count.
    if (kept <= inWindow) {
      alive = 0;
      for (size_t w = 0; w < span; ++w) alive += std::popcount(live[low + w]);
    } else {
      alive = 64 * kept;
    }
  }
};

}  // namespace

// Sorts the inner places of a unit (the head and the inner components but
// the head) into classes of one text, with their runs of consecutive places
// and, for a class of at least as many places as a mask has words, a mask of
// its places, in `m`.
void Compiled::placeClasses(const Plain& u, size_t places, PlaceMasks& m, Budget& budget) const {
  // The classes, from the inner places sorted by the hash of their text: a
  // keyed hash and a sort's share, some 120 ns a place at two million.
  budget.Charge(places * (2 * weight::step + 4 * std::bit_width(places)));
  m.byText.clear();
  for (size_t j = 1; j < places; ++j) {
    const Component& g = component(u, j);
    uint64_t hash = g.chunks;
    for (size_t c = 0; c < g.chunks; ++c) {
      budget.Charge(chunk(g, c).size / weight::hashedBytesPerUnit);
      hash = (hash ^ keyedhash::Hash(viewOf(chunk(g, c)))) * 0x9e3779b97f4a7c15u;
    }
    m.byText.push_back((hash << placeBits) | j);
  }
  std::sort(m.byText.begin(), m.byText.end());
  auto placeOf = [&](size_t i) { return static_cast<uint32_t>(m.byText[i] & ((uint64_t(1) << placeBits) - 1)); };
  auto sameText = [&](size_t a, size_t b) {
    const Component& g = component(u, a);
    const Component& h = component(u, b);
    if (g.chunks != h.chunks) return false;
    for (size_t c = 0; c < g.chunks; ++c) {
      budget.Charge(readWork(chunk(g, c).size));
      if (viewOf(chunk(g, c)) != viewOf(chunk(h, c))) return false;
    }
    return true;
  };
  const size_t words = (places + 63) / 64;
  m.classes.clear();
  m.intervals.clear();
  m.classOf.resize(places);
  // Each mask has a zero word on either side, so that a window's words are
  // read from it without bounds checks; the first is of the places of the
  // classes without a mask.
  const size_t maskWords = words + 2;
  m.words.assign(maskWords, 0);
  auto set = [](uint64_t* mask, size_t j) { mask[j / 64] |= uint64_t(1) << (j % 64); };
  // Entries [begin, begin + size) of byText, in ascending places, are one class.
  auto addClass = [&](size_t begin, size_t size) {
    const auto id = static_cast<uint32_t>(m.classes.size());
    PlaceClass c{placeOf(begin), static_cast<uint32_t>(m.intervals.size()), 0, noMask, 0};
    if (size >= std::max<size_t>(2, words)) {
      c.mask = static_cast<uint32_t>(m.words.size());
      m.words.resize(m.words.size() + maskWords);
    }
    for (size_t t = begin; t < begin + size; ++t) {
      const uint32_t j = placeOf(t);
      m.classOf[j] = id;
      set(m.words.data() + (c.mask == noMask ? 0 : c.mask) + 1, j);
      if (c.intervals > 0 && m.intervals.back().second + 1 == j) {
        m.intervals.back().second = j;
      } else {
        m.intervals.emplace_back(j, j);
        c.intervals += 1;
      }
    }
    m.classes.push_back(c);
  };
  for (size_t i = 0; i < m.byText.size();) {
    size_t e = i + 1;
    while (e < m.byText.size() && (m.byText[e] >> placeBits) == (m.byText[i] >> placeBits)) ++e;
    // Places of one hash and another text (a collision) are classes of their
    // own; the others keep their order of places.
    const uint32_t first = placeOf(i);
    size_t same = 1;
    for (size_t k = i + 1; k < e; ++k) {
      if (sameText(first, placeOf(k))) std::swap(m.byText[i + same++], m.byText[k]);
    }
    addClass(i, same);
    for (size_t k = i + same; k < e; ++k) addClass(k, 1);
    i = e;
  }
  // The classes numbered by their first place, so that those with a place
  // in a window of places lead the list, and a start that walks along the
  // places reads them in order.
  m.order.assign(m.classes.size(), 0);
  uint32_t next = 0;
  for (size_t j = 1; j < places; ++j) {
    if (m.classes[m.classOf[j]].place == j) m.order[m.classOf[j]] = next++;
  }
  for (size_t j = 1; j < places; ++j) m.classOf[j] = m.order[m.classOf[j]];
  for (uint32_t c = 0; c < m.classes.size(); ++c) {
    while (m.order[c] != c) {
      const uint32_t to = m.order[c];
      std::swap(m.classes[c], m.classes[to]);
      std::swap(m.order[c], m.order[to]);
    }
  }
}

// Returns the earliest end of a long unit with a "*" in an inner component,
// placed after an absorber and not at the end of the path, or npos. Its
// places 0 to p - 1 (the head and the inner components, each followed by a
// slash) are laid on the path's components by a set of live starts: a start
// at component t is live at component k when places [0, k - t] match
// components t to k. Starts are bits in reverse (bit c - t, for c the path's
// components), so that at component k place j of every start is at bit
// c - k + j: a start's bit never moves, and the live ones lie in a window of
// p bits that slides down a bit a component. Places whose globs have one
// text are a class, with its runs of consecutive places, and a class of at
// least as many places as a mask has words also has a mask of its places. At
// each component the live starts at the places of the classes that do not
// take it die, in whichever of three ways costs least: each live start looks
// at its place's class, tested once a component, where few are live (found
// through two levels of summary bits); or each class with a place in the
// window is tested, and the runs of places of those that fail are cleared;
// or, where those runs are many, the window is ANDed with the masks of the
// classes that take the component, a word per 64 places. Then the head adds
// a start at the component if it takes it, and the start at place p - 1
// whose next component takes the unit's last glob gives the earliest end, as
// the loop over starts does. A run of "*/" costs a few steps a component, and
// so do dozens of distinct classes that all take each component; a class
// that fails at many scattered places while many starts live costs a word
// per 64 places of the window.
size_t Compiled::liveStarts(const Plain& u, std::string_view s, size_t from, Start start, Budget& budget,
                            Gate* gate) const {
  const size_t places = u.components - 1;
  // A match has a slash after each place: a path with fewer after `from` has
  // none, and nothing is built for it. The components are counted on.
  size_t comps = 0;
  for (size_t at = from;; ++comps) {
    const size_t slash = nextSlash(s, at, budget);
    if (slash >= s.size()) break;
    at = slash + 1;
  }
  if (comps < places) return npos;
  if (places >= size_t(1) << placeBits) return npos;  // not reached: the input cap holds fewer components
  const auto lent = placeMasks.Take();
  PlaceMasks& m = *lent;
  placeClasses(u, places, m, budget);
  const size_t words = (places + 63) / 64;
  // The live starts: bit comps - t for a start at component t, with a word
  // to spare on each side.
  const size_t liveWords = (comps + places) / 64 + 3;
  m.keep.resize(words + 2);
  const size_t liveAt = m.words.size();
  m.words.resize(liveAt + liveWords, 0);
  uint64_t* live = m.words.data() + liveAt + 1;
  // A bit per live word that holds a live bit, and one per word of those
  // bits that holds one, so that a few live starts far apart are found
  // without reading the words between them.
  m.summary.assign(liveWords / 64 + 2 + liveWords / 4096 + 2, 0);
  uint64_t* summary = m.summary.data();
  uint64_t* summary2 = summary + liveWords / 64 + 2;
  LiveBits bits{live, summary, summary2, budget};
  size_t& alive = bits.alive;
  size_t& top = bits.top;  // the highest live bit, when alive
  const Component& head = component(u, 0);
  const Component& tail = component(u, places);
  std::vector<uint32_t>& failing = m.failing;
  size_t inWindow = 0;  // the classes with a place in the window
  uint32_t number = 0;  // the component's, from 1: fewer than 2^31 within the input cap
  for (size_t pos = from, k = 0;; ++k) {
    ++number;
    const size_t end = nextSlash(s, pos, budget);
    if (end >= s.size()) return npos;
    const size_t origin = comps - k;  // the bit of place 0 at this component
    budget.Charge(2 * weight::step);
    if (alive > 0) {
      // Starts alive at places [1, top - origin].
      const size_t window = top - origin;
      // The classes with a place in the window lead the list: the window
      // grows a place a component, so the count moves a step a component
      // on average.
      while (inWindow < m.classes.size() && m.classes[inWindow].place <= window) ++inWindow;
      while (inWindow > 0 && m.classes[inWindow - 1].place > window) --inWindow;
      auto takes = [&](uint32_t c) {
        PlaceClass& cls = m.classes[c];
        if ((cls.lastTest >> 1) != number) {
          budget.Charge(weight::step);
          cls.lastTest = number << 1 | (whole(component(u, cls.place), s, pos, end, budget) ? 1 : 0);
        }
        return (cls.lastTest & 1) != 0;
      };
      if (alive <= inWindow) {
        // Few live: each looks at its class, found through the summary.
        bits.ForLiveWords((origin + 1) / 64, top / 64, [&](size_t w) {
          budget.Charge(weight::maskWord);
          for (uint64_t bits = live[w]; bits != 0; bits &= bits - 1) {
            const size_t r = w * 64 + std::countr_zero(bits);
            if (r <= origin) continue;
            budget.Charge(weight::maskPlace);
            if (!takes(m.classOf[r - origin])) {
              live[w] &= ~(bits & -bits);
              alive -= 1;
            }
          }
          bits.Mark(w);
        });
      } else {
        // Test the classes in the window; clear the runs of those that fail,
        // or AND the window with the masks of those that take it.
        failing.clear();
        size_t runs = 0, taking = 0;
        for (size_t i = 0; i < inWindow; ++i) {
          const auto c = static_cast<uint32_t>(i);
          if (takes(c)) {
            taking += m.classes[c].mask != noMask;
          } else {
            failing.push_back(c);
            runs += m.classes[c].intervals;
          }
        }
        const size_t span = top / 64 - (origin + 1) / 64 + 1;
        size_t rareRuns = 0;
        for (const uint32_t c : failing) rareRuns += m.classes[c].mask == noMask ? m.classes[c].intervals : 0;
        const bool byMasks = span * (taking + 3) + rareRuns < runs;
        if (byMasks) {
          bits.AndWithMasks(m, origin, span, inWindow, taking);
        }
        for (const uint32_t c : failing) {
          const PlaceClass& cls = m.classes[c];
          if (byMasks && cls.mask != noMask) continue;
          for (uint32_t i = cls.firstInterval; i < cls.firstInterval + cls.intervals; ++i) {
            const auto [a, b] = m.intervals[i];
            budget.Charge(1);
            if (a > window) break;
            const size_t hi = origin + std::min<size_t>(b, window);
            budget.Charge((hi - origin - a) / 64 * 3 * weight::maskWord);  // clearing a word counts its bits
            bits.Clear(origin + a, hi);
          }
        }
      }
      bits.LowerTop(origin);
    }
    budget.Charge(weight::step);
    if ((start == Start::boundary ? whole(head, s, pos, end, budget) : suffixFrom(head, s, pos, end, budget)) &&
        (gate == nullptr || opens(*gate, s, pos, budget))) {
      live[origin / 64] |= uint64_t(1) << (origin % 64);
      bits.Mark(origin / 64);
      if (alive++ == 0) top = origin;
    }
    // The start at the last place has its next component for the last glob,
    // and no later place.
    if (alive > 0 && top == origin + places - 1) {
      const size_t found = earliestFrom(tail, s, end + 1, budget);
      if (found != npos) return found;
      bits.Clear(top, top);
      bits.LowerTop(origin);
    }
    pos = end + 1;
  }
}

}  // namespace corvane::pathpattern::internal
