// Building a glob's compiled form: its tokens cut into units, each unit's
// strategy picked from its shape (ProgramBuilder::decided), and the records
// of every unit written into the one block of the program.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/pathpattern/internal.h"
#include "internal/kernel/pathpattern/scan.h"

namespace corvane::pathpattern::internal {

// Builds the records of a program. A glob of at most smallGlob bytes
// without glued "**/" (the package rules and other small globs a set holds a
// million of) is walked once over its simplified tokens, cut into units at
// every absorber, its records written into scratch on the stack that its size
// bounds, then copied into the one allocation. Any other glob is walked
// twice: the first pass sizes each list, the second writes each into its
// place in the allocation, so that building holds no more than the program
// keeps (and the joined texts of glued pieces).
class ProgramBuilder {
 public:
  // With scanLast, the glob's last unit keeps the tables of its inner scan
  // too (the rest of a piece laid apart, matched by them).
  ProgramBuilder(std::string_view glob, bool scanLast) : glob_(glob), scanLast_(scanLast) {}

  // Returns the program, and sets `work` to the units of building it.
  Program* Build(uint64_t& work) {
    if (glob_.size() <= smallGlob) {
      if (Program* program = buildSmall(work)) return program;
      at_ = Sizes{};
    }
    walk();
    Layout layout = laidOut(work);
    Program* program = Program::allocate(layout.bytes, unitCount_, laysApart_);
    std::byte* block = const_cast<std::byte*>(program->Block());
    layout.write(block, glob_, merged_);
    hashes_ = reinterpret_cast<uint64_t*>(block + layout.hashes);
    chunks_ = reinterpret_cast<Compiled::Chunk*>(block + layout.header.chunks);
    components_ = reinterpret_cast<Compiled::Component*>(block + layout.header.components);
    units_ = reinterpret_cast<Compiled::Unit*>(block + layout.header.units);
    fails_ = reinterpret_cast<uint32_t*>(block + layout.header.inner);
    states_ = reinterpret_cast<Simulation::State*>(block + layout.header.states);
    writing_ = true;
    at_ = Sizes{};
    walk();
    return program;
  }

 private:
  // The longest glob built in one walk. Its units are cut by absorbers of two
  // bytes or more, so a glob of m bytes has at most m / 2 + 1 units; a unit
  // of t bytes has at most t + 1 chunks and components (one more than its
  // "*" and "/") and t inner components, and the units' texts and their
  // absorbers share the m bytes, so the glob has at most m + 1 chunks and
  // components and m inner components. The scratch is some 5 KiB of stack.
  // One walk in place of two took building a package rule
  // ("packages/a/src/**/*.ts") from some 410 ns to 250, and a glob
  // "**k<i>**qq" from 210 to 155.
  static constexpr size_t smallGlob = 128;

  // Returns the program of a glob of at most smallGlob bytes built in one
  // walk, or null (with nothing kept) for a glob with a glued "**/", whose
  // runs, states and joined texts are not bounded so simply.
  Program* buildSmall(uint64_t& work) {
    // Raw bytes for the units, as the block is: an array of records would
    // construct every one of them for the few a small glob writes (some
    // 60 ns a glob).
    alignas(Compiled::Unit) std::byte unitBytes[(smallGlob / 2 + 1) * sizeof(Compiled::Unit)];
    auto* units = reinterpret_cast<Compiled::Unit*>(unitBytes);
    Compiled::Chunk chunks[smallGlob + 1];
    Compiled::Component components[smallGlob + 1];
    uint64_t hashes[smallGlob];
    uint32_t fails[smallGlob];
    units_ = units;
    chunks_ = chunks;
    components_ = components;
    hashes_ = hashes;
    fails_ = fails;
    writing_ = true;
    oneWalk_ = true;
    const bool walked = walk();
    writing_ = false;
    oneWalk_ = false;
    if (!walked) return nullptr;
    const Layout layout = laidOut(work);
    Program* program = Program::allocate(layout.bytes, unitCount_, laysApart_);
    std::byte* block = const_cast<std::byte*>(program->Block());
    layout.write(block, glob_, merged_);
    std::memcpy(block + layout.hashes, hashes, at_.inner * sizeof(uint64_t));
    std::memcpy(block + layout.header.chunks, chunks, at_.chunks * sizeof(Compiled::Chunk));
    std::memcpy(block + layout.header.components, components, at_.components * sizeof(Compiled::Component));
    std::memcpy(block + layout.header.units, units, at_.units * sizeof(Compiled::Unit));
    std::memcpy(block + layout.header.inner, fails, at_.inner * sizeof(uint32_t));
    return program;
  }

