// The video module's slots, their playback state, the bound image and sprite services, the
// graph-building step and the module state. Private to src/video (and its tests).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/core_data.h"
#include "platform/gfx/gfx.h"
#include "platform/media/media.h"
#include "video/texture_renderer.h"
#include "video/video.h"

namespace korvo::video {

constexpr int TableSize = MaxSlot + 1;  // entries 0..32; entry 0 is never used
constexpr int32_t MaxImageNumber = 22000000;

struct SlotRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// One clip. Every interface and texture here holds one reference, released with the slot.
struct AnimationSlot {
    std::string fileName;
    media::Ref<media::GraphBuilder> graph;
    media::Ref<media::MediaControl> control;
    media::Ref<media::MediaEventEx> events;
    media::Ref<media::Unknown> further5;
    media::Ref<media::BasicAudio> audio;
    media::Ref<media::MediaPosition> mediaPosition;
    media::Ref<media::MediaSeeking> seeking;
    media::Ref<media::Unknown> further9;
    media::Ref<media::DvdInfo> dvdInfo;
    media::Ref<media::DvdControl> dvdControl;
    media::Ref<media::VideoWindow> videoWindow;  // window mode only
    media::Ref<media::Unknown> further13[2];
    std::unique_ptr<CTextureRenderer> renderer;  // texture modes
    media::Ref<gfx::Texture> videoTexture;       // what the renderer fills
    float uRatio = 1.0f, vRatio = 1.0f;          // the part of it the video covers
    SlotRect rect;                               // where the clip is shown
    int32_t videoWidth = 0, videoHeight = 0;
    uint8_t active = 0;
    uint8_t loopFlag = 0;
    SlotRect storedRect;
    int32_t targetImage = 0;
    media::Ref<gfx::Texture> targetTexture;  // the target image's texture
    std::vector<uint32_t> imageColumns;      // the copy's source column of each image column
};

struct AnimationState {
    uint8_t loaded = 0, playing = 0, paused = 0, looping = 0;
    int32_t volume = 0;
    int32_t speed = 0;
};

// The image and sprite services the module binds at PassCoreData.
struct ImageServices {
    gfx::BaseTexture* (*GetImageTexture)(int image) = nullptr;
    gfx::Texture* (*MakeImage)(int image, int width, int height) = nullptr;
    gfx::Texture* (*MakeImageWithUsage)(int image, int width, int height, uint32_t usage) = nullptr;
    int (*GetImageWidth)(int image) = nullptr;
    int (*GetImageHeight)(int image) = nullptr;
    int (*ImageExists)(int image) = nullptr;
    void (*DeleteImage)(int image) = nullptr;
    void (*PasteTextureAsSprite)(gfx::BaseTexture* texture, float uMax, float vMax, int left, int top,
                                 int right, int bottom) = nullptr;
};
// What PassCoreData binds: the image and sprite modules' services, or those installed here
// (tests); a null argument goes back to the modules'.
void OverrideImageServices(const ImageServices* services);

// The step that builds a slot's filter graph for a file (a Linux path, through the media
// hooks already) or, with a null name, the DVD, and fills the slot's interfaces, renderer,
// texture, ratios and clip size. Returns non-zero on success. The default step builds the media
// layer's clip graph (a DVD fails: no drive is read). Tests install one; an empty function goes
// back.
using GraphBuildStep = std::function<int(int slot, AnimationSlot& s, const char* fileName)>;
void SetGraphBuildStep(GraphBuildStep step);

struct VideoModule {
    CoreData* core = nullptr;
    void (*allocateBlock)(void** slot, uint32_t size) = nullptr;
    gfx::Device* device = nullptr;
    uint8_t skipTextureUpdates = 0;
    ImageServices images;
    AnimationSlot slots[TableSize];
    AnimationState states[TableSize];
};
VideoModule& Module();

// Releases what the slot holds (stopping it first); placement and flags stay.
void ReleaseSlot(AnimationSlot& s);
// Image mode: the frame of the slot's video texture into its target texture.
void CopyVideoToImage(AnimationSlot& s);
// The two seeking queries no command uses: positions in 100 ns units, 0 without the interface.
int64_t GetAnimationPosition(int slot);
int64_t GetAnimationStopPosition(int slot);
// Bytes per pixel of a texture format (the format table), 0 for the formats not listed.
int FormatBytesPerPixel(uint32_t format);

}  // namespace korvo::video
