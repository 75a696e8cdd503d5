// Admission, identity and JSON form of the requirement context snapshot.
#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>

#include "internal/command/requirementcontext/internal.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcontext {
namespace {

// Turns a JSON record into an admitted snapshot and writes it back as JSON, refusing a record
// whose parts disagree with one another. An entry point checks the schema version and picks the
// catalog or the project path by the presence of projectOrigin. On the catalog path the
// projections are admitted first, then the source inventory, then the links between them, then the
// identity digest, and last the shape and byte limit. That path either builds the canonical
// projections as one value or streams them part by part, leaving Projections unbuilt and passing
// sizes and failures on in streamedChecks. Admitted parts are moved into the snapshot only once
// the checks that read them are done.
constexpr std::string_view roleRequirements = "requirements";

// The tables are function statics, so the returned reference stays valid after the call. A kind
// missing from the variant's table is refused by admitSourceInventory, which is why a spec tree
// entry passes in a catalog inventory but not in a project one.
const std::vector<std::string_view>& variantKinds(variant v) {
  static const std::vector<std::string_view> catalog = {kindCoverage, kindProofBinding, kindRequirementSource,
                                                        kindSpecTree};
  static const std::vector<std::string_view> project = {"project_manifest", "test_inventory", kindProofBinding,
                                                        kindRequirementSource};
  return v == variant::catalog ? catalog : project;
}

// A member that is present and not null.
bool setMember(const json::Object& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && !it->second.IsNull();
}

// Ties the inventory, the projections and the tree together.
void validateProjectionSources(const admittedProjections& admitted, const std::vector<Source>& sources) {
  // Maps an owner key to the sourceRef its inventory entry must carry. The tree, binding and
  // coverage use their kind as key, since there is at most one of each; a requirement source with
  // id "a" gets the key "requirement_source:a" and the value "a".
  std::map<std::string, std::string, std::less<>> expectedOwners;
  expectedOwners.emplace(std::string(kindSpecTree), "spec_tree:" + admitted.tree.TreeID);
  for (const requirementsourceadmission::Source& s : admitted.sources) {
    expectedOwners.emplace("requirement_source:" + s.SourceID(), s.SourceID());
  }
  // Source id to the ids of the nodes that cite it in the requirements role. Refs with another
  // role or an empty source id take no part in the matching.
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> treeRefs;
  for (const requirementspectree::Node& node : admitted.tree.Nodes) {
    for (const requirementspectree::SourceRef& ref : node.SourceRefs) {
      if (ref.SourceRole == roleRequirements && !ref.SourceID.empty()) treeRefs[ref.SourceID].insert(node.NodeID);
    }
  }
  // Comparing the counts is enough here. The loop over the inventory requires a tree ref for each
  // requirement source entry, and the count of met owners requires an entry for each admitted
  // source, so with equal counts the two id sets are the same.
  if (treeRefs.size() != admitted.sources.size()) {
    throw errors::Error("requirement context specification tree requirement refs do not match requirement projections");
  }
  if (admitted.binding)
    expectedOwners.emplace(std::string(kindProofBinding), "proof_binding:" + admitted.binding->BindingID);
  if (admitted.coverageRecord()) {
    const std::string viewInputID = admit::RuleID(admit::Member(*admitted.coverageRecord(), "viewInputId"),
                                                  "requirement context coverage viewInputId");
    expectedOwners.emplace(std::string(kindCoverage), "coverage:" + viewInputID);
  }
  std::set<std::string, std::less<>> met;
  for (const Source& s : sources) {
    // For kinds other than a requirement source the kind itself is the owner key; the branch below
    // replaces it with the key that includes the source id.
    std::string owner = s.Kind;
    if (s.Kind == kindRequirementSource) {
      owner = "requirement_source:" + s.SourceRef;
      auto refs = treeRefs.find(s.SourceRef);
      // An entry must name a node that really cites the source, not just a source the tree cites
      // somewhere. If only node n1 cites source a, an entry for a with node n2 is refused.
      if (refs == treeRefs.end() || !refs->second.contains(s.NodeID) || s.SourceRole != roleRequirements) {
        throw errors::Error("requirement context requirement source node does not match the specification tree");
      }
    }
    // A missing key means the inventory lists something no projection holds, such as a proof
    // binding entry without a binding. A differing value means the kind is right but the entry
    // refers to another document.
    auto want = expectedOwners.find(owner);
    if (want == expectedOwners.end() || want->second != s.SourceRef) {
      throw errors::Error("requirement context source inventory does not match projections");
    }
    met.insert(owner);
  }
  // Owners reach `met` only after being found in expectedOwners, so a smaller count means a
  // projection without an inventory entry. With a tree, two sources and a binding, four owners
  // must be met.
  if (met.size() != expectedOwners.size()) {
    throw errors::Error("requirement context source inventory does not match requirement projections");
  }
  const requirementIDSet& requirementIDs = admitted.requirementIDs;
  if (admitted.binding) {
    const requirementbinding::Input& binding = *admitted.binding;
    std::vector<requirementsourceadmission::ScenarioLink> scenarioLinks;
    for (const requirementbinding::Binding& b : binding.Bindings)
      scenarioLinks.push_back({b.RequirementID, b.ScenarioID});
    // The links are checked against the admitted sources, not the raw ones. This runs before the
    // membership loop below, so a binding that fails both reports the scenario link error.
    requirementsourceadmission::AdmitScenarioLinks(admitted.sources, scenarioLinks);
    std::vector<requirementsourceadmission::BindingRequirementLink> requirementLinks;
    for (const requirementbinding::Requirement& r : binding.Requirements) {
      requirementLinks.push_back({r.RequirementID, r.OwnerID, r.ClaimLevel, r.SpecPath});
    }
    // Rewrapping adds the proof binding context to the message while the cause stays attached.
    try {
      requirementsourceadmission::AdmitBindingRequirementLinks(admitted.sources, requirementLinks);
    } catch (const errors::Error& e) {
      throw errors::Error::Wrap("requirement context proof binding: %w", e);
    }
    for (const requirementbinding::Binding& b : binding.Bindings) {
      if (!requirementIDs.contains(b.RequirementID)) {
        throw errors::Error("requirement context proof binding references a requirement outside the context");
      }
    }
  }
  if (admitted.coverageRecord()) {
    const json::Value& coverage = *admitted.coverageRecord();
    const json::Value& sourceID = admit::Member(coverage, "sourceId");
    const json::Value& rows = admit::Member(coverage, "requirementCoverage");
    // A coverage record without rows makes no statement about a requirement, so further down it
    // may name a source that is not in this context.
    const bool hasRows = rows.IsList() && !rows.AsList().empty();
    auto owner = std::find_if(admitted.sources.begin(), admitted.sources.end(), [&](const auto& s) {
      return sourceID.IsString() && s.SourceID() == sourceID.AsString();
    });
    // When the coverage names one of the admitted sources, the link is checked even if there are
    // no rows. An unknown source is an error only together with rows.
    if (owner != admitted.sources.end()) {
      requirementcoverageview::AdmitSourceLink(coverage, *owner);
    } else if (hasRows) {
      throw errors::Error("requirement context coverage source is outside the context");
    }
    if (rows.IsList()) {
      // Rows are checked against the ids of the whole context, not just those of the coverage's
      // own source.
      for (const json::Value& row : rows.AsList()) {
        const json::Value& id = admit::Member(row, "requirementId");
        if (!id.IsString() || !requirementIDs.contains(id.AsString())) {
          throw errors::Error("requirement context coverage references a requirement outside the context");
        }
      }
    }
  }
}

// What a catalog snapshot admitted without its canonical projections leaves
// for the last step: the size of the projections' text and the first part that
// failed its shape.
struct streamedChecks {
  // Filled while the identity is computed and added to the size of the rest of the record in
  // validateStreamedSnapshotSize.
  size_t projectionsBytes = 0;
  // Kept rather than thrown at once, so that an inventory, non-claim, identity or outer shape
  // error is still reported ahead of it.
  std::exception_ptr partFailure;
  hashedTree tree;        // the canonical specTree document the identity hashed
  bool coverage = false;  // whether the projections hold a coverage record
};

// The shapes of the parts of a catalog snapshot's projections: those the
// whole record's shape holds.
struct partShapes {
  jsonshape::Shape coverage;
  jsonshape::Shape binding;
  jsonshape::Shape bindingElement;  // of the binding's bindings list
  jsonshape::Shape tree;
};

// Built once, on first use. The properties are dereferenced without a test, so the catalog
// snapshot shape must go on defining coverage, proofBinding with its bindings list, and specTree.
const partShapes& catalogPartShapes() {
  static const partShapes shapes = [] {
    const jsonshape::Shape projections = *catalogSnapshotShape().Property("projections");
    const jsonshape::Shape binding = *projections.Property("proofBinding");
    return partShapes{*projections.Property("coverage"), binding, *binding.Property("bindings")->Element(),
                      *projections.Property("specTree")};
  }();
  return shapes;
}

// Returns the identity of the admitted parts, checking each part's shape on
// the way; the first failure is kept in `checks` for the record's shape step.
std::string streamedSnapshotID(const std::string& catalogID, const admittedProjections& admitted,
                               const std::vector<Source>& sources, streamedChecks& checks) {
  const partShapes& shapes = catalogPartShapes();
  auto check = [&](std::string_view path, const json::Value& part) {
    // After the first failure the remaining parts are no longer checked, but the hashing goes on,
    // so a wrong snapshotId is still found.
    if (checks.partFailure) return;
    // The path picks the shape. The prefix test ends in a dot, so it takes paths below the binding
    // and not the binding itself, and a path matching none of these is taken for a requirement
    // source document. The label is built from the path too: ".projections.specTree" becomes
    // "requirement context.projections.specTree".
    const jsonshape::Shape& shape = path == ".projections.coverage"                  ? shapes.coverage
                                    : path == ".projections.proofBinding"            ? shapes.binding
                                    : path.starts_with(".projections.proofBinding.") ? shapes.bindingElement
                                    : path == ".projections.specTree"                ? shapes.tree
                                                                                     : snapshotSourceDocumentShape();
    // Shape errors are caught here alone; another kind of exception, such as a failed allocation,
    // leaves the function at once.
    try {
      shape.CheckGenerated(part, "requirement context" + std::string(path));
    } catch (const errors::Error&) {
      checks.partFailure = std::current_exception();
    }
  };
  streamedIdentity identity = streamCatalogIdentity(catalogID, admitted, sources, check);
  checks.projectionsBytes = identity.projectionsBytes;
  checks.tree = std::move(identity.tree);
  // A member of a local is not moved implicitly on return, so without std::move the text would be
  // copied.
  return std::move(identity.snapshotID);
}

// The catalog variant's own record steps, with the given non-claims. With
// `streamed`, the canonical projections are not built: the identity is hashed
// part by part and what the size step needs is left in `streamed`.
Snapshot admitSnapshotRecord(const json::Object& record, const std::vector<std::string>& nonClaims,
                             admittedParts* known, streamedChecks* streamed = nullptr, bool keepCoverage = true,
                             bool keepBindingClasses = true, json::List* ownedSources = nullptr,
                             std::optional<std::vector<const json::Value*>>* bindingClassesOut = nullptr) {
  // Callers rely on the order of the steps below: the first one that fails decides the error, and
  // everything that reads `admitted` comes before the moves at the end.
  Snapshot s;
  s.CatalogID = admit::RuleID(admit::Member(record, "catalogId"), "requirement context catalogId");
  s.SnapshotID = admitDigestRef(admit::Member(record, "snapshotId"), "requirement context snapshotId");
  const json::Value& projections = admit::Member(record, "projections");
  if (!projections.IsObject()) throw errors::Error("requirement context projections must be an object");
  admit::KnownKeys(projections.AsObject(), {"coverage", "proofBinding", "requirementSources", "specTree"},
                   "requirement context projections");
  // The two keep flags take effect only when streaming. Without it they are forced to true,
  // because the canonical projections are written from the admitted coverage and binding.
  admittedProjections admitted =
      admitSnapshotProjections(projections.AsObject(), known, streamed == nullptr, streamed == nullptr || keepCoverage,
                               streamed == nullptr || keepBindingClasses, ownedSources);
  // Noted now because with keepCoverage false the snapshot's own Coverage stays empty, and the
  // size step could not tell that the record has one.
  if (streamed != nullptr) streamed->coverage = admitted.coverageRecord() != nullptr;
  std::vector<Source> sources = admitSourceInventory(admit::Member(record, "sources"), variant::catalog);
  validateProjectionSources(admitted, sources);
  admitExactNonClaims(admit::Member(record, "nonClaims"), nonClaims);
  // Compose (`known`) wrote the record's id a moment ago as the digest of the
  // very parts it hands over here, and everything else it wrote admits to
  // itself again: hashing the canonical projections a second time would only
  // repeat that digest, a sixth of compose on 8 sources of 500 requirements.
  // Any other record's id is recomputed from what was admitted.
  if (known == nullptr) {
    const std::string id = streamed == nullptr ? catalogSnapshotID(s.CatalogID, admitted.projections, sources)
                                               : streamedSnapshotID(s.CatalogID, admitted, sources, *streamed);
    // The sources were sorted on admission, so a record that lists the same entries in another
    // order gives the same id and passes.
    if (id != s.SnapshotID) {
      throw errors::Error("requirement context snapshotId does not match admitted content");
    }
  }
  s.Sources = std::move(sources);
  s.Tree = std::move(admitted.tree);
  s.RequirementSources = std::move(admitted.sources);
  s.ProofBinding = std::move(admitted.binding);
  // These pointers lead into the input record, so the caller must keep that record alive and
  // unchanged while using them.
  if (bindingClassesOut != nullptr) *bindingClassesOut = std::move(admitted.bindingClassesInInput);
  s.Coverage = std::move(admitted.coverage);
  // When streaming no canonical value was built, so Projections keeps its default value.
  s.Projections = std::move(admitted.projections);
  return s;
}

// Returns the snapshot when its JSON form, with projections of `checks`, fits
// the catalog shape and the byte limit.
Snapshot validateStreamedSnapshotSize(Snapshot snapshot, const streamedChecks& checks) {
  json::Object placeholders{{"requirementSources", json::List(snapshot.RequirementSources.size(), json::Value())},
                            {"specTree", json::Value()}};
  if (snapshot.ProofBinding) placeholders.emplace("proofBinding", json::Value());
  // Read from `checks` and not from the snapshot, whose Coverage may have been dropped.
  if (checks.coverage) placeholders.emplace("coverage", json::Value());
  json::Object members = snapshotMembers(snapshot);
  members.emplace("projections", std::move(placeholders));
  json::Value record(std::move(members));
  catalogSnapshotOuterShape().CheckGenerated(record, "requirement context");
  // Thrown only after the outer shape has passed, so an error in the outer members is reported
  // ahead of one inside a part.
  if (checks.partFailure) std::rethrow_exception(checks.partFailure);
  // The projections' text takes the place of the two bytes of an empty object.
  record.AsObject()["projections"] = json::Object{};
  // The subtraction cannot wrap, because the text measured contains at least the two braces. If
  // the record with the empty object takes 500 bytes and the projections 1000, the total is 500 -
  // 2 + 1000 = 1498.
  if (stablejson::MarshalledSize(record, stablejson::kLayoutPretty) - 2 + checks.projectionsBytes >
      static_cast<size_t>(maxSnapshotBytes)) {
    throw errors::Error("requirement context snapshot exceeds byte limit");
  }
  return snapshot;
}

// With `tree` (streamed only), the canonical specTree document the identity
// built is left there.
Snapshot admitCatalogSnapshot(const json::Object& record, admittedParts* known, bool streamed = false,
                              hashedTree* tree = nullptr, bool keepCoverage = true, bool keepBindingClasses = true,
                              json::List* ownedSources = nullptr,
                              std::optional<std::vector<const json::Value*>>* bindingClassesOut = nullptr) {
  // projectOrigin is not among the keys, so a project record passed here by mistake would be
  // refused.
  admit::KnownKeys(record,
                   {"catalogId", "contextKind", "expectedDigestCoverage", "nonClaims", "projections", "schemaVersion",
                    "snapshotId", "sources"},
                   "requirement context");
  const json::Value& kind = admit::Member(record, "contextKind");
  if (!kind.IsString() || kind.AsString() != ContextKind)
    throw errors::Error("requirement context identity is invalid");
  // This is the record's own claim. It can be compared only after the sources are admitted, since
  // the true value is counted from them.
  std::string coverage = admit::Enum(admit::Member(record, "expectedDigestCoverage"), {"all", "none", "partial"},
                                     "requirement context expectedDigestCoverage");
  streamedChecks checks;
  Snapshot s = admitSnapshotRecord(record, BoundaryNonClaims(), known, streamed ? &checks : nullptr, keepCoverage,
                                   keepBindingClasses, ownedSources, bindingClassesOut);
  if (expectedDigestCoverage(s.Sources) != coverage) {
    throw errors::Error("requirement context expectedDigestCoverage does not match admitted sources");
  }
  s.ExpectedDigestCoverage = std::move(coverage);
  // Without streaming the snapshot holds its projections, so shape and size are taken from the
  // complete record in one go.
  if (!streamed) return validateSnapshotSize(std::move(s));
  s = validateStreamedSnapshotSize(std::move(s), checks);
  // Handed over after the last check, so a call that throws leaves the caller's tree as it was.
  if (tree != nullptr) *tree = std::move(checks.tree);
  return s;
}

}  // namespace

