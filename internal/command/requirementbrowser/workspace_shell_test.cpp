// The page shell and the embedded page assets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "internal/command/requirementbrowser/router.h"
#include "internal/command/requirementbrowser/workspace.h"

namespace corvane::requirementbrowser {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks the generated page and the embedded assets as plain text, without a browser. Many of the
// checks count a fragment and expect exactly one, which catches a missing piece as well as a
// doubled one. This helper does the counting and resumes one character after each hit, so
// overlapping matches count too. Other checks walk regular expression matches, and where a pattern
// that found nothing would let a loop pass unnoticed, a total is checked as well.
size_t Occurrences(std::string_view text, std::string_view needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The ids go from harmless to one that closes an attribute and opens a script, so each character
// that matters in HTML appears in at least one case.
TEST(WorkspaceShellTest, EscapesTheIdInTitleAndHeading) {
  struct Case {
    std::string id;
    std::string escaped;
  } cases[] = {
      {"demo.workspace", "demo.workspace"},
      {"a<b>c", "a&lt;b&gt;c"},
      {"q\"x'y&z", "q&#34;x&#39;y&amp;z"},
      {"\"><script>alert(1)</script>", "&#34;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
  };
  for (const Case& c : cases) {
    std::string html = internal::WorkspaceHTML(c.id);
    EXPECT_THAT(html, HasSubstr("<title>" + c.escaped + " - Tessal workspace</title>")) << c.id;
    EXPECT_THAT(html, HasSubstr("<h1>" + c.escaped + "</h1>")) << c.id;
    // The shell has one script tag of its own. The last case would make it two if the id were
    // inserted raw.
    EXPECT_EQ(Occurrences(html, "<script"), 1u) << c.id;
    EXPECT_EQ(Occurrences(html, "TESSAL_BROWSER_CAPABILITY_PLACEHOLDER"), 1u) << c.id;
    // Together with the count above, this shows that the only occurrence of the token is the one
    // in the content attribute.
    EXPECT_EQ(Occurrences(html, "content=\"TESSAL_BROWSER_CAPABILITY_PLACEHOLDER\""), 1u) << c.id;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(html.rfind("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">", 0), 0u) << c.id;
    // The closing tag has 7 characters and the newline is the eighth.
    EXPECT_EQ(html.substr(html.size() - 8), "</html>\n") << c.id;
    // The id must not add or remove lines, so the count is compared with that of a page for a
    // plain id.
    EXPECT_EQ(Occurrences(html, "\n"), Occurrences(internal::WorkspaceHTML("x"), "\n")) << c.id;
  }
}

TEST(WorkspaceShellTest, HoldsWhatTheScriptsRelyOnWithProtectedControlsDisabled) {
  std::string html = internal::WorkspaceHTML("demo");
  EXPECT_THAT(html, HasSubstr("<body data-state=\"bootstrap-loading\">"));
  // Ids must be unique in a document: labels and aria attributes refer to them, and a second
  // element with the same id would make the target ambiguous.
  for (const char* id : {"open-navigation",     "open-inspector",     "workspace-navigation",   "navigation-heading",
                         "workspace-search",    "requirement-search", "requirement-owner",      "requirement-lifecycle",
                         "reset-filters",       "selected-scope",     "all-requirements",       "spec-navigation",
                         "workspace-authority", "workspace-content",  "workspace-inspector",    "inspector-heading",
                         "selected-context",    "clear-selection",    "annotation-question",    "submit-question",
                         "handoff-status",      "handoff-output",     "handoff-packet-heading", "handoff-preview",
                         "handoff-packet"}) {
    EXPECT_EQ(Occurrences(html, std::string("id=\"") + id + "\""), 1u) << id;
  }
  for (const char* view : {"specifications", "coverage", "diff", "graph"}) {
    EXPECT_EQ(Occurrences(html, std::string("data-view=\"") + view + "\""), 1u) << view;
  }
  // Every protected control starts disabled; the tags are on one line each.
  std::regex tag("<[a-z]+ [^>]*data-protected-request[^>]*>");
  int protectedControls = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
    ++protectedControls;
    // The leading space makes this match the attribute and not the end of some longer word.
    EXPECT_THAT(it->str(), HasSubstr(" disabled")) << it->str();
  }
  // Four view buttons, the search field and its button, two selects, reset, all requirements and
  // submit make 11. Adding a protected control means raising this number.
  EXPECT_EQ(protectedControls, 11);
  // This button is disabled without being marked as protected, so the loop above does not cover
  // it.
  EXPECT_THAT(html, HasSubstr("id=\"clear-selection\" disabled"));
  EXPECT_THAT(html, HasSubstr("<textarea id=\"annotation-question\" maxlength=\"4096\">"));
  // Only icons of the page's icon set are named.
  std::regex icon("data-icon=\"([a-z-]+)\"");
  const internal::Asset* icons = internal::FindAsset("/assets/workspace-icons.js");
  ASSERT_NE(icons, nullptr);
  for (auto it = std::sregex_iterator(html.begin(), html.end(), icon); it != std::sregex_iterator(); ++it) {
    // Group 1 is the icon name, which must appear as a key of the icon module whose value starts
    // with an svg element.
    EXPECT_THAT(std::string(icons->bytes), HasSubstr("\"" + (*it)[1].str() + "\": \"<svg")) << (*it)[1];
  }
}

TEST(WorkspaceAssetsTest, IconModuleHoldsTheSeventeenIconsAndTheirNotice) {
  const internal::Asset* icons = internal::FindAsset("/assets/workspace-icons.js");
  ASSERT_NE(icons, nullptr);
  std::string text(icons->bytes);
  for (const char* name :
       {"copy", "download", "panel-left", "panel-right", "search", "x", "chevron-right", "chevron-down", "arrow-left",
        "arrow-right", "refresh-cw", "file-text", "git-compare-arrows", "network", "message-square", "info", "check"}) {
    // The newline and the two spaces tie the match to a key at the start of a line, so a longer
    // name ending in the same letters does not count.
    EXPECT_EQ(Occurrences(text, std::string("\n  \"") + name + "\": \"<svg"), 1u) << name;
  }
  // Each of the 17 names was found once, so a total of 17 leaves no room for an icon outside the
  // list.
  EXPECT_EQ(Occurrences(text, "\": \"<svg"), 17u);
  EXPECT_THAT(text, HasSubstr("ISC License"));
  EXPECT_THAT(text, HasSubstr("Lucide Icons and Contributors"));
  // Neither marker comment may remain in the module text that is served.
  EXPECT_THAT(text, Not(HasSubstr("/* icon sources */")));
  EXPECT_THAT(text, Not(HasSubstr("/* icon licence */")));
  EXPECT_THAT(text, Not(HasSubstr("<!--")));
}

// The scripts import each other by relative path, and every import is an
// asset the session serves: the page needs nothing from elsewhere.
TEST(WorkspaceAssetsTest, ScriptImportsResolveToServedAssets) {
  // Recognises static imports written with double quotes and a path beginning with a dot and a
  // slash. Only imports in this form are resolved below.
  std::regex import("(?:import|from) \"\\./([a-z-]+\\.js)\"");
  // Matches a fetch or a dynamic import whose first argument is an absolute http or https address,
  // in any of the three quote styles.
  std::regex remote("(?:fetch|import)\\s*\\(\\s*[\"'`]https?:");
  int imports = 0;
  for (const char* name :
       {"workspace.js", "workspace-diff.js", "workspace-json.js", "workspace-graph.js", "workspace-icons.js",
        "workspace-panels.js", "workspace-handoff.js", "workspace-coverage.js", "workspace-requests.js",
        "selection-authority.js", "workspace-navigation.js", "workspace.css"}) {
    const internal::Asset* asset = internal::FindAsset(std::string("/assets/") + name);
    ASSERT_NE(asset, nullptr) << name;
    std::string text(asset->bytes);
    // A low bar that an empty or stub asset would fail.
    EXPECT_GT(text.size(), 500u) << name;
    EXPECT_FALSE(std::regex_search(text, remote)) << name;
    // Applies to the scripts as well as the stylesheet, so no asset may pull in a font or image
    // this way.
    EXPECT_THAT(text, Not(HasSubstr("url("))) << name;
    // The iterator points into text, which is why the asset bytes are first copied into a named
    // string that lives through the loop.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), import); it != std::sregex_iterator(); ++it) {
      ++imports;
      EXPECT_NE(internal::FindAsset("/assets/" + (*it)[1].str()), nullptr) << name << " imports " << (*it)[1];
    }
  }
  // Guards the loop: if the pattern stopped matching, no import would be checked and the test
  // would otherwise still pass.
  EXPECT_GE(imports, 10);
}

}  // namespace
}  // namespace corvane::requirementbrowser
