// The runner of `status` and `next`: the project status record or the one
// next-action packet of an adopted repository, as JSON or as labelled text.
// Exit code 0 whenever a result is written, whatever the project's state.
#include <optional>

#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/app/terminal_style.h"
#include "internal/command/projectstatus/projectstatus.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/repositorytransaction/repositorytransaction.h"

namespace corvane::app {
namespace {

namespace ps = projectstatus;
namespace rt = repositorytransaction;

struct projectStatusArgs {
  std::string color = "never";
  std::string format = "json";
  std::string repositoryRoot;
};

errors::Error missingProjectStatusValue(std::string_view flag) {
  if (flag == "--format") return errors::Error("--format requires one of: json, text");
  if (flag == "--repo-root") return errors::Error("--repo-root requires a path");
  return errors::Error("--color requires one of: auto, never");
}

projectStatusArgs parseProjectStatusArgs(std::string_view command, const std::vector<std::string>& args) {
  projectStatusArgs parsed;
  bool colorGiven = false;
  std::vector<std::string> seen;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag != "--color" && flag != "--format" && flag != "--repo-root") {
      errors::Fail("unsupported argument for %s", {command});
    }
    if (std::find(seen.begin(), seen.end(), flag) != seen.end()) errors::Fail("%s may be specified only once", {flag});
    seen.push_back(flag);
    // The next argument is the value whatever its text, even one that starts with "--".
    if (i + 1 >= args.size() || args[i + 1].empty()) throw missingProjectStatusValue(flag);
    const std::string& value = args[++i];
    if (flag == "--format") {
      if (value != "json" && value != "text") throw missingProjectStatusValue(flag);
      parsed.format = value;
    } else if (flag == "--color") {
      if (value != "auto" && value != "never") throw missingProjectStatusValue(flag);
      parsed.color = value;
      colorGiven = true;
    } else {
      parsed.repositoryRoot = value;
    }
  }
  if (parsed.repositoryRoot.empty()) errors::Fail("%s requires --repo-root <path>", {command});
  if (colorGiven && parsed.format != "text") errors::Fail("--color is valid only with --format text");
  return parsed;
}

std::optional<errors::Error> projectStatusCancellation(const rt::Context& ctx) {
  if (std::optional<errors::Error> cancelled = ctx.Err()) {
    return errors::Error::Wrap("project status cancelled before output: %w", *cancelled);
  }
  return std::nullopt;
}

int fail(Writer& err, const errors::Error& e) {
  writeDiagnostic(err, e);
  return 1;
}

// Writes the text lines through the terminal styling; with colour off the styled
// text must be the plain projection byte for byte.
int writeProjectStatusText(const rt::Context& ctx, const std::vector<ps::TextLine>& lines, std::string_view color,
                           const PresentationCapabilities& capabilities, Writer& out, Writer& err) {
  std::string styled;
  try {
    const std::string plain = ps::RenderText(lines);
    terminalText tokens;
    for (const ps::TextLine& line : lines) {
      tokens.tokens.push_back({std::string(terminalTokenLabel), line.Label});
      tokens.tokens.push_back({std::string(terminalTokenPlain), line.Value.empty() ? "\n" : ": " + line.Value + "\n"});
    }
    styled = renderTerminalText(tokens, color, capabilities);
    if (color == "never" && styled != plain) errors::Fail("project status text projection drifted");
  } catch (const errors::Error& e) {
    return fail(err, e);
  }
  if (std::optional<errors::Error> cancelled = projectStatusCancellation(ctx)) return fail(err, *cancelled);
  return writeText(styled, 0, nullptr, out, err);
}

int projectStatusResult(const rt::Context& ctx, std::string_view command, const projectStatusArgs& args,
                        const ps::Status& status, Writer& out, Writer& err,
                        const PresentationCapabilities& capabilities) {
  if (std::optional<errors::Error> cancelled = projectStatusCancellation(ctx)) return fail(err, *cancelled);
  std::vector<ps::TextLine> lines;
  try {
    if (command == "status") {
      if (args.format == "json") {
        if (std::optional<errors::Error> cancelled = projectStatusCancellation(ctx)) return fail(err, *cancelled);
        return writeJSON(status.JSONValue(), 0, nullptr, out, err);
      }
      lines = ps::StatusText(status);
    } else if (command == "next") {
      const ps::Next next = ps::NextFromStatus(status);
      if (args.format == "json") {
        if (std::optional<errors::Error> cancelled = projectStatusCancellation(ctx)) return fail(err, *cancelled);
        return writeJSON(next.JSONValue(), 0, nullptr, out, err);
      }
      lines = ps::NextText(next);
    } else {
      errors::Fail("unsupported project status command");
    }
  } catch (const errors::Error& e) {
    return fail(err, e);
  }
  return writeProjectStatusText(ctx, lines, args.color, capabilities, out, err);
}

}  // namespace

int runProjectStatus(const runnerInvocation& invocation) {
  // The front door's context is never cancelled.
  const rt::Context ctx;
  try {
    const projectStatusArgs args = parseProjectStatusArgs(invocation.commandID, invocation.args);
    // An inspection holds up to 8 MiB of file bytes and the trees and records
    // made of them, all freed only when it ends.
    admission::ReserveHeap(32 << 20);
    const ps::Status status = ps::Inspect(ctx, args.repositoryRoot);
    return projectStatusResult(ctx, invocation.commandID, args, status, invocation.out, invocation.err,
                               invocation.capabilities);
  } catch (const errors::Error& e) {
    return fail(invocation.err, e);
  }
}

}  // namespace corvane::app
