// Admission of the manifest records and the derived workspace facts.
#include "internal/command/workspacemanifestfacts/workspacemanifestfacts.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::workspacemanifestfacts {
namespace {

constexpr std::string_view kInputKeys[] = {"dependencyFields", "nonClaims", "packages",
                                           "projectionId",     "root",      "schemaVersion"};
constexpr std::string_view kRecordKeys[] = {"dirName", "manifest", "manifestPath", "packageDir"};
constexpr std::string_view kFixedNonClaims[] = {
    "Workspace manifest facts do not scan repositories or read package files.",
    "Workspace manifest facts do not interpret package-manager policy, dependency version policy, script policy, "
    "lockfile freshness, CI scheduling, or merge approval.",
    "Workspace manifest facts are derived only from caller-provided manifest records."};

struct Script {
  std::string Name;
  std::string Command;
};

struct DependencyRef {
  std::string Field;
  std::string Name;
  std::string Version;
};

struct ManifestRecord {
  std::string DirName;
  std::string Name;
  std::vector<Script> Scripts;
  std::vector<DependencyRef> DependencyRefs;
  std::string ManifestPath;
  std::string PackageDir;
};

// A manifest text: trimmed, non-empty, not secret-like and free of C0 and C1
// control characters.
std::string manifestScalarText(const json::Value& raw, const std::string& context) {
  std::string text = admit::NonEmptyText(raw, context);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) errors::Fail("%s must not contain control characters", {context});
  }
  return text;
}

std::optional<std::string> firstDuplicate(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  auto it = std::adjacent_find(items.begin(), items.end());
  if (it == items.end()) return std::nullopt;
  return *it;
}

std::vector<std::string> sortedRuleIDs(const json::Value& raw, const std::string& context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<std::string> items;
  items.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) items.push_back(admit::RuleID(item, context));
  return admit::PreserveSortedText(std::move(items), context, false);
}

// `fields` is sorted and unique. Every step walks the manifest's own keys and
// looks each up in `fields`, so a manifest costs its own size however many
// fields the input lists.
void admitManifest(const json::Value& raw, const std::string& m, const std::vector<std::string>& fields,
                   ManifestRecord& record) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {m});
  const json::Object& object = raw.AsObject();
  auto isField = [&](std::string_view key) { return std::binary_search(fields.begin(), fields.end(), key); };
  for (const auto& [key, value] : object) {
    if (key == "name" || key == "scripts" || isField(key)) continue;
    // KnownKeys words the refusal, listing every unsupported key.
    std::vector<std::string> allowed = {"name", "scripts"};
    allowed.insert(allowed.end(), fields.begin(), fields.end());
    admit::KnownKeys(object, allowed, m);
  }
  record.Name = manifestScalarText(admit::Member(object, "name"), m + " name");

  const json::Value& scripts = admit::Member(object, "scripts");
  if (!scripts.IsNull()) {
    const std::string s = m + " scripts";
    if (!scripts.IsObject()) errors::Fail("%s must be an object", {s});
    std::set<std::string, std::less<>> names;
    for (const auto& [name, command] : scripts.AsObject()) {
      Script entry{manifestScalarText(json::Value(name), s + " name"), manifestScalarText(command, s + " command")};
      if (!names.insert(entry.Name).second) errors::Fail("%s script name must be unique: %s", {s, entry.Name});
      record.Scripts.push_back(std::move(entry));
    }
    std::sort(record.Scripts.begin(), record.Scripts.end(),
              [](const Script& a, const Script& b) { return a.Name < b.Name; });
  }

  // The object's keys ascend bytewise like `fields`, so its dependency maps
  // are read in `fields` order; a listed field the manifest lacks reads as null.
  for (const auto& [field, map] : object) {
    if (!isField(field) || map.IsNull()) continue;
    const std::string f = m + " " + field;
    if (!map.IsObject()) errors::Fail("%s must be an object", {f});
    std::set<std::string, std::less<>> names;
    for (const auto& [name, version] : map.AsObject()) {
      DependencyRef ref{field, manifestScalarText(json::Value(name), f + " name"),
                        manifestScalarText(version, f + " version")};
      if (!names.insert(ref.Name).second) errors::Fail("%s dependency name must be unique: %s", {f, ref.Name});
      record.DependencyRefs.push_back(std::move(ref));
    }
  }
  std::sort(record.DependencyRefs.begin(), record.DependencyRefs.end(),
            [](const DependencyRef& a, const DependencyRef& b) {
              // No part holds a NUL: in turn, as their joined texts would order.
              return std::tie(a.Field, a.Name, a.Version) < std::tie(b.Field, b.Name, b.Version);
            });
}

