// web.cpp - the browser build's own pieces: the high-score file kept by the browser, the program's end.
// SPDX-License-Identifier: MIT
#include <emscripten.h>

#include "vorn.h"

// The page's files live in memory; web/pre.js mounts the browser's IndexedDB as /puntos and brings
// the table from there into the working folder before the program starts. After a save the new
// file goes back to /puntos and the browser is asked to store it, and the save waits for its answer
// (ASYNCIFY), so that the designed message can tell of a table the browser would not keep.
EM_ASYNC_JS(int, guardarEnNavegador, (const char *nombre), {
    try {
        FS.writeFile('/puntos/' + UTF8ToString(nombre), FS.readFile(UTF8ToString(nombre)));
    } catch (e) {
        return 0;
    }
    return await new Promise(function(listo) {
        FS.syncfs(false, function(error) { listo(error ? 0 : 1); });
    });
});

bool conservarPuntos(void)
{
    return guardarEnNavegador(ARCHIVO_MAXI) == 1;
}

// Under ASYNCIFY main returned long ago, at the program's first wait, so its return value reaches
// no one: end the runtime here, which tells the page (Module.onExit) that the game is over.
void terminarWeb(int estado)
{
    emscripten_force_exit(estado);
}
