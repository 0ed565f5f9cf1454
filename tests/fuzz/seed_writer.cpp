// Writes the seed corpora of the fuzz targets, tests/fuzz/corpus/<target>/, with our own writers:
// the engine's image, wave, protocol and companion-file writers, the level generator and the
// legacy zip encoders of the level tests, and small hand-built files for the formats the engine
// only reads. Seeds stay small (a few hundred bytes to a few KB): a fuzzer slows to a crawl on
// large ones. The X, model and converter seeds come from the mesh, objects and converter tests
// instead (KORVO_WRITE_CORPUS, see tests/fuzz/README.md).
// Built into the engine's replay program: build/fuzz_engine_replay --write-seeds tests/fuzz/corpus
// [target...] (every target when none is named).
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/arrays.h"
#include "core/core_data.h"
#include "level/legacy_encoders.h"
#include "levelgen/levelgen.h"
#include "platform/audio/audio.h"
#include "platform/imaging/imaging.h"
#include "platform/media/avi_writer.h"
#include "platform/net/protocol.h"
#include "platform/os/files.h"
#include "platform/os/os.h"
#include "platform/shader/shader.h"
#include "world/universe_kmu.h"

namespace {

using namespace korvo;
using Bytes = std::vector<uint8_t>;
using Seeds = std::vector<std::pair<std::string, Bytes>>;

// The string's characters only, with no closing zero byte. A format that wants one must add it
// itself, as Entry does after a path.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Appends the low 16 bits, lowest byte first, whatever the byte order of the host: 300 (0x012C)
// becomes 0x2C, 0x01. Anything above 65535 loses its upper bits without a sign.
void Put16(Bytes& b, uint32_t v) {
    for (int i = 0; i < 2; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// As Put16 with four bytes. Signed header values reach it cast to uint32_t and keep their bit
// pattern.
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// The two arguments must be different vectors: inserting a vector's own range into itself is
// undefined.
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// Puts a selector byte in front of a payload, for a harness that takes the first byte of its input
// as a choice.
Bytes Join(uint8_t first, const Bytes& rest) {
    Bytes b{first};
    Append(b, rest);
    return b;
}

// ---- Array files ------------------------------------------------------------------------------
// The harness's shapes (tests/fuzz/array_file_fuzz.cpp): the first byte picks one.
constexpr int32_t ShapeCodes[][2] = {{41, 4}, {83, 2}, {0, 3}, {35, 1}, {42, 3}, {11, 40}, {42, 0}, {161, 7}};

// SaveArray writes to a named file, so each shape goes out to a private temporary file and is read
// back into memory. The shapes share that one file name, so the bytes have to be read before the
// next array is saved.
Seeds ArrayFileSeeds() {
    Seeds seeds;
    const std::string file = os::PrivateTempFolder() + "/array.seed";
    // The index k is also the selector byte written in front of the file, so the order of
    // ShapeCodes is part of the seed format: moving a row there would pair a saved array with
    // another shape's number. The bound of 8 has to follow the number of rows.
    for (uint8_t k = 0; k < 8; ++k) {
        ArrayPtr a = CreateArray(0, ShapeCodes[k][0], ShapeCodes[k][1]);
        ArrayHeader* h = GetArrayHeader(a);
        for (uint32_t i = 0; i < h->count; ++i) {
            if (h->elementType == ArrayTypeString) {
                char* text = AllocateString(i % 2 ? "line" : "");
                // A string element holds a pointer, so it is the address of the allocated text
                // that is copied into the slot, not its characters.
                std::memcpy(a[i], &text, sizeof text);
            } else {
                // Byte j of element i is i * 16 + j, cut to 8 bits, so neighbouring elements
                // differ and a rerun gives the same file. Byte 3 of element 2 is 35; byte 0 of
                // element 17 is 272, which wraps to 16.
                for (uint32_t j = 0; j < h->elementSize; ++j)
                    static_cast<uint8_t*>(a[i])[j] = uint8_t(i * 16 + j);
            }
        }
        SaveArray(file.c_str(), a);
        FreeArray(a);
        if (auto bytes = os::ReadWholeFile(file))
            seeds.emplace_back("shape" + std::to_string(k), Join(k, *bytes));
    }
    // One removal after the loop is enough, as the shapes reuse the same path.
    std::remove(file.c_str());
    return seeds;
}

// ---- Sounds -------------------------------------------------------------------------------
Bytes Riff(const Bytes& fmt, const Bytes& data) {
    Bytes b = Text("RIFF");
    // A RIFF size counts what follows the size field itself: 4 bytes of "WAVE", then each chunk's
    // 8-byte head and its contents. For the A-law seed, with an 18-byte format and 48 data bytes,
    // that is 4 + 8 + 18 + 8 + 48 = 86. No pad byte is added here, so both arguments must have an
    // even length, as those of the present callers do.
    Put32(b, uint32_t(4 + 8 + fmt.size() + 8 + data.size()));
    Append(b, Text("WAVEfmt "));
    Put32(b, uint32_t(fmt.size()));
    Append(b, fmt);
    Append(b, Text("data"));
    Put32(b, uint32_t(data.size()));
    Append(b, data);
    return b;
}
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t bytesPerSec, uint16_t align, uint16_t bits,
          const Bytes& extra = {}) {
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, bytesPerSec);
    Put16(b, align);
    Put16(b, bits);
    // Plain PCM (tag 1) without extras ends after 16 bytes. Other tags get the 16-bit length of
    // their extra data even when there is none, which makes 18 bytes; the ADPCM format with its 2
    // extra bytes comes to 20.
    if (!extra.empty() || tag != 1) {
        Put16(b, uint32_t(extra.size()));
        Append(b, extra);
    }
    return b;
}
// A repeatable byte pattern: byte i is i * step modulo 256. With a step of 7, byte 36 is 252 and
// byte 37 wraps to 3.
Bytes Ramp(size_t n, uint8_t step) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * step);
    return b;
}

