// The camera loop on the offscreen device: the order cameras are visited in, what each set-up does
// to the device, the camera mask through the core's SyncFrame, and cameras rendering into images
// read back pixel by pixel (backdrop, a quad at known world points, viewport limits, clip planes,
// mirrored views, copy mode, cube faces), the shared depth surface and device refreshes.
#include <cmath>

#include "camera_fixture.h"

namespace korvo::camera::test {
namespace {

constexpr uint32_t Red = 0xFFFF0000u, Green = 0xFF00FF00u, Blue = 0xFF0000FFu;

CameraRecord& Record(int camera) {
    CameraRecord* r = Module().store.Find(camera);
    EXPECT_NE(r, nullptr) << camera;
    static CameraRecord none;
    return r ? *r : none;
}

uint32_t At(const std::vector<uint32_t>& pixels, int width, int x, int y) {
    return pixels.empty() ? 0u : pixels[size_t(y) * size_t(width) + size_t(x)];
}

// Where a world point lands for a camera: its projection and view over the viewport.
math::Vec3 Project(const CameraRecord& r, math::Vec3 p, const gfx::Viewport& v,
                   const math::Matrix* view = nullptr) {
    math::Viewport mv{float(v.x), float(v.y), float(v.width), float(v.height), v.minZ, v.maxZ};
    return math::Project(p, mv, r.projection, view ? *view : r.view, math::Identity());
}

class CameraLoop : public CameraTest {};

TEST_F(CameraLoop, CameraZeroAloneClearsDepthOnlyAndEndsOnItsFullViewport) {
    // A depth buffer full of 0 hides everything drawn; only a depth clear lets the quad through.
    for (int skipClear : {1, 0}) {
        device->SetRenderTarget(0, core.backBuffer);
        device->Clear(0, nullptr, gfx::ClearTarget | gfx::ClearZBuffer, Blue, 0.0f, 0);
        gfx::Viewport small{10, 10, 20, 20, 0.0f, 1.0f};
        device->SetViewport(&small);
        StartCameraRender(skipClear);
        EXPECT_EQ(GetRenderCameraNumber(), 0);
        EXPECT_EQ(core.renderCameraNumber, 0);
        EXPECT_EQ(DeviceViewport().width, uint32_t(ScreenW));  // camera 0's render viewport
        DrawQuad(-1, -1, 1, 1, 10, Green);
        EXPECT_EQ(NextCameraRender(1), 1);
        EXPECT_EQ(GetRenderCameraNumber(), -1);
        EXPECT_EQ(core.renderCameraNumber, -1);
        gfx::Viewport v = DeviceViewport();
        EXPECT_EQ(v.x, 0u);
        EXPECT_EQ(v.width, uint32_t(ScreenW));
        EXPECT_EQ(v.height, uint32_t(ScreenH));
        std::vector<uint32_t> screen = ReadScreen();
        EXPECT_EQ(At(screen, ScreenW, 1, 1), Blue) << "the backdrop is off: colour stays";
        EXPECT_EQ(At(screen, ScreenW, ScreenW / 2, ScreenH / 2), skipClear ? Blue : Green) << skipClear;
    }
}

TEST_F(CameraLoop, VisitsCamerasInAscendingNumber) {
    MakeCamera(7);
    MakeCamera(2);
    SetCameraView(2, 5, 5, 50, 50);
    SetCameraView(7, 9, 9, 50, 50);
    std::vector<int> seen, next;
    RunLoop([&] {
        seen.push_back(GetRenderCameraNumber());
        next.push_back(GetNextCameraNumber());
        EXPECT_EQ(core.renderCameraNumber, seen.back());
    });
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 7}));
    EXPECT_EQ(next, (std::vector<int>{2, 7, -1}));
    EXPECT_EQ(GetRenderCameraNumber(), -1);
    // Next without prepare selects the camera and leaves the device alone.
    StartCameraRender(0);
    EXPECT_EQ(NextCameraRender(0), 0);
    EXPECT_EQ(GetRenderCameraNumber(), 2);
    EXPECT_EQ(DeviceViewport().x, 0u);  // still camera 0's
    EXPECT_EQ(NextCameraRender(1), 0);
    EXPECT_EQ(DeviceViewport().x, 9u);  // camera 7 is set up
    EXPECT_EQ(GetRenderCameraNumber(), 7);
    EXPECT_EQ(NextCameraRender(1), 1);
}

