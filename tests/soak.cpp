// soak.cpp - thousands of whole games with random input on the simulated clock, the rules checked all along.
// SPDX-License-Identifier: MIT
//
// Each shard plays its share of games one after the other through the game's own loop (jugarPartida,
// with its event reading, world ticks and scene drawing) and the high-score screen with a name entry
// after each game over. Only the pixels are left out: no window, no pictures, no font, so a game costs
// microseconds; the drawing code still runs and still moves shots and explosions. Three entry points
// are replaced to watch the game from outside:
//   SDL_UpdateWindowSurface  every picture presented: the end of every world tick, so the check runs
//   Mix_PlayChannel          every sound started: ship deaths (amuerte) and hits (acomer4) counted
//   TTF_RenderText_Solid     no font: nothing to render
// The score is checked against hits counted independently: every enemy that goes from flying (1) to
// exploding (9 or 10) between two looks was hit, by a shot or by the ship, and the ship's hits are
// the deaths. Environment: VORN_SOAK_GAMES total games over all shards (default 10000).
#include <malloc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "fixture.h"

namespace {

const int SHARDS = 8;

Mix_Chunk sonidos[6];  // stand-ins: only their addresses matter

struct Cuenta {
    Sint32 estado[NUM_ENEMIGOS] = {};
    long golpes = 0;        // enemies seen going from flying to exploding
    long muertes = 0;       // ship death sounds
    long aciertos = 0;      // hit sounds
    long ticks = 0;
    Sint32 nivelMax = 0;    // the highest level reached, over all games
    Uint32 ultimoTiempoX = 0;
    bool enPartida = false;
    std::string fallo;      // the first broken rule
} cuenta;

void romper(const std::string &que)
{
    if (cuenta.fallo.empty())
        cuenta.fallo = que + " at " + std::to_string(sim::now()) + " ms";
}

// The look: every rule that holds between any two steps of the program.
void mirar()
{
    if (vidas < 0 || vidas > VIDAS_INICIO)
        romper("lives " + std::to_string(vidas));
    if (vornX < -5 || vornX > 575 || vornY < -5 || vornY > 465)
        romper("ship at " + std::to_string(vornX) + "," + std::to_string(vornY));
    int enVuelo = 0;
    for (const Disparo &d : disparo) {
        if (d.activo > 1)
            romper("shot flag " + std::to_string(d.activo));
        enVuelo += d.activo;
    }
    if (enVuelo > NUM_DISPAROS)
        romper("shots");
    for (int i = 0; i < NUM_ENEMIGOS; i++) {
        Sint32 e = enemigo[i].estado;
        if (e != 0 && e != 1 && e != 9 && e != 10)
            romper("enemy state " + std::to_string(e));
        if (enemigo[i].tipo < 1 || enemigo[i].tipo > 3)
            romper("enemy type " + std::to_string(enemigo[i].tipo));
        if (cuenta.enPartida && cuenta.estado[i] == 1 && (e == 9 || e == 10))
            cuenta.golpes++;
        cuenta.estado[i] = e;
    }
    if (cuenta.enPartida) {
        cuenta.nivelMax = std::max(cuenta.nivelMax, nivel);
        if (tiempoX != cuenta.ultimoTiempoX) {
            cuenta.ticks++;
            cuenta.ultimoTiempoX = tiempoX;
        }
        if (Puntos != cuenta.golpes - cuenta.muertes)
            romper("score " + std::to_string(Puntos) + " but " + std::to_string(cuenta.golpes) + " hits and " +
                   std::to_string(cuenta.muertes) + " deaths");
        if (Puntos != cuenta.aciertos)
            romper("score " + std::to_string(Puntos) + " but " + std::to_string(cuenta.aciertos) + " hit sounds");
    }
}

std::mt19937 azar;

// Random input: a key event now and then, mostly the game's keys (D often, so that shots fly),
// sometimes any code, with or without the repeat flag; in the menus more releases, so names end.
const SDL_Keycode TECLAS[] = {SDLK_RIGHT, SDLK_LEFT, SDLK_UP, SDLK_DOWN, SDLK_d, SDLK_d, SDLK_d, SDLK_d,
                              SDLK_s, SDLK_F4, SDLK_F1, SDLK_RETURN, SDLK_BACKSPACE, SDLK_a, SDLK_SPACE};

bool piloto = false;    // every other game a crude pilot takes half the keys, so that waves get cleared

// Keeps out of the way of the enemies close ahead, otherwise lines the ship up with the nearest
// flying enemy ahead and fires.
SDL_Keycode tecladelPiloto()
{
    for (const Enemigo &e : enemigo) {
        bool cerca = e.estado == 1 && e.x < vornX + 120 && e.x + 30 > vornX;
        if (cerca && e.y + 30 >= vornY && e.y <= vornY + 30)
            return e.y + 12 > vornY + 12 || vornY > 440 ? (vornY < 20 ? SDLK_DOWN : SDLK_UP) : SDLK_DOWN;
    }
    const Enemigo *blanco = nullptr;
    for (const Enemigo &e : enemigo)
        if (e.estado == 1 && e.x > vornX + 120 && (blanco == nullptr || e.x < blanco->x))
            blanco = &e;
    if (blanco == nullptr)
        return vornX > 20 ? SDLK_LEFT : SDLK_s;
    int dy = (blanco->y + 12) - (vornY + 12);
    if (dy < -6)
        return vornIY < 0 ? SDLK_d : SDLK_UP;
    if (dy > 6)
        return vornIY > 0 ? SDLK_d : SDLK_DOWN;
    return vornIY != 0 ? SDLK_s : SDLK_d;
}

void empujar(Uint32)
{
    if (azar() % 4 != 0)
        return;
    SDL_Event e;
    SDL_zero(e);
    unsigned r = azar() % 100000;
    if (piloto && cuenta.enPartida && azar() % 16 != 0) {
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = tecladelPiloto();
    } else if (r == 0) {
        e.type = SDL_QUIT;      // rare: most games must end by losing the last life
    } else {
        e.type = azar() % 3 == 0 ? SDL_KEYUP : SDL_KEYDOWN;
        e.key.repeat = azar() % 4 == 0;
        if (r < 3)
            e.key.keysym.sym = SDLK_ESCAPE;
        else if (r < 90000)
            e.key.keysym.sym = TECLAS[azar() % (sizeof TECLAS / sizeof TECLAS[0])];
        else
            e.key.keysym.sym = static_cast<SDL_Keycode>(azar());
    }
    SDL_PushEvent(&e);
    mirar();
}

}  // namespace