  // Where each list of records goes in the block, from the sizes walked.
  struct Layout {
    Compiled::Header header{};
    uint32_t hashes = 0;
    size_t bytes = 0;

    // Writes the header and the texts into `block`.
    void write(std::byte* block, std::string_view glob, std::string_view merged) const {
      std::memcpy(block, &header, sizeof header);
      std::memcpy(block + header.texts, glob.data(), glob.size());
      if (!merged.empty()) std::memcpy(block + header.texts + glob.size(), merged.data(), merged.size());
    }
  };

  // Returns the layout of the sizes walked, and sets `work` to the units of
  // building them.
  Layout laidOut(uint64_t& work) {
    const Sizes& sizes = at_;
    work = weight::buildText + weight::buildToken * sizes.tokens + glob_.size() / weight::bytesPerUnit +
           (longestStates_ > 0 ? tableWork(longestStates_ + 1) : 0);
    unitCount_ = static_cast<uint32_t>(sizes.units);
    Layout layout;
    Compiled::Header& header = layout.header;
    auto place = [&](size_t size) {
      const size_t offset = layout.bytes;
      layout.bytes += (size + 7) & ~size_t(7);
      return static_cast<uint32_t>(offset);
    };
    place(sizeof(Compiled::Header));
    layout.hashes = place(sizes.inner * sizeof(uint64_t));
    header.chunks = place(sizes.chunks * sizeof(Compiled::Chunk));
    header.components = place(sizes.components * sizeof(Compiled::Component));
    header.units = place((sizes.units + sizes.runs) * sizeof(Compiled::Unit));
    header.inner = place(sizes.inner * sizeof(uint32_t));
    header.states = place(sizes.states * sizeof(Simulation::State));
    header.texts = place(glob_.size() + merged_.size());
    header.unitCount = unitCount_;
    header.globSize = static_cast<uint32_t>(glob_.size());
    return layout;
  }

  struct Sizes {
    size_t units = 0, runs = 0, chunks = 0, components = 0, inner = 0, states = 0, merged = 0, tokens = 0;
  };

  // Returns false, at its first glued "**/", when walking once.
  bool walk() {
    TokenStream stream(glob_, true);
    uint32_t unitBegin = 0;
    Start start = Start::exact;
    glued_ = 0;
    Token previous{};
    bool havePrevious = false;
    for (Token t; stream.Next(t);) {
      at_.tokens += 1;
      const bool startsComponent = !havePrevious || endsWithSlash(glob_, previous);
      previous = t;
      havePrevious = true;
      if (t.kind == TokenKind::anyDir && !startsComponent) {
        if (oneWalk_) return false;
        if (glued_ < maxGroupedPieces - 1) gluedAt_[glued_] = t;
        lastGlued_ = t;
        glued_ += 1;
        continue;
      }
      if (t.kind != TokenKind::any && t.kind != TokenKind::anyDir) continue;
      // A glob that begins with an absorber has no first unit: an empty one
      // from the start matches there and nothing else (a record of 40 bytes,
      // a fifth of a small glob's block, for no test).
      if (t.begin > 0) addUnit(unitBegin, t.begin, start, false);
      unitBegin = t.begin + t.size;
      start = t.kind == TokenKind::anyDir ? Start::boundary : Start::any;
      glued_ = 0;
    }
    addUnit(unitBegin, static_cast<uint32_t>(glob_.size()), start, true);
    return true;
  }

  // What picks a unit's strategy: where it may start, whether it ends the
  // glob, and what the unit is made of.
  struct Shape {
    Start start = Start::exact;
    bool wholeRest = false;
    size_t glued = 0;             // "**/" glued to the end of a literal
    bool groupedFits = false;     // with glued: whether its runs keep at most twice its plain form's records
    size_t lastPieceSlashes = 0;  // with glued: the slashes after the last one
    // With glued: whether the inner components of the last piece's rest (all
    // but the last after its first component) are plain literals, and whether
    // its first component glob is "*" (it shuts no start of the rest).
    bool restLiteralInner = false;
    bool starFirst = false;
    size_t slashes = 0;         // without glued
    bool literalInner = false;  // without glued: whether its inner components are plain literals
  };

