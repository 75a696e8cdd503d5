// The JSON and Markdown of a view written as they are made, one element of the
// view's long list at a time: the record of a large input and its text were
// each many times the input.
#include "internal/command/requirementproofview/internal.h"
#include "internal/command/requirementproofview/requirementproofview.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementproofview {
namespace {

void withView(const json::Value& raw, const Options& options, const std::function<void(const streamedView&)>& use,
              json::Value* owned = nullptr) {
  if (IsCompact(raw)) {
    withCompactView(raw, options, use, owned);
  } else {
    withStructuredView(raw, options, use, owned);
  }
}

// The view record: the head's members in key order, its list member holding
// the view's elements, each made as it is emitted.
template <stablejson::Emitter E>
void emitView(E& e, const streamedView& view) {
  e.BeginObject();
  for (const auto& [key, member] : view.Head.AsObject()) {
    e.Key(key);
    if (key != view.ListKey) {
      e.Value(member);
      continue;
    }
    e.BeginList();
    for (size_t i = 0; i < view.Count; ++i) e.Value(view.Element(i));
    e.EndList();
  }
  e.EndObject();
}

// Writes what stablejson::MarshalLayout gives the view record, element by
// element. The head passes the writer's checks before the first piece.
void writeRecord(const streamedView& view, std::string_view layout,
                 const std::function<void(std::string_view)>& write) {
  stablejson::MarshalledSize(view.Head, layout);
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitView(e, view);
  e.Finish();
}

void writeLines(std::vector<std::string>& lines, stablejson::PieceBuffer& out) {
  for (const std::string& line : lines) {
    out.append(line);
    out.push_back('\n');
  }
  lines.clear();
}

}  // namespace

json::Value builtView(const streamedView& view) {
  stablejson::ValueEmitter e;
  emitView(e, view);
  return e.Done();
}

void WriteJSON(const json::Value& raw, const Options& options, std::string_view layout,
               const std::function<void(std::string_view)>& write) {
  withView(raw, options, [&](const streamedView& view) { writeRecord(view, layout, write); });
}

void WriteJSON(json::Value&& raw, const Options& options, std::string_view layout,
               const std::function<void(std::string_view)>& write) {
  withView(
      raw, options, [&](const streamedView& view) { writeRecord(view, layout, write); }, &raw);
}

void WriteMarkdown(const json::Value& raw, const Options& options, const std::function<void(std::string_view)>& write) {
  withView(raw, options, [&](const streamedView& view) {
    // The built text is the lines joined by line feeds, and one more line feed.
    stablejson::PieceBuffer out(write);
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
    out.Flush();
  });
}

}  // namespace corvane::requirementproofview
