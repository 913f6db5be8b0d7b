// rutas.h - the board's HTTP interface: a request in, an answer out, whatever carries them.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "almacen.h"
#include "verificador.h"

namespace tablero
{

struct Peticion {
    std::string metodo;  // GET, POST, ...
    std::string destino; // the path and the query, as sent
    std::string cuerpo;
    std::string direccion; // the client's address, for the rate limit only
};

struct Respuesta {
    int estado = 200;
    std::string tipo = "application/json";
    std::string cuerpo;
    std::vector<std::pair<std::string, std::string>> cabeceras;
};

struct Contexto {
    Almacen *almacen = nullptr;
    std::function<Veredicto(const std::string &)> verificar; // Ocupado when it cannot take one now
    int enviosPorMinuto = 30;                                // per address; 0 for no limit
    std::string web;                                         // the page build's folder, or empty
    std::function<std::int64_t()> ahora;                     // seconds since 1970
};

extern const std::size_t MAX_CUERPO; // the largest replay file
const int SEGUNDOS_REINTENTO = 2;    // Retry-After of a 503

Respuesta atender(const Peticion &p, Contexto &c);
// A refusal: {"error": codigo, "motivo": motivo}, with Retry-After on a 503.
Respuesta error(int estado, const char *codigo, const std::string &motivo);

// Pieces the routes are made of, apart for their tests.
bool decodificarConsulta(const std::string &consulta,
                         std::vector<std::pair<std::string, std::string>> &pares);
bool nombreValido(const std::string &nombre); // as the game's name entry can type it, UTF-8
std::string escaparHtml(const std::string &texto);
std::string fechaIso(std::int64_t segundos);
std::string paginaTabla(const std::vector<Entrada> &tabla, bool conWeb);

} // namespace tablero
