// The program as desktops know it: the application id its desktop entry is named after, its
// name and its icon, carried by its windows so that task lists and docks show them as the
// entry's.
#pragma once

namespace host {

class SdlWindow;

// Before SDL_Init, which reads the class of every window (X11's WM_CLASS, Wayland's app id)
// once, as its video starts.
void SetWindowClass();

// On a top-level window before it is shown: the program's icon, and its icon name on X11.
void GiveProgramIdentity(const SdlWindow& window);

}  // namespace host
