// Sessions of networked programs over UDP: one program hosts a session, others find it by a
// broadcast query or at a given address and join it; every program owns players in it and sends
// messages from them to one player or to all, guaranteed or not. Built on ENet (reliable and
// unreliable sends, fragmentation, peer time-outs) with the session protocol of PROTOCOL.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvo::net {

// ---- Addresses, identifiers, settings ------------------------------------------------------
struct Address {
    uint8_t ip[4] = {0, 0, 0, 0};  // IPv4 octets in written order (127, 0, 0, 1)
    uint16_t port = 0;
    bool operator==(const Address&) const = default;
};
std::string AddressText(const Address& address);  // "a.b.c.d:port"

struct Guid {
    uint8_t bytes[16] = {};
    bool operator==(const Guid&) const = default;
};
Guid RandomGuid();  // from the kernel's random source

constexpr uint16_t DefaultPort = 24780;
// The largest message body a session carries, and the bytes of messages that may wait from one
// peer before they are taken (past that the host disconnects the peer). Each waiting message is
// charged what it costs this program: its bytes and what keeping it takes (WaitingCharge).
constexpr size_t MaxMessageBytes = size_t{32} << 20;
constexpr size_t MaxWaitingBytes = size_t{64} << 20;
constexpr size_t MessageOverheadBytes = 160;  // the queue entry, the event and the heap's own bytes
constexpr size_t WaitingCharge(size_t bytes) { return ((bytes + 15) & ~size_t{15}) + MessageOverheadBytes; }
constexpr size_t MaxNameBytes = 255;  // player and session names are cut to this
constexpr int MaxPlayers = 255;

struct Settings {
    uint16_t port = DefaultPort;                 // KORVO_NET_PORT
    Address bind{{0, 0, 0, 0}, 0};               // KORVO_NET_BIND: where a host listens (0.0.0.0: everywhere)
    bool bindValid = true;                       // false when KORVO_NET_BIND names no IPv4 address
    Address broadcast{{255, 255, 255, 255}, 0};  // KORVO_NET_BROADCAST (the port is `port`)
    uint32_t timeoutMs = 0;                      // KORVO_NET_TIMEOUT; 0: ENet's (5 to 30 s)
    uint32_t joinWaitMs = 5000;                  // how long a join waits for the host
};
// The defaults with the environment's overrides, read at each call.
Settings CurrentSettings();

// "host", "host:port", "a.b.c.d" or "a.b.c.d:port"; the port defaults to `defaultPort`. Empty
// when the text names no IPv4 host that resolves.
std::optional<Address> ResolveAddress(const std::string& text, uint16_t defaultPort);

// ---- Finding sessions ----------------------------------------------------------------------
enum SessionFlags : uint32_t {
    MigrateHost = 1,   // when the host leaves, the longest-standing program takes over
    ClientServer = 2,  // clients see and reach only the host's players
};

struct SessionInfo {
    Guid instance;
    std::string name;
    int32_t currentPlayers = 0;
    int32_t maxPlayers = 0;
    uint32_t flags = 0;
    Address host;  // where to join
};

// Asks for sessions of application `app`: with no address by a broadcast to the settings'
// broadcast address, waiting `waitMs` for every answer; with an address, that host alone (the
// first answer ends the wait). Each session once, in the order answered.
std::vector<SessionInfo> FindSessions(const Guid& app, const std::optional<Address>& address,
                                      const Settings& settings, uint32_t waitMs);

// ---- Sessions ------------------------------------------------------------------------------
struct PlayerInfo {
    uint32_t id = 0;
    std::string name;
    bool local = false;  // owned by this program
};

enum class EventType : uint8_t {
    Message,          // from, to, data
    PlayerCreated,    // player
    PlayerDestroyed,  // player
    SessionLost,
    HostChanged,  // this program now hosts the session
};

struct WaitingLedger;

