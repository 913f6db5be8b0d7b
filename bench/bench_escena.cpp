// bench_escena.cpp - times the scene picture and the menu drawing against the floor of one frame copy.
// SPDX-License-Identifier: MIT
//
// Runs on SDL's dummy video driver, whose window surface has the same 32-bit format as an X11
// window on a 24-bit display; presenting there copies nothing, so printPanta's time is its
// drawing. The floor is one memcpy of a whole frame into the window surface. The scene is timed
// with the pictures colour-keyed as plain surfaces and with SDL's run-length acceleration, and
// before timing both are checked to give the same pixels.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "agrafi.h"
#include "mode16x.h"
#include "vorn.h"

// --- A scene with everything a busy picture holds ------------------------------------------------
// Five shots in flight, two enemies in each explosion frame, the rest flying. Drawing advances
// shots and explosions, so this is set again before every picture (a few dozen stores).
static void ponerEscena(void)
{
    static bool hecho = false;
    static Enemigo inicio[NUM_ENEMIGOS];
    if (!hecho) {
        Inicializar();
        for (int t = 0; t < 12; t++) // a dozen ticks in: the wave spread over the field
            moverEnemigos();
        memcpy(inicio, enemigo, sizeof inicio);
        hecho = true;
    }
    memcpy(enemigo, inicio, sizeof inicio);
    enemigo[2].estado = 9;
    enemigo[5].estado = 10;
    enemigo[9].estado = 9;
    enemigo[11].estado = 10;
    for (int i = 0; i < NUM_DISPAROS; i++) {
        disparo[i].activo = 1;
        disparo[i].x = 80 + 100 * i;
        disparo[i].y = 232 - 40 * i;
        disparo[i].ix = DISPARO_PASO;
    }
    vornX = 10;
    vornY = 220;
    Puntos = 12;
    vidas = 3;
    nivel = 1;
}

// Which pictures get SDL's run-length acceleration: 0 none, 1 the background only, 2 the background
// and the sprite sheet. SDL encodes or decodes at the next blit, which the warm-up picture does
// outside the timing.
static const char *const RLE_NOMBRE[] = {"sin RLE", "RLE fondo", "RLE fondo+hoja"};

static void usarRLE(int cual)
{
    SDL_SetSurfaceRLE(background, cual >= 1 ? 1 : 0);
    SDL_SetSurfaceRLE(dots, cual >= 2 ? 1 : 0);
    ponerEscena();
    printPanta();
}

static size_t bytesCuadro(void)
{
    return (size_t)screen->pitch * (size_t)screen->h;
}

// --- The benchmarks ---------------------------------------------------------------------------------
static void BM_Suelo_memcpy(benchmark::State &state)
{
    std::vector<Uint8> cuadro(bytesCuadro(), 0x5a);
    for (auto _ : state) {
        memcpy(screen->pixels, cuadro.data(), cuadro.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)cuadro.size());
}
BENCHMARK(BM_Suelo_memcpy);

// Arg: the pictures run-length accelerated, as for usarRLE.
static void BM_Escena(benchmark::State &state)
{
    usarRLE((int)state.range(0));
    for (auto _ : state) {
        ponerEscena();
        printPanta();
        benchmark::ClobberMemory();
    }
    state.SetLabel(RLE_NOMBRE[state.range(0)]);
}
BENCHMARK(BM_Escena)->Arg(0)->Arg(1)->Arg(2);

// Every glyph is a blit from the sprite sheet; arg 2 has the sheet run-length accelerated.
static void BM_LineaEstado(benchmark::State &state)
{
    usarRLE((int)state.range(0));
    char texto[64];
    snprintf(texto, sizeof texto, TXT_ESTADO, 12, 3, 1);
    for (auto _ : state) {
        printcG(50, 460, texto);
        benchmark::ClobberMemory();
    }
    state.SetLabel(RLE_NOMBRE[state.range(0)]);
}
BENCHMARK(BM_LineaEstado)->Arg(0)->Arg(2);

