// vorn.h - the game's constants, texts, world state and functions, shared by its source files.
// SPDX-License-Identifier: MIT
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>
#include <stdio.h>

// --- Sizes, speeds and waits (waits in milliseconds, the unit of SDL_Delay) -------------------------
const int NUM_DISPAROS = 5;             // shot slots
const int NUM_ENEMIGOS = 14;            // enemies per wave: two columns of seven
const int VIDAS_INICIO = 3;

const Uint32 PASO_MS = 10;              // sleep of every pass of the game loop
const Uint32 TICK_MS = 50;              // least time between two world ticks
const Uint32 PAUSA_OLA_MS = 1500;       // after a cleared wave, a lost life, the game over
const Uint32 PAUSA_VIDA_MS = 300;       // after the death animation
const Uint32 CUENTA_PASO_MS = 1000;     // per number of the countdown
const Uint32 MUERTE_PASO_MS = 100;      // per frame of the death animation
const Uint32 MUERTE_FINAL_MS = 600;     // after its last frame
const int MUERTE_PASOS = 19;            // 19 x 200 ms + 600 ms = 4.4 s
const Uint32 FIN_MS = 400;              // before the program ends
const Uint32 INKEY_MS = 100;            // sleep of every menu key poll
const Uint32 POLL_TAJADA_MS = 50;       // slice of that sleep between looks for a quit request
const Uint32 TABLA_MS = 1200;           // table shown, then the first hint line
const Uint32 AYUDA_MS = 1800;           // first hint line shown, then the second

const int VORN_PASO = 5;                // ship step per tick
const int VORN_INICIO_X = 10, VORN_INICIO_Y = 220;
const int DISPARO_PASO = 16;            // shot step per picture
const int PLAYFIELD_W = 640;            // a shot past this x is retired

const int MAX_PUESTOS = 5;              // places in the high-score table
const int MAX_NOMBRE = 8;               // name cells per place (the last always zero)
const int TAM_MAXI = 68;                // bytes of the high-score file

// --- Texts on screen and on standard output --------------------------------------------------------
#ifdef _WIN32
#define VORN_ETIQUETA "SDL1_2023_"
#else
#define VORN_ETIQUETA "SDL2_2023_"
#endif
#define TXT_TITULO      "VORN " VORN_ETIQUETA " estudio@vorn.example\n"
#define TXT_ESTADO      "PUNTOS=%d    VIDAS=%d    NIVEL=%d"
#define TXT_CUENTA      "--%d--"
#define TXT_RECORD      "ESTAS ENTRE LOS CINCO PRIMEROS ESCRIBE TU NOMBRE"
#define TXT_MAXIMAS     "MAXIMAS PUNTUACIONES"
#define TXT_SUBRAYADO   "--------------------"
#define TXT_AYUDA       "F1-Full_screen  D-Shooting "
#define TXT_TECLA       "Press any key   ESC(Exit)"
#define TXT_PAUSA       "PAUSA"
#define TXT_ERROR_LEER  "ERROR en maxi.pun/n"
#define TXT_ERROR_GUARDAR "Error archivo MAX.PUN"
#define TXT_SIN_GUARDAR "LA TABLA NO SE HA PODIDO GUARDAR" // on the table screen while a save failed
#define TXT_OPCIONES "OPCIONES"                            // the options screen
#define TXT_OPCIONES_AYUDA "ARRIBA/ABAJO elige   IZQ/DER cambia"
#define TXT_OPCIONES_VOLVER "RETURN o ESC(Volver)"
#define TXT_AJUSTES_SIN_GUARDAR "LOS AJUSTES NO SE HAN PODIDO GUARDAR"
#define TXT_SIN_DISPOSITIVO "NO HAY DISPOSITIVO DE SONIDO"
#define TXT_NINGUNO "NINGUNO"                              // no board name
#define TXT_NOMBRE_NO_VALE "ESE NOMBRE NO VALE EN EL TABLERO"
#define TXT_ESCRIBIR_NOMBRE "RETURN LO GUARDA, ESC LO DEJA"
#define TXT_FALLO_GUARDAR "vorn: the high scores could not be saved in %s: %s\n"
#define TXT_CARPETA_PROPIA "vorn: the working folder cannot be written; the high scores are kept in %s\n"
#define ARCHIVO_MAXI    "maxi.pun"
#define ARCHIVO_FONDO   "vorn0.jpg"       // the background picture: where it is, the data files are
#define ARCHIVO_MAXI_TMP "maxi.pun.tmp"   // the new table until it replaces the old, as "maxi.pun.tmp.<pid>"
#define ARCHIVO_MAXI_BAK "maxi.pun.bak"   // Windows, earlier versions: the old table while the new moved in
#define ARCHIVO_MAXI_LOCK "maxi.pun.lock" // held by the game that is saving
const int TAM_TEMPORAL = 32;            // room for a temporary file's name
const int TAM_RUTA = 1024;              // room for a path: the table's folder and a file's name in it

