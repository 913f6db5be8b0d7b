// teclado.cpp - the slow key poll of the menus, the name entry box and TrueType text.
// SPDX-License-Identifier: MIT
#include <stdio.h>

#include "agrafi.h"
#include "vorn.h"

// --- Keyboard --------------------------------------------------------------------------------------
static const int TECLA_FIN_LINEA = 10; // ends the entry after it has been added and drawn
static const int VACIADO_ENTRADA = 10; // polls thrown away when the entry box opens (about 1 s)
static const int NOMBRE_MAX = 6;       // characters an entry holds
static const int CAJA_W = 100, CAJA_H = 20;

int inkeyM(void)
{
    // A quit request shortens the sleep; what is queued before it is still answered first.
    esperarPoll(INKEY_MS);
    // Not SDL_PollEvent: after answering an event it leaves an end-of-poll marker in the queue, and
    // the next call would stop at that marker and answer 0 although a key was released meanwhile.
    SDL_PumpEvents();
    // Key presses (auto-repeats included) and every other event are dropped: a held key answers
    // once, on its release.
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        if (event.type == SDL_QUIT) {
            cierrePedido = true;
            return TECLA_ESCAPE;
        }
        if (event.type == SDL_KEYUP) {
            int codigo = event.key.keysym.sym;
            if (codigo >= 'a' && codigo <= 'z')
                codigo -= 32;
            return codigo;
        }
        int mando = mandoEnMenu(&event);
        if (mando != 0)
            return mando;
    }
    return 0;
}

int waitQuit(void)
{
    // Keys let go while the screen was being shown are swallowed; only a later one counts. A quit
    // request is never swallowed, and wins over a key let go just before it.
    while (inkeyM() != 0) {
        if (cierrePedido)
            return 1;
    }
    int codigo;
#ifdef __EMSCRIPTEN__
    estadoWeb("espera");
#endif
    do {
        codigo = inkeyM();
    } while (codigo == 0);
#ifdef __EMSCRIPTEN__
    estadoWeb("juego");
#endif
    if (hayCierre())
        return 1;
    if (codigo == TECLA_OPCIONES || codigo == MANDO_OPCIONES)
        return ESPERA_OPCIONES;
    return codigo == TECLA_ESCAPE ? 1 : 0;
}

static void pintarCaja(int x, int y)
{
    setcolor(0, 100, 0);
    bar(x, y, x + CAJA_W, y + CAJA_H);
    setcolor(255, 255, 255);
}

