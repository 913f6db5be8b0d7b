// tablero.cpp - the shared score board: its address and the player's name there, every game sent in the background, the games waiting in pendientes/, the answer on the table screen, --submit and a board's replay.
// SPDX-License-Identifier: MIT
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <nlohmann/json.hpp>

#include "agrafi.h"
#include "vorn.h"

// --- Where, and under which name -------------------------------------------------------------------------
char urlTablero[TAM_URL] = "";
char nombreTablero[MAX_NOMBRE] = "";
bool tableroEnPantalla = false;
bool tableroApagado = false;
void (*vigilarEspera)(void) = NULL;

// The length of the address's http:// or https:// (in any case), 0 when it has neither.
static size_t esquema(const char *texto)
{
    if (SDL_strncasecmp(texto, "http://", 7) == 0)
        return 7;
    if (SDL_strncasecmp(texto, "https://", 8) == 0)
        return 8;
    return 0;
}

bool leerDireccion(const char *texto, char url[TAM_URL])
{
    size_t largo = strlen(texto);
    size_t n = esquema(texto);
    const char *resto = texto + n;
    if (n == 0 || *resto == 0 || *resto == '/' || largo >= (size_t)TAM_URL)
        return false;
    // The program adds the path and the name: the address ends where they start.
    for (const char *p = texto; *p != 0; p++)
        if ((unsigned char)*p <= ' ' || (unsigned char)*p >= 0x7f || *p == '?' || *p == '#')
            return false;
    memcpy(url, texto, largo + 1);
    while (largo > 0 && url[largo - 1] == '/')
        url[--largo] = 0;
    return true;
}

bool leerNombreTablero(const char *texto, char nombre[MAX_NOMBRE])
{
    size_t largo = strlen(texto);
    if (largo > (size_t)NOMBRE_TABLERO)
        return false;
    char limpio[MAX_NOMBRE];
    for (size_t i = 0; i < largo; i++) {
        char c = texto[i];
        // As the name entry takes them: a letter is its capital.
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 32);
        if (strchr(LETRAS_NOMBRE, c) == NULL)
            return false;
        limpio[i] = c;
    }
    limpio[largo] = 0;
    memcpy(nombre, limpio, largo + 1);
    return true;
}

void olvidarTablero(void)
{
    urlTablero[0] = 0;
    nombreTablero[0] = 0;
    arranque.tableroDado = false;
    arranque.nombreDado = false;
    archivoEnviar = NULL;
    tableroApagado = false;
}

bool opcionTablero(int opcion, const char *valor)
{
    switch (opcion) {
    case 'B': arranque.tableroDado = true; return leerDireccion(valor, urlTablero);
    case 'N': arranque.nombreDado = true; return leerNombreTablero(valor, nombreTablero);
    default: archivoEnviar = valor; return true;
    }
}

// --- One request to the board --------------------------------------------------------------------------
static const int TAM_RESPUESTA = 16 * 1024;

// What the board said of one game.
const int RES_PUESTO = 1;    // on the board (just now, or already: 409)
const int RES_LUEGO = 2;     // no answer: kept for later
const int RES_OCUPADO = 3;   // 429 or 503: kept for later
const int RES_RECHAZADA = 4; // 400, 413, 422: put aside
const int RES_PERDIDA = 5;   // no answer, and nowhere to keep it

struct Resultado {
    int tipo, http;
    long id, puesto, total, puntos, nivel;
    char motivo[256];
};

static nlohmann::json leerJson(const Uint8 *bytes, size_t largo)
{
    return nlohmann::json::parse(bytes, bytes + largo, nullptr, false);
}

static long numeroDe(const nlohmann::json &j, const char *clave)
{
    if (!j.is_object() || !j.contains(clave) || !j[clave].is_number_integer())
        return -1;
    return j[clave].get<long>();
}

static void textoDe(const nlohmann::json &j, const char *clave, char *salida, size_t tam)
{
    salida[0] = 0;
    if (j.is_object() && j.contains(clave) && j[clave].is_string())
        snprintf(salida, tam, "%s", j[clave].get<std::string>().c_str());
}