  // Returns the unit of `shape` with its strategy (the list is in
  // internal.h), where it starts and whether it ends the glob: the one place
  // a strategy is picked. Its record is written by the caller.
  static Compiled::Unit decided(const Shape& shape) {
    Compiled::Unit unit;
    // The record's bytes past the member in use are zero, not what the stack
    // held: a glob's block is then the same bytes in every process.
    unit.laidApart = {};
    unit.start = shape.start;
    unit.wholeRest = shape.wholeRest;
    unit.strategy = [&] {
      if (shape.glued > 0) {
        if (shape.glued + 1 <= maxGroupedPieces && shape.groupedFits) return Strategy::grouped;
        return !shape.wholeRest && shape.lastPieceSlashes >= maskedPlaces ? Strategy::laidApart : Strategy::simulated;
      }
      if (shape.start == Start::exact) return Strategy::fromStart;
      if (!shape.wholeRest && shape.literalInner) return Strategy::innerScan;
      if (!shape.wholeRest && shape.slashes >= maskedPlaces) return Strategy::liveStarts;
      if (shape.start == Start::boundary) {
        if (shape.wholeRest) return Strategy::atEnd;
        return shape.slashes == 0 ? Strategy::headAtEachStart : Strategy::atEachStart;
      }
      if (shape.slashes == 0) return shape.wholeRest ? Strategy::suffixAtEnd : Strategy::searched;
      return shape.wholeRest ? Strategy::atEndAfterAny : Strategy::atEachSlash;
    }();
    if (unit.strategy == Strategy::laidApart) {
      // How the rest R of the last piece is laid once the piece is laid
      // apart: its plain literal inner components are scanned, others laid by
      // live starts; a first component glob "*" shuts no start of R.
      unit.laidApart.restByScan = shape.restLiteralInner ? 1 : 0;
      unit.laidApart.gated = shape.starFirst ? 0 : 1;
    }
    return unit;
  }

  // Adds the unit glob[begin, end), holding glued_ glued "**/": its shape,
  // its strategy, then the record its strategy reads.
  void addUnit(uint32_t begin, uint32_t end, Start start, bool wholeRest) {
    const Compiled::Unit u = glued_ == 0 ? plainUnit({glob_.substr(begin, end - begin), begin}, start, wholeRest)
                                         : gluedUnit(begin, end, start, wholeRest);
    if (writing_) units_[at_.units] = u;
    at_.units += 1;
  }

  // Returns the unit glob[begin, end) holding glued_ > 0 glued "**/", with
  // its strategy and its record. Its pieces are made here only: made for
  // every unit (their texts zeroed), they were a fifth of building a glob
  // "**k<i>**qq".
  Compiled::Unit gluedUnit(uint32_t begin, uint32_t end, Start start, bool wholeRest) {
    const std::string_view text = glob_.substr(begin, end - begin);
    Shape shape{start, wholeRest, glued_};
    const bool fewPieces = glued_ + 1 <= maxGroupedPieces;
    gluedPieces pieces;
    if (fewPieces) pieces = piecesOf(begin, end);
    pieces.boundaryStart = start == Start::boundary;
    shape.groupedFits = fewPieces && groupedFits(pieces, start == Start::exact);
    const uint32_t pieceBegin = lastGlued_.begin + lastGlued_.size;
    const std::string_view piece = glob_.substr(pieceBegin, end - pieceBegin);
    shape.lastPieceSlashes = static_cast<size_t>(std::count(piece.begin(), piece.end(), '/'));
    if (shape.lastPieceSlashes > 0) {
      const std::string_view rest = piece.substr(piece.find('/') + 1);
      shape.restLiteralInner = rest.substr(0, rest.rfind('/')).find('*') == npos;
    }
    shape.starFirst = piece.starts_with("*/");
    Compiled::Unit u = decided(shape);
    switch (u.strategy) {
      case Strategy::fromStart:
      case Strategy::atEnd:
      case Strategy::atEndAfterAny:
      case Strategy::suffixAtEnd:
      case Strategy::searched:
      case Strategy::headAtEachStart:
      case Strategy::atEachStart:
      case Strategy::atEachSlash:
      case Strategy::innerScan:
      case Strategy::liveStarts:
        break;  // plain: never picked for a unit with glued "**/"
      case Strategy::grouped:
        u.grouped = addGrouped(pieces, start, wholeRest);
        break;
      case Strategy::simulated:
        u.simulated = addStates(text);
        break;
      case Strategy::laidApart: {
        const Compiled::Simulated states = addStates(text);
        laidApart(u.laidApart, states.firstState, states.states, pieceBegin, piece);
        break;
      }
    }
    return u;
  }

