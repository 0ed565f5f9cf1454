// The music decoders: sampled sound through libsndfile, MIDI through FluidSynth with a General
// MIDI soundfont found at run time, and the structural check of MIDI files.
#include <fluidsynth.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/media/media.h"
#include "platform/media/media_internal.h"
#include "platform/os/os.h"

namespace korvo::media {
namespace {

// ---- libsndfile ----------------------------------------------------------------------------

constexpr int MaxFileChannels = 64;

class SoundFileSource : public audio::StreamSource {
  public:
    SoundFileSource(SNDFILE* file, const SF_INFO& info) : file(file), info(info) {}
    ~SoundFileSource() override { sf_close(file); }
    uint16_t Channels() const override { return uint16_t(std::min(info.channels, 2)); }
    uint32_t Rate() const override { return uint32_t(info.samplerate); }

    // Every encoding is read as floats at full scale +-1.0 and turned into 16 bits as the sound
    // loader does, so each file plays at the level it was written at.
    uint32_t Read(int16_t* out, uint32_t frames) override {
        const int fileChannels = info.channels;
        const int outChannels = Channels();
        uint32_t done = 0;
        while (done < frames && !finished) {
            const uint32_t want = std::min<uint32_t>(frames - done, 4096);
            scratch.resize(size_t(want) * fileChannels);
            sf_count_t got = sf_readf_float(file, scratch.data(), want);
            if (got <= 0) {
                finished = true;
                break;
            }
            int16_t* at = out + size_t(done) * outChannels;
            if (fileChannels == outChannels) {
                audio::FloatToPcm16(scratch.data(), at, size_t(got) * outChannels);
            } else {
                // More than two channels: the first two are kept.
                for (sf_count_t i = 0; i < got; ++i)
                    audio::FloatToPcm16(scratch.data() + size_t(i) * fileChannels, at + size_t(i) * 2, 2);
            }
            done += uint32_t(got);
            if (got < sf_count_t(want)) finished = true;
        }
        return done;
    }

    bool Rewind() override {
        if (sf_seek(file, 0, SEEK_SET) < 0) return false;
        finished = false;
        return true;
    }

  private:
    SNDFILE* file;
    SF_INFO info;
    bool finished = false;  // a short read: the end, or data that stopped decoding
    std::vector<float> scratch;
};

// ---- MIDI file structure -------------------------------------------------------------------

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// A variable-length quantity of at most four bytes inside [p, end).
bool ReadVarLen(const uint8_t*& p, const uint8_t* end, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (p >= end) return false;
        const uint8_t b = *p++;
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

bool IsWellFormedTrack(const uint8_t* p, const uint8_t* end) {
    uint8_t running = 0;
    while (p < end) {
        uint32_t delta;
        if (!ReadVarLen(p, end, &delta)) return false;
        if (p >= end) return false;
        uint8_t status = *p;
        if (status & 0x80) {
            ++p;
        } else {
            if (!running) return false;  // data without a status to run on
            status = running;
        }
        if (status < 0xF0) {
            running = status;
            const int dataBytes = (status & 0xE0) == 0xC0 ? 1 : 2;  // program change, pressure
            for (int i = 0; i < dataBytes; ++i) {
                if (p >= end || (*p & 0x80)) return false;
                ++p;
            }
            continue;
        }
        running = 0;
        if (status == 0xFF) {
            if (p >= end) return false;
            const uint8_t type = *p++;
            uint32_t length;
            if (!ReadVarLen(p, end, &length) || length > size_t(end - p)) return false;
            p += length;
            if (type == 0x2F) return true;  // end of track: whatever follows is never read
        } else if (status == 0xF0 || status == 0xF7) {
            uint32_t length;
            if (!ReadVarLen(p, end, &length) || length > size_t(end - p)) return false;
            p += length;
        } else {
            return false;  // system common and real-time messages have no place in a file
        }
    }
    return true;
}

// ---- FluidSynth ----------------------------------------------------------------------------

void QuietFluidSynth() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Information and warnings (missing presets, unknown controllers) are not errors of
        // the program; FluidSynth's errors still reach standard error.
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    });
}

std::mutex searchMutex;
std::vector<std::string> searchOverride;
bool searchOverridden = false;

std::vector<std::string> DefaultSoundFonts() {
    std::vector<std::string> list;
    if (fluid_settings_t* s = new_fluid_settings()) {
        char* def = nullptr;
        if (fluid_settings_dupstr(s, "synth.default-soundfont", &def) == FLUID_OK && def && *def)
            list.emplace_back(def);
        fluid_free(def);
        delete_fluid_settings(s);
    }
    for (const char* p : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
                          "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/soundfonts/default.sf2",
                          "/usr/share/soundfonts/FluidR3_GM.sf2"})
        list.emplace_back(p);
    return list;
}

// FluidSynth renders in blocks of this many frames; the player's end is checked between them.
constexpr uint32_t FluidBlock = 64;