ManifestRecord admitManifestRecord(const json::Value& raw, const std::string& c, bool dirNameRequired,
                                   const std::vector<std::string>& fields) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {c});
  const json::Object& object = raw.AsObject();
  admit::KnownKeys(object, kRecordKeys, c);
  ManifestRecord record;
  record.ManifestPath = admit::RepoPathText(admit::Member(object, "manifestPath"), c + " manifestPath");
  const json::Value& dirName = admit::Member(object, "dirName");
  if (!dirName.IsNull()) {
    record.DirName = admit::RuleID(dirName, c + " dirName");
  } else if (dirNameRequired) {
    errors::Fail("%s dirName must be provided", {c});
  }
  const json::Value& packageDir = admit::Member(object, "packageDir");
  if (!packageDir.IsNull()) record.PackageDir = admit::RepoPathText(packageDir, c + " packageDir");
  admitManifest(admit::Member(object, "manifest"), c + " manifest", fields, record);
  return record;
}

// A dependency edge between workspace packages, read in the records it joins.
struct Edge {
  std::string_view FromKind;  // "package" or "root"
  const ManifestRecord* From;
  const DependencyRef* Ref;
};

// The admitted records and what is derived from them: everything the facts
// object is written from. The records stay where they are once the edges
// point into them.
struct Facts {
  std::string ProjectionID;
  int64_t FieldCount = 0;
  ManifestRecord Root;
  std::vector<ManifestRecord> Packages;  // ascending by name
  std::vector<std::string> Names;        // ascending; unique
  std::vector<std::string> DirNames;     // ascending; unique
  // Per package, in the order of Packages: the places in Names of the
  // workspace packages it depends on, ascending and unique.
  std::vector<std::vector<uint32_t>> WorkspaceDependencies;
  std::vector<Edge> Edges;  // ascending by kind, from, to, field and version
  int64_t PackageRefCount = 0, PackageScriptCount = 0;
  json::List CallerNonClaims;  // the document's own values, in their admitted order
};

