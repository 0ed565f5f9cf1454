// Particle systems as records: the link block, every command's codes, the sizes a plain system's
// buffer is made with and the ones refused, a system made again under a number in use, the
// placement of new systems and the camera placed on them, the settings, the vector exchange, the
// positioning entries, the working record after a delete, the refresh that deletes everything, and
// the timing utility on a fake clock.
#include <bit>
#include <functional>
#include <string>

#include "particles_fixture.h"
#include "support/allocation_count.h"

namespace korvo::particles::test {
namespace {

// One row of a table-driven check: a label printed when the row fails, the command to run, and the
// value errorRecord must hold afterwards. A code of 0 means that the command has to stay silent,
// which is as much a part of its contract as a code is.
struct Case {
    std::string name;
    std::function<void()> run;
    int32_t code;
};

// Each entry is compared with the address of its own function, so two slots filled the wrong way
// round fail here even where their signatures match. The refresh hook goes into the display links,
// at the particles' own index, and not into the particle block.
TEST(ParticleLinks, FillLinksStoresTheEntryPointsHookAndRefreshSlot) {
    ModuleLinkTable table;
    FillLinks(table);
    EXPECT_EQ(table.particles.Constructor, &Constructor);
    EXPECT_EQ(table.particles.Destructor, &Destructor);
    EXPECT_EQ(table.particles.SetErrorHandler, &SetErrorHandler);
    EXPECT_EQ(table.particles.PassCoreData, &PassCoreData);
    EXPECT_EQ(table.particles.DrawParticles, &DrawParticles);
    EXPECT_EQ(table.display.RefreshD3D[DisplayLinks::RefreshParticles], &RefreshD3D);
}

// The rows rely on a fixed cast: system 1 is plain, system 2 is snow, number 3 stays free, vector
// 1 exists and vector 9 does not. A new row that managed to make system 3 would break the rows
// after it that expect 3 to be missing.
TEST_F(ParticleTest, EveryCommandRecordsItsCode) {
    MakeParticles(1, 0, 10, 1.0f);
    MakeSnowParticles(2, 0, 10, 0, 0, 0, 2, 2, 2);
    // Vector 1 has to exist so that the rows pairing it with system 0 or 3 can only fail on the
    // system, and the rows using vector 9 only on the vector.
    ASSERT_EQ(vectors::MakeVector3(1), 1);
    ASSERT_EQ(errorRecord, 0);
    // Bad numbers and absent systems give different codes: 0, -1 and 22000001 are out of range, 3
    // is in range but unused. The positioning entries record entity codes instead of particle
    // ones. Removing, asking for existence, colouring by percent and reading position z stay
    // silent on a missing system, although position x does not. The 53687092 row needs 53687092 *
    // 5 * 16 = 4294967360 bytes, 64 more than 2^32, so a size computed in 32 bits would wrap to 64
    // and look acceptable; 268435456 * 16 is exactly 2^32 and would wrap to 0.
    const Case cases[] = {
        {"make in use", [] { MakeParticles(1, 0, 10, 1.0f); }, ErrParticlesExist},
        {"snow in use", [] { MakeSnowParticles(2, 0, 10, 0, 0, 0, 1, 1, 1); }, ErrParticlesExist},
        {"fire in use", [] { MakeFireParticles(1, 0, 10, 0, 0, 0, 1, 1, 1); }, ErrParticlesExist},
        {"make count 0", [] { MakeParticles(3, 0, 0, 1.0f); }, ErrParticleBuffer},
        {"make count -1", [] { MakeParticles(3, 0, -1, 1.0f); }, ErrParticleBuffer},
        {"make past a 32-bit buffer", [] { MakeParticles(3, 0, 53687092, 1.0f); }, ErrParticleBuffer},
        {"make the largest count", [] { MakeParticles(3, 0, INT32_MAX, 1.0f); }, ErrParticleBuffer},
        {"buffer batch 0", [] { MakeParticlesWithBuffer(3, 0, 100, 1.0f, 0); }, ErrParticleBuffer},
        {"buffer of 0", [] { MakeParticlesWithBuffer(3, 10, 0, 1.0f, 0); }, ErrParticleBuffer},
        {"buffer negative", [] { MakeParticlesWithBuffer(3, -5, -1, 1.0f, 0); }, ErrParticleBuffer},
        {"batch above the buffer", [] { MakeParticlesWithBuffer(3, 101, 100, 1.0f, 0); }, ErrParticleBuffer},
        {"buffer past 32 bits", [] { MakeParticlesWithBuffer(3, 10, 268435456, 1.0f, 0); },
         ErrParticleBuffer},
        {"delete missing", [] { DeleteParticles(3); }, ErrParticlesMissing},
        {"remove missing", [] { RemoveParticles(3); }, 0},
        {"exists missing", [] { ParticlesExist(3); }, 0},
        {"exists 0", [] { ParticlesExist(0); }, 0},
        {"colour 0", [] { SetParticleColour(0, 1, 2, 3); }, ErrParticleNumber},
        {"colour above", [] { SetParticleColour(22000001, 1, 2, 3); }, ErrParticleNumber},
        {"colour missing", [] { SetParticleColour(3, 1, 2, 3); }, ErrParticlesMissing},
        {"colour percent missing", [] { SetParticleColourPercent(3, 1, 2, 3); }, 0},
        {"colour percent 0", [] { SetParticleColourPercent(0, 1, 2, 3); }, 0},
        {"time missing", [] { SetParticleTime(3, 1.0f); }, ErrParticlesMissing},
        {"time step missing", [] { SetParticleTimeStep(3, 1.0f); }, ErrParticlesMissing},
        {"emission missing", [] { SetParticleEmission(3, 1); }, ErrParticlesMissing},
        {"speed missing", [] { SetParticleSpeed(3, 1.0f); }, ErrParticlesMissing},
        {"emitter missing", [] { PositionParticleEmissions(3, 1, 2, 3); }, ErrParticlesMissing},
        {"gravity 0", [] { SetParticleGravity(0, 1.0f); }, ErrParticleNumber},
        {"gravity missing", [] { SetParticleGravity(3, 1.0f); }, ErrParticlesMissing},
        {"life 0", [] { SetParticleLife(0, 50); }, ErrParticleNumber},
        {"life missing", [] { SetParticleLife(3, 50); }, ErrParticlesMissing},
        {"floor -1", [] { SetParticleFloor(-1, 0); }, ErrParticleNumber},
        {"floor missing", [] { SetParticleFloor(3, 0); }, ErrParticlesMissing},
        {"chaos 0", [] { SetParticleChaos(0, 1.0f); }, ErrParticleNumber},
        {"chaos missing", [] { SetParticleChaos(3, 1.0f); }, ErrParticlesMissing},
        {"ghost on missing", [] { GhostParticlesOn(3, 1); }, ErrParticlesMissing},
        {"ghost off missing", [] { GhostParticlesOff(3); }, ErrParticlesMissing},
        {"transparency missing", [] { SetParticleGhostTransparency(3, 1, 50.0f); }, ErrParticlesMissing},
        {"transparency 150", [] { SetParticleGhostTransparency(1, 1, 150.0f); }, 0},
        {"hide missing", [] { HideParticles(3); }, ErrParticlesMissing},
        {"show missing", [] { ShowParticles(3); }, ErrParticlesMissing},
        {"position missing", [] { PositionParticles(3, 1, 2, 3); }, ErrParticlesMissing},
        {"rotate 0", [] { RotateParticles(0, 1, 2, 3); }, ErrParticleNumber},
        {"rotate missing", [] { RotateParticles(3, 1, 2, 3); }, ErrParticlesMissing},
        {"to vector 0", [] { PositionParticlesToVector(0, 1); }, ErrParticleNumber},
        {"to vector missing system", [] { PositionParticlesToVector(3, 1); }, ErrParticlesMissing},
        {"to missing vector", [] { PositionParticlesToVector(1, 9); }, ErrVectorMissing},
        {"rotate to vector 0", [] { RotateParticlesToVector(0, 1); }, ErrParticleNumber},
        {"rotate to vector missing system", [] { RotateParticlesToVector(3, 1); }, ErrParticlesMissing},
        {"rotate to missing vector", [] { RotateParticlesToVector(1, 9); }, ErrVectorMissing},
        {"vector to position 0", [] { SetVectorToParticlePosition(1, 0); }, ErrParticleNumber},
        {"vector to position missing system", [] { SetVectorToParticlePosition(1, 3); }, ErrParticlesMissing},
        {"missing vector to position", [] { SetVectorToParticlePosition(9, 1); }, ErrVectorMissing},
        {"vector to rotation above", [] { SetVectorToParticleRotation(1, 22000001); }, ErrParticleNumber},
        {"vector to rotation missing system", [] { SetVectorToParticleRotation(1, 3); }, ErrParticlesMissing},
        {"missing vector to rotation", [] { SetVectorToParticleRotation(9, 2); }, ErrVectorMissing},
        {"get position missing", [] { GetParticlePositionX(3); }, ErrParticlesMissing},
        {"scale 0", [] { ScaleParticles(0, 100, 100, 100); }, ErrEntityNumber},
        {"scale missing", [] { ScaleParticles(3, 100, 100, 100); }, ErrEntityMissing},
        {"set rotation above", [] { SetParticleRotation(22000001, 1, 2, 3); }, ErrEntityNumber},
        {"x rotate missing", [] { XRotateParticles(3, 1); }, ErrEntityMissing},
        {"point missing", [] { PointParticles(3, 1, 2, 3); }, ErrEntityMissing},
        {"move missing", [] { MoveParticles(3, 1); }, ErrEntityMissing},
        {"move up 0", [] { MoveParticlesUp(0, 1); }, ErrEntityNumber},
        {"turn missing", [] { TurnParticlesLeft(3, 1); }, ErrEntityMissing},
        {"roll missing", [] { RollParticlesRight(3, 1); }, ErrEntityMissing},
        {"look vector missing", [] { SetParticleLookVector(3, 0, 0, 1); }, ErrEntityMissing},
        {"position x missing", [] { ParticlePositionX(3); }, ErrEntityMissing},
        {"position z missing", [] { ParticlePositionZ(3); }, 0},
        {"position z bits missing", [] { ParticlePositionZBits(3); }, 0},
        {"angle y 0", [] { ParticleAngleY(0); }, ErrEntityNumber},
        {"angle z bits missing", [] { ParticleAngleZBits(3); }, ErrEntityMissing},
    };
    for (const Case& c : cases) {
        // Cleared before every row, since a silent command leaves the record alone and would
        // otherwise show the code of the row before it.
        errorRecord = 0;
        c.run();
        EXPECT_EQ(errorRecord, c.code) << c.name;
    }
    // None of the failed makes left a system behind.
    EXPECT_EQ(ParticlesExist(3), 0);
    // Two are left, the plain system and the snow made at the top, so the refused makes over
    // numbers 1 and 2 did not remove those either.
    EXPECT_EQ(Module().store.Count(), 2u);
}

// A system whose buffer would pass the 2 GiB a buffer holds (the driver takes such a buffer and
// faults drawing from it) is refused with 7105 before its particles or buffers are allocated:
// a plain system's ring of five batches of 16-byte vertices, a buffer of its own size, and the
// 80-byte quads of snow and fire.
TEST_F(ParticleTest, SystemsPastABuffersCeilingAreRefusedBeforeAllocating) {
    // The counts sit just above the limit of 2^31 = 2147483648 bytes. Five batches of 26843546
    // vertices at 16 bytes come to 2147483680, 32 too many, and 26843546 quads of 80 bytes give
    // the same sum. The buffer of 134217729 vertices takes 2147483664, 16 too many. These sizes
    // still fit in 32 unsigned bits, so a check for 32-bit wrapping alone would let them through.
    const Case cases[] = {
        {"a ring past 2 GiB", [] { MakeParticles(3, 0, 26843546, 1.0f); }, ErrParticleBuffer},
        {"a buffer past 2 GiB", [] { MakeParticlesWithBuffer(3, 10, 134217729, 1.0f, 0); },
         ErrParticleBuffer},
        {"snow past 2 GiB", [] { MakeSnowParticles(3, 0, 26843546, 0, 0, 0, 2, 2, 2); }, ErrParticleBuffer},
        {"fire past 2 GiB", [] { MakeFireParticles(3, 0, 26843546, 0, 0, 0, 2, 2, 2); }, ErrParticleBuffer},
    };
    for (const Case& c : cases) {
        errorRecord = 0;
        // Constructed inside the loop so that each row is measured by itself.
        korvo::test::AllocationCount taken;
        c.run();
        EXPECT_EQ(errorRecord, c.code) << c.name;
        // The 1 MiB bound leaves room for small incidental allocations while still catching a
        // particle array: 26843546 particles of 28 bytes would take about 750 MB.
        EXPECT_LT(taken.total(), size_t(1) << 20) << c.name;
        EXPECT_EQ(ParticlesExist(3), 0) << c.name;
    }
}

// Covers three kinds of failure on a system that exists: a value out of range, a missing vector
// and a replacement that is refused. In each the record must keep what it held before.
TEST_F(ParticleTest, AFailedCommandChangesNothing) {
    MakeParticles(1, 0, 10, 2.0f);
    ParticleRecord& r = Record(1);
    SetParticleColour(1, 255, 0, 0);
    // Both percentages lie outside the accepted range, one above and one below. The mode passed
    // with them must be dropped too, so ghostMode stays at -1 and does not become 3.
    SetParticleGhostTransparency(1, 3, 150.0f);
    SetParticleGhostTransparency(1, 3, -1.0f);
    EXPECT_EQ(r.ghostPercent, -1.0f);
    EXPECT_EQ(r.ghostMode, -1);
    ASSERT_EQ(vectors::MakeVector3(4), 1);
    vectors::SetVector3(4, 7, 8, 9);
    PositionParticlesToVector(1, 5);  // no vector 5
    EXPECT_EQ(r.position.x, 0.0f);
    EXPECT_EQ(errorRecord, ErrVectorMissing);
    // A replacement that cannot be made leaves the system under its number as it was.
    MakeParticlesWithBuffer(1, 200, 100, 1.0f, 0);
    // Comparing addresses shows that the record itself survived, and not merely that some system
    // has the number. The sizes therefore have to be checked before the old system is deleted, as
    // a batch of 200 in a buffer of 100 is refused.
    EXPECT_EQ(&Record(1), &r);
    EXPECT_EQ(r.colour.r, 1.0f);
    EXPECT_EQ(r.colour.g, 0.0f);
}

TEST_F(ParticleTest, APlainSystemsRingBatchAndPlacement) {
    struct Placed {
        float x, y, z, size;
    };
    std::vector<Placed> placed;
    // The hook's lambda captures nothing, so it reaches the local vector through this static
    // pointer, which is aimed at the current vector before any system is made.
    static std::vector<Placed>* calls;
    calls = &placed;
    Module().AutoPositionCamera = [](float x, float y, float z, float size) {
        calls->push_back({x, y, z, size});
    };
    MakeImage(7, 8, 8, [](int, int) { return 0xFFFFFFFFu; });
    MakeParticles(1, 7, 300, 2.5f);
    ASSERT_EQ(errorRecord, 0);
    ParticleRecord& r = Record(1);
    EXPECT_EQ(r.batchSize, 300u);
    // Five batches of 300 make the ring, which at 16 bytes a vertex is a buffer of 24000 bytes.
    EXPECT_EQ(r.bufferVertices, 1500u);
    // Starting at the end leaves no room for a batch, so the first one has to wrap to the front.
    EXPECT_EQ(r.ringStart, 1500u) << "so that the first batch starts at 0";
    EXPECT_EQ(r.pointSize, 2.5f);
    EXPECT_EQ(r.texture.get(), image::GetImageTexture(7));
    gfx::VertexBufferDesc d{};
    ASSERT_EQ(r.vertexBuffer->GetDesc(&d), gfx::Ok);
    EXPECT_EQ(d.size, 1500u * 16u);
    EXPECT_EQ(d.fvf, PointFvf);
    EXPECT_EQ(d.usage, uint32_t(gfx::UsageDynamic | gfx::UsageWriteOnly | gfx::UsagePoints));
    // The plain defaults.
    EXPECT_EQ(r.timeStep, 0.005f);
    // These values are what a caller gets without setting anything, so changing one alters every
    // system that relies on it. A ghostMode and ghostPercent of -1 stand for not set, the same
    // state GhostParticlesOff returns to.
    EXPECT_EQ(r.emitCount, 4);
    EXPECT_EQ(r.emitSpeed, 4.0f);
    EXPECT_EQ(r.maxLive, 2048u);
    EXPECT_EQ(r.gravity, 5.0f);
    EXPECT_EQ(r.lifePercent, 100);
    EXPECT_EQ(r.floorEnabled, 1);
    EXPECT_EQ(r.ghost, 1);
    EXPECT_EQ(r.ghostMode, -1);
    EXPECT_EQ(r.ghostPercent, -1.0f);
    EXPECT_EQ(r.colour.a, 1.0f);
    // Scaled by its size, at the origin, unturned; the camera placed on the origin.
    EXPECT_FLOAT_EQ(r.world.m[0][0], 2.5f);
    EXPECT_FLOAT_EQ(r.world.m[1][1], 2.5f);
    EXPECT_FLOAT_EQ(r.world.m[2][2], 2.5f);
    EXPECT_EQ(r.world.m[3][0], 0.0f);
    EXPECT_EQ(r.world.m[3][3], 1.0f);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].x, 0.0f);
    EXPECT_EQ(placed[0].size, 2.5f);

