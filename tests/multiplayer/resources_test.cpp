// Images, sounds, meshes and memblocks between programs through the real memblock, image and
// sound modules: sent through the scratch memblock, echoed back by a peer program, and made
// again here through the checked conversions. Meshes go through recorders of the mesh pair.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "image/image.h"
#include "memblock/memblock.h"
#include "multiplayer/multiplayer_fixture.h"
#include "platform/gfx/gfx.h"
#include "sound/sound.h"
#include "support/device_fixture.h"
#include "support/image_pixels.h"

namespace korvo::multiplayer {
namespace {

using test::Answer;
using test::MultiplayerTest;
using test::Peer;
using Bytes = std::vector<uint8_t>;

// Holds the arguments of the latest mesh-making call, with its own copy of the vertex bytes, so
// the test can check them after the call has returned.
struct MeshMade {
    int mesh = 0, fvf = 0, size = 0, count = 0;
    Bytes vertices;
};
// At namespace scope because the recorder lambda captures nothing; SetUp resets it so that no
// earlier test's mesh shows through.
MeshMade meshMade;

class ResourcesTest : public MultiplayerTest {
  protected:
    void SetUp() override {
        MultiplayerTest::SetUp();
        setenv("KORVO_AUDIO", "null", 1);
        ASSERT_TRUE(offscreen.Make({}));
        test::LinkDevice(offscreen.device);
        CoreData* core = GetCoreData();
        image::Constructor(nullptr);
        image::LinkSpriteFunctions(nullptr);
        image::SetErrorHandler(&record);
        image::PassCoreData(core);
        sound::Constructor(nullptr);
        sound::SetErrorHandler(&record);
        sound::PassCoreData(core);
        meshMade = MeshMade{};
        // Stands in for a mesh module: the first function hands out a mesh's vertices or takes
        // them back, the second records the mesh it is asked to make.
        memblock::RegisterMeshFunctions(
            [](int mesh, int32_t* fvf, int32_t* size, int32_t* count, uint8_t** vertices, int32_t* length,
               int flag) {
                // Flag 0 is the release half of the pair: it frees the buffer malloc'd below and
                // leaves the other outputs alone, so callers may pass anything for them.
                if (flag == 0) {
                    std::free(*vertices);
                    *vertices = nullptr;
                    return;
                }
                // Mesh 4 is the only one that exists. For any other number the outputs stay as
                // they came, which is how the test's last send meets a missing mesh.
                if (mesh != 4) return;
                *fvf = int32_t(gfx::FvfXyz | gfx::FvfDiffuse);
                *size = 16;
                *count = 3;
                *length = 48;
                *vertices = static_cast<uint8_t*>(std::malloc(48));
                // Three vertices of 16 bytes (three floats and a 32-bit colour) make 48 bytes; the
                // largest value, 47 * 3 = 141, fits a byte without wrapping.
                for (int i = 0; i < 48; ++i) (*vertices)[i] = uint8_t(i * 3);
            },
            [](int mesh, int32_t fvf, int32_t size, const uint8_t* vertices, int32_t count) {
                meshMade = {mesh, fvf, size, count, Bytes(vertices, vertices + size_t(size) * size_t(count))};
                return true;
            });
        memblock::Constructor(nullptr);
        memblock::SetErrorHandler(&record);
        memblock::PassCoreData(core);
        PassCoreData(core);
        ASSERT_EQ(record, 0);
    }
    void TearDown() override {
        // The base fixture goes first, while the other modules still exist. The device is released
        // last, after the modules that were given it are destroyed and it is unlinked.
        MultiplayerTest::TearDown();
        memblock::RegisterMeshFunctions(nullptr, nullptr);
        sound::Destructor();
        image::Destructor();
        test::LinkDevice(nullptr);
        offscreen.Release();
    }

