// test_opciones.cpp - the options screen driven by keys and a controller, and the settings file it rewrites.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "escenario.h"
#include "fixture.h"
#include "mando_virtual.h"

namespace
{

std::string leer(const std::string &ruta)
{
    std::ifstream in(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string reescrito(const std::string &viejo, const char *clave, const char *valor)
{
    std::vector<char> nuevo(viejo.size() + 256);
    size_t n = reescribirAjuste(viejo.data(), viejo.size(), clave, valor, nuevo.data(), nuevo.size());
    return std::string(nuevo.data(), n);
}

// Only the key's own line changes, the last of it when there are several, as the last is the one
// read; everything else, comments, unknown keys, blanks, line ends and a byte-order mark, stays.
TEST(ReescribirAjuste, ChangesOnlyThatKeysLine)
{
    struct {
        const char *nombre;
        std::string antes;
        const char *clave, *valor;
        std::string despues;
    } casos[] = {
        {"no file yet", "", "escala", "3", "escala=3\n"},
        {"its line, in place", "# mio\nescala=2\nbrillo=5\n", "escala", "3", "# mio\nescala=3\nbrillo=5\n"},
        {"blanks around the key", "  escala = 2  \nsonido=no\n", "escala", "auto",
         "escala=auto\nsonido=no\n"},
        {"the last of two", "escala=2\nsonido=no\nescala=4\n", "escala", "1",
         "escala=2\nsonido=no\nescala=1\n"},
        {"a comment is not the key", "# escala=2\n", "escala", "5", "# escala=2\nescala=5\n"},
        {"a key that only starts alike", "escalar=2\n", "escala", "5", "escalar=2\nescala=5\n"},
        {"added after a last line without its end", "sonido=no", "volumen", "4", "sonido=no\nvolumen=4\n"},
        {"Windows line ends kept and followed", "# mio\r\nescala=2\r\n", "escala", "3",
         "# mio\r\nescala=3\r\n"},
        {"Windows line ends for an added key", "sonido=no\r\n", "volumen", "0", "sonido=no\r\nvolumen=0\r\n"},
        {"a byte-order mark stays",
         "\xEF\xBB\xBF"
         "escala=2\n",
         "escala", "7",
         "\xEF\xBB\xBF"
         "escala=7\n"},
        {"a line without = kept", "completa\n", "pantalla", "completa", "completa\npantalla=completa\n"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(reescrito(c.antes, c.clave, c.valor), c.despues);
    }
    // What does not fit is refused whole.
    char poco[8];
    EXPECT_EQ(reescribirAjuste("escala=2\n", 9, "escala", "auto", poco, sizeof poco), 0u);
}

// Written for real: the folders made when missing, and on any failure the old file stays whole, no
// temporary file is left and the reason is given.
TEST(GuardarAjuste, ReplacesTheFileOrLeavesItWhole)
{
    fixture::WorkDir dir(false);
    char motivo[200] = "";
    std::string ruta = (dir.path / "conf" / "vorn" / "ajustes.txt").string();
    ASSERT_TRUE(guardarAjuste(ruta.c_str(), "escala", "2", motivo, sizeof motivo)) << motivo;
    EXPECT_EQ(leer(ruta), "escala=2\n");
    ASSERT_TRUE(guardarAjuste(ruta.c_str(), "volumen", "10", motivo, sizeof motivo)) << motivo;
    EXPECT_EQ(leer(ruta), "escala=2\nvolumen=10\n");

    // A folder that cannot be made: a file stands where it should be.
    std::ofstream("archivo") << "x";
    std::string debajo = (dir.path / "archivo" / "ajustes.txt").string();
    EXPECT_FALSE(guardarAjuste(debajo.c_str(), "escala", "2", motivo, sizeof motivo));
    EXPECT_STREQ(motivo, "Not a directory");

    // A write that fails half way (the file-size limit stands for a full disk), in a child process.
    const std::string antes = "# mis ajustes\nescala=2\n" + std::string(300, '#') + "\n";
    std::ofstream(ruta, std::ios::binary) << antes;
    pid_t hijo = fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limite = {64, 64};
        setrlimit(RLIMIT_FSIZE, &limite);
        char m[200] = "";
        bool hecho = guardarAjuste(ruta.c_str(), "escala", "3", m, sizeof m);
        _exit(!hecho && std::string(m) == "File too large" ? 0 : 1);
    }
    int estado = 0;
    waitpid(hijo, &estado, 0);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << "the save did not fail as it should";
    EXPECT_EQ(leer(ruta), antes);
    std::vector<std::string> quedan;
    for (const auto &e : std::filesystem::directory_iterator(dir.path / "conf" / "vorn"))
        quedan.push_back(e.path().filename().string());
    EXPECT_EQ(quedan, std::vector<std::string>{"ajustes.txt"});
}

// --- The screen in a whole run of the program --------------------------------------------------------
class PantallaOpciones : public ::testing::Test
{
  protected:
    std::unique_ptr<fixture::WorkDir> dir;
    std::string conf, ruta;
    void SetUp() override
    {
        fixture::resetGame();
        esc::record();
        sim::limit(60000);
        dir = std::make_unique<fixture::WorkDir>();
        std::ofstream("maxi.pun", std::ios::binary).write(std::string(68, '\0').data(), 68);
        conf = std::getenv("XDG_CONFIG_HOME") != nullptr ? std::getenv("XDG_CONFIG_HOME") : "";
        setenv("XDG_CONFIG_HOME", dir->path.c_str(), 1);
        ruta = (dir->path / "vorn" / "ajustes.txt").string();
        arranque = OpcionesArranque{false, false};
    }
    void TearDown() override
    {
        if (conf.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", conf.c_str(), 1);
        arranque = OpcionesArranque{false, false};
        AUDIO_DEVICE = true;
        WINDOW_SCALE = 1;
        font = nullptr;
        ponerVolumen(VOLUMEN_MAX);
        if (silencio)
            silenciar();
        dir.reset();
    }
    // Pixels of that colour across the screen from y `desde` to `hasta`: the warning's line at first.
    static int pixelesAviso(SDL_Color color, int desde = 300, int hasta = 324)
    {
        int n = 0;
        for (int y = desde; y < hasta; y++)
            for (int x = 0; x < 640; x++)
                n += esc::same(esc::pixel(x, y), color);
        return n;
    }
    // Key releases 200 ms apart from `t`, each answered by the next poll.
    static Uint32 soltar(Uint32 t, const std::vector<SDL_Keycode> &teclas)
    {
        for (SDL_Keycode k : teclas) {
            sim::keyUp(t, k);
            t += 200;
        }
        return t;
    }
    // A controller plugged in at the key wait, whose left trigger, pulled and let go, opens the screen.
    static void abrirConGatillo(mando::Virtual &m)
    {
        esc::at(3400, [&m] { m.enchufar(); });
        esc::at(3600, [&m] { m.eje(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767); });
        esc::at(3700, [&m] { m.eje(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768); });
    }
    // A button pressed at `t` and let go 100 ms later; the next press may come 200 ms after `t`.
    static Uint32 pulsar(mando::Virtual &m, SDL_GameControllerButton b, Uint32 t)
    {
        esc::at(t, [&m, b] { m.boton(b, true); });
        esc::at(t + 100, [&m, b] { m.boton(b, false); });
        return t + 200;
    }
};

// F2 at the key wait opens it; each change shows at once and is written into the player's file, whose
// comments, unknown keys and order stay; Escape goes back to the table and its key wait.
TEST_F(PantallaOpciones, KeysChangeEachOptionAtOnceAndTheFileKeepsThem)
{
    std::filesystem::create_directories(dir->path / "vorn");
    std::ofstream(ruta, std::ios::binary) << "# mis ajustes\nescala = 1\nbrillo=5\n";
    struct Visto {
        int w, h;
        bool completa, silencio;
        int volumen;
        std::string archivo;
    };
    std::vector<Visto> vistos;
    auto mirar = [&] {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        Uint32 f = SDL_GetWindowFlags(window);
        vistos.push_back(
            {w, h, (f & SDL_WINDOW_FULLSCREEN) != 0, silencio, Mix_MasterVolume(-1), leer(ruta)});
    };
    Uint32 t = soltar(3500, {SDLK_F2, SDLK_DOWN, SDLK_RIGHT, SDLK_RIGHT});
    esc::at(t - 50, mirar); // the window three times as large
    t = soltar(t, {SDLK_DOWN, SDLK_LEFT});
    esc::at(t - 50, mirar); // sound off
    t = soltar(t, {SDLK_DOWN, SDLK_LEFT, SDLK_LEFT, SDLK_RIGHT});
    esc::at(t - 50, mirar); // volume 9
    t = soltar(t, {SDLK_DOWN, SDLK_RIGHT});
    esc::at(t - 50, mirar); // full screen
    t = soltar(t, {SDLK_ESCAPE});
    // The table's red title starts left of where the options' own does.
    int tabla = -1;
    esc::at(t + 100, [&] {
        tabla = 0;
        for (int y = 80; y < 100; y++)
            for (int x = 180; x < 250; x++)
                tabla += esc::same(esc::pixel(x, y), SDL_Color{255, 0, 0, 255});
    });
    sim::keyUp(t + 300, SDLK_ESCAPE);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(programa(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(out.find("Fin_VORN"), std::string::npos) << "the run ends at the table's Escape";
    EXPECT_GT(tabla, 20) << "the table again after the options";
    const std::string base = "# mis ajustes\nescala=3\nbrillo=5\n";
    ASSERT_EQ(vistos.size(), 4u);
    EXPECT_EQ(vistos[0].w, 1920);
    EXPECT_EQ(vistos[0].h, 1440);
    EXPECT_EQ(vistos[0].archivo, base);
    EXPECT_TRUE(vistos[1].silencio);
    EXPECT_EQ(vistos[1].archivo, base + "sonido=no\n");
    EXPECT_EQ(vistos[2].volumen, 9 * MIX_MAX_VOLUME / 10);
    EXPECT_EQ(vistos[2].archivo, base + "sonido=no\nvolumen=9\n");
    EXPECT_TRUE(vistos[3].completa);
    EXPECT_EQ(vistos[3].archivo, base + "sonido=no\nvolumen=9\npantalla=completa\n");
}

// Opened and left untouched, nothing is written: the file keeps its bytes, and none is made.
TEST_F(PantallaOpciones, NothingChangedWritesNothing)
{
    soltar(3500, {SDLK_F2, SDLK_DOWN, SDLK_UP, SDLK_RETURN, SDLK_ESCAPE});
    testing::internal::CaptureStdout();
    EXPECT_EQ(programa(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists(dir->path / "vorn"));
}

// A settings file that cannot be written: said on the screen and on standard error, and the choice
// holds for the run all the same.
TEST_F(PantallaOpciones, AFileThatCannotBeWrittenIsSaidAndTheChoiceHolds)
{
    std::ofstream((dir->path / "vorn").string()) << "not a folder";
    int escala = -1, rojo = -1;
    Uint32 t = soltar(3500, {SDLK_F2, SDLK_DOWN, SDLK_RIGHT});
    esc::at(t - 50, [&] {
        escala = WINDOW_SCALE;
        // The warning line, in the table's red, between the options and the hints.
        rojo = pixelesAviso({255, 0, 0, 255});
    });
    soltar(t, {SDLK_ESCAPE, SDLK_ESCAPE});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(programa(), 0);
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "vorn: the settings could not be saved in " + ruta + ": Not a directory\n");
    EXPECT_EQ(escala, 2);
    EXPECT_GT(rojo, 100);
}

// Sound switched on in a run started without it opens the device then, and loads the sounds; where
// no device can be opened it is said, on the screen and on standard error, and nothing is written.
TEST_F(PantallaOpciones, SoundOnInARunWithoutItOpensTheDevice)
{
    struct {
        const char *driver;
        bool abierto;
        std::string archivo, err;
    } casos[] = {
        {"no-such-driver", false, "", TXT_SIN_SONIDO},
        {"dummy", true, "sonido=si\n", ""},
    };
    // SDL_mixer counts its openings over the whole process, and SDL's end does not reset the count:
    // once an earlier test has opened it, opening again succeeds without any device.
    if (Mix_QuerySpec(nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "SDL_mixer was opened earlier in this process; run this test alone (as CTest does)";
    for (const auto &c : casos) {
        SCOPED_TRACE(c.driver);
        TearDown();
        SetUp();
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        arranque.sinSonido = true;
        bool abierto = false, beep = false;
        int rojo = -1;
        Uint32 t = soltar(3500, {SDLK_F2, SDLK_DOWN, SDLK_DOWN, SDLK_RIGHT});
        esc::at(t - 50, [&] {
            abierto = Mix_QuerySpec(nullptr, nullptr, nullptr) != 0;
            beep = abeep != nullptr;
            rojo = pixelesAviso({255, 0, 0, 255});
        });
        soltar(t, {SDLK_ESCAPE, SDLK_ESCAPE});
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(programa(), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(abierto, c.abierto);
        EXPECT_EQ(beep, c.abierto) << "the sounds loaded with the device";
        EXPECT_EQ(rojo > 100, !c.abierto) << "the warning line";
        EXPECT_EQ(leer(ruta), c.archivo);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
}

// With a board's address in the file, two rows more: the board switched off and on again (enviar=,
// the address kept), and the name there edited in a box that opens holding it. Return takes the
// box's text, Escape leaves the name; a name the board refuses is said in red and not taken.
TEST_F(PantallaOpciones, TheBoardsRowsSwitchItAndEditTheName)
{
    const std::string archivo = "tablero=http://127.0.0.1:9\n# mi nombre\nnombre=ana\nenviar=no\n";
    const std::vector<SDL_Keycode> alNombre = {SDLK_F2, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN,
                                               SDLK_RIGHT};
    struct {
        const char *caso;
        std::vector<SDL_Keycode> teclas;
        std::string archivo, nombre;
        bool apagado, rojo;
    } casos[] = {
        {"on", {SDLK_F2, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_RIGHT},
         "tablero=http://127.0.0.1:9\n# mi nombre\nnombre=ana\nenviar=si\n", "ANA", false, false},
        {"on and off again", {SDLK_F2, SDLK_UP, SDLK_UP, SDLK_RIGHT, SDLK_LEFT}, archivo, "ANA", true, false},
        {"a letter added", {SDLK_z}, "tablero=http://127.0.0.1:9\n# mi nombre\nnombre=ANAZ\nenviar=no\n", "ANAZ",
         true, false},
        {"rubbed out and typed again", {SDLK_BACKSPACE, SDLK_BACKSPACE, SDLK_BACKSPACE, SDLK_z, SDLK_o, SDLK_e},
         "tablero=http://127.0.0.1:9\n# mi nombre\nnombre=ZOE\nenviar=no\n", "ZOE", true, false},
        {"rubbed out: no name", {SDLK_BACKSPACE, SDLK_BACKSPACE, SDLK_BACKSPACE},
         "tablero=http://127.0.0.1:9\n# mi nombre\nnombre=\nenviar=no\n", "", true, false},
        {"escape leaves it", {SDLK_z, SDLK_ESCAPE}, archivo, "ANA", true, false},
        {"a letter the board refuses", {0xF1}, archivo, "ANA", true, true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        TearDown();
        SetUp();
        std::filesystem::create_directories(dir->path / "vorn");
        std::ofstream(ruta, std::ios::binary) << archivo;
        leerAjustesJugador();
        std::vector<SDL_Keycode> teclas = c.teclas;
        bool enNombre = teclas.front() != SDLK_F2;
        if (enNombre) {
            teclas.insert(teclas.begin(), alNombre.begin(), alNombre.end());
            if (teclas.back() != SDLK_ESCAPE)
                teclas.push_back(SDLK_RETURN);
        }
        Uint32 t = soltar(3500, teclas);
        int rojo = -1;
        esc::at(t - 50, [&] { rojo = pixelesAviso({255, 0, 0, 255}); });
        soltar(t, {SDLK_ESCAPE, SDLK_ESCAPE});
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(programa(), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(leer(ruta), c.archivo);
        EXPECT_EQ(std::string(nombreTablero), c.nombre);
        EXPECT_EQ(tableroApagado, c.apagado);
        EXPECT_EQ(std::string(urlTablero), "http://127.0.0.1:9") << "the address stays, the board off or on";
        EXPECT_EQ(rojo > 100, c.rojo) << "the warning line";
        olvidarTablero();
    }
}

// What the screen shows of the board: its address in full under the rows while its row is chosen;
// without a board, the four rows only.
TEST_F(PantallaOpciones, TheBoardsAddressShowsWhileItsRowIsChosen)
{
    auto cian = [] { return pixelesAviso({0, 255, 255, 255}, 330, 370); };
    std::filesystem::create_directories(dir->path / "vorn");
    std::ofstream(ruta, std::ios::binary) << "tablero=http://127.0.0.1:9\nenviar=no\n";
    leerAjustesJugador();
    int antes = -1, elegido = -1, despues = -1;
    Uint32 t = soltar(3500, {SDLK_F2, SDLK_UP, SDLK_UP});
    esc::at(t - 250, [&] { antes = cian(); }); // the name's row
    esc::at(t - 50, [&] { elegido = cian(); });
    t = soltar(t, {SDLK_UP});
    esc::at(t - 50, [&] { despues = cian(); });
    soltar(t, {SDLK_ESCAPE, SDLK_ESCAPE});
    testing::internal::CaptureStdout();
    EXPECT_EQ(programa(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(antes, 0);
    EXPECT_GT(elegido, 100);
    EXPECT_EQ(despues, 0);
    olvidarTablero();
}

// A controller: the left trigger opens it at the key wait, the pad chooses and changes, Back goes back.
TEST_F(PantallaOpciones, AControllerOpensAndDrivesIt)
{
    mando::Virtual m;
    abrirConGatillo(m);
    Uint32 t = pulsar(m, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 3900);
    t = pulsar(m, SDL_CONTROLLER_BUTTON_A, t);
    t = pulsar(m, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, t);
    t = pulsar(m, SDL_CONTROLLER_BUTTON_B, t);
    int escala = -1;
    esc::at(t, [&] { escala = WINDOW_SCALE; });
    t = pulsar(m, SDL_CONTROLLER_BUTTON_BACK, t);
    sim::keyUp(t + 300, SDLK_ESCAPE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(programa(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(escala, 2);
    EXPECT_EQ(leer(ruta), "escala=2\n");
}

// The board's name with a controller: A opens the box holding it, B rubs out, up and A pick and take
// a letter, Start takes the box; Back in the box leaves the name as it was.
TEST_F(PantallaOpciones, AControllerEditsTheBoardsName)
{
    struct {
        const char *caso;
        SDL_GameControllerButton fin;
        std::string nombre;
    } casos[] = {{"start takes it", SDL_CONTROLLER_BUTTON_START, "ANB"},
                 {"back leaves it", SDL_CONTROLLER_BUTTON_BACK, "ANA"}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        TearDown();
        SetUp();
        std::filesystem::create_directories(dir->path / "vorn");
        std::ofstream(ruta, std::ios::binary) << "tablero=http://127.0.0.1:9\nnombre=ana\nenviar=no\n";
        leerAjustesJugador();
        mando::Virtual m;
        abrirConGatillo(m);
        Uint32 t = 3900;
        for (SDL_GameControllerButton b :
             {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B,
              SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_A, c.fin, SDL_CONTROLLER_BUTTON_BACK})
            t = pulsar(m, b, t);
        sim::keyUp(t + 300, SDLK_ESCAPE);
        testing::internal::CaptureStdout();
        EXPECT_EQ(programa(), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::string(nombreTablero), c.nombre);
        olvidarTablero();
    }
}

} // namespace
