// Sprites over the real image module: a sheet loaded from a PNG file by its Windows-style name,
// drawn through the frame hooks, pasted through the image module's paste hook, and kept in step
// when the image is loaded again.
#include <sys/stat.h>
#include <unistd.h>

#include "image/image.h"
#include "platform/imaging/imaging.h"
#include "platform/os/os.h"
#include "sprite_fixture.h"
#include "support/support.h"

namespace korvo::sprite::test {
namespace {

class SpritesWithImages : public SpriteTest {
  public:
    static constexpr uint32_t CellColour(int cell) { return 0xFF102000u + uint32_t(cell) * 0x00100011u; }

    void SetUp() override {
        SpriteTest::SetUp();
        ASSERT_TRUE(working.Enter(dir.path()));
        mkdir(dir.File("Pics").c_str(), 0755);
        // 64 x 32: four cells across and two down, 16 x 16 each.
        imaging::Surface s;
        ASSERT_TRUE(s.Allocate(gfx::FmtA8R8G8B8, 64, 32));
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                reinterpret_cast<uint32_t*>(s.Row(y))[x] = CellColour((y / 16) * 4 + x / 16);
        imaging::Status saved =
            imaging::SaveSurfaceToFile(dir.File("Pics/sheet.png"), imaging::FilePng, s.View(), nullptr);
        ASSERT_TRUE(saved.ok()) << saved.error;
        SetImageServicesForTest(nullptr);
        FillLinks(Links());
        image::Constructor();
        image::LinkSpriteFunctions(nullptr);
        image::SetErrorHandler(&errorRecord);
        image::PassCoreData(GetCoreData());
        Constructor(nullptr, nullptr);
    }
    void TearDown() override {
        sprite::Destructor();
        image::Destructor();
        working.Leave();
        SpriteTest::TearDown();
    }

    korvo::test::ScratchFolder dir;
    korvo::test::WorkingFolder working;
};

TEST_F(SpritesWithImages, SheetFromAFileDrawsItsCells) {
    LoadSpriteSheet(1, "pics\\Sheet.PNG", 4, 2, 5);
    ASSERT_EQ(LastRuntimeError(), 0);
    ASSERT_EQ(SpriteExists(1), 1);
    EXPECT_EQ(GetSpriteWidth(1), 16);
    EXPECT_EQ(GetSpriteHeight(1), 16);
    PlaceSprite(1, 10, 20, 5);
    SetSpriteFrame(1, 6);
    DrawFrame();
    std::vector<uint32_t> screen = ReadScreen();
    for (int y = 18; y < 38; ++y)
        for (int x = 8; x < 28; ++x) {
            bool inside = x >= 10 && x < 26 && y >= 20 && y < 36;
            ASSERT_EQ(screen[size_t(y) * ScreenW + x], inside ? CellColour(5) : Background) << x << "," << y;
        }

    // The image module's paste hook draws the whole image at once, opaque.
    image::PasteImage(5, 40, 60);
    EXPECT_EQ(Pixel(40, 60), CellColour(0));
    EXPECT_EQ(Pixel(103, 91), CellColour(7));
    EXPECT_EQ(Pixel(104, 91), Background);

    // Loading the image again re-reads it into every sprite; the sheet keeps its cell.
    image::LoadImageWithMode("Pics\\sheet.png", 5, 1);
    ASSERT_EQ(LastRuntimeError(), 0);
    ClearScreen();
    DrawFrame();
    EXPECT_EQ(Pixel(10, 20), CellColour(5));
    EXPECT_EQ(Pixel(25, 35), CellColour(5));
    EXPECT_EQ(Pixel(26, 36), Background);
    EXPECT_EQ(GetSpriteWidth(1), 16);
}

TEST_F(SpritesWithImages, MissingSheetFileMakesNoSprite) {
    LoadSpriteSheet(2, "Pics\\none.png", 2, 2, 6);
    EXPECT_EQ(LastRuntimeError(), 300);
    EXPECT_EQ(SpriteExists(2), 0);
    EXPECT_EQ(image::ImageExists(6), 0);
}

}  // namespace
}  // namespace korvo::sprite::test
