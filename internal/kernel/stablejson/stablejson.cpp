#include "internal/kernel/stablejson/stablejson.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/hexdigits/hexdigits.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::stablejson {

// Returns the end of the run of bytes from `i` that a string holds as they are:
// printable ASCII other than the quote and the backslash. Several bytes are
// tested at once while none of them ends the run.
size_t PlainRunEnd(std::string_view s, size_t i) {
  const char* p = s.data();
  const size_t n = s.size();
  // Eight bytes at a time: any byte below 0x20 or from 0x80 on, DEL, the quote
  // or the backslash sends the word to the byte loop below. Against the byte
  // loop alone, the commands that write large documents (the proof, spec tree
  // and traceability views) run 5 to 8 percent fewer instructions in all.
  constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  auto hasZero = [](uint64_t v) { return (v - ones) & ~v & highs; };
  while (i + 8 <= n) {
    uint64_t v;
    std::memcpy(&v, p + i, sizeof v);
    const uint64_t stop = (v & highs) | ((v - ones * 0x20) & ~v & highs) | hasZero(v ^ (ones * 0x7F)) |
                          hasZero(v ^ (ones * '"')) | hasZero(v ^ (ones * '\\'));
    if (stop != 0) break;
    i += 8;
  }
  while (i < n) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return i;
    ++i;
  }
  return n;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Returns true when `t` matches the JSON number grammar
// ^-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?$.
bool isJSONNumberToken(std::string_view t) {
  size_t i = 0;
  const size_t n = t.size();
  if (i < n && t[i] == '-') ++i;
  if (i < n && t[i] == '0') {
    ++i;
  } else if (i < n && t[i] >= '1' && t[i] <= '9') {
    while (i < n && isDigit(t[i])) ++i;
  } else {
    return false;
  }
  if (i < n && t[i] == '.') {
    const size_t start = ++i;
    while (i < n && isDigit(t[i])) ++i;
    if (i == start) return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    const size_t start = i;
    while (i < n && isDigit(t[i])) ++i;
    if (i == start) return false;
  }
  return i == n;
}

// Copies `n` bytes from `from` to `to`: short runs (keys, numbers, most words
// of a document) without a call into the C library, as two overlapping loads
// and stores that stay inside both ranges.
inline void copyBytes(char* to, const char* from, size_t n) {
  // Copies the first and the last `width` bytes of a run of `width` to
  // 2 * `width` bytes; the two may overlap.
  auto ends = [&](auto word) {
    constexpr size_t width = sizeof word;
    decltype(word) tail;
    std::memcpy(&word, from, width);
    std::memcpy(&tail, from + n - width, width);
    std::memcpy(to, &word, width);
    std::memcpy(to + n - width, &tail, width);
  };
  struct wide {
    uint64_t a, b;
  };
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n >= 16) {
    ends(wide{});
  } else if (n >= 8) {
    ends(uint64_t{});
  } else if (n >= 4) {
    ends(uint32_t{});
  } else if (n >= 2) {
    ends(uint16_t{});
  } else if (n == 1) {
    *to = *from;
  }
}

// The writer runs twice over a value: once into a sizeSink, which only counts
// bytes and makes every check, then into a rawSink over a buffer of exactly that
// size. Sizing first touches each output page once instead of copying a growing
// buffer, which matters for documents of tens of megabytes.
struct sizeSink {
  static constexpr bool checks = true;
  static constexpr bool writes = true;
  size_t size = 0;
  void put(char) { ++size; }
  void append(std::string_view s) { size += s.size(); }
  void fill(size_t n, char) { size += n; }
};

struct rawSink {
  static constexpr bool checks = false;  // the sizing pass made them
  static constexpr bool writes = true;
  char* at;
  void put(char c) { *at++ = c; }
  void append(std::string_view s) {
    copyBytes(at, s.data(), s.size());
    at += s.size();
  }
  void fill(size_t n, char c) {
    std::memset(at, c, n);
    at += n;
  }
};

