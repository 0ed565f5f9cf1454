// Pixel, depth and index formats with the numeric values that files, commands and tables use.
// Shared by the graphics device and the image-file helpers.
#pragma once

#include <cstdint>

namespace korvo::gfx {

// Packs the first character into the lowest byte, so the code reads in order when stored
// little-endian: 'D','X','T','1' (0x44, 0x58, 0x54, 0x31) gives 0x31545844.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    // The cast to uint8_t stops a negative char from sign-extending over the higher bytes;
    // widening to uint32_t before the shift keeps the top byte out of a signed int's sign bit.
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

enum Format : uint32_t {
    FmtUnknown = 0,
    FmtR8G8B8 = 20,
    FmtA8R8G8B8 = 21,
    FmtX8R8G8B8 = 22,
    FmtR5G6B5 = 23,
    FmtX1R5G5B5 = 24,
    FmtA1R5G5B5 = 25,
    FmtA4R4G4B4 = 26,
    FmtR3G3B2 = 27,
    FmtA8 = 28,
    FmtA8R3G3B2 = 29,
    FmtX4R4G4B4 = 30,
    FmtA2B10G10R10 = 31,
    FmtA8B8G8R8 = 32,
    FmtX8B8G8R8 = 33,
    FmtG16R16 = 34,
    FmtA2R10G10B10 = 35,
    FmtA16B16G16R16 = 36,
    FmtA8P8 = 40,
    FmtP8 = 41,
    FmtL8 = 50,
    FmtA8L8 = 51,
    FmtA4L4 = 52,
    FmtV8U8 = 60,
    FmtL6V5U5 = 61,
    FmtX8L8V8U8 = 62,
    FmtQ8W8V8U8 = 63,
    FmtV16U16 = 64,
    FmtA2W10V10U10 = 67,
    FmtD16Lockable = 70,
    FmtD32 = 71,
    FmtD15S1 = 73,
    FmtD24S8 = 75,
    FmtD24X8 = 77,
    FmtD24X4S4 = 79,
    FmtD16 = 80,
    FmtL16 = 81,
    FmtVertexData = 100,
    FmtIndex16 = 101,
    FmtIndex32 = 102,
    FmtR32F = 114,
    FmtA32B32G32R32F = 116,
    // The character codes are far above the small numbers used earlier in the enum, so the two
    // ranges cannot collide.
    FmtDXT1 = MakeFourCC('D', 'X', 'T', '1'),
    FmtDXT2 = MakeFourCC('D', 'X', 'T', '2'),
    FmtDXT3 = MakeFourCC('D', 'X', 'T', '3'),
    FmtDXT4 = MakeFourCC('D', 'X', 'T', '4'),
    FmtDXT5 = MakeFourCC('D', 'X', 'T', '5'),
};

// Bits per pixel of a format (DXT formats: 4 for DXT1, 8 for the others); 0 when unknown.
constexpr int FormatBits(uint32_t f) {
    // Switches on a raw uint32_t, so a number that matches no enumerator can be passed in and ends
    // at the default.
    switch (f) {
        case FmtA8R8G8B8:
        case FmtX8R8G8B8:
        case FmtA2B10G10R10:
        case FmtA8B8G8R8:
        case FmtX8B8G8R8:
        case FmtG16R16:
        case FmtA2R10G10B10:
        case FmtX8L8V8U8:
        case FmtQ8W8V8U8:
        case FmtV16U16:
        case FmtA2W10V10U10:
        case FmtD32:
        case FmtD24S8:
        case FmtD24X8:
        case FmtD24X4S4:
        case FmtR32F:
        case FmtIndex32:
            return 32;
        // Padding counts as storage: FmtX8R8G8B8 takes 32 bits, this unpadded layout 24.
        case FmtR8G8B8:
            return 24;
        case FmtR5G6B5:
        case FmtX1R5G5B5:
        case FmtA1R5G5B5:
        case FmtA4R4G4B4:
        case FmtA8R3G3B2:
        case FmtX4R4G4B4:
        case FmtA8P8:
        case FmtA8L8:
        case FmtV8U8:
        case FmtL6V5U5:
        case FmtD16Lockable:
        case FmtD15S1:
        case FmtD16:
        case FmtL16:
        case FmtIndex16:
            return 16;
        case FmtR3G3B2:
        case FmtA8:
        case FmtP8:
        case FmtL8:
        case FmtA4L4:
            return 8;
        case FmtA16B16G16R16:
            return 64;
        case FmtA32B32G32R32F:
            return 128;
        // An average over a 4x4 block: 8 bytes are 64 bits for 16 pixels. Sizes must be rounded up
        // to whole blocks, so a row 5 pixels wide takes 2 blocks, or 16 bytes.
        case FmtDXT1:
            return 4;
        case FmtDXT2:
        case FmtDXT3:
        case FmtDXT4:
        case FmtDXT5:
            return 8;
        // FmtUnknown and FmtVertexData also end here, so check for 0 before dividing by the
        // result.
        default:
            return 0;
    }
}

// A new block format must be added both here and in FormatBits.
constexpr bool IsCompressed(uint32_t f) {
    return f == FmtDXT1 || f == FmtDXT2 || f == FmtDXT3 || f == FmtDXT4 || f == FmtDXT5;
}
// Size alone cannot identify a depth format: FmtD32 and FmtR32F are both 32 bits.
constexpr bool IsDepthFormat(uint32_t f) {
    return f == FmtD16Lockable || f == FmtD32 || f == FmtD15S1 || f == FmtD24S8 || f == FmtD24X8 ||
           f == FmtD24X4S4 || f == FmtD16;
}

}  // namespace korvo::gfx
