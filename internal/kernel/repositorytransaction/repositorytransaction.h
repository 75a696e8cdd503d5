// The repository write transaction: the only way corvane changes files inside a
// caller's repository.
//
// A caller turns desired final file states into a write plan (BuildPlan), shows its
// JSON form, and later builds it again and applies it (Apply). Applying writes a
// journal and staged copies of every changed file's before and after bytes into the
// private control folder ".corvane/transactions/active" under an exclusive,
// non-blocking lock, then publishes the targets in plan order with file and folder
// synchronisation, and finally archives the folder to a small terminal receipt.
// Each step's files are synced together and each folder they changed once,
// before the next step relies on them: the journal and staged objects before the
// ready marker, the created directories' records before anything is published in
// them, every published target before the committed marker. A
// run that cannot finish leaves the transaction pending until Recover resumes or
// rolls it back; ReplayApplied answers a repeated apply from the retained receipt.
// Read-only commands read repository files through an InspectionLease.
//
//   repositorytransaction::Context ctx;
//   repositorytransaction::Plan plan = repositorytransaction::BuildPlan(
//       ctx, root, {{.Content = "x\n", .Mode = 0644, .Path = "docs/a.md"}});
//   repositorytransaction::Result r = repositorytransaction::Apply(ctx, root, plan);
//   if (r.State == repositorytransaction::ResultState::recoveryRequired)
//     r = repositorytransaction::Recover(ctx, root, r.TransactionID, "rollback");
//
// Failures are thrown as errors::Error; callers test the identities below with Is().
// Every path is confined to the root: each parent directory is opened relative to
// its verified parent without following symbolic links, held open for the later
// steps and inspected again in its parent on every walk, and every change is made
// with the *at system calls on that descriptor.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/fsys/fsys.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/rootpath/rootpath.h"

namespace corvane::repositorytransaction {

inline constexpr errors::Sentinel ErrBusy{"repository transaction is busy"};
inline constexpr errors::Sentinel ErrRecoveryRequired{"repository transaction recovery is required"};
inline constexpr errors::Sentinel ErrReplayMismatch{
    "repository transaction replay identity or current state does not match"};
inline constexpr errors::Sentinel ErrControlStateChanged{
    "repository transaction control state changed during inspection"};
inline constexpr errors::Sentinel ErrUnsafeInspectionRoute{"repository inspection route is unsafe"};
inline constexpr errors::Sentinel ErrInspectionRouteChanged{"repository inspection route changed"};
inline constexpr errors::Sentinel ErrReadCleanup{"repository read cleanup failed"};

inline constexpr int MaximumOperations = 32;
inline constexpr int64_t MaximumFileBytes = 1048576;
inline constexpr int64_t MaximumAggregateBytes = 8388608;
inline constexpr int64_t MaximumJournalBytes = 262144;

// Every call that changes the file system goes through this interface: the
// descriptors are directories opened below the root, the names single components.
// The methods return what the system calls return (-1 with errno on failure). Tests
// derive from it to record the sequence, inject failures or stop the process. The
// file calls (create, write, mode, sync, unlink, rename) are those of
// fsys::FileCalls, so the transaction's files are written through fsys.
class FileSystem : public fsys::FileCalls {
 public:
  virtual int MkdirAt(int dirfd, const char* name, mode_t mode);
  virtual int Flock(int fd, int operation);

  // Returns the interface backed by the real system calls.
  static FileSystem& System();
};

// The cancellation context of the long operations. `cancelled` returns the
// cancellation error once the caller gave up (none by default); `fileSystem`
// replaces the real file system (tests). WithoutCancel keeps the values but never
// reports cancellation.
struct Context {
  std::function<std::optional<errors::Error>()> cancelled;
  FileSystem* fileSystem = nullptr;

