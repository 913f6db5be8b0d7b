// trabajador.h - one of several games saving records into one folder at once, for the concurrency test.
// SPDX-License-Identifier: MIT
//
// Reads the table as the game does at start, then saves each record of the series given, in order,
// at random moments a few milliseconds apart, through the game's own guardarRecord. Before each
// save it prints "B <score>" and after it "D <score> <result>", one line each, flushed, so that the
// driver (concurrir.py) knows which saves completed when it kills the process. The holder's name is
// made from the score, so that a table with a name beside the wrong score shows.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "vorn.h"

inline void nombreDeRecord(long score, char nombre[7])
{
    for (int k = 0; k < 6; k++, score /= 26)
        nombre[k] = (char)('A' + score % 26);
    nombre[6] = 0;
}

inline int trabajar(int n, char **puntos)
{
    load_puntos();
    printf("\n");
    unsigned azar = (unsigned)pidPropio() * 2654435761u;
    for (int i = 0; i < n; i++) {
        azar = azar * 1103515245u + 12345u;
        unsigned espera = (azar >> 16) % 3;
#ifdef _WIN32
        Sleep(espera);
#else
        usleep(espera * 1000);
#endif
        long score = strtol(puntos[i], NULL, 10);
        char nombre[7];
        nombreDeRecord(score, nombre);
        printf("B %ld\n", score);
        fflush(stdout);
        int r = guardarRecord((Sint32)score, nombre);
        printf("\nD %ld %d\n", score, r);
        fflush(stdout);
    }
    return 0;
}
