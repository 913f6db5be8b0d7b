// web.cpp - the browser build's own pieces: the high-score and settings files kept by the browser, the program's end, its waits and pictures.
// SPDX-License-Identifier: MIT
#include <emscripten.h>

#include "vorn.h"

// The page's files live in memory; web/pre.js mounts the browser's IndexedDB as /puntos and brings
// the table from there into the working folder before the program starts. After a save the new
// file goes back to /puntos and the browser is asked to store it, and the save waits for its answer
// (ASYNCIFY), so that a table the browser would not keep gets the save's own error message. What
// was last read from or stored there is kept (Module.vornPuntosVistos) to tell another tab's save.
EM_ASYNC_JS(int, guardarEnNavegador, (const char *nombre), {
    var bytes;
    try {
        bytes = FS.readFile(UTF8ToString(nombre));
        FS.writeFile('/puntos/' + UTF8ToString(nombre), bytes);
    } catch (e) {
        return 0;
    }
    return await new Promise(function(listo) {
        FS.syncfs(
            false, function(error) {
                if (!error)
                    Module['vornPuntosVistos'] = bytes;
                listo(error ? 0 : 1);
            });
    });
});

bool conservarPuntos(void)
{
    return guardarEnNavegador(ARCHIVO_MAXI) == 1;
}

// The settings file lives in the page's memory as well; once the options screen has written it, its
// bytes go to the browser's storage (localStorage, one character a byte), and web/pre.js writes them
// back before the next start. The sound chosen there is also what the page's own sound switch keeps,
// so that whichever of the two changed it last is the one the next start takes. 0 when the browser
// refuses to store them (the choice then holds for the visit).
EM_JS(int, guardarAjustesNavegador, (const char *ruta, const char *clave, const char *valor), {
    try {
        var bytes = FS.readFile(UTF8ToString(ruta));
        var texto = '';
        for (var i = 0; i < bytes.length; i++)
            texto += String.fromCharCode(bytes[i]);
        localStorage.setItem('vorn-ajustes', texto);
        if (UTF8ToString(clave) == 'sonido')
            localStorage.setItem('vorn-sonido', UTF8ToString(valor));
    } catch (e) {
        return 0;
    }
    return 1;
});

bool conservarAjustes(const char *ruta, const char *clave, const char *valor)
{
    return guardarAjustesNavegador(ruta, clave, valor) == 1;
}

// Saves take turns between the page's tabs under one lock of the browser's (Web Locks), held from
// before the table is read again until it is stored. Once the lock is held the stored table is read
// afresh; when another tab has stored one since this tab last looked, it replaces the working
// folder's copy, so the save adds its record to that table as two games sharing a folder do. A
// browser without the lock API (a page served insecurely) saves without it, as a file system
// without locks does; 1 when the lock is held.
EM_ASYNC_JS(int, tomarCerrojoNavegador, (const char *nombre), {
    var tomado = 0;
    if (navigator.locks) {
        await new Promise(function(listo) {
            navigator.locks
                .request(
                    'vorn-puntos',
                    function() {
                        tomado = 1;
                        listo();
                        return new Promise(function(soltar) { Module['vornSoltarCerrojo'] = soltar; });
                    })
                .catch(function() { listo(); });
        });
    }
    await new Promise(function(listo) {
        FS.syncfs(
            true, function(error) {
                var ruta = '/puntos/' + UTF8ToString(nombre);
                if (!error && FS.analyzePath(ruta).exists) {
                    var guardado = FS.readFile(ruta);
                    var visto = Module['vornPuntosVistos'];
                    var igual = visto && visto.length == guardado.length &&
                                visto.every(function(b, i) { return b == guardado[i]; });
                    if (!igual) {
                        FS.writeFile(UTF8ToString(nombre), guardado);
                        Module['vornPuntosVistos'] = guardado;
                    }
                }
                listo();
            });
    });
    return tomado;
});

EM_JS(void, soltarCerrojoNavegador, (void), {
    var soltar = Module['vornSoltarCerrojo'];
    Module['vornSoltarCerrojo'] = null;
    if (soltar)
        soltar();
});

