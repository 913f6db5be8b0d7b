// test_scene.cpp - the scene's pictures and what drawing them advances: shots, ship frames, explosions, status line, countdown, death, tile font.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "escenario.h"
#include "fixture.h"

namespace {

const SDL_Color ROJO = {255, 0, 0, 255};

class Escena : public ::testing::Test {
protected:
    static std::unique_ptr<fixture::WorkDir> dir;
    static void SetUpTestSuite()
    {
        // The scene needs no TrueType font.
        ASSERT_NO_FATAL_FAILURE(esc::openWithFixturePictures(dir));
        ASSERT_NE(dots, nullptr);
    }
    static void TearDownTestSuite()
    {
        clean_up();
        dir.reset();
    }
    void SetUp() override
    {
        fixture::resetGame();
        esc::installSounds();
        esc::record();
        esc::takeSounds();
        // Ship and enemies where a case does not look unless it places them.
        vornX = 10;
        vornY = 400;
        esc::fill(ROJO);
    }
    // Window pixels above row `alto` that do not show the background, its keyed block left out.
    static int fondoCambiado(int alto = 480)
    {
        return esc::underMismatches(0, 0, 600, alto) + esc::underMismatches(620, 0, 20, alto) +
               esc::underMismatches(600, 10, 20, alto - 10);
    }
};
std::unique_ptr<fixture::WorkDir> Escena::dir;

// --- Shots -----------------------------------------------------------------------------------------------
struct CasoDisparo {
    Sint32 x;
    Uint8 activo;
    Sint32 xDespues;
    Uint8 activoDespues;
    bool dibujado;          // its sprite shows at the new position (cut at the window's edge)
};

class Disparos : public Escena, public ::testing::WithParamInterface<CasoDisparo> {};

TEST_P(Disparos, EveryPictureMovesAndRetiresPast640)
{
    const CasoDisparo c = GetParam();
    disparo[3] = Disparo{c.x, 100, c.activo, 16};
    printPanta();
    EXPECT_EQ(disparo[3].x, c.xDespues);
    EXPECT_EQ(disparo[3].activo, c.activoDespues);
    if (c.dibujado)
        EXPECT_EQ(esc::sheetMismatches(32, 372, 32, 4, c.xDespues, 100), 0);
    else
        EXPECT_EQ(esc::underMismatches(0, 100, 640, 4), 0);
    EXPECT_EQ(esc::pictures().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Disparos,
    ::testing::Values(CasoDisparo{300, 1, 316, 1, true}, CasoDisparo{620, 1, 636, 1, true},
                      CasoDisparo{624, 1, 640, 1, false},     // at 640 it still flies
                      CasoDisparo{630, 1, 646, 0, false},     // past 640: retired, drawn off the field
                      CasoDisparo{-20, 1, -4, 1, true},       // cut at the left edge
                      CasoDisparo{300, 0, 300, 0, false},     // free slot
                      CasoDisparo{300, 2, 300, 2, false}));   // only exactly 1 flies here

TEST_F(Escena, ShotAt640IsRetiredByTheNextPicture)
{
    disparo[0] = Disparo{624, 100, 1, 16};
    printPanta();
    EXPECT_EQ(disparo[0].activo, 1);
    printPanta();
    EXPECT_EQ(disparo[0].x, 656);
    EXPECT_EQ(disparo[0].activo, 0);
    printPanta();
    EXPECT_EQ(disparo[0].x, 656) << "a retired shot does not move";
}

// --- Ship --------------------------------------------------------------------------------------------------
TEST_F(Escena, ShipFramesAlternateFromFrameA)
{
    vornX = 200;
    vornY = 150;
    const int frames[] = {0, 48, 0, 48, 0};
    for (int i = 0; i < 5; i++) {
        printPanta();
        EXPECT_EQ(esc::sheetMismatches(frames[i], 348, 48, 24, 200, 150), 0) << "picture " << i;
        EXPECT_EQ(vornE, i % 2 == 0 ? 1 : 0);
    }
    Repaint();
    EXPECT_EQ(esc::sheetMismatches(48, 348, 48, 24, 200, 150), 0) << "Repaint is one more picture";
}

// --- Enemies and explosions -----------------------------------------------------------------------------------
struct CasoEnemigo {
    const char *nombre;
    Sint32 x, estado, tipo;
    int hojaX, hojaY;               // sheet rectangle drawn, hojaX < 0 for nothing
    Sint32 estadoDespues;
};
void PrintTo(const CasoEnemigo &c, std::ostream *os) { *os << c.nombre; }

class Enemigos : public Escena, public ::testing::WithParamInterface<CasoEnemigo> {};

TEST_P(Enemigos, DrawnByStateAndKind)
{
    const CasoEnemigo c = GetParam();
    enemigo[5] = Enemigo{c.x, 200, 5, 3, c.estado, c.tipo, 16};
    printPanta();
    if (c.hojaX >= 0)
        EXPECT_EQ(esc::sheetMismatches(c.hojaX, c.hojaY, 24, 24, c.x, 200), 0);
    else
        EXPECT_EQ(esc::underMismatches(0, 200, 640, 24), 0);
    EXPECT_EQ(enemigo[5].estado, c.estadoDespues);
    EXPECT_EQ(enemigo[5].x, c.x) << "drawing never moves an enemy";
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Enemigos,
    ::testing::Values(CasoEnemigo{"kind1", 300, 1, 1, 24, 324, 1}, CasoEnemigo{"kind2", 300, 1, 2, 48, 324, 1},
                      CasoEnemigo{"bouncer", 300, 1, 3, 72, 324, 1},
                      CasoEnemigo{"unknown_kind", 300, 1, 4, -1, 0, 1},
                      CasoEnemigo{"explosion_first", 300, 9, 1, 24, 300, 10},
                      CasoEnemigo{"explosion_second", 300, 10, 2, 48, 300, 0},
                      CasoEnemigo{"gone", 300, 0, 1, -1, 0, 0}, CasoEnemigo{"other_state", 300, 5, 1, -1, 0, 5},
                      CasoEnemigo{"cut_left", -10, 1, 1, 24, 324, 1},
                      CasoEnemigo{"cut_right", 630, 1, 2, 48, 324, 1}),
    [](const ::testing::TestParamInfo<CasoEnemigo> &i) { return std::string(i.param.nombre); });

TEST_F(Escena, HitEnemyShowsTwoExplosionPicturesThenIsGone)
{
    enemigo[0] = Enemigo{300, 200, 5, 3, 9, 2, 16};
    printPanta();
    EXPECT_EQ(esc::sheetMismatches(24, 300, 24, 24, 300, 200), 0);
    printPanta();
    EXPECT_EQ(esc::sheetMismatches(48, 300, 24, 24, 300, 200), 0);
    printPanta();
    EXPECT_EQ(esc::underMismatches(300, 200, 24, 24), 0);
    EXPECT_EQ(enemigo[0].estado, 0);
}

// --- The whole picture --------------------------------------------------------------------------------------
TEST_F(Escena, LaterLayersCoverEarlierOnes)
{
    // A shot under the ship, an enemy over the ship's right part, another under the status line.
    vornX = 100;
    vornY = 300;
    disparo[0] = Disparo{88, 306, 1, 16};
    enemigo[2] = Enemigo{130, 300, 5, 0, 1, 1, 16};
    enemigo[3] = Enemigo{178, 450, 5, 0, 1, 3, 16};     // under the first blank of the status line
    printPanta();
    // Ship over shot: the shot (104..135, 306..309) shows only right of the ship's visible part.
    EXPECT_EQ(esc::sheetMismatches(0, 348, 30, 24, 100, 300), 0);
    // Enemy over ship.
    EXPECT_EQ(esc::sheetMismatches(24, 324, 24, 24, 130, 300), 0);
    // Status line over the enemy: where a glyph is keyed, the enemy shows through.
    auto debajo = [](int x, int y) {
        if (x >= 178 && x < 202 && y >= 450 && y < 474)
            return esc::sheetColour(72 + x - 178, 324 + y - 450);
        return esc::backColour(x, y);
    };
    EXPECT_EQ(esc::textMismatches("PUNTOS=0    VIDAS=0    NIVEL=0", 50, 460, debajo), 0);
}

struct CasoEstado {
    Sint32 puntos, vidas, nivel;
    const char *texto;
};

class LineaEstado : public Escena, public ::testing::WithParamInterface<CasoEstado> {};

TEST_P(LineaEstado, DrawnFromTheGlyphCellsAt50_460)
{
    const CasoEstado c = GetParam();
    Puntos = c.puntos;
    vidas = c.vidas;
    nivel = c.nivel;
    printPanta();
    std::string texto = c.texto;
    EXPECT_EQ(esc::textMismatches(texto, 50, 460), 0);
    // Nothing else along that band: left of the text, right of it, above and below it.
    int fin = 50 + 16 * (int)texto.size();
    EXPECT_EQ(esc::underMismatches(0, 440, 50, 40), 0);
    EXPECT_EQ(esc::underMismatches(fin, 440, 640 - fin, 40), 0);
    EXPECT_EQ(esc::underMismatches(50, 440, fin - 50, 20), 0);
    EXPECT_EQ(esc::underMismatches(50, 476, fin - 50, 4), 0);
}

INSTANTIATE_TEST_SUITE_P(Casos, LineaEstado,
                         ::testing::Values(CasoEstado{0, 3, 0, "PUNTOS=0    VIDAS=3    NIVEL=0"},
                                           CasoEstado{1234, 1, 12, "PUNTOS=1234    VIDAS=1    NIVEL=12"},
                                           CasoEstado{-7, -1, 3, "PUNTOS=-7    VIDAS=-1    NIVEL=3"}));

TEST_F(Escena, BackgroundKeyAndSmallBackgroundLeaveThePreviousPicture)
{
    printPanta();
    EXPECT_EQ(fondoCambiado(400), 0);
    EXPECT_EQ(esc::underMismatches(600, 0, 20, 10, [](int, int) { return ROJO; }), 0)
        << "the keyed block of the background is not copied";

    esc::writeBackground("pequeno.bmp");
    SDL_Surface *entero = background;
    // A 100 x 80 piece of the fixture background in its place.
    SDL_Surface *grande = load_image("pequeno.bmp");
    ASSERT_NE(grande, nullptr);
    SDL_Surface *pequeno = SDL_CreateRGBSurfaceWithFormat(0, 100, 80, 32, grande->format->format);
    SDL_Rect r = {0, 0, 100, 80};
    SDL_BlitSurface(grande, &r, pequeno, nullptr);
    SDL_FreeSurface(grande);
    background = pequeno;
    esc::fill(ROJO);
    printPanta();
    background = entero;
    EXPECT_EQ(esc::underMismatches(0, 0, 100, 80), 0);
    EXPECT_EQ(esc::underMismatches(100, 0, 540, 440, [](int, int) { return ROJO; }), 0);
    SDL_FreeSurface(pequeno);
}

TEST_F(Escena, WithoutSpriteSheetOnlyTheBackgroundShows)
{
    SDL_Surface *hoja = dots;
    dots = nullptr;
    vornX = 200;
    vornY = 200;
    disparo[0] = Disparo{300, 100, 1, 16};
    enemigo[0] = Enemigo{400, 300, 5, 0, 1, 1, 16};
    enemigo[1] = Enemigo{450, 300, 5, 0, 9, 1, 16};
    Puntos = 5;
    printPanta();
    dots = hoja;
    EXPECT_EQ(fondoCambiado(), 0);
    // The world still advances as the picture is drawn.
    EXPECT_EQ(disparo[0].x, 316);
    EXPECT_EQ(enemigo[1].estado, 10);
    EXPECT_EQ(vornE, 1);
}

// --- Countdown ---------------------------------------------------------------------------------------------
TEST_F(Escena, CountdownShowsFiveToOneASecondEachWithABeep)
{
    Inicializar();
    sim::keyDown(300, SDLK_d);
    std::vector<std::string> vistos;
    esc::everyWait([&](const esc::Delay &) {
        for (int n = 1; n <= 5; n++) {
            std::string texto = "--" + std::to_string(n) + "--";
            auto escena = [](int x, int y) { return esc::backColour(x, y); };
            if (esc::textMismatches(texto, 290, 240, escena) == 0)
                vistos.push_back(texto);
        }
    });
    cuentaAtras();
    EXPECT_EQ(vistos, (std::vector<std::string>{"--5--", "--4--", "--3--", "--2--", "--1--"}));
    ASSERT_EQ(esc::delays().size(), 5u);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(esc::delays()[i].at, 1000u * i);
        EXPECT_EQ(esc::delays()[i].ms, 1000u);
        EXPECT_EQ(esc::sounds()[i].at, 1000u * i);
        EXPECT_EQ(esc::sounds()[i].name, "abeep");
    }
    EXPECT_EQ(esc::sounds().size(), 5u);
    EXPECT_EQ(sim::now(), 5000u);
    // Two pictures per number: the scene, then the scene with the number.
    EXPECT_EQ(esc::pictures().size(), 10u);
    EXPECT_EQ(vornE, 1) << "five scene pictures flip the ship frame five times";
    // The "1" stays until the next picture; the key pressed meanwhile is still waiting.
    EXPECT_EQ(esc::textMismatches("--1--", 290, 240), 0);
    SDL_Event e;
    EXPECT_EQ(SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 1);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// --- Death animation -----------------------------------------------------------------------------------------
TEST_F(Escena, DeathAnimationDrawsOverTheLastPictureFor4400ms)
{
    vornX = 200;
    vornY = 200;
    enemigo[0] = Enemigo{230, 210, 5, 0, 1, 1, 16};
    Puntos = 3;
    printPanta();
    const std::vector<Uint32> ultima = esc::grab();
    // The world changes after the last picture; the animation must not show any of it but the ship's
    // new position.
    vornX = 203;
    Puntos = 99;
    enemigo[0].x = 100;
    esc::pictures().clear();
    sim::keyDown(1000, SDLK_d);

    int paso = 0, fallos = 0;
    std::vector<Uint32> antes = ultima;
    esc::everyWait([&](const esc::Delay &d) {
        if (d.ms != 100)
            return;
        // Even steps show the first frame, odd ones the second, each over what the frame before left.
        int hojaX = paso % 2 == 0 ? 96 : 144;
        auto debajo = [&antes](int x, int y) { return esc::grabbed(antes, x, y); };
        fallos += esc::sheetMismatches(hojaX, 348, 48, 24, 203, 200, debajo);
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                if ((x < 203 || x >= 251 || y < 200 || y >= 224) &&
                    !esc::same(esc::pixel(x, y), esc::grabbed(ultima, x, y)))
                    fallos++;
        antes = esc::grab();
        paso++;
    });
    animarMuerte();

    EXPECT_EQ(paso, 38);
    EXPECT_EQ(fallos, 0);
    ASSERT_EQ(esc::delays().size(), 39u);
    EXPECT_EQ(esc::delays().back().ms, 600u);
    EXPECT_EQ(sim::now(), 4400u);
    EXPECT_EQ(esc::pictures().size(), 38u);
    ASSERT_EQ(esc::sounds().size(), 1u);
    EXPECT_EQ(esc::sounds()[0].name, "amuerte");
    EXPECT_EQ(esc::sounds()[0].at, 0u);
    // Columns 200-202 still hold the ship of the last picture.
    EXPECT_EQ(esc::sheetMismatches(0, 348, 3, 24, 200, 200), 0);
    EXPECT_EQ(enemigo[0].estado, 1);
    SDL_Event e;
    EXPECT_EQ(SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 1) << "no event was read";
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// --- Tile font ------------------------------------------------------------------------------------------------
class Letras : public Escena {
protected:
    void SetUp() override
    {
        Escena::SetUp();
        apply_surfaceB(0, 0, background, screen, nullptr);
    }
};

TEST_F(Letras, EveryCodeComesFromItsOwnCellAndHighCodesFromRows8To15)
{
    const unsigned char codigos[] = {0, 1, 32, 45, 61, 65, 127, 128, 135, 200, 255};
    int x = 0;
    for (unsigned char c : codigos) {
        impriG(x, 100, c);
        EXPECT_EQ(esc::sheetMismatches(16 * (c % 16), 16 * (c / 16), 16, 16, x, 100), 0) << "code " << (int)c;
        x += 20;
    }
    // Code 0 ends a text, so printcG never draws its cell.
    printcG(0, 200, "");
    EXPECT_EQ(esc::underMismatches(0, 200, 640, 16), 0);
}

TEST_F(Letras, AtMost40CharactersAndThe41stIsNeverRead)
{
    // Narrow cells so that all 41 positions lie inside the window.
    indexG(0, 0, 8, 16);
    std::string largo(45, 'A');
    printcG(0, 300, largo.c_str());
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(esc::sheetMismatches(8, 64, 8, 16, 8 * i, 300), 0) << "character " << i;
    EXPECT_EQ(esc::underMismatches(320, 300, 320, 16), 0);

    // Forty characters with no terminator, right before a page that cannot be read.
    long pagina = sysconf(_SC_PAGESIZE);
    char *mem = (char *)mmap(nullptr, 2 * pagina, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    ASSERT_EQ(mprotect(mem + pagina, pagina, PROT_NONE), 0);
    char *texto = mem + pagina - 40;
    std::memset(texto, 'B', 40);
    printcG(0, 340, texto);
    EXPECT_EQ(esc::sheetMismatches(16, 64, 8, 16, 8 * 39, 340), 0);
    munmap(mem, 2 * pagina);
}

TEST_F(Letras, IndexGMovesTheGridAndSetsTheAdvance)
{
    indexG(16, 32, 8, 8);
    printcG(100, 100, "AB ");
    // Code c from (16 + 8 (c mod 16), 32 + 8 (c div 16)), one cell width apart, all on row 100.
    EXPECT_EQ(esc::sheetMismatches(16 + 8, 32 + 32, 8, 8, 100, 100), 0);
    EXPECT_EQ(esc::sheetMismatches(16 + 16, 32 + 32, 8, 8, 108, 100), 0);
    EXPECT_EQ(esc::sheetMismatches(16, 32 + 16, 8, 8, 116, 100), 0);
    EXPECT_EQ(esc::underMismatches(124, 100, 100, 8), 0);
    EXPECT_EQ(esc::underMismatches(100, 108, 100, 8), 0);
}

TEST_F(Letras, BlankCellIsDrawnAndItsKeyShowsTheSceneThrough)
{
    printcG(100, 100, "A A");
    EXPECT_EQ(esc::textMismatches("A A", 100, 100), 0);
    // The fixture blank is keyed in its top half: there the background shows, below it the cell.
    EXPECT_EQ(esc::underMismatches(116, 100, 16, 8), 0);
    EXPECT_EQ(esc::sheetMismatches(0, 40, 16, 8, 116, 108), 0);
}

struct CasoNumero {
    long valor;
    const char *texto;
};

class Numeros : public Letras, public ::testing::WithParamInterface<CasoNumero> {};

TEST_P(Numeros, PrintnGDrawsASigned32BitDecimal)
{
    const CasoNumero c = GetParam();
    printnG(30, 60, c.valor);
    EXPECT_EQ(esc::textMismatches(c.texto, 30, 60), 0);
    int fin = 30 + 16 * (int)std::strlen(c.texto);
    EXPECT_EQ(esc::underMismatches(fin, 60, 640 - fin, 16), 0);
}

INSTANTIATE_TEST_SUITE_P(Casos, Numeros,
                         ::testing::Values(CasoNumero{0, "0"}, CasoNumero{-42, "-42"},
                                           CasoNumero{2147483647L, "2147483647"},
                                           CasoNumero{-2147483647L - 1, "-2147483648"},
                                           CasoNumero{0x100000005L, "5"}, CasoNumero{0xFFFFFFFFL, "-1"}));

}  // namespace
