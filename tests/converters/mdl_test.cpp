// The MDL converter: texture sizes and sampling, the BMP files in the data folder, strip and fan
// items chained as frames, normals out of the model, bones and their parents, value runs, the
// sampled animation; and files whose offsets, counts, numbers, parents or runs are wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "converters_fixture.h"
#include "drawn_models_fixture.h"
#include "model_writers.h"
#include "platform/imaging/imaging.h"

namespace korvo::test {
namespace {

using math::Vec3;
using objects::MeshRecord;

std::vector<uint8_t> Runs(
    std::initializer_list<std::pair<std::pair<uint8_t, uint8_t>, std::vector<int16_t>>> runs) {
    ByteWriter w;
    for (const auto& [counts, values] : runs) {
        w.U8(counts.first);
        w.U8(counts.second);
        for (int16_t v : values) w.I16(v);
    }
    return w.out;
}

TEST(MDL, ValueRuns) {
    // A run (valid 2, total 5) with values 10 and 20, then a run (1, 25) of 4.
    const std::vector<uint8_t> r = Runs({{{2, 5}, {10, 20}}, {{1, 25}, {4}}});
    struct Case {
        int frame;
        float d1, d2;
    };
    const Case rotations[] = {{0, 10, 20}, {1, 20, 20}, {3, 20, 20}, {4, 20, 4}, {5, 4, 4}, {29, 4, 4}};
    for (const Case& c : rotations) {
        float d1 = 0, d2 = 0;
        ASSERT_TRUE(converters::DecodeMDLRotation(r.data(), r.size(), 0, c.frame, &d1, &d2)) << c.frame;
        EXPECT_EQ(d1, c.d1) << c.frame;
        EXPECT_EQ(d2, c.d2) << c.frame;
    }
    struct Position {
        int frame;
        float s, value;
    };
    const Position positions[] = {{0, 0.5f, 15}, {1, 0.5f, 20}, {3, 0.25f, 20}, {4, 0.5f, 12}, {6, 0.5f, 4}};
    for (const Position& p : positions) {
        float v = 0;
        ASSERT_TRUE(converters::DecodeMDLPosition(r.data(), r.size(), 0, p.frame, p.s, &v)) << p.frame;
        EXPECT_FLOAT_EQ(v, p.value) << p.frame;
    }
    // A run of total 0 would never end the search; a run without a value has none to give; runs
    // past the bytes end it.
    float a, b;
    const std::vector<uint8_t> stuck = Runs({{{1, 0}, {7}}});
    EXPECT_FALSE(converters::DecodeMDLRotation(stuck.data(), stuck.size(), 0, 3, &a, &b));
    const std::vector<uint8_t> empty = Runs({{{0, 4}, {}}});
    EXPECT_FALSE(converters::DecodeMDLPosition(empty.data(), empty.size(), 0, 1, 0, &a));
    EXPECT_FALSE(converters::DecodeMDLRotation(r.data(), r.size(), 0, 30, &a, &b));
    EXPECT_FALSE(converters::DecodeMDLRotation(r.data(), 5, 0, 1, &a, &b));
}

TEST(MDL, TexturesAndSamples) {
    const std::pair<int, int> sides[] = {{300, 256}, {200, 256}, {64, 64}, {1, 1}, {3, 4}, {0, 1}};
    for (const auto& [in, out] : sides) EXPECT_EQ(converters::MDLTextureSide(in), out) << in;
    // Three pixels across: the four output columns take the source columns (0, 0), (0, 1),
    // (1, 2), (2, 2); each output pixel averages four palette entries.
    uint8_t palette[768] = {};
    for (int i = 0; i < 3; ++i) {
        palette[i * 3] = uint8_t(40 * (i + 1));
        palette[i * 3 + 2] = 200;
    }
    const uint8_t indices[3] = {0, 1, 2};
    int w = 0, h = 0;
    const std::vector<uint32_t> out = converters::SampleMDLTexture(indices, palette, 3, 1, &w, &h);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 1);
    EXPECT_EQ(out[0], 0xFF2800C8u);  // (40 x 4) / 4
    EXPECT_EQ(out[1], 0xFF3C00C8u);  // (40 + 80) x 2 / 4 = 60
    EXPECT_EQ(out[2], 0xFF6400C8u);  // (80 + 120) x 2 / 4 = 100
    EXPECT_EQ(out[3], 0xFF7800C8u);  // 120
    // Ten samples a frame, the last ten dropped: 30 frames keep 290; one frame, or none, the pose
    // at time 0.
    EXPECT_EQ(converters::MDLKeptSamples(30), 290);
    EXPECT_EQ(converters::MDLKeptSamples(2), 10);
    EXPECT_EQ(converters::MDLKeptSamples(1), 1);
    EXPECT_EQ(converters::MDLKeptSamples(0), 1);
}

class MDLFiles : public ConvertersTest {};

TEST_F(MDLFiles, ItemsBonesNormalsAndTextures) {
    const std::string path = Write("box.mdl", MDLTestModel().Bytes());
    auto o = Load(path);
    ASSERT_NE(o, nullptr) << Error();
    objects::SetupObjectFrames(o.get());
    // Three drawing commands: a strip of 10 in the root frame, then two fans, chained.
    ASSERT_EQ(o->limbCount, 3);
    EXPECT_EQ(o->limbs[1], o->limbs[0]->firstChild);
    EXPECT_EQ(o->limbs[2], o->limbs[1]->firstChild);
    MeshRecord* strip = o->limbs[0]->mesh;
    MeshRecord* fan = o->limbs[1]->mesh;
    EXPECT_EQ(strip->primitiveType, 5);
    EXPECT_EQ(strip->vertexCount, 10u);
    EXPECT_EQ(strip->drawPrimitiveCount, 8u);
    EXPECT_EQ(fan->primitiveType, 6);
    EXPECT_EQ(fan->drawPrimitiveCount, 2u);
    EXPECT_EQ(strip->culling, 0);
    EXPECT_EQ(strip->indexCount, 0u);
    // The texture: its name cut to the file name, written as a 256 x 256 BMP in the data folder.
    EXPECT_STREQ(strip->textures[0].fileName, "skin.bmp");
    imaging::ImageInfo info{};
    ASSERT_TRUE(os::FileExists(folder.File("skin.bmp")));
    ASSERT_TRUE(imaging::GetImageInfoFromFile(folder.File("skin.bmp"), &info).ok());
    EXPECT_EQ(info.width, 256);
    EXPECT_EQ(info.height, 256);
    // s / width, t / height of the texture's own size.
    EXPECT_FLOAT_EQ(TexCoord(strip, 2).x, 75.0f / 300.0f);
    // Normals of unit length pointing out of the box at rest: each vertex taken through its
    // bone's rest transform (the file's z is the object's y, so the box stands 8 high on y).
    ASSERT_NE(o->animationSets, nullptr);
    const objects::AnimationTrack* bonesOf = o->animationSets->firstTrack;
    ASSERT_NE(bonesOf, nullptr);
    std::vector<std::pair<math::Vec3, math::Vec3>> posed;  // position, normal
    math::Vec3 middle{};
    for (int l = 0, k = 0; l < 3; ++l) {
        MeshRecord* m = o->limbs[l]->mesh;
        for (uint32_t v = 0; v < m->vertexCount; ++v, ++k) {
            const math::Matrix& b = strip->bones[bonesOf->frameValues[k]].offsetMatrix;
            const math::Vec3 p = Position(m, v);
            const math::Vec3 q{b.m[0][0] * p.x + b.m[0][1] * p.y + b.m[0][2] * p.z + b.m[0][3],
                               b.m[1][0] * p.x + b.m[1][1] * p.y + b.m[1][2] * p.z + b.m[1][3],
                               b.m[2][0] * p.x + b.m[2][1] * p.y + b.m[2][2] * p.z + b.m[2][3]};
            posed.push_back({q, Normal(m, v)});
            middle = middle + q;
        }
    }
    middle = middle * (1.0f / float(posed.size()));
    for (const auto& [p, n] : posed) {
        EXPECT_NEAR(math::Length(n), 1.0f, 1e-5);
        EXPECT_GT(math::Dot(n, p - middle), 0.0f);
    }
    EXPECT_GT(Normal(o->limbs[1]->mesh, 0).y, 0.99f);   // the top
    EXPECT_LT(Normal(o->limbs[2]->mesh, 0).y, -0.99f);  // the bottom
    // Bones: the child 8 above the root; every matrix's fourth row (0, 0, 0, 1).
    ASSERT_EQ(strip->boneCount, 2u);
    EXPECT_FLOAT_EQ(strip->bones[1].offsetMatrix.m[1][3], 8.0f);
    EXPECT_FLOAT_EQ(strip->bones[1].offsetMatrix.m[3][3], 1.0f);
    EXPECT_FLOAT_EQ(strip->bones[1].offsetMatrix.m[3][0], 0.0f);
    // The track: the bone of every vertex in item order, 290 samples of two matrices.
    objects::AnimationTrack* t = o->animationSets->firstTrack;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->noFrameMatrices, 0);
    ASSERT_EQ(t->frameValueCount, 18u);
    EXPECT_EQ(t->frameValues[0], 0u);  // the strip starts at the bottom
    EXPECT_EQ(t->frameValues[1], 1u);
    ASSERT_EQ(t->frameMatrixFrames, 290u);
    EXPECT_EQ(t->frameMatrixCount, 2u);
    // The root turns about the file's z, the object's y: its run holds 0 at frame 0 and 10
    // (x 0.01 rad) from frame 1 on.
    const math::Matrix& r0 = t->frameMatrices[0][0];
    EXPECT_FLOAT_EQ(r0.m[0][0], 1.0f);
    const math::Matrix& r10 = t->frameMatrices[10][0];  // t = 1.0: the value 10 x 0.01
    EXPECT_NEAR(r10.m[2][0], std::sin(0.1f), 1e-4);
    EXPECT_NEAR(r10.m[0][0], std::cos(0.1f), 1e-4);
    for (uint32_t i = 0; i < t->frameMatrixFrames; i += 17)
        for (int k = 0; k < 2; ++k) {
            const math::Matrix& m = t->frameMatrices[i][k];
            EXPECT_EQ(m.m[3][0], 0.0f);
            EXPECT_EQ(m.m[3][1], 0.0f);
            EXPECT_EQ(m.m[3][2], 0.0f);
            EXPECT_EQ(m.m[3][3], 1.0f);
        }
    // The child follows the root: at sample 10 it sits turned with it, its x position from the
    // run (frame 1: 20 x 0.5 = 10).
    const math::Matrix& c10 = t->frameMatrices[10][1];
    EXPECT_NEAR(c10.m[0][3], std::cos(0.1f) * 10.0f, 1e-3);
    EXPECT_NEAR(c10.m[2][3], std::sin(0.1f) * 10.0f, 1e-3);
    EXPECT_NEAR(c10.m[1][3], 8.0f, 1e-4);
}

