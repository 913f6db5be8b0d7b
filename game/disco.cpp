// disco.cpp - the file-system calls a safe save needs beyond the C library: one small function each, POSIX and Win32.
// SPDX-License-Identifier: MIT
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "vorn.h"

void nombreTemporalDe(char nombre[TAM_TEMPORAL], const char *base, unsigned long pid)
{
    snprintf(nombre, TAM_TEMPORAL, "%s.%lu", base, pid);
}

void nombreTemporal(char nombre[TAM_TEMPORAL], unsigned long pid)
{
    nombreTemporalDe(nombre, ARCHIVO_MAXI_TMP, pid);
}

// The process id in a temporary file's name, or 0 when the name is not one of ours.
unsigned long pidDeTemporal(const char *nombre)
{
    return pidDeTemporalDe(ARCHIVO_MAXI_TMP, nombre);
}

unsigned long pidDeTemporalDe(const char *base, const char *nombre)
{
    size_t largo = strlen(base);
    if (strncmp(nombre, base, largo) != 0 || nombre[largo] != '.')
        return 0;
    const char *cifras = nombre + largo + 1;
    if (*cifras < '1' || *cifras > '9' || strspn(cifras, "0123456789") != strlen(cifras) ||
        strlen(cifras) > 10)
        return 0;
    return strtoul(cifras, NULL, 10);
}

// Written whole under a temporary name, forced to the disk, then put in place in one step; with no
// destination the finished temporary stays where it is for the caller to move.
bool guardarArchivo(const char *temporal, const char *destino, const Uint8 *bytes, size_t largo)
{
    remove(temporal);
    FILE *f = crearExclusivo(temporal);
    if (f == NULL)
        return false;
    bool escrito = fwrite(bytes, 1, largo, f) == largo;
    escrito = fflush(f) == 0 && escrito;
    escrito = escrito && asentarArchivo(f);
    escrito = fclose(f) == 0 && escrito;
    if (!escrito || (destino != NULL && !reemplazarArchivo(temporal, destino))) {
        remove(temporal);
        return false;
    }
    return true;
}

#ifdef _WIN32

// A failed save says why in the C library's words: the Win32 reasons it can meet, as errno values.
static void errnoDeWindows(void)
{
    switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: errno = EACCES; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    default: errno = EIO; break;
    }
}

unsigned long pidPropio(void)
{
    return GetCurrentProcessId();
}

// A process that cannot be opened for lack of rights is someone else's and still running.
bool procesoVivo(unsigned long pid)
{
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)pid);
    if (h == NULL)
        return GetLastError() != ERROR_INVALID_PARAMETER;
    bool vivo = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return vivo;
}

FILE *crearExclusivo(const char *nombre)
{
    HANDLE h =
        CreateFileA(nombre, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        errnoDeWindows();
        return NULL;
    }
    int fd = _open_osfhandle((intptr_t)h, _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        DeleteFileA(nombre);
        return NULL;
    }
    FILE *f = _fdopen(fd, "wb");
    if (f == NULL) {
        _close(fd);
        DeleteFileA(nombre);
    }
    return f;
}

bool asentarArchivo(FILE *f)
{
    if (FlushFileBuffers((HANDLE)_get_osfhandle(_fileno(f))) != 0)
        return true;
    errnoDeWindows();
    return false;
}

