// A hostile peer against a session hosted here: a raw ENet peer of this test that speaks the
// session protocol by hand. Nothing it sends may crash the host, reach the queue wrongly or stop
// the session for the honest peer program; past the waiting cap it is let go.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "multiplayer/multiplayer_fixture.h"
#include "platform/net/protocol.h"

namespace korvo::multiplayer {
namespace {

using test::Answer;
using test::MultiplayerTest;
using test::Peer;
namespace protocol = net::protocol;

// How long a wait for what the host does at once (a connection taken, a welcome, a member let
// go) may take: the wait ends as soon as it happens, so only a fault, or a machine far busier than
// any the tests run on, uses it whole.
constexpr int HostWaitMs = 15000;

std::vector<uint8_t> Body(int32_t type, int32_t length, size_t payload, uint8_t fill = 0) {
    std::vector<uint8_t> b(8 + payload, fill);
    std::memcpy(b.data(), &type, 4);
    std::memcpy(b.data() + 4, &length, 4);
    return b;
}

std::vector<uint8_t> DataPacket(uint32_t from, uint32_t to, const std::vector<uint8_t>& body) {
    return protocol::Encode(protocol::Data{from, to, body.data(), body.size()});
}

// A peer of raw ENet, serviced by the test's own thread.
class RawPeer {
  public:
    explicit RawPeer(uint16_t port) {
        enet_initialize();
        host_ = enet_host_create(nullptr, 1, 1, 0, 0);
        if (!host_) return;
        host_->maximumPacketSize = 64u << 20;
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        peer_ = enet_host_connect(host_, &a, 1, 0);
        ENetEvent e;
        for (int i = 0; i < 300 && !connected_; ++i)
            if (enet_host_service(host_, &e, 10) > 0 && e.type == ENET_EVENT_TYPE_CONNECT) connected_ = true;
    }
    ~RawPeer() {
        if (host_) enet_host_destroy(host_);
    }
    bool connected() const { return connected_; }

    void Send(const std::vector<uint8_t>& bytes, bool reliable = true) {
        ENetPacket* p =
            enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        enet_peer_send(peer_, 0, p);
        enet_host_flush(host_);
    }
    // Services until a packet arrives (decoded) or `ms` pass; sets gone() on a disconnect.
    std::optional<protocol::Packet> Receive(int ms) {
        ENetEvent e;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (enet_host_service(host_, &e, 5) <= 0) continue;
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                gone_ = true;
                return std::nullopt;
            }
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                auto p = protocol::Decode(e.packet->data, e.packet->dataLength);
                enet_packet_destroy(e.packet);
                return p;
            }
        }
        return std::nullopt;
    }
    // Sends `bytes` over and over, reliably, until the other side lets this peer go or `limit`
    // bytes have gone out.
    size_t Flood(const std::vector<uint8_t>& bytes, size_t limit, int ms) {
        size_t sent = 0;
        ENetEvent e;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!gone_ && sent < limit && std::chrono::steady_clock::now() < end) {
            // In batches, so that small packets share datagrams.
            for (int batch = 0; batch < 512 && sent < limit && peer_->state == ENET_PEER_STATE_CONNECTED &&
                                enet_list_size(&peer_->outgoingCommands) < 2000;
                 ++batch) {
                enet_peer_send(peer_, 0,
                               enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
                sent += bytes.size();
            }
            enet_host_flush(host_);
            while (enet_host_service(host_, &e, 1) > 0) {
                if (e.type == ENET_EVENT_TYPE_DISCONNECT) gone_ = true;
                if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
            }
        }
        return sent;
    }
    bool gone() const { return gone_; }

  private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    bool connected_ = false, gone_ = false;
};

