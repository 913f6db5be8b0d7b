// rutas.cpp - the routes: each reads its request, checks it, calls the verifier or the store, and answers.
// SPDX-License-Identifier: MIT
#include "rutas.h"

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "vorn.h"

namespace tablero
{

// Answers requests without knowing about sockets: `atender` takes a Peticion, splits the target
// into path and query, picks a route and returns a Respuesta. A submission goes through checks
// ordered from cheap to dear, then the verifier, then the store; the other routes read from the
// store or from the web folder. Bad input becomes a JSON error through `error`, while a store
// failure travels as ErrorBase up to `atender` and becomes a 503. No state is kept here between
// calls: what the routes share comes in through Contexto.
const std::size_t MAX_CUERPO = (std::size_t)TAM_MAX_REPETICION;

namespace
{

using json = nlohmann::ordered_json;
using Pares = std::vector<std::pair<std::string, std::string>>;

const std::int64_t LIMITE_TABLA = 100, MAX_LIMITE_TABLA = 1000;
const int MAX_NOMBRE_TABLERO = 6;
// Indexed by Entrada::generador from 1 to 3. Slot 0 only fills the place, as `entradaJson` writes
// "?" for 0 and for anything else out of range.
const char *const GENERADORES[] = {"", "linux", "windows", "web"};

Respuesta enJson(int estado, const json &j)
{
    Respuesta r;
    r.estado = estado;
    r.cuerpo = j.dump();
    return r;
}

json entradaJson(const Entrada &e)
{
    return {{"id", e.id},
            {"puesto", e.puesto},
            {"nombre", e.nombre},
            {"puntos", e.puntos},
            {"nivel", e.nivel},
            {"ticks", e.ticks},
            {"generador", e.generador >= 1 && e.generador <= 3 ? GENERADORES[e.generador] : "?"},
            {"cuando", e.cuando}};
}

// Returns the first value under a key, so in "limite=5&limite=9" the 5 counts. The pointer leads
// into `pares` and is valid while that vector is unchanged. Null means the key is absent, which
// differs from present but empty.
const std::string *valor(const Pares &pares, const char *clave)
{
    for (const auto &p : pares)
        if (p.first == clave)
            return &p.second;
    return nullptr;
}

// A whole number from 0 to maximo, all digits; false for anything else.
bool numero(const std::string &texto, std::int64_t maximo, std::int64_t *n)
{
    // Eighteen digits always fit in 64 signed bits, so the loop cannot overflow and the range is
    // checked once at the end. Leading zeros count towards the eighteen.
    if (texto.empty() || texto.size() > 18)
        return false;
    std::int64_t v = 0;
    for (char ch : texto) {
        if (ch < '0' || ch > '9')
            return false;
        v = v * 10 + (ch - '0');
    }
    if (v > maximo)
        return false;
    *n = v;
    return true;
}

// Reads the UTF-8 characters of a text; false when it is not UTF-8.
bool caracteres(const std::string &s, std::vector<std::uint32_t> &cs)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char b = (unsigned char)s[i];
        int mas = b < 0x80             ? 0
                  : (b & 0xE0) == 0xC0 ? 1
                  : (b & 0xF0) == 0xE0 ? 2
                  : (b & 0xF8) == 0xF0 ? 3
                                       : -1;
        // Refuses a byte that cannot start a character, and a character cut short by the end of
        // the text, before the loop below reads past it.
        if (mas < 0 || i + (size_t)mas >= s.size())
            return false;
        std::uint32_t c = mas == 0 ? b : b & (0x3F >> mas);
        for (int k = 1; k <= mas; k++) {
            unsigned char m = (unsigned char)s[i + (size_t)k];
            if ((m & 0xC0) != 0x80)
                return false;
            c = c << 6 | (m & 0x3F);
        }
        // The smallest value that needs each length. A lower one is an overlong form: C0 80
        // decodes to 0, below 0x80, and is refused. Surrogates and values above 0x10FFFF are not
        // valid UTF-8 either.
        static const std::uint32_t MENOR[] = {0, 0x80, 0x800, 0x10000};
        if (c < MENOR[mas] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        cs.push_back(c);
        i += (size_t)mas + 1;
    }
    return true;
}

// Turns the id in a path into a number, with 0 for anything that is not a positive whole number.
// `atender` answers 404 for that 0 without asking the store.
std::int64_t idDe(const std::string &texto)
{
    std::int64_t id = 0;
    return numero(texto, 999999999999999LL, &id) && id > 0 ? id : 0;
}

// --- The routes ----------------------------------------------------------------------------------
Respuesta enviarPartida(const Peticion &p, const Pares &consulta, Contexto &c)
{
    const std::string *nombre = valor(consulta, "nombre");
    // The name is checked first, so a typing mistake costs neither one of the address's
    // submissions nor a replay.
    if (nombre != nullptr && !nombreValido(*nombre))
        return error(400, "nombre",
                     "a name is up to six characters the game's name entry takes: A-Z, digits, "
                     "blanks and the keyboard's signs");
    if (p.cuerpo.size() > MAX_CUERPO)
        return error(413, "demasiado_grande", "larger than any replay can be");
    // Counts submissions over the last 60 seconds, and does so before the verifier, so an address
    // over its limit gets no replay played. A limit of 0 skips the count.
    if (c.enviosPorMinuto > 0) {
        std::int64_t ahora = c.ahora();
        if (!anotarEnvio(*c.almacen, p.direccion, ahora, ahora - 60, c.enviosPorMinuto))
            return error(429, "demasiados",
                         "too many submissions from this address: " + std::to_string(c.enviosPorMinuto) +
                             " a minute at most");
    }
    Veredicto v;
    try {
        // Blocks until the replay has been played. Ocupado is caught here and becomes a 503, to
        // which `error` adds Retry-After.
        v = c.verificar(p.cuerpo);
    } catch (const Ocupado &o) {
        return error(503, "ocupado", o.what());
    }
    switch (v.estado) {
    case Veredicto::DANADA: return error(400, "danada", v.motivo);
    case Veredicto::NO_CONFORME: return error(422, "no_conforme", v.motivo);
    case Veredicto::SIN_VEREDICTO: return error(422, "sin_veredicto", v.motivo);
    case Veredicto::CONFORME: break;
    }
    // As in the game's own table: a game left with Escape keeps no score.
    if (v.fin != FIN_PERDIDA)
        return error(422, "abandonada", "the game was quit: only a game played to its last life counts");
    Entrada e;
    // A missing name and an empty one are both stored as "-".
    e.nombre = nombre == nullptr || nombre->empty() ? "-" : *nombre;
    // The score, level, ticks and generator come from the verdict and not from the request; the
    // name is the one thing the client states about its entry.
    e.puntos = v.puntos;
    e.nivel = v.nivel;
    e.ticks = v.ticks;
    e.generador = v.generador;
    e.cuando = fechaIso(c.ahora());
    Guardado g = guardarPartida(*c.almacen, e, v.huella, p.cuerpo);
    // A game already on the board gives 409 with the id and Location of the existing entry, so a
    // client that sends again after losing the answer still finds it.
    if (!g.nueva) {
        Respuesta r = enJson(
            409, {{"error", "repetida"}, {"motivo", "this game is on the board already"}, {"id", g.id}});
        r.cabeceras.emplace_back("Location", "/api/v1/partidas/" + std::to_string(g.id));
        return r;
    }
    // Stored and committed: only now is it acknowledged.
    std::optional<Entrada> guardada = leerEntrada(*c.almacen, g.id);
    // The entry may have been removed between the two calls. The answer is then built from `e`,
    // whose `puesto` was not set in this function.
    if (!guardada)
        guardada = e;
    guardada->id = g.id;
    Respuesta r = enJson(201, entradaJson(*guardada));
    r.cabeceras.emplace_back("Location", "/api/v1/partidas/" + std::to_string(g.id));
    return r;
}

Respuesta tabla(const Pares &consulta, Contexto &c)
{
    std::int64_t limite = LIMITE_TABLA, desde = 0;
    const std::string *l = valor(consulta, "limite"), *d = valor(consulta, "desde");
    // `numero` allows 0, which suits `desde` but not a page size, hence the extra test. An absent
    // parameter keeps its default, so a plain request gives the first 100 entries.
    if ((l != nullptr && (!numero(*l, MAX_LIMITE_TABLA, &limite) || limite == 0)) ||
        (d != nullptr && !numero(*d, 1000000000000LL, &desde)))
        return error(400, "peticion", "limite is 1 to 1000, desde 0 or more");
    json entradas = json::array();
    for (const Entrada &e : leerTabla(*c.almacen, limite, desde))
        entradas.push_back(entradaJson(e));
    // The whole board's size beside the page: a player's client shows its place "of" it.
    return enJson(200, {{"desde", desde}, {"total", contarEntradas(*c.almacen)}, {"entradas", entradas}});
}

Respuesta partida(std::int64_t id, bool repeticion, Contexto &c)
{
    if (repeticion) {
        // Reads only the replay bytes on this path. The answer is a download named after the id,
        // such as vorn-42.rep.
        std::optional<std::string> b = leerRepeticionGuardada(*c.almacen, id);
        if (!b)
            return error(404, "no_existe", "no entry " + std::to_string(id));
        Respuesta r;
        r.tipo = "application/octet-stream";
        r.cuerpo = std::move(*b);
        r.cabeceras.emplace_back("Content-Disposition",
                                 "attachment; filename=\"vorn-" + std::to_string(id) + ".rep\"");
        return r;
    }
    std::optional<Entrada> e = leerEntrada(*c.almacen, id);
    if (!e)
        return error(404, "no_existe", "no entry " + std::to_string(id));
    return enJson(200, entradaJson(*e));
}

Respuesta estado(Contexto &c)
{
    if (!baseResponde(*c.almacen))
        return error(503, "base", "the database does not answer");
    return enJson(200, {{"estado", "bien"}});
}

// A file of the page build under /jugar/; only plain names inside the folder.
Respuesta archivoWeb(const std::string &ruta, Contexto &c)
{
    // `ruta` comes from the target without percent-decoding, so "%2e" or "%2f" in a name stays as
    // those three characters. The caller has checked that it starts with "/jugar/".
    std::string nombre = ruta.substr(std::string("/jugar/").size());
    if (nombre.empty())
        nombre = "index.html";
    // With separators, ".." and a leading dot refused, the name can only mean an entry directly in
    // the folder, and hidden files stay out of reach. The empty name was replaced above, so
    // nombre[0] exists.
    if (nombre.find("..") != std::string::npos || nombre.find('/') != std::string::npos ||
        nombre.find('\\') != std::string::npos || nombre[0] == '.')
        return error(404, "no_existe", "no such file");
    std::ifstream f(c.web + "/" + nombre, std::ios::binary);
    if (!f)
        return error(404, "no_existe", "no such file");
    std::ostringstream s;
    s << f.rdbuf();
    static const std::pair<const char *, const char *> TIPOS[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript"}, {".wasm", "application/wasm"},
        {".json", "application/json"},         {".png", "image/png"},      {".zip", "application/zip"},
        {".data", "application/octet-stream"}};
    Respuesta r;
    r.tipo = "application/octet-stream";
    for (const auto &t : TIPOS) {
        size_t n = std::strlen(t.first);
        // Compares the end of the name, capitals and all: "a.PNG" matches nothing and keeps
        // application/octet-stream.
        if (nombre.size() > n && nombre.compare(nombre.size() - n, n, t.first) == 0)
            r.tipo = t.second;
    }
    r.cuerpo = s.str();
    return r;
}

} // namespace

