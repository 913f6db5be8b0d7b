// fuzz_repeticion.cpp - fuzz target: any replay file, read and, when it is one, played unseen to its end.
// SPDX-License-Identifier: MIT
//
// Input: one byte of choices, then the file. Bit 0 of the choices puts a right checksum in the file's
// last four bytes, so that the fuzzer reaches past the checksum into the fields and the inputs.
#include <vector>

#include "comun.h"

namespace {

// A file claiming a long game is read whole but played only this far, to keep inputs fast.
const Uint32 TICKS_JUGADOS = 3000;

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
    uint8_t opciones = in.byte();
    std::vector<Uint8> archivo(in.p, in.p + in.n);
    if ((opciones & 1) != 0)
        fuzz::resellar(archivo.data(), archivo.size());
    Repeticion r;
    const char *error = nullptr;
    int bueno = leerRepeticion(archivo.data(), archivo.size(), &r, &error);
    fuzz::exigir(bueno == 1 || (error != nullptr && error[0] != 0), "a refused file says why");
    if (bueno != 1 || r.ticks > TICKS_JUGADOS || r.sacados > 100000)
        return 0;
    std::FILE *f = std::fopen("fuzz.rep", "wb");
    fuzz::exigir(f != nullptr, "scratch file");
    std::fwrite(archivo.data(), 1, archivo.size(), f);
    std::fclose(f);
    std::FILE *nulo = std::fopen("/dev/null", "w");
    std::FILE *salida = stdout;
    stdout = nulo;
    int estado = verificarRepeticion("fuzz.rep");
    stdout = salida;
    std::fclose(nulo);
    fuzz::exigir(estado == 0 || estado == SALIDA_DATOS, "verify ends with 0 or 65");
    fuzz::exigir(vidas >= 0 && Puntos >= 0, "lives and score stay sane");
    return 0;
}
