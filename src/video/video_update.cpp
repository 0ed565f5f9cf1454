// The video module's per-frame work: the renderer's copy into the video texture, clip ends,
// and showing each clip in its window, in its target image or as a sprite.
#include <algorithm>
#include <cstring>

#include "platform/window/window.h"
#include "video/video.h"
#include "video/video_internal.h"

namespace korvo::video {
namespace {

void PlaceVideoWindow(AnimationSlot& s) {
    CoreData* core = Module().core;
    if (!core) return;
    core->videoRect[0] = s.rect.left;
    core->videoRect[1] = s.rect.top;
    core->videoRect[2] = s.rect.right;
    core->videoRect[3] = s.rect.bottom;
    if (!core->hWnd || core->displayWidth <= 0 || core->displayHeight <= 0) return;
    const window::Rect client = core->hWnd->ClientRect();
    const float xs = float(client.Width()) / float(core->displayWidth);
    const float ys = float(client.Height()) / float(core->displayHeight);
    s.videoWindow->SetWindowPosition(int32_t(float(s.rect.left) * xs), int32_t(float(s.rect.top) * ys),
                                     int32_t(float(s.rect.right - s.rect.left) * xs),
                                     int32_t(float(s.rect.bottom - s.rect.top) * ys));
}

// Red, green and blue of a 32-bit pixel each to five bits (divided by 8.3, at most 31).
uint16_t PackA1R5G5B5(uint32_t argb) {
    auto five = [](uint32_t v) { return std::min<uint32_t>(uint32_t(float(v & 0xFF) / 8.3f), 31); };
    return uint16_t(0x8000 + five(argb >> 16) * 1024 + five(argb >> 8) * 32 + five(argb));
}

}  // namespace

int FormatBytesPerPixel(uint32_t format) {
    switch (format) {
        case 20:
            return 3;
        case 21:
        case 22:
        case 31:
        case 34:
            return 4;
        case 23:
        case 24:
        case 25:
        case 26:
        case 29:
        case 30:
        case 51:
            return 2;
        case 27:
        case 28:
        case 40:
        case 41:
        case 50:
        case 52:
            return 1;
        default:
            return 0;
    }
}

void CopyVideoToImage(AnimationSlot& s) {
    const ImageServices& img = Module().images;
    gfx::Texture* source = s.videoTexture.get();
    gfx::Texture* target = s.targetTexture.get();
    if (!source || !target || !img.GetImageWidth || !img.GetImageHeight) return;
    gfx::SurfaceDesc sourceDesc{}, targetDesc{};
    if (gfx::Failed(source->GetLevelDesc(0, &sourceDesc)) ||
        gfx::Failed(target->GetLevelDesc(0, &targetDesc)))
        return;
    const int sourceBytes = FormatBytesPerPixel(sourceDesc.format);
    const int targetBytes = FormatBytesPerPixel(targetDesc.format);
    // What can be copied: 32 to 32 bits, 16 to 16 bits, and 32 bits packed into 16.
    if (!((targetBytes == 4 && sourceBytes == 4) ||
          (targetBytes == 2 && (sourceBytes == 2 || sourceBytes == 4))))
        return;
    const int imageWidth = img.GetImageWidth(s.targetImage);
    const int imageHeight = img.GetImageHeight(s.targetImage);
    if (imageWidth <= 0 || imageHeight <= 0) return;
    // The image's pixels map onto its texture by these scales (a texture may be larger).
    const float xs = float(targetDesc.width) / float(imageWidth);
    const float ys = float(targetDesc.height) / float(imageHeight);
    const int left = int(float(s.rect.left) * xs), right = int(float(s.rect.right) * xs);
    const int top = int(float(s.rect.top) * ys), bottom = int(float(s.rect.bottom) * ys);
    const int rectWidth = right - left, rectHeight = bottom - top;
    if (rectWidth <= 0 || rectHeight <= 0) return;
    // The part of the rectangle inside the texture; the mapping stays that of the whole one.
    const int x0 = std::max(left, 0), x1 = std::min(right, int(targetDesc.width));
    const int y0 = std::max(top, 0), y1 = std::min(bottom, int(targetDesc.height));
    if (x0 >= x1 || y0 >= y1) return;
    // The video's pixels lie in the top-left corner of its texture; a texture smaller than the
    // video holds the whole frame scaled down to the texture's size.
    const int sourceWidth = std::min<int>(s.videoWidth, int(sourceDesc.width));
    const int sourceHeight = std::min<int>(s.videoHeight, int(sourceDesc.height));
    if (sourceWidth <= 0 || sourceHeight <= 0) return;

    // Only the video's part of its texture is read and only the rectangle's part of the image
    // written (and so sent to the device again).
    const gfx::Rect from{0, 0, sourceWidth, sourceHeight}, to{x0, y0, x1, y1};
    gfx::LockedRect in{}, out{};
    if (gfx::Failed(source->LockRect(0, &in, &from, gfx::LockReadOnly))) return;
    if (!in.bits) {
        source->UnlockRect(0);
        return;
    }
    if (gfx::Failed(target->LockRect(0, &out, &to, gfx::LockDiscard)) || !out.bits) {
        if (out.bits) target->UnlockRect(0);
        source->UnlockRect(0);
        return;
    }
    // The source column of each destination column, worked out once.
    std::vector<uint32_t>& columns = s.imageColumns;
    columns.resize(size_t(x1 - x0));
    for (int x = x0; x < x1; ++x)
        columns[size_t(x - x0)] =
            uint32_t(int64_t(x - left) * sourceWidth / rectWidth) * uint32_t(sourceBytes);
    const bool sameWidth = rectWidth == sourceWidth && sourceBytes == targetBytes;
    for (int y = y0; y < y1; ++y) {
        const int sy = int(int64_t(y - top) * sourceHeight / rectHeight);
        const uint8_t* srcRow = static_cast<const uint8_t*>(in.bits) + size_t(sy) * size_t(in.pitch);
        uint8_t* dstRow = static_cast<uint8_t*>(out.bits) + size_t(y - y0) * size_t(out.pitch);
        if (sameWidth) {
            std::memcpy(dstRow, srcRow + columns[0], size_t(x1 - x0) * size_t(targetBytes));
            continue;
        }
        for (size_t i = 0; i < columns.size(); ++i) {
            const uint8_t* p = srcRow + columns[i];
            uint8_t* d = dstRow + i * size_t(targetBytes);
            if (targetBytes == 4) {
                std::memcpy(d, p, 4);
            } else if (sourceBytes == 2) {
                std::memcpy(d, p, 2);
            } else {
                uint32_t v;
                std::memcpy(&v, p, 4);
                const uint16_t packed = PackA1R5G5B5(v);
                std::memcpy(d, &packed, 2);
            }
        }
    }
    target->UnlockRect(0);
    source->UnlockRect(0);
}

void Update() {
    VideoModule& m = Module();
    for (int i = 0; i < TableSize; ++i) {
        AnimationSlot& s = m.slots[i];
        if (!s.control) continue;
        if (!s.videoWindow && s.renderer) s.renderer->CopyFrameToTexture();
        if (s.active && s.events) {
            int32_t code = 0;
            intptr_t p1 = 0, p2 = 0;
            if (s.events->GetEvent(&code, &p1, &p2, 0) == media::Ok) {
                if (code == media::EventComplete) {
                    if (s.loopFlag && s.mediaPosition)
                        s.mediaPosition->PutCurrentPosition(0.0);
                    else if (!s.loopFlag)
                        m.states[i].playing = 0;
                }
                s.events->FreeEventParams(code, p1, p2);
            }
        }
        if (s.videoWindow) {
            PlaceVideoWindow(s);
        } else if (s.targetImage) {
            CopyVideoToImage(s);
        } else if (s.videoTexture && m.images.PasteTextureAsSprite) {
            m.images.PasteTextureAsSprite(s.videoTexture.get(), s.uRatio, s.vRatio, s.rect.left, s.rect.top,
                                          s.rect.right, s.rect.bottom);
        }
    }
}

}  // namespace korvo::video
