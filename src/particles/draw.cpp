// The per-pass hook: the device states shared by all systems, then system by system its world
// transform, texturing and blending, snow and fire drawn and advanced by their class, plain
// systems advanced (launch, gravity, sparks at the floor, fading, recycling) and drawn as trails
// of point sprites through their vertex ring; every state the hook changed is put back when it
// ends, however it ends.
#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include "particles/particles_internal.h"
#include "platform/os/os.h"

namespace korvo::particles {

// ---- Nodes ---------------------------------------------------------------------------------

ParticleNode* NodePool::New() {
    if (usedInLast == BlockNodes) {
        std::unique_ptr<ParticleNode[]> block(new (std::nothrow) ParticleNode[BlockNodes]);
        if (!block) return nullptr;
        try {
            blocks.push_back(std::move(block));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        usedInLast = 0;
    }
    ++allocated;
    return &blocks.back()[usedInLast++];
}

namespace {

constexpr float Pi = 3.1415927f;

float RandomUnit() { return float(os::Random()) / float(os::RandomMax); }

// A node from the free list, else new memory; null when there is none.
ParticleNode* TakeNode(ParticleRecord& r) {
    if (ParticleNode* p = r.freeList) {
        r.freeList = p->next;
        return p;
    }
    return r.nodes.New();
}

uint32_t Channel(float v) {
    if (v >= 1.0f) return 255;
    if (v <= 0.0f || !(v == v)) return 0;
    return uint32_t(v * 255.0f + 0.5f);
}

uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

}  // namespace

// ---- Trails --------------------------------------------------------------------------------

uint32_t TrailSteps(float l) {
    if (l < 1.0f) return 2;
    if (l < 4.0f) return 3;
    if (l < 9.0f) return 4;
    if (l < 12.25f) return 5;
    if (l < 16.0f) return 6;
    if (l < 20.25f) return 7;
    return 8;
}

uint32_t PackColour(const Colour4& c) {
    return (Channel(c.a) << 24) | (Channel(c.r) << 16) | (Channel(c.g) << 8) | Channel(c.b);
}

Colour4 DrawnColour(const ParticleNode& p) {
    const Colour4& c = p.colour;
    const Colour4& f = p.fadeColour;
    return {f.r + p.fade * (c.r - f.r), f.g + p.fade * (c.g - f.g), f.b + p.fade * (c.b - f.b),
            f.a + p.fade * (c.a - f.a)};
}

uint32_t WriteTrail(const ParticleNode& p, PointVertex* out) {
    const math::Vec3 v = p.velocity;
    const uint32_t steps = TrailSteps(v.x * v.x + v.y * v.y + v.z * v.z);
    const float k = -0.04f / float(steps);
    const math::Vec3 offset{v.x * k, v.y * k, v.z * k};
    const uint32_t colour = PackColour(DrawnColour(p));
    math::Vec3 at = p.position;
    for (uint32_t i = 0; i < steps; ++i) {
        out[i] = {at.x, at.y, at.z, colour};
        at = at + offset;
    }
    return steps;
}

// ---- Simulation ----------------------------------------------------------------------------

bool AdvanceSystem(ParticleRecord& r) {
    r.time = (r.time + 0.00003f) + r.timeStep;
    const float now = r.time;
    ParticleNode** link = &r.activeList;
    while (ParticleNode* p = *link) {
        const float t = now - p->birthTime;
        float g;
        if (p->kind == KindMain) {
            p->fade -= r.timeStep * 0.25f;
            g = -2.0f * r.gravity;
        } else {
            p->fade -= r.timeStep * 2.25f;
            g = -r.gravity;
        }
        p->position = p->startPosition + p->startVelocity * t;
        p->position.y += 0.5f * g * t * t;
        p->velocity.y = p->startVelocity.y + g * t;
        if (r.chaos != 0.0f) {
            p->position.x += (os::Random() & 1) ? r.chaos : -r.chaos;
            p->position.y += (os::Random() & 1) ? r.chaos : -r.chaos;
            p->position.z += (os::Random() & 1) ? r.chaos : -r.chaos;
        }
        if (p->fade < 0.0f) p->fade = 0.0f;
        const bool throughFloor = r.floorEnabled != 0 && p->position.y < 0.0f;
        if (!throughFloor && p->fade > 0.0f) {
            link = &p->next;
            continue;
        }
        if (p->kind == KindMain && throughFloor) {
            // Four sparks, each put straight after the particle; they move in this same walk.
            const Colour4 burst = DrawnColour(*p);
            for (int k = 0; k < 4; ++k) {
                ParticleNode* s = TakeNode(r);
                if (!s) return false;
                const float r1 = RandomUnit() * 2.0f * Pi;
                const float r2 = RandomUnit() * Pi / 4.0f;
                const float up = RandomUnit() * 1.5f;
                s->kind = KindSpark;
                s->startPosition = {p->position.x, 0.0f, p->position.z};
                s->startVelocity = {std::cos(r1) * std::sin(r2) + 0.25f * p->velocity.x, std::cos(r2) * up,
                                    std::sin(r1) * std::sin(r2) + 0.25f * p->velocity.z};
                s->position = s->startPosition;
                s->velocity = s->startVelocity;
                s->colour = burst;
                s->fadeColour = r.colour;
                s->fade = float(r.lifePercent) / 100.0f;
                s->birthTime = now;
                s->next = p->next;
                p->next = s;
            }
        }
        *link = p->next;
        p->next = r.freeList;
        r.freeList = p;
        if (p->kind == KindMain) --r.liveCount;
    }

    if (r.liveCount < r.maxLive && r.emitCount > 0) {
        const uint32_t target =
            uint32_t(std::min<uint64_t>(r.maxLive, uint64_t(r.liveCount) + uint64_t(r.emitCount)));
        while (r.liveCount < target) {
            ParticleNode* p = TakeNode(r);
            if (!p) return false;
            const float r1 = RandomUnit() * 2.0f * Pi;
            const float r2 = RandomUnit() * Pi / 4.0f;
            const float up = RandomUnit() * r.emitSpeed;
            p->kind = KindMain;
            p->startPosition = r.emitterPosition;
            p->startVelocity = {std::cos(r1) * std::sin(r2) * 2.5f, std::cos(r2) * up,
                                std::sin(r1) * std::sin(r2) * 2.5f};
            p->position = p->startPosition;
            p->velocity = p->startVelocity;
            p->colour = p->fadeColour = r.colour;
            p->fade = float(r.lifePercent) / 100.0f;
            p->birthTime = now;
            p->next = r.activeList;
            r.activeList = p;
            ++r.liveCount;
        }
    }
    return true;
}

// ---- Drawing a plain system ----------------------------------------------------------------

namespace {

// The ring moves on by a batch and starts again at 0 when the next batch would not fit.
uint32_t NextBatch(const ParticleRecord& r, uint32_t start) {
    const uint64_t next = uint64_t(start) + r.batchSize;
    return next + r.batchSize > r.bufferVertices ? 0u : uint32_t(next);
}

// Locks the batch at the ring's start: with discard at vertex 0, elsewhere with no-overwrite (the
// batches queued draws still read are not touched), so the device never waits for them.
PointVertex* LockBatch(ParticleRecord& r) {
    void* data = nullptr;
    const uint32_t flags = r.ringStart == 0 ? gfx::LockDiscard : gfx::LockNoOverwrite;
    if (gfx::Failed(
            r.vertexBuffer->Lock(r.ringStart * PointStride, r.batchSize * PointStride, &data, flags)) ||
        !data)
        return nullptr;
    return static_cast<PointVertex*>(data);
}

}  // namespace

bool DrawSystem(gfx::Device* d, ParticleRecord& r) {
    using namespace gfx;
    if (!r.vertexBuffer || r.batchSize == 0) return true;
    d->SetRenderState(RsPointSpriteEnable, 1);
    d->SetRenderState(RsPointScaleEnable, 1);
    d->SetRenderState(RsPointSize, FloatBits(r.pointSize / 10.0f));
    d->SetRenderState(RsPointSizeMin, FloatBits(0.0f));
    d->SetRenderState(RsPointSizeMax, FloatBits(r.pointSize));
    d->SetRenderState(RsPointScaleA, FloatBits(0.0f));
    d->SetRenderState(RsPointScaleB, FloatBits(0.0f));
    d->SetRenderState(RsPointScaleC, FloatBits(1.0f));
    d->SetStreamSource(0, r.vertexBuffer.get(), 0, PointStride);
    d->SetVertexShader(nullptr);
    d->SetFVF(PointFvf);

    r.ringStart = NextBatch(r, r.ringStart);
    PointVertex* out = LockBatch(r);
    if (!out) return false;
    uint32_t written = 0;
    // A full batch is drawn and the next one locked, then writing goes on.
    auto nextBatch = [&] {
        r.vertexBuffer->Unlock();
        if (Failed(d->DrawPrimitive(PtPointList, r.ringStart, r.batchSize))) return false;
        r.ringStart = NextBatch(r, r.ringStart);
        out = LockBatch(r);
        written = 0;
        return out != nullptr;
    };
    for (const ParticleNode* p = r.activeList; p; p = p->next) {
        if (r.batchSize - written >= 8) {
            // Room for the longest trail: written in place.
            written += WriteTrail(*p, out + written);
            if (written == r.batchSize && !nextBatch()) return false;
        } else {
            // Near the batch's end the trail goes over point by point.
            PointVertex trail[8];
            const uint32_t steps = WriteTrail(*p, trail);
            for (uint32_t i = 0; i < steps; ++i) {
                out[written++] = trail[i];
                if (written == r.batchSize && !nextBatch()) return false;
            }
        }
    }
    r.vertexBuffer->Unlock();
    if (written > 0 && Failed(d->DrawPrimitive(PtPointList, r.ringStart, written))) return false;
    d->SetRenderState(RsPointSpriteEnable, 0);
    d->SetRenderState(RsPointScaleEnable, 0);
    return true;
}

// ---- The per-pass hook ---------------------------------------------------------------------

namespace {

using gfx::RenderState, gfx::SamplerState, gfx::TextureStageState;

// Every render, sampler and stage state the hook or a system's drawing may change.
constexpr RenderState HookRenderStates[] = {
    gfx::RsFillMode,
    gfx::RsLighting,
    gfx::RsCullMode,
    gfx::RsFogEnable,
    gfx::RsZEnable,
    gfx::RsZWriteEnable,
    gfx::RsColorVertex,
    gfx::RsDiffuseMaterialSource,
    gfx::RsFogColor,
    gfx::RsAlphaBlendEnable,
    gfx::RsSrcBlend,
    gfx::RsDestBlend,
    gfx::RsTextureFactor,
    gfx::RsPointSpriteEnable,
    gfx::RsPointScaleEnable,
    gfx::RsPointSize,
    gfx::RsPointSizeMin,
    gfx::RsPointSizeMax,
    gfx::RsPointScaleA,
    gfx::RsPointScaleB,
    gfx::RsPointScaleC,
    gfx::RsDitherEnable,
    gfx::RsSpecularMaterialSource,
    gfx::RsAmbientMaterialSource,
    gfx::RsEmissiveMaterialSource,
    gfx::RsSpecularEnable,
    gfx::RsMultiSampleAntialias,
};
constexpr SamplerState HookSamplerStates[] = {gfx::SampAddressU, gfx::SampAddressV, gfx::SampMagFilter,
                                              gfx::SampMinFilter, gfx::SampMipFilter};
constexpr TextureStageState HookStageStates[] = {gfx::TssColorOp, gfx::TssColorArg1, gfx::TssColorArg2,
                                                 gfx::TssAlphaOp, gfx::TssAlphaArg1, gfx::TssAlphaArg2};

// Values of those states (stage and sampler 0).
struct StateValues {
    uint32_t render[std::size(HookRenderStates)] = {};
    uint32_t sampler[std::size(HookSamplerStates)] = {};
    uint32_t stage[std::size(HookStageStates)] = {};

    void Read(gfx::Device* d) {
        for (size_t i = 0; i < std::size(HookRenderStates); ++i)
            d->GetRenderState(HookRenderStates[i], &render[i]);
        for (size_t i = 0; i < std::size(HookSamplerStates); ++i)
            d->GetSamplerState(0, HookSamplerStates[i], &sampler[i]);
        for (size_t i = 0; i < std::size(HookStageStates); ++i)
            d->GetTextureStageState(0, HookStageStates[i], &stage[i]);
    }
    void Apply(gfx::Device* d) const {
        for (size_t i = 0; i < std::size(HookRenderStates); ++i)
            d->SetRenderState(HookRenderStates[i], render[i]);
        for (size_t i = 0; i < std::size(HookSamplerStates); ++i)
            d->SetSamplerState(0, HookSamplerStates[i], sampler[i]);
        for (size_t i = 0; i < std::size(HookStageStates); ++i)
            d->SetTextureStageState(0, HookStageStates[i], stage[i]);
    }
    void Set(RenderState s, uint32_t v) {
        for (size_t i = 0; i < std::size(HookRenderStates); ++i)
            if (HookRenderStates[i] == s) render[i] = v;
    }
    void Set(SamplerState s, uint32_t v) {
        for (size_t i = 0; i < std::size(HookSamplerStates); ++i)
            if (HookSamplerStates[i] == s) sampler[i] = v;
    }
};

// What one pass of the hook found on the device, and the states every system starts from: those
// it found, with the ones all particle systems share set over them. Whatever a system sets for
// itself (a snowstorm's depth test and filters, a transparency's alpha) is gone before the next
// one, and everything found is put back when the pass ends, on every way out.
class PassStates {
  public:
    explicit PassStates(gfx::Device* d) : device(d) {
        using namespace gfx;
        found.Read(d);
        shared = found;
        shared.Set(RsFillMode, FillSolid);
        shared.Set(RsLighting, 0);
        shared.Set(RsCullMode, CullNone);
        shared.Set(RsFogEnable, 1);
        shared.Set(RsZEnable, ZbTrue);
        shared.Set(RsZWriteEnable, 0);
        shared.Set(RsColorVertex, 1);
        shared.Set(RsDiffuseMaterialSource, McsColor1);
        shared.Set(RsFogColor, 0);  // particles fog to black: they add light
        shared.Set(SampAddressU, AddrWrap);
        shared.Set(SampAddressV, AddrWrap);
        shared.Set(SampMagFilter, TexfPoint);
        shared.Set(SampMinFilter, TexfPoint);
        shared.Set(SampMipFilter, TexfPoint);
        BaseTexture* t = nullptr;
        d->GetTexture(0, &t);
        texture.reset(t);
        d->GetTransform(TsWorld, &world);
        VertexShader* vs = nullptr;
        d->GetVertexShader(&vs);
        shader.reset(vs);
        VertexDeclaration* vd = nullptr;
        d->GetVertexDeclaration(&vd);
        declaration.reset(vd);
        d->GetFVF(&fvf);
        VertexBuffer* vb = nullptr;
        d->GetStreamSource(0, &vb, &streamOffset, &streamStride);
        stream.reset(vb);
        IndexBuffer* ib = nullptr;
        d->GetIndices(&ib);
        indices.reset(ib);
    }
    ~PassStates() {
        found.Apply(device);
        device->SetTexture(0, texture.get());
        device->SetTransform(gfx::TsWorld, &world);
        device->SetVertexShader(shader.get());
        if (declaration) {
            device->SetVertexDeclaration(declaration.get());
        } else {
            device->SetFVF(fvf);
        }
        device->SetStreamSource(0, stream.get(), streamOffset, streamStride);
        device->SetIndices(indices.get());
    }
    PassStates(const PassStates&) = delete;
    PassStates& operator=(const PassStates&) = delete;

    void StartSystem() const { shared.Apply(device); }

  private:
    gfx::Device* device;
    StateValues found, shared;
    DeviceRef<gfx::BaseTexture> texture;
    gfx::Matrix world{};
    DeviceRef<gfx::VertexShader> shader;
    DeviceRef<gfx::VertexDeclaration> declaration;
    uint32_t fvf = 0;
    DeviceRef<gfx::VertexBuffer> stream;
    uint32_t streamOffset = 0, streamStride = 0;
    DeviceRef<gfx::IndexBuffer> indices;
};

// Source and destination blend factors of the ghost modes -1 to 5.
constexpr uint32_t GhostBlend[7][2] = {
    {gfx::BlendOne, gfx::BlendInvSrcColor},      {gfx::BlendOne, gfx::BlendInvSrcColor},
    {gfx::BlendDestColor, gfx::BlendSrcColor},   {gfx::BlendSrcColor, gfx::BlendOne},
    {gfx::BlendSrcAlpha, gfx::BlendSrcAlpha},    {gfx::BlendSrcColor, gfx::BlendDestColor},
    {gfx::BlendSrcAlpha, gfx::BlendInvSrcAlpha},
};

void SetBlending(gfx::Device* d, const ParticleRecord& r) {
    using namespace gfx;
    if (!r.ghost) {
        d->SetRenderState(RsAlphaBlendEnable, 0);
        return;
    }
    d->SetRenderState(RsAlphaBlendEnable, 1);
    if (r.ghostPercent >= 0.0f) {
        // The transparency as the texture factor's alpha.
        d->SetRenderState(RsSrcBlend, BlendSrcAlpha);
        d->SetRenderState(RsDestBlend, BlendInvSrcAlpha);
        d->SetTextureStageState(0, TssAlphaOp, TopSelectArg1);
        d->SetTextureStageState(0, TssAlphaArg1, TaTFactor);
        const uint32_t alpha = uint32_t(int32_t(r.ghostPercent / 100.0f * 255.0f)) & 0xFFu;
        d->SetRenderState(RsTextureFactor, alpha << 24);
    } else if (r.ghostMode >= -1 && r.ghostMode <= 5) {
        d->SetRenderState(RsSrcBlend, GhostBlend[r.ghostMode + 1][0]);
        d->SetRenderState(RsDestBlend, GhostBlend[r.ghostMode + 1][1]);
    }
}

// One system: false when the pass has to end (a node, a lock or a draw failed).
bool DrawOne(gfx::Device* d, ParticleRecord& r) {
    using namespace gfx;
    const Matrix world = std::bit_cast<Matrix>(r.world);
    d->SetTransform(TsWorld, &world);
    if (r.texture || r.classBacked) {
        d->SetTextureStageState(0, TssColorOp, TopModulate);
        d->SetTextureStageState(0, TssColorArg1, TaTexture);
        d->SetTextureStageState(0, TssColorArg2, TaDiffuse);
    } else {
        d->SetTextureStageState(0, TssColorOp, TopSelectArg1);
        d->SetTextureStageState(0, TssColorArg1, TaDiffuse);
    }
    SetBlending(d, r);
    if (r.classBacked) {
        if (r.system) {
            r.system->Render();
            r.system->Update(0.005f, r.emitCount);
        }
        return true;
    }
    d->SetTexture(0, r.texture.get());
    return AdvanceSystem(r) && DrawSystem(d, r);
}

}  // namespace

void DrawParticles() {
    ParticleModule& m = Module();
    gfx::Device* d = m.device;
    if (!d || m.store.Count() == 0) return;
    const PassStates states(d);
    for (ParticleRecord* r : m.store.InOrder()) {
        if (r->visible != 1 || r->device != d) continue;
        states.StartSystem();
        if (!DrawOne(d, *r)) return;
    }
}

}  // namespace korvo::particles
