// The level texture store as the IBSP fuzz target sees it: no device and no archives, so every
// texture and lightmap is unavailable, as in a load without a display.
#include "level/level_internal.h"

namespace korvo::gfx {
class Texture {};
}  // namespace korvo::gfx

namespace korvo::level {

TextureRef::~TextureRef() = default;
TextureRef& TextureRef::operator=(TextureRef&& o) noexcept {
    texture = o.texture;
    o.texture = nullptr;
    return *this;
}
void LevelTextures::Clear() {}
int LoadLevelTexture(LevelTextures*, FileNameList*, const std::string&) { return -1; }
int AddLightmapTexture(LevelTextures*, const uint8_t*, int, int, int) { return -1; }

}  // namespace korvo::level
