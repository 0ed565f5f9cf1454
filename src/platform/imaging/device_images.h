// Picture files and surface copies on the graphics device: textures made with the device's size
// and format requirements, locks and copies between device surfaces and CPU-side surfaces, files
// loaded into device surfaces and new textures or cube textures, surface-to-surface copies with
// conversion, and saving surfaces and textures. Thin adapters over the CPU-side calls of
// imaging.h, working through surface locks.
#pragma once

#include <span>
#include <string>

#include "platform/gfx/gfx.h"
#include "platform/imaging/imaging.h"

namespace korvo::imaging {

// ---- Sizes, levels and formats as callers pass them ----------------------------------------
constexpr uint32_t SizeDefault = 0xFFFFFFFFu;         // the file's size, rounded up to powers of two
constexpr uint32_t SizeDefaultNonPow2 = 0xFFFFFFFEu;  // the file's size as it is
constexpr uint32_t FromFile = 0xFFFFFFFDu;            // levels or format as the file stores them
// A level count of 0 or SizeDefault means the full chain; a format of FmtUnknown the file's own.

// Result of a file that cannot be read as a picture.
constexpr gfx::Result ErrInvalidData = int32_t(0x88760B59);

// The reason of the last failed call of this header (empty after a success).
const std::string& LastDeviceImagingError();

// ---- Textures ------------------------------------------------------------------------------
// Adjusts a request to what the device makes: powers of two when the device needs them (not for
// a single level where it takes other sizes conditionally), at most its largest size, square
// where it needs square textures, a full chain for 0 levels (1 without mip-map support), and the
// nearest format it accepts for the usage (A8R8G8B8 when nothing near fits). ErrNotAvailable
// when no format fits.
gfx::Result CheckTextureRequirements(gfx::Device* device, uint32_t* width, uint32_t* height, uint32_t* levels,
                                     uint32_t usage, gfx::Format* format, gfx::Pool pool);
// The same for a cube texture: one edge, powers of two when the device needs them for cubes.
gfx::Result CheckCubeTextureRequirements(gfx::Device* device, uint32_t* edge, uint32_t* levels,
                                         uint32_t usage, gfx::Format* format, gfx::Pool pool);
// A texture (cube texture) after CheckTextureRequirements; its top level may be larger than asked.
gfx::Result CreateTexture(gfx::Device* device, uint32_t width, uint32_t height, uint32_t levels,
                          uint32_t usage, gfx::Format format, gfx::Pool pool, gfx::Texture** texture);
gfx::Result CreateCubeTexture(gfx::Device* device, uint32_t edge, uint32_t levels, uint32_t usage,
                              gfx::Format format, gfx::Pool pool, gfx::CubeTexture** texture);

// ---- Device surfaces seen from the CPU ------------------------------------------------------
// One level of a texture (of one face of a cube texture) as a surface, referenced while the
// holder lives; null when there is no such level. Passes for the gfx::Surface* calls below.
class LevelSurface {
  public:
    LevelSurface(gfx::BaseTexture* texture, uint32_t level, int face = 0);
    ~LevelSurface();
    LevelSurface(const LevelSurface&) = delete;
    LevelSurface& operator=(const LevelSurface&) = delete;
    gfx::Surface* get() const { return surface; }
    operator gfx::Surface*() const { return surface; }  // NOLINT: stands for the surface

  private:
    gfx::Surface* surface = nullptr;
};

// A surface (its rectangle, or all of it) locked and seen as a CPU-side view; unlocked when the
// lock goes. ok() is false when the surface refused the lock (a render target, a rectangle
// outside it, a surface already locked).
class SurfaceLock {
  public:
    SurfaceLock(gfx::Surface* surface, const gfx::Rect* rect, uint32_t flags);
    ~SurfaceLock();
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;
    bool ok() const { return view.bits != nullptr; }
    SurfaceView view;