// The shape shared by all refusals: `error` holds a fixed code for programs and `motivo` a
// sentence for people. http.cpp uses it as well for requests that never reach a route.
Respuesta error(int estado, const char *codigo, const std::string &motivo)
{
    Respuesta r = enJson(estado, {{"error", codigo}, {"motivo", motivo}});
    // Both uses of 503, a busy verifier and a database that fails, are passing states, so the
    // client is told when to try again.
    if (estado == 503)
        r.cabeceras.emplace_back("Retry-After", std::to_string(SEGUNDOS_REINTENTO));
    return r;
}

bool decodificarConsulta(const std::string &consulta, Pares &pares)
{
    // Decodes one key or value: '+' becomes a blank and %XX a byte. In "%41" the digits 4 and 1
    // give 4 * 16 + 1 = 65, an 'A'. A '%' without two hex digits after it fails.
    auto decodificar = [](const std::string &s, std::string &fuera) {
        for (size_t i = 0; i < s.size(); i++) {
            if (s[i] == '+') {
                fuera.push_back(' ');
            } else if (s[i] == '%') {
                if (i + 2 >= s.size())
                    return false;
                auto hex = [](char h) {
                    return h >= '0' && h <= '9'   ? h - '0'
                           : h >= 'A' && h <= 'F' ? h - 'A' + 10
                           : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                  : -1;
                };
                int a = hex(s[i + 1]), b = hex(s[i + 2]);
                if (a < 0 || b < 0)
                    return false;
                fuera.push_back((char)(a * 16 + b));
                i += 2;
            } else {
                fuera.push_back(s[i]);
            }
        }
        return true;
    };
    size_t i = 0;
    // "a=1&&b" gives the pairs (a, 1) and (b, empty); the empty piece between the two '&' is
    // skipped. At the last piece `fin` is the size, so `i` passes it and the loop ends.
    while (i <= consulta.size() && !consulta.empty()) {
        size_t fin = consulta.find('&', i);
        if (fin == std::string::npos)
            fin = consulta.size();
        std::string par = consulta.substr(i, fin - i);
        if (!par.empty()) {
            size_t igual = par.find('=');
            std::string clave, v;
            // Splits at '=' before decoding, so an encoded %3D or %26 stays part of the text. Only
            // the first '=' divides: "a=b=c" gives the value "b=c".
            if (!decodificar(par.substr(0, igual), clave) ||
                !decodificar(igual == std::string::npos ? "" : par.substr(igual + 1), v))
                return false;
            pares.emplace_back(std::move(clave), std::move(v));
        }
        i = fin + 1;
    }
    return true;
}

