// A walk through a level: a map inside a .pk3 archive (the textures and shader scripts found in
// the archives beside it), drawn from where a player stands, the arrow keys walking and turning,
// and a collision sphere round the camera that slides along the walls.
//
//   level_walk ARCHIVE.pk3 maps/NAME.bsp [--start X Y Z ANGLE]
// --start is a place in the map's own units, as a level editor shows it (z up, the angle in
// degrees from the map's x axis); scripts/level_start.py prints a map's first spawn point.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "camera/camera.h"
#include "core/core.h"
#include "example_frames.h"
#include "input/input.h"
#include "level/level.h"
#include "startup/startup.h"

namespace {

using namespace korvo;

// The level module draws one map unit as level::MapToWorld world units, with the map's z axis as
// the world's y (up).
using level::MapToWorld;
constexpr float EyeHeight = 26;   // map units above the place the player stands
constexpr float StepMap = 8;      // walked each frame a key is down
constexpr float TurnDegrees = 3;  // turned each frame
constexpr float RadiusMap = 15;   // the collision sphere, as wide as a player

struct Walk {
    std::string archive, member;
    float start[4] = {0, 0, 0, 0};  // x, y, z, angle in map units
};
Walk walk;

void MapPoint(float x, float y, float z, float out[3]) {
    out[0] = x * MapToWorld;
    out[1] = z * MapToWorld;
    out[2] = y * MapToWorld;
}

}  // namespace

void korvo::RunGame() {
    const Walk& w = walk;
    SyncOn();
    SetSyncRate(60);
    camera::SetCameraBackdropColour(0, 0xFF000000u);
    level::LoadWorld(w.archive.c_str(), w.member.c_str());

    const float a = w.start[3] * 3.14159265f / 180;
    float eye[3], ahead[3];
    MapPoint(w.start[0], w.start[1], w.start[2] + EyeHeight, eye);
    MapPoint(w.start[0] + 100 * std::cos(a), w.start[1] + 100 * std::sin(a), w.start[2] + EyeHeight, ahead);
    camera::PositionCamera(0, eye[0], eye[1], eye[2]);
    camera::PointCamera(0, ahead[0], ahead[1], ahead[2]);
    // Collision slot 1 follows camera 0: response 0 slides it along what it touches.
    level::SetCameraCollisionSphere(1, 0, RadiusMap * MapToWorld, 0);

    while (examples::KeepRunning()) {
        if (input::UpKey()) camera::MoveCamera(0, StepMap * MapToWorld);
        if (input::DownKey()) camera::MoveCamera(0, -StepMap * MapToWorld);
        if (input::LeftKey()) camera::TurnCameraLeft(0, TurnDegrees);
        if (input::RightKey()) camera::TurnCameraRight(0, TurnDegrees);
        Sync();
    }
}

int main(int argc, char** argv) {
    examples::ReadOptions(argc, argv);
    Walk& w = walk;
    std::vector<std::string> words;
    const std::vector<std::string>& rest = examples::Opts().rest;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == "--start" && i + 4 < rest.size()) {
            for (float& v : w.start) v = std::strtof(rest[++i].c_str(), nullptr);
        } else {
            words.push_back(rest[i]);
        }
    }
    if (words.size() != 2) {
        std::fprintf(stderr,
                     "usage: level_walk ARCHIVE.pk3 maps/NAME.bsp [--start X Y Z ANGLE] "
                     "[--frames N --screenshot FILE]\n");
        return 2;
    }
    // The archive's own folder, not that of the file a link leads to: the archives beside it are
    // the ones the level is meant with (a folder of links to a game's archives, say).
    std::error_code error;
    const std::filesystem::path archive = std::filesystem::absolute(words[0], error).lexically_normal();
    if (!error && !std::filesystem::is_regular_file(archive, error) && !error)
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    if (error) {
        std::fprintf(stderr, "level_walk: %s: %s\n", words[0].c_str(), error.message().c_str());
        return 1;
    }
    w.archive = archive.string();
    w.member = words[1];
    // The engine opens files inside its drive root (names beginning with '\' resolve there): the
    // level's folder becomes it, so the archive and the archives beside it are found.
    setenv("KORVO_ROOT", archive.parent_path().c_str(), 1);
    return examples::Exit(korvo::RunEngine(argc, argv));
}
