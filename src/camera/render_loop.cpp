// The camera loop the core runs every frame, and image targets: setting a camera up on the device
// (render target, view and projection, viewport within the target, clip plane, clear), the walk
// over the cameras in ascending number, SetCameraToImage with its three kinds of target, and the
// depth surface shared by every camera that renders into an image.
#include <algorithm>

#include "camera/camera.h"
#include "camera/camera_internal.h"
#include "core/errors.h"
#include "platform/gfx/gfx.h"
#include "platform/imaging/device_images.h"

namespace korvo::camera {

namespace {

constexpr uint32_t CopyImageUsage = 21;

// The format every image target is made in and its depth surface matched to: the back buffer's.
gfx::Format BackBufferFormat() {
    CameraModule& m = Module();
    gfx::SurfaceDesc d{};
    if (m.core && m.core->backBuffer && gfx::Succeeded(m.core->backBuffer->GetDesc(&d))) return d.format;
    return gfx::FmtX8R8G8B8;
}

// The first depth format the adapter offers for render targets of format f; unknown when none.
gfx::Format FindDepthStencilFormat(gfx::Format f) {
    static constexpr gfx::Format candidates[] = {
        gfx::FmtD24S8,    gfx::FmtR8G8B8,   gfx::FmtA8R8G8B8,    gfx::FmtX8R8G8B8, gfx::FmtR5G6B5,
        gfx::FmtX1R5G5B5, gfx::FmtA1R5G5B5, gfx::FmtA4R4G4B4,    gfx::FmtR3G3B2,   gfx::FmtA8,
        gfx::FmtA8R3G3B2, gfx::FmtX4R4G4B4, gfx::FmtA8P8,        gfx::FmtP8,       gfx::FmtL8,
        gfx::FmtA8L8,     gfx::FmtA4L4,     gfx::FmtV8U8,        gfx::FmtL6V5U5,   gfx::FmtX8L8V8U8,
        gfx::FmtQ8W8V8U8, gfx::FmtV16U16,   gfx::FmtD16Lockable, gfx::FmtD32,      gfx::FmtD15S1,
        gfx::FmtD16,      gfx::FmtD24X8,    gfx::FmtD24X4S4};
    gfx::Factory* d3d = Module().direct3D;
    if (!d3d) return gfx::FmtUnknown;
    for (gfx::Format c : candidates) {
        if (gfx::Succeeded(d3d->CheckDeviceFormat(0, gfx::DevTypeHal, f, gfx::UsageDepthStencil,
                                                  gfx::RtypeSurface, c)) &&
            gfx::Succeeded(d3d->CheckDepthStencilMatch(0, gfx::DevTypeHal, f, f, c)))
            return c;
    }
    return gfx::FmtUnknown;
}

// Makes the shared depth surface at least w x h: it grows to the largest width and the largest
// height bound so far, and never shrinks.
void EnsureDepthSurface(uint32_t w, uint32_t h) {
    CameraModule& m = Module();
    if (m.depthSurface && w <= m.depthWidth && h <= m.depthHeight) return;
    const uint32_t nw = std::max(w, m.depthWidth), nh = std::max(h, m.depthHeight);
    if (m.depthSurface) m.depthSurface->Release();
    m.depthSurface = nullptr;
    m.depthWidth = nw;
    m.depthHeight = nh;
    gfx::Device* d = CurrentDevice();
    gfx::Format f = FindDepthStencilFormat(BackBufferFormat());
    // Without a depth format image targets go without depth.
    if (d && f != gfx::FmtUnknown)
        d->CreateDepthStencilSurface(nw, nh, f, gfx::MultiSampleNone, 0, 1, &m.depthSurface, nullptr);
}

bool SurfaceSize(gfx::Surface* s, uint32_t* w, uint32_t* h) {
    gfx::SurfaceDesc d{};
    if (!s || gfx::Failed(s->GetDesc(&d))) return false;
    *w = d.width;
    *h = d.height;
    return true;
}

// Binds an image target (a camera's surface or a cube face) with the shared depth surface.
void BindImageTarget(gfx::Device* d, gfx::Surface* target) {
    uint32_t w = 0, h = 0;
    if (SurfaceSize(target, &w, &h)) EnsureDepthSurface(w, h);
    d->SetRenderTarget(0, target);
    d->SetDepthStencilSurface(Module().depthSurface);
}

// Points the device at the working camera's image target. True when the camera has none (the
// device is left as it is).
bool ApplyCameraRenderTarget() {
    CameraModule& m = Module();
    CameraRecord* r = m.working;
    gfx::Device* d = CurrentDevice();
    if (!r || r->targetImage <= 0 || !d) return true;
    // The 3-D objects link a face image to its cube texture (the pointer) and face (the value).
    void* link = nullptr;
    int face = 0;
    // An image of the number that is no longer the camera's is not followed to a cube face.
    if (m.images.GetImageLink && !r->targetLost) m.images.GetImageLink(r->targetImage, &link, &face);
    if (link) {
        auto* cube = static_cast<gfx::CubeTexture*>(link);
        gfx::Surface* faceSurface = nullptr;
        // A face the cube texture does not deliver leaves the render target as it was.
        if (gfx::Succeeded(cube->GetCubeMapSurface(gfx::CubeFace(face), 0, &faceSurface)) && faceSurface) {
            BindImageTarget(d, faceSurface);
            faceSurface->Release();
        }
    } else {
        // A target released with the device and not made again: the camera renders to the screen.
        if (!r->targetSurface) return true;
        BindImageTarget(d, r->targetSurface);
        // Copy mode: the image shows what the camera drew last frame.
        if (r->copySurface)
            imaging::LoadSurfaceFromSurface(r->copySurface, nullptr, r->targetSurface, nullptr,
                                            imaging::FilterNone, 0xFF000000u);
    }
    m.cameraTargetChanged = 1;
    return false;
}

// The viewport cut so that it lies inside the surface (the device refuses anything else).
void SetViewportWithin(gfx::Viewport vp, gfx::Surface* surface) {
    gfx::Device* d = CurrentDevice();
    if (!d) return;
    uint32_t w = 0, h = 0;
    if (SurfaceSize(surface, &w, &h)) {
        vp.width = vp.x >= w ? 0 : std::min(vp.width, w - vp.x);
        vp.height = vp.y >= h ? 0 : std::min(vp.height, h - vp.y);
    }
    d->SetViewport(&vp);
}

gfx::Surface* CoreTarget() {
    CoreData* core = Module().core;
    return core ? core->renderTarget : nullptr;
}

// The surface the working camera's viewport must lie within.
gfx::Surface* ViewportSurface(const CameraRecord& r) {
    if (r.targetImage > 0 && r.targetSurface) return r.targetSurface;
    return CoreTarget();
}

void ApplyCameraClipPlane() {
    CameraModule& m = Module();
    CameraRecord* r = m.working;
    gfx::Device* d = CurrentDevice();
    if (!r || !d) return;
    if (r->clipMode != 0) {
        d->SetClipPlane(0, &r->clipPlane.a);
        d->SetRenderState(gfx::RsClipPlaneEnable, 1);
        // Mode 2 draws the scene mirrored in the plane.
        if (r->clipMode == 2)
            SendTransform(gfx::TsView, math::Multiply(math::Reflect(r->clipPlane), r->view));
        m.lastClipMode = r->clipMode;
    } else if (m.lastClipMode > 0) {
        d->SetRenderState(gfx::RsClipPlaneEnable, 0);
        m.lastClipMode = 0;
    }
}

void ClearCamera(const CameraRecord& r) {
    gfx::Device* d = CurrentDevice();
    if (!d) return;
    CameraModule& m = Module();
    // A target without depth buffer still gets its colour cleared.
    bool intoImage = r.targetImage > 0 && r.targetSurface;
    bool hasDepth = intoImage ? m.depthSurface != nullptr : !m.core || m.core->depthStencil != nullptr;
    uint32_t flags = (r.backdropOn == 1 ? gfx::ClearTarget : 0u) | (hasDepth ? gfx::ClearZBuffer : 0u);
    if (flags) d->Clear(0, nullptr, flags, r.backdropColour, 1.0f, 0);
}

// Steps 2 to 4 of setting the working camera up, and the clear when asked for.
void SetUpWorkingCamera(bool clear) {
    CameraRecord* r = Module().working;
    UpdateCameraView();
    SetViewportWithin(r->renderViewport, ViewportSurface(*r));
    ApplyCameraClipPlane();
    if (clear) ClearCamera(*r);
}

void RestoreCoreTarget() {
    CameraModule& m = Module();
    gfx::Device* d = CurrentDevice();
    if (d && m.core && m.core->renderTarget) {
        d->SetRenderTarget(0, m.core->renderTarget);
        d->SetDepthStencilSurface(m.core->depthStencil);
    }
    m.cameraTargetChanged = 0;
}

void PublishRenderCamera() {
    CameraModule& m = Module();
    if (m.core) m.core->renderCameraNumber = m.renderCameraNumber;
}

}  // namespace

// ---- The loop ------------------------------------------------------------------------------

void StartCameraRender(int skipClear) {
    CameraModule& m = Module();
    m.renderCameraNumber = 0;
    if (Lookup(0)) {
        // Camera 0 without an image target leaves the device's render target as it is.
        ApplyCameraRenderTarget();
        SetUpWorkingCamera(skipClear == 0);
    } else {
        m.renderCameraNumber = -1;
    }
    PublishRenderCamera();
}

void StartCameraRenderCleared() { StartCameraRender(0); }

int NextCameraRender(int prepare) {
    CameraModule& m = Module();
    const int32_t n = m.store.NextNumber(m.renderCameraNumber);
    m.renderCameraNumber = n;
    PublishRenderCamera();
    if (n == -1) {
        if (m.cameraTargetChanged == 1) RestoreCoreTarget();
        if (CameraRecord* zero = Lookup(0)) SetViewportWithin(zero->fullViewport, CoreTarget());
        if (m.lastClipMode > 0) {
            if (gfx::Device* d = CurrentDevice()) d->SetRenderState(gfx::RsClipPlaneEnable, 0);
            m.lastClipMode = 0;
        }
        return 1;
    }
    Lookup(n);
    if (prepare != 1) return 0;
    if (ApplyCameraRenderTarget()) RestoreCoreTarget();
    SetUpWorkingCamera(true);
    return 0;
}

int NextCameraRenderPrepared() { return NextCameraRender(1); }

int GetRenderCameraNumber() { return Module().renderCameraNumber; }

int GetNextCameraNumber() {
    CameraModule& m = Module();
    return m.store.NextNumber(m.renderCameraNumber);
}

void HandleCameraPass() {}

// ---- Image targets -------------------------------------------------------------------------

void ReleaseCameraTargets() {
    CameraRecord* r = Module().working;
    if (!r) return;
    if (r->targetSurface) r->targetSurface->Release();
    r->targetSurface = nullptr;
    if (r->copyTexture) {
        // Copy mode: the render texture is the camera's own; the copy image is the image module's.
        if (r->targetTexture) r->targetTexture->Release();
        if (r->copySurface) r->copySurface->Release();
        r->targetTexture = nullptr;
        r->copySurface = nullptr;
    }
}

void NoteImageReleased(int image, gfx::BaseTexture* texture) {
    if (!texture) return;
    Module().store.ForEach([&](int32_t, CameraRecord& r) {
        if (r.targetImage != image) return;
        // Direct modes render into the image's own texture; copy mode shows the image's copy.
        const gfx::BaseTexture* own = r.copyTexture ? r.copyTexture : r.targetTexture;
        if (own == texture) r.targetLost = 1;
    });
}

void ReleaseDepthSurface() {
    CameraModule& m = Module();
    if (m.depthSurface) m.depthSurface->Release();
    m.depthSurface = nullptr;
    m.depthWidth = 0;
    m.depthHeight = 0;
}

bool MakeCameraTarget(int32_t image, int32_t width, int32_t height, int32_t mode) {
    CameraModule& m = Module();
    CameraRecord* r = m.working;
    if (!r) return false;
    const ImageServices& img = m.images;
    if (img.ImageExistsAnyNumber && img.ImageExistsAnyNumber(image) && img.DeleteImage)
        img.DeleteImage(image);
    r->targetImage = image;
    r->targetLost = 0;
    r->targetWidth = width;
    r->targetHeight = height;
    r->targetMode = mode;
    const gfx::Format f = BackBufferFormat();
    gfx::Texture* texture = nullptr;
    if (mode == 1) {
        gfx::Device* d = CurrentDevice();
        if (d && width > 0 && height > 0)
            imaging::CreateTexture(d, uint32_t(width), uint32_t(height), imaging::SizeDefault,
                                   gfx::UsageRenderTarget, f, gfx::PoolDefault, &texture);
    } else if (img.MakeRenderTargetImage) {
        texture = img.MakeRenderTargetImage(image, width, height, mode == 2 ? gfx::FmtA8R8G8B8 : f);
    }
    if (!texture) {
        r->targetImage = 0;
        return false;
    }
    r->targetTexture = texture;
    texture->GetSurfaceLevel(0, &r->targetSurface);
    if (mode == 1) {
        // The image the program sees is the copy; without it the camera has no target.
        if (img.MakeImageWithUsageTwin)
            r->copyTexture = img.MakeImageWithUsageTwin(image, width, height, CopyImageUsage);
        if (!r->copyTexture) {
            if (r->targetSurface) r->targetSurface->Release();
            texture->Release();
            r->targetSurface = nullptr;
            r->targetTexture = nullptr;
            r->targetImage = 0;
            return false;
        }
        r->copyTexture->GetSurfaceLevel(0, &r->copySurface);
    }
    uint32_t w = 0, h = 0;
    if (SurfaceSize(r->targetSurface, &w, &h)) EnsureDepthSurface(w, h);
    return true;
}

void SetCameraToImage(int camera, int image, int width, int height) {
    SetCameraToImage(camera, image, width, height, 0);
}

void SetCameraToImage(int camera, int image, int width, int height, int mode) {
    CameraRecord* r = CheckedLookup(camera);
    if (!r) return;
    if (image < 1 || image > 22000000) return RecordRuntimeError(ErrImageNumber);
    if (r->targetTexture) return;  // a camera is given an image once
    if (!MakeCameraTarget(image, width, height, mode)) return;
    SetCameraView(camera, 0, 0, width, height);
}

}  // namespace korvo::camera
