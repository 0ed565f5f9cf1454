// The model converters: load time through LoadObjectFromFile of a model of about 50 000 triangles
// per format, made by the converter tests' writers (X text and binary, 3DS, MD2, MD3 in seven
// surfaces over three parts, MDL at the largest size both readers accept), and of real files
// (assimp's test models and OpenArena's characters, where their Debian packages are installed),
// beside assimp reading the same file once without post-processing and once with normals
// generated. The 3DS figure is also split into writing the scene as X data objects and reading
// them (and, beside it, into writing and reading the X text those objects stand for). Headless (SDL's
// offscreen driver for the device the X and MDL converters need); on a loaded machine take
// medians over repetitions:
//   bench_converters --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
// Last, the real morph-frame models (the MD2 files and every OpenArena character) run in
// alternating rounds beside the least such a load can cost (bench/morph_bare_loop.h), each round
// `--loads` loads of each side, the order turned every round; it prints the medians, the ratio
// round by round and the page faults a load takes. `--rounds=0` leaves it out:
//   bench_converters --benchmark_filter=none --rounds=9 --loads=5
// Then every 3DS file of assimp's models and 30 000 flat triangles of our writer run in
// alternating rounds beside assimp's read of the same file; `--3ds-rounds=0` leaves them out:
//   bench_converters --benchmark_filter=none --rounds=0 --3ds-rounds=15
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "converters/converters.h"
#include "converters/converters_internal.h"
#include "converters/model_writers.h"
#include "converters/real_files.h"
#include "converters/x_writer.h"
#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "morph_bare_loop.h"
#include "objects/objects.h"
#include "objects/objects_internal.h"
#include "platform/gfx/gfx.h"
#include "platform/os/files.h"
#include "platform/os/os.h"

#ifdef KORVO_HAVE_ASSIMP
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>
#endif

namespace {

using namespace korvo;

gfx::Device* device = nullptr;

// The object library up on a hidden window's device, with the converters in its table and the
// model files written once into a folder of the private temporary folder.
struct Setup {
    std::string folder;
    std::string x, xBinary, threeDS, md2, md3, md3Lower, mdl;
    std::vector<uint8_t> threeDSBytes;
    std::string threeDSText;
    std::string threeDSFlat;
    int mdlTriangles = 0;

    Setup() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SDL_Init(SDL_INIT_VIDEO);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        gfx::Factory* factory = gfx::CreateFactory();
        gfx::PresentParameters pp{};
        pp.backBufferWidth = pp.backBufferHeight = 64;
        pp.backBufferFormat = gfx::FmtX8R8G8B8;
        pp.backBufferCount = 1;
        pp.swapEffect = gfx::SwapCopy;
        pp.deviceWindow = window;
        pp.windowed = 1;
        pp.presentationInterval = gfx::PresentIntervalImmediate;
        if (factory)
            factory->CreateDevice(0, gfx::DevTypeHal, window, gfx::CreateHardwareVertexProcessing, &pp,
                                  &device);
        ResetCoreData();
        CoreData* core = GetCoreData();
        core->allocateBlock = AllocateBlock;
        RegisterErrorRecord(CoreErrorRecord());
        Links() = ModuleLinkTable{};
        Links().display.GetDirect3DDevice = [] { return device; };
        objects::FillLinks(Links());
        objects::Constructor(nullptr, nullptr, nullptr, nullptr);
        objects::SetErrorHandler(GetErrorRecord());
        objects::PassCoreData(core);
        converters::InstallModelConverters();

