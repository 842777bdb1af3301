// The flake store: MaxSnowFlakes records in one block, allocated once at
// start-up and never freed or resized.
#pragma once

// Allocates the store for MaxSnowFlakes records, read as unsigned 32-bit at
// this moment, sets every position to 0, and makes the hooks live. False,
// with one error line, when it cannot be allocated: snow stays off.
//   [OnModLoad], after the game items are resolved
bool StartFlakeStore();
