// The auto-reset event: a flag behind a mutex and a condition variable.
#include "platform/os/event.h"

#include <chrono>

namespace korvo::os {

void AutoResetEvent::Set() {
    {
        std::lock_guard lock(mutex);
        signalled = true;
    }
    signal.notify_one();
}

void AutoResetEvent::Reset() {
    std::lock_guard lock(mutex);
    signalled = false;
}

bool AutoResetEvent::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(mutex);
    if (timeoutMs == WaitForever) {
        signal.wait(lock, [this] { return signalled; });
    } else if (!signal.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signalled; })) {
        return false;
    }
    signalled = false;
    return true;
}

}  // namespace korvo::os
