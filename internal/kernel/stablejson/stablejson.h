// The canonical JSON writer: the same value always gives the same bytes.
//
// Every JSON document corvane prints, stores or hashes is written here, in one of
// two layouts: "pretty" (two-space indentation, one member or element per line)
// or "compact" (no white space). Object members come in ascending bytewise key
// order, number text is written verbatim once it matches the JSON number
// grammar, text is escaped where it holds control, format or separator
// characters, and the output ends with one line feed in both layouts.
//
// A record that is both built and written as it is made is listed once, by a
// function over the `Emitter` interface: `ValueEmitter` builds its value,
// `TextEmitter` writes the same bytes through the one `PieceBuffer` as the
// members come, and `CheckEmitter` makes the writer's checks first where a
// refusal must write nothing. All three hold the function to the writer's key
// order, so the value built and the bytes streamed cannot differ.
//
//   std::string bytes = stablejson::MarshalLayout(value, stablejson::kLayoutCompact);
//   std::string pretty = stablejson::Marshal(value);  // throws errors::Error
//   stablejson::PieceBuffer out(write);                // write: a named std::function
//   stablejson::TextEmitter e(stablejson::kLayoutPretty, out);
//   emitRecord(e, record);                             // template <stablejson::Emitter E>
//   e.Finish();
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::stablejson {

// A layout name; only kLayoutPretty and kLayoutCompact are accepted.
using Layout = std::string_view;
inline constexpr Layout kLayoutPretty = "pretty";
inline constexpr Layout kLayoutCompact = "compact";

// Returns the canonical bytes of `value` in `layout`, final line feed included.
// Throws errors::Error ("unsupported JSON layout: %s", "invalid JSON number: %s",
// "stable JSON object key is not valid UTF-8", "stable JSON string is not valid UTF-8").
std::string MarshalLayout(const json::Value& value, Layout layout);

// Returns the number of bytes MarshalLayout(value, layout) returns, without
// building them. Throws as MarshalLayout does.
size_t MarshalledSize(const json::Value& value, Layout layout);

// Returns the bytes the canonical writer gives `text` as a JSON string, quotes
// included. Throws as MarshalLayout does on text that is not valid UTF-8.
int64_t QuotedSize(std::string_view text);

// Returns the pretty bytes a list whose closing bracket is at nesting `depth`
// gains from `count` more elements of `elementBytes` in all (leading indents
// included): for reports sized from counts before they are built.
int64_t PrettyListGrowth(int depth, bool wasEmpty, int64_t count, int64_t elementBytes);

// Returns the end of the run of bytes from `i` that a JSON string holds as
// they are: printable ASCII other than the quote and the backslash.
size_t PlainRunEnd(std::string_view s, size_t i);

// Appends `s` quoted as MarshalLayout writes a string, without the final line
// feed, to `out` (anything with push_back(char) and append(std::string_view)).
// Text held as it is needs only its quotes; any other text goes through
// MarshalLayout, so its escapes and checks stay the writer's. Throws as
// MarshalLayout does.
template <typename Out>
void AppendQuoted(Out& out, std::string_view s) {
  if (PlainRunEnd(s, 0) == s.size()) {
    out.push_back('"');
    out.append(s);
    out.push_back('"');
    return;
  }
  const std::string quoted = MarshalLayout(json::Value(s), kLayoutCompact);
  out.append(std::string_view(quoted).substr(0, quoted.size() - 1));
}

// Returns MarshalLayout(value, kLayoutPretty).
// Throws as MarshalLayout does.
std::string Marshal(const json::Value& value);

// Writes MarshalLayout(value, layout) to `write` in pieces of at most 64 KiB,
// without holding the whole text: for hashing or copying a large document.
// Throws as MarshalLayout does, before anything is written.
void MarshalLayoutTo(const json::Value& value, Layout layout, const std::function<void(std::string_view)>& write);

// Writes as MarshalLayoutTo does, for a value that has already passed every
// check of the writer (MarshalledSize returned for it, and it has not changed
// since): the pass that makes the checks before the first piece is skipped.
// Throws only "unsupported JSON layout: %s".
void MarshalCheckedLayoutTo(const json::Value& value, Layout layout,
                            const std::function<void(std::string_view)>& write);

// Writes `value` in the pretty layout as it stands at `depth` of a pretty
// document (a member value or a list element): the lines after the first are
// indented for that depth, and no final line feed follows. The text goes to
// `write` in pieces of at most 64 KiB as it is made, so a refused value may
// have written some pieces before the throw: for sinks such as a digest that
// are dropped on failure. Throws as MarshalLayout does.
void WritePrettyAt(const json::Value& value, int depth, const std::function<void(std::string_view)>& write);

// Returns whether `layout` is the pretty one. Throws errors::Error
// ("unsupported JSON layout: %s") for a layout that is neither.
bool IsPretty(Layout layout);

// The one piece writer: gathers the small pieces of a document written part by
// part into writes of 64 KiB at most to `write`, each full but the last.
//
// The buffer keeps a reference to `write`, which must outlive it; a callable
// converted on the spot (a lambda passed straight in) would not, and is refused
// when the code is compiled.
class PieceBuffer {
 public:
  static constexpr size_t kPieceBytes = size_t{64} << 10;

  explicit PieceBuffer(const std::function<void(std::string_view)>& write) : write_(&write) {
    held_.reserve(kPieceBytes + kPieceBytes / 4);
  }
  explicit PieceBuffer(std::function<void(std::string_view)>&&) = delete;
  PieceBuffer(const PieceBuffer&) = delete;
  PieceBuffer& operator=(const PieceBuffer&) = delete;

  void push_back(char c) {
    FlushIfFull();
    held_.push_back(c);
  }
  void append(std::string_view bytes) {
    while (held_.size() + bytes.size() > kPieceBytes) {
      const size_t room = kPieceBytes - std::min(held_.size(), kPieceBytes);
      held_.append(bytes.substr(0, room));
      bytes.remove_prefix(room);
      Flush();
    }
    held_.append(bytes);
  }
  // The bytes held. A writer may append to them directly and call FlushIfFull
  // where a piece may end (a page ends its pieces at line ends); such a piece
  // may pass 64 KiB.
  std::string& Held() { return held_; }
  // Writes the bytes held once they reach 64 KiB.
  void FlushIfFull() {
    if (held_.size() >= kPieceBytes) Flush();
  }
  // Writes the bytes held, if any.
  void Flush() {
    if (!held_.empty()) (*write_)(held_);
    held_.clear();
  }

 private:
  const std::function<void(std::string_view)>* write_;
  std::string held_;
};

// Appends `value` to `out` as it stands at `depth` of a document in the pretty
// layout (`pretty`) or the compact one, with no final line feed: for a member
// value or list element of a document written part by part. Throws as
// MarshalLayout does, once the bytes before the fault are appended.
void WriteAt(const json::Value& value, int depth, bool pretty, PieceBuffer& out);

// A record is written by one function, whatever consumes it: the function walks
// the record once, member by member in ascending key order, and calls an
// emitter, which may build the record's value (ValueEmitter), write its
// canonical bytes as they come (TextEmitter) or make the writer's checks
// (CheckEmitter).
//
// Each key of an object must be above the key before it in that object,
// bytewise. The order is the record function's own, fixed by its code or taken
// from an object that holds its keys in order, never from input: a key that is
// not above the one before (out of order, or repeated) is a fault of the
// program, and every emitter stops the program there with "stable JSON emitter
// key is not above the key before it" on standard error, before it builds or
// writes that member. A record function is a template over this concept:
//
//   template <stablejson::Emitter E>
//   void emitPoint(E& e, const point& p) {
//     e.BeginObject();
//     e.Key("x");
//     e.Integer(p.x);
//     e.Key("y");
//     e.Integer(p.y);
//     e.EndObject();
//   }
template <typename E>
concept Emitter = requires(E& e, std::string_view text, int64_t n, bool b, const json::Value& v) {
  e.BeginObject();
  e.EndObject();
  e.BeginList();
  e.EndList();
  e.Key(text);
  e.Text(text);
  e.Integer(n);
  e.Boolean(b);
  e.Value(v);
};

// Emits `texts` (anything with size() and operator[] giving text, or a list of
// text values) as a list of texts, each read in place.
template <Emitter E, typename Texts>
void EmitTexts(E& e, const Texts& texts) {
  e.BeginList();
  for (size_t i = 0; i < texts.size(); ++i) {
    if constexpr (std::is_same_v<Texts, json::List>) {
      e.Text(texts[i].AsString());
    } else {
      e.Text(texts[i]);
    }
  }
  e.EndList();
}

namespace detail {

// Stops the program: an emitter was given a key that is not above the key
// before it in its object.
[[noreturn]] void keyNotAbove();

// The last key of each open container of an emitter, for the key order check.
// Lists take a level too, so that the levels follow the emitter's nesting.
class keyOrder {
 public:
  void open() {
    keyed_.push_back(false);
    if (last_.size() < keyed_.size()) last_.emplace_back();
  }
  void close() { keyed_.pop_back(); }
  // Stops the program unless `k` is the first key of the innermost container
  // or above the key before it.
  void key(std::string_view k) {
    if (keyed_.empty()) return;
    std::string& last = last_[keyed_.size() - 1];
    if (keyed_.back() && std::string_view(last) >= k) keyNotAbove();
    last.assign(k);  // the level's storage is kept for the containers after it
    keyed_.back() = true;
  }

 private:
  std::vector<bool> keyed_;        // per open container: a key came in it
  std::vector<std::string> last_;  // per level: the last key in its container
};

}  // namespace detail

// Builds the JSON value of what is emitted: integers as native integers, the
// values given whole as they are (moved in when given as rvalues).
class ValueEmitter {
 public:
  void BeginObject() { frames_.push_back(frame{true, std::move(pendingKey_), {}, {}}); }
  void BeginList() { frames_.push_back(frame{false, std::move(pendingKey_), {}, {}}); }
  void EndObject() { end(); }
  void EndList() { end(); }
  void Key(std::string_view k) {
    // The open object's members are the keys before this one.
    if (!frames_.empty() && !frames_.back().members.empty() &&
        std::string_view(frames_.back().members.rbegin()->first) >= k) {
      detail::keyNotAbove();
    }
    pendingKey_.assign(k);
  }
  void Text(std::string_view s) { add(json::Value(s)); }
  // Takes the text of a std::string given as an rvalue.
  template <typename S>
  requires std::same_as<S, std::string>
  void Text(S&& s) { add(json::Value(std::move(s))); }
  void Integer(int64_t n) { add(json::Value(n)); }
  void Boolean(bool b) { add(json::Value(b)); }
  void Value(const json::Value& v) { add(json::Value(v)); }
  void Value(json::Value&& v) { add(std::move(v)); }

  // Returns the value emitted, once every container is closed.
  json::Value Done() { return std::move(result_); }

 private:
  struct frame {
    bool object;
    std::string key;  // the member this container is the value of
    json::Object members;
    json::List elements;
  };
  void end();
  void add(json::Value v);

  std::vector<frame> frames_;
  std::string pendingKey_;
  json::Value result_;
};

// Writes the canonical writer's bytes of what is emitted to a piece buffer, in
// the pretty or the compact layout, as they come. A text or value that fails
// the writer's checks throws once the bytes before it are written; where a
// refusal must write nothing, emit the record to a CheckEmitter first.
class TextEmitter {
 public:
  // Throws "unsupported JSON layout: %s" for a layout that is neither.
  TextEmitter(Layout layout, PieceBuffer& out) : pretty_(IsPretty(layout)), out_(out) {}

  void BeginObject() { open('{'); }
  void BeginList() { open('['); }
  void EndObject() { close('}'); }
  void EndList() { close(']'); }
  void Key(std::string_view k) {
    order_.key(k);
    element();
    AppendQuoted(out_, k);
    out_.append(pretty_ ? ": " : ":");
    afterKey_ = true;
  }
  void Text(std::string_view s) {
    element();
    AppendQuoted(out_, s);
  }
  void Integer(int64_t n);
  void Boolean(bool b) {
    element();
    out_.append(b ? "true" : "false");
  }
  void Value(const json::Value& v) {
    element();
    WriteAt(v, static_cast<int>(empty_.size()), pretty_, out_);
  }
  // Writes the next value, a text given in pieces, as Text writes the pieces
  // joined: `produce` calls its argument with each piece in order, and a piece
  // may end inside a UTF-8 sequence. The text is never held whole. Throws as
  // Text does, once the bytes before the fault are written.
  void TextPieces(const std::function<void(const std::function<void(std::string_view)>&)>& produce);
  // Writes `bytes` as the next value: text already laid out as the canonical
  // writer lays out a value where it stands, with no checks.
  void Raw(std::string_view bytes) {
    element();
    out_.append(bytes);
  }
  // Ends the document with its line feed and writes what is held.
  void Finish() {
    out_.push_back('\n');
    out_.Flush();
  }

 private:
  // Starts a value: the value of the key just written, or the next element
  // of the open container after a comma and, when pretty, a new line.
  void element() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (empty_.empty()) return;
    if (!empty_.back()) out_.push_back(',');
    empty_.back() = false;
    if (pretty_) newLine(empty_.size());
  }
  void open(char bracket) {
    element();
    out_.push_back(bracket);
    empty_.push_back(true);
    order_.open();
  }
  void close(char bracket) {
    const bool wasEmpty = empty_.back();
    empty_.pop_back();
    order_.close();
    if (pretty_ && !wasEmpty) newLine(empty_.size());
    out_.push_back(bracket);
  }
  void newLine(size_t depth);

  bool pretty_;
  PieceBuffer& out_;
  std::vector<bool> empty_;  // per open container: nothing written in it yet
  bool afterKey_ = false;
  detail::keyOrder order_;
};

// Makes the canonical writer's checks of what is emitted and writes nothing:
// emitted before a TextEmitter, it makes a refused record write nothing. Throws
// as MarshalLayout does.
class CheckEmitter {
 public:
  void BeginObject() { order_.open(); }
  void BeginList() { order_.open(); }
  void EndObject() { order_.close(); }
  void EndList() { order_.close(); }
  void Key(std::string_view k);
  void Text(std::string_view s) { QuotedSize(s); }
  void Integer(int64_t) {}
  void Boolean(bool) {}
  void Value(const json::Value& v);

 private:
  detail::keyOrder order_;
};

// Writes Marshal(list) in pieces to `write`, where the list holds `count`
// elements and `element(i)` returns element i. Each element is built only when
// it is written, so a long list is never held whole. Throws as Marshal does.
void MarshalListTo(size_t count, const std::function<json::Value(size_t)>& element,
                   const std::function<void(std::string_view)>& write);

}  // namespace corvane::stablejson