// Writes the bytes straight into the held text of a piece buffer, which hands
// them on in pieces of 64 KiB at most, so a large document goes out without
// being held whole. The held text is opened a window at a time and written
// through a pointer, as rawSink writes; against appending to it byte run by
// byte run, writing a large document in pieces takes about a quarter fewer
// instructions. With `Checks`, every check is made as the bytes go out (no
// sizing or checking pass came first). What was written is in the buffer once
// the sink is gone, a throw included.
template <bool Checks>
class pieceSinkOf {
 public:
  static constexpr bool checks = Checks;
  static constexpr bool writes = true;

  explicit pieceSinkOf(PieceBuffer& out) : out_(out), held_(out.Held()) { open(); }
  ~pieceSinkOf() { commit(); }
  pieceSinkOf(const pieceSinkOf&) = delete;
  pieceSinkOf& operator=(const pieceSinkOf&) = delete;

  void put(char c) {
    if (at_ == end_) spill();
    *at_++ = c;
  }
  void append(std::string_view s) {
    if (s.size() <= static_cast<size_t>(end_ - at_)) {
      copyBytes(at_, s.data(), s.size());
      at_ += s.size();
      return;
    }
    while (!s.empty()) {
      if (at_ == end_) spill();
      const size_t n = std::min(s.size(), static_cast<size_t>(end_ - at_));
      std::memcpy(at_, s.data(), n);
      at_ += n;
      s.remove_prefix(n);
    }
  }
  void fill(size_t n, char c) {
    while (n > 0) {
      if (at_ == end_) spill();
      const size_t k = std::min(n, static_cast<size_t>(end_ - at_));
      std::memset(at_, c, k);
      at_ += k;
      n -= k;
    }
  }
  // Hands on everything written so far.
  void flush() {
    commit();
    out_.Flush();
    at_ = end_ = held_.data();
  }

 private:
  static constexpr size_t kLimit = PieceBuffer::kPieceBytes;
  // Opens the held text by the next window, up to a whole piece, to be written
  // through the pointer. The window starts small and doubles, so that a small
  // value opens (and zero-fills) only a little of the piece.
  void open() {
    size_t used = held_.size();
    if (used >= kLimit) {
      out_.Flush();
      used = 0;
    }
    const size_t size = std::min(kLimit, used + window_);
    window_ = std::min(kLimit, 2 * window_);
    held_.resize(size);
    at_ = held_.data() + used;
    end_ = held_.data() + size;
  }
  // Cuts the held text back to what was written.
  void commit() { held_.resize(static_cast<size_t>(at_ - held_.data())); }
  // Opens the next window, handing on the piece first once it is whole. Kept
  // out of line, so that put and append stay small enough to inline.
  [[gnu::noinline]] void spill() {
    commit();
    open();
  }

  PieceBuffer& out_;
  std::string& held_;
  char* at_ = nullptr;
  char* end_ = nullptr;
  size_t window_ = 256;
};
using pieceSink = pieceSinkOf<false>;  // a checking pass made the checks

// Makes every check and writes nothing: a string's text is only validated,
// not scanned for escapes.
struct checkSink {
  static constexpr bool checks = true;
  static constexpr bool writes = false;
  void put(char) {}
  void append(std::string_view) {}
  void fill(size_t, char) {}
};

template <typename Sink>
void writeIndent(Sink& b, int depth) {
  // Most indents are short: copied from a run of blanks rather than filled.
  static constexpr std::string_view blanks = "                                                                ";
  const size_t n = static_cast<size_t>(depth) * 2;
  if (n <= blanks.size()) {
    b.append(blanks.substr(0, n));
  } else {
    b.fill(n, ' ');
  }
}

template <typename Sink>
void writeUnicodeEscape(Sink& b, int32_t scalar) {
  const auto quad = [&](uint32_t v) {
    using hexdigits::Digit;
    const char e[6] = {'\\', 'u', Digit(v >> 12), Digit(v >> 8), Digit(v >> 4), Digit(v)};
    b.append(std::string_view(e, sizeof e));
  };
  const auto u = static_cast<uint32_t>(scalar);
  if (u < 0x10000) {
    quad(u);
  } else {
    quad(0xD800 + ((u - 0x10000) >> 10));
    quad(0xDC00 + (u & 0x3FF));
  }
}

