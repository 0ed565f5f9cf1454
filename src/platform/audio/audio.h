// Sound output, capture and WAV data for the engine: a software mixer with the semantics of
// hardware-style sound buffers (play, loop, cursors, volume, pan, frequency, 3-D positions and a
// listener), output through SDL2 or a null device, capture, the RIFF WAVE reader and writer and
// the conversion of compressed WAV data to PCM (libsndfile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/event.h"

namespace korvo::audio {

// ---- Result codes (the documented values of the sound-buffer interface) --------------------
using HResult = int32_t;
constexpr HResult HrOk = 0;
constexpr HResult HrFalse = 1;
constexpr HResult HrNoVirtualization = 0x0878000A;  // success: a 3-D buffer made without virtualisation
constexpr HResult HrFail = int32_t(0x80004005u);
constexpr HResult HrInvalidArg = int32_t(0x80070057u);  // also the buffers' "invalid parameter"
constexpr HResult HrOutOfMemory = int32_t(0x8007000Eu);
constexpr HResult HrNotImpl = int32_t(0x80004001u);
constexpr HResult HrUnexpected = int32_t(0x8000FFFFu);
constexpr HResult HrNotInitialized = int32_t(0x800401F0u);
constexpr HResult HrControlUnavailable = int32_t(0x8878001Eu);
constexpr HResult HrInvalidCall = int32_t(0x88780032u);
constexpr HResult HrBadFormat = int32_t(0x88780064u);
constexpr HResult HrBufferLost = int32_t(0x88780096u);
inline bool Failed(HResult r) { return r < 0; }

// ---- Buffer flags and values ---------------------------------------------------------------
enum BufferCaps : uint32_t {
    CapsPrimaryBuffer = 0x1,
    CapsStatic = 0x2,
    CapsCtrl3D = 0x10,
    CapsCtrlFrequency = 0x20,
    CapsCtrlPan = 0x40,
    CapsCtrlVolume = 0x80,
    CapsCtrlPositionNotify = 0x100,
    CapsGetCurrentPosition2 = 0x10000,
};
enum BufferStatus : uint32_t { StatusPlaying = 0x1, StatusBufferLost = 0x2, StatusLooping = 0x4 };
constexpr uint32_t PlayLooping = 0x1;
enum Apply : uint32_t { ApplyImmediate = 0, ApplyDeferred = 1 };
enum Mode3D : uint32_t { Mode3DNormal = 0, Mode3DHeadRelative = 1, Mode3DDisable = 2 };
constexpr uint32_t CooperativePriority = 2;

constexpr int32_t VolumeMin = -10000, VolumeMax = 0;  // hundredths of a decibel
constexpr int32_t PanLeft = -10000, PanRight = 10000;
constexpr uint32_t FrequencyOriginal = 0, FrequencyMin = 100, FrequencyMax = 100000;
constexpr uint32_t BufferBytesMin = 4, BufferBytesMax = 0x0FFFFFFF;

// Wave format tags.
constexpr uint16_t WaveFormatPcm = 1, WaveFormatMsAdpcm = 2, WaveFormatIeeeFloat = 3, WaveFormatALaw = 6,
                   WaveFormatMuLaw = 7, WaveFormatImaAdpcm = 0x11, WaveFormatExtensible = 0xFFFE;

// The fields of a wave format (the 18-byte header of files and memory blocks) and its extra bytes.
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> extra;  // the extra-size field is extra.size()

    static WaveFormat Pcm(uint16_t channels, uint32_t rate, uint16_t bits);
    bool operator==(const WaveFormat&) const = default;
};
// True for the formats a buffer plays: PCM, 8 or 16 bits, 1 or 2 channels, a rate in
// FrequencyMin..FrequencyMax, block align and average rate consistent with them.
bool IsPlayablePcm(const WaveFormat& format);

struct Vector3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vector3&) const = default;
};

// A 3-D buffer's parameter set.
struct Buffer3DParams {
    Vector3 position;
    Vector3 velocity;
    uint32_t insideConeAngle = 360;
    uint32_t outsideConeAngle = 360;
    Vector3 coneOrientation{0, 0, 1};
    int32_t coneOutsideVolume = 0;
    float minDistance = 1.0f;
    float maxDistance = 1.0e9f;
    uint32_t mode = Mode3DNormal;
};

