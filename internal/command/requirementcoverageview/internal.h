// Internal types and steps of the coverage view derivation, shared by the
// package's .cpp files and its tests. Not part of the public interface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/command/testevidenceinventory/testevidenceinventory.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/jsonshape/jsonshape.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcoverageview {

namespace rsa = ::corvane::requirementsourceadmission;
namespace tei = ::corvane::testevidenceinventory;

// ---------------------------------------------------------------------------
// Coverage state vocabulary

struct coverageStateDescriptor {
  int64_t commandPriority;
  std::string_view commandState;
  std::string_view evidenceClass;
  bool ownerInvariantAdmissible;
  bool ownerInvariantWarns;
  bool requirementAdmissible;
  bool requirementMappingComplete;
  int64_t requirementPriority;
  std::string_view requirementState;
};

// The twelve rows in their fixed order; lookups take the first match.
const std::vector<coverageStateDescriptor>& coverageStateDescriptors();

inline constexpr std::string_view missingCommandState = "missing_command_declared_semantic_falsifier_route";
inline constexpr std::string_view advisoryCompleteness = "selected_paths_advisory";
inline constexpr std::string_view fullRepositoryCompleteness = "full_repository";

const coverageStateDescriptor* requirementCoverageStateDescriptor(std::string_view state);
const coverageStateDescriptor* ownerInvariantCoverageStateDescriptor(std::string_view state);

struct diagnosticLists {
  std::vector<std::string> failures;
  std::vector<std::string> warnings;
};
diagnosticLists commandCoverageDiagnostics(std::string_view commandID, std::string_view state,
                                           std::string_view completeness);
// The class id of a diagnostic, one of a fixed set of texts.
const std::string& diagnosticClassID(std::string_view diagnostic);
// The classifications of `diagnostics`, ordered by class id, then text.
json::List diagnosticClassifications(const std::vector<std::string>& diagnostics, std::string_view severity);
// The same list with each diagnostic a value that refers to its text in
// `diagnostics`, which must outlive the list and every copy of it.
json::List sharedDiagnosticClassifications(const std::vector<std::string>& diagnostics, std::string_view severity);
// Whether `held` is diagnosticClassifications(diagnostics, severity), compared
// in place rather than against a second list.
bool sameClassifications(const json::Value& held, const std::vector<std::string>& diagnostics,
                         std::string_view severity);
// A text value of `word`: one that refers to the process's one copy of it where
// it is a fixed word of the record (a state, an evidence class, a class id, a
// severity), else one that holds a copy.
json::Value fixedWordValue(std::string_view word);
// A list of text values that take over the texts of `texts`.
json::List movedTexts(std::vector<std::string> texts);

std::vector<std::string> sortedRuleIDs(const json::Value& value, std::string_view context, bool allowEmpty);
std::vector<std::string> sortedText(const json::Value& value, std::string_view context, bool allowEmpty);
// The policy of sortedText: texts in strictly ascending order.
admit::TextListPolicy sortedTextPolicy(bool allowEmpty);
// sortedRuleIDs's checks and messages as a policy (a rule id is canonical
// text, so its canonical-text check is left out).
admit::TextListPolicy sortedRuleIDPolicy(bool allowEmpty);
// Returns admit::TextList's admission of `raw` under `policy` (no indexed
// item contexts; an order that keeps the items in place), each item a shared
// reference to the document's text where the admitted text is that text, else
// a copy: valid while `raw` lives and is not changed.
json::List sharedTextList(const json::Value& raw, std::string_view context, const admit::TextListPolicy& policy);
// Runs sharedTextList's checks, in its order and with its messages, keeping
// nothing: for a list the derivation does not read.
void checkTextList(const json::Value& raw, std::string_view context, const admit::TextListPolicy& policy);
std::string literal(const json::Value& value, std::string_view expected, std::string_view context);
std::vector<std::string> sortedUnique(std::vector<std::string> texts);

// The strongest mapping of a set of tests: state and evidence class.
std::pair<std::string, std::string> strongestMappingState(const std::vector<std::string>& evidenceClasses);
// The command state of the tests that reference one command.
std::string commandStateOf(const std::vector<std::string>& evidenceClasses);

// ---------------------------------------------------------------------------
// Proof projection

struct declaredWitnessRoute {
  std::string BindingRecordID;
  std::vector<std::string> EnvironmentClasses;
  std::string RequirementID;
  int64_t ResolutionOrder = 0;
  std::string Role;
  std::string ScenarioID;
  std::string Selector;
  std::string SurfaceID;
  std::vector<std::string> VerifyCommands;
  std::string WitnessRouteID;
};

// A declared witness route of a compact scenario: the positive or the
// falsification witness of its binding, read where the projection holds the
// admitted binding. Copies of the route's texts and lists (the binding's
// identity in each of its two routes) took about 1.2 KB a binding.
struct compactRoute {
  const compactproofcontract::Binding* Binding = nullptr;
  bool Positive = false;

  const compactproofcontract::Witness& witness() const {
    return Positive ? Binding->PositiveWitness() : Binding->FalsificationWitness();
  }
  const std::string& witnessRouteID() const {
    return Positive ? Binding->PositiveWitnessRouteID() : Binding->FalsificationWitnessRouteID();
  }
  const std::string& role() const;
};

struct scenario {
  // In compact mode, the admitted binding the scenario is: its identity, its
  // own lists and its routes are read there (see the accessors below).
  const compactproofcontract::Binding* Binding = nullptr;
  std::vector<std::string> CommandIDs;
  std::vector<std::string> EnvironmentClasses;
  // The structured scenario's id; a compact one's is its binding's.
  std::string ScenarioID;
  std::vector<std::string> VerifyCommands;
  std::string WitnessID;
  std::string WitnessKind;
  std::string WitnessPath;

