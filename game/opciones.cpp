// opciones.cpp - the options screen between games: full screen, the window's scale, sound and its volume, kept in the settings file.
// SPDX-License-Identifier: MIT
#include <stdio.h>
#include <string.h>

#include "agrafi.h"
#include "vorn.h"

// --- Places on the screen --------------------------------------------------------------------------
static const int TITULO_X = 260, TITULO_Y = 80, SUBRAYADO_Y = 96;
static const int MARCA_X = 150, NOMBRE_X = 170, VALOR_X = 360, FILA_Y = 150, PASO_FILA = 32;
static const int AVISO_X = 128, AVISO_Y = 300;
static const int AYUDA_X = 150, AYUDA_Y = 380, VOLVER_X = 210, VOLVER_Y = 410;

enum { OPCION_PANTALLA, OPCION_ESCALA, OPCION_SONIDO, OPCION_VOLUMEN, NUM_OPCIONES };
static const char *const NOMBRES[NUM_OPCIONES] = {"PANTALLA", "ESCALA", "SONIDO", "VOLUMEN"};
static const char *const CLAVES[NUM_OPCIONES] = {"pantalla", "escala", "sonido", "volumen"};

// The scales in the order left and right go through them: 1 to 8, then the largest that fits.
static const int ESCALAS[] = {1, 2, 3, 4, 5, 6, 7, 8, ESCALA_AUTO};
static const int NUM_ESCALAS = (int)(sizeof ESCALAS / sizeof ESCALAS[0]);

#ifdef __EMSCRIPTEN__
// The page fits the picture to its window itself: there is no window's scale to choose.
static bool hayOpcion(int opcion)
{
    return opcion != OPCION_ESCALA;
}
#else
static bool hayOpcion(int)
{
    return true;
}
#endif

static const char *aviso = NULL; // the last change's trouble, shown until a change goes well

// --- What each option holds now ----------------------------------------------------------------------
static bool hayDispositivo(void)
{
    return AUDIO_DEVICE && !arranque.sinSonido;
}

static bool conSonido(void)
{
    return hayDispositivo() && !silencio;
}

static int posicionEscala(void)
{
    for (int i = 0; i < NUM_ESCALAS; i++)
        if (ESCALAS[i] == WINDOW_SCALE)
            return i;
    return 0;
}

// The value as the file writes it, and as the screen shows it (in capitals).
static void valorDe(int opcion, const char *pantallaCompleta, char *texto, size_t tam)
{
    switch (opcion) {
    case OPCION_PANTALLA: snprintf(texto, tam, "%s", *pantallaCompleta ? "completa" : "ventana"); break;
    case OPCION_ESCALA:
        if (WINDOW_SCALE == ESCALA_AUTO)
            snprintf(texto, tam, "auto");
        else
            snprintf(texto, tam, "%d", WINDOW_SCALE);
        break;
    case OPCION_SONIDO: snprintf(texto, tam, "%s", conSonido() ? "si" : "no"); break;
    default: snprintf(texto, tam, "%d", volumen); break;
    }
}

// --- Drawing ---------------------------------------------------------------------------------------------
static void pintarOpciones(int elegida, const char *pantallaCompleta)
{
    setcolor(0, 0, 0);
    bar(0, 0, 800, 600);
    setcolor(255, 0, 0);
    printc(TITULO_X, TITULO_Y, TXT_OPCIONES);
    printc(TITULO_X, SUBRAYADO_Y, "--------");
    for (int i = 0; i < NUM_OPCIONES; i++) {
        if (!hayOpcion(i))
            continue;
        int y = FILA_Y + PASO_FILA * i;
        char valor[16];
        valorDe(i, pantallaCompleta, valor, sizeof valor);
        for (char *c = valor; *c != 0; c++)
            if (*c >= 'a' && *c <= 'z')
                *c = (char)(*c - 32);
        if (i == elegida) {
            setcolor(255, 255, 255);
            printc(MARCA_X, y, ">");
        } else {
            setcolor(255, 255, 0);
        }
        printc(NOMBRE_X, y, NOMBRES[i]);
        printc(VALOR_X, y, i == elegida ? "<" : " ");
        printc(VALOR_X + 16, y, valor);
    }
    if (aviso != NULL) {
        setcolor(255, 0, 0);
        printc(AVISO_X, AVISO_Y, aviso);
    }
    setcolor(0, 255, 0);
    printc(AYUDA_X, AYUDA_Y, TXT_OPCIONES_AYUDA);
    printc(VOLVER_X, VOLVER_Y, TXT_OPCIONES_VOLVER);
    refresco();
}

