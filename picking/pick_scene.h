// The per-frame selection pass.
#pragma once

void RenderPickScene();
