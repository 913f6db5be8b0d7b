// main.cpp - the program's entry; on Windows SDL2main's wrapper calls it.
// SPDX-License-Identifier: MIT
#include <SDL.h>

#include "vorn.h"

// The arguments go unused, but SDL's wrapper needs exactly this signature.
int main(int argc, char *argv[])
{
    (void)argc;
    (void)argv;
    int estado = programa();
#ifdef __EMSCRIPTEN__
    terminarWeb(estado);
#endif
    return estado;
}