// --- Changing them -------------------------------------------------------------------------------------
// The new value into the settings file; a file that cannot be written is said, and the value holds
// for this run all the same.
static void guardar(int opcion, const char *pantallaCompleta)
{
    char valor[16], ruta[TAM_RUTA], motivo[200];
    valorDe(opcion, pantallaCompleta, valor, sizeof valor);
    if (!rutaAjustes(ruta, sizeof ruta)) {
        fprintf(stderr, TXT_AJUSTE_NO_GUARDADO, TXT_DONDE_AJUSTES, "no folder for it");
        aviso = TXT_AJUSTES_SIN_GUARDAR;
        return;
    }
    if (!guardarAjuste(ruta, CLAVES[opcion], valor, motivo, sizeof motivo)) {
        fprintf(stderr, TXT_AJUSTE_NO_GUARDADO, ruta, motivo);
        aviso = TXT_AJUSTES_SIN_GUARDAR;
        return;
    }
#ifdef __EMSCRIPTEN__
    // The page's file is lost at the end of the visit unless the browser keeps a copy.
    if (!conservarAjustes(ruta, CLAVES[opcion], valor)) {
        fprintf(stderr, TXT_AJUSTE_NO_GUARDADO, TXT_NAVEGADOR_AJUSTES, "the browser refused them");
        aviso = TXT_AJUSTES_SIN_GUARDAR;
        return;
    }
#endif
    aviso = NULL;
}

// One step left (-1) or right (+1); true when the value changed. Each change shows at once: the
// window switches or resizes, the sound is heard at its new volume.
static bool cambiar(int opcion, int paso, char *pantallaCompleta)
{
    switch (opcion) {
    case OPCION_PANTALLA:
        if ((paso > 0) == (*pantallaCompleta != 0))
            return false;
        *pantallaCompleta ^= 1;
        screenFull(*pantallaCompleta);
        return true;
    case OPCION_ESCALA: {
        int i = posicionEscala() + paso;
        if (i < 0 || i >= NUM_ESCALAS)
            return false;
        set_window_scale(ESCALAS[i]);
        return true;
    }
    case OPCION_SONIDO:
        // Right is on, left off; without a device, on opens it now.
        if ((paso > 0) == conSonido())
            return false;
        if (paso > 0 && !hayDispositivo() && !abrirSonido()) {
            fputs(TXT_SIN_SONIDO, stderr);
            aviso = TXT_SIN_DISPOSITIVO;
            return false;
        }
        if ((paso > 0) == silencio)
            silenciar();
        sonar(abeep);
        return true;
    default: {
        int nivel = volumen + paso;
        if (nivel < 0 || nivel > VOLUMEN_MAX)
            return false;
        ponerVolumen(nivel);
        sonar(abeep);
        return true;
    }
    }
}

void opciones(char *pantallaCompleta)
{
    int elegida = 0;
    aviso = NULL;
#ifdef __EMSCRIPTEN__
    estadoWeb("opciones");
#endif
    pintarOpciones(elegida, pantallaCompleta);
    // Keys answer on release, as in the other screens between games.
    while (!cierrePedido) {
        int codigo = inkeyM();
        if (codigo == TECLA_RETURN || codigo == TECLA_ESCAPE)
            break;
        if (codigo == SDLK_UP || codigo == MANDO_ARRIBA || codigo == SDLK_DOWN || codigo == MANDO_ABAJO) {
            int paso = codigo == SDLK_UP || codigo == MANDO_ARRIBA ? NUM_OPCIONES - 1 : 1;
            do
                elegida = (elegida + paso) % NUM_OPCIONES;
            while (!hayOpcion(elegida));
        } else if (codigo == SDLK_LEFT || codigo == SDLK_RIGHT || codigo == TECLA_BORRAR ||
                   codigo == MANDO_TOMAR) {
            int paso = codigo == SDLK_RIGHT || codigo == MANDO_TOMAR ? 1 : -1;
            if (cambiar(elegida, paso, pantallaCompleta))
                guardar(elegida, pantallaCompleta);
        } else {
            continue;
        }
        pintarOpciones(elegida, pantallaCompleta);
    }
}
