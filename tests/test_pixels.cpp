// test_pixels.cpp - the pixel primitives, pixel by pixel, on software surfaces of 1, 2, 3 and 4 bytes a pixel.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "agrafi.h"

namespace {

// The program's colour before anything sets it: ColorDefault is constant-initialised, so this copy,
// taken while the test program starts, is the value the game begins with.
const SDL_Color colorInicial = ColorDefault;

using Punto = std::pair<int, int>;
using Puntos = std::vector<Punto>;

const SDL_Color FONDO = {10, 20, 30, 255};      // what the surface holds before a case draws
const SDL_Color TINTA = {200, 30, 60, 255};     // the drawing colour of the cases

struct Formato {
    const char *nombre;
    Uint32 formato;
};

const Formato FORMATOS[] = {
    {"8bit", SDL_PIXELFORMAT_INDEX8},
    {"16bit", SDL_PIXELFORMAT_RGB565},
    {"24bit", SDL_PIXELFORMAT_RGB24},
    {"32bit", SDL_PIXELFORMAT_ARGB8888},
};

// A surface of the given format that `screen` points at while it lives. Its width is odd so that
// rows of 1 and 3 bytes a pixel end in padding, which the primitives must not touch either.
struct Lienzo {
    SDL_Surface *s;
    Lienzo(Uint32 formato, int w, int h)
    {
        s = SDL_CreateRGBSurfaceWithFormat(0, w, h, SDL_BITSPERPIXEL(formato), formato);
        if (s == nullptr)
            ADD_FAILURE() << SDL_GetError();
        if (s != nullptr && s->format->palette != nullptr) {
            // Exact entries for every colour the cases use, so the palette maps them losslessly.
            SDL_Color pal[] = {{0, 0, 0, 255}, {255, 255, 255, 255}, FONDO, TINTA, {1, 2, 3, 255},
                               {0xAB, 0xAB, 0xAB, 255}};
            SDL_SetPaletteColors(s->format->palette, pal, 0, SDL_arraysize(pal));
        }
        screen = s;
    }
    ~Lienzo()
    {
        screen = nullptr;
        SDL_FreeSurface(s);
    }
    Uint32 mapa(SDL_Color c) const { return SDL_MapRGB(s->format, c.r, c.g, c.b); }
    size_t bytes() const { return (size_t)s->pitch * (size_t)s->h; }
    Uint8 *px() const { return static_cast<Uint8 *>(s->pixels); }
};

// The picture a case should leave: the background everywhere, the ink at exactly the listed
// points, every padding byte as it was.
std::vector<Uint8> esperado(const Lienzo &l, const std::vector<Uint8> &antes, const Puntos &pts,
                            SDL_Color tinta)
{
    std::vector<Uint8> img = antes;
    int bpp = l.s->format->BytesPerPixel;
    Uint32 v = l.mapa(tinta);
    for (const Punto &p : pts)
        for (int i = 0; i < bpp; i++)
            img[(size_t)p.second * l.s->pitch + (size_t)p.first * bpp + i] = (Uint8)(v >> (8 * i));
    return img;
}

void guardarBMP(const Lienzo &l, const std::vector<Uint8> &img, const std::string &archivo)
{
    SDL_Surface *copia = SDL_CreateRGBSurfaceWithFormat(0, l.s->w, l.s->h, l.s->format->BitsPerPixel,
                                                        l.s->format->format);
    if (copia->format->palette != nullptr)
        SDL_SetPaletteColors(copia->format->palette, l.s->format->palette->colors, 0,
                             l.s->format->palette->ncolors);
    std::memcpy(copia->pixels, img.data(), img.size());
    SDL_SaveBMP(copia, archivo.c_str());
    SDL_FreeSurface(copia);
}

// Compares the surface with the expected bytes; on a difference lists the first differing pixels
// and saves both pictures as BMP files beside the test program.
void comparar(const Lienzo &l, const std::vector<Uint8> &img, const std::string &nombre)
{
    if (std::memcmp(l.px(), img.data(), img.size()) == 0)
        return;
    std::string dif;
    int bpp = l.s->format->BytesPerPixel, n = 0;
    for (int y = 0; y < l.s->h; y++)
        for (int x = 0; x < l.s->w; x++) {
            size_t o = (size_t)y * l.s->pitch + (size_t)x * bpp;
            if (std::memcmp(l.px() + o, img.data() + o, bpp) != 0 && n++ < 12)
                dif += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
    for (int y = 0; y < l.s->h; y++)
        for (size_t o = (size_t)l.s->w * bpp; o < (size_t)l.s->pitch; o++)
            if (l.px()[(size_t)y * l.s->pitch + o] != img[(size_t)y * l.s->pitch + o])
                dif += " padding of row " + std::to_string(y);
    guardarBMP(l, img, nombre + "_esperado.bmp");
    guardarBMP(l, std::vector<Uint8>(l.px(), l.px() + l.bytes()), nombre + "_obtenido.bmp");
    ADD_FAILURE() << nombre << ": " << n << " pixels differ:" << dif << "; see " << nombre
                  << "_esperado.bmp and " << nombre << "_obtenido.bmp";
}

Puntos rect(int x1, int y1, int x2, int y2)
{
    Puntos p;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            p.push_back({x, y});
    return p;
}

Puntos contorno(int x1, int y1, int x2, int y2)
{
    std::set<Punto> s;
    for (int x = x1; x <= x2; x++) {
        s.insert({x, y1});
        s.insert({x, y2});
    }
    for (int y = y1; y <= y2; y++) {
        s.insert({x1, y});
        s.insert({x2, y});
    }
    return Puntos(s.begin(), s.end());
}

struct Caso {
    const char *nombre;
    int w, h;
    void (*dibujo)();
    Puntos puntos;
};

const Caso CASOS[] = {
    {"plot", 17, 12, [] { plot(3, 2); }, {{3, 2}}},
    {"line_single_point", 17, 12, [] { line(4, 4, 4, 4); }, {{4, 4}}},
    // The error term starts at 0, so the minor coordinate steps late.
    {"line_late_step_4_1", 17, 12, [] { line(0, 0, 4, 1); }, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}}},
    {"line_late_step_4_1_reversed", 17, 12, [] { line(4, 1, 0, 0); },
     {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}}},
    {"line_late_step_5_2", 17, 12, [] { line(0, 0, 5, 2); },
     {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}}},
    {"line_late_step_5_2_reversed", 17, 12, [] { line(5, 2, 0, 0); },
     {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}}},
    {"line_down_left", 17, 12, [] { line(0, 2, 5, 0); },
     {{5, 0}, {4, 0}, {3, 0}, {2, 1}, {1, 1}, {0, 2}}},
    {"line_down_left_reversed", 17, 12, [] { line(5, 0, 0, 2); },
     {{5, 0}, {4, 0}, {3, 0}, {2, 1}, {1, 1}, {0, 2}}},
    {"line_y_major_late_step", 17, 12, [] { line(0, 0, 1, 4); },
     {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}}},
    {"line_equal_extents", 17, 12, [] { line(3, 0, 0, 3); }, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
    // Sloped lines are not clamped: the walk starts off the surface and only its visible points land.
    {"line_sloped_not_clamped", 17, 12, [] { line(-2, 0, 3, 5); }, {{0, 2}, {1, 3}, {2, 4}, {3, 5}}},
    {"line_vertical_clamped_top", 17, 12, [] { line(5, -3, 5, 2); }, {{5, 0}, {5, 1}, {5, 2}}},
    {"line_vertical_clamped_bottom", 640, 480, [] { line(5, 500, 5, 470); }, rect(5, 470, 5, 479)},
    {"line_horizontal_clamped", 17, 12, [] { line(30, 1, -3, 1); }, rect(0, 1, 16, 1)},
    {"line_horizontal_off_surface", 17, 12, [] { line(0, -1, 5, -1); line(0, 12, 5, 12); }, {}},
    {"line_vertical_off_surface", 17, 12, [] { line(-1, 0, -1, 5); line(17, 0, 17, 5); }, {}},
    {"putpixel_off_surface", 17, 12,
     [] {
         putpixel(-1, 0, TINTA);
         putpixel(17, 0, TINTA);
         putpixel(0, -1, TINTA);
         putpixel(0, 12, TINTA);
     },
     {}},
    {"putpixel_corners", 17, 12,
     [] {
         putpixel(0, 0, TINTA);
         putpixel(16, 0, TINTA);
         putpixel(0, 11, TINTA);
         putpixel(16, 11, TINTA);
     },
     {{0, 0}, {16, 0}, {0, 11}, {16, 11}}},
    // Rows y1 to y2 - 1, columns x1 to x2.
    {"bar_inside", 17, 12, [] { bar(1, 1, 5, 3); }, rect(1, 1, 5, 2)},
    {"bar_entry_box", 640, 480, [] { bar(260, 120, 360, 140); }, rect(260, 120, 360, 139)},
    {"bar_whole_screen_keeps_last_row", 640, 480, [] { bar(0, 0, 800, 600); }, rect(0, 0, 639, 478)},
    {"bar_empty_when_y1_equals_y2", 17, 12, [] { bar(10, 5, 20, 5); }, {}},
    {"bar_corners_reordered", 17, 12, [] { bar(6, 9, 2, 5); }, rect(2, 5, 6, 8)},
    {"bar_left_of_surface", 17, 12, [] { bar(-10, 0, -5, 10); }, rect(0, 0, 0, 9)},
    {"bar_right_of_surface", 17, 12, [] { bar(20, 1, 30, 3); }, rect(16, 1, 16, 2)},
    {"bar_never_fills_last_row", 17, 12, [] { bar(0, 9, 5, 20); }, rect(0, 9, 5, 10)},
    {"box_inside", 17, 12, [] { box(2, 2, 6, 5); }, contorno(2, 2, 6, 5)},
    {"box_clamped_at_zero", 17, 12, [] { box(-5, -5, 10, 10); }, contorno(0, 0, 10, 10)},
    // Only coordinates below 0 are clamped; past the far edges the lines' own clamping and
    // putpixel keep the outline on the surface.
    {"box_past_far_edges", 17, 12, [] { box(10, 8, 20, 20); },
     [] {
         Puntos p = rect(10, 8, 16, 8);
         for (int y = 9; y <= 11; y++)
             p.push_back({10, y});
         return p;
     }()},
};

