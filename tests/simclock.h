// simclock.h - a simulated clock and scripted SDL events, so tests drive the real game loop fast.
// SPDX-License-Identifier: MIT
#pragma once

#include <SDL.h>

#include <functional>

// The test programs define SDL_Delay and SDL_GetTicks themselves: the game's calls land here, and
// SDL's own internal timing is untouched. SDL_Delay advances the simulated clock and then pushes every
// scripted event that has fallen due, in the order scripted.
namespace sim {

void reset(Uint32 start = 0);                          // clock to start, script and hook cleared
Uint32 now();                                          // simulated milliseconds
void advance(Uint32 ms);                               // as SDL_Delay(ms)
void event(Uint32 at, const SDL_Event &e);             // schedules an event at simulated time `at`
void keyDown(Uint32 at, SDL_Keycode key, bool repeat = false);
void keyUp(Uint32 at, SDL_Keycode key);
void tap(Uint32 at, SDL_Keycode key, Uint32 hold = 30); // press at `at`, release `hold` ms later
void quit(Uint32 at);                                  // the window's close button
size_t pending();                                      // scripted events not yet delivered
void onDelay(std::function<void(Uint32 ms)> hook);     // called after every SDL_Delay, once events are pushed
void limit(Uint32 ms);                                 // aborts the test program when the clock passes ms

}  // namespace sim
