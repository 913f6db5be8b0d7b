// primer_cuadro.cpp - preloaded into the game by measure.sh: notes the moment of its first presented picture.
// SPDX-License-Identifier: MIT
//
// LD_PRELOAD puts this SDL_UpdateWindowSurface in front of SDL's. The first call writes the wall
// clock in nanoseconds to the file named by VORN_PRIMER_CUADRO; every call then goes on to SDL's.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

struct SDL_Window;

extern "C" int SDL_UpdateWindowSurface(SDL_Window *window)
{
    typedef int (*Funcion)(SDL_Window *);
    static Funcion sdl = (Funcion)dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
    static bool notado = false;
    if (!notado) {
        notado = true;
        timespec t;
        clock_gettime(CLOCK_REALTIME, &t);
        const char *ruta = getenv("VORN_PRIMER_CUADRO");
        FILE *f = ruta != NULL ? fopen(ruta, "w") : NULL;
        if (f != NULL) {
            fprintf(f, "%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
            fclose(f);
        }
    }
    return sdl != NULL ? sdl(window) : -1;
}
