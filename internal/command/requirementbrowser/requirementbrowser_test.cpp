/*
 * Checks the parts of the requirement browser that need no running server: capability tokens,
 * address admission, launching the desktop opener, the one-shot arbiter and the refusals of a
 * project workspace. Most tests walk a table of inputs and compare exact results or messages, so
 * rewording an error breaks them. Launches are recorded by a fake launcher, except in two tests
 * that go through StartBrowserProcess. One of those reads /proc and therefore needs Linux. The
 * project tests replace the repository inspection with lambdas, so they touch no real repository.
 */
#include "internal/command/requirementbrowser/requirementbrowser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace corvane::requirementbrowser {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// With 32 random bytes per token a repeat among 64 is practically impossible, so a set smaller
// than 64 means that the source repeats itself.
TEST(CapabilityTest, FreshTokensAreRawURLSafeAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string token = BrowserCapability();
    ASSERT_EQ(token.size(), 43u);
    // The URL-safe alphabet has "-" and "_" where standard base64 has "+" and "/", and no "=" may
    // appear because the text is unpadded.
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_TRUE(ValidCapability(token, token));
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 64u);
}

// Each character holds 6 bits, so 43 of them give 258: 256 for the 32 bytes and 2 spare bits that
// must be zero. A final "B" (000001) sets a spare bit and is refused as malformed, while a final
// "E" (000100) is well formed but changes the last byte. By the same count 42 characters decode to
// 31 bytes and 44 to 33.
TEST(CapabilityTest, RefusesEverythingButTheExactThirtyTwoBytes) {
  // 32 zero bytes, then variations of the same token.
  const std::string zero(43, 'A');
  struct Case {
    std::string name;
    std::string header;
    bool valid;
  } cases[] = {
      {"same", zero, true},
      {"empty", "", false},
      {"padded", zero + "=", false},
      {"standard alphabet plus", std::string(42, 'A') + "+", false},
      {"standard alphabet slash", "/" + std::string(42, 'A'), false},
      {"31 bytes", std::string(42, 'A'), false},
      {"33 bytes", std::string(44, 'A'), false},
      {"stray low bits", std::string(42, 'A') + "B", false},
      {"one byte differs at the end", std::string(42, 'A') + "E", false},
      {"one byte differs at the start", "B" + std::string(42, 'A'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidCapability(c.header, zero), c.valid) << c.name;
  // A server capability that does not decode accepts nothing, itself included.
  EXPECT_FALSE(ValidCapability(zero + "=", zero + "="));
}

// A default Options has an empty host and an unset port, which is the case that exercises both
// defaults.
TEST(AddressTest, AdmitsLoopbackLiteralsAndPorts) {
  Options o;
  Options admitted = AdmitServerAddress(o);
  EXPECT_EQ(admitted.host, "127.0.0.1");
  EXPECT_EQ(admitted.port, 0);
  o.port = 8080;  // ignored while unset
  EXPECT_EQ(AdmitServerAddress(o).port, 0);
  o.portSet = true;
  o.host = "::1";
  EXPECT_EQ(AdmitServerAddress(o).port, 8080);

  struct Bad {
    std::string host;
    int64_t port;
    std::string message;
  } bad[] = {
      {"localhost", 0, "requirement browser server host must be loopback literal: 127.0.0.1 or ::1"},
      {"0.0.0.0", 0, "requirement browser server host must be loopback literal: 127.0.0.1 or ::1"},
      {"[::1]", 0, "requirement browser server host must be loopback literal: 127.0.0.1 or ::1"},
      {"127.0.0.1", 65536, "requirement browser server port must be an integer from 0 to 65535"},
      {"127.0.0.1", -1, "requirement browser server port must be an integer from 0 to 65535"},
  };
  for (const Bad& b : bad) {
    Options x;
    x.host = b.host;
    x.port = b.port;
    // Without this the out-of-range ports would be ignored as unset, and the last two cases would
    // be admitted.
    x.portSet = true;
    try {
      AdmitServerAddress(x);
      // Reached only when nothing was thrown; the failure is recorded without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << b.host << " " << b.port;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), b.message);
    }
  }
}

// Port 80 is the default of http and is left out, and the brackets keep the colons of an IPv6 host
// apart from the one before the port.
TEST(AddressTest, AuthorityAndURL) {
  EXPECT_EQ(BrowserAuthority("127.0.0.1", 8123), "127.0.0.1:8123");
  EXPECT_EQ(BrowserAuthority("::1", 8123), "[::1]:8123");
  EXPECT_EQ(BrowserURL("127.0.0.1", 80), "http://127.0.0.1/");
  EXPECT_EQ(BrowserURL("::1", 80), "http://[::1]/");
  EXPECT_EQ(BrowserURL("::1", 9), "http://[::1]:9/");
}

// A bare "?" or "#" counts as an empty query or fragment and is admitted, whereas "?a=1" and "#x"
// are refused. The path must be exactly "/", so even a missing final slash is refused.
TEST(LaunchTest, OnlyServerGeneratedURLsReachTheOpener) {
  struct Case {
    std::string url;
    bool admitted;
  } cases[] = {
      {"http://127.0.0.1:8123/", true},
      {"http://[::1]:8123/", true},
      {"http://127.0.0.1/", true},
      {"http://127.0.0.1:8123/?", true},
      {"http://127.0.0.1:8123/#", true},
      {"http://localhost:8123/", false},
      {"https://127.0.0.1:8123/", false},
      {"http://127.0.0.1:8123/index.html", false},
      {"http://127.0.0.1:8123", false},
      {"http://127.0.0.1:8123/?a=1", false},
      {"http://127.0.0.1:8123/#x", false},
      {"http://user@127.0.0.1:8123/", false},
      {"http://[::1]x:8123/", false},
      {"http://127.0.0.1:80a/", false},
      {"http://127.0.0.1:8123/ ; rm -rf /", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    auto record = [&](const std::string& command, const std::vector<std::string>& args) {
      got.push_back(command);
      got.insert(got.end(), args.begin(), args.end());
    };
    try {
      OpenBrowserWithLauncher("linux", c.url, record);
      EXPECT_TRUE(c.admitted) << c.url;
      // The opener gets the text exactly as it was passed in, including a trailing "?" or "#", and
      // not a rebuilt URL.
      EXPECT_THAT(got, ElementsAre("xdg-open", c.url));
    } catch (const errors::Error& e) {
      EXPECT_FALSE(c.admitted) << c.url;
      EXPECT_EQ(e.message(), "open browser requires a server-generated loopback URL");
      // A refusal has to come before the launcher is called, so nothing may have been recorded.
      EXPECT_TRUE(got.empty());
    }
  }
}

TEST(LaunchTest, OpenerCommandPerSystem) {
  std::vector<std::string> got;
  auto record = [&](const std::string& command, const std::vector<std::string>& args) {
    // Assigning instead of appending drops the record of the previous launch, so one lambda serves
    // both systems.
    got = args;
    got.insert(got.begin(), command);
  };
  OpenBrowserWithLauncher("windows", "http://127.0.0.1:1/", record);
  EXPECT_THAT(got, ElementsAre("cmd", "/c", "start", "", "http://127.0.0.1:1/"));
  OpenBrowserWithLauncher("darwin", "http://127.0.0.1:1/", record);
  EXPECT_THAT(got, ElementsAre("open", "http://127.0.0.1:1/"));
}

// A command that cannot be started is reported to the caller at once, unlike the exit status of
// one that did start.
TEST(LaunchTest, MissingOpenerFailsWithTheStartError) {
  try {
    StartBrowserProcess("corvane-no-such-opener", {"http://127.0.0.1:1/"});
    ADD_FAILURE();
  } catch (const errors::Error& e) {
    EXPECT_THAT(e.message(), HasSubstr("open browser: "));
    EXPECT_THAT(e.message(), HasSubstr("no such file or directory"));
  }
}

// The opener runs on its own: it starts with no signal blocked and none
// ignored, although the session blocks SIGINT and SIGTERM in the thread that
// starts it and the program ignores SIGPIPE.
TEST(LaunchTest, OpenerStartsWithTheDefaultSignalMaskAndDispositions) {
  // mkdtemp writes the generated name over the X characters, so this must be a writable array and
  // not a pointer to a literal.
  char directory[] = "/tmp/corvane-opener-XXXXXX";
  ASSERT_NE(::mkdtemp(directory), nullptr);
  const std::string record = std::string(directory) + "/status";
  struct sigaction ignore = {};
  struct sigaction previous = {};
  // An ignored signal stays ignored across exec, so the child would inherit this setting unless
  // the launcher resets it.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  {
    StopSource stop;
    // While this lives, SIGINT and SIGTERM are blocked in the current thread, and a new process
    // inherits the mask of the thread that starts it.
    SignalScope signals(stop);
    // The shell takes the argument after the script as $0, so the output path never becomes part
    // of the script text. grep then reports on its own process through /proc/self.
    StartBrowserProcess("/bin/sh", {"-c", "exec grep -E '^Sig(Blk|Ign):' /proc/self/status > \"$0\"", record});
  }
  ::sigaction(SIGPIPE, &previous, nullptr);

  std::map<std::string, uint64_t> masks;
  // The opener's end cannot be awaited, so the file is polled every 20 ms for up to 10 seconds
  // until both lines are there.
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       masks.size() < 2 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(record);
    // Each round parses the file from its start, so a half-written earlier read leaves nothing
    // behind.
    masks.clear();
    for (std::string name, mask; in >> name >> mask;) masks[name] = std::stoull(mask, nullptr, 16);
  }
  // Removed before the assertion below, which would leave the test early and keep the directory.
  std::filesystem::remove_all(directory);
  ASSERT_EQ(masks.size(), 2u) << "the opener did not report its signal masks";
  EXPECT_EQ(masks["SigBlk:"], 0u);
  // Signal n is bit n - 1 of the mask: SIGINT (2), SIGPIPE (13) and SIGTERM (15) give 0x2 + 0x1000
  // + 0x4000 = 0x5002. Only these are checked as ignored, since the test's own environment may
  // ignore others.
  const uint64_t watched =
      (uint64_t{1} << (SIGINT - 1)) | (uint64_t{1} << (SIGTERM - 1)) | (uint64_t{1} << (SIGPIPE - 1));
  EXPECT_EQ(masks["SigIgn:"] & watched, 0u);
}

TEST(TerminalArbiterTest, FirstCommitWinsAndStaysQueued) {
  TerminalArbiter arbiter;
  EXPECT_TRUE(arbiter.TryCommit(json::Object{{"state", "submitted"}}));
  // The refused packet must not replace the queued one, which the "submitted" state below
  // confirms.
  EXPECT_FALSE(arbiter.TryCommit(json::Object{{"state", "cancelled"}}));
  std::optional<json::Object> packet = arbiter.TakePacket();
  ASSERT_TRUE(packet.has_value());
  EXPECT_EQ(packet->at("state").AsString(), "submitted");
  // Taking the packet empties the queue, so it can be written only once.
  EXPECT_FALSE(arbiter.TakePacket().has_value());
}

}  // namespace
}  // namespace corvane::requirementbrowser

