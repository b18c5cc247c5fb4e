/* Preloaded into a job under test to kill it at a chosen file-system call.
 * OMBREL_CRASH_AFTER=N: the process kills itself with SIGKILL just before its N-th
 * write, rename, delete, truncate or sync, counted over all threads.
 * OMBREL_CRASH_COUNT_TO=FILE: the number of such calls is written to FILE at exit. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

static atomic_long calls;
static long crash_at = -1;

__attribute__((constructor)) static void setup(void) {
    const char* at = getenv("OMBREL_CRASH_AFTER");
    if (at) crash_at = atol(at);
}

__attribute__((destructor)) static void report(void) {
    const char* path = getenv("OMBREL_CRASH_COUNT_TO");
    if (!path) return;
    FILE* f = fopen(path, "w");
    if (!f) return;
    fprintf(f, "%ld\n", atomic_load(&calls));
    fclose(f);
}

static void count_call(void) {
    if (atomic_fetch_add(&calls, 1) + 1 == crash_at) raise(SIGKILL);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t write(int fd, const void* buf, size_t n) {
    count_call();
    return NEXT(write)(fd, buf, n);
}
ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    count_call();
    return NEXT(pwrite)(fd, buf, n, off);
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t off) {
    count_call();
    return NEXT(pwrite64)(fd, buf, n, off);
}
int rename(const char* from, const char* to) {
    count_call();
    return NEXT(rename)(from, to);
}
int renameat(int fromdir, const char* from, int todir, const char* to) {
    count_call();
    return NEXT(renameat)(fromdir, from, todir, to);
}
int unlink(const char* path) {
    count_call();
    return NEXT(unlink)(path);
}
int ftruncate(int fd, off_t length) {
    count_call();
    return NEXT(ftruncate)(fd, length);
}
int ftruncate64(int fd, off64_t length) {
    count_call();
    return NEXT(ftruncate64)(fd, length);
}
int fsync(int fd) {
    count_call();
    return NEXT(fsync)(fd);
}
int fdatasync(int fd) {
    count_call();
    return NEXT(fdatasync)(fd);
}
