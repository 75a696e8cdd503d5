// Test evidence inventories: a repository's caller-declared native tests as
// evidence, admitted strictly, classified and reported.
//
// An inventory arrives as a direct document (authority
// "caller_owned_inventory", optionally inside the schema wrapper
// "tessal.requirement-test-inventory.v1") or as a source set (authority
// "caller_owned_inventory_source_set") that carries several direct documents
// as texts, each checked against its SHA-256. `Evaluate` admits either form,
// classifies the entries into failures and warnings, and returns the report
// "tessal.test-evidence-inventory" with its exit code. `InventoryValue` writes
// an admitted inventory back in canonical direct form; the normalized envelope
// "tessal.test-evidence-inventory.normalized" wraps it with its source data and
// `AdmitNormalizedProjection` admits such an envelope again. The discovery
// draft builds a candidate-only inventory from caller-listed tests.
//
//   testevidenceinventory::Result r = testevidenceinventory::Evaluate(doc);  // throws
//   if (r.ExitCode != 0) report(r.Failures);
//   json::Value canonical = testevidenceinventory::InventoryValue(r.Inventory);
//   auto [value, code] = testevidenceinventory::BuildNormalized(doc);        // throws
//   int exit = testevidenceinventory::WriteReport(std::move(doc), "pretty", write);  // streamed
//
// Nothing here reads files, runs tests or keeps state between calls; the
// vocabulary tables and shapes are constants built on first use.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/jsonshape/jsonshape.h"
#include "internal/kernel/report/report.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::testevidenceinventory {

inline constexpr std::string_view directAuthority = "caller_owned_inventory";
inline constexpr std::string_view sourceSetAuthority = "caller_owned_inventory_source_set";
inline constexpr std::string_view inventoryWrapperSchema = "tessal.requirement-test-inventory.v1";
inline constexpr std::string_view reportKind = "tessal.test-evidence-inventory";
inline constexpr std::string_view normalizedKind = "tessal.test-evidence-inventory.normalized";
inline constexpr std::string_view proofBindingProjectionKind = "tessal.proof-binding-test-inventory";
inline constexpr std::string_view discoveryDraftReportKind = "tessal.test-inventory-discovery-draft";

// The identity of the error EvaluateDirect throws for a source set; its text is
// "test evidence inventory must use direct caller-owned authority".
inline constexpr errors::Sentinel ErrDirectAuthorityRequired{
    "test evidence inventory must use direct caller-owned authority"};

struct Falsifier {
  std::string DominanceGroup;
  std::string FalsifierID;
  std::string NegativeCaseID;
  std::vector<std::string> Supersedes;
  std::string SupersessionDeclarationRef;  // empty when absent or null
  std::string WrongImplementationClassID;
  bool operator==(const Falsifier&) const = default;
};

struct Oracle {
  std::string AssertionSummary;       // trimmed, possibly empty
  std::string ExpectedPublicOutcome;  // trimmed, possibly empty
  std::string OracleID;
  std::string OracleKind;
  bool operator==(const Oracle&) const = default;
};

struct QualityFinding {
  std::string Class;
  std::vector<std::string> EvidenceRefs;
  std::string FindingID;
  std::vector<std::string> NonClaims;
  std::string OwnerReviewState;
  std::string Severity;
  bool operator==(const QualityFinding&) const = default;
};

struct Entry {
  std::vector<std::string> CommandRefs;
  std::string EvidenceClass;
  std::optional<testevidenceinventory::Falsifier> Falsifier;
  std::vector<std::string> NonClaims;
  std::optional<testevidenceinventory::Oracle> Oracle;
  std::string OwnerID;
  std::vector<std::string> OwnerInvariantRefs;
  std::vector<QualityFinding> QualityFindings;  // ascending by finding id
  std::vector<std::string> RequirementRefs;
  std::string Selector;
  std::string SourcePath;
  std::string TestID;
  std::vector<std::string> WitnessRefs;
  bool operator==(const Entry&) const = default;
};

