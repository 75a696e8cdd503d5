#include "internal/kernel/pathidentity/pathidentity.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "internal/kernel/concurrent/concurrent.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::pathidentity {
namespace {

constexpr std::string_view kInvalidUTF8 = "path identity requires valid UTF-8";
constexpr std::string_view kNotCanonical = "path identity requires a bounded canonical relative POSIX path";
constexpr std::string_view kTooManyComponents = "path identity exceeds its component limit";
constexpr std::string_view kBadComponent = "path identity requires canonical components";
constexpr std::string_view kUnicodeFailure = "path identity Unicode conversion failed";

std::vector<std::string_view> split(std::string_view value) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = value.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(value.substr(start));
      return parts;
    }
    parts.push_back(value.substr(start, slash - start));
    start = slash + 1;
  }
}

// The UTF-16 texts one key is made in, lent to one key at a time and grown as
// needed, so that a key costs no allocation but that of its own text.
struct KeyBuffers {
  std::u16string source, normal, folded;
};

constinit concurrent::Spares<KeyBuffers> keyBuffers;

// Makes room for `size` units.
void reserveUnits(std::u16string& buffer, size_t size) {
  if (buffer.size() < size) buffer.resize(size);
}

// NFC first, then full default case folding (no Turkic mappings, no locale).
// The text goes to UTF-16 and back once each, by ICU's own macros on text that
// is valid UTF-8 (validated before), in buffers kept for reuse: a key is
// made for every listed name of a folder, and ICU's conversion functions, each
// with its measuring pass, and four allocations per key were about a fifth of
// status's CPU there (16,000 non-ASCII names in each of three folders: 212
// million instructions with them, 171 million with these).
std::string identityKey(std::string_view path) {
  auto lent = keyBuffers.Take();
  KeyBuffers& b = *lent;
  const int32_t length = static_cast<int32_t>(path.size());
  reserveUnits(b.source, path.size());  // a UTF-8 byte gives at most one UTF-16 unit
  int32_t sourceLength = 0;
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(path.data(), i, length, c);
    if (c < 0) errors::Fail(kUnicodeFailure);
    U16_APPEND_UNSAFE(b.source.data(), sourceLength, c);
  }

  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) errors::Fail(kUnicodeFailure);
  reserveUnits(b.normal, static_cast<size_t>(sourceLength) * 3 + 8);
  const int32_t normalLength = unorm2_normalize(nfc, b.source.data(), sourceLength, b.normal.data(),
                                                static_cast<int32_t>(b.normal.size()), &status);
  if (U_FAILURE(status)) errors::Fail(kUnicodeFailure);

  reserveUnits(b.folded, static_cast<size_t>(normalLength) * 3 + 8);
  status = U_ZERO_ERROR;
  const int32_t foldedLength = u_strFoldCase(b.folded.data(), static_cast<int32_t>(b.folded.size()), b.normal.data(),
                                             normalLength, U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) errors::Fail(kUnicodeFailure);

  std::string key(static_cast<size_t>(foldedLength) * 3, '\0');  // a UTF-16 unit gives at most three bytes
  int32_t keyLength = 0;
  for (int32_t i = 0; i < foldedLength;) {
    UChar32 c = 0;
    U16_NEXT(b.folded.data(), i, foldedLength, c);
    U8_APPEND_UNSAFE(key.data(), keyLength, c);
  }
  key.resize(static_cast<size_t>(keyLength));
  return key;
}

}  // namespace

std::string CleanPath(std::string_view value) {
  if (value.empty()) return ".";
  const bool rooted = value.front() == '/';
  std::vector<std::string_view> out;
  size_t dotdotFloor = 0;  // leading ".." elements of a relative path stay
  for (std::string_view part : split(value)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (out.size() > dotdotFloor) {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(part);
        dotdotFloor = out.size();
      }
      continue;
    }
    out.push_back(part);
  }
  std::string result = rooted ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result.append(out[i]);
  }
  if (result.empty()) return ".";
  return result;
}

void Validate(std::string_view value) {
  if (!unicodepolicy::ValidScalarString(value)) errors::Fail(kInvalidUTF8);
  if (value.empty() || value.size() > MaximumBytes || value.front() == '/' ||
      value.find('\\') != std::string_view::npos || value == ".") {
    errors::Fail(kNotCanonical);
  }
  // A relative path whose components are all non-empty and neither "." nor
  // ".." is its own lexically cleaned form, so the cleaned form is built only
  // for the others, whose message depends on it. (Every listed name of a folder
  // is validated on its way to its key: status on a repository with 16,000
  // non-ASCII names in each of three folders runs 253 million instructions
  // building the cleaned form of each, 212 million without.)
  size_t components = 0;
  bool plain = true;
  for (size_t start = 0;;) {
    const size_t slash = value.find('/', start);
    const std::string_view part =
        value.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    ++components;
    if (part.empty() || part == "." || part == "..") plain = false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (!plain && CleanPath(value) != value) errors::Fail(kNotCanonical);
  if (components > MaximumComponents) errors::Fail(kTooManyComponents);
  if (!plain) errors::Fail(kBadComponent);
}

std::string Key(std::string_view value) {
  Validate(value);
  return identityKey(value);
}

std::vector<Prefix> Prefixes(std::string_view value) {
  Validate(value);
  std::vector<Prefix> prefixes;
  size_t end = 0;
  for (;;) {
    size_t slash = value.find('/', end);
    std::string_view path = value.substr(0, slash);
    prefixes.push_back(Prefix{identityKey(path), std::string(path)});
    if (slash == std::string_view::npos) break;
    end = slash + 1;
  }
  return prefixes;
}

bool WithinKey(std::string_view candidateKey, std::string_view ancestorKey) {
  return candidateKey.size() > ancestorKey.size() && candidateKey.starts_with(ancestorKey) &&
         candidateKey[ancestorKey.size()] == '/';
}

bool Overlaps(std::string_view left, std::string_view right) {
  std::string kl = Key(left);
  std::string kr = Key(right);
  return kl == kr || WithinKey(kl, kr) || WithinKey(kr, kl);
}

}  // namespace corvane::pathidentity
