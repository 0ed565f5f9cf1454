// Small geometry of our own for the compiler tests: boxes and spheres as indexed triangle lists
// of 32-byte vertices (outward-facing: the cross product of each triangle's edges points out),
// faces made from them, and measures of triangle soups (volume, area, closedness).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "world/bsp_geometry_internal.h"

namespace korvo::world::test {

struct TriMesh {
    std::vector<cVertex> vertices;
    std::vector<uint16_t> indices;
};

inline cVector3 Tri(const cVertex& a, const cVertex& b, const cVertex& c) {
    return (b.Position() - a.Position()).Cross(c.Position() - a.Position());
}

// A quad per side (4 vertices with the side's normal), two triangles (0, 1, 2), (0, 2, 3) each.
inline TriMesh MakeBox(const cVector3& lo, const cVector3& hi) {
    TriMesh m;
    const cVector3 c = (lo + hi) * 0.5f;
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign : {-1, 1}) {
            cVector3 n;
            (&n.x)[axis] = static_cast<float>(sign);
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            cVertex quad[4];
            for (int k = 0; k < 4; ++k) {
                cVector3 p;
                (&p.x)[axis] = sign < 0 ? (&lo.x)[axis] : (&hi.x)[axis];
                (&p.x)[u] = corner[k][0] ? (&hi.x)[u] : (&lo.x)[u];
                (&p.x)[v] = corner[k][1] ? (&hi.x)[v] : (&lo.x)[v];
                quad[k] = cVertex(p);
                quad[k].SetNormal(n);
                quad[k].tu = corner[k][0];
                quad[k].tv = corner[k][1];
            }
            if (Tri(quad[0], quad[1], quad[2]).Dot(quad[0].Position() - c) < 0) std::swap(quad[1], quad[3]);
            uint16_t base = static_cast<uint16_t>(m.vertices.size());
            for (const cVertex& q : quad) m.vertices.push_back(q);
            for (uint16_t i : {0, 1, 2, 0, 2, 3}) m.indices.push_back(base + i);
        }
    }
    return m;
}

// Turns positions and normals about the y axis through `centre` by `degrees`.
inline void TurnAboutY(TriMesh& m, const cVector3& centre, float degrees) {
    float a = degrees * 3.14159265358979f / 180.0f, c = std::cos(a), s = std::sin(a);
    for (cVertex& v : m.vertices) {
        float x = v.x - centre.x, z = v.z - centre.z;
        v.x = centre.x + c * x + s * z;
        v.z = centre.z - s * x + c * z;
        float nx = v.nx, nz = v.nz;
        v.nx = c * nx + s * nz;
        v.nz = -s * nx + c * nz;
    }
}

// A UV sphere of rings x segments quads (the pole rows as triangles).
inline TriMesh MakeSphere(const cVector3& centre, float radius, int rings, int segments) {
    TriMesh m;
    const float pi = 3.14159265358979f;
    for (int r = 0; r <= rings; ++r) {
        float theta = pi * r / rings;
        for (int s = 0; s <= segments; ++s) {
            float phi = 2 * pi * s / segments;
            cVector3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            cVertex v(centre + n * radius);
            v.SetNormal(n);
            v.tu = static_cast<float>(s) / segments;
            v.tv = static_cast<float>(r) / rings;
            m.vertices.push_back(v);
        }
    }
    auto at = [&](int r, int s) { return static_cast<uint16_t>(r * (segments + 1) + s); };
    auto add = [&](uint16_t a, uint16_t b, uint16_t c) {
        if (Tri(m.vertices[a], m.vertices[b], m.vertices[c]).Dot(m.vertices[a].Position() - centre) < 0)
            std::swap(b, c);
        m.indices.insert(m.indices.end(), {a, b, c});
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            if (r != 0) add(at(r, s), at(r, s + 1), at(r + 1, s + 1));
            if (r != rings - 1) add(at(r, s), at(r + 1, s + 1), at(r + 1, s));
        }
    return m;
}

// The triangles of a mesh as faces with their normals.
inline std::vector<std::unique_ptr<cFace>> FacesOf(const TriMesh& m) {
    std::vector<std::unique_ptr<cFace>> faces;
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        auto f = std::make_unique<cFace>();
        for (int k = 0; k < 3; ++k) f->vertices.push_back(m.vertices[m.indices[t + k]]);
        f->normal = Tri(f->vertices[0], f->vertices[1], f->vertices[2]).Normalize();
        faces.push_back(std::move(f));
    }
    return faces;
}

// A triangle soup: three vertices a triangle.
using Soup = std::vector<cVertex>;

inline Soup SoupOf(const TriMesh& m) {
    Soup s;
    for (uint16_t i : m.indices) s.push_back(m.vertices[i]);
    return s;
}

// Enclosed volume by the divergence theorem (positive for outward-facing closed surfaces).
inline double Volume(const Soup& s) {
    double v = 0;
    for (size_t t = 0; t + 2 < s.size(); t += 3) {
        const cVertex &a = s[t], &b = s[t + 1], &c = s[t + 2];
        v += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
              double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
              double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
             6.0;
    }
    return v;
}

inline double Area(const Soup& s) {
    double area = 0;
    for (size_t t = 0; t + 2 < s.size(); t += 3) area += Tri(s[t], s[t + 1], s[t + 2]).Length() / 2.0;
    return area;
}

// Whether the surface is closed and consistently wound: after every edge is cut at the vertices
// lying on it (T-junctions), each directed piece is matched by exactly one piece the other way.
inline bool Closed(const Soup& s, float eps = 0.001f) {
    using Key = std::tuple<long, long, long>;
    auto key = [eps](const cVector3& p) {
        return Key{std::lround(p.x / eps), std::lround(p.y / eps), std::lround(p.z / eps)};
    };
    std::map<Key, cVector3> points;
    for (const cVertex& v : s) points.emplace(key(v.Position()), v.Position());
    std::map<std::pair<Key, Key>, int> edges;
    for (size_t t = 0; t + 2 < s.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            cVector3 a = s[t + k].Position(), b = s[t + (k + 1) % 3].Position();
            cVector3 d = b - a;
            float len2 = d.LengthSq();
            if (len2 == 0) continue;
            // The points strictly inside the edge, in order along it.
            std::vector<std::pair<float, Key>> cuts{{0.0f, key(a)}, {1.0f, key(b)}};
            for (const auto& [k2, p] : points) {
                float u = (p - a).Dot(d) / len2;
                if (u <= 0.0001f || u >= 0.9999f) continue;
                if ((a + d * u - p).Length() < eps) cuts.push_back({u, k2});
            }
            std::sort(cuts.begin(), cuts.end());
            for (size_t i = 0; i + 1 < cuts.size(); ++i)
                if (cuts[i].second != cuts[i + 1].second) ++edges[{cuts[i].second, cuts[i + 1].second}];
        }
    }
    for (const auto& [e, n] : edges) {
        auto it = edges.find({e.second, e.first});
        if (n != 1 || it == edges.end() || it->second != 1) return false;
    }
    return true;
}

}  // namespace korvo::world::test
