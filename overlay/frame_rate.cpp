// The frame-rate overlay. It draws nothing yet.
#include "overlay/frame_rate.h"

void DrawFrameRate() {}
