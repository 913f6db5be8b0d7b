// verificador.cpp - the replay verifiers: the worker processes, the child that plays each replay, the pool.
// SPDX-License-Identifier: MIT
#include "verificador.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

#include "vorn.h"

// Plays submitted replays outside the server's process, so a game that crashes or hangs costs one
// verdict and no more. verificar takes a free worker's index and pedir sends that worker the file
// over a pipe; the worker forks a child, reads its JSON verdict from another pipe and passes it
// back. Server and worker put a length before each message, while the child's answer simply ends
// with its pipe. The mutex guards the free list and the count of waiting requests; a worker's
// pipes belong to whoever holds its index.
extern char **environ;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__, so
// jugarEnHijo tests both before it limits the memory.
#define VORN_CON_ASAN 1
#endif
#endif
#ifndef VORN_CON_ASAN
#define VORN_CON_ASAN 0
#endif

namespace tablero
{
namespace
{

using json = nlohmann::json;

// Deadlines are sums on this clock, so it has to be the monotonic one: a change of the system's
// date would otherwise cut a wait short or stretch it.
std::int64_t msAhora()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (std::int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Waits for fd to be readable until the deadline (-1: none); false when it passed.
bool esperarLectura(int fd, std::int64_t limite)
{
    for (;;) {
        int espera = -1;
        if (limite >= 0) {
            // The time left is worked out again on each turn, so a signal that interrupts poll
            // does not lengthen the wait.
            std::int64_t queda = limite - msAhora();
            if (queda <= 0)
                return false;
            espera = (int)queda;
        }
        pollfd p = {fd, POLLIN, 0};
        int n = poll(&p, 1, espera);
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return true; // the read that follows says what is wrong
    }
}

// What decides a game, in a fixed order: the same game gives the same fingerprint whatever the
// informative fields (the recording program's version, the table holder's name) say.
std::string huellaDe(const Repeticion &r)
{
    std::string s;
    // Low byte first on any machine, so the fingerprint does not depend on byte order: 0x01020304
    // goes in as 04 03 02 01.
    auto u32 = [&](Uint32 v) {
        for (int i = 0; i < 4; i++)
            s.push_back((char)(v >> (8 * i)));
    };
    s.push_back((char)r.generador);
    s.push_back((char)r.banderas);
    u32(r.sacados);
    u32(r.ticks);
    u32((Uint32)r.puntos);
    u32((Uint32)r.nivel);
    s.push_back((char)r.fin);
    u32(r.entradas);
    s.append(reinterpret_cast<const char *>(r.datos), r.largoDatos);
    unsigned char resumen[EVP_MAX_MD_SIZE];
    unsigned int largo = 0;
    EVP_Digest(s.data(), s.size(), resumen, &largo, EVP_sha256(), nullptr);
    static const char HEX[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < largo; i++) {
        // High half first: the byte 0xAF becomes "af", and SHA-256's 32 bytes give 64 characters.
        hex.push_back(HEX[resumen[i] >> 4]);
        hex.push_back(HEX[resumen[i] & 15]);
    }
    return hex;
}

json aJson(const Veredicto &v)
{
    return {
        {"estado", (int)v.estado}, {"motivo", v.motivo},       {"puntos", v.puntos}, {"nivel", v.nivel},
        {"ticks", v.ticks},        {"generador", v.generador}, {"fin", v.fin},       {"huella", v.huella}};
}

Veredicto deJson(const std::string &texto)
{
    Veredicto v;
    // With exceptions off, broken text gives a discarded value, which is not an object, so an
    // empty or cut answer ends as SIN_VEREDICTO.
    json j = json::parse(texto, nullptr, false);
    if (!j.is_object() || !j.contains("estado")) {
        v.motivo = "the verifier's answer could not be read";
        return v;
    }
    v.estado = (Veredicto::Estado)j.value("estado", (int)Veredicto::SIN_VEREDICTO);
    v.motivo = j.value("motivo", "");
    v.puntos = j.value("puntos", 0);
    v.nivel = j.value("nivel", 0);
    v.ticks = j.value("ticks", 0);
    v.generador = j.value("generador", 0);
    v.fin = j.value("fin", 0);
    v.huella = j.value("huella", "");
    return v;
}

Veredicto sinVeredicto(const std::string &motivo)
{
    Veredicto v;
    v.motivo = motivo;
    return v;
}

// The whole of a file descriptor's write or read; false on an error or an early end.
bool escribirTodo(int fd, const void *datos, size_t largo)
{
    const char *p = static_cast<const char *>(datos);
    while (largo > 0) {
        // A pipe may take fewer bytes than asked, so the pointer and the remainder move by what
        // was really written.
        ssize_t n = write(fd, p, largo);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        largo -= (size_t)n;
    }
    return true;
}

bool leerTodo(int fd, void *datos, size_t largo, int msPlazo)
{
    char *p = static_cast<char *>(datos);
    // One deadline covers the whole buffer, however many reads it takes; a negative msPlazo waits
    // without end.
    std::int64_t limite = msPlazo < 0 ? -1 : msAhora() + msPlazo;
    while (largo > 0) {
        if (!esperarLectura(fd, limite))
            return false;
        ssize_t n = read(fd, p, largo);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        largo -= (size_t)n;
    }
    return true;
}

// A framed message: its length (u32, this machine's order: both ends are on it), then its bytes.
bool enviar(int fd, const std::string &s)
{
    Uint32 n = (Uint32)s.size();
    return escribirTodo(fd, &n, 4) && escribirTodo(fd, s.data(), s.size());
}
bool recibir(int fd, std::string &s, size_t maximo, int msPlazo)
{
    Uint32 n = 0;
    // The length is checked before resize, so a wrong one cannot make this end reserve gigabytes.
    // The time limit applies to the length and to the body separately.
    if (!leerTodo(fd, &n, 4, msPlazo) || n > maximo)
        return false;
    s.resize(n);
    return leerTodo(fd, &s[0], n, msPlazo);
}

// The child: its limits, the game, its verdict on fd, and the end.
[[noreturn]] void jugarEnHijo(const std::string &archivo, const LimitesVerificador &limites, int fd)
{
    // A forked child does not inherit this setting from the worker and has to ask for it itself;
    // without it the game would play on after its worker was killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The soft limit raises SIGXCPU, which jugarAparte reports as running out of time; the hard
    // limit kills. With cpuSegundos at 10 they are 10 and 11 seconds.
    rlimit cpu = {(rlim_t)limites.cpuSegundos, (rlim_t)limites.cpuSegundos + 1};
    rlimit memoria = {(rlim_t)limites.memoriaMiB << 20, (rlim_t)limites.memoriaMiB << 20};
    rlimit nucleo = {0, 0};
    setrlimit(RLIMIT_CPU, &cpu);
    // AddressSanitizer reserves terabytes of address space for its shadow: a checked build plays
    // without the memory limit.
#if !defined(__SANITIZE_ADDRESS__) && !VORN_CON_ASAN
    setrlimit(RLIMIT_AS, &memoria);
#else
    (void)memoria;
#endif
    setrlimit(RLIMIT_CORE, &nucleo);
    // Whatever the game might print goes nowhere: standard output is the worker's line to the server.
    int nulo = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nulo >= 0)
        dup2(nulo, 1);
    std::string respuesta = aJson(verificarAqui(archivo)).dump();
    // _exit skips the exit handlers and stdio buffers copied from the worker. Code 0 tells
    // jugarAparte that the whole answer was written.
    _exit(escribirTodo(fd, respuesta.data(), respuesta.size()) ? 0 : 1);
}

// Plays one replay in a child of this worker and waits for its verdict, at most twice its CPU time.
Veredicto jugarAparte(const std::string &archivo, const LimitesVerificador &limites)
{
    int tubo[2];
    if (pipe2(tubo, O_CLOEXEC) != 0)
        return sinVeredicto("the verifier could not start the game");
    pid_t hijo = fork();
    if (hijo < 0) {
        close(tubo[0]);
        close(tubo[1]);
        return sinVeredicto("the verifier could not start the game");
    }
    if (hijo == 0) {
        close(tubo[0]);
        jugarEnHijo(archivo, limites, tubo[1]);
    }
    // While the worker kept its own copy of the writing end, read would never report the end of
    // the pipe and the loop would run until the deadline.
    close(tubo[1]);
    std::string respuesta;
    // This is elapsed time, for a child that is blocked and so spends no CPU: 10 CPU seconds allow
    // 21000 ms.
    std::int64_t limite = msAhora() + 2000LL * limites.cpuSegundos + 1000;
    bool aTiempo = true;
    char trozo[4096];
    for (;;) {
        if (!esperarLectura(tubo[0], limite)) {
            aTiempo = false;
            kill(hijo, SIGKILL);
            break;
        }
        ssize_t n = read(tubo[0], trozo, sizeof trozo);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        respuesta.append(trozo, (size_t)n);
    }
    close(tubo[0]);
    int estado = 0;
    // Collects the child, so that no zombie stays behind in a long-lived worker; its exit status
    // then decides the reason given.
    while (waitpid(hijo, &estado, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(estado) && WEXITSTATUS(estado) == 0)
        return deJson(respuesta);
    if (!aTiempo || (WIFSIGNALED(estado) && WTERMSIG(estado) == SIGXCPU))
        return sinVeredicto("the game ran past the verifier's time limit");
    if (WIFSIGNALED(estado))
        return sinVeredicto(std::string("the game's process died (") + strsignal(WTERMSIG(estado)) + ")");
    return sinVeredicto("the game's process ended without a verdict");
}

} // namespace

Veredicto verificarAqui(const std::string &archivo)
{
    Veredicto v;
    if (archivo.size() > (size_t)TAM_MAX_REPETICION) {
        v.estado = Veredicto::DANADA;
        v.motivo = "too large for a replay";
        return v;
    }
    // Being static, it is shared between calls: a second call at the same time would overwrite the
    // first one's result.
    static Comprobacion c;
    if (!comprobarRepeticion(reinterpret_cast<const Uint8 *>(archivo.data()), archivo.size(), &c)) {
        v.estado = Veredicto::DANADA;
        v.motivo = c.error;
        return v;
    }
    v.puntos = c.grabada.puntos;
    v.nivel = c.grabada.nivel;
    v.ticks = c.grabada.ticks;
    v.generador = c.grabada.generador;
    v.fin = c.grabada.fin;
    v.huella = huellaDe(c.grabada);
    // A NO_CONFORME verdict still carries the claimed figures and the fingerprint; a DANADA one
    // returned earlier, without them.
    v.estado = c.conforme ? Veredicto::CONFORME : Veredicto::NO_CONFORME;
    char texto[256];
    describirComprobacion(&c, texto, sizeof texto);
    v.motivo = texto;
    while (!v.motivo.empty() && v.motivo.back() == '\n')
        v.motivo.pop_back();
    return v;
}

int trabajarComoVerificador(const LimitesVerificador &limites)
{
    // The worker goes when the server goes, however the server ended.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // With SIGPIPE ignored, writing to a server that has gone makes enviar return false, which
    // ends the loop instead of killing the worker by signal.
    signal(SIGPIPE, SIG_IGN);
    for (;;) {
        std::string archivo;
        if (!recibir(0, archivo, (size_t)TAM_MAX_REPETICION, -1))
            return 0;
        if (!enviar(1, aJson(jugarAparte(archivo, limites)).dump()))
            return 0;
    }
}

// --- The pool ------------------------------------------------------------------------------------
Verificadores::Verificadores(std::string programa, LimitesVerificador limites)
    : programa_(std::move(programa)), limites_(limites), trabajadores_((size_t)limites.procesos)
{
    // A worker that fails to start keeps pid -1 and joins the free list all the same; pedir tries
    // to start it again when it is needed.
    for (int i = 0; i < limites.procesos; i++) {
        arrancar(trabajadores_[(size_t)i]);
        libres_.push_back(i);
    }
}

Verificadores::~Verificadores()
{
    for (Trabajador &t : trabajadores_)
        parar(t);
}

bool Verificadores::arrancar(Trabajador &t)
{
    int hacia[2], desde[2];
    // O_CLOEXEC keeps these ends out of workers spawned later, whose copies would hide the end of
    // file. The dup2 actions below give the worker descriptors 0 and 1 without that flag.
    if (pipe2(hacia, O_CLOEXEC) != 0)
        return false;
    if (pipe2(desde, O_CLOEXEC) != 0) {
        close(hacia[0]);
        close(hacia[1]);
        return false;
    }
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, hacia[0], 0);
    posix_spawn_file_actions_adddup2(&acciones, desde[1], 1);
    std::string cpu = std::to_string(limites_.cpuSegundos), memoria = std::to_string(limites_.memoriaMiB);
    const char *argumentos[] = {programa_.c_str(), "--worker",      "--cpu-limit", cpu.c_str(),
                                "--memory-limit",  memoria.c_str(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, programa_.c_str(), &acciones, nullptr, const_cast<char *const *>(argumentos),
                         environ);
    posix_spawn_file_actions_destroy(&acciones);
    // The server lets go of the worker's ends, so a worker that dies shows as end of file on
    // desde.
    close(hacia[0]);
    close(desde[1]);
    if (rc != 0) {
        close(hacia[1]);
        close(desde[0]);
        return false;
    }
    t.pid = pid;
    t.hacia = hacia[1];
    t.desde = desde[0];
    return true;
}

void Verificadores::parar(Trabajador &t)
{
    if (t.pid < 0)
        return;
    close(t.hacia);
    close(t.desde);
    kill(t.pid, SIGKILL);
    while (waitpid(t.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Back to pid -1: a second parar does nothing, and pedir knows that a worker has to be started
    // here.
    t = Trabajador();
}

Veredicto Verificadores::pedir(Trabajador &t, const std::string &archivo)
{
    if (t.pid < 0 && !arrancar(t))
        throw Ocupado("no verifier could be started");
    std::string respuesta;
    // The worker's own child is stopped at twice its CPU time; this is for a worker that hangs.
    int plazo = 4000 * limites_.cpuSegundos + 5000;
    // With 10 CPU seconds plazo is 45000 ms against the worker's own 21000, so a working worker
    // reports a slow game before this gives up.
    if (enviar(t.hacia, archivo) && recibir(t.desde, respuesta, 1 << 16, plazo))
        return deJson(respuesta);
    // The worker is replaced, not reused: a late answer left in its pipe would be read as the next
    // replay's verdict.
    parar(t);
    arrancar(t);
    return sinVeredicto("the verifier stopped before its verdict");
}

Veredicto Verificadores::verificar(const std::string &archivo)
{
    int i;
    {
        std::unique_lock<std::mutex> l(m_);
        if (libres_.empty()) {
            // Only waiting requests count here, not those being played: with 4 workers and cola at
            // 2, a seventh request at once is refused immediately.
            if (esperando_ >= limites_.cola)
                throw Ocupado("every verifier is busy and the queue is full");
            esperando_++;
            // The mutex is released during the wait, and the list is looked at again on waking,
            // since another thread may have taken the worker first.
            bool libre = libre_.wait_for(l, std::chrono::seconds(10), [&] { return !libres_.empty(); });
            esperando_--;
            if (!libre)
                throw Ocupado("no verifier came free in time");
        }
        // Taking the index off the list gives this thread sole use of the worker, so pedir runs
        // without the mutex and other replays go on meanwhile.
        i = libres_.back();
        libres_.pop_back();
    }
    // The worker is free again however its request ended.
    struct Devolver {
        // Built before pedir is called, so its destructor also returns the index when pedir throws
        // Ocupado.
        Verificadores &p;
        int i;
        ~Devolver()
        {
            std::lock_guard<std::mutex> l(p.m_);
            p.libres_.push_back(i);
            p.libre_.notify_one();
        }
    } devolver{*this, i};
    return pedir(trabajadores_[(size_t)i], archivo);
}

} // namespace tablero