    // With its own sizes: no camera placement, the ring starting at its end.
    MakeParticlesWithBuffer(2, 100, 250, 1.0f, 7);
    ASSERT_EQ(errorRecord, 0);
    // Here batch and buffer are taken as given, and the buffer need not be a whole number of
    // batches: 250 vertices hold two batches of 100 with 50 left over.
    EXPECT_EQ(Record(2).batchSize, 100u);
    EXPECT_EQ(Record(2).bufferVertices, 250u);
    EXPECT_EQ(Record(2).ringStart, 250u);
    // Still the single call from MakeParticles.
    EXPECT_EQ(placed.size(), 1u);
    // Emissions are placed in the system's own units.
    PositionParticleEmissions(1, 5.0f, 2.5f, -10.0f);
    // The world matrix scales by the point size, so the emitter is stored divided by it: 5 / 2.5 =
    // 2, 2.5 / 2.5 = 1 and -10 / 2.5 = -4. Storing the world values as given would scale them
    // twice.
    EXPECT_EQ(r.emitterPosition.x, 2.0f);
    EXPECT_EQ(r.emitterPosition.y, 1.0f);
    EXPECT_EQ(r.emitterPosition.z, -4.0f);
}

TEST_F(ParticleTest, NewSystemsArePlacedWhateverTheirNumber) {
    // The make commands take any number; the new system is scaled and placed all the same,
    // without a code from the positioning operations' range check.
    MakeParticles(0, 0, 10, 3.0f);
    MakeSnowParticles(-4, 0, 10, 1.0f, 8.0f, 2.0f, 4.0f, 4.0f, 4.0f);
    EXPECT_EQ(errorRecord, 0);
    EXPECT_FLOAT_EQ(Record(0).world.m[1][1], 3.0f);
    // Snow keeps a scale of 1, unlike a plain system, whose matrix carries its size. Its height is
    // 8 - 4 / 4 = 7.
    EXPECT_FLOAT_EQ(Record(-4).world.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(Record(-4).world.m[3][1], 7.0f);
    EXPECT_EQ(ParticlesExist(-4), 1);
    // Runs a frame while the store holds the numbers 0 and -4, so that per-frame work meets them
    // too.
    Frame();
}

// MakeParticles refuses a number in use with ErrParticlesExist, but MakeParticlesWithBuffer
// replaces the system. This follows the old buffer's references and the new system's place in the
// drawing order.
TEST_F(ParticleTest, MakingWithABufferOverASystemInUseDeletesIt) {
    MakeImage(7, 8, 8, [](int, int) { return 0xFFFFFFFFu; });
    MakeParticles(1, 7, 100, 1.0f);
    MakeParticles(2, 7, 10, 1.0f);
    gfx::VertexBuffer* old = Record(1).vertexBuffer.get();
    // The extra reference keeps the old buffer alive through the replacement, so the pointer can
    // still be used below. Release returns the count that is left, and 0 proves that the test held
    // the last one.
    old->AddRef();
    MakeParticlesWithBuffer(1, 50, 500, 1.0f, 7);
    ASSERT_EQ(errorRecord, 0);
    EXPECT_EQ(Record(1).batchSize, 50u);
    EXPECT_EQ(old->Release(), 0u) << "the old system's buffer is held by nobody";
    EXPECT_EQ(Module().store.Count(), 2u);
    // System 2 was made after the first system 1, so a replacement that reused the old place in
    // the order would leave system 2 at the back.
    EXPECT_EQ(Module().store.InOrder().back(), &Record(1)) << "the new system is drawn last";
}

TEST_F(ParticleTest, SystemsHoldTheirTexturesAfterTheImageGoes) {
    MakeImage(7, 8, 8, [](int, int) { return 0xFFFF0000u; });
    MakeParticles(1, 7, 10, 1.0f);
    MakeSnowParticles(2, 7, 10, 0, 0, 0, 1, 1, 1);
    // Kept only to compare addresses; the test takes no reference, so the systems' own references
    // are what must keep the texture alive once the image is deleted.
    gfx::BaseTexture* t = image::GetImageTexture(7);
    ASSERT_NE(t, nullptr);
    image::DeleteImage(7);
    // Both systems still draw with it.
    EXPECT_EQ(Record(1).texture.get(), t);
    EXPECT_EQ(Storm(2).texture.get(), t);
    Frame();
    // Deleting the systems after their image lets go of the texture last of all, the reverse of
    // the usual order.
    DeleteParticles(1);
    DeleteParticles(2);
}

// Covers what sets snow and fire apart from a plain system: their particles live in a CSnowstorm,
// and the record has neither a vertex buffer nor a point size of its own.
TEST_F(ParticleTest, SnowAndFireAreMadeWithTheirDefaultsAndPlacedOnTheirBox) {
    struct Placed {
        float x, y, z, size;
    };
    std::vector<Placed> placed;
    static std::vector<Placed>* calls;
    calls = &placed;
    Module().AutoPositionCamera = [](float x, float y, float z, float size) {
        calls->push_back({x, y, z, size});
    };
    MakeSnowParticles(1, 0, 100, 10.0f, 20.0f, 30.0f, 4.0f, 8.0f, 6.0f);
    MakeFireParticles(2, 0, 100, -1.0f, 0.0f, 2.0f, 3.0f, 2.0f, 9.0f);
    ASSERT_EQ(errorRecord, 0);
    ParticleRecord& r = Record(1);
    EXPECT_EQ(r.classBacked, 1);
    EXPECT_EQ(r.emitCount, 4000);
    // Zero here, where a plain system starts at -1.
    EXPECT_EQ(r.ghostPercent, 0.0f);
    EXPECT_EQ(r.pointSize, 0.0f);
    EXPECT_FALSE(r.vertexBuffer);
    EXPECT_EQ(r.position.x, 10.0f);
    // 20 - 8 / 4 = 18. The storm stores half sizes, so the 4 by 8 by 6 box becomes 2, 4 and 3
    // below.
    EXPECT_EQ(r.position.y, 18.0f) << "y - height / 4";
    EXPECT_EQ(r.position.z, 30.0f);
    EXPECT_FLOAT_EQ(r.world.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(r.world.m[3][1], 18.0f);
    const CSnowstorm& s = Storm(1);
    EXPECT_EQ(s.halfHeight, 4.0f);
    EXPECT_EQ(s.halfWidth, 2.0f);
    EXPECT_EQ(s.halfDepth, 3.0f);
    EXPECT_EQ(s.rising, 0);
    EXPECT_EQ(s.maximum, 100);
    // Fire is the same class as snow with this flag set.
    EXPECT_EQ(Storm(2).rising, 1);
    // The camera looks at the box: its position and its largest side.
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].x, 10.0f);
    EXPECT_EQ(placed[0].y, 18.0f);
    EXPECT_EQ(placed[0].z, 30.0f);
    // The largest of 4, 8 and 6; for the fire it is 9, its depth, so all three sides have to be
    // compared.
    EXPECT_EQ(placed[0].size, 8.0f);
    // 0 - 2 / 4 = -0.5, the same lowering by a quarter of the height as for snow.
    EXPECT_EQ(placed[1].y, -0.5f);
    EXPECT_EQ(placed[1].size, 9.0f);
}

