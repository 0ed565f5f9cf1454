// Frame sync and the render-hook order. The core draws nothing itself: every step is a module
// hook from the link table, skipped when empty.
#include "core/sync.h"

#include <chrono>
#include <thread>

#include "core/core_data.h"
#include "core/engine_window.h"
#include "core/link_table.h"
#include "platform/os/os.h"

namespace korvo {
namespace {

SyncState syncState;

template <typename F, typename... A>
void Call(F fn, A... args) {
    if (fn) fn(args...);
}

// Waits until `period` ms have passed since the last sync, pumping messages between short
// pauses. True when WM_QUIT arrived.
bool WaitFramePeriod(uint32_t period) {
    for (;;) {
        uint32_t elapsed = os::Milliseconds() - syncState.lastSyncTime;
        if (elapsed >= period) return false;
        if (PumpMessages()) return true;
        PauseInWait(period - elapsed);
    }
}

// End the scene (presenting when due), begin the next one and restore the sprite backdrop.
void EndPresentBegin(ModuleLinkTable& t) {
    if (syncState.sceneBegun) {
        Call(t.display.EndScene);
        if (syncState.presentPending) Call(t.display.PresentFrame);
    }
    syncState.sceneBegun = 1;
    Call(t.display.BeginScene);
    Call(t.sprites.RestoreSpriteBackdrop);
}

}  // namespace

SyncState& SyncStatus() { return syncState; }

void PauseInWait(uint32_t remainingMs) {
    if (remainingMs > 1) {
        os::SleepMilliseconds(1);
    } else {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}
void ResetSyncState() { syncState = SyncState{}; }

void RunIdleUpdates() {
    ModuleLinkTable& t = Links();
    Call(t.music.Update);
    Call(t.sound.Update);
    Call(t.video.Update);
}

void SyncFrame() {
    SyncState& s = syncState;
    ModuleLinkTable& t = Links();
    CoreData* core = GetCoreData();
    if (s.syncSuspended) return;
    if (s.minInterval > 0 && os::Milliseconds() - s.lastSyncTime < s.minInterval) return;
    if (s.framePeriod > 0) {
        if (WaitFramePeriod(s.framePeriod)) return;
    } else {
        RunIdleUpdates();
    }
    Call(t.input.FrameHook);
    s.lastSyncTime = os::Milliseconds();
    if (!s.startupFinished) return;

    const bool spritePass = (s.cameraMask & 1) != 0;
    if (spritePass) {
        Call(t.world.CollideWorldSlots);
        Call(t.objects.ResolveAutoCollision);
        Call(t.sprites.CaptureSpriteBackdrop);
        if (!s.spritesAfterPresent) Call(t.sprites.DrawSprites);
        if (s.presentBeforeCameras) EndPresentBegin(t);
        if (s.spritesAfterPresent) Call(t.sprites.DrawSprites);
    }

    if (t.cameras.StartCameraRender) {
        core->polygonsDrawn = 0;
        core->drawCalls = 0;
        t.cameras.StartCameraRender(spritePass ? 0 : 1);
        for (;;) {
            int64_t n = (t.cameras.GetRenderCameraNumber ? t.cameras.GetRenderCameraNumber() : -1) + 1;
            int prepareNext = 1;
            if (t.cameras.GetNextCameraNumber) {
                // The bit of the camera NextCameraRender will select (cameras from 32 up, and
                // the end of the loop, always prepare).
                int64_t next = t.cameras.GetNextCameraNumber();
                if (next >= 0 && next < 32 && !((s.cameraMask >> next) & 1)) prepareNext = 0;
            } else if (n > 0 && n <= 32) {
                // Without that entry: the bit of the next number (camera 31 wraps to bit 0).
                if (!((s.cameraMask >> (n % 32)) & 1)) prepareNext = 0;
            }
            if (n <= 0) {
                n = 0;  // no camera set up
            } else if (n <= 32 && !((s.cameraMask >> (n - 1)) & 1)) {
                n = 0;  // this camera's bit is clear
            }
            if (n > 0) {
                for (core->passIndex = 0; core->passIndex < core->passCount; ++core->passIndex) {
                    Call(t.objects.BeginStencilEffects);
                    Call(t.world.RenderWorld);
                    Call(t.cameras.HandleCameraPass);
                    Call(t.libD.Update);
                    Call(t.terrain.DrawOpaqueMatrices);
                    Call(t.objects.UpdateAndDrawObjects);
                    Call(t.particles.DrawParticles);
                    Call(t.objects.DrawTransparentObjects);
                    Call(t.objects.EndStencilEffects);
                    Call(t.terrain.DrawTransparentMatrices);
                    Call(t.objects.DrawLockedObjects);
                }
            }
            // A missing NextCameraRender means no camera is left.
            if (!t.cameras.NextCameraRender || t.cameras.NextCameraRender(prepareNext) != 0) break;
        }
    }

    if (!spritePass) return;
    if (!s.presentBeforeCameras) EndPresentBegin(t);
    Call(t.world.UpdateWorldSlots);
    Call(t.objects.SaveAutoCollisionState);
}

void Sync() {
    SyncFrame();
    PumpMessages();
    RunIdleUpdates();
    syncState.presentPending = 1;
}

void FastSync() {
    SyncFrame();
    syncState.presentPending = 1;
}

void AutoSyncFrame() {
    if (syncState.autoSync) SyncFrame();
}

void SyncOn() {
    syncState.autoSync = 0;
    SetSleepInPump(0);
    syncState.presentPending = 0;
}

void SyncOff() {
    syncState.autoSync = 1;
    SetSleepInPump(1);
    syncState.presentPending = 1;
}

void SetSyncRate(int rate) {
    if (rate > 0) {
        syncState.framePeriod = static_cast<uint32_t>(900 / rate);
        syncState.minInterval = 0;
    } else if (rate == 0) {
        syncState.framePeriod = 0;
        syncState.minInterval = 0;
    } else {
        syncState.framePeriod = 0;
        syncState.minInterval = static_cast<uint32_t>(-static_cast<int64_t>(rate));
    }
}

void SetEarlyPresentOff() { syncState.presentBeforeCameras = 0; }
void SetEarlyPresentOn() { syncState.presentBeforeCameras = 1; }
void SetSpritesAfterPresentOn() { syncState.spritesAfterPresent = 1; }
void SetSpritesAfterPresentOff() { syncState.spritesAfterPresent = 0; }
void SetCameraMask(uint32_t mask) { syncState.cameraMask = mask; }
void ResumeSync() {
    syncState.syncSuspended = 0;
    syncState.resumeFlag = 1;
}
void ClearResumeFlag() { syncState.resumeFlag = 0; }

}  // namespace korvo
