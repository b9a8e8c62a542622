// The GLX renderer probe; see glx_probe.h.
#include "host/sdl/glx_probe.h"

#include <epoxy/glx.h>  // loads no GL library until the probe calls it

namespace host {
namespace {

// Asks GLX for its renderer's name through a short-lived context on a connection opened just for
// that. ProbeGlxRenderer opens the connection and installs CountXError around ProbeGlx, which
// makes a context and a pbuffer current only long enough to read the name. Refused requests show
// up as a count in this variable, which the handler and ProbeGlx share, so two probes must not run
// at once.
int g_probeXErrors = 0;

// The probe's requests may fail (a visual the server refuses); Xlib's default handler would
// end the process.
int CountXError(Display*, XErrorEvent*) {
    ++g_probeXErrors;
    return 0;
}

GlProbe ProbeGlx(Display* display, std::string* renderer, std::string* error) {
    int errorBase, eventBase;
    if (!glXQueryExtension(display, &errorBase, &eventBase)) {
        *error = "the X server has no GLX";
        return GlProbe::NoOpenGl;
    }
    const int configAttributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE,
                                    GLX_RGBA_BIT, None};
    int count = 0;
    GLXFBConfig* configs =
        glXChooseFBConfig(display, DefaultScreen(display), configAttributes, &count);
    if (!configs || count == 0) {
        if (configs) XFree(configs);
        *error = "GLX offers no configuration";
        return GlProbe::NoOpenGl;
    }
    const int pbufferAttributes[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
    g_probeXErrors = 0;
    GLXContext context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    GLXPbuffer pbuffer = glXCreatePbuffer(display, configs[0], pbufferAttributes);
    XFree(configs);
    // Xlib buffers requests and their errors come back later. Waiting for the server here lets
    // CountXError see a refused context or pbuffer before the count is tested.
    XSync(display, False);
    // Whatever context was current (another device's) is made current again afterwards.
    GLXContext previous = glXGetCurrentContext();
    Display* previousDisplay = glXGetCurrentDisplay();
    GLXDrawable previousDraw = glXGetCurrentDrawable();
    GLXDrawable previousRead = glXGetCurrentReadDrawable();
    GlProbe result = GlProbe::NoOpenGl;
    *error = "GLX gives no context";
    // The pbuffer's id alone proves nothing, since it can be nonzero although the server refused
    // the request; the error count tells.
    if (context && g_probeXErrors == 0 &&
        glXMakeContextCurrent(display, pbuffer, pbuffer, context)) {
        *renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        result = GlProbe::Answered;
        if (previous) {
            glXMakeContextCurrent(previousDisplay, previousDraw, previousRead, previous);
        } else {
            glXMakeContextCurrent(display, None, None, nullptr);
        }
    }
    if (pbuffer) glXDestroyPbuffer(display, pbuffer);
    if (context) glXDestroyContext(display, context);
    return result;
}

}  // namespace

GlProbe ProbeGlxRenderer(const char* displayName, std::string* renderer, std::string* error) {
    Display* display = XOpenDisplay(displayName);
    if (!display) {
        *error = "the display cannot be opened for an OpenGL probe";
        return GlProbe::NoOpenGl;
    }
    int (*previousHandler)(Display*, XErrorEvent*) = XSetErrorHandler(CountXError);
    GlProbe result = ProbeGlx(display, renderer, error);
    // Errors from the destroy requests must arrive while CountXError is still installed. The
    // handler is process-wide, and the one put back next may end the process.
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
    return result;
}

}  // namespace host
