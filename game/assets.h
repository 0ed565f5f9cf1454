// The game's fixed resource numbers and the loaders of its pictures and sounds. Files are named
// Windows-style relative to the working folder ("Pics\..." and "Sounds\..."); a missing file
// leaves its image or sound absent and the game carries on.
#pragma once

namespace korvo::game {

// ---- Sounds --------------------------------------------------------------------------------
enum SoundNumber : int {
    SoundSaucerLoop = 1,   // round start (10000 Hz once); during a question (7000 Hz looped)
    SoundFire = 2,         // a bolt is fired
    SoundExplosion = 3,    // any saucer hit
    SoundActivate = 4,     // a menu or score-screen button is hit
    SoundGameOver = 5,     // game over (40000 Hz once)
    SoundMenuMusic = 6,    // menu music (30000 Hz looped)
    SoundRightAnswer = 7,  // right answer hit
    SoundWrongAnswer = 8,  // wrong answer hit and timeout
    SoundTimeRunning = 9,  // saucers at y 200 (looped)
};

// ---- Images and sprites --------------------------------------------------------------------
constexpr int RestartSprite = 25, ExitSprite = 26;
constexpr int LifeIconImage = 40, FirstLifeIcon = 40, LastLifeIcon = 43;
constexpr int MenuPicture = 49;
constexpr int IntroPicture = 89;
constexpr int AddButton = 90, SubtractButton = 91, MultiplyButton = 92, DivideButton = 93;
constexpr int TitleSprite = 94;
constexpr int FontImage = 100, FirstTextSprite = 100;
constexpr int FirstBanner = 801, LastBanner = 810;  // image and sprite 800 + k for round k
constexpr int ExplosionSprite = 963, ExplosionSprite2 = 964;

// ---- Loading with reports ------------------------------------------------------------------
// Each loads as the engine command of the same shape does; a file that leaves its picture or
// sound absent is named on standard error, once per run, and the first such line is preceded by
// one that says where the game looked. The game plays on without it either way.
void LoadPicture(const char* file, int image);                                         // LoadImageFile
void LoadPictureSheet(int sprite, const char* file, int across, int down, int image);  // LoadSpriteSheet
void LoadSoundFile(const char* file, int sound);                                       // LoadSound

// ---- Loaders -------------------------------------------------------------------------------
void LoadSounds();            // sounds 1 to 9
void LoadNumberImages();      // numbers 200 to 240, signs 774 to 778, banners 801 to 810
void LoadBackgroundImages();  // image 50 (background) and 49 (menu picture)
void LoadFontImage();         // image 100
void LoadSaucerImages();      // nothing calls it

}  // namespace korvo::game
