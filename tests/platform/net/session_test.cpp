// The net service between sessions of one process: discovery, joins, players, sends and the
// events of arrivals and departures.
#include <gtest/gtest.h>

#include "platform/net/net.h"
#include "platform/net/net_fixture.h"

namespace korvo::net {
namespace {

using test::FreeUdpPort;
using test::LoopbackSettings;
using test::WaitFor;

const Guid App{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

std::optional<Event> NextEvent(Session& s, int ms = 3000) {
    std::optional<Event> e;
    WaitFor([&] { return (e = s.Pop()).has_value(); }, ms);
    return e;
}

TEST(NetSession, HostIsFoundJoinedAndCarriesMessagesBothWays) {
    const uint16_t port = FreeUdpPort();
    const Settings settings = LoopbackSettings(port);
    auto host = Session::Host(App, "game", 4, MigrateHost, settings, nullptr);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->CreatePlayer("server"), 1u);

    auto found = FindSessions(App, std::nullopt, settings, 600);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "game");
    EXPECT_EQ(found[0].currentPlayers, 1);
    EXPECT_EQ(found[0].maxPlayers, 4);
    EXPECT_EQ(found[0].host.port, port);

    JoinStatus status;
    uint32_t me = 0;
    auto client = Session::Join(App, found[0], "alice", settings, nullptr, &status, &me);
    ASSERT_TRUE(client);
    EXPECT_EQ(status, JoinStatus::Joined);
    EXPECT_EQ(me, 2u);
    auto created = NextEvent(*host);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->type, EventType::PlayerCreated);
    EXPECT_EQ(created->player, 2u);

    const uint8_t hello[] = {1, 2, 3};
    EXPECT_TRUE(client->Send(me, 1, hello, 3, true));
    auto got = NextEvent(*host);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->type, EventType::Message);
    EXPECT_EQ(got->from, 2u);
    EXPECT_EQ(got->to, 1u);
    EXPECT_EQ(got->data, std::vector<uint8_t>(hello, hello + 3));

    EXPECT_TRUE(host->Send(1, 0, hello, 2, false));
    got = NextEvent(*client);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->from, 1u);
    EXPECT_EQ(got->to, 2u);
    EXPECT_EQ(got->data.size(), 2u);

    client.reset();
    auto gone = NextEvent(*host);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->type, EventType::PlayerDestroyed);
    EXPECT_EQ(gone->player, 2u);
}

}  // namespace
}  // namespace korvo::net
