// Settings from the environment, address parsing, session GUIDs, the waiting-bytes ledger and
// session discovery (a query datagram sent to one host or broadcast, answers collected for a
// while). ENet's socket calls carry the datagrams.
#include <enet/enet.h>
#include <sys/random.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/net/net_internal.h"
#include "platform/net/protocol.h"
#include "platform/os/os.h"

namespace korvo::net {

// Reads settings and addresses out of text, counts received bytes per sender, and runs a blocking
// search for sessions over one UDP socket. CurrentSettings and ResolveAddress share the same
// strict number and dotted-address parsers. A WaitingCredit adds its bytes to the shared ledger
// when built and takes them off when released, both under the ledger's mutex. FindSessions starts
// ENet itself, sends an encoded query, and turns decoded answers into one SessionInfo per session
// GUID.
void EnsureEnet() {
    static std::once_flag once;
    std::call_once(once, [] { enet_initialize(); });
}

// A session's timers run on the engine's millisecond clock, which tests can replace.
uint32_t NowMs() { return os::Milliseconds(); }

namespace {

// A wait on the network itself (a discovery query's answers) takes real time, whatever clock the
// session timers read.
uint32_t SteadyMs() {
    using namespace std::chrono;
    // Cut to 32 bits, the count wraps about every 49.7 days, so only the difference of two
    // readings means anything; unsigned subtraction keeps it right across a wrap.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

ENetAddress ToEnet(const Address& a) {
    ENetAddress e{};
    // ENet holds the host in network byte order, which in memory is the octets as written, so a
    // plain copy works on any CPU. Its port is in host order and needs no swap.
    std::memcpy(&e.host, a.ip, 4);
    e.port = a.port;
    return e;
}

Address FromEnet(const ENetAddress& e) {
    Address a;
    std::memcpy(a.ip, &e.host, 4);
    a.port = e.port;
    return a;
}

std::string AddressText(const Address& a) {
    return std::to_string(a.ip[0]) + "." + std::to_string(a.ip[1]) + "." + std::to_string(a.ip[2]) + "." +
           std::to_string(a.ip[3]) + ":" + std::to_string(a.port);
}

Guid RandomGuid() {
    Guid g;
    size_t got = 0;
    while (got < sizeof g.bytes) {
        // getrandom may hand over fewer bytes than asked, so the loop continues from where the
        // last call stopped.
        const ssize_t n = getrandom(g.bytes + got, sizeof g.bytes - got, 0);
        if (n <= 0) break;
        got += size_t(n);
    }
    if (got < sizeof g.bytes) {
        // No kernel randomness: the clock still keeps two sessions of one run apart.
        const uint64_t t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        std::memcpy(g.bytes, &t, sizeof t);
    }
    return g;
}

namespace {

bool ParseNumber(const std::string& text, unsigned long low, unsigned long high, unsigned long* out) {
    // Nine digits stay below 2^32, so strtoul cannot overflow even where unsigned long has 32
    // bits. The digit check that follows refuses the signs and spaces strtoul would accept.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
    if (v < low || v > high) return false;
    *out = v;
    return true;
}

std::optional<Address> ParseDotted(const std::string& text) {
    Address a;
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t dot = text.find('.', start);
        const bool last = i == 3;
        // A dot must follow each of the first three numbers and none the fourth: "1.2.3" stops at
        // i = 2 for want of a dot, "1.2.3.4.5" at i = 3 for having one. Empty parts, as in
        // "1..2.3", fail in ParseNumber.
        if (last != (dot == std::string::npos)) return std::nullopt;
        unsigned long v = 0;
        if (!ParseNumber(text.substr(start, last ? std::string::npos : dot - start), 0, 255, &v))
            return std::nullopt;
        a.ip[i] = uint8_t(v);
        start = dot + 1;
    }
    return a;
}

}  // namespace

Settings CurrentSettings() {
    Settings s;
    unsigned long v = 0;
    // A port that is not a number from 1 to 65535 leaves the default in place.
    if (const char* port = std::getenv("KORVO_NET_PORT"); port && ParseNumber(port, 1, 65535, &v))
        s.port = uint16_t(v);
    if (const char* b = std::getenv("KORVO_NET_BROADCAST"))
        if (auto a = ParseDotted(b)) s.broadcast = *a;
    // A bind address that cannot be read hosts nothing rather than everywhere.
    if (const char* b = std::getenv("KORVO_NET_BIND"); b && *b) {
        auto a = ParseDotted(b);
        s.bindValid = a.has_value();
        if (a) s.bind = *a;
    }
    if (const char* t = std::getenv("KORVO_NET_TIMEOUT"); t && ParseNumber(t, 100, 600000, &v))
        s.timeoutMs = uint32_t(v);
    return s;
}

std::optional<Address> ResolveAddress(const std::string& text, uint16_t defaultPort) {
    std::string host = text;
    uint16_t port = defaultPort;
    if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        unsigned long v = 0;
        if (!ParseNumber(text.substr(colon + 1), 1, 65535, &v)) return std::nullopt;
        port = uint16_t(v);
        host = text.substr(0, colon);
    }
    if (host.empty() || host.size() > 255) return std::nullopt;
    // A full dotted address returns here without starting ENet or asking the resolver.
    if (auto a = ParseDotted(host)) {
        a->port = port;
        return a;
    }
    EnsureEnet();
    ENetAddress e{};
    if (enet_address_set_host(&e, host.c_str()) != 0 || e.host == 0) return std::nullopt;
    e.port = port;
    return FromEnet(e);
}

// ---- The waiting-bytes ledger ------------------------------------------------------------------

size_t WaitingLedger::Waiting(uint32_t origin) {
    std::lock_guard lock(m);
    auto it = bytes.find(origin);
    return it == bytes.end() ? 0 : it->second;
}

WaitingCredit::WaitingCredit(std::shared_ptr<WaitingLedger> ledger, uint32_t origin, size_t bytes)
    : ledger_(std::move(ledger)), origin_(origin), bytes_(bytes) {
    // A null ledger makes a credit that counts nothing.
    if (ledger_) {
        std::lock_guard lock(ledger_->m);
        ledger_->bytes[origin_] += bytes_;
    }
}

WaitingCredit& WaitingCredit::operator=(WaitingCredit&& other) noexcept {
    if (this != &other) {
        // The charge already held goes back before the other's is taken over. The move itself
        // leaves the ledger's total alone; emptying `other` keeps its destructor from returning
        // the same bytes again.
        Release();
        ledger_ = std::move(other.ledger_);
        origin_ = other.origin_;
        bytes_ = other.bytes_;
        other.ledger_.reset();
        other.bytes_ = 0;
    }
    return *this;
}

void WaitingCredit::Release() {
    if (!ledger_) return;
    {
        // The inner scope unlocks before the reset below, which may drop the last reference and
        // destroy the ledger along with this mutex.
        std::lock_guard lock(ledger_->m);
        auto it = ledger_->bytes.find(origin_);
        if (it != ledger_->bytes.end()) {
            // Subtracts at most what is there, so the count cannot wrap: 100 waiting less a credit
            // of 160 gives 0. Entries at zero are erased, and Waiting reads a missing sender as 0.
            it->second -= it->second < bytes_ ? it->second : bytes_;
            if (it->second == 0) ledger_->bytes.erase(it);
        }
    }
    ledger_.reset();
    bytes_ = 0;
}

// ---- Discovery ---------------------------------------------------------------------------------

namespace {

// A UDP socket owned for one search.
class DatagramSocket {
  public:
    DatagramSocket() : s_(enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM)) {}
    ~DatagramSocket() {
        if (s_ != ENET_SOCKET_NULL) enet_socket_destroy(s_);
    }
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;
    ENetSocket get() const { return s_; }
    explicit operator bool() const { return s_ != ENET_SOCKET_NULL; }

