// The multiplayer commands against the table in multiplayer/multiplayer.h.
#include "multiplayer/multiplayer.h"
#include "platform/net/net_fixture.h"
#include "startup/bad_calls.h"

#include <cstdlib>
#include <string>

namespace korvo::multiplayer {
namespace {

using test::BadCall;
using test::BadCalls;
using test::Gives;
using test::Scratch;

// Runs the multiplayer commands twice over: first with no session, where most are silent, then
// inside a session hosted on the loopback, where some of the same calls record a number. The
// environment variables for the port and address must be set before the session is created, and
// both are removed after it is closed.
TEST_F(BadCalls, Multiplayer) {
    // Depending on the command, n is a connection, a session, a player or a resource number.
    // Exceptions are looked up by command name, so the two forms of SetNetConnection share one
    // entry. Resource 99 does not exist, which gives the send commands a second fault besides the
    // missing session.
    const BadCall uses[] = {
        KORVO_BAD_CALL(SetNetConnection, n),           KORVO_BAD_CALL(SetNetConnection, n, "bad.x"),
        KORVO_BAD_CALL(SetNetConnectionTwin, n),       KORVO_BAD_CALL(SetNetConnectionTwin, n, "bad.x"),
        KORVO_BAD_CALL(JoinNetGame, n, "bad.x"),       KORVO_BAD_CALL(DestroyNetPlayer, n),
        KORVO_BAD_CALL(DestroyNetPlayerTwin, n),       KORVO_BAD_CALL(SendNetMessageInteger, n, 1),
        KORVO_BAD_CALL(SendNetMessageFloat, n, 1.0f),  KORVO_BAD_CALL(SendNetMessageString, n, "bad.x"),
        KORVO_BAD_CALL(SendNetMessageMemblock, n, 99), KORVO_BAD_CALL(SendNetMessageMemblock, n, 99, 1),
        KORVO_BAD_CALL(SendNetMessageImage, n, 99, 1), KORVO_BAD_CALL(SendNetMessageBitmap, n, 99, 1),
        KORVO_BAD_CALL(SendNetMessageSound, n, 99, 1), KORVO_BAD_CALL(SendNetMessageMesh, n, 99, 1),
        KORVO_BAD_CALL(MakeMemblockFromNetMessage, n), KORVO_BAD_CALL(MakeImageFromNetMessage, n),
        KORVO_BAD_CALL(MakeBitmapFromNetMessage, n),   KORVO_BAD_CALL(MakeSoundFromNetMessage, n),
        KORVO_BAD_CALL(MakeMeshFromNetMessage, n),
    };
    // These take no number, so the 0 passed with them below has no effect on the calls.
    const BadCall unnumbered[] = {
        KORVO_BAD_CALL(ListNetSessions),      KORVO_BAD_CALL(ListNetPlayers),
        KORVO_BAD_CALL(CreateNetPlayer, "p"), KORVO_BAD_CALL(CreateNetPlayerIndex, "p"),
        KORVO_BAD_CALL(NetGameExists),        KORVO_BAD_CALL(NetGameLost),
        KORVO_BAD_CALL(NetPlayerCreated),     KORVO_BAD_CALL(NetPlayerDestroyed),
        KORVO_BAD_CALL(NetGameNowHosting),    KORVO_BAD_CALL(FreeNetGame),
        KORVO_BAD_CALL(CloseNetGame),         KORVO_BAD_CALL(GetNetMessage),
        KORVO_BAD_CALL(NetMessageExists),     KORVO_BAD_CALL(CurrentNetMessageType),
        KORVO_BAD_CALL(NetMessagePlayerFrom), KORVO_BAD_CALL(NetMessageInteger),
        KORVO_BAD_CALL(NetMessageFloat),      KORVO_BAD_CALL(NetMessageString),
        KORVO_BAD_CALL(NetMessageQueueCount),
    };
    test::ExpectGives("no session", unnumbered, 0, {}, {{"NetMessageString", {0, 1}}});  // ""
    // Without a session every command is silent (8513, 8501 or 8505) but for a connection or
    // session number out of range and a message's resource, which is checked first.
    const test::Exceptions resources = {{"SendNetMessageMemblock", {5103}},
                                        {"SendNetMessageImage", {502}},
                                        {"SendNetMessageBitmap", {1002}},
                                        {"SendNetMessageSound", {3004}},
                                        {"SendNetMessageMesh", {7003}}};
    // 5 is in range as a connection and a session number, so only the missing resources are
    // recorded.
    test::ExpectGives("no session", uses, 5, {}, resources);
    // Keeps the resource exceptions, since a missing resource is still reported first when n is
    // also out of range, and adds the numbers for a bad connection (8510) and a bad session
    // (8511).
    test::Exceptions outside = resources;
    outside["SetNetConnection"] = outside["SetNetConnectionTwin"] = {8510};
    outside["JoinNetGame"] = {8511};
    // DestroyNetPlayer stays silent here even for 0 and 300. Its range number, 8512, appears only
    // once there is a session.
    for (int n : {0, -1, 300}) test::ExpectGives("no session", uses, n, {}, outside);
    // These arguments are reported even though no session is open. Player counts of 1, 256 and 300
    // all give 8507, while the session created below with 4 is accepted.
    const test::Expected values[] = {
        {KORVO_BAD_CALL(CreateNetGame, "game", "", 4), {8508}},
        {KORVO_BAD_CALL(CreateNetGame, "", "p", 4), {8509}},
        {KORVO_BAD_CALL(CreateNetGame, "game", "p", 1), {8507}},
        {KORVO_BAD_CALL(CreateNetGame, "game", "p", 256), {8507}},
        {KORVO_BAD_CALL(EnterNetGame, "game", "p", 300, 1), {8507}},
    };
    test::ExpectEach("values", values, 0);

    // In a session of its own on the loopback: DestroyNetPlayer outside 1 to 255 records 8512; an index
    // without a player, a second session, a message not there give nothing.
    setenv("KORVO_NET_PORT", std::to_string(test::FreeUdpPort()).c_str(), 1);
    // Keeps the session on this machine. The final 1 makes setenv replace a value that is already
    // in the environment.
    setenv("KORVO_NET_BIND", "127.0.0.1", 1);
    CreateNetGame("game", "host", 4);
    // An ASSERT, because without a session the rows below would only repeat the silent results
    // tested above.
    ASSERT_EQ(NetGameExists(), 1);
    // Player 200 is within 1 to 255 but nobody holds it, so DestroyNetPlayer is silent there,
    // while 0 and 300 record 8512. SendNetMessageInteger records nothing even for 300. The last
    // row shows that the second CreateNetGame and the JoinNetGame did not end the session already
    // running.
    const test::Expected session[] = {
        {KORVO_BAD_CALL(DestroyNetPlayer, 0), {8512}},
        {KORVO_BAD_CALL(DestroyNetPlayer, 300), {8512}},
        {KORVO_BAD_CALL(DestroyNetPlayer, 200), {}},
        {KORVO_BAD_CALL(SendNetMessageInteger, 300, 1), {}},
        {KORVO_BAD_CALL(SendNetMessageInteger, 7, 1), {}},
        {KORVO_BAD_CALL(CreateNetGame, "again", "host", 4), {}},
        {KORVO_BAD_CALL(JoinNetGame, 1, "p"), {}},
        {KORVO_BAD_CALL(MakeMemblockFromNetMessage, 5), {}},
        {KORVO_BAD_CALL(MakeImageFromNetMessage, 0), {}},
        {KORVO_BAD_CALL(NetMessageInteger), {}},
        {KORVO_BAD_CALL(NetGameExists), {0, 1}},
    };
    test::ExpectEach("in a session", session, 0);
    CloseNetGame();
    // The environment belongs to the whole process, so both variables are removed to keep later
    // tests from picking up this address and port.
    unsetenv("KORVO_NET_BIND");
    unsetenv("KORVO_NET_PORT");
}

}  // namespace
}  // namespace korvo::multiplayer