bool nombreValido(const std::string &nombre)
{
    std::vector<std::uint32_t> cs;
    // Counts characters, not bytes, so six letters like "Ñ" fit although they take twelve bytes.
    // An empty name passes.
    if (!caracteres(nombre, cs) || cs.size() > (size_t)MAX_NOMBRE_TABLERO)
        return false;
    // The entry takes a key's character as it comes, letters in capitals: printable ASCII but the
    // small letters, and the Latin-1 letters and signs some keyboards have.
    for (std::uint32_t ch : cs)
        if (!((ch >= 0x20 && ch <= 0x7E && !(ch >= 'a' && ch <= 'z')) || (ch >= 0xA0 && ch <= 0xFF)))
            return false;
    return true;
}

std::string escaparHtml(const std::string &texto)
{
    // Goes over the text once, so the '&' of an entity it has just written is not escaped again.
    // Both kinds of quote are covered, which makes the result fit for attribute values too.
    std::string s;
    for (char ch : texto) {
        switch (ch) {
        case '&': s += "&amp;"; break;
        case '<': s += "&lt;"; break;
        case '>': s += "&gt;"; break;
        case '"': s += "&quot;"; break;
        case '\'': s += "&#39;"; break;
        default: s.push_back(ch);
        }
    }
    return s;
}

