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
int WINDOW_SCALE = 1;
bool SKIP_WAITS = false;

// Audio device settings; the game confirms the same rate, format and channels after loading.
static const int AUDIO_FRECUENCIA = 22050;
static const int AUDIO_CANALES = 2;
static const int AUDIO_BUFFER = 4096;
static const int FONT_PUNTOS = 20;

// --- Scaled presenting: state ----------------------------------------------------------------------
// While the window's surface is not the picture's own size (a scaled or resized window, or a full
// screen that kept the display's mode) the game draws into `canvas`, a surface of its own size, and
// refresco scales it onto the window. Only the tiles that changed since the last picture are scaled
// and sent: on a large display most of each picture is the same background as before.
static SDL_Surface *canvas = NULL;      // what screen points at while scaling
static SDL_Surface *shown = NULL;       // the canvas as last presented
static SDL_Surface *whole = NULL;       // the whole-factor picture before a smooth last step
static SDL_Surface *wide = NULL;        // the picture widened by the whole factor, not yet heightened
static SDL_Surface *laid_out_on = NULL; // the window surface `layout` was made for, and its size
static int laid_out_w = 0, laid_out_h = 0;
static scaled_picture layout;
static bool redo_all = true;   // the next present scales and sends everything
static bool has_shown = false; // `shown` holds a picture
static bool switching = false; // our own full-screen switch is under way
static bool resizable = false; // the window was opened scaled: it always scales
static const int TILE = 16;    // side of the squares compared from picture to picture
static const int MAX_COLUMNS = 256;     // tile columns of the widest picture that is scaled
static SDL_Rect sent[MAX_COLUMNS * 64];  // runs of changed tiles sent in one present; more are sent whole

static void present_scaled(SDL_Surface *from);

// --- Window, pictures and presenting ---------------------------------------------------------------
// Prints a failure message on standard output and keeps it: a program without a console shows it
// in a box, where otherwise nobody would see it.
static void fail_message(const char *text)
{
    fputs(text, stdout);
    SDL_strlcat(FAILURE_TEXT, text, sizeof FAILURE_TEXT);
}

// The scale asked for, or for 0 the largest whole one whose window fits the desktop's usable area.
static int fitting_scale(int width, int height)
{
    if (WINDOW_SCALE >= 1)
        return WINDOW_SCALE;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        return 1;
    int n = usable.w / width < usable.h / height ? usable.w / width : usable.h / height;
    return n < 1 ? 1 : n > 8 ? 8 : n;
}

// The frame a window manager adds is known only once the window is up, and on X11 only once the
// manager has answered, a few milliseconds later: until then the borders read as none. A best fit
// whose frame would take the title bar or the bottom edge off the desktop takes the largest factor
// whose framed height fits. The frame's sides are left out of the reckoning: a border of a pixel
// or two past the desktop's edge hides nothing, while a whole factor less halves the picture.
static const Uint32 FRAME_WAIT_MS = 500; // then there is no frame (a desktop without a manager)

static void settle_scaled_window(int width, int height, int scale)
{
    SDL_SetWindowMinimumSize(window, width, height);
    SDL_Rect usable;
    if (WINDOW_SCALE != 0 || scale <= 1 || SDL_GetDisplayUsableBounds(0, &usable) != 0)
        return;
    int top = 0, left = 0, bottom = 0, right = 0;
    Uint32 start = SDL_GetTicks();
    for (;;) {
        if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
            return;
        if (top + left + bottom + right > 0 || SDL_GetTicks() - start >= FRAME_WAIT_MS)
            break;
        SDL_Delay(10);
        SDL_PumpEvents();
    }
    int fits = (usable.h - top - bottom) / height;
    if (fits < 1)
        fits = 1;
    if (fits < scale)
        SDL_SetWindowSize(window, width * fits, height * fits);
    // Placed by the manager with its frame across the desktop's edge: moved in, the frame's top
    // and bottom on the desktop.
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    int lowest = usable.y + usable.h - bottom - h;
    int to = y > lowest ? lowest : y;
    if (to < usable.y + top)
        to = usable.y + top;
    if (to != y)
        SDL_SetWindowPosition(window, x, to);
}

static void free_canvas(void);
static int SDLCALL on_window_event(void *unused, SDL_Event *e);

