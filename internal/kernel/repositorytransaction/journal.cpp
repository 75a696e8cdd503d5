// The journal, staged objects and markers of the active folder, the terminal
// receipt, the recovery action record and the created-directory records.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/repositorytransaction/internal.h"
#include "internal/kernel/rootpath/rootpath.h"

namespace corvane::repositorytransaction {
namespace {

// Keeps the durable state of one repository transaction as small owner-only files in the active
// folder, so an interrupted run can be resumed or rolled back from what is on disk. The plan goes
// into the journal first, then the file contents it refers to, the markers, the records of created
// directories and finally the terminal receipt. Each JSON loader follows one path: a bounded read,
// a decode, a field-by-field admission, then a re-encoding that must equal the bytes read. Nothing
// is cached in memory, so calls share state only through the folder, the Root and the Plan they
// are given. Published names appear by rename from a temporary in the same folder.
const std::string kJournalPath = std::string(kActiveDirectory) + "/journal.json";
const std::string kJournalTemporary = std::string(kActiveDirectory) + "/journal.tmp";
const std::string kTerminalPath = std::string(kActiveDirectory) + "/terminal.json";
const std::string kTerminalTemporary = std::string(kActiveDirectory) + "/terminal.tmp";
const std::string kActionPath = std::string(kActiveDirectory) + "/recovery-action.json";
const std::string kActionTemporary = std::string(kActiveDirectory) + "/recovery-action.tmp";

// These three caps bound both directions: the loaders pass them to the read and the decode, and
// the writers refuse a larger encoding. Lowering one would make records already on disk
// unreadable.
constexpr int64_t maximumTerminalReceiptBytes = 2048;
constexpr int64_t maximumRecoveryActionBytes = 512;
constexpr int64_t maximumDirectoryOwnershipBytes = 4096;

// The index is the operation's position in the whole plan, not its rank among the changed ones. It
// is padded to three digits, so index 7 of kind "after" gives after-007.bin. Staging and loading
// must both use this function to find the same files.
std::string objectPath(std::string_view kind, size_t index) {
  return errors::Format("%s/%s-%03d.bin", {kActiveDirectory, kind, static_cast<int64_t>(index)});
}

// A snapshot of a file that does not exist matches no content, not even empty content. The size is
// compared first, so the digest is computed only when the lengths agree.
bool contentMatches(std::string_view content, const Snapshot& s) {
  return s.Exists && static_cast<int64_t>(content.size()) == s.ByteCount && bytesDigest(content) == s.SHA256;
}

}  // namespace

// ---------------------------------------------------------------------------
// Journal and staged objects

void validateActivePlan(const Plan& plan) {
  // A plan in which every operation is unchanged has nothing to stage or apply, so it must never
  // reach the active folder as a journal.
  if (changedOperationIndexes(plan).empty()) {
    errors::Fail("repository transaction active plan requires at least one changed target");
  }
}

// Publishes the plan as the journal. The bytes are encoded before any file is written, so a plan
// that boundedJournalBytes refuses leaves at most the folder behind.
void prepareJournal(const Root& root, const Plan& plan) {
  validateActivePlan(plan);
  ensureDirectory(root, kActiveDirectory, 0700);
  const std::string bytes = boundedJournalBytes(plan);
  // One folder sync after the rename makes the published name durable; the
  // temporary's own name is never relied on before it.
  writeOwnedFileContent(root, kJournalTemporary, bytes, 0600);
  // The rename replaces the name in one step, so a reader of journal.json finds either no new
  // journal or the complete one. The helper returns a negative errno, hence the sign change when
  // it is reported.
  if (int rc = renameBeneath(root, kJournalTemporary, kJournalPath); rc != 0)
    fsys::Fail("publish repository transaction journal", -rc);
  syncDirectory(root, kActiveDirectory);
}

// Completes a prepareJournal that stopped between writing the temporary and renaming it. Only the
// rename and the folder sync are repeated; the content of the temporary is not read here, so it
// must be known to be good before this call.
void publishPreparingJournal(const Root& root) {
  if (int rc = renameBeneath(root, kJournalTemporary, kJournalPath); rc != 0)
    fsys::Fail("publish repository transaction preparing journal", -rc);
  syncDirectory(root, kActiveDirectory);
}

// Stores the content of both sides of each changed operation, so that a later run can go forward
// with the after objects or back with the before objects. With three operations, the first
// replacing a file, the second unchanged and the third creating a file, it writes after-000,
// before-000 and after-002.
void stageObjects(const Root& root, const Plan& plan) {
  // The objects are written first and then synced together; one sync of the
  // active folder makes their names durable before anything relies on them (the
  // ready marker comes after).
  std::vector<FileBatch::PendingWrite> files;
  for (size_t i = 0; i < plan.Operations.size(); ++i) {
    const Operation& op = plan.Operations[i];
    if (op.Action == "unchanged") continue;
    if (op.After.Exists) files.push_back({objectPath("after", i), PlanAccess::afterContent(op), 0600});
    if (op.Before.Exists) files.push_back({objectPath("before", i), PlanAccess::beforeContent(op), 0600});
  }
  FileBatch objects(root);
  objects.AddSynced(files);
  objects.Sync();
  syncDirectory(root, kActiveDirectory);
}

// Reads the journal back as a plan. The result carries what the journal holds; the staged contents
// are attached separately by loadObjects.
Plan loadJournal(const Root& root) {
  std::string bytes = readOwnedFile(root, kJournalPath, MaximumJournalBytes);
  json::Value value;
  try {
    value = decodeBounded(bytes, MaximumJournalBytes);
  } catch (const errors::Error& cause) {
    // Throughout these functions a caught error goes through PassEnvironmentFailure first. Only if
    // that call returns is the error turned into a statement about the record itself, so the two
    // kinds of failure stay distinct for the caller.
    errors::PassEnvironmentFailure(cause);
    errors::Fail("admit repository transaction journal");
  }
  Plan plan = admitJournal(value);
  std::string again;
  try {
    again = marshalPretty(journalValue(plan));
  } catch (const errors::Error& caught) {
    // If this returns, the encoding stays empty and cannot equal a journal that has just been
    // decoded, so the comparison below reports the failure.
    errors::PassEnvironmentFailure(caught);
  }
  // One plan has exactly one accepted byte form; even a changed space is refused. A change to
  // journalValue or to the pretty printer therefore also makes journals already on disk fail to
  // load.
  if (again != bytes) errors::Fail("repository transaction journal is not canonical");
  return plan;
}

// Works on a copy of the plan and fills in the contents from the staged objects. The sizes and
// digests in the journal are the authority: an object is attached only after it matches them, so a
// truncated or exchanged file stops the load. The skip conditions must mirror those of
// stageObjects, or files would be looked for that were never written.
Plan loadObjects(const Root& root, const Plan& plan) {
  Plan loaded = plan;
  for (size_t i = 0; i < loaded.Operations.size(); ++i) {
    Operation& op = loaded.Operations[i];
    if (op.Action == "unchanged") continue;
    if (op.After.Exists) {
      std::string content;
      try {
        content = readOwnedFile(root, objectPath("after", i), MaximumFileBytes);
      } catch (const errors::Error& cause) {
        errors::PassEnvironmentFailure(cause);
        errors::Fail("repository transaction after object is invalid");
      }
      if (!contentMatches(content, op.After)) errors::Fail("repository transaction after object is invalid");
      PlanAccess::setAfter(op, std::move(content), op.After.SHA256);
    }
    if (op.Before.Exists) {
      std::string content;
      try {
        content = readOwnedFile(root, objectPath("before", i), MaximumFileBytes);
      } catch (const errors::Error& cause) {
        errors::PassEnvironmentFailure(cause);
        errors::Fail("repository transaction before object is invalid");
      }
      if (!contentMatches(content, op.Before)) errors::Fail("repository transaction before object is invalid");
      PlanAccess::setBefore(op, std::move(content), op.Before.SHA256);
    }
  }
  return loaded;
}

// Absence is a normal answer and gives false, but something present in the wrong form is an error
// and never counts as a missing marker. A marker must be an empty regular file with mode exactly
// 0600, owned by the current user. The status is taken without following a symbolic link.
bool markerExists(const Root& root, std::string_view marker) {
  if (!pathExists(root, marker)) return false;
  struct stat st {};
  if (lstatBeneath(root, marker, st) != 0 || S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode) || (st.st_mode & 07000) != 0 ||
      (st.st_mode & 0777) != 0600 || st.st_size != 0) {
    errors::Fail("repository transaction marker is invalid");
  }
  if (!platformOwnedByCurrentUser(st)) errors::Fail("repository transaction marker is not privately owned");
  return true;
}

