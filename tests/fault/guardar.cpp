// guardar.cpp - one save of the high-score table, run as its own process so faults can be injected.
// SPDX-License-Identifier: MIT
//
// Reads maxi.pun from the working directory, raises each of the five scores by one (a table that
// differs from the old one in every score) and saves it with guardarPuntos. Exit status 0 when the
// save reported success, 1 when it reported failure.
#include <stdio.h>

#include "vorn.h"

int main()
{
    load_puntos();
    for (int i = 0; i < MAX_PUESTOS; i++)
        puntosMax[i] += 1;
    int ok = guardarPuntos();
    fflush(stdout);
    return ok ? 0 : 1;
}