// A plain system refuses a count of 0 or less with ErrParticleBuffer, whereas snow accepts it and
// simply stays empty, even after a frame.
TEST_F(ParticleTest, SnowCountsBelowZeroCountAsZero) {
    MakeSnowParticles(1, 0, -5, 0, 0, 0, 1, 1, 1);
    EXPECT_EQ(errorRecord, 0);
    EXPECT_EQ(Storm(1).maximum, 0);
    EXPECT_EQ(Storm(1).count, 0);
    Frame();
    EXPECT_EQ(Storm(1).count, 0);
#ifndef KORVO_SANITIZE
    // An array that cannot be allocated (2^31 particles of 28 bytes) makes nothing.
    MakeFireParticles(2, 0, INT32_MAX, 0, 0, 0, 1, 1, 1);
    EXPECT_EQ(errorRecord, ErrParticleBuffer);
    EXPECT_EQ(ParticlesExist(2), 0);
#endif
}

TEST_F(ParticleTest, SettingsAndVectors) {
    MakeParticles(1, 0, 10, 1.0f);
    ParticleRecord& r = Record(1);
    SetParticleColour(1, 255, 51, 0);
    // 51 / 255 is 0.2, which packs back to 0x33, and alpha keeps its default of 1 as the top byte.
    // The percent form below reaches the same 0.2 from 20.
    EXPECT_EQ(PackColour(r.colour), 0xFFFF3300u);
    SetParticleColourPercent(1, 100, 20, 50);
    EXPECT_EQ(r.colour.g, 0.2f);
    EXPECT_EQ(r.colour.b, 0.5f);
    SetParticleChaos(1, 25.0f);
    // Chaos is stored as a thousandth of the value given: 25 / 1000 = 0.025.
    EXPECT_EQ(r.chaos, 0.025f);
    SetParticleTime(1, 3.0f);
    SetParticleTimeStep(1, 0.01f);
    SetParticleEmission(1, 9);
    SetParticleSpeed(1, 2.0f);
    SetParticleGravity(1, 1.5f);
    SetParticleLife(1, 40);
    SetParticleFloor(1, 0);
    EXPECT_EQ(r.time, 3.0f);
    EXPECT_EQ(r.timeStep, 0.01f);
    EXPECT_EQ(r.emitCount, 9);
    EXPECT_EQ(r.emitSpeed, 2.0f);
    EXPECT_EQ(r.gravity, 1.5f);
    EXPECT_EQ(r.lifePercent, 40);
    EXPECT_EQ(r.floorEnabled, 0);
    HideParticles(1);
    EXPECT_EQ(r.visible, 0);
    ShowParticles(1);
    EXPECT_EQ(r.visible, 1);

    // The transparency survives GhostParticlesOn and goes with GhostParticlesOff.
    SetParticleGhostTransparency(1, 2, 50.0f);
    EXPECT_EQ(r.ghostPercent, 50.0f);
    // The mode changes from 2 to 4 while the percentage stays at 50, so the order of the two calls
    // matters only for the mode.
    GhostParticlesOn(1, 4);
    EXPECT_EQ(r.ghostPercent, 50.0f);
    EXPECT_EQ(r.ghostMode, 4);
    GhostParticlesOff(1);
    EXPECT_EQ(r.ghost, 0);
    EXPECT_EQ(r.ghostMode, -1);
    EXPECT_EQ(r.ghostPercent, -1.0f);

    // Vectors in, vectors out: the vector command takes the vector first.
    ASSERT_EQ(vectors::MakeVector3(4), 1);
    ASSERT_EQ(vectors::MakeVector3(5), 1);
    vectors::SetVector3(4, 1.0f, 2.0f, 3.0f);
    PositionParticlesToVector(1, 4);
    // The vector is overwritten after it was used for the position. The later check that the
    // position still reads 1, 2, 3 shows that the system keeps its own values and does not follow
    // the vector.
    vectors::SetVector3(4, 10.0f, 20.0f, 30.0f);
    RotateParticlesToVector(1, 4);
    SetVectorToParticlePosition(5, 1);
    const math::Vec3 p = vectors::GetVector3(5);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.z, 3.0f);
    SetVectorToParticleRotation(5, 1);
    EXPECT_EQ(vectors::GetVector3(5).y, 20.0f);
    EXPECT_EQ(GetParticlePositionY(1), 2.0f);
    EXPECT_EQ(ParticleAngleZ(1), 30.0f);
    // Row 3 of the matrix holds the translation, so the position has reached the matrix as well as
    // the record.
    EXPECT_FLOAT_EQ(r.world.m[3][2], 3.0f);
    EXPECT_EQ(errorRecord, 0);
}

