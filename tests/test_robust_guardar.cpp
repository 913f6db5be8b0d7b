// test_robust_guardar.cpp - saving the high-score table under injected failures never loses the old file.
// SPDX-License-Identifier: MIT
//
// Every case runs one save (tests/fault/guardar.cpp) as its own process over an old 68-byte
// maxi.pun, with a fault injected from outside: by the kernel (a file-size limit, /dev/full, a
// directory in the way, permission bits for an unprivileged user) or by the LD_PRELOAD library
// tests/fault/shim.cpp (failed write after N bytes, death after N bytes, failed close, open, rename).
// Afterwards maxi.pun must be either the old file byte for byte, with the error message printed,
// or the complete new file; never anything in between, and no temporary file left behind.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cerrojos.h"
#include "fault/trabajador.h"
#include "fixture.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<unsigned char> Bytes;

const char *const MENSAJE = "Error archivo MAX.PUN";
const uid_t NOBODY = 65534;

// An old table with every byte different from its neighbours, names and swap column included.
Bytes viejo()
{
    Bytes b(TAM_MAXI);
    for (int i = 0; i < TAM_MAXI; i++)
        b[i] = static_cast<unsigned char>(37 * i + 11);
    return b;
}

// What the helper saves: the old table with each little-endian score one higher.
Bytes nuevo()
{
    Bytes b = viejo();
    for (int p = 0; p < MAX_PUESTOS; p++)
        for (int i = 4 * p; i < 4 * p + 4 && ++b[i] == 0; i++) {
        }
    return b;
}

