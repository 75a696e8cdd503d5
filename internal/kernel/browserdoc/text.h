// Text helpers shared by the files of this package; not part of its interface.
#pragma once

#include <string>
#include <string_view>

#include "internal/kernel/browserdoc/browserdoc.h"

namespace corvane::browserdoc::internal {

// The one way to fill a Fragment.
struct FragmentMaker {
  static Fragment Make(std::string html) { return Fragment(std::move(html)); }
};

// Returns `text` with every character mapped by the simple lower-case mapping; an
// undecodable byte becomes U+FFFD.
std::string lower(std::string_view text);

// Returns the 32-bit FNV-1a hash of the bytes of `text` as 8 lower-case hex digits.
std::string stableSuffix(std::string_view text);

// Returns `key` when it is one or more runs of [a-z0-9] joined by single hyphens,
// else "invalid-filter-key-" and stableSuffix of the key.
std::string safeFilterKey(std::string_view key);

// Returns `href` when it is an in-page "#tessal-" anchor without quotes, angle
// brackets or white space, else the empty text.
std::string safeHref(std::string_view href);

// Appends `text` escaped as Escape does.
void appendEscaped(std::string& out, std::string_view text);

// Appends `text` lower-cased as `lower` does, then escaped as Escape does.
void appendLowerEscaped(std::string& out, std::string_view text);

// Appends the standard, padded Base64 encoding of `bytes`.
void appendBase64(std::string& out, std::string_view bytes);

// The page's embedded style sheet and script, each one line.
std::string_view pageStyle();
std::string_view pageScript();

}  // namespace corvane::browserdoc::internal
