// Level drawing, once per camera pass: the faces seen from the viewer camera through the level's
// tree, visibility rows and one plane test per leaf box, drawn group by group from the last group
// to the first (textured faces first, scripted faces last): scripted faces stage by stage with
// each stage's blending, depth, alpha test, animated texture and coordinate effects ("$whiteimage"
// with a white texel; for faces whose lightmap the level does not hold, a white lightmap, and no
// lightmap stage that would replace the stages before it), plain faces with their texture and
// lightmap in one pass (white without one). Consecutive faces of a group that share textures and
// states are drawn in one call from buffers made once per level and device; where the order of a
// group's draws does not show (opaque with depth writes, or over the depth an earlier stage laid)
// its faces are drawn by lightmap, those of one lightmap together. A stage that replaces what is
// there and the stages after it that multiply, add or mix their picture with it are drawn as one
// pass, a pixel shader rounding between them as the colour buffer does between passes (but for
// the faces that may lie at the very same depth as another of their group, drawn a pass a stage).
// Stages that a later one draws over on every pixel they drew are left out. Drawing face by face
// gives the same picture.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "level/level.h"
#include "level/level_internal.h"
#include "platform/gfx/gfx.h"
#include "platform/math/math3d.h"
#include "platform/os/os.h"

namespace korvo::level {

struct LevelDrawBuffers {
    gfx::Device* device = nullptr;
    gfx::VertexBuffer* vertices = nullptr;  // the level's vertices, then each patch's
    gfx::IndexBuffer* ring = nullptr;       // 32-bit indices, written as faces are drawn
    uint32_t vertexCount = 0;
    uint32_t ringCapacity = 0, ringUsed = 0;  // in indices
    std::vector<uint32_t> patchBase;          // first vertex of each patch in `vertices`
    // One white texel: the lightmap of faces whose lightmap the level does not hold, and the
    // texture of "$whiteimage" stages; made at the first draw that needs it.
    gfx::Texture* white = nullptr;
    bool whiteTried = false;
    // The pixel shaders of passes of more than one stage, by their stages' blends (null where one
    // could not be made).
    std::unordered_map<std::string, gfx::PixelShader*> passShaders;
    ~LevelDrawBuffers() {
        for (auto& [key, shader] : passShaders)
            if (shader) shader->Release();
        if (white) white->Release();
        if (ring) ring->Release();
        if (vertices) vertices->Release();
    }
};

void LevelDrawBuffersDeleter::operator()(LevelDrawBuffers* buffers) const { delete buffers; }

namespace {

using math::Vec3;

constexpr uint32_t Stride = sizeof(LevelVertex);
// A batch is drawn before it holds more than this many scratch vertices.
constexpr size_t MaxScratchVertices = 1u << 20;

// Triangles face f adds to a draw: 0 for faces that draw nothing.
uint32_t FaceTriangles(const LevelData& l, const FaceDrawRecord& f) {
    switch (f.type) {
        case FacePolygon:
        case FaceMesh:
            if (UsesMeshIndices(f)) return f.vertexCount > 0 ? uint32_t(f.meshIndexCount / 3) : 0;
            return f.vertexCount >= 3 ? uint32_t(f.vertexCount - 2) : 0;
        case FacePatch:
            return f.patch >= 0 && size_t(f.patch) < l.patches.size()
                       ? uint32_t(l.patches[size_t(f.patch)].indices.size() / 3)
                       : 0;
        default:
            return 0;
    }
}

bool TryMakeDrawBuffers(const LevelData& l, gfx::Device* d, LevelDrawBuffers* b);

// Buffers that could not be made are left out (the level is then drawn face by face), and not
// tried again on the same device.
std::unique_ptr<LevelDrawBuffers> MakeDrawBuffers(const LevelData& l, gfx::Device* d) {
    auto b = std::make_unique<LevelDrawBuffers>();
    if (!TryMakeDrawBuffers(l, d, b.get())) {
        auto none = std::make_unique<LevelDrawBuffers>();
        none->device = d;
        return none;
    }
    return b;
}

bool TryMakeDrawBuffers(const LevelData& l, gfx::Device* d, LevelDrawBuffers* b) {
    b->device = d;
    uint64_t total = l.vertices.size();
    for (const PatchMesh& p : l.patches) {
        b->patchBase.push_back(uint32_t(total));
        total += p.vertices.size();
    }
    uint64_t indices = 0;
    for (const FaceDrawRecord& f : l.faces) indices += uint64_t(FaceTriangles(l, f)) * 3;
    if (total == 0 || total * Stride > UINT32_MAX / 2 || indices * 4 > UINT32_MAX / 2) return false;
    b->vertexCount = uint32_t(total);
    if (gfx::Failed(d->CreateVertexBuffer(uint32_t(total * Stride), gfx::UsageWriteOnly, LevelVertexFvf,
                                          gfx::PoolManaged, &b->vertices, nullptr)))
        return false;
    void* data = nullptr;
    if (gfx::Failed(b->vertices->Lock(0, 0, &data, 0)) || !data) return false;
    auto* out = static_cast<LevelVertex*>(data);
    std::memcpy(out, l.vertices.data(), l.vertices.size() * Stride);
    for (size_t i = 0; i < l.patches.size(); ++i)
        std::memcpy(out + b->patchBase[i], l.patches[i].vertices.data(),
                    l.patches[i].vertices.size() * Stride);
    b->vertices->Unlock();
    // Room for every face once, so that a frame's faces rarely wrap the ring more than once.
    b->ringCapacity = uint32_t(std::max<uint64_t>(indices, 3 * 65536));
    if (gfx::Failed(d->CreateIndexBuffer(b->ringCapacity * 4, gfx::UsageDynamic | gfx::UsageWriteOnly,
                                         gfx::FmtIndex32, gfx::PoolDefault, &b->ring, nullptr)))
        return false;
    return true;
}

// What changes a stage's texture coordinates: the stage, the camera environment mapping looks
// from, and the clock; and the set the changed coordinates go to.
struct StageCoords {
    const ShaderStage* stage = nullptr;
    Vec3 camera;
    double seconds = 0;     // the millisecond clock / 1000
    double seconds100 = 0;  // (the clock modulo 100000) / 1000
    // The changed coordinates take the place of the second set (the lightmap's), the first keeping
    // the face's own: for a pass that draws them beside a stage that reads the face's own.
    bool secondSet = false;
};

bool ChangesCoords(const ShaderStage& st) { return st.tcGen == 2 || !st.modifiers.empty(); }

// The coordinates a stage reads: the lightmap set ("tcGen lightmap"; the stage's modifiers change
// the first set, which it does not read), the face's own first set, or the first set as the stage
// changes it (environment mapping, modifiers).
enum class StageCoordSet { Own, Lightmap, Changed };
StageCoordSet CoordSetOf(const ShaderStage& st) {
    if (st.tcGen == 1) return StageCoordSet::Lightmap;
    return ChangesCoords(st) ? StageCoordSet::Changed : StageCoordSet::Own;
}

// How far a scroll of `rate` a second has moved the coordinates by the clock: above 1 brought
// back to at most 1, as the whole turns of the texture do not show.
double ScrollOffset(const StageCoords& c, float rate) {
    double o = c.seconds100 * double(rate);
    if (o > 1) o -= std::ceil(o - 1);
    return o;
}

// The stage's texture coordinates on copies of a face's vertices.
void ApplyStageTexCoords(int32_t type, const StageCoords& c, LevelVertex* v, size_t n) {
    const ShaderStage& st = *c.stage;
    if (st.tcGen == 2) {
        for (size_t i = 0; i < n; ++i) {
            const Vec3 d = math::Normalize(c.camera - Vec3{v[i].x, v[i].y, v[i].z});
            if (type == FacePatch) {
                v[i].s = v[i].x + d.x;
                v[i].t = v[i].y + d.y;
            } else {
                v[i].s = v[i].nx + d.x;
                v[i].t = v[i].ny + d.y;
            }
        }
    }
    for (const TexCoordModifier& m : st.modifiers) {
        if (m.rotate != 0 && type != FacePatch) {
            // (s, t) turn about (0.5, 0.5) by seconds x rate degrees: (1, 0) toward (0, 1).
            const double degrees = std::fmod(c.seconds * double(m.rotate), 360.0);
            if (degrees != 0 && std::isfinite(degrees)) {
                const double a = degrees * 0.017453292519943295;
                const float cs = float(std::cos(a)), sn = float(std::sin(a));
                for (size_t i = 0; i < n; ++i) {
                    const float s = v[i].s - 0.5f, t = v[i].t - 0.5f;
                    v[i].s = 0.5f + s * cs - t * sn;
                    v[i].t = 0.5f + s * sn + t * cs;
                }
            }
        }
        if (m.scaleS != 0 || m.scaleT != 0) {
            for (size_t i = 0; i < n; ++i) {
                v[i].s *= m.scaleS;
                v[i].t *= m.scaleT;
            }
        }
        const double os = ScrollOffset(c, m.scrollS), ot = ScrollOffset(c, m.scrollT);
        if (os != 0 || ot != 0) {
            for (size_t i = 0; i < n; ++i) {
                v[i].s += float(os);
                v[i].t += float(ot);
            }
        }
    }
}

// The stage's texture coordinates on copies `v` of a face's vertices `source`.
void StageVertices(int32_t type, const StageCoords& c, const LevelVertex* source, LevelVertex* v, size_t n) {
    ApplyStageTexCoords(type, c, v, n);
    if (!c.secondSet) return;
    for (size_t i = 0; i < n; ++i) {
        v[i].ls = v[i].s;
        v[i].lt = v[i].t;
        v[i].s = source[i].s;
        v[i].t = source[i].t;
    }
}

void AddCount(int32_t* counter, uint32_t n) {
    // The counters wrap like the 32-bit counters they are.
    *counter = int32_t(uint32_t(*counter) + n);
}

// Draws faces, either one call per face or consecutive faces together; the caller flushes before
// every change of texture or state.
class FaceDrawer {
  public:
    FaceDrawer(gfx::Device* d, const LevelData& l, LevelDrawBuffers* b, bool batch, CoreData* core)
        : d(d), l(l), b(batch && b && b->vertices && b->ring ? b : nullptr), core(core) {}

