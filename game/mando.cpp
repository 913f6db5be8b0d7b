// mando.cpp - game controllers: their buttons and sticks read as the keys they stand for.
// SPDX-License-Identifier: MIT
#include "vorn.h"

// --- Controllers and what each one holds ---------------------------------------------------------
static const int MAX_MANDOS = 8;
static const int MEDIO_EJE = 16384; // a stick or trigger pushed past half way counts
static const int CENTRO_EJE = 8000; // within this the stick is back at the centre, the trigger let go
static const Uint32 REPETIR_PRIMERO_MS = 500; // a held fire button repeats like a held key
static const Uint32 REPETIR_MS = 40;
static const char *const ARCHIVO_MAPEOS = "gamecontrollerdb.txt"; // the players' own mappings

// Fire sources, one bit each: A, X and the right trigger all fire.
static const Uint8 FUEGO_A = 1, FUEGO_X = 2, FUEGO_GATILLO = 4;

struct Mando {
    SDL_GameController *mando; // null: a free slot
    SDL_JoystickID id;
    Sint16 ejeX, ejeY; // the left stick as last read
    int dirX, dirY;    // its direction past half way: -1, 0 or +1
    bool movio;        // the stick set the ship moving; centring it stops the ship
    Uint8 fuego;       // fire sources held
    bool gatilloIzq;   // the left trigger past half way, between games
};

static Mando mandos[MAX_MANDOS];
static bool iniciados = false;  // the controller subsystem started
static bool repitiendo = false; // some fire source is held
static Uint32 proximaRepeticion = 0;

// --- Start-up and plugging in and out ------------------------------------------------------------
void iniciarMandos(void)
{
    // A new run starts with none, even in a process that ran the program before.
    for (int i = 0; i < MAX_MANDOS; i++)
        mandos[i] = Mando{};
    repitiendo = false;
    // Without controllers the game is played with the keyboard, exactly as before.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return;
    iniciados = true;
    // SDL_GAMECONTROLLERCONFIG SDL reads by itself; the file is optional.
    SDL_RWops *mapeos = SDL_RWFromFile(ARCHIVO_MAPEOS, "rb");
    if (mapeos != NULL)
        SDL_GameControllerAddMappingsFromRW(mapeos, 1);
    // Controllers already plugged in arrive as SDL_CONTROLLERDEVICEADDED events, like later ones.
}

// Closes what iniciarMandos opened before SDL itself ends. Left to SDL_Quit, the joystick's end
// would take the event subsystem, and with it the handler that turns SIGTERM into a quit event,
// down first, while the sound thread is still being stopped: a SIGTERM then would kill the
// program before its exit line.
void cerrarMandos(void)
{
    for (int i = 0; i < MAX_MANDOS; i++) {
        if (mandos[i].mando != NULL)
            SDL_GameControllerClose(mandos[i].mando);
        mandos[i] = Mando{};
    }
    repitiendo = false;
    if (iniciados)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    iniciados = false;
}

static Mando *buscar(SDL_JoystickID id)
{
    for (int i = 0; i < MAX_MANDOS; i++)
        if (mandos[i].mando != NULL && mandos[i].id == id)
            return &mandos[i];
    return NULL;
}

static void quedaFuego(void)
{
    repitiendo = false;
    for (int i = 0; i < MAX_MANDOS; i++)
        repitiendo = repitiendo || (mandos[i].mando != NULL && mandos[i].fuego != 0);
}

// Opens and closes controllers as they come and go; true for an event of that kind.
static bool enchufes(const SDL_Event *e)
{
    if (e->type == SDL_CONTROLLERDEVICEADDED) {
        if (buscar(SDL_JoystickGetDeviceInstanceID(e->cdevice.which)) != NULL)
            return true;
        for (int i = 0; i < MAX_MANDOS; i++) {
            if (mandos[i].mando != NULL)
                continue;
            SDL_GameController *g = SDL_GameControllerOpen(e->cdevice.which);
            if (g != NULL) {
                mandos[i] = Mando{};
                mandos[i].mando = g;
                mandos[i].id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(g));
            }
            break;
        }
        return true;
    }
    if (e->type == SDL_CONTROLLERDEVICEREMOVED) {
        Mando *m = buscar(e->cdevice.which);
        if (m != NULL) {
            SDL_GameControllerClose(m->mando);
            *m = Mando{};
            quedaFuego();
        }
        return true;
    }
    return false;
}

