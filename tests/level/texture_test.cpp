// The level texture store: the .tga/.jpg probes (and the .png where neither is there) and the
// names an entry is found by, the list of names found nowhere, loads without archives, lightmap
// names and brightening (texel by texel against its arithmetic), and raw pixels of each depth on
// the device.
#include <algorithm>
#include <cmath>
#include <vector>

#include "level_fixture.h"
#include "platform/gfx/gfx.h"

namespace korvo::level::test {
namespace {

using TextureStore = LevelFixture;

// Fills only the entry's name and bytes and leaves every other field at its default. The bytes
// come by value and are moved on, so a picture built in the call is not copied again here.
levelgen::ZipEntry Member(const std::string& name, std::vector<uint8_t> bytes) {
    levelgen::ZipEntry e;
    e.name = name;
    e.data = std::move(bytes);
    return e;
}

// The two names cover both outcomes of the probe: "only" has no .tga and falls through to its
// .jpg, while "both" has the two and must stop at the .tga. Each picture that gets loaded then has
// to answer to every spelling of its name.
TEST_F(TextureStore, ProbesTgaThenJpgAndFindsTheEntryByEveryVariant) {
    // The sizes tell the files apart: for "both" the .tga is 4 wide and the .jpg 8, so the width
    // checked below shows which file's bytes were decoded and not just which name was stored.
    std::string a = WriteArchive(
        "t.pk3", levelgen::WriteZip({Member("textures/x/only.jpg", levelgen::MakeJpg(8, 8, 0x102030)),
                                     Member("textures/x/both.tga", levelgen::MakeTga(4, 4, 0xFF00FF00)),
                                     Member("textures/x/both.jpg", levelgen::MakeJpg(8, 8, 0))}));
    ASSERT_TRUE(RegisterLevelArchive(a));
    LevelTextures store;
    FileNameList members;
    int id = LoadLevelTexture(&store, &members, "textures/x/only");
    ASSERT_EQ(id, 0);
    EXPECT_EQ(store.textures[0].name, "textures/x/only.jpg");
    EXPECT_EQ(store.textures[0].width, 8);
    // Matching ignores case and treats the extensions as interchangeable, so the .TGA spelling
    // finds the entry stored as a .jpg. Loading again by any of these names must give id 0 back
    // and not add a second entry.
    for (const char* name : {"textures/x/only", "TEXTURES/X/ONLY.TGA", "textures/x/only.jpg"}) {
        EXPECT_EQ(FindLevelTexture(store, name, false), 0) << name;
        EXPECT_EQ(LoadLevelTexture(&store, &members, name), 0) << name;
    }
    EXPECT_EQ(LoadLevelTexture(&store, &members, "textures/x/both"), 1);
    EXPECT_EQ(store.textures[1].name, "textures/x/both.tga") << "the .tga probe comes first";
    EXPECT_EQ(store.textures[1].width, 4);
    EXPECT_EQ(store.textures.size(), 2u);
    // Five requests have succeeded by now, yet the member list holds two entries: only the request
    // that reads a picture from an archive adds one, with the path of that archive.
    ASSERT_EQ(members.entries.size(), 2u);
    EXPECT_EQ(members.entries[0].name, "textures/x/only.jpg");
    EXPECT_EQ(members.entries[0].path, a);
    // -2 means the name is neither loaded nor known to have failed. It has never been requested,
    // so the last argument, which leaves out the failed list when true, makes no difference here.
    EXPECT_EQ(FindLevelTexture(store, "textures/x/other", false), -2);
    EXPECT_EQ(FindLevelTexture(store, "textures/x/other", true), -2);
}

// Where no archive holds a name's .tga or .jpg, its .png is used; an entry of any of the three is
// found under every one of them.
TEST_F(TextureStore, ProbesPngWhereNeitherTgaNorJpgIsThere) {
    std::string a = WriteArchive(
        "a.pk3", levelgen::WriteZip({Member("textures/x/p.png", levelgen::MakePng(4, 2, 0xFF204060)),
                                     Member("textures/x/tp.tga", levelgen::MakeTga(4, 4, 0xFF00FF00)),
                                     Member("textures/x/tp.png", levelgen::MakePng(2, 2, 0xFF000000)),
                                     Member("textures/x/jp.jpg", levelgen::MakeJpg(8, 8, 0)),
                                     Member("textures/x/jp.png", levelgen::MakePng(2, 2, 0xFF000000)),
                                     Member("textures/x/late.png", levelgen::MakePng(2, 2, 0xFF000000))}));
    // late.jpg is 16 wide and late.png in the other archive is 2, so the width shows which archive
    // supplied the picture. The .png sits in the archive registered first, so a search that tried
    // all extensions in one archive before going to the next would pick it.
    std::string b = WriteArchive(
        "b.pk3", levelgen::WriteZip({Member("textures/x/late.jpg", levelgen::MakeJpg(16, 16, 0))}));
    ASSERT_TRUE(RegisterLevelArchive(a));
    ASSERT_TRUE(RegisterLevelArchive(b));
    LevelTextures store;
    FileNameList members;
    const struct {
        const char* asked;
        const char* found;
        int width;
    } cases[] = {
        {"textures/x/p", "textures/x/p.png", 4},
        {"textures/x/tp", "textures/x/tp.tga", 4},
        {"textures/x/jp", "textures/x/jp.jpg", 8},
        // A .jpg in a later archive comes before a .png in an earlier one.
        {"textures/x/late.tga", "textures/x/late.jpg", 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        // The order of the cases matters: "p" is loaded first and so gets id 0, which the lookups
        // after this loop rely on.
        const int id = LoadLevelTexture(&store, &members, c.asked);
        // Has to stop the test on failure, because a negative id cast to size_t would index far
        // outside the vector.
        ASSERT_GE(id, 0);
        EXPECT_EQ(store.textures[size_t(id)].name, c.found);
        EXPECT_EQ(store.textures[size_t(id)].width, c.width);
        EXPECT_EQ(members.entries.back().name, c.found);
    }
    for (const char* name : {"textures/x/p", "textures/x/P.TGA", "textures/x/p.jpg", "textures/x/p.png"}) {
        EXPECT_EQ(FindLevelTexture(store, name, false), 0) << name;
        EXPECT_EQ(LoadLevelTexture(&store, &members, name), 0) << name;
    }
    // The failed load has to come before the lookup below: it puts the name on the failed list,
    // which turns the lookup's answer from -2 into -1.
    EXPECT_EQ(LoadLevelTexture(&store, &members, "textures/x/none"), -1);
    EXPECT_EQ(FindLevelTexture(store, "textures/x/none", false), -1);
    EXPECT_EQ(store.textures.size(), 4u);
}

// In a level: a face's shader name and a script stage's picture, each kept only as a .png, load
// their textures.
TEST_F(TextureStore, LevelFacesAndScriptStagesTakePngPictures) {
    levelgen::LevelDesc d;
    d.rooms.resize(1);
    d.rooms[0].shader = "textures/gen/pngwall";
    d.rooms[0].floorShader = "textures/gen/pngfloor";
    levelgen::PackOptions p;
    // The floor's name is a script with a single stage, and the archive holds no picture called
    // pngfloor. The stage asks for a .tga that exists only as a .png, so the script path has to
    // fall back just as a plain face name does.
    p.shaderText = "textures/gen/pngfloor\n{\n\t{\n\t\tmap textures/gen/stage.tga\n\t}\n}\n";
    p.textures = {{"textures/gen/pngwall.png", levelgen::MakePng(8, 4, 0xFFFF0000)},
                  {"textures/gen/stage.png", levelgen::MakePng(2, 8, 0xFF00FF00)}};
    const std::string path = WriteArchive("png.pk3", levelgen::PackLevel(levelgen::BuildLevel(d), p));
    LoadWorld(path.c_str(), "maps/gen.bsp");
    ASSERT_EQ(LastRuntimeError(), 0);
    ASSERT_TRUE(State().level);
    const LevelData& l = *State().level;
    // Two textures and no third: the floor's shader name is taken by the script and not loaded as
    // a picture. The stage's picture has id 0 and the wall's id 1, so script pictures are loaded
    // before those of the faces.
    ASSERT_EQ(l.textures.textures.size(), 2u);
    EXPECT_EQ(l.textures.textures[0].name, "textures/gen/stage.png");
    EXPECT_EQ(l.textures.textures[0].height, 8);
    EXPECT_EQ(l.textures.textures[1].name, "textures/gen/pngwall.png");
    EXPECT_EQ(l.textures.textures[1].width, 8);
    ASSERT_FALSE(l.scripts.scripts.empty());
    EXPECT_EQ(l.scripts.scripts[0].stages[0].textureIds[0], 0);
    int walls = 0;
    // Counts the faces drawn with texture 1, the wall picture. The floor is not among them, since
    // it draws through its script.
    for (const FaceDrawRecord& f : l.faces) walls += f.textureKey == 1;
    EXPECT_EQ(walls, 5);
}

TEST_F(TextureStore, NamesFoundNowhereAreAnsweredFromTheFailedList) {
    LevelTextures store;
    EXPECT_EQ(LoadLevelTexture(&store, nullptr, "textures/x/late"), -1) << "no archive registered";
    // An empty name fails without being listed, which is why the failed list still has one entry
    // after two failed loads.
    EXPECT_EQ(LoadLevelTexture(&store, nullptr, ""), -1);
    ASSERT_EQ(store.failed.size(), 1u);
    // The texture now exists in a registered archive, but the failed name is not searched again.
    std::string a = WriteArchive(
        "late.pk3", levelgen::WriteZip({Member("textures/x/late.tga", levelgen::MakeTga(2, 2, 0))}));
    ASSERT_TRUE(RegisterLevelArchive(a));
    for (const char* name : {"textures/x/late", "textures/x/LATE"})
        EXPECT_EQ(LoadLevelTexture(&store, nullptr, name), -1);
    EXPECT_EQ(FindLevelTexture(store, "textures/x/late", false), -1);
    // With the failed list left out, the name is simply not loaded, so the answer is -2 although a
    // load of it has failed before.
    EXPECT_EQ(FindLevelTexture(store, "textures/x/late", true), -2) << "unless the check is off";
    EXPECT_TRUE(store.textures.empty());
    // Bytes that are no picture make no texture and are not listed as failed: a later request
    // reads the archive again.
    std::string b =
        WriteArchive("junk.pk3", levelgen::WriteZip({Member("textures/x/junk.tga", {1, 2, 3, 4, 5})}));
    ASSERT_TRUE(RegisterLevelArchive(b));
    EXPECT_EQ(LoadLevelTexture(&store, nullptr, "textures/x/junk"), -1);
    EXPECT_EQ(store.failed.size(), 1u);
}

TEST_F(TextureStore, LightmapsAreNamedInCreationOrderAndBrightened) {
    LevelTextures store;
    std::vector<uint8_t> rgb(16 * 16 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 10;
        rgb[i + 1] = 20;
        rgb[i + 2] = 30;
    }
    // The ids returned count lightmaps only, from 0, and the same number ends the stored name.
    EXPECT_EQ(AddLightmapTexture(&store, rgb.data(), 16, 16, 24), 0);
    EXPECT_EQ(AddLightmapTexture(&store, rgb.data(), 16, 16, 12), -1) << "no texture for 12 bits";
    EXPECT_EQ(AddLightmapTexture(&store, rgb.data(), 16, 16, 24), 1) << "a failed creation uses no id";
    ASSERT_EQ(store.lightmaps.size(), 2u);
    EXPECT_EQ(store.lightmaps[0].name, "$Q1/2lightmap0");
    EXPECT_EQ(store.lightmaps[1].name, "$Q1/2lightmap1");
    gfx::LockedRect r{};
    ASSERT_EQ(store.lightmaps[0].texture.get()->LockRect(0, &r, nullptr, gfx::LockReadOnly), gfx::Ok);
    const uint8_t* px = static_cast<const uint8_t*>(r.bits);
    // The source bytes are red, green, blue and the texture holds them blue first, so 10, 20, 30
    // reads back as 30, 20, 10. The values are otherwise unchanged: adding a lightmap does not
    // brighten it.
    EXPECT_EQ(px[0], 30);
    EXPECT_EQ(px[1], 20);
    EXPECT_EQ(px[2], 10);
    store.lightmaps[0].texture.get()->UnlockRect(0);

    struct Case {
        uint8_t in[3];
        uint8_t out[3];
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{102, 51, 0}, {255, 127, 0}},     // at full scale: times 2.5
        {{200, 100, 50}, {255, 127, 63}},  // over: the largest channel to 255, hue kept
        {{255, 255, 255}, {255, 255, 255}},
        {{10, 250, 20}, {10, 255, 20}},
    };
    // Worked through for 200, 100, 50: times 2.5 gives 500, 250, 125. The largest is over 255, so
    // all three are scaled by 255/500, giving 255, 127.5 and 63.75, cut to 255, 127 and 63. The
    // tolerance of 1 allows for float rounding just under a whole number before the cut.
    for (const Case& c : cases) {
        uint8_t px3[3] = {c.in[0], c.in[1], c.in[2]};
        // The second argument is a count of bytes, not texels, so 3 is one texel.
        BrightenLightmap(px3, 3, 2.5f);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(px3[k], c.out[k], 1) << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
    }
}

// Texel by texel as the arithmetic of the lightmap brightening gives it, over every red and green
// and a spread of blues, and for another factor.
TEST(LevelLightmaps, BrighteningMatchesTheArithmeticForEveryTexel) {
    // Each channel is scaled to where 1.0 is full brightness. The smallest reciprocal of those
    // above 1.0 belongs to the largest channel, and applying it to all three keeps their ratios.
    // The results are compared exactly, so the order of the float operations matters: a different
    // rounding before the truncation can shift a channel by one.
    auto reference = [](const uint8_t in[3], float factor, uint8_t out[3]) {
        float x[3], scale = 1.0f;
        for (int k = 0; k < 3; ++k) {
            x[k] = in[k] * factor / 255.0f;
            if (x[k] > 1.0f) scale = std::min(scale, 1.0f / x[k]);
        }
        const float s = scale * 255.0f;
        for (int k = 0; k < 3; ++k) out[k] = uint8_t(std::min(255.0f, std::trunc(x[k] * s)));
    };
    for (float factor : {2.5f, 1.7f}) {
        std::vector<uint8_t> row;
        for (int r = 0; r < 256; ++r) {
            row.clear();
            for (int g = 0; g < 256; ++g)
                for (int b = 0; b < 256; b += 5) row.insert(row.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
            std::vector<uint8_t> got = row;
            // One call brightens a whole row of 256 greens by 52 blues, 39936 bytes, so texels are
            // also checked at many positions within a long buffer and not only alone.
            BrightenLightmap(got.data(), got.size(), factor);
            for (size_t i = 0; i < row.size(); i += 3) {
                uint8_t want[3];
                reference(&row[i], factor, want);
                // One assertion per texel stops at the first mismatch, and its message gives the
                // input colour and factor needed to repeat it.
                ASSERT_TRUE(got[i] == want[0] && got[i + 1] == want[1] && got[i + 2] == want[2])
                    << int(row[i]) << "," << int(row[i + 1]) << "," << int(row[i + 2]) << " factor "
                    << factor;
            }
        }
    }
}

TEST_F(TextureStore, RawPixelsOfEachDepth) {
    // Each array holds exactly the four pixels of a 2 by 2 picture with no padding between rows:
    // 4, 8, 12 and 16 bytes for the four depths.
    const uint8_t grey[4] = {0, 85, 170, 255};
    const uint16_t r5g6b5[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    const uint8_t bgr[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint8_t bgra[16] = {1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 0, 10, 11, 12, 64};
    struct Case {
        int bits;
        const void* pixels;
    } cases[] = {{8, grey}, {16, r5g6b5}, {24, bgr}, {32, bgra}};
    for (const Case& c : cases) {
        gfx::Texture* t = CreateTextureFromPixels(static_cast<const uint8_t*>(c.pixels), 2, 2, c.bits);
        ASSERT_NE(t, nullptr) << c.bits;
        gfx::SurfaceDesc d{};
        ASSERT_EQ(t->GetLevelDesc(0, &d), gfx::Ok);
        EXPECT_EQ(d.width, 2u);
        // One level means no smaller mip levels are made, though a 2 by 2 picture has room for
        // one.
        EXPECT_EQ(t->GetLevelCount(), 1u);
        // The texture comes back as a raw pointer with a reference that the caller has to release.
        t->Release();
    }
    // A depth outside the four above and a width of zero both give null and no texture.
    EXPECT_EQ(CreateTextureFromPixels(grey, 2, 2, 4), nullptr);
    EXPECT_EQ(CreateTextureFromPixels(grey, 0, 2, 8), nullptr);
}

}  // namespace
}  // namespace korvo::level::test
