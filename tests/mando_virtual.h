// mando_virtual.h - test helpers: SDL's virtual game controllers, plugged in, pressed and pulled out.
// SPDX-License-Identifier: MIT
#pragma once

#include <SDL.h>

#include <cstdlib>

namespace mando
{

// The dummy video driver never gives the window the keyboard focus, and SDL drops controller input
// of a program without it unless told otherwise.
inline const bool sinFoco = [] {
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 0);
    return true;
}();

// One virtual controller with every standard button and axis, numbered as SDL numbers them.
struct Virtual {
    int indice = -1;             // device index when it was plugged in
    SDL_Joystick *joy = nullptr; // the test's own handle, to set its buttons and axes
    SDL_JoystickID id = -1;

    void enchufar()
    {
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.name = "mando de prueba";
        indice = SDL_JoystickAttachVirtualEx(&d);
        joy = indice >= 0 ? SDL_JoystickOpen(indice) : nullptr;
        id = joy != nullptr ? SDL_JoystickInstanceID(joy) : -1;
    }
    void boton(SDL_GameControllerButton b, bool pulsado)
    {
        SDL_JoystickSetVirtualButton(joy, b, pulsado ? 1 : 0);
    }
    void eje(SDL_GameControllerAxis a, Sint16 valor) { SDL_JoystickSetVirtualAxis(joy, a, valor); }
    void desenchufar()
    {
        // The device index of a virtual joystick is where it stands now among all joysticks.
        for (int i = 0; i < SDL_NumJoysticks(); i++) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) {
                SDL_JoystickClose(joy);
                SDL_JoystickDetachVirtual(i);
                break;
            }
        }
        joy = nullptr;
        id = -1;
    }
};

} // namespace mando
