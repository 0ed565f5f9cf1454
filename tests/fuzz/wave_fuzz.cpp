// libFuzzer entry point for the WAV reader: the RIFF format and chunk parser over outside bytes,
// then, for what it accepts in a coded format, the conversion to 16-bit PCM that loading a sound
// runs. Declared in cmake/KorvoFuzz.cmake.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/audio/audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvo::audio;
    MemorySource source(data, size);
    WaveFormat format;
    ReadWaveFormat(source, &format);
    WaveLayout layout;
    if (ParseWave(source, &layout) != HrOk) return 0;
    // ParseWave has checked the data chunk against the bytes there are, so this is bounded.
    std::vector<uint8_t> bytes(layout.dataSize);
    if (!bytes.empty() && !source.ReadAt(layout.dataOffset, bytes.data(), bytes.size())) return 0;
    if (layout.format.formatTag != 1) {
        WaveFormat pcm;
        ConvertToPcm(bytes.data(), uint32_t(bytes.size()), layout.format, &pcm);
    }
    return 0;
}
