// The value rules of registry consumer input.
#include <re2/re2.h>

#include <string>

#include "internal/command/registryconsumer/registryconsumer.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/semversion/semversion.h"

namespace corvane::registryconsumer {
namespace {

// NonEmptyText runs first, so its own error comes before the pattern's. The refusal needs one %s,
// which takes the context.
std::string matching(const json::Value& raw, std::string_view context, const RE2& pattern, std::string_view refusal) {
  std::string text = admit::NonEmptyText(raw, context);
  if (!RE2::FullMatch(text, pattern)) throw errors::Error(errors::Format(refusal, {context}));
  return text;
}

}  // namespace

std::string PackageName(const json::Value& raw, std::string_view context) {
  // The scope is optional, and both parts start with a lowercase letter or digit:
  // "@quillfen/corvane" matches, "Bad" does not.
  static const RE2 pattern("^(?:@[a-z0-9][a-z0-9._-]*/)?[a-z0-9][a-z0-9._-]*$", RE2::Quiet);
  return matching(raw, context, pattern, "%s must be an npm package name");
}

// The caller supplies the refusal because the commands word it differently.
std::string ExactVersion(const json::Value& raw, std::string_view context, std::string_view refusal) {
  std::string text = admit::NonEmptyText(raw, context);
  if (!semversion::IsExact(text)) throw errors::Error(errors::Format(refusal, {context}));
  return text;
}

std::string RegistryURL(const json::Value& raw, std::string_view context) {
  static const RE2 pattern("^https://[A-Za-z0-9.-]+(?:/[A-Za-z0-9._~!$&'()*+,;=:@%-]*)?$", RE2::Quiet);
  return matching(raw, context, pattern, "%s must be an https registry URL");
}

std::string TarballFileName(const json::Value& raw, std::string_view context) {
  // Requires a three-part version before .tgz, so "corvane.tgz" is refused; a slash never matches.
  static const RE2 pattern("^[A-Za-z0-9._@-]+-\\d+\\.\\d+\\.\\d+(?:-[0-9A-Za-z.-]+)?(?:\\+[0-9A-Za-z.-]+)?\\.tgz$",
                           RE2::Quiet);
  return matching(raw, context, pattern, "%s must be an npm tarball filename");
}

std::string RegistryVersionPin(const json::Value& raw, std::string_view packageName, std::string_view context) {
  std::string pin = admit::NonEmptyText(raw, context);
  const std::string prefix = std::string(packageName) + "@";
  if (pin.compare(0, prefix.size(), prefix) != 0) {
    throw errors::Error(errors::Format("%s must point to the same package name", {context}));
  }
  // The prefix has matched, so substr starts within the pin or at its end.
  if (!semversion::IsExact(std::string_view(pin).substr(prefix.size()))) {
    throw errors::Error(errors::Format("%s must be an exact registry package version pin", {context}));
  }
  return pin;
}

}  // namespace corvane::registryconsumer
