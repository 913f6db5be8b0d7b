// Checks the committed data files (sprite sheet, background, font, sounds) against what the game needs.
// SPDX-License-Identifier: MIT
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

std::string dataFile(const char *name)
{
    return std::string(VORN_DATA_DIR) + "/" + name;
}

// A picture as SDL_image decodes it, copied out as packed RGB.
struct Picture {
    int w = 0, h = 0;
    std::vector<Uint8> rgb;

    const Uint8 *at(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * w + x)]; }
    // The game's colour key: blits never copy pixels of exactly this colour.
    bool isKey(int x, int y) const
    {
        const Uint8 *p = at(x, y);
        return p[0] == 0 && p[1] == 255 && p[2] == 255;
    }
};

bool loadPicture(const char *name, Picture &pic)
{
    SDL_Surface *loaded = IMG_Load(dataFile(name).c_str());
    if (loaded == nullptr)
        return false;
    SDL_Surface *rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    if (rgb == nullptr)
        return false;
    pic.w = rgb->w;
    pic.h = rgb->h;
    pic.rgb.resize(3 * static_cast<size_t>(pic.w) * pic.h);
    for (int y = 0; y < pic.h; y++) {
        const Uint8 *row = static_cast<const Uint8 *>(rgb->pixels) + y * rgb->pitch;
        std::copy(row, row + 3 * pic.w, &pic.rgb[3 * static_cast<size_t>(y) * pic.w]);
    }
    SDL_FreeSurface(rgb);
    return true;
}

struct Area {
    const char *what;
    int x, y, w, h;

    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Where the scene takes each sprite from.
const Area kSprites[] = {
    {"ship frame A", 0, 348, 48, 24},
    {"ship frame B", 48, 348, 48, 24},
    {"ship destroyed 1", 96, 348, 48, 24},
    {"ship destroyed 2", 144, 348, 48, 24},
    {"shot", 32, 372, 32, 4},
    {"enemy type 1", 24, 324, 24, 24},
    {"enemy type 2", 48, 324, 24, 24},
    {"enemy type 3", 72, 324, 24, 24},
    {"explosion frame 1", 24, 300, 24, 24},
    {"explosion frame 2", 48, 300, 24, 24},
};
const int kShipA = 0, kShipB = 1, kDestroyed1 = 2, kDestroyed2 = 3, kEnemy1 = 5, kEnemy2 = 6, kEnemy3 = 7,
          kExplosion1 = 8, kExplosion2 = 9;

// The tile font's cell of character code c.
Area glyphCell(int c)
{
    return {"glyph", 16 * (c % 16), 16 * (c / 16), 16, 16};
}

int drawnPixels(const Picture &pic, const Area &a)
{
    int n = 0;
    for (int y = a.y; y < a.y + a.h; y++)
        for (int x = a.x; x < a.x + a.w; x++)
            n += pic.isKey(x, y) ? 0 : 1;
    return n;
}

class SheetTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { loaded = loadPicture("vorn.png", sheet); }
    void SetUp() override
    {
        ASSERT_TRUE(loaded) << "vorn.png does not load: " << IMG_GetError();
        ASSERT_GE(sheet.w, 256);
        ASSERT_GE(sheet.h, 376);
    }
    static Picture sheet;
    static bool loaded;
};
Picture SheetTest::sheet;
bool SheetTest::loaded = false;

// Anything drawn outside the cells and rectangles the game blits would be dead weight at best,
// and at worst a sign that a sprite has slipped out of its rectangle.
TEST_F(SheetTest, EverythingOutsideTheGlyphsAndSpritesIsSeeThrough)
{
    int stray = 0;
    for (int y = 0; y < sheet.h; y++) {
        for (int x = 0; x < sheet.w; x++) {
            bool used = false;
            for (int c = 33; c <= 126 && !used; c++)
                used = glyphCell(c).contains(x, y);
            for (const Area &s : kSprites)
                used = used || s.contains(x, y);
            if (!used && !sheet.isKey(x, y) && stray++ < 5)
                ADD_FAILURE() << "drawn pixel at (" << x << ", " << y << ")";
        }
    }
    EXPECT_EQ(stray, 0);
}