static int direccion(Sint16 valor)
{
    return valor > MEDIO_EJE ? 1 : valor < -MEDIO_EJE ? -1 : 0;
}

// The left stick's new direction on one axis: the key of a direction it just reached, or 0.
static SDL_Keycode moverPalanca(Mando *m, Uint8 eje, Sint16 valor)
{
    bool horizontal = eje == SDL_CONTROLLER_AXIS_LEFTX;
    int *dir = horizontal ? &m->dirX : &m->dirY;
    (horizontal ? m->ejeX : m->ejeY) = valor;
    int nueva = direccion(valor);
    if (nueva == *dir)
        return 0;
    *dir = nueva;
    if (nueva == 0)
        return 0;
    if (horizontal)
        return nueva > 0 ? SDLK_RIGHT : SDLK_LEFT;
    return nueva > 0 ? SDLK_DOWN : SDLK_UP;
}

static bool centrada(const Mando *m)
{
    return m->ejeX > -CENTRO_EJE && m->ejeX < CENTRO_EJE && m->ejeY > -CENTRO_EJE && m->ejeY < CENTRO_EJE;
}

// --- In a game -------------------------------------------------------------------------------------
static void comoTecla(SDL_Event *e, SDL_Keycode tecla, bool repetida)
{
    SDL_zero(*e);
    e->type = SDL_KEYDOWN;
    e->key.state = SDL_PRESSED;
    e->key.repeat = repetida ? 1 : 0;
    e->key.keysym.sym = tecla;
}

// The fire source a button is, or 0.
static Uint8 fuenteDe(Uint8 boton)
{
    return boton == SDL_CONTROLLER_BUTTON_A ? FUEGO_A : boton == SDL_CONTROLLER_BUTTON_X ? FUEGO_X : 0;
}

// A fire source pressed fires at once and starts the repeats over; let go, it stops counting.
static SDL_Keycode fuego(Mando *m, Uint8 fuente, bool pulsado)
{
    if (!pulsado) {
        m->fuego &= (Uint8)~fuente;
        quedaFuego();
        return 0;
    }
    if ((m->fuego & fuente) != 0)
        return 0;
    m->fuego |= fuente;
    repitiendo = true;
    proximaRepeticion = SDL_GetTicks() + REPETIR_PRIMERO_MS;
    return SDLK_d;
}

static SDL_Keycode botonEnJuego(Mando *m, Uint8 boton, bool pulsado)
{
    if (fuenteDe(boton) != 0)
        return fuego(m, fuenteDe(boton), pulsado);
    if (!pulsado)
        return 0;
    switch (boton) {
    case SDL_CONTROLLER_BUTTON_B: return SDLK_s;
    case SDL_CONTROLLER_BUTTON_Y: return SDLK_F1;
    case SDL_CONTROLLER_BUTTON_BACK: return SDLK_ESCAPE;
    case SDL_CONTROLLER_BUTTON_START: return SDLK_p;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return SDLK_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return SDLK_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return SDLK_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return SDLK_RIGHT;
    default: return 0;
    }
}

static SDL_Keycode ejeEnJuego(Mando *m, Uint8 eje, Sint16 valor)
{
    if (eje == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
        bool antes = (m->fuego & FUEGO_GATILLO) != 0;
        if (!antes && valor > MEDIO_EJE)
            return fuego(m, FUEGO_GATILLO, true);
        if (antes && valor < CENTRO_EJE)
            fuego(m, FUEGO_GATILLO, false);
        return 0;
    }
    if (eje != SDL_CONTROLLER_AXIS_LEFTX && eje != SDL_CONTROLLER_AXIS_LEFTY)
        return 0;
    SDL_Keycode tecla = moverPalanca(m, eje, valor);
    if (tecla != 0) {
        m->movio = true;
        return tecla;
    }
    if (m->movio && centrada(m)) {
        m->movio = false;
        return SDLK_s;
    }
    return 0;
}

