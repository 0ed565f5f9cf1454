// Helpers for the media and music tests: a Standard MIDI File written by hand, music files in
// the encodings libsndfile writes, and measurements of what the music device played.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/audio_test_util.h"

namespace korvo::media::test {

// One note (middle C, piano, channel 0) from tick 0 to `noteTicks`, the track ending at
// `endTicks`; 480 ticks per beat at 120 beats a minute, so 960 ticks are one second.
inline std::vector<uint8_t> MakeMidi(uint32_t noteTicks = 480, uint32_t endTicks = 960) {
    auto varLen = [](std::vector<uint8_t>& out, uint32_t v) {
        uint8_t bytes[4];
        int n = 0;
        bytes[n++] = v & 0x7F;
        while (v >>= 7) bytes[n++] = uint8_t(0x80 | (v & 0x7F));
        while (n) out.push_back(bytes[--n]);
    };
    std::vector<uint8_t> track;
    varLen(track, 0);
    track.insert(track.end(), {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // tempo 500000 us a beat
    varLen(track, 0);
    track.insert(track.end(), {0xC0, 0x00});  // program 0
    varLen(track, 0);
    track.insert(track.end(), {0x90, 60, 100});
    varLen(track, noteTicks);
    track.insert(track.end(), {0x80, 60, 0});
    varLen(track, endTicks - noteTicks);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const uint32_t n = uint32_t(track.size());
    file.insert(file.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// A stereo 440 Hz tone of `seconds` in a libsndfile container and encoding.
inline bool WriteToneFile(const std::string& path, double seconds, int format, int rate = 44100) {
    const uint32_t frames = uint32_t(std::lround(seconds * rate));
    return audio::test::WriteEncodedWav(path, format & SF_FORMAT_SUBMASK,
                                        audio::test::Sine16(440, rate, frames, 0.5, 2), rate, 2,
                                        format & SF_FORMAT_TYPEMASK);
}

inline bool WriteOgg(const std::string& path, double seconds) {
    return WriteToneFile(path, seconds, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
}

// Frames of 16-bit stereo output up to the last one louder than `threshold`.
inline size_t AudibleFrames(const std::vector<float>& stereo, float threshold = 0.01f) {
    for (size_t i = stereo.size(); i-- > 0;)
        if (std::fabs(stereo[i]) > threshold) return i / 2 + 1;
    return 0;
}

}  // namespace korvo::media::test
