// The secret-like tests of the package and the redaction of shown text.
//
// A text is matched as written, then without its hidden scalars (the unsafe scalars
// and every default-ignorable code point), then after each round of backslash-escape
// decoding, so that a credential hidden behind invisible characters or behind layers
// of JSON string escaping is still found. Every secret-like test runs through
// matchesNormalizedSecret (secretversions.cpp); the text a caller admits is never
// changed.

#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/admit/builtin_pattern.h"
#include "internal/kernel/admit/secretdetect.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::admit {

using secretdetect::matchesNormalizedSecret;

std::string internal::WholeSecretPatternText(SecretPattern pattern) { return secretdetect::wholePatternText(pattern); }

bool internal::MatchesSecretPatternUnfiltered(std::string_view text, SecretPattern pattern) {
  return secretdetect::matchesUnfiltered(text, secretdetect::wholePattern(pattern));
}

bool ContainsSecretLikeValue(std::string_view text) {
  return matchesNormalizedSecret(text, internal::SecretPattern::Value);
}

bool ContainsSecretLikePathValue(std::string_view text) {
  return matchesNormalizedSecret(text, internal::SecretPattern::Path);
}

bool ContainsSecretTokenLikeValue(std::string_view text) {
  return matchesNormalizedSecret(text, internal::SecretPattern::Token);
}

bool ContainsURLCredentialValue(std::string_view text) {
  return matchesNormalizedSecret(text, internal::SecretPattern::URL);
}

bool ContainsReportVisibleUnsafeValue(std::string_view text) {
  return unicodepolicy::ContainsUnsafeScalar(text) || ContainsSecretLikeValue(text);
}

std::string RedactDiagnosticValue(std::string_view text) {
  if (!unicodepolicy::ValidScalarString(text) || ContainsReportVisibleUnsafeValue(text)) {
    return std::string(redactedDiagnosticValue);
  }
  // Well-formed UTF-8: every byte that is not a continuation byte starts a code point.
  size_t runes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (runes == maxDiagnosticRunes) {
      return std::string(text.substr(0, i)) + std::string(truncatedDiagnosticSuffix);
    }
    ++runes;
  }
  return std::string(text);
}

std::string RedactStructuralText(std::string_view text) {
  if (!unicodepolicy::ValidScalarString(text) || unicodepolicy::ContainsUnsafeScalar(text) ||
      ContainsSecretLikeValue(text)) {
    return std::string(redactedDiagnosticValue);
  }
  return std::string(text);
}

std::vector<std::string> SecretLikeValuePatternSources() {
  return {secretdetect::credentialBody(), secretdetect::urlUserInfoPattern(), secretdetect::textKeys()};
}

}  // namespace corvane::admit