    test::OffscreenDevice offscreen;
};

TEST_F(ResourcesTest, ImagePixelsSoundRatesMeshesAndMemblocksComeBackWhole) {
    Peer peer;
    CreateNetGame("things", "host", 4);
    ASSERT_EQ(Answer(peer.Do("join 1 peer")), 1);
    const int p = PollFor(NetPlayerCreated);
    ASSERT_GT(p, 0);

    Bytes pixels(64 * 32 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13 + 1);
    image::SetImageData(1, 64, 32, 32, pixels.data(), int(pixels.size()));
    ASSERT_EQ(image::ImageExists(1), 1);
    // The fields must agree with each other: 2 channels of 16 bits are 4 bytes a frame, and 44100
    // * 4 = 176400 bytes a second.
    const sound::WaveFormatEx format{1, 2, 44100, 176400, 4, 16, 0};
    Bytes samples(4000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7);
    sound::SetSoundData(1, 0, 0, 0, samples.data(), uint32_t(samples.size()), format);
    ASSERT_EQ(sound::SoundExists(1), 1);
    memblock::MakeMemblock(3, 1000);
    for (int i = 0; i < 1000; ++i) memblock::WriteMemblockByte(3, i, (i * 5) & 0xFF);

    // Start does not wait for the answer, so the peer echoes while this program goes on. The count
    // of 4 matches the four sends below, whose order is also the order the replies are checked in.
    peer.Start("echo 4 20000");
    SendNetMessageImage(p, 1, 1);
    SendNetMessageSound(p, 1, 1);
    SendNetMessageMesh(p, 4, 1);
    SendNetMessageMemblock(p, 3, 1);
    ASSERT_EQ(record, 0);
    EXPECT_EQ(memblock::MemblockExists(ScratchMemblock), 1);

    ASSERT_TRUE(NextMessage(10000));
    ASSERT_EQ(CurrentNetMessageType(), 5);
    // 12 bytes precede the pixels, so the payload is 12 + 64 * 32 * 4 = 8204 bytes.
    EXPECT_EQ(Module().current.payload.size(), 12u + pixels.size());
    // Made under a new number, so the comparison cannot read the original image 1 by mistake.
    MakeImageFromNetMessage(2);
    int width = 0;
    EXPECT_EQ(test::ImagePixels(2, &width), pixels);
    EXPECT_EQ(width, 64);

    ASSERT_TRUE(NextMessage(10000));
    ASSERT_EQ(CurrentNetMessageType(), 7);
    MakeSoundFromNetMessage(2);
    ASSERT_EQ(sound::SoundExists(2), 1);
    sound::WaveFormatEx back{};
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    sound::GetSoundData(2, nullptr, nullptr, nullptr, &data, &bytes, 1, &back);
    EXPECT_EQ(back.samplesPerSec, 44100u);
    EXPECT_EQ(back.avgBytesPerSec, 176400u);
    EXPECT_EQ(back.channels, 2);
    EXPECT_EQ(Bytes(data, data + bytes), samples);
    sound::GetSoundData(2, nullptr, nullptr, nullptr, &data, nullptr, 0, nullptr);

    ASSERT_TRUE(NextMessage(10000));
    ASSERT_EQ(CurrentNetMessageType(), 8);
    // The number here is the receiver's choice: the recorder must see 9, not the 4 it was sent
    // from.
    MakeMeshFromNetMessage(9);
    EXPECT_EQ(meshMade.mesh, 9);
    EXPECT_EQ(meshMade.fvf, int(gfx::FvfXyz | gfx::FvfDiffuse));
    EXPECT_EQ(meshMade.size, 16);
    EXPECT_EQ(meshMade.count, 3);
    ASSERT_EQ(meshMade.vertices.size(), 48u);
    EXPECT_EQ(meshMade.vertices[47], uint8_t(47 * 3));

    ASSERT_TRUE(NextMessage(10000));
    ASSERT_EQ(CurrentNetMessageType(), 4);
    MakeMemblockFromNetMessage(10);
    ASSERT_EQ(memblock::GetMemblockSize(10), 1000);
    // The size was asserted first because memcmp reads 1000 bytes from both blocks.
    EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(memblock::GetMemblockPointer(10)),
                          reinterpret_cast<void*>(memblock::GetMemblockPointer(3)), 1000),
              0);
    EXPECT_EQ(record, 0);
    // The echo loop also ends when its time runs out, so "ok 4" shows it stopped because all four
    // messages were returned.
    EXPECT_EQ(peer.Finish(), "ok 4");

    // A mesh that is not there is reported missing and nothing is sent.
    SendNetMessageMesh(p, 5, 1);
    // The record was still 0 a few lines up, so this code can only come from the send of mesh 5.
    EXPECT_EQ(record, 7003);
}

}  // namespace
}  // namespace korvo::multiplayer
