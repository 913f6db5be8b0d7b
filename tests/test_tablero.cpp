// test_tablero.cpp - the score board's address and name: what the settings file and the command line give, and what they refuse.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

// Runs a table of cases through the option parser and the settings reader, then compares the board
// globals and the complaints left behind with what each row expects. For each row, leer writes a
// settings file, parses the arguments and, unless they end the run, applies the file on top. The
// result travels back as a snapshot, because the address, name and switch live in globals shared
// by the whole process. The order matters: arguments come before the file, and the globals are put
// back after the last row.
struct Leido {
    int estado;
    std::string url, nombre, err;
    bool apagado = false; // enviar=no: the address known, nothing sent
};

// The options read from `args` and then the settings file holding `contenido`.
Leido leer(const std::string &contenido, const std::vector<std::string> &args)
{
    // The settings file lives in this directory, so the object has to stay in scope until the file
    // has been read.
    fixture::WorkDir dir(false);
    std::string ruta = (dir.path / "ajustes.txt").string();
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // leerAjustes opens it. Binary mode keeps bytes such as \xF1 and the line ends exactly as the
    // row gives them.
    std::ofstream(ruta, std::ios::binary) << contenido;
    // Capture starts before the options are parsed because both steps can complain. GoogleTest
    // allows one stderr capture at a time, so no return may come between this and
    // GetCapturedStderr.
    testing::internal::CaptureStderr();
    int estado = fixture::opciones(args);
    // A negative status means carry on. With 64 the arguments were refused and the file is not
    // read.
    if (estado < 0)
        aplicarAjustes(leerAjustes(ruta.c_str()));
    // The path changes with the directory, so F stands in for it and rows can expect fixed text
    // such as "vorn: F:2: bad value".
    std::string err = fixture::conRutaComoF(testing::internal::GetCapturedStderr(), ruta);
    return {estado, urlTablero, nombreTablero, err, tableroApagado};
}

// Ends the command-line refusals only; complaints about the settings file stop at the closing
// bracket and a newline.
const std::string USO = "; try 'vorn --help'\n";
const std::string LETRAS = "up to six letters, digits, blanks or -=[]\\;',./`";

// Each way to name a board and a name, the command line winning, and every kind of refusal: said
// once, the rest of the file still counting, and no board where the address is not http(s).
TEST(Tablero, TheBoardAndTheNameComeFromTheFileAndTheCommandLine)
{
    struct {
        const char *caso;
        std::string contenido;
        std::vector<std::string> args;
        // Rows that give four values leave apagado at its default, false.
        Leido quiero;
    } casos[] = {
        {"nothing set", "", {}, {-1, "", "", ""}},
        {"file", "tablero=http://127.0.0.1:8080\nnombre=ana\n", {}, {-1, "http://127.0.0.1:8080", "ANA", ""}},
        {"https, a path, final slashes dropped", "tablero = HTTPS://tablero.example/vorn//\n", {},
         {-1, "HTTPS://tablero.example/vorn", "", ""}},
        {"a name of six with every kind of character", "nombre=a1 -.`\n", {}, {-1, "", "A1 -.`", ""}},
        {"an empty name", "nombre=\n", {}, {-1, "", "", ""}},
        {"command line", "", {"--board", "http://h:1/", "--name", "Bo"}, {-1, "http://h:1", "BO", ""}},
        {"the command line wins", "tablero=http://a\nnombre=ANA\n", {"--board=http://b", "--name", ""},
         {-1, "http://b", "", ""}},
        {"the file fills in the rest", "tablero=http://a\nnombre=ANA\n", {"--name", "EVA"},
         {-1, "http://a", "EVA", ""}},
        {"not http(s) in the file: said once, no board", "tablero=ftp://a\ntablero=http//a\nescala=2\n", {},
         {-1, "", "", "vorn: F:1: bad value 'ftp://a' for tablero (an http:// or https:// address)\n"
                      "vorn: F:2: bad value 'http//a' for tablero (an http:// or https:// address)\n"}},
        {"no host, a blank, a query", "tablero=http://\ntablero=http://a b\ntablero=http://a/?x=1\n", {},
         {-1, "", "", "vorn: F:1: bad value 'http://' for tablero (an http:// or https:// address)\n"
                      "vorn: F:2: bad value 'http://a b' for tablero (an http:// or https:// address)\n"
                      "vorn: F:3: bad value 'http://a/?x=1' for tablero (an http:// or https:// address)\n"}},
        {"a bad name keeps the good one before it", "nombre=EVA\nnombre=SIETEXX\nnombre=a\xF1o\nnombre=A+B\n", {},
         {-1, "", "EVA", "vorn: F:2: bad value 'SIETEXX' for nombre (" + LETRAS + ")\n"
                         "vorn: F:3: bad value 'a\xF1o' for nombre (" + LETRAS + ")\n"
                         "vorn: F:4: bad value 'A+B' for nombre (" + LETRAS + ")\n"}},
        {"enviar=no keeps the address and sends nothing", "tablero=http://a\nenviar=no\n", {},
         {-1, "http://a", "", "", true}},
        {"the last enviar counts", "enviar=no\ntablero=http://a\nenviar=si\n", {}, {-1, "http://a", "", ""}},
        {"--board is used whatever enviar says", "tablero=http://a\nenviar=no\n", {"--board", "http://b"},
         {-1, "http://b", "", ""}},
        {"enviar neither si nor no", "enviar=quiza\n", {}, {-1, "", "", "vorn: F:1: bad value 'quiza' for enviar (si or no)\n"}},
        {"--board not http(s)", "", {"--board", "file:///etc/passwd"},
         {64, "", "", "vorn: invalid board address 'file:///etc/passwd' (http:// or https://)" + USO}},
        {"--name too long", "", {"--name", "ABCDEFG"},
         {64, "", "", "vorn: invalid board name 'ABCDEFG' (" + LETRAS + ")" + USO}},
        {"--board without its value", "", {"--board"}, {64, "", "", "vorn: option '--board' needs a value" + USO}},
        {"--submit without its file", "", {"--submit"}, {64, "", "", "vorn: option '--submit' needs a file" + USO}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        Leido l = leer(c.contenido, c.args);
        EXPECT_EQ(l.estado, c.quiero.estado);
        EXPECT_EQ(l.url, c.quiero.url);
        EXPECT_EQ(l.nombre, c.quiero.nombre);
        // The whole text is compared, so an extra or repeated message fails the row too.
        EXPECT_EQ(l.err, c.quiero.err);
        EXPECT_EQ(l.apagado, c.quiero.apagado);
    }
    // These globals outlive the test, so they are reset for whatever runs next in the same
    // process.
    arranque = OpcionesArranque{false, false};
    olvidarTablero();
}

} // namespace