  // Returns the cancellation error, if the context is cancelled.
  std::optional<errors::Error> Err() const { return cancelled ? cancelled() : std::nullopt; }
  // Returns a context with the same values that is never cancelled.
  Context WithoutCancel() const { return Context{nullptr, fileSystem}; }
};

// One desired final file state.
struct Target {
  bool Absent = false;
  std::string Content;
  uint32_t Mode = 0;
  std::string Path;
};

// File bytes with their SHA-256 reference ("sha256:" and 64 hex digits), hashed
// once when made. The bytes cannot change afterwards, so the reference stays
// theirs wherever they move: a caller may route the bytes by it, and a plan
// built from them takes it instead of hashing the bytes again.
class HashedContent {
 public:
  HashedContent() = default;
  explicit HashedContent(std::string bytes);
  const std::string& SHA256() const { return sha256_; }

 private:
  friend struct PlanAccess;
  std::string bytes_;
  std::string sha256_;
};

// Returns the contents hashed, in order; large batches are hashed from several
// threads.
std::vector<HashedContent> HashContents(std::vector<std::string> contents);

// One desired present file whose bytes are hashed already.
struct HashedTarget {
  HashedContent Content;
  uint32_t Mode = 0;
  std::string Path;
};

// The observed or desired state of one file; a missing file is the zero snapshot.
struct Snapshot {
  int64_t ByteCount = 0;
  bool Exists = false;
  uint32_t Mode = 0;
  std::string SHA256;
  bool operator==(const Snapshot&) const = default;
};

struct PlanAccess;

// One planned file change: "create", "replace", "delete" or "unchanged".
struct Operation {
  std::string Action;
  Snapshot After;
  Snapshot Before;
  std::string Path;

 private:
  friend struct PlanAccess;
  // The bytes of the two states, each with the reference computed from those
  // very bytes when they were set (they are only ever set together).
  std::string afterContent;
  std::string afterDigest;
  std::string beforeContent;
  std::string beforeDigest;
};

// An immutable write plan of 1 to 32 operations sorted by path.
struct Plan {
  std::vector<std::string> CreatedDirectories;
  std::string DesiredStateID;
  std::vector<Operation> Operations;
  std::string RootID;
  std::string TransactionID;

  // Returns the plan as JSON, kind "tessal.repository-write-plan".
  json::Value JSONValue() const;
  // Returns a copy of the before bytes of operation `index`, or none when the index
  // is out of range or that file did not exist.
  std::optional<std::string> BeforeContent(size_t index) const;

 private:
  friend struct PlanAccess;
  std::string constructedTransactionID;
};

// The state of an outcome. A finished transaction is applied or rolled back
// (the only states of its terminal receipt); already satisfied answers a plan
// without changes; the other three leave work for Recover. The zero value is
// recoveryRequired: an outcome that nobody set claims nothing was finished.
enum class ResultState : uint8_t {
  recoveryRequired,
  applied,
  alreadySatisfied,
  rolledBack,
  cleanupRequired,
  durabilityUnknown,
};

// Returns the state's text in results, receipts and archive names: "applied",
// "already_satisfied", "rolled_back", "recovery_required", "cleanup_required"
// or "durability_unknown".
std::string_view StateText(ResultState state);

// The outcome of Apply, Recover and ReplayApplied.
struct Result {
  int64_t AppliedCount = 0;
  bool AppliedCountKnown = false;
  std::string FailureClass;
  std::string RecoveredBy;
  ResultState State = ResultState::recoveryRequired;
  std::string TransactionID;
  bool operator==(const Result&) const = default;

