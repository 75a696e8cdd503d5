// Private steps of the snapshot admission, shared by the package's files.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/command/requirementcontext/requirementcontext.h"
#include "internal/kernel/digest/digest.h"

namespace corvane::requirementcontext {

// The project-origin member of a snapshot: what the adopted project adds.
struct projectOrigin {
  adoptionmaterialization::Manifest manifest;
  testevidenceinventory::Inventory inventory;
};

struct snapshotAccess {
  static void setOrigin(Snapshot& s, std::shared_ptr<const projectOrigin> origin) { s.origin_ = std::move(origin); }
  static const projectOrigin* origin(const Snapshot& s) { return s.origin_.get(); }
};

// Which of the two snapshot variants a shared step serves.
enum class variant { catalog, project };

// The requirement ids of several sources, as one sorted list.
class requirementIDSet {
 public:
  // Adds the ids of one more source; returns false, adding nothing, when one of
  // them is already there.
  bool addSource(std::vector<std::string> ids);
  bool contains(std::string_view id) const;

 private:
  std::vector<std::string> ids_;  // sorted bytewise
};

// The admitted projections and their canonical object.
struct admittedProjections {
  requirementspectree::Tree tree;
  std::vector<requirementsourceadmission::Source> sources;  // by source id
  std::optional<requirementbinding::Input> binding;
  // Where the bindings' classes were left in the input (the binding's own
  // lists then stay empty): the list of each of binding->Bindings.
  std::optional<std::vector<const json::Value*>> bindingClassesInInput;
  std::optional<json::Value> coverage;           // kept only where asked for
  const json::Value* coverageInInput = nullptr;  // the admitted record where the input holds it
  json::Value projections;
  requirementIDSet requirementIDs;  // of all sources

  // Returns the admitted coverage record, kept or in the input; null without one.
  const json::Value* coverageRecord() const { return coverage ? &*coverage : coverageInInput; }
};

// The requirement sources and the specification tree a caller has just
// admitted from their files and written, as the documents of the
// `requirementSources` projection (in this order) and as the `specTree`
// projection it admits again. Those documents read back to the same sources
// and the same tree, so admission takes each part and its document as they are
// instead of evaluating the document once more and writing it anew.
struct admittedParts {
  std::vector<requirementsourceadmission::Source> sources;
  json::List* documents = nullptr;  // the projection's list in the caller's value; moved from
  std::optional<requirementspectree::Tree> tree;
  json::Value* treeDocument = nullptr;  // the projection in the caller's value; moved from
};

// Returns the projections admitted by their owners, with their canonical form
// unless `withCanonical` is false (then `projections` stays null). Without
// `keepCoverage` (only without `withCanonical`), the coverage record is
// admitted where it lies in `projections` and `coverage` stays empty. Without
// `keepBindingClasses` (likewise), the proof binding's bindings are admitted
// without their environment classes, which stay in `projections`.
// With `ownedSources` (the requirementSources list of `projections`, given up
// by the caller), each source document is moved into its admission.
admittedProjections admitSnapshotProjections(const json::Object& projections, admittedParts* known = nullptr,
                                             bool withCanonical = true, bool keepCoverage = true,
                                             bool keepBindingClasses = true, json::List* ownedSources = nullptr);

// The SHA-256 digest reference of a pretty canonical document written in pieces.
class prettyDigest {
 public:
  // Adds layout text as it is.
  void text(std::string_view piece);
  // Adds `v` as stablejson::WritePrettyAt writes it at `depth`.
  void value(const json::Value& v, int depth);
  // Returns the number of bytes added so far.
  size_t size() const { return size_; }
  // Returns "sha256:" and the hex digest of everything added; call once.
  std::string ref();

