// test_scores.cpp - the high-score file byte for byte, the record entry and the high-score screen.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Where the test program was started: pictures of failed screen checks go there.
const std::filesystem::path inicio = std::filesystem::current_path();

class Entorno : public testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(init(640, 480), 1) << SDL_GetError();
        ASSERT_EQ(load_files(nullptr, nullptr, VORN_DATA_DIR "/tirel.ttf"), 1);
    }
};
testing::Environment *const entorno = testing::AddGlobalTestEnvironment(new Entorno);

Bytes leerArchivo(const char *nombre)
{
    std::ifstream f(nombre, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void escribirArchivo(const char *nombre, const Bytes &b)
{
    std::ofstream f(nombre, std::ios::binary);
    f.write(reinterpret_cast<const char *>(b.data()), (std::streamsize)b.size());
}

// One place of the table as a test writes it: up to eight name cells, zero-filled.
struct Puesto {
    Sint32 puntos;
    std::string nombre;
};

void ponerTabla(const std::vector<Puesto> &t, const std::string &swap = "")
{
    std::memset(puntosMax, 0, sizeof puntosMax);
    std::memset(nombresMax, 0, sizeof nombresMax);
    for (size_t r = 0; r < t.size(); r++) {
        puntosMax[r] = t[r].puntos;
        for (size_t k = 0; k < t[r].nombre.size() && k < 8; k++)
            nombresMax[k][r] = t[r].nombre[k];
    }
    for (size_t k = 0; k < swap.size() && k < 8; k++)
        nombresMax[k][5] = swap[k];
}

std::string nombreDe(int r)
{
    std::string s;
    for (int k = 0; k < 8; k++)
        s += nombresMax[k][r];
    return s;
}

std::string celdas(const std::string &n) { return (n + std::string(8, '\0')).substr(0, 8); }

// The file as laid out by hand: five little-endian scores, then character k of place r at 20 + 6k + r.
Bytes archivo(const std::vector<Puesto> &t, const std::string &swap = "")
{
    Bytes b(68, 0);
    for (size_t r = 0; r < 5; r++) {
        Uint32 v = (Uint32)t[r].puntos;
        for (int i = 0; i < 4; i++)
            b[4 * r + i] = (Uint8)(v >> (8 * i));
        for (size_t k = 0; k < t[r].nombre.size() && k < 8; k++)
            b[20 + 6 * k + r] = (Uint8)t[r].nombre[k];
    }
    for (size_t k = 0; k < swap.size() && k < 8; k++)
        b[20 + 6 * k + 5] = (Uint8)swap[k];
    return b;
}

void comprobarTabla(const std::vector<Puesto> &t)
{
    for (int r = 0; r < 5; r++) {
        EXPECT_EQ(puntosMax[r], t[r].puntos) << "place " << r + 1;
        EXPECT_EQ(nombreDe(r), celdas(t[r].nombre)) << "place " << r + 1;
    }
}

class Records : public testing::Test {
protected:
    fixture::WorkDir dir{false};
    void SetUp() override
    {
        fixture::resetGame();
        sim::limit(600000);     // a screen waiting for keys that never come ends the program
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        cls(0, 0, 0);
    }
    void TearDown() override
    {
        sim::reset(0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // Types a name into the entry box that opens when puntuar starts at the current time.
    void nombre(const std::string &n)
    {
        Uint32 t = sim::now() + 1100;
        for (char c : n) {
            sim::tap(t, (c >= 'A' && c <= 'Z') ? c - 'A' + SDLK_a : c);
            t += 200;
        }
        sim::tap(t, SDLK_RETURN);
    }
    std::string puntuarCapturando(long score)
    {
        testing::internal::CaptureStdout();
        puntuar(score);
        return testing::internal::GetCapturedStdout();
    }
};

const std::vector<Puesto> TABLA = {{50, "ANA"}, {40, "BEA"}, {30, "CRIS"}, {20, "DANI"}, {10, "EVA"}};

// --- The file ----------------------------------------------------------------------------------

TEST_F(Records, FileWrittenByteForByteAndReadBack)
{
    std::vector<Puesto> t = {{70000, "ABCDEF"}, {-1, "G"}, {258, ""}, {0, "\xE9\xFF"}, {-2147483647 - 1, "Z"}};
    ponerTabla(t, "SWAPCOL");
    testing::internal::CaptureStdout();
    EXPECT_EQ(guardarPuntos(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(leerArchivo("maxi.pun"), archivo(t, "SWAPCOL"));
    EXPECT_FALSE(std::filesystem::exists("maxi.pun.tmp"));

    std::memset(puntosMax, 0, sizeof puntosMax);
    std::memset(nombresMax, 0, sizeof nombresMax);
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_puntos(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    comprobarTabla(t);
}

// Nothing read is checked: a short file fills the table from its start and leaves the rest as it
// was, a long one is cut at 68 bytes, order and characters are taken as they come.
TEST_F(Records, PreparedFilesAreTakenAsTheyAre)
{
    Bytes completo = archivo({{5, "URO"}, {9, "DOS"}, {-3, "TRES"}, {7, "\x80\xC1"}, {-8, "CINCO"}}, "XYZ");
    Bytes diez = {1, 0, 0, 0, 2, 1, 0, 0, 0x34, 0x12};
    Bytes largo = completo;
    largo.resize(100, 0x77);
    Bytes conNombres(completo.begin(), completo.begin() + 27);  // scores and the first name row, and one byte
    struct {
        const char *nombre;
        Bytes contenido;
        std::vector<Puesto> antes, despues;
    } casos[] = {
        {"ten bytes", diez, {}, {{1, ""}, {258, ""}, {0x1234, ""}, {0, ""}, {0, ""}}},
        {"ten bytes over a full table", diez, {{50, "ANA"}, {40, "BEA"}, {0x01020304, "CRIS"}, {20, "DANI"}, {10, "EVA"}},
         {{1, "ANA"}, {258, "BEA"}, {0x01021234, "CRIS"}, {20, "DANI"}, {10, "EVA"}}},
        {"up to the second name row", conNombres, TABLA,
         {{5, "URA"}, {9, "DEA"}, {-3, "TRIS"}, {7, "\x80" "ANI"}, {-8, "CVA"}}},
        {"empty", {}, TABLA, TABLA},
        {"long, out of order, negative fifth, high bytes", largo, {},
         {{5, "URO"}, {9, "DOS"}, {-3, "TRES"}, {7, "\x80\xC1"}, {-8, "CINCO"}}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        if (c.antes.empty())
            ponerTabla({{0, ""}, {0, ""}, {0, ""}, {0, ""}, {0, ""}});
        else
            ponerTabla(c.antes);
        escribirArchivo("maxi.pun", c.contenido);
        testing::internal::CaptureStdout();
        EXPECT_EQ(load_puntos(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        comprobarTabla(c.despues);
    }
}

TEST_F(Records, MissingFileIsReportedAndChangesNothing)
{
    ponerTabla(TABLA);
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_puntos(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR en maxi.pun/n");
    comprobarTabla(TABLA);
}

// --- The record test and the insertion ---------------------------------------------------------

// A place needs a score strictly above the fifth; without one there is no prompt and no file.
TEST_F(Records, OnlyAScoreAboveTheFifthEarnsAPlace)
{
    struct {
        Sint32 quinto;
        long score;
        bool entra;
    } casos[] = {
        {0, 0, false}, {0, 1, true}, {10, 10, false}, {10, 11, true}, {10, 9, false},
        {-3, 0, true}, {-3, -3, false}, {-3, -2, true}, {0, -1, false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(testing::Message() << "fifth " << c.quinto << ", score " << c.score);
        SetUp();
        std::filesystem::remove("maxi.pun");
        ponerTabla({{50, "ANA"}, {40, "BEA"}, {30, "CRIS"}, {20, "DANI"}, {c.quinto, "EVA"}});
        nombre("NEW");
        Uint32 t0 = sim::now();
        std::string salida = puntuarCapturando(c.score);
        EXPECT_EQ(salida, "");
        EXPECT_EQ(std::filesystem::exists("maxi.pun"), c.entra);
        if (c.entra) {
            EXPECT_GT(sim::now() - t0, 3000u);
        } else {
            EXPECT_EQ(sim::now() - t0, 3000u);      // just the table and its two pauses
            comprobarTabla({{50, "ANA"}, {40, "BEA"}, {30, "CRIS"}, {20, "DANI"}, {c.quinto, "EVA"}});
        }
    }
}

// An equal score leaves an existing file alone: not even rewritten with the same bytes.
TEST_F(Records, NoPlaceLeavesTheFileUntouched)
{
    ponerTabla(TABLA);
    Bytes antes = archivo(TABLA, "OLD");
    escribirArchivo("maxi.pun", antes);
    struct stat st0, st1;
    ASSERT_EQ(stat("maxi.pun", &st0), 0);
    puntuar(10);
    ASSERT_EQ(stat("maxi.pun", &st1), 0);
    EXPECT_EQ(st0.st_ino, st1.st_ino);
    EXPECT_EQ(leerArchivo("maxi.pun"), antes);
}

// The new entry goes in place 5 and one pass of neighbour exchanges from the bottom moves it up
// past every lower score; on a tie the older entry keeps the better place. The swap column ends up
// holding the name moved down last, and is written to the file like the rest.
TEST_F(Records, NewEntryMovesUpInOnePass)
{
    struct {
        const char *nombre;
        std::vector<Puesto> antes;
        long score;
        std::vector<Puesto> despues;
        std::string swap;
    } casos[] = {
        {"above all", TABLA, 60, {{60, "NEW"}, {50, "ANA"}, {40, "BEA"}, {30, "CRIS"}, {20, "DANI"}}, "ANA"},
        {"ties the best", TABLA, 50, {{50, "ANA"}, {50, "NEW"}, {40, "BEA"}, {30, "CRIS"}, {20, "DANI"}}, "BEA"},
        {"middle", TABLA, 35, {{50, "ANA"}, {40, "BEA"}, {35, "NEW"}, {30, "CRIS"}, {20, "DANI"}}, "CRIS"},
        {"ties the middle", TABLA, 30, {{50, "ANA"}, {40, "BEA"}, {30, "CRIS"}, {30, "NEW"}, {20, "DANI"}}, "DANI"},
        {"just above the fifth", TABLA, 11, {{50, "ANA"}, {40, "BEA"}, {30, "CRIS"}, {20, "DANI"}, {11, "NEW"}}, "OLD"},
        // From a file out of order: every pair is compared once and no more.
        {"out of order", {{10, "ANA"}, {50, "BEA"}, {40, "CRIS"}, {30, "DANI"}, {20, "EVA"}}, 25,
         {{50, "BEA"}, {10, "ANA"}, {40, "CRIS"}, {30, "DANI"}, {25, "NEW"}}, "ANA"},
        {"negative fifth lets 0 in", {{5, "ANA"}, {4, "BEA"}, {3, "CRIS"}, {2, "DANI"}, {-1, "EVA"}}, 0,
         {{5, "ANA"}, {4, "BEA"}, {3, "CRIS"}, {2, "DANI"}, {0, "NEW"}}, "OLD"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        SetUp();
        ponerTabla(c.antes, "OLD");
        nombre("NEW");
        EXPECT_EQ(puntuarCapturando(c.score), "");
        comprobarTabla(c.despues);
        EXPECT_EQ(nombreDe(5), celdas(c.swap));
        EXPECT_EQ(leerArchivo("maxi.pun"), archivo(c.despues, c.swap));
    }
}

// The stored name is cleared first: a long name of the old fifth leaves nothing behind, and the
// eighth cell (row 7) is always zero.
TEST_F(Records, NameStoredInPlaceFiveWithRowSevenZero)
{
    ponerTabla({{50, "ANA"}, {40, "BEA"}, {30, "CRIS"}, {20, "DANI"}, {10, "ABCDEFGH"}});
    nombre("XY");
    puntuarCapturando(15);
    EXPECT_EQ(nombreDe(4), celdas("XY"));
    EXPECT_EQ(puntosMax[4], 15);

    SetUp();
    ponerTabla(TABLA);
    nombre("");             // Return at once: an empty name
    puntuarCapturando(15);
    EXPECT_EQ(nombreDe(4), celdas(""));
    EXPECT_EQ(leerArchivo("maxi.pun"), archivo({{50, "ANA"}, {40, "BEA"}, {30, "CRIS"}, {20, "DANI"}, {15, ""}}));
}

// Another game in the same folder saved since this one read the table: the record goes into that
// game's table by the same rules, and the merged table is saved and shown. A record the other game's
// have pushed out of the five leaves its file alone. A folder that had no table when this game
// started is no different: the other game's first record is kept beside this one's.
TEST_F(Records, RecordGoesIntoTheTableAnotherGameSaved)
{
    const std::vector<Puesto> otro = {{70, "OTRO"}, {55, "ANA"}, {50, "LUIS"}, {40, "BEA"}, {30, "CRIS"}};
    const std::vector<Puesto> primero = {{60, "OTRO"}, {0, ""}, {0, ""}, {0, ""}, {0, ""}};
    struct {
        const char *nombre;
        std::vector<Puesto> suyo;   // what the other game saved
        long score;
        std::vector<Puesto> despues;
        const char *swap;           // nullptr: the file is not written
        bool habia;                 // a table was there when this game started
    } casos[] = {
        {"among its records", otro, 45, {{70, "OTRO"}, {55, "ANA"}, {50, "LUIS"}, {45, "NEW"}, {40, "BEA"}}, "BEA", true},
        {"ties one of its", otro, 50, {{70, "OTRO"}, {55, "ANA"}, {50, "LUIS"}, {50, "NEW"}, {40, "BEA"}}, "BEA", true},
        {"pushed out", {{90, "A"}, {80, "B"}, {70, "C"}, {65, "D"}, {60, "E"}}, 45,
         {{90, "A"}, {80, "B"}, {70, "C"}, {65, "D"}, {60, "E"}}, nullptr, true},
        {"no table at the start", primero, 45, {{60, "OTRO"}, {45, "NEW"}, {0, ""}, {0, ""}, {0, ""}}, "", false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        SetUp();
        if (c.habia)
            escribirArchivo("maxi.pun", archivo(TABLA, "OLD"));
        else
            std::filesystem::remove("maxi.pun");
        testing::internal::CaptureStdout();
        load_puntos();
        testing::internal::GetCapturedStdout();
        Bytes suyo = archivo(c.suyo, "SWP");
        escribirArchivo("maxi.pun", suyo);
        nombre("NEW");
        EXPECT_EQ(puntuarCapturando(c.score), "");
        comprobarTabla(c.despues);
        EXPECT_EQ(leerArchivo("maxi.pun"), c.swap != nullptr ? archivo(c.despues, c.swap) : suyo);
    }
}

// --- Saving fails ------------------------------------------------------------------------------

// Runs `f` without the right to write into the working directory: as root (who may write anywhere)
// under another user's identity, the directory left readable and searchable.
template <typename F> bool sinPermiso(const std::filesystem::path &dir, mode_t modo, F f)
{
    chmod(dir.c_str(), modo);
    bool root = geteuid() == 0;
    if (root && seteuid(65534) != 0)
        return false;
    f();
    if (root && seteuid(0) != 0)
        std::abort();
    chmod(dir.c_str(), 0700);
    return true;
}

// The message is printed, the table in memory and on screen keeps the entry, no file is left.
TEST_F(Records, UnwritableDirectoryKeepsTheEntryInMemory)
{
    ponerTabla(TABLA);
    nombre("NEW");
    std::string salida;
    if (!sinPermiso(dir.path, 0555, [&] { salida = puntuarCapturando(60); }))
        GTEST_SKIP() << "cannot take another user's identity";
    EXPECT_EQ(salida, "Error archivo MAX.PUN");
    comprobarTabla({{60, "NEW"}, {50, "ANA"}, {40, "BEA"}, {30, "CRIS"}, {20, "DANI"}});
    EXPECT_FALSE(std::filesystem::exists("maxi.pun"));
    EXPECT_FALSE(std::filesystem::exists("maxi.pun.tmp"));
}

TEST_F(Records, UnwritableFileIsLeftAsItWas)
{
    struct {
        const char *nombre;
        bool directorio;        // "maxi.pun" is a directory; otherwise a read-only file
    } casos[] = {{"a directory in its place", true}, {"read-only file", false}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        SetUp();
        std::filesystem::remove_all("maxi.pun");
        Bytes antes = archivo(TABLA);
        if (c.directorio) {
            std::filesystem::create_directory("maxi.pun");
        } else {
            escribirArchivo("maxi.pun", antes);
            chmod("maxi.pun", 0444);
        }
        ponerTabla(TABLA);
        nombre("NEW");
        std::string salida;
        if (!sinPermiso(dir.path, 0777, [&] { salida = puntuarCapturando(60); }))
            GTEST_SKIP() << "cannot take another user's identity";
        EXPECT_EQ(salida, "Error archivo MAX.PUN");
        comprobarTabla({{60, "NEW"}, {50, "ANA"}, {40, "BEA"}, {30, "CRIS"}, {20, "DANI"}});
        if (c.directorio)
            EXPECT_TRUE(std::filesystem::is_directory("maxi.pun"));
        else
            EXPECT_EQ(leerArchivo("maxi.pun"), antes);
        EXPECT_FALSE(std::filesystem::exists("maxi.pun.tmp"));
        chmod("maxi.pun", 0700);
    }
}

// --- The screens -------------------------------------------------------------------------------

Bytes foto()
{
    const Uint8 *p = static_cast<const Uint8 *>(screen->pixels);
    return Bytes(p, p + (size_t)screen->pitch * screen->h);
}

// What a screen should look like, built from its layout: a copy of `base` with black rows 0 to 478
// (the clearing bar never reaches the last row) and each text at its corner in its colour.
struct Texto {
    int x, y;
    std::string texto;
    SDL_Color color;
};

Bytes componer(const Bytes &base, const std::vector<Texto> &textos, bool borrar = true)
{
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, screen->w, screen->h, screen->format->BitsPerPixel,
                                                    screen->format->format);
    std::memcpy(s->pixels, base.data(), base.size());
    if (borrar) {
        SDL_Rect filas = {0, 0, 640, 479};
        SDL_FillRect(s, &filas, SDL_MapRGB(s->format, 0, 0, 0));
    }
    for (const Texto &t : textos) {
        SDL_Surface *g = TTF_RenderText_Solid(font, t.texto.c_str(), t.color);
        if (g == nullptr)
            continue;
        SDL_Rect d = {t.x, t.y, 0, 0};
        SDL_BlitSurface(g, nullptr, s, &d);
        SDL_FreeSurface(g);
    }
    const Uint8 *p = static_cast<const Uint8 *>(s->pixels);
    Bytes b(p, p + (size_t)s->pitch * s->h);
    SDL_FreeSurface(s);
    return b;
}

void guardarBMP(const Bytes &img, const std::string &archivo)
{
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, screen->w, screen->h, screen->format->BitsPerPixel,
                                                    screen->format->format);
    std::memcpy(s->pixels, img.data(), img.size());
    SDL_SaveBMP(s, archivo.c_str());
    SDL_FreeSurface(s);
}

// Saves both pictures beside the test program (outside the temporary directory) when they differ.
void mismaPantalla(const Bytes &obtenido, const Bytes &esperado, const std::string &nombre)
{
    if (obtenido == esperado)
        return;
    std::string base = (inicio / nombre).string();
    guardarBMP(esperado, base + "_esperado.bmp");
    guardarBMP(obtenido, base + "_obtenido.bmp");
    ADD_FAILURE() << nombre << " differs from its layout; see " << base << "_esperado.bmp and "
                  << base << "_obtenido.bmp";
}

const SDL_Color ROJO = {255, 0, 0, 255}, AMARILLO = {255, 255, 0, 255}, ROSA = {255, 0, 100, 255},
                VERDE = {0, 255, 0, 255};

std::vector<Texto> tablaEnPantalla()
{
    std::vector<Texto> t = {{180, 80, "MAXIMAS PUNTUACIONES", ROJO}, {180, 96, "--------------------", ROJO}};
    for (int r = 0; r < 5; r++) {
        for (int k = 0; k < 8; k++)
            if (nombresMax[k][r] != 0)
                t.push_back({200 + 16 * k, 160 + 16 * r, std::string(1, nombresMax[k][r]), AMARILLO});
        t.push_back({358, 160 + 16 * r, std::to_string(puntosMax[r]), AMARILLO});
    }
    return t;
}

// The table, then after 1.2 s the first hint line, after 1.8 s more the second; each stage
// presented before its pause. Names are drawn cell by cell at a 16-pixel pitch: a cell after a
// zero one is still drawn, bytes above 127 are Latin-1.
TEST_F(Records, TableScreenLayoutColoursAndPauses)
{
    SDL_setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
    SDL_SetHint("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1");
    ponerTabla({{123456, "ABCDEFG"}, {-5, std::string("A\0B", 3)}, {7, "\xD1\xE9"}, {-2147483647 - 1, "W"}, {0, ""}});
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 90, 90, 200));
    Bytes base = foto();
    std::vector<Texto> textos = tablaEnPantalla();
    std::vector<Texto> ayuda = textos;
    ayuda.push_back({160, 360, "F1-Full_screen  D-Shooting ", ROSA});
    std::vector<Texto> todo = ayuda;
    todo.push_back({170, 410, "Press any key   ESC(Exit)", VERDE});

    std::vector<Uint32> pausas;
    std::vector<Bytes> fotos;
    std::vector<std::string> cuadros;
    sim::onDelay([&](Uint32 ms) {
        pausas.push_back(ms);
        fotos.push_back(foto());
        std::string ultimo;
        for (const auto &e : std::filesystem::directory_iterator("."))
            if (e.path().extension() == ".bmp")
                ultimo = std::max(ultimo, e.path().filename().string());
        cuadros.push_back(ultimo);
    });
    puntuar(0);
    sim::onDelay(nullptr);
    SDL_setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "0", 1);
    SDL_SetHint("SDL_VIDEO_DUMMY_SAVE_FRAMES", "0");

    ASSERT_EQ(pausas, (std::vector<Uint32>{1200, 1800}));
    EXPECT_EQ(sim::now(), 3000u);
    mismaPantalla(fotos[0], componer(base, textos), "tabla");
    mismaPantalla(fotos[1], componer(base, ayuda), "tabla_ayuda");
    mismaPantalla(foto(), componer(base, todo), "tabla_completa");
    EXPECT_EQ(ColorDefault.r, 0);
    EXPECT_EQ(ColorDefault.g, 255);
    EXPECT_EQ(ColorDefault.b, 0);
    // Each stage was presented before its pause.
    for (size_t i = 0; i < cuadros.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(cuadros[i].empty()) << "nothing presented";
        SDL_Surface *b = SDL_LoadBMP(cuadros[i].c_str());
        ASSERT_NE(b, nullptr);
        SDL_Surface *c = SDL_ConvertSurface(b, screen->format, 0);
        const Uint8 *p = static_cast<const Uint8 *>(c->pixels);
        Bytes presentado(p, p + (size_t)c->pitch * c->h);
        SDL_FreeSurface(c);
        SDL_FreeSurface(b);
        EXPECT_TRUE(presentado == fotos[i]);
    }
}

// A new record first gets a screen of its own: the prompt in yellow and the empty entry box below it.
TEST_F(Records, RecordPromptScreen)
{
    ponerTabla(TABLA);
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 90, 90, 200));
    Bytes base = foto();
    Bytes primera;
    sim::onDelay([&](Uint32) {
        if (primera.empty())
            primera = foto();
    });
    nombre("NEW");
    puntuarCapturando(60);
    sim::onDelay(nullptr);
    Bytes esperado = componer(base, {{20, 80, "ESTAS ENTRE LOS CINCO PRIMEROS ESCRIBE TU NOMBRE", AMARILLO}});
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, screen->format->BitsPerPixel, screen->format->format);
    std::memcpy(s->pixels, esperado.data(), esperado.size());
    SDL_Rect caja = {260, 120, 101, 20};
    SDL_FillRect(s, &caja, SDL_MapRGB(s->format, 0, 100, 0));
    esperado.assign(static_cast<Uint8 *>(s->pixels), static_cast<Uint8 *>(s->pixels) + esperado.size());
    SDL_FreeSurface(s);
    mismaPantalla(primera, esperado, "pregunta");
    // And the table that follows shows the new entry on top.
    Bytes finalEsperado = componer(base, tablaEnPantalla());
    finalEsperado = componer(finalEsperado, {{160, 360, "F1-Full_screen  D-Shooting ", ROSA},
                                             {170, 410, "Press any key   ESC(Exit)", VERDE}}, false);
    mismaPantalla(foto(), finalEsperado, "tabla_nueva");
}

}  // namespace
