// shim.cpp - LD_PRELOAD fault injector: makes the high-score file's temporary copy fail in chosen ways.
// SPDX-License-Identifier: MIT
//
// glibc's stdio writes through its own internal write(), which no preloaded library can replace, so
// the temporary file is opened here as a cookie stream: stdio buffers and flushes exactly as for a
// plain file, and the cookie's write hook is the one place where the bytes meet the system's write().
// fileno() answers the cookie's descriptor, so that the file can still be synced.
// Settings, from the environment (only the temporary files, maxi.pun.tmp, maxi.pun.tmp.<pid> and
// ultima.rep.tmp.<pid>, are touched):
//   VORN_FAULT_WRITE_AFTER=N  the first N bytes are written, every later write() fails with ENOSPC
//   VORN_FAULT_DIE_AFTER=N    the first N bytes are written, then the process is killed (SIGKILL)
//   VORN_FAULT_CLOSE=1        every byte is written, then close() fails with EIO
//   VORN_FAULT_OPEN=1         opening fails with EROFS
//   VORN_FAULT_RENAME=1       renaming anything onto maxi.pun fails with EIO
//   VORN_FAULT_FSYNC=file     fsync() of a temporary file fails with EIO
//   VORN_FAULT_FSYNC=dir      fsync() of a directory fails with EIO
//   VORN_FAULT_LOCK=1         flock() fails with ENOLCK, as on a file system without locks
//   VORN_FAULT_STOP=1         the process stops itself (SIGSTOP) once it has opened a temporary file
//   VORN_FAULT_LOG=PATH       every write(), fsync(), close() of the temporary file, every rename(),
//                             flock() and unlink() is appended to PATH as a line, pids written "PID";
//                             the lock file's unlink says whether the file was still locked then
#include <algorithm>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace {

const char *base(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

bool named(const char *path, const char *name)
{
    return strcmp(base(path), name) == 0;
}

// The temporary file's name up to its pid: "maxi.pun.tmp" or "ultima.rep.tmp"; "" for other files.
std::string temporaryKind(const char *path)
{
    for (const char *kind : {"maxi.pun.tmp", "ultima.rep.tmp"})
        if (strncmp(base(path), kind, strlen(kind)) == 0)
            return kind;
    return "";
}

bool temporary(const char *path)
{
    return !temporaryKind(path).empty();
}

// The file's name with a temporary file's pid written as "PID", so that logs compare across runs.
std::string shown(const char *path)
{
    std::string n = base(path), kind = temporaryKind(path);
    if (!kind.empty() && n.size() > kind.size() + 1)
        n = kind + ".PID";
    return n;
}

std::string fdName(int fd)
{
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0)
        return "";
    target[n] = 0;
    return target;
}

long setting(const char *name)
{
    const char *v = getenv(name);
    return v != nullptr && *v != 0 ? strtol(v, nullptr, 10) : -1;
}

bool settingIs(const char *name, const char *value)
{
    const char *v = getenv(name);
    return v != nullptr && strcmp(v, value) == 0;
}

void logCall(const std::string &line)
{
    const char *path = getenv("VORN_FAULT_LOG");
    if (path == nullptr || *path == 0)
        return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::string l = line + "\n";
    ssize_t n = write(fd, l.data(), l.size());
    (void)n;
    close(fd);
}

// The cookie streams open now, with their descriptors, for fileno().
struct Open {
    FILE *f;
    int fd;
};
Open opened[8];

