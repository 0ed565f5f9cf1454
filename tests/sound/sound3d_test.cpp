// 3-D sounds and the listener: stored and committed positions, the listener's turn, distances,
// the position queries, and when a setting is heard.
#include <cmath>

#include "sound_fixture.h"

namespace korvo::sound::soundtest {
namespace {

audio::Vector3 Pending(int n) {
    audio::Vector3 p;
    Record(n)->buffer3D->GetPosition(&p);
    return p;
}

TEST_F(SoundTest, PositionsGatherUntilTheyMoveFarEnough) {
    Load3DSound("Sounds\\Tone.wav", 2);
    ASSERT_TRUE(Record(2)->buffer3D);
    PositionSound(2, 5, 0, 0);
    EXPECT_FLOAT_EQ(GetSoundPositionX(2), 0.05f);
    EXPECT_EQ(Pending(2), (audio::Vector3{0, 0, 0}));  // 0.05 from the origin: no call
    PositionSound(2, 10, 0, 0);
    EXPECT_FLOAT_EQ(Pending(2).x, 0.1f);
    EXPECT_FLOAT_EQ(Record(2)->committedPosition[0], 0.1f);
    PositionSound(2, 250, -40, 7);
    EXPECT_FLOAT_EQ(GetSoundX(2), 250.0f);
    EXPECT_FLOAT_EQ(GetSoundY(2), -40.0f);
    EXPECT_FLOAT_EQ(GetSoundZ(2), 7.0f);
    EXPECT_FLOAT_EQ(GetSoundPositionX(2), 2.5f);
    EXPECT_FLOAT_EQ(GetSoundPositionY(2), -0.4f);
    EXPECT_FLOAT_EQ(GetSoundPositionZ(2), 0.07f);

    // A 2-D sound is left as it was, without an error.
    LoadSound("Sounds\\Tone.wav", 1);
    RecordRuntimeError(0);
    PositionSound(1, 100, 100, 100);
    EXPECT_EQ(GetSoundX(1), 0.0f);
    EXPECT_EQ(Err(), 0);
    EXPECT_EQ(GetSoundPan(2), 0);

    // A missing sound: the device-unit queries show a box, the others record 3004.
    korvo::test::MessageBoxCapture boxes;
    RecordRuntimeError(0);
    EXPECT_EQ(GetSoundPositionX(99), 0.0f);
    EXPECT_EQ(GetSoundPositionZ(-5), 0.0f);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, "GetSoundPositionX - sound does not exist");
    EXPECT_EQ(boxes.boxes[1].text, "GetSoundPositionZ - sound does not exist");
    EXPECT_EQ(boxes.boxes[0].caption, "Runtime Error");
    EXPECT_EQ(Err(), 0);
    EXPECT_EQ(GetSoundY(99), 0.0f);
    EXPECT_EQ(Err(), 3004);

