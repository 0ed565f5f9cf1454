// Set-up for the particle suites: a hidden window with a gfx device handed out through the link
// table, the core's own record pointing at its back buffer, the real image, vector and camera
// modules, and a fresh particle module per test, all wired into the link table so that the core's
// SyncFrame runs the camera loop with the particle hook in every pass. Helpers make images, walk
// a system's particles, read the screen back and place camera 0.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <vector>

#include "camera/camera.h"
#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "core/sync.h"
#include "image/image.h"
#include "particles/particles.h"
#include "particles/particles_internal.h"
#include "platform/gfx/gfx.h"
#include "platform/os/os.h"
#include "support/device_fixture.h"
#include "support/support.h"
#include "vectors/vectors.h"

namespace korvo::particles::test {

class ParticleTest : public ::testing::Test {
  public:
    static constexpr int ScreenW = 128, ScreenH = 128;
    static constexpr uint32_t Backdrop = 0xFF404040u;

    void SetUp() override {
        ASSERT_TRUE(offscreen.Make({.title = "particle test", .width = ScreenW, .height = ScreenH}));
        device = offscreen.device;
        Links() = ModuleLinkTable{};
        korvo::test::LinkDevice(device);
        ResetCoreData();
        core = GetCoreData();
        korvo::test::PointCoreAtDevice(core, device, ScreenW, ScreenH);
        RegisterErrorRecord(&errorRecord);
        image::Constructor();
        image::SetErrorHandler(&errorRecord);
        image::PassCoreData(core);
        vectors::Constructor();
        vectors::PassCoreData(core);
        camera::Constructor();
        camera::SetErrorHandler(&errorRecord);
        camera::PassCoreData(core);
        camera::DisableAutoCamera();
        Module() = ParticleModule{};
        Constructor();
        SetErrorHandler(&errorRecord);
        PassCoreData(core);
        camera::FillLinks(Links());
        FillLinks(Links());
        camera::SetCameraBackdropColour(0, Backdrop);
        camera::SetCameraBackdropOn(0);
        os::SeedRandom(1);
        errorRecord = 0;
    }

    void TearDown() override {
        Destructor();
        Module() = ParticleModule{};
        camera::Destructor();
        image::Destructor();
        korvo::test::ReleaseCoreAndLinks(core);
        // Nothing the modules made may keep the device alive.
        EXPECT_EQ(offscreen.Release(), 0u);
    }

    ParticleRecord& Record(int number) {
        ParticleRecord* r = Module().store.Find(number);
        EXPECT_NE(r, nullptr) << "system " << number;
        static ParticleRecord none;
        return r ? *r : none;
    }
    CSnowstorm& Storm(int number) { return static_cast<CSnowstorm&>(*Record(number).system); }

    // The live particles of a plain system in list order.
    std::vector<const ParticleNode*> Nodes(int number) {
        std::vector<const ParticleNode*> out;
        for (const ParticleNode* p = Record(number).activeList; p; p = p->next) out.push_back(p);
        return out;
    }
    int CountKind(int number, int kind) {
        int n = 0;
        for (const ParticleNode* p : Nodes(number)) n += p->kind == kind;
        return n;
    }
    // Puts one particle at the head of a plain system's list, born now, moving at `velocity`
    // (no launch speed, gravity or floor: it keeps its place and speed).
    ParticleNode* Place(int number, math::Vec3 position, math::Vec3 velocity, Colour4 colour = {1, 1, 1, 1}) {
        ParticleRecord& r = Record(number);
        ParticleNode* p = r.nodes.New();
        p->kind = KindMain;
        p->startPosition = p->position = position;
        p->startVelocity = p->velocity = velocity;
        p->colour = p->fadeColour = colour;
        p->fade = 1.0f;
        p->birthTime = r.time;
        p->next = r.activeList;
        r.activeList = p;
        ++r.liveCount;
        return p;
    }
    // A plain system that launches nothing and pulls nothing down, for particles placed by hand.
    void Still(int number) {
        SetParticleEmission(number, 0);
        SetParticleGravity(number, 0.0f);
        SetParticleFloor(number, 0);
    }

    // An image whose pixels are colour(x, y) (0xAARRGGBB).
    void MakeImage(int image, int width, int height, const std::function<uint32_t(int, int)>& colour) {
        image::MakeImage(image, width, height);
        image::LockImage(image);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t c = colour(x, y);
                image::WriteImagePixel(image, y, x, int(c >> 24), int((c >> 16) & 0xFF), int((c >> 8) & 0xFF),
                                       int(c & 0xFF));
            }
        image::UnlockImage(image);
    }

    // One frame through the core: the camera loop with the particle hook in every pass.
    void Frame() {
        SyncStatus().startupFinished = 1;
        SyncFrame();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }

    // Camera 0 at (x, y, z - distance) looking along +z.
    void LookAlongZ(float x, float y, float z, float distance) {
        camera::SetCameraRange(0, 0.01f, 1000.0f);
        camera::PositionCamera(0, x, y, z - distance);
        camera::RotateCamera(0, 0.0f, 0.0f, 0.0f);
    }
    // Camera 0 above (x, z) looking down.
    void LookDown(float x, float z, float height) {
        camera::SetCameraRange(0, 0.01f, 1000.0f);
        camera::PositionCamera(0, x, height, z);
        camera::RotateCamera(0, 90.0f, 0.0f, 0.0f);
    }

    std::vector<uint32_t> ReadScreen() { return korvo::test::ReadRenderTarget(device, core->backBuffer); }
    // Pixels that are not the backdrop.
    int DrawnPixels(const std::vector<uint32_t>& s) {
        int n = 0;
        for (uint32_t c : s) n += (c & 0xFFFFFFu) != (Backdrop & 0xFFFFFFu);
        return n;
    }
    // The screen pixel a world point lands on for camera 0.
    std::pair<int, int> ScreenOf(math::Vec3 p) {
        const camera::CameraRecord* r = camera::GetCameraRecord(0);
        const gfx::Viewport& v = r->renderViewport;
        math::Viewport mv{float(v.x), float(v.y), float(v.width), float(v.height), v.minZ, v.maxZ};
        const math::Vec3 s = math::Project(p, mv, r->projection, r->view, math::Identity());
        return {int(std::floor(s.x)), int(std::floor(s.y))};
    }
    uint32_t PixelAt(const std::vector<uint32_t>& s, int x, int y) {
        if (x < 0 || y < 0 || x >= ScreenW || y >= ScreenH || s.empty()) {
            ADD_FAILURE() << "off the screen: " << x << ", " << y;
            return 0;
        }
        return s[size_t(y) * ScreenW + size_t(x)] & 0xFFFFFFu;
    }

    uint32_t State(gfx::RenderState s) {
        uint32_t v = 0;
        device->GetRenderState(s, &v);
        return v;
    }

    korvo::test::OffscreenDevice offscreen;
    gfx::Device* device = nullptr;
    CoreData* core = nullptr;
    int32_t errorRecord = 0;
};

}  // namespace korvo::particles::test
