#include <algorithm>
#include <string_view>

#include "internal/kernel/browserdoc/text.h"

namespace corvane::browserdoc {
namespace {

using internal::FragmentMaker;

// Returns the lines joined with line feeds, in one string sized once. Nested
// fragments are joined as views, so each level copies its markup only once.
template <typename Lines>
std::string joinLines(const Lines& lines) {
  size_t size = 0;
  for (const auto& l : lines) size += std::string_view(l).size() + 1;
  std::string out;
  out.reserve(size);
  bool first = true;
  for (const auto& l : lines) {
    if (!first) out += '\n';
    first = false;
    out += std::string_view(l);
  }
  return out;
}

// Returns the opening line, one line per fragment and the closing line; a
// non-empty `title` line follows the opening line.
Fragment block(std::string_view open, std::string_view title, const std::vector<Fragment>& fragments,
               std::string_view close) {
  std::vector<std::string_view> lines;
  lines.reserve(fragments.size() + 3);
  lines.push_back(open);
  if (!title.empty()) lines.push_back(title);
  for (const Fragment& f : fragments) lines.push_back(f.html());
  lines.push_back(close);
  return FragmentMaker::Make(joinLines(lines));
}

}  // namespace

Fragment Text(std::string_view text) { return FragmentMaker::Make(Escape(text)); }

Fragment Code(std::string_view text) { return FragmentMaker::Make("<code>" + Escape(text) + "</code>"); }

Fragment Concat(const std::vector<Fragment>& fragments) {
  std::vector<std::string_view> lines;
  lines.reserve(fragments.size());
  for (const Fragment& f : fragments) lines.push_back(f.html());
  return FragmentMaker::Make(joinLines(lines));
}

Fragment Heading(int level, std::string_view text) {
  if (level != 2 && level != 3) level = 3;
  std::string n = std::to_string(level);
  return FragmentMaker::Make("<h" + n + ">" + Escape(text) + "</h" + n + ">");
}

Fragment DefinitionList(const std::vector<DefinitionItem>& items) {
  std::vector<std::string> lines{"<dl>"};
  lines.reserve(items.size() + 2);
  for (const DefinitionItem& item : items) {
    lines.push_back("<dt>" + Escape(item.Label) + "</dt><dd>" + item.Value.html() + "</dd>");
  }
  lines.push_back("</dl>");
  return FragmentMaker::Make(joinLines(lines));
}

Fragment Details(std::string_view summary, const std::vector<Fragment>& fragments) {
  return block("<details><summary>" + Escape(summary) + "</summary>", "", fragments, "</details>");
}

Fragment Section(std::string_view title, const std::vector<Fragment>& fragments) {
  return block("<section class=\"scenario-block\">", "<h3>" + Escape(title) + "</h3>", fragments, "</section>");
}

SummaryItem Summary(std::string_view label, std::string_view value, bool code) {
  return SummaryItem{std::string(label), code ? Code(value) : Text(value)};
}

Cell TableCell(std::string_view key, std::string_view value, bool code) {
  return Cell{std::string(key), code ? Code(value) : Text(value)};
}

Filter NewFilter(std::string_view key, std::string_view label, std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return Filter{internal::safeFilterKey(key), std::string(label), std::move(values)};
}

Fragment ListOrNone(const std::vector<std::string>& texts, bool code) {
  if (texts.empty()) return FragmentMaker::Make("none");
  std::string out = "<ul>";
  for (const std::string& t : texts) {
    out += code ? "<li><code>" + Escape(t) + "</code></li>" : "<li>" + Escape(t) + "</li>";
  }
  out += "</ul>";
  return FragmentMaker::Make(std::move(out));
}

}  // namespace corvane::browserdoc
