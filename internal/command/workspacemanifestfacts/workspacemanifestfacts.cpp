// Admission of the manifest records and the derived workspace facts.
#include "internal/command/workspacemanifestfacts/workspacemanifestfacts.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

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
  std::string key() const { return Field + '\0' + Name + '\0' + Version; }
};

struct ManifestRecord {
  std::string DirName;
  std::string Name;
  std::vector<Script> Scripts;
  std::vector<DependencyRef> DependencyRefs;
  std::string ManifestPath;
  std::string PackageDir;
};

struct Edge {
  std::string Field, FromKind, FromName, ToName, Version;
  std::string key() const { return FromKind + '\0' + FromName + '\0' + ToName + '\0' + Field + '\0' + Version; }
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
            [](const DependencyRef& a, const DependencyRef& b) { return a.key() < b.key(); });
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

json::List scriptsValue(const ManifestRecord& r) {
  json::List out;
  for (const Script& s : r.Scripts) out.push_back(json::Object{{"name", s.Name}, {"command", s.Command}});
  return out;
}

json::List refsValue(const ManifestRecord& r) {
  json::List out;
  for (const DependencyRef& d : r.DependencyRefs) {
    out.push_back(json::Object{{"field", d.Field}, {"name", d.Name}, {"version", d.Version}});
  }
  return out;
}

}  // namespace

