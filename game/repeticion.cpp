// repeticion.cpp - replays: every game recorded as it is played, its file, watching it again and proving it.
// SPDX-License-Identifier: MIT
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "agrafi.h"
#include "vorn.h"

// --- The file (docs/replay-format.md): little-endian, a fixed header, the inputs, a CRC-32 ---------
static const char MAGIA[8] = {'V', 'O', 'R', 'N', '-', 'R', 'E', 'P'};
static const int VERSION_FORMATO = 1;
static const int TAM_CABECERA = 64;
static const int TAM_COLA = 4; // the CRC-32 of everything before it
static const int TAM_VERSION_PROGRAMA = 16;
static const Uint8 BANDERAS_CONOCIDAS = 3;
static const Uint8 BANDERA_SILENCIO = 1, BANDERA_VORNE = 2;
// Beyond any real game: a run of thousands of hours draws fewer numbers, a game of ten hours plays
// fewer ticks. A file claiming more is not played, so that no file can hold the machine for long.
static const Uint32 MAX_SACADOS = 100000000u;
static const Uint32 MAX_TICKS = 720000u;
// Inputs in memory: one or two bytes each, so this holds hours of the fastest key repeat.
static const Uint32 MAX_GRABACION = 512 * 1024;
static const int MAX_ARCHIVO = TAM_MAX_REPETICION;
static_assert(MAX_ARCHIVO == TAM_CABECERA + (int)MAX_GRABACION + TAM_COLA,
              "the largest file holds the largest recording");

static const int GENERADOR_GLIBC = 1, GENERADOR_MSVCRT = 2, GENERADOR_MUSL = 3;
#if defined(_WIN32)
static const int GENERADOR_PROPIO = GENERADOR_MSVCRT;
#elif defined(__EMSCRIPTEN__)
static const int GENERADOR_PROPIO = GENERADOR_MUSL;
#else
static const int GENERADOR_PROPIO = GENERADOR_GLIBC;
#endif

static void ponerU32(Uint8 *p, Uint32 v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (Uint8)(v >> (8 * i));
}

static Uint32 tomarU32(const Uint8 *p)
{
    return (Uint32)p[0] | (Uint32)p[1] << 8 | (Uint32)p[2] << 16 | (Uint32)p[3] << 24;
}

// --- The C libraries' generators, drawn exactly as their rand() ----------------------------------
// glibc: the additive generator of 31 words (TYPE_3) seeded with 1, as an unseeded program has it.
static Sint32 glibcEstado[31];
static int glibcF, glibcR;
// The Windows C runtime and the browser's C library: linear congruential.
static Uint32 msvcrtEstado;
static Uint64 muslEstado;
static int generadorActivo = 0; // 0: the world calls rand() itself

static int sacarGlibc(void)
{
    glibcEstado[glibcF] = (Sint32)((Uint32)glibcEstado[glibcF] + (Uint32)glibcEstado[glibcR]);
    int resultado = (int)((Uint32)glibcEstado[glibcF] >> 1);
    glibcF = (glibcF + 1) % 31;
    glibcR = (glibcR + 1) % 31;
    return resultado;
}

void usarGenerador(int generador)
{
    generadorActivo = generador;
    msvcrtEstado = 1;
    muslEstado = 0;
    glibcEstado[0] = 1;
    for (int i = 1; i < 31; i++) {
        // 16807 x mod 2^31 - 1 without overflow (Schrage), as glibc seeds it.
        Sint32 hi = glibcEstado[i - 1] / 127773, lo = glibcEstado[i - 1] % 127773;
        Sint32 palabra = 16807 * lo - 2836 * hi;
        glibcEstado[i] = palabra < 0 ? palabra + 2147483647 : palabra;
    }
    glibcF = 3;
    glibcR = 0;
    for (int i = 0; i < 310; i++)
        sacarGlibc();
}

static int sacar(void)
{
    switch (generadorActivo) {
    case GENERADOR_GLIBC: return sacarGlibc();
    case GENERADOR_MSVCRT:
        msvcrtEstado = msvcrtEstado * 214013u + 2531011u;
        return (int)((msvcrtEstado >> 16) & 0x7fff);
    default: muslEstado = 6364136223846793005ull * muslEstado + 1; return (int)(muslEstado >> 33);
    }
}