Seeds WaveSeeds() {
    Seeds seeds;
    const Bytes pcm16 = Ramp(64, 7);
    seeds.emplace_back("pcm8-mono",
                       audio::BuildWaveFile(audio::WaveFormat::Pcm(1, 8000, 8), pcm16.data(), 32));
    seeds.emplace_back("pcm16-stereo",
                       audio::BuildWaveFile(audio::WaveFormat::Pcm(2, 22050, 16), pcm16.data(), 64));
    seeds.emplace_back("alaw", Riff(Fmt(6, 1, 8000, 8000, 1, 8), Ramp(48, 11)));
    seeds.emplace_back("mulaw", Riff(Fmt(7, 1, 8000, 8000, 1, 8), Ramp(48, 13)));
    seeds.emplace_back("float", Riff(Fmt(3, 1, 8000, 32000, 4, 32), Bytes(32, 0)));
    Bytes samplesPerBlock;
    // Follows from the 32-byte mono block used below: 4 bytes of block header carry the first
    // sample, and the other 28 bytes hold two 4-bit samples each, so 1 + 28 * 2 = 57. The 64 data
    // bytes are then exactly two blocks. A change of the block size has to change this number too.
    Put16(samplesPerBlock, 57);
    seeds.emplace_back("ima-adpcm", Riff(Fmt(0x11, 1, 8000, 4055, 32, 4, samplesPerBlock), Ramp(64, 5)));
    // A list chunk before the format and an odd-sized chunk with its pad byte.
    Bytes odd = Text("RIFF");
    // The terms are "WAVE", the junk chunk (head, 3 bytes, 1 pad byte), the format chunk (head, 16
    // bytes) and the data chunk (head, 4 bytes): 52 in all. The total is written by hand, so a
    // change to any chunk below must be carried over here.
    Put32(odd, 4 + 8 + 3 + 1 + 8 + 16 + 8 + 4);
    Append(odd, Text("WAVEjunk"));
    // The chunk's own size leaves the pad byte out, while the RIFF size above counts it. A reader
    // that steps on by 3 instead of 4 would look for "fmt " one byte too early.
    Put32(odd, 3);
    Append(odd, {1, 2, 3, 0});
    Append(odd, Text("fmt "));
    Put32(odd, 16);
    // Gives exactly the 16 bytes announced just above, because tag 1 without extras leaves out the
    // length field.
    Append(odd, Fmt(1, 1, 11025, 11025, 1, 8));
    Append(odd, Text("data"));
    Put32(odd, 4);
    Append(odd, {0x80, 0x90, 0x70, 0x80});
    seeds.emplace_back("chunks", odd);
    return seeds;
}

Bytes MidiFile(uint16_t format, const std::vector<Bytes>& tracks, uint16_t division = 96) {
    Bytes b = Text("MThd");
    // MIDI numbers are big-endian, so Put16 and Put32 cannot be used here and these two helpers
    // append the highest byte first. The header of the three-track seed, after its length of 6,
    // reads 00 01 00 03 00 60 (format 1, three tracks, division 96).
    auto be32 = [&](uint32_t v) {
        for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto be16 = [&](uint32_t v) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    };
    be32(6);
    be16(format);
    be16(uint32_t(tracks.size()));
    be16(division);
    for (const Bytes& t : tracks) {
        Append(b, Text("MTrk"));
        // The length is taken from the finished track, so a caller must have added the closing
        // event before passing it in.
        be32(uint32_t(t.size()));
        Append(b, t);
    }
    return b;
}

Seeds MidiSeeds() {
    // The end-of-track event, which the MIDI file format requires as the last event of a track. It
    // is appended to each of the three tracks below before MidiFile measures them.
    const Bytes end = {0x00, 0xFF, 0x2F, 0x00};
    Bytes notes = {0x00, 0xC0, 0x05, 0x00, 0x90, 0x3C, 0x64, 0x30, 0x3E,
                   0x64, 0x60, 0x80, 0x3C, 0x40, 0x00, 0x3E, 0x40};
    Append(notes, end);
    Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08};
    Append(tempo, end);
    Bytes control = {0x00, 0xB1, 0x07, 0x64, 0x00, 0xE1, 0x00, 0x40, 0x00, 0xF0, 0x03, 0x7E,
                     0x7F, 0xF7, 0x81, 0x00, 0x91, 0x40, 0x50, 0x83, 0x00, 0x40, 0x00};
    Append(control, end);
    return {{"format0", MidiFile(0, {notes})}, {"format1", MidiFile(1, {tempo, notes, control})}};
}

// ---- Video clips ---------------------------------------------------------------------------
// Uncompressed AVIs of our own writer: pictures alone, with mono sound, with stereo sound. The
// clip tests write seeds of every codec besides (tests/fuzz/README.md).
Seeds ClipSeeds() {
    media::test::AviRecipe silent;
    silent.width = 8;
    silent.height = 6;
    // Each recipe starts as a copy of the one before and changes only what differs: mono keeps the
    // height of 6, and stereo keeps the width of 5 and the 40 samples per picture. A change to an
    // earlier recipe therefore reaches the later ones, if made before the copy.
    media::test::AviRecipe mono = silent;
    mono.width = 5;
    mono.sampleRate = 8000;
    mono.samplesPerPicture = 40;
    media::test::AviRecipe stereo = mono;
    stereo.channels = 2;
    stereo.sampleRate = 11025;
    stereo.colours = {0x102030, 0xFFFFFF};
    return {{"pictures.avi", media::test::WriteAvi(silent)},
            {"mono.avi", media::test::WriteAvi(mono)},
            {"stereo.avi", media::test::WriteAvi(stereo)}};
}

// ---- Pictures ------------------------------------------------------------------------------
imaging::Surface Picture(int width, int height) {
    imaging::Surface s;
    s.Allocate(gfx::FmtA8R8G8B8, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Alpha falls by 16 and red rises by 32 per column, green rises by 32 per row, and
            // blue stays 0x40: the pixel at x = 1, y = 2 is 0xEF204040. Neither side may exceed 8
            // pixels, since 8 * 32 = 256 no longer fits its channel and would spill into the bits
            // of the next one.
            const uint32_t argb =
                uint32_t(255 - x * 16) << 24 | uint32_t(x * 32) << 16 | uint32_t(y * 32) << 8 | 0x40;
            // Goes through Row for the start of each line, so nothing here depends on how far
            // apart the surface keeps its rows.
            std::memcpy(s.Row(y) + x * 4, &argb, 4);
        }
    return s;
}
Bytes Saved(imaging::FileFormat format, const imaging::Surface& s) {
    Bytes out;
    imaging::SaveSurfaceToMemory(format, s.View(), nullptr, &out);
    return out;
}

