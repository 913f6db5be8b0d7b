// almacen.cpp - the board's store: every SQL statement the server runs, one small function each.
// SPDX-License-Identifier: MIT
#include "almacen.h"

#include <cstdio>

namespace tablero
{

// Sets only the tag and the number; `texto` stays empty. The engines read the tag to choose the
// field they bind.
Valor entero(std::int64_t v)
{
    Valor x;
    x.tipo = Valor::ENTERO;
    x.entero = v;
    return x;
}
// Taken by value and moved in, so a temporary string is not copied again.
Valor texto(std::string v)
{
    Valor x;
    x.tipo = Valor::TEXTO;
    x.texto = std::move(v);
    return x;
}
// Shares the `texto` field with texto(); the tag alone makes SQLite bind a blob and PostgreSQL
// take the parameter in binary format.
Valor bytes(std::string v)
{
    Valor x;
    x.tipo = Valor::BYTES;
    x.texto = std::move(v);
    return x;
}

bool esUrlPostgres(const std::string &base)
{
    return base.rfind("postgresql://", 0) == 0 || base.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Conexion> conectar(const std::string &base)
{
    return esUrlPostgres(base) ? conectarPostgres(base) : conectarSqlite(base);
}

// Takes the connection given back last, or opens one when none is free. Nothing caps the number:
// there can be as many connections as loans held at once.
Almacen::Prestamo::Prestamo(Almacen &a) : a_(a)
{
    {
        std::lock_guard<std::mutex> l(a.m_);
        if (!a.libres_.empty()) {
            c_ = std::move(a.libres_.back());
            a.libres_.pop_back();
        }
    }
    // Opened after the mutex is released, so a slow server does not hold up other loans. If
    // conectar throws, the loan never existed and its destructor does not run.
    if (!c_)
        c_ = conectar(a.base_);
}

// A loan emptied by descartar has nothing to give back; the next loan that finds the list empty
// opens a new connection.
Almacen::Prestamo::~Prestamo()
{
    if (!c_)
        return;
    std::lock_guard<std::mutex> l(a_.m_);
    a_.libres_.push_back(std::move(c_));
}

namespace
{

// Runs one statement on a lent connection; a connection whose database stopped answering is not
// given back.
std::vector<Fila> ejecutar(Almacen::Prestamo &c, const char *sql, const std::vector<Valor> &parametros = {})
{
    // A statement that merely failed leaves the connection in the loan. After descartar the loan
    // is empty, so the caller must not use `*c` again.
    try {
        return (*c).ejecutar(sql, parametros);
    } catch (const ErrorBase &e) {
        if (e.caida)
            c.descartar();
        throw;
    }
}

// For work of a single statement: the loan ends on return, and the rows are copies that outlive
// it.
std::vector<Fila> ejecutar(Almacen &a, const char *sql, const std::vector<Valor> &parametros = {})
{
    Almacen::Prestamo c(a);
    return ejecutar(c, sql, parametros);
}

// This process's turn at writing: SQLite's writers queue here, PostgreSQL's need none.
std::unique_lock<std::mutex> turnoDeEscritura(Almacen &a, Almacen::Prestamo &c)
{
    // The lock object is returned in both cases, so callers just keep it in a local; for
    // PostgreSQL it owns nothing.
    std::unique_lock<std::mutex> turno(a.escritura, std::defer_lock);
    if (!(*c).esPostgres())
        turno.lock();
    return turno;
}

// A few statements as one; rolled back when one fails.
template <class F> auto enTransaccion(Almacen &a, F cuerpo)
{
    // IMMEDIATE takes SQLite's write lock at the start, so a body that reads first and writes
    // later cannot lose its place to another writer in between.
    static const char EMPEZAR_SQLITE[] = "BEGIN IMMEDIATE", EMPEZAR_PG[] = "BEGIN", CONFIRMAR[] = "COMMIT",
                      DESHACER[] = "ROLLBACK";
    Almacen::Prestamo c(a);
    auto turno = turnoDeEscritura(a, c);
    // Outside the try, because a transaction that did not start needs no rollback.
    ejecutar(c, (*c).esPostgres() ? EMPEZAR_PG : EMPEZAR_SQLITE);
    try {
        // Whatever the body returns is committed, a false included; only an exception undoes its
        // work. The body must return a value, since it is held here until COMMIT succeeds.
        auto r = cuerpo(c);
        ejecutar(c, CONFIRMAR);
        return r;
    } catch (const ErrorBase &e) {
        // With `caida` set by a statement, ejecutar has already dropped the connection, and
        // closing it ends the transaction. An error of the ROLLBACK itself is swallowed so that
        // the first error reaches the caller.
        if (!e.caida) {
            try {
                ejecutar(c, DESHACER);
            } catch (const ErrorBase &) {
            }
        }
        throw;
    }
}

// --- The schema ----------------------------------------------------------------------------------
const char CREAR_ESQUEMA[] = "CREATE TABLE IF NOT EXISTS esquema (version INTEGER NOT NULL)";
const char LEER_VERSION[] = "SELECT version FROM esquema";
const char PONER_VERSION[] = "INSERT INTO esquema (version) VALUES ($1)";
// Needs no WHERE: prepararEsquema inserts the one row at the first set-up and updates it
// afterwards.
const char CAMBIAR_VERSION[] = "UPDATE esquema SET version = $1";
// Two processes starting on one PostgreSQL take turns at the schema.
const char CERROJO_ESQUEMA[] = "SELECT pg_advisory_xact_lock(7405)";

// Version 1: the entries with their replays, and the recent submissions of each address.
const char *const V1_SQLITE[] = {
    "CREATE TABLE partidas (id INTEGER PRIMARY KEY AUTOINCREMENT, nombre TEXT NOT NULL, "
    "puntos BIGINT NOT NULL, nivel BIGINT NOT NULL, ticks BIGINT NOT NULL, generador INTEGER NOT NULL, "
    "cuando TEXT NOT NULL, huella TEXT NOT NULL UNIQUE, repeticion BLOB NOT NULL)",
    "CREATE INDEX partidas_tabla ON partidas (puntos DESC, id)",
    "CREATE TABLE envios (direccion TEXT NOT NULL, cuando BIGINT NOT NULL)",
    "CREATE INDEX envios_direccion ON envios (direccion, cuando)", nullptr};
// Same tables and column names as V1_SQLITE, so the statements below serve both engines. The
// closing nullptr ends the loop in prepararEsquema.
const char *const V1_PG[] = {
    "CREATE TABLE partidas (id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, nombre TEXT NOT NULL, "
    "puntos BIGINT NOT NULL, nivel BIGINT NOT NULL, ticks BIGINT NOT NULL, generador INTEGER NOT NULL, "
    "cuando TEXT NOT NULL, huella TEXT NOT NULL UNIQUE, repeticion BYTEA NOT NULL)",
    "CREATE INDEX partidas_tabla ON partidas (puntos DESC, id)",
    "CREATE TABLE envios (direccion TEXT NOT NULL, cuando BIGINT NOT NULL)",
    "CREATE INDEX envios_direccion ON envios (direccion, cuando)", nullptr};
// Each version's statements, SQLite's and PostgreSQL's; index 0 is version 1.
struct Migracion {
    const char *const *sqlite, *const *pg;
};
const Migracion MIGRACIONES[] = {{V1_SQLITE, V1_PG}};
// A new version needs both a higher VERSION_ESQUEMA and one more pair at the end of the array, or
// the build stops here.
static_assert(sizeof MIGRACIONES / sizeof MIGRACIONES[0] == VERSION_ESQUEMA, "one migration per version");

// An empty table, as CREAR_ESQUEMA has just made it, reads as version 0.
int leerVersion(Almacen::Prestamo &c)
{
    auto filas = ejecutar(c, LEER_VERSION);
    return filas.empty() ? 0 : (int)filas[0][0].entero;
}

// --- Entries -------------------------------------------------------------------------------------
Entrada deFila(const Fila &f)
{
    // The indices follow the column order of LEER_ENTRADA and LEER_TABLA, so the three change
    // together. `puesto` is no column; the caller fills it in.
    Entrada e;
    e.id = f[0].entero;
    e.nombre = f[1].texto;
    e.puntos = f[2].entero;
    e.nivel = f[3].entero;
    e.ticks = f[4].entero;
    e.generador = (int)f[5].entero;
    e.cuando = f[6].texto;
    return e;
}

// A fingerprint already in the table yields no row instead of an error, which is how
// guardarPartida recognises a repeated game.
const char INSERTAR_PARTIDA[] =
    "INSERT INTO partidas (nombre, puntos, nivel, ticks, generador, cuando, huella, repeticion) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (huella) DO NOTHING RETURNING id";
const char BUSCAR_HUELLA[] = "SELECT id FROM partidas WHERE huella = $1";
const char LEER_ENTRADA[] =
    "SELECT id, nombre, puntos, nivel, ticks, generador, cuando FROM partidas WHERE id = $1";
// Counts what LEER_TABLA would list before an entry. With 500 (id 1), 300 (id 2) and 300 (id 5),
// the entry with id 5 has two ahead.
const char CONTAR_DELANTE[] = "SELECT COUNT(*) FROM partidas WHERE puntos > $1 OR (puntos = $1 AND id < $2)";
const char LEER_REPETICION[] = "SELECT repeticion FROM partidas WHERE id = $1";
const char LEER_TABLA[] = "SELECT id, nombre, puntos, nivel, ticks, generador, cuando FROM partidas "
                          "ORDER BY puntos DESC, id ASC LIMIT $1 OFFSET $2";
const char CONTAR_ENTRADAS[] = "SELECT COUNT(*) FROM partidas";
// RETURNING gives one row for a removed entry and none for an unknown id.
const char BORRAR_PARTIDA[] = "DELETE FROM partidas WHERE id = $1 RETURNING id";
const char PROBAR[] = "SELECT 1";

// --- Submissions of each address -------------------------------------------------------------------
const char OLVIDAR_ENVIOS[] = "DELETE FROM envios WHERE cuando < $1";
// The bound is the complement of the one in OLVIDAR_ENVIOS: a submission at exactly that time is
// kept and counted.
const char CONTAR_ENVIOS[] = "SELECT COUNT(*) FROM envios WHERE direccion = $1 AND cuando >= $2";
const char ANOTAR_ENVIO[] = "INSERT INTO envios (direccion, cuando) VALUES ($1, $2)";

} // namespace

// Everything runs in one transaction, so a migration that fails halfway leaves the schema as it
// was.
void prepararEsquema(Almacen &a)
{
    enTransaccion(a, [](Almacen::Prestamo &c) {
        // On PostgreSQL the lock comes before the first look at the schema and lasts until the
        // transaction ends, so a second process reads the version the first one left. BEGIN
        // IMMEDIATE does the same for SQLite.
        bool pg = (*c).esPostgres();
        if (pg)
            ejecutar(c, CERROJO_ESQUEMA);
        ejecutar(c, CREAR_ESQUEMA);
        int version = leerVersion(c);
        if (version > VERSION_ESQUEMA)
            throw ErrorBase("the database's schema is version " + std::to_string(version) +
                                ", newer than this program's " + std::to_string(VERSION_ESQUEMA),
                            false);
        // Entry v leads from version v to v + 1: a new database (0) runs entry 0, and one already
        // at version 1 runs nothing.
        for (int v = version; v < VERSION_ESQUEMA; v++) {
            for (const char *const *sql = pg ? MIGRACIONES[v].pg : MIGRACIONES[v].sqlite; *sql != nullptr;
                 sql++)
                ejecutar(c, *sql);
        }
        // A new table has no row to update, hence the INSERT; a current schema is not written to.
        if (version == 0)
            ejecutar(c, PONER_VERSION, {entero(VERSION_ESQUEMA)});
        else if (version < VERSION_ESQUEMA)
            ejecutar(c, CAMBIAR_VERSION, {entero(VERSION_ESQUEMA)});
        return 0;
    });
}

// Failing to open a connection counts as no answer too, since the loan is made inside the try.
bool baseResponde(Almacen &a)
{
    try {
        return ejecutar(a, PROBAR).size() == 1;
    } catch (const ErrorBase &) {
        return false;
    }
}

// The INSERT is a whole transaction by itself, so no BEGIN is needed; the second statement runs
// only when the fingerprint was taken.
Guardado guardarPartida(Almacen &a, const Entrada &e, const std::string &huella,
                        const std::string &repeticion)
{
    Almacen::Prestamo c(a);
    auto turno = turnoDeEscritura(a, c);
    auto filas = ejecutar(c, INSERTAR_PARTIDA,
                          {texto(e.nombre), entero(e.puntos), entero(e.nivel), entero(e.ticks),
                           entero(e.generador), texto(e.cuando), texto(huella), bytes(repeticion)});
    if (!filas.empty()) {
        std::fprintf(stderr, "vorn-tablero: entry %lld stored, %lld points\n", (long long)filas[0][0].entero,
                     (long long)e.puntos);
        return {filas[0][0].entero, true};
    }
    filas = ejecutar(c, BUSCAR_HUELLA, {texto(huella)});
    // Thrown here and not by ejecutar, so the flag only tells the caller to try again; the
    // connection itself goes back to the list.
    if (filas.empty()) // removed again in between: as good as never there
        throw ErrorBase("the entry went away while it was stored", true);
    return {filas[0][0].entero, false};
}

std::optional<Entrada> leerEntrada(Almacen &a, std::int64_t id)
{
    Almacen::Prestamo c(a);
    auto filas = ejecutar(c, LEER_ENTRADA, {entero(id)});
    if (filas.empty())
        return std::nullopt;
    Entrada e = deFila(filas[0]);
    // The place is one more than the entries ahead: none ahead gives 1.
    e.puesto = ejecutar(c, CONTAR_DELANTE, {entero(e.puntos), entero(e.id)})[0][0].entero + 1;
    return e;
}

std::optional<std::string> leerRepeticionGuardada(Almacen &a, std::int64_t id)
{
    auto filas = ejecutar(a, LEER_REPETICION, {entero(id)});
    if (filas.empty())
        return std::nullopt;
    return filas[0][0].texto;
}

std::vector<Entrada> leerTabla(Almacen &a, std::int64_t limite, std::int64_t desde)
{
    std::vector<Entrada> tabla;
    for (const Fila &f : ejecutar(a, LEER_TABLA, {entero(limite), entero(desde)})) {
        tabla.push_back(deFila(f));
        // Read after the push, so the size already counts this entry: with `desde` 20 the first
        // row gets place 21.
        tabla.back().puesto = desde + (std::int64_t)tabla.size();
    }
    return tabla;
}

std::int64_t contarEntradas(Almacen &a)
{
    // COUNT(*) yields one row even for an empty table, so the indexing holds.
    return ejecutar(a, CONTAR_ENTRADAS)[0][0].entero;
}

bool borrarPartida(Almacen &a, std::int64_t id)
{
    bool borrada = !ejecutar(a, BORRAR_PARTIDA, {entero(id)}).empty();
    if (borrada)
        std::fprintf(stderr, "vorn-tablero: entry %lld removed\n", (long long)id);
    return borrada;
}

// With `maximo` 3, an address with two counted submissions gets its third noted and true; with
// three it gets false and nothing is noted. The clearing of old rows covers all addresses and is
// committed either way.
bool anotarEnvio(Almacen &a, const std::string &direccion, std::int64_t ahora, std::int64_t antes,
                 std::int64_t maximo)
{
    return enTransaccion(a, [&](Almacen::Prestamo &c) {
        ejecutar(c, OLVIDAR_ENVIOS, {entero(antes)});
        if (ejecutar(c, CONTAR_ENVIOS, {texto(direccion), entero(antes)})[0][0].entero >= maximo)
            return false;
        ejecutar(c, ANOTAR_ENVIO, {texto(direccion), entero(ahora)});
        return true;
    });
}

} // namespace tablero
