// puntos.cpp - the high-score table: its file, the record entry and the table screen.
// SPDX-License-Identifier: MIT
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "agrafi.h"
#include "vorn.h"

// --- The table ---------------------------------------------------------------------------------------
Sint32 puntosMax[MAX_PUESTOS + 1];
char nombresMax[MAX_NOMBRE][MAX_PUESTOS + 1];

static const int SWAP = MAX_PUESTOS; // index of the swap slot and of the swap column

// The replays beside the table join its saves where the program has them (repeticion.cpp sets
// these as it starts); a program without saves the table alone.
bool (*comprobarRepeticiones)(const Uint8 *tabla, int largo) = NULL;
void (*moverRepeticiones)(const Uint8 *tabla, int largo) = NULL;
bool (*prepararRepeticion)(Sint32 score, const char *nombre) = NULL;
static const int BYTES_PUNTOS = 4 * MAX_PUESTOS;

// --- Where the table lives ------------------------------------------------------------------------------
// The working folder, as always; the player's own folder when the working one cannot be written.
char carpetaTabla[TAM_RUTA] = "";
bool tablaSinGuardar = false;

const char *carpetaPuntos(void)
{
    return carpetaTabla;
}

void enCarpetaPuntos(char ruta[TAM_RUTA], const char *nombre)
{
    snprintf(ruta, TAM_RUTA, "%s%s", carpetaTabla, nombre);
}

// Said at each start on standard error, and by the Windows program's box only when it happens: the
// run that had to make the player's folder, the one time the records move there.
static void avisarCarpeta(bool primeraVez)
{
    char ruta[TAM_RUTA];
    enCarpetaPuntos(ruta, ARCHIVO_MAXI);
    char texto[TAM_RUTA + 100];
    snprintf(texto, sizeof texto, TXT_CARPETA_PROPIA, ruta);
    fputs(texto, stderr);
    fflush(stderr);
#ifdef _WIN32
    // Owned by our window, which the box's own loop then keeps painted, and shown over it.
    if (primeraVez)
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, TXT_CAJA, texto, window);
#else
    (void)primeraVez;
#endif
}

// --- The file: 5 little-endian 32-bit scores, then the 48 name bytes as they lie in memory -----------
// Fields are laid out byte by byte so the 32- and 64-bit programs read and write the same file.
static void aBytes(Uint8 bytes[TAM_MAXI])
{
    for (int i = 0; i < BYTES_PUNTOS; i++)
        bytes[i] = (Uint8)((Uint32)puntosMax[i / 4] >> (8 * (i % 4)));
    memcpy(bytes + BYTES_PUNTOS, nombresMax, sizeof nombresMax);
}

// A short file fills the table from its start as far as it goes; the rest keeps what it held.
static void deBytes(const Uint8 *bytes, size_t largo)
{
    for (size_t i = 0; i < largo && i < (size_t)TAM_MAXI; i++) {
        if (i < (size_t)BYTES_PUNTOS) {
            int desplazamiento = 8 * (int)(i % 4);
            Uint32 valor = (Uint32)puntosMax[i / 4];
            valor = (valor & ~(0xFFu << desplazamiento)) | ((Uint32)bytes[i] << desplazamiento);
            puntosMax[i / 4] = (Sint32)valor;
        } else {
            (&nombresMax[0][0])[i - BYTES_PUNTOS] = (char)bytes[i];
        }
    }
}

// The table as saved by the last game to write it, and what this run last read or wrote there: a
// save that finds the file changed takes the other game's table before adding its own record.
static Uint8 enDisco[TAM_MAXI];
static int largoEnDisco = -2; // bytes read or written; -1 no file; -2 not read yet

// The first 68 bytes of a table file and their number, or -1 when there is none.
static int leerArchivo(const char *ruta, Uint8 bytes[TAM_MAXI])
{
    FILE *f = fopen(ruta, "rb");
    if (f == NULL)
        return -1;
    int largo = (int)fread(bytes, 1, TAM_MAXI, f);
    fclose(f);
    return largo;
}

// The table where it lives.
static int leerDisco(Uint8 bytes[TAM_MAXI])
{
    char ruta[TAM_RUTA];
    enCarpetaPuntos(ruta, ARCHIVO_MAXI);
    int largo = leerArchivo(ruta, bytes);
    if (largo >= 0)
        return largo;
#ifdef _WIN32
    // An earlier version that died between its two renames left the table only here.
    enCarpetaPuntos(ruta, ARCHIVO_MAXI_BAK);
    FILE *f = fopen(ruta, "rb");
    if (f != NULL) {
        Uint8 copia[TAM_MAXI + 1];
        size_t largo = fread(copia, 1, sizeof copia, f);
        fclose(f);
        if (largo == (size_t)TAM_MAXI) {
            memcpy(bytes, copia, TAM_MAXI);
            return TAM_MAXI;
        }
    }
#endif
    return -1;
}

