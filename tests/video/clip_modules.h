// The image, sprite and video modules started over a core record (its device linked already) as
// the engine's start-up starts them, and stopped again: for the clip tests and the clip benchmark.
#pragma once

#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "image/image.h"
#include "sprite/sprite.h"
#include "video/video.h"

namespace korvo::video::test {

inline void StartClipModules(CoreData* core) {
    sprite::FillLinks(Links());
    image::Constructor();
    image::LinkSpriteFunctions(nullptr);
    image::PassCoreData(core);
    sprite::Constructor();
    sprite::PassCoreData(core);
    video::Constructor(nullptr);
    video::SetErrorHandler(CoreErrorRecord());
    video::PassCoreData(core);
}

inline void StopClipModules() {
    video::Destructor();
    sprite::Destructor();
    image::Destructor();
}

}  // namespace korvo::video::test
