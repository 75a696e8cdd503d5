// The bounded read of one project file through the inspection lease: the file is
// opened along an exact route, read within the per-file limit and the pass budget,
// checked unchanged by its own identity and by a second open of the same route.
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "internal/command/projectstatus/internal.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/rootpath/rootpath.h"

namespace corvane::projectstatus {
namespace {

namespace rt = repositorytransaction;

enum class openOutcome { opened, missing, unsafe, changed, failed };

bool unsafeRoute(const errors::Error& e) {
  return e.Is(rt::ErrUnsafeInspectionRoute) || e.Is(rootpath::ErrAmbiguousRoute);
}

// Opens the route and sorts its failure; only "opened" sets `file`.
openOutcome openRoute(const routeOpener& open, rt::InspectionLease& lease, std::string_view path, bool second,
                      std::optional<rt::InspectionFile>& file) {
  try {
    file.emplace(open(lease, path, second));
    return openOutcome::opened;
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    if (e.Is(rootpath::ErrNotExist)) return openOutcome::missing;
    if (unsafeRoute(e)) return openOutcome::unsafe;
    if (e.Is(rt::ErrInspectionRouteChanged)) return openOutcome::changed;
    return openOutcome::failed;
  }
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameIdentity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Only a regular file with nothing but the nine permission bits is read.
bool plainRegularFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & ~static_cast<mode_t>(S_IFMT | 0777)) == 0;
}

[[noreturn]] void snapshotChanged() { throw errors::SentinelError(errSnapshotChanged); }

// The second open of the route must reach the same file, of the size read.
void verifyReopenedProjectFile(rt::InspectionFile& second, const struct stat& first, size_t count) {
  std::optional<struct stat> info;
  try {
    info = second.Stat();
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  try {
    second.Close();
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("close rechecked project status record: %w", e);
  }
  if (!info || !sameIdentity(*info, first) || info->st_size != static_cast<off_t>(count)) snapshotChanged();
}

// The digest of a file read again in pieces: while the pieces repeat the first
// read's bytes nothing is hashed, and a file that turns out equal takes the
// first read's digest; from the first difference on, the bytes are hashed.
class rereadDigest {
 public:
  explicit rereadDigest(const fileObservation* previous)
      : previous_(previous != nullptr && previous->state == fileState::read ? previous : nullptr) {
    if (previous_ == nullptr) hash_.emplace();
  }

  void add(std::string_view piece) {
    if (!hash_) {
      const std::string& before = previous_->content;
      if (count_ + piece.size() <= before.size() && std::string_view(before).substr(count_, piece.size()) == piece) {
        count_ += piece.size();
        return;
      }
      startHash();
    }
    hash_->Add(piece);
    count_ += piece.size();
  }

  std::string finish() {
    if (!hash_) {
      if (count_ == previous_->content.size()) return previous_->digest;
      startHash();  // a prefix of the first read
    }
    return hash_->Ref();
  }

 private:
  void startHash() {
    hash_.emplace();
    hash_->Add(std::string_view(previous_->content).substr(0, count_));
  }

  const fileObservation* previous_;
  std::optional<digest::SHA256Stream> hash_;
  size_t count_ = 0;  // bytes added so far
};

// The pieces the verification pass reads a file in.
constexpr size_t rereadPiece = 65536;

// Reads the open file; returns the observation or throws, leaving the handle open.
fileObservation readOpened(const routeOpener& open, const std::function<void()>& beforeRead, rt::InspectionLease& lease,
                           std::string_view path, readBudget& budget, rt::InspectionFile& file) {
  struct stat first {};
  try {
    first = file.Stat();
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("inspect project status record");
  }
  if (!plainRegularFile(first)) errors::Fail("inspect project status record");
  if (first.st_size < 0 || first.st_size > MaximumFileBytes || first.st_size > budget.remaining) {
    return fileObservation{"", "", fileState::invalid};
  }
  const size_t size = static_cast<size_t>(first.st_size);
  if (beforeRead) beforeRead();
  // One byte more than the size is asked for, so that a file that grew is seen
  // growing. Into a buffer of its own the file goes whole; through the scratch
  // buffer it goes in pieces, each compared with the first read as it comes.
  std::string content;
  std::optional<rereadDigest> reread;
  if (budget.scratch != nullptr) {
    reread.emplace(budget.previous);
    if (budget.scratch->size() < rereadPiece) budget.scratch->resize(rereadPiece);
  } else {
    content.resize(size + 1);
  }
  size_t count = 0;
  try {
    while (count < size + 1) {
      if (reread) {
        const size_t n = file.Read(budget.scratch->data(), std::min(rereadPiece, size + 1 - count));
        if (n == 0) break;
        reread->add(std::string_view(budget.scratch->data(), n));
        count += n;
        continue;
      }
      const size_t n = file.Read(content.data() + count, content.size() - count);
      if (n == 0) break;
      count += n;
    }
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("read project status record");
  }
  if (count != size) snapshotChanged();
  content.resize(reread ? 0 : count);
  struct stat again {};
  try {
    again = file.Stat();
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    snapshotChanged();
  }
  if (!sameIdentity(again, first) || again.st_size != first.st_size || !sameTime(again.st_mtim, first.st_mtim)) {
    snapshotChanged();
  }
  std::optional<rt::InspectionFile> second;
  switch (openRoute(open, lease, path, true, second)) {
    case openOutcome::opened:
      break;
    case openOutcome::failed:
      errors::Fail("reopen project status record route");
    default:
      snapshotChanged();
  }
  verifyReopenedProjectFile(*second, first, count);
  budget.remaining -= static_cast<int64_t>(count);
  if (reread) return fileObservation{"", reread->finish(), fileState::read};
  // Equal bytes have the equal digest: a re-read that matches the first read
  // byte for byte takes the first read's digest.
  const fileObservation* previous = budget.previous;
  std::string digest = previous != nullptr && previous->state == fileState::read && previous->content == content
                           ? previous->digest
                           : digest::SHA256BytesRef(content);
  return fileObservation{std::move(content), std::move(digest), fileState::read};
}

}  // namespace

fileObservation readProjectFileWith(const rt::Context& ctx, rt::InspectionLease& lease, std::string_view path,
                                    readBudget& budget, const routeOpener& open,
                                    const std::function<void()>& beforeRead) {
  if (std::optional<errors::Error> cancelled = ctx.Err()) throw *cancelled;
  std::optional<rt::InspectionFile> file;
  switch (openRoute(open, lease, path, false, file)) {
    case openOutcome::opened:
      break;
    case openOutcome::missing:
      return fileObservation{"", "", fileState::missing};
    case openOutcome::unsafe:
      return fileObservation{"", "", fileState::invalid};
    case openOutcome::changed:
      snapshotChanged();
    case openOutcome::failed:
      errors::Fail("open project status record route");
  }
  std::optional<errors::Error> failure;
  fileObservation observation;
  try {
    observation = readOpened(open, beforeRead, lease, path, budget, *file);
  } catch (const errors::Error& e) {
    failure = e;
  }
  try {
    file->Close();
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("close project status record: %w", e);
  }
  if (failure) throw *failure;
  return observation;
}

fileObservation readProjectFile(const rt::Context& ctx, rt::InspectionLease& lease, std::string_view path,
                                readBudget& budget) {
  static const routeOpener exact = [](rt::InspectionLease& l, std::string_view p, bool) {
    return l.OpenExactRegularFile(p);
  };
  return readProjectFileWith(ctx, lease, path, budget, exact);
}

}  // namespace corvane::projectstatus