static void recordar(const Uint8 *bytes, int largo)
{
    if (largo > 0)
        memcpy(enDisco, bytes, (size_t)largo);
    largoEnDisco = largo;
}

// The working folder, unless it cannot be written and the player's own folder can be had; true when
// that folder was made now.
static bool elegirCarpeta(void)
{
    carpetaTabla[0] = 0;
    if (carpetaEscribible())
        return false;
    char propia[TAM_RUTA];
    bool creada;
    if (!carpetaDelJugador(propia, &creada))
        return false;
    snprintf(carpetaTabla, sizeof carpetaTabla, "%s", propia);
    return creada;
}

static int leerTabla(Uint8 bytes[TAM_MAXI])
{
#ifdef _WIN32
    // Windows does not replace a file while another program reads it: a game starting while another
    // saves would make that save fail, so reading waits for the lock as well.
    char cerrojo[TAM_RUTA];
    enCarpetaPuntos(cerrojo, ARCHIVO_MAXI_LOCK);
    bool bloqueado = tomarCerrojo(cerrojo);
    int largo = leerDisco(bytes);
    if (comprobarRepeticiones != NULL && !comprobarRepeticiones(bytes, largo))
        moverRepeticiones(bytes, largo);
    if (bloqueado)
        soltarCerrojo(cerrojo);
    return largo;
#else
    int largo = leerDisco(bytes);
    // A save that died while it moved the replays along is finished, under its lock.
    if (comprobarRepeticiones != NULL && !comprobarRepeticiones(bytes, largo)) {
        char cerrojo[TAM_RUTA];
        enCarpetaPuntos(cerrojo, ARCHIVO_MAXI_LOCK);
        bool bloqueado = tomarCerrojo(cerrojo);
        largo = leerDisco(bytes);
        moverRepeticiones(bytes, largo);
        if (bloqueado)
            soltarCerrojo(cerrojo);
    }
    return largo;
#endif
}

int load_puntos(void)
{
    Uint8 bytes[TAM_MAXI];
    bool carpetaNueva = elegirCarpeta();
    int largo = leerTabla(bytes);
    // Until the first save in the player's folder, the table found in the working folder is the one
    // to start from; the comparison at saving time sees no table there yet and keeps this one.
    bool prestada = carpetaTabla[0] != 0 && largo < 0;
    if (carpetaTabla[0] != 0)
        avisarCarpeta(carpetaNueva);
    if (prestada)
        largo = leerArchivo(ARCHIVO_MAXI, bytes);
    recordar(bytes, prestada ? -1 : largo);
    if (largo < 0) {
        printf(TXT_ERROR_LEER);
        return 2;
    }
    // Nothing read is validated; bytes past the 68th are ignored.
    deBytes(bytes, (size_t)largo);
    return 0;
}

// An old file that can be read but not opened for writing (read-only) stays as it is: the rename on
// POSIX would replace it all the same, so saving tests for it first.
static bool protegido(const char *nombre)
{
    FILE *f = fopen(nombre, "rb");
    if (f == NULL)
        return false;
    fclose(f);
    f = fopen(nombre, "r+b");
    if (f == NULL)
        return true;
    fclose(f);
    return false;
}

// Only the test build stops the program between the steps of a save.
#ifdef VORN_PASOS_GUARDAR
void pasoGuardar(int paso);
#define PASO(n) pasoGuardar(n)
#else
#define PASO(n) ((void)0)
#endif

// Temporary files of saves that died. Only the holder of the lock saves the table, so none of its
// can be in use; still, one is removed only when its process is gone (or is this one, under a reused
// pid), in case the folder's file system does not keep the lock between machines, and so that the
// last game's replay, saved without the lock, can be swept the same way.
void barrerTemporales(const char *base)
{
    char nombres[16][TAM_TEMPORAL];
    int n = listarTemporalesDe(base, nombres, 16);
    unsigned long propio = pidPropio();
    for (int i = 0; i < n; i++) {
        unsigned long pid = pidDeTemporalDe(base, nombres[i]);
        char ruta[TAM_RUTA];
        enCarpetaPuntos(ruta, nombres[i]);
        if (pid == propio || !procesoVivo(pid))
            borrarArchivo(ruta);
    }
}

