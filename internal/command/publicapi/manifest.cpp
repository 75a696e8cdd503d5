// Admission of the caller's public API manifest: entries, their export
// conditions and their declared names. No file is read here.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/command/publicapi/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"

namespace corvane::publicapi {
namespace {

// Builds the label as an owned string. Callers pass the temporary straight on as a view, which
// stays valid because a temporary lives to the end of the full call expression.
std::string suffixed(std::string_view context, std::string_view suffix) {
  std::string out(context);
  out.append(suffix);
  return out;
}

// Compares neighbours only, which is enough for a strictly ascending list: `>=` refuses a step
// down and a repeat alike. Lists of zero or one item pass.
void assertSortedUnique(const std::vector<std::string>& items, std::string_view context) {
  for (size_t i = 1; i < items.size(); ++i) {
    if (items[i - 1] >= items[i]) errors::Fail("%s must be sorted and unique", {context});
  }
}

// The member `key` of `in` for taking apart, or null when it is absent (read
// as JSON null, like admit::Member).
json::Value takenMember(json::Object& in, std::string_view key) {
  // The key stays in the object with a moved-from value behind it, so a member can be taken once
  // and must not be read through `in` afterwards.
  auto it = in.find(key);
  if (it == in.end()) return json::Value();
  return std::move(it->second);
}

// Returns the list itself, each item trimmed in place: the list of names
// costs no second copy of its texts.
json::List requiredSortedStringArray(json::Value raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be a string array", {context});
  json::List items = std::move(raw.AsList());
  for (json::Value& item : items) {
    std::string text = admit::NonEmptyText(item, context);
    // Stores the text back only when trimming changed it, so an item that is already trimmed keeps
    // its own storage.
    if (text != item.AsString()) item = json::Value(std::move(text));
  }
  // Runs after the trimming loop, so order is judged on the final texts: ["a", " a"] becomes a, a
  // and is refused as a repeat. The merge walk that compares exports later depends on this strict
  // order.
  for (size_t i = 1; i < items.size(); ++i) {
    if (items[i - 1].AsString() >= items[i].AsString()) errors::Fail("%s must be sorted and unique", {context});
  }
  return items;
}

std::vector<exportCondition> exportConditions(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  const json::List& list = raw.AsList();
  if (list.empty()) errors::Fail("%s must be a non-empty array", {context});
  std::vector<exportCondition> out;
  std::vector<std::string> names;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string item = errors::Format("%s[%d]", {context, i});
    if (!list[i].IsObject()) errors::Fail("%s must be an object", {item});
    const json::Object& in = list[i].AsObject();
    admit::KnownKeys(in, {"condition", "path", "sourcePath"}, item);
    exportCondition c;
    c.Condition = admit::NonEmptyText(admit::Member(in, "condition"), suffixed(item, ".condition"));
    c.Path = admit::NonEmptyText(admit::Member(in, "path"), suffixed(item, ".path"));
    const std::string sourceContext = suffixed(item, ".sourcePath");
    c.SourcePath = admit::RepoPathText(admit::Member(in, "sourcePath"), sourceContext);
    requireTypeScriptSourceExtension(c.SourcePath, sourceContext);
    // Copies the name before the next line moves `c` away; swapping the two lines would collect
    // moved-from names.
    names.push_back(c.Condition);
    out.push_back(std::move(c));
  }
  // Checked after the loop, so a malformed item is reported ahead of a wrong order.
  assertSortedUnique(names, suffixed(context, " conditions"));
  return out;
}

// Takes `raw` as mutable because the three name lists are moved out of it, while the other fields
// are read through admit. The first check to fail throws, so the order of the statements decides
// which violation a caller sees.
entry manifestEntry(json::Value& raw, std::string_view context) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {context});
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in,
                   {"deniedExportKeys", "exportConditions", "exportKey", "packageManifestPath", "packageName",
                    "runtimeExports", "typeExports"},
                   context);
  entry e;
  e.ExportConditions = exportConditions(admit::Member(in, "exportConditions"), suffixed(context, ".exportConditions"));
  json::Value denied = takenMember(in, "deniedExportKeys");
  // An absent key and an explicit null both arrive here as null and leave the list empty. The two
  // export lists below have no such test, so for them null fails as "must be a string array".
  if (!denied.IsNull()) {
    e.DeniedExportKeys = requiredSortedStringArray(std::move(denied), suffixed(context, ".deniedExportKeys"));
  }
  e.RuntimeExports = requiredSortedStringArray(takenMember(in, "runtimeExports"), suffixed(context, ".runtimeExports"));
  e.TypeExports = requiredSortedStringArray(takenMember(in, "typeExports"), suffixed(context, ".typeExports"));
  e.PackageName = admit::NonEmptyText(admit::Member(in, "packageName"), suffixed(context, ".packageName"));
  e.PackageManifestPath =
      admit::RepoPathText(admit::Member(in, "packageManifestPath"), suffixed(context, ".packageManifestPath"));
  const size_t slash = e.PackageManifestPath.rfind('/');
  const std::string_view last = slash == std::string::npos ? std::string_view(e.PackageManifestPath)
                                                           : std::string_view(e.PackageManifestPath).substr(slash + 1);
  // Compares the last path element exactly, case included: "pkg/Package.json" is refused, and a
  // bare "package.json" at the repository root is accepted.
  if (last != "package.json") errors::Fail("%s.packageManifestPath must identify package.json", {context});
  e.ExportKey = admit::NonEmptyText(admit::Member(in, "exportKey"), suffixed(context, ".exportKey"));
  return e;
}

}  // namespace

void requireTypeScriptSourceExtension(std::string_view path, std::string_view context) {
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = last.rfind('.');
  // Only the text from the last dot of the last element counts: "index.d.ts" gives ".ts" and
  // passes, "index.tsx" gives ".tsx" and fails, and "src.ts/readme" has no dot after its slash, so
  // it fails too.
  std::string extension = dot == std::string_view::npos ? std::string() : std::string(last.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  if (extension != ".ts" && extension != ".mts" && extension != ".cts") {
    errors::Fail("%s must identify a non-JSX TypeScript source (.ts, .mts, or .cts)", {context});
  }
}

std::vector<entry> admitManifest(json::Value&& raw, std::string_view machineContract) {
  if (!raw.IsObject()) throw errors::Error("TypeScript public API manifest must be an object");
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in, {"entries", "machineContract", "schemaVersion"}, "TypeScript public API manifest");
  admit::SchemaVersion(in, 1, "TypeScript public API manifest");
  const json::Value& contract = admit::Member(in, "machineContract");
  if (!contract.IsString() || contract.AsString() != machineContract) {
    errors::Fail("TypeScript public API manifest machineContract must be %s", {machineContract});
  }
  json::Value& entries = in["entries"];
  if (!entries.IsList()) throw errors::Error("TypeScript public API manifest entries must be an array");
  // The count is tested before an entry is looked at, so an oversized list is refused for its size
  // even when its first element is malformed.
  if (entries.AsList().size() > maxManifestEntries) {
    errors::Fail("TypeScript public API manifest exceeds the %d-entry limit", {maxManifestEntries});
  }
  std::vector<entry> out;
  for (size_t i = 0; i < entries.AsList().size(); ++i) {
    // Entries are numbered from 1 in messages but export conditions from 0, as in "entry
    // #1.exportConditions[0]". The element is passed as mutable so that its lists can be moved
    // out.
    out.push_back(manifestEntry(entries.AsList()[i], errors::Format("public API manifest entry #%d", {i + 1})));
  }
  return out;
}

}  // namespace corvane::publicapi
