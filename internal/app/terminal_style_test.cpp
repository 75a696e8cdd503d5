#include "internal/app/terminal_style.h"

#include <gtest/gtest.h>

#include "internal/kernel/errors/errors.h"

namespace corvane::app {
namespace {

terminalTextToken label(std::string t) { return {"label", std::move(t)}; }
terminalTextToken plain(std::string t) { return {"plain", std::move(t)}; }

TEST(TerminalStyleTest, Tokenising) {
  struct Case {
    std::string text;
    std::vector<terminalTextToken> tokens;
  };
  const Case cases[] = {
      {"Plan: ready\n- item: x\nNotes\n",
       {label("Plan"), plain(": ready\n"), plain("- item: x\n"), label("Notes"), plain("\n")}},
      {":x\n", {label(""), plain(":x\n")}},
      {"-x: y\n", {label("-x"), plain(": y\n")}},
      {" - a: b\n", {label(" - a"), plain(": b\n")}},
      {"A: b\r\n", {label("A"), plain(": b\r\n")}},
      {"No colon\r\n", {label("No colon\r"), plain("\n")}},
      {"Last: line", {label("Last"), plain(": line")}},
      {"tail", {label("tail"), plain("")}},
      {"-", {label("-"), plain("")}},
      {"", {}},
  };
  for (const auto& c : cases) {
    terminalText got = labeledTerminalText(c.text);
    EXPECT_EQ(got.tokens, c.tokens) << testing::PrintToString(c.text);
    std::string joined;
    for (const auto& t : got.tokens) joined += t.text;
    EXPECT_EQ(joined, c.text);
  }
}

TEST(TerminalStyleTest, RenderingFollowsModeAndCapabilities) {
  const terminalText text = labeledTerminalText("Plan: ready\n- item: x\nNotes\n:x\n");
  const std::string styled = "\x1b[1;36mPlan\x1b[0m: ready\n- item: x\n\x1b[1;36mNotes\x1b[0m\n:x\n";
  const std::string plainText = "Plan: ready\n- item: x\nNotes\n:x\n";
  struct Case {
    std::string mode;
    bool tty, noColor;
    std::string want, error;
  };
  const Case cases[] = {
      {"auto", true, false, styled, ""},
      {"auto", false, false, plainText, ""},
      {"auto", true, true, plainText, ""},
      {"never", true, false, plainText, ""},
      {"always", true, false, "", "unsupported color mode"},
      {"", true, false, "", "unsupported color mode"},
  };
  for (const auto& c : cases) {
    std::string got, error;
    try {
      got = renderTerminalText(text, c.mode, {c.tty, c.noColor});
    } catch (const errors::Error& e) {
      error = e.message();
    }
    EXPECT_EQ(got, c.want) << c.mode;
    EXPECT_EQ(error, c.error) << c.mode;
  }
  EXPECT_EQ(renderTerminalText({}, "auto", {true, false}), "");
  EXPECT_THROW(renderTerminalText({{plain("a"), {"bold", "b"}}}, "never", {}), errors::Error);
}

}  // namespace
}  // namespace corvane::app
