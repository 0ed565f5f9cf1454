// The comparison program for bench_object_draw's moving objects: the same scene (object_scene.h)
// through Irrlicht's scene manager and OpenGL driver at 1024 x 768, vsync off: 1000 or 10 000
// mesh scene nodes, each with a mesh of its own (the curved patch, hardware-mapped), one of eight
// checker textures (no mip maps, bilinear filter), lit by one directional light, each placed and
// turned every frame. A frame is the poses, beginScene, drawAll, endScene (which swaps) and the
// read of one pixel, so that the GL has finished it. It prints the median wall time and main-thread
// CPU time of the frames. Irrlicht opens its own X11 window: it runs under Xvfb, where
// bench_object_draw's frames are taken too (one GL driver for both).
//   irrlicht_objects [count [frames [picture.ppm]]]
#include <epoxy/gl.h>
#include <irrlicht/irrlicht.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frame_times.h"
#include "object_scene.h"

using namespace irr;
namespace scene_ = korvo::bench::scene;

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    const char* picture = argc > 3 ? argv[3] : nullptr;

    SIrrlichtCreationParameters p;
    p.DriverType = video::EDT_OPENGL;
    p.WindowSize = core::dimension2d<u32>(scene_::ScreenW, scene_::ScreenH);
    p.Bits = 32;
    p.ZBufferBits = 24;  // as the engine's D24S8
    p.Vsync = false;
    IrrlichtDevice* device = createDeviceEx(p);
    if (!device) {
        std::fprintf(stderr, "irrlicht_objects: no OpenGL device (is a display set?)\n");
        return 1;
    }
    video::IVideoDriver* driver = device->getVideoDriver();
    scene::ISceneManager* smgr = device->getSceneManager();

    driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
    driver->setTextureCreationFlag(video::ETCF_ALWAYS_32_BIT, true);
    std::vector<video::ITexture*> textures;
    for (int t = 0; t < scene_::TextureCount; ++t) {
        std::vector<u32> texels(size_t(scene_::TextureSize) * scene_::TextureSize);
        for (int y = 0; y < scene_::TextureSize; ++y)
            for (int x = 0; x < scene_::TextureSize; ++x)
                texels[size_t(y) * scene_::TextureSize + size_t(x)] = scene_::Texel(t, x, y);
        video::IImage* image = driver->createImageFromData(
            video::ECF_A8R8G8B8, core::dimension2d<u32>(scene_::TextureSize, scene_::TextureSize),
            texels.data(), false, false);
        char name[32];
        std::snprintf(name, sizeof name, "checker%d", t);
        textures.push_back(driver->addTexture(name, image));
        image->drop();
    }

    const scene_::PatchGeometry patch = scene_::CurvedPatch();
    const scene_::Grid grid = scene_::GridFor(count);
    std::vector<scene::IMeshSceneNode*> nodes;
    for (int i = 0; i < count; ++i) {
        // A mesh of its own for each node, as each of the engine's objects has.
        auto* buffer = new scene::SMeshBuffer;
        buffer->Vertices.reallocate(patch.VertexCount());
        for (uint32_t v = 0; v < patch.VertexCount(); ++v) {
            const float* f = &patch.vertices[size_t(v) * 8];
            buffer->Vertices.push_back(video::S3DVertex(f[0], f[1], f[2], f[3], f[4], f[5],
                                                        video::SColor(255, 255, 255, 255), f[6], f[7]));
        }
        buffer->Indices.reallocate(u32(patch.indices.size()));
        for (uint16_t k : patch.indices) buffer->Indices.push_back(k);
        buffer->recalculateBoundingBox();
        buffer->setHardwareMappingHint(scene::EHM_STATIC);
        auto* mesh = new scene::SMesh;
        mesh->addMeshBuffer(buffer);
        buffer->drop();
        mesh->recalculateBoundingBox();
        scene::IMeshSceneNode* node = smgr->addMeshSceneNode(mesh);
        mesh->drop();
        video::SMaterial& m = node->getMaterial(0);
        m.setTexture(0, textures[size_t(scene_::TextureOf(i))]);
        m.Lighting = true;
        m.TextureLayer[0].BilinearFilter = true;
        m.AmbientColor = video::SColor(255, 255, 255, 255);
        m.DiffuseColor = video::SColor(255, 255, 255, 255);
        m.SpecularColor = video::SColor(0, 0, 0, 0);
        m.EmissiveColor = video::SColor(0, 0, 0, 0);
        m.Shininess = 0;
        nodes.push_back(node);
    }

    // Left-handed like the engine: +z ahead, +y up.
    scene::ICameraSceneNode* cam =
        smgr->addCameraSceneNode(nullptr, core::vector3df(0, 0, 0), core::vector3df(0, 0, 1));
    cam->setFOV(scene_::FovDegrees * core::DEGTORAD);
    cam->setAspectRatio(float(scene_::ScreenW) / float(scene_::ScreenH));
    cam->setNearValue(scene_::NearZ);
    cam->setFarValue(scene_::FarZ);
    smgr->setAmbientLight(video::SColorf(0, 0, 0, 0));
    scene::ILightSceneNode* light = smgr->addLightSceneNode();
    video::SLight& l = light->getLightData();
    l.Type = video::ELT_DIRECTIONAL;
    l.DiffuseColor = video::SColorf(1, 1, 1, 1);
    l.AmbientColor = video::SColorf(0, 0, 0, 0);
    l.SpecularColor = video::SColorf(0, 0, 0, 0);
    // A directional light shines along its node's +z.
    light->setRotation(
        core::vector3df(scene_::LightDirection[0], scene_::LightDirection[1], scene_::LightDirection[2])
            .getHorizontalAngle());

    korvo::bench::FrameTimes times(CLOCK_THREAD_CPUTIME_ID);
    const video::SColor backdrop(255, (scene_::Backdrop >> 16) & 0xFF, (scene_::Backdrop >> 8) & 0xFF,
                                 scene_::Backdrop & 0xFF);
    uint64_t primitives = 0;
    auto pose = [&](int f) {
        for (int i = 0; i < count; ++i) {
            const scene_::Pose at = scene_::PoseOf(grid, i, f);
            nodes[size_t(i)]->setPosition(core::vector3df(at.x, at.y, at.z));
            nodes[size_t(i)]->setRotation(core::vector3df(0, at.yawDegrees, 0));
        }
    };
    for (int f = 0; f < korvo::bench::WarmUpFrames + frames && device->run(); ++f) {
        auto frame = [&] {
            pose(f);
            driver->beginScene(true, true, backdrop);
            smgr->drawAll();
            driver->endScene();
            uint8_t pixel[4];
            glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        };
        if (f < korvo::bench::WarmUpFrames) {
            frame();
            continue;
        }
        times.Time(frame);
        primitives = driver->getPrimitiveCountDrawn();
    }
    scene_::PrintMedians("irrlicht", count, times.MedianWall(), times.MedianCpu(), times.wallMs.size());
    std::printf("irrlicht primitives a frame: %llu\n", static_cast<unsigned long long>(primitives));
    if (picture) {
        // The next frame, read from the back buffer before the swap (rows come bottom first).
        pose(korvo::bench::WarmUpFrames + frames);
        driver->beginScene(true, true, backdrop);
        smgr->drawAll();
        std::vector<uint32_t> rows(size_t(scene_::ScreenW) * scene_::ScreenH), pixels(rows.size());
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, scene_::ScreenW, scene_::ScreenH, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        for (int y = 0; y < scene_::ScreenH; ++y)
            std::copy_n(&rows[size_t(scene_::ScreenH - 1 - y) * scene_::ScreenW], scene_::ScreenW,
                        &pixels[size_t(y) * scene_::ScreenW]);
        scene_::WritePpm(picture, pixels.data(), scene_::ScreenW, scene_::ScreenH);
        driver->endScene();
    }
    device->drop();
    return 0;
}
