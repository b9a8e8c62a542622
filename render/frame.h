// One frame: the camera, the clear, the selection pass and the overlay, then Present.
#pragma once

extern float g_fCameraYaw;

void RenderFrame();
void SetupCamera();