// MoveFileEx rather than ReplaceFile: replacing an existing name is a single rename in the file
// system, so maxi.pun is always the old table or the new one, and it works as well when there is
// no old file yet. ReplaceFile is several steps (it carries the old file's attributes and security
// over, and documents failures that leave the old file moved away under another name) and fails
// outright without an old file. Write-through returns only once the rename is on the disk, which is
// what syncing the directory does on POSIX.
bool reemplazarArchivo(const char *nuevo, const char *viejo)
{
    if (MoveFileExA(nuevo, viejo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
        return true;
    errnoDeWindows();
    return false;
}

bool asentarDirectorio(void)
{
    return true;
}

bool borrarArchivo(const char *nombre)
{
    return DeleteFileA(nombre) != 0;
}

// The lock file stays: removing it would let a waiting game and a newcomer each lock a different
// file. Windows lifts the lock of a program that dies.
static HANDLE cerrojo = INVALID_HANDLE_VALUE;

bool tomarCerrojo(const char *nombre)
{
    HANDLE h = CreateFileA(nombre, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED o;
    memset(&o, 0, sizeof o);
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &o)) {
        CloseHandle(h);
        return false;
    }
    cerrojo = h;
    return true;
}

void soltarCerrojo(const char *)
{
    OVERLAPPED o;
    memset(&o, 0, sizeof o);
    UnlockFileEx(cerrojo, 0, 1, 0, &o);
    CloseHandle(cerrojo);
    cerrojo = INVALID_HANDLE_VALUE;
}

int listarTemporalesDe(const char *base, char nombres[][TAM_TEMPORAL], int max)
{
    WIN32_FIND_DATAA d;
    char patron[TAM_RUTA], comodin[TAM_TEMPORAL + 2];
    snprintf(comodin, sizeof comodin, "%s.*", base);
    enCarpetaPuntos(patron, comodin);
    HANDLE h = FindFirstFileA(patron, &d);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int n = 0;
    do {
        if (n < max && pidDeTemporalDe(base, d.cFileName) != 0 && strlen(d.cFileName) < (size_t)TAM_TEMPORAL)
            strcpy(nombres[n++], d.cFileName);
    } while (FindNextFileA(h, &d));
    FindClose(h);
    return n;
}

int listarTemporales(char nombres[][TAM_TEMPORAL], int max)
{
    return listarTemporalesDe(ARCHIVO_MAXI_TMP, nombres, max);
}

// The read-only flag of a folder means nothing on Windows, and its rights are too many to reckon: a
// file is made and gone again. Under "Program Files" a program that declares itself (the manifest)
// is refused there, instead of being sent to a copy of the folder of its own.
bool carpetaEscribible(void)
{
    char prueba[TAM_TEMPORAL];
    nombreTemporal(prueba, pidPropio());
    HANDLE h = CreateFileA(prueba, GENERIC_WRITE, 0, NULL, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS;
    CloseHandle(h);
    return true;
}

// %LOCALAPPDATA%\vorn\: the player's own, kept on this machine.
bool carpetaDelJugador(char ruta[TAM_RUTA], bool *creada)
{
    *creada = false;
    char base[TAM_RUTA];
    DWORD largo = GetEnvironmentVariableA("LOCALAPPDATA", base, sizeof base);
    if (largo == 0 || largo >= sizeof base)
        return false;
    if (snprintf(ruta, TAM_RUTA, "%s\\vorn\\", base) >= TAM_RUTA)
        return false;
    if (CreateDirectoryA(ruta, NULL)) {
        *creada = true;
        return true;
    }
    return GetLastError() == ERROR_ALREADY_EXISTS;
}

// The settings file's folder is the exe's own, there already; Windows writes the rename through.
bool carpetaDeArchivo(const char *)
{
    return true;
}

bool asentarCarpetaDe(const char *)
{
    return true;
}

#else

// The table's folder as the directory calls want it: the working folder is ".".
static const char *carpetaAbierta(void)
{
    return carpetaPuntos()[0] != 0 ? carpetaPuntos() : ".";
}

unsigned long pidPropio(void)
{
    return (unsigned long)getpid();
}

// EPERM: the process exists but belongs to another user.
bool procesoVivo(unsigned long pid)
{
    return kill((pid_t)pid, 0) == 0 || errno == EPERM;
}

// "x": created exclusively (O_EXCL), and never through a link planted under the name.
FILE *crearExclusivo(const char *nombre)
{
    return fopen(nombre, "wbx");
}

bool asentarArchivo(FILE *f)
{
    return fsync(fileno(f)) == 0;
}

bool reemplazarArchivo(const char *nuevo, const char *viejo)
{
    return rename(nuevo, viejo) == 0;
}

// A folder's entries on the disk: the renames made in it.
static bool asentarCarpeta(const char *carpeta)
{
    int d = open(carpeta, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0)
        return false;
    bool asentado = fsync(d) == 0;
    return close(d) == 0 && asentado;
}

// The rename lives in the directory, which has to reach the disk as well. This is the one step
// after the new table is in place: a platform that keeps files elsewhere syncs them here.
bool asentarDirectorio(void)
{
#ifdef __EMSCRIPTEN__
    // The page's folder lives in memory: the browser's own storage is its disk.
    return conservarPuntos();
#endif
    return asentarCarpeta(carpetaAbierta());
}

// unlink, not remove: a directory under the name is not a file of ours.
bool borrarArchivo(const char *nombre)
{
    return unlink(nombre) == 0;
}

// The lock file is removed by its holder before it lets go, so the folder looks as it did. A game
// that was waiting on the removed file finds the name gone or pointing to a newer file and starts
// again; only the file under the name counts.
static int cerrojo = -1;

bool tomarCerrojo(const char *nombre)
{
#ifdef __EMSCRIPTEN__
    // The page's tabs each have a folder of their own in memory: the browser's lock is the one
    // they share.
    (void)nombre;
    return cerrojoWeb(true);
#endif
    for (;;) {
        int fd = open(nombre, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        int r;
        while ((r = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (r != 0) {
            close(fd);
            return false;
        }
        struct stat abierto, actual;
        if (fstat(fd, &abierto) == 0 && stat(nombre, &actual) == 0 && abierto.st_dev == actual.st_dev &&
            abierto.st_ino == actual.st_ino) {
            cerrojo = fd;
            return true;
        }
        close(fd);
    }
}

void soltarCerrojo(const char *nombre)
{
#ifdef __EMSCRIPTEN__
    (void)nombre;
    cerrojoWeb(false);
    return;
#endif
    unlink(nombre);
    close(cerrojo);
    cerrojo = -1;
}

int listarTemporalesDe(const char *base, char nombres[][TAM_TEMPORAL], int max)
{
    DIR *d = opendir(carpetaAbierta());
    if (d == NULL)
        return 0;
    int n = 0;
    struct dirent *e;
    while (n < max && (e = readdir(d)) != NULL) {
        if (pidDeTemporalDe(base, e->d_name) != 0 && strlen(e->d_name) < (size_t)TAM_TEMPORAL)
            strcpy(nombres[n++], e->d_name);
    }
    closedir(d);
    return n;
}

int listarTemporales(char nombres[][TAM_TEMPORAL], int max)
{
    return listarTemporalesDe(ARCHIVO_MAXI_TMP, nombres, max);
}

// Asked of the system, with the program's own rights: root writes anyway, a read-only mount does not.
bool carpetaEscribible(void)
{
#ifdef __EMSCRIPTEN__
    return true; // the page's folder lives in memory
#else
    return access(".", W_OK | X_OK) == 0;
#endif
}

// Makes each missing folder of the path, private to the player as the base folders should be;
// `creada` tells whether the last one was made now.
static bool crearCarpetas(char *ruta, bool *creada)
{
    for (char *p = ruta + 1; *p != 0; p++) {
        if (*p != '/')
            continue;
        *p = 0;
        *creada = mkdir(ruta, 0700) == 0;
        bool hecha = *creada || errno == EEXIST;
        *p = '/';
        if (!hecha)
            return false;
    }
    return true;
}

// ${XDG_DATA_HOME:-~/.local/share}/vorn/; a relative XDG_DATA_HOME is not to be used.
bool carpetaDelJugador(char ruta[TAM_RUTA], bool *creada)
{
    *creada = false;
    const char *datos = getenv("XDG_DATA_HOME");
    int largo;
    if (datos != NULL && datos[0] == '/') {
        largo = snprintf(ruta, TAM_RUTA, "%s/vorn/", datos);
    } else {
        const char *casa = getenv("HOME");
        if (casa == NULL || casa[0] != '/')
            return false;
        largo = snprintf(ruta, TAM_RUTA, "%s/.local/share/vorn/", casa);
    }
    if (largo < 0 || largo >= TAM_RUTA)
        return false;
    return crearCarpetas(ruta, creada);
}

// The folder part of a file's path, up to its last '/' ("" for a bare name); false when too long.
static bool carpetaDe(const char *ruta, char carpeta[TAM_RUTA])
{
    const char *barra = strrchr(ruta, '/');
    size_t largo = barra == NULL ? 0 : (size_t)(barra - ruta) + 1;
    if (largo >= (size_t)TAM_RUTA)
        return false;
    memcpy(carpeta, ruta, largo);
    carpeta[largo] = 0;
    return true;
}

// Each missing folder on the way to a file, as for the player's own folder.
bool carpetaDeArchivo(const char *ruta)
{
    char carpeta[TAM_RUTA];
    if (!carpetaDe(ruta, carpeta))
        return false;
    bool creada = false;
    return carpeta[0] == 0 || crearCarpetas(carpeta, &creada);
}

// The rename on the disk: the folder that holds the file.
bool asentarCarpetaDe(const char *ruta)
{
#ifdef __EMSCRIPTEN__
    (void)ruta;
    return true; // the page keeps its settings itself
#else
    char carpeta[TAM_RUTA];
    if (!carpetaDe(ruta, carpeta))
        return false;
    return asentarCarpeta(carpeta[0] == 0 ? "." : carpeta);
#endif
}

#endif
