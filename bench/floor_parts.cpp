// The floor of a frame: no scene, no selection pass, no overlay; the loop only clears and
// presents. Every other frame the target is cleared again to a second colour. So each frame
// differs from the one before and writes every pixel once: the software device can neither
// skip it as a repeat nor restore only what was drawn.
#include "app/main_window.h"
#include "overlay/frame_rate.h"
#include "picking/pick_scene.h"
#include "scene/scene.h"
#include "tests/support/scene.h"

namespace {

const D3DCOLOR kFrameClearColour = scene::Opaque(scene::kClear);  // as RenderFrame clears
const D3DCOLOR kOtherClearColour = 0xFF213333;

}  // namespace

bool CreateScene() { return true; }
void ReleaseScene() {}

void RenderPickScene() {
    static unsigned frame = 0;
    D3DCOLOR colour = frame++ % 2 ? kOtherClearColour : kFrameClearColour;
    g_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
}

void DrawFrameRate() {}
