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

// ---- CSG on the locked vertex data --------------------------------------------------------------
void PerformCSGMergeOnVertexData(int) { RecordNotProvided(); }
void PerformCSGClipBothOnVertexData(int) { RecordNotProvided(); }
void PerformCSGClipFirstOnVertexData(int) { RecordNotProvided(); }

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