// --- The command line and start-up failures (standard output and error) ------------------------------
#ifdef _WIN32
#define TXT_DONDE_AJUSTES "ajustes.txt beside vorn.exe"
#define TXT_DONDE_PROPIA "%LOCALAPPDATA%\\vorn\\"
#else
#define TXT_DONDE_AJUSTES "~/.config/vorn/ajustes.txt"
#define TXT_DONDE_PROPIA "~/.local/share/vorn/"
#endif
#define TXT_AYUDA_USO                                                                                        \
    "Usage: vorn [OPTION]...\n"                                                                              \
    "A side-scrolling arcade shooter: arrow keys steer, D fires, S stops the ship,\n"                        \
    "F1 switches full screen, Escape quits.\n"                                                               \
    "P pauses the game and carries on; M switches the sound off and on.\n"                                   \
    "\n"                                                                                                     \
    "  -f, --fullscreen  start in full screen (F1 goes back to the window)\n"                                \
    "  -n, --noaudio     play without sound; no sound device is needed\n"                                    \
    "  -s, --scale N     a window N times as large (1 to 8), or with auto the largest that\n"                \
    "                    fits the desktop; it can then be resized\n"                                         \
    "      --window      start in the window, whatever the settings say\n"                                   \
    "      --sound       start with sound, whatever the settings say\n"                                      \
    "      --volume N    the sound's volume, 0 (silent) to 10 (full, the default)\n"                         \
    "  -h, --help        show this help and end\n"                                                           \
    "  -V, --version     show the version and end\n"                                                         \
    "      --replay FILE watch a recorded game again (P pauses, F1, Escape ends); FILE may\n"                 \
    "                    be a score board's address of a game\n"                                            \
    "      --verify FILE replay a recorded game unseen and check its score\n"                                \
    "      --board URL   send every game to this score board (http:// or https://)\n"                       \
    "      --name NAME   the name on the board for games without a record (six at most)\n"                  \
    "      --submit FILE send one recorded game to the board, print its place and end\n"                     \
    "\n"                                                                                                     \
    "The data files are in the working directory. The high-score table (maxi.pun),\n"                        \
    "the last game (ultima.rep) and each record's game (maxi1.rep to maxi5.rep) are\n"                       \
    "there too, or in " TXT_DONDE_PROPIA " where it cannot be written.\n"                                    \
    "Settings kept from run to run: " TXT_DONDE_AJUSTES " (see the manual);\n"                               \
    "F2 at the high-score screen changes them.\n"
#define TXT_VERSION "vorn " VORN_VERSION "\n"
#define TXT_FALTA_ARGUMENTO "vorn: option '%s' needs a file; try 'vorn --help'\n"
#define TXT_OPCION_DESCONOCIDA "vorn: unrecognized option '%s'; try 'vorn --help'\n"
#define TXT_ESCALA_MALA "vorn: invalid scale '%s' (1 to 8, or auto); try 'vorn --help'\n"
#define TXT_FALTA_VALOR "vorn: option '%s' needs a value; try 'vorn --help'\n"
#define TXT_ARGUMENTO_SOBRANTE "vorn: unexpected argument '%s'; try 'vorn --help'\n"
#define TXT_SIN_SONIDO "vorn: no sound device could be opened; 'vorn --noaudio' plays without sound\n"
// The Windows program's box adds how a player who double-clicks it gets there.
#define TXT_SIN_SONIDO_WINDOWS \
    "To play without sound, start vorn-sin-sonido.cmd in the game's folder, or write the line " \
    "sonido=no in ajustes.txt beside vorn.exe.\n"
