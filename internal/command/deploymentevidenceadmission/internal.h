// Tables and helpers shared by the files of the deployment evidence package.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/substringset/substringset.h"

namespace corvane::deploymentevidenceadmission {

struct policy {
  std::string ExpectedEvidenceSchema;
  std::string ExpectedProofScope;
  std::string ExpectedDeploymentClaim;
  std::vector<std::string> RequiredNonClaims;
  std::vector<std::string> RequiredFactIDs;
  std::vector<std::string> RequiredFactKinds;
  // The local indicators as every ref and endpoint host is tested against
  // them, prepared once: lower-cased (refs), and normalized as a host then
  // lower-cased (hosts). Each tested text is read once, whatever the number
  // of indicators (so are the forbidden value indicators' texts below).
  substringset::Set LocalRefIndicatorSet;
  substringset::Set LocalHostIndicatorSet;  // empty when HostIndicatorsAreRefIndicators
  bool HostIndicatorsAreRefIndicators = false;
  std::vector<std::string> ForbiddenValueIndicators;
  substringset::Set ForbiddenValueIndicatorSet;            // the indicators lower-cased, in the same order
  std::vector<std::string> TemporaryEndpointHostSuffixes;  // canonical endpoint hosts, sorted, unique
  bool RequireDigestPinnedImageRefs = false;
  bool RequireLowercaseSourceCommits = false;
};

// The two message lists of one judgement.
struct messages {
  std::vector<std::string> BlockedReasons;
  std::vector<std::string> Failures;
};

// Returns the text with every code point replaced by its simple lower case.
// Bytes that are not UTF-8 stay as they are.
std::string lowerText(std::string_view text);

// Returns the NFC form of `text` (the text itself when it is not UTF-8).
std::string nfcText(std::string_view text);

// Sets `out` to the lookup-profile Unicode form of a name; false on an error.
bool lookupToUnicode(std::string_view name, std::string& out);

// The shared field readers: each appends its refusal to the blocked reasons and
// returns false.
bool stringField(const json::Object& object, std::string_view key, std::string_view label, messages& m,
                 std::string& out);
bool ruleIDField(const json::Object& object, std::string_view key, std::string_view label, messages& m,
                 std::string& out);
bool enumField(const json::Object& object, std::string_view key, std::string_view label,
               const std::vector<std::string_view>& allowed, messages& m, std::string& out);
void validateExactKeys(const json::Object& object, std::span<const std::string_view> keys, std::string_view label,
                       messages& m);

bool isLocalRef(std::string_view text, const policy& p);
bool isLocalEndpointHost(std::string_view canonicalHost, const policy& p);
bool hasTemporaryEndpointSuffix(std::string_view canonicalHost, const policy& p);

// One endpoint object of a fact's urls, with its input position.
struct keptEndpoint {
  const json::Object* Object;
  size_t Position;
};

std::vector<keptEndpoint> optionalEndpointArrayField(const json::Object& fact, std::string_view factLabel, messages& m);
void validateEndpoint(const json::Object& endpoint, std::string_view label, const policy& p, messages& m);
void validateImageRef(std::string_view ref, std::string_view label, const policy& p, messages& m);
void validateSourceCommit(std::string_view commit, std::string_view label, const policy& p, messages& m);
void requireNonLocalRef(std::string_view ref, std::string_view label, const policy& p, messages& m);

}  // namespace corvane::deploymentevidenceadmission
