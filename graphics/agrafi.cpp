// agrafi.cpp - the window and its surface, picture and font loading, blits, presenting, pixel drawing.
// SPDX-License-Identifier: MIT
#include "agrafi.h"

#include <stdio.h>

#include <SDL_image.h>
#include <SDL_mixer.h>

// --- The layer's state ------------------------------------------------------------------------
int SCREEN_WIDTH = 0;
int SCREEN_HEIGHT = 0;
SDL_Window *window = NULL;
SDL_Surface *screen = NULL;
SDL_Surface *background = NULL;
SDL_Surface *dots = NULL;
TTF_Font *font = NULL;
SDL_Color ColorDefault = {255, 255, 255, 0};
bool AUDIO_DEVICE = true;
bool AUDIO_FAILED = false;
char FAILURE_TEXT[512] = "";
Uint32 PUMP_SLICE_MS = 10;
bool SKIP_WAITS = false;

// Audio device settings; the game confirms the same rate, format and channels after loading.
static const int AUDIO_FRECUENCIA = 22050;
static const int AUDIO_CANALES = 2;
static const int AUDIO_BUFFER = 4096;
static const int FONT_PUNTOS = 20;

// --- Window, pictures and presenting ---------------------------------------------------------------
// Prints a failure message on standard output and keeps it: a program without a console shows it
// in a box, where otherwise nobody would see it.
static void fail_message(const char *text)
{
    fputs(text, stdout);
    SDL_strlcat(FAILURE_TEXT, text, sizeof FAILURE_TEXT);
}

int init(int width, int height)
{
    SCREEN_WIDTH = width;
    SCREEN_HEIGHT = height;
    AUDIO_FAILED = false;
    FAILURE_TEXT[0] = 0;
    if (SDL_Init(SDL_INIT_VIDEO) == -1)
        return 0;
    window = SDL_CreateWindow("SDL2", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, 0);
    if (window == NULL) {
        fail_message("Window could not be created:\n");
        return 0;
    }
    // A plain software surface: on X11 SDL would otherwise back it with an OpenGL renderer, which
    // costs far more processor and memory for the same pixels. The environment can still override.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    screen = SDL_GetWindowSurface(window);
    if (screen == NULL)
        return 0;
    printf("Profundidad bit=%d  byte=%d\n", screen->format->BitsPerPixel, screen->format->BytesPerPixel);
    if (TTF_Init() == -1) {
        fail_message("ERROR TTF_Init: \n");
        return 0;
    }
    if (AUDIO_DEVICE && Mix_OpenAudio(AUDIO_FRECUENCIA, AUDIO_S16LSB, AUDIO_CANALES, AUDIO_BUFFER) == -1) {
        fail_message("Error SDL Mixer_Init:");
        AUDIO_FAILED = true;
        return 0;
    }
    return 1;
}

int load_files(const char *backgroundFile, const char *dotsFile, const char *fontFile)
{
    if (backgroundFile != NULL) {
        background = load_image(backgroundFile);
        if (background == NULL)
            return 0;
        // Run-length coded, the keyed full-window blit of every picture runs at nearly copy speed
        // (measured 3.5 x faster, same pixels). Not the sprite sheet: blits of small rectangles
        // from deep inside an RLE surface walk every row above them and got 9 x slower.
        SDL_SetSurfaceRLE(background, 1);
    }
    // Without the sprite sheet the game still runs, showing no sprites and no tile-font text.
    if (dotsFile != NULL)
        dots = load_image(dotsFile);
    if (fontFile == NULL)
        return 1;
    font = TTF_OpenFont(fontFile, FONT_PUNTOS);
    if (font == NULL) {
        fail_message("Error cargando Font\n");
        return 0;
    }
    return 1;
}

SDL_Surface *load_image(const char *filename)
{
    SDL_Surface *loaded = IMG_Load(filename);
    if (loaded == NULL) {
        char text[1100];
        snprintf(text, sizeof text, "Error al cargar %s\n", filename);
        fail_message(text);
        return NULL;
    }
    // Converted once here so that no blit has to convert.
    SDL_Surface *optimized = SDL_ConvertSurfaceFormat(loaded, SDL_GetWindowPixelFormat(window), 0);
    SDL_FreeSurface(loaded);
    if (optimized != NULL)
        SDL_SetColorKey(optimized, SDL_TRUE, SDL_MapRGB(optimized->format, 0, 255, 255));
    return optimized;
}

