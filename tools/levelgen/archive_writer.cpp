// The archive side of the level generator: zip archives with stored, deflated or pre-packed
// members (data descriptors, long names, a comment, zip64 records or a wrong CRC on request), single-colour
// TGA and JPEG pictures, and the .pk3 of a generated level.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <zlib.h>

#include "levelgen/levelgen.h"

namespace korvo::levelgen {
namespace {

// Builds whole files in memory as byte vectors; WriteFile is the one step that touches the disk. A
// generated level goes from PackLargeLevel, which makes the script and pictures, through
// PackLevel, which names the members, to WriteZip. WriteZip fills two Out buffers side by side,
// members in one and directory records in the other, and joins them at the end. Out appends
// numbers low byte first, as zip needs.
struct Out {
    std::vector<uint8_t> b;
    void U16(uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void U64(uint64_t v) {
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
    void Add(const void* p, size_t n) {
        auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
    }
};

// Negative window bits give a raw deflate stream without the zlib header and checksum, because zip
// keeps its own CRC.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, int level, int strategy) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound covers the worst case, so one Z_FINISH call can take the whole input and reach
    // Z_STREAM_END.
    std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

uint32_t Crc32(const std::vector<uint8_t>& data) {
    // The inner call gives zlib's starting value; empty data yields 0.
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), data.data(), uInt(data.size())));
}

std::vector<uint8_t> WriteZip(const std::vector<ZipEntry>& entries, const ZipOptions& options) {
    Out file;
    Out central;
    for (const ZipEntry& e : entries) {
        std::vector<uint8_t> packed;
        // Pre-packed bytes win over the method, which is still written as given. The CRC and
        // unpacked size come from data, so data must hold what the packed bytes expand to.
        if (e.packed)
            packed = *e.packed;
        else if (e.method == 0)
            packed = e.data;
        else
            packed = Deflate(e.data, e.deflateLevel, e.deflateStrategy);
        // XOR with a non-zero constant guarantees a mismatch; the same value goes to the local and
        // the central record.
        uint32_t crc = Crc32(e.data) ^ (e.wrongCrc ? 0x5A5A5A5Au : 0u);
        // Bit 3 tells readers that the CRC and sizes follow the member's data.
        uint16_t flags = uint16_t(e.flags | (e.dataDescriptor ? 0x8 : 0));
        // Taken before the header is written, so the directory points at the member's signature.
        uint32_t offset = uint32_t(file.b.size());
        // The DOS date packs years since 1980, month and day: 0 << 9 | 1 << 5 | 1 = 0x21. A fixed
        // date keeps the output independent of the clock.
        const uint32_t dosTime = 0, dosDate = 0x21;  // 1980-01-01
        file.U32(0x04034b50);
        file.U16(20);
        file.U16(flags);
        file.U16(e.method);
        file.U16(dosTime);
        file.U16(dosDate);
        // With a descriptor, these three fields stay zero here and the real values come after the
        // data.
        file.U32(e.dataDescriptor ? 0 : crc);
        file.U32(e.dataDescriptor ? 0 : uint32_t(packed.size()));
        file.U32(e.dataDescriptor ? 0 : uint32_t(e.data.size()));
        file.U16(uint32_t(e.name.size()));
        file.U16(0);
        file.Add(e.name.data(), e.name.size());
        file.Add(packed.data(), packed.size());
        if (e.dataDescriptor) {
            file.U32(0x08074b50);
            file.U32(crc);
            file.U32(uint32_t(packed.size()));
            file.U32(uint32_t(e.data.size()));
        }
        central.U32(0x02014b50);
        central.U16(20);
        central.U16(20);
        central.U16(flags);
        central.U16(e.method);
        central.U16(dosTime);
        central.U16(dosDate);
        // The directory carries the real CRC field even when the local header holds zero, so a
        // reader going by the directory needs no descriptor.
        central.U32(crc);
        // Zip64: the sizes and the offset in the entry's zip64 extra field instead.
        central.U32(options.zip64 ? 0xFFFFFFFFu : uint32_t(packed.size()));
        central.U32(options.zip64 ? 0xFFFFFFFFu : uint32_t(e.data.size()));
        central.U16(uint32_t(e.name.size()));
        // 2 bytes of id, 2 of length and three 8-byte values make 28.
        central.U16(options.zip64 ? 28 : 0);
        central.U16(0);
        central.U16(0);
        central.U16(0);
        central.U32(0);
        central.U32(options.zip64 ? 0xFFFFFFFFu : offset);
        central.Add(e.name.data(), e.name.size());
        if (options.zip64) {
            central.U16(0x0001);
            central.U16(24);
            // The zip64 field puts the unpacked size first, the reverse of the packed, unpacked
            // order in the fixed fields above.
            central.U64(e.data.size());
            central.U64(packed.size());
            central.U64(offset);
        }
    }
    // Must be read before the directory is appended, as it marks where the directory starts.
    uint32_t cdOffset = uint32_t(file.b.size());
    file.Add(central.b.data(), central.b.size());
    if (options.zip64) {
        const uint64_t end64 = file.b.size();
        file.U32(0x06064b50);
        // 2 + 2 + 4 + 4 + 4 * 8 = 44; the signature and this field itself are not counted.
        file.U64(44);  // the record's size after this field
        file.U16(45);
        file.U16(45);
        file.U32(0);
        file.U32(0);
        file.U64(entries.size());
        file.U64(entries.size());
        file.U64(central.b.size());
        file.U64(cdOffset);
        // The locator must sit directly before the end record, since readers look for it there; it
        // leads them back to end64.
        file.U32(0x07064b50);
        file.U32(0);
        file.U64(end64);
        file.U32(1);
    }
    file.U32(0x06054b50);
    file.U16(0);
    file.U16(0);
    // All-ones values send the reader to the zip64 record for the real numbers.
    file.U16(options.zip64 ? 0xFFFF : uint32_t(entries.size()));
    file.U16(options.zip64 ? 0xFFFF : uint32_t(entries.size()));
    file.U32(options.zip64 ? 0xFFFFFFFFu : uint32_t(central.b.size()));
    file.U32(options.zip64 ? 0xFFFFFFFFu : cdOffset);
    file.U16(uint32_t(options.comment.size()));
    file.Add(options.comment.data(), options.comment.size());
    return file.b;
}

std::vector<uint8_t> MakeTga(int width, int height, uint32_t argb, bool alpha) {
    // The clamp stops a negative area from turning into a huge size_t count.
    return MakeTgaPixels(width, height, std::vector<uint32_t>(size_t(std::max(0, width * height)), argb),
                         alpha);
}

std::vector<uint8_t> MakeTgaPixels(int width, int height, const std::vector<uint32_t>& argb, bool alpha) {
    std::vector<uint8_t> t(18, 0);
    t[2] = 2;  // uncompressed true colour
    // Sizes are stored low byte first: 300 becomes 44, 1.
    t[12] = uint8_t(width);
    t[13] = uint8_t(width >> 8);
    t[14] = uint8_t(height);
    t[15] = uint8_t(height >> 8);
    t[16] = alpha ? 32 : 24;
    t[17] = uint8_t((alpha ? 8 : 0) | 0x20);  // top row first
    for (int i = 0; i < width * height; ++i) {
        // Pixels missing from a short argb list come out as 0, so the picture still has its full
        // size.
        const uint32_t c = size_t(i) < argb.size() ? argb[size_t(i)] : 0;
        // Taking the ARGB value from its low byte gives the B, G, R, A order TGA stores.
        t.push_back(uint8_t(c));
        t.push_back(uint8_t(c >> 8));
        t.push_back(uint8_t(c >> 16));
        if (alpha) t.push_back(uint8_t(c >> 24));
    }
    return t;
}

std::vector<uint8_t> MakePng(int width, int height, uint32_t argb) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A chunk: its length, type and data, then the CRC of type and data.
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        // PNG numbers are big-endian, unlike those of zip and TGA.
        auto be32 = [&](uint32_t v) {
            for (int s = 24; s >= 0; s -= 8) png.push_back(uint8_t(v >> s));
        };
        be32(uint32_t(data.size()));
        // Taken after the length, which the CRC leaves out. It is an index because the inserts may
        // move the buffer.
        const size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        be32(uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
    };
    const uint32_t w = uint32_t(std::max(0, width)), h = uint32_t(std::max(0, height));
    chunk("IHDR", {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 24),
                   uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h), 8, 6, 0, 0, 0});
    // Each row: filter 0, then R, G, B, A per pixel.
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < h; ++y) {
        rows.push_back(0);
        for (uint32_t x = 0; x < w; ++x)
            for (int s : {16, 8, 0, 24}) rows.push_back(uint8_t(argb >> s));
    }
    // compress writes the zlib-wrapped form that IDAT requires, not the raw stream of Deflate. It
    // replaces packed with the true length, hence the resize.
    uLongf packed = compressBound(uLong(rows.size()));
    std::vector<uint8_t> idat(packed);
    compress(idat.data(), &packed, rows.data(), uLong(rows.size()));
    idat.resize(packed);
    chunk("IDAT", idat);
    chunk("IEND", {});
    return png;
}

