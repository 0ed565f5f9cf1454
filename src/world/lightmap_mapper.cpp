// The light-mapper's build: the lights of each added mesh found through the universe's portals,
// every triangle's lumel block lit with distance falloff, quantised and shadowed, the blocks packed
// into atlas pages, and the meshes given their page as texture stage 0. Entries whose object, limb
// or universe went before the build are passed over without being read.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/core_data.h"
#include "core/errors.h"
#include "objects/collision/collision_internal.h"
#include "objects/mesh/mesh_builders_internal.h"
#include "objects/mesh/mesh_ops_internal.h"
#include "objects/mesh/mesh_roundtrip_internal.h"
#include "world/lightmap_internal.h"

namespace korvo::world {

// The mapper is a function-local static, made on the first call; every caller shares its queued
// lights and entries and the working fields a build leaves behind.
CLightMapper& LightMapper() {
    static CLightMapper mapper;
    return mapper;
}

namespace {

void Progress(int32_t code) {
    if (CoreData* core = objects::Module().core) core->progressCode = code;
}

// Vertex layout 530: position, normal, texture set 0, texture set 1.
constexpr size_t Set1Offset = 32;
// Position 12 bytes, normal 12 and set 0 8 put set 1 at 32; its own 8 bytes end the vertex at 40.
// PrepareMesh turns away a mesh with any other stride, because the helpers below address vertices
// by these constants alone.
constexpr size_t Stride = 40;

Vec3 Position(const uint8_t* vertices, uint32_t n) {
    Vec3 p;
    std::memcpy(&p, vertices + size_t(n) * Stride, sizeof p);
    return p;
}
void SetSet1(uint8_t* vertices, uint32_t n, float u, float v) {
    const float uv[2] = {u, v};
    std::memcpy(vertices + size_t(n) * Stride + Set1Offset, uv, sizeof uv);
}
void GetSet1(const uint8_t* vertices, uint32_t n, float* u, float* v) {
    float uv[2];
    std::memcpy(uv, vertices + size_t(n) * Stride + Set1Offset, sizeof uv);
    *u = uv[0];
    *v = uv[1];
}

// False when all three points lie more than 0.01 behind one plane of the set.
bool TriangleInSet(const PlaneSet& s, Vec3 a, Vec3 b, Vec3 c) {
    for (const math::Plane& p : s)
        if (math::DotCoord(p, a) < -0.01f && math::DotCoord(p, b) < -0.01f && math::DotCoord(p, c) < -0.01f)
            return false;
    // The test is generous: a triangle outside the set but not wholly behind a single plane still
    // passes. LightTriangle uses it only to skip work early, and tests lumels one by one for
    // shadow-casting lights.
    return true;
}

// In front of the set's four side planes.
bool PointInSides(const PlaneSet& s, Vec3 p) {
    // The loop starts at 2, so planes 0 and 1 are not tested here, although TriangleInSet goes
    // through the whole set.
    for (int i = 2; i < 6; ++i)
        if (math::DotCoord(s[size_t(i)], p) < 0) return false;
    return true;
}

Matrix PlacedLimbMatrix(ObjectRecord* placed, FrameRecord* limb) {
    // The object's own matrix is refreshed first, so that the limb's matrix is asked for with the
    // current placement in force.
    objects::UpdateObjectWorldMatrix(placed);
    return objects::LimbWorldMatrix(placed, limb);
}

}  // namespace

// The light one lumel takes from one point light: nothing at the light itself or beyond its
// range, else (cos + 1) times the linear falloff.
float LumelIntensity(float cosine, float distance, float range) {
    // The negated comparisons also turn away NaN, which would otherwise spread into the lumel
    // sums.
    if (!(distance <= range) || !(distance > 0)) return 0;
    const float atten = 1 - distance / range;
    // With cosine 0.5, distance 25 and range 100, atten is 0.75 and the result 0.375 + 0.75 =
    // 1.125. Intensities can thus pass 1, up to just under 2; LightTriangle clamps the final sum.
    return cosine * atten + atten;
}

// ---- Adding ---------------------------------------------------------------------------------------

bool CLightMapper::HasMesh(const MeshRecord* m) const {
    for (const LightMapEntry& e : entries)
        if (e.mesh == m) return true;
    return false;
}

void CLightMapper::AddObject(int32_t n) {
    if (!objects::ObjectExistsSilently(n)) return;
    ObjectRecord* object = objects::ObjectTable[n];
    // An instance bakes with its own placement: its source stays where it is.
    ObjectRecord* source = object->instanceOf ? object->instanceOf : object;
    for (int32_t i = 0; source->limbs && i < source->limbCount; ++i) {
        FrameRecord* f = source->limbs[i];
        // One mesh gets one entry. When two instances share a source, the second finds the meshes
        // already queued, and they are baked with the placement of the object added first.
        if (!f || !f->mesh || HasMesh(f->mesh)) continue;
        // Both records are kept: the object supplies the world placement, the source owns the limb
        // list that EntryAlive checks and PlaceMesh reports as changed.
        entries.push_back({f, f->mesh, object, source, n, i, 0, {-1, -1}});
    }
}

void CLightMapper::AddLimb(int32_t n, int32_t limb) {
    if (!objects::ObjectExistsSilently(n)) return;
    ObjectRecord* object = objects::ObjectTable[n];
    // Unlike AddObject, this reads the object's own limb list and does not follow instanceOf. A
    // number outside the list adds nothing.
    if (limb < 0 || !object->limbs || limb >= object->limbCount) return;
    FrameRecord* f = object->limbs[limb];
    if (!f || !f->mesh || HasMesh(f->mesh)) return;
    entries.push_back({f, f->mesh, object, object, n, limb, 0, {-1, -1}});
}

void CLightMapper::AddUniverse(CUniverse* u) {
    Progress(10001);
    if (!u) return;
    Progress(10002);
    std::vector<MeshRecord*> meshes;
    u->CollectCellMeshes(&meshes);
    Progress(10003);
    std::unordered_set<const MeshRecord*> seen;
    for (const LightMapEntry& e : entries) seen.insert(e.mesh);
    Progress(10004);
    for (MeshRecord* m : meshes) {
        // The insert both tests and records the mesh. Since the set was seeded from the queue,
        // duplicates within the cells and meshes queued earlier are dropped without a HasMesh scan
        // for each one.
        if (!m || !seen.insert(m).second) continue;
        LightMapEntry e;
        e.mesh = m;
        // The serial ties the entry to this universe, so EntryAlive rejects it once another has
        // taken its place. No limb is set, and that is what marks a universe mesh in EntryAlive,
        // Build and PlaceMesh.
        e.universeSerial = u->serial;
        entries.push_back(e);
    }
    for (int32_t code = 10005; code <= 10009; ++code) Progress(code);
}

void CLightMapper::AddLight(float x, float y, float z, float range, float red, float green, float blue,
                            float brightness, bool shadows) {
    LightMapLight l;
    l.position = {x, y, z};
    l.range = range;
    // Brightness is a percentage, multiplied into the colour here: red 200 at brightness 50 is
    // kept as 100.
    l.brightness = brightness / 100.0f;
    l.r = red * l.brightness;
    l.g = green * l.brightness;
    l.b = blue * l.brightness;
    l.castsShadows = shadows ? 1 : 0;
    lights.push_back(l);
}

// Build empties the entries itself but leaves the lights, so a later build reuses them unless this
// is called in between.
void CLightMapper::Clear() {
    lights.clear();
    entries.clear();
}

// Entries hold raw pointers that may dangle by the time of the build. The checks go from the
// number through the live table down to the limb, and nothing is read through a stored pointer
// before that pointer has been found in a live list.
bool CLightMapper::EntryAlive(const LightMapEntry& e) const {
    if (!e.limb) {
        const CUniverse* u = CurrentUniverse();
        return u && u->serial == e.universeSerial && u->Owns(e.mesh);
    }
    // Only pointers are compared until the object is known to be the one that was added.
    if (e.objectNumber <= 0 || e.objectNumber >= objects::ObjectTableSize || !objects::ObjectTable)
        return false;
    ObjectRecord* object = objects::ObjectTable[e.objectNumber];
    if (!object || object != e.object) return false;
    ObjectRecord* source = object->instanceOf ? object->instanceOf : object;
    if (source != e.source || !source->limbs || e.limbIndex < 0 || e.limbIndex >= source->limbCount)
        return false;
    // The order of the two tests matters: the limb is read only after its pointer has been found
    // in the source's list. A limb that has been given another mesh fails as well.
    return source->limbs[e.limbIndex] == e.limb && e.limb->mesh == e.mesh;
}

// ---- Per triangle ---------------------------------------------------------------------------------

bool CLightMapper::PrepareMesh(MeshRecord* m) {
    if (!m) return false;
    // Texture set 1 differs from triangle to triangle, so triangles cannot share vertices. From
    // here on triangle j owns vertices 3j to 3j + 2.
    if (m->indices) objects::ExpandIndexedMesh(m);
    if (m->fvf != LightMapFvf && !objects::ConvertMeshFVF(m, LightMapFvf)) return false;
    if (m->fvf != LightMapFvf || m->vertexSize != Stride || m->indices) {
        // The container gives an indexed list back: one vertex a corner again.
        if (m->indices) objects::ExpandIndexedMesh(m);
        if (m->vertexSize != Stride || m->indices) return false;
    }
    objects::GenerateMeshNormals(m);
    std::fill(lumelColours.begin(), lumelColours.end(), 0u);
    const uint32_t count = m->vertexCount / 3;
    blocks.clear();
    blocks.resize(count);
    // A null pointer means no block for that triangle, and the page passes over it.
    // StoreTriangleBlock fills the pointers in as triangles are lit.
    blockPointers.assign(count, nullptr);
    shadowFlags.assign(count, 0);
    return true;
}

void CLightMapper::SetupTriangle(MeshRecord* m, uint32_t j) {
    const Vec3 p0 = Position(m->vertices, 3 * j), p1 = Position(m->vertices, 3 * j + 1),
               p2 = Position(m->vertices, 3 * j + 2);
    firstCorner = p0;
    // The normal comes from the order of the corners, not from the vertex normals. A triangle
    // without area has a zero cross product, which LightTriangle checks for before lighting.
    normal = math::Normalize(math::Cross(p1 - p0, p2 - p0));
    const float ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    // The triangle is flattened along the axis its normal points along most, which keeps the flat
    // outline wide. A normal of (0.9, 0.1, 0.4) gives axis 1, so u is y and v is z.
    axis = ax > ay && ax > az ? 1 : ay > ax && ay > az ? 2 : 3;
    for (uint32_t k = 0; k < 3; ++k) {
        const Vec3 p = Position(m->vertices, 3 * j + k);
        const float u = axis == 1 ? p.y : p.x;
        const float v = axis == 3 ? p.y : p.z;
        // Set 1 holds plain world coordinates for now; NormaliseLumelCoordinates reads them back
        // and replaces them with values from 0 to 1.
        SetSet1(m->vertices, 3 * j + k, u, v);
    }
}

void CLightMapper::NormaliseLumelCoordinates(MeshRecord* m, uint32_t j) {
    float u[3], v[3];
    for (uint32_t k = 0; k < 3; ++k) GetSet1(m->vertices, 3 * j + k, &u[k], &v[k]);
    // The ranges stay in the mapper because ComputeLumelPlane needs them after the vertices have
    // been rescaled. Corners with u of 2, 6 and 4 give uMin 2 and uSize 4, and are stored as 0, 1
    // and 0.5.
    uMin = std::min({u[0], u[1], u[2]});
    uMax = std::max({u[0], u[1], u[2]});
    vMin = std::min({v[0], v[1], v[2]});
    vMax = std::max({v[0], v[1], v[2]});
    uSize = uMax - uMin;
    vSize = vMax - vMin;
    // A triangle without extent along an axis maps that axis to 0 rather than divide by nothing.
    for (uint32_t k = 0; k < 3; ++k)
        SetSet1(m->vertices, 3 * j + k, uSize > 0 ? (u[k] - uMin) / uSize : 0,
                vSize > 0 ? (v[k] - vMin) / vSize : 0);
}

void CLightMapper::ComputeLumelPlane() {
    planeD = -math::Dot(normal, firstCorner);
    const Vec3 n = normal;
    const float d = planeD;
    // Solves the plane equation normal . p + planeD = 0 for the coordinate that was dropped, which
    // lifts a flat (u, v) back onto the triangle's plane. The axis cases must match the choice of
    // u and v in SetupTriangle.
    auto solve = [&](float u, float v) -> Vec3 {
        switch (axis) {
            case 1:
                return {-(d + n.z * v + n.y * u) / n.x, u, v};
            case 2:
                return {u, -(d + n.z * v + n.x * u) / n.y, v};
            default:
                return {u, v, -(d + n.y * v + n.x * u) / n.z};
        }
    };
    // These describe the triangle's bounding rectangle on its plane: origin + edge1 * u + edge2 *
    // v, with u and v from 0 to 1. Parts of the rectangle lie outside the triangle and are lit all
    // the same.
    origin = solve(uMin, vMin);
    edge1 = solve(uMax, vMin) - origin;
    edge2 = solve(uMin, vMax) - origin;
}

uint8_t CLightMapper::LightTriangle() {
    uint8_t flag = 0;
    const int32_t w = width, h = height;
    // Light is summed in floats and clamped once at the end, so several bright lights can add up
    // past 255 without wrapping.
    std::vector<float> sr(size_t(w) * size_t(h), 0.0f), sg(sr.size(), 0.0f), sb(sr.size(), 0.0f);
    // A triangle without a normal (no area) takes no light.
    const bool lit = math::LengthSq(normal) > 0;
    for (size_t k = 0; lit && k < meshLights.size(); ++k) {
        const LightMapLight& L = *meshLights[k];
        const std::vector<PlaneSet>& run = frustums[k];
        const std::vector<MeshRecord*>& blockers = casters[k];
        const Vec3 a = triangle[0], b = triangle[1], c = triangle[2];
        // An empty run means that the light was accepted without portal plane sets, so there is no
        // clipping to do. Otherwise the triangle has to pass at least one of the sets.
        if (!run.empty()) {
            bool any = false;
            for (const PlaneSet& s : run) any = any || TriangleInSet(s, a, b, c);
            if (!any) continue;
        }
        const float nearest = std::min(
            {math::Length(L.position - a), math::Length(L.position - b), math::Length(L.position - c)});
        if (nearest > L.range) continue;
        // Only lights in front of the triangle count. A light 10 units out along the normal gives
        // -10 and passes; one in the plane or behind it is skipped.
        if (!(math::Dot(normal, firstCorner - L.position) < -0.01f)) continue;
        for (int32_t s = 0; s < w; ++s)
            for (int32_t t = 0; t < h; ++t) {
                // The block keeps a border of one lumel. At width 8, s = 1 gives u = 0, s = 7
                // gives u = 1 and s = 0 lies just outside at -1/6. CLightMapPage::SetTriangleUVs
                // insets its coordinates by the same amount, so the two formulas must change
                // together.
                const float u = float(s - 1) / float(w - 2), v = float(t - 1) / float(h - 2);
                const Vec3 P = origin + edge1 * u + edge2 * v;
                lumelPositions[size_t(s) * LightMapMaxSize + size_t(t)] = P;
                // The portal test uses a second point, spread over the rectangle without the
                // border, so that it stays within the rectangle where P may lie slightly outside.
                const Vec3 P2 = origin + edge1 * (float(s) / float(w)) + edge2 * (float(t) / float(h));
                if (L.castsShadows) {
                    if (!run.empty()) {
                        bool inside = false;
                        for (const PlaneSet& f : run) inside = inside || PointInSides(f, P2);
                        if (!inside) {
                            // The flag records that some lumel lost light to a portal edge or a
                            // caster. CLightMapPage::PlaceMesh then gives the block a cell of its
                            // own without looking for an equal one.
                            flag = 1;
                            continue;
                        }
                    }
                    bool blocked = false;
                    for (MeshRecord* m : blockers)
                        if (m && SegmentHitsMesh(m, L.position, P)) {
                            blocked = true;
                            break;
                        }
                    if (blocked) {
                        flag = 1;
                        continue;
                    }
                }
                const Vec3 D = L.position - P;
                const float dist = math::Length(D);
                const float cosine = dist > 0 ? math::Dot(normal, D) / dist : 0;
                const float intensity = LumelIntensity(cosine, dist, L.range);
                float add[3] = {intensity * L.r, intensity * L.g, intensity * L.b};
                // Each light's share is rounded down to a step before it is summed: at quality 16,
                // 100.7 becomes 96. Quality 0 keeps the fractions, while quality 1 still cuts them
                // off.
                if (quality >= 1)
                    for (float& x : add) x = float((int32_t(x) / quality) * quality);
                // Blocks are stored row by row, s across and t down, the layout the page copies
                // into its texture. lumelPositions uses another order, with a fixed stride of
                // LightMapMaxSize.
                const size_t i = size_t(s) + size_t(t) * size_t(w);
                sr[i] += add[0];
                sg[i] += add[1];
                sb[i] += add[2];
            }
    }
    for (int32_t t = 0; t < h; ++t)
        for (int32_t s = 0; s < w; ++s) {
            const size_t i = size_t(s) + size_t(t) * size_t(w);
            auto channel = [](float x) { return uint32_t(std::clamp(x, 0.0f, 255.0f)); };
            lumelColours[i] = 0xFF000000u | channel(sr[i]) << 16 | channel(sg[i]) << 8 | channel(sb[i]);
        }
    return flag;
}

void CLightMapper::StoreTriangleBlock(uint32_t j, uint8_t flag) {
    if (j >= blocks.size()) return;
    const size_t n = size_t(width) * size_t(height);
    blocks[j] = std::make_unique<uint32_t[]>(n);
    // lumelColours is a scratch buffer sized for the largest block and overwritten by the next
    // triangle, so only the first width * height values are copied out.
    std::copy(lumelColours.begin(), lumelColours.begin() + ptrdiff_t(n), blocks[j].get());
    blockPointers[j] = blocks[j].get();
    shadowFlags[j] = flag;
}

// Returns 0 when the build may move on, 1 when the page was full and a new one was begun, so that
// the mesh has to be baked again, and -1 when there is no usable page.
int CLightMapper::PlaceMesh(const LightMapEntry& e) {
    MeshRecord* m = e.mesh;
    if (page && !page->PlaceMesh(m, blockPointers.data(), shadowFlags.data(), m->vertexCount / 3)) {
        // The full page is finished, and so compressed and saved, before it is replaced. Meshes
        // already on it hold their own references to its texture.
        page->Finish();
        page = std::make_unique<CLightMapPage>();
        page->folder = folder;
        if (gfx::Failed(page->Begin(width, height, &fileCounter))) return -1;
        return 1;
    }
    if (!page || !page->LightMapTexture()) return -1;
    if (!objects::EnsureMeshTextureSlots(m, 1) || m->textureCount < 2) return 0;
    objects::TextureSlot& base = m->textures[0];
    objects::TextureSlot& second = m->textures[1];
    // Slot 1 takes slot 0 whole, its owned texture with it.
    second.CopyFrom(base);
    // The copy above has to come first: slot 1 needs the owned texture before slot 0 gives up its
    // reference.
    if (base.ownedTexture) base.ownedTexture->Release();
    base.ownedTexture = nullptr;
    second.stage = 1;
    second.colourOp = gfx::TopModulate;
    second.colourArg1 = gfx::TaTexture;
    second.colourArg2 = gfx::TaCurrent;
    second.texCoordMode = 10;
    // Slot 0 is the page: no image of its own, and a reference to the page texture that goes with
    // the slot.
    gfx::Texture* t = page->LightMapTexture();
    t->AddRef();
    base.ownedTexture = t;
    base.texture = t;
    base.imageNumber = 0;
    objects::CopyName(base.fileName, page->FileName());
    base.stage = 0;
    // Stage 0 adds the lightmap to the diffuse colour, and stage 1 multiplies that sum by the
    // mesh's former base image.
    base.colourOp = gfx::TopAdd;
    base.colourArg1 = gfx::TaTexture;
    base.colourArg2 = gfx::TaDiffuse;
    base.addressU = base.addressV = gfx::AddrClamp;
    base.magFilter = base.minFilter = gfx::TexfLinear;
    // The page texture is created with a single level, so there are no mipmaps to filter between.
    base.mipFilter = gfx::TexfNone;
    base.texCoordMode = 11;
    m->verticesChanged = 1;
    if (!e.limb) {
        if (CUniverse* u = CurrentUniverse()) u->PoolMesh(m, false);
    } else {
        // The object's meshes are placed again with the next frame's changes.
        objects::ObjectManager.RequestObjectRepool(e.source);
        objects::ObjectManager.MarkObjectChanged(e.source);
    }
    return 0;
}

// ---- The build ------------------------------------------------------------------------------------

uint8_t CLightMapper::LightMeshTriangle(MeshRecord* m, uint32_t j) {
    // The order is fixed: the normal and axis come first, then the u and v ranges, then the plane
    // that needs both, and last the lighting that walks it.
    SetupTriangle(m, j);
    for (uint32_t k = 0; k < 3; ++k) triangle[k] = Position(m->vertices, 3 * j + k);
    NormaliseLumelCoordinates(m, j);
    ComputeLumelPlane();
    return LightTriangle();
}

// Places the lights in areas, opens a page, then takes the entries in turn: gather the lights and
// casters that matter, prepare the mesh, light its triangles, place the blocks. Returns 0 when
// page textures cannot be made, otherwise 1. The size and quality are clamped, not refused.
int32_t CLightMapper::Build(int32_t size, int32_t q, const char* outputFolder) {
    folder = outputFolder ? outputFolder : "";
    width = height = std::clamp(size, LightMapMinSize, LightMapMaxSize);
    quality = std::clamp(q, 0, 255);
    lastError.clear();
    Progress(10011);
    fileCounter = 0;
    lumelPositions.assign(size_t(LightMapMaxSize) * LightMapMaxSize, Vec3{});
    lumelColours.assign(size_t(LightMapMaxSize) * LightMapMaxSize, 0u);
    CUniverse* universe = CurrentUniverse();
    if (universe)
        for (size_t i = 0; i < lights.size(); ++i) {
            Progress(10021 + int32_t(i));
            LightMapLight& L = lights[i];
            // Areas are numbered from 1 here, and 0 means that the light lies in no area. The
            // first area whose box touches the light's position wins.
            L.area = 0;
            for (size_t j = 0; j < universe->areas.size(); ++j)
                if (BoxesTouch(L.position, L.position, universe->areas[j]->boxMin,
                               universe->areas[j]->boxMax)) {
                    L.area = int32_t(j) + 1;
                    break;
                }
        }
    Progress(11000);
    page = std::make_unique<CLightMapPage>();
    page->folder = folder;
    // A page without textures takes no block: nothing is changed and the build stops here.
    if (gfx::Failed(page->Begin(width, height, &fileCounter))) {
        page.reset();
        lastError = "Unable to create lightmap textures in 3D object library";
        ShowRuntimeErrorMessage(lastError.c_str());
        return 0;
    }
    bool retryAllowed = true;
    for (size_t h = 0; h < entries.size(); ++h) {
        Progress(11001 + int32_t(h));
        const LightMapEntry e = entries[h];
        if (!EntryAlive(e)) continue;
        MeshRecord* m = e.mesh;
        if (m->drawPrimitiveCount == 0) continue;
        // meshLights, frustums and casters run in parallel: index k in each belongs to the same
        // light, so they are cleared and filled together.
        meshLights.clear();
        frustums.clear();
        casters.clear();
        // The mesh's place in the world: limb meshes are baked where their object puts them.
        const bool placed = !m->inWorldSpace && e.limb;
        const Matrix world = placed ? PlacedLimbMatrix(e.object, e.limb) : math::Identity();
        Vec3 centre = m->collision.centre, lo = m->collision.boxMin, hi = m->collision.boxMax;
        float radius = m->collision.radius;
        if (placed) {
            // A rotated box is no longer aligned with the axes, so all eight corners are
            // transformed and a new box is drawn around them.
            Vec3 wlo{1e30f, 1e30f, 1e30f}, whi{-1e30f, -1e30f, -1e30f};
            for (int k = 0; k < 8; ++k) {
                const Vec3 p = math::TransformCoord(
                    {k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z}, world);
                wlo = math::Minimize(wlo, p);
                whi = math::Maximize(whi, p);
            }
            centre = math::TransformCoord(centre, world);
            float scale = 0;
            for (int r = 0; r < 3; ++r)
                scale = std::max(scale, math::Length(Vec3{world.m[r][0], world.m[r][1], world.m[r][2]}));
            radius *= scale;
            lo = wlo;
            hi = whi;
        }
        if (universe) {
            const Vec3 half = (hi - lo) * 0.5f;
            for (const LightMapLight& L : lights) {
                // The universe's list is the output of the query below, so whatever the last light
                // left there must go first. It is copied into frustums before the next light
                // reuses it.
                universe->frustums.clear();
                const bool reached = universe->LightSeesBoxFromArea(L.area, L.position, centre, half);
                if (!(reached || !universe->frustums.empty())) continue;
                // Sphere test: a mesh 150 away with radius 40 starts at 110 and is left out for a
                // range of 100.
                if (math::Length(L.position - centre) - radius > L.range) continue;
                meshLights.push_back(&L);
                frustums.push_back(universe->frustums);
                universe->frustums.clear();
                // Anything that can stand between the light and the mesh overlaps the box around
                // both, so casters are sought there. Only meshes added with occluder code 3 are
                // kept.
                universe->CollectMeshesInBox(math::Minimize(L.position, lo), math::Maximize(L.position, hi));
                std::vector<MeshRecord*> run;
                for (MeshRecord* c : universe->boxMeshes)
                    if (c->occluderCode == 3) run.push_back(c);
                casters.push_back(std::move(run));
            }
        }
        if (!PrepareMesh(m)) continue;
        // Lighting works in world space, so the vertices are moved there for the bake and moved
        // back below. Without the way back, a mesh baked again after a full page would be
        // transformed twice.
        if (placed) CUniverse::TransformMeshVertices(m, 0, m->vertexCount, world);
        for (uint32_t j = 0; j < m->vertexCount / 3; ++j) StoreTriangleBlock(j, LightMeshTriangle(m, j));
        frustums.clear();
        casters.clear();
        if (placed) {
            Matrix inverse;
            if (math::Inverse(&inverse, nullptr, world))
                CUniverse::TransformMeshVertices(m, 0, m->vertexCount, inverse);
        }
        const int placedResult = PlaceMesh(e);
        blocks.clear();
        blockPointers.clear();
        shadowFlags.clear();
        if (placedResult < 0) {
            lastError = "Unable to create lightmap textures in 3D object library";
            ShowRuntimeErrorMessage(lastError.c_str());
            page.reset();
            entries.clear();
            return 0;
        }
        // The mesh is baked again from the start because the full page may already have written
        // atlas coordinates into part of it. The decrement cancels the loop's increment, also for
        // h = 0, where the unsigned value wraps and comes back. A mesh that overflows the fresh
        // page too is not retried, so the loop ends.
        if (placedResult == 1 && retryAllowed) {
            retryAllowed = false;
            --h;
            continue;
        }
        if (placedResult == 0) retryAllowed = true;
    }
    Progress(19001);
    // The last page is usually only partly full and still has to be compressed and saved before it
    // is let go.
    page->Finish();
    page.reset();
    Progress(19002);
    entries.clear();
    return 1;
}

}  // namespace korvo::world
