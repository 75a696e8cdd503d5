// The entry points: the input kind picks the view, the record's kind picks the
// renderer.
#include "internal/command/requirementproofview/internal.h"
#include "internal/command/requirementproofview/requirementproofview.h"

namespace corvane::requirementproofview {
namespace {

json::Value build(const json::Value& raw, const Options& options) {
  return IsCompact(raw) ? compactView(raw, options) : structuredView(raw, options);
}

// Looks at the built record, which carries a view kind instead of the input's keys; a missing or
// mistyped kind reads as "" and selects the structured renderer.
bool isCompactRecord(const json::Value& record) { return stringValue(record, "viewKind") == compactViewKind; }

}  // namespace

// One of these keys is enough, whatever its value: an object holding just "contract_id" goes to
// compact admission and gets its errors there. A non-object counts as structured, so that path
// reports it.
bool IsCompact(const json::Value& raw) {
  if (!raw.IsObject()) return false;
  for (const char* key : {"authority_state", "binding_columns", "contract_id", "contract_kind", "normalization_profile",
                          "schema_version", "surface_columns", "witness_columns"})
    if (raw.Find(key) != nullptr) return true;
  return false;
}

std::vector<std::string> ScopeChoices() { return {"graph", "slice"}; }

json::Value BuildJSON(const json::Value& raw, const Options& options) { return build(raw, options); }

std::string BuildMarkdown(const json::Value& raw, const Options& options) {
  json::Value record = build(raw, options);
  return (isCompactRecord(record) ? compactMarkdown(record) : markdown(record)) + "\n";
}

// Both pages render from the admitted input itself, not from the record.
std::string BuildHTML(const json::Value& raw, const Options& options) {
  if (IsCompact(raw)) return compactHTML(raw, options);
  return html(structuredInput(raw, options));
}

void WriteHTML(const json::Value& raw, const Options& options, const std::function<void(std::string_view)>& write) {
  if (IsCompact(raw)) {
    writeCompactHTML(raw, options, write);
    return;
  }
  // The page makes its table rows from the model while it is written. The temporary model lives
  // until the end of this full expression, so it outlasts the write; a page kept beyond this
  // statement would dangle.
  browserdoc::WriteHTML(htmlPage(structuredInput(raw, options)), write);
}

void WriteHTML(json::Value&& raw, const Options& options, const std::function<void(std::string_view)>& write) {
  if (IsCompact(raw)) {
    // The same document is passed twice, to be read and to be emptied once it is no longer needed,
    // so raw must not be read after this call.
    writeCompactHTML(raw, options, write, &raw);
    return;
  }
  browserdoc::WriteHTML(htmlPage(structuredInput(raw, options, &raw)), write);
}

BrowserDocument BuildBrowserDocument(const json::Value& raw, const Options& options) {
  if (IsCompact(raw)) return compactBrowserDocument(raw, options);
  BrowserDocument doc;
  // Admitted once; the record and the page both read this model.
  structuredModel model = structuredInput(raw, options);
  doc.Record = structuredRecord(model);
  doc.HTML = html(model);
  return doc;
}

}  // namespace corvane::requirementproofview
