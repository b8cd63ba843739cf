// Preloaded into a program, sends it SIGKILL just before its N-th file step inside one folder:
// an open, write, fsync, fdatasync, link or rename of a path or descriptor under
// QUORVEL_KILL_FOLDER, N being QUORVEL_KILL_AT (unset or 0: never, only counted). At exit the
// count of steps is written to QUORVEL_KILL_COUNT, so a trial knows how many points there are.
// Its own definitions of open and the others: not the checking inline wrappers.
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum { kMaxDescriptors = 4096 };

static unsigned char watched[kMaxDescriptors];  // descriptors opened under the folder
static long steps;

static int Under(const char* path) {
    const char* folder = getenv("QUORVEL_KILL_FOLDER");
    return folder != NULL && path != NULL && strncmp(path, folder, strlen(folder)) == 0;
}

static void Step(void) {
    const char* at = getenv("QUORVEL_KILL_AT");
    if (++steps == (at != NULL ? atol(at) : 0)) kill(getpid(), SIGKILL);
}

static void StepIfWatched(int fd) {
    if (fd >= 0 && fd < kMaxDescriptors && watched[fd]) Step();
}

static void Watch(int fd, int under) {
    if (fd >= 0 && fd < kMaxDescriptors) watched[fd] = (unsigned char)under;
}

__attribute__((destructor)) static void WriteCount(void) {
    const char* file = getenv("QUORVEL_KILL_COUNT");
    if (file == NULL) return;
    FILE* out = fopen(file, "w");
    if (out == NULL) return;
    fprintf(out, "%ld\n", steps);
    fclose(out);
}

// The C library's own function of that name, looked up once.
#define NEXT(name)                        \
    static __typeof__(name)* next_##name; \
    if (next_##name == NULL) next_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

static mode_t ModeOf(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

static int OpenAt(int dirfd, const char* path, int flags, mode_t mode) {
    NEXT(openat);
    // Relative names are the program's own folder's: only absolute paths are watched.
    const int under = Under(path);
    if (under) Step();
    const int fd = next_openat(dirfd, path, flags, mode);
    Watch(fd, under);
    return fd;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenAt(AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenAt(AT_FDCWD, path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenAt(dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenAt(dirfd, path, flags, mode);
}
int __open_2(const char* path, int flags) {
    return OpenAt(AT_FDCWD, path, flags, 0);
}
int __open64_2(const char* path, int flags) {
    return OpenAt(AT_FDCWD, path, flags, 0);
}

int close(int fd) {
    NEXT(close);
    Watch(fd, 0);
    return next_close(fd);
}

ssize_t write(int fd, const void* data, size_t size) {
    NEXT(write);
    StepIfWatched(fd);
    return next_write(fd, data, size);
}

int fsync(int fd) {
    NEXT(fsync);
    StepIfWatched(fd);
    return next_fsync(fd);
}

int fdatasync(int fd) {
    NEXT(fdatasync);
    StepIfWatched(fd);
    return next_fdatasync(fd);
}

int link(const char* from, const char* to) {
    NEXT(link);
    if (Under(to)) Step();
    return next_link(from, to);
}

int linkat(int fromdir, const char* from, int todir, const char* to, int flags) {
    NEXT(linkat);
    if (Under(to)) Step();
    return next_linkat(fromdir, from, todir, to, flags);
}

int rename(const char* from, const char* to) {
    NEXT(rename);
    if (Under(to)) Step();
    return next_rename(from, to);
}

int renameat(int fromdir, const char* from, int todir, const char* to) {
    NEXT(renameat);
    if (Under(to)) Step();
    return next_renameat(fromdir, from, todir, to);
}

int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags) {
    NEXT(renameat2);
    if (Under(to)) Step();
    return next_renameat2(fromdir, from, todir, to, flags);
}
