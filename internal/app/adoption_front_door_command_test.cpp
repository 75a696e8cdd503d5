/*
 * Checks the refusal messages of the adoption front-door and stack-preset parsers, and the text
 * that `adopt plan` and the native evidence guidance write. The parser tests call the parsers
 * directly and compare the caught message, so they need no repository. The plan test runs the
 * whole command on a temporary directory, with buffers as streams and the terminal's abilities
 * passed in as values. Wording and line counts are largely compared exactly, so a change to either
 * has to be made here as well.
 */
#include "internal/app/adoption_front_door_command.h"
#include "internal/kernel/errors/errortest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "internal/app/native_evidence_guidance_command.h"
#include "internal/app/stack_command.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;

// The cases also fix the order of the checks: `--repo-root r --repo-root s` lacks a mode too, yet
// the repetition is reported, because the loop throws before the required flags are tested. The
// modes appear in two orders, one from `IntentValues` and one from the fixed text of the
// missing-mode message.
TEST(AdoptionFrontDoorArgs, Refusals) {
  struct Case {
    std::string command;
    std::vector<std::string> args;
    std::string want;
  };
  std::vector<Case> cases = {
      {"adopt-plan", {"--repo-root", "r", "--mode"}, "--mode requires one of: audit-from-code, code-baseline, fresh"},
      {"adopt-plan", {"--repo-root", "r", "--mode", "fresh", "--stack"}, "--stack requires a preset id"},
      {"adopt-plan", {"--repo-root", "r", "--mode", "fresh", "--stack", ""}, "--stack requires a preset id"},
      {"adopt-plan", {"--repo-root", "r", "--mode", "fresh", "--format"}, "--format requires one of: json, text"},
      {"adopt-plan",
       {"--repo-root", "r", "--mode", "fresh", "--format", "yaml"},
       "--format requires one of: json, text"},
      {"adopt-plan",
       {"--repo-root", "r", "--mode", "fresh", "--color", "always"},
       "--color requires one of: auto, never"},
      {"adopt-plan", {"--repo-root", "", "--mode", "fresh"}, "--repo-root requires a path"},
      {"adopt-plan", {"--repo-root", "r", "--repo-root", "s"}, "--repo-root may be specified only once"},
      {"adopt-plan", {"--mode", "fresh"}, "adopt plan requires --repo-root <path>"},
      {"adopt-plan", {"--repo-root", "r"}, "adopt plan requires --mode <fresh|code-baseline|audit-from-code>"},
      {"adopt-plan",
       {"--repo-root", "r", "--mode", "fresh", "--color", "auto"},
       "--color is valid only with --format text"},
      {"adopt-plan",
       {"--repo-root", "r", "--mode", "fresh", "operand"},
       "unsupported argument for adopt plan: operand"},
      {"repository-inventory",
       {"--repo-root", "r", "--mode", "fresh"},
       "unsupported argument for repository-inventory: --mode"},
      {"repository-inventory", {}, "repository-inventory requires --repo-root <path>"},
  };
  for (const Case& c : cases) {
    // The expectation below is shared by the whole table, so the trace shows which case failed.
    SCOPED_TRACE(c.want);
    EXPECT_EQ(errors::MessageOf([&] { parseAdoptionFrontDoorArgs(c.command, c.args); }), c.want);
  }
  adoptionFrontDoorArgs a = parseAdoptionFrontDoorArgs("adopt-plan", {"--repo-root", "--odd", "--mode", "fresh"});
  EXPECT_EQ(a.repositoryRoot, "--odd");  // a value is taken verbatim
  // The parser refuses an unknown flag before it asks for this message, so the fallback can be
  // reached only by a direct call.
  EXPECT_EQ(missingAdoptionFrontDoorValue("--other").message(), "unsupported adoption front-door argument");
}

TEST(AdoptionFrontDoor, TextIsColouredOnlyOnATerminalWithoutNoColor) {
  std::string tmpl = (fs::temp_directory_path() / "front-door-XXXXXX").string();
  // `mkdtemp` replaces the trailing X characters in place, so it needs the string's writable
  // buffer and not a constant.
  std::string dir = ::mkdtemp(tmpl.data());
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before the scan.
  std::ofstream(dir + "/README.md") << "# x\n";
  std::vector<std::string> args = {"--repo-root", dir,    "--mode",  "code-baseline",
                                   "--format",    "text", "--color", "auto"};
  struct Case {
    PresentationCapabilities caps;
    bool coloured;
  };
  // "auto" is requested in all three runs; only the pair {true, false}, a terminal with no wish
  // against colour, gives escapes.
  for (const Case& c : {Case{{true, false}, true}, Case{{true, true}, false}, Case{{false, false}, false}}) {
    BufferWriter out, err;
    EXPECT_EQ(runAdoptionFrontDoorCommand("adopt-plan", args, out, err, c.caps), 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str().find("\x1b[1;36mMode\x1b[0m: code-baseline\n") != std::string::npos, c.coloured);
    // The same count is expected with and without colour, so styling may not add or remove lines.
    size_t lines = std::count(out.str().begin(), out.str().end(), '\n');
    EXPECT_EQ(lines, 22u);
  }
  // A failed EXPECT does not leave the test, so the directory is removed after a mismatch too.
  fs::remove_all(dir);
}

TEST(StackPresetArguments, Refusals) {
  EXPECT_EQ(errors::MessageOf([] {
              parseStackPresetArguments({"--preset", "python_service", "--input", "x"});
            }),
            "--input is not valid for stack-preset");
  // A missing value and a repeated flag share one message, while an empty argument list is
  // answered with the list of presets.
  EXPECT_EQ(errors::MessageOf([] { parseStackPresetArguments({"--preset"}); }),
            "stack-preset supports only --preset <id>");
  EXPECT_EQ(errors::MessageOf([] {
              parseStackPresetArguments({"--preset", "python_service", "--preset", "python_service"});
            }),
            "stack-preset supports only --preset <id>");
  // Only the start is compared, so the test does not depend on which presets exist.
  EXPECT_THAT(errors::MessageOf([] { parseStackPresetArguments({}); }),
              testing::StartsWith("--preset requires one of: "));
  EXPECT_EQ(parseStackPresetArguments({"--preset", "python_service"}), "python_service");
}

TEST(NativeEvidenceGuidance, TextHasFortyFiveLinesAndNoEscapesOffTerminal) {
  BufferWriter out, err;
  // Colour is requested with "auto", but the capabilities describe no terminal, so the output must
  // hold no escape character.
  EXPECT_EQ(writeNativeEvidenceGuidance("text", "auto", out, err, {false, false}), 0);
  EXPECT_EQ(std::count(out.str().begin(), out.str().end(), '\n'), 45);
  EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
  EXPECT_THAT(nativeEvidenceGuidanceHelpText(cliexec::Renderer()),
              testing::StartsWith("Native traceability cookbook:"));
}

}  // namespace
}  // namespace corvane::app
