// Package-private declarations shared by the files of repositorytransaction.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/fsys/fsys.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/repositorytransaction/repositorytransaction.h"

namespace corvane::repositorytransaction {

inline constexpr errors::Sentinel errCleanupDurabilityUnknown{"repository transaction cleanup durability is unknown"};
inline constexpr errors::Sentinel errControlObservationBound{
    "repository transaction control observation exceeds its bound"};
inline constexpr errors::Sentinel errControlObservationShape{
    "repository transaction control observation contains an unsupported shape"};
inline constexpr errors::Sentinel errTargetSnapshotChanged{"repository transaction target snapshot changed"};

inline constexpr std::string_view kControlDirectory = ".corvane";
inline constexpr std::string_view kTransactionsDirectory = ".corvane/transactions";
inline constexpr std::string_view kActiveDirectory = ".corvane/transactions/active";
inline constexpr std::string_view kPlanKind = "tessal.repository-write-plan";
inline constexpr std::string_view kJournalKind = "tessal.repository-write-journal";
inline constexpr std::string_view kDesiredStateKind = "tessal.repository-desired-state";

extern const std::vector<std::string> boundaryNonClaims;

// ErrReadCleanup wrapped as "%w: <label>: <call>: <reason>": the read-side close
// (or unlock) `call` of the resource named by `label` failed with `errnoValue`,
// and the error carries that errno, with its kind, as its cause.
errors::Error readCleanupError(std::string_view label, int errnoValue, std::string_view call = "close");
// ErrReadCleanup wrapped as "%w: <label>: <cause>", the cause (a failed release
// or close, with its errno and kind) kept along the wrap chain.
errors::Error readCleanupError(std::string_view label, const errors::Error& cause);

// Canonical JSON and digests.
std::string marshalPretty(const json::Value& value);
std::string stableDigest(const json::Value& value);
std::string bytesDigest(std::string_view bytes);
json::Value decodeBounded(std::string_view bytes, int64_t maximum);

// ---------------------------------------------------------------------------
// Plan access and values

// An operation's bytes are set only with the reference of those bytes, computed
// from them (or checked against them) by the caller of the setter.
struct PlanAccess {
  static void setAfter(Operation& op, std::string content, std::string digest) {
    op.afterContent = std::move(content);
    op.afterDigest = std::move(digest);
  }
  static void setBefore(Operation& op, std::string content, std::string digest) {
    op.beforeContent = std::move(content);
    op.beforeDigest = std::move(digest);
  }
  static const std::string& afterContent(const Operation& op) { return op.afterContent; }
  static const std::string& afterDigest(const Operation& op) { return op.afterDigest; }
  static const std::string& beforeContent(const Operation& op) { return op.beforeContent; }
  static const std::string& beforeDigest(const Operation& op) { return op.beforeDigest; }
  static std::string takeBytes(HashedContent& content) { return std::move(content.bytes_); }
  static std::string takeDigest(HashedContent& content) { return std::move(content.sha256_); }
  static std::string& constructed(Plan& plan) { return plan.constructedTransactionID; }
  static const std::string& constructed(const Plan& plan) { return plan.constructedTransactionID; }
};

int schemaVersion(const Plan& plan);
Snapshot snapshotForContent(std::string_view bytes, uint32_t mode);
std::string snapshotAction(const Snapshot& before, const Snapshot& after);
json::Value snapshotValue(const Snapshot& s);
json::Value operationValue(const Operation& op);
json::Value desiredStateIdentityValue(const Plan& plan);
json::Value planIdentityValue(const Plan& plan);
void registerPortablePrefixes(std::map<std::string, std::string>& spellings, std::string_view path);
void validatePortablePathSet(const std::vector<std::string>& paths);
bool pathsOverlap(std::string_view left, std::string_view right);
// pathsOverlap in two steps, for a path met many times: its identity key made
// once (none when it has none), and the test of two keys, where none overlaps
// everything.
std::optional<std::string> overlapKey(std::string_view path);
bool keysOverlap(const std::optional<std::string>& left, const std::optional<std::string>& right);
// The key of the control directory.
const std::optional<std::string>& controlOverlapKey();
bool isLexicalDescendant(std::string_view candidate, std::string_view directory);
uint32_t parseMode(const json::Value& value, std::string_view context);

json::Value journalValue(const Plan& plan);
// Returns the journal's canonical bytes; throws when they cannot be encoded or
// exceed MaximumJournalBytes.
std::string boundedJournalBytes(const Plan& plan);
Plan admitJournal(const json::Value& raw);
Operation admitOperation(const json::Value& raw, size_t index);
Snapshot admitSnapshot(const json::Value& raw, std::string_view context);
void validatePlanShape(const Plan& plan);
void validateResultRelation(const Result& result);
// Returns the state whose text the member `raw` is, one of `states`; otherwise
// throws admit::Enum's error for `context` and the texts of `states`.
ResultState admitResultState(const json::Value& raw, std::initializer_list<ResultState> states,
                             std::string_view context);
std::vector<size_t> changedOperationIndexes(const Plan& plan);

// ---------------------------------------------------------------------------
// Root handle and private files

struct Root {
  int fd = -1;
  FileSystem* fs = nullptr;
  std::string absolute;
  std::string rootID;
  struct stat identity {};
  // The directories below the root that the steps work in, each opened once:
  // one apply reaches the active control folder and each target's folder again
  // and again, and would otherwise open every component of the route each time.
  mutable std::optional<fsys::HeldDirectories> held;
  // The listings the exact-spelling checks below this root look names up in,
  // set only by the inspection lease, which writes nothing: its control-state
  // checks then read each directory once a run (they list the root about a
  // dozen times otherwise). A writer's root has none, so its checks list afresh.
  rootpath::DirectoryListings* listings = nullptr;
  Root() = default;
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;
  ~Root();
  // Closes the handle; returns 0, or the errno of the failed close.
  int Close();
};

struct TransactionLock {
  int directory = -1;
  FileSystem* fs = nullptr;
  TransactionLock() = default;
  TransactionLock(TransactionLock&& o) noexcept : directory(o.directory), fs(o.fs) { o.directory = -1; }
  TransactionLock& operator=(TransactionLock&& o) noexcept;
  ~TransactionLock() { release(); }
  void releaseChecked();
  void release() noexcept;
};

std::unique_ptr<Root> openRepository(std::string_view path, FileSystem* fs);
std::string platformFileIdentity(const struct stat& st);
bool platformOwnedByCurrentUser(const struct stat& st);

// Reads at most maximum + 1 bytes from `fd`, sizing the buffer from the expected
// size; returns false on a read error.
bool readBounded(int fd, int64_t expected, int64_t maximum, std::string& out);

// Low-level calls below the root; they return 0 (or a descriptor) or -errno.
// Every directory on the way is reached through the root's held directories;
// openDirectory returns a new descriptor of its own that the caller closes. A
// removal or rename forgets the held directories of the names it changed.
// lstatBeneath throws a failure of the machine (errors::MachineErrno) as
// errors::Error::System("lstat", path, errno), so that a caller that reads any
// other failure as a changed or unsafe entry never takes an EIO for one.
int lstatBeneath(const Root& root, std::string_view path, struct stat& st);
int openBeneath(const Root& root, std::string_view path, int flags);
int openDirectory(const Root& root, std::string_view path);
int mkdirBeneath(const Root& root, std::string_view path, mode_t mode);
int removeBeneath(const Root& root, std::string_view path, bool directory);
int renameBeneath(const Root& root, std::string_view from, std::string_view to);
// Returns the held descriptor of `directory` below the root (the root's own for
// ""), walked without following links; an invalid one with errno set when the
// route is unclean, missing, a link or not a directory.
fsys::HeldDirectories::Dir heldDirectory(const Root& root, std::string_view directory);
// rootpath::ExactEntryExists for the root, looked up in the held `directory`.
bool exactEntryExists(const Root& root, std::string_view directory, std::string_view component);
std::string parentOf(std::string_view path);
std::string lastComponent(std::string_view path);
std::string joinPath(std::string_view directory, std::string_view name);

bool exactRouteExists(const Root& root, std::string_view path);
// exactRouteExists that also lstat's the route's last entry from the directory
// the walk reached: `rc` is 0 or the negated errno of that lstat. A failure of
// the machine, on the way or in that lstat, is thrown as lstatBeneath throws it.
bool exactRouteStat(const Root& root, std::string_view path, struct stat& st, int& rc);
bool pathExists(const Root& root, std::string_view path);
void ensureDirectory(const Root& root, std::string_view path, mode_t mode);
void validatePrivateDirectory(const Root& root, std::string_view path, mode_t mode);
bool controlNamespaceExists(const Root& root);
void syncDirectory(const Root& root, std::string_view directory);
// Writes a private file whose bytes and mode are durable on return; its name is
// durable only once the caller syncs the parent folder.
void writeOwnedFileContent(const Root& root, std::string_view path, std::string_view content, mode_t mode);

// Runs sync(i) for every i below `count` from up to eight threads and returns
// the results in order. Concurrent syncs share the file system's journal
// commits, so a batch costs about as much as one sync.
std::vector<int> syncConcurrently(size_t count, const std::function<int(size_t)>& sync);

// Private files written together: Add creates, writes and sets the mode of each;
// Sync syncs all of them at once, closes them and keeps them under their names,
// their folders left to the caller. Files not yet kept are removed when the
// batch goes away.
class FileBatch {
 public:
  explicit FileBatch(const Root& root);
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;
  ~FileBatch();
  void Add(std::string_view path, std::string_view content, mode_t mode);
  // Add for several files, each created, written and synced from one of
  // several threads, so that the copies and the flushes of the files overlap;
  // the first failure in the files' order is thrown with Add's message, or else
  // Sync's. Sync then closes and keeps them. Not mixed with Add in one batch.
  struct PendingWrite {
    std::string path;
    std::string_view content;
    mode_t mode = 0;
  };
  void AddSynced(const std::vector<PendingWrite>& files);
  void Sync();