// A single system is carried through the moves, so each expected value builds on the calls before
// it, and a step inserted or reordered shifts the numbers below.
TEST_F(ParticleTest, PositioningEntries) {
    MakeParticles(1, 0, 10, 1.0f);
    ParticleRecord& r = Record(1);
    PositionParticles(1, 1.0f, 2.0f, 3.0f);
    EXPECT_FLOAT_EQ(r.world.m[3][0], 1.0f);
    // Scales are percentages, so 200, 100 and 50 become factors of 2, 1 and 0.5.
    ScaleParticles(1, 200.0f, 100.0f, 50.0f);
    EXPECT_FLOAT_EQ(r.world.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(r.world.m[2][2], 0.5f);
    YRotateParticles(1, 90.0f);
    EXPECT_FLOAT_EQ(ParticleAngleY(1), 90.0f);
    MoveParticles(1, 2.0f);  // along the look vector, now +x
    // From x = 1 by 2 along +x gives 3. The z of 3 is unchanged, and the scale of 2 on x does not
    // stretch the distance moved.
    EXPECT_NEAR(ParticlePositionX(1), 3.0f, 1e-5f);
    EXPECT_NEAR(ParticlePositionZ(1), 3.0f, 1e-5f);
    MoveParticlesUp(1, 1.0f);
    EXPECT_NEAR(GetParticlePositionY(1), 3.0f, 1e-5f);
    // Turning back to zero makes right +x again, so the step of 1 takes x from 3 to 4.
    RotateParticles(1, 0.0f, 0.0f, 0.0f);
    MoveParticlesRight(1, 1.0f);
    EXPECT_NEAR(ParticlePositionX(1), 4.0f, 1e-5f);
    // The Bits entries return the float's bit pattern in an integer and do not convert the number:
    // 4.0f would read as 0x40800000.
    EXPECT_EQ(ParticlePositionXBits(1), std::bit_cast<int32_t>(ParticlePositionX(1)));
    PointParticles(1, 4.0f, 3.0f, 10.0f);
    // The system stands at about (4, 3, 3) and the target is (4, 3, 10), straight ahead along +z,
    // which is an angle of 0.
    EXPECT_NEAR(ParticleAngleY(1), 0.0f, 1e-4f);
    // A right turn of 90 degrees from +z looks along +x, so the next move takes x from 4 to 5.
    TurnParticlesRight(1, 90.0f);
    MoveParticles(1, 1.0f);
    EXPECT_NEAR(ParticlePositionX(1), 5.0f, 1e-5f);
    EXPECT_EQ(errorRecord, 0);
}

TEST_F(ParticleTest, TheWorkingRecordIsClearedByADelete) {
    EXPECT_EQ(CurrentParticlePosition().x, 0.0f) << "no working record yet";
    MakeParticles(1, 0, 10, 1.0f);
    MakeParticles(2, 0, 10, 1.0f);
    PositionParticles(1, 4.0f, 5.0f, 6.0f);
    RotateParticles(1, 10.0f, 20.0f, 30.0f);
    // These readers take no number: they report the record that the last successful command worked
    // on, here system 1.
    EXPECT_EQ(CurrentParticlePosition().y, 5.0f);
    EXPECT_EQ(CurrentParticleAngles().z, 30.0f);
    // Read after the delete: the record is gone and so is the working record (ASan checks it).
    DeleteParticles(1);
    EXPECT_EQ(CurrentParticlePosition().x, 0.0f);
    EXPECT_EQ(CurrentParticleAngles().y, 0.0f);
    // Makes system 2 the working record with a position other than 0; without this, the zero read
    // after RemoveParticles would prove nothing.
    PositionParticles(2, 1.0f, 1.0f, 1.0f);
    RemoveParticles(2);
    EXPECT_EQ(CurrentParticlePosition().x, 0.0f);
    // A failed lookup clears it too.
    MakeParticles(3, 0, 10, 1.0f);
    PositionParticles(3, 7.0f, 0.0f, 0.0f);
    // Number 9 was never made. The failed command must not leave system 3 current, or the readers
    // would go on reporting its x of 7.
    SetParticleSpeed(9, 1.0f);
    EXPECT_EQ(CurrentParticlePosition().x, 0.0f);
}

// The two refresh calls are a pair: 0 deletes the systems, and after 1 the module has the device
// again and can make new ones.
TEST_F(ParticleTest, ARefreshDeletesEverySystem) {
    MakeParticles(1, 0, 10, 1.0f);
    MakeSnowParticles(2, 0, 10, 0, 0, 0, 1, 1, 1);
    MakeFireParticles(3, 0, 10, 0, 0, 0, 1, 1, 1);
    RefreshD3D(0);
    for (int n : {1, 2, 3}) EXPECT_EQ(ParticlesExist(n), 0) << n;
    RefreshD3D(1);
    EXPECT_EQ(Module().device, device);
    // Number 1 is used again on purpose: a system left in the store would make this call record
    // ErrParticlesExist.
    MakeParticles(1, 0, 10, 1.0f);
    EXPECT_EQ(ParticlesExist(1), 1);
    EXPECT_EQ(errorRecord, 0);
}

TEST(ParticleTimer, ModesOnAFakeClock) {
    korvo::test::FakeClock clock(10000);
    // The timer's state outlives a single call, so it is reset before the first reading. The fake
    // clock counts milliseconds, and its start of 10000 reads as 10 seconds.
    ResetParticleTimer(true);
    EXPECT_FLOAT_EQ(ParticleTimer(4), 10.0f) << "absolute seconds";
    EXPECT_EQ(ParticleTimer(0), 0.0f);
    clock.Advance(1500);
    // Mode 5 gives the seconds since the zero set by mode 0, and reading it does not disturb mode
    // 6, which gives the seconds since mode 6 was last read. After another 250 ms mode 6 therefore
    // returns 0.25, and then 0 when no time has passed.
    EXPECT_FLOAT_EQ(ParticleTimer(5), 1.5f);
    EXPECT_FLOAT_EQ(ParticleTimer(6), 1.5f) << "since the clock's first use";
    clock.Advance(250);
    EXPECT_FLOAT_EQ(ParticleTimer(6), 0.25f);
    EXPECT_FLOAT_EQ(ParticleTimer(6), 0.0f);
    // Stopped: the timer stands at the stop time; advancing moves the stop time.
    EXPECT_EQ(ParticleTimer(2), 0.0f);
    clock.Advance(1000);
    EXPECT_FLOAT_EQ(ParticleTimer(5), 1.75f);
    EXPECT_FLOAT_EQ(ParticleTimer(4), 12.75f) << "the absolute time runs on";
    EXPECT_EQ(ParticleTimer(3), 0.0f);
    // Mode 3 moves a stopped timer on by a tenth of a second, from 1.75 to 1.85, and mode 6 sees
    // the same step as its 0.1.
    EXPECT_NEAR(ParticleTimer(5), 1.85f, 1e-5f);
    EXPECT_NEAR(ParticleTimer(6), 0.1f, 1e-5f);
    // Starting again: the time spent stopped does not count.
    EXPECT_EQ(ParticleTimer(1), 0.0f);
    // Resumes from 1.85: the 1000 ms that passed while stopped are left out, and the next 500 ms
    // bring it to 2.35.
    EXPECT_NEAR(ParticleTimer(5), 1.85f, 1e-5f);
    clock.Advance(500);
    EXPECT_NEAR(ParticleTimer(5), 2.35f, 1e-5f);
    // Advancing a running timer changes nothing.
    EXPECT_EQ(ParticleTimer(3), 0.0f);
    EXPECT_NEAR(ParticleTimer(5), 2.35f, 1e-5f);
    EXPECT_EQ(ParticleTimer(0), 0.0f);
    EXPECT_EQ(ParticleTimer(5), 0.0f);
    // Modes run from 0 to 6. The values just outside each end, and one far above, return -1, which
    // no elapsed time would give.
    for (int mode : {-1, 7, 100}) EXPECT_EQ(ParticleTimer(mode), -1.0f) << mode;
    // The real counter: seconds that grow.
    ResetParticleTimer(false);
    // The real time cannot be known in advance, so only its sign is checked.
    const float a = ParticleTimer(4);
    EXPECT_GT(a, 0.0f);
    EXPECT_GE(ParticleTimer(5), 0.0f);
}

}  // namespace
}  // namespace korvo::particles::test