// Adds one source's ids, or returns false and leaves the set unchanged when one of them is already
// held. Only the new ids and the held ones are compared with each other. With a and c held, adding
// b and c steps past a, then past b, and stops at the shared c.
bool requirementIDSet::addSource(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  // Both lists are sorted: one walk finds an id they share.
  for (size_t i = 0, j = 0; i < ids.size() && j < ids_.size();) {
    const int order = ids[i].compare(ids_[j]);
    if (order == 0) return false;
    if (order < 0) {
      ++i;
    } else {
      ++j;
    }
  }
  // Marks where the second sorted run starts. It must be taken before the insert, and the merge
  // relies on both runs being sorted; it restores the order that contains and the next addSource
  // need.
  const size_t middle = ids_.size();
  ids_.insert(ids_.end(), std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
  std::inplace_merge(ids_.begin(), ids_.begin() + static_cast<std::ptrdiff_t>(middle), ids_.end());
  return true;
}

// Binary search, correct only because addSource keeps ids_ sorted. The comparator works on views,
// so a lookup builds no temporary string.
bool requirementIDSet::contains(std::string_view id) const {
  auto it = std::lower_bound(ids_.begin(), ids_.end(), id,
                             [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
  return it != ids_.end() && *it == id;
}

// Tells how many sources carry an expected digest: two out of three gives "partial". Zero is
// tested first, so an empty list gives "none" although its count also equals its size.
std::string expectedDigestCoverage(const std::vector<Source>& sources) {
  size_t expected = 0;
  for (const Source& s : sources) expected += s.ExpectedDigest.empty() ? 0 : 1;
  if (expected == 0) return "none";
  if (expected == sources.size()) return "all";
  return "partial";
}

// The digest covers the catalog id, the sources' identity form and the canonical projections.
// Other members, such as nonClaims and expectedDigestCoverage, are outside it and are checked
// separately on admission.
std::string catalogSnapshotID(const std::string& catalogID, json::Value& projections,
                              const std::vector<Source>& sources) {
  // The identity list is moved in: an initializer list would copy all of it.
  json::Object members;
  members.emplace("catalogId", catalogID);
  members.emplace("sources", sourceIdentityValues(sources));
  const projectionsLoan loan(projections, std::move(members));
  return digest::StableJSONSHA256Ref(loan.value());
}

// Admission compares these texts word for word and in order, so changing, adding or reordering one
// makes records written with the former list fail.
const std::vector<std::string>& BoundaryNonClaims() {
  static const std::vector<std::string> nonClaims = {
      "Requirement context is a derived projection and is not requirement, proof, coverage, merge, release, rollout, "
      "or readiness authority.",
      "Requirement context does not execute native witnesses or prove source freshness after composition.",
      "Expected-digest coverage records caller-supplied expected/current equality only and does not authenticate a "
      "producer, baseline, checkout, or freshness.",
  };
  return nonClaims;
}

// Null for a catalog snapshot. Otherwise the pointer leads into the snapshot's origin and must not
// outlive it.
const adoptionmaterialization::Manifest* Snapshot::ProjectManifest() const {
  return origin_ ? &origin_->manifest : nullptr;
}

const testevidenceinventory::Inventory* Snapshot::ProjectInventory() const {
  return origin_ ? &origin_->inventory : nullptr;
}

std::string admitDigestRef(const json::Value& raw, std::string_view label) { return admit::SHA256Ref(raw, label); }

// The list must match in length, order and text, so a record can neither drop a non-claim nor add
// one of its own.
void admitExactNonClaims(const json::Value& raw, const std::vector<std::string>& expected) {
  // The type is tested before the size, and the loop stops as soon as `equal` is false, so AsList
  // is not reached for a value that is not a list.
  bool equal = raw.IsList() && raw.AsList().size() == expected.size();
  for (size_t i = 0; equal && i < expected.size(); ++i) {
    const json::Value& item = raw.AsList()[i];
    equal = item.IsString() && item.AsString() == expected[i];
  }
  if (!equal) throw errors::Error("requirement context nonClaims must equal the command-owned boundary");
}

// Admits tree, sources, binding and coverage in that order. With withCanonical it then writes them
// into one canonical value. With `known` or `ownedSources`, parts of the caller's record are moved
// out, so that record must not be read as complete afterwards.
admittedProjections admitSnapshotProjections(const json::Object& projections, admittedParts* known, bool withCanonical,
                                             bool keepCoverage, bool keepBindingClasses, json::List* ownedSources) {
  admittedProjections out;
  // A known tree's document is TreeValue of that tree, which admits again to an
  // equal tree that passes the same validation: it is taken as it is.
  const json::Value& rawTree = admit::Member(projections, "specTree");
  json::Value treeDocument;
  // The addresses are compared, not the contents: the shortcut applies only if the caller's
  // document is the very member of this record. Any other tree goes through the full admission.
  if (known != nullptr && known->tree && known->treeDocument == &rawTree) {
    out.tree = std::move(*known->tree);
    treeDocument = std::move(*known->treeDocument);
  } else {
    try {
      std::optional<requirementspectree::Tree> tree = requirementspectree::AdmitPassing(rawTree);
      // Thrown only to reach the handler below, which gives a failed verdict and a malformed tree
      // the same message.
      if (!tree) throw errors::Error("spec tree failed");
      out.tree = std::move(*tree);
    } catch (const errors::Error& cause) {
      // Must come before the throw, since the new error does not carry the cause on.
      errors::PassEnvironmentFailure(cause);
      throw errors::Error("requirement context spec tree projection is invalid");
    }
  }
  const json::Value& sources = admit::Member(projections, "requirementSources");
  if (!sources.IsList() || sources.AsList().empty()) {
    throw errors::Error("requirement context requirementSources must be a non-empty array");
  }
  std::set<std::string, std::less<>> sourceIDs;
  requirementIDSet& requirementIDs = out.requirementIDs;
  const json::List& rawSources = sources.AsList();
  // A source document given up by the caller is read by its admission alone
  // (the id above, the identity and the shape checks below read the admitted
  // source): it is moved in, so that its texts are taken rather than copied.
  if (ownedSources != &rawSources) ownedSources = nullptr;
  // Sources and documents are paired by index, so the sizes must agree and the documents must be
  // this record's own list. That list is known not to be empty at this point, so taking the first
  // element is valid.
  const bool knownSources = known != nullptr && known->sources.size() == rawSources.size() &&
                            known->documents != nullptr && &known->documents->front() == &rawSources[0];
  // Each source with its canonical document: a known source's is taken from
  // the caller's list, any other's is written once the source is admitted.
  // The sources go straight into `out` (a source record is large, and a
  // second list of them would be held beside the first), the documents beside
  // them; both are put in source id order below.
  out.sources.reserve(rawSources.size());
  // Runs parallel to out.sources: entry i belongs to source i, and null means the document has yet
  // to be written.
  std::vector<json::Value> documents;
  documents.reserve(rawSources.size());
  for (size_t i = 0; i < rawSources.size(); ++i) {
    const json::Value& raw = rawSources[i];
    requirementsourceadmission::Result result;
    json::Value document;
    const json::Value* rawID = raw.IsObject() ? raw.Find("sourceId") : nullptr;
    // The ids are compared per position as well. A known source that does not line up with its
    // document is not used, and the document is admitted in full instead.
    if (knownSources && rawID != nullptr && rawID->IsString() && rawID->AsString() == known->sources[i].SourceID()) {
      result.Source = std::move(known->sources[i]);
      document = std::move((*known->documents)[i]);
    } else {
      try {
        // Only the source and the outcome are kept: the report's non-claims,
        // a value of each of the source's own, are never built.
        result = ownedSources != nullptr
                     ? requirementsourceadmission::EvaluateWithoutNonClaims(std::move((*ownedSources)[i]))
                     : requirementsourceadmission::EvaluateWithoutNonClaims(raw);
      } catch (const errors::Error& e) {
        throw errors::Error::Wrap("requirement context requirement source projection is invalid: %w", e);
      }
    }
    // A refusal can arrive as an exit code instead of an exception, so both have to be handled.
    if (result.ExitCode != 0) throw errors::Error("requirement context requirement source projection failed admission");
    if (!sourceIDs.insert(result.Source.SourceID()).second) {
      throw errors::Error("requirement context requirement source ids must be unique");
    }
    // Ids are unique over the whole context, because bindings and coverage rows refer to a
    // requirement by its id alone.
    if (!requirementIDs.addSource(result.Source.RequirementIDs())) {
      throw errors::Error("requirement context requirement ids must be unique across sources");
    }
    out.sources.push_back(std::move(result.Source));
    documents.push_back(std::move(document));
  }
  // The caller's sources, moved from, are read no more.
  if (knownSources) std::vector<requirementsourceadmission::Source>().swap(known->sources);
  {
    // Ids are collected once so that sorting compares short texts and moves indices; the large
    // records are then moved a single time. Ids b, a, c give the order 1, 0, 2, and sources and
    // documents follow it together.
    std::vector<std::string> ids;
    ids.reserve(out.sources.size());
    for (const requirementsourceadmission::Source& source : out.sources) ids.push_back(source.SourceID());
    // Canonical projections list their sources in id order already.
    if (!std::is_sorted(ids.begin(), ids.end())) {
      std::vector<size_t> order(ids.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ids[a] < ids[b]; });
      std::vector<requirementsourceadmission::Source> sorted;
      std::vector<json::Value> sortedDocuments;
      sorted.reserve(order.size());
      sortedDocuments.reserve(order.size());
      for (size_t i : order) {
        sorted.push_back(std::move(out.sources[i]));
        sortedDocuments.push_back(std::move(documents[i]));
      }
      out.sources = std::move(sorted);
      documents = std::move(sortedDocuments);
    }
  }
  // Presence decides, not the value: an explicit null is passed to the check instead of counting
  // as absent.
  if (projections.contains("proofBinding")) {
    try {
      // Only the admitted input and the verdict are kept: the evidence graph,
      // slice and report of Build would each be as large as the bindings again.
      if (keepBindingClasses) {
        requirementbinding::Checked binding = requirementbinding::Check(projections.at("proofBinding"));
        if (!binding.Passed) throw errors::Error("proof binding failed");
        out.binding = std::move(binding.Input);
      } else {
        // Each binding may repeat the classes of the commands it cites: they
        // are read where the projection holds them, for the identity.
        requirementbinding::CheckedLeavingClasses binding =
            requirementbinding::CheckLeavingBindingClasses(projections.at("proofBinding"));
        if (!binding.Passed) throw errors::Error("proof binding failed");
        out.binding = std::move(binding.Input);
        // These point into the caller's projections, so they are valid only as long as that record
        // is.
        out.bindingClassesInInput = std::move(binding.BindingClasses);
      }
    } catch (const errors::Error& cause) {
      errors::PassEnvironmentFailure(cause);
      throw errors::Error("requirement context proof binding projection is invalid");
    }
  }
  if (projections.contains("coverage")) {
    try {
      const json::Value& record = projections.at("coverage");
      if (keepCoverage) {
        out.coverage = requirementcoverageview::AdmitOutput(record);
      } else {
        requirementcoverageview::CheckOutput(record);
      }
    } catch (const errors::Error& e) {
      // The cause is kept in the message here, unlike for the tree and the binding, whose errors
      // are replaced by a fixed text.
      throw errors::Error::Wrap("requirement context coverage projection is invalid: %w", e);
    }
    // Without a kept copy the record is reached in the caller's input, where the link checks in
    // validateProjectionSources read it.
    if (!out.coverage) out.coverageInInput = &projections.at("coverage");
  }
  // A streaming caller stops here; the parts are then hashed from what was admitted.
  if (!withCanonical) return out;
  json::List values;
  values.reserve(out.sources.size());
  for (size_t i = 0; i < out.sources.size(); ++i) {
    // Written from the admitted source and not from the raw input, so the identity depends on what
    // was accepted rather than on how the input spelled it.
    values.push_back(documents[i].IsNull() ? requirementsourceadmission::SourceDocumentValue(out.sources[i])
                                           : std::move(documents[i]));
  }
  std::vector<json::Value>().swap(documents);
  json::Object canonical;
  // Copied, not moved: out.coverage is still read by the link checks and ends up in the snapshot.
  if (out.coverage) canonical.emplace("coverage", *out.coverage);
  if (out.binding) canonical.emplace("proofBinding", requirementbinding::InputValue(*out.binding));
  canonical.emplace("requirementSources", std::move(values));
  canonical.emplace("specTree",
                    treeDocument.IsNull() ? requirementspectree::TreeValue(out.tree) : std::move(treeDocument));
  out.projections = json::Value(std::move(canonical));
  return out;
}

// Admits the inventory entry by entry and returns it sorted, so the order in the input affects
// neither the identity nor the output. An empty list is an error.
std::vector<Source> admitSourceInventory(const json::Value& raw, variant v) {
  if (!raw.IsList() || raw.AsList().empty())
    throw errors::Error("requirement context sources must be a non-empty array");
  std::vector<Source> out;
  std::set<std::string, std::less<>> paths;
  std::set<std::pair<std::string, std::string>> refs;
  const json::List& items = raw.AsList();
  out.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].IsObject())
      throw errors::Error(errors::Format("requirement context sources[%d] must be an object", {i}));
    const json::Object& entry = items[i].AsObject();
    admit::KnownKeys(entry, {"currentDigest", "expectedDigest", "kind", "nodeId", "path", "sourceRef", "sourceRole"},
                     "requirement context source");
    Source s;
    s.Path = admit::RepoPathText(admit::Member(entry, "path"), "requirement context source path");
    if (!paths.insert(s.Path).second) throw errors::Error("requirement context source paths must be unique");
    s.CurrentDigest = admitDigestRef(admit::Member(entry, "currentDigest"), "requirement context source currentDigest");
    // An explicit null counts as no expectation, the same as leaving the member out.
    if (setMember(entry, "expectedDigest")) {
      s.ExpectedDigest = admitDigestRef(entry.at("expectedDigest"), "requirement context source expectedDigest");
    }
    s.Kind = admit::Enum(admit::Member(entry, "kind"), variantKinds(v), "requirement context source kind");
    s.SourceRef = admit::RuleID(admit::Member(entry, "sourceRef"), "requirement context source sourceRef");
    // In a catalog the scope is empty, so a sourceRef may occur once in the whole inventory. In a
    // project it is the kind, so two entries of different kinds may share the ref "x" but two of
    // the same kind may not.
    const std::string scope = v == variant::catalog ? std::string() : s.Kind;
    if (!refs.emplace(scope, s.SourceRef).second) throw errors::Error("requirement context source refs must be unique");
    // A recorded expectation must already be met, which lets the coverage be counted later from
    // the mere presence of an expected digest.
    if (!s.ExpectedDigest.empty() && s.ExpectedDigest != s.CurrentDigest) {
      throw errors::Error("requirement context source expectedDigest must equal currentDigest");
    }
    if (s.Kind == kindRequirementSource) {
      s.NodeID = admit::RuleID(admit::Member(entry, "nodeId"), "requirement context source nodeId");
      s.SourceRole =
          admit::Enum(admit::Member(entry, "sourceRole"), {roleRequirements}, "requirement context source sourceRole");
    } else if (setMember(entry, "nodeId") || setMember(entry, "sourceRole")) {
      throw errors::Error("requirement context non-requirement sources must not declare nodeId or sourceRole");
    }
    out.push_back(std::move(s));
  }
  sortSourceInventory(out, v);
  return out;
}

