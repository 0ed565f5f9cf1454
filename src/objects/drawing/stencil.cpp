// Stencil shadows and the planar mirror: the hooks that open and close the stencil effects of a
// camera pass, layer 1 (mirror objects mark the stencil buffer), layer 2 (shadow volumes counted
// into the stencil buffer in two culled passes), the screen quad that darkens shadowed pixels or
// paints and dims the mirror, and the render states of the volume passes.
#include <bit>
#include <cstring>

#include "objects/core/placement_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/drawing/draw_internal.h"

namespace korvo::objects {

// Draws stencil shadows and a planar mirror around a camera's passes, as core->stencilModes[0]
// selects: 1 for shadows, 2 for the mirror. For shadows, BeginStencilEffects clears the stencil
// buffer, DrawShadowLayer counts volumes into it and EndStencilEffects darkens the pixels whose
// count is not zero. For the mirror, DrawMirrorLayer marks pixels with 1 and records the plane in
// the globals below; in the pass with index 1 BeginStencilEffects reflects the view about it and
// EndStencilEffects puts the view back. The two hooks must therefore run as a pair under the same
// mode and pass index.
math::Plane MirrorPlane;
math::Vec3 MirrorPoint;
uint8_t MirrorClipPlane = 0;
math::Matrix SavedViewMatrix = math::Identity();
// Number of the device light that casts the shadows; at -1, or when the device cannot return that
// light, DrawShadowLayer uses ShadowLightPoint.
int32_t ShadowLightNumber = -1;
math::Vec3 ShadowLightPoint;

void ResetStencilState() {
    MirrorPlane = math::Plane{};
    MirrorPoint = math::Vec3{};
    MirrorClipPlane = 0;
    SavedViewMatrix = math::Identity();
    ShadowLightNumber = -1;
    ShadowLightPoint = math::Vec3{};
}

namespace {

constexpr uint32_t QuadFvf = gfx::FvfXyzRhw | gfx::FvfDiffuse;
constexpr uint32_t QuadStride = 20;

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

gfx::Matrix ToDevice(const math::Matrix& m) {
    gfx::Matrix g;
    std::memcpy(&g, &m, sizeof g);
    return g;
}

// Fog as the program has it (on only while fog is enabled in the core).
uint32_t ProgramFog() {
    const CoreData* core = Module().core;
    return core && core->fogEnabled == 1 ? 1u : 0u;
}

bool DrawnByThisCamera(const ObjectRecord* o) {
    const CoreData* core = Module().core;
    // The remainder keeps the shift below 32: camera 33 tests bit 1, and without a core bit 0 is
    // tested.
    const uint32_t camera = core ? uint32_t(core->renderCameraNumber) % 32u : 0u;
    return (o->cameraMask >> camera) & 1u;
}

// Stage 0 passes the quad's diffuse colour and alpha straight through.
void SelectDiffuse(CObjectManager& m, gfx::Device* d) {
    // Also turns off alpha test, fog and culling, which could drop or tint the quad. Callers that
    // go on to draw the scene have to set fog and culling again, as the mirror's two hooks do.
    DeviceStateCache& c = m.cache;
    c.SetTextureStageState(d, 0, gfx::TssColorOp, gfx::TopSelectArg1);
    c.SetTextureStageState(d, 0, gfx::TssColorArg1, gfx::TaDiffuse);
    c.SetTextureStageState(d, 0, gfx::TssAlphaOp, gfx::TopSelectArg1);
    c.SetTextureStageState(d, 0, gfx::TssAlphaArg1, gfx::TaDiffuse);
    c.SetTextureStageState(d, 1, gfx::TssColorOp, gfx::TopDisable);
    c.SetRenderState(d, gfx::RsAlphaTestEnable, 0);
    c.SetRenderState(d, gfx::RsFogEnable, 0);
    c.SetRenderState(d, gfx::RsCullMode, gfx::CullNone);
}

}  // namespace

// ---- The screen quad ----------------------------------------------------------------------------

bool CObjectManager::FillDarkeningQuad(uint32_t colour) {
    // Makes the buffer on first use and rewrites its vertices on each call, since the colour lives
    // in them. After a false return the quad may be absent or hold an earlier colour, so callers
    // draw only after true.
    gfx::Device* d = Device();
    if (!d) return false;
    if (!darkeningQuad && gfx::Failed(d->CreateVertexBuffer(4 * QuadStride, gfx::UsageWriteOnly, QuadFvf,
                                                            gfx::PoolManaged, &darkeningQuad, nullptr)))
        return false;
    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
    };
    static_assert(sizeof(Vertex) == QuadStride);
    // Far beyond any screen, as a two-triangle strip.
    const Vertex v[4] = {
        {0, 5000, 0, 1, colour}, {0, 0, 0, 1, colour}, {5000, 5000, 0, 1, colour}, {5000, 0, 0, 1, colour}};
    void* data = nullptr;
    if (gfx::Failed(darkeningQuad->Lock(0, 0, &data, 0)) || !data) return false;
    std::memcpy(data, v, sizeof v);
    darkeningQuad->Unlock();
    return true;
}