  private:
    gfx::Surface* surface = nullptr;  // referenced while locked
};

// A copy of a surface (its rectangle, or all of it) in the surface's own format; a surface that
// cannot be locked (a render target) is read back through the device.
gfx::Result ReadSurface(gfx::Surface* surface, const gfx::Rect* rect, Surface* out);
// Copies every level (and face) of a CPU-side image into a texture or cube texture with at least
// as many levels, each converted and scaled to the texture level it goes into. A level of the
// texture's size goes in once as the bytes the texture keeps; from an image given up (&&) its
// bytes are moved when the formats match.
gfx::Result UploadImage(const Image& image, gfx::BaseTexture* texture);
gfx::Result UploadImage(Image&& image, gfx::BaseTexture* texture);
// Fills a whole level (of one face) from a picture of its size in any uncompressed format the rows
// convert from: the level's bytes are made once and handed to the texture, without a lock.
gfx::Result FillLevel(gfx::BaseTexture* texture, uint32_t face, uint32_t level, ConstSurfaceView pixels);

// ---- Loading into device surfaces ----------------------------------------------------------
// As the CPU-side calls of the same names, on locked device surfaces (render targets included).
gfx::Result LoadSurfaceFromSurface(gfx::Surface* dst, const gfx::Rect* dstRect, gfx::Surface* src,
                                   const gfx::Rect* srcRect, uint32_t filter, uint32_t colorKey);
// From a CPU-side picture; the part of the surface outside dstRect keeps what it held.
gfx::Result LoadSurfaceFromMemory(gfx::Surface* dst, const gfx::Rect* dstRect, ConstSurfaceView src,
                                  const gfx::Rect* srcRect, uint32_t filter, uint32_t colorKey);
gfx::Result LoadSurfaceFromFile(gfx::Surface* dst, const gfx::Rect* dstRect, const std::string& path,
                                const gfx::Rect* srcRect, uint32_t filter, uint32_t colorKey,
                                ImageInfo* info);
gfx::Result LoadSurfaceFromFileInMemory(gfx::Surface* dst, const gfx::Rect* dstRect,
                                        std::span<const uint8_t> file, const gfx::Rect* srcRect,
                                        uint32_t filter, uint32_t colorKey, ImageInfo* info);

// ---- New textures from files ---------------------------------------------------------------
// A texture of the requested size, levels and format made from a file: the picture is scaled into
// level 0 by `filter`, the other levels come from the file or by `mipFilter`; colorKey as above.
gfx::Result CreateTextureFromFileEx(gfx::Device* device, const std::string& path, uint32_t width,
                                    uint32_t height, uint32_t levels, uint32_t usage, gfx::Format format,
                                    gfx::Pool pool, uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                    ImageInfo* info, gfx::Texture** texture);
gfx::Result CreateTextureFromFileInMemoryEx(gfx::Device* device, std::span<const uint8_t> file,
                                            uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                            gfx::Format format, gfx::Pool pool, uint32_t filter,
                                            uint32_t mipFilter, uint32_t colorKey, ImageInfo* info,
                                            gfx::Texture** texture);
// A cube texture from a cube-map file (a 2-D picture fills all six faces).
gfx::Result CreateCubeTextureFromFileEx(gfx::Device* device, const std::string& path, uint32_t edge,
                                        uint32_t levels, uint32_t usage, gfx::Format format, gfx::Pool pool,
                                        uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                        ImageInfo* info, gfx::CubeTexture** texture);
// Remakes the levels below `sourceLevel` (0: below the top) of a texture or cube texture.
gfx::Result FilterTexture(gfx::BaseTexture* texture, uint32_t sourceLevel, uint32_t filter);

// ---- Saving --------------------------------------------------------------------------------
// A rectangle of a surface (null: all of it) as a BMP, JPG, PNG, DDS or DIB file.
gfx::Result SaveSurfaceToFile(const std::string& path, FileFormat format, gfx::Surface* surface,
                              const gfx::Rect* srcRect);
// A texture or cube texture: DDS keeps every level and face, other types the top level.
gfx::Result SaveTextureToFile(const std::string& path, FileFormat format, gfx::BaseTexture* texture);

}  // namespace korvo::imaging