TEST_F(MDLFiles, CommandsAndChains) {
    // Two meshes of three commands each: six frames in a chain, the first in the root frame; a
    // fan of -5 is a fan item of five vertices and three primitives.
    MDLModel m = MDLTestModel();
    MDLCommand fan5;
    fan5.fan = true;
    for (int v = 0; v < 5; ++v) fan5.vertices.push_back({int16_t(v), 0, 0, 0});
    m.meshes = {MDLMesh{0, {fan5, fan5, fan5}}, MDLMesh{0, {fan5, fan5, fan5}}};
    auto o = Load(Write("six.mdl", m.Bytes()));
    ASSERT_NE(o, nullptr) << Error();
    objects::SetupObjectFrames(o.get());
    ASSERT_EQ(o->limbCount, 6);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(o->limbs[i], o->limbs[i - 1]->firstChild);
    EXPECT_EQ(o->limbs[5]->mesh->vertexCount, 5u);
    EXPECT_EQ(o->limbs[5]->mesh->drawPrimitiveCount, 3u);
    // A bone without rotation runs keeps its base rotation in every sample.
    MDLModel still = MDLTestModel();
    still.bones[0].runs[5].clear();
    still.bones[0].value[4] = 0.5f;
    auto s = Load(Write("still.mdl", still.Bytes()));
    ASSERT_NE(s, nullptr);
    objects::AnimationTrack* t = s->animationSets->firstTrack;
    for (uint32_t i = 0; i < t->frameMatrixFrames; ++i) {
        EXPECT_NEAR(t->frameMatrices[i][0].m[0][0], std::cos(0.5f), 1e-6);
        EXPECT_NEAR(t->frameMatrices[i][0].m[1][0], -std::sin(0.5f), 1e-6);
    }
    // A sequence of one frame keeps the one sample of time 0, its rest pose.
    MDLModel one = MDLTestModel();
    one.frames = 1;
    auto single = Load(Write("one.mdl", one.Bytes()));
    ASSERT_NE(single, nullptr);
    const objects::AnimationTrack* st = single->animationSets->firstTrack;
    ASSERT_EQ(st->frameMatrixFrames, 1u);
    for (uint32_t k = 0; k < st->frameMatrixCount; ++k)
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(st->frameMatrices[0][k].data()[i],
                      single->rootFrame->mesh->bones[k].offsetMatrix.data()[i]);
}

