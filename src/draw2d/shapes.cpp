// Shapes drawn with the device: lines as pre-transformed line lists (which the device merges into
// few GL draws), boxes as clears, gradient boxes as blended triangle strips that leave their
// states set, clearing the whole target, and screen-area copies through a staging surface.
#include <algorithm>
#include <cmath>

#include "draw2d/draw2d.h"
#include "draw2d/draw2d_internal.h"

namespace korvo::draw2d {
namespace {

using namespace gfx;

constexpr uint32_t LineFvf = FvfXyzRhw | FvfDiffuse;  // 0x44
// How far, in steps of the line's longer axis, both ends of a line are moved back along it.
constexpr double LineEndPullBack = 1.0 / 16.0;
constexpr uint32_t GradientFvf = FvfXyzRhw | FvfDiffuse | FvfTex1;  // 0x144

struct LineVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

struct GradientVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

Rect TargetRect(Surface* s) {
    SurfaceDesc desc{};
    if (!s || Failed(s->GetDesc(&desc))) return Rect{0, 0, 0, 0};
    return Rect{0, 0, int32_t(desc.width), int32_t(desc.height)};
}

}  // namespace

void DrawLine(int x1, int y1, int x2, int y2) {
    const CoreData* c = Module().core;
    Device* d = CurrentDevice();
    if (!c || !d) return;
    // The states a 2-D line needs; setting a state to the value it has costs nothing, so a run
    // of lines stays one merged draw in the device.
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    d->SetVertexShader(nullptr);
    d->SetFVF(LineFvf);
    d->SetRenderState(RsFogEnable, 0);
    d->SetRenderState(RsAlphaBlendEnable, 0);
    d->SetRenderState(RsAlphaTestEnable, 0);
    // A line lights its first pixel and not its last. Both ends lie on pixel centres, where the
    // rasteriser's choice of pixel is a tie that it settles differently by direction. Moved
    // back along the line by a sixteenth of a step, the start lies inside its first pixel's
    // diamond and the end inside its last pixel's: the line leaves the first and never leaves
    // the last, in every direction, and the pixels in between stay those of the same line.
    const double dx = double(x2) - double(x1), dy = double(y2) - double(y1);
    const double major = std::max(std::fabs(dx), std::fabs(dy));
    const double back = major > 0.0 ? LineEndPullBack / major : 0.0;
    const LineVertex v[2] = {{float(x1 - dx * back), float(y1 - dy * back), 0.0f, 1.0f, c->inkColour},
                             {float(x2 - dx * back), float(y2 - dy * back), 0.0f, 1.0f, c->inkColour}};
    d->DrawPrimitiveUP(PtLineList, 1, v, sizeof(LineVertex));
}

void FillBox(int left, int top, int right, int bottom) {
    const CoreData* c = Module().core;
    Device* d = CurrentDevice();
    if (!c || !d) return;
    const Rect r{left, top, right, bottom};
    d->Clear(1, &r, ClearTarget, c->inkColour, 1.0f, 0);
}

void GradientBox(int left, int top, int right, int bottom, uint32_t colour1, uint32_t colour2,
                 uint32_t colour3, uint32_t colour4) {
    Device* d = CurrentDevice();
    if (!Module().core || !d) return;
    // The box stands at depth 10; with the z-buffer off that only matters to clipping, so it is
    // held at the far end of the viewport's depth range rather than clipped away.
    Viewport vp{};
    d->GetViewport(&vp);
    const float z = std::clamp(10.0f, std::min(vp.minZ, vp.maxZ), std::max(vp.minZ, vp.maxZ));
    const float l = float(left), t = float(top), r = float(right), b = float(bottom);
    const GradientVertex v[4] = {{l, b, z, 1.0f, colour1, 0.0f, 0.0f},
                                 {l, t, z, 1.0f, colour2, 0.0f, 0.0f},
                                 {r, b, z, 1.0f, colour3, 0.0f, 0.0f},
                                 {r, t, z, 1.0f, colour4, 0.0f, 0.0f}};
    // The states stay set afterwards: what draws next sets the states it needs.
    d->SetRenderState(RsCullMode, CullNone);
    d->SetRenderState(RsFillMode, FillSolid);
    d->SetRenderState(RsAlphaBlendEnable, 1);
    d->SetRenderState(RsSrcBlend, BlendSrcAlpha);
    d->SetRenderState(RsDestBlend, BlendInvSrcAlpha);
    d->SetRenderState(RsZEnable, ZbFalse);
    d->SetRenderState(RsDitherEnable, 0);
    d->SetRenderState(RsLighting, 0);
    d->SetRenderState(RsColorVertex, 1);
    d->SetRenderState(RsDiffuseMaterialSource, McsColor1);
    d->SetRenderState(RsSpecularEnable, 0);
    d->SetRenderState(RsFogEnable, 0);
    d->SetRenderState(RsZWriteEnable, 0);
    d->SetRenderState(RsMultiSampleAntialias, 0);
    d->SetVertexShader(nullptr);
    d->SetFVF(GradientFvf);
    d->SetSamplerState(0, SampAddressU, AddrClamp);
    d->SetSamplerState(0, SampAddressV, AddrClamp);
    d->SetSamplerState(0, SampMagFilter, TexfPoint);
    d->SetSamplerState(0, SampMinFilter, TexfPoint);
    d->SetSamplerState(0, SampMipFilter, TexfNone);
    d->SetTexture(0, nullptr);
    d->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    d->SetTextureStageState(0, TssColorArg1, TaDiffuse);
    d->SetTextureStageState(0, TssColorArg2, TaDiffuse);
    d->SetTextureStageState(0, TssAlphaOp, TopSelectArg1);
    d->SetTextureStageState(0, TssAlphaArg1, TaDiffuse);
    d->SetTextureStageState(0, TssAlphaArg2, TaDiffuse);
    d->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(GradientVertex));
}

