// The text module's entry points, its font, size, style and colour settings, the text measures
// and the font list. Every change of face, size, style or background rebuilds the font texture.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/checklist.h"
#include "core/errors.h"
#include "text/strings_internal.h"
#include "text/text.h"
#include "text/text_internal.h"

namespace korvo::text {
namespace {

void SetFaceName(const char* name) {
    TextModule& m = Module();
    // Clearing the whole array first and copying at most one byte less than its size keeps the
    // name zero-terminated; a longer name is cut. The name must not be null, which the callers
    // check.
    std::memset(m.faceName, 0, sizeof m.faceName);
    std::strncpy(m.faceName, name, sizeof m.faceName - 1);
}

void SetStyle(bool bold, bool italic) {
    TextModule& m = Module();
    // Both flags are set before the one rebuild, because the style changes the glyph shapes and
    // the advances in the tables.
    m.bold = bold;
    m.italic = italic;
    RebuildFontTexture();
}

void SetBackground(bool opaque) {
    // The flag enters both the texture's background texels and the blend setting recorded in the
    // text state block, so texture and blocks are made again together.
    Module().opaque = opaque;
    RebuildFontTexture();
}

}  // namespace

TextModule& Module() {
    // Never destroyed: the program ends without the Destructor, and device objects must not be
    // released after the device's context is gone.
    static TextModule& module = *new TextModule;
    return module;
}

// ---- Entry points ------------------------------------------------------------------------------

void Constructor(void*) {
    TextModule& m = Module();
    // Without a display link the device stays null, and the device-dependent steps below and in
    // the draws are skipped.
    m.device = Links().display.GetDirect3DDevice ? Links().display.GetDirect3DDevice() : nullptr;
    m.direct3d.Reset();
    if (m.device) m.device->GetDirect3D(m.direct3d.Out());
    m.textureScale = 1.0f;
    SetFaceName("fixedsys");
    m.charset = 0;
    m.lastCharset = 0;
    m.doubleByte = false;
    m.size = 12;
    m.bold = m.italic = m.opaque = false;
    m.ink = 0xFFFFFFFF;
    // This paper is non-zero, so by default the ink is baked into the texture and the vertices are
    // drawn white (see TextVertexColour).
    m.paper = 0xFF000000;
    m.texture.Reset();
    m.vertexBuffer.Reset();
    m.textureWidth = m.textureHeight = 0;
    m.font.reset();
    m.savedState.Reset();
    m.textState.Reset();
    if (m.device) {
        // These blocks only hold the place until CreateTextBuffers records its own; no text is
        // drawn before then, since the font and the vertex buffer are still null.
        m.device->CreateStateBlock(gfx::SbtAll, m.savedState.Out());
        m.device->CreateStateBlock(gfx::SbtAll, m.textState.Out());
    }
    // The record is constructed and then cleared whole: no command places 3-D text, so it
    // draws with an all-zero world matrix.
    m.position.reset(new (std::nothrow) PositionRecord());
    // The nothrow allocation gives null on failure, and DrawText3D then returns without drawing.
    if (m.position) {
        InitPositionRecord(m.position.get());
        *m.position = PositionRecord{};
    } else {
        ShowRuntimeErrorMessage("Unable to allocate memory for positional data in text library");
    }
    CreateStringWorkBuffer();
}

void Destructor() {
    TextModule& m = Module();
    FreeStringWorkBuffer();
    m.position.reset();
    m.texture.Reset();
    m.vertexBuffer.Reset();
    m.font.reset();
    m.savedState.Reset();
    m.textState.Reset();
    m.direct3d.Reset();
    // The core pointer and the text settings are left alone; RefreshD3D relies on the former.
    m.device = nullptr;
}

void SetErrorHandler(int32_t* record) {
    if (record && GetErrorRecord() != record) RegisterErrorRecord(record);
}

void PassCoreData(CoreData* core) {
    TextModule& m = Module();
    m.core = core;
    SetStringAllocator(core ? core->allocateBlock : nullptr);
    // The order matters: the format depends on the core's render target, the texture is created in
    // that format, and the state blocks record that texture.
    ChooseFontFormat();
    BuildFontTexture();
    CreateTextBuffers();
}

void RefreshD3D(int mode) {
    if (mode == 0) {
        Destructor();
    } else if (mode == 1) {
        // Constructor puts face, size, style and colours back to their defaults but keeps the core
        // pointer, which is handed on again to build the texture and buffers.
        Constructor(nullptr);
        PassCoreData(Module().core);
    }
}

void FillLinks(ModuleLinkTable& table) {
    table.text.Constructor = Constructor;
    table.text.Destructor = Destructor;
    table.text.SetErrorHandler = SetErrorHandler;
    table.text.PassCoreData = PassCoreData;
    table.text.SetTextForeColor = SetTextForeColor;
    table.text.DrawTextAt = DrawTextAt;
    table.text.SetTextFontWithCharset = SetTextFontWithCharset;
    table.text.GetTextWidth = GetTextWidth;
    table.text.GetTextHeight = GetTextHeight;
    table.display.RefreshD3D[DisplayLinks::RefreshText] = RefreshD3D;
}

// ---- Font, size and style --------------------------------------------------------------------

void SetTextFont(const char* name) {
    if (!name) return;
    SetFaceName(name);
    RebuildFontTexture();
}

void SetTextFontWithCharset(const char* name, int charset) {
    if (!name) return;
    SetFaceName(name);
    // The set stays in force for later SetTextFont calls. Going back to 0 after another set does
    // not restore set 0: CreateTextFont keeps using the last non-zero one, with the size read as
    // points.
    Module().charset = charset;
    RebuildFontTexture();
}

void SetTextSize(int size) {
    TextModule& m = Module();
    if (size == m.size) return;
    // The unsigned comparison sends negative sizes to MaxTextSize too: -1 becomes 4294967295.
    m.size = static_cast<uint32_t>(size) > MaxTextSize ? MaxTextSize : size;
    RebuildFontTexture();
}

void SetTextToNormal() { SetStyle(false, false); }
void SetTextToItalic() { SetStyle(false, true); }
void SetTextToBold() { SetStyle(true, false); }
void SetTextToBoldItalic() { SetStyle(true, true); }
void SetTextOpaque() { SetBackground(true); }
void SetTextOpaqueTwin() { SetBackground(true); }
void SetTextTransparent() { SetBackground(false); }
void SetTextTransparentTwin() { SetBackground(false); }

void SetTextForeColor(int alpha, int red, int green, int blue) {
    TextModule& m = Module();
    // Each channel keeps its low eight bits, so 256 counts as 0. Alpha 255, red 255, green 128,
    // blue 0 gives 0xFFFF8000.
    const uint32_t colour = (uint32_t(alpha) & 0xFF) << 24 | (uint32_t(red) & 0xFF) << 16 |
                            (uint32_t(green) & 0xFF) << 8 | (uint32_t(blue) & 0xFF);
    // The core record's ink is what the next draw takes: it must hold this colour too, or the
    // draw would put the old one back.
    if (m.core) m.core->inkColour = colour;
    if (colour == m.ink) return;
    m.ink = colour;
    // With a paper colour the ink is part of the texture, so only a rebuild shows it.
    if (m.paper != 0) RebuildFontTexture();
}

// ---- Queries -----------------------------------------------------------------------------------

char* GetTextFont(char* previous) { return ReturnString(Module().faceName, previous); }
int GetTextSize() { return Module().size; }
// 0 is normal, 1 italic, 2 bold, 3 both.
int GetTextStyle() { return 2 * int(Module().bold) + int(Module().italic); }
int GetTextBackgroundType() { return Module().opaque ? 1 : 0; }

int GetTextWidth(const char* text) {
    if (!text) return 0;
    const TextModule& m = Module();
    int width = 0;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // Line feeds add nothing, so the lines of a text are summed: "ab", a line feed and "cd" at
        // 8 pixels a character measure 32. The unsigned byte keeps characters above 127 inside the
        // table.
        if (c > 31) width += m.widthTable[c];
    }
    return width;
}

