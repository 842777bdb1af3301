// The per-flake hashes: a flake's index times a multiplier, its top 24 bits
// as a float in [0, 1), exactly. One multiplier for each thing a flake has
// of its own, none a multiple of another's, so that one tells nothing of
// the others:
//
//   kFallHash   its fall speed under the look's fallSpread   hash(k)
//   kSizeHash   its size under the look's sizeSpread         hash2(k)
//   kScatterX, kScatterY, kScatterZ
//               where the wrap places it when its coordinate on that axis
//               cannot be wrapped (wrap.h)
#pragma once

#include <cstdint>

// The top 24 bits of a hashed index as a float in [0, 1), exactly.
inline float HashToUnit(uint32_t bits) { return static_cast<float>(bits >> 8) * 0x1p-24f; }

inline constexpr uint32_t kFallHash = 2654435761u;
inline constexpr uint32_t kSizeHash = 0x85EBCA6Bu;
inline constexpr uint32_t kScatterX = 0x27D4EB2Fu;
inline constexpr uint32_t kScatterY = 0x165667B1u;
inline constexpr uint32_t kScatterZ = 0xC2B2AE35u;

// Flake k's hash under `multiplier`.
inline float IndexHash(uint32_t k, uint32_t multiplier) { return HashToUnit(k * multiplier); }
