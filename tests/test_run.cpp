// test_run.cpp - whole runs of the program on the simulated clock: screens, a game, a name, the exit.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

using Bytes = std::vector<Uint8>;

// Pause lengths that only one place of the program uses, so a script can tell where the run is.
const Uint32 PAUSA_AYUDA = 1800;    // the high-score screen, between its two hint lines
const Uint32 PAUSA_PASO = 10;       // a pass of the game loop

bool color(int x, int y, Uint8 r, Uint8 g, Uint8 b)
{
    int bpp = screen->format->BytesPerPixel;
    Uint32 v = 0;
    std::memcpy(&v, static_cast<Uint8 *>(screen->pixels) + y * screen->pitch + x * bpp, bpp);
    Uint8 cr, cg, cb;
    SDL_GetRGB(v, screen->format, &cr, &cg, &cb);
    return cr == r && cg == g && cb == b;
}

int amarillos(int x1, int y1, int x2, int y2)
{
    int n = 0;
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++)
            n += color(x, y, 255, 255, 0);
    return n;
}

// The name entry box on the cleared prompt screen: dark green inside, black just outside.
bool cajaDeNombre()
{
    return color(260, 120, 0, 100, 0) && color(360, 139, 0, 100, 0) && color(310, 130, 0, 100, 0) &&
           color(259, 120, 0, 0, 0) && color(361, 139, 0, 0, 0) && color(310, 140, 0, 0, 0);
}

// What a script does at each stage of a run; each hook gets the simulated time it happens at.
struct Guion {
    std::function<void(int tabla, Uint32 t)> tablaMostrada;   // a high-score screen's first hint line
    std::function<void(Uint32 t)> cajaAbierta;                // the name entry box appeared
    bool disparar = false;                                     // fire every 300 ms while in a game
};

struct Corrida {
    int estado = -1;
    std::string salida;
    int tablas = 0, cajas = 0;
    Uint32 fin = 0;
};

Corrida correr(Guion &g)
{
    Corrida c;
    bool enCaja = false;
    sim::onDelay([&](Uint32 ms) {
        // After the exit path's clean_up there is no screen to look at.
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || screen == nullptr)
            return;
        if (ms == PAUSA_AYUDA) {
            enCaja = false;
            c.tablas++;
            if (g.tablaMostrada)
                g.tablaMostrada(c.tablas, sim::now());
        } else if (ms == PAUSA_PASO && g.disparar && sim::now() % 300 == 0) {
            sim::tap(sim::now(), SDLK_d, 20);
        } else if (!enCaja && cajaDeNombre()) {
            enCaja = true;
            c.cajas++;
            if (g.cajaAbierta)
                g.cajaAbierta(sim::now());
        }
    });
    testing::internal::CaptureStdout();
    c.estado = programa();
    c.salida = testing::internal::GetCapturedStdout();
    c.fin = sim::now();
    sim::onDelay(nullptr);
    return c;
}

void teclear(Uint32 t, const std::string &texto)
{
    for (char ch : texto) {
        sim::tap(t, ch - 'A' + SDLK_a);
        t += 200;
    }
}

