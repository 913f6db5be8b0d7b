// base_postgres.cpp - the shared engine: a PostgreSQL server through libpq, one statement prepared once per connection.
// SPDX-License-Identifier: MIT
#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "base.h"

namespace tablero
{
namespace
{

// SQLSTATE codes: a unique key taken; and the classes that mean the server is not there now.
bool esRepetida(const char *estado)
{
    // The null test comes first because strcmp may not be given a null pointer.
    return estado != nullptr && std::strcmp(estado, "23505") == 0;
}
bool esCaida(const char *estado)
{
    // An error raised by libpq itself, such as a lost connection, has no SQLSTATE and counts as
    // down. Serialization failures (40001) and deadlocks (40P01) count too, because the same
    // request can succeed when repeated.
    return estado == nullptr || std::strncmp(estado, "08", 2) == 0 || std::strncmp(estado, "57", 2) == 0 ||
           std::strncmp(estado, "53", 2) == 0 || std::strcmp(estado, "40001") == 0 ||
           std::strcmp(estado, "40P01") == 0;
}

// Holds one server session and the names of the statements prepared in it. Those names exist only
// in that session, so the map lives and dies with the connection.
class ConexionPostgres : public Conexion
{
  public:
    explicit ConexionPostgres(const std::string &url)
    {
        // A server that does not answer within a few seconds is as good as down.
        const char *claves[] = {"dbname", "connect_timeout", nullptr};
        const char *valores[] = {url.c_str(), "5", nullptr};
        // The final 1 makes libpq expand the URL given as dbname; the timeout follows it in the
        // list and so overrides one in the URL.
        pg_ = PQconnectdbParams(claves, valores, 1);
        // A failed connection still returns an object to free, and the destructor does not run
        // when the constructor throws. The message is copied first because it belongs to that
        // object.
        if (PQstatus(pg_) != CONNECTION_OK) {
            std::string que = PQerrorMessage(pg_);
            PQfinish(pg_);
            pg_ = nullptr;
            throw ErrorBase("PostgreSQL: " + que, true);
        }
        // Silences the server's notices, which libpq would print to stderr, such as the one for a
        // CREATE TABLE IF NOT EXISTS that finds its table.
        PQsetNoticeProcessor(
            pg_, [](void *, const char *) {}, nullptr);
    }
    ~ConexionPostgres() override { PQfinish(pg_); }

    std::vector<Fila> ejecutar(const char *sql, const std::vector<Valor> &parametros) override
    {
        const std::string &nombre = preparada(sql, (int)parametros.size());
        // `valores` points into these strings, so they are sized once and must stay untouched
        // until the statement has run.
        std::vector<std::string> textos(parametros.size());
        std::vector<const char *> valores(parametros.size());
        std::vector<int> largos(parametros.size()), formatos(parametros.size());
        for (size_t i = 0; i < parametros.size(); i++) {
            const Valor &v = parametros[i];
            if (v.tipo == Valor::NULO) {
                // A null pointer is SQL NULL; its length and format stay 0 and are ignored.
                valores[i] = nullptr;
                continue;
            }
            textos[i] = v.tipo == Valor::ENTERO ? std::to_string(v.entero) : v.texto;
            valores[i] = textos[i].data();
            largos[i] = (int)textos[i].size();
            // Bytes go in binary format, where the length counts and zero bytes survive; numbers
            // and texts go as text, which ends at the first zero.
            formatos[i] = v.tipo == Valor::BYTES ? 1 : 0;
        }
        // The final 0 asks for results in text form, which is why numbers are parsed and bytea is
        // unescaped below.
        PGresult *r = PQexecPrepared(pg_, nombre.c_str(), (int)parametros.size(), valores.data(),
                                     largos.data(), formatos.data(), 0);
        comprobar(r, sql);
        std::vector<Fila> filas(PQntuples(r));
        int columnas = PQnfields(r);
        for (int f = 0; f < (int)filas.size(); f++) {
            filas[f].resize(columnas);
            for (int c = 0; c < columnas; c++) {
                // The column keeps the NULO tag of a default Valor.
                if (PQgetisnull(r, f, c))
                    continue;
                const char *v = PQgetvalue(r, f, c);
                Oid tipo = PQftype(r, c);
                if (tipo == 20 || tipo == 21 || tipo == 23) { // int8, int2, int4
                    filas[f][c] = entero(std::strtoll(v, nullptr, 10));
                } else if (tipo == 17) { // bytea, in its text form
                    size_t largo = 0;
                    unsigned char *b = PQunescapeBytea(reinterpret_cast<const unsigned char *>(v), &largo);
                    if (b == nullptr) {
                        PQclear(r);
                        throw ErrorBase("PostgreSQL: out of memory", false);
                    }
                    // Copied with its length before libpq's buffer is freed, as the data may
                    // contain zeros.
                    filas[f][c] = bytes(std::string(reinterpret_cast<char *>(b), largo));
                    PQfreemem(b);
                } else {
                    filas[f][c] = texto(std::string(v, (size_t)PQgetlength(r, f, c)));
                }
            }
        }
        PQclear(r);
        return filas;
    }
    bool esPostgres() const override { return true; }

  private:
    PGconn *pg_ = nullptr;
    std::map<const char *, std::string> preparadas_;

    // Looks up by the pointer, not the characters, so `sql` must be a constant that lives as long
    // as the program. The reference returned stays valid because std::map does not move its
    // elements.
    const std::string &preparada(const char *sql, int parametros)
    {
        auto p = preparadas_.find(sql);
        if (p != preparadas_.end())
            return p->second;
        // The names run s0, s1, s2 and so on. A failed prepare throws before the map is changed,
        // so its name is used again.
        std::string nombre = "s" + std::to_string(preparadas_.size());
        PQclear(comprobar(PQprepare(pg_, nombre.c_str(), sql, parametros, nullptr), sql));
        return preparadas_[sql] = nombre;
    }
    // A failed result is cleared and thrown; a good one is the caller's to clear.
    PGresult *comprobar(PGresult *r, const char *sql)
    {
        // A null result reads as a fatal error, so it takes the failure path too.
        ExecStatusType e = PQresultStatus(r);
        if (e == PGRES_COMMAND_OK || e == PGRES_TUPLES_OK)
            return r;
        // `estado` points into the result, so both tests on it come before PQclear.
        const char *estado = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        std::string que = PQerrorMessage(pg_);
        bool repetida = esRepetida(estado);
        bool caida = !repetida && (esCaida(estado) || PQstatus(pg_) != CONNECTION_OK);
        PQclear(r);
        throw ErrorBase("PostgreSQL: " + que + " (" + sql + ")", caida);
    }
};

} // namespace

std::unique_ptr<Conexion> conectarPostgres(const std::string &url)
{
    return std::make_unique<ConexionPostgres>(url);
}

} // namespace tablero
