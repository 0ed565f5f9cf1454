// Streamed playback over a looping ring buffer, refilled on the main thread.
#include "platform/audio/stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace korvo::audio {
namespace {

// Frames just behind the play cursor that are never rewritten: the resampler reads a few
// frames on either side of the cursor, so what it is about to hear must not change under it.
constexpr uint32_t GuardFrames = 512;

}  // namespace

Stream::~Stream() {
    if (buffer) buffer->Stop();
}

HResult Stream::Create(Device& device, std::unique_ptr<StreamSource> source, uint32_t ringMs,
                       std::unique_ptr<Stream>* out) {
    if (!out) return HrInvalidArg;
    out->reset();
    if (!source) return HrInvalidArg;
    const uint16_t channels = source->Channels();
    const uint32_t rate = source->Rate();
    if (channels < 1 || channels > 2 || rate < FrequencyMin || rate > FrequencyMax) return HrBadFormat;
    std::unique_ptr<Stream> s(new Stream());
    s->source = std::move(source);
    s->blockAlign = channels * 2u;
    s->ringFrames = std::max<uint32_t>(uint32_t(uint64_t(rate) * ringMs / 1000), 4 * GuardFrames);
    BufferDesc desc;
    desc.flags = CapsCtrlVolume | CapsCtrlFrequency | CapsGetCurrentPosition2;
    desc.bytes = s->ringFrames * s->blockAlign;
    desc.format = WaveFormat::Pcm(channels, rate, 16);
    HResult hr = device.CreateBuffer(desc, &s->buffer);
    if (Failed(hr)) return hr;
    s->Refill();
    *out = std::move(s);
    return HrOk;
}

HResult Stream::Play() {
    playing = true;
    if (ended) return HrOk;
    return buffer->Play(0, 0, PlayLooping);
}

HResult Stream::Pause() {
    playing = false;
    HResult hr = buffer->Stop();
    Advance();
    return hr;
}

HResult Stream::Rewind() {
    buffer->Stop();
    if (!source->Rewind()) {
        playing = false;
        return HrFail;
    }
    written = played = 0;
    endFrame = UINT64_MAX;
    sourceDone = false;
    ended = false;
    buffer->SetCurrentPosition(0);
    lastCursor = 0;
    Refill();
    return playing ? buffer->Play(0, 0, PlayLooping) : HrOk;
}

void Stream::Service() {
    if (!playing || ended) return;
    Advance();
    if (played >= endFrame) {
        ended = true;
        buffer->Stop();
        return;
    }
    Refill();
}

uint64_t Stream::Position() const { return std::min(played, endFrame); }

HResult Stream::SetVolume(int32_t volume) { return buffer->SetVolume(volume); }

HResult Stream::SetRate(double rate) {
    if (!(rate > 0) || !std::isfinite(rate)) return HrInvalidArg;
    const double hz = std::round(rate * source->Rate());
    if (hz < FrequencyMin || hz > FrequencyMax) return HrInvalidArg;
    return buffer->SetFrequency(uint32_t(hz));
}

// The cursor only moves forward around the ring; a gap between two calls longer than the ring
// would lose whole laps, which the ring's length is chosen to make unlikely.
void Stream::Advance() {
    uint32_t cursorBytes = 0;
    buffer->GetCurrentPosition(&cursorBytes, nullptr);
    const uint32_t cursor = cursorBytes / blockAlign;
    played += (cursor + ringFrames - lastCursor) % ringFrames;
    lastCursor = cursor;
}

void Stream::Refill() {
    const uint64_t target = played + ringFrames - GuardFrames;
    std::vector<int16_t> scratch;
    while (written < target) {
        const uint32_t offset = uint32_t(written % ringFrames);
        const uint32_t frames = uint32_t(std::min<uint64_t>(target - written, ringFrames - offset));
        scratch.assign(size_t(frames) * (blockAlign / 2), 0);
        uint32_t got = 0;
        if (!sourceDone) {
            got = std::min(source->Read(scratch.data(), frames), frames);
            if (got < frames) {
                sourceDone = true;
                endFrame = written + got;
                std::fill(scratch.begin() + size_t(got) * (blockAlign / 2), scratch.end(), int16_t(0));
            }
        }
        BufferLock lock;
        if (Failed(buffer->Lock(offset * blockAlign, frames * blockAlign, &lock))) return;
        std::memcpy(lock.Data(), scratch.data(), size_t(frames) * blockAlign);
        lock.Unlock();
        written += frames;
    }
}

}  // namespace korvo::audio
