/*
 * Checks the markup that the browserdoc code produces, from single escaped strings up to whole
 * pages. Expected strings are spelled out for small inputs. Larger inputs are checked by
 * equivalence instead: two ways of making the same output must agree byte for byte. The page is
 * built once as a string by HTML and once through a sink that receives pieces, and documents that
 * hold their cards, rows, downloads or non-claims are compared with documents that make them
 * through callbacks. The helpers lines and between cut a page into lines, so the exact line breaks
 * of the page are part of what is tested.
 */
#include "internal/kernel/browserdoc/browserdoc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "internal/kernel/browserdoc/text.h"

namespace corvane::browserdoc {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// std::getline drops the line feed and yields no extra element for a final one, so a page ending
// in "</html>\n" has "</html>" as its last entry. Blank lines inside the page stay as empty
// strings, which the tests that index lines by position depend on.
std::vector<std::string> lines(const std::string& page) {
  std::vector<std::string> out;
  std::stringstream in(page);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Returns the lines of the page from the one equal to `first` up to and including
// the next one equal to `last`.
std::vector<std::string> between(const std::string& page, const std::string& first, const std::string& last) {
  // Both markers are compared with whole lines, so a marker must carry the complete tag with its
  // attributes. When `first` does not occur the result is empty; when `last` does not follow, the
  // result runs to the end of the page. The break sits after push_back so that the closing line is
  // included.
  std::vector<std::string> all = lines(page), out;
  bool in = false;
  for (const std::string& l : all) {
    if (l == first) in = true;
    if (in) out.push_back(l);
    if (in && l == last) break;
  }
  return out;
}

TEST(Escape, FiveCharactersInOnePass) {
  // The ampersands that belong to the references just written must not be escaped again. Replacing
  // one character after another over the whole text could turn "<" into "&amp;lt;"; a single pass
  // gives "&lt;".
  EXPECT_EQ(Escape("a&b'c<d>e\"f"), "a&amp;b&#39;c&lt;d&gt;e&#34;f");
  // Text that already looks like a reference gets no special treatment: "&amp;" is five literal
  // characters, and its ampersand is escaped like any other.
  EXPECT_EQ(Escape("&amp;"), "&amp;amp;");
  // Escape does not validate UTF-8: the lone byte 0xff comes out unchanged. Lowering behaves
  // differently and replaces it, as the SearchText test shows.
  EXPECT_EQ(Escape("\xff/\\ plain"), "\xff/\\ plain");
  // Runs between references, references at both ends and side by side.
  struct Case {
    // Inputs are views because one of them contains a NUL. That one is given an explicit length of
    // 4; built from a plain literal, the view would stop after the "a".
    std::string_view in, want;
  } cases[] = {{"", ""},
               {"<", "&lt;"},
               {"<>", "&lt;&gt;"},
               {"\"x\"", "&#34;x&#34;"},
               {"ab&&cd", "ab&amp;&amp;cd"},
               {"no references", "no references"},
               {std::string_view("a\0<b", 4), "a\xEF\xBF\xBD&lt;b"}};
  for (const Case& c : cases) EXPECT_EQ(Escape(c.in), c.want) << c.in;
}

// A NUL in text is an HTML parse error that a browser drops, and the other C0
// controls are parse errors too: each is written as U+FFFD. Tab, line feed and
// carriage return are ordinary white space, and DEL and the C1 range are kept.
TEST(Escape, ControlCharactersBecomeReplacementCharacters) {
  // The first input also needs its length spelled out: 16 letters, a space, the NUL and the 9
  // characters of "vbscript:" make 27. The last input puts a control character directly before a
  // reference character, so two replacements follow each other with no plain run between them.
  struct Case {
    std::string_view in, want;
  } cases[] = {{std::string_view("isScriptProtocol \0vbscript:", 27), "isScriptProtocol \xEF\xBF\xBDvbscript:"},
               {"\x01\x08\x0b\x0c\x0e\x1b\x1f",
                "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
               {"a\tb\nc\rd", "a\tb\nc\rd"},
               {"\x7f \xc2\x80 \xc2\x9f", "\x7f \xc2\x80 \xc2\x9f"},
               {"\x1f<\x20", "\xEF\xBF\xBD&lt; "}};
  for (const Case& c : cases) {
    EXPECT_EQ(Escape(c.in), c.want) << c.in;
    // Code must treat control characters as Escape does, so its markup is the expected text with
    // nothing but the code element around it.
    EXPECT_EQ(Code(c.in).html(), "<code>" + std::string(c.want) + "</code>") << c.in;
    std::string lowered;
    internal::appendLowerEscaped(lowered, c.in);
    // Lowering the expected text after escaping is a valid check because the references and U+FFFD
    // have no upper-case form. Lowering before or after escaping therefore gives the same bytes
    // for these inputs.
    EXPECT_EQ(lowered, internal::lower(c.want)) << c.in;
  }
}

// The escapers scan eight bytes at a time; a reference character, a control
// character, an upper-case letter or a non-ASCII byte at every offset of texts
// around that width must come out as a byte-by-byte pass gives it.
TEST(Escape, WordScanAgreesWithBytewisePass) {
  // The slow reference version: one byte at a time, with no word-sized steps to get wrong. It
  // lowers ASCII letters only, so the loop below builds its own expectation where lowering has to
  // decode the text.
  auto bytewise = [](std::string_view text, bool lowered) {
    std::string out;
    for (char c : text) {
      if (lowered && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      // The cast matters where char is signed: 0xff would be negative there, compare below 0x20
      // and be taken for a control character.
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        out += "\xEF\xBF\xBD";
        // The replacement is already written, so the switch is skipped; its default branch would
        // otherwise append the control character as well.
        continue;
      }
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '\'':
          out += "&#39;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&#34;";
          break;
        default:
          out += c;
      }
    }
    return out;
  };
  // Several inserts sit on the edges of a range, where a scan over whole words most easily goes
  // wrong. "A" and "Z" bound the upper-case letters, and "@" and "[" are their neighbours that
  // must stay as they are. 0x1f is the last control character to be replaced, the space just above
  // it is kept, and so is 0x7f.
  const std::string inserts[] = {"&", "'",        "<",    ">",       "\"",   "Z",  "A",    "@",
                                 "[", "\xc3\x89", "\xff", {"\0", 1}, "\x1f", "\t", "\x7f", " "};
  // Sizes lie on, just below and just above multiples of eight. With the insert added, a text can
  // consist of whole words only, or leave a tail for the scan to finish.
  for (size_t size : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u}) {
    const std::string base = std::string(size, 'q');
    // The bound is inclusive: at == size appends the insert after the last "q", and with size 0
    // the insert is the whole text.
    for (size_t at = 0; at <= size; ++at) {
      for (const std::string& insert : inserts) {
        const std::string text = base.substr(0, at) + insert + base.substr(at);
        EXPECT_EQ(Escape(text), bytewise(text, false)) << text;
        std::string lowered;
        internal::appendLowerEscaped(lowered, text);
        // Lowering decodes the text; only its ASCII bytes may be compared bytewise.
        const std::string want = insert == "\xc3\x89"
                                     ? bytewise(base.substr(0, at), true) + "\xc3\xa9" + base.substr(at)
                                 : insert == "\xff" ? base.substr(0, at) + "\xef\xbf\xbd" + base.substr(at)
                                                    : bytewise(text, true);
        EXPECT_EQ(lowered, want) << text;
      }
    }
  }
}

// An id is "tessal-", a slug, a hyphen and eight hex digits. Letters are lowered, runs of other
// characters become one hyphen, and hyphens at the ends are dropped, so "  Proof / State!! " gives
// "proof-state". A text that leaves nothing gets the slug "section".
TEST(FragmentID, SlugAndSuffix) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", "tessal-section-811c9dc5"},
      {"Records", "tessal-records-593ef94d"},
      {"  Proof / State!! ", "tessal-proof-state-"},
      {"!!!", "tessal-section-"},
      {"\xc3\x89t\xc3\xa9 v2", "tessal-t-v2-"},
  };
  // Only the first two cases spell out the eight digits and so fix the suffix too; the others fix
  // the slug and stop at the hyphen before the suffix.
  for (const auto& c : cases) EXPECT_THAT(FragmentID(c.in), ::testing::StartsWith(c.want)) << c.in;
  // Both texts fall back to the slug "section", so the suffix alone keeps the two anchors apart.
  EXPECT_NE(FragmentID("!!!"), FragmentID("???"));
  // The suffix comes from the text as given, not from the slug: these two share everything but the
  // last 8 characters.
  std::string upper = FragmentID("Alpha"), lower = FragmentID("alpha");
  EXPECT_EQ(upper.substr(0, upper.size() - 8), lower.substr(0, lower.size() - 8));
  EXPECT_NE(upper, lower);
  // A slug longer than 64 characters is cut and trimmed again.
  std::string longValue = std::string(63, 'a') + " b" + std::string(10, 'c');
  // The slug before cutting is 63 "a", a hyphen, "b" and ten "c". Its first 64 characters end in
  // that hyphen, which is trimmed, leaving 63 letters. The 71 characters compared are the prefix
  // of 7, the 63 letters and the hyphen in front of the suffix.
  EXPECT_EQ(FragmentID(longValue).substr(0, 7 + 64), "tessal-" + std::string(63, 'a') + "-");
  // The prefix check alone would also accept a doubled hyphen. The pattern demands the hex digits
  // straight after one hyphen, which proves that the trim happened.
  EXPECT_THAT(FragmentID(longValue), ::testing::MatchesRegex("tessal-a{63}-[0-9a-f]{8}"));
}

