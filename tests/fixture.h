// fixture.h - test helpers: a fresh working directory with the data files, and a clean game state.
// SPDX-License-Identifier: MIT
#pragma once

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "agrafi.h"
#include "mode16x.h"
#include "simclock.h"
#include "vorn.h"

namespace fixture {

// The data files the program opens from its working directory.
inline const std::vector<std::string> &dataFiles()
{
    static const std::vector<std::string> files = {
        "vorn0.jpg", "vorn.png", "tirel.ttf", "acomer4.wav", "adisparo.wav",
        "amuerte.wav", "avolver.wav", "aover.wav", "abeep.wav"};
    return files;
}

// A new empty directory under the system's temporary one, made the working directory for its
// lifetime; `except` names data files to leave out (to test what happens when they are missing).
struct WorkDir {
    std::filesystem::path old, path;
    explicit WorkDir(bool withData = true, std::vector<std::string> except = {})
    {
        old = std::filesystem::current_path();
        std::string templ = (std::filesystem::temp_directory_path() / "vorn-test-XXXXXX").string();
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back(0);
        if (mkdtemp(buf.data()) == nullptr)
            std::abort();
        path = buf.data();
        if (withData) {
            for (const std::string &f : dataFiles()) {
                bool skip = false;
                for (const std::string &e : except)
                    skip = skip || e == f;
                if (!skip)
                    std::filesystem::copy_file(std::filesystem::path(VORN_DATA_DIR) / f, path / f);
            }
        }
        std::filesystem::current_path(path);
    }
    ~WorkDir()
    {
        std::filesystem::current_path(old);
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Puts every global of the game and the graphics layer back to its start-of-program value, and the
// random sequence back to that of an unseeded program, so each test starts like a fresh run.
inline void resetGame()
{
    std::srand(1);
    numerosSacados = 0;
    vornX = 100; vornY = 100; vornIX = 0; vornIY = 0;
    Puntos = 0; vidas = 0; nivel = 0; vornsVuelo = 0;
    std::memset(disparo, 0, sizeof disparo);
    std::memset(enemigo, 0, sizeof enemigo);
    tiempoX = 0;
    vornE = 0;
    std::memset(puntosMax, 0, sizeof puntosMax);
    std::memset(nombresMax, 0, sizeof nombresMax);
    ColorDefault = SDL_Color{255, 255, 255, 0};
    indexG(0, 0, 16, 16);
    cierrePedido = false;
    tablaSinGuardar = false;
    carpetaTabla[0] = 0;
    sim::reset(0);
}

// The table in memory as the bytes of its file: five little-endian scores, then the 48 name cells.
inline std::vector<unsigned char> tableBytes()
{
    std::vector<unsigned char> b;
    for (int i = 0; i < MAX_PUESTOS; i++)
        for (int s = 0; s < 32; s += 8)
            b.push_back(static_cast<unsigned char>(static_cast<Uint32>(puntosMax[i]) >> s));
    const unsigned char *n = reinterpret_cast<const unsigned char *>(nombresMax);
    b.insert(b.end(), n, n + sizeof nombresMax);
    return b;
}

// The options read from `args`, after the program's name; leerOpciones's answer.
inline int opciones(std::vector<std::string> args)
{
    args.insert(args.begin(), "vorn");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return leerOpciones((int)args.size(), argv.data());
}

// The messages name the settings file by its path; the tests' tables name it as F.
inline std::string conRutaComoF(std::string texto, const std::string &ruta)
{
    for (size_t at; (at = texto.find(ruta)) != std::string::npos;)
        texto.replace(at, ruta.size(), "F");
    return texto;
}

}  // namespace fixture