// Every number the world takes passes here: counted, so a replay knows where the sequence stood.
Uint32 numerosSacados = 0;

int numeroAzar(void)
{
    numerosSacados++;
    if (generadorActivo == 0)
        return rand();
    return sacar();
}

// --- Recording: fixed memory, a byte or two per input -----------------------------------------------
static Uint8 grabacion[MAX_GRABACION];
static Uint32 largoGrabacion = 0, entradasGrabadas = 0;
static bool grabando = false, desbordada = false, terminada = false;
static bool usadaEnTabla = false; // the finished game's replay has gone to the table already
static Uint32 ticksGrabados = 0, tickUltimaEntrada = 0;
static Uint32 sacadosAlEmpezar = 0;
static Uint8 banderasAlEmpezar = 0;
static int finGrabado = 0;
static Sint32 puntosGrabados = 0, nivelGrabado = 0;

void empezarGrabacion(void)
{
    grabando = true;
    terminada = false;
    usadaEnTabla = false;
    desbordada = false;
    largoGrabacion = 0;
    entradasGrabadas = 0;
    ticksGrabados = 0;
    tickUltimaEntrada = 0;
    sacadosAlEmpezar = numerosSacados;
    banderasAlEmpezar = (Uint8)((silencio ? BANDERA_SILENCIO : 0) | (vornE != 0 ? BANDERA_VORNE : 0));
}

// The input's code in the low four bits; ticks since the previous input in the high four, or 15 and
// then the count in groups of seven bits, lowest first.
void grabarEntrada(int entrada)
{
    if (!grabando || desbordada)
        return;
    if (largoGrabacion + 6 > MAX_GRABACION) {
        desbordada = true;
        return;
    }
    Uint32 paso = ticksGrabados - tickUltimaEntrada;
    tickUltimaEntrada = ticksGrabados;
    grabacion[largoGrabacion++] = (Uint8)((paso < 15 ? paso : 15) << 4 | (Uint32)entrada);
    if (paso >= 15) {
        paso -= 15;
        do {
            Uint8 b = (Uint8)(paso & 0x7f);
            paso >>= 7;
            grabacion[largoGrabacion++] = (Uint8)(b | (paso != 0 ? 0x80 : 0));
        } while (paso != 0);
    }
    entradasGrabadas++;
}

void grabarTick(void)
{
    if (grabando)
        ticksGrabados++;
}

void acabarGrabacion(int fin)
{
    if (!grabando)
        return;
    grabando = false;
    terminada = !desbordada && ticksGrabados <= MAX_TICKS;
    finGrabado = fin;
    puntosGrabados = Puntos;
    nivelGrabado = nivel;
}

size_t escribirRepeticion(Uint8 *bytes, size_t max)
{
    size_t total = (size_t)TAM_CABECERA + largoGrabacion + TAM_COLA;
    if (!terminada || total > max)
        return 0;
    memset(bytes, 0, TAM_CABECERA);
    memcpy(bytes, MAGIA, sizeof MAGIA);
    bytes[8] = (Uint8)VERSION_FORMATO;
    bytes[9] = 0;
    bytes[10] = (Uint8)GENERADOR_PROPIO;
    bytes[11] = banderasAlEmpezar;
    strncpy((char *)bytes + 12, VORN_VERSION, TAM_VERSION_PROGRAMA - 1);
    ponerU32(bytes + 28, sacadosAlEmpezar);
    ponerU32(bytes + 32, ticksGrabados);
    ponerU32(bytes + 36, (Uint32)puntosGrabados);
    ponerU32(bytes + 40, (Uint32)nivelGrabado);
    bytes[44] = (Uint8)finGrabado;
    // 45-47 stay zero; the holder's name (48-55) is set by the one who keeps it beside the table.
    ponerU32(bytes + 56, entradasGrabadas);
    ponerU32(bytes + 60, largoGrabacion);
    memcpy(bytes + TAM_CABECERA, grabacion, largoGrabacion);
    ponerU32(bytes + TAM_CABECERA + largoGrabacion, SDL_crc32(0, bytes, TAM_CABECERA + largoGrabacion));
    return total;
}

