// A program's place in a session over one ENet host: the host's side (joins, player ids, relays,
// departures, discovery answers) and a client's (the player list kept in step, messages from the
// host, host migration). A thread of the session's own services ENet, so the connection lives
// while the program is busy; everything it learns waits in the inbox in arrival order.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <thread>
#include <unordered_map>

#include "platform/net/net_internal.h"
#include "platform/net/protocol.h"

namespace korvo::net {

namespace {

// Connections that hold no player are of two kinds, each kept only so many at once, from one
// address and in all, so that they cannot take the places of the players a session is for:
// strangers that have not joined, and members whose players are all gone. A stranger is kept only
// a short while besides; a member that has held a player stays, within its own limits, for as long
// as it takes to make another (a game whose player waits to respawn). The two are counted apart:
// strangers, who cost nothing to make, never push out a member.
constexpr uint32_t StrangerWaitMs = 2000;          // a peer must join within this
constexpr size_t MaxStrangers = 32;                // in all
constexpr size_t MaxStrangersPerAddress = 8;       // from one address
constexpr size_t MaxWaitingMembers = 32;           // members without a player, in all
constexpr size_t MaxWaitingMembersPerAddress = 8;  // members without a player, from one address
constexpr uint32_t RequestWaitMs = 5000;           // a client's player request waits this for the host
constexpr uint32_t LeaveWaitMs = 500;              // leaving waits this for the goodbyes to be acknowledged
constexpr uint32_t DismissWaitMs = 1000;           // a member let go has this long to take its last word
constexpr uint32_t ServiceSliceMs = 5;             // the transport thread looks at timers this often
// Discovery answers: to one address at most AnswerBurst at once and AnswersPerSecond after that,
// and to all addresses together at most AllAnswersPerSecond; the table of addresses is bounded.
constexpr double AnswerBurst = 8, AnswersPerSecond = 4;
constexpr double AllAnswerBurst = 200, AllAnswersPerSecond = 200;
constexpr size_t MaxAnswerAddresses = 1024;

enum class Role { Joining, Client, Rejoining, Host, Lost, Leaving };

struct PeerState {
    uint32_t member = 0;      // 0 until the peer has joined
    bool playerless = false;  // a member whose players are all gone
    uint32_t since = 0;       // when it connected
    uint32_t deadline = 0;    // when a stranger is let go, unless it has joined by then
    std::optional<protocol::Rejoin> pendingRejoin;
};

// A bucket of answers that refills at `rate` per second up to `burst`.
struct AnswerBucket {
    double tokens = 0;
    uint32_t last = 0;
    bool Take(uint32_t now, double burst, double rate) {
        tokens = std::min(burst, tokens + double(now - last) * rate / 1000.0);
        last = now;
        if (tokens < 1) return false;
        tokens -= 1;
        return true;
    }
};

struct MemberRecord {
    uint32_t id = 0;
    Address address;
    ENetPeer* peer = nullptr;
    bool awaitingRejoin = false;  // after a migration, until it connects to this new host
    std::deque<std::pair<std::vector<uint8_t>, bool>> held;
    size_t heldBytes = 0;  // charged as waiting messages are
};

struct PlayerRecord {
    uint32_t id = 0;
    uint32_t member = 0;
    std::string name;
};

thread_local Session::Impl* servicing = nullptr;

std::string CutName(const std::string& name) {
    std::string s = name.substr(0, std::min(name.size(), MaxNameBytes));
    if (const size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    return s;
}

bool SameTarget(const Address& a, const Address& b) { return a == b; }

protocol::PlayerAdd AddOf(const PlayerRecord& p) { return protocol::PlayerAdd{{p.id, p.member, p.name}}; }

}  // namespace

struct Session::Impl {
    Guid app;
    SessionInfo info;
    Settings settings;
    MessageCheck check = nullptr;

    mutable std::mutex m;
    std::condition_variable cv;
    ENetHost* host = nullptr;
    std::thread worker;
    std::atomic<bool> stop{false};

    Role role = Role::Joining;
    uint32_t self = 0;
    uint32_t hostMember = 0;
    uint32_t nextPlayer = 1, nextMember = 1;
    std::map<uint32_t, MemberRecord> members;
    std::map<uint32_t, PlayerRecord> players;
    ENetPeer* hostPeer = nullptr;
    std::deque<std::pair<std::vector<uint8_t>, bool>> toHostHeld;
    size_t toHostHeldBytes = 0;
    // Members let go, until their connections have closed: the peer, its connection's id and when
    // it is reset if it has not closed by then.
    struct Dismissed {
        ENetPeer* peer;
        uint32_t connectId;
        uint32_t deadline;
    };
    std::vector<Dismissed> dismissed;
    // Discovery answers by address, and to all.
    std::unordered_map<uint32_t, AnswerBucket> answerBuckets;
    AnswerBucket allAnswers;
    std::deque<Event> inbox;
    size_t inboxMessages = 0;
    std::shared_ptr<WaitingLedger> ledger = std::make_shared<WaitingLedger>();
    Stats stats;

    // Joining.
    std::string joinName;
    bool joinDone = false;
    JoinStatus joinStatus = JoinStatus::NoAnswer;
    uint32_t joinPlayer = 0;
    // Migration: a client's wait for the new host, the new host's wait for the others.
    uint32_t rejoinDeadline = 0;
    uint32_t hostRejoinDeadline = 0;
    bool hostRejoinPending = false;
    // A client's player requests: request id -> name, then the answer.
    uint32_t nextRequest = 1;
    std::map<uint32_t, std::string> requests;
    std::map<uint32_t, uint32_t> replies;

    ~Impl() { Shutdown(); }

    bool Migrates() const { return (info.flags & MigrateHost) && !(info.flags & ClientServer); }
    uint32_t RejoinWindowMs() const {
        const uint32_t t = settings.timeoutMs ? settings.timeoutMs : uint32_t(ENET_PEER_TIMEOUT_MAXIMUM);
        return std::max<uint32_t>(5000, 2 * t);
    }

