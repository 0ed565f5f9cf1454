// korvo-assetgen <game folder> [pictures|sounds]: draws and synthesises the game's pictures and
// sounds from code into <game folder>/Pics and <game folder>/Sounds. The output is the same on
// every run with the same fonts installed.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "assetgen.h"

namespace {

bool MakeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    std::fprintf(stderr, "korvo-assetgen: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: korvo-assetgen <game folder> [pictures|sounds]\n");
        return 2;
    }
    std::string game = argv[1];
    std::string only = argc == 3 ? argv[2] : "";
    if (!only.empty() && only != "pictures" && only != "sounds") {
        std::fprintf(stderr, "korvo-assetgen: unknown part '%s'\n", only.c_str());
        return 2;
    }
    if (!MakeFolder(game)) return 1;
    bool ok = true;
    if (only.empty() || only == "pictures")
        ok = MakeFolder(game + "/Pics") && korvo::assetgen::MakePictures(game + "/Pics") && ok;
    if (only.empty() || only == "sounds")
        ok = MakeFolder(game + "/Sounds") && korvo::assetgen::MakeSounds(game + "/Sounds") && ok;
    return ok ? 0 : 1;
}
