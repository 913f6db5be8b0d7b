// ultima.cpp - one game's end kept as ultima.rep, run as its own process so faults can be injected.
// SPDX-License-Identifier: MIT
//
// Reads the table as the game does at start (which picks the folder), records a game of the given
// number of ticks (1 unless told) that ends with the last life lost, and keeps it as the game over
// does. What went wrong is said on standard error, as in the game.
#include <stdio.h>
#include <stdlib.h>

#include "vorn.h"

int main(int argc, char **argv)
{
    load_puntos();
    long ticks = argc > 1 ? strtol(argv[1], NULL, 10) : 1;
    empezarGrabacion();
    grabarEntrada(ENT_DISPARO);
    for (long t = 0; t < ticks; t++)
        grabarTick();
    acabarGrabacion(FIN_PERDIDA);
    guardarUltima();
    fflush(stdout);
    return 0;
}
