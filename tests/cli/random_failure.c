/* Preloaded into the corvane process by random_failure.py: the operating
   system's random source fails, as getrandom does on a machine whose entropy
   device is gone (EIO). */
#define _GNU_SOURCE
#include <errno.h>
#include <sys/types.h>

ssize_t getrandom(void *buf, size_t len, unsigned flags) {
  (void)buf;
  (void)len;
  (void)flags;
  errno = EIO;
  return -1;
}
