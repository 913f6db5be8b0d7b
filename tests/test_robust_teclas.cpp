// test_robust_teclas.cpp - random key presses, releases and window closes through whole runs of the program.
// SPDX-License-Identifier: MIT
//
// Each seed is one run of the program in a child process, on the simulated clock: a random stream of
// key events (any key code, auto-repeat flags, now and then Escape or the close button) at random
// times through the screens, the games and the name entry, then closes until the program ends. After
// every wait the world is checked; a broken rule aborts the child.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "fixture.h"

namespace {

// The keys the screens and the game know, and a few they do not; the rest of the time any code.
const SDL_Keycode CONOCIDAS[] = {SDLK_RIGHT, SDLK_LEFT, SDLK_UP, SDLK_DOWN, SDLK_d, SDLK_s,
                                 SDLK_F1, SDLK_F4, SDLK_RETURN, SDLK_BACKSPACE, SDLK_a, SDLK_z,
                                 SDLK_0, SDLK_SPACE, SDLK_TAB, SDLK_LSHIFT, SDLK_KP_ENTER, '\n'};

void guion(unsigned semilla, Uint32 duracion)
{
    std::mt19937 azar(semilla);
    Uint32 t = 0;
    while (t < duracion) {
        t += azar() % 400;
        unsigned tipo = azar() % 2000;
        if (tipo < 1) {
            sim::quit(t);
            continue;
        }
        SDL_Keycode k;
        if (tipo < 3)
            k = SDLK_ESCAPE;
        else if (tipo < 1400)
            k = CONOCIDAS[azar() % (sizeof CONOCIDAS / sizeof CONOCIDAS[0])];
        else
            k = static_cast<SDL_Keycode>(azar());
        if (azar() % 2)
            sim::keyDown(t, k, azar() % 4 == 0);
        else
            sim::keyUp(t, k);
    }
    // Then the close button until the program has ended, wherever it is.
    for (Uint32 f = duracion; f < duracion + 60000; f += 300)
        sim::quit(f);
}

// Rules that hold at every wait of the program, whatever the input.
void comprobar(Uint32)
{
    bool bien = vidas >= 0 && vidas <= VIDAS_INICIO && vornX >= -5 && vornX <= 575 && vornY >= -5 &&
                vornY <= 465;
    for (const Disparo &d : disparo)
        bien = bien && (d.activo == 0 || d.activo == 1);
    for (const Enemigo &e : enemigo)
        bien = bien && (e.estado == 0 || e.estado == 1 || e.estado == 9 || e.estado == 10);
    for (int r = 0; r < MAX_PUESTOS; r++)
        bien = bien && nombresMax[MAX_NOMBRE - 1][r] == 0;
    if (!bien) {
        std::fprintf(stderr, "broken rule at %u ms: vidas %d ship %d,%d\n", sim::now(), vidas, vornX, vornY);
        std::abort();
    }
}

class Teclas : public ::testing::TestWithParam<unsigned> {};

TEST_P(Teclas, CorridaEntera)
{
    fixture::WorkDir w;
    std::string salida = (w.path / "salida.txt").string();
    pid_t pid = fork();
    if (pid == 0) {
        if (std::freopen(salida.c_str(), "w", stdout) == nullptr)
            _exit(126);
        alarm(120);
        fixture::resetGame();
        const Uint32 duracion = 8 * 60 * 1000;
        sim::limit(duracion + 120000);
        guion(GetParam(), duracion);
        sim::onDelay(comprobar);
        int estado = programa();
        std::fflush(stdout);
        _exit(estado);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    std::ifstream in(salida);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(st)) << "killed by signal " << WTERMSIG(st) << "\n" << out.substr(0, 2000);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_NE(out.find("Fin_VORN"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Semillas, Teclas, ::testing::Range(1u, 25u));

}  // namespace
