// The sound module: numbered sounds loaded from WAV files, played once or looped, with volume,
// pan, speed, 3-D positions and the listener, recording, and the exchange of samples with
// memory blocks. Commands record their errors with RecordRuntimeError.
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::sound {

// ---- Loading, cloning, deleting ------------------------------------------------------------
void LoadSound(const char* fileName, int sound);      // 2-D sound from a WAV file
void LoadSoundTwin(const char* fileName, int sound);  // the same as LoadSound
void Load3DSound(const char* fileName, int sound);    // mono WAV as a 3-D sound
void CloneSound(int destination, int source);         // shares the source's samples
void DeleteSound(int sound);

// ---- Playback ------------------------------------------------------------------------------
void PlaySoundOnce(int sound);                       // from the start, no looping
void PlaySoundFrom(int sound, int position);         // once from a byte position
void LoopSound(int sound);                           // the whole buffer
void LoopSoundFrom(int sound, int start);            // start .. end of the buffer
void LoopSoundRange(int sound, int start, int end);  // start .. end (bytes)
void LoopSoundRangeAt(int sound, int start, int end, int position);
void StopSound(int sound);                     // stop and rewind
void PauseSound(int sound);                    // stop, keeping the position
void ResumeSound(int sound);                   // continue after a pause
void SetSoundPan(int sound, int pan);          // -10000 (left) .. 10000 (right)
void SetSoundSpeed(int sound, int frequency);  // 100 .. 100000 Hz
void SetSoundVolume(int sound, int volume);    // 0 .. 100 percent

// ---- Recording and export ------------------------------------------------------------------
void RecordSound(int sound);  // RecordSoundFor 5000 ms
void RecordSoundFor(int sound, int milliseconds);
void StopRecordingSound();                        // ends the recording and loads it
void SaveSound(const char* fileName, int sound);  // copies a recording's WAV file

// ---- 3-D -----------------------------------------------------------------------------------
void PositionSound(int sound, float x, float y, float z);
void PositionListener(float x, float y, float z);
void RotateListener(float x, float y, float z);  // degrees
void SetSoundDistances(float distance);          // min distance; max is 3000 times it

// ---- Queries -------------------------------------------------------------------------------
void SoundCommandStub();  // records 116
int SoundExists(int sound);
int SoundIs3D(int sound);
int SoundIsPlaying(int sound);
int SoundIsLooping(int sound);
int SoundIsPaused(int sound);
int GetSoundPan(int sound);     // 0 for a 3-D sound
int GetSoundSpeed(int sound);   // Hz
int GetSoundVolume(int sound);  // percent
float GetSoundX(int sound);     // as given to PositionSound
float GetSoundY(int sound);
float GetSoundZ(int sound);
float GetListenerX();
float GetListenerY();
float GetListenerZ();
float GetListenerAngleX();
float GetListenerAngleY();
float GetListenerAngleZ();
float GetSoundPositionX(int sound);  // in device units (given / 100)
float GetSoundPositionY(int sound);
float GetSoundPositionZ(int sound);
float SoundFloatStub1();
float SoundFloatStub2();
float SoundFloatStub3();
float SoundFloatStub4();
float SoundFloatStub5();
float SoundFloatStub6();

// ---- Sample exchange with memory blocks ----------------------------------------------------
// The wave format as memory blocks and files carry it (18 bytes of fields, 20 in memory).
struct WaveFormatEx {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
static_assert(sizeof(WaveFormatEx) == 20);

// mode 1: for an existing sound, copies its format, a new block of its sample bytes (malloc)
// and their count; bitsPerSecond, samplesPerSecond and seconds are derived from the format.
// Any other mode frees the block passed in *data. Null outputs are skipped.
void GetSoundData(int sound, int* bitsPerSecond, int* samplesPerSecond, int* seconds, uint8_t** data,
                  uint32_t* bytes, int mode, WaveFormatEx* format);
// Replaces the sound with one made from the bytes in that format (through a temporary WAV file);
// false when no sound can be made of them (the sound under the number stays as it was).
bool SetSoundData(int sound, int unused1, int unused2, int unused3, const void* data, uint32_t bytes,
                  WaveFormatEx format);

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | sound number outside 1 to 22000000         | 3001, result 0; nothing changes              |
// | a sound never made, or deleted             | 3004, result 0; nothing changes              |
// | SoundExists of a sound not there           | 0, nothing recorded                          |
// | either, to GetSoundPositionX, Y or Z       | a "Runtime Error" box and 0, nothing         |
// |                                            |   recorded                                   |
// | either, to GetSoundData                    | nothing, nothing recorded                    |
// | a volume, speed, pan or start position     | its number (3005, 3006, 3007, 3000); nothing |
// |   outside its range                        |   changes; a loop range given backwards is   |
// |                                            |   the same range                             |
// | a load or clone into a number in use       | 3003 (a file missing or not WAVE: 3002)      |
// | SaveSound of a sound that is no recording  | 3008                                         |
// | StopRecordingSound with nothing recording  | nothing                                      |
// | RecordSound into a number in use           | that sound goes; the recording takes it      |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core) -----------------------------------------------
void Constructor(void* windowHandle);  // starts the device; silent no-ops when it fails
void Destructor();
void SetErrorHandler(int32_t* record);
void PassCoreData(CoreData* core);
void RefreshD3D(int mode);  // does nothing
void Update();              // per frame: loop ranges, playing flags, 3-D commit
// Stores the entry points above into the table's `sound` block.
void FillLinks(ModuleLinkTable& table);

}  // namespace korvo::sound
