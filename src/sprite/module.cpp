// The sprite module's entry points: construction (image services, device, angle tables), the
// core record, the device refresh, and the link-table block.
#include "core/errors.h"
#include "core/link_table.h"
#include "image/image.h"
#include "platform/gfx/gfx.h"
#include "sprite/sprite.h"
#include "sprite/sprite_internal.h"

namespace korvo::sprite {

namespace {
// Kept outside SpriteModule so that each later BindImageServices, including the one in
// Constructor, picks the test's functions again. Only the pointer is held, so the struct must
// outlive those calls.
const ImageServices* testServices = nullptr;
}

// Built on the first call and kept until the program ends; Destructor empties it but does not
// replace it, so fields such as core and filtering survive a device refresh.
SpriteModule& Module() {
    static SpriteModule module;
    return module;
}

// Reads the link on every call, so a device changed by the display module is seen at once; an
// unfilled link gives null.
gfx::Device* CurrentDevice() {
    auto get = Links().display.GetDirect3DDevice;
    return get ? get() : nullptr;
}

void BindImageServices() {
    ImageServices& s = Module().images;
    if (testServices) {
        s = *testServices;
        return;
    }
    s.GetImageTexture = image::GetImageTexture;
    s.GetImageWidth = image::GetImageWidth;
    s.GetImageHeight = image::GetImageHeight;
    s.GetImageURatio = image::GetImageURatio;
    s.GetImageVRatio = image::GetImageVRatio;
    s.ImageExists = image::ImageExists;
    s.DeleteImage = image::DeleteImage;
    s.LoadImageWithModeTwin = image::LoadImageWithModeTwin;
}

void SetImageServicesForTest(const ImageServices* services) {
    testServices = services;
    BindImageServices();
}

// DrawAllSprites skips priorities above highestPriority, so resetting it to 0 suits a store that
// Destructor has emptied.
void Constructor(void*, void*) {
    SpriteModule& m = Module();
    BindImageServices();
    m.device = CurrentDevice();
    FillTables();
    m.highestPriority = 0;
}

// Releasing the surfaces also nulls their pointers, so a second call is harmless and the next
// capture fetches new ones.
void Destructor() {
    SpriteModule& m = Module();
    m.store.ClearSprites();
    ReleaseBackdropSurfaces();
}

void SetErrorHandler(int32_t* record) {
    if (record && GetErrorRecord() != record) RegisterErrorRecord(record);
}

void PassCoreData(CoreData* core) {
    SpriteModule& m = Module();
    m.core = core;
    if (core) core->backdropColour = 0xFF000080u;
}

void RefreshD3D(int mode) {
    if (mode == 0) {
        Destructor();
    } else if (mode == 1) {
        Constructor(nullptr, nullptr);
        // Passing the kept core again also sets its backdropColour back to navy, overwriting any
        // other value.
        PassCoreData(Module().core);
    }
}

void RefreshSpriteImages() { RefreshAllSprites(); }

void FillLinks(ModuleLinkTable& table) {
    SpriteLinks& s = table.sprites;
    s.Constructor = Constructor;
    s.Destructor = Destructor;
    s.SetErrorHandler = SetErrorHandler;
    s.PassCoreData = PassCoreData;
    s.DrawSprites = DrawSprites;
    s.CaptureSpriteBackdrop = CaptureSpriteBackdrop;
    s.RestoreSpriteBackdrop = RestoreSpriteBackdrop;
    table.display.RefreshD3D[DisplayLinks::RefreshSprites] = RefreshD3D;
    image::RegisterSpriteFunctions(PasteImageAsSprite, RefreshSpriteImages);
}

}  // namespace korvo::sprite
