// The floor of a frame: no scene, no selection pass, no overlay; the loop only clears and
// presents.
#include "overlay/frame_rate.h"
#include "picking/pick_scene.h"
#include "scene/scene.h"

bool CreateScene() { return true; }
void ReleaseScene() {}
void RenderPickScene() {}
void DrawFrameRate() {}
