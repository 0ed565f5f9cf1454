// Helpers of the net tests: a free UDP port on 127.0.0.1, settings that keep every datagram on
// the loopback, and waits for what a session receives.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/net/net.h"

namespace korvo::test {

// A port no socket holds now (the kernel's choice for a socket bound to port 0).
inline uint16_t FreeUdpPort() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0) close(s);
    return port;
}

inline net::Settings LoopbackSettings(uint16_t port, uint32_t timeoutMs = 0) {
    net::Settings s;
    s.port = port;
    s.broadcast = net::Address{{127, 255, 255, 255}, 0};
    s.timeoutMs = timeoutMs;
    return s;
}

inline net::Address Loopback(uint16_t port) { return net::Address{{127, 0, 0, 1}, port}; }

// Polls `done` until it holds or `ms` have passed.
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace korvo::test
