/*
 * Builds the markup fragments of a page in two forms. One returns a Fragment holding the whole
 * text, and the Write functions push the same text through a sink, calling back for the parts by
 * index. Given the same parts, a Write function and its Fragment counterpart yield the same bytes,
 * so a change to the markup of one has to be made in the other. Plain text is escaped as it enters
 * a fragment, while markup that is already a fragment goes in unchanged.
 */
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
  // Counts one line feed per line, one more than is written. No lines give an empty string, and an
  // empty line still gets its separator.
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
  // These views own nothing: the caller's strings, temporaries included, last until block returns,
  // and joinLines has copied them by then.
  std::vector<std::string_view> lines;
  lines.reserve(fragments.size() + 3);
  lines.push_back(open);
  if (!title.empty()) lines.push_back(title);
  for (const Fragment& f : fragments) lines.push_back(f.html());
  lines.push_back(close);
  return FragmentMaker::Make(joinLines(lines));
}

std::string detailsOpening(std::string_view summary) { return "<details><summary>" + Escape(summary) + "</summary>"; }

constexpr std::string_view detailsClosing = "</details>";

}  // namespace

Fragment Text(std::string_view text) { return FragmentMaker::Make(Escape(text)); }

Fragment Code(std::string_view text) {
  std::string out;
  // 13 is the length of the two code tags. Escaping can lengthen the text past the reservation,
  // and the string then grows.
  out.reserve(text.size() + 13);
  out += "<code>";
  internal::appendEscaped(out, text);
  out += "</code>";
  return FragmentMaker::Make(std::move(out));
}

Fragment Concat(const std::vector<Fragment>& fragments) {
  std::vector<std::string_view> lines;
  lines.reserve(fragments.size());
  for (const Fragment& f : fragments) lines.push_back(f.html());
  return FragmentMaker::Make(joinLines(lines));
}

Fragment Heading(int level, std::string_view text) {
  // Any other level becomes 3, so 1 and 7 both give h3. This also keeps the level a single digit
  // for the character sum below.
  if (level != 2 && level != 3) level = 3;
  const char n = static_cast<char>('0' + level);
  std::string out;
  out.reserve(text.size() + 9);
  out += "<h";
  out += n;
  out += '>';
  internal::appendEscaped(out, text);
  out += "</h";
  out += n;
  out += '>';
  return FragmentMaker::Make(std::move(out));
}

Fragment DefinitionList(const std::vector<DefinitionItem>& items) {
  size_t size = 11;
  for (const DefinitionItem& item : items) size += item.Label.size() + item.Value.html().size() + 20;
  std::string out;
  out.reserve(size);
  out += "<dl>";
  for (const DefinitionItem& item : items) {
    out += "\n<dt>";
    internal::appendEscaped(out, item.Label);
    out += "</dt><dd>";
    out += item.Value.html();
    out += "</dd>";
  }
  out += "\n</dl>";
  return FragmentMaker::Make(std::move(out));
}

Fragment Details(std::string_view summary, const std::vector<Fragment>& fragments) {
  return block(detailsOpening(summary), "", fragments, detailsClosing);
}

void WriteConcat(size_t count, const std::function<void(size_t, const MarkupSink&)>& parts, const MarkupSink& write) {
  for (size_t i = 0; i < count; ++i) {
    // The line feed goes before each part but the first, as joinLines places it, so no parts write
    // nothing.
    if (i > 0) write("\n");
    parts(i, write);
  }
}

void WriteDetails(std::string_view summary, size_t count, const std::function<void(size_t, const MarkupSink&)>& parts,
                  const MarkupSink& write) {
  write(detailsOpening(summary));
  for (size_t i = 0; i < count; ++i) {
    write("\n");
    parts(i, write);
  }
  write("\n");
  write(detailsClosing);
}

void WriteSection(std::string_view title, size_t count, const std::function<void(size_t, const MarkupSink&)>& parts,
                  const MarkupSink& write) {
  write("<section class=\"scenario-block\">\n<h3>" + Escape(title) + "</h3>");
  for (size_t i = 0; i < count; ++i) {
    write("\n");
    parts(i, write);
  }
  write("\n</section>");
}

void WriteDefinitionList(size_t count, const std::function<std::string_view(size_t)>& label,
                         const std::function<void(size_t, const MarkupSink&)>& parts, const MarkupSink& write) {
  write("<dl>");
  for (size_t i = 0; i < count; ++i) {
    // The label is escaped into an owned string before the part's callback runs, and written first
    // because the part writes straight to the same sink.
    std::string open = "\n<dt>";
    internal::appendEscaped(open, label(i));
    open += "</dt><dd>";
    write(open);
    parts(i, write);
    write("</dd>");
  }
  write("\n</dl>");
}

void WriteListOrNone(size_t count, const std::function<std::string_view(size_t)>& text, bool code,
                     const MarkupSink& write) {
  if (count == 0) {
    write("none");
    return;
  }
  // The items go out in pieces of about this many bytes: few writes, and no
  // more than one piece held.
  constexpr size_t pieceBytes = 64 * 1024;
  std::string piece = "<ul>";
  for (size_t i = 0; i < count; ++i) {
    piece += code ? "<li><code>" : "<li>";
    internal::appendEscaped(piece, text(i));
    piece += code ? "</code></li>" : "</li>";
    // Checked only after a complete item, so a piece can exceed the limit by up to one item, and
    // no item is split. If the last item triggers the write, the final piece is just the closing
    // tag.
    if (piece.size() >= pieceBytes) {
      write(piece);
      piece.clear();
    }
  }
  piece += "</ul>";
  write(piece);
}

Fragment Section(std::string_view title, const std::vector<Fragment>& fragments) {
  // The title is wrapped before block tests it for emptiness, so an empty title still produces an
  // h3 line.
  return block("<section class=\"scenario-block\">", "<h3>" + Escape(title) + "</h3>", fragments, "</section>");
}

SummaryItem Summary(std::string_view label, std::string_view value, bool code) {
  // The label stays unescaped because the page escapes it when writing. Escaping it here would do
  // so twice.
  return SummaryItem{std::string(label), code ? Code(value) : Text(value)};
}

Cell TableCell(std::string_view key, std::string_view value, bool code) {
  // The key stays as given because the table matches it against the column's key by equality.
  return Cell{std::string(key), code ? Code(value) : Text(value)};
}

Filter NewFilter(std::string_view key, std::string_view label, std::vector<std::string> values) {
  // std::unique drops only neighbouring duplicates, so sorting must come first: b, a, b becomes a,
  // b, b and then a, b.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return Filter{internal::safeFilterKey(key), std::string(label), std::move(values)};
}

Fragment ListOrNone(const std::vector<std::string>& texts, bool code) {
  if (texts.empty()) return FragmentMaker::Make("none");
  size_t size = 9;
  // Each item adds 9 bytes for its li tags, or 22 with the code tags, before any growth from
  // escaping.
  for (const std::string& t : texts) size += t.size() + (code ? 22 : 9);
  std::string out;
  out.reserve(size);
  out += "<ul>";
  for (const std::string& t : texts) {
    out += code ? "<li><code>" : "<li>";
    internal::appendEscaped(out, t);
    out += code ? "</code></li>" : "</li>";
  }
  out += "</ul>";
  return FragmentMaker::Make(std::move(out));
}

}  // namespace corvane::browserdoc