// A drawing command of one or two vertices draws nothing: it is passed over and the commands after
// it are read, so that the model is the one without it, to the byte of its model block. Strips
// and fans of one and two vertices before, between and after the commands of each mesh, and a
// mesh of nothing else.
TEST_F(MDLFiles, CommandsOfOneOrTwoVerticesArePassedOver) {
    const MDLModel model = MDLTestModel();
    auto few = [](bool fan, int n) {
        MDLCommand c;
        c.fan = fan;
        for (int k = 0; k < n; ++k) c.vertices.push_back({int16_t(k + 4), 0, int16_t(k), 0});
        return c;
    };
    MDLModel padded = model;
    std::vector<MDLCommand>& sides = padded.meshes[0].commands;
    sides.insert(sides.begin(), few(false, 1));
    sides.push_back(few(true, 2));
    std::vector<MDLCommand>& caps = padded.meshes[1].commands;
    caps.insert(caps.begin() + 1, few(true, 1));
    caps.insert(caps.begin(), few(false, 2));
    padded.meshes.push_back(MDLMesh{0, {few(false, 2), few(true, 1)}});
    const std::vector<uint8_t> want = Block(Write("plain.mdl", model.Bytes()));
    ASSERT_FALSE(want.empty()) << Error();
    const std::vector<uint8_t> got = Block(Write("padded.mdl", padded.Bytes()));
    ASSERT_FALSE(got.empty()) << Error();
    EXPECT_TRUE(got == want) << "the short commands changed the model";
    auto o = Load(folder.File("padded.mdl"));
    ASSERT_NE(o, nullptr) << Error();
    objects::SetupObjectFrames(o.get());
    EXPECT_EQ(o->limbCount, 3);
    EXPECT_EQ(o->animationSets->firstTrack->frameValueCount, 18u);
}

