// http.h - carrying the routes over HTTP/1.1, plain or TLS, with limits on every request's size and time.
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

#include "rutas.h"

namespace tablero
{

struct OpcionesHttp {
    std::string direccion = "127.0.0.1";
    unsigned short puerto = 8014;
    std::string certificado, clave; // both for TLS
    int hilos = 4;
    int segundosPeticion = 10;  // to read a whole request, its headers and body, from its first byte
    int segundosRespuesta = 10; // to write a whole answer
    bool trasProxy = false;     // the client's address from the proxy's X-Real-IP
};

// Serves until a SIGTERM or SIGINT; `escuchando` is told the port once it is listening. The exit
// status: 0, or 1 when it could not listen.
int servirHttp(const OpcionesHttp &o, Contexto &c, const std::function<void(unsigned short)> &escuchando);

} // namespace tablero