  const std::string& scenarioID() const { return Binding ? Binding->ScenarioID() : ScenarioID; }
  // The binding's texts and lists; empty for a structured scenario.
  const std::string& bindingRecordID() const;
  const std::string& requirementID() const;
  const std::string& surfaceID() const;
  const std::vector<std::string>& bindingVerifyCommands() const;
  const std::vector<std::string>& requiredEnvironmentClasses() const;
  // The binding's two routes ascending by route id; none for a structured scenario.
  std::vector<compactRoute> declaredWitnessRoutes() const;
};

struct proofRequirement {
  // Empty where CommandsOfScenario is set: read them through commandIDs().
  std::vector<std::string> CommandIDs;
  // Where set, the index of the scenario whose command ids, ascending and
  // unique, hold every other scenario's: they are the requirement's, not
  // copied (a copy took 32 bytes a command of a binding).
  std::optional<size_t> CommandsOfScenario;
  // Empty where ClassesOfScenario is set: read them through environmentClasses().
  std::vector<std::string> EnvironmentClasses;
  // Where set, the index of the scenario whose classes, ascending and unique,
  // hold every other scenario's: they are the requirement's, not copied (a
  // copy took 32 bytes a class of a binding).
  std::optional<size_t> ClassesOfScenario;
  std::string ProofState;
  std::vector<scenario> Scenarios;
  std::vector<std::string> VerifyCommands;
  std::vector<std::string> WitnessRefs;
  // Returns the declared witness routes of all scenarios, ascending by route
  // id (unique in an admitted contract), each viewed in its binding.
  std::vector<compactRoute> DeclaredWitnessRoutes() const;
  // Returns the sorted, unique command ids of the requirement.
  const std::vector<std::string>& commandIDs() const {
    return CommandsOfScenario ? Scenarios[*CommandsOfScenario].CommandIDs : CommandIDs;
  }
  // Returns the sorted, unique environment classes of the requirement.
  const std::vector<std::string>& environmentClasses() const {
    return ClassesOfScenario ? Scenarios[*ClassesOfScenario].EnvironmentClasses : EnvironmentClasses;
  }
};

struct proofProjection {
  std::string BindingID;
  std::string ContractID;
  std::string Mode;
  std::map<std::string, proofRequirement> Requirements;
  // The compact contract's admitted bindings, which the scenarios point into:
  // shared, so that a copy of the projection points into live bindings too.
  std::shared_ptr<const std::vector<compactproofcontract::Binding>> CompactBindings;
};

struct localEnvironmentPolicy {
  std::string Authority;
  std::vector<std::string> LocalEnvironmentClasses;
};

// The proof projection of the one of `structured` and `compact` that is given.
// Where `owned` is given, it is the value `structured` refers to: it is freed
// once the bindings are admitted, so that their graph and the projection are
// built without the document's bindings held beside them. Where
// `ownedCompact` is given, it is the value `compact` refers to: it is freed
// once the contract is admitted, before the projection is built from it.
proofProjection buildProofProjection(const json::Value& structured, const json::Value& compact,
                                     const std::optional<localEnvironmentPolicy>& policy, const rsa::Source& source,
                                     json::Value* owned = nullptr, json::Value* ownedCompact = nullptr);
proofProjection structuredProofProjection(const json::Value& graph);
proofProjection compactProofProjection(compactproofcontract::Contract contract);

// ---------------------------------------------------------------------------
// Record projections

// How the record takes the texts of the admitted input: copied (the default),
// or, for a record written while the admitted input it was derived from is
// still held, as shared references to the input's texts (json::Value::Shared).
// Sharing spares the record one or two heap blocks per text: at project scale
// most of its allocations, and its memory pages, which the process must fault in.
// The environment classes of the requirement rows that a record leaves out
// (their lists are empty in the record): each row's are its requirement's,
// read where the admitted input holds them, and merged in where the record is
// written or checked. A row's own list was a second list of every class of a
// binding beside its scenario's, sixteen bytes a class.
struct rowClasses {
  // The rows whose classes are left out, ascending by requirement id.
  std::vector<std::pair<std::string_view, const std::vector<std::string>*>> Rows;
  // Returns the left-out classes of the row of `requirementID`, or nullptr.
  const std::vector<std::string>* Find(std::string_view requirementID) const;
};

struct recordTexts {
  bool Shared = false;
  // The rows' tests lists are left empty: the tests they name by testIds are
  // the record's projectedTests, each made from its entry where it is
  // written or checked (see projectedTests).
  bool TestsLeftOut = false;
  // Where set, the requirement rows' environment classes go there, left out
  // of the rows.
  rowClasses* ClassesLeftOut = nullptr;
  // Returns a text value of `text`.
  json::Value text(const std::string& text) const { return Shared ? json::Value::Shared(text) : json::Value(text); }
  // Returns a list of text values of `texts`, in order.
  json::List list(const std::vector<std::string>& texts) const;
};

