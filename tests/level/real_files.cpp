// The independent reader of real game data for the level tests (see real_files.h): its own zip
// directory walk with zlib's raw inflate, lump records read field by field, a token-based shader
// scan, and a bounding-volume tree of triangles.
#include "real_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace korvo::level::real {
namespace {

// The bytes are joined by shifts, so the value is read as little-endian on any host and p needs no
// alignment: 0x50 0x4b gives 0x4b50. There is no bounds check here; the caller must have two bytes
// at p.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24 as an
// int would run into the sign bit.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t GetI32(const std::vector<uint8_t>& b, size_t at) { return int32_t(Get32(b.data() + at)); }
// memcpy moves the bits without an alignment or aliasing problem, since nothing in the file format
// forces a lump offset to be a multiple of four in the buffer.
float GetF32(const std::vector<uint8_t>& b, size_t at) {
    float f;
    std::memcpy(&f, b.data() + at, 4);
    return f;
}

std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so a char above 127 has to pass
    // through unsigned char first.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    // The size test comes first because the subtraction after it would wrap for a string shorter
    // than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Reads all n bytes or returns an empty vector, so callers detect a failed seek or short read by
// comparing the size with what they asked for. A request for zero bytes is empty as well.
std::vector<uint8_t> ReadRange(FILE* f, long offset, size_t n) {
    std::vector<uint8_t> b(n);
    if (std::fseek(f, offset, SEEK_SET) != 0 || (n && std::fread(b.data(), 1, n, f) != n)) return {};
    return b;
}

// The key-value pairs of every entity block of an entities text, in order.
std::vector<std::map<std::string, std::string>> Entities(const std::string& entities) {
    std::vector<std::map<std::string, std::string>> out;
    size_t i = 0;
    // Takes the next quoted string at or after i and moves i behind its closing quote, so two
    // calls in a row yield a key and then its value. On failure i stays where it was.
    auto quoted = [&](std::string* s) {
        const size_t a = entities.find('"', i);
        if (a == std::string::npos) return false;
        const size_t b = entities.find('"', a + 1);
        if (b == std::string::npos) return false;
        *s = entities.substr(a + 1, b - a - 1);
        i = b + 1;
        return true;
    };
    while (i < entities.size()) {
        const size_t open = entities.find('{', i);
        if (open == std::string::npos) break;
        const size_t close = entities.find('}', open);
        if (close == std::string::npos) break;
        std::map<std::string, std::string> keys;
        i = open + 1;
        std::string k, v;
        while (i < close) {
            const size_t next = entities.find('"', i);
            // A pair is stored only when both strings were read, and a key that occurs twice in a
            // block keeps its last value.
            if (next == std::string::npos || next > close || !quoted(&k) || !quoted(&v)) break;
            keys[k] = v;
        }
        // The position is set from the closing brace however the inner loop ended, so a malformed
        // pair costs only the rest of its own block. A block without pairs still adds an empty
        // map.
        i = close + 1;
        out.push_back(std::move(keys));
    }
    return out;
}

}  // namespace

// ---- Archives ------------------------------------------------------------------------------

bool Archive::Open(const std::string& path) {
    file = path;
    // Clearing both containers lets one object be opened again. Only the directory is kept in
    // memory; Read opens the file anew for its member. If the walk below fails, the members
    // entered before the bad record remain although the result is false.
    members.clear();
    order.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    // The zip end record has 22 fixed bytes and a comment of up to 65535, so it must start within
    // the last 65557 bytes. A smaller file is read whole.
    const long tail = std::min<long>(size, 22 + 65535);
    std::vector<uint8_t> end = ReadRange(f, size - tail, size_t(tail));
    long at = -1;
    // Searching backwards finds the signature nearest the end. The start leaves 22 bytes behind i,
    // which keeps the field reads at 10, 12 and 16 inside the buffer; a tail shorter than 22 bytes
    // skips the loop and leaves at as -1.
    for (long i = long(end.size()) - 22; i >= 0; --i)
        if (Get32(end.data() + i) == 0x06054b50) {
            at = i;
            break;
        }
    bool ok = at >= 0;
    if (ok) {
        const uint8_t* e = end.data() + at;
        const uint32_t count = Get16(e + 10), cdSize = Get32(e + 12), cdOffset = Get32(e + 16);
        std::vector<uint8_t> cd = ReadRange(f, long(cdOffset), cdSize);
        size_t p = 0;
        for (uint32_t i = 0; ok && i < count; ++i) {
            // 46 bytes is the fixed part of a directory record. The size is tested before the
            // signature, so that neither this read nor the field reads below leave the buffer.
            if (p + 46 > cd.size() || Get32(cd.data() + p) != 0x02014b50) {
                ok = false;
                break;
            }
            const uint8_t* c = cd.data() + p;
            const size_t nameLen = Get16(c + 28), extra = Get16(c + 30), comment = Get16(c + 32);
            // Only the name is read, so only its length is checked here. Extra field and comment
            // are merely stepped over, and if they run past the end, the test at the top catches
            // it for the next record.
            if (p + 46 + nameLen > cd.size()) {
                ok = false;
                break;
            }
            std::string name = Lower(std::string(reinterpret_cast<const char*>(c + 46), nameLen));
            Member m{Get16(c + 10), Get32(c + 20), Get32(c + 24), Get32(c + 42)};
            // When a name occurs twice after lowercasing, the first entry wins and order lists it
            // once. order keeps the directory's sequence, which the map loses and FindTail depends
            // on.
            if (members.emplace(name, m).second) order.push_back(name);
            p += 46 + nameLen + extra + comment;
        }
    }
    std::fclose(f);
    return ok;
}

