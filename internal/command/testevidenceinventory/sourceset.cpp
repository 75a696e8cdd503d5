// Admission of a source-set inventory: the rows, the embedded source texts with
// their SHA-256 checks, each source admitted as a direct inventory, then the
// merge into one inventory that remembers where every entry came from.
#include <algorithm>
#include <map>

#include "internal/command/testevidenceinventory/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::testevidenceinventory {

namespace {

using admit::Member;
using errors::Format;

struct sourceRow {
  std::vector<std::string> NonClaims;
  std::string Path;
  std::string Role;
  std::string SHA256;
  std::string SourceID;
};

// The 64 hexadecimal digits of the digest reference.
std::string sha256Hex(std::string_view text) { return digest::SHA256BytesRef(text).substr(7); }

void assertExact(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                 std::string_view context) {
  if (actual != expected) errors::Fail("%s drift", {context});
}

std::vector<std::string> project(const std::vector<sourceRow>& rows, std::string sourceRow::*field) {
  std::vector<std::string> out;
  for (const sourceRow& r : rows) out.push_back(r.*field);
  std::sort(out.begin(), out.end());
  return out;
}

sourceRow admitSourceRow(const json::Value& raw, size_t position) {
  const int64_t n = static_cast<int64_t>(position + 1);
  if (!raw.IsList() || raw.AsList().size() != sourceSetColumns.size()) {
    errors::Fail("test evidence inventory source row #%d must use sourceColumns", {n});
  }
  const json::List& cells = raw.AsList();
  sourceRow row;
  row.SourceID = admit::RuleID(cells[0], Format("test evidence inventory source row #%d.source_id", {n}));
  const std::string base = "test evidence inventory source " + row.SourceID;
  const std::string pathContext = base + ".path";
  row.Path = admit::RepoPathText(cells[1], pathContext);
  row.SHA256 = admit::LowercaseSHA256(cells[2], base + ".sha256");
  row.Role = admit::Enum(cells[3], sourceRoles, base + ".role");
  row.NonClaims = sortedText(cells[4], base + ".non_claims", false);
  return row;
}

std::vector<sourceRow> admitSourceRows(const json::Value& raw) {
  if (!raw.IsList() || raw.AsList().empty()) {
    errors::Fail("test evidence inventory source set sources must be a non-empty array");
  }
  std::vector<sourceRow> rows;
  const json::List& items = raw.AsList();
  for (size_t i = 0; i < items.size(); ++i) rows.push_back(admitSourceRow(items[i], i));
  admit::PreserveSortedText(project(rows, &sourceRow::SourceID), "test evidence inventory source_id", false);
  admit::PreserveSortedPaths(project(rows, &sourceRow::Path), "test evidence inventory source path", false);
  std::sort(rows.begin(), rows.end(), [](const sourceRow& a, const sourceRow& b) { return a.SourceID < b.SourceID; });
  return rows;
}

std::map<std::string, std::string> admitSourceTexts(const json::Value& raw) {
  if (!raw.IsList()) errors::Fail("test evidence inventory sourceTexts must be an array");
  std::map<std::string, std::string> texts;
  const json::List& items = raw.AsList();
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string context = Format("test evidence inventory sourceText #%d", {static_cast<int64_t>(i + 1)});
    if (!items[i].IsObject()) errors::Fail("%s must be an object", {context});
    const json::Object& o = items[i].AsObject();
    admit::KnownKeys(o, {"path", "text"}, context);
    const std::string pathContext = context + ".path";
    std::string path = admit::RepoPathText(Member(o, "path"), pathContext);
    const json::Value& text = Member(o, "text");
    if (!text.IsString() || text.AsString().empty()) errors::Fail("%s.text must be non-empty text", {context});
    if (texts.count(path) != 0) errors::Fail("duplicate test evidence inventory source text path=%s", {path});
    texts.emplace(std::move(path), text.AsString());
  }
  return texts;
}

