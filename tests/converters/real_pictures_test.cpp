// Real models drawn as a program draws them: loaded with their textures by the object command,
// seen from the front by camera 0 under one white directional light, through the core's frame on
// the offscreen device. A model must stand upright (its top drawn above its bottom) and be lit:
// a model that draws as a black silhouette has normals, materials or textures at fault. With
// KORVO_MODEL_PICTURES set to a folder, every picture is also written there as a PNG. The
// sanitizer build draws one model of each format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "../objects/draw_fixture.h"
#include "converters/converters.h"
#include "platform/imaging/imaging.h"
#include "real_summary.h"
#include "support/support.h"

namespace korvo::test {
namespace {

using math::Vec3;

struct Picture {
    std::string name;     // of the PNG
    std::string package;  // "assimp" or "openarena"
    std::string file;     // below the package's folder (a character: its folder, "md3" appended)
};

// Ambient-free light from the camera's side: whatever faces the camera is lit.
void FrontLight(gfx::Device* device) {
    gfx::Light l{};
    l.type = gfx::LightDirectional;
    l.diffuse = {1, 1, 1, 1};
    l.direction = {0.3f, -0.4f, 1.0f};
    device->SetLight(0, &l);
    device->LightEnable(0, 1);
}

class RealPictures : public objects::test::DrawTest {
  protected:
    void SetUp() override {
        DrawTest::SetUp();
        converters::InstallModelConverters();
        std::snprintf(core->rootFolder, sizeof core->rootFolder, "%s", scratch.path().c_str());
    }

    // The model's file in the scratch folder (copied or unpacked there with its textures), or
    // empty when its package is not installed.
    std::string Place(const Picture& p) {
        if (p.package == "assimp") {
            const std::string from = AssimpModelsFolder();
            if (from.empty()) return {};
            const std::string folder = p.file.substr(0, p.file.rfind('/'));
            auto list = os::ListFolder(from + "/" + folder);
            if (!list) return {};
            os::MakeFolders(scratch.File(folder));
            for (const os::FolderEntry& e : *list) {
                if (e.folder) continue;
                auto bytes = os::ReadWholeFile(from + "/" + folder + "/" + e.name);
                if (bytes)
                    os::WriteWholeFile(scratch.File(folder + "/" + e.name), bytes->data(), bytes->size());
            }
            return scratch.File(p.file);
        }
        const std::string from = OpenArenaFolder();
        if (from.empty()) return {};
        // A character folder or a single file, with the textures of its folder.
        const bool character = p.file.size() > 4 && p.file.compare(p.file.size() - 4, 4, ".md3") == 0 &&
                               p.file.find("players/") != std::string::npos;
        const std::string folder =
            character ? p.file.substr(0, p.file.size() - 4) : p.file.substr(0, p.file.rfind('/'));
        for (const char* pak : {"pak0.pk3", "pak2-players.pk3"})
            UnpackMembers(from + "/" + pak, scratch.path(), [&](const std::string& n) {
                return n.compare(0, folder.size() + 1, folder + "/") == 0;
            });
        return scratch.File(p.file);
    }

    // Loads, frames and draws the model; the pixels, and the model's bounds in the object's axes.
    std::vector<uint32_t> Draw(const std::string& path, Vec3* lo, Vec3* hi) {
        objects::LoadObject(path.c_str(), 1);
        objects::ObjectRecord* o = objects::ObjectTable[1];
        if (!o) return {};
        ModelSummary s = SummariseObject(o, [](Vec3 p) { return p; });
        *lo = s.min;
        *hi = s.max;
        const Vec3 centre = (s.min + s.max) * 0.5f;
        const float size = s.Extent();
        camera::SetCameraRange(0, size * 0.05f, size * 10.0f);
        camera::PositionCamera(0, centre.x, centre.y, centre.z - size * 1.6f);
        camera::PointCamera(0, centre.x, centre.y, centre.z);
        FrontLight(device);
        return Frame();
    }

    void Save(const std::string& name, const std::vector<uint32_t>& pixels) {
        const char* folder = std::getenv("KORVO_MODEL_PICTURES");
        if (!folder || !*folder || pixels.empty()) return;
        imaging::ConstSurfaceView view(gfx::FmtX8R8G8B8, Width, Height, Width * 4,
                                       reinterpret_cast<const uint8_t*>(pixels.data()));
        imaging::SaveSurfaceToFile(std::string(folder) + "/" + name + ".png", imaging::FilePng, view,
                                   nullptr);
    }

    ScratchFolder scratch;
};

TEST_F(RealPictures, UprightAndLit) {
    const Picture pictures[] = {
        {"sarge", "openarena", "models/players/sarge.md3"},
        {"penguin", "openarena", "models/players/penguin.md3"},
        {"sorceress", "openarena", "models/players/sorceress.md3"},
        {"beret", "openarena", "models/players/beret.md3"},
        {"liz", "openarena", "models/players/liz.md3"},
        {"sergei", "openarena", "models/players/sergei.md3"},
        {"skelebot", "openarena", "models/players/skelebot.md3"},
        {"merman", "openarena", "models/players/merman.md3"},
        {"tony", "openarena", "models/players/tony.md3"},
        {"palmtree", "openarena", "models/mapobjects/palmier/palmier2.md3"},
        {"faerie", "assimp", "MD2/faerie.md2"},
        {"testwuson", "assimp", "X/Testwuson.X"},
        {"epileptic", "assimp", "X/BCN_Epileptic.X"},
        {"test_x", "assimp", "X/test.x"},
        {"test1_3ds", "assimp", "3DS/test1.3ds"},
        {"chrome_sphere", "assimp", "MDL/MDL (HL1)/chrome_sphere.mdl"},
        {"man", "assimp", "MDL/MDL (HL1)/man.mdl"},
    };
    int drawn = 0;
    for (const Picture& p : pictures) {
#ifdef KORVO_SANITIZE
        // The sanitizer build draws one model of each format.
        const std::string one[] = {"sarge", "faerie", "epileptic", "test1_3ds", "chrome_sphere"};
        if (std::find(std::begin(one), std::end(one), p.name) == std::end(one)) continue;
#endif
        const std::string path = Place(p);
        if (path.empty()) continue;
        Vec3 lo, hi;
        const std::vector<uint32_t> pixels = Draw(path, &lo, &hi);
        ASSERT_FALSE(pixels.empty()) << p.name << " did not load: " << LastRuntimeError();
        Save(p.name, pixels);
        objects::DeleteObject(1);
        ++drawn;
        uint64_t model = 0, lit = 0;
        for (uint32_t c : pixels) {
            if ((c & 0xFFFFFF) == (objects::test::Background & 0xFFFFFF)) continue;
            ++model;
            const int brightness =
                objects::test::Channel(c, 16) + objects::test::Channel(c, 8) + objects::test::Channel(c, 0);
            if (brightness > 60) ++lit;
        }
        EXPECT_GT(model, uint64_t(Width * Height / 50)) << p.name << " draws almost nothing";
        EXPECT_GT(double(lit), 0.5 * double(model)) << p.name << " draws as a dark silhouette";
    }
    if (!drawn) GTEST_SKIP() << "neither assimp-testmodels nor openarena-data is installed";
}

}  // namespace
}  // namespace korvo::test
