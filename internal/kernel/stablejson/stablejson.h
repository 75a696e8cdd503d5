// The canonical JSON writer: the same value always gives the same bytes.
//
// Every JSON document corvane prints, stores or hashes is written here, in one of
// two layouts: "pretty" (two-space indentation, one member or element per line)
// or "compact" (no white space). Object members come in ascending bytewise key
// order, number text is written verbatim once it matches the JSON number
// grammar, text is escaped where it holds control, format or separator
// characters, and the output ends with one line feed in both layouts.
//
//   std::string bytes = stablejson::MarshalLayout(value, stablejson::kLayoutCompact);
//   std::string pretty = stablejson::Marshal(value);  // throws errors::Error
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// Gathers the small pieces of a document written part by part into writes of
// about 64 KiB to `write`. Bytes stay held until a later piece or Flush, so the
// last byte appended can still be taken back.
class PieceBuffer {
 public:
  explicit PieceBuffer(const std::function<void(std::string_view)>& write) : write_(write) {}

  void push_back(char c) { append(std::string_view(&c, 1)); }
  void append(std::string_view bytes) {
    if (held_.size() >= kFlushBytes) Flush();
    held_.append(bytes);
  }
  // Drops the last byte appended, which is still held.
  void DropLast() { held_.pop_back(); }
  void Flush() {
    if (!held_.empty()) write_(held_);
    held_.clear();
  }

 private:
  static constexpr size_t kFlushBytes = 65536;
  const std::function<void(std::string_view)>& write_;
  std::string held_;
};

// Appends `value` to `out` as it stands at `depth` of a document in the pretty
// layout (`pretty`) or the compact one, with no final line feed: for a member
// value or list element of a document written part by part. The compact form
// skips the writer's checks, so the value must have passed them already.
void WriteAt(const json::Value& value, int depth, bool pretty, PieceBuffer& out);

// Writes Marshal(list) in pieces to `write`, where the list holds `count`
// elements and `element(i)` returns element i. Each element is built only when
// it is written, so a long list is never held whole. Throws as Marshal does.
void MarshalListTo(size_t count, const std::function<json::Value(size_t)>& element,
                   const std::function<void(std::string_view)>& write);

}  // namespace corvane::stablejson