    void Add(int32_t face, const StageCoords* coords) {
        const FaceDrawRecord& f = l.faces[size_t(face)];
        const uint32_t triangles = FaceTriangles(l, f);
        if (triangles == 0) return;
        if (!b) return DrawOne(f, triangles, coords);
        const bool scratchFace = coords != nullptr;
        if (!indices.empty() && scratchFace != scratchBatch) Flush();
        if (!scratchFace && indices.size() + triangles * 3 > b->ringCapacity) Flush();
        if (scratchFace && scratch.size() > MaxScratchVertices) Flush();
        scratchBatch = scratchFace;
        uint32_t base = 0;
        const LevelVertex* source = nullptr;
        size_t count = 0;
        Source(f, &source, &count);
        if (scratchFace) {
            base = uint32_t(scratch.size());
            scratch.insert(scratch.end(), source, source + count);
            StageVertices(f.type, *coords, source, scratch.data() + base, count);
        } else {
            base = f.type == FacePatch ? b->patchBase[size_t(f.patch)] : uint32_t(f.firstVertex);
        }
        if (UsesMeshIndices(f)) {
            const uint16_t* m = l.meshIndices.data() + f.firstMeshIndex;
            for (uint32_t i = 0; i < triangles * 3; ++i) indices.push_back(base + m[i]);
        } else if (f.type == FacePolygon) {
            for (uint32_t i = 0; i < triangles; ++i)
                indices.insert(indices.end(), {base, base + i + 1, base + i + 2});
        } else if (f.type == FacePatch) {
            for (uint16_t i : l.patches[size_t(f.patch)].indices) indices.push_back(base + i);
        }
    }

    void Flush() {
        if (indices.empty()) return;
        const uint32_t count = uint32_t(indices.size());
        if (scratchBatch) {
            d->DrawIndexedPrimitiveUP(gfx::PtTriangleList, 0, uint32_t(scratch.size()), count / 3,
                                      indices.data(), gfx::FmtIndex32, scratch.data(), Stride);
        } else {
            uint32_t flags = gfx::LockNoOverwrite;
            if (b->ringUsed + count > b->ringCapacity) {
                b->ringUsed = 0;
                flags = gfx::LockDiscard;
            }
            void* data = nullptr;
            if (gfx::Succeeded(b->ring->Lock(b->ringUsed * 4, count * 4, &data, flags)) && data) {
                std::memcpy(data, indices.data(), size_t(count) * 4);
                b->ring->Unlock();
                d->SetStreamSource(0, b->vertices, 0, Stride);
                d->SetIndices(b->ring);
                d->DrawIndexedPrimitive(gfx::PtTriangleList, 0, 0, b->vertexCount, b->ringUsed, count / 3);
                b->ringUsed += count;
                Counted(count / 3);
            }
        }
        if (scratchBatch) Counted(count / 3);
        indices.clear();
        scratch.clear();
    }

  private:
    void Source(const FaceDrawRecord& f, const LevelVertex** source, size_t* count) const {
        if (f.type == FacePatch) {
            const PatchMesh& p = l.patches[size_t(f.patch)];
            *source = p.vertices.data();
            *count = p.vertices.size();
        } else {
            *source = l.vertices.data() + f.firstVertex;
            *count = size_t(f.vertexCount);
        }
    }

    // One face as its own draw from memory: its mesh indices, a fan, or the patch's triangle list.
    void DrawOne(const FaceDrawRecord& f, uint32_t triangles, const StageCoords* coords) {
        const LevelVertex* source = nullptr;
        size_t count = 0;
        Source(f, &source, &count);
        if (coords) {
            scratch.assign(source, source + count);
            StageVertices(f.type, *coords, source, scratch.data(), count);
            source = scratch.data();
        }
        if (UsesMeshIndices(f)) {
            d->DrawIndexedPrimitiveUP(gfx::PtTriangleList, 0, uint32_t(count), triangles,
                                      l.meshIndices.data() + f.firstMeshIndex, gfx::FmtIndex16, source,
                                      Stride);
        } else if (f.type == FacePolygon) {
            // The fan's triangles (vertex 0, i + 1, i + 2) as a list, as batches draw them: the
            // rasterizer may round edge pixels of a fan primitive differently.
            fan.clear();
            for (uint32_t i = 0; i < triangles; ++i) fan.insert(fan.end(), {0, i + 1, i + 2});
            d->DrawIndexedPrimitiveUP(gfx::PtTriangleList, 0, uint32_t(count), triangles, fan.data(),
                                      gfx::FmtIndex32, source, Stride);
        } else if (f.type == FacePatch) {
            d->DrawIndexedPrimitiveUP(gfx::PtTriangleList, 0, uint32_t(count), triangles,
                                      l.patches[size_t(f.patch)].indices.data(), gfx::FmtIndex16, source,
                                      Stride);
        } else {
            return;
        }
        Counted(triangles);
        scratch.clear();
    }

