// The program as desktops know it: the application id its desktop entry is named after, its
// name and its icon, carried by its windows so that task lists and docks show them as the
// entry's.
#pragma once

namespace host {

class SdlWindow;

// Before SDL_Init, which reads the Wayland app id of every window once, as its video starts.
void SetWindowClass();

// On a top-level window before it is shown: the program's icon, and on X11 its class and its
// icon name.
void GiveProgramIdentity(const SdlWindow& window);

}  // namespace host
