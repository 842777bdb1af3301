// Error lines of the stand-in host: on stderr, and kept for tests.
#pragma once

namespace zorv {

void HostError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void HostWarning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zorv
