// juego.cpp - start-up, the outer loop, the game loop with its world tick, the world's rules, the exit.
// SPDX-License-Identifier: MIT
#include <stdio.h>
#include <stdlib.h>

#include "agrafi.h"
#include "mode16x.h"
#include "vorn.h"

// --- World state -----------------------------------------------------------------------------------
Sint32 vornX = 100, vornY = 100;
Sint32 vornIX = 0, vornIY = 0;
Sint32 Puntos = 0, vidas = 0, nivel = 0;
Sint32 vornsVuelo = 0;
Disparo disparo[NUM_DISPAROS];
Enemigo enemigo[NUM_ENEMIGOS];

// Sounds: a file that does not load leaves its chunk null, and playing null is silence.
Mix_Chunk *acomer4 = NULL, *adisparo = NULL, *amuerte = NULL, *avolver = NULL, *aover = NULL, *abeep = NULL;

Uint32 tiempoX = 0;
SDL_Event event;
const char titulo[] = TXT_TITULO;
bool silencio = false;
bool cierrePedido = false;

// --- Start-up, outer loop and exit -------------------------------------------------------------------
static void cargarSonidos(void)
{
    acomer4 = Mix_LoadWAV("acomer4.wav");
    adisparo = Mix_LoadWAV("adisparo.wav");
    amuerte = Mix_LoadWAV("amuerte.wav");
    avolver = Mix_LoadWAV("avolver.wav");
    aover = Mix_LoadWAV("aover.wav");
    abeep = Mix_LoadWAV("abeep.wav");
}

int programa(void)
{
    AUDIO_DEVICE = !arranque.sinSonido;
    WINDOW_SCALE = arranque.escala == ESCALA_NINGUNA ? 1 : arranque.escala;
    vigilarVentana();
    if (!init(640, 480)) {
        if (AUDIO_FAILED)
            fputs(TXT_SIN_SONIDO, stderr);
        avisarFallo();
        return 1;
    }
    if (!load_files(ARCHIVO_FONDO, "vorn.png", "tirel.ttf")) {
        avisarFallo();
        return 2;
    }
    ponerIcono();
    // Without a sound device no chunk loads, and every sound is silence.
    if (!arranque.sinSonido) {
        cargarSonidos();
        // The device is already open with these settings; this only confirms it.
        if (Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 1024) == -1)
            printf("%s", SDL_GetError());
        else
            puts("OK MIX");
    }
    // The full volume is SDL_mixer's own: only another one is asked for.
    if (arranque.volumen >= 0 && arranque.volumen != VOLUMEN_MAX)
        ponerVolumen(arranque.volumen);
    indexG(0, 0, 16, 16);
    SDL_ShowCursor(0);
    iniciarMandos();

    // Both flags live for the whole run: full screen carries over from game to game.
    bool salir = false;
    char pantallaCompleta = 0;
    if (arranque.pantallaCompleta) {
        pantallaCompleta = 1;
        screenFull(pantallaCompleta);
    }
    if (archivoRepeticion != NULL) {
        // Watching a replay: that game alone; the table is neither read nor changed.
        verRepeticion();
    } else {
        load_puntos();
        iniciarTablero();
        long ultimaPuntuacion = 0;
        for (;;) {
            puntuar(ultimaPuntuacion);
            // A close in the name entry has ended the entry, and ends the run once the record is saved.
            if (cierrePedido)
                break;
            int respuesta;
            while ((respuesta = waitQuit()) == ESPERA_OPCIONES) {
                opciones(&pantallaCompleta);
                if (cierrePedido)
                    break;
                volverTabla();
            }
            if (respuesta != 0 || cierrePedido)
                break;
            tableroEnPantalla = false;
            if (jugarPartida(&salir, &pantallaCompleta))
                break;
            ultimaPuntuacion = Puntos;
        }
    }

    cerrarMandos();
    clean_up();
    printf("Fin_%s\n", titulo);
    fflush(stdout);
    SDL_Delay(FIN_MS);
    terminarTablero();
    return 0;
}

void sonar(Mix_Chunk *chunk)
{
    // A sound that cannot start (no chunk, no free channel) is simply not heard.
    if (chunk != NULL && !silencio)
        Mix_PlayChannel(-1, chunk, 0);
}

bool abrirSonido(void)
{
    if (!open_audio())
        return false;
    arranque.sinSonido = false;
    cargarSonidos();
    return true;
}

int volumen = VOLUMEN_MAX;

void ponerVolumen(int nivel)
{
    volumen = nivel;
    Mix_MasterVolume(nivel * MIX_MAX_VOLUME / VOLUMEN_MAX);
}

