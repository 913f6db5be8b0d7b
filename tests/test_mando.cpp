// test_mando.cpp - game controllers, pause and mute in whole games and whole runs on the simulated clock.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "escenario.h"
#include "fixture.h"
#include "mando_virtual.h"

namespace
{

using Boton = SDL_GameControllerButton;
using Eje = SDL_GameControllerAxis;

// As in every game on this clock, the countdown ends at 5000 and ticks run at 5010, 5070, 5130 ...
const int PAUSA_X = 280, PAUSA_Y = 232; // "PAUSA", five 16-pixel cells centred in 640 x 480

// Pixels besides the word's cells unlike the picture `antes`, looked at every `paso` rows and columns.
int fueraDeLaPalabra(const std::vector<Uint32> &antes, int paso = 1)
{
    int n = 0;
    for (int y = 0; y < 480; y += paso)
        for (int x = 0; x < 640; x += paso)
            if ((x < PAUSA_X || x >= PAUSA_X + 80 || y < PAUSA_Y || y >= PAUSA_Y + 16) &&
                !esc::same(esc::pixel(x, y), esc::grabbed(antes, x, y)))
                n++;
    return n;
}

// Enemies parked far right and still, so nothing hits the ship or a shot while a test looks.
void apartar()
{
    for (int i = 0; i < NUM_ENEMIGOS; i++)
        enemigo[i] = Enemigo{2000, 64 * (i % 7) + 20, 0, 0, 1, 1, 16};
}

int disparosEnVuelo()
{
    int n = 0;
    for (const Disparo &d : disparo)
        n += d.activo;
    return n;
}

struct Mundo {
    Sint32 x, y, ix, iy, puntos, vidas, nivel;
    std::vector<Uint8> bytes; // shots and enemies as they lie in memory
    bool operator==(const Mundo &o) const
    {
        return x == o.x && y == o.y && ix == o.ix && iy == o.iy && puntos == o.puntos && vidas == o.vidas &&
               nivel == o.nivel && bytes == o.bytes;
    }
};
void PrintTo(const Mundo &m, std::ostream *os)
{
    *os << "ship " << m.x << "," << m.y << " step " << m.ix << "," << m.iy << " score " << m.puntos;
}
Mundo mundo()
{
    Mundo m{vornX, vornY, vornIX, vornIY, Puntos, vidas, nivel, {}};
    m.bytes.resize(sizeof disparo + sizeof enemigo);
    std::memcpy(m.bytes.data(), disparo, sizeof disparo);
    std::memcpy(m.bytes.data() + sizeof disparo, enemigo, sizeof enemigo);
    return m;
}

SDL_Event foco(Uint8 cual)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = cual;
    e.window.windowID = SDL_GetWindowID(window);
    return e;
}

std::vector<Uint32> sonidos(const char *nombre, Uint32 desde = 0, Uint32 hasta = 0xFFFFFFFFu)
{
    std::vector<Uint32> t;
    for (const esc::Sound &s : esc::sounds())
        if (s.name == nombre && s.at >= desde && s.at < hasta)
            t.push_back(s.at);
    return t;
}

// --- Games with the fixture pictures, the controller support started as the program starts it ---------
class Mandos : public ::testing::Test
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
        clean_up();
        dir.reset();
    }
    void SetUp() override
    {
        if (silencio)
            silenciar();
        empezar();
    }
    void TearDown() override
    {
        for (mando::Virtual &m : mandos)
            if (m.joy != nullptr)
                m.desenchufar();
        cerrarDesenchufados();
        if (completa != 0)
            screenFull(0);
        if (silencio)
            silenciar();
    }
    // The game closes what was pulled out, so the next game starts with only what is plugged in.
    static void cerrarDesenchufados()
    {
        SDL_Event e;
        SDL_PumpEvents();
        while (SDL_PollEvent(&e))
            mandoEnMenu(&e);
    }
    // A new game; the mute stays as it was, as it does from game to game.
    void empezar()
    {
        fixture::resetGame();
        cerrarDesenchufados();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        esc::installSounds();
        esc::record();
        esc::takeSounds();
        esc::fill(SDL_Color{0, 0, 0, 255});
        salir = false;
        sim::limit(120000);
    }
    bool jugar() { return jugarPartida(&salir, &completa); }
    mando::Virtual &enchufar()
    {
        mandos.emplace_back();
        mandos.back().enchufar();
        EXPECT_NE(mandos.back().joy, nullptr) << SDL_GetError();
        return mandos.back();
    }
    // A press now and its release `hold` ms later, on the simulated clock.
    static void pulsar(mando::Virtual &m, Boton b, Uint32 at, Uint32 hold = 30)
    {
        esc::at(at, [&m, b] { m.boton(b, true); });
        esc::at(at + hold, [&m, b] { m.boton(b, false); });
    }

    std::deque<mando::Virtual> mandos; // a deque: references stay good as controllers are added
    bool salir = false;
    char completa = 0;
};
std::unique_ptr<fixture::WorkDir> Mandos::dir;

