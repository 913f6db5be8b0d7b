// fuzz_puntos.cpp - fuzz target: any high-score file, any score, any name typed, through the real screen.
// SPDX-License-Identifier: MIT
//
// Input: one byte for the file's length (0-80), the file's bytes, a 32-bit score, then one key code
// per byte, released one after another in the name entry (Return is released after them all).
#include <fstream>
#include <iterator>
#include <vector>

#include "comun.h"

namespace {

bool ordenada()
{
    for (int r = 0; r + 1 < MAX_PUESTOS; r++)
        if (puntosMax[r] < puntosMax[r + 1])
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::arrancar();
    fuzz::pantallaPequena();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::limpiar();
    fuzz::Lector in{data, size};
    size_t largo = in.byte() % 81;
    {
        std::ofstream out("maxi.pun", std::ios::binary | std::ios::trunc);
        for (size_t i = 0; i < largo; i++)
            out.put(static_cast<char>(in.byte()));
    }
    load_puntos();
    Sint32 score = in.i32();
    Uint32 t = 1500;
    for (int k = 0; k < 40 && in.n > 0; k++, t += 150)
        sim::keyUp(t, static_cast<SDL_Keycode>(in.byte()));
    sim::keyUp(t, SDLK_RETURN);

    bool antesOrdenada = ordenada();
    Sint32 quinto = puntosMax[MAX_PUESTOS - 1];
    std::remove("maxi.pun");
    puntuar(score);

    if (antesOrdenada)
        fuzz::exigir(ordenada(), "a sorted table stays sorted");
    if (score > quinto) {
        // The new entry is in; the file written is the table in memory byte for byte.
        int puesto = -1;
        for (int r = 0; r < MAX_PUESTOS; r++)
            if (puntosMax[r] == score)
                puesto = r;
        fuzz::exigir(puesto >= 0, "the new score is in the table");
        fuzz::exigir(nombresMax[MAX_NOMBRE - 1][puesto] == 0 && nombresMax[MAX_NOMBRE - 2][puesto] == 0,
                     "a typed name holds at most six characters");
        std::ifstream f("maxi.pun", std::ios::binary);
        std::vector<unsigned char> escrito((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        fuzz::exigir(escrito == fixture::tableBytes(), "the file holds the table");
    } else {
        fuzz::exigir(!std::ifstream("maxi.pun").good(), "no file written without a new entry");
    }
    return 0;
}
