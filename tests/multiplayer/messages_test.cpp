// Messages between programs: every type sent to a peer program that echoes it back, in arrival
// order; to-all copies with their own receivers; the size a message may have; conversions back
// into memblocks and resources through the bound memblock services (recorders here).
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "multiplayer/multiplayer_fixture.h"

namespace korvo::multiplayer {
namespace {

using test::Answer;
using test::MultiplayerTest;
using test::Peer;

// What a conversion into a resource was handed.
struct Made {
    int target = 0;
    std::vector<uint8_t> bytes;
};

// Memblocks in a table of this test, and recorders of what the conversions were handed.
struct Blocks {
    // Indexed directly by memblock number, so 258 entries cover 1 to 257 and slot 0 stays unused.
    // The tables are static because the service lambdas below capture nothing.
    static inline std::vector<uint8_t> data[258];
    // Kept apart from the bytes: deleting a memblock clears this flag and leaves its old data in
    // place.
    static inline bool exists[258];
    static inline Made image, bitmap, sound, mesh;

    // Static state outlives a test, so SetUp calls this to keep one test's memblocks and
    // recordings out of the next.
    static void Reset() {
        for (int i = 0; i < 258; ++i) {
            data[i].clear();
            exists[i] = false;
        }
        image = bitmap = sound = mesh = Made{};
    }
    static bool Valid(int n) { return n >= 1 && n <= 257; }
    // Replaces whatever memblock n held and checks no range, so n must fit the tables. A pointer
    // handed out earlier for n may dangle afterwards.
    static void Put(int n, std::vector<uint8_t> bytes) {
        data[n] = std::move(bytes);
        exists[n] = true;
    }
    // Bytes step by 7 modulo 256: seed 3 gives 3, 10, 17 and so on, wrapping to 6 at index 37. Two
    // different seeds differ at each position, so a mixed-up resource cannot compare equal.
    static std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
        std::vector<uint8_t> v(size);
        for (size_t i = 0; i < size; ++i) v[i] = uint8_t(seed + i * 7);
        return v;
    }
    static MemblockServices Services() {
        MemblockServices s;
        // An existing memblock is left untouched, as is a request with size zero or less.
        s.MakeMemblock = [](int n, int size) {
            if (Valid(n) && !exists[n] && size > 0) Put(n, std::vector<uint8_t>(size_t(size), 0));
        };
        s.DeleteMemblock = [](int n) {
            if (Valid(n)) exists[n] = false;
        };
        s.MemblockExists = [](int n) { return Valid(n) && exists[n] ? 1 : 0; };
        s.GetMemblockPointer = [](int n) {
            return Valid(n) && exists[n] ? intptr_t(data[n].data()) : intptr_t(0);
        };
        s.GetMemblockSize = [](int n) { return Valid(n) && exists[n] ? int(data[n].size()) : 0; };
        // The resource number becomes the seed, so the received bytes tell which image was sent.
        s.MakeMemblockFromImage = [](int n, int image) { Put(n, Pattern(12 + 64, uint8_t(image))); };
        // The offset of 100 keeps bitmap patterns apart from the image, sound and mesh seeds used
        // here: bitmap 0 gives seed 100, bitmap 2 gives 102.
        s.MakeMemblockFromBitmap = [](int n, int bitmap) { Put(n, Pattern(12 + 32, uint8_t(100 + bitmap))); };
        s.MakeMemblockFromSound = [](int n, int sound) { Put(n, Pattern(28 + 40, uint8_t(sound))); };
        s.MakeMemblockFromMesh = [](int n, int mesh) {
            if (mesh == 4) Put(n, Pattern(12 + 3 * 12, 4));  // only mesh 4 exists
        };
        // The comma expression records the target and a copy of the bytes, then returns 1.
        s.MakeImageFromMemblock = [](int target, int n) { return image = {target, data[n]}, 1; };
        s.MakeBitmapFromMemblock = [](int target, int n) { return bitmap = {target, data[n]}, 1; };
        s.MakeSoundFromMemblock = [](int target, int n) { return sound = {target, data[n]}, 1; };
        s.MakeMeshFromMemblock = [](int target, int n) { return mesh = {target, data[n]}, 1; };
        return s;
    }
};

class MessagesTest : public MultiplayerTest {
  protected:
    // The base set-up brings the module up first, then the recorders replace its services; the
    // base TearDown removes them again by passing null pointers.
    void SetUp() override {
        MultiplayerTest::SetUp();
        Blocks::Reset();
        const MemblockServices mb = Blocks::Services();
        ResourceServices r;
        r.ImageExists = [](int image) { return image == 5 ? 1 : 0; };
        r.BitmapExists = [](int bitmap) { return bitmap == 2 ? 1 : 0; };
        r.SoundExists = [](int sound) { return sound == 9 ? 1 : 0; };
        OverrideServices(&mb, &r);
    }

