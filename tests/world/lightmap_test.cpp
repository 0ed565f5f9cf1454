// The light-mapper and its atlas pages: lumels of a lit triangle against the closed-form lighting
// (border lumels, cosines -1 and 0, distance 0, quality steps), a floor of the universe baked end
// to end into a numbered DDS page that decodes to those lumels within DXT1 tolerance, identical
// blocks sharing one cell, the page's packing and softening, the slots a baked mesh gets, and a
// build that stops cleanly when no page textures can be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "objects/objects_fixture.h"
#include "platform/imaging/imaging.h"
#include "support/device_fixture.h"
#include "support/support.h"
#include "world/lightmap_internal.h"
#include "world/universe_fixtures.h"

namespace korvo::world {
namespace {

// The expected lumel colour of one light at lumel position p of a surface with normal n.
uint32_t ClosedForm(Vec3 light, float range, Vec3 rgb, Vec3 p, Vec3 n, int quality = 0) {
    const Vec3 d = light - p;
    const float dist = math::Length(d);
    float add[3] = {0, 0, 0};
    if (dist > 0 && dist <= range) {
        const float atten = 1 - dist / range, cosine = math::Dot(n, d) / dist;
        const float i = cosine * atten + atten;
        add[0] = i * rgb.x, add[1] = i * rgb.y, add[2] = i * rgb.z;
        if (quality >= 1)
            for (float& x : add) x = float((int(x) / quality) * quality);
    }
    uint32_t c = 0xFF000000u;
    for (int k = 0; k < 3; ++k) c |= uint32_t(std::min(255.0f, add[k])) << (16 - 8 * k);
    return c;
}

TEST(LumelIntensity, FollowsTheClosedForm) {
    EXPECT_FLOAT_EQ(LumelIntensity(1, 50, 100), 1.0f);
    EXPECT_FLOAT_EQ(LumelIntensity(-1, 50, 100), 0.0f);  // facing away
    EXPECT_FLOAT_EQ(LumelIntensity(0, 50, 100), 0.5f);   // half of facing the light
    EXPECT_FLOAT_EQ(LumelIntensity(1, 0, 100), 0.0f);    // the light at the lumel
    EXPECT_FLOAT_EQ(LumelIntensity(1, 100.5f, 100), 0.0f);
}

void ExpectNearVec(Vec3 got, Vec3 want) {
    EXPECT_NEAR(got.x, want.x, 1e-3f);
    EXPECT_NEAR(got.y, want.y, 1e-3f);
    EXPECT_NEAR(got.z, want.z, 1e-3f);
}

class LightMapTest : public korvo::test::ObjectsTest {
  protected:
    void TearDown() override {
        SetCurrentUniverse(nullptr);
        LightMapper().Clear();
        objects::Module().device = nullptr;
        ObjectsTest::TearDown();
    }
    // The floor of one cell (x 0..100, z 0..100) in world space, two triangles facing +y.
    MeshRecord* Floor() {
        MeshRecord* m = test::Quad(1, 0, {0, 0, 0}, {100, 0, 100}, 0);
        m->inWorldSpace = 1;
        return m;
    }
};

TEST_F(LightMapTest, LumelsOfALitTriangleEqualTheClosedForm) {
    CLightMapper& lm = LightMapper();
    std::unique_ptr<MeshRecord> m(Floor());
    lm.width = lm.height = 16;
    lm.lumelPositions.assign(size_t(LightMapMaxSize) * LightMapMaxSize, Vec3{});
    lm.lumelColours.assign(size_t(LightMapMaxSize) * LightMapMaxSize, 0u);
    ASSERT_TRUE(lm.PrepareMesh(m.get()));
    ASSERT_EQ(m->vertexCount, 6u);
    const Vec3 n{0, 1, 0};
    struct Case {
        const char* what;
        Vec3 light;
        float range;
        int quality;
        bool lit;
    } cases[] = {
        {"above", {50, 60, 50}, 300, 0, true},
        {"quality 32", {50, 60, 50}, 300, 32, true},
        {"low and to the side: cosines near 0", {400, 0.5f, 50}, 1000, 0, true},
        {"behind the floor", {50, -60, 50}, 300, 0, false},
        {"in the floor's plane", {50, 0, 50}, 300, 0, false},
        {"out of range", {50, 60, 50}, 59, 0, false},
    };
    for (const Case& c : cases) {
        lm.lights.clear();
        lm.AddLight(c.light.x, c.light.y, c.light.z, c.range, 200, 150, 100, 100, false);
        lm.meshLights = {&lm.lights[0]};
        lm.frustums.assign(1, {});
        lm.casters.assign(1, {});
        lm.quality = c.quality;
        EXPECT_EQ(lm.LightMeshTriangle(m.get(), 0), 0) << c.what;
        for (int s = 0; s < 16; ++s)
            for (int t = 0; t < 16; ++t) {
                // One lumel of border on every side: column 0 lies a lumel step (100 / 14) outside.
                const Vec3 p{100.0f * float(s - 1) / 14.0f, 0, 100.0f * float(t - 1) / 14.0f};
                const uint32_t want =
                    c.lit ? ClosedForm(c.light, c.range, {200, 150, 100}, p, n, c.quality) : 0xFF000000u;
                const uint32_t got = lm.lumelColours[size_t(s + 16 * t)];
                // Float rounding may move a channel across an integer.
                for (int shift : {16, 8, 0})
                    ASSERT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 1)
                        << c.what << " lumel " << s << ", " << t;
                if (c.quality == 32)
                    for (int shift : {16, 8, 0}) {
                        // One light: every channel is a multiple of 32 (or the clamp).
                        const int v = int((got >> shift) & 0xFF);
                        EXPECT_TRUE(v % 32 == 0 || v == 255) << v;
                    }
            }
        if (c.lit) {
            ExpectNearVec(lm.lumelPositions[0], {-100.0f / 14, 0, -100.0f / 14});
            // The last column's texel starts at the rectangle's far edge and reaches past it.
            ExpectNearVec(lm.lumelPositions[15 * LightMapMaxSize + 15], {100, 0, 100});
        }
    }
}

TEST_F(LightMapTest, AFloorOfTheUniverseIsBakedIntoANumberedDdsPage) {
    korvo::test::OffscreenDevice offscreen;
    ASSERT_TRUE(offscreen.Make({.title = "light map test"}));
    korvo::test::LinkDevice(offscreen.device);
    korvo::test::ScratchFolder folder;

    SetCurrentUniverse(test::MakeWorld());
    CUniverse* u = CurrentUniverse();
    MeshRecord* floor = Floor();
    floor->textures = new objects::TextureSlot[1];
    floor->textureCount = 1;
    std::strcpy(floor->textures[0].fileName, "stone.png");
    floor->textures[0].imageNumber = 5;
    u->QueueSourceMesh(floor, 0, nullptr, 0);
    u->Build();
    CLightMapper& lm = LightMapper();
    lm.AddUniverse(u);
    ASSERT_EQ(lm.entries.size(), 1u);
    const Vec3 light{50, 60, 50};
    lm.AddLight(light.x, light.y, light.z, 300, 200, 150, 100, 100, false);
    ASSERT_EQ(lm.Build(16, 0, folder.path().c_str()), 1);
    EXPECT_TRUE(lm.entries.empty());

    // The slots: the page on stage 0 naming no image, the floor's own texture moved to stage 1.
    ASSERT_GE(floor->textureCount, 2u);
    EXPECT_EQ(floor->textures[0].imageNumber, 0);
    EXPECT_NE(floor->textures[0].texture, nullptr);
    EXPECT_EQ(floor->textures[0].ownedTexture, floor->textures[0].texture);
    EXPECT_EQ(floor->textures[0].texCoordMode, 11u);
    EXPECT_STREQ(floor->textures[1].fileName, "stone.png");
    EXPECT_EQ(floor->textures[1].imageNumber, 5);
    EXPECT_EQ(floor->textures[1].stage, 1u);

    // Both triangles lie on the same rectangle under the same light: one cell, at (0, 0), and
    // the same atlas coordinates for the same corners.
    ASSERT_EQ(floor->fvf, LightMapFvf);
    auto set1 = [&](uint32_t v) {
        float uv[2];
        std::memcpy(uv, floor->vertices + size_t(v) * 40 + 32, 8);
        return std::pair(uv[0], uv[1]);
    };
    for (uint32_t v = 0; v < 6; ++v) {
        const auto [s, t] = set1(v);
        EXPECT_GE(s, 1.0f / 512 - 1e-6f);
        EXPECT_LE(s, 15.0f / 512 + 1e-6f);
        EXPECT_GE(t, 1.0f / 512 - 1e-6f);
        EXPECT_LE(t, 15.0f / 512 + 1e-6f);
    }
    // The rectangle covers the cell's inner 14 x 14 lumels: (x + 1 + u x 14) / 512.
    EXPECT_EQ(set1(0), std::pair(1.0f / 512, 1.0f / 512));    // corner (0, 0, 0)
    EXPECT_EQ(set1(1), std::pair(1.0f / 512, 15.0f / 512));   // corner (0, 0, 100)
    EXPECT_EQ(set1(2), std::pair(15.0f / 512, 15.0f / 512));  // corner (100, 0, 100)
    EXPECT_EQ(set1(0), set1(3));                              // corner (0, 0, 0) in both triangles
    EXPECT_EQ(set1(2), set1(4));                              // corner (100, 0, 100)

    // The page file decodes to the closed-form lumels within DXT1's tolerance.
    const std::string file = folder.File("0.dds");
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(folder.File("1.dds")));
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    imaging::Image image;
    ASSERT_TRUE(imaging::DecodeImage(bytes, &image).ok());
    ASSERT_EQ(image.format, uint32_t(gfx::FmtDXT1));
    ASSERT_EQ(image.width, 512);
    imaging::Surface argb;
    ASSERT_TRUE(imaging::DecompressDxt(image.At(0, 0).View(), &argb).ok());
    int worst = 0;
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 16; ++s) {
            const Vec3 p{100.0f * float(s - 1) / 14.0f, 0, 100.0f * float(t - 1) / 14.0f};
            const uint32_t want = ClosedForm(light, 300, {200, 150, 100}, p, {0, 1, 0});
            uint32_t got;
            std::memcpy(&got, argb.Row(t) + 4 * s, 4);
            for (int shift : {16, 8, 0})
                worst = std::max(worst, std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)));
        }
    EXPECT_LE(worst, 24);
    uint32_t next;  // the next cell down the column was never used
    std::memcpy(&next, argb.Row(20) + 4 * 4, 4);
    EXPECT_EQ(next & 0xFFFFFFu, 0u);

    SetCurrentUniverse(nullptr);  // the slot's page reference goes with the mesh
    korvo::test::LinkDevice(nullptr);
}

