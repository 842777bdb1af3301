// vardsnow-window's command line: the preview's options (their errors are
// the preview's), and --tuner-ini PATH of its own.
#pragma once

#include <cstdio>
#include <string>

#include "tuningwindow.h"

// False, with `error`, on a bad argument or one the window has no use for
// (--gif, --gif-every, --plot, --list-settings: the preview's alone).
bool ParseWindowOptions(int argc, const char* const* argv, WindowOptions& out, std::string& error);
void PrintWindowUsage(FILE* out, const WindowOptions& defaults);

// The message when there is no display to open a window on, or "" when
// there is one (or SDL_VIDEODRIVER names a driver). Checked before SDL_Init,
// which would otherwise quietly pick an off-screen driver.
std::string NoDisplay();