TEST_F(SheetTest, EveryPrintableCharacterHasAGlyphAndTheBlankIsEmpty)
{
    for (int c = 33; c <= 126; c++)
        EXPECT_GT(drawnPixels(sheet, glyphCell(c)), 0) << "no glyph for '" << char(c) << "'";
    EXPECT_EQ(drawnPixels(sheet, glyphCell(' ')), 0);
}

// Glyphs stay inside their cells with a column of space at both sides, so adjacent
// characters of the fixed-pitch tile font never run together.
TEST_F(SheetTest, GlyphsLeaveTheOuterColumnsOfTheirCellsFree)
{
    for (int c = 33; c <= 126; c++) {
        Area cell = glyphCell(c);
        EXPECT_EQ(drawnPixels(sheet, {"left edge", cell.x, cell.y, 1, 16}), 0) << char(c);
        EXPECT_EQ(drawnPixels(sheet, {"right edge", cell.x + 15, cell.y, 1, 16}), 0) << char(c);
    }
}

TEST_F(SheetTest, EverySpriteIsDrawn)
{
    for (const Area &s : kSprites)
        EXPECT_GT(drawnPixels(sheet, s), s.w * s.h / 8) << s.what << " is (nearly) empty";
}

// Frames that alternate, and sprites that tell things apart, must not be copies of each other.
TEST_F(SheetTest, AnimationFramesAndEnemyTypesDiffer)
{
    const int pairs[][2] = {{kShipA, kShipB},   {kDestroyed1, kDestroyed2}, {kExplosion1, kExplosion2},
                            {kEnemy1, kEnemy2}, {kEnemy1, kEnemy3},         {kEnemy2, kEnemy3}};
    for (const auto &p : pairs) {
        const Area &a = kSprites[p[0]], &b = kSprites[p[1]];
        int differ = 0;
        for (int y = 0; y < a.h; y++)
            for (int x = 0; x < a.w; x++)
                differ += memcmp(sheet.at(a.x + x, a.y + y), sheet.at(b.x + x, b.y + y), 3) != 0;
        EXPECT_GE(differ, 8) << a.what << " and " << b.what << " look the same";
    }
}

TEST(Background, FillsTheWindowWithNoKeyColourAndStaysDarkUnderTheTexts)
{
    Picture bg;
    ASSERT_TRUE(loadPicture("vorn0.jpg", bg)) << IMG_GetError();
    ASSERT_EQ(bg.w, 640);
    ASSERT_EQ(bg.h, 480);
    // A key pixel in the background would let the previous picture show through.
    int keyed = 0;
    for (int y = 0; y < bg.h; y++)
        for (int x = 0; x < bg.w; x++)
            keyed += bg.isKey(x, y);
    EXPECT_EQ(keyed, 0);
    // The status line and the countdown are drawn straight onto the scene.
    const Area texts[] = {{"status line", 50, 460, 480, 16}, {"countdown", 290, 240, 80, 16}};
    for (const Area &t : texts) {
        long sum = 0;
        for (int y = t.y; y < t.y + t.h; y++)
            for (int x = t.x; x < t.x + t.w; x++) {
                const Uint8 *p = bg.at(x, y);
                sum += std::max(p[0], std::max(p[1], p[2]));
            }
        EXPECT_LT(sum / (t.w * t.h), 40) << t.what << " area is too bright for its text";
    }
}

class FontTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        if (TTF_Init() == 0)
            font = TTF_OpenFont(dataFile("tirel.ttf").c_str(), 20); // the game's size
    }
    void SetUp() override { ASSERT_NE(font, nullptr) << "tirel.ttf does not open: " << TTF_GetError(); }
    static int width(const char *text)
    {
        int w = 0, h = 0;
        return TTF_SizeText(font, text, &w, &h) == 0 ? w : -1;
    }
    static TTF_Font *font;
};
TTF_Font *FontTest::font = nullptr;