// The listener's parameter set.
struct ListenerParams {
    Vector3 position;
    Vector3 velocity;
    Vector3 front{0, 0, 1};
    Vector3 top{0, 1, 0};
    float distanceFactor = 1.0f;
    float rolloffFactor = 1.0f;
    float dopplerFactor = 1.0f;
};

// A position notification of a CapsCtrlPositionNotify buffer: `event` is set when the playing
// buffer's play cursor reaches or passes byte `offset`, or, for NotifyOnStop, when it stops.
constexpr uint32_t NotifyOnStop = 0xFFFFFFFFu;
struct PositionNotify {
    uint32_t offset = 0;
    std::shared_ptr<os::AutoResetEvent> event;
};

struct BufferDesc {
    uint32_t flags = 0;
    uint32_t bytes = 0;
    WaveFormat format;
};

class MixerCore;
struct Voice;
class Buffer;

// Write access to a range of a buffer's sample memory. The bytes are a copy taken at Lock; they
// reach the buffer (and every duplicate sharing its memory) at Unlock, which the destructor does.
class BufferLock {
  public:
    BufferLock() = default;
    BufferLock(BufferLock&& other) noexcept;
    BufferLock& operator=(BufferLock&& other) noexcept;
    ~BufferLock() { Unlock(); }
    uint8_t* Data() { return staging.data(); }
    uint32_t Size() const { return static_cast<uint32_t>(staging.size()); }
    bool Locked() const { return buffer != nullptr; }
    void Unlock();

  private:
    friend class Buffer;
    Buffer* buffer = nullptr;
    uint32_t offset = 0;
    std::vector<uint8_t> staging;
};

// A secondary buffer: sample memory (shared with its duplicates) and its own cursor, status,
// volume, pan, frequency and, for CapsCtrl3D buffers, 3-D parameters.
class Buffer {
  public:
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Starts playing from the cursor (once, or looping with PlayLooping); a playing buffer only
    // takes the new looping flag.
    HResult Play(uint32_t reserved, uint32_t priority, uint32_t flags);
    // Stops, keeping the cursor.
    HResult Stop();
    HResult GetStatus(uint32_t* status) const;
    // Cursors in bytes, block aligned. The write cursor is the play cursor.
    HResult GetCurrentPosition(uint32_t* play, uint32_t* write) const;
    // Moves the cursor (rounded down to a block); HrInvalidArg at or beyond the end.
    HResult SetCurrentPosition(uint32_t bytes);
    HResult SetVolume(int32_t volume);
    HResult GetVolume(int32_t* volume) const;
    HResult SetPan(int32_t pan);
    HResult GetPan(int32_t* pan) const;
    // Absolute rate in Hz (FrequencyMin..FrequencyMax); FrequencyOriginal goes back to the format's.
    HResult SetFrequency(uint32_t hz);
    HResult GetFrequency(uint32_t* hz) const;
    // Takes the memory back after a loss (its contents are silence then).
    HResult Restore();
    // Locks [offset, offset + bytes), which must lie inside the buffer.
    HResult Lock(uint32_t offset, uint32_t bytes, BufferLock* out);
    // Replaces the position notifications (an empty list removes them). HrInvalidCall without
    // CapsCtrlPositionNotify or while playing; HrInvalidArg for an offset at or beyond the end
    // (other than NotifyOnStop) or a missing event. The events are set by the mixer, possibly
    // on the audio thread; a duplicate does not inherit them.
    HResult SetNotificationPositions(const std::vector<PositionNotify>& positions);

    uint32_t Bytes() const;
    uint32_t Flags() const;
    const WaveFormat& Format() const;