    void Counted(uint32_t triangles) {
        if (!core) return;
        AddCount(&core->polygonsDrawn, triangles);
        AddCount(&core->drawCalls, 1);
    }

    gfx::Device* d;
    const LevelData& l;
    LevelDrawBuffers* b;
    CoreData* core;
    std::vector<uint32_t> indices;
    std::vector<LevelVertex> scratch;
    std::vector<uint32_t> fan;
    bool scratchBatch = false;
};

void BeginLevelRenderStates(gfx::Device* d) {
    gfx::Material m{};
    m.diffuse = {1, 1, 1, 1};
    m.ambient = {1, 1, 1, 1};
    d->SetMaterial(&m);
    d->SetRenderState(gfx::RsLighting, 1);
    d->SetRenderState(gfx::RsFillMode, gfx::FillSolid);
    d->SetRenderState(gfx::RsFogEnable, 1);
    d->SetRenderState(gfx::RsAlphaTestEnable, 0);
    d->SetRenderState(gfx::RsAlphaFunc, gfx::CmpAlways);
    d->SetRenderState(gfx::RsZEnable, 1);
    d->SetRenderState(gfx::RsZWriteEnable, 1);
    d->SetRenderState(gfx::RsAlphaBlendEnable, 0);
    d->SetRenderState(gfx::RsColorVertex, 1);
    d->SetRenderState(gfx::RsDiffuseMaterialSource, gfx::McsColor1);
    d->SetRenderState(gfx::RsSpecularMaterialSource, gfx::McsMaterial);
    d->SetRenderState(gfx::RsAmbientMaterialSource, gfx::McsMaterial);
    d->SetRenderState(gfx::RsEmissiveMaterialSource, gfx::McsMaterial);
    d->SetRenderState(gfx::RsSpecularEnable, 0);
    d->SetTextureStageState(0, gfx::TssTexCoordIndex, 0);
    d->SetTextureStageState(0, gfx::TssTextureTransformFlags, gfx::TtffDisable);
    // The lightmap stage reads the second coordinate set, whatever other modules left there.
    d->SetTextureStageState(1, gfx::TssTexCoordIndex, 1);
    d->SetTextureStageState(1, gfx::TssTextureTransformFlags, gfx::TtffDisable);
}

void EndLevelRenderStates(gfx::Device* d) {
    d->SetRenderState(gfx::RsAlphaBlendEnable, 0);
    d->SetRenderState(gfx::RsSrcBlend, gfx::BlendOne);
    d->SetRenderState(gfx::RsDestBlend, gfx::BlendZero);
    d->SetRenderState(gfx::RsAlphaTestEnable, 0);
    d->SetRenderState(gfx::RsSpecularEnable, 1);
    d->SetRenderState(gfx::RsZWriteEnable, 1);
    d->SetRenderState(gfx::RsZEnable, 1);
    d->SetRenderState(gfx::RsZFunc, gfx::CmpLessEqual);
    d->SetRenderState(gfx::RsCullMode, gfx::CullCCW);
    d->SetSamplerState(0, gfx::SampMagFilter, gfx::TexfLinear);
    d->SetSamplerState(0, gfx::SampMinFilter, gfx::TexfLinear);
    d->SetSamplerState(0, gfx::SampMipFilter, gfx::TexfLinear);
    d->SetTextureStageState(0, gfx::TssTexCoordIndex, 0);
    d->SetRenderState(gfx::RsFogEnable, 0);
}

void WrapLinear(gfx::Device* d, uint32_t sampler) {
    d->SetSamplerState(sampler, gfx::SampAddressU, gfx::AddrWrap);
    d->SetSamplerState(sampler, gfx::SampAddressV, gfx::AddrWrap);
    d->SetSamplerState(sampler, gfx::SampMinFilter, gfx::TexfLinear);
    d->SetSamplerState(sampler, gfx::SampMagFilter, gfx::TexfLinear);
    d->SetSamplerState(sampler, gfx::SampMipFilter, gfx::TexfLinear);
}

// Mode 0: texture times lightmap; mode 1: texture times vertex colour.
void SetLevelStageMode(gfx::Device* d, int mode) {
    if (mode == 0) {
        d->SetTextureStageState(0, gfx::TssColorOp, gfx::TopSelectArg1);
        d->SetTextureStageState(0, gfx::TssColorArg1, gfx::TaTexture);
        d->SetTextureStageState(0, gfx::TssAlphaOp, gfx::TopSelectArg1);
        d->SetTextureStageState(0, gfx::TssAlphaArg1, gfx::TaTexture);
        d->SetTextureStageState(1, gfx::TssColorOp, gfx::TopModulate);
        d->SetTextureStageState(1, gfx::TssColorArg1, gfx::TaTexture);
        d->SetTextureStageState(1, gfx::TssColorArg2, gfx::TaCurrent);
        d->SetTextureStageState(1, gfx::TssAlphaOp, gfx::TopSelectArg1);
        d->SetTextureStageState(1, gfx::TssAlphaArg1, gfx::TaCurrent);
        // Nothing another module left in the third stage reaches the level.
        d->SetTextureStageState(2, gfx::TssColorOp, gfx::TopDisable);
        d->SetTextureStageState(2, gfx::TssAlphaOp, gfx::TopDisable);
        WrapLinear(d, 0);
        WrapLinear(d, 1);
    } else {
        d->SetTextureStageState(0, gfx::TssColorOp, gfx::TopModulate);
        d->SetTextureStageState(0, gfx::TssColorArg1, gfx::TaTexture);
        d->SetTextureStageState(0, gfx::TssColorArg2, gfx::TaDiffuse);
        d->SetTextureStageState(0, gfx::TssAlphaOp, gfx::TopSelectArg1);
        d->SetTextureStageState(0, gfx::TssAlphaArg1, gfx::TaTexture);
        WrapLinear(d, 0);
        for (uint32_t stage : {1u, 2u}) {
            d->SetTextureStageState(stage, gfx::TssColorOp, gfx::TopDisable);
            d->SetTextureStageState(stage, gfx::TssAlphaOp, gfx::TopDisable);
        }
    }
    d->SetRenderState(gfx::RsAlphaBlendEnable, 1);
    d->SetRenderState(gfx::RsLighting, 1);
}

gfx::BaseTexture* SurfaceTexture(const LevelData& l, int32_t id) {
    return id >= 0 && size_t(id) < l.textures.textures.size() ? l.textures.textures[size_t(id)].texture.get()
                                                              : nullptr;
}
// The white texel of the device's buffers (null when it cannot be made).
gfx::BaseTexture* WhiteTexture(LevelDrawBuffers* b) {
    if (!b) return nullptr;
    if (!b->whiteTried) {
        b->whiteTried = true;
        const uint8_t texel[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        b->white = CreateTextureFromPixels(texel, 1, 1, 32);
    }
    return b->white;
}

// The lightmap texture the level holds for a face; null for a face whose lightmap it does not
// hold (index -1, or past the lightmap lump, as levels compiled with their lightmaps in files of
// their own have).
gfx::BaseTexture* HeldLightmap(const LevelData& l, const FaceDrawRecord& f) {
    const int32_t id = f.lightmapTexture;
    return id >= 0 && size_t(id) < l.textures.lightmaps.size()
               ? l.textures.lightmaps[size_t(id)].texture.get()
               : nullptr;
}

// A face's lightmap texture. A face without its lightmap is drawn unlit: its lightmap is white,
// as the engines such levels were made for draw it.
gfx::BaseTexture* LightmapOf(const LevelData& l, const FaceDrawRecord& f, LevelDrawBuffers* b) {
    gfx::BaseTexture* t = HeldLightmap(l, f);
    return t ? t : WhiteTexture(b);
}

// Whether a stage draws over what is there without letting any of it through: the blending of a
// stage without "blendfunc" (source one, destination zero).
bool ReplacesWhatIsThere(const ShaderStage& st) {
    return uint32_t(st.sourceBlend) == gfx::BlendOne && uint32_t(st.destBlend) == gfx::BlendZero;
}

// Whether the test of a stage keeps the nearest of what is drawn.
bool KeepsNearest(const ShaderStage& st) {
    const uint32_t depth = uint32_t(st.depthCompare);
    return depth == gfx::CmpLess || depth == gfx::CmpLessEqual;
}

// Whether a stage lays its faces' depth for the stages after it: it replaces what is there with
// depth writes, keeps the nearest, and discards nothing by its alpha.
bool LaysDepth(const ShaderStage& st) {
    return ReplacesWhatIsThere(st) && st.depthWrite && KeepsNearest(st) && !st.alphaTest;
}

// Whether a stage's faces may be drawn in any order for the same picture, each pixel showing the
// nearest of them alone but where two lie at the very same depth (and those keep their order in
// FaceGroup::byLightmap): a stage that replaces what is there with depth writes and a test that
// keeps the nearest, or one that tests depth without writing it once an earlier stage of the
// script laid the depth of every face it draws (the faces behind the nearest then fail the test).
bool OrderFree(const ShaderStage& st, bool depthLaid) {
    if (ReplacesWhatIsThere(st) && st.depthWrite && KeepsNearest(st)) return true;
    return depthLaid && !st.depthWrite && (KeepsNearest(st) || uint32_t(st.depthCompare) == gfx::CmpEqual);
}

bool IsName(const std::string& name, const char* special) {
    if (name.size() != std::strlen(special)) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != special[i]) return false;
    }
    return true;
}

Vec3 ReadCamera(const WorldServices& s, int camera) {
    return {s.GetCameraPositionX ? s.GetCameraPositionX(camera) : 0.0f,
            s.GetCameraPositionY ? s.GetCameraPositionY(camera) : 0.0f,
            s.GetCameraPositionZ ? s.GetCameraPositionZ(camera) : 0.0f};
}

// Everything one pass draws with.
struct PassContext {
    gfx::Device* d;
    const LevelData& l;
    const std::vector<uint8_t>& visible;
    FaceDrawer& drawer;
    const WorldModuleState& s;
    LevelDrawBuffers* buffers;  // the device's, holding the white lightmap
    bool mirrorPass;
    Vec3 viewer;
    // Whether the device's other states let two stages come out as one pass (MergesStages).
    bool mergeStages = false;
    StageCoords coords{};
    bool envCameraRead = false;

