// verificador.h - every submitted replay played to its end in a process of its own, with limits.
// SPDX-License-Identifier: MIT
//
// The server keeps a pool of worker processes (its own program started with --worker), one per
// core. A worker forks a child for each replay: the child sets its CPU time and memory limits, plays
// the replay with the game's own rules and says what it came to. A child that dies or runs out of
// time is that replay's failure; the worker and the server carry on.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tablero
{

struct Veredicto {
    enum Estado { CONFORME, NO_CONFORME, DANADA, SIN_VEREDICTO } estado = SIN_VEREDICTO;
    std::string motivo;                            // the reader's reason, --verify's two lines, or why none
    std::int64_t puntos = 0, nivel = 0, ticks = 0; // what the file claims
    int generador = 0;
    int fin = 0;        // how the game ended: FIN_PERDIDA or FIN_SALIDA
    std::string huella; // the game's fingerprint: the same game, the same text
};

// Reads and plays the replay in this process (what each child does). The game's state is global:
// one at a time, and in a fresh process to match `vorn --verify` exactly.
Veredicto verificarAqui(const std::string &archivo);

struct LimitesVerificador {
    int procesos = 1;
    int cola = 2;         // replays waiting for a worker beyond those being played
    int cpuSegundos = 10; // CPU time of one replay
    int memoriaMiB = 256; // address space of one replay's process
};

// The worker's loop on standard input and output (--worker); returns when the server goes away.
int trabajarComoVerificador(const LimitesVerificador &limites);

// The pool, as the server holds it.
struct Ocupado : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Verificadores
{
  public:
    Verificadores(std::string programa, LimitesVerificador limites);
    ~Verificadores();
    Verificadores(const Verificadores &) = delete;
    Verificadores &operator=(const Verificadores &) = delete;
    // Plays it in a worker; throws Ocupado when the queue is full or no worker came free in time.
    Veredicto verificar(const std::string &archivo);

  private:
    struct Trabajador {
        pid_t pid = -1;
        int hacia = -1, desde = -1; // its standard input and output
    };
    bool arrancar(Trabajador &t);
    void parar(Trabajador &t);
    Veredicto pedir(Trabajador &t, const std::string &archivo);

    std::string programa_;
    LimitesVerificador limites_;
    std::mutex m_;
    std::condition_variable libre_;
    std::vector<Trabajador> trabajadores_;
    std::vector<int> libres_;
    int esperando_ = 0;
};

} // namespace tablero
