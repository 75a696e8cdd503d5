// The bounded read of one project file through the inspection lease: the file is
// opened along an exact route, read within the per-file limit and the pass budget,
// checked unchanged by its own identity and by a second open of the same route.
#include <sys/stat.h>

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
  } catch (const errors::Error&) {
  }
  try {
    second.Close();
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("close rechecked project status record: %w", e);
  }
  if (!info || !sameIdentity(*info, first) || info->st_size != static_cast<off_t>(count)) snapshotChanged();
}

// Reads the open file; returns the observation or throws, leaving the handle open.
fileObservation readOpened(const routeOpener& open, const std::function<void()>& beforeRead, rt::InspectionLease& lease,
                           std::string_view path, readBudget& budget, rt::InspectionFile& file) {
  struct stat first {};
  try {
    first = file.Stat();
  } catch (const errors::Error&) {
    errors::Fail("inspect project status record");
  }
  if (!plainRegularFile(first)) errors::Fail("inspect project status record");
  if (first.st_size < 0 || first.st_size > MaximumFileBytes || first.st_size > budget.remaining) {
    return fileObservation{"", "", fileState::invalid};
  }
  const size_t size = static_cast<size_t>(first.st_size);
  if (beforeRead) beforeRead();
  // One byte more than the size, so that a file that grew is seen growing.
  std::string owned;
  std::string& content = budget.scratch != nullptr ? *budget.scratch : owned;
  content.resize(size + 1);
  size_t count = 0;
  try {
    while (count < content.size()) {
      const size_t n = file.Read(content.data() + count, content.size() - count);
      if (n == 0) break;
      count += n;
    }
  } catch (const errors::Error&) {
    errors::Fail("read project status record");
  }
  if (count != size) snapshotChanged();
  content.resize(count);
  struct stat again {};
  try {
    again = file.Stat();
  } catch (const errors::Error&) {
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
  // Equal bytes have the equal digest: a re-read that matches the first read
  // byte for byte takes the first read's digest.
  const fileObservation* previous = budget.previous;
  std::string digest = previous != nullptr && previous->state == fileState::read && previous->content == content
                           ? previous->digest
                           : digest::SHA256BytesRef(content);
  if (budget.scratch != nullptr) return fileObservation{"", std::move(digest), fileState::read};
  return fileObservation{std::move(owned), std::move(digest), fileState::read};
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