  private:
    ENetSocket s_;
};

}  // namespace

std::vector<SessionInfo> FindSessions(const Guid& app, const std::optional<Address>& address,
                                      const Settings& settings, uint32_t waitMs) {
    EnsureEnet();
    std::vector<SessionInfo> found;
    DatagramSocket sock;
    if (!sock) return found;
    ENetAddress any{};
    any.host = ENET_HOST_ANY;
    any.port = 0;
    if (enet_socket_bind(sock.get(), &any) != 0) return found;
    // The inner receive loop reads until nothing is left, so receiving must not block; the waiting
    // is done in enet_socket_wait.
    enet_socket_set_option(sock.get(), ENET_SOCKOPT_NONBLOCK, 1);
    enet_socket_set_option(sock.get(), ENET_SOCKOPT_BROADCAST, 1);

    Address target = address ? *address : settings.broadcast;
    // A given address keeps its own port.
    if (!address) target.port = settings.port;
    const ENetAddress to = ToEnet(target);
    protocol::Query q;
    q.app = app;
    std::vector<uint8_t> query = protocol::EncodeQuery(q);
    // Points into `query`, which has to stay unchanged until the second send.
    ENetBuffer out{query.data(), query.size()};

    const uint32_t start = SteadyMs();
    // The query goes out twice, a quarter of the wait apart, in case one datagram is lost.
    bool resent = false;
    enet_socket_send(sock.get(), &to, &out, 1);
    for (;;) {
        const uint32_t elapsed = SteadyMs() - start;
        if (elapsed >= waitMs) break;
        if (!resent && elapsed >= waitMs / 4) {
            enet_socket_send(sock.get(), &to, &out, 1);
            resent = true;
        }
        enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
        // With waitMs 1000 the first wait lasts at most 251 ms, so the loop wakes in time to
        // resend at 250; after that it may sleep for all that remains.
        const uint32_t slice = std::min<uint32_t>(waitMs - elapsed, resent ? waitMs : waitMs / 4 + 1);
        if (enet_socket_wait(sock.get(), &condition, slice) != 0) break;
        if (!(condition & ENET_SOCKET_WAIT_RECEIVE)) continue;
        for (;;) {
            // The longest answer EncodeAnswer writes is 54 + 255 = 309 bytes, well within this.
            uint8_t buffer[1024];
            ENetBuffer in{buffer, sizeof buffer};
            ENetAddress from{};
            const int n = enet_socket_receive(sock.get(), &from, &in, 1);
            if (n <= 0) break;
            auto a = protocol::DecodeAnswer(buffer, size_t(n));
            if (!a || a->version != protocol::Version || !(a->app == app)) continue;
            bool seen = false;
            // A host may answer both queries, so a session already listed is skipped. Past 256
            // sessions, further answers are still read off the socket but dropped.
            for (const SessionInfo& s : found) seen = seen || s.instance == a->session;
            if (seen || found.size() >= 256) continue;
            SessionInfo info;
            info.instance = a->session;
            info.name = a->name;
            info.currentPlayers = a->currentPlayers;
            info.maxPlayers = a->maxPlayers;
            info.flags = a->flags;
            info.host = FromEnet(from);
            // The IP is the one the datagram came from, while the port to join is the one the
            // answer names.
            info.host.port = a->port;
            found.push_back(std::move(info));
        }
        // Checked only after the socket is drained, so answers that had already arrived are listed
        // too.
        if (address && !found.empty()) break;
    }
    return found;
}

}  // namespace korvo::net