json::List scenariosToAny(const std::vector<scenario>& scenarios, std::string_view mode, const recordTexts& t = {});
json::List declaredWitnessRoutesToAny(const std::vector<compactRoute>& routes, const recordTexts& t = {});
json::Value testEntryToAny(const tei::Entry& entry, const recordTexts& t = {});
json::List testEntriesToAny(const std::vector<const tei::Entry*>& entries, const recordTexts& t = {});
json::List qualityFindingsToAny(const std::vector<tei::QualityFinding>& findings, const recordTexts& t = {});
// Calls `sink.text(key, text)`, `sink.texts(key, texts)` and
// `sink.findings(key, findings)` with each member of the projection of
// `entry` (testEntryToAny's), in ascending key order.
template <typename Sink>
void visitTestEntryMembers(const tei::Entry& e, Sink& sink) {
  static const tei::Oracle noOracle;
  static const tei::Falsifier noFalsifier;
  const tei::Oracle& oracle = e.Oracle ? *e.Oracle : noOracle;
  const tei::Falsifier& f = e.Falsifier ? *e.Falsifier : noFalsifier;
  sink.texts("commandRefs", e.CommandRefs);
  sink.text("dominanceGroup", f.DominanceGroup);
  sink.text("evidenceClass", e.EvidenceClass);
  sink.text("expectedPublicOutcome", oracle.ExpectedPublicOutcome);
  sink.text("falsifierId", f.FalsifierID);
  sink.text("negativeCaseId", f.NegativeCaseID);
  sink.texts("nonClaims", e.NonClaims);
  sink.text("oracleId", oracle.OracleID);
  sink.text("oracleKind", oracle.OracleKind);
  sink.text("oracleSummary", oracle.AssertionSummary);
  sink.text("ownerId", e.OwnerID);
  sink.texts("ownerInvariantRefs", e.OwnerInvariantRefs);
  sink.findings("qualityFindings", e.QualityFindings);
  sink.texts("requirementRefs", e.RequirementRefs);
  sink.text("selector", e.Selector);
  sink.text("sourcePath", e.SourcePath);
  sink.texts("supersedes", f.Supersedes);
  sink.text("supersessionDeclarationRef", f.SupersessionDeclarationRef);
  sink.text("testId", e.TestID);
  sink.texts("witnessRefs", e.WitnessRefs);
  sink.text("wrongImplementationClassId", f.WrongImplementationClassID);
}
// Emits testEntryToAny(entry) to `e`, its lists read in place: no value of a
// list is made (one of millions of references took sixteen bytes each).
template <stablejson::Emitter E>
void emitTestEntry(E& e, const tei::Entry& entry) {
  struct emitterSink {
    E& e;
    void text(std::string_view key, const std::string& text) {
      e.Key(key);
      e.Text(text);
    }
    void texts(std::string_view key, const std::vector<std::string>& texts) {
      e.Key(key);
      stablejson::EmitTexts(e, texts);
    }
    void findings(std::string_view key, const std::vector<tei::QualityFinding>& f) {
      e.Key(key);
      e.Value(qualityFindingsToAny(f, recordTexts{true}));
    }
  } sink{e};
  e.BeginObject();
  visitTestEntryMembers(entry, sink);
  e.EndObject();
}
// With `alsoListed` (ascending), the tests of those ids are projected too.
std::vector<const tei::Entry*> unprojectedTestEntries(const std::vector<tei::Entry>& entries,
                                                      const std::vector<const json::List*>& rowGroups,
                                                      const std::vector<std::string_view>* alsoListed = nullptr);

// The tests that a record's rows name, for a record whose rows leave their
// tests lists empty (recordTexts::TestsLeftOut): each row's tests are those
// its testIds name, made from these entries where the record is written or
// checked. A test that many rows project (an entry that references many
// commands) is then held once, not once per row: a row each took the whole
// projection, its size the square of the entry's references.
struct projectedTests {
  std::vector<const tei::Entry*> Entries;  // ascending by test id, unique; the admitted input's
  // Returns the entry of `testID`, or nullptr.
  const tei::Entry* Find(std::string_view testID) const;
  // Returns the projections of the tests that `testIds` names (those found),
  // in its order, sharing the entries' texts.
  json::List Made(const json::Value& testIds) const;
};

// ---------------------------------------------------------------------------
// Coverage universe and owner invariant registry

struct surface {
  std::string OwnerID;
  std::string Path;
  std::string SurfaceID;
};

struct coverageUniverse {
  std::string Authority;
  std::vector<surface> CodeSurfaces;
  json::List CommandRefs;  // rule ids, sorted and unique
  std::string CompletenessDeclaration;
  json::List NonClaims;  // texts, sorted and unique
  json::List OwnerIDs;   // rule ids, sorted and unique
  std::vector<surface> SpecSurfaces;
  std::vector<surface> TestSurfaces;
  std::string UniverseID;
};

struct ownerInvariant {
  std::vector<std::string> NonClaims;
  std::string OwnerID;
  std::string OwnerInvariantID;
  std::string SourcePath;
  std::string Summary;
};

// The registry's own non-claims are admitted but not kept: the record does
// not carry them.
struct ownerInvariantRegistry {
  std::vector<ownerInvariant> Invariants;
  std::string RegistryID;
};

// Where `owned` is given, it is `raw` itself: its owner ids, command refs and
// non-claims are admitted where they lie and moved out of it rather than
// copied; else they refer to the texts of `raw`, which must outlive the
// result.
coverageUniverse admitCoverageUniverse(const json::Value& raw, json::Value* owned = nullptr);
std::vector<surface> admitSurfaces(const json::Value& raw, std::string_view context);
ownerInvariantRegistry admitOwnerInvariantRegistry(const json::Value& raw);

// ---------------------------------------------------------------------------
// View input document

