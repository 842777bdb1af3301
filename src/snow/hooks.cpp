// The two replacements placed in the game. They run on the game's threads and
// call the game's own routine whatever happens, so that a plug-in that could
// not start leaves the game as it was.
#include "log/logger.h"
#include "plugin/gameitems.h"
#include "snow/snowstate.h"

void HookOf_GameInit2() {
    if (GameInit2 != nullptr) GameInit2();
    if (!snowReady) return;
    SnowFlakeTexture = RwTextureRead("shad_exp", nullptr);
    // Without the texture the flakes would be solid squares: draw none.
    SnowFlakeRaster = SnowFlakeTexture != nullptr ? SnowFlakeTexture->raster : nullptr;
    if (SnowFlakeTexture == nullptr) logger->Error("texture shad_exp could not be read: no snow is drawn");
}

void HookOf_RenderRainStreaks() {
    if (LoadSnowVisible() && snowReady && SnowFlakeTexture != nullptr) AddSnow();
    if (RenderRainStreaks != nullptr) RenderRainStreaks();
}