// Catalog entries are ordered by sourceRef, project entries by kind and then sourceRef. These are
// the same keys that admission requires to be unique, so admitted entries have no ties.
void sortSourceInventory(std::vector<Source>& sources, variant v) {
  std::stable_sort(sources.begin(), sources.end(), [v](const Source& a, const Source& b) {
    if (v == variant::project && a.Kind != b.Kind) return a.Kind < b.Kind;
    return a.SourceRef < b.SourceRef;
  });
}

// The form that goes into the digest. It differs from the one in snapshotMembers: expectedDigest
// is written even when empty. Using one form for both would change the ids of snapshots that have
// a source without an expected digest.
json::List sourceIdentityValues(const std::vector<Source>& sources) {
  json::List out;
  out.reserve(sources.size());
  for (const Source& s : sources) {
    // Members placed in key order: an initializer list would copy each text once more.
    json::Object o;
    // Seven is the number of members an entry can have, so the object does not grow while being
    // filled.
    o.reserve(7);
    o.emplace_hint(o.end(), "currentDigest", s.CurrentDigest);
    o.emplace_hint(o.end(), "expectedDigest", s.ExpectedDigest);
    o.emplace_hint(o.end(), "kind", s.Kind);
    if (!s.NodeID.empty()) o.emplace_hint(o.end(), "nodeId", s.NodeID);
    o.emplace_hint(o.end(), "path", s.Path);
    o.emplace_hint(o.end(), "sourceRef", s.SourceRef);
    if (!s.SourceRole.empty()) o.emplace_hint(o.end(), "sourceRole", s.SourceRole);
    out.push_back(std::move(o));
  }
  return out;
}

