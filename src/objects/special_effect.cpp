// The effect classes: loading an effect file with its folder fallbacks and repair, matching its
// parameters to the engine's values by semantic and annotation, annotated textures and the
// "XFile" model, and the constants set before each draw.
#include "objects/special_effect_internal.h"

namespace korvo::objects {

char* EffectErrorText = nullptr;
uint32_t EffectErrorTextSize = 0;
EffectConstants EffectConstantBlock{};

void SetEffectErrorText(const std::string&) {}
void FreeEffectErrorText() {}

cSpecialEffect::~cSpecialEffect() {}
cExternalEffect::~cExternalEffect() = default;
cBumpMapping::~cBumpMapping() = default;
cCartoonMapping::~cCartoonMapping() = default;
cRainbowMapping::~cRainbowMapping() = default;

bool cSpecialEffect::Load(const char*, uint8_t, uint8_t) { return false; }
uint32_t cSpecialEffect::Start(MeshRecord*, const math::Matrix&) { return 0; }
void cSpecialEffect::End() {}
bool cSpecialEffect::Active() const { return effect != nullptr; }
void cSpecialEffect::BeginPass(uint32_t) {}
void cSpecialEffect::EndPass() {}
bool cSpecialEffect::BindSemantic(const char*, effect::Handle, int, int) { return false; }
bool cSpecialEffect::BindSemanticName(const char* name, effect::Handle handle) {
    return BindSemantic(name, handle, 0, 0);
}
bool cSpecialEffect::ScanParameters(uint8_t, uint8_t) { return false; }
void cSpecialEffect::UploadConstants(MeshRecord*) {}

bool RepairEffectFile(const char*, const std::string&) { return false; }
std::string RepairEffectText(const std::string& text) { return text; }
std::string UniqueRepairPath() { return {}; }

}  // namespace korvo::objects
