// The depth-first walk of the secret-shaped JSON scan.

#include "internal/kernel/secretjson/secretjson.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::secretjson {
namespace {

constexpr std::string_view rootPathPattern = R"re(^[A-Za-z][A-Za-z0-9_.:\-[\]]*$)re";
constexpr size_t maxRootPathBytes = 80;

const RE2& rootPathRegexp() {
  static const RE2 re(rootPathPattern, RE2::Quiet);
  if (!re.ok()) {
    std::fprintf(stderr, "invalid built-in pattern %s: %s\n", re.pattern().c_str(), re.error().c_str());
    std::exit(2);
  }
  return re;
}

bool badKey(std::string_view key) {
  return key.empty() || std::any_of(key.begin(), key.end(), [](char c) {
           const auto b = static_cast<unsigned char>(c);
           return b < 0x20 || b == 0x7F;
         });
}

// Adds the findings of one key or string value under `label`.
void textTest(std::string_view text, const std::string& label, bool isKey, std::vector<Finding>& out) {
  if (admit::ContainsSecretTokenLikeValue(text)) {
    out.push_back({label, isKey ? Kind::SecretShapedKey : Kind::SecretShapedValue});
  }
  if (admit::ContainsURLCredentialValue(text)) {
    out.push_back({label, isKey ? Kind::URLCredentialsKey : Kind::URLCredentials});
  }
}

void walk(const json::Value& value, const std::string& label, std::vector<Finding>& out) {
  switch (value.kind()) {
    case json::Kind::Null:
    case json::Kind::Bool:
    case json::Kind::Number:
    case json::Kind::Integer:
      return;
    case json::Kind::String:
      textTest(value.AsString(), label, false, out);
      return;
    case json::Kind::List: {
      const json::List& items = value.AsList();
      for (size_t i = 0; i < items.size(); ++i) walk(items[i], errors::Format("%s[%d]", {label, i}), out);
      return;
    }
    case json::Kind::Object: {
      // Members are held in ascending bytewise key order: the position is the sorted one.
      size_t position = 0;
      for (const auto& [key, member] : value.AsObject()) {
        const std::string keyLabel = errors::Format("%s.{key:%d}", {label, position});
        if (badKey(key)) errors::Fail("%s object key must be non-empty text", {keyLabel});
        const size_t before = out.size();
        textTest(key, keyLabel, true, out);
        walk(member, out.size() > before ? keyLabel + ".value" : label + "." + key, out);
        ++position;
      }
      return;
    }
  }
  errors::Fail("%s must be JSON-serializable", {label});
}

}  // namespace

std::string_view KindText(Kind kind) {
  switch (kind) {
    case Kind::SecretShapedKey:
      return "secret_shaped_key";
    case Kind::SecretShapedValue:
      return "secret_shaped_value";
    case Kind::URLCredentials:
      return "url_credentials";
    case Kind::URLCredentialsKey:
      return "url_credentials_key";
  }
  return "";
}

std::vector<Finding> Scan(const json::Value& value, std::string_view rootPath) {
  const std::string_view root = admit::TrimWhiteSpace(rootPath);
  if (root.empty() || root.size() > maxRootPathBytes || !RE2::PartialMatch(root, rootPathRegexp()) ||
      admit::ContainsSecretLikeValue(root)) {
    errors::Fail("secret-shaped JSON scan rootPath must be stable path label text");
  }
  std::vector<Finding> findings;
  walk(value, std::string(root), findings);
  std::sort(findings.begin(), findings.end());
  findings.erase(std::unique(findings.begin(), findings.end()), findings.end());
  return findings;
}

}  // namespace corvane::secretjson
