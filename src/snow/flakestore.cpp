#include "snow/flakestore.h"

#include <cstdint>
#include <new>

#include "vardsnow/logger.h"
#include "snow/framestate.h"
#include "snow/snowstate.h"

namespace {

// A size that does not fit in 32 bits must never yield a store smaller than
// the count.
SnowFlake* AllocateFlakeStore(uint32_t count) {
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(SnowFlake);
    size_t request = static_cast<size_t>(bytes);
    if (bytes > UINT32_MAX) {
#if UINTPTR_MAX == 0xFFFFFFFFu
        request = UINT32_MAX;  // the largest 32-bit size: the allocator refuses it
#else
        return nullptr;  // a 64-bit allocator could grant 4 GiB, too small for the count
#endif
    }
    auto* store = static_cast<SnowFlake*>(::operator new[](request, std::nothrow));
    if (store == nullptr) return nullptr;
    for (uint32_t k = 0; k < count; ++k) {
        store[k].x = 0.0f;
        store[k].y = 0.0f;
        store[k].z = 0.0f;
        // Seeding sets them too, but a module that marks the store seeded
        // before the first frame, or reads it early, finds no garbage.
        store[k].dx = 0.0f;
        store[k].dy = 0.0f;
    }
    return store;
}

}  // namespace

bool StartFlakeStore() {
    // One atomic load: another module may write it on its own thread.
    const auto count = static_cast<uint32_t>(LoadMaxSnowFlakes());
    SnowFlakesArray = AllocateFlakeStore(count);
    if (SnowFlakesArray == nullptr) {
        logger->Error("the flake store for %u flakes could not be allocated: snow stays off", count);
        return false;
    }
    // The look's per-flake factors, beside the store; without room for them
    // the loops compute them, at a higher cost.
    if (!AllocateLookFactors(count)) {
        logger->Error("no room for the look's per-flake factors: the look computes them each frame");
    }
    keptSnow.capacity = count;
    keptSnow.ready = true;
    return true;
}
