// The sprite module: numbered screen-space quads showing an image or one cell of an image sheet,
// with position, hotspot, size or scale, rotation, colour, mirroring, priority and a timed
// animation; drawn once per frame over the backdrop. Built over the image module and the gfx device.
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::gfx {
class BaseTexture;
}

namespace korvo::sprite {

// Commands accept sprite numbers 1 to MaxSpriteNumber (error 301 otherwise).
constexpr int MaxSpriteNumber = 22000000;

// ---- Making and deleting -------------------------------------------------------------------
void PlaceSprite(int sprite, int x, int y, int image);  // makes the sprite or moves it
// Sets the backdrop mode, which is the module's, one for every sprite, and this sprite's
// transparency (1, every sprite's default: drawn alpha-blended; 0: drawn opaque). The backdrop is
// what the back buffer holds after each present: mode 0 leaves the picture as it was shown, 1 puts
// back the picture saved before the sprites were drawn, 2 clears it to CoreData.backdropColour
// (navy). The run's first sprite chooses 2 unless SetSprite came first; deleting the last sprite
// chooses 0. A missing sprite is made without an image at (0, 0).
void SetSprite(int sprite, int backdropMode, int transparency);
void DeleteSprite(int sprite);
void CloneSprite(int sprite, int newSprite);
// A sprite showing cell 1 of `across` x `down` equal cells of the picture, loaded into `image`.
void LoadSpriteSheet(int sprite, const char* file, int across, int down, int image);

// ---- Placement and shape -------------------------------------------------------------------
void MoveSprite(int sprite, float distance);         // along the angle; 0 is up the screen
void RotateSprite(int sprite, float angle);          // degrees, clockwise on screen
void OffsetSprite(int sprite, int x, int y);         // hotspot in image pixels
void SizeSprite(int sprite, int width, int height);  // explicit size in pixels
void ScaleSprite(int sprite, float percent);         // 0 .. 250000; clears the explicit size
void ScaleSpriteInteger(int sprite, int percent);
void StretchSprite(int sprite, int xPercent, int yPercent);
void MirrorSprite(int sprite);  // toggles left-right
void FlipSprite(int sprite);    // toggles top-bottom

// ---- Appearance ----------------------------------------------------------------------------
void HideSprite(int sprite);
void ShowSprite(int sprite);
void HideAllSprites();
void ShowAllSprites();
void SetSpriteImage(int sprite, int image);
void SetSpriteAlpha(int sprite, int alpha);                            // 0 .. 255
void SetSpriteDiffuse(int sprite, int red, int green, int blue);       // 0 .. 255 each
void SetSpritePriority(int sprite, int priority);                      // drawn in ascending order; < 0 never
void SetSpriteVertexUV(int sprite, int vertex, float u, float v);      // vertex 0 .. 3, until recomputed
void SetSpriteTextureCoord(int sprite, int vertex, float u, float v);  // the same
void SetSpriteFiltering(int flag);  // 0 point sampling (default), else linear

// ---- Animation -----------------------------------------------------------------------------
void SetSpriteFrame(int sprite, int frame);  // sheet: cell (1-based); plain: image frame - 1; 501 none
// Steps through frames first .. last (1-based), one every `delay` ms; call once per frame.
void PlaySprite(int sprite, int first, int last, int delay);

// ---- Queries -------------------------------------------------------------------------------
// Of a missing sprite (302) or a number out of range (301) the queries give -1, GetSpriteMirrored
// and GetSpriteFlipped 0.
int SpriteExists(int sprite);  // 1 or 0
int GetSpriteX(int sprite);    // truncated toward zero; NaN gives 0, past the integers saturates
int GetSpriteY(int sprite);
int GetSpriteImage(int sprite);
int GetSpriteWidth(int sprite);   // drawn width
int GetSpriteHeight(int sprite);  // drawn height
int GetSpriteScaleX(int sprite);  // percent
int GetSpriteScaleY(int sprite);
int GetSpriteMirrored(int sprite);
int GetSpriteFlipped(int sprite);
int GetSpriteOffsetX(int sprite);
int GetSpriteOffsetY(int sprite);
int GetSpriteAlpha(int sprite);
int GetSpriteRed(int sprite);
int GetSpriteGreen(int sprite);
int GetSpriteBlue(int sprite);
int GetSpriteFrame(int sprite);  // sheet: cell shown (1-based); plain sprite: image number
int SpriteVisible(int sprite);
float GetSpriteAngle(int sprite);

// ---- Collision -----------------------------------------------------------------------------
// Target 0: the first other sprite (list order) overlapping this one, else 0. Target > 0: 1 or 0.
int SpriteCollision(int sprite, int target);
// As SpriteCollision, but reports a collision only on the call where it begins.
int SpriteHit(int sprite, int target);

// ---- Drawing at once -----------------------------------------------------------------------
void PasteSprite(int sprite, int x, int y);  // draws it at (x, y), visible or not, without moving it
void PasteImageAsSprite(int image, int x, int y, float uMax, float vMax, int transparent);
void PasteImageAsSpriteOpaque(int image, int x, int y, float uMax, float vMax);
// The texture stretched over the rectangle; a negative vMax draws it upside down.
void PasteTextureAsSprite(gfx::BaseTexture* texture, float uMax, float vMax, int left, int top, int right,
                          int bottom);

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | sprite number outside 1 to 22000000        | 301, result 0; nothing changes               |
// | a sprite never made, or deleted            | 302, result 0; nothing changes               |
// | either, to a query                         | the same numbers; -1, but 0 from             |
// |                                            |   GetSpriteMirrored and GetSpriteFlipped     |
// | SpriteExists of a sprite not there         | 0, nothing recorded (301 out of range)       |
// | a value outside its range                  | its number (303 to 320), nothing changes     |
// | an image number out of range or missing, a | 501; nothing changes (PlaceSprite makes no   |
// |   frame that shows nothing                 |   sprite); SetSpriteImage takes a missing    |
// |                                            |   image's number and shows it once it is     |
// |                                            |   made                                       |
// | CloneSprite into a number in use;          | 321; 300, no sprite made                     |
// |   LoadSpriteSheet of a picture not there   |                                              |
// | the pastes (PasteImageAsSprite and the     | nothing drawn, nothing recorded (they check  |
// |   others) of an image or texture not there |   nothing)                                   |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core) -----------------------------------------------
void Constructor(void* handle = nullptr, void* imageHandle = nullptr);  // binds images, takes the device
void Destructor();  // deletes every sprite, releases the backdrop surfaces
void SetErrorHandler(int32_t* record);
void PassCoreData(CoreData* core);  // keeps it; sets CoreData.backdropColour to 0xFF000080
void RefreshD3D(int mode);          // 0: Destructor; 1: Constructor, then PassCoreData again
void DrawSprites();                 // frame hook: every visible sprite by priority
void CaptureSpriteBackdrop();       // frame hook: saves the back buffer in backdrop mode 1
void RestoreSpriteBackdrop();       // frame hook: restores (mode 1) or clears (mode 2)
void RefreshSpriteImages();         // every sprite re-reads its image (after image loads)
// Stores the entry points into the table's `sprites` block and the sprites' RefreshD3D slot, and
// registers PasteImageAsSprite and RefreshSpriteImages with the image module.
void FillLinks(ModuleLinkTable& table);

}  // namespace korvo::sprite
