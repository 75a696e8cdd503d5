/* Kill points for crash_safety.py, preloaded into the corvane process.

   Every mutating call of the process, in every thread, goes through one of the
   wrappers below. Each call is named by its system call and the route it
   changes (the descriptor's or the directory descriptor's path joined with the
   name, the root and 64-digit identities written as placeholders), and numbered
   by how often that name occurred before, so a point names the same call in
   every run whichever thread of a pool makes it.

   CRASH_POINTS_LOG=file   append "tid<TAB>point<TAB>occurrence" for each call
   CRASH_POINTS_KILL=point and CRASH_POINTS_AT=occurrence
                           end the process with SIGKILL on entry to that call
   CRASH_POINTS_ROOT=path  the repository root, written as <root> */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

/* Interposes on the C library's file calls: a wrapper records the call through point, then
   forwards it with the same arguments to the next definition of that name. point builds a key from
   the call name and its paths, counts it in one process-wide table under a mutex, logs it and may
   end the process. The record comes before the real call, so a kill leaves that change unmade. A
   log line therefore shows that a call was entered, not that it succeeded. */
#define MAX_POINTS 8192
#define POINT_BYTES 600

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
/* Entries 0 to used - 1 are filled, and counts[i] belongs to names[i]. Both arrays and used are
   touched only with the lock held. */
static char names[MAX_POINTS][POINT_BYTES];
static int counts[MAX_POINTS];
static int used;

/* Reads the path behind a descriptor from its link under /proc/self. AT_FDCWD is a marker with no
   entry in the fd directory, so the link of the working directory is read for it. */
static void fdPath(int fd, char* out, size_t size) {
  char link[64];
  if (fd == AT_FDCWD) {
    snprintf(link, sizeof link, "/proc/self/cwd");
  } else {
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  }
  ssize_t n = readlink(link, out, size - 1);
  /* The link of a pipe or socket reads like pipe:[4711], with a number that differs between runs,
     so a target without a leading slash becomes the fixed word fd. */
  if (n < 0 || out[0] != '/') n = snprintf(out, size, "fd");
  /* readlink adds no terminator; the size - 1 above keeps a byte for it. */
  out[n] = '\0';
}

/* Writes `route` with the root and any 64 hexadecimal digits replaced. */
static void normalise(const char* route, char* out, size_t size) {
  const char* root = getenv("CRASH_POINTS_ROOT");
  size_t rootLength = root ? strlen(root) : 0;
  size_t o = 0;
  /* The longest placeholder needs 6 characters and a terminator, so stopping 8 short of size keeps
     snprintf from cutting it and o inside out. With 600 bytes the last step starts at 591 at most
     and ends at 597 at most. */
  for (size_t i = 0; route[i] && o + 8 < size;) {
    /* The length test keeps an unset or empty root from matching at every position without moving
       i forward. */
    if (rootLength && strncmp(route + i, root, rootLength) == 0) {
      o += (size_t)snprintf(out + o, size - o, "<root>");
      i += rootLength;
      continue;
    }
    size_t hex = 0;
    while (hex < 64 &&
           ((route[i + hex] >= '0' && route[i + hex] <= '9') || (route[i + hex] >= 'a' && route[i + hex] <= 'f')))
      ++hex;
    /* A shorter run is copied character by character. Of a run of 70 digits, the first 64 become
       the placeholder and the other 6 follow it. */
    if (hex == 64) {
      o += (size_t)snprintf(out + o, size - o, "<hex>");
      i += 64;
      continue;
    }
    out[o++] = route[i++];
  }
  out[o] = '\0';
}

/* A NULL name means the descriptor itself is the object. The second path is used when fd2 is not
   -1 or name2 is given; AT_FDCWD is negative but not -1, so rename can pass it. */
