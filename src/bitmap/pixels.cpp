// The pixel layouts of the bitmap module: A8R8G8B8 for 4 bytes a pixel, R5G6B5 for 2, and
// conversion between them.
#include <cstring>

#include "bitmap/bitmap_internal.h"

namespace korvo::bitmap {

// Takes pixels apart into channels and packs them again, so that arithmetic on one colour cannot
// spill into its neighbour; a byte count of 2 means 16-bit and any other value 32-bit.
Channels Split(uint32_t p, int bytes) {
    if (bytes == 2) return {0, (p >> 11) & 0x1F, (p >> 5) & 0x3F, p & 0x1F};
    return {p >> 24, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
}

uint32_t Join(const Channels& c, int bytes) {
    if (bytes == 2) return (c.r & 0x1F) << 11 | (c.g & 0x3F) << 5 | (c.b & 0x1F);
    return (c.a & 0xFF) << 24 | (c.r & 0xFF) << 16 | (c.g & 0xFF) << 8 | (c.b & 0xFF);
}

// Copying bytes avoids any alignment demand on the pointer.
uint32_t LoadPixel(const uint8_t* p, int bytes) {
    if (bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void StorePixel(uint8_t* p, int bytes, uint32_t value) {
    if (bytes == 2) {
        const uint16_t v = uint16_t(value);
        std::memcpy(p, &v, 2);
    } else {
        std::memcpy(p, &value, 4);
    }
}

uint32_t ConvertPixel(uint32_t pixel, int fromBytes, int toBytes) {
    if (fromBytes == toBytes) return pixel;
    const Channels c = Split(pixel, fromBytes);
    if (toBytes == 2) return Join({0, c.r >> 3, c.g >> 2, c.b >> 3}, 2);
    // The top bits are repeated in the low ones so that full intensity stays full: red 31 gives
    // 248 | 7 = 255, where the shift alone would stop at 248.
    return Join({0xFF, c.r << 3 | c.r >> 2, c.g << 2 | c.g >> 4, c.b << 3 | c.b >> 2}, 4);
}

}  // namespace korvo::bitmap