// The core's frame with a per-pass hook recording which camera it saw set up.
struct PassLog {
    int camera;
    gfx::Surface* target;
    math::Matrix view;
};
std::vector<PassLog>* passLog = nullptr;
CameraTest* passTest = nullptr;

TEST_F(CameraLoop, TheMaskPreparesTheCameraThatIsDrawnNext) {
    FillLinks(Links());
    std::vector<PassLog> log;
    passLog = &log;
    passTest = this;
    Links().objects.UpdateAndDrawObjects = [] {
        passLog->push_back(
            {GetRenderCameraNumber(), passTest->DeviceTarget(), passTest->DeviceTransform(gfx::TsView)});
    };
    SyncStatus().startupFinished = 1;
    GetCoreData()->passCount = 1;  // the core's own record drives the passes
    MakeCamera(2);
    SetCameraToImage(2, 5, 32, 32);
    PositionCamera(2, 1, 2, 3);
    SetCameraBackdropColour(2, Green);
    SyncFrame();
    EXPECT_EQ(At(ReadImage(5), 32, 3, 3), Green);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].target, Record(2).targetSurface);

    // Mask 3 (cameras 0 and 1): camera 2 is neither drawn nor set up, so it does not clear.
    SetCameraBackdropColour(2, Red);
    SetCameraMask(3);
    log.clear();
    SyncFrame();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].camera, 0);
    EXPECT_EQ(At(ReadImage(5), 32, 3, 3), Green);

    // Mask 5 (cameras 0 and 2): camera 2 is drawn with its own target and view.
    SetCameraMask(5);
    log.clear();
    SyncFrame();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].camera, 2);
    EXPECT_EQ(log[1].target, Record(2).targetSurface);
    EXPECT_EQ(std::memcmp(&log[1].view, &Record(2).view, sizeof(math::Matrix)), 0);
    EXPECT_EQ(At(ReadImage(5), 32, 3, 3), Red);
    // The loop ends on the core's target.
    EXPECT_EQ(DeviceTarget(), core.renderTarget);
    passLog = nullptr;
    passTest = nullptr;
}

TEST_F(CameraLoop, ACameraRendersIntoItsImage) {
    FillScreen(Blue);
    MakeCamera(1);
    SetCameraToImage(1, 5, 128, 128);
    EXPECT_EQ(image::ImageExists(5), 1);
    SetCameraBackdropColour(1, 0xFF204060u);
    PositionCamera(1, 0, 0, -10);
    RunLoop([&] {
        if (GetRenderCameraNumber() == 1) DrawQuad(-1, -1, 2, 1, 0, Red);
    });
    std::vector<uint32_t> img = ReadImage(5);
    ASSERT_EQ(img.size(), 128u * 128u);
    const CameraRecord& r = Record(1);
    math::Vec3 a = Project(r, {-1, 1, 0}, r.renderViewport), b = Project(r, {2, -1, 0}, r.renderViewport);
    // Inside the projected corners by two pixels the quad, outside by two the backdrop.
    for (int y = 0; y < 128; y += 3)
        for (int x = 0; x < 128; x += 3) {
            bool inside = x > a.x + 2 && x < b.x - 2 && y > a.y + 2 && y < b.y - 2;
            bool outside = x < a.x - 2 || x > b.x + 2 || y < a.y - 2 || y > b.y + 2;
            if (inside) {
                EXPECT_EQ(At(img, 128, x, y), Red) << x << "," << y;
            }
            if (outside) {
                EXPECT_EQ(At(img, 128, x, y), 0xFF204060u) << x << "," << y;
            }
        }
    EXPECT_GT(b.x - a.x, 20.0f);  // the quad is of a fair size
    // The screen camera has its backdrop off: the screen keeps its colour.
    EXPECT_EQ(At(ReadScreen(), ScreenW, ScreenW / 2, ScreenH / 2), Blue);
    // Mode 0 takes the back buffer's format, mode 2 32-bit with alpha.
    gfx::SurfaceDesc d{};
    r.targetSurface->GetDesc(&d);
    EXPECT_EQ(d.format, gfx::FmtX8R8G8B8);
    MakeCamera(2);
    SetCameraToImage(2, 6, 16, 16, 2);
    Record(2).targetSurface->GetDesc(&d);
    EXPECT_EQ(d.format, gfx::FmtA8R8G8B8);
}