// --- Reading: every field and every input checked before anything is played --------------------------
struct Cursor {
    const Uint8 *p, *fin;
    Uint32 tick;
};

// The next input and the tick before which it was handled; 0 when the bytes do not hold one.
static int siguienteEntrada(Cursor *c, int *entrada)
{
    if (c->p >= c->fin)
        return 0;
    Uint8 b = *c->p++;
    *entrada = b & 0x0f;
    Uint64 paso = b >> 4;
    if (paso == 15) {
        Uint64 resto = 0;
        for (int desplazamiento = 0;; desplazamiento += 7) {
            if (c->p >= c->fin || desplazamiento > 28)
                return 0;
            Uint8 g = *c->p++;
            resto |= (Uint64)(g & 0x7f) << desplazamiento;
            if ((g & 0x80) == 0)
                break;
        }
        paso += resto;
    }
    if (c->tick + paso > 0xFFFFFFFFull)
        return 0;
    c->tick += (Uint32)paso;
    return 1;
}

int leerRepeticion(const Uint8 *bytes, size_t largo, Repeticion *r, const char **error)
{
    if (largo < (size_t)(TAM_CABECERA + TAM_COLA)) {
        *error = largo >= sizeof MAGIA && memcmp(bytes, MAGIA, sizeof MAGIA) != 0 ? "not a replay file"
                                                                                  : "truncated";
        return 0;
    }
    if (memcmp(bytes, MAGIA, sizeof MAGIA) != 0) {
        *error = "not a replay file";
        return 0;
    }
    if (bytes[8] != VERSION_FORMATO || bytes[9] != 0) {
        *error = "replay format of another version";
        return 0;
    }
    Uint32 largoDatos = tomarU32(bytes + 60);
    if (largoDatos > largo - TAM_CABECERA - TAM_COLA) {
        *error = "truncated";
        return 0;
    }
    if (largoDatos != largo - TAM_CABECERA - TAM_COLA) {
        *error = "bytes after its end";
        return 0;
    }
    if (tomarU32(bytes + TAM_CABECERA + largoDatos) != SDL_crc32(0, bytes, TAM_CABECERA + largoDatos)) {
        *error = "checksum does not match: the file was altered or damaged";
        return 0;
    }
    r->generador = bytes[10];
    r->banderas = bytes[11];
    r->sacados = tomarU32(bytes + 28);
    r->ticks = tomarU32(bytes + 32);
    r->puntos = (Sint32)tomarU32(bytes + 36);
    r->nivel = (Sint32)tomarU32(bytes + 40);
    r->fin = bytes[44];
    memcpy(r->nombre, bytes + 48, MAX_NOMBRE);
    r->entradas = tomarU32(bytes + 56);
    r->datos = bytes + TAM_CABECERA;
    r->largoDatos = largoDatos;
    if (r->generador < GENERADOR_GLIBC || r->generador > GENERADOR_MUSL) {
        *error = "unknown random generator";
        return 0;
    }
    if ((r->banderas & ~BANDERAS_CONOCIDAS) != 0 || bytes[45] != 0 || bytes[46] != 0 || bytes[47] != 0 ||
        (r->fin != FIN_PERDIDA && r->fin != FIN_SALIDA)) {
        *error = "unknown values in the header";
        return 0;
    }
    if (r->sacados > MAX_SACADOS || r->ticks > MAX_TICKS || r->puntos < 0 || r->nivel < 0 ||
        r->entradas > largoDatos || (r->fin == FIN_PERDIDA && r->ticks == 0)) {
        *error = "counts beyond any game";
        return 0;
    }

    // The inputs, as the game can have acted on them: ticks never beyond the game's end, nothing
    // ticks within a pause or after quitting, a pause starts only in play and ends only in a pause.
    Cursor c = {r->datos, r->datos + largoDatos, 0};
    bool enPausa = false, salido = false;
    Uint32 tickSalida = 0;
    for (Uint32 n = 0; n < r->entradas; n++) {
        int entrada;
        Uint32 antes = c.tick;
        if (!siguienteEntrada(&c, &entrada)) {
            *error = "fewer inputs than it says";
            return 0;
        }
        if (entrada == ENT_NADA || entrada > ENT_SALIR) {
            *error = "unknown input";
            return 0;
        }
        bool limite = r->fin == FIN_PERDIDA ? c.tick >= r->ticks : c.tick > r->ticks;
        if (limite || ((enPausa || salido) && c.tick != antes)) {
            *error = "inputs out of order";
            return 0;
        }
        bool valida = true;
        if (enPausa)
            valida = entrada == ENT_PANTALLA || entrada == ENT_SONIDO || entrada == ENT_SALIR ||
                     entrada == ENT_SEGUIR;
        else if (entrada == ENT_SEGUIR || (salido && (entrada == ENT_PAUSA || entrada == ENT_FOCO)))
            valida = false;
        if (!valida) {
            *error = "inputs out of order";
            return 0;
        }
        if (entrada == ENT_PAUSA || entrada == ENT_FOCO)
            enPausa = true;
        if (entrada == ENT_SEGUIR)
            enPausa = false;
        if (entrada == ENT_SALIR) {
            enPausa = false;
            if (!salido)
                tickSalida = c.tick;
            salido = true;
        }
    }
    if (c.p != c.fin) {
        *error = "more inputs than it says";
        return 0;
    }
    // A quit ends the game at the next pass: the tick that pass was due may still have run.
    if (enPausa || (r->fin == FIN_SALIDA && (!salido || tickSalida + 1 < r->ticks))) {
        *error = "inputs out of order";
        return 0;
    }
    return 1;
}

