// Level drawing read back from the screen: the visibility table, the outside of the level, cull
// modes, lightmaps and vertex colours, stage blending, depth and alpha tests, coordinate effects
// and animated stages under a fake clock, environment mapping with two cameras, mirror-pass
// visibility, failed textures with the triangle count, the archives beside a level reached
// through links and from the drive root with the count of missing textures, batched drawing
// against face by face, the faces of a group drawn by lightmap where their order does not show,
// two stages drawn as one pass where that makes their picture and the faces that keep two passes,
// stages drawn over by a later one left out, a failed second load, and a frame without a level.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/imaging/imaging.h"
#include "platform/os/os.h"
#include "world_fixture.h"

namespace korvo::level::test {
namespace {

using levelgen::PolygonDesc;
using levelgen::Quad;
using levelgen::Vec3;

constexpr uint32_t Grey = 0x808080, Red = 0xFF0000, Green = 0x00FF00, Blue = 0x0000FF, Yellow = 0xFFFF00,
                   Cyan = 0x00FFFF, Magenta = 0xFF00FF, White = 0xFFFFFF;

std::vector<uint8_t> Tga(uint32_t rgb, uint8_t alpha = 0xFF) {
    return levelgen::MakeTga(8, 8, uint32_t(alpha) << 24 | rgb, alpha != 0xFF);
}

// Two colours multiplied channel by channel, as a filter stage or a lightmap does, and added.
uint32_t Times(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) out |= ((a >> shift & 0xFF) * (b >> shift & 0xFF) + 127) / 255 << shift;
    return out;
}
uint32_t Plus(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) out |= std::min((a >> shift & 0xFF) + (b >> shift & 0xFF), 255u) << shift;
    return out;
}

// One room 2048 x 2048 x 1024 (file units), its walls grey.
Scene Room() {
    Scene s;
    s.desc.rooms[0].mins = {0, 0, 0};
    s.desc.rooms[0].maxs = {2048, 2048, 1024};
    s.desc.rooms[0].shader = "textures/gen/wall";
    s.textures.push_back({"textures/gen/wall.tga", Tga(Grey)});
    return s;
}

// A 128-unit square panel across the room at y = 1000 at grid place (i, j), facing the camera at
// low y unless `away`.
PolygonDesc Panel(int i, int j, const std::string& shader, bool away = false, int room = 0) {
    const Vec3 o{544.0f + 200.0f * float(i), 1000.0f, 212.0f + 200.0f * float(j)};
    return Quad(room, o, {128, 0, 0}, {0, 0, 128}, {0, away ? 1.0f : -1.0f, 0}, shader);
}
math::Vec3 PanelCentre(int i, int j) {
    return W(544.0f + 200.0f * float(i) + 64, 1000, 212.0f + 200.0f * float(j) + 64);
}

// A mesh square 128 units wide from x = `left`, facing the camera (clockwise seen from low y),
// its vertices coloured 0xFF4080C0.
levelgen::MeshDesc ColouredSquare(float left, const std::string& shader) {
    levelgen::MeshDesc mesh;
    mesh.points = {{left, 1000, 412}, {left, 1000, 540}, {left + 128, 1000, 540}, {left + 128, 1000, 412}};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    mesh.colour = 0xFF4080C0;
    mesh.shader = shader;
    return mesh;
}

// An archive member of that name holding `data`, deflated.
levelgen::ZipEntry ArchiveMember(const std::string& name, std::vector<uint8_t> data) {
    levelgen::ZipEntry e;
    e.name = name;
    e.data = std::move(data);
    return e;
}

// Camera 0 near the room's low-y wall, looking across the room at the panels.
void LookAcross() { WorldTest::Look(0, W(1024, 150, 512), W(1024, 2048, 512)); }

// With KORVO_LEVEL_PICTURES set, a screen is kept there as a PNG file of that name.
void KeepPicture(const std::vector<uint32_t>& screen, const std::string& name) {
    const char* dir = std::getenv("KORVO_LEVEL_PICTURES");
    if (!dir) return;
    imaging::SaveSurfaceToFile(
        std::string(dir) + "/" + name + ".png", imaging::FilePng,
        imaging::ConstSurfaceView(gfx::FmtX8R8G8B8, WorldTest::ScreenW, WorldTest::ScreenH,
                                  WorldTest::ScreenW * 4, reinterpret_cast<const uint8_t*>(screen.data())),
        nullptr);
}

// Draws the loaded level batched, then face by face, and hands each screen to `check` with the
// mode's words for its messages; each screen is kept as "<picture>_batched" or "<picture>_single".
class LevelDraw : public WorldTest {
  protected:
    void DrawBothWays(
        const std::string& picture,
        const std::function<void(const std::vector<uint32_t>& screen, const char* mode)>& check) {
        for (bool batched : {true, false}) {
            State().batchDraws = batched;
            Frame();
            const std::vector<uint32_t> screen = ReadScreen();
            check(screen, batched ? ", batched" : ", face by face");
            KeepPicture(screen, picture + (batched ? "_batched" : "_single"));
        }
        State().batchDraws = true;
    }
};

TEST_F(LevelDraw, TheVisibilityTableHidesAFaceOfAnotherCluster) {
    for (bool seen : {false, true}) {
        Scene s = Room();
        s.desc.rooms.push_back(s.desc.rooms[0]);
        s.desc.rooms[1].mins = {2048, 0, 0};
        s.desc.rooms[1].maxs = {4096, 2048, 1024};
        // The panel stands in room 0 but belongs to room 1's leaf and cluster.
        s.desc.polygons.push_back(Panel(2, 1, "textures/gen/bright", false, 1));
        s.textures.push_back({"textures/gen/bright.tga", Tga(Yellow)});
        s.desc.visible = {{true, seen}, {seen, true}};
        Load(s, seen ? "seen.pk3" : "hidden.pk3");
        LookAcross();
        Frame();
        EXPECT_EQ(ColourAt(ReadScreen(), PanelCentre(2, 1)), seen ? Yellow : Grey) << "seen " << seen;
        // Room 0's six walls of two triangles; with room 1 seen, the panel and the five walls of
        // room 1 whose inside faces room 0.
        EXPECT_EQ(core->polygonsDrawn, 12 + (seen ? 10 + 2 : 0));
        FreeWorldLevel();
    }
}

// Scripted walls drawn from their front only: from outside the level the near wall is culled and
// the inside shows; a sky face is drawn only from outside.
TEST_F(LevelDraw, OutsideEveryFaceIsDrawnSkyIncluded) {
    Scene s = Room();
    s.textures.push_back({"textures/gen/sky.tga", Tga(Cyan)});
    s.shaders =
        "textures/gen/wall\n{\n\t{\n\t\tmap textures/gen/wall.tga\n\t}\n}\n"
        "textures/gen/sky\n{\n\tsurfaceparm sky\n\tcull disable\n\t{\n\t\tmap textures/gen/sky.tga\n\t}\n}\n";
    s.desc.polygons.push_back(
        Quad(0, {1500, 936, 448}, {0, 128, 0}, {0, 0, 128}, {-1, 0, 0}, "textures/gen/sky"));
    Load(s);
    const math::Vec3 sky = W(1500, 1000, 512);
    Look(0, W(200, 1000, 512), sky);
    Frame();
    EXPECT_EQ(ColourAt(ReadScreen(), sky), Grey) << "inside, the sky face is not drawn";
    Look(0, W(3000, 1000, 512), sky);
    Frame();
    const std::vector<uint32_t> screen = ReadScreen();
    EXPECT_EQ(ColourAt(screen, sky), Cyan) << "outside, every face is drawn";
    EXPECT_EQ(ColourAt(screen, W(1024, 1600, 700)), Grey) << "the far wall's inside";
    EXPECT_EQ(core->polygonsDrawn, 14) << "every face is sent; the device culls the near sides";
}

TEST_F(LevelDraw, CullModes) {
    struct Case {
        const char* shader;
        bool away;
        uint32_t texture;
        bool shown;
    };
    const Case cases[] = {
        {"textures/gen/plain", false, Red, true},          // no script: the normal side
        {"textures/gen/plainback", true, Green, false},    // no script: not from behind
        {"textures/gen/twosided", true, Blue, true},       // "cull disable": both sides
        {"textures/gen/twosided2", false, Magenta, true},  //
        {"textures/gen/back", false, Cyan, true},          // the default script cull: the front
        {"textures/gen/backaway", true, Yellow, false},    //
        {"textures/gen/front", true, White, true},         // "cull front": only from behind
        {"textures/gen/front2", false, 0x406080, false},   //
    };
    Scene s = Room();
    for (int i = 0; i < 8; ++i) {
        const Case& c = cases[i];
        s.desc.polygons.push_back(Panel(i % 4, i / 4, c.shader, c.away));
        s.textures.push_back({std::string(c.shader) + ".tga", Tga(c.texture)});
    }
    s.shaders =
        "textures/gen/twosided\n{\n\tcull disable\n\t{\n\t\tmap textures/gen/twosided.tga\n\t}\n}\n"
        "textures/gen/twosided2\n{\n\tcull none\n\t{\n\t\tmap textures/gen/twosided2.tga\n\t}\n}\n"
        "textures/gen/back\n{\n\t{\n\t\tmap textures/gen/back.tga\n\t}\n}\n"
        "textures/gen/backaway\n{\n\tcull back\n\t{\n\t\tmap textures/gen/backaway.tga\n\t}\n}\n"
        "textures/gen/front\n{\n\tcull front\n\t{\n\t\tmap textures/gen/front.tga\n\t}\n}\n"
        "textures/gen/front2\n{\n\tcull front\n\t{\n\t\tmap textures/gen/front2.tga\n\t}\n}\n";
    Load(s);
    LookAcross();
    Frame();
    const std::vector<uint32_t> screen = ReadScreen();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ColourAt(screen, PanelCentre(i % 4, i / 4)), cases[i].shown ? cases[i].texture : Grey)
            << cases[i].shader;
}