// --- The controller's cursor in the name entry ------------------------------------------------------
static const char LETRAS_CURSOR[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
static const int NUM_LETRAS_CURSOR = (int)(sizeof LETRAS_CURSOR - 1);

static int letraVecina(int letra, int paso)
{
    return (letra + paso + NUM_LETRAS_CURSOR) % NUM_LETRAS_CURSOR;
}

// The character at the cursor, in yellow after the text (the blank as a line); white again after.
static void pintarCursor(int x, int y, const char *texto, int letra)
{
    int ancho = 0;
    if (texto[0] != 0)
        TTF_SizeText(font, texto, &ancho, NULL);
    char cursor[2] = {LETRAS_CURSOR[letra] == ' ' ? '_' : LETRAS_CURSOR[letra], 0};
    setcolor(255, 255, 0);
    printc(x + ancho, y, cursor);
    setcolor(255, 255, 255);
}

// The box's line editor, holding `inicial` at first: `vaciado` polls thrown away before it takes
// keys, the page told `despues` once it ends, the key that ended it in *fin (0 for a quit request).
static char *entrada(int x, int y, int vaciado, const char *inicial, const char *despues, int *fin)
{
    static char VARI[20];
    int largo = (int)SDL_strlcpy(VARI, inicial, NOMBRE_MAX + 1);
    if (largo > NOMBRE_MAX)
        largo = NOMBRE_MAX;
    pintarCaja(x, y);
    if (largo > 0)
        printc(x, y, VARI);
    refresco();
    // Keys let go at the end of the game (and during this second) must not start the name. A quit
    // request ends the entry as soon as it is read, as it would later.
    for (int i = 0; i < vaciado && !cierrePedido; i++)
        inkeyM();
#ifdef __EMSCRIPTEN__
    nombreWeb(VARI);
    estadoWeb("nombre");
#else
    (void)despues;
#endif
    *fin = 0;

    // A controller picks each character with up and down; the cursor shows once it is used.
    int letra = 0;
    bool cursor = false;
    // Keys typed before a quit request are still taken: the poll answers them before the request.
    while (!cierrePedido) {
        int codigo = inkeyM();
        if (codigo == 0 || codigo == MANDO_OTRO)
            continue;
        if (codigo == MANDO_ARRIBA || codigo == MANDO_ABAJO) {
            letra = letraVecina(letra, codigo == MANDO_ARRIBA ? 1 : -1);
            cursor = true;
            pintarCaja(x, y);
            VARI[largo] = 0;
            printc(x, y, VARI);
            if (largo < NOMBRE_MAX)
                pintarCursor(x, y, VARI, letra);
            refresco();
            continue;
        }
        if (codigo == MANDO_TOMAR) {
            codigo = LETRAS_CURSOR[letra];
            letra = 0;
            cursor = true;
        }
        // Escape and the close button finish the entry like Return, keeping what was typed.
        if (codigo == TECLA_RETURN || codigo == TECLA_ESCAPE) {
            *fin = codigo;
            break;
        }
        // Shift, the arrows, the function keys and the like have no character: their codes are
        // scancodes with SDL's mask bit set, and they neither add to the name nor repaint the box.
        if ((codigo & SDLK_SCANCODE_MASK) != 0)
            continue;
        pintarCaja(x, y);
        if (codigo == TECLA_BORRAR) {
            if (largo > 0)
                largo--;
        } else if (largo < NOMBRE_MAX) {
            // One byte a character, as the font draws them (Latin-1).
            VARI[largo++] = (char)(codigo & 0xFF);
        }
        // A seventh character is not kept, and the box goes on showing the six.
        VARI[largo] = 0;
        printc(x, y, VARI);
        if (cursor && largo < NOMBRE_MAX)
            pintarCursor(x, y, VARI, letra);
        refresco();
        if (codigo == TECLA_FIN_LINEA) {
            *fin = codigo;
            break;
        }
    }
    VARI[largo] = 0;
#ifdef __EMSCRIPTEN__
    estadoWeb(despues);
#endif
    return VARI;
}

char *inputc(int x, int y)
{
    int fin;
    return entrada(x, y, VACIADO_ENTRADA, "", "tabla", &fin);
}

// The options screen's entry for the board name, holding the name as it is: it opens at a key's
// release, so nothing is thrown away, and only Return (or the end-of-line key) takes what was typed.
char *escribirNombre(int x, int y, const char *nombre, bool *tomado)
{
    int fin;
    char *texto = entrada(x, y, 0, nombre, "opciones", &fin);
    *tomado = fin == TECLA_RETURN || fin == TECLA_FIN_LINEA;
    return texto;
}

// --- TrueType text in the current colour -----------------------------------------------------------
void printc(int x, int y, const char *text)
{
    // Latin-1, one byte a character; the font engine gives no surface for an empty text.
    SDL_Surface *texto = TTF_RenderText_Solid(font, text, ColorDefault);
    if (texto == NULL)
        return;
    apply_surface(x, y, texto, screen);
    SDL_FreeSurface(texto);
}

void printn(int x, int y, long n)
{
    char texto[16];
    snprintf(texto, sizeof texto, "%d", (int)(Sint32)(Uint32)n);
    printc(x, y, texto);
}

void impri(int x, int y, char c)
{
    char texto[2];
    snprintf(texto, sizeof texto, "%c", c);
    printc(x, y, texto);
}