// What one button or axis does in a game, seen 20 ms later, before the next tick moves anything.
struct CasoMando {
    const char *nombre;
    std::function<void(mando::Virtual &)> accion;
    Sint32 antesIX, antesIY; // the ship's step before
    Sint32 ix, iy;           // and after
    int disparos;            // shots fired (and shot sounds)
    char completa;           // the full-screen flag after
    bool sale;               // the game ends as with Escape
};
void PrintTo(const CasoMando &c, std::ostream *os)
{
    *os << c.nombre;
}

class BotonesEnJuego : public Mandos, public ::testing::WithParamInterface<CasoMando>
{
};

std::function<void(mando::Virtual &)> boton(Boton b)
{
    return [b](mando::Virtual &m) { m.boton(b, true); };
}
std::function<void(mando::Virtual &)> eje(Eje a, Sint16 v, Eje b = SDL_CONTROLLER_AXIS_INVALID, Sint16 w = 0)
{
    return [=](mando::Virtual &m) {
        m.eje(a, v);
        if (b != SDL_CONTROLLER_AXIS_INVALID)
            m.eje(b, w);
    };
}

// A trigger as the game reads it, 0 to 32767, from the full range of the virtual joystick's axis.
std::function<void(mando::Virtual &)> gatillo(Eje a, Sint16 v)
{
    return [=](mando::Virtual &m) { m.eje(a, (Sint16)(2 * v - 32767)); };
}

TEST_P(BotonesEnJuego, ActAsTheirKeys)
{
    const CasoMando &c = GetParam();
    mando::Virtual &m = enchufar();
    esc::at(5100, [&] {
        apartar();
        vornIX = c.antesIX;
        vornIY = c.antesIY;
        c.accion(m);
    });
    Mundo despues{};
    size_t cuadros = 0;
    esc::at(5120, [&] {
        despues = mundo();
        cuadros = esc::pictures().size();
    });
    sim::keyDown(5125, SDLK_ESCAPE);
    EXPECT_EQ(jugar(), true);
    if (c.sale) {
        EXPECT_LT(sim::now(), 5125u) << "ended before the key Escape";
        return;
    }
    EXPECT_EQ(despues.ix, c.ix);
    EXPECT_EQ(despues.iy, c.iy);
    EXPECT_EQ(disparosEnVuelo(), c.disparos);
    EXPECT_EQ(sonidos("adisparo").size(), (size_t)c.disparos);
    EXPECT_EQ(completa, c.completa);
    // Y repaints like F1: one picture more than the ticks give.
    std::vector<esc::Picture> p = esc::pictures();
    size_t entre = 0;
    for (size_t i = 0; i < cuadros; i++)
        entre += p[i].at >= 5100 && p[i].at < 5120;
    EXPECT_EQ(entre, c.completa != 0 ? 1u : 0u);
}