// A run-length TGA: runs and raw packets over 8 x 2 pixels of 24 bits, bottom row first.
Bytes RleTga() {
    // These twelve bytes, the two sizes, the pixel depth and the descriptor make up the 18-byte
    // TGA header; the packets follow directly.
    Bytes b = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(b, 8);
    Put16(b, 2);
    b.push_back(24);
    b.push_back(0);
    Append(b, {0x83, 10, 20, 30, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x87, 200, 100, 50});
    return b;
}

// An icon (or cursor) file with one PNG picture and one DIB picture (XOR and AND masks).
Bytes IconFile(bool cursor) {
    const imaging::Surface s = Picture(8, 8);
    const Bytes png = Saved(imaging::FilePng, s);
    Bytes dib = Saved(imaging::FileDib, s);
    // In an icon the DIB's height counts both masks, and the 1-bit AND mask follows the pixels.
    const int32_t doubled = 16;
    // The height stands at offset 8 of the bitmap header, behind the 4-byte header size and the
    // 4-byte width. It becomes 16 for a picture 8 pixels high.
    std::memcpy(dib.data() + 8, &doubled, 4);
    // A mask row has 8 pixels of 1 bit, one byte, padded to the 4-byte row alignment of a DIB;
    // eight rows make 32 bytes.
    Append(dib, Bytes(8 * 4, 0));
    Bytes b;
    Put16(b, 0);
    Put16(b, cursor ? 2 : 1);
    Put16(b, 2);
    // The first picture starts behind the 6-byte file header and the two directory entries of 16
    // bytes, at offset 38. The loop then moves the offset on by each picture's size.
    uint32_t offset = 6 + 2 * 16;
    // The order here must match the order in which the pictures are appended after the loop, or
    // the offsets point at the wrong ones. The cast gives both list elements the type const
    // Bytes*, without which the list's type could not be deduced, as dib is not const.
    for (const Bytes* p : {&png, static_cast<const Bytes*>(&dib)}) {
        Append(b, {8, 8, 0, 0});
        // The two 16-bit fields mean different things in the two kinds of file: for a cursor they
        // are the hot spot, here (3, 4), and for an icon the colour planes and the bits per pixel.
        Put16(b, cursor ? 3 : 1);
        Put16(b, cursor ? 4 : 32);
        Put32(b, uint32_t(p->size()));
        Put32(b, offset);
        offset += uint32_t(p->size());
    }
    Append(b, png);
    Append(b, dib);
    return b;
}

std::map<std::string, Seeds> ImagingSeeds() {
    const imaging::Surface s = Picture(8, 8);
    imaging::Surface r565;
    imaging::ConvertSurface(s.View(), gfx::FmtR5G6B5, &r565);
    imaging::Surface dxt1, dxt5;
    imaging::CompressDxt(s.View(), gfx::FmtDXT1, &dxt1);
    imaging::CompressDxt(s.View(), gfx::FmtDXT5, &dxt5);
    std::map<std::string, Seeds> m;
    m["fuzz_imaging_bmp"] = {{"argb", Saved(imaging::FileBmp, s)}, {"rgb565", Saved(imaging::FileBmp, r565)}};
    m["fuzz_imaging_dib"] = {{"argb", Saved(imaging::FileDib, s)}, {"rgb565", Saved(imaging::FileDib, r565)}};
    m["fuzz_imaging_png"] = {{"argb", Saved(imaging::FilePng, s)}, {"rgb565", Saved(imaging::FilePng, r565)}};
    m["fuzz_imaging_jpeg"] = {{"colour", Saved(imaging::FileJpg, s)}};
    m["fuzz_imaging_dds"] = {{"argb", Saved(imaging::FileDds, s)},
                             {"dxt1", Saved(imaging::FileDds, dxt1)},
                             {"dxt5", Saved(imaging::FileDds, dxt5)}};
    m["fuzz_imaging_tga"] = {{"rgb", levelgen::MakeTga(4, 3, 0xFF336699u)},
                             {"argb", levelgen::MakeTga(4, 3, 0x80336699u, true)},
                             {"rle", RleTga()}};
    m["fuzz_imaging_ico"] = {{"icon", IconFile(false)}, {"cursor", IconFile(true)}};
    // The entry is created before the loop that fills it. A reference into a std::map stays valid,
    // and the loop skips this entry, so it never appends to the list it is reading.
    Seeds& any = m["fuzz_imaging_any"];
    // Must stay behind the assignments above, because it copies what the map holds at this point.
    // The 13 characters cut off are "fuzz_imaging_", so the seed "argb" of fuzz_imaging_bmp turns
    // up here as "bmp-argb".
    for (const auto& [target, seeds] : m)
        if (target != "fuzz_imaging_any")
            for (const auto& [name, bytes] : seeds) any.emplace_back(target.substr(13) + "-" + name, bytes);
    return m;
}

// ---- Levels -------------------------------------------------------------------------------
Bytes SampleBytes() { return level::test::SampleText(300, 7); }

// The unpackers' harness input: output size (16 bits), the option byte, the packed bytes.
Bytes UnpackInput(size_t size, uint8_t option, const Bytes& packed) {
    // The counterpart of Split in tests/fuzz/level_fuzz.cpp, which takes three bytes off the front
    // and hands the rest to the unpacker. The size field holds 16 bits, so the unpacked data may
    // be at most 65535 bytes long.
    Bytes b;
    Put16(b, uint32_t(size));
    b.push_back(option);
    Append(b, packed);
    return b;
}