  // The states of a simulated unit of `text`.
  Compiled::Simulated addStates(std::string_view text) {
    const auto firstState = static_cast<uint32_t>(at_.states);
    const auto states =
        static_cast<uint32_t>(Simulation::StatesOf(text, true, writing_ ? states_ + at_.states : nullptr));
    at_.states += states;
    longestStates_ = std::max<size_t>(longestStates_, states);
    return {firstState, states};
  }

  // Writes into `record` (its rest's lay picked by decided) the states of a
  // simulated unit whose last piece, `piece` at pieceBegin, may be laid apart
  // as the plain units of its first component H and its rest R
  // (Compiled::matchLaidApart).
  void laidApart(Compiled::LaidApart& record, uint32_t firstState, uint32_t states, uint32_t pieceBegin,
                 std::string_view piece) {
    laysApart_ = true;
    record.firstState = firstState;
    record.states = states;
    record.pieceBegin = pieceBegin;
    record.pieceSize = static_cast<uint32_t>(piece.size());
    record.pieceSlashes = static_cast<uint32_t>(std::count(piece.begin(), piece.end(), '/'));
  }

  // The pieces of a unit cut at its glued "**/" (at most maxGroupedPieces).
  struct gluedPieces {
    size_t count = 0;
    std::string_view text[maxGroupedPieces];
    uint32_t begin[maxGroupedPieces];
    bool boundaryStart = false;  // the unit follows an absorber "**/": it starts at a component start

    // Whether pieces [0, j) joined end in a component without "*".
    bool endWithoutStar(size_t j) const {
      for (size_t t = j; t-- > 0;) {
        const size_t slash = text[t].rfind('/');
        if (text[t].find('*', slash == npos ? 0 : slash) != npos) return false;
        if (slash != npos) return true;
      }
      return true;
    }
    // Whether run [i, j) of the glob's first unit (`first`) is laid from the
    // one end of run [0, j - 1) and keeps no records.
    bool fromOneEnd(size_t i, size_t j, bool first) const { return i == 0 && j > 1 && first && endWithoutStar(j - 1); }
    // Whether run [i, j) starts at a component start (after a glued "**/"
    // taken, i > 0, or as a unit after an absorber "**/") and begins with
    // pieces that are plain literals, without "*" or "/": it is laid as those
    // pieces' own runs and then its last piece's, one after another, from
    // each component start, and keeps no records of its own (so a long last
    // piece is not held again for every run that ends with it).
    bool fromLiterals(size_t i, size_t j) const {
      if ((i == 0 && !boundaryStart) || j < i + 2) return false;
      for (size_t t = i; t + 1 < j; ++t) {
        if (text[t].find_first_of("*/") != npos) return false;
      }
      return true;
    }
    // Whether run [i, j) starts at a component start and is two pieces: a
    // first of one component with a "*", and a second with a slash whose first
    // component is a literal. It keeps only the records of the component the
    // two join in (the first piece and that literal), is fitted to a whole
    // component, and then lays the second piece's own run from where the
    // literal begins. (The whole run would hold a long second piece again.)
    bool fromStarredHead(size_t i, size_t j) const {
      if ((i == 0 && !boundaryStart) || j != i + 2) return false;
      const size_t slash = text[i + 1].find('/');
      return text[i].find('*') != npos && text[i].find('/') == npos && slash != npos &&
             text[i + 1].substr(0, slash).find('*') == npos;
    }
    // The text of the component the two pieces of a fromStarredHead run join in.
    size_t starredHeadSize(size_t i) const { return text[i].size() + text[i + 1].find('/'); }

    // Returns how run [i, j) is laid (the list is in internal.h): the one
    // place a run's kind is picked.
    RunKind runKindOf(size_t i, size_t j, bool first) const {
      if (fromLiterals(i, j)) return RunKind::literalsThenLast;
      if (fromOneEnd(i, j, first)) return RunKind::afterFirstRun;
      if (fromStarredHead(i, j)) return RunKind::starredHeadJoined;
      return RunKind::ownRecords;
    }
  };

