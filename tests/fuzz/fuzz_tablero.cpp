// fuzz_tablero.cpp - fuzz target: any submission to the board (its name and its body), through the routes to the store.
// SPDX-License-Identifier: MIT
//
// Input: one byte of choices, one byte n, n bytes of the name as sent in the query (percent escapes
// and all), then the body. Bit 0 of the choices puts a right checksum in the body's last four bytes,
// so that the fuzzer reaches past it. The replay is played in this process (the server plays it in
// a worker, on the same function), into an in-memory SQLite. Whatever comes in, the answer is one the
// interface names, an error says what and why in JSON, an accepted entry reads back with its bytes,
// and the page escapes every name.
#include <nlohmann/json.hpp>
#include <string>

#include "almacen.h"
#include "comun.h"
#include "rutas.h"
#include "verificador.h"

namespace
{

// A file claiming a long game is refused unplayed, to keep inputs fast.
const Uint32 TICKS_JUGADOS = 3000;

tablero::Almacen *almacen = nullptr;
tablero::Contexto contexto;

tablero::Veredicto verificarCorto(const std::string &archivo)
{
    Repeticion r;
    const char *error = nullptr;
    if (leerRepeticion(reinterpret_cast<const Uint8 *>(archivo.data()), archivo.size(), &r, &error) == 1 &&
        (r.ticks > TICKS_JUGADOS || r.sacados > 100000)) {
        tablero::Veredicto v;
        v.motivo = "too long for the fuzzer";
        return v;
    }
    return tablero::verificarAqui(archivo);
}

// Every name cell of the page holds text only: no markup, and each & starts an entity.
bool celdasEscapadas(const std::string &html)
{
    static const std::string CELDA = "<td class=\"n\">",
                             ENTIDADES[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"};
    for (size_t p = html.find(CELDA); p != std::string::npos; p = html.find(CELDA, p)) {
        p += CELDA.size();
        size_t fin = html.find("</td>", p);
        if (fin == std::string::npos)
            return false;
        for (size_t i = p; i < fin; i++) {
            if (html[i] == '<' || html[i] == '>' || html[i] == '"' || html[i] == '\'')
                return false;
            if (html[i] == '&') {
                bool entidad = false;
                for (const std::string &e : ENTIDADES)
                    entidad = entidad || html.compare(i, e.size(), e) == 0;
                if (!entidad)
                    return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::arrancar();
    fuzz::pantallaPequena();
    almacen = new tablero::Almacen(":memory:");
    tablero::prepararEsquema(*almacen);
    contexto.almacen = almacen;
    contexto.verificar = verificarCorto;
    contexto.enviosPorMinuto = 0;
    contexto.ahora = [] { return (std::int64_t)1798000000; };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::limpiar();
    fuzz::Lector in{data, size};
    uint8_t opciones = in.byte();
    size_t largoNombre = in.byte();
    std::string nombre;
    for (size_t i = 0; i < largoNombre && in.n > 0; i++)
        nombre.push_back((char)in.byte());
    std::string cuerpo(reinterpret_cast<const char *>(in.p), in.n);
    if ((opciones & 1) != 0)
        fuzz::resellar(cuerpo.data(), cuerpo.size());
    tablero::Peticion p;
    p.metodo = "POST";
    p.destino = "/api/v1/partidas?nombre=" + nombre;
    p.cuerpo = cuerpo;
    p.direccion = "127.0.0.1";
    tablero::Respuesta r = tablero::atender(p, contexto);
    fuzz::exigir(r.estado == 201 || r.estado == 400 || r.estado == 409 || r.estado == 413 || r.estado == 422,
                 "a submission's answer is one the interface names");
    nlohmann::json j = nlohmann::json::parse(r.cuerpo, nullptr, false);
    fuzz::exigir(j.is_object(), "the answer is JSON");
    if (r.estado != 201) {
        fuzz::exigir(j.contains("error") && j.contains("motivo") && !j["motivo"].get<std::string>().empty(),
                     "an error says what and why");
        return 0;
    }
    std::string id = std::to_string(j["id"].get<long long>());
    tablero::Peticion leer{"GET", "/api/v1/partidas/" + id + "/repeticion", "", "127.0.0.1"};
    fuzz::exigir(tablero::atender(leer, contexto).cuerpo == cuerpo, "an entry's replay reads back whole");
    std::string nombreGuardado = j["nombre"].get<std::string>();
    fuzz::exigir(tablero::nombreValido(nombreGuardado) || nombreGuardado == "-",
                 "only a name the game can type");
    tablero::Peticion pagina{"GET", "/", "", "127.0.0.1"};
    fuzz::exigir(celdasEscapadas(tablero::atender(pagina, contexto).cuerpo), "the page escapes every name");
    return 0;
}