void silenciar(void)
{
    silencio = !silencio;
    // Sounds still playing stop at once too; new ones are not started at all.
    Mix_Volume(-1, silencio ? 0 : MIX_MAX_VOLUME);
}

// A desktop that asks the program to end (the close button, SIGTERM or SIGINT at logout, which SDL
// turns into a quit event as it pumps) kills it when it does not end soon. Only the quit event is
// looked for; every other event stays queued, in order, for whoever reads next.
static bool cierreEnCola(void)
{
    SDL_PumpEvents();
    SDL_Event e;
    return SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
}

bool hayCierre(void)
{
    return cierrePedido || cierreEnCola();
}

// Sleeps in slices of at most `tajada` ms until ms have gone or corte(), which pumps the events,
// says a quit request has come. With no slices (the tests' plain delays) a wait is the one delay it
// was, and a quit is seen at its end.
static bool esperarSalvo(Uint32 ms, Uint32 tajada, bool (*corte)(void))
{
    if (SKIP_WAITS)
        return false; // proving a replay: no one is watching, and no quit can come
    Uint32 inicio = SDL_GetTicks();
    for (;;) {
        if (corte())
            return true;
        Uint32 pasado = SDL_GetTicks() - inicio;
        if (pasado >= ms)
            return false;
        Uint32 resto = ms - pasado;
        SDL_Delay(tajada == 0 || resto < tajada ? resto : tajada);
        if (vigilarEspera != NULL)
            vigilarEspera();
    }
}

bool esperar(Uint32 ms)
{
    return esperarSalvo(ms, PUMP_SLICE_MS, hayCierre);
}

// The menu poll's sleep ends only for a quit still queued: one it has answered already is its
// caller's to act on, and a later poll is an ordinary one. The screens that wait for a key spend
// their time here, so it pumps in longer slices, which still leave a quit obeyed within 100 ms.
bool esperarPoll(Uint32 ms)
{
#ifdef __EMSCRIPTEN__
    // No quit request reaches the page's program (the browser closes a tab without one), and each
    // slice would wake the page: the poll sleeps its time at once.
    const Uint32 tajada = 0;
#else
    const Uint32 tajada = PUMP_SLICE_MS == 0 ? 0 : POLL_TAJADA_MS;
#endif
    return esperarSalvo(ms, tajada, cierreEnCola);
}

// --- The game loop -------------------------------------------------------------------------------------
static void cambiarPantalla(char *pantallaCompleta)
{
    *pantallaCompleta ^= 1;
    screenFull(*pantallaCompleta);
}

// The input a key press stands for; a held P or M repeats nothing, as they switch.
static int entradaDeTecla(const SDL_KeyboardEvent *k)
{
    switch (k->keysym.sym) {
    case SDLK_ESCAPE: return ENT_SALIR;
    case SDLK_d: return ENT_DISPARO;
    case SDLK_s: return ENT_PARAR;
    case SDLK_F1: return ENT_PANTALLA;
    case SDLK_F4: return ENT_OLA;
    case SDLK_RIGHT: return ENT_DERECHA;
    case SDLK_LEFT: return ENT_IZQUIERDA;
    case SDLK_DOWN: return ENT_ABAJO;
    case SDLK_UP: return ENT_ARRIBA;
    case SDLK_p: return k->repeat ? ENT_NADA : ENT_PAUSA;
    case SDLK_m: return k->repeat ? ENT_NADA : ENT_SONIDO;
    default: return ENT_NADA;
    }
}

// What an input does in play; every one is recorded first, so that a replay can do it again. A
// replay passes no screen flag: the window is the viewer's, the picture the game's.
void actuar(int entrada, bool *salir, char *pantallaCompleta)
{
    // A pause asked for once the game is ending does not start.
    if ((entrada == ENT_PAUSA || entrada == ENT_FOCO) && *salir)
        return;
    if (pantallaCompleta != NULL)
        grabarEntrada(entrada);
    switch (entrada) {
    case ENT_SALIR: *salir = true; break;
    case ENT_DISPARO: disparoGo(); break;
    case ENT_PARAR:
        vornIX = 0;
        vornIY = 0;
        break;
    case ENT_PANTALLA:
        if (pantallaCompleta != NULL)
            cambiarPantalla(pantallaCompleta);
        Repaint();
        break;
    case ENT_OLA:
        Inicializar();
        Repaint();
        break;
    case ENT_DERECHA: vornIX = VORN_PASO; break;
    case ENT_IZQUIERDA: vornIX = -VORN_PASO; break;
    case ENT_ABAJO: vornIY = VORN_PASO; break;
    case ENT_ARRIBA: vornIY = -VORN_PASO; break;
    case ENT_PAUSA:
    case ENT_FOCO: pausar(salir, pantallaCompleta); break;
    case ENT_SONIDO: silenciar(); break;
    default: break;
    }
}

