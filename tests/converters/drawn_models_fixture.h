// Draw tests of converted models: the model converters installed, and the drive root and the
// core record's root folder in a scratch folder, where a test puts its model files and textures.
#pragma once

#include <cstdio>

#include "../objects/draw_fixture.h"
#include "converters/converters.h"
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
    ScratchFolder scratch;
};

}  // namespace korvo::test