// Many raw ENet peers from one loopback address (another than the host's, 127.0.0.2, unless told),
// serviced by the test's thread: what a host sees of a crowd of connections from one machine.
class RawCrowd {
  public:
    explicit RawCrowd(size_t peers, const char* address = "127.0.0.2") {
        enet_initialize();
        ENetAddress from{};
        enet_address_set_host_ip(&from, address);
        host_ = enet_host_create(&from, peers, 1, 0, 0);
    }
    ~RawCrowd() {
        if (host_) enet_host_destroy(host_);
    }
    bool ok() const { return host_ != nullptr; }
    ENetPeer* Connect(uint16_t port) {
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        ENetPeer* peer = enet_host_connect(host_, &a, 1, 0);
        inbox.erase(peer);  // a peer let go before is used again
        return peer;
    }
    // Services for `ms`, or until `until` holds; what arrives is kept per peer.
    void Service(int ms, const std::function<bool()>& until = nullptr) {
        ENetEvent e;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && !(until && until())) {
            if (enet_host_service(host_, &e, 5) <= 0) continue;
            if (e.type == ENET_EVENT_TYPE_CONNECT) ++connects;
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) ++disconnects;
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                if (auto p = protocol::Decode(e.packet->data, e.packet->dataLength))
                    inbox[e.peer].push_back(*p);
                enet_packet_destroy(e.packet);
            }
        }
    }
    size_t Connected() const {
        size_t n = 0;
        for (size_t i = 0; i < host_->peerCount; ++i) n += host_->peers[i].state == ENET_PEER_STATE_CONNECTED;
        return n;
    }
    void Send(ENetPeer* peer, const std::vector<uint8_t>& bytes) {
        enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host_);
    }
    // The first packet of that kind the peer received, once it has.
    template <class T>
    std::optional<T> Got(ENetPeer* peer) const {
        auto it = inbox.find(peer);
        if (it == inbox.end()) return std::nullopt;
        for (const auto& p : it->second)
            if (const T* t = std::get_if<T>(&p)) return *t;
        return std::nullopt;
    }

    size_t connects = 0, disconnects = 0;

  private:
    ENetHost* host_ = nullptr;
    std::map<ENetPeer*, std::vector<protocol::Packet>> inbox;
};

class HostileTest : public MultiplayerTest {
  protected:
    protocol::Join JoinFor(const char* name) const {
        protocol::Join j;
        j.app = ApplicationGuid;
        j.session = Module().session->Info().instance;
        j.name = name;
        return j;
    }
    // Joins the raw peer as `name` and waits until the host reports its player: the player's id,
    // 0 when no welcome came.
    uint32_t JoinRaw(RawPeer& peer, const char* name) {
        peer.Send(protocol::Encode(JoinFor(name)));
        auto welcome = peer.Receive(3000);
        if (!welcome || !std::holds_alternative<protocol::Welcome>(*welcome)) return 0;
        return PollFor(NetPlayerCreated) > 0 ? std::get<protocol::Welcome>(*welcome).player : 0;
    }
    // The peer program, still in the session, makes a new player, which this program hears of and
    // reaches with `value`.
    void ExpectRespawnReached(Peer& d, int value) {
        EXPECT_EQ(Answer(d.Do("lost")), 0);
        const int again = Answer(d.Do("newplayer d2"));
        EXPECT_GT(again, 0);
        const int second = PollFor(NetPlayerCreated, again > 0 ? 8000 : 0);
        EXPECT_GT(second, 0);
        if (second > 0) {
            SendNetMessageInteger(second, value);
            EXPECT_NE(d.Do("next 5000").find(" " + std::to_string(value)), std::string::npos);
        }
        EXPECT_EQ(Answer(d.Do("lost")), 0);
    }
    // Connects a peer of the crowd, joins it and destroys its player, and waits until this program
    // has heard of both: a member without a player, as the host weighs it. Null when it failed.
    ENetPeer* JoinAndGiveBack(RawCrowd& crowd) {
        ENetPeer* p = crowd.Connect(port);
        if (!p) return nullptr;
        crowd.Service(HostWaitMs, [&] { return p->state == ENET_PEER_STATE_CONNECTED; });
        crowd.Send(p, protocol::Encode(JoinFor("joiner")));
        crowd.Service(HostWaitMs, [&] { return crowd.Got<protocol::Welcome>(p).has_value(); });
        const auto w = crowd.Got<protocol::Welcome>(p);
        if (!w || PollFor(NetPlayerCreated) <= 0) return nullptr;
        crowd.Send(p, protocol::Encode(protocol::DestroyPlayer{w->player}));
        return PollFor(NetPlayerDestroyed) > 0 ? p : nullptr;
    }
};

