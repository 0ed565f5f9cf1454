// The sound commands against the table in sound/sound.h.
#include "sound/sound.h"
#include "startup/bad_calls.h"

#include <cstdio>
#include <vector>

namespace korvo::sound {
namespace {

using test::BadCall;
using test::BadCalls;
using test::Gives;
using test::Scratch;

// A sound of 100 silent 16-bit mono samples at 22050 Hz, loaded from a WAV file of its own.
void MakeTestSound(int sound) {
    // The vector starts as zeros, and a zero 16-bit PCM sample is silence, so only the header has
    // to be filled in. 44 header bytes and 200 data bytes make 244, and the RIFF size leaves out
    // its own 8-byte start, giving 236. The 200 bytes at 2 bytes a sample are the 100 samples.
    std::vector<uint8_t> wav(44 + 200, 0);
    // Both helpers copy the number in the machine's own byte order. WAV fields are little-endian,
    // so the header comes out right on a little-endian machine.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&wav[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&wav[at], &v, 2); };
    std::memcpy(&wav[0], "RIFF", 4);
    put32(4, uint32_t(wav.size() - 8));
    std::memcpy(&wav[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    // Bytes per second must agree with the fields around it: 22050 samples times 2 bytes for one
    // 16-bit channel is 44100, and the block size two lines below is that same 2.
    put32(24, 22050);
    put32(28, 44100);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(&wav[36], "data", 4);
    put32(40, 200);
    FILE* f = std::fopen("t.wav", "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(wav.data(), 1, wav.size(), f);
    // The file is closed before LoadSound opens it, so the buffered bytes are on disk by then.
    std::fclose(f);
    LoadSound("t.wav", sound);
    // An ASSERT leaves only this helper, not the test that called it, and it needs a function
    // returning void.
    ASSERT_EQ(SoundExists(sound), 1);
}

// Runs one table of calls against sound numbers in three states (never made, made and deleted, out
// of range), then a second table of bad values against a real sound. Each table is paired with a
// default result and a list of exceptions by command name. The steps at the end build on one
// another: sound 7 must be there for the values, the loop and the refused load, and the recording
// then takes its number.
TEST_F(BadCalls, Sounds) {
    // The n in each entry is the number under test, so one table serves each state. CloneSound
    // takes the new number first and the source second, so here the source is the bad one. A new
    // sound command that takes a number belongs here, with an exception below if it does not give
    // the default error.
    const BadCall uses[] = {
        KORVO_BAD_CALL(CloneSound, 1, n),
        KORVO_BAD_CALL(DeleteSound, n),
        KORVO_BAD_CALL(PlaySoundOnce, n),
        KORVO_BAD_CALL(PlaySoundFrom, n, 1),
        KORVO_BAD_CALL(LoopSound, n),
        KORVO_BAD_CALL(LoopSoundFrom, n, 1),
        KORVO_BAD_CALL(LoopSoundRange, n, 1, 1),
        KORVO_BAD_CALL(LoopSoundRangeAt, n, 1, 1, 1),
        KORVO_BAD_CALL(StopSound, n),
        KORVO_BAD_CALL(PauseSound, n),
        KORVO_BAD_CALL(ResumeSound, n),
        KORVO_BAD_CALL(SetSoundPan, n, 1),
        KORVO_BAD_CALL(SetSoundSpeed, n, 1),
        KORVO_BAD_CALL(SetSoundVolume, n, 1),
        KORVO_BAD_CALL(SaveSound, "bad.x", n),
        KORVO_BAD_CALL(PositionSound, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(SoundIs3D, n),
        KORVO_BAD_CALL(SoundIsPlaying, n),
        KORVO_BAD_CALL(SoundIsLooping, n),
        KORVO_BAD_CALL(SoundIsPaused, n),
        KORVO_BAD_CALL(GetSoundPan, n),
        KORVO_BAD_CALL(GetSoundSpeed, n),
        KORVO_BAD_CALL(GetSoundVolume, n),
        KORVO_BAD_CALL(GetSoundX, n),
        KORVO_BAD_CALL(GetSoundY, n),
        KORVO_BAD_CALL(GetSoundZ, n),
        KORVO_BAD_CALL(GetSoundPositionX, n),
        KORVO_BAD_CALL(GetSoundPositionY, n),
        KORVO_BAD_CALL(GetSoundPositionZ, n),
        KORVO_BAD_CALL(GetSoundData, n, Scratch<int>(), Scratch<int>(), Scratch<int>(), Scratch<uint8_t*>(),
                       Scratch<uint32_t>(), 1, Scratch<WaveFormatEx>()),
        KORVO_BAD_CALL(SoundExists, n),
        KORVO_BAD_CALL(Load3DSound, "none.wav", n),
        KORVO_BAD_CALL(LoadSound, "none.wav", n),
    };
    // A load of a file not there into a free number: 3002.
    test::Exceptions missing =
        test::Each({"GetSoundPositionX", "GetSoundPositionY", "GetSoundPositionZ"}, {0, 0, true},
                   {{"GetSoundData", {}}, {"Load3DSound", {3002}}, {"LoadSound", {3002}}});
    // Built from missing before SoundExists is added to it, and the order matters: a number out of
    // range makes even SoundExists record 3001, while for a free number it records nothing. The
    // two loads change from 3002 to 3001 because the number is refused before the file is looked
    // for.
    const test::Exceptions outside = test::Each({"Load3DSound", "LoadSound"}, {3001}, missing);
    missing["SoundExists"] = {};
    // Returns a check that holds its own copy of n, since the inner lambda outlives the outer
    // one's parameter. It makes sure that no call in the table, the failed loads included, leaves
    // a sound behind.
    const auto none = [](int n) { return [n] { return SoundExists(n) == 0; }; };
    test::ExpectGives("missing", uses, 5, {3004}, missing, none(5));
    MakeTestSound(6);
    DeleteSound(6);
    // A deleted number has to act just like one never used, so the expectations are those of the
    // run with 5.
    test::ExpectGives("freed", uses, 6, {3004}, missing, none(6));
    for (int n : {0, 22000001}) test::ExpectGives("out of range", uses, n, {3001}, outside, none(n));

    // Values out of range and calls out of order.
    MakeTestSound(7);
    // Run with n as 7, a sound that is there, so what is refused is the value and not the number.
    // The volume 101 and the pan 10001 are too high, and the speed 99 is too low. CloneSound names
    // 7 as both new and source, so it stops at the number in use.
    const BadCall values[] = {
        KORVO_BAD_CALL(SetSoundVolume, n, 101),   KORVO_BAD_CALL(SetSoundSpeed, n, 99),
        KORVO_BAD_CALL(SetSoundPan, n, 10001),    KORVO_BAD_CALL(PlaySoundFrom, n, 22000001),
        KORVO_BAD_CALL(LoadSound, "none.wav", 8), KORVO_BAD_CALL(CloneSound, n, n),
        KORVO_BAD_CALL(SaveSound, "out.wav", n),  KORVO_BAD_CALL(RecordSound, 0),
        KORVO_BAD_CALL(StopRecordingSound),
    };
    // The default is no error, and only StopRecordingSound falls through to it: stopping with no
    // recording under way is allowed.
    test::ExpectGives("values", values, 7, {},
                      {{"SetSoundVolume", {3005}},
                       {"SetSoundSpeed", {3006}},
                       {"SetSoundPan", {3007}},
                       {"PlaySoundFrom", {3000}},
                       {"LoadSound", {3002}},
                       {"CloneSound", {3003}},
                       {"SaveSound", {3008}},
                       {"RecordSound", {3001}}});
    // The refused 101 must not be stored or clamped into some other state; the sound still has the
    // volume it was loaded with.
    EXPECT_EQ(GetSoundVolume(7), 100);
    EXPECT_EQ(SoundExists(8), 0);
    // A backwards loop range is looped from its lower end.
    LoopSoundRange(7, 100, 10);
    EXPECT_EQ(LastRuntimeError(), 0);
    EXPECT_EQ(SoundIsLooping(7), 1);
    // t.wav is still on disk from MakeTestSound, so the load can fail only because 7 is in use.
    LoadSound("t.wav", 7);
    EXPECT_EQ(LastRuntimeError(), 3003);
    // A recording into a number in use takes it.
    RecordSoundFor(7, 10);
    EXPECT_EQ(SoundExists(7), 0);
    StopRecordingSound();
    // Covers the numbers the test could have filled, from the clone target 1 up to 8. The check
    // comes first because deleting a sound that is not there records 3004.
    for (int n = 1; n <= 8; ++n)
        if (SoundExists(n)) DeleteSound(n);
}

}  // namespace
}  // namespace korvo::sound
