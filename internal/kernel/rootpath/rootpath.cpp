#include "internal/kernel/rootpath/rootpath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "internal/kernel/concurrent/concurrent.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/pathidentity/pathidentity.h"

namespace corvane::rootpath {

// ---------------------------------------------------------------------------
// File

size_t File::Read(char* buffer, size_t size) {
  if (!fd_.valid()) throw errors::Error::System("read", name_, EBADF);
  for (;;) {
    ssize_t n = ::read(fd_.get(), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) throw errors::Error::System("read", name_, errno);
  }
}

struct stat File::Stat() const {
  struct stat st {};
  if (!fd_.valid()) throw errors::Error::System("stat", name_, EBADF);
  if (::fstat(fd_.get(), &st) != 0) throw errors::Error::System("stat", name_, errno);
  return st;
}

void File::Close() {
  if (int e = fd_.Close()) throw errors::Error::System("close", name_, e);
}

// ---------------------------------------------------------------------------
// Listing

namespace {

// Calls `visit` with each entry name of an open directory ("." and ".."
// excluded) in listing order, at most `limit` of them; returns false when more
// exist. The listing starts from the beginning whatever was read through this
// descriptor before; entries are read in batches straight from the kernel and
// handed on in place, so a lookup that keeps none of the names copies none. A
// failed read throws the error `readFailed` makes of its errno; what `visit`
// throws passes through unchanged.
template <typename Visit, typename ReadFailed>
bool forEachEntry(int directoryFd, size_t limit, Visit&& visit, ReadFailed&& readFailed) {
  if (::lseek(directoryFd, 0, SEEK_SET) < 0) throw readFailed(errno);
  alignas(8) char buffer[2048];  // small: a typical listing fits, and large ones take more batches
  size_t count = 0;
  for (;;) {
    long n = ::syscall(SYS_getdents64, directoryFd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw readFailed(errno);
    }
    if (n == 0) return true;
    for (long offset = 0; offset < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
      offset += entry->d_reclen;
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (count == limit) return false;
      ++count;
      visit(name);
    }
  }
}

}  // namespace

std::vector<std::string> ListDirectory(int directoryFd, size_t limit, bool& truncated) {
  truncated = false;
  std::vector<std::string> names;
  truncated = !forEachEntry(
      directoryFd, limit, [&](std::string_view name) { names.emplace_back(name); },
      [](int error) { return errors::Error::System("read directory", "", error); });
  return names;
}

namespace {

constexpr std::string_view kInvalidComponent = "exact root path component is invalid";
constexpr std::string_view kReadParent = "read exact root path parent directory";
constexpr std::string_view kEntryLimit = "exact root path parent directory exceeds its entry limit";

// The error of a lookup whose directory cannot be read: the machine's failure
// named with its cause, any other the one refusal.
errors::Error readParentFailed(int error) {
  if (errors::MachineErrno(error)) return errors::Error::System(kReadParent, "", error);
  return errors::Error(std::string(kReadParent));
}

bool isASCII(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

// Returns true when the ASCII `name` lower-cases to `key`.
bool asciiLowerEquals(std::string_view name, std::string_view key) {
  if (name.size() != key.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (asciiLower(name[i]) != key[i]) return false;
  }
  return true;
}

}  // namespace

bool ValidListedASCIIName(std::string_view name) {
  // Such a name is valid UTF-8, relative and one component; of pathidentity's
  // rules only these remain.
  return !name.empty() && name.size() <= pathidentity::MaximumBytes && name != "." && name != ".." &&
         name.find('\\') == std::string_view::npos;
}

namespace {

// Returns the identity key a component is looked up by; throws when it is not
// one valid path component.
std::string wantedKey(std::string_view component) {
  std::string wanted;
  try {
    wanted = pathidentity::Key(component);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    errors::Fail(kInvalidComponent);
  }
  if (component.find('/') != std::string_view::npos) errors::Fail(kInvalidComponent);
  return wanted;
}

// Returns the identity key of a name, or nothing for one that is not a valid
// path identity.
std::optional<std::string> computedKey(std::string_view name) {
  try {
    return pathidentity::Key(name);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return std::nullopt;
  }
}

// The identity keys of the non-ASCII names of the directories listed last, so
// that a directory listed again (the root is listed by every exact lookup a
// transaction's checks make in it) has its names normalised and folded once
// per run, not once per listing. Every listing is still read
// afresh and each of its names compared with the one kept at its place; a key
// depends on the name alone. The names are kept in listing order, which an
// unchanged directory repeats, so the comparison reads them in sequence.
// (status on a repository with 8,000 non-ASCII names in each of three folders:
// 0.18 s of CPU with a key per name and listing, 0.08 s with these.)
class KnownNames {
 public:
  // A few directories are kept, each with at most the entry limit of names.
  static constexpr size_t keptDirectories = 4;

