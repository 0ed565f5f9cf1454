// scripts/level_start.py, the level walk example's start point: on generated levels whose entities
// list spawn points of several classes in several orders, it prints the first deathmatch or start
// spawn point and falls back on the other player entities (an intermission camera point) only
// without one; on every OpenArena map (where installed) it prints a deathmatch or start spawn point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "levelgen/levelgen.h"
#include "lump_edit.h"
#include "real_files.h"
#include "support/support.h"

namespace korvo::level::test {
namespace {

struct ScriptRun {
    int status;
    std::string out;
};

// The script's exit status and what it prints on standard output.
ScriptRun LevelStart(const std::string& archive, const std::string& member) {
    const std::string cmd = "python3 '" + std::string(KORVO_SOURCE_DIR) + "/scripts/level_start.py' '" +
                            archive + "' '" + member + "' 2>/dev/null";
    ScriptRun r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) r.out += buffer;
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string Entity(const std::string& className, const std::string& origin, const std::string& angle) {
    return "{\n\"classname\" \"" + className + "\"\n\"origin\" \"" + origin + "\"\n\"angle\" \"" + angle +
           "\"\n}\n";
}

TEST(LevelStartScript, PrefersDeathmatchAndStartSpawnsOverOtherPlayerEntities) {
    const std::string intermission = Entity("info_player_intermission", "0 0 900", "45");
    const std::string deathmatch = Entity("info_player_deathmatch", "10 20 30", "90");
    const std::string start = Entity("info_player_start", "-5 6 -7", "180");
    const std::string red = Entity("team_CTF_redspawn", "1 1 1", "0");
    struct Case {
        const char* what;
        std::string entities;
        int status;
        const char* out;
    };
    const Case cases[] = {
        {"an intermission point before a deathmatch spawn", intermission + deathmatch, 0, "10 20 30 90\n"},
        {"an intermission point before a start spawn", intermission + start, 0, "-5 6 -7 180\n"},
        {"a deathmatch spawn, then a start spawn", red + deathmatch + start, 0, "10 20 30 90\n"},
        {"a start spawn, then a deathmatch spawn", intermission + start + deathmatch, 0, "-5 6 -7 180\n"},
        {"an intermission point alone", red + intermission, 0, "0 0 900 45\n"},
        {"no player entity", red, 1, ""},
    };
    korvo::test::ScratchFolder dir;
    const levelgen::BuiltLevel b = levelgen::BuildLevel(levelgen::LevelDesc{});
    for (const Case& c : cases) {
        const std::string text = "{\n\"classname\" \"worldspawn\"\n}\n" + c.entities;
        levelgen::BuiltLevel level = b;
        level.bytes = WithLumps(b, {{0, {text.begin(), text.end()}}});
        const std::string path = dir.File("start.pk3");
        ASSERT_TRUE(levelgen::WriteFile(path, levelgen::PackLevel(level, {})));
        const ScriptRun r = LevelStart(path, "maps/gen.bsp");
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
    }
}

// Every map of the game folder's archives (openarena-081-maps' and the later versions the patches
// bring): the point printed is one of its deathmatch or start spawn points (five of the 081 maps
// list an intermission point first), or, where a map has none, another of its spawn points.
TEST(LevelStartScript, GivesASpawnPointOnEveryOpenArenaMap) {
    const char* given = std::getenv("KORVO_OPENARENA_DIR");
    const std::string folder = given && *given ? given : "/usr/share/games/openarena/baseoa";
    int maps = 0;
    for (const std::string& archive : real::ArchivesIn(folder)) {
        real::Archive a;
        if (!a.Open(archive)) continue;
        for (const std::string& n : a.names()) {
            if (n.rfind("maps/", 0) != 0 || n.size() < 9 || n.compare(n.size() - 4, 4, ".bsp") != 0) continue;
            const std::string map = archive + " " + n;
            const auto bytes = a.Read(n);
            ASSERT_TRUE(bytes) << map;
            real::Bsp bsp;
            ASSERT_TRUE(real::ReadBsp(*bytes, &bsp)) << map;
            const ScriptRun r = LevelStart(archive, n);
            ASSERT_EQ(r.status, 0) << map;
            double x = 0, y = 0, z = 0, angle = 0;
            ASSERT_EQ(std::sscanf(r.out.c_str(), "%lf %lf %lf %lf", &x, &y, &z, &angle), 4)
                << map << ": " << r.out;
            const std::vector<real::Spawn> spawns = real::SpawnPoints(bsp.entities);
            auto player = [](const real::Spawn& s) {
                return s.className == "info_player_deathmatch" || s.className == "info_player_start";
            };
            const bool players = std::any_of(spawns.begin(), spawns.end(), player);
            bool spawn = false;
            for (const real::Spawn& s : spawns)
                spawn = spawn ||
                        (s.origin[0] == x && s.origin[1] == y && s.origin[2] == z && (player(s) || !players));
            EXPECT_TRUE(spawn) << map << ": " << r.out << " is no " << (players ? "deathmatch or start " : "")
                               << "spawn point";
            ++maps;
        }
    }
    if (maps == 0) GTEST_SKIP() << "OpenArena's maps are not installed in " << folder;
    EXPECT_GE(maps, 40);
}

}  // namespace
}  // namespace korvo::level::test
