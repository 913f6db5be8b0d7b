// test_loop.cpp - whole games on the simulated clock with scripted keys: passes and ticks, every game key, waves, lives, full screen, exit.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "escenario.h"
#include "fixture.h"

namespace {

// On the simulated clock a game starts at 0: the countdown ends at 5000, the first pass ticks at 5010
// (tiempoX starts at 0), and since a tick is due only once the clock is past the mark set 50 ms after
// the previous one, ticks follow every 60 ms of 10 ms passes: 5010, 5070, 5130, 5190, 5250 ...
const Uint32 FIN_CUENTA = 5000;
const Uint32 PRIMER_TICK = 5010;

class Bucle : public ::testing::Test {
protected:
    static std::unique_ptr<fixture::WorkDir> dir;
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(esc::openWithFixturePictures(dir)); }
    static void TearDownTestSuite()
    {
        clean_up();
        dir.reset();
    }
    void SetUp() override
    {
        empezar();
        // Nothing in these games may run away: the clock stops the program first.
        sim::limit(120000);
    }
    void TearDown() override
    {
        if (completa != 0)
            screenFull(0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void empezar()
    {
        fixture::resetGame();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        esc::installSounds();
        esc::record();
        esc::takeSounds();
        esc::fill(SDL_Color{0, 0, 0, 255});
        salir = false;
    }
    bool jugar() { return jugarPartida(&salir, &completa); }

    // Times of the pictures, the waits and the sounds from `desde` on.
    static std::vector<Uint32> cuadrosDesde(Uint32 desde)
    {
        std::vector<Uint32> t;
        for (const esc::Picture &p : esc::pictures())
            if (p.at >= desde)
                t.push_back(p.at);
        return t;
    }
    static std::vector<Uint32> esperasDesde(Uint32 desde, Uint32 hasta = 0xFFFFFFFFu)
    {
        std::vector<Uint32> t;
        for (const esc::Delay &d : esc::delays())
            if (d.at >= desde && d.at < hasta)
                t.push_back(d.ms);
        return t;
    }
    static std::vector<std::string> sonidosDesde(Uint32 desde, Uint32 hasta = 0xFFFFFFFFu)
    {
        std::vector<std::string> t;
        for (const esc::Sound &s : esc::sounds())
            if (s.at >= desde && s.at < hasta)
                t.push_back(s.name);
        return t;
    }

    bool salir = false;
    char completa = 0;
};
std::unique_ptr<fixture::WorkDir> Bucle::dir;

std::vector<Uint32> repetir(Uint32 valor, size_t veces) { return std::vector<Uint32>(veces, valor); }
std::vector<Uint32> unir(std::vector<Uint32> a, const std::vector<Uint32> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// --- Start of a game, passes and ticks ------------------------------------------------------------------
TEST_F(Bucle, GameStartsWithFreshCountersAndTheCountdown)
{
    Puntos = 9;
    vidas = 0;
    nivel = 4;
    std::srand(1);
    const std::vector<Enemigo> ola = esc::expectedWave(0);
    std::srand(1);
    esc::at(FIN_CUENTA - 500, [&] {
        EXPECT_EQ(Puntos, 0);
        EXPECT_EQ(vidas, 3);
        EXPECT_EQ(nivel, 0);
        EXPECT_TRUE(esc::sameEnemies(ola)) << "nothing moves during the countdown";
        EXPECT_EQ(vornX, 10);
        EXPECT_EQ(vornY, 220);
    });
    sim::keyDown(5500, SDLK_ESCAPE);
    EXPECT_TRUE(jugar());

    EXPECT_EQ(esperasDesde(0, FIN_CUENTA), repetir(1000, 5));
    EXPECT_EQ(sonidosDesde(0, FIN_CUENTA), std::vector<std::string>(5, "abeep"));
    // One picture presented before the countdown, two for each of its numbers.
    EXPECT_EQ(cuadrosDesde(0).front(), 0u);
    EXPECT_EQ(cuadrosDesde(0).size() - cuadrosDesde(FIN_CUENTA).size(), 11u);
}

TEST_F(Bucle, EveryPassSleeps10msAndTicksOnceTheClockIsPastTheMark)
{
    sim::keyDown(5500, SDLK_ESCAPE);
    EXPECT_TRUE(jugar());
    EXPECT_EQ(sim::now(), 5500u) << "the quit flag ends the game at the start of the next pass";
    EXPECT_EQ(esperasDesde(FIN_CUENTA), repetir(10, 50));
    std::vector<Uint32> ticks;
    for (Uint32 t = PRIMER_TICK; t < 5500; t += 60)
        ticks.push_back(t);
    EXPECT_EQ(cuadrosDesde(FIN_CUENTA), ticks);
}

struct CasoFin {
    const char *nombre;
    std::function<void()> guion;
    Uint32 fin;                     // clock when the game returns
    size_t cuadros;                 // pictures after the countdown
};
void PrintTo(const CasoFin &c, std::ostream *os) { *os << c.nombre; }

class Salida : public Bucle, public ::testing::WithParamInterface<CasoFin> {};

TEST_P(Salida, QuitFlagLetsThePassFinish)
{
    GetParam().guion();
    EXPECT_TRUE(jugar());
    EXPECT_EQ(sim::now(), GetParam().fin);
    EXPECT_EQ(cuadrosDesde(FIN_CUENTA).size(), GetParam().cuadros);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Salida,
    ::testing::Values(
        CasoFin{"escape_between_ticks", [] { sim::keyDown(5500, SDLK_ESCAPE); }, 5500, 9},
        // Drained in a pass that is due to tick: the tick and its picture still happen.
        CasoFin{"escape_on_a_tick", [] { sim::keyDown(5550, SDLK_ESCAPE); }, 5550, 10},
        CasoFin{"close_on_a_tick", [] { sim::quit(5550); }, 5550, 10},
        // Only the press counts: releasing Escape does nothing in a game.
        CasoFin{"escape_release_ignored", [] { sim::keyUp(5500, SDLK_ESCAPE); sim::keyDown(5800, SDLK_ESCAPE); },
                5800, 14},
        // Closed during the countdown: the countdown ends with the wait the close came in (here the
        // one plain delay of a second); the pass after it drains the close and still ticks once, and
        // the game ends before the next.
        CasoFin{"close_in_countdown", [] { sim::quit(2000); }, 2010, 0},
        CasoFin{"escape_in_countdown", [] { sim::keyDown(2000, SDLK_ESCAPE); }, PRIMER_TICK, 1}),
    [](const ::testing::TestParamInfo<CasoFin> &i) { return std::string(i.param.nombre); });

// --- The game keys --------------------------------------------------------------------------------------------
struct Pulsacion {
    Uint32 at;
    SDL_Keycode tecla;
};

struct CasoTecla {
    const char *nombre;
    std::vector<Pulsacion> pulsaciones;     // each released 20 ms later
    Sint32 x, y, ix, iy;                    // the ship after the ticks of 5130, 5190 and 5250
};
void PrintTo(const CasoTecla &c, std::ostream *os) { *os << c.nombre; }

class Teclas : public Bucle, public ::testing::WithParamInterface<CasoTecla> {};

TEST_P(Teclas, SteerTheShipAndReleasingStopsNothing)
{
    for (const Pulsacion &p : GetParam().pulsaciones)
        sim::tap(p.at, p.tecla, 20);
    sim::keyDown(5260, SDLK_ESCAPE);
    EXPECT_TRUE(jugar());
    EXPECT_EQ(vornX, GetParam().x);
    EXPECT_EQ(vornY, GetParam().y);
    EXPECT_EQ(vornIX, GetParam().ix);
    EXPECT_EQ(vornIY, GetParam().iy);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(disparo[i].activo, 0) << "no key but D fires";
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Teclas,
    ::testing::Values(
        CasoTecla{"right", {{5100, SDLK_RIGHT}}, 25, 220, 5, 0},
        CasoTecla{"left", {{5100, SDLK_LEFT}}, -5, 220, -5, 0},
        CasoTecla{"down", {{5100, SDLK_DOWN}}, 10, 235, 0, 5},
        CasoTecla{"up", {{5100, SDLK_UP}}, 10, 205, 0, -5},
        CasoTecla{"diagonal", {{5100, SDLK_RIGHT}, {5100, SDLK_UP}}, 25, 205, 5, -5},
        CasoTecla{"right_then_left", {{5100, SDLK_RIGHT}, {5160, SDLK_LEFT}}, 5, 220, -5, 0},
        CasoTecla{"s_stops_both_at_once", {{5100, SDLK_RIGHT}, {5100, SDLK_DOWN}, {5200, SDLK_s}}, 20, 230, 0, 0},
        CasoTecla{"other_keys_do_nothing",
                  {{5100, SDLK_a}, {5110, SDLK_SPACE}, {5120, SDLK_RETURN}, {5130, SDLK_F2}, {5140, SDLK_x}},
                  10, 220, 0, 0}),
    [](const ::testing::TestParamInfo<CasoTecla> &i) { return std::string(i.param.nombre); });

TEST_F(Bucle, DFiresFromTheShipAndEveryPictureMovesTheShot)
{
    sim::tap(5100, SDLK_d);
    // Shift does not change the key code: a capital D fires too.
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_d;
    e.key.keysym.mod = KMOD_LSHIFT;
    sim::event(5160, e);
    sim::keyDown(5260, SDLK_ESCAPE);
    EXPECT_TRUE(jugar());
    // Fired at 5100 from (10, 220), then moved by the pictures of 5130, 5190 and 5250.
    EXPECT_EQ(disparo[0].activo, 1);
    EXPECT_EQ(disparo[0].x, 42 + 3 * 16);
    EXPECT_EQ(disparo[0].y, 232);
    EXPECT_EQ(disparo[1].activo, 1);
    EXPECT_EQ(disparo[1].x, 42 + 2 * 16);
    EXPECT_EQ(sonidosDesde(FIN_CUENTA), (std::vector<std::string>{"adisparo", "adisparo"}));
}

TEST_F(Bucle, HoldingDFiresWithEveryRepeatUntilAllSlotsFly)
{
    sim::keyDown(5100, SDLK_d);
    for (Uint32 t = 5130; t <= 5280; t += 30)
        sim::keyDown(t, SDLK_d, true);
    sim::keyUp(5330, SDLK_d);
    sim::keyDown(5400, SDLK_ESCAPE);
    EXPECT_TRUE(jugar());
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(disparo[i].activo, 1) << "slot " << i;
    // Seven presses, seven shot sounds, five shots.
    EXPECT_EQ(sonidosDesde(FIN_CUENTA), std::vector<std::string>(7, "adisparo"));
}

TEST_F(Bucle, F4RestartsTheWaveKeepingScoreLivesAndLevel)
{
    esc::at(5100, [] {
        Puntos = 4;
        vidas = 2;
        nivel = 3;
        vornX = 300;
        vornIX = 5;
        disparo[2] = Disparo{200, 100, 1, 16};
    });
    sim::tap(5200, SDLK_F4);
    // The second set-up of the game draws the random numbers 29 to 56; nothing re-entered before it.
    std::srand(1);
    esc::expectedWave(0);
    const std::vector<Enemigo> ola = esc::expectedWave(3);
    std::srand(1);
    esc::at(5210, [&] {
        EXPECT_TRUE(esc::sameEnemies(ola));
        EXPECT_EQ(vornX, 10);
        EXPECT_EQ(vornY, 220);
        EXPECT_EQ(vornIX, 0);
        EXPECT_EQ(disparo[2].activo, 0);
    });
    sim::keyDown(5300, SDLK_ESCAPE);
    EXPECT_TRUE(jugar());
    EXPECT_EQ(Puntos, 4);
    EXPECT_EQ(vidas, 2);
    EXPECT_EQ(nivel, 3);
    // The repaint at 5200 between the ticks of 5190 and 5250, and no countdown.
    EXPECT_EQ(cuadrosDesde(FIN_CUENTA), (std::vector<Uint32>{5010, 5070, 5130, 5190, 5200, 5250}));
    EXPECT_EQ(esperasDesde(FIN_CUENTA), repetir(10, 30));
}

TEST_F(Bucle, F1SwitchesToFullScreenAndBackRepaintingEachTime)
{
    sim::tap(5050, SDLK_d);
    sim::tap(5100, SDLK_F1);
    sim::tap(5300, SDLK_F1);
    sim::keyDown(5400, SDLK_ESCAPE);
    // Each switch paints the whole scene at once. The dummy driver's full screen is 1024 x 768: the game
    // draws its 640 x 480 picture and the window's surface shows it scaled, 1.6 times with the smooth
    // step, all over. Back in the window the game draws straight into its surface again.
    auto repintada = [this] {
        if (completa) {
            std::string como;
            EXPECT_EQ(esc::scaledMismatches(&como), 0) << como;
            EXPECT_EQ(como, "k=1 smooth at 0,0 1024x768");
        } else {
            EXPECT_EQ(screen, SDL_GetWindowSurface(window)) << "the surface is fetched again";
        }
        EXPECT_EQ(screen->w, 640);
        EXPECT_EQ(screen->h, 480);
        EXPECT_EQ(esc::textMismatches("PUNTOS=0    VIDAS=3    NIVEL=0", 50, 460), 0);
        EXPECT_EQ(esc::sheetMismatches(0, 348, 48, 24, 10, 220) == 0 ||
                      esc::sheetMismatches(48, 348, 48, 24, 10, 220) == 0,
                  true);
    };
    esc::at(5110, [&] {
        EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
        EXPECT_EQ(completa, 1);
        repintada();
        // Fired at 5050, moved by the tick of 5070 and by the repaint.
        EXPECT_EQ(disparo[0].x, 42 + 2 * 16);
    });
    esc::at(5310, [&] {
        EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
        EXPECT_EQ(completa, 0);
        repintada();
        // SDL's dummy driver keeps the full-screen size after leaving it; the plain window is put back.
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        EXPECT_EQ(screen->w, w);
        EXPECT_EQ(screen->h, h);
    });
    EXPECT_TRUE(jugar());
    EXPECT_EQ(cuadrosDesde(FIN_CUENTA), (std::vector<Uint32>{5010, 5070, 5100, 5130, 5190, 5250, 5300, 5310, 5370}));
}

TEST_F(Bucle, FullScreenFlagCarriesOverToTheNextGame)
{
    sim::tap(5100, SDLK_F1);
    sim::keyDown(5200, SDLK_ESCAPE);
    EXPECT_TRUE(jugar());
    EXPECT_EQ(completa, 1);
    // The next game starts in full screen still; its first F1 goes back to the window.
    salir = false;
    sim::reset(0);
    esc::record();
    sim::tap(5100, SDLK_F1);
    sim::keyDown(5200, SDLK_ESCAPE);
    EXPECT_TRUE(jugar());
    EXPECT_EQ(completa, 0);
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
}

// --- Lives and waves --------------------------------------------------------------------------------------------
TEST_F(Bucle, LostLifeAnimatesPausesAndRestartsTheWaveAtTheSameLevel)
{
    esc::at(FIN_CUENTA, [] {
        Puntos = 2;
        esc::enemyOnShip();
    });
    // Pressed during the death animation: handled after the restart, from the new ship position.
    sim::keyDown(6000, SDLK_d);
    std::srand(1);
    esc::expectedWave(0);
    const std::vector<Enemigo> ola = esc::expectedWave(0);
    std::srand(1);
    // 4400 ms of animation, 300 ms, 1500 ms, then the countdown of the restarted wave.
    const Uint32 reinicio = PRIMER_TICK + 4400 + 300 + 1500;
    esc::at(reinicio + 500, [&] {
        EXPECT_EQ(vidas, 2);
        EXPECT_TRUE(esc::sameEnemies(ola));
        EXPECT_EQ(disparo[0].activo, 0);
    });
    sim::keyDown(reinicio + 5030, SDLK_ESCAPE);
    EXPECT_TRUE(jugar());

    EXPECT_EQ(esperasDesde(PRIMER_TICK, reinicio + 5000),
              unir(unir(repetir(100, 38), {600, 300, 1500}), repetir(1000, 5)));
    EXPECT_EQ(sonidosDesde(PRIMER_TICK, reinicio + 5000),
              (std::vector<std::string>{"amuerte", "avolver", "abeep", "abeep", "abeep", "abeep", "abeep"}));
    // After the five beeps of the first countdown: the death sound, then the wave sound.
    EXPECT_EQ(esc::sounds()[5].at, PRIMER_TICK);
    EXPECT_EQ(esc::sounds()[6].at, PRIMER_TICK + 4400 + 300);
    EXPECT_EQ(vidas, 2);
    EXPECT_EQ(nivel, 0);
    EXPECT_EQ(Puntos, 2);
    // The first pass after the countdown drains the D: a shot from (10, 220), moved by one picture.
    EXPECT_EQ(disparo[0].activo, 1);
    EXPECT_EQ(disparo[0].x, 42 + 16);
    EXPECT_EQ(disparo[0].y, 232);
}

TEST_F(Bucle, ThirdLostLifeEndsTheGameWithItsScore)
{
    esc::at(FIN_CUENTA, [] { Puntos = 7; });
    // An enemy on the ship at every pass: each first tick after a countdown costs a life.
    esc::everyWait([](const esc::Delay &d) {
        if (d.ms == 10)
            esc::enemyOnShip();
    });
    EXPECT_FALSE(jugar());
    EXPECT_EQ(vidas, 0);
    EXPECT_EQ(Puntos, 7);
    EXPECT_EQ(nivel, 0);
    const Uint32 vida = 4400 + 300 + 1500 + 5000 + 10;
    const Uint32 ultimo = PRIMER_TICK + 2 * vida;
    EXPECT_EQ(sim::now(), ultimo + 4400 + 300 + 1500);
    // The last life: animation, 300 ms, the game-over sound and 1500 ms; no wave sound, no picture after.
    EXPECT_EQ(esperasDesde(ultimo), unir(repetir(100, 38), {600, 300, 1500}));
    EXPECT_EQ(sonidosDesde(ultimo), (std::vector<std::string>{"amuerte", "aover"}));
    EXPECT_EQ(esc::sounds().back().at, ultimo + 4400 + 300);
    EXPECT_EQ(cuadrosDesde(ultimo).size(), 38u);
}

struct CasoOla {
    const char *nombre;
    Sint32 estado;              // of the one enemy left when play begins
    Uint32 tickDespejado;       // the tick that finds the wave cleared
};
void PrintTo(const CasoOla &c, std::ostream *os) { *os << c.nombre; }

class OlaDespejada : public Bucle, public ::testing::WithParamInterface<CasoOla> {};

TEST_P(OlaDespejada, RaisesTheLevelOnceTheLastExplosionIsDrawn)
{
    const CasoOla c = GetParam();
    esc::at(FIN_CUENTA, [&] {
        for (Enemigo &e : enemigo)
            e.estado = 0;
        enemigo[5] = Enemigo{300, 100, 0, 0, c.estado, 1, 16};
        Puntos = 6;
    });
    std::srand(1);
    esc::expectedWave(0);
    const std::vector<Enemigo> ola = esc::expectedWave(1);
    std::srand(1);
    const Uint32 cuenta = c.tickDespejado + 1500;
    esc::at(cuenta + 500, [&] {
        EXPECT_EQ(nivel, 1);
        EXPECT_TRUE(esc::sameEnemies(ola));
    });
    sim::keyDown(cuenta + 5100, SDLK_ESCAPE);
    EXPECT_TRUE(jugar());
    EXPECT_EQ(nivel, 1);
    EXPECT_EQ(vidas, 3);
    EXPECT_EQ(Puntos, 6);
    EXPECT_EQ(esperasDesde(c.tickDespejado, cuenta + 5000), unir({1500}, repetir(1000, 5)));
    EXPECT_EQ(sonidosDesde(FIN_CUENTA, cuenta + 5000),
              (std::vector<std::string>{"avolver", "abeep", "abeep", "abeep", "abeep", "abeep"}));
    EXPECT_EQ(esc::sounds()[5].at, c.tickDespejado);
    // The cleared wave's tick goes on to move the new enemies and paint them.
    EXPECT_EQ(cuadrosDesde(cuenta + 5000).front(), cuenta + 5000);
}

INSTANTIATE_TEST_SUITE_P(Casos, OlaDespejada,
                         ::testing::Values(CasoOla{"none_left", 0, PRIMER_TICK},
                                           CasoOla{"second_explosion_frame_left", 10, PRIMER_TICK + 60},
                                           CasoOla{"first_explosion_frame_left", 9, PRIMER_TICK + 120}),
                         [](const ::testing::TestParamInfo<CasoOla> &i) { return std::string(i.param.nombre); });

// --- Determinism ----------------------------------------------------------------------------------------------------
// A game with some of everything: steering, shots, hits and lost lives, to its end or to Escape.
void guionMixto(Uint32 corrimiento)
{
    sim::tap(5100, SDLK_RIGHT);
    sim::tap(5200, SDLK_d);
    sim::keyDown(5300 + corrimiento, SDLK_d);
    sim::keyDown(5330 + corrimiento, SDLK_d, true);
    sim::keyUp(5350 + corrimiento, SDLK_d);
    sim::tap(5400, SDLK_UP);
    sim::tap(5700, SDLK_d);
    sim::tap(5900, SDLK_DOWN);
    sim::tap(6200, SDLK_s);
    for (Uint32 t = 6300; t < 20000; t += 170)
        sim::tap(t, SDLK_d);
    sim::tap(7000, SDLK_LEFT);
    sim::tap(8000, SDLK_UP);
    sim::tap(9000, SDLK_F4);
    sim::tap(9500, SDLK_DOWN);
    sim::keyDown(40000, SDLK_ESCAPE);
}

TEST_F(Bucle, IdenticalInputAtIdenticalTimesGivesIdenticalPictures)
{
    struct Partida {
        std::vector<esc::Picture> cuadros;
        std::vector<esc::Sound> sonidos;
        Sint32 puntos, vidas;
    };
    auto jugarGuion = [this](Uint32 corrimiento) {
        empezar();
        sim::limit(120000);
        guionMixto(corrimiento);
        jugar();
        return Partida{esc::pictures(), esc::sounds(), Puntos, vidas};
    };
    Partida a = jugarGuion(0), b = jugarGuion(0), c = jugarGuion(60);
    ASSERT_GT(a.cuadros.size(), 100u);
    ASSERT_EQ(a.cuadros.size(), b.cuadros.size());
    for (size_t i = 0; i < a.cuadros.size(); i++) {
        ASSERT_EQ(a.cuadros[i].at, b.cuadros[i].at) << "picture " << i;
        ASSERT_EQ(a.cuadros[i].hash, b.cuadros[i].hash) << "picture " << i << " at " << a.cuadros[i].at;
    }
    ASSERT_EQ(a.sonidos.size(), b.sonidos.size());
    for (size_t i = 0; i < a.sonidos.size(); i++)
        EXPECT_TRUE(a.sonidos[i].at == b.sonidos[i].at && a.sonidos[i].name == b.sonidos[i].name) << i;
    EXPECT_EQ(a.puntos, b.puntos);
    EXPECT_EQ(a.vidas, b.vidas);
    // The comparison can tell games apart: one key three ticks later is another game.
    bool distinta = a.cuadros.size() != c.cuadros.size();
    for (size_t i = 0; !distinta && i < a.cuadros.size(); i++)
        distinta = a.cuadros[i].hash != c.cuadros[i].hash;
    EXPECT_TRUE(distinta);
}

// --- The whole program: exit path --------------------------------------------------------------------------------------
struct CasoPrograma {
    const char *nombre;
    std::function<void()> guion;
    Uint32 fin;                     // clock when programa returns
};
void PrintTo(const CasoPrograma &c, std::ostream *os) { *os << c.nombre; }

class Programa : public ::testing::TestWithParam<CasoPrograma> {};

// The high-score screen takes 3000 ms and the key wait's first poll 100 more; a key released at 3500
// is answered at 3500 and a game started then counts down until 8500.
TEST_P(Programa, EscapeOrCloseTakesTheExitPathWithStatus0)
{
    fixture::WorkDir dir;
    // A table file of 68 zero bytes, which the run must leave as it was.
    std::ofstream("maxi.pun", std::ios::binary).write(std::string(68, '\0').data(), 68);
    fixture::resetGame();
    esc::record();
    sim::limit(60000);
    GetParam().guion();
    esc::CapturedStdout salida("salida.txt");
    bool cerrado = false;
    std::string antesDeEsperar;
    esc::everyWait([&](const esc::Delay &d) {
        if (d.ms == 400) {
            cerrado = SDL_WasInit(SDL_INIT_VIDEO) == 0;
            antesDeEsperar = salida.text();
        }
    });
    int estado = programa();
    std::string texto = salida.finish();

    EXPECT_EQ(estado, 0);
    const std::string linea = std::string("Fin_") + titulo + "\n";
    ASSERT_GE(texto.size(), linea.size());
    EXPECT_EQ(texto.substr(texto.size() - linea.size()), linea);
    EXPECT_EQ(texto.find("Fin_"), texto.size() - linea.size()) << "one exit line";
    EXPECT_EQ(std::string(titulo).rfind("VORN SDL2_2023_ ", 0), 0u);
    EXPECT_EQ(texto.substr(texto.size() - 2), "\n\n");
    // SDL is ended and the line printed before the last 400 ms.
    EXPECT_TRUE(cerrado);
    EXPECT_EQ(antesDeEsperar, texto);
    EXPECT_EQ(esc::delays().back().ms, 400u);
    EXPECT_EQ(sim::now(), GetParam().fin);
    std::ifstream f("maxi.pun", std::ios::binary);
    std::string tabla((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(tabla, std::string(68, '\0')) << "a quit game's score goes nowhere";
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Programa,
    ::testing::Values(CasoPrograma{"escape_at_key_wait", [] { sim::keyUp(3500, SDLK_ESCAPE); }, 3500 + 400},
                      CasoPrograma{"close_at_key_wait", [] { sim::quit(3500); }, 3500 + 400},
                      CasoPrograma{"escape_in_game",
                                   [] {
                                       sim::keyUp(3500, SDLK_RETURN);
                                       esc::at(9000, [] { Puntos = 5; });
                                       sim::keyDown(9100, SDLK_ESCAPE);
                                   },
                                   9100 + 400},
                      CasoPrograma{"close_in_game",
                                   [] {
                                       sim::keyUp(3500, SDLK_RETURN);
                                       esc::at(9000, [] { Puntos = 5; });
                                       sim::quit(9100);
                                   },
                                   9100 + 400}),
    [](const ::testing::TestParamInfo<CasoPrograma> &i) { return std::string(i.param.nombre); });

}  // namespace
