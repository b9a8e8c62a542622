// The scene's start-up and shut-down: the one sphere mesh, built on the device and released.
#include "scene/scene.h"

#include "app/main_window.h"
#include "scene/sphere_mesh.h"

bool CreateScene() {
    g_sphere.Create(g_pDevice);
    return true;
}

void ReleaseScene() { g_sphere.Release(); }
