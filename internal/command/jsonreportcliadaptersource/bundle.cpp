// The bundle record and the filling of the template's placeholders.
#include <array>
#include <cstdio>

#include "internal/command/jsonreportcliadaptersource/jsonreportcliadaptersource.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::jsonreportcliadaptersource {
namespace {

// The command table's route rule (commandroute::Valid): one to four tokens of
// this pattern, joined by one blank.
constexpr int kRouteMinimum = 1;
constexpr int kRouteMaximum = 4;
constexpr std::string_view kRouteTokenPattern = "^[a-z0-9]+(?:-[a-z0-9]+)*$";

// Returns the text as a TypeScript double-quoted string literal that reads back
// exactly: backslash and quote escaped, every byte outside printable ASCII
// written as an escape of its code point.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      // Decode one UTF-8 sequence (the kernel's texts are well-formed) and
      // write it as \u{...}, which a string literal reads as the code point.
      uint32_t cp = c;
      size_t extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
      if (extra) cp = c & (0x3f >> extra);
      for (size_t k = 0; k < extra && i + 1 < text.size(); ++k) cp = (cp << 6) | (text[++i] & 0x3f);
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    }
  }
  return out + "\"";
}

std::string regexLiteralBody(std::string_view pattern) {
  std::string out;
  for (char c : pattern) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

struct placeholder {
  std::string_view name;
  std::string value;
};

std::array<placeholder, 6> placeholders() {
  std::vector<std::string> patterns = admit::SecretLikeValuePatternSources();
  return {{
      {"__TESSAL_SECRET_PATTERNS__",
       "[" + quoted(patterns.at(0)) + ", " + quoted(patterns.at(1)) + ", " + quoted(patterns.at(2)) + "]"},
      {"__TESSAL_COMMAND_ROUTE_MINIMUM__", std::to_string(kRouteMinimum)},
      {"__TESSAL_COMMAND_ROUTE_MAXIMUM__", std::to_string(kRouteMaximum)},
      {"__TESSAL_COMMAND_ROUTE_SEPARATOR__", quoted(" ")},
      {"__TESSAL_COMMAND_ROUTE_TOKEN_PATTERN__", regexLiteralBody(kRouteTokenPattern)},
      {"__TESSAL_COMMAND_ROUTE_ERROR__",
       quoted(errors::Format("corvane command route must contain %d to %d canonical tokens",
                             {kRouteMinimum, kRouteMaximum}))},
  }};
}

}  // namespace

const std::vector<std::string_view> exportedSymbols = {
    "TessalCommandRunOptions",
    "TessalJsonCommandResult",
    "TessalJsonRecord",
    "TessalJsonReportCliFlag",
    "TessalJsonReportCliOptions",
    "TessalJsonReportCliParseConfig",
    "TessalJsonReportOutputOptions",
    "TessalJsonValue",
    "TessalProcessResult",
    "TessalReportInputReadOptions",
    "TessalReportRecord",
    "TessalTextCommandResult",
    "formatTessalCliError",
    "isTessalJsonRecord",
    "parseTessalJsonReportCli",
    "parseTessalJsonStrict",
    "tessalStableJsonString",
    "tessalStableJsonValue",
    "readTessalJsonReportInput",
    "readTessalTextReportInput",
    "runTessalJsonCommand",
    "runTessalJsonReportCliMain",
    "runTessalNoInputJsonCommand",
    "runTessalTextCommand",
    "writeTessalJsonReportOutput",
};

const std::vector<std::string_view> nonClaims = {
    "Generated adapter source does not publish a package-root SDK or npm subpath API.",
    "Generated adapter source does not resolve package pins, lockfiles, repository roots, or installed binary paths.",
    "Generated adapter source does not scan repositories, execute native witnesses beyond explicitly requested CLI "
    "subprocesses, decide proof freshness, approve merge, or approve rollout.",
    "Generated adapter source rejects duplicate JSON keys and unsafe integer tokens before JSON.parse, but it does not "
    "replace C++ command admission.",
    "Consumers own whether to commit generated source and how to prove generated-source freshness.",
};

std::string TypeScriptSource() {
  static const std::string source = [] {
    const std::array<placeholder, 6> fill = placeholders();
    const std::string_view in = adapterTemplate();
    std::string out;
    out.reserve(in.size() + 4096);
    // One pass: a filled value is never searched again.
    size_t at = 0;
    while (at < in.size()) {
      size_t next = in.find("__TESSAL_", at);
      if (next == std::string_view::npos) break;
      const placeholder* hit = nullptr;
      for (const placeholder& p : fill) {
        if (in.substr(next, p.name.size()) == p.name) hit = &p;
      }
      out.append(in.substr(at, next - at));
      if (hit) {
        out += hit->value;
        at = next + hit->name.size();
      } else {
        out.append(in.substr(next, 9));
        at = next + 9;
      }
    }
    out.append(in.substr(std::min(at, in.size())));
    return out;
  }();
  return source;
}

int64_t sourceLineCount(std::string_view text) {
  if (text.empty()) return 0;
  int64_t feeds = 0;
  for (char c : text) feeds += c == '\n';
  return feeds + 1 - (text.back() == '\n' ? 1 : 0);
}

json::Value Bundle::JSONValue() const {
  const std::string source = TypeScriptSource();
  json::List symbols(exportedSymbols.begin(), exportedSymbols.end());
  return json::Object{
      {"artifactKind", artifactKind},
      {"exportedSymbols", std::move(symbols)},
      {"format", Format},
      {"generatorId", generatorID},
      {"language", Language},
      {"nonClaims", json::List(nonClaims.begin(), nonClaims.end())},
      {"schemaVersion", int64_t{1}},
      {"source", source},
      {"sourceFileName", sourceFileName},
      {"sourceSha256", digest::SHA256TextRef(source)},
      {"summary", json::Object{{"exportedSymbolCount", static_cast<int64_t>(exportedSymbols.size())},
                               {"lineCount", sourceLineCount(source)},
                               {"publicContract", "CLI/JSON plus generated source; no package-root SDK contract"}}},
  };
}

json::Value Build(std::string_view language, std::string_view format) {
  if (language != "typescript") errors::Fail("--language must be typescript");
  if (!format.empty() && format != "json") errors::Fail("--format must be json");
  return Bundle{std::string(language), "json"}.JSONValue();
}

}  // namespace corvane::jsonreportcliadaptersource
