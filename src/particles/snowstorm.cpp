// Snow and fire: the particle array of a box system, the emission that keeps it topped up, the
// snowstorm's particles falling (snow) or rising (fire) through the box, their quads drawn all
// in one draw, and the warm-up that fills a new box before its first frame.
#include <algorithm>
#include <cmath>
#include <new>

#include "particles/particles_internal.h"
#include "platform/os/os.h"

namespace korvo::particles {

namespace {

// A random number from -1 to 1: the first of two engine random numbers minus the second.
float RandomSpread() {
    const int first = os::Random();
    const int second = os::Random();
    return float(first - second) / float(os::RandomMax);
}

// The integer part of a float, held to the 32-bit range (NaN gives 0).
int32_t Truncate(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

}  // namespace

// ---- The particle array --------------------------------------------------------------------

CParticleSystem::CParticleSystem(int32_t max, float x, float y, float z) : maximum(max), origin{x, y, z} {}

int32_t CParticleSystem::Emit(int32_t n) {
    if (!particles) return n;
    while (n > 0 && count < maximum) {
        const int32_t index = count++;
        InitParticle(index);
        --n;
    }
    return n;
}

void CParticleSystem::AllocateParticles() {
    particles.reset();
    if (maximum > 0) particles.reset(new (std::nothrow) SnowParticle[size_t(maximum)]);
    carriedTime = 0;
    count = 0;
}

void CParticleSystem::FreeParticles() {
    particles.reset();
    count = 0;
}

void CParticleSystem::SetImage(int image) {
    const ParticleModule& m = Module();
    texture = HoldTexture(m.GetImageTexture ? m.GetImageTexture(image) : nullptr);
    AllocateParticles();
}

// ---- Snow and fire -------------------------------------------------------------------------

CSnowstorm::CSnowstorm(int32_t max, float x, float y, float z, float height, float width, float depth,
                       uint8_t rise)
    : CParticleSystem(max, x, y, z), halfHeight(height), halfWidth(width), halfDepth(depth), rising(rise) {}

void CSnowstorm::InitParticle(int32_t index) {
    SnowParticle& p = particles[size_t(index)];
    p.position.y = rising ? -halfHeight : halfHeight;
    p.position.x = RandomSpread() * halfWidth + origin.x;
    p.position.z = RandomSpread() * halfDepth + origin.z;
    p.size = 0.08f;
    p.velocity.x = RandomSpread() * 1.2f + 0.0f;
    p.velocity.y = RandomSpread() * 1.5f - 3.0f;
    p.velocity.z = RandomSpread() * 1.2f + 0.0f;
    if (rising) p.velocity.y = -p.velocity.y;
}

void CSnowstorm::Update(float elapsed, int32_t rate) {
    int32_t i = 0;
    while (i < count) {
        SnowParticle& p = particles[size_t(i)];
        p.position.x += p.velocity.x * elapsed;
        p.position.y += p.velocity.y * elapsed;
        p.position.z += p.velocity.z * elapsed;
        const bool dies = rising ? p.position.y >= halfHeight : p.position.y <= SnowDeathLevel;
        if (dies) {
            // The last particle takes its place and is looked at next.
            p = particles[size_t(count - 1)];
            --count;
        } else {
            ++i;
        }
    }
    carriedTime += elapsed;
    const int32_t n = Truncate(carriedTime * float(rate));
    if (rate > 0) {
        carriedTime -= float(n) / float(rate);
    } else {
        carriedTime = 0;
    }
    Emit(n);
}

void CSnowstorm::WriteQuads(QuadVertex* out) const {
    for (int32_t i = 0; i < count; ++i) {
        const SnowParticle& p = particles[size_t(i)];
        const float s = p.size, x = p.position.x, y = p.position.y, z = p.position.z;
        *out++ = {x, y, z, 0.0f, 1.0f};
        *out++ = {x + s, y, z, 0.0f, 0.0f};
        *out++ = {x, y - s, z, 1.0f, 1.0f};
        *out++ = {x + s, y - s, z, 1.0f, 0.0f};
    }
}

void CSnowstorm::Render() {
    ParticleModule& m = Module();
    gfx::Device* d = m.device;
    if (!d) return;
    using namespace gfx;
    d->SetVertexShader(nullptr);
    d->SetFVF(QuadFvf);
    d->SetTexture(0, texture.get());
    d->SetRenderState(RsFillMode, FillSolid);
    d->SetRenderState(RsDitherEnable, 0);
    d->SetRenderState(RsLighting, 0);
    d->SetRenderState(RsCullMode, CullNone);
    d->SetRenderState(RsFogEnable, 0);
    d->SetRenderState(RsZWriteEnable, 0);
    d->SetRenderState(RsZEnable, ZbFalse);
    d->SetRenderState(RsColorVertex, 1);
    d->SetRenderState(RsDiffuseMaterialSource, McsColor1);
    d->SetRenderState(RsSpecularMaterialSource, McsMaterial);
    d->SetRenderState(RsAmbientMaterialSource, McsMaterial);
    d->SetRenderState(RsEmissiveMaterialSource, McsMaterial);
    d->SetRenderState(RsSpecularEnable, 0);
    d->SetRenderState(RsMultiSampleAntialias, 0);
    d->SetRenderState(RsAlphaBlendEnable, 1);
    d->SetRenderState(RsSrcBlend, BlendSrcAlpha);
    d->SetRenderState(RsDestBlend, BlendInvSrcAlpha);
    d->SetSamplerState(0, SampMagFilter, TexfPoint);
    d->SetSamplerState(0, SampMinFilter, TexfPoint);
    d->SetSamplerState(0, SampMipFilter, TexfNone);
    d->SetTextureStageState(0, TssColorOp, TopModulate);
    d->SetTextureStageState(0, TssColorArg1, TaTexture);
    d->SetTextureStageState(0, TssColorArg2, TaDiffuse);
    d->SetTextureStageState(0, TssAlphaOp, TopModulate);
    d->SetTextureStageState(0, TssAlphaArg1, TaTexture);
    d->SetTextureStageState(0, TssAlphaArg2, TaDiffuse);
    if (count <= 0 || !particles || !MakeBuffers(d, uint32_t(count))) return;

    // Every quad goes into one buffer drawn at once (in chunks of 16-bit indices): the same
    // triangles in the same order as a draw per quad, without a draw call for each.
    void* data = nullptr;
    const uint32_t n = uint32_t(count);
    if (Failed(quadBuffer->Lock(0, n * 4 * sizeof(QuadVertex), &data, LockDiscard)) || !data) return;
    WriteQuads(static_cast<QuadVertex*>(data));
    quadBuffer->Unlock();
    d->SetStreamSource(0, quadBuffer.get(), 0, sizeof(QuadVertex));
    d->SetIndices(quadIndices.get());
    for (uint32_t first = 0; first < n; first += MaxQuadsPerDraw) {
        const uint32_t quads = std::min(MaxQuadsPerDraw, n - first);
        d->DrawIndexedPrimitive(PtTriangleList, int32_t(4 * first), 0, 4 * quads, 0, 2 * quads);
    }
    // The count wraps like the 32-bit counter it is.
    if (m.core) m.core->polygonsDrawn = int32_t(uint32_t(m.core->polygonsDrawn) + 2 * n);
}

bool CSnowstorm::MakeBuffers(gfx::Device* d, uint32_t quads) {
    using namespace gfx;
    if (buffersDevice != d) {
        quadBuffer.reset();
        quadIndices.reset();
        quadCapacity = 0;
        buffersDevice = d;
    }
    try {
        if (!quadIndices) {
            IndexBuffer* ib = nullptr;
            if (Failed(d->CreateIndexBuffer(MaxQuadsPerDraw * 6 * 2, UsageWriteOnly, FmtIndex16, PoolDefault,
                                            &ib, nullptr)))
                return false;
            quadIndices.reset(ib);
            void* data = nullptr;
            if (Failed(ib->Lock(0, 0, &data, 0)) || !data) {
                quadIndices.reset();
                return false;
            }
            // Each quad is the two triangles its four corners make as a strip: (0, 1, 2), (2, 1, 3).
            auto* o = static_cast<uint16_t*>(data);
            for (uint32_t q = 0; q < MaxQuadsPerDraw; ++q, o += 6) {
                const uint16_t b = uint16_t(4 * q);
                o[0] = b, o[1] = uint16_t(b + 1), o[2] = uint16_t(b + 2);
                o[3] = uint16_t(b + 2), o[4] = uint16_t(b + 1), o[5] = uint16_t(b + 3);
            }
            ib->Unlock();
        }
        if (quads > quadCapacity) {
            // Grown by half again at a time, never past the most particles the system holds.
            const uint64_t grown = std::max<uint64_t>(quads, uint64_t(quadCapacity) * 3 / 2);
            const uint32_t capacity = uint32_t(std::min<uint64_t>(grown, uint64_t(std::max(maximum, 1))));
            quadBuffer.reset();
            quadCapacity = 0;
            if (uint64_t(capacity) * QuadBytes > gfx::MaxBufferBytes) return false;
            VertexBuffer* vb = nullptr;
            if (Failed(d->CreateVertexBuffer(uint32_t(capacity * QuadBytes), UsageDynamic | UsageWriteOnly,
                                             QuadFvf, PoolDefault, &vb, nullptr)))
                return false;
            quadBuffer.reset(vb);
            quadCapacity = capacity;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// ---- Warm-up -------------------------------------------------------------------------------

int32_t WarmUpUpdates(int32_t count, float halfHeight, bool rising) {
    if (count <= 0) return 0;
    const double start = rising ? -double(halfHeight) : double(halfHeight);
    const double death = rising ? double(halfHeight) : double(SnowDeathLevel);
    double distance = rising ? death - start : start - death;
    if (!(distance > 0.0)) distance = 0.0;
    // The first update only emits; each one after it moves the particles by one step.
    const double needed = std::ceil(distance / double(SlowestSpeed) / double(WarmUpStep)) + 1.0;
    return needed >= double(count) ? count : int32_t(needed);
}

void WarmUp(CSnowstorm& storm, int32_t count) {
    const int32_t updates = WarmUpUpdates(count, storm.halfHeight, storm.rising != 0);
    int64_t moves = 0;
    for (int32_t k = 0; k < updates; ++k) {
        moves += storm.count;
        if (moves > WarmUpMoveBudget) break;
        storm.Update(WarmUpStep, WarmUpRate);
    }
}

}  // namespace korvo::particles
