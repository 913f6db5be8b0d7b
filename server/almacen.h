// almacen.h - the board's store: every entry, its replay and the recent submissions of each address.
// SPDX-License-Identifier: MIT
//
// The only place that knows SQL; the same functions over SQLite or PostgreSQL. Each function is one
// statement, or one transaction of a few, and throws ErrorBase (base.h) when the database fails.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base.h"

namespace tablero
{

// An entry as the board shows it.
struct Entrada {
    std::int64_t id = 0;
    std::int64_t puesto = 0; // place in the ranking, from 1
    std::string nombre;      // UTF-8, "-" when the player gave none
    std::int64_t puntos = 0, nivel = 0, ticks = 0;
    int generador = 0;  // the replay's random generator: 1 Linux, 2 Windows, 3 the web page
    std::string cuando; // ISO 8601, UTC
};

const int VERSION_ESQUEMA = 1;

// The connections of one database, lent one at a time; a connection whose database stopped
// answering is dropped, and a new one is opened on the next loan.
class Almacen
{
  public:
    explicit Almacen(std::string base) : base_(std::move(base)) {}
    class Prestamo
    {
      public:
        Prestamo(Almacen &a);
        ~Prestamo();
        Conexion &operator*() { return *c_; }
        void descartar() { c_.reset(); }

      private:
        Almacen &a_;
        std::unique_ptr<Conexion> c_;
    };
    const std::string &base() const { return base_; }
    // SQLite takes one writer at a time: this process's writers queue here rather than in SQLite's
    // busy handler, which waits in sleeps of growing length.
    std::mutex escritura;

  private:
    std::string base_;
    std::mutex m_;
    std::vector<std::unique_ptr<Conexion>> libres_;
};

// Creates the tables or brings them to this version (refusing a newer one). Throws ErrorBase.
void prepararEsquema(Almacen &a);
// True when the database answers.
bool baseResponde(Almacen &a);

// Stores a verified game unless the same game is already there; the new or the old entry's id.
struct Guardado {
    std::int64_t id;
    bool nueva;
};
Guardado guardarPartida(Almacen &a, const Entrada &e, const std::string &huella,
                        const std::string &repeticion);
std::optional<Entrada> leerEntrada(Almacen &a, std::int64_t id);
std::optional<std::string> leerRepeticionGuardada(Almacen &a, std::int64_t id);
// The ranking: by score, an equal score below the earlier entry; `desde` entries skipped.
std::vector<Entrada> leerTabla(Almacen &a, std::int64_t limite, std::int64_t desde);
std::int64_t contarEntradas(Almacen &a);
bool borrarPartida(Almacen &a, std::int64_t id);

// The rate limit: forgets submissions older than `antes`, then counts this address's since then and,
// when under `maximo`, notes this one. False when the address has had its `maximo` already.
bool anotarEnvio(Almacen &a, const std::string &direccion, std::int64_t ahora, std::int64_t antes,
                 std::int64_t maximo);

} // namespace tablero
