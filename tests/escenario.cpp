// escenario.cpp - test helpers for the game's pictures: fixture pictures, screen reading, sound and picture logs.
// SPDX-License-Identifier: MIT
#include "escenario.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <SDL_mixer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "agrafi.h"
#include "simclock.h"
#include "vorn.h"

namespace esc {

// --- The world -------------------------------------------------------------------------------------
std::vector<Enemigo> expectedWave(int nivelOla)
{
    // The speeds come from std::rand, ix before iy for each enemy, so the wave depends on the
    // generator's state at the call. To match a wave of the game, the generator must stand where
    // it stood before that wave, and the order of the draws must stay.
    std::vector<Enemigo> ola;
    for (int i = 0; i < 14; i++) {
        Enemigo e{};
        e.estado = 1;
        e.tipo = i < 7 ? 1 : 2;
        e.tam = 16;
        // Two columns of seven: enemies 0 to 6 at x 590 and 7 to 13 at x 510, with y going from 20
        // to 404 in steps of 64.
        e.x = i < 7 ? 590 : 510;
        e.y = 64 * (i % 7) + 20;
        // With nivelOla at 1 this gives 5 to 14.
        e.ix = std::rand() % 10 + nivelOla + 4;
        e.iy = std::rand() % 7;
        ola.push_back(e);
    }
    // The first and last of the second column change type and gain speed after the draws, so the
    // random sequence is not disturbed.
    for (int i : {7, 13}) {
        ola[i].tipo = 3;
        ola[i].ix += 3;
    }
    return ola;
}

::testing::AssertionResult sameEnemies(const std::vector<Enemigo> &quiero)
{
    // Differences are gathered rather than stopping at the first, so one failure shows the whole
    // wave. quiero is indexed without a check and must hold at least 14 enemies.
    std::ostringstream dif;
    for (int i = 0; i < 14; i++) {
        const Enemigo &e = enemigo[i], &q = quiero[i];
        const Sint32 tiene[] = {e.x, e.y, e.ix, e.iy, e.estado, e.tipo, e.tam};
        const Sint32 debe[] = {q.x, q.y, q.ix, q.iy, q.estado, q.tipo, q.tam};
        const char *campos[] = {"x", "y", "ix", "iy", "estado", "tipo", "tam"};
        for (int k = 0; k < 7; k++)
            if (tiene[k] != debe[k])
                dif << " enemy " << i << " " << campos[k] << "=" << tiene[k] << " (want " << debe[k] << ")";
    }
    if (dif.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << dif.str();
}

void enemyOnShip()
{
    // Slot 0 is overwritten, whatever enemy it held.
    enemigo[0] = Enemigo{vornX + 5, vornY, 0, 0, 1, 1, 16};
}

// --- Fixture pictures ------------------------------------------------------------------------------
bool sheetKeyed(int sx, int sy)
{
    // This is the upper half of the cell that textMismatches uses for a space: code 32 falls in
    // column 0, row 2, which starts at y 32.
    bool blanco = sx < 16 && sy >= 32 && sy < 40;
    bool roto1 = sx >= 96 && sx < 100 && sy >= 348 && sy < 372;
    bool roto2 = sx >= 188 && sx < 192 && sy >= 348 && sy < 372;
    return blanco || roto1 || roto2;
}

SDL_Color sheetColour(int sx, int sy)
{
    // Point (10, 300) gives 10, 44, 200. Blue is 100 or 200, so a sheet pixel can be mistaken
    // neither for the key colour, with blue 255, nor for the background, with blue from 20 to 26.
    return SDL_Color{(Uint8)sx, (Uint8)(sy & 255), (Uint8)(sy < 256 ? 100 : 200), 255};
}

bool backKeyed(int x, int y) { return x >= 600 && x < 620 && y >= 0 && y < 10; }

SDL_Color backColour(int x, int y)
{
    // Red and green repeat every 256 pixels and blue tells the repeats apart, so no two points of
    // the 640x480 picture share a colour: (600, 300) gives 88, 44, 26.
    return SDL_Color{(Uint8)(x & 255), (Uint8)(y & 255), (Uint8)(20 + (x >> 8) + 4 * (y >> 8)), 255};
}

static void escribir(const char *file, int w, int h, bool (*clave)(int, int), SDL_Color (*color)(int, int))
{
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
    for (int y = 0; y < h; y++) {
        // Rows are reached through pitch, since SDL may pad them beyond 3 * w bytes.
        Uint8 *fila = (Uint8 *)s->pixels + y * s->pitch;
        for (int x = 0; x < w; x++) {
            SDL_Color c = clave(x, y) ? SDL_Color{0, 255, 255, 255} : color(x, y);
            fila[3 * x] = c.r;
            fila[3 * x + 1] = c.g;
            fila[3 * x + 2] = c.b;
        }
    }
    // The data is BMP whatever the file's name ends in, so the colours are stored without loss and
    // can be compared exactly.
    SDL_SaveBMP(s, file);
    SDL_FreeSurface(s);
}

void writeSheet(const char *file) { escribir(file, SHEET_W, SHEET_H, sheetKeyed, sheetColour); }
void writeBackground(const char *file) { escribir(file, 640, 480, backKeyed, backColour); }

void openWithFixturePictures(std::unique_ptr<fixture::WorkDir> &dir)
{
    // The directory comes first, then the pictures, then the loading that needs them. A failed
    // ASSERT leaves only this function, so the calling test goes on unless it checks for a fatal
    // failure.
    dir = std::make_unique<fixture::WorkDir>(false);
    writeBackground("vorn0.jpg");
    writeSheet("vorn.png");
    ASSERT_EQ(init(640, 480), 1);
    ASSERT_EQ(load_files("vorn0.jpg", "vorn.png", nullptr), 1);
}

// --- Reading the window surface ---------------------------------------------------------------------
static Uint32 valor(SDL_Surface *s, int x, int y)
{
    // Starts at zero because a pixel may have fewer than four bytes, and the ones not copied must
    // not hold rubbish.
    Uint32 v = 0;
    std::memcpy(&v, (Uint8 *)s->pixels + y * s->pitch + x * s->format->BytesPerPixel,
                s->format->BytesPerPixel);
    return v;
}

SDL_Color pixel(int x, int y)
{
    // Goes through the surface's format, so tests compare plain colours at any pixel depth. The
    // coordinates are not checked and must lie inside the screen.
    SDL_Color c = {0, 0, 0, 255};
    SDL_GetRGB(valor(screen, x, y), screen->format, &c.r, &c.g, &c.b);
    return c;
}

bool same(SDL_Color a, SDL_Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

void fill(SDL_Color c) { SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, c.r, c.g, c.b)); }

std::vector<Uint32> grab()
{
    std::vector<Uint32> g;
    for (int y = 0; y < screen->h; y++)
        for (int x = 0; x < screen->w; x++)
            g.push_back(valor(screen, x, y));
    return g;
}

SDL_Color grabbed(const std::vector<Uint32> &g, int x, int y)
{
    SDL_Color c = {0, 0, 0, 255};
    // The index uses the present width and format of the screen, so the picture must have been
    // grabbed from a screen of the same shape.
    SDL_GetRGB(g[(size_t)y * screen->w + x], screen->format, &c.r, &c.g, &c.b);
    return c;
}

int scaledMismatches(std::string *how)
{
    SDL_Surface *out = SDL_GetWindowSurface(window);
    // -1 means there is no separate scaled picture to compare, as distinct from 0, a perfect
    // match.
    if (out == nullptr || screen == nullptr || screen == out)
        return -1;
    const int pw = screen->w, ph = screen->h;
    int k = std::min(out->w / pw, out->h / ph);
    // The largest size that keeps the proportions: a 640x480 picture in a 1920x1080 window first
    // gets 1920x1440, too tall, and so becomes 1440x1080.
    int fitW = out->w, fitH = out->w * ph / pw;
    if (fitH > out->h) {
        fitH = out->h;
        fitW = out->h * pw / ph;
    }
    // Whole-factor scaling is kept unless it fills less than 85% of the fitted height. At
    // 1920x1080, k is 2 and 960 of 1080 is enough, giving 1280x960 at 320,60; at 800x600, k is 1
    // and 480 of 600 is not, so the picture is smoothed to 800x600.
    bool smooth = k < 1 || ph * k * 100 < fitH * 85;
    // A window smaller than the picture gives k 0; the smoothing then starts from the picture at
    // its own size.
    k = std::max(k, 1);
    int w = smooth ? fitW : pw * k, h = smooth ? fitH : ph * k;
    int x0 = (out->w - w) / 2, y0 = (out->h - h) / 2;
    // The whole-factor picture, pixel by pixel.
    SDL_Surface *grande = SDL_CreateRGBSurfaceWithFormat(0, pw * k, ph * k, 32, out->format->format);
    for (int y = 0; y < ph * k; y++)
        for (int x = 0; x < pw * k; x++)
            ((Uint32 *)((Uint8 *)grande->pixels + y * grande->pitch))[x] = valor(screen, x / k, y / k);
    SDL_Surface *ref = grande;
    if (smooth) {
        ref = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, out->format->format);
        SDL_SoftStretchLinear(grande, nullptr, ref, nullptr);
    }
    int malos = 0;
    for (int y = 0; y < out->h; y++)
        for (int x = 0; x < out->w; x++) {
            bool dentro = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            Uint32 quiero = dentro ? valor(ref, x - x0, y - y0) : SDL_MapRGB(out->format, 0, 0, 0);
            // The top byte is masked off, since it holds no colour and may differ between the two
            // surfaces.
            malos += (valor(out, x, y) & 0xFFFFFF) != (quiero & 0xFFFFFF);
        }
    if (ref != grande)
        SDL_FreeSurface(ref);
    SDL_FreeSurface(grande);
    if (how != nullptr)
        *how = "k=" + std::to_string(k) + (smooth ? " smooth" : "") + " at " + std::to_string(x0) + "," +
               std::to_string(y0) + " " + std::to_string(w) + "x" + std::to_string(h);
    return malos;
}

