// Host names and addresses: the two international domain name profiles, IP
// address text, URL references, and the local and temporary host tests.
#include <unicode/idna.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/command/deploymentevidenceadmission/deploymentevidenceadmission.h"
#include "internal/command/deploymentevidenceadmission/internal.h"
#include "internal/kernel/hexdigits/hexdigits.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::deploymentevidenceadmission {
namespace {

// The errors ICU reports for the DNS length rules; the lookup profile does not
// verify lengths, so it ignores them.
constexpr uint32_t kLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

struct idnaProfile {
  std::unique_ptr<icu::IDNA> idna;
  uint32_t ignoredErrors;
};

idnaProfile makeProfile(uint32_t options, uint32_t ignoredErrors) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::IDNA> idna(icu::IDNA::createUTS46Instance(options, status));
  if (U_FAILURE(status) || !idna) std::abort();  // a broken ICU installation: nothing can run
  return idnaProfile{std::move(idna), ignoredErrors};
}

// Lookup: STD3 rules, hyphen, joiner and Bidi checks, no length checks. ICU
// always checks hyphens.
const idnaProfile& lookupProfile() {
  static const idnaProfile profile = makeProfile(UIDNA_USE_STD3_RULES | UIDNA_CHECK_CONTEXTJ | UIDNA_CHECK_BIDI |
                                                     UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                                 kLengthErrors);
  return profile;
}

// Endpoint: STD3 rules, hyphen and joiner checks and the DNS length rules; no Bidi Rule.
const idnaProfile& endpointProfile() {
  static const idnaProfile profile = makeProfile(
      UIDNA_USE_STD3_RULES | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
      0);
  return profile;
}

bool convert(const idnaProfile& profile, std::string_view name, bool toASCII, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  icu::IDNAInfo info;
  out.clear();
  icu::StringByteSink<std::string> sink(&out);
  icu::StringPiece piece(name.data(), static_cast<int32_t>(name.size()));
  if (toASCII) {
    profile.idna->nameToASCII_UTF8(piece, sink, info, status);
  } else {
    profile.idna->nameToUnicodeUTF8(piece, sink, info, status);
  }
  return U_SUCCESS(status) && (info.getErrors() & ~profile.ignoredErrors) == 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Dotted decimal with four parts 0..255 and no leading zeros ("010.0.0.1" is no
// address, so it stays a name).
std::optional<std::array<uint8_t, 4>> parseIPv4(std::string_view text) {
  std::array<uint8_t, 4> out{};
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    size_t start = pos;
    int value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
      value = value * 10 + (text[pos] - '0');
      ++pos;
    }
    const size_t digits = pos - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    out[part] = static_cast<uint8_t>(value);
  }
  if (pos != text.size()) return std::nullopt;
  return out;
}

