// Selection of one value inside a decoded JSON value by an RFC 6901 pointer.
//
// A pointer is empty (the whole value) or a sequence of "/"-led reference tokens
// in which "~0" stands for "~" and "~1" for "/". Object members are selected by
// key, list elements by a canonical decimal index. The fragment form that begins
// with "#" is not accepted. Tokens shown in messages are redacted first.
//
//   jsonpointer::Pointer p = jsonpointer::Parse("/items/0");   // throws early
//   const json::Value& first = jsonpointer::SelectParsed(input, p);
//   const json::Value& whole = jsonpointer::Select(input, "");
//   json::Value part = std::move(jsonpointer::Select(document, "/a"));  // no copy
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::jsonpointer {

// A parsed pointer: its reference tokens with the escapes resolved.
struct Pointer {
  std::vector<std::string> tokens;
  bool operator==(const Pointer&) const = default;
};

// Returns the parsed pointer text. Throws errors::Error ("JSON pointer must be
// valid UTF-8", "... must be an RFC 6901 pointer", "... token contains invalid escape: %s").
Pointer Parse(std::string_view text);

// Returns the value inside `input` that `pointer` names (a reference, not a copy).
// Throws "JSON pointer segment %d does not exist: %s" or "... must be an index: %s".
const json::Value& SelectParsed(const json::Value& input, const Pointer& pointer);
json::Value& SelectParsed(json::Value& input, const Pointer& pointer);

// Returns SelectParsed(input, Parse(pointer)).
// Throws as Parse and SelectParsed do.
const json::Value& Select(const json::Value& input, std::string_view pointer);
json::Value& Select(json::Value& input, std::string_view pointer);

}  // namespace corvane::jsonpointer