class MidiSource : public audio::StreamSource {
  public:
    ~MidiSource() override {
        if (player) delete_fluid_player(player);
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }

    bool Open(std::vector<uint8_t> bytes, const std::string& soundFont) {
        data = std::move(bytes);
        settings = new_fluid_settings();
        if (!settings) return false;
        fluid_settings_setnum(settings, "synth.sample-rate", double(MusicRate));
        fluid_settings_setint(settings, "synth.cpu-cores", 1);
        fluid_settings_setstr(settings, "player.timing-source", "sample");
        synth = new_fluid_synth(settings);
        if (!synth) return false;
        if (fluid_synth_sfload(synth, soundFont.c_str(), 1) == FLUID_FAILED) return false;
        return StartPlayer();
    }

    uint16_t Channels() const override { return 2; }
    uint32_t Rate() const override { return MusicRate; }

    uint32_t Read(int16_t* out, uint32_t frames) override {
        uint32_t done = 0;
        while (done < frames) {
            if (!player || AtEnd()) break;
            const uint32_t n = std::min(frames - done, FluidBlock);
            int16_t* at = out + size_t(done) * 2;
            if (fluid_synth_write_s16(synth, int(n), at, 0, 2, at, 1, 2) != FLUID_OK) break;
            done += n;
        }
        return done;
    }

    bool Rewind() override {
        fluid_synth_system_reset(synth);
        return StartPlayer();
    }

  private:
    // The file ends with its longest track. FluidSynth's player only reports itself done a
    // couple of seconds later, letting notes die away, which is not the file's length.
    bool AtEnd() {
        if (fluid_player_get_status(player) == FLUID_PLAYER_DONE) return true;
        const int total = fluid_player_get_total_ticks(player);  // 0 until the file is parsed
        return total > 0 && fluid_player_get_current_tick(player) >= total;
    }

    // A fresh player from the start of the file: the simplest way back to tick 0 whatever
    // state the old one was in (playing, or done).
    bool StartPlayer() {
        if (player) delete_fluid_player(player);
        player = new_fluid_player(synth);
        if (!player) return false;
        if (fluid_player_add_mem(player, data.data(), data.size()) != FLUID_OK) return false;
        return fluid_player_play(player) == FLUID_OK;
    }

    std::vector<uint8_t> data;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;
};

}  // namespace

std::unique_ptr<audio::StreamSource> OpenSoundFileSource(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return nullptr;
    if (info.channels < 1 || info.channels > MaxFileChannels || info.samplerate < int(audio::FrequencyMin) ||
        info.samplerate > int(audio::FrequencyMax) || info.frames < 0) {
        sf_close(file);
        return nullptr;
    }
    return std::make_unique<SoundFileSource>(file, info);
}

bool IsWellFormedMidi(const uint8_t* data, size_t size) {
    if (!data || size < 14 || std::memcmp(data, "MThd", 4) != 0) return false;
    const uint32_t headerLength = Be32(data + 4);
    if (headerLength < 6 || headerLength > size - 8) return false;
    const uint16_t format = Be16(data + 8);
    const uint16_t tracks = Be16(data + 10);
    const uint16_t division = Be16(data + 12);
    if (format > 2 || tracks == 0 || division == 0) return false;
    size_t pos = 8 + size_t(headerLength);
    uint32_t found = 0;
    while (found < tracks) {
        if (size - pos < 8) return false;  // a track the header promises is missing
        const uint32_t length = Be32(data + pos + 4);
        if (length > size - pos - 8) return false;
        const uint8_t* body = data + pos + 8;
        if (std::memcmp(data + pos, "MTrk", 4) == 0) {
            if (!IsWellFormedTrack(body, body + length)) return false;
            ++found;
        }
        pos += 8 + size_t(length);
    }
    return true;
}

std::unique_ptr<audio::StreamSource> OpenMidiSource(const std::string& path) {
    QuietFluidSynth();
    auto bytes = os::ReadWholeFile(path);
    if (!bytes || !IsWellFormedMidi(bytes->data(), bytes->size())) return nullptr;
    const std::string soundFont = FindSoundFont();
    if (soundFont.empty()) return nullptr;
    auto source = std::make_unique<MidiSource>();
    if (!source->Open(std::move(*bytes), soundFont)) return nullptr;
    return source;
}

void SetSoundFontSearchPath(std::vector<std::string> paths) {
    std::lock_guard lock(searchMutex);
    searchOverridden = !paths.empty();
    searchOverride = std::move(paths);
}

std::string FindSoundFont() {
    std::vector<std::string> list;
    {
        std::lock_guard lock(searchMutex);
        if (searchOverridden) list = searchOverride;
    }
    if (list.empty()) list = DefaultSoundFonts();
    for (const std::string& p : list)
        if (os::FileExists(p)) return p;
    return {};
}

}  // namespace korvo::media
