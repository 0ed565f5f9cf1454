// Set-up for the object drawing suites: a hidden window with a device and a depth-stencil buffer
// (optionally behind a counting wrapper), the core record pointing at its back buffer, the image,
// vector, camera and object modules brought up on it with their link-table entries, so that
// Sync draws every camera pass through the object hooks; helpers that build coloured and textured
// meshes and objects, run frames and read pixels where world points land. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "camera/camera.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "core/sync.h"
#include "counting_device.h"
#include "image/image.h"
#include "model_builder.h"
#include "objects/drawing/draw_internal.h"
#include "objects/objects.h"
#include "objects/objects_internal.h"
#include "support/device_fixture.h"
#include "vectors/vectors.h"

namespace korvo::objects::test {

using math::Vec3;

constexpr uint32_t Background = 0xFF204060u;
constexpr uint32_t FvfColoured = gfx::FvfXyz | gfx::FvfDiffuse;

inline int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }
// Red, green and blue each within `tolerance` (the padding byte is not compared).
inline ::testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance) {
    for (int shift : {16, 8, 0}) {
        if (std::abs(Channel(got, shift) - Channel(want, shift)) <= tolerance) continue;
        char text[80];
        std::snprintf(text, sizeof text, "%06X is not %06X within %d", got & 0xFFFFFFu, want & 0xFFFFFFu,
                      tolerance);
        return ::testing::AssertionFailure() << text;
    }
    return ::testing::AssertionSuccess();
}