    // ---- Set-up and the transport thread --------------------------------------------------

    // An ENet host on the address (a session's own at `port`, or a client's at port 0). Its peers
    // have room for a member per player besides the host's, the members without a player, the
    // strangers, and as many again as strangers for connections being made.
    bool MakeHost(const Address& at, int maxPlayers) {
        EnsureEnet();
        ENetAddress bind = ToEnet(at);
        host = enet_host_create(&bind, size_t(maxPlayers) + MaxWaitingMembers + 2 * MaxStrangers, 1, 0, 0);
        if (!host) return false;
        // ENet's own limit on peers from one address, connections being made included.
        host->duplicatePeers = size_t(maxPlayers) + MaxWaitingMembersPerAddress + MaxStrangersPerAddress;
        host->maximumPacketSize = MaxMessageBytes + protocol::DataHeaderBytes;
        host->maximumWaitingData = MaxWaitingBytes;
        host->intercept = &Impl::Intercept;
        return true;
    }

    void Start() {
        worker = std::thread([this] { Run(); });
    }

    void Run() {
        while (!stop.load()) {
            {
                std::lock_guard lock(m);
                ServiceLocked();
                Housekeeping(NowMs());
            }
            enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
            enet_socket_wait(host->socket, &condition, ServiceSliceMs);
        }
    }

    void ServiceLocked() {
        servicing = this;
        ENetEvent e;
        for (int guard = 0; guard < 4096 && enet_host_service(host, &e, 0) > 0; ++guard) Handle(e);
        servicing = nullptr;
    }