// With `checked`, the caller has already checked `s` (an object's keys are
// all checked before its first member is written).
template <typename Sink>
void writeQuotedString(Sink& b, std::string_view s, bool checked = false) {
  if constexpr (!Sink::writes) {
    if (checked) return;
  }
  // Printable ASCII is valid UTF-8 on its own, so only the text after the
  // first plain run needs the full check.
  const size_t plain = PlainRunEnd(s, 0);
  if constexpr (Sink::checks) {
    if (!checked && plain < s.size() && !unicodepolicy::ValidScalarString(s.substr(plain))) {
      throw errors::Error("stable JSON string is not valid UTF-8");
    }
  }
  if constexpr (!Sink::writes) return;
  b.put('"');
  size_t run = 0;  // start of the pending stretch of bytes copied as they are
  size_t i = plain;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      i = PlainRunEnd(s, i + 1);
      continue;
    }
    if (c >= 0x80) {
      const unicodepolicy::Scalar sc = unicodepolicy::NextScalar(s, i);
      if (!unicodepolicy::IsUnsafeScalar(sc.value)) {
        i += sc.size;
        continue;
      }
      b.append(s.substr(run, i - run));
      writeUnicodeEscape(b, sc.value);
      i += sc.size;
      run = i;
      continue;
    }
    b.append(s.substr(run, i - run));
    switch (c) {
      case '"':
        b.append("\\\"");
        break;
      case '\\':
        b.append("\\\\");
        break;
      case '\b':
        b.append("\\b");
        break;
      case '\t':
        b.append("\\t");
        break;
      case '\n':
        b.append("\\n");
        break;
      case '\f':
        b.append("\\f");
        break;
      case '\r':
        b.append("\\r");
        break;
      default:
        writeUnicodeEscape(b, c);
        break;  // other controls and DEL
    }
    ++i;
    run = i;
  }
  b.append(s.substr(run));
  b.put('"');
}

template <typename Sink>
void writeValue(Sink& b, const json::Value& v, int depth, bool pretty);

template <typename Sink>
void writeArray(Sink& b, const json::List& values, int depth, bool pretty) {
  if (values.empty()) {
    b.append("[]");
    return;
  }
  b.put('[');
  if (pretty) b.put('\n');
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      b.put(',');
      if (pretty) b.put('\n');
    }
    if (pretty) writeIndent(b, depth + 1);
    writeValue(b, values[i], depth + 1, pretty);
  }
  if (pretty) {
    b.put('\n');
    writeIndent(b, depth);
  }
  b.put(']');
}

template <typename Sink>
void writeObject(Sink& b, const json::Object& values, int depth, bool pretty) {
  if (values.empty()) {
    b.append("{}");
    return;
  }
  // All keys are checked before any member is written. json::Object already keeps
  // its keys in ascending bytewise order, so no sort is needed.
  if constexpr (Sink::checks) {
    for (const auto& member : values) {
      const std::string_view key = member.first;
      const size_t plain = PlainRunEnd(key, 0);
      if (plain < key.size() && !unicodepolicy::ValidScalarString(key.substr(plain))) {
        throw errors::Error("stable JSON object key is not valid UTF-8");
      }
    }
  }
  b.put('{');
  if (pretty) b.put('\n');
  bool first = true;
  for (const auto& [key, value] : values) {
    if (!first) {
      b.put(',');
      if (pretty) b.put('\n');
    }
    first = false;
    if (pretty) writeIndent(b, depth + 1);
    writeQuotedString(b, key, Sink::checks);
    b.put(':');
    if (pretty) b.put(' ');
    writeValue(b, value, depth + 1, pretty);
  }
  if (pretty) {
    b.put('\n');
    writeIndent(b, depth);
  }
  b.put('}');
}