    // ---- 3-D (CapsCtrl3D buffers; others give HrControlUnavailable) ----
    HResult SetPosition(Vector3 position, uint32_t apply);
    HResult GetPosition(Vector3* position) const;
    HResult SetVelocity(Vector3 velocity, uint32_t apply);
    HResult SetMinDistance(float distance, uint32_t apply);
    HResult GetMinDistance(float* distance) const;
    HResult SetMaxDistance(float distance, uint32_t apply);
    HResult GetMaxDistance(float* distance) const;
    HResult SetMode(uint32_t mode, uint32_t apply);
    HResult GetAllParameters(Buffer3DParams* params) const;
    HResult SetAllParameters(const Buffer3DParams& params, uint32_t apply);

    // Makes the buffer lose its memory as a device may; the next Restore brings it back.
    // The backends here never do this by themselves.
    void MarkLost();
    // False once the device that made the buffer is gone: the buffer stays valid, never heard.
    // Main thread.
    bool DeviceAlive() const;

  private:
    friend class MixerCore;
    friend class BufferLock;
    friend class Device;
    Buffer(std::shared_ptr<MixerCore> core, std::unique_ptr<Voice> voice);
    void Commit(uint32_t offset, const std::vector<uint8_t>& bytes);
    std::shared_ptr<MixerCore> core;
    std::unique_ptr<Voice> voice;
};

// The one listener of a device.
class Listener {
  public:
    explicit Listener(std::shared_ptr<MixerCore> core) : core(std::move(core)) {}
    HResult SetPosition(Vector3 position, uint32_t apply);
    HResult GetPosition(Vector3* position) const;
    HResult SetVelocity(Vector3 velocity, uint32_t apply);
    HResult SetOrientation(Vector3 front, Vector3 top, uint32_t apply);
    HResult GetOrientation(Vector3* front, Vector3* top) const;
    HResult SetDistanceFactor(float factor, uint32_t apply);
    HResult SetRolloffFactor(float factor, uint32_t apply);
    HResult SetDopplerFactor(float factor, uint32_t apply);
    HResult GetAllParameters(ListenerParams* params) const;
    // Every deferred setting of the listener and of all 3-D buffers takes effect.
    HResult CommitDeferredSettings();

  private:
    std::shared_ptr<MixerCore> core;
};

class Backend;

// What a device made is for. The process's primary output is the device the sounds play through;
// other sound (a video clip's) mixes into it too, so that a system whose output takes one client
// hears everything. A device of one's own (the music player's) never becomes the primary output.
enum class Output { Primary, Own };

// The sound device: the mixer and the backend that carries its output away.
class Device {
  public:
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Accepted for any window; there is one application on this device.
    HResult SetCooperativeLevel(void* window, uint32_t level);
    // The mixing format (PCM, 1 or 2 channels, 8 or 16 bits, 100..100000 Hz).
    HResult SetPrimaryFormat(const WaveFormat& format);
    WaveFormat PrimaryFormat() const;
    HResult CreateBuffer(const BufferDesc& desc, std::shared_ptr<Buffer>* out);
    // A buffer sharing the source's memory, stopped at 0, with the source's settings.
    HResult DuplicateBuffer(const Buffer& source, std::shared_ptr<Buffer>* out);
    std::shared_ptr<Listener> GetListener();
    const char* BackendName() const;

    // Mixes `frames` frames of the primary format into `out` and advances every playing buffer.
    void Render(void* out, uint32_t frames);
    // The null device: the mix it rendered (primary-format bytes) since the last call; the
    // device keeps at most the last minute. Empty for other backends.
    std::vector<uint8_t> TakeRenderedOutput();

  private:
    friend std::unique_ptr<Device> CreateDevice(const std::string& backend, Output output);
    Device();
    std::shared_ptr<MixerCore> core;
    std::unique_ptr<Backend> backend;
};

// Makes the device: backend "sdl", "null" (renders into memory, paced by the engine's
// millisecond clock) or "off" (no device: returns null). An empty name takes $KORVO_AUDIO and
// defaults to "sdl"; when no SDL device opens the null device takes its place and the program
// runs silently. A device made for the primary output becomes it unless another one is it already.
std::unique_ptr<Device> CreateDevice(const std::string& backend = {}, Output output = Output::Primary);

// The primary output while it lives, else null. Main thread, and for the moment only: its owner may
// destroy it at any later time, so make buffers on it and keep those (they outlive the device,
// silent).
Device* PrimaryOutput();