#define TXT_SIN_SONIDO_LINUX                                                                                 \
    "To play without sound, start it as vorn --noaudio,\n"                                                   \
    "or write the line sonido=no in ~/.config/vorn/ajustes.txt.\n"
#define ARCHIVO_AJUSTES "ajustes.txt"
#define TXT_AJUSTES_ILEGIBLE "vorn: %s: cannot be read: %s\n"
#define TXT_AJUSTE_SIN_IGUAL "vorn: %s:%d: not a clave=valor line\n"
#define TXT_AJUSTE_LARGA "vorn: %s:%d: line too long\n"
#define TXT_AJUSTE_CLAVE "vorn: %s:%d: unknown key '%s'\n"
#define TXT_AJUSTE_VALOR "vorn: %s:%d: bad value '%s' for %s (%s)\n"
#define TXT_VENTANA_PERDIDA "vorn: the window is gone (X error %d); ending as if it had been closed\n"
#define TXT_CAJA "vorn"                   // title of the Windows program's message boxes
#define TXT_VOLUMEN_MALO "vorn: invalid volume '%s' (0 to 10); try 'vorn --help'\n"
#define TXT_AJUSTE_NO_GUARDADO "vorn: the settings could not be saved in %s: %s\n"
#define TXT_NAVEGADOR_AJUSTES "the browser's storage" // where the page keeps them
const int VOLUMEN_MAX = 10;             // the sound's volume levels: 0 silent to 10 full
const int SALIDA_USO = 64;              // exit status of a command-line error (EX_USAGE of sysexits.h)
const int SALIDA_DATOS = 65;            // a replay damaged or not agreeing with its game (EX_DATAERR)

// --- Records of the world ---------------------------------------------------------------------------
struct Disparo {
    Sint32 x, y;        // position
    Uint8 activo;       // 1 in flight, 0 free
    Sint32 ix;          // step per picture
};

// estado: 0 gone, 1 flying, 9 and 10 the two explosion frames. tipo: 1, 2 columns, 3 bouncer.
struct Enemigo {
    Sint32 x, y, ix, iy, estado, tipo, tam;
};

const int ESCALA_NINGUNA = -1;          // not asked for: the plain window
const int ESCALA_AUTO = 0;              // the largest that fits the desktop
const int ESCALA_MALA = -2;             // not a scale

// What the command line asked for.
struct OpcionesArranque {
    bool pantallaCompleta;              // start in full screen, as if F1 had been pressed
    bool sinSonido;                     // open no sound device; every sound is silence
    int escala = ESCALA_NINGUNA;        // the window's scale: 1-8, ESCALA_AUTO, or ESCALA_NINGUNA
    bool ventana = false;               // --window: the window, whatever the settings file says
    bool sonido = false;                // --sound: a sound device, whatever the settings file says
    int volumen = -1;                   // 0-10; -1 not asked for
    bool tableroDado = false, nombreDado = false; // --board and --name, which win over the file
};

const int TAM_URL = 256;                // room for a board's address

// What the settings file says; -1 (ESCALA_NINGUNA for the scale) where it says nothing.
struct Ajustes {
    int pantalla;                       // 1 completa, 0 ventana
    int escala;
    int sonido;                         // 1 si, 0 no
    int volumen;                        // 0-10
    char tablero[TAM_URL];              // the board's address; "" none
    bool hayNombre;                     // nombre= was given (maybe empty)
    char nombre[MAX_NOMBRE];
    bool sinEnvio;                      // enviar=no: the board is kept, no game is sent to it
};