TEST_F(LevelDraw, LightmapsBrightenedAndMeshVertexColours) {
    Scene s = Room();
    s.desc.rooms[0].shader = "textures/gen/white";
    s.desc.rooms[0].lightmap = 0;
    s.desc.lightmaps = {{40, 80, 120}, {20, 40, 60}};
    s.textures = {{"textures/gen/white.tga", Tga(White)},
                  {"textures/gen/tinted.tga", Tga(0x80FF40)},
                  {"textures/gen/mesh.tga", Tga(0xFF80FF)}};
    PolygonDesc dim = Panel(0, 1, "textures/gen/white");
    dim.lightmap = 1;
    PolygonDesc tinted = Panel(1, 1, "textures/gen/tinted");
    tinted.lightmap = 1;
    PolygonDesc unlit = Panel(2, 1, "textures/gen/tinted");
    s.desc.polygons = {dim, tinted, unlit};
    s.desc.meshes.push_back(ColouredSquare(1144, "textures/gen/mesh"));
    Load(s);
    // A white light straight onto the mesh and no ambient light: its lit colour is its own.
    gfx::Light light{};
    light.type = gfx::LightDirectional;
    light.diffuse = {1, 1, 1, 1};
    light.direction = {0, 0, 1};
    device->SetLight(0, &light);
    device->LightEnable(0, 1);
    device->SetRenderState(gfx::RsAmbient, 0);
    LookAcross();
    Frame();
    const std::vector<uint32_t> screen = ReadScreen();
    // 40, 80, 120 times 2.5 passes full scale: the largest channel becomes 255, the hue kept.
    EXPECT_TRUE(Near(ColourAt(screen, W(1024, 2048, 900)), 0x55AAFF)) << "white times the first lightmap";
    EXPECT_TRUE(Near(ColourAt(screen, PanelCentre(0, 1)), 0x326496)) << "20, 40, 60 times 2.5";
    EXPECT_TRUE(Near(ColourAt(screen, PanelCentre(1, 1)), 0x196426)) << "0x80FF40 times 0x326496";
    EXPECT_TRUE(Near(ColourAt(screen, PanelCentre(2, 1)), 0x80FF40)) << "no lightmap: the texture";
    EXPECT_TRUE(Near(ColourAt(screen, W(1208, 1000, 476)), 0x4040C0)) << "0xFF80FF times the vertex colour";
}

// A face whose lightmap the level does not hold draws its lightmap stages with a white image,
// opaque or blended, scripted or plain, batched or face by face: levels compiled with their
// lightmaps in files of their own have an empty lightmap lump, their faces keep indices 0, 1, ...
// into it. Faces whose lightmap the level holds draw with it as before. With
// KORVO_LEVEL_PICTURES set the screens are kept there as PNG files.
TEST_F(LevelDraw, LightmapStagesOfFacesWithoutTheirLightmapDrawWhite) {
    const uint32_t T = 0x80C040;
    struct Case {
        const char* name;
        const char* stages;  // empty: no script, the plain path
        int lightmap;        // the face's lightmap index
        uint32_t want;       // with no lightmap lump
    };
    const Case cases[] = {
        {"lightmapfirst", "{\nmap $lightmap\n}\n{\nmap textures/gen/t.tga\nblendfunc filter\n}\n", 0, T},
        {"lightmapsecond", "{\nmap textures/gen/t.tga\n}\n{\nmap $lightmap\nblendfunc filter\n}\n", 1, T},
        {"lightmapalone", "{\nmap $lightmap\n}\n", 2, White},
        {"lightmapadded", "{\nmap textures/gen/t.tga\n}\n{\nmap $lightmap\nblendfunc add\n}\n", 3, White},
        {"noindex", "{\nmap $lightmap\n}\n{\nmap textures/gen/t.tga\nblendfunc filter\n}\n", -1, T},
        {"plain", "", 4, T},
    };
    // The level's one lightmap (0x55AAFF brightened) where it has one: T times it, T added to it.
    const uint32_t L = 0x55AAFF;
    const uint32_t withLump[4] = {Times(T, L), Times(T, L), L, Plus(T, L)};
    for (bool lump : {false, true}) {
        Scene s = Room();
        s.textures.push_back({"textures/gen/t.tga", Tga(T)});
        if (lump) s.desc.lightmaps = {{40, 80, 120}};
        for (int i = 0; i < 6; ++i) {
            const std::string name = std::string("textures/gen/") + cases[i].name;
            PolygonDesc panel = Panel(i % 4, i / 4, name);
            // With the lump, the first faces have its lightmap; the others point past it.
            panel.lightmap = lump && i < 4 ? 0 : cases[i].lightmap;
            s.desc.polygons.push_back(panel);
            if (*cases[i].stages)
                s.shaders += name + "\n{\n" + cases[i].stages + "}\n";
            else
                s.textures.push_back({name + ".tga", Tga(T)});
        }
        Load(s, lump ? "lump.pk3" : "external.pk3");
        ASSERT_EQ(State().level->textures.lightmaps.size(), lump ? 1u : 0u);
        LookAcross();
        DrawBothWays(std::string("generated_lightmaps_") + (lump ? "lump" : "external"),
                     [&](const std::vector<uint32_t>& screen, const char* mode) {
                         for (int i = 0; i < 6; ++i) {
                             const Case& c = cases[i];
                             uint32_t want = c.want;
                             if (lump && i < 4) want = withLump[i];
                             EXPECT_TRUE(Near(ColourAt(screen, PanelCentre(i % 4, i / 4)), want))
                                 << c.name << (lump ? ", with the lightmap lump" : ", no lightmap lump")
                                 << mode;
                         }
                     });
    }
}

// A face without its lightmap leaves out a "$lightmap" stage that would replace what the stages
// before it drew (no "blendfunc", or GL_ONE GL_ZERO, after a texture stage: one game writes every
// lit surface so, its engine multiplying the two), and shows what they drew; the stages after it
// still draw. A lightmap stage that nothing drew before draws white as before, and faces with
// their lightmap draw it as before, also in a group that mixes faces with and without one;
// batched or face by face.
TEST_F(LevelDraw, ALightmapStageThatWouldReplaceTheStagesBeforeIsLeftOutWithoutTheLightmap) {
    const uint32_t T = 0x80C040, B = 0x203040, L = 0x55AAFF;  // L: the lightmap 40, 80, 120 brightened
    const std::pair<const char*, const char*> scripts[] = {
        {"replaced", "{\nmap textures/gen/t.tga\n}\n{\nmap $lightmap\n}\n"},
        {"replacedexplicit", "{\nmap textures/gen/t.tga\n}\n{\nmap $lightmap\nblendfunc GL_ONE GL_ZERO\n}\n"},
        {"replacedthenadded",
         "{\nmap textures/gen/t.tga\n}\n{\nmap $lightmap\n}\n{\nmap textures/gen/b.tga\nblendfunc add\n}\n"},
        {"nothingbefore", "{\nmap textures/gen/missing.tga\n}\n{\nmap $lightmap\n}\n"},
        {"environmentbefore", "{\nmap textures/gen/t.tga\ntcgen environment\n}\n{\nmap $lightmap\n}\n"},
    };
    struct Case {
        const char* shader;
        bool lit;  // the face has the level's lightmap in the round with one
        uint32_t without, with;
    };
    const Case cases[] = {
        {"replaced", true, T, L},
        {"replacedexplicit", true, T, L},
        {"replacedthenadded", true, 0xA0F080, 0x75DAFF},  // T + B, L + B
        {"replaced", false, T, T},                        // one group, one face lit, one not
        {"nothingbefore", true, White, L},
        {"environmentbefore", true, T, L},
    };
    for (bool lump : {false, true}) {
        Scene s = Room();
        s.textures.push_back({"textures/gen/t.tga", Tga(T)});
        s.textures.push_back({"textures/gen/b.tga", Tga(B)});
        if (lump) s.desc.lightmaps = {{40, 80, 120}};
        for (const auto& [name, stages] : scripts)
            s.shaders += std::string("textures/gen/") + name + "\n{\n" + stages + "}\n";
        for (int i = 0; i < 6; ++i) {
            PolygonDesc panel = Panel(i % 4, i / 4, std::string("textures/gen/") + cases[i].shader);
            // Index 0 lies past an empty lightmap lump.
            panel.lightmap = cases[i].lit ? 0 : -1;
            s.desc.polygons.push_back(panel);
        }
        Load(s, lump ? "lump.pk3" : "external.pk3");
        ASSERT_EQ(State().level->textures.lightmaps.size(), lump ? 1u : 0u);
        LookAcross();
        DrawBothWays(std::string("generated_replacing_lightmap_") + (lump ? "lump" : "external"),
                     [&](const std::vector<uint32_t>& screen, const char* mode) {
                         for (int i = 0; i < 6; ++i)
                             EXPECT_TRUE(Near(ColourAt(screen, PanelCentre(i % 4, i / 4)),
                                              lump ? cases[i].with : cases[i].without))
                                 << i << " " << cases[i].shader
                                 << (lump ? ", with the lightmap lump" : ", no lightmap lump") << mode;
                     });
        FreeWorldLevel();
    }
}

