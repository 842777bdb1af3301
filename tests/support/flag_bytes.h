// The bytes another module might leave in one of VardSnow's bool flags,
// other than 0 and 1: each must read as on, with every compiler (clang on
// ARM tests only bit 0 of a bool, GCC the whole byte). One table for every
// flag's test.
#pragma once

namespace testing_support {

inline constexpr unsigned char kOnFlagBytes[] = {2, 0x80, 0xFE, 0xFF};

}  // namespace testing_support