 private:
  digest::SHA256Stream hash_;
  size_t size_ = 0;
};

// The canonical specTree document a catalog snapshot's identity has written,
// and the size of its pretty text at depth 2, as a member of the projections.
struct hashedTree {
  json::Value document;
  size_t bytes = 0;
};

// What streaming a catalog snapshot's identity measured.
struct streamedIdentity {
  std::string snapshotID;
  size_t projectionsBytes = 0;  // of the projections' text at depth 1 of a pretty document
  hashedTree tree;              // the canonical specTree document that was hashed
};

// Returns catalogSnapshotID of the projections admitSnapshotProjections would
// build from `parts`, building each canonical part only while it is hashed.
// `check` is called with each part's path below the snapshot (such as
// ".projections.coverage") and the part, before it is hashed; but for the
// tree, whose document fits its shape whenever the tree was admitted. The
// proof binding is checked one binding at a time (".projections.proofBinding.
// bindings[3]"), then as a whole with an empty bindings list.
streamedIdentity streamCatalogIdentity(const std::string& catalogID, const admittedProjections& parts,
                                       const std::vector<Source>& sources,
                                       const std::function<void(std::string_view, const json::Value&)>& check);

// Returns AdmitSnapshotToRead(raw), and leaves in `tree` the canonical specTree
// document the identity of a catalog snapshot has built (a project snapshot
// leaves its document null). Without `keepCoverage`, the snapshot's Coverage
// stays empty: the caller takes the admitted record from `raw` itself
// (requirementcoverageview::TakeCheckedOutput) or reads none.
// With `bindingClassesOut` and without `keepBindingClasses`, a catalog
// snapshot's ProofBinding->Bindings[i] has its classes as the list
// (**bindingClassesOut)[i] where `raw` holds it; a project snapshot's bindings
// keep theirs and leave it empty.
Snapshot admitSnapshotToSlice(const json::Value& raw, hashedTree& tree, bool keepCoverage = true,
                              bool keepBindingClasses = true,
                              std::optional<std::vector<const json::Value*>>* bindingClassesOut = nullptr);

// Returns AdmitSnapshot of a catalog snapshot that compose assembled from
// `sources` and `tree`; every other projection and check is admitted as usual.
// The requirement source and tree documents are moved out of `raw`.
Snapshot admitComposedSnapshot(json::Value& raw, std::vector<requirementsourceadmission::Source> sources,
                               requirementspectree::Tree tree);

// Returns the admitted source inventory of `raw`, sorted for the variant.
std::vector<Source> admitSourceInventory(const json::Value& raw, variant v);

// Sorts an inventory by sourceRef (catalog) or by kind, then sourceRef (project).
void sortSourceInventory(std::vector<Source>& sources, variant v);

// Returns the identity list of an inventory, in inventory order.
json::List sourceIdentityValues(const std::vector<Source>& sources);

// Returns the admitted digest reference "sha256:<64 hex>" under `label`.
std::string admitDigestRef(const json::Value& raw, std::string_view label);

// Returns normally when `raw` is exactly the expected list of non-claims.
void admitExactNonClaims(const json::Value& raw, const std::vector<std::string>& expected);

// Returns every member of the snapshot's JSON form but `projections`.
json::Object snapshotMembers(const Snapshot& snapshot);

// Returns the snapshot when its JSON form fits its variant's shape and the byte limit.
Snapshot validateSnapshotSize(Snapshot snapshot);

// The structural shapes of the two variants.
const jsonshape::Shape& catalogSnapshotShape();
const jsonshape::Shape& projectSnapshotShape();
// The catalog variant's shape with null standing for each projection: for
// checking the record around projections that are checked one by one.
const jsonshape::Shape& catalogSnapshotOuterShape();
// The shape of one requirement source document of the projections.
const jsonshape::Shape& snapshotSourceDocumentShape();

// Returns the admitted project-origin snapshot of an object holding `projectOrigin`.
Snapshot admitProjectSnapshot(const json::Object& record);

// Returns the JSON member `projectOrigin`.
json::Value projectOriginValue(const projectOrigin& origin);

// Returns the identity object of a project-origin snapshot without its
// `projections` member, which the digest adds through a projectionsLoan.
json::Object projectIdentityMembers(const Snapshot& snapshot);

// Returns "none", "all" or "partial": how many sources carry an expected digest.
std::string expectedDigestCoverage(const std::vector<Source>& sources);

// Lends a snapshot's projections to the member "projections" of an object
// for the loan's lifetime and gives them back at its end, also when the use in
// between throws, so that megabytes of projections are hashed or written
// without being copied.
class projectionsLoan {
 public:
  projectionsLoan(json::Value& projections, json::Object members) : projections_(projections) {
    members.emplace("projections", std::move(projections));
    holder_ = json::Value(std::move(members));
  }
  ~projectionsLoan() { projections_ = std::move(*holder_.Find("projections")); }
  projectionsLoan(const projectionsLoan&) = delete;
  projectionsLoan& operator=(const projectionsLoan&) = delete;
  // Returns the object with the lent projections.
  const json::Value& value() const { return holder_; }

