// The pieces of project status behind the public calls: the inspection snapshot,
// the classification, the next-action rule and the bounded inspection with its
// replaceable operations. Shared by the package's files and its tests only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/projectstatus/projectstatus.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/repositorytransaction/repositorytransaction.h"

namespace corvane::projectstatus {

// Something under the inspection changed; the attempt is repeated once.
inline constexpr errors::Sentinel errSnapshotChanged{"project status snapshot changed during inspection"};

inline constexpr std::string_view actionIDPrefix = "tessal.project-status.action.";

// The three fixed non-claims of both results, in bytewise order.
extern const std::vector<std::string> boundaryNonClaims;

// Returns true for one of the eight issue codes.
bool isIssueCode(std::string_view code);
// Returns the state for its text, or none for another text.
std::optional<ProjectState> projectStateFromText(std::string_view text);
// The five state texts, for membership tests and messages.
extern const std::vector<std::string_view> projectStateTexts;

// ---------------------------------------------------------------------------
// The inspection snapshot: what one attempt observed.

// The transaction control state the lease observed, as the transaction names it.
using TransactionState = repositorytransaction::ControlState;
enum class ManifestState { absent, invalid, admitted };
enum class ChildState { admitted, digest_mismatch, invalid, missing };
enum class ClosureState { not_evaluated, admitted, invalid };

std::string_view manifestStateText(ManifestState s);
std::string_view childStateText(ChildState s);
std::string_view closureStateText(ClosureState s);

struct transactionObservation {
  std::string Epoch;
  TransactionState State = TransactionState::clean;
  std::string TransactionID;
};

struct manifestObservation {
  std::string ContentDigest;
  std::string ManifestID;
  ManifestState State = ManifestState::absent;
};

struct childObservation {
  std::string ArtifactKind;
  std::string ExpectedDigest;
  std::string ObservedDigest;
  ChildState State = ChildState::missing;
};

struct inspectionSnapshot {
  std::vector<childObservation> Children;
  ClosureState Closure = ClosureState::not_evaluated;
  manifestObservation Manifest;
  std::string ProjectID;
  transactionObservation Transaction;
  std::shared_ptr<const adoptionmaterialization::Project> project;  // not part of the identity

  // Returns the six-key value the snapshot id is the digest of.
  json::Value identityValue() const;
};

// Throws the first consistency rule the snapshot breaks.
void validateSnapshot(const inspectionSnapshot& snapshot);
// Returns the content-addressed id of the snapshot.
std::string snapshotID(const inspectionSnapshot& snapshot);

// ---------------------------------------------------------------------------
// Status derivation

struct classification {
  ProjectState state;
  std::vector<std::string> issueCodes;
};

// Returns the state and the sorted issue codes of a validated snapshot.
classification classify(const inspectionSnapshot& snapshot);
// Returns a new list sorted bytewise with duplicates dropped.
std::vector<std::string> sortedUnique(std::vector<std::string> items);
// Returns the one action a state and its codes allow; throws when they disagree.
NextAction canonicalAction(ProjectState state, const std::vector<std::string>& issueCodes, std::string_view contextRef);
// Returns the admitted status of a complete snapshot.
Status evaluate(const inspectionSnapshot& snapshot);

// ---------------------------------------------------------------------------
// The bounded inspection

enum class fileState { read, missing, invalid };

struct fileObservation {
  std::string content;
  std::string digest;
  fileState state = fileState::missing;
};

struct readBudget {
  int64_t remaining = MaximumAggregateBytes;
  // Set by the verification pass to what the collection pass read of the file
  // being read again: bytes equal to those take their digest instead of being
  // hashed a second time.
  const fileObservation* previous = nullptr;
  // When set, the file is read in pieces through this buffer, which the next
  // read reuses, and the observation keeps no content: for the verification
  // pass, which compares only states and digests.
  std::string* scratch = nullptr;
};

using controlInspector = std::function<repositorytransaction::ControlInspection(
    const repositorytransaction::Context&, repositorytransaction::InspectionLease&)>;
using projectFileReader = std::function<fileObservation(
    const repositorytransaction::Context&, repositorytransaction::InspectionLease&, std::string_view, readBudget&)>;
using leaseCloser = std::function<void(repositorytransaction::InspectionLease&)>;

// The replaceable operations of an inspection; production uses the defaults.
struct inspectionDependencies {
  controlInspector inspectControl;
  projectFileReader readFile;
  leaseCloser closeLease;
};

extern const inspectionDependencies defaultInspectionDependencies;

// Runs up to two attempts with the given operations.
Inspection inspectProjectWithDependencies(const repositorytransaction::Context& ctx, std::string_view root,
                                          const inspectionDependencies& deps);

// Opens a route through the lease; `second` is true for the re-open that checks
// the route still leads to the file read. The default is OpenExactRegularFile.
using routeOpener = std::function<repositorytransaction::InspectionFile(repositorytransaction::InspectionLease&,
                                                                        std::string_view path, bool second)>;

// Reads one repository-relative file within the per-file limit and the budget.
fileObservation readProjectFile(const repositorytransaction::Context& ctx,
                                repositorytransaction::InspectionLease& lease, std::string_view path,
                                readBudget& budget);
// The same read with the route opener replaced and `beforeRead` (may be empty)
// called between the size check and the read: tests change files between steps.
fileObservation readProjectFileWith(const repositorytransaction::Context& ctx,
                                    repositorytransaction::InspectionLease& lease, std::string_view path,
                                    readBudget& budget, const routeOpener& open,
                                    const std::function<void()>& beforeRead = nullptr);

// Returns the text, or null when it is empty.
inline json::Value textOrNull(const std::string& text) {
  return text.empty() ? json::Value(nullptr) : json::Value(text);
}

}  // namespace corvane::projectstatus