    void Shutdown() {
        if (worker.joinable()) {
            {
                std::lock_guard lock(m);
                role = Role::Leaving;
                for (size_t i = 0; i < host->peerCount; ++i) {
                    ENetPeer* p = &host->peers[i];
                    if (p->state == ENET_PEER_STATE_CONNECTED)
                        enet_peer_disconnect(p, 0);
                    else if (p->state != ENET_PEER_STATE_DISCONNECTED)
                        enet_peer_reset(p);
                }
                enet_host_flush(host);
            }
            // Counted in sleeps, not read from the clock: a clock a test holds still ends it too.
            for (uint32_t waited = 0; waited < LeaveWaitMs; waited += 2) {
                {
                    std::lock_guard lock(m);
                    if (host->connectedPeers == 0) break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            stop = true;
            worker.join();
        }
        if (host) {
            for (size_t i = 0; i < host->peerCount; ++i) {
                delete static_cast<PeerState*>(host->peers[i].data);
                host->peers[i].data = nullptr;
            }
            enet_host_destroy(host);
            host = nullptr;
        }
    }

    // Whether another answer may go to the address: the rate limits of one address and of all.
    bool MayAnswer(const ENetAddress& to) {
        const uint32_t now = NowMs();
        auto it = answerBuckets.find(to.host);
        if (it == answerBuckets.end()) {
            if (answerBuckets.size() >= MaxAnswerAddresses) {
                // Addresses whose buckets have refilled are as good as new: forget them.
                for (auto b = answerBuckets.begin(); b != answerBuckets.end();) {
                    if (double(now - b->second.last) * AnswersPerSecond / 1000.0 >= AnswerBurst)
                        b = answerBuckets.erase(b);
                    else
                        ++b;
                }
                if (answerBuckets.size() >= MaxAnswerAddresses) return false;
            }
            it = answerBuckets.emplace(to.host, AnswerBucket{AnswerBurst, now}).first;
        }
        if (!it->second.Take(now, AnswerBurst, AnswersPerSecond)) return false;
        return allAnswers.Take(now, AllAnswerBurst, AllAnswersPerSecond);
    }

    // Discovery queries reach the host's socket as raw datagrams; only the host answers, never with
    // more than a few times the query's bytes, and only so often to one address: a query's source
    // can be forged, and the answer must not make this program a reflector.
    static int Intercept(ENetHost* h, ENetEvent*) {
        Impl* s = servicing;
        auto q = protocol::DecodeQuery(h->receivedData, h->receivedDataLength);
        if (!q) return 0;
        if (s && s->role == Role::Host && q->version == protocol::Version && q->app == s->app) {
            if (!s->MayAnswer(h->receivedAddress)) {
                ++s->stats.unansweredQueries;
                return 1;
            }
            ++s->stats.answeredQueries;
            protocol::Answer a;
            a.app = s->app;
            a.session = s->info.instance;
            a.port = h->address.port;
            a.currentPlayers = int32_t(s->players.size());
            a.maxPlayers = s->info.maxPlayers;
            a.flags = s->info.flags;
            a.name = s->info.name;
            std::vector<uint8_t> bytes =
                protocol::EncodeAnswer(a, protocol::AnswerFactor * h->receivedDataLength);
            ENetBuffer b{bytes.data(), bytes.size()};
            enet_socket_send(h->socket, &h->receivedAddress, &b, 1);
        }
        return 1;
    }

    void ApplyTimeouts(ENetPeer* p) const {
        if (!settings.timeoutMs) return;
        enet_peer_timeout(p, ENET_PEER_TIMEOUT_LIMIT, settings.timeoutMs, settings.timeoutMs);
        enet_peer_ping_interval(
            p, std::clamp<uint32_t>(settings.timeoutMs / 4, 50, uint32_t(ENET_PEER_PING_INTERVAL)));
    }

    ENetPeer* Connect(const Address& to) {
        const ENetAddress a = ToEnet(to);
        ENetPeer* p = enet_host_connect(host, &a, 1, 0);
        if (!p) return nullptr;
        ApplyTimeouts(p);
        p->data = new PeerState;
        return p;
    }

    // ---- Sending ----------------------------------------------------------------------------

    static ENetPacket* MakePacket(const uint8_t* bytes, size_t size, bool reliable) {
        return enet_packet_create(bytes, size, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    }
    static void SendPacket(ENetPeer* peer, ENetPacket* packet) {
        if (enet_peer_send(peer, 0, packet) < 0 && packet->referenceCount == 0) enet_packet_destroy(packet);
    }
    void SendBytes(ENetPeer* peer, const std::vector<uint8_t>& bytes, bool reliable = true) {
        if (!peer) return;
        if (ENetPacket* p = MakePacket(bytes.data(), bytes.size(), reliable)) SendPacket(peer, p);
    }
    void Send(ENetPeer* peer, const protocol::Packet& packet) { SendBytes(peer, protocol::Encode(packet)); }

    // A player's owner sees it; in a client/server session a client sees only the host's
    // players and its own.
    bool Visible(uint32_t owner, uint32_t viewer) const {
        return !(info.flags & ClientServer) || owner == viewer || owner == hostMember || viewer == hostMember;
    }

    // To every joined member but `except` that sees players of `owner` (0: every member).
    void ToMembers(const protocol::Packet& packet, uint32_t except, uint32_t owner) {
        const std::vector<uint8_t> bytes = protocol::Encode(packet);
        for (auto& [id, rec] : members) {
            if (id == self || id == except || (owner && !Visible(owner, id))) continue;
            Deliver(rec, bytes, true);
        }
    }

    // To a member's peer; after a migration, held until it rejoins.
    void Deliver(MemberRecord& rec, const std::vector<uint8_t>& bytes, bool reliable) {
        if (rec.peer) {
            SendBytes(rec.peer, bytes, reliable);
        } else if (rec.awaitingRejoin && rec.heldBytes + WaitingCharge(bytes.size()) <= MaxWaitingBytes) {
            rec.heldBytes += WaitingCharge(bytes.size());
            rec.held.emplace_back(bytes, reliable);
        }
    }

    std::vector<uint8_t> DataBytes(uint32_t from, uint32_t to, const uint8_t* body, size_t size) {
        std::vector<uint8_t> bytes(protocol::DataHeaderBytes + size);
        protocol::EncodeDataHeader(bytes.data(), from, to);
        if (size) std::memcpy(bytes.data() + protocol::DataHeaderBytes, body, size);
        return bytes;
    }

    void ToHost(std::vector<uint8_t> bytes, bool reliable) {
        if (role == Role::Client && hostPeer) {
            SendBytes(hostPeer, bytes, reliable);
        } else if (role == Role::Rejoining &&
                   toHostHeldBytes + WaitingCharge(bytes.size()) <= MaxWaitingBytes) {
            toHostHeldBytes += WaitingCharge(bytes.size());
            toHostHeld.emplace_back(std::move(bytes), reliable);
        }
    }

    // ---- The inbox --------------------------------------------------------------------------

    void Push(Event e) {
        if (e.type == EventType::Message) ++inboxMessages;
        inbox.push_back(std::move(e));
        cv.notify_all();
    }
    void PushPlayerEvent(EventType type, uint32_t player) {
        Event e;
        e.type = type;
        e.player = player;
        Push(std::move(e));
    }

    // A message for a local player, charged against its sender with what keeping it costs. Past
    // the waiting cap of its sender the host lets the sender go; a client, which cannot, drops the
    // message.
    bool DeliverLocal(uint32_t from, uint32_t to, const uint8_t* body, size_t size, uint32_t origin) {
        const size_t charge = WaitingCharge(size);
        if (origin != self && ledger->Waiting(origin) + charge > MaxWaitingBytes) {
            if (role == Role::Host) {
                Evict(origin);
            } else {
                ++stats.overCap;
            }
            return false;
        }
        Event e;
        e.type = EventType::Message;
        e.from = from;
        e.to = to;
        e.data.assign(body, body + size);
        e.credit = WaitingCredit(ledger, origin, charge);
        Push(std::move(e));
        return true;
    }

    // ---- Members and players ----------------------------------------------------------------

    protocol::Welcome MakeWelcome(uint32_t member, uint32_t player) const {
        protocol::Welcome w;
        w.member = member;
        w.player = player;
        w.flags = info.flags;
        w.maxPlayers = info.maxPlayers;
        w.hostMember = self;
        w.nextPlayer = nextPlayer;
        w.nextMember = nextMember;
        w.sessionName = info.name;
        // Members without players are left out (they are told of again once they hold one), so the
        // list holds one member per player at most.
        if (Migrates())
            for (const auto& [id, rec] : members)
                if (id == self || id == member || HoldsPlayers(id)) w.members.push_back({id, rec.address});
        for (const auto& [id, p] : players)
            if (Visible(p.member, member)) w.players.push_back({id, p.member, p.name});
        return w;
    }

    bool HoldsPlayers(uint32_t member) const {
        for (const auto& [id, p] : players)
            if (p.member == member) return true;
        return false;
    }

    uint32_t AddPlayer(uint32_t member, const std::string& name) {
        const uint32_t id = nextPlayer++;
        players[id] = PlayerRecord{id, member, CutName(name)};
        return id;
    }

    // A member is gone: its players leave (every member that saw them is told), then the member.
    void MemberGone(uint32_t id) {
        for (auto it = players.begin(); it != players.end();) {
            if (it->second.member != id) {
                ++it;
                continue;
            }
            const uint32_t pid = it->first;
            it = players.erase(it);
            if (role == Role::Host) ToMembers(protocol::PlayerRemove{pid}, id, id);
            PushPlayerEvent(EventType::PlayerDestroyed, pid);
        }
        members.erase(id);
        if (role == Role::Host && Migrates()) ToMembers(protocol::MemberRemove{id}, id, 0);
    }

    // Lets a member go: its players leave at once, and it is told before its connection closes
    // (so that it does not take the host for gone); one that does not close it is reset soon.
    void Dismiss(uint32_t member) {
        auto it = members.find(member);
        if (it == members.end()) return;
        if (ENetPeer* p = it->second.peer) {
            delete static_cast<PeerState*>(p->data);
            p->data = nullptr;
            Send(p, protocol::Refuse{protocol::RefuseReason::NotExpected});
            enet_peer_disconnect_later(p, 0);
            dismissed.push_back({p, p->connectID, NowMs() + DismissWaitMs});
        }
        MemberGone(member);
    }

    void Evict(uint32_t member) {
        if (!members.count(member)) return;
        ++stats.evictedPeers;
        Dismiss(member);
    }

    // A connection that holds no player: a stranger that has not joined, or a member whose
    // players are all gone.
    PeerState* Unsettled(ENetPeer* p) const {
        auto* ps = static_cast<PeerState*>(p->data);
        if (!ps || p == hostPeer || p->state != ENET_PEER_STATE_CONNECTED) return nullptr;
        return !ps->member || ps->playerless ? ps : nullptr;
    }

    void LetUnsettledGo(ENetPeer* p, PeerState* ps) {
        ++stats.droppedStrangers;
        if (ps->member) return Dismiss(ps->member);
        delete ps;
        p->data = nullptr;
        enet_peer_disconnect_now(p, 0);
    }

    // Makes room for a newcomer among the connections without a player of its own kind, past the
    // limit of its address first, then past the limit in all. Strangers (new connections) make room
    // by letting the oldest stranger go: one that has not joined by now is the likeliest to be
    // idle, and joins from elsewhere take a moment and are through. A flood from one address only
    // ever pushes out its own strangers, and a flood of strangers never a member (not one of their
    // own address either). Members that have just lost their last player are weighed by when they
    // joined the session: past a limit the newest member of the kind goes, which may be the
    // newcomer itself, so a member that was there before a crowd arrived keeps its place under
    // it, however many join and give their players back. Returns whether the newcomer stays.
    bool Admit(ENetPeer* newcomer, bool waitingMember) {
        const uint32_t ownMember = waitingMember ? static_cast<PeerState*>(newcomer->data)->member : 0;
        for (int pass = 0; pass < 2; ++pass) {
            const bool sameAddress = pass == 0;
            size_t count = 0;
            ENetPeer* pick = nullptr;  // the one that goes when the limit is reached
            for (size_t i = 0; i < host->peerCount; ++i) {
                ENetPeer* p = &host->peers[i];
                PeerState* ps = p == newcomer ? nullptr : Unsettled(p);
                if (!ps || (ps->member != 0) != waitingMember) continue;
                // A rejoin waiting for this program to take over comes from a known member.
                if (sameAddress && (ps->pendingRejoin || p->address.host != newcomer->address.host)) continue;
                ++count;
                const auto* picked = pick ? static_cast<PeerState*>(pick->data) : nullptr;
                if (waitingMember ? !picked || ps->member > picked->member
                                  : !picked || int32_t(ps->since - picked->since) < 0)
                    pick = p;
            }
            const size_t limit = waitingMember
                                     ? (sameAddress ? MaxWaitingMembersPerAddress : MaxWaitingMembers)
                                     : (sameAddress ? MaxStrangersPerAddress : MaxStrangers);
            if (count < limit) continue;
            if (waitingMember && (!pick || ownMember > static_cast<PeerState*>(pick->data)->member)) {
                LetUnsettledGo(newcomer, static_cast<PeerState*>(newcomer->data));
                return false;
            }
            if (pick) LetUnsettledGo(pick, static_cast<PeerState*>(pick->data));
        }
        return true;
    }

    // A member has no player left: it stays to make another, counted among the members without a
    // player (within their limits, the newest to join goes first), with no time limit.
    void NotePlayerless(uint32_t member) {
        if (member == self || HoldsPlayers(member)) return;
        auto it = members.find(member);
        if (it == members.end() || !it->second.peer) return;
        ENetPeer* p = it->second.peer;
        auto* ps = static_cast<PeerState*>(p->data);
        if (!ps || ps->playerless) return;
        if (!Admit(p, true)) return;  // let go: the newest past a limit
        ps->playerless = true;
    }

    // ---- Events -----------------------------------------------------------------------------

    void Handle(ENetEvent& e) {
        switch (e.type) {
            case ENET_EVENT_TYPE_CONNECT:
                OnConnect(e.peer);
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                OnReceive(e.peer, e.packet);
                enet_packet_destroy(e.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                OnDisconnect(e.peer);
                break;
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }

    void OnConnect(ENetPeer* p) {
        if (role == Role::Leaving) return;
        if (p == hostPeer) {
            if (role == Role::Joining) {
                protocol::Join j;
                j.app = app;
                j.session = info.instance;
                j.name = joinName;
                Send(p, j);
            } else if (role == Role::Rejoining) {
                protocol::Rejoin r;
                r.app = app;
                r.session = info.instance;
                r.member = self;
                Send(p, r);
            }
            return;
        }
        // Someone connected to us. The host takes joins; a client of a migrating session takes
        // rejoins in case it becomes the host. Either must speak first, and soon.
        if (role == Role::Host || (Migrates() && (role == Role::Client || role == Role::Rejoining))) {
            Admit(p, false);
            ApplyTimeouts(p);
            auto* ps = new PeerState;
            ps->since = NowMs();
            ps->deadline = ps->since + StrangerWaitMs;
            p->data = ps;
        } else {
            enet_peer_disconnect_now(p, 0);
        }
    }

    void OnDisconnect(ENetPeer* p) {
        auto* ps = static_cast<PeerState*>(p->data);
        const uint32_t member = ps ? ps->member : 0;
        delete ps;
        p->data = nullptr;
        if (role == Role::Leaving) return;
        if (p == hostPeer) {
            hostPeer = nullptr;
            OnHostGone();
        } else if (role == Role::Host && member) {
            auto it = members.find(member);
            if (it != members.end() && it->second.peer == p) MemberGone(member);
        }
    }

    void OnReceive(ENetPeer* p, ENetPacket* packet) {
        auto* ps = static_cast<PeerState*>(p->data);
        if (!ps || role == Role::Leaving || role == Role::Lost) return;
        const bool reliable = packet->flags & ENET_PACKET_FLAG_RELIABLE;
        std::optional<protocol::Packet> decoded = protocol::Decode(packet->data, packet->dataLength);
        if (!decoded) {
            ++stats.malformedPackets;
            if (!ps->member && p != hostPeer) ++stats.strangerPackets;
            return;
        }
        if (p == hostPeer) {
            FromHost(*decoded, reliable);
        } else if (!ps->member) {
            FromStranger(p, *ps, *decoded);
        } else if (role == Role::Host) {
            FromMember(p, *ps, *decoded, reliable);
        } else {
            ++stats.strangerPackets;
        }
    }

    // ---- The host's side --------------------------------------------------------------------

    void FromStranger(ENetPeer* p, PeerState& ps, const protocol::Packet& packet) {
        if (const auto* j = std::get_if<protocol::Join>(&packet); j && role == Role::Host) {
            HandleJoin(p, ps, *j);
        } else if (const auto* r = std::get_if<protocol::Rejoin>(&packet)) {
            if (role == Role::Host) {
                HandleRejoin(p, ps, *r);
            } else if (r->app == app && r->session == info.instance && r->version == protocol::Version) {
                // We may be the next host: keep it until this program knows.
                ps.pendingRejoin = *r;
                ps.deadline = NowMs() + RejoinWindowMs();
            } else {
                ++stats.strangerPackets;
            }
        } else {
            ++stats.strangerPackets;
        }
    }

    void Refuse(ENetPeer* p, protocol::RefuseReason reason) {
        ++stats.refusedJoins;
        Send(p, protocol::Refuse{reason});
        enet_peer_disconnect_later(p, 0);
    }

    void HandleJoin(ENetPeer* p, PeerState& ps, const protocol::Join& j) {
        if (j.version != protocol::Version) return Refuse(p, protocol::RefuseReason::Version);
        if (!(j.app == app) || !(j.session == info.instance))
            return Refuse(p, protocol::RefuseReason::WrongSession);
        if (int(players.size()) >= info.maxPlayers) return Refuse(p, protocol::RefuseReason::Full);
        const uint32_t member = nextMember++;
        MemberRecord rec;
        rec.id = member;
        rec.address = FromEnet(p->address);
        rec.peer = p;
        members[member] = std::move(rec);
        ps.member = member;
        const uint32_t pid = AddPlayer(member, j.name);
        Send(p, MakeWelcome(member, pid));
        if (Migrates()) ToMembers(protocol::MemberAdd{{member, FromEnet(p->address)}}, member, 0);
        ToMembers(AddOf(players[pid]), member, member);
        PushPlayerEvent(EventType::PlayerCreated, pid);
    }

    void HandleRejoin(ENetPeer* p, PeerState& ps, const protocol::Rejoin& r) {
        if (r.version != protocol::Version || !(r.app == app) || !(r.session == info.instance))
            return Refuse(p, protocol::RefuseReason::WrongSession);
        auto it = members.find(r.member);
        // Only a member this host waits for, from the address it was known by.
        if (it == members.end() || !it->second.awaitingRejoin ||
            !SameTarget(it->second.address, FromEnet(p->address)))
            return Refuse(p, protocol::RefuseReason::NotExpected);
        MemberRecord& rec = it->second;
        rec.peer = p;
        rec.awaitingRejoin = false;
        ps.member = r.member;
        ps.pendingRejoin.reset();
        // A member without players counts among the connections without one here too.
        ps.playerless = !HoldsPlayers(r.member);
        ps.since = NowMs();
        Send(p, MakeWelcome(r.member, 0));
        for (auto& [bytes, reliable] : rec.held) SendBytes(p, bytes, reliable);
        rec.held.clear();
        rec.heldBytes = 0;
    }

    void FromMember(ENetPeer* p, PeerState& ps, const protocol::Packet& packet, bool reliable) {
        const uint32_t member = ps.member;
        if (const auto* d = std::get_if<protocol::Data>(&packet)) {
            auto f = players.find(d->from);
            if (f == players.end() || f->second.member != member) {
                ++stats.spoofedMessages;
                return;
            }
            if (!Accept(d->body, d->size)) return;
            Route(member, d->from, d->to, d->body, d->size, reliable);
        } else if (const auto* c = std::get_if<protocol::CreatePlayer>(&packet)) {
            uint32_t id = 0;
            if (int(players.size()) < info.maxPlayers) id = AddPlayer(member, c->name);
            Send(p, protocol::CreateReply{c->request, id});
            if (id) {
                if (ps.playerless) {
                    // Back among the members that hold players, and in every member's list again.
                    ps.playerless = false;
                    if (Migrates()) ToMembers(protocol::MemberAdd{{member, FromEnet(p->address)}}, member, 0);
                }
                ToMembers(AddOf(players[id]), member, member);
                PushPlayerEvent(EventType::PlayerCreated, id);
            }
        } else if (const auto* x = std::get_if<protocol::DestroyPlayer>(&packet)) {
            auto it = players.find(x->id);
            if (it == players.end() || it->second.member != member) {
                ++stats.spoofedMessages;
                return;
            }
            players.erase(it);
            ToMembers(protocol::PlayerRemove{x->id}, member, member);
            PushPlayerEvent(EventType::PlayerDestroyed, x->id);
            NotePlayerless(member);
        } else {
            ++stats.malformedPackets;
        }
    }

    bool Accept(const uint8_t* body, size_t size) {
        if (size > MaxMessageBytes || (check && !check(body, size))) {
            ++stats.badMessages;
            return false;
        }
        return true;
    }

    // A message that reached the host, from a player of `origin` (possibly the host itself).
    void Route(uint32_t origin, uint32_t from, uint32_t to, const uint8_t* body, size_t size, bool reliable) {
        if (to == 0) {
            for (const auto& [id, p] : players) {
                if (p.member != self || id == from) continue;
                if (!DeliverLocal(from, id, body, size, origin)) return;
            }
            std::vector<uint8_t> bytes;
            for (auto& [id, rec] : members) {
                if (id == self || id == origin || !Visible(origin, id)) continue;
                if (bytes.empty()) bytes = DataBytes(from, 0, body, size);
                Deliver(rec, bytes, reliable);
            }
            return;
        }
        auto t = players.find(to);
        if (t == players.end() || !Visible(origin, t->second.member)) {
            ++stats.undeliverable;
            return;
        }
        if (t->second.member == self) {
            DeliverLocal(from, to, body, size, origin);
        } else if (t->second.member != origin) {
            auto rec = members.find(t->second.member);
            if (rec != members.end()) Deliver(rec->second, DataBytes(from, to, body, size), reliable);
        }
    }

    // ---- A client's side --------------------------------------------------------------------

    void FromHost(const protocol::Packet& packet, bool reliable) {
        if (role == Role::Joining) {
            if (const auto* w = std::get_if<protocol::Welcome>(&packet)) {
                if (TakeWelcome(*w, true)) {
                    role = Role::Client;
                    joinStatus = JoinStatus::Joined;
                    joinPlayer = w->player;
                } else {
                    ++stats.malformedPackets;
                    joinStatus = JoinStatus::Failed;
                }
                joinDone = true;
            } else if (const auto* r = std::get_if<protocol::Refuse>(&packet)) {
                joinStatus =
                    r->reason == protocol::RefuseReason::Full ? JoinStatus::Full : JoinStatus::Refused;
                joinDone = true;
            } else {
                ++stats.malformedPackets;
            }
            cv.notify_all();
            return;
        }
        if (role == Role::Rejoining) {
            if (const auto* w = std::get_if<protocol::Welcome>(&packet); w && w->member == self) {
                if (!TakeWelcome(*w, false)) return LoseSession();
                role = Role::Client;
                rejoinDeadline = 0;
                for (auto& [bytes, rel] : toHostHeld) SendBytes(hostPeer, bytes, rel);
                toHostHeld.clear();
                toHostHeldBytes = 0;
            } else if (std::holds_alternative<protocol::Refuse>(packet)) {
                LoseSession();
            } else {
                ++stats.malformedPackets;
            }
            return;
        }
        if (role != Role::Client) return;
        if (const auto* d = std::get_if<protocol::Data>(&packet)) {
            auto f = players.find(d->from);
            if (f == players.end() || f->second.member == self) {
                ++stats.spoofedMessages;
                return;
            }
            if (!Accept(d->body, d->size)) return;
            const uint32_t origin = f->second.member;
            if (d->to == 0) {
                for (const auto& [id, p] : players)
                    if (p.member == self && !DeliverLocal(d->from, id, d->body, d->size, origin)) break;
            } else if (auto t = players.find(d->to); t != players.end() && t->second.member == self) {
                DeliverLocal(d->from, d->to, d->body, d->size, origin);
            } else {
                ++stats.undeliverable;
            }
        } else if (const auto* a = std::get_if<protocol::PlayerAdd>(&packet)) {
            const protocol::Player& pl = a->player;
            if (pl.id == 0 || pl.member == self || players.count(pl.id)) return;
            players[pl.id] = PlayerRecord{pl.id, pl.member, CutName(pl.name)};
            nextPlayer = std::max(nextPlayer, pl.id + 1);
            PushPlayerEvent(EventType::PlayerCreated, pl.id);
        } else if (const auto* r = std::get_if<protocol::PlayerRemove>(&packet)) {
            auto it = players.find(r->id);
            if (it == players.end() || it->second.member == self) return;
            players.erase(it);
            PushPlayerEvent(EventType::PlayerDestroyed, r->id);
        } else if (const auto* c = std::get_if<protocol::CreateReply>(&packet)) {
            auto it = requests.find(c->request);
            if (it == requests.end()) return;
            uint32_t id = c->id;
            if (id && players.count(id)) id = 0;  // an id already in use is no answer
            if (id) {
                players[id] = PlayerRecord{id, self, CutName(it->second)};
                nextPlayer = std::max(nextPlayer, id + 1);
            }
            requests.erase(it);
            replies[c->request] = id;
            cv.notify_all();
        } else if (const auto* ma = std::get_if<protocol::MemberAdd>(&packet)) {
            if (Migrates() && ma->member.id && !members.count(ma->member.id)) {
                members[ma->member.id] = MemberRecord{ma->member.id, ma->member.address};
                nextMember = std::max(nextMember, ma->member.id + 1);
            }
        } else if (const auto* mr = std::get_if<protocol::MemberRemove>(&packet)) {
            if (mr->id != self && mr->id != hostMember) members.erase(mr->id);
        } else if (std::holds_alternative<protocol::Refuse>(packet)) {
            LoseSession();  // the host let this program go
        } else {
            ++stats.malformedPackets;
        }
        (void)reliable;
    }

    // Takes the session's state from a welcome. On a join everything is new; on a rejoin the
    // players this program knew and the new host does not are gone, and the others are new.
    bool TakeWelcome(const protocol::Welcome& w, bool join) {
        if (w.version != protocol::Version || w.member == 0 || w.hostMember == 0 || w.member == w.hostMember)
            return false;
        if (w.maxPlayers < 1 || w.maxPlayers > MaxPlayers) return false;
        std::map<uint32_t, PlayerRecord> list;
        for (const protocol::Player& p : w.players) {
            if (p.id == 0 || list.count(p.id)) return false;
            list[p.id] = PlayerRecord{p.id, p.member, CutName(p.name)};
        }
        if (join) {
            auto own = list.find(w.player);
            if (w.player == 0 || own == list.end() || own->second.member != w.member) return false;
            for (const auto& [id, p] : list)
                if (p.member == w.member && id != w.player) return false;
            info.name = CutName(w.sessionName);
            info.maxPlayers = w.maxPlayers;
            info.flags = w.flags;
            self = w.member;
            players = std::move(list);
        } else {
            for (auto it = players.begin(); it != players.end();) {
                if (it->second.member != self && !list.count(it->first)) {
                    const uint32_t gone = it->first;
                    it = players.erase(it);
                    PushPlayerEvent(EventType::PlayerDestroyed, gone);
                } else {
                    ++it;
                }
            }
            for (auto& [id, p] : list) {
                if (players.count(id) || p.member == self) continue;
                players[id] = p;
                PushPlayerEvent(EventType::PlayerCreated, id);
            }
        }
        hostMember = w.hostMember;
        nextPlayer = std::max(nextPlayer, w.nextPlayer);
        nextMember = std::max(nextMember, w.nextMember);
        members.clear();
        for (const protocol::Member& mem : w.members)
            if (mem.id) members[mem.id] = MemberRecord{mem.id, mem.address};
        members[self].id = self;
        members[hostMember].id = hostMember;
        for (const auto& [id, p] : players) nextPlayer = std::max(nextPlayer, id + 1);
        return true;
    }

    void LoseSession() {
        if (role == Role::Lost || role == Role::Leaving) return;
        role = Role::Lost;
        if (hostPeer) {
            delete static_cast<PeerState*>(hostPeer->data);
            hostPeer->data = nullptr;
            enet_peer_disconnect_now(hostPeer, 0);
            hostPeer = nullptr;
        }
        Event e;
        e.type = EventType::SessionLost;
        Push(std::move(e));
    }

    // The connection to the host is gone: without migration the session is lost; with it the
    // host's players leave and the member that joined first after it takes over.
    void OnHostGone() {
        if (role == Role::Joining) {
            joinDone = true;
            cv.notify_all();
            return;
        }
        if (role != Role::Client && role != Role::Rejoining) return;
        if (!Migrates()) return LoseSession();
        const uint32_t gone = hostMember;
        for (auto it = players.begin(); it != players.end();) {
            if (it->second.member == gone) {
                const uint32_t pid = it->first;
                it = players.erase(it);
                PushPlayerEvent(EventType::PlayerDestroyed, pid);
            } else {
                ++it;
            }
        }
        members.erase(gone);
        if (members.empty() || !members.count(self)) return LoseSession();
        // The member that joined first among those that hold players takes over: every member
        // sees the same players, while a member whose players are all gone is not known to those
        // that joined after (a welcome lists only members with players). With no players left,
        // the member that joined first.
        uint32_t elect = members.begin()->first;
        for (const auto& [id, rec] : members)
            if (HoldsPlayers(id)) {
                elect = id;
                break;
            }
        if (elect == self) return BecomeHost();
        hostMember = elect;
        hostPeer = Connect(members[elect].address);
        if (!hostPeer) return LoseSession();
        role = Role::Rejoining;
        if (!rejoinDeadline) rejoinDeadline = NowMs() + RejoinWindowMs();
    }

    void BecomeHost() {
        role = Role::Host;
        hostMember = self;
        rejoinDeadline = 0;
        toHostHeld.clear();
        toHostHeldBytes = 0;
        for (auto& [id, rec] : members) {
            if (id == self) continue;
            rec.peer = nullptr;
            rec.awaitingRejoin = true;
        }
        hostRejoinPending = members.size() > 1;
        hostRejoinDeadline = NowMs() + RejoinWindowMs();
        Event e;
        e.type = EventType::HostChanged;
        Push(std::move(e));
        for (size_t i = 0; i < host->peerCount; ++i) {
            ENetPeer* p = &host->peers[i];
            auto* ps = static_cast<PeerState*>(p->data);
            if (p->state == ENET_PEER_STATE_CONNECTED && ps && ps->pendingRejoin) {
                const protocol::Rejoin r = *ps->pendingRejoin;
                HandleRejoin(p, *ps, r);
            }
        }
    }

    void Housekeeping(uint32_t now) {
        if (role == Role::Leaving) return;
        for (size_t i = 0; i < host->peerCount; ++i) {
            ENetPeer* p = &host->peers[i];
            PeerState* ps = Unsettled(p);
            if (ps && !ps->playerless && int32_t(now - ps->deadline) >= 0) LetUnsettledGo(p, ps);
        }
        for (auto d = dismissed.begin(); d != dismissed.end();) {
            const bool same =
                d->peer->connectID == d->connectId && d->peer->state != ENET_PEER_STATE_DISCONNECTED;
            if (!same || int32_t(now - d->deadline) >= 0) {
                if (same) enet_peer_reset(d->peer);
                d = dismissed.erase(d);
            } else {
                ++d;
            }
        }
        if (role == Role::Rejoining && rejoinDeadline && int32_t(now - rejoinDeadline) >= 0) LoseSession();
        if (role == Role::Host && hostRejoinPending && int32_t(now - hostRejoinDeadline) >= 0) {
            hostRejoinPending = false;
            std::vector<uint32_t> missing;
            for (const auto& [id, rec] : members)
                if (rec.awaitingRejoin) missing.push_back(id);
            for (uint32_t id : missing) MemberGone(id);
        }
    }
};

// ---- The session's face --------------------------------------------------------------------

Session::Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Session::~Session() = default;

std::unique_ptr<Session> Session::Host(const Guid& app, const std::string& name, int maxPlayers,
                                       uint32_t flags, const Settings& settings, MessageCheck check) {
    auto impl = std::make_unique<Impl>();
    impl->app = app;
    impl->settings = settings;
    impl->check = check;
    impl->info.instance = RandomGuid();
    impl->info.name = CutName(name);
    impl->info.maxPlayers = std::clamp(maxPlayers, 1, MaxPlayers);
    impl->info.flags = flags;
    if (!settings.bindValid) return nullptr;
    Address at = settings.bind;
    at.port = settings.port;
    if (!impl->MakeHost(at, impl->info.maxPlayers)) return nullptr;
    impl->info.host.port = impl->host->address.port;
    impl->role = Role::Host;
    impl->self = impl->nextMember++;
    impl->hostMember = impl->self;
    impl->members[impl->self].id = impl->self;
    impl->Start();
    return std::unique_ptr<Session>(new Session(std::move(impl)));
}

std::unique_ptr<Session> Session::Join(const Guid& app, const SessionInfo& target,
                                       const std::string& playerName, const Settings& settings,
                                       MessageCheck check, JoinStatus* status, uint32_t* player) {
    JoinStatus ignored;
    uint32_t none;
    if (!status) status = &ignored;
    if (!player) player = &none;
    *status = JoinStatus::Failed;
    *player = 0;
    auto impl = std::make_unique<Impl>();
    impl->app = app;
    impl->settings = settings;
    impl->check = check;
    impl->info = target;
    impl->joinName = CutName(playerName);
    // A client hosts nothing until a migration may make it the host: then it takes rejoins of up to
    // every player's program.
    if (!impl->MakeHost(Address{}, MaxPlayers)) return nullptr;
    {
        std::lock_guard lock(impl->m);
        impl->hostPeer = impl->Connect(target.host);
        if (!impl->hostPeer) return nullptr;
    }
    impl->Start();
    Impl& s = *impl;
    {
        std::unique_lock lock(s.m);
        s.cv.wait_for(lock, std::chrono::milliseconds(settings.joinWaitMs), [&] { return s.joinDone; });
        *status = s.joinDone ? s.joinStatus : JoinStatus::NoAnswer;
        if (*status != JoinStatus::Joined) return nullptr;  // leaving tears the attempt down
        *player = s.joinPlayer;
        s.info.host = target.host;
    }
    return std::unique_ptr<Session>(new Session(std::move(impl)));
}

uint32_t Session::CreatePlayer(const std::string& name) {
    Impl& s = *impl_;
    std::unique_lock lock(s.m);
    if (s.role == Role::Host) {
        if (int(s.players.size()) >= s.info.maxPlayers) return 0;
        const uint32_t id = s.AddPlayer(s.self, name);
        s.ToMembers(AddOf(s.players[id]), s.self, s.self);
        enet_host_flush(s.host);
        return id;
    }
    if (s.role != Role::Client) return 0;
    const uint32_t request = s.nextRequest++;
    s.requests[request] = CutName(name);
    s.Send(s.hostPeer, protocol::CreatePlayer{request, CutName(name)});
    enet_host_flush(s.host);
    s.cv.wait_for(lock, std::chrono::milliseconds(RequestWaitMs),
                  [&] { return s.replies.count(request) || s.role == Role::Lost; });
    s.requests.erase(request);
    auto it = s.replies.find(request);
    if (it == s.replies.end()) return 0;
    const uint32_t id = it->second;
    s.replies.erase(it);
    return id;
}

bool Session::DestroyPlayer(uint32_t id) {
    Impl& s = *impl_;
    std::lock_guard lock(s.m);
    auto it = s.players.find(id);
    if (it == s.players.end() || it->second.member != s.self) return false;
    if (s.role != Role::Host && s.role != Role::Client && s.role != Role::Rejoining) return false;
    s.players.erase(it);
    if (s.role == Role::Host)
        s.ToMembers(protocol::PlayerRemove{id}, s.self, s.self);
    else
        s.ToHost(protocol::Encode(protocol::DestroyPlayer{id}), true);
    enet_host_flush(s.host);
    return true;
}

std::vector<PlayerInfo> Session::Players() const {
    const Impl& s = *impl_;
    std::lock_guard lock(s.m);
    std::vector<PlayerInfo> list;
    for (const auto& [id, p] : s.players) list.push_back({id, p.name, p.member == s.self});
    return list;
}

bool Session::IsHost() const {
    std::lock_guard lock(impl_->m);
    return impl_->role == Role::Host;
}

bool Session::Alive() const {
    std::lock_guard lock(impl_->m);
    return impl_->role != Role::Lost && impl_->role != Role::Leaving;
}

const SessionInfo& Session::Info() const { return impl_->info; }

bool Session::Send(uint32_t from, uint32_t to, const uint8_t* body, size_t size, bool guaranteed) {
    if (size > MaxMessageBytes || (size && !body)) return false;
    Impl& s = *impl_;
    std::lock_guard lock(s.m);
    if (s.role != Role::Host && s.role != Role::Client && s.role != Role::Rejoining) return false;
    auto f = s.players.find(from);
    if (f == s.players.end() || f->second.member != s.self) return false;
    if (to == 0) {
        if (s.role == Role::Host) {
            s.Route(s.self, from, 0, body, size, guaranteed);
        } else {
            for (const auto& [id, p] : s.players)
                if (p.member == s.self && id != from) s.DeliverLocal(from, id, body, size, s.self);
            s.ToHost(s.DataBytes(from, 0, body, size), guaranteed);
        }
    } else {
        auto t = s.players.find(to);
        if (t == s.players.end()) return false;
        if (t->second.member == s.self)
            s.DeliverLocal(from, to, body, size, s.self);
        else if (s.role == Role::Host)
            s.Route(s.self, from, to, body, size, guaranteed);
        else
            s.ToHost(s.DataBytes(from, to, body, size), guaranteed);
    }
    enet_host_flush(s.host);
    return true;
}

std::optional<EventType> Session::PeekType() const {
    std::lock_guard lock(impl_->m);
    if (impl_->inbox.empty()) return std::nullopt;
    return impl_->inbox.front().type;
}

std::optional<Event> Session::Pop() {
    std::lock_guard lock(impl_->m);
    if (impl_->inbox.empty()) return std::nullopt;
    Event e = std::move(impl_->inbox.front());
    impl_->inbox.pop_front();
    if (e.type == EventType::Message) --impl_->inboxMessages;
    return e;
}

size_t Session::WaitingMessages() const {
    std::lock_guard lock(impl_->m);
    return impl_->inboxMessages;
}

Stats Session::GetStats() const {
    std::lock_guard lock(impl_->m);
    return impl_->stats;
}

}  // namespace korvo::net