// "$whiteimage" stages draw a white texel, alone or blended, first or later, with coordinates of
// their own or animated, on polygons and meshes, batched or face by face: without a texture the
// stage would pass the vertex colour on, lit black here.
TEST_F(LevelDraw, WhiteImageStagesDrawWhite) {
    korvo::test::FakeClock clock(0);
    const uint32_t T = 0x80C040;
    const std::pair<const char*, const char*> scripts[] = {
        {"alone", "{\nmap $whiteimage\n}\n"},
        {"filtered", "{\nmap textures/gen/t.tga\n}\n{\nmap $whiteimage\nblendfunc filter\n}\n"},
        {"added", "{\nmap textures/gen/t.tga\n}\n{\nmap $whiteimage\nblendfunc add\n}\n"},
        {"first", "{\nmap $whiteimage\n}\n{\nmap textures/gen/t.tga\nblendfunc filter\n}\n"},
        {"environment", "{\nmap $whiteimage\ntcgen environment\n}\n"},
        {"animated", "{\nanimmap 1 $whiteimage textures/gen/t.tga\n}\n"},
    };
    const uint32_t want[] = {White, T, White, T, White, White, White};
    Scene s = Room();
    s.textures.push_back({"textures/gen/t.tga", Tga(T)});
    for (int i = 0; i < 6; ++i) {
        s.shaders += std::string("textures/gen/") + scripts[i].first + "\n{\n" + scripts[i].second + "}\n";
        s.desc.polygons.push_back(Panel(i % 4, i / 4, std::string("textures/gen/") + scripts[i].first));
    }
    s.desc.meshes.push_back(ColouredSquare(944, "textures/gen/alone"));  // at grid place (2, 1)
    Load(s);
    LookAcross();
    DrawBothWays("generated_whiteimage", [&](const std::vector<uint32_t>& screen, const char* mode) {
        for (int i = 0; i < 7; ++i)
            EXPECT_TRUE(Near(ColourAt(screen, PanelCentre(i % 4, i / 4)), want[i]))
                << (i < 6 ? scripts[i].first : "the mesh") << mode;
    });
}

TEST_F(LevelDraw, StageBlendingDepthAndAlphaTests) {
    const uint32_t A = 0x604020, B = 0x305070;
    struct Case {
        const char* name;
        const char* stages;
        uint32_t want;
    };
    const Case cases[] = {
        {"add", "{\n map textures/gen/a.tga\n}\n{\n map textures/gen/b.tga\n blendfunc add\n}\n", 0x909090},
        {"filter", "{\n map textures/gen/a.tga\n}\n{\n map textures/gen/b.tga\n blendfunc filter\n}\n",
         0x12140E},
        {"blend", "{\n map textures/gen/a.tga\n}\n{\n map textures/gen/b40.tga\n blendfunc blend\n}\n",
         0x544434},
        {"equalpass",
         "{\n map textures/gen/a.tga\n}\n{\n map textures/gen/b.tga\n blendfunc add\n depthfunc equal\n}\n",
         0x909090},
        {"equalfail", "{\n map textures/gen/b.tga\n depthfunc equal\n}\n", Grey},
        {"alphafail", "{\n map textures/gen/a.tga\n}\n{\n map textures/gen/b40.tga\n alphafunc GE128\n}\n",
         A},
        {"alphapass", "{\n map textures/gen/a.tga\n}\n{\n map textures/gen/bc0.tga\n alphafunc GE128\n}\n",
         B},
        {"gl", "{\n map textures/gen/a.tga\n}\n{\n map textures/gen/b.tga\n blendfunc GL_ONE GL_ONE\n}\n",
         0x909090},
    };
    Scene s = Room();
    s.textures.push_back({"textures/gen/a.tga", Tga(A)});
    s.textures.push_back({"textures/gen/b.tga", Tga(B)});
    s.textures.push_back({"textures/gen/b40.tga", Tga(B, 0x40)});
    s.textures.push_back({"textures/gen/bc0.tga", Tga(B, 0xC0)});
    for (int i = 0; i < 8; ++i) {
        const std::string name = std::string("textures/gen/") + cases[i].name;
        s.desc.polygons.push_back(Panel(i % 4, i / 4, name));
        s.shaders += name + "\n{\n" + cases[i].stages + "}\n";
    }
    Load(s);
    LookAcross();
    Frame();
    const std::vector<uint32_t> screen = ReadScreen();
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(Near(ColourAt(screen, PanelCentre(i % 4, i / 4)), cases[i].want)) << cases[i].name;
}

