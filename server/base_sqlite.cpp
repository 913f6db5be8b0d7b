// base_sqlite.cpp - the embedded engine: one SQLite file in WAL mode, every commit forced to the disk.
// SPDX-License-Identifier: MIT
#include <sqlite3.h>

#include <map>

#include "base.h"

namespace tablero
{
namespace
{

// One handle with its prepared statements. It is opened without SQLite's own mutexes, so only one
// thread at a time may use it; a loan from the store gives it to one holder.
class ConexionSqlite : public Conexion
{
  public:
    explicit ConexionSqlite(const std::string &archivo)
    {
        int rc = sqlite3_open_v2(archivo.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        // A failed open usually still leaves a handle, which holds the message and must be closed.
        // Without one, the text comes from the code alone, and closing null does nothing.
        if (rc != SQLITE_OK) {
            std::string que = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            throw ErrorBase(archivo + ": " + que, true);
        }
        // Writers wait for each other rather than fail; WAL lets the ranking be read meanwhile, and
        // FULL syncs the log at every commit, so an answered submission survives a power cut.
        sqlite3_busy_timeout(db_, 10000);
        // The timeout is already set at this point, so a change of journal mode waits for a lock
        // as well.
        sencilla("PRAGMA journal_mode=WAL");
        sencilla("PRAGMA synchronous=FULL");
        sencilla("PRAGMA foreign_keys=ON");
    }
    ~ConexionSqlite() override
    {
        // Statements are finalized first: sqlite3_close refuses to close a handle that still has
        // some.
        for (auto &p : preparadas_)
            sqlite3_finalize(p.second);
        sqlite3_close(db_);
    }

    std::vector<Fila> ejecutar(const char *sql, const std::vector<Valor> &parametros) override
    {
        sqlite3_stmt *st = preparada(sql);
        // The statement is reused, and a reset keeps the old bindings, so both calls are needed
        // for a fresh start.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        for (size_t i = 0; i < parametros.size(); i++) {
            const Valor &v = parametros[i];
            // SQLite counts parameters from 1 and numbers names like $1 by first appearance. A
            // statement must therefore first mention $1, then $2; a repeated $1 keeps its number.
            int n = (int)i + 1, rc = SQLITE_OK;
            switch (v.tipo) {
            case Valor::NULO: rc = sqlite3_bind_null(st, n); break;
            case Valor::ENTERO: rc = sqlite3_bind_int64(st, n, v.entero); break;
            case Valor::TEXTO:
                // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on
                // the caller's string.
                rc = sqlite3_bind_text(st, n, v.texto.data(), (int)v.texto.size(), SQLITE_TRANSIENT);
                break;
            case Valor::BYTES:
                rc = sqlite3_bind_blob(st, n, v.texto.data(), (int)v.texto.size(), SQLITE_TRANSIENT);
                break;
            }
            if (rc != SQLITE_OK)
                fallo(sql);
        }
        std::vector<Fila> filas;
        // Stepping on to SQLITE_DONE also completes a writing statement that returns rows.
        for (;;) {
            int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW) {
                sqlite3_reset(st);
                fallo(sql);
            }
            Fila f(sqlite3_column_count(st));
            for (int c = 0; c < (int)f.size(); c++) {
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: f[c] = entero(sqlite3_column_int64(st, c)); break;
                // The column keeps the NULO tag it was built with.
                case SQLITE_NULL: break;
                case SQLITE_BLOB: {
                    // An empty blob comes back as a null pointer, hence the "" with length 0.
                    const char *p = static_cast<const char *>(sqlite3_column_blob(st, c));
                    f[c] = bytes(std::string(p != nullptr ? p : "", (size_t)sqlite3_column_bytes(st, c)));
                    break;
                }
                // Text, and also floating-point numbers, which SQLite converts to text here.
                default: {
                    const char *p = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
                    f[c] = texto(std::string(p != nullptr ? p : "", (size_t)sqlite3_column_bytes(st, c)));
                }
                }
            }
            filas.push_back(std::move(f));
        }
        // Ends the read, so a connection waiting in the store's list holds no old snapshot or
        // lock.
        sqlite3_reset(st);
        return filas;
    }
    bool esPostgres() const override { return false; }

  private:
    sqlite3 *db_ = nullptr;
    std::map<const char *, sqlite3_stmt *> preparadas_; // by the statement's text, which is a constant

    // Compiles each statement once and finds it again by its pointer, so `sql` must be a lasting
    // constant. A failed compile leaves no entry behind.
    sqlite3_stmt *preparada(const char *sql)
    {
        auto p = preparadas_.find(sql);
        if (p != preparadas_.end())
            return p->second;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
            fallo(sql);
        preparadas_[sql] = st;
        return st;
    }
    // For settings run once when opening: nothing is kept, and rows returned are ignored.
    void sencilla(const char *sql)
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fallo(sql);
    }
    [[noreturn]] void fallo(const char *sql)
    {
        // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT, 517, gives
        // 517 & 0xff = 5, SQLITE_BUSY. The codes listed concern locks, the disk or the file, not
        // the statement.
        int rc = sqlite3_extended_errcode(db_);
        bool caida = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED ||
                     (rc & 0xff) == SQLITE_IOERR || (rc & 0xff) == SQLITE_FULL ||
                     (rc & 0xff) == SQLITE_CANTOPEN;
        throw ErrorBase(std::string(sqlite3_errmsg(db_)) + " (" + sql + ")", caida);
    }
};

} // namespace

std::unique_ptr<Conexion> conectarSqlite(const std::string &archivo)
{
    return std::make_unique<ConexionSqlite>(archivo);
}

} // namespace tablero
