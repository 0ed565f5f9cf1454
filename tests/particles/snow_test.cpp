// Snow and fire: where particles start and how fast they move, the levels they die at, the last
// particle taking a dead one's place, emission by rate (none at rate 0), the warm-up that fills a
// box before its first frame and stays quick for huge counts, and the quads drawn in the system's
// x-y plane, seen face on along z and not at all edge on from above.
#include <type_traits>
#include <vector>

#include "particles_fixture.h"

namespace korvo::particles::test {
namespace {

// The record owns its system and deletes it through the base class.
static_assert(std::has_virtual_destructor_v<CParticleSystem>);

TEST_F(ParticleTest, SnowStartsAtTheTopOfItsBoxAndFireAtTheBottom) {
    for (uint8_t rising : {uint8_t(0), uint8_t(1)}) {
        CSnowstorm s(50, 0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 3.0f, rising);
        s.SetImage(0);
        EXPECT_EQ(s.Emit(60), 10) << "ten more than the array holds";
        ASSERT_EQ(s.count, 50);
        for (int32_t i = 0; i < s.count; ++i) {
            const SnowParticle& p = s.particles[i];
            EXPECT_EQ(p.position.y, rising ? -1.0f : 1.0f);
            EXPECT_LE(std::abs(p.position.x), 2.0f);
            EXPECT_LE(std::abs(p.position.z), 3.0f);
            EXPECT_EQ(p.size, 0.08f);
            EXPECT_LE(std::abs(p.velocity.x), 1.2f);
            EXPECT_LE(std::abs(p.velocity.z), 1.2f);
            if (rising) {
                EXPECT_GE(p.velocity.y, 1.5f);
                EXPECT_LE(p.velocity.y, 4.5f);
            } else {
                EXPECT_LE(p.velocity.y, -1.5f);
                EXPECT_GE(p.velocity.y, -4.5f);
            }
        }
    }
}

TEST_F(ParticleTest, SnowDiesAtMinusFiveAndFireAtTheTopOfItsBox) {
    // Snow of a box of height 2: below its bottom (y = -1) and on to -5.
    CSnowstorm snow(4, 0, 0, 0, 1.0f, 1.0f, 1.0f, 0);
    snow.SetImage(0);
    snow.Emit(3);
    snow.particles[0] = {{0, -4.9f, 0}, {0, -1, 0}, 0.08f};  // reaches -5.1: dies
    snow.particles[1] = {{1, -4.0f, 0}, {0, -1, 0}, 0.08f};  // -4.2: lives
    snow.particles[2] = {{2, -2.0f, 0}, {0, -1, 0}, 0.08f};
    snow.Update(0.2f, 0);
    ASSERT_EQ(snow.count, 2);
    // The last particle took the dead one's place (and moved in the same update).
    EXPECT_EQ(snow.particles[0].position.x, 2.0f);
    EXPECT_FLOAT_EQ(snow.particles[0].position.y, -2.2f);
    EXPECT_EQ(snow.particles[1].position.x, 1.0f);

    CSnowstorm fire(4, 0, 0, 0, 1.0f, 1.0f, 1.0f, 1);
    fire.SetImage(0);
    fire.Emit(2);
    fire.particles[0] = {{0, 0.9f, 0}, {0, 1, 0}, 0.08f};  // 1.1: at the top, dies
    fire.particles[1] = {{1, 0.5f, 0}, {0, 1, 0}, 0.08f};
    fire.Update(0.2f, 0);
    ASSERT_EQ(fire.count, 1);
    EXPECT_EQ(fire.particles[0].position.x, 1.0f);
}

TEST_F(ParticleTest, EmissionByRate) {
    CSnowstorm s(1000, 0, 0, 0, 100.0f, 1.0f, 1.0f, 0);
    s.SetImage(0);
    s.Update(0.1f, 0);
    EXPECT_EQ(s.count, 0) << "rate 0 emits nothing";
    EXPECT_EQ(s.carriedTime, 0.0f);
    s.Update(0.005f, 4000);
    EXPECT_EQ(s.count, 20);
    // Time that makes no whole particle is carried to the next update.
    s.Update(0.0001f, 4000);
    EXPECT_EQ(s.count, 20);
    EXPECT_FLOAT_EQ(s.carriedTime, 0.0001f);
    s.Update(0.0002f, 4000);
    EXPECT_EQ(s.count, 21);
    s.Update(1.0f, -10);
    EXPECT_EQ(s.count, 21);
    EXPECT_EQ(s.carriedTime, 0.0f);
}

TEST_F(ParticleTest, TheWarmUpFillsTheBoxAndStopsOnceTheSlowestParticleCouldDie) {
    // Height 10: the slowest particle needs 10 / 1.5 s to go from the top to -5 (67 updates of
    // 0.1 s after the first).
    EXPECT_EQ(WarmUpUpdates(1000, 5.0f, false), 68);
    EXPECT_EQ(WarmUpUpdates(1000, 5.0f, true), 68);  // fire: from -5 to 5
    EXPECT_EQ(WarmUpUpdates(50, 5.0f, false), 50) << "at most count updates";
    EXPECT_EQ(WarmUpUpdates(0, 5.0f, false), 0);
    EXPECT_EQ(WarmUpUpdates(1000, -10.0f, true), 1) << "a box that kills at once";
    MakeSnowParticles(1, 0, 1000, 0, 0, 0, 10, 10, 10);
    EXPECT_EQ(Storm(1).count, 1000) << "filled before the first frame";
    // Particles spread over the whole fall: from the top of the box to near the death level.
    float low = 1e9f, high = -1e9f;
    for (int32_t i = 0; i < Storm(1).count; ++i) {
        low = std::min(low, Storm(1).particles[i].position.y);
        high = std::max(high, Storm(1).particles[i].position.y);
    }
    EXPECT_LT(low, -4.0f);
    EXPECT_GT(high, 4.0f);

    // A million particles, and a box so tall its slowest particle would need days, are made all
    // the same (bench_particles times them).
    MakeFireParticles(2, 0, 1000000, 0, 0, 0, 10, 10, 10);
    MakeSnowParticles(3, 0, 1000000, 0, 0, 0, 10, 1e6f, 10);
    EXPECT_EQ(errorRecord, 0);
    EXPECT_GT(Storm(2).count, 10000) << "about 4000 a second times the mean lifetime";
    EXPECT_GT(Storm(3).count, 100000);
}

TEST_F(ParticleTest, QuadsLieInTheSystemsXYPlane) {
    CSnowstorm s(2, 0, 0, 0, 1, 1, 1, 0);
    s.SetImage(0);
    s.Emit(1);
    s.particles[0] = {{1, 2, 3}, {0, 0, 0}, 0.5f};
    QuadVertex q[4];
    s.WriteQuads(q);
    const float expected[4][5] = {
        {1, 2, 3, 0, 1}, {1.5f, 2, 3, 0, 0}, {1, 1.5f, 3, 1, 1}, {1.5f, 1.5f, 3, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q[i].x, expected[i][0]) << i;
        EXPECT_EQ(q[i].y, expected[i][1]) << i;
        EXPECT_EQ(q[i].z, expected[i][2]) << i;
        EXPECT_EQ(q[i].u, expected[i][3]) << i;
        EXPECT_EQ(q[i].v, expected[i][4]) << i;
    }

    // Face on along z the quads show.
    MakeImage(1, 8, 8, [](int, int) { return 0xFFFFFFFFu; });
    MakeFireParticles(1, 1, 400, 0, 0, 0, 2, 2, 0.5f);
    SetParticleEmission(1, 0);
    LookAlongZ(0, 0, 0, 3);
    const int32_t drawn = Storm(1).count;  // the update after the drawing may take some away
    Frame();
    EXPECT_EQ(core->polygonsDrawn, 2 * drawn);
    const std::vector<uint32_t> face = ReadScreen();
    EXPECT_GT(DrawnPixels(face), 200);
    int white = 0;
    for (uint32_t c : face) white += (c & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(white, 100) << "the texture, opaque";
    // From the side (along +x) the same quads are seen almost edge on.
    camera::PositionCamera(0, -3.0f, -0.5f, 0.0f);
    camera::RotateCamera(0, 0.0f, 90.0f, 0.0f);
    Frame();
    EXPECT_LT(DrawnPixels(ReadScreen()) * 4, DrawnPixels(face));
}

}  // namespace
}  // namespace korvo::particles::test