TEST_F(FontTest, RendersEveryMenuText)
{
    const char *texts[] = {"ESTAS ENTRE LOS CINCO PRIMEROS ESCRIBE TU NOMBRE",
                           "MAXIMAS PUNTUACIONES",
                           "--------------------",
                           "F1-Full_screen  D-Shooting ",
                           "Press any key   ESC(Exit)",
                           "0123456789",
                           "1234567890"};
    for (const char *t : texts) {
        SDL_Surface *s = TTF_RenderText_Solid(font, t, SDL_Color{255, 255, 0, 255});
        EXPECT_NE(s, nullptr) << t;
        SDL_FreeSurface(s);
    }
}

TEST_F(FontTest, MenuLayoutFits)
{
    // The prompt is drawn at x 20 and must end inside the 640-pixel window.
    EXPECT_LE(width("ESTAS ENTRE LOS CINCO PRIMEROS ESCRIBE TU NOMBRE"), 620);
    // Twenty hyphens underline the title: about as wide as it.
    int title = width("MAXIMAS PUNTUACIONES"), rule = width("--------------------");
    EXPECT_GT(title, 0);
    EXPECT_LE(std::abs(rule - title), title / 5);
    // Lines are 16 pixels apart in the table and the name box is 20 high.
    EXPECT_GE(TTF_FontHeight(font), 16);
    EXPECT_LE(TTF_FontHeight(font), 20);
}

// Names are drawn one character per 16-pixel cell, so no capital or digit may be wider.
TEST_F(FontTest, CapitalsAndDigitsFitTheNameCells)
{
    const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (char c : chars) {
        int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
        ASSERT_EQ(TTF_GlyphMetrics(font, static_cast<Uint16>(c), &minx, &maxx, &miny, &maxy, &advance), 0);
        EXPECT_LE(maxx - minx, 15) << c;
        EXPECT_LE(advance, 16) << c;
        EXPECT_GT(maxy - miny, 8) << c << " is too small to read";
    }
}

// Lit pixels of a picture, as offsets from the top-left corner of their bounding box.
std::vector<std::pair<int, int>> shape(const std::vector<std::pair<int, int>> &pixels)
{
    int minx = 1 << 20, miny = 1 << 20;
    for (const auto &p : pixels) {
        minx = std::min(minx, p.first);
        miny = std::min(miny, p.second);
    }
    std::vector<std::pair<int, int>> out;
    for (const auto &p : pixels)
        out.emplace_back(p.first - minx, p.second - miny);
    std::sort(out.begin(), out.end());
    return out;
}

// One font pixel is one screen pixel at 20 points, so the plain (unsmoothed) rendering shows the
// same glyph design as the tile font: exactly the bright body of the sheet's cell, without its
// dark outline. A blurred, bent or wrongly scaled font shows up here.
TEST_F(FontTest, RendersCrispGlyphsOfTheTileFontsDesign)
{
    Picture sheet;
    ASSERT_TRUE(loadPicture("vorn.png", sheet));
    for (int c = 33; c <= 126; c++) {
        std::vector<std::pair<int, int>> tile, ttf;
        Area cell = glyphCell(c);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                const Uint8 *p = sheet.at(cell.x + x, cell.y + y);
                if (!sheet.isKey(cell.x + x, cell.y + y) && p[0] + p[1] + p[2] > 3 * 128)
                    tile.emplace_back(x, y);
            }
        const char text[2] = {static_cast<char>(c), '\0'};
        SDL_Surface *s = TTF_RenderText_Solid(font, text, SDL_Color{255, 255, 255, 255});
        ASSERT_NE(s, nullptr) << char(c);
        ASSERT_EQ(s->format->BytesPerPixel, 1); // a palette: index 0 is the see-through background
        for (int y = 0; y < s->h; y++)
            for (int x = 0; x < s->w; x++)
                if (static_cast<const Uint8 *>(s->pixels)[y * s->pitch + x] != 0)
                    ttf.emplace_back(x, y);
        SDL_FreeSurface(s);
        EXPECT_EQ(shape(ttf), shape(tile)) << "glyph '" << char(c) << "'";
    }
}

