// The simulation of plain systems with the engine's random generator seeded: the same particles
// from the same seed, launches per draw up to the most alive at once, sparks where main particles
// cross the floor (and none without a floor), the lifetimes of main particles and sparks, a hidden
// system that waits, two cameras that advance it twice a frame, and the trail of each particle.
#include <cmath>
#include <vector>

#include "particles_fixture.h"

namespace korvo::particles::test {
namespace {

float Pi4() { return 3.1415927f / 4.0f; }

// Every particle's kind and position, in list order.
struct Snapshot {
    std::vector<int> kinds;
    std::vector<float> coordinates;
    bool operator==(const Snapshot&) const = default;
};

class ParticleSimulation : public ParticleTest {
  protected:
    Snapshot Take(int number) {
        Snapshot s;
        for (const ParticleNode* p : Nodes(number)) {
            s.kinds.push_back(p->kind);
            s.coordinates.insert(s.coordinates.end(), {p->position.x, p->position.y, p->position.z});
        }
        return s;
    }
    Snapshot Run(uint32_t seed, int draws) {
        os::SeedRandom(seed);
        MakeParticles(1, 0, 500, 1.0f);
        SetParticleChaos(1, 2.0f);
        for (int i = 0; i < draws; ++i) DrawParticles();
        Snapshot s = Take(1);
        DeleteParticles(1);
        return s;
    }
};

TEST_F(ParticleSimulation, AFixedSeedFixesEveryParticle) {
    const Snapshot a = Run(42, 300);
    ASSERT_GT(a.kinds.size(), 100u);
    EXPECT_GT(std::count(a.kinds.begin(), a.kinds.end(), int(KindSpark)), 0) << "sparks were made too";
    EXPECT_EQ(Run(42, 300), a);
    EXPECT_NE(Run(43, 300), a);
}

TEST_F(ParticleSimulation, LaunchesAddTheEmissionPerDrawUpToTheMostAlive) {
    MakeParticles(1, 0, 100, 1.0f);
    SetParticleFloor(1, 0);  // nothing dies before 800 draws
    ParticleRecord& r = Record(1);
    for (int draw = 1; draw <= 520; ++draw) {
        DrawParticles();
        ASSERT_EQ(r.liveCount, uint32_t(std::min(4 * draw, 2048))) << "draw " << draw;
    }
    EXPECT_EQ(Nodes(1).size(), 2048u);
    // Launched from the emitter, upward, at most 2.5 units a second sideways.
    SetParticleEmission(1, 0);
    for (const ParticleNode* p : Nodes(1)) {
        EXPECT_GE(p->startVelocity.y, 0.0f);
        EXPECT_LE(p->startVelocity.y, 4.0f);
        EXPECT_LE(std::hypot(p->startVelocity.x, p->startVelocity.z), 2.5f * std::sin(Pi4()) + 1e-5f);
        EXPECT_EQ(p->startPosition.x, 0.0f);
    }
    // A larger emission is held to the most alive at once too.
    MakeParticles(2, 0, 100, 1.0f);
    SetParticleEmission(2, 5000);
    DrawParticles();
    EXPECT_EQ(Record(2).liveCount, 2048u);
}

TEST_F(ParticleSimulation, FourSparksWhereverAMainParticleCrossesTheFloor) {
    MakeParticles(1, 0, 100, 1.0f);
    ParticleRecord& r = Record(1);
    int crossings = 0;
    for (int draw = 1; draw <= 150; ++draw) {
        const uint32_t before = r.liveCount;
        DrawParticles();
        // Nothing fades out this early: every main particle that went was at the floor.
        const int died = int(before) + 4 - int(r.liveCount);
        crossings += died;
        int born = 0;
        for (const ParticleNode* p : Nodes(1)) {
            if (p->kind != KindSpark || p->birthTime != r.time) continue;
            ++born;
            EXPECT_EQ(p->startPosition.y, 0.0f);
            EXPECT_EQ(p->position.y, 0.0f);
            EXPECT_GE(p->startVelocity.y, 0.0f);
        }
        ASSERT_EQ(born, 4 * died) << "draw " << draw;
    }
    EXPECT_GT(crossings, 50);
}

TEST_F(ParticleSimulation, NoSparksWithoutAFloor) {
    for (int floor : {1, 0}) {
        MakeParticles(1, 0, 100, 1.0f);
        Still(1);
        SetParticleFloor(1, floor);
        Place(1, {0.5f, 0.001f, 0.25f}, {2.0f, -1.0f, 0.0f});
        DrawParticles();
        if (floor) {
            EXPECT_EQ(Record(1).liveCount, 0u);
            ASSERT_EQ(CountKind(1, KindSpark), 4);
            for (const ParticleNode* p : Nodes(1)) {
                EXPECT_EQ(p->startPosition.x, Nodes(1)[0]->startPosition.x);
                EXPECT_EQ(p->startPosition.z, 0.25f);
                // A quarter of the particle's sideways speed carries over.
                EXPECT_NEAR(p->startVelocity.x, 0.5f, std::sin(Pi4()) + 1e-5f);
            }
        } else {
            EXPECT_EQ(Record(1).liveCount, 1u);
            EXPECT_EQ(CountKind(1, KindSpark), 0);
            EXPECT_LT(Nodes(1)[0]->position.y, 0.0f);
        }
        DeleteParticles(1);
    }
}

TEST_F(ParticleSimulation, MainParticlesLive800DrawsAndSparksAbout89) {
    for (int kind : {int(KindMain), int(KindSpark)}) {
        MakeParticles(1, 0, 100, 1.0f);
        Still(1);
        Place(1, {0, 1, 0}, {0, 0, 0})->kind = kind;
        int draws = 0;
        while (!Nodes(1).empty() && draws < 2000) {
            DrawParticles();
            ++draws;
        }
        if (kind == KindMain)
            EXPECT_EQ(draws, 800);
        else
            EXPECT_EQ(draws, 89);
        // The node waits on the free list and is taken again before new memory.
        EXPECT_NE(Record(1).freeList, nullptr);
        const size_t allocated = Record(1).nodes.Allocated();
        SetParticleEmission(1, 1);
        DrawParticles();
        EXPECT_EQ(Record(1).nodes.Allocated(), allocated);
        DeleteParticles(1);
    }
}

TEST_F(ParticleSimulation, AHiddenSystemWaitsAndResumes) {
    MakeParticles(1, 0, 100, 1.0f);
    MakeParticles(2, 0, 100, 1.0f);
    SetParticleFloor(1, 0);
    for (int i = 0; i < 20; ++i) DrawParticles();
    HideParticles(1);
    const float time = Record(1).time;
    const Snapshot before = Take(1);
    for (int i = 0; i < 20; ++i) DrawParticles();
    EXPECT_EQ(Record(1).time, time);
    EXPECT_EQ(Take(1), before);
    EXPECT_GT(Record(2).time, time) << "the other system went on";
    ShowParticles(1);
    DrawParticles();
    EXPECT_FLOAT_EQ(Record(1).time, time + 0.00503f);
    EXPECT_EQ(Record(1).liveCount, 84u);
}

TEST_F(ParticleSimulation, EachCameraPassAdvancesTheSystems) {
    MakeParticles(1, 0, 100, 1.0f);
    SetParticleFloor(1, 0);
    MakeSnowParticles(2, 0, 100, 0, 0, 0, 2, 2, 2);
    SetParticleEmission(2, 0);
    CSnowstorm& storm = Storm(2);
    for (int32_t i = 0; i < storm.count; ++i) storm.particles[i] = {{0, 0, 0}, {0, -1, 0}, 0.08f};
    const int32_t snow = storm.count;
    Frame();
    EXPECT_FLOAT_EQ(Record(1).time, 0.00503f);
    EXPECT_EQ(Record(1).liveCount, 4u);
    camera::MakeCamera(1);
    Frame();
    EXPECT_FLOAT_EQ(Record(1).time, 3 * 0.00503f) << "two cameras: two steps in one frame";
    EXPECT_EQ(Record(1).liveCount, 12u);
    // Snow and fire advance by 0.005 s per pass too.
    EXPECT_EQ(storm.count, snow);
    EXPECT_FLOAT_EQ(storm.particles[0].position.y, -3 * 0.005f);
    // Only the cameras drawn count.
    SetCameraMask(0x1);
    Frame();
    EXPECT_FLOAT_EQ(Record(1).time, 4 * 0.00503f);
}

TEST(ParticleTrails, PointsBySpeedAndColour) {
    struct Case {
        float squaredSpeed;
        uint32_t points;
    };
    const Case cases[] = {{0.0f, 2},  {0.99f, 2},  {1.0f, 3},  {3.99f, 3}, {4.0f, 4},   {9.0f, 5},
                          {12.0f, 5}, {12.25f, 6}, {16.0f, 7}, {20.0f, 7}, {20.25f, 8}, {400.0f, 8}};
    for (const Case& c : cases) EXPECT_EQ(TrailSteps(c.squaredSpeed), c.points) << c.squaredSpeed;

    ParticleNode p;
    p.position = {1.0f, 2.0f, 3.0f};
    p.velocity = {3.0f, 4.0f, 0.0f};  // squared speed 25
    p.colour = {1.0f, 0.5f, 0.0f, 1.0f};
    p.fadeColour = {0.0f, 0.0f, 1.0f, 0.0f};
    p.fade = 0.5f;
    PointVertex out[8];
    ASSERT_EQ(WriteTrail(p, out), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(out[i].x, 1.0f - 0.005f * 3.0f * float(i), 1e-5f) << i;
        EXPECT_NEAR(out[i].y, 2.0f - 0.005f * 4.0f * float(i), 1e-5f) << i;
        EXPECT_EQ(out[i].z, 3.0f);
        // Halfway from the fade colour: (0.5, 0.25, 0.5, 0.5).
        EXPECT_EQ(out[i].colour, 0x80804080u);
    }
    // Channels at and beyond their ends.
    EXPECT_EQ(PackColour({2.0f, -1.0f, 1.0f, 0.0f}), 0x00FF00FFu);
    EXPECT_EQ(PackColour({0.1f, 0.002f, 0.998f, 0.999f}), 0xFF1A01FEu);
}

}  // namespace
}  // namespace korvo::particles::test