// The empty content and the mode 0600 are what markerExists demands; the marker's meaning lies in
// its name alone.
void writeMarker(const Root& root, std::string_view marker) {
  writeAtomicOwnedFile(root, marker, std::string(marker) + ".tmp", "", 0600);
}

// ---------------------------------------------------------------------------
// Terminal receipt

Result TerminalReceipt::result() const {
  // The initializer is positional, so it depends on the field order of Result. The count is marked
  // as known because a receipt always carries one.
  return Result{AppliedCount, true, FailureClass, RecoveredBy, State, TransactionID};
}

// Builds the receipt only if the result is a terminal one and agrees with the plan, so that a
// wrong outcome cannot be made durable.
TerminalReceipt terminalReceiptFromResult(const Plan& plan, const Result& result) {
  if (result.State != ResultState::applied && result.State != ResultState::rolledBack) {
    errors::Fail("repository transaction terminal state is invalid");
  }
  constexpr std::string_view mismatch = "repository transaction terminal result does not match its plan";
  try {
    validateResultRelation(result);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    errors::Fail(mismatch);
  }
  if (!result.AppliedCountKnown || result.TransactionID != plan.TransactionID) errors::Fail(mismatch);
  // An applied transaction counts its changed operations only, and a rolled-back one counts zero.
  // For a plan of five operations of which two are unchanged, the accepted counts are 3 and 0.
  int64_t expected =
      result.State == ResultState::applied ? static_cast<int64_t>(changedOperationIndexes(plan).size()) : 0;
  if (result.AppliedCount != expected) errors::Fail(mismatch);
  return TerminalReceipt{result.AppliedCount, plan.DesiredStateID, result.FailureClass,
                         result.RecoveredBy,  result.State,        result.TransactionID};
}

