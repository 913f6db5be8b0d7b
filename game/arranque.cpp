// arranque.cpp - the command line, and the Windows program's start from any folder with its failure box.
// SPDX-License-Identifier: MIT
#include <getopt.h>
#include <stdio.h>
#include <string.h>

#include "agrafi.h"
#include "vorn.h"

#ifdef _WIN32
#include <windows.h>
#elif !defined(__EMSCRIPTEN__)
#include <X11/Xlib.h>
#include <unistd.h>
#endif

OpcionesArranque arranque = {false, false, ESCALA_NINGUNA, false, false, -1};
const char *archivoEnviar = NULL;
const char *archivoRepeticion = NULL;
const char *archivoVerificar = NULL;

// --- The command line --------------------------------------------------------------------------------
static const struct option OPCIONES_LARGAS[] = {
    {"fullscreen", no_argument, NULL, 'f'},
    {"noaudio", no_argument, NULL, 'n'},
    {"scale", required_argument, NULL, 's'},
    {"help", no_argument, NULL, 'h'},
    {"version", no_argument, NULL, 'V'},
    {"replay", required_argument, NULL, 'R'},
    {"verify", required_argument, NULL, 'C'},
    {"window", no_argument, NULL, 'W'},
    {"sound", no_argument, NULL, 'S'},
    {"volume", required_argument, NULL, 'v'},
    {"board", required_argument, NULL, 'B'},
    {"name", required_argument, NULL, 'N'},
    {"submit", required_argument, NULL, 'E'},
    {NULL, 0, NULL, 0},
};
// '+': options end at the first other argument, which is then a stray one. ':': a missing value
// is told apart from an unknown option.
static const char OPCIONES_CORTAS[] = "+:fnhVs:";

// Standard output or error; the Windows program has neither in sight, so it shows a box as well.
static void mostrar(FILE *salida, const char *texto)
{
    fputs(texto, salida);
    fflush(salida);
#ifdef _WIN32
    Uint32 tipo = salida == stdout ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_ERROR;
    SDL_ShowSimpleMessageBox(tipo, TXT_CAJA, texto, NULL);
#endif
}

static int errorDeUso(const char *formato, const char *argumento)
{
    char texto[300];
    snprintf(texto, sizeof texto, formato, argumento);
    mostrar(stderr, texto);
    return SALIDA_USO;
}

int leerOpciones(int argc, char *argv[])
{
    arranque.pantallaCompleta = false;
    arranque.sinSonido = false;
    arranque.escala = ESCALA_NINGUNA;
    arranque.ventana = false;
    arranque.sonido = false;
    arranque.volumen = -1;
    archivoRepeticion = NULL;
    archivoVerificar = NULL;
    olvidarTablero();
    // 0 starts the scan afresh (glibc and MinGW alike); the messages are ours, one line each.
    optind = 0;
    opterr = 0;
    for (;;) {
        int siguiente = optind < 1 ? 1 : optind;
        const char *actual = siguiente < argc ? argv[siguiente] : "";
        int c = getopt_long(argc, argv, OPCIONES_CORTAS, OPCIONES_LARGAS, NULL);
        if (c == -1)
            break;
        switch (c) {
        // The later of two opposite options wins, as a later setting in the file does.
        case 'f':
            arranque.pantallaCompleta = true;
            arranque.ventana = false;
            break;
        case 'n':
            arranque.sinSonido = true;
            arranque.sonido = false;
            break;
        case 'W':
            arranque.ventana = true;
            arranque.pantallaCompleta = false;
            break;
        case 'S':
            arranque.sonido = true;
            arranque.sinSonido = false;
            break;
        case 'v':
            arranque.volumen = leerVolumen(optarg);
            if (arranque.volumen < 0)
                return errorDeUso(TXT_VOLUMEN_MALO, optarg);
            break;
        case 's':
            arranque.escala = leerEscala(optarg);
            if (arranque.escala == ESCALA_MALA)
                return errorDeUso(TXT_ESCALA_MALA, optarg);
            break;
        case ':':
            // --replay, --verify and --submit take a file, -s a scale, --volume a level.
            if (optopt == 'R' || optopt == 'C' || optopt == 'E')
                return errorDeUso(TXT_FALTA_ARGUMENTO, actual);
            return errorDeUso(TXT_FALTA_VALOR, strncmp(actual, "--", 2) == 0 ? actual : "-s");
        case 'h': mostrar(stdout, TXT_AYUDA_USO); return 0;
        case 'V': mostrar(stdout, TXT_VERSION); return 0;
        case 'R': archivoRepeticion = optarg; break;
        case 'C': archivoVerificar = optarg; break;
        case 'B':
        case 'N':
        case 'E':
            if (!opcionTablero(c, optarg))
                return errorDeUso(c == 'B' ? TXT_DIRECCION_MALA : TXT_NOMBRE_MALO, optarg);
            break;
        default: {
            // A long option is named as written; a short one may sit in a group such as -fx.
            if (strncmp(actual, "--", 2) == 0)
                return errorDeUso(TXT_OPCION_DESCONOCIDA, actual);
            char corta[3] = {'-', (char)optopt, 0};
            return errorDeUso(TXT_OPCION_DESCONOCIDA, corta);
        }
        }
    }
    if (optind < argc)
        return errorDeUso(TXT_ARGUMENTO_SOBRANTE, argv[optind]);
    return -1;
}

