// ajustes.cpp - the player's settings file: full screen or a window, the window's scale, sound, its volume, the score board; read and rewritten.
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

int leerVolumen(const char *texto)
{
    if (strcmp(texto, "10") == 0)
        return VOLUMEN_MAX;
    if (texto[0] >= '0' && texto[0] <= '9' && texto[1] == 0)
        return texto[0] - '0';
    return -1;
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
    } else if (strcmp(clave, "volumen") == 0) {
        int volumen = leerVolumen(valor);
        if (volumen >= 0)
            a->volumen = volumen;
        else
            fprintf(stderr, TXT_AJUSTE_VALOR, ruta, numero, valor, clave, "0 to 10");
    } else if (strcmp(clave, "tablero") == 0) {
        if (!leerDireccion(valor, a->tablero))
            fprintf(stderr, TXT_AJUSTE_VALOR, ruta, numero, valor, clave, "an http:// or https:// address");
    } else if (strcmp(clave, "nombre") == 0) {
        if (leerNombreTablero(valor, a->nombre))
            a->hayNombre = true;
        else
            fprintf(stderr, TXT_AJUSTE_VALOR, ruta, numero, valor, clave, TXT_LETRAS_NOMBRE);
    } else if (strcmp(clave, "enviar") == 0) {
        if (strcmp(valor, "si") == 0 || strcmp(valor, "no") == 0)
            a->sinEnvio = strcmp(valor, "no") == 0;
        else
            fprintf(stderr, TXT_AJUSTE_VALOR, ruta, numero, valor, clave, "si or no");
    } else {
        fprintf(stderr, TXT_AJUSTE_CLAVE, ruta, numero, clave);
    }
}