  // Returns the result as JSON (seven keys, unknown values as null).
  json::Value JSONValue() const;
};

// Returns the error of planning or applying while a transaction is pending: text
// "repository transaction recovery is required", identity ErrRecoveryRequired,
// carrying the pending transaction's id (possibly empty).
errors::Error RecoveryRequiredError(std::string_view transactionID);

// Returns the transaction id carried by a RecoveryRequiredError along the error's
// wrap chain, or none when there is none or it is empty.
std::optional<std::string> RecoveryTransactionID(const errors::Error& error);

// Returns the checked write plan for the desired file states below `root`; throws
// the first violation. Reads the repository and writes nothing.
Plan BuildPlan(const Context& ctx, std::string_view root, const std::vector<Target>& targets);
// BuildPlan for present files whose bytes are hashed already: the bytes move
// into the plan, neither copied nor hashed again. The plan, its checks and their
// messages are those BuildPlan gives for the same targets.
Plan BuildPlan(const Context& ctx, std::string_view root, std::vector<HashedTarget> targets);

// Carries out a plan built by BuildPlan in this process. Throws when nothing was
// started (or a failed preparation was removed); otherwise returns the outcome.
Result Apply(const Context& ctx, std::string_view root, const Plan& plan);

// Finishes the pending transaction `transactionID` by "resume" or "rollback", or
// reports the outcome of one already archived. Throws for a malformed, blocked or
// unbound request.
Result Recover(const Context& ctx, std::string_view root, std::string_view transactionID, std::string_view action);

// Answers a repeated apply of an applied transaction (a rebuilt plan without
// changes) with "already_satisfied"; throws ErrReplayMismatch otherwise.
Result ReplayApplied(const Context& ctx, std::string_view root, const Plan& plan, std::string_view transactionID);

// Returns the plan admitted from its JSON form (no contents; Apply refuses it).
Plan AdmitPlanOutput(const json::Value& raw);
// Returns the result admitted from its JSON form.
Result AdmitResultOutput(const json::Value& raw);

// The state of the control folder: no pending transaction, one that Recover
// can finish, or contents that are neither.
enum class ControlState : uint8_t { clean, recoverable, invalid };

// Returns the state's text: "clean", "recoverable" or "invalid".
std::string_view StateText(ControlState state);

// The control state seen by an inspection lease, the transaction a recovery
// would need, and an epoch identity that changes with anything observed in the
// control folder.
struct ControlInspection {
  std::string EpochID;
  ControlState State = ControlState::invalid;
  std::string TransactionID;
  bool operator==(const ControlInspection&) const = default;
};

// A file opened through an inspection lease.
class InspectionFile {
 public:
  explicit InspectionFile(rootpath::File file) : file_(std::move(file)) {}
  // Returns the number of bytes read, 0 at the end; throws on failure or once closed.
  size_t Read(char* buffer, size_t size) { return file_.Read(buffer, size); }
  // Returns the open file's stat record; throws once closed.
  struct stat Stat() const {
    return file_.Stat();
  }
  // Closes the file; a second Close throws the closed-file error.
  void Close() { file_.Close(); }

 private:
  rootpath::File file_;
};

// Read access to a repository that excludes this program's writers while open.
class InspectionLease {
 public:
  InspectionLease(InspectionLease&&) noexcept;
  InspectionLease& operator=(InspectionLease&&) noexcept;
  ~InspectionLease();

  // Opens the path through exact routes; `observation` receives the walk record.
  // The lease lists each directory on the routes once, and again only after the
  // directory changed; the checks of every walk are those of rootpath's.
  InspectionFile OpenObservedExactRegularFile(std::string_view path, rootpath::RouteObservation& observation);
  // Returns OpenObservedExactRegularFile(path, ...) without the walk record: the
  // same file and the same errors.
  InspectionFile OpenExactRegularFile(std::string_view path);
  // Throws ErrControlStateChanged when the root is no longer the opened directory.
  void VerifyRootIdentity() const;
  // Returns the control state, observed twice and required to agree.
  ControlInspection InspectControlState(const Context& ctx);
  // Releases the lock and closes the root; throws ErrReadCleanup on failure.
  void Close();

 private:
  friend InspectionLease OpenInspectionLease(const Context& ctx, std::string_view root);
  InspectionLease();
  struct State;
  std::unique_ptr<State> state_;
};

// Returns an open lease on `root`, holding the transaction lock when the control
// folder exists; throws ErrBusy while a transaction runs.
InspectionLease OpenInspectionLease(const Context& ctx, std::string_view root);

}  // namespace corvane::repositorytransaction