std::vector<uint8_t> MakeJpg(int width, int height, uint32_t rgb, int quality) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The standard handler ends the process on a fatal libjpeg error, so width and height must be
    // above zero.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // libjpeg allocates this buffer and leaves it to the caller, so it is freed below after the
    // copy.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space and would overwrite the quality tables, so
    // this call stands between the two.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int x = 0; x < width; ++x) {
        row[size_t(x) * 3] = uint8_t(rgb >> 16);
        row[size_t(x) * 3 + 1] = uint8_t(rgb >> 8);
        row[size_t(x) * 3 + 2] = uint8_t(rgb);
    }
    while (c.next_scanline < c.image_height) {
        // The picture has one colour, so the same row serves for each scanline.
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(mem, mem + size);
    free(mem);
    return out;
}

std::vector<uint8_t> PackLevel(const BuiltLevel& level, const PackOptions& options) {
    std::vector<ZipEntry> entries;
    ZipEntry bsp;
    bsp.name = "maps/" + options.mapName + ".bsp";
    bsp.data = level.bytes;
    bsp.method = options.method;
    entries.push_back(std::move(bsp));
    if (!options.shaderText.empty()) {
        ZipEntry s;
        s.name = "scripts/" + options.mapName + ".shader";
        s.data.assign(options.shaderText.begin(), options.shaderText.end());
        s.method = options.method;
        entries.push_back(std::move(s));
    }
    // Names go in unchanged, so they must be full archive paths; equal names give two members.
    for (const auto& [name, bytes] : options.textures) {
        ZipEntry t;
        t.name = name;
        t.data = bytes;
        t.method = options.method;
        entries.push_back(std::move(t));
    }
    return WriteZip(entries);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so the file is closed even after a failed write; its own failure counts
    // too, since buffered data may be flushed only here.
    return std::fclose(f) == 0 && ok;
}

}  // namespace korvo::levelgen