// Returns the first name in directory order with this ending, which must already be lowercase. The
// match may begin inside a path part: "wall.tga" also finds "textures/bigwall.tga". The pointer
// refers into order and is invalid after the next Open.
const std::string* Archive::FindTail(const std::string& lowerTail) const {
    for (const std::string& n : order)
        if (EndsWith(n, lowerTail)) return &n;
    return nullptr;
}

std::optional<std::vector<uint8_t>> Archive::Read(const std::string& lowerName) const {
    auto it = members.find(lowerName);
    if (it == members.end()) return std::nullopt;
    const Member& m = it->second;
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return std::nullopt;
    // The local header carries its own name and extra lengths, which can differ from those in the
    // directory, so the data position has to come from here. A header at 100 with a name of 12 and
    // an extra field of 4 puts the data at 100 + 30 + 12 + 4 = 146.
    std::vector<uint8_t> local = ReadRange(f, long(m.local), 30);
    std::vector<uint8_t> packed;
    if (local.size() == 30)
        packed =
            ReadRange(f, long(m.local) + 30 + Get16(local.data() + 26) + Get16(local.data() + 28), m.packed);
    std::fclose(f);
    if (packed.size() != m.packed) return std::nullopt;
    // Method 0 is stored data and is returned as read; method 8 is deflate. Other methods yield
    // nullopt, the same answer as for an unknown name or a failed read.
    if (m.method == 0) return packed;
    if (m.method != 8) return std::nullopt;
    std::vector<uint8_t> out(m.size);
    z_stream z{};
    // Negative window bits select raw deflate. Zip members have no zlib header or trailer, so the
    // plain setting would reject them at the first bytes.
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    z.next_in = packed.data();
    z.avail_in = uInt(packed.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int r = inflate(&z, Z_FINISH);
    // Success means that the output was filled to the size the directory gives. Z_OK and
    // Z_BUF_ERROR are accepted with a full buffer, since inflate may stop there before it has
    // consumed the end marker; a single unfilled byte makes the read fail.
    const bool done = (r == Z_STREAM_END || r == Z_OK || r == Z_BUF_ERROR) && z.avail_out == 0;
    inflateEnd(&z);
    if (!done) return std::nullopt;
    return out;
}

std::vector<std::string> ArchivesIn(const std::string& folder) {
    std::vector<std::string> names, out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    // readdir promises no order, so sorting is what makes the result repeatable. A folder's own
    // archives come first by name, then those of its subfolders, also by name; the order matters
    // because shader and texture lookups prefer earlier archives.
    std::sort(names.begin(), names.end());
    std::vector<std::string> folders;
    for (const std::string& n : names) {
        const std::string path = folder + "/" + n;
        struct stat st {};
        // lstat does not follow symbolic links, so a link is neither a folder nor a regular file
        // here. That keeps a link to a parent folder from causing endless recursion.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            folders.push_back(path);
        else if (S_ISREG(st.st_mode) && EndsWith(Lower(n), ".pk3"))
            out.push_back(path);
    }
    for (const std::string& f : folders)
        for (std::string& a : ArchivesIn(f)) out.push_back(std::move(a));
    return out;
}

// ---- IBSP lumps ----------------------------------------------------------------------------

bool ReadBsp(const std::vector<uint8_t>& b, Bsp* out) {
    // 144 bytes are an 8-byte header plus 17 directory entries of 8 bytes, so after this test lump
    // can read the entries 0 to 16 without checks of its own.
    if (b.size() < 144 || std::memcmp(b.data(), "IBSP", 4) != 0) return false;
    // Returns the byte offset of lump i and the number of whole records in it. A partial record at
    // the end is dropped: 100 bytes of 44-byte records count as 2.
    auto lump = [&](int i, size_t record, size_t* count) {
        const size_t offset = Get32(b.data() + 8 + 8 * i), length = Get32(b.data() + 12 + 8 * i);
        *count = 0;  // a lump outside the file holds nothing
        if (offset + length > b.size()) return size_t(0);
        *count = length / record;
        return offset;
    };
    size_t n = 0;
    size_t at = lump(0, 1, &n);
    out->entities.assign(reinterpret_cast<const char*>(b.data() + at), n);
    at = lump(1, 72, &n);
    for (size_t i = 0; i < n; ++i) {
        const char* s = reinterpret_cast<const char*>(b.data() + at + i * 72);
        // A name that fills its 64 bytes has no terminating zero, so the length search must stop
        // there.
        out->shaders.emplace_back(s, strnlen(s, 64));
    }
    at = lump(7, 40, &n);
    // Model 0 is the world itself, so its box serves as the bounds of the level. Without models
    // the bounds are left untouched.
    if (n > 0) {
        for (int k = 0; k < 3; ++k) {
            out->mins[size_t(k)] = GetF32(b, at + 4 * size_t(k));
            out->maxs[size_t(k)] = GetF32(b, at + 12 + 4 * size_t(k));
        }
    }
    for (size_t i = 0; i < n; ++i)
        out->models.push_back({GetI32(b, at + i * 40 + 24), GetI32(b, at + i * 40 + 28), ""});
    // This has to follow the model loop, as it writes into its entries. A model value of "*3"
    // gives models[3] the entity's class name; index 0, which atol also returns for text that is
    // no number, is skipped.
    for (const auto& e : Entities(out->entities)) {
        auto model = e.find("model");
        auto c = e.find("classname");
        if (model == e.end() || c == e.end() || model->second.size() < 2 || model->second[0] != '*') continue;
        const size_t m = size_t(std::atol(model->second.c_str() + 1));
        if (m > 0 && m < out->models.size()) out->models[m].className = c->second;
    }
    at = lump(10, 44, &n);
    for (size_t i = 0; i < n; ++i)
        out->positions.push_back(
            {GetF32(b, at + i * 44), GetF32(b, at + i * 44 + 4), GetF32(b, at + i * 44 + 8)});
    at = lump(11, 4, &n);
    for (size_t i = 0; i < n; ++i) out->meshVerts.push_back(GetI32(b, at + i * 4));
    at = lump(13, 104, &n);
    for (size_t i = 0; i < n; ++i) {
        const size_t f = at + i * 104;
        Face face;
        face.shader = GetI32(b, f);
        face.type = GetI32(b, f + 8);
        face.firstVertex = GetI32(b, f + 12);
        face.vertexCount = GetI32(b, f + 16);
        face.firstMesh = GetI32(b, f + 20);
        face.meshCount = GetI32(b, f + 24);
        face.lightmap = GetI32(b, f + 28);
        face.width = GetI32(b, f + 96);
        face.height = GetI32(b, f + 100);
        out->faces.push_back(face);
    }
    lump(14, 128 * 128 * 3, &n);
    out->lightmaps = int(n);
    // The shader lump is walked a second time for the contents flags at offset 68, behind the name
    // and another integer. The indices match those of shaders, and the brushes below look their
    // contents up here.
    at = lump(1, 72, &n);
    for (size_t i = 0; i < n; ++i) out->shaderContents.push_back(GetI32(b, at + i * 72 + 68));
    at = lump(2, 16, &n);
    for (size_t i = 0; i < n; ++i)
        out->planes.push_back(
            {{GetF32(b, at + i * 16), GetF32(b, at + i * 16 + 4), GetF32(b, at + i * 16 + 8)},
             GetF32(b, at + i * 16 + 12)});
    at = lump(3, 36, &n);
    for (size_t i = 0; i < n; ++i)
        out->nodes.push_back(
            {GetI32(b, at + i * 36), GetI32(b, at + i * 36 + 4), GetI32(b, at + i * 36 + 8)});
    size_t leafBrushCount = 0;
    // Leaves refer to ranges of this separate index lump, so it is located first. Each leaf then
    // gets its own list, with entries outside the lump left out.
    const size_t leafBrushAt = lump(6, 4, &leafBrushCount);
    at = lump(4, 48, &n);
    for (size_t i = 0; i < n; ++i) {
        const int32_t first = GetI32(b, at + i * 48 + 40), count = GetI32(b, at + i * 48 + 44);
        std::vector<int32_t> list;
        for (int32_t k = 0; k < count; ++k)
            if (first >= 0 && size_t(first + k) < leafBrushCount)
                list.push_back(GetI32(b, leafBrushAt + size_t(first + k) * 4));
        out->leafBrushes.push_back(std::move(list));
    }
    size_t sideCount = 0;
    const size_t sideAt = lump(9, 8, &sideCount);
    at = lump(8, 12, &n);
    for (size_t i = 0; i < n; ++i) {
        const int32_t first = GetI32(b, at + i * 12), count = GetI32(b, at + i * 12 + 4);
        const int32_t shader = GetI32(b, at + i * 12 + 8);
        Bsp::Brush brush;
        if (shader >= 0 && size_t(shader) < out->shaderContents.size())
            brush.contents = out->shaderContents[size_t(shader)];
        // Planes and shader contents must be loaded by now, since sides are resolved to copies of
        // their planes. A side or plane index out of range drops that side alone, and the brush is
        // kept.
        for (int32_t k = 0; k < count; ++k) {
            if (first < 0 || size_t(first + k) >= sideCount) continue;
            const int32_t plane = GetI32(b, sideAt + size_t(first + k) * 8);
            if (plane >= 0 && size_t(plane) < out->planes.size())
                brush.sides.push_back(out->planes[size_t(plane)]);
        }
        out->brushes.push_back(std::move(brush));
    }
    return true;
}

bool Bsp::InsideBrush(const V3& p, int32_t contents, double margin) const {
    if (nodes.empty()) return false;
    int32_t index = 0;
    // The walk goes down from the root until a negative child marks a leaf. A proper tree needs no
    // more steps than it has nodes, so the limit only ends a walk through nodes that form a cycle.
    for (size_t steps = 0; index >= 0 && steps <= nodes.size(); ++steps) {
        const auto& n = nodes[size_t(index)];
        if (n[0] < 0 || size_t(n[0]) >= planes.size()) return false;
        const Plane& q = planes[size_t(n[0])];
        const double side = q.normal[0] * p[0] + q.normal[1] * p[1] + q.normal[2] * p[2] - q.distance;
        index = side >= 0 ? n[1] : n[2];
        if (index >= 0 && size_t(index) >= nodes.size()) return false;
    }
    if (index >= 0) return false;
    // Leaves are coded as -(leaf + 1): child -1 is leaf 0 and child -5 is leaf 4. The 64-bit step
    // keeps the negation from overflowing for the smallest int32_t.
    const size_t leaf = size_t(-(int64_t(index) + 1));
    if (leaf >= leafBrushes.size()) return false;
    for (int32_t bi : leafBrushes[leaf]) {
        if (bi < 0 || size_t(bi) >= brushes.size()) continue;
        const Brush& br = brushes[size_t(bi)];
        // One shared contents bit is enough. A brush without sides is skipped because the loop
        // below would find nothing against it and call every point inside.
        if (!(br.contents & contents) || br.sides.empty()) continue;
        bool inside = true;
        // The point must lie at least margin behind every plane. With a margin of 1 and a side at
        // x = 10 facing +x, x = 9.5 gives -0.5, which exceeds -1 and counts as outside, while x =
        // 8 passes.
        for (const Plane& q : br.sides)
            if (q.normal[0] * p[0] + q.normal[1] * p[1] + q.normal[2] * p[2] - q.distance > -margin) {
                inside = false;
                break;
            }
        if (inside) return true;
    }
    return false;
}

// Mesh entries are relative to the face's first vertex, and the result holds indices into
// positions. Nothing is range-checked here; LevelTriangles tests the mesh range before the call
// and the vertex indices after it.
std::vector<std::array<int32_t, 3>> FaceTriangles(const Bsp& bsp, const Face& f) {
    std::vector<std::array<int32_t, 3>> out;
    if (f.type != 1 && f.type != 3) return out;
    if (f.meshCount > 0) {
        for (int32_t i = 0; i + 2 < f.meshCount; i += 3) {
            std::array<int32_t, 3> t;
            for (int k = 0; k < 3; ++k)
                t[size_t(k)] = f.firstVertex + bsp.meshVerts[size_t(f.firstMesh + i + k)];
            out.push_back(t);
        }
    } else if (f.type == 1) {
        // Without mesh vertices a type 1 face becomes a fan: 4 vertices from 10 on give (10, 11,
        // 12) and (10, 12, 13). A type 3 face without them gives nothing.
        for (int32_t i = 1; i + 1 < f.vertexCount; ++i)
            out.push_back({f.firstVertex, f.firstVertex + i, f.firstVertex + i + 1});
    }
    return out;
}

bool PatchHasCurve(const Bsp& bsp, const Face& f) {
    if (f.type != 2 || f.width < 3 || f.height < 3) return false;
    // Control points two apart are the end points of one quadratic piece, hence the steps of 2
    // below. The patch passes only if some piece has distinct ends along a row and some piece
    // along a column, so one collapsed to a line or point in either direction fails.
    auto at = [&](int r, int c) { return bsp.positions[size_t(f.firstVertex + r * f.width + c)]; };
    bool row = false, column = false;
    for (int r = 0; r < f.height && !row; ++r)
        for (int c = 0; c + 2 < f.width; c += 2) row |= at(r, c) != at(r, c + 2);
    for (int c = 0; c < f.width && !column; ++c)
        for (int r = 0; r + 2 < f.height; r += 2) column |= at(r, c) != at(r + 2, c);
    return row && column;
}

// ---- Shader scripts ------------------------------------------------------------------------

namespace {

// The lines of a text as tokens, comments dropped, braces tokens of their own.
std::vector<std::vector<std::string>> Lines(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    size_t at = 0;
    while (at < text.size()) {
        // Lines end with LF, CR or both.
        const size_t end = std::min(text.find('\n', at), text.find('\r', at));
        // npos is the largest size_t, so the minimum picks whichever line end exists. CR LF
        // produces an empty line in between, which yields no tokens and is dropped at the end of
        // the loop.
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (size_t c = line.find("//"); c != std::string::npos) line.resize(c);
        std::vector<std::string> tokens;
        std::string cur;
        auto flush = [&] {
            if (!cur.empty()) tokens.push_back(cur);
            cur.clear();
        };
        for (char ch : line) {
            if (ch == ' ' || ch == '\t') {
                flush();
            } else if (ch == '{' || ch == '}') {
                flush();
                tokens.emplace_back(1, ch);
            } else {
                cur += ch;
            }
        }
        flush();
        if (!tokens.empty()) lines.push_back(std::move(tokens));
    }
    return lines;
}

// depth tells what a token means: 0 a shader name, 1 the shader's general keywords, 2 a stage. It
// carries over from line to line, and a new text starts at 0 again, so an unclosed brace in one
// script cannot affect the next.
void ParseScripts(const std::string& text, std::map<std::string, Script>* out) {
    int depth = 0;
    Script* current = nullptr;
    // A repeated shader name is parsed into this scratch object. The first definition stays in
    // force, while the braces of the later one are still counted.
    Script ignored;
    Stage* stage = nullptr;
    for (const std::vector<std::string>& line : Lines(text)) {
        for (size_t i = 0; i < line.size(); ++i) {
            const std::string& t = line[i];
            const std::string k = Lower(t);
            if (t == "{") {
                ++depth;
                if (depth == 2 && current) {
                    current->stages.emplace_back();
                    stage = &current->stages.back();
                }
                continue;
            }
            if (t == "}") {
                if (depth == 2) stage = nullptr;
                depth = std::max(0, depth - 1);
                continue;
            }
            // Yields a later token of the line in lowercase, or an empty string past the end, so a
            // keyword without its argument simply fails the comparisons.
            auto arg = [&](size_t j) { return i + j < line.size() ? Lower(line[i + j]) : std::string(); };
            if (depth == 0) {
                const std::string name = k;
                auto [it, isNew] = out->try_emplace(name);
                if (isNew) it->second.name = t;
                current = isNew ? &it->second : &(ignored = Script{});
                break;  // the rest of a name's line is not read
            }
            if (depth == 1 && current) {
                if (k == "surfaceparm") {
                    current->sky |= arg(1) == "sky";
                    current->nonsolid |= arg(1) == "nonsolid";
                    current->playerclip |= arg(1) == "playerclip";
                }
                break;
            }
            if (depth == 2 && stage) {
                if (k == "map" || k == "clampmap") {
                    stage->names = {i + 1 < line.size() ? line[i + 1] : std::string()};
                } else if (k == "animmap") {
                    // The names start two tokens on, behind the keyword and the number after it:
                    // "animmap 5 a.tga b.tga" stores two names. The min keeps the start within the
                    // line when the number is missing.
                    stage->names.assign(line.begin() + ptrdiff_t(std::min(line.size(), i + 2)), line.end());
                } else if (k == "blendfunc") {
                    const std::string a = arg(1), b = arg(2);
                    // Only the explicit pair gl_one gl_zero replaces what lies behind it. A
                    // one-word form such as "blendfunc add" leaves b empty and therefore counts as
                    // not opaque.
                    stage->opaque = (a == "gl_one" && b == "gl_zero");
                } else if (k == "alphafunc") {
                    stage->opaque = false;
                }
                break;
            }
            break;  // deeper lines are not read
        }
    }
}

}  // namespace

std::map<std::string, Script> ReadScripts(const std::vector<Archive>& archives) {
    std::map<std::string, Script> out;
    for (const Archive& a : archives)
        for (const std::string& n : a.names()) {
            if (n.find(".shader") == std::string::npos) continue;
            if (auto bytes = a.Read(n)) ParseScripts(std::string(bytes->begin(), bytes->end()), &out);
        }
    return out;
}

TextureUse ResolveTextures(const Bsp& bsp, const std::map<std::string, Script>& scripts,
                           const std::vector<Archive>& archives) {
    TextureUse use;
    std::set<std::string> found;
    // Lists the spellings under which a picture may already have been found: "a/b" gives itself
    // and a/b with .tga, .jpg and .png. A later request for the same stem with another extension
    // then ends early and gets no entry in use.name.
    auto variants = [](const std::string& lower) {
        std::vector<std::string> v{lower};
        const char* const extensions[] = {".tga", ".jpg", ".png"};
        bool picture = false;
        for (const char* e : extensions) picture = picture || EndsWith(lower, e);
        const std::string stem = picture ? lower.substr(0, lower.size() - 4) : lower;
        for (const char* e : extensions)
            if (!EndsWith(lower, e)) v.push_back(stem + e);
        return v;
    };
    auto load = [&](const std::string& name) {
        const std::string lower = Lower(name);
        if (lower.empty()) return;
        for (const std::string& v : variants(lower))
            if (found.count(v)) return;
        if (use.name.count(lower)) return;
        std::string candidate = lower;
        // A dot counts as an extension only behind the last slash, so "maps.v2/wall" still
        // receives ".tga". After this the name ends in an extension, and for a three-letter one
        // cutting four characters leaves the stem.
        const size_t slash = candidate.find_last_of("\\/"), dot = candidate.find_last_of('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) candidate += ".tga";
        const std::string stem =
            candidate.size() >= 4 ? candidate.substr(0, candidate.size() - 4) : std::string();
        const std::string jpg = stem + ".jpg", png = stem + ".png";
        auto take = [&](const std::string& c) {
            found.insert(c);
            use.found.push_back(c);
            use.name[lower] = true;
        };
        // The archive order outranks the extension: a .jpg in the first archive is taken before a
        // .tga in the second. Within one archive the name as asked for comes first.
        for (const Archive& a : archives)
            for (const std::string& c : {candidate, jpg})
                if (a.FindTail(c)) return take(c);
        // The .png only where no archive holds the .tga or the .jpg.
        for (const Archive& a : archives)
            if (a.FindTail(png)) return take(png);
        use.name[lower] = false;
    };
    std::set<std::string> scriptsLoaded;
    for (const Face& f : bsp.faces) {
        if (f.shader < 0 || size_t(f.shader) >= bsp.shaders.size()) continue;
        const std::string name = Lower(bsp.shaders[size_t(f.shader)]);
        auto it = scripts.find(name);
        // A face whose shader has no script uses the shader name itself as a picture name. A
        // script's stages are loaded once however many faces share it, leaving out the two
        // built-in images.
        if (it == scripts.end()) {
            load(name);
        } else if (scriptsLoaded.insert(name).second) {
            for (const Stage& st : it->second.stages)
                for (const std::string& n : st.names)
                    if (Lower(n) != "$lightmap" && Lower(n) != "$whiteimage") load(n);
        }
    }
    return use;
}

// ---- Entities ------------------------------------------------------------------------------

std::vector<Spawn> SpawnPoints(const std::string& entities) {
    std::vector<Spawn> out;
    for (auto& keys : Entities(entities)) {
        const std::string& c = keys["classname"];
        if (c == "info_player_deathmatch" || c == "info_player_start" || c == "team_CTF_redplayer" ||
            c == "team_CTF_blueplayer" || c == "team_CTF_redspawn" || c == "team_CTF_bluespawn") {
            Spawn s;
            // An entity is dropped unless its origin holds three numbers; a missing key reads as
            // an empty string and fails the same way. A missing angle becomes 0.
            if (std::sscanf(keys["origin"].c_str(), "%lf %lf %lf", &s.origin[0], &s.origin[1],
                            &s.origin[2]) != 3)
                continue;
            s.angle = std::atof(keys["angle"].c_str());
            s.className = c;
            out.push_back(s);
        }
    }
    return out;
}

// ---- Geometry ------------------------------------------------------------------------------

namespace {

V3 Sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 Add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 Scale(const V3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 Cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

// Returns the distance in multiples of d, or -1 for a miss; a triangle behind the origin gives a
// negative value too. From (0.25, 0.25, 2) along (0, 0, -1) onto (0,0,0), (1,0,0), (0,1,0), det is
// 1, u and v are 0.25 and the result is 2. Both sides of a triangle count.
double RayTriangle(const V3& o, const V3& d, const TriangleTree::Triangle& t) {
    const V3 e1 = Sub(t.b, t.a), e2 = Sub(t.c, t.a);
    const V3 p = Cross(d, e2);
    const double det = Dot(e1, p);
    // A determinant near zero means a ray parallel to the plane or a triangle without area, and
    // dividing by it would give meaningless weights.
    if (std::fabs(det) < 1e-12) return -1;
    const double inv = 1 / det;
    const V3 s = Sub(o, t.a);
    const double u = Dot(s, p) * inv;
    if (u < 0 || u > 1) return -1;
    const V3 q = Cross(s, e1);
    const double v = Dot(d, q) * inv;
    if (v < 0 || u + v > 1) return -1;
    return Dot(e2, q) * inv;
}

double PointTriangleDistance(const V3& p, const TriangleTree::Triangle& t) {
    // The closest point by regions (Ericson, Real-Time Collision Detection 5.1.5).
    const V3 ab = Sub(t.b, t.a), ac = Sub(t.c, t.a), ap = Sub(p, t.a);
    // These dot products place p along the two edges from a; both at or below zero means that
    // corner a is nearest. The corners b and c are tested the same way from their own side.
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    auto dist = [&](const V3& q) { return std::sqrt(Dot(Sub(p, q), Sub(p, q))); };
    if (d1 <= 0 && d2 <= 0) return dist(t.a);
    const V3 bp = Sub(p, t.b);
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return dist(t.b);
    const double vc = d1 * d4 - d3 * d2;
    // The quotient is the position along the edge: with ab 4 long and p level with a point 1 from
    // a, d1 is 4 and d3 is -12, so 4 / 16 = 0.25 of ab.
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return dist(Add(t.a, Scale(ab, d1 / (d1 - d3))));
    const V3 cp = Sub(p, t.c);
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return dist(t.c);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return dist(Add(t.a, Scale(ac, d2 / (d2 - d6))));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return dist(Add(t.b, Scale(Sub(t.c, t.b), (d4 - d3) / ((d4 - d3) + (d5 - d6)))));
    // What remains projects into the triangle's interior, where vb and vc divided by the sum are
    // the weights of b and c.
    const double denom = 1 / (va + vb + vc);
    return dist(Add(t.a, Add(Scale(ab, vb * denom), Scale(ac, vc * denom))));
}

// Narrows the interval [0, maxT] by the box's slab on each axis; an empty interval is a miss. inv
// holds the reciprocals of the direction. A box from 2 to 5 ahead on an axis with inv 1 leaves 2
// to 5, and with maxT 1 nothing.
bool RayBox(const V3& o, const V3& inv, double maxT, const V3& lo, const V3& hi) {
    double t0 = 0, t1 = maxT;
    for (size_t k = 0; k < 3; ++k) {
        double a = (lo[k] - o[k]) * inv[k], b = (hi[k] - o[k]) * inv[k];
        // Zero times infinity gives NaN when the ray runs parallel to a slab and starts exactly on
        // one of its planes. The axis then sets no limit, and only the origin's position decides.
        if (std::isnan(a) || std::isnan(b)) {
            if (o[k] < lo[k] || o[k] > hi[k]) return false;
            continue;
        }
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1) return false;
    }
    return true;
}

// The result is 0 inside the box and otherwise no greater than the distance to anything within it.
// A point 3 outside on one axis and 4 on another is 5 away.
double PointBoxDistance(const V3& p, const V3& lo, const V3& hi) {
    double s = 0;
    for (size_t k = 0; k < 3; ++k) {
        const double d = p[k] < lo[k] ? lo[k] - p[k] : (p[k] > hi[k] ? p[k] - hi[k] : 0);
        s += d * d;
    }
    return std::sqrt(s);
}

void TriangleTree::Build(std::vector<Triangle> triangles) {
    tris = std::move(triangles);
    nodes.clear();
    if (!tris.empty()) BuildNode(0, int32_t(tris.size()), 0);
}

int32_t TriangleTree::BuildNode(int32_t first, int32_t count, int depth) {
    // The node is addressed by index throughout, because the recursive calls grow nodes and would
    // invalidate a reference. Taking the index before the children are built puts the root at 0.
    const int32_t index = int32_t(nodes.size());
    nodes.emplace_back();
    V3 lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
    for (int32_t i = first; i < first + count; ++i)
        for (const V3* v : {&tris[size_t(i)].a, &tris[size_t(i)].b, &tris[size_t(i)].c})
            for (size_t k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], (*v)[k]);
                hi[k] = std::max(hi[k], (*v)[k]);
            }
    nodes[size_t(index)].lo = lo;
    nodes[size_t(index)].hi = hi;
    // A leaf holds up to 4 triangles. Splits halve the count, so even triangles with equal centres
    // get separated and the depth grows only with the logarithm of their number; the depth limit
    // is a backstop.
    if (count <= 4 || depth >= 60) {
        nodes[size_t(index)].first = first;
        nodes[size_t(index)].count = count;
        return index;
    }
    size_t axis = 0;
    for (size_t k = 1; k < 3; ++k)
        if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
    // The sum is three times the centre, which sorts the same without a division.
    auto centre = [axis](const Triangle& t) { return t.a[axis] + t.b[axis] + t.c[axis]; };
    const auto begin = tris.begin() + first, mid = begin + count / 2, end = begin + count;
    // A full sort is not needed: only the halves must be divided by centre. Triangles are
    // reordered in place within this node's range, so 5 of them become a left child of 2 and a
    // right child of 3 over adjacent ranges.
    std::nth_element(begin, mid, end,
                     [&](const Triangle& x, const Triangle& y) { return centre(x) < centre(y); });
    const int32_t left = BuildNode(first, count / 2, depth + 1);
    const int32_t right = BuildNode(first + count / 2, count - count / 2, depth + 1);
    nodes[size_t(index)].left = left;
    nodes[size_t(index)].right = right;
    return index;
}

std::vector<TriangleTree::Triangle> LevelTriangles(const Bsp& bsp) {
    std::vector<TriangleTree::Triangle> out;
    const int32_t vertices = int32_t(bsp.positions.size());
    for (size_t fi = 0; fi < bsp.faces.size(); ++fi) {
        const Face& f = bsp.faces[fi];
        if (f.firstVertex < 0 || f.vertexCount < 0 || f.firstVertex + f.vertexCount > vertices) continue;
        if (f.type == 1 || f.type == 3) {
            // FaceTriangles indexes meshVerts without a check, so a face with a bad range has to
            // be left out before the call.
            if (f.firstMesh < 0 || f.meshCount < 0 ||
                size_t(f.firstMesh + f.meshCount) > bsp.meshVerts.size())
                continue;
            for (const auto& t : FaceTriangles(bsp, f)) {
                // A mesh entry can still point outside positions although the face's own range is
                // valid. Only that triangle is dropped; the rest keep the face index, by which a
                // hit can be traced back to its face.
                if (std::any_of(t.begin(), t.end(), [&](int32_t v) { return v < 0 || v >= vertices; }))
                    continue;
                out.push_back({bsp.positions[size_t(t[0])], bsp.positions[size_t(t[1])],
                               bsp.positions[size_t(t[2])], int32_t(fi)});
            }
        }
    }
    return out;
}

}  // namespace korvo::level::real