TEST(SafeFileName, Cases) {
  struct Case {
    std::string in, want;
  };
  // Path separators become hyphens and a run of them becomes one, so no directory part survives.
  // Hyphens and dots are trimmed at the ends only: " -.report.-json " keeps its inner ".-". A name
  // with nothing left gets the fallback. The limit is 120 characters, and the trim is repeated
  // after the cut: 119 "a" plus "-b" is cut to end in a hyphen and comes out as 119 letters.
  const Case cases[] = {
      {"Reports/Coverage View.HTML", "reports-coverage-view.html"},
      {"../..", "tessal-rendered-view"},
      {" \t\u3000 ", "tessal-rendered-view"},
      {"", "tessal-rendered-view"},
      {"a\\b//c__d.json", "a-b-c__d.json"},
      {" -.report.-json ", "report.-json"},
      {"\xc3\x89tat.md", "tat.md"},
      {std::string(200, 'a'), std::string(120, 'a')},
      {std::string(119, 'a') + "-b", std::string(119, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.in), c.want) << c.in;
}

TEST(Fragments, Constructors) {
  struct Case {
    std::string name;
    Fragment got;
    std::string want;
  };
  // Strings passed to these functions are text and get escaped, while Fragment arguments are
  // finished markup and go in unchanged; that is why the definition list has "L&lt;" beside an
  // intact code element. Of the heading levels tried, only 2 gives h2 and the rest give h3. An
  // empty fragment inside Concat still takes its place, so "a" and the code element end up two
  // line feeds apart.
  const Case cases[] = {
      {"text", Text("<b>"), "&lt;b&gt;"},
      {"code", Code("a&b"), "<code>a&amp;b</code>"},
      {"heading 1", Heading(1, "T"), "<h3>T</h3>"},
      {"heading 2", Heading(2, "T"), "<h2>T</h2>"},
      {"heading 4", Heading(4, "T"), "<h3>T</h3>"},
      {"heading 0", Heading(0, "T"), "<h3>T</h3>"},
      {"concat empty", Concat({}), ""},
      {"concat", Concat({Text("a"), Fragment(), Code("b")}), "a\n\n<code>b</code>"},
      {"definition list empty", DefinitionList({}), "<dl>\n</dl>"},
      {"definition list", DefinitionList({{"L<", Code("v")}}), "<dl>\n<dt>L&lt;</dt><dd><code>v</code></dd>\n</dl>"},
      {"details", Details("S'", {Text("a"), Text("b")}), "<details><summary>S&#39;</summary>\na\nb\n</details>"},
      {"section", Section("T", {Text("x")}), "<section class=\"scenario-block\">\n<h3>T</h3>\nx\n</section>"},
      {"list empty", ListOrNone({}, false), "none"},
      {"list empty code", ListOrNone({}, true), "none"},
      {"list", ListOrNone({"a", "<b>"}, false), "<ul><li>a</li><li>&lt;b&gt;</li></ul>"},
      {"list code", ListOrNone({"a"}, true), "<ul><li><code>a</code></li></ul>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got.html(), c.want) << c.name;

  // The last argument decides whether the value is wrapped in a code element; it is escaped as
  // text in either case.
  EXPECT_EQ(Summary("L", "v", true).Value.html(), "<code>v</code>");
  EXPECT_EQ(Summary("L", "v", false).Value.html(), "v");
  EXPECT_EQ(TableCell("k", "<v>", false).Value.html(), "&lt;v&gt;");
  EXPECT_EQ(TableCell("k", "v", true).Key, "k");
}

// The written section, definition list and list are the markup of the
// fragments they stand for, also where a list spans several written pieces.
TEST(Fragments, WrittenFormsAreTheFragments) {
  std::vector<std::string> many;
  // Every seventh entry begins with "<", so text that grows under escaping is spread over the
  // whole list. The 20000 entries make it long enough to be handed on in several pieces.
  for (int i = 0; i < 20000; ++i) many.push_back(i % 7 == 0 ? "<" + std::to_string(i) : std::to_string(i));
  const std::vector<std::vector<std::string>> lists = {{}, {"a", "<b>"}, many};
  for (const auto& texts : lists) {
    for (bool code : {false, true}) {
      std::string written;
      size_t pieces = 0;
      // The writer takes a count and an accessor by index instead of a container, and the accessor
      // returns a view into `texts`, which outlives the call.
      WriteListOrNone(
          texts.size(), [&](size_t i) { return std::string_view(texts[i]); }, code,
          [&](std::string_view piece) {
            written += piece;
            ++pieces;
          });
      EXPECT_EQ(written, ListOrNone(texts, code).html()) << texts.size() << code;
      // Only the long list has to arrive in more than two pieces. How the short ones are divided
      // is left open; their joined bytes are what counts.
      if (texts.size() == many.size()) {
        EXPECT_GT(pieces, 2u);
      }
    }
  }
  const std::vector<DefinitionItem> items = {{"L<", Code("v")}, {"M", ListOrNone({"x"}, false)}};
  // With a count of 0 the section still contains a definition list, only one without entries.
  for (size_t count : {size_t{0}, items.size()}) {
    const std::vector<DefinitionItem> some(items.begin(), items.begin() + static_cast<long>(count));
    std::string written;
    // Writers nest by passing sinks along: the section hands its sink `w` to its single body part,
    // the definition list writes into `w`, and each value goes to the sink `d` that the list
    // supplies.
    WriteSection(
        "T&", 1,
        [&](size_t, const MarkupSink& w) {
          WriteDefinitionList(
              some.size(), [&](size_t i) { return std::string_view(some[i].Label); },
              [&](size_t i, const MarkupSink& d) { d(some[i].Value.html()); }, w);
        },
        [&](std::string_view piece) { written += piece; });
    EXPECT_EQ(written, Section("T&", {DefinitionList(some)}).html()) << count;
  }
}

TEST(NewFilter, SafeKeyAndSortedUniqueValues) {
  struct Case {
    std::string key, wantKey;
  };
  // A key is kept if it consists of lower-case letters and digits in groups joined by single
  // hyphens. A leading, trailing or doubled hyphen, a capital, a space, an underscore, a line
  // feed, a non-ASCII letter or an empty key leads to the replacement "invalid-filter-key-" plus a
  // suffix. The key becomes part of an attribute name, where escaping could not help.
  const Case cases[] = {
      {"state", "state"},
      {"proof-state-2", "proof-state-2"},
      {"Proof State", "invalid-filter-key-4ecc8c2c"},
      {"a--b", "invalid-filter-key-"},
      {"-a", "invalid-filter-key-"},
      {"", "invalid-filter-key-811c9dc5"},
      {"a-b-c9", "a-b-c9"},
      {"a-", "invalid-filter-key-"},
      {"-", "invalid-filter-key-"},
      {"ab\n", "invalid-filter-key-"},
      {"a_b", "invalid-filter-key-"},
      {"caf\xc3\xa9", "invalid-filter-key-"},
  };
  for (const auto& c : cases) EXPECT_THAT(NewFilter(c.key, "L", {}).Key, ::testing::StartsWith(c.wantKey)) << c.key;
  // The safe key is a fixed point, so the select and the items' attributes agree.
  std::string safe = NewFilter("Proof State", "L", {}).Key;
  // The replacement is itself an acceptable key, so passing it through again changes nothing.
  EXPECT_EQ(NewFilter(safe, "L", {}).Key, safe);
  // Values come back sorted and without duplicates, whatever order the caller collected them in.
  EXPECT_EQ(NewFilter("k", "L", {"b", "a", "b"}).Values, (std::vector<std::string>{"a", "b"}));
}

TEST(SearchText, JoinsAndLowers) {
  // Lowering covers letters beyond ASCII, and the texts are joined by one space.
  EXPECT_EQ(SearchText({"REQ-1", "Login \xc3\x89T\xc3\x89"}), "req-1 login \xc3\xa9t\xc3\xa9");
  EXPECT_EQ(SearchText({}), "");
  EXPECT_EQ(SearchText({"A\xff"}), "a\xef\xbf\xbd");
  // Plain ASCII and ASCII around a multi-byte scalar lower the same way.
  EXPECT_EQ(SearchText({"ABC-xyz [Z]@"}), "abc-xyz [z]@");
  EXPECT_EQ(SearchText({"AB\xc3\x89Z"}), "ab\xc3\xa9z");
  // Three entry points must agree: a list of strings, a list of views, and one text that is
  // already joined. The last list has an empty text in the middle, which leaves two spaces side by
  // side in the joined form.
  for (const std::vector<std::string>& texts :
       std::vector<std::vector<std::string>>{{}, {"One"}, {"REQ-1", "Login \xc3\x89T\xc3\x89"}, {"A\xff", "", "B"}}) {
    EXPECT_EQ(SearchTextOf(std::vector<std::string_view>(texts.begin(), texts.end())), SearchText(texts));
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i) joined += (i == 0 ? "" : " ") + texts[i];
    EXPECT_EQ(SearchTextOfJoined(joined), SearchText(texts));
  }
}

// An otherwise empty document fixes the frame of the page line by line. Optional parts are not
// simply left out: the hierarchy and the downloads each leave a blank line, so adding or removing
// any line in the frame shifts the indexes used here.
TEST(HTML, MinimalDocument) {
  Document doc;
  doc.Title = "T<1>";
  doc.Authority = "auth&co";
  std::string page = HTML(doc);
  std::vector<std::string> l = lines(page);
  ASSERT_GE(l.size(), 31u);
  EXPECT_EQ(l[0], "<!doctype html>");
  EXPECT_EQ(l[5], "<title>T&lt;1&gt;</title>");
  EXPECT_THAT(l[6], ::testing::StartsWith("<style>"));
  EXPECT_THAT(l[6], ::testing::EndsWith("</style>"));
  EXPECT_EQ(l[10], "<header><p class=\"eyebrow\">Tessal rendered view</p><h1>T&lt;1&gt;</h1></header>");
  EXPECT_EQ(l[12], "<dl>");
  EXPECT_EQ(l[13], "<dt>Authority</dt><dd>auth&amp;co</dd>");
  EXPECT_EQ(l[14], "</dl>");
  EXPECT_EQ(l[16], "");  // no hierarchy
  EXPECT_EQ(l[17], "<section class=\"controls\" aria-label=\"View filters\">");
  // The search stops before the script element, so that names the script may mention are not
  // mistaken for markup of a table or a view selector.
  std::string body = page.substr(0, page.find("<script>"));
  EXPECT_THAT(body, Not(HasSubstr("tessal-view-mode")));
  EXPECT_THAT(body, Not(HasSubstr("data-tessal-table-section")));
  const std::vector<std::string> tail = {
      "</section>",
      "",  // no downloads
      "<p class=\"result-count\"><span id=\"tessal-visible-count\">0</span> of 0 records shown</p>",
      "<section class=\"cards\" data-tessal-card-section aria-label=\"Rendered records\">",
      "</section>",
      "<section class=\"non-claims\" aria-label=\"View non-claims\">",
      "<h2>View Non-Claims</h2>",
      "none",
      "</section>",
      "</main>",
  };
  EXPECT_EQ(std::vector<std::string>(l.begin() + 24, l.begin() + 34), tail);
  EXPECT_THAT(l[34], ::testing::StartsWith("<script>"));
  EXPECT_EQ(l.size(), 37u);
  EXPECT_THAT(page, ::testing::EndsWith("</body>\n</html>\n"));
}

TEST(HTML, AssetsAreOneLineAndCannotCloseTheirElement) {
  std::string page = HTML(Document{});
  std::vector<std::string> l = lines(page);
  for (const std::string& line : {l[6], l[l.size() - 3]}) {
    EXPECT_GT(line.size(), 100u);
    // A browser ends a style or script element at the first matching end tag, even inside a string
    // literal. Requiring the first and the last "</" to be the same one is stricter and rules out
    // any end tag in the content. Position 8 is just past "<script>".
    EXPECT_EQ(line.find("</", 8), line.rfind("</")) << "only the element's own end tag";
  }
}

TEST(HTML, GroupsOrderedByLabelThenKey) {
  Document doc;
  auto card = [](std::string id, std::string groupID, std::string groupLabel) {
    Card c;
    c.ID = std::move(id);
    c.GroupID = std::move(groupID);
    c.GroupLabel = std::move(groupLabel);
    return c;
  };
  // Worked through: "z" comes first by its label Alpha. Key "a" holds cards 2 and 6 and counts 2
  // under Beta2. The two Gamma groups tie on the label, so "x" goes before "y" although its card
  // came later. Cards 5 and 7 have no group id and share the Records group.
  doc.Cards = {
      card("1", "z", "Alpha"),  card("2", "a", "Beta"),  card("3", "y", "Gamma"), card("4", "x", "Gamma"),
      card("5", "", ""),        card("6", "a", "Beta2"),  // the last label of key a names the group
      card("7", "", "Records"),
  };
  std::string page = HTML(doc);
  std::vector<std::string> headings;
  for (const std::string& l : lines(page)) {
    if (l.starts_with("<section class=\"card-group\"")) headings.push_back(l);
    // Card titles are also h2 lines but begin with a span, so they are skipped. The heading of the
    // non-claims passes the filter and therefore closes the expected list.
    if (l.starts_with("<h2>") && !l.starts_with("<h2><span")) headings.push_back(l);
  }
  const std::vector<std::string> want = {
      "<section class=\"card-group\" data-tessal-card-group id=\"" + FragmentID("z") + "\">",
      "<h2>Alpha <span>1</span></h2>",
      "<section class=\"card-group\" data-tessal-card-group id=\"" + FragmentID("a") + "\">",
      "<h2>Beta2 <span>2</span></h2>",
      "<section class=\"card-group\" data-tessal-card-group id=\"" + FragmentID("x") + "\">",
      "<h2>Gamma <span>1</span></h2>",
      "<section class=\"card-group\" data-tessal-card-group id=\"" + FragmentID("y") + "\">",
      "<h2>Gamma <span>1</span></h2>",
      "<section class=\"card-group\" data-tessal-card-group id=\"tessal-records-593ef94d\">",
      "<h2>Records <span>2</span></h2>",
      "<h2>View Non-Claims</h2>",
  };
  EXPECT_EQ(headings, want);
  EXPECT_THAT(page, HasSubstr("<span id=\"tessal-visible-count\">7</span> of 7 records shown"));
}

TEST(HTML, CardBlockEscapesAndCarriesFilters) {
  Document doc;
  doc.Cards = {{.ID = "R&1",
                .Title = "T\"x\"",
                .GroupID = "g",
                .GroupLabel = "G",
                .Body = ListOrNone({"w"}, true),
                .SearchText = "Mixed <Case>",
                .FilterValues = {{"state", "pass'd"}, {"Bad Key", "v"}}}};
  // The whole opening tag serves as the marker, so finding the card at all already proves its
  // attributes. The search text is lowered before it is escaped into the attribute. The unsuitable
  // key "Bad Key" gets the same replacement NewFilter makes, so that the select and the card refer
  // to one name; 19 is the length of "invalid-filter-key-".
  std::vector<std::string> card = between(HTML(doc),
                                          "<article class=\"card\" data-tessal-card data-search=\"mixed &lt;case&gt;\" "
                                          "data-filter-state=\"pass&#39;d\" data-filter-invalid-filter-key-" +
                                              NewFilter("Bad Key", "", {}).Key.substr(19) + "=\"v\">",
                                          "</article>");
  // If the opening tag was not found, `card` is empty and reading card[0] would be undefined,
  // hence the fallback. The first entry compares with itself; the other three carry the check.
  const std::vector<std::string> want = {
      card.empty() ? "" : card[0],
      "<h2><span class=\"tessal-id\">R&amp;1</span><span class=\"tessal-title\">T&#34;x&#34;</span></h2>",
      "<ul><li><code>w</code></li></ul>",
      "</article>",
  };
  // ASSERT ends the test here on a wrong size, so card[0] is known to exist when it is used again
  // below.
  ASSERT_EQ(card.size(), 4u);
  EXPECT_EQ(card, want);
  // A card without a body keeps the line where the body would stand, so the block still has its
  // third line, now empty.
  doc.Cards[0].Body = Fragment();
  EXPECT_EQ(between(HTML(doc), card[0], "</article>")[2], "");
}

TEST(HTML, HierarchyLinksOnlyToPageAnchors) {
  Document doc;
  // Only the first target is an anchor in the form that FragmentID gives. A target with a space or
  // a quote, an outside address and an empty target each lose the link but keep their label as
  // plain text. An empty description leaves out its span, and a section without entries says
  // "none".
  doc.HierarchySections = {
      {"Empty", {}},
      {"S<1>",
       {{"ok", "d&", "#tessal-records-593ef94d"},
        {"space", "", "#tessal- x"},
        {"quote", "", "#tessal-a\"b"},
        {"outside", "", "https://example.invalid/"},
        {"plain", "", ""}}},
  };
  std::vector<std::string> nav =
      between(HTML(doc), "<nav class=\"hierarchy\" aria-label=\"Specification hierarchy\">", "</nav>");
  const std::vector<std::string> want = {
      "<nav class=\"hierarchy\" aria-label=\"Specification hierarchy\">",
      "<section><h2>Empty</h2>",
      "<p>none</p>",
      "</section>",
      "<section><h2>S&lt;1&gt;</h2>",
      "<ul><li><a href=\"#tessal-records-593ef94d\">ok</a> <span>d&amp;</span></li><li>space</li>"
      "<li>quote</li><li>outside</li><li>plain</li></ul>",
      "</section>",
      "</nav>",
  };
  EXPECT_EQ(nav, want);
}

TEST(HTML, ControlsWithTableAndFilters) {
  Document doc;
  // A table without columns or rows is enough to bring in the view selector; what counts is that
  // the optional holds a value.
  doc.Table = Table{};
  // The values are given out of order and come back as options in sorted order. The option with
  // the empty value stands in front of them and means no restriction.
  doc.Filters = {NewFilter("state", "State <s>", {"b\"", "a"})};
  std::vector<std::string> controls =
      between(HTML(doc), "<section class=\"controls\" aria-label=\"View filters\">", "</section>");
  const std::vector<std::string> want = {
      "<section class=\"controls\" aria-label=\"View filters\">",
      "<div class=\"control\">",
      "<label class=\"search-label\" for=\"tessal-search\">Search</label>",
      "<input id=\"tessal-search\" type=\"search\" autocomplete=\"off\" placeholder=\"Filter records\">",
      "</div>",
      "<div class=\"control\"><label for=\"tessal-view-mode\">View</label><select id=\"tessal-view-mode\">"
      "<option value=\"cards\">Cards</option><option value=\"table\">Table</option></select></div>",
      "<label class=\"toggle\"><input id=\"tessal-show-ids\" type=\"checkbox\" checked> Show IDs</label>",
      "<label class=\"toggle\"><input id=\"tessal-open-details\" type=\"checkbox\"> Open details</label>",
      "<div class=\"control\">",
      "<label for=\"tessal-filter-state\">State &lt;s&gt;</label>",
      "<select id=\"tessal-filter-state\" data-tessal-filter data-filter-key=\"state\">",
      "<option value=\"\">All</option>",
      "<option value=\"a\">a</option>",
      "<option value=\"b&#34;\">b&#34;</option>",
      "</select></div>",
      "</section>",
  };
  EXPECT_EQ(controls, want);
}

TEST(HTML, TableBlock) {
  Document doc;
  doc.Table = Table{};
  // The table starts with the hidden attribute, which fits the view selector listing cards first.
  const std::string open =
      "<section class=\"table-view\" data-tessal-table-section aria-label=\"Rendered table\" hidden>";
  const std::vector<std::string> empty = {open,       "<div class=\"table-scroll\">",
                                          "<table>",  "<thead>",
                                          "<tr>",     "</tr>",
                                          "</thead>", "<tbody>",
                                          "</tbody>", "</table>",
                                          "</div>",   "</section>"};
  EXPECT_EQ(between(HTML(doc), open, "</section>"), empty);

  // Cells are matched to columns by key, not by position. "state" occurs twice and the later value
  // "new" is shown, "hidden" has no column and is dropped, and the column "none" has no cell but
  // still gets an empty td, so that the row stays aligned with the header.
  doc.Table = Table{
      .Columns = {{"id", "ID"}, {"state", "State"}, {"none", "None"}},
      .Rows = {{.ID = "r1",
                .Cells = {TableCell("state", "old", false), TableCell("id", "R1", true),
                          TableCell("state", "new", false), TableCell("hidden", "x", false)},
                .SearchText = "R1 New",
                .FilterValues = {{"state", "new"}}}},
  };
  std::vector<std::string> table = between(HTML(doc), open, "</section>");
  const std::vector<std::string> want = {open,
                                         "<div class=\"table-scroll\">",
                                         "<table>",
                                         "<thead>",
                                         "<tr>",
                                         "<th scope=\"col\">ID</th>",
                                         "<th scope=\"col\">State</th>",
                                         "<th scope=\"col\">None</th>",
                                         "</tr>",
                                         "</thead>",
                                         "<tbody>",
                                         "<tr data-tessal-table-row data-search=\"r1 new\" data-filter-state=\"new\">",
                                         "<td><code>R1</code></td>",
                                         "<td>new</td>",
                                         "<td></td>",
                                         "</tr>",
                                         "</tbody>",
                                         "</table>",
                                         "</div>",
                                         "</section>"};
  EXPECT_EQ(table, want);
  // The search text also contains "r1", but followed by a space, so looking for the id together
  // with a closing quote does not hit it.
  EXPECT_THAT(HTML(doc), Not(HasSubstr("r1\"")));  // the row id is not written
}

TEST(HTML, DownloadsCarryBase64Content) {
  Document doc;
  // The file name passes through SafeFileName, which explains the lower-cased
  // "reports-coverage.json" and the fallback for an empty name. Eight bytes of content encode to
  // twelve characters with one "=" of padding. The three bytes 00 ff fe give "AP/+", which shows
  // the standard Base64 alphabet with "+" and "/".
  doc.ExportFiles = {{"Coverage <JSON>", "Reports/Coverage.JSON", "{\"a\":1}\n"},
                     {"Empty", "", ""},
                     {"Binary", "b.bin", std::string("\x00\xff\xfe", 3)}};
  std::vector<std::string> block =
      between(HTML(doc), "<section class=\"exports\" aria-label=\"View downloads\">", "</section>");
  const std::vector<std::string> want = {
      "<section class=\"exports\" aria-label=\"View downloads\">",
      "<h2>Downloads</h2>",
      "<button type=\"button\" data-tessal-download data-download-file=\"reports-coverage.json\" "
      "data-download-content=\"eyJhIjoxfQo=\">Coverage &lt;JSON&gt;</button>",
      "<button type=\"button\" data-tessal-download data-download-file=\"tessal-rendered-view\" "
      "data-download-content=\"\">Empty</button>",
      "<button type=\"button\" data-tessal-download data-download-file=\"b.bin\" "
      "data-download-content=\"AP/+\">Binary</button>",
      "</section>",
  };
  EXPECT_EQ(block, want);

  // A download made as the page is written, in pieces of any size, is the
  // download of its bytes, in every way a page is made.
  std::string large;
  // More than 300000 bytes, so the encoded content cannot fit into a single 64 KiB piece.
  for (int i = 0; large.size() < 300000; ++i) large += std::to_string(i) + "<&>\n";
  Document held;
  held.ExportFiles = {{"Large", "l.md", large}, {"Binary", "b.bin", std::string("\x00\xff\xfe", 3)}};
  Document made = held;
  // With Content emptied, Write is the only source left for these bytes.
  made.ExportFiles[0].Content.clear();
  made.ExportFiles[0].Write = [&](const std::function<void(std::string_view)>& write) {
    // The piece sizes run 1, 8, 57, 400, 2801 and on. Most of these are no multiple of three, so
    // the encoder has to carry leftover bytes from one call to the next. `at` must advance by the
    // old size before `n` changes, the added 1 keeps `n` above zero, and substr shortens the last
    // piece. Starting again from 0 on each call lets one document be written more than once.
    for (size_t at = 0, n = 1; at < large.size(); at += n, n = n * 7 % 100003 + 1) {
      write(std::string_view(large).substr(at, n));
    }
  };
  EXPECT_EQ(HTML(made), HTML(held));
  std::string written;
  WriteHTMLWithOwnCopy(made, "Download HTML", "t.html", [&](std::string_view piece) { written += piece; });
  EXPECT_EQ(written, HTMLWithOwnCopy(held, "Download HTML", "t.html"));
}

// A page that offers itself equals the page whose last download is the page
// without downloads, with and without downloads of its own before it.
TEST(HTML, PageWithOwnCopy) {
  Document doc;
  doc.Title = "Tree <T>";
  Card card;
  card.ID = "n1";
  card.Title = "Root";
  card.Body = Text("body & more");
  doc.Cards.push_back(card);
  doc.Table = Table{{{"node", "Node"}}, {{"n1", {TableCell("node", "n1", true)}, "n1", {}}}};
  for (const std::vector<ExportFile>& before :
       {std::vector<ExportFile>{}, std::vector<ExportFile>{{"Download Markdown", "t.md", "# T\n"}}}) {
    // The embedded copy is the page without any downloads, neither itself nor the ones in
    // `before`; a page that contained its own encoding could never be finished.
    doc.ExportFiles = {};
    const std::string plain = HTML(doc);
    doc.ExportFiles = before;
    Document expanded = doc;
    expanded.ExportFiles.push_back({"Download HTML", "t.html", plain});
    EXPECT_EQ(HTMLWithOwnCopy(doc, "Download HTML", "t.html"), HTML(expanded)) << before.size();
  }
}

// The page written in pieces is the page's bytes: in several pieces for a page
// past 64 KiB (each ending at a line end), in one for a small page.
TEST(HTML, WrittenPageIsThePage) {
  Document doc;
  doc.Title = "Tree <T>";
  // 100000 bytes encode to 133336 characters, so this one attribute is longer than 64 KiB and a
  // piece may have to end inside it.
  doc.ExportFiles = {{"Download Markdown", "t.md", std::string(100000, 'm')}};
  doc.Table = Table{{{"node", "Node"}}, {}};
  for (int i = 0; i < 3000; ++i) {
    const std::string id = "n" + std::to_string(i);
    doc.Cards.push_back({id,
                         "Root & <leaf>",
                         "g" + std::to_string(i % 7),
                         "Group",
                         Text("body & more " + id),
                         SearchText({id, "Root"}),
                         {{"state", i % 2 ? "passed" : "failed"}}});
    doc.Table->Rows.push_back({id, {TableCell("node", id, true)}, id, {}});
  }
  // The large case has to run first, since the small one is made by shrinking the same document.
  for (bool large : {true, false}) {
    if (!large) {
      doc.Cards.resize(1);
      doc.Table->Rows.resize(1);
      doc.ExportFiles.clear();
    }
    std::vector<std::string> pieces;
    // Each piece is copied into a string, because the view is only borrowed for the length of the
    // call.
    WriteHTML(doc, [&](std::string_view piece) { pieces.emplace_back(piece); });
    std::string joined;
    std::vector<size_t> ends;
    for (const std::string& piece : pieces) {
      joined += piece;
      ends.push_back(joined.size());
    }
    EXPECT_EQ(joined, HTML(doc));
    // A piece ends at a line end, or inside a download's encoding, which is
    // written a piece at a time too.
    const size_t content = joined.find("data-download-content=\"");
    // 23 is the length of the attribute name with its equals sign and opening quote, so the search
    // finds the closing quote. The small page has no download; `content` is then npos and only the
    // line-end rule applies.
    const size_t contentEnd = content == std::string::npos ? content : joined.find('"', content + 23);
    for (size_t end : ends) {
      EXPECT_TRUE(joined[end - 1] == '\n' || (content != std::string::npos && end > content && end < contentEnd))
          << end;
    }
    if (large) {
      EXPECT_GT(pieces.size(), 3u);
    } else {
      EXPECT_EQ(pieces.size(), 1u);
    }
  }
}

// Rows made as the page is written follow the held rows, as if held after them.
TEST(HTML, MadeRowsFollowHeldRows) {
  const auto row = [](int i) {
    const std::string id = "n" + std::to_string(i);
    return Row{id, {TableCell("node", id + " <b>", true)}, id, {{"state", i % 2 ? "passed" : "failed"}}};
  };
  Document held;
  held.Table = Table{{{"node", "Node"}}, {row(0), row(1), row(2)}};
  Document made;
  // One row is held and two are made. MakeRow counts from 0 among the made rows only, so its index
  // 0 stands for row 1 of the held document.
  made.Table = Table{{{"node", "Node"}}, {row(0)}};
  made.MadeRowCount = 2;
  made.MakeRow = [&](size_t i) { return row(static_cast<int>(i) + 1); };
  EXPECT_EQ(HTML(made), HTML(held));
  std::string written;
  WriteHTML(made, [&](std::string_view piece) { written += piece; });
  EXPECT_EQ(written, HTML(held));
}

// The page that offers itself, written in pieces, is the built one: for a page
// without cards, for a small one with a download of its own, and for one past
// 64 KiB whose encoded copy spans many pieces.
TEST(HTML, WrittenPageWithOwnCopyIsThePage) {
  const auto page = [](int cards, std::vector<ExportFile> files) {
    Document doc;
    doc.Title = "Tree <T>";
    doc.ExportFiles = std::move(files);
    doc.Table = Table{{{"node", "Node"}}, {}};
    for (int i = 0; i < cards; ++i) {
      // Every third id ends in a two-byte letter, so page bytes beyond ASCII also pass through the
      // encoding of the embedded copy.
      const std::string id = "n" + std::to_string(i) + (i % 3 == 0 ? "\xc3\xa9" : "");
      doc.Cards.push_back(
          {id, "Root & <leaf>", "g" + std::to_string(i % 5), "Group", Text("body " + id), SearchText({id}), {}});
      doc.Table->Rows.push_back({id, {TableCell("node", id, true)}, id, {}});
    }
    return doc;
  };
  struct Case {
    const char* name;
    Document doc;
  };
  // The download of the large case has 70001 bytes, two more than a multiple of three, so its
  // encoding ends in padding.
  const Case cases[] = {
      {"empty", page(0, {})},
      {"one card and a download", page(1, {{"Download Markdown", "t.md", "# T\n"}})},
      {"large", page(4000, {{"Download Markdown", "t.md", std::string(70001, 'm')}})},
  };
  for (const Case& c : cases) {
    std::string written;
    size_t pieces = 0;
    WriteHTMLWithOwnCopy(c.doc, "Download HTML", "t.html", [&](std::string_view piece) {
      written += piece;
      ++pieces;
    });
    // HTMLWithOwnCopy can serve as the expected result because PageWithOwnCopy checks it against a
    // page with the copy added by hand.
    EXPECT_EQ(written, HTMLWithOwnCopy(c.doc, "Download HTML", "t.html")) << c.name;
    if (c.doc.Cards.size() > 1000) {
      EXPECT_GT(pieces, 8u) << c.name;
    }
  }
}

// Cards made as the page is written follow the held cards, as if held after
// them: grouped and counted with them, the last card of a group naming it.
TEST(HTML, MadeCardsFollowHeldCards) {
  // Each card has its own label, so the label shown reveals which card named the group: card 3 for
  // "odd" and card 4 for "even". Both are made cards.
  const auto card = [](int i) {
    const std::string id = "c" + std::to_string(i);
    return Card{id,
                "Title " + id,
                i % 2 ? "odd" : "even",
                "Label " + id,
                Text("body <" + id + ">"),
                SearchText({id}),
                {{"state", i % 2 ? "passed" : "failed"}}};
  };
  Document held;
  held.Table = Table{{{"node", "Node"}}, {}};
  for (int i = 0; i < 5; ++i) held.Cards.push_back(card(i));
  Document made = held;
  // Card 0 stays held and cards 1 to 4 are made; both callbacks count from 0 among the made cards
  // and so add 1.
  made.Cards.resize(1);
  made.MadeCardCount = 4;
  made.MakeCard = [&](size_t i) {
    Card c = card(static_cast<int>(i) + 1);
    c.GroupID = c.GroupLabel = "ignored";  // the group comes from MadeCardGroup
    return c;
  };
  // The group of a made card is asked for separately from the card, so the groups can be known
  // without making the cards. MadeCardGroup and MakeCard must refer to the same card for the same
  // index.
  made.MadeCardGroup = [&](size_t i) {
    const Card c = card(static_cast<int>(i) + 1);
    return CardGroupName{c.GroupID, c.GroupLabel};
  };
  const std::string want = HTML(held);
  EXPECT_EQ(HTML(made), want);
  std::string written;
  WriteHTML(made, [&](std::string_view piece) { written += piece; });
  EXPECT_EQ(written, want);
  EXPECT_THAT(want, HasSubstr(">5</span> of 5 records shown"));
}

TEST(HTML, WrittenCardBodiesAreTheirBodies) {
  // Concat and Details written part by part give the fragments' own markup,
  // with no parts as with several.
  const std::vector<Fragment> parts = {Text("a"), Fragment(), Code("b")};
  const auto write = [&](size_t i, const MarkupSink& sink) { sink(parts[i].html()); };
  // Counts run from 0 to 3 and pass through the empty fragment in second place, so separators are
  // checked with no parts, one part, an empty last part and an empty middle part.
  for (size_t count = 0; count <= parts.size(); ++count) {
    const std::vector<Fragment> some(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(count));
    std::string concat, details;
    WriteConcat(count, write, [&](std::string_view piece) { concat += piece; });
    WriteDetails("S'", count, write, [&](std::string_view piece) { details += piece; });
    EXPECT_EQ(concat, Concat(some).html()) << count;
    EXPECT_EQ(details, Details("S'", some).html()) << count;
  }

  // A made card's written body stands where its Body would: held cards keep
  // their own Body.
  const auto body = [](size_t i) { return Section("s" + std::to_string(i), {Text("<x>"), Code("y")}); };
  Document held;
  for (size_t i = 0; i < 3; ++i) held.Cards.push_back(Card{"c" + std::to_string(i), "T", "g", "G", body(i), "c", {}});
  Document made;
  made.Cards = {held.Cards[0]};
  made.MadeCardCount = 2;
  made.MakeCard = [&](size_t i) {
    Card c = held.Cards[i + 1];
    // This body must not appear: with WriteMadeCardBody set, a made card's own Body is passed
    // over.
    c.Body = Text("never written");
    return c;
  };
  made.MadeCardGroup = [](size_t) { return CardGroupName{"g", "G"}; };
  made.WriteMadeCardBody = [&](size_t i, const MarkupSink& sink) {
    // In many pieces, as a large body comes.
    const Fragment whole = body(i + 1);
    // The smallest possible pieces, cutting through tags and references. Each view points at the
    // loop variable and is valid only during the call, so a sink has to use or copy it at once.
    for (char ch : whole.html()) sink(std::string_view(&ch, 1));
  };
  const std::string want = HTML(held);
  EXPECT_EQ(HTML(made), want);
  std::string written;
  WriteHTML(made, [&](std::string_view piece) { written += piece; });
  EXPECT_EQ(written, want);
  EXPECT_THAT(want, Not(HasSubstr("never written")));
}

TEST(HTML, WrittenCardSearchIsItsSearchText) {
  // A made card's search text written in pieces (a text and a separator at a
  // time, as a long one comes) is lowered and escaped as SearchText is whole:
  // markup, non-ASCII letters and a replaced invalid byte, with a piece that
  // passes the 64 KiB the page is handed on in.
  const std::vector<std::vector<std::string>> searches = {
      {"REQ-1", "<A&B>", "\xc3\x89T\xc3\x89", "\"Q'", "A\xff"}, {}, {std::string(70000, 'Z'), "x"}};
  Document held;
  for (size_t i = 0; i < searches.size(); ++i)
    held.Cards.push_back(Card{"c" + std::to_string(i), "T", "g", "G", Text("b"), SearchText(searches[i]), {}});
  Document made;
  made.MadeCardCount = searches.size();
  made.MakeCard = [&](size_t i) {
    Card c = held.Cards[i];
    c.SearchText = "never written";
    return c;
  };
  made.MadeCardGroup = [](size_t) { return CardGroupName{"g", "G"}; };
  made.WriteMadeCardSearch = [&](size_t i, const MarkupSink& sink) {
    // The pieces handed over are lowered but not yet escaped: "<a&b>" still has its raw
    // characters, and the page writer turns them into references. This differs from
    // WriteMadeCardBody, which hands over finished markup.
    for (size_t k = 0; k < searches[i].size(); ++k) {
      if (k > 0) sink(" ");
      sink(SearchText({searches[i][k]}));
    }
  };
  const std::string want = HTML(held);
  EXPECT_EQ(HTML(made), want);
  std::string written;
  WriteHTML(made, [&](std::string_view piece) { written += piece; });
  EXPECT_EQ(written, want);
  EXPECT_THAT(want, HasSubstr("data-search=\"req-1 &lt;a&amp;b&gt; \xc3\xa9t\xc3\xa9 &#34;q&#39; a\xef\xbf\xbd\""));
  EXPECT_THAT(want, Not(HasSubstr("never written")));
}

TEST(HTML, SummaryItemsAndNonClaims) {
  Document doc;
  doc.SummaryItems = {Summary("State'", "passed", true), Summary("Count", "<3>", false)};
  doc.NonClaims = {"Does not prove <x>."};
  std::string page = HTML(doc);
  // The authority row comes before the summary items and is written even when the authority is
  // empty.
  EXPECT_THAT(page, HasSubstr("<dt>Authority</dt><dd></dd>\n<dt>State&#39;</dt><dd><code>passed</code></dd>\n"
                              "<dt>Count</dt><dd>&lt;3&gt;</dd>\n</dl>\n"));
  EXPECT_THAT(page, HasSubstr("<h2>View Non-Claims</h2>\n<ul><li>Does not prove &lt;x&gt;.</li></ul>\n</section>"));

  // The list is written item by item, as ListOrNone makes it, whether empty or
  // longer than the pieces a written page is handed on in.
  for (size_t count : {size_t{0}, size_t{1}, size_t{20000}}) {
    Document many;
    for (size_t i = 0; i < count; ++i) many.NonClaims.push_back("claim <" + std::to_string(i) + ">");
    // Taking the closing tags into the expected text ties the list to the end of the main part, so
    // extra items after it would be noticed.
    const std::string want =
        "<h2>View Non-Claims</h2>\n" + ListOrNone(many.NonClaims, false).html() + "\n</section>\n</main>";
    std::string written;
    WriteHTML(many, [&](std::string_view piece) { written += piece; });
    EXPECT_THAT(HTML(many), HasSubstr(want)) << count;
    EXPECT_EQ(written, HTML(many)) << count;
    // Visited in place of the list, they are written the same.
    Document visited;
    visited.NonClaims = {"never written"};
    // The visitor replaces the list, so the entry held in NonClaims must not show. It gives no
    // count in advance: with nothing to visit it never calls `visit`, and the page must still say
    // "none".
    visited.VisitNonClaims = [&](const std::function<void(std::string_view)>& visit) {
      for (const std::string& text : many.NonClaims) visit(text);
    };
    std::string visitedWritten;
    WriteHTML(visited, [&](std::string_view piece) { visitedWritten += piece; });
    EXPECT_EQ(HTML(visited), HTML(many)) << count;
    EXPECT_EQ(visitedWritten, HTML(many)) << count;
  }
}

}  // namespace
}  // namespace corvane::browserdoc