// Blit results are ignored throughout: a failed blit just leaves the picture without that piece.
void apply_surface(int x, int y, SDL_Surface *source, SDL_Surface *destination)
{
    apply_surfaceB(x, y, source, destination, NULL);
}

void apply_surfaceB(int x, int y, SDL_Surface *source, SDL_Surface *destination, SDL_Rect *clip)
{
    if (source == NULL || destination == NULL)
        return;
    SDL_Rect offset;
    offset.x = x;
    offset.y = y;
    offset.w = 0;
    offset.h = 0;
    SDL_BlitSurface(source, clip, destination, &offset);
}

void refresco(void)
{
    SDL_UpdateWindowSurface(window);
}

void screenFull(char on)
{
    SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN : 0);
    screen = SDL_GetWindowSurface(window);
    // Everything drawn afterwards needs a surface: if full screen gave none, go back to the window.
    if (screen == NULL && on) {
        SDL_SetWindowFullscreen(window, 0);
        screen = SDL_GetWindowSurface(window);
    }
}

SDL_Surface *grab_screen(void)
{
    SDL_Surface *copia = SDL_ConvertSurface(screen, screen->format, 0);
    // Blitted back over a new screen it must replace every pixel, not blend into it.
    if (copia != NULL)
        SDL_SetSurfaceBlendMode(copia, SDL_BLENDMODE_NONE);
    return copia;
}

void clean_up(void)
{
    SDL_FreeSurface(background);
    SDL_FreeSurface(dots);
    background = NULL;
    dots = NULL;
    SDL_Quit();
    // The window and its surface went with SDL; nothing may draw through the old pointers.
    window = NULL;
    screen = NULL;
}

// Desktops want square icons: the picture is centred in height, transparent around it and wherever
// it holds the colour key, which the blit skips.
SDL_Surface *make_icon(SDL_Surface *source, SDL_Rect *clip)
{
    if (source == NULL || clip == NULL || clip->w <= 0 || clip->h <= 0)
        return NULL;
    int side = clip->w > clip->h ? clip->w : clip->h;
    SDL_Surface *icon = SDL_CreateRGBSurfaceWithFormat(0, side, side, 32, SDL_PIXELFORMAT_RGBA32);
    if (icon == NULL)
        return NULL;
    SDL_FillRect(icon, NULL, SDL_MapRGBA(icon->format, 0, 0, 0, 0));
    SDL_Rect at;
    at.x = (side - clip->w) / 2;
    at.y = (side - clip->h) / 2;
    at.w = 0;
    at.h = 0;
    SDL_Rect from = *clip; // the blit cuts its rectangles down
    SDL_BlitSurface(source, &from, icon, &at);
    return icon;
}

void set_window_icon(SDL_Surface *source, SDL_Rect *clip)
{
    SDL_Surface *icon = make_icon(source, clip);
    if (icon == NULL || window == NULL) {
        SDL_FreeSurface(icon);
        return;
    }
    SDL_SetWindowIcon(window, icon); // SDL keeps a copy
    SDL_FreeSurface(icon);
}

// A window that takes no events for seconds is marked unresponsive by the desktop (Windows ghosts it,
// X11 desktops offer to kill it). Pumping keeps it answering; the events stay queued, in order, for
// whoever reads them next. The end is found on the clock, so the wait keeps its length.
void delay_pumping(Uint32 ms)
{
    if (SKIP_WAITS)
        return;
    if (PUMP_SLICE_MS == 0) {
        SDL_Delay(ms);
        return;
    }
    Uint32 start = SDL_GetTicks();
    for (;;) {
        Uint32 gone = SDL_GetTicks() - start;
        if (gone >= ms)
            return;
        Uint32 left = ms - gone;
        SDL_Delay(left < PUMP_SLICE_MS ? left : PUMP_SLICE_MS);
        SDL_PumpEvents();
    }
}

// --- Pixel drawing into screen -------------------------------------------------------------------
static void swap_int(int *a, int *b)
{
    int t = *a;
    *a = *b;
    *b = t;
}

static int not_negative(int v)
{
    return v < 0 ? 0 : v;
}