bool CObjectManager::DrawDarkeningQuad() {
    gfx::Device* d = Device();
    if (!d || !darkeningQuad) return false;
    cache.SetVertexShader(d, nullptr);
    cache.SetFvf(d, QuadFvf);
    cache.SetStream(d, darkeningQuad, QuadStride);
    return gfx::Succeeded(d->DrawPrimitive(gfx::PtTriangleStrip, 0, 2));
}

// ---- Shadow volumes -----------------------------------------------------------------------------

void CObjectManager::BeginShadowVolumes() {
    // The volumes must leave no trace but their count: depth writes are off, and source times zero
    // plus destination times one keeps the colour. DrawShadowVolumes pins its own z-fail and pass
    // operations over the ones given here.
    gfx::Device* d = Device();
    if (!d) return;
    // The volumes' own settings cannot undo these while they are drawn.
    DeviceStateCache& c = cache;
    c.Pin(d, gfx::RsSlopeScaleDepthBias, Bits(0.1f));
    c.Pin(d, gfx::RsZWriteEnable, 0);
    c.Pin(d, gfx::RsStencilEnable, 1);
    c.Pin(d, gfx::RsStencilFunc, gfx::CmpAlways);
    c.Pin(d, gfx::RsStencilRef, 1);
    c.Pin(d, gfx::RsStencilMask, 0xFFFFFFFFu);
    c.Pin(d, gfx::RsStencilWriteMask, 0xFFFFFFFFu);
    c.Pin(d, gfx::RsStencilZFail, gfx::StencilOpKeep);
    c.Pin(d, gfx::RsStencilFail, gfx::StencilOpKeep);
    c.Pin(d, gfx::RsStencilPass, gfx::StencilOpIncr);
    c.Pin(d, gfx::RsAlphaBlendEnable, 1);
    c.Pin(d, gfx::RsSrcBlend, gfx::BlendZero);
    c.Pin(d, gfx::RsDestBlend, gfx::BlendOne);
    c.Pin(d, gfx::RsFogEnable, 0);
}

bool CObjectManager::DrawShadowVolumeMeshes(int32_t count, FrameRecord** limbs, MeshRecord* single) {
    if (!limbs) return DrawMesh(single);
    bool ok = true;
    // DrawMesh stands before the && ok, so a failure is remembered while the remaining limbs are
    // still drawn.
    for (int32_t i = 0; i < count; ++i)
        if (limbs[i] && limbs[i]->shadowMesh) ok = DrawMesh(limbs[i]->shadowMesh) && ok;
    return ok;
}

