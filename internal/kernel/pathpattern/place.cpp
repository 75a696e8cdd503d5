// The placement of literal components: a plain unit's component globs
// (literal chunks joined by "*") laid on the path's components, by each
// strategy of a plain unit but live starts (livestarts.cpp).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "internal/kernel/concurrent/concurrent.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/pathpattern/internal.h"
#include "internal/kernel/pathpattern/scan.h"

namespace corvane::pathpattern::internal {
namespace {

// The tables of LazyPrefix. Scratch, memory only, lent to one search at a
// time from static storage (a thread-local vector would register a destructor
// at its first use, which aborts the process when that registration cannot
// allocate): each search sets its table up again (LazyPrefix::At).
constinit concurrent::Spares<std::vector<uint32_t>> prefixTables;

// The prefix function of a chunk, computed only as far as a search needs it:
// a search that has matched k bytes asks for it below k, so computing it costs
// no more than the bytes the search reads (and is charged with them), and a
// compiled glob keeps no table. Its value at 0 is always 0, so a table is
// taken only when a search falls back from a longer partial match.
class LazyPrefix {
 public:
  explicit LazyPrefix(const char* text) : text_(text) {}
  LazyPrefix(const LazyPrefix&) = delete;
  LazyPrefix& operator=(const LazyPrefix&) = delete;
  ~LazyPrefix() {
    if (fail_ != nullptr) std::launder(reinterpret_cast<Table*>(&lent_))->~Table();
  }
  // Returns the length of the longest proper prefix of text[0, j] that is also
  // its suffix.
  size_t At(size_t j) {
    if (j == 0) return 0;
    if (fail_ == nullptr) {
      fail_ = &**::new (&lent_) Table(prefixTables.Take());
      fail_->assign(1, 0);
    }
    return j < fail_->size() ? (*fail_)[j] : grow(j);
  }

 private:
  using Table = concurrent::Spares<std::vector<uint32_t>>::Lent;

  size_t grow(size_t j) {
    std::vector<uint32_t>& fail = *fail_;
    while (fail.size() <= j) {
      const size_t i = fail.size();
      size_t k = fail[i - 1];
      while (k > 0 && text_[i] != text_[k]) k = fail[k - 1];
      if (text_[i] == text_[k]) ++k;
      fail.push_back(static_cast<uint32_t>(k));
    }
    return fail[j];
  }

