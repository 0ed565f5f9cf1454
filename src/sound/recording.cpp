// Recording from the default input into a numbered sound, saving a recording, and the exchange
// of sample data with memory blocks. The recordings and the exchange file live in "krvdata"
// inside the private temporary folder and are opened without following links.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "platform/os/os.h"
#include "sound/sound.h"
#include "sound/sound_internal.h"

namespace korvo::sound {

using namespace audio;

namespace {

// Ten minutes is 600000 ms, which at the 44100 bytes per second of 16-bit mono at 22050 Hz comes
// to 26460000 bytes.
constexpr uint32_t MaxRecordingMs = 10 * 60 * 1000;  // what one recording keeps at most

// The name depends only on the sound number, so SaveSound can find the file that
// StopRecordingSound wrote. An empty result means there is no usable folder, and callers must test
// for it.
std::string RecordingFile(int32_t number) {
    std::string folder = TemporaryFolder();
    if (folder.empty()) return {};
    return folder + "/tempfile" + std::to_string(number) + ".wav";
}

// The whole source is read into memory before the target is written, so a source that can't be
// opened or read leaves the target untouched. An empty source skips the read and goes on to the
// write with zero bytes.
bool CopyFile(const std::string& from, const std::string& to) {
    FileSource src(from);
    if (!src.Ok()) return false;
    std::vector<uint8_t> bytes(src.Size());
    if (!bytes.empty() && !src.ReadAt(0, bytes.data(), bytes.size())) return false;
    return os::WriteWholeFile(to, bytes.data(), bytes.size());
}

}  // namespace

WaveFormat RecordingFormat() { return WaveFormat::Pcm(1, 22050, 16); }

std::string TemporaryFolder() {
    const std::string& base = os::PrivateTempFolder();
    if (base.empty()) return {};
    std::string folder = base + "/krvdata";
    // A folder left by an earlier call is fine, but EEXIST also comes back when the name belongs
    // to a file or a link. The lstat below settles that: it doesn't follow links, so only a real
    // directory passes.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return folder;
}

void RecordSound(int sound) { RecordSoundFor(sound, 5000); }

void RecordSoundFor(int sound, int milliseconds) {
    if (!Ready()) return;
    if (sound < 1 || sound > MaxSoundNumber) {
        RecordRuntimeError(3001);
        return;
    }
    SoundModule& m = Module();
    // StopRecordingSound takes no number and relies on this one.
    m.recordingNumber = sound;
    // The old sound goes before the capture is opened, so it is gone even when no recording
    // starts.
    if (m.manager.Find(sound)) m.manager.Remove(sound);
    // A second recording before the first was stopped replaces it.
    m.recording.reset();
    const WaveFormat f = RecordingFormat();
    // The unsigned cast turns a negative length into a huge one, which the cap then cuts: -1
    // becomes 4294967295 and ends as 600000 ms.
    const uint64_t ms = std::min<uint64_t>(uint32_t(milliseconds), MaxRecordingMs);
    // The product needs 64 bits, since 600000 x 44100 overflows 32. Dividing and multiplying by
    // blockAlign rounds down to whole frames: 30 ms gives 1323 bytes, kept as 1322.
    m.recordingMaxBytes = size_t(ms * f.avgBytesPerSec / 1000) / f.blockAlign * f.blockAlign;
    m.recording = OpenCapture(f, m.recordingMaxBytes);
    // A capture that fails to start is dropped, so a later stop finds none and returns.
    if (m.recording && !m.recording->Start()) m.recording.reset();
}

void StopRecordingSound() {
    if (!Ready()) return;
    SoundModule& m = Module();
    if (!m.recording) return;
    m.recording->Stop();
    std::vector<uint8_t> samples;
    m.recording->Drain(samples);
    // The limit is a whole number of frames, so the cut never splits a sample.
    if (samples.size() > m.recordingMaxBytes) samples.resize(m.recordingMaxBytes);
    const std::string file = RecordingFile(m.recordingNumber);
    if (file.empty() ||
        !WriteWaveFile(file, RecordingFormat(), samples.data(), static_cast<uint32_t>(samples.size()))) {
        m.recording.reset();
        return;
    }
    // Another sound may have been loaded under the number since recording began. It is removed
    // only once the file is written, so a failed write leaves it in place.
    if (m.manager.Find(m.recordingNumber)) m.manager.Remove(m.recordingNumber);
    if (FileSource(file).Ok() && LoadSoundInto(file.c_str(), m.recordingNumber, false)) {
        if (SoundRecord* r = m.manager.Find(m.recordingNumber)) r->recorded = 1;
    }
    m.recording.reset();
}

void SaveSound(const char* fileName, int sound) {
    if (!Ready()) return;
    SoundRecord* r = CheckSound(sound);
    if (!r) return;
    if (r->recorded) {
        const std::string file = RecordingFile(sound);
        // With its file gone, the sound stops counting as a recording, and this call and later
        // ones record 3008.
        if (file.empty() || !FileSource(file).Ok()) {
            r->recorded = 0;
        } else {
            if (fileName && *fileName) CopyFile(file, os::ResolvePath(fileName));
            return;
        }
    }
    RecordRuntimeError(3008);
}

void GetSoundData(int sound, int* bitsPerSecond, int* samplesPerSecond, int* seconds, uint8_t** data,
                  uint32_t* bytes, int mode, WaveFormatEx* format) {
    if (mode != 1) {
        if (data) {
            std::free(*data);
            *data = nullptr;
        }
        return;
    }
    SoundRecord* r = Module().manager.Find(sound);
    if (!r || !r->sound || !r->sound->waveSource || !r->sound->waveSource->format) return;
    const WaveFormat& f = *r->sound->waveSource->format;
    // Formats that would divide by zero give nothing.
    if (f.avgBytesPerSec == 0 || f.blockAlign == 0) return;
    const CSound& s = *r->sound;
    if (format) {
        *format = WaveFormatEx{f.formatTag,
                               f.channels,
                               f.samplesPerSec,
                               f.avgBytesPerSec,
                               f.blockAlign,
                               f.bitsPerSample,
                               static_cast<uint16_t>(f.extra.size())};
    }
    if (bitsPerSecond) *bitsPerSecond = int(f.avgBytesPerSec * 8);
    // Frames per second: the average rate over the whole block (all channels), not one sample.
    if (samplesPerSecond) *samplesPerSecond = int(f.avgBytesPerSec / f.blockAlign);
    // Whole seconds, rounded down: 100000 bytes at 44100 per second gives 2.
    if (seconds) *seconds = int(s.bufferBytes / f.avgBytesPerSec);
    if (data) {
        // The caller owns this block and gives it back through a call with another mode. Zeroed
        // memory covers whatever the sample copy doesn't fill, and the one-byte minimum keeps an
        // empty sound from asking for zero bytes.
        auto* block = static_cast<uint8_t*>(std::calloc(s.bufferBytes ? s.bufferBytes : 1, 1));
        if (!block) return;
        if (s.sampleCopy)
            std::memcpy(block, s.sampleCopy->data(), std::min<size_t>(s.sampleCopy->size(), s.bufferBytes));
        *data = block;
    }
    if (bytes) *bytes = s.bufferBytes;
}

bool SetSoundData(int sound, int, int, int, const void* data, uint32_t bytes, WaveFormatEx format) {
    SoundModule& m = Module();
    // The new sound is built first: a format or samples that cannot be made leave the sound under
    // the number as it was.
    if (format.channels == 0 || format.samplesPerSec == 0 || format.avgBytesPerSec == 0 ||
        format.blockAlign == 0 || (bytes > 0 && !data))
        return false;
    WaveFormat f;
    f.formatTag = format.formatTag;
    f.channels = format.channels;
    f.samplesPerSec = format.samplesPerSec;
    f.avgBytesPerSec = format.avgBytesPerSec;
    f.blockAlign = format.blockAlign;
    f.bitsPerSample = format.bitsPerSample;
    const std::string folder = TemporaryFolder();
    const std::string file = folder.empty() ? std::string() : folder + "/tempfile.wav";
    std::unique_ptr<CSound> created;
    // Starting from failure means that a missing folder, a failed write or an absent sound system
    // all end in the false return below.
    HResult hr = HrFail;
    if (!file.empty()) {
        unlink(file.c_str());
        if (WriteWaveFile(file, f, data, bytes) && m.system)
            hr = m.system->CreateSound(&created, file, CapsCtrlPan | CapsCtrlFrequency | CapsCtrlVolume, 1);
        unlink(file.c_str());
    }
    if (Failed(hr) || !created) return false;
    if (m.manager.Find(sound)) m.manager.Remove(sound);
    m.manager.Add(sound, SoundRecord{});
    // The record is added empty and looked up again, so that the volume and the sound are set on
    // the one the manager holds.
    SoundRecord* r = m.manager.Find(sound);
    if (!r) return false;
    r->volume = 100;
    r->sound = std::move(created);
    return true;
}

}  // namespace korvo::sound
