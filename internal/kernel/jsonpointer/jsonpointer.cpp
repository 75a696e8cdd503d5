/*
 * Turns pointer text into tokens, then walks a JSON value one token per level. Parse checks the
 * encoding and the leading slash, splits at the slashes and decodes each piece, so Select reports
 * a bad escape before it looks at the value. The const and the mutable selection share one
 * template, selectIn. The reference it returns points into the caller's input, so it must not
 * outlive that input.
 */
#include "internal/kernel/jsonpointer/jsonpointer.h"

#include <cstdint>
#include <limits>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::jsonpointer {
namespace {

std::string diagnosticToken(std::string_view token) { return admit::RedactDiagnosticValue(token); }

std::string decodePointerToken(std::string_view raw) {
  std::string token;
  token.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '~') {
      token.push_back(raw[i]);
      continue;
    }
    // A "~" at the end reads as '\0' and is refused like an unknown escape. One pass from the left
    // keeps a decoded "~" from starting another escape: "~01" gives "~1", not "/".
    const char next = i + 1 < raw.size() ? raw[i + 1] : '\0';
    if (next != '0' && next != '1') {
      errors::Fail("JSON pointer token contains invalid escape: %s", {diagnosticToken(raw)});
    }
    token.push_back(next == '0' ? '~' : '/');
    ++i;
  }
  return token;
}

size_t arrayIndex(std::string_view part) {
  const auto refuse = [&] { errors::Fail("JSON pointer array segment must be an index: %s", {diagnosticToken(part)}); };
  // "0" alone passes, while "01" and the empty token are refused.
  if (part.empty() || (part.size() > 1 && part[0] == '0')) refuse();
  uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') refuse();
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) refuse();
  }
  return static_cast<size_t>(value);
}

template <typename V>
V& selectIn(V& input, const Pointer& pointer) {
  V* current = &input;
  for (size_t position = 0; position < pointer.tokens.size(); ++position) {
    const std::string& token = pointer.tokens[position];
    V* next = nullptr;
    if (current->IsObject()) {
      auto& members = current->AsObject();
      if (auto it = members.find(token); it != members.end()) next = &it->second;
    } else if (current->IsList()) {
      auto& elements = current->AsList();
      // A malformed index throws from arrayIndex with its own message; a well-formed one past the
      // end leaves `next` null and fails below, as does a token applied to a scalar.
      if (const size_t index = arrayIndex(token); index < elements.size()) next = &elements[index];
    }
    if (next == nullptr) {
      errors::Fail("JSON pointer segment %d does not exist: %s", {position, diagnosticToken(token)});
    }
    current = next;
  }
  return *current;
}

}  // namespace

Pointer Parse(std::string_view text) {
  if (!unicodepolicy::ValidScalarString(text)) errors::Fail("JSON pointer must be valid UTF-8");
  Pointer pointer;
  if (text.empty()) return pointer;
  if (text[0] != '/') errors::Fail("JSON pointer must be an RFC 6901 pointer");
  std::string_view rest = text.substr(1);
  for (;;) {
    const size_t slash = rest.find('/');
    // Splitting comes before decoding, so "/a~1b" stays one token, "a/b". A trailing slash leaves
    // an empty rest, which becomes a last empty token: "/a/" gives "a" and "".
    pointer.tokens.push_back(decodePointerToken(rest.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return pointer;
}

const json::Value& SelectParsed(const json::Value& input, const Pointer& pointer) { return selectIn(input, pointer); }

json::Value& SelectParsed(json::Value& input, const Pointer& pointer) { return selectIn(input, pointer); }

const json::Value& Select(const json::Value& input, std::string_view pointer) {
  return SelectParsed(input, Parse(pointer));
}

json::Value& Select(json::Value& input, std::string_view pointer) { return SelectParsed(input, Parse(pointer)); }

}  // namespace corvane::jsonpointer