// A stored receipt without a desired state ID is compared on its other fields only, so a version 1
// receipt still matches a plan that has one. The allowance is one-sided: a stored ID must equal
// the expected one.
bool terminalReceiptMatchesPlan(const TerminalReceipt& stored, const TerminalReceipt& expected) {
  TerminalReceipt wanted = expected;
  if (stored.DesiredStateID.empty()) wanted.DesiredStateID.clear();
  return stored == wanted;
}

json::Value terminalReceiptValue(const TerminalReceipt& receipt) {
  json::Object o;
  o["appliedCount"] = integer(receipt.AppliedCount);
  o["failureClass"] = textOrNull(receipt.FailureClass);
  o["recoveredBy"] = textOrNull(receipt.RecoveredBy);
  o["schemaVersion"] = integer(1);
  o["state"] = StateText(receipt.State);
  o["terminalKind"] = "tessal.repository-terminal-receipt";
  o["transactionId"] = receipt.TransactionID;
  // The version follows from the data: 2 with a desired state ID, 1 without. A receipt loaded as
  // version 1 is thus encoded as version 1 again, which the byte comparison in loadTerminalReceipt
  // relies on.
  if (!receipt.DesiredStateID.empty()) {
    o["schemaVersion"] = integer(2);
    o["desiredStateId"] = receipt.DesiredStateID;
  }
  return json::Value(std::move(o));
}