// --- Playing a replay back ----------------------------------------------------------------------------
static Uint8 archivoLeido[MAX_ARCHIVO];

// The whole file into archivoLeido, or a message for the line on standard error.
static bool leerArchivo(const char *archivo, size_t *largo, const char **error)
{
    // The system's reason, as the player needs it: a wrong name, a folder, no permission.
    static char motivo[200];
    FILE *f = fopen(archivo, "rb");
    if (f == NULL) {
        snprintf(motivo, sizeof motivo, "cannot be opened: %s", strerror(errno));
        *error = motivo;
        return false;
    }
    *largo = fread(archivoLeido, 1, sizeof archivoLeido, f);
    bool demasiado = *largo == sizeof archivoLeido && fgetc(f) != EOF;
    if (ferror(f)) {
        snprintf(motivo, sizeof motivo, "cannot be read: %s", strerror(errno));
        fclose(f);
        *error = motivo;
        return false;
    }
    fclose(f);
    if (demasiado) {
        *error = "too large for a replay";
        return false;
    }
    return true;
}

// The whole file, read and checked, or a message for the line on standard error.
static int cargarRepeticion(const char *archivo, Repeticion *r, const char **error)
{
    size_t largo = 0;
    if (!leerArchivo(archivo, &largo, error))
        return 0;
    return leerRepeticion(archivoLeido, largo, r, error);
}

static void decirError(const char *archivo, const char *error)
{
    fprintf(stderr, "vorn: %s: %s\n", archivo, error);
    fflush(stderr);
}

// The viewer's own keys during a replay; true when the viewer ends it.
static bool teclasVisor(char *pantallaCompleta)
{
    bool salir = false;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT)
            return true;
        if (event.type != SDL_KEYDOWN && !mandoEnJuego(&event))
            continue;
        switch (event.key.keysym.sym) {
        case SDLK_ESCAPE: return true;
        case SDLK_F1: {
            // The picture stays as it was: the window changes, not the game.
            SDL_Surface *cuadro = grab_screen();
            *pantallaCompleta ^= 1;
            screenFull(*pantallaCompleta);
            if (cuadro != NULL) {
                apply_surface(0, 0, cuadro, screen);
                SDL_FreeSurface(cuadro);
            }
            refresco();
            break;
        }
        case SDLK_p:
            if (!event.key.repeat)
                pausar(&salir, pantallaCompleta);
            if (salir)
                return true;
            break;
        default: break;
        }
    }
    return false;
}

