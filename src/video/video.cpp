// The video module: entry points, the bound services, the graph-building step, loading and
// releasing slots, the play modes and their flags, placement, volume, speed and DVD commands,
// and the queries.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/errors.h"
#include "core/link_table.h"
#include "core/media_hooks.h"
#include "image/image.h"
#include "sprite/sprite.h"
#include "video/video.h"
#include "video/video_internal.h"

namespace korvo::video {

// The one module record, built on the first call, so code that runs during static initialisation
// can already use it.
VideoModule& Module() {
    static VideoModule module;
    return module;
}

namespace {

// Guards buildStep and nothing else. SetGraphBuildStep writes under it, and BuildGraph holds it
// just long enough to take a copy.
std::mutex stepMutex;
GraphBuildStep buildStep;
// Read by Bind alone, so an override reaches the module's images table at the next PassCoreData or
// RefreshD3D(1), not at once.
bool servicesOverridden = false;
ImageServices overrideServices;

// The graph-building step of this system: a clip graph of the media layer over the file, its
// pictures going to a texture renderer of the slot's own (texture modes), or, where the graph
// shows them in a video window instead, to that window over the engine window (window mode).
// No DVD drive is read: a DVD never loads.
int BuildClipGraph(AnimationSlot& s, const char* fileName) {
    // LoadDvdAnimation arrives here with a null name through LoadSlot, which is how a DVD load
    // ends in failure with this step.
    if (!fileName) return 0;
    VideoModule& m = Module();
    media::HResult made = media::Ok;
    auto renderer = std::make_unique<CTextureRenderer>(nullptr, &made);
    media::ClipGraphSetup setup;
    // The setup holds a plain pointer, while ownership stays with the local renderer. The graph is
    // declared after the renderer, so on an early return the graph's reference goes first and the
    // renderer last. Keep that declaration order.
    setup.renderer = renderer.get();
    setup.device = m.device;
    media::Ref<media::GraphBuilder> graph;
    if (media::Failed(media::CreateClipGraph(setup, graph.Receive())) ||
        media::Failed(graph->RenderFile(fileName)))
        return 0;
    // The size is written straight into the slot, and a clip without one fails the load. Whatever
    // a failed build has already stored is cleaned up by LoadSlot, so returning 0 half way is
    // fine.
    if (media::Failed(media::GetClipVideoSize(graph.get(), &s.videoWidth, &s.videoHeight))) return 0;
    s.control = graph.Query<media::MediaControl>();
    s.events = graph.Query<media::MediaEventEx>();
    s.audio = graph.Query<media::BasicAudio>();
    s.mediaPosition = graph.Query<media::MediaPosition>();
    s.seeking = graph.Query<media::MediaSeeking>();
    s.videoWindow = graph.Query<media::VideoWindow>();
    // Having this interface is what decides the mode. In window mode the slot's renderer and
    // videoTexture stay empty; in texture mode videoWindow stays empty.
    if (s.videoWindow) {
        s.videoWindow->PutOwner(m.core ? m.core->hWnd : nullptr);
        s.videoWindow->PutVisible(true);
    } else {
        s.uRatio = renderer->uRatio;
        s.vRatio = renderer->vRatio;
        // The slot takes a reference of its own, because the renderer gives up its one in
        // SetMediaType and in its destructor. The ratios and the texture must be read before the
        // move below, which leaves the local pointer null.
        renderer->texture->AddRef();
        s.videoTexture = media::Ref<gfx::Texture>(renderer->texture);
        s.renderer = std::move(renderer);
    }
    s.graph = std::move(graph);
    return 1;
}

int BuildGraph(int slot, AnimationSlot& s, const char* fileName) {
    GraphBuildStep step;
    {
        // The step is copied under the lock and called outside it. A step that itself called
        // SetGraphBuildStep would otherwise block on a mutex its own thread holds, and a slow load
        // would hold up the setter.
        std::lock_guard lock(stepMutex);
        step = buildStep;
    }
    return step ? step(slot, s, fileName) : BuildClipGraph(s, fileName);
}

ImageServices ModuleServices() {
    ImageServices s;
    s.GetImageTexture = &image::GetImageTexture;
    s.MakeImage = &image::MakeImage;
    s.MakeImageWithUsage = &image::MakeImageWithUsage;
    s.GetImageWidth = &image::GetImageWidth;
    s.GetImageHeight = &image::GetImageHeight;
    s.ImageExists = &image::ImageExists;
    s.DeleteImage = &image::DeleteImage;
    s.PasteTextureAsSprite = &sprite::PasteTextureAsSprite;
    return s;
}

// Refreshes all that depends on the core record or the display module. A null core clears
// allocateBlock, and a display table without a device getter leaves the device null. RefreshD3D(1)
// calls it again with the stored core to fetch the new device.
void Bind(CoreData* core) {
    VideoModule& m = Module();
    m.core = core;
    m.allocateBlock = core ? core->allocateBlock : nullptr;
    m.device = Links().display.GetDirect3DDevice ? Links().display.GetDirect3DDevice() : nullptr;
    m.images = servicesOverridden ? overrideServices : ModuleServices();
}

// Overwrites the slots and states with default ones. It neither stops playback nor hides a video
// window; that is ReleaseSlot's work, which Destructor does for each slot first.
void ClearTables() {
    VideoModule& m = Module();
    for (int i = 0; i < TableSize; ++i) {
        m.slots[i] = AnimationSlot{};
        m.states[i] = AnimationState{};
    }
}

// Commands count slots from 1, while the table loops start at index 0, so entry 0 is cleared and
// released but refused to commands.
bool InRange(int slot) { return slot >= 1 && slot <= MaxSlot; }

// The door of every command on a loaded slot: 2001 outside 1..32, 2004 when not loaded.
AnimationSlot* CheckSlot(int slot) {
    // The range test must come first, since the next test uses the number as an index into states.
    if (!InRange(slot)) {
        RecordRuntimeError(2001);
        return nullptr;
    }
    if (!Module().states[slot].loaded) {
        RecordRuntimeError(2004);
        return nullptr;
    }
    return &Module().slots[slot];
}

// Loads the slot through the graph-building step; true when it succeeded.
bool LoadSlot(int slot, const char* fileName) {
    VideoModule& m = Module();
    // The old clip is stopped and its flag lowered before the build starts, so a load that fails
    // leaves the slot unloaded and not holding the earlier clip.
    if (m.states[slot].loaded) {
        ReleaseSlot(m.slots[slot]);
        m.states[slot].loaded = 0;
    }
    // A new clip starts from a fresh slot: nothing of the last clip's place or target image
    // may reach it.
    m.slots[slot] = AnimationSlot{};
    AnimationSlot& s = m.slots[slot];
    int built = 0;
    if (fileName) {
        // The access object has to outlive the build, because the step receives a pointer into the
        // path it holds.
        const MediaFileAccess file(m.core, fileName);
        built = BuildGraph(slot, s, file.Path().c_str());
    } else {
        built = BuildGraph(slot, s, nullptr);
    }
    if (!built) {
        // A step may fail after storing some interfaces, so these are released in order before the
        // slot is reset.
        ReleaseSlot(s);
        m.slots[slot] = AnimationSlot{};
        return false;
    }
    if (fileName) s.fileName = fileName;
    // Set after the build, so a step cannot leave a place or an active clip behind. The video
    // size, ratios and interfaces it stored are kept.
    s.rect = SlotRect{};
    s.storedRect = SlotRect{};
    s.active = 0;
    AnimationState& st = m.states[slot];
    // Clears the playing, looping and paused flags of the previous clip. Volume and speed are
    // percentages, and 100 is just recorded here, with no call to the audio or position interface.
    st = AnimationState{};
    st.loaded = 1;
    st.volume = 100;
    st.speed = 100;
    return true;
}

// Starting playback, shared by the play and loop commands. False without a media control.
bool StartPlayback(AnimationSlot& s, const SlotRect* given) {
    // The place is remembered even if the start then fails. A null place, as from PlayAnimation,
    // uses the one stored by an earlier command.
    if (given) s.storedRect = *given;
    const SlotRect place = s.storedRect;
    if (!s.control) return false;
    // A zero right and bottom mean the clip's own size. With a stored place of 10, 20, 0, 0 and a
    // 320 x 240 clip, rect becomes 10, 20, 330, 260. The stored place keeps its zeros.
    if (place.right == 0 && place.bottom == 0)
        s.rect = {place.left, place.top, place.left + s.videoWidth, place.top + s.videoHeight};
    else
        s.rect = place;
    s.active = 1;
    // Rewinds before running, so each play or loop command starts from the beginning;
    // ResumeAnimation calls Run without this.
    if (s.mediaPosition) s.mediaPosition->PutCurrentPosition(0.0);
    s.control->Run();
    return true;
}

void Play(int slot, const SlotRect* given) {
    AnimationSlot* s = CheckSlot(slot);
    if (!s) return;
    // On failure the flags keep their earlier values and 2007 is recorded, unlike Loop, which
    // ignores the result.
    if (!StartPlayback(*s, given)) {
        RecordRuntimeError(2007);
        return;
    }
    AnimationState& st = Module().states[slot];
    s->loopFlag = 0;
    st.playing = 1;
    st.looping = 0;
    st.paused = 0;
}

void Loop(int slot, const SlotRect* given) {
    AnimationSlot* s = CheckSlot(slot);
    if (!s) return;
    StartPlayback(*s, given);  // the loop commands set their flags whether it started or not
    AnimationState& st = Module().states[slot];
    s->loopFlag = 1;
    st.looping = 1;
    st.playing = 1;
    st.paused = 0;
}

// The image's 2-D texture with a reference for the caller, or empty.
media::Ref<gfx::Texture> TextureOf(gfx::BaseTexture* t) {
    media::Ref<gfx::Texture> r;
    // The type is checked before the cast, so a cube or volume texture gives an empty result. The
    // added reference belongs to the returned holder, and the image keeps its own.
    if (t && t->GetType() == gfx::RtypeTexture) {
        t->AddRef();
        r = media::Ref<gfx::Texture>(static_cast<gfx::Texture*>(t));
    }
    return r;
}

}  // namespace

void OverrideImageServices(const ImageServices* services) {
    // The table is copied, so the caller's may go away afterwards. Null brings back the engine's
    // own services at the next Bind.
    servicesOverridden = services != nullptr;
    overrideServices = services ? *services : ImageServices{};
}

void SetGraphBuildStep(GraphBuildStep step) {
    std::lock_guard lock(stepMutex);
    // An empty step makes BuildGraph fall back to BuildClipGraph.
    buildStep = std::move(step);
}

void ReleaseSlot(AnimationSlot& s) {
    // Playback stops while every interface is still held. All holders end up empty, so releasing a
    // slot twice, or one never loaded, does nothing more. The loaded flag is in the state table
    // and is left to the caller.
    if (s.control) s.control->Stop();
    if (s.videoWindow) {
        // The window is hidden and detached from the engine window before its reference goes, and
        // the core's video rectangle is zeroed with it.
        s.videoWindow->PutVisible(false);
        s.videoWindow->PutOwner(nullptr);
        if (CoreData* core = Module().core)
            std::fill(std::begin(core->videoRect), std::end(core->videoRect), 0);
    }
    s.control.Reset();
    s.events.Reset();
    s.mediaPosition.Reset();
    s.audio.Reset();
    s.further5.Reset();
    s.graph.Reset();
    s.further13[0].Reset();
    s.further13[1].Reset();
    s.further9.Reset();
    s.dvdInfo.Reset();
    s.dvdControl.Reset();
    s.videoWindow.Reset();
    // The seeking interface, the renderer and both textures are held as well.
    s.seeking.Reset();
    // The renderer goes after the slot's graph reference, because the graph was set up with a
    // plain pointer to it.
    s.renderer.reset();
    s.videoTexture.Reset();
    s.targetTexture.Reset();
}

int64_t GetAnimationPosition(int slot) {
    // Tests for the seeking interface and not the loaded flag, and records no error: a bad slot, a
    // missing interface and a failed call all give 0.
    if (!InRange(slot) || !Module().slots[slot].seeking) return 0;
    int64_t v = 0;
    return media::Failed(Module().slots[slot].seeking->GetCurrentPosition(&v)) ? 0 : v;
}

int64_t GetAnimationStopPosition(int slot) {
    if (!InRange(slot) || !Module().slots[slot].seeking) return 0;
    int64_t v = 0;
    return media::Failed(Module().slots[slot].seeking->GetStopPosition(&v)) ? 0 : v;
}

// ---- Entry points --------------------------------------------------------------------------

void Constructor(void*) { ClearTables(); }

void Destructor() {
    VideoModule& m = Module();
    // Releases each table entry, loaded or not, so interfaces left in a slot are dropped too. The
    // module's core pointer survives, which RefreshD3D(1) relies on.
    for (int i = 0; i < TableSize; ++i) ReleaseSlot(m.slots[i]);
    ClearTables();
}

void SetErrorHandler(int32_t* record) { RegisterErrorRecord(record); }
void PassCoreData(CoreData* core) { Bind(core); }

void RefreshD3D(int mode) {
    // Mode 0 lets go of every clip and its textures; mode 1 starts with empty tables and fetches
    // the device again. Clips are not reloaded, so they must be loaded anew. Other modes do
    // nothing.
    if (mode == 0) {
        Destructor();
    } else if (mode == 1) {
        ClearTables();
        Bind(Module().core);
    }
}

// Just the low byte is kept, and CopyFrameToTexture skips on exactly 1: 2 does not skip, and 257
// does.
void SkipVideoTextureUpdates(int skip) { Module().skipTextureUpdates = uint8_t(skip); }

void FillLinks(ModuleLinkTable& table) {
    table.video.Constructor = &Constructor;
    table.video.Destructor = &Destructor;
    table.video.SetErrorHandler = &SetErrorHandler;
    table.video.PassCoreData = &PassCoreData;
    table.video.Update = &Update;
    table.video.SkipVideoTextureUpdates = &SkipVideoTextureUpdates;
    table.display.RefreshD3D[DisplayLinks::RefreshVideo] = &RefreshD3D;
}

// ---- Loading and deleting ------------------------------------------------------------------

void LoadAnimation(const char* fileName, int slot) {
    if (!InRange(slot)) {
        RecordRuntimeError(2001);
        return;
    }
    // A name that does not fit the 260-byte path buffer fails like a clip that does not open.
    if (!fileName || std::strlen(fileName) >= MediaNameSize) {
        VideoModule& m = Module();
        if (m.states[slot].loaded) {
            ReleaseSlot(m.slots[slot]);
            m.states[slot].loaded = 0;
        }
        RecordRuntimeError(2002);
        return;
    }
    if (!LoadSlot(slot, fileName)) RecordRuntimeError(2002);
}

void LoadDvdAnimation(int slot) {
    if (!InRange(slot)) {
        RecordRuntimeError(2001);
        return;
    }
    // A failed DVD load records no error, unlike LoadAnimation; the caller finds out through
    // AnimationExists.
    if (!LoadSlot(slot, nullptr)) Module().states[slot].loaded = 0;
}

void DeleteAnimation(int slot) {
    AnimationSlot* s = CheckSlot(slot);
    if (!s) return;
    ReleaseSlot(*s);
    // Lowering the flag is what makes CheckSlot refuse the slot from now on. Its rectangles and
    // file name stay until the next load resets them.
    Module().states[slot].loaded = 0;
}

// ---- Playback ------------------------------------------------------------------------------

void PlayAnimation(int slot) { Play(slot, nullptr); }
void LoopAnimation(int slot) { Loop(slot, nullptr); }

void PlayAnimationAt(int slot, int x, int y) {
    // The zero right and bottom ask StartPlayback for the clip's own size at x, y.
    const SlotRect r{x, y, 0, 0};
    Play(slot, &r);
}

void PlayAnimationIn(int slot, int left, int top, int right, int bottom) {
    const SlotRect r{left, top, right, bottom};
    Play(slot, &r);
}

// The unnamed argument is ignored, here and in LoopAnimationToTarget: the clip is placed as by
// PlayAnimationIn.
void PlayAnimationToTarget(int slot, int, int left, int top, int right, int bottom) {
    PlayAnimationIn(slot, left, top, right, bottom);
}

void LoopAnimationToTarget(int slot, int, int left, int top, int right, int bottom) {
    const SlotRect r{left, top, right, bottom};
    Loop(slot, &r);
}

void PlayAnimationToImage(int slot, int image, int left, int top, int right, int bottom) {
    AnimationSlot* s = CheckSlot(slot);
    if (!s) return;
    if (image < 1 || image > MaxImageNumber) {
        RecordRuntimeError(501);
        return;
    }
    const SlotRect r{left, top, right, bottom};
    if (!StartPlayback(*s, &r)) {
        RecordRuntimeError(2007);
        return;
    }
    const ImageServices& img = Module().images;
    s->targetImage = image;
    const bool exists = img.ImageExists && img.ImageExists(image);
    // The image must reach the right and bottom edges, not just the rectangle's size, as the
    // rectangle lies inside it. For 50, 50, 320, 200 a 256 x 256 image is too narrow, so it is
    // deleted and made again as 320 x 200.
    if (exists && img.GetImageWidth && img.GetImageHeight && img.DeleteImage &&
        (img.GetImageWidth(image) < right || img.GetImageHeight(image) < bottom))
        img.DeleteImage(image);
    // Asked again because the image may just have been deleted. If no texture can be had,
    // targetTexture is empty and the clip still counts as playing.
    if (img.ImageExists && img.ImageExists(image))
        s->targetTexture = TextureOf(img.GetImageTexture ? img.GetImageTexture(image) : nullptr);
    else
        s->targetTexture =
            TextureOf(img.MakeImageWithUsage ? img.MakeImageWithUsage(image, right, bottom, 0) : nullptr);
    // A play command: the clip plays once, whatever loop came before (the state says so).
    s->loopFlag = 0;
    AnimationState& st = Module().states[slot];
    st.playing = 1;
    st.looping = 0;
    st.paused = 0;
}

void StopAnimation(int slot) {
    AnimationSlot* s = CheckSlot(slot);
    if (!s) return;
    if (!s->control) {
        RecordRuntimeError(2008);
        return;
    }
    s->active = 0;
    s->control->Stop();
    Module().states[slot].playing = 0;
    Module().states[slot].looping = 0;
}

void PauseAnimation(int slot) {
    AnimationSlot* s = CheckSlot(slot);
    if (!s) return;
    if (!s->control) {
        RecordRuntimeError(2008);
        return;
    }
    s->control->Pause();
    // The playing flag stays set, so a paused clip answers 1 to both AnimationIsPlaying and
    // AnimationIsPaused.
    Module().states[slot].paused = 1;
}

void ResumeAnimation(int slot) {
    AnimationSlot* s = CheckSlot(slot);
    if (!s || !s->control) return;
    s->control->Run();
    Module().states[slot].paused = 0;
}

void PlaceAnimation(int slot, int left, int top, int right, int bottom) {
    AnimationSlot* s = CheckSlot(slot);
    if (!s) return;
    // Taken as given, without the own-size rule of StartPlayback. Storing it as well makes the
    // next play without a place use it.
    s->rect = {left, top, right, bottom};
    s->storedRect = s->rect;
}

void SetAnimationVolume(int slot, int volume) {
    AnimationSlot* s = CheckSlot(slot);
    if (!s) return;
    // The state keeps the number as given and the interface gets it limited: 150 reads back as 150
    // but is sent as 0. A volume of 75 is sent as -2500, and 0 as -10000.
    Module().states[slot].volume = volume;
    if (s->audio) s->audio->PutVolume((std::clamp(volume, 0, 100) - 100) * 100);
}

void SetAnimationSpeed(int slot, int speed) {
    AnimationSlot* s = CheckSlot(slot);
    if (!s) return;
    Module().states[slot].speed = speed;
    // Percent to rate: 50 gives 0.5. Above 100 the rate stays 1.0, though GetAnimationSpeed
    // returns the number that was set.
    if (s->mediaPosition) s->mediaPosition->PutRate(std::clamp(speed, 0, 100) / 100.0);
}

void PlayDvdChapter(int slot, int title, int chapter) {
    AnimationSlot* s = CheckSlot(slot);
    if (!s) return;
    // A title or chapter out of range, or a slot without DVD control, is ignored without an error.
    if (title < 1 || title > 99 || chapter < 1 || chapter > 999 || !s->dvdControl) return;
    for (int i = 0; i < 2; ++i) {
        s->dvdControl->Stop();
        s->dvdControl->PlayChapterInTitle(uint32_t(title), uint32_t(chapter), media::DvdCmdFlagBlock,
                                          nullptr);
    }
}

// ---- Queries -------------------------------------------------------------------------------

int AnimationExists(int slot) {
    if (!InRange(slot)) {
        RecordRuntimeError(2001);
        return 0;
    }
    // An empty slot is a normal answer here, so it gives 0 without the 2004 that CheckSlot would
    // record.
    return Module().states[slot].loaded;
}

// These five queries go through CheckSlot, so asking about a bad or unloaded slot records an error
// as well as returning 0.
int AnimationIsPlaying(int slot) { return CheckSlot(slot) ? Module().states[slot].playing : 0; }
int AnimationIsPaused(int slot) { return CheckSlot(slot) ? Module().states[slot].paused : 0; }
int AnimationIsLooping(int slot) { return CheckSlot(slot) ? Module().states[slot].looping : 0; }
int GetAnimationVolume(int slot) { return CheckSlot(slot) ? Module().states[slot].volume : 0; }
int GetAnimationSpeed(int slot) { return CheckSlot(slot) ? Module().states[slot].speed : 0; }

int GetAnimationX(int slot) {
    AnimationSlot* s = CheckSlot(slot);
    // A right edge below 1 means no place has been set, as after a load. All four place queries
    // use this same test, the height included.
    return !s || s->rect.right < 1 ? 0 : s->rect.left;
}

int GetAnimationY(int slot) {
    AnimationSlot* s = CheckSlot(slot);
    return !s || s->rect.right < 1 ? 0 : s->rect.top;
}

int GetAnimationWidth(int slot) {
    AnimationSlot* s = CheckSlot(slot);
    if (!s) return 0;
    // Until the clip has a place, its own size is reported; afterwards the size of the rectangle
    // it is shown in.
    return s->rect.right < 1 ? s->videoWidth : s->rect.right - s->rect.left;
}

int GetAnimationHeight(int slot) {
    AnimationSlot* s = CheckSlot(slot);
    if (!s) return 0;
    return s->rect.right < 1 ? s->videoHeight : s->rect.bottom - s->rect.top;
}

int GetDvdChapterCount(int slot, int title) {
    if (!InRange(slot)) {
        RecordRuntimeError(2001);
        return 0;
    }
    // The answer -1 means no clip or no DVD interface, and 0 a title outside 1..99 or a failed
    // call. The title is checked first, so a bad title on an ordinary clip gives 0.
    if (!Module().states[slot].loaded) return -1;
    if (title < 1 || title > 99) return 0;
    AnimationSlot& s = Module().slots[slot];
    if (!s.dvdInfo) return -1;
    uint32_t chapters = 0;
    if (media::Failed(s.dvdInfo->GetNumberOfChapters(uint32_t(title), &chapters))) return 0;
    return int(chapters);
}

}  // namespace korvo::video
