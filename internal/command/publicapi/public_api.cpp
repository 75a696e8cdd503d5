// The verification of the admitted manifest against the checkout: package
// names, export maps, covered export keys and the sources' exports.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/publicapi/internal.h"
#include "internal/command/publicapi/publicapi.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::publicapi {
namespace {

constexpr std::array<std::string_view, 5> kNonClaims = {
    "TypeScript public API verification is a filesystem verifier for a caller-selected checkout.",
    "TypeScript source-to-export-condition mappings are caller-owned manifest facts; this command does not prove "
    "compiler output provenance.",
    "TypeScript public API verification does not parse JSX or admit TSX source files.",
    "The TypeScript public API scanner does not parse unrestricted TypeScript; it is a bounded lexical inventory, not "
    "a "
    "compiler proof. Semicolonless statement boundaries require a repository-owned compiler witness until "
    "TYPESCRIPT-ASI-01 is closed.",
    "TypeScript public API verification does not claim pure JSON admission or repository freshness beyond the supplied "
    "repo root.",
};

// The text of a name in either kind of list: the manifest's (JSON texts) or
// the checkout's.
std::string_view nameText(const json::Value& v) { return v.AsString(); }
std::string_view nameText(const std::string& s) { return s; }
std::string_view nameText(std::string_view s) { return s; }

// Both lists are sorted and free of repeats, so one merge walk finds the
// missing names (in `expected` only) or the extra ones (in `actual` only) in
// order; `visit` is called with each.
template <typename Expected, typename Actual, typename Visit>
void eachOnlyIn(const Expected& expected, const Actual& actual, bool missing, Visit&& visit) {
  auto a = expected.begin();
  auto b = actual.begin();
  while (a != expected.end() || b != actual.end()) {
    if (b == actual.end() || (a != expected.end() && nameText(*a) < nameText(*b))) {
      if (missing) visit(nameText(*a));
      ++a;
    } else if (a == expected.end() || nameText(*b) < nameText(*a)) {
      if (!missing) visit(nameText(*b));
      ++b;
    } else {
      ++a;
      ++b;
    }
  }
}

// The names of a drift list come from the checkout (export names, package.json
// keys) and leave the process on standard output, so each passes the kernel's
// structural redaction: a secret-shaped or unsafe name shows only as
// "<redacted-diagnostic-value>". The failure is written once, reserved at the
// size it has when no name is redacted: a list of many names is never held as
// a list of views or grown by doubling beside its text.
template <typename Expected>
void compareExports(const Expected& expected, const std::vector<std::string>& actual, const std::string& label,
                    std::vector<std::string>& failures) {
  size_t bytes = 0;
  bool drift = false;
  auto measure = [&](std::string_view name) {
    bytes += name.size() + 2;
    drift = true;
  };
  eachOnlyIn(expected, actual, true, measure);
  eachOnlyIn(expected, actual, false, measure);
  if (!drift) return;
  std::string text;
  text.reserve(label.size() + bytes + 27);
  text.append(label).append(" drift: missing=[");
  bool first = true;
  auto append = [&](std::string_view name) {
    if (!first) text.append(", ");
    first = false;
    text.append(admit::RedactStructuralText(name));
  };
  eachOnlyIn(expected, actual, true, append);
  text.append("] extra=[");
  first = true;
  eachOnlyIn(expected, actual, false, append);
  text.append("]");
  failures.push_back(std::move(text));
}

std::vector<std::string> sortedKeys(const json::Object& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

const json::Object* exportsObject(const packageSnapshot& pkg) {
  const json::Value& exports = admit::Member(pkg.manifest.AsObject(), "exports");
  return exports.IsObject() ? &exports.AsObject() : nullptr;
}

// A failure of the report: a text held whole, or a denied export key that the
// package.json does not deny, whose text is made from the entry's own texts
// where it is compared or written. A manifest may deny millions of keys.
struct failureRef {
  static constexpr uint32_t held = UINT32_MAX;
  uint32_t Entry;   // the entry's position; with Denied == held, the text's
  uint32_t Denied;  // the key's position in the entry's DeniedExportKeys
};

// The pieces whose concatenation is a failure's text.
struct failurePieces {
  std::array<std::string_view, 4> Piece;
  size_t Count;
};

failurePieces piecesOf(const std::vector<entry>& entries, const std::vector<std::string>& held, failureRef f) {
  if (f.Denied == failureRef::held) return {{held[f.Entry]}, 1};
  const entry& e = entries[f.Entry];
  return {
      {e.PackageName, " package.json exports[", e.DeniedExportKeys[f.Denied].AsString(), "] must be denied with null"},
      4};
}

// Returns true when the text of `a` sorts before that of `b`, without making
// either.
bool piecesLess(const failurePieces& a, const failurePieces& b) {
  return report::CompareJoined({a.Piece.data(), a.Count}, {b.Piece.data(), b.Count}) < 0;
}

void verifyPackageExportMap(const entry& e, uint32_t entryIndex, const packageSnapshot& pkg,
                            std::vector<std::string>& failures, std::vector<failureRef>& denials) {
  const std::string& p = e.PackageName;
  const std::string& k = e.ExportKey;
  const json::Object* exports = exportsObject(pkg);
  if (exports == nullptr) {
    failures.push_back(p + " package.json must declare an exports object");
    return;
  }
  const json::Value& mapped = admit::Member(*exports, k);
  if (!mapped.IsObject()) {
    failures.push_back(errors::Format("%s package.json missing exports[%s]", {p, k}));
    return;
  }
  std::vector<std::string> declared;
  for (const exportCondition& c : e.ExportConditions) declared.push_back(c.Condition);
  std::sort(declared.begin(), declared.end());
  compareExports(declared, sortedKeys(mapped.AsObject()), errors::Format("%s exports[%s] conditions", {p, k}),
                 failures);
  for (const exportCondition& c : e.ExportConditions) {
    const json::Value& value = admit::Member(mapped.AsObject(), c.Condition);
    if (!value.IsString() || value.AsString() != c.Path) {
      failures.push_back(errors::Format("%s exports[%s].%s must be %s", {p, k, c.Condition, c.Path}));
    }
  }
  for (size_t i = 0; i < e.DeniedExportKeys.size(); ++i) {
    auto found = exports->find(e.DeniedExportKeys[i].AsString());
    if (found == exports->end() || !found->second.IsNull()) {
      denials.push_back({entryIndex, static_cast<uint32_t>(i)});
    }
  }
}

std::vector<std::string> entrySourcePaths(const entry& e) {
  std::set<std::string> paths;
  for (const exportCondition& c : e.ExportConditions) paths.insert(c.SourcePath);
  return {paths.begin(), paths.end()};
}

// Returns the union of one list of every export set, sorted and without
// repeats: the list itself when there is one set.
class mergedNames {
 public:
  mergedNames(const std::vector<const Exports*>& found, std::vector<std::string> Exports::*list) {
    if (found.size() == 1) {
      names_ = &(found[0]->*list);
      return;
    }
    for (const Exports* e : found) merged_.insert(merged_.end(), (e->*list).begin(), (e->*list).end());
    std::sort(merged_.begin(), merged_.end());
    merged_.erase(std::unique(merged_.begin(), merged_.end()), merged_.end());
    names_ = &merged_;
  }
  operator const std::vector<std::string>&() const { return *names_; }

 private:
  std::vector<std::string> merged_;
  const std::vector<std::string>* names_;
};

// The verification's outcome: the entries, whose texts the failures read, and
// the failures sorted by their texts.
struct verification {
  std::vector<entry> entries;
  std::vector<std::string> held;
  std::vector<failureRef> failures;
};

verification verify(json::Value manifest, const Options& options, int64_t budget) {
  scanCache cache(options.RepoRoot, budget);
  if (cache.initErr() != nullptr) throw *cache.initErr();
  // The entries take their name lists from the manifest and copy the rest: what
  // is left of it goes before the checkout is read.
  verification v;
  v.entries = admitManifest(std::move(manifest),
                            options.MachineContract.empty() ? "public_api_surfaces" : options.MachineContract);
  manifest = json::Value();
  const std::vector<entry>& entries = v.entries;

  // Every package handle is owned here and closed with the map on every way out.
  std::map<std::string, packageSnapshot> packages;
  std::map<std::string, std::string> pathByName;
  for (const entry& e : entries) {
    if (packages.count(e.PackageManifestPath) > 0) continue;
    packageSnapshot pkg = cache.readPackageManifest(e.PackageManifestPath);
    pkg.name = admit::NonEmptyText(admit::Member(pkg.manifest.AsObject(), "name"), e.PackageManifestPath + " name");
    auto [at, inserted] = pathByName.emplace(pkg.name, e.PackageManifestPath);
    if (!inserted) {
      errors::Fail("duplicate referenced package name %s in %s and %s", {pkg.name, at->second, e.PackageManifestPath});
    }
    packages.emplace(e.PackageManifestPath, std::move(pkg));
  }

  std::vector<std::string>& failures = v.held;
  std::vector<failureRef> denials;
  // The covered keys are views of the entries' own texts, which live to the
  // end: one sorted list per package manifest, without repeats (a vector, not
  // a tree of nodes, as a manifest may deny millions of keys).
  std::map<std::string_view, std::vector<std::string_view>> covered;
  for (const entry& e : entries) {
    std::vector<std::string_view>& keys = covered[e.PackageManifestPath];
    keys.push_back(e.ExportKey);
    for (const json::Value& denied : e.DeniedExportKeys) keys.push_back(denied.AsString());
  }
  for (auto& [path, keys] : covered) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    const packageSnapshot& pkg = packages.at(std::string(path));
    if (const json::Object* exports = exportsObject(pkg)) {
      compareExports(keys, sortedKeys(*exports), pkg.name + " package.json export keys", failures);
    }
  }
  covered = {};  // before the denied keys' failures take their place

  std::set<std::string> seen;
  for (size_t entryIndex = 0; entryIndex < entries.size(); ++entryIndex) {
    const entry& e = entries[entryIndex];
    const std::string key = e.PackageName + ":" + e.ExportKey;
    if (!seen.insert(key).second) {
      failures.push_back("duplicate TypeScript public API manifest entry " + key);
      continue;
    }
    const packageSnapshot& pkg = packages.at(e.PackageManifestPath);
    if (pkg.name != e.PackageName) {
      failures.push_back(errors::Format("%s package manifest name is %s", {key, pkg.name}));
      continue;
    }
    // The cached lists of the entry's sources; one source's lists are used as
    // they are, several are merged.
    std::vector<const Exports*> found;
    for (const std::string& source : entrySourcePaths(e)) {
      try {
        found.push_back(&cache.collectSourceExports(source, pkg, key + " source"));
      } catch (const errors::Error& error) {
        errors::PassEnvironmentFailure(error);
        // Only the platform's own not-found error, not one that merely wraps it.
        if (error.kind() != &ErrNotFound) throw;
        failures.push_back(errors::Format("%s source does not exist: %s", {key, source}));
      }
    }
    verifyPackageExportMap(e, static_cast<uint32_t>(entryIndex), pkg, failures, denials);
    compareExports(e.RuntimeExports, mergedNames(found, &Exports::Runtime), key + " runtime exports", failures);
    compareExports(e.TypeExports, mergedNames(found, &Exports::Types), key + " type exports", failures);
  }
  v.failures.reserve(failures.size() + denials.size());
  for (size_t i = 0; i < failures.size(); ++i) v.failures.push_back({static_cast<uint32_t>(i), failureRef::held});
  v.failures.insert(v.failures.end(), denials.begin(), denials.end());
  denials = {};
  std::sort(v.failures.begin(), v.failures.end(), [&](failureRef a, failureRef b) {
    return piecesLess(piecesOf(v.entries, v.held, a), piecesOf(v.entries, v.held, b));
  });
  return v;
}

// Emits the result object with each failure text made as it is emitted.
template <stablejson::Emitter E>
void emitResult(E& e, const verification& v) {
  e.BeginObject();
  e.Key("entryCount");
  e.Integer(static_cast<int64_t>(v.entries.size()));
  e.Key("failures");
  e.BeginList();
  std::string text;
  for (failureRef f : v.failures) {
    const failurePieces pieces = piecesOf(v.entries, v.held, f);
    text.clear();
    for (size_t i = 0; i < pieces.Count; ++i) text.append(pieces.Piece[i]);
    e.Text(text);
  }
  e.EndList();
  e.Key("inputAuthority");
  e.Text("caller_manifest_plus_filesystem_snapshot");
  e.Key("nonClaims");
  stablejson::EmitTexts(e, kNonClaims);
  e.EndObject();
}

}  // namespace

std::pair<json::Value, int> Verify(json::Value manifest, const Options& options) {
  return VerifyWithScanBudget(std::move(manifest), options, maxAggregateScanBytes);
}

std::pair<json::Value, int> VerifyWithScanBudget(json::Value manifest, const Options& options, int64_t budget) {
  const verification v = verify(std::move(manifest), options, budget);
  stablejson::ValueEmitter e;
  emitResult(e, v);
  return {e.Done(), v.failures.empty() ? 0 : 1};
}

int Write(json::Value manifest, const Options& options, std::string_view layout,
          const std::function<void(std::string_view)>& write) {
  stablejson::IsPretty(layout);
  const verification v = verify(std::move(manifest), options, maxAggregateScanBytes);
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitResult(e, v);
  e.Finish();
  return v.failures.empty() ? 0 : 1;
}

}  // namespace corvane::publicapi