namespace corvane::requirementbrowser {
namespace {

// The project refusals come in a fixed order, the early ones before the
// repository is looked at, and none carries the inspection's own text.
TEST(ProjectTest, RefusalsInOrderWithoutTheirCauses) {
  // Starts from options that pass the early checks and changes one thing, so each refusal has a
  // single cause unless the case also empties the root.
  auto with = [](auto change) {
    Options o;
    o.host = "127.0.0.1";
    o.view = "workspace";
    o.sessionMode = "browse";
    change(o);
    return o;
  };
  // The message names a path on purpose: the exact comparison below would fail if any of it
  // reached the caller.
  const ProjectInspector throwing = [](std::string_view) -> projectstatus::Inspection {
    throw errors::Error("open repo/secret-path/tessal/project.v1.json: permission denied");
  };
  // A default inspection stands for a project that was read without error but is not admitted.
  const ProjectInspector incomplete = [](std::string_view) { return projectstatus::Inspection{}; };
  struct Case {
    std::string name;
    Options options;
    std::string root;
    ProjectInspector inspector;
    bool inspected;
    std::string message;
  } cases[] = {
      {"host name", with([](Options& o) { o.host = "localhost"; }), "repo", incomplete, false,
       "requirement browser server host must be loopback literal: 127.0.0.1 or ::1"},
      {"alternate view", with([](Options& o) { o.view = "source"; }), "repo", incomplete, false,
       "project browser does not accept alternate views or proof policies"},
      {"proof scope", with([](Options& o) { o.proofViewScope = "graph"; }), "repo", incomplete, false,
       "project browser does not accept alternate views or proof policies"},
      {"environment class", with([](Options& o) { o.localEnvironmentClasses = {"ci"}; }), "repo", incomplete, false,
       "project browser does not accept alternate views or proof policies"},
      {"empty policy", with([](Options& o) { o.emptyLocalEnvironmentPolicy = true; }), "", incomplete, false,
       "project browser does not accept alternate views or proof policies"},
      {"empty root", with([](Options&) {}), "", incomplete, false, "view requires an explicit --repo-root"},
      {"inspection fails", with([](Options&) {}), "repo", throwing, true,
       "view could not inspect the project; use next with the same --repo-root"},
      {"project not admitted", with([](Options&) {}), "repo", incomplete, true,
       "view requires a complete admitted project; use next with the same --repo-root"},
  };
  for (const Case& c : cases) {
    // The spy records whether the inspector ran at all. The "empty policy" case also has an empty
    // root and expects the policy message, which fixes the order of those two checks.
    bool inspected = false;
    const ProjectInspector spy = [&](std::string_view root) {
      inspected = true;
      EXPECT_EQ(root, c.root) << c.name;
      return c.inspector(root);
    };
    try {
      PrepareProjectWithInspector(c.root, c.options, spy);
      ADD_FAILURE() << c.name << " was prepared";
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.message) << c.name;
    }
    // Checked after the try block, so it covers every case whichever way the call ended.
    EXPECT_EQ(inspected, c.inspected) << c.name;
  }
}

}  // namespace
}  // namespace corvane::requirementbrowser