  gluedPieces piecesOf(uint32_t begin, uint32_t end) const {
    gluedPieces p;
    p.count = glued_ + 1;
    for (size_t t = 0; t < p.count; ++t) {
      p.begin[t] = t == 0 ? begin : gluedAt_[t - 1].begin + gluedAt_[t - 1].size;
      const uint32_t pieceEnd = t + 1 < p.count ? gluedAt_[t].begin : end;
      p.text[t] = glob_.substr(p.begin[t], pieceEnd - p.begin[t]);
    }
    return p;
  }

  // The bytes of records a plain unit of `text` keeps at most: a chunk for
  // each "*" and "/" and one more, a component for each "/" and one more, and
  // the scan's hash and prefix entry for each inner component.
  static size_t plainBytes(std::string_view text) {
    const auto stars = static_cast<size_t>(std::count(text.begin(), text.end(), '*'));
    const auto slashes = static_cast<size_t>(std::count(text.begin(), text.end(), '/'));
    return sizeof(Compiled::Unit) + (stars + slashes + 1) * sizeof(Compiled::Chunk) +
           (slashes + 1) * sizeof(Compiled::Component) + slashes * (sizeof(uint64_t) + sizeof(uint32_t));
  }

  // Whether the runs of a unit of three or more pieces keep at most twice the
  // records and text of its plain form, as two pieces always do: a run holds
  // each of its pieces' records again, and a piece of many components in
  // three or four runs (a long run of "a/" in the middle of three pieces)
  // would take some 66 bytes of memory per glob byte, against 5 simulated.
  // Such a unit is simulated, its work bounded by the limit. The weighing
  // counts a run that shares its last piece's records (sharesLastPiece) as
  // holding them again, as it did before such runs shared: the strategy a
  // glob gets, and so the work its matches are counted, stay as they were.
  bool groupedFits(const gluedPieces& p, bool first) const {
    if (p.count < 3) return true;
    size_t whole = 0, runs = 0;
    for (size_t t = 0; t < p.count; ++t) whole += plainBytes(p.text[t]) + p.text[t].size();
    for (size_t i = 0; i < p.count; ++i) {
      for (size_t j = i + 1; j <= p.count; ++j) {
        switch (p.runKindOf(i, j, first)) {
          case RunKind::literalsThenLast:
          case RunKind::afterFirstRun:
            break;
          case RunKind::starredHeadJoined:
            // The literal joined to the head adds no record.
            runs += plainBytes(p.text[i]) + p.starredHeadSize(i);
            break;
          case RunKind::ownRecords:
            for (size_t t = i; t < j; ++t) runs += plainBytes(p.text[t]) + (j > i + 1 ? p.text[t].size() : 0);
            break;
        }
      }
    }
    return runs <= 2 * whole;
  }

  // The runs of a grouped unit, in the order of groupedRun: run [i, j) is the
  // plain unit of pieces [i, j) joined (in the merged texts, unless it is one
  // piece), starting as the unit does for i = 0 and at a component start
  // after an end otherwise, and ending the glob where the unit does for j the
  // last. A run that keeps no records holds its strategy alone; a
  // starredHeadJoined run holds the plain unit of the component its pieces
  // join in.
  Compiled::Grouped addGrouped(const gluedPieces& p, Start start, bool wholeRest) {
    const size_t pieces = p.count;
    const bool first = start == Start::exact;
    const Compiled::Grouped grouped{static_cast<uint32_t>(unitCount_ + at_.runs), static_cast<uint32_t>(pieces)};
    // The runs that share their last piece's records, by run, and that piece:
    // its own run comes after them, so they take its records once all are
    // written.
    struct Shared {
      size_t run, piece;
    };
    Shared shared[maxGroupedPieces * (maxGroupedPieces + 1) / 2];
    size_t sharedCount = 0;
    for (size_t i = 0; i < pieces; ++i) {
      for (size_t j = i + 1; j <= pieces; ++j) {
        const Start runStart = i == 0 ? start : Start::boundary;
        const bool runEnds = wholeRest && j == pieces;
        Compiled::Unit run;
        const RunKind kind = p.runKindOf(i, j, first);
        switch (kind) {
          case RunKind::literalsThenLast:
          case RunKind::afterFirstRun:
            break;
          case RunKind::starredHeadJoined: {
            const size_t size = p.starredHeadSize(i);
            const std::string_view parts[] = {p.text[i], p.text[i + 1].substr(0, size - p.text[i].size())};
            run = plainUnit(merge(parts, parts + 2), Start::boundary, true);
            break;
          }
          case RunKind::ownRecords:
            if (j == i + 1) {
              run = plainUnit({p.text[i], p.begin[i]}, runStart, runEnds);
            } else if (sharesLastPiece(p, i, j, runStart, runEnds)) {
              run = headOnlyUnit(p, i, j, runStart, runEnds);
              shared[sharedCount++] = {groupedRun(pieces, i, j), j - 1};
            } else {
              run = plainUnit(merge(p.text + i, p.text + j), runStart, runEnds);
            }
            break;
        }
        run.run = kind;
        addRun(run);
      }
    }
    if (writing_) {
      Compiled::Unit* runs = units_ + grouped.firstRun;
      for (size_t k = 0; k < sharedCount; ++k) {
        const Compiled::Plain& last = runs[groupedRun(pieces, shared[k].piece, shared[k].piece + 1)].plain;
        runs[shared[k].run].plain.firstComponent = last.firstComponent;
      }
    }
    return grouped;
  }

