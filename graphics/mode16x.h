// mode16x.h - the tile font: fixed-pitch text blitted from a glyph grid in the sprite sheet.
// SPDX-License-Identifier: MIT
#pragma once

// Where the 16 x 16 grid of glyph cells lies in the sprite sheet; cell width is also the advance.
extern int INDEX_X;
extern int INDEX_Y;
extern int INDEX_W;
extern int INDEX_H;

const int TEXTO_G_MAX = 40;         // characters drawn per line at most (40 x 16 px = the window's width)

void indexG(int x, int y, int w, int h);                // places the glyph grid; nothing validated
void impriG(int x, int y, unsigned char c);             // blits the cell of code c at (x, y); does not present
void printcG(int x, int y, const char *text);           // draws up to 40 characters, one cell apart; does not present
void printnG(int x, int y, long value);                 // draws value as a signed 32-bit decimal; does not present
