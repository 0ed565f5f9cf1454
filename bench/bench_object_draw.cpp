// Object drawing on a 1024 x 768 back buffer, vsync off, headless on SDL's offscreen driver unless
// SDL_VIDEODRIVER names another: 1000 objects of 500 lit, textured triangles (eight textures) in
// front of camera 0 (the scene of object_scene.h), drawn through the core's SyncFrame and the
// object hooks, beside a bare loop that draws the same buffers straight through the device (the
// same camera set-up, each object's world transform, stream, indices and texture only when they
// change). Each frame ends by reading one pixel of the back buffer back, so that the device has
// finished it. Time is wall time, CPU the main thread's; BM_InTurn runs the two loops frame by
// frame in turn and reports the medians of each (the fairer figure on a loaded machine). The
// device-call counts come from one frame through a counting device, with the render-state cache
// and with the cache invalidated before every mesh.
//
// BM_MovingObjects/<count>/<shared> is the workload of the peer programs (irrlicht_objects,
// gl_object_loop; bench/objects_vs_irrlicht.sh runs them side by side): every object placed and
// turned every frame, SyncFrame, Present and the one-pixel read; it prints the medians in their
// line format. Shared 0 gives each object buffers of its own (the default), 1 the shared pools.
// KORVO_OBJECT_PICTURE=<file.ppm> writes the last frame's picture.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "../tests/objects/counting_device.h"
#include "bench_support.h"
#include "camera/camera.h"
#include "core/core_data.h"
#include "core/link_table.h"
#include "core/sync.h"
#include "image/image.h"
#include "object_patch.h"
#include "objects/core/tables_internal.h"
#include "objects/drawing/draw_internal.h"
#include "objects/objects.h"
#include "objects/objects_internal.h"
#include "vectors/vectors.h"

namespace {

using namespace korvo;
using namespace korvo::objects;

using bench::scene::ScreenH;
using bench::scene::ScreenW;
constexpr int ObjectCount = 1000;

struct Bench {
    Bench() {
        offscreen =
            bench::LinkedDeviceOrAbort({.width = ScreenW, .height = ScreenH, .lockableBackBuffer = true});
        device = offscreen.device;
        counting = std::make_unique<test::CountingDevice>(device);
        CoreData* core = GetCoreData();
        core->allocateBlock = AllocateBlock;
        image::Constructor();
        image::PassCoreData(core);
        vectors::Constructor();
        vectors::PassCoreData(core);
        camera::FillLinks(Links());
        camera::Constructor();
        camera::PassCoreData(core);
        camera::DisableAutoCamera();
        camera::SetCameraBackdropOn(0);
        camera::SetCameraBackdropColour(0, 0xFF203040u);
        FillLinks(Links());
        Constructor(nullptr, nullptr, nullptr, nullptr);
        PassCoreData(core);
        SyncStatus().startupFinished = 1;
        SyncStatus().cameraMask = 1;
        // The checker textures.
        constexpr int size = bench::scene::TextureSize;
        for (int t = 0; t < bench::scene::TextureCount; ++t) {
            gfx::Texture* tex = nullptr;
            device->CreateTexture(size, size, 1, 0, gfx::FmtX8R8G8B8, gfx::PoolManaged, &tex, nullptr);
            gfx::LockedRect r{};
            if (tex && gfx::Succeeded(tex->LockRect(0, &r, nullptr, 0))) {
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x) {
                        const uint32_t c = bench::scene::Texel(t, x, y);
                        std::memcpy(static_cast<uint8_t*>(r.bits) + y * r.pitch + x * 4, &c, 4);
                    }
                tex->UnlockRect(0);
            }
            textures.push_back(tex);
        }
        Populate(ObjectCount);
    }

    // Objects 1 to `count` (the others deleted), standing on the scene's grid as on frame 0
    // without the bob, their meshes placed in buffers of their own or in the shared pools.
    void Populate(int count, bool shared = false) {
        if (count == objectCount && shared == sharedBuffers) return;
        if (objectCount) DeleteObjects(1, objectCount);
        objectCount = count;
        sharedBuffers = shared;
        SetDefaultBufferMode(shared ? 1 : 0);
        grid = bench::scene::GridFor(count);
        for (int n = 1; n <= count; ++n) {
            MeshRecord* m = bench::CurvedPatch(bench::scene::Columns, bench::scene::Rows);
            const int i = n - 1;
            m->textureCount = 1;
            m->textures = new TextureSlot[1];
            m->textures[0].texture = textures[size_t(bench::scene::TextureOf(i))];
            m->textures[0].imageNumber = bench::scene::TextureOf(i) + 1;
            m->textures[0].colourOp = gfx::TopModulate;
            m->textures[0].colourArg1 = gfx::TaTexture;
            m->textures[0].colourArg2 = gfx::TaDiffuse;
            auto* o = new ObjectRecord;
            o->rootFrame = new FrameRecord;
            o->rootFrame->mesh = m;
            PublishObject(n, o);
            FinishNewObject(n, 1.0f);
            PositionObject(n, float(i % grid.columns) - float(grid.columns - 1) * 0.5f,
                           float(i / grid.columns) - float(grid.rows - 1) * 0.5f, grid.depth);
        }
        SyncFrame();  // places every mesh in its buffers
        Finish();
    }

