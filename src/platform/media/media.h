// Media playback for the engine: reference-counted filter graphs with the control, event,
// seeking, position and audio interfaces the music and video modules drive; music files decoded
// by libsndfile (WAV, FLAC, Ogg Vorbis, Opus, MP3, ...), by FluidSynth with a General MIDI
// soundfont (MIDI files) or by FFmpeg (what neither takes: WMA, AAC, ...), streamed into a mixer
// device of their own; video clips decoded by FFmpeg into a video renderer or a video window,
// their sound mixed with the sounds on the primary output (or, without one, on the music device);
// and the CD audio command layer, which answers as a machine without a CD drive.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace korvo::audio {
class Device;
}
namespace korvo::gfx {
class Device;
}

namespace korvo::media {

// ---- Result codes (the documented values of the media interfaces) --------------------------
using HResult = int32_t;
constexpr HResult Ok = 0;
constexpr HResult False = 1;
constexpr HResult ErrNotImpl = int32_t(0x80004001u);
constexpr HResult ErrNoInterface = int32_t(0x80004002u);
constexpr HResult ErrPointer = int32_t(0x80004003u);
constexpr HResult ErrAbort = int32_t(0x80004004u);  // GetEvent: no event within the time-out
constexpr HResult ErrFail = int32_t(0x80004005u);
constexpr HResult ErrUnexpected = int32_t(0x8000FFFFu);
constexpr HResult ErrInvalidArg = int32_t(0x80070057u);
constexpr HResult ErrUnsupportedStream = int32_t(0x80040265u);  // no decoder for the file
constexpr HResult ErrNotFound = int32_t(0x80040216u);           // the file does not open
constexpr HResult ErrNoAudioHardware = int32_t(0x80040256u);
constexpr HResult ErrTypeNotAccepted = int32_t(0x8004022Au);
inline bool Failed(HResult r) { return r < 0; }

// ---- Values --------------------------------------------------------------------------------
constexpr int32_t EventComplete = 1;  // the whole stream has been played
enum SeekingFlags : uint32_t {
    SeekingNoPositioning = 0,
    SeekingAbsolutePositioning = 1,
    SeekingPositioningMask = 3
};
enum class FilterState : int32_t { Stopped = 0, Paused = 1, Running = 2 };
constexpr uint32_t DvdCmdFlagBlock = 0x2;
constexpr int32_t VolumeSilent = -10000, VolumeFull = 0;  // hundredths of a decibel
constexpr int64_t UnitsPerSecond = 10000000;              // media times are in 100 ns units

// ---- Interfaces ----------------------------------------------------------------------------
enum class InterfaceId {
    Unknown,
    GraphBuilder,
    MediaControl,
    MediaEventEx,
    MediaSeeking,
    BasicAudio,
    MediaPosition,
    VideoWindow,
    DvdInfo,
    DvdControl,
    BaseFilter,
};

// Reference counting: AddRef and Release return the new count; the object goes at 0.
// QueryInterface hands out another interface of the same object with a reference added.
class Unknown {
  public:
    virtual HResult QueryInterface(InterfaceId id, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

  protected:
    virtual ~Unknown() = default;
};

class GraphBuilder : public virtual Unknown {
  public:
    static constexpr InterfaceId Id = InterfaceId::GraphBuilder;
    // Builds the chain that plays the file (a Linux path).
    virtual HResult RenderFile(const std::string& path) = 0;
};

class MediaControl : public virtual Unknown {
  public:
    static constexpr InterfaceId Id = InterfaceId::MediaControl;
    virtual HResult Run() = 0;
    virtual HResult Pause() = 0;
    virtual HResult Stop() = 0;
    virtual HResult GetState(int32_t timeoutMs, FilterState* state) = 0;
};

class MediaEventEx : public virtual Unknown {
  public:
    static constexpr InterfaceId Id = InterfaceId::MediaEventEx;
    // The oldest pending event; ErrAbort when none arrives within the time-out.
    virtual HResult GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t timeoutMs) = 0;
    virtual HResult FreeEventParams(int32_t code, intptr_t param1, intptr_t param2) = 0;
};

class MediaSeeking : public virtual Unknown {
  public:
    static constexpr InterfaceId Id = InterfaceId::MediaSeeking;
    // Positions in 100 ns units; flags per position (SeekingFlags).
    virtual HResult SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop,
                                 uint32_t stopFlags) = 0;
    virtual HResult GetCurrentPosition(int64_t* position) = 0;
    virtual HResult GetStopPosition(int64_t* position) = 0;
    virtual HResult SetRate(double rate) = 0;
    virtual HResult GetRate(double* rate) = 0;
};

class BasicAudio : public virtual Unknown {
  public:
    static constexpr InterfaceId Id = InterfaceId::BasicAudio;
    // Hundredths of a decibel, VolumeSilent..VolumeFull; anything else is refused.
    virtual HResult PutVolume(int32_t volume) = 0;
    virtual HResult GetVolume(int32_t* volume) = 0;
};

class MediaPosition : public virtual Unknown {
  public:
    static constexpr InterfaceId Id = InterfaceId::MediaPosition;
    virtual HResult PutCurrentPosition(double seconds) = 0;
    virtual HResult GetCurrentPosition(double* seconds) = 0;
    virtual HResult PutRate(double rate) = 0;
    virtual HResult GetRate(double* rate) = 0;
};

class VideoWindow : public virtual Unknown {
  public:
    static constexpr InterfaceId Id = InterfaceId::VideoWindow;
    virtual HResult PutVisible(bool visible) = 0;
    virtual HResult PutOwner(void* window) = 0;
    virtual HResult SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
};