// Plays the replay's game: in the window at its own speed, or unseen with no waits. The game's own
// rules run on the generator the replay names, its inputs applied before the ticks they preceded;
// its pauses are passed over, but what was switched in them (the sound) is switched here too.
// True when the game came to its recorded end.
static bool reproducir(const Repeticion *r, bool enVentana, Uint32 *ticksJugados)
{
    usarGenerador(r->generador);
    for (Uint32 i = 0; i < r->sacados; i++)
        sacar();
    silencio = false;
    if ((r->banderas & BANDERA_SILENCIO) != 0)
        silenciar();
    vornE = (r->banderas & BANDERA_VORNE) != 0 ? 1 : 0;
    char pantallaCompleta = arranque.pantallaCompleta ? 1 : 0;
    bool salir = false, perdida = false;
    vidas = VIDAS_INICIO;
    Puntos = 0;
    nivel = 0;
    Inicializar();
    refresco();
    cuentaAtras();
    tiempoX = SDL_GetTicks() + TICK_MS;
    Cursor c = {r->datos, r->datos + r->largoDatos, 0};
    Uint32 quedan = r->entradas, tick = 0;
    int entrada = 0;
    bool hay = quedan > 0 && siguienteEntrada(&c, &entrada);
    bool enPausa = false;
    for (;;) {
        if (enVentana) {
            SDL_Delay(PASO_MS);
            if (teclasVisor(&pantallaCompleta))
                break;
            if (!(SDL_GetTicks() > tiempoX))
                continue;
            tiempoX = SDL_GetTicks() + TICK_MS;
        }
        while (hay && c.tick == tick) {
            if (enPausa) {
                if (entrada == ENT_SONIDO)
                    silenciar();
                if (entrada == ENT_SALIR)
                    salir = true;
                enPausa = entrada != ENT_SEGUIR && entrada != ENT_SALIR;
            } else if (entrada == ENT_PAUSA || entrada == ENT_FOCO) {
                enPausa = true;
            } else {
                actuar(entrada, &salir, NULL);
            }
            quedan--;
            hay = quedan > 0 && siguienteEntrada(&c, &entrada);
        }
        if (tick >= r->ticks)
            break;
        tick++;
        if (tickMundo()) {
            perdida = true;
            sonar(aover);
            if (enVentana)
                delay_pumping(PAUSA_OLA_MS);
            break;
        }
    }
    *ticksJugados = tick;
    usarGenerador(0);
    (void)salir;
    return tick == r->ticks && perdida == (r->fin == FIN_PERDIDA);
}

int comprobarRepeticion(const Uint8 *bytes, size_t largo, Comprobacion *c)
{
    memset(c, 0, sizeof *c);
    if (!leerRepeticion(bytes, largo, &c->grabada, &c->error))
        return 0;
    // No window, no sound and no waits: only the world's rules run, the pictures go nowhere.
    bool esperas = SKIP_WAITS;
    SKIP_WAITS = true;
    bool acabada = reproducir(&c->grabada, false, &c->ticks);
    SKIP_WAITS = esperas;
    c->puntos = Puntos;
    c->nivel = nivel;
    c->conforme = acabada && Puntos == c->grabada.puntos && nivel == c->grabada.nivel;
    return 1;
}

void describirComprobacion(const Comprobacion *c, char *texto, size_t max)
{
    int escrito =
        snprintf(texto, max, "score %d, level %d, %u ticks, file intact; %s\n", (int)c->puntos, (int)c->nivel,
                 (unsigned)c->ticks,
                 c->conforme ? "the game agrees with its record" : "the game does NOT agree with its record");
    if (!c->conforme && escrito >= 0 && (size_t)escrito < max)
        snprintf(texto + escrito, max - (size_t)escrito, "recorded: score %d, level %d, %u ticks\n",
                 (int)c->grabada.puntos, (int)c->grabada.nivel, (unsigned)c->grabada.ticks);
}

int verificarRepeticion(const char *archivo)
{
    size_t largo = 0;
    const char *error = NULL;
    if (!leerArchivo(archivo, &largo, &error)) {
        decirError(archivo, error);
        return SALIDA_DATOS;
    }
    Comprobacion c;
    if (!comprobarRepeticion(archivoLeido, largo, &c)) {
        decirError(archivo, c.error);
        return SALIDA_DATOS;
    }
    char texto[256];
    describirComprobacion(&c, texto, sizeof texto);
    fputs(texto, stdout);
    fflush(stdout);
    return c.conforme ? 0 : SALIDA_DATOS;
}