// Keeps the bytes of a received message counted against its sender until it is destroyed.
class WaitingCredit {
  public:
    WaitingCredit() = default;
    WaitingCredit(std::shared_ptr<WaitingLedger> ledger, uint32_t origin, size_t bytes);
    WaitingCredit(WaitingCredit&& other) noexcept { *this = std::move(other); }
    WaitingCredit& operator=(WaitingCredit&& other) noexcept;
    WaitingCredit(const WaitingCredit&) = delete;
    WaitingCredit& operator=(const WaitingCredit&) = delete;
    ~WaitingCredit() { Release(); }
    void Release();

  private:
    std::shared_ptr<WaitingLedger> ledger_;
    uint32_t origin_ = 0;
    size_t bytes_ = 0;
};

struct Event {
    EventType type = EventType::Message;
    uint32_t player = 0;        // created or destroyed
    uint32_t from = 0, to = 0;  // a message's sender and receiver
    std::vector<uint8_t> data;  // a message's body
    WaitingCredit credit;
};

// Counts of what was refused on the way in; for tests and diagnostics.
struct Stats {
    uint64_t strangerPackets = 0;   // from a peer that has not joined
    uint64_t malformedPackets = 0;  // protocol packets that do not decode
    uint64_t badMessages = 0;       // message bodies the message check refused
    uint64_t spoofedMessages = 0;   // sent as a player the peer does not own
    uint64_t undeliverable = 0;     // to a player that is not there
    uint64_t overCap = 0;           // dropped past the waiting cap (on a client)
    uint64_t evictedPeers = 0;      // disconnected past the waiting cap (on the host)
    uint64_t refusedJoins = 0;
    uint64_t droppedStrangers = 0;   // connections let go before they held a player (limits, time-out)
    uint64_t answeredQueries = 0;    // discovery queries answered
    uint64_t unansweredQueries = 0;  // discovery queries past the rate limits
};

// Decides whether a message body may travel (checked by the host before relaying and by every
// receiver). Null accepts every body up to MaxMessageBytes.
using MessageCheck = bool (*)(const uint8_t* body, size_t size);

enum class JoinStatus { Joined, Refused, Full, NoAnswer, Failed };

// One program's place in a session. The transport runs on a thread of its own, so acks, pings
// and arriving messages are handled while the program does other work; what arrives waits, in
// arrival order, until taken with Pop.
class Session {
  public:
    // Hosts a new session on the settings' port and bind address (answering discovery queries
    // there). Null when the port cannot be had or the bind address is not valid.
    static std::unique_ptr<Session> Host(const Guid& app, const std::string& name, int maxPlayers,
                                         uint32_t flags, const Settings& settings, MessageCheck check);
    // Joins the session and makes its first player there, waiting settings.joinWaitMs at most.
    static std::unique_ptr<Session> Join(const Guid& app, const SessionInfo& target,
                                         const std::string& playerName, const Settings& settings,
                                         MessageCheck check, JoinStatus* status, uint32_t* player);
    ~Session();  // leaves the session
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A new local player (0 when refused: the session is full or gone). The host's first
    // player is the server player, id 1.
    uint32_t CreatePlayer(const std::string& name);
    bool DestroyPlayer(uint32_t id);  // only local players, never the server player
    std::vector<PlayerInfo> Players() const;
    bool IsHost() const;
    bool Alive() const;  // false once the session is lost
    const SessionInfo& Info() const;

    // Sends `body` from local player `from` to player `to` (0: every player but the sender).
    // False when nothing could be sent; delivery is never confirmed.
    bool Send(uint32_t from, uint32_t to, const uint8_t* body, size_t size, bool guaranteed);

    // What waits: the type of the oldest event, the oldest event itself, the messages waiting.
    std::optional<EventType> PeekType() const;
    std::optional<Event> Pop();
    size_t WaitingMessages() const;

    Stats GetStats() const;

    struct Impl;

  private:
    explicit Session(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvo::net