extern "C" {
int SDL_UpdateWindowSurface(SDL_Window *)
{
    mirar();
    return 0;
}

int Mix_PlayChannel(int, Mix_Chunk *chunk, int)
{
    if (chunk == amuerte)
        cuenta.muertes++;
    if (chunk == acomer4)
        cuenta.aciertos++;
    return 0;
}

SDL_Surface *TTF_RenderText_Solid(TTF_Font *, const char *, SDL_Color) { return nullptr; }
}

class Soak : public ::testing::TestWithParam<int> {};

TEST_P(Soak, PartidasEnteras)
{
    const char *v = std::getenv("VORN_SOAK_GAMES");
    const long total = v != nullptr ? std::atol(v) : 10000;
    const long partidas = (total + SHARDS - 1) / SHARDS;

    fixture::WorkDir w(false);
    fixture::resetGame();
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
    acomer4 = &sonidos[0];
    adisparo = &sonidos[1];
    amuerte = &sonidos[2];
    avolver = &sonidos[3];
    aover = &sonidos[4];
    abeep = &sonidos[5];
    azar.seed(static_cast<unsigned>(GetParam()) + 1);
    std::srand(static_cast<unsigned>(GetParam()) + 1);
    sim::onDelay(empujar);

    bool salir = false;
    char pantallaCompleta = 0;
    long terminadas = 0, cortadas = 0, ticks = 0, puntos = 0, olas = 0;
    size_t memoriaTras100 = 0;
    auto inicio = std::chrono::steady_clock::now();
    for (long p = 0; p < partidas && cuenta.fallo.empty(); p++) {
        cuenta.golpes = cuenta.muertes = cuenta.aciertos = cuenta.ticks = 0;
        cuenta.enPartida = true;
        piloto = p % 2 == 1;
        salir = false;
        bool cortada = jugarPartida(&salir, &pantallaCompleta);
        cuenta.enPartida = false;
        ticks += cuenta.ticks;
        puntos += Puntos;
        olas += nivel;
        if (cortada) {
            cortadas++;
        } else {
            terminadas++;
            if (vidas != 0 || cuenta.muertes != VIDAS_INICIO)
                romper("game over with " + std::to_string(vidas) + " lives, " + std::to_string(cuenta.muertes) +
                       " deaths");
            puntuar(Puntos);
            for (int r = 0; r + 1 < MAX_PUESTOS; r++)
                if (puntosMax[r] < puntosMax[r + 1])
                    romper("table out of order at place " + std::to_string(r + 1));
        }
        if (p == 99)
            memoriaTras100 = mallinfo2().uordblks;
    }
    double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    size_t memoriaFinal = mallinfo2().uordblks;
    std::printf("shard %d: %ld games (%ld to the last life, %ld quit), %ld ticks, %ld points, %ld waves cleared, %.1f s, "
                "%.0f games/s, %.0f simulated hours, level %d at most; heap after 100 games %zu, at the end %zu bytes\n",
                GetParam(), terminadas + cortadas, terminadas, cortadas, ticks, puntos, olas, segundos,
                (terminadas + cortadas) / segundos, sim::now() / 3.6e6, cuenta.nivelMax, memoriaTras100, memoriaFinal);
    EXPECT_EQ(cuenta.fallo, "");
    EXPECT_EQ(terminadas + cortadas, partidas);
    // Nothing is kept from game to game: the heap may not grow with the number of games played.
    if (memoriaTras100 != 0) {
        EXPECT_LT(memoriaFinal, memoriaTras100 + 64 * 1024);
    }
    sim::onDelay(nullptr);
    SDL_Quit();
}

INSTANTIATE_TEST_SUITE_P(Shards, Soak, ::testing::Range(0, SHARDS));
