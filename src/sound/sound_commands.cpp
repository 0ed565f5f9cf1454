// The sound module's entry points, loading, cloning, playback commands, queries and the
// per-frame Update.
#include <strings.h>

#include <cstring>

#include "core/errors.h"
#include "core/media_hooks.h"
#include "sound/sound.h"
#include "sound/sound_internal.h"

namespace korvo::sound {

using namespace audio;

namespace {

// Pan and 3-D control exclude each other on a DirectSound buffer, so each set has one of them.
// This is why GetSoundPan answers 0 for 3-D sounds.
constexpr uint32_t Flags2D = CapsCtrlPan | CapsCtrlFrequency | CapsCtrlVolume;  // 0xE0
constexpr uint32_t Flags3D = CapsCtrl3D | CapsCtrlFrequency | CapsCtrlVolume;   // 0xB0

// The code stays in the core data after a failure and so shows the last step reached. Before
// PassCoreData this does nothing.
void Progress(int32_t code) {
    if (Module().core) Module().core->progressCode = code;
}

bool InRange(int32_t n) { return n >= 1 && n <= MaxSoundNumber; }

// Null covers three cases: no record, a record without a sound, and a sound without buffers.
Buffer* Buffer0(SoundRecord* r) { return r && r->sound ? r->sound->GetBuffer(0) : nullptr; }

bool EndsWithOgg(const char* name) {
    // The length is tested first so that stepping back four characters stays inside the name.
    size_t n = std::strlen(name);
    return n >= 4 && strcasecmp(name + n - 4, ".ogg") == 0;
}

// The loop commands' one operation; NoLoopPoint stands for what a command does not take.
void LoopOperation(int sound, uint32_t start, uint32_t end, uint32_t position) {
    if (!Ready()) return;
    SoundRecord* r = CheckSound(sound);
    if (!r || !r->sound) return;
    // A range given backwards is the same range: it is looped from its lower end rather than
    // being cut back on every frame.
    if (start != NoLoopPoint && end != NoLoopPoint && start > end) std::swap(start, end);
    // The device loops the whole buffer, so the range is kept here for Update to enforce. A call
    // with 5000 and 2000 stores 2000 and 5000.
    r->loopStart = start;
    r->loopEnd = end;
    r->paused = 0;
    r->playing = 1;
    r->looping = 1;
    r->sound->Stop();
    r->sound->Reset();
    r->sound->Stop();
    // Without a position, play begins at 0 and the next Update moves the cursor up to loopStart.
    if (position != NoLoopPoint) Buffer0(r)->SetCurrentPosition(position);
    r->sound->Play(0, PlayLooping);
}

// Callers have already checked Ready. Clearing looping makes Update ignore an old loop range and
// watch for the sound's end instead.
void PlayOnceFrom(int sound, uint32_t position) {
    SoundRecord* r = CheckSound(sound);
    if (!r || !r->sound) return;
    r->paused = 0;
    r->playing = 1;
    r->looping = 0;
    r->sound->Stop();
    r->sound->Reset();
    Buffer0(r)->SetCurrentPosition(position);
    r->sound->Play(0, 0);
}

}  // namespace

SoundModule& Module() {
    static SoundModule module;
    return module;
}

// Records 3001 for a number outside the range and 3004 for one with no sound. Callers need no
// error of their own and simply return on null.
SoundRecord* CheckSound(int32_t number) {
    if (!InRange(number)) {
        RecordRuntimeError(3001);
        return nullptr;
    }
    SoundRecord* r = Module().manager.Find(number);
    if (!r) RecordRuntimeError(3004);
    return r;
}

// ---- Entry points --------------------------------------------------------------------------

void Constructor(void* windowHandle) {
    SoundModule& m = Module();
    // Clears what an earlier start left behind, so the module can be started again.
    Destructor();
    m.window = windowHandle;
    m.system = std::make_unique<CSoundSystem>();
    if (Failed(m.system->Initialize(windowHandle, CooperativePriority, 2, 22050, 16))) return;
    if (Failed(m.system->GetListener(&m.listener)) || !m.listener) return;
    // These match the zeroed listener position and angles kept in the module: at the origin,
    // facing +Z with +Y up. Queries and device therefore agree before the first command.
    m.listener->SetDistanceFactor(1.0f, ApplyDeferred);
    m.listener->SetPosition({0, 0, 0}, ApplyDeferred);
    m.listener->SetOrientation({0, 0, 1}, {0, 1, 0}, ApplyDeferred);
    m.listener->SetRolloffFactor(1.0f, ApplyDeferred);
    m.listener->SetVelocity({0, 0, 0}, ApplyDeferred);
    m.listener->SetDopplerFactor(1.0f, ApplyDeferred);
}

void Destructor() {
    SoundModule& m = Module();
    // Sounds and listener come from the device, so they are released before the system that holds
    // it. The window and core pointers are kept.
    m.recording.reset();
    m.manager.RemoveAll();
    m.listener.reset();
    m.system.reset();
    for (float& f : m.listenerPosition) f = 0;
    for (float& f : m.listenerAngles) f = 0;
    m.commitCounter = 0;
}

void SetErrorHandler(int32_t* record) { RegisterErrorRecord(record); }
void PassCoreData(CoreData* core) { Module().core = core; }
void RefreshD3D(int) {}

// Called once per frame. It keeps loops inside their range, notices sounds that have ended, and
// commits the deferred settings on every second call.
void Update() {
    SoundModule& m = Module();
    for (SoundRecord* r : m.manager.Sounds().Records<SoundRecord>()) {
        Buffer* b = Buffer0(r);
        if (!b) continue;
        // The range is checked once per call, so play can run past loopEnd by up to a frame before
        // it is pulled back. With no end point the buffer wraps to 0 by itself, and the cursor is
        // then below loopStart and is moved there.
        if (r->playing && r->looping && r->loopStart != NoLoopPoint) {
            uint32_t cursor = 0;
            b->GetCurrentPosition(&cursor, nullptr);
            if (cursor < r->loopStart || (r->loopEnd != NoLoopPoint && cursor > r->loopEnd))
                b->SetCurrentPosition(r->loopStart);
        }
        // Looping sounds do not end by themselves, so the device is asked about the others alone.
        // This is where SoundIsPlaying falls back to 0 after a sound runs out.
        if (r->playing && !r->looping) {
            uint32_t status = 0;
            b->GetStatus(&status);
            if (!(status & StatusPlaying)) r->playing = 0;
        }
    }
    if (m.listener) {
        // The counter goes 1, then 2, where it commits and starts again at 0. A position set just
        // after a commit is therefore heard two calls later.
        if (++m.commitCounter > 1) {
            m.listener->CommitDeferredSettings();
            m.commitCounter = 0;
        }
    }
}

void FillLinks(ModuleLinkTable& table) {
    // The host reaches the module through these pointers, so the table has to be filled before its
    // first call.
    table.sound.Constructor = &Constructor;
    table.sound.Destructor = &Destructor;
    table.sound.SetErrorHandler = &SetErrorHandler;
    table.sound.PassCoreData = &PassCoreData;
    table.sound.Update = &Update;
    table.display.RefreshD3D[DisplayLinks::RefreshSound] = &RefreshD3D;
}

// ---- Loading -------------------------------------------------------------------------------

bool LoadSoundInto(const char* fileName, int32_t number, bool is3D) {
    // Returns true once the record has a playable sound. The checks up to the name leave the
    // manager untouched; from Add onward a failure has to take the new record out again.
    SoundModule& m = Module();
    Progress(15001);
    if (!Ready()) return false;
    if (!InRange(number)) {
        RecordRuntimeError(3001);
        return false;
    }
    // A number in use is refused, not replaced, so the sound already there goes on undisturbed.
    if (m.manager.Find(number)) {
        RecordRuntimeError(3003);
        return false;
    }
    // A name that does not fit the 260-byte path buffer is refused like a missing file.
    if (!fileName || !*fileName || std::strlen(fileName) >= MediaNameSize) {
        RecordRuntimeError(3002);
        return false;
    }
    Progress(15002);
    m.manager.Add(number, SoundRecord{});
    Progress(15003);
    SoundRecord* r = m.manager.Find(number);
    // Frees the number for another attempt, records the error and supplies the return value, so
    // each failed step is a single return.
    auto fail = [&] {
        m.manager.Remove(number);
        RecordRuntimeError(3002);
        return false;
    };
    if (!r) return fail();
    r->is3D = is3D ? 1 : 0;
    Progress(15004);

    // Deciphered while it is read, enciphered again whatever the outcome.
    const MediaFileAccess file(m.core, fileName);
    // The path belongs to the guard, which must outlast both readers of the file. Locals are
    // destroyed in reverse order, so the probe lets go before the guard ends, on the early returns
    // too.
    const std::string& path = file.Path();

    if (EndsWithOgg(fileName)) {
        // No Ogg decoder: the sound never gets buffers.
        r->sound = std::make_unique<CSound>();
        r->volume = 100;
        return fail();
    }
    Progress(15005);
    Progress(15006);
    // Opened just to learn the format; CreateSound opens the file again for itself. A missing file
    // shows as an empty format, not as an error code.
    CWaveFileIO probe;
    probe.Open(path, nullptr, 1);
    Progress(15007);
    if (!probe.format) return fail();
    if (is3D && probe.format->channels > 1) return fail();  // 3-D sounds are mono
    Progress(15008);
    std::unique_ptr<CSound> sound;
    HResult hr = m.system->CreateSound(&sound, path, is3D ? Flags3D : Flags2D, 1);
    // HrNoVirtualization is tested by itself and refused like an error.
    if (Failed(hr) || hr == HrNoVirtualization || !sound) return fail();
    r->sound = std::move(sound);
    Progress(15022);
    r->volume = 100;
    if (is3D) {
        Progress(15023);
        // PositionSound and SetSoundDistances act on this pointer. It stays null for 2-D sounds,
        // which they skip.
        r->sound->Get3DBuffer(0, &r->buffer3D);
        if (r->buffer3D) {
            Progress(15024);
            Buffer3DParams params;
            r->buffer3D->GetAllParameters(&params);
            r->buffer3D->SetAllParameters(params, ApplyDeferred);
        }
    }
    Progress(15031);
    probe.Close();
    return true;
}

void LoadSound(const char* fileName, int sound) { LoadSoundInto(fileName, sound, false); }
void LoadSoundTwin(const char* fileName, int sound) { LoadSoundInto(fileName, sound, false); }
void Load3DSound(const char* fileName, int sound) { LoadSoundInto(fileName, sound, true); }

// Gives the destination its own buffers over the source's samples. The source is checked before
// the destination, so with both numbers bad the source's error is recorded.
void CloneSound(int destination, int source) {
    if (!Ready()) return;
    SoundModule& m = Module();
    SoundRecord* src = CheckSound(source);
    if (!src) return;
    if (!InRange(destination)) {
        RecordRuntimeError(3001);
        return;
    }
    if (m.manager.Find(destination)) {
        RecordRuntimeError(3003);
        return;
    }
    // Records are allocated one by one, so src stays valid while the list grows.
    m.manager.Add(destination, src->CopyFields());
    SoundRecord* dst = m.manager.Find(destination);
    if (!dst) {
        RecordRuntimeError(3021);
        return;
    }
    std::unique_ptr<CSound> dup;
    if (src->sound) {
        // The source is stopped before its buffer is duplicated and is not started again here.
        src->sound->Stop();
        dup = m.system->DuplicateSound(*src->sound);
    }
    if (!dup) {
        // Without buffers the new record would be useless, so the number is freed again.
        m.manager.Remove(destination);
        RecordRuntimeError(3021);
        return;
    }
    dst->sound = std::move(dup);
    if (src->is3D) dst->sound->Get3DBuffer(0, &dst->buffer3D);
}

void DeleteSound(int sound) {
    if (!Ready()) return;
    if (CheckSound(sound)) Module().manager.Remove(sound);
}

// ---- Playback ------------------------------------------------------------------------------

void PlaySoundOnce(int sound) {
    if (!Ready()) return;
    PlayOnceFrom(sound, 0);
}

void PlaySoundFrom(int sound, int position) {
    if (!Ready()) return;
    if (!CheckSound(sound)) return;
    // As unsigned, a negative position becomes huge (-1 is 4294967295), so one comparison refuses
    // both ends. The position counts bytes into the buffer.
    if (uint32_t(position) > uint32_t(MaxSoundNumber)) {
        RecordRuntimeError(3000);
        return;
    }
    PlayOnceFrom(sound, uint32_t(position));
}

void LoopSound(int sound) { LoopOperation(sound, NoLoopPoint, NoLoopPoint, NoLoopPoint); }
// Without an end point play runs to the end of the buffer before Update brings it back to start.
void LoopSoundFrom(int sound, int start) { LoopOperation(sound, uint32_t(start), NoLoopPoint, NoLoopPoint); }
void LoopSoundRange(int sound, int start, int end) {
    LoopOperation(sound, uint32_t(start), uint32_t(end), NoLoopPoint);
}
void LoopSoundRangeAt(int sound, int start, int end, int position) {
    LoopOperation(sound, uint32_t(start), uint32_t(end), uint32_t(position));
}

void StopSound(int sound) {
    if (!Ready()) return;
    SoundRecord* r = CheckSound(sound);
    if (!r || !r->sound) return;
    r->playing = 0;
    r->sound->Stop();
    // Rewinding is what sets this apart from a pause: a later resume begins at 0 and, with looping
    // cleared, plays once.
    r->sound->Reset();
    r->looping = 0;
    r->paused = 0;
    r->sound->Stop();
}

void PauseSound(int sound) {
    if (!Ready()) return;
    SoundRecord* r = CheckSound(sound);
    if (!r || !r->sound) return;
    // No rewind, and the looping flag is kept, so ResumeSound can go on from the same place in the
    // same mode.
    r->paused = 1;
    r->sound->Stop();
}

void ResumeSound(int sound) {
    if (!Ready()) return;
    SoundRecord* r = CheckSound(sound);
    if (!r || !r->sound) return;
    r->paused = 0;
    // Loaded sounds have a single buffer, so Play picks the one that was paused and starts at its
    // kept cursor.
    r->sound->Play(0, r->looping ? PlayLooping : 0);
}

void SetSoundPan(int sound, int pan) {
    if (!Ready()) return;
    SoundRecord* r = CheckSound(sound);
    if (!r) return;
    // Both limits are allowed. The sound is looked up first, so a missing sound is reported before
    // a bad value.
    if (pan < PanLeft || pan > PanRight) {
        RecordRuntimeError(3007);
        return;
    }
    if (Buffer* b = Buffer0(r)) b->SetPan(pan);
}

void SetSoundSpeed(int sound, int frequency) {
    if (!Ready()) return;
    SoundRecord* r = CheckSound(sound);
    if (!r) return;
    // The limits are cast to int so that a negative frequency compares as negative and fails the
    // lower one.
    if (frequency < int(FrequencyMin) || frequency > int(FrequencyMax)) {
        RecordRuntimeError(3006);
        return;
    }
    if (Buffer* b = Buffer0(r)) b->SetFrequency(uint32_t(frequency));
}

void SetSoundVolume(int sound, int volume) {
    if (!Ready()) return;
    SoundRecord* r = CheckSound(sound);
    if (!r) return;
    // The unsigned comparison refuses negative volumes together with those above 100.
    if (uint32_t(volume) > 100u) {
        RecordRuntimeError(3005);
        return;
    }
    // Kept as a percentage because the buffer takes decibels; GetSoundVolume answers from here.
    r->volume = volume;
    // Percent to hundredths of a decibel: 100 -> 0, 50 -> -4800, 0 -> -9600.
    const int32_t db = static_cast<int32_t>(double(100 - volume) / 100.0 * -9600.0);
    if (Buffer* b = Buffer0(r)) b->SetVolume(db);
}

// ---- Queries -------------------------------------------------------------------------------

void SoundCommandStub() { RecordRuntimeError(116); }

// A missing sound is a valid answer here, so CheckSound, which would record 3004, is not used. A
// number out of range still records an error.
int SoundExists(int sound) {
    if (!Ready()) return 0;
    if (!InRange(sound)) {
        RecordRuntimeError(3001);
        return 0;
    }
    return Module().manager.Find(sound) ? 1 : 0;
}

namespace {
// The shared guard for the queries below. A result of 0 can mean a real 0, a module that is not
// ready or a bad number; the last also records an error.
template <typename F>
int QueryFlag(int sound, F field) {
    if (!Ready()) return 0;
    SoundRecord* r = CheckSound(sound);
    return r ? field(*r) : 0;
}
}  // namespace

int SoundIs3D(int sound) {
    return QueryFlag(sound, [](SoundRecord& r) { return int(r.is3D); });
}
// Answers from the record, not the device, so a sound that has just ended counts as playing until
// the next Update.
int SoundIsPlaying(int sound) {
    return QueryFlag(sound, [](SoundRecord& r) { return int(r.playing); });
}
int SoundIsLooping(int sound) {
    return QueryFlag(sound, [](SoundRecord& r) { return int(r.looping); });
}
int SoundIsPaused(int sound) {
    return QueryFlag(sound, [](SoundRecord& r) { return int(r.paused); });
}
int GetSoundVolume(int sound) {
    return QueryFlag(sound, [](SoundRecord& r) { return int(r.volume); });
}

int GetSoundPan(int sound) {
    return QueryFlag(sound, [](SoundRecord& r) {
        int32_t pan = 0;
        // 3-D buffers are created without pan control, so they are not asked.
        if (r.is3D) return 0;
        if (Buffer* b = Buffer0(&r)) b->GetPan(&pan);
        return int(pan);
    });
}

// Asks the buffer, since the record keeps no frequency; without a buffer the answer is 0.
int GetSoundSpeed(int sound) {
    return QueryFlag(sound, [](SoundRecord& r) {
        uint32_t hz = 0;
        if (Buffer* b = Buffer0(&r)) b->GetFrequency(&hz);
        return int(hz);
    });
}

float SoundFloatStub1() { return 0.0f; }
float SoundFloatStub2() { return 0.0f; }
float SoundFloatStub3() { return 0.0f; }
float SoundFloatStub4() { return 0.0f; }
float SoundFloatStub5() { return 0.0f; }
float SoundFloatStub6() { return 0.0f; }

}  // namespace korvo::sound
