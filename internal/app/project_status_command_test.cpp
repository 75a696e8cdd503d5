#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "internal/app/app.h"
#include "internal/app/streams.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/cliexec/cliexec.h"

namespace corvane::app {
namespace {

// The labels are styled only for --color auto on a terminal without NO_COLOR;
// every other combination writes the plain projection.
TEST(ProjectStatusCommandTest, LabelsStyledOnlyOnAColourTerminal) {
  char pattern[] = "/tmp/corvane-status-cmd-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const std::string plain =
      "Project next action\nState: uninitialized\nAction: choose_adoption_mode\nExecutable: false\n"
      "Route: adopt plan\nDecision: adoption_mode\nIssues: project_manifest_missing\n";
  const std::string styled =
      "\x1b[1;36mProject next action\x1b[0m\n\x1b[1;36mState\x1b[0m: uninitialized\n"
      "\x1b[1;36mAction\x1b[0m: choose_adoption_mode\n\x1b[1;36mExecutable\x1b[0m: false\n"
      "\x1b[1;36mRoute\x1b[0m: adopt plan\n\x1b[1;36mDecision\x1b[0m: adoption_mode\n"
      "\x1b[1;36mIssues\x1b[0m: project_manifest_missing\n";
  struct Case {
    std::string color;
    PresentationCapabilities capabilities;
    bool styled;
  };
  const Case cases[] = {
      {"auto", {true, false}, true},   {"auto", {true, true}, false}, {"auto", {false, false}, false},
      {"never", {true, false}, false}, {"", {true, false}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"next", "--repo-root", root, "--format", "text"};
    if (!c.color.empty()) args.insert(args.end(), {"--color", c.color});
    admission::MemorySource in("");
    BufferWriter out, err;
    EXPECT_EQ(RunWithRendererAndCapabilities(args, in, out, err, cliexec::Renderer{}, c.capabilities), 0);
    EXPECT_EQ(out.str(), c.styled ? styled : plain) << c.color;
    EXPECT_EQ(err.str(), "");
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace corvane::app
