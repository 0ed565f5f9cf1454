// The object library's rooms: every include of one of the library's own headers goes to a room
// listed before the including file's room (or to its own), so the rooms stay one way up. The
// public objects.h may be included from anywhere; module.cpp and objects_internal.h sit on top.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lowest first; "" is the library's own folder, on top.
const std::vector<std::string> Rooms = {"core", "drawing", "mesh", "effects", "collision", "commands", ""};

// The room of a path relative to src/objects ("core/records.cpp" -> "core", "module.cpp" -> "").
std::string RoomOf(const std::string& relative) {
    const size_t slash = relative.find('/');
    return slash == std::string::npos ? "" : relative.substr(0, slash);
}

int Level(const std::string& room) {
    auto it = std::find(Rooms.begin(), Rooms.end(), room);
    return it == Rooms.end() ? -1 : int(it - Rooms.begin());
}

TEST(ObjectRooms, IncludesRunOneWayAndNameHeadersThatExist) {
    const fs::path library = fs::path(KORVO_SOURCE_DIR) / "src" / "objects";
    const std::regex include(R"(^#include "objects/([^"]+)\")");
    int files = 0, arrows = 0;
    for (const auto& entry : fs::recursive_directory_iterator(library)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const std::string from = fs::relative(entry.path(), library).generic_string();
        const int fromLevel = Level(RoomOf(from));
        ASSERT_GE(fromLevel, 0) << from << " lies in no room";
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, m, include)) continue;
            const std::string to = m[1];
            EXPECT_TRUE(fs::exists(library / to)) << from << " includes missing objects/" << to;
            if (to == "objects.h") continue;
            ++arrows;
            EXPECT_LE(Level(RoomOf(to)), fromLevel) << from << " reaches up into objects/" << to;
        }
    }
    EXPECT_GT(files, 60);
    EXPECT_GT(arrows, 150);
}

}  // namespace
