// The stand-in game's rasters: textures it owns, held as four floats a texel
// (red, green, blue, alpha, 0-255 each) ready for sampling, each with its mip
// levels down to 1 x 1 (every level the 2 x 2 box average of the one above),
// as a GPU holds them. The plug-in only
// ever passes a raster pointer back; the renderer samples only
// rasters listed here, so a stray pointer draws untextured instead of
// reading memory it does not own.
#pragma once

#include <cstdint>

struct RwRaster {
    int width;   // a power of two
    int height;  // a power of two
    bool hasAlpha;
    const float* channels;    // rows from v = 0, four floats a texel, 16-byte aligned
    const RwRaster* smaller;  // the next mip level, half the size; null at 1 x 1
};

// "shad_exp": a soft round flake, 32 x 32, white with alpha, premultiplied.
RwRaster* GameFlakeRaster();
// The ground: 64 x 64 paving stones, opaque, repeated.
RwRaster* GameGroundRaster();
// True for a raster above; false for anything else (also null).
bool IsGameRaster(const void* raster);

// A colour as the game packs it: red in bits 0-7, then green, blue, alpha
// (the byte order of RwRGBA).
constexpr uint32_t PackRgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | (g << 8) | (b << 16) | (a << 24); }
