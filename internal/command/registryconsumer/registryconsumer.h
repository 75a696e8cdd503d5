// The `registry-consumer` command: judges caller-owned evidence that an outside
// consumer installed an npm package from a registry after its registry release,
// against the nested release declaration of that release, and writes the
// report "tessal.registry-consumer". Nothing is fetched, read or run.
//
//   auto [record, exitCode] = registryconsumer::Build(input);  // throws on admission
//
// The value rules are shared with the input composer, which builds documents
// that this command must accept:
//
//   std::string name = registryconsumer::PackageName(raw, "label");
//   std::string pin = registryconsumer::RegistryVersionPin(raw, name, "label");
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::registryconsumer {

inline constexpr std::string_view kReportKind = "tessal.registry-consumer";

// Returns the report record and the exit code (0 for "passed", 1 for
// "failed"). Throws errors::Error with the first admission error.
std::pair<report::Record, int> Build(const json::Value& input);

// Returns the trimmed npm package name. Throws the text admission error or
// "%s must be an npm package name".
std::string PackageName(const json::Value& raw, std::string_view context);

// Returns the trimmed exact version. Throws the text admission error or
// `refusal` (a format whose %s is the context).
std::string ExactVersion(const json::Value& raw, std::string_view context,
                         std::string_view refusal = "%s must be an exact npm version");

// Returns the trimmed https registry URL (trailing slashes kept). Throws the
// text admission error or "%s must be an https registry URL".
std::string RegistryURL(const json::Value& raw, std::string_view context);

// Returns the trimmed npm tarball file name. Throws the text admission error
// or "%s must be an npm tarball filename".
std::string TarballFileName(const json::Value& raw, std::string_view context);

// Returns the trimmed pin "<packageName>@<exact version>". Throws the text
// admission error, "%s must point to the same package name" or "%s must be an
// exact registry package version pin".
std::string RegistryVersionPin(const json::Value& raw, std::string_view packageName, std::string_view context);

}  // namespace corvane::registryconsumer
