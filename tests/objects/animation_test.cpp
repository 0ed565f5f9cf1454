// Frames and keyframe animation: sampling around keys (linear, Catmull-Rom, rotations, matrix
// keys and their source), blending on the shorter arc, equal key times, advancing, appending the
// keys of another model in any track order, and the tree edits.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "model_builder.h"
#include "objects_fixture.h"
#include "support/support.h"

namespace korvo::objects {
namespace {

using Animation = test::ObjectsTest;

AnimationVectorKey Key(uint32_t time, Vec3 v) { return {time, v, {}}; }

// A track on a frame with position keys at 0, 10 and 20.
struct TrackRig {
    FrameRecord frame;
    AnimationTrack track;
    TrackRig() {
        track.frame = &frame;
        track.positionKeyCount = 3;
        track.positionKeys = AllocateArray<AnimationVectorKey>(3);
        track.positionKeys[0] = Key(0, {0, 0, 0});
        track.positionKeys[1] = Key(10, {10, 0, 0});
        track.positionKeys[2] = Key(20, {10, 20, 0});
        ComputeKeyDeltas(track.positionKeys, 3);
    }
    Vec3 At(float t) {
        SampleTrack(&track, t);
        return {frame.animatedMatrix.m[3][0], frame.animatedMatrix.m[3][1], frame.animatedMatrix.m[3][2]};
    }
};

TEST(AnimationSampling, AroundKeys) {
    TrackRig rig;
    EXPECT_EQ(rig.At(10).x, 10.0f);  // exactly at a key
    EXPECT_EQ(rig.At(5).x, 5.0f);
    EXPECT_EQ(rig.At(15).y, 10.0f);
    EXPECT_EQ(rig.At(25).y, 20.0f);  // after the last key: held
    EXPECT_EQ(rig.At(-5).x, -5.0f);  // before the first: extrapolated from key 0
    EXPECT_EQ(rig.frame.worldValid, 0);
    // Catmull-Rom passes through the keys, and one key gives its value.
    rig.track.positionInterpolation = 0;
    EXPECT_NEAR(rig.At(10).x, 10.0f, 1e-5);
    EXPECT_NEAR(rig.At(20).y, 20.0f, 1e-5);
    rig.track.positionKeyCount = 1;
    EXPECT_EQ(rig.At(7).x, 0.0f);
    // Equal key times count as one frame.
    AnimationVectorKey same[2] = {Key(4, {0, 0, 0}), Key(4, {2, 0, 0})};
    ComputeKeyDeltas(same, 2);
    EXPECT_EQ(same[0].delta.x, 2.0f);
    FindKey(same, 2, 4.0f);
    EXPECT_EQ(FindKey(same, 2, 4.0f), 1u);
    EXPECT_EQ(FindKey(same, 2, 3.0f), 0u);
}

TEST(AnimationSampling, RotationsMatrixKeysAndFileMatrices) {
    FrameRecord frame;
    frame.rotation = {0, 0, 0};
    frame.offset = {1, 0, 0};
    BuildLocalMatrix(&frame);
    frame.fileMatrix = math::Translation(0, 5, 0);
    // Without a track: local x file.
    ResetAnimatedMatrices(&frame);
    EXPECT_EQ(frame.animatedMatrix.m[3][1], 5.0f);
    // A track with only rotation keys: local x R, the file matrix ignored.
    AnimationTrack t;
    t.frame = &frame;
    t.rotationKeyCount = 2;
    t.rotationKeys = AllocateArray<AnimationRotationKey>(2);
    const float s = std::sin(0.25f * 3.14159265f);  // 90 degrees about y at time 10
    t.rotationKeys[0] = {0, 0, 0, 0, 1};
    t.rotationKeys[1] = {10, 0, s, 0, s};
    SampleTrack(&t, 10);
    const Vec3 p = math::TransformCoord(Vec3{0, 0, 1}, frame.animatedMatrix);
    // (0,0,1) moved by the offset to (1,0,1), then turned to (1,0,-1).
    EXPECT_NEAR(p.x, 1.0f, 1e-5);
    EXPECT_NEAR(p.z, -1.0f, 1e-5);
    EXPECT_NEAR(p.y, 0.0f, 1e-5);
    // A matrix-key source wins over the track's own matrix keys.
    AnimationTrack source;
    source.matrixKeyCount = 1;
    source.matrixKeys = AllocateArray<AnimationMatrixKey>(1);
    source.matrixKeys[0] = {0, math::Translation(0, 0, 7), {}};
    t.rotationKeyCount = 0;
    t.matrixKeyCount = 1;
    t.matrixKeys = AllocateArray<AnimationMatrixKey>(1);
    t.matrixKeys[0] = {0, math::Translation(0, 0, 3), {}};
    t.matrixKeySource = &source;
    SampleTrack(&t, 0);
    EXPECT_EQ(frame.animatedMatrix.m[3][2], 7.0f);
    EXPECT_EQ(frame.animatedMatrix.m[3][0], 1.0f);
}

TEST(AnimationSampling, BlendedRotationsTakeTheShorterArcAndStayUnit) {
    AnimationTrack t;
    FrameRecord frame;
    t.frame = &frame;
    t.rotationKeyCount = 2;
    t.rotationKeys = AllocateArray<AnimationRotationKey>(2);
    // The same small turn about y written with opposite signs: blending must not pass through
    // the long way round (a zero quaternion half-way).
    const float a = 0.1f;
    t.rotationKeys[0] = {0, 0, std::sin(a), 0, std::cos(a)};
    t.rotationKeys[1] = {10, 0, -std::sin(a), 0, -std::cos(a)};
    SampleTrackBlend(&t, 0, 10, 0.5f);
    const Vec3 x = math::TransformNormal(Vec3{1, 0, 0}, frame.animatedMatrix);
    EXPECT_NEAR(math::Length(x), 1.0f, 1e-5);
    EXPECT_NEAR(x.z, -std::sin(2 * a), 1e-4);
}

TEST_F(Animation, AdvanceWrapsAndStops) {
    ASSERT_TRUE(CreateObject(1, "a"));
    ObjectRecord* o = Object(1);
    // Frames 2 to 4: at or past the end the animation wraps to the start (or stops) whatever the
    // speed's sign; going backwards below the start it wraps to the end (or stops).
    struct Case {
        float speed, from;
        uint8_t looping;
        float frame;
        uint8_t playing;
    };
    const Case cases[] = {
        {0.5f, 3.5f, 1, 2.0f, 1},    {0.5f, 3.75f, 0, 4.25f, 0},  {0.5f, 2.5f, 1, 3.0f, 1},
        {-0.5f, 5.0f, 1, 2.0f, 1},   {-0.5f, 4.75f, 0, 4.25f, 0}, {-0.5f, 2.25f, 1, 4.0f, 1},
        {-0.5f, 2.25f, 0, 1.75f, 0}, {-0.5f, 3.5f, 1, 3.0f, 1},   {0.0f, 4.0f, 1, 2.0f, 1},
    };
    for (const Case& c : cases) {
        o->playing = 1;
        o->looping = c.looping;
        o->startFrame = 2;
        o->endFrame = 4;
        o->currentFrame = c.from;
        o->speed = c.speed;
        AdvanceObjectAnimations();
        EXPECT_EQ(o->currentFrame, c.frame) << c.speed << " from " << c.from;
        EXPECT_EQ(o->playing, c.playing) << c.speed << " from " << c.from;
    }
    o->playing = 0;
    o->blending = 1;
    o->blendStep = 0.6f;
    o->blendTo = 9;
    AdvanceObjectAnimations();
    EXPECT_EQ(o->blending, 1);
    AdvanceObjectAnimations();
    EXPECT_EQ(o->blending, 0);
    EXPECT_EQ(o->currentFrame, 9.0f);
}

// A saved model whose set holds tracks for `names` with one position key each at time 0..n.
void SaveAnimation(const std::string& path, const std::vector<const char*>& names, uint32_t length) {
    ObjectRecord o;
    o.rootFrame = test::MakeFrame("root");
    o.animationSets = new AnimationSet;
    o.animationSets->length = length;
    AnimationTrack** at = &o.animationSets->firstTrack;
    for (const char* n : names) {
        *at = test::MakeTrack(n, 2);
        at = &(*at)->nextTrack;
    }
    ASSERT_TRUE(SaveObjectToFile(path.c_str(), &o));
}

TEST_F(Animation, AppendMergesTracksByNameInAnyOrder) {
    test::ScratchFolder folder;
    ASSERT_TRUE(PublishObject(1, test::MakeRichObject()));
    ASSERT_TRUE(FinishNewObject(1, 1.0f));
    ObjectRecord* o = Object(1);
    const uint32_t before[3] = {o->animationSets->firstTrack->positionKeyCount,
                                o->animationSets->firstTrack->nextTrack->positionKeyCount,
                                o->animationSets->firstTrack->nextTrack->nextTrack->positionKeyCount};
    // The loaded tracks stand in reverse order, one name matches nothing and one differs in case.
    const std::string file = folder.File("more.kmo");
    SaveAnimation(file, {"HAND", "nobody", "arm", "root"}, 20);
    ASSERT_TRUE(AppendAnimation(o, file.c_str(), 30));
    AnimationTrack* t = o->animationSets->firstTrack;
    EXPECT_EQ(t->positionKeyCount, before[0] + 2);
    EXPECT_EQ(t->nextTrack->positionKeyCount, before[1] + 2);
    EXPECT_EQ(t->nextTrack->nextTrack->positionKeyCount, before[2] + 2);
    EXPECT_EQ(t->positionKeys[before[0]].time, 30u);
    EXPECT_EQ(t->positionKeys[before[0] + 1].time, 40u);
    EXPECT_EQ(o->animationSets->length, 50u);
    EXPECT_EQ(o->endFrame, 50.0f);
    // The delta before the appended keys runs towards them (the last old key and the first new
    // one share frame 30: one frame apart).
    const AnimationVectorKey& last = t->positionKeys[before[0] - 1];
    const AnimationVectorKey& next = t->positionKeys[before[0]];
    EXPECT_EQ(last.time, next.time);
    EXPECT_NEAR(last.delta.x, next.value.x - last.value.x, 1e-6);
    // A file whose tracks match nothing fails and changes nothing.
    const std::string none = folder.File("none.kmo");
    SaveAnimation(none, {"a", "b"}, 5);
    EXPECT_FALSE(AppendAnimation(o, none.c_str(), 50));
    EXPECT_EQ(o->animationSets->length, 50u);
    EXPECT_FALSE(AppendAnimation(o, folder.File("missing.kmo").c_str(), 50));
}

TEST(FrameTree, EditsKeepTheChainsWhole) {
    // parent -> a, b, c: unlinking the middle child keeps a as the first child.
    auto parent = std::unique_ptr<FrameRecord>(test::MakeFrame("p"));
    FrameRecord* a = test::MakeFrame("a");
    FrameRecord* b = test::MakeFrame("b");
    FrameRecord* c = test::MakeFrame("c");
    LinkChildFrame(parent.get(), a);
    LinkChildFrame(parent.get(), b);
    LinkChildFrame(parent.get(), c);
    EXPECT_EQ(parent->firstChild, a);
    UnlinkFrame(a, &parent->firstChild, b);
    EXPECT_EQ(parent->firstChild, a);
    EXPECT_EQ(a->nextSibling, c);
    EXPECT_EQ(b->nextSibling, nullptr);
    EXPECT_EQ(b->parent, nullptr);
    delete b;
    // Unlinking the first child makes the next sibling the first child.
    UnlinkFrame(nullptr, &parent->firstChild, a);
    EXPECT_EQ(parent->firstChild, c);
    EXPECT_EQ(c->parent, parent.get());
    delete a;

    ObjectRecord o;
    o.rootFrame = test::MakeFrame("r");
    FrameRecord* x = test::MakeFrame("x");
    FrameRecord* y = test::MakeFrame("y");
    FrameRecord* z = test::MakeFrame("z");
    LinkChildFrame(o.rootFrame, x);
    x->nextSibling = y;
    y->parent = o.rootFrame;
    y->nextSibling = z;
    z->parent = o.rootFrame;
    LinkChildFrame(y, test::MakeFrame("yy"));
    o.animationSets = new AnimationSet;
    AnimationTrack** at = &o.animationSets->firstTrack;
    for (FrameRecord* f : {o.rootFrame, x, y, y->firstChild, z}) {
        *at = test::MakeTrack(f->name, 1);
        (*at)->frame = f;
        at = &(*at)->nextTrack;
    }
    // The tracks of a chain of three siblings and their descendants all go.
    RemoveTracksOfTree(&o, x);
    ASSERT_NE(o.animationSets->firstTrack, nullptr);
    EXPECT_EQ(o.animationSets->firstTrack->frame, o.rootFrame);
    EXPECT_EQ(o.animationSets->firstTrack->nextTrack, nullptr);
    // Moving and finding frames.
    EXPECT_TRUE(RemoveFrameFromTree(&o, &o.rootFrame, parent.get()));  // not in this tree
    EXPECT_TRUE(MoveFrame(&o, z, x));
    EXPECT_EQ(x->firstChild, z);
    EXPECT_EQ(y->nextSibling, nullptr);
    EXPECT_EQ(FindFrameByName("yy", o.rootFrame), y->firstChild);
    EXPECT_EQ(FindFrameByName("YY", o.rootFrame), nullptr);
    EXPECT_TRUE(AddLimbFrame(&o, nullptr, "top"));
    EXPECT_STREQ(o.rootFrame->nextSibling->name, "top");
    EXPECT_TRUE(DeleteLimbFrame(&o, y));
    EXPECT_EQ(x->nextSibling, nullptr);
    EXPECT_EQ(CountFrames(o.rootFrame), 4);  // r, x, z, top
}

}  // namespace
}  // namespace korvo::objects