// Returns every member of the snapshot's JSON form but `projections`.
json::Object snapshotMembers(const Snapshot& snapshot) {
  json::List sources;
  sources.reserve(snapshot.Sources.size());
  for (const Source& s : snapshot.Sources) {
    // Members placed in key order: an initializer list would copy each text once more.
    json::Object o;
    o.reserve(7);
    o.emplace_hint(o.end(), "currentDigest", s.CurrentDigest);
    // Left out when empty, since an empty text would have to pass as a digest when the record is
    // admitted again.
    if (!s.ExpectedDigest.empty()) o.emplace_hint(o.end(), "expectedDigest", s.ExpectedDigest);
    o.emplace_hint(o.end(), "kind", s.Kind);
    if (!s.NodeID.empty()) o.emplace_hint(o.end(), "nodeId", s.NodeID);
    o.emplace_hint(o.end(), "path", s.Path);
    o.emplace_hint(o.end(), "sourceRef", s.SourceRef);
    if (!s.SourceRole.empty()) o.emplace_hint(o.end(), "sourceRole", s.SourceRole);
    sources.push_back(std::move(o));
  }
  // The sources list is moved in: an initializer list would copy all of it.
  json::Object out{
      {"catalogId", snapshot.CatalogID},
      {"contextKind", ContextKind},
      {"expectedDigestCoverage", snapshot.ExpectedDigestCoverage},
      {"nonClaims", admit::StringSliceToAny(BoundaryNonClaims())},
      {"schemaVersion", json::Value::Number(std::to_string(SnapshotSchemaVersion))},
      {"snapshotId", snapshot.SnapshotID},
  };
  out.emplace("sources", std::move(sources));
  // Written only for a project snapshot. AdmitSnapshot chooses the variant by the presence of this
  // member, so it must not appear in a catalog record, not even as null.
  if (const projectOrigin* origin = snapshotAccess::origin(snapshot)) {
    out.emplace("projectOrigin", projectOriginValue(*origin));
  }
  return out;
}

