// Device capability queries, answered from the copy of the device's caps the library takes when
// it is constructed (and again after each device refresh), and the frame statistics.
#include <cstdint>

#include "objects/commands/commands_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/objects.h"

namespace korvo::objects {

namespace {

// The documented values of the capability bits the queries name.
enum : uint32_t {
    // Each prefix belongs to one caps word, and values repeat between groups: 0x20000 is
    // Caps2FullScreenGamma here, but also DevCanBltSysToNonLocal and MiscSeparateAlphaBlend. A
    // constant tested against the wrong word would still compile and give a plausible answer, so
    // keep prefix and field paired. This group goes with caps2.
    Caps2FullScreenGamma = 0x20000,
    Caps2CanCalibrateGamma = 0x100000,
    // The Dev group is tested against devCaps.
    DevTlVertexSystemMemory = 0x40,
    DevTlVertexVideoMemory = 0x80,
    DevTextureSystemMemory = 0x100,
    DevTextureVideoMemory = 0x200,
    DevDrawPrimTlVertex = 0x400,
    DevCanRenderAfterFlip = 0x800,
    DevTextureNonLocalVidMem = 0x1000,
    DevSeparateTextureMemories = 0x4000,
    DevHwTransformAndLight = 0x10000,
    DevCanBltSysToNonLocal = 0x20000,
    // The Misc group is tested against primitiveMiscCaps.
    MiscCullCw = 0x20,
    MiscCullCcw = 0x40,
    MiscColorWriteEnable = 0x80,
    MiscClipPlaneScaledPoints = 0x100,
    MiscClipTlVerts = 0x200,
    MiscBlendOp = 0x800,
    MiscSeparateAlphaBlend = 0x20000,
    // The Raster group is tested against rasterCaps.
    RasterDither = 0x1,
    RasterFogVertex = 0x80,
    RasterFogTable = 0x100,
    RasterMipMapLodBias = 0x2000,
    RasterFogRange = 0x10000,
    RasterWBuffer = 0x40000,
    RasterWFog = 0x100000,
    RasterZFog = 0x200000,
    RasterColorPerspective = 0x400000,
    // The Texture group is tested against textureCaps.
    TexturePerspective = 0x1,
    TextureAlpha = 0x4,
    TextureSquareOnly = 0x20,
    TextureNonPow2Conditional = 0x100,
    TextureProjected = 0x400,
    TextureCubeMap = 0x800,
    TextureVolumeMap = 0x2000,
    TextureMipMap = 0x4000,
    TextureMipVolumeMap = 0x8000,
    TextureMipCubeMap = 0x10000,
    // The Line group is tested against lineCaps.
    LineTexture = 0x1,
    LineZTest = 0x2,
    LineBlend = 0x4,
    LineAlphaCmp = 0x8,
    LineFog = 0x10,
};

// Returns a reference to the module's copy, so a query costs no device call and sees new values as
// soon as that copy is refreshed.
const gfx::Caps& Caps() { return Module().caps; }
// Reduces the masked bit to 1 or 0, so callers never receive the raw mask: a field of 0x30000
// tested with 0x20000 gives 1, not 131072.
int Has(uint32_t field, uint32_t bit) { return (field & bit) ? 1 : 0; }

}  // namespace

// Answers 1 without looking at the caps, so it holds for every device.
int GetCapsFixedTrue() { return 1; }
int GetCapsBlendOp() { return Has(Caps().primitiveMiscCaps, MiscBlendOp); }
int GetCapsLineBlend() { return Has(Caps().lineCaps, LineBlend); }
int GetCapsLineFog() { return Has(Caps().lineCaps, LineFog); }
// Passes the device type on as a number, not as a yes or no answer.
int GetCapsDeviceType() { return int(Caps().deviceType); }
int GetCapsCalibrateGamma() { return Has(Caps().caps2, Caps2CanCalibrateGamma); }
int GetCapsFullScreenGamma() { return Has(Caps().caps2, Caps2FullScreenGamma); }
int GetCapsBltSysToNonLocal() { return Has(Caps().devCaps, DevCanBltSysToNonLocal); }
int GetCapsRenderAfterFlip() { return Has(Caps().devCaps, DevCanRenderAfterFlip); }
int GetCapsDrawPrimTLVertex() { return Has(Caps().devCaps, DevDrawPrimTlVertex); }
int GetCapsHWTransformAndLight() { return Has(Caps().devCaps, DevHwTransformAndLight); }
int GetCapsSeparateTextureMemories() { return Has(Caps().devCaps, DevSeparateTextureMemories); }
int GetCapsTextureSystemMemory() { return Has(Caps().devCaps, DevTextureSystemMemory); }
int GetCapsTextureVideoMemory() { return Has(Caps().devCaps, DevTextureVideoMemory); }
int GetCapsTextureNonLocalVidMem() { return Has(Caps().devCaps, DevTextureNonLocalVidMem); }
int GetCapsTLVertexSystemMemory() { return Has(Caps().devCaps, DevTlVertexSystemMemory); }
int GetCapsTLVertexVideoMemory() { return Has(Caps().devCaps, DevTlVertexVideoMemory); }
// Despite standing among the device queries, this one and the next read primitiveMiscCaps.
int GetCapsClipPlaneScaledPoints() { return Has(Caps().primitiveMiscCaps, MiscClipPlaneScaledPoints); }
int GetCapsClipTLVerts() { return Has(Caps().primitiveMiscCaps, MiscClipTlVerts); }
int GetCapsColorWriteEnable() { return Has(Caps().primitiveMiscCaps, MiscColorWriteEnable); }
int GetCapsCullCCW() { return Has(Caps().primitiveMiscCaps, MiscCullCcw); }
int GetCapsCullCW() { return Has(Caps().primitiveMiscCaps, MiscCullCw); }
int GetCapsSeparateAlphaBlend() { return Has(Caps().primitiveMiscCaps, MiscSeparateAlphaBlend); }
int GetCapsColorPerspective() { return Has(Caps().rasterCaps, RasterColorPerspective); }
int GetCapsDither() { return Has(Caps().rasterCaps, RasterDither); }
int GetCapsFogRange() { return Has(Caps().rasterCaps, RasterFogRange); }
int GetCapsFogTable() { return Has(Caps().rasterCaps, RasterFogTable); }
int GetCapsFogVertex() { return Has(Caps().rasterCaps, RasterFogVertex); }
int GetCapsMipMapLODBias() { return Has(Caps().rasterCaps, RasterMipMapLodBias); }
int GetCapsWBuffer() { return Has(Caps().rasterCaps, RasterWBuffer); }
int GetCapsWFog() { return Has(Caps().rasterCaps, RasterWFog); }
int GetCapsZFog() { return Has(Caps().rasterCaps, RasterZFog); }
int GetCapsTextureAlpha() { return Has(Caps().textureCaps, TextureAlpha); }
int GetCapsCubeMap() { return Has(Caps().textureCaps, TextureCubeMap); }
int GetCapsMipCubeMap() { return Has(Caps().textureCaps, TextureMipCubeMap); }
int GetCapsMipMap() { return Has(Caps().textureCaps, TextureMipMap); }
int GetCapsMipVolumeMap() { return Has(Caps().textureCaps, TextureMipVolumeMap); }
int GetCapsNonPow2Conditional() { return Has(Caps().textureCaps, TextureNonPow2Conditional); }
int GetCapsPerspective() { return Has(Caps().textureCaps, TexturePerspective); }
int GetCapsProjected() { return Has(Caps().textureCaps, TextureProjected); }
int GetCapsSquareOnly() { return Has(Caps().textureCaps, TextureSquareOnly); }
int GetCapsVolumeMap() { return Has(Caps().textureCaps, TextureVolumeMap); }
// The remaining line queries; blend and fog are answered near the top of the list from the same
// lineCaps word.
int GetCapsLineAlphaCmp() { return Has(Caps().lineCaps, LineAlphaCmp); }
int GetCapsLineTexture() { return Has(Caps().lineCaps, LineTexture); }
int GetCapsLineZTest() { return Has(Caps().lineCaps, LineZTest); }
// The size limits are returned as numbers, not reduced to 0 or 1 like the bit queries above.
int GetCapsMaxTextureWidth() { return int(Caps().maxTextureWidth); }
int GetCapsMaxTextureHeight() { return int(Caps().maxTextureHeight); }
int GetCapsMaxVolumeExtent() { return int(Caps().maxVolumeExtent); }

// Turns the packed version word into a decimal number: 0x0101 gives 1 + 1/10 = 1.1, and 0x0300
// gives 3.0. The bits above the low 16 are ignored, so a marker in the upper half of the word does
// not disturb the result.
float GetCapsVertexShaderVersion() {
    const gfx::Caps& c = Caps();
    // A device reporting no vertex streams answers 0.0, whatever its version word holds.
    if (c.maxStreams == 0) return 0.0f;
    // The major version in the second byte (signed), the minor in the low byte.
    const int major = int(int8_t(uint8_t(c.vertexShaderVersion >> 8)));
    // The minor part counts as tenths, so 4 adds 0.4.
    const int minor = int(c.vertexShaderVersion & 0xFF);
    return float(major) + float(minor) / 10.0f;
}

// Like the size limits, this and the light count are plain numbers from the caps copy.
int GetCapsMaxVertexShaderConst() { return int(Caps().maxVertexShaderConst); }
int GetCapsMaxActiveLights() { return int(Caps().maxActiveLights); }

// Collects counters from three sources under one type number: the core data, the stencil query and
// the universe module. Unknown types give 0 without recording an error.
int GetStatistic(int type) {
    const CoreData* core = Module().core;
    switch (type) {
        case 1:
            // The core pointer may be null, in which case the polygon count, like the draw call
            // count below, reads as 0.
            return core ? core->polygonsDrawn : 0;
        case 2:
            // Needs no core data, so it is answered even while that pointer is null.
            return StencilAvailable();
        case 5:
            // Type 5 sits apart from 3 and 4 because it comes from the core data, not from the
            // universe.
            return core ? core->drawCalls : 0;
        case 3:
        case 4:
        case 6:
        case 7:
        case 8:
        case 9:
            // The static universe's counters.
            return UniverseStatistic(type);
        default:
            return 0;
    }
}

}  // namespace korvo::objects