TEST_F(CameraLoop, TheViewportIsCutToTheTarget) {
    MakeCamera(1);
    SetCameraToImage(1, 5, 256, 256);
    struct Case {
        int left, top;
        uint32_t x, y, width, height;
    } cases[] = {{0, 0, 0, 0, 256, 256}, {100, 50, 100, 50, 156, 206}};
    uint32_t colour = Green;
    for (const Case& c : cases) {
        SetCameraView(1, c.left, c.top, c.left + 1024, c.top + 768);
        SetCameraBackdropColour(1, colour);
        gfx::Viewport seen{};
        RunLoop([&] {
            if (GetRenderCameraNumber() == 1) seen = DeviceViewport();
        });
        EXPECT_EQ(seen.x, c.x);
        EXPECT_EQ(seen.y, c.y);
        EXPECT_EQ(seen.width, c.width);
        EXPECT_EQ(seen.height, c.height);
        colour = Red;
    }
    // The clear covered only the cut viewport.
    std::vector<uint32_t> img = ReadImage(5);
    EXPECT_EQ(At(img, 256, 99, 49), Green);
    EXPECT_EQ(At(img, 256, 50, 200), Green);
    EXPECT_EQ(At(img, 256, 100, 50), Red);
    EXPECT_EQ(At(img, 256, 255, 255), Red);
    // A screen camera is cut to the core's render target.
    MakeCamera(2);
    SetCameraView(2, 0, 0, 1024, 768);
    gfx::Viewport seen{};
    RunLoop([&] {
        if (GetRenderCameraNumber() == 2) seen = DeviceViewport();
    });
    EXPECT_EQ(seen.width, uint32_t(ScreenW));
    EXPECT_EQ(seen.height, uint32_t(ScreenH));
}

TEST_F(CameraLoop, ClipModeOneClipsByThePlane) {
    MakeCamera(1);
    SetCameraToImage(1, 5, 64, 64);
    SetCameraBackdropColour(1, Blue);
    PositionCamera(1, 0, 0, -3);
    SetCameraClip(1, 1, 0, 0, 0, 1, 0, 0);  // keeps x >= 0
    uint32_t enabledInPass = 0;
    RunLoop([&] {
        if (GetRenderCameraNumber() != 1) return;
        device->GetRenderState(gfx::RsClipPlaneEnable, &enabledInPass);
        DrawQuad(-1, -1, 1, 1, 0, Red);
    });
    EXPECT_EQ(enabledInPass, 1u);
    std::vector<uint32_t> img = ReadImage(5);
    EXPECT_EQ(At(img, 64, 40, 32), Red);
    EXPECT_EQ(At(img, 64, 24, 32), Blue);  // the left half is clipped away
    // The loop ends with clip planes off.
    uint32_t after = 9;
    device->GetRenderState(gfx::RsClipPlaneEnable, &after);
    EXPECT_EQ(after, 0u);
}

TEST_F(CameraLoop, MirroredCamerasEachUseTheirOwnPlaneAndView) {
    MakeCamera(1);
    MakeCamera(2);
    SetCameraToImage(1, 5, 64, 64);
    SetCameraToImage(2, 6, 64, 64);
    for (int c : {1, 2}) SetCameraBackdropColour(c, Blue);
    PositionCamera(2, 0, 0, -3);
    // Camera 1 mirrors in the floor y = -1, camera 2 in the plane z = 1 facing it.
    SetCameraClip(1, 2, 0, -1, 0, 0, 1, 0);
    SetCameraClip(2, 2, 0, 0, 1, 0, 0, -1);
    struct Seen {
        math::Matrix view;
        float plane[4];
    } seen[3] = {};
    RunLoop([&] {
        int c = GetRenderCameraNumber();
        if (c == 0) return;
        seen[c].view = DeviceTransform(gfx::TsView);
        device->GetClipPlane(0, seen[c].plane);
        if (c == 2) DrawQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0, Red);  // in front of its mirror
    });
    for (int c : {1, 2}) {
        const CameraRecord& r = Record(c);
        math::Matrix want = math::Multiply(math::Reflect(r.clipPlane), r.view);
        for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(seen[c].view.data()[i], want.data()[i]) << c << ":" << i;
        EXPECT_EQ(std::memcmp(seen[c].plane, &r.clipPlane, 16), 0) << c;
    }
    // Camera 2 sees the quad through its mirror: at z = 2 beyond the plane, smaller than it is.
    const CameraRecord& r = Record(2);
    math::Matrix mirrored = math::Multiply(math::Reflect(r.clipPlane), r.view);
    math::Vec3 a = Project(r, {-0.5f, 0.5f, 0}, r.renderViewport, &mirrored);
    math::Vec3 b = Project(r, {0.5f, -0.5f, 0}, r.renderViewport, &mirrored);
    math::Vec3 direct = Project(r, {0.5f, -0.5f, 0}, r.renderViewport);
    EXPECT_LT(b.x, direct.x - 2);
    std::vector<uint32_t> img = ReadImage(6);
    EXPECT_EQ(At(img, 64, 32, 32), Red);
    EXPECT_EQ(At(img, 64, int(b.x) + 2, 32), Blue);
    EXPECT_EQ(At(img, 64, int(a.x) - 2, 32), Blue);
}

