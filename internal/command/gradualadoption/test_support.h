// Fixtures and helpers shared by the package's tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::gradualadoption::testsupport {

// Returns the decoded JSON text; a decoding failure throws.
json::Value decode(std::string_view text);

// Returns a fresh copy of the passing gradual adoption profile of testdata/.
json::Value profile();

// Returns a fresh copy of the passing guidance input of testdata/.
json::Value guidanceInput();

// Returns the messages of a report's failed rule results, in order.
std::vector<std::string> failureTexts(const json::Value& report);

}  // namespace corvane::gradualadoption::testsupport
