// The image module's records and state and the calls its files share. Textures are made, locked,
// filled and read through the imaging service's device adapters (device_images.h), which follow
// the device's size, level and format rules. Private to src/image (and its tests).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/core_data.h"
#include "core/keyed_list.h"
#include "image/image.h"
#include "platform/gfx/gfx.h"
#include "platform/imaging/device_images.h"
#include "platform/imaging/imaging.h"

namespace korvo::image {

// Error codes of the image module.
enum ImageError : int32_t {
    ErrImageFailed = 500,  // device call failed, no render target, refused texture kind
    ErrImageNumberIllegal = 501,
    ErrImageMissing = 502,
    ErrImageBadArea = 504,
    ErrImageLoadFailed = 506,
};
constexpr int ImageNameSize = 256;
constexpr int LoadModeMipMapped = 0, LoadModeExact = 1, LoadModeCube = 2;
constexpr int ReductionOnePixel = 16384;

// One image. The record owns its texture and releases it when destroyed.
struct ImageRecord {
    ImageRecord() = default;
    ~ImageRecord();
    ImageRecord(const ImageRecord&) = delete;
    ImageRecord& operator=(const ImageRecord&) = delete;

    gfx::BaseTexture* texture = nullptr;  // a gfx::Texture, or a gfx::CubeTexture when `cube`
    bool cube = false;
    void* ownedBuffer = nullptr;  // freed with the record; nothing sets it
    void* linkPointer = nullptr;  // kept for another module, not owned
    int32_t linkValue = 0;
    int32_t width = 0, height = 0;  // logical size
    int32_t depth = 0;              // GetFormatBitDepth of the top level's format
    uint8_t locked = 0;
    float uRatio = 1.0f, vRatio = 1.0f;
    // The locked top level, valid while `locked`: where it starts, its pitch, format and size.
    int32_t lockPitch = 0;
    uint8_t* lockBits = nullptr;
    gfx::Format lockFormat = gfx::FmtUnknown;
    int32_t lockWidth = 0, lockHeight = 0;
    char fullPath[ImageNameSize] = {};
    char name[ImageNameSize] = {};

    gfx::Texture* Texture2D() const { return cube ? nullptr : static_cast<gfx::Texture*>(texture); }
};

// Module state, one instance for the whole run.
struct ImageModuleState {
    KeyedList imageList;
    gfx::Device* (*deviceGetter)() = nullptr;
    gfx::Device* device = nullptr;
    gfx::Factory* direct3D = nullptr;  // owned reference
    CoreData* core = nullptr;
    gfx::Format defaultTextureFormat = gfx::FmtUnknown;
    uint32_t colorKey = 0xFF000000u;
    int32_t lastLoadedWidth = 0, lastLoadedHeight = 0;
    int32_t memoryMode = 0;
    uint8_t optionFlag = 1;
    int32_t optionNumber = 0;
    // Live hooks (emptied by the Constructor) and what other modules registered for them.
    void (*textureReferenceHook)(gfx::BaseTexture*) = nullptr;
    void (*pasteHook)(int, int, int, float, float, int) = nullptr;
    void (*refreshSpritesHook)() = nullptr;
    void (*registeredTextureReference)(gfx::BaseTexture*) = nullptr;
    void (*imageReleaseHook)(int, gfx::BaseTexture*) = nullptr;  // kept across resets
    void (*registeredPaste)(int, int, int, float, float, int) = nullptr;
    void (*registeredRefreshSprites)() = nullptr;
};
ImageModuleState& State();

// ---- Records (records.cpp) -----------------------------------------------------------------
// The numbers public commands accept: 1 to MaxImageNumber.
inline bool InRange(int image) { return image >= 1 && image <= MaxImageNumber; }
ImageRecord* FindImageRecord(int image);
gfx::Device* CurrentDevice();
// A one-level texture for an image (managed pool for usage 0); null, after the "Failed to create
// new image" message, when it cannot be made (a side not above 0, no device, the device refused).
gfx::Texture* CreateImageTexture(uint32_t usage, gfx::Format format, int width, int height);
// Makes an empty image; an existing image of the number is replaced once the new texture exists.
gfx::Texture* CreateImageRecord(uint32_t usage, gfx::Format format, int image, int width, int height);
// Deletes the image when it exists, telling the 3-D objects first.
void DeleteImageRecord(int image);
// Adds a finished record under the number (replacing any image there) and refreshes the sprites.
void PublishImageRecord(int image, ImageRecord* record);
void RefreshSprites();
// The default-format rule: a render target of 16 bits gives A1R5G5B5, of 32 bits A8R8G8B8, of
// another depth keeps `previous`; none gives A8R8G8B8. Then the first format the factory takes
// as a texture on `adapterFormat` (the render target's format when there is one).
gfx::Format ChooseDefaultTextureFormat(gfx::Factory* factory, bool hasRenderTarget,
                                       gfx::Format renderTargetFormat, gfx::Format adapterFormat,
                                       gfx::Format previous);
// u or v ratio: picture / level, at most 1.
float PictureRatio(int picture, uint32_t level);

// ---- Loading (loading.cpp) -----------------------------------------------------------------
bool LoadImageRecord(const char* file, int image, int mode, bool internal, int reduction);
// True and the number of a loaded image whose name matches (case-insensitive); otherwise false
// and the highest negative number not in use.
bool FindImageByName(const char* file, int* number);
int SaveImageFile(int image, const char* file, int compression);
// File type written for a name (last four characters, case-insensitive; BMP for the rest).
imaging::FileFormat SaveFormatForName(const char* file);
// True for ".dds", ".png" and ".tga": the picture keeps its own format and no colour key.
bool KeepsOwnFormat(const char* file);

// ---- Pixels and grabs (pixels.cpp) ---------------------------------------------------------
bool GrabScreenArea(int image, int left, int top, int right, int bottom, int mode);
// One pixel of a format the pixel commands can address, as 0xAARRGGBB; false for others.
int PixelBytes(gfx::Format format);
bool PackPixel(gfx::Format format, uint32_t argb, uint8_t* dst);
bool UnpackPixel(gfx::Format format, const uint8_t* src, uint32_t* argb);

}  // namespace korvo::image
