// base.h - the two database engines behind one small interface: a connection runs one prepared statement.
// SPDX-License-Identifier: MIT
//
// Only the store (almacen.cpp) uses this; it writes each statement once, with $1, $2, ... as its
// parameters, which both SQLite and PostgreSQL take.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tablero
{

// A parameter or a column: a whole number, a text, or bytes.
struct Valor {
    enum Tipo { NULO, ENTERO, TEXTO, BYTES } tipo = NULO;
    std::int64_t entero = 0;
    std::string texto; // the text, or the bytes
};
Valor entero(std::int64_t v);
Valor texto(std::string v);
Valor bytes(std::string v);

using Fila = std::vector<Valor>;

// A statement that failed. `caida`: the database is not answering (the connection is thrown away,
// and the request may be tried again later).
struct ErrorBase : std::runtime_error {
    bool caida;
    ErrorBase(const std::string &que, bool caida_) : std::runtime_error(que), caida(caida_) {}
};

class Conexion
{
  public:
    virtual ~Conexion() = default;
    // Runs a statement (prepared once per connection and kept) and returns its rows.
    virtual std::vector<Fila> ejecutar(const char *sql, const std::vector<Valor> &parametros) = 0;
    virtual bool esPostgres() const = 0;
};

// Opens a connection: "postgresql://..." or "postgres://..." a PostgreSQL server, anything else a
// SQLite file (made when missing). Throws ErrorBase.
std::unique_ptr<Conexion> conectar(const std::string &base);
bool esUrlPostgres(const std::string &base);

std::unique_ptr<Conexion> conectarSqlite(const std::string &archivo);
std::unique_ptr<Conexion> conectarPostgres(const std::string &url);

} // namespace tablero
