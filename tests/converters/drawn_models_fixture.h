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
    // The pixels of a picture that are not the backdrop.
    static size_t CoveredPixels(const std::vector<uint32_t>& pixels) {
        size_t covered = 0;
        for (uint32_t c : pixels)
            if ((c & 0xFFFFFF) != (objects::test::Background & 0xFFFFFF)) ++covered;
        return covered;
    }
    ScratchFolder scratch;
};

}  // namespace korvo::test