    // Every object placed and turned as the peer programs place theirs on `frame`.
    void Pose(int frame) {
        for (int n = 1; n <= objectCount; ++n) {
            const bench::scene::Pose p = bench::scene::PoseOf(grid, n - 1, frame);
            PositionObject(n, p.x, p.y, p.z);
            RotateObject(n, 0, p.yawDegrees, 0);
        }
    }

    void Finish() { bench::FinishFrame(GetCoreData()->backBuffer); }

    // The same objects through the device alone, in draw-list order.
    void BareFrame() {
        gfx::Device* d = bench::LinkedDevice();
        camera::StartCameraRender(0);
        d->SetRenderState(gfx::RsLighting, 1);
        d->SetRenderState(gfx::RsCullMode, gfx::CullCCW);
        d->SetRenderState(gfx::RsZEnable, 1);
        d->SetRenderState(gfx::RsAlphaBlendEnable, 0);
        d->SetTextureStageState(0, gfx::TssColorOp, gfx::TopModulate);
        d->SetTextureStageState(0, gfx::TssColorArg1, gfx::TaTexture);
        d->SetTextureStageState(0, gfx::TssColorArg2, gfx::TaDiffuse);
        d->SetFVF(gfx::FvfXyz | gfx::FvfNormal | gfx::FvfTex1);
        gfx::BaseTexture* texture = nullptr;
        gfx::VertexBuffer* stream = nullptr;
        gfx::IndexBuffer* indexBuffer = nullptr;
        for (const int32_t n : ObjectManager.drawNumbers) {
            const ObjectRecord* o = ObjectTable[n];
            const MeshRecord* m = o->rootFrame->mesh;
            const MeshBufferBinding* b = m->binding;
            gfx::Matrix world;
            std::memcpy(&world, &o->placement.worldMatrix, sizeof world);
            d->SetTransform(gfx::TsWorld, &world);
            if (b->vertexBuffer != stream) d->SetStreamSource(0, stream = b->vertexBuffer, 0, b->vertexSize);
            if (b->indexBuffer != indexBuffer) d->SetIndices(indexBuffer = b->indexBuffer);
            if (m->textures[0].texture != texture) d->SetTexture(0, texture = m->textures[0].texture);
            d->DrawIndexedPrimitive(gfx::PtTriangleList, int32_t(b->baseVertex), b->startVertex,
                                    b->vertexCount, b->startIndex, b->primitiveCount);
        }
        camera::NextCameraRender(1);
    }

    // One camera pass through the hooks, with layer 0 drawn object by object so that the cache can
    // be invalidated before every mesh (each object has one).
    void LayeredFrame(bool invalidateEachMesh) {
        CObjectManager& m = ObjectManager;
        camera::StartCameraRender(0);
        BeginStencilEffects();
        m.PrepareFrame();
        m.RestoreDefaultCull();
        m.ResetRenderStates();
        for (uint32_t i = 0; i < m.visibleCount; ++i) {
            if (invalidateEachMesh) m.InvalidateStateCache();
            m.DrawObject(m.visibleList[i]);
        }
        m.EndLayer();
        DrawTransparentObjects();
        EndStencilEffects();
        DrawLockedObjects();
        camera::NextCameraRender(1);
    }

    void HookFrame() { SyncFrame(); }
    void CachedFrame() { LayeredFrame(false); }
    void InvalidatedFrame() { LayeredFrame(true); }

    size_t CountCalls(void (Bench::*frame)()) {
        bench::LinkedDevice() = counting.get();
        counting->calls.clear();
        (this->*frame)();
        const size_t n = counting->calls.size();
        bench::LinkedDevice() = device;
        Device();  // the modules take the real device back
        Finish();
        return n;
    }

    bench::OffscreenDevice offscreen;
    gfx::Device* device = nullptr;
    std::unique_ptr<test::CountingDevice> counting;
    std::vector<gfx::Texture*> textures;
    int objectCount = 0;
    bool sharedBuffers = false;
    bench::scene::Grid grid{};
};

Bench& TheBench() {
    static Bench b;
    return b;
}

void BM_FrameThroughHooks(benchmark::State& state) {
    Bench& b = TheBench();
    b.Populate(ObjectCount);
    for (auto _ : state) {
        SyncFrame();
        b.Finish();
    }
    state.counters["polygons"] = double(GetCoreData()->polygonsDrawn);
    state.counters["draws"] = double(GetCoreData()->drawCalls);
}
BENCHMARK(BM_FrameThroughHooks)->Unit(benchmark::kMillisecond);