// Readable names in gtest's messages instead of byte dumps.
void PrintTo(const Formato &f, std::ostream *os) { *os << f.nombre; }
void PrintTo(const Caso &c, std::ostream *os) { *os << c.nombre; }

class Primitivas : public testing::TestWithParam<std::tuple<Formato, Caso>> {};

TEST_P(Primitivas, DrawExactlyTheListedPixels)
{
    const Formato &f = std::get<0>(GetParam());
    const Caso &c = std::get<1>(GetParam());
    Lienzo l(f.formato, c.w, c.h);
    ASSERT_NE(l.s, nullptr);
    SDL_FillRect(l.s, nullptr, l.mapa(FONDO));
    // Padding bytes get a value of their own so that a stray write into them shows.
    for (int y = 0; y < l.s->h; y++)
        for (int o = l.s->w * l.s->format->BytesPerPixel; o < l.s->pitch; o++)
            l.px()[y * l.s->pitch + o] = 0x5A;
    std::vector<Uint8> antes(l.px(), l.px() + l.bytes());
    setcolor(TINTA.r, TINTA.g, TINTA.b);
    c.dibujo();
    comparar(l, esperado(l, antes, c.puntos, TINTA), std::string(c.nombre) + "_" + f.nombre);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Primitivas, testing::Combine(testing::ValuesIn(FORMATOS), testing::ValuesIn(CASOS)),
    [](const testing::TestParamInfo<std::tuple<Formato, Caso>> &i) {
        return std::string(std::get<1>(i.param).nombre) + "_" + std::get<0>(i.param).nombre;
    });

