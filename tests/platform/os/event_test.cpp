// The auto-reset event: one Set releases one Wait, Reset and timeouts, and a Set from another
// thread waking a waiter.
#include <gtest/gtest.h>

#include <thread>

#include "platform/os/event.h"

namespace korvo::os {
namespace {

TEST(AutoResetEvent, OneSetReleasesOneWait) {
    AutoResetEvent e;
    EXPECT_FALSE(e.Wait(0));
    EXPECT_FALSE(e.Wait(5));  // times out
    e.Set();
    e.Set();  // no count: still one signal
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    e.Reset();
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    EXPECT_TRUE(e.Wait(WaitForever));
}

TEST(AutoResetEvent, ASetFromAnotherThreadWakesTheWaiter) {
    AutoResetEvent ping, pong;
    std::thread other([&] {
        for (int i = 0; i < 100; ++i) {
            if (!ping.Wait(10000)) return;
            pong.Set();
        }
    });
    int answered = 0;
    for (int i = 0; i < 100; ++i) {
        ping.Set();
        answered += pong.Wait(10000);
    }
    other.join();
    EXPECT_EQ(answered, 100);
}

}  // namespace
}  // namespace korvo::os
