// test_robust_partidas.cpp - ten whole games in one run of the program, menus and name entries included,
// SPDX-License-Identifier: MIT
// with the heap in use compared after the first and after the tenth game. Run as it is and, as the
// CTest test valgrind_games, under valgrind's memcheck.
//
// The player is a hook on the simulated clock. It presses keys and releases keys, and each side of
// the program hears only its own kind: the game reads presses (D to fire, Right to fly into the
// enemies, so games are short), the screens read releases (a letter every 350 ms, now and then
// Return; slow enough for the key wait to find the queue quiet). After the tenth game over it
// releases Escape.
#include <malloc.h>
#include <valgrind/memcheck.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "fixture.h"

namespace {

const int PARTIDAS = 10;

struct Jugador {
    int partidas = 0;           // games over so far
    bool enJuego = false;
    Uint32 ultimaSuelta = 0;
    int letra = 0;
    long llamadas = 0;
    size_t heapTras1 = 0, heapTras2 = 0, heapTras10 = 0;
} jugador;

// Bytes of heap in use: valgrind's own count under memcheck, the C library's otherwise.
size_t heapEnUso()
{
    if (RUNNING_ON_VALGRIND) {
        VALGRIND_DO_QUICK_LEAK_CHECK;
        unsigned long perdido = 0, dudoso = 0, alcanzable = 0, suprimido = 0;
        VALGRIND_COUNT_LEAKS(perdido, dudoso, alcanzable, suprimido);
        return perdido + dudoso + alcanzable + suprimido;
    }
    return mallinfo2().uordblks;
}

void empujar(SDL_EventType tipo, SDL_Keycode k)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = tipo;
    e.key.keysym.sym = k;
    SDL_PushEvent(&e);
}

// The font engine keeps every glyph it has drawn once; names and scores bring new ones for a while.
// Drawn all once at the start, that cache cannot be mistaken for memory kept per game.
void calentarLetras()
{
    for (int c = 1; c < 256; c++) {
        char texto[2] = {static_cast<char>(c), 0};
        SDL_FreeSurface(TTF_RenderText_Solid(font, texto, ColorDefault));
    }
}

void jugar(Uint32)
{
    if (jugador.llamadas++ == 0)
        calentarLetras();
    if (vidas > 0)
        jugador.enJuego = true;
    if (jugador.enJuego && vidas == 0) {
        jugador.enJuego = false;
        jugador.partidas++;
        if (jugador.partidas == 1)
            jugador.heapTras1 = heapEnUso();
        if (jugador.partidas == 2)
            jugador.heapTras2 = heapEnUso();
        if (jugador.partidas == PARTIDAS)
            jugador.heapTras10 = heapEnUso();
    }
    if (jugador.llamadas % 3 == 0)
        empujar(SDL_KEYDOWN, SDLK_d);
    if (jugador.llamadas % 40 == 0)
        empujar(SDL_KEYDOWN, SDLK_RIGHT);
    if (sim::now() - jugador.ultimaSuelta >= 350) {
        jugador.ultimaSuelta = sim::now();
        SDL_Keycode k = jugador.partidas >= PARTIDAS ? SDLK_ESCAPE
                        : ++jugador.letra % 5 == 0   ? SDLK_RETURN
                                                     : SDLK_a + jugador.letra % 26;
        empujar(SDL_KEYUP, k);
    }
}

TEST(Partidas, DiezSeguidasSinCrecerLaMemoria)
{
    fixture::WorkDir w;
    fixture::resetGame();
    sim::limit(6u * 3600u * 1000u);
    sim::onDelay(jugar);
    int estado = programa();
    sim::onDelay(nullptr);
    std::printf("%d games in %.0f simulated minutes; heap in use after game 1: %zu bytes, after game 2: %zu, "
                "after game %d: %zu%s\n",
                jugador.partidas, sim::now() / 60000.0, jugador.heapTras1, jugador.heapTras2, PARTIDAS,
                jugador.heapTras10, RUNNING_ON_VALGRIND ? " (valgrind's count)" : "");

    EXPECT_EQ(estado, 0);
    EXPECT_EQ(jugador.partidas, PARTIDAS);
    // Names were typed and saved along the way.
    EXPECT_TRUE(std::ifstream("maxi.pun").good());
    EXPECT_NE(nombresMax[0][0], 0);
    // Nothing is kept from one game to the next. The second game still fills a pool or two once
    // (the first name typed and saved, the event queue's peak); from then on not one byte more.
    EXPECT_LE(jugador.heapTras10, jugador.heapTras1 + 4096);
    EXPECT_LE(jugador.heapTras10, jugador.heapTras2);
}

}  // namespace
