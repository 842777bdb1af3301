// Config's numbers read from text.
#pragma once

// The leading decimal integer as atoi finds it, but saturated to the int
// range where atoi is undefined, so that every libc gives the same number.
int ReadSaturatedInt(const char* text);
