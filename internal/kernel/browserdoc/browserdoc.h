// One self-contained HTML page for a rendered view, and the constructors of the
// markup pieces that go into it.
//
// A view fills a `Document` (title, summary, optional hierarchy navigation,
// filters, cards, an optional table, download files, non-claims) and `HTML`
// writes the whole page, style sheet and script included, so that it works
// offline from a single file. Every caller text reaches the page escaped once;
// markup travels only as `Fragment` values, which only this package can fill.
//
//   browserdoc::Document doc;
//   doc.Title = "Coverage";
//   doc.Authority = "tessal.requirement-coverage-view";
//   doc.SummaryItems.push_back(browserdoc::Summary("State", "passed", true));
//   doc.Filters.push_back(browserdoc::NewFilter("state", "State", {"passed", "failed"}));
//   doc.Cards.push_back({.ID = "REQ-1", .Title = "Login", .GroupID = "auth",
//                        .GroupLabel = "Auth",
//                        .Body = browserdoc::ListOrNone(witnesses, true),
//                        .SearchText = browserdoc::SearchText({"REQ-1", "Login"}),
//                        .FilterValues = {{"state", "passed"}}});
//   std::string page = browserdoc::HTML(doc);
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::browserdoc {

namespace internal {
struct FragmentMaker;
}

// HTML that is already escaped. The default value is the empty fragment; only the
// constructors of this package make others.
class Fragment {
 public:
  Fragment() = default;
  // Returns the markup this fragment holds.
  const std::string& html() const { return html_; }
  bool operator==(const Fragment&) const = default;

 private:
  friend struct internal::FragmentMaker;
  explicit Fragment(std::string html) : html_(std::move(html)) {}
  std::string html_;
};

struct SummaryItem {
  std::string Label;
  Fragment Value;
};

struct DefinitionItem {
  std::string Label;
  Fragment Value;
};

struct HierarchyItem {
  std::string Label;
  std::string Detail;  // may be empty
  std::string Href;    // may be empty; only "#tessal-..." anchors become links
};

struct HierarchySection {
  std::string Title;
  std::vector<HierarchyItem> Items;
  // Where set, calls its argument with more items after Items, in order, as
  // the page is written: for a section as long as a list the view holds
  // already, so that its items are never held whole.
  std::function<void(const std::function<void(const HierarchyItem&)>&)> VisitItems = {};
};

struct Filter {
  std::string Key;
  std::string Label;
  std::vector<std::string> Values;
};

struct FilterValue {
  std::string Key;
  std::string Value;
};

// Receives markup in pieces, in order.
using MarkupSink = std::function<void(std::string_view)>;

struct Card {
  std::string ID;
  std::string Title;
  std::string GroupID;
  std::string GroupLabel;
  Fragment Body;
  std::string SearchText;
  std::vector<FilterValue> FilterValues;
};

struct Column {
  std::string Key;
  std::string Label;
};

struct Cell {
  std::string Key;
  Fragment Value;
};

struct Row {
  std::string ID;  // kept for the caller; not written into the page
  std::vector<Cell> Cells;
  std::string SearchText;
  std::vector<FilterValue> FilterValues;
};

struct Table {
  std::vector<Column> Columns;
  std::vector<Row> Rows;
};

struct ExportFile {
  std::string Label;
  std::string FileName;
  std::string Content;  // the file's bytes; need not be UTF-8
  // Where set, writes the file's bytes in pieces, in place of Content, as the
  // page is written: a large download is then never held whole.
  std::function<void(const std::function<void(std::string_view)>&)> Write = nullptr;
};

// The group a card made as the page is written will have: its GroupID and
// GroupLabel.
struct CardGroupName {
  std::string GroupID;
  std::string GroupLabel;
};

struct Document {
  std::string Title;
  std::string Authority;
  std::vector<SummaryItem> SummaryItems;
  std::vector<HierarchySection> HierarchySections;
  std::vector<Filter> Filters;
  std::vector<Card> Cards;
  std::optional<browserdoc::Table> Table;  // absent: no table view and no view-mode control
  std::vector<ExportFile> ExportFiles;
  std::vector<std::string> NonClaims;
  // Where set, calls its argument with each non-claim in order, in place of
  // NonClaims, as the page is written: for a view whose non-claims are read
  // from lists it holds already, so that they are never copied into one.
  std::function<void(const std::function<void(std::string_view)>&)> VisitNonClaims;
  // More table rows after Table->Rows, made one at a time as the page is
  // written: MakeRow(0) to MakeRow(MadeRowCount - 1). For a view whose rows
  // would otherwise be held whole beside its cards. Only with a Table.
  size_t MadeRowCount = 0;
  std::function<Row(size_t)> MakeRow;
  // More cards after Cards, made one at a time as the page is written:
  // MakeCard(0) to MakeCard(MadeCardCount - 1). The page groups every card
  // before it writes one, so MadeCardGroup(i) names the group of MakeCard(i)
  // without making it; the made card's own group members are not read.
  size_t MadeCardCount = 0;
  std::function<Card(size_t)> MakeCard;
  std::function<CardGroupName(size_t)> MadeCardGroup;
  // Where set, writes the body of made card i in place of its Body, in pieces
  // as it is made, so that a body of many sections is never held whole.
  std::function<void(size_t, const MarkupSink&)> WriteMadeCardBody;
  // Where set, writes the search text of made card i in place of its
  // SearchText, in pieces that the page lowers and escapes one by one as it
  // does SearchText whole, so that a search text of millions of texts is never
  // held whole. A piece must end at the end of a scalar.
  std::function<void(size_t, const MarkupSink&)> WriteMadeCardSearch;
};

// Returns the whole page: a complete HTML document ending with "</html>" and one
// line feed.
std::string HTML(const Document& doc);

// Writes the bytes of HTML(doc) to `write` in pieces of about 64 KiB as they
// are made, so that a large page is never held whole.
void WriteHTML(const Document& doc, const std::function<void(std::string_view)>& write);

// Returns HTML of `doc` with one more download after doc.ExportFiles, labelled
// `label` and named `fileName`, holding HTML of `doc` without any downloads: a
// page that offers itself, written once rather than twice.
std::string HTMLWithOwnCopy(const Document& doc, std::string_view label, std::string_view fileName);

// Writes the bytes of HTMLWithOwnCopy(doc, label, fileName) to `write` in
// pieces of about 64 KiB; the page's own copy is made a second time as it is
// encoded, so neither it nor the page is held whole.
void WriteHTMLWithOwnCopy(const Document& doc, std::string_view label, std::string_view fileName,
                          const std::function<void(std::string_view)>& write);

// Returns `text` with & ' < > " replaced by &amp; &#39; &lt; &gt; &#34; and each
// C0 control character other than tab, line feed and carriage return by U+FFFD,
// in one pass; nothing else changes.
std::string Escape(std::string_view text);

// Returns a fragment holding the escaped text.
Fragment Text(std::string_view text);

// Returns a fragment "<code>" escaped text "</code>".
Fragment Code(std::string_view text);

// Returns the fragments joined with one line feed; the empty fragment for an
// empty list.
Fragment Concat(const std::vector<Fragment>& fragments);

// Returns "<hN>" escaped text "</hN>" with N the level when it is 2 or 3, else 3.
Fragment Heading(int level, std::string_view text);

// Returns the lines "<dl>", one "<dt>label</dt><dd>value</dd>" per item, "</dl>".
Fragment DefinitionList(const std::vector<DefinitionItem>& items);

// Returns a <details> block with the escaped summary and one line per fragment.
Fragment Details(std::string_view summary, const std::vector<Fragment>& fragments);

// Returns a "scenario-block" section with an <h3> title and one line per fragment.
Fragment Section(std::string_view title, const std::vector<Fragment>& fragments);

// Write Concat and Details of `count` parts to `write`, the part i written by
// parts(i, write) when its turn comes: the same markup, without any part or
// the whole held at once.
void WriteConcat(size_t count, const std::function<void(size_t, const MarkupSink&)>& parts, const MarkupSink& write);
void WriteDetails(std::string_view summary, size_t count, const std::function<void(size_t, const MarkupSink&)>& parts,
                  const MarkupSink& write);
// Write Section and DefinitionList the same way: the item i's label is
// label(i), its value written by parts(i, write).
void WriteSection(std::string_view title, size_t count, const std::function<void(size_t, const MarkupSink&)>& parts,
                  const MarkupSink& write);
void WriteDefinitionList(size_t count, const std::function<std::string_view(size_t)>& label,
                         const std::function<void(size_t, const MarkupSink&)>& parts, const MarkupSink& write);
// Writes ListOrNone of the `count` texts text(i) to `write` in pieces of a
// bounded size, without the list held whole.
void WriteListOrNone(size_t count, const std::function<std::string_view(size_t)>& text, bool code,
                     const MarkupSink& write);

// Returns a summary item whose value is `Code` of `value` when `code` is set,
// else `Text` of it.
SummaryItem Summary(std::string_view label, std::string_view value, bool code);

// Returns a table cell whose value is `Code` or `Text` of `value`, as for Summary.
Cell TableCell(std::string_view key, std::string_view value, bool code);

// Returns a filter with a safe key (an unusable key becomes
// "invalid-filter-key-" and a hash) and its values sorted bytewise and unique.
Filter NewFilter(std::string_view key, std::string_view label, std::vector<std::string> values);

// Returns the texts joined with one space, lower-cased.
std::string SearchText(const std::vector<std::string>& texts);

// Returns SearchText of the texts, read in place rather than copied first.
std::string SearchTextOf(const std::vector<std::string_view>& texts);

// Returns SearchText of texts the caller has already joined with one space:
// `joined` lowered, in place where it is ASCII. For a search text of millions
// of texts, whose list of views would be larger than the text.
std::string SearchTextOfJoined(std::string joined);

// Returns "none" for an empty list, else one line "<ul><li>...</li>...</ul>" with
// each text escaped (inside <code> when `code` is set).
Fragment ListOrNone(const std::vector<std::string>& texts, bool code);

// Returns a file name made only of a-z, 0-9, ".", "_" and "-", or
// "tessal-rendered-view" when nothing usable remains.
std::string SafeFileName(std::string_view name);

// Returns a stable anchor identifier "tessal-<slug>-<hash>" for `value`; values
// that differ only in letter case share the slug but not the hash.
std::string FragmentID(std::string_view value);

}  // namespace corvane::browserdoc
