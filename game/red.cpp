// red.cpp - what the score board needs beyond SDL and the C library: one HTTP request, and its folder of games waiting to go (POSIX with libcurl, Win32 with WinHTTP).
// SPDX-License-Identifier: MIT
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#else
#ifndef __EMSCRIPTEN__
#include <curl/curl.h>
#endif
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "vorn.h"

#ifndef __EMSCRIPTEN__
// A board that has not answered by then is taken for down; what it stored meanwhile comes back
// as already there (409) at the next attempt.
static const long CONEXION_MS = 5000;
// With libcurl this bounds the whole transfer, connecting included; with WinHTTP it bounds the
// sending and the receiving separately.
static const long PETICION_MS = 15000;
#endif

#ifdef _WIN32

// WinHTTP wants UTF-16; the address is plain ASCII by the time it gets here.
static void ancho(const char *texto, wchar_t *salida, int max)
{
    // The length of -1 makes the conversion take in the closing zero. A text that does not fit
    // returns 0, and the output becomes an empty string instead of one without an end.
    if (MultiByteToWideChar(CP_UTF8, 0, texto, -1, salida, max) == 0)
        salida[0] = 0;
}

// Returns the HTTP status as the server gave it, even an error such as 409; 0 when there was no
// complete answer or the request was cut short; -1 when the answer outgrew the buffer. A null
// cuerpo makes it a GET, and largo must then be 0, because it is passed on as the body's length
// either way.
int pedirHttp(const char *url, const Uint8 *cuerpo, size_t largo, Uint8 *respuesta, size_t max,
              size_t *largoRespuesta, SDL_atomic_t *cortar)
{
    *largoRespuesta = 0;
    wchar_t direccion[TAM_URL + 64];
    ancho(url, direccion, (int)(sizeof direccion / sizeof direccion[0]));
    URL_COMPONENTS partes;
    memset(&partes, 0, sizeof partes);
    partes.dwStructSize = sizeof partes;
    wchar_t servidor[256], camino[TAM_URL + 64];
    partes.lpszHostName = servidor;
    partes.dwHostNameLength = sizeof servidor / sizeof servidor[0];
    partes.lpszUrlPath = camino;
    partes.dwUrlPathLength = sizeof camino / sizeof camino[0];
    // A length without a buffer asks for the scheme without a copy of its text; only nScheme is
    // read afterwards, to choose between TLS and plain HTTP.
    partes.dwSchemeLength = 1;
    if (!WinHttpCrackUrl(direccion, 0, 0, &partes))
        return 0;
    HINTERNET sesion = WinHttpOpen(L"vorn/" VORN_VERSION, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (sesion == NULL)
        return 0;
    // In order: resolving the name, connecting, sending, receiving.
    WinHttpSetTimeouts(sesion, CONEXION_MS, CONEXION_MS, PETICION_MS, PETICION_MS);
    int estado = 0;
    HINTERNET conexion = WinHttpConnect(sesion, servidor, partes.nPort, 0);
    HINTERNET peticion = NULL;
    if (conexion != NULL)
        peticion = WinHttpOpenRequest(conexion, cuerpo != NULL ? L"POST" : L"GET", camino, NULL,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      partes.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    const wchar_t *cabecera = L"Content-Type: application/octet-stream\r\n";
    if (peticion != NULL &&
        WinHttpSendRequest(peticion, cuerpo != NULL ? cabecera : WINHTTP_NO_ADDITIONAL_HEADERS,
                           cuerpo != NULL ? (DWORD)-1L : 0, (LPVOID)cuerpo, (DWORD)largo, (DWORD)largo, 0) &&
        WinHttpReceiveResponse(peticion, NULL)) {
        // Read as a number, not as text. It starts at 0, so a failed query gives the same result
        // as no answer.
        DWORD codigo = 0, tam = sizeof codigo;
        WinHttpQueryHeaders(peticion, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &codigo, &tam, WINHTTP_NO_HEADER_INDEX);
        estado = (int)codigo;
        for (;;) {
            DWORD leidos = 0;
            if (SDL_AtomicGet(cortar) != 0) {
                estado = 0;
                break;
            }
            if (*largoRespuesta == max) {
                estado = -1; // more than the caller can take
                break;
            }
            if (!WinHttpReadData(peticion, respuesta + *largoRespuesta, (DWORD)(max - *largoRespuesta),
                                 &leidos)) {
                // The status had already arrived, but a body broken off halfway must not pass for
                // a whole one.
                estado = 0;
                break;
            }
            // A successful read of zero bytes is how WinHTTP marks the end of the body.
            if (leidos == 0)
                break;
            *largoRespuesta += leidos;
        }
    }
    // Every path after the session was opened comes through here, and the handles are closed from
    // the innermost outwards.
    if (peticion != NULL)
        WinHttpCloseHandle(peticion);
    if (conexion != NULL)
        WinHttpCloseHandle(conexion);
    WinHttpCloseHandle(sesion);
    return estado;
}

int listarCarpeta(const char *carpeta, const char *final, char nombres[][TAM_PENDIENTE], int max)
{
    WIN32_FIND_DATAA d;
    char patron[TAM_RUTA];
    snprintf(patron, sizeof patron, "%s*%s", carpeta, final);
    HANDLE h = FindFirstFileA(patron, &d);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int n = 0;
    // FindFirstFileA has already filled in the first match, so it is handled before the next is
    // asked for.
    do {
        if (n < max && (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            strlen(d.cFileName) < (size_t)TAM_PENDIENTE)
            strcpy(nombres[n++], d.cFileName);
    } while (FindNextFileA(h, &d));
    FindClose(h);
    return n;
}

#elif defined(__EMSCRIPTEN__)

// The page sends through the browser's fetch (tablero.cpp), never through this.
int pedirHttp(const char *, const Uint8 *, size_t, Uint8 *, size_t, size_t *largoRespuesta, SDL_atomic_t *)
{
    *largoRespuesta = 0;
    return 0;
}

int listarCarpeta(const char *, const char *, char[][TAM_PENDIENTE], int)
{
    return 0;
}

#else

// libcurl is loaded when a board is first called, not linked: a game without a board starts as it
// always did (the library and the two dozen it brings cost some 7 ms at every start).
static struct {
    // decltype takes only the types from curl's header; nothing here calls the functions by name,
    // so the linker does not need the library.
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_perform) multi_perform;
    decltype(&curl_multi_poll) multi_poll;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
} cl;

// Only one thread ever sends (the sender, or the program's own for --submit and --replay).
static bool cargarCurl(void)
{
    // -1 is not tried yet, 0 failed, 1 ready.
    static int cargada = -1;
    if (cargada >= 0)
        return cargada == 1;
    // Set before trying, so that any early return below leaves the failure remembered: later
    // requests give up at once and the message is not repeated.
    cargada = 0;
    void *so = SDL_LoadObject("libcurl.so.4");
    if (so == NULL) {
        fprintf(stderr, "vorn: the board needs libcurl, which cannot be loaded: %s\n", SDL_GetError());
        return false;
    }
// CARGAR(easy_init) looks up "curl_easy_init" and stores it in cl.easy_init. One missing function
// makes the whole library unusable, so no caller meets a null pointer.
#define CARGAR(f)                                                                                   \
    if ((cl.f = (decltype(cl.f))SDL_LoadFunction(so, "curl_" #f)) == NULL)                          \
        return false;
    CARGAR(easy_init)
    CARGAR(easy_setopt)
    CARGAR(easy_getinfo)
    CARGAR(easy_cleanup)
    CARGAR(multi_init)
    CARGAR(multi_add_handle)
    CARGAR(multi_perform)
    CARGAR(multi_poll)
    CARGAR(multi_info_read)
    CARGAR(multi_remove_handle)
    CARGAR(multi_cleanup)
    CARGAR(slist_append)
    CARGAR(slist_free_all)
#undef CARGAR
    cargada = 1;
    return true;
}

// What recibir fills during a transfer. largo never passes max, and demasiado tells an answer
// refused for its size from a network failure, as libcurl ends both with an error.
struct Recibido {
    Uint8 *bytes;
    size_t max, largo;
    bool demasiado;
};

static size_t recibir(char *datos, size_t tam, size_t n, void *destino)
{
    Recibido *r = (Recibido *)destino;
    size_t cuantos = tam * n;
    // Compared by subtraction, which cannot wrap because largo <= max. With max 100 and largo 90,
    // a piece of 10 fits and one of 11 is refused whole.
    if (cuantos > r->max - r->largo) {
        r->demasiado = true;
        return 0; // ends the transfer
    }
    memcpy(r->bytes + r->largo, datos, cuantos);
    r->largo += cuantos;
    return cuantos;
}

// The transfer runs on a multi handle that is looked at every 50 ms, so that a request cut short
// (the program ending) lets go of its thread at once, whatever the board is doing.
int pedirHttp(const char *url, const Uint8 *cuerpo, size_t largo, Uint8 *respuesta, size_t max,
              size_t *largoRespuesta, SDL_atomic_t *cortar)
{
    *largoRespuesta = 0;
    if (!cargarCurl())
        return 0;
    CURL *e = cl.easy_init();
    CURLM *m = cl.multi_init();
    if (e == NULL || m == NULL) {
        // Either may be null here; both cleanup functions accept that.
        cl.easy_cleanup(e);
        cl.multi_cleanup(m);
        return 0;
    }
    Recibido r = {respuesta, max, 0, false};
    cl.easy_setopt(e, CURLOPT_URL, url);
    cl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Requests may run on a thread of their own, where libcurl must not use signals for its
    // timeouts.
    cl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    cl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, CONEXION_MS);
    cl.easy_setopt(e, CURLOPT_TIMEOUT_MS, PETICION_MS);
    cl.easy_setopt(e, CURLOPT_USERAGENT, "vorn/" VORN_VERSION);
    cl.easy_setopt(e, CURLOPT_WRITEFUNCTION, recibir);
    cl.easy_setopt(e, CURLOPT_WRITEDATA, &r);
    struct curl_slist *cabeceras = NULL;
    if (cuerpo != NULL) {
        // The whole replay at once: no "Expect: 100-continue" round trip first.
        cabeceras = cl.slist_append(cabeceras, "Content-Type: application/octet-stream");
        cabeceras = cl.slist_append(cabeceras, "Expect:");
        cl.easy_setopt(e, CURLOPT_HTTPHEADER, cabeceras);
        // libcurl keeps this pointer without copying the bytes, so cuerpo must stay valid until
        // the transfer is over. The size is given apart because a binary body may contain zeros.
        cl.easy_setopt(e, CURLOPT_POSTFIELDS, (const char *)cuerpo);
        cl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)largo);
    }
    cl.multi_add_handle(m, e);
    int corriendo = 1;
    bool cortada = false;
    for (;;) {
        if (cl.multi_perform(m, &corriendo) != CURLM_OK || corriendo == 0)
            break;
        if (SDL_AtomicGet(cortar) != 0) {
            cortada = true;
            break;
        }
        // Returns early when there is traffic; 50 ms is only the longest wait before cortar is
        // looked at again.
        cl.multi_poll(m, NULL, 0, 50, NULL);
    }
    int estado = 0;
    int quedan = 0;
    CURLMsg *msg = cl.multi_info_read(m, &quedan);
    // CURLE_OK means that the exchange completed, not that the server agreed: a 409 comes out as
    // 409.
    if (!cortada && msg != NULL && msg->msg == CURLMSG_DONE && msg->data.result == CURLE_OK) {
        long codigo = 0;
        cl.easy_getinfo(e, CURLINFO_RESPONSE_CODE, &codigo);
        estado = (int)codigo;
    } else if (!cortada && r.demasiado) {
        estado = -1;
    }
    // The easy handle leaves the multi handle before either is destroyed, and the header list goes
    // last because the easy handle refers to it.
    cl.multi_remove_handle(m, e);
    cl.easy_cleanup(e);
    cl.multi_cleanup(m);
    cl.slist_free_all(cabeceras);
    *largoRespuesta = r.largo;
    return estado;
}

int listarCarpeta(const char *carpeta, const char *final, char nombres[][TAM_PENDIENTE], int max)
{
    size_t cola = strlen(final);
    DIR *d = opendir(carpeta[0] != 0 ? carpeta : ".");
    if (d == NULL)
        return 0;
    int n = 0;
    struct dirent *e;
    while (n < max && (e = readdir(d)) != NULL) {
        size_t largo = strlen(e->d_name);
        // The name must be longer than the ending, which also keeps the offset from going below
        // the start. For "a.rep" and ".rep" the lengths are 5 and 4, so the comparison starts at
        // index 1.
        if (largo > cola && largo < (size_t)TAM_PENDIENTE && strcmp(e->d_name + largo - cola, final) == 0)
            strcpy(nombres[n++], e->d_name);
    }
    closedir(d);
    return n;
}

#endif

#ifdef _WIN32
// A name that already exists counts as success, so this can be called every time. Parent folders
// are not created.
bool hacerCarpeta(const char *ruta)
{
    return CreateDirectoryA(ruta, NULL) || GetLastError() == ERROR_ALREADY_EXISTS;
}

FILE *archivoTemporal(char ruta[TAM_RUTA])
{
    char carpeta[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof carpeta, carpeta);
    // With 0 as its number, GetTempFileNameA picks an unused name and creates the file, which
    // fopen then opens for writing.
    if (n == 0 || n > MAX_PATH || GetTempFileNameA(carpeta, "vrn", 0, ruta) == 0)
        return NULL;
    return fopen(ruta, "wb");
}
#else
bool hacerCarpeta(const char *ruta)
{
    return mkdir(ruta, 0700) == 0 || errno == EEXIST;
}

// Creates a new file and leaves its path in ruta; closing and removing it is up to the caller. On
// null there is no file to clean up.
FILE *archivoTemporal(char ruta[TAM_RUTA])
{
    const char *carpeta = getenv("TMPDIR");
    if (carpeta == NULL || carpeta[0] != '/')
        carpeta = "/tmp";
    // snprintf returns the length it needed, so a result of TAM_RUTA or more means the path was
    // cut, and with it the X's that mkstemp has to replace.
    if (snprintf(ruta, TAM_RUTA, "%s/vorn-XXXXXX", carpeta) >= TAM_RUTA)
        return NULL;
    int fd = mkstemp(ruta);
    if (fd < 0)
        return NULL;
    FILE *f = fdopen(fd, "wb");
    // A failed fdopen leaves the descriptor open, so both it and the new file are disposed of
    // here.
    if (f == NULL) {
        close(fd);
        remove(ruta);
    }
    return f;
}
#endif
