// comun.h - what every fuzz target shares: a headless window with the real data files, a scratch
// SPDX-License-Identifier: MIT
// working directory, the game's state put back before each input, and a check that aborts.
#pragma once

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "agrafi.h"
#include "fixture.h"
#include "mode16x.h"
#include "simclock.h"
#include "vorn.h"

namespace fuzz {

// Starts the graphics layer once, as the program does, with the committed data files.
inline void arrancar()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!init(640, 480) ||
        !load_files(VORN_DATA_DIR "/vorn0.jpg", VORN_DATA_DIR "/vorn.png", VORN_DATA_DIR "/tirel.ttf"))
        std::abort();
    indexG(0, 0, 16, 16);
    // The high-score file is written relative to the working directory: keep it out of the tree.
    char dir[] = "/tmp/vorn-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0)
        std::abort();
}

// The menu screens clear all of the window pixel by pixel, which under the sanitizers costs more than
// everything else in an input together. Targets that fuzz what is drawn there, not where, draw into
// a small surface instead: every clip and blit still runs, on fewer pixels.
inline void pantallaPequena()
{
    screen = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_RGB888);
    if (screen == nullptr)
        std::abort();
}

// Before each input: the game as at start-up, an empty event queue, the clock at 0.
inline void limpiar()
{
    fixture::resetGame();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    sim::limit(24u * 3600u * 1000u);
}

inline void exigir(bool bien, const char *que)
{
    if (!bien) {
        std::fprintf(stderr, "broken: %s\n", que);
        std::abort();
    }
}

// The checksum in the last four bytes of a replay's `n` bytes put right, so that the fuzzer reaches
// past it into the fields and the inputs.
inline void resellar(void *datos, size_t n)
{
    if (n < 4)
        return;
    Uint8 *b = static_cast<Uint8 *>(datos);
    Uint32 crc = SDL_crc32(0, b, n - 4);
    for (int i = 0; i < 4; i++)
        b[n - 4 + i] = static_cast<Uint8>(crc >> (8 * i));
}

// Input bytes read one field at a time; past the end every field is zero.
struct Lector {
    const uint8_t *p;
    size_t n;
    uint8_t byte() { return n > 0 ? (n--, *p++) : 0; }
    int32_t i32()
    {
        uint32_t v = 0;
        for (int s = 0; s < 32; s += 8)
            v |= static_cast<uint32_t>(byte()) << s;
        return static_cast<int32_t>(v);
    }
    int16_t i16() { return static_cast<int16_t>(byte() | (byte() << 8)); }
};

}  // namespace fuzz
