// The comparison program for the level benchmark: the same .pk3 loaded with Irrlicht's Quake 3
// level loader and drawn in an octree scene node at 1024 x 768 through Irrlicht's OpenGL driver,
// vsync off, from the same camera places as bench_level (a views file of eye and look-at points
// in file units, or for a generated level the two places inside room 3 and outside). It times the
// load (archive, mesh with its textures, octree: wall time and the process's processor time) and
// the frames, and prints the median frame time, the draws and the processor time of a frame.
// Irrlicht opens its own X11 window, so it runs under Xvfb, where bench_level's frames are taken
// too (one GL driver for both).
//   irrlicht_level level.pk3 [member [frames [views file]]]
#include <dlfcn.h>
#include <irrlicht/irrlicht.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace irr;

// Irrlicht's driver draws through these two GL entry points, which it takes from the GL library
// by name: defined here, they count its draws and pass them on to the library's own.
namespace {
uint64_t glDraws = 0;
template <class F>
F* Next(F*, const char* name) {
    return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}
}  // namespace
extern "C" void glDrawElements(unsigned mode, int count, unsigned type, const void* indices) {
    static auto next = Next(&glDrawElements, "glDrawElements");
    ++glDraws;
    next(mode, count, type, indices);
}
extern "C" void glDrawArrays(unsigned mode, int first, int count) {
    static auto next = Next(&glDrawArrays, "glDrawArrays");
    ++glDraws;
    next(mode, first, count);
}

namespace {

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The processor time of the whole process (the GL driver's threads included), in ms.
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// File units (x, y, z up) as Irrlicht's loader places them: (x, z, y).
core::vector3df FromFile(float x, float y, float z) { return {x, z, y}; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: irrlicht_level level.pk3 [member [frames [views file]]]\n");
        return 2;
    }
    const char* member = argc > 2 ? argv[2] : "maps/gen.bsp";
    const int frames = argc > 3 ? std::max(1, std::atoi(argv[3])) : 60;
    IrrlichtDevice* device =
        createDevice(video::EDT_OPENGL, core::dimension2d<u32>(1024, 768), 32, false, false, false, nullptr);
    if (!device) {
        std::fprintf(stderr, "irrlicht_level: no OpenGL device (is a display set?)\n");
        return 1;
    }
    video::IVideoDriver* driver = device->getVideoDriver();
    scene::ISceneManager* smgr = device->getSceneManager();

    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = ProcessCpuMs();
    if (!device->getFileSystem()->addFileArchive(argv[1])) {
        std::fprintf(stderr, "irrlicht_level: cannot open %s\n", argv[1]);
        return 1;
    }
    scene::IAnimatedMesh* mesh = smgr->getMesh(member);
    if (!mesh) {
        std::fprintf(stderr, "irrlicht_level: the level does not load\n");
        return 1;
    }
    scene::ISceneNode* node = smgr->addOctreeSceneNode(mesh->getMesh(0), nullptr, -1, 1024);
    const auto t1 = std::chrono::steady_clock::now();
    const double cpu1 = ProcessCpuMs();
    if (!node) return 1;
    uint32_t triangles = 0;
    for (u32 i = 0; i < mesh->getMesh(0)->getMeshBufferCount(); ++i)
        triangles += mesh->getMesh(0)->getMeshBuffer(i)->getIndexCount() / 3;
    std::printf("irrlicht load: %.1f ms, cpu %.1f ms (%u mesh buffers, %u triangles, %u textures)\n",
                Ms(t0, t1), cpu1 - cpu0, mesh->getMesh(0)->getMeshBufferCount(), triangles,
                driver->getTextureCount());

    // The same views as bench_level: 60 degrees high, near 0.5 and far 2000 world units (one
    // world unit is 1 / 0.029 file units).
    scene::ICameraSceneNode* cam = smgr->addCameraSceneNode();
    cam->setFOV(60.0f * core::DEGTORAD);
    cam->setNearValue(0.5f / 0.029f);
    cam->setFarValue(2000.0f / 0.029f);
    cam->setAspectRatio(1024.0f / 768.0f);
    struct View {
        std::string name;
        float eye[3], at[3];
    };
    std::vector<View> views;
    if (FILE* f = argc > 4 ? std::fopen(argv[4], "r") : nullptr) {
        View v;
        while (std::fscanf(f, "%f %f %f %f %f %f", &v.eye[0], &v.eye[1], &v.eye[2], &v.at[0], &v.at[1],
                           &v.at[2]) == 6) {
            v.name = "spawn views";
            views.push_back(v);
        }
        std::fclose(f);
    } else {
        views = {{"inside", {3200, 100, 256}, {4000, 900, 200}},
                 {"outside", {-6000, -5000, 6000}, {10240, 512, 256}}};
    }
    // Views of one name are measured together: each frame from the next of them.
    for (size_t first = 0; first < views.size();) {
        size_t last = first;
        while (last < views.size() && views[last].name == views[first].name) ++last;
        std::vector<double> ms;
        uint64_t primitives = 0, draws = 0;
        double cpu = 0;
        for (int i = 0; i < frames * int(last - first) + 1 && device->run(); ++i) {
            const View& v = views[first + size_t(i) % (last - first)];
            cam->setPosition(FromFile(v.eye[0], v.eye[1], v.eye[2]));
            cam->setTarget(FromFile(v.at[0], v.at[1], v.at[2]));
            const uint64_t drawsBefore = glDraws;
            const double cpuBefore = ProcessCpuMs();
            const auto a = std::chrono::steady_clock::now();
            driver->beginScene(true, true, video::SColor(255, 32, 48, 64));
            smgr->drawAll();
            driver->endScene();
            const auto b = std::chrono::steady_clock::now();
            if (i > 0) {  // the first frame uploads the buffers
                ms.push_back(Ms(a, b));
                primitives += driver->getPrimitiveCountDrawn();
                draws += glDraws - drawsBefore;
                cpu += ProcessCpuMs() - cpuBefore;
            }
        }
        std::sort(ms.begin(), ms.end());
        const double n = ms.empty() ? 1.0 : double(ms.size());
        std::printf(
            "irrlicht frame %s: median %.2f ms over %zu frames (%.0f primitives, %.1f draws, cpu %.2f ms)\n",
            views[first].name.c_str(), ms.empty() ? 0.0 : ms[ms.size() / 2], ms.size(),
            double(primitives) / n, double(draws) / n, cpu / n);
        first = last;
    }
    device->drop();
    return 0;
}