// Copies the projections, so the snapshot stays usable. It needs a snapshot whose Projections were
// built, which those from AdmitSnapshotToRead and the ToCheck functions do not have.
json::Value SnapshotValue(const Snapshot& snapshot) {
  json::Object out = snapshotMembers(snapshot);
  out.emplace("projections", snapshot.Projections);
  return json::Value(std::move(out));
}

// The same form without the copy: afterwards the snapshot's projections are moved from and must
// not be read.
json::Value takeSnapshotValue(Snapshot&& snapshot) {
  json::Object out = snapshotMembers(snapshot);
  out.emplace("projections", std::move(snapshot.Projections));
  return json::Value(std::move(out));
}

Snapshot validateSnapshotSize(Snapshot snapshot) {
  {
    // The inner block ends the loan before the snapshot is returned, so shape and size are checked
    // on the complete record without copying its projections.
    const projectionsLoan loan(snapshot.Projections, snapshotMembers(snapshot));
    const jsonshape::Shape& shape = snapshot.IsProjectOrigin() ? projectSnapshotShape() : catalogSnapshotShape();
    shape.CheckGenerated(loan.value(), "requirement context");
    // A text of exactly the limit still passes.
    if (stablejson::MarshalledSize(loan.value(), stablejson::kLayoutPretty) > static_cast<size_t>(maxSnapshotBytes)) {
      throw errors::Error("requirement context snapshot exceeds byte limit");
    }
  }
  return snapshot;
}

