// The whole record of a streamed coverage view, written as it is made: the
// record's own members, with the plain command rows, their diagnostics and
// their classifications merged into their lists in order.
#include <string>
#include <string_view>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcoverageview {
namespace {

// Emits the row of a command that no test references.
template <stablejson::Emitter E>
void emitPlainRow(E& e, std::string_view id, bool advisory) {
  e.BeginObject();
  e.Key("commandId");
  e.Text(id);
  e.Key("coverageState");
  e.Text(missingCommandState);
  e.Key("failures");
  e.BeginList();
  if (!advisory) e.Text(plainCommandRows::diagnostic(id));
  e.EndList();
  e.Key("testIds");
  e.BeginList();
  e.EndList();
  e.Key("tests");
  e.BeginList();
  e.EndList();
  e.EndObject();
}

// Emits the classification of a plain row's diagnostic `text`.
template <stablejson::Emitter E>
void emitPlainClassification(E& e, std::string_view text, bool advisory) {
  e.BeginObject();
  e.Key("classificationId");
  e.Text(diagnosticClassID(text));
  e.Key("diagnostic");
  e.Text(text);
  e.Key("severity");
  e.Text(advisory ? "warning" : "failure");
  e.EndObject();
}

// Emits the items of `held` and one item for each plain id, in the order of
// `heldFirst(item, id)` (whether the held item goes before the plain id's).
template <stablejson::Emitter E, typename HeldFirst, typename EmitPlain>
void emitMerged(E& e, const json::List& held, const plainCommandRows& plain, HeldFirst heldFirst, EmitPlain emitPlain) {
  e.BeginList();
  size_t h = 0;
  plain.forEach([&](std::string_view id) {
    while (h < held.size() && heldFirst(held[h], id)) e.Value(held[h++]);
    emitPlain(id);
  });
  while (h < held.size()) e.Value(held[h++]);
  e.EndList();
}

template <stablejson::Emitter E>
void emitWholeRecord(E& e, const json::Value& record, const plainCommandRows& plain) {
  const std::string_view diagnosticsKey = plain.Advisory ? "warnings" : "failures";
  const std::string_view classificationsKey = plain.Advisory ? "warningClassifications" : "failureClassifications";
  const std::string& plainClass = diagnosticClassID(plainCommandRows::diagnostic(""));
  std::string text;  // the diagnostic of the plain id at hand, its buffer kept from one to the next
  auto diagnosticOf = [&](std::string_view id) -> const std::string& {
    text.assign(missingCommandState);
    text += ':';
    text += id;
    return text;
  };
  e.BeginObject();
  for (const auto& [key, value] : record.AsObject()) {
    e.Key(key);
    if (key == "commandCoverage") {
      emitMerged(
          e, value.AsList(), plain,
          [](const json::Value& row, std::string_view id) { return textView(row.Find("commandId")) < id; },
          [&](std::string_view id) { emitPlainRow(e, id, plain.Advisory); });
    } else if (key == diagnosticsKey) {
      emitMerged(
          e, value.AsList(), plain,
          [&](const json::Value& item, std::string_view id) { return textView(&item) < diagnosticOf(id); },
          [&](std::string_view id) { e.Text(diagnosticOf(id)); });
    } else if (key == classificationsKey) {
      // Ordered by class id, then by the diagnostic's text.
      emitMerged(
          e, value.AsList(), plain,
          [&](const json::Value& item, std::string_view id) {
            const std::string_view heldClass = textView(item.Find("classificationId"));
            if (heldClass != plainClass) return heldClass < plainClass;
            return textView(item.Find("diagnostic")) < diagnosticOf(id);
          },
          [&](std::string_view id) { emitPlainClassification(e, diagnosticOf(id), plain.Advisory); });
    } else {
      e.Value(value);
    }
  }
  e.EndObject();
}

}  // namespace

std::string plainCommandRows::diagnostic(std::string_view id) {
  std::string text(missingCommandState);
  text += ':';
  text += id;
  return text;
}

size_t plainCommandRows::diagnosticCount(std::string_view severity) const {
  return (severity == "warning") == Advisory ? Count : 0;
}

void plainCommandRows::forEach(const std::function<void(std::string_view)>& visit) const {
  static const json::List none;
  const json::List& universe = Universe ? *Universe : none;
  auto p = Held.begin();
  auto u = universe.begin();
  auto t = Tested.begin();
  while (p != Held.end() || u != universe.end()) {
    const bool fromHeld = u == universe.end() || (p != Held.end() && *p <= textView(u));
    const std::string_view id = fromHeld ? std::string_view(*p) : textView(u);
    if (fromHeld && u != universe.end() && textView(u) == id) ++u;
    if (fromHeld) {
      ++p;
    } else {
      ++u;
    }
    while (t != Tested.end() && *t < id) ++t;
    if (t != Tested.end() && *t == id) continue;
    visit(id);
  }
}

void writeStreamedJSON(const json::Value& record, const plainCommandRows& plain, std::string_view layout,
                       const std::function<void(std::string_view)>& write) {
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitWholeRecord(e, record, plain);
  e.Finish();
}

json::Value wholeRecord(const json::Value& record, const plainCommandRows& plain) {
  stablejson::ValueEmitter e;
  emitWholeRecord(e, record, plain);
  return e.Done();
}

}  // namespace corvane::requirementcoverageview
