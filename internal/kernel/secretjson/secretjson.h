// A scan of a whole JSON value for secret-shaped keys and values and for URLs
// that carry credentials.
//
// Each finding names its place by a path label built from a caller's root label:
// "doc.items[2]" for a list element, "doc.name" for a member value, and, where a
// key itself is secret-shaped, "doc.{key:3}" (its position among the sorted keys)
// so that a label never repeats an offending key's text.
//
//   for (const secretjson::Finding& f : secretjson::Scan(output, "semantic_diff")) {
//     refuse(f.path + " holds " + std::string(secretjson::KindText(f.kind)));
//   }
//
// The text tests are those of the admit package; the scan keeps no state.
#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::secretjson {

// What a finding found. Declared in the byte order of the texts KindText returns,
// so ordering by Kind is ordering by its text.
enum class Kind {
  SecretShapedKey,    // "secret_shaped_key": an object key holds secret-shaped text
  SecretShapedValue,  // "secret_shaped_value": a string value holds secret-shaped text
  URLCredentials,     // "url_credentials": a string value holds a URL with credentials
  URLCredentialsKey,  // "url_credentials_key": an object key holds a URL with credentials
};

// Returns the text of a kind ("secret_shaped_key", "secret_shaped_value",
// "url_credentials" or "url_credentials_key").
std::string_view KindText(Kind kind);

struct Finding {
  std::string path;  // the path label of the place
  Kind kind;
  auto operator<=>(const Finding&) const = default;
};

// Returns every finding in `value`, sorted by path label then kind, without
// repeats (empty when nothing is found). Throws errors::Error with "secret-shaped
// JSON scan rootPath must be stable path label text" for a bad root label, and
// "<label>.{key:<n>} object key must be non-empty text" for an empty key or one
// holding a control character.
std::vector<Finding> Scan(const json::Value& value, std::string_view rootPath);

}  // namespace corvane::secretjson
