#include "snow/hooks.h"

#include "vardsnow/logger.h"
#include "snow/addsnow.h"
#include "snow/gameitems.h"
#include "snow/framestate.h"
#include "snow/snowstate.h"

void HookOf_GameInit2() {
    if (GameInit2 != nullptr) GameInit2();
    if (!keptSnow.ready) return;
    SnowFlakeTexture = RwTextureRead("shad_exp", nullptr);
    SnowFlakeRaster = SnowFlakeTexture != nullptr ? SnowFlakeTexture->raster : nullptr;
    // Without a raster the flakes would be solid squares: the field still
    // follows the game, but no flake is drawn.
    keptSnow.drawable = SnowFlakeRaster != nullptr;
    if (!keptSnow.drawable) logger->Error("texture shad_exp could not be read: no flakes are drawn");
}

void HookOf_RenderRainStreaks() {
    if (LoadSnowVisible() && keptSnow.ready) AddSnow();
    if (RenderRainStreaks != nullptr) RenderRainStreaks();
}