static Repeticion paraVer;

bool cargarVisor(const char *archivo)
{
    const char *error = NULL;
    if (!cargarRepeticion(archivo, &paraVer, &error)) {
        decirError(archivo, error);
        return false;
    }
    return true;
}

void verRepeticion(void)
{
    Uint32 ticks = 0;
    reproducir(&paraVer, true, &ticks);
}

// --- Keeping: beside the table --------------------------------------------------------------------------
static Uint8 archivoEscrito[MAX_ARCHIVO];

// Saved outside the table's lock: two games ending at once in one folder each write a temporary
// file of their own, and the last to put its file in place keeps its game there. Temporary files of
// games that died while saving go at the next save; the rename reaches the disk with the folder.
void guardarUltima(void)
{
    size_t largo = escribirRepeticion(archivoEscrito, sizeof archivoEscrito);
    char destino[TAM_RUTA], nombre[TAM_TEMPORAL], temporal[TAM_RUTA];
    enCarpetaPuntos(destino, ARCHIVO_ULTIMA);
    nombreTemporalDe(nombre, ARCHIVO_ULTIMA_TMP, pidPropio());
    enCarpetaPuntos(temporal, nombre);
    barrerTemporales(ARCHIVO_ULTIMA_TMP);
    // The board takes the game from memory: a folder that cannot keep the file does not stop it.
    if (largo > 0)
        partidaGuardada(archivoEscrito, largo);
    bool guardada = largo > 0 && guardarArchivo(temporal, destino, archivoEscrito, largo);
#ifndef __EMSCRIPTEN__
    guardada = guardada && asentarDirectorio();
#endif
    if (!guardada) {
        fputs("vorn: the last game's replay could not be saved\n", stderr);
        fflush(stderr);
        return;
    }
#ifdef __EMSCRIPTEN__
    ofrecerRepeticion(destino);
#endif
}

// --- A record's replay beside its entry ----------------------------------------------------------------
// Each place's file names its holder and score; only the file whose holder and score are the entry's
// is that entry's. A save puts the table in place first and moves the replays after it, from the
// bottom up, each in one step: a save that dies between leaves every replay whole, under its own or
// its neighbour's name, and the next save finishes the moves before it adds its own.

static void rutaPuesto(char ruta[TAM_RUTA], int puesto)
{
    char nombre[32];
    snprintf(nombre, sizeof nombre, "maxi%d.rep", puesto + 1);
    enCarpetaPuntos(ruta, nombre);
}

// The holder and score of a replay file; false when there is no good replay under the name.
static bool duenoDe(const char *ruta, bool *existe, Sint32 *puntos, char nombre[MAX_NOMBRE])
{
    Repeticion r;
    const char *error = NULL;
    FILE *f = fopen(ruta, "rb");
    *existe = f != NULL;
    if (f == NULL)
        return false;
    size_t largo = fread(archivoLeido, 1, sizeof archivoLeido, f);
    fclose(f);
    if (!leerRepeticion(archivoLeido, largo, &r, &error))
        return false;
    *puntos = r.puntos;
    memcpy(nombre, r.nombre, MAX_NOMBRE);
    return true;
}

bool prepararRepeticionRecord(Sint32 score, const char *nombre)
{
    if (usadaEnTabla || !terminada || finGrabado != FIN_PERDIDA || puntosGrabados != score)
        return false;
    usadaEnTabla = true;
    char temporal[TAM_RUTA];
    enCarpetaPuntos(temporal, ARCHIVO_REP_TMP);
    size_t largo = escribirRepeticion(archivoEscrito, sizeof archivoEscrito);
    if (largo > 0) {
        // The name as the table stores it: seven characters at most, zeros after.
        Uint8 *celdas = archivoEscrito + 48;
        for (int k = 0; k < MAX_NOMBRE - 1 && nombre[k] != 0; k++)
            celdas[k] = (Uint8)nombre[k];
        ponerU32(archivoEscrito + largo - TAM_COLA, SDL_crc32(0, archivoEscrito, largo - TAM_COLA));
    }
    if (largo == 0 || !guardarArchivo(temporal, NULL, archivoEscrito, largo)) {
        fputs("vorn: the record's replay could not be saved\n", stderr);
        fflush(stderr);
        return false;
    }
    return true;
}