// A quad of half sizes (w, h) in the object's z = 0 plane, facing -z (clockwise seen from the
// camera), one colour, unlit, indexed.
inline MeshRecord* ColouredQuad(float w, float h, uint32_t colour) {
    auto* m = new MeshRecord;
    m->fvf = FvfColoured;
    m->vertexSize = 16;
    m->vertexCount = m->drawVertexCount = 4;
    m->vertices = AllocateArray<uint8_t>(64);
    const float corners[4][2] = {{-w, -h}, {-w, h}, {w, h}, {w, -h}};
    for (int v = 0; v < 4; ++v) {
        const float p[3] = {corners[v][0], corners[v][1], 0};
        std::memcpy(m->vertices + v * 16, p, 12);
        std::memcpy(m->vertices + v * 16 + 12, &colour, 4);
    }
    m->indexCount = 6;
    m->indices = AllocateArray<uint16_t>(6);
    const uint16_t i[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(m->indices, i, sizeof i);
    m->drawPrimitiveCount = 2;
    m->lighting = 0;
    return m;
}

// A closed box from lo to hi (in the object's space), its faces wound clockwise seen from
// outside: positions only (the shape of a hand-made shadow volume), or with a colour, unlit.
inline MeshRecord* ClosedBox(Vec3 lo, Vec3 hi, uint32_t colour = 0) {
    auto* m = new MeshRecord;
    m->fvf = colour ? FvfColoured : uint32_t(gfx::FvfXyz);
    m->vertexSize = colour ? 16 : 12;
    m->vertexCount = m->drawVertexCount = 8;
    m->vertices = AllocateArray<uint8_t>(8 * m->vertexSize);
    for (int v = 0; v < 8; ++v) {
        const float p[3] = {v & 1 ? hi.x : lo.x, v & 2 ? hi.y : lo.y, v & 4 ? hi.z : lo.z};
        std::memcpy(m->vertices + v * m->vertexSize, p, 12);
        if (colour) std::memcpy(m->vertices + v * m->vertexSize + 12, &colour, 4);
    }
    // Corner v has x from bit 0, y from bit 1, z from bit 2.
    const uint16_t faces[36] = {0, 2, 3, 0, 3, 1,   // -z
                                4, 5, 7, 4, 7, 6,   // +z
                                0, 4, 6, 0, 6, 2,   // -x
                                1, 3, 7, 1, 7, 5,   // +x
                                0, 1, 5, 0, 5, 4,   // -y
                                2, 6, 7, 2, 7, 3};  // +y
    m->indexCount = 36;
    m->indices = AllocateArray<uint16_t>(36);
    std::memcpy(m->indices, faces, sizeof faces);
    m->drawPrimitiveCount = 12;
    m->lighting = 0;
    return m;
}

class DrawTest : public ::testing::Test {
  public:
    static constexpr int Width = 128, Height = 128;

    void SetUp() override { Start(false); }
    void TearDown() override { Stop(); }

    // Brings everything up; with `counting`, the modules draw through a CountingDevice.
    void Start(bool counting) {
        ASSERT_TRUE(offscreen.Make({.title = "objects draw test", .width = Width, .height = Height}));
        device = offscreen.device;
        if (counting) wrapper = std::make_unique<CountingDevice>(device);
        ResetCoreData();
        ResetSyncState();
        core = GetCoreData();
        core->allocateBlock = AllocateBlock;
        *CoreErrorRecord() = 0;
        RegisterErrorRecord(CoreErrorRecord());
        Links() = ModuleLinkTable{};
        korvo::test::LinkDevice(Drawing());
        korvo::test::PointCoreAtDevice(core, device, Width, Height);
        core->windowWidth = Width;
        core->windowHeight = Height;
        image::Constructor();
        image::SetErrorHandler(GetErrorRecord());
        image::PassCoreData(core);
        vectors::Constructor();
        vectors::PassCoreData(core);
        camera::FillLinks(Links());
        camera::Constructor();
        camera::SetErrorHandler(GetErrorRecord());
        camera::PassCoreData(core);
        camera::DisableAutoCamera();
        camera::SetCameraBackdropOn(0);
        camera::SetCameraBackdropColour(0, Background);
        SetRetainedTableSize(0);
        FillLinks(Links());
        Constructor(nullptr, nullptr, nullptr, nullptr);
        SetErrorHandler(GetErrorRecord());
        PassCoreData(core);
        SyncStatus().startupFinished = 1;
    }

    void Stop() {
        Destructor();
        SetRetainedTableSize(0);
        DrawHooks() = DrawServices{};
        camera::Destructor();
        image::Destructor();
        for (gfx::BaseTexture* t : textures) t->Release();
        textures.clear();
        Module().device = nullptr;
        korvo::test::ReleaseCoreAndLinks(core);
        wrapper.reset();
        // Nothing the modules made may keep the device alive.
        EXPECT_EQ(offscreen.Release(), 0u);
    }

    gfx::Device* Drawing() { return wrapper ? static_cast<gfx::Device*>(wrapper.get()) : device; }

    // An object of one limb carrying the mesh, finished, placed at `at`.
    ObjectRecord* Add(int n, MeshRecord* mesh, Vec3 at = {}) {
        auto* o = new ObjectRecord;
        o->rootFrame = korvo::test::MakeFrame("root", mesh);
        EXPECT_TRUE(PublishObject(n, o));
        EXPECT_TRUE(FinishNewObject(n, 1.0f));
        PositionObject(n, at.x, at.y, at.z);
        return o;
    }

    // A uniform 4 x 4 texture of one colour, released at the end of the test.
    gfx::Texture* SolidTexture(uint32_t colour) {
        gfx::Texture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, gfx::FmtA8R8G8B8, gfx::PoolManaged, &t, nullptr),
                  gfx::Ok);
        if (!t) return nullptr;
        gfx::LockedRect r{};
        if (gfx::Succeeded(t->LockRect(0, &r, nullptr, 0))) {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    std::memcpy(static_cast<uint8_t*>(r.bits) + y * r.pitch + x * 4, &colour, 4);
            t->UnlockRect(0);
        }
        textures.push_back(t);
        return t;
    }
    // One texture slot on stage 0 modulating the texture with the diffuse colour.
    static void GiveTexture(MeshRecord* m, gfx::BaseTexture* t, int32_t image = 0) {
        delete[] m->textures;
        m->textureCount = 1;
        m->textures = new TextureSlot[1];
        m->textures[0].texture = t;
        m->textures[0].imageNumber = image;
        m->textures[0].colourOp = gfx::TopModulate;
        m->textures[0].colourArg1 = gfx::TaTexture;
        m->textures[0].colourArg2 = gfx::TaDiffuse;
    }

    // One frame through the core's Sync; the back buffer afterwards.
    std::vector<uint32_t> Frame() {
        Sync();
        return korvo::test::ReadRenderTarget(device, core->backBuffer);
    }
    // The pixel where a world point lands for camera 0 (or, with `locked`, for an identity view).
    static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
        if (pixels.empty() || x < 0 || y < 0 || x >= Width || y >= Height) return 0;
        return pixels[size_t(y) * Width + size_t(x)];
    }
    static void Project(Vec3 world, int* x, int* y, bool locked = false) {
        const camera::CameraRecord* c = camera::GetCameraRecord(0);
        ASSERT_NE(c, nullptr);
        const math::Viewport v{0, 0, float(Width), float(Height), 0, 1};
        const math::Vec3 s =
            math::Project(world, v, c->projection, locked ? math::Identity() : c->view, math::Identity());
        *x = int(std::floor(s.x));
        *y = int(std::floor(s.y));
    }
    static uint32_t Seen(const std::vector<uint32_t>& pixels, Vec3 world, bool locked = false) {
        int x = -1, y = -1;
        Project(world, &x, &y, locked);
        return At(pixels, x, y);
    }

    korvo::test::OffscreenDevice offscreen;
    gfx::Device* device = nullptr;
    std::unique_ptr<CountingDevice> wrapper;
    CoreData* core = nullptr;
    std::vector<gfx::BaseTexture*> textures;
};

}  // namespace korvo::objects::test
