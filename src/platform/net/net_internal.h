// Helpers shared by the files of the net service: ENet start-up, the millisecond clock, address
// conversions and the ledger of bytes waiting per sender. Internal to src/platform/net.
#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/net/net.h"

namespace korvo::net {

void EnsureEnet();
uint32_t NowMs();  // the engine's millisecond clock (os::Milliseconds): session timers
ENetAddress ToEnet(const Address& address);
Address FromEnet(const ENetAddress& address);

// Bytes of received messages not yet taken, per sending member.
struct WaitingLedger {
    std::mutex m;
    std::unordered_map<uint32_t, size_t> bytes;
    size_t Waiting(uint32_t origin);
};

}  // namespace korvo::net