// The test model drawn by `first` commands in its first mesh and `second` in its second: command
// i (counted over both) a strip, or every second one a fan, of 3 + i % 4 of the box's corners from
// corner i on.
MDLModel ModelOfCommands(int first, int second) {
    MDLModel m = MDLTestModel();
    m.textureWidth = m.textureHeight = 8;
    m.meshes = {MDLMesh{0, {}}, MDLMesh{0, {}}};
    for (int i = 0; i < first + second; ++i) {
        MDLCommand c;
        c.fan = i % 2 == 1;
        for (int k = 0; k < 3 + i % 4; ++k) c.vertices.push_back({int16_t((i + k) % 8), 0, 0, 0});
        m.meshes[i < first ? 0 : 1].commands.push_back(c);
    }
    return m;
}

// Player models draw their first body part with hundreds of commands: up to 800 items are made, one
// frame each, chained one inside the other through the model block; the commands past them are
// not read.
TEST_F(MDLFiles, UpToEightHundredItemsChained) {
    struct Case {
        int first, second, items;
    };
    const Case cases[] = {{350, 350, 700}, {450, 450, 800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + c.second);
        auto o = Load(Write("many.mdl", ModelOfCommands(c.first, c.second).Bytes()));
        ASSERT_NE(o, nullptr) << Error();
        objects::SetupObjectFrames(o.get());
        ASSERT_EQ(o->limbCount, c.items);
        uint32_t vertices = 0;
        for (int i = 0; i < c.items; ++i) {
            if (i) {
                ASSERT_EQ(o->limbs[i], o->limbs[i - 1]->firstChild) << i;
            }
            const MeshRecord* m = o->limbs[i]->mesh;
            ASSERT_NE(m, nullptr) << i;
            EXPECT_EQ(m->primitiveType, i % 2 ? 6 : 5) << i;
            EXPECT_EQ(m->vertexCount, uint32_t(3 + i % 4)) << i;
            vertices += m->vertexCount;
        }
        EXPECT_EQ(o->limbs[c.items - 1]->firstChild, nullptr);
        // The bone of every vertex of the items made, and of no other.
        EXPECT_EQ(o->animationSets->firstTrack->frameValueCount, vertices);
    }
}

