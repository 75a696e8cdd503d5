// Compose: the catalog, the confined reading of the files it names, and the
// assembly of a self-admitted snapshot.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <utility>

#include "internal/command/requirementcontext/internal.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/fsys/fsys.h"

namespace corvane::requirementcontext {
namespace {

namespace js = ::corvane::jsonshape;

// The shape is built at the first call and reused afterwards. Later code reads members and calls
// AsList on the strength of this check, so loosening the shape means checking those reads again.
const js::Shape& catalogInputShape() {
  static const js::Shape shape = [] {
    // Requirement source entries must carry a nodeId as text. For the other kinds the member may
    // be left out or null, so a node given for a tree, a binding or a coverage file is refused and
    // not silently ignored.
    auto entry = [](bool requirement) {
      return js::Object({
          js::RequiredProperty("path", js::String()),
          js::OptionalProperty("sourceRef", js::Nullable(js::String())),
          js::OptionalProperty("expectedSourceDigest", js::Nullable(js::String())),
          requirement ? js::RequiredProperty("nodeId", js::String()) : js::OptionalProperty("nodeId", js::Null()),
      });
    };
    const js::Shape treeEntry = entry(false);
    return js::Object({
        js::RequiredProperty("schemaVersion", js::IntegerLiteral(2)),
        js::RequiredProperty("catalogId", js::String()),
        js::RequiredProperty("specTree", treeEntry),
        js::RequiredProperty("requirementSources", js::Array(entry(true), 1)),
        js::OptionalProperty("proofBinding", js::Nullable(treeEntry)),
        js::OptionalProperty("coverage", js::Nullable(treeEntry)),
    });
  }();
  return shape;
}

// Turns one entry, already checked for shape, into a catalogSource. The SourceRef set here serves
// to tell catalog entries apart and to order them; the inventory of the snapshot later uses a ref
// taken from the admitted document instead.
catalogSource admitCatalogEntry(const json::Value& value, std::string_view kind, std::string defaultRef) {
  catalogSource entry;
  entry.Kind = kind;
  entry.Path = admit::RepoPathText(admit::Member(value, "path"), "requirement context catalog entry path");
  const json::Value& ref = admit::Member(value, "sourceRef");
  entry.SourceRef =
      ref.IsNull() ? std::move(defaultRef) : admit::RuleID(ref, "requirement context catalog entry sourceRef");
  const json::Value& expected = admit::Member(value, "expectedSourceDigest");
  // A null digest leaves ExpectedDigest empty, which assembleSnapshot takes to mean that there is
  // nothing to compare.
  if (!expected.IsNull()) {
    entry.ExpectedDigest = admitDigestRef(expected, "requirement context catalog entry expectedSourceDigest");
  }
  if (kind == kindRequirementSource) {
    entry.NodeID = admit::RuleID(admit::Member(value, "nodeId"), "requirement context catalog entry nodeId");
  }
  return entry;
}

// What admitting one file by its kind gives.
struct admittedFile {
  // Derived from the id inside the document and not from the catalog. Beside it, admitByKind fills
  // one of the optionals below, and the caller finds out which kind it has by testing them.
  std::string sourceRef;
  std::optional<requirementspectree::Tree> tree;
  std::optional<requirementsourceadmission::Source> source;
  std::optional<requirementbinding::Input> binding;
  std::optional<json::Value> coverage;
};

// A requirement source document is given up to its admission, which moves its
// texts into the source; the other kinds only read theirs.
admittedFile admitByKind(const catalogSource& entry, json::Value&& value) {
  admittedFile out;
  if (entry.Kind == kindSpecTree) {
    try {
      out.tree = requirementspectree::AdmitPassing(value);
      // Caught a few lines below, so a document that fails admission and one that makes the
      // admission throw end in the same fixed message. The source and binding branches work the
      // same way.
      if (!out.tree) throw errors::Error("failed");
    } catch (const errors::Error& cause) {
      // Sees the original error before it is replaced. The fixed message that follows carries
      // nothing of the cause.
      errors::PassEnvironmentFailure(cause);
      throw errors::Error("admit specification tree");
    }
    out.sourceRef = "spec_tree:" + out.tree->TreeID;
  } else if (entry.Kind == kindRequirementSource) {
    try {
      // Only the source and the outcome are read: the report's non-claims,
      // a value of each of the source's own, are never built.
      requirementsourceadmission::Result r = requirementsourceadmission::EvaluateWithoutNonClaims(std::move(value));
      // The outcome is tested before the source is moved out, so a failed result never reaches the
      // snapshot.
      if (r.ExitCode != 0) throw errors::Error("failed");
      out.source = std::move(r.Source);
    } catch (const errors::Error& cause) {
      errors::PassEnvironmentFailure(cause);
      throw errors::Error("admit requirement source");
    }
    // The bare source id, with no prefix for the kind, unlike the other three branches.
    out.sourceRef = out.source->SourceID();
  } else if (entry.Kind == kindProofBinding) {
    try {
      requirementbinding::Result r = requirementbinding::Build(value);
      if (r.Record.State != report::RecordState::passed) throw errors::Error("failed");
      out.binding = std::move(r.Input);
    } catch (const errors::Error& cause) {
      errors::PassEnvironmentFailure(cause);
      throw errors::Error("admit proof binding");
    }
    out.sourceRef = "proof_binding:" + out.binding->BindingID;
  } else {
    // The last branch takes what is not one of the three kinds above, and admitCatalog produces
    // just one more, coverage. The file goes through two stages: BuildJSON makes a view from the
    // input, then AdmitOutput admits that view, and the admitted view is what is kept.
    json::Value view;
    try {
      requirementcoverageview::BuildResult r = requirementcoverageview::BuildJSON(value, {});
      const json::Value& state = admit::Member(r.Value, "state");
      // Refuses the state "failed" alone. Any other state, or one that is not text, goes on to the
      // admission of the output.
      if (state.IsString() && state.AsString() == "failed") throw errors::Error("failed");
      view = std::move(r.Value);
    } catch (const errors::Error& cause) {
      errors::PassEnvironmentFailure(cause);
      throw errors::Error("admit coverage input");
    }
    try {
      out.coverage = requirementcoverageview::AdmitOutput(view);
    } catch (const errors::Error& e) {
      // Here the cause is kept in the message, unlike in the first stage, because the view being
      // refused was made by this program and not read from the file.
      throw errors::Error::Wrap("admit coverage output: %w", e);
    }
    const json::Value& id = admit::Member(*out.coverage, "viewInputId");
    out.sourceRef = "coverage:" + (id.IsString() ? id.AsString() : std::string());
  }
  return out;
}

}  // namespace

// Returns the catalog id and the entries in the order in which their files will be read. No file
// is touched yet, so a malformed catalog is refused before any reading.
std::pair<std::string, std::vector<catalogSource>> admitCatalog(const json::Value& value) {
  const json::Value catalog = catalogInputShape().Admit(value, "requirement context catalog");
  std::string catalogID = admit::RuleID(admit::Member(catalog, "catalogId"), "requirement context catalogId");
  std::vector<catalogSource> entries;
  entries.push_back(admitCatalogEntry(admit::Member(catalog, "specTree"), kindSpecTree, "spec-tree"));
  const json::List& sources = admit::Member(catalog, "requirementSources").AsList();
  // Default refs count from 1, so the first source without a sourceRef becomes
  // "requirement-source-1".
  for (size_t i = 0; i < sources.size(); ++i) {
    entries.push_back(
        admitCatalogEntry(sources[i], kindRequirementSource, errors::Format("requirement-source-%d", {i + 1})));
  }
  if (!admit::Member(catalog, "proofBinding").IsNull()) {
    entries.push_back(admitCatalogEntry(admit::Member(catalog, "proofBinding"), kindProofBinding, "proof-binding"));
  }
  if (!admit::Member(catalog, "coverage").IsNull()) {
    entries.push_back(admitCatalogEntry(admit::Member(catalog, "coverage"), kindCoverage, "coverage"));
  }
  std::set<std::string, std::less<>> paths;
  std::set<std::string, std::less<>> refs;
  // Defaults take part in the comparison: an entry that names itself "requirement-source-2"
  // collides with the second source if that one has no ref of its own. Paths are compared as text,
  // in the form that admission returned.
  for (const catalogSource& e : entries) {
    if (!paths.insert(e.Path).second) throw errors::Error("requirement context catalog paths must be unique");
    if (!refs.insert(e.SourceRef).second) throw errors::Error("requirement context catalog source refs must be unique");
  }
  // The refs are unique by now, so this order does not depend on how the catalog was written. It
  // is text order, in which "requirement-source-10" comes before "requirement-source-2".
  std::sort(entries.begin(), entries.end(),
            [](const catalogSource& a, const catalogSource& b) { return a.SourceRef < b.SourceRef; });
  return {std::move(catalogID), std::move(entries)};
}

readResult readCatalogSource(int root, std::string_view path, const readHooks& hooks) {
  // Splits at the last slash: "a/b.json" gives the directory "a" and the name "b.json", while
  // "b.json" gives an empty directory, meaning the root itself.
  const size_t slash = path.rfind('/');
  const std::string_view directory = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // The parent is walked component by component without following a link; the
  // final entry's type is checked before it is opened, so a FIFO or a device is
  // never opened at all.
  const fsys::Fd parent = fsys::OpenDirectoryBeneath(root, directory);
  // If this call returns, regular stays false and the refusal below covers the missing parent as
  // well.
  if (!parent.valid()) fsys::PassMachineFailure("open requirement context source", errno);
  struct stat byPath {};
  bool regular = false;
  // A path that ends in a slash leaves an empty name. That, "." and ".." cannot name a regular
  // file, so they are refused without a look at the disk.
  if (parent.valid() && !name.empty() && name != "." && name != "..") {
    // With AT_SYMLINK_NOFOLLOW the status is that of a link and not of its target, so a link to a
    // regular file is not regular here.
    if (::fstatat(parent.get(), name.c_str(), &byPath, AT_SYMLINK_NOFOLLOW) == 0) {
      regular = S_ISREG(byPath.st_mode);
    } else {
      fsys::PassMachineFailure("inspect requirement context source", errno);
    }
  }
  if (!regular) throw errors::Error("requirement context source must be a regular non-symlink file");
  if (hooks.beforeOpen) hooks.beforeOpen();
  // The entry may have been exchanged since it was inspected. O_NOFOLLOW makes the open fail on a
  // link, and O_NONBLOCK keeps it from waiting on a FIFO put in its place.
  fsys::Fd file(::openat(parent.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.valid()) {
    fsys::PassMachineFailure("open requirement context source", errno);
    throw errors::Error("open requirement context source");
  }
  struct stat byHandle {};
  // Compares the opened file with the one inspected by path. Without this, another regular file
  // swapped in between the two steps would be read as if it had been checked.
  if (!fsys::StatusOf(file.get(), byHandle, "inspect requirement context source") || !S_ISREG(byHandle.st_mode) ||
      !fsys::SameFile(byPath, byHandle)) {
    throw errors::Error("requirement context source changed between path and handle admission");
  }
  readResult out;
  // One byte more than is allowed, so that a file which is too large shows itself by filling the
  // extra byte, without being read to its end.
  const size_t limit = static_cast<size_t>(maxSourceBytes) + 1;
  // The spare byte lets the end be found without growing the buffer: a file of 100 bytes gets 101,
  // the first read can fill 100 and the next returns 0. A reported size of 0 starts with 4096.
  out.bytes.resize(std::min<size_t>(limit, byHandle.st_size > 0 ? static_cast<size_t>(byHandle.st_size) + 1 : 4096));
  size_t filled = 0;
  while (true) {
    // A full buffer doubles up to the limit. Once it is full at the limit the file is over the
    // maximum, and the check after the loop refuses it.
    if (filled == out.bytes.size()) {
      if (out.bytes.size() >= limit) break;
      out.bytes.resize(std::min(limit, out.bytes.size() * 2));
    }
    const ssize_t n = ::read(file.get(), out.bytes.data() + filled, out.bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fsys::PassMachineFailure("read requirement context source", errno);
      throw errors::Error("read requirement context source within byte limit");
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
    if (hooks.afterRead) hooks.afterRead();
  }
  out.bytes.resize(filled);
  if (filled > static_cast<size_t>(maxSourceBytes))
    throw errors::Error("read requirement context source within byte limit");
  struct stat after {};
  // Done after the last read, so that a file which grew or shrank meanwhile is noticed: its size
  // must equal the number of bytes read.
  if (!fsys::StatusOf(file.get(), after, "inspect requirement context source") || !fsys::SameFile(byHandle, after) ||
      after.st_size != static_cast<off_t>(filled)) {
    throw errors::Error("requirement context source changed while reading");
  }
  out.value = admission::DecodeJSONBytes(out.bytes, maxSourceBytes);
  // The digest covers the raw bytes, the same ones that were decoded, so a change in white space
  // alone already gives another digest.
  out.digest = digest::SHA256BytesRef(out.bytes);
  return out;
}

namespace {

// The snapshot assembled from the catalog's files, not yet admitted, and the
// requirement sources in the order of its requirementSources projection.
struct assembledSnapshot {
  Snapshot snapshot;
  std::vector<requirementsourceadmission::Source> sources;
  requirementspectree::Tree tree;
};

// Returns the assembled snapshot. What else was read and admitted on the way is
// released when it returns.
assembledSnapshot assembleSnapshot(std::string_view repoRoot, const json::Value& catalogValue, const readHooks& hooks) {
  auto [catalogID, entries] = admitCatalog(catalogValue);
  // Held open for the whole assembly. The files are opened relative to this handle, so they keep
  // coming from one directory even if the path to it is renamed meanwhile.
  const fsys::Fd root(::open(std::string(repoRoot).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) {
    throw errors::Error::Wrap("open repository root: %w", errors::Error::System("open", repoRoot, errno));
  }
  size_t total = 0;
  std::optional<requirementspectree::Tree> tree;
  std::optional<requirementbinding::Input> binding;
  std::optional<json::Value> coverage;
  std::map<std::string, requirementsourceadmission::Source, std::less<>> sources;  // by source id
  std::map<std::string, std::string, std::less<>> nodeBySource;
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> treeRefs;
  std::set<std::string, std::less<>> requirementIDs;
  std::vector<Source> inventory;
  // The tree can come before or after the sources, depending on the refs. The loop therefore only
  // collects, and the checks between documents wait until all files are in.
  for (const catalogSource& entry : entries) {
    readResult file = readCatalogSource(root.get(), entry.Path, hooks);
    total += file.bytes.size();
    if (total > static_cast<size_t>(maxTotalBytes))
      throw errors::Error("requirement context sources exceed total byte limit");
    // Compared before the content is admitted, so a file that is not the expected one is reported
    // as such and not by whatever error its content would cause.
    if (!entry.ExpectedDigest.empty() && entry.ExpectedDigest != file.digest) {
      throw errors::Error("requirement context expected digest mismatch");
    }
    admittedFile admitted = admitByKind(entry, std::move(file.value));
    if (admitted.tree) {
      for (const requirementspectree::Node& node : admitted.tree->Nodes) {
        for (const requirementspectree::SourceRef& ref : node.SourceRefs) {
          // Several nodes may refer to the same source, so the nodes are gathered in a set for
          // each source id.
          if (ref.SourceRole == "requirements" && !ref.SourceID.empty()) treeRefs[ref.SourceID].insert(node.NodeID);
        }
      }
      tree = std::move(admitted.tree);
    }
    if (admitted.source) {
      const std::string id = admitted.source->SourceID();
      if (sources.contains(id)) throw errors::Error("requirement context requirement source ids must be unique");
      nodeBySource[id] = entry.NodeID;
      std::vector<std::string> ids = admitted.source->RequirementIDs();
      for (const std::string& r : ids) {
        // Compares with the ids of the sources read before this one. The ids are moved into the
        // set after the loop, once all of them have passed.
        if (requirementIDs.contains(r)) {
          throw errors::Error("requirement context requirement ids must be unique across sources");
        }
      }
      requirementIDs.insert(std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
      sources.emplace(id, std::move(*admitted.source));
    }
    if (admitted.binding) binding = std::move(admitted.binding);
    if (admitted.coverage) coverage = std::move(admitted.coverage);
    Source s;
    s.CurrentDigest = file.digest;
    s.ExpectedDigest = entry.ExpectedDigest;
    s.Kind = entry.Kind;
    s.Path = entry.Path;
    s.SourceRef = std::move(admitted.sourceRef);
    if (entry.Kind == kindRequirementSource) {
      s.NodeID = entry.NodeID;
      s.SourceRole = "requirements";
    }
    inventory.push_back(std::move(s));
  }
  // Cross checks, visiting the requirement sources in source id order.
  for (const auto& [id, source] : sources) {
    // A source has to be referenced by the tree, and the node given in the catalog has to be among
    // the nodes that do so. One match is enough if several nodes refer to it.
    auto refs = treeRefs.find(id);
    if (refs == treeRefs.end())
      throw errors::Error("requirement context source is not referenced by the specification tree");
    if (!refs->second.contains(nodeBySource[id])) {
      throw errors::Error("requirement context source node does not match the specification tree");
    }
  }
  if (binding) {
    for (const requirementbinding::Requirement& r : binding->Requirements) {
      if (!requirementIDs.contains(r.RequirementID)) {
        throw errors::Error("requirement context proof binding references a requirement outside the context");
      }
    }
    for (const requirementbinding::Binding& b : binding->Bindings) {
      if (!requirementIDs.contains(b.RequirementID)) {
        throw errors::Error("requirement context proof binding references a requirement outside the context");
      }
    }
  }
  if (coverage) {
    const json::Value& rows = admit::Member(*coverage, "requirementCoverage");
    if (rows.IsList()) {
      for (const json::Value& row : rows.AsList()) {
        const json::Value& id = admit::Member(row, "requirementId");
        if (!id.IsString() || !requirementIDs.contains(id.AsString())) {
          throw errors::Error("requirement context coverage references a requirement outside the context");
        }
      }
    }
  }
  // The opposite direction of the first check. Together they make the sources in the catalog and
  // those the tree refers to the same set.
  for (const auto& [id, nodes] : treeRefs) {
    if (!sources.contains(id)) {
      throw errors::Error("requirement context specification tree references an unavailable requirement source");
    }
  }
  // Assembly: the projections in canonical form and the sorted inventory.
  json::List sourceValues;
  std::vector<requirementsourceadmission::Source> admittedSources;
  sourceValues.reserve(sources.size());
  admittedSources.reserve(sources.size());
  // Each map entry goes once its source is moved out: its emptied record
  // would otherwise stay beside the moved one.
  for (auto it = sources.begin(); it != sources.end(); it = sources.erase(it)) {
    // The document value is made before the source is moved away on the next line. Both lists grow
    // together, so entry i of one belongs to entry i of the other, in source id order.
    sourceValues.push_back(requirementsourceadmission::SourceDocumentValue(it->second));
    admittedSources.push_back(std::move(it->second));
  }
  json::Object projections;
  // Coverage and binding are optional, and an absent one leaves its key out instead of storing
  // null.
  if (coverage) projections.emplace("coverage", std::move(*coverage));
  if (binding) projections.emplace("proofBinding", requirementbinding::InputValue(*binding));
  projections.emplace("requirementSources", std::move(sourceValues));
  // The tree is set at this point: admitCatalog adds a tree entry to every catalog, and
  // admitByKind throws if that entry yields none.
  projections.emplace("specTree", requirementspectree::TreeValue(*tree));
  // Sorting comes before the id is computed, because the id is made from the inventory along with
  // the catalog id and the projections.
  sortSourceInventory(inventory, variant::catalog);
  Snapshot assembled;
  assembled.CatalogID = std::move(catalogID);
  assembled.ExpectedDigestCoverage = expectedDigestCoverage(inventory);
  assembled.Sources = std::move(inventory);
  assembled.Projections = json::Value(std::move(projections));
  // Has to come last, since it reads the three fields assigned above.
  assembled.SnapshotID = catalogSnapshotID(assembled.CatalogID, assembled.Projections, assembled.Sources);
  return {std::move(assembled), std::move(admittedSources), std::move(*tree)};
}

}  // namespace

// Puts the composed snapshot through admission before giving it out, so a caller gets the admitted
// form and not the assembled one. The inner block ends the life of the assembled parts before the
// final value is built.
json::Value composeWith(std::string_view repoRoot, const json::Value& catalogValue, const readHooks& hooks) {
  Snapshot admitted;
  {
    assembledSnapshot assembled = assembleSnapshot(repoRoot, catalogValue, hooks);
    json::Value value = takeSnapshotValue(std::move(assembled.snapshot));
    try {
      // The sources and the tree were admitted during assembly and are handed over with the value,
      // in the order of its requirementSources projection.
      admitted = admitComposedSnapshot(value, std::move(assembled.sources), std::move(assembled.tree));
    } catch (const errors::Error& e) {
      throw errors::Error::Wrap("self-admit composed requirement context: %w", e);
    }
  }
  return takeSnapshotValue(std::move(admitted));
}

// Runs with empty hooks, which readCatalogSource skips.
json::Value Compose(std::string_view repoRoot, const json::Value& catalog) {
  return composeWith(repoRoot, catalog, readHooks{});
}

}  // namespace corvane::requirementcontext
