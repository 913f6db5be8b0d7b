// guardar_win32.cpp - the Windows save path (the new file moved over the old in one step) under faults, run by wine.
// SPDX-License-Identifier: MIT
//
// Built by guardar_win32.sh with the cross compiler against game/puntos.cpp and game/disco.cpp
// alone, with the hook that stops a save between two of its steps; the screen functions it calls are
// empty stand-ins. A file that another program holds open cannot be replaced or removed: the cases
// hold files open the way a virus scanner or a backup program does. After every case maxi.pun holds
// the old table or the new one, whole, and the save's result says which. The program also kills
// itself at every step of a save (run again as "paso N"), and is the saving process of the
// concurrency test ("concurrir SCORE..."). Exit status: the number of failed checks.
#define SDL_MAIN_HANDLED
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "agrafi.h"
#include "trabajador.h"
#include "vorn.h"

SDL_Color ColorDefault;
SDL_Surface *screen;
SDL_Window *window;
void setcolor(unsigned char, unsigned char, unsigned char) {}
void bar(int, int, int, int) {}
void refresco(void) {}
void printc(int, int, const char *) {}
void printn(int, int, long) {}
void impri(int, int, char) {}
char *inputc(int, int)
{
    static char nombre[] = "AB";
    return nombre;
}
extern "C" void SDLCALL SDL_Delay(Uint32) {}
void delay_pumping(Uint32) {}
bool cierrePedido = false;
bool esperar(Uint32) { return false; }
void pintarTablero(void) {}
void enviarPartida(const char *) {}
extern "C" int SDLCALL SDL_ShowSimpleMessageBox(Uint32, const char *, const char *, SDL_Window *) { return 0; }

// The step at which a save run as "paso N" ends the program as a crash or a power cut would.
static int pasoFatal = 0;

void pasoGuardar(int paso)
{
    if (paso == pasoFatal)
        TerminateProcess(GetCurrentProcess(), 99);
}

static int fallos = 0;

static void exigir(bool bien, const char *caso, const char *que)
{
    if (!bien) {
        printf("FAIL %s: %s\n", caso, que);
        fallos++;
    }
}

static void escribir(const char *nombre, const char *texto)
{
    FILE *f = fopen(nombre, "wb");
    fputs(texto, f);
    fclose(f);
}

static bool existe(const char *nombre)
{
    return GetFileAttributesA(nombre) != INVALID_FILE_ATTRIBUTES;
}

// "old", "new" (the 68 bytes of the table) or "other".
static const char *contenido(void)
{
    unsigned char b[100];
    FILE *f = fopen(ARCHIVO_MAXI, "rb");
    if (f == NULL)
        return "missing";
    size_t n = fread(b, 1, sizeof b, f);
    fclose(f);
    if (n == 3 && memcmp(b, "OLD", 3) == 0)
        return "old";
    return n == (size_t)TAM_MAXI && b[0] == 7 ? "new" : "other";
}

static const char *temporalPropio(void)
{
    static char nombre[TAM_TEMPORAL];
    nombreTemporal(nombre, pidPropio());
    return nombre;
}

// Temporary files of any process.
static int temporales(void)
{
    char nombres[16][TAM_TEMPORAL];
    return listarTemporales(nombres, 16);
}

