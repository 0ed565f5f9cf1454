// The message-box sink: one place every box goes through. Headless runs write the box to
// standard error; the window layer installs a real box; tests install a recorder.
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/os/os.h"

namespace korvo::os {
namespace {

std::mutex sinkMutex;
MessageBoxSink sink;

int DefaultSink(const MessageBoxRequest& box) {
    std::fprintf(stderr, "[%s] %s\n", box.caption.c_str(), box.text.c_str());
    std::fflush(stderr);
    return (box.style & 0xF) == MbYesNo ? IdYes : IdOk;
}

}  // namespace

bool IsHeadless() {
    const char* h = std::getenv("KORVO_HEADLESS");
    if (h && std::string_view(h) == "1") return true;
    const char* v = std::getenv("SDL_VIDEODRIVER");
    if (v && (std::string_view(v) == "offscreen" || std::string_view(v) == "dummy")) return true;
    const char* d = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return !(d && *d) && !(w && *w);
}

int ShowMessageBox(std::string_view text, std::string_view caption, uint32_t style) {
    MessageBoxRequest box{std::string(text), std::string(caption), style};
    MessageBoxSink current;
    {
        std::lock_guard lock(sinkMutex);
        current = sink;
    }
    if (current) return current(box);
    return DefaultSink(box);
}

void SetMessageBoxSink(MessageBoxSink newSink) {
    std::lock_guard lock(sinkMutex);
    sink = std::move(newSink);
}

}  // namespace korvo::os
