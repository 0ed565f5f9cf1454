// The music module: the record manager, entry points, load, playback, volume and speed
// commands, queries and the per-frame Update, over the media graphs and the CD command layer.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/media_hooks.h"
#include "music/music.h"
#include "music/music_internal.h"

namespace korvo::music {

using media::Ref;

// ---- Manager -------------------------------------------------------------------------------

void CMusicManager::Add(int32_t number, std::unique_ptr<MusicRecord> record) {
    MusicRecord* r = record.release();
    if (!tracks.Add(number, r)) delete r;
}

MusicRecord* CMusicManager::Find(int32_t number) const {
    return static_cast<MusicRecord*>(tracks.Find(number));
}

void CMusicManager::Remove(int32_t number) {
    MusicRecord* r = Find(number);
    if (!r) return;
    tracks.Remove(number);
    if (Module().current == r) Module().current = nullptr;
    delete r;
}

void CMusicManager::RemoveAll() {
    for (MusicRecord* r : tracks.Records<MusicRecord>()) delete r;
    tracks.Clear();
}

MusicModule& Module() {
    static MusicModule module;
    return module;
}

namespace {

bool InRange(int32_t n) { return n >= 1 && n <= MaxMusicNumber; }

// The door of every command that acts on a track: 3501 outside the range, 3504 for a number
// without a track.
MusicRecord* CheckMusic(int32_t number) {
    if (!InRange(number)) {
        RecordRuntimeError(3501);
        return nullptr;
    }
    MusicRecord* r = Module().manager.Find(number);
    Module().current = r;
    if (!r) RecordRuntimeError(3504);
    return r;
}

std::string CdReply(const std::string& command) {
    std::string reply;
    media::SendCdCommand(command, &reply);
    return reply;
}

int CdTrackCount() { return std::atoi(CdReply("status cdaudio number of tracks").c_str()); }

// Plays exactly the record's track: in the tmsf time format "from t to t+1" ends at the start
// of the next track; the last track plays to the end of the disc. 0 when the drive took the
// command.
int PlayCdTrack(const MusicRecord& r) {
    // Tracks are bounded to 1..99 at load, so the texts are one or two digits (three for 100).
    const std::string from = std::to_string(r.track);
    if (r.track < CdTrackCount())
        return media::SendCdCommand("play cdaudio from " + from + " to " + std::to_string(r.track + 1));
    return media::SendCdCommand("play cdaudio from " + from);
}

void StartTrack(int music, bool loop) {
    MusicRecord* r = CheckMusic(music);
    if (!r) return;
    if (r->kind == MusicCd) {
        // The drive's refusal (no drive, no disc) is silent; the track is then not playing, and
        // the command leaves it as it was.
        if (PlayCdTrack(*r) != 0) return;
    } else {
        if (!r->control) {
            ShowRuntimeErrorMessage("PlayMusic - invalid media control interface");
            return;
        }
        // The position stays where it is: a track that reached its end is there still.
        r->control->Run();
    }
    r->playing = 1;
    r->looping = loop ? 1 : 0;
}

// The seeking interface's absolute move to 0, the stop position left as it is.
media::HResult SeekToStart(MusicRecord& r) {
    int64_t zero = 0;
    return r.seeking->SetPositions(&zero, media::SeekingAbsolutePositioning, nullptr,
                                   media::SeekingNoPositioning);
}

}  // namespace

// ---- Entry points --------------------------------------------------------------------------

void Constructor(void*) {}

void Destructor() {
    media::SendCdCommand("stop cdaudio");
    media::SendCdCommand("close cdaudio");
    Module().manager.RemoveAll();
    Module().current = nullptr;
}

void SetErrorHandler(int32_t* record) { RegisterErrorRecord(record); }
void PassCoreData(CoreData* core) { Module().core = core; }
void RefreshD3D(int) {}

void Update() {
    // The graphs run by themselves: each advances whether or not its record is visited below.
    media::PumpFilterGraphs();
    for (MusicRecord* r : Module().manager.Tracks().Records<MusicRecord>()) {
        if (r->paused) continue;
        if (r->kind == MusicCd) {
            if (CdReply("status cdaudio mode") == "stopped") {
                if (r->looping)
                    PlayCdTrack(*r);
                else
                    r->playing = 0;
            }
            continue;
        }
        if (!r->events) {
            ShowRuntimeErrorMessage("Update - media event interface invalid");
            return;
        }
        int32_t code = 0;
        intptr_t p1 = 0, p2 = 0;
        while (r->events->GetEvent(&code, &p1, &p2, 0) == media::Ok) {
            r->events->FreeEventParams(code, p1, p2);
            if (code != media::EventComplete) continue;
            if (r->looping) {
                if (media::Failed(SeekToStart(*r))) {
                    r->control->Stop();
                    r->control->Run();
                }
            } else {
                r->playing = 0;
            }
        }
    }
}

void FillLinks(ModuleLinkTable& table) {
    table.music.Constructor = &Constructor;
    table.music.Destructor = &Destructor;
    table.music.SetErrorHandler = &SetErrorHandler;
    table.music.PassCoreData = &PassCoreData;
    table.music.Update = &Update;
    table.display.RefreshD3D[DisplayLinks::RefreshMusic] = &RefreshD3D;
}

// ---- Loading and deleting ------------------------------------------------------------------

void LoadMusic(const char* fileName, int music) {
    MusicModule& m = Module();
    if (!InRange(music)) {
        RecordRuntimeError(3501);
        return;
    }
    if (m.manager.Find(music)) {
        RecordRuntimeError(3503);
        return;
    }
    // A name that does not fit the 260-byte path buffer is refused like a file that does not
    // load, rather than cut short into another file's name.
    if (!fileName || !*fileName || std::strlen(fileName) >= MediaNameSize) {
        RecordRuntimeError(3502);
        return;
    }
    MediaFileAccess file(m.core, fileName);
    const std::string& path = file.Path();

    auto record = std::make_unique<MusicRecord>();
    bool ok = !media::Failed(media::CreateFilterGraph(record->graph.Receive())) && record->graph &&
              !media::Failed(record->graph->RenderFile(path));
    if (ok) {
        record->control = record->graph.Query<media::MediaControl>();
        record->events = record->graph.Query<media::MediaEventEx>();
        record->seeking = record->graph.Query<media::MediaSeeking>();
        record->audio = record->graph.Query<media::BasicAudio>();
        record->mediaPosition = record->graph.Query<media::MediaPosition>();
        ok = record->control && record->events && record->seeking && record->audio && record->mediaPosition;
    }
    file.Finish();
    if (!ok) {
        RecordRuntimeError(3502);
        return;  // the record and whatever it obtained go with it
    }
    record->kind = MusicFile;
    record->loaded = 1;
    record->volume = 100;
    record->speed = 100;
    m.manager.Add(music, std::move(record));
}

void LoadCdMusic(int track, int music) {
    MusicModule& m = Module();
    if (!InRange(music)) {
        RecordRuntimeError(3501);
        return;
    }
    if (m.manager.Find(music)) {
        RecordRuntimeError(3503);
        return;
    }
    if (track < 1 || track > MaxCdTrack) {
        RecordRuntimeError(3508);
        return;
    }
    // The drive's answers do not matter here: without a drive (or a disc) the track is stored
    // all the same, and playing it is what cannot happen.
    media::SendCdCommand("open cdaudio");
    media::SendCdCommand("set cdaudio time format tmsf");
    auto record = std::make_unique<MusicRecord>();
    record->kind = MusicCd;
    record->track = track;
    record->loaded = 1;
    m.manager.Add(music, std::move(record));
}

void DeleteMusic(int music) {
    if (!CheckMusic(music)) return;
    Module().manager.Remove(music);
}

// ---- Playback ------------------------------------------------------------------------------

void PlayMusic(int music) { StartTrack(music, false); }
void LoopMusic(int music) { StartTrack(music, true); }

void StopMusic(int music) {
    MusicRecord* r = CheckMusic(music);
    if (!r) return;
    r->playing = 0;
    r->looping = 0;
    if (r->kind == MusicCd) {
        media::SendCdCommand("stop cdaudio");
        return;
    }
    if (!r->control || !r->seeking) {
        ShowRuntimeErrorMessage("StopMusic - invalid media control interface");
        return;
    }
    SeekToStart(*r);
    r->control->Stop();
}

void PauseMusic(int music) {
    MusicRecord* r = CheckMusic(music);
    if (!r) return;
    r->playing = 0;
    r->paused = 1;
    if (r->kind == MusicCd) {
        media::SendCdCommand("pause cdaudio");
    } else if (!r->control) {
        ShowRuntimeErrorMessage("PauseMusic - invalid media control interface");
    } else {
        r->control->Pause();
    }
}

void ResumeMusic(int music) {
    MusicRecord* r = CheckMusic(music);
    if (!r) return;
    // A resume the drive refuses leaves the track as it was, as a refused play does.
    if (r->kind == MusicCd && media::SendCdCommand("resume cdaudio") != 0) return;
    r->playing = 1;
    r->paused = 0;
    if (r->kind == MusicCd) return;
    if (!r->control)
        ShowRuntimeErrorMessage("ResumeMusic - invalid media control interface");
    else
        r->control->Run();
}

void SetMusicVolume(int music, int volume) {
    MusicRecord* r = CheckMusic(music);
    if (!r) return;
    // Any value is stored. Above 100 a file's player refuses the level (it cannot play louder
    // than the file), so the track keeps the level it had.
    r->volume = volume;
    // A CD track's volume is only stored: the level of the CD would be the system's speaker
    // volume, which belongs to the user, not to a program.
    if (r->kind == MusicCd) return;
    if (!r->audio) {
        ShowRuntimeErrorMessage("SetMusicVolume - invalid basic audio interface");
        return;
    }
    r->audio->PutVolume(volume <= 0 ? media::VolumeSilent : (volume - 100) * 25);
}

void SetMusicSpeed(int music, int speed) {
    MusicRecord* r = CheckMusic(music);
    if (!r) return;
    if (speed < 0) {
        RecordRuntimeError(3506);
        return;
    }
    if (!r->mediaPosition || !r->control || !r->seeking) {
        ShowRuntimeErrorMessage("SetMusicSpeed - invalid pMediaPosition interface");
        return;
    }
    r->speed = speed;
    const double rate = speed / 100.0;
    r->control->Pause();
    r->seeking->SetRate(rate);
    r->mediaPosition->PutRate(rate);
    r->control->Run();
}

// ---- Queries -------------------------------------------------------------------------------

int MusicExists(int music) {
    if (!InRange(music)) {
        RecordRuntimeError(3501);
        return 0;
    }
    return Module().manager.Find(music) ? 1 : 0;
}

int MusicIsPlaying(int music) {
    MusicRecord* r = CheckMusic(music);
    return r ? r->playing : 0;
}

int MusicIsLooping(int music) {
    MusicRecord* r = CheckMusic(music);
    return r ? r->looping : 0;
}

int MusicIsPaused(int music) {
    MusicRecord* r = CheckMusic(music);
    return r ? r->paused : 0;
}

int GetMusicVolume(int music) {
    MusicRecord* r = CheckMusic(music);
    return r ? r->volume : 0;
}

int GetMusicSpeed(int music) {
    MusicRecord* r = CheckMusic(music);
    return r ? r->speed : 0;
}

int GetCdTrackCount() { return CdTrackCount(); }

}  // namespace korvo::music
