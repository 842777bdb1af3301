// Under ThreadSanitizer a report must fail the test: the process tests end
// their children with _exit, which skips the sanitizer's exit code.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() { return "halt_on_error=1"; }
#endif