TEST_F(HostileTest, ForgedAndMalformedTrafficIsDroppedAndTheSessionGoesOn) {
    CreateNetGame("fort", "host", 8);
    Peer honest;
    ASSERT_EQ(Answer(honest.Do("join 1 honest")), 1);
    const int h = PollFor(NetPlayerCreated);
    ASSERT_GT(h, 0);
    const uint32_t honestId = Module().playerTable[h];

    // A stranger may not talk before it joins, nor join another application or session.
    RawPeer evil(port), lost(port);
    ASSERT_TRUE(evil.connected());
    ASSERT_TRUE(lost.connected());
    evil.Send(DataPacket(honestId, 1, Body(1, 4, 4)));
    protocol::Join wrong = JoinFor("x");
    wrong.app.bytes[0] ^= 1;
    lost.Send(protocol::Encode(wrong));
    auto refused = lost.Receive(3000);
    ASSERT_TRUE(refused && std::holds_alternative<protocol::Refuse>(*refused));

    evil.Send(protocol::Encode(JoinFor(std::string(300, 'n').c_str())));
    auto welcome = evil.Receive(3000);
    ASSERT_TRUE(welcome && std::holds_alternative<protocol::Welcome>(*welcome));
    const uint32_t me = std::get<protocol::Welcome>(*welcome).player;
    const int e = PollFor(NetPlayerCreated);
    ASSERT_GT(e, 0);
    ListNetPlayers();
    for (int i = 0; i < Count(); ++i) {
        if (Row(i).values[0] == e) {
            EXPECT_EQ(std::strlen(Row(i).text), 255u);  // the name is cut
        }
    }

    std::vector<uint8_t> image = Body(5, 20, 20);
    const int32_t header[3] = {65536, 65536, 32};
    std::memcpy(image.data() + 8, header, sizeof header);
    const std::vector<std::vector<uint8_t>> hostile = {
        DataPacket(me, 1, Body(4, 101, 100)),           // length above the bytes delivered
        DataPacket(me, 1, Body(4, -5, 0)),              // negative length
        DataPacket(me, 1, Body(0, 4, 4)),               // type 0
        DataPacket(me, 1, Body(9, 4, 4)),               // type 9
        DataPacket(me, 1, Body(1, 5, 5)),               // an integer of five bytes
        DataPacket(me, 1, std::vector<uint8_t>(7, 1)),  // under 8 bytes
        DataPacket(honestId, 1, Body(1, 4, 4)),         // as another program's player
        DataPacket(4242, 1, Body(1, 4, 4)),             // as an invented player
        DataPacket(me, 999, Body(1, 4, 4)),             // to no one
        protocol::Encode(protocol::DestroyPlayer{honestId}),
        protocol::Encode(protocol::PlayerAdd{{77, 1, "fake"}}),
        {0xFF, 1, 2, 3},
        {uint8_t(protocol::Kind::Welcome), 1},
        DataPacket(me, 1, image),  // a well-formed body: queued, and checked when converted
        DataPacket(me, 1, Body(1, 4, 4, 7)),
    };
    for (const auto& bytes : hostile) evil.Send(bytes);
    evil.Send(DataPacket(me, 1, Body(3, 3, 3, 'a')), false);

    // What arrives: the image header, the integer and the text, and nothing else.
    ASSERT_TRUE(NextMessage());
    EXPECT_EQ(CurrentNetMessageType(), 5);
    EXPECT_EQ(NetMessagePlayerFrom(), e);
    EXPECT_EQ(Module().current.payload.size(), 20u);
    // The header promises 16 GiB of pixels in 8 bytes: the checked conversion refuses it.
    record = 0;
    MakeImageFromNetMessage(1);
    EXPECT_EQ(record, 5105);
    EXPECT_EQ(memblock::GetMemblockSize(ScratchMemblock), 20);
    ASSERT_TRUE(NextMessage());
    EXPECT_EQ(CurrentNetMessageType(), 1);
    EXPECT_EQ(NetMessageInteger(), 0x07070707);
    ASSERT_TRUE(NextMessage());
    EXPECT_EQ(CurrentNetMessageType(), 3);
    char* text = NetMessageString();
    EXPECT_STREQ(text, "aaa");  // no NUL: the text ends with the payload
    AllocateBlock(reinterpret_cast<void**>(&text), 0);
    GetNetMessage();
    EXPECT_EQ(CurrentNetMessageType(), 0);
    EXPECT_EQ(NetPlayerCreated(), 0);    // no invented player got an index
    EXPECT_EQ(NetPlayerDestroyed(), 0);  // the honest player is still there

    const net::Stats stats = Module().session->GetStats();
    EXPECT_GE(stats.strangerPackets, 1u);
    EXPECT_GE(stats.badMessages, 6u);
    EXPECT_GE(stats.spoofedMessages, 3u);
    EXPECT_GE(stats.undeliverable, 1u);
    EXPECT_GE(stats.malformedPackets, 3u);
    EXPECT_EQ(stats.refusedJoins, 1u);

    honest.Do("int 0 3");
    ASSERT_TRUE(NextMessage());
    EXPECT_EQ(NetMessagePlayerFrom(), h);
    EXPECT_EQ(NetMessageInteger(), 3);
}

