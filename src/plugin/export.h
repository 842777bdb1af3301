// What the library shows the outside world.
//
// The library is built with hidden visibility; VARDSNOW_EXPORT marks the
// items a host, a game or another module may reach by name, and
// src/exports.map is the final word on which of those names are exported.
#pragma once

#define VARDSNOW_EXPORT __attribute__((visibility("default")))
