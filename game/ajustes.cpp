// ajustes.cpp - the player's settings file: full screen or a window, the window's scale, sound.
// SPDX-License-Identifier: MIT
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <SDL.h>

#include "vorn.h"

// --- Where players keep it ---------------------------------------------------------------------------
bool rutaAjustes(char *ruta, size_t tam)
{
#ifdef _WIN32
    // Beside the exe, where a player who starts it with a double click finds it.
    char *carpeta = SDL_GetBasePath();
    if (carpeta == NULL)
        return false;
    int n = snprintf(ruta, tam, "%s%s", carpeta, ARCHIVO_AJUSTES);
    SDL_free(carpeta);
#else
    // The desktop's folder for settings; the web page's file system has the same one, under its home.
    const char *xdg = getenv("XDG_CONFIG_HOME");
    const char *casa = getenv("HOME");
    int n;
    if (xdg != NULL && xdg[0] == '/')
        n = snprintf(ruta, tam, "%s/vorn/%s", xdg, ARCHIVO_AJUSTES);
    else if (casa != NULL && casa[0] != 0)
        n = snprintf(ruta, tam, "%s/.config/vorn/%s", casa, ARCHIVO_AJUSTES);
    else
        return false;
#endif
    return n > 0 && (size_t)n < tam;
}

// --- Reading it ----------------------------------------------------------------------------------------
int leerEscala(const char *texto)
{
    if (strcmp(texto, "auto") == 0)
        return ESCALA_AUTO;
    if (texto[0] >= '1' && texto[0] <= '8' && texto[1] == 0)
        return texto[0] - '0';
    return ESCALA_MALA;
}

static char *sinBlancos(char *s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
        s[--n] = 0;
    return s;
}

// One line of the file; a mistake is said on standard error and the line counts for nothing.
static void leerLinea(const char *ruta, int numero, char *linea, Ajustes *a)
{
    char *texto = sinBlancos(linea);
    if (texto[0] == 0 || texto[0] == '#')
        return;
    char *igual = strchr(texto, '=');
    if (igual == NULL) {
        fprintf(stderr, TXT_AJUSTE_SIN_IGUAL, ruta, numero);
        return;
    }
    *igual = 0;
    char *clave = sinBlancos(texto);
    char *valor = sinBlancos(igual + 1);
    if (strcmp(clave, "pantalla") == 0) {
        if (strcmp(valor, "ventana") == 0 || strcmp(valor, "completa") == 0)
            a->pantalla = strcmp(valor, "completa") == 0 ? 1 : 0;
        else
            fprintf(stderr, TXT_AJUSTE_VALOR, ruta, numero, valor, clave, "ventana or completa");
    } else if (strcmp(clave, "escala") == 0) {
        int escala = leerEscala(valor);
        if (escala != ESCALA_MALA)
            a->escala = escala;
        else
            fprintf(stderr, TXT_AJUSTE_VALOR, ruta, numero, valor, clave, "1 to 8 or auto");
    } else if (strcmp(clave, "sonido") == 0) {
        if (strcmp(valor, "si") == 0 || strcmp(valor, "no") == 0)
            a->sonido = strcmp(valor, "si") == 0 ? 1 : 0;
        else
            fprintf(stderr, TXT_AJUSTE_VALOR, ruta, numero, valor, clave, "si or no");
    } else if (strcmp(clave, "tablero") == 0) {
        if (!leerDireccion(valor, a->tablero))
            fprintf(stderr, TXT_AJUSTE_VALOR, ruta, numero, valor, clave, "an http:// or https:// address");
    } else if (strcmp(clave, "nombre") == 0) {
        if (leerNombreTablero(valor, a->nombre))
            a->hayNombre = true;
        else
            fprintf(stderr, TXT_AJUSTE_VALOR, ruta, numero, valor, clave, TXT_LETRAS_NOMBRE);
    } else {
        fprintf(stderr, TXT_AJUSTE_CLAVE, ruta, numero, clave);
    }
}

Ajustes leerAjustes(const char *ruta)
{
    Ajustes a = {-1, ESCALA_NINGUNA, -1, "", false, ""};
    FILE *f = fopen(ruta, "r");
    if (f == NULL) {
        // No file is the usual case: nothing was ever set.
        if (errno != ENOENT)
            fprintf(stderr, TXT_AJUSTES_ILEGIBLE, ruta, strerror(errno));
        return a;
    }
    char linea[256];
    int numero = 0;
    bool cortada = false; // the rest of a line too long for the buffer
    while (fgets(linea, sizeof linea, f) != NULL) {
        size_t n = strlen(linea);
        bool entera = (n > 0 && linea[n - 1] == '\n') || feof(f);
        if (cortada) {
            cortada = !entera;
            continue;
        }
        numero++;
        if (!entera) {
            fprintf(stderr, TXT_AJUSTE_LARGA, ruta, numero);
            cortada = true;
            continue;
        }
        // A byte-order mark, as some Windows editors write, is not part of the first key.
        char *texto = linea;
        if (numero == 1 && strncmp(texto, "\xEF\xBB\xBF", 3) == 0)
            texto += 3;
        leerLinea(ruta, numero, texto, &a);
    }
    if (ferror(f))
        fprintf(stderr, TXT_AJUSTES_ILEGIBLE, ruta, strerror(errno));
    fclose(f);
    return a;
}

// What the command line did not say, the file says.
void aplicarAjustes(const Ajustes &a)
{
    if (!arranque.pantallaCompleta && a.pantalla == 1)
        arranque.pantallaCompleta = true;
    if (!arranque.sinSonido && a.sonido == 0)
        arranque.sinSonido = true;
    if (arranque.escala == ESCALA_NINGUNA)
        arranque.escala = a.escala;
    if (!arranque.tableroDado && a.tablero[0] != 0)
        memcpy(urlTablero, a.tablero, TAM_URL);
    if (!arranque.nombreDado && a.hayNombre)
        memcpy(nombreTablero, a.nombre, MAX_NOMBRE);
}

void leerAjustesJugador(void)
{
    char ruta[1024];
    if (rutaAjustes(ruta, sizeof ruta))
        aplicarAjustes(leerAjustes(ruta));
}