// Which source a merged entry came from.
struct EntrySourceMetadata {
  std::string Path;
  std::string SourceID;
  std::string TestID;
  bool operator==(const EntrySourceMetadata&) const = default;
};

// One admitted source row of a source set.
struct SourceMetadata {
  std::vector<std::string> NonClaims;
  std::string Path;
  std::string Role;
  std::string SHA256;
  std::string SourceID;
  bool operator==(const SourceMetadata&) const = default;
};

// An admitted inventory. The source fields are filled only for a source set.
struct Inventory {
  std::string Authority;
  std::vector<Entry> Entries;  // ascending by test id
  std::vector<EntrySourceMetadata> EntrySources;
  std::vector<std::string> InputPaths;
  std::string InventoryID;
  std::vector<std::string> NonClaims;  // without the default non-claims
  std::string OwnerID;
  std::vector<SourceMetadata> SourceRows;
  int64_t SourceCount = 0;
  std::string SourceID;
  bool operator==(const Inventory&) const = default;
};

// The evaluation of one inventory.
struct Result {
  int ExitCode = 0;  // 1 when there is at least one failure
  std::vector<std::string> Failures;
  testevidenceinventory::Inventory Inventory;
  report::Record Report;
  std::vector<std::string> Warnings;
};

// ---------------------------------------------------------------------------
// Evaluation and builders

// Returns the evaluation of a direct, wrapped or source-set inventory.
// Throws the first admission error; evidence failures are part of the result.
Result Evaluate(const json::Value& input);
// As Evaluate, releasing the document once it is admitted, before the report
// is built.
Result Evaluate(json::Value&& input);

// Returns Evaluate's result without its report (Report is left empty but for
// its state), the document released once admitted: for a caller that reads
// only the exit code, the state, the failures, the warnings and the admitted
// inventory (the report's non-claims are a second list of every non-claim of
// the inventory). Throws as Evaluate does.
Result Classify(json::Value&& input);

// Returns Evaluate's result for a direct inventory. Throws the admission error,
// or an error carrying ErrDirectAuthorityRequired for a source set.
Result EvaluateDirect(const json::Value& input);
// As EvaluateDirect, releasing the document once it is admitted, before the
// report is built.
Result EvaluateDirect(json::Value&& input);
// As EvaluateDirect(json::Value&&), the report left as Classify leaves it.
Result ClassifyDirect(json::Value&& input);

// Returns the inventory report and its exit code (1 when the report failed).
// Throws the admission error.
std::pair<report::Record, int> Build(const json::Value& input);
// The same for a document the caller gives up: it is released once admitted,
// before the report is built.
std::pair<report::Record, int> Build(json::Value&& input);

// Returns the normalized envelope with exit code 0 for a passing inventory, or
// the failed report's JSON value with exit code 1. Throws the admission error,
// or the identifier error when the envelope's id would be too long.
std::pair<json::Value, int> BuildNormalized(const json::Value& input);