// One requirement of the admitted source as the derivation reads it: views
// into the source's model, which the requirement must not outlive, and its
// invariant, the one field the model builds. A flat requirement copied every
// field (a profile's lists once per member), several hundred bytes each.
struct sourceRequirement {
  sourceRequirement(const rsa::model::Model& model, int64_t index);
  const std::string& RequirementID;
  const std::string& OwnerID;
  const std::string& ClaimLevel;
  const rsa::model::Lifecycle& Lifecycle;
  std::string Invariant;
  const std::vector<std::string>& SharedPremises;
  const std::vector<std::string>& NonClaimRefs;
  const std::vector<std::string>& ExternalNonClaimRefs;
  const std::vector<std::string>& NonClaims;
};

struct compositeInput {
  coverageUniverse CoverageUniverse;
  std::optional<tei::Result> Inventory;
  std::optional<localEnvironmentPolicy> LocalEnvironmentPolicy;
  ownerInvariantRegistry OwnerInvariantRegistry;
  proofProjection Proof;
  rsa::Source Source;
  // The source's requirements in requirement id order, read in place from
  // Source's model: the derivation reads the list nine times.
  std::vector<sourceRequirement> SourceRequirements;
  std::string ViewInputID;
};

// The admitted universe's owner ids and non-claims refer to the document's
// texts: the result is valid while `input` lives.
compositeInput admitCompositeInput(const json::Value& input);
// As admitCompositeInput, freeing the document's structured proof bindings as
// soon as they are admitted, and its direct test inventory (where no normalized
// one is compared with it); the document is not read again for them.
compositeInput admitCompositeInputReleasingBindings(json::Value& input);
// The same, also taking the coverage universe's owner ids and non-claims and
// the requirement source's texts out of the document where they lie rather
// than copying them (the source member is freed once admitted).
// With `inventory`, a document whose direct inventory member is null takes
// that admitted inventory as its own.
compositeInput admitCompositeInputReleasingParts(json::Value& input, tei::Result* inventory = nullptr);
void admitOptions(const json::Value& value);
std::optional<localEnvironmentPolicy> admitLocalEnvironmentPolicy(const json::Value& value);

// ---------------------------------------------------------------------------
// Rows

// The owner ids of a coverage universe, looked up by text: sorted, unique
// views of texts that outlive the set (the admitted input's, or the record's),
// sixteen bytes an owner where a tree of copies took eighty.
class ownerSetType {
 public:
  ownerSetType() = default;
  template <typename It>
  ownerSetType(It first, It last) : ids_(first, last) {
    sortUnique();
  }
  explicit ownerSetType(std::vector<std::string_view> ids) : ids_(std::move(ids)) { sortUnique(); }
  // The set of a list of texts, which must outlive it. An ascending list (an
  // admitted one) is searched where it lies, with no views of it: the several
  // sets a derivation makes of one universe then cost nothing an owner.
  explicit ownerSetType(const json::List& ids) {
    const auto ascending = [](const json::Value& a, const json::Value& b) { return a.AsString() < b.AsString(); };
    if (std::adjacent_find(ids.begin(), ids.end(),
                           [&](const json::Value& a, const json::Value& b) { return !ascending(a, b); }) == ids.end()) {
      list_ = &ids;
      return;
    }
    ids_.reserve(ids.size());
    for (const json::Value& id : ids) ids_.push_back(id.AsString());
    sortUnique();
  }
  // Returns 1 where `id` is an owner of the set, else 0.
  size_t count(std::string_view id) const {
    if (list_ != nullptr) return std::binary_search(list_->begin(), list_->end(), id, textLess{}) ? 1 : 0;
    return std::binary_search(ids_.begin(), ids_.end(), id) ? 1 : 0;
  }

 private:
  void sortUnique() {
    // The admitted lists come sorted and unique.
    if (!std::is_sorted(ids_.begin(), ids_.end())) std::sort(ids_.begin(), ids_.end());
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
  }
  struct textLess {
    bool operator()(const json::Value& a, std::string_view b) const { return std::string_view(a.AsString()) < b; }
    bool operator()(std::string_view a, const json::Value& b) const { return a < std::string_view(b.AsString()); }
  };
  std::vector<std::string_view> ids_;
  const json::List* list_ = nullptr;  // where set, the ascending list searched in place of ids_
};

// Known reference ids, looked up once per reference of every test entry. They
// view texts that outlive the set (the admitted input's, or the record's).
using refSetType = std::unordered_set<std::string_view, keyedhash::TextHash>;

// The unknown-reference failures of test entries, "<word>:<testId>:<ref>",
// held as their parts rather than as texts: the texts took about 90 bytes a
// reference, several times the reference's input, at one entry of millions.
// A record written as it is made leaves them out of its failures and their
// classifications, and they are merged in as they are written and checked.
struct unknownRefFailures {
  enum kind : uint32_t { command, ownerInvariant, requirement };  // in the order of their words
  // The lists of an entry a reference is read from.
  enum refList : uint32_t { requirementRefs, ownerInvariantRefs, commandRefs, witnessRefs };
  // One failure in four bytes: the place of its reference among the
  // references of every entry, each entry's four lists in refList order (a
  // pointer to the reference's text and the entry's index took sixteen, most
  // of what the view held beside the admitted entries at one entry of
  // millions of unknown references).
  using item = uint32_t;
  // The entries the items index: a list of them, or of pointers to them.
  const tei::Entry* EntryValues = nullptr;
  const tei::Entry* const* EntryPointers = nullptr;
  // Where each list of each entry starts among the places, and the end.
  std::vector<uint32_t> Starts;
  std::vector<item> Items;  // ascending by text, unique
  // Sets the entries and Starts for `count` entries read through `entryAt`.
  template <typename EntryAt>
  void index(size_t count, const EntryAt& entryAt) {
    Starts.assign(1, 0);
    Starts.reserve(4 * count + 1);
    for (size_t e = 0; e < count; ++e) {
      const tei::Entry& x = entryAt(e);
      for (const auto* refs : {&x.RequirementRefs, &x.OwnerInvariantRefs, &x.CommandRefs, &x.WitnessRefs})
        Starts.push_back(Starts.back() + static_cast<uint32_t>(refs->size()));
    }
  }
  // Returns the item of the reference at `index` of list `list` of entry `entry`.
  item at(size_t entry, refList list, size_t index) const {
    return Starts[4 * entry + list] + static_cast<uint32_t>(index);
  }
  // Returns the word of a kind ("unknown_requirement_ref", ...).
  static std::string_view word(kind k);
  // Returns the entry, the kind and the reference text of `it`.
  const tei::Entry& entry(const item& it) const;
  kind kindOf(const item& it) const;
  const std::string& ref(const item& it) const;
  // Sets `out` to the text of `it`.
  void text(const item& it, std::string& out) const;
  // Compares the texts of two items as CompareJoined does.
  int compare(const item& a, const item& b) const;
};

