/* Preloaded into the corvane process by the allocation-failure tests: the C
   library's allocation functions fail as they do when the machine has no memory
   left, and the process's allocations are counted and, on request, traced.

   CORVANE_FAIL_ALLOCATION=n    the n-th allocation of the process (counted from
                                1 over malloc, calloc, realloc and the aligned
                                forms) returns NULL with ENOMEM;
   CORVANE_FAIL_LATER=1         so does every allocation after it;
   CORVANE_ALLOCATION_RECORD=fd a file of at least RECORD_HEADER longs, mapped
                                shared, where the counts below are kept as the
                                process runs (so they hold however it ends):
     [0] allocations made
     [1] allocations made before the first byte written to standard output
         (write or writev on descriptor 1), or -1 when none was written
     [2] allocations made before main
     [3] the load bias of the executable
     [4] the return addresses kept of each allocation (FRAMES, or 0)
     [5] the allocations whose return addresses the file has room for
   CORVANE_ALLOCATION_FRAMES=1  the return addresses of each allocation's stack,
                                innermost first and padded with zeros, follow
                                the header, FRAMES to an allocation.

   The real functions are glibc's own entry points, so that looking them up
   allocates nothing. What the library does for itself (looking up the real
   start of the program, loading the unwinder) is neither counted nor failed,
   so an allocation has the same number whether or not it is traced. The
   counter is not atomic: the few helper threads of the process may blur which
   allocation is the n-th, never whether one fails. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#define RECORD_HEADER 8
#define FRAMES 12

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_memalign(size_t, size_t);

static long failAt = -1; /* -1: not read yet; 0: never */
static int failLater = 0;
static long made = 0;
static volatile long *record = NULL;
static long recordCapacity = 0;
static int tracing = 0;
static int inShim = 0; /* the library's own allocations are not the program's */
static unsigned long shimStart = 0, shimEnd = 0; /* this library's code, left out of the traces */

static long envNumber(const char *name) {
  const char *text = getenv(name);
  if (text == NULL) return 0;
  long n = 0;
  for (; *text >= '0' && *text <= '9'; ++text) n = n * 10 + (*text - '0');
  return n;
}

static int bias(struct dl_phdr_info *info, size_t size, void *out) {
  (void)size;
  *(long *)out = (long)info->dlpi_addr; /* the first object listed is the executable */
  return 1;
}

static void trace(long n);

static int ownCode(struct dl_phdr_info *info, size_t size, void *out) {
  (void)size;
  (void)out;
  unsigned long self = (unsigned long)&trace;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
    unsigned long start = info->dlpi_addr + ph->p_vaddr;
    if (ph->p_type == PT_LOAD && self >= start && self < start + ph->p_memsz) {
      shimStart = start;
      shimEnd = start + ph->p_memsz;
      return 1;
    }
  }
  return 0;
}

static void setUp(void) {
  failAt = 0; /* getenv allocates nothing, but keep a nested call from reading twice */
  failLater = envNumber("CORVANE_FAIL_LATER") != 0;
  failAt = envNumber("CORVANE_FAIL_ALLOCATION");
  const char *fdText = getenv("CORVANE_ALLOCATION_RECORD");
  if (fdText == NULL) return;
  int fd = (int)envNumber("CORVANE_ALLOCATION_RECORD");
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < (off_t)(RECORD_HEADER * sizeof(long))) return;
  void *p = mmap(NULL, (size_t)st.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return;
  record = p;
  record[1] = -1;
  long loadBias = 0;
  dl_iterate_phdr(bias, &loadBias);
  record[3] = loadBias;
  if (envNumber("CORVANE_ALLOCATION_FRAMES") != 0) {
    tracing = 1;
    recordCapacity = ((long)st.st_size / (long)sizeof(long) - RECORD_HEADER) / FRAMES;
    record[4] = FRAMES;
    record[5] = recordCapacity;
    dl_iterate_phdr(ownCode, NULL);
    void *warm[2];
    ++inShim;
    backtrace(warm, 2); /* loads the unwinder now, uncounted */
    --inShim;
  }
}

static __attribute__((noinline)) void trace(long n) {
  if (n > recordCapacity) return;
  void *frames[FRAMES + 4];
  ++inShim;
  int got = backtrace(frames, FRAMES + 4);
  --inShim;
  volatile long *slot = record + RECORD_HEADER + (n - 1) * FRAMES;
  int at = 0;
  while (at < got && (unsigned long)frames[at] >= shimStart && (unsigned long)frames[at] < shimEnd) ++at;
  for (int i = 0; i < FRAMES; ++i, ++at) slot[i] = at < got ? (long)frames[at] : 0;
}

/* True when this allocation is to fail. */
static int failing(void) {
  if (inShim) return 0;
  if (failAt < 0) setUp();
  long n = ++made;
  if (record != NULL) {
    record[0] = n;
    if (tracing) trace(n);
  }
  if (failAt == 0) return 0;
  if (n == failAt || (failLater && n > failAt)) {
    errno = ENOMEM;
    return 1;
  }
  return 0;
}

void *malloc(size_t size) { return failing() ? NULL : __libc_malloc(size); }
void *calloc(size_t n, size_t size) { return failing() ? NULL : __libc_calloc(n, size); }
void *realloc(void *p, size_t size) {
  if (p != NULL && size == 0) return __libc_realloc(p, size); /* a free, not an allocation */
  return failing() ? NULL : __libc_realloc(p, size);
}
void *memalign(size_t alignment, size_t size) { return failing() ? NULL : __libc_memalign(alignment, size); }
void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void **out, size_t alignment, size_t size) {
  if (failing()) return ENOMEM;
  void *p = __libc_memalign(alignment, size);
  if (p == NULL) return ENOMEM;
  *out = p;
  return 0;
}

/* Notes the allocation count at the first byte written to standard output. The
   calls go straight to the kernel, so that nothing here allocates or is named. */
static void noteOutput(int fd, size_t bytes) {
  if (fd != 1 || bytes == 0) return;
  if (failAt < 0) setUp();
  if (record != NULL && record[1] < 0) record[1] = made;
}

ssize_t write(int fd, const void *data, size_t size) {
  noteOutput(fd, size);
  return syscall(SYS_write, fd, data, size);
}

ssize_t writev(int fd, const struct iovec *iov, int count) {
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += iov[i].iov_len;
  noteOutput(fd, bytes);
  return syscall(SYS_writev, fd, iov, count);
}

/* Notes the allocation count when main begins: the allocations before it are
   those of the tables built at start-up. */
typedef int (*MainFunction)(int, char **, char **);
static MainFunction programMain;

static int countedMain(int argc, char **argv, char **envp) {
  if (failAt < 0) setUp();
  if (record != NULL) record[2] = made;
  return programMain(argc, argv, envp);
}

int __libc_start_main(MainFunction main, int argc, char **argv, void (*init)(void), void (*fini)(void),
                      void (*rtldFini)(void), void *stackEnd) {
  ++inShim;
  int (*real)(MainFunction, int, char **, void (*)(void), void (*)(void), void (*)(void), void *) =
      (int (*)(MainFunction, int, char **, void (*)(void), void (*)(void), void (*)(void), void *))dlsym(
          RTLD_NEXT, "__libc_start_main");
  --inShim;
  programMain = main;
  return real(countedMain, argc, argv, init, fini, rtldFini, stackEnd);
}
