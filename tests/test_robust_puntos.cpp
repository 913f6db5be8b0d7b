// test_robust_puntos.cpp - high-score files of every length and any content: read safely, drawn in full.
// SPDX-License-Identifier: MIT
//
// The font engine's text entry point is wrapped, so the test sees every text the table screen hands
// to it, in order; the real renderer still draws each one.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"

namespace {
std::vector<std::string> textos;  // every text rendered since the last clear
}

extern "C" SDL_Surface *TTF_RenderText_Solid(TTF_Font *f, const char *text, SDL_Color fg)
{
    typedef SDL_Surface *(*Fn)(TTF_Font *, const char *, SDL_Color);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "TTF_RenderText_Solid"));
    textos.push_back(text);
    return real(f, text, fg);
}

namespace {

typedef std::vector<unsigned char> Bytes;

class Puntos : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(init(640, 480), 1);
        ASSERT_EQ(load_files(nullptr, nullptr, VORN_DATA_DIR "/tirel.ttf"), 1);
    }
    void SetUp() override { fixture::resetGame(); }
};

// Any length from empty to longer than the file ever is, with random bytes: the first 68 bytes (or
// fewer) land in the table in file order, everything else keeps what it held, the swap score is
// never touched, and the table screen then hands every one of the 40 name cells of the five places
// to the renderer, a zero cell as an empty text.
TEST_F(Puntos, CualquierLargoYContenido)
{
    std::mt19937 azar(7);
    for (int largo = 0; largo <= 80; largo++) {
        for (int vuelta = 0; vuelta < 3; vuelta++) {
            SCOPED_TRACE("length " + std::to_string(largo) + ", round " + std::to_string(vuelta));
            fixture::WorkDir w(false);
            Bytes archivo(static_cast<size_t>(largo));
            for (unsigned char &c : archivo)
                c = static_cast<unsigned char>(vuelta == 0 ? 0xFF : azar());
            {
                std::ofstream out("maxi.pun", std::ios::binary);
                out.write(reinterpret_cast<const char *>(archivo.data()), largo);
            }
            // A recognisable table beforehand shows which bytes the file replaced.
            for (int i = 0; i < MAX_PUESTOS + 1; i++)
                puntosMax[i] = 0x5A5A5A5A + i;
            std::memset(nombresMax, 0x3C, sizeof nombresMax);
            Bytes antes = fixture::tableBytes();

            ASSERT_EQ(load_puntos(), 0);
            Bytes despues = fixture::tableBytes();
            for (int i = 0; i < TAM_MAXI; i++)
                ASSERT_EQ(despues[i], i < largo ? archivo[i] : antes[i]) << "byte " << i;
            EXPECT_EQ(puntosMax[MAX_PUESTOS], 0x5A5A5A5A + MAX_PUESTOS);

            // A score equal to the fifth earns no place: the screen only shows the table.
            textos.clear();
            puntuar(puntosMax[MAX_PUESTOS - 1]);
            ASSERT_EQ(textos.size(), 2u + MAX_PUESTOS * (MAX_NOMBRE + 1) + 2u);
            size_t t = 2;
            for (int r = 0; r < MAX_PUESTOS; r++) {
                for (int k = 0; k < MAX_NOMBRE; k++, t++) {
                    std::string celda = nombresMax[k][r] == 0 ? "" : std::string(1, nombresMax[k][r]);
                    ASSERT_EQ(textos[t], celda) << "place " << r + 1 << ", cell " << k;
                }
                EXPECT_EQ(textos[t++], std::to_string(puntosMax[r]));
            }
        }
    }
}

// A table read from a random file, then a new record typed in: the entry lands in place, the file
// written is the table in memory byte for byte, and the name holds the first six letters typed.
TEST_F(Puntos, RecordSobreTablaAlAzar)
{
    std::mt19937 azar(11);
    for (int vuelta = 0; vuelta < 20; vuelta++) {
        SCOPED_TRACE("round " + std::to_string(vuelta));
        fixture::resetGame();
        fixture::WorkDir w(false);
        {
            std::ofstream out("maxi.pun", std::ios::binary);
            for (int i = 0; i < TAM_MAXI; i++)
                out.put(static_cast<char>(azar()));
        }
        ASSERT_EQ(load_puntos(), 0);
        Sint32 quinto = puntosMax[MAX_PUESTOS - 1];
        if (quinto == INT32_MAX)
            continue;
        Sint32 nuevo = quinto + 1 + static_cast<Sint32>(azar() % 1000u);
        if (nuevo < quinto)
            nuevo = INT32_MAX;
        for (int i = 0; i < 9; i++)
            sim::tap(2000 + 200 * static_cast<Uint32>(i), SDLK_a + static_cast<SDL_Keycode>(azar() % 26));
        sim::tap(4000, SDLK_RETURN);
        sim::limit(60000);
        puntuar(nuevo);

        // On a tie the older entry keeps the better place, so the new one is the lowest holding it.
        int puesto = -1;
        for (int r = 0; r < MAX_PUESTOS; r++)
            if (puntosMax[r] == nuevo)
                puesto = r;
        ASSERT_GE(puesto, 0);
        for (int k = 0; k < MAX_NOMBRE; k++) {
            char c = nombresMax[k][puesto];
            if (k < 6)
                EXPECT_TRUE(c >= 'A' && c <= 'Z') << "cell " << k;
            else
                EXPECT_EQ(c, 0) << "cell " << k;
        }
        std::ifstream in("maxi.pun", std::ios::binary);
        Bytes escrito((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(escrito, fixture::tableBytes());
    }
}

}  // namespace
