// main.cpp - the program's entry; on Windows SDL2main's wrapper calls it.
// SPDX-License-Identifier: MIT
#include <SDL.h>

#include "vorn.h"

// SDL's wrapper needs exactly this signature.
int main(int argc, char *argv[])
{
    int estado = leerOpciones(argc, argv);
    if (estado >= 0)
        return estado;
    leerAjustesJugador();
    // A replay is read from where it was named, before the Windows program may move to its folder.
    if (archivoVerificar != NULL)
        return verificarRepeticion(archivoVerificar);
    if (archivoEnviar != NULL)
        return enviarArchivo(archivoEnviar);
    if (archivoRepeticion != NULL && (estado = abrirRepeticion(archivoRepeticion)) >= 0)
        return estado;
    buscarDatos();
    estado = programa();
#ifdef __EMSCRIPTEN__
    terminarWeb(estado);
#endif
    return estado;
}