class PorFormato : public testing::TestWithParam<Formato> {};

// A pixel is exactly BytesPerPixel bytes, least significant first; its neighbours are untouched.
TEST_P(PorFormato, PutpixelWritesExactlyOnePixelsBytes)
{
    Lienzo l(GetParam().formato, 5, 3);
    std::memset(l.px(), 0xAB, l.bytes());
    std::vector<Uint8> antes(l.px(), l.px() + l.bytes());
    putpixel(1, 1, TINTA);
    comparar(l, esperado(l, antes, {{1, 1}}, TINTA), std::string("putpixel_bytes_") + GetParam().nombre);
}

// Pixel drawing maps only red, green and blue; the colour's alpha plays no part.
TEST_P(PorFormato, AlphaPlaysNoPart)
{
    Lienzo l(GetParam().formato, 5, 3);
    SDL_FillRect(l.s, nullptr, l.mapa(FONDO));
    std::vector<Uint8> antes(l.px(), l.px() + l.bytes());
    putpixel(0, 0, SDL_Color{TINTA.r, TINTA.g, TINTA.b, 0});
    ColorDefault = SDL_Color{TINTA.r, TINTA.g, TINTA.b, 0};
    plot(2, 1);
    comparar(l, esperado(l, antes, {{0, 0}, {2, 1}}, TINTA), std::string("alpha_") + GetParam().nombre);
}

// cls fills every pixel, the last row included, with each argument cut to its low 8 bits, and
// leaves the drawing colour alone.
TEST_P(PorFormato, ClsFillsEverythingAndKeepsTheColour)
{
    Lienzo l(GetParam().formato, 17, 12);
    SDL_FillRect(l.s, nullptr, l.mapa(FONDO));
    std::vector<Uint8> antes(l.px(), l.px() + l.bytes());
    ColorDefault = SDL_Color{7, 8, 9, 42};
    cls(256 + TINTA.r, 512 + TINTA.g, TINTA.b);
    comparar(l, esperado(l, antes, rect(0, 0, 16, 11), TINTA), std::string("cls_") + GetParam().nombre);
    EXPECT_EQ(ColorDefault.r, 7);
    EXPECT_EQ(ColorDefault.g, 8);
    EXPECT_EQ(ColorDefault.b, 9);
    EXPECT_EQ(ColorDefault.a, 42);
}