// The model as a program has it: loaded by the object command (by a name below the drive root),
// its animation looping, drawn by camera 0 and deleted.
class MDLDrawn : public DrawnModelTest {};

TEST_F(MDLDrawn, EightHundredItemsPlayAndDraw) {
    const std::vector<uint8_t> bytes = ModelOfCommands(450, 450).Bytes();
    ASSERT_TRUE(os::WriteWholeFile(scratch.File("many.mdl"), bytes.data(), bytes.size()));
    objects::LoadObject("\\many.mdl", 1);
    objects::ObjectRecord* o = objects::ObjectTable[1];
    ASSERT_NE(o, nullptr) << LastRuntimeError();
    EXPECT_EQ(o->limbCount, 800);
    // The box stands 8 high on y, from -4 to 6 across x.
    camera::PositionCamera(0, 1, 4, -30);
    camera::PointCamera(0, 1, 4, 0);
    objects::LoopObject(1);
    size_t covered = 0;
    for (int frame = 0; frame < 3; ++frame) {
        covered = 0;
        for (uint32_t c : Frame())
            if ((c & 0xFFFFFF) != (objects::test::Background & 0xFFFFFF)) ++covered;
        EXPECT_GT(covered, size_t(Width * Height / 50)) << "frame " << frame;
    }
    EXPECT_EQ(LastRuntimeError(), 0);
    objects::DeleteObject(1);
    EXPECT_EQ(objects::ObjectTable[1], nullptr);
}

// The test box held away from the origin by its root bone, as a weapon is held at the hand: the
// root stands 12 across and 20 up in the file's axes ((12, 20, 0) in the object's), tilted 0.3
// rad about the file's x, and the child's x position moved 2; every value run holds one value
// for all `frames` frames, as the model compiler writes a still pose.
MDLModel HeldStill(uint8_t frames) {
    MDLModel m = MDLTestModel();
    m.frames = frames;
    m.textureWidth = m.textureHeight = 8;
    MDLBone& root = m.bones[0];
    root.value[0] = 12;
    root.value[2] = 20;
    root.scale[3] = 0.01f;
    root.runs[3] = {{{1, frames}, {30}}};
    root.runs[5].clear();
    m.bones[1].runs[0] = {{{1, frames}, {4}}};
    return m;
}