// Twenty floor tiles in a row under one light, cells of 128: sixteen fill the first page, the
// seventeenth starts the next, and the pages are numbered 0 and 1.
TEST_F(LightMapTest, PagesThatFillUpAreSavedUnderTheNextNumbers) {
    korvo::test::OffscreenDevice offscreen;
    ASSERT_TRUE(offscreen.Make({.title = "light map pages"}));
    korvo::test::LinkDevice(offscreen.device);
    korvo::test::ScratchFolder folder;
    SetCurrentUniverse(test::MakeWorld());
    CUniverse* u = CurrentUniverse();
    std::vector<MeshRecord*> tiles;
    for (int i = 0; i < 20; ++i) {
        MeshRecord* m = test::Quad(1, 0, {float(10 * i), 0, 0}, {float(10 * i + 10), 0, 10}, 0);
        m->inWorldSpace = 1;
        tiles.push_back(m);
        u->QueueSourceMesh(m, 0, nullptr, 0);
    }
    u->Build();
    CLightMapper& lm = LightMapper();
    lm.AddUniverse(u);
    ASSERT_EQ(lm.entries.size(), 20u);
    lm.AddLight(-20, 30, 5, 500, 60, 60, 60, 100, false);    // no lumel saturates: no block repeats
    ASSERT_EQ(lm.Build(1000, 0, folder.path().c_str()), 1);  // 1000: 128 x 128 lumels
    EXPECT_EQ(lm.width, 128);
    EXPECT_TRUE(std::filesystem::exists(folder.File("0.dds")));
    EXPECT_TRUE(std::filesystem::exists(folder.File("1.dds")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("2.dds")));
    // Every tile got a page: sixteen the first page's texture, four the second's.
    std::map<const void*, int> pages;
    for (MeshRecord* m : tiles) {
        ASSERT_GE(m->textureCount, 2u);
        ++pages[m->textures[0].texture];
    }
    ASSERT_EQ(pages.size(), 2u);
    std::vector<int> counts;
    for (auto& [t, n] : pages) counts.push_back(n);
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<int>{4, 16}));
    SetCurrentUniverse(nullptr);
    korvo::test::LinkDevice(nullptr);
}