Snapshot AdmitSnapshot(const json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("requirement context must be an object");
  const json::Object& record = raw.AsObject();
  admit::SchemaVersion(record, SnapshotSchemaVersion, "requirement context");
  // Presence alone decides, so a projectOrigin of null also takes the project path and is judged
  // there.
  if (record.contains("projectOrigin")) return admitProjectSnapshot(record);
  return admitCatalogSnapshot(record, nullptr);
}

// Admits with the streamed identity on the catalog path, so the result has no Projections. The
// hashed tree is dropped on return.
Snapshot AdmitSnapshotToRead(const json::Value& raw) {
  hashedTree tree;
  return admitSnapshotToSlice(raw, tree);
}

// Keeps less than AdmitSnapshotToRead may: for a catalog record neither the coverage nor the
// classes of the bindings are held, so callers must not look for them in the result.
Snapshot AdmitSnapshotToCheck(const json::Value& raw) {
  hashedTree tree;
  return admitSnapshotToSlice(raw, tree, false, false);
}

// Consumes the input: on success it is reset to an empty value, and if a check throws, some of its
// source documents may already have been moved out. Either way the caller must not use it again.
Snapshot AdmitOwnedSnapshotToCheck(json::Value&& raw) {
  // A catalog snapshot's requirement source documents are moved into their
  // admissions; the steps before them are admitSnapshotToSlice's.
  json::List* owned = nullptr;
  if (raw.IsObject() && !raw.AsObject().contains("projectOrigin")) {
    json::Value* projections = raw.Find("projections");
    json::Value* sources =
        projections != nullptr && projections->IsObject() ? projections->Find("requirementSources") : nullptr;
    if (sources != nullptr && sources->IsList()) owned = &sources->AsList();
  }
  hashedTree tree;
  // A project record, or one without a usable source list, has nothing to move and takes the
  // ordinary path, which also reports what is wrong with it.
  if (owned == nullptr) {
    Snapshot s = admitSnapshotToSlice(raw, tree, false, false);
    raw = json::Value();
    return s;
  }
  const json::Object& record = raw.AsObject();
  admit::SchemaVersion(record, SnapshotSchemaVersion, "requirement context");
  Snapshot s = admitCatalogSnapshot(record, nullptr, true, &tree, false, false, owned);
  // Frees the rest of the input before returning. No bindingClassesOut was passed above, so no
  // list of pointers into it has been handed out.
  raw = json::Value();
  return s;
}

