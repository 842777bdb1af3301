/* The stb_sprintf formatter, exported under its own names for other modules
 * of the process. The plug-in's own code formats with the C library. */
#pragma GCC visibility push(default)
#define STB_SPRINTF_IMPLEMENTATION
#include <stb/stb_sprintf.h>
#pragma GCC visibility pop
