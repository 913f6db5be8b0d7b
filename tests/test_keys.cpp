// test_keys.cpp - the menu key poll, the wait for a key, the name entry box and TrueType text.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

// The dummy window gives a real `screen`; the font comes straight from the data directory.
class Entorno : public testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(init(640, 480), 1) << SDL_GetError();
        ASSERT_EQ(load_files(nullptr, nullptr, VORN_DATA_DIR "/tirel.ttf"), 1);
    }
};
testing::Environment *const entorno = testing::AddGlobalTestEnvironment(new Entorno);

SDL_Color leer(int x, int y)
{
    int bpp = screen->format->BytesPerPixel;
    Uint32 v = 0;
    std::memcpy(&v, static_cast<Uint8 *>(screen->pixels) + y * screen->pitch + x * bpp, bpp);
    SDL_Color c = {0, 0, 0, 255};
    SDL_GetRGB(v, screen->format, &c.r, &c.g, &c.b);
    return c;
}

bool igual(SDL_Color a, SDL_Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

std::vector<Uint8> foto()
{
    const Uint8 *p = static_cast<const Uint8 *>(screen->pixels);
    return std::vector<Uint8>(p, p + (size_t)screen->pitch * screen->h);
}

const SDL_Color ROJO = {255, 0, 0, 255}, VERDE_CAJA = {0, 100, 0, 255}, BLANCO = {255, 255, 255, 255};

class Teclado : public testing::Test {
protected:
    void SetUp() override
    {
        fixture::resetGame();
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        sim::reset(0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
};

// --- inkeyM ----------------------------------------------------------------------------------------

TEST_F(Teclado, InkeyWithNothingWaitingSleeps100msAndAnswers0)
{
    EXPECT_EQ(inkeyM(), 0);
    EXPECT_EQ(sim::now(), 100u);
}

// The sleep comes before the poll: a release made during it is answered by the same call.
TEST_F(Teclado, InkeySleepsBeforeLookingAtTheQueue)
{
    sim::keyUp(60, SDLK_q);
    sim::keyUp(160, SDLK_w);
    EXPECT_EQ(inkeyM(), 'Q');
    EXPECT_EQ(inkeyM(), 'W');
    EXPECT_EQ(inkeyM(), 0);
}

TEST_F(Teclado, InkeyCodesOfReleasedKeys)
{
    struct {
        SDL_Keycode tecla;
        int codigo;
    } casos[] = {
        {SDLK_a, 'A'},         {SDLK_z, 'Z'},           {SDLK_BACKQUOTE, 96},  // just below 'a'
        {'{', 123},            {SDLK_RETURN, 13},       {SDLK_BACKSPACE, 8},
        {SDLK_TAB, 9},         {SDLK_SPACE, 32},        {SDLK_0, 48},
        {SDLK_9, 57},          {SDLK_ESCAPE, 27},       {SDLK_RIGHT, SDLK_RIGHT},
        {SDLK_LSHIFT, SDLK_LSHIFT}, {SDLK_F1, SDLK_F1},
    };
    for (const auto &c : casos) {
        sim::keyUp(sim::now(), c.tecla);
        EXPECT_EQ(inkeyM(), c.codigo) << "key " << c.tecla;
    }
}

TEST_F(Teclado, InkeyWindowCloseIs27)
{
    sim::quit(0);
    EXPECT_EQ(inkeyM(), 27);
}

// A held key (auto-repeats included) answers nothing until it is let go, then once.
TEST_F(Teclado, InkeyAnswersAHeldKeyOnceOnRelease)
{
    sim::keyDown(0, SDLK_a);
    sim::keyDown(150, SDLK_a, true);
    sim::keyDown(250, SDLK_a, true);
    sim::keyUp(350, SDLK_a);
    std::vector<int> codigos;
    for (int i = 0; i < 6; i++)
        codigos.push_back(inkeyM());
    EXPECT_EQ(codigos, (std::vector<int>{0, 0, 0, 'A', 0, 0}));
}

// One call drops what comes before the first release and leaves what follows it queued.
TEST_F(Teclado, InkeyDropsOtherEventsAndAnswersOneReleaseACall)
{
    SDL_Event raton;
    SDL_zero(raton);
    raton.type = SDL_MOUSEMOTION;
    sim::keyDown(0, SDLK_b);
    sim::event(0, raton);
    sim::keyUp(0, SDLK_b);
    sim::keyUp(0, SDLK_c);
    EXPECT_EQ(inkeyM(), 'B');
    EXPECT_EQ(inkeyM(), 'C');
    EXPECT_EQ(inkeyM(), 0);
}

// --- waitQuit --------------------------------------------------------------------------------------

// Whatever is released before the queue has fallen quiet is swallowed, Escape included; the first
// release after that decides. (A close is never swallowed: see test_cierre.cpp.)
TEST_F(Teclado, WaitQuitDrainsThenAnswersTheNextKey)
{
    struct {
        const char *nombre;
        bool cerrar;
        SDL_Keycode tecla;
        int resultado;
    } casos[] = {
        {"Escape", false, SDLK_ESCAPE, 1},
        {"close", true, 0, 1},
        {"Return", false, SDLK_RETURN, 0},
        {"F1", false, SDLK_F1, 0},
        {"letter", false, SDLK_x, 0},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        SetUp();
        // Queued before the call and arriving during the drain: all swallowed.
        sim::keyUp(0, SDLK_ESCAPE);
        sim::keyUp(150, SDLK_RETURN);
        sim::keyUp(250, SDLK_ESCAPE);
        // The drain ends with the empty poll at 500; this release comes after it.
        if (c.cerrar)
            sim::quit(650);
        else
            sim::keyUp(650, c.tecla);
        EXPECT_EQ(waitQuit(), c.resultado);
        EXPECT_EQ(sim::now(), 700u);
    }
}

// The drain takes at least one poll: a release made during that first 100 ms is swallowed.
TEST_F(Teclado, WaitQuitSwallowsAReleaseDuringTheFirstPoll)
{
    sim::keyUp(50, SDLK_ESCAPE);
    sim::keyUp(350, SDLK_RETURN);
    EXPECT_EQ(waitQuit(), 0);
    EXPECT_EQ(sim::now(), 400u);
}

// --- inputc ----------------------------------------------------------------------------------------

const int CX = 260, CY = 120;   // where the high-score screen puts the box

SDL_Keycode teclaDe(char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + SDLK_a : c; }

// Schedules a tap for each character, 200 ms apart; returns the time after the last one.
Uint32 teclear(Uint32 t, const std::string &texto)
{
    for (char c : texto) {
        sim::tap(t, teclaDe(c));
        t += 200;
    }
    return t;
}

// The box covers columns x..x+100 and rows y..y+19 and nothing more; inside it only the box's green
// and the white text appear, the text within the rectangle the font gives it at the box's corner.
void comprobarCaja(const std::string &texto)
{
    int w = 0, h = 0;
    if (!texto.empty())
        TTF_SizeText(font, texto.c_str(), &w, &h);
    int blancos = 0;
    for (int y = CY - 1; y <= CY + 21; y++)
        for (int x = CX - 1; x <= CX + 101; x++) {
            SDL_Color c = leer(x, y);
            bool dentro = x >= CX && x <= CX + 100 && y >= CY && y < CY + 20;
            bool enTexto = x >= CX && x < CX + w && y >= CY && y < CY + h;
            if (!dentro) {
                ASSERT_TRUE(igual(c, ROJO) || (enTexto && igual(c, BLANCO)))
                    << "outside the box at " << x << "," << y;
                continue;
            }
            if (igual(c, BLANCO)) {
                blancos++;
                ASSERT_TRUE(enTexto) << "text pixel at " << x << "," << y;
            } else {
                ASSERT_TRUE(igual(c, VERDE_CAJA)) << "box pixel at " << x << "," << y;
            }
        }
    if (texto.empty())
        EXPECT_EQ(blancos, 0);
    else
        EXPECT_GT(blancos, 0);
}

class Entrada : public Teclado {
protected:
    std::string entrar()
    {
        cls(255, 0, 0);
        const char *r = inputc(CX, CY);
        return std::string(r);
    }
};

// The first second of polls throws keys away; typing starts after it.
TEST_F(Entrada, TypedLettersComeBackAsCapitals)
{
    struct {
        const char *nombre;
        std::string teclas;       // typed from 1100 ms on; '\r' Return, '\b' Backspace
        std::string resultado;
    } casos[] = {
        {"letters and digit", "AB1\r", "AB1"},
        {"Return at once", "\r", ""},
        {"Backspace on empty entry", "\b\r", ""},
        {"Backspace removes the last", "AB\bC\r", "AC"},
        {"seven letters keep six", "ABCDEFG\r", "ABCDEF"},
        {"Backspace after the limit removes the sixth", "ABCDEFG\bX\r", "ABCDEX"},
        {"blank", "A B\r", "A B"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        SetUp();
        teclear(1100, c.teclas);
        EXPECT_EQ(entrar(), c.resultado);
        comprobarCaja(c.resultado);
        EXPECT_TRUE(igual(ColorDefault, BLANCO));
    }
}

// Escape and the close button end the entry like Return, keeping the text; keys queued behind
// them stay for whoever reads next.
TEST_F(Entrada, EscapeAndCloseEndTheEntryWithTheTextSoFar)
{
    for (bool cerrar : {false, true}) {
        SCOPED_TRACE(cerrar ? "close" : "Escape");
        SetUp();
        Uint32 t = teclear(1100, "XY");
        if (cerrar)
            sim::quit(t);
        else
            sim::tap(t, SDLK_ESCAPE);
        sim::keyUp(t + 50, SDLK_z);
        EXPECT_EQ(entrar(), "XY");
        comprobarCaja("XY");
        EXPECT_EQ(inkeyM(), 'Z');
    }
}

// Keys let go before the box opens, or during its first second, are thrown away, one per poll for
// ten polls: an eleventh release queued beforehand survives the flush and is typed.
TEST_F(Entrada, TheFirstTenPollsAreThrownAway)
{
    sim::tap(400, SDLK_x);          // made during the first second: lost
    sim::tap(920, SDLK_l);          // released at 950, answered by the tenth poll: lost
    sim::tap(1020, SDLK_m);         // released at 1050: typed
    sim::tap(1300, SDLK_RETURN);
    EXPECT_EQ(entrar(), "M");

    struct {
        const char *nombre;
        int antes;              // releases queued before the box opens
        bool cierre;            // and then a window close
        std::string resultado;
    } casos[] = {
        {"eleven releases queued: the last survives", 11, false, "K"},
        {"ten releases and a close queued: the close survives", 10, true, ""},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        SetUp();
        for (int i = 0; i < c.antes; i++)
            sim::keyUp(0, SDLK_a + i);
        if (c.cierre)
            sim::quit(0);
        sim::tap(1300, SDLK_RETURN);
        EXPECT_EQ(entrar(), c.resultado);
    }
}

// Code 10 is added like any character, drawn, and then ends the entry.
TEST_F(Entrada, Code10EndsTheEntryAfterDrawingIt)
{
    teclear(1100, "AB");
    sim::keyUp(1600, 10);
    sim::keyUp(1700, SDLK_c);
    sim::tap(1800, SDLK_RETURN);
    EXPECT_EQ(entrar(), "AB\n");
    EXPECT_EQ(inkeyM(), 'C');
}

// Keys that are no character (their codes carry SDL's scancode mask) add nothing; every other code
// adds its low byte, Latin-1 letters included. Shift held around a letter leaves just the capital.
TEST_F(Entrada, OnlyKeysWithACharacterAddToTheName)
{
    struct {
        const char *nombre;
        std::vector<SDL_Keycode> teclas; // tapped 200 ms apart from 1100 ms on, then Return
        std::string resultado;
    } casos[] = {
        {"arrows", {SDLK_RIGHT, SDLK_a, SDLK_UP, SDLK_LEFT, SDLK_DOWN}, "A"},
        {"modifiers", {SDLK_LSHIFT, SDLK_RSHIFT, SDLK_LCTRL, SDLK_RALT, SDLK_LGUI, SDLK_n}, "N"},
        {"function and lock keys", {SDLK_F1, SDLK_F12, SDLK_CAPSLOCK, SDLK_NUMLOCKCLEAR, SDLK_b}, "B"},
        {"keypad keys and others", {SDLK_KP_1, SDLK_HOME, SDLK_PRINTSCREEN, SDLK_c}, "C"},
        {"six characters around them",
         {SDLK_a, SDLK_LSHIFT, SDLK_b, SDLK_c, SDLK_F2, SDLK_d, SDLK_e, SDLK_f, SDLK_RIGHT, SDLK_g},
         "ABCDEF"},
        {"Latin-1 and blank", {0xF1, SDLK_SPACE, 0xE7}, "\xF1 \xE7"},
        {"digit", {SDLK_7}, "7"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        SetUp();
        Uint32 t = 1100;
        for (SDL_Keycode k : c.teclas) {
            sim::tap(t, k);
            t += 200;
        }
        sim::tap(t, SDLK_RETURN);
        EXPECT_EQ(entrar(), c.resultado);
        comprobarCaja(c.resultado);
    }

    SetUp();
    sim::keyDown(1100, SDLK_LSHIFT);
    sim::tap(1200, SDLK_a);
    sim::keyUp(1400, SDLK_LSHIFT);
    sim::tap(1600, SDLK_n);
    sim::tap(1800, SDLK_a);
    sim::tap(2000, SDLK_RETURN);
    EXPECT_EQ(entrar(), "ANA");
}

// The empty box is on screen before the first poll: drawn and presented when the call begins.
TEST_F(Entrada, TheEmptyBoxIsDrawnFirst)
{
    bool visto = false;
    sim::onDelay([&](Uint32) {
        if (!visto) {
            visto = true;
            comprobarCaja("");
        }
    });
    sim::tap(1100, SDLK_RETURN);
    EXPECT_EQ(entrar(), "");
    EXPECT_TRUE(visto);
}

// Every key that may change the entry repaints the whole box and the text; 0, Return, Escape and
// close repaint nothing. A stray pixel painted into the box shows which happened.
TEST_F(Entrada, TheBoxIsRepaintedAfterEveryKeyThatMayChangeTheEntry)
{
    const int MX = CX + 95, MY = CY + 15;   // far from the text's start
    struct {
        const char *nombre;
        std::string antes;      // typed from 1100 ms on
        SDL_Keycode tecla;      // 0: the window's close button
        bool repinta;
    } casos[] = {
        {"letter", "A", SDLK_b, true},
        {"Backspace", "A", SDLK_BACKSPACE, true},
        {"Backspace on empty", "", SDLK_BACKSPACE, true},
        {"seventh letter", "ABCDEF", SDLK_g, true},
        {"Return", "A", SDLK_RETURN, false},
        {"Escape", "A", SDLK_ESCAPE, false},
        {"close", "A", 0, false},
        {"Shift", "A", SDLK_LSHIFT, false},
        {"arrow", "A", SDLK_LEFT, false},
        {"Latin-1 letter", "A", 0xF1, true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        SetUp();
        Uint32 t = teclear(1100, c.antes);
        Uint32 marca = t + 100;
        sim::onDelay([&](Uint32) {
            if (sim::now() == marca)
                putpixel(MX, MY, ROJO);
        });
        if (c.tecla == 0)
            sim::quit(t + 300);
        else
            sim::tap(t + 300, c.tecla);
        sim::tap(t + 700, SDLK_RETURN);
        entrar();
        EXPECT_EQ(igual(leer(MX, MY), ROJO), !c.repinta);
    }
}

// --- TrueType text ---------------------------------------------------------------------------------

class Texto : public Teclado {
protected:
    void SetUp() override
    {
        Teclado::SetUp();
        cls(0, 0, 0);
    }
    std::vector<Uint8> dibujado(void (*dibujo)())
    {
        cls(0, 0, 0);
        dibujo();
        return foto();
    }
};

// The text's pixels are exactly the current colour, with the text's top-left corner at (x, y).
TEST_F(Texto, PrintcDrawsInTheCurrentColourAtItsCorner)
{
    setcolor(255, 0, 100);
    printc(20, 30, "HOLA");
    int w = 0, h = 0;
    TTF_SizeText(font, "HOLA", &w, &h);
    int n = 0, minX = 640, minY = 480;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            SDL_Color c = leer(x, y);
            if (igual(c, SDL_Color{0, 0, 0, 255}))
                continue;
            n++;
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            ASSERT_TRUE(igual(c, SDL_Color{255, 0, 100, 255})) << x << "," << y;
            ASSERT_TRUE(x >= 20 && x < 20 + w && y >= 30 && y < 30 + h) << x << "," << y;
        }
    EXPECT_GT(n, 0);
    EXPECT_LT(minX, 20 + 4);    // the first glyph starts at the corner, not further right
    EXPECT_LT(minY, 30 + h / 2);
}

// The game never sets the colour's fourth byte (it starts at 0): the text must still be opaque.
TEST_F(Texto, TheColoursFourthBytePlaysNoPart)
{
    std::vector<Uint8> opaco = dibujado([] {
        ColorDefault = SDL_Color{255, 255, 255, 255};
        printc(20, 30, "AB");
    });
    std::vector<Uint8> sinAlfa = dibujado([] {
        ColorDefault = SDL_Color{255, 255, 255, 0};
        printc(20, 30, "AB");
    });
    EXPECT_TRUE(opaco == sinAlfa);
}

TEST_F(Texto, NumbersAndCharactersDrawLikeTheirText)
{
    struct {
        const char *nombre;
        void (*dibujo)();
        void (*comoTexto)();
    } casos[] = {
        {"printn -42", [] { printn(40, 50, -42); }, [] { printc(40, 50, "-42"); }},
        {"printn 0", [] { printn(40, 50, 0); }, [] { printc(40, 50, "0"); }},
        {"printn lowest", [] { printn(40, 50, -2147483647L - 1); }, [] { printc(40, 50, "-2147483648"); }},
        {"printn low 32 bits", [] { printn(40, 50, 0x100000000L + 42); }, [] { printc(40, 50, "42"); }},
        {"impri letter", [] { impri(40, 50, 'W'); }, [] { printc(40, 50, "W"); }},
        {"impri Latin-1", [] { impri(40, 50, (char)0xD1); }, [] { printc(40, 50, "\xD1"); }},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        setcolor(255, 255, 0);
        std::vector<Uint8> a = dibujado(c.dibujo), b = dibujado(c.comoTexto);
        EXPECT_TRUE(a == b);
        EXPECT_FALSE(a == dibujado([] {}));
    }
    // The minus sign is really there.
    EXPECT_FALSE(dibujado([] { printn(40, 50, -42); }) == dibujado([] { printc(40, 50, "42"); }));
}

TEST_F(Texto, EmptyTextAndCharacterZeroDrawNothing)
{
    cls(10, 20, 30);
    std::vector<Uint8> antes = foto();
    setcolor(255, 255, 255);
    impri(40, 50, 0);
    printc(40, 50, "");
    EXPECT_TRUE(foto() == antes);
}

}  // namespace
