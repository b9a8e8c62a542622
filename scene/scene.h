// The scene's start-up and shut-down hooks, called by the application shell.
#pragma once

bool CreateScene();
void ReleaseScene();