// A sequence of one frame draws that frame's pose, as a sequence of more frames draws its first:
// the box where its bones hold it, not its vertices as they are stored, in their bones' space
// near the origin. The camera sees both places (an object is kept in view by the bounds of its
// stored vertices).
TEST_F(MDLDrawn, ASequenceOfOneFrameDrawsThePoseOfThatFrame) {
    std::vector<uint32_t> pictures[2];
    for (int i = 0; i < 2; ++i) {
        const uint8_t frames = i == 0 ? 2 : 1;
        SCOPED_TRACE(int(frames));
        const std::vector<uint8_t> bytes = HeldStill(frames).Bytes();
        const std::string name = "held" + std::to_string(frames) + ".mdl";
        ASSERT_TRUE(os::WriteWholeFile(scratch.File(name), bytes.data(), bytes.size()));
        objects::LoadObject(("\\" + name).c_str(), 1);
        objects::ObjectRecord* o = objects::ObjectTable[1];
        ASSERT_NE(o, nullptr) << LastRuntimeError();
        // The middle of the box at rest: each vertex through its bone's rest transform.
        objects::SetupObjectFrames(o);
        const objects::AnimationTrack* t = o->animationSets->firstTrack;
        const MeshRecord* bones = o->limbs[0]->mesh;
        Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
        for (int l = 0, k = 0; l < o->limbCount; ++l)
            for (uint32_t v = 0; v < o->limbs[l]->mesh->vertexCount; ++v, ++k) {
                const math::Matrix& b = bones->bones[t->frameValues[k]].offsetMatrix;
                const Vec3 p = Position(o->limbs[l]->mesh, v);
                const Vec3 q{b.m[0][0] * p.x + b.m[0][1] * p.y + b.m[0][2] * p.z + b.m[0][3],
                             b.m[1][0] * p.x + b.m[1][1] * p.y + b.m[1][2] * p.z + b.m[1][3],
                             b.m[2][0] * p.x + b.m[2][1] * p.y + b.m[2][2] * p.z + b.m[2][3]};
                lo = math::Minimize(lo, q);
                hi = math::Maximize(hi, q);
            }
        const Vec3 middle = (lo + hi) * 0.5f;
        EXPECT_GT(middle.y, 15.0f);  // held up high
        camera::PositionCamera(0, middle.x, middle.y, middle.z - 60);
        camera::PointCamera(0, middle.x, middle.y, middle.z);
        pictures[i] = Frame();
        KeepPicture("mdl_held_" + std::to_string(frames), pictures[i]);
        const size_t covered = CoveredPixels(pictures[i]);
        EXPECT_GT(covered, size_t(Width * Height / 100));
        EXPECT_EQ(LastRuntimeError(), 0);
        objects::DeleteObject(1);
    }
    size_t differ = 0;
    for (size_t p = 0; p < pictures[0].size() && p < pictures[1].size(); ++p)
        differ += !objects::test::Near(pictures[0][p], pictures[1][p], 2);
    EXPECT_EQ(differ, 0u) << "pixels where one frame draws other than the first of two";
}

// The box held up by its root bone is bounded where its first frame draws it, not where its
// vertices are stored (in their bones' space, about the origin): the object's box and sphere (its
// size queries), each limb's box and the box collision hold the posed vertices, and a camera 12
// units in front of the posed box, which does not see the stored place, sees the model drawn.
// Still sequences of one frame and of two.
TEST_F(MDLDrawn, BoundedWhereItsFirstFrameDrawsIt) {
    for (const uint8_t frames : {uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(frames));
        const std::vector<uint8_t> bytes = HeldStill(frames).Bytes();
        ASSERT_TRUE(os::WriteWholeFile(scratch.File("held.mdl"), bytes.data(), bytes.size()));
        objects::LoadObject("\\held.mdl", 1);
        objects::ObjectRecord* o = objects::ObjectTable[1];
        ASSERT_NE(o, nullptr) << LastRuntimeError();
        const std::vector<std::vector<Vec3>> posed = PosedAtFirstFrame(o);
        ASSERT_EQ(posed.size(), size_t(o->meshCount)) << "no sampled first frame";
        std::vector<Vec3> all;
        Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
        for (const auto& mesh : posed)
            for (const Vec3& p : mesh) {
                all.push_back(p);
                lo = math::Minimize(lo, p);
                hi = math::Maximize(hi, p);
            }
        const Vec3 middle = (lo + hi) * 0.5f;
        ASSERT_GT(middle.y, 15.0f);  // held up high
        EXPECT_TRUE(Encloses(o->collision, all, 1e-3f));
        EXPECT_NEAR(objects::ObjectSizeX(1), hi.x - lo.x, 1e-3f);
        EXPECT_NEAR(objects::ObjectSizeY(1), hi.y - lo.y, 1e-3f);
        EXPECT_NEAR(objects::ObjectSizeZ(1), hi.z - lo.z, 1e-3f);
        float reach = 0;
        for (const Vec3& p : all) reach = std::max(reach, math::Length(p - o->collision.centre));
        EXPECT_GE(objects::ObjectSize(1), reach - 1e-3f);
        for (int32_t i = 0; i < o->meshCount; ++i)
            EXPECT_TRUE(Encloses(o->meshes[i]->collision, posed[size_t(i)], 1e-3f)) << "mesh " << i;
        // Seen from 12 units in front of the posed box, which has the stored box out of view; a
        // small cube in the middle of the posed box meets the model's box.
        ExpectSeenAndMetAt(middle, 12, 2, "mdl_bounded_" + std::to_string(frames));
        EXPECT_EQ(LastRuntimeError(), 0);
        objects::DeleteObject(1);
    }
}

