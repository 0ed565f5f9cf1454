// A 3-D scene: a textured terrain under fog, a sun and a coloured point light, objects built in
// the program (a cube, a sphere) and one loaded from a model file (a cone saved and read back),
// and a camera the arrow keys fly over the ground. The frame rate is held at 60 by Sync.
#include <cmath>
#include <cstdio>

#include "camera/camera.h"
#include "core/core.h"
#include "example_frames.h"
#include "image/image.h"
#include "input/input.h"
#include "light/light.h"
#include "objects/objects.h"
#include "startup/startup.h"
#include "terrain/terrain.h"

namespace {

using namespace korvo;

constexpr int GroundImage = 1, CrateImage = 2;
constexpr int Ground = 1;
constexpr int Cube = 1, Sphere = 2, Cone = 3;
constexpr float GroundSize = 400;
constexpr int GroundTiles = 32;
constexpr const char* ConeFile = "scene3d-cone.kmo";

// A picture drawn pixel by pixel: `colour(x, y)` gives 0xRRGGBB.
template <typename F>
void MakePicture(int number, int size, F colour) {
    image::MakeImage(number, size, size);
    image::LockImage(number);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const unsigned c = colour(x, y);
            image::WriteImagePixel(number, y, x, 255, int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255));
        }
    image::UnlockImage(number);
}

void MakeGround() {
    MakePicture(GroundImage, 64, [](int x, int y) {
        const int shade = ((x / 8 + y / 8) % 2) ? 30 : 0;
        return unsigned(40 + shade) << 16 | unsigned(120 + shade) << 8 | unsigned(40);
    });
    terrain::MakeTerrainMatrix(Ground, GroundSize, GroundSize, GroundTiles, GroundTiles);
    terrain::PrepareTerrainMatrixTexture(Ground, GroundImage, 1, 1);
    terrain::FillTerrainMatrix(Ground, 0, 1);
    // Rolling hills from two waves: the same ground every run.
    for (int z = 0; z <= GroundTiles; ++z)
        for (int x = 0; x <= GroundTiles; ++x)
            terrain::SetTerrainMatrixHeight(Ground, x, z,
                                            6 * std::sin(x * 0.4f) + 5 * std::cos(z * 0.3f) + 6);
    terrain::PositionTerrainMatrix(Ground, -GroundSize / 2, 0, -GroundSize / 2);
    terrain::UpdateTerrainMatrix(Ground);
}

void MakeObjects() {
    MakePicture(CrateImage, 32, [](int x, int y) {
        const bool edge = x < 3 || y < 3 || x > 28 || y > 28 || x == y || x == 31 - y;
        return edge ? 0x5A3A1Au : 0xC08A4Au;
    });
    objects::MakeCubeObject(Cube, 20);
    objects::TextureObject(Cube, CrateImage);
    objects::PositionObject(Cube, -25, 25, 0);

    objects::MakeSphereObject(Sphere, 24, 16, 16);
    objects::ColourObject(Sphere, 0xFF3060E0u);
    objects::PositionObject(Sphere, 25, 25, 0);

    // A model file: written from a built object, then loaded as any model is.
    objects::MakeConeObject(Cone, 20);
    std::remove(ConeFile);
    objects::SaveObject(ConeFile, Cone);
    objects::DeleteObject(Cone);
    objects::LoadObject(ConeFile, Cone);
    std::remove(ConeFile);
    objects::ColourObject(Cone, 0xFFE0C040u);
    objects::PositionObject(Cone, 0, 30, -30);
}

void MakeLights() {
    light::SetAmbientLight(30);
    light::SetDirectionalLight(0, -0.5f, -1, 0.5f);  // light 0: the sun
    light::MakeLight(1);
    light::SetPointLight(1, 0, 45, -20);
    light::SetLightRange(1, 120);
    light::SetLightColour(1, 255, 110, 60);
    light::FogOn();
    light::SetFogColour(170, 190, 210);
    light::SetFogDistances(60, 300);
}

// Arrow keys: up and down fly along the view, left and right turn; the camera stays above the
// ground.
void FlyCamera() {
    if (input::UpKey()) camera::MoveCamera(0, 2);
    if (input::DownKey()) camera::MoveCamera(0, -2);
    if (input::LeftKey()) camera::TurnCameraLeft(0, 2);
    if (input::RightKey()) camera::TurnCameraRight(0, 2);
    const float x = camera::GetCameraPositionX(0), z = camera::GetCameraPositionZ(0);
    const float ground = terrain::GetTerrainMatrixGroundHeight(Ground, x, z);
    if (camera::GetCameraPositionY(0) < ground + 10) camera::PositionCamera(0, x, ground + 10, z);
}

}  // namespace

void korvo::RunGame() {
    SyncOn();
    SetSyncRate(60);
    camera::SetCameraBackdropColour(0, 0xFFAABED2u);  // the fog's colour
    MakeGround();
    MakeObjects();
    MakeLights();
    camera::PositionCamera(0, 0, 45, -110);
    camera::PointCamera(0, 0, 20, 0);
    int frame = 0;
    while (examples::KeepRunning()) {
        objects::YRotateObject(Cube, float(frame % 360));
        objects::XRotateObject(Cone, float(frame * 2 % 360));
        ++frame;
        FlyCamera();
        Sync();
    }
}

int main(int argc, char** argv) {
    examples::ReadOptions(argc, argv);
    return examples::Exit(korvo::RunEngine(argc, argv));
}
