// The host's SDL window and its frame fitting; see sdl_window.h.
#include "host/sdl/sdl_window.h"

#include <algorithm>
#include <chrono>

#include "host/sdl/sdl_gl_surface.h"
#include "host/sdl/wayland_failures.h"
#include "host/sdl/window_identity.h"

namespace host {
namespace {

const char kHostData[] = "host";

// The attributes an OpenGL window is made with. They choose its visual, so they must be set
// before the window is made.
void RequestGlAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

}  // namespace

SdlWindow::SdlWindow(SDL_Window* window, SDL_Rect outer) : window_(window), outer_(outer) {
    SDL_SetWindowData(window_, kHostData, this);
    // A class with no icon shows the program's, as the original platform shows the executable's.
    GiveProgramIdentity(*this);
}

SdlWindow::~SdlWindow() { SDL_DestroyWindow(window_); }

SdlWindow* SdlWindow::FromId(Uint32 windowId) {
    SDL_Window* window = SDL_GetWindowFromID(windowId);
    return window ? static_cast<SdlWindow*>(SDL_GetWindowData(window, kHostData)) : nullptr;
}

void SdlWindow::Show() { ShowSdlWindow(); }
void SdlWindow::Hide() { SDL_HideWindow(window_); }

Size SdlWindow::ClientSize() const {
    Size size;
    SDL_GetWindowSize(window_, &size.width, &size.height);
    return size;
}

Point SdlWindow::ClientOrigin() const {
    Point origin;
    SDL_GetWindowPosition(window_, &origin.x, &origin.y);
    return origin;
}

void SdlWindow::SetClientSize(Size size) { SDL_SetWindowSize(window_, size.width, size.height); }

void SdlWindow::ExpectFrame(const FramePrediction& prediction, Display* hostDisplay) {
    if (prediction.told) FitOuterFrame(prediction.extents);
    frameToldOnMapping_ = prediction.toldOnMapping;
    hostDisplay_ = hostDisplay;
}

void SdlWindow::FitOuterFrame(const FrameExtents& frame) {
    if (frame.left == fitted_.left && frame.right == fitted_.right && frame.top == fitted_.top &&
        frame.bottom == fitted_.bottom)
        return;
    bool mapped = frameFitted_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN);
    fitted_ = frame;
    SDL_SetWindowSize(window_, std::max(1, outer_.w - frame.left - frame.right),
                      std::max(1, outer_.h - frame.top - frame.bottom));
    // Before mapping, the manager puts the frame itself at the requested place.
    if (mapped) SDL_SetWindowPosition(window_, outer_.x + frame.left, outer_.y + frame.top);
}

bool SdlWindow::ReportedFrame(FrameExtents* frame) const {
    if (SDL_GetWindowBordersSize(window_, &frame->top, &frame->left, &frame->bottom,
                                 &frame->right) != 0)
        return false;
    return frame->top + frame->left + frame->bottom + frame->right != 0;
}

void SdlWindow::FitReportedFrame() {
    FrameExtents frame;
    if (frameFitted_ || !ReportedFrame(&frame)) return;
    FitOuterFrame(frame);
    frameFitted_ = true;
}

// The wait ends when the manager has chosen the client area itself (as a tiling manager does)
// or SDL reports the frame. It ends at once when nothing has reparented the window, since
// then nothing frames it.
void SdlWindow::SettleClientArea() {
    Display* display;
    ::Window xWindow;
    if (!frameToldOnMapping_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) ||
        !X11Handles(&display, &xWindow))
        return;
    const Size asked = ClientSize();
    ShowSdlWindow();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameWaitMs);
    for (;;) {
        SDL_PumpEvents();  // the manager's extents and sizes reach SDL's record of the window
        const Size now = ClientSize();
        FrameExtents frame;
        if (now.width != asked.width || now.height != asked.height) {
            frameFitted_ = true;
            return;
        }
        if (ReportedFrame(&frame)) {
            FitOuterFrame(frame);
            frameFitted_ = true;
            return;
        }
        if (!IsReparented(hostDisplay_, xWindow) || !WaitForEvent(display, deadline)) return;
    }
}

bool SdlWindow::MakeOpenGlWindow(std::string* error) {
    Uint32 flags = SDL_GetWindowFlags(window_);
    if (flags & SDL_WINDOW_OPENGL) return true;
    // The new window asks for the place of the old one's frame.
    FrameExtents frame;
    int x, y, width, height;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &width, &height);
    if (ReportedFrame(&frame)) {
        x -= frame.left;
        y -= frame.top;
    }
    RequestGlAttributes();
    SDL_Window* gl = nullptr;
    WhileCompositorWatched([&] {
        gl = SDL_CreateWindow(SDL_GetWindowTitle(window_), x, y, width, height,
                              SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL |
                                  (flags & SDL_WINDOW_RESIZABLE));
    });
    if (!gl) {
        *error = std::string("no OpenGL window: ") + SDL_GetError();
        return false;
    }
    SDL_DestroyWindow(window_);
    window_ = gl;
    SDL_SetWindowData(window_, kHostData, this);
    GiveProgramIdentity(*this);
    if (flags & SDL_WINDOW_SHOWN) {
        ShowSdlWindow();
        // The manager frames it as it framed the old one, before mapping it.
        SDL_PumpEvents();
    }
    return true;
}

// SDL 2.26 waits for the compositor to configure a window it shows on Wayland, in a loop that
// never ends once the connection is lost.
void SdlWindow::ShowSdlWindow() {
    WhileCompositorWatched([this] { SDL_ShowWindow(window_); });
}

bool SdlWindow::Handles(SDL_SysWMinfo* info) const {
    SDL_VERSION(&info->version);
    return SDL_GetWindowWMInfo(window_, info);
}

bool SdlWindow::X11Handles(Display** display, ::Window* window) const {
    SDL_SysWMinfo info;
    if (!Handles(&info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *window = info.info.x11.window;
    return true;
}

void SdlWindow::NoteSizeChange(Size size) {
    ++sizeChanges_;
    if (glChild_) glChild_->Resize(size);
}

}  // namespace host
