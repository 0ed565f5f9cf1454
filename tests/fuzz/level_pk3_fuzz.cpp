// libFuzzer entry of a whole level load: the input is a ".pk3" archive, written alone into a
// folder of its own and loaded as LoadWorld loads a level: the member "maps/fuzz.bsp" found and
// unpacked, the archive registered with the shader scripts it holds parsed, the IBSP image
// checked and converted, its patches tessellated, the textures its faces and scripts name looked
// up in the archive, and the level published. No display is up, so no texture is made, as in a
// load without one. A published level is then walked as a frame walks it: the leaf of a point, the
// faces seen from there and a sphere swept through it. Declared in cmake/KorvoFuzzEngine.cmake (the
// seed corpus comes from tests/fuzz/seed_writer.cpp).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "level/level_internal.h"
#include "platform/os/files.h"
#include "platform/os/os.h"

namespace {

using namespace korvo::level;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

const std::string& Folder() {
    static const std::string folder = [] {
        std::string f = korvo::os::PrivateTempFolder() + "/level-pk3";
        mkdir(f.c_str(), 0700);
        return f;
    }();
    return folder;
}

// What a frame does with the published level: the viewer's leaf and visible faces, and a sphere
// swept from the viewer to a point beyond the level's middle.
void Walk(const LevelData& level) {
    const Point3 viewer{64, 64, 64};
    FindLevelLeaf(level, viewer);
    const float view[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    std::vector<uint8_t> flags;
    ComputeVisibleFaces(level, viewer, ComputeViewPlanes(view), &flags);
    Check(flags.size() == level.faces.size());
    const float start[3] = {1.5f, 1.5f, 1.5f}, end[3] = {-3.0f, 0.5f, 4.0f}, radii[3] = {0.5f, 0.5f, 0.5f};
    float reached[3];
    SweepLevel(level, start, end, radii, reached, 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string archive = Folder() + "/fuzz.pk3";
    Check(korvo::os::WriteWholeFile(archive, data, size));
    // Every input stands alone: no directory cached from the one before, no archive registered.
    ClearZipCache();
    ClearLevelArchives();
    WorldModuleState& s = State();
    const bool published = LoadWorldLevel(archive, "maps/fuzz.bsp");
    Check(published == (s.worldType == 3));
    Check(!published || s.level != nullptr);
    if (published) Walk(*s.level);
    FreeWorldLevel();
    s.worldType = 0;
    return 0;
}