TEST_F(HostileTest, AFloodPastTheWaitingCapLetsThePeerGo) {
    CreateNetGame("fort", "host", 8);
    Peer honest;
    ASSERT_EQ(Answer(honest.Do("join 1 honest")), 1);
    const int h = PollFor(NetPlayerCreated);
    ASSERT_GT(h, 0);
    RawPeer evil(port);
    ASSERT_TRUE(evil.connected());
    const uint32_t me = JoinRaw(evil, "flood");
    ASSERT_GT(me, 0u);
    const int e = NetPlayerIndexOf(me);
    EXPECT_GT(Answer(honest.Do("wait created 5000")), 0);

    // This program takes nothing while the flood comes in.
    const size_t block = size_t(1) << 20;
    const size_t sent =
        evil.Flood(DataPacket(me, 1, Body(4, int32_t(block), block, 0x33)), 3 * net::MaxWaitingBytes, 60000);
    EXPECT_TRUE(evil.gone()) << sent;
    EXPECT_GT(sent, net::MaxWaitingBytes);
    EXPECT_EQ(Module().session->GetStats().evictedPeers, 1u);

    // The others see it leave; what arrived before the cap is there to take; the session goes on.
    EXPECT_EQ(PollFor(NetPlayerDestroyed), e);
    EXPECT_GT(Answer(honest.Do("wait destroyed 10000")), 0);
    int taken = 0;
    for (GetNetMessage(); CurrentNetMessageType() == 4; GetNetMessage()) ++taken;
    EXPECT_GT(taken, 0);
    EXPECT_LE(size_t(taken) * block, net::MaxWaitingBytes);
    honest.Do("int 0 4");
    ASSERT_TRUE(NextMessage());
    EXPECT_EQ(NetMessageInteger(), 4);
}