bool cerrojoWeb(bool tomar)
{
    if (!tomar) {
        soltarCerrojoNavegador();
        return true;
    }
    return tomarCerrojoNavegador(ARCHIVO_MAXI) == 1;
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

// The key wait and the name entry tell the page when they begin and end, so that a touch screen
// can offer the controls that fit: start and Escape, a field for the phone's keyboard, the game's.
// The keys pressed there come back as the keyboard's own events.
EM_JS(void, avisarEstado, (const char *estado), {
    if (Module['estadoJuego'])
        Module['estadoJuego'](UTF8ToString(estado));
});

void estadoWeb(const char *estado)
{
    avisarEstado(estado);
}

// The page's name field starts with what the program's box holds, so that its own rubbing out
// reaches the box as Backspace presses.
EM_JS(void, avisarNombre, (const char *texto), { Module['nombreEntrada'] = UTF8ToString(texto); });

void nombreWeb(const char *texto)
{
    avisarNombre(texto);
}

// SDL's own wait gives the browser a turn, but so does every present when SDL's Asyncify hint is
// on, and each such turn costs a timer's least wait (4 to 5 ms): the death animation's pictures
// came 105 ms apart instead of 100. web/pre.js turns the hint off, which also makes SDL's wait
// spin; the program is linked with its SDL_Delay calls sent here instead, which sleep without
// spinning. The browser's wake-ups come a few tenths of a millisecond late (half a millisecond on
// average, here): a game loop pass took 10.7 ms where Linux's takes 10.4, and the world ticks were
// 3 % slower. So the lateness is carried from wait to wait: each asks for its time less the usual
// lateness of the waits before it, and they last their time on average. A rare wake-up much later
// than usual is left as it is, as a busy Linux leaves it: taken off the next waits, it made some
// ticks a whole game loop pass late instead.
//
// Browser timers count whole milliseconds, and a wait of 9 instead of 10 is far too coarse for
// that; an atomic wait on a shared memory takes a fraction. Where that cannot be had, a timer, the
// task scheduler for short ones (nested timers as deep as these are never shorter than 4 ms).
EM_ASYNC_JS(void, dormirNavegador, (double ms), {
    if (!('vornEspera' in Module)) {
        try {
            Module['vornEspera'] =
                new Int32Array(new WebAssembly.Memory({initial : 1, maximum : 1, shared : true}).buffer);
            if (!Atomics.waitAsync)
                Module['vornEspera'] = null;
        } catch (e) {
            Module['vornEspera'] = null;
        }
    }
    if (Module['vornEspera']) {
        var espera = Atomics.waitAsync(Module['vornEspera'], 0, 0, ms);
        if (espera.async)
            await espera.value;
        return;
    }
    await new Promise(function(listo) {
        var entero = Math.round(ms);
        if (entero < 4 && globalThis.scheduler && scheduler.postTask)
            scheduler.postTask(listo, {delay : entero});
        else
            setTimeout(listo, entero);
    });
});

// The browser's sound path runs as long as its audio context does: the mixer's callback on the
// page's thread, the audio output's own threads in the page and in the browser's audio service,
// all fed silence between the game's sounds. After a stretch with nothing playing the context is
// suspended, and the next sound resumes it before it starts. The stretch is long enough for the
// last sound's buffers to have been heard out, which suspending would cut short.
static const double SONIDO_DORMIR_MS = 1000; // nothing playing for this long puts the sound to sleep
static double sonidoQuietoDesde = 0;         // when the mixer last had a sound playing or starting
static bool sonidoDormido = false;

EM_JS(void, dormirSonidoNavegador, (int dormir), {
    var contexto = Module['SDL2'] && Module['SDL2'].audioContext;
    if (!contexto)
        return;
    if (dormir && contexto.state == 'running')
        contexto.suspend();
    else if (!dormir && contexto.state == 'suspended')
        contexto.resume();
});

static void vigilarSonido(void)
{
    if (sonidoDormido || Mix_QuerySpec(NULL, NULL, NULL) == 0)
        return;
    double ahora = emscripten_get_now();
    if (Mix_Playing(-1) > 0) {
        sonidoQuietoDesde = ahora;
    } else if (ahora - sonidoQuietoDesde >= SONIDO_DORMIR_MS) {
        dormirSonidoNavegador(1);
        sonidoDormido = true;
    }
}

// Every sound the game starts comes through here (the link sends its calls here).
extern "C" int __real_Mix_PlayChannel(int canal, Mix_Chunk *chunk, int vueltas);
extern "C" int __wrap_Mix_PlayChannel(int canal, Mix_Chunk *chunk, int vueltas)
{
    if (sonidoDormido) {
        dormirSonidoNavegador(0);
        sonidoDormido = false;
    }
    sonidoQuietoDesde = emscripten_get_now();
    return __real_Mix_PlayChannel(canal, chunk, vueltas);
}

static const double USUAL_MAX_MS = 1; // a wake-up later than this is not the usual
static double usual = 0.5;            // the usual lateness, learned from the waits so far

extern "C" void __wrap_SDL_Delay(Uint32 ms)
{
    vigilarSonido();
    double inicio = emscripten_get_now();
    double pedido = ms - usual;
    dormirNavegador(pedido > 0 ? pedido : 0);
    double tarde = emscripten_get_now() - inicio - pedido;
    if (tarde < 0)
        tarde = 0;
    if (tarde > USUAL_MAX_MS)
        tarde = USUAL_MAX_MS;
    usual += (tarde - usual) / 8;
}

// SDL's present copies the picture into a canvas image, sets every pixel's alpha byte there in a
// second pass and hands the image to the canvas. Here the window surface's unused fourth byte is
// set in the program's own memory, and the canvas image is a view of that memory, made again only
// when the surface or the memory moves: one pass over the picture, then the canvas's own copy.
// The canvas is opaque, which spares the compositor its blending, and drawn without waiting for
// the page's next frame (desynchronized), which spares a copy and the compositor thread: together
// a third less processor in play (bench/RESULTS.md).
EM_JS(void, presentarNavegador, (const void *pixeles, int w, int h), {
    var v = Module['vornVista'];
    if (!v || v.pixeles != pixeles || v.w != w || v.h != h || v.imagen.data.buffer != HEAPU8.buffer) {
        v = Module['vornVista'] = {
            pixeles : pixeles,
            w : w,
            h : h,
            imagen : new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixeles, w * h * 4), w, h),
            ctx : Module['canvas'].getContext('2d', {alpha : false, desynchronized : true})
        };
    }
    v.ctx.putImageData(v.imagen, 0, 0);
});

// In place of SDL's own present for the browser (the link sends it here); the window surface is
// valid whenever SDL calls it.
extern "C" int __wrap_Emscripten_UpdateWindowFramebuffer(void *, SDL_Window *window, const SDL_Rect *, int)
{
    SDL_Surface *s = SDL_GetWindowSurface(window);
    if (s == NULL)
        return -1;
    for (int y = 0; y < s->h; y++) {
        Uint32 *fila = (Uint32 *)((Uint8 *)s->pixels + y * s->pitch);
        for (int x = 0; x < s->w; x++)
            fila[x] |= 0xFF000000u;
    }
    presentarNavegador(s->pixels, s->w, s->h);
    return 0;
}