// --- World state (juego.cpp) -----------------------------------------------------------------------
extern Sint32 vornX, vornY;             // ship position
extern Sint32 vornIX, vornIY;           // ship step per tick: 0, +5 or -5
extern Sint32 Puntos, vidas, nivel;
extern Sint32 vornsVuelo;               // enemies not gone, recounted every tick
extern Disparo disparo[NUM_DISPAROS];
extern Enemigo enemigo[NUM_ENEMIGOS];
extern Mix_Chunk *acomer4, *adisparo, *amuerte, *avolver, *aover, *abeep;
extern Uint32 tiempoX;                  // the next world tick may run once the clock passes this
extern SDL_Event event;                 // the one record both event readers poll into
extern const char titulo[];             // banner printed at exit
extern bool silencio;                   // M: no sound for the rest of the run
extern bool cierrePedido;               // a quit request (close, SIGTERM, SIGINT) has been read: the run ends

// --- Scene state (escena.cpp) ----------------------------------------------------------------------
extern Uint8 vornE;                     // ship frame toggle, flipped by every picture

// --- High-score table (puntos.cpp) -----------------------------------------------------------------
extern Sint32 puntosMax[MAX_PUESTOS + 1];           // best first; the last is the swap slot
extern char nombresMax[MAX_NOMBRE][MAX_PUESTOS + 1]; // [character][place]; last column is the swap column

// --- Start-up (arranque.cpp) -----------------------------------------------------------------------
extern OpcionesArranque arranque;
extern const char *archivoRepeticion;   // --replay FILE: watch that game; NULL to play
extern const char *archivoVerificar;    // --verify FILE: replay it unseen and say whether it holds
int leerOpciones(int argc, char *argv[]); // -1 to start; else the status to end with, having said why
void buscarDatos(void);                   // Windows: moves to the exe's folder when the data is there only
void avisarFallo(void);                   // Windows: shows the start-up failure messages in a box; Linux:
                                          // the sound device's, without a terminal
void vigilarVentana(void); // X11: a window destroyed by another program ends the run as a close

// --- The settings file (ajustes.txt) -----------------------------------------------------------------
bool rutaAjustes(char *ruta, size_t tam); // where players keep it; false when there is no such place
Ajustes leerAjustes(const char *ruta);    // its settings; each mistake one line on standard error
void aplicarAjustes(const Ajustes &a);    // into `arranque`, wherever the command line said nothing
void leerAjustesJugador(void);            // both, for the player's own file
int leerEscala(const char *texto);        // "1".."8" or "auto"; ESCALA_MALA for anything else
int leerVolumen(const char *texto);       // "0".."10"; -1 for anything else
// The file's bytes with the key set to the value: its last line of that key rewritten, or a line
// added at the end; every other byte as it was. The new length, 0 when it does not fit in max.
size_t reescribirAjuste(const char *viejo, size_t largo, const char *clave, const char *valor, char *nuevo,
                        size_t max);
// That change made to the file itself, replacing it atomically; false with the reason in `motivo`.
bool guardarAjuste(const char *ruta, const char *clave, const char *valor, char *motivo, size_t tam);

// --- World and game loop (juego.cpp) ---------------------------------------------------------------
int programa(void);                     // the whole program: start-up, screens and games, exit; the exit status
void sonar(Mix_Chunk *chunk);           // plays a sound once on the first free channel
void Inicializar(void);                 // sets up a wave: ship, shots, all enemies
void moverEnemigos(void);               // moves every enemy one tick, respawns those that left
void disparoGo(void);                   // fires from the ship if a slot is free
void colisionDis(void);                 // shots against flying enemies; scores hits
bool colisionVorn(void);                // true when a flying enemy touches the ship
bool tickMundo(void);                   // one world tick; true when the last life was lost
bool jugarPartida(bool *salir, char *pantallaCompleta);  // one game; true when the player quit
void pausar(bool *salir, char *pantallaCompleta);        // holds the game under "PAUSA" until P, Start, quit
void silenciar(void);                   // switches every sound off, or on again
bool abrirSonido(void);                 // a run started without sound: the device opened, the sounds loaded
extern int volumen;                     // the sound's volume, 0 to VOLUMEN_MAX
void ponerVolumen(int nivel);           // every sound at that volume from now on, those playing too
bool hayCierre(void);                   // true once a quit request has come in, read or still queued
bool esperar(Uint32 ms);                // sleeps ms, or less when a quit request comes: true then
bool esperarPoll(Uint32 ms);            // the same, cut short only by a quit request still queued

