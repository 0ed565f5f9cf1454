// Object placement: scale, move after a rotation, turns in free-flight mode, glue to a limb (and
// glue that must not be followed), reading back, every command on an empty number, the rotation
// orders, world locks, and the angle helpers near their edges.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "camera/camera.h"
#include "model_builder.h"
#include "objects_fixture.h"

namespace korvo::objects {
namespace {

using Placement = test::ObjectsTest;

float F(float value) { return value; }

class PlacementObjects : public test::ObjectsTest {
  protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        ASSERT_TRUE(CreateObjectWithLimbs(1, "one", 2));
        ASSERT_TRUE(FinishNewObject(1, 1.0f));
        ASSERT_TRUE(CreateObject(2, "two"));
        ASSERT_TRUE(FinishNewObject(2, 1.0f));
        Error();
    }
};

TEST_F(PlacementObjects, ScaleMoveAndTurn) {
    ObjectRecord* o = Object(1);
    o->collision.radius = 3;
    ScaleObject(1, 50, 200, 100);
    EXPECT_EQ(o->placement.scale.x, 0.5f);
    EXPECT_EQ(o->placement.scale.y, 2.0f);
    EXPECT_EQ(o->collision.scaledRadius, 6.0f);
    RotateObject(1, 0, 90, 0);
    MoveObject(1, 10);
    EXPECT_NEAR(F(ObjectPositionX(1)), 10.0f, 1e-4);
    EXPECT_NEAR(F(ObjectPositionZ(1)), 0.0f, 1e-4);
    EXPECT_EQ(o->collision.moved, 1);
    MoveObjectUp(1, 2);
    EXPECT_NEAR(o->placement.position.y, 2.0f, 1e-5);
    EXPECT_NEAR(o->placement.previousPosition.x, 0.0f, 1e-5);  // only MoveObject keeps it
    // Two turns: the angles show the rotation before the last turn.
    RotateObject(2, 0, 0, 0);
    TurnObjectLeft(2, 10);
    TurnObjectLeft(2, 10);
    const float y = F(ObjectAngleY(2));
    EXPECT_NEAR(std::fabs(y), 10.0f, 1e-3);
    EXPECT_EQ(Object(2)->placement.freeRotation, 1);
    EXPECT_NEAR(Object(2)->placement.look.x, -std::sin(20.0f * 0.017453292f), 1e-5);
    // Pointing at a point.
    PositionObject(2, 0, 0, 0);
    PointObject(2, 1, 0, 0);
    EXPECT_NEAR(F(ObjectAngleY(2)), 90.0f, 1e-3);
    EXPECT_EQ(Object(2)->placement.freeRotation, 0);
}

TEST_F(PlacementObjects, GluedObjectsReadTheirWorldPosition) {
    ObjectRecord* parent = Object(1);
    parent->limbs[1]->offset = {0, 5, 0};
    SetupObjectFrames(parent);
    PositionObject(1, 100, 0, 0);
    ObjectRecord* child = Object(2);
    child->placement.glued = 1;
    child->placement.gluedObject = 1;
    child->placement.gluedLimb = 1;
    PositionObject(2, 1, 0, 0);
    EXPECT_NEAR(F(ObjectPositionX(2)), 101.0f, 1e-4);
    EXPECT_NEAR(F(ObjectPositionY(2)), 5.0f, 1e-4);
    EXPECT_EQ(child->placement.position.x, 1.0f);
    // A negative limb follows the limb's position, not its rotation.
    parent->limbs[1]->rotation = {0, 90, 0};
    SetupObjectFrames(parent);
    child->placement.gluedLimb = -1;
    EXPECT_NEAR(F(ObjectPositionX(2)), 101.0f, 1e-4);
    child->placement.gluedLimb = 1;
    EXPECT_NEAR(F(ObjectPositionZ(2)), -1.0f, 1e-4);
    // A glue to a missing limb or object, or a cycle, is not followed.
    child->placement.gluedLimb = 7;
    EXPECT_NEAR(F(ObjectPositionX(2)), 1.0f, 1e-4);
    child->placement.gluedLimb = 1;
    child->placement.gluedObject = 44;
    EXPECT_NEAR(F(ObjectPositionX(2)), 1.0f, 1e-4);
    child->placement.gluedObject = 1;
    parent->placement.glued = 1;
    parent->placement.gluedObject = 2;
    parent->placement.gluedLimb = 0;
    UpdateObjectWorldMatrix(child);  // ends
    UpdateObjectWorldMatrix(parent);
    EXPECT_TRUE(std::isfinite(F(ObjectPositionX(2))));
}

TEST_F(PlacementObjects, RotationOrdersAndWorldLock) {
    ObjectRecord* o = Object(1);
    RotateObject(1, 90, 0, 0);
    const Vec3 up = math::TransformNormal(Vec3{0, 1, 0}, o->placement.rotationMatrix);
    EXPECT_NEAR(up.z, 1.0f, 1e-5);
    o->placement.rotationOrder = 1;
    RotateObject(1, 90, 90, 0);
    const Matrix zyx = math::Multiply(math::Multiply(math::RotationZ(0), math::RotationY(90 * 0.017453292f)),
                                      math::RotationX(90 * 0.017453292f));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(o->placement.rotationMatrix.m[r][c], zyx.m[r][c], 1e-5);
    const Matrix locked = o->placement.worldMatrix;
    o->placement.worldLocked = 1;
    PositionObject(1, 5, 5, 5);
    ScaleObject(1, 300, 300, 300);
    EXPECT_EQ(std::memcmp(&o->placement.worldMatrix, &locked, sizeof locked), 0);
}

TEST_F(Placement, EveryCommandOnAnEmptyNumberRecords7008) {
    const std::vector<std::function<void()>> commands = {
        [] { ScaleObject(3, 1, 1, 1); },  [] { PositionObject(3, 1, 1, 1); },
        [] { RotateObject(3, 1, 1, 1); }, [] { XRotateObject(3, 1); },
        [] { YRotateObject(3, 1); },      [] { ZRotateObject(3, 1); },
        [] { PointObject(3, 1, 1, 1); },  [] { MoveObject(3, 1); },
        [] { MoveObjectLeft(3, 1); },     [] { MoveObjectRight(3, 1); },
        [] { MoveObjectUp(3, 1); },       [] { MoveObjectDown(3, 1); },
        [] { TurnObjectLeft(3, 1); },     [] { TurnObjectRight(3, 1); },
        [] { PitchObjectUp(3, 1); },      [] { PitchObjectDown(3, 1); },
        [] { RollObjectLeft(3, 1); },     [] { RollObjectRight(3, 1); },
        [] { ObjectPositionX(3); },       [] { ObjectAngleZ(3); },
    };
    for (size_t i = 0; i < commands.size(); ++i) {
        commands[i]();
        EXPECT_EQ(Error(), 7008) << "command " << i;
    }
    EXPECT_EQ(ObjectPositionY(3), 0);
}

TEST(Angles, WrapPointAndMatrixAngles) {
    EXPECT_EQ(WrapAngle(-30), 330.0f);
    EXPECT_EQ(WrapAngle(720), 0.0f);
    EXPECT_NEAR(WrapAngle(99 * 360.0f + 10), 10.0f, 0.01f);
    EXPECT_EQ(WrapAngle(100 * 360.0f + 10), 0.0f);
    Vec3 a = GetPointAtAngles({0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, 0.0f);
    a = GetPointAtAngles({0, 0, 0}, {1, 0, 0});
    EXPECT_NEAR(a.y, 90.0f, 1e-4);
    // Near and past the poles y follows asin(-m13): -90 for m13 above 1, +90 below -1.
    for (float deg : {89.9f, -89.9f}) {
        const Vec3 v = MatrixToAngles(math::RotationY(deg * 0.017453292f));
        EXPECT_NEAR(v.y, deg, 0.05f);
    }
    Matrix past = math::Identity();
    past.m[0][2] = 1.0001f;
    EXPECT_NEAR(MatrixToAngles(past).y, -90.0f, 1e-4);
    past.m[0][2] = -1.0001f;
    EXPECT_NEAR(MatrixToAngles(past).y, 90.0f, 1e-4);
    EXPECT_EQ(MatrixToAngles(past).x, 0.0f);
}

// The camera copies an object's orientation through the service the library registers: look,
// up, right and angles as the object has them, the object's inverse rotation, the other order.
TEST_F(PlacementObjects, TheCameraTakesAnObjectsOrientation) {
    camera::Constructor();
    camera::SetErrorHandler(GetErrorRecord());
    camera::PassCoreData(core);
    RotateObject(1, 0, 90, 0);
    camera::SetCameraToObjectOrientation(0, 1);
    EXPECT_NEAR(camera::GetCameraAngleY(0), 90.0f, 1e-4);
    EXPECT_NEAR(camera::GetCameraLookX(0), Object(1)->placement.look.x, 1e-5);
    EXPECT_NEAR(camera::GetCameraLookX(0), 1.0f, 1e-5);
    // A missing object changes nothing and records nothing.
    camera::SetCameraToObjectOrientation(0, 5);
    EXPECT_NEAR(camera::GetCameraAngleY(0), 90.0f, 1e-4);
    EXPECT_EQ(Error(), 0);
    camera::Destructor();
}

}  // namespace
}  // namespace korvo::objects
