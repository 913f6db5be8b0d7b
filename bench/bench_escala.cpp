// bench_escala.cpp - times one picture of play presented scaled, against the same picture unscaled.
// SPDX-License-Identifier: MIT
//
// Runs on SDL's dummy video driver, where presenting sends nothing anywhere, so the time is the
// drawing plus the scaling. A window of N times the picture is what a display N times as tall gets
// in full screen. Every picture is one world tick of play: the enemies move, the shots fly.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include "agrafi.h"
#include "mode16x.h"
#include "vorn.h"

static void BM_Jugar(benchmark::State &state)
{
    WINDOW_SCALE = (int)state.range(0);
    if (init(640, 480) != 1 || load_files("vorn0.jpg", "vorn.png", NULL) != 1) {
        state.SkipWithError("no window or no pictures");
        return;
    }
    indexG(0, 0, 16, 16);
    Inicializar();
    int n = 0;
    for (auto _ : state) {
        if (++n % 40 == 0) // the wave goes back before it leaves the field
            Inicializar();
        if (n % 10 == 0)
            disparoGo();
        moverEnemigos();
        printPanta();
    }
    clean_up();
}
BENCHMARK(BM_Jugar)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    AUDIO_DEVICE = false;
    if (chdir(VORN_DATA_DIR) != 0)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