// Reads every waiting event; the quit flag does not cut the pass short. A controller's input comes
// in as the key it stands for. Auto-repeated presses count like fresh ones: holding D keeps firing.
static void leerEventos(bool *salir, char *pantallaCompleta)
{
    while (SDL_PollEvent(&event) || mandoRepetir(&event)) {
        int entrada = ENT_NADA;
        if (event.type == SDL_QUIT) {
            entrada = ENT_SALIR;
            cierrePedido = true;
        }
        else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            entrada = ENT_FOCO;
        else if (event.type == SDL_KEYDOWN || mandoEnJuego(&event))
            entrada = entradaDeTecla(&event.key);
        if (entrada != ENT_NADA)
            actuar(entrada, salir, pantallaCompleta);
    }
}

static void pintarPausa(SDL_Surface *cuadro)
{
    if (cuadro != NULL)
        apply_surface(0, 0, cuadro, screen);
    int largo = (int)(sizeof TXT_PAUSA - 1);
    printcG((SCREEN_WIDTH - largo * INDEX_W) / 2, (SCREEN_HEIGHT - INDEX_H) / 2, TXT_PAUSA);
    refresco();
}

// No tick runs and nothing moves: the picture stays, with the word over it, until P or Start. Keys
// that would change the world are dropped; quitting, full screen and mute work as in play.
void pausar(bool *salir, char *pantallaCompleta)
{
    if (*salir)
        return;
    // P read right after a countdown comes before the first tick's picture: the number goes.
    borrarCuenta();
    SDL_Surface *cuadro = grab_screen(); // the picture without the word, to repaint after F1
    pintarPausa(NULL);
    bool seguir = false;
    while (!seguir && !*salir) {
        SDL_Delay(PASO_MS);
        while (!seguir && !*salir && SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) {
                grabarEntrada(ENT_SALIR);
                *salir = true;
                cierrePedido = true;
                break;
            }
            if (event.type != SDL_KEYDOWN && !mandoEnJuego(&event))
                continue;
            switch (event.key.keysym.sym) {
            case SDLK_p:
                seguir = !event.key.repeat;
                if (seguir)
                    grabarEntrada(ENT_SEGUIR);
                break;
            case SDLK_ESCAPE:
                grabarEntrada(ENT_SALIR);
                *salir = true;
                break;
            case SDLK_F1:
                grabarEntrada(ENT_PANTALLA);
                cambiarPantalla(pantallaCompleta);
                pintarPausa(cuadro);
                break;
            case SDLK_m:
                if (!event.key.repeat) {
                    grabarEntrada(ENT_SONIDO);
                    silenciar();
                }
                break;
            default: break;
            }
        }
    }
    // The screen holds the scene again, as if the game had never stopped (the death animation
    // draws over it); the next tick waits its full time.
    if (cuadro != NULL) {
        apply_surface(0, 0, cuadro, screen);
        SDL_FreeSurface(cuadro);
    }
    tiempoX = SDL_GetTicks() + TICK_MS;
    mandoReanudar();
}

bool jugarPartida(bool *salir, char *pantallaCompleta)
{
    empezarGrabacion();
    vidas = VIDAS_INICIO;
    Puntos = 0;
    nivel = 0;
    // A game starts only from the key wait, which a quit request ends; one still queued is seen again.
    cierrePedido = false;
    Inicializar();
    refresco();
    cuentaAtras();
    for (;;) {
        // A quit request read in a wait of the last tick ends the game here, as Escape does.
        if (*salir || cierrePedido) {
            acabarGrabacion(FIN_SALIDA);
            return true;
        }
        SDL_Delay(PASO_MS);
        leerEventos(salir, pantallaCompleta);
        if (!(SDL_GetTicks() > tiempoX))
            continue;
        tiempoX = SDL_GetTicks() + TICK_MS;
        grabarTick();
        if (tickMundo()) {
            acabarGrabacion(FIN_PERDIDA);
            sonar(aover);
            // The replay is written within the pause, which still ends when it always did.
            Uint32 antes = SDL_GetTicks();
            guardarUltima();
            Uint32 gastado = SDL_GetTicks() - antes;
            // Quit here, the game's score goes nowhere, as in play.
            return esperar(gastado < PAUSA_OLA_MS ? PAUSA_OLA_MS - gastado : 0);
        }
    }
}