report::Output Build(json::Value raw) {
  if (!raw.IsObject()) errors::Fail("workspace manifest facts input must be an object");
  const json::Object& object = raw.AsObject();
  admit::KnownKeys(object, kInputKeys, "workspace manifest facts input");
  admit::SchemaVersion(object, 1, "workspace manifest facts");
  const std::string projectionID =
      admit::RuleID(admit::Member(object, "projectionId"), "workspace manifest facts projectionId");
  std::vector<std::string> fields =
      sortedRuleIDs(admit::Member(object, "dependencyFields"), "workspace manifest facts dependencyFields");
  const ManifestRecord root =
      admitManifestRecord(admit::Member(object, "root"), "workspace manifest facts root", false, fields);

  const json::Value& rawPackages = admit::Member(object, "packages");
  if (!rawPackages.IsList()) errors::Fail("workspace manifest facts packages must be an array");
  // Every list below has one entry per package: each is sized once.
  const size_t count = rawPackages.AsList().size();
  std::vector<ManifestRecord> packages;
  packages.reserve(count);
  for (size_t i = 0; i < rawPackages.AsList().size(); ++i) {
    packages.push_back(admitManifestRecord(
        rawPackages.AsList()[i], errors::Format("workspace manifest facts package %d", {i + 1}), true, fields));
  }
  std::stable_sort(packages.begin(), packages.end(),
                   [](const ManifestRecord& a, const ManifestRecord& b) { return a.Name < b.Name; });
  std::vector<std::string> names, dirNames, manifestPaths;
  names.reserve(count);
  dirNames.reserve(count);
  manifestPaths.reserve(count);
  for (const ManifestRecord& p : packages) {
    names.push_back(p.Name);
    dirNames.push_back(p.DirName);
    manifestPaths.push_back(p.ManifestPath);
  }
  if (auto d = firstDuplicate(names)) errors::Fail("workspace manifest facts package name must be unique: %s", {*d});
  if (auto d = firstDuplicate(dirNames)) {
    errors::Fail("workspace manifest facts package dirName must be unique: %s", {*d});
  }
  if (auto d = firstDuplicate(std::move(manifestPaths))) {  // read no more
    errors::Fail("workspace manifest facts manifestPath must be unique: %s", {*d});
  }
  for (const ManifestRecord& p : packages) {
    if (p.ManifestPath == root.ManifestPath) {
      errors::Fail("workspace manifest facts manifestPath must be unique: %s", {p.ManifestPath});
    }
  }
  std::vector<std::string> callerNonClaims =
      admit::PreserveSortedTextArray(admit::Member(object, "nonClaims"), "workspace manifest facts nonClaims", false);
  // Admission is done and the records hold their own texts: the document and
  // the field names are released before the output, several times the input's
  // size, is built.
  raw = json::Value();
  const int64_t fieldCount = static_cast<int64_t>(fields.size());
  fields = {};

  // Names are unique, so the sorted list of names is also the lookup set.
  const std::vector<std::string>& packageNames = names;
  auto isWorkspace = [&](const std::string& name) {
    return std::binary_search(packageNames.begin(), packageNames.end(), name);
  };
  std::vector<Edge> edges;
  int64_t packageRefCount = 0, packageScriptCount = 0;
  for (const DependencyRef& d : root.DependencyRefs) {
    if (isWorkspace(d.Name)) edges.push_back({d.Field, "root", root.Name, d.Name, d.Version});
  }
  json::List packagesValue, sourcePackages, planPackages, shardPackages;
  packagesValue.reserve(count);
  sourcePackages.reserve(count);
  planPackages.reserve(count);
  shardPackages.reserve(count);
  for (ManifestRecord& p : packages) {
    packageRefCount += static_cast<int64_t>(p.DependencyRefs.size());
    packageScriptCount += static_cast<int64_t>(p.Scripts.size());
    std::vector<std::string> deps;
    for (const DependencyRef& d : p.DependencyRefs) {
      if (!isWorkspace(d.Name)) continue;
      edges.push_back({d.Field, "package", p.Name, d.Name, d.Version});
      deps.push_back(d.Name);
    }
    std::sort(deps.begin(), deps.end());
    deps.erase(std::unique(deps.begin(), deps.end()), deps.end());
    packagesValue.push_back(json::Object{
        {"name", p.Name}, {"dirName", p.DirName}, {"scripts", scriptsValue(p)}, {"dependencyRefs", refsValue(p)}});
    sourcePackages.push_back(json::Object{
        {"name", p.Name}, {"dirName", p.DirName}, {"manifestPath", p.ManifestPath}, {"packageDir", p.PackageDir}});
    planPackages.push_back(json::Object{
        {"name", p.Name}, {"dirName", p.DirName}, {"workspaceDependencies", admit::StringSliceToAny(deps)}});
    shardPackages.push_back(json::Object{{"name", p.Name}, {"workspaceDependencies", admit::StringSliceToAny(deps)}});
    // Its values are made: the record goes, so records and values are not both held.
    p = ManifestRecord();
  }
  // Each key is built once, not per comparison.
  std::vector<std::pair<std::string, size_t>> edgeOrder;
  edgeOrder.reserve(edges.size());
  for (size_t i = 0; i < edges.size(); ++i) edgeOrder.emplace_back(edges[i].key(), i);
  std::sort(edgeOrder.begin(), edgeOrder.end());
  json::List edgesValue;
  edgesValue.reserve(edgeOrder.size());
  for (const auto& [key, index] : edgeOrder) {
    const Edge& e = edges[index];
    edgesValue.push_back(json::Object{{"fromKind", e.FromKind},
                                      {"fromName", e.FromName},
                                      {"toName", e.ToName},
                                      {"field", e.Field},
                                      {"version", e.Version}});
  }
  std::vector<std::string> sortedDirNames = std::move(dirNames);
  std::sort(sortedDirNames.begin(), sortedDirNames.end());

  // The fixed sentences first, then the caller's in their admitted order,
  // whose texts move into the list.
  json::List nonClaims;
  nonClaims.reserve(std::size(kFixedNonClaims) + callerNonClaims.size());
  for (std::string_view claim : kFixedNonClaims) nonClaims.emplace_back(claim);
  for (std::string& claim : callerNonClaims) nonClaims.emplace_back(std::move(claim));
  std::vector<std::string>().swap(callerNonClaims);

  // The large lists are moved in by assignment: an initializer list holds its
  // members const, so building the object from one would copy every list.
  json::Object out{
      {"schemaVersion", 1},
      {"reportKind", std::string(ReportKind)},
      {"projectionId", projectionID},
      {"reportId", projectionID},
      {"state", "passed"},
      {"summary", json::Object{{"dependencyFieldCount", fieldCount},
                               {"packageCount", static_cast<int64_t>(packages.size())},
                               {"packageDependencyRefCount", packageRefCount},
                               {"packageScriptCount", packageScriptCount},
                               {"rootDependencyRefCount", static_cast<int64_t>(root.DependencyRefs.size())},
                               {"rootScriptCount", static_cast<int64_t>(root.Scripts.size())},
                               {"workspaceDependencyEdgeCount", static_cast<int64_t>(edges.size())}}},
      {"root", json::Object{{"name", root.Name}, {"scripts", scriptsValue(root)}, {"dependencyRefs", refsValue(root)}}},
      {"diagnostics", json::List{}}};
  out["nonClaims"] = std::move(nonClaims);
  out["knownPackageNames"] = admit::StringSliceToAny(packageNames);
  out["packages"] = std::move(packagesValue);
  json::Object sources{
      {"root",
       json::Object{{"name", root.Name}, {"manifestPath", root.ManifestPath}, {"packageDir", root.PackageDir}}}};
  sources["packages"] = std::move(sourcePackages);
  out["manifestSources"] = std::move(sources);
  json::Object universe{{"rootPackageName", root.Name}};
  universe["packageNames"] = admit::StringSliceToAny(packageNames);
  universe["packageDirNames"] = admit::StringSliceToAny(sortedDirNames);
  universe["workspaceDependencyEdges"] = std::move(edgesValue);
  out["packageUniverse"] = std::move(universe);
  out["changedPackagePlanPackages"] = std::move(planPackages);
  out["shardPartitionPackages"] = std::move(shardPackages);
  return {json::Value(std::move(out)), 0};
}

}  // namespace corvane::workspacemanifestfacts
