// test_ajustes.cpp - the settings file and the window's scale: what each file and command line give, and the scaled window.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "escenario.h"
#include "fixture.h"

namespace {

const char *const DIRECTORIO = "<directorio>"; // the settings path is a folder: it cannot be read
const char *const NINGUNO = "<ninguno>";       // there is no settings file

struct Efecto {
    bool completa, sinSonido;
    int escala;
    int volumen = -1;
};

Efecto efecto(const std::string &contenido, const std::vector<std::string> &args, std::string *err)
{
    fixture::WorkDir dir(false);
    std::string ruta = (dir.path / "ajustes.txt").string();
    if (contenido == DIRECTORIO)
        mkdir(ruta.c_str(), 0755);
    else if (contenido != NINGUNO)
        std::ofstream(ruta, std::ios::binary) << contenido;
    testing::internal::CaptureStderr();
    EXPECT_EQ(fixture::opciones(args), -1);
    aplicarAjustes(leerAjustes(ruta.c_str()));
    *err = fixture::conRutaComoF(testing::internal::GetCapturedStderr(), ruta);
    return {arranque.pantallaCompleta, arranque.sinSonido, arranque.escala, arranque.volumen};
}

const int SIN = ESCALA_NINGUNA;

// Each key and value, the file's freedoms (blanks, comments, Windows line ends, a byte-order mark),
// every kind of mistake with the rest of the file still counting, and the command line winning.
TEST(Ajustes, EachFileGivesItsSettingsAndOneLinePerMistake)
{
    struct {
        const char *nombre;
        std::string contenido;
        std::vector<std::string> args;
        Efecto quiero;
        std::string err;
    } casos[] = {
        {"no file", NINGUNO, {}, {false, false, SIN}, ""},
        {"empty", "", {}, {false, false, SIN}, ""},
        {"full screen", "pantalla=completa\n", {}, {true, false, SIN}, ""},
        {"window", "pantalla=ventana\n", {}, {false, false, SIN}, ""},
        {"scale", "escala=3\n", {}, {false, false, 3}, ""},
        {"scale auto", "escala=auto", {}, {false, false, ESCALA_AUTO}, ""},
        {"scale 1", "escala=1\n", {}, {false, false, 1}, ""},
        {"no sound", "sonido=no\n", {}, {false, true, SIN}, ""},
        {"sound", "sonido=si\n", {}, {false, false, SIN}, ""},
        {"all three, blanks and comments",
         "# mis ajustes\n\n  pantalla = completa  \n\t# escala=8\nescala= 2\nsonido =no\n",
         {},
         {true, true, 2},
         ""},
        {"Windows editor",
         "\xEF\xBB\xBF"
         "escala=4\r\nsonido=no\r\n",
         {},
         {false, true, 4},
         ""},
        {"the last of a key counts", "escala=2\nescala=5\n", {}, {false, false, 5}, ""},
        {"bad values, the rest counts",
         "escala=9\nescala=0\nescala=2x\nescala=\npantalla=full\nsonido=s\xC3\xAD\nsonido=no\n",
         {},
         {false, true, SIN},
         "vorn: F:1: bad value '9' for escala (1 to 8 or auto)\n"
         "vorn: F:2: bad value '0' for escala (1 to 8 or auto)\n"
         "vorn: F:3: bad value '2x' for escala (1 to 8 or auto)\n"
         "vorn: F:4: bad value '' for escala (1 to 8 or auto)\n"
         "vorn: F:5: bad value 'full' for pantalla (ventana or completa)\n"
         "vorn: F:6: bad value 's\xC3\xAD' for sonido (si or no)\n"},
        {"unknown key and a line without =",
         "brillo=5\nescala=2\ncompleta\nPantalla=completa\n",
         {},
         {false, false, 2},
         "vorn: F:1: unknown key 'brillo'\n"
         "vorn: F:3: not a clave=valor line\n"
         "vorn: F:4: unknown key 'Pantalla'\n"},
        {"a line too long",
         "# " + std::string(400, 'x') + "\nescala=3\n",
         {},
         {false, false, 3},
         "vorn: F:1: line too long\n"},
        {"unreadable", DIRECTORIO, {}, {false, false, SIN}, "vorn: F: cannot be read: Is a directory\n"},
        {"the command line's scale wins", "escala=4\n", {"--scale", "1"}, {false, false, 1}, ""},
        {"-f wins over a window", "pantalla=ventana\n", {"-f"}, {true, false, SIN}, ""},
        {"-n wins over sound", "sonido=si\n", {"-n"}, {false, true, SIN}, ""},
        {"the file fills in the rest", "escala=auto\nsonido=no\n", {"-f", "-s", "2"}, {true, true, 2}, ""},
        {"volume", "volumen=0\n", {}, {false, false, SIN, 0}, ""},
        {"volume 10", "volumen = 10\n", {}, {false, false, SIN, 10}, ""},
        {"bad volumes",
         "volumen=7\nvolumen=11\nvolumen=-1\nvolumen=05\n",
         {},
         {false, false, SIN, 7},
         "vorn: F:2: bad value '11' for volumen (0 to 10)\n"
         "vorn: F:3: bad value '-1' for volumen (0 to 10)\n"
         "vorn: F:4: bad value '05' for volumen (0 to 10)\n"},
        {"--volume wins", "volumen=3\n", {"--volume", "9"}, {false, false, SIN, 9}, ""},
        {"--window undoes completa", "pantalla=completa\n", {"--window"}, {false, false, SIN}, ""},
        {"--sound undoes no", "sonido=no\n", {"--sound"}, {false, false, SIN}, ""},
        {"the later of -f and --window", "", {"--window", "-f"}, {true, false, SIN}, ""},
        {"the later of --sound and -n", "", {"--sound", "-n"}, {false, true, SIN}, ""},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        std::string err;
        Efecto e = efecto(c.contenido, c.args, &err);
        EXPECT_EQ(e.completa, c.quiero.completa);
        EXPECT_EQ(e.sinSonido, c.quiero.sinSonido);
        EXPECT_EQ(e.escala, c.quiero.escala);
        EXPECT_EQ(e.volumen, c.quiero.volumen);
        EXPECT_EQ(err, c.err);
    }
    arranque = OpcionesArranque{false, false};
}

// The folder players look in: the desktop's settings folder, else the one under home; none without either.
TEST(Ajustes, TheFileIsInTheDesktopsSettingsFolder)
{
    struct {
        const char *xdg, *home;
        bool hay;
        std::string ruta;
    } casos[] = {
        {"/x/conf", "/home/ana", true, "/x/conf/vorn/ajustes.txt"},
        {nullptr, "/home/ana", true, "/home/ana/.config/vorn/ajustes.txt"},
        {"", "/home/ana", true, "/home/ana/.config/vorn/ajustes.txt"},
        {"relativo", "/home/ana", true, "/home/ana/.config/vorn/ajustes.txt"}, // only absolute ones count
        {nullptr, nullptr, false, ""},
    };
    std::string xdg0 = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    std::string home0 = getenv("HOME") ? getenv("HOME") : "";
    for (const auto &c : casos) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "-") + " " + (c.home ? c.home : "-"));
        c.xdg ? setenv("XDG_CONFIG_HOME", c.xdg, 1) : unsetenv("XDG_CONFIG_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        char ruta[256] = "";
        EXPECT_EQ(rutaAjustes(ruta, sizeof ruta), c.hay);
        if (c.hay) {
            EXPECT_EQ(std::string(ruta), c.ruta);
        }
    }
    setenv("XDG_CONFIG_HOME", xdg0.c_str(), 1);
    setenv("HOME", home0.c_str(), 1);
}