std::optional<std::array<uint8_t, 16>> parseIPv6(std::string_view text) {
  std::array<uint8_t, 16> out{};
  int groups = 0;     // 16-bit groups written
  int ellipsis = -1;  // group index of "::"
  size_t pos = 0;
  if (text.starts_with("::")) {
    ellipsis = 0;
    pos = 2;
    if (pos == text.size()) return out;
  } else if (text.starts_with(":")) {
    return std::nullopt;
  }
  while (pos < text.size()) {
    if (groups == 8) return std::nullopt;
    // An embedded IPv4 address ends the text and fills two groups.
    size_t end = text.find(':', pos);
    std::string_view piece = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (end == std::string_view::npos && piece.find('.') != std::string_view::npos) {
      if (groups > 6) return std::nullopt;
      std::optional<std::array<uint8_t, 4>> v4 = parseIPv4(piece);
      if (!v4) return std::nullopt;
      for (int i = 0; i < 4; ++i) out[groups * 2 + i] = (*v4)[i];
      groups += 2;
      pos = text.size();
      break;
    }
    if (piece.empty() || piece.size() > 4) return std::nullopt;
    int value = 0;
    for (char c : piece) {
      int h = hexValue(c);
      if (h < 0) return std::nullopt;
      value = value * 16 + h;
    }
    out[groups * 2] = static_cast<uint8_t>(value >> 8);
    out[groups * 2 + 1] = static_cast<uint8_t>(value & 0xff);
    ++groups;
    pos += piece.size();
    if (pos == text.size()) break;
    ++pos;  // the ':'
    if (pos < text.size() && text[pos] == ':') {
      if (ellipsis >= 0) return std::nullopt;
      ellipsis = groups;
      ++pos;
      if (pos == text.size()) break;
    } else if (pos == text.size()) {
      return std::nullopt;  // a trailing single ':'
    }
  }
  if (ellipsis < 0) {
    if (groups != 8) return std::nullopt;
    return out;
  }
  if (groups >= 8) return std::nullopt;  // "::" must stand for at least one group
  const int missing = 8 - groups;
  for (int i = groups - 1; i >= ellipsis; --i) {
    out[(i + missing) * 2] = out[i * 2];
    out[(i + missing) * 2 + 1] = out[i * 2 + 1];
  }
  for (int i = ellipsis; i < ellipsis + missing; ++i) out[i * 2] = out[i * 2 + 1] = 0;
  return out;
}

std::string ipv4Text(const uint8_t* b) {
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

// RFC 5952: lower-case hexadecimal without leading zeros, the first longest run
// of two or more zero groups written "::".
std::string ipv6Text(const std::array<uint8_t, 16>& b) {
  int group[8];
  for (int i = 0; i < 8; ++i) group[i] = (b[i * 2] << 8) | b[i * 2 + 1];
  int bestStart = -1;
  int bestLength = 1;
  for (int i = 0; i < 8;) {
    if (group[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && group[j] == 0) ++j;
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += "::";
      i += bestLength - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::string hex;
    for (int v = group[i]; v > 0; v >>= 4) hex.insert(hex.begin(), hexdigits::Digit(v));
    out += hex.empty() ? "0" : hex;
  }
  return out;
}

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}
bool isSubDelim(unsigned char c) {
  return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' ||
         c == ';' || c == '=';
}

// Checks that every "%" starts an escape of two hexadecimal digits and that no
// character is a blank or a control; returns the text with escapes decoded.
std::optional<std::string> decodePercent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

bool validRegName(std::string_view host) {
  for (char ch : host) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || isUnreserved(c) || isSubDelim(c) || c == '%') continue;
    return false;
  }
  return true;
}

}  // namespace

std::string lowerText(std::string_view text) { return unicodepolicy::SimpleLowerCase(text); }

std::string nfcText(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) std::abort();
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  icu::UnicodeString normalized = nfc->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

bool lookupToUnicode(std::string_view name, std::string& out) { return convert(lookupProfile(), name, false, out); }

std::optional<std::string> CanonicalIP(std::string_view text) {
  if (std::optional<std::array<uint8_t, 4>> v4 = parseIPv4(text)) return ipv4Text(v4->data());
  if (text.find(':') == std::string_view::npos) return std::nullopt;
  std::optional<std::array<uint8_t, 16>> v6 = parseIPv6(text);
  if (!v6) return std::nullopt;
  static constexpr uint8_t mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(std::begin(mappedPrefix), std::end(mappedPrefix), v6->begin())) return ipv4Text(v6->data() + 12);
  return ipv6Text(*v6);
}

std::optional<std::string> CanonicalEndpointHost(std::string_view host) {
  if (std::optional<std::string> ip = CanonicalIP(host)) return ip;
  std::string ascii;
  if (!convert(lookupProfile(), host, true, ascii)) return std::nullopt;
  if (ascii.ends_with('.')) ascii.pop_back();
  if (ascii.empty()) return std::nullopt;
  std::string endpoint;
  if (!convert(endpointProfile(), ascii, true, endpoint) || endpoint.empty()) return std::nullopt;
  return lowerText(endpoint);
}

