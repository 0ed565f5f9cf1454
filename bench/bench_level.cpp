// The level module's readers: unpacking speed per zip method (1 MB of text), one 1 MB member read
// from a 200-member archive (directory read first, and from the cache), and the parse with patch
// tessellation of a generated 20 000-face level. Then that level in use: LoadWorld from its
// deflated .pk3, frames drawn at 1024 x 768 with vsync off from inside a room and from outside the
// level (everything visible), each through the camera loop and present (which finishes the frame),
// with the median frame time; and sweeps per second, sphere and ellipsoid, one-unit moves over
// stairs. The window is SDL's offscreen driver's unless SDL_VIDEODRIVER names another (x11 under
// Xvfb, beside the Irrlicht program); KORVO_LEVEL_PK3 names the .pk3 to load instead of the one
// generated here (the same recipe as korvo-levelgen --faces 20000 --rooms 20), KORVO_LEVEL_MEMBER
// its level member, and KORVO_LEVEL_VIEWS a file of views for the spawn-view frames (whose pictures
// at a fixed clock go to the folder KORVO_LEVEL_PICTURES names).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "../tests/level/legacy_encoders.h"
#include "camera/camera.h"
#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "level/level.h"
#include "level/level_internal.h"
#include "levelgen/levelgen.h"
#include "platform/gfx/gfx.h"
#include "platform/imaging/imaging.h"
#include "platform/os/os.h"