        folder = os::PrivateTempFolder() + "/bench-converters";
        os::MakeFolders(folder);
        std::snprintf(core->rootFolder, sizeof core->rootFolder, "%s", folder.c_str());
        // X: a grid of 158 x 158 quads, 49 928 triangles.
        const test::XFile grid = test::GridModel(158);
        x = Write("grid.x", grid.Text());
        const std::vector<uint8_t> binary = grid.Binary(32);
        xBinary = Write("gridb.x", std::string(binary.begin(), binary.end()));
        // 3DS: the same grid as one object with texture coordinates.
        test::ThreeDSScene scene;
        scene.light = scene.camera = false;
        test::ThreeDSObject o;
        o.name = "grid";
        for (int y = 0; y <= 158; ++y)
            for (int xx = 0; xx <= 158; ++xx) {
                o.vertices.push_back({float(xx), float(y), std::sin(float(xx + y) * 0.1f)});
                o.mapping.push_back({float(xx) / 158.0f, float(y) / 158.0f});
            }
        for (int y = 0; y < 158; ++y)
            for (int xx = 0; xx < 158; ++xx) {
                const uint16_t a = uint16_t(y * 159 + xx);
                for (uint16_t i : {a, uint16_t(a + 1), uint16_t(a + 159), uint16_t(a + 1), uint16_t(a + 160),
                                   uint16_t(a + 159)})
                    o.faces.push_back(i);
            }
        scene.objects.push_back(o);
        threeDSBytes = scene.Bytes();
        threeDS = Write("grid.3ds", std::string(threeDSBytes.begin(), threeDSBytes.end()));
        converters::Write3DSAsXText(threeDSBytes.data(), threeDSBytes.size(), &threeDSText);
        threeDSFlat = Write("flat.3ds", FlatThreeDS());
        // MD2: the grid in two frames.
        const std::vector<uint8_t> md2Bytes = test::MD2Grid(158, 2).Bytes();
        md2 = Write("grid.md2", std::string(md2Bytes.begin(), md2Bytes.end()));
        // MD3: seven surfaces of 60 x 60 quads (7 200 triangles each, 50 400 in all) in three parts.
        test::MD3Character c = test::MD3TestCharacter();
        c.lower.surfaces = {test::MD3GridSurface("l_a", "l.tga", 60, 0, 1),
                            test::MD3GridSurface("l_b", "", 60, 1, 1),
                            test::MD3GridSurface("l_c", "", 60, 2, 1)};
        c.upper.surfaces = {test::MD3GridSurface("u_a", "u.tga", 60, 0, 1),
                            test::MD3GridSurface("u_b", "", 60, 1, 1)};
        c.head.surfaces = {test::MD3GridSurface("h_a", "h.tga", 60, 0, 1),
                           test::MD3GridSurface("h_b", "", 60, 1, 1)};
        c.lower.frames = c.upper.frames = c.head.frames = 1;
        c.lower.tags.resize(1);
        c.upper.tags.resize(1);
        os::MakeFolders(folder + "/hero");
        auto bytes = [](const test::MD3PartFile& p) {
            const std::vector<uint8_t> b = p.Bytes();
            return std::string(b.begin(), b.end());
        };
        md3Lower = Write("hero/lower.md3", bytes(c.lower));
        Write("hero/upper.md3", bytes(c.upper));
        Write("hero/head.md3", bytes(c.head));
        md3 = folder + "/hero.md3";
        // MDL: as many strip triangles as both readers take, from 50 000 down.
        for (int target = 50000; target > 0; target -= 1000) {
            const test::MDLModel m = MDLOf(target);
            const std::vector<uint8_t> b = m.Bytes();
            mdl = Write("grid.mdl", std::string(b.begin(), b.end()));
            if (OursLoads(mdl) && AssimpLoads(mdl)) {
                mdlTriangles = target;
                break;
            }
        }
    }
    // 30 000 flat triangles (in no smoothing group): a grid of 150 x 100 quads over a wavy
    // surface, with texture coordinates, so that every corner takes its face's own normal.
    static std::string FlatThreeDS() {
        test::ThreeDSScene scene;
        scene.light = scene.camera = false;
        test::ThreeDSObject o;
        o.name = "flat";
        const int w = 150, h = 100;
        for (int y = 0; y <= h; ++y)
            for (int xx = 0; xx <= w; ++xx) {
                o.vertices.push_back({float(xx) * 0.37f, float(y) * 0.41f,
                                      std::sin(float(xx) * 0.3f) * std::cos(float(y) * 0.2f) * 2.5f});
                o.mapping.push_back({float(xx) / float(w), float(y) / float(h)});
            }
        for (int y = 0; y < h; ++y)
            for (int xx = 0; xx < w; ++xx) {
                const uint16_t a = uint16_t(y * (w + 1) + xx);
                for (uint16_t i : {a, uint16_t(a + 1), uint16_t(a + w + 1), uint16_t(a + 1),
                                   uint16_t(a + w + 2), uint16_t(a + w + 1)})
                    o.faces.push_back(i);
            }
        o.smoothing.assign(o.faces.size() / 3, 0);
        scene.objects.push_back(o);
        const std::vector<uint8_t> b = scene.Bytes();
        return std::string(b.begin(), b.end());
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = folder + "/" + name;
        os::WriteWholeFile(path, bytes.data(), bytes.size());
        return path;
    }
    // Strips over a grid of 44 x 44 quads (2 025 vertices): each strip runs along the rows again
    // and again (up to 9 000 corners), as many strips as make `triangles`.
    static test::MDLModel MDLOf(int triangles) {
        test::MDLModel m = test::MDLTestModel();
        m.vertices.clear();
        m.vertexBones.clear();
        const int n = 44;
        for (int y = 0; y <= n; ++y)
            for (int xx = 0; xx <= n; ++xx) {
                m.vertices.push_back({float(xx), float(y), std::sin(float(xx + y) * 0.1f)});
                m.vertexBones.push_back(0);
            }
        m.meshes.clear();
        test::MDLMesh mesh;
        for (int left = triangles, row = 0; left > 0;) {
            test::MDLCommand strip;
            const int corners = std::min(left + 2, 9000);
            for (int k = 0; int(strip.vertices.size()) < corners; ++k) {
                const int xx = k % (n + 1);
                if (xx == 0 && k) row = (row + 1) % n;
                const int16_t a = int16_t(row * (n + 1) + xx), b = int16_t(a + n + 1);
                strip.vertices.push_back({a, 0, int16_t(xx * 6), int16_t(row * 4)});
                if (int(strip.vertices.size()) < corners)
                    strip.vertices.push_back({b, 0, int16_t(xx * 6), int16_t(row * 4 + 4)});
            }
            left -= corners - 2;
            mesh.commands.push_back(strip);
        }
        m.meshes.push_back(mesh);
        return m;
    }
    static bool OursLoads(const std::string& path) {
        objects::ObjectRecord* o = nullptr;
        const bool ok = objects::LoadObjectFromFile(path.c_str(), &o);
        delete o;
        return ok;
    }
    static bool AssimpLoads(const std::string& path) {
#ifdef KORVO_HAVE_ASSIMP
        Assimp::Importer importer;
        return importer.ReadFile(path, 0) != nullptr;
#else
        return true;
#endif
    }
};