    // Environment mapping looks from the camera being drawn (from its reflection in the mirror
    // pass, as visibility does); outside the camera loop, from the viewer. Read once a pass.
    Vec3 EnvCamera() {
        if (!envCameraRead) {
            envCameraRead = true;
            coords.camera = mirrorPass || !s.core || s.core->renderCameraNumber < 0
                                ? viewer
                                : ReadCamera(s.services, s.core->renderCameraNumber);
        }
        return coords.camera;
    }
};

// The value of a render state as the device holds it.
uint32_t RenderStateOf(gfx::Device* d, gfx::RenderState rs) {
    uint32_t v = 0;
    d->GetRenderState(rs, &v);
    return v;
}

// Whether what a pass draws leaves the stencil as it is: no stencil test, none of its bits
// written, or a test whose outcomes each keep it.
bool KeepsStencil(gfx::Device* d) {
    auto state = [d](gfx::RenderState rs) { return RenderStateOf(d, rs); };
    if (!state(gfx::RsStencilEnable) || !state(gfx::RsStencilWriteMask)) return true;
    bool kept = true;
    for (gfx::RenderState op : {gfx::RsStencilFail, gfx::RsStencilZFail, gfx::RsStencilPass})
        kept = kept && state(op) == gfx::StencilOpKeep;
    if (state(gfx::RsTwoSidedStencilMode))
        for (gfx::RenderState op : {gfx::RsCcwStencilFail, gfx::RsCcwStencilZFail, gfx::RsCcwStencilPass})
            kept = kept && state(op) == gfx::StencilOpKeep;
    return kept;
}

// Whether the states other modules left on the device let stages come out as one pass (JoinsPass):
// the colour buffer keeps 8 bits a channel, as the pass's shader rounds between stages; the blend
// adds what each pass's factors make of the pixel and what is there, for colour and alpha alike;
// no fog is mixed into each pass; and a pass's pixels do not change what the next pass's pixels
// meet otherwise (a stencil test whose passes keep the stencil, or none).
bool MergesStages(gfx::Device* d) {
    gfx::Surface* target = nullptr;
    gfx::SurfaceDesc desc{};
    const bool got = d->GetRenderTarget(0, &target) == gfx::Ok && target && target->GetDesc(&desc) == gfx::Ok;
    if (target) target->Release();
    const gfx::Format f = desc.format;
    if (!got ||
        (f != gfx::FmtX8R8G8B8 && f != gfx::FmtA8R8G8B8 && f != gfx::FmtX8B8G8R8 && f != gfx::FmtA8B8G8R8))
        return false;
    auto state = [d](gfx::RenderState rs) { return RenderStateOf(d, rs); };
    const bool adds = state(gfx::RsBlendOp) == gfx::BlendOpAdd && !state(gfx::RsSeparateAlphaBlendEnable);
    auto fogMode = [](uint32_t mode) { return mode >= gfx::FogExp && mode <= gfx::FogLinear; };
    const bool fog = state(gfx::RsFogEnable) &&
                     (fogMode(state(gfx::RsFogTableMode)) || fogMode(state(gfx::RsFogVertexMode)));
    return adds && !fog && KeepsStencil(d);
}

// A stage's picture in the frame being drawn: a texture (the white texel for "$whiteimage"), or
// each face's lightmap; none for a stage without a name or whose texture did not load.
struct StageImage {
    bool drawn = false;
    bool lightmap = false;
    gfx::BaseTexture* texture = nullptr;
};

StageImage ImageOf(const PassContext& c, const ShaderStage& st, double ms) {
    StageImage image;
    const size_t names = std::min(st.names.size(), st.textureIds.size());
    if (names == 0) return image;
    size_t frame = 0;
    if (st.animationRate > 0) {
        const double x = std::trunc(ms / 1000.0 * double(st.animationRate) * double(names) / 10.0);
        frame = x < 9e18 ? size_t(int64_t(x) % int64_t(names)) : 0;
    }
    const int32_t id = st.textureIds[frame];
    if (id >= 0) {
        image.texture = SurfaceTexture(c.l, id);
    } else if (IsName(st.names[frame], "$lightmap")) {
        image.lightmap = true;
    } else if (IsName(st.names[frame], "$whiteimage")) {
        // The white texel: a stage without a texture would pass the vertex colour on.
        image.texture = WhiteTexture(c.buffers);
    } else {
        return image;  // a texture that did not load: the stage is not drawn
    }
    image.drawn = true;
    return image;
}

// How a stage drawn over an earlier one of its pass takes what is there: multiplied by its
// picture (GL_DST_COLOR GL_ZERO, "filter", or GL_ZERO GL_SRC_COLOR), by twice it (GL_DST_COLOR
// GL_SRC_COLOR), its picture added (GL_ONE GL_ONE), or mixed with it by its alpha (GL_SRC_ALPHA
// GL_ONE_MINUS_SRC_ALPHA); None for the other blends.
enum class Combine : char { None = 0, Modulate = 'M', Modulate2x = 'D', Add = 'A', Blend = 'B' };
Combine CombineOf(const ShaderStage& st) {
    const uint32_t src = uint32_t(st.sourceBlend), dst = uint32_t(st.destBlend);
    if ((src == gfx::BlendDestColor && dst == gfx::BlendZero) ||
        (src == gfx::BlendZero && dst == gfx::BlendSrcColor))
        return Combine::Modulate;
    if (src == gfx::BlendDestColor && dst == gfx::BlendSrcColor) return Combine::Modulate2x;
    if (src == gfx::BlendOne && dst == gfx::BlendOne) return Combine::Add;
    if (src == gfx::BlendSrcAlpha && dst == gfx::BlendInvSrcAlpha) return Combine::Blend;
    return Combine::None;
}

// Whether a stage takes what is there times at most one, so that what differs by 1 of 255 in it
// differs by at most 1 in what the stage leaves: a source factor that does not read what is there
// (or reads it with a destination factor of zero, as "filter" does) and a destination factor of
// at most one that reads the stage's own picture alone. GL_DST_COLOR GL_SRC_COLOR takes it twice.
bool KeepsDifferences(const ShaderStage& st) {
    const uint32_t src = uint32_t(st.sourceBlend), dst = uint32_t(st.destBlend);
    if (src == gfx::BlendDestColor) return dst == gfx::BlendZero;
    if (src != gfx::BlendZero && src != gfx::BlendOne && src != gfx::BlendSrcColor &&
        src != gfx::BlendInvSrcColor && src != gfx::BlendSrcAlpha && src != gfx::BlendInvSrcAlpha)
        return false;
    return dst == gfx::BlendZero || dst == gfx::BlendOne || dst == gfx::BlendSrcColor ||
           dst == gfx::BlendInvSrcColor || dst == gfx::BlendSrcAlpha || dst == gfx::BlendInvSrcAlpha;
}

// Whether a stage's modifiers move its coordinates alike on every face, so that a texture matrix
// can move them: scales and scrolls of the face's own coordinates (a turn leaves patches as they
// are; environment mapping reads each vertex).
bool MovesAlike(const ShaderStage& st) {
    if (st.tcGen != 0 || st.modifiers.empty()) return false;
    for (const TexCoordModifier& m : st.modifiers)
        if (m.rotate != 0) return false;
    return true;
}

// The texture matrix that moves a stage's coordinates (MovesAlike) as ApplyStageTexCoords does:
// s' = s x m[0][0] + m[2][0], t' = t x m[1][1] + m[2][1] (the row after the two coordinates
// translates).
gfx::Matrix StageMatrix(const StageCoords& c, const ShaderStage& st) {
    float scaleS = 1, scaleT = 1, moveS = 0, moveT = 0;
    for (const TexCoordModifier& m : st.modifiers) {
        if (m.scaleS != 0 || m.scaleT != 0) {
            scaleS *= m.scaleS, moveS *= m.scaleS;
            scaleT *= m.scaleT, moveT *= m.scaleT;
        }
        moveS += float(ScrollOffset(c, m.scrollS)), moveT += float(ScrollOffset(c, m.scrollT));
    }
    gfx::Matrix matrix{};
    matrix.m[0][0] = scaleS;
    matrix.m[1][1] = scaleT;
    matrix.m[2][0] = moveS;
    matrix.m[2][1] = moveT;
    matrix.m[2][2] = 1;
    matrix.m[3][3] = 1;
    return matrix;
}

// A stage of a pass, in the texture stage of its place: where its coordinates come from, the
// face's own set (through a texture matrix where its modifiers move them alike), the lightmap's
// set, or one of the two sets replaced by the coordinates worked out on copies of the vertices.
struct PassStage {
    const ShaderStage* stage = nullptr;
    StageImage image;
    uint32_t coordSet = 0;
    bool matrix = false;  // moved by StageMatrix
    bool copied = false;  // reads the coordinates worked out on copies of the vertices
};

// Whether stage b can join a pass whose first stage is a and whose stages so far are `pass`, and
// where its coordinates come from: a replaces what is there with depth writes and a test that
// passes the nearer and the equal, and discards nothing, so that b's test (the same, or the
// equal) passes on the pixels a drew and on no other; b takes what is there as one of the
// Combine blends and discards nothing; and the coordinates worked out on copies of the vertices
// (at most one stage's) take a set no other stage of the pass reads.
bool JoinsPass(std::vector<PassStage>& pass, const ShaderStage& b, PassStage* out) {
    const ShaderStage& a = *pass.front().stage;
    if (!ReplacesWhatIsThere(a) || !a.depthWrite || uint32_t(a.depthCompare) != gfx::CmpLessEqual ||
        a.alphaTest)
        return false;
    const uint32_t depth = uint32_t(b.depthCompare);
    if (CombineOf(b) == Combine::None || b.alphaTest ||
        (depth != gfx::CmpLessEqual && depth != gfx::CmpEqual))
        return false;
    if (pass.size() >= gfx::MaxTextureStages) return false;
    bool reads[2] = {false, false};
    PassStage* copied = nullptr;
    for (PassStage& p : pass) {
        if (p.copied)
            copied = &p;
        else
            reads[p.coordSet] = true;
    }
    PassStage joined;
    joined.stage = &b;
    const StageCoordSet set = CoordSetOf(b);
    if (set == StageCoordSet::Lightmap || set == StageCoordSet::Own || MovesAlike(b)) {
        joined.coordSet = set == StageCoordSet::Lightmap ? 1 : 0;
        joined.matrix = set == StageCoordSet::Changed;
        if (copied && copied->coordSet == joined.coordSet) {
            // The worked-out coordinates move to the second set where the lightmap's is not read.
            if (joined.coordSet != 0 || reads[1]) return false;
            copied->coordSet = 1;
        }
    } else {
        if (copied) return false;
        if (!reads[0])
            joined.coordSet = 0;
        else if (!reads[1])
            joined.coordSet = 1;
        else
            return false;
        joined.copied = true;
    }
    *out = joined;
    return true;
}

// The first stage of a pass, its coordinates as it reads them alone.
PassStage FirstOfPass(const ShaderStage& a, const StageImage& image) {
    PassStage p;
    p.stage = &a;
    p.image = image;
    const StageCoordSet set = CoordSetOf(a);
    p.coordSet = set == StageCoordSet::Lightmap ? 1 : 0;
    p.copied = set == StageCoordSet::Changed;
    return p;
}

// The pixel shader of a pass of two or more stages: each stage's picture taken with what the
// stages before it left as its blend takes what is there, every result held to the 1 of 255 the
// colour buffer keeps between passes, so that the pass draws the picture of the stages drawn one
// by one. Made once per device for each sequence of blends; null where it cannot be made.
gfx::PixelShader* PassShader(gfx::Device* d, LevelDrawBuffers* b, const std::vector<PassStage>& pass) {
    std::string key;
    for (size_t k = 1; k < pass.size(); ++k) key += char(CombineOf(*pass[k].stage));
    auto found = b->passShaders.find(key);
    if (found != b->passShaders.end()) return found->second;
    std::string source;
    for (size_t k = 0; k < pass.size(); ++k) source += "uniform sampler2D uTex" + std::to_string(k) + ";\n";
    source +=
        "vec4 Kept(vec4 c) { return floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5) * (1.0 / 255.0); }\n"
        "void main() {\n"
        "    vec4 c = Kept(texture(uTex0, vTex0.xy));\n"
        "    vec4 s;\n";
    std::vector<gfx::GlslVarying> varyings{{gfx::DeclUsageTexCoord, 0}};
    for (size_t k = 1; k < pass.size(); ++k) {
        const std::string n = std::to_string(k);
        varyings.push_back({gfx::DeclUsageTexCoord, uint8_t(k)});
        source += "    s = Kept(texture(uTex" + n + ", vTex" + n + ".xy));\n";
        switch (CombineOf(*pass[k].stage)) {
            case Combine::Modulate:
                source += "    c = Kept(s * c);\n";
                break;
            case Combine::Modulate2x:  // the two products, each rounded, added
                source += "    c = min(Kept(s * c) * 2.0, 1.0);\n";
                break;
            case Combine::Add:
                source += "    c = min(s + c, 1.0);\n";
                break;
            default:
                source += "    c = min(Kept(s * s.a) + Kept(c * (1.0 - s.a)), 1.0);\n";
                break;
        }
    }
    source += "    kvColor = c;\n}\n";
    gfx::GlslShaderDesc desc{};
    desc.source = source.c_str();
    desc.varyings = varyings.data();
    desc.varyingCount = uint32_t(varyings.size());
    desc.shaderModel = 2;
    gfx::PixelShader* shader = nullptr;
    if (d->CreatePixelShaderGlsl(&desc, &shader) != gfx::Ok) shader = nullptr;
    b->passShaders.emplace(key, shader);
    return shader;
}

// Which of a group's faces a pass draws: all, or those that may lie at the very same depth as
// another face of the group (FaceGroup's faceMayTie), or the others.
enum class FaceSet { All, Alone, MayTie };

// Draws a pass of a scripted group's stages: the first stage's states, each stage's picture in the
// texture stage of its place (one stage alone through the fixed stages, more through PassShader).
// Returns the faces drawn (those left out of a lightmap stage counted).
int DrawStagePass(PassContext& c, const FaceGroup& g, const std::vector<PassStage>& pass,
                  gfx::PixelShader* shader, bool leaveOutUnlit, bool depthLaid, FaceSet set) {
    gfx::Device* d = c.d;
    const ShaderStage& a = *pass.front().stage;
    d->SetRenderState(gfx::RsSrcBlend, uint32_t(a.sourceBlend));
    d->SetRenderState(gfx::RsDestBlend, uint32_t(a.destBlend));
    d->SetRenderState(gfx::RsZFunc, uint32_t(a.depthCompare));
    d->SetRenderState(gfx::RsZWriteEnable, uint32_t(a.depthWrite));
    d->SetRenderState(gfx::RsAlphaTestEnable, uint32_t(a.alphaTest));
    d->SetRenderState(gfx::RsAlphaRef, a.alphaRef);
    d->SetRenderState(gfx::RsAlphaFunc, uint32_t(a.alphaCompare));
    if (shader) d->SetPixelShader(shader);
    // What the texture stages past the level's two hold for other modules.
    struct Kept {
        uint32_t coordIndex = 0, transform = 0, sampler[5] = {};
        gfx::Matrix matrix{};  // of a stage moved by StageMatrix
    };
    static constexpr gfx::SamplerState Samplers[5] = {
        gfx::SampAddressU, gfx::SampAddressV, gfx::SampMinFilter, gfx::SampMagFilter, gfx::SampMipFilter};
    Kept kept[gfx::MaxTextureStages];
    const StageCoords* coords = nullptr;
    bool lightmaps = false;
    for (size_t k = 0; k < pass.size(); ++k) {
        const PassStage& p = pass[k];
        const uint32_t unit = uint32_t(k);
        if (unit >= 2) {
            d->GetTextureStageState(unit, gfx::TssTexCoordIndex, &kept[k].coordIndex);
            d->GetTextureStageState(unit, gfx::TssTextureTransformFlags, &kept[k].transform);
            for (int i = 0; i < 5; ++i) d->GetSamplerState(unit, Samplers[i], &kept[k].sampler[i]);
            WrapLinear(d, unit);
        }
        if (!p.image.lightmap) d->SetTexture(unit, p.image.texture);
        lightmaps = lightmaps || p.image.lightmap;
        d->SetTextureStageState(unit, gfx::TssTexCoordIndex, p.coordSet);
        if (p.matrix) {
            d->GetTransform(gfx::TsTexture0 + unit, &kept[k].matrix);
            const gfx::Matrix m = StageMatrix(c.coords, *p.stage);
            d->SetTransform(gfx::TsTexture0 + unit, &m);
        }
        d->SetTextureStageState(unit, gfx::TssTextureTransformFlags,
                                p.matrix ? gfx::TtffCount2 : gfx::TtffDisable);
        if (p.copied) {
            if (p.stage->tcGen == 2) c.EnvCamera();
            c.coords.stage = p.stage;
            // The worked-out coordinates go to the second set where the pass reads the first.
            c.coords.secondSet = p.coordSet == 1;
            coords = &c.coords;
        }
    }
    gfx::BaseTexture* current = nullptr;
    bool first = true;
    int drawn = 0;
    // The lightmap changes from face to face: faces of one lightmap are drawn together where
    // their order does not show.
    const std::vector<int32_t>& order = lightmaps && OrderFree(a, depthLaid) ? g.byLightmap : g.faces;
    for (int32_t f : order) {
        if (!c.visible[size_t(f)]) continue;
        if (set != FaceSet::All && (c.l.faceMayTie[size_t(f)] != 0) != (set == FaceSet::MayTie)) continue;
        const FaceDrawRecord& face = c.l.faces[size_t(f)];
        if (leaveOutUnlit && !HeldLightmap(c.l, face)) {
            ++drawn;  // what is there stays as it is
            continue;
        }
        if (lightmaps) {
            gfx::BaseTexture* lm = LightmapOf(c.l, face, c.buffers);
            if (first || lm != current) {
                c.drawer.Flush();
                for (size_t k = 0; k < pass.size(); ++k)
                    if (pass[k].image.lightmap) d->SetTexture(uint32_t(k), lm);
                current = lm;
                first = false;
            }
        }
        c.drawer.Add(f, coords);
        ++drawn;
    }
    c.drawer.Flush();
    if (shader) d->SetPixelShader(nullptr);
    for (size_t k = 0; k < pass.size(); ++k) {
        const uint32_t unit = uint32_t(k);
        if (pass[k].matrix) d->SetTransform(gfx::TsTexture0 + unit, &kept[k].matrix);
        if (unit >= 1) d->SetTexture(unit, nullptr);
        if (unit < 2) {
            d->SetTextureStageState(unit, gfx::TssTexCoordIndex, unit);
            d->SetTextureStageState(unit, gfx::TssTextureTransformFlags, gfx::TtffDisable);
            continue;
        }
        d->SetTextureStageState(unit, gfx::TssTexCoordIndex, kept[k].coordIndex);
        d->SetTextureStageState(unit, gfx::TssTextureTransformFlags, kept[k].transform);
        for (int i = 0; i < 5; ++i) d->SetSamplerState(unit, Samplers[i], kept[k].sampler[i]);
    }
    if (pass.size() == 1) d->SetTextureStageState(1, gfx::TssTexCoordIndex, 1);
    c.coords.secondSet = false;
    return drawn;
}

// The first of a script's stages drawn this frame whose picture shows: the last stage that
// replaces what is there on every pixel of its faces (no alpha test, and a test that passes the
// nearer and the equal, so that it passes wherever an earlier stage of the script drew: the same
// faces at the same depths), its picture not a lightmap (which faces without one leave out,
// showing what is there), and that writes depth where an earlier stage does, so that the depth
// the stages leave is the same. Where none does, the first.
size_t FirstShownStage(const std::vector<PassStage>& stages) {
    bool writes = false;  // a stage before the one looked at writes depth
    size_t shown = 0;
    for (size_t k = 0; k < stages.size(); ++k) {
        const ShaderStage& st = *stages[k].stage;
        if (k > 0 && ReplacesWhatIsThere(st) && !st.alphaTest &&
            uint32_t(st.depthCompare) == gfx::CmpLessEqual && !stages[k].image.lightmap &&
            (st.depthWrite || !writes))
            shown = k;
        writes = writes || st.depthWrite;
    }
    return shown;
}

// The lists a scripted group's drawing works in, kept between groups and frames so that a frame
// allocates none (groups are drawn one at a time).
struct StageLists {
    std::vector<PassStage> drawnStages, pass, single;
};

void DrawScriptedGroup(PassContext& c, const FaceGroup& g) {
    static StageLists lists;
    const int32_t j = -2 - g.textureKey;
    if (j < 0 || size_t(j) >= c.l.scripts.scripts.size()) return;
    const ShaderScript& script = c.l.scripts.scripts[size_t(j)];
    const std::vector<ShaderStage>& stages = script.stages;
    gfx::Device* d = c.d;
    d->SetRenderState(gfx::RsCullMode, uint32_t(script.cull));
    d->SetTexture(1, nullptr);
    const double ms = double(os::Milliseconds());
    // The pictures of the stages drawn this frame.
    std::vector<PassStage>& drawnStages = lists.drawnStages;
    drawnStages.clear();
    for (const ShaderStage& st : stages) {
        const StageImage image = ImageOf(c, st, ms);
        if (image.drawn) drawnStages.push_back(FirstOfPass(st, image));
    }
    // The stages before the last that covers them all are left out: it draws over every pixel
    // they drew. Not where the device's other states let each pass change what the next meets
    // (a stencil count) or blend otherwise than by adding.
    if (c.mergeStages)
        drawnStages.erase(drawnStages.begin(), drawnStages.begin() + long(FirstShownStage(drawnStages)));
    bool drewBefore = false;  // an earlier stage of the script drew the faces
    bool depthLaid = false;   // an earlier stage laid the depth of every face it drew
    std::vector<PassStage>& pass = lists.pass;
    std::vector<PassStage>& single = lists.single;
    for (size_t k = 0; k < drawnStages.size();) {
        const ShaderStage& st = *drawnStages[k].stage;
        // A face without its lightmap leaves out a lightmap stage that would replace what the
        // stages before it drew, and shows what they drew: one game writes every lit surface as a
        // texture stage, then "map $lightmap" without "blendfunc", its engine multiplying the
        // two, and white times what is there changes nothing. A first lightmap stage draws white.
        const bool leaveOutUnlit = drawnStages[k].image.lightmap && drewBefore && ReplacesWhatIsThere(st);
        // The stages after it that make the same picture drawn with it in one pass.
        pass.assign(1, drawnStages[k]);
        PassStage joined;
        // The pass's shader reads every stage's picture from a texture: the lightmap's white texel
        // included, where a face has none.
        auto readable = [&c](const StageImage& image) {
            return image.lightmap ? WhiteTexture(c.buffers) != nullptr : image.texture != nullptr;
        };
        while (c.mergeStages && !leaveOutUnlit && readable(drawnStages[k].image) &&
               k + pass.size() < drawnStages.size() && readable(drawnStages[k + pass.size()].image) &&
               JoinsPass(pass, *drawnStages[k + pass.size()].stage, &joined)) {
            joined.image = drawnStages[k + pass.size()].image;
            pass.push_back(joined);
        }
        // Another graphics device may round a pass's products otherwise than the colour buffer
        // does between passes, by 1 of 255: not where a later stage would double that.
        while (pass.size() > 1) {
            bool kept = true;
            for (size_t later = k + pass.size(); later < drawnStages.size() && kept; ++later)
                kept = KeepsDifferences(*drawnStages[later].stage);
            if (kept) break;
            pass.pop_back();
        }
        gfx::PixelShader* shader = pass.size() > 1 ? PassShader(d, c.buffers, pass) : nullptr;
        if (!shader) pass.resize(1);
        int drawn = 0;
        if (pass.size() > 1 && g.facesMayTie == 0) {
            drawn = DrawStagePass(c, g, pass, shader, false, depthLaid, FaceSet::All);
        } else if (pass.size() > 1) {
            // One pass for the faces apart from the rest of the group; one a stage for those that
            // may lie at the very same depth as another, where each stage takes what is there
            // once per face. A group whose every face may has no faces apart.
            if (g.facesMayTie < g.faces.size())
                drawn = DrawStagePass(c, g, pass, shader, false, depthLaid, FaceSet::Alone);
            bool laid = depthLaid;
            for (size_t i = 0; i < pass.size(); ++i) {
                single.assign(1, FirstOfPass(*pass[i].stage, pass[i].image));
                const int met = DrawStagePass(c, g, single, nullptr, false, laid, FaceSet::MayTie);
                if (i == 0) drawn += met;
                if (met == 0) break;
                laid = laid || LaysDepth(*pass[i].stage);
            }
        } else {
            drawn = DrawStagePass(c, g, pass, nullptr, leaveOutUnlit, depthLaid, FaceSet::All);
        }
        if (drawn == 0) break;
        drewBefore = true;
        depthLaid = depthLaid || (!leaveOutUnlit && LaysDepth(st));
        k += pass.size();
    }
}

void DrawPlainGroup(PassContext& c, const FaceGroup& g) {
    gfx::Device* d = c.d;
    d->SetTexture(0, SurfaceTexture(c.l, g.textureKey));
    d->SetRenderState(gfx::RsSrcBlend, gfx::BlendOne);
    d->SetRenderState(gfx::RsDestBlend, gfx::BlendZero);
    d->SetRenderState(gfx::RsZFunc, gfx::CmpLessEqual);
    d->SetRenderState(gfx::RsZWriteEnable, 1);
    d->SetRenderState(gfx::RsCullMode, gfx::CullNone);
    d->SetRenderState(gfx::RsAlphaTestEnable, 0);
    // Faces whose texture failed to load are not drawn.
    if (g.textureKey < 0) return;
    int mode = 0;
    gfx::BaseTexture* lightmap = nullptr;
    bool first = true;
    // Opaque, with depth writes: the faces that share their lightmap are drawn together.
    for (int32_t f : g.byLightmap) {
        if (!c.visible[size_t(f)]) continue;
        const FaceDrawRecord& face = c.l.faces[size_t(f)];
        const int want = face.type == FaceMesh ? 1 : 0;
        gfx::BaseTexture* lm = LightmapOf(c.l, face, c.buffers);
        if (want != mode) {
            c.drawer.Flush();
            SetLevelStageMode(d, want);
            mode = want;
        }
        if (first || lm != lightmap) {
            c.drawer.Flush();
            d->SetTexture(1, lm);
            lightmap = lm;
            first = false;
        }
        c.drawer.Add(f, nullptr);
    }
    c.drawer.Flush();
    if (mode != 0) SetLevelStageMode(d, 0);
}

std::vector<uint8_t>& VisibleScratch() {
    static std::vector<uint8_t> flags;
    return flags;
}

void DrawLevel(gfx::Device* d) {
    WorldModuleState& s = State();
    const LevelData* l = s.level.get();
    if (!l || !(l->flags & LevelReady) || l->VertexCount() < 1) return;
    CoreData* core = s.core;

    gfx::Matrix view{};
    d->GetTransform(gfx::TsView, &view);
    const ViewerPlane plane = ComputeViewPlanes(view.m);
    const bool mirrorPass = core && core->stencilModes[0] == 2 && core->passIndex == 1;
    const Vec3 viewer =
        mirrorPass ? Vec3{core->stencilPassValues[0], core->stencilPassValues[1], core->stencilPassValues[2]}
                   : ReadCamera(s.services, s.viewerCamera);
    std::vector<uint8_t>& visible = VisibleScratch();
    ComputeVisibleFaces(*l, WorldToFile(viewer.x, viewer.y, viewer.z), plane, &visible);

    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(LevelVertexFvf);
    SetLevelStageMode(d, 0);

    // Buffers for this device (face by face as well, for the white lightmap they hold).
    if (!s.draw || s.draw->device != d) {
        s.draw.reset();
        s.draw.reset(MakeDrawBuffers(*l, d).release());
    }
    FaceDrawer drawer(d, *l, s.draw.get(), s.batchDraws, core);
    PassContext c{d, *l, visible, drawer, s, s.draw.get(), mirrorPass, viewer};
    c.mergeStages = MergesStages(d);
    const uint32_t ms = os::Milliseconds();
    c.coords.seconds = double(ms) / 1000.0;
    c.coords.seconds100 = double(ms % 100000u) / 1000.0;

    for (size_t i = l->groups.size(); i-- > 0;) {
        const FaceGroup& g = l->groups[i];
        if (g.textureKey <= -2)
            DrawScriptedGroup(c, g);
        else
            DrawPlainGroup(c, g);
    }
    drawer.Flush();

    for (uint32_t stage : {1u, 2u}) d->SetTextureStageState(stage, gfx::TssColorOp, gfx::TopDisable);
    // Nothing of the level stays bound to the device.
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    d->SetStreamSource(0, nullptr, 0, 0);
    d->SetIndices(nullptr);
}

}  // namespace

