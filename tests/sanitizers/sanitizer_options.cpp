// Linked into every program of the sanitizer build tree (TAVREL_ASAN), so that the tests, the
// real binary started by the end-to-end scripts and a program started by hand all run with the
// same options and suppressions, whatever the environment says. ASAN_OPTIONS, LSAN_OPTIONS and
// UBSAN_OPTIONS given in the environment still override these.
#include "lsan_suppressions.h"

extern "C" {

__attribute__((visibility("default"), used)) const char* __asan_default_options() {
  // Leaks are errors; a failing check ends the program with a report on standard error.
  // GCC 12's leak checker keeps its own record of the threads' dynamic TLS blocks, which can go
  // stale in a long test process that has had Qt load its plugins (the platform, an image
  // format); reading it at exit then sometimes crashes the checker itself ("Tracer caught signal
  // 11"), depending on the heap's layout. Those blocks are not searched for pointers then;
  // static TLS still is.
  return "detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=1:"
         "check_initialization_order=1:strict_init_order=1:intercept_tls_get_addr=0";
}

__attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}

// lsan.supp's entries, built in.
__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return kLsanSuppressions;
}

__attribute__((visibility("default"), used)) const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}

}  // extern "C"