Bytes RawDeflate(const Bytes& data, int strategy) {
    z_stream z{};
    // The negative window size asks zlib for a bare deflate stream without its header and
    // checksum, the form a zip member holds.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, strategy);
    // The room is set aside in advance because deflate is called just once, with Z_FINISH, and
    // there is no loop to offer it more. The vector is cut to the bytes really written afterwards.
    Bytes out(compressBound(uLong(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Puts one patch, mesh, billboard and polygon into a two-room level, so that one small seed leads
// the parser through several kinds of surface. The first room keeps the default extents, the
// second gets its own, and the 2 x 2 visibility table goes with the two rooms.
levelgen::LevelDesc SmallLevel() {
    levelgen::LevelDesc d;
    d.rooms = {levelgen::RoomDesc{}, levelgen::RoomDesc{}};
    d.rooms[1].mins = {256, 0, 0};
    d.rooms[1].maxs = {512, 256, 192};
    d.patches.push_back(levelgen::BulgePatch(0, 3, 3, 32, 32, 8, 64, 24));
    levelgen::MeshDesc mesh;
    mesh.points = {{40, 40, 40}, {80, 40, 40}, {40, 80, 40}};
    mesh.indices = {0, 1, 2};
    d.meshes.push_back(mesh);
    d.billboards.push_back({1, {300, 100, 100}});
    d.polygons.push_back(
        levelgen::Quad(1, {300, 20, 0}, {40, 0, 0}, {0, 40, 0}, {0, 0, 1}, "textures/gen/panel"));
    // No lightmap: each is 128 x 128 texels, 48 KB, which would make the seed too large.
    d.visible = {{true, true}, {true, true}};
    return d;
}

// Serves twice: alone as the seed of the script parser, and inside the packed level. The names
// textures/gen/curve.tga and textures/gen/wall.jpg are those of the pictures LevelSeeds packs, so
// a rename has to be made in both places for the lookup to find them.
const char* const ShaderScript = R"(// the curve and the walls
textures/gen/curve
{
    qer_editorimage textures/gen/curve.tga
    surfaceparm nolightmap
    cull none
    deformVertexes wave 100 sin 0 2 0 0.5
    {
        map textures/gen/curve.tga
        rgbGen vertex
        tcMod scroll 0.1 0.2
    }
}
textures/gen/wall
{
    {
        map $lightmap
    }
    {
        map textures/gen/wall.jpg
        blendFunc GL_DST_COLOR GL_ZERO
        alphaFunc GE128
        tcGen environment
    }
}
textures/gen/flare { { animMap 2 a.tga b.tga c.tga } }
)";

Seeds ZipSeeds() {
    const Bytes data = SampleBytes();
    using levelgen::ZipEntry;
    // One archive with a member for each compression method. Each entry carries the plain data and
    // the method number; the three legacy methods also bring their packed bytes, while the stored
    // and deflated ones leave that to the zip writer.
    std::vector<ZipEntry> methods;
    methods.push_back({"stored.txt", data, 0});
    methods.push_back({"deflated.txt", data, 8});
    methods.push_back({"shrunk.txt", data, 1, level::test::Shrink(data)});
    // The zip format numbers the reduce factors 1 to 4 as methods 2 to 5, so factor 2 goes with
    // method 3.
    methods.push_back({"reduced.txt", data, 3, level::test::Reduce(data, 2)});
    ZipEntry imploded{"imploded.txt", data, 6, level::test::Implode(data, 6)};
    // Must equal the flags given to the encoder just above. In an imploded member these bits tell
    // the reader the window size and the number of code trees, and with other values it would
    // misread the packed bytes.
    imploded.flags = 6;
    methods.push_back(imploded);
    ZipEntry described{"described.txt", data, 8};
    described.dataDescriptor = true;
    levelgen::ZipOptions zip64;
    zip64.zip64 = true;
    levelgen::ZipOptions commented;
    commented.comment = "an archive comment";
    return {{"methods", levelgen::WriteZip(methods)},
            {"data-descriptor", levelgen::WriteZip({described}, commented)},
            {"zip64", levelgen::WriteZip({{"maps/a.bsp", data, 8}}, zip64)}};
}

std::map<std::string, Seeds> LevelSeeds() {
    const Bytes data = SampleBytes();
    std::map<std::string, Seeds> m;
    m["fuzz_level_ziparchive"] = ZipSeeds();
    m["fuzz_level_stored"] = {{"text", UnpackInput(data.size(), 0, data)}};
    m["fuzz_level_shrunk"] = {{"text", UnpackInput(data.size(), 0, level::test::Shrink(data))},
                              {"partial-clear", UnpackInput(data.size(), 0, level::test::Shrink(data, 40))}};
    Seeds& reduced = m["fuzz_level_reduced"];
    // The option byte holds the factor less one, because the harness computes 1 + option % 4:
    // factor 3 is stored as 2 and comes back as 1 + 2 = 3.
    for (int factor = 1; factor <= 4; ++factor)
        reduced.emplace_back(
            "factor" + std::to_string(factor),
            UnpackInput(data.size(), uint8_t(factor - 1), level::test::Reduce(data, factor)));
    Seeds& imploded = m["fuzz_level_imploded"];
    // The harness masks the option byte with 6, so these four values are the only flag
    // combinations it can pass on.
    for (uint16_t flags : {0, 2, 4, 6})
        imploded.emplace_back("flags" + std::to_string(flags),
                              UnpackInput(data.size(), uint8_t(flags), level::test::Implode(data, flags)));
    // Z_FIXED keeps zlib from using dynamic Huffman codes, so the second seed is there for the
    // fixed-code path of the unpacker.
    m["fuzz_level_deflated"] = {
        {"dynamic", UnpackInput(data.size(), 0, RawDeflate(data, Z_DEFAULT_STRATEGY))},
        {"fixed", UnpackInput(data.size(), 0, RawDeflate(data, Z_FIXED))}};
    const levelgen::BuiltLevel small = levelgen::BuildLevel(SmallLevel());
    levelgen::LevelDesc v47;
    v47.version = 47;
    m["fuzz_level_ibsp"] = {{"rooms", small.bytes}, {"ibsp47", levelgen::BuildLevel(v47).bytes}};
    m["fuzz_level_shader"] = {{"scripts", Text(ShaderScript)}};
    levelgen::PackOptions pack;
    // The pk3 harness asks for "maps/fuzz.bsp", so this name has to stay in step with it; under
    // another one the level in the seed would not be found.
    pack.mapName = "fuzz";
    pack.shaderText = ShaderScript;
    pack.textures = {{"textures/gen/curve.tga", levelgen::MakeTga(2, 2, 0xFF808000u)},
                     {"textures/gen/wall.jpg", levelgen::MakeJpg(8, 8, 0x406080)}};
    // Copied once the map name and the script are set, so both carry over. Dropping the pictures
    // gives a level whose scripts name textures the archive does not hold.
    levelgen::PackOptions stored = pack;
    stored.method = 0;
    stored.textures.clear();
    m["fuzz_level_pk3"] = {{"level", levelgen::PackLevel(small, pack)},
                           {"stored", levelgen::PackLevel(small, stored)}};
    return m;
}

// ---- Shaders and effects ---------------------------------------------------------------------
const char* const ShaderTexts[][2] = {
    {"vs11",
     "vs_1_1\ndcl_position v0\ndcl_color v1\ndef c10, 1, 0.5, 0, 1\nm4x4 oPos, v0, c0\n"
     "mul r0, v1, c10\nmov oD0, r0\nmov oT0.xy, v0\n"},
    {"vs20",
     "vs_2_0\ndcl_position v0\ndcl_texcoord v1\ndefi i0, 3, 0, 1, 0\nmov r0, c0\n"
     "loop aL, i0\nadd r0, r0, c1[aL]\nendloop\nif b0\nmov r0.w, c2.x\nendif\nm4x4 oPos, v0, c4\n"
     "mov oT0, v1\n"},
    {"vs30", "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord0 o1.xy\nmov o0, v0\nmov o1.xy, v0\n"},
    {"ps14", "ps_1_4\ntexld r0, t0\ntexcrd r1.xyz, t1\nphase\nmul r0, r0, c0\n"},
    {"ps20", "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c0\nmov oC0, r0\n"},
    {"include", "ps.1.1\n#include \"a.inc\"\ntex t0\nmul r0, t0, v0\n"},
};

Seeds AssemblerSeeds() {
    Seeds seeds;
    for (const auto& t : ShaderTexts) seeds.emplace_back(t[0], Text(t[1]));
    return seeds;
}

// The translator takes tokens, not text, so its seeds are the assembler samples after assembly.
Seeds TranslatorSeeds() {
    Seeds seeds;
    shader::AssembleOptions o;
    // Answers any file name with the same text, so the sample with an include line assembles
    // without a file on disk. The text defines the macro R and uses it at once.
    o.include = [](const std::string&, const std::string&) -> std::optional<std::string> {
        return std::string("#define R r1\nmov R, c0\n");
    };
    for (const auto& t : ShaderTexts) {
        shader::AssembleResult r = shader::Assemble(t[1], o);
        // A sample that does not assemble gives no tokens and is left out, so this corpus can be
        // smaller than the assembler's.
        if (!r.ok) continue;
        // Each token takes four bytes and is copied in the byte order of the host.
        Bytes b(r.tokens.size() * 4);
        std::memcpy(b.data(), r.tokens.data(), b.size());
        seeds.emplace_back(t[0], b);
    }
    return seeds;
}

const char* const EffectTexts[][2] = {
    {"fixed",
     "float4x4 World : WORLD;\ntexture T;\ntechnique Fixed { pass P0 { Lighting = FALSE; "
     "CullMode = NONE; Texture[0] = <T>; ColorOp[0] = MODULATE; ZEnable = TRUE; "
     "AlphaBlendEnable = TRUE; SrcBlend = SRCALPHA; DestBlend = INVSRCALPHA; } }\n"},
    {"hlsl",
     "#include \"common.fxh\"\nfloat4x4 WorldViewProj : WORLDVIEWPROJECTION;\n"
     "float4 Tint < string UIName = \"tint\"; > = {1, 0.5, 0.25, 1};\n"
     "texture Tex < string ResourceName = \"t.png\"; >;\n"
     "sampler S = sampler_state { Texture = <Tex>; MinFilter = LINEAR; AddressU = WRAP; };\n"
     "struct VOut { float4 p : POSITION; float2 uv : TEXCOORD0; float4 c : COLOR0; };\n"
     "VOut VS(float4 p : POSITION, float2 uv : TEXCOORD0, float4 c : COLOR0) {\n"
     "  VOut o; o.p = mul(p, WorldViewProj); o.uv = uv; o.c = c * FromInclude; return o; }\n"
     "float4 PS(VOut i) : COLOR { return tex2D(S, i.uv) * i.c * TWICE(Tint); }\n"
     "technique T20 { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n"
     "technique T11 { pass P0 { VertexShader = compile vs_1_1 VS(); PixelShader = NULL; } }\n"},
    {"asm",
     "float4x4 M;\ntechnique A { pass P0 { VertexShaderConstant4[0] = <M>;\n"
     "VertexShader = asm { vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oD0, c4 };\n"
     "PixelShader = asm { ps_1_1\nmov r0, v0 }; } }\n"},
    {"arrays",
     "struct Light { float3 Dir; float4 Colour; };\nLight Lights[2];\nint Count = 2;\n"
     "bool On = true;\nfloat3x4 Bones[4] : BoneMatrixPalette;\nstring Name = \"n\";\n"
     "float4 VS(float4 p : POSITION, int4 i : BLENDINDICES) : POSITION {\n"
     "  float4 r = 0; for (int k = 0; k < 2; ++k) r += Lights[k].Colour * dot(p.xyz, Lights[k].Dir);\n"
     "  return float4(mul(Bones[i.x], p), 1) + r * On; }\n"
     "technique T { pass { VertexShader = compile vs_2_0 VS(); } }\n"},
    {"macros",
     "#define TECH(N, P) technique N { pass P { VertexShader = compile vs_2_0 VS(); "
     "PixelShader = compile ps_2_0 PS(); } }\r\n"
     "#define SAMP(t) sampler_state { Texture = <t>; MinFilter = LINEAR; }\r\n"
     "#define STR(x) #x\r\n#define CAT(a, b) a##b\r\ntexture Base;\r\nsampler S = SAMP(Base);\r\n"
     "float4 CAT(Ti, nt) < string UIName = STR(Tint); > = 1;\r\n"
     "float4 VS(float4 p : POSITION) : POSITION { return p; }\r\n"
     "float4 PS() : COLOR { return tex2D(S, float2(0, 0)) * Tint; }\r\n"
     "#ifndef FLIP\r\nTECH(A, P0)\r\n#else\r\nTECH(B, P0)\r\n#endif\r\n"
     "#define LONG(N) technique N { \\\r\n pass P { VertexShader = compile vs_2_0 VS(); } }\r\nLONG(C)\r\n"},
    {"directives",
     "\xEF\xBB\xBF#define F(a) a\n#define A1 F(1)\n#define A2 F(A1)\n#define A3 F(F(A2))\n"
     "#define HALF(n) 0.##n\n#define C 0\n#define C 1\n#if F(A3) && (((1)))\nfloat k = HALF(5) * C;\n#endif\n"
     "#line 40 \"other.fx\"\nfloat4 VS(float4 p : POSITION) : POSITION { return p * k; }\n"
     "technique T { pass P { VertexShader = compile vs_2_0 VS();\n"
     "  PixelShader = asm { ps_2_0 def c0, 0, 1, 0, 1 mov oC0, c0; #save\n }; } }\n#if 1\n#endif"},
    {"period",
     "const float4x4 M;\nMatrix Spin;\nfloat4 line = 1;\nstruct CL { float3 a; float3 b; };\n"
     "float4 packed[3] = { 1,0,0,1, 0,1,0,1, 0,0,1,1 };\nstatic const CL lights[2] = (CL[2])packed;\n"
     "static const float w[] = { 0.25, 0.5, 0.25 };\ntexture t0;\nsampler2D s { Texture = <t0>; }\n"
     "struct V { float4 p : POSITION; float2 j[2] : TEXCOORD1; };\n"
     "V VS(float4 p : POSITION, uniform float k) { V o; o.p = mul(p, M) * k; o.j[0] = 0; o.j[1] = 1; return "
     "o; }\n"
     "float4 PS(float2 j[2] : TEXCOORD1_centroid) : COLOR { float point = w[1]; return line * point + "
     "j[1].x; }\n"
     "float Unused() { }\nVertexShader vsa[] = { compile vs_2_0 VS(1), compile vs_2_0 VS(2) };\nint idx;\n"
     "Technique T { Pass P { VertexShader = (vsa[idx]); PixelShader = Compile ps_2_0 PS();\n"
     " LightPosition[0] = <packed[1]>; } }\n"},
    {"period_arrays",
     "const int N = 2;\nconst float4 Tint = {1, 0, 0, 1};\nstatic const int Last = N - 1;\n"
     "static const float d[2][2] = { 0.25, 0.5, 0.75, 1 };\n"
     "float4 q[2][2] = { {1, 0, 0, 1, 0, 1, 0, 1}, 0, 0, 1, 1, 1, 1, 1, 1 };\ntexture t0;\n"
     "sampler2D s[2] = { sampler_state { Texture = <t0>; }, sampler_state { Texture = <t0>; } };\n"
     "float4 PS(float2 uv : TEXCOORD0) : COLOR { float4 a[N], c = 0;\n"
     " vector<float, N> v = d[int(uv.x)][Last];\n"
     " float e[2][2] = { {0, 1}, 0, 0 }; for (int k = 0; k < N; k++) c += tex2D(s[k], uv);\n"
     " switch (N) { case N: c += e[1][0]; break; default: break; } return c * Tint + q[1][N - 1] + v.x; }\n"
     "technique T { pass P { PixelShader = compile ps_3_0 PS(); StencilRef = N; } }\n"},
};

Seeds EffectSeeds() {
    Seeds seeds;
    for (const auto& t : EffectTexts) seeds.emplace_back(t[0], Text(t[1]));
    // Expressions near the front end's bounds: a chain of calls whose bodies are 300 terms deep
    // each, and a state value past the bound.
    std::string deep = "float F9(float x) { return x; }\n", terms = "1";
    // Adds "+1" 299 times to the leading "1", which makes a sum of 300 terms.
    for (int k = 1; k < 300; ++k) terms += "+1";
    // Counts down so that each function calls one already defined above it: F8 calls F9, and F0,
    // written last, calls F1. Nine bodies add 300 each, so F0(1) works out to 1 + 9 * 300 = 2701.
    for (int k = 8; k >= 0; --k)
        deep += "float F" + std::to_string(k) + "(float x) { return F" + std::to_string(k + 1) + "(x) + " +
                terms + "; }\n";
    // The first state sets off the whole chain of calls; the second joins four sums into a single
    // expression of 1200 terms.
    deep += "technique T { pass P { StencilRef = F0(1); AlphaRef = " + terms + "+" + terms + "+" + terms +
            "+" + terms + "; } }\n";
    seeds.emplace_back("deep", Text(deep));
    return seeds;
}

// ---- Network protocol, companion files, containers ------------------------------------------
Seeds NetProtocolSeeds() {
    using namespace korvo::net;
    const Guid app{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    const uint8_t body[] = {3, 0, 0, 0, 3, 0, 0, 0, 'h', 'i', 0};
    protocol::Welcome w;
    w.member = 2;
    w.player = 2;
    w.hostMember = 1;
    w.maxPlayers = 4;
    w.sessionName = "game";
    w.members = {{1, {{0, 0, 0, 0}, 0}}, {2, {{127, 0, 0, 1}, 4000}}};
    w.players = {{1, 1, "host"}, {2, 2, "me"}};
    const std::vector<protocol::Packet> packets = {
        protocol::Join{protocol::Version, app, app, "alice"},
        w,
        protocol::Refuse{protocol::RefuseReason::Full},
        protocol::PlayerAdd{{7, 2, "bob"}},
        protocol::PlayerRemove{7},
        protocol::CreatePlayer{1, "carol"},
        protocol::CreateReply{1, 8},
        protocol::DestroyPlayer{8},
        protocol::Data{2, 0, body, sizeof body},
        protocol::MemberAdd{{3, {{10, 0, 0, 2}, 5000}}},
        protocol::MemberRemove{3},
        protocol::Rejoin{protocol::Version, app, app, 2},
    };
    Seeds seeds;
    // Seeds are named by position, Join being packet0. A packet added in the middle would shift
    // the later names and leave their old files holding other kinds, so new ones are best added at
    // the end.
    for (size_t i = 0; i < packets.size(); ++i)
        seeds.emplace_back("packet" + std::to_string(i), protocol::Encode(packets[i]));
    protocol::Query q;
    q.app = app;
    seeds.emplace_back("query", protocol::EncodeQuery(q));
    protocol::Answer a;
    a.app = app;
    a.session = app;
    a.name = "game";
    seeds.emplace_back("answer", protocol::EncodeAnswer(a));
    return seeds;
}

// The empty file, bare records, and a file with every kind of record.
Seeds UniverseKmuSeeds() {
    using namespace korvo::world;
    Seeds seeds;
    // One file object is filled step by step and serialised at three stages, so the order of these
    // statements decides what each seed contains.
    KmuFile f;
    f.extents[0] = f.extents[1] = f.extents[2] = 3000;
    seeds.emplace_back("empty", SerializeKmu(f));
    f.areas.emplace_back();
    seeds.emplace_back("bare-area", SerializeKmu(f));
    KmuArea& a = f.areas.back();
    a.lists[0] = {0, 1};
    a.lists[1] = {3};
    a.lists[2] = {0};
    a.portals.emplace_back().direction = 4;
    // The second area is added only after the last use of the reference a, since growing the list
    // may move the areas already in it.
    f.areas.emplace_back().portals.emplace_back().direction = 5;
    for (int i = 0; i < 3; ++i) {
        KmuCell& c = f.cells.emplace_back();
        c.half = {50, 50, 50};
        // Links the cells in a ring, each through a different slot: cell 0 to 1 through slot 0,
        // cell 1 to 2 through slot 1, and cell 2 back to 0 through slot 2.
        c.neighbours[i] = (i + 1) % 3;
        // Gives the cells 0, 1 and 2 triangles, so an empty list is covered as well.
        c.triangles.resize(size_t(i));
    }
    seeds.emplace_back("full", SerializeKmu(f));
    return seeds;
}

void Entry(Bytes& b, const std::string& path, const std::string& bytes) {
    // The path length includes the closing zero byte: "a.txt" is announced as 6 and followed by 6
    // bytes. The content that follows has a length of its own and no closing zero.
    Put32(b, uint32_t(path.size() + 1));
    b.insert(b.end(), path.begin(), path.end());
    b.push_back(0);
    Put32(b, uint32_t(bytes.size()));
    b.insert(b.end(), bytes.begin(), bytes.end());
}

// One well-formed input of each kind and the hostile shapes the harness's checks are for.
Seeds ContainerSeeds() {
    Seeds seeds;
    // The first byte picks the kind of input: 0 for a folder block, 1 for a file block, 2 for a
    // memory block and 3 for text lines. The number after it in a folder block is the count of
    // entries, which must match the calls to Entry in a well-formed one.
    Bytes d = {0};
    Put32(d, 2);
    Entry(d, "a.txt", "abc");
    Entry(d, "sub\\b.bin", "\x01\x02");
    seeds.emplace_back("dirblock", d);
    Bytes h = {0};
    // Announces six entries although only three whole ones follow. Their paths climb out of the
    // folder, go through a link or name a drive.
    Put32(h, 6);
    Entry(h, "..\\sibling\\keep", "bad");
    Entry(h, "link\\keep", "bad");
    Entry(h, "C:\\keep", "bad");
    // Stands where the next path length belongs and is far larger than the few bytes that remain.
    Put32(h, 0xFFFFFFFFu);
    Put32(h, 3);
    h.insert(h.end(), {'x', 'y', 'z'});
    Put32(h, 0);
    seeds.emplace_back("dirblock-hostile", h);
    Bytes f = {1};
    Put32(f, 5);
    for (char c : std::string("hello")) f.push_back(uint8_t(c));
    Put32(f, 0x7FFFFFFFu);
    seeds.emplace_back("fileblock", f);
    Bytes m = {2};
    Put32(m, 3);
    m.insert(m.end(), {7, 8, 9});
    seeds.emplace_back("memblock", m);
    Bytes t = {3};
    // Mixes the line ends a reader may meet, CR LF, a lone LF and a lone CR, with a tab and a
    // control byte. The hex escape stops before the z, which is not a hex digit, so it yields the
    // single byte 0x01.
    for (char c : std::string("ab\r\ncd\n\tx\ry\x01z")) t.push_back(uint8_t(c));
    seeds.emplace_back("lines", t);
    return seeds;
}

// ---- FTP sessions ---------------------------------------------------------------------------
// Records of the fake server (tests/fuzz/ftp_fuzz.cpp), one for each command the client sends.
Bytes Session(const std::vector<std::string>& records) {
    std::string s;
    // The separator byte 0x1E goes between records, not before the first or after the last. A
    // record must not contain that byte itself, or it would read as two.
    for (size_t i = 0; i < records.size(); ++i) s += (i ? "\x1e" : "") + records[i];
    return Text(s);
}

Seeds FtpSeeds() {
    const std::vector<std::string> login = {"220 Welcome\r\n", "331 Password\r\n", "230 Logged in\r\n",
                                            "200 Binary\r\n"};
    // Puts the four login replies in front of a session's own records, working on a copy so that
    // login stays unchanged for the next one. The hostile session calls Session directly because
    // its replies differ from the greeting on.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = login;
        all.insert(all.end(), more.begin(), more.end());
        return Session(all);
    };
    // The %p here and the %a below stand where a passive-mode reply carries the port or the
    // address. They go into the seed unreplaced, as a port is known only when the session runs.
    const std::string epsv = "229 Entering Extended Passive Mode (|||%p|)\r\n";
    const std::string pasv = "227 Entering Passive Mode (%a)\r\n";
    return {
        {"mlsd", with({"211-Features:\r\n MLST type*;size*;modify*;\r\n SIZE\r\n211 End\r\n",
                       "257 \"/pub/\"\"q\"\"\" is the folder\r\n",
                       "250 OK\r\n",
                       epsv,
                       "150 Listing\r\n",
                       "type=file;size=5; a.bin\r\ntype=dir;modify=20200101; sub dir\r\ntype=cdir; .\r\n"
                       "type=file;size=1; ../escape\r\n",
                       "226 Done\r\n",
                       "213 5\r\n",
                       epsv,
                       "150 Opening (5 bytes)\r\n",
                       "hello",
                       "226 Done\r\n",
                       epsv,
                       "150 Opening\r\n",
                       "piecewise data",
                       "226 Done\r\n",
                       epsv,
                       "150 Go ahead\r\n",
                       "226 Stored\r\n",
                       "250 Deleted\r\n",
                       "221 Bye\r\n"})},
        {"list-pasv",
         with({"500 FEAT not understood\r\n", "257 \"/\"\r\n", "550 No such folder\r\n", "502 No EPSV\r\n",
               pasv, "150 Here\r\n",
               "drwxr-xr-x 2 ftp ftp 4096 Jan 01 2020 games\r\n-rw-r--r-- 1 ftp ftp 123 Jan 01 12:00 a "
               "b.txt\r\n"
               "lrwxrwxrwx 1 ftp ftp 7 Jan 01 12:00 link -> /etc\r\n01-01-20  12:00PM       <DIR>          "
               "Old\r\n"
               "01-01-20  12:00PM                  42 file.dat\r\ntotal 3\r\n",
               "226 Done\r\n", "550 No SIZE\r\n", pasv, "150 Opening\r\n", "xyz", "226 Done\r\n"})},
        {"hostile",
         Session({"120 Wait\r\n", "220-Hello\r\n more\r\n220 Ready\r\n", "230 No password needed\r\n",
                  "200 OK\r\n", "211 No features\r\n", "257 no quotes\r\n", "421 Going away\r\n"})},
    };
}

// ---- Memory blocks ---------------------------------------------------------------------------
// The harness's first byte: 0 image, 1 bitmap, 2 sound, 3 mesh (tests/fuzz/memblock_fuzz.cpp).
Bytes Block(uint8_t kind, const std::vector<int32_t>& header, const Bytes& body) {
    // The kind byte stands outside the block: the harness strips it and puts the rest into
    // memblock 1. The header fields therefore start at offset 0 there, and for pictures the first
    // two must be width and height, which the harness compares after the round trip.
    Bytes b{kind};
    for (int32_t v : header) Put32(b, uint32_t(v));
    Append(b, body);
    return b;
}

Bytes Floats(const std::vector<float>& values) {
    // Copies the bit patterns of the floats, four bytes each, in the byte order of the host.
    Bytes b(values.size() * 4);
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}

Seeds MemblockSeeds() {
    const Bytes mesh =
        Floats({0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1});
    // Each vertex is a position of three floats and a 32-bit colour, 12 + 4 = 16 bytes, which is
    // the vertex size the mesh-colours header gives.
    Bytes coloured = Floats({0, 0, 0});
    Put32(coloured, 0xFFFF0000u);
    Append(coloured, Floats({1, 0, 0}));
    Put32(coloured, 0xFF00FF00u);
    Append(coloured, Floats({0, 1, 0}));
    Put32(coloured, 0xFF0000FFu);
    // The bodies have to match their headers: a 4 x 4 picture at 32 bits takes 4 * 4 * 4 = 64
    // bytes, a 4 x 2 one at 16 bits takes 16. The mesh with normals has 3 vertices of 32 bytes, so
    // only the first 96 of its 120 bytes are used.
    return {
        {"image32", Block(0, {4, 4, 32}, Ramp(64, 9))},
        {"image16", Block(0, {4, 2, 16}, Ramp(16, 3))},
        {"bitmap32", Block(1, {4, 4, 32}, Ramp(64, 5))},
        {"bitmap16", Block(1, {2, 2, 16}, Ramp(8, 17))},
        {"sound16", Block(2, {1, 1, 8000, 16000, 2, 16, 0}, Ramp(32, 21))},
        {"sound8-stereo", Block(2, {1, 2, 11025, 22050, 2, 8, 0}, Ramp(32, 3))},
        {"mesh-normals", Block(3, {0x112, 32, 3}, Bytes(mesh.begin(), mesh.begin() + 96))},
        {"mesh-colours", Block(3, {0x42, 16, 3}, coloured)},
    };
}

void Write(const std::filesystem::path& folder, const Seeds& seeds) {
    std::filesystem::create_directories(folder);
    // A file of the same name is replaced, but others in the folder stay, so the file of a renamed
    // or dropped seed has to be deleted by hand. Binary mode keeps line-end bytes as they are.
    for (const auto& [name, bytes] : seeds)
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::printf("%s: %zu seeds\n", folder.string().c_str(), seeds.size());
}

}  // namespace

// argv: the corpus folder, then the targets to write (all when none).
int KorvoFuzzWriteSeeds(int argc, char** argv) {
    // The caller has already taken off the program name and the option, so argv[0] is the corpus
    // folder. Without it there is nowhere to write, and the result is 2.
    if (argc < 1) return 2;
    ResetCoreData();
    // Holds functions rather than finished seeds, so a writer listed here runs only if its target
    // is chosen. Both effect targets share one writer and get the same files.
    std::map<std::string, std::function<Seeds()>> writers = {
        {"fuzz_array_file", ArrayFileSeeds},
        {"fuzz_wave", WaveSeeds},
        {"fuzz_midi", MidiSeeds},
        {"fuzz_clip", ClipSeeds},
        {"fuzz_shader_assembler", AssemblerSeeds},
        {"fuzz_shader_translator", TranslatorSeeds},
        {"fuzz_effect_frontend", EffectSeeds},
        {"fuzz_effect_device", EffectSeeds},
        {"fuzz_net_protocol", NetProtocolSeeds},
        {"fuzz_universe_kmu", UniverseKmuSeeds},
        {"fuzz_containers", ContainerSeeds},
        {"fuzz_ftp", FtpSeeds},
        {"fuzz_memblock", MemblockSeeds},
    };
    // These two build the seeds of a whole group of targets at once, so they run here even when
    // none of those targets was asked for. The lambda keeps its own copy of the seeds, because the
    // maps looped over are gone once the loop ends.
    for (auto& family : {ImagingSeeds(), LevelSeeds()})
        for (const auto& [target, seeds] : family) writers[target] = [seeds] { return seeds; };
    const std::vector<std::string> chosen(argv + 1, argv + argc);
    // Targets are written in the order of their names, not in that of the command line, and a name
    // that matches none writes nothing.
    for (const auto& [target, writer] : writers)
        if (chosen.empty() || std::find(chosen.begin(), chosen.end(), target) != chosen.end())
            Write(std::filesystem::path(argv[0]) / target, writer());
    return 0;
}
