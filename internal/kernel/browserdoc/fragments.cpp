#include <algorithm>

#include "internal/kernel/browserdoc/text.h"

namespace corvane::browserdoc {
namespace {

using internal::FragmentMaker;

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// Returns the opening line, one line per fragment and the closing line.
Fragment block(std::string open, const std::vector<Fragment>& fragments, std::string close) {
  std::vector<std::string> lines{std::move(open)};
  for (const Fragment& f : fragments) lines.push_back(f.html());
  lines.push_back(std::move(close));
  return FragmentMaker::Make(joinLines(lines));
}

}  // namespace

Fragment Text(std::string_view text) { return FragmentMaker::Make(Escape(text)); }

Fragment Code(std::string_view text) { return FragmentMaker::Make("<code>" + Escape(text) + "</code>"); }

Fragment Concat(const std::vector<Fragment>& fragments) {
  std::vector<std::string> lines;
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
  for (const DefinitionItem& item : items) {
    lines.push_back("<dt>" + Escape(item.Label) + "</dt><dd>" + item.Value.html() + "</dd>");
  }
  lines.push_back("</dl>");
  return FragmentMaker::Make(joinLines(lines));
}

Fragment Details(std::string_view summary, const std::vector<Fragment>& fragments) {
  return block("<details><summary>" + Escape(summary) + "</summary>", fragments, "</details>");
}

Fragment Section(std::string_view title, const std::vector<Fragment>& fragments) {
  std::vector<Fragment> withTitle{FragmentMaker::Make("<h3>" + Escape(title) + "</h3>")};
  withTitle.insert(withTitle.end(), fragments.begin(), fragments.end());
  return block("<section class=\"scenario-block\">", withTitle, "</section>");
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
