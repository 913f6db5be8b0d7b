// main.cpp - vorn-tablero: the shared score board, its command line, and its keeper's commands.
// SPDX-License-Identifier: MIT
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "almacen.h"
#include "http.h"
#include "rutas.h"
#include "verificador.h"

namespace
{

using namespace tablero;

// Turns the command line into options and then does one job: it runs as a replay worker, lists the
// board, removes an entry or serves HTTP. main checks the whole line first, so a bad option ends
// with SALIDA_USO before a database is touched. The worker branches off before the store is
// opened; the other jobs share one Almacen whose schema is prepared first. For serving, main ties
// the store, the verifiers and the clock into a Contexto and hands it to servirHttp, which blocks
// until the server stops.
const int SALIDA_BIEN = 0, SALIDA_ARRANQUE = 1, SALIDA_USO = 64, SALIDA_DATOS = 65;

const char AYUDA[] =
    "Usage: vorn-tablero [OPTION]...\n"
    "The shared VORN score board: every submitted replay is played to its end before its score counts.\n"
    "\n"
    "  -l, --listen ADDR:PORT   listen there (default 127.0.0.1:8014; port 0 picks a free one)\n"
    "  -d, --db FILE|URL        a SQLite file (default tablero.db in the state folder) or\n"
    "                           postgresql://... for a PostgreSQL database shared by several servers\n"
    "      --web DIR            also serve the page build in DIR under /jugar/\n"
    "      --cert FILE          TLS: the certificate chain (PEM); with --key\n"
    "      --key FILE           TLS: its private key (PEM)\n"
    "      --behind-proxy       take the client's address from the proxy's X-Real-IP header\n"
    "      --timeout S          seconds to receive a whole request, and to send an answer (default 10)\n"
    "      --workers N          replays played at once (default: one per core)\n"
    "      --queue N            replays waiting for a worker at most (default: as many as workers)\n"
    "      --rate N             submissions per address a minute (default 30; 0 for no limit)\n"
    "      --cpu-limit S        CPU seconds one replay may take (default 10)\n"
    "      --memory-limit MIB   memory one replay's process may take (default 256)\n"
    "      --list               print the board's entries and end\n"
    "      --remove ID          remove an entry and end\n"
    "  -h, --help               show this help and end\n"
    "  -V, --version            show the version and end\n"
    "\n"
    "The state folder is $STATE_DIRECTORY, else ${XDG_STATE_HOME:-~/.local/state}/vorn-tablero.\n"
    "Exit status: 0 done, 1 the database or the address could not be used, 64 a command-line error,\n"
    "65 --remove of an entry that is not there.\n";

void uso(const char *que)
{
    std::fprintf(stderr, "vorn-tablero: %s\nTry 'vorn-tablero --help' for more information.\n", que);
}

// Accepts the text only if strtol used all of it and the value lies in the range, both ends
// included; `*n` is left alone on failure. "80x" fails because `fin` stops at the x, and ""
// because it never moves.
bool entero(const char *texto, long minimo, long maximo, long *n)
{
    char *fin = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an older error
    // would look like one of its own.
    errno = 0;
    long v = std::strtol(texto, &fin, 10);
    if (errno != 0 || fin == texto || *fin != 0 || v < minimo || v > maximo)
        return false;
    *n = v;
    return true;
}

// ADDR:PORT, ADDR an IPv4 address or a bracketed IPv6 one.
bool direccionYPuerto(const std::string &texto, OpcionesHttp &o)
{
    // Searches from the end, since an IPv6 address has colons of its own. "[::1]:8014" splits into
    // "[::1]" and 8014, and the brackets are then taken off. The address itself is not checked
    // here; servirHttp does that when it builds the endpoint.
    size_t dos = texto.rfind(':');
    if (dos == std::string::npos || dos == 0)
        return false;
    long puerto;
    if (!entero(texto.c_str() + dos + 1, 0, 65535, &puerto))
        return false;
    std::string d = texto.substr(0, dos);
    if (d.size() > 2 && d.front() == '[' && d.back() == ']')
        d = d.substr(1, d.size() - 2);
    o.direccion = d;
    o.puerto = (unsigned short)puerto;
    return true;
}

// Gives the folder for the default database. STATE_DIRECTORY is used exactly as given, with
// nothing appended or created. Otherwise the folder is vorn-tablero under XDG_STATE_HOME, or under
// ~/.local/state; an empty variable counts as unset.
std::string carpetaEstado()
{
    const char *sd = std::getenv("STATE_DIRECTORY"), *xdg = std::getenv("XDG_STATE_HOME"),
               *home = std::getenv("HOME");
    std::string carpeta;
    if (sd != nullptr && *sd != 0)
        return sd;
    if (xdg != nullptr && *xdg != 0)
        carpeta = xdg;
    else
        carpeta = std::string(home != nullptr ? home : ".") + "/.local/state";
    // mkdir makes one level, so the folder above this one has to exist. Its result is not looked
    // at, as an existing folder is the usual case.
    mkdir(carpeta.c_str(), 0755);
    carpeta += "/vorn-tablero";
    // Mode 0700 keeps other users out of the folder that holds the database.
    mkdir(carpeta.c_str(), 0700);
    return carpeta;
}

// Returns the path of the running executable from Linux's /proc, or an empty string if it cannot
// be read.
std::string programaPropio()
{
    char ruta[PATH_MAX];
    // readlink writes no terminating zero, so one byte is held back for the line that adds it.
    ssize_t n = readlink("/proc/self/exe", ruta, sizeof ruta - 1);
    if (n <= 0)
        return "";
    ruta[n] = 0;
    return ruta;
}

std::int64_t ahora()
{
    return (std::int64_t)time(nullptr);
}

int listar(Almacen &a)
{
    // The limit is so large that it means the whole board. Each entry is one tab-separated line:
    // place, id, name, points, level, ticks, generator number and date.
    for (const Entrada &e : leerTabla(a, INT64_MAX / 2, 0))
        std::printf("%lld\t%lld\t%s\t%lld\t%lld\t%lld\t%d\t%s\n", (long long)e.puesto, (long long)e.id,
                    e.nombre.c_str(), (long long)e.puntos, (long long)e.nivel, (long long)e.ticks,
                    e.generador, e.cuando.c_str());
    return SALIDA_BIEN;
}

} // namespace