ViewerPlane ComputeViewPlanes(const float v[4][4]) {
    return {v[0][2] + v[0][3], v[1][2] + v[1][3], v[2][2] + v[2][3], v[3][2] + v[3][3]};
}

bool IsBoxBehindViewer(const ViewerPlane& p, const Point3& fileMins, const Point3& fileMaxs) {
    const Point3 lo = FileToWorld(fileMins.x, fileMins.y, fileMins.z);
    const Point3 hi = FileToWorld(fileMaxs.x, fileMaxs.y, fileMaxs.z);
    for (int k = 0; k < 8; ++k) {
        const float x = k & 1 ? hi.x : lo.x, y = k & 2 ? hi.y : lo.y, z = k & 4 ? hi.z : lo.z;
        if (p.a * x + p.b * y + p.c * z + p.d > 0) return false;
    }
    return true;
}

int FindLevelLeaf(const LevelData& l, const Point3& p) {
    // The tree was checked at load: children inside their tables, no node reached twice.
    int32_t index = 0;
    for (size_t steps = 0; steps <= l.nodes.size(); ++steps) {
        const IbspNode& n = l.nodes[size_t(index)];
        const IbspPlane& q = l.planes[size_t(n.plane)];
        const float side = q.normal[0] * p.x + q.normal[1] * p.y + q.normal[2] * p.z - q.distance;
        const int32_t child = side >= 0 ? n.front : n.back;
        if (child < 0) return int(-(int64_t(child) + 1));
        index = child;
    }
    return 0;
}

