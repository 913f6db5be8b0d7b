// test_repeticion.cpp - replays: whole games recorded and played back picture for picture, --verify, damaged files.
// SPDX-License-Identifier: MIT
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cerrojos.h"
#include "escenario.h"
#include "fixture.h"
#include "mando_virtual.h"

// The save's steps that reach the disk pass here, so that a child process can be killed before any one.
namespace {
int pasosDados = 0, morirEnPaso = 0;
void paso()
{
    if (morirEnPaso > 0 && ++pasosDados == morirEnPaso)
        raise(SIGKILL);
}
}  // namespace

extern "C" int rename(const char *de, const char *a)
{
    paso();
    static auto real = reinterpret_cast<int (*)(const char *, const char *)>(dlsym(RTLD_NEXT, "rename"));
    return real(de, a);
}

extern "C" int unlink(const char *ruta)
{
    paso();
    static auto real = reinterpret_cast<int (*)(const char *)>(dlsym(RTLD_NEXT, "unlink"));
    return real(ruta);
}

extern "C" int fsync(int fd)
{
    paso();
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

namespace {

typedef std::vector<Uint8> Bytes;

Bytes leer(const std::string &ruta)
{
    std::ifstream in(ruta, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void escribir(const std::string &ruta, const Bytes &b)
{
    std::ofstream(ruta, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A file's bytes as text, "" for a file that is not there.
std::string texto(const std::string &ruta)
{
    Bytes b = leer(ruta);
    return std::string(b.begin(), b.end());
}

// The real program run with these arguments, its standard output kept in out.txt and its error in
// err.txt; the status as std::system gives it.
int programaReal(const std::string &argumentos)
{
    return std::system((std::string(VORN_PROGRAM) + " " + argumentos + " >out.txt 2>err.txt").c_str());
}

// The checksum put right after a change, so that only the change itself is judged.
void resellar(Bytes &b)
{
    Uint32 crc = SDL_crc32(0, b.data(), b.size() - 4);
    for (int i = 0; i < 4; i++)
        b[b.size() - 4 + i] = static_cast<Uint8>(crc >> (8 * i));
}

void ponerU32(Bytes &b, size_t en, Uint32 v)
{
    for (int i = 0; i < 4; i++)
        b[en + i] = static_cast<Uint8>(v >> (8 * i));
}

// A replay file made from a list of inputs (tick, code), its header as given.
Bytes fabricar(const std::vector<std::pair<Uint32, int>> &entradas, Uint32 ticks, Sint32 puntos, int fin,
               Uint8 generador = 1, Uint32 sacados = 0)
{
    Bytes datos;
    Uint32 anterior = 0;
    for (const auto &e : entradas) {
        Uint32 paso = e.first - anterior;
        anterior = e.first;
        datos.push_back(static_cast<Uint8>((paso < 15 ? paso : 15) << 4 | e.second));
        if (paso >= 15) {
            paso -= 15;
            do {
                Uint8 g = paso & 0x7f;
                paso >>= 7;
                datos.push_back(static_cast<Uint8>(g | (paso != 0 ? 0x80 : 0)));
            } while (paso != 0);
        }
    }
    Bytes b(64, 0);
    std::memcpy(b.data(), "VORN-REP", 8);
    b[8] = 1;
    b[10] = generador;
    std::memcpy(b.data() + 12, "1.0.0", 5);
    ponerU32(b, 28, sacados);
    ponerU32(b, 32, ticks);
    ponerU32(b, 36, static_cast<Uint32>(puntos));
    b[44] = static_cast<Uint8>(fin);
    ponerU32(b, 56, static_cast<Uint32>(entradas.size()));
    ponerU32(b, 60, static_cast<Uint32>(datos.size()));
    b.insert(b.end(), datos.begin(), datos.end());
    b.resize(b.size() + 4);
    resellar(b);
    return b;
}

// --- The generators ----------------------------------------------------------------------------------
// The game's own copy of this platform's generator draws what rand() draws; the Windows runtime's gives
// the first values its rand() is known to give (the cross test under wine checks it whole).
TEST(Generadores, OwnCopiesDrawAsTheirRand)
{
    std::srand(1);
    usarGenerador(1);
    for (int i = 0; i < 200000; i++)
        ASSERT_EQ(numeroAzar(), std::rand()) << "number " << i;
    usarGenerador(2);
    for (int v : {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464})
        EXPECT_EQ(numeroAzar(), v);
    usarGenerador(0);
    std::srand(7);
    int r = std::rand();
    std::srand(7);
    EXPECT_EQ(numeroAzar(), r) << "back to rand() itself";
}

// --- Whole games recorded, then watched and verified -----------------------------------------------------
// The game's 640 x 480 picture: in full screen the window's surface is larger, and a replay leaves the
// window as the viewer has it.
uint64_t hashJuego()
{
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < 480 && y < screen->h; y++) {
        const Uint8 *fila = static_cast<const Uint8 *>(screen->pixels) + y * screen->pitch;
        for (int x = 0; x < 640 * 4 && x < screen->w * 4; x++)
            h = (h ^ fila[x]) * 1099511628211ull;
    }
    return h;
}

std::vector<esc::Picture> &cuadros()
{
    static std::vector<esc::Picture> todos;
    return todos;
}

struct Partida {
    std::vector<uint64_t> cuadros;    // every picture presented but the game's first and the pauses'
    std::vector<Uint32> tiempos;      // when each was presented
    std::vector<std::string> sonidos; // every sound started, in order
    Sint32 puntos, nivel;
    Bytes archivo; // ultima.rep as the game over left it
};

int pausados = 0; // pictures of a pause seen

class Repeticiones : public ::testing::Test
{
  protected:
    static std::unique_ptr<fixture::WorkDir> dir;
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(esc::openWithFixturePictures(dir));
        iniciarMandos();
    }
    static void TearDownTestSuite()
    {
        cerrarMandos();
        clean_up();
        dir.reset();
    }
    void SetUp() override
    {
        fixture::resetGame();
        if (silencio)
            silenciar();
    }
    void TearDown() override
    {
        if (completa != 0)
            screenFull(0);
        completa = 0;
        if (silencio)
            silenciar();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // Logs emptied for the next game; the world, the random sequence and the mute carry on. The
    // screen is black, as the high-score screen leaves it where the fixture background lets it through.
    void empezar()
    {
        esc::fill(SDL_Color{0, 0, 0, 255});
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        esc::installSounds();
        esc::record();
        esc::takeSounds();
        cuadros().clear();
        esc::onPresent([] {
            // A pause's pictures show its word in the middle; the replay passes them over.
            if (esc::textMismatches("PAUSA", (640 - 5 * 16) / 2, (480 - 16) / 2) == 0)
                pausados++;
            else
                cuadros().push_back({sim::now(), hashJuego()});
        });
        salir = false;
        sim::limit(sim::now() + 900000);
    }
    static Partida recoger(Uint32 desde)
    {
        Partida p;
        // The game's first picture presents what was on the screen before it.
        bool primero = true;
        for (const esc::Picture &c : cuadros()) {
            if (c.at < desde)
                continue;
            if (!primero) {
                p.cuadros.push_back(c.hash);
                p.tiempos.push_back(c.at);
            }
            primero = false;
        }
        for (const esc::Sound &s : esc::sounds())
            if (s.at >= desde)
                p.sonidos.push_back(s.name);
        p.puntos = Puntos;
        p.nivel = nivel;
        return p;
    }
    // A player of its own: fires every 120 ms and steers towards the enemy farthest away, so
    // that waves are cleared and lives lost; the keys it presses are scripted as it plays.
    void jugador(Uint32 hasta)
    {
        esc::everyWait([hasta](const esc::Delay &d) {
            Uint32 t = sim::now();
            if (d.ms != PASO_MS || t >= hasta)
                return;
            if (t % 120 == 0)
                sim::keyDown(t, SDLK_d);
            if (t % 60 != 0)
                return;
            int lejos = -1;
            for (int i = 0; i < NUM_ENEMIGOS; i++)
                if (enemigo[i].estado == 1 && (lejos < 0 || enemigo[i].x > enemigo[lejos].x))
                    lejos = i;
            if (lejos >= 0)
                sim::keyDown(t, enemigo[lejos].y > vornY ? SDLK_DOWN : SDLK_UP);
        });
    }
    Partida jugarGrabando(Uint32 desde)
    {
        std::remove(ARCHIVO_ULTIMA);
        EXPECT_FALSE(jugarPartida(&salir, &completa));
        Partida p = recoger(desde);
        p.archivo = leer(ARCHIVO_ULTIMA);
        return p;
    }
    Partida ver(const Bytes &archivo)
    {
        fixture::resetGame();
        empezar();
        escribir("ver.rep", archivo);
        EXPECT_TRUE(cargarVisor("ver.rep"));
        verRepeticion();
        return recoger(0);
    }

    bool salir = false;
    char completa = 0;
};
std::unique_ptr<fixture::WorkDir> Repeticiones::dir;

void mismaPartida(const Partida &original, const Partida &vista)
{
    ASSERT_GT(original.cuadros.size(), 200u);
    for (size_t i = 0; i < original.cuadros.size() && i < vista.cuadros.size(); i++)
        ASSERT_EQ(vista.cuadros[i], original.cuadros[i])
            << "picture " << i << " of the game at " << original.tiempos[i];
    ASSERT_EQ(vista.cuadros.size(), original.cuadros.size());
    EXPECT_EQ(vista.sonidos, original.sonidos);
    EXPECT_EQ(vista.puntos, original.puntos);
    EXPECT_EQ(vista.nivel, original.nivel);
}

int verificar(const Bytes &archivo, std::string *linea)
{
    escribir("verificar.rep", archivo);
    esc::CapturedStdout salida("verificar.txt");
    int estado = verificarRepeticion("verificar.rep");
    *linea = salida.finish();
    return estado;
}

// Two games in one run, played with every key the game acts on: steering and firing, F1 there and
// back, F4, a pause with F1 and M inside it, a pause from the lost focus, M in play, a controller's
// held fire button repeating, waves cleared and all lives lost. Each is watched again: the same
// pictures, the same sounds, the same end; and --verify proves each score.
TEST_F(Repeticiones, WholeGamesPlayBackPictureForPictureAndVerify)
{
    mando::Virtual m;
    m.enchufar();
    ASSERT_NE(m.joy, nullptr) << SDL_GetError();
    SDL_Event foco;
    SDL_zero(foco);
    foco.type = SDL_WINDOWEVENT;
    foco.window.event = SDL_WINDOWEVENT_FOCUS_LOST;

    empezar();
    jugador(900000);
    sim::keyDown(7000, SDLK_F1);
    sim::keyDown(9000, SDLK_F1);
    sim::keyDown(12000, SDLK_F4);
    sim::keyDown(15000, SDLK_p);
    sim::keyDown(15300, SDLK_F1);
    sim::keyDown(15600, SDLK_m);
    sim::keyDown(15900, SDLK_F1);
    sim::keyDown(16200, SDLK_p);
    sim::keyDown(20000, SDLK_m);
    sim::event(23000, foco);
    sim::keyDown(23500, SDLK_p);
    esc::at(26000, [&m] { m.boton(SDL_CONTROLLER_BUTTON_A, true); });
    esc::at(27500, [&m] { m.boton(SDL_CONTROLLER_BUTTON_A, false); });
    pausados = 0;
    Partida primera = jugarGrabando(0);
    EXPECT_GE(pausados, 4) << "both pauses, F1 in one";
    EXPECT_GE(primera.nivel, 1) << "a wave cleared";
    ASSERT_FALSE(primera.archivo.empty());

    Uint32 inicio = sim::now();
    empezar();
    jugador(900000);
    sim::keyDown(inicio + 6000, SDLK_F4);
    Partida segunda = jugarGrabando(inicio);
    ASSERT_FALSE(segunda.archivo.empty());
    EXPECT_NE(primera.archivo, segunda.archivo);
    m.desenchufar();

    for (const Partida *p : {&primera, &segunda}) {
        SCOPED_TRACE(p == &primera ? "first game" : "second game");
        pausados = 0;
        mismaPartida(*p, ver(p->archivo));
        EXPECT_EQ(pausados, 0);
        std::string linea;
        EXPECT_EQ(verificar(p->archivo, &linea), 0) << linea;
        char esperada[200];
        std::snprintf(esperada, sizeof esperada, "score %d, level %d, ", static_cast<int>(p->puntos),
                      static_cast<int>(p->nivel));
        EXPECT_EQ(linea.rfind(esperada, 0), 0u) << linea;
        EXPECT_NE(linea.find("file intact; the game agrees with its record\n"), std::string::npos) << linea;
    }
}

// The ticks between one input and the next, as a replay file's bytes hold them: four bits, and for
// fifteen or more a count of what is beyond fifteen, seven bits a byte.
std::vector<Uint32> pasosEn(const Bytes &archivo)
{
    std::vector<Uint32> pasos;
    for (size_t i = 64; i + 4 < archivo.size();) {
        Uint32 paso = archivo[i++] >> 4;
        if (paso == 15) {
            Uint32 resto = 0;
            for (int desplazamiento = 0; i + 4 < archivo.size(); desplazamiento += 7) {
                Uint8 g = archivo[i++];
                resto |= static_cast<Uint32>(g & 0x7f) << desplazamiento;
                if ((g & 0x80) == 0)
                    break;
            }
            paso += resto;
        }
        pasos.push_back(paso);
    }
    return pasos;
}

// Inputs 14, 15 and 16 ticks apart, on each side of the step that takes a count byte of its own:
// recorded, the game is watched again picture for picture and --verify proves it.
TEST_F(Repeticiones, InputsFourteenFifteenAndSixteenTicksApartPlayBackAndVerify)
{
    empezar();
    // In play a tick comes every 60 ms of the loop's 10 ms passes; the first shot at the end of the
    // countdown, the last before the ship standing still is first hit (at its 52nd tick).
    const Uint32 primera = sim::now() + 5000, tick = 60;
    for (Uint32 t : {0u, 14u, 29u, 45u})
        sim::keyDown(primera + t * tick, SDLK_d);
    Partida p = jugarGrabando(0);
    ASSERT_FALSE(p.archivo.empty());
    std::string linea;
    EXPECT_EQ(verificar(p.archivo, &linea), 0) << linea;
    EXPECT_NE(linea.find("the game agrees with its record"), std::string::npos) << linea;
    mismaPartida(p, ver(p.archivo));
    std::vector<Uint32> pasos = pasosEn(p.archivo);
    pasos.erase(pasos.begin());
    EXPECT_EQ(pasos, (std::vector<Uint32>{14, 15, 16})) << "the shots were meant that far apart";
}

// --- Damaged and foreign files ------------------------------------------------------------------------
// A good file: steering and firing, a pause with F1 and M in it, 100 ticks, the last life lost.
Bytes buena()
{
    return fabricar({{0, ENT_DISPARO},
                     {3, ENT_DERECHA},
                     {20, ENT_DISPARO},
                     {20, ENT_PAUSA},
                     {20, ENT_PANTALLA},
                     {20, ENT_SONIDO},
                     {20, ENT_SEGUIR},
                     {40, ENT_SONIDO},
                     {60, ENT_OLA}},
                    100, 0, FIN_PERDIDA);
}

struct CasoDanado {
    const char *nombre;
    std::function<Bytes()> archivo;
    const char *motivo; // the end of the stderr line
};
void PrintTo(const CasoDanado &c, std::ostream *os)
{
    *os << c.nombre;
}

Bytes cambiada(std::function<void(Bytes &)> cambio, bool sellar = true)
{
    Bytes b = buena();
    cambio(b);
    if (sellar)
        resellar(b);
    return b;
}

// A file of these inputs and no points, fabricated when the case is run.
std::function<Bytes()> hecha(std::vector<std::pair<Uint32, int>> entradas, Uint32 ticks = 100,
                             int fin = FIN_PERDIDA)
{
    return [=] { return fabricar(entradas, ticks, 0, fin); };
}

Bytes cortada(size_t largo)
{
    Bytes b = buena();
    b.resize(largo);
    return b;
}

const char *const CORTADO = "truncated";
const char *const AJENO = "not a replay file";
const char *const CUENTAS = "counts beyond any game";
const char *const ORDEN = "inputs out of order";

class Danados : public ::testing::TestWithParam<CasoDanado>
{
};

// Read by the game, and by the real program's --verify: one line on standard error, status 65,
// nothing played and nothing on standard output.
TEST_P(Danados, AreRefusedWithOneLineAndStatus65)
{
    fixture::WorkDir dir(false);
    Bytes b = GetParam().archivo();
    Repeticion r;
    const char *error = nullptr;
    EXPECT_EQ(leerRepeticion(b.data(), b.size(), &r, &error), 0);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, GetParam().motivo);

    escribir("mala.rep", b);
    int estado = programaReal("--verify mala.rep");
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 65);
    EXPECT_EQ(texto("err.txt"), std::string("vorn: mala.rep: ") + GetParam().motivo + "\n");
    EXPECT_TRUE(leer("out.txt").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Danados,
    ::testing::Values(
        CasoDanado{"empty", [] { return Bytes(); }, CORTADO},
        CasoDanado{"magic_only", [] { return cortada(10); }, CORTADO},
        CasoDanado{"cut_in_header", [] { return cortada(63); }, CORTADO},
        CasoDanado{"cut_in_inputs",
                   [] {
                       Bytes b = buena();
                       b.resize(b.size() - 5);
                       return b;
                   },
                   CORTADO},
        CasoDanado{"last_byte_missing",
                   [] {
                       Bytes b = buena();
                       b.pop_back();
                       return b;
                   },
                   CORTADO},
        CasoDanado{"a_picture",
                   [] {
                       Bytes b(100, 0);
                       std::memcpy(b.data(), "\x89PNG\r\n\x1a\n", 8);
                       return b;
                   },
                   AJENO},
        CasoDanado{"a_table", [] { return Bytes(68, 0); }, AJENO},
        CasoDanado{"other_version", [] { return cambiada([](Bytes &b) { b[8] = 2; }); },
                   "replay format of another version"},
        CasoDanado{"input_altered", [] { return cambiada([](Bytes &b) { b[65] ^= 0x01; }, false); },
                   "checksum does not match: the file was altered or damaged"},
        CasoDanado{"score_altered", [] { return cambiada([](Bytes &b) { b[36] = 99; }, false); },
                   "checksum does not match: the file was altered or damaged"},
        CasoDanado{"byte_appended",
                   [] {
                       Bytes b = buena();
                       b.push_back(0);
                       return b;
                   },
                   "bytes after its end"},
        CasoDanado{"generator_unknown", [] { return cambiada([](Bytes &b) { b[10] = 9; }); },
                   "unknown random generator"},
        CasoDanado{"flags_unknown", [] { return cambiada([](Bytes &b) { b[11] = 0x80; }); },
                   "unknown values in the header"},
        CasoDanado{"end_unknown", [] { return cambiada([](Bytes &b) { b[44] = 7; }); },
                   "unknown values in the header"},
        CasoDanado{"draws_absurd", [] { return cambiada([](Bytes &b) { ponerU32(b, 28, 0xFFFFFFFFu); }); },
                   CUENTAS},
        CasoDanado{"ticks_absurd", [] { return cambiada([](Bytes &b) { ponerU32(b, 32, 0xFFFFFFFFu); }); },
                   CUENTAS},
        CasoDanado{"score_negative", [] { return cambiada([](Bytes &b) { ponerU32(b, 36, 0x80000000u); }); },
                   CUENTAS},
        CasoDanado{"inputs_absurd", [] { return cambiada([](Bytes &b) { ponerU32(b, 56, 0xFFFFFFFFu); }); },
                   CUENTAS},
        CasoDanado{"inputs_one_more", [] { return cambiada([](Bytes &b) { ponerU32(b, 56, 10); }); },
                   "fewer inputs than it says"},
        CasoDanado{"inputs_one_fewer", [] { return cambiada([](Bytes &b) { ponerU32(b, 56, 8); }); },
                   "more inputs than it says"},
        CasoDanado{"input_unknown", [] { return cambiada([](Bytes &b) { b[64] = 0x0e; }); }, "unknown input"},
        CasoDanado{"input_after_the_end", hecha({{0, ENT_DISPARO}, {100, ENT_DISPARO}}), ORDEN},
        CasoDanado{"resumed_unpaused", hecha({{5, ENT_SEGUIR}}), ORDEN},
        CasoDanado{"ticking_in_a_pause", hecha({{5, ENT_PAUSA}, {6, ENT_SEGUIR}}), ORDEN},
        CasoDanado{"steering_in_a_pause", hecha({{5, ENT_PAUSA}, {5, ENT_ARRIBA}, {5, ENT_SEGUIR}}), ORDEN},
        CasoDanado{"pause_never_ends", hecha({{5, ENT_PAUSA}}), ORDEN},
        CasoDanado{"ticking_after_quitting", hecha({{5, ENT_SALIR}, {7, ENT_DISPARO}}, 8, FIN_SALIDA), ORDEN},
        CasoDanado{"quit_without_quitting", hecha({{5, ENT_DISPARO}}, 8, FIN_SALIDA), ORDEN},
        CasoDanado{"tick_step_overflows",
                   [] {
                       Bytes b = buena();
                       // Fifteen and then a count of ten groups of seven bits: more than 32 bits.
                       Bytes paso = {0xf1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
                       b.insert(b.begin() + 64, paso.begin(), paso.end());
                       ponerU32(b, 56, 10);
                       ponerU32(b, 60, static_cast<Uint32>(b.size() - 68));
                       resellar(b);
                       return b;
                   },
                   "fewer inputs than it says"}),
    [](const ::testing::TestParamInfo<CasoDanado> &i) { return std::string(i.param.nombre); });

// The good file itself is read, and a good file whose game ends otherwise than it says is not proven.
TEST(Verificar, AGoodFileIsReadAndAFalseScoreIsNotProven)
{
    fixture::WorkDir dir(false);
    Bytes b = buena();
    Repeticion r;
    const char *error = nullptr;
    ASSERT_EQ(leerRepeticion(b.data(), b.size(), &r, &error), 1) << error;
    EXPECT_EQ(r.entradas, 9u);
    EXPECT_EQ(r.ticks, 100u);

    // No input at all: the ship stands still until the third life is lost; that game, proven, and
    // the same file claiming one point more, not.
    fixture::resetGame();
    Bytes quieta = fabricar({}, 720000, 0, FIN_PERDIDA);
    escribir("q.rep", quieta);
    int estado = programaReal("--verify q.rep");
    std::string out = texto("out.txt");
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 65) << out;
    unsigned ticks = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "score 0, level 0, %u ticks, file intact;", &ticks), 1) << out;
    ponerU32(quieta, 32, ticks);
    resellar(quieta);
    escribir("q.rep", quieta);
    estado = programaReal("--verify q.rep");
    EXPECT_EQ(WEXITSTATUS(estado), 0);
    ponerU32(quieta, 36, 1);
    resellar(quieta);
    escribir("q.rep", quieta);
    estado = programaReal("--verify q.rep");
    EXPECT_EQ(WEXITSTATUS(estado), 65);
    EXPECT_TRUE(leer("err.txt").empty());
}

// The end a file claims is part of its record: a game lost claimed as quit, and one quit claimed as
// lost, are not proven, while each claiming its own end is.
TEST(Verificar, AnEndOtherThanTheGamesIsNotProven)
{
    fixture::WorkDir dir(false);
    // How long the ship standing still lasts, as a good file of that game says.
    escribir("q.rep", fabricar({}, 720000, 0, FIN_PERDIDA));
    programaReal("--verify q.rep");
    unsigned perdida = 0;
    ASSERT_EQ(std::sscanf(texto("out.txt").c_str(), "score 0, level 0, %u ticks", &perdida), 1) << texto("out.txt");
    struct {
        const char *nombre;
        Bytes archivo;
        int estado;
    } casos[] = {
        {"lost, claimed lost", fabricar({}, perdida, 0, FIN_PERDIDA), 0},
        {"lost, claimed quit", fabricar({{perdida, ENT_SALIR}}, perdida, 0, FIN_SALIDA), 65},
        {"quit, claimed quit", fabricar({{5, ENT_SALIR}}, 6, 0, FIN_SALIDA), 0},
        {"quit, claimed lost", fabricar({{5, ENT_SALIR}}, 6, 0, FIN_PERDIDA), 65},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        escribir("fin.rep", c.archivo);
        int estado = programaReal("--verify fin.rep");
        ASSERT_TRUE(WIFEXITED(estado));
        EXPECT_EQ(WEXITSTATUS(estado), c.estado) << texto("out.txt");
        EXPECT_EQ(texto("err.txt"), "") << "a file that is read, not a damaged one";
        EXPECT_NE(texto("out.txt").find(c.estado == 0 ? "the game agrees" : "the game does NOT agree"),
                  std::string::npos)
            << texto("out.txt");
    }
}

// Either option without its file is a usage error, named in one line, before anything is read.
TEST(Verificar, OptionWithoutItsFileIsAUsageError)
{
    fixture::WorkDir dir(false);
    for (const char *opcion : {"--verify", "--replay"}) {
        int estado = programaReal(opcion);
        ASSERT_TRUE(WIFEXITED(estado));
        EXPECT_EQ(WEXITSTATUS(estado), 64) << opcion;
        EXPECT_EQ(texto("err.txt"),
                  std::string("vorn: option '") + opcion + "' needs a file; try 'vorn --help'\n");
    }
}

// A file that cannot be had says why, in the system's words, for either option.
TEST(Verificar, AFileThatCannotBeOpenedSaysWhy)
{
    fixture::WorkDir dir(false);
    ASSERT_EQ(mkdir("carpeta.rep", 0755), 0);
    struct Caso {
        const char *archivo, *motivo;
    };
    for (const Caso &c : {Caso{"falta.rep", "cannot be opened: No such file or directory"},
                          Caso{"carpeta.rep", "cannot be read: Is a directory"}}) {
        for (const char *opcion : {"--verify", "--replay"}) {
            int estado = programaReal(std::string(opcion) + " " + c.archivo);
            ASSERT_TRUE(WIFEXITED(estado));
            EXPECT_EQ(WEXITSTATUS(estado), 65) << opcion << " " << c.archivo;
            EXPECT_EQ(texto("err.txt"), std::string("vorn: ") + c.archivo + ": " + c.motivo + "\n") << opcion;
        }
    }
}

// --- Records' replays beside the table -----------------------------------------------------------------
// A finished game of this score in memory, as a game over leaves it, then its record saved.
int guardarConRepeticion(Sint32 score, const char *nombre, Uint32 ticks = 1)
{
    empezarGrabacion();
    grabarEntrada(ENT_DISPARO);
    for (Uint32 t = 0; t < ticks; t++)
        grabarTick();
    Puntos = score;
    acabarGrabacion(FIN_PERDIDA);
    return guardarRecord(score, nombre);
}

struct Dueno {
    Sint32 puntos;
    std::string nombre;
    bool operator==(const Dueno &o) const { return puntos == o.puntos && nombre == o.nombre; }
};
std::ostream &operator<<(std::ostream &os, const Dueno &d)
{
    return os << d.nombre << " " << d.puntos;
}

// The table on disk, place by place.
std::vector<Dueno> tablaEnDisco()
{
    Bytes t = leer(ARCHIVO_MAXI);
    std::vector<Dueno> d;
    for (int p = 0; p < MAX_PUESTOS && t.size() == 68; p++) {
        std::string n;
        for (int k = 0; k < MAX_NOMBRE && t[20 + k * 6 + p] != 0; k++)
            n += static_cast<char>(t[20 + k * 6 + p]);
        d.push_back(
            {static_cast<Sint32>(t[4 * p] | t[4 * p + 1] << 8 | t[4 * p + 2] << 16 | t[4 * p + 3] << 24), n});
    }
    return d;
}

// Each place's replay file as it names its holder: "-" for no file, "?" for one that is no good replay.
std::vector<Dueno> repeticionesEnDisco()
{
    std::vector<Dueno> d;
    for (int p = 1; p <= MAX_PUESTOS; p++) {
        Bytes b = leer("maxi" + std::to_string(p) + ".rep");
        Repeticion r;
        const char *error = nullptr;
        if (b.empty())
            d.push_back({0, "-"});
        else if (!leerRepeticion(b.data(), b.size(), &r, &error))
            d.push_back({0, "?"});
        else
            d.push_back({r.puntos, std::string(r.nombre, strnlen(r.nombre, MAX_NOMBRE))});
    }
    return d;
}

// Standard output (the table's messages) out of the test's log while it lives.
struct SinSalida {
    std::FILE *nulo = std::fopen("/dev/null", "w");
    std::FILE *salida = stdout;
    SinSalida() { stdout = nulo; }
    ~SinSalida()
    {
        stdout = salida;
        std::fclose(nulo);
    }
};

struct CasoTabla {
    const char *nombre;
    std::vector<std::pair<Sint32, const char *>> records; // saved one after another, each with its game
    std::vector<Dueno> tabla;                             // the table then, and each place's replay
};
void PrintTo(const CasoTabla &c, std::ostream *os)
{
    *os << c.nombre;
}

class Records : public ::testing::TestWithParam<CasoTabla>
{
};

TEST_P(Records, ReplaysFollowTheirEntries)
{
    fixture::WorkDir dir(false);
    fixture::resetGame();
    {
        SinSalida s;
        load_puntos();
        for (const auto &r : GetParam().records)
            EXPECT_EQ(guardarConRepeticion(r.first, r.second), 1);
    }
    EXPECT_EQ(tablaEnDisco(), GetParam().tabla);
    std::vector<Dueno> esperadas = GetParam().tabla;
    for (Dueno &d : esperadas)
        if (d.puntos == 0)
            d = {0, "-"};
    EXPECT_EQ(repeticionesEnDisco(), esperadas);
    EXPECT_FALSE(std::filesystem::exists(ARCHIVO_REP_TMP));
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Records,
    ::testing::Values(
        CasoTabla{"first", {{5, "ANA"}}, {{5, "ANA"}, {0, ""}, {0, ""}, {0, ""}, {0, ""}}},
        CasoTabla{"above_moves_down",
                  {{5, "ANA"}, {9, "BEA"}},
                  {{9, "BEA"}, {5, "ANA"}, {0, ""}, {0, ""}, {0, ""}}},
        CasoTabla{"between",
                  {{9, "ANA"}, {3, "BEA"}, {5, "CAS"}},
                  {{9, "ANA"}, {5, "CAS"}, {3, "BEA"}, {0, ""}, {0, ""}}},
        // On a tie the older entry keeps the better place, and each keeps its own game.
        CasoTabla{"tie", {{5, "ANA"}, {5, "BEA"}}, {{5, "ANA"}, {5, "BEA"}, {0, ""}, {0, ""}, {0, ""}}},
        CasoTabla{"same_name_and_score",
                  {{5, "ANA"}, {5, "ANA"}, {7, "BEA"}},
                  {{7, "BEA"}, {5, "ANA"}, {5, "ANA"}, {0, ""}, {0, ""}}},
        // A full table: the fifth leaves, and its replay with it.
        CasoTabla{"full_pushes_the_fifth_out",
                  {{10, "A"}, {9, "B"}, {8, "C"}, {7, "D"}, {6, "E"}, {8, "F"}},
                  {{10, "A"}, {9, "B"}, {8, "C"}, {8, "F"}, {7, "D"}}},
        CasoTabla{"full_new_best",
                  {{10, "A"}, {9, "B"}, {8, "C"}, {7, "D"}, {6, "E"}, {11, "F"}},
                  {{11, "F"}, {10, "A"}, {9, "B"}, {8, "C"}, {7, "D"}}},
        CasoTabla{"full_equal_to_the_fifth",
                  {{10, "A"}, {9, "B"}, {8, "C"}, {7, "D"}, {6, "E"}, {6, "F"}},
                  {{10, "A"}, {9, "B"}, {8, "C"}, {7, "D"}, {6, "E"}}},
        // The name as the table keeps it: seven characters at most.
        CasoTabla{"long_name", {{4, "ABCDEFGHIJ"}}, {{4, "ABCDEFG"}, {0, ""}, {0, ""}, {0, ""}, {0, ""}}}),
    [](const ::testing::TestParamInfo<CasoTabla> &i) { return std::string(i.param.nombre); });

// Entries of one name and score tell their games apart only by the games themselves (here the
// ticks each played): the older entry keeps the better place, and its own game stays beside it
// as a new equal entry comes in below it and as a better one pushes both down.
TEST(RepeticionesDeRecords, TwoEqualEntriesEachKeepTheirOwnGame)
{
    fixture::WorkDir dir(false);
    fixture::resetGame();
    auto ticksEn = [](int puesto) {
        Bytes b = leer("maxi" + std::to_string(puesto) + ".rep");
        Repeticion r;
        const char *error = nullptr;
        return b.empty() || !leerRepeticion(b.data(), b.size(), &r, &error) ? 0u : r.ticks;
    };
    auto guardar = [](Sint32 score, const char *nombre, Uint32 ticks) {
        SinSalida s;
        return guardarConRepeticion(score, nombre, ticks);
    };
    {
        SinSalida s;
        load_puntos();
    }
    ASSERT_EQ(guardar(5, "ANA", 1), 1);
    ASSERT_EQ(guardar(5, "ANA", 2), 1);
    EXPECT_EQ(ticksEn(1), 1u) << "the older game, at the place the older entry keeps";
    EXPECT_EQ(ticksEn(2), 2u);
    ASSERT_EQ(guardar(7, "BEA", 3), 1);
    EXPECT_EQ(ticksEn(1), 3u);
    EXPECT_EQ(ticksEn(2), 1u);
    EXPECT_EQ(ticksEn(3), 2u);
}

// A table put in place by hand (another copy of maxi.pun): at the next start, a replay whose holder
// is no longer in the table is removed, and the one whose holder still is stays.
TEST(RepeticionesDeRecords, AReplayOfNoEntryIsRemovedAtTheNextStart)
{
    fixture::WorkDir dir(false);
    fixture::resetGame();
    {
        SinSalida s;
        load_puntos();
        ASSERT_EQ(guardarConRepeticion(9, "ANA"), 1);
        ASSERT_EQ(guardarConRepeticion(5, "BEA"), 1);
    }
    Bytes tabla = leer(ARCHIVO_MAXI);
    ASSERT_EQ(tabla.size(), 68u);
    ponerU32(tabla, 4, 4); // BEA's 5 becomes 4: her game is not that entry's
    escribir(ARCHIVO_MAXI, tabla);
    fixture::resetGame();
    {
        SinSalida s;
        load_puntos();
    }
    EXPECT_EQ(repeticionesEnDisco(),
              (std::vector<Dueno>{{9, "ANA"}, {0, "-"}, {0, "-"}, {0, "-"}, {0, "-"}}));
}

// A record saved into a table of five recorded entries, killed before each step that reaches the
// disk (every fsync, rename and unlink): the table is the old one or the new one, and once the next
// game has started, each place has its own entry's replay, the new one's included when it got in.
TEST(RecordsMatados, KilledAtEachStepTableAndReplaysAgreeAtTheNextStart)
{
    const std::vector<std::pair<Sint32, const char *>> antes = {
        {10, "A"}, {9, "B"}, {8, "C"}, {7, "D"}, {6, "E"}};
    const std::vector<Dueno> viejaTabla = {{10, "A"}, {9, "B"}, {8, "C"}, {7, "D"}, {6, "E"}};
    const std::vector<Dueno> nuevaTabla = {{10, "A"}, {9, "B"}, {9, "N"}, {8, "C"}, {7, "D"}};
    int pasosDelGuardado = 0;
    for (int morir = 1; morir < 100; morir++) {
        SCOPED_TRACE(morir);
        fixture::WorkDir dir(false);
        fixture::resetGame();
        int estado = 0;
        {
            SinSalida s;
            load_puntos();
            for (const auto &r : antes)
                guardarConRepeticion(r.first, r.second);
            std::fflush(stdout);
            pid_t hijo = fork();
            if (hijo == 0) {
                pasosDados = 0;
                morirEnPaso = morir;
                guardarConRepeticion(9, "N");
                std::fflush(stdout);
                _exit(pasosDados < morir ? 3 : 0);
            }
            waitpid(hijo, &estado, 0);
        }
        std::vector<Dueno> tabla = tablaEnDisco();
        EXPECT_TRUE(tabla == viejaTabla || tabla == nuevaTabla) << ::testing::PrintToString(tabla);
        // The next start finishes what the save left.
        fixture::resetGame();
        {
            SinSalida s;
            load_puntos();
        }
        EXPECT_EQ(repeticionesEnDisco(), tabla);
        EXPECT_FALSE(std::filesystem::exists(ARCHIVO_REP_TMP));
        if (WIFEXITED(estado)) {
            EXPECT_EQ(WEXITSTATUS(estado), 3) << "the save ran to its end without reaching that step";
            EXPECT_EQ(tabla, nuevaTabla);
            pasosDelGuardado = morir - 1;
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(estado));
    }
    EXPECT_GE(pasosDelGuardado, 6) << "two files written and synced, the table and four replays moved";
}

// A game starts while another is in the middle of saving a record: the saver holds the table's
// lock, the new record's replay waiting beside the old table. The start finds the replays out of
// order, and puts them in order only under the lock, with the table as it is once the saver is done:
// done with the table it found at first, it would take the new record's replay for no entry's.
TEST(RecordsMatados, AGameStartingWhileAnotherSavesWaitsAndKeepsTheNewRecordsReplay)
{
    fixture::WorkDir dir(false);
    fixture::resetGame();
    {
        SinSalida s;
        load_puntos();
        ASSERT_EQ(guardarConRepeticion(9, "ANA"), 1);
    }
    // The saver: its lock taken, BEA's 12 in memory and its game waiting under the temporary name.
    int cerrojo = open(ARCHIVO_MAXI_LOCK, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(cerrojo, 0);
    ASSERT_EQ(flock(cerrojo, LOCK_EX), 0);
    struct stat st;
    ASSERT_EQ(fstat(cerrojo, &st), 0);
    empezarGrabacion();
    grabarEntrada(ENT_DISPARO);
    grabarTick();
    Puntos = 12;
    acabarGrabacion(FIN_PERDIDA);
    ASSERT_TRUE(prepararRepeticionRecord(12, "BEA"));
    std::fflush(stdout);
    pid_t inicio = fork();
    if (inicio == 0) {
        close(cerrojo); // the saver's, not this game's
        fixture::resetGame();
        SinSalida s;
        load_puntos();
        std::fflush(stdout);
        _exit(0);
    }
    bool espero = false;
    int estado = 0;
    while (!espero && waitpid(inicio, &estado, WNOHANG) == 0) {
        espero = esperaCerrojo(inicio, st.st_ino);
        if (!espero)
            usleep(1000);
    }
    EXPECT_TRUE(espero) << "the start put the replays in order without waiting for the saver's lock";
    // The saver puts its table in place and the replays beside it, then lets go.
    Bytes tabla(68, 0);
    ponerU32(tabla, 0, 12);
    ponerU32(tabla, 4, 9);
    for (int k = 0; k < 3; k++) {
        tabla[20 + 6 * k] = static_cast<Uint8>("BEA"[k]);
        tabla[20 + 6 * k + 1] = static_cast<Uint8>("ANA"[k]);
    }
    escribir("tabla.tmp", tabla);
    ASSERT_EQ(std::rename("tabla.tmp", ARCHIVO_MAXI), 0);
    ordenarRepeticiones(tabla.data(), 68);
    unlink(ARCHIVO_MAXI_LOCK);
    close(cerrojo);
    if (espero)
        waitpid(inicio, &estado, 0);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    EXPECT_EQ(tablaEnDisco(), (std::vector<Dueno>{{12, "BEA"}, {9, "ANA"}, {0, ""}, {0, ""}, {0, ""}}));
    EXPECT_EQ(repeticionesEnDisco(), (std::vector<Dueno>{{12, "BEA"}, {9, "ANA"}, {0, "-"}, {0, "-"}, {0, "-"}}));
    EXPECT_FALSE(std::filesystem::exists(ARCHIVO_REP_TMP));
}

// Two games saving records into one folder at once, each a series: every record of the five best is
// in the table with its own replay beside it, whoever saved it.
TEST(RecordsMatados, TwoGamesAtOnceKeepEveryRecordsReplay)
{
    fixture::WorkDir dir(false);
    fixture::resetGame();
    {
        SinSalida s;
        load_puntos();
        std::fflush(stdout);
        pid_t hijos[2];
        for (int j = 0; j < 2; j++) {
            hijos[j] = fork();
            if (hijos[j] == 0) {
                fixture::resetGame();
                load_puntos();
                for (int i = 0; i < 40; i++) {
                    char nombre[8];
                    std::snprintf(nombre, sizeof nombre, "%c%02d", 'A' + j, i);
                    guardarConRepeticion(2 * i + j + 1, nombre);
                }
                std::fflush(stdout);
                _exit(0);
            }
        }
        for (pid_t h : hijos) {
            int estado = 0;
            waitpid(h, &estado, 0);
            EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
        }
    }
    // The five best of both series: 80 (B39), 79 (A39), 78 (B38), 77 (A38), 76 (B37).
    const std::vector<Dueno> mejores = {{80, "B39"}, {79, "A39"}, {78, "B38"}, {77, "A38"}, {76, "B37"}};
    EXPECT_EQ(tablaEnDisco(), mejores);
    EXPECT_EQ(repeticionesEnDisco(), mejores);
    EXPECT_FALSE(std::filesystem::exists(ARCHIVO_REP_TMP));
}

// A replay that cannot be written (its temporary name taken by a folder): said on standard error,
// and the table saved all the same, for a record and for the last game alike.
TEST(RecordsMatados, AReplayThatCannotBeSavedIsSaidAndTheTableIsSavedAnyway)
{
    fixture::WorkDir dir(false);
    fixture::resetGame();
    std::filesystem::create_directories(std::string(ARCHIVO_REP_TMP) + "/lleno");
    std::filesystem::create_directories(std::string(ARCHIVO_ULTIMA_TMP) + "." + std::to_string(getpid()) +
                                        "/lleno");
    testing::internal::CaptureStderr();
    {
        SinSalida s;
        load_puntos();
        EXPECT_EQ(guardarConRepeticion(5, "ANA"), 1);
        guardarUltima();
    }
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "vorn: the record's replay could not be saved\nvorn: the last game's replay could not be saved\n");
    EXPECT_EQ(tablaEnDisco(), (std::vector<Dueno>{{5, "ANA"}, {0, ""}, {0, ""}, {0, ""}, {0, ""}}));
    EXPECT_FALSE(std::filesystem::exists("maxi1.rep"));
    EXPECT_FALSE(std::filesystem::exists(ARCHIVO_ULTIMA));
}

}  // namespace
