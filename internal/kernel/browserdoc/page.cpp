#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "internal/kernel/browserdoc/text.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::browserdoc {
namespace {

// Caller text to be written escaped, and lower-cased first.
struct escaped {
  std::string_view text;
};
struct loweredEscaped {
  std::string_view text;
};

// The page as it is written: every piece goes straight into the output text,
// escaped in place where it is caller text. Written in pieces, the text is
// handed on at the end of the first line past 64 KiB, so a large page is never
// held whole and every piece ends at a line end.
class pageWriter {
 public:
  // Writes the whole page into `out`.
  explicit pageWriter(std::string& out) : out_(out) {}
  // Writes the page in pieces through `pieces`.
  explicit pageWriter(stablejson::PieceBuffer& pieces) : out_(pieces.Held()), pieces_(&pieces) {}
  // Appends the pieces and a line feed.
  template <typename... Pieces>
  void line(const Pieces&... pieces) {
    (put(pieces), ...);
    out_ += '\n';
    flushIfFull();
  }
  // Hands the text on and empties it once it is past 64 KiB.
  void flushIfFull() {
    if (pieces_ != nullptr) pieces_->FlushIfFull();
  }
  template <typename... Pieces>
  void put(const Pieces&... pieces) {
    (putOne(pieces), ...);
  }
  std::string& out() { return out_; }

