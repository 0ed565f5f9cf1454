// Draw tests of converted models: the model converters installed, and the drive root and the
// core record's root folder in a scratch folder, where a test puts its model files and textures.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../objects/draw_fixture.h"
#include "converters/converters.h"
#include "platform/imaging/imaging.h"
#include "platform/os/os.h"
#include "support/support.h"

namespace korvo::test {

class DrawnModelTest : public objects::test::DrawTest {
  protected:
    void SetUp() override {
        DrawTest::SetUp();
        converters::InstallModelConverters();
        std::snprintf(core->rootFolder, sizeof core->rootFolder, "%s", scratch.path().c_str());
        // Names below the drive root are found whatever their case, as a model's texture names
        // are written ("TEST.PNG" for test.png).
        os::SetDriveRoot(scratch.path());
    }
    void TearDown() override {
        os::SetDriveRoot("");
        DrawTest::TearDown();
    }
    // With KORVO_MODEL_PICTURES set to a folder, a picture is kept there as "<name>.png".
    void KeepPicture(const std::string& name, const std::vector<uint32_t>& pixels) {
        const char* folder = std::getenv("KORVO_MODEL_PICTURES");
        if (!folder || !*folder || pixels.empty()) return;
        imaging::ConstSurfaceView view(gfx::FmtX8R8G8B8, Width, Height, Width * 4,
                                       reinterpret_cast<const uint8_t*>(pixels.data()));
        imaging::SaveSurfaceToFile(std::string(folder) + "/" + name + ".png", imaging::FilePng, view,
                                   nullptr);
    }
    // A white directional light along `direction`, or, without one, a white point light at `eye`
    // (each face the camera sees is turned to it); `specular` gives it the highlights the engine's
    // own lights give.
    void Light(math::Vec3 direction, math::Vec3 eye = {}, bool specular = false) {
        gfx::Light l{};
        l.diffuse = {1, 1, 1, 1};
        if (specular) l.specular = {1, 1, 1, 1};
        if (direction.x == 0 && direction.y == 0 && direction.z == 0) {
            l.type = gfx::LightPoint;
            l.position = {eye.x, eye.y, eye.z};
            l.range = 1e30f;
            l.attenuation0 = 1;
        } else {
            l.type = gfx::LightDirectional;
            l.direction = {direction.x, direction.y, direction.z};
        }
        device->SetLight(0, &l);
        device->LightEnable(0, 1);
    }
    // The pixels of a picture that are not the backdrop.
    static size_t CoveredPixels(const std::vector<uint32_t>& pixels) {
        size_t covered = 0;
        for (uint32_t c : pixels)
            if ((c & 0xFFFFFF) != (objects::test::Background & 0xFFFFFF)) ++covered;
        return covered;
    }
    // Object 1 seen from `distance` in front of `middle` draws more than 1 % of the view (it is not
    // culled there), and a cube of side `cube` placed at `middle` meets its box; the view is kept
    // as the picture `name`.
    void ExpectSeenAndMetAt(math::Vec3 middle, float distance, float cube, const std::string& name) {
        camera::PositionCamera(0, middle.x, middle.y, middle.z - distance);
        camera::PointCamera(0, middle.x, middle.y, middle.z);
        const std::vector<uint32_t> picture = Frame();
        KeepPicture(name, picture);
        EXPECT_GT(CoveredPixels(picture), size_t(Width * Height / 100)) << "culled where it is drawn";
        objects::MakeCubeObject(2, cube);
        objects::PositionObject(2, middle.x, middle.y, middle.z);
        EXPECT_EQ(objects::ObjectCollision(1, 2), 1) << "its box misses where it is drawn";
        objects::DeleteObject(2);
    }
    ScratchFolder scratch;
};

}  // namespace korvo::test