void BM_BareDeviceLoop(benchmark::State& state) {
    Bench& b = TheBench();
    b.Populate(ObjectCount);
    for (auto _ : state) {
        b.BareFrame();
        b.Finish();
    }
}
BENCHMARK(BM_BareDeviceLoop)->Unit(benchmark::kMillisecond);

// Both loops frame by frame in turn, so that a changing load weighs on both alike: the medians of
// each one's wall and main-thread CPU time per frame, in milliseconds.
void BM_InTurn(benchmark::State& state) {
    Bench& b = TheBench();
    b.Populate(ObjectCount);
    bench::FrameTimes hooks(CLOCK_THREAD_CPUTIME_ID), bare(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        hooks.Time([&] {
            SyncFrame();
            b.Finish();
        });
        bare.Time([&] {
            b.BareFrame();
            b.Finish();
        });
    }
    state.counters["hooks_wall_ms"] = hooks.MedianWall();
    state.counters["hooks_cpu_ms"] = hooks.MedianCpu();
    state.counters["bare_wall_ms"] = bare.MedianWall();
    state.counters["bare_cpu_ms"] = bare.MedianCpu();
}
BENCHMARK(BM_InTurn)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_DeviceCallsPerFrame(benchmark::State& state) {
    Bench& b = TheBench();
    b.Populate(ObjectCount);
    size_t hooks = 0, cached = 0, invalidated = 0, bare = 0;
    for (auto _ : state) {
        hooks = b.CountCalls(&Bench::HookFrame);
        cached = b.CountCalls(&Bench::CachedFrame);
        invalidated = b.CountCalls(&Bench::InvalidatedFrame);
        bare = b.CountCalls(&Bench::BareFrame);
    }
    state.counters["sync_frame"] = double(hooks);
    state.counters["with_cache"] = double(cached);
    state.counters["invalidated_each_mesh"] = double(invalidated);
    state.counters["bare_loop"] = double(bare);
}
BENCHMARK(BM_DeviceCallsPerFrame)->Iterations(1);

// The peers' workload: every object moved and turned every frame, the frame presented. Frames
// before bench::WarmUpFrames are not timed (programs and buffers are made by then).
void BM_MovingObjects(benchmark::State& state) {
    Bench& b = TheBench();
    const int count = int(state.range(0));
    b.Populate(count, state.range(1) != 0);
    // The whole frame, and its three parts: placing the objects, drawing them, presenting.
    bench::FrameTimes times(CLOCK_THREAD_CPUTIME_ID), pose(CLOCK_THREAD_CPUTIME_ID),
        sync(CLOCK_THREAD_CPUTIME_ID), present(CLOCK_THREAD_CPUTIME_ID);
    int frame = 0;
    auto draw = [&] {
        pose.Time([&] { b.Pose(frame++); });
        sync.Time([&] { SyncFrame(); });
        present.Time([&] {
            b.device->Present(nullptr, nullptr, nullptr, nullptr);
            b.Finish();
        });
    };
    for (int i = 0; i < bench::WarmUpFrames; ++i) draw();
    for (auto _ : state) times.Time(draw);
    bench::scene::PrintMedians(state.range(1) ? "korvo-shared" : "korvo", count, times.MedianWall(),
                               times.MedianCpu(), times.wallMs.size());
    state.counters["wall_ms"] = times.MedianWall();
    state.counters["cpu_ms"] = times.MedianCpu();
    state.counters["pose_cpu_ms"] = pose.MedianCpu();
    state.counters["sync_cpu_ms"] = sync.MedianCpu();
    state.counters["present_wall_ms"] = present.MedianWall();
    state.counters["present_cpu_ms"] = present.MedianCpu();
    if (const char* picture = std::getenv("KORVO_OBJECT_PICTURE")) {
        // The next frame, before it is presented.
        b.Pose(frame);
        SyncFrame();
        gfx::LockedRect l{};
        gfx::Surface* back = GetCoreData()->backBuffer;
        if (back && gfx::Succeeded(back->LockRect(&l, nullptr, gfx::LockReadOnly))) {
            std::vector<uint32_t> pixels(size_t(ScreenW) * ScreenH);
            for (int y = 0; y < ScreenH; ++y)
                std::memcpy(&pixels[size_t(y) * ScreenW], static_cast<const uint8_t*>(l.bits) + y * l.pitch,
                            size_t(ScreenW) * 4);
            back->UnlockRect();
            bench::scene::WritePpm(picture, pixels.data(), ScreenW, ScreenH);
        }
    }
}
BENCHMARK(BM_MovingObjects)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