  // Whether run [i, j) (j > i + 1) of its own records is the component its
  // pieces but the last join in and then the last piece's components after
  // its first, so that it may keep that one component's record alone and
  // share the rest with the last piece's own run: pieces [i, j - 1) hold no
  // slash, the last piece does, and the run keeps no inner scan tables
  // (those of a run are its own; Compiled::innerScan reads its components
  // from firstComponent). The condition for the tables is plain's.
  bool sharesLastPiece(const gluedPieces& p, size_t i, size_t j, Start start, bool wholeRest) const {
    const std::string_view last = p.text[j - 1];
    const size_t firstSlash = last.find('/');
    if (firstSlash == npos) return false;
    for (size_t t = i; t + 1 < j; ++t) {
      if (p.text[t].find('/') != npos) return false;
    }
    if (start == Start::exact || (wholeRest && !scanLast_)) return true;
    // The inner components: all but the last from a component start, all
    // but the first and the last after ".*".
    const size_t lastSlash = last.rfind('/');
    if (start != Start::boundary) {
      return lastSlash == firstSlash || last.substr(firstSlash + 1, lastSlash - firstSlash - 1).find('*') != npos;
    }
    for (size_t t = i; t + 1 < j; ++t) {
      if (p.text[t].find('*') != npos) return true;
    }
    return last.substr(0, lastSlash).find('*') != npos;
  }

  // Returns run [i, j) of sharesLastPiece with its strategy and the record
  // of its first component, the one its pieces join in (in the merged
  // texts); its other components are the last piece's, taken once they are
  // written (addGrouped).
  Compiled::Unit headOnlyUnit(const gluedPieces& p, size_t i, size_t j, Start start, bool wholeRest) {
    std::string_view parts[maxGroupedPieces];
    size_t n = 0;
    for (size_t t = i; t + 1 < j; ++t) parts[n++] = p.text[t];
    const std::string_view last = p.text[j - 1];
    parts[n++] = last.substr(0, last.find('/'));
    Shape shape{start, wholeRest};
    const Placed head = merge(parts, parts + n);
    Compiled::Plain records = plain(head.text, head.base, shape);
    records.components = static_cast<uint32_t>(std::count(last.begin(), last.end(), '/')) + 1;
    shape.slashes = records.components - 1;
    shape.literalInner = false;
    Compiled::Unit unit = decided(shape);
    unit.plain = records;
    return unit;
  }

  // A text of plain records, and where it begins in the program's texts.
  struct Placed {
    std::string_view text;
    uint32_t base;
  };

  // Returns the texts [first, last) joined in the merged texts (copied there
  // by the sizing pass).
  Placed merge(const std::string_view* first, const std::string_view* last) {
    const auto joinedAt = static_cast<uint32_t>(at_.merged);
    size_t size = 0;
    for (const std::string_view* t = first; t != last; ++t) {
      if (!writing_) merged_.append(*t);
      size += t->size();
    }
    at_.merged += size;
    return {std::string_view(merged_).substr(joinedAt, size), static_cast<uint32_t>(glob_.size()) + joinedAt};
  }

  // Returns the plain unit of `placed` with its strategy and its records.
  Compiled::Unit plainUnit(const Placed& placed, Start start, bool wholeRest) {
    Shape shape{start, wholeRest};
    const Compiled::Plain records = plain(placed.text, placed.base, shape);
    Compiled::Unit unit = decided(shape);
    unit.plain = records;
    return unit;
  }

