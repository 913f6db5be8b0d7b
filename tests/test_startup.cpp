// test_startup.cpp - start-up of the whole program: what it loads, what it prints, its exit status, and how it runs without some data files.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "escenario.h"
#include "fixture.h"

namespace {

// SDL's dummy video driver gives a 32-bit window surface.
const std::string PROFUNDIDAD = "Profundidad bit=32  byte=4\n";
const std::string FIN = std::string("Fin_") + titulo + "\n";

struct CasoArranque {
    const char *nombre;
    std::vector<std::string> faltan;        // data files left out of the working directory
    std::vector<std::string> rotos;         // data files replaced by a few bytes of rubbish
    const char *video, *audio;              // SDL drivers for this run
    bool juega;                             // starts a game, fires once in it, then Escape
    int estado;
    std::string salida;                     // all of standard output
};
void PrintTo(const CasoArranque &c, std::ostream *os) { *os << c.nombre; }

class Arranque : public ::testing::TestWithParam<CasoArranque> {
protected:
    void TearDown() override
    {
        // A failed start-up leaves SDL and the pictures as they were; the next case starts afresh.
        SDL_FreeSurface(background);
        SDL_FreeSurface(dots);
        background = dots = nullptr;
        font = nullptr;
        SDL_Quit();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
};

TEST_P(Arranque, PrintsItsMessagesAndEndsWithItsStatus)
{
    const CasoArranque c = GetParam();
    fixture::WorkDir dir(true, c.faltan);
    for (const std::string &f : c.rotos)
        std::ofstream(f, std::ios::binary) << "not a picture nor a font";
    // A table file, so that no table message mixes into the output.
    std::ofstream("maxi.pun", std::ios::binary).write(std::string(68, '\0').data(), 68);
    setenv("SDL_VIDEODRIVER", c.video, 1);
    setenv("SDL_AUDIODRIVER", c.audio, 1);
    fixture::resetGame();
    esc::record();
    sim::limit(60000);
    // Settings the start-up must put in place.
    indexG(1, 2, 3, 4);
    SDL_Surface *loadedBackground = nullptr;
    bool enJuego = false, soloFondo = false;
    std::vector<Mix_Chunk *> sonidos;
    int cursor = -2, anchoVentana = 0, altoVentana = 0;
    std::string tituloVentana;
    if (c.juega) {
        sim::keyUp(3500, SDLK_RETURN);
        sim::tap(8700, SDLK_d);
        esc::at(9000, [&] {
            enJuego = true;
            cursor = SDL_ShowCursor(SDL_QUERY);
            sonidos = {acomer4, adisparo, amuerte, avolver, aover, abeep};
            tituloVentana = SDL_GetWindowTitle(window);
            SDL_GetWindowSize(window, &anchoVentana, &altoVentana);
            EXPECT_EQ(INDEX_X, 0);
            EXPECT_EQ(INDEX_Y, 0);
            EXPECT_EQ(INDEX_W, 16);
            EXPECT_EQ(INDEX_H, 16);
            EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
            // Without a sprite sheet the scene is the background alone: no sprite, no status line.
            loadedBackground = background;
            std::vector<Uint32> ahora = esc::grab();
            // The background's own pixels, through a copy: a keyed surface may be kept RLE-packed.
            SDL_Surface *b = SDL_ConvertSurfaceFormat(background, screen->format->format, 0);
            ASSERT_NE(b, nullptr);
            SDL_SetColorKey(b, SDL_FALSE, 0);
            SDL_LockSurface(b);
            soloFondo = true;
            for (int y = 0; y < 480 && soloFondo; y++)
                for (int x = 0; x < 640 && soloFondo; x++)
                    soloFondo = ahora[(size_t)y * 640 + x] ==
                                *(Uint32 *)((Uint8 *)b->pixels + y * b->pitch + 4 * x);
            SDL_UnlockSurface(b);
            SDL_FreeSurface(b);
        });
        sim::keyDown(9100, SDLK_ESCAPE);
    } else {
        sim::keyUp(3500, SDLK_ESCAPE);
    }

    esc::CapturedStdout salida("salida.txt");
    int estado = programa();
    std::string texto = salida.finish();

    EXPECT_EQ(estado, c.estado);
    EXPECT_EQ(texto, c.salida);
    bool sinSonidos = c.faltan.size() >= 6;
    bool sinHoja = false;
    for (const std::vector<std::string> *lista : {&c.faltan, &c.rotos})
        for (const std::string &f : *lista)
            sinHoja = sinHoja || f == "vorn.png";
    if (c.juega) {
        ASSERT_TRUE(enJuego);
        EXPECT_EQ(cursor, SDL_DISABLE);
        EXPECT_EQ(tituloVentana, "SDL2");
        EXPECT_EQ(anchoVentana, 640);
        EXPECT_EQ(altoVentana, 480);
        EXPECT_NE(loadedBackground, nullptr);
        EXPECT_EQ(soloFondo, sinHoja);
        for (Mix_Chunk *s : sonidos)
            EXPECT_EQ(s == nullptr, sinSonidos);
        // Five beeps and one shot, or silence when no sound file is there.
        std::vector<std::string> oidos;
        for (const esc::Sound &s : esc::sounds())
            oidos.push_back(s.name);
        std::vector<std::string> quiero(5, "abeep");
        quiero.push_back("adisparo");
        EXPECT_EQ(oidos, sinSonidos ? std::vector<std::string>{} : quiero);
    }
}

TEST_F(Arranque, WithoutTheFontBothPicturesStayLoaded)
{
    fixture::WorkDir dir(true, {"tirel.ttf"});
    fixture::resetGame();
    esc::CapturedStdout salida("salida.txt");
    EXPECT_EQ(programa(), 2);
    salida.finish();
    EXPECT_NE(background, nullptr);
    EXPECT_NE(dots, nullptr);
    EXPECT_EQ(font, nullptr);
}

TEST_F(Arranque, WithoutAnAudioDeviceTheWindowIsAlreadyOpen)
{
    fixture::WorkDir dir;
    fixture::resetGame();
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    esc::CapturedStdout salida("salida.txt");
    EXPECT_EQ(programa(), 1);
    EXPECT_EQ(salida.finish(), PROFUNDIDAD + "Error SDL Mixer_Init:");
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "SDL2");
    EXPECT_EQ(background, nullptr) << "nothing is loaded";
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Arranque,
    ::testing::Values(
        CasoArranque{"all_files", {}, {}, "dummy", "dummy", true, 0, PROFUNDIDAD + "OK MIX\n" + FIN},
        CasoArranque{"all_files_escape_at_first_screen", {}, {}, "dummy", "dummy", false, 0,
                     PROFUNDIDAD + "OK MIX\n" + FIN},
        CasoArranque{"no_background", {"vorn0.jpg"}, {}, "dummy", "dummy", false, 2,
                     PROFUNDIDAD + "Error al cargar vorn0.jpg\n"},
        // Once the background fails neither the sheet nor the font is tried.
        CasoArranque{"no_background_sheet_or_font", {"vorn0.jpg", "vorn.png", "tirel.ttf"}, {}, "dummy", "dummy",
                     false, 2, PROFUNDIDAD + "Error al cargar vorn0.jpg\n"},
        CasoArranque{"unreadable_background", {}, {"vorn0.jpg"}, "dummy", "dummy", false, 2,
                     PROFUNDIDAD + "Error al cargar vorn0.jpg\n"},
        CasoArranque{"no_font", {"tirel.ttf"}, {}, "dummy", "dummy", false, 2, PROFUNDIDAD + "Error cargando Font\n"},
        CasoArranque{"unreadable_font", {}, {"tirel.ttf"}, "dummy", "dummy", false, 2,
                     PROFUNDIDAD + "Error cargando Font\n"},
        CasoArranque{"no_sheet_or_font", {"vorn.png", "tirel.ttf"}, {}, "dummy", "dummy", false, 2,
                     PROFUNDIDAD + "Error al cargar vorn.png\nError cargando Font\n"},
        // Without the sprite sheet the program runs, showing the background only.
        CasoArranque{"no_sheet", {"vorn.png"}, {}, "dummy", "dummy", true, 0,
                     PROFUNDIDAD + "Error al cargar vorn.png\nOK MIX\n" + FIN},
        CasoArranque{"unreadable_sheet", {}, {"vorn.png"}, "dummy", "dummy", true, 0,
                     PROFUNDIDAD + "Error al cargar vorn.png\nOK MIX\n" + FIN},
        // Missing sounds say nothing and the game is silent.
        CasoArranque{"no_sounds",
                     {"acomer4.wav", "adisparo.wav", "amuerte.wav", "avolver.wav", "aover.wav", "abeep.wav"},
                     {},
                     "dummy",
                     "dummy",
                     true,
                     0,
                     PROFUNDIDAD + "OK MIX\n" + FIN},
        CasoArranque{"no_video", {}, {}, "no-such-driver", "dummy", false, 1, ""}),
    [](const ::testing::TestParamInfo<CasoArranque> &i) { return std::string(i.param.nombre); });

}  // namespace