// A model faces as its skeleton's base values do (the vertices are bound there), whatever turn
// about the vertical the first frame gives its root bone: the model compiler turns the root of
// every sequence a quarter (here 1.57 rad at frame 0, 1.67 from frame 1 on), and the object shows
// frame 0 unturned and turns from there as the sequence does (0.1 rad at frame 1). Its rest
// transforms, every sample and its normals are those of the same model without the turn.
TEST_F(MDLFiles, FacesAsItsSkeletonWhateverTheFirstFrameTurns) {
    MDLModel plain = MDLTestModel();
    plain.bones[0].value[3] = 1.5707964f;  // the root stood up, as an exporter with y up leaves it
    MDLModel turned = plain;
    turned.bones[0].runs[5] = {{{2, 30}, {157, 167}}};
    auto a = Load(Write("plain.mdl", plain.Bytes()));
    auto b = Load(Write("turned.mdl", turned.Bytes()));
    ASSERT_TRUE(a && b) << Error();
    objects::SetupObjectFrames(a.get());
    objects::SetupObjectFrames(b.get());
    auto near = [](const math::Matrix& x, const math::Matrix& y) {
        for (int i = 0; i < 16; ++i)
            if (std::fabs(x.data()[i] - y.data()[i]) > 1e-4f) return false;
        return true;
    };
    const MeshRecord* ma = a->limbs[0]->mesh;
    const MeshRecord* mb = b->limbs[0]->mesh;
    for (uint32_t k = 0; k < ma->boneCount; ++k)
        EXPECT_TRUE(near(ma->bones[k].offsetMatrix, mb->bones[k].offsetMatrix)) << k;
    for (int l = 0; l < a->limbCount; ++l)
        for (uint32_t v = 0; v < a->limbs[l]->mesh->vertexCount; ++v)
            EXPECT_LT(math::Length(Normal(a->limbs[l]->mesh, v) - Normal(b->limbs[l]->mesh, v)), 1e-4f)
                << l << " " << v;
    const objects::AnimationTrack* ta = a->animationSets->firstTrack;
    const objects::AnimationTrack* tb = b->animationSets->firstTrack;
    ASSERT_EQ(ta->frameMatrixFrames, tb->frameMatrixFrames);
    for (uint32_t i = 0; i < ta->frameMatrixFrames; ++i)
        for (uint32_t k = 0; k < ta->frameMatrixCount; ++k)
            ASSERT_TRUE(near(ta->frameMatrices[i][k], tb->frameMatrices[i][k]))
                << "sample " << i << " bone " << k;
    // Frame 0 is the rest pose; frame 1 turns the root 0.1 rad about the object's y.
    EXPECT_TRUE(near(tb->frameMatrices[0][0], mb->bones[0].offsetMatrix));
    EXPECT_FALSE(near(tb->frameMatrices[10][0], mb->bones[0].offsetMatrix));
}

// Larger models keep their textures (and the skin table) in a companion file "<name>T.mdl".
TEST_F(MDLFiles, TexturesFromTheCompanionFile) {
    const std::vector<uint8_t> whole = MDLTestModel().Bytes();
    std::vector<uint8_t> model = whole;
    const int32_t none = 0;
    std::memcpy(model.data() + 180, &none, 4);  // no texture
    std::memcpy(model.data() + 192, &none, 4);  // no skin reference
    const std::string path = Write("man.mdl", model);
    // Without its companion the model has no texture for its meshes: refused.
    EXPECT_EQ(Load(path), nullptr);
    EXPECT_EQ(Error(), 7018);
    // The companion's header names its textures and skins (here: the whole model's file).
    Write("manT.mdl", whole);
    auto o = Load(path);
    ASSERT_NE(o, nullptr) << Error();
    objects::SetupObjectFrames(o.get());
    EXPECT_STREQ(o->limbs[0]->mesh->textures[0].fileName, "skin.bmp");
    EXPECT_TRUE(os::FileExists(folder.File("skin.bmp")));
    EXPECT_FLOAT_EQ(TexCoord(o->limbs[0]->mesh, 2).x, 75.0f / 300.0f);
    EXPECT_EQ(converters::MDLTextureFileName("models/man.mdl"), "models/manT.mdl");
    EXPECT_EQ(converters::MDLTextureFileName("a.b/MAN.MDL"), "a.b/MANT.MDL");
    EXPECT_EQ(converters::MDLTextureFileName("a.b/man"), "a.b/manT");
}

