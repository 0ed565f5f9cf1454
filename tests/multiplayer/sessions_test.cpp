// Sessions between programs: this test program and peer programs on the loopback. Creating,
// listing by broadcast and by address, joining, entering, the player list and its values,
// players made and destroyed, each event reported once, departures, a lost session, host
// migration, client/server visibility, the maximum, a long silence survived, and a program
// without a player for a while (a respawn) kept.
#include <gtest/gtest.h>

#include <sstream>

#include "multiplayer/multiplayer_fixture.h"

namespace korvo::multiplayer {
namespace {

using test::Answer;
using test::MultiplayerTest;
using test::Peer;
using test::Warned;
using test::Warnings;

using SessionsTest = MultiplayerTest;

// The index this program's checklist gives the player named `name`, or 0.
int IndexNamed(const char* name) {
    ListNetPlayers();
    for (int i = 0; i < GetCoreData()->checklistCount; ++i)
        if (std::string(GetCoreData()->checklistEntries[i].text) == name)
            return GetCoreData()->checklistEntries[i].values[0];
    return 0;
}

TEST_F(SessionsTest, CreateListJoinAndFollowThePlayers) {
    CreateNetGame("arena", "host", 4);
    ASSERT_EQ(NetGameExists(), 1);
    Peer alice;
    ASSERT_EQ(Answer(alice.Do("list")), 1);
    ASSERT_EQ(Answer(alice.Do("join 1 alice")), 1);

    const int a = PollFor(NetPlayerCreated);
    ASSERT_GT(a, 0);
    EXPECT_EQ(NetPlayerCreated(), 0);  // reported once

    ListNetPlayers();
    ASSERT_EQ(Count(), 2);
    EXPECT_STREQ(Row(0).text, "host");
    EXPECT_EQ(Row(0).values[1], 1);
    EXPECT_EQ(Row(0).values[2], 1);
    EXPECT_EQ(Row(0).values[3], 1);
    EXPECT_STREQ(Row(1).text, "alice");
    EXPECT_EQ(Row(1).values[0], a);
    EXPECT_EQ(Row(1).values[1], 2);
    EXPECT_EQ(Row(1).values[2], 0);
    EXPECT_EQ(Row(1).values[3], 0);

    // Alice's view: herself as the local player, the host as the server player.
    const std::string seen = alice.Do("players");
    EXPECT_NE(seen.find("host:"), std::string::npos) << seen;
    EXPECT_NE(seen.find(":1:0:1"), std::string::npos) << seen;  // id 1, not local, server
    EXPECT_NE(seen.find(":2:1:0"), std::string::npos) << seen;  // id 2, local, not server

    // A further player of alice's program arrives and leaves; each event once.
    const int bobOnAlice = Answer(alice.Do("newplayer bob"));
    ASSERT_GT(bobOnAlice, 0);
    const int bob = PollFor(NetPlayerCreated);
    ASSERT_GT(bob, 0);
    EXPECT_EQ(IndexNamed("bob"), bob);
    EXPECT_EQ(Answer(alice.Do("destroy " + std::to_string(bobOnAlice))), 0);
    EXPECT_EQ(PollFor(NetPlayerDestroyed), bob);
    EXPECT_EQ(NetPlayerDestroyed(), 0);

    // Alice's program leaves: her index stays hers until the players are listed again.
    alice.Do("free");
    EXPECT_EQ(PollFor(NetPlayerDestroyed), a);
    EXPECT_EQ(Module().playerTable[a], 2u);
    ListNetPlayers();
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Module().playerTable[a], 0u);
    EXPECT_EQ(NetGameLost(), 0);
}

TEST_F(SessionsTest, EventsTakenByOtherCommandsWaitUntilRead) {
    CreateNetGame("busy", "host", 8);
    Peer a, b;
    ASSERT_EQ(Answer(a.Do("join 1 a")), 1);
    ASSERT_EQ(Answer(b.Do("join 1 b")), 1);
    a.Do("free");
    // Every command that looks at the queue takes at most one event; none is lost or repeated.
    ASSERT_TRUE(test::WaitFor([] {
        GetNetMessage();
        return Module().created.size() == 2 && Module().destroyed.size() == 1;
    }));
    for (int i = 0; i < 5; ++i) GetNetMessage();
    EXPECT_EQ(Module().created.size(), 2u);
    EXPECT_EQ(Module().destroyed.size(), 1u);
    const int first = NetPlayerCreated(), second = NetPlayerCreated();
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(NetPlayerCreated(), 0);
    EXPECT_EQ(NetPlayerDestroyed(), first);
    EXPECT_EQ(NetPlayerDestroyed(), 0);
}

TEST_F(SessionsTest, SessionsAreListedAtAnAddressAndJoinedThere) {
    CreateNetGame("direct", "host", 4, 0);
    // A program whose broadcasts go to another port finds nothing by broadcast, and finds the
    // session at its address.
    const std::string hostPort = std::to_string(port);
    setenv("KORVO_NET_PORT", std::to_string(test::FreeUdpPort()).c_str(), 1);
    Peer p;
    setenv("KORVO_NET_PORT", hostPort.c_str(), 1);
    EXPECT_EQ(Answer(p.Do("list")), 0);
    EXPECT_EQ(Answer(p.Do("connect 127.0.0.1:" + hostPort)), 1);
    EXPECT_EQ(Answer(p.Do("list")), 1);
    EXPECT_EQ(Answer(p.Do("join 1 far")), 1);
    EXPECT_GT(PollFor(NetPlayerCreated), 0);

    // This program's list by broadcast shows the session with its players.
    SetNetConnection(1);
    ListNetSessions();
    ASSERT_EQ(Count(), 1);
    EXPECT_STREQ(Row(0).text, "direct (2/4)");
    EXPECT_EQ(Row(0).values[0], 2);
    EXPECT_EQ(Row(0).values[1], 4);
}

TEST_F(SessionsTest, EnterCreatesWhenAloneAndJoinsOtherwise) {
    Peer first;
    EXPECT_EQ(Answer(first.Do("enter lobby first 4 1")), 1);  // nothing to join: created, index 1
    const int me = EnterNetGame("lobby", "second", 4, 1);
    ASSERT_EQ(NetGameExists(), 1);
    EXPECT_GT(me, 0);
    EXPECT_EQ(Module().state, 2);
    EXPECT_EQ(Module().playerTable[me], Module().localPlayer);
    ListNetPlayers();
    EXPECT_EQ(Count(), 2);
}

TEST_F(SessionsTest, AJoinPastTheMaximumIsRefused) {
    CreateNetGame("small", "host", 2);
    Peer a, b;
    ASSERT_EQ(Answer(a.Do("join 1 a")), 1);
    EXPECT_EQ(Answer(b.Do("join 1 b")), 0);
    EXPECT_EQ(Answer(b.Do("warning")), 8505);
    // A further local player is refused as well.
    Warnings().clear();
    EXPECT_EQ(CreateNetPlayerIndex("third"), 0);
    EXPECT_TRUE(Warned(8516));
    // Joining where no session answers warns 8505 after the wait.
    JoinNetGame(200, "late");
    EXPECT_TRUE(Warned(8515));
}

TEST_F(SessionsTest, AJoinGivesUpOnAGoneHostAfterFiveSeconds) {
    Peer host;
    ASSERT_EQ(Answer(host.Do("create gone host 4")), 1);
    ListNetSessions();
    ASSERT_EQ(Count(), 1);
    host.Kill();
    const auto start = std::chrono::steady_clock::now();
    JoinNetGame(1, "late");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(Warned(8505));
    EXPECT_EQ(NetGameExists(), 0);
    EXPECT_GE(took, std::chrono::milliseconds(4900));
}

TEST_F(SessionsTest, JoinWithoutSessionsWarns) {
    JoinNetGame(1, "nobody");
    EXPECT_TRUE(Warned(8505));
    EXPECT_EQ(NetGameExists(), 0);
}

TEST_F(SessionsTest, SessionIsLostWhenTheHostProgramIsKilled) {
    setenv("KORVO_NET_TIMEOUT", "1000", 1);
    Peer host;
    ASSERT_EQ(Answer(host.Do("create plain host 4 0")), 1);
    SetNetConnection(1);
    JoinNetGame(1, "me");
    ASSERT_EQ(NetGameExists(), 1);
    host.Kill();
    EXPECT_EQ(PollFor(NetGameLost, 10000), 1);
    EXPECT_EQ(NetGameLost(), 0);
    EXPECT_EQ(NetGameExists(), 0);
    Warnings().clear();
    SendNetMessageInteger(0, 1);
    EXPECT_TRUE(Warned(8513));
}

TEST_F(SessionsTest, TheHostMigratesWhenItsProgramDies) {
    setenv("KORVO_NET_TIMEOUT", "1000", 1);
    Peer host, other;
    ASSERT_EQ(Answer(host.Do("create moving host 8")), 1);  // three arguments: migration
    SetNetConnection(1);
    JoinNetGame(1, "me");
    ASSERT_EQ(NetGameExists(), 1);
    ASSERT_EQ(Answer(other.Do("join 1 other")), 1);
    const int otherIndex = PollFor(NetPlayerCreated);
    ASSERT_GT(otherIndex, 0);
    const int hostIndex = IndexNamed("host");
    ASSERT_GT(hostIndex, 0);

    host.Kill();
    // This program joined first after the host: it takes over, once; the host's player leaves.
    EXPECT_EQ(PollFor(NetGameNowHosting, 15000), 1);
    EXPECT_EQ(NetGameNowHosting(), 0);
    EXPECT_EQ(PollFor(NetPlayerDestroyed), hostIndex);
    EXPECT_EQ(NetGameLost(), 0);
    EXPECT_GT(Answer(other.Do("wait destroyed 15000")), 0);  // the host's player, on the other side too
    EXPECT_EQ(Answer(other.Do("hosting")), 0);
    EXPECT_EQ(Answer(other.Do("lost")), 0);

    // Messages keep flowing both ways through the new host.
    SendNetMessageInteger(otherIndex, 99);
    const std::string got = other.Do("next 10000");
    EXPECT_EQ(got.rfind("msg 1 ", 0), 0u) << got;
    EXPECT_NE(got.find(" 99"), std::string::npos) << got;
    other.Do("int 0 7");
    ASSERT_TRUE(NextMessage(10000));
    EXPECT_EQ(NetMessageInteger(), 7);
    EXPECT_EQ(NetMessagePlayerFrom(), otherIndex);
    ListNetPlayers();
    EXPECT_EQ(Count(), 2);
}

TEST_F(SessionsTest, AProgramWithoutAPlayerWhenTheHostDiesLeavesTheSessionOneHost) {
    // This program joined first after the host but has no player when the host dies; a program
    // that joined later does not know of it. The first program with a player takes over, for
    // everyone alike, and this program stays in the session through it.
    setenv("KORVO_NET_TIMEOUT", "1000", 1);
    Peer host, other, late;
    ASSERT_EQ(Answer(host.Do("create moving host 8")), 1);
    SetNetConnection(1);
    JoinNetGame(1, "me");
    ASSERT_EQ(NetGameExists(), 1);
    ASSERT_EQ(Answer(other.Do("join 1 other")), 1);
    const int otherIndex = PollFor(NetPlayerCreated);
    ASSERT_GT(otherIndex, 0);
    const int me = IndexNamed("me");
    ASSERT_GT(me, 0);
    DestroyNetPlayer(me);
    EXPECT_GT(Answer(other.Do("wait destroyed 10000")), 0);
    ASSERT_EQ(Answer(late.Do("join 1 late")), 1);
    const int lateIndex = PollFor(NetPlayerCreated);
    ASSERT_GT(lateIndex, 0);

    host.Kill();
    EXPECT_EQ(Answer(other.Do("wait hosting 15000")), 1);
    EXPECT_GT(PollFor(NetPlayerDestroyed, 15000), 0);       // the host's player
    EXPECT_GT(Answer(late.Do("wait destroyed 15000")), 0);  // on the late program's side too
    // Asked of the new host once this program has rejoined it.
    EXPECT_GT(PollFor([] { return CreateNetPlayerIndex("me2"); }, 15000), 0);
    EXPECT_EQ(NetGameNowHosting(), 0);
    EXPECT_EQ(NetGameLost(), 0);
    EXPECT_EQ(Answer(late.Do("hosting")), 0);
    EXPECT_EQ(Answer(late.Do("lost")), 0);
    late.Do("int 0 31");
    ASSERT_TRUE(NextMessage(10000));
    EXPECT_EQ(NetMessageInteger(), 31);
    EXPECT_EQ(NetMessagePlayerFrom(), lateIndex);
}

TEST_F(SessionsTest, WithoutMigrationClientsLoseTheSessionWhenTheHostLeaves) {
    Peer host;
    ASSERT_EQ(Answer(host.Do("create fixed host 4 0")), 1);
    SetNetConnection(1);
    JoinNetGame(1, "me");
    ASSERT_EQ(NetGameExists(), 1);
    host.Do("free");
    EXPECT_EQ(PollFor(NetGameLost, 10000), 1);
    EXPECT_EQ(NetGameNowHosting(), 0);
}

TEST_F(SessionsTest, ClientsOfAClientServerSessionSeeOnlyTheHost) {
    CreateNetGame("served", "server", 8, 2);
    Peer a, b;
    ASSERT_EQ(Answer(a.Do("join 1 a")), 1);
    ASSERT_EQ(Answer(b.Do("join 1 b")), 1);
    EXPECT_GT(PollFor(NetPlayerCreated), 0);
    EXPECT_GT(PollFor(NetPlayerCreated), 0);
    ListNetPlayers();
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(Answer(a.Do("players")), 2);  // the server and itself
    EXPECT_EQ(Answer(b.Do("created")), 0);  // a's arrival is not shown to b
    a.Do("int 0 5");                        // to all it can reach: the server's player
    ASSERT_TRUE(NextMessage());
    EXPECT_EQ(NetMessageInteger(), 5);
    EXPECT_EQ(b.Do("next 300"), "none");
}

TEST_F(SessionsTest, AProgramWhosePlayerIsGoneKeepsItsPlaceToMakeAnother) {
    // A game that destroys its player on death and makes a new one after a respawn wait: however
    // long the wait, its session stays, and the new player is reached as the first was.
    test::ShiftedClock clock;  // the host's timers
    CreateNetGame("respawn", "host", 4);
    Peer d;
    const int first = JoinThenDestroyOwnPlayer(d);
    ASSERT_GT(first, 0);

    // Longer than a connection that never joined is given, on the wall clock as on the engine's;
    // then a wait of minutes on the clock the host's timers read.
    EXPECT_EQ(Answer(d.Do("wait lost 3000")), 0);
    clock.Advance(30000);
    EXPECT_EQ(Answer(d.Do("wait lost 1000")), 0);
    const int again = Answer(d.Do("newplayer d2"));
    EXPECT_GT(again, 0);
    const int second = PollFor(NetPlayerCreated);
    ASSERT_GT(second, 0);
    EXPECT_EQ(IndexNamed("d2"), second);
    SendNetMessageInteger(second, 21);
    EXPECT_NE(d.Do("next 5000").find(" 21"), std::string::npos);
    EXPECT_EQ(Answer(d.Do("lost")), 0);
    EXPECT_EQ(NetPlayerDestroyed(), 0);
}

TEST_F(SessionsTest, ASilenceLongerThanThePeerTimeoutLosesNothing) {
    setenv("KORVO_NET_TIMEOUT", "600", 1);
    CreateNetGame("patient", "host", 4);
    Peer p;
    ASSERT_EQ(Answer(p.Do("join 1 p")), 1);
    const int pi = PollFor(NetPlayerCreated);
    ASSERT_GT(pi, 0);
    p.Start("sleep 2000");
    // A long load: no multiplayer command for more than three time-outs.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_EQ(p.Finish(), "ok");
    EXPECT_EQ(NetGameLost(), 0);
    EXPECT_EQ(NetPlayerDestroyed(), 0);
    EXPECT_EQ(Answer(p.Do("lost")), 0);
    p.Do("int 0 11");
    ASSERT_TRUE(NextMessage());
    EXPECT_EQ(NetMessageInteger(), 11);
    SendNetMessageInteger(pi, 12);
    EXPECT_NE(p.Do("next 5000").find(" 12"), std::string::npos);
}

}  // namespace
}  // namespace korvo::multiplayer
