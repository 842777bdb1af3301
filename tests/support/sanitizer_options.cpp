// Sanitizer settings for the test programs.
#if defined(__SANITIZE_THREAD__)
// A report must fail the test: the process tests end their children with
// _exit, which skips the sanitizer's exit code.
extern "C" const char* __tsan_default_options() { return "halt_on_error=1"; }
#endif

#if defined(__SANITIZE_ADDRESS__)
// Bound entries live as long as the process by design: nothing frees them.
// Likewise the store handles a Config creates.
extern "C" const char* __lsan_default_suppressions() { return "leak:Config::Bind\nleak:CreateStore\n"; }
#endif