// --- The options screen (opciones.cpp) -------------------------------------------------------------
const int TECLA_OPCIONES = SDLK_F2;
const int ESPERA_OPCIONES = 2; // waitQuit's answer for F2 or a controller's left trigger
const int MANDO_OPCIONES = -5; // the left trigger pulled between games
void opciones(
    char *pantallaCompleta); // the options screen until Return or Escape; each change kept in the file

// --- Scene drawing (escena.cpp) --------------------------------------------------------------------
void imprixxx(int sx, int sy, int dx, int dy, int w, int h);  // blits a sheet rectangle; does not present
void printDisparos(void);               // moves and draws the shots, retires those past the field
void printVorn(void);                   // flips the ship frame and draws the ship
void printEnemigos(void);               // draws the enemies, steps explosions 9 -> 10 -> 0
void printPanta(void);                  // draws and presents one complete picture
void Repaint(void);                     // the same, after F1 or F4
void ponerIcono(void);                  // the ship as the window's icon (not on Windows: the exe's)
void cuentaAtras(void);                 // the 5 s countdown before a wave
bool borrarCuenta(void); // a countdown's number left on the screen: the scene drawn over it; no present
void animarMuerte(void);                // the 4.4 s destruction of the ship

// --- Keyboard and text (teclado.cpp) ---------------------------------------------------------------
int inkeyM(void);                       // sleeps 100 ms, answers the first key release or close (27); 0 if none
int waitQuit(void);                     // drains, then waits for a key: 1 Escape or close, ESPERA_OPCIONES F2
char *inputc(int x, int y);             // name entry box at (x, y); presents by itself
char *escribirNombre(int x, int y, const char *nombre, bool *tomado); // the box at once, holding `nombre`;
                                                                      // tomado: ended with Return
void printc(int x, int y, const char *text);  // TrueType text in ColorDefault; does not present
void printn(int x, int y, long n);      // a signed 32-bit number; does not present
void impri(int x, int y, char c);       // one character; does not present

// --- Game controllers (mando.cpp) ------------------------------------------------------------------
// The key codes the menu poll answers that a controller gives too.
const int TECLA_ESCAPE = 27;
const int TECLA_RETURN = 13;
const int TECLA_BORRAR = 8;
// Between games a controller answers with a key code, or with one of these for the name entry.
const int MANDO_TOMAR = -1;             // take the character at the entry's cursor
const int MANDO_ARRIBA = -2;            // the next character at the cursor
const int MANDO_ABAJO = -3;             // the previous character at the cursor
const int MANDO_OTRO = -4;              // any other button: starts a game, nothing in the entry

void iniciarMandos(void);               // starts controller support and loads mappings; silent when it cannot
void cerrarMandos(void);                // closes the controllers and their subsystem, before SDL ends
bool mandoEnJuego(SDL_Event *e);        // in a game: a controller event rewritten as the key it stands for
bool mandoRepetir(SDL_Event *e);        // a held fire button's due repeat, as a repeated D press
void mandoReanudar(void);               // after a pause: a held fire button repeats as if just pressed
int mandoEnMenu(const SDL_Event *e);    // between games: a controller event as a key code; 0 for none

