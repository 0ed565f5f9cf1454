// libFuzzer entry points for the level module's readers, one per target, chosen at build time by
// KORVO_FUZZ_LEVEL: ZipArchive (the directory and every member of the input as an archive),
// Stored, Shrunk, Reduced, Imploded, Deflated (one unpacker: the first two bytes give the output
// size, the third the flags or factor), Ibsp (the IBSP parser with patch tessellation) and Shader
// (the shader-script parser). Declared in cmake/KorvoFuzz.cmake.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "level/level_internal.h"

namespace korvo::level {
namespace {

[[maybe_unused]] void RunZipArchive(std::span<const uint8_t> in) {
    std::vector<ZipMemberRecord> members;
    if (!ReadZipDirectory(in, &members)) return;
    for (size_t i = 0; i < members.size() && i < 16; ++i) {
        MemberBytes out;
        ReadZipMemberData(in, members[i], &out);
    }
}

struct Unpack {
    MemberBytes out;
    std::span<const uint8_t> packed;
    uint8_t option = 0;
};
Unpack Split(std::span<const uint8_t> in) {
    Unpack u;
    if (in.size() < 3) return u;
    u.out.resize(size_t(in[0]) | size_t(in[1]) << 8);
    u.option = in[2];
    u.packed = in.subspan(3);
    return u;
}
[[maybe_unused]] void RunStored(std::span<const uint8_t> in) {
    Unpack u = Split(in);
    UnpackStored(u.packed, u.out);
}
[[maybe_unused]] void RunShrunk(std::span<const uint8_t> in) {
    Unpack u = Split(in);
    UnpackShrunk(u.packed, u.out);
}
[[maybe_unused]] void RunReduced(std::span<const uint8_t> in) {
    Unpack u = Split(in);
    UnpackReduced(u.packed, 1 + u.option % 4, u.out);
}
[[maybe_unused]] void RunImploded(std::span<const uint8_t> in) {
    Unpack u = Split(in);
    UnpackImploded(u.packed, uint16_t(u.option & 6), u.out);
}
[[maybe_unused]] void RunDeflated(std::span<const uint8_t> in) {
    Unpack u = Split(in);
    UnpackDeflated(u.packed, u.out);
}
[[maybe_unused]] void RunIbsp(std::span<const uint8_t> in) {
    LevelData level;
    LoadIBSPLevel(in, &level);
}
[[maybe_unused]] void RunShader(std::span<const uint8_t> in) {
    ShaderScripts scripts;
    ParseShaderScript(std::string_view(reinterpret_cast<const char*>(in.data()), in.size()), "a", "f",
                      &scripts);
}

}  // namespace
}  // namespace korvo::level

#define KORVO_FUZZ_CAT2(a, b) a##b
#define KORVO_FUZZ_CAT(a, b) KORVO_FUZZ_CAT2(a, b)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvo::level::KORVO_FUZZ_CAT(Run, KORVO_FUZZ_LEVEL)(std::span<const uint8_t>(data, size));
    return 0;
}
