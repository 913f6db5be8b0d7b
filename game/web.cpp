// web.cpp - the browser build's own pieces: the high-score file kept by the browser, the program's end.
// SPDX-License-Identifier: MIT
#include <emscripten.h>

#include "vorn.h"

// The page's files live in memory; web/pre.js mounts the browser's IndexedDB as /puntos and brings
// the table from there into the working folder before the program starts. After a save the new
// file goes back to /puntos and the browser is asked to store it, and the save waits for its answer
// (ASYNCIFY), so that a table the browser would not keep gets the save's own error message.
EM_ASYNC_JS(int, guardarEnNavegador, (const char *nombre), {
    try {
        FS.writeFile('/puntos/' + UTF8ToString(nombre), FS.readFile(UTF8ToString(nombre)));
    } catch (e) {
        return 0;
    }
    return await new Promise(function(listo) {
        FS.syncfs(
            false, function(error) { listo(error ? 0 : 1); });
    });
});

bool conservarPuntos(void)
{
    return guardarEnNavegador(ARCHIVO_MAXI) == 1;
}

// The page offers the last game's replay as a download once a game over has kept it.
EM_JS(void, ofrecerEnPagina, (const char *nombre), {
    if (typeof Module['ofrecerRepeticion'] === 'function')
        Module['ofrecerRepeticion'](FS.readFile(UTF8ToString(nombre)));
});

void ofrecerRepeticion(const char *archivo)
{
    ofrecerEnPagina(archivo);
}

// Under ASYNCIFY main returned long ago, at the program's first wait, so its return value reaches
// no one: end the runtime here, which tells the page (Module.onExit) that the game is over.
void terminarWeb(int estado)
{
    emscripten_force_exit(estado);
}

// SDL's own wait gives the browser a turn, but so does every present when SDL's Asyncify hint is
// on, and each such turn costs a timer's least wait (4 to 5 ms): the death animation's pictures
// came 105 ms apart instead of 100. web/pre.js turns the hint off, which also makes SDL's wait
// spin; the program is linked with its SDL_Delay calls sent here instead. The browser's timers
// also wake up to a millisecond late, which made the game loop's 10 ms passes nearly 11 and the
// world ticks 4 % slower than on Linux: the turn is one millisecond short, the rest waited out.
extern "C" void __wrap_SDL_Delay(Uint32 ms)
{
    double fin = emscripten_get_now() + ms;
    emscripten_sleep(ms > 1 ? ms - 1 : 0);
    while (emscripten_get_now() < fin) {
    }
}