void ComputeVisibleFaces(const LevelData& l, const Point3& p, const ViewerPlane& plane,
                         std::vector<uint8_t>* out) {
    std::vector<uint8_t>& flags = *out;
    flags.assign(l.faces.size(), 0);
    if (l.leaves.empty() || l.nodes.empty()) return;
    const int32_t cluster = l.leaves[size_t(FindLevelLeaf(l, p))].cluster;
    if (cluster < 0) {
        std::fill(flags.begin(), flags.end(), uint8_t(1));
        return;
    }
    const uint8_t* row =
        l.visibilityPresent ? l.visibility.data() + 8 + size_t(cluster) * size_t(l.bytesPerCluster) : nullptr;
    for (const IbspLeaf& leaf : l.leaves) {
        if (row) {
            // A leaf outside every cluster is seen from none (its bit would lie before the row).
            const int32_t c = leaf.cluster;
            if (c < 0 || !((row[c >> 3] >> (c & 7)) & 1)) continue;
        }
        if (IsBoxBehindViewer(plane, Point3{float(leaf.mins[0]), float(leaf.mins[1]), float(leaf.mins[2])},
                              Point3{float(leaf.maxs[0]), float(leaf.maxs[1]), float(leaf.maxs[2])}))
            continue;
        for (int32_t i = 0; i < leaf.leafFaceCount; ++i) {
            const int32_t f = l.leafFaces[size_t(leaf.firstLeafFace + i)];
            if (flags[size_t(f)]) continue;
            const FaceDrawRecord& face = l.faces[size_t(f)];
            const ShaderScript* script =
                face.scriptIndex >= 0 && size_t(face.scriptIndex) < l.scripts.scripts.size()
                    ? &l.scripts.scripts[size_t(face.scriptIndex)]
                    : nullptr;
            if (script && script->sky) continue;
            if (face.type == FacePatch) {
                const IbspFace& ff = l.fileFaces[size_t(f)];
                const float* lo = ff.lightmapVectors[0];
                const float* hi = ff.lightmapVectors[1];
                if (!IsBoxBehindViewer(plane, {lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}))
                    flags[size_t(f)] = 1;
            } else if (face.type == FacePolygon) {
                const int32_t mode = script ? script->cull : 3;
                if (mode == 1) {
                    flags[size_t(f)] = 1;
                } else if (face.vertexCount >= 1) {
                    const float* v = l.fileVertices[size_t(face.firstVertex)].position;
                    const float dist = (p.x - v[0]) * face.normal[0] + (p.y - v[1]) * face.normal[1] +
                                       (p.z - v[2]) * face.normal[2];
                    if (mode == 2)
                        flags[size_t(f)] = dist <= 0;
                    else if (mode == 3)
                        flags[size_t(f)] = dist >= 0;
                    else
                        flags[size_t(f)] = 1;
                }
            } else {
                flags[size_t(f)] = 1;
            }
        }
    }
}

void PrepareLevelDraw() {
    WorldModuleState& s = State();
    s.draw.reset();
    gfx::Device* d = CurrentDevice();
    if (d && s.level && s.level->VertexCount() >= 1) s.draw.reset(MakeDrawBuffers(*s.level, d).release());
}

void RenderWorld() {
    WorldModuleState& s = State();
    gfx::Device* d = CurrentDevice();
    // Without a level to draw the device's state is left as the other modules set it.
    if (!d || !s.level || !(s.level->flags & LevelReady) || s.level->VertexCount() < 1) return;
    const math::Matrix identity = math::Identity();
    gfx::Matrix world;
    std::memcpy(world.m, identity.m, sizeof world.m);
    d->SetTransform(gfx::TsWorld, &world);
    BeginLevelRenderStates(d);
    DrawLevel(d);
    EndLevelRenderStates(d);
}

}  // namespace korvo::level
