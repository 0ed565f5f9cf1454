// Sprites and sound: balls drawn into an image by the program bounce around the window as
// sprites (moved, turned, scaled, tinted), a tone made by the program as a WAV file plays at each
// bounce, panned to the side it happened on, and a looped hum runs underneath. The arrow keys
// move the paddle sprite; the text module writes the bounce count.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "core/core.h"
#include "display/display.h"
#include "draw2d/draw2d.h"
#include "example_frames.h"
#include "image/image.h"
#include "input/input.h"
#include "sound/sound.h"
#include "sprite/sprite.h"
#include "startup/startup.h"
#include "text/text.h"

namespace {

using namespace korvo;

constexpr int BallImage = 1, PaddleImage = 2;
constexpr int Paddle = 1, FirstBall = 2, BallCount = 6;
constexpr int Bounce = 1, Hum = 2;
constexpr const char* BounceFile = "sprites-bounce.wav";
constexpr const char* HumFile = "sprites-hum.wav";

// A 16-bit mono WAV file of `seconds` of the wave `sample(t)` (t in seconds, values -1 .. 1).
template <typename F>
bool WriteWav(const char* file, double seconds, F sample) {
    constexpr uint32_t Rate = 22050;
    std::vector<int16_t> pcm(size_t(seconds * Rate));
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(32000 * sample(double(i) / Rate));
    const uint32_t bytes = uint32_t(pcm.size() * 2);
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(Rate);
    u32(Rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
    return bool(out);
}

void MakeSounds() {
    const double Pi = 3.14159265358979;
    WriteWav(BounceFile, 0.15, [&](double t) { return std::sin(2 * Pi * 660 * t) * (1 - t / 0.15); });
    WriteWav(HumFile, 1.0, [&](double t) { return 0.2 * std::sin(2 * Pi * 110 * t); });
    sound::LoadSound(BounceFile, Bounce);
    sound::LoadSound(HumFile, Hum);
    std::remove(BounceFile);
    std::remove(HumFile);
    sound::SetSoundVolume(Hum, 60);
    sound::LoopSound(Hum);
}

// A shaded ball with a transparent surround (black is the colour key) and a striped paddle.
void MakePictures() {
    image::MakeImage(BallImage, 32, 32);
    image::LockImage(BallImage);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float dx = x - 15.5f, dy = y - 15.5f, d = std::sqrt(dx * dx + dy * dy);
            const int light =
                d < 15 ? int(255 - 8 * std::sqrt((dx + 6) * (dx + 6) + (dy + 6) * (dy + 6))) : 0;
            const int v = light < 40 && d < 15 ? 40 : light;
            image::WriteImagePixel(BallImage, y, x, d < 15 ? 255 : 0, v, v, v);
        }
    image::UnlockImage(BallImage);
    image::MakeImage(PaddleImage, 64, 16);
    image::LockImage(PaddleImage);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x)
            image::WriteImagePixel(PaddleImage, y, x, 255, 230, (x / 8) % 2 ? 200 : 120, 40);
    image::UnlockImage(PaddleImage);
}

struct Ball {
    float x, y, dx, dy;
};

}  // namespace

void korvo::RunGame() {
    SyncOn();
    SetSyncRate(60);
    // The program paints its own background each frame, before the sprites go on top.
    camera::SetCameraBackdropOff(0);
    MakePictures();
    MakeSounds();
    const int width = display::GetScreenWidth(), height = display::GetScreenHeight();

    std::vector<Ball> balls;
    for (int i = 0; i < BallCount; ++i) {
        balls.push_back({80.0f + 70 * i, 60.0f + 35 * i, 2.0f + i % 3, 1.5f + (i * 2) % 3});
        const int s = FirstBall + i;
        sprite::PlaceSprite(s, int(balls[i].x), int(balls[i].y), BallImage);
        sprite::OffsetSprite(s, 16, 16);
        sprite::ScaleSprite(s, 100.0f + 20 * i);
        sprite::SetSpriteDiffuse(s, 255 - 30 * i, 120 + 20 * i, 80 + 30 * i);
    }
    int paddleX = width / 2;
    sprite::PlaceSprite(Paddle, paddleX, height - 40, PaddleImage);
    sprite::OffsetSprite(Paddle, 32, 8);
    // Sprites keep no backdrop of their own (mode 0): the program paints the background.
    sprite::SetSprite(Paddle, 0, 1);

    int bounces = 0, frame = 0;
    while (examples::KeepRunning()) {
        if (input::LeftKey()) paddleX -= 6;
        if (input::RightKey()) paddleX += 6;
        sprite::PlaceSprite(Paddle, paddleX, height - 40, PaddleImage);
        for (int i = 0; i < BallCount; ++i) {
            Ball& b = balls[size_t(i)];
            b.x += b.dx;
            b.y += b.dy;
            bool hit = false;
            if (b.x < 16 || b.x > width - 16) b.dx = -b.dx, hit = true;
            if (b.y < 16 || b.y > height - 16) b.dy = -b.dy, hit = true;
            if (hit) {
                ++bounces;
                sound::SetSoundPan(Bounce, int((b.x / width * 2 - 1) * 3000));
                sound::PlaySoundOnce(Bounce);
            }
            const int s = FirstBall + i;
            sprite::PlaceSprite(s, int(b.x), int(b.y), BallImage);
            sprite::RotateSprite(s, float(frame * (i + 1) % 360));
        }
        ++frame;
        draw2d::GradientBox(0, 0, width, height, 0xFF401830u, 0xFF102040u, 0xFF401830u, 0xFF102040u);
        const std::string line = "Bounces: " + std::to_string(bounces);
        text::DrawTextAt(10, 10, line.c_str());
        Sync();
    }
}

int main(int argc, char** argv) {
    examples::ReadOptions(argc, argv);
    return examples::Exit(korvo::RunEngine(argc, argv));
}