bool CObjectManager::DrawShadowVolumes(int32_t count, FrameRecord** limbs, MeshRecord* single) {
    gfx::Device* d = Device();
    if (!d) return false;
    // Faces towards the eye count up where the scene hides them, faces away count down: a pixel
    // inside k volumes ends at -k (the increments and decrements wrap).
    cache.Pin(d, gfx::RsStencilZFail, gfx::StencilOpIncr);
    // Only faces hidden by the scene are counted, so the result holds with the eye inside a
    // volume. A volume wholly behind the scene point gives +1 - 1 = 0, one wholly in front gives
    // 0, and two volumes around the point hide only their two far faces: 0 - 2 = -2, stored as 254
    // in an 8-bit buffer.
    cache.Pin(d, gfx::RsStencilPass, gfx::StencilOpKeep);
    defaultCullMode = gfx::CullCCW;
    bool ok = DrawShadowVolumeMeshes(count, limbs, single);
    // The same meshes once more with the opposite cull mode; both passes have to draw the same
    // set, or faces that should cancel leave a count behind.
    cache.Pin(d, gfx::RsStencilZFail, gfx::StencilOpDecr);
    defaultCullMode = gfx::CullCW;
    ok = DrawShadowVolumeMeshes(count, limbs, single) && ok;
    defaultCullMode = gfx::CullCCW;
    return ok;
}

void CObjectManager::EndShadowVolumes() {
    gfx::Device* d = Device();
    if (!d) return;
    DeviceStateCache& c = cache;
    // The pins have to go first, since a pinned state does not take ordinary settings. The stencil
    // contents stay, as EndStencilEffects still has to read them.
    c.Unpin();
    c.SetRenderState(d, gfx::RsShadeMode, gfx::ShadeGouraud);
    c.SetRenderState(d, gfx::RsCullMode, gfx::CullCCW);
    c.SetRenderState(d, gfx::RsStencilEnable, 0);
    c.SetRenderState(d, gfx::RsAlphaBlendEnable, 0);
    c.SetRenderState(d, gfx::RsZWriteEnable, 1);
    c.SetRenderState(d, gfx::RsDepthBias, 0);
    c.SetRenderState(d, gfx::RsSlopeScaleDepthBias, 0);
}

bool DrawShadowLayer(CObjectManager& m) {
    gfx::Device* d = Device();
    if (!d) return false;
    bool started = false, ok = true;
    gfx::Light saved{};
    for (uint32_t i = 0; i < m.visibleCount; ++i) {
        ObjectRecord* o = m.visibleList[i];
        // An instance draws with its source's limbs and castsShadow, but its own camera mask,
        // visibility and placement decide.
        ObjectRecord* source = o->instanceOf ? o->instanceOf : o;
        if (!DrawnByThisCamera(o) || !source->castsShadow || o->visible != 1 || o->shadowSuppressed) continue;
        if (!started) {
            m.BeginShadowVolumes();
            // Light 0 is borrowed for a point light at the shadow light's place and put back after
            // the last volume. An effect's UploadConstants reads light 0, so a volume with its own
            // effect gets this position.
            d->GetLight(0, &saved);
            math::Vec3 at = ShadowLightPoint;
            gfx::Light other{};
            if (ShadowLightNumber != -1 && gfx::Succeeded(d->GetLight(uint32_t(ShadowLightNumber), &other)))
                at = {other.position.x, other.position.y, other.position.z};
            gfx::Light point{};
            point.type = gfx::LightPoint;
            point.diffuse = {1, 1, 1, 1};
            point.position = {at.x, at.y, at.z};
            point.range = 1.0e6f;
            point.attenuation0 = 1.0f;
            d->SetLight(0, &point);
            started = true;
        }
        bool processor = false;
        for (int32_t k = 0; source->limbs && k < source->limbCount; ++k) {
            FrameRecord* limb = source->limbs[k];
            if (!limb) continue;
            // An instance shares the limbs of its source, so their world matrices are worked out
            // anew for the object in hand before limb->worldMatrix is used.
            UpdateLimbWorldMatrix(o, limb, limb->mesh);
            MeshRecord* volume = limb->shadowMesh;
            if (!volume) continue;
            // Here cullRadius serves as a marker, not a distance: ProcessorVolumeMode sends the
            // volume to the single draw after the loop, under the object's world matrix instead of
            // the limb's.
            if (volume->collision.cullRadius == ProcessorVolumeMode) {
                processor = true;
                continue;
            }
            // A volume extruded by its own effect is counted in the limb's place, in the same two
            // culled passes as the processor's volumes.
            m.cache.SetWorld(d, ToDevice(limb->worldMatrix));
            ok = m.DrawShadowVolumes(0, nullptr, volume) && ok;
        }
        if (processor) {
            m.cache.SetWorld(d, ToDevice(o->placement.worldMatrix));
            ok = m.DrawShadowVolumes(source->limbCount, source->limbs, nullptr) && ok;
        }
    }
    if (started) {
        m.EndShadowVolumes();
        d->SetLight(0, &saved);
    }
    return ok;
}

