// Reading and writing the companion file's bytes. The stream has no header or version, so every
// count is checked against the bytes that remain before anything is allocated for it, and every
// index is checked against what it names; a file that fails any check is refused whole.
#include "world/universe_kmu.h"

#include <cmath>
#include <cstring>

namespace korvo::world {

// Multiplies the slot counts of the three axes, each the truncated half size divided by 50. Halves
// of 3000 give 60 per axis and 216,000 slots, which fit; halves of 10,200 give 204 per axis and
// 8,489,664 slots, above the limit of 8,388,608. A half below 50 gives no slots on its axis, and
// the zero product passes.
bool GridFits(float hx, float hy, float hz) {
    uint64_t slots = 1;
    for (float h : {hx, hy, hz}) {
        // These tests must come before the cast below, since converting a NaN or an out-of-range
        // float to an integer is undefined. The literal rounds to 2^31 as a float, so whatever
        // passes still truncates into 32 bits.
        if (!std::isfinite(h) || h < 0 || h >= 2147483647.0f) return false;
        slots *= uint64_t(int64_t(h) / 50);
        // Testing after each axis keeps the product at 2^23 or less before the next
        // multiplication, so 64 bits cannot overflow.
        if (slots > MaxGridSlots) return false;
    }
    return true;
}

namespace {

// A cursor over bytes it does not own. The position never passes the end, so Left() cannot wrap
// below zero. A read that does not fit returns false, moves nothing and leaves its output as it
// was.
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> b) : bytes(b) {}
    size_t Left() const { return bytes.size() - at; }
    bool Bytes(void* out, size_t n) {
        // Compared with the bytes left rather than by adding to the position, so a huge n cannot
        // wrap around.
        if (n > Left()) return false;
        if (n) std::memcpy(out, bytes.data() + at, n);
        at += n;
        return true;
    }
    bool I32(int32_t* v) { return Bytes(v, 4); }
    bool F32(float* v) { return Bytes(v, 4); }
    bool Vec(KmuVec3* v) { return F32(&v->x) && F32(&v->y) && F32(&v->z); }
    // A count of records of at least `each` bytes that the rest of the file can hold.
    bool Count(int32_t* n, size_t each) {
        if (!I32(n) || *n < 0) return false;
        // The product is taken in 64 bits. With 1000 bytes left and 108-byte records, 9 pass (972)
        // and 10 are refused (1080).
        return uint64_t(*n) * each <= Left();
    }

  private:
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

// Returns false in every case, so a check can report its reason and leave in one statement; the
// error pointer may be null.
bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

}  // namespace

