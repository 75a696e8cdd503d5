// The JSON-report CLI adapter source: one TypeScript module for Node.js,
// handed to consumers as a JSON bundle, through which their own scripts run
// this program's commands with a JSON input, refuse output that is not strict
// JSON, write canonical JSON and redact diagnostics the way the command line
// does.
//
// The module is a real file beside this package
// (tessal-json-report-cli-adapter.ts), embedded at build time; six
// placeholders in it are filled from the kernel (the secret-like patterns and
// the command route rule). The bundle is the same, byte for byte, on every run
// of one build.
//
//   json::Value bundle = jsonreportcliadaptersource::Build("typescript", "json");
//   std::string source = jsonreportcliadaptersource::TypeScriptSource();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::jsonreportcliadaptersource {

inline constexpr std::string_view artifactKind = "tessal.json-report-cli-adapter-source";
inline constexpr std::string_view generatorID = "tessal.json-report-cli-adapter-source.typescript.v2";
inline constexpr std::string_view sourceFileName = "tessal-json-report-cli-adapter.ts";

// The 25 names the module exports: 12 types, then 13 functions.
extern const std::vector<std::string_view> exportedSymbols;
// The five non-claims of the bundle, in order.
extern const std::vector<std::string_view> nonClaims;

struct Bundle {
  std::string Language;
  std::string Format;

  // Returns the 11-key bundle record. Never fails.
  json::Value JSONValue() const;
};

// Returns the bundle record for the language "typescript" and the format
// "json" (empty selects "json"). Throws "--language must be typescript" or
// "--format must be json", the language checked first.
json::Value Build(std::string_view language, std::string_view format);

// Returns the generated module: the embedded template with its placeholders
// filled. Never fails.
std::string TypeScriptSource();

// Returns the number of lines of `text`: 0 for empty text, else the line feeds
// plus one, less one when the text ends with a line feed.
int64_t sourceLineCount(std::string_view text);

// The embedded template, placeholders unfilled.
std::string_view adapterTemplate();

}  // namespace corvane::jsonreportcliadaptersource
