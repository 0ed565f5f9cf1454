// The sanitizer build's runtime defaults, shared by every test program and the fuzz replay
// programs (tests/fuzz/replay_main.cpp). Empty in the other builds.
#ifdef KORVO_SANITIZE
// Errors stop the run at once. Leaks are reported at exit, except those of the system libraries
// that keep caches for the life of the process (tests/support/lsan.supp names each and why).
// NOTE: GCC 12's runtime, watching __tls_get_addr, records nonsense for some of the GL driver's
// dynamic thread-local blocks (seen on glibc 2.36: a block at 0x133d, 6 GiB long), and the leak
// check then crashes scanning it ("Tracer caught signal 11"). Without that watch the blocks are
// still found: the thread's vector of dynamic blocks is itself a heap block its TLS points to.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0";
}
extern "C" const char* __lsan_default_options() {
    return "suppressions=" KORVO_SOURCE_DIR "/tests/support/lsan.supp:print_suppressions=0";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
#endif

#ifdef KORVO_SANITIZE
#include <dlfcn.h>
#include <link.h>

#include <cstring>

// Mesa's driver (a dri module) and the EGL dispatch library (which SDL loads for each GL window and
// unloads when the last one goes) keep blocks for as long as they are loaded and drop them, still
// allocated, when they are unloaded; the reports of those blocks would name an unknown module that
// no suppression can name. Sanitizer runs keep those two libraries loaded instead; every other
// library is closed as usual.
extern "C" int dlclose(void* handle) {
    static auto real = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name &&
        (std::strstr(map->l_name, "_dri.so") || std::strstr(map->l_name, "/libEGL.so")))
        return 0;
    return real(handle);
}
#endif
