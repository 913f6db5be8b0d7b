// escena.cpp - draws the scene from the sprite sheet, and the countdown and death animations.
// SPDX-License-Identifier: MIT
#include <stdio.h>

#include "agrafi.h"
#include "mode16x.h"
#include "vorn.h"

// --- Scene state and the sprite sheet's rectangles ------------------------------------------------
Uint8 vornE = 0;

struct Sprite {
    int x, y, w, h; // rectangle in the sheet
};

static const Sprite SPR_VORN_A = {0, 348, 48, 24};
static const Sprite SPR_VORN_B = {48, 348, 48, 24};
static const Sprite SPR_VORN_ROTO_1 = {96, 348, 48, 24};
static const Sprite SPR_VORN_ROTO_2 = {144, 348, 48, 24};
static const Sprite SPR_DISPARO = {32, 372, 32, 4};
static const Sprite SPR_ENEMIGO[3] = {{24, 324, 24, 24}, {48, 324, 24, 24}, {72, 324, 24, 24}};
static const Sprite SPR_EXPLOSION_1 = {24, 300, 24, 24};
static const Sprite SPR_EXPLOSION_2 = {48, 300, 24, 24};

static const int ESTADO_X = 50, ESTADO_Y = 460;  // status line
static const int CUENTA_X = 290, CUENTA_Y = 240; // countdown number
static bool cuentaEnPantalla = false;            // the screen shows a countdown's number over the scene

static void dibujar(const Sprite &s, int x, int y)
{
    imprixxx(s.x, s.y, x, y, s.w, s.h);
}

// --- Drawing ---------------------------------------------------------------------------------------
void imprixxx(int sx, int sy, int dx, int dy, int w, int h)
{
    SDL_Rect clip;
    clip.x = sx;
    clip.y = sy;
    clip.w = w;
    clip.h = h;
    apply_surfaceB(dx, dy, dots, screen, &clip);
}

// Drawing moves the shots on purpose: their speed is counted in pictures, not ticks.
void printDisparos(void)
{
    for (int i = 0; i < NUM_DISPAROS; i++) {
        Disparo *d = &disparo[i];
        if (d->activo != 1)
            continue;
        d->x += d->ix;
        if (d->x > PLAYFIELD_W)
            d->activo = 0;
        dibujar(SPR_DISPARO, d->x, d->y); // once more even when retired: off the field, unseen
    }
}

// The ship in the frame it shows now.
static void dibujarNave(void)
{
    dibujar(vornE != 0 ? SPR_VORN_A : SPR_VORN_B, vornX, vornY);
}

void printVorn(void)
{
    vornE ^= 1;
    dibujarNave();
}

static void dibujarVolando(const Enemigo *e)
{
    if (e->tipo >= 1 && e->tipo <= 3)
        dibujar(SPR_ENEMIGO[e->tipo - 1], e->x, e->y);
}

// Drawing steps the explosions on purpose: each frame lasts one picture.
void printEnemigos(void)
{
    for (int i = 0; i < NUM_ENEMIGOS; i++) {
        Enemigo *e = &enemigo[i];
        switch (e->estado) {
        case 1: dibujarVolando(e); break;
        case 9:
            dibujar(SPR_EXPLOSION_1, e->x, e->y);
            e->estado = 10;
            break;
        case 10:
            dibujar(SPR_EXPLOSION_2, e->x, e->y);
            e->estado = 0;
            break;
        default: break;
        }
    }
}

static void pintarFondo(void)
{
    SDL_Rect todo;
    todo.x = 0;
    todo.y = 0;
    todo.w = SCREEN_WIDTH;
    todo.h = SCREEN_HEIGHT;
    apply_surfaceB(0, 0, background, screen, &todo);
}

static void pintarEstado(void)
{
    char texto[64];
    snprintf(texto, sizeof texto, TXT_ESTADO, (int)Puntos, (int)vidas, (int)nivel);
    printcG(ESTADO_X, ESTADO_Y, texto);
}

void printPanta(void)
{
    cuentaEnPantalla = false;
    pintarFondo();
    printDisparos();
    printVorn();
    printEnemigos();
    pintarEstado();
    refresco();
}

// A countdown always follows a set-up: no shots fly and nothing explodes, and the ship shows the
// frame the countdown's last picture gave it. Nothing moves or flips here.
bool borrarCuenta(void)
{
    if (!cuentaEnPantalla)
        return false;
    cuentaEnPantalla = false;
    pintarFondo();
    dibujarNave();
    for (int i = 0; i < NUM_ENEMIGOS; i++)
        if (enemigo[i].estado == 1)
            dibujarVolando(&enemigo[i]);
    pintarEstado();
    return true;
}

void Repaint(void)
{
    printPanta();
}

void ponerIcono(void)
{
#ifndef _WIN32
    // The Windows program's window takes the icon from the exe; elsewhere it is the ship's first
    // frame, as the desktop icons are drawn from it. Without the sprite sheet there is none.
    SDL_Rect nave = {SPR_VORN_A.x, SPR_VORN_A.y, SPR_VORN_A.w, SPR_VORN_A.h};
    set_window_icon(dots, &nave);
#endif
}

// --- The two blocking animations; neither reads events, and a quit request ends them -----------
void cuentaAtras(void)
{
    for (int n = 5; n >= 1; n--) {
        if (hayCierre())
            return;
        printPanta();
        char texto[16];
        snprintf(texto, sizeof texto, TXT_CUENTA, n);
        printcG(CUENTA_X, CUENTA_Y, texto);
        cuentaEnPantalla = true;
        refresco();
        sonar(abeep);
        esperar(CUENTA_PASO_MS);
    }
}

// Drawn over the last picture, without the background, so earlier frames show through the key.
void animarMuerte(void)
{
    if (hayCierre())
        return;
    sonar(amuerte);
    for (int i = 0; i < MUERTE_PASOS; i++) {
        dibujar(SPR_VORN_ROTO_1, vornX, vornY);
        refresco();
        if (esperar(MUERTE_PASO_MS))
            return;
        dibujar(SPR_VORN_ROTO_2, vornX, vornY);
        refresco();
        if (esperar(MUERTE_PASO_MS))
            return;
    }
    esperar(MUERTE_FINAL_MS);
}
