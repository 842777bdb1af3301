// Reaching the host library's GetInterface.
#pragma once

// Opens libZorv.so (never closed) and asks its GetInterface for `name`.
// Null when the library, its GetInterface or the interface is missing; with
// `reportMissing` the reason goes to the log as one error line.
void* FindHostInterface(const char* name, bool reportMissing);
