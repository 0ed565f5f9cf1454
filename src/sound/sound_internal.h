// The sound module's records and classes: the sound system over the audio device, sounds as sets
// of buffers, the WAV source, the record manager and the module state. Private to src/sound
// (and its tests).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/core_data.h"
#include "core/keyed_list.h"
#include "platform/audio/audio.h"
#include "platform/os/event.h"

namespace korvo::sound {

using audio::HResult;

// ---- WAV source ----------------------------------------------------------------------------
// A named WAV resource of the program. The program has none; embedders and tests add some.
struct WaveResource {
    std::string name;
    std::string type;  // "WAVE" or "WAV"
    std::vector<uint8_t> bytes;
};
std::vector<WaveResource>& WaveResourceTable();

// Reads (or writes) RIFF WAVE data from a file, a resource or memory.
class CWaveFileIO {
  public:
    CWaveFileIO() = default;
    ~CWaveFileIO();
    CWaveFileIO(const CWaveFileIO&) = delete;
    CWaveFileIO& operator=(const CWaveFileIO&) = delete;

    // mode 1 reads: the file, else a "WAVE" or "WAV" resource of that name; success with no
    // format when neither exists. Any other mode writes the file with the format's header.
    HResult Open(const std::string& name, const audio::WaveFormat* format, int mode);
    HResult OpenFromMemory(const uint8_t* data, uint32_t size, const audio::WaveFormat& format, int mode);
    HResult ReadFormat();
    HResult ResetToData();
    HResult Read(uint8_t* destination, uint32_t count, uint32_t* read);
    HResult Write(uint32_t count, const uint8_t* source, uint32_t* written);
    HResult WriteHeader(const audio::WaveFormat& format);
    HResult Close();

    std::optional<audio::WaveFormat> format;
    uint32_t dataSize = 0;
    int mode = 1;
    bool fromMemory = false;
    // Memory data: a caller's bytes, or the PCM that a conversion made (owned) until the sound
    // is filled.
    const uint8_t* memoryData = nullptr;
    uint32_t memorySize = 0;
    uint32_t memoryCursor = 0;
    std::vector<uint8_t> ownedMemory;
    void SetOwnedMemory(std::vector<uint8_t> bytes);
    void FreeMemoryData();

  private:
    std::unique_ptr<audio::ByteSource> source;  // file or resource copy, while open for reading
    std::vector<uint8_t> resourceCopy;
    uint64_t dataOffset = 0;
    uint32_t dataLeft = 0;
    bool dataFound = false;
    int fd = -1;  // while open for writing
    uint64_t riffStart = 0, factValue = 0, dataStart = 0;
};

// ---- Sounds --------------------------------------------------------------------------------
class CSound {
  public:
    // An empty sound: count 1, no buffers.
    CSound();
    // A sound over the buffers; `fill` places the source's bytes into buffer 0. Duplicates
    // share their source's memory and are not filled.
    CSound(std::vector<std::shared_ptr<audio::Buffer>> buffers, uint32_t bytes,
           std::shared_ptr<CWaveFileIO> waveSource, bool fill = true);
    virtual ~CSound() = default;

    audio::Buffer* GetBuffer(uint32_t i) const;
    HResult Get3DBuffer(uint32_t i, std::shared_ptr<audio::Buffer>* out) const;
    HResult Stop();
    HResult Reset();
    bool IsPlaying() const;
    // HrFalse when the buffer was not lost; HrOk with *restored set after a restore.
    HResult RestoreBuffer(audio::Buffer* buffer, bool* restored);
    audio::Buffer* GetFreeBuffer();
    HResult FillBuffer(audio::Buffer* buffer, bool repeat);
    HResult Play(uint32_t priority, uint32_t flags);

    std::vector<std::shared_ptr<audio::Buffer>> buffers;
    // The bytes last placed into buffer 0, shared with duplicates.
    std::shared_ptr<const std::vector<uint8_t>> sampleCopy;
    uint32_t bufferBytes = 0;
    // Shared by a sound and its duplicates: it lives as long as any of them.
    std::shared_ptr<CWaveFileIO> waveSource;
    uint32_t bufferCount = 1;
    bool sharesWaveSource = false;
};

// A sound filled piecewise from its file while it plays: buffer 0 holds a ring of segments of
// `notifySize` bytes, and each RefillNext writes the next one.
class CStreamingSound : public CSound {
  public:
    CStreamingSound(std::shared_ptr<audio::Buffer> buffer, uint32_t bytes,
                    std::shared_ptr<CWaveFileIO> waveSource, uint32_t notifySize);
    // Writes the next segment (from the file, again from its start when looped, else silence)
    // and stops the buffer once all of the data has been played.
    HResult RefillNext(bool looped);
    HResult ResetStream();

