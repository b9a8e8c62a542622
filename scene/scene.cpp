// The scene's hooks. The scene holds nothing yet.
#include "scene/scene.h"

bool CreateScene() { return true; }

void ReleaseScene() {}
