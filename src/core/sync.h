// Frame sync: one call per frame paces it, runs every module's per-frame and per-camera hooks
// through the link table in a fixed order, presents the picture and updates the media modules.
// Internal to the engine: programs use core.h.
#pragma once

#include <cstdint>

namespace korvo {

struct SyncState {
    uint8_t autoSync = 1;              // waits and the console render frames by themselves
    uint8_t presentPending = 1;        // a present is due at the next end of scene
    uint8_t presentBeforeCameras = 1;  // end/present/begin before the camera loop
    uint8_t spritesAfterPresent = 0;   // sprites after the early present instead of before
    uint32_t cameraMask = 0xFFFFFFFF;  // bit n: camera n (below 32); bit 0 also sprites and present
    uint32_t framePeriod = 0;          // ms from the last sync to the next, waited out
    uint32_t minInterval = 0;          // ms: a sooner sync does nothing
    uint32_t lastSyncTime = 0;
    uint8_t sceneBegun = 0;
    uint8_t startupFinished = 0;
    uint8_t deviceUp = 0;
    uint8_t syncSuspended = 0;
    uint8_t resumeFlag = 0;
};
SyncState& SyncStatus();
// Back to the start-up values (tests, restart).
void ResetSyncState();

// One pause of a timed wait that pumps between pauses: 1 ms while more than a millisecond is
// left, then 0.1 ms steps, so a wait ends within a fraction of a millisecond of its deadline
// without holding a core for the period.
void PauseInWait(uint32_t remainingMs);

void SyncFrame();
void Sync();
void FastSync();
void AutoSyncFrame();
// The Update hooks of music, sound and video, in that order.
void RunIdleUpdates();

void SyncOn();
void SyncOff();
void SetSyncRate(int rate);
void SetEarlyPresentOff();
void SetEarlyPresentOn();
void SetSpritesAfterPresentOn();
void SetSpritesAfterPresentOff();
void SetCameraMask(uint32_t mask);
void ResumeSync();
void ClearResumeFlag();

}  // namespace korvo
