// Observation and classification of the control folder, and the inspection lease.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "internal/kernel/pathidentity/pathidentity.h"
#include "internal/kernel/repositorytransaction/internal.h"
#include "internal/kernel/rootpath/rootpath.h"

namespace corvane::repositorytransaction {

// Reports whether a repository's transaction control folder is clean, recoverable or invalid, and
// gives that answer an epoch digest, under a lease that writes nothing. Opening the lease opens
// the root and takes the transaction lock if the control folder is there. An inspection then
// reduces the folder to digests, classifies it through the journal and receipt loaders, and does
// both a second time, accepting only two equal results. The lease also opens regular files below
// the root and checks that the root is still the same directory. Closing it releases the lock
// before the root; after that its other operations fail.
std::string_view StateText(ControlState state) {
  switch (state) {
    case ControlState::clean:
      return "clean";
    case ControlState::recoverable:
      return "recoverable";
    case ControlState::invalid:
      return "invalid";
  }
  return "invalid";  // not reached: every state is listed above
}

namespace {

// Shared by all regular files of one observation, on top of the limit per file. After files
// totalling 33,000,000 bytes, a file of 600,000 is refused, because only 554,432 remain.
constexpr int64_t maximumControlObservationBytes = 33554432;
// The largest single read. Cancellation is checked before each one, so a long file can be
// abandoned between chunks.
constexpr int64_t kChunk = 32768;

// Digest covers names, modes, sizes, contents and link targets; Entries keeps only what the
// classifier needs. Invalid is set by a symlink at either level, while the digest is still
// completed.
struct ControlObservation {
  std::string Digest;
  std::vector<ControlEntry> Entries;
  bool Invalid = false;
};

void checkCancelled(const Context& ctx) {
  if (std::optional<errors::Error> cancelled = ctx.Err()) {
    throw errors::Error::Wrap("inspect repository transaction control state cancelled: %w", *cancelled);
  }
}

// The key decides order and collisions; the name is the spelling on disk, needed to open the
// entry.
struct Named {
  std::string key;
  std::string name;
};

// Sorting by key makes the digest independent of the order in which the system lists the folder.
// Two names that share a key are refused, since after sorting they stand next to each other and
// neither could be told apart by its key.
std::vector<Named> sortInspectionEntries(const std::vector<std::string>& names) {
  std::vector<Named> out;
  for (const std::string& name : names) {
    try {
      out.push_back({pathidentity::Key(name), name});
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
      throw errors::SentinelError(errControlObservationShape);
    }
  }
  std::sort(out.begin(), out.end(), [](const Named& a, const Named& b) { return a.key < b.key; });
  for (size_t i = 1; i < out.size(); ++i) {
    if (out[i].key == out[i - 1].key) throw errors::SentinelError(errControlObservationShape);
  }
  return out;
}

// Asks for one name more than allowed, so that an overfull folder shows itself: with a maximum of
// 3, a fourth name raises the bound error.
std::vector<Named> readInspectionEntries(const Root& root, std::string_view folder, size_t maximum) {
  int fd = openDirectory(root, folder);
  if (fd < 0) fsys::Fail("open repository transaction control directory", -fd);
  std::optional<errors::Error> failure;
  std::vector<Named> sorted;
  // A failure is kept rather than thrown at once, so the descriptor is closed on this path too. If
  // the close fails as well, the close error is the one thrown.
  try {
    bool truncated = false;
    std::vector<std::string> names = rootpath::ListDirectory(fd, maximum + 1, truncated);
    if (names.size() > maximum) throw errors::SentinelError(errControlObservationBound);
    sorted = sortInspectionEntries(names);
  } catch (const errors::Error& e) {
    // An error that has a kind or is an environment error keeps its identity; the rest become one
    // generic read error.
    failure =
        e.kind() || e.Is(errors::ErrEnvironment) ? e : errors::Error("read repository transaction control directory");
  }
  if (::close(fd) != 0) throw readCleanupError("control directory", errno);
  if (failure) throw *failure;
  return sorted;
}

bool sameTime(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Digests the file only if it stayed the same from the caller's lstat to the end of the read. The
// descriptor is compared with `route` before reading, with itself afterwards, and finally with
// whatever the path names by then.
std::string inspectControlFileDigest(const Context& ctx, const Root& root, std::string_view path,
                                     const struct stat& route, int64_t maximum) {
  if (maximum < 0 || route.st_size < 0 || route.st_size > maximum) {
    errors::Fail("repository transaction control file exceeds its read bound");
  }
  // Without O_NONBLOCK, opening a FIFO put in place of the file after the caller's lstat would
  // wait for a writer. Here the open returns and the regular-file check below refuses it.
  int fd = openBeneath(root, path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) fsys::Fail("open repository transaction control file", -fd);
  std::optional<errors::Error> failure;
  std::string digest;
  try {
    struct stat opened {};
    if (!fsys::StatusOf(fd, opened, "inspect repository transaction control file") || !S_ISREG(opened.st_mode) ||
        !fsys::SameFile(opened, route) || opened.st_size != route.st_size || opened.st_size > maximum) {
      throw errors::SentinelError(ErrControlStateChanged);
    }
    std::string content;
    content.reserve(static_cast<size_t>(opened.st_size));
    char buffer[kChunk];
    for (;;) {
      checkCancelled(ctx);
      // Allows one byte past the maximum, so growth is noticed instead of cut off: with a maximum
      // of 100 and 100 bytes read, room is 1, and one more byte makes 101, which fails the check
      // after the loop.
      int64_t room = maximum + 1 - static_cast<int64_t>(content.size());
      if (room <= 0) break;
      ssize_t n = ::read(fd, buffer, static_cast<size_t>(std::min<int64_t>(room, kChunk)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fsys::Fail("read repository transaction control file", errno);
      if (n == 0) break;
      content.append(buffer, static_cast<size_t>(n));
    }
    if (static_cast<int64_t>(content.size()) > maximum) throw errors::SentinelError(ErrControlStateChanged);
    struct stat after {
    }, again{};
    // Catches a write in place during the read: the size must equal both the bytes read and the
    // size at opening, and the modification time must not have moved.
    if (!fsys::StatusOf(fd, after, "inspect repository transaction control file") || !fsys::SameFile(after, opened) ||
        after.st_size != static_cast<off_t>(content.size()) || after.st_size != opened.st_size ||
        !sameTime(after, opened)) {
      throw errors::SentinelError(ErrControlStateChanged);
    }
    // The open descriptor would go on showing the old file after a rename over its name, so the
    // path itself is looked up again.
    if (lstatBeneath(root, path, again) != 0 || S_ISLNK(again.st_mode) || !fsys::SameFile(again, opened) ||
        again.st_size != static_cast<off_t>(content.size())) {
      throw errors::SentinelError(ErrControlStateChanged);
    }
    digest = bytesDigest(content);
  } catch (const errors::Error& e) {
    failure = e;
  }
  if (::close(fd) != 0) throw readCleanupError("control file", errno);
  if (failure) throw *failure;
  return digest;
}

// Describes one entry as a JSON object. Only the top level passes `descend` as true, so recursion
// stops after one level and a directory inside a directory is an unsupported shape. `budget` and
// `invalid` are shared across the whole observation.
json::Value observeControlEntry(const Context& ctx, const Root& root, std::string_view folder, const Named& entry,
                                bool descend, int64_t& budget, bool& invalid) {
  const std::string path = joinPath(folder, entry.name);
  struct stat st {};
  if (int rc = lstatBeneath(root, path, st); rc != 0) fsys::Fail("inspect repository transaction control entry", -rc);
  json::Object o;
  o["nameId"] = bytesDigest(entry.key);
  // A link is recorded, not followed. Its target enters the digest, so pointing it elsewhere
  // between two passes shows as a change.
  if (S_ISLNK(st.st_mode)) {
    o["kind"] = "symlink";
    int parent = openDirectory(root, parentOf(path));
    std::string target(PATH_MAX, '\0');
    if (parent < 0) {
      fsys::PassMachineFailure("open repository transaction control directory", -parent);
      throw errors::SentinelError(ErrControlStateChanged);
    }
    ssize_t n = ::readlinkat(parent, entry.name.c_str(), target.data(), target.size());
    // Saved before the close below, which may overwrite errno.
    const int unread = n < 0 ? errno : 0;
    if (::close(parent) != 0) throw readCleanupError("control directory", errno);
    if (n < 0) fsys::PassMachineFailure("read repository transaction control link", unread);
    struct stat again {};
    // The link must be the same file with the same size after its target was read; otherwise the
    // target may belong to another link.
    if (n < 0 || lstatBeneath(root, path, again) != 0 || !S_ISLNK(again.st_mode) || !fsys::SameFile(again, st) ||
        again.st_size != st.st_size) {
      throw errors::SentinelError(ErrControlStateChanged);
    }
    // readlinkat writes no terminating zero, so its return value is the only measure of the
    // target's length.
    target.resize(static_cast<size_t>(n));
    o["targetId"] = bytesDigest(target);
    invalid = true;
  } else if (S_ISDIR(st.st_mode) && descend) {
    o["kind"] = "directory";
    o["mode"] = integer(st.st_mode & 0777);
    json::List children;
    for (const Named& child : readInspectionEntries(root, path, 2122)) {
      children.push_back(observeControlEntry(ctx, root, path, child, false, budget, invalid));
    }
    o["entries"] = json::Value(std::move(children));
  } else if (S_ISREG(st.st_mode)) {
    o["kind"] = "regular";
    o["mode"] = integer(st.st_mode & 0777);
    o["size"] = integer(st.st_size);
    // Refused from the size alone, before any byte is read.
    if (st.st_size < 0 || st.st_size > MaximumFileBytes || st.st_size > budget) {
      throw errors::SentinelError(errControlObservationBound);
    }
    o["contentId"] = inspectControlFileDigest(ctx, root, path, st, std::min<int64_t>(budget, MaximumFileBytes));
    // The size equals the number of bytes digested, since the digest call throws when the two
    // differ.
    budget -= st.st_size;
  } else {
    // Reached by FIFOs, sockets, devices and second-level directories.
    throw errors::SentinelError(errControlObservationShape);
  }
  return json::Value(std::move(o));
}

// Wraps the entries with a kind and a schema version before digesting, so either one changing
// changes the identity. The list's order counts; callers pass it already sorted by key.
std::string observationIdentity(json::List entries, std::string_view failure) {
  json::Object o;
  o["controlObservationKind"] = "tessal.repository-control-observation";
  o["entries"] = json::Value(std::move(entries));
  o["schemaVersion"] = integer(1);
  try {
    return stableDigest(json::Value(std::move(o)));
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap(std::string(failure) + ": %w", e);
  }
}

// Accepts at most three entries at the top level. A fourth ends the inspection with an error
// instead of an invalid state.
ControlObservation observeControlNamespace(const Context& ctx, const Root& root) {
  std::vector<Named> names = readInspectionEntries(root, kTransactionsDirectory, 3);
  int64_t budget = maximumControlObservationBytes;
  ControlObservation observation;
  json::List objects;
  for (const Named& n : names) {
    checkCancelled(ctx);
    objects.push_back(observeControlEntry(ctx, root, kTransactionsDirectory, n, true, budget, observation.Invalid));
    struct stat st {};
    ControlEntry e{n.name, false, false};
    // If the entry has vanished since it was observed, both flags stay false, so the classifier
    // will not take it for a directory.
    if (lstatBeneath(root, joinPath(kTransactionsDirectory, n.name), st) == 0) {
      e.isDirectory = S_ISDIR(st.st_mode);
      e.isSymlink = S_ISLNK(st.st_mode);
    }
    observation.Entries.push_back(e);
  }
  // The classifier's list is put in order of the names themselves, while `objects` keeps the key
  // order for the digest.
  std::sort(observation.Entries.begin(), observation.Entries.end(),
            [](const ControlEntry& a, const ControlEntry& b) { return a.name < b.name; });
  observation.Digest = observationIdentity(std::move(objects), "derive repository transaction control observation");
  return observation;
}

// Errors that say a handle could not be closed, not what the folder holds.
std::optional<errors::Error> controlInspectionOperationalError(const errors::Error& e) {
  if (e.Is(ErrReadCleanup) || e.Is(rootpath::ErrTraversalCleanup)) return e;
  return std::nullopt;
}

// A retired entry is clean when empty or when it holds only a receipt matching its identity, and
// invalid otherwise. One not retired is judged by what compaction still has to remove: two entries
// left mean recoverable, one or none means clean.
ControlState terminalControlState(const Root& root, const TerminalControlIdentity& terminal) {
  const std::string folder = joinPath(kTransactionsDirectory, terminal.Entry.name);
  if (terminal.Retired) {
    std::vector<ControlEntry> inside = transactionEntries(root, folder);
    if (inside.empty()) return ControlState::clean;
    if (inside.size() == 1 && inside.front().name == "terminal.json") {
      TerminalReceipt receipt = loadTerminalReceipt(root, folder);
      if (receipt.TransactionID == terminal.TransactionID && receipt.State == terminal.State)
        return ControlState::clean;
    }
    return ControlState::invalid;
  }
  std::vector<ControlEntry> entries = admitTerminalCompaction(root, folder, nullptr);
  return entries.size() > 1 ? ControlState::recoverable : ControlState::clean;
}

// Defaults to invalid, and compares both members so that two passes can be checked against each
// other.
struct Classified {
  ControlState State = ControlState::invalid;
  std::string TransactionID;
  bool operator==(const Classified&) const = default;
};

// Decides in a fixed order: a symlink means invalid, no entries means clean, then an active
// transaction, then a lone terminal entry. Whatever fits none of these is invalid.
Classified classifyControlState(const Root& root, std::string_view rootID, const ControlObservation& observation) {
  const Classified invalid{ControlState::invalid, ""};
  if (observation.Invalid) return invalid;
  if (observation.Entries.empty()) return {ControlState::clean, ""};
  std::optional<TerminalControlIdentity> terminal;
  try {
    terminal = findTerminalControlEntry(observation.Entries);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return invalid;
  }
  // Content that the loaders reject becomes the invalid state. Environment failures and failed
  // closes are passed on first, since they say nothing about what the folder holds.
  auto judge = [&](auto&& step) -> std::optional<Classified> {
    try {
      return step();
    } catch (const errors::Error& e) {
      errors::PassEnvironmentFailure(e);
      if (auto operational = controlInspectionOperationalError(e)) throw *operational;
      return invalid;
    }
  };
  // A link or a plain file named "active" does not count as an active transaction.
  const bool active = std::any_of(observation.Entries.begin(), observation.Entries.end(), [](const ControlEntry& e) {
    return e.name == "active" && e.isDirectory && !e.isSymlink;
  });
  if (active) {
    if (observation.Entries.size() > 2) return invalid;
    std::optional<Classified> answer = judge([&]() -> std::optional<Classified> {
      // A terminal entry beside an active transaction must be clean. One that would be recoverable
      // on its own makes the whole folder invalid here.
      if (terminal && terminalControlState(root, *terminal) != ControlState::clean)
        return Classified{ControlState::invalid, ""};
      validatePrivateDirectory(root, kActiveDirectory, 0700);
      Plan plan;
      // A journal that does not load may still be in preparation, so that form is tried before the
      // folder is called invalid.
      try {
        plan = loadJournal(root);
      } catch (const errors::Error& e) {
        errors::PassEnvironmentFailure(e);
        if (auto operational = controlInspectionOperationalError(e)) throw *operational;
        std::optional<Plan> preparing = loadPreparingJournal(root);
        if (!preparing) return Classified{ControlState::invalid, ""};
        plan = *preparing;
      }
      // Ties the journal to this repository: an active folder copied from another root carries
      // another root ID and is invalid.
      if (plan.RootID != rootID) return Classified{ControlState::invalid, ""};
      validateActiveState(root, plan);
      std::optional<errors::Error> markerFailure;
      bool committed = false, rolledBack = false;
      // Both markers are looked up even if the first lookup fails, and two failures are joined, so
      // neither is lost.
      try {
        committed = markerExists(root, kCommittedMarker);
      } catch (const errors::Error& e) {
        markerFailure = e;
      }
      try {
        rolledBack = markerExists(root, kRolledBackMarker);
      } catch (const errors::Error& e) {
        markerFailure = markerFailure ? errors::Error::Join(*markerFailure, e) : e;
      }
      if (markerFailure) throw *markerFailure;
      // One transaction cannot be both committed and rolled back.
      if (committed && rolledBack) return Classified{ControlState::invalid, ""};
      std::optional<RecoveryActionRecord> recorded = readRecoveryAction(root);
      if (recorded && recorded->TransactionID != plan.TransactionID) return Classified{ControlState::invalid, ""};
      return Classified{ControlState::recoverable, plan.TransactionID};
    });
    // Each path through the step returns a value or throws, so the optional is never empty here.
    return *answer;
  }
  // With no active transaction, a single terminal entry is the only accepted content. Its
  // transaction ID is reported only when there is something to recover.
  if (observation.Entries.size() == 1 && terminal) {
    std::optional<Classified> answer = judge([&]() -> std::optional<Classified> {
      ControlState state = terminalControlState(root, *terminal);
      if (state == ControlState::recoverable) return Classified{ControlState::recoverable, terminal->TransactionID};
      if (state == ControlState::clean) return Classified{ControlState::clean, ""};
      return Classified{ControlState::invalid, ""};
    });
    return *answer;
  }
  return invalid;
}

// Gives the same digest as a transactions folder that exists but is empty, so both cases also
// share one clean epoch.
std::string emptyControlObservationID() {
  return observationIdentity(json::List{}, "derive empty repository transaction control observation");
}

// The epoch covers the observation, the state and the transaction ID, so it changes when any of
// them does, even if the state stays recoverable.
ControlInspection newControlInspection(ControlState state, const std::string& transactionID,
                                       const std::string& observationID) {
  json::Object o;
  o["controlEpochKind"] = "tessal.repository-control-epoch";
  o["observationId"] = observationID;
  o["schemaVersion"] = integer(1);
  o["state"] = StateText(state);
  o["transactionId"] = transactionID.empty() ? json::Value(nullptr) : json::Value(transactionID);
  try {
    return ControlInspection{stableDigest(json::Value(std::move(o))), state, transactionID};
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("derive repository transaction control epoch: %w", e);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The lease

struct InspectionLease::State {
  // Looked up again by VerifyRootIdentity to see whether the path still leads to the opened
  // directory.
  std::string absolute;
  // Whether the control folder was there, and so locked, when the lease was opened. It is not
  // updated later.
  bool controlNamespace = false;
  struct stat identity {};
  std::optional<TransactionLock> lock;
  // Null once the lease is closed; the methods test it before use.
  std::unique_ptr<Root> root;
  std::string rootID;
  // The directories the lease's walks and its control-state checks looked
  // names up in: each is listed once for the lease, however many routes and
  // checks pass through it, unless it changed or may have changed since (status
  // on a repository with 16,000 entries in each of three folders: 0.95 s of CPU
  // with a listing per lookup, 0.37 s with these for the walks alone).
  rootpath::DirectoryListings listings;
};

InspectionLease::InspectionLease() : state_(std::make_unique<State>()) {}
// Moving leaves the source with a null state, which is why the methods check `state_` before
// `root`.
InspectionLease::InspectionLease(InspectionLease&&) noexcept = default;
InspectionLease& InspectionLease::operator=(InspectionLease&&) noexcept = default;
// An exception leaving a destructor would end the process, so a failed close is dropped here. A
// caller that needs to know must call Close itself.
InspectionLease::~InspectionLease() {
  try {
    Close();
  } catch (...) {
  }
}

namespace {
constexpr std::string_view kClosed = "repository inspection lease is closed";
}

InspectionLease OpenInspectionLease(const Context& ctx, std::string_view rootPath) {
  if (std::optional<errors::Error> cancelled = ctx.Err()) {
    throw errors::Error::Wrap("open repository inspection lease cancelled: %w", *cancelled);
  }
  InspectionLease lease;
  auto& s = *lease.state_;
  s.root = openRepository(rootPath, ctx.fileSystem);
  // The pointer stays good when the lease is moved, because the listings live in the
  // heap-allocated state and only its owner changes.
  s.root->listings = &s.listings;
  s.absolute = s.root->absolute;
  s.rootID = s.root->rootID;
  // Taken from the descriptor, not the path, so it describes the directory that was really opened.
  if (::fstat(s.root->fd, &s.identity) != 0) fsys::Fail("inspect repository inspection root", errno);
  s.lock = acquireExistingTransactionLock(*s.root);
  s.controlNamespace = s.lock.has_value();
  return lease;
}

// The observation is emptied at the start and again after a failed traversal cleanup or a changed
// route. For an unsafe route or another error it keeps what the walk recorded before failing.
InspectionFile InspectionLease::OpenObservedExactRegularFile(std::string_view path,
                                                             rootpath::RouteObservation& observation) {
  observation = rootpath::RouteObservation();
  if (!state_ || !state_->root) errors::Fail(kClosed);
  try {
    return InspectionFile(
        rootpath::OpenObservedExactRegularFile(state_->root->fd, path, observation, state_->listings));
  } catch (const errors::Error& e) {
    if (e.Is(rootpath::ErrTraversalCleanup)) {
      observation = rootpath::RouteObservation();
      throw;
    }
    if (e.Is(rootpath::ErrRouteChanged)) {
      observation = rootpath::RouteObservation();
      throw errors::SentinelError(ErrInspectionRouteChanged);
    }
    if (e.Is(rootpath::ErrUnsafeRoute)) throw errors::SentinelError(ErrUnsafeInspectionRoute);
    throw;
  }
}

InspectionFile InspectionLease::OpenExactRegularFile(std::string_view path) {
  rootpath::RouteObservation ignored;
  return OpenObservedExactRegularFile(path, ignored);
}

// Checks two things: the descriptor still has the identity noted at opening, and the path still
// names that directory. If the repository is renamed and another put in its place, only the second
// check notices.
void InspectionLease::VerifyRootIdentity() const {
  if (!state_ || !state_->root) errors::Fail(kClosed);
  struct stat now {
  }, route{};
  // A status that failed for the machine is no change of the root: StatusOf and
  // the lstat below throw it with its errno.
  if (!fsys::StatusOf(state_->root->fd, now, "inspect repository inspection root") ||
      !fsys::SameFile(now, state_->identity)) {
    throw errors::SentinelError(ErrControlStateChanged);
  }
  if (::lstat(state_->absolute.c_str(), &route) != 0) {
    fsys::PassMachineFailure("inspect repository inspection root route", errno);
    throw errors::SentinelError(ErrControlStateChanged);
  }
  if (S_ISLNK(route.st_mode) || !S_ISDIR(route.st_mode) || !fsys::SameFile(route, state_->identity)) {
    throw errors::SentinelError(ErrControlStateChanged);
  }
}

// Classification reads files again after they were digested. A second observation with the same
// digest and the same verdict shows that the folder looked alike on both sides of the first
// classification; a journal rewritten in between ends in ErrControlStateChanged.
ControlInspection InspectionLease::InspectControlState(const Context& ctx) {
  if (!state_ || !state_->root) errors::Fail(kClosed);
  checkCancelled(ctx);
  const Root& root = *state_->root;
  if (state_->controlNamespace) {
    ControlObservation first = observeControlNamespace(ctx, root);
    Classified a = classifyControlState(root, state_->rootID, first);
    checkCancelled(ctx);
    ControlObservation second = observeControlNamespace(ctx, root);
    Classified b = classifyControlState(root, state_->rootID, second);
    if (first.Digest != second.Digest || !(a == b)) throw errors::SentinelError(ErrControlStateChanged);
    return newControlInspection(b.State, b.TransactionID, second.Digest);
  }
  // This lease holds no lock, since there was no folder to lock when it opened. A folder that has
  // appeared since is reported as a change and not inspected unlocked.
  if (controlNamespaceExists(root)) throw errors::SentinelError(ErrControlStateChanged);
  return newControlInspection(ControlState::clean, "", emptyControlObservationID());
}

// May be called again: the first call drops the root even when a step fails, so a later call
// returns at once and does not repeat the error.
void InspectionLease::Close() {
  if (!state_ || !state_->root) return;
  std::optional<errors::Error> failure;
  if (state_->lock) {
    try {
      state_->lock->releaseChecked();
    } catch (const errors::Error& e) {
      failure = e;
    }
  }
  // Both steps run; the first failure is the one reported.
  if (int e = state_->root->Close(); e != 0 && !failure)
    failure = errors::Error::System("close repository root", "", e);
  // Dropped only after both steps were tried, and before throwing, so a failed close still leaves
  // the lease closed.
  state_->lock.reset();
  state_->root.reset();
  if (failure) throw readCleanupError("inspection lease", *failure);
}

}  // namespace corvane::repositorytransaction
