// Loading the game's pictures into numbered images and its sounds into numbered sounds, naming on
// standard error every file that could not be loaded.
#include "assets.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "image/image.h"
#include "platform/os/os.h"
#include "sound/sound.h"
#include "sprite/sprite.h"

namespace korvo::game {
namespace {

// Names a file whose picture or sound is absent after its load: once per file, the first time
// also where the game looked.
void ReportUnloaded(const char* file, const char* kind) {
    static std::set<std::string> named;
    if (!named.insert(file).second) return;
    if (named.size() == 1) {
        std::error_code error;
        std::string folder = std::filesystem::current_path(error).string();
        std::fprintf(stderr,
                     "arithmetic-arcade: the game reads its pictures from Pics/ and its sounds from Sounds/ "
                     "in %s\n",
                     folder.c_str());
    }
    std::string shown = file;
    std::replace(shown.begin(), shown.end(), '\\', '/');
    const std::string why = os::FileExists(os::ResolvePath(file))
                                ? std::string("not a ") + kind + " the game can read"
                                : "no such file";
    std::fprintf(stderr, "arithmetic-arcade: could not load %s (%s)\n", shown.c_str(), why.c_str());
    std::fflush(stderr);
}

}  // namespace

void LoadPicture(const char* file, int image) {
    image::LoadImageFile(file, image);
    if (!image::ImageExists(image)) ReportUnloaded(file, "picture");
}

void LoadPictureSheet(int sprite, const char* file, int across, int down, int image) {
    // Refused without loading when the sprite exists: its picture was loaded (or named) before.
    sprite::LoadSpriteSheet(sprite, file, across, down, image);
    if (!image::ImageExists(image)) ReportUnloaded(file, "picture");
}

void LoadSoundFile(const char* file, int sound) {
    sound::LoadSound(file, sound);
    if (!sound::SoundExists(sound)) ReportUnloaded(file, "sound");
}

void LoadSounds() {
    static const char* const files[] = {
        "Sounds\\InvaderSaucerLoop.wav", "Sounds\\SmartBomb.wav",          "Sounds\\ExplosionChorus.wav",
        "Sounds\\Activate.wav",          "Sounds\\GameOverRobot.wav",      "Sounds\\open.wav",
        "Sounds\\GainLife.wav",          "Sounds\\InvaderSaucerLoop2.wav", "Sounds\\ClockworkTimebomb.wav",
    };
    for (int i = 0; i < 9; ++i) LoadSoundFile(files[i], i + 1);
}

void LoadNumberImages() {
    for (int n = 0; n <= 40; ++n) {
        std::string file = "Pics\\num" + std::to_string(n) + ".png";
        LoadPicture(file.c_str(), 200 + n);
    }
    LoadPicture("Pics\\div.png", 774);
    LoadPicture("Pics\\mult.png", 775);
    LoadPicture("Pics\\minus.png", 776);
    LoadPicture("Pics\\plus.png", 777);
    LoadPicture("Pics\\equal.png", 778);
    for (int k = 1; k <= 10; ++k) {
        std::string file = "Pics\\round" + std::to_string(k) + ".png";
        LoadPicture(file.c_str(), 800 + k);
    }
}

void LoadBackgroundImages() {
    LoadPicture("Pics\\backbottom.png", 50);
    LoadPicture("Pics\\demo.png", 49);
}

void LoadFontImage() { LoadPicture("Pics\\font.png", FontImage); }

void LoadSaucerImages() {
    for (int n = 0; n <= 19; ++n) {
        std::string file = "Pics\\ship" + std::to_string(n) + ".png";
        LoadPicture(file.c_str(), 300 + n);
    }
    for (int n = 21; n <= 30; ++n) {
        std::string file = "Pics\\ship" + std::to_string(n) + ".png";
        LoadPicture(file.c_str(), 300 + n);
    }
}

}  // namespace korvo::game