struct plainCommandRows;

// Returns the unknown-reference failures of `entries`, sorted and unique.
// Where `moreCommands` is given, a command ref is also known when it is one
// of those texts (ascending, unique), searched where they lie, or, for
// plainCommandRows, one of its tested commands.
unknownRefFailures unknownInventoryRefItems(const std::vector<tei::Entry>& entries, const refSetType& requirements,
                                            const refSetType& invariants, const refSetType& commands,
                                            const refSetType& witnesses, const json::List* moreCommands = nullptr);
unknownRefFailures unknownInventoryRefItems(const std::vector<const tei::Entry*>& entries,
                                            const refSetType& requirements, const refSetType& invariants,
                                            const refSetType& commands, const refSetType& witnesses,
                                            const plainCommandRows* moreCommands = nullptr);
// The same failures as texts, in the entries' order (not sorted).
std::vector<std::string> unknownInventoryRefs(const std::vector<tei::Entry>& entries, const refSetType& requirements,
                                              const refSetType& invariants, const refSetType& commands,
                                              const refSetType& witnesses, const json::List* moreCommands = nullptr);
std::vector<std::string> unknownInventoryRefs(const std::vector<const tei::Entry*>& entries,
                                              const refSetType& requirements, const refSetType& invariants,
                                              const refSetType& commands, const refSetType& witnesses,
                                              const plainCommandRows* moreCommands = nullptr);

// The source requirements whose owner is in `ownerSet`, in source order, read
// in place from the input's one copy of them.
std::vector<const sourceRequirement*> scopedSourceRequirements(const compositeInput& input,
                                                               const ownerSetType& ownerSet);
std::vector<std::string> scopedSourceRequirementIDs(const compositeInput& input, const ownerSetType& ownerSet);
std::vector<std::string_view> scopedProofCommandIDs(const compositeInput& input, const ownerSetType& ownerSet);
std::vector<std::string_view> scopedProofWitnessRefs(const compositeInput& input, const ownerSetType& ownerSet);
bool requirementMappingWarns(std::string_view claimLevel, std::string_view state, std::string_view scope);

// The requirement rows of a record that leaves them out of its
// requirementCoverage list (left empty; its count is the whole record's):
// each row is made from the admitted input by Row as a reader comes to it, so
// that one row at a time is held (a held row took about 1.3 KB, most of it
// its members, at one requirement per hundred input bytes).
struct madeRequirementRows {
  size_t Count = 0;
  // Returns the i-th row, ascending by requirement id, as
  // buildRequirementCoverage makes it, valid until the next call (a row of
  // many scenarios is kept once made, valid while this lives). Valid while
  // the admitted input lives.
  std::function<const json::Value&(size_t)> Row;
  // Returns the i-th row with its scenarios and declared witness routes
  // empty (its scenario count kept), or the whole row where it is kept: for
  // a reader of its ids, states and other lists alone, at less than half the
  // making of a whole row. Valid as Row's.
  std::function<const json::Value&(size_t)> Summary;
  // The test ids the rows name, ascending and unique, the entries' own.
  std::vector<std::string_view> TestIDs;
};

// Calls `visit(row, i)` with each requirement row of `record` in order: the
// rows it holds, or, where `made` is given, each made as it is visited
// (with `summaries`, as madeRequirementRows::Summary makes it).
void forEachRequirementRow(const json::Value& record, const madeRequirementRows* made,
                           const std::function<void(const json::Value&, size_t)>& visit, bool summaries = false);

// With `made`, the rows are left out and `made` makes them (the diagnostics
// and the left-out classes are collected as for held rows).
json::List buildRequirementCoverage(const compositeInput& input, const std::vector<tei::Entry>& entries,
                                    const tei::Result* inventory, std::vector<std::string>& failures,
                                    std::vector<std::string>& warnings, const recordTexts& t = {},
                                    madeRequirementRows* made = nullptr);
// The owner invariant rows that no test references, for a record that is
// only derived and checked (CheckDerivable): the record leaves them out of its
// rows and its warnings (its counts are the whole record's), and the check
// makes each row from its admitted invariant as it comes to it. Each has state
// missing_test_inventory and one warning, "missing_owner_invariant_inventory:<id>".
struct plainInvariantRows {
  std::vector<const ownerInvariant*> Invariants;  // ascending by id; the admitted input's
  // Returns the row of `inv`, as buildOwnerInvariantCoverage makes it.
  static json::Value row(const ownerInvariant& inv);
  // Returns the one warning of the row of the invariant `id`.
  static std::string warning(std::string_view id);
};