// A texture of four quadrants (red, green / blue, yellow from the top left), so that a point's
// colour tells which coordinates it was drawn with.
std::vector<uint8_t> Quadrants() {
    std::vector<uint32_t> px(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            px[size_t(y * 64 + x)] =
                0xFF000000u | (y < 32 ? (x < 32 ? Red : Green) : (x < 32 ? Blue : Yellow));
    return levelgen::MakeTgaPixels(64, 64, px);
}

// The colour of the quadrant holding coordinates (s, t), repeated every 1.
uint32_t QuadrantAt(float s, float t) {
    s -= std::floor(s);
    t -= std::floor(t);
    return t < 0.5f ? (s < 0.5f ? Red : Green) : (s < 0.5f ? Blue : Yellow);
}

// A square panel of 512 with coordinates (0, 0) at o, s along +x and t along +z, facing the camera.
PolygonDesc BigPanel(float x0, const std::string& shader) {
    return Quad(0, {x0, 1000, 256}, {512, 0, 0}, {0, 0, 512}, {0, -1, 0}, shader);
}
// The world point at coordinates (s, t) of a big panel.
math::Vec3 BigAt(float x0, float s, float t) { return W(x0 + 512 * s, 1000, 256 + 512 * t); }

TEST_F(LevelDraw, CoordinateModifiersAndAnimatedStagesFollowTheClock) {
    korvo::test::FakeClock clock(0);
    Scene s = Room();
    s.textures.push_back({"textures/gen/q.tga", Quadrants()});
    for (uint32_t c : {Red, Green, Blue, Yellow})
        s.textures.push_back({"textures/gen/frame" + std::to_string(c) + ".tga", Tga(c)});
    s.desc.polygons = {BigPanel(0, "textures/gen/scroll"), BigPanel(520, "textures/gen/scale"),
                       BigPanel(1040, "textures/gen/rotate"), BigPanel(1560, "textures/gen/anim")};
    s.shaders =
        "textures/gen/scroll\n{\n{\nmap textures/gen/q.tga\ntcmod scroll 0.25 0\n}\n}\n"
        "textures/gen/scale\n{\n{\nmap textures/gen/q.tga\ntcmod scale 0.5 0.5\n}\n}\n"
        "textures/gen/rotate\n{\n{\nmap textures/gen/q.tga\ntcmod rotate 45\n}\n}\n"
        "textures/gen/anim\n{\n{\nanimmap 10 textures/gen/frame" +
        std::to_string(Red) + ".tga textures/gen/frame" + std::to_string(Green) + ".tga textures/gen/frame" +
        std::to_string(Blue) + ".tga textures/gen/frame" + std::to_string(Yellow) + ".tga\n}\n}\n";
    Load(s);
    Look(0, W(1040, 100, 512), W(1040, 1000, 512));
    camera::SetCameraFOV(0, 100);
    // Points of each panel, at quarter coordinates.
    const float at[2][2] = {{0.3f, 0.3f}, {0.7f, 0.3f}};
    auto shown = [&](float x0, int k) { return ColourAt(ReadScreen(), BigAt(x0, at[k][0], at[k][1])); };

    Frame();  // time 0: no scroll and no turn yet; the scale does not change with time
    for (int k = 0; k < 2; ++k) {
        const float s0 = at[k][0], t0 = at[k][1];
        EXPECT_EQ(shown(0, k), QuadrantAt(s0, t0)) << "scroll " << k;
        EXPECT_EQ(shown(520, k), QuadrantAt(s0 * 0.5f, t0 * 0.5f)) << "scale " << k;
        EXPECT_EQ(shown(1040, k), QuadrantAt(s0, t0)) << "rotate " << k;
    }
    EXPECT_EQ(shown(1560, 0), Red);

    clock.Set(2000);  // 2 s: scrolled by half, a quarter turn at 45 degrees a second
    Frame();
    for (int k = 0; k < 2; ++k) {
        const float s0 = at[k][0], t0 = at[k][1];
        EXPECT_EQ(shown(0, k), QuadrantAt(s0 + 0.5f, t0)) << "scroll " << k;
        EXPECT_EQ(shown(520, k), QuadrantAt(s0 * 0.5f, t0 * 0.5f)) << "scale " << k;
        // Turned about (0.5, 0.5): (s, t) reads (1 - t, s).
        EXPECT_EQ(shown(1040, k), QuadrantAt(1 - t0, s0)) << "rotate " << k;
    }
    // animmap 10 with four names: a new frame every quarter second.
    const uint32_t frames[] = {Red, Green, Blue, Yellow};
    for (uint32_t ms : {0u, 260u, 510u, 760u, 1010u, 1260u}) {
        clock.Set(ms);
        Frame();
        EXPECT_EQ(shown(1560, 0), frames[(ms / 250) % 4]) << ms << " ms";
    }
}

TEST_F(LevelDraw, EnvironmentMappingFollowsTheCameraBeingDrawn) {
    // Left half red, right half green: s from the direction to the camera tells its side.
    std::vector<uint32_t> px(64 * 64);
    for (int i = 0; i < 64 * 64; ++i) px[size_t(i)] = 0xFF000000u | (i % 64 < 32 ? Red : Green);
    Scene s = Room();
    s.textures.push_back({"textures/gen/env.tga", levelgen::MakeTgaPixels(64, 64, px)});
    // A small panel facing -z in the world (normal x and y 0): s = the direction's x.
    s.desc.polygons.push_back(
        Quad(0, {992, 1400, 480}, {64, 0, 0}, {0, 0, 64}, {0, -1, 0}, "textures/gen/env"));
    s.shaders = "textures/gen/env\n{\n{\nmap textures/gen/env.tga\ntcgen environment\n}\n}\n";
    Load(s);
    const math::Vec3 centre = W(1024, 1400, 512);
    // Camera 0 on the left (direction x about -0.7: s wraps to 0.3), camera 1 on the right.
    camera::MakeCamera(1);
    camera::SetCameraRange(1, 0.1f, 500.0f);
    camera::SetCameraView(1, 80, 0, 160, 120);
    camera::SetCameraBackdropColour(1, Backdrop);
    camera::SetCameraBackdropOn(1);
    Look(0, W(1024 - 1000, 400, 512), centre);
    Look(1, W(1024 + 1000, 400, 512), centre);
    Frame();
    const std::vector<uint32_t> screen = ReadScreen();
    EXPECT_EQ(ColourAt(screen, centre, 1), Green) << "camera 1 sees its own direction";
    camera::DeleteCamera(1);
    Frame();
    EXPECT_EQ(ColourAt(ReadScreen(), centre, 0), Red) << "camera 0 sees its own";
    EXPECT_EQ(errorRecord, 0) << "no camera is missing";

    // The mirror pass maps from the reflected camera.
    core->stencilModes[0] = 2;
    core->passIndex = 1;
    const math::Vec3 reflected = W(1024 + 1000, 400, 512);
    core->stencilPassValues[0] = reflected.x;
    core->stencilPassValues[1] = reflected.y;
    core->stencilPassValues[2] = reflected.z;
    device->Clear(0, nullptr, gfx::ClearTarget | gfx::ClearZBuffer, 0, 1.0f, 0);
    RenderWorld();
    EXPECT_EQ(ColourAt(ReadScreen(), centre, 0), Green);
}

TEST_F(LevelDraw, TheMirrorPassSeesFromTheReflectedPosition) {
    Scene s = Room();
    s.desc.rooms.push_back(s.desc.rooms[0]);
    s.desc.rooms[1].mins = {2048, 0, 0};
    s.desc.rooms[1].maxs = {4096, 2048, 1024};
    s.desc.rooms[1].shader = "textures/gen/other";
    s.textures.push_back({"textures/gen/other.tga", Tga(Blue)});
    s.desc.visible = {{true, false}, {false, true}};
    Load(s);
    // Camera 0 in room 0 looking at the wall it shares with room 1.
    const math::Vec3 wall = W(2048, 1024, 512);
    Look(0, W(1000, 1024, 512), wall);
    Frame();
    EXPECT_EQ(ColourAt(ReadScreen(), wall), Grey);
    // Seen from room 1 only room 1 is visible: its wall at x = 2048 shows from behind.
    camera::StartCameraRender(0);
    core->stencilModes[0] = 2;
    core->passIndex = 1;
    const math::Vec3 reflected = W(3000, 1024, 512);
    core->stencilPassValues[0] = reflected.x;
    core->stencilPassValues[1] = reflected.y;
    core->stencilPassValues[2] = reflected.z;
    RenderWorld();
    EXPECT_EQ(ColourAt(ReadScreen(), wall), Blue);
    while (camera::NextCameraRender(1) == 0) {
    }
}

TEST_F(LevelDraw, FailedTexturesAreNotDrawnAndTrianglesAreCounted) {
    Scene s = Room();
    s.desc.rooms[0].split = 2;  // 24 wall quads
    s.desc.polygons = {Panel(0, 0, "textures/gen/missing"), Panel(1, 0, "textures/gen/panel"),
                       Panel(2, 0, "textures/gen/panel", true), Panel(3, 0, "textures/gen/scripted")};
    // A pentagon: three triangles.
    PolygonDesc five;
    five.points = {
        {1000, 1200, 700}, {1000, 1200, 800}, {1100, 1200, 820}, {1150, 1200, 750}, {1100, 1200, 680}};
    five.shader = "textures/gen/panel";
    s.desc.polygons.push_back(five);
    // Polygons of fewer than three corners draw nothing.
    PolygonDesc two;
    two.points = {{1000, 1100, 300}, {1100, 1100, 300}};
    two.shader = "textures/gen/panel";
    s.desc.polygons.push_back(two);
    s.desc.polygons.push_back(PolygonDesc{});
    s.textures.push_back({"textures/gen/panel.tga", Tga(Red)});
    s.shaders =
        "textures/gen/scripted\n{\n{\nmap textures/gen/panel.tga\n}\n{\nmap textures/gen/gone.tga\n"
        "blendfunc add\n}\n}\n";
    Load(s);
    LookAcross();
    Frame();
    const std::vector<uint32_t> screen = ReadScreen();
    EXPECT_EQ(ColourAt(screen, PanelCentre(0, 0)), Grey) << "its texture failed";
    EXPECT_EQ(ColourAt(screen, PanelCentre(1, 0)), Red);
    EXPECT_EQ(ColourAt(screen, PanelCentre(3, 0)), Red) << "the stage whose texture failed is left out";
    // 24 wall quads, the panel facing the camera, the scripted panel's first stage, the pentagon.
    EXPECT_EQ(core->polygonsDrawn, 24 * 2 + 2 + 2 + 3);
}

// The archives beside a level give it its scripts and textures however the level is named: from a
// folder of links to the game's archives, or at the drive root ("\\level.pk3") while the working
// folder lies elsewhere. What none of them holds, or holds as no picture, is counted.
TEST_F(LevelDraw, ArchivesBesideTheLevelAreFoundThroughLinksAndFromTheDriveRoot) {
    Scene s = Room();
    s.desc.polygons = {Panel(1, 0, "textures/gen/scripted")};
    const std::string script = "textures/gen/scripted\n{\n{\nmap textures/gen/panel.tga\n}\n}\n";
    // The level alone in one archive, its script and pictures in another.
    const std::string game = dir.File("game"), links = dir.File("links"), junk = dir.File("junk");
    for (const std::string& f : {game, links, junk}) ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
    ASSERT_TRUE(
        levelgen::WriteFile(game + "/level.pk3", levelgen::PackLevel(levelgen::BuildLevel(s.desc), {})));
    const std::vector<levelgen::ZipEntry> art{
        ArchiveMember("scripts/gen.shader", {script.begin(), script.end()}),
        ArchiveMember("textures/gen/wall.tga", Tga(Grey)), ArchiveMember("textures/gen/panel.tga", Tga(Red))};
    ASSERT_TRUE(levelgen::WriteFile(game + "/art.pk3", levelgen::WriteZip(art)));
    for (const char* n : {"level.pk3", "art.pk3"})
        ASSERT_EQ(symlink((game + "/" + n).c_str(), (links + "/" + n).c_str()), 0);
    // Beside a link to the level, an archive whose panel picture is no picture.
    std::vector<levelgen::ZipEntry> broken = art;
    broken[2].data = {'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
    ASSERT_TRUE(levelgen::WriteFile(junk + "/art.pk3", levelgen::WriteZip(broken)));
    ASSERT_EQ(symlink((game + "/level.pk3").c_str(), (junk + "/level.pk3").c_str()), 0);
    struct Way {
        const char* what;
        std::string level, root;
        uint32_t panel, wall;
        int missing;
    };
    const Way ways[] = {
        {"a folder of links", links + "/level.pk3", "", Red, Grey, 0},
        {"the drive root", "\\level.pk3", game, Red, Grey, 0},
        {"the drive root, a folder of links", "\\level.pk3", links, Red, Grey, 0},
        {"an archive whose panel is no picture (the wall shows)", junk + "/level.pk3", "", Grey, Grey, 1},
    };
    for (const Way& w : ways) {
        // A program that has registered no archive before.
        ClearLevelArchives();
        ClearZipCache();
        os::SetDriveRoot(w.root);
        LoadWorld(w.level.c_str(), "maps/gen.bsp");
        EXPECT_EQ(errorRecord, 0) << w.what;
        EXPECT_EQ(GetWorldMissingTextures(), w.missing) << w.what;
        LookAcross();
        Frame();
        const std::vector<uint32_t> screen = ReadScreen();
        EXPECT_EQ(ColourAt(screen, PanelCentre(1, 0)), w.panel) << w.what;
        EXPECT_EQ(ColourAt(screen, W(1024, 2048, 512)), w.wall) << w.what;
        FreeWorldLevel();
    }
    // Without the pictures' archive nothing of the level is drawn, and the count says why: the
    // wall and the panel.
    ASSERT_EQ(unlink((links + "/art.pk3").c_str()), 0);
    ClearLevelArchives();
    ClearZipCache();
    os::SetDriveRoot("");
    LoadWorld((links + "/level.pk3").c_str(), "maps/gen.bsp");
    EXPECT_EQ(errorRecord, 0);
    EXPECT_EQ(GetWorldMissingTextures(), 2);
    Frame();
    EXPECT_EQ(ColourAt(ReadScreen(), W(1024, 2048, 512)), Backdrop & 0xFFFFFFu);
    EXPECT_EQ(core->polygonsDrawn, 0);
}

// An archive whose members are stored with '\' between folders, as Windows tools wrote them,
// gives its level, scripts and textures to the names the program, the level and the scripts give
// with '/' (and the other way round).
TEST_F(LevelDraw, MembersStoredWithBackslashesAreFoundByTheirNames) {
    Scene s = Room();
    s.desc.polygons = {Panel(1, 0, "textures/gen/scripted"), Panel(2, 0, "textures\\gen\\plain")};
    const std::string script = "textures/gen/scripted\n{\n{\nmap textures/gen/panel.tga\n}\n}\n";
    const std::string path = dir.File("windows.pk3");
    ASSERT_TRUE(levelgen::WriteFile(
        path, levelgen::WriteZip({ArchiveMember("maps\\gen.bsp", levelgen::BuildLevel(s.desc).bytes),
                                  ArchiveMember("scripts\\gen.shader", {script.begin(), script.end()}),
                                  ArchiveMember("textures\\gen\\wall.tga", Tga(Grey)),
                                  ArchiveMember("textures\\gen\\panel.tga", Tga(Red)),
                                  ArchiveMember("textures/gen/plain.tga", Tga(Blue))})));
    LoadWorld(path.c_str(), "maps/gen.bsp");
    ASSERT_EQ(errorRecord, 0);
    ASSERT_EQ(State().worldType, 3);
    EXPECT_EQ(GetWorldMissingTextures(), 0);
    EXPECT_EQ(State().level->scripts.scripts.size(), 1u);
    LookAcross();
    Frame();
    const std::vector<uint32_t> screen = ReadScreen();
    EXPECT_EQ(ColourAt(screen, PanelCentre(1, 0)), Red) << "the script's texture";
    EXPECT_EQ(ColourAt(screen, PanelCentre(2, 0)), Blue) << "a name with '\\' of a member with '/'";
    EXPECT_EQ(ColourAt(screen, W(1024, 2048, 512)), Grey) << "the wall";
}

// With visibility rows, a leaf outside every cluster is seen from none; without them it is seen.
TEST_F(LevelDraw, ALeafOfNoClusterIsHiddenByTheVisibilityRows) {
    for (bool rows : {true, false}) {
        Scene s = Room();
        s.desc.rooms.push_back(s.desc.rooms[0]);
        s.desc.rooms[1].mins = {2048, 0, 0};
        s.desc.rooms[1].maxs = {4096, 2048, 1024};
        s.desc.polygons.push_back(Panel(2, 1, "textures/gen/bright", false, 1));
        if (rows) s.desc.visible = {{true, true}, {true, true}};
        levelgen::BuiltLevel built = levelgen::BuildLevel(s.desc);
        // Room 1's leaf (leaf 1) in no cluster.
        const int32_t none = -1;
        std::memcpy(built.bytes.data() + levelgen::RecordOffset(built, LumpLeaves, 1, 48), &none, 4);
        ClearLevelArchives();
        LevelData l;
        ASSERT_TRUE(LoadIBSPLevel(built.bytes, &l));
        ViewerPlane plane{0, 0, 1, 0};  // looking along +z from z = 0: nothing is behind
        std::vector<uint8_t> flags;
        ComputeVisibleFaces(l, Point3{1024, 150, 512}, plane, &flags);
        EXPECT_EQ(flags[size_t(built.polygonFace[0])], rows ? 0 : 1) << "rows " << rows;
        EXPECT_EQ(flags[0], 1) << "room 0's own faces";
    }
}

// Faces past 65536 are flagged and drawn like the others.
TEST_F(LevelDraw, LevelsOfMoreThan65536Faces) {
    Scene s = Room();
    s.desc.rooms[0].split = 105;  // 6 x 105 x 105 = 66150 faces
    const levelgen::BuiltLevel built = Load(s);
    ASSERT_GT(built.faces, 65536);
    // The +x wall comes last; its quads from index 65536 on lie along its top edge.
    const math::Vec3 top = W(2048, 1024, 1020);
    Look(0, W(1500, 1024, 800), top);
    Frame();
    EXPECT_EQ(ColourAt(ReadScreen(), top), Grey);
    EXPECT_EQ(core->polygonsDrawn, 2 * built.faces);
}

// Everything a level can hold, drawn in one call per run of faces and face by face.
TEST_F(LevelDraw, BatchedDrawingEqualsFaceByFace) {
    korvo::test::FakeClock clock(1234);
    Scene s;
    s.desc = levelgen::LargeLevel(600, 3);
    s.desc.visible.clear();
    for (int r = 0; r < 3; ++r) {
        s.desc.polygons.push_back(Quad(r, {float(r * 1024 + 200), 300, 100}, {200, 0, 0}, {0, 0, 200},
                                       {0, -1, 0}, "textures/gen/scroll"));
        s.desc.polygons.push_back(Quad(r, {float(r * 1024 + 500), 300, 100}, {200, 0, 0}, {0, 0, 200},
                                       {0, -1, 0}, "textures/gen/env"));
    }
    // A patch of 17 x 17 control points curved enough for a grid of 65 x 65.
    s.desc.patches.push_back(levelgen::BulgePatch(0, 17, 17, 300, 300, 50, 600, 3400));
    levelgen::MeshDesc mesh;
    mesh.points = {{100, 500, 50}, {100, 500, 250}, {300, 500, 250}, {300, 500, 50}};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    mesh.colour = 0xFF80C040;
    mesh.shader = "textures/gen/wall1";
    s.desc.meshes.push_back(mesh);
    s.shaders =
        "textures/gen/floor\n{\n{\nmap $lightmap\n}\n{\nmap textures/gen/floor.tga\nblendfunc filter\n}\n}\n"
        "textures/gen/scroll\n{\ncull disable\n{\nmap textures/gen/wall2.tga\ntcmod scroll 0.3 0.1\n"
        "tcmod rotate 20\n}\n}\n"
        "textures/gen/env\n{\n{\nmap textures/gen/wall3.tga\ntcgen environment\n}\n{\n"
        "map $lightmap\nblendfunc filter\n}\n}\n"
        "textures/gen/curve\n{\n{\nmap textures/gen/wall4.tga\ntcmod scale 2 3\n}\n}\n";
    for (int i = 0; i < 8; ++i) {
        std::vector<uint32_t> px(16 * 16);
        for (int k = 0; k < 256; ++k)
            px[size_t(k)] = 0xFF000000u | uint32_t(0x1F3F5F * (i + 1) + k * 0x010203);
        s.textures.push_back(
            {"textures/gen/wall" + std::to_string(i) + ".tga", levelgen::MakeTgaPixels(16, 16, px)});
    }
    s.textures.push_back({"textures/gen/floor.tga", Tga(0xC0A080)});
    Load(s);
    // Patches of more vertices than a fixed copy of 2048 coordinates would hold change theirs.
    ASSERT_EQ(State().level->patches.size(), 4u);
    EXPECT_GT(State().level->patches[3].vertices.size(), 2048u);
    for (math::Vec3 eye : {W(500, 100, 300), W(-2000, 500, 1500)}) {
        Look(0, eye, W(1536, 512, 256));
        State().batchDraws = true;
        Frame();
        const std::vector<uint32_t> batched = ReadScreen();
        const int32_t triangles = core->polygonsDrawn, calls = core->drawCalls;
        State().batchDraws = false;
        Frame();
        const std::vector<uint32_t> single = ReadScreen();
        ASSERT_EQ(batched.size(), single.size());
        size_t differ = 0;
        for (size_t i = 0; i < batched.size(); ++i)
            differ += (batched[i] & 0xFFFFFF) != (single[i] & 0xFFFFFF);
        EXPECT_EQ(differ, 0u) << "pixels that differ, from " << eye.x;
        EXPECT_EQ(triangles, core->polygonsDrawn);
        EXPECT_GT(triangles, 100);
        EXPECT_LT(calls * 4, core->drawCalls) << "batched " << calls << ", face by face " << core->drawCalls;
    }
}

// The faces of a group are drawn by their lightmap where the order of their draws does not show:
// eight panels apart from one another, their lightmaps alternating, take one draw per lightmap in
// a plain group and in a lightmap stage that lays the depth or comes after one that did; a
// lightmap stage drawn over what is there with no depth laid before it keeps the faces' order, a
// draw each. The picture is the one drawn face by face.
TEST_F(LevelDraw, FacesOfOneLightmapTakeOneDrawWhereTheirOrderDoesNotShow) {
    constexpr uint32_t T = 0x406080;
    const uint32_t L[2] = {0x55AAFF, 0x326496};  // 40, 80, 120 and 20, 40, 60 brightened
    struct Case {
        const char* name;
        const char* stages;  // empty: no script, the plain path
        int extra;           // draws with the lightmaps alternating over those with one lightmap
        uint32_t (*want)(uint32_t lightmap);
    };
    const Case cases[] = {
        {"plain", "", 1, [](uint32_t l) { return Times(T, l); }},
        {"texturethenlightmap", "{\nmap textures/gen/t.tga\n}\n{\nmap $lightmap\nblendfunc filter\n}\n", 1,
         [](uint32_t l) { return Times(T, l); }},
        {"lightmapthentexture", "{\nmap $lightmap\n}\n{\nmap textures/gen/t.tga\nblendfunc filter\n}\n", 1,
         [](uint32_t l) { return Times(l, T); }},
        {"addedthenlightmap",
         "{\nmap textures/gen/t.tga\nblendfunc add\n}\n{\nmap $lightmap\nblendfunc filter\n}\n", 7,
         [](uint32_t l) { return Times(Plus(Grey, T), l); }},
        {"lightmapadded", "{\nmap $lightmap\nblendfunc add\n}\n", 7,
         [](uint32_t l) { return Plus(Grey, l); }},
        {"alphatestedthenlightmap",
         "{\nmap textures/gen/t.tga\nalphafunc GE128\ndepthwrite\n}\n"
         "{\nmap $lightmap\nblendfunc filter\ndepthfunc equal\n}\n",
         7, [](uint32_t l) { return Times(T, l); }},
    };
    for (const Case& c : cases) {
        int32_t draws[2] = {};
        for (bool alternate : {false, true}) {
            Scene s = Room();
            s.desc.lightmaps = {{40, 80, 120}, {20, 40, 60}};
            const std::string name = std::string("textures/gen/") + c.name;
            s.textures.push_back({"textures/gen/t.tga", Tga(T)});
            if (*c.stages)
                s.shaders = name + "\n{\n" + c.stages + "}\n";
            else
                s.textures.push_back({name + ".tga", Tga(T)});
            for (int i = 0; i < 8; ++i) {
                PolygonDesc panel = Panel(i % 4, i / 4, name);
                panel.lightmap = alternate ? i % 2 : 0;
                s.desc.polygons.push_back(panel);
            }
            Load(s);
            LookAcross();
            Frame();
            draws[alternate] = core->drawCalls;
            DrawBothWays(std::string("generated_lightmap_runs_") + c.name,
                         [&](const std::vector<uint32_t>& screen, const char* mode) {
                             for (int i = 0; i < 8; ++i)
                                 EXPECT_TRUE(Near(ColourAt(screen, PanelCentre(i % 4, i / 4)),
                                                  c.want(L[alternate ? i % 2 : 0])))
                                     << c.name << " panel " << i << (alternate ? ", alternating" : "")
                                     << mode;
                         });
            FreeWorldLevel();
        }
        EXPECT_EQ(draws[1] - draws[0], c.extra) << c.name;
    }
}

// Faces of a group that meet keep their order across lightmaps: where two lie on one another at
// the very same depth the one drawn later shows, as face by face, in a plain group and in a
// lightmap stage that lays the depth. A face of the first lightmap drawn before them does not
// pull the later one ahead of the other. A pile of faces on one another, more than the order is
// worked out for, is drawn in its order.
TEST_F(LevelDraw, FacesThatMeetKeepTheirOrderAcrossLightmaps) {
    constexpr uint32_t T = 0x406080;
    const uint32_t L[2] = {0x55AAFF, 0x326496};
    Scene s = Room();
    s.desc.lightmaps = {{40, 80, 120}, {20, 40, 60}};
    s.textures = {{"textures/gen/wall.tga", Tga(Grey)},
                  {"textures/gen/t.tga", Tga(T)},
                  {"textures/gen/plain.tga", Tga(T)}};
    s.shaders = "textures/gen/lightmapfirst\n{\n{\nmap $lightmap\n}\n}\n";
    // Grid places 0 and 1 of the plain group, 2 and 3 of the scripted one: a face of the first
    // lightmap apart, then one of the second and one of the first on one another.
    for (int group = 0; group < 2; ++group) {
        const std::string shader = group == 0 ? "textures/gen/plain" : "textures/gen/lightmapfirst";
        for (auto [place, lightmap] : {std::pair{0, 0}, {1, 1}, {1, 0}}) {
            PolygonDesc panel = Panel(2 * group + place, 1, shader);
            panel.lightmap = lightmap;
            s.desc.polygons.push_back(panel);
        }
    }
    // The pile at grid place (0, 2), its last face of the second lightmap.
    for (int i = 0; i < 400; ++i) {
        PolygonDesc panel = Panel(0, 2, "textures/gen/pile");
        panel.lightmap = i % 2;
        s.desc.polygons.push_back(panel);
    }
    s.textures.push_back({"textures/gen/pile.tga", Tga(T)});
    Load(s);
    LookAcross();
    DrawBothWays("generated_meeting_faces", [&](const std::vector<uint32_t>& screen, const char* mode) {
        for (int place = 0; place < 4; ++place)
            EXPECT_TRUE(Near(ColourAt(screen, PanelCentre(place, 1)), place < 2 ? Times(T, L[0]) : L[0]))
                << "place " << place << mode;
        EXPECT_TRUE(Near(ColourAt(screen, PanelCentre(0, 2)), Times(T, L[1]))) << "the pile" << mode;
    });
}

// Stages that make one picture together are drawn as one pass: a texture or lightmap that
// replaces what is there, then those that multiply it ("filter", GL_ZERO GL_SRC_COLOR, twice with
// GL_DST_COLOR GL_SRC_COLOR), add to it or mix with it by their alpha, the nearest or the equal
// passing, their coordinates moved by tcmod (through a texture matrix, or on copies of the
// vertices for one stage that turns or maps the environment), a draw fewer for each. The picture
// is that of the passes one by one, drawn where a stencil test whose passes change the stencil
// keeps them apart, to 1 of 255 at every pixel. Stages that would not make the same picture (an
// alpha test in either, an added first stage, two stages whose coordinates are worked out on
// copies) stay passes of their own, as do two before a stage that doubles what is there (and with
// it what another device's rounding changed), and all with fog mixed into each pass. The texture
// stages past the level's two keep what other modules set in them, and every stage its texture
// matrix.
TEST_F(LevelDraw, StagesThatMakeOnePictureTogetherAreDrawnInOnePass) {
    korvo::test::FakeClock clock(1234);
    struct Case {
        const char* name;
        const char* stages;
        int saved;  // draws fewer than two passes
    };
    const Case cases[] = {
        {"texturethenlightmap", "{\nmap textures/gen/q.tga\n}\n{\nmap $lightmap\nblendfunc filter\n}\n", 1},
        {"lightmapthentexture", "{\nmap $lightmap\n}\n{\nmap textures/gen/q.tga\nblendfunc filter\n}\n", 1},
        {"zerosrccolor",
         "{\nmap textures/gen/q.tga\n}\n{\nmap $lightmap\nblendfunc GL_ZERO GL_SRC_COLOR\n}\n", 1},
        {"twotextures",
         "{\nmap textures/gen/q.tga\n}\n{\nmap textures/gen/g.tga\nblendfunc GL_DST_COLOR GL_ZERO\n}\n", 1},
        {"equal", "{\nmap textures/gen/q.tga\n}\n{\nmap $lightmap\nblendfunc filter\ndepthfunc equal\n}\n",
         1},
        {"environmentthenlightmap",
         "{\nmap textures/gen/q.tga\ntcgen environment\n}\n{\nmap $lightmap\nblendfunc filter\n}\n", 1},
        {"texturethenscaled",
         "{\nmap textures/gen/q.tga\n}\n{\nmap textures/gen/g.tga\nblendfunc filter\ntcmod scale 3 2\n"
         "tcmod scroll 0.3 0.1\n}\n",
         1},
        {"rotatedthentexture",
         "{\nmap textures/gen/q.tga\ntcmod rotate 30\n}\n{\nmap textures/gen/g.tga\nblendfunc filter\n}\n",
         1},
        {"lightmapthenscrolled",
         "{\nmap $lightmap\n}\n{\nmap textures/gen/q.tga\nblendfunc filter\ntcmod scroll 0.3 0.1\n}\n", 1},
        {"thenadded",
         "{\nmap textures/gen/q.tga\n}\n{\nmap $lightmap\nblendfunc filter\n}\n{\nmap textures/gen/g.tga\n"
         "blendfunc add\n}\n",
         2},
        {"thendoubled",
         "{\nmap textures/gen/q.tga\n}\n{\nmap $lightmap\nblendfunc filter\n}\n{\nmap textures/gen/g.tga\n"
         "blendfunc GL_DST_COLOR GL_SRC_COLOR\n}\n",
         2},
        {"thendetail",
         "{\nmap textures/gen/q.tga\n}\n{\nmap $lightmap\nblendfunc filter\n}\n{\nmap textures/gen/g.tga\n"
         "blendfunc GL_DST_COLOR GL_SRC_COLOR\ntcmod scale 5 3\n}\n",
         2},
        {"blended",
         "{\nmap textures/gen/q.tga\n}\n{\nmap textures/gen/qa.tga\nblendfunc blend\n}\n{\nmap $lightmap\n"
         "blendfunc filter\n}\n",
         2},
        {"thendoubledalphatested",
         "{\nmap textures/gen/q.tga\n}\n{\nmap $lightmap\nblendfunc filter\n}\n{\nmap textures/gen/qa.tga\n"
         "blendfunc GL_DST_COLOR GL_SRC_COLOR\nalphafunc GE128\n}\n",
         0},
        {"twocopied",
         "{\nmap textures/gen/q.tga\ntcgen environment\n}\n{\nmap textures/gen/g.tga\nblendfunc filter\n"
         "tcmod rotate 20\n}\n",
         0},
        {"alphatested",
         "{\nmap textures/gen/qa.tga\nalphafunc GE128\ndepthwrite\n}\n{\nmap $lightmap\nblendfunc filter\n"
         "depthfunc equal\n}\n",
         0},
        {"alphatestedsecond",
         "{\nmap textures/gen/q.tga\n}\n{\nmap textures/gen/qa.tga\nblendfunc filter\nalphafunc GE128\n}\n",
         0},
        {"addedfirst", "{\nmap textures/gen/q.tga\nblendfunc add\n}\n{\nmap $lightmap\nblendfunc filter\n}\n",
         0},
        {"addedsecond", "{\nmap textures/gen/q.tga\n}\n{\nmap $lightmap\nblendfunc add\n}\n", 1},
        {"bothmoved",
         "{\nmap textures/gen/q.tga\ntcmod scroll 0.2 0\n}\n{\nmap textures/gen/g.tga\nblendfunc filter\n"
         "tcmod scale 2 2\n}\n",
         1},
        // A stage that replaces every pixel the stages before it drew leaves those out.
        {"replacedbyenvironment",
         "{\nmap textures/gen/q.tga\n}\n{\nmap textures/gen/g.tga\ntcgen environment\n}\n{\nmap $lightmap\n"
         "blendfunc filter\n}\n",
         2},
        {"addedthenreplaced",
         "{\nmap textures/gen/q.tga\nblendfunc add\n}\n{\nmap textures/gen/qa.tga\nblendfunc blend\n}\n{\n"
         "map textures/gen/g.tga\n}\n",
         2},
        {"replacedalphatested",
         "{\nmap textures/gen/q.tga\n}\n{\nmap textures/gen/qa.tga\nalphafunc GE128\n}\n", 0},
        {"replacedwhereequal",
         "{\nmap textures/gen/q.tga\n}\n{\nmap textures/gen/g.tga\ndepthfunc equal\n}\n", 0},
        {"replacedbylightmap", "{\nmap textures/gen/q.tga\n}\n{\nmap $lightmap\n}\n", 0},
    };
    // A texture whose colour changes across the panel, and one of quadrants (half of its alpha
    // under 128 for the alpha tests).
    std::vector<uint32_t> gradient(16 * 16), halves(64 * 64);
    for (int k = 0; k < 256; ++k) gradient[size_t(k)] = 0xFF000000u | uint32_t(0x402010 + k * 0x000B07);
    std::vector<uint8_t> quadrants = Quadrants();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            halves[size_t(y * 64 + x)] = (x < 32 ? 0xFF000000u : 0x40000000u) | (y < 32 ? Magenta : Cyan);
    for (const Case& c : cases) {
        Scene s = Room();
        s.desc.lightmaps = {{40, 80, 120}};
        s.textures.push_back({"textures/gen/q.tga", quadrants});
        s.textures.push_back({"textures/gen/g.tga", levelgen::MakeTgaPixels(16, 16, gradient)});
        s.textures.push_back({"textures/gen/qa.tga", levelgen::MakeTgaPixels(64, 64, halves, true)});
        const std::string name = std::string("textures/gen/") + c.name;
        s.shaders = name + "\n{\n" + c.stages + "}\n";
        PolygonDesc panel = BigPanel(768, name);
        panel.lightmap = 0;
        s.desc.polygons.push_back(panel);
        Load(s);
        Look(0, W(1024, 400, 512), W(1024, 1000, 512));
        // Merged, and stages drawn over left out, where the stages allow; a stencil test that every
        // pass's pixels change, which draws every stage as a pass; fog.
        std::vector<uint32_t> screens[2];
        int32_t draws[3] = {};
        // What another module left in the third texture stage.
        device->SetSamplerState(2, gfx::SampMinFilter, gfx::TexfPoint);
        device->SetSamplerState(2, gfx::SampAddressU, gfx::AddrClamp);
        device->SetTextureStageState(2, gfx::TssTexCoordIndex, 3);
        device->SetTextureStageState(2, gfx::TssTextureTransformFlags, gfx::TtffCount3);
        gfx::Matrix given{};
        for (int k = 0; k < 4; ++k) given.m[k][k] = float(k + 2);
        for (uint32_t stage = 0; stage < 3; ++stage) device->SetTransform(gfx::TsTexture0 + stage, &given);
        for (int way = 0; way < 3; ++way) {
            device->SetRenderState(gfx::RsStencilEnable, way == 1);
            device->SetRenderState(gfx::RsStencilFunc, gfx::CmpAlways);
            device->SetRenderState(gfx::RsStencilPass, way == 1 ? gfx::StencilOpIncr : gfx::StencilOpKeep);
            device->SetRenderState(gfx::RsFogEnable, way == 2);
            device->SetRenderState(gfx::RsFogVertexMode, way == 2 ? gfx::FogLinear : gfx::FogNone);
            Frame();
            draws[way] = core->drawCalls;
            if (way < 2) screens[way] = ReadScreen();
        }
        device->SetRenderState(gfx::RsStencilEnable, 0);
        device->SetRenderState(gfx::RsStencilPass, gfx::StencilOpKeep);
        device->SetRenderState(gfx::RsFogEnable, 0);
        device->SetRenderState(gfx::RsFogVertexMode, gfx::FogNone);
        uint32_t minFilter = 0, addressU = 0, coordIndex = 0, transform = 0;
        device->GetSamplerState(2, gfx::SampMinFilter, &minFilter);
        device->GetSamplerState(2, gfx::SampAddressU, &addressU);
        device->GetTextureStageState(2, gfx::TssTexCoordIndex, &coordIndex);
        device->GetTextureStageState(2, gfx::TssTextureTransformFlags, &transform);
        EXPECT_EQ(minFilter, uint32_t(gfx::TexfPoint)) << c.name;
        EXPECT_EQ(addressU, uint32_t(gfx::AddrClamp)) << c.name;
        EXPECT_EQ(coordIndex, 3u) << c.name;
        EXPECT_EQ(transform, uint32_t(gfx::TtffCount3)) << c.name;
        for (uint32_t stage = 0; stage < 3; ++stage) {
            gfx::Matrix m{};
            device->GetTransform(gfx::TsTexture0 + stage, &m);
            EXPECT_EQ(std::memcmp(&m, &given, sizeof m), 0) << c.name << ", texture matrix " << stage;
        }
        device->SetSamplerState(2, gfx::SampMinFilter, gfx::TexfPoint);
        device->SetSamplerState(2, gfx::SampAddressU, gfx::AddrWrap);
        device->SetTextureStageState(2, gfx::TssTexCoordIndex, 2);
        device->SetTextureStageState(2, gfx::TssTextureTransformFlags, gfx::TtffDisable);
        KeepPicture(screens[0], std::string("generated_one_pass_") + c.name);
        EXPECT_EQ(draws[1] - draws[0], c.saved) << c.name;
        EXPECT_EQ(draws[2], draws[1]) << c.name << ", with fog";
        ASSERT_EQ(screens[0].size(), screens[1].size());
        int largest = 0;
        size_t differ = 0;
        for (size_t i = 0; i < screens[0].size(); ++i) {
            int most = 0;
            for (int shift : {0, 8, 16})
                most = std::max(
                    most, std::abs(int(screens[0][i] >> shift & 0xFF) - int(screens[1][i] >> shift & 0xFF)));
            largest = std::max(largest, most);
            differ += most != 0;
        }
        EXPECT_LE(largest, 1) << c.name << ": " << differ << " pixels differ";
        // The panel is drawn, not the wall behind it.
        EXPECT_NE(ColourAt(screens[0], BigAt(768, 0.3f, 0.3f)), Grey) << c.name;
        FreeWorldLevel();
    }
}

// Faces of a group that may lie at the very same depth as another keep their two passes, so that
// where they do both lightmap stages multiply what the first stage drew: two panels of two
// lightmaps on one another, and the back of a panel drawn onto its front with culling off. A
// panel apart, and the back of one culled, show the texture times their one lightmap.
TEST_F(LevelDraw, FacesAtTheVerySameDepthKeepBothLightmapStages) {
    constexpr uint32_t T = 0x406080;
    const uint32_t L[2] = {0x55AAFF, 0x326496};
    Scene s = Room();
    s.desc.lightmaps = {{40, 80, 120}, {20, 40, 60}};
    s.textures.push_back({"textures/gen/t.tga", Tga(T)});
    const char* stages = "{\nmap textures/gen/t.tga\n}\n{\nmap $lightmap\nblendfunc filter\n}\n";
    s.shaders = std::string("textures/gen/culled\n{\n") + stages +
                "}\ntextures/gen/twosided\n{\ncull disable\n" + stages + "}\n";
    struct Placed {
        int place;
        const char* shader;
        bool away;
        int lightmap;
    };
    const Placed panels[] = {{0, "culled", false, 0},   {0, "culled", false, 1},  {1, "culled", false, 0},
                             {2, "twosided", false, 0}, {2, "twosided", true, 1}, {3, "culled", false, 0},
                             {3, "culled", true, 1}};
    for (const Placed& p : panels) {
        PolygonDesc panel = Panel(p.place, 1, std::string("textures/gen/") + p.shader, p.away);
        panel.lightmap = p.lightmap;
        s.desc.polygons.push_back(panel);
    }
    const levelgen::BuiltLevel built = Load(s);
    const uint8_t mayTie[] = {1, 1, 0, 1, 1, 0, 0};
    for (size_t k = 0; k < std::size(panels); ++k)
        EXPECT_EQ(int(State().level->faceMayTie[size_t(built.polygonFace[k])]), int(mayTie[k]))
            << "panel " << k;
    const uint32_t want[] = {Times(Times(T, L[0]), L[1]), Times(T, L[0]), Times(Times(T, L[0]), L[1]),
                             Times(T, L[0])};
    LookAcross();
    DrawBothWays("generated_same_depth", [&](const std::vector<uint32_t>& screen, const char* mode) {
        for (int place = 0; place < 4; ++place)
            EXPECT_TRUE(Near(ColourAt(screen, PanelCentre(place, 1)), want[place]))
                << "place " << place << mode;
    });
}

// The faces of a scripted group that may cover a pixel at the very same depth as another face of
// the group are found at load, for each arrangement of faces in a group of its own: flat panels
// apart, side by side sharing an edge, or meeting at a right angle along one, may not; panels
// overlapping in one plane, side by side where one's corner lies on the other's edge, a wall
// standing on a floor, and a panel's back on its front where culling is off, may; a model's
// triangles (a mesh, a polygon in no one plane) and a patch with culling off may on their own, a
// culled patch may not; a plain group is never marked.
TEST_F(LevelDraw, FacesThatMayLieAtTheVerySameDepthAreFoundAtLoad) {
    struct Arrangement {
        const char* name;
        std::vector<PolygonDesc> polygons;
        std::vector<uint8_t> mayTie;  // one per polygon
    };
    auto square = [](Vec3 o, Vec3 u, Vec3 v, Vec3 n) { return Quad(0, o, u, v, n, ""); };
    const Vec3 alongX{64, 0, 0}, up{0, 0, 64}, along{0, 64, 0}, front{0, -1, 0}, top{0, 0, 1};
    std::vector<Arrangement> arrangements = {
        {"apart",
         {square({100, 500, 100}, alongX, up, front), square({300, 500, 100}, alongX, up, front)},
         {0, 0}},
        {"sidebyside",
         {square({100, 600, 100}, alongX, up, front), square({164, 600, 100}, alongX, up, front)},
         {0, 0}},
        {"overlapping",
         {square({100, 700, 100}, alongX, up, front), square({132, 700, 100}, alongX, up, front)},
         {1, 1}},
        {"cornerontheedge",
         {square({100, 800, 100}, alongX, up, front), square({164, 800, 100}, alongX, {0, 0, 32}, front),
          square({164, 800, 132}, alongX, {0, 0, 32}, front)},
         {1, 1, 1}},
        {"rightangle",
         {square({100, 900, 100}, alongX, along, top), square({100, 900, 100}, alongX, up, front)},
         {0, 0}},
        {"standing",
         {square({100, 1000, 100}, alongX, along, top), square({100, 1032, 100}, alongX, up, front)},
         {1, 1}},
        {"backtoback",
         {square({100, 1100, 100}, alongX, up, front), square({100, 1100, 100}, alongX, up, {0, 1, 0})},
         {0, 0}},
        {"twosided",
         {square({100, 1200, 100}, alongX, up, front), square({100, 1200, 100}, alongX, up, {0, 1, 0})},
         {1, 1}},
        {"bent", {}, {1}},
        {"plain",
         {square({100, 1400, 100}, alongX, up, front), square({132, 1400, 100}, alongX, up, front)},
         {0, 0}},
    };
    // Four points on no one plane, stored with no normal as level compilers store terrain.
    PolygonDesc bent;
    bent.points = {{100, 1300, 100}, {100, 1300, 164}, {164, 1330, 164}, {164, 1300, 100}};
    bent.normal = Vec3{0, 0, 0};
    arrangements[8].polygons.push_back(bent);
    Scene s = Room();
    s.textures.push_back({"textures/gen/t.tga", Tga(Grey)});
    const char* stages = "{\nmap textures/gen/t.tga\n}\n{\nmap $lightmap\nblendfunc filter\n}\n";
    for (Arrangement& a : arrangements) {
        const std::string name = std::string("textures/gen/") + a.name;
        if (std::strcmp(a.name, "plain") == 0)
            s.textures.push_back({name + ".tga", Tga(Grey)});
        else
            s.shaders += name + "\n{\n" + (std::strcmp(a.name, "twosided") == 0 ? "cull disable\n" : "") +
                         stages + "}\n";
        for (PolygonDesc& p : a.polygons) {
            p.shader = name;
            s.desc.polygons.push_back(p);
        }
    }
    s.shaders += std::string("textures/gen/mesh\n{\n") + stages + "}\ntextures/gen/culledpatch\n{\n" +
                 stages + "}\ntextures/gen/twosidedpatch\n{\ncull disable\n" + stages + "}\n";
    s.desc.meshes.push_back(ColouredSquare(600, "textures/gen/mesh"));
    for (const char* patch : {"culledpatch", "twosidedpatch"}) {
        s.desc.patches.push_back(
            levelgen::BulgePatch(0, 3, 3, 600, s.desc.patches.empty() ? 200 : 1200, 50, 300, 100));
        s.desc.patches.back().shader = std::string("textures/gen/") + patch;
    }
    const levelgen::BuiltLevel built = Load(s);
    const std::vector<uint8_t>& marks = State().level->faceMayTie;
    size_t k = 0;
    for (const Arrangement& a : arrangements)
        for (size_t i = 0; i < a.polygons.size(); ++i, ++k)
            EXPECT_EQ(int(marks[size_t(built.polygonFace[k])]), int(a.mayTie[i])) << a.name << " " << i;
    EXPECT_EQ(int(marks[size_t(built.meshFace[0])]), 1) << "mesh";
    EXPECT_EQ(int(marks[size_t(built.patchFace[0])]), 0) << "culled patch";
    EXPECT_EQ(int(marks[size_t(built.patchFace[1])]), 1) << "patch with culling off";
}

// After a load that fails the level before stays drawn and solid, while the commands that need a
// level (world type 3) do nothing.
TEST_F(LevelDraw, AFailedLoadLeavesThePublishedLevelDrawnAndSolid) {
    Scene s = Room();
    Load(s);
    LookAcross();
    LoadWorld(dir.File("missing.pk3").c_str(), "maps/gen.bsp");
    EXPECT_EQ(errorRecord, ErrorLevelNotLoaded);
    EXPECT_EQ(State().worldType, 0);
    errorRecord = 0;
    Frame();
    EXPECT_EQ(ColourAt(ReadScreen(), W(1024, 2048, 512)), Grey);
    EXPECT_EQ(core->polygonsDrawn, 12);
    SetCameraCollisionSphere(1, 0, 1.0f, 0);
    Frame();
    // The camera pushed through the far wall is held in front of it by the frame's sweep.
    const math::Vec3 far = W(1024, 2100, 512);
    camera::PositionCamera(0, far.x, far.y, far.z);
    Frame();
    EXPECT_LT(camera::GetCameraPositionZ(0), W(0, 2048, 0).z - 0.999f);
    EXPECT_EQ(GetCollisionSlotHit(1), 0) << "the getter needs world type 3";
}

TEST_F(LevelDraw, NoLevelLeavesTheDeviceAsItWas) {
    device->SetRenderState(gfx::RsFogEnable, 1);
    device->SetRenderState(gfx::RsCullMode, gfx::CullNone);
    RenderWorld();
    uint32_t fog = 0, cull = 0;
    device->GetRenderState(gfx::RsFogEnable, &fog);
    device->GetRenderState(gfx::RsCullMode, &cull);
    EXPECT_EQ(fog, 1u);
    EXPECT_EQ(cull, uint32_t(gfx::CullNone));
    EXPECT_EQ(core->polygonsDrawn, 0);
}

}  // namespace
}  // namespace korvo::level::test
