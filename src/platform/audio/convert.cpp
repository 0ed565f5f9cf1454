// Compressed, float and wide integer WAV data to 16-bit PCM through libsndfile: the data is
// framed as an in-memory WAV file with its own format and decoded whole.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/audio/audio.h"

namespace korvo::audio {
namespace {

constexpr uint64_t MaxPcmBytes = uint64_t(256) << 20;
constexpr int ChunkSamples = 8192;

struct MemoryFile {
    const uint8_t* data;
    sf_count_t size;
    sf_count_t pos;
};

sf_count_t VLength(void* u) { return static_cast<MemoryFile*>(u)->size; }
sf_count_t VSeek(sf_count_t offset, int whence, void* u) {
    auto* m = static_cast<MemoryFile*>(u);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->size;
    sf_count_t p = base + offset;
    if (p < 0 || p > m->size) return -1;
    m->pos = p;
    return p;
}
sf_count_t VRead(void* dst, sf_count_t count, void* u) {
    auto* m = static_cast<MemoryFile*>(u);
    sf_count_t n = std::min(count, m->size - m->pos);
    if (n <= 0) return 0;
    std::memcpy(dst, m->data + m->pos, size_t(n));
    m->pos += n;
    return n;
}
sf_count_t VWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t VTell(void* u) { return static_cast<MemoryFile*>(u)->pos; }

void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

std::vector<uint8_t> Frame(const void* data, uint32_t size, const WaveFormat& f) {
    std::vector<uint8_t> v;
    const uint32_t fmtSize = 18 + uint32_t(f.extra.size());
    v.reserve(44 + fmtSize + size);
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    Put32(v, 4 + 8 + fmtSize + (fmtSize & 1) + 8 + size);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(v, fmtSize);
    Put16(v, f.formatTag);
    Put16(v, f.channels);
    Put32(v, f.samplesPerSec);
    Put32(v, f.avgBytesPerSec);
    Put16(v, f.blockAlign);
    Put16(v, f.bitsPerSample);
    Put16(v, static_cast<uint16_t>(f.extra.size()));
    v.insert(v.end(), f.extra.begin(), f.extra.end());
    if (fmtSize & 1) v.push_back(0);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    Put32(v, size);
    v.insert(v.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return v;
}

// The conversion names its failure on standard error, where the engine's diagnostics go.
std::nullopt_t Fail(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    return std::nullopt;
}

struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

}  // namespace

void FloatToPcm16(const float* in, int16_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const float v = in[i] * 32768.0f;
        // NaN fails both comparisons and becomes silence.
        out[i] = v >= 32767.0f    ? int16_t(32767)
                 : v <= -32768.0f ? int16_t(-32768)
                 : v == v         ? int16_t(std::lrint(v))
                                  : int16_t(0);
    }
}

std::optional<std::vector<uint8_t>> ConvertToPcm(const void* data, uint32_t size, const WaveFormat& src,
                                                 WaveFormat* pcm) {
    if (!data || !pcm || src.extra.size() > 0xFFFF)
        return Fail("acmFormatSuggest(): At least one parameter is invalid!");
    if (src.channels == 0 || src.samplesPerSec == 0) return Fail("acmFormatSuggest() failed!");
    std::vector<uint8_t> file = Frame(data, size, src);
    MemoryFile mf{file.data(), sf_count_t(file.size()), 0};
    SF_VIRTUAL_IO io{VLength, VSeek, VRead, VWrite, VTell};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> sf(sf_open_virtual(&io, SFM_READ, &info, &mf));
    if (!sf) {
        int err = sf_error(nullptr);
        return Fail(err == SF_ERR_UNRECOGNISED_FORMAT || err == SF_ERR_UNSUPPORTED_ENCODING
                        ? "acmFormatSuggest() failed!"
                        : "acmStreamOpen() failed!");
    }
    if (info.channels <= 0 || info.channels > 0xFFFF || info.samplerate <= 0)
        return Fail("acmStreamOpen() failed!");
    WaveFormat out = WaveFormat::Pcm(static_cast<uint16_t>(info.channels), uint32_t(info.samplerate), 16);
    // Every encoding is read as floats at full scale +-1.0 (integer data normalised, float data as
    // it is stored) and scaled to 16 bits here: libsndfile's own float-to-short conversion either
    // leaves floats unscaled (-1, 0, 1) or scales each file to its own peak.
    // The decoded size is bounded by what the data can expand to, never by a declared count.
    // The frames go through a buffer of a fixed number of samples, whatever the channel count.
    std::vector<uint8_t> bytes;
    const sf_count_t framesPerRead = std::max(1, ChunkSamples / info.channels);
    std::vector<float> chunk(size_t(framesPerRead) * info.channels);
    std::vector<int16_t> pcm16(chunk.size());
    for (;;) {
        sf_count_t got = sf_readf_float(sf.get(), chunk.data(), framesPerRead);
        if (got <= 0) break;
        const size_t samples = size_t(got) * info.channels;
        if (bytes.size() + samples * 2 > MaxPcmBytes) return Fail("acmStreamSize() failed!");
        FloatToPcm16(chunk.data(), pcm16.data(), samples);
        const auto* p = reinterpret_cast<const uint8_t*>(pcm16.data());
        bytes.insert(bytes.end(), p, p + samples * 2);
    }
    if (bytes.empty()) return Fail("acmStreamConvert() failed!");
    *pcm = std::move(out);
    return bytes;
}

}  // namespace korvo::audio