TEST_F(CameraLoop, CopyModeShowsThePreviousFrame) {
    MakeCamera(1);
    SetCameraToImage(1, 5, 32, 32, 1);
    const CameraRecord& r = Record(1);
    ASSERT_NE(r.copySurface, nullptr);
    EXPECT_NE(static_cast<void*>(r.targetTexture), static_cast<void*>(image::GetImageTexture(5)));
    SetCameraBackdropColour(1, Red);
    RunLoop();
    EXPECT_NE(At(ReadImage(5), 32, 5, 5), Red);  // drawn, but not shown yet
    SetCameraBackdropColour(1, Green);
    RunLoop();
    EXPECT_EQ(At(ReadImage(5), 32, 5, 5), Red);
    RunLoop();
    EXPECT_EQ(At(ReadImage(5), 32, 5, 5), Green);
    // Black is the colour key of the copy: it arrives as transparent black.
    SetCameraBackdropColour(1, 0xFF000000u);
    RunLoop();
    RunLoop();
    EXPECT_EQ(At(ReadImage(5), 32, 5, 5), 0x00000000u);
}

TEST_F(CameraLoop, ACubeFaceLinkedToTheImageIsTheTarget) {
    gfx::CubeTexture* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(128, 1, gfx::UsageRenderTarget, gfx::FmtX8R8G8B8, gfx::PoolDefault,
                                        &cube, nullptr),
              gfx::Ok);
    MakeCamera(1);
    SetCameraToImage(1, 5, 64, 64);
    EXPECT_EQ(Module().depthWidth, 64u);
    SetCameraBackdropColour(1, Green);
    RunLoop();
    EXPECT_EQ(At(ReadImage(5), 64, 1, 1), Green);
    image::SetImageLink(5, cube, gfx::CubeNegativeY);
    SetCameraBackdropColour(1, Red);
    RunLoop();
    auto face = [&](gfx::CubeFace f) {
        gfx::Surface* s = nullptr;
        cube->GetCubeMapSurface(f, 0, &s);
        std::vector<uint32_t> px = Read(s);
        if (s) s->Release();
        return px;
    };
    std::vector<uint32_t> negY = face(gfx::CubeNegativeY);
    EXPECT_EQ(At(negY, 128, 10, 10), Red);
    EXPECT_NE(At(face(gfx::CubePositiveY), 128, 10, 10), Red);
    EXPECT_EQ(At(ReadImage(5), 64, 1, 1), Green);  // the image itself was not drawn into
    // The depth surface grew to the face it was bound with.
    EXPECT_EQ(Module().depthWidth, 128u);
    EXPECT_EQ(Module().depthHeight, 128u);
    // A face the cube texture does not have leaves the target as it was (the screen here), and
    // the camera is still drawn.
    FillScreen(Blue);
    image::SetImageLink(5, cube, 9);
    RunLoop();
    EXPECT_EQ(At(ReadScreen(), ScreenW, 10, 10), Red);
    image::SetImageLink(5, nullptr, 0);
    cube->Release();
}

