// escenario.h - test helpers for the game's pictures: fixture sheet and background, screen reading, sound and picture logs.
// SPDX-License-Identifier: MIT
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "vorn.h"

namespace esc {

// --- The world -------------------------------------------------------------------------------------
// The wave a set-up at level `nivelOla` must give, drawn from the C library's sequence where it stands
// now: two numbers per enemy, ix then iy, enemy after enemy; the bouncers 7 and 13 three faster.
std::vector<Enemigo> expectedWave(int nivelOla);
// Every field of the fourteen enemies equal to `quiero`, reported by enemy and field.
::testing::AssertionResult sameEnemies(const std::vector<Enemigo> &quiero);
// A flying enemy (the first) put right on the ship, so that the next tick loses a life.
void enemyOnShip();

// --- Fixture pictures ------------------------------------------------------------------------------
// Every pixel of the fixture sheet has its own colour, worked out from its sheet position, so any
// window pixel tells which sheet pixel was copied there. A few areas hold the colour key (cyan) to show
// what a blit leaves through: the top half of the blank's cell, the four left columns of the first
// destroyed-ship frame and the four right columns of the second.
const int SHEET_W = 256, SHEET_H = 376;
bool sheetKeyed(int sx, int sy);
SDL_Color sheetColour(int sx, int sy);      // meaningless where sheetKeyed
// The fixture background: a colour per window pixel too, with a keyed block at x 600-619, y 0-9.
bool backKeyed(int x, int y);
SDL_Color backColour(int x, int y);
// Written as BMP files: the picture loader recognises the content whatever the name says.
void writeSheet(const char *file);
void writeBackground(const char *file);
// For a suite of games drawn with the fixture pictures: `dir` a new working directory holding them as
// vorn0.jpg and vorn.png, the 640 x 480 window opened and both loaded, without the TrueType font. Its
// checks are fatal: call it as ASSERT_NO_FATAL_FAILURE(esc::openWithFixturePictures(dir)).
void openWithFixturePictures(std::unique_ptr<fixture::WorkDir> &dir);

// --- Reading the window surface ---------------------------------------------------------------------
SDL_Color pixel(int x, int y);              // of `screen`
bool same(SDL_Color a, SDL_Color b);        // red, green and blue equal
void fill(SDL_Color c);                     // the whole of `screen`
std::vector<Uint32> grab();                 // a copy of `screen`, pixel values row by row
SDL_Color grabbed(const std::vector<Uint32> &g, int x, int y);
uint64_t screenHash();
// Pixels of the window's surface that differ from `screen` scaled by the rule worked out here: the
// largest whole factor, centred; where that leaves it under 85 % of the height that fits, a smooth
// (SDL's bilinear) step from the whole-factor picture to that height; black everywhere else.
// `how` says which layout was expected, as "k=2 at 0,32 1280x960" or "k=1 smooth at 0,0 1024x768".
int scaledMismatches(std::string *how = nullptr);

using Under = std::function<SDL_Color(int x, int y)>;
SDL_Color underBackground(int x, int y);    // what printPanta's first step leaves at a window pixel
// Window pixels of the rectangle w x h at (dx, dy), cut to the window, that do not show the sheet's
// rectangle at (sx, sy); where the sheet is keyed they must show `under` instead.
int sheetMismatches(int sx, int sy, int w, int h, int dx, int dy, const Under &under = underBackground);
// The same against `under` alone: nothing was drawn over it.
int underMismatches(int x, int y, int w, int h, const Under &under = underBackground);
// Text drawn with the game's tile-font grid (16 x 16 cells from the sheet's top-left corner).
int textMismatches(const std::string &text, int x, int y, const Under &under = underBackground);

// Standard output sent to a file while it lives, so a test can read what the program printed.
class CapturedStdout {
public:
    explicit CapturedStdout(const std::string &file);
    ~CapturedStdout();
    std::string text();                     // what was printed so far (flushed first)
    std::string finish();                   // standard output back to where it was; all that was printed
private:
    std::string ruta;
    int copia;
};

// --- Sounds ----------------------------------------------------------------------------------------
// Six silent chunks of their own in the game's six sound pointers, the device paused so that no chunk
// ever finishes: a started sound stays on its channel until takeSounds collects it.
void installSounds();
std::vector<std::string> takeSounds();      // names of the sounds started since the last call, in order

// --- What happens on the simulated clock ------------------------------------------------------------
struct Delay {
    Uint32 at, ms;                          // started at, length
};
struct Sound {
    Uint32 at;                              // the clock when it was started
    std::string name;
};
struct Picture {
    Uint32 at;
    uint64_t hash;                          // of `screen` as presented
};
// Installs the clock hook (after fixture::resetGame, which clears it) and empties the logs.
void record();
std::vector<Delay> &delays();
std::vector<Sound> &sounds();
std::vector<Picture> &pictures();
void at(Uint32 t, std::function<void()> action);            // once, at the first wait ending at or after t
void everyWait(std::function<void(const Delay &)> action);  // after every wait, once the logs are up to date
void onPresent(std::function<void()> action);               // right before every picture is presented

}  // namespace esc
