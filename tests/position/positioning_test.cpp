// The shared placement record and the positioning operations over an owner of our own: record
// construction, the checks and their codes, fixed angles against the world matrix, free flight,
// moves along the axes, the axes after leaving free flight, and the working record.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "core/errors.h"
#include "position/position.h"

namespace korvo {
namespace {

// An owner's record opens with the placement record, as terrain grids and particle systems do.
struct Entity {
    PositionRecord position{};
    int tag = 0;
};
std::map<int, Entity> entities;

PositionRecord* FindEntity(int32_t number) {
    auto it = entities.find(number);
    return it == entities.end() ? nullptr : &it->second.position;
}

class Positioning : public ::testing::Test {
  protected:
    void SetUp() override {
        entities.clear();
        RegisterErrorRecord(&errorRecord);
        errorRecord = 0;
        owner = EntityOwner{FindEntity};
    }
    void TearDown() override {
        entities.clear();
        RegisterErrorRecord(CoreErrorRecord());
    }
    // A new entity: the base axes, everything else 0.
    PositionRecord& Make(int n) {
        Entity& e = entities[n];
        InitPositionRecord(&e.position);
        return e.position;
    }
    EntityOwner owner;
    int32_t errorRecord = 0;
};

void ExpectNear(math::Vec3 v, math::Vec3 want, const char* what, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, want.x, tolerance) << what;
    EXPECT_NEAR(v.y, want.y, tolerance) << what;
    EXPECT_NEAR(v.z, want.z, tolerance) << what;
}
math::Vec3 Row(const math::Matrix& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }
// Matrices equal to float rounding (products with a zero may differ in the sign of the zero).
bool SameMatrix(const math::Matrix& a, const math::Matrix& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(a.m[i][j] - b.m[i][j]) > 1e-6f) return false;
    return true;
}