TEST_F(LightMapTest, PagesPackColumnByColumnShareEqualBlocksAndSoftenDarkEdges) {
    korvo::test::OffscreenDevice offscreen;
    ASSERT_TRUE(offscreen.Make({.title = "light map page test"}));
    korvo::test::LinkDevice(offscreen.device);
    {
        CLightMapPage page;
        int32_t counter = 0;
        ASSERT_FALSE(gfx::Failed(page.Begin(128, 128, &counter)));
        EXPECT_EQ(page.Capacity(), 16);
        EXPECT_EQ(counter, 0);  // no folder: no name, no number used
        std::vector<uint32_t> block(128 * 128, 0xFF808080u);
        std::unique_ptr<MeshRecord> m(Floor());
        CLightMapper lm;
        ASSERT_TRUE(lm.PrepareMesh(m.get()));
        uint32_t* blocks[2] = {block.data(), block.data()};
        uint8_t flags[2] = {0, 0};
        ASSERT_TRUE(page.PlaceMesh(m.get(), blocks, flags, 2));
        EXPECT_EQ(page.CellsUsed(), 1);  // shared
        flags[1] = 1;
        ASSERT_TRUE(page.PlaceMesh(m.get(), blocks, flags, 2));
        EXPECT_EQ(page.CellsUsed(), 2);  // a shadowed triangle takes a cell of its own
        EXPECT_EQ(page.Cell(1).y, 128);
        for (int k = 2; k < 16; ++k) ASSERT_TRUE(page.AddBlock(block.data(), 0));
        EXPECT_EQ(page.Cell(4).x, 128);  // the second column
        EXPECT_EQ(page.Cell(4).y, 0);
        EXPECT_FALSE(page.AddBlock(block.data(), 0));  // full
        page.Finish();
    }
    {
        CLightMapPage page;
        page.folder = "maps";
        int32_t counter = 3;
        ASSERT_FALSE(gfx::Failed(page.Begin(4, 4, &counter)));
        EXPECT_EQ(page.Capacity(), 16384);
        EXPECT_STREQ(page.FileName(), "maps\\3.dds");
        EXPECT_EQ(counter, 4);
        // A dark lumel softens its lit neighbours; a uniformly dark block stays as it is.
        std::vector<uint32_t> block(16, 0xFFC0C0C0u);
        block[5] = 0xFF000000u;
        ASSERT_TRUE(page.AddBlock(block.data(), 0));
        const uint32_t* stored = page.StoredBlock(0);
        EXPECT_EQ(stored[0], 0xFF909090u);   // corner: (3 x 0xC0 + 0) / 4
        EXPECT_EQ(stored[5], 0xFFAAAAAAu);   // the dark lumel: 8 x 0xC0 / 9
        EXPECT_EQ(stored[15], 0xFFC0C0C0u);  // no dark neighbour
        std::vector<uint32_t> dark(16, 0xFF101010u);
        ASSERT_TRUE(page.AddBlock(dark.data(), 0));
        EXPECT_TRUE(std::equal(dark.begin(), dark.end(), page.StoredBlock(1)));
        page.folder.clear();  // no file for this test
        page.Finish();
    }
    korvo::test::LinkDevice(nullptr);
}