Setup& S() {
    static Setup setup;
    return setup;
}

void Ours(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        objects::ObjectRecord* o = nullptr;
        if (!objects::LoadObjectFromFile(path.c_str(), &o)) {
            state.SkipWithError("the converter refused the file");
            return;
        }
        delete o;
    }
}

void AssimpRead(benchmark::State& state, const std::string& path, unsigned flags) {
#ifdef KORVO_HAVE_ASSIMP
    for (auto _ : state) {
        Assimp::Importer importer;
        if (!importer.ReadFile(path, flags)) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
    }
#else
    state.SkipWithError("assimp is not installed");
#endif
}

#ifdef KORVO_HAVE_ASSIMP
constexpr unsigned Normals = aiProcess_ForceGenNormals | aiProcess_GenSmoothNormals;
#else
constexpr unsigned Normals = 0;
#endif

#define FORMAT(name, member)                                                                    \
    void BM_##name##_Korvo(benchmark::State& s) { Ours(s, S().member); }                        \
    void BM_##name##_Assimp(benchmark::State& s) { AssimpRead(s, S().member, 0); }              \
    void BM_##name##_AssimpNormals(benchmark::State& s) { AssimpRead(s, S().member, Normals); } \
    BENCHMARK(BM_##name##_Korvo)->Unit(benchmark::kMillisecond);                                \
    BENCHMARK(BM_##name##_Assimp)->Unit(benchmark::kMillisecond);                               \
    BENCHMARK(BM_##name##_AssimpNormals)->Unit(benchmark::kMillisecond);

FORMAT(XText, x)
FORMAT(XBinary, xBinary)
FORMAT(ThreeDS, threeDS)
FORMAT(ThreeDSFlat, threeDSFlat)
FORMAT(MD2, md2)

void BM_MD3_Korvo(benchmark::State& s) { Ours(s, S().md3); }
void BM_MD3_Assimp(benchmark::State& s) { AssimpRead(s, S().md3Lower, 0); }
void BM_MD3_AssimpNormals(benchmark::State& s) { AssimpRead(s, S().md3Lower, Normals); }
BENCHMARK(BM_MD3_Korvo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MD3_Assimp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MD3_AssimpNormals)->Unit(benchmark::kMillisecond);

void BM_MDL_Korvo(benchmark::State& s) {
    s.counters["triangles"] = S().mdlTriangles;
    Ours(s, S().mdl);
}
void BM_MDL_Assimp(benchmark::State& s) { AssimpRead(s, S().mdl, 0); }
void BM_MDL_AssimpNormals(benchmark::State& s) { AssimpRead(s, S().mdl, Normals); }
BENCHMARK(BM_MDL_Korvo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MDL_Assimp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MDL_AssimpNormals)->Unit(benchmark::kMillisecond);

// The 3DS route in its two halves: the scene written as the X data objects a load reads, and those
// read; and the same through the X text they stand for (what the route was before).
void BM_ThreeDS_WriteXDocument(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = S().threeDSBytes;
    for (auto _ : state) {
        mesh::XDocument document;
        converters::Write3DSAsXDocument(bytes.data(), bytes.size(), &document);
        benchmark::DoNotOptimize(document.objects.data());
    }
}
void BM_ThreeDS_ReadXDocument(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = S().threeDSBytes;
    mesh::XDocument document;
    converters::Write3DSAsXDocument(bytes.data(), bytes.size(), &document);
    for (auto _ : state) {
        state.PauseTiming();
        mesh::XDocument copy = document;
        state.ResumeTiming();
        converters::XConverter x;
        if (!x.Build(std::move(copy))) {
            state.SkipWithError("the X data objects did not read");
            return;
        }
    }
}
BENCHMARK(BM_ThreeDS_WriteXDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeDS_ReadXDocument)->Unit(benchmark::kMillisecond);
void BM_ThreeDS_WriteXText(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = S().threeDSBytes;
    for (auto _ : state) {
        std::string text;
        converters::Write3DSAsXText(bytes.data(), bytes.size(), &text);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["text_MB"] = double(S().threeDSText.size()) / 1e6;
}
void BM_ThreeDS_ReadXText(benchmark::State& state) {
    const std::string& text = S().threeDSText;
    for (auto _ : state) {
        converters::XConverter x;
        if (!x.Build(reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
            state.SkipWithError("the X text did not read");
            return;
        }
    }
}
BENCHMARK(BM_ThreeDS_WriteXText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeDS_ReadXText)->Unit(benchmark::kMillisecond);

}  // namespace

// Real files, each registered under its name: ours through LoadObjectFromFile (a character by its
// folder), assimp on the same file (a character by its lower part, the others found beside it).
// Morph-frame models (MD2 files and characters) also run in the alternating rounds; of the
// characters only the first three get benchmark rows.
struct RealModel {
    std::string name, ours, theirs;
    enum class Morph { None, MD2, MD3 } morph = Morph::None;
    bool rows = true;
};
std::vector<RealModel> RealModels() {
    std::vector<RealModel> models;
    const std::string folder = S().folder + "/real";
    os::MakeFolders(folder);
    if (const std::string assimp = test::AssimpModelsFolder(); !assimp.empty()) {
        const char* const files[] = {"X/Testwuson.X",
                                     "X/BCN_Epileptic.X",
                                     "X/fromtruespace_bin32.x",
                                     "X/anim_test.x",
                                     "3DS/fels.3ds",
                                     "3DS/test1.3ds",
                                     "3DS/cubes_with_alpha.3DS",
                                     "MD2/faerie.md2",
                                     "MD2/sydney.md2",
                                     "MDL/MDL (HL1)/chrome_sphere.mdl",
                                     "MDL/MDL (HL1)/man.mdl",
                                     "MDL/MDL (HL1)/manT.mdl",
                                     "MDL/MDL (HL1)/man01.mdl"};
        for (const char* f : files) {
            auto bytes = os::ReadWholeFile(assimp + "/" + f);
            if (!bytes) continue;
            std::string name = f;
            name = name.substr(name.rfind('/') + 1);
            const std::string path = folder + "/" + name;
            os::WriteWholeFile(path, bytes->data(), bytes->size());
            if (name == "manT.mdl" || name == "man01.mdl") continue;
            const bool md2 = name.size() > 4 && name.compare(name.size() - 4, 4, ".md2") == 0;
            models.push_back({name, path, path, md2 ? RealModel::Morph::MD2 : RealModel::Morph::None});
        }
    }
    if (const std::string oa = test::OpenArenaFolder(); !oa.empty()) {
        // Every character of the two archives, the three with rows first.
        const std::string players = "models/players/";
        auto isPart = [&](const std::string& n) {
            return n.compare(0, players.size(), players) == 0 && n.size() > 4 &&
                   n.compare(n.size() - 4, 4, ".md3") == 0 &&
                   n.find('/', players.size()) != std::string::npos;
        };
        std::vector<std::string> characters = {"assassin", "sarge", "major"};
        for (const char* pak : {"pak0.pk3", "pak2-players.pk3"})
            for (const std::string& n : test::UnpackMembers(oa + "/" + pak, folder, isPart)) {
                const std::string c = n.substr(players.size(), n.find('/', players.size()) - players.size());
                if (std::find(characters.begin(), characters.end(), c) == characters.end())
                    characters.push_back(c);
            }
        for (size_t i = 0; i < characters.size(); ++i) {
            const std::string base = folder + "/" + players + characters[i];
            if (os::FileExists(base + "/lower.md3"))
                models.push_back({characters[i] + ".md3", base + ".md3", base + "/lower.md3",
                                  RealModel::Morph::MD3, i < 3});
        }
    }
    return models;
}

// ---- The engine's morph-frame loads beside the bare loop -----------------------------------------

// The vertices and indices of every mesh of a loaded object in the order the bare loop makes them:
// each frame's mesh, then its morph frames, frames in the chain of first children.
bool SameAsBare(const objects::ObjectRecord* o, const bench::BareModel& bare) {
    size_t next = 0;
    auto same = [&](const objects::MeshRecord* m) {
        if (!m || next >= bare.meshes.size()) return false;
        const bench::BareModel::Mesh& b = bare.meshes[next++];
        return m->vertexCount == b.vertexCount && m->vertexSize == b.stride * 4 &&
               m->indexCount == b.indexCount &&
               std::memcmp(m->vertices, b.vertices, size_t(b.vertexCount) * b.stride * 4) == 0 &&
               (b.indexCount == 0 || std::memcmp(m->indices, b.indices, size_t(b.indexCount) * 2) == 0);
    };
    for (const objects::FrameRecord* f = o ? o->rootFrame : nullptr; f && f->mesh; f = f->firstChild) {
        if (!same(f->mesh)) return false;
        for (uint32_t i = 0; i < f->mesh->morphFrameCount; ++i)
            if (!same(f->mesh->morphFrames[i].mesh)) return false;
    }
    return next == bare.meshes.size();
}

bool BareLoad(const RealModel& m, bench::BareModel* out) {
    return m.morph == RealModel::Morph::MD2 ? bench::LoadBareMD2(m.ours, out)
                                            : bench::LoadBareMD3(m.ours, out);
}

long MinorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// `rounds` rounds per model, each `loads` loads of the engine and of the bare loop, the side that
// goes first turned every round; wall time per load (steady clock) and minor page faults per load.
// `fresh`: before every load the allocator gives the memory it holds free back to the kernel, so
// that both sides write into fresh pages, as a program's first load of a model does; otherwise both
// take what the allocator kept from the load before.
void MorphRounds(const std::vector<RealModel>& models, int rounds, int loads, bool fresh) {
    if (rounds <= 0 || loads <= 0) return;
    std::fprintf(
        stderr,
        "\nMorph-frame loads into %s, in %d alternating rounds of %d loads a side (ms a load; ratio "
        "engine/bare)\n",
        fresh ? "fresh memory (freed memory given back before every load)" : "memory the process keeps",
        rounds, loads);
    std::fprintf(stderr, "%-16s %9s %9s %7s %15s %12s %12s\n", "model", "engine", "bare", "ratio",
                 "ratio range", "faults eng", "faults bare");
    for (const RealModel& m : models) {
        if (m.morph == RealModel::Morph::None) continue;
        {
            objects::ObjectRecord* o = nullptr;
            bench::BareModel bare;
            const bool loaded = objects::LoadObjectFromFile(m.ours.c_str(), &o) && BareLoad(m, &bare);
            const bool same = loaded && SameAsBare(o, bare);
            delete o;
            if (!same) {
                std::fprintf(stderr, "%-16s the bare loop does not make the engine's vertices: left out\n",
                             m.name.c_str());
                continue;
            }
        }
        std::vector<double> engine, bareMs, ratios;
        long engineFaults = 0, bareFaults = 0;
        for (int r = 0; r < rounds; ++r) {
            double ms[2] = {0, 0};
            for (int k = 0; k < 2; ++k) {
                const bool engineSide = (k == 0) == (r % 2 == 0);
                const long faults = MinorFaults();
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < loads; ++i) {
                    if (fresh) malloc_trim(0);
                    if (engineSide) {
                        objects::ObjectRecord* o = nullptr;
                        objects::LoadObjectFromFile(m.ours.c_str(), &o);
                        benchmark::DoNotOptimize(o);
                        delete o;
                    } else {
                        bench::BareModel bare;
                        BareLoad(m, &bare);
                        benchmark::DoNotOptimize(bare.meshes.data());
                    }
                }
                const double each =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count() /
                    loads;
                (engineSide ? engineFaults : bareFaults) += MinorFaults() - faults;
                ms[engineSide ? 0 : 1] = each;
            }
            engine.push_back(ms[0]);
            bareMs.push_back(ms[1]);
            ratios.push_back(ms[0] / ms[1]);
        }
        const double loadsAll = double(rounds) * loads;
        std::fprintf(stderr, "%-16s %9.2f %9.2f %7.2f %7.2f-%-7.2f %12.0f %12.0f\n", m.name.c_str(),
                     Median(engine), Median(bareMs), Median(ratios),
                     *std::min_element(ratios.begin(), ratios.end()),
                     *std::max_element(ratios.begin(), ratios.end()), double(engineFaults) / loadsAll,
                     double(bareFaults) / loadsAll);
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0)
        std::fprintf(stderr, "load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

// ---- 3DS loads beside assimp's ----------------------------------------------------------------------

// Every 3DS file of assimp's test models (testFormatDetection, a 3DS file without an extension,
// under a name that has one) and the 30 000 flat triangles of our own writer, loaded by the engine
// and read by assimp (without post-processing: its 3DS reader makes the smoothing groups' normals
// itself) in `rounds` alternating rounds, the side that goes first turned every round. A round
// takes at least `loads` loads a side, more for a small file (about 40 ms a side), timed by the
// steady clock; it prints the medians a load, the ratio round by round and the page faults a load
// takes.
void ThreeDSRounds(int rounds, int loads) {
#ifdef KORVO_HAVE_ASSIMP
    if (rounds <= 0 || loads <= 0) return;
    std::vector<std::pair<std::string, std::string>> files;  // name, path
    if (const std::string assimp = test::AssimpModelsFolder(); !assimp.empty()) {
        const std::string folder = S().folder + "/real3ds";
        os::MakeFolders(folder);
        std::vector<std::string> names;
        if (auto entries = os::ListFolder(assimp + "/3DS"))
            for (const os::FolderEntry& e : *entries)
                if (!e.folder) names.push_back(e.name);
        for (const std::string& n : names) {
            std::string lower = n;
            for (char& c : lower) c = char(std::tolower(uint8_t(c)));
            const bool threeDS = lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".3ds") == 0;
            if (!threeDS && n != "testFormatDetection") continue;
            auto bytes = os::ReadWholeFile(assimp + "/3DS/" + n);
            if (!bytes) continue;
            const std::string path = folder + "/" + n + (threeDS ? "" : ".3ds");
            os::WriteWholeFile(path, bytes->data(), bytes->size());
            files.push_back({n, path});
        }
    }
    files.push_back({"flat 30000 (ours)", S().threeDSFlat});
    auto ours = [](const std::string& path) {
        objects::ObjectRecord* o = nullptr;
        const bool ok = objects::LoadObjectFromFile(path.c_str(), &o);
        benchmark::DoNotOptimize(o);
        delete o;
        return ok;
    };
    auto theirs = [](const std::string& path) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        benchmark::DoNotOptimize(scene);
        return scene != nullptr;
    };
    auto time = [](auto&& load, const std::string& path, int n) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) load(path);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
               n;
    };
    std::fprintf(
        stderr,
        "\n3DS loads beside assimp's read, in %d alternating rounds (ms a load; ratio engine/assimp)\n",
        rounds);
    std::fprintf(stderr, "%-36s %6s %9s %9s %7s %15s %10s %10s\n", "file", "loads", "engine", "assimp",
                 "ratio", "ratio range", "faults eng", "faults ai");
    for (const auto& [name, path] : files) {
        if (!ours(path) || !theirs(path)) {
            std::fprintf(stderr, "%-36s not read by both: left out\n", name.c_str());
            continue;
        }
        const double first = std::max(time(ours, path, 3), time(theirs, path, 3));
        const int n = std::max(loads, std::min(4000, int(40.0 / std::max(first, 1e-3))));
        std::vector<double> engine, assimp, ratios;
        long faults[2] = {0, 0};
        for (int r = 0; r < rounds; ++r) {
            double ms[2];
            for (int k = 0; k < 2; ++k) {
                const bool engineSide = (k == 0) == (r % 2 == 0);
                const long before = MinorFaults();
                ms[engineSide ? 0 : 1] = engineSide ? time(ours, path, n) : time(theirs, path, n);
                faults[engineSide ? 0 : 1] += MinorFaults() - before;
            }
            engine.push_back(ms[0]);
            assimp.push_back(ms[1]);
            ratios.push_back(ms[0] / ms[1]);
        }
        const double all = double(rounds) * n;
        std::fprintf(stderr, "%-36s %6d %9.3f %9.3f %7.2f %7.2f-%-7.2f %10.0f %10.0f\n", name.c_str(), n,
                     Median(engine), Median(assimp), Median(ratios),
                     *std::min_element(ratios.begin(), ratios.end()),
                     *std::max_element(ratios.begin(), ratios.end()), double(faults[0]) / all,
                     double(faults[1]) / all);
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0)
        std::fprintf(stderr, "load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
#else
    (void)rounds;
    (void)loads;
#endif
}

// The value of a --name=N argument the benchmark library left over, else `fallback`.
int IntFlag(int argc, char** argv, const char* name, int fallback) {
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            return std::atoi(argv[i] + prefix.size());
    return fallback;
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int rounds = IntFlag(argc, argv, "rounds", 5), loads = IntFlag(argc, argv, "loads", 3);
    const int threeDSRounds = IntFlag(argc, argv, "3ds-rounds", 9);
    S();
    const std::vector<RealModel> models = RealModels();
    for (const RealModel& m : models) {
        if (!m.rows) continue;
        benchmark::RegisterBenchmark(("BM_Real_" + m.name + "_Korvo").c_str(), [m](benchmark::State& s) {
            Ours(s, m.ours);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Real_" + m.name + "_Assimp").c_str(), [m](benchmark::State& s) {
            AssimpRead(s, m.theirs, 0);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Real_" + m.name + "_AssimpNormals").c_str(),
                                     [m](benchmark::State& s) { AssimpRead(s, m.theirs, Normals); })
            ->Unit(benchmark::kMillisecond);
    }
    std::fprintf(stderr, "MDL: %d triangles, the largest both readers take\n", S().mdlTriangles);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    MorphRounds(models, rounds, loads, true);
    MorphRounds(models, rounds, loads, false);
    ThreeDSRounds(threeDSRounds, loads);
    benchmark::Shutdown();
    return 0;
}