template <typename Sink>
void writeValue(Sink& b, const json::Value& v, int depth, bool pretty) {
  switch (v.kind()) {
    case json::Kind::Null:
      b.append("null");
      return;
    case json::Kind::Bool:
      b.append(v.AsBool() ? "true" : "false");
      return;
    case json::Kind::Number:
      if constexpr (Sink::checks) {
        if (!isJSONNumberToken(v.AsNumber())) {
          throw errors::Error(errors::Format("invalid JSON number: %s", {v.AsNumber()}));
        }
      }
      b.append(v.AsNumber());
      return;
    case json::Kind::Integer: {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, v.AsInteger()).ptr;
      b.append(std::string_view(digits, static_cast<size_t>(end - digits)));
      return;
    }
    case json::Kind::String:
      writeQuotedString(b, v.AsString());
      return;
    case json::Kind::List:
      writeArray(b, v.AsList(), depth, pretty);
      return;
    case json::Kind::Object:
      writeObject(b, v.AsObject(), depth, pretty);
      return;
  }
  throw errors::Error(errors::Format("unsupported JSON value %s", {json::KindName(v.kind())}));
}

// Writes the value's bytes and the final line feed into `sink`.
template <typename Sink>
void writeDocument(Sink& sink, const json::Value& value, bool pretty) {
  writeValue(sink, value, 0, pretty);
  sink.put('\n');
  sink.flush();
}

}  // namespace

bool IsPretty(Layout layout) {
  if (layout != kLayoutPretty && layout != kLayoutCompact) {
    throw errors::Error(errors::Format("unsupported JSON layout: %s", {layout}));
  }
  return layout == kLayoutPretty;
}

std::string MarshalLayout(const json::Value& value, Layout layout) {
  const bool pretty = IsPretty(layout);
  sizeSink size;
  writeValue(size, value, 0, pretty);
  std::string out(size.size + 1, '\n');  // the final line feed is already in place
  rawSink raw{out.data()};
  writeValue(raw, value, 0, pretty);
  return out;
}

size_t MarshalledSize(const json::Value& value, Layout layout) {
  sizeSink size;
  writeValue(size, value, 0, IsPretty(layout));
  return size.size + 1;
}

std::string Marshal(const json::Value& value) { return MarshalLayout(value, kLayoutPretty); }

void MarshalLayoutTo(const json::Value& value, Layout layout, const std::function<void(std::string_view)>& write) {
  const bool pretty = IsPretty(layout);
  // Every check is made before the first piece goes out, so a refused value
  // writes nothing.
  checkSink checked;
  writeValue(checked, value, 0, pretty);
  PieceBuffer out(write);
  pieceSink sink(out);
  writeDocument(sink, value, pretty);
}

void MarshalCheckedLayoutTo(const json::Value& value, Layout layout,
                            const std::function<void(std::string_view)>& write) {
  const bool pretty = IsPretty(layout);
  PieceBuffer out(write);
  pieceSink sink(out);
  writeDocument(sink, value, pretty);
}

void WritePrettyAt(const json::Value& value, int depth, const std::function<void(std::string_view)>& write) {
  PieceBuffer out(write);
  pieceSinkOf<true> sink(out);
  writeValue(sink, value, depth, true);
  sink.flush();
}

void WriteAt(const json::Value& value, int depth, bool pretty, PieceBuffer& out) {
  pieceSinkOf<true> sink(out);
  writeValue(sink, value, depth, pretty);
}

namespace detail {

void keyNotAbove() {
  // A fault of the program, not of its input: nothing may go on from a record
  // whose built value and written bytes would differ. The key itself is not
  // named, as a key may hold a caller's text.
  static constexpr std::string_view message = "stable JSON emitter key is not above the key before it\n";
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::abort();
}

}  // namespace detail

void ValueEmitter::end() {
  frame f = std::move(frames_.back());
  frames_.pop_back();
  pendingKey_ = std::move(f.key);
  add(f.object ? json::Value(std::move(f.members)) : json::Value(std::move(f.elements)));
}

void ValueEmitter::add(json::Value v) {
  if (frames_.empty()) {
    result_ = std::move(v);
  } else if (frames_.back().object) {
    // Keys come in ascending order, so each member goes at the end.
    json::Object& members = frames_.back().members;
    members.emplace_hint(members.end(), std::move(pendingKey_), std::move(v));
  } else {
    frames_.back().elements.push_back(std::move(v));
  }
}

