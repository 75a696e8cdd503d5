#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <variant>
#include <vector>

#include "internal/app/route_index.h"
#include "internal/app/runners.h"
#include "internal/kernel/commandroute/commandroute.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {
namespace {

TEST(RunnerTableTest, EveryKindHasARunnerOfItsOwn) {
  std::set<runnerFunc> runners;
  for (commandRunner kind : knownCommandRunners) {
    const runnerFunc run = runnerFor(kind);
    ASSERT_NE(run, nullptr) << commandRunnerName(kind);
    runners.insert(run);
  }
  EXPECT_EQ(runners.size(), knownCommandRunners.size());
  EXPECT_EQ(runnerFor(static_cast<commandRunner>(knownCommandRunners.size())), nullptr);
}

// The view runner is the dispatcher's injection point, so it stands in for any
// runner that fails with something other than the one error type.
TEST(DispatchTest, NoExceptionEscapesARunner) {
  struct Case {
    std::string name;
    std::function<void()> fault;
    std::string line;  // empty: compared with the exception's own text below
  };
  const Case cases[] = {
      {"error type", [] { throw errors::Error("view exploded"); }, "view exploded"},
      {"runtime error", [] { throw std::runtime_error("boom"); }, "internal error: boom"},
      {"wrong variant",
       [] {
         std::variant<int, std::string> v = 1;
         (void)std::get<std::string>(v);
       },
       ""},
      {"out of range", [] { (void)std::vector<int>{}.at(3); }, ""},
      {"not an exception class", [] { throw 42; }, "internal error: unknown exception"},
  };
  for (const auto& c : cases) {
    std::string expected = c.line;
    if (expected.empty()) {
      try {
        c.fault();
        ADD_FAILURE() << c.name << " did not throw";
      } catch (const std::exception& e) {
        expected = std::string("internal error: ") + e.what();
      }
    }
    projectViewRunner view = [&](const descriptorArguments&, Writer&, Writer&) -> int {
      c.fault();
      return 0;
    };
    admission::MemorySource in("");
    BufferWriter out, err;
    EXPECT_EQ(runWithProjectView({"view", "--repo-root", "."}, in, out, err, cliexec::Renderer{},
                                 PresentationCapabilities{}, view),
              1)
        << c.name;
    EXPECT_EQ(err.str(), expected + "\n") << c.name;
    EXPECT_EQ(out.str(), "") << c.name;
  }
}

TEST(DispatchTest, WrongKindAccessOfAValueEndsAsOneLine) {
  projectViewRunner view = [](const descriptorArguments&, Writer& out, Writer&) -> int {
    const json::Value text("not a list");
    out.Write(std::to_string(text.AsList().size()));
    return 0;
  };
  admission::MemorySource in("");
  BufferWriter out, err;
  EXPECT_EQ(runWithProjectView({"view", "--repo-root", "."}, in, out, err, cliexec::Renderer{},
                               PresentationCapabilities{}, view),
            1);
  EXPECT_EQ(out.str(), "");
  ASSERT_FALSE(err.str().empty());
  EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << err.str();
}

}  // namespace
}  // namespace corvane::app
