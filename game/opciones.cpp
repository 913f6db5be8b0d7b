// opciones.cpp - the options screen between games: full screen, the window's scale, sound and its volume, the score board and the name there, kept in the settings file.
// SPDX-License-Identifier: MIT
#include <stdio.h>
#include <string.h>

#include "agrafi.h"
#include "vorn.h"

// --- Places on the screen --------------------------------------------------------------------------
static const int TITULO_X = 260, TITULO_Y = 80, SUBRAYADO_Y = 96;
static const int MARCA_X = 150, NOMBRE_X = 170, VALOR_X = 360, FILA_Y = 150, PASO_FILA = 32;
static const int FILA_Y_TABLERO = 130, PASO_FILA_TABLERO = 28; // closer, with the board's two rows
static const int AVISO_X = 128, AVISO_Y = 300;
static const int DIRECCION_Y = 336; // the board's address, under the warning, while its row is chosen
static const int AYUDA_X = 150, AYUDA_Y = 380, VOLVER_X = 210, VOLVER_Y = 410;

enum { OPCION_PANTALLA, OPCION_ESCALA, OPCION_SONIDO, OPCION_VOLUMEN, OPCION_TABLERO, OPCION_NOMBRE, NUM_OPCIONES };
static const char *const NOMBRES[NUM_OPCIONES] = {"PANTALLA", "ESCALA", "SONIDO", "VOLUMEN", "TABLERO", "NOMBRE"};
static const char *const CLAVES[NUM_OPCIONES] = {"pantalla", "escala", "sonido", "volumen", "enviar", "nombre"};

// The scales in the order left and right go through them: 1 to 8, then the largest that fits.
static const int ESCALAS[] = {1, 2, 3, 4, 5, 6, 7, 8, ESCALA_AUTO};
static const int NUM_ESCALAS = (int)(sizeof ESCALAS / sizeof ESCALAS[0]);

// The board's rows are there once a board's address is known (written into the settings file by
// hand, or given on the command line): only then is there a board to switch on or off.
static bool hayTablero(void)
{
    return urlTablero[0] != 0;
}

static bool hayOpcion(int opcion)
{
    if ((opcion == OPCION_TABLERO || opcion == OPCION_NOMBRE) && !hayTablero())
        return false;
#ifdef __EMSCRIPTEN__
    // The page fits the picture to its window itself: there is no window's scale to choose. Its
    // board is the page's own switch, which writes tablero= before every start.
    if (opcion == OPCION_ESCALA || opcion == OPCION_TABLERO)
        return false;
#endif
    return true;
}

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
    case OPCION_VOLUMEN: snprintf(texto, tam, "%d", volumen); break;
    case OPCION_TABLERO: snprintf(texto, tam, "%s", tableroApagado ? "no" : "si"); break;
    default: snprintf(texto, tam, "%s", nombreTablero); break;
    }
}

// What the row shows: the value in capitals, or that there is none.
static void textoDe(int opcion, const char *pantallaCompleta, char *texto, size_t tam)
{
    if (opcion == OPCION_NOMBRE && nombreTablero[0] == 0) {
        snprintf(texto, tam, "%s", TXT_NINGUNO);
        return;
    }
    valorDe(opcion, pantallaCompleta, texto, tam);
    for (char *c = texto; *c != 0; c++)
        if (*c >= 'a' && *c <= 'z')
            *c = (char)(*c - 32);
}

// The row's height on the screen (the name's entry box opens there). Without a board each row keeps
// its place; with one the rows shown close up, to leave the warning's line free.
static int filaDe(int opcion)
{
    if (!hayTablero())
        return FILA_Y + PASO_FILA * opcion;
    int fila = 0;
    for (int i = 0; i < opcion; i++)
        fila += hayOpcion(i);
    return FILA_Y_TABLERO + PASO_FILA_TABLERO * fila;
}

// The board's address in full, centred, cut short with dots where it is wider than the screen.
static void pintarDireccion(void)
{
    char texto[TAM_URL + 4];
    snprintf(texto, sizeof texto, "%s", urlTablero);
    size_t largo = strlen(texto);
    int ancho = 0;
    TTF_SizeText(font, texto, &ancho, NULL);
    while (ancho > SCREEN_WIDTH - 40 && largo > 3) {
        memcpy(texto + largo - 4, "...", 4);
        largo--;
        TTF_SizeText(font, texto, &ancho, NULL);
    }
    setcolor(0, 255, 255);
    printc((SCREEN_WIDTH - ancho) / 2, DIRECCION_Y, texto);
}

// --- Drawing ---------------------------------------------------------------------------------------------
// `escribiendo`: the name's entry is about to open over its value, which is left out.
static void pintarOpciones(int elegida, const char *pantallaCompleta, bool escribiendo = false)
{
    setcolor(0, 0, 0);
    bar(0, 0, 800, 600);
    setcolor(255, 0, 0);
    printc(TITULO_X, TITULO_Y, TXT_OPCIONES);
    printc(TITULO_X, SUBRAYADO_Y, "--------");
    for (int i = 0; i < NUM_OPCIONES; i++) {
        if (!hayOpcion(i))
            continue;
        int y = filaDe(i);
        char valor[16];
        textoDe(i, pantallaCompleta, valor, sizeof valor);
        if (escribiendo && i == elegida)
            valor[0] = 0;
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
    if (escribiendo) {
        setcolor(0, 255, 0);
        printc(AVISO_X, AVISO_Y, TXT_ESCRIBIR_NOMBRE);
    } else if (aviso != NULL) {
        setcolor(255, 0, 0);
        printc(AVISO_X, AVISO_Y, aviso);
    }
    if (elegida == OPCION_TABLERO)
        pintarDireccion();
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

// The board name edited in a box over its value: Return takes it (all of it rubbed out: no name),
// Escape leaves the name as it was; a name the board would refuse is said and not taken.
static bool cambiarNombre(const char *pantallaCompleta)
{
    pintarOpciones(OPCION_NOMBRE, pantallaCompleta, true);
    bool tomado = false;
    const char *texto = escribirNombre(VALOR_X + 16, filaDe(OPCION_NOMBRE), nombreTablero, &tomado);
    if (!tomado)
        return false;
    char nombre[MAX_NOMBRE];
    if (!leerNombreTablero(texto, nombre)) {
        aviso = TXT_NOMBRE_NO_VALE;
        return false;
    }
    if (strcmp(nombre, nombreTablero) == 0)
        return false;
    memcpy(nombreTablero, nombre, MAX_NOMBRE);
    return true;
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
    case OPCION_VOLUMEN: {
        int nivel = volumen + paso;
        if (nivel < 0 || nivel > VOLUMEN_MAX)
            return false;
        ponerVolumen(nivel);
        sonar(abeep);
        return true;
    }
    case OPCION_TABLERO:
        // Right is on, left off; the address itself is only ever written into the file by hand.
        if ((paso > 0) == !tableroApagado)
            return false;
        encenderTablero(paso > 0);
        return true;
    default: return cambiarNombre(pantallaCompleta);
    }
}

void opciones(char *pantallaCompleta)
{
    int elegida = 0;
    aviso = NULL;
    tableroEnPantalla = false; // an answer coming in meanwhile waits for the table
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
