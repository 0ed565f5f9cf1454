// The text module: strings drawn on the screen from a font texture (the characters 32 to 255 of
// the current font, rendered once into one texture and drawn as textured quads), the font face,
// size, style and colours, text measures for the console, the font list and 3-D text.
// The string commands of the same module are in text/strings.h.
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::text {

// ---- Drawing -------------------------------------------------------------------------------
// Both take the core record's ink and paper colours first (the texture is rebuilt when they
// change what it holds). Line feeds return to x one line lower; other control bytes are skipped.
void DrawTextAt(int x, int y, const char* text);
void DrawTextCentred(int x, int y, const char* text);  // centred on x by GetTextWidth
// The text in the module's positional record space: one world unit is ten texture pixels.
void DrawText3D(const char* text);

// ---- Font, size and style (each change rebuilds the font texture) ----------------------------
// At most 79 characters are kept; null does nothing. A name no installed font has records nothing:
// the text draws in the nearest installed face (GetTextFont still gives the name).
void SetTextFont(const char* name);
void SetTextFontWithCharset(const char* name, int charset);
void SetTextSize(int size);  // at most 100 (values above 100 unsigned, negatives included, give 100)
void SetTextToNormal();
void SetTextToItalic();
void SetTextToBold();
void SetTextToBoldItalic();
void SetTextOpaque();  // glyphs on a paper-coloured background
void SetTextOpaqueTwin();
void SetTextTransparent();
void SetTextTransparentTwin();
// Ink = alpha << 24 | red << 16 | green << 8 | blue (low bytes); also the core record's ink.
void SetTextForeColor(int alpha, int red, int green, int blue);

// ---- Queries -------------------------------------------------------------------------------
char* GetTextFont(char* previous = nullptr);  // the face name as a new string
int GetTextSize();
int GetTextStyle();           // 2 x bold + italic
int GetTextBackgroundType();  // 1 opaque, 0 transparent
// Sum of the advances of the bytes above 31; 0 for null.
int GetTextWidth(const char* text);
int GetTextWidthTwin(const char* text);
// Largest glyph height among the bytes above 31; 0 for null or text without such bytes.
int GetTextHeight(const char* text);
int GetTextHeightTwin(const char* text);
// Fills the checklist with the installed font family names (strings only).
void ListFonts();

// ---- What a bad call gives ----------------------------------------------------------------
// The text and string commands record nothing on a bad argument: they take what they are given.
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | a null text or name                        | an empty text: nothing drawn, measures 0;    |
// |                                            |   SetTextFont does nothing                   |
// | control bytes in a text                    | skipped (a line feed starts the next line)   |
// | a font no installed face has; a name above | the nearest face drawn, GetTextFont the      |
// |   79 characters; any charset               |   name; the first 79 kept; taken as given    |
// | a size above 100 or below 0; colour parts  | 100; the low byte of each                    |
// |   outside 0 to 255                         |                                              |
// | a sub-string count or position outside the | as much as there is, "" for none; ""         |
// |   text; NextToken before FirstToken        |                                              |
// | a number too large for StringToInteger64;  | the nearest 64-bit value; 0                  |
// |   text that is no number                   |                                              |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core; the module is constructed once) ----------------
// Takes the device (and its factory) from the display module, resets the font to "fixedsys",
// size 12, normal style, transparent background, ink 0xFFFFFFFF and paper 0xFF000000, makes the
// positional record and the string work buffer. The font texture is built by PassCoreData.
void Constructor(void* handle = nullptr);
void Destructor();  // frees every device resource, the positional record and the work buffer
void SetErrorHandler(int32_t* record);
// Keeps the record and its allocation callback, chooses the texture format, builds the font
// texture, the vertex buffer and the state blocks.
void PassCoreData(CoreData* core);
void RefreshD3D(int mode);  // 0: Destructor; 1: Constructor, then PassCoreData with the kept record
// Stores the entry points into the table's `text` block and the text RefreshD3D slot.
void FillLinks(ModuleLinkTable& table);

}  // namespace korvo::text
