// The music commands against the table in music/music.h.
#include "music/music.h"
#include "startup/bad_calls.h"

namespace korvo::music {
namespace {

using test::BadCall;
using test::BadCalls;
using test::Gives;
using test::Scratch;

// Calls the music commands with a number that is missing, freed or out of range, then with bad
// values on a track that is there. A pass gives one number to a whole table and compares the
// recorded errors with a default code, replaced for the commands named as exceptions.
TEST_F(BadCalls, Music) {
    const BadCall uses[] = {
        KORVO_BAD_CALL(DeleteMusic, n),
        KORVO_BAD_CALL(PlayMusic, n),
        KORVO_BAD_CALL(LoopMusic, n),
        KORVO_BAD_CALL(StopMusic, n),
        KORVO_BAD_CALL(PauseMusic, n),
        KORVO_BAD_CALL(ResumeMusic, n),
        KORVO_BAD_CALL(SetMusicVolume, n, 1),
        KORVO_BAD_CALL(SetMusicSpeed, n, 1),
        KORVO_BAD_CALL(MusicIsPlaying, n),
        KORVO_BAD_CALL(MusicIsLooping, n),
        KORVO_BAD_CALL(MusicIsPaused, n),
        KORVO_BAD_CALL(GetMusicVolume, n),
        KORVO_BAD_CALL(GetMusicSpeed, n),
        KORVO_BAD_CALL(MusicExists, n),
        KORVO_BAD_CALL(LoadMusic, "none.ogg", n),
    };
    // MusicExists answers 0 for a track not there; a load of a file not there records 3502.
    const test::Exceptions missing = {{"MusicExists", {}}, {"LoadMusic", {3502}}}, outside;
    const auto none = [](int n) { return [n] { return MusicExists(n) == 0; }; };
    test::ExpectGives("missing", uses, 5, {3504}, missing, none(5));
    LoadCdMusic(1, 6);
    DeleteMusic(6);
    test::ExpectGives("freed", uses, 6, {3504}, missing, none(6));
    // The range answers before the file is looked for, so LoadMusic and MusicExists also give 3501
    // and outside stays empty.
    for (int n : {0, 22000001}) test::ExpectGives("out of range", uses, n, {3501}, outside, none(n));

    // Values out of range and numbers in use.
    LoadCdMusic(2, 7);
    const BadCall values[] = {
        KORVO_BAD_CALL(SetMusicSpeed, n, -1),
        KORVO_BAD_CALL(LoadCdMusic, 0, 8),
        KORVO_BAD_CALL(LoadCdMusic, 100, 8),

        KORVO_BAD_CALL(LoadMusic, "none.ogg", 8),
        KORVO_BAD_CALL(SetMusicVolume, n, 101),
        KORVO_BAD_CALL(PlayMusic, n),
    };
    // The empty default means no error, which is what volume 101 and PlayMusic are to give.
    test::ExpectGives("values", values, 7, {},
                      {{"SetMusicSpeed", {3506}}, {"LoadCdMusic", {3508}}, {"LoadMusic", {3502}}});
    EXPECT_EQ(MusicIsPlaying(7), 0);
    // The volume is kept as given, not cut to 100.
    EXPECT_EQ(GetMusicVolume(7), 101);
    LoadCdMusic(1, 7);
    EXPECT_EQ(LastRuntimeError(), 3503);
}

}  // namespace
}  // namespace korvo::music
