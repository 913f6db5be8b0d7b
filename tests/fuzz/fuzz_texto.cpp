// fuzz_texto.cpp - fuzz target: any bytes as text, drawn with the tile font and the TrueType font.
// SPDX-License-Identifier: MIT
//
// Input: x and y (16-bit), a colour, a number, then the text. The tile font gets the text in a buffer
// of exactly its length, without a terminator once it reaches 40 characters: it must never read a
// 41st. The TrueType functions get it terminated (it ends at its first zero byte).
#include <cstring>
#include <vector>

#include "comun.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::arrancar();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Lector in{data, size};
    int x = in.i16(), y = in.i16();
    setcolor(in.byte(), in.byte(), in.byte());
    long n = in.i32();
    const char *texto = reinterpret_cast<const char *>(in.p);
    size_t largo = in.n;

    if (largo >= static_cast<size_t>(TEXTO_G_MAX)) {
        std::vector<char> justo(texto, texto + TEXTO_G_MAX);
        printcG(x, y, justo.data());
    } else {
        std::vector<char> terminado(texto, texto + largo);
        terminado.push_back(0);
        printcG(x, y, terminado.data());
    }
    std::vector<char> terminado(texto, texto + largo);
    terminado.push_back(0);
    printc(x, y, terminado.data());
    printnG(x, y, n);
    printn(x, y, n);
    if (largo > 0) {
        impriG(x, y, static_cast<unsigned char>(texto[0]));
        impri(x, y, texto[0]);
    }
    refresco();
    return 0;
}
