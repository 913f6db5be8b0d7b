// test_waits.cpp - the long waits keep the event pump running: slices, their length, the queue's order, whole runs alike.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <SDL.h>
#include <dlfcn.h>

#include <functional>
#include <string>
#include <vector>

#include "escenario.h"
#include "fixture.h"

namespace {

// Every pump the game makes passes here on its way to SDL; a hook stands in for the desktop, which
// hands its events to SDL at a pump.
int pumps = 0;
std::function<void()> alBombear;

}  // namespace

extern "C" void SDL_PumpEvents(void)
{
    using Real = void (*)(void);
    static Real real = (Real)dlsym(RTLD_NEXT, "SDL_PumpEvents");
    pumps++;
    if (alBombear)
        alBombear();
    real();
}

namespace {

class Esperas : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::resetGame();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        PUMP_SLICE_MS = 10;
        pumps = 0;
        alBombear = nullptr;
    }
    void TearDown() override
    {
        PUMP_SLICE_MS = 0;
        alBombear = nullptr;
        sim::onDelay(nullptr);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
};

// A wait is cut into slices of at most PUMP_SLICE_MS with a pump after each, and lasts exactly as
// long as asked; without slices it is the one plain delay it always was.
TEST_F(Esperas, SlicesAddUpToTheWholeWaitWithAPumpAfterEach)
{
    struct {
        Uint32 slice, ms;
        std::vector<Uint32> delays;
    } casos[] = {
        {10, 0, {}},
        {10, 7, {7}},
        {10, 10, {10}},
        {10, 25, {10, 10, 5}},
        {10, 1000, std::vector<Uint32>(100, 10)},
        {0, 1000, {1000}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(testing::Message() << c.ms << " ms in slices of " << c.slice);
        sim::reset(123456);
        PUMP_SLICE_MS = c.slice;
        pumps = 0;
        std::vector<Uint32> vistos;
        sim::onDelay([&](Uint32 ms) { vistos.push_back(ms); });
        delay_pumping(c.ms);
        EXPECT_EQ(sim::now(), 123456 + c.ms);
        EXPECT_EQ(vistos, c.delays);
        EXPECT_EQ(pumps, c.slice == 0 ? 0 : (int)c.delays.size());
    }
}

// The clock wrapping round during a wait changes nothing.
TEST_F(Esperas, AWaitAcrossTheClocksWrapKeepsItsLength)
{
    sim::reset(0xFFFFFFFFu - 15);
    delay_pumping(100);
    EXPECT_EQ(sim::now(), 100u - 16);
    EXPECT_EQ(pumps, 10);
}

// The screens that wait for a key spend all of a player's idle time in the menu poll, so its sleep
// looks for a quit request only a few times a poll, not at every slice of the game's own waits.
TEST_F(Esperas, TheKeyWaitPumpsOnlyAFewTimesAPoll)
{
    sim::reset(0);
    sim::keyUp(2000, SDLK_a);
    EXPECT_EQ(waitQuit(), 0);
    const Uint32 sondeos = sim::now() / INKEY_MS;
    EXPECT_GE(sondeos, 20u);
    EXPECT_LE(pumps, (int)(5 * sondeos)) << "in " << sondeos << " polls of " << INKEY_MS << " ms";
}

// Events the desktop hands over at the pumps, and those that come in by themselves meanwhile, wait in
// the queue in the order they came, for the game to read after the wait.
TEST_F(Esperas, EventsPumpedDuringAWaitAreReadAfterItInOrder)
{
    std::vector<SDL_Keycode> llegadas;
    const SDL_Keycode teclas[] = {SDLK_a, SDLK_b, SDLK_c, SDLK_d};
    alBombear = [&] {
        if (pumps % 25 == 0 && pumps / 25 <= 4) {
            SDL_Event e;
            SDL_zero(e);
            e.type = SDL_KEYUP;
            e.key.keysym.sym = teclas[pumps / 25 - 1];
            SDL_PushEvent(&e);
            llegadas.push_back(e.key.keysym.sym);
        }
    };
    sim::keyUp(480, SDLK_x);     // scripted events arrive at the end of a slice
    sim::keyUp(520, SDLK_y);
    delay_pumping(1000);
    EXPECT_EQ(pumps, 100);
    std::vector<int> leidas;
    for (int codigo; (codigo = inkeyM()) != 0;)
        leidas.push_back(codigo);
    EXPECT_EQ(leidas, (std::vector<int>{'A', 'X', 'B', 'Y', 'C', 'D'}));
}

// One whole run of the program: the high-score screen, a game with keys pressed during the countdown
// and during the death animation, three lost lives, the name entry, the table again, Escape. What it
// presents, plays, prints and saves, and when, must not depend on the slices.
struct Corrida {
    std::vector<esc::Picture> cuadros;
    std::vector<esc::Sound> sonidos;
    std::string salida;
    std::vector<unsigned char> tabla;
    int estado = -1;
    int pumps = 0;
    Uint32 fin = 0;
};

Corrida correr(Uint32 slice, bool escapeEnCuenta = false)
{
    fixture::WorkDir dir;
    fixture::resetGame();
    PUMP_SLICE_MS = slice;
    pumps = 0;
    sim::limit(10 * 60 * 1000);
    esc::record();
    // Return starts the game after the first screen. Keys are scripted from the pictures, which come
    // at the same times either way: D at every fifth picture of the game, countdowns and death
    // animations included; once the game is over a name, and Escape at the table.
    sim::keyUp(3500, SDLK_RETURN);
    sim::keyDown(6500, SDLK_UP);
    if (escapeEnCuenta)
        sim::keyDown(4200, SDLK_ESCAPE);
    int cuadros = 0;
    bool terminada = false;
    esc::onPresent([&] {
        if (terminada)
            return;
        if (vidas == 0 && cuadros > 0) {
            terminada = true;
            sim::tap(sim::now() + 1500, SDLK_e);
            sim::tap(sim::now() + 1800, SDLK_RETURN);
            sim::keyUp(sim::now() + 8000, SDLK_ESCAPE);
        } else if (vidas > 0 && ++cuadros % 5 == 0) {
            sim::tap(sim::now(), SDLK_d);
        }
    });
    Corrida c;
    esc::CapturedStdout salida("salida.txt");
    c.estado = programa();
    c.salida = salida.finish();
    c.cuadros = esc::pictures();
    c.sonidos = esc::sounds();
    c.pumps = pumps;
    c.fin = sim::now();
    FILE *f = fopen("maxi.pun", "rb");
    if (f != nullptr) {
        unsigned char b[100];
        size_t n = fread(b, 1, sizeof b, f);
        c.tabla.assign(b, b + n);
        fclose(f);
    }
    sim::onDelay(nullptr);
    PUMP_SLICE_MS = 0;
    return c;
}

TEST(EsperasEnUnaCorrida, TheRunIsTheSameWithAndWithoutSlices)
{
    Corrida entera = correr(0);
    Corrida troceada = correr(10);
    ASSERT_EQ(entera.estado, 0);
    // The run went through the waits this is about.
    int muertes = 0, pitidos = 0;
    for (const esc::Sound &s : entera.sonidos) {
        muertes += s.name == "amuerte";
        pitidos += s.name == "abeep";
    }
    EXPECT_EQ(muertes, 3);
    EXPECT_GE(pitidos, 15); // five per countdown: the first wave and every lost life or cleared one
    EXPECT_EQ(entera.tabla.size(), 68u);

    EXPECT_EQ(troceada.estado, entera.estado);
    EXPECT_EQ(troceada.salida, entera.salida);
    EXPECT_EQ(troceada.fin, entera.fin);
    EXPECT_EQ(troceada.tabla, entera.tabla);
    ASSERT_EQ(troceada.cuadros.size(), entera.cuadros.size());
    for (size_t i = 0; i < entera.cuadros.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(troceada.cuadros[i].at, entera.cuadros[i].at);
        ASSERT_EQ(troceada.cuadros[i].hash, entera.cuadros[i].hash);
    }
    ASSERT_EQ(troceada.sonidos.size(), entera.sonidos.size());
    for (size_t i = 0; i < entera.sonidos.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(troceada.sonidos[i].at, entera.sonidos[i].at);
        EXPECT_EQ(troceada.sonidos[i].name, entera.sonidos[i].name);
    }
    // Escape in the countdown still takes effect only after it.
    Corrida cortada = correr(0, true), cortadaTroceada = correr(10, true);
    EXPECT_EQ(cortada.estado, 0);
    EXPECT_GT(cortada.fin, 3500u + 5000u);
    EXPECT_EQ(cortadaTroceada.fin, cortada.fin);
    EXPECT_EQ(cortadaTroceada.salida, cortada.salida);
    ASSERT_EQ(cortadaTroceada.cuadros.size(), cortada.cuadros.size());
    for (size_t i = 0; i < cortada.cuadros.size(); i++) {
        EXPECT_EQ(cortadaTroceada.cuadros[i].at, cortada.cuadros[i].at);
        EXPECT_EQ(cortadaTroceada.cuadros[i].hash, cortada.cuadros[i].hash);
    }

    // Pumps over the whole run, per simulated second: the menus' own polls pump ten times a second.
    std::printf("pumps: %d without slices, %d with 10 ms slices, over %.1f simulated seconds\n", entera.pumps,
                troceada.pumps, entera.fin / 1000.0);
    EXPECT_GT(troceada.pumps, entera.pumps);
}

}  // namespace