TEST_F(HostileTest, SilentConnectionsFromOneAddressCannotLockAJoinOut) {
    // The host's timers stand still, so none of the silent connections reaches its 2 s: only the
    // limit lets them go, however long the crowd takes to connect and hear of it on a busy machine.
    std::optional<test::ShiftedClock> clock(std::in_place, true);
    CreateNetGame("fort", "host", 8);
    RawCrowd crowd(300);
    ASSERT_TRUE(crowd.ok());
    for (int i = 0; i < 300; ++i) ASSERT_NE(crowd.Connect(port), nullptr);
    crowd.Service(1500, [&] { return crowd.connects >= 300; });
    // However many got through, only a few are kept at once, and an honest join is let in. The
    // host's letting go of the oldest takes a trip to reach the crowd; a host without the limit
    // would keep every one of them while its clock stands still.
    crowd.Service(10000, [&] { return crowd.Connected() <= 8; });
    EXPECT_LE(crowd.Connected(), 8u);
    Peer honest;
    EXPECT_EQ(Answer(honest.Do("join 1 honest")), 1);
    EXPECT_GT(PollFor(NetPlayerCreated), 0);
    // With the clock running again, the silent ones do not stay past their 2 s.
    clock.reset();
    crowd.Service(10000, [&] { return crowd.Connected() == 0; });
    EXPECT_EQ(crowd.Connected(), 0u);
    EXPECT_GE(Module().session->GetStats().droppedStrangers, crowd.connects);
    honest.Do("int 0 5");
    ASSERT_TRUE(NextMessage());
    EXPECT_EQ(NetMessageInteger(), 5);
}

TEST_F(HostileTest, MembersWithoutAPlayerAreKeptWithinTheLimitsAndTheSeatsStayForPlayers) {
    // Members that join and destroy their only player, over and over, from one address: the first
    // eight are kept, each one past them is told it is let go, and the session still seats as many
    // players as its maximum. The eight kept stay, however long they take to make a player.
    test::ShiftedClock clock;  // the host's timers
    CreateNetGame("fort", "host", 4, 1);
    RawCrowd crowd(64);
    ASSERT_TRUE(crowd.ok());
    constexpr int Cyclers = 40;
    std::vector<ENetPeer*> cyclers;
    for (int i = 0; i < Cyclers; ++i) {
        cyclers.push_back(JoinAndGiveBack(crowd));
        ASSERT_NE(cyclers.back(), nullptr) << i;
    }
    crowd.Service(HostWaitMs, [&] { return crowd.Connected() <= 8; });
    EXPECT_EQ(crowd.Connected(), 8u);
    EXPECT_EQ(Module().session->GetStats().droppedStrangers, size_t(Cyclers - 8));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(cyclers[i]->state, ENET_PEER_STATE_CONNECTED) << i;
        EXPECT_FALSE(crowd.Got<protocol::Refuse>(cyclers[i])) << i;
    }
    // Every player seat but the host's is free for honest programs.
    Peer a, b, c;
    EXPECT_EQ(Answer(a.Do("join 1 a")), 1);
    EXPECT_EQ(Answer(b.Do("join 1 b")), 1);
    EXPECT_EQ(Answer(c.Do("join 1 c")), 1);
    ListNetPlayers();
    EXPECT_EQ(Count(), 4);
    clock.Advance(60000);
    crowd.Service(500);
    EXPECT_EQ(crowd.Connected(), 8u);
    EXPECT_EQ(Module().session->GetStats().droppedStrangers, size_t(Cyclers - 8));
}