TEST_F(CameraLoop, OneDepthSurfaceGrowsToTheLargestWidthAndHeight) {
    for (int c = 1; c <= 3; ++c) MakeCamera(c);
    EXPECT_EQ(Module().depthSurface, nullptr);
    SetCameraToImage(1, 5, 512, 1024);
    gfx::Surface* first = Module().depthSurface;
    ASSERT_NE(first, nullptr);
    gfx::SurfaceDesc d{};
    first->GetDesc(&d);
    EXPECT_EQ(d.format, gfx::FmtD24S8);
    EXPECT_EQ(d.width, 512u);
    EXPECT_EQ(d.height, 1024u);
    SetCameraToImage(2, 6, 1024, 512);
    Module().depthSurface->GetDesc(&d);
    EXPECT_EQ(d.width, 1024u);
    EXPECT_EQ(d.height, 1024u);
    gfx::Surface* grown = Module().depthSurface;
    SetCameraToImage(3, 7, 256, 256);
    EXPECT_EQ(Module().depthSurface, grown);  // reused
    // Both large cameras render with it.
    SetCameraBackdropColour(1, Green);
    SetCameraBackdropColour(2, Red);
    RunLoop();
    EXPECT_EQ(At(ReadImage(5), 512, 500, 1000), Green);
    EXPECT_EQ(At(ReadImage(6), 1024, 1000, 500), Red);
    Destructor();
    EXPECT_EQ(Module().depthSurface, nullptr);
}

TEST_F(CameraLoop, AnImageIsGivenOnceAndAFailedOneLeavesNoTarget) {
    MakeCamera(1);
    SetCameraView(1, 1, 2, 3, 4);
    {
        korvo::test::MessageBoxCapture boxes;
        SetCameraToImage(1, 5, 0, 0);  // the image module cannot make it
        EXPECT_EQ(boxes.boxes.size(), 1u);
    }
    EXPECT_EQ(Record(1).targetImage, 0);
    EXPECT_EQ(Record(1).renderViewport.x, 1u);  // the command stopped
    SetCameraToImage(1, 5, 32, 16);
    EXPECT_EQ(Record(1).targetImage, 5);
    EXPECT_EQ(Record(1).renderViewport.width, 32u);
    EXPECT_EQ(Record(1).renderViewport.height, 16u);
    SetCameraToImage(1, 6, 64, 64);
    EXPECT_EQ(image::ImageExists(6), 0);
    EXPECT_EQ(Record(1).targetImage, 5);
    // An image of the number is replaced by the target.
    MakeCamera(2);
    image::MakeImage(7, 8, 8);
    SetCameraToImage(2, 7, 16, 16);
    EXPECT_EQ(image::GetImageWidth(7), 16);
}

// A target past the device's largest side is made at that side, as images are: nothing is
// recorded, the viewport is cut to it, and the camera renders into it.
TEST_F(CameraLoop, ATargetPastTheDevicesLargestSideIsMadeAtThatSide) {
    gfx::Caps caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), gfx::Ok);
    const uint32_t side = caps.maxTextureWidth;
    MakeCamera(1);
    korvo::test::MessageBoxCapture boxes;
    SetCameraToImage(1, 5, int(side) * 2 + 1, 1);
    EXPECT_EQ(errorRecord, 0);
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_EQ(Record(1).targetImage, 5);
    gfx::SurfaceDesc d{};
    Record(1).targetSurface->GetDesc(&d);
    EXPECT_EQ(d.width, side);
    SetCameraBackdropColour(1, Green);
    gfx::Viewport seen{};
    RunLoop([&] {
        if (GetRenderCameraNumber() == 1) seen = DeviceViewport();
    });
    EXPECT_EQ(seen.width, side);
    const std::vector<uint32_t> img = ReadImage(5);
    ASSERT_EQ(img.size(), size_t(side));
    EXPECT_EQ(img.back(), Green);
}

