// The session protocol's codec: every packet survives its round trip, and the decoder refuses
// truncations, counts past the bytes, trailing bytes and overlong names; discovery datagrams of
// another application or version go unanswered, answers stay within three queries and are
// rationed per address; a host binds where it is told; a hostile host's welcome fails the join.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/net/net_fixture.h"
#include "platform/net/protocol.h"

namespace korvo::net {
namespace {

using test::FreeUdpPort;
using test::LoopbackSettings;

const Guid App{{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6}};

protocol::Welcome SampleWelcome() {
    protocol::Welcome w;
    w.member = 3;
    w.player = 5;
    w.flags = MigrateHost;
    w.maxPlayers = 8;
    w.hostMember = 1;
    w.nextPlayer = 6;
    w.nextMember = 4;
    w.sessionName = "arena";
    w.members = {{1, {{0, 0, 0, 0}, 0}}, {3, {{10, 0, 0, 3}, 4000}}};
    w.players = {{1, 1, "host"}, {5, 3, "me"}};
    return w;
}

TEST(NetProtocol, EveryPacketDecodesAsEncodedAndNoPrefixDecodes) {
    const uint8_t body[] = {1, 0, 0, 0, 4, 0, 0, 0, 9, 9, 9, 9};
    const std::vector<protocol::Packet> packets = {
        protocol::Join{protocol::Version, App, App, "alice"},
        SampleWelcome(),
        protocol::Refuse{protocol::RefuseReason::Full},
        protocol::PlayerAdd{{7, 2, "bob"}},
        protocol::PlayerRemove{7},
        protocol::CreatePlayer{11, "carol"},
        protocol::CreateReply{11, 8},
        protocol::DestroyPlayer{8},
        protocol::MemberAdd{{4, {{127, 0, 0, 1}, 5555}}},
        protocol::MemberRemove{4},
        protocol::Rejoin{protocol::Version, App, App, 3},
    };
    for (const protocol::Packet& p : packets) {
        SCOPED_TRACE(p.index());
        const std::vector<uint8_t> bytes = protocol::Encode(p);
        auto back = protocol::Decode(bytes.data(), bytes.size());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->index(), p.index());
        EXPECT_EQ(protocol::Encode(*back), bytes);
        for (size_t cut = 0; cut < bytes.size(); ++cut)
            EXPECT_FALSE(protocol::Decode(bytes.data(), cut)) << cut;
        std::vector<uint8_t> longer = bytes;
        longer.push_back(0);
        EXPECT_FALSE(protocol::Decode(longer.data(), longer.size()));
    }
    // Data carries its body whatever its length, the empty one too.
    auto d = protocol::Encode(protocol::Data{2, 0, body, sizeof body});
    auto back = protocol::Decode(d.data(), d.size());
    ASSERT_TRUE(back);
    const auto& data = std::get<protocol::Data>(*back);
    EXPECT_EQ(data.from, 2u);
    EXPECT_EQ(data.size, sizeof body);
    EXPECT_EQ(std::memcmp(data.body, body, sizeof body), 0);
    EXPECT_TRUE(protocol::Decode(d.data(), protocol::DataHeaderBytes));
    EXPECT_FALSE(protocol::Decode(d.data(), protocol::DataHeaderBytes - 1));
}

TEST(NetProtocol, CountsLengthsAndKindsAreCheckedAgainstTheBytes) {
    std::vector<uint8_t> w = protocol::Encode(SampleWelcome());
    // The player count sits right after the members; claim far more players than follow.
    const size_t playersAt = w.size() - (2 + (4 + 4 + 2 + 4) + (4 + 4 + 2 + 2));
    w[playersAt] = 0x60;
    w[playersAt + 1] = 0xEA;
    EXPECT_FALSE(protocol::Decode(w.data(), w.size()));

    std::vector<uint8_t> name = protocol::Encode(protocol::PlayerAdd{{7, 2, "bob"}});
    name[9] = 0xFF;  // a name length past the end
    EXPECT_FALSE(protocol::Decode(name.data(), name.size()));

    // A name field of 256 bytes is refused; a NUL inside a name cuts it.
    std::vector<uint8_t> big = {uint8_t(protocol::Kind::CreatePlayer), 1, 0, 0, 0, 0, 1};
    big.resize(big.size() + 256, 'a');
    EXPECT_FALSE(protocol::Decode(big.data(), big.size()));
    std::vector<uint8_t> nul = {uint8_t(protocol::Kind::CreatePlayer), 1, 0, 0, 0, 3, 0, 'a', 0, 'b'};
    auto cut = protocol::Decode(nul.data(), nul.size());
    ASSERT_TRUE(cut);
    EXPECT_EQ(std::get<protocol::CreatePlayer>(*cut).name, "a");

    for (uint8_t kind : {uint8_t(0), uint8_t(13), uint8_t(255)}) EXPECT_FALSE(protocol::Decode(&kind, 1));
    EXPECT_FALSE(protocol::Decode(nullptr, 0));
}

TEST(NetProtocol, DiscoveryDatagramsRoundTripAndRefuseOddSizes) {
    protocol::Query q;
    q.app = App;
    auto qb = protocol::EncodeQuery(q);
    ASSERT_EQ(qb.size(), protocol::PaddedQueryBytes);
    // The fields alone, or followed by zeros up to the largest query, and nothing else.
    for (size_t size : {protocol::QueryBytes, protocol::PaddedQueryBytes, protocol::MaxQueryBytes}) {
        std::vector<uint8_t> sized = qb;
        sized.resize(size, 0);
        EXPECT_TRUE(protocol::DecodeQuery(sized.data(), sized.size())) << size;
    }
    EXPECT_FALSE(protocol::DecodeQuery(qb.data(), protocol::QueryBytes - 1));
    std::vector<uint8_t> big = qb;
    big.resize(protocol::MaxQueryBytes + 1, 0);
    EXPECT_FALSE(protocol::DecodeQuery(big.data(), big.size()));
    std::vector<uint8_t> dirty = qb;
    dirty[100] = 1;
    EXPECT_FALSE(protocol::DecodeQuery(dirty.data(), dirty.size()));
    protocol::Answer a;
    a.app = App;
    a.name = std::string(255, 'z');
    a.port = 4000;
    auto ab = protocol::EncodeAnswer(a);
    auto back = protocol::DecodeAnswer(ab.data(), ab.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, a.name);
    EXPECT_EQ(back->port, 4000);
    EXPECT_FALSE(protocol::DecodeAnswer(ab.data(), ab.size() - 1));
    EXPECT_FALSE(protocol::DecodeQuery(ab.data(), ab.size()));
    // An answer held to three bare queries keeps 12 bytes of the name.
    auto cut = protocol::EncodeAnswer(a, protocol::AnswerFactor * protocol::QueryBytes);
    EXPECT_EQ(cut.size(), protocol::AnswerFactor * protocol::QueryBytes);
    back = protocol::DecodeAnswer(cut.data(), cut.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, std::string(12, 'z'));
}

// A raw UDP socket on a loopback address of the test's choosing.
class RawSocket {
  public:
    explicit RawSocket(const char* ip) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &a.sin_addr);
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RawSocket() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The sizes of the datagrams that arrive until `ms` pass without one.
    std::vector<size_t> Answers(int ms) const {
        std::vector<size_t> sizes;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, ms) <= 0) return sizes;
            uint8_t buffer[2048];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0 && protocol::DecodeAnswer(buffer, size_t(n))) sizes.push_back(size_t(n));
        }
    }

  private:
    int fd_ = -1;
};

