// The Direct3D object: the display mode and device creation.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "d3d8/device.h"
#include "seam.h"
#include "win32/win32_internal.h"

namespace d3d8 {
namespace {

bool IsBackBufferFormat(D3DFORMAT format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8;
}

int VertexProcessingFlags(DWORD flags) {
    int count = 0;
    for (DWORD flag : {D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                       D3DCREATE_MIXED_VERTEXPROCESSING}) {
        if (flags & flag) ++count;
    }
    return count;
}

void SayDeviceUnavailable(const std::string& reason) {
    std::fprintf(stderr, "3D device unavailable: %s; the window stays empty\n", reason.c_str());
}

const char* const kDeviceVariable = "MOUSEPICKING_DEVICE";

// The device taken is worth a line only when it was not the machine's own choice. The line
// gives the back buffer's size, which tells whether frames are stretched onto the window.
void SayDeviceChosen(const char* device, const std::string& why, host::Size backBuffer) {
    std::fprintf(stderr, "3D device: %s (%s), back buffer %d x %d\n", device, why.c_str(),
                 backBuffer.width, backBuffer.height);
}

// "opengl or software"
std::string DeviceNames(const std::vector<DeviceBackend>& devices) {
    std::string names;
    for (const DeviceBackend& device : devices)
        names += (names.empty() ? "" : " or ") + std::string(device.name);
    return names;
}

// The length in bytes of the UTF-8 character at the start of the text, if it is printable.
// 0 for a control character, an invalid byte, or an overlong encoding.
int PrintableCharacterLength(const unsigned char* text) {
    const unsigned char lead = text[0];
    if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
    if (lead < 0xC2 || lead > 0xF4) return 0;
    const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    uint32_t character = lead & (0x3F >> (length - 1));
    for (int i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;  // also stops at the text's end
        character = character << 6 | (text[i] & 0x3F);
    }
    const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool surrogate = character >= 0xD800 && character <= 0xDFFF;
    const bool control = character < 0xA0;
    if (character < shortest[length] || character > 0x10FFFF || surrogate || control) return 0;
    return length;
}

// A value from the environment may be long, or hold bytes a terminal acts on. So a message
// shows its first characters, never cut inside one, then "…". A byte that is not part of a
// printable character shows as \xNN.
std::string Shown(const char* value) {
    const int kCharacters = 40;
    std::string shown;
    const unsigned char* text = reinterpret_cast<const unsigned char*>(value);
    for (int characters = 0; *text; ++characters) {
        if (characters == kCharacters) return shown + "\u2026";
        if (const int length = PrintableCharacterLength(text)) {
            shown.append(reinterpret_cast<const char*>(text), length);
            text += length;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", *text++);
            shown += escaped;
        }
    }
    return shown;
}

// The device MOUSEPICKING_DEVICE names, or null when it names none. A value that names no
// device is ignored, and *ignored gets a line that says so.
const DeviceBackend* RequestedDevice(const std::vector<DeviceBackend>& devices,
                                     std::string* ignored) {
    const char* value = std::getenv(kDeviceVariable);
    if (!value || !*value) return nullptr;
    for (const DeviceBackend& device : devices) {
        if (std::strcmp(value, device.name) == 0) return &device;
    }
    *ignored =
        std::string(kDeviceVariable) + "=" + Shown(value) + " ignored: " + DeviceNames(devices);
    return nullptr;
}

void RecordTaken(const char* device) {
    SEAM_TRACE("Backend", device);
    const char* requested = std::getenv(kDeviceVariable);
    seam::g_devicesTaken.push_back({requested ? requested : "", device});
}

bool RefusedForThisRun(const DeviceBackend& device) {
    return device.refusedBy && seam::g_faults.*device.refusedBy;
}

// The last back end is taken when no other is. It is announced before it is made, so that if
// it fails too, the reason it was taken still comes before the failure.
bool IsLastResort(const std::vector<DeviceBackend>& devices, const DeviceBackend& device) {
    return &device == &devices.back();
}

// Appends a reason to what is said about the device taken.
void AddReason(std::string* why, const std::string& reason) {
    if (!why->empty()) *why += "; ";
    *why += reason;
}

// A device the setting names is taken without asking the machine.
std::unique_ptr<Backend> CreateNamedBackend(const std::vector<DeviceBackend>& devices,
                                            const DeviceBackend& device,
                                            const std::shared_ptr<host::Window>& window,
                                            host::Size backBuffer, bool depthBuffer,
                                            std::string* error) {
    const std::string why = std::string("set by ") + kDeviceVariable;
    if (IsLastResort(devices, device)) SayDeviceChosen(device.name, why, backBuffer);
    Refusal refusal;
    auto backend = device.create(window, backBuffer, depthBuffer, Asked::ByName,
                                 RefusedForThisRun(device), &refusal);
    if (!backend) {
        *error = refusal.reason;
        return nullptr;
    }
    if (!IsLastResort(devices, device)) SayDeviceChosen(device.name, why, backBuffer);
    RecordTaken(device.name);
    return backend;
}

// Makes the first device that suits the machine and can be made; the last is taken when no
// other is. Skipping a device is reported only when the skip was not expected. Each such
// reason is kept, even when later devices are skipped quietly.
std::unique_ptr<Backend> CreateBackend(const std::vector<DeviceBackend>& devices,
                                       const std::shared_ptr<host::Window>& window,
                                       host::Size backBuffer, bool depthBuffer,
                                       std::string* error) {
    std::string ignored;
    if (const DeviceBackend* named = RequestedDevice(devices, &ignored))
        return CreateNamedBackend(devices, *named, window, backBuffer, depthBuffer, error);
    std::string why = ignored;  // what to say of the device taken; empty: nothing
    for (const DeviceBackend& device : devices) {
        const bool refused = RefusedForThisRun(device);
        Refusal refusal;
        std::unique_ptr<Backend> backend;
        if (!device.mayRunHere || device.mayRunHere(refused, &refusal)) {
            if (IsLastResort(devices, device) && !why.empty())
                SayDeviceChosen(device.name, why, backBuffer);
            backend = device.create(window, backBuffer, depthBuffer, Asked::ByMachine, refused,
                                    &refusal);
        }
        if (backend) {
            if (!IsLastResort(devices, device) && !why.empty())
                SayDeviceChosen(device.name, why, backBuffer);
            RecordTaken(device.name);
            return backend;
        }
        if (!refusal.expected)
            AddReason(&why, std::string(device.title) + " unavailable: " + refusal.reason);
        *error = refusal.reason;
    }
    return nullptr;
}

class Direct3D final : public IDirect3D8 {
public:
    explicit Direct3D(const std::vector<DeviceBackend>& devices) : devices_(&devices) {
        seam::g_live.direct3d++;
    }

