#include "internal/kernel/pathidentity/pathidentity.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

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

// Each conversion is one pass into a buffer sized by the worst case (a UTF-8
// byte gives at most one UTF-16 unit, a UTF-16 unit at most three UTF-8 bytes),
// not a measuring pass and a converting one: a name's key is made for every
// listed name that could match a lookup, and the conversions were about a fifth
// of status's CPU on folders of non-ASCII names.
std::u16string toUTF16(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(), static_cast<int32_t>(text.size()),
                &status);
  if (U_FAILURE(status)) errors::Fail(kUnicodeFailure);
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string toUTF8(const std::u16string& text) {
  std::string out(text.size() * 3, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(), static_cast<int32_t>(text.size()),
              &status);
  if (U_FAILURE(status)) errors::Fail(kUnicodeFailure);
  out.resize(static_cast<size_t>(length));
  return out;
}

// NFC first, then full default case folding (no Turkic mappings, no locale).
std::string identityKey(std::string_view path) {
  std::u16string source = toUTF16(path);
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) errors::Fail(kUnicodeFailure);
  std::u16string normal(source.size() * 3 + 8, u'\0');
  int32_t normalLength = unorm2_normalize(nfc, source.data(), static_cast<int32_t>(source.size()), normal.data(),
                                          static_cast<int32_t>(normal.size()), &status);
  if (U_FAILURE(status)) errors::Fail(kUnicodeFailure);
  normal.resize(static_cast<size_t>(normalLength));

  std::u16string folded(normal.size() * 3 + 8, u'\0');
  status = U_ZERO_ERROR;
  int32_t foldedLength = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), normal.data(),
                                       static_cast<int32_t>(normal.size()), U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) errors::Fail(kUnicodeFailure);
  folded.resize(static_cast<size_t>(foldedLength));
  return toUTF8(folded);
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
      value.find('\\') != std::string_view::npos || CleanPath(value) != value || value == ".") {
    errors::Fail(kNotCanonical);
  }
  std::vector<std::string_view> parts = split(value);
  if (parts.size() > MaximumComponents) errors::Fail(kTooManyComponents);
  for (std::string_view part : parts) {
    if (part.empty() || part == "." || part == "..") errors::Fail(kBadComponent);
  }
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