// A picture of the game's size in the window surface's format, and its last presented copy.
static bool make_canvas(SDL_Surface *like)
{
    if (canvas != NULL && canvas->format->format == like->format->format)
        return true;
    if (SCREEN_WIDTH > TILE * MAX_COLUMNS)
        return false;
    free_canvas();
    Uint32 format = like->format->format;
    int bits = like->format->BitsPerPixel;
    canvas = SDL_CreateRGBSurfaceWithFormat(0, SCREEN_WIDTH, SCREEN_HEIGHT, bits, format);
    shown = SDL_CreateRGBSurfaceWithFormat(0, SCREEN_WIDTH, SCREEN_HEIGHT, bits, format);
    if (canvas == NULL || shown == NULL) {
        free_canvas();
        return false;
    }
    SDL_SetSurfaceBlendMode(canvas, SDL_BLENDMODE_NONE);
    SDL_SetSurfaceBlendMode(shown, SDL_BLENDMODE_NONE);
    // A window resized or uncovered while the game waits for a key shows its last picture again.
    SDL_AddEventWatch(on_window_event, NULL);
    return true;
}

static void free_canvas(void)
{
    if (canvas == NULL && shown == NULL && whole == NULL && wide == NULL)
        return;
    SDL_DelEventWatch(on_window_event, NULL);
    SDL_FreeSurface(canvas);
    SDL_FreeSurface(shown);
    SDL_FreeSurface(whole);
    SDL_FreeSurface(wide);
    canvas = shown = whole = wide = NULL;
    laid_out_on = NULL;
    has_shown = false;
    redo_all = true;
}

// The window's surface itself when it has the picture's size and the window is the plain one;
// otherwise the canvas, scaled onto it by refresco.
static void take_window_surface(void)
{
    SDL_Surface *surface = SDL_GetWindowSurface(window);
    if (surface != NULL && !resizable && surface->w == SCREEN_WIDTH && surface->h == SCREEN_HEIGHT) {
        free_canvas();
        screen = surface;
        return;
    }
    if (surface != NULL && make_canvas(surface)) {
        redo_all = true;
        screen = canvas;
        return;
    }
    screen = surface;
}

int init(int width, int height)
{
    SCREEN_WIDTH = width;
    SCREEN_HEIGHT = height;
    AUDIO_FAILED = false;
    FAILURE_TEXT[0] = 0;
    if (SDL_Init(SDL_INIT_VIDEO) == -1)
        return 0;
    resizable = WINDOW_SCALE != 1;
    int scale = resizable ? fitting_scale(width, height) : 1;
    window = SDL_CreateWindow("SDL2", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width * scale,
                              height * scale, resizable ? SDL_WINDOW_RESIZABLE : 0);
    if (window == NULL) {
        fail_message("Window could not be created:\n");
        return 0;
    }
    if (resizable)
        settle_scaled_window(width, height, scale);
    // A plain software surface: on X11 SDL would otherwise back it with an OpenGL renderer, which
    // costs far more processor and memory for the same pixels. The environment can still override.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    take_window_surface();
    if (screen == NULL)
        return 0;
    printf("Profundidad bit=%d  byte=%d\n", screen->format->BitsPerPixel, screen->format->BytesPerPixel);
    if (TTF_Init() == -1) {
        fail_message("ERROR TTF_Init: \n");
        return 0;
    }
    if (AUDIO_DEVICE && !open_audio()) {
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
    if (canvas != NULL && screen == canvas)
        present_scaled(canvas);
    else
        SDL_UpdateWindowSurface(window);
}

void screenFull(char on)
{
    // A scaled window would otherwise ask the display for a mode of its own size.
    if (on && resizable) {
        SDL_DisplayMode mode = {0, SCREEN_WIDTH, SCREEN_HEIGHT, 0, NULL};
        SDL_SetWindowDisplayMode(window, &mode);
    }
    switching = true;
    SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN : 0);
    take_window_surface();
    // Everything drawn afterwards needs a surface: if full screen gave none, go back to the window.
    if (screen == NULL && on) {
        SDL_SetWindowFullscreen(window, 0);
        take_window_surface();
    }
    // Some drivers keep the full screen's size for the window after leaving it (X without a window
    // manager, the dummy driver): the plain window is the picture's size again.
    if (!on && !resizable && screen != NULL && screen == canvas) {
        SDL_SetWindowSize(window, SCREEN_WIDTH, SCREEN_HEIGHT);
        take_window_surface();
    }
    switching = false;
}