TEST(PositionRecordTest, ConstructionSetsTheBaseAxesAndClearsTheMatrix) {
    PositionRecord r;
    std::memset(static_cast<void*>(&r), 0x5A, sizeof r);
    const float kept = r.position.x;
    EXPECT_EQ(InitPositionRecord(&r), &r);
    EXPECT_EQ(InitPositionRecord(nullptr), nullptr);
    const math::Matrix zero{};
    EXPECT_EQ(std::memcmp(&r.world, &zero, sizeof zero), 0);
    EXPECT_EQ((std::vector<float>{r.look.x, r.look.y, r.look.z}), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ((std::vector<float>{r.up.x, r.up.y, r.up.z}), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ((std::vector<float>{r.right.x, r.right.y, r.right.z}), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(r.freeFlight, 0);
    EXPECT_EQ(std::bit_cast<uint32_t>(r.position.x), std::bit_cast<uint32_t>(kept)) << "other fields stay";
}

TEST_F(Positioning, ChecksRecordTheOwnersCodes) {
    Make(5);
    struct Case {
        int number;
        int32_t code;
    };
    for (Case c :
         {Case{0, 7006}, Case{-1, 7006}, Case{22000001, 7006}, Case{6, 7008}, Case{22000000, 7008}}) {
        errorRecord = 0;
        ScaleEntity(owner, c.number, 100, 100, 100);
        EXPECT_EQ(errorRecord, c.code) << "ScaleEntity " << c.number;
        errorRecord = 0;
        EXPECT_EQ(EntityPositionX(owner, c.number), 0.0f);
        EXPECT_EQ(errorRecord, c.code) << "EntityPositionX " << c.number;
        errorRecord = 0;
        EXPECT_EQ(EntityAngleYBits(owner, c.number), 0);
        EXPECT_EQ(errorRecord, c.code) << "EntityAngleYBits " << c.number;
        errorRecord = 0;
        TurnEntityLeft(owner, c.number, 5);
        MoveEntityUp(owner, c.number, 5);
        EXPECT_EQ(errorRecord, c.code) << "TurnEntityLeft, MoveEntityUp " << c.number;
    }
    // The unchecked ones record nothing and change nothing for a number not found.
    errorRecord = 0;
    PositionEntity(owner, 6, 1, 2, 3);
    EXPECT_EQ(EntityPositionZ(owner, 6), 0.0f);
    EXPECT_EQ(EntityPositionZBits(owner, 0), 0);
    RebuildEntityMatrix(owner, 6);
    EXPECT_EQ(errorRecord, 0);
    EXPECT_EQ(entities[5].position.position.x, 0.0f);
}

TEST_F(Positioning, ANewEntityRotatedByNothingKeepsItsBaseAxes) {
    PositionRecord& r = Make(1);
    r.position = {1, 2, 3};
    r.scale = {2, 3, 4};
    RotateEntity(owner, 1, 0, 0, 0);
    ExpectNear(r.look, {0, 0, 1}, "look", 0);
    ExpectNear(r.up, {0, 1, 0}, "up", 0);
    ExpectNear(r.right, {1, 0, 0}, "right", 0);
    EXPECT_TRUE(SameMatrix(r.world, math::Multiply(math::Scaling(2, 3, 4), math::Translation(1, 2, 3))));
    EXPECT_TRUE(SameMatrix(r.rotation, math::Scaling(2, 3, 4)));
}

TEST_F(Positioning, FixedAnglesAndMoves) {
    PositionRecord& r = Make(1);
    ScaleEntity(owner, 1, 100, 100, 100);
    RotateEntity(owner, 1, 90, 0, 0);
    ExpectNear(r.look, {0, -1, 0}, "look after 90 about x");
    MoveEntity(owner, 1, 10);
    EXPECT_NEAR(EntityPositionY(owner, 1), -10.0f, 1e-5f);
    EXPECT_EQ(r.moved, 1);

    RotateEntity(owner, 1, 450, 0, 0);
    EXPECT_EQ(EntityAngleX(owner, 1), 450.0f) << "angles are stored as given";
    EXPECT_EQ(EntityAngleXBits(owner, 1), std::bit_cast<int32_t>(450.0f));

    ScaleEntity(owner, 1, 200, 100, 50);
    ExpectNear(r.scale, {2.0f, 1.0f, 0.5f}, "scale", 0);
    EXPECT_NEAR(math::Length(r.look), 1.0f, 1e-6f) << "the axes are not scaled";
    EXPECT_NEAR(math::Length(r.right), 1.0f, 1e-6f);

    // Left, right, up and down go along the right and up vectors.
    RotateEntity(owner, 1, 0, 90, 0);  // right becomes (0, 0, -1), up stays
    PositionEntity(owner, 1, 0, 0, 0);
    MoveEntityRight(owner, 1, 3);
    ExpectNear(r.position, {0, 0, -3}, "right");
    MoveEntityLeft(owner, 1, 5);
    ExpectNear(r.position, {0, 0, 2}, "left");
    MoveEntityUp(owner, 1, 4);
    MoveEntityDown(owner, 1, 1);
    ExpectNear(r.position, {0, 3, 2}, "up and down");
    EXPECT_EQ(EntityPositionXBits(owner, 1), std::bit_cast<int32_t>(r.position.x));
    EXPECT_EQ(EntityPositionYBits(owner, 1), std::bit_cast<int32_t>(3.0f));
}

// At scale 100 % the world matrix's first three rows are right, up and look: the axes are the
// base axes turned by the rotation the world matrix uses, z turns mixed in included, so the
// entity moves where it faces.
TEST_F(Positioning, AxesAreTheWorldMatrixRowsForEveryAngleTriple) {
    const math::Vec3 triples[] = {{0, 0, 30},    {90, 0, 45},    {30, 60, 0},     {30, 60, 90},
                                  {-45, 10, 75}, {10, 200, -30}, {170, -80, 300}, {450, 33, 12}};
    PositionRecord& r = Make(1);
    ScaleEntity(owner, 1, 100, 100, 100);
    PositionEntity(owner, 1, 5, -6, 7);
    for (math::Vec3 a : triples) {
        RotateEntity(owner, 1, a.x, a.y, a.z);
        ExpectNear(r.right, Row(r.world, 0), "right");
        ExpectNear(r.up, Row(r.world, 1), "up");
        ExpectNear(r.look, Row(r.world, 2), "look");
        ExpectNear(Row(r.world, 3), {5, -6, 7}, "translation", 0);
        const math::Vec3 before = r.position;
        MoveEntity(owner, 1, 2);
        ExpectNear(r.position, before + Row(r.world, 2) * 2.0f, "moved along the look row");
        PositionEntity(owner, 1, 5, -6, 7);
    }
    // The same holds in free flight.
    TurnEntityRight(owner, 1, 30);
    PitchEntityUp(owner, 1, 20);
    RollEntityLeft(owner, 1, 70);
    ExpectNear(r.right, Row(r.world, 0), "free-flight right");
    ExpectNear(r.up, Row(r.world, 1), "free-flight up");
    ExpectNear(r.look, Row(r.world, 2), "free-flight look");
}

TEST_F(Positioning, FreeFlightTurnsAccumulate) {
    PositionRecord& r = Make(1);
    ScaleEntity(owner, 1, 100, 100, 100);
    TurnEntityRight(owner, 1, 90);
    EXPECT_EQ(r.freeFlight, 1);
    ExpectNear(r.look, {1, 0, 0}, "one turn right");
    TurnEntityRight(owner, 1, 90);
    ExpectNear(r.look, {0, 0, -1}, "two turns right");
    MoveEntity(owner, 1, 4);
    ExpectNear(r.position, {0, 0, -4}, "moved along -z");
    TurnEntityLeft(owner, 1, 180);
    PitchEntityDown(owner, 1, 10);
    PitchEntityUp(owner, 1, 40);
    RollEntityRight(owner, 1, 15);
    ExpectNear(r.freeFlightAngles, {0, -30, -15}, "yaw, pitch, roll", 0);
    EXPECT_EQ(EntityAngleX(owner, 1), 0.0f) << "the free-flight angles are not reported";
    EXPECT_TRUE(
        SameMatrix(r.rotation, math::RotationYawPitchRoll(0.0f, -30 * 0.017453292f, -15 * 0.017453292f)));
}

TEST_F(Positioning, PointingInFreeFlightTakesEffectWhenTheFixedAnglesReturn) {
    PositionRecord& r = Make(1);
    ScaleEntity(owner, 1, 100, 100, 100);
    TurnEntityLeft(owner, 1, 45);
    const math::Matrix world = r.world;
    PointEntity(owner, 1, 10, 0, 0);
    EXPECT_NEAR(r.angles.y, 90.0f, 1e-4f);
    EXPECT_EQ(r.freeFlight, 1) << "the flag is left as it is";
    EXPECT_TRUE(SameMatrix(r.world, world)) << "free flight ignores the angles";
    XRotateEntity(owner, 1, 30);
    EXPECT_EQ(r.freeFlight, 0);
    EXPECT_TRUE(
        SameMatrix(r.rotation, math::Multiply(math::Multiply(math::RotationX(30 * 0.017453292f),
                                                             math::RotationY(r.angles.y * 0.017453292f)),
                                              math::RotationZ(0))));
    ExpectNear(r.look, Row(r.world, 2), "look");
    // Turning free flight off keeps the free-flight angles; the next turn adds to them.
    TurnEntityLeft(owner, 1, 45);
    EXPECT_EQ(r.freeFlightAngles.x, -90.0f);
    YRotateEntity(owner, 1, 0);
    ZRotateEntity(owner, 1, 90);
    ExpectNear(r.angles, {30, 0, 90}, "single-axis rotations keep the other angles", 0);
}

// The axes made in free flight are not the axes of the fixed angles, also when the angles equal
// the last angles: leaving free flight works them out again.
TEST_F(Positioning, LeavingFreeFlightRebuildsTheAxesForUnchangedAngles) {
    PositionRecord& r = Make(1);
    ScaleEntity(owner, 1, 100, 100, 100);
    TurnEntityRight(owner, 1, 90);
    ExpectNear(r.look, {1, 0, 0}, "free-flight look");
    RotateEntity(owner, 1, 0, 0, 0);
    ExpectNear(r.look, {0, 0, 1}, "look", 0);
    ExpectNear(r.right, {1, 0, 0}, "right", 0);
    MoveEntity(owner, 1, 2);
    ExpectNear(r.position, {0, 0, 2}, "moved along the fixed look");
    // In fixed-angle mode an unchanged angle keeps the axes: a look vector set by hand stays.
    SetEntityLookVector(owner, 1, 0, 1, 0);
    ExpectNear(r.look, {0, 1, 0}, "set look", 0);
    MoveEntity(owner, 1, 3);
    ExpectNear(r.position, {0, 3, 2}, "moved along the set look");
    ScaleEntity(owner, 1, 50, 50, 50);
    ExpectNear(r.look, {0, 1, 0}, "kept by a rebuild with the same angles", 0);
    YRotateEntity(owner, 1, 90);
    ExpectNear(r.look, {1, 0, 0}, "new angles make new axes");
}

TEST_F(Positioning, TheWorkingRecordIsTheLastFoundAndNeverOutlivesItsEntity) {
    PositionRecord& a = Make(1);
    Make(2);
    PositionEntity(owner, 1, 1, 2, 3);
    RotateEntity(owner, 1, 10, 20, 30);
    EXPECT_EQ(owner.working, &a);
    ExpectNear(CurrentEntityPosition(owner), {1, 2, 3}, "position", 0);
    ExpectNear(CurrentEntityAngles(owner), {10, 20, 30}, "angles", 0);
    EntityPositionX(owner, 7);  // not found: no working record
    ExpectNear(CurrentEntityPosition(owner), {}, "after a failed find", 0);
    EntityPositionX(owner, 2);
    owner.Forget();  // as the owner's delete does
    entities.erase(2);
    ExpectNear(CurrentEntityPosition(owner), {}, "after a delete", 0);
    ExpectNear(CurrentEntityAngles(owner), {}, "after a delete", 0);
    EXPECT_EQ(owner.Find(1), &a);
}

TEST_F(Positioning, RebuildClearsTheChangedFlagAndAppliesTheExtraRotation) {
    PositionRecord& r = Make(1);
    r.scale = {1, 1, 1};
    r.changed = 5;
    r.extraRotation = 1;
    r.extraAngles = {0, 90, 0};
    RebuildEntityMatrix(owner, 1);
    EXPECT_EQ(r.changed, 0);
    EXPECT_TRUE(SameMatrix(
        r.rotation,
        math::Multiply(math::Multiply(math::Multiply(math::RotationX(0), math::RotationY(90 * 0.017453292f)),
                                      math::RotationZ(0)),
                       math::Identity())));
}

}  // namespace
}  // namespace korvo