// With `plain`, the rows of invariants that no test references are left out
// of the result and out of `warnings`, and put in `plain`.
json::List buildOwnerInvariantCoverage(const compositeInput& input, const std::vector<tei::Entry>& entries,
                                       const tei::Result* inventory, std::vector<std::string>& warnings,
                                       const recordTexts& t = {}, plainInvariantRows* plain = nullptr);
// The command rows that no test references. Each is fixed by its command id
// and the completeness declaration alone: state
// missing_command_declared_semantic_falsifier_route, no tests, and one
// diagnostic "<state>:<id>" (a failure, or a warning where the declaration is
// advisory) of class missing_declared_test_route. A record written as it is
// made holds none of them: the rows, their diagnostics and classifications
// are made as they are written and checked, and the record's own lists hold
// the other rows and diagnostics (its counts and state are the whole
// record's).
struct plainCommandRows {
  // The ids are those of Held and of Universe merged, less the tested ones:
  // no list of them is held (it was a sixth of the view's peak at one
  // command an item).
  std::vector<std::string_view> Held;    // the proof's command ids, ascending and unique
  const json::List* Universe = nullptr;  // the universe's command refs, ascending and unique
  // The commands with rows of their own in the record, marked where they lie
  // in Held and in Universe (each mark list as long as its list, or empty);
  // an id in both is marked in Held, which the ids are taken from. A view of
  // each took sixteen bytes a tested command beside the universe's own list.
  std::vector<bool> HeldTested, UniverseTested;
  size_t TestedCount = 0;
  size_t Count = 0;       // the number of ids
  bool Advisory = false;  // the diagnostics are warnings
  // Set for a record that is only checked (CheckDerivable): the rows of the
  // tested commands are left out of the record as well, their diagnostics
  // kept in its lists. Each is made by TestedRow from its id in Tested as the
  // check comes to it: a row of its own per command of a test that names
  // millions was most of the check's peak.
  bool LeaveTested = false;
  // Returns the row of a tested command, as buildCommandCoverage makes it;
  // set where LeaveTested is. Valid while the admitted input lives.
  std::function<json::Value(std::string_view)> TestedRow;
  // The entries that the left-out tested rows project, ascending by address.
  std::vector<const tei::Entry*> TestedEntries;
  // Calls `visit` with each id, in order (ascending).
  void forEach(const std::function<void(std::string_view)>& visit) const;
  // Returns whether `id` is one of the tested commands.
  bool isTested(std::string_view id) const;
  // Calls `visit` with each tested command's id, in order (ascending).
  void forEachTested(const std::function<void(std::string_view)>& visit) const;
  // The ids one at a time, in forEach's order; none where `rows` is null.
  class cursor {
   public:
    explicit cursor(const plainCommandRows* rows);
    // Sets `id` to the next id and returns true, or returns false at the end.
    bool next(std::string_view& id);

   private:
    const plainCommandRows* rows_;
    std::vector<std::string_view>::const_iterator p_;
    json::List::const_iterator u_{};
  };
  // Returns the diagnostic of the row of `id`.
  static std::string diagnostic(std::string_view id);
  // The number of the rows' diagnostics of `severity` ("failure" or "warning").
  size_t diagnosticCount(std::string_view severity) const;
};

// With `plain`, the rows of commands that no test references are left out of
// the result and out of `failures` and `warnings`, and counted in `plain`.
json::List buildCommandCoverage(const compositeInput& input, const std::vector<tei::Entry>& entries,
                                std::vector<std::string>& failures, std::vector<std::string>& warnings,
                                const recordTexts& t = {}, plainCommandRows* plain = nullptr);
// Makes the failures of command rows built with shared texts refer to their
// texts in `failures` (sorted, holding every row's failures).
void shareCommandFailures(json::List& rows, const std::vector<std::string>& failures, std::string_view completeness);
// Makes each text under `key` of every row that is one of `texts` (sorted)
// refer to it, freeing the row's copy.
void shareRowTexts(json::List& rows, std::string_view key, const std::vector<std::string>& texts);

// The surfaces of the universe that nothing binds: code and spec surfaces
// whose owner owns no scoped requirement, test surfaces whose path is the
// source path of no inventory entry. Each zone has one diagnostic
// "<prefix>:<kind>:<surfaceId>": a failure of prefix dead_zone, or, where the
// declaration is advisory, a warning of prefix dead_zone_advisory. A record
// written as it is made holds none of them: the zones, their diagnostics and
// classifications are made as they are written and checked (a zone object,
// its diagnostic, its classification and the check's copies of them took
// about 1,000 bytes a test surface), and the record's counts and state are
// the whole record's.
struct deadZoneRows {
  // Each ascending by surface id: the admitted universe's surfaces.
  std::vector<const surface*> Code, Spec, Test;
  bool Advisory = false;

  size_t size() const { return Code.size() + Spec.size() + Test.size(); }
  std::string_view prefix() const { return Advisory ? "dead_zone_advisory" : "dead_zone"; }
  // Calls `visit(surface, kind)` for each zone in the record's order: by
  // surface id, a code surface before a spec one before a test one of the
  // same id.
  void forEach(const std::function<void(const surface&, std::string_view)>& visit) const;
  // Sets `text` to the diagnostic of the `i`th zone in the diagnostics' own
  // order (by kind, then surface id); returns false past the last.
  bool diagnostic(size_t i, std::string& text) const;
};
// Returns the unbound surfaces of the admitted input, their diagnostics
// advisory where its declaration is.
deadZoneRows unboundSurfaces(const compositeInput& input, const std::vector<tei::Entry>& entries);
// Returns the record's dead zone objects of `zones`, in the record's order.
json::List buildDeadZones(const deadZoneRows& zones);
std::vector<std::string> deadZoneDiagnostics(std::string_view prefix, const json::List& deadZones);
std::vector<std::string> ownerScopeFailures(const compositeInput& input, const ownerSetType& ownerSet);