// Admits the document, released once admitted, and derives the facts.
void admitFacts(json::Value raw, Facts& f) {
  if (!raw.IsObject()) errors::Fail("workspace manifest facts input must be an object");
  const json::Object& object = raw.AsObject();
  admit::KnownKeys(object, kInputKeys, "workspace manifest facts input");
  admit::SchemaVersion(object, 1, "workspace manifest facts");
  f.ProjectionID = admit::RuleID(admit::Member(object, "projectionId"), "workspace manifest facts projectionId");
  std::vector<std::string> fields =
      sortedRuleIDs(admit::Member(object, "dependencyFields"), "workspace manifest facts dependencyFields");
  f.Root = admitManifestRecord(admit::Member(object, "root"), "workspace manifest facts root", false, fields);

  const json::Value& rawPackages = admit::Member(object, "packages");
  if (!rawPackages.IsList()) errors::Fail("workspace manifest facts packages must be an array");
  // Every list below has one entry per package: each is sized once.
  const size_t count = rawPackages.AsList().size();
  std::vector<ManifestRecord>& packages = f.Packages;
  packages.reserve(count);
  for (size_t i = 0; i < rawPackages.AsList().size(); ++i) {
    packages.push_back(admitManifestRecord(
        rawPackages.AsList()[i], errors::Format("workspace manifest facts package %d", {i + 1}), true, fields));
  }
  std::stable_sort(packages.begin(), packages.end(),
                   [](const ManifestRecord& a, const ManifestRecord& b) { return a.Name < b.Name; });
  std::vector<std::string> manifestPaths;
  f.Names.reserve(count);
  f.DirNames.reserve(count);
  manifestPaths.reserve(count);
  for (const ManifestRecord& p : packages) {
    f.Names.push_back(p.Name);
    f.DirNames.push_back(p.DirName);
    manifestPaths.push_back(p.ManifestPath);
  }
  if (auto d = firstDuplicate(f.Names)) errors::Fail("workspace manifest facts package name must be unique: %s", {*d});
  if (auto d = firstDuplicate(f.DirNames)) {
    errors::Fail("workspace manifest facts package dirName must be unique: %s", {*d});
  }
  if (auto d = firstDuplicate(std::move(manifestPaths))) {  // read no more
    errors::Fail("workspace manifest facts manifestPath must be unique: %s", {*d});
  }
  for (const ManifestRecord& p : packages) {
    if (p.ManifestPath == f.Root.ManifestPath) {
      errors::Fail("workspace manifest facts manifestPath must be unique: %s", {p.ManifestPath});
    }
  }
  // Moved out of the document, not copied: it goes next.
  if (auto nonClaims = raw.AsObject().find("nonClaims"); nonClaims != raw.AsObject().end()) {
    f.CallerNonClaims = admit::PreserveSortedTextValues(nonClaims->second, "workspace manifest facts nonClaims", false);
  } else {
    json::Value missing;
    admit::PreserveSortedTextValues(missing, "workspace manifest facts nonClaims", false);
  }
  // Admission is done and the records hold their own texts: the document and
  // the field names are released before the facts are derived and written.
  raw = json::Value();
  f.FieldCount = static_cast<int64_t>(fields.size());
  fields = {};

  // Names are sorted and unique, so they are also the lookup set.
  auto placeOf = [&](const std::string& name) -> std::optional<uint32_t> {
    auto at = std::lower_bound(f.Names.begin(), f.Names.end(), name);
    if (at == f.Names.end() || *at != name) return std::nullopt;
    return static_cast<uint32_t>(at - f.Names.begin());
  };
  for (const DependencyRef& d : f.Root.DependencyRefs) {
    if (placeOf(d.Name)) f.Edges.push_back({"root", &f.Root, &d});
  }
  f.WorkspaceDependencies.resize(packages.size());
  for (size_t i = 0; i < packages.size(); ++i) {
    const ManifestRecord& p = packages[i];
    f.PackageRefCount += static_cast<int64_t>(p.DependencyRefs.size());
    f.PackageScriptCount += static_cast<int64_t>(p.Scripts.size());
    std::vector<uint32_t>& deps = f.WorkspaceDependencies[i];
    for (const DependencyRef& d : p.DependencyRefs) {
      const std::optional<uint32_t> place = placeOf(d.Name);
      if (!place) continue;
      f.Edges.push_back({"package", &p, &d});
      deps.push_back(*place);
    }
    std::sort(deps.begin(), deps.end());
    deps.erase(std::unique(deps.begin(), deps.end()), deps.end());
    deps.shrink_to_fit();
  }
  // No text of an edge holds a NUL (manifest texts hold no control character),
  // so comparing the parts in turn orders the edges as their joined texts would.
  std::stable_sort(f.Edges.begin(), f.Edges.end(), [](const Edge& a, const Edge& b) {
    auto parts = [](const Edge& e) {
      return std::make_tuple(e.FromKind, std::string_view(e.From->Name), std::string_view(e.Ref->Name),
                             std::string_view(e.Ref->Field), std::string_view(e.Ref->Version));
    };
    return parts(a) < parts(b);
  });
  std::sort(f.DirNames.begin(), f.DirNames.end());
}

template <stablejson::Emitter E>
void emitScripts(E& e, const ManifestRecord& r) {
  e.BeginList();
  for (const Script& s : r.Scripts) {
    e.BeginObject();
    e.Key("command");
    e.Text(s.Command);
    e.Key("name");
    e.Text(s.Name);
    e.EndObject();
  }
  e.EndList();
}

template <stablejson::Emitter E>
void emitRefs(E& e, const ManifestRecord& r) {
  e.BeginList();
  for (const DependencyRef& d : r.DependencyRefs) {
    e.BeginObject();
    e.Key("field");
    e.Text(d.Field);
    e.Key("name");
    e.Text(d.Name);
    e.Key("version");
    e.Text(d.Version);
    e.EndObject();
  }
  e.EndList();
}

template <stablejson::Emitter E>
void emitNames(E& e, const Facts& f, const std::vector<uint32_t>& places) {
  e.BeginList();
  for (uint32_t place : places) e.Text(f.Names[place]);
  e.EndList();
}

template <stablejson::Emitter E>
void emitSource(E& e, const ManifestRecord& r, bool package) {
  e.BeginObject();
  if (package) {
    e.Key("dirName");
    e.Text(r.DirName);
  }
  e.Key("manifestPath");
  e.Text(r.ManifestPath);
  e.Key("name");
  e.Text(r.Name);
  e.Key("packageDir");
  e.Text(r.PackageDir);
  e.EndObject();
}

