// test_robust_assets.cpp - every data file missing, empty, cut short or replaced by junk: the designed
// SPDX-License-Identifier: MIT
// message and exit status, or a silent fallback; never a crash or a hang.
//
// Each case is a whole run of the program in a child process of its own (SDL started afresh), in a
// working directory holding the spoilt file, on the simulated clock: the first screen, a key, a
// countdown, a few shots and Escape.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<char> Bytes;

Bytes original(const std::string &nombre)
{
    std::ifstream in(fs::path(VORN_DATA_DIR) / nombre, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

enum class Cambio { Falta, Vacio, Corte1, Corte16, Mitad, MenosUno, Basura, CabeceraPng, Texto, WavMentiroso };

struct Caso {
    std::string archivo;
    Cambio cambio;
    bool fallaSeguro;   // the file certainly cannot be used; otherwise it may still load
};

void PrintTo(const Caso &c, std::ostream *os) { *os << c.archivo << " #" << static_cast<int>(c.cambio); }

// The spoilt content, or nothing for a missing file.
Bytes estropear(const Caso &c)
{
    Bytes b = original(c.archivo);
    std::mt19937 azar(static_cast<unsigned>(b.size()));
    switch (c.cambio) {
    case Cambio::Falta:
    case Cambio::Vacio: return {};
    case Cambio::Corte1: return Bytes(b.begin(), b.begin() + 1);
    case Cambio::Corte16: return Bytes(b.begin(), b.begin() + 16);
    case Cambio::Mitad: return Bytes(b.begin(), b.begin() + static_cast<long>(b.size() / 2));
    case Cambio::MenosUno: return Bytes(b.begin(), b.end() - 1);
    case Cambio::Basura:
        for (char &x : b)
            x = static_cast<char>(azar());
        return b;
    case Cambio::CabeceraPng: {
        Bytes p = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
        for (int i = 0; i < 4000; i++)
            p.push_back(static_cast<char>(azar()));
        return p;
    }
    case Cambio::Texto: {
        std::string t = "This is not a font.\nJust a few lines of text.\n";
        return Bytes(t.begin(), t.end());
    }
    case Cambio::WavMentiroso: {
        // A RIFF header that promises two gigabytes of samples, followed by a handful.
        auto u32 = [](Bytes &v, Uint32 n) {
            for (int s = 0; s < 32; s += 8)
                v.push_back(static_cast<char>(n >> s));
        };
        auto u16 = [](Bytes &v, Uint16 n) {
            v.push_back(static_cast<char>(n));
            v.push_back(static_cast<char>(n >> 8));
        };
        Bytes w = {'R', 'I', 'F', 'F'};
        u32(w, 0x7FFFFFF0u);
        for (char x : std::string("WAVEfmt "))
            w.push_back(x);
        u32(w, 16);
        u16(w, 1);
        u16(w, 2);
        u32(w, 22050);
        u32(w, 22050 * 4);
        u16(w, 4);
        u16(w, 16);
        for (char x : std::string("data"))
            w.push_back(x);
        u32(w, 0x7FFFFF00u);
        for (int i = 0; i < 64; i++)
            w.push_back(static_cast<char>(azar()));
        return w;
    }
    }
    return b;
}

struct Corrida {
    int estado = -1;
    int senal = 0;
    std::string salida;
};

// A whole run of the program in a child process; stdout goes to a file beside the data.
Corrida correr(const fixture::WorkDir &w)
{
    std::string salida = (w.path / "salida.txt").string();
    pid_t pid = fork();
    if (pid == 0) {
        if (freopen(salida.c_str(), "w", stdout) == nullptr)
            _exit(126);
        alarm(60);  // real seconds: a hang ends the child with SIGALRM
        fixture::resetGame();
        sim::limit(10 * 60 * 1000);
        sim::tap(4500, SDLK_SPACE);
        for (Uint32 t = 12000; t < 15000; t += 500)
            sim::tap(t, SDLK_d);
        sim::keyDown(16000, SDLK_ESCAPE);
        int estado = programa();
        fflush(stdout);
        _exit(estado);
    }
    Corrida c;
    int st = 0;
    waitpid(pid, &st, 0);
    if (WIFEXITED(st))
        c.estado = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        c.senal = WTERMSIG(st);
    std::ifstream in(salida);
    c.salida.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return c;
}

bool contiene(const std::string &s, const std::string &parte) { return s.find(parte) != std::string::npos; }

class Datos : public ::testing::TestWithParam<Caso> {};

TEST_P(Datos, MensajeYEstadoDisenados)
{
    const Caso &c = GetParam();
    fixture::WorkDir w(true, {c.archivo});
    if (c.cambio != Cambio::Falta) {
        Bytes b = estropear(c);
        std::ofstream out(w.path / c.archivo, std::ios::binary);
        out.write(b.data(), static_cast<std::streamsize>(b.size()));
    }
    Corrida r = correr(w);
    ASSERT_EQ(r.senal, 0) << "the run died of signal " << r.senal << "\n" << r.salida;

    const bool fondo = c.archivo == "vorn0.jpg", letra = c.archivo == "tirel.ttf";
    const bool hoja = c.archivo == "vorn.png";
    const std::string mensaje = letra ? "Error cargando Font\n" : "Error al cargar " + c.archivo + "\n";
    const bool fallo = contiene(r.salida, "Error");
    if (!fondo && !letra && !hoja) {
        // A sound that does not load is silence, without a word.
        EXPECT_FALSE(fallo) << r.salida;
        EXPECT_EQ(r.estado, 0) << r.salida;
    } else if (fallo) {
        // Only the designed message and end: status 2 without the picture or the font, a whole
        // run without sprites.
        EXPECT_TRUE(contiene(r.salida, mensaje)) << r.salida;
        EXPECT_EQ(r.estado, hoja ? 0 : 2) << r.salida;
    } else {
        EXPECT_FALSE(c.fallaSeguro) << "a file that cannot be right was taken\n" << r.salida;
        EXPECT_EQ(r.estado, 0) << r.salida;
    }
    if (r.estado == 0) {
        EXPECT_TRUE(contiene(r.salida, "OK MIX\n") && contiene(r.salida, "Fin_VORN")) << r.salida;
    }
}

std::vector<Caso> casos()
{
    std::vector<Caso> v;
    for (const std::string &f : fixture::dataFiles()) {
        v.push_back({f, Cambio::Falta, true});
        v.push_back({f, Cambio::Vacio, true});
        v.push_back({f, Cambio::Corte1, true});
        v.push_back({f, Cambio::Corte16, true});
        v.push_back({f, Cambio::Mitad, false});
        v.push_back({f, Cambio::MenosUno, false});
        v.push_back({f, Cambio::Basura, true});
        v.push_back({f, Cambio::CabeceraPng, true});
        v.push_back({f, Cambio::Texto, true});
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".wav") == 0)
            v.push_back({f, Cambio::WavMentiroso, true});
    }
    return v;
}

std::string nombre(const ::testing::TestParamInfo<Caso> &i)
{
    static const char *const cambios[] = {"Falta", "Vacio", "Corte1", "Corte16", "Mitad",
                                          "MenosUno", "Basura", "CabeceraPng", "Texto", "WavMentiroso"};
    std::string n = i.param.archivo;
    for (char &ch : n)
        if (ch == '.')
            ch = '_';
    return n + "_" + cambios[static_cast<int>(i.param.cambio)];
}

INSTANTIATE_TEST_SUITE_P(Estropeados, Datos, ::testing::ValuesIn(casos()), nombre);

}  // namespace
