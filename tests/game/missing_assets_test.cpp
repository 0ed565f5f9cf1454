// The game started in a folder whose pictures or sounds are missing or damaged: it plays on, and
// names each file it could not load on standard error, once, after one line that says where it
// looked. Each case runs the game's start-up in a child process of its own (the engine starts
// once per process) with standard error going to a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game.h"
#include "platform/os/os.h"
#include "platform/window/window.h"
#include "startup/module_wiring.h"
#include "support/support.h"

namespace korvo::game {
namespace {

namespace fs = std::filesystem;

// Starts the engine in `folder`, runs the game's first state (every picture and sound of the
// screens) and a first question with its saucers and explosion (the pictures loaded in play),
// then ends the process; standard error goes to `log`.
[[noreturn]] void StartGameIn(const std::string& folder, const std::string& log) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || dup2(fd, 2) < 0 || chdir(folder.c_str()) != 0) _exit(3);
    if (!StartEngine()) _exit(4);
    ResetGlobals();
    RunGameFrame();  // state 1: display, assets, sounds
    Globals().operationFlags[OpAddition] = 1;
    MakeAdditionQuestion();
    UpdateSaucers();
    PlayExplosion();
    std::fflush(stderr);
    _exit(Globals().GameState == StateIntro ? 0 : 5);
}

// The lines the game wrote to standard error that name a file, by file, counted.
std::map<std::string, int> NamedFiles(const std::string& text, int* whereLines) {
    std::map<std::string, int> named;
    *whereLines = 0;
    std::istringstream in(text);
    const std::string prefix = "arithmetic-arcade: could not load ";
    for (std::string line; std::getline(in, line);) {
        if (line.find("arithmetic-arcade: the game reads its pictures from Pics/") == 0) ++*whereLines;
        if (line.rfind(prefix, 0) != 0) continue;
        std::string rest = line.substr(prefix.size());
        ++named[rest.substr(0, rest.find(' '))];
    }
    return named;
}

class MissingAssets : public ::testing::Test {
  protected:
    void SetUp() override {
        // The child is forked: it must start the engine afresh, in a process without its threads.
        if (window::IsInitialized())
            GTEST_SKIP() << "the engine runs in this process already: run this test alone";
    }

    // Runs the game in `folder`; returns what it wrote to standard error.
    std::string Run(const std::string& folder) {
        const std::string log = scratch.File("stderr.txt");
        EXPECT_EXIT(StartGameIn(folder, log), ::testing::ExitedWithCode(0), "");
        std::optional<std::vector<uint8_t>> bytes = os::ReadWholeFile(log);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }

    korvo::test::ScratchFolder scratch;
};

TEST_F(MissingAssets, AFolderWithoutPicturesOrSoundsNamesEveryFileOnce) {
    fs::create_directory(scratch.File("empty"));
    std::string err = Run(scratch.File("empty"));
    int where = 0;
    std::map<std::string, int> named = NamedFiles(err, &where);
    EXPECT_EQ(where, 1) << err;
    // Every file the screens and the first question load, each named once (the bolt is loaded by
    // four screens, the ship sheet by three).
    std::set<std::string> expected = {"Pics/ship_anim.png",  "Pics/bolt.png",     "Pics/shipicon.png",
                                      "Pics/restart.png",    "Pics/exit.png",     "Pics/font.png",
                                      "Pics/backbottom.png", "Pics/demo.png",     "Pics/add.png",
                                      "Pics/subtract.png",   "Pics/multiply.png", "Pics/divide.png",
                                      "Pics/mm.png",         "Pics/intro.png",    "Pics/div.png",
                                      "Pics/mult.png",       "Pics/minus.png",    "Pics/plus.png",
                                      "Pics/equal.png",      "Pics/boom.png",     "Pics/boom2.png"};
    for (int n = 0; n <= 40; ++n) expected.insert("Pics/num" + std::to_string(n) + ".png");
    for (int k = 1; k <= 10; ++k) expected.insert("Pics/round" + std::to_string(k) + ".png");
    for (const char* s : {"InvaderSaucerLoop", "SmartBomb", "ExplosionChorus", "Activate", "GameOverRobot",
                          "open", "GainLife", "InvaderSaucerLoop2", "ClockworkTimebomb"})
        expected.insert(std::string("Sounds/") + s + ".wav");
    for (const std::string& f : expected) EXPECT_EQ(named[f], 1) << f << "\n" << err;
    // Beside those, only the saucers of the first question, once each.
    for (const auto& [file, count] : named) {
        if (expected.count(file)) continue;
        EXPECT_EQ(file.rfind("Pics/ship", 0), 0u) << file;
        EXPECT_EQ(count, 1) << file;
    }
}

TEST_F(MissingAssets, OnlyTheMissingAndDamagedFilesAreNamed) {
    const fs::path game = KORVO_GAME_FOLDER;
    const fs::path folder = scratch.File("game");
    fs::create_directory(folder);
    fs::copy(game / "Pics", folder / "Pics");
    fs::copy(game / "Sounds", folder / "Sounds");
    fs::remove(folder / "Pics" / "num3.png");
    fs::remove(folder / "Pics" / "bolt.png");
    const std::string junk = "this is not a picture, nor a sound";
    ASSERT_TRUE(os::WriteWholeFile((folder / "Pics" / "boom.png").string(), junk.data(), junk.size()));
    ASSERT_TRUE(os::WriteWholeFile((folder / "Sounds" / "open.wav").string(), junk.data(), junk.size()));
    std::string err = Run(folder.string());
    int where = 0;
    std::map<std::string, int> named = NamedFiles(err, &where);
    EXPECT_EQ(where, 1) << err;
    const std::map<std::string, int> expected = {
        {"Pics/num3.png", 1}, {"Pics/bolt.png", 1}, {"Pics/boom.png", 1}, {"Sounds/open.wav", 1}};
    EXPECT_EQ(named, expected) << err;
    EXPECT_NE(err.find("could not load Pics/num3.png (no such file)"), std::string::npos) << err;
    EXPECT_NE(err.find("could not load Pics/boom.png (not a picture"), std::string::npos) << err;
    EXPECT_NE(err.find("could not load Sounds/open.wav (not a sound"), std::string::npos) << err;
}

TEST_F(MissingAssets, TheGameItselfSaysNothingWhenEveryFileLoads) {
    std::string err = Run(KORVO_GAME_FOLDER);
    int where = 0;
    EXPECT_TRUE(NamedFiles(err, &where).empty()) << err;
    EXPECT_EQ(where, 0) << err;
}

}  // namespace
}  // namespace korvo::game