INSTANTIATE_TEST_SUITE_P(Formatos, PorFormato, testing::ValuesIn(FORMATOS),
                         [](const testing::TestParamInfo<Formato> &i) { return std::string(i.param.nombre); });

// Before any setcolor the drawing colour is white, so lines and bars come out white.
TEST(Color, WhiteBeforeAnySetcolor)
{
    EXPECT_EQ(colorInicial.r, 255);
    EXPECT_EQ(colorInicial.g, 255);
    EXPECT_EQ(colorInicial.b, 255);
    ColorDefault = colorInicial;
    Lienzo l(SDL_PIXELFORMAT_ARGB8888, 17, 12);
    SDL_FillRect(l.s, nullptr, l.mapa(FONDO));
    std::vector<Uint8> antes(l.px(), l.px() + l.bytes());
    line(0, 0, 4, 0);
    bar(0, 2, 3, 4);
    Puntos p = rect(0, 0, 4, 0);
    for (const Punto &q : rect(0, 2, 3, 3))
        p.push_back(q);
    comparar(l, esperado(l, antes, p, SDL_Color{255, 255, 255, 255}), "white_before_setcolor");
}

TEST(Color, SetcolorKeepsAlpha)
{
    ColorDefault = SDL_Color{1, 1, 1, 77};
    setcolor(0, 100, 200);
    EXPECT_EQ(ColorDefault.r, 0);
    EXPECT_EQ(ColorDefault.g, 100);
    EXPECT_EQ(ColorDefault.b, 200);
    EXPECT_EQ(ColorDefault.a, 77);
}

// The window icon: the picture's rectangle centred in a transparent square, opaque where it is drawn
// and transparent where it holds the colour key; no picture or an empty rectangle gives no icon.
TEST(Icono, TheRectangleCentredInAClearSquareKeyClear)
{
    SDL_Surface *hoja = SDL_CreateRGBSurfaceWithFormat(0, 8, 6, 32, SDL_PIXELFORMAT_XRGB8888);
    ASSERT_NE(hoja, nullptr);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++) {
            SDL_Rect r = {x, y, 1, 1};
            Uint8 verde = (x == 2 && y == 2) ? 255 : (Uint8)(10 * y);
            Uint8 azul = (x == 2 && y == 2) ? 255 : (Uint8)(10 * x);
            SDL_FillRect(hoja, &r, SDL_MapRGB(hoja->format, (x == 2 && y == 2) ? 0 : 100, verde, azul));
        }
    SDL_SetColorKey(hoja, SDL_TRUE, SDL_MapRGB(hoja->format, 0, 255, 255));
    struct {
        const char *nombre;
        SDL_Rect clip;
        int lado, dx, dy; // square side, where the rectangle lands in it
    } casos[] = {
        {"wide", {1, 1, 4, 2}, 4, 0, 1},
        {"tall", {2, 0, 2, 5}, 5, 1, 0},
        {"square", {0, 0, 3, 3}, 3, 0, 0},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        SDL_Rect clip = c.clip;
        SDL_Surface *icono = make_icon(hoja, &clip);
        ASSERT_NE(icono, nullptr);
        ASSERT_EQ(icono->w, c.lado);
        ASSERT_EQ(icono->h, c.lado);
        for (int y = 0; y < c.lado; y++)
            for (int x = 0; x < c.lado; x++) {
                SCOPED_TRACE(testing::Message() << x << "," << y);
                Uint32 v = 0;
                std::memcpy(&v, (Uint8 *)icono->pixels + y * icono->pitch + 4 * x, 4);
                Uint8 r, g, b, a;
                SDL_GetRGBA(v, icono->format, &r, &g, &b, &a);
                int sx = c.clip.x + x - c.dx, sy = c.clip.y + y - c.dy;
                bool dentro = x >= c.dx && x < c.dx + c.clip.w && y >= c.dy && y < c.dy + c.clip.h;
                if (!dentro || (sx == 2 && sy == 2)) {
                    EXPECT_EQ(a, 0);
                    continue;
                }
                EXPECT_EQ(a, 255);
                EXPECT_EQ(r, 100);
                EXPECT_EQ(g, 10 * sy);
                EXPECT_EQ(b, 10 * sx);
            }
        SDL_FreeSurface(icono);
    }
    SDL_Rect vacio = {0, 0, 0, 3};
    EXPECT_EQ(make_icon(hoja, &vacio), nullptr);
    SDL_Rect algo = {0, 0, 2, 2};
    EXPECT_EQ(make_icon(nullptr, &algo), nullptr);
    SDL_FreeSurface(hoja);
}

}  // namespace