// Writes the whole table to a file of this process's own, forces it to the disk and only then puts
// it in the old one's place in one step, and forces that too: a full disk, a failed write, a crash or
// a power cut never leaves an empty or cut "maxi.pun" behind. Everything up to the replacement
// failing keeps the old file; the last step failing leaves the new one, maybe not yet on the disk.
// The designed line on standard output, and one on standard error with the file and the reason.
static int falloGuardar(int razon)
{
    printf(TXT_ERROR_GUARDAR);
    char ruta[TAM_RUTA];
    enCarpetaPuntos(ruta, ARCHIVO_MAXI);
    fprintf(stderr, TXT_FALLO_GUARDAR, ruta, strerror(razon));
    fflush(stderr);
    return 0;
}

static int escribirTabla(void)
{
    Uint8 bytes[TAM_MAXI];
    aBytes(bytes);
    char nombre[TAM_TEMPORAL], temporal[TAM_RUTA], maxi[TAM_RUTA];
    nombreTemporal(nombre, pidPropio());
    enCarpetaPuntos(temporal, nombre);
    enCarpetaPuntos(maxi, ARCHIVO_MAXI);
    errno = 0;
    FILE *f = protegido(maxi) ? NULL : crearExclusivo(temporal);
    if (f == NULL)
        return falloGuardar(errno != 0 ? errno : EACCES);
    PASO(3);
    // The first step to fail gives the reason.
    int razon = 0;
    bool escrito = fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    if (!escrito)
        razon = errno;
    PASO(4);
    if (fflush(f) != 0 && escrito) {
        escrito = false;
        razon = errno;
    }
    PASO(5);
    if (escrito && !asentarArchivo(f)) {
        escrito = false;
        razon = errno;
    }
    PASO(6);
    if (fclose(f) != 0 && escrito) {
        escrito = false;
        razon = errno;
    }
    PASO(7);
    if (escrito && !reemplazarArchivo(temporal, maxi)) {
        escrito = false;
        razon = errno;
    }
    if (!escrito) {
        remove(temporal);
        return falloGuardar(razon != 0 ? razon : EIO);
    }
    PASO(8);
    recordar(bytes, TAM_MAXI);
#ifdef _WIN32
    // Left by an earlier version; the table it held is in maxi.pun now.
    char viejo[TAM_RUTA];
    enCarpetaPuntos(viejo, ARCHIVO_MAXI_BAK);
    remove(viejo);
    PASO(9);
#endif
    errno = 0;
    if (!asentarDirectorio())
        return falloGuardar(errno != 0 ? errno : EIO);
    PASO(10);
    return 1;
}

// Saves go one at a time between games sharing the folder. Where the file system has no locks,
// saving goes on without, as it always did; stale files are then left for a later save.
static bool empezarGuardado(void)
{
    char cerrojo[TAM_RUTA];
    enCarpetaPuntos(cerrojo, ARCHIVO_MAXI_LOCK);
    bool bloqueado = tomarCerrojo(cerrojo);
    PASO(1);
    if (bloqueado)
        barrerTemporales(ARCHIVO_MAXI_TMP);
    PASO(2);
    return bloqueado;
}

static void acabarGuardado(bool bloqueado)
{
    char cerrojo[TAM_RUTA];
    enCarpetaPuntos(cerrojo, ARCHIVO_MAXI_LOCK);
    if (bloqueado)
        soltarCerrojo(cerrojo);
    PASO(11);
}

int guardarPuntos(void)
{
    bool bloqueado = empezarGuardado();
    int guardado = escribirTabla();
    acabarGuardado(bloqueado);
    return guardado;
}

// Puts the new score and name in place 5, then one pass of neighbour exchanges moves it up past
// every lower score; on a tie the older entry keeps the better place.
static void insertar(Sint32 score, const char *nombre)
{
    puntosMax[MAX_PUESTOS - 1] = score;
    const int ultimo = MAX_PUESTOS - 1;
    for (int k = 0; k < MAX_NOMBRE; k++)
        nombresMax[k][ultimo] = 0;
    for (int k = 0; k < MAX_NOMBRE - 1 && nombre[k] != 0; k++)
        nombresMax[k][ultimo] = nombre[k];

    for (int i = MAX_PUESTOS - 2; i >= 0; i--) {
        if (!(puntosMax[i] < puntosMax[i + 1]))
            continue;
        puntosMax[SWAP] = puntosMax[i];
        puntosMax[i] = puntosMax[i + 1];
        puntosMax[i + 1] = puntosMax[SWAP];
        for (int k = 0; k < MAX_NOMBRE; k++) {
            nombresMax[k][SWAP] = nombresMax[k][i];
            nombresMax[k][i] = nombresMax[k][i + 1];
            nombresMax[k][i + 1] = nombresMax[k][SWAP];
        }
    }
}

