// The pixels of an image as the image module hands them out (its data block, taken and given back
// at once), for suites that check what another module put into an image. Header-only, for the
// test programs that link the image module.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image.h"

namespace korvo::test {

// The bytes of image `image` (empty when it has none); its width in `width` when given.
inline std::vector<uint8_t> ImagePixels(int image, int* width = nullptr) {
    int w = 0, h = 0, d = 0, size = 0;
    uint8_t* px = nullptr;
    image::GetImageData(image, &w, &h, &d, &px, &size, 1);
    std::vector<uint8_t> out = px ? std::vector<uint8_t>(px, px + size) : std::vector<uint8_t>();
    image::GetImageData(image, nullptr, nullptr, nullptr, &px, nullptr, 0);
    if (width) *width = w;
    return out;
}

}  // namespace korvo::test
