/*
 * Reports the version compiled into this library.
 */
#include "vardsnow/version.h"

// A caller's own VARDSNOW_VERSION may differ.
uint32_t VardSnowVersion(void) { return VARDSNOW_VERSION; }
