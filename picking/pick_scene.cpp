// The per-frame selection pass. Nothing is pickable yet.
#include "picking/pick_scene.h"

void RenderPickScene() {}
