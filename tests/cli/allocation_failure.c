/* Preloaded into the corvane process by allocation_failure.py: the C library's
   allocation functions fail as they do when the machine has no memory left.

   CORVANE_FAIL_ALLOCATION=n    the n-th allocation of the process (counted from
                                1 over malloc, calloc, realloc and the aligned
                                forms) returns NULL with ENOMEM;
   CORVANE_FAIL_LATER=1         so does every allocation after it;
   CORVANE_ALLOCATION_COUNT=fd  at exit, the number of allocations made is
                                written to that descriptor as decimal text.

   The real functions are glibc's own entry points, so that looking them up
   allocates nothing. The counter is not atomic: the few helper threads of the
   process may blur which allocation is the n-th, never whether one fails. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_memalign(size_t, size_t);

static long failAt = -1;  /* -1: not read yet; 0: never */
static int failLater = 0;
static long made = 0;

static long envNumber(const char *name) {
  const char *text = getenv(name);
  if (text == NULL) return 0;
  long n = 0;
  for (; *text >= '0' && *text <= '9'; ++text) n = n * 10 + (*text - '0');
  return n;
}

/* True when this allocation is to fail. */
static int failing(void) {
  if (failAt < 0) {
    failAt = 0;  /* getenv allocates nothing, but keep a nested call from reading twice */
    failLater = envNumber("CORVANE_FAIL_LATER") != 0;
    failAt = envNumber("CORVANE_FAIL_ALLOCATION");
  }
  ++made;
  if (failAt == 0) return 0;
  if (made == failAt || (failLater && made > failAt)) {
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

__attribute__((destructor)) static void reportCount(void) {
  long fd = envNumber("CORVANE_ALLOCATION_COUNT");
  if (fd <= 0) return;
  char text[32];
  int at = (int)sizeof text;
  long n = made;
  do {
    text[--at] = (char)('0' + n % 10);
    n /= 10;
  } while (n > 0);
  if (write((int)fd, text + at, sizeof text - (size_t)at) < 0) return;
}