Ajustes leerAjustes(const char *ruta)
{
    Ajustes a = {-1, ESCALA_NINGUNA, -1, -1, "", false, "", false};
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

// What the command line did not say, the file says; --window and --sound say it too.
void aplicarAjustes(const Ajustes &a)
{
    if (!arranque.pantallaCompleta && !arranque.ventana && a.pantalla == 1)
        arranque.pantallaCompleta = true;
    if (!arranque.sinSonido && !arranque.sonido && a.sonido == 0)
        arranque.sinSonido = true;
    if (arranque.escala == ESCALA_NINGUNA)
        arranque.escala = a.escala;
    if (arranque.volumen < 0)
        arranque.volumen = a.volumen;
    if (!arranque.tableroDado && a.tablero[0] != 0)
        memcpy(urlTablero, a.tablero, TAM_URL);
    // A board named on the command line is to be used: enviar=no holds only for the file's own.
    if (!arranque.tableroDado)
        tableroApagado = a.sinEnvio;
    if (!arranque.nombreDado && a.hayNombre)
        memcpy(nombreTablero, a.nombre, MAX_NOMBRE);
}

void leerAjustesJugador(void)
{
    char ruta[1024];
    if (rutaAjustes(ruta, sizeof ruta))
        aplicarAjustes(leerAjustes(ruta));
}

// --- Rewriting it ----------------------------------------------------------------------------------------
static const size_t MAX_AJUSTES = 64 * 1024; // far more than any settings file a player writes

// The key of a clave=valor line, as leerLinea finds it: where it starts and its length; 0 for a blank,
// a comment or any other line.
static size_t claveDe(const char *linea, size_t largo, const char **inicio)
{
    size_t i = 0;
    while (i < largo && (linea[i] == ' ' || linea[i] == '\t'))
        i++;
    if (i == largo || linea[i] == '#')
        return 0;
    const char *igual = (const char *)memchr(linea + i, '=', largo - i);
    if (igual == NULL)
        return 0;
    size_t fin = (size_t)(igual - linea);
    while (fin > i && (linea[fin - 1] == ' ' || linea[fin - 1] == '\t'))
        fin--;
    *inicio = linea + i;
    return fin - i;
}

size_t reescribirAjuste(const char *viejo, size_t largo, const char *clave, const char *valor, char *nuevo,
                        size_t max)
{
    // The last line of the key is the one that counts when the file is read: it takes the new value.
    const char *cambiar = NULL, *finCambiar = NULL;
    size_t largoClave = strlen(clave);
    for (const char *p = viejo, *fin = viejo + largo; p < fin;) {
        const char *salto = (const char *)memchr(p, '\n', (size_t)(fin - p));
        const char *finLinea = salto != NULL ? salto : fin;
        const char *inicio = NULL;
        size_t n = claveDe(p, (size_t)(finLinea - p), &inicio);
        // A byte-order mark before the first key, as leerAjustes passes it over.
        if (p == viejo && n > 3 && strncmp(inicio, "\xEF\xBB\xBF", 3) == 0) {
            inicio += 3;
            n -= 3;
        }
        if (n == largoClave && strncmp(inicio, clave, n) == 0) {
            cambiar = p;
            finCambiar = finLinea > p && finLinea[-1] == '\r' ? finLinea - 1 : finLinea;
            // The byte-order mark stays where it was.
            if (inicio > p && p == viejo && strncmp(p, "\xEF\xBB\xBF", 3) == 0)
                cambiar = p + 3;
        }
        p = salto != NULL ? salto + 1 : fin;
    }
    int escritos;
    if (cambiar != NULL) {
        escritos = snprintf(nuevo, max, "%.*s%s=%s%.*s", (int)(cambiar - viejo), viejo, clave, valor,
                            (int)(viejo + largo - finCambiar), finCambiar);
    } else {
        // A key the file lacks goes at its end, on a line of its own ending as the file's first does.
        const char *primera = (const char *)memchr(viejo, '\n', largo);
        const char *fin = primera != NULL && primera > viejo && primera[-1] == '\r' ? "\r\n" : "\n";
        const char *antes = largo > 0 && viejo[largo - 1] != '\n' ? fin : "";
        escritos = snprintf(nuevo, max, "%.*s%s%s=%s%s", (int)largo, viejo, antes, clave, valor, fin);
    }
    return escritos < 0 || (size_t)escritos >= max ? 0 : (size_t)escritos;
}

// The new file is written beside the old one, checked, forced to the disk and only then renamed over
// it, as the high-score table is: a crash or a full disk leaves the player's file as it was.
bool guardarAjuste(const char *ruta, const char *clave, const char *valor, char *motivo, size_t tam)
{
    static char viejo[MAX_AJUSTES], nuevo[MAX_AJUSTES + 256];
    size_t largo = 0;
    FILE *f = fopen(ruta, "rb");
    if (f != NULL) {
        largo = fread(viejo, 1, sizeof viejo, f);
        bool error = ferror(f) != 0, lleno = largo == sizeof viejo;
        int errorLeer = errno;
        fclose(f);
        if (error || lleno) {
            snprintf(motivo, tam, "%s", lleno ? "too large" : strerror(errorLeer));
            return false;
        }
    } else if (errno != ENOENT) {
        snprintf(motivo, tam, "%s", strerror(errno));
        return false;
    }
    size_t n = reescribirAjuste(viejo, largo, clave, valor, nuevo, sizeof nuevo);
    if (n == 0) {
        snprintf(motivo, tam, "%s", "too large");
        return false;
    }
    char temporal[TAM_RUTA + 32];
    snprintf(temporal, sizeof temporal, "%s.tmp.%lu", ruta, pidPropio());
    errno = 0;
    if (!carpetaDeArchivo(ruta)) {
        snprintf(motivo, tam, "%s", strerror(errno != 0 ? errno : EACCES));
        return false;
    }
    borrarArchivo(temporal); // left by a run that died with this pid
    f = crearExclusivo(temporal);
    if (f == NULL) {
        snprintf(motivo, tam, "%s", strerror(errno != 0 ? errno : EACCES));
        return false;
    }
    errno = 0;
    bool bien = fwrite(nuevo, 1, n, f) == n && fflush(f) == 0 && asentarArchivo(f);
    int error = errno;
    bien = fclose(f) == 0 && bien;
    if (error == 0)
        error = errno;
    if (bien) {
        errno = 0;
        if (reemplazarArchivo(temporal, ruta)) {
            asentarCarpetaDe(ruta);
            return true;
        }
        error = errno;
    }
    borrarArchivo(temporal);
    snprintf(motivo, tam, "%s", strerror(error != 0 ? error : EIO));
    return false;
}