    // Clones take a 3-D interface of their own and the record's positions.
    CloneSound(3, 2);
    EXPECT_EQ(SoundIs3D(3), 1);
    ASSERT_TRUE(Record(3)->buffer3D);
    EXPECT_NE(Record(3)->buffer3D, Record(2)->buffer3D);
    EXPECT_FLOAT_EQ(GetSoundX(3), 250.0f);
}

TEST_F(SoundTest, ListenerPositionTurnAndDistances) {
    PositionListener(100, 200, -300);
    EXPECT_FLOAT_EQ(GetListenerX(), 100.0f);
    EXPECT_FLOAT_EQ(GetListenerY(), 200.0f);
    EXPECT_FLOAT_EQ(GetListenerZ(), -300.0f);
    audio::ListenerParams l;
    Module().listener->GetAllParameters(&l);
    EXPECT_EQ(l.position, (audio::Vector3{1, 2, -3}));

    struct Turn {
        float x, y, z;
        audio::Vector3 front, top;
    } turns[] = {
        {0, 90, 0, {1, 0, 0}, {0, 1, 0}},   {0, -90, 0, {-1, 0, 0}, {0, 1, 0}},
        {90, 0, 0, {0, -1, 0}, {0, 0, 1}},  {0, 0, 90, {0, 0, 1}, {-1, 0, 0}},
        {0, 180, 0, {0, 0, -1}, {0, 1, 0}},
    };
    for (const Turn& t : turns) {
        RotateListener(t.x, t.y, t.z);
        Module().listener->GetAllParameters(&l);
        EXPECT_NEAR(l.front.x, t.front.x, 1e-5);
        EXPECT_NEAR(l.front.y, t.front.y, 1e-5);
        EXPECT_NEAR(l.front.z, t.front.z, 1e-5);
        EXPECT_NEAR(l.top.x, t.top.x, 1e-5);
        EXPECT_NEAR(l.top.y, t.top.y, 1e-5);
        EXPECT_NEAR(l.top.z, t.top.z, 1e-5);
    }
    // Both turns: T = RotationY * RotationX, so the front (row 3 of T) is row 3 of RotationY
    // turned by RotationX.
    RotateListener(90, 90, 0);
    Module().listener->GetAllParameters(&l);
    EXPECT_NEAR(l.front.x, 1, 1e-5);
    EXPECT_NEAR(l.front.y, 0, 1e-5);
    EXPECT_NEAR(l.top.z, 1, 1e-5);
    EXPECT_FLOAT_EQ(GetListenerAngleX(), 90.0f);
    EXPECT_FLOAT_EQ(GetListenerAngleY(), 90.0f);
    EXPECT_FLOAT_EQ(GetListenerAngleZ(), 0.0f);

    Load3DSound("Sounds\\Tone.wav", 2);
    LoadSound("Sounds\\Tone.wav", 1);
    SetSoundDistances(2);
    float minD = 0, maxD = 0;
    Record(2)->buffer3D->GetMinDistance(&minD);
    Record(2)->buffer3D->GetMaxDistance(&maxD);
    EXPECT_EQ(minD, 2.0f);
    EXPECT_EQ(maxD, 6000.0f);
}

TEST_F(SoundTest, SettingsAreHeardWithinTwoUpdates) {
    Load3DSound("Sounds\\Tone.wav", 2);
    LoopSound(2);
    Update();
    Update();  // the listener's defaults and the load's parameters are committed
    auto centred = Listen(300);
    EXPECT_NEAR(ToneAmplitude(Channel(centred, 2, 0), 1000, Rate), 0.5, 0.01);
    EXPECT_NEAR(ToneAmplitude(Channel(centred, 2, 1), 1000, Rate), 0.5, 0.01);

    PositionSound(2, 400, 0, 0);  // four units to the right
    EXPECT_NEAR(ToneAmplitude(Channel(Listen(300), 2, 0), 1000, Rate), 0.5, 0.01);
    Update();
    EXPECT_NEAR(ToneAmplitude(Channel(Listen(300), 2, 0), 1000, Rate), 0.5, 0.01);
    Update();
    auto right = Listen(300);
    EXPECT_LT(ToneAmplitude(Channel(right, 2, 0), 1000, Rate), 1e-3);
    EXPECT_NEAR(ToneAmplitude(Channel(right, 2, 1), 1000, Rate), 0.125, 0.005);

    // The listener walks over and turns its back: the sound is on its left at full level.
    PositionListener(350, 0, 0);
    RotateListener(0, 180, 0);
    SetSoundDistances(1);
    Update();
    Update();
    auto left = Listen(300);
    EXPECT_NEAR(ToneAmplitude(Channel(left, 2, 0), 1000, Rate), 0.5, 0.01);
    EXPECT_LT(ToneAmplitude(Channel(left, 2, 1), 1000, Rate), 1e-3);
}

}  // namespace
}  // namespace korvo::sound::soundtest
