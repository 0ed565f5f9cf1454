// The object pair tests: sphere against sphere, box against box and a polygon object probed with
// five short rays, one object against one other or against every object, the edge-triggered hit
// reports, and limb against limb by their mesh boxes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "objects/collision/collision_internal.h"
#include "objects/core/frames_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/objects.h"

namespace korvo::objects {

namespace {

ObjectRecord* TableEntry(int32_t n) { return n > 0 && n < ObjectTableSize ? ObjectTable[n] : nullptr; }

Vec3 Translation(const Matrix& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

float MeanScale(const ObjectRecord* o) {
    const Vec3& s = o->placement.scale;
    return (s.x + s.y + s.z) / 3.0f;
}

// The five probes of the polygon test, cast from B's position against A's triangles: three along
// the axes over the radius and two diagonals over 0.6 of it.
bool PolygonProbesHit(ObjectRecord* polygon, const ObjectRecord* prober) {
    const Vec3 p = prober->placement.position;
    const float r = prober->collision.radius, c = 0.6f * r;
    struct Probe {
        Vec3 from, to;
        float length;
    };
    const Probe probes[5] = {
        {p - Vec3{0, r, 0}, p + Vec3{0, r, 0}, 2 * r},    {p - Vec3{0, 0, r}, p + Vec3{0, 0, r}, 2 * r},
        {p - Vec3{r, 0, 0}, p + Vec3{r, 0, 0}, 2 * r},    {p - Vec3{c, c, c}, p + Vec3{c, c, c}, 2 * c},
        {p + Vec3{-c, -c, c}, p + Vec3{c, c, -c}, 2 * c},
    };
    for (const Probe& probe : probes) {
        float distance = 0;
        if (IntersectObjectRay(polygon, probe.from.x, probe.from.y, probe.from.z, probe.to.x, probe.to.y,
                               probe.to.z, &distance) &&
            distance <= probe.length)
            return true;
    }
    return false;
}

// How TestObjectPair tests a pair, by the two collision types.
enum class PairKind { None, Sphere, Box, Polygon };

PairKind KindOf(int32_t typeA, int32_t typeB) {
    if (typeA == 3 || typeB == 3) return PairKind::Polygon;
    if (typeA == 2 || typeB == 2) return PairKind::Box;
    return typeA == 1 ? PairKind::Sphere : PairKind::None;
}

// Whether the walk against all objects takes `o` as a candidate at all, the asking object aside.
bool Listed(const ObjectRecord* o) {
    return o && (o->rootFrame || o->instanceOf) && o->neverCulled != 1 && o->collision.collisionOn;
}

// How many places ahead of the walk's tight loops the lines of a record are fetched, and those
// lines: the record's flags and collision settings, its position and scale, its translation.
// The addresses are worked out as numbers: an empty slot asks for lines near address 0, which a
// prefetch may be given (it never faults), so that the loops need not test for it.
constexpr int32_t PrefetchDistance = 8;
void Prefetch(const ObjectRecord* o) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(o);
    constexpr size_t lines[] = {offsetof(ObjectRecord, rootFrame), CentreOffsetAt, TranslationAt, ScaleAt};
    for (size_t line : lines) __builtin_prefetch(reinterpret_cast<const void*>(at + line));
}

// Two adjacent one-byte flags of a record read as one word, the first in the low byte: the
// walk's tight loops compare neverCulled with boundsDirty, and collisionOn with
// collisionCurrent, at once.
constexpr size_t CullFlags = offsetof(ObjectRecord, neverCulled);
constexpr size_t OnFlags = offsetof(ObjectRecord, collision) + offsetof(CollisionBlock, collisionOn);
static_assert(offsetof(ObjectRecord, boundsDirty) == CullFlags + 1 &&
              offsetof(CollisionBlock, collisionCurrent) == offsetof(CollisionBlock, collisionOn) + 1);

// The flags of a listed object in the plain state: drawn and culled as usual, bounds up to
// date, collision on with its centre current. Such an object is a candidate when it has a frame.
bool PlainFlags(const ObjectRecord* o) {
    return RecordBytesAt<uint16_t, CullFlags>(o) == 0 && RecordBytesAt<uint16_t, OnFlags>(o) == 0x0101;
}

// What the sphere test of the walk keeps of the asking object, worked out once: its collision
// centre and its share of the refusal distance (from its scaled radius).
struct SphereWalkValues {
    Lanes centre{};  // x, y, z, 0
    float limit = 0;
};

// The sphere refusal's slack: the distance is taken as SphereSlack (|radius| + |other radius|),
// which lies above the sum of the radii with the slack 1e-5 (|radius| + |other radius|) that
// covers the rounding of the radii (worked out without the division, perhaps of opposite signs)
// and of the squares, however its terms are rounded.
constexpr float SphereSlack = 1.00002f;

SphereWalkValues SphereWalkValuesOf(const ObjectRecord* o) {
    SphereWalkValues v;
    const Vec3 centre = o->placement.position + o->collision.centreOffset;
    v.centre = Lanes{centre.x, centre.y, centre.z, 0};
    v.limit = SphereSlack * std::fabs(MeanScale(o) * o->collision.radius);
    return v;
}

// An object's collision centre as the sphere refusal takes it (position plus centre offset, as
// lanes), and its share of the refusal distance, from its scaled radius.
inline Lanes SphereCentreLanes(const ObjectRecord* o) {
    return LanesAt<PositionAt>(o) + LanesAt<CentreOffsetAt>(o);
}
inline float SphereShare(const ObjectRecord* o) {
    const Vec3& s = o->placement.scale;
    return std::fabs((s.x + s.y + s.z) * o->collision.radius) * (SphereSlack / 3.0f);
}

// False only when the sphere test of the asker and an object (whose centre is up to date) at
// `centre` with `share` cannot meet: the test meets when the distance between the centres is
// below the sum of the radii; a pair whose squared distance is clearly beyond the squared sum
// cannot meet. The absolute part of the slack covers radii too small to square. A radius or
// place that is not a number, or too large to square, refuses nothing.
inline bool SpheresMayMeetAt(Lanes centre, float share, const SphereWalkValues& asker) {
    const Lanes d = centre - asker.centre;
    const Lanes square = d * d;
    const float bound = asker.limit + share;
    return !((square[0] + square[1]) + square[2] > bound * bound + 1e-30f);
}
inline bool SpheresMayMeet(const ObjectRecord* o, const SphereWalkValues& asker) {
    return SpheresMayMeetAt(SphereCentreLanes(o), SphereShare(o), asker);
}

// ---- What the walk keeps of every listed object across calls ----------------------------------
// The tight loops of the walk read a few values of every listed object from records that lie
// far apart. While nothing those values come from changes (CollisionInputsEpoch stands), they
// are kept packed in list order, so that the loops read one small entry an object instead of
// its record. They are worked out again only when a walk begins with the count the last walk
// ended with: a program that moves an object before every walk never pays for them.
struct WalkEntry {
    Lanes centre{};       // SphereCentreLanes
    Lanes translation{};  // the world matrix's translation row
    float sphereShare = 0;
    float reach = 0;  // OrientedReachBound
    uint8_t flags = 0;
};
// The flags of an entry: listed (Listed, the asker aside); a candidate the sphere loop may refuse
// as it stands; one the box refusal may take (no free rotation); and one a box asker's refusal
// may take (nor a polygon object, whose pair the general step takes).
constexpr uint8_t EntryListed = 1, EntrySphere = 2, EntryReach = 4, EntryBoxReach = 8;

// The sphere loop's candidates: a plain sphere (PlainSphere), or any listed object that is no
// box or polygon object and whose centre is up to date (SphereLoopTakes, of listed objects only).
bool PlainSphere(const ObjectRecord* o) {
    return PlainFlags(o) && o->rootFrame && o->collision.collisionType == 1;
}
bool SphereLoopTakes(const ObjectRecord* o) {
    const int32_t type = o->collision.collisionType;
    return type != 2 && type != 3 && o->boundsDirty != 1 && o->collision.collisionCurrent != 0;
}

WalkEntry EntryOf(const ObjectRecord* o) {
    WalkEntry e;
    if (!Listed(o)) return e;
    e.flags = EntryListed;
    if (PlainSphere(o) || SphereLoopTakes(o)) e.flags |= EntrySphere;
    if (!o->placement.freeRotation) {
        e.flags |= EntryReach;
        if (o->collision.collisionType != 3) e.flags |= EntryBoxReach;
    }
    e.centre = SphereCentreLanes(o);
    e.sphereShare = SphereShare(o);
    e.translation = LanesAt<TranslationAt>(o);
    e.reach = OrientedReachBound(o);
    return e;
}

// Whether two entries hold the same values, bit for bit (the fourth lanes aside: they hold the
// bytes after each vector, which the loops never use).
bool SameEntry(const WalkEntry& a, const WalkEntry& b) {
    const auto same = [](const auto& x, const auto& y, size_t bytes) {
        return std::memcmp(&x, &y, bytes) == 0;
    };
    return a.flags == b.flags && same(a.centre, b.centre, 12) && same(a.translation, b.translation, 12) &&
           same(a.sphereShare, b.sphereShare, 4) && same(a.reach, b.reach, 4);
}

// The box refusal's values of the kept entries, four entries to a block (entry 4 j + k in lane k
// of block j; the lanes past the last entry are not listed): the box loop takes four at a time.
// Beside the lanes, bit k says whether the entry of lane k is listed, has EntryBoxReach, has
// EntryReach.
struct BoxBlock {
    Lanes x{}, y{}, z{}, reach{};
    uint8_t listed = 0, boxReach = 0, anyReach = 0;
};

// The larger of x and y lane by lane as ReachesMayOverlap takes it (x < y ? y : x, so that a y
// that is not a number gives x), and the lanes of a mask as four bits: one instruction each where
// the processor has them.
#if defined(__SSE2__)
inline Lanes LargerLanes(Lanes x, Lanes y) { return Lanes(_mm_max_ps(__m128(y), __m128(x))); }
inline uint32_t MaskBits(LaneBits m) { return uint32_t(_mm_movemask_ps(__m128(m))); }
#else
inline Lanes LargerLanes(Lanes x, Lanes y) {
    const LaneBits m = LaneBits(x < y);
    return Lanes((m & LaneBits(y)) | (~m & LaneBits(x)));
}
inline uint32_t MaskBits(LaneBits m) {
    return (m[0] >> 31) | (m[1] >> 31 << 1) | (m[2] >> 31 << 2) | (m[3] >> 31 << 3);
}
#endif

// The lanes of four entries whose box refusal (ReachesMayOverlap of the entry against `values`)
// refuses the pair, as the bits of a block: the same comparisons lane by lane.
inline uint32_t RefusedLanes(const BoxBlock& b, Lanes atX, Lanes atY, Lanes atZ, Lanes limit) {
    const auto magnitude = [](Lanes v) { return Lanes(LaneBits(v) & 0x7fffffffu); };
    const Lanes far =
        LargerLanes(magnitude(b.x - atX), LargerLanes(magnitude(b.y - atY), magnitude(b.z - atZ)));
    return MaskBits(LaneBits((far < 1e17f) & (far * FarFactor > limit + ReachFactor * b.reach)));
}

#ifdef NDEBUG
constexpr bool CheckKeptEntries = false;
#else
constexpr bool CheckKeptEntries = true;
#endif

class WalkCache {
  public:
    // At the start of a walk: the entries of the list as it is now, or null. They are worked out
    // when enough walks in a row have begun with nothing changed since the last one ended:
    // first one, and twice as many (up to MostPatience) each time the entries were worked out
    // for fewer than PayingUses walks, which would cost more than walking the records.
    const WalkEntry* Begin() {
        if (Valid()) {
            Check();
            ++uses;
            return entries.data();
        }
        if (epoch != 0) {
            // The entries went stale: whether working them out paid.
            patience = uses < PayingUses ? std::min(patience * 2, MostPatience) : 1;
            epoch = 0;
        }
        if (CollisionInputsEpoch != lastEnd) {
            steadyWalks = 0;
            return nullptr;
        }
        if (++steadyWalks < patience) return nullptr;
        const int32_t count = ObjectNumberCount;
        const int32_t* numbers = ObjectNumberList.Numbers();
        try {
            entries.resize(size_t(count));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        // The records lie scattered: those a few places ahead are asked for first (an empty
        // slot asks for lines near address 0, which never faults).
        for (int32_t i = 0; i < count; ++i) {
            if (i + PrefetchDistance < count) Prefetch(TableEntry(numbers[i + PrefetchDistance]));
            entries[size_t(i)] = EntryOf(TableEntry(numbers[i]));
        }
        try {
            blocks.assign((size_t(count) + 3) / 4, BoxBlock{});
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        for (int32_t i = 0; i < count; ++i) {
            const WalkEntry& e = entries[size_t(i)];
            BoxBlock& b = blocks[size_t(i) / 4];
            const int lane = i % 4;
            b.x[lane] = e.translation[0];
            b.y[lane] = e.translation[1];
            b.z[lane] = e.translation[2];
            b.reach[lane] = e.reach;
            const uint8_t bit = uint8_t(1u << lane);
            if (e.flags & EntryListed) b.listed |= bit;
            if (e.flags & EntryBoxReach) b.boxReach |= bit;
            if (e.flags & EntryReach) b.anyReach |= bit;
        }
        epoch = CollisionInputsEpoch;
        size = count;
        uses = 1;
        return entries.data();
    }
    // Whether the entries stand for the list as it is now.
    bool Valid() const { return epoch == CollisionInputsEpoch && size == ObjectNumberCount; }
    // The entries' box refusal values, four to a block, beside the entries Begin gave.
    const BoxBlock* Blocks() const { return blocks.data(); }
    void End() { lastEnd = CollisionInputsEpoch; }

  private:
    static constexpr int32_t PayingUses = 4, MostPatience = 64;

    // In a build with assertions, every use of the entries first works them out again and
    // stops the program where one differs: a writer that did not call CollisionInputsChanged.
    void Check() const {
        if constexpr (!CheckKeptEntries) return;
        const int32_t* numbers = ObjectNumberList.Numbers();
        for (int32_t i = 0; i < size; ++i) {
            if (SameEntry(entries[size_t(i)], EntryOf(TableEntry(numbers[i])))) continue;
            std::fprintf(stderr,
                         "collision walk: the values kept for object %d are stale (a change to it "
                         "did not call CollisionInputsChanged)\n",
                         numbers[i]);
            std::abort();
        }
    }

    std::vector<WalkEntry> entries;
    std::vector<BoxBlock> blocks;
    uint64_t epoch = 0;       // the count the entries were worked out at; 0: none
    int32_t size = 0;         // ObjectNumberCount then
    int32_t uses = 0;         // the walks that have read them since
    uint64_t lastEnd = 0;     // the count when the last walk ended
    int32_t steadyWalks = 0;  // walks in a row begun at the count the one before ended with
    int32_t patience = 1;     // how many such walks it takes to work the entries out
};

WalkCache& Cache() {
    static WalkCache cache;
    return cache;
}

// The walk of one object against every listed object. The answer is the plain walk's: every
// listed object in list order, the pair test of its kind, the last hit reported and the largest
// slide of each axis kept. What it saves is the work of pairs that cannot meet: the first
// object's values are worked out once (and again only after a call that may have changed them),
// and a pair is refused by squared distances, or by the box tests' own refusals, before the
// pair test runs; a refused pair leaves SlideVectorValid as its test would have left it. The
// walk keeps that flag in `slideValid` and hands it over only around the pair tests and at its
// end: a store to the one-byte global could alias anything, so that every value of the loop
// would be read again after it.
//
// Most listed objects are refused, and of the same kind as the first object: runs of them go
// by in a tight loop (Skip) that reads only what the refusal needs and stores nothing. Whatever
// that loop cannot settle on its own (a pair that may meet, a centre or bounds to bring up to
// date, another kind of pair) is left to the general step for that one object. That loop reads
// the kept entries (WalkCache) while they stand, the records otherwise; the general step always
// reads the record.
class WalkAgainstAll {
  public:
    WalkAgainstAll(int32_t a, ObjectRecord* A)
        : a(a), A(A), typeA(A->collision.collisionType), slideValid(SlideVectorValid) {}

    int32_t Run() {
        Vec3 largest;
        int32_t result = 0;
        const bool fixed = A->collision.boundsFixed == 1;
        if (!fixed) entries = Cache().Begin();
        for (int32_t i = 0; i < ObjectNumberCount; ++i) {
            if (!fixed) {
                i = Skip(i);
                if (i >= ObjectNumberCount) break;
            }
            const int32_t n = ObjectNumberList[i];
            ObjectRecord* o = TableEntry(n);
            if (!Listed(o) || o == A) continue;
            bool hit;
            if (fixed) {
                slideValid = 1;
                hit = BoxesMayOverlap(A, o, A, Boxes()) && BoxCollisionTest(A, o) > 0;
                if (hit) result = n;
            } else {
                const int32_t r = Pair(n, o);
                hit = r > 0;
                if (hit) result = r;
            }
            if (!hit) continue;
            // Each axis keeps the component of largest magnitude over all hits (ties keep the first).
            if (std::fabs(SlideVector.x) > std::fabs(largest.x)) largest.x = SlideVector.x;
            if (std::fabs(SlideVector.y) > std::fabs(largest.y)) largest.y = SlideVector.y;
            if (std::fabs(SlideVector.z) > std::fabs(largest.z)) largest.z = SlideVector.z;
        }
        SlideVector = largest;
        SlideVectorValid = uint8_t(slideValid);
        Cache().End();
        return result;
    }

  private:
    // Where the tight loop stopped, and whether it refused a pair on the way.
    struct Stop {
        int32_t at;
        bool refused;
    };

    // From place i of the list: every object that is no candidate is passed by, and every
    // candidate that `refuses` settles; the place of the first one it cannot settle (or the end)
    // is returned. Nothing it calls can change the list, the table or any record. The asking
    // object itself is never refused (it lies at no distance from itself, or at one that is not a
    // number), so that the loop need not look for it: it stops there and the general step passes
    // it by.
    // `plain` says whether an object is sure to be a candidate (the asker aside) that `refuses`
    // may take as it is, by a quicker look than Listed and `takes`; any other object is a
    // candidate only by Listed, and `takes` says whether `refuses` may take it.
    template <class Plain, class Takes, class Refuses>
    static Stop SkipRefused(int32_t i, Plain plain, Takes takes, Refuses refuses) {
        const int32_t count = ObjectNumberCount;
        const int32_t* numbers = ObjectNumberList.Numbers();
        ObjectRecord* const* table = ObjectTable;
        // The listed numbers are above 0: one unsigned comparison keeps both ends of the table.
        const uint32_t last = uint32_t(ObjectTableSize) - 1;
        bool refused = false;
        // Settles the object at place k: false where the loop must stop.
        auto settles = [&](int32_t k) {
            const int32_t n = numbers[k];
            const ObjectRecord* o = uint32_t(n) - 1 < last ? table[n] : nullptr;
            if (!o) return true;
            if (!plain(o)) [[unlikely]] {
                if (!Listed(o)) return true;
                if (!takes(o)) return false;
            }
            if (!refuses(o)) return false;
            refused = true;
            return true;
        };
        // The records lie scattered: the lines of one a few places ahead are asked for now (a
        // number outside the table asks for those of slot 0), up to the last places, which the
        // second loop walks without.
        for (const int32_t fetched = count - PrefetchDistance; i < fetched; ++i) {
            const int32_t ahead = numbers[i + PrefetchDistance];
            Prefetch(table[uint32_t(ahead) - 1 < last ? ahead : 0]);
            if (!settles(i)) return {i, refused};
        }
        for (; i < count; ++i)
            if (!settles(i)) break;
        return {i, refused};
    }

    // SkipRefused over the kept entries: from place i on, every entry that is not listed is
    // passed by, and every one with the flags `need` that `refuses` settles.
    template <class Refuses>
    Stop SkipEntries(int32_t i, uint8_t need, Refuses refuses) const {
        const int32_t count = ObjectNumberCount;
        const WalkEntry* e = entries;
        bool refused = false;
        for (; i < count; ++i) {
            const uint8_t flags = e[i].flags;
            if (!(flags & EntryListed)) continue;
            if (!(flags & need) || !refuses(e[i])) break;
            refused = true;
        }
        return {i, refused};
    }

    // SkipEntries with the box refusal (ReachesMayOverlap against `values`), the entries with the
    // flag `need` (EntryBoxReach or EntryReach) taken four at a time from the kept blocks.
    Stop SkipBoxEntries(int32_t i, uint8_t need, const BoxWalkValues& values) const {
        const int32_t count = ObjectNumberCount;
        const BoxBlock* blocks = Cache().Blocks();
        const Lanes atX = values.at[0] - Lanes{}, atY = values.at[1] - Lanes{}, atZ = values.at[2] - Lanes{};
        const Lanes limit = values.limit - Lanes{};
        bool refused = false;
        // From the block holding place i, its lanes before i left aside.
        uint32_t before = (1u << (i & 3)) - 1;
        for (int32_t j = i & ~3; j < count; j += 4) {
            const BoxBlock& b = blocks[j / 4];
            const uint32_t listed = b.listed & ~before;
            before = 0;
            if (!listed) continue;
            const uint32_t taken = need == EntryBoxReach ? b.boxReach : b.anyReach;
            // Where the loop stops: a listed entry without the flag, or one the refusal keeps.
            const uint32_t stops = listed & ~(taken & RefusedLanes(b, atX, atY, atZ, limit));
            if (stops) {
                const int first = __builtin_ctz(stops);
                return {j + first, refused || (listed & ((1u << first) - 1)) != 0};
            }
            refused = true;
        }
        return {count, refused};
    }

    // The place of the next listed object the general step must take, from place i on. The
    // pairs refused on the way leave SlideVectorValid as their tests would have: 0 for spheres
    // and polygons, 1 for boxes.
    int32_t Skip(int32_t i) {
        Stop stop{i, false};
        // The kept entries, while nothing they come from has changed since the walk began.
        const bool kept = entries && Cache().Valid();
        if (typeA == 1 && haveSphere) {
            // Sphere against sphere, centres up to date: the squared-distance refusal.
            const SphereWalkValues values = sphere;
            if (kept)
                stop = SkipEntries(i, EntrySphere, [values](const WalkEntry& e) {
                    return !SpheresMayMeetAt(e.centre, e.sphereShare, values);
                });
            else
                stop = SkipRefused(i, PlainSphere, SphereLoopTakes,
                                   [values](const ObjectRecord* o) { return !SpheresMayMeet(o, values); });
            if (stop.refused) slideValid = 0;
        } else if ((typeA == 2 || typeA == 3) && A->collision.sphereFlag != 1) {
            // A box or polygon asker whose boxes are taken oriented against every other kind:
            // the refusal by reaches.
            const BoxWalkValues values = Boxes();
            auto never = [](const ObjectRecord*) { return false; };
            auto refuses = [values](const ObjectRecord* o) { return !OrientedBoxesMayOverlap(o, values); };
            if (kept) {
                // A box asker leaves a pair with a polygon object to the general step, as below.
                stop = SkipBoxEntries(i, typeA == 2 ? EntryBoxReach : EntryReach, values);
                if (stop.refused) slideValid = typeA == 2 ? 1 : 0;
            } else if (typeA == 2) {
                // A box asker's pair with a polygon object leaves the flag otherwise: the general
                // step takes it.
                stop = SkipRefused(
                    i, never, [](const ObjectRecord* o) { return o->collision.collisionType != 3; }, refuses);
                if (stop.refused) slideValid = 1;
            } else {
                stop = SkipRefused(
                    i, never, [](const ObjectRecord*) { return true; }, refuses);
                if (stop.refused) slideValid = 0;
            }
        }
        return stop.at;
    }

    // TestObjectPair(a, A, n, o) after SlideVectorValid = 0, for a pair that may meet.
    int32_t Pair(int32_t n, ObjectRecord* o) {
        slideValid = 0;
        switch (KindOf(typeA, o->collision.collisionType)) {
            case PairKind::None:
                return 0;
            case PairKind::Sphere:
                return SphereMayMeet(o) ? Test(n, o) : 0;
            case PairKind::Box:
                slideValid = 1;
                return BoxesMayOverlap(A, o, A, Boxes()) ? Test(n, o) : 0;
            case PairKind::Polygon:
                // The polygon object is the first of its box test.
                if (typeA == 3) return BoxesMayOverlap(A, o, A, Boxes()) ? Test(n, o) : 0;
                return BoxesMayOverlap(o, A, A, Boxes()) ? Test(n, o) : 0;
        }
        return 0;
    }

    // The pair test itself; whatever it called may have moved or rebuilt the first object.
    int32_t Test(int32_t n, ObjectRecord* o) {
        SlideVectorValid = uint8_t(slideValid);
        const int32_t r = TestObjectPair(a, A, n, o);
        slideValid = SlideVectorValid;
        Forget();
        return r;
    }

    // The sphere test brings both centres up to date first.
    bool SphereMayMeet(ObjectRecord* o) {
        if (!haveSphere) {
            UpdateCollisionCentre(A);
            sphere = SphereWalkValuesOf(A);
            haveSphere = true;
            haveBoxes = false;
        }
        if (o->boundsDirty == 1 || o->collision.collisionCurrent == 0) {
            UpdateCollisionCentre(o);
            // Rebuilding another object's matrices may rebuild the first's (glue): take it again.
            Forget();
            return true;
        }
        return SpheresMayMeet(o, sphere);
    }

    // After a call that may have changed the first object: its values are taken again.
    void Forget() {
        typeA = A->collision.collisionType;
        haveSphere = haveBoxes = false;
    }

    const BoxWalkValues& Boxes() {
        if (!haveBoxes) {
            boxes = BoxWalkValuesOf(A);
            haveBoxes = true;
        }
        return boxes;
    }

    int32_t a;
    ObjectRecord* A;
    int32_t typeA;       // A's collision type
    int32_t slideValid;  // what SlideVectorValid holds after the pairs walked so far
    bool haveSphere = false, haveBoxes = false;
    SphereWalkValues sphere;
    BoxWalkValues boxes;
    const WalkEntry* entries = nullptr;  // the kept entries, when the walk began with them
};

}  // namespace

float SphereOverlapDepth(float x1, float y1, float z1, float r1, float x2, float y2, float z2, float r2) {
    const float dx = std::fabs(x2 - x1), dy = std::fabs(y2 - y1), dz = std::fabs(z2 - z1);
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float depth = (r1 + r2) - d;
    // A place or radius that is not finite meets nothing.
    return depth > 0 && std::isfinite(depth) ? depth : 0;
}

bool TestBoxPair(int32_t, ObjectRecord* A, int32_t, ObjectRecord* B) { return BoxCollisionTest(A, B) > 0; }

int32_t TestObjectPair(int32_t a, ObjectRecord* A, int32_t b, ObjectRecord* B) {
    const int32_t named = b;
    const int32_t typeA = A->collision.collisionType, typeB = B->collision.collisionType;
    if (typeA == 3 || typeB == 3) {
        // The polygon object is always the first: its triangles are probed from the other's place.
        if (typeA != 3) {
            std::swap(A, B);
            std::swap(a, b);
        }
        if (!TestBoxPair(a, A, b, B)) return 0;
        return PolygonProbesHit(A, B) ? named : 0;
    }
    if (typeA == 2 || typeB == 2) {
        SlideVectorValid = 1;
        return TestBoxPair(a, A, b, B) ? b : 0;
    }
    if (typeA != 1) return 0;
    UpdateCollisionCentre(A);
    UpdateCollisionCentre(B);
    const Vec3 cA = A->placement.position + A->collision.centreOffset;
    const Vec3 cB = B->placement.position + B->collision.centreOffset;
    const float rA = MeanScale(A) * A->collision.radius, rB = MeanScale(B) * B->collision.radius;
    const float depth = SphereOverlapDepth(cA.x, cA.y, cA.z, rA, cB.x, cB.y, cB.z, rB);
    if (depth > 0) {
        SlideVectorValid = 1;
        SlideVector = math::Normalize(cB - cA) * depth;
        return b;
    }
    return 0;
}

int32_t TestObjectCollision(int32_t a, ObjectRecord* A, int32_t b, ObjectRecord* B) {
    if (!A || !A->collision.collisionOn || A->neverCulled == 1) return 0;
    if (B) {
        if (!B->collision.collisionOn || B->neverCulled) return 0;
        SlideVectorValid = A->collision.boundsFixed;
        const int32_t r = A->collision.boundsFixed == 1 ? BoxCollisionTest(A, B) : TestObjectPair(a, A, b, B);
        return r > 0 ? 1 : r;
    }
    return WalkAgainstAll(a, A).Run();
}

void ForgetWalkValues() {
    CollisionInputsChanged();
    Cache() = WalkCache{};
}

int32_t CheckObjectCollision(int32_t a, int32_t b) {
    if (CollisionMasterSwitch == 0) return 0;
    ObjectRecord* B = nullptr;
    if (b != 0) {
        B = TableEntry(b);
        if (!B) return 0;
    }
    return TestObjectCollision(a, TableEntry(a), b, B);
}

int ObjectCollision(int a, int b) {
    if (!CheckObjectOrInstance(a)) return 0;
    if (b != 0 && !CheckObjectOrInstance(b)) return 0;
    return CheckObjectCollision(a, b);
}

int ObjectHit(int a, int b) {
    if (!CheckObject(a, false)) return 0;
    if (b != 0 && !CheckObject(b, false)) return 0;
    const int32_t r = CheckObjectCollision(a, b);
    CollisionBlock& c = ObjectTable[a]->collision;
    if (c.lastHit == 0) {
        if (r > 0) {
            c.lastHit = b > 0 ? b : r;
            return r;
        }
        return 0;
    }
    // A remembered contact is reported once; it is forgotten when that pair (or, asked against
    // every object, every pair) has separated.
    if ((c.lastHit == b || b == 0) && r == 0) c.lastHit = 0;
    return 0;
}

// ---- Limbs --------------------------------------------------------------------------------------

Matrix LimbWorldMatrix(ObjectRecord* placed, FrameRecord* limb) {
    if (placed->instanceOf) {
        FrameRecord aside;
        aside.combinedMatrix = limb->combinedMatrix;
        UpdateLimbWorldMatrix(placed, &aside, limb->mesh);
        return aside.worldMatrix;
    }
    UpdateLimbWorldMatrix(placed, limb, limb->mesh);
    return limb->worldMatrix;
}

namespace {

// The world matrix of every limb of the source as `placed` puts it (identity for a missing limb).
std::vector<Matrix> LimbWorldMatrices(ObjectRecord* placed, ObjectRecord* source) {
    std::vector<Matrix> world(size_t(source->limbCount > 0 && source->limbs ? source->limbCount : 0));
    for (size_t i = 0; i < world.size(); ++i) {
        FrameRecord* f = source->limbs[i];
        if (!f) continue;
        // The limb's cached world information belongs to the object itself, never to an
        // instance placing it.
        if (!placed->instanceOf) UpdateLimbWorldInfo(placed, f);
        world[i] = LimbWorldMatrix(placed, f);
    }
    return world;
}

}  // namespace

int LimbCollision(int a, int limbA, int b, int limbB) {
    if (!CheckObjectOrInstance(a) || !CheckObjectOrInstance(b)) return -1;
    ObjectRecord* A = ObjectTable[a];
    ObjectRecord* B = ObjectTable[b];
    ObjectRecord* SA = A->instanceOf ? A->instanceOf : A;
    ObjectRecord* SB = B->instanceOf ? B->instanceOf : B;
    const std::vector<Matrix> worldA = LimbWorldMatrices(A, SA);
    const std::vector<Matrix> worldB = LimbWorldMatrices(B, SB);
    for (size_t i = 0; i < worldA.size(); ++i) {
        const FrameRecord* fa = SA->limbs[i];
        if (!fa || !fa->mesh || (limbA != -1 && size_t(limbA) != i)) continue;
        for (size_t j = 0; j < worldB.size(); ++j) {
            const FrameRecord* fb = SB->limbs[j];
            if (!fb || !fb->mesh) continue;
            if (!LimbBoxesOverlap(Translation(worldA[i]), worldA[i], fa->mesh->collision,
                                  Translation(worldB[j]), worldB[j], fb->mesh->collision))
                continue;
            if (limbB == -1) return int(j);
            if (size_t(limbB) == j) return 1;
        }
    }
    return -1;
}

int LimbHit(int a, int limbA, int b, int limbB) {
    if (!CheckObject(a, false)) return -1;
    const int r = LimbCollision(a, limbA, b, limbB);
    // The limb tests keep their own memory: ObjectHit's lastHit is not theirs to change.
    int32_t& last = ObjectTable[a]->collision.lastLimbHit;
    const int result = r != -1 && last != r ? r : -1;
    last = r;
    return result;
}

}  // namespace korvo::objects