// The name in a URL's query: the set has no letter that needs more than a % and two digits.
static void codificar(const char *nombre, char salida[3 * MAX_NOMBRE + 1])
{
    static const char CIFRAS[] = "0123456789ABCDEF";
    char *p = salida;
    for (const char *c = nombre; *c != 0; c++) {
        unsigned char b = (unsigned char)*c;
        if ((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.') {
            *p++ = (char)b;
        } else {
            *p++ = '%';
            *p++ = CIFRAS[b >> 4];
            *p++ = CIFRAS[b & 15];
        }
    }
    *p = 0;
}

static void entradaDe(const nlohmann::json &j, Resultado *r)
{
    r->id = numeroDe(j, "id");
    r->puesto = numeroDe(j, "puesto");
    r->puntos = numeroDe(j, "puntos");
    r->nivel = numeroDe(j, "nivel");
}

// The ranking's entries from `desde` on, at most `limite`, or -1; and its "total" where it says one.
static long paginaTabla(long desde, long limite, long *total, SDL_atomic_t *cortar)
{
    char url[TAM_URL + 64];
    snprintf(url, sizeof url, "%s/api/v1/tabla?limite=%ld&desde=%ld", urlTablero, limite, desde);
    static Uint8 respuesta[TAM_RESPUESTA];
    size_t largo = 0;
    if (pedirHttp(url, NULL, 0, respuesta, sizeof respuesta, &largo, cortar) != 200)
        return -1;
    nlohmann::json j = leerJson(respuesta, largo);
    *total = numeroDe(j, "total");
    if (!j.is_object() || !j.contains("entradas") || !j["entradas"].is_array())
        return -1;
    return (long)j["entradas"].size();
}

// How many entries the board holds, or -1: its "total", else found by asking for single entries
// further and further down the ranking, then halving the gap.
static long totalTablero(SDL_atomic_t *cortar)
{
    const long PAGINA = 50;
    long total = -1;
    long n = paginaTabla(0, PAGINA, &total, cortar);
    if (total >= 0 || n < PAGINA)
        return total >= 0 ? total : n;
    long hay = PAGINA, falta = 2 * PAGINA; // an entry at place `hay`, none at place `falta`
    for (;;) {
        long m = paginaTabla(falta - 1, 1, &total, cortar);
        if (m < 0)
            return -1;
        if (m == 0)
            break;
        hay = falta;
        falta *= 2;
    }
    while (falta - hay > 1) {
        long medio = hay + (falta - hay) / 2;
        long m = paginaTabla(medio - 1, 1, &total, cortar);
        if (m < 0)
            return -1;
        (m > 0 ? hay : falta) = medio;
    }
    return hay;
}

// One replay sent: only the worker thread, or --submit with no worker, comes here.
static Resultado enviarUna(const Uint8 *bytes, size_t largo, const char *nombre, SDL_atomic_t *cortar)
{
    Resultado r;
    memset(&r, 0, sizeof r);
    r.id = r.puesto = r.total = r.puntos = r.nivel = -1;
    char url[TAM_URL + 64], codificado[3 * MAX_NOMBRE + 1];
    codificar(nombre, codificado);
    snprintf(url, sizeof url, "%s/api/v1/partidas?nombre=%s", urlTablero, codificado);
    static Uint8 respuesta[TAM_RESPUESTA];
    size_t largoRespuesta = 0;
    r.http = pedirHttp(url, bytes, largo, respuesta, sizeof respuesta, &largoRespuesta, cortar);
    nlohmann::json j = leerJson(respuesta, largoRespuesta);
    textoDe(j, "motivo", r.motivo, sizeof r.motivo);
    switch (r.http) {
    case 201:
    case 409:
        // The same bytes on the board already count as sent; their entry says where they stand.
        r.tipo = RES_PUESTO;
        entradaDe(j, &r);
        if (r.http == 409 && r.id >= 0) {
            snprintf(url, sizeof url, "%s/api/v1/partidas/%ld", urlTablero, r.id);
            if (pedirHttp(url, NULL, 0, respuesta, sizeof respuesta, &largoRespuesta, cortar) == 200)
                entradaDe(leerJson(respuesta, largoRespuesta), &r);
        }
        r.total = totalTablero(cortar);
        break;
    case 400:
    case 413:
    case 422:
        r.tipo = RES_RECHAZADA;
        if (r.motivo[0] == 0)
            snprintf(r.motivo, sizeof r.motivo, "HTTP %d", r.http);
        break;
    case 429:
    case 503: r.tipo = RES_OCUPADO; break;
    default: r.tipo = RES_LUEGO; break;
    }
    return r;
}

// --- The games waiting to go: pendientes/ beside the table --------------------------------------------------
// Each file is a replay as the game wrote it, named by when it was kept (so that a listing in order
// is oldest first), the process and the game, and the board name in hexadecimal. Those the board
// refused go to rechazadas/ inside, each with a .txt saying why.
#ifdef _WIN32
#define CARPETA_PENDIENTES "pendientes\\"
#define CARPETA_RECHAZADAS "pendientes\\rechazadas\\"
#else
#define CARPETA_PENDIENTES "pendientes/"
#define CARPETA_RECHAZADAS "pendientes/rechazadas/"
#endif
static const int MAX_COLA = 256; // files looked at in one pass; the rest at the next

// A file of pendientes/, or of rechazadas/ inside it, beside the table.
static void rutaCola(char ruta[TAM_RUTA], const char *carpeta, const char *archivo, const char *final)
{
    char nombre[TAM_PENDIENTE + 64];
    snprintf(nombre, sizeof nombre, "%s%.*s%s", carpeta, TAM_PENDIENTE, archivo, final);
    enCarpetaPuntos(ruta, nombre);
}

static void nombreDeArchivo(const char *archivo, char nombre[MAX_NOMBRE])
{
    nombre[0] = 0;
    const char *guion = strrchr(archivo, '-');
    if (guion == NULL)
        return;
    const char *hex = guion + 1;
    size_t cifras = strcspn(hex, ".");
    if (cifras % 2 != 0 || cifras > 2 * (size_t)NOMBRE_TABLERO)
        return;
    char leido[MAX_NOMBRE];
    for (size_t i = 0; i < cifras / 2; i++) {
        char par[3] = {hex[2 * i], hex[2 * i + 1], 0};
        leido[i] = (char)strtol(par, NULL, 16);
    }
    leido[cifras / 2] = 0;
    leerNombreTablero(leido, nombre);
}

// Written beside its place under a name of this process's own, "<file>.<pid>.tmp", and put there in
// one step: two games in one folder may set aside the same refused game at once, and a crash
// mid-write leaves a temporary that barrerPendientes can tell from a live one's.
static bool escribirTodo(const char *ruta, const Uint8 *bytes, size_t largo)
{
    char temporal[TAM_RUTA + 32];
    snprintf(temporal, sizeof temporal, "%s.%lu.tmp", ruta, pidPropio());
    return guardarArchivo(temporal, ruta, bytes, largo); // a crash's, under a pid used again, removed first
}

static bool guardarPendiente(const Uint8 *bytes, size_t largo, const char *nombre, Uint32 numero,
                             char archivo[TAM_PENDIENTE])
{
    char carpeta[TAM_RUTA], ruta[TAM_RUTA], hex[2 * MAX_NOMBRE + 1] = "";
    enCarpetaPuntos(carpeta, CARPETA_PENDIENTES);
    if (!hacerCarpeta(carpeta))
        return false;
    for (int i = 0; nombre[i] != 0 && i < NOMBRE_TABLERO; i++)
        snprintf(hex + 2 * i, 3, "%02X", (unsigned char)nombre[i]);
    snprintf(archivo, TAM_PENDIENTE, "%012llu-%lu-%u-%s.rep", (unsigned long long)time(NULL), pidPropio(),
             (unsigned)numero, hex);
    rutaCola(ruta, CARPETA_PENDIENTES, archivo, "");
    return escribirTodo(ruta, bytes, largo);
}

static void apartar(const char *archivo, const Resultado &r)
{
    char carpeta[TAM_RUTA], desde[TAM_RUTA], hacia[TAM_RUTA], porque[TAM_RUTA];
    enCarpetaPuntos(carpeta, CARPETA_RECHAZADAS);
    rutaCola(desde, CARPETA_PENDIENTES, archivo, "");
    rutaCola(hacia, CARPETA_RECHAZADAS, archivo, "");
    rutaCola(porque, CARPETA_RECHAZADAS, archivo, ".txt");
    char texto[400];
    int largo = snprintf(texto, sizeof texto, "%d %s\n", r.http, r.motivo);
    // Never sent again either way: a file that cannot be moved aside is removed.
    if (!hacerCarpeta(carpeta) || !escribirTodo(porque, (const Uint8 *)texto, (size_t)largo) ||
        !reemplazarArchivo(desde, hacia))
        borrarArchivo(desde);
}

static void decirRechazo(const char *archivo, const Resultado &r)
{
    fprintf(stderr, "vorn: the board refused the game %s (%d): %s\n", archivo, r.http, r.motivo);
    fflush(stderr);
}

// The process that wrote a temporary "<file>.<pid>.tmp", or 0 when the name is not one.
static unsigned long pidDePendiente(const char *nombre)
{
    size_t largo = strlen(nombre);
    if (largo < 6 || strcmp(nombre + largo - 4, ".tmp") != 0)
        return 0;
    size_t fin = largo - 4, inicio = fin;
    while (inicio > 0 && nombre[inicio - 1] >= '0' && nombre[inicio - 1] <= '9')
        inicio--;
    if (inicio == 0 || nombre[inicio - 1] != '.' || inicio == fin || fin - inicio > 10 ||
        nombre[inicio] == '0')
        return 0;
    return strtoul(nombre + inicio, NULL, 10);
}

static char nombresBarrer[MAX_COLA][TAM_PENDIENTE];

// Temporaries of writes that died with their process, in pendientes/ and rechazadas/; those of games
// still running (this folder shared) are theirs to finish.
static void barrerPendientes(void)
{
    const char *carpetas[] = {CARPETA_PENDIENTES, CARPETA_RECHAZADAS};
    unsigned long propio = pidPropio();
    for (const char *carpeta : carpetas) {
        char donde[TAM_RUTA], ruta[TAM_RUTA];
        enCarpetaPuntos(donde, carpeta);
        int n = listarCarpeta(donde, ".tmp", nombresBarrer, MAX_COLA);
        for (int i = 0; i < n; i++) {
            unsigned long pid = pidDePendiente(nombresBarrer[i]);
            if (pid == 0 || (pid != propio && procesoVivo(pid)))
                continue;
            rutaCola(ruta, carpeta, nombresBarrer[i], "");
            borrarArchivo(ruta);
        }
    }
}

static int comparar(const void *a, const void *b)
{
    return strcmp((const char *)a, (const char *)b);
}

static Uint8 bytesCola[TAM_MAX_REPETICION + 1];
static char nombresCola[MAX_COLA][TAM_PENDIENTE];

// Every waiting game, oldest first, until the board does not take one; what became of `propio`
// (RES_LUEGO when it was not reached).
static Resultado enviarCola(const char *propio, SDL_atomic_t *cortar)
{
    Resultado suyo;
    memset(&suyo, 0, sizeof suyo);
    suyo.tipo = RES_LUEGO;
    char carpeta[TAM_RUTA];
    enCarpetaPuntos(carpeta, CARPETA_PENDIENTES);
    int n = listarCarpeta(carpeta, ".rep", nombresCola, MAX_COLA);
    qsort(nombresCola, (size_t)n, sizeof nombresCola[0], comparar);
    for (int i = 0; i < n && SDL_AtomicGet(cortar) == 0; i++) {
        char ruta[TAM_RUTA], nombre[MAX_NOMBRE];
        rutaCola(ruta, CARPETA_PENDIENTES, nombresCola[i], "");
        FILE *f = fopen(ruta, "rb");
        if (f == NULL)
            continue; // another game in the folder sent it meanwhile
        size_t largo = fread(bytesCola, 1, sizeof bytesCola, f);
        fclose(f);
        nombreDeArchivo(nombresCola[i], nombre);
        Resultado r = enviarUna(bytesCola, largo, nombre, cortar);
        bool esSuyo = propio != NULL && strcmp(propio, nombresCola[i]) == 0;
        if (esSuyo)
            suyo = r;
        if (r.tipo == RES_PUESTO) {
            borrarArchivo(ruta);
        } else if (r.tipo == RES_RECHAZADA) {
            decirRechazo(ruta, r);
            apartar(nombresCola[i], r);
        } else {
            break; // the board is down or busy: the rest waits with this one
        }
    }
    return suyo;
}

// --- The worker thread: games handed over by the program, answers handed back -------------------------
struct Envio {
    bool ocupado;
    Uint32 numero;
    char nombre[MAX_NOMBRE];
    size_t largo;
    Uint8 bytes[TAM_MAX_REPETICION];
};

static SDL_Thread *hilo = NULL;
static SDL_mutex *cerrojoHilo = NULL;
static SDL_cond *hayTrabajo = NULL;
static SDL_sem *hiloAcabado = NULL;
static SDL_atomic_t pararHilo;
static Envio envios[2];             // a game not yet taken up while the one before is on its way
static Uint32 partidasEnviadas = 0; // games handed over in this run
static Resultado respuesta;         // the answer for game `numeroRespuesta`
static Uint32 numeroRespuesta = 0;

static Envio *siguienteEnvio(void)
{
    Envio *e = NULL;
    for (Envio &x : envios)
        if (x.ocupado && (e == NULL || x.numero < e->numero))
            e = &x;
    return e;
}

// Kept first, so that a game still on its way when the program ends goes at the next start. Where
// it cannot be kept, it is sent all the same.
static Resultado tratarEnvio(const Envio *e)
{
    char archivo[TAM_PENDIENTE];
    if (guardarPendiente(e->bytes, e->largo, e->nombre, e->numero, archivo))
        return enviarCola(archivo, &pararHilo);
    Resultado r = enviarUna(e->bytes, e->largo, e->nombre, &pararHilo);
    if (r.tipo == RES_RECHAZADA)
        decirRechazo("(not kept)", r);
    if (r.tipo == RES_LUEGO || r.tipo == RES_OCUPADO) {
        r.tipo = RES_PERDIDA;
        fputs("vorn: the game could not be sent to the board, nor kept to send later\n", stderr);
        fflush(stderr);
    }
    return r;
}

static int trabajar(void *)
{
    barrerPendientes();
    enviarCola(NULL, &pararHilo); // what earlier runs left
    for (;;) {
        SDL_LockMutex(cerrojoHilo);
        Envio *e = NULL;
        while (SDL_AtomicGet(&pararHilo) == 0 && (e = siguienteEnvio()) == NULL)
            SDL_CondWait(hayTrabajo, cerrojoHilo);
        SDL_UnlockMutex(cerrojoHilo);
        if (SDL_AtomicGet(&pararHilo) != 0)
            break;
        Resultado r = tratarEnvio(e);
        SDL_LockMutex(cerrojoHilo);
        if (SDL_AtomicGet(&pararHilo) == 0) {
            respuesta = r;
            numeroRespuesta = e->numero;
        }
        e->ocupado = false;
        SDL_UnlockMutex(cerrojoHilo);
    }
    SDL_SemPost(hiloAcabado);
    return 0;
}

// --- The page: the browser sends, keeps what waits and hands the answers back -----------------------------
#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// The page has no threads, and its fetch never holds the program up: the games waiting are kept in
// the browser's storage (localStorage) and sent from there, oldest first, by the page itself; what
// became of each of this run's games is kept for the table screen to ask. A board of another origin
// than the page's must allow it (Access-Control-Allow-Origin).
// The formatter would take the JavaScript for C++.
// clang-format off
EM_JS(void, tableroWeb, (const char *url, int numero, const char *nombre, const Uint8 *bytes, int largo), {
    var t = Module['vornTablero'];
    if (!t) {
        var cola = [];
        try {
            cola = JSON.parse(localStorage.getItem('vorn-pendientes') || '[]');
        } catch (e) {
        }
        t = Module['vornTablero'] = {cola : cola, enviando : false, respuestas : {}};
    }
    var base = UTF8ToString(url);
    function guardar()
    {
        try {
            localStorage.setItem('vorn-pendientes',
                                 JSON.stringify(t.cola.map(function(x) { return {n : x.n, d : x.d}; })));
            return true;
        } catch (e) {
            return false;
        }
    }
    // A game the board refused is never sent again: set aside in the storage with the board's reason,
    // as the desktop keeps it in pendientes/rechazadas/. Where the storage is full it is dropped.
    function apartar(x, r)
    {
        var aparte = [];
        try {
            aparte = JSON.parse(localStorage.getItem('vorn-rechazadas') || '[]');
            aparte.push({n : x.n, d : x.d, http : r.http, motivo : r.motivo});
            localStorage.setItem('vorn-rechazadas', JSON.stringify(aparte));
            return true;
        } catch (e) {
            return false;
        }
    }
    function contar(j)
    {
        if (typeof j.total === 'number')
            return Promise.resolve(j.total);
        return fetch(base + '/api/v1/tabla?limite=1000').then(function(r) { return r.json(); }).then(function(j) {
            return typeof j.total === 'number' ? j.total : j.entradas.length < 1000 ? j.entradas.length : -1;
        });
    }
    function una(x)
    {
        var bytes = Uint8Array.from(atob(x.d), function(c) { return c.charCodeAt(0); });
        var estado = 0;
        return fetch(base + '/api/v1/partidas?nombre=' + encodeURIComponent(x.n),
                     {method : 'POST', body : bytes, headers : {'Content-Type' : 'application/octet-stream'},
                      signal : AbortSignal.timeout(15000)})
            .then(function(r) {
                estado = r.status;
                return r.json().catch(function() { return {}; });
            })
            .then(function(j) {
                if (estado === 201 || estado === 409) {
                    var entrada = estado === 409 && j.id
                                      ? fetch(base + '/api/v1/partidas/' + j.id).then(function(r) { return r.json(); })
                                      : Promise.resolve(j);
                    return entrada.then(function(e) {
                        return contar({}).then(function(total) { return {tipo : 1, puesto : e.puesto, total : total}; });
                    });
                }
                if (estado === 400 || estado === 413 || estado === 422)
                    return {tipo : 4, http : estado, motivo : j.motivo || ""};
                return {tipo : estado === 429 || estado === 503 ? 3 : 2};
            })
            .catch(function() { return {tipo : 2}; });
    }
    function enviar()
    {
        if (t.enviando || t.cola.length === 0)
            return;
        t.enviando = true;
        var x = t.cola[0];
        una(x).then(function(r) {
            t.enviando = false;
            if (r.tipo === 1 || r.tipo === 4) {
                if (r.tipo === 4)
                    console.error('vorn: the board refused a game (' + r.http + '): ' + r.motivo +
                                  (apartar(x, r) ? '; kept aside in the storage as vorn-rechazadas'
                                                 : '; the storage is full: not kept'));
                t.cola.shift();
                guardar();
                if (x.numero)
                    t.respuestas[x.numero] = r;
                enviar();
            } else {
                t.cola.forEach(function(y) {
                    if (y.numero)
                        t.respuestas[y.numero] = x.guardada === false ? {tipo : 5} : r;
                });
            }
        });
    }
    if (largo > 0) {
        var texto = "";
        HEAPU8.subarray(bytes, bytes + largo).forEach(function(b) { texto += String.fromCharCode(b); });
        var x = {n : UTF8ToString(nombre), d : btoa(texto), numero : numero};
        t.cola.push(x);
        x.guardada = guardar();
    }
    enviar();
});

// What became of game `numero` of this run: 0 nothing yet, else its RES_ kind; the place and the count.
EM_JS(int, respuestaWeb, (int numero, int cual), {
    var t = Module['vornTablero'];
    var r = t && t.respuestas[numero];
    if (!r)
        return 0;
    return cual === 0 ? r.tipo : cual === 1 ? (r.puesto || 0) : (r.total || 0);
});
// clang-format on
#endif

// --- The table screen's line ------------------------------------------------------------------------------
static const int TABLERO_Y = 312;          // between the failed-save line and the first hint
static Uint8 guardada[TAM_MAX_REPETICION]; // the last game kept as ultima.rep, not yet handed over
static size_t largoGuardada = 0;
static Uint32 esperada = 0; // the game whose answer the table screen shows
static bool mostrada = false; // drawn on the table screen now up

static bool textoRespuesta(char *texto, size_t tam)
{
    if (esperada == 0 || mostrada)
        return false;
#ifdef __EMSCRIPTEN__
    Resultado r;
    memset(&r, 0, sizeof r);
    r.tipo = respuestaWeb((int)esperada, 0);
    r.puesto = respuestaWeb((int)esperada, 1);
    r.total = respuestaWeb((int)esperada, 2);
    bool hay = r.tipo != 0;
#else
    SDL_LockMutex(cerrojoHilo);
    bool hay = numeroRespuesta == esperada;
    Resultado r = respuesta;
    SDL_UnlockMutex(cerrojoHilo);
#endif
    if (!hay)
        return false;
    switch (r.tipo) {
    case RES_PUESTO:
        if (r.total > 0)
            snprintf(texto, tam, TXT_TABLERO_PUESTO, r.puesto, r.total);
        else
            snprintf(texto, tam, TXT_TABLERO_SOLO, r.puesto);
        break;
    case RES_OCUPADO: snprintf(texto, tam, "%s", TXT_TABLERO_OCUPADO); break;
    case RES_RECHAZADA: snprintf(texto, tam, "%s", TXT_TABLERO_RECHAZADA); break;
    case RES_PERDIDA: snprintf(texto, tam, "%s", TXT_TABLERO_PERDIDA); break;
    default: snprintf(texto, tam, "%s", TXT_TABLERO_LUEGO); break;
    }
    return true;
}

// Centred, in the menus' font; true when it was drawn.
static bool dibujarRespuesta(void)
{
    char texto[80];
    if (!tableroEnPantalla || !textoRespuesta(texto, sizeof texto))
        return false;
    mostrada = true;
    int ancho = 0;
    TTF_SizeText(font, texto, &ancho, NULL);
    SDL_Color antes = ColorDefault;
    setcolor(0, 255, 255);
    printc((SCREEN_WIDTH - ancho) / 2, TABLERO_Y, texto);
    ColorDefault = antes;
    return true;
}

static void vigilarRespuesta(void)
{
    if (dibujarRespuesta())
        refresco();
}

static bool enMarcha = false; // a board is set and its sender runs

void pintarTablero(void)
{
    if (!enMarcha || tableroApagado)
        return;
    // The table drawn again (back from the options) shows an answer already shown as well.
    tableroEnPantalla = true;
    mostrada = false;
    dibujarRespuesta();
}

void iniciarTablero(void)
{
    if (urlTablero[0] == 0 || enMarcha || tableroApagado)
        return;
#ifdef __EMSCRIPTEN__
    tableroWeb(urlTablero, 0, "", NULL, 0); // what earlier visits left
    enMarcha = true;
    vigilarEspera = vigilarRespuesta;
    return;
#endif
    cerrojoHilo = SDL_CreateMutex();
    hayTrabajo = SDL_CreateCond();
    hiloAcabado = SDL_CreateSemaphore(0);
    SDL_AtomicSet(&pararHilo, 0);
    if (cerrojoHilo != NULL && hayTrabajo != NULL && hiloAcabado != NULL)
        hilo = SDL_CreateThread(trabajar, "tablero", NULL);
    if (hilo == NULL) {
        fputs("vorn: the board's sender could not be started; games are not sent\n", stderr);
        return;
    }
    enMarcha = true;
    vigilarEspera = vigilarRespuesta;
}

// Off, no game goes to the board from now on (one already on its way still arrives) and the table
// screen has no board line; on, the sender starts if this run had not started it.
void encenderTablero(bool encendido)
{
    tableroApagado = !encendido;
    if (encendido)
        iniciarTablero();
    else
        tableroEnPantalla = false;
}

void partidaGuardada(const Uint8 *bytes, size_t largo)
{
    if (!enMarcha || tableroApagado || largo > sizeof guardada)
        return;
    memcpy(guardada, bytes, largo);
    largoGuardada = largo;
}

void enviarPartida(const char *nombreRecord)
{
    if (!enMarcha || tableroApagado || largoGuardada == 0)
        return;
    // The name typed at this game's record, else the player's board name. A typed name the board
    // would refuse is left out.
    char nombre[MAX_NOMBRE];
    if (nombreRecord == NULL || !leerNombreTablero(nombreRecord, nombre))
        memcpy(nombre, nombreTablero, MAX_NOMBRE);
#ifdef __EMSCRIPTEN__
    esperada = ++partidasEnviadas;
    mostrada = false;
    tableroWeb(urlTablero, (int)esperada, nombre, guardada, (int)largoGuardada);
    largoGuardada = 0;
    return;
#endif
    SDL_LockMutex(cerrojoHilo);
    Envio *libre = NULL;
    for (Envio &x : envios)
        if (!x.ocupado)
            libre = &x;
    if (libre != NULL) {
        libre->ocupado = true;
        libre->numero = ++partidasEnviadas;
        memcpy(libre->nombre, nombre, MAX_NOMBRE);
        memcpy(libre->bytes, guardada, largoGuardada);
        libre->largo = largoGuardada;
        esperada = libre->numero;
        mostrada = false;
        SDL_CondSignal(hayTrabajo);
    }
    SDL_UnlockMutex(cerrojoHilo);
    largoGuardada = 0;
}

// A send still on its way is cut: the game waits in pendientes/ for the next start.
void terminarTablero(void)
{
    if (hilo == NULL)
        return;
    enMarcha = false;
    SDL_LockMutex(cerrojoHilo);
    SDL_AtomicSet(&pararHilo, 1);
    SDL_CondSignal(hayTrabajo);
    SDL_UnlockMutex(cerrojoHilo);
    if (SDL_SemWaitTimeout(hiloAcabado, 200) == 0) {
        SDL_WaitThread(hilo, NULL);
        SDL_DestroySemaphore(hiloAcabado);
        SDL_DestroyCond(hayTrabajo);
        SDL_DestroyMutex(cerrojoHilo);
        hiloAcabado = NULL;
        hayTrabajo = NULL;
        cerrojoHilo = NULL;
    } else {
        SDL_DetachThread(hilo); // it still holds the lock and the signals: they are left to it
    }
    hilo = NULL;
    vigilarEspera = NULL;
}

// --- vorn --submit FILE ------------------------------------------------------------------------------
static const int SALIDA_SIN_TABLERO = 69; // the board cannot be reached (EX_UNAVAILABLE)

int enviarArchivo(const char *archivo)
{
    if (urlTablero[0] == 0) {
        fputs(TXT_SIN_TABLERO, stderr);
        return SALIDA_USO;
    }
    FILE *f = fopen(archivo, "rb");
    if (f == NULL) {
        fprintf(stderr, "vorn: %s: cannot be opened\n", archivo);
        return SALIDA_DATOS;
    }
    size_t largo = fread(bytesCola, 1, sizeof bytesCola, f);
    fclose(f);
    SDL_atomic_t nunca;
    SDL_AtomicSet(&nunca, 0);
    Resultado r = enviarUna(bytesCola, largo, nombreTablero, &nunca);
    switch (r.tipo) {
    case RES_PUESTO:
        printf("%s: %s: place %ld of %ld, score %ld, level %ld (entry %ld)\n", archivo,
               r.http == 409 ? "already on the board" : "on the board", r.puesto, r.total, r.puntos, r.nivel,
               r.id);
        fflush(stdout);
        return 0;
    case RES_RECHAZADA:
        fprintf(stderr, "vorn: %s: refused by the board (%d): %s\n", archivo, r.http, r.motivo);
        return SALIDA_DATOS;
    case RES_OCUPADO:
        fprintf(stderr, "vorn: the board at %s is busy (%d); try again later\n", urlTablero, r.http);
        return SALIDA_SIN_TABLERO;
    default:
        if (r.http > 0)
            fprintf(stderr, "vorn: the board at %s answered %d\n", urlTablero, r.http);
        else
            fprintf(stderr, "vorn: the board at %s cannot be reached\n", urlTablero);
        return SALIDA_SIN_TABLERO;
    }
}

// --- vorn --replay URL -----------------------------------------------------------------------------------
int abrirRepeticion(const char *archivo)
{
    char url[TAM_URL];
    if (esquema(archivo) == 0)
        return cargarVisor(archivo) ? -1 : SALIDA_DATOS;
    if (!leerDireccion(archivo, url)) {
        fprintf(stderr, "vorn: %s: not an address the game can fetch\n", archivo);
        return SALIDA_USO;
    }
    // An entry's address stands for its replay.
    size_t largo = strlen(url);
    const char *p = url + largo;
    while (p > url && p[-1] >= '0' && p[-1] <= '9')
        p--;
    if (p < url + largo && p - url >= 10 && strncmp(p - 10, "/partidas/", 10) == 0 &&
        largo + 12 < (size_t)TAM_URL)
        strcat(url, "/repeticion");
    SDL_atomic_t nunca;
    SDL_AtomicSet(&nunca, 0);
    size_t bajado = 0;
    int http = pedirHttp(url, NULL, 0, bytesCola, sizeof bytesCola, &bajado, &nunca);
    if (http != 200) {
        if (http == -1)
            fprintf(stderr, "vorn: %s: too large for a replay\n", archivo);
        else if (http > 0)
            fprintf(stderr, "vorn: %s: the board answered %d\n", archivo, http);
        else
            fprintf(stderr, "vorn: %s: cannot be reached\n", archivo);
        // No such entry, or one too large to be a replay, is a replay that cannot be had, as a file.
        return http == -1 || http == 404 ? SALIDA_DATOS : SALIDA_SIN_TABLERO;
    }
    // Checked as any replay is, from a file of its own.
    char temporal[TAM_RUTA];
    FILE *f = archivoTemporal(temporal);
    if (f == NULL) {
        fputs("vorn: no temporary file for the replay\n", stderr);
        return SALIDA_SIN_TABLERO;
    }
    bool escrito = fwrite(bytesCola, 1, bajado, f) == bajado;
    escrito = fclose(f) == 0 && escrito;
    bool leida = escrito && cargarVisor(temporal);
    remove(temporal);
    return leida ? -1 : SALIDA_DATOS;
}