TerminalReceipt admitTerminalReceipt(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("repository transaction terminal receipt must be an object");
  const json::Object& o = raw.AsObject();
  const json::Value& version = admit::Member(o, "schemaVersion");
  // The version is looked at before the key check because it decides which keys are allowed:
  // desiredStateId belongs to version 2 alone.
  const bool v2 = admit::JSONNumberEquals(version, 2);
  std::vector<std::string_view> keys = {"appliedCount", "failureClass", "recoveredBy",  "schemaVersion",
                                        "state",        "terminalKind", "transactionId"};
  if (v2) keys.push_back("desiredStateId");
  admit::KnownKeys(o, keys, "repository transaction terminal receipt");
  const json::Value& kind = admit::Member(o, "terminalKind");
  if (!kind.IsString() || kind.AsString() != "tessal.repository-terminal-receipt" ||
      (!v2 && !admit::JSONNumberEquals(version, 1))) {
    errors::Fail("repository transaction terminal receipt identity is invalid");
  }
  TerminalReceipt r;
  if (v2) {
    r.DesiredStateID =
        admit::SHA256Ref(admit::Member(o, "desiredStateId"), "repository transaction terminal receipt desiredStateId");
  }
  // The starting value lies outside the accepted range, so a count that cannot be read as an
  // integer ends in the same range failure below.
  int64_t count = -1;
  try {
    count = admit::CanonicalInteger(admit::Member(o, "appliedCount"), "repository transaction terminal receipt");
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  if (count < 0 || count > MaximumOperations)
    errors::Fail("repository transaction terminal receipt appliedCount is invalid");
  r.AppliedCount = count;
  r.State = admitResultState(admit::Member(o, "state"), {ResultState::applied, ResultState::rolledBack},
                             "repository transaction terminal receipt state");
  if (r.State == ResultState::rolledBack && r.AppliedCount != 0) {
    errors::Fail("rolled-back repository transaction terminal receipt must have zero appliedCount");
  }
  r.TransactionID =
      admit::SHA256Ref(admit::Member(o, "transactionId"), "repository transaction terminal receipt transactionId");
  const json::Value& failure = admit::Member(o, "failureClass");
  if (!failure.IsNull()) {
    r.FailureClass = admit::NonEmptyText(failure, "repository transaction terminal receipt failureClass");
  }
  const json::Value& by = admit::Member(o, "recoveredBy");
  if (!by.IsNull()) {
    r.RecoveredBy = admit::Enum(by, {"resume", "rollback"}, "repository transaction terminal receipt recoveredBy");
  }
  try {
    // The fields have been checked one by one; this checks their combination, by the same rule
    // that terminalReceiptFromResult applies before writing.
    validateResultRelation(r.result());
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("repository transaction terminal receipt result is invalid");
  }
  return r;
}

// The folder is a parameter so that a receipt can also be read from somewhere other than the
// active folder. The write side always uses the active one.
TerminalReceipt loadTerminalReceipt(const Root& root, std::string_view folder) {
  std::string bytes = readOwnedFile(root, joinPath(folder, "terminal.json"), maximumTerminalReceiptBytes);
  json::Value value;
  try {
    value = decodeBounded(bytes, maximumTerminalReceiptBytes);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("admit repository transaction terminal receipt");
  }
  TerminalReceipt receipt = admitTerminalReceipt(value);
  std::string again;
  try {
    again = marshalPretty(terminalReceiptValue(receipt));
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  if (again != bytes) errors::Fail("repository transaction terminal receipt is not canonical");
  return receipt;
}

// Can be repeated after an interruption. A matching receipt is left as it is, and only a missing
// one is written.
void ensureTerminalReceipt(const Root& root, const Plan& plan, const Result& result) {
  TerminalReceipt wanted = terminalReceiptFromResult(plan, result);
  if (pathExists(root, kTerminalPath)) {
    bool matches = false;
    try {
      matches = terminalReceiptMatchesPlan(loadTerminalReceipt(root, kActiveDirectory), wanted);
    } catch (const errors::Error& caught) {
      // If this returns, an existing receipt that cannot be admitted leaves matches false. It is
      // reported as a contradiction and is not overwritten.
      errors::PassEnvironmentFailure(caught);
    }
    if (!matches) errors::Fail("repository transaction terminal receipt contradicts terminal state");
    // The receipt is already in place, so a temporary left under this name has no further use.
    discardOwnedTemporaryFile(root, kTerminalTemporary);
    return;
  }
  std::string bytes;
  try {
    bytes = marshalPretty(terminalReceiptValue(wanted));
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("encode repository transaction terminal receipt");
  }
  if (static_cast<int64_t>(bytes.size()) > maximumTerminalReceiptBytes) {
    errors::Fail("encode repository transaction terminal receipt");
  }
  writeAtomicOwnedFile(root, kTerminalPath, kTerminalTemporary, bytes, 0600);
}

// ---------------------------------------------------------------------------
// Recovery action

json::Value recoveryActionValue(const RecoveryActionRecord& record) {
  json::Object o;
  o["action"] = record.Action;
  o["actionKind"] = "tessal.repository-recovery-action";
  o["schemaVersion"] = integer(1);
  o["transactionId"] = record.TransactionID;
  return json::Value(std::move(o));
}

RecoveryActionRecord admitRecoveryAction(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("repository transaction recovery action must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, {"action", "actionKind", "schemaVersion", "transactionId"},
                   "repository transaction recovery action");
  const json::Value& kind = admit::Member(o, "actionKind");
  if (!kind.IsString() || kind.AsString() != "tessal.repository-recovery-action" ||
      !admit::JSONNumberEquals(admit::Member(o, "schemaVersion"), 1)) {
    errors::Fail("repository transaction recovery action identity is invalid");
  }
  RecoveryActionRecord r;
  r.Action = admit::Enum(admit::Member(o, "action"), {"resume", "rollback"}, "repository transaction recovery action");
  r.TransactionID =
      admit::SHA256Ref(admit::Member(o, "transactionId"), "repository transaction recovery action transactionId");
  return r;
}

// An absent file means that no recovery direction has been chosen yet. A file that is present but
// malformed fails, so it cannot be mistaken for an open choice.
std::optional<RecoveryActionRecord> readRecoveryAction(const Root& root) {
  if (!pathExists(root, kActionPath)) return std::nullopt;
  std::string bytes = readOwnedFile(root, kActionPath, maximumRecoveryActionBytes);
  json::Value value;
  try {
    value = decodeBounded(bytes, maximumRecoveryActionBytes);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("admit repository transaction recovery action");
  }
  RecoveryActionRecord record = admitRecoveryAction(value);
  std::string again;
  try {
    again = marshalPretty(recoveryActionValue(record));
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  if (again != bytes) errors::Fail("repository transaction recovery action is not canonical");
  return record;
}

// Fixes the recovery direction durably, once per transaction. After "resume" has been recorded,
// asking for "resume" again returns quietly, while asking for "rollback" fails, so one recovery
// cannot go partly forward and partly back.
void selectRecoveryAction(const Root& root, std::string_view transactionID, std::string_view action) {
  if (std::optional<RecoveryActionRecord> existing = readRecoveryAction(root)) {
    if (existing->Action == action && existing->TransactionID == transactionID) return;
    errors::Fail("repository transaction recovery action contradicts durable state");
  }
  std::string bytes;
  try {
    bytes = marshalPretty(recoveryActionValue({std::string(action), std::string(transactionID)}));
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("encode repository transaction recovery action");
  }
  if (static_cast<int64_t>(bytes.size()) > maximumRecoveryActionBytes) {
    errors::Fail("encode repository transaction recovery action");
  }
  writeAtomicOwnedFile(root, kActionPath, kActionTemporary, bytes, 0600);
}

// ---------------------------------------------------------------------------
// Created directories

namespace {

std::string ownershipPath(size_t index, std::string_view suffix) {
  return errors::Format("%s/directory-%04d.%s", {kActiveDirectory, static_cast<int64_t>(index), suffix});
}

json::Value ownershipValue(const DirectoryOwnership& record) {
  json::Object o;
  o["directoryKind"] = "tessal.repository-created-directory";
  o["identity"] = record.Identity;
  o["path"] = record.Path;
  o["schemaVersion"] = integer(1);
  o["transactionId"] = record.TransactionID;
  return json::Value(std::move(o));
}

}  // namespace

// Decides whether a directory without an ownership record may be adopted as one the transaction
// made, and returns its identity. An absent directory gives nullopt; one that is present but
// unsuitable fails. It must be empty, owned by the current user and not writable by group or
// others.
std::optional<std::string> admitRecoverableTargetDirectory(const Root& root, std::string_view path) {
  struct stat st {};
  int rc = 0;
  if (!exactRouteStat(root, path, st, rc)) return std::nullopt;
  if (rc == -ENOENT) return std::nullopt;
  // The mode need not be 0755 yet, since the file-creation mask may have removed bits. A directory
  // made with 0755 under mask 077 has mode 0700, passes here and is raised to 0755 further down.
  if (rc != 0 || S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || (st.st_mode & 07000) != 0 || (st.st_mode & 0022) != 0) {
    errors::Fail("repository target directory is unsafe");
  }
  if (!platformOwnedByCurrentUser(st)) errors::Fail("repository target directory is not owned by the current user");
  fsys::HeldDirectories::Dir dir = heldDirectory(root, path);
  if (!dir.valid()) fsys::Fail("open recoverable repository target directory", errno);
  struct stat opened {};
  // The path could have been exchanged between the status call and the open. Comparing the two
  // ties the checks that follow to the directory held by the descriptor.
  if (!fsys::StatusOf(dir.get(), opened, "inspect recoverable repository target directory") ||
      !fsys::SameFile(opened, st) || (opened.st_mode & 0777) != (st.st_mode & 0777)) {
    errors::Fail("inspect recoverable repository target directory");
  }
  if (!platformOwnedByCurrentUser(opened)) {
    errors::Fail("repository target directory ownership changed during recovery admission");
  }
  std::string identity = platformFileIdentity(opened);
  bool truncated = false;
  std::vector<std::string> names;
  try {
    // One name is enough to show that the directory is not empty, so the listing is limited to one
    // entry.
    names = rootpath::ListDirectory(dir.get(), 1, truncated);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("inspect recoverable repository target directory content");
  }
  if (!names.empty() || truncated) errors::Fail("unrecorded repository target directory is not empty");
  struct stat again {};
  // Checks that the path still leads to the held directory before its mode is changed.
  if (lstatBeneath(root, path, again) != 0 || !fsys::SameFile(again, opened)) {
    errors::Fail("repository target directory route changed during recovery admission");
  }
  if ((opened.st_mode & 0777) != 0755) {
    // The change goes through the descriptor, so it reaches the directory that was checked,
    // whatever the path now names.
    if (root.fs->Fchmod(dir.get(), 0755) != 0) fsys::Fail("set repository target directory mode", errno);
    syncDirectory(root, parentOf(path));
  }
  std::optional<std::string> owned;
  try {
    // The strict inspection accepts exactly 0755, so it has to come after the mode change. It
    // confirms that the path still gives the same identity.
    owned = inspectOwnedTargetDirectory(root, path);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  if (!owned || *owned != identity) errors::Fail("repository target directory changed after recovery admission");
  return identity;
}

// The strict counterpart of the recovery admission: the mode must be exactly 0755, nothing is
// changed and the content is not looked at. Nullopt means absent, so callers can tell a directory
// that is gone from one that was replaced, which shows up as a different identity.
std::optional<std::string> inspectOwnedTargetDirectory(const Root& root, std::string_view path) {
  struct stat st {};
  int rc = 0;
  if (!exactRouteStat(root, path, st, rc)) return std::nullopt;
  if (rc == -ENOENT) return std::nullopt;
  if (rc != 0 || S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || (st.st_mode & 07777) != 0755) {
    errors::Fail("repository target directory is unsafe");
  }
  if (!platformOwnedByCurrentUser(st)) errors::Fail("repository target directory is not owned by the current user");
  fsys::HeldDirectories::Dir dir = heldDirectory(root, path);
  if (!dir.valid()) fsys::Fail("open repository target directory", errno);
  struct stat opened {};
  if (!fsys::StatusOf(dir.get(), opened, "inspect repository target directory") || !fsys::SameFile(opened, st)) {
    errors::Fail("repository target directory changed during admission");
  }
  std::string identity = platformFileIdentity(opened);
  struct stat again {};
  if (lstatBeneath(root, path, again) != 0 || !fsys::SameFile(again, opened)) {
    errors::Fail("repository target directory route changed during admission");
  }
  return identity;
}

// Removes the directory only while it still has the recorded identity. Absence counts as a failure
// here, so a caller that accepts a missing directory must test for it first, as
// removeCreatedDirectories does.
void removeOwnedTargetDirectory(const Root& root, std::string_view path, std::string_view identity) {
  std::optional<std::string> current;
  try {
    current = inspectOwnedTargetDirectory(root, path);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  if (!current || *current != identity) errors::Fail("repository target directory cannot be restored");
  if (int rc = removeBeneath(root, path, true); rc != 0)
    fsys::Fail("repository target directory cannot be restored", -rc);
  syncDirectory(root, parentOf(path));
}

namespace {

std::string ownershipBytes(const DirectoryOwnership& record) {
  std::string bytes;
  try {
    bytes = marshalPretty(ownershipValue(record));
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("encode repository target directory ownership");
  }
  if (static_cast<int64_t>(bytes.size()) > maximumDirectoryOwnershipBytes) {
    errors::Fail("encode repository target directory ownership");
  }
  return bytes;
}

}  // namespace

void writeDirectoryOwnership(const Root& root, size_t index, const DirectoryOwnership& record, FolderSyncs* deferred) {
  // Encoding and the size check come first, so a record that is too large fails before any file is
  // touched.
  const std::string bytes = ownershipBytes(record);
  writeAtomicOwnedFile(root, ownershipPath(index, "json"), ownershipPath(index, "tmp"), bytes, 0600, deferred);
}

DirectoryOwnership admitDirectoryOwnership(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("repository target directory ownership must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, {"directoryKind", "identity", "path", "schemaVersion", "transactionId"},
                   "repository target directory ownership");
  const json::Value& kind = admit::Member(o, "directoryKind");
  if (!kind.IsString() || kind.AsString() != "tessal.repository-created-directory" ||
      !admit::JSONNumberEquals(admit::Member(o, "schemaVersion"), 1)) {
    errors::Fail("repository target directory ownership identity is invalid");
  }
  DirectoryOwnership r;
  r.Identity =
      admit::NonEmptyText(admit::Member(o, "identity"), "repository target directory ownership filesystem identity");
  const json::Value& path = admit::Member(o, "path");
  r.Path = admit::SafeRepoRelativePath(path.IsString() ? path.AsString() : std::string(),
                                       "repository target directory ownership path");
  r.TransactionID =
      admit::SHA256Ref(admit::Member(o, "transactionId"), "repository target directory ownership transactionId");
  return r;
}

// Nullopt means that no record was written. A record that exists must belong to this plan, at this
// index and with this transaction ID; anything else fails.
std::optional<DirectoryOwnership> loadDirectoryOwnership(const Root& root, const Plan& plan, size_t index) {
  const std::string path = ownershipPath(index, "json");
  if (!pathExists(root, path)) return std::nullopt;
  std::string bytes = readOwnedFile(root, path, maximumDirectoryOwnershipBytes);
  json::Value value;
  try {
    value = decodeBounded(bytes, maximumDirectoryOwnershipBytes);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("admit repository target directory ownership");
  }
  DirectoryOwnership record;
  bool matches = false;
  try {
    record = admitDirectoryOwnership(value);
    // The bound is tested first, so an index past the end of the plan counts as a mismatch and is
    // never used to read the list.
    matches = index < plan.CreatedDirectories.size() && record.Path == plan.CreatedDirectories[index] &&
              record.TransactionID == plan.TransactionID;
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  if (!matches) errors::Fail("repository target directory ownership does not match the transaction");
  std::string again;
  try {
    again = marshalPretty(ownershipValue(record));
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  if (again != bytes) errors::Fail("repository target directory ownership is not canonical");
  return record;
}

// The plan must list a parent before its children. For a, a/b and c, reaching a/b first records a,
// because a is still in the batch; a/b and c then share a batch, which the final call records.
void ensureTargetDirectories(const Root& root, const Plan& plan) {
  // Missing directories are made in batches, outermost first: the folders that
  // gained an entry are synced once each, then the batch's ownership records are
  // written and the active folder is synced once. A batch ends before a
  // directory is made inside one of its own, so every directory is recorded
  // before anything appears in it: one that a crash leaves without its record is
  // empty, and recovery adopts it.
  std::vector<std::pair<size_t, std::string>> batch;  // index, identity
  FolderSyncs parents;
  auto record = [&]() {
    // The new directory entries are made durable before the records that name them, so a record
    // does not outlive a directory whose entry was lost.
    parents.Flush(root);
    FolderSyncs records;
    try {
      std::vector<AtomicFile> files;
      for (const auto& [i, identity] : batch) {
        files.push_back({ownershipPath(i, "json"), ownershipPath(i, "tmp"),
                         ownershipBytes(DirectoryOwnership{identity, plan.CreatedDirectories[i], plan.TransactionID})});
      }
      // Each record was found absent and its temporary discarded below, under
      // the lock, and nothing has been written under their names since.
      writeAtomicOwnedFiles(root, files, 0600, records, true);
    } catch (const errors::Error&) {
      // The directories of the batch that got no record are removed again.
      records.FlushQuietly(root);
      for (const auto& [i, identity] : batch) {
        try {
          // Part of the batch may already be recorded. Those directories stay, because their
          // records let a later run recognise or remove them.
          if (!pathExists(root, ownershipPath(i, "json"))) {
            removeOwnedTargetDirectory(root, plan.CreatedDirectories[i], identity);
          }
        } catch (const errors::Error&) {
        }
      }
      // Rethrows the error that stopped the recording. Failures during the clean-up are swallowed
      // above so that they cannot replace it.
      throw;
    }
    records.Flush(root);
    batch.clear();
  };
  for (size_t i = 0; i < plan.CreatedDirectories.size(); ++i) {
    const std::string& dir = plan.CreatedDirectories[i];
    const std::string parent = parentOf(dir);
    if (std::any_of(batch.begin(), batch.end(),
                    [&](const auto& b) { return plan.CreatedDirectories[b.first] == parent; })) {
      record();
    }
    if (std::optional<DirectoryOwnership> owned = loadDirectoryOwnership(root, plan, i)) {
      std::optional<std::string> identity = inspectOwnedTargetDirectory(root, dir);
      // A record makes the directory's identity binding: one that has vanished or was recreated
      // under the same name is refused and not made anew.
      if (!identity || *identity != owned->Identity) errors::Fail("repository target directory ownership changed");
      continue;
    }
    discardOwnedTemporaryFile(root, ownershipPath(i, "tmp"));
    std::optional<std::string> identity = admitRecoverableTargetDirectory(root, dir);
    if (!identity) {
      if (int rc = mkdirBeneath(root, dir, 0755); rc != 0) fsys::Fail("create repository target directory", -rc);
      // The new entry becomes durable in its parent, whatever mode the process's
      // file-creation mask gave it, before anything is recorded in it.
      parents.Note(parent);
      try {
        // The new directory passes through the same admission as one found after a crash, which
        // also corrects its mode and supplies the identity to record.
        identity = admitRecoverableTargetDirectory(root, dir);
      } catch (const errors::Error& caught) {
        errors::PassEnvironmentFailure(caught);
        identity.reset();
      }
      if (!identity) errors::Fail("admit created repository target directory");
    }
    batch.emplace_back(i, *identity);
  }
  // Records the last batch, which no later directory has forced out.
  record();
}

// Goes through the list backwards so that children are removed before their parents: with a and
// a/b, a/b goes first and leaves a empty. It can be repeated, since directories already gone are
// skipped.
void removeCreatedDirectories(const Root& root, const Plan& plan) {
  for (size_t n = plan.CreatedDirectories.size(); n > 0; --n) {
    const size_t i = n - 1;
    const std::string& dir = plan.CreatedDirectories[i];
    std::optional<DirectoryOwnership> record = loadDirectoryOwnership(root, plan, i);
    // A crash may have come between making the directory and recording it. If it is present and
    // passes the recovery admission, its record is written before the removal, so that both cases
    // continue along the same path.
    if (!record) {
      discardOwnedTemporaryFile(root, ownershipPath(i, "tmp"));
      std::optional<std::string> identity = admitRecoverableTargetDirectory(root, dir);
      if (!identity) continue;
      record = DirectoryOwnership{*identity, dir, plan.TransactionID};
      writeDirectoryOwnership(root, i, *record);
    }
    std::optional<std::string> identity = inspectOwnedTargetDirectory(root, dir);
    // The record outlasts the directory, as nothing here deletes it. After an interrupted rollback
    // it is found again without its directory, which means that this step is already done.
    if (!identity) continue;
    if (*identity != record->Identity) errors::Fail("repository target directory ownership changed");
    removeOwnedTargetDirectory(root, dir, *identity);
  }
}

}  // namespace corvane::repositorytransaction
