// The GIF's one palette for the whole animation, fitted to its first frame:
// up to 240 colours by median cut over that frame's colours (so the sky's
// gradient gets colours of its own and stays smooth) and 16 greys up to
// white (so a faint flake never falls into the sky's colour). Each pixel
// takes its nearest colour, without dithering.
#pragma once

#include <cstdint>
#include <vector>

class GifPalette {
public:
    // Fits the palette to a frame of 32-bit pixels (red in bits 0-7).
    void Fit(const uint32_t* pixels, int count);
    // 256 entries of red, green, blue.
    const std::vector<uint8_t>& Colours() const { return rgb_; }
    // The nearest entry for a pixel (looked up at 6 bits a channel).
    uint8_t IndexOf(uint32_t pixel);

private:
    std::vector<uint8_t> rgb_;       // 3 x 256
    std::vector<int16_t> nearest_;   // 2^18 keys, -1: not looked up yet
};
