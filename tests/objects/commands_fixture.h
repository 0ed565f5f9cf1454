// The object library brought up for the command suites, with makers of objects whose limbs and
// geometry the tests know (quads in the position-normal-texture format, named limbs hung flat under
// the root or as a chain), numbered meshes, recorders for the core's allocator and media hooks,
// and a camera of the test's own for picking. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "camera/camera_record.h"
#include "core/checklist.h"
#include "model_builder.h"
#include "objects/collision/collision_internal.h"
#include "objects/commands/commands_internal.h"
#include "objects_fixture.h"

namespace korvo::test {

using math::Vec3;

// A quad of half sizes (w, h) centred on (cx, cy) in the plane z, facing -z: position, normal,
// one texture set; two indexed triangles.
inline MeshRecord* QuadMesh(float w, float h, float z = 0, float cx = 0, float cy = 0) {
    auto* m = new MeshRecord;
    m->fvf = FvfPosNormTex;
    m->vertexSize = 32;
    m->vertexCount = m->drawVertexCount = 4;
    m->vertices = objects::AllocateArray<uint8_t>(4 * 32);
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int k = 0; k < 4; ++k) {
        const float v[8] = {cx + w * corners[k][0],  cy + h * corners[k][1], z, 0, 0, -1,
                            (corners[k][0] + 1) / 2, (1 - corners[k][1]) / 2};
        std::memcpy(m->vertices + k * 32, v, 32);
    }
    m->indexCount = 6;
    m->indices = objects::AllocateArray<uint16_t>(6);
    const uint16_t i[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(m->indices, i, sizeof i);
    m->primitiveType = 4;
    m->drawPrimitiveCount = 2;
    m->lighting = 0;
    return m;
}

class CommandsTest : public ObjectsTest {
  protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        objects::BindMeshOperations({});
    }
    void TearDown() override {
        objects::BindMeshOperations({});
        FreeChecklist();
        ObjectsTest::TearDown();
    }

    // Object n with limb 0 named "root" and one limb a further name, each carrying a quad (limb i
    // centred on x = 10 i); `chain`: each limb the child of the one before, else all children of
    // the root. Finished as a loaded object is.
    ObjectRecord* MakeObject(int n, const std::vector<const char*>& names, bool chain = false) {
        auto* o = new ObjectRecord;
        o->rootFrame = MakeFrame("root", QuadMesh(1, 1));
        FrameRecord* previous = o->rootFrame;
        FrameRecord* lastChild = nullptr;
        for (size_t i = 0; i < names.size(); ++i) {
            FrameRecord* f = MakeFrame(names[i], QuadMesh(1, 1, 0, 10.0f * float(i + 1)));
            if (chain) {
                previous->firstChild = f;
                f->parent = previous;
                previous = f;
            } else {
                f->parent = o->rootFrame;
                if (lastChild)
                    lastChild->nextSibling = f;
                else
                    o->rootFrame->firstChild = f;
                lastChild = f;
            }
        }
        EXPECT_TRUE(objects::PublishObject(n, o));
        EXPECT_TRUE(objects::FinishNewObject(n, 1.0f));
        return Object(n);
    }
    ObjectRecord* MakeQuadObject(int n, float half = 1, Vec3 at = {}) {
        auto* o = new ObjectRecord;
        o->rootFrame = MakeFrame("root", QuadMesh(half, half));
        EXPECT_TRUE(objects::PublishObject(n, o));
        EXPECT_TRUE(objects::FinishNewObject(n, 1.0f));
        objects::PositionObject(n, at.x, at.y, at.z);
        return Object(n);
    }
    // Gives the object one animation set with a track per limb: limb i moves from x = 0 to
    // x = 10 + i over 20 frames by matrix keys.
    static void GiveMatrixAnimation(ObjectRecord* o) {
        auto* set = new AnimationSet;
        objects::CopyName(set->name, "move");
        set->length = 20;
        AnimationTrack** at = &set->firstTrack;
        for (int32_t i = 0; i < o->limbCount; ++i) {
            auto* t = new AnimationTrack;
            objects::CopyName(t->frameName, o->limbs[i]->name);
            t->matrixKeyCount = 2;
            t->matrixKeys = objects::AllocateArray<objects::AnimationMatrixKey>(2);
            t->matrixKeys[0] = {0, math::Identity(), {}};
            t->matrixKeys[1] = {20, math::Translation(10.0f + float(i), 0, 0), {}};
            for (int e = 0; e < 16; ++e)
                t->matrixKeys[0].delta.data()[e] =
                    (t->matrixKeys[1].value.data()[e] - t->matrixKeys[0].value.data()[e]) / 20.0f;
            *at = t;
            at = &t->nextTrack;
        }
        o->animationSets = set;
        objects::SetupObjectAnimation(o);
    }
    static void PutMesh(int n, MeshRecord* m) {
        ASSERT_TRUE(objects::GrowMeshTable(n));
        delete objects::MeshTable[n];
        objects::MeshTable[n] = m;
    }

  public:
    static Vec3 Translation(const math::Matrix& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }
};

// A camera the library reads through its camera services: at `eye` looking at `at`, a 90 degree
// field of view over a 128 x 128 viewport.
class OwnCamera {
  public:
    static camera::CameraRecord& Record() {
        static camera::CameraRecord record;
        return record;
    }
    static void Install(Vec3 eye, Vec3 at) {
        camera::CameraRecord& c = Record();
        c = camera::CameraRecord{};
        c.position = eye;
        c.view = math::LookAtLH(eye, at, {0, 1, 0});
        c.projection = math::PerspectiveFovLH(1.5707964f, 1.0f, 1.0f, 3000.0f);
        c.renderViewport = {0, 0, 128, 128, 0, 1};
        c.fullViewport = c.renderViewport;
        c.look = math::Normalize(at - eye);
        c.right = {1, 0, 0};
        objects::CameraServices s;
        s.GetCameraRecord = [](int n) { return n == 0 ? &Record() : nullptr; };
        objects::BindCameraServices(s);
    }
    static void Remove() {
        objects::CameraServices s;
        s.GetCameraRecord = [](int) -> camera::CameraRecord* { return nullptr; };
        objects::BindCameraServices(s);
    }
};

}  // namespace korvo::test