namespace {

using namespace korvo;
using namespace korvo::level;

const std::vector<uint8_t>& Sample() {
    static const std::vector<uint8_t> s = level::test::SampleText(1 << 20, 7);
    return s;
}

void Unpack(benchmark::State& state, uint16_t method, uint16_t flags,
            std::vector<uint8_t> (*pack)(const std::vector<uint8_t>&)) {
    const std::vector<uint8_t>& d = Sample();
    std::vector<uint8_t> packed = pack(d);
    const uint32_t crc = ZipCrc32(d);
    MemberBytes out;
    for (auto _ : state) {
        if (!UnpackMemberData(method, flags, packed, uint32_t(d.size()), crc, &out))
            state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
    state.counters["ratio"] = double(packed.size()) / double(d.size());
}

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& d) {
    levelgen::ZipEntry e;
    e.name = "m";
    e.data = d;
    std::vector<uint8_t> zip = levelgen::WriteZip({e});
    std::vector<ZipMemberRecord> members;
    ReadZipDirectory(zip, &members);
    return std::vector<uint8_t>(zip.begin() + 31, zip.begin() + 31 + members[0].compressedSize);
}

BENCHMARK_CAPTURE(Unpack, stored, 0, 0, [](const std::vector<uint8_t>& d) {
    return d;
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Unpack, deflated, 8, 0, Deflated)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Unpack, shrunk, 1, 0, [](const std::vector<uint8_t>& d) {
    return level::test::Shrink(d);
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Unpack, reduced1, 2, 0, [](const std::vector<uint8_t>& d) {
    return level::test::Reduce(d, 1);
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Unpack, reduced4, 5, 0, [](const std::vector<uint8_t>& d) {
    return level::test::Reduce(d, 4);
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Unpack, imploded4K, 6, 0, [](const std::vector<uint8_t>& d) {
    return level::test::Implode(d, 0);
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Unpack, imploded8K_literals, 6, 6, [](const std::vector<uint8_t>& d) {
    return level::test::Implode(d, 6);
})->Unit(benchmark::kMillisecond);

// A 200-member archive whose last member is 1 MB.
const std::string& BigArchive() {
    static const std::string path = [] {
        std::vector<levelgen::ZipEntry> entries;
        for (int i = 0; i < 199; ++i) {
            levelgen::ZipEntry e;
            e.name = "textures/set" + std::to_string(i % 10) + "/member" + std::to_string(i) + ".tga";
            e.data = level::test::SampleText(2000, uint32_t(i));
            entries.push_back(e);
        }
        levelgen::ZipEntry big;
        big.name = "maps/big.bsp";
        big.data = Sample();
        entries.push_back(big);
        std::string p = os::PrivateTempFolder() + "/bench_level_200.pk3";
        levelgen::WriteFile(p, levelgen::WriteZip(entries));
        return p;
    }();
    return path;
}

void ReadMember(benchmark::State& state, bool cached) {
    const std::string& path = BigArchive();
    MemberBytes data;
    ClearZipCache();
    for (auto _ : state) {
        if (!cached) ClearZipCache();
        if (!ReadZipMember(path, "big.bsp", &data)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Sample().size()));
}
BENCHMARK_CAPTURE(ReadMember, first, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadMember, cached, true)->Unit(benchmark::kMillisecond);

void ParseLevel(benchmark::State& state) {
    static const levelgen::BuiltLevel built = levelgen::BuildLevel(levelgen::LargeLevel(20000, 20));
    ClearLevelArchives();
    size_t patches = 0;
    for (auto _ : state) {
        LevelData l;
        if (!LoadIBSPLevel(built.bytes, &l)) state.SkipWithError("parse failed");
        patches = l.patches.size();
        benchmark::DoNotOptimize(l.vertices.data());
    }
    state.counters["faces"] = double(built.faces);
    state.counters["patches"] = double(patches);
    state.counters["MB"] = double(built.bytes.size()) / 1e6;
}
BENCHMARK(ParseLevel)->Unit(benchmark::kMillisecond);

void ParseLumpsOnly(benchmark::State& state) {
    static const levelgen::BuiltLevel built = levelgen::BuildLevel(levelgen::LargeLevel(20000, 20));
    for (auto _ : state) {
        LevelData l;
        std::string why;
        if (!ParseIBSPLumps(built.bytes, &l, &why)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(l.fileFaces.data());
    }
}
BENCHMARK(ParseLumpsOnly)->Unit(benchmark::kMillisecond);

// ---- The level in use -----------------------------------------------------------------------

constexpr int ScreenW = 1024, ScreenH = 768;

gfx::Device* drawDevice = nullptr;
gfx::Device* GetDrawDevice() { return drawDevice; }

// A window, a device and the camera and level modules started as the core starts them.
struct DrawRig {
    DrawRig() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("KORVO_HEADLESS", "1", 0);
        SDL_Init(SDL_INIT_VIDEO);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        const bool offscreen = std::strcmp(SDL_GetCurrentVideoDriver(), "offscreen") == 0;
        window = SDL_CreateWindow("bench_level", 0, 0, ScreenW, ScreenH,
                                  SDL_WINDOW_OPENGL | (offscreen ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN));
        factory = gfx::CreateFactory();
        gfx::PresentParameters pp{};
        pp.backBufferWidth = ScreenW;
        pp.backBufferHeight = ScreenH;
        pp.backBufferFormat = gfx::FmtX8R8G8B8;
        pp.backBufferCount = 1;
        pp.windowed = 1;
        pp.swapEffect = gfx::SwapCopy;
        pp.deviceWindow = window;
        pp.enableAutoDepthStencil = 1;
        pp.autoDepthStencilFormat = gfx::FmtD24S8;
        pp.presentationInterval = gfx::PresentIntervalImmediate;
        if (!window || !factory ||
            factory->CreateDevice(0, gfx::DevTypeHal, window, gfx::CreateHardwareVertexProcessing, &pp,
                                  &drawDevice))
            std::abort();
        Links().display.GetDirect3DDevice = GetDrawDevice;
        CoreData* core = GetCoreData();
        drawDevice->GetRenderTarget(0, &core->backBuffer);
        drawDevice->GetDepthStencilSurface(&core->depthStencil);
        core->renderTarget = core->backBuffer;
        core->displayWidth = ScreenW;
        core->displayHeight = ScreenH;
        core->displayDepth = 32;
        core->passCount = 1;
        camera::Constructor();
        camera::PassCoreData(core);
        level::Constructor();
        level::PassCoreData(core);
        camera::SetCameraRange(0, 0.5f, 2000.0f);
        camera::SetCameraFOV(0, 60.0f);
        camera::SetCameraBackdropColour(0, 0xFF203040u);
        camera::SetCameraBackdropOn(0);

        if (const char* given = std::getenv("KORVO_LEVEL_PK3")) {
            pk3 = given;
            if (const char* m = std::getenv("KORVO_LEVEL_MEMBER")) member = m;
        } else {
            pk3 = os::PrivateTempFolder() + "/bench_level_20k.pk3";
            const levelgen::BuiltLevel built = levelgen::BuildLevel(levelgen::LargeLevel(20000, 20));
            if (!levelgen::WriteFile(pk3, levelgen::PackLargeLevel(built))) std::abort();
        }
    }

    bool Load() {
        ClearZipCache();
        *GetErrorRecord() = 0;
        level::LoadWorld(pk3.c_str(), member.c_str());
        return *GetErrorRecord() == 0 && State().level;
    }

    // One frame: the camera loop with the level drawn (unless `empty`), then present.
    void Frame(bool empty = false) {
        GetCoreData()->polygonsDrawn = GetCoreData()->drawCalls = 0;
        camera::StartCameraRender(0);
        do {
            if (!empty) level::RenderWorld();
        } while (camera::NextCameraRender(1) == 0);
        drawDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }

    SDL_Window* window = nullptr;
    gfx::Factory* factory = nullptr;
    std::string pk3;
    std::string member = "maps/gen.bsp";
};

DrawRig& Rig() {
    static DrawRig rig;
    static int32_t errors = 0;
    RegisterErrorRecord(&errors);
    return rig;
}

// The processor time of the whole process (the GL driver's threads included), in ms.
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void LoadPk3(benchmark::State& state) {
    DrawRig& r = Rig();
    double cpu = 0;
    for (auto _ : state) {
        const double before = ProcessCpuMs();
        if (!r.Load()) state.SkipWithError("load failed");
        cpu += ProcessCpuMs() - before;
    }
    // A load's processor time, the driver's threads included (the CPU column is this thread's).
    state.counters["process_cpu_ms"] = state.iterations() ? cpu / double(state.iterations()) : 0;
    const LevelData* l = State().level.get();
    state.counters["faces"] = l ? double(l->faces.size()) : 0;
    state.counters["textures"] = l ? double(l->textures.textures.size()) : 0;
}
BENCHMARK(LoadPk3)->Unit(benchmark::kMillisecond)->Iterations(10);
// One load, the first of the process, as the side-by-side script counts a run on both sides (run it
// alone: --benchmark_filter=LoadPk3Once).
void LoadPk3Once(benchmark::State& state) { LoadPk3(state); }
BENCHMARK(LoadPk3Once)->Unit(benchmark::kMillisecond)->Iterations(1);

// Camera positions in file units (x, y, z up), as the Irrlicht program takes them.
struct View {
    float eye[3], at[3];
};

// The views of KORVO_LEVEL_VIEWS: one a line, eye then a point to look at (file units).
std::vector<View> ViewsFromFile() {
    std::vector<View> out;
    const char* path = std::getenv("KORVO_LEVEL_VIEWS");
    FILE* f = path ? std::fopen(path, "r") : nullptr;
    if (!f) return out;
    View v;
    while (std::fscanf(f, "%f %f %f %f %f %f", &v.eye[0], &v.eye[1], &v.eye[2], &v.at[0], &v.at[1],
                       &v.at[2]) == 6)
        out.push_back(v);
    std::fclose(f);
    return out;
}

void Place(const View& v) {
    const Point3 eye = FileToWorld(v.eye[0], v.eye[1], v.eye[2]), at = FileToWorld(v.at[0], v.at[1], v.at[2]);
    camera::PositionCamera(0, eye.x, eye.y, eye.z);
    camera::PointCamera(0, at.x, at.y, at.z);
}
const View Views[2] = {
    {{3200, 100, 256}, {4000, 900, 200}},       // inside room 3, along its floor to the far corner
    {{-6000, -5000, 6000}, {10240, 512, 256}},  // outside, the whole level in view
};

void DrawFrame(benchmark::State& state) {
    DrawRig& r = Rig();
    if (!State().level && !r.Load()) return state.SkipWithError("load failed");
    const bool empty = state.range(0) == 2;
    Place(Views[empty ? 0 : state.range(0)]);
    State().batchDraws = state.range(1) == 0;
    r.Frame(empty);  // buffers made, programs linked
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        r.Frame(empty);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
    state.counters["triangles"] = double(GetCoreData()->polygonsDrawn);
    state.counters["draw_calls"] = double(GetCoreData()->drawCalls);
    State().batchDraws = true;
}
// Arg 0: the view (0 inside a room, 1 outside, 2 the frame without the level: clear and present
// only); arg 1: 0 batched, 1 face by face.
BENCHMARK(DrawFrame)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// Frames from each view of KORVO_LEVEL_VIEWS in turn (a real level's spawn points, as
// level_vs_irrlicht.sh writes them), batched; the median over all of them.
void SpawnViews(benchmark::State& state) {
    const std::vector<View> views = ViewsFromFile();
    if (views.empty()) return state.SkipWithError("no KORVO_LEVEL_VIEWS");
    DrawRig& r = Rig();
    if (!State().level && !r.Load()) return state.SkipWithError("load failed");
    for (const View& v : views) {  // buffers made, programs linked
        Place(v);
        r.Frame();
    }
    std::vector<double> ms;
    size_t n = 0;
    int64_t triangles = 0, draws = 0;
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state) {
        Place(views[n++ % views.size()]);
        const auto t0 = std::chrono::steady_clock::now();
        r.Frame();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        triangles += GetCoreData()->polygonsDrawn;
        draws += GetCoreData()->drawCalls;
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
    state.counters["triangles"] = ms.empty() ? 0 : double(triangles) / double(ms.size());
    state.counters["draw_calls"] = ms.empty() ? 0 : double(draws) / double(ms.size());
    // A frame's processor time, the driver's threads included: the steadier figure on a shared
    // machine.
    state.counters["process_cpu_ms"] = ms.empty() ? 0 : (ProcessCpuMs() - cpu0) / double(ms.size());
    state.counters["views"] = double(views.size());
}
BENCHMARK(SpawnViews)->Unit(benchmark::kMillisecond)->Iterations(240);

// The picture of each view of KORVO_LEVEL_VIEWS at a fixed clock, written as "view<n>.png" into the
// folder KORVO_LEVEL_PICTURES names: two builds' pictures of one level side by side show what a
// change to the drawing does (run it alone: --benchmark_filter=SpawnViewPictures).
void SpawnViewPictures(benchmark::State& state) {
    const char* folder = std::getenv("KORVO_LEVEL_PICTURES");
    if (!folder) return state.SkipWithError("no KORVO_LEVEL_PICTURES");
    const std::vector<View> views = ViewsFromFile();
    if (views.empty()) return state.SkipWithError("no KORVO_LEVEL_VIEWS");
    DrawRig& r = Rig();
    if (!State().level && !r.Load()) return state.SkipWithError("load failed");
    // Animated stages and moving coordinates stand still at one moment.
    os::SetMillisecondSource([] { return uint32_t(123456); });
    gfx::Surface* copy = nullptr;
    if (drawDevice->CreateOffscreenPlainSurface(ScreenW, ScreenH, gfx::FmtX8R8G8B8, gfx::PoolSystemMem, &copy,
                                                nullptr) != 0)
        copy = nullptr;
    for (auto _ : state) {
        for (size_t i = 0; copy && i < views.size(); ++i) {
            Place(views[i]);
            r.Frame();
            gfx::LockedRect locked{};
            if (drawDevice->GetRenderTargetData(GetCoreData()->backBuffer, copy) != 0 ||
                copy->LockRect(&locked, nullptr, gfx::LockReadOnly) != 0) {
                state.SkipWithError("the frame could not be read back");
                break;
            }
            const std::string path = std::string(folder) + "/view" + std::to_string(i) + ".png";
            const bool saved = imaging::SaveSurfaceToFile(
                                   path, imaging::FilePng,
                                   imaging::ConstSurfaceView(gfx::FmtX8R8G8B8, ScreenW, ScreenH, locked.pitch,
                                                             static_cast<const uint8_t*>(locked.bits)),
                                   nullptr)
                                   .ok();
            copy->UnlockRect();
            if (!saved) {
                state.SkipWithError("a picture could not be written");
                break;
            }
        }
    }
    if (!copy) state.SkipWithError("no surface to read the frame into");
    if (copy) copy->Release();
    os::SetMillisecondSource(nullptr);
    state.counters["views"] = double(views.size());
}
BENCHMARK(SpawnViewPictures)->Iterations(1);

// The 20 000-face level with stairs in room 2, parsed without textures.
const LevelData& SweepLevelData() {
    static const std::unique_ptr<LevelData> l = [] {
        levelgen::LevelDesc d = levelgen::LargeLevel(20000, 20);
        d.polygons = levelgen::Stairs(2, 2200, 200, 0, 600, 60, 14, 8);
        const levelgen::BuiltLevel b = levelgen::BuildLevel(d);
        ClearLevelArchives();
        auto out = std::make_unique<LevelData>();
        if (!LoadIBSPLevel(b.bytes, out.get())) std::abort();
        return out;
    }();
    return *l;
}

// One-unit moves up and down the stairs and across the room, gently downward so the body keeps to
// the floor and the steps.
void Sweeps(benchmark::State& state) {
    const LevelData& l = SweepLevelData();
    const float radii[3] = {1.0f, state.range(0) ? 2.0f : 1.0f, 1.0f};
    const Point3 start = FileToWorld(2100, 500, 100);
    float p[3] = {start.x, start.y, start.z}, q[3];
    int64_t hits = 0, n = 0;
    for (auto _ : state) {
        const float a = float(n % 200) * 0.0314159f;
        const float dx = (n / 100) % 2 ? -1.0f : 1.0f;
        float move[3] = {dx * 0.9f, -0.3f, 0.3f * std::sin(a)};
        const float len = std::sqrt(move[0] * move[0] + move[1] * move[1] + move[2] * move[2]);
        for (float& m : move) m /= len;
        const float end[3] = {p[0] + move[0], p[1] + move[1], p[2] + move[2]};
        hits += SweepLevel(l, p, end, radii, q, 5);
        std::memcpy(p, q, sizeof p);
        ++n;
    }
    state.SetItemsProcessed(n);
    state.counters["touching"] = n ? double(hits) / double(n) : 0;
}
BENCHMARK(Sweeps)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
