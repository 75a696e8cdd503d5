// The control folder: its allowed entries, the pending-state question, the archive
// of finished transactions and their garbage collection.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/concurrent/concurrent.h"
#include "internal/kernel/repositorytransaction/internal.h"
#include "internal/kernel/rootpath/rootpath.h"

namespace corvane::repositorytransaction {
namespace {

// The clean-up class of a synchronisation that failed once the removal was
// made: "%w: <step>: <cause>" from errCleanupDurabilityUnknown. The answer is
// the transaction's class, which its recovery reads; the cause's text (the call
// and its errno) stays in the message, its kind does not.
errors::Error durabilityUnknown(std::string_view step, const errors::Error& cause) {
  std::string format = "%w: " + std::string(step);
  // cleanupTransactionDirectory passes the cause's own message as the step; the comparison keeps
  // that text from appearing twice.
  if (cause.message() != step) format += ": " + cause.message();
  return errors::Error::Wrap(format, errors::SentinelError(errCleanupDurabilityUnknown));
}

// The largest number of names controlEntries accepts. It asks the listing for one more, so a
// fourth entry shows up as an excess without the whole folder being read.
constexpr size_t kControlListLimit = 3;
constexpr size_t kStateListLimit = 2122;

// These names are accepted in a transaction folder whether or not a plan is at hand. Names that
// carry an index are judged separately, in validateTransactionEntries.
const std::vector<std::string> kFixedStateNames = {"journal.json",        "journal.tmp",     "ready",
                                                   "ready.tmp",           "committed",       "committed.tmp",
                                                   "rolled-back",         "rolled-back.tmp", "recovery-action.json",
                                                   "recovery-action.tmp", "terminal.json",   "terminal.tmp"};

// Lists an open directory and classifies each entry without following links.
std::vector<ControlEntry> describe(int dirFd, const std::vector<std::string>& names) {
  std::vector<ControlEntry> out;
  for (const std::string& name : names) {
    struct stat st {};
    ControlEntry e{name, false, false};
    // An entry for which StatusAt returns false stays in the list with both flags false. A regular
    // file looks the same, so the flags alone do not prove that a file is there.
    if (fsys::StatusAt(dirFd, name.c_str(), st, "inspect repository transaction control entry")) {
      e.isDirectory = S_ISDIR(st.st_mode);
      e.isSymlink = S_ISLNK(st.st_mode);
    }
    out.push_back(e);
  }
  // Sorted by name, so that checks and error reports do not depend on the order in which the file
  // system lists the folder.
  std::sort(out.begin(), out.end(), [](const ControlEntry& a, const ControlEntry& b) { return a.name < b.name; });
  return out;
}

std::string transactionFolder(std::string_view name) { return joinPath(kTransactionsDirectory, name); }

// Drops the seven characters of "sha256:" so that the digest can be part of a folder name;
// terminalEntryIdentity puts them back when it reads the name.
std::string hexOf(std::string_view transactionID) {
  return std::string(transactionID.starts_with("sha256:") ? transactionID.substr(7) : transactionID);
}

}  // namespace

// A repository without a control folder and one with an empty folder both give an empty list.
// Callers that must tell them apart ask controlNamespaceExists first.
std::vector<ControlEntry> controlEntries(const Root& root) {
  if (!controlNamespaceExists(root)) return {};
  fsys::HeldDirectories::Dir dir = heldDirectory(root, kTransactionsDirectory);
  if (!dir.valid()) fsys::Fail("open repository transaction control directory", errno);
  bool truncated = false;
  std::vector<std::string> names;
  try {
    names = rootpath::ListDirectory(dir.get(), kControlListLimit + 1, truncated);
  } catch (const errors::Error& cause) {
    // The error goes through PassEnvironmentFailure before the general text replaces it, because
    // errors::Fail below keeps nothing of the cause. The other catch blocks here keep the same
    // order.
    errors::PassEnvironmentFailure(cause);
    errors::Fail("read repository transaction control directory");
  }
  if (names.size() > kControlListLimit) {
    errors::Fail("repository transaction control directory contains conflicting state");
  }
  return describe(dir.get(), names);
}

// The folder must pass as a private directory with mode 0700 before it is opened and listed. A
// failed check throws, so an empty result means a valid folder with nothing in it.
std::vector<ControlEntry> transactionEntries(const Root& root, std::string_view folder) {
  validatePrivateDirectory(root, folder, 0700);
  fsys::HeldDirectories::Dir dir = heldDirectory(root, folder);
  if (!dir.valid()) fsys::Fail("open repository transaction state", errno);
  std::vector<std::string> names;
  bool truncated = false;
  try {
    names = rootpath::ListDirectory(dir.get(), kStateListLimit + 1, truncated);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("read repository transaction state");
  }
  if (names.size() > kStateListLimit) errors::Fail("repository transaction state exceeds its entry limit");
  return describe(dir.get(), names);
}

// Reads back the name that archiveTerminal builds: "gc-", the digest's hex text, "-" and the
// state's text. A name that fits neither state, or whose middle part is no digest, gives no value
// instead of an error.
std::optional<TerminalName> terminalEntryIdentity(std::string_view name) {
  for (ResultState state : {ResultState::applied, ResultState::rolledBack}) {
    std::string suffix = "-" + std::string(StateText(state));
    // The size must exceed prefix and suffix together, which leaves at least one character between
    // them and keeps the length computed for substr from wrapping below zero.
    if (name.size() > 3 + suffix.size() && name.starts_with("gc-") && name.ends_with(suffix)) {
      std::string hex(name.substr(3, name.size() - 3 - suffix.size()));
      try {
        std::string id = admit::SHA256Ref(json::Value("sha256:" + hex), "repository transaction terminal identity");
        return TerminalName{id, state, false};
      } catch (const errors::Error& caught) {
        errors::PassEnvironmentFailure(caught);
      }
    }
  }
  return std::nullopt;
}

// Also accepts the name discardTerminalReceipt gives a receipt on its way out: "retired-" in front
// of the complete old name. Cutting those eight characters leaves a name terminalEntryIdentity can
// read.
std::optional<TerminalName> controlTerminalEntryIdentity(std::string_view name) {
  if (auto t = terminalEntryIdentity(name)) return t;
  if (name.starts_with("retired-")) {
    if (auto t = terminalEntryIdentity(name.substr(8))) {
      t->Retired = true;
      return t;
    }
  }
  return std::nullopt;
}

// Enforces the shape of the control folder: at most one "active" directory and at most one
// terminal directory, none of them a link and nothing else beside them. No value means there is no
// terminal entry. Several callers drop the result and use the call for its check alone.
std::optional<TerminalControlIdentity> findTerminalControlEntry(const std::vector<ControlEntry>& entries) {
  bool activeSeen = false;
  std::optional<TerminalControlIdentity> terminal;
  for (const ControlEntry& e : entries) {
    if (e.name == "active") {
      if (activeSeen || !e.isDirectory || e.isSymlink)
        errors::Fail("repository transaction active control route is invalid");
      activeSeen = true;
      continue;
    }
    std::optional<TerminalName> name = controlTerminalEntryIdentity(e.name);
    if (!name || terminal || !e.isDirectory || e.isSymlink) {
      errors::Fail("repository transaction terminal control route is invalid");
    }
    terminal = TerminalControlIdentity{e, name->Retired, name->State, name->TransactionID};
  }
  return terminal;
}

// Used when no plan is there to say which indexes exist, so the name is held to fixed widths and
// maxima instead.
bool isBoundedTransactionEntryName(std::string_view name) {
  struct Rule {
    std::string_view prefix, suffix;
    size_t digits;
    long maximum;
  };
  // The maxima are inclusive: "after-031.bin" passes and "after-032.bin" does not. "directory-"
  // stands twice because it occurs with two suffixes.
  static constexpr Rule rules[] = {{"after-", ".bin", 3, 31},
                                   {"before-", ".bin", 3, 31},
                                   {"directory-", ".json", 4, 2047},
                                   {"directory-", ".tmp", 4, 2047},
                                   {"publish-", ".tmp", 3, 31}};
  for (const Rule& r : rules) {
    if (name.size() < r.prefix.size() + r.suffix.size() || !name.starts_with(r.prefix) || !name.ends_with(r.suffix)) {
      continue;
    }
    std::string_view index = name.substr(r.prefix.size(), name.size() - r.prefix.size() - r.suffix.size());
    // The exact width also rules out an empty index, so reading index[0] on the next line stays
    // within the text.
    if (index.size() != r.digits) return false;
    // A sign takes up one place of the width. "after-+07.bin" has three places and the value 7, so
    // it passes; "after--01.bin" gives -1 and is refused by the range check at the end.
    size_t start = (index[0] == '+' || index[0] == '-') ? 1 : 0;
    if (start == index.size()) return false;
    long value = 0;
    for (size_t i = start; i < index.size(); ++i) {
      if (index[i] < '0' || index[i] > '9') return false;
      value = value * 10 + (index[i] - '0');
    }
    if (index[0] == '-') value = -value;
    return value >= 0 && value <= r.maximum;
  }
  return false;
}

// With a plan, the indexed names must be exactly those its operations and created directories can
// produce, and allowPartialTerminal has no effect. Without one, the fixed names count, and that
// flag adds the names isBoundedTransactionEntryName accepts.
void validateTransactionEntries(const std::vector<ControlEntry>& entries, const Plan* plan, bool allowPartialTerminal) {
  std::set<std::string, std::less<>> allowed(kFixedStateNames.begin(), kFixedStateNames.end());
  if (plan != nullptr) {
    for (size_t i = 0; i < plan->Operations.size(); ++i) {
      const Operation& op = plan->Operations[i];
      if (op.Action == "unchanged") continue;
      // The number is the operation's place in the whole plan, unchanged ones included. With an
      // unchanged operation first and a create second, the create owns after-001.bin and
      // publish-001.tmp, and has no before file.
      const int64_t n = static_cast<int64_t>(i);
      if (op.After.Exists) allowed.insert(errors::Format("after-%03d.bin", {n}));
      // Allowed for a delete as well, since rollbackPrefix publishes the old content of a deleted
      // file again.
      allowed.insert(errors::Format("publish-%03d.tmp", {n}));
      if (op.Before.Exists) allowed.insert(errors::Format("before-%03d.bin", {n}));
    }
    for (size_t j = 0; j < plan->CreatedDirectories.size(); ++j) {
      allowed.insert(errors::Format("directory-%04d.json", {static_cast<int64_t>(j)}));
      allowed.insert(errors::Format("directory-%04d.tmp", {static_cast<int64_t>(j)}));
    }
  }
  for (const ControlEntry& e : entries) {
    bool known =
        allowed.count(e.name) > 0 || (plan == nullptr && allowPartialTerminal && isBoundedTransactionEntryName(e.name));
    if (!known || e.isDirectory || e.isSymlink) {
      errors::Fail("repository transaction control directory contains an unknown entry");
    }
  }
}

void validateActiveState(const Root& root, const Plan& plan) {
  validateActivePlan(plan);
  validateTransactionEntries(transactionEntries(root, kActiveDirectory), &plan, false);
}

// Returns the plan only if journal.tmp is the sole entry of the active folder and is complete. No
// value covers a ready marker, an empty folder, other entries and unfinished bytes alike; a
// failure to list the folder or to read the file is thrown.
std::optional<Plan> loadPreparingJournal(const Root& root) {
  try {
    if (markerExists(root, kReadyMarker)) return std::nullopt;
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    // A missing path counts as a missing marker; the listing below then judges the folder itself.
    if (!e.Is(rootpath::ErrNotExist)) throw;
  }
  std::vector<ControlEntry> entries = transactionEntries(root, kActiveDirectory);
  if (entries.empty()) return std::nullopt;
  for (const ControlEntry& e : entries) {
    if (e.name != "journal.tmp" || e.isDirectory || e.isSymlink) return std::nullopt;
  }
  const std::string path = std::string(kActiveDirectory) + "/journal.tmp";
  std::string bytes = readOwnedFile(root, path, MaximumJournalBytes);
  try {
    Plan plan = admitJournal(decodeBounded(bytes, MaximumJournalBytes));
    // Bytes that decode are not enough: the plan encoded again must give the same text. A journal
    // cut short or written in another layout is therefore not taken for a complete one.
    if (marshalPretty(journalValue(plan)) != bytes) return std::nullopt;
    return plan;
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return std::nullopt;
  }
}

// True for an empty active folder too, since the loop then finds nothing to object to and
// loadPreparingJournal gives no plan. One entry other than a plain journal.tmp makes the answer
// false.
bool abandonedPreparation(const Root& root) {
  std::vector<ControlEntry> entries = transactionEntries(root, kActiveDirectory);
  for (const ControlEntry& e : entries) {
    if (e.name != "journal.tmp" || e.isDirectory || e.isSymlink) return false;
  }
  // An active folder with a complete journal.tmp is a preparing transaction that
  // recovery can publish and roll back; only an incomplete one is abandoned.
  return !loadPreparingJournal(root).has_value();
}

// An empty answer lets a new transaction start. True with an identity names the transaction to
// recover, and true with an empty identity means that state is present but cannot be tied to one
// transaction.
PendingState pendingTransactionState(const Root& root) {
  if (!controlNamespaceExists(root)) return {};
  std::vector<ControlEntry> entries = controlEntries(root);
  if (entries.empty()) return {};
  auto active = std::find_if(entries.begin(), entries.end(),
                             [](const ControlEntry& e) { return e.name == "active" && e.isDirectory && !e.isSymlink; });
  if (active != entries.end()) {
    try {
      findTerminalControlEntry(entries);
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
      return {true, ""};
    }
    validatePrivateDirectory(root, kActiveDirectory, 0700);
    try {
      // The published journal is tried first and journal.tmp second, so a transaction stopped
      // before its journal was published can still be named.
      return {true, loadJournal(root).TransactionID};
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
    }
    try {
      if (std::optional<Plan> preparing = loadPreparingJournal(root)) return {true, preparing->TransactionID};
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
    }
    return {true, ""};
  }
  // Without an active directory a finished transaction leaves exactly one entry, so two or more
  // count as pending state without a name.
  if (entries.size() != 1) return {true, ""};
  const ControlEntry& only = entries.front();
  std::optional<TerminalName> name = controlTerminalEntryIdentity(only.name);
  if (!name || !only.isDirectory || only.isSymlink) return {true, ""};
  const std::string folder = transactionFolder(only.name);
  std::vector<ControlEntry> inside = transactionEntries(root, folder);
  // discardTerminalReceipt empties the retired folder before it removes it. A run stopped between
  // the two steps leaves this state, which holds nothing to recover.
  if (name->Retired && inside.empty()) return {};
  // An archive reduced to a receipt that agrees with its folder name is finished and does not
  // block new work. With a leftover such as journal.json beside it, control reaches the last line,
  // which reports the transaction as pending under its identity.
  if (inside.size() == 1 && inside.front().name == "terminal.json") {
    try {
      TerminalReceipt receipt = loadTerminalReceipt(root, folder);
      if (receipt.TransactionID == name->TransactionID && receipt.State == name->State) return {};
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
    }
  }
  return {true, name->TransactionID};
}

// ---------------------------------------------------------------------------
// Archive and garbage collection

std::string archiveTerminal(const Root& root, const Plan& plan, const Result& result) {
  // The receipt built here is dropped. The call comes first so that a result it throws on stops
  // the method before anything in the folder has changed.
  terminalReceiptFromResult(plan, result);
  const std::string archive =
      transactionFolder("gc-" + hexOf(plan.TransactionID) + "-" + std::string(StateText(result.State)));
  if (pathExists(root, archive)) errors::Fail("repository transaction terminal tombstone already exists");
  // The receipt is written while the folder is still "active". If the run stops before the rename,
  // cleanupRecovered finds it there and goes on from the recorded result.
  ensureTerminalReceipt(root, plan, result);
  if (int rc = renameBeneath(root, kActiveDirectory, archive); rc != 0)
    fsys::Fail("archive repository transaction terminal state", -rc);
  // Synced before the caller starts to delete, so that the archive's new name is on disk before
  // the journal and the staged objects go.
  syncDirectory(root, kTransactionsDirectory);
  return archive;
}

// Makes all checks before the first file is removed: the entry names, the receipt against the
// folder name and, if a plan is given, the receipt against that plan. Names with "retired-" in
// front are not accepted here.
std::vector<ControlEntry> admitTerminalCompaction(const Root& root, std::string_view folder, const Plan* plan) {
  std::vector<ControlEntry> entries = transactionEntries(root, folder);
  validateTransactionEntries(entries, plan, true);
  TerminalReceipt receipt = loadTerminalReceipt(root, folder);
  std::optional<TerminalName> name = terminalEntryIdentity(lastComponent(folder));
  if (!name || name->TransactionID != receipt.TransactionID || name->State != receipt.State) {
    errors::Fail("repository transaction terminal receipt does not match its route");
  }
  if (plan == nullptr) return entries;
  bool matches = false;
  try {
    matches = terminalReceiptMatchesPlan(receipt, terminalReceiptFromResult(*plan, receipt.result()));
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  if (!matches) errors::Fail("repository transaction terminal receipt does not match its plan");
  return entries;
}

// Reduces an archive to terminal.json, which stays as the record that ReplayApplied reads later.
// It can be run again after an interruption, since it removes whatever is still listed.
void compactTerminalTombstone(const Root& root, std::string_view folder, const Plan* plan) {
  std::vector<ControlEntry> entries = admitTerminalCompaction(root, folder, plan);
  // Removing a file that holds data costs the file system far more than the
  // name, and that part of the work runs in parallel; so the entries are
  // removed from several threads, and the folder is synced once all are gone.
  std::vector<const ControlEntry*> removable;
  for (const ControlEntry& e : entries) {
    if (e.name != "terminal.json") removable.push_back(&e);
  }
  // The errno of each removal, 0 for one made.
  std::vector<int> failed(removable.size(), 0);
  // Each call writes only its own slot of failed, so the threads need no lock, and entries stays
  // unchanged while removable points into it.
  concurrent::ForEach(removable.size(), 8, [&](size_t i) {
    try {
      failed[i] = -removeBeneath(root, joinPath(folder, removable[i]->name), false);
    } catch (...) {
      failed[i] = EIO;  // nothing may leave a worker thread
    }
  });
  // Checked only after the loop has ended. With several failures the first by name is reported,
  // not the first in time.
  for (int e : failed) {
    if (e != 0) fsys::Fail("remove repository transaction artifact", e);
  }
  // The folder is synced before its parent. At this point the files are already gone, so a failure
  // gets the durability class, which callers answer differently from a removal that did not
  // succeed.
  try {
    syncDirectory(root, folder);
  } catch (const errors::Error& e) {
    throw durabilityUnknown("terminal receipt content sync failed", e);
  }
  try {
    syncDirectory(root, kTransactionsDirectory);
  } catch (const errors::Error& e) {
    throw durabilityUnknown("terminal receipt route sync failed", e);
  }
}

void archiveAndCleanupTerminal(const Root& root, const Plan& plan, const Result& result) {
  std::string archive = archiveTerminal(root, plan, result);
  compactTerminalTombstone(root, archive, &plan);
}

// Removes the previous transaction's receipt to make room for the next one, since
// findTerminalControlEntry refuses two. The folder is renamed first, then emptied, then removed,
// with a sync after each step. An interruption in between leaves a state that the next call can
// finish.
void discardTerminalReceipt(const Root& root) {
  std::vector<ControlEntry> entries = controlEntries(root);
  if (entries.empty()) return;
  std::optional<TerminalControlIdentity> terminal = findTerminalControlEntry(entries);
  if (!terminal) return;
  std::string entryPath = transactionFolder(terminal->Entry.name);
  // For an entry that is already retired the path stays as it is, and the work goes on after the
  // rename that an earlier run made.
  std::string retired = entryPath;
  if (!terminal->Retired) {
    std::vector<ControlEntry> inside;
    bool listed = true;
    try {
      inside = transactionEntries(root, entryPath);
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
      listed = false;
    }
    // An archive with more in it than its receipt has not been compacted. It is left for recovery
    // and not thrown away here.
    if (!listed || inside.size() != 1 || inside.front().name != "terminal.json") {
      errors::Fail("repository transaction terminal receipt requires recovery");
    }
    bool valid = false;
    try {
      TerminalReceipt receipt = loadTerminalReceipt(root, entryPath);
      valid = receipt.TransactionID == terminal->TransactionID && receipt.State == terminal->State;
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
    }
    if (!valid) errors::Fail("repository transaction terminal receipt is invalid");
    retired = transactionFolder("retired-" + terminal->Entry.name);
    if (int rc = renameBeneath(root, entryPath, retired); rc != 0)
      fsys::Fail("retire previous repository transaction terminal receipt", -rc);
    syncDirectory(root, kTransactionsDirectory);
  }
  constexpr std::string_view invalidRetired = "retired repository transaction terminal receipt is invalid";
  std::vector<ControlEntry> inside;
  try {
    inside = transactionEntries(root, retired);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    errors::Fail(invalidRetired);
  }
  // An empty folder is valid at this point: an earlier run removed the receipt and stopped before
  // it removed the folder.
  if (inside.size() > 1 || (inside.size() == 1 && inside.front().name != "terminal.json")) errors::Fail(invalidRetired);
  if (inside.size() == 1) {
    bool valid = false;
    try {
      TerminalReceipt receipt = loadTerminalReceipt(root, retired);
      valid = receipt.TransactionID == terminal->TransactionID && receipt.State == terminal->State;
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
    }
    if (!valid) errors::Fail(invalidRetired);
    if (int rc = removeBeneath(root, joinPath(retired, "terminal.json"), false); rc != 0)
      fsys::Fail("remove previous repository transaction terminal receipt content", -rc);
    syncDirectory(root, retired);
  }
  if (int rc = removeBeneath(root, retired, true); rc != 0)
    fsys::Fail("remove previous repository transaction terminal receipt", -rc);
  syncDirectory(root, kTransactionsDirectory);
}

// Removes a transaction folder completely and leaves no receipt, unlike compactTerminalTombstone.
// The entries are checked before the first removal, so an unknown name stops the call with the
// folder untouched.
void cleanupTransactionDirectory(const Root& root, std::string_view folder, const Plan* plan,
                                 bool allowPartialTerminal) {
  std::vector<ControlEntry> entries = transactionEntries(root, folder);
  validateTransactionEntries(entries, plan, allowPartialTerminal);
  for (const ControlEntry& e : entries) {
    if (int rc = removeBeneath(root, joinPath(folder, e.name), false); rc != 0)
      fsys::Fail("remove repository transaction artifact", -rc);
  }
  if (int rc = removeBeneath(root, folder, true); rc != 0) fsys::Fail("remove repository transaction state", -rc);
  try {
    syncDirectory(root, kTransactionsDirectory);
  } catch (const errors::Error& e) {
    throw durabilityUnknown(e.message(), e);
  }
}

}  // namespace corvane::repositorytransaction
