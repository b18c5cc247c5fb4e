/* SPDX-License-Identifier: GPL-3.0-or-later
 * Preloaded into a job under test to kill it at a chosen file-system call.
 * OMBREL_CRASH_AFTER=N: the process kills itself with SIGKILL just before its N-th
 * write, rename, delete, truncate or sync, counted over all threads.
 * OMBREL_CRASH_COUNT_TO=FILE: the number of such calls is written to FILE at exit.
 * OMBREL_CRASH_SYNCFS_TO=FILE: the numbers of the syncfs calls among them, one a line,
 * are written to FILE at exit (a job that syncs files in batches is killed around each). */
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
enum { kMaxSyncfs = 4096 };
static long syncfs_calls[kMaxSyncfs];
static atomic_int syncfs_count;

__attribute__((constructor)) static void setup(void) {
    const char* at = getenv("OMBREL_CRASH_AFTER");
    if (at) crash_at = atol(at);
}

__attribute__((destructor)) static void report(void) {
    const char* path = getenv("OMBREL_CRASH_COUNT_TO");
    FILE* f = path ? fopen(path, "w") : NULL;
    if (f) {
        fprintf(f, "%ld\n", atomic_load(&calls));
        fclose(f);
    }
    const char* syncs = getenv("OMBREL_CRASH_SYNCFS_TO");
    f = syncs ? fopen(syncs, "w") : NULL;
    if (f) {
        const int n = atomic_load(&syncfs_count);
        for (int i = 0; i < n && i < kMaxSyncfs; ++i)
            fprintf(f, "%ld\n", syncfs_calls[i]);
        fclose(f);
    }
}

static long count_call(void) {
    const long call = atomic_fetch_add(&calls, 1) + 1;
    if (call == crash_at) raise(SIGKILL);
    return call;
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
int syncfs(int fd) {
    const long call = count_call();
    const int slot = atomic_fetch_add(&syncfs_count, 1);
    if (slot < kMaxSyncfs) syncfs_calls[slot] = call;
    return NEXT(syncfs)(fd);
}
int fdatasync(int fd) {
    count_call();
    return NEXT(fdatasync)(fd);
}