  struct Entry {
    std::string name;
    std::optional<std::string> key;
  };

  // The keys of one listing of one directory, asked for name by name in listing order.
  class Listing {
   public:
    explicit Listing(std::vector<Entry>* entries) : entries_(entries) {}
    ~Listing() {
      // Names past the last one asked for are no longer in the directory, or
      // were not reached.
      if (entries_ != nullptr) entries_->resize(next_);
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    // Returns the key of the non-ASCII `name`, the next such name of the
    // listing: kept when it is the name kept at its place, else computed and
    // kept there in place of the rest (the names after a change are compared
    // afresh).
    const std::optional<std::string>& Of(std::string_view name, std::optional<std::string>& scratch) {
      if (entries_ == nullptr) {
        scratch = computedKey(name);
        return scratch;
      }
      std::vector<Entry>& entries = *entries_;
      if (next_ < entries.size() && entries[next_].name == name) return entries[next_++].key;
      entries.resize(next_);
      entries.push_back(Entry{std::string(name), computedKey(name)});
      return entries[next_++].key;
    }

   private:
    std::vector<Entry>* entries_;
    size_t next_ = 0;
  };

  // Returns the keeper of the listing of the open directory about to be read;
  // one that keeps nothing when the directory cannot be identified.
  Listing Start(int directoryFd, const struct stat* known) {
    struct stat st {};
    if (known == nullptr) {
      if (::fstat(directoryFd, &st) != 0) return Listing(nullptr);
      known = &st;
    }
    const std::pair<uint64_t, uint64_t> id{static_cast<uint64_t>(known->st_dev), static_cast<uint64_t>(known->st_ino)};
    // The directory used last comes first. A new one takes the place of the
    // one used longest ago that kept no names (directories of ASCII names come
    // and go between the listings of a large one), else of the one used longest ago.
    auto at = std::find_if(directories_.begin(), directories_.end(), [&](const Directory& d) { return d.id == id; });
    if (at == directories_.end()) {
      if (directories_.size() < keptDirectories) {
        at = directories_.insert(directories_.end(), Directory{id, {}});
      } else {
        auto empty = std::find_if(directories_.rbegin(), directories_.rend(),
                                  [](const Directory& d) { return d.entries.empty(); });
        at = empty != directories_.rend() ? std::prev(empty.base()) : directories_.end() - 1;
        at->id = id;
        at->entries.clear();
      }
    }
    std::rotate(directories_.begin(), at, at + 1);
    return Listing(&directories_.front().entries);
  }