 private:
  json::Value& projections_;
  json::Value holder_;
};

// Returns the snapshotId of a catalog snapshot's identity members; the
// projections are lent, not copied, and unchanged afterwards.
std::string catalogSnapshotID(const std::string& catalogID, json::Value& projections,
                              const std::vector<Source>& sources);

// Returns the JSON form of a snapshot that is no longer needed, without copying
// its projections.
json::Value takeSnapshotValue(Snapshot&& snapshot);

// One admitted compose catalog entry.
struct catalogSource {
  std::string ExpectedDigest;
  std::string Kind;
  std::string NodeID;
  std::string Path;
  std::string SourceRef;
};

// Returns the catalog id and the entries sorted by their catalog sourceRef.
std::pair<std::string, std::vector<catalogSource>> admitCatalog(const json::Value& value);

// One file read below the root.
struct readResult {
  json::Value value;
  std::string bytes;
  std::string digest;
};

// Test seams of the reader: called before the file is opened and after each
// read, so that a test can change the file at those moments.
struct readHooks {
  std::function<void()> beforeOpen;
  std::function<void()> afterRead;
};

// Returns the decoded file at `path` below the open directory `root`, read
// without following links and within maxSourceBytes.
readResult readCatalogSource(int root, std::string_view path, const readHooks& hooks);

// Compose with the reader's seams.
json::Value composeWith(std::string_view repoRoot, const json::Value& catalog, const readHooks& hooks);

// Query defaults and bounds of a slice.
inline constexpr int64_t defaultMaxNodes = 256;
inline constexpr int64_t defaultMaxRequirements = 2048;
inline constexpr int64_t maxSliceNodes = 4096;
inline constexpr int64_t maxSliceRequirements = 16384;
inline constexpr int64_t maxSliceDepth = 512;

// An admitted slice query; the lists are sorted and unique.
struct SliceQuery {
  std::optional<int64_t> MaxDepth;  // none: no depth limit
  int64_t MaxNodes = defaultMaxNodes;
  int64_t MaxRequirements = defaultMaxRequirements;
  std::vector<std::string> NodeIDs;
  std::vector<std::string> OwnerIDs;
  std::string Profile;
  std::vector<std::string> RequirementIDs;
  std::vector<std::string> LifecycleStates;
};

// Returns the admitted query; throws the first violation.
SliceQuery admitSliceQuery(const json::Value& raw);

// Returns the slice when its pretty canonical JSON is at most `limit` bytes.
json::Value checkSliceSize(json::Value slice, size_t limit);

// Returns checkSliceSize(slice, limit) for a slice whose tree fragment was cut
// from a tree document of `treeBytes` (hashedTree::bytes), whose texts the
// identity has checked. The fragment writes at most those bytes and a few of
// its own members, so the rest of the slice is sized alone when that bound
// fits; otherwise the whole slice is.
json::Value checkCutSliceSize(json::Value slice, size_t limit, size_t treeBytes);

// Writes as WriteSlice does, refusing a slice whose pretty canonical JSON
// would pass `bound` bytes (in either layout) before the first piece.
void writeSlice(json::Value raw, std::string_view layout, const std::function<void(std::string_view)>& write,
                size_t bound);

// The source kinds of a context snapshot.
inline constexpr std::string_view kindSpecTree = "spec_tree";
inline constexpr std::string_view kindRequirementSource = "requirement_source";
inline constexpr std::string_view kindProofBinding = "proof_binding";
inline constexpr std::string_view kindCoverage = "coverage";

}  // namespace corvane::requirementcontext