Bytes leer(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void escribir(const fs::path &p, const Bytes &b)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::vector<std::string> contenido(const fs::path &dir)
{
    std::vector<std::string> nombres;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        nombres.push_back(e.path().filename().string());
    std::sort(nombres.begin(), nombres.end());
    return nombres;
}

struct Opciones {
    std::vector<std::pair<std::string, std::string>> env;  // shim settings; the shim is loaded if any
    long limiteArchivo = -1;                                // RLIMIT_FSIZE in bytes
    bool sinPrivilegios = false;                            // run as nobody when we are root
    std::string datos;                                      // XDG_DATA_HOME, when set
    std::string casa;                                       // HOME, when set; XDG_DATA_HOME unset then
};

struct Resultado {
    int estado = -1;      // exit status, or -1 when killed
    int senal = 0;        // the signal that killed it
    std::string salida;   // its standard output
    std::string temporal; // the name of its temporary file
};

// In a helper's child process: the shim's settings put in the environment, and the shim loaded
// when there are any.
void cargarShim(const std::vector<std::pair<std::string, std::string>> &env)
{
    for (const auto &kv : env)
        setenv(kv.first.c_str(), kv.second.c_str(), 1);
    if (!env.empty()) {
        setenv("LD_PRELOAD", VORN_FAULT_SHIM, 1);
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    }
}

// Sets the directory up once the helper's temporary file name is known.
typedef void (*Preparar)(const fs::path &dir, const std::string &temporal);

std::string temporalDe(pid_t pid)
{
    char nombre[TAM_TEMPORAL];
    nombreTemporal(nombre, static_cast<unsigned long>(pid));
    return nombre;
}

// The build tree may lie where an unprivileged user cannot reach (a home directory of mode 0700):
// that user runs a copy of the helper from a directory of its own, open to all.
std::string ayudanteParaTodos()
{
    static std::string copia;
    if (copia.empty()) {
        char plantilla[] = "/tmp/vorn-guardar-XXXXXX";
        if (mkdtemp(plantilla) == nullptr)
            std::abort();
        fs::permissions(plantilla, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
        copia = std::string(plantilla) + "/guardar";
        fs::copy_file(VORN_FAULT_GUARDAR, copia);
        fs::permissions(copia, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        std::atexit([] { fs::remove_all(fs::path(copia).parent_path()); });
    }
    return copia;
}

// The helper waits until `preparar` has set the directory up for its temporary file's name, which
// holds its pid.
Resultado guardar(const fs::path &dir, const Opciones &o, Preparar preparar = nullptr)
{
    const bool bajar = o.sinPrivilegios && geteuid() == 0;
    const std::string ayudante = bajar ? ayudanteParaTodos() : std::string(VORN_FAULT_GUARDAR);
    int tubo[2], listo[2];
    if (pipe(tubo) != 0 || pipe(listo) != 0)
        std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(tubo[1], 1);
        close(tubo[0]);
        close(tubo[1]);
        close(listo[1]);
        char c;
        if (read(listo[0], &c, 1) != 1)
            _exit(124);
        close(listo[0]);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        cargarShim(o.env);
        if (!o.casa.empty()) {
            setenv("HOME", o.casa.c_str(), 1);
            unsetenv("XDG_DATA_HOME");
        }
        if (!o.datos.empty())
            setenv("XDG_DATA_HOME", o.datos.c_str(), 1);
        if (o.limiteArchivo >= 0) {
            // Ignored, SIGXFSZ turns a write past the limit into a plain EFBIG failure.
            signal(SIGXFSZ, SIG_IGN);
            rlimit r{static_cast<rlim_t>(o.limiteArchivo), static_cast<rlim_t>(o.limiteArchivo)};
            setrlimit(RLIMIT_FSIZE, &r);
        }
        if (bajar) {
            if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
                _exit(125);
        }
        execl(ayudante.c_str(), ayudante.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(tubo[1]);
    close(listo[0]);
    Resultado r;
    r.temporal = temporalDe(pid);
    if (preparar != nullptr)
        preparar(dir, r.temporal);
    if (write(listo[1], "y", 1) != 1)
        std::abort();
    close(listo[1]);
    char buf[256];
    ssize_t n;
    while ((n = read(tubo[0], buf, sizeof buf)) > 0)
        r.salida.append(buf, static_cast<size_t>(n));
    close(tubo[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (WIFEXITED(st))
        r.estado = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        r.senal = WTERMSIG(st);
    return r;
}

// A failed save: reported, the old file untouched byte for byte, nothing else left in the directory
// but what the case itself put there (`extra`).
void esperarViejo(const fixture::WorkDir &w, const Resultado &r, const std::vector<std::string> &extra = {})
{
    EXPECT_EQ(r.estado, 1) << "signal " << r.senal;
    EXPECT_EQ(r.salida, MENSAJE);
    EXPECT_EQ(leer(w.path / "maxi.pun"), viejo());
    std::vector<std::string> esperado = extra;
    esperado.push_back("maxi.pun");
    std::sort(esperado.begin(), esperado.end());
    EXPECT_EQ(contenido(w.path), esperado);
}

void esperarNuevo(const fixture::WorkDir &w, const Resultado &r, const std::vector<std::string> &extra = {})
{
    EXPECT_EQ(r.estado, 0) << "signal " << r.senal;
    EXPECT_EQ(r.salida, "");
    EXPECT_EQ(leer(w.path / "maxi.pun"), nuevo());
    std::vector<std::string> esperado = extra;
    esperado.push_back("maxi.pun");
    std::sort(esperado.begin(), esperado.end());
    EXPECT_EQ(contenido(w.path), esperado);
}

}  // namespace

TEST(GuardarFallos, SinFalloGuardaLaTablaNueva)
{
    fixture::WorkDir w(false);
    escribir(w.path / "maxi.pun", viejo());
    esperarNuevo(w, guardar(w.path, {}));
}

// The write fails part-way, after every possible number of bytes: from the shim (ENOSPC, as on a
// full disk) and from the kernel itself (a file-size limit, EFBIG).
TEST(GuardarFallos, EscrituraCortadaTrasNBytesDejaElViejo)
{
    for (int n = 0; n < TAM_MAXI; n++) {
        SCOPED_TRACE("after " + std::to_string(n) + " bytes");
        {
            fixture::WorkDir w(false);
            escribir(w.path / "maxi.pun", viejo());
            Opciones o;
            o.env = {{"VORN_FAULT_WRITE_AFTER", std::to_string(n)}};
            esperarViejo(w, guardar(w.path, o));
        }
        {
            fixture::WorkDir w(false);
            escribir(w.path / "maxi.pun", viejo());
            Opciones o;
            o.limiteArchivo = n;
            esperarViejo(w, guardar(w.path, o));
        }
    }
}

// The program dies half-way through writing: the old file survives, and the next save, finding the
// cut temporary file, still succeeds and cleans up.
TEST(GuardarFallos, MuerteTrasNBytesDejaElViejoYElSiguienteGuardaBien)
{
    for (int n = 0; n < TAM_MAXI; n++) {
        SCOPED_TRACE("killed after " + std::to_string(n) + " bytes");
        fixture::WorkDir w(false);
        escribir(w.path / "maxi.pun", viejo());
        Opciones o;
        o.env = {{"VORN_FAULT_DIE_AFTER", std::to_string(n)}};
        Resultado r = guardar(w.path, o);
        EXPECT_EQ(r.senal, SIGKILL);
        EXPECT_EQ(leer(w.path / "maxi.pun"), viejo());
        EXPECT_EQ(leer(w.path / r.temporal).size(), static_cast<size_t>(n));
        esperarNuevo(w, guardar(w.path, {}));
    }
}

struct Caso {
    const char *nombre;
    Opciones opciones;
    Preparar preparar;                      // sets the directory up, after the old file if there is one
    bool quedaTemporal;                     // the case's own temporary name (a directory) stays
    bool sinViejoTambien;                   // also meaningful without an old file
};

void PrintTo(const Caso &c, std::ostream *os) { *os << c.nombre; }

class GuardarFalloUnico : public ::testing::TestWithParam<Caso> {};
class GuardarSinViejo : public ::testing::TestWithParam<Caso> {};

// Whatever a case changed in the directory's permissions goes back before the listing is compared.
void restaurar(const fs::path &dir)
{
    fs::permissions(dir, fs::perms::owner_all);
    if (fs::exists(dir / "maxi.pun"))
        fs::permissions(dir / "maxi.pun", fs::perms::owner_read | fs::perms::owner_write);
}

TEST_P(GuardarFalloUnico, DejaElViejoIntacto)
{
    const Caso &c = GetParam();
    fixture::WorkDir w(false);
    escribir(w.path / "maxi.pun", viejo());
    Resultado r = guardar(w.path, c.opciones, c.preparar);
    restaurar(w.path);
    esperarViejo(w, r, c.quedaTemporal ? std::vector<std::string>{r.temporal} : std::vector<std::string>{});
}

// The same faults when there is no old file yet: nothing may appear, not even a cut file.
TEST_P(GuardarSinViejo, NoDejaNada)
{
    const Caso &c = GetParam();
    fixture::WorkDir w(false);
    Resultado r = guardar(w.path, c.opciones, c.preparar);
    restaurar(w.path);
    EXPECT_EQ(r.estado, 1) << "signal " << r.senal;
    EXPECT_EQ(r.salida, std::string("ERROR en maxi.pun/n") + MENSAJE);
    EXPECT_EQ(contenido(w.path), c.quedaTemporal ? std::vector<std::string>{r.temporal}
                                                 : std::vector<std::string>{});
}

namespace {

Opciones conShim(const char *var, const char *valor = "1")
{
    Opciones o;
    o.env = {{var, valor}};
    return o;
}

Opciones sinPrivilegios()
{
    Opciones o;
    o.sinPrivilegios = true;
    return o;
}

const fs::perms LECTURA = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
const fs::perms EXPLORAR = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

// The temporary name is taken by a directory, which no one, root included, can open for writing.
void nombreOcupado(const fs::path &dir, const std::string &temporal) { fs::create_directory(dir / temporal); }

// A directory in which an unprivileged user can read the old file but create nothing.
void directorioSoloLectura(const fs::path &dir, const std::string &)
{
    if (fs::exists(dir / "maxi.pun"))
        fs::permissions(dir / "maxi.pun", LECTURA);
    fs::permissions(dir, LECTURA | EXPLORAR);
}

// A read-only old file in a directory anyone may write to: the file's own protection must hold.
void archivoSoloLectura(const fs::path &dir, const std::string &)
{
    fs::permissions(dir / "maxi.pun", LECTURA);
    fs::permissions(dir, fs::perms::all);
}

}  // namespace

const std::vector<Caso> CASOS = {
    {"EscrituraFalla", conShim("VORN_FAULT_WRITE_AFTER", "10"), nullptr, false, true},
    {"CierreFalla", conShim("VORN_FAULT_CLOSE"), nullptr, false, true},
    {"AperturaFalla", conShim("VORN_FAULT_OPEN"), nullptr, false, true},
    {"RenombrarFalla", conShim("VORN_FAULT_RENAME"), nullptr, false, true},
    {"SincronizarFalla", conShim("VORN_FAULT_FSYNC", "file"), nullptr, false, true},
    {"NombreTemporalOcupado", Opciones{}, nombreOcupado, true, true},
    {"DirectorioSoloLectura", sinPrivilegios(), directorioSoloLectura, false, true},
    {"ArchivoSoloLectura", sinPrivilegios(), archivoSoloLectura, false, false},
};

std::vector<Caso> sinViejo()
{
    std::vector<Caso> v;
    for (const Caso &c : CASOS)
        if (c.sinViejoTambien)
            v.push_back(c);
    return v;
}

std::string nombre(const ::testing::TestParamInfo<Caso> &i) { return i.param.nombre; }

INSTANTIATE_TEST_SUITE_P(Fallos, GuardarFalloUnico, ::testing::ValuesIn(CASOS), nombre);
INSTANTIATE_TEST_SUITE_P(Fallos, GuardarSinViejo, ::testing::ValuesIn(sinViejo()), nombre);

// --- Durability, the lock, and the files other saves left ------------------------------------------

namespace {

std::vector<std::string> lineas(const fs::path &p)
{
    std::vector<std::string> v;
    std::ifstream in(p);
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

}  // namespace

// The new table reaches the disk before it replaces the old one, and the replacement reaches it
// after; the lock is held around all of it and its file removed before it is let go: removed after,
// it could already be the lock of a game that was waiting, and a newcomer would lock a new file.
TEST(GuardarOrden, EscribeSincronizaRenombraYSincronizaElDirectorio)
{
    fixture::WorkDir w(false);
    escribir(w.path / "maxi.pun", viejo());
    const fs::path registro = fs::temp_directory_path() / ("vorn-orden-" + std::to_string(getpid()));
    fs::remove(registro);
    Opciones o;
    o.env = {{"VORN_FAULT_LOG", registro.string()}};
    esperarNuevo(w, guardar(w.path, o));
    EXPECT_EQ(lineas(registro), (std::vector<std::string>{
                                    "flock maxi.pun.lock exclusive",
                                    "open maxi.pun.tmp.PID",
                                    "write 68",
                                    "fsync maxi.pun.tmp.PID",
                                    "close maxi.pun.tmp",
                                    "rename maxi.pun.tmp.PID maxi.pun",
                                    "fsync directory",
                                    "unlink maxi.pun.lock while locked",
                                }));
    fs::remove(registro);
}

// The directory cannot be synced: the new table is in place but may not be on the disk, which the
// message says; nothing else is left.
TEST(GuardarOrden, DirectorioSinSincronizarLoDice)
{
    fixture::WorkDir w(false);
    escribir(w.path / "maxi.pun", viejo());
    Resultado r = guardar(w.path, conShim("VORN_FAULT_FSYNC", "dir"));
    EXPECT_EQ(r.estado, 1) << "signal " << r.senal;
    EXPECT_EQ(r.salida, MENSAJE);
    EXPECT_EQ(leer(w.path / "maxi.pun"), nuevo());
    EXPECT_EQ(contenido(w.path), std::vector<std::string>{"maxi.pun"});
}

// A file system without locks saves as before, unlocked; the lock file, which no one could lock,
// is not removed.
TEST(GuardarOrden, SinCerrojosGuardaIgual)
{
    fixture::WorkDir w(false);
    escribir(w.path / "maxi.pun", viejo());
    Resultado r = guardar(w.path, conShim("VORN_FAULT_LOCK"));
    EXPECT_EQ(r.estado, 0) << "signal " << r.senal;
    EXPECT_EQ(r.salida, "");
    EXPECT_EQ(leer(w.path / "maxi.pun"), nuevo());
    EXPECT_EQ(contenido(w.path), (std::vector<std::string>{"maxi.pun", "maxi.pun.lock"}));
}

// Temporary files of saves that died go; one whose process still runs, and files that are not ours,
// stay. A link planted under the save's own name is removed, never written through.
TEST(GuardarOrden, SoloSeBorranLosTemporalesDeProcesosMuertos)
{
    fixture::WorkDir w(false);
    escribir(w.path / "maxi.pun", viejo());
    pid_t muerto = fork();
    if (muerto == 0)
        _exit(0);
    waitpid(muerto, nullptr, 0);
    pid_t vivo = fork();
    if (vivo == 0) {
        pause();
        _exit(0);
    }
    escribir(w.path / temporalDe(muerto), Bytes(30, 1));
    escribir(w.path / temporalDe(vivo), Bytes(30, 2));
    escribir(w.path / "maxi.pun.tmp", Bytes(30, 3));
    escribir(w.path / "maxi.pun.tmp.07", Bytes(30, 4));
    escribir(w.path / "victima", Bytes(5, 5));
    Resultado r = guardar(w.path, {}, [](const fs::path &dir, const std::string &temporal) {
        fs::create_symlink(dir / "victima", dir / temporal);
    });
    kill(vivo, SIGKILL);
    waitpid(vivo, nullptr, 0);
    EXPECT_EQ(r.estado, 0) << "signal " << r.senal;
    EXPECT_EQ(leer(w.path / "maxi.pun"), nuevo());
    EXPECT_EQ(leer(w.path / "victima"), Bytes(5, 5));
    std::vector<std::string> quedan = {"maxi.pun", "maxi.pun.tmp", "maxi.pun.tmp.07", temporalDe(vivo), "victima"};
    std::sort(quedan.begin(), quedan.end());
    EXPECT_EQ(contenido(w.path), quedan);
}

// A running game of another user may be saving: the system refuses to say more than that its process
// cannot be signalled, which is no sign that it is gone, so its temporary file stays.
TEST(GuardarOrden, ElTemporalDeUnaPartidaAjenaEnCursoSeQueda)
{
    // Process 1 is root's: for an unprivileged save it is another user's, and it always runs.
    if (geteuid() != 0 && kill(1, 0) == 0)
        GTEST_SKIP() << "process 1 runs as this user: no other user's process to be seen";
    fixture::WorkDir w(false);
    escribir(w.path / "maxi.pun", viejo());
    const fs::perms todos = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    fs::permissions(w.path / "maxi.pun", todos);
    fs::permissions(w.path, fs::perms::all);
    const std::string ajeno = temporalDe(1);
    escribir(w.path / ajeno, Bytes(30, 6));
    Resultado r = guardar(w.path, sinPrivilegios());
    restaurar(w.path);
    esperarNuevo(w, r, {ajeno});
    EXPECT_EQ(leer(w.path / ajeno), Bytes(30, 6));
}

// A working folder that cannot be written keeps the table in the player's folder, and that is where
// a dead save's temporary file is swept from, not the working folder.
TEST(GuardarOrden, EnLaCarpetaDelJugadorSeBarrenSusTemporales)
{
    fixture::WorkDir w(false);
    escribir(w.path / "maxi.pun", viejo());
    fixture::WorkDir datos(false);
    const fs::path propia = datos.path / "vorn";
    fs::create_directory(propia);
    escribir(propia / "maxi.pun", viejo());
    pid_t muerto = fork();
    if (muerto == 0)
        _exit(0);
    waitpid(muerto, nullptr, 0);
    escribir(propia / temporalDe(muerto), Bytes(30, 1));
    for (const fs::path &p : {datos.path, propia})
        fs::permissions(p, fs::perms::all);
    fs::permissions(propia / "maxi.pun", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                             fs::perms::group_write | fs::perms::others_read |
                                             fs::perms::others_write);
    Opciones o = sinPrivilegios();
    o.datos = datos.path.string();
    Resultado r = guardar(w.path, o, directorioSoloLectura);
    restaurar(w.path);
    EXPECT_EQ(r.estado, 0) << "signal " << r.senal;
    EXPECT_EQ(leer(w.path / "maxi.pun"), viejo());
    EXPECT_EQ(leer(propia / "maxi.pun"), nuevo());
    EXPECT_EQ(contenido(propia), std::vector<std::string>{"maxi.pun"});
}

// A working folder that cannot be written, at two starts one after the other: the first starts from
// the working folder's table and saves into the player's own folder, which it makes; the second
// starts from the table saved there, not from the working folder's again. The folder is
// $XDG_DATA_HOME/vorn/, or ~/.local/share/vorn/ without it, and nothing else appears beside it.
TEST(GuardarOrden, EnLaCarpetaDelJugadorLaSegundaPartidaParteDeLoGuardado)
{
    for (bool conXdg : {true, false}) {
        SCOPED_TRACE(conXdg ? "XDG_DATA_HOME" : "HOME alone");
        fixture::WorkDir w(false);
        escribir(w.path / "maxi.pun", viejo());
        fixture::WorkDir base(false);
        fs::permissions(base.path, fs::perms::all);
        Opciones o = sinPrivilegios();
        (conXdg ? o.datos : o.casa) = base.path.string();
        const fs::path arriba = conXdg ? base.path : base.path / ".local" / "share";
        Resultado primera = guardar(w.path, o, directorioSoloLectura);
        EXPECT_EQ(primera.estado, 0) << "signal " << primera.senal;
        EXPECT_EQ(leer(arriba / "vorn" / "maxi.pun"), nuevo());
        Resultado segunda = guardar(w.path, o, directorioSoloLectura);
        restaurar(w.path);
        EXPECT_EQ(segunda.estado, 0) << "signal " << segunda.senal;
        Bytes dosVeces = nuevo();
        for (int p = 0; p < MAX_PUESTOS; p++)
            for (int i = 4 * p; i < 4 * p + 4 && ++dosVeces[i] == 0; i++) {
            }
        EXPECT_EQ(leer(arriba / "vorn" / "maxi.pun"), dosVeces) << "the second start read the working folder's table";
        EXPECT_EQ(leer(w.path / "maxi.pun"), viejo());
        EXPECT_EQ(contenido(arriba), std::vector<std::string>{"vorn"});
        EXPECT_EQ(contenido(arriba / "vorn"), std::vector<std::string>{"maxi.pun"});
    }
}

// Without locks nothing sweeps the save's own name first: a link planted there is refused rather
// than written through, and maxi.pun stays the old file instead of becoming the link.
TEST(GuardarOrden, SinCerrojosUnEnlaceEnElNombreTemporalNoSeSigue)
{
    fixture::WorkDir w(false);
    escribir(w.path / "maxi.pun", viejo());
    escribir(w.path / "victima", Bytes(5, 5));
    Resultado r =
        guardar(w.path, conShim("VORN_FAULT_LOCK"), [](const fs::path &dir, const std::string &temporal) {
            fs::create_symlink(dir / "victima", dir / temporal);
        });
    esperarViejo(w, r, {"maxi.pun.lock", r.temporal, "victima"});
    EXPECT_FALSE(fs::is_symlink(w.path / "maxi.pun"));
    EXPECT_EQ(leer(w.path / "victima"), Bytes(5, 5));
}

// --- A save that waits for another game's lock ---------------------------------------------------
// The test holds the lock itself, as another game in the middle of its save, and acts while the save
// waits for it: what happens then is certain, not left to the timing of two processes.

namespace {

typedef std::vector<std::pair<Sint32, long>> Puestos; // scores; the name is the one made from the score

// A table of five places whose names are those the saving game gives each score.
Bytes tablaDe(const Puestos &p)
{
    Bytes b(TAM_MAXI, 0);
    for (size_t r = 0; r < p.size() && r < (size_t)MAX_PUESTOS; r++) {
        for (int i = 0; i < 4; i++)
            b[4 * r + i] = static_cast<unsigned char>(static_cast<Uint32>(p[r].first) >> (8 * i));
        char nombre[7];
        nombreDeRecord(p[r].second, nombre);
        for (int k = 0; k < 6; k++)
            b[20 + 6 * k + r] = static_cast<unsigned char>(nombre[k]);
    }
    return b;
}

// The five places of a table file, without the swap column the sort leaves its traces in.
Bytes cincoPuestos(Bytes b)
{
    for (int k = 0; k < MAX_NOMBRE && b.size() == (size_t)TAM_MAXI; k++)
        b[20 + 6 * k + MAX_PUESTOS] = 0;
    return b;
}

Puestos puestos(std::initializer_list<Sint32> scores)
{
    Puestos p;
    for (Sint32 s : scores)
        p.push_back({s, s});
    return p;
}

// The lock file, opened and locked as a game holding it has it.
struct Cerrojo {
    int fd = -1;
    ino_t nodo = 0;
    void tomar(const fs::path &dir)
    {
        fd = open((dir / "maxi.pun.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        struct stat st;
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0)
            std::abort();
        nodo = st.st_ino;
    }
    // As a game lets go: the file removed first, then the lock.
    void soltar(const fs::path &dir)
    {
        unlink((dir / "maxi.pun.lock").c_str());
        close(fd);
        fd = -1;
    }
};

// A helper running as its own process: the one stream of it the test reads, and its status once
// it has ended, as a shell gives it (128 + the signal that killed it).
struct Hijo {
    pid_t pid = -1;
    int salida = -1;
    int estado = -1;
    void recoger(int opciones)
    {
        int st = 0;
        if (estado < 0 && waitpid(pid, &st, opciones) == pid)
            estado = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    // What it said on that stream, once it has ended.
    std::string acabar()
    {
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = read(salida, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        close(salida);
        recoger(0);
        return out;
    }
};

// One game saving one record into `dir` (tests/fault/trabajador.h), started now; its output read.
struct Partida : Hijo {
    Partida(const fs::path &dir, long score)
    {
        int tubo[2];
        if (pipe(tubo) != 0)
            std::abort();
        pid = fork();
        if (pid == 0) {
            dup2(tubo[1], 1);
            close(tubo[0]);
            close(tubo[1]);
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            const std::string s = std::to_string(score);
            execl(VORN_FAULT_CONCURRIR, VORN_FAULT_CONCURRIR, s.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(tubo[1]);
        salida = tubo[0];
    }
    bool termino()
    {
        recoger(WNOHANG);
        return estado >= 0;
    }
    // Whether it is waiting for the lock on the file `nodo`, as the system's table of locks shows it.
    bool esperando(ino_t nodo) const { return esperaCerrojo(pid, nodo); }
    // Until it waits for that lock, or has ended without.
    bool esperarCerrojo(ino_t nodo)
    {
        while (!esperando(nodo)) {
            if (termino())
                return false;
            usleep(1000);
        }
        return true;
    }
};

// Another game's save done while this one waits: its table in place, written as a save writes it.
void otraPartidaGuarda(const fs::path &dir, const Bytes &tabla)
{
    escribir(dir / "otra.tmp", tabla);
    fs::rename(dir / "otra.tmp", dir / "maxi.pun");
}

// The holder saves a table topped by 90 and lets go: the waiting save then puts its 60 into that
// table, not the one it found at first, and leaves nothing else in the folder.
void guardaYSuelta(const fs::path &dir, Cerrojo &cerrojo, Partida &p)
{
    otraPartidaGuarda(dir, tablaDe(puestos({90, 50, 40, 30, 20})));
    cerrojo.soltar(dir);
    std::string salida = p.acabar();
    EXPECT_EQ(p.estado, 0);
    EXPECT_NE(salida.find("D 60 1"), std::string::npos) << salida;
    EXPECT_EQ(cincoPuestos(leer(dir / "maxi.pun")), tablaDe(puestos({90, 60, 50, 40, 30})));
    EXPECT_EQ(contenido(dir), std::vector<std::string>{"maxi.pun"});
}

}  // namespace

// The table the record goes into is read once the lock is held: read before, while waiting, it would
// miss the record the holder was saving, and the save would erase it.
TEST(GuardarEspera, LaTablaSeLeeConElCerrojoTomado)
{
    fixture::WorkDir w(false);
    escribir(w.path / "maxi.pun", tablaDe(puestos({50, 40, 30, 20, 10})));
    Cerrojo suyo;
    suyo.tomar(w.path);
    Partida p(w.path, 60);
    ASSERT_TRUE(p.esperarCerrojo(suyo.nodo)) << "the save did not wait for the lock: " << p.acabar();
    guardaYSuelta(w.path, suyo, p);
}

// The holder lets go, and a newcomer locks a new lock file under the name before the waiting save
// wakes: the lock the waiting save gets is then on a file no longer in the folder, and it must wait
// again, for the newcomer's, instead of saving beside it.
TEST(GuardarEspera, UnCerrojoReemplazadoMientrasEsperaSeVuelveAEsperar)
{
    fixture::WorkDir w(false);
    const Bytes antes = tablaDe(puestos({50, 40, 30, 20, 10}));
    escribir(w.path / "maxi.pun", antes);
    Cerrojo primero, recienLlegado;
    primero.tomar(w.path);
    Partida p(w.path, 60);
    ASSERT_TRUE(p.esperarCerrojo(primero.nodo)) << "the save did not wait for the lock: " << p.acabar();
    unlink((w.path / "maxi.pun.lock").c_str());
    recienLlegado.tomar(w.path);
    close(primero.fd);
    EXPECT_TRUE(p.esperarCerrojo(recienLlegado.nodo)) << "saved while the newcomer held the lock";
    EXPECT_EQ(leer(w.path / "maxi.pun"), antes);
    guardaYSuelta(w.path, recienLlegado, p);
}

// --- The last game's replay ----------------------------------------------------------------------
// Kept as ultima.rep outside the table's lock, by a game over (tests/fault/ultima.cpp) run as its own
// process, with the shim's faults and stops.

namespace
{

// A game over keeping its replay; its standard error read.
struct Final : Hijo {
    // A game of `ticks` ticks ending in `dir` with these shim settings (the shim is loaded if any).
    Final(const fs::path &dir, long ticks, const std::vector<std::pair<std::string, std::string>> &env = {})
    {
        int tubo[2];
        if (pipe(tubo) != 0)
            std::abort();
        pid = fork();
        if (pid == 0) {
            dup2(tubo[1], 2);
            close(tubo[0]);
            close(tubo[1]);
            int nulo = open("/dev/null", O_WRONLY);
            dup2(nulo, 1); // the table's own messages
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            cargarShim(env);
            const std::string t = std::to_string(ticks);
            execl(VORN_FAULT_ULTIMA, VORN_FAULT_ULTIMA, t.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(tubo[1]);
        salida = tubo[0];
    }
    // Whether it stopped itself (the shim's VORN_FAULT_STOP); false when it ended instead.
    bool parado()
    {
        int st = 0;
        if (waitpid(pid, &st, WUNTRACED) != pid)
            return false;
        if (WIFSTOPPED(st))
            return true;
        estado = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
};

const char *const SIN_ULTIMA = "vorn: the last game's replay could not be saved\n";

// The ticks of the game in a replay file; 0 when it is no good replay.
Uint32 ticksDe(const fs::path &p)
{
    Bytes b = leer(p);
    Repeticion r;
    const char *error = nullptr;
    return leerRepeticion(b.data(), b.size(), &r, &error) ? r.ticks : 0;
}

// The temporary file of the last game's replay of process `pid`.
std::string temporalUltima(pid_t pid)
{
    char nombre[TAM_TEMPORAL];
    nombreTemporalDe(nombre, ARCHIVO_ULTIMA_TMP, static_cast<unsigned long>(pid));
    return nombre;
}

} // namespace

// The replay reaches the disk before it takes its place, and its place reaches it after.
TEST(UltimaRepeticion, EscribeSincronizaRenombraYSincronizaElDirectorio)
{
    fixture::WorkDir w(false);
    const fs::path registro = fs::temp_directory_path() / ("vorn-ultima-" + std::to_string(getpid()));
    fs::remove(registro);
    Final f(w.path, 3, {{"VORN_FAULT_LOG", registro.string()}});
    EXPECT_EQ(f.acabar(), "");
    EXPECT_EQ(f.estado, 0);
    EXPECT_EQ(ticksDe(w.path / "ultima.rep"), 3u);
    EXPECT_EQ(lineas(registro), (std::vector<std::string>{
                                    "open ultima.rep.tmp.PID",
                                    "write " + std::to_string(fs::file_size(w.path / "ultima.rep")),
                                    "fsync ultima.rep.tmp.PID",
                                    "close ultima.rep.tmp",
                                    "rename ultima.rep.tmp.PID ultima.rep",
                                    "fsync directory",
                                }));
    fs::remove(registro);
}

// Two games ending at once in one folder: the first stops with its temporary file open while the
// second saves from start to end. Neither takes the other's file; the one that put its file in place
// last keeps its game there, and nothing else is left.
TEST(UltimaRepeticion, DosPartidasQueAcabanALaVezGuardanCadaUnaLaSuya)
{
    fixture::WorkDir w(false);
    Final primera(w.path, 1, {{"VORN_FAULT_STOP", "1"}});
    ASSERT_TRUE(primera.parado()) << "it ended before it stopped: " << primera.acabar();
    Final segunda(w.path, 2);
    EXPECT_EQ(segunda.acabar(), "");
    EXPECT_EQ(ticksDe(w.path / "ultima.rep"), 2u);
    kill(primera.pid, SIGCONT);
    EXPECT_EQ(primera.acabar(), "");
    EXPECT_EQ(primera.estado, 0);
    EXPECT_EQ(ticksDe(w.path / "ultima.rep"), 1u);
    EXPECT_EQ(contenido(w.path), std::vector<std::string>{"ultima.rep"});
}

// A save that fails keeps the last replay that was saved and says so; one that dies leaves its
// temporary file, which the next game's save sweeps away before it keeps its own.
TEST(UltimaRepeticion, UnFalloDejaLaAnteriorYLoDice)
{
    struct {
        const char *nombre, *variable, *valor;
        Uint32 queda; // the ticks of the replay in place afterwards
        bool dicho;   // the failure said on standard error
        bool muere;   // killed: its temporary file stays until the next save
    } casos[] = {
        {"write", "VORN_FAULT_WRITE_AFTER", "10", 5, true, false},
        {"fsync", "VORN_FAULT_FSYNC", "file", 5, true, false},
        {"close", "VORN_FAULT_CLOSE", "1", 5, true, false},
        {"open", "VORN_FAULT_OPEN", "1", 5, true, false},
        {"directory", "VORN_FAULT_FSYNC", "dir", 7, true, false},
        {"killed", "VORN_FAULT_DIE_AFTER", "10", 5, false, true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        fixture::WorkDir w(false);
        Final antes(w.path, 5);
        ASSERT_EQ(antes.acabar(), "");
        Final f(w.path, 7, {{c.variable, c.valor}});
        EXPECT_EQ(f.acabar(), c.dicho ? SIN_ULTIMA : "");
        EXPECT_EQ(ticksDe(w.path / "ultima.rep"), c.queda);
        std::vector<std::string> quedan = {"ultima.rep"};
        if (c.muere)
            quedan.push_back(temporalUltima(f.pid));
        EXPECT_EQ(contenido(w.path), quedan);
        Final despues(w.path, 9);
        EXPECT_EQ(despues.acabar(), "");
        EXPECT_EQ(ticksDe(w.path / "ultima.rep"), 9u);
        EXPECT_EQ(contenido(w.path), std::vector<std::string>{"ultima.rep"});
    }
}
