// The tangent-space mender over named attribute arrays: normals from the faces when the input has
// none, a generated texture mapping when it has no coordinates, copies of vertices where texture
// coordinates wrap or where neighbouring faces' tangent frames disagree beyond the crease angle,
// and per-vertex tangents and binormals summed from the faces.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <unordered_map>
#include <utility>

#include "objects/mesh/tangent_mender_internal.h"
#include "platform/math/math3d.h"

namespace korvo::objects {

namespace {

using math::Vec3;

using math::Cross;

// Vertex v occupies floats v*3 to v*3+2, and neither Read nor Write checks the range. Callers rely
// on the float arrays being the same length as the positions and on the index check made before
// the first face is read.
Vec3 Read(const std::vector<float>& f, size_t vertex) {
    return {f[vertex * 3], f[vertex * 3 + 1], f[vertex * 3 + 2]};
}
void Write(std::vector<float>& f, size_t vertex, Vec3 v) {
    f[vertex * 3] = v.x;
    f[vertex * 3 + 1] = v.y;
    f[vertex * 3 + 2] = v.z;
}

// The second argument of atan2 kept away from 0 (0 counts as positive).
float AwayFromZero(float x) {
    if (std::fabs(x) < 0.0001f) return x < 0 ? -0.0001f : 0.0001f;
    return x;
}

}  // namespace

// The steps build on one another: outputs are seeded from the input, then come normals, texture
// coordinates, the texture matrix and last the tangents. Normals are summed before any vertex is
// copied, so a copy inherits the smoothed normal of its source. The outputs are already cleared
// and partly filled when a check fails, so their old contents are gone after a false return too.
bool MendTangentSpace(TangentMender& mender, const std::vector<VertexAttribute>& input,
                      std::vector<VertexAttribute>& output, float creaseAngle, const float* textureMatrix,
                      int splitOption, int wrapOption, int weightingOption) {
    std::unordered_map<std::string, size_t> in, out;
    for (size_t i = 0; i < input.size(); ++i) in[input[i].name] = i;
    // Arrays left from an earlier call must go, because an empty float array is what marks an
    // output as still to be filled further down.
    for (size_t i = 0; i < output.size(); ++i) {
        output[i].integers.clear();
        output[i].floats.clear();
        out[output[i].name] = i;
    }
    for (VertexAttribute& o : output)
        if (auto f = in.find(o.name); f != in.end()) o = input[f->second];

    if (!in.count("indices")) {
        mender.errors.emplace_back("Missing indices from input");
        return false;
    }
    if (!out.count("indices")) {
        mender.errors.emplace_back("Missing indices from output");
        return false;
    }
    if (!in.count("position")) {
        mender.errors.emplace_back("Missing position from input");
        return false;
    }
    if (!out.count("position")) {
        mender.errors.emplace_back("Missing position from output");
        return false;
    }

    // At most four attributes are added below (normal, tex0, tangent, binormal): with the room
    // reserved, references into the list stay valid.
    output.reserve(output.size() + 4);
    auto attribute = [&](const char* name) -> VertexAttribute& { return output[out.at(name)]; };
    // Does nothing when the name is already there. A new array starts as a copy of the current
    // positions, which gives it three floats for each vertex, copies included, so Write can
    // address it at once.
    auto addOutput = [&](const char* name) {
        if (out.count(name)) return;
        out[name] = output.size();
        output.push_back({name, {}, attribute("position").floats});
    };
    // This reference and vertexCount describe the live mesh: corners are redirected in place, and
    // each appended vertex must raise vertexCount and add an entry to `identical`, or the later
    // sums would index past the end.
    std::vector<int32_t>& indices = attribute("indices").integers;
    size_t vertexCount = attribute("position").floats.size() / 3;
    std::vector<std::vector<uint32_t>> identical(vertexCount);
    for (VertexAttribute& o : output)
        if (o.name != "indices" && o.floats.empty()) o.floats = attribute("position").floats;
    // The division drops one or two trailing indices that do not make a whole triangle.
    const size_t faceCount = indices.size() / 3;
    auto corner = [&](size_t face, int k) { return size_t(indices[face * 3 + size_t(k)]); };
    // One check up front is enough: later writes to the indices store only numbers of vertices
    // that have just been appended.
    for (int32_t i : indices)
        if (i < 0 || size_t(i) >= vertexCount) {
            mender.errors.emplace_back("Index out of range");
            return false;
        }

    // These are taken before addOutput can add names, so they reflect what the caller asked for
    // and not the helper arrays.
    const bool wantTexture = out.count("tex0") != 0;
    const bool wantTangents = out.count("binormal") != 0 || out.count("tangent") != 0;
    const bool wantNormals = out.count("normal") != 0;

    // Normals from the faces.
    if ((wantNormals || wantTangents) && !in.count("normal")) {
        addOutput("normal");
        std::vector<float>& n = attribute("normal").floats;
        n.assign(attribute("position").floats.size(), 0.0f);
        const std::vector<float>& p = attribute("position").floats;
        for (size_t f = 0; f < faceCount; ++f) {
            const size_t i0 = corner(f, 0), i1 = corner(f, 1), i2 = corner(f, 2);
            // With unit edges the cross product's length is the sine of the angle at the first
            // corner, not the face's area: a right angle weighs 1, a 30 degree corner 0.5.
            // MenderNormaliseNormals makes each face that has a normal weigh the same instead.
            const Vec3 e1 = math::Normalize(Read(p, i1) - Read(p, i0));
            const Vec3 e2 = math::Normalize(Read(p, i2) - Read(p, i0));
            Vec3 fn = Cross(e1, e2);
            if (weightingOption == MenderNormaliseNormals) fn = math::Normalize(fn);
            for (size_t i : {i0, i1, i2}) Write(n, i, Read(n, i) + fn);
        }
        for (size_t v = 0; v < vertexCount; ++v) Write(n, v, math::Normalize(Read(n, v)));
    }

    if (wantTexture || wantTangents) {
        if (!in.count("tex0")) {
            addOutput("tex0");
            // A mapping around the longest axis of the bounding box.
            const std::vector<float>& p = attribute("position").floats;
            // The inverted bounds make the first vertex set both ends of the box.
            Vec3 lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
            for (size_t v = 0; v < vertexCount; ++v) {
                const Vec3 q = Read(p, v);
                lo = {std::fmin(lo.x, q.x), std::fmin(lo.y, q.y), std::fmin(lo.z, q.z)};
                hi = {std::fmax(hi.x, q.x), std::fmax(hi.y, q.y), std::fmax(hi.z, q.z)};
            }
            const Vec3 e{std::fabs(hi.x - lo.x), std::fabs(hi.y - lo.y), std::fabs(hi.z - lo.z)};
            const Vec3 c = (lo + hi) * 0.5f;
            std::vector<float>& t = attribute("tex0").floats;
            for (size_t v = 0; v < vertexCount; ++v) {
                const Vec3 d = c - Read(p, v);
                float h, extent, angle;
                // On equal extents x wins over z, and z over y. In each branch the shorter of the
                // two remaining axes is the first atan2 argument, so angle 0 lies along the longer
                // one.
                if (e.x >= e.y && e.x >= e.z) {
                    h = d.x, extent = e.x;
                    angle =
                        e.y <= e.z ? std::atan2(d.y, AwayFromZero(d.z)) : std::atan2(d.z, AwayFromZero(d.y));
                } else if (e.y <= e.z && e.x <= e.z) {
                    h = d.z, extent = e.z;
                    angle =
                        e.x >= e.y ? std::atan2(d.y, AwayFromZero(d.x)) : std::atan2(d.x, AwayFromZero(d.y));
                } else {
                    h = d.y, extent = e.y;
                    angle =
                        e.z >= e.x ? std::atan2(d.x, AwayFromZero(d.z)) : std::atan2(d.z, AwayFromZero(d.x));
                }
                // The angle from -pi to pi becomes 0 to 1, then is turned back by a quarter: angle
                // 0 gives 0.5 and ends at 0.25, while -3/4 pi gives 0.125, drops to -0.125 and
                // wraps to 0.875.
                float u = std::clamp(angle / 3.141592654f * 0.5f + 0.5f, 0.0f, 1.0f);
                // h runs from the box centre to the vertex reversed, so it is +extent/2 at the low
                // end, which yields 1 here and 0 once flipped below; the high end gets 1. A box
                // without extent gets 0.5 instead of a division by zero.
                const float vv = std::clamp((extent > 0 ? h / extent : 0.0f) + 0.5f, 0.0f, 1.0f);
                u -= 0.25f;
                if (u < 0) u += 1.0f;
                Write(t, v, {u, 1.0f - vv, 1.0f});
            }
        }
        // Each edge is tested in u and then in v, and a jump of 0.5 or more counts as a wrap. For
        // u of 0.9, 0.05 and 0.1, the first edge lifts the second corner to 1.05, the second edge
        // then lifts the third to 1.1, and the last edge differs by only 0.2. This works because
        // corner() reads the index just rewritten.
        if (wrapOption == MenderWrapTexture) {
            for (size_t f = 0; f < faceCount; ++f)
                for (int component = 0; component < 2; ++component)
                    for (int k = 0; k < 3; ++k) {
                        const int k1 = (k + 1) % 3;
                        const std::vector<float>& t = attribute("tex0").floats;
                        const float a = t[corner(f, k) * 3 + size_t(component)];
                        const float b = t[corner(f, k1) * 3 + size_t(component)];
                        if (std::fabs(a - b) < 0.5f) continue;
                        const int replaced = a < b ? k : k1;
                        const size_t from = corner(f, replaced), added = vertexCount++;
                        for (VertexAttribute& o : output) {
                            if (o.name == "indices") continue;
                            // The values go through a local array because insert may reallocate
                            // the vector they are read from. Every float array grows together, but
                            // only tex0 is shifted.
                            float copy[3] = {o.floats[from * 3], o.floats[from * 3 + 1],
                                             o.floats[from * 3 + 2]};
                            if (o.name == "tex0") copy[component] += 1.0f;
                            o.floats.insert(o.floats.end(), copy, copy + 3);
                        }
                        // The new entry must exist before it is indexed. The link runs both ways
                        // so that the tangent sums of the source and the copy can be joined later.
                        identical.emplace_back();
                        identical[from].push_back(uint32_t(added));
                        identical[added].push_back(uint32_t(from));
                        indices[f * 3 + size_t(replaced)] = int32_t(added);
                    }
        }
    }

    // The matrix comes after the wrap step, whose 0.5 limit is meant for untransformed
    // coordinates: a scale of 4 would turn an ordinary step of 0.2 into 0.8. The tangents below
    // are derived from the transformed coordinates.
    if (textureMatrix) {
        std::vector<float>& t = attribute("tex0").floats;
        math::Matrix m;
        std::copy(textureMatrix, textureMatrix + 16, m.data());
        for (size_t v = 0; v * 3 + 2 < t.size(); ++v) Write(t, v, math::TransformCoord(Read(t, v), m));
    }

    if (wantTangents) {
        // Asking for either one adds both. They must be in the list before the split loop, which
        // extends each float array along with the positions.
        addOutput("tangent");
        addOutput("binormal");
        std::vector<Vec3> faceS, faceT, faceN;
        faceS.reserve(faceCount);
        faceT.reserve(faceCount);
        faceN.reserve(faceCount);
        // Maps an edge, as its lower and higher vertex number, to the first face that had it. The
        // order is normalised because neighbouring faces usually run along a shared edge in
        // opposite directions.
        std::map<std::pair<uint32_t, uint32_t>, size_t> edges;
        // The crease angle is in radians: pi/3 gives a threshold of 0.5. A larger angle, up to
        // pi/2, lowers the threshold and so splits less.
        const float threshold = std::cos(creaseAngle);
        for (size_t f = 0; f < faceCount; ++f) {
            const std::vector<float>& p = attribute("position").floats;
            const std::vector<float>& t = attribute("tex0").floats;
            const size_t i0 = corner(f, 0), i1 = corner(f, 1), i2 = corner(f, 2);
            const Vec3 p0 = Read(p, i0), p1 = Read(p, i1), p2 = Read(p, i2);
            const float s0 = t[i0 * 3], s1 = t[i1 * 3], s2 = t[i2 * 3];
            const float t0 = t[i0 * 3 + 1], t1 = t[i1 * 3 + 1], t2 = t[i2 * 3 + 1];
            float S[3], T[3];
            const float d1[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
            const float d2[3] = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
            for (int c = 0; c < 3; ++c) {
                // For one position axis, this is the normal of the plane through the face in
                // (position, u, v) space, and its ratios are the slopes of position over u and
                // over v. With d1 = (2, 1, 0) and d2 = (0, 0, 1) the cross product is (1, -2, 0),
                // so the axis moves 2 per unit of u and 0 per unit of v. a.x is the face's signed
                // area in texture space, and near zero there is no usable slope.
                const Vec3 a = Cross({d1[c], s1 - s0, t1 - t0}, {d2[c], s2 - s0, t2 - t0});
                if (std::fabs(a.x) > 0.000001f) {
                    S[c] = -a.y / a.x;
                    T[c] = -a.z / a.x;
                } else {
                    S[c] = T[c] = 0;
                }
            }
            const Vec3 s = math::Normalize(Vec3{S[0], S[1], S[2]});
            const Vec3 tt = math::Normalize(Vec3{T[0], T[1], T[2]});
            const Vec3 n = math::Normalize(Cross(s, tt));
            // The frames are stored before the split test, so a face number found in `edges` is
            // also a valid index into these lists.
            faceS.push_back(s);
            faceT.push_back(tt);
            faceN.push_back(n);
            if (splitOption != MenderSplitTangents) continue;
            for (int k = 0; k < 3; ++k) {
                const int k1 = (k + 1) % 3;
                // The corners are read afresh for each edge. After a split, both remaining edges
                // of this face touch a new vertex, so their keys are not in the map yet and the
                // face is split at most once.
                const uint32_t a = uint32_t(corner(f, k)), b = uint32_t(corner(f, k1));
                const auto key = std::make_pair(std::min(a, b), std::max(a, b));
                auto e = edges.find(key);
                if (e == edges.end()) {
                    edges.emplace(key, f);
                    continue;
                }
                const size_t g = e->second;
                // One disagreeing axis out of three is enough to split. The absolute value lets
                // directions that are exactly opposite count as agreeing.
                if (!(threshold > std::fabs(math::Dot(faceS[g], s)) ||
                      threshold > std::fabs(math::Dot(faceT[g], tt)) ||
                      threshold > std::fabs(math::Dot(faceN[g], n))))
                    continue;
                const size_t added = vertexCount;
                for (VertexAttribute& o : output) {
                    if (o.name == "indices") continue;
                    const float copy[6] = {o.floats[a * 3], o.floats[a * 3 + 1], o.floats[a * 3 + 2],
                                           o.floats[b * 3], o.floats[b * 3 + 1], o.floats[b * 3 + 2]};
                    o.floats.insert(o.floats.end(), copy, copy + 6);
                }
                vertexCount += 2;
                // Unlike the wrap copies, these stay unlinked; joining their sums again would
                // smooth over the crease that was just cut.
                identical.emplace_back();
                identical.emplace_back();
                indices[f * 3 + size_t(k)] = int32_t(added);
                indices[f * 3 + size_t(k1)] = int32_t(added + 1);
            }
        }
        // Summing waits until all faces are done, since splits change both the vertex count and
        // the corners. The face vectors were normalised, so a large face weighs no more than a
        // small one.
        std::vector<Vec3> tangentSum(vertexCount), binormalSum(vertexCount);
        for (size_t f = 0; f < faceCount; ++f)
            for (int k = 0; k < 3; ++k) {
                tangentSum[corner(f, k)] = tangentSum[corner(f, k)] + faceS[f];
                binormalSum[corner(f, k)] = binormalSum[corner(f, k)] + faceT[f];
            }
        // A wrap copy lies at the same position as its source, and adding across the links lets
        // faces on both sides of the texture seam shape both tangents.
        if (wrapOption == MenderWrapTexture)
            for (size_t i = 0; i < vertexCount; ++i)
                for (uint32_t j : identical[i]) {
                    tangentSum[i] = tangentSum[i] + tangentSum[j];
                    binormalSum[i] = binormalSum[i] + binormalSum[j];
                }
        std::vector<float>& tangent = attribute("tangent").floats;
        std::vector<float>& binormal = attribute("binormal").floats;
        for (size_t v = 0; v < vertexCount; ++v) {
            Write(tangent, v, math::Normalize(tangentSum[v]));
            Write(binormal, v, math::Normalize(binormalSum[v]));
        }
    }
    return true;
}

}  // namespace korvo::objects