struct Cookie {
    int fd;
    long written;
    long writeAfter, dieAfter;
    bool failClose;
    std::string kind; // of temporary file, for the log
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
    logCall("write " + std::to_string(done));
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
    for (Open &o : opened)
        if (o.f != nullptr && o.fd == k->fd)
            o = Open{nullptr, -1};
    int r = close(k->fd);
    bool fail = k->failClose;
    logCall("close " + k->kind);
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
    if (!temporary(path) || strchr(mode, 'w') == nullptr)
        return real(path, mode);
    if (setting("VORN_FAULT_OPEN") == 1) {
        errno = EROFS;
        return nullptr;
    }
    Cookie k{-1,
             0,
             setting("VORN_FAULT_WRITE_AFTER"),
             setting("VORN_FAULT_DIE_AFTER"),
             setting("VORN_FAULT_CLOSE") == 1,
             temporaryKind(path)};
    if (k.writeAfter < 0 && k.dieAfter < 0 && !k.failClose && getenv("VORN_FAULT_LOG") == nullptr) {
        FILE *f = real(path, mode);
        if (f != nullptr && setting("VORN_FAULT_STOP") == 1)
            raise(SIGSTOP);
        return f;
    }
    // "x": created exclusively, as fopen itself would.
    int exclusive = strchr(mode, 'x') != nullptr ? O_EXCL : 0;
    k.fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | exclusive, 0666);
    if (k.fd < 0)
        return nullptr;
    cookie_io_functions_t io{nullptr, cookieWrite, nullptr, cookieClose};
    Cookie *heap = new Cookie(k);
    FILE *f = fopencookie(heap, mode, io);
    if (f == nullptr) {
        close(k.fd);
        delete heap;
        return f;
    }
    for (Open &o : opened)
        if (o.f == nullptr) {
            o = Open{f, k.fd};
            break;
        }
    logCall(std::string("open ") + shown(path));
    return f;
}

// Whether someone holds the lock of the file: a second exclusive lock on a new open of it is refused.
bool locked(const char *path)
{
    typedef int (*FlockFn)(int, int);
    static FlockFn real = reinterpret_cast<FlockFn>(dlsym(RTLD_NEXT, "flock"));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = real(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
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
    logCall("rename " + shown(from) + " " + shown(to));
    if (setting("VORN_FAULT_RENAME") == 1 && named(to, "maxi.pun")) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

int fileno(FILE *f)
{
    typedef int (*FilenoFn)(FILE *);
    static FilenoFn real = reinterpret_cast<FilenoFn>(dlsym(RTLD_NEXT, "fileno"));
    for (const Open &o : opened)
        if (o.f == f && f != nullptr)
            return o.fd;
    return real(f);
}

int fsync(int fd)
{
    typedef int (*FsyncFn)(int);
    static FsyncFn real = reinterpret_cast<FsyncFn>(dlsym(RTLD_NEXT, "fsync"));
    struct stat st;
    bool dir = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    std::string name = fdName(fd);
    bool temp = !dir && temporary(name.c_str());
    logCall("fsync " + (dir ? std::string("directory") : shown(name.c_str())));
    if ((dir && settingIs("VORN_FAULT_FSYNC", "dir")) || (temp && settingIs("VORN_FAULT_FSYNC", "file"))) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

int flock(int fd, int op)
{
    typedef int (*FlockFn)(int, int);
    static FlockFn real = reinterpret_cast<FlockFn>(dlsym(RTLD_NEXT, "flock"));
    logCall("flock " + shown(fdName(fd).c_str()) + ((op & LOCK_EX) != 0 ? " exclusive" : " other"));
    if (setting("VORN_FAULT_LOCK") == 1) {
        errno = ENOLCK;
        return -1;
    }
    return real(fd, op);
}

int unlink(const char *path)
{
    typedef int (*UnlinkFn)(const char *);
    static UnlinkFn real = reinterpret_cast<UnlinkFn>(dlsym(RTLD_NEXT, "unlink"));
    std::string line = "unlink " + shown(path);
    // A lock file removed after it was let go may already be another game's lock.
    if (named(path, "maxi.pun.lock") && getenv("VORN_FAULT_LOG") != nullptr)
        line += locked(path) ? " while locked" : " after unlocking";
    logCall(line);
    return real(path);
}

}  // extern "C"