    uint32_t lastPlayCursor = 0;
    uint32_t bytesPlayed = 0;
    uint32_t notifySize = 0;
    uint32_t nextWriteOffset = 0;
    uint32_t fillingSilence = 0;
};

class CSoundSystem {
  public:
    HResult Initialize(void* window, uint32_t cooperativeLevel, int channels, int rate, int bits);
    HResult SetPrimaryBufferFormat(int channels, int rate, int bits);
    HResult GetListener(std::shared_ptr<audio::Listener>* out);
    // The 3-D algorithm is always the device's default.
    HResult CreateSound(std::unique_ptr<CSound>* out, const std::string& fileName, uint32_t flags,
                        uint32_t count);
    HResult CreateSoundFromMemory(std::unique_ptr<CSound>* out, const uint8_t* data, uint32_t size,
                                  const audio::WaveFormat& format, uint32_t flags, uint32_t count);
    // One buffer of notifyCount x notifySize bytes that sets `event` each time its play cursor
    // passes the last byte of a segment: the caller waits for it and then calls RefillNext.
    HResult CreateStreamingSound(std::unique_ptr<CStreamingSound>* out, const std::string& fileName,
                                 uint32_t flags, uint32_t notifyCount, uint32_t notifySize,
                                 const std::shared_ptr<os::AutoResetEvent>& event);
    std::unique_ptr<CSound> DuplicateSound(const CSound& source);
    bool Initialised() const { return initialised; }
    audio::Device* Device() const { return directSound.get(); }

  private:
    std::unique_ptr<audio::Device> directSound;
    bool initialised = false;
};

// ---- Records -------------------------------------------------------------------------------
constexpr uint32_t NoLoopPoint = 0xFFFFFFFFu;

struct SoundRecord {
    std::unique_ptr<CSound> sound;
    std::shared_ptr<audio::Buffer> buffer3D;
    uint8_t is3D = 0;
    uint8_t playing = 0;
    uint8_t looping = 0;
    uint8_t paused = 0;
    int32_t volume = 0;
    uint8_t recorded = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    float position[3] = {};
    float committedPosition[3] = {};
    // Every field but the sound and its 3-D interface.
    SoundRecord CopyFields() const;
};

class CSoundManager {
  public:
    CSoundManager() = default;
    ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;
    // Adds a new record holding `fields` under the number.
    void Add(int32_t number, SoundRecord fields);
    SoundRecord* Find(int32_t number) const;
    // Destroys the record and removes the number.
    void Remove(int32_t number);
    void RemoveAll();
    const KeyedList& Sounds() const { return sounds; }

  private:
    KeyedList unused;  // constructed and destroyed with the manager, never holds entries
    KeyedList sounds;
};

// ---- Module state --------------------------------------------------------------------------
struct SoundModule {
    void* window = nullptr;
    std::unique_ptr<CSoundSystem> system;
    std::shared_ptr<audio::Listener> listener;
    float listenerPosition[3] = {};
    float listenerAngles[3] = {};
    uint32_t commitCounter = 0;
    CoreData* core = nullptr;
    std::unique_ptr<audio::CaptureStream> recording;
    int32_t recordingNumber = 0;
    size_t recordingMaxBytes = 0;
    CSoundManager manager;
};
SoundModule& Module();
// True once the sound system is up: the commands do nothing before.
inline bool Ready() { return Module().system && Module().system->Initialised(); }

constexpr int32_t MaxSoundNumber = 22000000;
// The format recordings are made in.
audio::WaveFormat RecordingFormat();
// The module's temporary folder ("krvdata" inside the private temporary folder); empty when it
// cannot be made.
std::string TemporaryFolder();
// The sound load shared by the load commands and recording; true when the sound was made.
bool LoadSoundInto(const char* fileName, int32_t number, bool is3D);
// True when the number is in range and holds a sound; records 3001 or 3004 otherwise.
SoundRecord* CheckSound(int32_t number);

}  // namespace korvo::sound