// Another game in the same folder may have saved since this one last read or wrote the file: its
// table, as it is now, is the one the record goes into, and the one shown. A record that the other
// game's have pushed out of the five leaves the file alone. As long as no one else writes, the file
// is what this run last saw, and the table in memory (with any entry a failed save kept) is used.
int guardarRecord(Sint32 score, const char *nombre)
{
    bool bloqueado = empezarGuardado();
    Uint8 bytes[TAM_MAXI];
    int largo = leerDisco(bytes);
    if (largoEnDisco != -2 && largo >= 0 &&
        (largo != largoEnDisco || memcmp(bytes, enDisco, (size_t)largo) != 0)) {
        deBytes(bytes, (size_t)largo);
        recordar(bytes, largo);
    }
    // The replays follow the table on disk: a save that died midway is finished first.
    if (moverRepeticiones != NULL)
        moverRepeticiones(bytes, largo);
    int guardado = 1;
    if (score > puntosMax[MAX_PUESTOS - 1]) {
        insertar(score, nombre);
        if (prepararRepeticion != NULL)
            prepararRepeticion(score, nombre);
        guardado = escribirTabla();
        if (moverRepeticiones != NULL)
            moverRepeticiones(enDisco, largoEnDisco);
    }
    acabarGuardado(bloqueado);
    return guardado;
}

// --- The high-score screen -------------------------------------------------------------------------
static const int RECORD_X = 20, RECORD_Y = 80;
static const int ENTRADA_X = 260, ENTRADA_Y = 120;
static const int TITULO_X = 180, TITULO_Y = 80, SUBRAYADO_Y = 96;
static const int NOMBRE_X = 200, PUNTOS_X = 358, FILA_Y = 160, PASO_TABLA = 16;
static const int SIN_GUARDAR_X = 128, SIN_GUARDAR_Y = 272; // centred, between the places and the hints
static const int AYUDA_X = 160, AYUDA_Y = 360;
static const int TECLA_X = 170, TECLA_Y = 410;

static void borrarPantalla(void)
{
    setcolor(0, 0, 0);
    bar(0, 0, 800, 600);
}

// Asks for the holder's name, then saves the record. A failed save keeps the entry in memory for the
// rest of the run. The name typed.
static const char *nuevoRecord(Sint32 score)
{
    setcolor(255, 255, 0);
    printc(RECORD_X, RECORD_Y, TXT_RECORD);
    refresco();
    const char *nombre = inputc(ENTRADA_X, ENTRADA_Y);
    tablaSinGuardar = guardarRecord(score, nombre) == 0;
    return nombre;
}

static void mostrarTabla(bool esperas)
{
    borrarPantalla();
    setcolor(255, 0, 0);
    printc(TITULO_X, TITULO_Y, TXT_MAXIMAS);
    printc(TITULO_X, SUBRAYADO_Y, TXT_SUBRAYADO);
    setcolor(255, 255, 0);
    refresco();
    // One cell at a time at a fixed pitch, whatever the glyph widths; zero cells draw nothing.
    for (int r = 0; r < MAX_PUESTOS; r++) {
        int y = FILA_Y + PASO_TABLA * r;
        for (int k = 0; k < MAX_NOMBRE; k++)
            impri(NOMBRE_X + PASO_TABLA * k, y, nombresMax[k][r]);
        printn(PUNTOS_X, y, puntosMax[r]);
    }
    // Until a save succeeds the table shown is not the one on disk, and the player is told below it.
    if (tablaSinGuardar) {
        setcolor(255, 0, 0);
        printc(SIN_GUARDAR_X, SIN_GUARDAR_Y, TXT_SIN_GUARDAR);
        setcolor(255, 255, 0);
    }
    pintarTablero();
    refresco();
    // A quit request ends the screen; the key wait after it then ends the run.
    if (esperas && esperar(TABLA_MS))
        return;
    setcolor(255, 0, 100);
    printc(AYUDA_X, AYUDA_Y, TXT_AYUDA);
    refresco();
    if (esperas && esperar(AYUDA_MS))
        return;
    setcolor(0, 255, 0);
    printc(TECLA_X, TECLA_Y, TXT_TECLA);
    refresco();
}

void puntuar(long score)
{
    Sint32 puntos = (Sint32)(Uint32)score;
    borrarPantalla();
    // Strictly greater: equalling the fifth score earns no place.
    const char *nombre = NULL;
    if (puntos > puntosMax[MAX_PUESTOS - 1])
        nombre = nuevoRecord(puntos);
    // The game just over goes to the board (where one is set) under the name it was kept with.
    enviarPartida(nombre);
    // Closed during the name entry: the record is saved, and the run ends without the table.
    if (!cierrePedido)
        mostrarTabla(true);
}

void volverTabla(void)
{
    mostrarTabla(false);
}
