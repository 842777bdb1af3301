#include "snow/hooks.h"

#include "vardsnow/logger.h"
#include "snow/addsnow.h"
#include "snow/gameitems.h"
#include "snow/snowstate.h"

void HookOf_GameInit2() {
    if (GameInit2 != nullptr) GameInit2();
    if (!snowReady) return;
    SnowFlakeTexture = RwTextureRead("shad_exp", nullptr);
    SnowFlakeRaster = SnowFlakeTexture != nullptr ? SnowFlakeTexture->raster : nullptr;
    // Without a raster the flakes would be solid squares: the field still
    // follows the game, but no flake is drawn.
    snowFlakesDrawable = SnowFlakeRaster != nullptr;
    if (!snowFlakesDrawable) logger->Error("texture shad_exp could not be read: no flakes are drawn");
}

void HookOf_RenderRainStreaks() {
    if (LoadSnowVisible() && snowReady) AddSnow();
    if (RenderRainStreaks != nullptr) RenderRainStreaks();
}