std::string fechaIso(std::int64_t segundos)
{
    time_t t = (time_t)segundos;
    tm u;
    // gmtime_r fills the caller's struct, whereas gmtime shares one between threads, and requests
    // run on several. The time is UTC, as the Z says: 0 gives 1970-01-01T00:00:00Z.
    gmtime_r(&t, &u);
    char texto[32];
    strftime(texto, sizeof texto, "%Y-%m-%dT%H:%M:%SZ", &u);
    return texto;
}

// Builds the whole page in memory. The name is a player's text and has to go through
// `escaparHtml`, as it may contain '<' or '&'; the numbers need no escaping. `conWeb` adds the
// link that opens the replay in the page build, which is served only when a web folder is set.
std::string paginaTabla(const std::vector<Entrada> &tabla, bool conWeb)
{
    std::string s =
        "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>VORN: la tabla</title>\n<style>body{font-family:sans-serif;background:#000;color:#fff}"
        "table{border-collapse:collapse}td,th{padding:2px 10px;text-align:right}"
        "td.n{text-align:left;font-family:monospace}a{color:#ff0}</style>\n</head>\n<body>\n"
        "<h1>VORN</h1>\n<table>\n<tr><th>#</th><th>nombre</th><th>puntos</th><th>nivel</th>"
        "<th>cuando</th><th></th></tr>\n";
    for (const Entrada &e : tabla) {
        std::string id = std::to_string(e.id);
        s += "<tr><td>" + std::to_string(e.puesto) + "</td><td class=\"n\">" + escaparHtml(e.nombre) +
             "</td><td>" + std::to_string(e.puntos) + "</td><td>" + std::to_string(e.nivel) + "</td><td>" +
             escaparHtml(e.cuando) + "</td><td><a href=\"/api/v1/partidas/" + id +
             "/repeticion\" download=\"vorn-" + id + ".rep\">repetici&oacute;n</a>";
        if (conWeb)
            s += " <a href=\"/jugar/?repeticion=/api/v1/partidas/" + id + "/repeticion\">ver</a>";
        s += "</td></tr>\n";
    }
    s += "</table>\n</body>\n</html>\n";
    return s;
}

