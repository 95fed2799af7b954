// Sanitizer settings of every test program, built in so that running a test by
// hand behaves as under ctest.
extern "C" {
const char* __asan_default_options() {
    return "detect_stack_use_after_return=0:strict_init_order=1";
}
const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}
// One-time allocations of system libraries that live until exit.
const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n";
}
}