 private:
  void putOne(std::string_view text) { out_ += text; }
  void putOne(const escaped& text) { internal::appendEscaped(out_, text.text); }
  void putOne(const loweredEscaped& text) { internal::appendLowerEscaped(out_, text.text); }
  std::string& out_;
  stablejson::PieceBuffer* pieces_ = nullptr;
};

struct cardGroup {
  std::string AnchorID;
  std::string Label;
  std::string Key;
  std::vector<size_t> Cards;  // below doc.Cards.size() a held card, else a made one after them
};

// Groups the held and then the made cards by group key (GroupID, else the group
// label, else "Records"), the last card of a key naming the group, ordered by
// label and then by key.
std::vector<cardGroup> groupCards(const Document& doc) {
  std::vector<cardGroup> groups;
  std::map<std::string, size_t, std::less<>> byKey;
  const auto add = [&](size_t index, std::string_view groupID, std::string_view groupLabel) {
    std::string label = groupLabel.empty() ? "Records" : std::string(groupLabel);
    std::string key = groupID.empty() ? label : std::string(groupID);
    auto [it, inserted] = byKey.try_emplace(key, groups.size());
    if (inserted) groups.push_back(cardGroup{FragmentID(key), "", key, {}});
    cardGroup& g = groups[it->second];
    g.Label = std::move(label);
    g.Cards.push_back(index);
  };
  for (size_t i = 0; i < doc.Cards.size(); ++i) add(i, doc.Cards[i].GroupID, doc.Cards[i].GroupLabel);
  for (size_t i = 0; i < doc.MadeCardCount; ++i) {
    const CardGroupName name = doc.MadeCardGroup(i);
    add(doc.Cards.size() + i, name.GroupID, name.GroupLabel);
  }
  std::stable_sort(groups.begin(), groups.end(), [](const cardGroup& a, const cardGroup& b) {
    return std::tie(a.Label, a.Key) < std::tie(b.Label, b.Key);
  });
  return groups;
}

void filterAttributes(pageWriter& w, const std::vector<FilterValue>& values) {
  for (const FilterValue& fv : values) {
    w.put(" data-filter-", escaped{internal::safeFilterKey(fv.Key)}, "=\"", escaped{fv.Value}, "\"");
  }
}

void hierarchyBlock(pageWriter& w, const std::vector<HierarchySection>& sections) {
  if (sections.empty()) {
    w.line();
    return;
  }
  w.line("<nav class=\"hierarchy\" aria-label=\"Specification hierarchy\">");
  for (const HierarchySection& section : sections) {
    w.line("<section><h2>", escaped{section.Title}, "</h2>");
    bool listed = false;
    const auto writeItem = [&](const HierarchyItem& item) {
      if (!listed) w.put("<ul>");
      listed = true;
      w.put("<li>");
      std::string href = internal::safeHref(item.Href);
      if (href.empty()) {
        w.put(escaped{item.Label});
      } else {
        w.put("<a href=\"", escaped{href}, "\">", escaped{item.Label}, "</a>");
      }
      if (!item.Detail.empty()) w.put(" <span>", escaped{item.Detail}, "</span>");
      w.put("</li>");
      // The list is one line, as long as its labels: its pieces end inside it.
      w.flushIfFull();
    };
    for (const HierarchyItem& item : section.Items) writeItem(item);
    if (section.VisitItems) section.VisitItems(writeItem);
    w.line(listed ? "</ul>" : "<p>none</p>");
    w.line("</section>");
  }
  w.line("</nav>");
}

void controlsBlock(pageWriter& w, const Document& doc) {
  w.line("<section class=\"controls\" aria-label=\"View filters\">");
  w.line("<div class=\"control\">");
  w.line("<label class=\"search-label\" for=\"tessal-search\">Search</label>");
  w.line("<input id=\"tessal-search\" type=\"search\" autocomplete=\"off\" placeholder=\"Filter records\">");
  w.line("</div>");
  if (doc.Table) {
    w.line(
        "<div class=\"control\"><label for=\"tessal-view-mode\">View</label><select id=\"tessal-view-mode\">"
        "<option value=\"cards\">Cards</option><option value=\"table\">Table</option></select></div>");
  }
  w.line("<label class=\"toggle\"><input id=\"tessal-show-ids\" type=\"checkbox\" checked> Show IDs</label>");
  w.line("<label class=\"toggle\"><input id=\"tessal-open-details\" type=\"checkbox\"> Open details</label>");
  for (const Filter& filter : doc.Filters) {
    std::string k = Escape(internal::safeFilterKey(filter.Key));
    w.line("<div class=\"control\">");
    w.line("<label for=\"tessal-filter-", k, "\">", escaped{filter.Label}, "</label>");
    w.line("<select id=\"tessal-filter-", k, "\" data-tessal-filter data-filter-key=\"", k, "\">");
    w.line("<option value=\"\">All</option>");
    for (const std::string& v : filter.Values) w.line("<option value=\"", escaped{v}, "\">", escaped{v}, "</option>");
    w.line("</select></div>");
  }
  w.line("</section>");
}

// A file offered for download: its label, name and bytes.
struct download {
  std::string_view Label;
  std::string_view FileName;
  std::string_view Content;
  const std::function<void(const std::function<void(std::string_view)>&)>* Write = nullptr;  // or null
};

std::vector<download> downloadsOf(const std::vector<ExportFile>& files) {
  std::vector<download> out;
  out.reserve(files.size() + 1);
  for (const ExportFile& f : files) out.push_back({f.Label, f.FileName, f.Content, f.Write ? &f.Write : nullptr});
  return out;
}

void downloadsStart(pageWriter& w) {
  w.line("<section class=\"exports\" aria-label=\"View downloads\">");
  w.line("<h2>Downloads</h2>");
}

void downloadStart(pageWriter& w, std::string_view fileName) {
  w.put("<button type=\"button\" data-tessal-download data-download-file=\"", escaped{SafeFileName(fileName)},
        "\" data-download-content=\"");
}

void downloadEnd(pageWriter& w, std::string_view label) { w.line("\">", escaped{label}, "</button>"); }

// Base64 of bytes that arrive in pieces, written into a page as they arrive:
// whole groups of three bytes are encoded at once, up to two wait for the next
// piece, and the last group is padded at the end.
class base64Stream {
 public:
  explicit base64Stream(pageWriter& w) : w_(w) {}
  void feed(std::string_view bytes) {
    if (held_ > 0) {
      while (held_ < 3 && !bytes.empty()) {
        carry_[held_++] = bytes.front();
        bytes.remove_prefix(1);
      }
      if (held_ < 3) return;
      internal::appendBase64(w_.out(), std::string_view(carry_, 3));
      held_ = 0;
    }
    const size_t whole = bytes.size() - bytes.size() % 3;
    internal::appendBase64(w_.out(), bytes.substr(0, whole));
    for (char c : bytes.substr(whole)) carry_[held_++] = c;
    w_.flushIfFull();
  }
  // Feeds `bytes` a piece at a time, so that the page never holds the
  // encoding of a large piece whole.
  void feedInPieces(std::string_view bytes) {
    constexpr size_t kPiece = size_t{48} << 10;
    while (!bytes.empty()) {
      const size_t n = std::min(bytes.size(), kPiece);
      feed(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
  }
  void finish() {
    internal::appendBase64(w_.out(), std::string_view(carry_, held_));
    held_ = 0;
  }

 private:
  pageWriter& w_;
  char carry_[3] = {};
  size_t held_ = 0;
};

// The Base64 alphabet (A-Z a-z 0-9 + / =) holds no character Escape changes, so
// the encoding goes into the attribute as it is, encoded in place.
void downloadButton(pageWriter& w, const download& file) {
  downloadStart(w, file.FileName);
  base64Stream encoded(w);
  if (file.Write != nullptr) {
    (*file.Write)([&](std::string_view bytes) { encoded.feedInPieces(bytes); });
  } else {
    encoded.feedInPieces(file.Content);
  }
  encoded.finish();
  downloadEnd(w, file.Label);
}

void downloadsBlock(pageWriter& w, const std::vector<download>& files) {
  if (files.empty()) {
    w.line();
    return;
  }
  downloadsStart(w);
  for (const download& file : files) downloadButton(w, file);
  w.line("</section>");
}

// Returns the bytes downloadsBlock writes for `files`, but for the escaped
// names and labels, which it bounds by six times their length.
size_t downloadsBlockBound(const std::vector<download>& files) {
  size_t size = 128;
  for (const download& file : files) {
    size += 4 * ((file.Content.size() + 2) / 3) + 6 * (file.FileName.size() + file.Label.size()) + 128;
  }
  return size;
}

void cardsBlock(pageWriter& w, const Document& doc) {
  w.line("<section class=\"cards\" data-tessal-card-section aria-label=\"Rendered records\">");
  Card made;
  for (const cardGroup& group : groupCards(doc)) {
    w.line("<section class=\"card-group\" data-tessal-card-group id=\"", escaped{group.AnchorID}, "\">");
    w.line("<h2>", escaped{group.Label}, " <span>", std::to_string(group.Cards.size()), "</span></h2>");
    for (size_t index : group.Cards) {
      const Card* card = &made;
      if (index < doc.Cards.size()) {
        card = &doc.Cards[index];
      } else {
        made = doc.MakeCard(index - doc.Cards.size());
      }
      if (index >= doc.Cards.size() && doc.WriteMadeCardSearch) {
        w.put("<article class=\"card\" data-tessal-card data-search=\"");
        doc.WriteMadeCardSearch(index - doc.Cards.size(), [&](std::string_view piece) {
          w.put(loweredEscaped{piece});
          w.flushIfFull();
        });
        w.put("\"");
      } else {
        w.put("<article class=\"card\" data-tessal-card data-search=\"", loweredEscaped{card->SearchText}, "\"");
      }
      filterAttributes(w, card->FilterValues);
      w.line(">");
      w.line("<h2><span class=\"tessal-id\">", escaped{card->ID}, "</span><span class=\"tessal-title\">",
             escaped{card->Title}, "</span></h2>");
      if (index >= doc.Cards.size() && doc.WriteMadeCardBody) {
        doc.WriteMadeCardBody(index - doc.Cards.size(), [&](std::string_view piece) {
          w.put(piece);
          w.flushIfFull();
        });
        w.line();
      } else {
        w.line(card->Body.html());
      }
      w.line("</article>");
    }
    w.line("</section>");
  }
  w.line("</section>");
}

void tableRow(pageWriter& w, const std::vector<Column>& columns, const Row& row) {
  w.put("<tr data-tessal-table-row data-search=\"", loweredEscaped{row.SearchText}, "\"");
  filterAttributes(w, row.FilterValues);
  w.line(">");
  for (const Column& col : columns) {
    const Cell* shown = nullptr;
    for (const Cell& cell : row.Cells) {
      if (cell.Key == col.Key) shown = &cell;  // the last cell of a key wins
    }
    w.line("<td>", shown ? std::string_view(shown->Value.html()) : std::string_view(), "</td>");
  }
  w.line("</tr>");
}

void tableBlock(pageWriter& w, const Document& doc) {
  const Table& table = *doc.Table;
  for (const char* line :
       {"<section class=\"table-view\" data-tessal-table-section aria-label=\"Rendered table\" hidden>",
        "<div class=\"table-scroll\">", "<table>", "<thead>", "<tr>"}) {
    w.line(line);
  }
  for (const Column& col : table.Columns) w.line("<th scope=\"col\">", escaped{col.Label}, "</th>");
  for (const char* line : {"</tr>", "</thead>", "<tbody>"}) w.line(line);
  for (const Row& row : table.Rows) tableRow(w, table.Columns, row);
  for (size_t i = 0; i < doc.MadeRowCount; ++i) tableRow(w, table.Columns, doc.MakeRow(i));
  for (const char* line : {"</tbody>", "</table>", "</div>", "</section>"}) w.line(line);
}

// Returns a bound of the page's size without its downloads, so that it is
// written into one buffer that grows at most once or twice.
size_t pageEstimate(const Document& doc) {
  size_t estimate = internal::pageStyle().size() + internal::pageScript().size() + 4096;
  for (const HierarchySection& section : doc.HierarchySections) {
    for (const HierarchyItem& item : section.Items)
      estimate += item.Label.size() + item.Detail.size() + item.Href.size() + 64;
  }
  for (const SummaryItem& item : doc.SummaryItems) estimate += item.Label.size() + item.Value.html().size() + 32;
  for (const Card& card : doc.Cards) {
    estimate += card.Body.html().size() + card.SearchText.size() + card.ID.size() + card.Title.size() + 256;
    for (const FilterValue& fv : card.FilterValues) estimate += fv.Key.size() + fv.Value.size() + 24;
  }
  if (doc.Table) {
    for (const Row& row : doc.Table->Rows) {
      estimate += row.SearchText.size() + 64 + 12 * doc.Table->Columns.size();
      for (const Cell& cell : row.Cells) estimate += cell.Value.html().size();
      for (const FilterValue& fv : row.FilterValues) estimate += fv.Key.size() + fv.Value.size() + 24;
    }
  }
  // Escaping lengthens caller text; a tenth more covers ordinary text.
  return estimate + estimate / 10;
}

// Writes the page of `doc` up to where its downloads block goes.
void writeHead(pageWriter& w, const Document& doc) {
  const std::string title = Escape(doc.Title);
  w.line("<!doctype html>");
  w.line("<html lang=\"en\" data-show-ids=\"true\">");
  w.line("<head>");
  w.line("<meta charset=\"utf-8\">");
  w.line("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
  w.line("<title>", title, "</title>");
  w.line("<style>", internal::pageStyle(), "</style>");
  w.line("</head>");
  w.line("<body data-tessal-browser-view=\"true\">");
  w.line("<main>");
  w.line("<header><p class=\"eyebrow\">Tessal rendered view</p><h1>", title, "</h1></header>");
  w.line("<section class=\"summary\" aria-label=\"View summary\">");
  w.line("<dl>");
  w.line("<dt>Authority</dt><dd>", escaped{doc.Authority}, "</dd>");
  for (const SummaryItem& item : doc.SummaryItems) {
    w.line("<dt>", escaped{item.Label}, "</dt><dd>", item.Value.html(), "</dd>");
  }
  w.line("</dl>");
  w.line("</section>");
  hierarchyBlock(w, doc.HierarchySections);
  controlsBlock(w, doc);
}

// Writes the line ListOrNone(texts, false) makes, item by item: the list is
// one line as long as all its texts, and made whole it was held twice over,
// as the fragment and as the page's text.
void nonClaimsList(pageWriter& w, const std::vector<std::string>& texts) {
  if (texts.empty()) {
    w.line("none");
    return;
  }
  w.put("<ul>");
  for (const std::string& text : texts) {
    w.put("<li>", escaped{text}, "</li>");
    w.flushIfFull();
  }
  w.line("</ul>");
}

// Writes the page of `doc` from after its downloads block to its end.
void writeTail(pageWriter& w, const Document& doc) {
  const std::string count = std::to_string(doc.Cards.size() + doc.MadeCardCount);
  w.line("<p class=\"result-count\"><span id=\"tessal-visible-count\">", count, "</span> of ", count,
         " records shown</p>");
  cardsBlock(w, doc);
  if (doc.Table) tableBlock(w, doc);
  w.line("<section class=\"non-claims\" aria-label=\"View non-claims\">");
  w.line("<h2>View Non-Claims</h2>");
  if (doc.VisitNonClaims) {
    bool any = false;
    doc.VisitNonClaims([&](std::string_view text) {
      if (!any) w.put("<ul>");
      any = true;
      w.put("<li>", escaped{text}, "</li>");
      w.flushIfFull();
    });
    w.line(any ? "</ul>" : "none");
  } else {
    nonClaimsList(w, doc.NonClaims);
  }
  w.line("</section>");
  w.line("</main>");
  w.line("<script>", internal::pageScript(), "</script>");
  w.line("</body>");
  w.line("</html>");
}

// Writes the page of `doc` offering `files` for download.
void writePage(pageWriter& w, const Document& doc, const std::vector<download>& files) {
  writeHead(w, doc);
  downloadsBlock(w, files);
  writeTail(w, doc);
}

}  // namespace

std::string HTML(const Document& doc) {
  const std::vector<download> files = downloadsOf(doc.ExportFiles);
  std::string page;
  page.reserve(pageEstimate(doc) + downloadsBlockBound(files));
  pageWriter w(page);
  writePage(w, doc, files);
  return page;
}

void WriteHTML(const Document& doc, const std::function<void(std::string_view)>& write) {
  const std::vector<download> files = downloadsOf(doc.ExportFiles);
  stablejson::PieceBuffer pieces(write);
  pageWriter w(pieces);
  writePage(w, doc, files);
  pieces.Flush();
}

std::string HTMLWithOwnCopy(const Document& doc, std::string_view label, std::string_view fileName) {
  // The page without downloads holds one empty line where the downloads block
  // goes; the page with them is that page with the block written in its place,
  // the page's own copy encoded straight into it.
  std::string plain;
  plain.reserve(pageEstimate(doc));
  pageWriter plainWriter(plain);
  writeHead(plainWriter, doc);
  const size_t at = plain.size();
  downloadsBlock(plainWriter, {});
  writeTail(plainWriter, doc);
  std::vector<download> files = downloadsOf(doc.ExportFiles);
  files.push_back({label, fileName, plain});
  std::string page;
  page.reserve(plain.size() + downloadsBlockBound(files));
  page.append(plain, 0, at);
  pageWriter w(page);
  downloadsBlock(w, files);
  page.append(plain, at + 1);  // past the empty line
  return page;
}

void WriteHTMLWithOwnCopy(const Document& doc, std::string_view label, std::string_view fileName,
                          const std::function<void(std::string_view)>& write) {
  stablejson::PieceBuffer pieces(write);
  pageWriter w(pieces);
  writeHead(w, doc);
  downloadsStart(w);
  for (const download& file : downloadsOf(doc.ExportFiles)) downloadButton(w, file);
  // The page's own copy is written a second time, straight into its encoding,
  // so that neither the copy nor the page is ever held whole.
  downloadStart(w, fileName);
  base64Stream encoded(w);
  const std::function<void(std::string_view)> encode = [&](std::string_view bytes) { encoded.feedInPieces(bytes); };
  stablejson::PieceBuffer plainPieces(encode);
  pageWriter plain(plainPieces);
  writePage(plain, doc, {});
  plainPieces.Flush();
  encoded.finish();
  downloadEnd(w, label);
  w.line("</section>");
  writeTail(w, doc);
  pieces.Flush();
}

}  // namespace corvane::browserdoc