Respuesta atender(const Peticion &p, Contexto &c)
{
    size_t interrogacion = p.destino.find('?');
    // Without a '?' the position is npos, and substr then takes the whole target.
    std::string ruta = p.destino.substr(0, interrogacion);
    Pares consulta;
    if (interrogacion != std::string::npos &&
        !decodificarConsulta(p.destino.substr(interrogacion + 1), consulta))
        return error(400, "peticion", "the query is not well encoded");
    const std::string PARTIDAS = "/api/v1/partidas/";
    bool get = p.metodo == "GET" || p.metodo == "HEAD";
    try {
        // Comes before the GET check because this is the one path that takes POST.
        if (ruta == "/api/v1/partidas")
            return p.metodo == "POST" ? enviarPartida(p, consulta, c)
                                      : error(405, "metodo", "POST a replay here");
        if (!get)
            return error(405, "metodo", "only GET here");
        if (ruta == "/api/v1/tabla")
            return tabla(consulta, c);
        // rfind with position 0 tests for a prefix. "/repeticion" is 11 characters long, so
        // "42/repeticion" leaves "42" and asks for the replay, while "42" alone asks for the
        // entry. Something like "42/x" is not a number and gets 404.
        if (ruta.rfind(PARTIDAS, 0) == 0) {
            std::string resto = ruta.substr(PARTIDAS.size());
            bool repeticion = resto.size() > 11 && resto.compare(resto.size() - 11, 11, "/repeticion") == 0;
            std::int64_t id = idDe(repeticion ? resto.substr(0, resto.size() - 11) : resto);
            if (id == 0)
                return error(404, "no_existe", "no such entry");
            return partida(id, repeticion, c);
        }
        if (ruta == "/api/v1/estado")
            return estado(c);
        if (ruta == "/") {
            Respuesta r;
            r.tipo = "text/html; charset=utf-8";
            r.cuerpo = paginaTabla(leerTabla(*c.almacen, LIMITE_TABLA, 0), !c.web.empty());
            return r;
        }
        // The final slash matters to a browser: relative links in the page resolve against /jugar/
        // only if it is there.
        if (!c.web.empty() && ruta == "/jugar") {
            Respuesta r;
            r.estado = 301;
            r.cabeceras.emplace_back("Location", "/jugar/");
            return r;
        }
        if (!c.web.empty() && ruta.rfind("/jugar/", 0) == 0)
            return archivoWeb(ruta, c);
        return error(404, "no_existe", "no such page");
    } catch (const ErrorBase &e) {
        // The store's own message goes to the log, and the client gets a general one, so details
        // of the database do not appear in answers.
        std::fprintf(stderr, "vorn-tablero: %s\n", e.what());
        return error(503, "base", "the database cannot take it now");
    }
}

} // namespace tablero
