// The field readers and the checks inside one fact: endpoints, image
// references and source commits.
#include <re2/re2.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/deploymentevidenceadmission/deploymentevidenceadmission.h"
#include "internal/command/deploymentevidenceadmission/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::deploymentevidenceadmission {
namespace {

// Besides deciding which kinds pass, the order here is the order in which enumField lists them in
// its message: "stable, temporary". validateEndpoint treats whatever is not "stable" as temporary,
// so a third kind added here needs its own branch there.
const std::vector<std::string_view> kEndpointKinds = {"stable", "temporary"};
constexpr std::string_view kEndpointKeys[] = {
    "endpointId", "endpointKind", "expiresAt", "replacementPlanRef", "temporaryEndpointApprovalRef", "url"};
// These keys also stand in kEndpointKeys, because the key check runs without knowing the
// endpoint's kind. The ban on them for stable endpoints is applied later, in validateEndpoint.
constexpr std::string_view kTemporaryOnlyKeys[] = {"temporaryEndpointApprovalRef", "replacementPlanRef", "expiresAt"};
constexpr std::string_view kNonLocalSuffix = " must not use local, loopback, or temporary development evidence";

// Only the end is anchored, so this pattern goes with PartialMatch; FullMatch would reject the
// image name in front of the digest. The function-local static compiles it once, on first use.
const RE2& shaPinnedImageRegexp() {
  static const RE2 pattern("@sha256:[a-f0-9]{64}$", RE2::Quiet);
  return pattern;
}

const RE2& commitRegexp() {
  static const RE2 pattern("^[a-f0-9]{40}$", RE2::Quiet);
  return pattern;
}

std::string fieldLabel(std::string_view label, std::string_view key) {
  return std::string(label) + "." + std::string(key);
}

}  // namespace

// On failure the message goes to BlockedReasons and out keeps its old value, so callers must test
// the result before reading out.
bool stringField(const json::Object& object, std::string_view key, std::string_view label, messages& m,
                 std::string& out) {
  try {
    out = admit::NonEmptyText(admit::Member(object, key), fieldLabel(label, key));
    return true;
  } catch (const errors::Error& e) {
    // This runs before the message is recorded, so an error it throws onward never ends up as a
    // blocked reason.
    errors::PassEnvironmentFailure(e);
    m.BlockedReasons.push_back(e.message());
    return false;
  }
}

// A missing or empty field stops at the first read and yields one reason, not two. When only the
// rule ID check fails, out already holds the rejected text.
bool ruleIDField(const json::Object& object, std::string_view key, std::string_view label, messages& m,
                 std::string& out) {
  if (!stringField(object, key, label, m, out)) return false;
  try {
    admit::RuleID(json::Value(out), fieldLabel(label, key));
    return true;
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    m.BlockedReasons.push_back(e.message());
    return false;
  }
}

// A false result can leave a disallowed value in out, since the text is read before it is
// compared. The comparison is exact, so "Stable" is refused.
bool enumField(const json::Object& object, std::string_view key, std::string_view label,
               const std::vector<std::string_view>& allowed, messages& m, std::string& out) {
  if (!stringField(object, key, label, m, out)) return false;
  if (std::find(allowed.begin(), allowed.end(), out) != allowed.end()) return true;
  std::string list;
  for (std::string_view v : allowed) list += (list.empty() ? "" : ", ") + std::string(v);
  m.BlockedReasons.push_back(errors::Format("%s.%s must be one of: %s", {label, key, list}));
  return false;
}

// Unlike the field readers, this records under Failures, and at most one message per call because
// the first throw ends the check.
void validateExactKeys(const json::Object& object, std::span<const std::string_view> keys, std::string_view label,
                       messages& m) {
  try {
    admit::KnownKeys(object, keys, label);
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    m.Failures.push_back(e.message());
  }
}

void requireNonLocalRef(std::string_view ref, std::string_view label, const policy& p, messages& m) {
  if (isLocalRef(ref, p)) m.Failures.push_back(std::string(label) + std::string(kNonLocalSuffix));
}

