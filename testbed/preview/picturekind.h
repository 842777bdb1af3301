// Which picture an output is: the key of the output rows (options.h) and of
// the pictures in the game process's report (report.h), in this order.
#pragma once

#include <cstdint>

enum class PictureKind : uint32_t { Png = 0, Gif = 1, Plot = 2 };
constexpr int kPictureKinds = 3;
