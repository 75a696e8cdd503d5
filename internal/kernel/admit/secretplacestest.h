// A test helper: every place of a JSON document where a caller's text or a
// member name could carry a secret-like value, for tests that show such a value
// never reaches a command's output or diagnostics.
//
//   admit::ForEachSecretPlace(input, "ghp_...", [&](const json::Value& doc) {
//     EXPECT_EQ(run(doc).find("ghp_"), std::string::npos);
//   });
#pragma once

#include <functional>
#include <set>
#include <string>

#include "internal/kernel/json/json.h"

namespace corvane::admit {

struct SecretPlaceOptions {
  bool bareText = true;               // also try the secret alone, not only after "prefix "
  std::set<std::string> skippedKeys;  // members whose values are left as they are
};

// Calls `visit` with a copy of `doc` in which one text value holds `secret`
// (alone, and after "prefix "), or one object has an added member named
// `secret`: once per place, the copy restored between calls.
inline void ForEachSecretPlace(const json::Value& doc, const std::string& secret,
                               const std::function<void(const json::Value&)>& visit,
                               const SecretPlaceOptions& options = {}) {
  json::Value copy = doc;
  std::function<void(json::Value&)> walk = [&](json::Value& v) {
    if (v.IsString()) {
      const std::string saved = v.AsString();
      if (options.bareText) {
        v = secret;
        visit(copy);
      }
      v = "prefix " + secret;
      visit(copy);
      v = saved;
    } else if (v.IsList()) {
      for (json::Value& item : v.AsList()) walk(item);
    } else if (v.IsObject()) {
      v.AsObject()[secret] = 1;
      visit(copy);
      v.AsObject().erase(secret);
      for (auto& [key, member] : v.AsObject()) {
        if (options.skippedKeys.count(key) == 0) walk(member);
      }
    }
  };
  walk(copy);
}

}  // namespace corvane::admit
