// The runner of conformance-profile: exactly one of --verify (every profile,
// as one report; an input that cannot be admitted becomes a failed report),
// --list (the profile ids) and --profile <id> (one profile's report as JSON or
// Markdown).
#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/conformanceprofile/conformanceprofile.h"

namespace corvane::app {

conformanceProfileArgs parseConformanceProfileArgs(const std::vector<std::string>& args) {
  conformanceProfileArgs out;
  bool inputSeen = false, pointerSeen = false, formatSeen = false, profileSeen = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasNext = i + 1 < args.size();
    if (arg == "--list") {
      if (out.list) errors::Fail("--list may be provided at most once");
      out.list = true;
    } else if (arg == "--verify") {
      if (out.verify) errors::Fail("--verify may be provided at most once");
      out.verify = true;
    } else if (arg == "--input") {
      if (inputSeen || !hasNext || args[i + 1].empty()) errors::Fail("--input requires a path");
      inputSeen = true;
      out.inputPath = args[++i];
    } else if (arg == "--input-pointer") {
      if (pointerSeen || !hasNext) errors::Fail("--input-pointer requires a JSON pointer");
      pointerSeen = true;
      out.inputPointer = args[++i];
    } else if (arg == "--format") {
      if (formatSeen || !hasNext || (args[i + 1] != "json" && args[i + 1] != "markdown")) {
        errors::Fail("--format must be json or markdown");
      }
      formatSeen = true;
      out.format = args[++i];
    } else if (arg == "--profile") {
      if (profileSeen || !hasNext || args[i + 1].empty()) errors::Fail("--profile requires an id");
      profileSeen = true;
      out.profileID = args[++i];
    } else {
      errors::Fail("unsupported argument: %s", {arg});
    }
  }
  if (out.inputPath.empty()) errors::Fail("--input is required");
  if (int(out.verify) + int(out.list) + int(!out.profileID.empty()) != 1) {
    errors::Fail("conformance-profile requires exactly one of --verify, --list, or --profile <id>");
  }
  if (out.format == "markdown" && out.profileID.empty()) {
    errors::Fail("--format markdown is valid only with --profile <id>");
  }
  return out;
}

int runConformanceProfile(const runnerInvocation& invocation) {
  Writer& out = invocation.out;
  Writer& err = invocation.err;
  conformanceProfileArgs parsed;
  json::Value input;
  int64_t inputBytes = 0;
  try {
    parsed = parseConformanceProfileArgs(invocation.args);
    input = readSelectedInput(parsed.inputPath, parsed.inputPointer, invocation.in, &inputBytes);
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  if (parsed.verify) {
    conformanceprofile::Verification v = conformanceprofile::BuildVerification(std::move(input));
    return writeJSON(std::move(v.Record).JSONValue(), v.ExitCode, nullptr, out, err);
  }
  try {
    if (parsed.list) {
      std::vector<std::string> ids = conformanceprofile::List(std::move(input));
      return writeJSON(json::Object{{"profiles", json::List(ids.begin(), ids.end())}}, 0, nullptr, out, err);
    }
    // Only the profile report is written: the record is not made of it.
    if (parsed.format == "markdown") {
      conformanceprofile::Result result = conformanceprofile::ResolveProfile(std::move(input), parsed.profileID);
      return writeText(conformanceprofile::Markdown(result.ProfileReport), result.ExitCode, nullptr, out, err);
    }
    // Streamed: the report's lists are read from the admitted input as they are written.
    int exitCode = 1;
    writeWhole(out, inputBytes, [&](const PieceSink& piece) {
      exitCode =
          conformanceprofile::WriteProfileReport(std::move(input), parsed.profileID, jsonLayoutFromWriter(out), piece);
    });
    return exitCode;
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
}

}  // namespace corvane::app
