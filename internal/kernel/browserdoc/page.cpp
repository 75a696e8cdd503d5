#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "internal/kernel/browserdoc/text.h"

namespace corvane::browserdoc {
namespace {

// The page as it is written: each line goes straight into the one output text,
// followed by a line feed.
class pageLines {
 public:
  explicit pageLines(std::string& out) : out_(out) {}
  void push_back(std::string_view line) {
    out_ += line;
    out_ += '\n';
  }
  void emplace_back(std::string_view line = {}) { push_back(line); }

 private:
  std::string& out_;
};

struct cardGroup {
  std::string AnchorID;
  std::string Label;
  std::string Key;
  std::vector<const Card*> Cards;
};

// Groups the cards by group key (GroupID, else the group label, else "Records"),
// the last card of a key naming the group, ordered by label and then by key.
std::vector<cardGroup> groupCards(const std::vector<Card>& cards) {
  std::vector<cardGroup> groups;
  std::map<std::string, size_t, std::less<>> byKey;
  for (const Card& card : cards) {
    std::string label = card.GroupLabel.empty() ? "Records" : card.GroupLabel;
    std::string key = card.GroupID.empty() ? label : card.GroupID;
    auto [it, inserted] = byKey.try_emplace(key, groups.size());
    if (inserted) groups.push_back(cardGroup{FragmentID(key), "", key, {}});
    cardGroup& g = groups[it->second];
    g.Label = std::move(label);
    g.Cards.push_back(&card);
  }
  std::stable_sort(groups.begin(), groups.end(), [](const cardGroup& a, const cardGroup& b) {
    return std::tie(a.Label, a.Key) < std::tie(b.Label, b.Key);
  });
  return groups;
}

std::string filterAttributes(const std::vector<FilterValue>& values) {
  std::string out;
  for (const FilterValue& fv : values) {
    out += " data-filter-" + Escape(internal::safeFilterKey(fv.Key)) + "=\"" + Escape(fv.Value) + "\"";
  }
  return out;
}

void hierarchyBlock(pageLines& lines, const std::vector<HierarchySection>& sections) {
  if (sections.empty()) {
    lines.emplace_back();
    return;
  }
  lines.push_back("<nav class=\"hierarchy\" aria-label=\"Specification hierarchy\">");
  for (const HierarchySection& section : sections) {
    lines.push_back("<section><h2>" + Escape(section.Title) + "</h2>");
    if (section.Items.empty()) {
      lines.push_back("<p>none</p>");
    } else {
      std::string items = "<ul>";
      for (const HierarchyItem& item : section.Items) {
        items += "<li>";
        std::string href = internal::safeHref(item.Href);
        if (href.empty()) {
          items += Escape(item.Label);
        } else {
          items += "<a href=\"" + Escape(href) + "\">" + Escape(item.Label) + "</a>";
        }
        if (!item.Detail.empty()) items += " <span>" + Escape(item.Detail) + "</span>";
        items += "</li>";
      }
      lines.push_back(items + "</ul>");
    }
    lines.push_back("</section>");
  }
  lines.push_back("</nav>");
}

void controlsBlock(pageLines& lines, const Document& doc) {
  lines.push_back("<section class=\"controls\" aria-label=\"View filters\">");
  lines.push_back("<div class=\"control\">");
  lines.push_back("<label class=\"search-label\" for=\"tessal-search\">Search</label>");
  lines.push_back("<input id=\"tessal-search\" type=\"search\" autocomplete=\"off\" placeholder=\"Filter records\">");
  lines.push_back("</div>");
  if (doc.Table) {
    lines.push_back(
        "<div class=\"control\"><label for=\"tessal-view-mode\">View</label><select id=\"tessal-view-mode\">"
        "<option value=\"cards\">Cards</option><option value=\"table\">Table</option></select></div>");
  }
  lines.push_back("<label class=\"toggle\"><input id=\"tessal-show-ids\" type=\"checkbox\" checked> Show IDs</label>");
  lines.push_back("<label class=\"toggle\"><input id=\"tessal-open-details\" type=\"checkbox\"> Open details</label>");
  for (const Filter& filter : doc.Filters) {
    std::string k = Escape(internal::safeFilterKey(filter.Key));
    lines.push_back("<div class=\"control\">");
    lines.push_back("<label for=\"tessal-filter-" + k + "\">" + Escape(filter.Label) + "</label>");
    lines.push_back("<select id=\"tessal-filter-" + k + "\" data-tessal-filter data-filter-key=\"" + k + "\">");
    lines.push_back("<option value=\"\">All</option>");
    for (const std::string& v : filter.Values) {
      lines.push_back("<option value=\"" + Escape(v) + "\">" + Escape(v) + "</option>");
    }
    lines.push_back("</select></div>");
  }
  lines.push_back("</section>");
}

// The Base64 alphabet (A-Z a-z 0-9 + / =) holds no character Escape changes, so
// the encoding goes into the attribute as it is.
void downloadsBlock(pageLines& lines, const std::vector<ExportFile>& files) {
  if (files.empty()) {
    lines.emplace_back();
    return;
  }
  lines.push_back("<section class=\"exports\" aria-label=\"View downloads\">");
  lines.push_back("<h2>Downloads</h2>");
  for (const ExportFile& file : files) {
    lines.push_back("<button type=\"button\" data-tessal-download data-download-file=\"" +
                    Escape(SafeFileName(file.FileName)) + "\" data-download-content=\"" +
                    internal::base64(file.Content) + "\">" + Escape(file.Label) + "</button>");
  }
  lines.push_back("</section>");
}

void cardsBlock(pageLines& lines, const std::vector<Card>& cards) {
  lines.push_back("<section class=\"cards\" data-tessal-card-section aria-label=\"Rendered records\">");
  for (const cardGroup& group : groupCards(cards)) {
    lines.push_back("<section class=\"card-group\" data-tessal-card-group id=\"" + Escape(group.AnchorID) + "\">");
    lines.push_back("<h2>" + Escape(group.Label) + " <span>" + std::to_string(group.Cards.size()) + "</span></h2>");
    for (const Card* card : group.Cards) {
      lines.push_back("<article class=\"card\" data-tessal-card data-search=\"" +
                      Escape(internal::lower(card->SearchText)) + "\"" + filterAttributes(card->FilterValues) + ">");
      lines.push_back("<h2><span class=\"tessal-id\">" + Escape(card->ID) + "</span><span class=\"tessal-title\">" +
                      Escape(card->Title) + "</span></h2>");
      lines.push_back(card->Body.html());
      lines.push_back("</article>");
    }
    lines.push_back("</section>");
  }
  lines.push_back("</section>");
}

void tableBlock(pageLines& lines, const Table& table) {
  for (const char* line : {"<section class=\"table-view\" data-tessal-table-section aria-label=\"Rendered table\" hidden>",
                           "<div class=\"table-scroll\">", "<table>", "<thead>", "<tr>"}) {
    lines.emplace_back(line);
  }
  for (const Column& col : table.Columns) lines.push_back("<th scope=\"col\">" + Escape(col.Label) + "</th>");
  for (const char* line : {"</tr>", "</thead>", "<tbody>"}) lines.emplace_back(line);
  for (const Row& row : table.Rows) {
    lines.push_back("<tr data-tessal-table-row data-search=\"" + Escape(internal::lower(row.SearchText)) + "\"" +
                    filterAttributes(row.FilterValues) + ">");
    for (const Column& col : table.Columns) {
      const Cell* shown = nullptr;
      for (const Cell& cell : row.Cells) {
        if (cell.Key == col.Key) shown = &cell;  // the last cell of a key wins
      }
      lines.push_back("<td>" + (shown ? shown->Value.html() : std::string()) + "</td>");
    }
    lines.push_back("</tr>");
  }
  for (const char* line : {"</tbody>", "</table>", "</div>", "</section>"}) lines.emplace_back(line);
}

// Returns the page of `doc` offering `files` for download. When `downloadsAt`
// is set, it receives the offset where the downloads block starts.
std::string writePage(const Document& doc, const std::vector<ExportFile>& files, size_t* downloadsAt) {
  // A first estimate of the page's size, so that it grows a few times at most.
  size_t estimate = internal::pageStyle().size() + internal::pageScript().size() + 4096;
  for (const Card& card : doc.Cards) estimate += 2 * (card.Body.html().size() + card.SearchText.size()) + 256;
  if (doc.Table) estimate += doc.Table->Rows.size() * 512;
  for (const ExportFile& file : files) estimate += file.Content.size() / 3 * 4 + 256;
  std::string page;
  page.reserve(estimate);
  pageLines lines(page);
  std::string title = Escape(doc.Title);
  lines.emplace_back("<!doctype html>");
  lines.emplace_back("<html lang=\"en\" data-show-ids=\"true\">");
  lines.emplace_back("<head>");
  lines.emplace_back("<meta charset=\"utf-8\">");
  lines.emplace_back("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
  lines.push_back("<title>" + title + "</title>");
  lines.push_back("<style>" + std::string(internal::pageStyle()) + "</style>");
  lines.emplace_back("</head>");
  lines.emplace_back("<body data-tessal-browser-view=\"true\">");
  lines.emplace_back("<main>");
  lines.push_back("<header><p class=\"eyebrow\">Tessal rendered view</p><h1>" + title + "</h1></header>");
  lines.emplace_back("<section class=\"summary\" aria-label=\"View summary\">");
  lines.emplace_back("<dl>");
  lines.push_back("<dt>Authority</dt><dd>" + Escape(doc.Authority) + "</dd>");
  for (const SummaryItem& item : doc.SummaryItems) {
    lines.push_back("<dt>" + Escape(item.Label) + "</dt><dd>" + item.Value.html() + "</dd>");
  }
  lines.emplace_back("</dl>");
  lines.emplace_back("</section>");
  hierarchyBlock(lines, doc.HierarchySections);
  controlsBlock(lines, doc);
  if (downloadsAt != nullptr) *downloadsAt = page.size();
  downloadsBlock(lines, files);
  std::string count = std::to_string(doc.Cards.size());
  lines.push_back("<p class=\"result-count\"><span id=\"tessal-visible-count\">" + count + "</span> of " + count +
                  " records shown</p>");
  cardsBlock(lines, doc.Cards);
  if (doc.Table) tableBlock(lines, *doc.Table);
  lines.emplace_back("<section class=\"non-claims\" aria-label=\"View non-claims\">");
  lines.emplace_back("<h2>View Non-Claims</h2>");
  lines.push_back(ListOrNone(doc.NonClaims, false).html());
  lines.emplace_back("</section>");
  lines.emplace_back("</main>");
  lines.push_back("<script>" + std::string(internal::pageScript()) + "</script>");
  lines.emplace_back("</body>");
  lines.emplace_back("</html>");
  return page;
}

}  // namespace

std::string HTML(const Document& doc) { return writePage(doc, doc.ExportFiles, nullptr); }

std::string HTMLWithOwnCopy(const Document& doc, std::string_view label, std::string_view fileName) {
  // The page without downloads holds one empty line where the downloads block
  // goes; the page with them is that page with the block written in its place.
  size_t at = 0;
  std::string plain = writePage(doc, {}, &at);
  std::vector<ExportFile> files = doc.ExportFiles;
  files.push_back({std::string(label), std::string(fileName), plain});
  std::string downloads;
  pageLines lines(downloads);
  downloadsBlock(lines, files);
  std::string page;
  page.reserve(plain.size() + downloads.size());
  page.append(plain, 0, at);
  page += downloads;
  page.append(plain, at + 1);  // past the empty line
  return page;
}

}  // namespace corvane::browserdoc