// --- High scores (puntos.cpp) ----------------------------------------------------------------------
int load_puntos(void);                  // reads the table from the file: 0 opened, 2 not
int guardarPuntos(void);                // writes the table safely: 1 written, 0 failed (old file kept)
int guardarRecord(Sint32 score, const char *nombre); // into the table as now on disk, saved: 1, 0 failed
extern bool tablaSinGuardar;            // the table shown holds an entry the last save could not keep
// Where the table lives: "" the working folder, else the player's own folder, ending in a separator.
// Chosen by load_puntos; files kept beside the table go there too.
extern char carpetaTabla[TAM_RUTA];
const char *carpetaPuntos(void);
void enCarpetaPuntos(char ruta[TAM_RUTA], const char *nombre); // a file's path in that folder
extern bool (*comprobarRepeticiones)(const Uint8 *tabla, int largo); // repeticionesEnOrden, or NULL
extern void (*moverRepeticiones)(const Uint8 *tabla, int largo);     // ordenarRepeticiones, or NULL
extern bool (*prepararRepeticion)(Sint32 score, const char *nombre); // prepararRepeticionRecord, or NULL

// --- Replays (repeticion.cpp) ---------------------------------------------------------------------
// What the game acted on, one code per input; a pause's own inputs follow its start until it ends.
const int ENT_NADA = 0;
const int ENT_DISPARO = 1, ENT_PARAR = 2;                                     // D, S
const int ENT_DERECHA = 3, ENT_IZQUIERDA = 4, ENT_ABAJO = 5, ENT_ARRIBA = 6; // the arrows
const int ENT_PANTALLA = 7, ENT_OLA = 8;                                      // F1, F4
const int ENT_PAUSA = 9, ENT_FOCO = 10, ENT_SEGUIR = 11;                      // P, focus lost; P again
const int ENT_SONIDO = 12, ENT_SALIR = 13;                                    // M; Escape or close
const int FIN_PERDIDA = 1, FIN_SALIDA = 2;                                    // how a game ended
#define ARCHIVO_ULTIMA "ultima.rep"       // the last game played to its end
#define ARCHIVO_REP_TMP "maxi.rep.tmp"    // a record's replay until it takes its place
#define ARCHIVO_ULTIMA_TMP "ultima.rep.tmp" // the last game's replay until it takes its place, ".<pid>"

const int TAM_MAX_REPETICION = 64 + 512 * 1024 + 4; // bytes of the largest replay file

// A replay as read from its file: where its inputs start, and what the game came to.
struct Repeticion {
    int generador;                      // 1 glibc's rand, 2 the Windows C runtime's, 3 the browser's
    Uint8 banderas;                     // bit 0 sound off at the start, bit 1 the ship's frame toggle
    Uint32 sacados;                     // numbers drawn from the generator before the game began
    Uint32 ticks;                       // world ticks played
    Sint32 puntos, nivel;               // score and level reached
    int fin;                            // FIN_PERDIDA or FIN_SALIDA
    char nombre[MAX_NOMBRE];            // the table holder's name; zero beside no entry
    Uint32 entradas;                    // inputs
    const Uint8 *datos;                 // their bytes
    Uint32 largoDatos;
};

