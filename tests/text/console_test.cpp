// The text console's 3-D back end over the real text module: its font, the cursor arithmetic
// from the module's measures, and text printed in pieces landing where one string would.
#include "core/console.h"
#include "core/core.h"
#include "core/sync.h"
#include "text_fixture.h"

namespace korvo::text::test {
namespace {

constexpr uint32_t Background = 0xFF000000;

class ConsoleOverText : public TextTest {
  protected:
    void SetUp() override {
        TextTest::SetUp();
        FillLinks(Links());
        SyncStatus().deviceUp = 1;
        CoreData* core = GetCoreData();
        core->windowWidth = core->displayWidth = ScreenW;
        core->windowHeight = core->displayHeight = ScreenH;
        core->paperColour = 0;
        core->inkColour = 0xFFFFFF00;
    }
    void TearDown() override {
        ResetSyncState();
        TextTest::TearDown();
    }
};

TEST_F(ConsoleOverText, PrintedPiecesLandWhereOneStringWould) {
    PinFont();
    InitConsoleFont();
    EXPECT_STREQ(M().faceName, "Fixedsys");
    EXPECT_EQ(M().charset, 0);
    CoreData* core = GetCoreData();
    ClearScreen(Background);
    SetConsoleCursor(0, 0);
    PrintText("abc");
    EXPECT_EQ(core->consoleX, GetTextWidth("abc"));
    PrintTextLine("d");
    EXPECT_EQ(core->consoleX, 0);
    EXPECT_EQ(core->consoleY, 12);
    const std::vector<uint32_t> pieces = ReadScreen();
    ClearScreen(Background);
    DrawTextAt(0, 0, "abcd");
    EXPECT_EQ(pieces, ReadScreen());
    // An empty line is one space high, as the module measures it.
    PrintNewline();
    EXPECT_EQ(core->consoleY, 24);
    EXPECT_EQ(MeasureConsoleText("_").height, 12);
    EXPECT_EQ(MeasureConsoleText("x y").width, 3 * GetTextWidth("x"));
}

TEST_F(ConsoleOverText, TheConsoleInkIsTheCoreRecordsInk) {
    PinFont();
    InitConsoleFont();
    ClearScreen(Background);
    SetConsoleCursor(4, 4);
    GetCoreData()->inkColour = 0xFF00FF00;
    PrintText("#");
    int green = 0, other = 0;
    for (uint32_t p : ReadScreen()) {
        green += p == 0xFF00FF00;
        other += p != 0xFF00FF00 && p != Background;
    }
    EXPECT_GT(green, 10);
    EXPECT_EQ(other, 0);
}

}  // namespace
}  // namespace korvo::text::test
