// The `registry-consumer-proof-input-compose` command: turns primitive facts
// gathered after a registry install (registry metadata, pack comparisons, lock
// facts, smoke digests, the release-authority report facts and seven required
// preconditions) into the input document of `registry-consumer`, and keeps the
// document only when that command's builder accepts it.
//
//   auto [output, exitCode] = registryconsumerinputcompose::Build(input);  // throws on admission
//   // output["state"] is "blocked", "failed" or "passed"; only "passed" embeds
//   // output["registryConsumerInput"].
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"

namespace corvane::registryconsumerinputcompose {

inline constexpr std::string_view kCompositionKind = "tessal.registry-consumer-proof-input-compose";

// Returns the output object and the exit code (0 for "passed", 1 for
// "blocked" or "failed"). Throws errors::Error with the first admission error.
std::pair<json::Object, int> Build(const json::Value& input);

// Build with a hook that may change the composed document before it is
// re-validated; tests use it to show that a corrupted composition is caught.
std::pair<json::Object, int> BuildWithComposeHook(const json::Value& input,
                                                  const std::function<void(json::Object&)>& hook);

}  // namespace corvane::registryconsumerinputcompose
