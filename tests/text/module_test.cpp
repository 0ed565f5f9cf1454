// The text module's entry points and settings: the link-table block, the refresh that starts the
// module over, face, style and background settings with their queries, widths and heights, the
// font checklist and the positional record.
#include <cstring>
#include <string>

#include "core/checklist.h"
#include "text_fixture.h"

namespace korvo::text::test {
namespace {

using namespace gfx;

TEST(TextLinks, FillLinksStoresTheEntryPointsAndTheRefreshSlot) {
    ModuleLinkTable table;
    FillLinks(table);
    EXPECT_EQ(table.text.Constructor, &Constructor);
    EXPECT_EQ(table.text.Destructor, &Destructor);
    EXPECT_EQ(table.text.SetErrorHandler, &SetErrorHandler);
    EXPECT_EQ(table.text.PassCoreData, &PassCoreData);
    EXPECT_EQ(table.text.SetTextForeColor, &SetTextForeColor);
    EXPECT_EQ(table.text.DrawTextAt, &DrawTextAt);
    EXPECT_EQ(table.text.SetTextFontWithCharset, &SetTextFontWithCharset);
    EXPECT_EQ(table.text.GetTextWidth, &GetTextWidth);
    EXPECT_EQ(table.text.GetTextHeight, &GetTextHeight);
    // The refresh entry does not sit with the text links: it has a slot in the display block's
    // RefreshD3D array, picked by DisplayLinks::RefreshText, so it needs a check of its own.
    EXPECT_EQ(table.display.RefreshD3D[DisplayLinks::RefreshText], &RefreshD3D);
}

TEST_F(TextTest, SettingsAndTheirQueries) {
    // The returned string is a block the caller owns. Each later call takes the old block back as
    // its argument, and the last one is freed by hand once the font checks are done.
    char* face = GetTextFont();
    EXPECT_STREQ(face, "fixedsys");
    EXPECT_EQ(GetTextSize(), 12);
    EXPECT_EQ(GetTextStyle(), 0);
    EXPECT_EQ(GetTextBackgroundType(), 0);
    const std::string longName(100, 'n');
    SetTextFont(longName.c_str());
    face = GetTextFont(face);  // the previous string is handed back
    // A name of 100 characters is cut to its first 79, not turned down.
    EXPECT_EQ(std::string(face), longName.substr(0, 79));
    // A null name leaves the stored face as it was in both setters. The second call also shows
    // that the charset passed with a null name is dropped: 5 is given and 0 stays.
    SetTextFont(nullptr);
    SetTextFontWithCharset(nullptr, 5);
    face = GetTextFont(face);
    EXPECT_EQ(std::string(face), longName.substr(0, 79));
    EXPECT_EQ(M().charset, 0);
    // Size 0 frees the block in the slot.
    AllocateBlock(reinterpret_cast<void**>(&face), 0);

    struct Case {
        void (*command)();
        int style, background;
    };
    // The order of the rows matters, because each builds on the state left by the one before.
    // Italic after bold gives 1 and not 3, so a style command replaces the style; the four
    // background rows keep the 3 set by bold italic until the last row clears it.
    const Case cases[] = {{SetTextToBold, 2, 0},          {SetTextToItalic, 1, 0},
                          {SetTextToBoldItalic, 3, 0},    {SetTextOpaque, 3, 1},
                          {SetTextTransparent, 3, 0},     {SetTextOpaqueTwin, 3, 1},
                          {SetTextTransparentTwin, 3, 0}, {SetTextToNormal, 0, 0}};
    for (const Case& c : cases) {
        const int made = device->texturesCreated;
        c.command();
        EXPECT_EQ(GetTextStyle(), c.style);
        EXPECT_EQ(GetTextBackgroundType(), c.background);
        EXPECT_EQ(device->texturesCreated, made + 1);  // every change rebuilds at once
    }
}

TEST_F(TextTest, WidthsAreTheSumOfAdvancesAndHeightsTheTallestCell) {
    PinFont();
    auto font = PinnedFont(12);
    ASSERT_NE(font, nullptr);
    // The expected widths are built from the font's own advance at size 12, so no pixel width is
    // written into the test. Using A's advance for B as well relies on the two being equally wide.
    const int advance = font->Advance(U'A');
    EXPECT_EQ(GetTextWidth("AB"), 2 * advance);
    EXPECT_EQ(GetTextWidthTwin("AB"), 2 * advance);
    EXPECT_EQ(GetTextWidth("A\nB\t\x1f"), 2 * advance);  // control bytes add nothing
    // Each of the two bytes adds one advance, so the text is measured byte by byte and not decoded
    // as UTF-8.
    EXPECT_EQ(GetTextWidth("\xE9\xFF"), 2 * advance);    // bytes above 127 count
    EXPECT_EQ(GetTextWidth(""), 0);
    EXPECT_EQ(GetTextWidth(nullptr), 0);
    EXPECT_EQ(GetTextHeight("A"), 12);
    EXPECT_EQ(GetTextHeightTwin("A"), 12);
    // Text made only of control bytes has no cell to measure, so its height is 0, the same as for
    // empty or null text.
    EXPECT_EQ(GetTextHeight("\n\n"), 0);
    EXPECT_EQ(GetTextHeight(""), 0);
    EXPECT_EQ(GetTextHeight(nullptr), 0);
    // Italic cells are wider by size / 3 + 5 and advance by that less a quarter of their height.
    SetTextToItalic();
    // With whole-number division the italic cell is 12 / 3 + 5 = 9 wider and the advance gives
    // back 12 / 4 = 3, so an italic A advances 6 more than an upright one.
    EXPECT_EQ(GetTextWidth("A"), advance + 12 / 3 + 5 - 12 / 4);
    SetTextToNormal();
    SetTextSize(24);
    EXPECT_EQ(GetTextHeight("x"), 24);
}

TEST_F(TextTest, ARefreshStartsTheModuleOverWithItsFirstSettings) {
    // Each setting is moved away from its first value, so the checks after the refresh can't pass
    // just because nothing had changed.
    SetTextSize(30);
    SetTextToBold();
    SetTextFontWithCharset("Liberation Serif", 0);
    SetTextOpaque();
    // Argument 0 lets go of the texture, the vertex buffer and the positional record, and argument
    // 1 makes them again. A draw between the two calls must return without reaching the device.
    RefreshD3D(0);
    EXPECT_FALSE(M().texture);
    EXPECT_FALSE(M().vertexBuffer);
    EXPECT_EQ(M().position, nullptr);
    DrawTextAt(0, 0, "nothing to draw with");
    EXPECT_TRUE(device->draws.empty());
    RefreshD3D(1);
    EXPECT_EQ(GetTextSize(), 12);
    EXPECT_EQ(GetTextStyle(), 0);
    EXPECT_EQ(GetTextBackgroundType(), 0);
    EXPECT_STREQ(M().faceName, "fixedsys");
    EXPECT_TRUE(M().texture);
    ASSERT_NE(M().position, nullptr);
    const PositionRecord zero{};
    EXPECT_EQ(std::memcmp(M().position.get(), &zero, sizeof zero), 0);
    DrawTextAt(0, 0, "back");
    // Exactly one draw is recorded, which also confirms that the text drawn between the two
    // refresh calls was dropped and not kept for later.
    EXPECT_EQ(device->draws.size(), 1u);
    EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(TextTest, ListFontsFillsTheChecklistWithTheFamilies) {
    const std::vector<std::string> families = font::ListFontFamilies();
    ASSERT_FALSE(families.empty());
    ListFonts();
    CoreData* core = GetCoreData();
    EXPECT_EQ(core->checklistCount, int(families.size()));
    EXPECT_EQ(core->checklistPerformed, 1);
    EXPECT_EQ(core->checklistHasValues, 0);
    EXPECT_EQ(core->checklistHasStrings, 1);
    size_t longest = 0;
    for (const std::string& f : families) longest = std::max(longest, f.size());
    for (int i = 0; i < core->checklistCount; ++i) {
        EXPECT_STREQ(core->checklistEntries[i].text, families[size_t(i)].c_str());
        // Every entry has room for the longest family name plus its terminator, not just for its
        // own text. If the longest name had 20 characters, an entry holding a name of 5 would
        // still need at least 21 bytes.
        EXPECT_GE(core->checklistEntries[i].capacity, int(longest) + 1);
    }
    FreeChecklist();
}

TEST_F(TextTest, WithoutADeviceTheModuleMeasuresButDrawsNothing) {
    // The module is taken down before the device link is cleared and then built again, so the
    // constructor itself meets the missing link. The recording device stays alive, which lets the
    // test confirm that no draw reached it.
    Destructor();
    Links().display.GetDirect3DDevice = nullptr;
    Constructor(nullptr);
    PassCoreData(GetCoreData());
    EXPECT_GT(GetTextWidth("abc"), 0);
    DrawTextAt(0, 0, "abc");
    DrawText3D("abc");
    SetTextSize(20);
    EXPECT_TRUE(device->draws.empty());
    EXPECT_TRUE(boxes->boxes.empty());
}

}  // namespace
}  // namespace korvo::text::test
