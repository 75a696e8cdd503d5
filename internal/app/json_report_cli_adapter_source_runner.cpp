// The runner of json-report-cli-adapter-source: no input; prints the bundle
// of the generated TypeScript adapter module.
#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/jsonreportcliadaptersource/jsonreportcliadaptersource.h"

namespace corvane::app {

jsonReportCLIAdapterSourceArgs parseJSONReportCLIAdapterSourceArgs(const std::vector<std::string>& args) {
  constexpr std::string_view languageRequired = "json-report-cli-adapter-source requires --language typescript";
  jsonReportCLIAdapterSourceArgs out;
  bool languageSet = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool valueFollows = i + 1 < args.size() && !args[i + 1].empty();
    if (arg == "--input" || arg == "--input-pointer") {
      errors::Fail("%s is not valid for json-report-cli-adapter-source", {arg});
    } else if (arg == "--format") {
      if (!valueFollows) errors::Fail("--format requires json");
      out.format = args[++i];
    } else if (arg == "--language") {
      if (languageSet || !valueFollows) errors::Fail(languageRequired);
      languageSet = true;
      out.language = args[++i];
    } else {
      errors::Fail("unsupported argument for json-report-cli-adapter-source: %s", {arg});
    }
  }
  if (!languageSet) errors::Fail(languageRequired);
  if (out.language != "typescript") errors::Fail("--language must be typescript");
  if (out.format != "json") errors::Fail("--format must be json");
  return out;
}

int runJSONReportCLIAdapterSource(const runnerInvocation& invocation) {
  try {
    jsonReportCLIAdapterSourceArgs parsed = parseJSONReportCLIAdapterSourceArgs(invocation.args);
    return writeJSON(jsonreportcliadaptersource::Build(parsed.language, parsed.format), 0, nullptr, invocation.out,
                     invocation.err);
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
}

}  // namespace corvane::app