TEST(NetProtocol, DiscoveryAnswersAreSmallAndRationedPerAddress) {
    const uint16_t port = FreeUdpPort();
    const Settings settings = LoopbackSettings(port);
    auto host = Session::Host(App, std::string(255, 'n'), 4, 0, settings, nullptr);
    ASSERT_TRUE(host);
    protocol::Query q;
    q.app = App;
    std::vector<uint8_t> padded = protocol::EncodeQuery(q), bare = padded;
    bare.resize(protocol::QueryBytes);

    // An answer is at most three times its query: the whole name for a padded query, 12 bytes of it
    // for a bare one.
    RawSocket asker("127.0.0.2");
    ASSERT_TRUE(asker.ok());
    asker.SendTo(port, padded);
    asker.SendTo(port, bare);
    auto sizes = asker.Answers(1000);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], protocol::AnswerFixedBytes + 255);
    EXPECT_LE(sizes[0], protocol::AnswerFactor * padded.size());
    EXPECT_EQ(sizes[1], protocol::AnswerFactor * bare.size());

    // A burst from one (perhaps forged) address gets a few answers, not one per query; another
    // address is still answered.
    RawSocket flooder("127.0.0.3");
    ASSERT_TRUE(flooder.ok());
    for (int i = 0; i < 200; ++i) flooder.SendTo(port, bare);
    const size_t answered = flooder.Answers(500).size();
    EXPECT_GE(answered, 1u);
    EXPECT_LE(answered, 40u);
    auto found = FindSessions(App, test::Loopback(port), settings, 2000);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, std::string(255, 'n'));
    const Stats stats = host->GetStats();
    EXPECT_GE(stats.unansweredQueries, 100u);
    // FindSessions asks once more when its first answer is slow in coming.
    EXPECT_LE(stats.answeredQueries + stats.unansweredQueries, 204u);
}

