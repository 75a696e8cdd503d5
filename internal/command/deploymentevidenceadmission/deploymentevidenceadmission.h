// Admission of caller deployment evidence against a caller policy.
//
// The evidence record holds facts about one deployment: plain references,
// endpoint URLs, container image references and source commits. The policy
// holds all vocabulary: required fact ids and kinds, the expected schema, scope
// and claim, required non-claims, local and forbidden value indicators and
// temporary host suffixes. `Build` judges the evidence into the
// "tessal.deployment-evidence-admission" report: "passed", "blocked" (missing or
// malformed evidence) or "failed" (unsafe or contradicting evidence). No host is
// contacted, no name resolved and no clock read.
//
//   auto [record, exitCode] = deploymentevidenceadmission::Build(input);  // throws
//
//   // The host and URL layer, also used on its own:
//   std::optional<std::string> h = deploymentevidenceadmission::CanonicalEndpointHost("B\u00fccher.Example.");
//   // h == "xn--bcher-kva.example"
//
// An inadmissible input throws one `errors::Error` whose message starts with the
// field's context ("deployment evidence requiredFactIds must be non-empty text").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::deploymentevidenceadmission {

inline constexpr std::string_view ReportKind = "tessal.deployment-evidence-admission";

// Returns the report and its exit code (0 when "passed", 1 when "blocked" or
// "failed"); throws the first admission error or a secret scan's error.
std::pair<report::Record, int> Build(json::Value input);

// The parts of an absolute URL reference that the endpoint checks read.
struct URLParts {
  std::string Scheme;        // lower-cased
  bool HasUserInfo = false;  // an "@" in the authority, even with nothing before it
  std::string Host;          // without port and IPv6 brackets, percent-decoded; a zone reads "%zone"
};

// Returns the scheme, user information flag and host of an RFC 3986 URI, or
// nothing when the text is no URI with an authority and a non-empty host (a
// non-numeric port, a bad percent escape, a blank or control character, ...).
std::optional<URLParts> ParseURL(std::string_view text);

// Returns the canonical text of an IPv4 address (four decimal parts 0..255, no
// leading zeros) or IPv6 address without zone (RFC 5952; an IPv4-mapped address
// as dotted IPv4), or nothing for any other text.
std::optional<std::string> CanonicalIP(std::string_view text);

// Returns the canonical endpoint host: the canonical IP text of an address, else
// the lower-case ASCII name after both international domain name profiles, one
// trailing dot removed. Returns nothing when the host is refused.
std::optional<std::string> CanonicalEndpointHost(std::string_view host);

// Returns a local host indicator in the form the local host test compares:
// canonical IP text, or the Unicode name in NFC with a trailing dot kept.
std::string NormalizeLocalHostIndicator(std::string_view indicator);

// Returns true when `text` is an RFC 3339 UTC date-time ("Z", upper-case "T", at
// most nine fraction digits) whose second 60 falls at 23:59 on a leap second day.
bool ValidRFC3339UTC(std::string_view text);

}  // namespace corvane::deploymentevidenceadmission