int GetTextWidthTwin(const char* text) { return GetTextWidth(text); }

int GetTextHeight(const char* text) {
    if (!text) return 0;
    const TextModule& m = Module();
    int height = 0;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // The result is the tallest single character, however many lines the text has; an empty
        // text gives 0.
        if (c > 31) height = std::max(height, m.heightTable[c]);
    }
    return height;
}

int GetTextHeightTwin(const char* text) { return GetTextHeight(text); }

void ListFonts() {
    CoreData* core = GetCoreData();
    core->checklistHasValues = 0;
    core->checklistHasStrings = 1;
    const std::vector<std::string> names = font::ListFontFamilies();
    int room = 0;
    // One size fits every entry: the longest name plus its terminating zero.
    for (const std::string& n : names) room = std::max(room, int(n.size()) + 1);
    int filled = 0;
    // Stops at the first entry that cannot be provided, so the entries below `filled` are all
    // usable: if entry 6 fails, entries 0 to 5 are filled and the count is 6.
    for (; filled < int(names.size()); ++filled)
        if (!EnsureChecklistEntry(filled, room)) break;
    for (int i = 0; i < filled; ++i) SetChecklistText(i, names[size_t(i)].c_str());
    core->checklistCount = filled;
    core->checklistPerformed = filled > 0 ? 1 : 0;
}

}  // namespace korvo::text
