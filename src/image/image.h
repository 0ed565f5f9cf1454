// The image module: numbered images, one graphics texture each, that every other graphics module
// draws with. Loading and saving picture files, pixel access, the colour key, screen grabs,
// stretching, sampler filters, image data for memory blocks and the services other modules bind.
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::gfx {
class BaseTexture;
class Texture;
}  // namespace korvo::gfx
namespace korvo::window {
class Icon;
}

namespace korvo::image {

// Public commands accept image numbers 1 to MaxImageNumber (error 501 otherwise). The bound
// services take any number, so they also reach the engine's own negative images.
constexpr int MaxImageNumber = 22000000;

// ---- Making, deleting, testing -------------------------------------------------------------
// The make functions take any number; an image already under the number is deleted first.
// They return the new texture, or null (with the "Failed to create new image" box).
gfx::Texture* MakeImage(int image, int width, int height);  // default texture format
gfx::Texture* MakeImageWithUsage(int image, int width, int height, uint32_t usage);
gfx::Texture* MakeImageWithUsageTwin(int image, int width, int height, uint32_t usage);  // the same
gfx::Texture* MakeRenderTargetImage(int image, int width, int height, uint32_t format);
void DeleteImage(int image);           // 501 out of range, 502 missing
void DeleteImageAnyNumber(int image);  // any number (engine images too); nothing when missing
int ImageExists(int image);            // 1 or 0; 501 and 0 out of range
int ImageExistsAnyNumber(int image);   // 1 or 0, any number
int ImageIsCubeMap(int image);         // 1 for an image loaded in mode 2 as a cube map, any number

// ---- Loading and saving --------------------------------------------------------------------
// Load modes: 0 mip-mapped and stretched to the texture, 1 exact size in the top-left corner of
// the texture (u/v ratios below 1 when the texture is larger), 2 cube map. Reduction: 0 none,
// 16384 a 1 x 1 texture, n the picture's sides divided by n. Names are Windows-style
// ("Pics\\ship.png") and go through the media hooks and the path resolver.
void LoadImageFile(const char* file, int image);                                    // mode 0; 506 on failure
void LoadImageWithMode(const char* file, int image, int mode);                      // 506 on failure
void LoadImageWithModeTwin(const char* file, int image, int mode);                  // the same
void LoadImageWithReduction(const char* file, int image, int mode, int reduction);  // 506 on failure
int LoadImageExact(const char* file, int image);  // mode 1; 1 loaded, 0 failed (nothing recorded)
// The number of an image already loaded under this name (case-insensitive), else the file loaded
// into the highest free negative number (-1, -2, ...); 0 when it cannot be loaded.
int FindOrLoadImage(const char* file);
int FindOrLoadImageReduced(const char* file, int reduction);
// Writes the picture's own part of the texture; the type comes from the name's extension
// (.bmp .jpg .png .dds .dib; anything else BMP). DDS: compression 1-5 gives DXT1-DXT5, any
// other value uncompressed 32-bit ARGB. 1 written, 0 failed (501, 502, or 500).
int SaveImage(const char* file, int image);
int SaveImageWithCompression(const char* file, int image, int compression);
window::Icon* LoadIconFile(const char* file);  // a 48 x 48 icon, or null
void FreeIconHandle(window::Icon* icon);

// ---- Pixels, colour key, translucency ------------------------------------------------------
void SetImageColorKey(int red, int green, int blue);  // 0xFF000000 | rgb (low bytes); loads and grabs
void LockImage(int image);                            // locks the top level for the pixel commands
void UnlockImage(int image);                          // uploads what was written
void WriteImagePixel(int image, int y, int x, int alpha, int red, int green, int blue);
void ReadImagePixel(int image, int y, int x, int* red, int* green, int* blue);
void SetImageTranslucency(int image, int alpha);  // alpha of every pixel that is not 0

// ---- Grabs, stretching, filters ------------------------------------------------------------
// Copies (left, top)-(right, bottom) of the current render target into the image. Mode 0 and 2
// then stretch its texture to power-of-two sides; 2 and 3 copy without the colour key.
int GrabImage(int image, int left, int top, int right, int bottom);  // mode 0; 1 or 0
int GrabImageWithMode(int image, int left, int top, int right, int bottom, int mode);
void StretchImageToSize(int image, int width, int height);  // texture of width x height, ratios 1
void SetTextureFiltering(int flag);  // sampler 0: all linear (low byte not 0) or all none
void SetMipmapFilter(int mode);      // sampler 0: 0 none, 1 point, 2 linear
void SetMipmapBias(float bias);      // sampler 0 level-of-detail bias

// ---- Image data for memory blocks ----------------------------------------------------------
// flag 1: *pixels = a new block of width x height x depth/8 bytes, rows packed, top row first
// (size 1 and no block when the texture cannot be locked); any other flag frees *pixels.
void GetImageData(int image, int* width, int* height, int* depth, uint8_t** pixels, int* size, int flag);
// Replaces the pixels (depth 16: A1R5G5B5, 32: A8R8G8B8), remaking the image when its size or
// depth differs. At most byteCount bytes are read from pixels when byteCount is above 0. False,
// with 500, when the image did not take them (a size below 1, another depth, a texture the device
// refused, a cube map, an image the program holds locked).
bool SetImageData(int image, int width, int height, int depth, const uint8_t* pixels, int byteCount = 0);

// ---- Drawing through the sprite module -----------------------------------------------------
void PasteImage(int image, int x, int y);  // 501 out of range, 502 missing
void PasteImageWithTransparency(int image, int x, int y, int transparent);

// ---- Services other modules bind (any number) ----------------------------------------------
void SetImageLink(int image, void* pointer, int value);    // stored for another module
void GetImageLink(int image, void** pointer, int* value);  // outputs may be null
// The texture to bind for drawing: a 2-D texture, or a cube texture for a cube-map image
// (ImageIsCubeMap; GetType() tells them apart). Null when the image is missing.
gfx::BaseTexture* GetImageTexture(int image);
int GetImageWidth(int image);     // logical width; -1 when missing
int GetImageHeight(int image);    // logical height; -1 when missing
float GetImageURatio(int image);  // part of the texture's width the picture fills; 1.0 when missing
float GetImageVRatio(int image);
const char* GetImageName(int image);  // the name given to the load; null when missing; 501 out of range

// ---- Settings kept for callers -------------------------------------------------------------
void SetImageOptionFlag(int flag);
void SetImageMemoryMode(int mode);  // 0..2; another mode shows "Invalid memory mode specified"
void SetImageOptionNumber(int value);
void ImageStubCommand();  // records 116
void ImageNoOperation();

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | image number outside 1 to 22000000         | 501, result 0; nothing changes               |
// | an image never made, or deleted            | 502, result 0; nothing changes               |
// | either, to the services (any number) and   | nothing recorded: null, 0, -1                |
// |   DeleteImageAnyNumber, ImageIsCubeMap,    |   (GetImageWidth, GetImageHeight), 1.0 (the  |
// |   GetImageData, ImageExists                |   ratios); except 501 out of range from      |
// |                                            |   ImageExists and GetImageName               |
// | pixels of an image not locked, a second    | a "Runtime Error" box; nothing changes       |
// |   LockImage, SetImageTranslucency locked   |                                              |
// | UnlockImage of an image not locked         | nothing                                      |
// | a grab area empty, reversed or off screen  | 504, result 0                                |
// | a make of a size below 1, or of a texture  | "Failed to create new image" box, no image   |
// |   the device refuses                       |                                              |
// | SetImageData the image does not take (a    | 500, result 0 (a refused texture shows the   |
// |   size below 1, another depth, a cube      |   box first)                                 |
// |   map, an image locked, a texture refused) |                                              |
// | SetMipmapFilter of a mode outside 0 to 2   | nothing                                      |
// | SetImageMemoryMode outside 0 to 2          | "Invalid memory mode specified" box          |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core) -----------------------------------------------
void Constructor(void* handle = nullptr);  // takes the device from the display module; the handle is unused
void Destructor();                         // deletes every image
void SetErrorHandler(int32_t* record);
void PassCoreData(CoreData* core);  // keeps the record, chooses the default texture format
void RefreshD3D(int mode);          // 0: Destructor; 1: Constructor, PassCoreData, LinkSpriteFunctions
void LinkSpriteFunctions(void* spriteHandle);  // binds the sprite hooks registered below
// Stores the entry points into the table's `images` block and its RefreshD3D broadcast slot.
void FillLinks(ModuleLinkTable& table);

// ---- Hooks other modules register (kept across device refreshes) ---------------------------
// The sprite module's PasteImageAsSprite and RefreshSpriteImages. Register them before the
// modules are constructed (the sprite module's FillLinks); LinkSpriteFunctions makes them live.
using PasteImageHook = void (*)(int image, int x, int y, float uRatio, float vRatio, int transparent);
using RefreshSpritesHook = void (*)();
void RegisterSpriteFunctions(PasteImageHook paste, RefreshSpritesHook refresh);
// The 3-D object library's ClearObjectsOfTextureRef: called with an image's texture before the
// texture is released, so no texture slot keeps the pointer. Live from the next PassCoreData.
using TextureReferenceHook = void (*)(gfx::BaseTexture* texture);
void RegisterTextureReferenceHook(TextureReferenceHook hook);
// Told of every image that a delete or a new image of its number takes away (not of those the
// module's own reset clears), with its texture, before the texture is released: the cameras
// learn that an image they made is no longer theirs.
using ImageReleaseHook = void (*)(int image, gfx::BaseTexture* texture);
void RegisterImageReleaseHook(ImageReleaseHook hook);

// ---- Helpers -------------------------------------------------------------------------------
int NextPowerOfTwo(int value);           // 1, 2, 4 ... 4096 not below the value; above 4096 unchanged
int GetFormatBitDepth(uint32_t format);  // bits per pixel of the formats images meet, else 0

}  // namespace korvo::image
