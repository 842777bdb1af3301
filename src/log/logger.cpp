/*
 * Formats printf-style messages for the Android log through one shared Logger. The print variants
 * all end in PrintV, which drops the message while output is off.
 */
#include "vardsnow/logger.h"

#include <android/log.h>

#include <cstdio>

namespace {
// Constant initialisation makes the logger ready before any dynamic initialiser runs, so a lookup
// made during load can already report an error.
constinit Logger theLogger{Logger::ConstantInit{}};
}

Logger::Logger() : Logger(ConstantInit{}) {}

Logger* logger = &theLogger;

void Logger::ToggleOutput(bool enable) { enabled = enable; }

// Keeps the pointer, not a copy, so the text must stay valid for as long as messages are printed.
void Logger::SetTag(const char* newTag) { tag = newTag; }

void Logger::PrintV(eLogPrio prio, const char* fmt, va_list args) {
    if (!FlagIsSet(enabled)) return;
    char message[kLogMessageBytes];
    vsnprintf(message, sizeof message, fmt, args);
    __android_log_write(prio, tag, message);
}

// The text argument is ignored; the message goes out under the logger's own tag.
void Logger::PrintTagV(eLogPrio prio, const char*, const char* fmt, va_list args) { PrintV(prio, fmt, args); }

void Logger::InfoV(const char* fmt, va_list args) { PrintV(LogP_Info, fmt, args); }

void Logger::ErrorV(const char* fmt, va_list args) { PrintV(LogP_Error, fmt, args); }

void Logger::Print(eLogPrio prio, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    PrintV(prio, fmt, args);
    va_end(args);
}

void Logger::PrintTag(eLogPrio prio, const char* text, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    PrintTagV(prio, text, fmt, args);
    va_end(args);
}

void Logger::Info(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    PrintV(LogP_Info, fmt, args);
    va_end(args);
}

void Logger::Error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    PrintV(LogP_Error, fmt, args);
    va_end(args);
}