// Texts are taken as Latin-1, one byte a character: every printable byte needs a glyph of its own,
// not the font's empty-box fallback.
TEST_F(FontTest, EveryPrintableLatin1ByteHasAGlyph)
{
    const int softHyphen = 0xAD;
    for (int c = 32; c <= 255; c++) {
        if (c > 126 && c < 160)
            continue;
        EXPECT_TRUE(TTF_GlyphIsProvided(font, static_cast<Uint16>(c))) << "code " << c;
        // The text shaper hides a soft hyphen (it only marks where a word may break), so alone it
        // is a text of zero width that renders to nothing; inside a word it must not break the word.
        const char alone[2] = {static_cast<char>(c), '\0'};
        const char inWord[4] = {'A', static_cast<char>(c), 'B', '\0'};
        SDL_Surface *s =
            TTF_RenderText_Solid(font, c == softHyphen ? inWord : alone, SDL_Color{255, 255, 255, 255});
        EXPECT_NE(s, nullptr) << "code " << c << ": " << TTF_GetError();
        SDL_FreeSurface(s);
    }
}

class SoundTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // These are checks of files, not of a sound card: without a driver named, use none.
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 0);
        opened = SDL_Init(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 4096) == 0;
    }
    void SetUp() override
    {
        ASSERT_TRUE(opened) << Mix_GetError();
        int freq = 0, channels = 0;
        Uint16 format = 0;
        ASSERT_EQ(Mix_QuerySpec(&freq, &format, &channels), 1);
        // The lengths below count 4-byte frames at 22050 Hz, as the game's device plays them.
        ASSERT_EQ(freq, 22050);
        ASSERT_EQ(format, AUDIO_S16LSB);
        ASSERT_EQ(channels, 2);
    }
    static bool opened;
};
bool SoundTest::opened = false;

TEST_F(SoundTest, EveryEffectLoadsFitsItsMomentAndNeverClips)
{
    struct Effect {
        const char *file;
        double minSeconds, maxSeconds;
        const char *why;
    };
    const Effect effects[] = {
        {"adisparo.wav", 0.05, 0.25, "a shot: fired at the key repeat rate"},
        {"acomer4.wav", 0.2, 0.45, "an enemy hit"},
        {"amuerte.wav", 2.5, 4.4, "must end within the 4.4 s death animation"},
        {"avolver.wav", 0.6, 1.5, "must end within the 1.5 s pause before the countdown"},
        {"aover.wav", 1.2, 3.0, "game over"},
        {"abeep.wav", 0.05, 0.5, "one beep per countdown second"},
    };
    for (const Effect &e : effects) {
        Mix_Chunk *chunk = Mix_LoadWAV(dataFile(e.file).c_str());
        EXPECT_NE(chunk, nullptr) << e.file << ": " << Mix_GetError();
        if (chunk == nullptr)
            continue;
        double seconds = chunk->alen / 4 / 22050.0;
        EXPECT_GE(seconds, e.minSeconds) << e.file << ", " << e.why;
        EXPECT_LT(seconds, e.maxSeconds) << e.file << ", " << e.why;
        int peak = 0;
        const Sint16 *samples = reinterpret_cast<const Sint16 *>(chunk->abuf);
        for (Uint32 i = 0; i < chunk->alen / 2; i++)
            peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        EXPECT_LE(peak, 29500) << e.file << " comes too close to clipping";
        EXPECT_GE(peak, 3000) << e.file << " is nearly silent";
        Mix_FreeChunk(chunk);
    }
}

} // namespace