TEST_F(MDLFiles, WrongFilesFail) {
    const MDLModel model = MDLTestModel();
    const std::vector<uint8_t> good = model.Bytes();
    auto field = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, good.data() + at, 4);
        return v;
    };
    auto with = [&](size_t at, int32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    auto with16 = [&](size_t at, int16_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &v, 2);
        return b;
    };
    const int32_t bones = field(144), textures = field(184), body = field(208), skins = field(200);
    const int32_t modelAt = field(size_t(body) + 72);
    const int32_t meshes = field(size_t(modelAt) + 76);
    const int32_t commands = field(size_t(meshes) + 4);
    const int32_t sequence = field(168);
    const int32_t animations = field(size_t(sequence) + 124);
    uint16_t rootRun = 0;
    std::memcpy(&rootRun, good.data() + animations + 10, 2);
    MDLModel cyclic = model;
    cyclic.meshes[0].commands[0].vertices[0][0] = 8;  // past the eight vertices
    MDLModel wide = model;
    for (int i = 0; i < 130; ++i) wide.bones.push_back(model.bones[0]);
    MDLModel tooLong = model;
    tooLong.frames = 241;
    tooLong.bones[0].runs[5] = {{{2, 241}, {0, 10}}};
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"bones past the file", with(140, 100000)},
        {"no bone", with(140, 0)},
        {"a bone whose parent comes after it", with(size_t(bones) + 32, 1)},
        {"a bone that is its own parent", with(size_t(bones) + 112 + 32, 1)},
        {"textures past the file", with(180, 1000)},
        {"a texture whose pixels lie past the file", with(size_t(textures) + 76, int32_t(good.size()) - 100)},
        {"a texture of no width", with(size_t(textures) + 68, 0)},
        {"a huge texture", with(size_t(textures) + 68, 1 << 20)},
        {"a skin reference past the table", with(size_t(meshes) + 8, 1)},
        {"a skin naming a texture that is not there", with16(size_t(skins), 3)},
        {"meshes past the file", with(size_t(modelAt) + 72, 100000)},
        {"vertices past the file", with(size_t(modelAt) + 80, 100000)},
        {"commands past the file", with(size_t(meshes) + 4, int32_t(good.size()))},
        {"a command whose vertices lie past the file", with16(size_t(commands), 30000)},
        {"a vertex number past the vertices", cyclic.Bytes()},
        {"a run of total 0", with16(size_t(animations) + rootRun, 0x0002)},
        {"no body part", with(204, 0)},
        {"a sequence group that is not there", with(size_t(sequence) + 156, 3)},
        {"too many bones", wide.Bytes()},
        {"more samples than the table holds", tooLong.Bytes()},
    };
    for (const auto& [what, bytes] : cases) {
        converters::MDLConverter c;
        EXPECT_FALSE(c.Build(bytes.data(), bytes.size(), nullptr, "")) << what;
        EXPECT_EQ(Load(Write("bad.mdl", bytes)), nullptr) << what;
        EXPECT_EQ(Error(), 7018) << what;
        EXPECT_TRUE(converters::MDLConverterIdle()) << what;
    }
    // A texture name that is nothing but a folder step is not written, and nothing lands outside
    // the data folder.
    MDLModel up = model;
    up.textureName = "../..";
    auto o = Load(Write("up.mdl", up.Bytes()));
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->rootFrame->mesh->textures[0].fileName, "");
}

}  // namespace
}  // namespace korvo::test
