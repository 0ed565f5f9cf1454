// The image tests' fixture: a hidden window with a graphics device handed to the module through
// the display entry of the link table, the module started as the core starts it, a scratch
// working folder, and helpers that write picture files and read texture levels.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "image/image.h"
#include "image/image_internal.h"
#include "platform/gfx/gfx.h"
#include "platform/imaging/imaging.h"
#include "support/device_fixture.h"
#include "support/support.h"

namespace korvo::image::test {

inline int Err() { return LastRuntimeError(); }

class ImageTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Writes a picture of the given A8R8G8B8 pixels (row by row) as a file of the given type.
    void WritePicture(const std::string& relative, int w, int h, const std::vector<uint32_t>& argb,
                      imaging::FileFormat type);
    // Every pixel of a 2-D image's texture level as 0xAARRGGBB.
    std::vector<uint32_t> ReadLevelArgb(int image, uint32_t level, uint32_t* width = nullptr,
                                        uint32_t* height = nullptr);
    gfx::SurfaceDesc LevelDesc(int image, uint32_t level = 0);
    // Draws a solid rectangle into the back buffer.
    void FillBackBuffer(int left, int top, int right, int bottom, uint32_t argb);

    gfx::Device* device = nullptr;       // the device the module was given
    gfx::Surface* backBuffer = nullptr;  // its back buffer, the core's current render target
    korvo::test::ScratchFolder folder;
    korvo::test::MessageBoxCapture boxes;
    korvo::test::WorkingFolder working;
};

}  // namespace korvo::image::test