// ---- Mirrors ------------------------------------------------------------------------------------

bool DrawMirrorLayer(CObjectManager& m) {
    gfx::Device* d = Device();
    if (!d) return false;
    bool first = true, ok = true;
    DeviceStateCache& c = m.cache;
    for (uint32_t i = 0; i < m.visibleCount; ++i) {
        ObjectRecord* o = m.visibleList[i];
        if (!DrawnByThisCamera(o) || !o->mirror) continue;
        // Set up once, at the first mirror: later ones mark their pixels with the same 1 and are
        // shown the same reflection.
        if (first) {
            // The reflection is about the first mirror's plane (its look vector the normal).
            MirrorPlane = math::PlaneFromPointNormal(o->placement.position, o->placement.look);
            MirrorPoint = o->placement.position;
            MirrorClipPlane = o->mirrorClip;
            c.Pin(d, gfx::RsStencilEnable, 1);
            c.Pin(d, gfx::RsStencilFunc, gfx::CmpAlways);
            c.Pin(d, gfx::RsStencilRef, 1);
            c.Pin(d, gfx::RsStencilMask, 0xFFFFFFFFu);
            c.Pin(d, gfx::RsStencilWriteMask, 0xFFFFFFFFu);
            // Parts of the mirror hidden by the scene fail the depth test and keep 0, so no
            // reflection is painted over what stands in front.
            c.Pin(d, gfx::RsStencilZFail, gfx::StencilOpKeep);
            c.Pin(d, gfx::RsStencilFail, gfx::StencilOpZero);
            c.Pin(d, gfx::RsStencilPass, gfx::StencilOpReplace);
            c.Pin(d, gfx::RsZWriteEnable, 0);
            // The mirror marks its pixels and leaves their colour as it is.
            c.Pin(d, gfx::RsAlphaBlendEnable, 1);
            c.Pin(d, gfx::RsSrcBlend, gfx::BlendZero);
            c.Pin(d, gfx::RsDestBlend, gfx::BlendOne);
            d->Clear(0, nullptr, gfx::ClearStencil, 0, 1.0f, 0);
            first = false;
        }
        ok = m.DrawObject(o) && ok;
    }
    if (!first) {
        c.Unpin();
        c.SetRenderState(d, gfx::RsStencilEnable, 0);
        c.SetRenderState(d, gfx::RsZWriteEnable, 1);
        c.SetRenderState(d, gfx::RsAlphaBlendEnable, 0);
    }
    return ok;
}

// ---- The hooks ----------------------------------------------------------------------------------