// ---- Capture -------------------------------------------------------------------------------
class CaptureStream {
  public:
    virtual ~CaptureStream() = default;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    // Appends what was captured since the last call.
    virtual void Drain(std::vector<uint8_t>& out) = 0;
};
using CaptureFactory =
    std::function<std::unique_ptr<CaptureStream>(const WaveFormat& format, size_t maxBytes)>;
// Opens the default input in the given PCM format, keeping at most maxBytes; null when there is
// no input. Uses SDL capture unless $KORVO_AUDIO is "null" or "off" (no input then) or a factory
// is installed.
std::unique_ptr<CaptureStream> OpenCapture(const WaveFormat& format, size_t maxBytes);
// Installs a capture source (tests); an empty function goes back to the default.
void SetCaptureFactory(CaptureFactory factory);

// ---- The system's devices -----------------------------------------------------------------
// The output and capture devices SDL's audio driver reports, by name, and the driver's name. Empty
// lists when the driver reports none or audio cannot start (the driver may then be empty too).
struct SystemDevices {
    std::string driver;
    std::vector<std::string> outputs, captures;
};
SystemDevices ListSystemDevices();

// ---- RIFF WAVE data ------------------------------------------------------------------------
// Random-access bytes of a file or of memory.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // False unless all n bytes at offset were read.
    virtual bool ReadAt(uint64_t offset, void* dst, size_t n) const = 0;
};
class MemorySource : public ByteSource {
  public:
    MemorySource(const void* data, size_t size) : data(static_cast<const uint8_t*>(data)), size(size) {}
    uint64_t Size() const override { return size; }
    bool ReadAt(uint64_t offset, void* dst, size_t n) const override;

  private:
    const uint8_t* data;
    size_t size;
};
class FileSource : public ByteSource {
  public:
    // Opens the file for reading; a file inside the private temporary folder is opened without
    // following a link. Check Ok().
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    bool Ok() const { return fd >= 0; }
    uint64_t Size() const override { return size; }
    bool ReadAt(uint64_t offset, void* dst, size_t n) const override;

  private:
    int fd = -1;
    uint64_t size = 0;
};

// Where the parts of a WAVE stream are.
struct WaveLayout {
    WaveFormat format;
    uint64_t dataOffset = 0;
    uint32_t dataSize = 0;
};
// Reads the format: the first chunk is "RIFF" of form "WAVE", its "fmt " chunk holds at least
// 16 bytes; non-PCM formats take their extra bytes from the chunk. HrFail otherwise.
HResult ReadWaveFormat(const ByteSource& source, WaveFormat* format);
// Format and the "data" chunk. Every declared size is checked against the bytes there are.
HResult ParseWave(const ByteSource& source, WaveLayout* out);
// A whole WAV file: "RIFF", "WAVE", a 16-byte "fmt " chunk (the first 16 bytes of the format),
// "data" and the bytes: the 44-byte header layout.
std::vector<uint8_t> BuildWaveFile(const WaveFormat& format, const void* data, uint32_t size);
// Writes BuildWaveFile's bytes into the file (created, or replaced, not through a link).
bool WriteWaveFile(const std::string& path, const WaveFormat& format, const void* data, uint32_t size);

// Turns compressed or float WAV data (IMA and MS ADPCM, A-law, mu-law, IEEE float of 32 or 64
// bits, extensible and what else libsndfile reads) into 16-bit PCM with the same channels and
// rate, each sample at its own level (float full scale +-1.0 is 16-bit full scale). Returns the
// PCM bytes and sets pcmFormat; nullopt on failure after printing the reason on standard error.
std::optional<std::vector<uint8_t>> ConvertToPcm(const void* data, uint32_t size,
                                                 const WaveFormat& sourceFormat, WaveFormat* pcmFormat);
// Float samples at full scale +-1.0 as 16-bit PCM: scaled by 32768, rounded, clipped to the 16-bit
// range (NaN becomes 0). Every decoder that hands out 16-bit samples converts floats this way.
void FloatToPcm16(const float* in, int16_t* out, size_t count);

}  // namespace korvo::audio