Bytes leerArchivo(const char *nombre)
{
    std::ifstream f(nombre, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The file after one entry into an empty table: the score and name in place 1, all else zero.
Bytes archivoConUno(Sint32 puntos, const std::string &nombre)
{
    Bytes b(68, 0);
    for (int i = 0; i < 4; i++)
        b[i] = (Uint8)((Uint32)puntos >> (8 * i));
    for (size_t k = 0; k < nombre.size(); k++)
        b[20 + 6 * k] = (Uint8)nombre[k];
    return b;
}

void comprobarSalida(const Corrida &c)
{
    EXPECT_EQ(c.estado, 0);
    EXPECT_EQ(c.salida.rfind("Profundidad bit=", 0), 0u) << c.salida;
    EXPECT_NE(c.salida.find("\nOK MIX\n"), std::string::npos) << c.salida;
    size_t fin = c.salida.find("Fin_VORN SDL2_2023_ ");
    ASSERT_NE(fin, std::string::npos) << c.salida;
    EXPECT_EQ(c.salida.find("Fin_", fin + 1), std::string::npos) << "one exit line";
    EXPECT_EQ(c.salida.find('\n', fin), c.salida.size() - 2) << "the exit line ends the output with two line ends";
    EXPECT_EQ(c.salida.substr(c.salida.size() - 2), "\n\n");
}

class Corridas : public testing::Test {
protected:
    fixture::WorkDir dir;
    void SetUp() override
    {
        fixture::resetGame();
        sim::limit(20 * 60 * 1000);     // a run waiting for keys that never come ends the program
    }
    void TearDown() override { sim::reset(0); }
};

// No file: the first screen shows five empty places scoring 0. A key let go during the hint lines
// is swallowed; the next starts a game. The game scores, the lives run out, the player types a
// name, the file is created with it, the table shows it, and Escape at the key wait ends the run.
TEST_F(Corridas, FirstScreenGameNameFileAndExit)
{
    Guion g;
    Uint32 inicioJuego = 0;
    bool primeraVacia = false, segundaConNombre = false;
    sim::tap(2000, SDLK_RETURN);            // during the hint lines: swallowed
    g.tablaMostrada = [&](int tabla, Uint32 t) {
        if (tabla == 1) {
            primeraVacia = amarillos(200, 160, 340, 250) == 0;
            for (int r = 0; r < 5; r++)
                primeraVacia = primeraVacia && amarillos(358, 160 + 16 * r, 380, 174 + 16 * r) > 0;
            sim::tap(t + 200, SDLK_RETURN);     // after the drain: starts the game
            inicioJuego = t + 300;
            g.disparar = true;
        } else {
            segundaConNombre = amarillos(200, 160, 216, 184) > 0 && amarillos(358, 160, 400, 184) > 0 &&
                               amarillos(200, 176 + 4, 340, 250) == 0;
            sim::tap(t + 200, SDLK_ESCAPE);
        }
    };
    g.cajaAbierta = [&](Uint32 t) {
        g.disparar = false;
        sim::tap(t + 300, SDLK_x);          // during the entry's first second: lost
        teclear(t + 1100, "VORN");
        sim::tap(t + 2000, SDLK_RETURN);
    };
    Corrida c = correr(g);
    comprobarSalida(c);
    EXPECT_EQ(c.salida.find("ERROR en maxi.pun/n"), c.salida.find("OK MIX\n") + 7) << c.salida;
    EXPECT_TRUE(primeraVacia);
    EXPECT_GT(Puntos, 0) << "the script should score";
    EXPECT_EQ(vidas, 0);
    EXPECT_EQ(c.tablas, 2);
    EXPECT_EQ(c.cajas, 1);
    EXPECT_EQ(inicioJuego, 3300u);
    EXPECT_EQ(leerArchivo("maxi.pun"), archivoConUno(Puntos, "VORN"));
    EXPECT_TRUE(segundaConNombre);
}

// Escape or the close button in a game takes the exit path at once: no table, no name, no file.
TEST_F(Corridas, GameEndedByEscapeOrCloseExitsAtOnce)
{
    for (bool cerrar : {false, true}) {
        SCOPED_TRACE(cerrar ? "close" : "Escape");
        SetUp();
        Guion g;
        Uint32 salida = 0;
        g.disparar = true;
        g.tablaMostrada = [&](int, Uint32 t) {
            sim::tap(t + 200, SDLK_RETURN);
            salida = t + 300 + 5000 + 200;      // just after the countdown, before anything can hit the ship
            if (cerrar)
                sim::quit(salida);
            else
                sim::keyDown(salida, SDLK_ESCAPE);
        };
        Corrida c = correr(g);
        comprobarSalida(c);
        EXPECT_EQ(c.tablas, 1);
        EXPECT_EQ(c.cajas, 0);
        EXPECT_FALSE(std::filesystem::exists("maxi.pun"));
        // At most a pass and a tick, then the exit path's 400 ms.
        EXPECT_LE(c.fin - salida, 500u);
    }
}

// Closing the window while the name is typed ends the entry like Return, the name is saved, and the
// run ends there, without the table.
TEST_F(Corridas, CloseDuringNameEntrySavesTheNameAndEnds)
{
    Guion g;
    Uint32 cierre = 0;
    g.tablaMostrada = [&](int tabla, Uint32 t) {
        if (tabla == 1) {
            sim::tap(t + 200, SDLK_RETURN);
            g.disparar = true;
        }
    };
    g.cajaAbierta = [&](Uint32 t) {
        g.disparar = false;
        teclear(t + 1100, "AB");
        cierre = t + 1600;
        sim::quit(cierre);
        teclear(t + 1700, "CD");            // after the entry ended: never read
    };
    Corrida c = correr(g);
    comprobarSalida(c);
    EXPECT_EQ(c.tablas, 1);
    EXPECT_EQ(c.cajas, 1);
    EXPECT_EQ(leerArchivo("maxi.pun"), archivoConUno(Puntos, "AB"));
    // The poll that answers the close, the save, then the exit path's 400 ms.
    EXPECT_LE(c.fin - cierre, 100u + 400u);
}

}  // namespace
