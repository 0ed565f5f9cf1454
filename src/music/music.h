// The music module: numbered music tracks from media files (sampled sound or MIDI) or audio CD
// tracks, played once or looped, stopped, paused and resumed, with volume and speed, state
// queries and a per-frame Update that restarts looping tracks and notices finished ones.
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::music {

// ---- Loading and deleting ------------------------------------------------------------------
void LoadMusic(const char* fileName, int music);  // WAV, FLAC, Ogg, Opus, MP3, MIDI, ...
// Track 1..99 of the audio CD (3508 outside). The track is stored whether or not a drive is
// there; without a drive or disc, playing it records nothing and the track does not play.
void LoadCdMusic(int track, int music);
void DeleteMusic(int music);

// ---- Playback ------------------------------------------------------------------------------
void PlayMusic(int music);  // once, from where the track is
void LoopMusic(int music);  // looping, from where the track is
void StopMusic(int music);  // stop and go back to the start
void PauseMusic(int music);
void ResumeMusic(int music);
// Percent; any value is stored. 0 or less is silent; above 100 a file keeps the level it had.
void SetMusicVolume(int music, int volume);
void SetMusicSpeed(int music, int speed);  // percent of the normal rate

// ---- Queries -------------------------------------------------------------------------------
int MusicExists(int music);
int MusicIsPlaying(int music);
int MusicIsLooping(int music);
int MusicIsPaused(int music);
int GetMusicVolume(int music);
int GetMusicSpeed(int music);
int GetCdTrackCount();  // 0 without a CD

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | music number outside 1 to 22000000         | 3501, result 0; nothing changes              |
// | a track never loaded, or deleted           | 3504, result 0; nothing changes              |
// | MusicExists of a track not there           | 0, nothing recorded                          |
// | a load into a number in use                | 3503 (a file that cannot be loaded: 3502)    |
// | a negative speed, a CD track outside 1..99 | 3506, 3508                                   |
// | any volume                                 | stored, nothing recorded (a file above 100   |
// |                                            |   keeps the level it had)                    |
// | playing a CD track without a CD drive      | nothing, nothing recorded: it stays stopped  |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core) -----------------------------------------------
void Constructor(void* windowHandle);  // does nothing
void Destructor();                     // stops and closes the CD device, frees every track
void SetErrorHandler(int32_t* record);
void PassCoreData(CoreData* core);
void RefreshD3D(int mode);  // does nothing: music holds no device resources
void Update();              // per frame, before the sound module's
// Stores the entry points above into the table's `music` block and its RefreshD3D slot.
void FillLinks(ModuleLinkTable& table);

}  // namespace korvo::music