int main(int argc, char *argv[])
{
    // Long options without a short form start at 1000, clear of the character codes that
    // getopt_long returns for 'l', 'd', 'h' and 'V'.
    enum { WEB = 1000, CERT, KEY, PROXY, WORKERS, QUEUE, RATE, CPU, MEMORY, LIST, REMOVE, TIMEOUT, WORKER };
    static const option OPCIONES[] = {{"listen", required_argument, nullptr, 'l'},
                                      {"db", required_argument, nullptr, 'd'},
                                      {"web", required_argument, nullptr, WEB},
                                      {"cert", required_argument, nullptr, CERT},
                                      {"key", required_argument, nullptr, KEY},
                                      {"behind-proxy", no_argument, nullptr, PROXY},
                                      {"workers", required_argument, nullptr, WORKERS},
                                      {"queue", required_argument, nullptr, QUEUE},
                                      {"rate", required_argument, nullptr, RATE},
                                      {"cpu-limit", required_argument, nullptr, CPU},
                                      {"memory-limit", required_argument, nullptr, MEMORY},
                                      {"list", no_argument, nullptr, LIST},
                                      {"remove", required_argument, nullptr, REMOVE},
                                      {"timeout", required_argument, nullptr, TIMEOUT},
                                      {"worker", no_argument, nullptr, WORKER},
                                      {"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, 'V'},
                                      {nullptr, 0, nullptr, 0}};
    OpcionesHttp http;
    LimitesVerificador limites;
    limites.procesos = (int)std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the number of cores is unknown.
    if (limites.procesos < 1)
        limites.procesos = 1;
    // Means "not given". Zero cannot serve for that, because --queue 0 is a valid choice; the real
    // default is filled in after parsing, when --workers is known.
    limites.cola = -1;
    std::string base, web;
    long rate = 30, eliminar = 0;
    bool lista = false, trabajador = false;
    // Silences getopt's own messages. With the leading ':' in the option string, a missing
    // argument comes back as ':' and an unknown option as '?', and both are reported through
    // `uso`.
    opterr = 0;
    int o, indice = 0;
    while ((o = getopt_long(argc, argv, ":l:d:hV", OPCIONES, &indice)) != -1) {
        long n = 0;
        switch (o) {
        case 'l':
            if (!direccionYPuerto(optarg, http)) {
                uso("--listen takes ADDR:PORT");
                return SALIDA_USO;
            }
            break;
        case 'd': base = optarg; break;
        case WEB: web = optarg; break;
        case CERT: http.certificado = optarg; break;
        case KEY: http.clave = optarg; break;
        case PROXY: http.trasProxy = true; break;
        case WORKERS:
        case QUEUE:
        case RATE:
        case CPU:
        case MEMORY:
        case REMOVE:
        case TIMEOUT: {
            // Lowest value accepted: 32 for --memory-limit, 0 for --rate and --queue, 1 for the
            // others. As --remove starts at 1, `eliminar` == 0 can mean that no removal was asked
            // for.
            long minimo = o == MEMORY ? 32 : o == RATE || o == QUEUE ? 0 : 1;
            if (!entero(optarg, minimo, o == REMOVE ? LONG_MAX : 1000000, &n)) {
                // `indice` is set by getopt_long for long options only, which is enough here
                // because the numeric options have no short form.
                uso((std::string("bad number for --") + OPCIONES[indice].name + ": " + optarg).c_str());
                return SALIDA_USO;
            }
            if (o == WORKERS)
                limites.procesos = (int)n;
            else if (o == QUEUE)
                limites.cola = (int)n;
            else if (o == RATE)
                rate = n;
            else if (o == CPU)
                limites.cpuSegundos = (int)n;
            else if (o == MEMORY)
                limites.memoriaMiB = (int)n;
            else if (o == TIMEOUT)
                http.segundosPeticion = http.segundosRespuesta = (int)n;
            else
                eliminar = n;
            break;
        }
        case LIST: lista = true; break;
        case WORKER: trabajador = true; break;
        case 'h': std::fputs(AYUDA, stdout); return SALIDA_BIEN;
        case 'V': std::printf("vorn-tablero %s\n", VORN_VERSION); return SALIDA_BIEN;
        case ':':
            uso((std::string("option needs an argument: ") + argv[optind - 1]).c_str());
            return SALIDA_USO;
        default: uso((std::string("unknown option: ") + argv[optind - 1]).c_str()); return SALIDA_USO;
        }
    }
    if (optind < argc) {
        uso((std::string("unexpected argument: ") + argv[optind]).c_str());
        return SALIDA_USO;
    }
    // True when exactly one of the two is missing; both or neither is fine.
    if (http.certificado.empty() != http.clave.empty()) {
        uso("--cert and --key go together");
        return SALIDA_USO;
    }
    // So --workers 8 without --queue gives a queue of 8, in whichever order the options come.
    if (limites.cola < 0)
        limites.cola = limites.procesos;
    // --worker is left out of the help text. The check comes after the parsing so that the limits
    // on the same command line reach the worker, and before any database is opened.
    if (trabajador)
        return trabajarComoVerificador(limites);

    // Writing to a connection or pipe whose other end has closed now fails with an error instead
    // of killing the process.
    signal(SIGPIPE, SIG_IGN);
    if (base.empty())
        base = carpetaEstado() + "/tablero.db";
    Almacen almacen(base);
    try {
        prepararEsquema(almacen);
    } catch (const ErrorBase &e) {
        std::fprintf(stderr, "vorn-tablero: the database cannot be used: %s\n", e.what());
        return SALIDA_ARRANQUE;
    }
    try {
        // --list is looked at before --remove, so if both are given nothing is removed.
        if (lista)
            return listar(almacen);
        if (eliminar > 0) {
            if (borrarPartida(almacen, eliminar))
                return SALIDA_BIEN;
            std::fprintf(stderr, "vorn-tablero: there is no entry %ld\n", eliminar);
            return SALIDA_DATOS;
        }
    } catch (const ErrorBase &e) {
        std::fprintf(stderr, "vorn-tablero: %s\n", e.what());
        return SALIDA_ARRANQUE;
    }

    Verificadores verificadores(programaPropio(), limites);
    Contexto c;
    // `c` points at the store and its lambda refers to `verificadores`. Both are locals of main,
    // which stays inside servirHttp for as long as requests are handled.
    c.almacen = &almacen;
    c.verificar = [&verificadores](const std::string &archivo) { return verificadores.verificar(archivo); };
    c.enviosPorMinuto = (int)rate;
    c.web = web;
    c.ahora = ahora;
    // Every thread may wait on a verifier or the database at once, and the I/O still goes on.
    http.hilos = limites.procesos + limites.cola + 2;
    return servirHttp(http, c, [&](unsigned short puerto) {
        // For PostgreSQL only the word is printed, so a password in the URL does not reach the
        // output.
        std::printf("vorn-tablero: listening on %s://%s:%u/ (database %s)\n",
                    http.certificado.empty() ? "http" : "https", http.direccion.c_str(), (unsigned)puerto,
                    esUrlPostgres(base) ? "PostgreSQL" : base.c_str());
        // Output to a pipe or file is buffered, so without the flush a program waiting for this
        // line to learn the port might not see it.
        std::fflush(stdout);
    });
}