namespace korvo::levelgen {

std::vector<uint8_t> PackLargeLevel(const BuiltLevel& level, const std::string& name, uint16_t method) {
    PackOptions pack;
    pack.mapName = name;
    pack.method = method;
    pack.shaderText =
        "textures/gen/floor\n{\n\t{\n\t\tmap $lightmap\n\t}\n\t{\n\t\tmap textures/gen/floor.tga\n"
        "\t\tblendfunc filter\n\t}\n}\n\n"
        "textures/gen/wall7\n{\n\tsurfaceparm sky\n\t{\n\t\tmap textures/gen/sky.jpg\n\t\ttcmod scroll 0.1 "
        "0\n\t}\n}\n";
    for (size_t i = 0; i < level.shaderNames.size(); ++i) {
        const std::string& s = level.shaderNames[i];
        // Index 0 gives 0xFF203040. At index 7 the product 0x1018200 spills into the alpha byte,
        // which the OR keeps at FF.
        uint32_t colour = 0xFF000000u | uint32_t(0x203040 * (i + 1));
        // Even indices become TGA, odd ones JPEG. LargeLevel's floor is the first name used, index
        // 0, so the floor.tga in the script above exists.
        if (i % 2)
            pack.textures.push_back({s + ".jpg", MakeJpg(64, 64, colour & 0xFFFFFF)});
        else
            pack.textures.push_back({s + ".tga", MakeTga(64, 64, colour)});
    }
    // Added by hand because the wall7 script maps this picture, not one named after a shader.
    pack.textures.push_back({"textures/gen/sky.jpg", MakeJpg(64, 64, 0x3060C0)});
    return PackLevel(level, pack);
}

}  // namespace korvo::levelgen