 private:
  struct Directory {
    std::pair<uint64_t, uint64_t> id;
    std::vector<Entry> entries;
  };
  std::vector<Directory> directories_;  // the one used last first
};

// Lent to one lookup at a time; the keys they keep depend on the names alone,
// so any lookup may have any of them.
constinit concurrent::Spares<KnownNames> knownNames;

// Looks `component` up in the open directory; true when it is present exactly.
bool exactDirectoryEntry(int directoryFd, std::string_view component) {
  const std::string wanted = wantedKey(component);
  auto kept = knownNames.Take();
  KnownNames::Listing known = kept->Start(directoryFd, nullptr);
  std::optional<std::string> scratch;
  bool found = false;
  bool ambiguous = false;
  const bool complete = forEachEntry(
      directoryFd, maximumDirectoryEntries,
      [&](std::string_view name) {
        if (isASCII(name)) {
          // Folding and NFC leave ASCII as its lower case, so an ASCII name whose
          // lower case is not the key cannot match; a name's own validity
          // matters only once it would.
          if (!asciiLowerEquals(name, wanted) || !ValidListedASCIIName(name)) return;
        } else {
          const std::optional<std::string>& key = known.Of(name, scratch);
          if (!key || *key != wanted) return;
        }
        if (name != component || found) ambiguous = true;
        found = true;
      },
      readParentFailed);
  // A directory over the limit is refused whatever its names; only a whole
  // listing tells a twin.
  if (!complete) errors::Fail(kEntryLimit);
  if (ambiguous) throw errors::SentinelError(ErrAmbiguousRoute);
  return found;
}

// The traversal clean-up error "%w: <suffix>: close: <reason>" of a close that
// failed with `errnoValue`, which it carries with its kind.
errors::Error cleanupError(std::string_view suffix, int errnoValue) {
  return errors::Error::Wrap(std::string(ErrTraversalCleanup.name) + ": " + std::string(suffix) + ": %w",
                             errors::Error::System("close", "", errnoValue), &ErrTraversalCleanup);
}

// Closes a descriptor of the walk; returns the traversal clean-up error when that fails.
std::optional<errors::Error> closeChecked(fsys::Fd& fd) {
  if (int e = fd.Close(); e != 0) return cleanupError("raw descriptor", e);
  return std::nullopt;
}

}  // namespace

bool ExactEntryIn(int directoryFd, std::string_view component) { return exactDirectoryEntry(directoryFd, component); }

bool ExactEntryExists(int root, std::string_view directory, std::string_view component) {
  if (root < 0) errors::Fail("exact root path lookup requires a root");
  fsys::Fd fd = fsys::OpenDirectoryBeneath(root, directory);
  if (!fd.valid()) {
    fsys::PassMachineFailure("open exact root path parent directory", errno);
    errors::Fail("open exact root path parent directory");
  }
  std::optional<errors::Error> failure;
  bool found = false;
  try {
    found = exactDirectoryEntry(fd.get(), component);
  } catch (const errors::Error& e) {
    failure = e;
  }
  if (int e = fd.Close(); e != 0) throw cleanupError("close parent directory", e);
  if (failure) throw *failure;
  return found;
}

// ---------------------------------------------------------------------------
// Listings kept for a read-only run

namespace {

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int64_t nanoseconds(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// How far the kernel's coarse clock, from which file times are taken, may lag
// the real-time clock: one tick of it, doubled for slack. Unknown, a second.
int64_t coarseClockLag() {
  static const int64_t lag = [] {
    struct timespec tick {};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) return int64_t{1000000000};
    return 2 * nanoseconds(tick);
  }();
  return lag;
}

// The timestamp granularity a file time shows: the largest power of ten up to
// a second that divides its nanoseconds, and two seconds (FAT's) for a time of
// whole seconds. A file system's times are all multiples of its granularity,
// so this is never finer than it; on a nanosecond file system it is coarser
// only for the rare time that happens to end in zeros, which costs a listing.
int64_t shownGranularity(const struct timespec& t) {
  if (t.tv_nsec == 0) return 2000000000;
  int64_t granularity = 1;
  for (long rest = t.tv_nsec; rest % 10 == 0; rest /= 10) granularity *= 10;
  return granularity;
}

}  // namespace

bool DirectoryListings::Settled(const struct stat& directory, const struct timespec& readAt) {
  return nanoseconds(readAt) - nanoseconds(directory.st_ctim) > coarseClockLag() + shownGranularity(directory.st_ctim);
}

// One listing kept for a run: the key and the spelling of every listed entry
// that has a key, side by side in one text in listing order, and an
// open-addressed table of the entries by key. (Status on a repository with
// 16,000 non-ASCII names in each of three folders: 26 MB peak memory and 303
// million instructions with a hash map node and three copies of each name,
// 16 MB and 253 million with these; 14 MB without the folders.)
struct DirectoryListings::Listing {
  struct Entry {
    uint32_t at = 0;  // where the key begins in `text`; the name follows it
    uint32_t keyLength = 0;
    uint32_t nameLength = 0;
    bool shared = false;  // another entry has this key too
  };
  struct timespec modified {};
  struct timespec changed {};
  struct timespec readAt {};  // the real-time clock just before the listing was read
  bool overLimit = false;
  std::string text;
  std::vector<Entry> entries;
  std::vector<uint32_t> slots;  // an entry's index + 1, or 0 for none; a power of two of them