// The scale on the command line: one to eight or auto, in every spelling; anything else is a usage error.
TEST(Escala, TakesOneToEightOrAuto)
{
    struct {
        std::vector<std::string> args;
        int estado, escala;
        std::string err;
    } casos[] = {
        {{"-s", "2"}, -1, 2, ""},
        {{"-s8"}, -1, 8, ""},
        {{"--scale", "auto"}, -1, ESCALA_AUTO, ""},
        {{"--scale=3"}, -1, 3, ""},
        {{"-f", "--scale", "1"}, -1, 1, ""},
        {{"-s", "9"}, 64, ESCALA_MALA, "vorn: invalid scale '9' (1 to 8, or auto); try 'vorn --help'\n"},
        {{"-s", "0"}, 64, ESCALA_MALA, "vorn: invalid scale '0' (1 to 8, or auto); try 'vorn --help'\n"},
        {{"--scale", "Auto"}, 64, ESCALA_MALA, "vorn: invalid scale 'Auto' (1 to 8, or auto); try 'vorn --help'\n"},
        {{"-s"}, 64, SIN, "vorn: option '-s' needs a value; try 'vorn --help'\n"},
        {{"--scale"}, 64, SIN, "vorn: option '--scale' needs a value; try 'vorn --help'\n"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        testing::internal::CaptureStderr();
        EXPECT_EQ(fixture::opciones(c.args), c.estado);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(arranque.escala, c.escala);
    }
    arranque = OpcionesArranque{false, false};
}

// Where the rule puts the picture on surfaces of the sizes players have, and where the smooth step
// starts: at a whole factor under 85 % of the height that fits.
TEST(Escala, TheRuleFillsTheSurfaceCrisplyWhereItCan)
{
    struct {
        int w, h, whole;
        bool smooth;
        SDL_Rect at;
    } casos[] = {
        {1280, 1024, 2, false, {0, 32, 1280, 960}},
        {1920, 1080, 2, false, {320, 60, 1280, 960}},
        {3840, 2160, 4, false, {640, 120, 2560, 1920}},
        {2560, 1440, 3, false, {320, 0, 1920, 1440}},
        {1280, 960, 2, false, {0, 0, 1280, 960}},
        {1024, 768, 1, true, {0, 0, 1024, 768}},
        {1280, 720, 1, true, {160, 0, 960, 720}},
        {1600, 1200, 2, true, {0, 0, 1600, 1200}},   // 960 is 80 % of 1200: well short
        {1680, 1050, 2, false, {200, 45, 1280, 960}}, // 91 %
        {752, 564, 1, false, {56, 42, 640, 480}},     // 85.1 %: crisp
        {760, 570, 1, true, {0, 0, 760, 570}},        // 84.2 %: smooth
        {640, 480, 1, false, {0, 0, 640, 480}},
        {500, 400, 1, true, {0, 12, 500, 375}},       // smaller than the picture
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        scaled_picture r = scale_rule(640, 480, c.w, c.h);
        EXPECT_EQ(r.whole, c.whole);
        EXPECT_EQ(r.smooth, c.smooth);
        EXPECT_EQ(r.at.x, c.at.x);
        EXPECT_EQ(r.at.y, c.at.y);
        EXPECT_EQ(r.at.w, c.at.w);
        EXPECT_EQ(r.at.h, c.at.h);
    }
}

// The whole program on the dummy driver: a scaled window twice the size that can be resized, showing
// the picture doubled; F1 goes to the driver's 1024 x 768 full screen with the smooth step, and back.
TEST(Escala, AScaledWindowShowsThePictureScaledInPlayAndInFullScreen)
{
    fixture::resetGame();
    esc::record();
    sim::limit(60000);
    fixture::WorkDir dir;
    std::ofstream("maxi.pun", std::ios::binary).write(std::string(68, '\0').data(), 68);
    arranque = OpcionesArranque{false, true};
    arranque.escala = 2;
    std::vector<std::string> vistos;
    auto mirar = [&](const char *cuando) {
        std::string como;
        int malos = esc::scaledMismatches(&como);
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        vistos.push_back(std::string(cuando) + ": " + std::to_string(w) + "x" + std::to_string(h) + " " + como +
                         (malos == 0 ? "" : " BAD " + std::to_string(malos)));
    };
    esc::at(3000, [&] {
        EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE, 0u);
        mirar("scores");
    });
    sim::keyUp(3500, SDLK_RETURN);
    esc::at(8000, [&] { mirar("play"); });
    sim::tap(8500, SDLK_F1);
    esc::at(8600, [&] {
        EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
        mirar("full screen");
    });
    sim::tap(9000, SDLK_F1);
    esc::at(9100, [&] { mirar("back"); });
    sim::keyDown(9500, SDLK_ESCAPE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(programa(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(vistos, (std::vector<std::string>{
                          "scores: 1280x960 k=2 at 0,0 1280x960",
                          "play: 1280x960 k=2 at 0,0 1280x960",
                          "full screen: 1024x768 k=1 smooth at 0,0 1024x768",
                          "back: 1024x768 k=1 smooth at 0,0 1024x768", // the dummy driver keeps the size
                      }));
    arranque = OpcionesArranque{false, false};
    AUDIO_DEVICE = true;
    WINDOW_SCALE = 1;
    font = nullptr;
}

// No scale, or a scale of 1: the plain window as ever, which the game draws into itself.
TEST(Escala, NoScaleOrOneIsThePlainWindow)
{
    for (int escala : {ESCALA_NINGUNA, 1}) {
        SCOPED_TRACE(escala);
        fixture::resetGame();
        esc::record();
        sim::limit(60000);
        fixture::WorkDir dir;
        std::ofstream("maxi.pun", std::ios::binary).write(std::string(68, '\0').data(), 68);
        arranque = OpcionesArranque{false, true};
        arranque.escala = escala;
        bool visto = false;
        esc::at(3000, [&] {
            visto = true;
            int w = 0, h = 0;
            SDL_GetWindowSize(window, &w, &h);
            EXPECT_EQ(w, 640);
            EXPECT_EQ(h, 480);
            EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE, 0u);
            EXPECT_EQ(screen, SDL_GetWindowSurface(window));
        });
        sim::keyUp(3500, SDLK_ESCAPE);
        testing::internal::CaptureStdout();
        EXPECT_EQ(programa(), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(visto);
    }
    arranque = OpcionesArranque{false, false};
    AUDIO_DEVICE = true;
    WINDOW_SCALE = 1;
    font = nullptr;
}

// The name entry presents its own pictures: in full screen each is scaled like the rest, with the
// letters typed so far.
TEST(Escala, TheNameEntryInFullScreenIsScaledToo)
{
    fixture::resetGame();
    esc::record();
    sim::limit(60000);
    fixture::WorkDir dir(false);
    ASSERT_EQ(init(640, 480), 1);
    ASSERT_EQ(load_files(nullptr, nullptr, VORN_DATA_DIR "/tirel.ttf"), 1);
    screenFull(1);
    std::vector<std::string> vistos;
    for (Uint32 t : {500u, 1500u}) {
        esc::at(t, [&] {
            std::string como;
            int malos = esc::scaledMismatches(&como);
            vistos.push_back(como + (malos == 0 ? "" : " BAD " + std::to_string(malos)));
        });
    }
    sim::tap(1100, SDLK_a);
    sim::tap(1800, SDLK_RETURN);
    testing::internal::CaptureStdout();
    puntuar(7);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(&nombresMax[0][0], 1), "A");
    EXPECT_EQ(vistos, (std::vector<std::string>{"k=1 smooth at 0,0 1024x768", "k=1 smooth at 0,0 1024x768"}));
    clean_up();
    font = nullptr;
}

}  // namespace

namespace {

// A picture with detail in every pixel, so that any other way of scaling it shows.
void dibujarMuestra()
{
    for (int y = 0; y < screen->h; y++)
        for (int x = 0; x < screen->w; x++)
            putpixel(x, y, SDL_Color{(Uint8)(x * 7), (Uint8)(y * 5), (Uint8)((x ^ y) * 3), 255});
}

// The window opened as the program opens it for this scale (0: auto), with the font's stand-in absent.
void abrirEscalada(int escala)
{
    fixture::resetGame();
    WINDOW_SCALE = escala;
    ASSERT_EQ(init(640, 480), 1);
}

void cerrarEscalada()
{
    clean_up();
    WINDOW_SCALE = 1;
    font = nullptr;
}

// The window's surface against the picture scaled by the rule, and the layout it was checked at.
std::string comoSeVe()
{
    std::string como;
    int malos = esc::scaledMismatches(&como);
    return como + (malos == 0 ? "" : " BAD " + std::to_string(malos));
}

}  // namespace

// A scaled window resized to the sizes players have: each picture presented by the rule's two steps,
// the whole factor and, where that is well short, the smooth step taken from the whole-factor picture
// (not from the 640 x 480 one, which is blurrier at a factor of 2 or more).
TEST(Escala, AResizedWindowShowsEachPictureByTheRulesTwoSteps)
{
    ASSERT_NO_FATAL_FAILURE(abrirEscalada(2));
    struct {
        int w, h;
        const char *como;
    } casos[] = {
        {1920, 1200, "k=2 smooth at 160,0 1600x1200"},
        {1600, 1200, "k=2 smooth at 0,0 1600x1200"},
        {2400, 1800, "k=3 smooth at 0,0 2400x1800"},
        {1024, 768, "k=1 smooth at 0,0 1024x768"},
        {1280, 720, "k=1 smooth at 160,0 960x720"},
        {1280, 1024, "k=2 at 0,32 1280x960"},
        {1920, 1080, "k=2 at 320,60 1280x960"},
        {2560, 1440, "k=3 at 320,0 1920x1440"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        SDL_SetWindowSize(window, c.w, c.h);
        dibujarMuestra();
        refresco();
        EXPECT_EQ(comoSeVe(), c.como);
    }
    cerrarEscalada();
}

// Uncovered while nothing new is drawn (the game waiting for a key): the window shows its last
// picture again at once, not what covered it.
TEST(Escala, AnUncoveredScaledWindowShowsItsPictureAgain)
{
    ASSERT_NO_FATAL_FAILURE(abrirEscalada(2));
    dibujarMuestra();
    refresco();
    ASSERT_EQ(comoSeVe(), "k=2 at 0,0 1280x960");
    SDL_Surface *ventana = SDL_GetWindowSurface(window);
    SDL_FillRect(ventana, nullptr, SDL_MapRGB(ventana->format, 90, 90, 90)); // what covered it
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    e.window.windowID = SDL_GetWindowID(window);
    SDL_PushEvent(&e);
    EXPECT_EQ(comoSeVe(), "k=2 at 0,0 1280x960");
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    cerrarEscalada();
}

// --scale auto on a desktop with room for no more than 640 x 480 (the dummy driver's 1024 x 768)
// opens a resizable window of the picture's own size; resized, it shows the next picture scaled.
TEST(Escala, AnAutoWindowOfThePicturesSizeScalesOnceResized)
{
    ASSERT_NO_FATAL_FAILURE(abrirEscalada(0));
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE, 0u);
    // Drawn into the window's own surface, the game would go on drawing into the one the resize
    // throws away.
    bool propia = screen == SDL_GetWindowSurface(window);
    EXPECT_FALSE(propia) << "the game draws into the window's own surface: its picture freezes once resized";
    if (!propia) {
        dibujarMuestra();
        refresco();
        EXPECT_EQ(comoSeVe(), "k=1 at 0,0 640x480");
        SDL_SetWindowSize(window, 1280, 960);
        dibujarMuestra();
        refresco();
        EXPECT_EQ(comoSeVe(), "k=2 at 0,0 1280x960");
    }
    cerrarEscalada();
}