// ---------------------------------------------------------------------------
// Coverage basis

json::Value buildCoverageBasis(const std::vector<tei::Entry>& entries, const compositeInput& input,
                               const recordTexts& t = {});
std::string testInventoryProjectionDigest(const std::vector<tei::Entry>& entries);
std::string testInventoryProjectionDigest(std::vector<const tei::Entry*> entries);
bool wireCountEquals(const json::Value& value, int64_t expected);

// ---------------------------------------------------------------------------
// Derivation

// Lenient readers of record values.
std::string stringValue(const json::Value* value);
// Returns the text of a value, viewed in it, or no text for any other value.
std::string_view textView(const json::Value* value);
int64_t intValue(const json::Value* value);
const json::List& anyArray(const json::Value* value);
std::vector<std::string> stringArray(const json::Value* value);

// Returns the coverage view record of an input document. Throws the first error.
json::Value build(const json::Value& input);

struct heldDiagnostics {
  std::vector<std::string> Failures;
  std::vector<std::string> Warnings;
};

// A checked record whose texts refer to the admitted input held beside it: the
// record, and any value copied from it, is valid only while Input lives.
struct sharedRecord {
  std::unique_ptr<const compositeInput> Input;
  // The record's failures and warnings, each text held once here: the record's
  // lists, its classifications and its command rows refer to them.
  std::unique_ptr<const heldDiagnostics> Diagnostics;
  json::Value Record;
};

// Returns the checked record of an input document as build does, its texts
// shared with the admitted input, its rows' tests lists left empty (each row
// names its tests by testIds); the document is freed once admitted. Throws as
// build does.
sharedRecord buildShared(json::Value input);

// A checked record held as a sharedRecord and the plain command rows it leaves
// out: written whole by writeStreamedJSON and writeHTML.
struct streamedRecord {
  sharedRecord Shared;
  plainCommandRows Plain;
  plainInvariantRows PlainInvariants;  // its invariants are Shared.Input's
  unknownRefFailures Unknown;          // its entries are Shared.Input's
  projectedTests Tests;                // its entries are Shared.Input's
  rowClasses Classes;                  // its classes are Shared.Input's
  deadZoneRows Zones;                  // its surfaces are Shared.Input's
  madeRequirementRows Requirements;    // made from Shared.Input
};

// As buildShared, the plain command rows left out of the record.
streamedRecord buildStreamed(json::Value input);

// Writes the canonical bytes of the whole record (its plain rows, their
// diagnostics and classifications merged in their places), in `layout`, with
// the final line feed. Throws the writer's error.
// With `unknown`, its failures and their classifications are merged in too.
// With `tests`, the rows' tests are made from it.
// With `invariants`, the plain invariant rows and their warnings are merged in.
// With `classes`, the rows' left-out environment classes are merged in.
// With `zones`, the dead zones, their diagnostics and classifications are.
// With `requirements`, the made requirement rows are written in their place.
void writeStreamedJSON(const json::Value& record, const plainCommandRows& plain, std::string_view layout,
                       const std::function<void(std::string_view)>& write, const unknownRefFailures* unknown = nullptr,
                       const projectedTests* tests = nullptr, const plainInvariantRows* invariants = nullptr,
                       const rowClasses* classes = nullptr, const deadZoneRows* zones = nullptr,
                       const madeRequirementRows* requirements = nullptr);
// Returns the whole record as a value: what writeStreamedJSON writes.
json::Value wholeRecord(const json::Value& record, const plainCommandRows& plain,
                        const unknownRefFailures* unknown = nullptr, const projectedTests* tests = nullptr,
                        const plainInvariantRows* invariants = nullptr, const rowClasses* classes = nullptr,
                        const deadZoneRows* zones = nullptr, const madeRequirementRows* requirements = nullptr);

const std::vector<std::string_view>& defaultNonClaims();

// BuildCoverageView with the output bounded at `maxOutputBytes` in place of
// maxCoverageViewOutputBytes.
CoverageViewOutput buildCoverageView(json::Value input, const RequirementViewArgs& args,
                                     const cliexec::Renderer& renderer, int64_t maxOutputBytes);

// Returns the Markdown document of a record (lines joined by line feeds).
// Throws outputTooLargeMessage once the document, with the line feed that
// ends it where it is written, passes `maxBytes`.
std::string markdown(const json::Value& record, int64_t maxBytes = INT64_MAX);
// Returns the HTML page of a record.
std::string html(const json::Value& record);
// Writes html(record) to `write` in pieces as it is made; with `plain`, the
// page of the whole record that `record` and `plain` make.
// With `tests`, the rows' tests are made from it; with `invariants`, the
// invariant hierarchy lists the plain invariant rows too; with `zones`, the
// dead zone hierarchy lists those.
void writeHTML(const json::Value& record, const std::function<void(std::string_view)>& write,
               const plainCommandRows* plain = nullptr, const projectedTests* tests = nullptr,
               const plainInvariantRows* invariants = nullptr, const deadZoneRows* zones = nullptr,
               const madeRequirementRows* requirements = nullptr);
// The structural shape of the record (both proof modes), built once.
const jsonshape::Shape& coverageOutputShape();
jsonshape::Shape coverageRequirementShape(std::string_view mode);
// The structural shape of a projected test.
jsonshape::Shape coverageTestShape();

