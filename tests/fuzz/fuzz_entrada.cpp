// fuzz_entrada.cpp - fuzz target: any stream of events into the name entry box.
// SPDX-License-Identifier: MIT
//
// Input: three bytes per event: what it is (release, press, auto-repeated press, window close or a
// mouse movement) with the time since the previous one, and two for the key code (letters, digits,
// control characters or SDL's large codes of keys without a character). Returns are released after
// them all, so every entry ends.
#include <cstring>
#include <set>

#include "comun.h"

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
    std::set<int> soltados;     // low bytes of every code released, after folding to capitals
    Uint32 t = 0;
    for (int k = 0; k < 200 && in.n > 0; k++) {
        uint8_t que = in.byte();
        SDL_Keycode tecla = in.byte();
        uint8_t alto = in.byte();
        if (alto & 0x80)
            tecla = SDLK_SCANCODE_MASK | ((alto & 0x7F) << 8) | tecla;
        t += (que >> 3) * 10u;
        switch (que & 7) {
        case 0:
        case 1:
        case 2:
            sim::keyUp(t, tecla);
            soltados.insert((tecla >= 'a' && tecla <= 'z' ? tecla - 32 : tecla) & 0xFF);
            break;
        case 3:
        case 4: sim::keyDown(t, tecla, false); break;
        case 5: sim::keyDown(t, tecla, true); break;
        case 6: sim::quit(t); break;
        default: {
            SDL_Event e;
            SDL_zero(e);
            e.type = SDL_MOUSEMOTION;
            e.motion.x = tecla;
            sim::event(t, e);
        }
        }
    }
    // The entry throws its first ten polls away and answers one event per poll, so Returns keep
    // coming until every scripted event has had its turn; a hang past that is a finding.
    for (int k = 0; k < 200 + 12; k++)
        sim::keyUp(t + 10 + 100u * static_cast<Uint32>(k), SDLK_RETURN);
    sim::limit(t + 60000);

    const char *nombre = inputc(260, 120);
    size_t largo = std::strlen(nombre);
    fuzz::exigir(largo <= 6, "at most six characters");
    for (size_t i = 0; i < largo; i++)
        fuzz::exigir(soltados.count(static_cast<unsigned char>(nombre[i])) == 1,
                     "every character comes from a key released");
    return 0;
}
