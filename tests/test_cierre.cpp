// test_cierre.cpp - a quit request (the close button; SDL makes the same of SIGTERM and SIGINT) ends the program at once in every wait.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "escenario.h"
#include "fixture.h"

namespace
{

// On the simulated clock, with the event pump's 10 ms slices as in the real program: the first screen
// takes 0-3000 ms, the drain of the key wait ends at 3100 when nothing is released, Return released at
// 3430 starts the game at 3500, its countdown ends at 8500.
const Uint32 INICIO_PARTIDA = 3500;

// What a case does to the run: `guion` scripts it from the start; `trasSonido` runs once, when the
// named sound is first started, with the time it was.
struct Caso {
    const char *nombre;
    std::function<void()> guion;
    const char *sonido;
    std::function<void(Uint32)> trasSonido;
    Uint32 cierre;              // when the quit request comes (0: set by trasSonido)
    std::string nombreGuardado; // the record's name in the file; "-" the file as it was
};
void PrintTo(const Caso &c, std::ostream *os)
{
    *os << c.nombre;
}

Uint32 cierreEn = 0;
void cerrar(Uint32 t)
{
    cierreEn = t;
    sim::quit(t);
}

void empezarPartida()
{
    sim::tap(INICIO_PARTIDA - 100, SDLK_RETURN);
}
// A life lost in the game's first seconds.
void chocarEnJuego()
{
    empezarPartida();
    esc::at(9000, esc::enemyOnShip);
}
// The last life lost with a score that earns a place.
void perderLaUltima()
{
    empezarPartida();
    esc::at(9000, [] {
        Puntos = 5;
        vidas = 1;
        esc::enemyOnShip();
    });
}

class Cierre : public ::testing::TestWithParam<Caso>
{
};

TEST_P(Cierre, EndsThroughTheExitLineAtOnce)
{
    const Caso &c = GetParam();
    fixture::WorkDir dir;
    // A table whose five places hold 0: a game scoring 5 earns the first.
    const std::string vacia(68, '\0');
    std::ofstream("maxi.pun", std::ios::binary).write(vacia.data(), 68);
    fixture::resetGame();
    PUMP_SLICE_MS = 10;
    sim::limit(60000);
    esc::record();
    cierreEn = c.cierre;
    if (c.cierre != 0)
        sim::quit(c.cierre);
    c.guion();
    Uint32 salida = 0;
    bool oido = false;
    esc::everyWait([&](const esc::Delay &d) {
        if (d.ms == FIN_MS && SDL_WasInit(SDL_INIT_VIDEO) == 0 && salida == 0)
            salida = d.at;
        if (c.sonido != nullptr && !oido) {
            for (const esc::Sound &s : esc::sounds())
                if (s.name == c.sonido) {
                    oido = true;
                    c.trasSonido(s.at);
                    break;
                }
        }
    });
    // Pixels of the table's red title, in pictures presented once the quit request has come.
    int tituloTrasCierre = 0;
    esc::onPresent([&] {
        if (cierreEn == 0 || sim::now() < cierreEn)
            return;
        for (int y = 80; y < 112; y++)
            for (int x = 0; x < 640; x++)
                tituloTrasCierre += esc::same(esc::pixel(x, y), SDL_Color{255, 0, 0, 255});
    });
    esc::CapturedStdout out("salida.txt");
    int estado = programa();
    std::string texto = out.finish();
    PUMP_SLICE_MS = 0;

    EXPECT_EQ(estado, 0);
    ASSERT_NE(cierreEn, 0u) << "the case never sent its quit request";
    ASSERT_NE(salida, 0u) << "no exit path";
    const std::string linea = std::string("Fin_") + titulo + "\n";
    ASSERT_GE(texto.size(), linea.size());
    EXPECT_EQ(texto.substr(texto.size() - linea.size()), linea);
    EXPECT_GE(salida, cierreEn);
    EXPECT_LT(salida - cierreEn, 100u) << "quit at " << cierreEn << " ms, exit line at " << salida << " ms";
    std::printf("%s: exit line %u ms after the quit request\n", c.nombre, salida - cierreEn);

    std::ifstream f("maxi.pun", std::ios::binary);
    std::string tabla((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (c.nombreGuardado == "-") {
        EXPECT_EQ(tabla, vacia) << "nothing to save";
    } else {
        EXPECT_EQ(tituloTrasCierre, 0) << "closed in the name entry, the run ends without the table";
        ASSERT_EQ(tabla.size(), 68u);
        EXPECT_EQ(tabla[0], 5) << "the record's score in the first place";
        std::string nombre;
        for (int k = 0; k < 8 && tabla[20 + 6 * k] != 0; k++)
            nombre += tabla[20 + 6 * k];
        EXPECT_EQ(nombre, c.nombreGuardado);
    }
}

auto nada = [] {};
auto ninguno = [](Uint32) {};

INSTANTIATE_TEST_SUITE_P(
    Esperas, Cierre,
    ::testing::Values(Caso{"table_before_the_hints", nada, nullptr, ninguno, 700, "-"},
                      Caso{"table_before_the_last_line", nada, nullptr, ninguno, 2100, "-"},
                      // Releases every 90 ms keep the drain going; the close among them is not swallowed.
                      Caso{"drain",
                           [] {
                               for (Uint32 t = 2950; t < 4200; t += 90)
                                   sim::keyUp(t, SDLK_x);
                           },
                           nullptr, ninguno, 3555, "-"},
                      Caso{"key_wait", nada, nullptr, ninguno, 4055, "-"},
                      Caso{"countdown", empezarPartida, nullptr, ninguno, 5555, "-"},
                      Caso{"play", empezarPartida, nullptr, ninguno, 9555, "-"},
                      Caso{"pause",
                           [] {
                               empezarPartida();
                               sim::tap(9000, SDLK_p);
                           },
                           nullptr, ninguno, 9555, "-"},
                      Caso{"death_animation", chocarEnJuego, "amuerte", [](Uint32 t) { cerrar(t + 1555); }, 0,
                           "-"},
                      Caso{"after_the_death_animation", chocarEnJuego, "amuerte",
                           [](Uint32 t) { cerrar(t + 4400 + 155); }, 0, "-"},
                      Caso{"before_the_wave_restarts", chocarEnJuego, "avolver",
                           [](Uint32 t) { cerrar(t + 755); }, 0, "-"},
                      Caso{"countdown_after_a_lost_life", chocarEnJuego, "avolver",
                           [](Uint32 t) { cerrar(t + 1500 + 2555); }, 0, "-"},
                      Caso{"wave_cleared",
                           [] {
                               empezarPartida();
                               esc::at(9000, [] {
                                   for (Enemigo &e : enemigo)
                                       e.estado = 0;
                               });
                           },
                           "avolver", [](Uint32 t) { cerrar(t + 755); }, 0, "-"},
                      // After the last life the score is not offered: quitting there is quitting the game.
                      Caso{"game_over", perderLaUltima, "aover", [](Uint32 t) { cerrar(t + 755); }, 0, "-"},
                      // In the name entry the name so far is saved, and the run ends without the table.
                      Caso{"name_entry_first_second", perderLaUltima, "aover",
                           [](Uint32 t) { cerrar(t + 1500 + 455); }, 0, ""},
                      Caso{"name_entry_typing", perderLaUltima, "aover",
                           [](Uint32 t) {
                               sim::tap(t + 1500 + 1100, SDLK_a);
                               sim::tap(t + 1500 + 1300, SDLK_b);
                               cerrar(t + 1500 + 1555);
                           },
                           0, "AB"}),
    [](const ::testing::TestParamInfo<Caso> &i) { return std::string(i.param.nombre); });

// Keys in the same waits are what they were: a release in the drain is swallowed, presses in the
// countdown wait for the game. Only quit requests are looked for while the program waits.
TEST(CierreYTeclas, OnlyTheQuitEventIsTakenOutOfTurn)
{
    fixture::resetGame();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    PUMP_SLICE_MS = 10;
    sim::keyDown(100, SDLK_d);
    sim::keyUp(200, SDLK_d);
    EXPECT_FALSE(esperar(1000));
    EXPECT_EQ(sim::now(), 1000u);
    sim::quit(1200);
    sim::keyDown(1300, SDLK_s);
    EXPECT_TRUE(esperar(1000));
    EXPECT_EQ(sim::now(), 1200u) << "cut at the slice the request came in";
    EXPECT_TRUE(esperar(1000)) << "still there: nothing was read";
    EXPECT_EQ(sim::now(), 1200u);
    std::vector<Uint32> tipos;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        tipos.push_back(e.type);
    EXPECT_EQ(tipos, (std::vector<Uint32>{SDL_KEYDOWN, SDL_KEYUP, SDL_QUIT}))
        << "all in order, nothing taken";
    PUMP_SLICE_MS = 0;
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