extern Uint32 numerosSacados;           // numbers the world has drawn in this run
int numeroAzar(void);                   // rand() for the world, counted; the replay's own copy in playback
void usarGenerador(int generador);      // 0 rand() itself; 1-3 the game's copy of that generator, from its start
void empezarGrabacion(void);            // a new game: forget the last one's inputs
void grabarEntrada(int entrada);        // an input the game acted on, before the coming tick
void grabarTick(void);                  // a world tick is about to run
void acabarGrabacion(int fin);          // the game ended so
void guardarUltima(void);               // the finished game as ultima.rep beside the table
// Parses and checks a whole replay file: 1 good; 0 with why in `error`.
int leerRepeticion(const Uint8 *bytes, size_t largo, Repeticion *r, const char **error);
size_t escribirRepeticion(Uint8 *bytes, size_t max); // the finished game's file; 0 when it does not fit
// What playing a replay unseen came to: the file as read, and the game's own end.
struct Comprobacion {
    Repeticion grabada;                 // the file's claims (its inputs point into the bytes given)
    const char *error;                  // why the file was refused; NULL when it was played
    Sint32 puntos, nivel;               // what the game came to
    Uint32 ticks;
    bool conforme;                      // the game ended as recorded, with its score and level
};
// Reads and plays a whole file unseen, printing nothing: 1 played (see conforme); 0 refused, with why.
int comprobarRepeticion(const Uint8 *bytes, size_t largo, Comprobacion *c);
// The outcome of a played file as --verify prints it: one line, and the recorded one when they differ.
void describirComprobacion(const Comprobacion *c, char *texto, size_t max);
int verificarRepeticion(const char *archivo); // --verify: the exit status, having printed the outcome
bool cargarVisor(const char *archivo);        // --replay: reads and checks it, or says why not
void verRepeticion(void);                     // plays what cargarVisor read in the window
// Under the table's lock: the finished game's replay waiting to join the table, for that score and name.
bool prepararRepeticionRecord(Sint32 score, const char *nombre);
// Under the table's lock: each place's replay file moved beside its entry in this table (the file's
// bytes), the waiting one included; files of no entry removed.
void ordenarRepeticiones(const Uint8 *tabla, int largoTabla);
bool repeticionesEnOrden(const Uint8 *tabla, int largoTabla); // every place's file its entry's, none waiting
void actuar(int entrada, bool *salir, char *pantallaCompleta); // one input in play; NULL screen: leave it

// --- Files beyond the C library (disco.cpp): POSIX or Win32 -------------------------------------
void nombreTemporal(char nombre[TAM_TEMPORAL], unsigned long pid); // the temporary file of process pid
unsigned long pidDeTemporal(const char *nombre); // the pid in such a name; 0 for any other name
// The same for the temporary files of another file: "<base>.<pid>".
void nombreTemporalDe(char nombre[TAM_TEMPORAL], const char *base, unsigned long pid);
unsigned long pidDeTemporalDe(const char *base, const char *nombre);
unsigned long pidPropio(void);
bool procesoVivo(unsigned long pid);
FILE *crearExclusivo(const char *nombre);        // a new file for writing; NULL if the name is taken
bool asentarArchivo(FILE *f);                    // its written bytes on the disk (after fflush)
bool reemplazarArchivo(const char *nuevo, const char *viejo); // in one step: viejo is always whole
// bytes written whole under temporal, on the disk, then renamed to destino (NULL: left as temporal)
bool guardarArchivo(const char *temporal, const char *destino, const Uint8 *bytes, size_t largo);
bool asentarDirectorio(void);                    // the replacement on the disk (the table's folder)
bool borrarArchivo(const char *nombre);          // a file, never a directory
bool tomarCerrojo(const char *nombre);           // waits for the exclusive lock; false if none can be had
void soltarCerrojo(const char *nombre);
int listarTemporales(char nombres[][TAM_TEMPORAL], int max); // temporary files in the table's folder
int listarTemporalesDe(const char *base, char nombres[][TAM_TEMPORAL], int max); // those of another file
bool carpetaEscribible(void);                    // the working folder can take new files
bool carpetaDelJugador(char ruta[TAM_RUTA], bool *creada); // the player's own folder, made if missing
bool carpetaDeArchivo(const char *ruta); // the folders on the way to a file, made if missing
bool asentarCarpetaDe(const char *ruta); // a rename in the file's folder on the disk
void puntuar(long score);               // the high-score screen, with a name entry for a new record
void barrerTemporales(const char *base); // temporary files "<base>.<pid>" of dead processes removed
void volverTabla(void);                 // the table screen again at once, its hint lines too