  void addRun(const Compiled::Unit& run) {
    if (writing_) units_[unitCount_ + at_.runs] = run;
    at_.runs += 1;
  }

  // Writes the records of a plain unit of `text` (literals and "*" only),
  // whose chunks begin at `base` in the program's texts, and returns them;
  // sets what its strategy is picked by in `shape` (from where it starts and
  // whether it ends the glob).
  Compiled::Plain plain(std::string_view text, uint32_t base, Shape& shape) {
    const Start start = shape.start;
    const bool wholeRest = shape.wholeRest;
    Compiled::Plain u{static_cast<uint32_t>(at_.components), 0, 0, static_cast<uint32_t>(at_.components)};
    auto newComponent = [&] {
      if (writing_) components_[at_.components] = {static_cast<uint32_t>(at_.chunks), 0};
      at_.components += 1;
      u.components += 1;
    };
    auto newChunk = [&](uint32_t begin, uint32_t size) {
      if (writing_) {
        chunks_[at_.chunks] = {base + begin, size};
        components_[at_.components - 1].chunks += 1;
      }
      at_.chunks += 1;
    };
    // A component of the same text as one of the components before it that
    // a small table of the unit remembers (by a hash of the text) takes that
    // one's chunks: a run that repeats a few globs, such as "*/" or
    // "a*/*/", keeps a record per component, not three or more.
    // The slots are left uninitialised and a mask says which are used: a
    // small glob's unit reads one or two, and clearing the whole table twice
    // a glob (once a pass) was a tenth of compiling it.
    struct Seen {
      uint32_t begin, end;
      Compiled::Component component;
    };
    constexpr size_t seenSlots = 64;
    Seen seen[seenSlots];
    uint64_t usedSlots = 0;
    for (uint32_t own = 0;;) {
      const auto end = static_cast<uint32_t>(ByteAfter(text, own, '/'));
      const std::string_view glob = text.substr(own, end - own);
      uint64_t hash = 0xcbf29ce484222325u;
      for (const char c : glob) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001b3u;
      const size_t slotAt = (hash ^ (hash >> 29)) % seenSlots;
      Seen& slot = seen[slotAt];
      newComponent();
      if ((usedSlots >> slotAt & 1) != 0 && glob == text.substr(slot.begin, slot.end - slot.begin)) {
        if (writing_) components_[at_.components - 1] = slot.component;
      } else {
        const auto first = static_cast<uint32_t>(at_.chunks);
        // A chunk for the text before each "*" and one after the last.
        for (uint32_t b = 0;;) {
          const auto e = static_cast<uint32_t>(ByteAfter(glob, b, '*'));
          newChunk(own + b, e - b);
          if (e == glob.size()) break;
          b = e + 1;
        }
        slot = {own, end, {first, static_cast<uint32_t>(at_.chunks - first)}};
        usedSlots |= uint64_t(1) << slotAt;
      }
      if (end == text.size()) break;
      own = end + 1;
    }
    // A unit after an absorber may be placed by the scan of its inner
    // components; one that ends the glob never is (its place is counted from
    // the path's end) but where it is the rest of a piece laid apart, and
    // keeps no tables for it, some 12 bytes a component.
    shape.slashes = u.components - 1;
    shape.literalInner =
        start != Start::exact && (!wholeRest || scanLast_) && addInnerScan(u, text, base, start == Start::boundary);
    return u;
  }

  // For a unit that can follow an absorber, with inner components that are
  // all plain literals: their keyed hashes and their prefix function over
  // components, for the scan of innerScan.
  // Returns whether it has them: with `fromBoundary` (after "**/") its inner
  // components are all but the last, else all but the first and the last.
  bool addInnerScan(Compiled::Plain& u, std::string_view text, uint32_t base, bool fromBoundary) {
    if (u.components < 2) return false;
    const size_t first = fromBoundary ? 0 : 1;
    const size_t count = u.components - 1 - first;
    if (count == 0) return false;
    // The inner components are those of the text after `first` slashes and
    // before the last one; none may hold a "*".
    size_t from = 0;
    for (size_t j = 0; j < first; ++j) from = text.find('/', from) + 1;
    const std::string_view innerText = text.substr(from, text.rfind('/') - from);
    if (innerText.find('*') != npos) return false;
    u.firstInner = static_cast<uint32_t>(at_.inner);
    at_.inner += count;
    if (!writing_) return true;
    const Compiled::Component* inner = components_ + u.firstComponent + first;
    auto textOf = [&](size_t j) {
      const Compiled::Chunk& c = chunks_[inner[j].firstChunk];
      return text.substr(c.begin - base, c.size);
    };
    uint64_t* hashes = hashes_ + u.firstInner;
    uint32_t* fail = fails_ + u.firstInner;
    for (size_t j = 0; j < count; ++j) hashes[j] = keyedhash::Hash(textOf(j));
    fail[0] = 0;
    for (size_t i = 1, k = 0; i < count; ++i) {
      while (k > 0 && textOf(i) != textOf(k)) k = fail[k - 1];
      if (textOf(i) == textOf(k)) ++k;
      fail[i] = static_cast<uint32_t>(k);
    }
    return true;
  }