Inventory admitSourceInventoryText(const sourceRow& row, const std::string& text) {
  const std::string context = "test evidence inventory source " + row.SourceID;
  json::Value decoded;
  try {
    decoded = admission::DecodeJSONBytes(text, static_cast<int64_t>(text.size()) + 1);
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap(context + " invalid JSON: %w", e);
  }
  if (!decoded.IsObject()) errors::Fail("test evidence inventory source %s must be a JSON object", {row.SourceID});
  const json::Value& inner = unwrapInventory(decoded, context);
  const json::Value& authority = Member(inner, "authority");
  if (authority.IsString() && authority.AsString() == sourceSetAuthority) {
    errors::Fail("test evidence inventory source %s must not reference another source set", {row.SourceID});
  }
  Inventory inventory = admitDirectInventory(inner, context);
  if (!inventory.SourceID.empty()) {
    if (inventory.SourceID != row.SourceID) {
      errors::Fail("test evidence inventory source %s.sourceId must match source set id", {row.SourceID});
    }
  } else if (row.Role == "test_evidence_inventory_fragment") {
    errors::Fail("test evidence inventory source %s.sourceId must match fragment source_id", {row.SourceID});
  }
  return inventory;
}

}  // namespace

Inventory admitSourceSetInventory(const json::Object& document) {
  admit::KnownKeys(
      document, {"authority", "inventoryId", "nonClaims", "schemaVersion", "sourceColumns", "sources", "sourceTexts"},
      "test evidence inventory source set");
  admit::SchemaVersion(document, 1, "test evidence inventory source set", admit::VersionForm::numberText);
  Inventory inv;
  inv.Authority = std::string(sourceSetAuthority);
  inv.InventoryID = admit::RuleID(Member(document, "inventoryId"), "test evidence inventory source set inventoryId");
  constexpr std::string_view columnsContext = "test evidence inventory source set sourceColumns";
  assertExact(admit::TextArray(Member(document, "sourceColumns"), columnsContext, false), tableTexts(sourceSetColumns),
              columnsContext);
  const std::vector<sourceRow> rows = admitSourceRows(Member(document, "sources"));
  std::map<std::string, std::string> texts = admitSourceTexts(Member(document, "sourceTexts"));
  std::vector<std::string> nonClaims =
      sortedText(Member(document, "nonClaims"), "test evidence inventory source set nonClaims", false);

  for (const sourceRow& row : rows) {
    auto text = texts.find(row.Path);
    if (text == texts.end()) {
      errors::Fail("test evidence inventory source %s text is missing for %s", {row.SourceID, row.Path});
    }
    if (sha256Hex(text->second) != row.SHA256) {
      errors::Fail("test evidence inventory source %s sha256 drift", {row.SourceID});
    }
    Inventory source = admitSourceInventoryText(row, text->second);
    for (Entry& e : source.Entries) {
      inv.EntrySources.push_back({row.Path, row.SourceID, e.TestID});
      inv.Entries.push_back(std::move(e));
    }
    nonClaims.insert(nonClaims.end(), row.NonClaims.begin(), row.NonClaims.end());
    nonClaims.insert(nonClaims.end(), source.NonClaims.begin(), source.NonClaims.end());
    inv.InputPaths.push_back(row.Path);
  }
  const std::vector<std::string> rowPaths = project(rows, &sourceRow::Path);
  for (const auto& [path, text] : texts) {
    (void)text;
    if (!std::binary_search(rowPaths.begin(), rowPaths.end(), path)) {
      errors::Fail("test evidence inventory source text is not referenced by source set: %s", {path});
    }
  }
  std::stable_sort(inv.Entries.begin(), inv.Entries.end(),
                   [](const Entry& a, const Entry& b) { return a.TestID < b.TestID; });
  std::stable_sort(inv.EntrySources.begin(), inv.EntrySources.end(),
                   [](const EntrySourceMetadata& a, const EntrySourceMetadata& b) { return a.TestID < b.TestID; });
  admit::PreserveSortedText(entryIDs(inv.Entries), "test evidence inventory source set testIds", true);
  // Falsifier ids must be unique across the whole set, as they are within one
  // source: the merged inventory is one inventory to every later reader.
  admit::PreserveSortedText(falsifierIDs(inv.Entries), "test evidence inventory source set falsifierIds", true);
  std::sort(inv.InputPaths.begin(), inv.InputPaths.end());
  inv.NonClaims = sortedUnique(std::move(nonClaims));
  for (const sourceRow& row : rows)
    inv.SourceRows.push_back({row.NonClaims, row.Path, row.Role, row.SHA256, row.SourceID});
  inv.SourceCount = static_cast<int64_t>(rows.size());
  return inv;
}

}  // namespace corvane::testevidenceinventory