// --- The shared score board (tablero.cpp, red.cpp) --------------------------------------------------
const int NOMBRE_TABLERO = 6;           // characters of a name on the board
const int TAM_PENDIENTE = 64;           // room for the name of a game waiting to go
// What the name entry can type, letters as capitals: a name on the board is made of these.
#define LETRAS_NOMBRE "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -=[]\\;',./`"
#define TXT_TABLERO_PUESTO "TABLERO: PUESTO %ld DE %ld"
#define TXT_TABLERO_SOLO "TABLERO: PUESTO %ld"
#define TXT_TABLERO_LUEGO "TABLERO: SIN CONEXION, SE ENVIARA LUEGO"
#define TXT_TABLERO_OCUPADO "TABLERO: OCUPADO, SE ENVIARA LUEGO"
#define TXT_TABLERO_RECHAZADA "TABLERO: PARTIDA RECHAZADA"
#define TXT_TABLERO_PERDIDA "TABLERO: SIN CONEXION, NO SE HA PODIDO GUARDAR"
#define TXT_DIRECCION_MALA "vorn: invalid board address '%s' (http:// or https://); try 'vorn --help'\n"
#define TXT_LETRAS_NOMBRE "up to six letters, digits, blanks or -=[]\\;',./`"
#define TXT_NOMBRE_MALO "vorn: invalid board name '%s' (" TXT_LETRAS_NOMBRE "); try 'vorn --help'\n"
#define TXT_SIN_TABLERO "vorn: --submit needs a board: --board URL, or tablero= in the settings\n"
extern char urlTablero[TAM_URL];        // "" when no board is set: nothing is ever sent
extern char nombreTablero[MAX_NOMBRE];  // the player's name there when a game sets no record
extern bool tableroEnPantalla;          // the table screen is up: the board's answer may be drawn
extern bool tableroApagado;             // switched off (enviar=no): the address is kept, no game goes
extern void (*vigilarEspera)(void);     // looked at by every wait slice while a board is set
extern const char *archivoEnviar;       // --submit FILE
bool leerDireccion(const char *texto, char url[TAM_URL]);          // an http(s) address, without a final /
bool leerNombreTablero(const char *texto, char nombre[MAX_NOMBRE]); // up to six of the set, a-z as capitals
void olvidarTablero(void);              // the command line's board, name and --submit unsaid
bool opcionTablero(int opcion, const char *valor); // 'B' --board, 'N' --name, 'E' --submit; false if bad
void iniciarTablero(void);              // with a board set, starts sending: the waiting games first
void encenderTablero(bool encendido);   // the options screen's switch: sending from now on, or not
void partidaGuardada(const Uint8 *bytes, size_t largo); // the game just kept as ultima.rep, to be sent
void enviarPartida(const char *nombreRecord); // hands it to the sender, under the record's name or NULL
void pintarTablero(void);               // the table screen is drawn: its board line, once the answer is in
void terminarTablero(void);             // at exit: a send on its way is left for the next start
int enviarArchivo(const char *archivo); // --submit: the exit status, having printed the answer
int abrirRepeticion(const char *archivo); // --replay FILE or URL: -1 to watch it, else the exit status
// One request: POST with a body, else GET. The HTTP status (0 no answer, -1 an answer over `max`).
int pedirHttp(const char *url, const Uint8 *cuerpo, size_t largo, Uint8 *respuesta, size_t max,
              size_t *largoRespuesta, SDL_atomic_t *cortar);
bool hacerCarpeta(const char *ruta);    // made, or there already
// The names in it that end in `final` (".rep", ".tmp").
int listarCarpeta(const char *carpeta, const char *final, char nombres[][TAM_PENDIENTE], int max);
FILE *archivoTemporal(char ruta[TAM_RUTA]); // a new file of the system's temporary folder, for writing

#ifdef __EMSCRIPTEN__
// --- The browser page (web.cpp) --------------------------------------------------------------------
bool conservarPuntos(void);             // stores the saved table in the browser: true when it is kept
bool conservarAjustes(const char *ruta, const char *clave, const char *valor); // the settings file, likewise
void terminarWeb(int estado);           // ends the page's program with this status, for the page to show
bool cerrojoWeb(bool tomar);            // takes (true: held) or lets go the lock the page's tabs save under
void estadoWeb(const char *estado);     // tells the page: "espera", "juego", "nombre", "tabla" or "opciones"
void nombreWeb(const char *texto);      // the name entry about to open holds this text: so does the page's field
void ofrecerRepeticion(const char *archivo); // the page offers this replay for download
#endif
