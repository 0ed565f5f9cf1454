// The video module: video clips (the commands call them animations) from files in 32 numbered
// slots, drawn each frame as a sprite from the texture the engine's video renderer fills,
// copied each frame into an image, or shown in a video window over the engine's picture. Clips
// are decoded by the media layer (FFmpeg); a DVD never loads (no drive is read).
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::video {

constexpr int MaxSlot = 32;

// ---- Loading and deleting ------------------------------------------------------------------
void LoadAnimation(const char* fileName, int slot);
void LoadDvdAnimation(int slot);
void DeleteAnimation(int slot);

// ---- Playback ------------------------------------------------------------------------------
void PlayAnimation(int slot);                  // at the stored place
void LoopAnimation(int slot);                  // at the stored place, looping
void PlayAnimationAt(int slot, int x, int y);  // at the clip's own size
void PlayAnimationIn(int slot, int left, int top, int right, int bottom);
void PlayAnimationToImage(int slot, int image, int left, int top, int right, int bottom);
void PlayAnimationToTarget(int slot, int unused, int left, int top, int right, int bottom);
void LoopAnimationToTarget(int slot, int unused, int left, int top, int right, int bottom);
void StopAnimation(int slot);
void PauseAnimation(int slot);
void ResumeAnimation(int slot);
void PlaceAnimation(int slot, int left, int top, int right, int bottom);
void SetAnimationVolume(int slot, int volume);          // percent; the clip plays at 0..100
void SetAnimationSpeed(int slot, int speed);            // percent; the clip plays at 0..100
void PlayDvdChapter(int slot, int title, int chapter);  // title 1..99, chapter 1..999
void SkipVideoTextureUpdates(int skip);                 // 1 stops the per-frame copy into the video textures

// ---- Queries -------------------------------------------------------------------------------
int AnimationExists(int slot);
int AnimationIsPlaying(int slot);
int AnimationIsPaused(int slot);
int AnimationIsLooping(int slot);
int GetAnimationX(int slot);
int GetAnimationY(int slot);
int GetAnimationWidth(int slot);
int GetAnimationHeight(int slot);
int GetAnimationVolume(int slot);
int GetAnimationSpeed(int slot);
int GetDvdChapterCount(int slot, int title);  // -1 for a slot without a DVD

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | slot outside 1 to 32                       | 2001, result 0; nothing changes              |
// | a slot holding no clip                     | 2004, result 0; nothing changes              |
// |                                            |   (AnimationExists 0, nothing recorded;      |
// |                                            |   GetDvdChapterCount -1)                     |
// | LoadAnimation of a file that is not there  | 2002; the slot stays empty                   |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core) -----------------------------------------------
void Constructor(void* instance);  // clears both tables
void Destructor();                 // releases every slot
void SetErrorHandler(int32_t* record);
void PassCoreData(CoreData* core);  // keeps the record, takes the device, binds the image services
void RefreshD3D(int mode);          // 0: as the Destructor; 1: empty tables, bound again
void Update();                      // per frame, after sound: frames, clip ends, placement
// Stores the entry points above into the table's `video` block and its RefreshD3D slot.
void FillLinks(ModuleLinkTable& table);

}  // namespace korvo::video
