// The program as desktops know it: the application id its desktop entry is named after, its
// name and its icon. Its windows carry them, so that task lists and docks show the windows as
// the entry's.
#pragma once

namespace host {

class SdlWindow;

// Call before SDL_Init, which reads the Wayland app id for all windows once, as video starts.
void SetWindowClass();

// Sets, on a top-level window before it is shown, the program's icon and, on X11, its class
// and its icon name.
void GiveProgramIdentity(const SdlWindow& window);

}  // namespace host