void set_window_scale(int scale)
{
    WINDOW_SCALE = scale;
    resizable = scale != 1;
    SDL_SetWindowResizable(window, resizable ? SDL_TRUE : SDL_FALSE);
    // In full screen only the window to come back to changes.
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) == 0) {
        int k = resizable ? fitting_scale(SCREEN_WIDTH, SCREEN_HEIGHT) : 1;
        SDL_SetWindowSize(window, SCREEN_WIDTH * k, SCREEN_HEIGHT * k);
        if (resizable)
            settle_scaled_window(SCREEN_WIDTH, SCREEN_HEIGHT, k);
    }
    take_window_surface();
}

int open_audio(void)
{
    if (Mix_OpenAudio(AUDIO_FRECUENCIA, AUDIO_S16LSB, AUDIO_CANALES, AUDIO_BUFFER) == -1)
        return 0;
    AUDIO_DEVICE = true;
    return 1;
}

// --- Scaled presenting ---------------------------------------------------------------------------
scaled_picture scale_rule(int picture_w, int picture_h, int surface_w, int surface_h)
{
    scaled_picture r;
    int across = surface_w / picture_w, down = surface_h / picture_h;
    int k = across < down ? across : down;
    r.whole = k < 1 ? 1 : k;
    // The largest rectangle of the picture's proportions that fits the surface.
    int fit_w = surface_w;
    int fit_h = (int)((long long)surface_w * picture_h / picture_w);
    if (fit_h > surface_h) {
        fit_h = surface_h;
        fit_w = (int)((long long)surface_h * picture_w / picture_h);
    }
    int w = picture_w * r.whole, h = picture_h * r.whole;
    // Well short: the whole-factor picture under 85 % of the height that fits. Above that the black
    // bands are narrow and every pixel stays a crisp square.
    r.smooth = k < 1 || h * 20 < fit_h * 17;
    if (r.smooth) {
        w = fit_w;
        h = fit_h;
    }
    r.at.x = (surface_w - w) / 2;
    r.at.y = (surface_h - h) / 2;
    r.at.w = w;
    r.at.h = h;
    return r;
}

// Marks the tile columns of one band of rows in which `a` and `b` differ. Rows that are the same
// all along, most of them in a picture of play, cost one comparison each.
static void mark_band(SDL_Surface *a, SDL_Surface *b, int y, int h, bool *dirty, int columns)
{
    int bytes = a->format->BytesPerPixel;
    size_t row_bytes = (size_t)a->w * bytes;
    for (int row = y; row < y + h; row++) {
        const Uint8 *pa = (const Uint8 *)a->pixels + row * a->pitch;
        const Uint8 *pb = (const Uint8 *)b->pixels + row * b->pitch;
        if (SDL_memcmp(pa, pb, row_bytes) == 0)
            continue;
        for (int c = 0; c < columns; c++) {
            if (dirty[c])
                continue;
            int x = c * TILE, w = a->w - x < TILE ? a->w - x : TILE;
            dirty[c] = SDL_memcmp(pa + x * bytes, pb + x * bytes, (size_t)w * bytes) != 0;
        }
    }
}

// A new window surface, or a new size: black all over, and the rule's place for the picture.
static void lay_out(SDL_Surface *out)
{
    layout = scale_rule(SCREEN_WIDTH, SCREEN_HEIGHT, out->w, out->h);
    SDL_FillRect(out, NULL, SDL_MapRGB(out->format, 0, 0, 0));
    SDL_FreeSurface(whole);
    SDL_FreeSurface(wide);
    whole = wide = NULL;
    int k = layout.whole, bits = out->format->BitsPerPixel;
    if (layout.smooth && k > 1) {
        whole = SDL_CreateRGBSurfaceWithFormat(0, SCREEN_WIDTH * k, SCREEN_HEIGHT * k, bits, out->format->format);
        if (whole == NULL)
            layout.whole = k = 1; // then the smooth step starts from the picture itself
    }
    if (k > 1)
        wide = SDL_CreateRGBSurfaceWithFormat(0, SCREEN_WIDTH * k, SCREEN_HEIGHT, bits, out->format->format);
    laid_out_on = out;
    laid_out_w = out->w;
    laid_out_h = out->h;
}