TEST_F(CameraLoop, ADisplayModeChangeGivesEveryCameraItsTargetAgain) {
    MakeCamera(1);
    MakeCamera(2);
    MakeCamera(3);
    SetCameraToImage(1, 5, 32, 32);
    SetCameraToImage(2, 6, 16, 16, 1);
    SetCameraToImage(3, 7, 64, 64);
    SetCameraView(1, 2, 2, 20, 20);
    Record(3).targetWidth = 0;  // stands for a target that cannot be made again
    PositionCamera(1, 4, 5, 6);
    SetCurrentCamera(1);
    // The display module's broadcast: images first, then cameras, each 0 and then 1.
    image::RefreshD3D(0);
    RefreshD3D(0);
    image::RefreshD3D(1);
    {
        korvo::test::MessageBoxCapture boxes;  // camera 3's image cannot be made
        RefreshD3D(1);
    }
    EXPECT_EQ(Module().currentCamera, 0);
    EXPECT_EQ(core.currentCamera, 0);
    EXPECT_EQ(Record(1).position.x, 4.0f);  // other cameras keep their settings
    EXPECT_EQ(Record(1).renderViewport.x, 2u);
    EXPECT_EQ(Record(1).targetImage, 5);
    EXPECT_EQ(image::GetImageWidth(5), 32);
    ASSERT_NE(Record(1).targetSurface, nullptr);
    EXPECT_NE(Record(2).copySurface, nullptr);
    EXPECT_EQ(image::GetImageWidth(6), 16);
    ASSERT_NE(Module().depthSurface, nullptr);
    EXPECT_EQ(Record(3).targetImage, 0);
    EXPECT_EQ(Record(3).targetTexture, nullptr);
    // The remade targets render; the camera without one takes a new image.
    SetCameraBackdropColour(1, Green);
    RunLoop();
    EXPECT_EQ(At(ReadImage(5), 32, 10, 10), Green);
    SetCameraToImage(3, 8, 16, 16);
    EXPECT_EQ(Record(3).targetImage, 8);
    RunLoop();
    EXPECT_EQ(At(ReadImage(8), 16, 3, 3), 0xFF008000u);
}

TEST_F(CameraLoop, ADisplayModeChangeRemakesOnlyTheImagesTheCamerasStillOwn) {
    // Camera 1's image is deleted and made again by the program as a 16 x 16 picture; camera 2's
    // copy image is replaced by another image of its number; camera 3 keeps its image.
    MakeCamera(1);
    MakeCamera(2);
    MakeCamera(3);
    SetCameraToImage(1, 62, 32, 32);
    SetCameraToImage(2, 63, 32, 32, 1);
    SetCameraToImage(3, 64, 32, 32);
    image::DeleteImage(62);
    image::MakeImage(62, 16, 16);
    image::MakeImage(63, 8, 8);
    EXPECT_EQ(Record(1).targetLost, 1);
    EXPECT_EQ(Record(2).targetLost, 1);
    EXPECT_EQ(Record(3).targetLost, 0);
    // Until the refresh the cameras draw where they drew: the program's pictures stay its own.
    SetCameraBackdropColour(1, Green);
    RunLoop();
    EXPECT_EQ(image::GetImageWidth(62), 16);
    EXPECT_EQ(image::GetImageWidth(63), 8);
    image::RefreshD3D(0);
    RefreshD3D(0);
    image::RefreshD3D(1);
    RefreshD3D(1);
    EXPECT_EQ(errorRecord, 0);
    EXPECT_EQ(image::ImageExists(62), 0) << "the camera made no image in the program's number";
    EXPECT_EQ(image::ImageExists(63), 0);
    EXPECT_EQ(image::GetImageWidth(64), 32);
    for (int n : {1, 2}) {
        EXPECT_EQ(Record(n).targetImage, 0) << n;
        EXPECT_EQ(Record(n).targetTexture, nullptr) << n;
        EXPECT_EQ(Record(n).targetLost, 0) << n;
    }
    EXPECT_NE(Record(3).targetSurface, nullptr);
    // Camera 1 renders to the screen now, over its viewport (the image's 32 x 32 at the corner).
    SetCameraBackdropOff(2);
    FillScreen(Blue);
    RunLoop();
    const std::vector<uint32_t> screen = ReadScreen();
    EXPECT_EQ(At(screen, ScreenW, 10, 10), Green);
    EXPECT_EQ(At(screen, ScreenW, ScreenW / 2, ScreenH / 2), Blue);
    // And takes an image again when given one.
    SetCameraToImage(1, 65, 16, 16);
    RunLoop();
    EXPECT_EQ(At(ReadImage(65), 16, 3, 3), Green);
}

}  // namespace
}  // namespace korvo::camera::test