void ClearRenderTarget(uint32_t colour) {
    CoreData* c = Module().core;
    if (!c) return;
    c->consoleX = 0;
    c->consoleY = 0;
    if (Device* d = CurrentDevice()) d->Clear(0, nullptr, ClearTarget, colour, 1.0f, 0);
}

void CopyScreenArea(int destX, int destY, int width, int height, int sourceX, int sourceY) {
    Draw2DModule& m = Module();
    Device* d = CurrentDevice();
    if (!m.core || !d || !m.core->renderTarget) return;
    Surface* target = m.core->renderTarget;
    const Rect whole = TargetRect(target);
    // The source area cut to the target, the destination moved and cut with it: the copy stays
    // one to one and inside the target on both sides.
    int64_t sl = sourceX, st = sourceY, sr = int64_t(sourceX) + width, sb = int64_t(sourceY) + height;
    int64_t dl = destX, dt = destY;
    auto cutLow = [](int64_t& low, int64_t& other, int64_t limit) {
        if (low < limit) {
            other += limit - low;
            low = limit;
        }
    };
    cutLow(sl, dl, 0);
    cutLow(st, dt, 0);
    cutLow(dl, sl, 0);
    cutLow(dt, st, 0);
    sr = std::min<int64_t>(sr, whole.right);
    sb = std::min<int64_t>(sb, whole.bottom);
    sr = std::min<int64_t>(sr, sl + (whole.right - dl));
    sb = std::min<int64_t>(sb, st + (whole.bottom - dt));
    if (sl >= sr || st >= sb) return;
    const Rect from{int32_t(sl), int32_t(st), int32_t(sr), int32_t(sb)};
    const Rect to{int32_t(dl), int32_t(dt), int32_t(dl + (sr - sl)), int32_t(dt + (sb - st))};

    // Through a staging surface of the target's size and format, so that overlapping areas move
    // correctly.
    SurfaceDesc desc{};
    target->GetDesc(&desc);
    if (!m.copySurface || m.copyFormat != desc.format || m.copyWidth != desc.width ||
        m.copyHeight != desc.height) {
        if (m.copySurface) m.copySurface->Release();
        m.copySurface = nullptr;
        if (Failed(d->CreateRenderTarget(desc.width, desc.height, desc.format, MultiSampleNone, 0, 1,
                                         &m.copySurface, nullptr)))
            return;
        m.copyFormat = desc.format;
        m.copyWidth = desc.width;
        m.copyHeight = desc.height;
    }
    if (Failed(d->StretchRect(target, &from, m.copySurface, &from, TexfNone))) return;
    d->StretchRect(m.copySurface, &from, target, &to, TexfNone);
}

}  // namespace korvo::draw2d