bool mandoEnJuego(SDL_Event *e)
{
    if (e->type != SDL_CONTROLLERBUTTONDOWN && e->type != SDL_CONTROLLERBUTTONUP &&
        e->type != SDL_CONTROLLERAXISMOTION && !enchufes(e))
        return false;
    SDL_Keycode tecla = 0;
    if (e->type == SDL_CONTROLLERBUTTONDOWN || e->type == SDL_CONTROLLERBUTTONUP) {
        Mando *m = buscar(e->cbutton.which);
        if (m != NULL)
            tecla = botonEnJuego(m, e->cbutton.button, e->type == SDL_CONTROLLERBUTTONDOWN);
    } else if (e->type == SDL_CONTROLLERAXISMOTION) {
        Mando *m = buscar(e->caxis.which);
        if (m != NULL)
            tecla = ejeEnJuego(m, e->caxis.axis, e->caxis.value);
    }
    if (tecla == 0)
        return false;
    comoTecla(e, tecla, false);
    return true;
}

bool mandoRepetir(SDL_Event *e)
{
    if (!repitiendo)
        return false;
    Uint32 ahora = SDL_GetTicks();
    if ((Sint32)(ahora - proximaRepeticion) < 0)
        return false;
    // After a long wait (countdown, lost life) one shot, not a burst making up for the time.
    proximaRepeticion += REPETIR_MS;
    if ((Sint32)(ahora - proximaRepeticion) >= 0)
        proximaRepeticion = ahora + REPETIR_MS;
    comoTecla(e, SDLK_d, true);
    return true;
}

void mandoReanudar(void)
{
    if (repitiendo)
        proximaRepeticion = SDL_GetTicks() + REPETIR_PRIMERO_MS;
}

// --- Between games ---------------------------------------------------------------------------------
// Buttons answer on release, as keys do; the stick as it passes half way.
static int botonEnMenu(Uint8 boton)
{
    switch (boton) {
    case SDL_CONTROLLER_BUTTON_BACK: return TECLA_ESCAPE;
    case SDL_CONTROLLER_BUTTON_START: return TECLA_RETURN;
    case SDL_CONTROLLER_BUTTON_A:
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return MANDO_TOMAR;
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return TECLA_BORRAR;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return MANDO_ARRIBA;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return MANDO_ABAJO;
    default: return MANDO_OTRO;
    }
}

static int ejeEnMenu(Mando *m, Uint8 eje, Sint16 valor)
{
    if (eje == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
        bool antes = (m->fuego & FUEGO_GATILLO) != 0;
        if (!antes && valor > MEDIO_EJE) {
            m->fuego |= FUEGO_GATILLO;
            return MANDO_OTRO;
        }
        if (antes && valor < CENTRO_EJE)
            m->fuego &= (Uint8)~FUEGO_GATILLO;
        return 0;
    }
    // The left trigger opens the options screen, once each time it is pulled.
    if (eje == SDL_CONTROLLER_AXIS_TRIGGERLEFT) {
        if (!m->gatilloIzq && valor > MEDIO_EJE) {
            m->gatilloIzq = true;
            return MANDO_OPCIONES;
        }
        if (m->gatilloIzq && valor < CENTRO_EJE)
            m->gatilloIzq = false;
        return 0;
    }
    if (eje != SDL_CONTROLLER_AXIS_LEFTX && eje != SDL_CONTROLLER_AXIS_LEFTY)
        return 0;
    m->movio = false; // the ship is at rest between games: nothing for the stick to stop
    switch (moverPalanca(m, eje, valor)) {
    case SDLK_UP: return MANDO_ARRIBA;
    case SDLK_DOWN: return MANDO_ABAJO;
    case SDLK_LEFT: return TECLA_BORRAR;
    case SDLK_RIGHT: return MANDO_TOMAR;
    default: return 0;
    }
}

int mandoEnMenu(const SDL_Event *e)
{
    if (enchufes(e))
        return 0;
    if (e->type == SDL_CONTROLLERBUTTONUP) {
        Mando *m = buscar(e->cbutton.which);
        if (m == NULL)
            return 0;
        // A fire button held since the game is let go here.
        m->fuego &= (Uint8)~fuenteDe(e->cbutton.button);
        quedaFuego();
        return botonEnMenu(e->cbutton.button);
    }
    if (e->type == SDL_CONTROLLERAXISMOTION) {
        Mando *m = buscar(e->caxis.which);
        return m == NULL ? 0 : ejeEnMenu(m, e->caxis.axis, e->caxis.value);
    }
    return 0;
}