// The shared admission for reading, checking and slicing. With bindingClassesOut the caller
// receives pointers into `raw`, which must outlive them. A project record leaves both `tree` and
// bindingClassesOut untouched.
Snapshot admitSnapshotToSlice(const json::Value& raw, hashedTree& tree, bool keepCoverage, bool keepBindingClasses,
                              std::optional<std::vector<const json::Value*>>* bindingClassesOut) {
  if (!raw.IsObject()) throw errors::Error("requirement context must be an object");
  const json::Object& record = raw.AsObject();
  admit::SchemaVersion(record, SnapshotSchemaVersion, "requirement context");
  if (record.contains("projectOrigin")) {
    Snapshot s = admitProjectSnapshot(record);
    // Project admission builds the projections; dropping them here makes both variants return a
    // snapshot without them.
    s.Projections = json::Value();
    return s;
  }
  return admitCatalogSnapshot(record, nullptr, true, &tree, keepCoverage, keepBindingClasses, nullptr,
                              bindingClassesOut);
}

// Admits a record composed from these same sources and this same tree, reusing them instead of
// evaluating their documents again. The snapshotId is not recomputed on this path, so the caller
// must already have set it to the digest of these parts. Documents are moved out of `raw`, which
// is incomplete afterwards.
Snapshot admitComposedSnapshot(json::Value& raw, std::vector<requirementsourceadmission::Source> sources,
                               requirementspectree::Tree tree) {
  if (!raw.IsObject()) throw errors::Error("requirement context must be an object");
  const json::Object& record = raw.AsObject();
  admit::SchemaVersion(record, SnapshotSchemaVersion, "requirement context");
  admittedParts known{std::move(sources), nullptr, std::move(tree), nullptr};
  json::Value* projections = raw.Find("projections");
  if (projections != nullptr && projections->IsObject()) {
    json::Value* documents = projections->Find("requirementSources");
    // An empty list is not passed on, because the reuse test takes the address of its first
    // element.
    if (documents != nullptr && documents->IsList() && !documents->AsList().empty())
      known.documents = &documents->AsList();
    known.treeDocument = projections->Find("specTree");
  }
  // `record` refers to the object inside `raw`, so the addresses stored in `known` match the
  // members seen during admission; with a copy of the record the reuse would silently stop.
  return admitCatalogSnapshot(record, &known);
}

}  // namespace corvane::requirementcontext