// The holder's name cells and score of place p in the table's file bytes.
static Sint32 puntosDe(const Uint8 *tabla, int p, char suyo[MAX_NOMBRE])
{
    for (int k = 0; k < MAX_NOMBRE; k++)
        suyo[k] = (char)tabla[4 * MAX_PUESTOS + k * (MAX_PUESTOS + 1) + p];
    return (Sint32)tomarU32(tabla + 4 * p);
}

bool repeticionesEnOrden(const Uint8 *tabla, int largoTabla)
{
    char ruta[TAM_RUTA];
    bool existe = false;
    Sint32 puntos = 0;
    char nombre[MAX_NOMBRE], suyo[MAX_NOMBRE];
    enCarpetaPuntos(ruta, ARCHIVO_REP_TMP);
    duenoDe(ruta, &existe, &puntos, nombre);
    if (existe)
        return false;
    for (int p = 0; p < MAX_PUESTOS && largoTabla >= TAM_MAXI; p++) {
        rutaPuesto(ruta, p);
        bool bueno = duenoDe(ruta, &existe, &puntos, nombre);
        if (existe && !(bueno && puntos == puntosDe(tabla, p, suyo) && memcmp(nombre, suyo, MAX_NOMBRE) == 0))
            return false;
    }
    return true;
}

void ordenarRepeticiones(const Uint8 *tabla, int largoTabla)
{
    // Places 0-4, then the new record's replay waiting under its temporary name.
    char ruta[MAX_PUESTOS + 1][TAM_RUTA];
    bool existe[MAX_PUESTOS + 1], bueno[MAX_PUESTOS + 1];
    Sint32 puntos[MAX_PUESTOS + 1];
    char nombre[MAX_PUESTOS + 1][MAX_NOMBRE];
    for (int i = 0; i <= MAX_PUESTOS; i++) {
        if (i < MAX_PUESTOS)
            rutaPuesto(ruta[i], i);
        else
            enCarpetaPuntos(ruta[i], ARCHIVO_REP_TMP);
        bueno[i] = duenoDe(ruta[i], &existe[i], &puntos[i], nombre[i]);
    }
    bool movido = false;
    for (int p = MAX_PUESTOS - 1; p >= 0 && largoTabla >= TAM_MAXI; p--) {
        char suyo[MAX_NOMBRE];
        Sint32 quiero = puntosDe(tabla, p, suyo);
        // Its own file, else the new one, else one from a place above (entries only move down). The
        // new entry comes below every equal one, so going up from the bottom, the first place of its
        // name and score that has lost its file is the new one's, not one of those above.
        auto suya = [&](int j) {
            return bueno[j] && puntos[j] == quiero && memcmp(nombre[j], suyo, MAX_NOMBRE) == 0;
        };
        int de = suya(p) ? p : suya(MAX_PUESTOS) ? MAX_PUESTOS : -1;
        for (int j = p - 1; j >= 0 && de < 0; j--)
            if (suya(j))
                de = j;
        if (de == p)
            continue;
        if (de >= 0 && reemplazarArchivo(ruta[de], ruta[p])) {
            bueno[p] = true;
            existe[p] = true;
            puntos[p] = puntos[de];
            memcpy(nombre[p], nombre[de], MAX_NOMBRE);
            bueno[de] = existe[de] = false;
            movido = true;
        } else if (existe[p]) {
            borrarArchivo(ruta[p]);
            bueno[p] = existe[p] = false;
            movido = true;
        }
    }
    if (existe[MAX_PUESTOS])
        borrarArchivo(ruta[MAX_PUESTOS]);
#ifndef __EMSCRIPTEN__
    if (movido)
        asentarDirectorio();
#else
    (void)movido; // the page's folder lives in memory: nothing to settle
#endif
}

// The table's saves take the replays along wherever this file is part of the program.
static bool unirATabla(void)
{
    comprobarRepeticiones = repeticionesEnOrden;
    moverRepeticiones = ordenarRepeticiones;
    prepararRepeticion = prepararRepeticionRecord;
    return true;
}
[[maybe_unused]] static const bool unidaATabla = unirATabla();
