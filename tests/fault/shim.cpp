// shim.cpp - LD_PRELOAD fault injector: makes the high-score file's temporary copy fail in chosen ways.
// SPDX-License-Identifier: MIT
//
// glibc's stdio writes through its own internal write(), which no preloaded library can replace, so
// the temporary file is opened here as a cookie stream: stdio buffers and flushes exactly as for a
// plain file, and the cookie's write hook is the one place where the bytes meet the system's write().
// Settings, from the environment (only files named maxi.pun.tmp are touched):
//   VORN_FAULT_WRITE_AFTER=N  the first N bytes are written, every later write() fails with ENOSPC
//   VORN_FAULT_DIE_AFTER=N    the first N bytes are written, then the process is killed (SIGKILL)
//   VORN_FAULT_CLOSE=1        every byte is written, then close() fails with EIO
//   VORN_FAULT_OPEN=1         opening fails with EROFS
//   VORN_FAULT_RENAME=1       renaming anything onto maxi.pun fails with EIO
#include <algorithm>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool named(const char *path, const char *name)
{
    const char *slash = strrchr(path, '/');
    return strcmp(slash != nullptr ? slash + 1 : path, name) == 0;
}

long setting(const char *name)
{
    const char *v = getenv(name);
    return v != nullptr && *v != 0 ? strtol(v, nullptr, 10) : -1;
}

struct Cookie {
    int fd;
    long written;
    long writeAfter, dieAfter;
    bool failClose;
};

ssize_t cookieWrite(void *c, const char *buf, size_t size)
{
    Cookie *k = static_cast<Cookie *>(c);
    long limit = k->writeAfter >= 0 ? k->writeAfter : k->dieAfter;
    size_t allowed = size;
    if (limit >= 0)
        allowed = k->written >= limit ? 0 : std::min(size, static_cast<size_t>(limit - k->written));
    size_t done = 0;
    while (done < allowed) {
        ssize_t n = write(k->fd, buf + done, allowed - done);
        if (n <= 0)
            return static_cast<ssize_t>(done);
        done += static_cast<size_t>(n);
    }
    k->written += static_cast<long>(done);
    if (done < size) {
        if (k->dieAfter >= 0)
            kill(getpid(), SIGKILL);
        errno = ENOSPC;
    }
    // A count short of size is stdio's sign of a failed write.
    return static_cast<ssize_t>(done);
}

int cookieClose(void *c)
{
    Cookie *k = static_cast<Cookie *>(c);
    int r = close(k->fd);
    bool fail = k->failClose;
    delete k;
    if (fail) {
        errno = EIO;
        return -1;
    }
    return r;
}

typedef FILE *(*FopenFn)(const char *, const char *);

FILE *openFaulty(FopenFn real, const char *path, const char *mode)
{
    if (!named(path, "maxi.pun.tmp") || strchr(mode, 'w') == nullptr)
        return real(path, mode);
    if (setting("VORN_FAULT_OPEN") == 1) {
        errno = EROFS;
        return nullptr;
    }
    Cookie k{-1, 0, setting("VORN_FAULT_WRITE_AFTER"), setting("VORN_FAULT_DIE_AFTER"),
             setting("VORN_FAULT_CLOSE") == 1};
    if (k.writeAfter < 0 && k.dieAfter < 0 && !k.failClose)
        return real(path, mode);
    k.fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (k.fd < 0)
        return nullptr;
    cookie_io_functions_t io{nullptr, cookieWrite, nullptr, cookieClose};
    Cookie *heap = new Cookie(k);
    FILE *f = fopencookie(heap, mode, io);
    if (f == nullptr) {
        close(k.fd);
        delete heap;
    }
    return f;
}

}  // namespace

extern "C" {

FILE *fopen(const char *path, const char *mode)
{
    static FopenFn real = reinterpret_cast<FopenFn>(dlsym(RTLD_NEXT, "fopen"));
    return openFaulty(real, path, mode);
}

FILE *fopen64(const char *path, const char *mode)
{
    static FopenFn real = reinterpret_cast<FopenFn>(dlsym(RTLD_NEXT, "fopen64"));
    return openFaulty(real, path, mode);
}

int rename(const char *from, const char *to)
{
    typedef int (*RenameFn)(const char *, const char *);
    static RenameFn real = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "rename"));
    if (setting("VORN_FAULT_RENAME") == 1 && named(to, "maxi.pun")) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

}  // extern "C"