// Returns normally when every value the record derives agrees with its
// recomputation from the record; throws the first disagreement.
// With `plain`, the record is one that leaves those rows out (buildStreamed).
// With `unknown`, the record leaves those failures out of its failures and
// classifications.
// With `tests`, the record's rows leave their tests out and name them by
// testIds: each test is checked once, made from its entry.
// With `classes`, the record's requirement rows leave those environment
// classes out, and they are checked in their place.
// With `zones`, the record leaves those dead zones out of its deadZones and
// their diagnostics out of its lists; they count in its counts.
void validateCoverageOutputSemantics(const json::Value& record, const plainCommandRows* plain = nullptr,
                                     const plainInvariantRows* plainInvariants = nullptr,
                                     const unknownRefFailures* unknown = nullptr, const projectedTests* tests = nullptr,
                                     const rowClasses* classes = nullptr, const deadZoneRows* zones = nullptr,
                                     const madeRequirementRows* requirements = nullptr);
// Returns the keys of a projected test, in ascending order: the closed key set
// that the output check and the re-admission of projected tests both apply.
const std::vector<std::string_view>& projectedTestKeys();
// Projected tests read back: the entries of one list, the registry of all
// tests of a record, the parent closure and one row's tests.
std::vector<tei::Entry> admitProjectedTestSemantics(const json::Value& raw, const std::string& context);
// The projected tests of one record, one per test id, ascending by test id.
// An entry is the admitted input's own where its projection admits to it (a
// second copy of every entry took 32 bytes a reference of each), else one
// admitted from a projection the record holds, kept in Owned.
struct projectedTestRegistry {
  std::vector<const tei::Entry*> Entries;
  std::vector<std::unique_ptr<const tei::Entry>> Owned;
  // Returns the entry of `testID`, or nullptr.
  const tei::Entry* Find(std::string_view testID) const;
};
// With `tests`, the rows' tests are those, each admitted once as it is made.
projectedTestRegistry admitCoverageProjectedTestRegistry(const json::Value& record,
                                                         const projectedTests* tests = nullptr,
                                                         const madeRequirementRows* requirements = nullptr);
// With `byIDs`, a row's tests are those its testIds name.
void admitProjectedParentClosure(const json::Value& record, const projectedTestRegistry& registry, bool byIDs = false,
                                 const madeRequirementRows* requirements = nullptr);
// Returns the row's admitted tests, taken from the registry of the same record,
// after checking its testIds and parent refs.
// With `byIDs`, the row's tests are those its testIds name, each in the registry.
std::vector<const tei::Entry*> admitRowTests(const json::Value& row, std::string_view rowsKey,
                                             const std::string& rowContext, const projectedTestRegistry& registry,
                                             bool byIDs = false);
// A sorted unique list of rule ids, empty allowed.
std::vector<std::string> admitProjectedRuleIDs(const json::Value& value, const std::string& context);
// Returns the sorted unique list of display-only command texts, empty allowed.
std::vector<std::string> admitProjectedCommands(const json::Value& raw, const std::string& context);
// Returns whether admitProjectedCommands returns `items` as they are:
// display-only command texts without blanks at either end, in strictly
// ascending order. A text equal to `lastCommand`, the last one this found
// admissible (which it updates), is not checked again.
bool isPlainCommandList(const json::List& items, std::string_view& lastCommand);

// Field checks of a record that comes back, and the row metadata check.
void requireCanonicalWireString(const json::Value& value, const std::string& context, std::string_view canonical);
void admitCoverageOwner(const json::Value& value, const std::string& context, const ownerSetType& owners);
void admitCoverageText(const json::Value& value, const std::string& context);
void admitCoveragePath(const json::Value& value, const std::string& context);
void admitCoverageRowMetadata(const json::Value& row, std::string_view rowsKey, const ownerSetType& owners,
                              const std::string& context);

// The proof projection of one requirement row, judged by its own fields, its
// projected tests and recomputed content-addressed ids.
// With `classes`, the row's environment classes are those, left out of it.
void admitRequirementProofProjection(const json::Value& row, std::string_view mode,
                                     const std::vector<const tei::Entry*>& entries, const std::string& context,
                                     const std::vector<std::string>* classes = nullptr);
// Route facts in canonical order: -1, 0 or 1; equality as sorted lists.
int compareRouteFacts(const declaredWitnessRoute& a, const declaredWitnessRoute& b);
bool equalCanonicalRouteFacts(const std::vector<declaredWitnessRoute>& a, const std::vector<declaredWitnessRoute>& b);

// Returns a deep copy of a JSON value.
json::Value cloneCoverageJSONValue(const json::Value& value);

// Returns the guidance summary object of a state and the two counts.
json::Value guidanceSummary(std::string_view state, int64_t failures, int64_t warnings);

// Returns the agent guidance envelope of a record.
json::Value agentEnvelope(const json::Value& record, const cliexec::Renderer& renderer);

// Returns the context of a member: the context, a space, and the key.
inline std::string sub(const std::string& context, std::string_view key) { return context + " " + std::string(key); }
// Returns the context of item `i` of the list `context`: "<context>[<i>]".
inline std::string itemContext(std::string_view context, size_t i) {
  return std::string(context) + "[" + std::to_string(i) + "]";
}

// Returns the evidence class of each entry, in order.
inline std::vector<std::string> classesOf(const std::vector<const testevidenceinventory::Entry*>& entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const testevidenceinventory::Entry* e : entries) out.push_back(e->EvidenceClass);
  return out;
}

}  // namespace corvane::requirementcoverageview
