/* The stb_sprintf formatter, exported under its own names for other modules
 * of the process. The plug-in's own code formats with the C library.
 *
 * Without STB_SPRINTF_NOUNALIGNED stb writes through uint32_t pointers at any
 * address. ARMv7 faults when the compiler pairs such stores (STRD, STM) at an
 * address that is not word-aligned, and it is undefined behaviour on every
 * target (the sanitizer lane reports it), so byte-wise copies everywhere. */
#define STB_SPRINTF_NOUNALIGNED
#pragma GCC visibility push(default)
#define STB_SPRINTF_IMPLEMENTATION
#include <stb/stb_sprintf.h>
#pragma GCC visibility pop