// One rectangle of the picture, k times as wide and as tall, at (x, y) of `target`. SDL stretches
// it across; each widened row is then copied k times, which is all the height needs.
static void scale_whole(SDL_Surface *from, const SDL_Rect *src, SDL_Surface *target, int x, int y, int k)
{
    SDL_Rect dst = {x, y, k * src->w, k * src->h};
    if (k == 1 || wide == NULL || target->format->format != wide->format->format) {
        SDL_SoftStretch(from, src, target, &dst);
        return;
    }
    SDL_Rect across = {k * src->x, src->y, k * src->w, src->h};
    SDL_SoftStretch(from, src, wide, &across);
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0)
        return;
    int bytes = target->format->BytesPerPixel;
    size_t row_bytes = (size_t)across.w * bytes;
    for (int r = 0; r < src->h; r++) {
        const Uint8 *from_row = (const Uint8 *)wide->pixels + (src->y + r) * wide->pitch + across.x * bytes;
        for (int j = 0; j < k; j++) {
            Uint8 *to = (Uint8 *)target->pixels + (y + k * r + j) * target->pitch + x * bytes;
            SDL_memcpy(to, from_row, row_bytes);
        }
    }
    if (SDL_MUSTLOCK(target))
        SDL_UnlockSurface(target);
}

// Scales the tiles of `from` that differ from the last picture (all of them after a new layout)
// by the whole factor, then takes the smooth step if the rule has one, and sends what changed.
static void present_scaled(SDL_Surface *from)
{
    SDL_Surface *out = SDL_GetWindowSurface(window);
    if (out == NULL || from == NULL || shown == NULL)
        return;
    if (out != laid_out_on || out->w != laid_out_w || out->h != laid_out_h)
        redo_all = true;
    if (redo_all)
        lay_out(out);
    int k = layout.whole;
    // Without a smooth step the whole-factor tiles go straight onto the window; with one they go
    // into `whole` (none for a factor of 1: the step starts from the picture itself).
    SDL_Surface *target = layout.smooth ? whole : out;
    int ox = layout.smooth ? 0 : layout.at.x, oy = layout.smooth ? 0 : layout.at.y;
    int n = 0;
    bool changed = false, send_all = redo_all;
    int columns = (SCREEN_WIDTH + TILE - 1) / TILE;
    bool dirty[MAX_COLUMNS];
    for (int ty = 0; ty < SCREEN_HEIGHT; ty += TILE) {
        int th = SCREEN_HEIGHT - ty < TILE ? SCREEN_HEIGHT - ty : TILE;
        for (int c = 0; c < columns; c++)
            dirty[c] = redo_all;
        if (!redo_all)
            mark_band(from, shown, ty, th, dirty, columns);
        int run = -1;
        for (int tx = 0; tx <= SCREEN_WIDTH; tx += TILE) {
            if (tx < SCREEN_WIDTH && dirty[tx / TILE]) {
                if (run < 0)
                    run = tx;
                continue;
            }
            if (run < 0)
                continue;
            // One rectangle for each run of changed tiles along a row.
            SDL_Rect src = {run, ty, (tx < SCREEN_WIDTH ? tx : SCREEN_WIDTH) - run, th};
            run = -1;
            changed = true;
            if (target != NULL) {
                SDL_Rect dst = {ox + k * src.x, oy + k * src.y, k * src.w, k * src.h};
                scale_whole(from, &src, target, dst.x, dst.y, k);
                if (!layout.smooth && n < (int)(sizeof sent / sizeof sent[0]))
                    sent[n++] = dst;
                else if (!layout.smooth)
                    send_all = true;
            }
            if (from != shown) {
                SDL_Rect at = src;
                SDL_BlitSurface(from, &src, shown, &at);
            }
        }
    }
    if (layout.smooth && changed) {
        SDL_Surface *step = whole != NULL ? whole : from;
        if (SDL_SoftStretchLinear(step, NULL, out, &layout.at) != 0)
            SDL_SoftStretch(step, NULL, out, &layout.at);
        sent[n++] = layout.at;
    }
    has_shown = true;
    if (send_all)
        SDL_UpdateWindowSurface(window);
    else if (n > 0)
        SDL_UpdateWindowSurfaceRects(window, sent, n);
    redo_all = false;
}

// Resizing or uncovering the window loses or spoils what it showed; the last picture goes back at
// once, whatever the game is doing. Our own full-screen switches are repainted by the game itself.
static int SDLCALL on_window_event(void *unused, SDL_Event *e)
{
    (void)unused;
    if (e->type != SDL_WINDOWEVENT || canvas == NULL)
        return 0;
    Uint8 what = e->window.event;
    if (what != SDL_WINDOWEVENT_SIZE_CHANGED && what != SDL_WINDOWEVENT_EXPOSED)
        return 0;
    redo_all = true;
    if (!switching && has_shown && screen == canvas)
        present_scaled(shown);
    return 0;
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
    free_canvas();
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
