// captura.cpp - preloaded into the game by e2e_escala.py: keeps the game's own picture as last presented, scaled or not.
// SPDX-License-Identifier: MIT
//
// LD_PRELOAD puts these SDL functions in front of SDL's. The picture that the scaled present reads
// is the one passed to SDL_SoftStretch as its source; at every present that picture is written as
// BMP to the file named by VORN_CAPTURA (through a temporary name, so a reader never sees half a
// file). A present without scaling writes the window's own surface.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>

#include <SDL.h>

static SDL_Surface *fuente = NULL; // the last source of a scaled present

extern "C" int SDL_SoftStretch(SDL_Surface *src, const SDL_Rect *srcrect, SDL_Surface *dst, const SDL_Rect *dstrect)
{
    typedef int (*Funcion)(SDL_Surface *, const SDL_Rect *, SDL_Surface *, const SDL_Rect *);
    static Funcion sdl = (Funcion)dlsym(RTLD_NEXT, "SDL_SoftStretch");
    if (src != NULL && src->w == 640 && src->h == 480)
        fuente = src;
    return sdl(src, srcrect, dst, dstrect);
}

static void guardar(SDL_Window *window)
{
    const char *ruta = getenv("VORN_CAPTURA");
    if (ruta == NULL)
        return;
    SDL_Surface *s = SDL_GetWindowSurface(window);
    if (s == NULL)
        return;
    if (s->w != 640 || s->h != 480)
        s = fuente;
    std::string tmp = std::string(ruta) + ".tmp";
    if (s != NULL && SDL_SaveBMP(s, tmp.c_str()) == 0)
        rename(tmp.c_str(), ruta);
}

extern "C" int SDL_UpdateWindowSurface(SDL_Window *window)
{
    typedef int (*Funcion)(SDL_Window *);
    static Funcion sdl = (Funcion)dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
    int r = sdl(window);
    guardar(window);
    return r;
}

extern "C" int SDL_UpdateWindowSurfaceRects(SDL_Window *window, const SDL_Rect *rects, int n)
{
    typedef int (*Funcion)(SDL_Window *, const SDL_Rect *, int);
    static Funcion sdl = (Funcion)dlsym(RTLD_NEXT, "SDL_UpdateWindowSurfaceRects");
    int r = sdl(window, rects, n);
    guardar(window);
    return r;
}