// --- Start-up failures ---------------------------------------------------------------------------------
void avisarFallo(void)
{
#ifdef _WIN32
    // What was printed, in a box; a failure that printed nothing gives SDL's own words.
    const char *texto = FAILURE_TEXT[0] != 0 ? FAILURE_TEXT : SDL_GetError();
    char caja[sizeof FAILURE_TEXT + 300];
    snprintf(caja, sizeof caja, "%s%s", texto,
             AUDIO_FAILED ? "\n" TXT_SIN_SONIDO TXT_SIN_SONIDO_WINDOWS : "");
    // The run ends here: our window, which nothing pumps any more, goes before the box comes.
    clean_up();
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, TXT_CAJA, caja, NULL);
#elif !defined(__EMSCRIPTEN__)
    // Started from the desktop's menu there is no terminal to read standard error in, and a player
    // without a sound device would see nothing at all: that failure, the one a player can mend, is
    // told in a box too, on the desktop the window was to open on. Our window goes first, so that
    // the box stands alone.
    if (!AUDIO_FAILED || isatty(STDERR_FILENO))
        return;
    const char *video = SDL_GetCurrentVideoDriver();
    if (video == NULL || (strcmp(video, "x11") != 0 && strcmp(video, "wayland") != 0))
        return;
    char caja[sizeof FAILURE_TEXT + 300];
    snprintf(caja, sizeof caja, "%s\n" TXT_SIN_SONIDO TXT_SIN_SONIDO_LINUX, FAILURE_TEXT);
    clean_up();
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, TXT_CAJA, caja, NULL);
#endif
}

// --- A window destroyed by another program --------------------------------------------------------------
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
// Every request on a window that is gone fails, and Xlib's own handler ends the program at the first
// failure, without a word to it. The first is taken as the close button, so that the run ends as a
// close ends it; the ones that follow until then are expected and ignored.
static int errorX(Display *, XErrorEvent *e)
{
    static bool visto = false;
    if (visto)
        return 0;
    visto = true;
    fprintf(stderr, TXT_VENTANA_PERDIDA, (int)e->error_code);
    SDL_Event cierre;
    SDL_zero(cierre);
    cierre.type = SDL_QUIT;
    SDL_PushEvent(&cierre);
    return 0;
}
#endif

// Before SDL opens the display: SDL keeps the handler it finds there, calls it for every error once it
// has put the screen's modes back, and puts it back itself when it closes the display.
void vigilarVentana(void)
{
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    XSetErrorHandler(errorX);
#endif
}

// --- The Windows program's folder ------------------------------------------------------------------------
#ifdef _WIN32
static bool hayArchivo(const char *ruta)
{
    SDL_RWops *f = SDL_RWFromFile(ruta, "rb");
    if (f == NULL)
        return false;
    SDL_RWclose(f);
    return true;
}

// SDL's paths are UTF-8; Windows takes folder names with any character only in UTF-16.
static bool cambiarCarpeta(const char *utf8)
{
    wchar_t ancha[MAX_PATH * 4];
    if (MultiByteToWideChar(CP_UTF8, 0, utf8, -1, ancha, (int)(sizeof ancha / sizeof ancha[0])) == 0)
        return false;
    return SetCurrentDirectoryW(ancha) != 0;
}
#endif

void buscarDatos(void)
{
#ifdef _WIN32
    // Started from a shortcut, the Run dialog or another folder, the files are beside the exe.
    if (hayArchivo(ARCHIVO_FONDO))
        return;
    char *carpeta = SDL_GetBasePath();
    if (carpeta == NULL)
        return;
    char ruta[MAX_PATH * 4];
    snprintf(ruta, sizeof ruta, "%s%s", carpeta, ARCHIVO_FONDO);
    if (hayArchivo(ruta))
        cambiarCarpeta(carpeta);
    SDL_free(carpeta);
#endif
}
