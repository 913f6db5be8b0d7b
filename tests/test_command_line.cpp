// test_command_line.cpp - the program's options: help, version, usage errors, full screen and silence.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "escenario.h"
#include "fixture.h"

namespace {

const std::string PROFUNDIDAD = "Profundidad bit=32  byte=4\n";
const std::string FIN = std::string("Fin_") + titulo + "\n";
const std::string USO_BREVE = "; try 'vorn --help'\n";

struct Salida {
    int estado;
    std::string out, err;
};

Salida leer(const std::vector<std::string> &args)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int estado = fixture::opciones(args);
    std::string out = testing::internal::GetCapturedStdout();
    return {estado, out, testing::internal::GetCapturedStderr()};
}

// Every way of spelling the options, in any order and grouped; what ends the program before any
// window, with which status and words; and what stays from one call to the next.
TEST(Opciones, ParsesTheOptionsAndAnswersHelpVersionAndMistakes)
{
    struct {
        std::vector<std::string> args;
        int estado;
        std::string out, err;
        bool completa, sinSonido;
    } casos[] = {
        {{}, -1, "", "", false, false},
        {{"--fullscreen"}, -1, "", "", true, false},
        {{"-f"}, -1, "", "", true, false},
        {{"--noaudio"}, -1, "", "", false, true},
        {{"-n", "--fullscreen"}, -1, "", "", true, true},
        {{"-nf"}, -1, "", "", true, true},
        {{"--full"}, -1, "", "", true, false}, // an unambiguous abbreviation, as getopt_long allows
        {{"--"}, -1, "", "", false, false},
        {{"--help"}, 0, TXT_AYUDA_USO, "", false, false},
        {{"-h", "--bogus"}, 0, TXT_AYUDA_USO, "", false, false},
        {{"-f", "-V"}, 0, std::string("vorn ") + VORN_VERSION + "\n", "", true, false},
        {{"--version"}, 0, std::string("vorn ") + VORN_VERSION + "\n", "", false, false},
        {{"--bogus"}, 64, "", "vorn: unrecognized option '--bogus'" + USO_BREVE, false, false},
        {{"-x"}, 64, "", "vorn: unrecognized option '-x'" + USO_BREVE, false, false},
        {{"-fx"}, 64, "", "vorn: unrecognized option '-x'" + USO_BREVE, true, false},
        {{"--help=yes"}, 64, "", "vorn: unrecognized option '--help=yes'" + USO_BREVE, false, false},
        {{"-f", "--noaudio", "--bogus"},
         64,
         "",
         "vorn: unrecognized option '--bogus'" + USO_BREVE,
         true,
         true},
        {{"maxi.pun"}, 64, "", "vorn: unexpected argument 'maxi.pun'" + USO_BREVE, false, false},
        {{"-f", "juego", "-n"}, 64, "", "vorn: unexpected argument 'juego'" + USO_BREVE, true, false},
        {{"--", "-n"}, 64, "", "vorn: unexpected argument '-n'" + USO_BREVE, false, false},
        {{"-"}, 64, "", "vorn: unexpected argument '-'" + USO_BREVE, false, false},
        {{"--volume", "11"}, 64, "", "vorn: invalid volume '11' (0 to 10)" + USO_BREVE, false, false},
        {{"--volume", "x"}, 64, "", "vorn: invalid volume 'x' (0 to 10)" + USO_BREVE, false, false},
        {{"--volume"}, 64, "", "vorn: option '--volume' needs a value" + USO_BREVE, false, false},
        {{"-f", "--window"}, -1, "", "", false, false},
        {{"-n", "--sound"}, -1, "", "", false, false},
    };
    for (const auto &c : casos) {
        std::string nombre;
        for (const std::string &a : c.args)
            nombre += a + " ";
        SCOPED_TRACE(nombre);
        Salida s = leer(c.args);
        EXPECT_EQ(s.estado, c.estado);
        EXPECT_EQ(s.out, c.out);
        EXPECT_EQ(s.err, c.err);
        EXPECT_EQ(arranque.pantallaCompleta, c.completa);
        EXPECT_EQ(arranque.sinSonido, c.sinSonido);
    }
}