  const char* text_;
  std::vector<uint32_t>* fail_ = nullptr;  // the lent table, once taken
  // Where the lent table's handle lives once taken: most searches never take
  // one, and a handle is given back as it goes.
  alignas(Table) std::byte lent_[sizeof(Table)];
};

}  // namespace

// Returns the first start p in [from, to - size] of the chunk, or npos. The
// search skips to a byte that can begin the chunk and compares on from there;
// a partial match that fails goes on by the prefix function, so that no byte
// is read more than a few times. Its reads are charged as it returns, as a
// scan's are.
size_t Compiled::find(const Chunk& c, std::string_view s, size_t from, size_t to, Budget& budget) const {
  if (c.size == 0) return from <= to ? from : npos;
  if (to < from || to - from < c.size) return npos;
  const char* text = textOf(c);
  const char* p = s.data();
  const size_t size = c.size, lastStart = to - size;
  LazyPrefix prefix(text);
  size_t skips = 0, skipped = 0, compared = 0, stepped = 0, found = npos;
  for (size_t i = from, k = 0; i < to;) {
    if (k == 0) {
      if (i > lastStart) break;
      const size_t start = byteFrom(p, i, lastStart + 1, text[0]);
      skips += 1;
      skipped += start - i;
      if (start > lastStart) break;
      i = start + 1;
      k = 1;
      while (k < size && p[i] == text[k]) {
        ++i;
        ++k;
      }
      compared += k;
      if (k == size) {
        found = start;
        break;
      }
      continue;  // p[i] differs from text[k]: the prefix function takes it from here
    }
    stepped += 1;
    while (k > 0 && p[i] != text[k]) k = prefix.At(k - 1);
    if (p[i] == text[k]) ++k;
    ++i;
    if (k == size) {
      found = i - size;
      break;
    }
  }
  budget.Charge(skips * weight::chunkStart + skipped / weight::bytesPerUnit + compared * weight::compareByte +
                stepped * weight::searchByte);
  return found;
}

// Returns true when g's inner chunks are found in s[a, b), g fitting it.
bool Compiled::innerFits(const Component& g, std::string_view s, size_t a, size_t b, Budget& budget) const {
  return g.chunks <= 2 ||
         inOrder(g, 1, g.chunks - 1, s, a + chunk(g, 0).size, b - chunk(g, g.chunks - 1).size, budget) != npos;
}

// Returns true when component glob g matches s[a, b) exactly.
bool Compiled::whole(const Component& g, std::string_view s, size_t a, size_t b, Budget& budget) const {
  return fits(g, s, a, b, budget) && innerFits(g, s, a, b, budget);
}

// Returns the end of chunks [from, to) of g found one after another, each
// leftmost, within s[pos, end), or npos when they are not.
size_t Compiled::inOrder(const Component& g, size_t from, size_t to, std::string_view s, size_t pos, size_t end,
                         Budget& budget) const {
  for (size_t j = from; j < to; ++j) {
    budget.Charge(weight::step);
    const size_t q = find(chunk(g, j), s, pos, end, budget);
    if (q == npos) return npos;
    pos = q + chunk(g, j).size;
  }
  return pos;
}

// Returns the earliest end of a match of g that starts at a and stays in
// its component, or npos.
size_t Compiled::earliestFrom(const Component& g, std::string_view s, size_t a, Budget& budget) const {
  if (!at(chunk(g, 0), s, a, s.size(), budget)) return npos;
  const size_t pos = a + chunk(g, 0).size;
  if (g.chunks == 1) return pos;
  return inOrder(g, 1, g.chunks, s, pos, nextSlash(s, pos, budget), budget);
}

// Returns true when g matches s[p, b) for some p >= lo.
bool Compiled::suffixFrom(const Component& g, std::string_view s, size_t lo, size_t b, Budget& budget) const {
  const Chunk& last = chunk(g, g.chunks - 1);
  if (lo > b || b - lo < last.size || !at(last, s, b - last.size, b, budget)) return false;
  return inOrder(g, 0, g.chunks - 1, s, lo, b - last.size, budget) != npos;
}

// Returns the earliest end of a match of g that starts at or after `from`,
// or npos. A failure in a component rules out every later start in it, so
// each component is tried once, and nothing after the component of the match
// is read.
size_t Compiled::search(const Component& g, std::string_view s, size_t from, Budget& budget) const {
  const Chunk& first = chunk(g, 0);
  for (size_t p = from; p <= s.size();) {
    budget.Charge(weight::step);
    const size_t q = first.size == 0 ? p : find(first, s, p, s.size(), budget);
    if (q == npos) return npos;
    const size_t pos = q + first.size;
    if (g.chunks == 1) return pos;
    const size_t slash = nextSlash(s, pos, budget);
    const size_t end = inOrder(g, 1, g.chunks, s, pos, slash, budget);
    if (end != npos) return end;
    if (slash >= s.size()) return npos;
    p = slash + 1;
  }
  return npos;
}

// Returns the earliest end of the components [first, end of unit) laid on
// the components of s from the component start `pos`, whose end is `end`
// when known, else npos (with wholeRest: s.size() when they end there), or
// npos. A component whose inner chunks are left to search for is searched
// only once the next one fits its place: at most places that is where the
// unit fails, and the next place is read in any case when the search
// succeeds.
size_t Compiled::aligned(const Plain& u, size_t first, std::string_view s, size_t pos, size_t end, bool wholeRest,
                         Budget& budget) const {
  const size_t last = u.components - 1;
  if (first < last && end == npos) end = nextSlash(s, pos, budget);
  bool fitted = false;  // whether component j is known to fit
  for (size_t j = first; j < last; ++j) {
    budget.Charge(weight::step);
    const Component& g = component(u, j);
    if (end >= s.size() || (!fitted && !fits(g, s, pos, end, budget))) return npos;
    const size_t next = end + 1;
    size_t nextEnd = npos;
    fitted = false;
    if (j + 1 < last) {
      nextEnd = nextSlash(s, next, budget);
      if (g.chunks > 2) {
        if (nextEnd >= s.size() || !fits(component(u, j + 1), s, next, nextEnd, budget)) return npos;
        fitted = true;
      }
    }
    if (!innerFits(g, s, pos, end, budget)) return npos;
    pos = next;
    end = nextEnd;
  }
  const Component& tail = component(u, last);
  if (!wholeRest) return earliestFrom(tail, s, pos, budget);
  const size_t limit = nextSlash(s, pos, budget);
  return limit == s.size() && whole(tail, s, pos, limit, budget) ? limit : npos;
}

namespace {

// Returns the start of the component of s that has `count` slashes after it,
// or npos when s has fewer.
size_t componentBeforeEnd(std::string_view s, size_t count, Budget& budget) {
  size_t pos = s.size();
  for (size_t seen = 0; seen < count; ++seen) {
    budget.Charge(weight::step);
    const size_t slash = slashBefore(s, pos, budget);
    if (slash == npos) return npos;
    pos = slash;
  }
  const size_t before = slashBefore(s, pos, budget);
  return before == npos ? 0 : before + 1;
}

}  // namespace

// Whether the gate lets a unit start at the component start `pos`: the
// component before it is taken by the gate's head from one of its starts in
// it, or whole. A head of one chunk can only take it from the one start its
// length leaves; a longer one begins with a chunk and then a "*", so the
// first start where that chunk lies is the one to try (a later start leaves
// the "*" less to take).
bool Compiled::opens(Gate& gate, std::string_view s, size_t pos, Budget& budget) const {
  budget.Charge(weight::step);
  const Component& head = *gate.head;
  const size_t end = pos - 1;
  const size_t before = slashBefore(s, end, budget);
  const size_t begin = before == npos ? 0 : before + 1;
  if (begin >= gate.wholeFrom && whole(head, s, begin, end, budget)) return true;
  // The components asked about only move forward: the starts before this
  // one are passed once.
  const uint32_t* last = gate.starts + gate.count;
  const uint32_t*& e = gate.next;
  for (; e != last && *e < begin; ++e) budget.Charge(1);
  if (head.chunks == 1) {
    const size_t size = chunk(head, 0).size;
    if (size > end - begin) return false;
    for (; e != last && *e < end - size; ++e) budget.Charge(1);
    return e != last && *e == end - size && at(chunk(head, 0), s, *e, end, budget);
  }
  for (; e != last && *e <= end; ++e) {
    budget.Charge(1);
    if (at(chunk(head, 0), s, *e, end, budget)) return whole(head, s, *e, end, budget);
  }
  return false;
}

// Strategy::innerScan: returns the earliest end of a unit of literal inner
// components placed after an absorber, not at the end of the path, or npos. The inner components (all
// but the last for a "**/" start; all but the first and the last after ".*")
// must equal whole components of the path, one after another: a
// prefix-function scan over the path's components finds each place where they
// do, comparing a component by length and keyed hash before its bytes, and
// the first place whose outer components also match gives the earliest end.
size_t Compiled::innerScan(const Plain& u, std::string_view s, size_t from, Start start, Budget& budget,
                           Gate* gate) const {
  const size_t first = start == Start::boundary ? 0 : 1;
  const size_t count = u.components - 1 - first;  // the inner components, at least one
  // A unit that keeps scan tables keeps its own records: its head is its
  // firstComponent (Plain).
  const Component* inner = components() + u.firstComponent + first;
  const uint32_t* fail = middleFails() + u.firstInner;
  const uint64_t* hashes = innerHashes() + u.firstInner;
  size_t pos = from;
  if (start == Start::any) {
    const size_t slash = nextSlash(s, from, budget);
    if (slash >= s.size()) return npos;
    pos = slash + 1;
  }
  std::vector<size_t> starts;  // the start of each path component scanned, in order
  const Component& head = component(u, 0);
  const Component& last = component(u, u.components - 1);
  size_t matched = 0;
  for (;;) {
    budget.Charge(weight::step);
    const size_t end = nextSlash(s, pos, budget);
    if (end >= s.size()) return npos;  // an inner component is followed by a slash
    starts.push_back(pos);
    const std::string_view part = s.substr(pos, end - pos);
    budget.Charge(1 + part.size() / weight::hashedBytesPerUnit);
    const uint64_t hash = keyedhash::Hash(part);
    auto equals = [&](size_t j) {
      const Chunk& c = chunk(inner[j], 0);
      if (c.size != part.size() || hashes[j] != hash) return false;
      budget.Charge(readWork(c.size));
      return part == viewOf(c);
    };
    // Each fall back is paid for by a component scanned before it.
    while (matched > 0 && !equals(matched)) matched = fail[matched - 1];
    if (equals(matched)) ++matched;
    if (matched == count) {
      const size_t firstStart = starts[starts.size() - count];
      bool headMatches = gate == nullptr || opens(*gate, s, firstStart, budget);
      if (start == Start::any) {
        const size_t headEnd = firstStart - 1;  // the slash before the inner components
        const size_t before = slashBefore(s, headEnd, budget);
        const size_t headStart = before == npos ? 0 : before + 1;
        headMatches = suffixFrom(head, s, std::max(headStart, from), headEnd, budget);
      }
      if (headMatches) {
        const size_t tail = earliestFrom(last, s, end + 1, budget);
        if (tail != npos) return tail;
      }
      matched = fail[matched - 1];
    }
    pos = end + 1;
  }
}

// Strategy::atEnd: a last unit after "**/" lies on the path's last
// components, found from its end.
size_t Compiled::atEnd(const Plain& u, std::string_view s, size_t from, Budget& budget) const {
  const size_t at = componentBeforeEnd(s, u.components - 1, budget);
  return at == npos || at < from ? npos : aligned(u, 0, s, at, npos, true, budget);
}

// Strategy::atEndAfterAny: a last unit of slashes after ".*": its head ends
// at the slash before its last components, and begins anywhere in that
// component from `from` on.
size_t Compiled::atEndAfterAny(const Plain& u, std::string_view s, size_t from, Budget& budget) const {
  const Component& head = component(u, 0);
  (void)nextSlash(s, from, budget);  // the first slash a unit after ".*" may end its head at
  const size_t at = componentBeforeEnd(s, u.components - 2, budget);
  if (at == npos || at == 0 || at - 1 < from) return npos;
  const size_t slash = at - 1;
  const size_t before = slashBefore(s, slash, budget);
  budget.Charge(weight::step);
  const size_t headStart = before == npos ? 0 : before + 1;
  if (!suffixFrom(head, s, std::max(headStart, from), slash, budget)) return npos;
  return aligned(u, 1, s, slash + 1, npos, true, budget);
}

// Strategy::suffixAtEnd: a last unit of one component after ".*" ends the
// path's last component.
size_t Compiled::suffixAtEnd(const Plain& u, std::string_view s, size_t from, Budget& budget) const {
  const size_t lo = std::max(componentBeforeEnd(s, 0, budget), from);
  return suffixFrom(component(u, 0), s, lo, s.size(), budget) ? s.size() : npos;
}

// Strategy::headAtEachStart: a unit of one component after "**/", tried
// from each component start at or after `from`.
size_t Compiled::headAtEachStart(const Plain& u, std::string_view s, size_t from, Budget& budget) const {
  const Component& head = component(u, 0);
  for (size_t at = from;;) {
    budget.Charge(weight::step);
    const size_t end = earliestFrom(head, s, at, budget);
    if (end != npos) return end;
    const size_t slash = nextSlash(s, at, budget);
    if (slash >= s.size()) return npos;
    at = slash + 1;
  }
}

// Strategy::atEachStart: a unit of slashes after "**/", laid from each
// component start at or after `from`; the component's end, found once,
// bounds the first component glob and gives the next start (aligned charges
// the step of each start).
size_t Compiled::atEachStart(const Plain& u, std::string_view s, size_t from, Budget& budget) const {
  for (size_t at = from;;) {
    const size_t slash = nextSlash(s, at, budget);
    if (slash >= s.size()) return npos;
    const size_t end = aligned(u, 0, s, at, slash, false, budget);
    if (end != npos) return end;
    at = slash + 1;
  }
}

// Strategy::atEachSlash: a unit of slashes after ".*", whose head ends at a
// slash: each slash at or after `from` is tried, the one before it bounding
// the head's component.
size_t Compiled::atEachSlash(const Plain& u, std::string_view s, size_t from, Budget& budget) const {
  const Component& head = component(u, 0);
  size_t slash = nextSlash(s, from, budget);
  size_t before = slash < s.size() ? slashBefore(s, slash, budget) : npos;
  while (slash < s.size()) {
    budget.Charge(weight::step);
    const size_t headStart = before == npos ? 0 : before + 1;
    if (suffixFrom(head, s, std::max(headStart, from), slash, budget)) {
      const size_t end = aligned(u, 1, s, slash + 1, npos, false, budget);
      if (end != npos) return end;
    }
    before = slash;
    slash = nextSlash(s, slash + 1, budget);
  }
  return npos;
}

}  // namespace corvane::pathpattern::internal