static void point(const char* call, int fd, const char* name, int fd2, const char* name2) {
  char a[4096], b[4096], route[9000], key[POINT_BYTES];
  fdPath(fd, a, sizeof a);
  size_t n = strlen(a);
  if (name) snprintf(a + n, sizeof a - n, "/%s", name);
  route[0] = '\0';
  if (fd2 != -1 || name2) {
    fdPath(fd2, b, sizeof b);
    n = strlen(b);
    if (name2) snprintf(b + n, sizeof b - n, "/%s", name2);
    snprintf(route, sizeof route, "%s %s -> %s", call, a, b);
  } else {
    snprintf(route, sizeof route, "%s %s", call, a);
  }
  normalise(route, key, sizeof key);

  /* Held until after the kill test, so numbering and logging are one step and the lines of one
     point appear in rising order of occurrence. */
  pthread_mutex_lock(&lock);
  int i = 0;
  while (i < used && strcmp(names[i], key) != 0) ++i;
  if (i == used && used < MAX_POINTS) {
    snprintf(names[used], POINT_BYTES, "%s", key);
    counts[used++] = 0;
  }
  /* Occurrences start at 1, since a new key enters with 0 and is raised here. When the table is
     full, an unknown key leaves i at MAX_POINTS and is logged with 0. */
  int occurrence = i < MAX_POINTS ? ++counts[i] : 0;
  const char* log = getenv("CRASH_POINTS_LOG");
  if (log) {
    char line[POINT_BYTES + 64];
    int length = snprintf(line, sizeof line, "%ld\t%s\t%d\n", (long)syscall(SYS_gettid), key, occurrence);
    /* Raw system calls bypass the wrappers below; open or write would enter point again and wait
       for the lock this thread already holds. */
    int out = (int)syscall(SYS_open, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (out >= 0) {
      syscall(SYS_write, out, line, (size_t)length);
      syscall(SYS_close, out);
    }
  }
  const char* kill = getenv("CRASH_POINTS_KILL");
  const char* at = getenv("CRASH_POINTS_AT");
  /* The wanted point is compared with the normalised key, so it has to be spelled as in the log.
     With AT=2 the first such call passes and the second dies here, after its log line is written. */
  if (kill && at && strcmp(kill, key) == 0 && atoi(at) == occurrence) syscall(SYS_kill, getpid(), SIGKILL);
  pthread_mutex_unlock(&lock);
}

/* Looks the function up once per wrapper and keeps it in a static pointer. RTLD_NEXT skips this
   library; calling fn by name would come straight back to the wrapper. */
#define REAL(ret, fn, ...)         \
  static ret (*real)(__VA_ARGS__); \
  if (!real) real = (ret(*)(__VA_ARGS__))dlsym(RTLD_NEXT, #fn)

ssize_t write(int fd, const void* data, size_t size) {
  REAL(ssize_t, write, int, const void*, size_t);
  point("write", fd, NULL, -1, NULL);
  return real(fd, data, size);
}
ssize_t writev(int fd, const struct iovec* iov, int count) {
  REAL(ssize_t, writev, int, const struct iovec*, int);
  point("writev", fd, NULL, -1, NULL);
  return real(fd, iov, count);
}
ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  REAL(ssize_t, pwrite, int, const void*, size_t, off_t);
  point("pwrite", fd, NULL, -1, NULL);
  return real(fd, data, size, offset);
}
/* A flush changes no path, but counting it gives a kill point between a write and its flush. */
int fsync(int fd) {
  REAL(int, fsync, int);
  point("fsync", fd, NULL, -1, NULL);
  return real(fd);
}
int fdatasync(int fd) {
  REAL(int, fdatasync, int);
  point("fdatasync", fd, NULL, -1, NULL);
  return real(fd);
}
int fchmod(int fd, mode_t mode) {
  REAL(int, fchmod, int, mode_t);
  point("fchmod", fd, NULL, -1, NULL);
  return real(fd, mode);
}
int fchmodat(int dir, const char* name, mode_t mode, int flags) {
  REAL(int, fchmodat, int, const char*, mode_t, int);
  point("fchmodat", dir, name, -1, NULL);
  return real(dir, name, mode, flags);
}
int ftruncate(int fd, off_t length) {
  REAL(int, ftruncate, int, off_t);
  point("ftruncate", fd, NULL, -1, NULL);
  return real(fd, length);
}
int flock(int fd, int operation) {
  REAL(int, flock, int, int);
  point("flock", fd, NULL, -1, NULL);
  return real(fd, operation);
}
int mkdirat(int dir, const char* name, mode_t mode) {
  REAL(int, mkdirat, int, const char*, mode_t);
  point("mkdirat", dir, name, -1, NULL);
  return real(dir, name, mode);
}
/* Recorded under the name of the at-form, so mkdir and mkdirat on the working directory share one
   key and one count. */
int mkdir(const char* name, mode_t mode) {
  REAL(int, mkdir, const char*, mode_t);
  point("mkdirat", AT_FDCWD, name, -1, NULL);
  return real(name, mode);
}
int unlinkat(int dir, const char* name, int flags) {
  REAL(int, unlinkat, int, const char*, int);
  point("unlinkat", dir, name, -1, NULL);
  return real(dir, name, flags);
}
int unlink(const char* name) {
  REAL(int, unlink, const char*);
  point("unlinkat", AT_FDCWD, name, -1, NULL);
  return real(name);
}
/* Shares its key with unlink, so removing a file and later a directory of the same path counts as
   occurrences 1 and 2. */
int rmdir(const char* name) {
  REAL(int, rmdir, const char*);
  point("unlinkat", AT_FDCWD, name, -1, NULL);
  return real(name);
}
int renameat(int from, const char* oldName, int to, const char* newName) {
  REAL(int, renameat, int, const char*, int, const char*);
  point("renameat", from, oldName, to, newName);
  return real(from, oldName, to, newName);
}
/* Keeps its own name in the key, apart from renameat; the flags are not part of it. */
int renameat2(int from, const char* oldName, int to, const char* newName, unsigned flags) {
  REAL(int, renameat2, int, const char*, int, const char*, unsigned);
  point("renameat2", from, oldName, to, newName);
  return real(from, oldName, to, newName, flags);
}
int rename(const char* oldName, const char* newName) {
  REAL(int, rename, const char*, const char*);
  point("renameat", AT_FDCWD, oldName, AT_FDCWD, newName);
  return real(oldName, newName);
}
int linkat(int from, const char* oldName, int to, const char* newName, int flags) {
  REAL(int, linkat, int, const char*, int, const char*, int);
  point("linkat", from, oldName, to, newName);
  return real(from, oldName, to, newName, flags);
}
int symlinkat(const char* target, int dir, const char* name) {
  REAL(int, symlinkat, const char*, int, const char*);
  point("symlinkat", dir, name, -1, NULL);
  return real(target, dir, name);
}
/* Opening with O_CREAT may create a name (and O_TMPFILE a file); other opens
   change nothing. O_TMPFILE carries the O_DIRECTORY bit, so it is compared whole. */
static int mayCreate(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }
int openat(int dir, const char* name, int flags, ...) {
  REAL(int, openat, int, const char*, int, ...);
  mode_t mode = 0;
  /* The caller passes a mode only with these flags, so reading the argument otherwise would be
     undefined. */
  if (mayCreate(flags)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
    point("openat-create", dir, name, -1, NULL);
  }
  return real(dir, name, flags, mode);
}
/* Both names run the same body, so calls through either are counted together. */
int openat64(int dir, const char* name, int flags, ...) __attribute__((alias("openat")));
int open(const char* name, int flags, ...) {
  REAL(int, open, const char*, int, ...);
  mode_t mode = 0;
  if (mayCreate(flags)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
    point("openat-create", AT_FDCWD, name, -1, NULL);
  }
  return real(name, flags, mode);
}
int open64(const char* name, int flags, ...) __attribute__((alias("open")));
