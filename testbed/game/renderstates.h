// RenderWare's numbers that the stand-in game understands beyond those the
// plug-in passes (the platform contract's game.h names those), under
// RenderWare's own names.
#pragma once

inline constexpr int rwRENDERSTATEFOGCOLOR = 15;  // value: the fog colour, red in bits 0-7
inline constexpr int rwBLENDZERO = 1;             // a blend factor of zero
