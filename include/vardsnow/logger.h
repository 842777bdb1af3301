// Logger: printf-style messages to the Android log.
//
//   Logger myLog;                        a module's own logger: tag "Zorv Mod", output on
//   myLog.SetTag("MyMod");               the pointer is kept, not the text
//   myLog.Info("flakes: %d", n);         priority 4, under the current tag
//   myLog.Error("no %s", what);          priority 6
//   myLog.ToggleOutput(false);           later calls on myLog format nothing
//
// `logger` is VardSnow's own instance: a module may write through it, but
// SetTag or ToggleOutput on it would retag or silence VardSnow's log.
//
// A message is formatted into a 2048-byte buffer on the caller's stack and cut
// after 2047 bytes; nothing is allocated. VardSnow's instance is
// constant-initialised, so it works from the library's first instruction on,
// before any static initialiser has run.
#pragma once

#include <cstdarg>

#include "vardsnow/platform/export.h"

// Android log priorities, passed to the log unchanged.
enum eLogPrio {
    LogP_Unknown = 0,
    LogP_Default = 1,
    LogP_Verbose = 2,
    LogP_Debug = 3,
    LogP_Info = 4,
    LogP_Warn = 5,
    LogP_Error = 6,
    LogP_Fatal = 7,
    LogP_Silent = 8,
};

// [any module, any time]: every call formats on the caller's stack; only the
// tag and the flag are shared.
class VARDSNOW_EXPORT Logger {
public:
    // Out of line, so that every compiler emits and exports both constructor
    // symbols (clang emits an inline one only where it is used). Other
    // modules build their own loggers with it.
    Logger();

    // The one instance's constructor: constant initialisation, so `logger`
    // works before any static initialiser of the library has run.
    struct ConstantInit {};
    __attribute__((visibility("hidden"))) constexpr explicit Logger(ConstantInit)
        : tag("Zorv Mod"), enabled(true) {}

    void ToggleOutput(bool enable);
    void SetTag(const char* newTag);

    void Print(eLogPrio prio, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void PrintV(eLogPrio prio, const char* fmt, va_list args) __attribute__((format(printf, 3, 0)));
    // `text` is not read: these write under the logger's own tag, like Print.
    void PrintTag(eLogPrio prio, const char* text, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
    void PrintTagV(eLogPrio prio, const char* text, const char* fmt, va_list args)
        __attribute__((format(printf, 4, 0)));
    void Info(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void InfoV(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
    void Error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void ErrorV(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));

    const char* tag;  // = "Zorv Mod"; kept as a pointer, the text is not copied
    bool enabled;     // = true; read as a byte: any non-zero value is on
};

// = the one instance, tag "Zorv Mod" until OnModLoad sets "VardSnowMobile".
//   [any module, any time]: its calls keep no state but the tag and the flag.
extern "C" VARDSNOW_EXPORT Logger* logger;

// Size of the per-call message buffer, terminating NUL included.
inline constexpr int kLogMessageBytes = 2048;
