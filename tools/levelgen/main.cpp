// korvo-levelgen: writes a generated level as a .pk3 archive.
//   korvo-levelgen [--faces N] [--rooms N] [--store] [--name NAME] out.pk3
// The archive holds maps/NAME.bsp, scripts/NAME.shader (a sky and a blended script) and a TGA or
// JPG texture for every shader name of the level.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "levelgen/levelgen.h"

using namespace korvo::levelgen;

int main(int argc, char** argv) {
    int faces = 600, rooms = 4;
    uint16_t method = 8;
    std::string name = "gen", out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--faces" && i + 1 < argc)
            faces = std::atoi(argv[++i]);
        else if (a == "--rooms" && i + 1 < argc)
            rooms = std::atoi(argv[++i]);
        else if (a == "--store")
            method = 0;
        else if (a == "--name" && i + 1 < argc)
            name = argv[++i];
        else if (!a.empty() && a[0] != '-')
            out = a;
        else {
            std::fprintf(stderr,
                         "usage: korvo-levelgen [--faces N] [--rooms N] [--store] [--name NAME] out.pk3\n");
            return 2;
        }
    }
    if (out.empty() || faces < 1 || rooms < 1) {
        std::fprintf(stderr,
                     "usage: korvo-levelgen [--faces N] [--rooms N] [--store] [--name NAME] out.pk3\n");
        return 2;
    }
    BuiltLevel level = BuildLevel(LargeLevel(faces, rooms));
    if (!WriteFile(out, PackLargeLevel(level, name, method))) {
        std::fprintf(stderr, "korvo-levelgen: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: %d faces (%d patches), %d vertices, %d leaves, %d shaders\n", out.c_str(), level.faces,
                level.patchFaces, level.vertices, level.leaves, level.shaders);
    return 0;
}