    // Hosts a session here and lets the peer join; the peer's player index.
    int Join(Peer& peer, const char* name = "peer") {
        CreateNetGame("talk", "host", 8);
        // The peer must answer "ok 1". A refused join returns 0 at once, and PollFor also yields 0
        // when no player shows up in time, so callers assert a positive index.
        if (Answer(peer.Do(std::string("join 1 ") + name)) != 1) return 0;
        return PollFor(NetPlayerCreated);
    }
};

TEST_F(MessagesTest, EveryTypeComesBackWholeInTheOrderSent) {
    Peer peer;
    const int p = Join(peer);
    ASSERT_GT(p, 0);
    Blocks::Put(3, Blocks::Pattern(100, 3));
    const std::string longText(1000, 'x');

    // Start does not wait for the answer, which leaves this thread free to send the messages and
    // take the echoes; Finish reads the answer at the end.
    peer.Start("echo 10 30000");
    SendNetMessageInteger(p, 42);
    SendNetMessageFloat(p, 3.75f);
    SendNetMessageString(p, "");
    SendNetMessageString(p, longText.c_str());
    SendNetMessageMemblock(p, 3, 1);
    SendNetMessageImage(p, 5, 1);
    SendNetMessageBitmap(p, 0, 1);  // the screen needs no existence test
    SendNetMessageBitmap(p, 2, 0);
    SendNetMessageSound(p, 9, 1);
    SendNetMessageMesh(p, 4, 1);
    EXPECT_EQ(record, 0);
    EXPECT_TRUE(Blocks::exists[ScratchMemblock]);  // the scratch block stays

    const int me = NetPlayerIndexOf(1);
    // One entry per send above, in the same order; the two strings and the two bitmaps account for
    // the repeated 3 and 6.
    const int types[] = {1, 2, 3, 3, 4, 5, 6, 6, 7, 8};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(NextMessage(10000));
        EXPECT_EQ(CurrentNetMessageType(), types[i]);
        EXPECT_EQ(NetMessagePlayerFrom(), p);
        EXPECT_EQ(NetMessagePlayerTo(), me);
        EXPECT_EQ(NetMessageExists(), 1);
        switch (i) {
            case 0:
                EXPECT_EQ(NetMessageInteger(), 42);
                break;
            case 1:
                EXPECT_EQ(NetMessageFloat(), 3.75f);
                break;
            case 2:
            case 3: {
                // The payload includes the terminating zero: 1 byte for the empty string, 1001 for
                // the long one.
                EXPECT_EQ(Module().current.payload.size(), i == 2 ? 1u : longText.size() + 1);
                char* s = NetMessageString();
                EXPECT_EQ(std::string(s), i == 2 ? "" : longText);
                // Called with size 0 on the returned string once std::string has copied it for the
                // comparison.
                AllocateBlock(reinterpret_cast<void**>(&s), 0);
                break;
            }
            case 4:
                MakeMemblockFromNetMessage(10);
                EXPECT_EQ(Blocks::data[10], Blocks::data[3]);
                // Cleared so that the code expected next can come from the second conversion
                // alone; it is cleared again afterwards because the test ends by expecting 0.
                record = 0;
                MakeMemblockFromNetMessage(10);  // the payload went into memblock 10
                EXPECT_EQ(record, 5104);
                record = 0;
                break;
            case 5:
                MakeImageFromNetMessage(6);
                EXPECT_EQ(Blocks::image.target, 6);
                EXPECT_EQ(Blocks::image.bytes, Blocks::Pattern(12 + 64, 5));
                break;
            case 6:
                MakeBitmapFromNetMessage(1);
                // Seed 100 stands for bitmap 0, the screen.
                EXPECT_EQ(Blocks::bitmap.bytes, Blocks::Pattern(12 + 32, 100));
                break;
            case 7:
                MakeBitmapFromNetMessage(3);
                EXPECT_EQ(Blocks::bitmap.target, 3);
                EXPECT_EQ(Blocks::bitmap.bytes, Blocks::Pattern(12 + 32, 102));
                break;
            case 8:
                MakeSoundFromNetMessage(2);
                EXPECT_EQ(Blocks::sound.target, 2);
                EXPECT_EQ(Blocks::sound.bytes, Blocks::Pattern(28 + 40, 9));
                break;
            case 9:
                MakeMeshFromNetMessage(7);
                EXPECT_EQ(Blocks::mesh.target, 7);
                EXPECT_EQ(Blocks::mesh.bytes, Blocks::Pattern(12 + 36, 4));
                break;
        }
    }
    EXPECT_EQ(record, 0);
    EXPECT_EQ(peer.Finish(), "ok 10");
}

