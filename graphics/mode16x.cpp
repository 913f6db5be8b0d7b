// mode16x.cpp - the tile font: every character is one blit of its cell from the sprite sheet.
// SPDX-License-Identifier: MIT
#include "mode16x.h"

#include <stdio.h>

#include "agrafi.h"

int INDEX_X = 0;
int INDEX_Y = 0;
int INDEX_W = 16;
int INDEX_H = 16;

void indexG(int x, int y, int w, int h)
{
    INDEX_X = x;
    INDEX_Y = y;
    INDEX_W = w;
    INDEX_H = h;
}

void impriG(int x, int y, unsigned char c)
{
    // Low four bits pick the column, high four the row; unsigned, so codes 128-255 use rows 8-15.
    SDL_Rect cell;
    cell.x = INDEX_X + (c & 15) * INDEX_W;
    cell.y = INDEX_Y + ((c & 240) >> 4) * INDEX_H;
    cell.w = INDEX_W;
    cell.h = INDEX_H;
    apply_surfaceB(x, y, dots, screen, &cell);
}

void printcG(int x, int y, const char *text)
{
    for (int i = 0; i < TEXTO_G_MAX && text[i] != 0; i++)
        impriG(x + i * INDEX_W, y, (unsigned char)text[i]);
}

void printnG(int x, int y, long value)
{
    char texto[16];
    snprintf(texto, sizeof texto, "%d", (int)(Sint32)(Uint32)value);
    printcG(x, y, texto);
}
