/* Writes files durably the minimal way: for each "<source> <target>" pair read
 * from standard input, copy the source's bytes to a temporary name beside the
 * target, fsync it, rename it into place and fsync the folder. Folders on the
 * way are made as needed. */
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void makeParents(char *path) {
  for (char *p = path + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    mkdir(path, 0755);
    *p = '/';
  }
}

int main(void) {
  static char buffer[1 << 20];
  char source[4096], target[4096];
  while (scanf("%4095s %4095s", source, target) == 2) {
    makeParents(target);
    char temp[4200];
    snprintf(temp, sizeof temp, "%s.tmp", target);
    int in = open(source, O_RDONLY), out = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) return 1;
    for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) {
      if (write(out, buffer, (size_t)n) != n) return 1;
    }
    if (fsync(out) != 0 || close(out) != 0 || close(in) != 0 || rename(temp, target) != 0) return 1;
    char folder[4096];
    strcpy(folder, target);
    int dir = open(dirname(folder), O_RDONLY | O_DIRECTORY);
    if (dir < 0 || fsync(dir) != 0 || close(dir) != 0) return 1;
  }
  return 0;
}
