// One frame: the camera, the clear, the selection pass and the overlay, then Present.
#pragma once

extern float g_fCameraYaw;
// The projection's width over its height. It stays the same whatever the client area's
// shape. g_fAspect (picking/pick_ray.h) is the other way up: the client's height over width.
extern const float g_fCameraAspect;

void RenderFrame();
void SetupCamera();
