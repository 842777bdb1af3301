/*
 * Builds a 256-entry colour table from one frame and maps pixels to it. Fit counts pixels by
 * coarse colour key, splits the used keys into boxes and turns each box's weighted mean into an
 * entry, then adds the greys. IndexOf searches that table once per key and remembers the answer,
 * so Fit must run before it.
 */
#include "gifpalette.h"

#include <algorithm>

namespace {

constexpr int kFitted = 240;  // by median cut; the other 16 are greys
constexpr int kBits = 6;      // per channel, for the histogram and the lookup
constexpr int kKeys = 1 << (3 * kBits);

// Keeps the top six bits of each channel, red highest, and ignores bits 24-31. 0x00FF8040 gives
// red 16, green 32, blue 63, so key 65536 + 2048 + 63 = 67647.
int KeyOf(uint32_t p) {
    const int r = static_cast<int>((p & 0xFFu) >> (8 - kBits));
    const int g = static_cast<int>(((p >> 8) & 0xFFu) >> (8 - kBits));
    const int b = static_cast<int>(((p >> 16) & 0xFFu) >> (8 - kBits));
    return (r << (2 * kBits)) | (g << kBits) | b;
}

int Channel(int key, int c) { return (key >> ((2 - c) * kBits)) & ((1 << kBits) - 1); }

// A box of histogram keys, split at the median of its widest channel.
struct Box {
    std::vector<int> keys;
    long weight = 0;
    int Widest(int& spread) const {
        int best = 0;
        spread = -1;
        for (int c = 0; c < 3; ++c) {
            int lo = 255, hi = 0;
            for (int k : keys) {
                lo = std::min(lo, Channel(k, c));
                hi = std::max(hi, Channel(k, c));
            }
            // Ties keep the earlier channel. One key gives spread 0 and an empty box leaves -1, so
            // neither counts as splittable.
            if (hi - lo > spread) {
                spread = hi - lo;
                best = c;
            }
        }
        return best;
    }
};

}  // namespace

void GifPalette::Fit(const uint32_t* pixels, int count) {
    std::vector<long> histogram(kKeys, 0);
    for (int k = 0; k < count; ++k) ++histogram[static_cast<size_t>(KeyOf(pixels[k]))];
    std::vector<Box> boxes(1);
    for (int key = 0; key < kKeys; ++key) {
        if (histogram[static_cast<size_t>(key)] == 0) continue;
        boxes[0].keys.push_back(key);
        boxes[0].weight += histogram[static_cast<size_t>(key)];
    }
    while (static_cast<int>(boxes.size()) < kFitted) {
        // The heaviest box that can still be split.
        int pick = -1, spread = 0;
        for (size_t b = 0; b < boxes.size(); ++b) {
            int s = 0;
            boxes[b].Widest(s);
            if (s > 0 && (pick < 0 || boxes[b].weight > boxes[static_cast<size_t>(pick)].weight)) {
                pick = static_cast<int>(b);
                spread = s;
            }
        }
        // No box holds two different keys any more: the frame has fewer than 240 of them, and
        // fewer entries are fitted.
        if (pick < 0 || spread <= 0) break;
        Box& box = boxes[static_cast<size_t>(pick)];
        int s = 0;
        const int c = box.Widest(s);
        std::sort(box.keys.begin(), box.keys.end(), [c](int a, int b) { return Channel(a, c) < Channel(b, c); });
        long half = 0;
        size_t cut = 0;
        // Stops short of half the weight and leaves the upper part at least one key. Weights 1, 1,
        // 8 are cut after the second key.
        while (cut + 1 < box.keys.size() && half + histogram[static_cast<size_t>(box.keys[cut])] < box.weight / 2) {
            half += histogram[static_cast<size_t>(box.keys[cut])];
            ++cut;
        }
        // A first key that alone reaches half the weight still goes to the lower part, so neither
        // side is empty.
        if (cut == 0) cut = 1;
        Box upper;
        upper.keys.assign(box.keys.begin() + static_cast<long>(cut), box.keys.end());
        box.keys.resize(cut);
        box.weight = 0;
        for (int k : box.keys) box.weight += histogram[static_cast<size_t>(k)];
        for (int k : upper.keys) upper.weight += histogram[static_cast<size_t>(k)];
        // May move the boxes in memory, so `box` must not be used after this.
        boxes.push_back(std::move(upper));
    }
    // Entries that neither a box nor a grey fills stay black.
    rgb_.assign(3 * 256, 0);
    size_t at = 0;
    for (const Box& box : boxes) {
        double sum[3] = {0, 0, 0};
        for (int k : box.keys) {
            for (int c = 0; c < 3; ++c) {
                // The middle of the key's four-value step: channel 63 counts as 254, channel 0 as
                // 2.
                sum[c] += static_cast<double>(histogram[static_cast<size_t>(k)]) *
                          (static_cast<double>(Channel(k, c)) + 0.5) * (256.0 / (1 << kBits));
            }
        }
        for (int c = 0; c < 3; ++c) {
            // The weight is 0 only when the frame had no pixels; the single box then becomes
            // black.
            const double v = box.weight > 0 ? sum[c] / static_cast<double>(box.weight) : 0.0;
            rgb_[at * 3 + static_cast<size_t>(c)] = static_cast<uint8_t>(std::min(255.0, v));
        }
        ++at;
    }
    // Greys up to white for the flakes, whatever the first frame held.
    for (int g = 0; g < 16 && at < 256; ++g, ++at) {
        // Runs 135, 143, and so on to 255, directly after the last fitted entry.
        const auto v = static_cast<uint8_t>(135 + g * 8);
        rgb_[at * 3] = rgb_[at * 3 + 1] = rgb_[at * 3 + 2] = g == 15 ? 255 : v;
    }
    // Answers found for an earlier palette would point at the wrong colours.
    nearest_.assign(kKeys, -1);
}

uint8_t GifPalette::IndexOf(uint32_t pixel) {
    const int key = KeyOf(pixel);
    int16_t& cached = nearest_[static_cast<size_t>(key)];
    if (cached >= 0) return static_cast<uint8_t>(cached);
    const int half = 1 << (7 - kBits);
    int best = 0;
    long bestDistance = -1;
    for (int e = 0; e < 256; ++e) {
        long d = 0;
        for (int c = 0; c < 3; ++c) {
            const long v = (Channel(key, c) << (8 - kBits)) + half - rgb_[static_cast<size_t>(e * 3 + c)];
            d += v * v;
        }
        // On equal distance the lowest index wins.
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = e;
        }
    }
    cached = static_cast<int16_t>(best);
    return static_cast<uint8_t>(best);
}
