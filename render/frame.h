// One frame: the camera, the clear, the selection pass and the overlay, then Present.
#pragma once

extern float g_fCameraYaw;
// The projection's width-to-height ratio, whatever the client area's shape; g_fAspect
// (picking/pick_ray.h) is the other way up: the client area's height over its width.
extern const float g_fCameraAspect;

void RenderFrame();
void SetupCamera();