static void BM_TextoMenu(benchmark::State &state)
{
    setcolor(255, 0, 0);
    for (auto _ : state) {
        printc(180, 80, TXT_MAXIMAS);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TextoMenu);

// The clear of every menu screen: a bar drawn point by point.
static void BM_BorrarMenu(benchmark::State &state)
{
    setcolor(0, 0, 0);
    for (auto _ : state) {
        bar(0, 0, 800, 600);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BorrarMenu)->Unit(benchmark::kMillisecond);

// --- Report: the console table, then every time as a multiple of the floor ----------------------
class Informe : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred)
                continue;
            // With --benchmark_repetitions the median stands for the run.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            if (r.run_type == Run::RT_Iteration && tiempos.count(r.run_name.str()) && r.repetitions > 1)
                continue;
            tiempos[r.run_name.str()] = r.GetAdjustedRealTime() * factor(r.time_unit);
        }
    }

    void ratios(void) const
    {
        auto suelo = tiempos.find("BM_Suelo_memcpy");
        if (suelo == tiempos.end())
            return;
        printf("\nTimes as a multiple of the floor (one %zu-byte frame copy, %.1f us):\n", bytesCuadro(),
               suelo->second * 1e6);
        for (const auto &t : tiempos)
            printf("  %-26s %8.2f x  (%.1f us)\n", t.first.c_str(), t.second / suelo->second, t.second * 1e6);
        printf("Scene (goal: within 2 x the floor):");
        for (int cual = 0; cual < 3; cual++) {
            auto t = tiempos.find("BM_Escena/" + std::to_string(cual));
            if (t != tiempos.end())
                printf("  %s %.2f x", RLE_NOMBRE[cual], t->second / suelo->second);
        }
        printf("\n");
    }

private:
    static double factor(benchmark::TimeUnit u)
    {
        switch (u) {
        case benchmark::kNanosecond: return 1e-9;
        case benchmark::kMicrosecond: return 1e-6;
        case benchmark::kMillisecond: return 1e-3;
        default: return 1.0;
        }
    }
    std::map<std::string, double> tiempos; // seconds per iteration, by benchmark name
};

// --- Start-up as the program's, then the pixel check, then the timing -----------------------------
// The same picture whichever pictures are run-length accelerated, byte for byte, each drawn over a
// window cleared to a colour of neither picture, so that skipped key pixels would show too.
static bool mismosPixeles(void)
{
    std::vector<Uint8> cuadro[3];
    Uint8 frame = vornE;
    for (int cual = 0; cual < 3; cual++) {
        usarRLE(cual);
        vornE = frame;
        cls(255, 0, 255);
        ponerEscena();
        printPanta();
        const Uint8 *p = (const Uint8 *)screen->pixels;
        cuadro[cual].assign(p, p + bytesCuadro());
    }
    return cuadro[0] == cuadro[1] && cuadro[0] == cuadro[2];
}

int main(int argc, char *argv[])
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (chdir(VORN_DATA_DIR) != 0) {
        printf("no data directory %s\n", VORN_DATA_DIR);
        return 1;
    }
    if (!init(640, 480) || !load_files("vorn0.jpg", "vorn.png", "tirel.ttf") || dots == NULL) {
        printf("the game's pictures and font did not load\n");
        return 1;
    }
    indexG(0, 0, 16, 16);
    printf("Window surface: %s, %d x %d, pitch %d\n", SDL_GetPixelFormatName(screen->format->format),
           screen->w, screen->h, screen->pitch);
    bool iguales = mismosPixeles();
    printf("Run-length acceleration changes no pixel of the scene: %s\n", iguales ? "yes" : "NO");
    if (!iguales)
        return 1;

    Informe informe;
    benchmark::RunSpecifiedBenchmarks(&informe);
    informe.ratios();
    benchmark::Shutdown();
    clean_up();
    return 0;
}
