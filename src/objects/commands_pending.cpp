// The rows of the object command table whose bodies are not in this program yet: each records
// 116 (command not provided) and changes nothing. The entries that convert their arguments (byte
// flags to their low 8 bits, integers to floats, short forms with their fixed values) already do
// so and call the long form or the body, so that only these bodies change when their Parts land.
#include "core/errors.h"
#include "objects/commands_internal.h"
#include "objects/objects.h"

namespace korvo::objects {

namespace {

// A byte-flag argument: the low 8 bits of the 32-bit value.
uint8_t Flag(int value) { return uint8_t(uint32_t(value) & 0xFFu); }

}  // namespace

// ---- Effect rows of the construction commands --------------------------------------------------
void SetObjectEffectFile(int, const char*, int) { RecordNotProvided(); }
void LoadEffect(const char* file, int effect, int mode) { LoadEffect(file, effect, mode, 0); }
void LoadEffect(const char*, int, int, int) { RecordNotProvided(); }
void DeleteEffect(int) { RecordNotProvided(); }

// ---- CSG on the locked vertex data --------------------------------------------------------------
void PerformCSGMergeOnVertexData(int) { RecordNotProvided(); }
void PerformCSGClipBothOnVertexData(int) { RecordNotProvided(); }
void PerformCSGClipFirstOnVertexData(int) { RecordNotProvided(); }

// ---- Built-in shadings --------------------------------------------------------------------------
void SetBumpMappingOn(int, int) { RecordNotProvided(); }
void SetCartoonShadingOn(int, int, int) { RecordNotProvided(); }
void SetRainbowShadingOn(int, int) { RecordNotProvided(); }

// ---- Shadows, reflection and shader slots -------------------------------------------------------
void SetShadowOn(int object) { SetShadowOn(object, 0, -1, 0); }
void SetShadowOn(int, int, int, int) { RecordNotProvided(); }
void SetShadowLight(int, float, float, float) { RecordNotProvided(); }
void SetShadowColour(int, int, int, int) { RecordNotProvided(); }
void SetShadowLayers(int) { RecordNotProvided(); }
void SetReflectionOn(int) { RecordNotProvided(); }
void SetReflectionColour(int, int, int, int) { RecordNotProvided(); }
void SetStencilEffectsOff(int) { RecordNotProvided(); }
void SetGlobalShadowsOn() { RecordNotProvided(); }
void SetGlobalShadowsOff() { RecordNotProvided(); }
void MakeVertexShaderDeclaration(int, int) { RecordNotProvided(); }
void SetVertexShaderElement(int, int, int, int) { RecordNotProvided(); }
void CreateVertexShaderFromFile(int, const char*) { RecordNotProvided(); }
void SetVertexShaderVector(int, int, int) { RecordNotProvided(); }
void SetVertexShaderMatrix(int, int, int) { RecordNotProvided(); }
void DeleteVertexShader(int) { RecordNotProvided(); }
void SetVertexShaderOn(int, int) { RecordNotProvided(); }
void SetVertexShaderOff(int) { RecordNotProvided(); }
void ConvertObjectFVF(int, int) { RecordNotProvided(); }
void CreatePixelShaderFromFile(int, const char*) { RecordNotProvided(); }
void DeletePixelShader(int) { RecordNotProvided(); }
void SetPixelShaderOn(int, int) { RecordNotProvided(); }
void SetPixelShaderOff(int) { RecordNotProvided(); }
int VertexShaderExist(int) {
    RecordNotProvided();
    return 0;
}
int PixelShaderExist(int) {
    RecordNotProvided();
    return 0;
}

// ---- Effects ------------------------------------------------------------------------------------
void SetObjectEffect(int, int) { RecordNotProvided(); }
void SetLimbEffect(int, int, int) { RecordNotProvided(); }
void PerformChecklistForEffectValues(int) { RecordNotProvided(); }
void PerformChecklistForEffectErrors() { RecordNotProvided(); }
void SetEffectTranspose(int, int) { RecordNotProvided(); }
void SetEffectConstantBoolean(int, const char*, int) { RecordNotProvided(); }
void SetEffectConstantInteger(int, const char*, int) { RecordNotProvided(); }
void SetEffectConstantFloat(int, const char*, float) { RecordNotProvided(); }
void SetEffectConstantVector(int, const char*, int) { RecordNotProvided(); }
void SetEffectConstantMatrix(int, const char*, int) { RecordNotProvided(); }
void SetEffectTechnique(int, const char*) { RecordNotProvided(); }
int EffectExist(int) {
    RecordNotProvided();
    return 0;
}

// ---- Static universe ----------------------------------------------------------------------------
void MakeUniverse(float, float, float) { RecordNotProvided(); }
void DeleteUniverse() { RecordNotProvided(); }
void LoadUniverse(const char*, int) { RecordNotProvided(); }
void SaveUniverse(const char*) { RecordNotProvided(); }
void AddObjectToUniverse(int, int, int, int, int) { RecordNotProvided(); }
void AddLimbToUniverse(int, int, int, int, int, int) { RecordNotProvided(); }
void BuildUniverse() { RecordNotProvided(); }
int AttachObjectToUniverse(int) {
    RecordNotProvided();
    return 0;
}
int DetachObjectFromUniverse(int) {
    RecordNotProvided();
    return 0;
}
void EnableUniverseDebugView() { RecordNotProvided(); }
void DisableUniverseDebugView() { RecordNotProvided(); }
void SetUniverseFlagOn() { RecordNotProvided(); }
void SetUniverseFlagOff() { RecordNotProvided(); }
void SetUniverseOption(int) { RecordNotProvided(); }
void SetUniverseDecalImage(int, int, int) { RecordNotProvided(); }
void AddUniverseDecal(float, int) { RecordNotProvided(); }
void SetUniverseLightShadow(int, float, float, float, float) { RecordNotProvided(); }
int UniverseRayCast(float, float, float, float, float, float) {
    RecordNotProvided();
    return 0;
}
int UniverseSweepEllipsoid(float, float, float, float, float, float, float) {
    RecordNotProvided();
    return 0;
}
void CollectUniverseMeshes(void*) { RecordNotProvided(); }

// ---- Light-mapper -------------------------------------------------------------------------------
void AddLightMapObject(int) { RecordNotProvided(); }
void AddLightMapLimb(int, int) { RecordNotProvided(); }
void AddLightMapUniverse() { RecordNotProvided(); }
void AddLightMapLight(float x, float y, float z, float range, float red, float green, float blue,
                      float brightness, int flag) {
    body::AddLightMapLight(x, y, z, range, red, green, blue, brightness, Flag(flag));
}
void ClearLightMapper() { RecordNotProvided(); }
void BuildLightMaps(int, int, const char*) { RecordNotProvided(); }

// ---- Bodies of the byte-flag rows ---------------------------------------------------------------
namespace body {
void AddLightMapLight(float, float, float, float, float, float, float, float, uint8_t) {
    RecordNotProvided();
}
}  // namespace body

}  // namespace korvo::objects