static void limpiar(void)
{
    char nombres[16][TAM_TEMPORAL];
    int n = listarTemporales(nombres, 16);
    for (int i = 0; i < n; i++)
        DeleteFileA(nombres[i]);
    const char *fijos[] = {ARCHIVO_MAXI, "maxi.pun.bak", ARCHIVO_MAXI_LOCK};
    for (const char *f : fijos) {
        SetFileAttributesA(f, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(f);
    }
}

// This program again, as "paso N": one save that ends the process at step N. Its exit status.
static DWORD guardarHastaElPaso(int paso)
{
    char programa[MAX_PATH], linea[MAX_PATH + 32];
    GetModuleFileNameA(NULL, programa, sizeof programa);
    snprintf(linea, sizeof linea, "\"%s\" paso %d", programa, paso);
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(programa, linea, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return 1000;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD estado = 0;
    GetExitCodeProcess(pi.hProcess, &estado);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return estado;
}

static void escribirBytes(const char *nombre, const unsigned char *b, size_t n)
{
    FILE *f = fopen(nombre, "wb");
    fwrite(b, 1, n, f);
    fclose(f);
}

// Opens a file as a scanner would: reading, letting others read and write but not delete or rename.
static HANDLE retener(const char *nombre, DWORD creacion)
{
    return CreateFileA(nombre, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, creacion, 0, NULL);
}

int main(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "concurrir") == 0)
        return trabajar(argc - 2, argv + 2);
    puntosMax[0] = 7;
    if (argc == 3 && strcmp(argv[1], "paso") == 0) {
        pasoFatal = atoi(argv[2]);
        guardarPuntos();
        return 0;
    }
    struct {
        const char *nombre;
        const char *viejo;      // content of the old file, or NULL for none
        bool bakRancio;         // a maxi.pun.bak left by an earlier crash
        int retenido;           // 0 nothing, 1 the old file, 2 the temporary file
        const char *esperado;   // what maxi.pun must hold afterwards
    } casos[] = {
        {"no old file", NULL, false, 0, "new"},
        {"old file", "OLD", false, 0, "new"},
        {"stale maxi.pun.bak", "OLD", true, 0, "new"},
        {"old file held open", "OLD", false, 1, "old"},
        {"temporary file held open", "OLD", false, 2, "old"},
    };
    for (const auto &c : casos) {
        limpiar();
        if (c.viejo != NULL)
            escribir(ARCHIVO_MAXI, c.viejo);
        if (c.bakRancio)
            escribir("maxi.pun.bak", "STALE");
        HANDLE h = INVALID_HANDLE_VALUE;
        if (c.retenido == 1)
            h = retener(ARCHIVO_MAXI, OPEN_EXISTING);
        if (c.retenido == 2)
            h = retener(temporalPropio(), CREATE_ALWAYS);
        int r = guardarPuntos();
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        const char *hay = contenido();
        printf("\n%s: saved %d, maxi.pun %s\n", c.nombre, r, hay);
        exigir(strcmp(hay, c.esperado) == 0, c.nombre, "maxi.pun holds what it should");
        exigir(r == (strcmp(hay, "new") == 0 ? 1 : 0), c.nombre, "the result says whether it was saved");
        exigir(!existe("maxi.pun.bak"), c.nombre, "no maxi.pun.bak is left");
        if (c.retenido != 2)
            exigir(temporales() == 0, c.nombre, "no temporary file is left");
    }

    // Killed at every step of a save, as by a crash or a power cut: maxi.pun is always whole, old or
    // new, and the next save, finding what the dead one left, saves and leaves nothing behind.
    for (int paso = 1; paso <= 11; paso++) {
        char caso[32];
        snprintf(caso, sizeof caso, "killed at step %d", paso);
        limpiar();
        escribir(ARCHIVO_MAXI, "OLD");
        DWORD estado = guardarHastaElPaso(paso);
        const char *hay = contenido();
        printf("\n%s: exit status %lu, maxi.pun %s\n", caso, (unsigned long)estado, hay);
        exigir(estado == 99, caso, "the save was stopped at that step");
        exigir(strcmp(hay, paso < 8 ? "old" : "new") == 0, caso, "maxi.pun is whole: old before the move, new after");
        exigir(guardarPuntos() == 1 && strcmp(contenido(), "new") == 0, caso, "the next save saves");
        exigir(temporales() == 0, caso, "the next save leaves no temporary file");
    }

    // An earlier version died between its two renames: maxi.pun is missing and the table is in
    // maxi.pun.bak. Only a whole one is taken; the next save puts maxi.pun back and removes it.
    struct {
        const char *nombre;
        size_t largo;       // of maxi.pun.bak
        int leido;          // load_puntos' result
    } baks[] = {{"whole maxi.pun.bak", 68, 0}, {"short maxi.pun.bak", 10, 2}, {"long maxi.pun.bak", 69, 2}};
    for (const auto &c : baks) {
        limpiar();
        unsigned char b[69];
        for (int i = 0; i < 69; i++)
            b[i] = (unsigned char)(i + 1);
        escribirBytes("maxi.pun.bak", b, c.largo);
        memset(puntosMax, 0, sizeof puntosMax);
        int leido = load_puntos();
        printf("\n%s: load_puntos %d, first score %ld\n", c.nombre, leido, (long)puntosMax[0]);
        exigir(leido == c.leido, c.nombre, "load_puntos takes only a whole maxi.pun.bak");
        exigir(puntosMax[0] == (c.leido == 0 ? 0x04030201 : 0), c.nombre, "the table is the one in it");
        if (c.leido == 0) {
            exigir(guardarPuntos() == 1, c.nombre, "the next save saves");
            FILE *f = fopen(ARCHIVO_MAXI, "rb");
            unsigned char l[69];
            size_t n = f != NULL ? fread(l, 1, sizeof l, f) : 0;
            if (f != NULL)
                fclose(f);
            exigir(n == 68 && memcmp(l, b, 68) == 0, c.nombre, "maxi.pun holds the table again");
            exigir(!existe("maxi.pun.bak"), c.nombre, "maxi.pun.bak is gone");
        }
    }
    limpiar();
    return fallos;
}