// The "tessal.workspace-manifest-facts" object, its members in key order.
// Every package appears in four lists, each written from its record.
template <stablejson::Emitter E>
void emitFacts(E& e, const Facts& f) {
  e.BeginObject();
  e.Key("changedPackagePlanPackages");
  e.BeginList();
  for (size_t i = 0; i < f.Packages.size(); ++i) {
    e.BeginObject();
    e.Key("dirName");
    e.Text(f.Packages[i].DirName);
    e.Key("name");
    e.Text(f.Packages[i].Name);
    e.Key("workspaceDependencies");
    emitNames(e, f, f.WorkspaceDependencies[i]);
    e.EndObject();
  }
  e.EndList();
  e.Key("diagnostics");
  e.BeginList();
  e.EndList();
  e.Key("knownPackageNames");
  stablejson::EmitTexts(e, f.Names);
  e.Key("manifestSources");
  e.BeginObject();
  e.Key("packages");
  e.BeginList();
  for (const ManifestRecord& p : f.Packages) emitSource(e, p, true);
  e.EndList();
  e.Key("root");
  emitSource(e, f.Root, false);
  e.EndObject();
  // The fixed sentences first, then the caller's in their admitted order.
  e.Key("nonClaims");
  e.BeginList();
  for (std::string_view claim : kFixedNonClaims) e.Text(claim);
  for (const json::Value& claim : f.CallerNonClaims) e.Text(claim.AsString());
  e.EndList();
  e.Key("packageUniverse");
  e.BeginObject();
  e.Key("packageDirNames");
  stablejson::EmitTexts(e, f.DirNames);
  e.Key("packageNames");
  stablejson::EmitTexts(e, f.Names);
  e.Key("rootPackageName");
  e.Text(f.Root.Name);
  e.Key("workspaceDependencyEdges");
  e.BeginList();
  for (const Edge& edge : f.Edges) {
    e.BeginObject();
    e.Key("field");
    e.Text(edge.Ref->Field);
    e.Key("fromKind");
    e.Text(edge.FromKind);
    e.Key("fromName");
    e.Text(edge.From->Name);
    e.Key("toName");
    e.Text(edge.Ref->Name);
    e.Key("version");
    e.Text(edge.Ref->Version);
    e.EndObject();
  }
  e.EndList();
  e.EndObject();
  e.Key("packages");
  e.BeginList();
  for (const ManifestRecord& p : f.Packages) {
    e.BeginObject();
    e.Key("dependencyRefs");
    emitRefs(e, p);
    e.Key("dirName");
    e.Text(p.DirName);
    e.Key("name");
    e.Text(p.Name);
    e.Key("scripts");
    emitScripts(e, p);
    e.EndObject();
  }
  e.EndList();
  e.Key("projectionId");
  e.Text(f.ProjectionID);
  e.Key("reportId");
  e.Text(f.ProjectionID);
  e.Key("reportKind");
  e.Text(ReportKind);
  e.Key("root");
  e.BeginObject();
  e.Key("dependencyRefs");
  emitRefs(e, f.Root);
  e.Key("name");
  e.Text(f.Root.Name);
  e.Key("scripts");
  emitScripts(e, f.Root);
  e.EndObject();
  e.Key("schemaVersion");
  e.Integer(1);
  e.Key("shardPartitionPackages");
  e.BeginList();
  for (size_t i = 0; i < f.Packages.size(); ++i) {
    e.BeginObject();
    e.Key("name");
    e.Text(f.Packages[i].Name);
    e.Key("workspaceDependencies");
    emitNames(e, f, f.WorkspaceDependencies[i]);
    e.EndObject();
  }
  e.EndList();
  e.Key("state");
  e.Text("passed");
  e.Key("summary");
  e.BeginObject();
  e.Key("dependencyFieldCount");
  e.Integer(f.FieldCount);
  e.Key("packageCount");
  e.Integer(static_cast<int64_t>(f.Packages.size()));
  e.Key("packageDependencyRefCount");
  e.Integer(f.PackageRefCount);
  e.Key("packageScriptCount");
  e.Integer(f.PackageScriptCount);
  e.Key("rootDependencyRefCount");
  e.Integer(static_cast<int64_t>(f.Root.DependencyRefs.size()));
  e.Key("rootScriptCount");
  e.Integer(static_cast<int64_t>(f.Root.Scripts.size()));
  e.Key("workspaceDependencyEdgeCount");
  e.Integer(static_cast<int64_t>(f.Edges.size()));
  e.EndObject();
  e.EndObject();
}

}  // namespace

report::Output Build(json::Value raw) {
  Facts facts;
  admitFacts(std::move(raw), facts);
  stablejson::ValueEmitter e;
  emitFacts(e, facts);
  return {e.Done(), 0};
}

int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  Facts facts;
  admitFacts(std::move(input), facts);
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitFacts(e, facts);
  e.Finish();
  return 0;
}

}  // namespace corvane::workspacemanifestfacts