const Sint16 MAX = 32767, MIN = -32768;
INSTANTIATE_TEST_SUITE_P(
    Casos, BotonesEnJuego,
    ::testing::Values(
        CasoMando{"dpad_up", boton(SDL_CONTROLLER_BUTTON_DPAD_UP), 0, 0, 0, -5, 0, 0, false},
        CasoMando{"dpad_down", boton(SDL_CONTROLLER_BUTTON_DPAD_DOWN), 0, 0, 0, 5, 0, 0, false},
        CasoMando{"dpad_left", boton(SDL_CONTROLLER_BUTTON_DPAD_LEFT), 0, 0, -5, 0, 0, 0, false},
        CasoMando{"dpad_right_keeps_vertical", boton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), 0, 5, 5, 5, 0, 0, false},
        CasoMando{"stick_left", eje(SDL_CONTROLLER_AXIS_LEFTX, MIN), 0, 0, -5, 0, 0, 0, false},
        CasoMando{"stick_right", eje(SDL_CONTROLLER_AXIS_LEFTX, MAX), 0, 0, 5, 0, 0, 0, false},
        CasoMando{"stick_up", eje(SDL_CONTROLLER_AXIS_LEFTY, MIN), 0, 0, 0, -5, 0, 0, false},
        CasoMando{"stick_down", eje(SDL_CONTROLLER_AXIS_LEFTY, MAX), 0, 0, 0, 5, 0, 0, false},
        CasoMando{"stick_diagonal", eje(SDL_CONTROLLER_AXIS_LEFTX, MAX, SDL_CONTROLLER_AXIS_LEFTY, MIN), 0, 0, 5,
                  -5, 0, 0, false},
        CasoMando{"stick_just_past_half", eje(SDL_CONTROLLER_AXIS_LEFTX, 16385), 0, 0, 5, 0, 0, 0, false},
        CasoMando{"stick_at_half_does_nothing", eje(SDL_CONTROLLER_AXIS_LEFTX, 16384), 0, 0, 0, 0, 0, 0, false},
        CasoMando{"right_stick_does_nothing", eje(SDL_CONTROLLER_AXIS_RIGHTX, MAX), 0, 0, 0, 0, 0, 0, false},
        CasoMando{"a_fires", boton(SDL_CONTROLLER_BUTTON_A), 0, 0, 0, 0, 1, 0, false},
        CasoMando{"x_fires", boton(SDL_CONTROLLER_BUTTON_X), 0, 0, 0, 0, 1, 0, false},
        CasoMando{"right_trigger_fires", gatillo(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, MAX), 0, 0, 0, 0, 1, 0, false},
        CasoMando{"right_trigger_just_past_half", gatillo(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16386), 0, 0, 0, 0,
                  1, 0, false},
        CasoMando{"right_trigger_half_way_does_nothing", gatillo(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16000), 0, 0,
                  0, 0, 0, 0, false},
        CasoMando{"left_trigger_does_nothing", gatillo(SDL_CONTROLLER_AXIS_TRIGGERLEFT, MAX), 0, 0, 0, 0, 0, 0,
                  false},
        CasoMando{"b_stops", boton(SDL_CONTROLLER_BUTTON_B), 5, -5, 0, 0, 0, 0, false},
        CasoMando{"y_switches_full_screen", boton(SDL_CONTROLLER_BUTTON_Y), 0, 0, 0, 0, 0, 1, false},
        CasoMando{"back_quits", boton(SDL_CONTROLLER_BUTTON_BACK), 0, 0, 0, 0, 0, 0, true},
        CasoMando{"shoulders_do_nothing",
                  [](mando::Virtual &m) {
                      m.boton(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
                      m.boton(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
                      m.boton(SDL_CONTROLLER_BUTTON_GUIDE, true);
                      m.boton(SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
                  },
                  5, 5, 5, 5, 0, 0, false}),
    [](const ::testing::TestParamInfo<CasoMando> &i) { return std::string(i.param.nombre); });

// The three fire sources, held down (true) or let go.
struct FuenteFuego {
    const char *nombre;
    void (*poner)(mando::Virtual &, bool);
};
const FuenteFuego FUENTES[] = {
    {"A", [](mando::Virtual &m, bool p) { m.boton(SDL_CONTROLLER_BUTTON_A, p); }},
    {"X", [](mando::Virtual &m, bool p) { m.boton(SDL_CONTROLLER_BUTTON_X, p); }},
    // All the way and all the way back, as the game reads a trigger: 32767 and 0.
    {"right trigger",
     [](mando::Virtual &m, bool p) { m.eje(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, p ? 32767 : -32767); }},
};

// Held, a fire source repeats like a held key: the press fires, then 500 ms later, then every 40 ms;
// let go, it stops.
TEST_F(Mandos, HeldFireRepeatsAfter500msThenEvery40ms)
{
    for (const FuenteFuego &f : FUENTES) {
        SCOPED_TRACE(f.nombre);
        empezar();
        mando::Virtual &m = enchufar();
        esc::at(5090, apartar);
        esc::at(5100, [&] { f.poner(m, true); });
        esc::at(6100, [&] { f.poner(m, false); });
        sim::keyDown(6300, SDLK_ESCAPE);
        jugar();
        std::vector<Uint32> t = sonidos("adisparo");
        ASSERT_EQ(t.size(), 1u + 13u)
            << "the press, then 5600, 5640 ... 6080; none after the release at 6100";
        EXPECT_EQ(t[1] - t[0], 500u);
        for (size_t i = 2; i < t.size(); i++)
            EXPECT_EQ(t[i] - t[i - 1], 40u) << i;
        m.desenchufar();
    }
}

// Held through a lost life, the fire button fires once when play comes back and then repeats every
// 40 ms: the seconds of the death and the countdown are not made up for with a burst of shots.
TEST_F(Mandos, HeldThroughALostLifeFiresOnceThenRepeats)
{
    mando::Virtual &m = enchufar();
    esc::at(5090, apartar);
    esc::at(5100, [&] { m.boton(SDL_CONTROLLER_BUTTON_A, true); });
    esc::at(5300, esc::enemyOnShip);
    esc::at(12000, apartar); // the new wave, during its countdown
    sim::keyDown(17000, SDLK_ESCAPE);
    jugar();
    EXPECT_EQ(vidas, 2) << "the ship was hit";
    std::vector<Uint32> t = sonidos("adisparo", 5400);
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[1] - t[0], 40u) << "one shot at " << t[0] << ", then the repeats";
    EXPECT_EQ(t[2] - t[1], 40u);
}

// Held when the game ends and let go on the high-score screen, the fire button starts the next game
// let go: nothing fires by itself, and the first press fires.
TEST_F(Mandos, HeldAtGameOverAndLetGoBetweenGames)
{
    mando::Virtual &m = enchufar();
    esc::at(5090, [] {
        apartar();
        vidas = 1;
    });
    esc::at(5100, [&] { m.boton(SDL_CONTROLLER_BUTTON_A, true); });
    esc::at(5300, esc::enemyOnShip);
    EXPECT_FALSE(jugar()) << "the last life lost";
    // The table screen, then the key wait, which Start answers.
    const Uint32 fin = sim::now();
    esc::at(fin + 500, [&] { m.boton(SDL_CONTROLLER_BUTTON_A, false); });
    pulsar(m, SDL_CONTROLLER_BUTTON_START, fin + 3500, 50);
    puntuar(Puntos);
    EXPECT_EQ(waitQuit(), 0);
    const Uint32 inicio = sim::now();
    esc::at(inicio + 5090, apartar);
    esc::at(inicio + 5300, [&] { m.boton(SDL_CONTROLLER_BUTTON_A, true); });
    sim::keyDown(inicio + 5400, SDLK_ESCAPE);
    EXPECT_TRUE(jugar());
    EXPECT_EQ(sonidos("adisparo", inicio), std::vector<Uint32>{inicio + 5300});
}

// The stick sets the ship moving and, let back to the centre, stops it; centring a stick that set
// nothing moving stops nothing.
TEST_F(Mandos, StickMovesThenCentredStops)
{
    mando::Virtual &m = enchufar();
    Sint32 enMovimiento = 0, parado = 0;
    esc::at(5090, apartar);
    esc::at(5100, [&] { m.eje(SDL_CONTROLLER_AXIS_LEFTX, MAX); });
    esc::at(5400, [&] {
        enMovimiento = vornX;
        EXPECT_EQ(vornIX, 5);
        m.eje(SDL_CONTROLLER_AXIS_LEFTX, 12000); // on its way back: still moving
    });
    esc::at(5500, [&] {
        EXPECT_EQ(vornIX, 5);
        m.eje(SDL_CONTROLLER_AXIS_LEFTX, 3000); // near enough the centre
    });
    esc::at(5520, [&] {
        EXPECT_EQ(vornIX, 0);
        parado = vornX;
    });
    sim::tap(5600, SDLK_UP);
    esc::at(5700, [&] { m.eje(SDL_CONTROLLER_AXIS_LEFTX, 5000); });
    esc::at(5750, [&] { m.eje(SDL_CONTROLLER_AXIS_LEFTX, 0); });
    esc::at(5800, [&] { EXPECT_EQ(vornIY, -5) << "the stick did not set this moving"; });
    sim::keyDown(5900, SDLK_ESCAPE);
    jugar();
    EXPECT_GT(enMovimiento, VORN_INICIO_X);
    EXPECT_GT(parado, enMovimiento);
    EXPECT_EQ(vornX, parado);
}

// Plugged in during a game it drives the game at once; pulled out, the game goes on, and plugged in
// again it drives it again.
TEST_F(Mandos, PluggedInAndOutDuringAGame)
{
    mando::Virtual *m = nullptr;
    esc::at(5090, apartar);
    esc::at(5100, [&] { m = &enchufar(); });
    esc::at(5200, [&] { m->boton(SDL_CONTROLLER_BUTTON_A, true); });
    esc::at(5220, [&] {
        EXPECT_EQ(disparosEnVuelo(), 1);
        m->boton(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    });
    esc::at(5300, [&] {
        EXPECT_EQ(vornIY, 5);
        m->desenchufar();
    });
    size_t cuadros = 0;
    esc::at(5400, [&] { cuadros = esc::pictures().size(); });
    esc::at(5600, [&] {
        EXPECT_GT(esc::pictures().size(), cuadros + 2) << "the game goes on";
        EXPECT_EQ(sonidos("adisparo").size(), 1u) << "the held button does not repeat once pulled out";
        m = &enchufar();
    });
    esc::at(5700, [&] { m->boton(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true); });
    esc::at(5720, [&] { EXPECT_EQ(vornIX, -5); });
    sim::keyDown(5800, SDLK_ESCAPE);
    jugar();
}

// Two controllers at once both drive the ship; pulling one out leaves the other working.
TEST_F(Mandos, TwoControllersBothDrive)
{
    mando::Virtual &uno = enchufar();
    mando::Virtual &dos = enchufar();
    esc::at(5090, apartar);
    esc::at(5100, [&] {
        uno.boton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
        dos.boton(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    });
    esc::at(5120, [&] {
        EXPECT_EQ(vornIX, 5);
        EXPECT_EQ(vornIY, -5);
        dos.boton(SDL_CONTROLLER_BUTTON_A, true);
        uno.boton(SDL_CONTROLLER_BUTTON_A, true);
    });
    esc::at(5140, [&] {
        EXPECT_EQ(disparosEnVuelo(), 2);
        uno.desenchufar();
    });
    esc::at(5200, [&] { dos.boton(SDL_CONTROLLER_BUTTON_B, true); });
    esc::at(5220, [&] {
        EXPECT_EQ(vornIX, 0);
        EXPECT_EQ(vornIY, 0);
    });
    sim::keyDown(5300, SDLK_ESCAPE);
    jugar();
}

// --- Pause ---------------------------------------------------------------------------------------------
// A game with shots in flight and the ship moving, paused at `desde` by `pausa` for `largo` ms, or not
// at all, and ended once 40 pictures of play were shown. At 5320 the pause comes between the ticks of
// 5310 and 5370; at 5310 on the very pass whose tick is due, whose events come first.
struct Jugada {
    std::vector<uint64_t> cuadros;     // play pictures, the paused ones left out
    std::vector<esc::Picture> enPausa; // pictures shown while paused
    std::vector<std::string> sonidos;
    Mundo alPausar, alReanudar, final;
    Uint32 primeroTrasPausa = 0;
};

// The game's 640 x 480 (SDL's dummy driver keeps a larger surface once it has been full screen).
std::vector<SDL_Color> juego640()
{
    std::vector<SDL_Color> v;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            v.push_back(esc::pixel(x, y));
    return v;
}
bool iguales(const std::vector<SDL_Color> &a, const std::vector<SDL_Color> &b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (!esc::same(a[i], b[i]))
            return false;
    return a.size() == b.size();
}

enum Pausa { SIN_PAUSA, TECLA_P, BOTON_START, FOCO_PERDIDO };

class Pausas : public Mandos
{
  protected:
    Jugada jugarConPausa(Pausa pausa, Uint32 largo, Uint32 desde = 5320)
    {
        empezar();
        mando::Virtual &m = enchufar();
        sim::tap(5100, SDLK_RIGHT);
        sim::tap(5200, SDLK_d);
        sim::tap(5260, SDLK_d);
        sim::tap(5290, SDLK_UP);
        const Uint32 hasta = desde + largo;
        Jugada j;
        if (pausa == TECLA_P) {
            sim::tap(desde, SDLK_p);
            sim::tap(hasta, SDLK_p);
        } else if (pausa == BOTON_START) {
            pulsar(m, SDL_CONTROLLER_BUTTON_START, desde, 10);
            pulsar(m, SDL_CONTROLLER_BUTTON_START, hasta, 10);
        } else if (pausa == FOCO_PERDIDO) {
            sim::event(desde, foco(SDL_WINDOWEVENT_FOCUS_LOST));
            sim::event(desde + 5, foco(SDL_WINDOWEVENT_FOCUS_GAINED)); // does not resume
            sim::tap(hasta, SDLK_p);
        }
        esc::at(desde + 10, [&] { j.alPausar = mundo(); });
        esc::at(hasta, [&] { j.alReanudar = mundo(); });
        int vistos = 0;
        esc::onPresent([&] {
            Uint32 t = sim::now();
            if (pausa != SIN_PAUSA && t >= desde && t <= hasta) {
                j.enPausa.push_back({t, esc::screenHash()});
                return;
            }
            if (pausa != SIN_PAUSA && t > hasta && j.primeroTrasPausa == 0)
                j.primeroTrasPausa = t;
            j.cuadros.push_back(esc::screenHash());
            if (++vistos == 40) {
                SDL_Event e;
                SDL_zero(e);
                e.type = SDL_KEYDOWN;
                e.key.keysym.sym = SDLK_ESCAPE;
                SDL_PushEvent(&e);
            }
        });
        EXPECT_TRUE(jugar());
        j.final = mundo();
        for (const esc::Sound &s : esc::sounds())
            j.sonidos.push_back(s.name);
        esc::onPresent(nullptr);
        m.desenchufar();
        return j;
    }
};

// Paused for any length, by P, Start or the lost focus, the game goes on as if it had never stopped:
// the same pictures, sounds and world, but for the one picture with the word.
TEST_F(Pausas, ResumesExactlyWhereItStood)
{
    const Jugada sin = jugarConPausa(SIN_PAUSA, 0);
    ASSERT_EQ(sin.cuadros.size(), 40u);
    for (Uint32 desde : {5320u, 5310u}) {
        for (Pausa p : {TECLA_P, BOTON_START, FOCO_PERDIDO}) {
            for (Uint32 largo : {30u, 1000u, 65430u}) {
                SCOPED_TRACE(testing::Message()
                             << "pause " << p << " at " << desde << " for " << largo << " ms");
                const Jugada con = jugarConPausa(p, largo, desde);
                EXPECT_EQ(con.cuadros, sin.cuadros);
                EXPECT_EQ(con.sonidos, sin.sonidos);
                EXPECT_EQ(con.final, sin.final);
                EXPECT_EQ(con.alReanudar, con.alPausar) << "no tick while paused";
                ASSERT_EQ(con.enPausa.size(), 1u) << "one picture, with the word";
                EXPECT_EQ(con.primeroTrasPausa, desde + largo + 60) << "the tick after waits its full time";
            }
        }
    }
}

TEST_F(Pausas, ShowsTheWordOverTheStillPicture)
{
    std::vector<Uint32> antes;
    esc::at(5330, [&] { antes = esc::grab(); });
    sim::tap(5335, SDLK_p);
    int letras = -1, fuera = -1;
    esc::at(5400, [&] {
        letras = esc::textMismatches("PAUSA", PAUSA_X, PAUSA_Y);
        // Everything but the word is the picture as it stood.
        fuera = fueraDeLaPalabra(antes, 3);
    });
    sim::keyDown(5500, SDLK_ESCAPE);
    jugar();
    EXPECT_EQ(letras, 0);
    EXPECT_EQ(fuera, 0);
}

// A pause asked for during the countdown is read before the first tick paints: the word stands over
// the scene as the countdown showed it under its number, not over "--1--".
TEST_F(Pausas, RightAfterTheCountdownShowsTheSceneNotTheNumber)
{
    for (Pausa p : {TECLA_P, BOTON_START, FOCO_PERDIDO}) {
        SCOPED_TRACE(testing::Message() << "pause " << p);
        empezar();
        mando::Virtual &m = enchufar();
        cerrarDesenchufados(); // plugged in at the table screen, where the game opens it
        if (p == TECLA_P)
            sim::tap(4500, SDLK_p);
        else if (p == BOTON_START)
            pulsar(m, SDL_CONTROLLER_BUTTON_START, 4990, 30); // set at the countdown's end, read at 5010
        else
            sim::event(4500, foco(SDL_WINDOWEVENT_FOCUS_LOST));
        std::vector<Uint32> escena; // the countdown's last picture before its number is drawn
        esc::onPresent([&] {
            if (escena.empty() && sim::now() >= 4000)
                escena = esc::grab();
        });
        int letras = -1, fuera = -1;
        esc::at(5300, [&] {
            letras = esc::textMismatches("PAUSA", PAUSA_X, PAUSA_Y);
            fuera = fueraDeLaPalabra(escena);
        });
        sim::tap(5400, SDLK_p);
        sim::keyDown(5600, SDLK_ESCAPE);
        jugar();
        esc::onPresent(nullptr);
        m.desenchufar();
        EXPECT_EQ(letras, 0);
        EXPECT_EQ(fuera, 0) << "pixels besides the word unlike the scene";
    }
}

// A ship hit at the first tick after the pause breaks up over the scene, not over the word: the death
// animation draws over the last picture without clearing it.
TEST_F(Pausas, DeathRightAfterThePauseShowsNoWord)
{
    esc::at(5090, apartar);
    sim::tap(5320, SDLK_p);
    std::vector<SDL_Color> escena;
    esc::at(5315, [&] { escena = juego640(); });
    esc::at(5900, esc::enemyOnShip);
    sim::tap(6000, SDLK_p);
    int roto = -1;
    esc::onPresent([&] {
        if (roto < 0 && sim::now() > 6000) {
            roto = 0;
            for (int y = PAUSA_Y; y < PAUSA_Y + 16; y++)
                for (int x = PAUSA_X; x < PAUSA_X + 80; x++)
                    roto += !esc::same(esc::pixel(x, y), escena[(size_t)y * 640 + x]);
        }
    });
    sim::keyDown(6300, SDLK_ESCAPE); // answered once the animation and countdown are over
    jugar();
    EXPECT_EQ(vidas, 2) << "the ship was hit";
    EXPECT_EQ(roto, 0);
}

// While paused the keys of play do nothing; Escape, the close button and Back end the game at once, F1 and
// Y switch the screen and repaint it with the word, M mutes.
struct CasoFinPausa {
    const char *nombre;
    std::function<void(mando::Virtual &)> fin;
};
void PrintTo(const CasoFinPausa &c, std::ostream *os)
{
    *os << c.nombre;
}
class EnPausa : public Pausas, public ::testing::WithParamInterface<CasoFinPausa>
{
};

TEST_P(EnPausa, PlayWaitsScreenAndMuteWorkAndQuittingEnds)
{
    mando::Virtual &m = enchufar();
    esc::at(5090, apartar);
    sim::tap(5320, SDLK_p);
    Mundo quieto{};
    std::vector<SDL_Color> conPalabra;
    esc::at(5340, [&] {
        quieto = mundo();
        conPalabra = juego640();
    });
    for (SDL_Keycode k : {SDLK_d, SDLK_RIGHT, SDLK_s, SDLK_F4, SDLK_UP})
        sim::tap(5400, k);
    pulsar(m, SDL_CONTROLLER_BUTTON_A, 5450);
    pulsar(m, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 5450);
    sim::tap(5500, SDLK_F1);
    pulsar(m, SDL_CONTROLLER_BUTTON_Y, 5600);
    sim::tap(5700, SDLK_m);
    // Held, P and M do not switch back with every repeat.
    sim::keyDown(5710, SDLK_m, true);
    sim::keyDown(5720, SDLK_p, true);
    std::vector<Uint32> repintados;
    esc::onPresent([&] {
        if (sim::now() > 5340) {
            repintados.push_back(sim::now());
            EXPECT_TRUE(iguales(juego640(), conPalabra)) << "at " << sim::now();
        }
    });
    esc::at(5800, [&] { GetParam().fin(m); });
    EXPECT_TRUE(jugar());
    EXPECT_LE(sim::now(), 5820u) << "ends at the next pass";
    EXPECT_EQ(mundo(), quieto);
    EXPECT_TRUE(sonidos("adisparo").empty());
    EXPECT_EQ(completa, 0) << "switched twice";
    EXPECT_TRUE(silencio);
    EXPECT_EQ(Mix_Volume(-1, -1), 0);
    EXPECT_EQ(repintados, (std::vector<Uint32>{5500, 5600})) << "a repaint per switch, nothing once it ended";
}

// Held across a pause, the fire button's next shot comes 500 ms after the game resumes, as after a
// fresh press, not the moment it resumes.
TEST_F(Pausas, HeldFireWaitsItsFirstRepeatAfterResuming)
{
    mando::Virtual &m = enchufar();
    esc::at(5090, apartar);
    esc::at(5100, [&] { m.boton(SDL_CONTROLLER_BUTTON_A, true); });
    sim::tap(5200, SDLK_p);
    sim::tap(7000, SDLK_p);
    sim::keyDown(8000, SDLK_ESCAPE);
    jugar();
    std::vector<Uint32> quiero = {5100};
    for (Uint32 t = 7500; t < 8000; t += 40)
        quiero.push_back(t);
    EXPECT_EQ(sonidos("adisparo"), quiero);
}

// Held down in play, M and P switch once: M's key repeats do not switch the sound back and forth, and
// P's, still coming after the press that resumed the game, do not pause it again.
TEST_F(Pausas, HeldMAndPSwitchOnce)
{
    esc::at(5090, apartar);
    std::vector<bool> mudo;
    sim::keyDown(5100, SDLK_m);
    for (Uint32 t = 5600; t <= 5800; t += 40) {
        sim::keyDown(t, SDLK_m, true);
        esc::at(t + 5, [&] { mudo.push_back(silencio); });
    }
    sim::keyUp(5820, SDLK_m);
    sim::tap(6000, SDLK_p);
    sim::keyDown(6500, SDLK_p); // resumes, and is held
    for (Uint32 t = 7000; t <= 7200; t += 40)
        sim::keyDown(t, SDLK_p, true);
    sim::keyUp(7220, SDLK_p);
    sim::keyDown(7600, SDLK_ESCAPE);
    jugar();
    EXPECT_EQ(mudo, std::vector<bool>(6, true));
    EXPECT_TRUE(silencio);
    size_t jugados = 0; // pictures of play while P repeated and after: a tick every 60 ms from 6560
    for (const esc::Picture &p : esc::pictures())
        jugados += p.at >= 7010 && p.at < 7600;
    EXPECT_EQ(jugados, 10u);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, EnPausa,
    ::testing::Values(CasoFinPausa{"escape", [](mando::Virtual &) { sim::keyDown(sim::now(), SDLK_ESCAPE); }},
                      CasoFinPausa{"close", [](mando::Virtual &) { sim::quit(sim::now()); }},
                      CasoFinPausa{"back",
                                   [](mando::Virtual &m) { m.boton(SDL_CONTROLLER_BUTTON_BACK, true); }}),
    [](const ::testing::TestParamInfo<CasoFinPausa> &i) { return std::string(i.param.nombre); });

// --- Mute ----------------------------------------------------------------------------------------------
// M silences the sounds, in this game and the next, and M again brings them back; the pictures are
// those of the same game with sound.
TEST_F(Mandos, MuteSilencesTheRunAndKeepsThePictures)
{
    auto partida = [&](bool conM) {
        empezar();
        for (Uint32 t = 5100; t < 6000; t += 100)
            sim::tap(t, SDLK_d);
        if (conM) {
            sim::tap(5250, SDLK_m);
            esc::at(5260, [] { EXPECT_EQ(Mix_Volume(-1, -1), 0); });
            sim::tap(5650, SDLK_m);
            esc::at(5660, [] { EXPECT_EQ(Mix_Volume(-1, -1), MIX_MAX_VOLUME); });
        }
        sim::keyDown(6100, SDLK_ESCAPE);
        jugar();
        std::vector<uint64_t> h;
        for (const esc::Picture &p : esc::pictures())
            h.push_back(p.hash);
        return h;
    };
    const std::vector<uint64_t> conSonido = partida(false);
    EXPECT_EQ(sonidos("adisparo").size(), 9u);
    const std::vector<uint64_t> mudo = partida(true);
    EXPECT_EQ(sonidos("adisparo"), (std::vector<Uint32>{5100, 5200, 5700, 5800, 5900}));
    EXPECT_EQ(mudo, conSonido);
    EXPECT_FALSE(silencio);

    // Muted in one game, the next is silent from its countdown on.
    empezar();
    sim::tap(5100, SDLK_m);
    sim::keyDown(5200, SDLK_ESCAPE);
    jugar();
    empezar();
    sim::tap(5100, SDLK_d);
    sim::keyDown(5200, SDLK_ESCAPE);
    jugar();
    EXPECT_TRUE(esc::sounds().empty());
    EXPECT_EQ(disparosEnVuelo(), 1) << "the shot is fired all the same";
    EXPECT_EQ(Mix_Volume(-1, -1), 0);
}

// --- Whole runs of the program with the real data files ------------------------------------------------
bool color(int x, int y, Uint8 r, Uint8 g, Uint8 b)
{
    SDL_Color c = esc::pixel(x, y);
    return c.r == r && c.g == g && c.b == b;
}

bool cajaDeNombre()
{
    return color(260, 120, 0, 100, 0) && color(360, 139, 0, 100, 0) && color(259, 120, 0, 0, 0) &&
           color(361, 139, 0, 0, 0);
}

std::vector<Uint8> leerArchivo(const char *nombre)
{
    std::ifstream f(nombre, std::ios::binary);
    return std::vector<Uint8>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class Corridas : public ::testing::Test
{
  protected:
    fixture::WorkDir dir;
    void SetUp() override
    {
        fixture::resetGame();
        if (silencio)
            silenciar();
        esc::record();
        sim::limit(20 * 60 * 1000);
    }
    void TearDown() override { sim::reset(0); }
};

// Started with Start, played with A, the record's name picked with the pad and the stick, Back at
// the key wait: status 0 and the name in the file, all without a key.
TEST_F(Corridas, ControllerAloneStartsPlaysNamesTheRecordAndQuits)
{
    mando::Virtual m;
    int tablas = 0, cajas = 0;
    bool enJuego = false;
    std::vector<std::string> vistos; // the entry box's text as the script goes
    auto pulsarYSoltar = [&](Uint32 t, Boton b) {
        esc::at(t, [&m, b] { m.boton(b, true); });
        esc::at(t + 50, [&m, b] { m.boton(b, false); });
    };
    auto palanca = [&](Uint32 t, Eje a, Sint16 v) {
        esc::at(t, [&m, a, v] { m.eje(a, v); });
        esc::at(t + 50, [&m, a] { m.eje(a, 0); });
    };
    esc::at(1, [&] { m.enchufar(); }); // during the first screen, before the key wait
    // For a person to look at: VORN_CUADROS=dir keeps every picture of the name entry there as BMP.
    const char *cuadros = std::getenv("VORN_CUADROS");
    int guardados = 0;
    esc::onPresent([&] {
        if (cuadros != nullptr && cajas == 1 && tablas == 1) {
            std::string f = std::string(cuadros) + "/entrada-" + std::to_string(++guardados) + ".bmp";
            SDL_SaveBMP(screen, f.c_str());
        }
    });
    esc::everyWait([&](const esc::Delay &d) {
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || screen == nullptr)
            return;
        Uint32 t = sim::now();
        if (d.ms == 1800) {
            enJuego = false;
            tablas++;
            if (tablas == 1) {
                pulsarYSoltar(t + 200, SDL_CONTROLLER_BUTTON_START);
                esc::at(t + 300, [&] { enJuego = true; });
            } else {
                pulsarYSoltar(t + 200, SDL_CONTROLLER_BUTTON_BACK);
            }
        } else if (enJuego && d.ms == 10 && t % 300 == 0) {
            pulsarYSoltar(t, SDL_CONTROLLER_BUTTON_A);
        } else if (enJuego && cajaDeNombre()) {
            enJuego = false;
            cajas++;
            Uint32 s = t + 1100;
            pulsarYSoltar(s, SDL_CONTROLLER_BUTTON_DPAD_UP);  // B
            pulsarYSoltar(s += 200, SDL_CONTROLLER_BUTTON_A); // takes B
            for (int i = 0; i < 10; i++)                      // down: blank, 9, 8 ... 1
                pulsarYSoltar(s += 200, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
            pulsarYSoltar(s += 200, SDL_CONTROLLER_BUTTON_DPAD_RIGHT); // takes 1
            palanca(s += 200, SDL_CONTROLLER_AXIS_LEFTY, -32768);      // up: B
            palanca(s += 200, SDL_CONTROLLER_AXIS_LEFTX, 32767);       // takes B
            pulsarYSoltar(s += 200, SDL_CONTROLLER_BUTTON_B);          // erases it
            pulsarYSoltar(s += 200, SDL_CONTROLLER_BUTTON_START);      // ends the entry
        }
    });
    testing::internal::CaptureStdout();
    int estado = programa();
    std::string salida = testing::internal::GetCapturedStdout();
    EXPECT_EQ(estado, 0);
    EXPECT_NE(salida.find(std::string("Fin_") + titulo + "\n"), std::string::npos) << salida;
    EXPECT_EQ(tablas, 2);
    EXPECT_EQ(cajas, 1);
    EXPECT_GT(Puntos, 0) << "the script should score";
    std::vector<Uint8> quiero(68, 0);
    for (int i = 0; i < 4; i++)
        quiero[i] = (Uint8)((Uint32)Puntos >> (8 * i));
    quiero[20] = 'B';
    quiero[26] = '1';
    EXPECT_EQ(leerArchivo("maxi.pun"), quiero);
}

// Escape while paused ends the program with its exit line and status 0, the score going nowhere.
TEST_F(Corridas, EscapeWhilePausedEndsTheProgram)
{
    sim::keyUp(3500, SDLK_RETURN); // answered at the key wait: the game counts down to 8500
    sim::tap(9000, SDLK_p);
    sim::keyDown(12000, SDLK_ESCAPE);
    testing::internal::CaptureStdout();
    int estado = programa();
    std::string salida = testing::internal::GetCapturedStdout();
    EXPECT_EQ(estado, 0);
    const std::string linea = std::string("Fin_") + titulo + "\n";
    ASSERT_GE(salida.size(), linea.size());
    EXPECT_EQ(salida.substr(salida.size() - linea.size()), linea);
    EXPECT_EQ(sim::now(), 12000u + 400u);
    EXPECT_FALSE(std::filesystem::exists("maxi.pun"));
}

} // namespace
