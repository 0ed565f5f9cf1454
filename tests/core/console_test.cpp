// The text console against recorded link-table calls: printing and the text cursor, scrolling
// with the cleared bottom band, number formats, and line input with its echo.
#include <gtest/gtest.h>

#include <cstring>

#include "core/console.h"
#include "core/core.h"
#include "engine_fixture.h"

namespace korvo {
namespace {

using test::Record;
using test::Trace;
using Calls = std::vector<std::string>;

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// A text module with 8-pixel characters 16 high (control characters have no cell), a 2-D
// drawing module and a display that record what they are asked to do.
void InstallRecorders() {
    Links().text.GetTextWidth = [](const char* t) {
        int w = 0;
        for (; *t; ++t) w += static_cast<unsigned char>(*t) > 31 ? 8 : 0;
        return w;
    };
    Links().text.GetTextHeight = [](const char* t) {
        for (; *t; ++t)
            if (static_cast<unsigned char>(*t) > 31) return 16;
        return 0;
    };
    Links().text.DrawTextAt = [](int x, int y, const char* t) {
        Record("Text " + std::to_string(x) + "," + std::to_string(y) + " " + t);
    };
    Links().draw2d.FillBox = [](int l, int t, int r, int b) {
        Record("Fill " + std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," +
               std::to_string(b) + " " + Hex(GetCoreData()->inkColour));
    };
    Links().draw2d.CopyScreenArea = [](int dx, int dy, int w, int h, int sx, int sy) {
        Record("Copy " + std::to_string(dx) + "," + std::to_string(dy) + " " + std::to_string(w) + "x" +
               std::to_string(h) + " from " + std::to_string(sx) + "," + std::to_string(sy));
    };
    Links().display.ClearScreen = [](int r, int g, int b) {
        Record("Clear " + std::to_string(r) + std::to_string(g) + std::to_string(b));
    };
}

class ConsoleTest : public test::EngineTest {
  protected:
    void SetUp() override {
        test::EngineTest::SetUp();
        InstallRecorders();
        SyncStatus().deviceUp = 1;
        CoreData* core = GetCoreData();
        core->windowWidth = core->displayWidth = 640;
        core->windowHeight = core->displayHeight = 48;  // three lines of 16
        core->paperColour = 0xFF000080;
    }
};

TEST_F(ConsoleTest, PrintingMovesTheCursorAndScrollsAtTheBottom) {
    CoreData* core = GetCoreData();
    PrintText("abc");
    PrintTextLine("d");
    EXPECT_EQ(Trace(), (Calls{"Text 0,0 abc", "Text 24,0 d"}));
    EXPECT_EQ(core->consoleX, 0);
    EXPECT_EQ(core->consoleY, 16);
    Trace().clear();
    PrintTextLine("second");
    EXPECT_EQ(core->consoleY, 32);
    EXPECT_EQ(Trace(), (Calls{"Text 0,16 second"}));
    Trace().clear();
    // A newline on the last line moves everything up by the overflow and clears the bottom band
    // in the paper colour; the ink colour comes back afterwards.
    PrintTextLine("third");
    EXPECT_EQ(Trace(), (Calls{"Text 0,32 third", "Copy 0,0 640x48 from 0,16", "Fill 0,32,640,48 FF000080"}));
    EXPECT_EQ(core->consoleY, 32);
    EXPECT_EQ(core->inkColour, 0xFFFFFFFFu);
    // An empty line is as high as a space.
    Trace().clear();
    SetConsoleCursor(0, 0);
    PrintNewline();
    EXPECT_EQ(core->consoleY, 16);
    ClearConsoleScreen();
    EXPECT_EQ(Trace().back(), "Clear 000");
    EXPECT_EQ(core->consoleY, 0);
    PrintText(nullptr);  // nothing happens for a missing text
    EXPECT_EQ(core->consoleX, 0);
}

TEST_F(ConsoleTest, NumbersAreFormattedAsTheCommandsPromise) {
    struct Case {
        void (*print)();
        const char* text;
    };
    const Case cases[] = {
        {[] { PrintFloat(0.1); }, "0.1"},
        {[] { PrintFloat(1.0 / 3.0); }, "0.333333"},
        {[] { PrintFloat(16777217.0); }, "1.67772e+07"},  // from its single-precision value
        {[] { PrintInteger(-9000000000LL); }, "-9000000000"},
        {[] { PrintIntegerLine(42); }, "42"},
        {[] { PrintFloatLine(-2.5); }, "-2.5"},
    };
    for (const Case& c : cases) {
        Trace().clear();
        SetConsoleCursor(0, 0);
        c.print();
        ASSERT_FALSE(Trace().empty());
        EXPECT_EQ(Trace().front(), std::string("Text 0,0 ") + c.text);
    }
}

// Characters the fake user types, one per pass of the input loop.
std::string script;
size_t scriptAt = 0;

void TypeScript(std::string keys) {
    script = std::move(keys);
    scriptAt = 0;
    Links().music.Update = [] {
        if (scriptAt < script.size())
            EngineWindowProc(GetCoreData()->hWnd, window::WM_CHAR, static_cast<uint8_t>(script[scriptAt++]),
                             0);
    };
}

TEST_F(ConsoleTest, LineInputEchoesEditsAndReturnsTheLine) {
    CoreData* core = GetCoreData();
    SetConsoleCursor(16, 0);
    TypeScript("ab\bc\r");
    Trace().clear();
    const char* line = InputText();
    EXPECT_STREQ(line, "ac");
    // The echo after the backspace clears the cell that b used.
    auto fill = std::find(Trace().begin(), Trace().end(), "Fill 24,0,32,16 FF000080");
    EXPECT_NE(fill, Trace().end()) << ::testing::PrintToString(Trace());
    EXPECT_EQ(std::count(Trace().begin(), Trace().end(), "Text 16,0 ac"), 2);
    EXPECT_EQ(core->consoleX, 0);
    EXPECT_EQ(core->consoleY, 16);
    // Enter alone is an empty line, which reads as 0; Escape ends a line too.
    TypeScript("\r");
    EXPECT_STREQ(InputText(), "");
    TypeScript("\r");
    EXPECT_EQ(InputInteger64(), 0);
    TypeScript("-123456789012\x1b");
    EXPECT_EQ(InputInteger64(), -123456789012LL);
    TypeScript("2.5\r");
    EXPECT_DOUBLE_EQ(InputFloat(), 2.5);
    // Characters typed before the input began are not part of it.
    EngineWindowProc(nullptr, window::WM_CHAR, 'x', 0);
    TypeScript("y\r");
    EXPECT_STREQ(InputText(), "y");
}

TEST_F(ConsoleTest, LineInputEndsWhenTheWindowCloses) {
    window::PostQuitMessage(0);
    TypeScript("never");
    EXPECT_STREQ(InputText(), "");
    EXPECT_LT(scriptAt, script.size());  // one pass, then the quit ends it
}

TEST_F(ConsoleTest, TheConsoleOpensWithTheWindowSizeAndItsFont) {
    Links().display.ApplyDisplayMode = [](int w, int h, int depth, int windowed, int vp, int lockable) {
        Record("Apply " + std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(depth) + " " +
               std::to_string(windowed) + std::to_string(vp) + std::to_string(lockable));
        return 1;
    };
    Links().display.ResetDeviceWindowed = [] { Record("Reset"); };
    Links().text.SetTextFontWithCharset = [](const char* face, int charset) {
        Record(std::string("Font ") + face + std::to_string(charset));
    };
    GetCoreData()->displayDepth = 16;
    OpenConsole(1);
    OpenConsole(3);
    InitConsoleFont();
    CloseConsole();
    EXPECT_EQ(Trace(), (Calls{"Apply 640x48x0 101", "Apply 640x48x16 001", "Font Fixedsys0", "Reset"}));
    // Without the device none of them reaches the display.
    Trace().clear();
    SyncStatus().deviceUp = 0;
    OpenConsole(1);
    InitConsoleFont();
    CloseConsole();
    PrintText("abc");
    EXPECT_TRUE(Trace().empty());
    EXPECT_EQ(GetCoreData()->consoleX, 3 * FallbackCellWidth);
}

}  // namespace
}  // namespace korvo