// Clamped to 0 .. size - 1.
static int inside(int v, int size)
{
    v = not_negative(v);
    return v >= size ? size - 1 : v;
}

void setcolor(unsigned char red, unsigned char green, unsigned char blue)
{
    ColorDefault.r = red;
    ColorDefault.g = green;
    ColorDefault.b = blue;
}

void plot(int x, int y)
{
    putpixel(x, y, ColorDefault);
}

void putpixel(int x, int y, SDL_Color colour)
{
    if (screen == NULL || x < 0 || x >= screen->w || y < 0 || y >= screen->h)
        return;
    Uint32 valor = SDL_MapRGB(screen->format, colour.r, colour.g, colour.b);
    int bytes = screen->format->BytesPerPixel;
    if (bytes < 1 || bytes > 4)
        return;
    Uint8 *p = (Uint8 *)screen->pixels + y * screen->pitch + x * bytes;
    // Least significant byte first: the pixel order of both little-endian targets.
    for (int i = 0; i < bytes; i++)
        p[i] = (Uint8)(valor >> (8 * i));
}

void line(int x1, int y1, int x2, int y2)
{
    if (screen == NULL)
        return;
    int w = screen->w;
    int h = screen->h;
    if (x1 == x2) {
        if (y1 > y2)
            swap_int(&y1, &y2);
        // Clamped to h, not h - 1: putpixel drops the one point that may fall off.
        if (y1 < 0)
            y1 = 0;
        if (y2 > h)
            y2 = h;
        for (int y = y1; y <= y2; y++)
            plot(x1, y);
        return;
    }
    if (y1 == y2) {
        if (x1 > x2)
            swap_int(&x1, &x2);
        if (x1 < 0)
            x1 = 0;
        if (x2 > w)
            x2 = w;
        for (int x = x1; x <= x2; x++)
            plot(x, y1);
        return;
    }

    // Any other slope: walk from the upper end with an error term starting at 0, so the minor
    // coordinate steps late. The walk's quantities are 16-bit, ample for any surface here.
    if (x1 > x2) {
        swap_int(&x1, &x2);
        swap_int(&y1, &y2);
    }
    int x, y, pasoX;
    Uint16 dx = (Uint16)(x2 - x1);
    Uint16 dy;
    if (y1 < y2) {
        x = x1;
        y = y1;
        dy = (Uint16)(y2 - y1);
        pasoX = 1;
    } else {
        x = x2;
        y = y2;
        dy = (Uint16)(y1 - y2);
        pasoX = -1;
    }
    Uint16 e = 0;
    plot(x, y);
    if (dx > dy) {
        for (Uint16 i = 0; i < dx; i++) {
            x += pasoX;
            e = (Uint16)(e + dy);
            if (e >= dx) {
                e = (Uint16)(e - dx);
                y++;
            }
            plot(x, y);
        }
    } else {
        for (Uint16 i = 0; i < dy; i++) {
            y++;
            e = (Uint16)(e + dx);
            if (e >= dy) {
                e = (Uint16)(e - dy);
                x += pasoX;
            }
            plot(x, y);
        }
    }
}

void box(int x1, int y1, int x2, int y2)
{
    // Only the near edges are clamped; line drops what lies beyond the far ones.
    x1 = not_negative(x1);
    y1 = not_negative(y1);
    x2 = not_negative(x2);
    y2 = not_negative(y2);
    line(x1, y1, x2, y1);
    line(x2, y1, x2, y2);
    line(x2, y2, x1, y2);
    line(x1, y2, x1, y1);
}

void bar(int x1, int y1, int x2, int y2)
{
    if (screen == NULL)
        return;
    int w = screen->w;
    int h = screen->h;
    if (x1 > x2)
        swap_int(&x1, &x2);
    if (y1 > y2)
        swap_int(&y1, &y2);
    x1 = inside(x1, w);
    x2 = inside(x2, w);
    y1 = inside(y1, h);
    y2 = inside(y2, h);
    // Row y2 is left out, so the last row of the surface is never filled.
    for (int y = y1; y < y2; y++)
        line(x1, y, x2, y);
}

void cls(int red, int green, int blue)
{
    if (screen == NULL)
        return;
    SDL_FillRect(screen, NULL, SDL_MapRGB(screen->format, (Uint8)red, (Uint8)green, (Uint8)blue));
}
