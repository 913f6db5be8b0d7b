// partida_larga.cpp - records a ten-minute game on the simulated clock, for the replay figures of RESULTS.md.
// SPDX-License-Identifier: MIT
//
// Usage: partida_larga OUT.rep [MINUTES] [FIRE_MS]   (defaults 10 and 200)
// A scripted player fires every FIRE_MS (40: a held fire button's repeat), steers up and down and presses F4 every 1.5 s, which
// restarts the wave before any enemy reaches the ship; once the minutes are over it lets the ship be
// hit, so that the game ends with its last life, as a game that is kept does. The game runs in the
// real game loop, headless, with the real data files; the replay is the one the game over keeps.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "agrafi.h"
#include "mode16x.h"
#include "simclock.h"
#include "vorn.h"

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 64;
    std::filesystem::path salida = std::filesystem::absolute(argv[1]);
    Uint32 minutos = argc > 2 ? (Uint32)std::atoi(argv[2]) : 10;
    Uint32 fuego = argc > 3 ? (Uint32)std::atoi(argv[3]) : 200;
    std::filesystem::current_path(VORN_DATA_DIR);
    if (!init(640, 480) || !load_files("vorn0.jpg", "vorn.png", "tirel.ttf"))
        return 1;
    indexG(0, 0, 16, 16);
    char dir[] = "/tmp/vorn-larga-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return 1;
    std::filesystem::current_path(dir);
    const Uint32 fin = 5000 + minutos * 60000;
    sim::onDelay([fin, fuego](Uint32 ms) {
        Uint32 t = sim::now();
        if (ms != PASO_MS || t >= fin)
            return;
        if (t % fuego == 0)
            sim::keyDown(t, SDLK_d);
        if (t % 1500 == 0)
            sim::keyDown(t, SDLK_F4);
        if (t % 700 == 0)
            sim::keyDown(t, (t / 700) % 2 ? SDLK_UP : SDLK_DOWN);
    });
    bool salir = false;
    char completa = 0;
    jugarPartida(&salir, &completa);
    std::printf("%u minutes of play, %u ms on the simulated clock, score %d, level %d\n", minutos,
                (unsigned)sim::now(), (int)Puntos, (int)nivel);
    std::error_code ec;
    std::filesystem::copy_file(ARCHIVO_ULTIMA, salida, std::filesystem::copy_options::overwrite_existing, ec);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir, ec);
    clean_up();
    return ec ? 1 : 0;
}
