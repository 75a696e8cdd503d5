// The JSON and Markdown of a view written as they are made, one element of the
// view's long list at a time: the record of a large input and its text were
// each many times the input.
#include "internal/command/requirementproofview/internal.h"
#include "internal/command/requirementproofview/requirementproofview.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementproofview {
namespace {

// Gathers small pieces and hands them on in pieces of about 64 KiB.
class pieceBuffer {
 public:
  explicit pieceBuffer(const std::function<void(std::string_view)>& write) : write_(write) {}
  void push_back(char c) { text_.push_back(c); }
  void append(std::string_view bytes) {
    text_.append(bytes);
    if (text_.size() >= kPiece) flush();
  }
  void flush() {
    if (text_.empty()) return;
    write_(text_);
    text_.clear();
  }

 private:
  static constexpr size_t kPiece = 64 * 1024;
  const std::function<void(std::string_view)>& write_;
  std::string text_;
};

void withView(const json::Value& raw, const Options& options, const std::function<void(const streamedView&)>& use) {
  if (IsCompact(raw)) {
    withCompactView(raw, options, use);
  } else {
    withStructuredView(raw, options, use);
  }
}

// Writes what stablejson::MarshalLayout gives the head with its list member
// holding the view's elements: members one by one, the list element by
// element, each element laid out as it stands at its depth.
void writeRecord(const streamedView& view, std::string_view layout,
                 const std::function<void(std::string_view)>& write) {
  if (layout != stablejson::kLayoutPretty && layout != stablejson::kLayoutCompact) {
    errors::Fail("unsupported JSON layout: %s", {layout});
  }
  stablejson::MarshalledSize(view.Head, layout);  // the writer's checks, before the first piece
  const bool pretty = layout == stablejson::kLayoutPretty;
  pieceBuffer out(write);
  const std::function<void(std::string_view)> sink = [&out](std::string_view bytes) { out.append(bytes); };
  const auto value = [&](const json::Value& v, int depth) {
    if (pretty) {
      stablejson::WritePrettyAt(v, depth, sink);
      return;
    }
    const std::string text = stablejson::MarshalLayout(v, stablejson::kLayoutCompact);
    out.append(std::string_view(text).substr(0, text.size() - 1));  // without its line feed
  };
  out.push_back('{');
  bool first = true;
  for (const auto& [key, member] : view.Head.AsObject()) {
    if (!first) out.push_back(',');
    first = false;
    if (pretty) out.append("\n  ");
    stablejson::AppendQuoted(out, key);
    out.append(pretty ? ": " : ":");
    if (key != view.ListKey) {
      value(member, 1);
      continue;
    }
    if (view.Count == 0) {
      out.append("[]");
      continue;
    }
    out.push_back('[');
    for (size_t i = 0; i < view.Count; ++i) {
      if (i > 0) out.push_back(',');
      if (pretty) out.append("\n    ");
      value(view.Element(i), 2);
    }
    if (pretty) out.append("\n  ");
    out.push_back(']');
  }
  if (pretty && !first) out.push_back('\n');
  out.append("}\n");
  out.flush();
}

void writeLines(std::vector<std::string>& lines, pieceBuffer& out) {
  for (const std::string& line : lines) {
    out.append(line);
    out.push_back('\n');
  }
  lines.clear();
}

}  // namespace

void WriteJSON(const json::Value& raw, const Options& options, std::string_view layout,
               const std::function<void(std::string_view)>& write) {
  withView(raw, options, [&](const streamedView& view) { writeRecord(view, layout, write); });
}

void WriteMarkdown(const json::Value& raw, const Options& options, const std::function<void(std::string_view)>& write) {
  withView(raw, options, [&](const streamedView& view) {
    // The built text is the lines joined by line feeds, and one more line feed.
    pieceBuffer out(write);
    std::vector<std::string> lines;
    if (view.Compact) {
      compactMarkdownHead(view.Head, view.Count, lines);
    } else {
      markdownHead(view.Head, view.Count, lines);
    }
    writeLines(lines, out);
    for (size_t i = 0; i < view.Count; ++i) {
      const json::Value element = view.Element(i);
      if (view.Compact) {
        compactMarkdownBinding(element, lines);
      } else {
        markdownRequirement(element, lines);
      }
      writeLines(lines, out);
    }
    markdownFooter(view.Head, lines);
    writeLines(lines, out);
    out.flush();
  });
}

}  // namespace corvane::requirementproofview