// Write the canonical bytes of Build's record, or of BuildNormalized's value, in
// `layout` to `write` as they are made, the document released once admitted;
// return the exit code. The result is never held whole as a value. Throw the
// admission error, or BuildNormalized's identifier error, before anything is
// written.
int WriteReport(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);
int WriteNormalized(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

// Returns the canonical direct-form value of an admitted inventory, default
// non-claims added back. Never fails.
json::Value InventoryValue(const Inventory& inventory);

// Emits InventoryValue(inventory) to `e`, its lists read in place rather than
// built as a value beside the admitted inventory. Throws the writer's error.
void EmitInventory(stablejson::TextEmitter& e, const Inventory& inventory);

// Returns the normalized envelope of an admitted inventory, unchecked.
// Never fails.
json::Value NormalizedInventoryValue(const Inventory& inventory);

// ---------------------------------------------------------------------------
// Classification

struct Classification {
  std::vector<std::string> Failures;  // sorted, unique
  std::vector<std::string> Warnings;  // sorted, unique
};

// Returns the failures and warnings of entries rebuilt outside an inventory.
// Throws when their test ids or falsifier ids repeat.
Classification ClassifyProjectedEntries(const std::vector<Entry>& entries);
// The same for entries held elsewhere, read where they lie.
Classification ClassifyProjectedEntries(const std::vector<const Entry*>& entries);

// Returns the classification id of one diagnostic text.
// Never fails.
std::string DiagnosticClassID(std::string_view diagnostic);

// ---------------------------------------------------------------------------
// Normalized projection

struct NormalizedProjection {
  json::Value Envelope;   // rebuilt canonical envelope
  json::Value Inventory;  // the nested inventory in canonical direct form
  testevidenceinventory::Result Result;
};

// Returns the admitted envelope, its nested inventory and the inventory's
// evaluation. `direct`, when given, must equal the raw nested inventory.
// Throws the first violation, prefixed with `context`.
NormalizedProjection AdmitNormalizedProjection(const json::Value& raw, const json::Value* direct,
                                               std::string_view context);

// Returns the Envelope of AdmitNormalizedProjection(raw, nullptr, context)
// alone: `raw` is released once admitted, and the nested inventory's value and
// evaluation are not kept beside the envelope. Throws as that does.
json::Value AdmitNormalizedEnvelope(json::Value raw, std::string_view context);

// Return the normalized envelope of the admitted, passing direct `inventory`
// with the proof-binding projection kind and `summary`, or write its canonical
// bytes in `layout` to `write` as they are made: what AdmitNormalizedEnvelope
// returns for the envelope NormalizedInventoryValue and that summary make,
// checked on the admitted structures themselves rather than on a rebuilt
// value. Throw its first violation, prefixed with `context`, before anything
// is written. The value takes `summary` over; the writer reads it in place.
json::Value ProofBindingNormalizedValue(const Inventory& inventory, json::Value&& summary, std::string_view context);
void WriteProofBindingNormalized(const Inventory& inventory, const json::Value& summary, std::string_view context,
                                 std::string_view layout, const std::function<void(std::string_view)>& write);

// Returns "test.proof_route." and the route's 64 hexadecimal digits with every
// decimal digit spelled as a letter g..p. Throws when the id is no digest reference.
std::string ProofBindingTestID(std::string_view witnessRouteID);

// Returns a fresh copy of the two non-claims of a proof-binding-derived entry.
// Never fails.
std::vector<std::string> ProofBindingEntryNonClaims();

// ---------------------------------------------------------------------------
// Discovery draft

// Returns the discovery draft report of a caller's list of discovered tests
// with exit code 0. Throws the first admission error.
std::pair<report::Record, int> BuildDiscoveryDraft(const json::Value& input);

// Writes the canonical bytes of BuildDiscoveryDraft's record in `layout` to
// `write` as they are made, the document released once admitted; returns its
// exit code, 0. The report is many times its input: its lists are formed from
// the admitted tests as they are written, never held. Throws the first
// admission error, before anything is written.
int WriteDiscoveryDraft(json::Value&& input, std::string_view layout,
                        const std::function<void(std::string_view)>& write);

// ---------------------------------------------------------------------------
// Shapes and vocabulary

// Returns the shape of a quality finding object.
// Never fails.
jsonshape::Shape QualityFindingShape();

// Returns the shape of a direct inventory document.
// Never fails.
const jsonshape::Shape& DirectInventoryShape();

// Return the text when it is a member of the table; throw "%s must be one of %s".
std::string AdmitEvidenceClass(const json::Value& raw, std::string_view context);
std::string AdmitQualityFindingClass(const json::Value& raw, std::string_view context);
std::string AdmitQualityFindingSeverity(const json::Value& raw, std::string_view context);
std::string AdmitQualityFindingReviewState(const json::Value& raw, std::string_view context);

// Returns the six default non-claims of inventory reports, in their fixed order.
// Never fails.
std::vector<std::string> DefaultNonClaims();

}  // namespace corvane::testevidenceinventory