// Reads in stream order and stops at the first failed check, leaving in *out whatever was parsed
// so far. Reads whose result is ignored are covered by an earlier Count or caught by a later one.
bool ParseKmu(std::span<const uint8_t> bytes, size_t loadedMeshes, KmuFile* out, std::string* error) {
    *out = KmuFile{};
    Reader r(bytes);
    for (int32_t& e : out->extents)
        if (!r.I32(&e)) return Fail(error, "the file ends inside its extents");
    if (!GridFits(float(out->extents[0]), float(out->extents[1]), float(out->extents[2])))
        return Fail(error, "the extents give a grid that does not fit");
    int32_t areas = 0;
    if (!r.Count(&areas, KmuAreaFixedBytes)) return Fail(error, "the area count is more than the file holds");
    out->areas.resize(size_t(areas));
    for (KmuArea& a : out->areas) {
        // Checked although the area count was, because the lists and portals of earlier areas may
        // have used up the bytes that count relied on.
        if (!r.Vec(&a.boxMin) || !r.Vec(&a.boxMax) || !r.Vec(&a.mean))
            return Fail(error, "the file ends inside an area");
        for (std::vector<int32_t>& list : a.lists) {
            int32_t n = 0;
            if (!r.Count(&n, 4)) return Fail(error, "a mesh list is longer than the file holds");
            list.resize(size_t(n));
            for (int32_t& p : list) {
                r.I32(&p);
                const bool named = p >= 0 && uint64_t(p) < loadedMeshes;
                if (!named && p != 0) return Fail(error, "a mesh list names a mesh that was not loaded");
            }
        }
        int32_t portals = 0;
        if (!r.Count(&portals, KmuPortalBytes))
            return Fail(error, "the portal count is more than the file holds");
        a.portals.resize(size_t(portals));
        for (KmuPortal& p : a.portals) {
            r.I32(&p.target);
            r.I32(&p.direction);
            r.I32(&p.kind);
            r.Vec(&p.boxMin);
            r.Vec(&p.boxMax);
            r.Vec(&p.centre);
            r.Vec(&p.half);
            for (KmuVec3& c : p.corners) r.Vec(&c);
            // Compared with the area count, not the areas read so far, so a portal may lead to an
            // area later in the stream.
            if (p.target < 0 || p.target >= areas)
                return Fail(error, "a portal leads to an area that is not there");
            if (p.direction < 0 || p.direction > 5) return Fail(error, "a portal has no direction 0 to 5");
        }
    }
    int32_t cells = 0;
    if (!r.Count(&cells, KmuCellFixedBytes)) return Fail(error, "the cell count is more than the file holds");
    out->cells.resize(size_t(cells));
    // The fixed fields are read unchecked. Every read here takes 4 bytes, so once one fails the
    // following ones fail too, the neighbours stay 0, and the triangle count below refuses the
    // file.
    for (KmuCell& c : out->cells) {
        r.Vec(&c.centre);
        r.Vec(&c.half);
        for (int32_t& n : c.neighbours) {
            r.I32(&n);
            if (n < 0 || n >= cells) return Fail(error, "a neighbour is not one of the cells");
        }
        int32_t triangles = 0;
        if (!r.Count(&triangles, KmuTriangleBytes))
            return Fail(error, "the triangle count is more than the file holds");
        c.triangles.resize(size_t(triangles));
        // One copy fills the whole array, which works because a triangle in memory is exactly its
        // 40 file bytes, without padding.
        if (triangles) r.Bytes(c.triangles.data(), size_t(triangles) * KmuTriangleBytes);
    }
    if (r.Left() != 0) return Fail(error, "bytes follow the last cell");
    if (error) error->clear();
    return true;
}

namespace {

class Writer {
  public:
    explicit Writer(std::vector<uint8_t>* o) : out(o) {}
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out->insert(out->end(), b, b + n);
    }
    void I32(int32_t v) { Bytes(&v, 4); }
    void Vec(const KmuVec3& v) {
        Bytes(&v.x, 4);
        Bytes(&v.y, 4);
        Bytes(&v.z, 4);
    }

  private:
    std::vector<uint8_t>* out;
};

}  // namespace

// Writes each count just before its records, in the order ParseKmu expects. An area with three
// mesh positions and one portal takes 52 + 12 + 108 = 172 bytes. Indices go out unchanged, so a
// missing neighbour must already be 0 here: ParseKmu refuses -1.
std::vector<uint8_t> SerializeKmu(const KmuFile& f) {
    std::vector<uint8_t> bytes;
    Writer w(&bytes);
    for (int32_t e : f.extents) w.I32(e);
    w.I32(int32_t(f.areas.size()));
    for (const KmuArea& a : f.areas) {
        w.Vec(a.boxMin);
        w.Vec(a.boxMax);
        w.Vec(a.mean);
        for (const std::vector<int32_t>& list : a.lists) {
            w.I32(int32_t(list.size()));
            for (int32_t p : list) w.I32(p);
        }
        w.I32(int32_t(a.portals.size()));
        for (const KmuPortal& p : a.portals) {
            w.I32(p.target);
            w.I32(p.direction);
            w.I32(p.kind);
            w.Vec(p.boxMin);
            w.Vec(p.boxMax);
            w.Vec(p.centre);
            w.Vec(p.half);
            for (const KmuVec3& c : p.corners) w.Vec(c);
        }
    }
    w.I32(int32_t(f.cells.size()));
    for (const KmuCell& c : f.cells) {
        w.Vec(c.centre);
        w.Vec(c.half);
        for (int32_t n : c.neighbours) w.I32(n);
        w.I32(int32_t(c.triangles.size()));
        // The triangles go in one piece, as they lie in memory.
        if (!c.triangles.empty()) w.Bytes(c.triangles.data(), c.triangles.size() * KmuTriangleBytes);
    }
    return bytes;
}

}  // namespace korvo::world
