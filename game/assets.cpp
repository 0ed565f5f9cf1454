// Loading the game's pictures into numbered images and its sounds into numbered sounds.
#include "assets.h"

#include <string>

#include "image/image.h"
#include "sound/sound.h"

namespace korvo::game {

void LoadSounds() {
    static const char* const files[] = {
        "Sounds\\InvaderSaucerLoop.wav", "Sounds\\SmartBomb.wav",          "Sounds\\ExplosionChorus.wav",
        "Sounds\\Activate.wav",          "Sounds\\GameOverRobot.wav",      "Sounds\\open.wav",
        "Sounds\\GainLife.wav",          "Sounds\\InvaderSaucerLoop2.wav", "Sounds\\ClockworkTimebomb.wav",
    };
    for (int i = 0; i < 9; ++i) sound::LoadSound(files[i], i + 1);
}

void LoadNumberImages() {
    for (int n = 0; n <= 40; ++n) {
        std::string file = "Pics\\num" + std::to_string(n) + ".png";
        image::LoadImageFile(file.c_str(), 200 + n);
    }
    image::LoadImageFile("Pics\\div.png", 774);
    image::LoadImageFile("Pics\\mult.png", 775);
    image::LoadImageFile("Pics\\minus.png", 776);
    image::LoadImageFile("Pics\\plus.png", 777);
    image::LoadImageFile("Pics\\equal.png", 778);
    for (int k = 1; k <= 10; ++k) {
        std::string file = "Pics\\round" + std::to_string(k) + ".png";
        image::LoadImageFile(file.c_str(), 800 + k);
    }
}

void LoadBackgroundImages() {
    image::LoadImageFile("Pics\\backbottom.png", 50);
    image::LoadImageFile("Pics\\demo.png", 49);
}

void LoadFontImage() { image::LoadImageFile("Pics\\font.png", FontImage); }

void LoadSaucerImages() {
    for (int n = 0; n <= 19; ++n) {
        std::string file = "Pics\\ship" + std::to_string(n) + ".png";
        image::LoadImageFile(file.c_str(), 300 + n);
    }
    for (int n = 21; n <= 30; ++n) {
        std::string file = "Pics\\ship" + std::to_string(n) + ".png";
        image::LoadImageFile(file.c_str(), 300 + n);
    }
}

}  // namespace korvo::game
