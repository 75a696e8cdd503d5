// Exact routes below an open repository root directory.
//
// A route is walked one component at a time from a descriptor of the root, each
// component opened relative to the verified descriptor of its parent, never
// following a symbolic link, and looked up in its parent's listing so that an
// entry is only found when it is spelled exactly and no other entry of the
// directory has the same portable identity (pathidentity). Nothing joins the root
// path and a relative path into one string.
//
//   rootpath::RouteObservation seen;
//   rootpath::File file = rootpath::OpenObservedExactRegularFile(rootFd, "docs/a.md", seen);
//   ... file.Read(buffer, size) ...; file.Close();
//   if (!seen.Equal(later)) changed();
//   if (rootpath::ExactEntryExists(rootFd, "docs", "a.md")) ...
//
// A read-only run that walks many routes keeps one DirectoryListings and passes
// it to every walk, so that each directory is listed once and every later lookup
// in it is one hash lookup:
//
//   rootpath::DirectoryListings listings;
//   rootpath::File f = rootpath::OpenObservedExactRegularFile(rootFd, path, seen, listings);
//
// Directories below the root are opened with fsys::OpenDirectoryBeneath. Failures
// throw errors::Error; callers test the identities below with Is().
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/fsys/fsys.h"

namespace corvane::rootpath {

inline constexpr errors::Sentinel ErrAmbiguousRoute{"exact root path has an ambiguous portable filesystem identity"};
inline constexpr errors::Sentinel ErrRouteChanged{"exact root path changed during traversal"};
inline constexpr errors::Sentinel ErrTraversalCleanup{"exact root path traversal cleanup failed"};
inline constexpr errors::Sentinel ErrUnsafeRoute{"exact root path traverses a symlink or non-regular entry"};
// A missing entry; its text is "file does not exist".
inline constexpr errors::Sentinel ErrNotExist{"file does not exist"};

// The most entries a directory may hold for an exact-name lookup in it.
inline constexpr size_t maximumDirectoryEntries = 16384;

// Device, inode and raw st_mode of one entry seen on a route.
struct RouteComponent {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t mode = 0;
  bool operator==(const RouteComponent&) const = default;
};

enum class RouteTerminal : uint8_t { Incomplete = 0, Regular = 1, Missing = 2, Unsafe = 3 };

// The record of one walk; callers compare two with Equal. Entry 0 of the components
// is the root itself, entry k+1 the k-th path component.
class RouteObservation {
 public:
  // Returns true only when both observations are complete and record the same route,
  // end, position and entries; an empty observation equals nothing.
  bool Equal(const RouteObservation& other) const;
  // Returns true when the observation is internally consistent for its end kind.
  bool Complete() const;

  const std::string& route() const { return route_; }
  const std::vector<RouteComponent>& components() const { return components_; }
  RouteTerminal terminal() const { return terminal_; }
  int64_t position() const { return position_; }

 private:
  friend class Walker;
  std::string route_;
  std::vector<RouteComponent> components_;
  RouteTerminal terminal_ = RouteTerminal::Incomplete;
  int64_t position_ = 0;
};

// An open file owned by its holder; closed by Close() or, ignoring errors, on
// destruction. Errors of Read and Stat name the file by its display name.
class File {
 public:
  File() = default;
  File(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

  int fd() const { return fd_.get(); }
  // Returns the number of bytes read into `buffer`, 0 at the end of the file.
  size_t Read(char* buffer, size_t size);
  // Returns the fstat record of the open file.
  struct stat Stat() const;
  // Closes the file; throws the platform's error, also for an already closed file.
  void Close();

 private:
  fsys::Fd fd_;
  std::string name_;
};

// Returns true when `directory` (repository-relative; "" or "." for the root) holds
// an entry spelled exactly `component` and no other entry with its identity key.
bool ExactEntryExists(int root, std::string_view directory, std::string_view component);

// Returns true when the open directory `directoryFd` holds an entry spelled exactly
// `component` and no other entry with its identity key (the lookup of
// ExactEntryExists on a directory the caller already holds).
bool ExactEntryIn(int directoryFd, std::string_view component);

// The listings of the directories one read-only run looks names up in. A
// directory is listed on its first lookup; later lookups in it are answered from
// that listing, kept by the directory's device and inode as a map from each
// entry's identity key to its spelling, only where a change since the listing
// was read would show: the directory still has the times it had then, and its
// change time lies before the moment the listing began (on the coarse clock that
// stamps file times) by more than the clock's lag and the file system's
// timestamp granularity (Settled). Otherwise it is
// listed again, so an entry added, removed or renamed since is always seen. The
// answers and errors are those of ExactEntryIn, a directory over the entry limit
// included. Not for writers, whose checks list afresh.
class DirectoryListings {
 public:
  DirectoryListings();
  ~DirectoryListings();
  DirectoryListings(DirectoryListings&&) noexcept;
  DirectoryListings& operator=(DirectoryListings&&) noexcept;

  // Returns ExactEntryIn(directoryFd, component); `directory` is the fstat record
  // of the open directory, taken before this call.
  bool ExactEntryIn(int directoryFd, const struct stat& directory, std::string_view component);
  // Returns how many directory listings have been read so far.
  size_t ListingsRead() const { return listingsRead_; }
  // Returns true when a listing begun at `readAt` (real-time clock) of a
  // directory that has had the times of `directory` since may answer for it:
  // its change time is older than `readAt` by more than the coarse clock's lag
  // and the timestamp granularity the time shows.
  static bool Settled(const struct stat& directory, const struct timespec& readAt);

 private:
  struct Listing;
  std::map<std::pair<uint64_t, uint64_t>, std::unique_ptr<Listing>> listings_;
  size_t listingsRead_ = 0;
};

// Opens a repository-relative path as a regular file, walking it from the root
// without following links. `observation` receives the walk's record: complete for a
// success, a missing entry (ErrNotExist) and an unsafe one (ErrUnsafeRoute), empty
// for every other failure.
File OpenObservedExactRegularFile(int root, std::string_view path, RouteObservation& observation);

// Returns OpenObservedExactRegularFile(root, path, observation), with every
// component looked up through `listings`: the same checks, file and errors.
File OpenObservedExactRegularFile(int root, std::string_view path, RouteObservation& observation,
                                  DirectoryListings& listings);

// Returns whether pathidentity::Validate accepts an ASCII name as a directory
// lists it (no "/", no NUL), without building the path forms Validate compares.
bool ValidListedASCIIName(std::string_view name);

// Returns the names of a directory's entries ("." and ".." excluded) in listing
// order, at most `limit` of them; sets `truncated` when more exist. Throws the
// platform error of a failed read as an errno-carrying error.
std::vector<std::string> ListDirectory(int directoryFd, size_t limit, bool& truncated);

}  // namespace corvane::rootpath