std::vector<keptEndpoint> optionalEndpointArrayField(const json::Object& fact, std::string_view factLabel,
                                                     messages& m) {
  std::vector<keptEndpoint> kept;
  auto urls = fact.find("urls");
  // An absent key is allowed and adds no message, whereas a present but empty array is blocked
  // below.
  if (urls == fact.end()) return kept;
  if (!urls->second.IsList() || urls->second.AsList().empty()) {
    m.BlockedReasons.push_back(std::string(factLabel) + ".urls must be a non-empty array when present");
    return kept;
  }
  const json::List& items = urls->second.AsList();
  for (size_t j = 0; j < items.size(); ++j) {
    const std::string label = errors::Format("%s.urls[%d]", {factLabel, j});
    if (!items[j].IsObject()) {
      m.BlockedReasons.push_back(label + " must be an object");
      continue;
    }
    validateExactKeys(items[j].AsObject(), kEndpointKeys, label, m);
    // The object's address is taken, so fact must outlive the result. The original index is stored
    // because skipped items shift positions: with a string at 0 and an object at 1, the single
    // kept entry carries index 1. Unknown keys do not stop an endpoint from being kept.
    kept.push_back(keptEndpoint{&items[j].AsObject(), j});
  }
  return kept;
}

// Problems accumulate in m, and an early return happens only where later checks lack their input.
void validateEndpoint(const json::Object& endpoint, std::string_view label, const policy& p, messages& m) {
  const std::string e(label);
  std::string text;
  ruleIDField(endpoint, "endpointId", e, m, text);
  std::string kind;
  // The kind is read before the URL so that a bad kind is still reported when the URL is missing
  // or unparsable.
  const bool kindRead = enumField(endpoint, "endpointKind", e, kEndpointKinds, m, kind);
  std::string url;
  if (!stringField(endpoint, "url", e, m, url)) return;
  std::optional<URLParts> parts = ParseURL(url);
  if (!parts) {
    m.Failures.push_back(e + ".url must be a valid URL");
    return;
  }
  if (parts->Scheme != "https") m.Failures.push_back(e + ".url must use https");
  if (parts->HasUserInfo) m.Failures.push_back(e + ".url must not contain URL credentials");
  // The host checks below take this canonical form, not the raw host from the URL.
  std::optional<std::string> host = CanonicalEndpointHost(parts->Host);
  if (!host) {
    m.Failures.push_back(e + ".url must have a valid DNS or IP host");
    return;
  }
  if (isLocalEndpointHost(*host, p)) m.Failures.push_back(e + ".url must not be local or loopback");
  // Without a known kind, neither the stable nor the temporary rules can be chosen; the reason is
  // already in m.
  if (!kindRead) return;
  if (kind == "stable") {
    if (hasTemporaryEndpointSuffix(*host, p)) {
      m.Failures.push_back(e + ".url stable endpoint must not use a temporary endpoint host");
    }
    for (std::string_view key : kTemporaryOnlyKeys) {
      // Presence alone counts, so a stable endpoint with expiresAt set to null still fails.
      if (endpoint.contains(key)) {
        m.Failures.push_back(errors::Format("%s.%s must be omitted for stable endpoints", {e, key}));
      }
    }
    return;
  }
  std::string ref;
  if (stringField(endpoint, "temporaryEndpointApprovalRef", e, m, ref)) {
    requireNonLocalRef(ref, e + ".temporaryEndpointApprovalRef", p, m);
  }
  if (stringField(endpoint, "replacementPlanRef", e, m, ref)) {
    requireNonLocalRef(ref, e + ".replacementPlanRef", p, m);
  }
  std::string expiresAt;
  // A missing value adds just the blocked reason from stringField, while text in the wrong format
  // is a failure.
  if (stringField(endpoint, "expiresAt", e, m, expiresAt) && !ValidRFC3339UTC(expiresAt)) {
    m.Failures.push_back(e + ".expiresAt must be an RFC3339 UTC timestamp");
  }
}

// Both checks run, so one reference can collect two failures. The policy flag switches only the
// digest rule; the local check always applies.
void validateImageRef(std::string_view ref, std::string_view label, const policy& p, messages& m) {
  requireNonLocalRef(ref, label, p, m);
  if (p.RequireDigestPinnedImageRefs && !RE2::PartialMatch(ref, shaPinnedImageRegexp())) {
    m.Failures.push_back(std::string(label) + " must be pinned by digest with @sha256:<64 hex>");
  }
}

void validateSourceCommit(std::string_view commit, std::string_view label, const policy& p, messages& m) {
  // With the flag off, any text passes. With it on, an abbreviated 7-character hash or one with
  // uppercase hex digits fails.
  if (p.RequireLowercaseSourceCommits && !RE2::FullMatch(commit, commitRegexp())) {
    m.Failures.push_back(std::string(label) + " must be a 40-character lowercase git commit SHA");
  }
}

}  // namespace corvane::deploymentevidenceadmission