TEST_F(LightMapTest, ABuildWithoutPageTexturesStopsCleanlyAndSkipsDeadEntries) {
    korvo::test::MessageBoxCapture boxes;
    SetCurrentUniverse(test::MakeWorld());
    CUniverse* u = CurrentUniverse();
    MeshRecord* floor = Floor();
    u->QueueSourceMesh(floor, 0, nullptr, 0);
    u->Build();
    CLightMapper& lm = LightMapper();
    lm.AddUniverse(u);
    lm.AddLight(50, 60, 50, 300, 255, 255, 255, 100, false);
    const uint32_t fvf = floor->fvf;
    EXPECT_EQ(lm.Build(16, 0, ""), 0);  // no device: no textures
    EXPECT_EQ(floor->fvf, fvf);         // nothing changed
    EXPECT_EQ(floor->textures, nullptr);
    EXPECT_FALSE(boxes.boxes.empty());
    EXPECT_FALSE(lm.lastError.empty());

    // Entries of a universe that went are skipped, never read.
    korvo::test::OffscreenDevice offscreen;
    ASSERT_TRUE(offscreen.Make({.title = "light map dead entries"}));
    korvo::test::LinkDevice(offscreen.device);
    lm.entries.clear();
    lm.AddUniverse(u);
    SetCurrentUniverse(test::MakeWorld());
    EXPECT_EQ(lm.Build(16, 0, ""), 1);
    korvo::test::LinkDevice(nullptr);
}

}  // namespace
}  // namespace korvo::world