uint64_t screenHash()
{
    if (screen == nullptr)
        return 0;
    // FNV-1a over the rows, eight bytes at a time: every picture of every test passes here.
    uint64_t h = 1469598103934665603ull ^ (uint64_t)screen->w << 32 ^ (uint64_t)screen->h;
    // Only the bytes of real pixels are hashed: the padding up to pitch has no defined content and
    // could make equal pictures differ.
    const size_t fila = (size_t)screen->w * screen->format->BytesPerPixel;
    for (int y = 0; y < screen->h; y++) {
        const Uint8 *p = (const Uint8 *)screen->pixels + (size_t)y * screen->pitch;
        size_t i = 0;
        for (; i + 8 <= fila; i += 8) {
            uint64_t v;
            std::memcpy(&v, p + i, 8);
            h = (h ^ v) * 1099511628211ull;
        }
        // The bytes left over when a row is not a multiple of eight; a row of 640 pixels of 4
        // bytes has none.
        for (; i < fila; i++)
            h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

// At the keyed block this is not what the window shows (the previous picture stays there); the tests
// keep away from it.
SDL_Color underBackground(int x, int y) { return backColour(x, y); }

int sheetMismatches(int sx, int sy, int w, int h, int dx, int dy, const Under &under)
{
    int malos = 0;
    for (int j = 0; j < h; j++) {
        for (int i = 0; i < w; i++) {
            int x = dx + i, y = dy + j;
            // Parts off the screen are skipped, so a picture wholly outside it gives 0 mismatches.
            if (x < 0 || y < 0 || x >= screen->w || y >= screen->h)
                continue;
            SDL_Color quiero = sheetKeyed(sx + i, sy + j) ? under(x, y) : sheetColour(sx + i, sy + j);
            if (!same(pixel(x, y), quiero))
                malos++;
        }
    }
    return malos;
}

int underMismatches(int x0, int y0, int w, int h, const Under &under)
{
    int malos = 0;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            if (x >= 0 && y >= 0 && x < screen->w && y < screen->h && !same(pixel(x, y), under(x, y)))
                malos++;
    return malos;
}

int textMismatches(const std::string &text, int x, int y, const Under &under)
{
    int malos = 0;
    for (size_t i = 0; i < text.size(); i++) {
        // Unsigned, so that codes above 127 do not give a negative cell. 'A', code 65, is column
        // 1, row 4: the sheet's point (16, 64).
        unsigned char c = (unsigned char)text[i];
        malos += sheetMismatches(16 * (c % 16), 16 * (c / 16), 16, 16, x + 16 * (int)i, y, under);
    }
    return malos;
}

CapturedStdout::CapturedStdout(const std::string &file) : ruta(file)
{
    // Text printed before the capture must leave the buffer now, or it would end up in the file.
    std::fflush(stdout);
    copia = dup(1);
    int fd = open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    dup2(fd, 1);
    close(fd);
}

CapturedStdout::~CapturedStdout() { finish(); }

std::string CapturedStdout::text()
{
    // The file is read from its start each time, so this can be called repeatedly during a capture
    // and gives everything so far.
    std::fflush(stdout);
    std::ifstream f(ruta, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string CapturedStdout::finish()
{
    // Read before descriptor 1 is restored, because the flush inside text must still go to the
    // file.
    std::string t = text();
    if (copia >= 0) {
        dup2(copia, 1);
        close(copia);
        // Marks the capture as finished, so the destructor does not restore standard output a
        // second time.
        copia = -1;
    }
    return t;
}

// --- Sounds ----------------------------------------------------------------------------------------
// The mixer keeps its device to itself; pausing every open device stops it from finishing any chunk.
static void pausarAudio()
{
    for (SDL_AudioDeviceID id = 1; id < 16; id++)
        if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING)
            SDL_PauseAudioDevice(id, 1);
}

void installSounds()
{
    // Mix_QuickLoad_RAW keeps a pointer to the samples instead of copying them, so they must
    // outlive the chunks. Each sound has a chunk of its own because nombre tells them apart by
    // address.
    static Uint8 silencio[6][4096];
    static Mix_Chunk *propios[6] = {};
    for (int i = 0; i < 6; i++)
        if (propios[i] == nullptr)
            propios[i] = Mix_QuickLoad_RAW(silencio[i], sizeof silencio[i]);
    acomer4 = propios[0];
    adisparo = propios[1];
    amuerte = propios[2];
    avolver = propios[3];
    aover = propios[4];
    abeep = propios[5];
    Mix_AllocateChannels(64);
    pausarAudio();
}

static std::string nombre(Mix_Chunk *c)
{
    const std::pair<Mix_Chunk *, const char *> todos[] = {{acomer4, "acomer4"}, {adisparo, "adisparo"},
                                                          {amuerte, "amuerte"}, {avolver, "avolver"},
                                                          {aover, "aover"},     {abeep, "abeep"}};
    for (const auto &t : todos)
        if (t.first == c)
            return t.second;
    return "?";
}

std::vector<std::string> takeSounds()
{
    // Every sound starts on the first free channel and all were freed at the last call, so the
    // channels hold the sounds in the order they were started.
    std::vector<std::string> oidos;
    // -1 asks for the number of channels without changing it.
    int canales = Mix_AllocateChannels(-1);
    for (int c = 0; c < canales; c++) {
        if (Mix_Playing(c) == 0)
            continue;
        oidos.push_back(nombre(Mix_GetChunk(c)));
        // Frees the channel, so the next sounds start again from the lowest one and keep their
        // order.
        Mix_HaltChannel(c);
    }
    return oidos;
}

// --- What happens on the simulated clock ------------------------------------------------------------
namespace {
struct Accion {
    Uint32 t;
    std::function<void()> f;
    bool hecha;
};
std::vector<Delay> esperas;
std::vector<Sound> oidos;
std::vector<Picture> cuadros;
std::vector<Accion> acciones;
std::function<void(const Delay &)> cadaEspera;
std::function<void()> alPresentar;
}  // namespace

std::vector<Delay> &delays() { return esperas; }
std::vector<Sound> &sounds() { return oidos; }
std::vector<Picture> &pictures() { return cuadros; }
void at(Uint32 t, std::function<void()> action) { acciones.push_back({t, std::move(action), false}); }
void everyWait(std::function<void(const Delay &)> action) { cadaEspera = std::move(action); }
void onPresent(std::function<void()> action) { alPresentar = std::move(action); }

// Call this before at, everyWait or onPresent: it drops whatever they had registered, together
// with the logs.
void record()
{
    esperas.clear();
    oidos.clear();
    cuadros.clear();
    acciones.clear();
    cadaEspera = nullptr;
    alPresentar = nullptr;
    sim::onDelay([](Uint32 ms) {
        // The clock already includes the wait here, so its start is found by subtracting: at 120
        // after a wait of 20, the delay began at 100.
        Delay d = {sim::now() - ms, ms};
        esperas.push_back(d);
        // Chunks loaded by the game itself must not run out either.
        pausarAudio();
        // These sounds were started before the wait, so they carry the time at which it began.
        for (const std::string &n : takeSounds())
            oidos.push_back({d.at, n});
        // The size is read on each turn, so an action added by another one and already due runs in
        // this same pass.
        for (size_t i = 0; i < acciones.size(); i++) {
            if (!acciones[i].hecha && acciones[i].t <= sim::now()) {
                // Marked before it runs: if the action itself waits, this hook is entered again
                // and must not repeat it.
                acciones[i].hecha = true;
                auto f = acciones[i].f;     // an action may add actions
                f();
            }
        }
        if (cadaEspera)
            cadaEspera(d);
    });
}

}  // namespace esc

// Every picture the game presents passes here on its way to SDL, so the tests see each one.
extern "C" int SDL_UpdateWindowSurface(SDL_Window *w)
{
    using Real = int (*)(SDL_Window *);
    // RTLD_NEXT finds the definition that follows this one in the search order, SDL's own, where
    // the plain name would lead back here.
    static Real real = (Real)dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
    // Runs before the hash is taken, so whatever it changes on the screen is part of the recorded
    // picture.
    if (esc::alPresentar)
        esc::alPresentar();
    esc::cuadros.push_back({sim::now(), esc::screenHash()});
    return real(w);
}

// A scaled picture that changed only in places is sent in pieces; it counts as one picture too.
extern "C" int SDL_UpdateWindowSurfaceRects(SDL_Window *w, const SDL_Rect *rects, int n)
{
    using Real = int (*)(SDL_Window *, const SDL_Rect *, int);
    static Real real = (Real)dlsym(RTLD_NEXT, "SDL_UpdateWindowSurfaceRects");
    if (esc::alPresentar)
        esc::alPresentar();
    // The hash covers the whole unscaled screen, not the pieces in rects, so it compares directly
    // with those of full presents.
    esc::cuadros.push_back({sim::now(), esc::screenHash()});
    return real(w, rects, n);
}
