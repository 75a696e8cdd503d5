// The runner of typescript-public-api-surfaces: its own argument parser, the
// input read and selected, the repository root resolved through its links, and
// the verification's result written as canonical JSON.

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/app/streams.h"
#include "internal/command/publicapi/publicapi.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {
namespace {

constexpr std::string_view kRoute = "typescript-public-api-surfaces";

struct publicAPIArgs {
  std::string inputPath;
  std::string inputPointer;
  std::string repoRoot;
};

publicAPIArgs parsePublicAPIArgs(const std::vector<std::string>& args) {
  publicAPIArgs out;
  bool haveInput = false;
  bool haveRoot = false;
  bool havePointer = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    const bool last = i + 1 >= args.size();
    if (flag == "--input") {
      if (haveInput || last || args[i + 1].empty()) errors::Fail("%s requires --input <path|->", {kRoute});
      out.inputPath = args[++i];
      haveInput = true;
    } else if (flag == "--repo-root") {
      if (haveRoot || last || args[i + 1].empty()) errors::Fail("%s requires --repo-root <path>", {kRoute});
      out.repoRoot = args[++i];
      haveRoot = true;
    } else if (flag == "--input-pointer") {
      if (havePointer || last) throw errors::Error("--input-pointer requires a JSON pointer");
      out.inputPointer = args[++i];
      havePointer = true;
    } else {
      errors::Fail("unsupported argument for %s: %s", {kRoute, flag});
    }
  }
  if (!haveInput) errors::Fail("%s requires --input <path|->", {kRoute});
  if (!haveRoot) errors::Fail("%s requires --repo-root <path>", {kRoute});
  return out;
}

// Returns the path with every symbolic link evaluated; a relative path stays
// relative to the working directory.
std::string evalSymlinks(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) throw errors::Error::System("lstat", path, errno);
  return resolved.get();
}

}  // namespace

int runTypeScriptPublicAPI(const runnerInvocation& invocation) {
  try {
    const publicAPIArgs args = parsePublicAPIArgs(invocation.args);
    int64_t inputBytes = 0;
    json::Value manifest = readSelectedInput(args.inputPath, args.inputPointer, invocation.in, &inputBytes);
    publicapi::Options options;
    options.RepoRoot = evalSymlinks(args.repoRoot);
    // Written as it is made: a failure per denied key would be many times the input.
    int exitCode = 1;
    writeWhole(invocation.out, inputBytes, [&](const PieceSink& piece) {
      exitCode = publicapi::Write(std::move(manifest), options, jsonLayoutFromWriter(invocation.out), piece);
    });
    return exitCode;
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
}

}  // namespace corvane::app
