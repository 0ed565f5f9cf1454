// A small auto-reset event: one thread sets it, another waits for it with a timeout. Used where a
// producer on another thread (the audio mixer) must wake a waiting caller without ever blocking.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace korvo::os {

// A Wait timeout that never expires.
constexpr uint32_t WaitForever = 0xFFFFFFFFu;

// Signalled or not. Set signals it; a Wait that sees it signalled returns true and clears it, so
// one Set releases at most one waiter. Setting a signalled event changes nothing.
class AutoResetEvent {
  public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    // Signals the event and wakes one waiter. Never waits for anything but the event's own
    // short critical section, so it is safe from an audio callback.
    void Set();
    // Clears the signal.
    void Reset();
    // Waits up to timeoutMs milliseconds (0 only looks, WaitForever waits without end) for the
    // event; true when it was signalled (and is now cleared), false on timeout.
    bool Wait(uint32_t timeoutMs);

  private:
    std::mutex mutex;
    std::condition_variable signal;
    bool signalled = false;
};

}  // namespace korvo::os