std::string NormalizeLocalHostIndicator(std::string_view indicator) {
  if (std::optional<std::string> ip = CanonicalIP(indicator)) return *ip;
  std::string text;
  text.reserve(indicator.size());
  for (size_t i = 0; i < indicator.size();) {
    // U+3002, U+FF0E and U+FF61 are full stops too.
    std::string_view rest = indicator.substr(i);
    if (rest.starts_with("\xe3\x80\x82") || rest.starts_with("\xef\xbc\x8e") || rest.starts_with("\xef\xbd\xa1")) {
      text += '.';
      i += 3;
    } else {
      text += indicator[i++];
    }
  }
  const bool trailingDot = text.ends_with('.');
  std::string name = trailingDot ? text.substr(0, text.size() - 1) : text;
  std::string unicode;
  if (!lookupToUnicode(name, unicode)) return nfcText(text);
  return nfcText(unicode) + (trailingDot ? "." : "");
}

std::optional<URLParts> ParseURL(std::string_view text) {
  // scheme ":" "//" authority path-abempty [ "?" query ] [ "#" fragment ]
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view scheme = text.substr(0, colon);
  auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(scheme[0])) return std::nullopt;
  for (char c : scheme) {
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;  // no authority, so no host
  rest.remove_prefix(2);
  const size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view tail = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  if (!decodePercent(tail)) return std::nullopt;

  URLParts parts;
  parts.Scheme = lowerText(scheme);
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.HasUserInfo = true;
    if (!decodePercent(authority.substr(0, at))) return std::nullopt;
    authority.remove_prefix(at + 1);
  }
  std::string_view hostText;
  std::string_view port;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view literal = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
    // An IPv6 address, optionally with a zone written "%25" and the zone text.
    std::string_view address = literal;
    std::string zone;
    if (size_t pct = literal.find('%'); pct != std::string_view::npos) {
      if (!literal.substr(pct).starts_with("%25") || pct + 3 == literal.size()) return std::nullopt;
      std::optional<std::string> decoded = decodePercent(literal.substr(pct + 3));
      if (!decoded) return std::nullopt;
      address = literal.substr(0, pct);
      zone = "%" + *decoded;
    }
    if (address.find(':') == std::string_view::npos || !parseIPv6(address)) return std::nullopt;
    parts.Host = std::string(address) + zone;
  } else {
    const size_t portColon = authority.find(':');
    hostText = authority.substr(0, portColon);
    if (portColon != std::string_view::npos) port = authority.substr(portColon + 1);
    if (!validRegName(hostText)) return std::nullopt;
    std::optional<std::string> decoded = decodePercent(hostText);
    if (!decoded) return std::nullopt;
    parts.Host = std::move(*decoded);
  }
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  if (parts.Host.empty()) return std::nullopt;
  return parts;
}

bool isLocalRef(std::string_view text, const policy& p) { return p.LocalRefIndicatorSet.ContainsAny(lowerText(text)); }

bool isLocalEndpointHost(std::string_view canonicalHost, const policy& p) {
  std::string unicode;
  if (!lookupToUnicode(canonicalHost, unicode)) unicode = std::string(canonicalHost);
  const std::string asciiTest = lowerText(std::string(canonicalHost) + ".");
  const std::string unicodeTest = lowerText(nfcText(unicode) + ".");
  const substringset::Set& set = p.HostIndicatorsAreRefIndicators ? p.LocalRefIndicatorSet : p.LocalHostIndicatorSet;
  return set.ContainsAny(asciiTest) || set.ContainsAny(unicodeTest);
}

bool hasTemporaryEndpointSuffix(std::string_view canonicalHost, const policy& p) {
  for (const std::string& suffix : p.TemporaryEndpointHostSuffixes) {
    if (canonicalHost == suffix) return true;
    if (canonicalHost.size() > suffix.size() && canonicalHost.ends_with(suffix) &&
        canonicalHost[canonicalHost.size() - suffix.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace corvane::deploymentevidenceadmission