// The real program: help, version and mistakes end it before any window is tried (a video driver
// that cannot work would end it with status 1); no option starts it as ever.
TEST(Opciones, TheProgramEndsBeforeOpeningAWindow)
{
    struct {
        std::vector<std::string> args;
        int estado;
        std::string out, err;
    } casos[] = {
        {{"--help"}, 0, TXT_AYUDA_USO, ""},
        {{"-V"}, 0, std::string("vorn ") + VORN_VERSION + "\n", ""},
        {{"--fullscreen", "--bogus"}, 64, "", "vorn: unrecognized option '--bogus'" + USO_BREVE},
        {{"scores"}, 64, "", "vorn: unexpected argument 'scores'" + USO_BREVE},
        {{}, 1, "", ""},
    };
    fixture::WorkDir dir;
    for (const auto &c : casos) {
        SCOPED_TRACE(c.args.empty() ? "no options" : c.args[0]);
        std::string orden = "SDL_VIDEODRIVER=no-such-driver " VORN_PROGRAM;
        for (const std::string &a : c.args)
            orden += " " + a;
        orden += " >out.txt 2>err.txt";
        int st = std::system(orden.c_str());
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), c.estado);
        std::stringstream out, err;
        out << std::ifstream("out.txt").rdbuf();
        err << std::ifstream("err.txt").rdbuf();
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

// Whole runs of the program with options, on the simulated clock: a game is started, D pressed in it,
// then Escape.
class ConOpciones : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::resetGame();
        esc::record();
        sim::limit(60000);
    }
    void TearDown() override
    {
        arranque = OpcionesArranque{false, false};
        AUDIO_DEVICE = true;
        font = nullptr;
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    Salida correr()
    {
        fixture::WorkDir dir;
        std::ofstream("maxi.pun", std::ios::binary).write(std::string(68, '\0').data(), 68);
        sim::keyUp(3500, SDLK_RETURN);
        sim::tap(8700, SDLK_d);
        sim::keyDown(9100, SDLK_ESCAPE);
        esc::CapturedStdout salida("salida.txt");
        testing::internal::CaptureStderr();
        int estado = programa();
        std::string err = testing::internal::GetCapturedStderr();
        return {estado, salida.finish(), err};
    }
};

// Silent: no sound device is opened, so one that cannot work does no harm; no chunk is loaded, the
// sounds the game plays are silence, and the device's confirmation is not printed.
TEST_F(ConOpciones, NoaudioOpensNoSoundDevice)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    arranque.sinSonido = true;
    bool visto = false;
    esc::at(9000, [&] {
        visto = true;
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
        for (Mix_Chunk *s : {acomer4, adisparo, amuerte, avolver, aover, abeep})
            EXPECT_EQ(s, nullptr);
        EXPECT_EQ(disparo[0].activo, 1) << "D fired";
    });
    Salida s = correr();
    EXPECT_TRUE(visto);
    EXPECT_EQ(s.estado, 0);
    EXPECT_EQ(s.out, PROFUNDIDAD + FIN);
    EXPECT_EQ(s.err, "");
}

// Without the option a machine with no working sound device gets the designed message and status,
// and one line on standard error telling of the option; a failure elsewhere gets no such line.
TEST_F(ConOpciones, WithoutASoundDeviceTheErrorNamesNoaudio)
{
    struct {
        const char *video, *audio;
        std::string out, err;
    } casos[] = {
        {"dummy", "no-such-driver", PROFUNDIDAD + "Error SDL Mixer_Init:", TXT_SIN_SONIDO},
        {"no-such-driver", "no-such-driver", "", ""},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.video);
        setenv("SDL_VIDEODRIVER", c.video, 1);
        setenv("SDL_AUDIODRIVER", c.audio, 1);
        SetUp();
        Salida s = correr();
        EXPECT_EQ(s.estado, 1);
        EXPECT_EQ(s.out, c.out);
        EXPECT_EQ(s.err, c.err);
        SDL_Quit();
    }
}

// Full screen from the start, as if F1 had been pressed: the first screen and the game are in full
// screen, and F1 in the game goes back to the window.
TEST_F(ConOpciones, FullscreenStartsInFullScreenAndF1GoesBack)
{
    arranque.pantallaCompleta = true;
    Uint32 enTabla = 0, enJuego = 0, trasF1 = 1;
    esc::at(1000, [&] { enTabla = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN; });
    esc::at(8000, [&] { enJuego = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN; });
    sim::tap(8500, SDLK_F1);
    esc::at(9000, [&] { trasF1 = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN; });
    Salida s = correr();
    EXPECT_EQ(s.estado, 0);
    EXPECT_EQ(s.out, PROFUNDIDAD + "OK MIX\n" + FIN);
    EXPECT_NE(enTabla, 0u);
    EXPECT_NE(enJuego, 0u);
    EXPECT_EQ(trasF1, 0u);
}

}  // namespace