    DWORD AddRef() override { return ++references_; }

    DWORD Release() override {
        SEAM_TRACE("Direct3D::Release");
        DWORD remaining = --references_;
        if (remaining == 0) delete this;
        return remaining;
    }

    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        SEAM_TRACE("GetAdapterDisplayMode", adapter);
        if (adapter != D3DADAPTER_DEFAULT || !mode) return D3DERR_INVALIDCALL;
        host::Size desktop = host::CurrentHost().DesktopSize();
        *mode = D3DDISPLAYMODE{static_cast<UINT>(desktop.width),
                               static_cast<UINT>(desktop.height), 60, D3DFMT_X8R8G8B8};
        return D3D_OK;
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD flags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) override {
        SEAM_TRACE("CreateDevice", adapter, type, flags);
        if (!device) return D3DERR_INVALIDCALL;
        *device = nullptr;
        if (HRESULT refused = CheckDeviceRequest(adapter, type, flags, params)) return refused;
        HWND window = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
        auto native = win32::NativeWindow(window);
        if (!native) return D3DERR_INVALIDCALL;
        if (!FillBackBufferSize(*native, params)) return D3DERR_INVALIDCALL;
        bool depthBuffer = params->EnableAutoDepthStencil != FALSE;
        if (seam::g_faults.refuseDevice) {
            SayDeviceUnavailable("refused for this run");
            return D3DERR_NOTAVAILABLE;
        }
        std::string error;
        host::Size backBuffer{static_cast<int>(params->BackBufferWidth),
                              static_cast<int>(params->BackBufferHeight)};
        HRESULT refusal = D3DERR_NOTAVAILABLE;
        // A device that cannot get its memory is refused like any other.
        try {
            auto backend = CreateBackend(*devices_, native, backBuffer, depthBuffer, &error);
            if (backend) *device = new Device(this, std::move(backend), backBuffer, depthBuffer);
        } catch (const std::bad_alloc&) {
            error = "not enough memory";
            refusal = D3DERR_OUTOFVIDEOMEMORY;
        }
        if (!*device) {
            SayDeviceUnavailable(error);
            return refusal;
        }
        return D3D_OK;
    }

private:
    ~Direct3D() override {
        SEAM_TRACE("Direct3D destroyed");
        seam::g_live.direct3d--;
    }

    static HRESULT CheckDeviceRequest(UINT adapter, D3DDEVTYPE type, DWORD flags,
                                      const D3DPRESENT_PARAMETERS* params) {
        if (adapter != D3DADAPTER_DEFAULT || !params) return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
        if (VertexProcessingFlags(flags) != 1) return D3DERR_INVALIDCALL;
        if (!params->Windowed) return D3DERR_NOTAVAILABLE;  // full screen is not offered
        if (!IsBackBufferFormat(params->BackBufferFormat)) return D3DERR_INVALIDCALL;
        if (params->BackBufferCount > 1 || params->MultiSampleType != D3DMULTISAMPLE_NONE)
            return D3DERR_NOTAVAILABLE;
        if (params->SwapEffect < D3DSWAPEFFECT_DISCARD || params->SwapEffect > D3DSWAPEFFECT_COPY)
            return D3DERR_INVALIDCALL;
        if (params->EnableAutoDepthStencil && params->AutoDepthStencilFormat != D3DFMT_D16)
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }

    // A width or height of 0 takes the client area's, and is written back, as in the original.
    static bool FillBackBufferSize(host::Window& window, D3DPRESENT_PARAMETERS* params) {
        window.SettleClientArea();
        host::Size client = window.ClientSize();
        if (params->BackBufferWidth == 0) params->BackBufferWidth = static_cast<UINT>(client.width);
        if (params->BackBufferHeight == 0)
            params->BackBufferHeight = static_cast<UINT>(client.height);
        if (params->BackBufferCount == 0) params->BackBufferCount = 1;
        const UINT kLargest = 16384;
        return params->BackBufferWidth > 0 && params->BackBufferHeight > 0 &&
               params->BackBufferWidth <= kLargest && params->BackBufferHeight <= kLargest;
    }

    const std::vector<DeviceBackend>* devices_;
    DWORD references_ = 1;
};

}  // namespace

IDirect3D8* CreateDirect3D(const std::vector<DeviceBackend>& devices) {
    return new Direct3D(devices);
}

}  // namespace d3d8

IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
    SEAM_TRACE("Direct3DCreate8", sdkVersion);
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return d3d8::CreateDirect3D(d3d8::DeviceBackends());
}
