// Set-up for the sprite suites: a hidden window with a gfx device handed out through the link
// table, a fresh sprite module per test, and a table of fake images (textures made directly on
// the device) that the module binds in place of the image module.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "platform/gfx/gfx.h"
#include "sprite/sprite.h"
#include "sprite/sprite_internal.h"
#include "support/device_fixture.h"

namespace korvo::sprite::test {

// One fake image: a texture of texW x texH whose top-left w x h pixels hold the picture.
struct FakeImage {
    gfx::Texture* texture = nullptr;
    int width = 0, height = 0;
    float uRatio = 1, vRatio = 1;
};

class SpriteTest : public ::testing::Test {
  public:
    static constexpr int ScreenW = 128, ScreenH = 128;
    static constexpr uint32_t Background = 0xFF102030u;

    void SetUp() override;
    void TearDown() override;

    // Makes the device and plugs it into the link table (done by SetUp).
    void MakeDevice();
    // A fake image of w x h pixels (row by row) in a texture of texW x texH (0: the same size);
    // the padding holds `padding`.
    void MakeImage(int number, int w, int h, const std::vector<uint32_t>& pixels, int texW = 0, int texH = 0,
                   uint32_t padding = 0xFFFF00FFu);
    void MakeSolidImage(int number, int w, int h, uint32_t colour) {
        MakeImage(number, w, h, std::vector<uint32_t>(size_t(w) * h, colour));
    }
    void DropImage(int number);
    // What the fake LoadImageWithModeTwin makes for any file: this size, cells coloured in turn
    // by `cellColours` over `across` x `down` cells. An empty list makes the load fail.
    void SetSheetPicture(int w, int h, int across, int down, std::vector<uint32_t> cellColours, int texW = 0,
                         int texH = 0);

    void ClearScreen(uint32_t colour = Background);
    std::vector<uint32_t> ReadScreen();
    uint32_t Pixel(int x, int y) { return ReadScreen()[size_t(y) * ScreenW + x]; }
    // One frame of the sprite hooks as the core's sync runs them: capture, draw, restore.
    void DrawFrame();

    SpriteRecord* Record(int sprite) { return Module().store.Find(sprite); }

    korvo::test::OffscreenDevice offscreen;
    gfx::Device* device = nullptr;  // offscreen.device
    int32_t errorRecord = 0;
};

// The fake image table (shared by the static service functions).
std::map<int, FakeImage>& FakeImages();
extern const ImageServices FakeImageServices;

}  // namespace korvo::sprite::test