class DvdInfo : public virtual Unknown {
  public:
    static constexpr InterfaceId Id = InterfaceId::DvdInfo;
    virtual HResult GetNumberOfChapters(uint32_t title, uint32_t* chapters) = 0;
};

class DvdControl : public virtual Unknown {
  public:
    static constexpr InterfaceId Id = InterfaceId::DvdControl;
    virtual HResult Stop() = 0;
    virtual HResult PlayChapterInTitle(uint32_t title, uint32_t chapter, uint32_t flags,
                                       Unknown** command) = 0;
};

// Holds one reference to an interface and releases it at the end.
template <class T>
class Ref {
  public:
    Ref() = default;
    // Takes over a reference the caller already holds.
    explicit Ref(T* p) : p(p) {}
    Ref(const Ref& o) : p(o.p) {
        if (p) p->AddRef();
    }
    Ref(Ref&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(p, o.p);
        return *this;
    }
    ~Ref() { Reset(); }
    void Reset() {
        if (p) std::exchange(p, nullptr)->Release();
    }
    T* get() const { return p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    // For functions that hand out a new reference.
    T** Receive() {
        Reset();
        return &p;
    }
    // Asks the object for another of its interfaces; empty when it has none.
    template <class U>
    Ref<U> Query() const {
        Ref<U> r;
        if (p) {
            void* v = nullptr;
            if (!Failed(p->QueryInterface(U::Id, &v))) r = Ref<U>(static_cast<U*>(v));
        }
        return r;
    }

  private:
    T* p = nullptr;
};

// ---- Filter graphs for music ---------------------------------------------------------------
// A new, empty graph. After RenderFile the graph plays the file through the music device; it
// starts stopped, and posts EventComplete each time playback reaches the end while running.
HResult CreateFilterGraph(GraphBuilder** out);

// Advances every graph that exists: refills the streams of those running and posts their end
// events. The music module calls it once per frame; GetEvent also advances its own graph.
void PumpFilterGraphs();

// The mixer device the graphs play through (44.1 kHz stereo), made with the first rendered file
// and closed with the last graph; null while there is none. Tests take the null device's output.
audio::Device* MusicOutputDevice();

// The soundfont files MIDI playback tries, in order (FluidSynth's default first, then the
// usual Debian locations). Tests replace the list; an empty vector goes back to the default.
void SetSoundFontSearchPath(std::vector<std::string> paths);
// The first soundfont of the list that exists, or empty.
std::string FindSoundFont();

// ---- Filter graphs for video clips ---------------------------------------------------------
class BaseVideoRenderer;

// What a clip graph shows its pictures on. RenderFile connects the renderer with an RGB24 video
// type of the clip's size (texture modes); when there is none, or it refuses the clip, or
// KORVO_VIDEO_WINDOW is 1, the graph shows them in a video window of its own (window mode: the
// VideoWindow interface answers), drawn over the window's picture with `device`. Without a
// device either, the clip does not render.
struct ClipGraphSetup {
    BaseVideoRenderer* renderer = nullptr;  // must outlive the graph, or disconnect first
    gfx::Device* device = nullptr;          // the graph keeps a reference in window mode
};

// A new, empty clip graph. After RenderFile it plays the file's video stream and first audio
// stream (decoded ahead on a thread of its own) by the engine's millisecond clock at its rate; it
// starts stopped, showing the first picture, and posts EventComplete when picture and sound have
// both reached their end while running. The sound goes to the primary output, the device the
// sounds play through, when there is one at RenderFile, else to the music device. When that
// primary output is destroyed, the clip plays on silently and ends with its picture.
// RenderFile: ErrNotFound for a file that does not open, ErrUnsupportedStream for one FFmpeg
// does not read or that has no video stream, ErrTypeNotAccepted when nothing can show it.
HResult CreateClipGraph(const ClipGraphSetup& setup, GraphBuilder** out);

// The clip's own frame size, once RenderFile has opened it.
HResult GetClipVideoSize(Unknown* graph, int32_t* width, int32_t* height);

// For tests with a fake clock: waits (at most timeoutMs) until every clip graph's decoder has
// done what the clock as it reads now asks of it (the newest picture due delivered, the next ones
// and the sound ahead decoded, or the end reached). True when all got there.
bool WaitForClipDecoders(uint32_t timeoutMs = 10000);

// What a clip graph has done so far, for tests and benchmarks.
struct ClipStats {
    uint64_t picturesShown = 0;    // delivered to the renderer or the video window
    uint64_t picturesDropped = 0;  // decoded but never delivered: a later one was due by then
    uint64_t soundGaps = 0;        // reads of the sound that found it not decoded in time
    double decodeSeconds = 0;      // processor time of the graph's decoding thread
};
HResult GetClipStats(Unknown* graph, ClipStats* out);

// ---- CD audio ------------------------------------------------------------------------------
// The command-string interface of the CD audio device ("open cdaudio", "status cdaudio mode",
// ...). Returns 0 with the device's reply, or an error. This machine has no CD drive: by
// default every command fails with CdErrorNoDevice and an empty reply. Tests install a device.
constexpr int CdErrorNoDevice = 263;
int SendCdCommand(const std::string& command, std::string* reply = nullptr);
using CdCommandHandler = std::function<int(const std::string& command, std::string* reply)>;
// An empty handler goes back to the machine without a drive.
void SetCdCommandHandler(CdCommandHandler handler);

}  // namespace korvo::media