TEST_F(HostileTest, AMemberWaitingToRespawnKeepsHerPlaceUnderACrowdOfJoinersWithoutPlayers) {
    // A program whose only player is gone waits to make another while others join in turn, each
    // destroying its player at once (what a Join packet costs). Past a limit the newest goes, so
    // she keeps her place, from however many addresses they come, and those who go are the last
    // to come.
    struct Case {
        const char* what;
        int addresses;  // 0: her own address (127.0.0.1); else 127.0.0.2 and on
        int perAddress;
        size_t kept;  // the joiners still in the session at the end
    };
    const Case cases[] = {
        {"8 from her own address", 0, 8, 7},
        {"32 from 32 addresses", 32, 1, 31},
        {"4 from each of 10 addresses", 10, 4, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CreateNetGame("respawn", "host", 4);
        ASSERT_EQ(NetGameExists(), 1);
        {
            Peer d;
            ASSERT_GT(JoinThenDestroyOwnPlayer(d), 0);
            std::vector<std::unique_ptr<RawCrowd>> crowds;
            std::vector<std::pair<RawCrowd*, ENetPeer*>> joiners;  // in the order they came
            for (int a = 0; a < std::max(c.addresses, 1); ++a) {
                const std::string from = c.addresses ? "127.0.0." + std::to_string(2 + a) : "127.0.0.1";
                crowds.push_back(std::make_unique<RawCrowd>(size_t(c.perAddress), from.c_str()));
                ASSERT_TRUE(crowds.back()->ok()) << from;
            }
            for (int round = 0; round < c.perAddress; ++round)
                for (auto& crowd : crowds) {
                    ENetPeer* p = JoinAndGiveBack(*crowd);
                    ASSERT_NE(p, nullptr) << joiners.size();
                    joiners.emplace_back(crowd.get(), p);
                }
            const auto connected = [&] {
                size_t n = 0;
                for (const auto& crowd : crowds) n += crowd->Connected();
                return n;
            };
            const auto serviceAll = [&](int ms, const std::function<bool()>& until) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
                while (std::chrono::steady_clock::now() < end && !(until && until()))
                    for (auto& crowd : crowds) crowd->Service(1);
            };
            serviceAll(HostWaitMs, [&] { return connected() <= c.kept; });
            EXPECT_EQ(connected(), c.kept);
            for (size_t i = 0; i < joiners.size(); ++i) {
                const auto [crowd, p] = joiners[i];
                EXPECT_EQ(crowd->Got<protocol::Refuse>(p).has_value(), i >= c.kept) << i;
            }

            // She is still in the session and makes her new player, which is reached.
            ExpectRespawnReached(d, 23);
        }
        CloseNetGame();
    }
}

TEST_F(HostileTest, SilentStrangersNeverPushOutAMemberWaitingToRespawn) {
    // A program whose only player is gone waits to make another while bursts of connections that
    // never join come in, with the host's clock running: strangers are kept within their own
    // limits, and however many come, from its address or from others, the member keeps its place.
    struct Case {
        const char* what;
        std::vector<const char*> from;  // eight silent connections from each, at every burst
        int bursts;                     // one every 1.5 s
    };
    const Case cases[] = {
        {"40 from five other addresses",
         {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"},
         1},
        {"8 from the member's own address", {"127.0.0.1"}, 1},
        {"both, renewed every 1.5 s for 6 s",
         {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"},
         5},
    };
    constexpr int PerAddress = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CreateNetGame("respawn", "host", 4);
        ASSERT_EQ(NetGameExists(), 1);
        {
            Peer d;
            const int first = JoinThenDestroyOwnPlayer(d);
            ASSERT_GT(first, 0);

            std::vector<std::unique_ptr<RawCrowd>> crowds;
            for (const char* a : c.from) {
                crowds.push_back(std::make_unique<RawCrowd>(size_t(PerAddress * c.bursts), a));
                ASSERT_TRUE(crowds.back()->ok()) << a;
            }
            auto connects = [&] {
                size_t n = 0;
                for (const auto& crowd : crowds) n += crowd->connects;
                return n;
            };
            auto serviceAll = [&](int ms, const std::function<bool()>& until) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
                while (std::chrono::steady_clock::now() < end && !(until && until()))
                    for (auto& crowd : crowds) crowd->Service(1);
            };
            for (int burst = 0; burst < c.bursts; ++burst) {
                const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
                for (auto& crowd : crowds)
                    for (int i = 0; i < PerAddress; ++i) ASSERT_NE(crowd->Connect(port), nullptr);
                if (burst == 0) {
                    // The whole first burst reaches the host before anything else is looked at.
                    const size_t all = crowds.size() * PerAddress;
                    serviceAll(10000, [&] { return connects() >= all; });
                    ASSERT_GE(connects(), all);
                }
                if (burst + 1 < c.bursts)
                    serviceAll(int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       next - std::chrono::steady_clock::now())
                                       .count()),
                               nullptr);
            }
            // The last burst connects too before the member is looked at.
            const size_t total = crowds.size() * PerAddress * size_t(c.bursts);
            serviceAll(10000, [&] { return connects() >= total; });

            // The member is still in the session and makes its new player, which is reached.
            ExpectRespawnReached(d, 22);
        }
        CloseNetGame();
    }
}

