// simclock.cpp - the simulated clock: replacements for SDL_Delay and SDL_GetTicks, and the event script.
// SPDX-License-Identifier: MIT
#include "simclock.h"

#include "agrafi.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Scripted {
    Uint32 at;
    SDL_Event e;
};

Uint32 ahora = 0;
Uint32 tope = 0xFFFFFFFFu;
std::vector<Scripted> guion;        // kept in scripted order; delivered when due
std::function<void(Uint32)> gancho;

// Events can only be pushed while SDL's event queue exists; until then they wait.
void entregar()
{
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0)
        return;
    size_t i = 0;
    while (i < guion.size()) {
        if (guion[i].at <= ahora) {
            SDL_PushEvent(&guion[i].e);
            guion.erase(guion.begin() + static_cast<long>(i));
        } else {
            i++;
        }
    }
}

SDL_Event tecla(Uint32 type, SDL_Keycode key, bool repeat)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    return e;
}

// No test needs a sound card or a display: unless the caller chose drivers, SDL gets its dummy ones.
// The game's long waits are one simulated delay each, as tests count them; the tests of the event
// pump during the waits turn the slices on themselves. No player's settings file may change what a
// test sees, nor what the programs it starts see.
const bool sinDispositivos = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("XDG_CONFIG_HOME", "/nonexistent/vorn-tests", 1);
    PUMP_SLICE_MS = 0;
    return true;
}();

}  // namespace

namespace sim {

void reset(Uint32 start)
{
    ahora = start;
    tope = 0xFFFFFFFFu;
    guion.clear();
    gancho = nullptr;
}

Uint32 now() { return ahora; }

void advance(Uint32 ms)
{
    ahora += ms;
    if (ahora > tope) {
        std::fprintf(stderr, "simulated clock passed its limit of %u ms\n", tope);
        std::abort();
    }
    entregar();
    if (gancho)
        gancho(ms);
}

void event(Uint32 at, const SDL_Event &e) { guion.push_back({at, e}); }
void keyDown(Uint32 at, SDL_Keycode key, bool repeat) { event(at, tecla(SDL_KEYDOWN, key, repeat)); }
void keyUp(Uint32 at, SDL_Keycode key) { event(at, tecla(SDL_KEYUP, key, false)); }

void tap(Uint32 at, SDL_Keycode key, Uint32 hold)
{
    keyDown(at, key);
    keyUp(at + hold, key);
}

void quit(Uint32 at)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_QUIT;
    event(at, e);
}

size_t pending() { return guion.size(); }
void onDelay(std::function<void(Uint32)> hook) { gancho = std::move(hook); }
void limit(Uint32 ms) { tope = ms; }

}  // namespace sim

// The game's waits and clock readings come here instead of SDL.
extern "C" {
void SDL_Delay(Uint32 ms) { sim::advance(ms); }
Uint32 SDL_GetTicks(void) { return sim::now(); }
}
