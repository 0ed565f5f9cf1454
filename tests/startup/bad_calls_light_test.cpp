// The light commands against the table in light/light.h.
#include "light/light.h"
#include "startup/bad_calls.h"
#include "vectors/vectors.h"

namespace korvo::light {
namespace {

using test::BadCall;
using test::BadCalls;
using test::Gives;
using test::Scratch;

// Runs the light commands on numbers that are missing, freed or out of range, then covers light 0
// and bad values given to a light that exists. One list of calls with n left open serves the first
// three cases, and two sets of exceptions hold the commands that differ from the default number.
TEST_F(BadCalls, Lights) {
    // Vector 1 must exist so that the vector commands in the list fail on the light alone. A
    // missing vector has a number of its own, 7801, tested further down.
    vectors::MakeVector3(1);
    const BadCall uses[] = {
        KORVO_BAD_CALL(DeleteLight, n),
        KORVO_BAD_CALL(SetPointLight, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetSpotLight, n, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetDirectionalLight, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetLightRange, n, 1.0f),
        KORVO_BAD_CALL(PositionLight, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(RotateLight, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(PointLightAt, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(PositionLightFromVector, n, 1),
        KORVO_BAD_CALL(RotateLightFromVector, n, 1),
        KORVO_BAD_CALL(SetVectorToLightPosition, 1, n),
        KORVO_BAD_CALL(SetVectorToLightDirection, 1, n),
        KORVO_BAD_CALL(SetLightColour, n, 1, 1, 1),
        KORVO_BAD_CALL(SetLightToColour, n, 1),
        KORVO_BAD_CALL(SetLightSpecular, n, 1.0f, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetLightAmbient, n, 1.0f, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetLightFalloff, n, 1.0f),
        KORVO_BAD_CALL(SetLightAttenuation0, n, 1.0f),
        KORVO_BAD_CALL(SetLightAttenuation1, n, 1.0f),
        KORVO_BAD_CALL(SetLightAttenuation2, n, 1.0f),
        KORVO_BAD_CALL(UpdateLight, n),
        KORVO_BAD_CALL(HideLight, n),
        KORVO_BAD_CALL(ShowLight, n),
        KORVO_BAD_CALL(GetLightType, n),
        KORVO_BAD_CALL(GetLightPositionX, n),
        KORVO_BAD_CALL(GetLightPositionY, n),
        KORVO_BAD_CALL(GetLightPositionZ, n),
        KORVO_BAD_CALL(GetLightDirectionX, n),
        KORVO_BAD_CALL(GetLightDirectionY, n),
        KORVO_BAD_CALL(GetLightDirectionZ, n),
        KORVO_BAD_CALL(LightVisible, n),
        KORVO_BAD_CALL(GetLightRange, n),
        KORVO_BAD_CALL(LightExists, n),
    };
    // GetLightType answers -1 besides recording the number, and LightExists simply answers 0,
    // since a missing light is a proper answer to its question.
    const test::Exceptions missing = {{"GetLightType", {7303, -1}}, {"LightExists", {}}};
    // The falloff and attenuation setters record 7303, as for a missing light, even when the
    // number is out of range. LightExists has no entry here, so unlike above it takes the default
    // and records 7301.
    const test::Exceptions outside = test::Each(
        {"SetLightFalloff", "SetLightAttenuation0", "SetLightAttenuation1", "SetLightAttenuation2"}, {7303},
        {{"GetLightType", {7301, -1}}});
    const auto none = [](int n) { return [n] { return LightExists(n) == 0; }; };
    test::ExpectGives("missing", uses, 5, {7303}, missing, none(5));
    // A light made and then deleted must give the same results as light 5, which this test never
    // makes.
    MakeLight(6);
    DeleteLight(6);
    test::ExpectGives("freed", uses, 6, {7303}, missing, none(6));
    // 0 is left out, unlike in the lists of other modules, because light 0 has its own rule and is
    // tested next.
    for (int n : {-1, 22000001}) test::ExpectGives("out of range", uses, n, {7301}, outside, none(n));

    // Light 0 is never made or deleted; vectors that are not there; values taken as given.
    const BadCall zero[] = {KORVO_BAD_CALL(MakeLight, n), KORVO_BAD_CALL(DeleteLight, n)};
    test::ExpectGives("light 0", zero, 0, {7305});
    // Light 7 has to exist here: MakeLight on it then records 7302, and the other rows get past
    // the light check to their bad values.
    MakeLight(7);
    const BadCall values[] = {
        KORVO_BAD_CALL(MakeLight, n),
        KORVO_BAD_CALL(PositionLightFromVector, n, 99),
        KORVO_BAD_CALL(SetVectorToLightPosition, 99, n),
        KORVO_BAD_CALL(SetLightRange, n, -5.0f),
        KORVO_BAD_CALL(SetSpotLight, n, 200.0f, -10.0f),
        KORVO_BAD_CALL(SetLightColour, n, 999, -3, 256),
    };
    // The {} default covers the values taken as given: a range of -5, spot angles of 200 and -10,
    // and colour parts of 999, -3 and 256 record nothing. Only the light already made and the
    // missing vector 99 do.
    test::ExpectGives(
        "values", values, 7, {},
        {{"MakeLight", {7302}}, {"PositionLightFromVector", {7801}}, {"SetVectorToLightPosition", {7801}}});
    DeleteLight(7);
}

}  // namespace
}  // namespace korvo::light