TEST_F(HostileTest, AProgramLetGoByTheLimitsLearnsIt) {
    // Eight members without a player from one address wait to respawn; a ninth program from it
    // that destroys its only player is the newest past the limit of its address: it is let go and
    // knows it (it does not take the host for gone and itself for the next host), while the
    // eight, who came before, stay.
    CreateNetGame("fort", "host", 16, 1);
    RawCrowd crowd(8, "127.0.0.1");
    ASSERT_TRUE(crowd.ok());
    std::vector<ENetPeer*> before;
    for (int i = 0; i < 8; ++i) {
        before.push_back(JoinAndGiveBack(crowd));
        ASSERT_NE(before.back(), nullptr) << i;
    }
    Peer e;
    ASSERT_GT(JoinThenDestroyOwnPlayer(e), 0);
    EXPECT_EQ(Answer(e.Do("wait lost 10000")), 1);
    EXPECT_EQ(Answer(e.Do("hosting")), 0);  // it did not take itself for the next host
    crowd.Service(500);
    EXPECT_EQ(crowd.Connected(), 8u);
    for (ENetPeer* p : before) EXPECT_FALSE(crowd.Got<protocol::Refuse>(p));
}

TEST_F(HostileTest, TinyMessagesAreChargedWhatTheyCostTheHost) {
    // Twelve-byte messages each cost the host far more than their bytes: the cap counts that, so
    // it lets the flood go with no more messages waiting than the cap allows at that charge.
    CreateNetGame("fort", "host", 8);
    RawPeer evil(port);
    ASSERT_TRUE(evil.connected());
    const uint32_t me = JoinRaw(evil, "tiny");
    ASSERT_GT(me, 0u);
    const std::vector<uint8_t> tiny = DataPacket(me, 1, Body(1, 4, 4, 9));
    const size_t most = net::MaxWaitingBytes / net::WaitingCharge(12);
    const size_t sent = evil.Flood(tiny, 3 * most * tiny.size(), 120000);
    EXPECT_TRUE(evil.gone()) << sent / tiny.size();
    EXPECT_EQ(Module().session->GetStats().evictedPeers, 1u);
    const size_t waiting = Module().session->WaitingMessages();
    EXPECT_GT(waiting, 0u);
    EXPECT_LE(waiting, most);
}

TEST_F(HostileTest, ABindAddressThatIsNoAddressHostsNothing) {
    setenv("KORVO_NET_BIND", "every interface", 1);
    CreateNetGame("fort", "host", 8);
    unsetenv("KORVO_NET_BIND");
    EXPECT_EQ(NetGameExists(), 0);
    EXPECT_TRUE(test::Warned(8504));
    setenv("KORVO_NET_BIND", "127.0.0.1", 1);
    CreateNetGame("fort", "host", 8);
    unsetenv("KORVO_NET_BIND");
    EXPECT_EQ(NetGameExists(), 1);
    Peer honest;
    EXPECT_EQ(Answer(honest.Do("connect 127.0.0.1")), 1);
    EXPECT_EQ(Answer(honest.Do("join 1 honest")), 1);
}

}  // namespace
}  // namespace korvo::multiplayer