void BeginStencilEffects() {
    CObjectManager& m = ObjectManager;
    CoreData* core = Module().core;
    gfx::Device* d = Device();
    if (!d || !core) return;
    const int32_t mode = core->stencilModes[0];
    if (mode == 1 && m.shadowsAllowed) d->Clear(0, nullptr, gfx::ClearStencil, 0, 1.0f, 0);
    if (mode != 2 || core->passIndex != 1) return;
    // The reflected pass: the scene again, seen in the mirror, inside the mirror's pixels only.
    DeviceStateCache& c = m.cache;
    c.Forget();
    // Only depth is cleared: the first view's depths would hide the reflection, while the stencil
    // marks of DrawMirrorLayer are still needed.
    d->Clear(0, nullptr, gfx::ClearZBuffer, 0, 1.0f, 0);
    gfx::Matrix view{};
    d->GetTransform(gfx::TsView, &view);
    std::memcpy(SavedViewMatrix.data(), &view, sizeof view);
    // Row vectors take the left matrix first, so a world point is mirrored and then viewed: with
    // the mirror in the plane z = 0, a point at z = 5 is seen at z = -5.
    const gfx::Matrix reflected = ToDevice(math::Multiply(math::Reflect(MirrorPlane), SavedViewMatrix));
    d->SetTransform(gfx::TsView, &reflected);
    core->stencilPassValues[0] = MirrorPoint.x;
    core->stencilPassValues[1] = MirrorPoint.y;
    core->stencilPassValues[2] = MirrorPoint.z;
    // The device drops what lies where a*x + b*y + c*z + d is negative. The normal is the mirror's
    // look vector, so geometry behind the mirror stays out of the reflection.
    if (MirrorClipPlane) {
        const float plane[4] = {MirrorPlane.a, MirrorPlane.b, MirrorPlane.c, MirrorPlane.d};
        d->SetClipPlane(0, plane);
        c.SetRenderState(d, gfx::RsClipPlaneEnable, 1);
    }
    c.SetRenderState(d, gfx::RsStencilEnable, 1);
    c.SetRenderState(d, gfx::RsStencilRef, 1);
    c.SetRenderState(d, gfx::RsStencilMask, 0xFFFFFFFFu);
    c.SetRenderState(d, gfx::RsStencilFunc, gfx::CmpEqual);
    c.SetRenderState(d, gfx::RsStencilPass, gfx::StencilOpKeep);
    c.SetRenderState(d, gfx::RsStencilFail, gfx::StencilOpKeep);
    c.SetRenderState(d, gfx::RsStencilZFail, gfx::StencilOpKeep);
    // Paint the mirror's pixels.
    if (m.FillDarkeningQuad(0xFF000088u)) {
        SelectDiffuse(m, d);
        // The quad lies at depth 0, in front of everything; written to the depth buffer, it would
        // hide the reflected scene.
        c.SetRenderState(d, gfx::RsZWriteEnable, 0);
        c.SetRenderState(d, gfx::RsAlphaBlendEnable, 0);
        c.SetRenderState(d, gfx::RsSrcBlend, gfx::BlendOne);
        c.SetRenderState(d, gfx::RsDestBlend, gfx::BlendZero);
        m.DrawDarkeningQuad();
    }
    c.SetRenderState(d, gfx::RsFogEnable, ProgramFog());
    c.SetRenderState(d, gfx::RsZWriteEnable, 1);
    c.SetRenderState(d, gfx::RsSrcBlend, gfx::BlendDestColor);
    c.SetRenderState(d, gfx::RsDestBlend, gfx::BlendZero);
    // A reflection turns the faces' winding round.
    c.SetRenderState(d, gfx::RsCullMode, gfx::CullCW);
    m.baseCullMode = gfx::CullCW;
}

