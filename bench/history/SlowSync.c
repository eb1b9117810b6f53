/* A preload shim for benchmarks: every fsync and fdatasync waits a fixed
 * time (SLOWSYNC_DELAY_US, default none) after the real call, as on an
 * ordinary disk or a file server, and is counted. The count of a process is
 * appended to SLOWSYNC_COUNT_FILE at its exit (git and RCS run as processes
 * of their own); a process that loads the shim reads its own count with
 * slowsync_count(). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long g_count;
static long g_delayUs = -1;

long slowsync_count(void) {
  return __atomic_load_n(&g_count, __ATOMIC_RELAXED);
}

static void Delay(void) {
  __atomic_add_fetch(&g_count, 1, __ATOMIC_RELAXED);
  if (g_delayUs < 0) {
    const char* e = getenv("SLOWSYNC_DELAY_US");
    g_delayUs = e ? atol(e) : 0;
  }
  if (g_delayUs > 0) {
    struct timespec ts = {g_delayUs / 1000000, (g_delayUs % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real)
    real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  int rc = real(fd);
  Delay();
  return rc;
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real)
    real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  int rc = real(fd);
  Delay();
  return rc;
}

__attribute__((destructor)) static void Report(void) {
  const char* path = getenv("SLOWSYNC_COUNT_FILE");
  if (!path || !g_count)
    return;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  char line[32];
  int n = snprintf(line, sizeof line, "%ld\n", g_count);
  if (write(fd, line, (size_t)n) < 0) {
  }
  close(fd);
}
