// The multiplayer commands in one program: the checks of every command in their order, the
// connection list, sessions hosted here, local players, the message body check and the player
// index table.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "multiplayer/multiplayer_fixture.h"

namespace korvo::multiplayer {
namespace {

using test::MultiplayerTest;
using test::Warned;
using test::Warnings;

using CommandsTest = MultiplayerTest;

// Each row runs one command while no session exists. Rows with bad arguments also pin the order of
// checks: SendNetMessageMemblock(0, 0) must record 5101, not warn 8513 for the absent session,
// while SendNetMessageInteger(0, 1) has nothing wrong in its arguments and gets as far as 8513.
TEST_F(CommandsTest, EdgeCasesRecordTheirCodes) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambda of a row cannot capture anything; a row has to
        // carry its arguments as literals.
        void (*run)();
        int32_t error;    // recorded
        int32_t warning;  // silent
    };
    const Case cases[] = {
        {"maximum 1", [] { CreateNetGame("g", "p", 1); }, 8507, 0},
        {"maximum 256", [] { CreateNetGame("g", "p", 256, 0); }, 8507, 0},
        {"empty game before empty player", [] { CreateNetGame("", "", 4); }, 8509, 0},
        {"empty player", [] { CreateNetGame("g", "", 4); }, 8508, 0},
        {"null name", [] { CreateNetGame(nullptr, "p", 4); }, 0, 8504},
        {"session 0", [] { JoinNetGame(0, "p"); }, 8511, 0},
        {"session 257", [] { JoinNetGame(257, "p"); }, 8511, 0},
        {"join without player name", [] { JoinNetGame(1, ""); }, 8508, 0},
        {"connection 65", [] { SetNetConnection(65); }, 8510, 0},
        {"connection 0", [] { SetNetConnection(0, ""); }, 8510, 0},
        {"connection 2 is not there", [] { SetNetConnection(2); }, 0, 8501},
        {"unresolvable address", [] { SetNetConnection(1, "no.such.host.invalid"); }, 0, 8502},
        {"message without session", [] { SendNetMessageInteger(0, 1); }, 0, 8513},
        {"get without session", [] { GetNetMessage(); }, 0, 8513},
        {"player without session", [] { CreateNetPlayer("x"); }, 0, 8513},
        {"destroy without session", [] { DestroyNetPlayer(3); }, 0, 8513},
        {"memblock 0", [] { SendNetMessageMemblock(0, 0); }, 5101, 0},
        {"memblock 256", [] { SendNetMessageMemblock(0, 256, 1); }, 5101, 0},
        {"memblock missing", [] { SendNetMessageMemblock(0, 3); }, 5103, 0},
        {"image 0", [] { SendNetMessageImage(0, 0, 1); }, 501, 0},
        {"bitmap -1", [] { SendNetMessageBitmap(0, -1, 1); }, 1001, 0},
        {"bitmap 22000000", [] { SendNetMessageBitmap(0, 22000000, 1); }, 1001, 0},
        {"sound 22000000", [] { SendNetMessageSound(0, 22000000, 1); }, 3001, 0},
        {"mesh 0", [] { SendNetMessageMesh(0, 0, 1); }, 7001, 0},
        {"mesh missing", [] { SendNetMessageMesh(0, 5, 1); }, 7003, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both places are reset before every row, or a code left by the row before could satisfy
        // this one.
        record = 0;
        Warnings().clear();
        c.run();
        EXPECT_EQ(record, c.error);
        // A row names either an error or a warning. An error row must leave the warnings empty,
        // and a warning row must leave record at 0, so a command that reports in both ways fails
        // here.
        if (c.warning)
            EXPECT_TRUE(Warned(c.warning));
        else
            EXPECT_TRUE(Warnings().empty());
        // No row may leave a session behind: the later rows that expect 8513 depend on there being
        // none.
        EXPECT_EQ(NetGameExists(), 0);
    }
}

TEST_F(CommandsTest, ConnectionListHasTheOneConnection) {
    ListNetConnections();
    const CoreData* core = GetCoreData();
    EXPECT_EQ(core->checklistPerformed, 1);
    EXPECT_EQ(core->checklistHasValues, 0);
    EXPECT_EQ(core->checklistHasStrings, 1);
    ASSERT_EQ(Count(), 1);
    EXPECT_STREQ(Row(0).text, "Internet TCP/IP Connection");
    // Closing with no session open is allowed. The second listing must still give one row, not
    // two, so a listing replaces the rows of the one before.
    CloseNetGame();
    EXPECT_EQ(NetGameExists(), 0);
    ListNetConnections();
    EXPECT_EQ(Count(), 1);
}

TEST_F(CommandsTest, CreatingASessionListsNothing) {
    SetListWaitMs(3000);
    CreateNetGame("quick", "host", 4);
    EXPECT_EQ(NetGameExists(), 1);
    EXPECT_TRUE(Module().sessions.empty());
}

TEST_F(CommandsTest, PlayersAreListedOnlyInASession) {
    ListNetPlayers();
    // The listing counts as performed even without a session; the caller sees an empty list, not a
    // missing one.
    EXPECT_EQ(GetCoreData()->checklistPerformed, 1);
    EXPECT_EQ(Count(), 0);
}

TEST_F(CommandsTest, HostedSessionHasTheServerPlayerAndLocalPlayers) {
    CreateNetGame("game", "server", 4);
    ASSERT_EQ(NetGameExists(), 1);
    EXPECT_EQ(record, 0);

    // A session exists: the three-argument form says 8515, the four-argument form 8504.
    CreateNetGame("game", "again", 4);
    EXPECT_TRUE(Warned(8515));
    CreateNetGame("game", "again", 4, 1);
    EXPECT_TRUE(Warned(8504));
    JoinNetGame(1, "p");
    // The warnings pile up within the test: the three-argument create added the first 8515 and
    // this join the second, while the four-argument create added none.
    EXPECT_EQ(std::count(Warnings().begin(), Warnings().end(), 8515), 2);

    const int second = CreateNetPlayerIndex("second");
    ASSERT_GT(second, 0);
    ListNetPlayers();
    ASSERT_EQ(Count(), 2);
    EXPECT_STREQ(Row(0).text, "server");
    EXPECT_EQ(Row(0).values[1], 1);  // DPID
    EXPECT_EQ(Row(0).values[2], 1);  // the local player
    EXPECT_EQ(Row(0).values[3], 1);  // the server player
    EXPECT_STREQ(Row(1).text, "second");
    // values[0] is the player index, the number the other commands take, while values[1] is the id
    // used inside the session.
    EXPECT_EQ(Row(1).values[0], second);
    EXPECT_EQ(Row(1).values[2], 0);
    EXPECT_EQ(Row(1).values[3], 0);

    // The server player is never destroyed; an empty index warns 8514.
    Warnings().clear();
    DestroyNetPlayer(Row(0).values[0]);
    EXPECT_TRUE(Warned(8517));
    // 200 is a valid index that holds no player, so it only warns. 256 lies past the last index,
    // 255, and is recorded as an error instead.
    DestroyNetPlayer(200);
    EXPECT_TRUE(Warned(8514));
    record = 0;
    DestroyNetPlayer(256);
    EXPECT_EQ(record, 8512);
    Warnings().clear();
    DestroyNetPlayer(second);
    EXPECT_TRUE(Warnings().empty());
    ListNetPlayers();
    EXPECT_EQ(Count(), 1);

    // A message to index 7, which holds no player, warns 8514 and sends nothing.
    Warnings().clear();
    SendNetMessageInteger(7, 1);
    EXPECT_TRUE(Warned(8514));
    EXPECT_EQ(NetMessageQueueCount(), 0);
}

TEST_F(CommandsTest, MessagesBetweenLocalPlayersReachEveryoneButTheSender) {
    CreateNetGame("game", "one", 8);
    const int two = CreateNetPlayerIndex("two");
    const int three = CreateNetPlayerIndex("three");
    ASSERT_GT(three, two);

    // With three players in the session this one call queues two messages, one for each player but
    // the sender.
    SendNetMessageFloat(0, 3.75f);  // from the local player, to all
    SendNetMessageString(two, "");
    GetNetMessage();
    ASSERT_EQ(CurrentNetMessageType(), 2);
    EXPECT_EQ(NetMessageFloat(), 3.75f);
    // The server player has id 1; NetPlayerIndexOf turns that id into the index that
    // NetMessagePlayerFrom reports.
    EXPECT_EQ(NetMessagePlayerFrom(), NetPlayerIndexOf(1));
    const int firstReceiver = NetMessagePlayerTo();
    GetNetMessage();
    ASSERT_EQ(CurrentNetMessageType(), 2);
    EXPECT_NE(NetMessagePlayerTo(), firstReceiver);
    // The order in which the two receivers get their copies is left open; what counts is that each
    // gets exactly one.
    EXPECT_TRUE((firstReceiver == two && NetMessagePlayerTo() == three) ||
                (firstReceiver == three && NetMessagePlayerTo() == two));
    GetNetMessage();
    ASSERT_EQ(CurrentNetMessageType(), 3);
    EXPECT_EQ(NetMessagePlayerTo(), two);
    EXPECT_EQ(Module().current.payload.size(), 1u);  // the NUL alone
    char* text = NetMessageString();
    EXPECT_STREQ(text, "");
    // The text is not read after this call. Every text taken from NetMessageString in these tests
    // goes through it before the pointer is used again.
    AllocateBlock(reinterpret_cast<void**>(&text), 0);

    // Three messages have been taken, so this one finds the queue empty and the current type falls
    // to 0. A copy sent back to the sender would show up here.
    GetNetMessage();
    EXPECT_EQ(CurrentNetMessageType(), 0);
    EXPECT_EQ(NetMessageExists(), 0);
}

TEST_F(CommandsTest, CurrentMessageAccessorsKeepToTheirType) {
    CreateNetGame("game", "one", 4);
    const int two = CreateNetPlayerIndex("two");
    SendNetMessageInteger(two, -12345);
    GetNetMessage();
    ASSERT_EQ(CurrentNetMessageType(), 1);
    EXPECT_EQ(NetMessageExists(), 1);
    // Reading the message as the wrong type gives a neutral value and leaves the message as it
    // was: the integer is still there at the end of these checks.
    EXPECT_EQ(NetMessageFloat(), 0.0f);
    char* text = NetMessageString();
    EXPECT_STREQ(text, "");
    AllocateBlock(reinterpret_cast<void**>(&text), 0);
    record = 0;
    MakeMemblockFromNetMessage(0);  // not a memblock message: nothing, no code
    MakeImageFromNetMessage(0);
    EXPECT_EQ(record, 0);
    EXPECT_EQ(NetMessageInteger(), -12345);

    // A text longer than any fixed buffer comes back whole, once.
    const std::string longText(5000, 'k');
    SendNetMessageString(two, longText.c_str());
    GetNetMessage();
    text = NetMessageString();
    EXPECT_EQ(std::string(text), longText);
    AllocateBlock(reinterpret_cast<void**>(&text), 0);
    text = NetMessageString();
    EXPECT_STREQ(text, "");
    AllocateBlock(reinterpret_cast<void**>(&text), 0);
}

TEST_F(CommandsTest, QueueCountsWaitingMessagesInArrivalOrder) {
    CreateNetGame("game", "one", 4);
    const int two = CreateNetPlayerIndex("two");
    // The values sent double as sequence numbers, so the loop below notices a lost message as well
    // as a swapped one.
    for (int i = 0; i < 5; ++i) SendNetMessageInteger(two, i);
    EXPECT_EQ(NetMessageQueueCount(), 5);
    for (int i = 0; i < 5; ++i) {
        GetNetMessage();
        EXPECT_EQ(NetMessageInteger(), i);
    }
    EXPECT_EQ(NetMessageQueueCount(), 0);
}

TEST(MultiplayerBodies, CheckRefusesWhatTheLayoutDoesNotAllow) {
    // Builds a body of a 4-byte type, a 4-byte length and a zeroed payload. The stated length and
    // the real payload size are separate arguments so that they can disagree: body(4, 101, 100) is
    // 108 bytes long and claims 101.
    auto body = [](int32_t type, int32_t length, size_t payload) {
        std::vector<uint8_t> b(8 + payload, 0);
        std::memcpy(b.data(), &type, 4);
        std::memcpy(b.data() + 4, &length, 4);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {"integer", body(1, 4, 4), true},
        {"float", body(2, 4, 4), true},
        {"empty text", body(3, 1, 1), true},
        {"memblock", body(4, 100, 100), true},
        {"mesh", body(8, 12, 12), true},
        {"under 8 bytes", std::vector<uint8_t>(7, 0), false},
        {"length above delivered", body(4, 101, 100), false},
        {"length below delivered", body(4, 99, 100), false},
        {"negative length", body(4, -1, 0), false},
        {"integer of 5 bytes", body(1, 5, 5), false},
        {"float of 3 bytes", body(2, 3, 3), false},
        {"type 0", body(0, 4, 4), false},
        {"type 9", body(9, 4, 4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The size passed includes the 8 leading bytes, so the stated length has to equal size
        // minus 8: 108 bytes with length 100 pass, with 99 or 101 they do not. Types 1 and 2 also
        // need a length of exactly 4.
        EXPECT_EQ(CheckNetMessage(c.bytes.data(), c.bytes.size()), c.ok);
    }
}

TEST_F(CommandsTest, PlayerIndicesAreHandedOutLowestFirst) {
    // Id 0 maps to 0 and takes no index, which is why the next id still gets 1.
    EXPECT_EQ(NetPlayerIndexOf(0), 0);
    EXPECT_EQ(NetPlayerIndexOf(77), 1);
    EXPECT_EQ(NetPlayerIndexOf(5), 2);
    // Asking again for a known id returns its index and does not use up another.
    EXPECT_EQ(NetPlayerIndexOf(77), 1);
    // Ids 77 and 5 hold two indices, and these 253 take the rest of 1 to 255. The next new id then
    // gets -1, and no holder is pushed out.
    for (uint32_t id = 100; id < 100 + 253; ++id) EXPECT_GT(NetPlayerIndexOf(id), 0);
    EXPECT_EQ(NetPlayerIndexOf(9999), -1);
}

TEST_F(CommandsTest, FillLinksWiresTheEntriesAndTheEmptyRefreshSlot) {
    ModuleLinkTable table;
    FillLinks(table);
    EXPECT_EQ(table.multiplayer.Constructor, &Constructor);
    EXPECT_EQ(table.multiplayer.PassCoreData, &PassCoreData);
    // This entry sits in the display part of the table, not the multiplayer part, at the array
    // position RefreshMultiplayer names.
    EXPECT_EQ(table.display.RefreshD3D[DisplayLinks::RefreshMultiplayer], &RefreshD3D);
}

}  // namespace
}  // namespace korvo::multiplayer