void EndStencilEffects() {
    CObjectManager& m = ObjectManager;
    CoreData* core = Module().core;
    gfx::Device* d = Device();
    if (!d || !core) return;
    const int32_t mode = core->stencilModes[0];
    DeviceStateCache& c = m.cache;
    if (mode == 1 && m.shadowsAllowed) {
        c.Forget();
        c.SetRenderState(d, gfx::RsZEnable, 0);
        c.SetRenderState(d, gfx::RsStencilEnable, 1);
        c.SetRenderState(d, gfx::RsStencilMask, 0xFFFFFFFFu);
        c.SetRenderState(d, gfx::RsStencilWriteMask, 0xFFFFFFFFu);
        c.SetRenderState(d, gfx::RsStencilFail, gfx::StencilOpKeep);
        c.SetRenderState(d, gfx::RsAlphaBlendEnable, 1);
        c.SetRenderState(d, gfx::RsSrcBlend, gfx::BlendSrcAlpha);
        c.SetRenderState(d, gfx::RsDestBlend, gfx::BlendInvSrcAlpha);
        SelectDiffuse(m, d);
        const int32_t layers = m.shadowLayerCount > 0 ? m.shadowLayerCount : 1;
        // With shadowAlpha 128 and 3 layers, step is 42: pixels in one, two or three volumes get
        // alpha 42, 84 or 126. A layer count below 1 is taken as 1, which also keeps the division
        // valid.
        const uint32_t step = uint32_t(m.shadowAlpha / layers);
        const uint32_t rgb = m.shadowColour & 0x00FFFFFFu;
        // Deeper overlaps first, each darkened by its share and reset, then whatever is left.
        if (layers > 1) {
            // A pixel set to 0 once it is darkened is passed over by the later quads, the last one
            // included.
            c.SetRenderState(d, gfx::RsStencilPass, gfx::StencilOpZero);
            c.SetRenderState(d, gfx::RsStencilFunc, gfx::CmpEqual);
            for (int32_t k = layers; k >= 1; --k) {
                if (!m.FillDarkeningQuad(rgb | ((uint32_t(k) * step) & 0xFF) << 24)) break;
                c.SetRenderState(d, gfx::RsStencilRef, uint32_t(-k));
                m.DrawDarkeningQuad();
            }
        }
        if (m.FillDarkeningQuad(rgb | ((uint32_t(layers) * step) & 0xFF) << 24)) {
            // Takes the pixels whose count is still not 0: with one layer that is the whole
            // shadow, with more it is overlaps deeper than layers, at the full alpha.
            c.SetRenderState(d, gfx::RsStencilPass, gfx::StencilOpKeep);
            c.SetRenderState(d, gfx::RsStencilFunc, gfx::CmpNotEqual);
            c.SetRenderState(d, gfx::RsStencilRef, 0);
            m.DrawDarkeningQuad();
        }
        c.SetRenderState(d, gfx::RsZEnable, 1);
        c.SetRenderState(d, gfx::RsStencilEnable, 0);
        c.SetRenderState(d, gfx::RsAlphaBlendEnable, 0);
    }
    if (mode == 2 && core->passIndex == 1) {
        c.Forget();
        if (m.FillDarkeningQuad(m.mirrorTint)) {
            c.SetRenderState(d, gfx::RsZEnable, 0);
            c.SetRenderState(d, gfx::RsAlphaBlendEnable, 1);
            c.SetRenderState(d, gfx::RsSrcBlend, gfx::BlendSrcAlpha);
            c.SetRenderState(d, gfx::RsDestBlend, gfx::BlendInvSrcAlpha);
            SelectDiffuse(m, d);
            c.SetRenderState(d, gfx::RsStencilRef, 1);
            c.SetRenderState(d, gfx::RsStencilFunc, gfx::CmpEqual);
            c.SetRenderState(d, gfx::RsStencilPass, gfx::StencilOpKeep);
            m.DrawDarkeningQuad();
        }
        c.SetRenderState(d, gfx::RsFogEnable, ProgramFog());
        if (MirrorClipPlane) c.SetRenderState(d, gfx::RsClipPlaneEnable, 0);
        c.SetRenderState(d, gfx::RsStencilEnable, 0);
        c.SetRenderState(d, gfx::RsZWriteEnable, 1);
        c.SetRenderState(d, gfx::RsZEnable, 1);
        c.SetRenderState(d, gfx::RsAlphaBlendEnable, 0);
        c.SetRenderState(d, gfx::RsCullMode, gfx::CullCCW);
        m.baseCullMode = gfx::CullCCW;
        // The view saved in BeginStencilEffects goes back, or what is drawn after the mirror would
        // still be reflected.
        const gfx::Matrix view = ToDevice(SavedViewMatrix);
        d->SetTransform(gfx::TsView, &view);
    }
}

}  // namespace korvo::objects