// Each send must set its own error code and put nothing on the wire. The one valid mesh sent
// beforehand is the single message the peer may find.
TEST_F(MessagesTest, ResourcesThatAreNotThereSendNothing) {
    Peer peer;
    const int p = Join(peer);
    ASSERT_GT(p, 0);
    struct Case {
        const char* what;
        void (*send)(int);
        int32_t code;
    } cases[] = {
        {"image missing", [](int to) { SendNetMessageImage(to, 6, 1); }, 502},
        {"bitmap missing", [](int to) { SendNetMessageBitmap(to, 3, 1); }, 1002},
        {"sound missing", [](int to) { SendNetMessageSound(to, 8, 1); }, 3004},
        {"mesh missing", [](int to) { SendNetMessageMesh(to, 5, 1); }, 7003},
        {"memblock missing", [](int to) { SendNetMessageMemblock(to, 200); }, 5103},
    };
    // A scratch block left by an earlier message is never sent for a mesh that is not there.
    SendNetMessageMesh(p, 4, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a code left by the previous case could hide a send that reported nothing.
        record = 0;
        c.send(p);
        EXPECT_EQ(record, c.code);
    }
    // The echo of one message accounts for mesh 4; the "none" that follows shows that none of the
    // five failed sends arrived.
    peer.Start("echo 1 5000");
    EXPECT_EQ(peer.Finish(), "ok 1");
    EXPECT_EQ(peer.Do("next 300"), "none");
}

// Four players take part, two on each side. The sender is the host's first player, so three copies
// are due: two on the peer and one here.
TEST_F(MessagesTest, AMessageToAllReachesEachOtherPlayerWithItsOwnReceiver) {
    Peer peer;
    const int p = Join(peer);
    ASSERT_GT(p, 0);
    const int second = Answer(peer.Do("newplayer second"));
    ASSERT_GT(second, 0);
    ASSERT_GT(PollFor(NetPlayerCreated), 0);
    const int local = CreateNetPlayerIndex("local");
    // Receiver 0 addresses all players.
    SendNetMessageInteger(0, 5);
    // On the peer: one copy for each of its two players.
    const std::string a = peer.Do("next 5000"), b = peer.Do("next 5000");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(a.rfind("msg 1 ", 0), 0u) << a;
    EXPECT_EQ(b.rfind("msg 1 ", 0), 0u) << b;
    EXPECT_NE(a, b);  // the receivers differ
    EXPECT_EQ(peer.Do("next 200"), "none");
    // Here: the sender's fellow local player has its copy, the sender none.
    ASSERT_TRUE(NextMessage());
    EXPECT_EQ(NetMessagePlayerTo(), local);
    // Taking once more leaves type 0, meaning no message: the sender got no copy of its own.
    GetNetMessage();
    EXPECT_EQ(CurrentNetMessageType(), 0);
}

// The limit covers header and payload together, so the largest payload is the maximum less the
// header. One byte more must be dropped without disturbing the messages after it.
TEST_F(MessagesTest, OneMessageCarriesAtMost32MiB) {
    Peer peer;
    const int p = Join(peer);
    ASSERT_GT(p, 0);
    // Listing gives the peer's indices in id order: the host's player (id 1) gets index 1.
    ASSERT_EQ(Answer(peer.Do("players")), 2);
    const std::string toHost = "1";
    const size_t largest = net::MaxMessageBytes - MessageHeaderBytes;
    peer.Do("raw 4 " + toHost + " 1 " + std::to_string(largest + 1));  // too large: not sent
    peer.Do("raw 4 " + toHost + " 1 " + std::to_string(largest));
    peer.Do("int " + toHost + " 1");
    ASSERT_TRUE(NextMessage(30000));
    EXPECT_EQ(CurrentNetMessageType(), 4);
    // Had the oversized message gone out, it would have arrived first and shown largest + 1 bytes
    // here.
    EXPECT_EQ(Module().current.payload.size(), largest);
    ASSERT_TRUE(NextMessage(10000));
    // The small integer message arriving next shows that the session still delivers after both
    // large sends.
    EXPECT_EQ(CurrentNetMessageType(), 1);
}

}  // namespace
}  // namespace korvo::multiplayer
