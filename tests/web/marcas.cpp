// marcas.cpp - preloaded into the Linux program by the page's test: notes every presented picture.
// SPDX-License-Identifier: MIT
//
// LD_PRELOAD puts this SDL_UpdateWindowSurface in front of SDL's. Every call appends the monotonic
// clock in milliseconds to the file named by VORN_MARCAS, and the pictures numbered (from 1) in the
// comma-separated list VORN_VOLCADO_N are also saved as BMP files, VORN_VOLCADO with %ld standing
// for the number, so the test can compare the page with exactly what the Linux program presented.
#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

extern "C" int SDL_UpdateWindowSurface(SDL_Window *window)
{
    typedef int (*Funcion)(SDL_Window *);
    static Funcion sdl = (Funcion)dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
    static long cuadros = 0;
    cuadros++;
    const char *volcado = getenv("VORN_VOLCADO");
    const char *lista = getenv("VORN_VOLCADO_N");
    for (const char *n = lista; volcado != NULL && n != NULL && *n != 0; n = strchr(n, ',')) {
        if (*n == ',')
            n++;
        if (atol(n) != cuadros)
            continue;
        char ruta[4096];
        snprintf(ruta, sizeof ruta, volcado, cuadros);
        SDL_Surface *superficie = SDL_GetWindowSurface(window);
        if (superficie != NULL)
            SDL_SaveBMP(superficie, ruta);
        break;
    }
    int resultado = sdl != NULL ? sdl(window) : -1;
    const char *ruta = getenv("VORN_MARCAS");
    FILE *f = ruta != NULL ? fopen(ruta, "a") : NULL;
    if (f != NULL) {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        fprintf(f, "%.3f\n", t.tv_sec * 1000.0 + t.tv_nsec / 1e6);
        fclose(f);
    }
    return resultado;
}
