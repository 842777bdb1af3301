#include "snow/framestate.h"

#include <new>

constinit KeptSnowState keptSnow;

bool AllocateLookFactors(uint32_t count) {
    LookFactors& f = keptSnow.look.factors;
    if (count == 0) return true;
    // One block for both tables, never freed, like the store beside it; it
    // is smaller than the store (8 bytes a flake against 20), so its size
    // fits wherever the store's did.
    const size_t bytes = static_cast<size_t>(count) * 2 * sizeof(float);
    auto* block = static_cast<float*>(::operator new[](bytes, std::nothrow));
    if (block == nullptr) return false;
    f.fall = block;
    f.size = block + count;
    return true;
}

void UpdateLookFactors(const VardSnowLook& knobs, uint32_t count) {
    LookFactors& f = keptSnow.look.factors;
    if (f.fall == nullptr) return;
    if (knobs.fallSpread != 0.0f && knobs.fallSpread != f.fallSpread) {
        for (uint32_t k = 0; k < count; ++k) f.fall[k] = FallFactor(k, knobs.fallSpread);
        f.fallSpread = knobs.fallSpread;
    }
    const float size = knobs.flakeSize != 0.0f ? knobs.flakeSize : 1.0f;
    if (knobs.sizeSpread != 0.0f && (knobs.sizeSpread != f.sizeSpread || size != f.flakeSize)) {
        for (uint32_t k = 0; k < count; ++k) f.size[k] = SizeFactor(k, size, knobs.sizeSpread);
        f.sizeSpread = knobs.sizeSpread;
        f.flakeSize = size;
    }
}