  std::string_view keyOf(const Entry& e) const { return {text.data() + e.at, e.keyLength}; }
  std::string_view nameOf(const Entry& e) const { return {text.data() + e.at + e.keyLength, e.nameLength}; }

  void add(std::string_view key, std::string_view name) {
    entries.push_back(Entry{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(key.size()),
                            static_cast<uint32_t>(name.size()), false});
    text.append(key);
    text.append(name);
  }

  // Fills the table once the whole listing is read; the first entry with a key
  // stands for it, marked shared when another has it too.
  void index() {
    size_t size = 16;
    while (size < 2 * entries.size()) size *= 2;
    slots.assign(size, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string_view key = keyOf(entries[i]);
      for (size_t slot = keyedhash::Hash(key) & (size - 1);; slot = (slot + 1) & (size - 1)) {
        if (slots[slot] == 0) {
          slots[slot] = static_cast<uint32_t>(i + 1);
          break;
        }
        Entry& first = entries[slots[slot] - 1];
        if (keyOf(first) == key) {
          first.shared = true;
          break;
        }
      }
    }
  }

  const Entry* find(std::string_view key) const {
    const size_t mask = slots.size() - 1;
    for (size_t slot = keyedhash::Hash(key) & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
      const Entry& e = entries[slots[slot] - 1];
      if (keyOf(e) == key) return &e;
    }
    return nullptr;
  }
};

DirectoryListings::DirectoryListings() = default;
DirectoryListings::~DirectoryListings() = default;
DirectoryListings::DirectoryListings(DirectoryListings&&) noexcept = default;
DirectoryListings& DirectoryListings::operator=(DirectoryListings&&) noexcept = default;

bool DirectoryListings::ExactEntryIn(int directoryFd, const struct stat& directory, std::string_view component) {
  const std::string wanted = wantedKey(component);
  const std::pair<uint64_t, uint64_t> id{static_cast<uint64_t>(directory.st_dev),
                                         static_cast<uint64_t>(directory.st_ino)};
  auto at = listings_.find(id);
  // A kept listing answers only where any change since it was read must show.
  // Adding, removing or renaming an entry sets the directory's change time from
  // the kernel's coarse clock, cut to the file system's granularity, so equal
  // times alone prove nothing: on tmpfs and ramfs a change made within a tick of
  // the listing leaves them as they were. A change made after the listing began
  // carries a change time no earlier than that moment less the clock's lag and
  // the granularity; so the listing is reused only while the directory shows the
  // times it was read with and a change time older than that bound (Settled),
  // and a directory changed more recently is listed again on every lookup until
  // its time has settled (git's rule for racy index entries). The rule takes the
  // directory's times to come from this machine's clock, as a local file
  // system's do.
  if (at == listings_.end() || !sameTime(at->second->modified, directory.st_mtim) ||
      !sameTime(at->second->changed, directory.st_ctim) || !Settled(directory, at->second->readAt)) {
    auto listing = std::make_unique<Listing>();
    listing->modified = directory.st_mtim;
    listing->changed = directory.st_ctim;
    // Taken before the first entry is read: a change made while the listing is
    // read may or may not be in it, and must not pass for settled. Read from the
    // coarse clock that stamps file times, not the real-time clock: on a loaded
    // machine the coarse clock can fall more than its two ticks of slack behind,
    // and a change made after the listing would then carry the directory's old
    // time while the listing, timed by the real clock, passed for settled.
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &listing->readAt) != 0) listing->readAt = {};
    // A directory listed again mostly repeats its names in the same order: a
    // name spelled like the one at its place in the listing before takes that
    // one's key (a key depends on the name alone), so its Unicode work is done
    // once a run.
    const Listing* before = at != listings_.end() ? at->second.get() : nullptr;
    size_t place = 0;
    auto repeated = [&](std::string_view name) -> const Listing::Entry* {
      if (before == nullptr || place >= before->entries.size()) return nullptr;
      const Listing::Entry& e = before->entries[place];
      if (before->nameOf(e) != name) return nullptr;
      ++place;
      return &e;
    };
    listing->overLimit = !forEachEntry(
        directoryFd, maximumDirectoryEntries,
        [&](std::string_view name) {
          if (isASCII(name)) {
            // Folding and NFC leave ASCII as its lower case: no Unicode work.
            if (!ValidListedASCIIName(name)) return;
            repeated(name);
            listing->add(asciiLower(name), name);
          } else if (const Listing::Entry* e = repeated(name)) {
            listing->add(before->keyOf(*e), name);
          } else if (std::optional<std::string> key = computedKey(name)) {
            listing->add(*key, name);
          }
        },
        readParentFailed);
    ++listingsRead_;
    // The table is filled only once the whole listing is read, so that an
    // unreadable or oversized directory is refused as such before the table's
    // hash is needed.
    if (!listing->overLimit) listing->index();
    at = listings_.insert_or_assign(id, std::move(listing)).first;
  }
  const Listing& listing = *at->second;
  if (listing.overLimit) errors::Fail(kEntryLimit);
  const Listing::Entry* entry = listing.find(wanted);
  if (entry == nullptr) return false;
  if (entry->shared || listing.nameOf(*entry) != component) throw errors::SentinelError(ErrAmbiguousRoute);
  return true;
}

// ---------------------------------------------------------------------------
// Observation

bool RouteObservation::Complete() const {
  if (route_.empty() || position_ < 0) return false;
  int64_t last = 0;
  for (char c : route_) last += (c == '/');
  if (position_ > last) return false;
  const int64_t count = static_cast<int64_t>(components_.size());
  switch (terminal_) {
    case RouteTerminal::Regular:
      return position_ == last && count == last + 2;
    case RouteTerminal::Missing:
      return count == position_ + 1;
    case RouteTerminal::Unsafe:
      return count == position_ + 2;
    default:
      return false;
  }
}

bool RouteObservation::Equal(const RouteObservation& other) const {
  return Complete() && other.Complete() && route_ == other.route_ && terminal_ == other.terminal_ &&
         position_ == other.position_ && components_ == other.components_;
}

class Walker {
 public:
  static void Set(RouteObservation& o, std::string route, std::vector<RouteComponent> components,
                  RouteTerminal terminal, int64_t position) {
    o.route_ = std::move(route);
    o.components_ = std::move(components);
    o.terminal_ = terminal;
    o.position_ = position;
  }
};

namespace {

RouteComponent componentOf(const struct stat& st) {
  return RouteComponent{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<uint32_t>(st.st_mode)};
}

}  // namespace

namespace {

// The walk; each component is looked up through `listings` when there are any.
File openObserved(int root, std::string_view path, RouteObservation& observation, DirectoryListings* listings) {
  observation = RouteObservation();
  constexpr std::string_view kInvalidRoute = "exact root file route is invalid";
  if (root < 0 || path.empty() || path.front() == '/' || pathidentity::CleanPath(path) != path) {
    errors::Fail(kInvalidRoute);
  }
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t slash = path.find('/', start);
    parts.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (const std::string& p : parts) {
    if (p.empty() || p == "." || p == "..") errors::Fail(kInvalidRoute);
  }

  fsys::Fd current = fsys::ReopenDirectory(root);
  if (!current.valid()) {
    fsys::PassMachineFailure("open exact root file base", errno);
    errors::Fail("open exact root file base");
  }
  struct stat base {};
  if (::fstat(current.get(), &base) != 0) {
    errors::Error inspect = fsys::Failure("inspect exact root file base", errno);
    if (auto closeFailure = closeChecked(current)) throw errors::Error::Join(inspect, *closeFailure);
    throw inspect;
  }
  std::vector<RouteComponent> seen{componentOf(base)};
  struct stat currentStat = base;  // of the directory `current` holds
  const int64_t n = static_cast<int64_t>(parts.size());

  // Closes the current directory and throws its close failure, if any.
  auto closeCurrent = [&]() {
    if (auto closeFailure = closeChecked(current)) throw *closeFailure;
  };

  for (int64_t i = 0; i < n; ++i) {
    const std::string& name = parts[static_cast<size_t>(i)];
    const bool last = i == n - 1;
    bool found = false;
    try {
      found = listings != nullptr ? listings->ExactEntryIn(current.get(), currentStat, name)
                                  : exactDirectoryEntry(current.get(), name);
    } catch (const errors::Error& e) {
      closeCurrent();
      throw;
    }
    if (!found) {
      closeCurrent();
      Walker::Set(observation, std::string(path), seen, RouteTerminal::Missing, i);
      throw errors::SentinelError(ErrNotExist);
    }
    struct stat before {};
    if (::fstatat(current.get(), name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
      int saved = errno;
      closeCurrent();
      if (saved == ENOENT) throw errors::SentinelError(ErrRouteChanged);
      fsys::PassMachineFailure("inspect exact root file route", saved);
      errors::Fail("inspect exact root file route");
    }
    seen.push_back(componentOf(before));
    if (S_ISLNK(before.st_mode) || (!last && !S_ISDIR(before.st_mode)) || (last && !S_ISREG(before.st_mode))) {
      closeCurrent();
      Walker::Set(observation, std::string(path), seen, RouteTerminal::Unsafe, i);
      throw errors::SentinelError(ErrUnsafeRoute);
    }
    int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY);
    fsys::Fd next(::openat(current.get(), name.c_str(), flags, 0));
    if (!next.valid()) {
      int saved = errno;
      closeCurrent();
      if (saved == ENOENT || saved == ELOOP || saved == ENOTDIR) throw errors::SentinelError(ErrRouteChanged);
      fsys::PassMachineFailure("open exact root file route", saved);
      errors::Fail("open exact root file route");
    }
    struct stat after {};
    if (!fsys::StatusOf(next.get(), after, "inspect exact root file route") || !fsys::SameFileAndMode(after, before)) {
      // Both are closed; where both closes fail, the first is reported: a
      // joined text would span two lines, which the diagnostic cannot show.
      std::optional<errors::Error> a = closeChecked(next);
      std::optional<errors::Error> b = closeChecked(current);
      if (a) throw *a;
      if (b) throw *b;
      throw errors::SentinelError(ErrRouteChanged);
    }
    if (int e = current.Close(); e != 0) {
      next.Reset();  // closed too; the current directory's failure is the one reported
      throw cleanupError("raw descriptor", e);
    }
    current = std::move(next);
    currentStat = after;
  }
  Walker::Set(observation, std::string(path), seen, RouteTerminal::Regular, n - 1);
  return File(current.Release(), "exact-root-entry");
}

}  // namespace

File OpenObservedExactRegularFile(int root, std::string_view path, RouteObservation& observation) {
  return openObserved(root, path, observation, nullptr);
}

File OpenObservedExactRegularFile(int root, std::string_view path, RouteObservation& observation,
                                  DirectoryListings& listings) {
  return openObserved(root, path, observation, &listings);
}

}  // namespace corvane::rootpath
