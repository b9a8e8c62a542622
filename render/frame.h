// One frame: the camera, the clear, the selection pass and the overlay, then Present.
#pragma once

extern float g_fCameraYaw;
// The projection's width-to-height ratio, whatever the client area's shape.
extern const float g_fCameraAspect;

void RenderFrame();
void SetupCamera();
