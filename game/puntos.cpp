// puntos.cpp - the high-score table: its file, the record entry and the table screen.
// SPDX-License-Identifier: MIT
#include <stdio.h>
#include <string.h>

#include "agrafi.h"
#include "vorn.h"

// --- The table ---------------------------------------------------------------------------------------
Sint32 puntosMax[MAX_PUESTOS + 1];
char nombresMax[MAX_NOMBRE][MAX_PUESTOS + 1];

static const int SWAP = MAX_PUESTOS; // index of the swap slot and of the swap column
static const int BYTES_PUNTOS = 4 * MAX_PUESTOS;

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

int load_puntos(void)
{
    FILE *f = fopen(ARCHIVO_MAXI, "rb");
    if (f == NULL) {
        printf(TXT_ERROR_LEER);
        return 2;
    }
    // Nothing read is validated; bytes past the 68th are ignored.
    Uint8 bytes[TAM_MAXI];
    size_t largo = fread(bytes, 1, sizeof bytes, f);
    deBytes(bytes, largo);
    fclose(f);
    return 0;
}

// An old file that can be read but not opened for writing (read-only) stays as it is: rename()
// would replace it all the same, so saving tests for it first.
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

// Writes the whole file beside the old one and only then puts it in its place, so that a full disk,
// a failed write or a crash half-way never leaves an empty or cut "maxi.pun" behind.
int guardarPuntos(void)
{
    Uint8 bytes[TAM_MAXI];
    aBytes(bytes);
    FILE *f = protegido(ARCHIVO_MAXI) ? NULL : fopen(ARCHIVO_MAXI_TMP, "wb");
    if (f == NULL) {
        printf(TXT_ERROR_GUARDAR);
        return 0;
    }
    bool escrito = fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    escrito = fflush(f) == 0 && escrito;
    escrito = fclose(f) == 0 && escrito;
#ifdef _WIN32
    // The C library's rename does not replace an existing file on Windows. The old file steps
    // aside rather than being removed, and comes back if the new one cannot take its place.
    remove(ARCHIVO_MAXI_BAK);
    bool apartado = escrito && rename(ARCHIVO_MAXI, ARCHIVO_MAXI_BAK) == 0;
#endif
    if (!escrito || rename(ARCHIVO_MAXI_TMP, ARCHIVO_MAXI) != 0) {
#ifdef _WIN32
        if (apartado)
            rename(ARCHIVO_MAXI_BAK, ARCHIVO_MAXI);
#endif
        remove(ARCHIVO_MAXI_TMP);
        printf(TXT_ERROR_GUARDAR);
        return 0;
    }
#ifdef _WIN32
    if (apartado)
        remove(ARCHIVO_MAXI_BAK);
#endif
#ifdef __EMSCRIPTEN__
    if (!conservarPuntos()) {
        printf(TXT_ERROR_GUARDAR);
        return 0;
    }
#endif
    return 1;
}

// --- The high-score screen -------------------------------------------------------------------------
static const int RECORD_X = 20, RECORD_Y = 80;
static const int ENTRADA_X = 260, ENTRADA_Y = 120;
static const int TITULO_X = 180, TITULO_Y = 80, SUBRAYADO_Y = 96;
static const int NOMBRE_X = 200, PUNTOS_X = 358, FILA_Y = 160, PASO_TABLA = 16;
static const int AYUDA_X = 160, AYUDA_Y = 360;
static const int TECLA_X = 170, TECLA_Y = 410;

static void borrarPantalla(void)
{
    setcolor(0, 0, 0);
    bar(0, 0, 800, 600);
}

// Puts the new score and name in place 5, then one pass of neighbour exchanges moves it up past
// every lower score; on a tie the older entry keeps the better place.
static void nuevoRecord(Sint32 score)
{
    puntosMax[MAX_PUESTOS - 1] = score;
    setcolor(255, 255, 0);
    printc(RECORD_X, RECORD_Y, TXT_RECORD);
    refresco();
    const char *nombre = inputc(ENTRADA_X, ENTRADA_Y);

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
    // A failed save keeps the entry in memory for the rest of the run.
    guardarPuntos();
}

static void mostrarTabla(void)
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
    refresco();
    SDL_Delay(TABLA_MS);
    setcolor(255, 0, 100);
    printc(AYUDA_X, AYUDA_Y, TXT_AYUDA);
    refresco();
    SDL_Delay(AYUDA_MS);
    setcolor(0, 255, 0);
    printc(TECLA_X, TECLA_Y, TXT_TECLA);
    refresco();
}

void puntuar(long score)
{
    Sint32 puntos = (Sint32)(Uint32)score;
    borrarPantalla();
    // Strictly greater: equalling the fifth score earns no place.
    if (puntos > puntosMax[MAX_PUESTOS - 1])
        nuevoRecord(puntos);
    mostrarTabla();
}
