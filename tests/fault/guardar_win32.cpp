// guardar_win32.cpp - the Windows save path (old file set aside, new one renamed in) under faults, run by wine.
// SPDX-License-Identifier: MIT
//
// Built by guardar_win32.sh with the cross compiler against game/puntos.cpp alone; the screen
// functions it calls are empty stand-ins. Windows' rename does not replace a file, and a file that
// another program holds open cannot be renamed or removed: the cases hold files open the way a
// virus scanner or a backup program does. After every case maxi.pun holds the old table or the new
// one, whole, and the save's result says which. Exit status: the number of failed checks.
#define SDL_MAIN_HANDLED
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "agrafi.h"
#include "vorn.h"

SDL_Color ColorDefault;
SDL_Surface *screen;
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

static void limpiar(void)
{
    const char *nombres[] = {ARCHIVO_MAXI, ARCHIVO_MAXI_TMP, "maxi.pun.bak"};
    for (const char *n : nombres) {
        SetFileAttributesA(n, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(n);
    }
}

// Opens a file as a scanner would: reading, letting others read and write but not delete or rename.
static HANDLE retener(const char *nombre, DWORD creacion)
{
    return CreateFileA(nombre, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, creacion, 0, NULL);
}

int main()
{
    puntosMax[0] = 7;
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
            h = retener(ARCHIVO_MAXI_TMP, CREATE_ALWAYS);
        int r = guardarPuntos();
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        const char *hay = contenido();
        printf("\n%s: saved %d, maxi.pun %s\n", c.nombre, r, hay);
        exigir(strcmp(hay, c.esperado) == 0, c.nombre, "maxi.pun holds what it should");
        exigir(r == (strcmp(hay, "new") == 0 ? 1 : 0), c.nombre, "the result says whether it was saved");
        exigir(!existe("maxi.pun.bak"), c.nombre, "no maxi.pun.bak is left");
        if (c.retenido != 2)
            exigir(!existe(ARCHIVO_MAXI_TMP), c.nombre, "no temporary file is left");
    }
    limpiar();
    return fallos;
}