void TextEmitter::Integer(int64_t n) {
  element();
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out_.append(std::string_view(digits, static_cast<size_t>(end - digits)));
}

void TextEmitter::TextPieces(const std::function<void(const std::function<void(std::string_view)>&)>& produce) {
  element();
  out_.push_back('"');
  std::string pending;  // the bytes not yet quoted: an unfinished UTF-8 sequence at most, between pieces
  std::string quoted;
  // The writer escapes each scalar on its own, so the quoted pieces joined
  // are the quoted text; a sequence cut by a piece's end waits for the next.
  const auto quote = [&](size_t end) {
    quoted.clear();
    AppendQuoted(quoted, std::string_view(pending).substr(0, end));
    out_.append(std::string_view(quoted).substr(1, quoted.size() - 2));
    pending.erase(0, end);
  };
  const auto quoteSome = [&](std::string_view bytes) {
    pending.append(bytes);
    size_t end = pending.size();
    size_t continuation = 0;
    while (continuation < 3 && continuation < end &&
           (static_cast<unsigned char>(pending[end - 1 - continuation]) & 0xC0) == 0x80) {
      ++continuation;
    }
    if (continuation < end) {
      const auto lead = static_cast<unsigned char>(pending[end - 1 - continuation]);
      const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (length > continuation + 1) end -= continuation + 1;
    }
    quote(end);
    out_.FlushIfFull();
  };
  // A long piece is quoted in stretches, so that no copy of it is made whole.
  constexpr size_t stretch = size_t{64} << 10;
  const std::function<void(std::string_view)> piece = [&](std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); at += stretch) quoteSome(bytes.substr(at, stretch));
  };
  produce(piece);
  quote(pending.size());
  out_.push_back('"');
}

void TextEmitter::newLine(size_t depth) {
  static constexpr std::string_view blanks = "                                                                ";
  out_.push_back('\n');
  size_t n = 2 * depth;
  for (; n > blanks.size(); n -= blanks.size()) out_.append(blanks);
  out_.append(blanks.substr(0, n));
}

void CheckEmitter::Key(std::string_view k) {
  order_.key(k);
  const size_t plain = PlainRunEnd(k, 0);
  if (plain < k.size() && !unicodepolicy::ValidScalarString(k.substr(plain))) {
    throw errors::Error("stable JSON object key is not valid UTF-8");
  }
}

void CheckEmitter::Value(const json::Value& v) {
  checkSink checked;
  writeValue(checked, v, 0, false);
}

void MarshalListTo(size_t count, const std::function<json::Value(size_t)>& element,
                   const std::function<void(std::string_view)>& write) {
  if (count == 0) {
    write("[]\n");
    return;
  }
  // The pieces are those writeArray emits for a list at depth 0.
  write("[\n");
  std::string piece;
  for (size_t i = 0; i < count; ++i) {
    const json::Value v = element(i);
    sizeSink size;
    writeValue(size, v, 1, true);
    piece.assign(size.size + 2, ' ');  // two blanks of indentation, then the element
    rawSink raw{piece.data() + 2};
    writeValue(raw, v, 1, true);
    piece += i + 1 < count ? ",\n" : "\n";
    write(piece);
  }
  write("]\n");
}

int64_t QuotedSize(std::string_view text) {
  if (PlainRunEnd(text, 0) == text.size()) return static_cast<int64_t>(text.size()) + 2;
  // Escapes are the writer's own: it is asked for the size, less its final line feed.
  return static_cast<int64_t>(MarshalledSize(json::Value(text), kLayoutCompact)) - 1;
}

int64_t PrettyListGrowth(int depth, bool wasEmpty, int64_t count, int64_t elementBytes) {
  if (count == 0) return 0;
  // Each element adds its separator (",\n" or the final "\n"); an empty list "[]"
  // also gains its opening line break and the closing bracket's indent.
  return elementBytes + 2 * count + (wasEmpty ? 2 * depth : 0);
}

}  // namespace corvane::stablejson