 private:
  struct Entry;
  const Root& root_;
  std::vector<std::unique_ptr<Entry>> entries_;
  bool synced_ = false;
};

// Folders whose entries changed and that must be synced before the next step
// that relies on them; each is synced once, in the order first noted, so a batch
// of files costs one sync per folder instead of one per file.
class FolderSyncs {
 public:
  void Note(std::string folder);
  // Syncs every noted folder and forgets it; the first failure is thrown.
  void Flush(const Root& root);
  // Syncs what it can, ignoring failures (clean-up after an error).
  void FlushQuietly(const Root& root) noexcept;

 private:
  std::vector<std::string> folders_;
};
// Writes the temporary (bytes and mode synced) and renames it to `path`; then
// syncs the folder, or notes it in `deferred` for the caller to sync.
void writeAtomicOwnedFile(const Root& root, std::string_view path, std::string_view temporary, std::string_view content,
                          mode_t mode, FolderSyncs* deferred = nullptr);
// writeAtomicOwnedFile for several files, their temporaries synced together;
// the folders are noted in `deferred`. `cleared` tells that the caller has just
// found each file absent and discarded its temporary, under the lock, so the
// same two checks are not made again.
struct AtomicFile {
  std::string path;
  std::string temporary;
  std::string content;
};
void writeAtomicOwnedFiles(const Root& root, const std::vector<AtomicFile>& files, mode_t mode, FolderSyncs& deferred,
                           bool cleared = false);
void discardOwnedTemporaryFile(const Root& root, std::string_view path);
std::string readOwnedFile(const Root& root, std::string_view path, int64_t maximum);
TransactionLock acquireTransactionLock(const Root& root);
// Returns no lock when the control folder does not exist.
std::optional<TransactionLock> acquireExistingTransactionLock(const Root& root);
TransactionLock lockTransactionDirectory(const Root& root);

// ---------------------------------------------------------------------------
// Targets

std::vector<std::string> inspectParentDirectories(const Root& root, std::string_view directory);
struct Inspected {
  Snapshot snapshot;
  std::string content;
};
Inspected inspectTarget(const Root& root, std::string_view path, int64_t maximum);
// inspectTarget into `content` (which keeps its storage for the next read), the
// snapshot's digest left empty unless `digest`.
Snapshot readTarget(const Root& root, std::string_view path, int64_t maximum, std::string& content, bool digest);
// Publishes `content` at the operation's path through its temporary. The target
// folder is synced at once, or noted in `deferred` when the caller syncs a
// batch of publications together.
void publishContent(const Root& root, const Plan& plan, size_t index, const Snapshot& expected,
                    std::string_view content, uint32_t mode, FolderSyncs* deferred = nullptr);
// The two halves of publishContent, for a batch of publications whose
// temporaries are written and synced together: stagePublication removes a
// leftover temporary and adds the new one to `batch`; once the batch is synced,
// publishStaged checks the target, renames the temporary onto it and verifies it,
// reading it back into `readBack` when given (a buffer reused from one
// publication to the next).
void stagePublication(const Root& root, size_t index, std::string_view content, uint32_t mode, FileBatch& batch);
// The first half of stagePublication: removes a temporary that an interrupted
// publication left, and returns the temporary's path.
std::string clearPublicationTemporary(const Root& root, size_t index);
void publishStaged(const Root& root, const Plan& plan, size_t index, const Snapshot& expected, std::string_view content,
                   uint32_t mode, FolderSyncs* deferred, std::string* readBack = nullptr);
// Removes the target when it still equals `expected`; syncs or notes its folder
// as publishContent does.
void removeExactTarget(const Root& root, std::string_view path, const Snapshot& expected,
                       FolderSyncs* deferred = nullptr);
void verifyDeletionFilesystem(const Root& root, std::string_view path);
std::string publishTemporaryPath(size_t index);

// ---------------------------------------------------------------------------
// Journal, markers, receipts, recovery action, created directories

inline constexpr std::string_view kReadyMarker = ".corvane/transactions/active/ready";
inline constexpr std::string_view kCommittedMarker = ".corvane/transactions/active/committed";
inline constexpr std::string_view kRolledBackMarker = ".corvane/transactions/active/rolled-back";

void prepareJournal(const Root& root, const Plan& plan);
void publishPreparingJournal(const Root& root);
void stageObjects(const Root& root, const Plan& plan);
Plan loadJournal(const Root& root);
Plan loadObjects(const Root& root, const Plan& plan);
bool markerExists(const Root& root, std::string_view marker);
void writeMarker(const Root& root, std::string_view marker);

struct TerminalReceipt {
  int64_t AppliedCount = 0;
  std::string DesiredStateID;
  std::string FailureClass;
  std::string RecoveredBy;
  ResultState State = ResultState::recoveryRequired;  // applied or rolledBack once read
  std::string TransactionID;
  bool operator==(const TerminalReceipt&) const = default;
  Result result() const;
};
TerminalReceipt terminalReceiptFromResult(const Plan& plan, const Result& result);
bool terminalReceiptMatchesPlan(const TerminalReceipt& stored, const TerminalReceipt& expected);
json::Value terminalReceiptValue(const TerminalReceipt& receipt);
TerminalReceipt admitTerminalReceipt(const json::Value& raw);
TerminalReceipt loadTerminalReceipt(const Root& root, std::string_view folder);
void ensureTerminalReceipt(const Root& root, const Plan& plan, const Result& result);

struct RecoveryActionRecord {
  std::string Action;
  std::string TransactionID;
};
void selectRecoveryAction(const Root& root, std::string_view transactionID, std::string_view action);
std::optional<RecoveryActionRecord> readRecoveryAction(const Root& root);
RecoveryActionRecord admitRecoveryAction(const json::Value& raw);
json::Value recoveryActionValue(const RecoveryActionRecord& record);

struct DirectoryOwnership {
  std::string Identity;
  std::string Path;
  std::string TransactionID;
};
void ensureTargetDirectories(const Root& root, const Plan& plan);
void removeCreatedDirectories(const Root& root, const Plan& plan);
std::optional<std::string> admitRecoverableTargetDirectory(const Root& root, std::string_view path);
std::optional<std::string> inspectOwnedTargetDirectory(const Root& root, std::string_view path);
void removeOwnedTargetDirectory(const Root& root, std::string_view path, std::string_view identity);
void writeDirectoryOwnership(const Root& root, size_t index, const DirectoryOwnership& record,
                             FolderSyncs* deferred = nullptr);
std::optional<DirectoryOwnership> loadDirectoryOwnership(const Root& root, const Plan& plan, size_t index);
DirectoryOwnership admitDirectoryOwnership(const json::Value& raw);

// ---------------------------------------------------------------------------
// Control folder

struct ControlEntry {
  std::string name;
  bool isDirectory = false;
  bool isSymlink = false;
};
std::vector<ControlEntry> controlEntries(const Root& root);
std::vector<ControlEntry> transactionEntries(const Root& root, std::string_view folder);
struct TerminalName {
  std::string TransactionID;
  ResultState State = ResultState::recoveryRequired;  // applied or rolledBack once read
  bool Retired = false;
};
std::optional<TerminalName> terminalEntryIdentity(std::string_view name);
std::optional<TerminalName> controlTerminalEntryIdentity(std::string_view name);
struct TerminalControlIdentity {
  ControlEntry Entry;
  bool Retired = false;
  ResultState State = ResultState::recoveryRequired;  // applied or rolledBack once read
  std::string TransactionID;
};
std::optional<TerminalControlIdentity> findTerminalControlEntry(const std::vector<ControlEntry>& entries);
void validateTransactionEntries(const std::vector<ControlEntry>& entries, const Plan* plan, bool allowPartialTerminal);
bool isBoundedTransactionEntryName(std::string_view name);
void validateActiveState(const Root& root, const Plan& plan);
std::optional<Plan> loadPreparingJournal(const Root& root);
struct PendingState {
  bool Exists = false;
  std::string TransactionID;
};
PendingState pendingTransactionState(const Root& root);
// True when the active folder holds only what an interrupted journal preparation
// leaves before a complete journal exists: nothing, or an incomplete "journal.tmp".
bool abandonedPreparation(const Root& root);

void archiveAndCleanupTerminal(const Root& root, const Plan& plan, const Result& result);
std::string archiveTerminal(const Root& root, const Plan& plan, const Result& result);
void compactTerminalTombstone(const Root& root, std::string_view folder, const Plan* plan);
std::vector<ControlEntry> admitTerminalCompaction(const Root& root, std::string_view folder, const Plan* plan);
void discardTerminalReceipt(const Root& root);
void cleanupTransactionDirectory(const Root& root, std::string_view folder, const Plan* plan,
                                 bool allowPartialTerminal);

// ---------------------------------------------------------------------------
// Engine checks

int64_t classifyPrefix(const Root& root, const Plan& plan);
void verifyTargetVector(const Root& root, int64_t expected, const Plan& plan);
void validateExecutablePlan(const Plan& plan, std::string_view rootID);
void validateActivePlan(const Plan& plan);
void verifyCreatedDirectories(const Root& root, const Plan& plan);
Result resultWithObservedPrefix(const Root& root, const Plan& plan, Result result);

void applyForward(const Context& ctx, const Root& root, int64_t prefix, const Plan& plan);
void rollbackPrefix(const Context& ctx, const Root& root, int64_t prefix, const Plan& plan);
Result rollbackAfterFailure(const Context& ctx, const Root& root, std::string_view failureClass, const Plan& plan);
Result finishPreparingFailure(const Root& root, std::string_view failureClass, const Plan& plan);
Result abortPreparingFailure(const Root& root, const Plan& plan);
void removeInterruptedTemporary(const Root& root, const Plan& plan);

// Returns the integer as JSON number text.
inline json::Value integer(int64_t n) { return json::Value::Number(std::to_string(n)); }

// Returns the text, or null when it is empty.
inline json::Value textOrNull(const std::string& s) { return s.empty() ? json::Value(nullptr) : json::Value(s); }

}  // namespace corvane::repositorytransaction