  std::string_view glob_;
  bool scanLast_;
  bool writing_ = false;
  bool oneWalk_ = false;  // writing into scratch in one walk (buildSmall)
  Sizes at_;              // sizing: the sizes so far; writing: where the next record goes
  uint64_t* hashes_ = nullptr;
  Compiled::Chunk* chunks_ = nullptr;
  Compiled::Component* components_ = nullptr;
  Compiled::Unit* units_ = nullptr;
  uint32_t* fails_ = nullptr;
  Simulation::State* states_ = nullptr;
  std::string merged_;  // the joined texts, copied into the block
  // The glued "**/" of the unit being walked: how many, and the first ones.
  size_t glued_ = 0;
  Token gluedAt_[maxGroupedPieces - 1];
  Token lastGlued_{};         // the unit's last glued "**/"
  uint32_t unitCount_ = 0;    // known once the first walk has sized the units
  bool laysApart_ = false;    // whether a unit's last piece may be laid apart
  size_t longestStates_ = 0;  // the states of its longest simulated unit
};

Program* Program::allocate(size_t blockBytes, size_t units, bool pieces) {
  // The pieces follow the records, aligned for their lock.
  const size_t bytes = sizeof(Program) + (pieces ? piecesAt(blockBytes) + units * sizeof(Piece) : blockBytes);
  static_assert(alignof(Piece) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  void* memory = ::operator new(bytes);
  auto* program = new (memory) Program;
  std::memset(static_cast<std::byte*>(memory) + sizeof(Program), 0, blockBytes);
  program->blockBytes_ = static_cast<uint32_t>(blockBytes);
  if (pieces) {
    program->hasPieces_ = 1;
    for (size_t u = 0; u < units; ++u) new (program->pieces() + u) Piece;
  }
  return program;
}

void Program::destroy() const {
  if (hasPieces_ != 0) {
    const size_t units = reinterpret_cast<const Compiled::Header*>(Block())->unitCount;
    for (size_t u = 0; u < units; ++u) pieces()[u].~Piece();
  }
  this->~Program();
  ::operator delete(const_cast<Program*>(this));
}

Program::Ref Program::Of(std::string_view glob, bool scanLast, uint64_t* work) {
  uint64_t units = 0;
  Ref program(ProgramBuilder(glob, scanLast).Build(units));
  if (work != nullptr) *work = units;
  return program;
}

Program::Ref Program::OfLiteral(std::string_view text) {
  const size_t bytes = (sizeof(Compiled::Header) + text.size() + 7) & ~size_t(7);
  Program* program = allocate(bytes, 0, false);
  std::byte* block = const_cast<std::byte*>(program->Block());
  Compiled::Header header{};
  constexpr auto end = static_cast<uint32_t>(sizeof(Compiled::Header));
  header.chunks = header.components = header.units = header.inner = header.states = end;
  header.texts = end;
  header.unitCount = 0;
  header.globSize = static_cast<uint32_t>(text.size());
  std::memcpy(block, &header, sizeof header);
  std::memcpy(block + end, text.data(), text.size());
  return Ref(program);
}

const Program& Program::LaidApart(size_t unit, std::string_view piece, uint64_t work, Budget& budget) const {
  Piece& slot = pieces()[unit];
  slot.built.Call([&] {
    budget.Charge(work);
    const size_t cut = piece.find('/');
    std::string glob = "**/";
    glob.append(piece.substr(0, cut)).append("/**/").append(piece.substr(cut + 1));
    slot.program = Of(glob, true);
  });
  return *slot.program.get();
}

}  // namespace corvane::pathpattern::internal
