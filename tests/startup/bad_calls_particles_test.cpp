// The particles commands against the table in particles/particles.h.
#include "particles/particles.h"
#include "startup/bad_calls.h"
#include "vectors/vectors.h"

namespace korvo::particles {
namespace {

using test::BadCall;
using test::BadCalls;
using test::Gives;
using test::Scratch;

// Runs the particles commands against numbers that are missing, freed or out of range, then
// against bad values on a system that is there. The commands do not agree on their codes, so three
// lists of names fill two maps of exceptions, one for missing numbers and one for those out of
// range, and names in neither list get the default of the pass. The order counts: -1 is tried as a
// bad number first and made into a real system later, which the last rows use and delete.
TEST_F(BadCalls, Particles) {
    // The vector commands below take vector 1 beside the system, so it has to be there or they
    // could record 7801 for the vector.
    vectors::MakeVector3(1);
    const BadCall uses[] = {
        KORVO_BAD_CALL(DeleteParticles, n),
        KORVO_BAD_CALL(RemoveParticles, n),
        KORVO_BAD_CALL(ParticlesExist, n),
        KORVO_BAD_CALL(SetParticleColour, n, 1, 1, 1),
        KORVO_BAD_CALL(SetParticleColourPercent, n, 1, 1, 1),
        KORVO_BAD_CALL(SetParticleTime, n, 1.0f),
        KORVO_BAD_CALL(SetParticleTimeStep, n, 1.0f),
        KORVO_BAD_CALL(SetParticleEmission, n, 1),
        KORVO_BAD_CALL(SetParticleSpeed, n, 1.0f),
        KORVO_BAD_CALL(PositionParticleEmissions, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetParticleGravity, n, 1.0f),
        KORVO_BAD_CALL(SetParticleLife, n, 1),
        KORVO_BAD_CALL(SetParticleFloor, n, 1),
        KORVO_BAD_CALL(SetParticleChaos, n, 1.0f),
        KORVO_BAD_CALL(GhostParticlesOn, n, 1),
        KORVO_BAD_CALL(GhostParticlesOff, n),
        KORVO_BAD_CALL(SetParticleGhostTransparency, n, 1, 1.0f),
        KORVO_BAD_CALL(HideParticles, n),
        KORVO_BAD_CALL(ShowParticles, n),
        KORVO_BAD_CALL(PositionParticles, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(RotateParticles, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(PositionParticlesToVector, n, 1),
        KORVO_BAD_CALL(RotateParticlesToVector, n, 1),
        KORVO_BAD_CALL(SetVectorToParticlePosition, 1, n),
        KORVO_BAD_CALL(SetVectorToParticleRotation, 1, n),
        KORVO_BAD_CALL(GetParticlePositionX, n),
        KORVO_BAD_CALL(GetParticlePositionY, n),
        KORVO_BAD_CALL(GetParticlePositionZ, n),
        KORVO_BAD_CALL(ScaleParticles, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetParticleRotation, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(XRotateParticles, n, 1.0f),
        KORVO_BAD_CALL(YRotateParticles, n, 1.0f),
        KORVO_BAD_CALL(ZRotateParticles, n, 1.0f),
        KORVO_BAD_CALL(PointParticles, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(MoveParticles, n, 1.0f),
        KORVO_BAD_CALL(MoveParticlesLeft, n, 1.0f),
        KORVO_BAD_CALL(MoveParticlesRight, n, 1.0f),
        KORVO_BAD_CALL(MoveParticlesUp, n, 1.0f),
        KORVO_BAD_CALL(MoveParticlesDown, n, 1.0f),
        KORVO_BAD_CALL(TurnParticlesLeft, n, 1.0f),
        KORVO_BAD_CALL(TurnParticlesRight, n, 1.0f),
        KORVO_BAD_CALL(PitchParticlesDown, n, 1.0f),
        KORVO_BAD_CALL(PitchParticlesUp, n, 1.0f),
        KORVO_BAD_CALL(RollParticlesLeft, n, 1.0f),
        KORVO_BAD_CALL(RollParticlesRight, n, 1.0f),
        KORVO_BAD_CALL(SetParticleLookVector, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(ParticlePositionX, n),
        KORVO_BAD_CALL(ParticlePositionY, n),
        KORVO_BAD_CALL(ParticlePositionZ, n),
        KORVO_BAD_CALL(ParticleAngleX, n),
        KORVO_BAD_CALL(ParticleAngleY, n),
        KORVO_BAD_CALL(ParticleAngleZ, n),
        KORVO_BAD_CALL(ParticlePositionXBits, n),
        KORVO_BAD_CALL(ParticlePositionYBits, n),
        KORVO_BAD_CALL(ParticlePositionZBits, n),
        KORVO_BAD_CALL(ParticleAngleXBits, n),
        KORVO_BAD_CALL(ParticleAngleYBits, n),
        KORVO_BAD_CALL(ParticleAngleZBits, n),
    };
    // The positioning commands give 7008 and 7006; the rest of the module 7102 and, where it checks
    // the range, 7104.
    const char* const unchecked[] = {"RemoveParticles", "SetParticleColourPercent", "ParticlesExist",
                                     "ParticlePositionZ", "ParticlePositionZBits"};
    // These do not check the range, so a number outside it is simply not there: HideParticles
    // gives 7102 for 5 and for 0 alike.
    const char* const own[] = {"DeleteParticles",      "SetParticleTime",      "SetParticleTimeStep",
                               "SetParticleEmission",  "SetParticleSpeed",     "PositionParticleEmissions",
                               "GhostParticlesOn",     "GhostParticlesOff",    "SetParticleGhostTransparency",
                               "HideParticles",        "ShowParticles",        "PositionParticles",
                               "GetParticlePositionX", "GetParticlePositionY", "GetParticlePositionZ"};
    // These tell the two cases apart: SetParticleLife gives 7102 for 5 and 7104 for 0. Similar
    // names can fall in different groups, as SetParticleColour is here, SetParticleColourPercent
    // is unchecked and PositionParticles is in own.
    const char* const ranged[] = {
        "SetParticleColour",          "SetParticleGravity",      "SetParticleLife",
        "SetParticleFloor",           "SetParticleChaos",        "RotateParticles",
        "PositionParticlesToVector",  "RotateParticlesToVector", "SetVectorToParticlePosition",
        "SetVectorToParticleRotation"};
    // A command in none of the lists, such as ScaleParticles, takes the default: 7008 for 5 and
    // 7006 for 0. A name put in two lists would keep the code of the later loop.
    test::Exceptions missing, outside;
    for (const char* c : unchecked) missing[c] = outside[c] = {};
    for (const char* c : own) missing[c] = outside[c] = {7102};
    // The comma keeps both assignments in the loop's single statement.
    for (const char* c : ranged) missing[c] = {7102}, outside[c] = {7104};
    const auto none = [](int n) { return [n] { return ParticlesExist(n) == 0; }; };
    test::ExpectGives("missing", uses, 5, {7008}, missing, none(5));
    MakeParticles(6, 0, 10, 1.0f);
    DeleteParticles(6);
    test::ExpectGives("freed", uses, 6, {7008}, missing, none(6));
    // This pass has to run before the values below, whose last row makes a system under -1; after
    // that HideParticles(-1) would succeed.
    for (int n : {0, -1, 22000001}) test::ExpectGives("out of range", uses, n, {7006}, outside, none(n));

    MakeParticles(7, 0, 10, 1.0f);
    // Number 7 is in use, so the first three makes give 7101, but MakeParticlesWithBuffer into the
    // same 7 records nothing and a system is still there after it. The makes into 8 fail on their
    // count, 0 or 26843546, with 7105. Colour, life, ghost and scale values are not checked, while
    // a missing vector 99 gives 7801.
    const test::Expected values[] = {
        {KORVO_BAD_CALL(MakeParticles, n, 0, 10, 1.0f), {7101}},
        {KORVO_BAD_CALL(MakeSnowParticles, n, 0, 10, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f), {7101}},
        {KORVO_BAD_CALL(MakeFireParticles, n, 0, 10, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f), {7101}},
        {KORVO_BAD_CALL(MakeParticles, n + 1, 0, 0, 1.0f), {7105}},
        {KORVO_BAD_CALL(MakeFireParticles, n + 1, 0, 26843546, 0.0f, 0.0f, 0.0f, 2.0f, 2.0f, 2.0f), {7105}},
        {KORVO_BAD_CALL(MakeParticlesWithBuffer, n, 10, 50, 1.0f, 0), {}},
        {KORVO_BAD_CALL(ParticlesExist, n), {0, 1}},
        {KORVO_BAD_CALL(PositionParticlesToVector, n, 99), {7801}},
        {KORVO_BAD_CALL(SetVectorToParticleRotation, 99, n), {7801}},
        {KORVO_BAD_CALL(SetParticleGhostTransparency, n, 0, 150.0f), {}},
        {KORVO_BAD_CALL(SetParticleColour, n, 999, -1, 256), {}},
        {KORVO_BAD_CALL(SetParticleLife, n, 500), {}},
        {KORVO_BAD_CALL(GhostParticlesOn, n, 99), {}},
        {KORVO_BAD_CALL(ScaleParticles, n, 1e30f, 0.0f, -5.0f), {}},
        {KORVO_BAD_CALL(ParticleTimer, 7), {0, -1}},
        {KORVO_BAD_CALL(MakeParticles, -1, 0, 10, 1.0f), {}},
    };
    test::ExpectEach("values", values, 7);
    // Both makes into 8 were refused for their count and may not leave a half-made system.
    EXPECT_EQ(ParticlesExist(8), 0);
    DeleteParticles(7);
    // A make takes any number; the commands that check the range then refuse the system.
    EXPECT_EQ(ParticlesExist(-1), 1);
    // The results follow the groups above: SetParticleGravity checks the range and refuses -1
    // although the system is there, while HideParticles and DeleteParticles look it up and
    // succeed. The delete comes last because the other two need the system.
    const test::Expected made[] = {{KORVO_BAD_CALL(SetParticleGravity, n, 1.0f), {7104}},
                                   {KORVO_BAD_CALL(HideParticles, n), {}},
                                   {KORVO_BAD_CALL(DeleteParticles, n), {}}};
    test::ExpectEach("made out of range", made, -1);
    EXPECT_EQ(ParticlesExist(-1), 0);
}

}  // namespace
}  // namespace korvo::particles
