// agrafi.h - the window and its surface, picture and font loading, blits, presenting, pixel drawing.
// SPDX-License-Identifier: MIT
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

// --- The layer's state ------------------------------------------------------------------------
extern int SCREEN_WIDTH;            // window width given to init; 0 before
extern int SCREEN_HEIGHT;           // window height given to init; 0 before
extern SDL_Window *window;          // the one window
extern SDL_Surface *screen;         // the window's surface, or the picture scaled onto it; replaced by switches
extern SDL_Surface *background;     // the background picture, in the window's format, colour-keyed
extern SDL_Surface *dots;           // the sprite sheet (tile-font glyphs and sprites), colour-keyed
extern TTF_Font *font;              // the menu font at 20 points; never closed
extern SDL_Color ColorDefault;      // current colour of pixel drawing and TrueType text; starts white
extern bool AUDIO_DEVICE;           // init opens the sound device; true unless set false before it
extern bool AUDIO_FAILED;           // the last init failed at opening the sound device
extern char FAILURE_TEXT[512];      // what init and load_files have printed on failing, for a message box
extern Uint32 PUMP_SLICE_MS;        // slice of delay_pumping between two event pumps; 0: one plain delay
extern int WINDOW_SCALE;            // set before init: 1 the plain window; 2..8 that many times as large,
                                    // 0 the largest that fits the desktop; any but 1 can be resized

// Where the picture lands when the window's surface is not the picture's own size: nearest-neighbour
// by the whole factor, then, when that leaves it well short of the surface, a smooth last step.
struct scaled_picture {
    int whole;                      // the whole nearest-neighbour factor, at least 1
    bool smooth;                    // a smooth step from the whole-factor picture to `at`
    SDL_Rect at;                    // the picture's place on the surface, centred; black around it
};
scaled_picture scale_rule(int picture_w, int picture_h, int surface_w, int surface_h);
extern bool SKIP_WAITS;             // delay_pumping returns at once: nobody is watching

// --- Window, pictures and presenting ---------------------------------------------------------------
int init(int width, int height);                        // video, window, screen, TTF, audio: 1 ready, 0 failed
int load_files(const char *backgroundFile, const char *dotsFile,
               const char *fontFile);                    // loads what is named (null skips): 1 done, 0 failed
SDL_Surface *load_image(const char *filename);          // loads, converts to the window format, keys cyan; null on failure
void apply_surface(int x, int y, SDL_Surface *source,
                   SDL_Surface *destination);            // blits all of source at (x, y); does not present
void apply_surfaceB(int x, int y, SDL_Surface *source, SDL_Surface *destination,
                    SDL_Rect *clip);                     // blits the clip of source at (x, y); does not present
void refresco(void);                                    // presents screen in the window, scaled when it must be
SDL_Surface *grab_screen(void);                         // a copy of screen as it is now; null on failure
void screenFull(char on);                               // full screen (display mode change) or window; fetches screen anew
void set_window_scale(
    int scale); // WINDOW_SCALE now: the window resized (in full screen, the one to come back to); fetches screen anew
int open_audio(void); // the sound device, as init opens it, when init did not: 1 open, 0 failed
void clean_up(void);                                    // frees the pictures and ends SDL
SDL_Surface *make_icon(SDL_Surface *source, SDL_Rect *clip);  // clip centred in a clear square, key clear; null on failure
void set_window_icon(SDL_Surface *source, SDL_Rect *clip);   // that square as the window's icon; nothing without a picture
void delay_pumping(Uint32 ms);                          // sleeps ms, pumping events into the queue meanwhile

// --- Pixel drawing into screen (none of these presents) ------------------------------------------
void setcolor(unsigned char red, unsigned char green, unsigned char blue);  // sets ColorDefault's RGB
void plot(int x, int y);                                // one pixel in ColorDefault
void putpixel(int x, int y, SDL_Color colour);          // one pixel in colour; nothing off the surface
void line(int x1, int y1, int x2, int y2);              // one-pixel line, both ends included
void box(int x1, int y1, int x2, int y2);               // rectangle outline
void bar(int x1, int y1, int x2, int y2);               // filled rectangle: columns x1..x2, rows y1..y2-1
void cls(int red, int green, int blue);                 // fills all of screen; ColorDefault untouched
