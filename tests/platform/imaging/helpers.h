// Small helpers shared by the imaging tests: pixels of any surface as A8R8G8B8 and a
// channel-by-channel comparison that names the first differing pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imaging/imaging.h"

namespace korvo::imaging::test {

inline std::vector<uint32_t> ToArgb(const Surface& s) {
    Surface argb;
    Status st = ConvertSurface(s.View(), gfx::FmtA8R8G8B8, &argb);
    EXPECT_TRUE(st.ok()) << st.error;
    std::vector<uint32_t> out(size_t(s.width) * s.height);
    if (st.ok()) std::memcpy(out.data(), argb.bytes.data(), out.size() * 4);
    return out;
}

inline int ChannelDifference(uint32_t a, uint32_t b) {
    int d = 0;
    for (int k = 0; k < 32; k += 8) d = std::max(d, std::abs(int((a >> k) & 0xFF) - int((b >> k) & 0xFF)));
    return d;
}

// Empty when every pixel is within the tolerance; otherwise where and how it differs.
inline std::string ComparePixels(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                                 int width, int tolerance) {
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + " instead of " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (ChannelDifference(got[i], want[i]) > tolerance) {
            char text[128];
            std::snprintf(text, sizeof text, "pixel (%d, %d) is %08X, expected %08X", int(i % width),
                          int(i / width), got[i], want[i]);
            return text;
        }
    return {};
}

// A surface of the given format filled from A8R8G8B8 pixels.
inline Surface MakeSurface(uint32_t format, int w, int h, const std::vector<uint32_t>& argb) {
    Surface src;
    src.Allocate(gfx::FmtA8R8G8B8, w, h);
    std::memcpy(src.bytes.data(), argb.data(), argb.size() * 4);
    if (format == gfx::FmtA8R8G8B8) return src;
    Surface out;
    Status st = ConvertSurface(src.View(), format, &out);
    EXPECT_TRUE(st.ok()) << st.error;
    return out;
}

}  // namespace korvo::imaging::test
