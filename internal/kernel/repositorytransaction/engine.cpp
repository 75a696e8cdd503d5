// The transaction engine: planning, apply, forward execution and rollback,
// recovery and replay.
#include <algorithm>
#include <map>
#include <set>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/pathidentity/pathidentity.h"
#include "internal/kernel/repositorytransaction/internal.h"

namespace corvane::repositorytransaction {
namespace {

// Marks the error of a forward step that stopped because the caller cancelled.
constexpr errors::Sentinel kOperationCancelled{"operation cancelled"};

// The index is filled in first and the rest, with its "%w", is appended afterwards, so the
// placeholder for the cause is left for Wrap.
errors::Error formatted(std::string_view formatWithIndex, int64_t index, std::string_view rest,
                        const errors::Error& cause) {
  return errors::Error::Wrap(errors::Format(formatWithIndex, {index}) + std::string(rest), cause);
}

// Gives no count of applied changes. Callers that know it add it with withCount, so a missing
// count means it could not be established.
Result recoveryRequired(std::string_view failureClass, std::string_view transactionID) {
  Result r;
  r.State = ResultState::recoveryRequired;
  r.FailureClass = failureClass;
  r.TransactionID = transactionID;
  return r;
}

// Sets the flag together with the number, which keeps a known count of 0 apart from an unknown
// one.
Result withCount(Result r, int64_t count) {
  r.AppliedCount = count;
  r.AppliedCountKnown = true;
  return r;
}

// The number classifyPrefix reaches once all changes of the plan are in place.
int64_t changedCount(const Plan& plan) { return static_cast<int64_t>(changedOperationIndexes(plan).size()); }

// Closes the root, releasing the lock first; failures are ignored.
struct Session {
  std::unique_ptr<Root> root;
  std::optional<TransactionLock> lock;
  // Runs on each way out of Apply and Recover, exceptions included, so neither of them has to
  // release the lock itself.
  ~Session() {
    if (lock) lock->release();
    if (root) root->Close();
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Target-state checks

int64_t classifyPrefix(const Root& root, const Plan& plan) {
  // Compares each target with the plan and returns how many changes are in place. Changes are made
  // in plan order, so the applied ones must come first. With three changes, after, after, before
  // gives 2, while after, before, after throws, because no interrupted run leaves that pattern.
  int64_t count = 0;
  bool beforeSeen = false;
  for (const Operation& op : plan.Operations) {
    Snapshot seen = inspectTarget(root, op.Path, MaximumFileBytes).snapshot;
    // An unchanged target is not counted but must still match, so an outside edit to it is noticed
    // as well.
    if (op.Action == "unchanged") {
      if (!(seen == op.After)) throw errors::SentinelError(errTargetSnapshotChanged);
      continue;
    }
    if (seen == op.After) {
      if (beforeSeen) throw errors::SentinelError(errTargetSnapshotChanged);
      ++count;
    } else if (seen == op.Before) {
      beforeSeen = true;
    } else {
      throw errors::SentinelError(errTargetSnapshotChanged);
    }
  }
  return count;
}

// Expected 0 asks that no change is in place, and changedCount that all of them are. A mixed or
// foreign state already throws inside classifyPrefix, with the same error.
void verifyTargetVector(const Root& root, int64_t expected, const Plan& plan) {
  if (classifyPrefix(root, plan) != expected) throw errors::SentinelError(errTargetSnapshotChanged);
}

// Checks a plan before Apply or ReplayApplied acts on it: it must belong to this root, carry the
// mark of planDesired, pass journal admission and hold contents that fit its snapshots.
void validateExecutablePlan(const Plan& plan, std::string_view rootID) {
  if (plan.RootID != rootID || plan.DesiredStateID.empty() || plan.TransactionID.empty() || plan.Operations.empty() ||
      plan.Operations.size() > static_cast<size_t>(MaximumOperations)) {
    errors::Fail("repository transaction plan is not executable for this root");
  }
  // planDesired sets this mark to the identity as its last step. A plan put together by hand, or
  // one whose TransactionID was replaced afterwards, does not match it.
  if (PlanAccess::constructed(plan) != plan.TransactionID) {
    errors::Fail("repository transaction plan lacks native construction for this identity");
  }
  try {
    // The admitted copy is dropped; the call shows, before anything is written, that the journal
    // of this plan could be read back.
    admitJournal(journalValue(plan));
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("repository transaction plan semantic admission failed");
  }
  // Each state's bytes were set together with the reference computed from (or
  // checked against) those very bytes, and neither can change since; so the
  // recorded reference stands for hashing the bytes again.
  auto contentFits = [](const std::string& bytes, const std::string& digest, const Snapshot& s) {
    // A state in which the file does not exist must carry no bytes, so a stray content cannot go
    // along with a create or a delete.
    if (!s.Exists) return bytes.empty();
    return static_cast<int64_t>(bytes.size()) == s.ByteCount && digest == s.SHA256;
  };
  for (const Operation& op : plan.Operations) {
    if ((op.After.Mode & ~0777u) != 0 || (op.Before.Mode & ~0777u) != 0) {
      errors::Fail("repository transaction plan mode contains non-permission bits");
    }
    if (!contentFits(PlanAccess::afterContent(op), PlanAccess::afterDigest(op), op.After)) {
      errors::Fail("repository transaction plan after content is invalid");
    }
    if (!contentFits(PlanAccess::beforeContent(op), PlanAccess::beforeDigest(op), op.Before)) {
      errors::Fail("repository transaction plan before content is invalid");
    }
    if (op.Path.empty()) errors::Fail("repository transaction plan path is invalid");
  }
}

// Works out again which parent directories are missing and compares them with the plan. A
// directory that appeared or vanished since planning would make the later removal of created
// directories act on the wrong set, so either stops the run.
void verifyCreatedDirectories(const Root& root, const Plan& plan) {
  std::set<std::string> missing;
  for (const Operation& op : plan.Operations) {
    // A target that will not exist afterwards needs no parent directories; planDesired leaves them
    // out in the same way.
    if (!op.After.Exists) continue;
    for (std::string& dir : inspectParentDirectories(root, parentOf(op.Path))) missing.insert(std::move(dir));
  }
  // Both sides are in sorted order, as the plan's list was filled from a set too. The form with
  // two end iterators also finds a difference in length.
  if (!std::equal(missing.begin(), missing.end(), plan.CreatedDirectories.begin(), plan.CreatedDirectories.end())) {
    errors::Fail("repository transaction created directories do not match the target snapshot");
  }
}

// Used once a step has already failed. If the targets no longer form a clear prefix, the first
// failure is returned without a count, not replaced by a second error.
Result resultWithObservedPrefix(const Root& root, const Plan& plan, Result result) {
  try {
    return withCount(std::move(result), classifyPrefix(root, plan));
  } catch (const errors::Error&) {
    return result;
  }
}

// ---------------------------------------------------------------------------
// Forward execution and rollback

void applyForward(const Context& ctx, const Root& root, int64_t prefix, const Plan& plan) {
  // Goes through the deletions before the first change, so a file system that does not support one
  // is found while no target has been touched. The check is repeated directly before each
  // deletion.
  for (const Operation& op : plan.Operations) {
    if (op.Action == "delete") verifyDeletionFilesystem(root, op.Path);
  }
  ensureTargetDirectories(root, plan);
  // The temporaries of all remaining publications are written and synced
  // together first; then the targets change in plan order, each by one rename,
  // and the folders they are in are synced once each after the last one, before
  // the caller records the outcome. A failure syncs what was done before passing on.
  FolderSyncs published;
  std::string readBack;
  try {
    std::vector<FileBatch::PendingWrite> staged;
    // Counts changed operations, not places in the plan. For create, unchanged, replace with
    // prefix 1, the create is number 0 and skipped, the unchanged one is not counted, and the
    // replace is number 1 and gets published.
    int64_t number = 0;
    for (size_t i = 0; i < plan.Operations.size(); ++i) {
      const Operation& op = plan.Operations[i];
      if (op.Action == "unchanged") continue;
      // The increment stands first so that a delete uses up a number too, although it has nothing
      // to stage.
      if (number++ < prefix || op.Action == "delete") continue;
      // The temporary is named after the place in the plan, not after number, which is how
      // publishStaged and removeInterruptedTemporary find it again.
      staged.push_back({clearPublicationTemporary(root, i), PlanAccess::afterContent(op), op.After.Mode});
    }
    FileBatch temporaries(root);
    temporaries.AddSynced(staged);
    temporaries.Sync();
    // The second pass counts from the start again and must skip the same operations as the first,
    // or it would look for temporaries that were not staged.
    number = 0;
    for (size_t i = 0; i < plan.Operations.size(); ++i) {
      const Operation& op = plan.Operations[i];
      if (op.Action == "unchanged") continue;
      if (number++ < prefix) continue;
      // Checked between two targets, so a cancelled run stops after a complete change. The
      // sentinel lets Apply report "cancelled" and not "publication_failed".
      if (std::optional<errors::Error> cancelled = ctx.Err()) {
        throw errors::Error::Wrap("repository transaction operation cancelled: %w", *cancelled, &kOperationCancelled);
      }
      if (op.Action == "delete") {
        verifyDeletionFilesystem(root, op.Path);
        removeExactTarget(root, op.Path, op.Before, &published);
      } else {
        publishStaged(root, plan, i, op.Before, PlanAccess::afterContent(op), op.After.Mode, &published, &readBack);
      }
    }
  } catch (const errors::Error&) {
    // The folders touched so far are synced without raising a second error, which would hide the
    // one being passed on.
    published.FlushQuietly(root);
    throw;
  }
  // A failure here is thrown like a failed change, so Apply rolls back instead of writing the
  // committed marker.
  published.Flush(root);
}

// Undoes the first prefix changes from the last to the first, so that a stop in the middle again
// leaves an unbroken prefix for classifyPrefix. With prefix 0 it changes nothing.
void rollbackPrefix(const Context& ctx, const Root& root, int64_t prefix, const Plan& plan) {
  std::vector<size_t> changed = changedOperationIndexes(plan);
  FolderSyncs restored;
  try {
    for (int64_t k = prefix - 1; k >= 0; --k) {
      if (std::optional<errors::Error> cancelled = ctx.Err()) {
        throw errors::Error::Wrap("repository transaction rollback cancelled: %w", *cancelled);
      }
      // k counts changes and has to be turned into a place in the plan. With changed places 0, 2
      // and 3 and prefix 2, places 2 and 0 are undone, in that order.
      const size_t i = changed.at(static_cast<size_t>(k));
      const Operation& op = plan.Operations[i];
      // A created file is removed. A replaced or deleted one gets its earlier bytes and mode back.
      // Both calls are given the after state, which is what should be on disk at that moment.
      if (op.Action == "create") {
        removeExactTarget(root, op.Path, op.After, &restored);
      } else {
        publishContent(root, plan, i, op.After, PlanAccess::beforeContent(op), op.Before.Mode, &restored);
      }
    }
  } catch (const errors::Error&) {
    restored.FlushQuietly(root);
    throw;
  }
  restored.Flush(root);
}

// Removes the temporaries that a stopped publication can leave behind. Most runs have none, so a
// missing one is passed over. A link, something other than a regular file or a file of another
// user stops the method instead of being deleted.
void removeInterruptedTemporary(const Root& root, const Plan& plan) {
  for (size_t i : changedOperationIndexes(plan)) {
    const std::string path = publishTemporaryPath(i);
    struct stat st {};
    int rc = lstatBeneath(root, path, st);
    if (rc == -ENOENT) continue;
    if (rc != 0 || S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) {
      errors::Fail("repository transaction temporary route is unsafe");
    }
    if (!platformOwnedByCurrentUser(st)) errors::Fail("repository transaction temporary route is not owned");
    if (int rc = removeBeneath(root, path, false); rc != 0)
      fsys::Fail("remove repository transaction temporary file", -rc);
  }
}

namespace {

// Archives a finished transaction and maps an archive failure to its result.
Result archived(const Root& root, const Plan& plan, Result result, std::string_view durabilityClass) {
  // Returns the result as it is when the archive succeeds. The targets are in their final state by
  // now, so a failure changes only the state and class reported, not the count.
  try {
    archiveAndCleanupTerminal(root, plan, result);
    return result;
  } catch (const errors::Error& e) {
    Result r = withCount(Result{}, result.AppliedCount);
    // withCount marks the count as known; the flag is put back to what the given result said.
    r.AppliedCountKnown = result.AppliedCountKnown;
    r.TransactionID = plan.TransactionID;
    // Here the removals were made but a sync failed, so it is unclear whether they last. In the
    // other branch files may still be there, and the caller is told that a clean-up is due.
    if (e.Is(errCleanupDurabilityUnknown)) {
      r.State = ResultState::durabilityUnknown;
      r.FailureClass = durabilityClass;
    } else {
      r.State = ResultState::cleanupRequired;
      r.FailureClass = "cleanup_failed";
    }
    return r;
  }
}

// The count is a known 0, since the result is used once the targets are back in their first state.
// A rollback made within Apply passes an empty recoveredBy.
Result rolledBack(const Plan& plan, std::string_view failureClass, std::string_view recoveredBy) {
  Result r = withCount(Result{}, 0);
  r.State = ResultState::rolledBack;
  r.FailureClass = failureClass;
  r.RecoveredBy = recoveredBy;
  r.TransactionID = plan.TransactionID;
  return r;
}

}  // namespace

// Takes back a run that failed after the ready marker. The rolled-back marker is written last,
// after targets, temporaries and directories are restored, because Recover reads it as proof that
// no target change is left. An early return keeps the active folder for Recover.
Result rollbackAfterFailure(const Context& ctx, const Root& root, std::string_view failureClass, const Plan& plan) {
  const std::string& id = plan.TransactionID;
  int64_t prefix = 0;
  try {
    // The count is read from the targets and not handed over by the failed step, which may have
    // stopped before, during or after a change.
    prefix = classifyPrefix(root, plan);
  } catch (const errors::Error&) {
    return recoveryRequired(failureClass, id);
  }
  try {
    // The choice is stored before the first target is put back. A later request to resume is then
    // refused with recovery_action_mismatch, so a half-undone run cannot be driven forward again.
    selectRecoveryAction(root, id, "rollback");
  } catch (const errors::Error&) {
    return recoveryRequired("recovery_action_persistence_failed", id);
  }
  try {
    rollbackPrefix(ctx, root, prefix, plan);
  } catch (const errors::Error&) {
    return resultWithObservedPrefix(root, plan, recoveryRequired("rollback_failed", id));
  }
  try {
    removeInterruptedTemporary(root, plan);
  } catch (const errors::Error&) {
    // From here on the targets are all back, so the count is a known 0 even though the clean-up
    // did not finish.
    return withCount(recoveryRequired("temporary_cleanup_failed", id), 0);
  }
  try {
    removeCreatedDirectories(root, plan);
  } catch (const errors::Error&) {
    return withCount(recoveryRequired("directory_cleanup_failed", id), 0);
  }
  try {
    writeMarker(root, kRolledBackMarker);
  } catch (const errors::Error&) {
    return withCount(recoveryRequired("terminal_marker_failed", id), 0);
  }
  return archived(root, plan, rolledBack(plan, failureClass, ""), "rolled_back_cleanup_durability_unknown");
}

// Closes a transaction that has its journal but has not started on the targets. There are no
// contents to restore; it checks that fact, records a rollback and archives the folder with the
// given class.
Result finishPreparingFailure(const Root& root, std::string_view failureClass, const Plan& plan) {
  const std::string& id = plan.TransactionID;
  bool exists = false;
  try {
    exists = pathExists(root, kActiveDirectory);
  } catch (const errors::Error&) {
    Result r;
    r.State = ResultState::cleanupRequired;
    r.FailureClass = "cleanup_failed";
    r.TransactionID = id;
    return r;
  }
  if (!exists) errors::Fail("repository transaction preparing state is absent");
  try {
    // If a target is no longer in its before state, the folder is kept and the answer is
    // preparing_state_mismatch, whatever class the caller passed.
    verifyTargetVector(root, 0, plan);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return recoveryRequired("preparing_state_mismatch", id);
  }
  try {
    selectRecoveryAction(root, id, "rollback");
  } catch (const errors::Error&) {
    return recoveryRequired("recovery_action_persistence_failed", id);
  }
  try {
    writeMarker(root, kRolledBackMarker);
  } catch (const errors::Error&) {
    return withCount(recoveryRequired("terminal_marker_failed", id), 0);
  }
  try {
    // The old receipt has to go before the archive is made, because the control folder may hold
    // one terminal entry only.
    discardTerminalReceipt(root);
  } catch (const errors::Error&) {
    return recoveryRequired("terminal_replacement_failed", id);
  }
  return archived(root, plan, rolledBack(plan, failureClass, ""), "preparing_cleanup_durability_unknown");
}

// Handles a failure of prepareJournal itself. It returns a result only when the folder could not
// be inspected or cleaned up; after a complete clean-up, or with no folder there, it ends by
// throwing.
Result abortPreparingFailure(const Root& root, const Plan& plan) {
  Result r;
  r.TransactionID = plan.TransactionID;
  bool exists = false;
  try {
    exists = pathExists(root, kActiveDirectory);
  } catch (const errors::Error&) {
    r.State = ResultState::cleanupRequired;
    r.FailureClass = "cleanup_failed";
    return r;
  }
  if (exists) {
    try {
      // Allowing no partial names is enough, since the plan is known and gives the exact names
      // that may be there.
      cleanupTransactionDirectory(root, kActiveDirectory, &plan, false);
    } catch (const errors::Error& e) {
      if (e.Is(errCleanupDurabilityUnknown)) {
        r.State = ResultState::durabilityUnknown;
        r.FailureClass = "preparing_cleanup_durability_unknown";
      } else {
        r.State = ResultState::cleanupRequired;
        r.FailureClass = "cleanup_failed";
      }
      return r;
    }
  }
  errors::Fail("repository transaction journal preparation failed");
}

namespace {

// Removes an active folder that an interrupted preparation left without a complete
// journal: under the lock nobody else can be preparing it, and the engine changes
// no repository file before the journal and the ready marker exist. Returns false
// when there is no such folder.
bool removeAbandonedPreparation(const Root& root) {
  std::vector<ControlEntry> entries = controlEntries(root);
  bool active = std::any_of(entries.begin(), entries.end(),
                            [](const ControlEntry& e) { return e.name == "active" && e.isDirectory && !e.isSymlink; });
  if (!active) return false;
  try {
    validatePrivateDirectory(root, kActiveDirectory, 0700);
    // A published journal means that the preparation got past this stage, so the folder is left to
    // the pending-state check.
    if (pathExists(root, std::string(kActiveDirectory) + "/journal.json")) return false;
    if (!abandonedPreparation(root)) return false;
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return false;  // not ours to judge here; the pending-state checks report it
  }
  // Outside the try block, so a failed removal reaches Apply as an error and is not taken for a
  // folder left alone. No plan is needed, as the folder holds at most journal.tmp.
  cleanupTransactionDirectory(root, kActiveDirectory, nullptr, false);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Planning

namespace {

// A desired file as planning sees it. Hashed bytes come with their reference
// and may move into the plan; the others are copied and hashed there.
struct desiredFile {
  // The pointers refer to storage of the two BuildPlan overloads, which must outlive the planning.
  // If movable is set it points at the same string as content, and an empty digest asks
  // planDesired to compute one.
  bool absent = false;
  const std::string* content = nullptr;
  std::string* movable = nullptr;
  std::string digest;
  uint32_t mode = 0;
  const std::string* path = nullptr;
};

// Both BuildPlan overloads end up here. It reads the repository and changes nothing in it; the
// snapshots taken are what Apply later compares the targets with.
Plan planDesired(const Context& ctx, std::string_view rootPath, std::vector<desiredFile>& targets) {
  if (std::optional<errors::Error> cancelled = ctx.Err()) {
    throw errors::Error::Wrap("repository transaction planning interrupted: %w", *cancelled);
  }
  if (targets.empty() || targets.size() > static_cast<size_t>(MaximumOperations)) {
    errors::Fail("repository transaction target count must be between 1 and %d", {MaximumOperations});
  }
  std::unique_ptr<Root> root = openRepository(rootPath, ctx.fileSystem);
  PendingState pending = pendingTransactionState(*root);
  // Planning on top of an unfinished transaction would record half-made changes as the state to
  // return to.
  if (pending.Exists) throw RecoveryRequiredError(pending.TransactionID);

  // Operations follow the order of the paths, not that of the caller, so the same targets in
  // another order are planned alike. The index in the messages below is the place after sorting.
  std::stable_sort(targets.begin(), targets.end(),
                   [](const desiredFile& a, const desiredFile& b) { return *a.path < *b.path; });
  Plan plan;
  plan.RootID = root->rootID;
  std::vector<std::optional<std::string>> accepted;  // the keys of the paths so far
  std::map<std::string, std::string> spellings;
  std::set<std::string> created;
  int64_t aggregate = 0;
  for (size_t n = 0; n < targets.size(); ++n) {
    desiredFile& t = targets[n];
    const std::string& path = *t.path;
    const std::string& content = *t.content;
    const int64_t i = static_cast<int64_t>(n);
    if (std::optional<errors::Error> cancelled = ctx.Err()) {
      throw errors::Error::Wrap("repository transaction planning interrupted: %w", *cancelled);
    }
    admit::SafeRepoRelativePath(path, errors::Format("repository transaction target %d path", {i}));
    try {
      // The table of spellings is kept across the loop, so each path is judged together with the
      // ones before it.
      registerPortablePrefixes(spellings, path);
    } catch (const errors::Error& e) {
      throw formatted("repository transaction target %d path has an invalid portable identity: ", i, "%w", e);
    }
    std::optional<std::string> key = overlapKey(path);
    if (keysOverlap(key, controlOverlapKey())) {
      errors::Fail("repository transaction target must not overlap the transaction control directory");
    }
    // Compares with all earlier paths, since an overlap need not be with the neighbour in sorted
    // order. The limit on the number of targets keeps this loop short.
    for (const std::optional<std::string>& earlier : accepted) {
      if (keysOverlap(key, earlier))
        errors::Fail("repository transaction target paths must be unique and non-overlapping");
    }
    accepted.push_back(std::move(key));
    if (t.absent && (t.mode != 0 || !content.empty())) {
      errors::Fail("repository transaction absent target %d must have no content or mode", {i});
    }
    // A file must be readable by its owner and have permission bits only. 0444 and 0600 pass; 0200
    // lacks the owner's read bit, and 01000 is above 0777.
    if (!t.absent && (t.mode == 0 || t.mode > 0777 || (t.mode & 0400) == 0)) {
      errors::Fail("repository transaction target %d mode is invalid", {i});
    }
    if (static_cast<int64_t>(content.size()) > MaximumFileBytes) {
      errors::Fail("repository transaction target %d exceeds the file byte limit", {i});
    }
    std::vector<std::string> missing = inspectParentDirectories(*root, parentOf(path));
    // A deletion still has its parent path inspected, but it adds no directory to be created.
    if (!t.absent) created.insert(missing.begin(), missing.end());
    Inspected before = inspectTarget(*root, path, MaximumFileBytes);
    if (before.snapshot.Exists && (before.snapshot.Mode & 0400) == 0) {
      errors::Fail("repository transaction target %d existing mode is not owner-readable", {i});
    }
    Snapshot after;
    if (!t.absent) {
      // The size is taken here because the content may be moved away further down. A reference
      // that came with the bytes is used as it is, which saves hashing them again.
      after = Snapshot{static_cast<int64_t>(content.size()), true, t.mode & 0777,
                       t.digest.empty() ? bytesDigest(content) : std::move(t.digest)};
    }
    // Old and new bytes both count, as both are kept in the plan. Replacing a file of 10 bytes by
    // one of 4 adds 14.
    aggregate += before.snapshot.ByteCount + after.ByteCount;
    if (aggregate > MaximumAggregateBytes) errors::Fail("repository transaction exceeds the aggregate byte limit");
    Operation op;
    op.Action = snapshotAction(before.snapshot, after);
    if (op.Action == "delete") verifyDeletionFilesystem(*root, path);
    op.After = after;
    op.Before = before.snapshot;
    op.Path = path;
    // The last use of content: for hashed targets the bytes move into the plan and the string
    // behind the reference is left without them. For the others they are copied, since the caller
    // still owns them.
    if (!t.absent) PlanAccess::setAfter(op, t.movable != nullptr ? std::move(*t.movable) : content, after.SHA256);
    PlanAccess::setBefore(op, std::move(before.content), before.snapshot.SHA256);
    plan.Operations.push_back(std::move(op));
  }
  // Taken from a set, so the list is sorted and has no duplicates; verifyCreatedDirectories relies
  // on that order.
  plan.CreatedDirectories.assign(created.begin(), created.end());
  try {
    // Set before the transaction identity, so that it is already part of the plan when
    // planIdentityValue reads it.
    plan.DesiredStateID = stableDigest(desiredStateIdentityValue(plan));
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("derive repository desired-state identity: %w", e);
  }
  try {
    plan.TransactionID = stableDigest(planIdentityValue(plan));
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("derive repository transaction identity: %w", e);
  }
  try {
    AdmitPlanOutput(plan.JSONValue());
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("admit repository transaction plan output: %w", e);
  }
  // Set only after all checks have passed. validateExecutablePlan refuses a plan without this
  // mark.
  PlanAccess::constructed(plan) = plan.TransactionID;
  return plan;
}

}  // namespace

Plan BuildPlan(const Context& ctx, std::string_view rootPath, const std::vector<Target>& targets) {
  // The targets are visited by path without copying their contents until each
  // is planned.
  std::vector<desiredFile> desired;
  // The empty digest makes planDesired hash each content itself, and the null pointer tells it to
  // copy the bytes.
  for (const Target& t : targets) desired.push_back({t.Absent, &t.Content, nullptr, "", t.Mode, &t.Path});
  return planDesired(ctx, rootPath, desired);
}

Plan BuildPlan(const Context& ctx, std::string_view rootPath, std::vector<HashedTarget> targets) {
  static const std::string none;
  std::vector<std::string> bytes;
  bytes.reserve(targets.size());  // the entries keep pointers to the bytes
  std::vector<desiredFile> desired;
  for (HashedTarget& t : targets) {
    std::string& b = bytes.emplace_back(PlanAccess::takeBytes(t.Content));
    // Hashed targets are entered as present, so a deletion has to be requested through the Target
    // overload.
    desired.push_back({false, &b, &b, PlanAccess::takeDigest(t.Content), t.Mode, &t.Path});
  }
  return planDesired(ctx, rootPath, desired);
}

// ---------------------------------------------------------------------------
// Apply

Result Apply(const Context& ctx, std::string_view rootPath, const Plan& plan) {
  // Checks first without the lock, so a plan that no longer fits fails early, and then checks
  // again under it, since another run may have come in between. Once the journal is prepared,
  // failures are answered with a result that tells how far the run came.
  auto checkCancelled = [&]() {
    if (std::optional<errors::Error> cancelled = ctx.Err()) {
      throw errors::Error::Wrap("repository transaction apply cancelled: %w", *cancelled);
    }
  };
  checkCancelled();
  Session s;
  s.root = openRepository(rootPath, ctx.fileSystem);
  const Root& root = *s.root;
  validateExecutablePlan(plan, root.rootID);
  const int64_t changed = changedCount(plan);

  auto prefixOrChanged = [&]() {
    try {
      return classifyPrefix(root, plan);
    } catch (const errors::Error& cause) {
      errors::PassEnvironmentFailure(cause);
      errors::Fail("repository transaction target snapshot changed");
    }
  };
  constexpr std::string_view partial =
      "repository transaction target snapshot is a partial prefix without recovery state";
  int64_t prefix = prefixOrChanged();
  // Without recovery state only none or all of the changes can be explained. With three changes, a
  // prefix of 1 or 2 is refused because nothing tells how it came about.
  if (prefix != 0 && prefix != changed) errors::Fail(partial);
  if (prefix == 0 && changed > 0) verifyCreatedDirectories(root, plan);
  checkCancelled();

  s.lock = acquireTransactionLock(root);
  checkCancelled();
  // Done under the lock and before the pending-state check, which would otherwise report the
  // leftover folder and demand a recovery.
  removeAbandonedPreparation(root);
  PendingState pending = pendingTransactionState(root);
  if (pending.Exists) throw RecoveryRequiredError(pending.TransactionID);
  prefix = prefixOrChanged();
  // Also true for a plan without changes, where both numbers are 0. The run then ends without a
  // journal, and the count is 0 because this call changed nothing.
  if (prefix == changed)
    return withCount(Result{0, false, "", "", ResultState::alreadySatisfied, plan.TransactionID}, 0);
  if (prefix != 0) errors::Fail(partial);
  verifyCreatedDirectories(root, plan);
  checkCancelled();

  try {
    // Nothing is recorded before this call, so its failure only needs the folder removed. From the
    // next line on a journal exists, and the run must be closed through finishPreparingFailure.
    prepareJournal(root, plan);
  } catch (const errors::Error&) {
    return abortPreparingFailure(root, plan);
  }
  if (ctx.Err()) return finishPreparingFailure(root, "cancelled", plan);
  try {
    stageObjects(root, plan);
  } catch (const errors::Error&) {
    return finishPreparingFailure(root, "object_staging_failed", plan);
  }
  if (ctx.Err()) return finishPreparingFailure(root, "cancelled", plan);
  try {
    // Looked at once more, since staging took time and the targets are not covered by the lock
    // against other programs. An edit made meanwhile is found before the ready marker allows
    // changes.
    verifyTargetVector(root, 0, plan);
  } catch (const errors::Error& e) {
    // Only a changed target is the class's; a failure of the machine is named
    // once the preparing state is cleared.
    Result r = finishPreparingFailure(root, "target_changed_before_ready", plan);
    errors::PassEnvironmentFailure(e);
    return r;
  }
  try {
    // The dividing line for recovery: without this marker no target has been touched and Recover
    // can only roll back; with it, changes may have begun.
    writeMarker(root, kReadyMarker);
  } catch (const errors::Error&) {
    return finishPreparingFailure(root, "ready_marker_failed", plan);
  }
  try {
    // The receipt of the previous transaction is kept until now, so a run that fails to become
    // ready does not cost it early. If it cannot be removed, the active folder stays and Recover
    // decides.
    discardTerminalReceipt(root);
  } catch (const errors::Error&) {
    return recoveryRequired("terminal_replacement_failed", plan.TransactionID);
  }
  try {
    applyForward(ctx, root, 0, plan);
  } catch (const errors::Error& e) {
    const std::string failureClass = e.Is(kOperationCancelled) ? "cancelled" : "publication_failed";
    // The rollback gets a context that is not cancelled. With the caller's, rollbackPrefix would
    // stop at its first check after a cancelled run and leave the changes in place.
    return rollbackAfterFailure(ctx.WithoutCancel(), root, failureClass, plan);
  }
  try {
    // Once this is written Recover refuses a rollback. If writing fails, all changes are in place,
    // so the answer carries the full count but still asks for a recovery.
    writeMarker(root, kCommittedMarker);
  } catch (const errors::Error&) {
    return withCount(recoveryRequired("terminal_marker_failed", plan.TransactionID), changed);
  }
  Result applied = withCount(Result{}, changed);
  applied.State = ResultState::applied;
  applied.TransactionID = plan.TransactionID;
  return archived(root, plan, applied, "applied_cleanup_durability_unknown");
}

// ---------------------------------------------------------------------------
// Recovery

namespace {

// The count a finished state stands for: with three changes, applied gives 3, and rolled back
// gives 0.
int64_t prefixForState(const Plan& plan, ResultState state) {
  return state == ResultState::applied ? changedCount(plan) : 0;
}

// The last stretch of each recovery that reached a final state: it clears temporaries, settles the
// receipt and archives the folder. The caller has already checked or restored the targets and seen
// to the marker.
Result cleanupRecovered(const Root& root, const Plan& plan, ResultState state, std::string_view action) {
  const std::string& id = plan.TransactionID;
  const int64_t count = prefixForState(plan, state);
  auto failed = [&](ResultState s, std::string_view cls) {
    Result r = withCount(Result{}, count);
    r.State = s;
    r.FailureClass = cls;
    r.RecoveredBy = action;
    r.TransactionID = id;
    return r;
  };
  try {
    removeInterruptedTemporary(root, plan);
  } catch (const errors::Error&) {
    return failed(ResultState::recoveryRequired, "temporary_cleanup_failed");
  }
  Result terminal = withCount(Result{}, count);
  terminal.RecoveredBy = action;
  terminal.State = state;
  terminal.TransactionID = id;
  const std::string receiptPath = std::string(kActiveDirectory) + "/terminal.json";
  bool exists = false;
  try {
    exists = pathExists(root, receiptPath);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return recoveryRequired("invalid_terminal_receipt", id);
  }
  // A receipt in the active folder comes from a run that stopped between writing it and the
  // rename. If it fits the plan and the state, its result is carried on; if not, the folder is
  // left for inspection.
  if (exists) {
    bool valid = false;
    try {
      TerminalReceipt loaded = loadTerminalReceipt(root, kActiveDirectory);
      TerminalReceipt expected = terminalReceiptFromResult(plan, loaded.result());
      valid = loaded.State == state && terminalReceiptMatchesPlan(loaded, expected);
      if (valid) terminal = loaded.result();
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
    }
    if (!valid) return recoveryRequired("invalid_terminal_receipt", id);
  }
  try {
    archiveAndCleanupTerminal(root, plan, terminal);
  } catch (const errors::Error& e) {
    if (e.Is(errCleanupDurabilityUnknown))
      return failed(ResultState::durabilityUnknown, std::string(StateText(state)) + "_cleanup_durability_unknown");
    return failed(ResultState::cleanupRequired, "cleanup_failed");
  }
  // The adopted receipt may name another origin; the answer names the action of this call.
  terminal.RecoveredBy = action;
  return terminal;
}

// Finishes a transaction that was archived but perhaps not compacted. No value means that the
// entries do not single out this transaction, and Recover then picks the answer.
std::optional<Result> recoverTerminalTombstone(const Root& root, const std::vector<ControlEntry>& entries,
                                               const std::string& id, std::string_view action) {
  if (entries.size() != 1) return std::nullopt;
  std::optional<TerminalControlIdentity> terminal;
  try {
    terminal = findTerminalControlEntry(entries);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return std::nullopt;
  }
  if (!terminal || terminal->TransactionID != id) return std::nullopt;
  const std::string folder = joinPath(kTransactionsDirectory, terminal->Entry.name);
  // The outcome is already settled, so the request has to agree with it: an applied transaction
  // can only be resumed, and a rolled-back one only rolled back.
  if (terminal->State == ResultState::applied && action != "resume")
    return recoveryRequired("committed_state_mismatch", id);
  if (terminal->State == ResultState::rolledBack && action != "rollback")
    return recoveryRequired("rolled_back_state_mismatch", id);
  TerminalReceipt receipt;
  try {
    receipt = loadTerminalReceipt(root, folder);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return recoveryRequired("invalid_terminal_receipt", id);
  }
  if (receipt.TransactionID != id || receipt.State != terminal->State)
    return recoveryRequired("invalid_terminal_receipt", id);
  Result r;
  r.RecoveredBy = action;
  r.TransactionID = id;
  try {
    // Passed without a plan, because the journal it would be read from may be among the files
    // already removed.
    compactTerminalTombstone(root, folder, nullptr);
  } catch (const errors::Error& e) {
    if (e.Is(errCleanupDurabilityUnknown)) {
      r.State = ResultState::durabilityUnknown;
      r.FailureClass = std::string(StateText(terminal->State)) + "_cleanup_durability_unknown";
    } else {
      r.State = ResultState::cleanupRequired;
      r.FailureClass = "cleanup_failed";
    }
    return r;
  }
  r.State = terminal->State;
  // The original failure class and count come from the receipt, so the answer is the same however
  // often the request is repeated.
  r.FailureClass = receipt.FailureClass;
  return withCount(r, receipt.AppliedCount);
}

}  // namespace

// Finds out from the control folder how far a stopped run came and finishes it in the requested
// direction. The cases are tried in this order: abandoned folder, no active folder, unpublished
// journal, committed, rolled back, not ready, ready. States that do not fit the request come back
// as recovery-required results, and a foreign identity is an error.
Result Recover(const Context& ctx, std::string_view rootPath, std::string_view transactionID, std::string_view action) {
  if (action != "resume" && action != "rollback") {
    errors::Fail("repository transaction recovery action must be resume or rollback");
  }
  const std::string id = admit::SHA256Ref(json::Value(transactionID), "repository transaction recovery transactionId");
  auto checkCancelled = [&]() {
    if (std::optional<errors::Error> cancelled = ctx.Err()) {
      throw errors::Error::Wrap("repository transaction recovery cancelled: %w", *cancelled);
    }
  };
  checkCancelled();
  Session s;
  s.root = openRepository(rootPath, ctx.fileSystem);
  const Root& root = *s.root;
  // Takes the lock only if one exists and creates nothing. A repository without it has had no
  // transaction to recover.
  s.lock = acquireExistingTransactionLock(root);
  if (!s.lock) errors::Fail("repository transaction recovery state is absent");
  checkCancelled();
  std::vector<ControlEntry> entries = controlEntries(root);
  auto hasActive = [&]() {
    return std::any_of(entries.begin(), entries.end(),
                       [](const ControlEntry& e) { return e.name == "active" && e.isDirectory && !e.isSymlink; });
  };

  // An active folder without a complete journal is an abandoned preparation: a
  // run stopped before its journal existed, so no repository file was touched
  // and nothing names the transaction. Rolling it back removes the folder, which
  // leaves the control folder as it stood before that run. The answer is the one
  // for an active folder without a journal, without the caller's identity: the
  // folder never named it, so this run cannot report that transaction's outcome.
  // A later request judges what is left (an earlier archive, or no state).
  if (hasActive() && entries.size() <= 2) {
    bool abandoned = false;
    try {
      validatePrivateDirectory(root, kActiveDirectory, 0700);
      abandoned = !pathExists(root, std::string(kActiveDirectory) + "/journal.json") && abandonedPreparation(root);
    } catch (const errors::Error& e) {
      errors::PassEnvironmentFailure(e);
    }
    if (abandoned) {
      if (action == "resume") return recoveryRequired("preparing_state_mismatch", "");
      // A removal that fails stops the request with its error, never with the
      // answer for a folder removed; the next request judges what is left.
      cleanupTransactionDirectory(root, kActiveDirectory, nullptr, false);
      return recoveryRequired("invalid_journal", "");
    }
  }

  if (!hasActive()) {
    checkCancelled();
    // The archive is tried before the empty case, so a request repeated after success still gets
    // its result and not the error for absent state.
    if (std::optional<Result> answered = recoverTerminalTombstone(root, entries, id, action)) return *answered;
    if (entries.empty()) errors::Fail("repository transaction recovery state is absent");
    return recoveryRequired("conflicting_control_state", "");
  }
  bool terminalOK = true;
  try {
    findTerminalControlEntry(entries);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    terminalOK = false;
  }
  if (entries.size() > 2 || !terminalOK) return recoveryRequired("conflicting_control_state", "");
  try {
    validatePrivateDirectory(root, kActiveDirectory, 0700);
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    return recoveryRequired("invalid_control_state", "");
  }

  // The observation rule: a changed snapshot stops with the class, anything else is an error.
  auto observe = [&](auto&& check, std::string_view failureClass) -> std::optional<Result> {
    try {
      check();
    } catch (const errors::Error& e) {
      errors::PassEnvironmentFailure(e);
      if (e.Is(errTargetSnapshotChanged)) return recoveryRequired(failureClass, id);
      throw;
    }
    return std::nullopt;
  };

  Plan journal;
  bool loaded = false;
  try {
    journal = loadJournal(root);
    loaded = true;
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
  }
  if (!loaded) {
    std::optional<Plan> preparing;
    try {
      preparing = loadPreparingJournal(root);
    } catch (const errors::Error& e) {
      errors::PassEnvironmentFailure(e);
    }
    if (!preparing) return recoveryRequired("invalid_journal", "");
    // Also compares the root, so a journal that came here with a copied repository is not carried
    // out.
    if (preparing->TransactionID != id || preparing->RootID != root.rootID) {
      errors::Fail("repository transaction recovery identity does not match preparing state");
    }
    try {
      validateActivePlan(*preparing);
    } catch (const errors::Error& e) {
      errors::PassEnvironmentFailure(e);
      return recoveryRequired("invalid_control_state", id);
    }
    if (action == "resume") return recoveryRequired("preparing_state_mismatch", id);
    // The targets must all be in their before state before the journal is published, since the
    // steps below treat the transaction as one that can be rolled back.
    if (auto stop = observe([&] { verifyTargetVector(root, 0, *preparing); }, "preparing_state_mismatch")) return *stop;
    try {
      publishPreparingJournal(root);
    } catch (const errors::Error&) {
      return recoveryRequired("journal_publication_failed", id);
    }
    // From here the recovered plan takes the same path as one read from journal.json, and falls
    // into the case without a ready marker.
    journal = *preparing;
  }
  if (journal.TransactionID != id || journal.RootID != root.rootID) {
    errors::Fail("repository transaction recovery identity does not match active state");
  }
  try {
    validateActiveState(root, journal);
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    return recoveryRequired("invalid_control_state", id);
  }
  try {
    std::optional<RecoveryActionRecord> recorded = readRecoveryAction(root);
    // A choice stored by an earlier attempt binds this one. Without a record either action may go
    // on, as far as the markers allow.
    if (recorded && (recorded->TransactionID != id || recorded->Action != action)) {
      return recoveryRequired("recovery_action_mismatch", id);
    }
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    return recoveryRequired("invalid_recovery_action", id);
  }
  const bool committed = markerExists(root, kCommittedMarker);
  const bool rolledBackMarker = markerExists(root, kRolledBackMarker);
  // Each marker stands for a final state that excludes the other, so there is no telling which one
  // the targets should match.
  if (committed && rolledBackMarker) return recoveryRequired("conflicting_terminal_markers", id);
  // Used for the steps that change targets: once these start they run to the end. The caller's
  // context is asked for the last time just before the action is stored.
  const Context steady = ctx.WithoutCancel();

  if (committed) {
    try {
      journal = loadObjects(root, journal);
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
      return recoveryRequired("invalid_staged_objects", id);
    }
    // The committed marker was written after all changes were made, so what is left is clean-up in
    // the forward direction.
    if (action == "rollback") return recoveryRequired("committed_state_mismatch", id);
    if (auto stop =
            observe([&] { verifyTargetVector(root, changedCount(journal), journal); }, "committed_state_mismatch")) {
      return *stop;
    }
    checkCancelled();
    try {
      discardTerminalReceipt(root);
    } catch (const errors::Error&) {
      return recoveryRequired("terminal_replacement_failed", id);
    }
    return cleanupRecovered(root, journal, ResultState::applied, "resume");
  }
  if (rolledBackMarker) {
    if (action == "resume") return recoveryRequired("rolled_back_state_mismatch", id);
    if (auto stop = observe([&] { verifyTargetVector(root, 0, journal); }, "rolled_back_state_mismatch")) return *stop;
    checkCancelled();
    try {
      discardTerminalReceipt(root);
    } catch (const errors::Error&) {
      return recoveryRequired("terminal_replacement_failed", id);
    }
    try {
      // Repeated although the marker is written after this step in a normal rollback;
      // finishPreparingFailure writes it without removing directories.
      removeCreatedDirectories(root, journal);
    } catch (const errors::Error&) {
      return recoveryRequired("rolled_back_state_mismatch", id);
    }
    return cleanupRecovered(root, journal, ResultState::rolledBack, "rollback");
  }
  auto finishedBy = [&](std::string_view failureClass, std::string_view by, std::optional<int64_t> count) {
    Result r = recoveryRequired(failureClass, id);
    r.RecoveredBy = by;
    if (count) r = withCount(r, *count);
    return r;
  };
  // The run never became ready, so the targets need no restoring. The steps are those of a
  // rollback without contents: store the choice, remove directories, write the marker, drop the
  // old receipt, archive.
  if (!markerExists(root, kReadyMarker)) {
    if (action == "resume") return recoveryRequired("preparing_state_mismatch", id);
    if (auto stop = observe([&] { verifyTargetVector(root, 0, journal); }, "preparing_state_mismatch")) return *stop;
    checkCancelled();
    try {
      selectRecoveryAction(root, id, "rollback");
    } catch (const errors::Error&) {
      return recoveryRequired("recovery_action_persistence_failed", id);
    }
    try {
      removeCreatedDirectories(root, journal);
    } catch (const errors::Error&) {
      return recoveryRequired("directory_cleanup_failed", id);
    }
    try {
      writeMarker(root, kRolledBackMarker);
    } catch (const errors::Error&) {
      return finishedBy("terminal_marker_failed", "rollback", 0);
    }
    try {
      discardTerminalReceipt(root);
    } catch (const errors::Error&) {
      return finishedBy("terminal_replacement_failed", "rollback", std::nullopt);
    }
    return cleanupRecovered(root, journal, ResultState::rolledBack, "rollback");
  }

  try {
    // The bytes for both directions come from the staged objects, because the journal was loaded
    // without relying on them. They are read before the choice is stored, so damaged objects stop
    // the request with nothing changed.
    journal = loadObjects(root, journal);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return recoveryRequired("invalid_staged_objects", id);
  }
  int64_t prefix = 0;
  // Tells how many changes the stopped run made. With 2 of 5 in place, resume starts at the third
  // and rollback undoes the second and then the first.
  if (auto stop = observe([&] { prefix = classifyPrefix(root, journal); }, "ambiguous_target_state")) return *stop;
  checkCancelled();
  try {
    // Stored before the first target changes, so a further attempt after another stop has to go in
    // the same direction.
    selectRecoveryAction(root, id, action);
  } catch (const errors::Error&) {
    return recoveryRequired("recovery_action_persistence_failed", id);
  }
  try {
    discardTerminalReceipt(root);
  } catch (const errors::Error&) {
    return recoveryRequired("terminal_replacement_failed", id);
  }
  if (action == "resume") {
    try {
      applyForward(steady, root, prefix, journal);
    } catch (const errors::Error&) {
      // The count is read from the targets again, as the resumed run may have got further before
      // it failed. It is left unknown if they no longer form a prefix.
      return resultWithObservedPrefix(root, journal, finishedBy("resume_failed", "resume", std::nullopt));
    }
    try {
      writeMarker(root, kCommittedMarker);
    } catch (const errors::Error&) {
      return finishedBy("terminal_marker_failed", "resume", changedCount(journal));
    }
    return cleanupRecovered(root, journal, ResultState::applied, "resume");
  }
  try {
    // From here the order is that of rollbackAfterFailure: contents, temporaries, directories and
    // then the marker, so the marker again vouches for all of them.
    rollbackPrefix(steady, root, prefix, journal);
  } catch (const errors::Error&) {
    return resultWithObservedPrefix(root, journal, finishedBy("rollback_failed", "rollback", std::nullopt));
  }
  try {
    removeInterruptedTemporary(root, journal);
  } catch (const errors::Error&) {
    return finishedBy("temporary_cleanup_failed", "rollback", 0);
  }
  try {
    removeCreatedDirectories(root, journal);
  } catch (const errors::Error&) {
    return finishedBy("directory_cleanup_failed", "rollback", 0);
  }
  try {
    writeMarker(root, kRolledBackMarker);
  } catch (const errors::Error&) {
    return finishedBy("terminal_marker_failed", "rollback", 0);
  }
  return cleanupRecovered(root, journal, ResultState::rolledBack, "rollback");
}

// ---------------------------------------------------------------------------
// Replay

namespace {

// Returns the receipt an archived transaction left behind. A missing entry or one with another
// identity is a replay mismatch; an archive with extra files or with a receipt that disagrees with
// its name is an error of its own.
TerminalReceipt readRetainedTerminalReceipt(const Root& root, const std::string& id) {
  std::optional<TerminalControlIdentity> terminal = findTerminalControlEntry(controlEntries(root));
  if (!terminal || terminal->TransactionID != id) throw errors::SentinelError(ErrReplayMismatch);
  const std::string folder = joinPath(kTransactionsDirectory, terminal->Entry.name);
  try {
    std::vector<ControlEntry> inside = transactionEntries(root, folder);
    if (inside.size() == 1 && inside.front().name == "terminal.json") {
      TerminalReceipt receipt = loadTerminalReceipt(root, folder);
      if (receipt.TransactionID == id && receipt.State == terminal->State) return receipt;
    }
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  errors::Fail("repository transaction terminal result is invalid");
}

}  // namespace

// Answers a repeated request for a transaction that was already applied, without changing a
// target. It holds only if the targets still have the desired content and the retained receipt
// belongs to the given identity.
Result ReplayApplied(const Context& ctx, std::string_view rootPath, const Plan& plan, std::string_view transactionID) {
  const std::string id = admit::SHA256Ref(json::Value(transactionID), "repository transaction replay identity");
  auto checkCancelled = [&]() {
    if (std::optional<errors::Error> cancelled = ctx.Err()) {
      throw errors::Error::Wrap("repository transaction replay cancelled: %w", *cancelled);
    }
  };
  checkCancelled();
  std::unique_ptr<Root> root = openRepository(rootPath, ctx.fileSystem);
  std::optional<TransactionLock> lock;
  // Errors are kept here and not thrown at once, so that a failure to release the lock or close
  // the root can be joined to them. Session would drop such failures.
  std::optional<errors::Error> failure;
  Result result;
  try {
    validateExecutablePlan(plan, root->rootID);
    // A plan made now for content that is already there has no changes; one change means the
    // repository has moved away from the applied state.
    if (changedCount(plan) != 0) errors::Fail("repository transaction replay requires a no-change plan");
    lock = acquireExistingTransactionLock(*root);
    if (!lock) throw errors::SentinelError(ErrReplayMismatch);
    checkCancelled();
    PendingState pending = pendingTransactionState(*root);
    if (pending.Exists) throw RecoveryRequiredError(pending.TransactionID);
    try {
      verifyTargetVector(*root, 0, plan);
    } catch (const errors::Error& e) {
      if (e.Is(errTargetSnapshotChanged)) throw errors::SentinelError(ErrReplayMismatch);
      throw;
    }
    TerminalReceipt receipt = readRetainedTerminalReceipt(*root, id);
    // Compares the desired state and not the transaction identity of the plan, as the fresh plan
    // without changes is not the transaction that made them.
    if (receipt.State != ResultState::applied || receipt.DesiredStateID != plan.DesiredStateID) {
      throw errors::SentinelError(ErrReplayMismatch);
    }
    result = withCount(Result{}, 0);
    result.State = ResultState::alreadySatisfied;
    // The identity asked for is reported, not that of the plan handed in.
    result.TransactionID = id;
  } catch (const errors::Error& e) {
    failure = e;
  }
  auto join = [&](const errors::Error& cleanup) {
    failure = failure ? errors::Error::Join(*failure, cleanup) : cleanup;
  };
  // The lock is released before the root is closed, the same order as in Session, and a failed
  // release does not keep the root open.
  if (lock) {
    try {
      lock->releaseChecked();
    } catch (const errors::Error& e) {
      join(readCleanupError("transaction replay lock", e));
    }
  }
  if (int e = root->Close(); e != 0) join(readCleanupError("transaction replay root", e));
  // Comes after the clean-up, so a result is returned only if the checks, the release and the
  // close have all succeeded.
  if (failure) throw *failure;
  return result;
}

}  // namespace corvane::repositorytransaction