TEST(NetProtocol, AHostListensOnTheBindAddressAlone) {
    const uint16_t port = FreeUdpPort();
    Settings settings = LoopbackSettings(port);
    settings.bind = Address{{127, 0, 0, 1}, 0};
    auto host = Session::Host(App, "bound", 4, 0, settings, nullptr);
    ASSERT_TRUE(host);
    EXPECT_EQ(FindSessions(App, Address{{127, 0, 0, 1}, port}, settings, 2000).size(), 1u);
    EXPECT_TRUE(FindSessions(App, Address{{127, 0, 0, 2}, port}, settings, 300).empty());
    host.reset();
    // By default every interface.
    settings.bind = Address{};
    host = Session::Host(App, "everywhere", 4, 0, settings, nullptr);
    ASSERT_TRUE(host);
    EXPECT_EQ(FindSessions(App, Address{{127, 0, 0, 2}, port}, settings, 2000).size(), 1u);
    host.reset();

    // The setting: an IPv4 address; anything else hosts nothing.
    setenv("KORVO_NET_BIND", "127.0.0.1", 1);
    EXPECT_TRUE(CurrentSettings().bindValid);
    EXPECT_EQ(CurrentSettings().bind, (Address{{127, 0, 0, 1}, 0}));
    setenv("KORVO_NET_BIND", "127.0.0.x", 1);
    settings = CurrentSettings();
    EXPECT_FALSE(settings.bindValid);
    settings.port = port;
    EXPECT_FALSE(Session::Host(App, "nowhere", 4, 0, settings, nullptr));
    unsetenv("KORVO_NET_BIND");
    EXPECT_TRUE(CurrentSettings().bindValid);
    EXPECT_EQ(CurrentSettings().bind, Address{});
}

TEST(NetProtocol, OnlyQueriesOfTheSameApplicationAreAnswered) {
    const uint16_t port = FreeUdpPort();
    const Settings settings = LoopbackSettings(port);
    auto host = Session::Host(App, "mine", 4, 0, settings, nullptr);
    ASSERT_TRUE(host);
    Guid other = App;
    other.bytes[15] ^= 0x80;
    EXPECT_TRUE(FindSessions(other, std::nullopt, settings, 300).empty());
    auto direct = FindSessions(App, test::Loopback(port), settings, 2000);
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].name, "mine");
    EXPECT_EQ(ResolveAddress("127.0.0.1:77", 5)->port, 77);
    EXPECT_EQ(ResolveAddress("localhost", 5)->port, 5);
    EXPECT_FALSE(ResolveAddress("127.0.0.1:0", 5));
    EXPECT_FALSE(ResolveAddress("127.0.0.1:x", 5));
    EXPECT_FALSE(ResolveAddress(":80", 5));
}

// A hostile host answers a join with a welcome whose player count runs past its bytes, then
// with one that does not list the joiner: the join fails, nothing crashes.
TEST(NetProtocol, AHostileHostsWelcomeFailsTheJoin) {
    enet_initialize();
    const uint16_t port = FreeUdpPort();
    ENetAddress bind{};
    bind.host = ENET_HOST_ANY;
    bind.port = port;
    ENetHost* evil = enet_host_create(&bind, 4, 1, 0, 0);
    ASSERT_TRUE(evil);
    std::atomic<bool> stop{false};
    std::atomic<int> welcomes{0};
    std::thread server([&] {
        ENetEvent e;
        while (!stop) {
            if (enet_host_service(evil, &e, 5) <= 0 || e.type != ENET_EVENT_TYPE_RECEIVE) continue;
            enet_packet_destroy(e.packet);
            std::vector<uint8_t> w = protocol::Encode(SampleWelcome());
            if (welcomes++ == 0) {
                w.resize(w.size() - 10);  // the last player's bytes are missing
            } else {
                protocol::Welcome bad = SampleWelcome();
                bad.player = 99;  // not in the list
                w = protocol::Encode(bad);
            }
            enet_peer_send(e.peer, 0, enet_packet_create(w.data(), w.size(), ENET_PACKET_FLAG_RELIABLE));
            enet_host_flush(evil);
        }
    });
    Settings settings = LoopbackSettings(port);
    settings.joinWaitMs = 800;
    SessionInfo target;
    target.host = test::Loopback(port);
    JoinStatus status = JoinStatus::Joined;
    EXPECT_FALSE(Session::Join(App, target, "me", settings, nullptr, &status, nullptr));
    EXPECT_EQ(status, JoinStatus::NoAnswer);  // the cut welcome is no answer
    EXPECT_FALSE(Session::Join(App, target, "me", settings, nullptr, &status, nullptr));
    EXPECT_EQ(status, JoinStatus::Failed);
    stop = true;
    server.join();
    enet_host_destroy(evil);
}

}  // namespace
}  // namespace korvo::net
