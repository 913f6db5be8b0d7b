// concurrir.cpp - a game that only saves records, many of which the concurrency test runs at once.
// SPDX-License-Identifier: MIT
#include "trabajador.h"

int main(int argc, char **argv)
{
    return trabajar(argc - 1, argv + 1);
}
