// The frame-rate counter and its text overlay.
#pragma once

void DrawFrameRate();
