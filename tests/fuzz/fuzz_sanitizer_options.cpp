// The sanitizer defaults of the test runs (tests/support/sanitizer_options.cpp) in the libFuzzer
// targets, which are always built with ASan and UBSan: the leak check leaves out the system
// libraries' lifelong caches (fontconfig's configuration, met when a target starts the engine).
#define KORVO_SANITIZE 1
#include "support/sanitizer_options.cpp"