bool tickMundo(void)
{
    // The ship stops only once it has passed an edge, so it ranges over -5..575 and -5..465.
    if (vornY < 0 && vornIY < 0)
        vornIY = 0;
    if (vornY > 460 && vornIY > 0)
        vornIY = 0;
    if (vornX < 0 && vornIX < 0)
        vornIX = 0;
    if (vornX > 570 && vornIX > 0)
        vornIX = 0;
    vornX += vornIX;
    vornY += vornIY;

    colisionDis();

    // A wave ends only when the last explosion has been drawn to its end.
    vornsVuelo = 0;
    for (int i = 0; i < NUM_ENEMIGOS; i++)
        if (enemigo[i].estado != 0)
            vornsVuelo++;

    // Wave cleared and life lost are handled here, at one point of the tick.
    // A quit request in one of their waits ends the tick there; the game loop then ends the game.
    if (vornsVuelo <= 0) {
        nivel++;
        Inicializar();
        sonar(avolver);
        if (esperar(PAUSA_OLA_MS))
            return false;
        cuentaAtras();
        if (hayCierre())
            return false;
    }
    if (colisionVorn()) {
        animarMuerte();
        vidas--;
        if (esperar(PAUSA_VIDA_MS))
            return false;
        if (vidas <= 0)
            return true;
        sonar(avolver);
        if (esperar(PAUSA_OLA_MS))
            return false;
        Inicializar(); // a lost life restarts the whole wave at the same level
        cuentaAtras();
        if (hayCierre())
            return false;
    }

    moverEnemigos();
    printPanta();
    return false;
}

// --- The world's rules ---------------------------------------------------------------------------------
void Inicializar(void)
{
    vornX = VORN_INICIO_X;
    vornY = VORN_INICIO_Y;
    vornIX = 0;
    vornIY = 0;
    for (int i = 0; i < NUM_DISPAROS; i++)
        disparo[i].activo = 0;
    // Two columns of seven; the random calls go ix then iy, enemy after enemy (28 per set-up).
    for (int i = 0; i < NUM_ENEMIGOS; i++) {
        Enemigo *e = &enemigo[i];
        int fila = i % 7;
        e->estado = 1;
        e->tipo = i < 7 ? 1 : 2;
        e->tam = 16;
        e->x = i < 7 ? 590 : 510;
        e->y = 64 * fila + 20;
        e->ix = numeroAzar() % 10 + nivel + 4;
        e->iy = numeroAzar() % 7;
    }
    // The top and bottom of the second column bounce, and fly three pixels a tick faster.
    enemigo[7].tipo = 3;
    enemigo[7].ix += 3;
    enemigo[13].tipo = 3;
    enemigo[13].ix += 3;
}

void moverEnemigos(void)
{
    for (int i = 0; i < NUM_ENEMIGOS; i++) {
        Enemigo *e = &enemigo[i];
        if (e->estado == 0)
            continue;
        e->x -= e->ix;
        e->y += e->iy;
        if (e->tipo == 3 && (e->y > 460 || e->y < 0))
            e->iy = -e->iy;
        // Re-entering from the right loses the level and bouncer bonus of the set-up speed.
        if (e->x < -50 || e->y < -50 || e->y > 520) {
            e->x = 700;
            e->y = numeroAzar() % 480;
            e->ix = numeroAzar() % 10 + 4;
            e->iy = numeroAzar() % 5;
            if (numeroAzar() % 2 == 1)
                e->iy = -e->iy;
        }
    }
}

void disparoGo(void)
{
    sonar(adisparo); // heard even when every slot is in use
    for (int i = 0; i < NUM_DISPAROS; i++) {
        if (disparo[i].activo != 0)
            continue;
        disparo[i].x = vornX + 32;
        disparo[i].y = vornY + 12;
        disparo[i].activo = 1;
        disparo[i].ix = DISPARO_PASO;
        return;
    }
}

void colisionDis(void)
{
    // Only the shot's top-left point counts, against a 25 x 25 box. The scan goes on after a hit,
    // so one shot can take out several overlapping enemies in the same tick.
    for (int d = 0; d < NUM_DISPAROS; d++) {
        if (disparo[d].activo == 0)
            continue;
        for (int i = 0; i < NUM_ENEMIGOS; i++) {
            Enemigo *e = &enemigo[i];
            if (e->estado != 1)
                continue;
            Sint32 x = disparo[d].x, y = disparo[d].y;
            if (y >= e->y && y <= e->y + 24 && x >= e->x && x <= e->x + 24) {
                e->estado = 9;
                disparo[d].activo = 0;
                Puntos++;
                sonar(acomer4);
            }
        }
    }
}

bool colisionVorn(void)
{
    for (int i = 0; i < NUM_ENEMIGOS; i++) {
        Enemigo *e = &enemigo[i];
        if (e->estado != 1)
            continue;
        if (e->y + 21 >= vornY && e->y <= vornY + 21 && e->x + 20 >= vornX && e->x <= vornX + 45) {
            e->estado = 9;
            return true;
        }
    }
    return false;
}
