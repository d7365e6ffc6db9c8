/*
 * Reads the X11 display and window behind an SDL window through SDL's window-manager info query.
 */
#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/window/SdlBackend.h"

namespace plat::detail {

bool SdlX11Handles(SDL_Window* window, void** display, unsigned long* x11Window) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo needs the caller's SDL version filled in first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *x11Window = info.info.x11.window;
    return true;
}

}  // namespace plat::detail
