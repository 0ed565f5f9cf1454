// The converters as the object library runs them: the library brought up on a fresh core record
// with a graphics device linked (the X and MDL converters need one), the converters in its table,
// a scratch folder that is also the core's root folder (the MDL textures go there), and helpers
// that write a fixture and load it through the library. Header-only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../objects/objects_fixture.h"
#include "converters/converters.h"
#include "converters/converters_internal.h"
#include "platform/os/files.h"
#include "platform/os/os.h"
#include "support/device_fixture.h"
#include "support/support.h"

namespace korvo::test {

class ConvertersTest : public ObjectsTest {
  protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        ASSERT_TRUE(offscreen.Make({}));
        LinkDevice(offscreen.device);
        objects::Destructor();
        StartLibrary();
        converters::InstallModelConverters();
        std::snprintf(core->rootFolder, sizeof core->rootFolder, "%s", folder.path().c_str());
    }
    void TearDown() override {
        ObjectsTest::TearDown();
        LinkDevice(nullptr);
        objects::Module().device = nullptr;
        offscreen.Release();
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = folder.File(name);
        EXPECT_TRUE(os::WriteWholeFile(path, bytes.data(), bytes.size()));
        return path;
    }
    std::string Write(const std::string& name, const std::string& text) {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // The object a file loads as (null when it does not), and the error recorded.
    std::unique_ptr<objects::ObjectRecord> Load(const std::string& path) {
        objects::ObjectRecord* o = nullptr;
        objects::LoadObjectFromFile(path.c_str(), &o);
        return std::unique_ptr<objects::ObjectRecord>(o);
    }
    // The model-format block a file converts to (empty when it does not).
    std::vector<uint8_t> Block(const std::string& path) {
        const size_t dot = path.rfind('.');
        const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
        uint8_t* block = nullptr;
        uint32_t size = 0;
        if (!objects::ConvertModelFile(path.c_str(), extension.c_str(), &block, &size)) return {};
        std::vector<uint8_t> out(block, block + size);
        objects::FreeModelBlock(block);
        return out;
    }
    OffscreenDevice offscreen;
    ScratchFolder folder;
};

// Every limb of an object in limb order.
inline std::vector<objects::FrameRecord*> Limbs(objects::ObjectRecord* o) {
    return std::vector<objects::FrameRecord*>(o->limbs, o->limbs + o->limbCount);
}

// Standard output and error captured around a call: what the call printed.
class Quiet {
  public:
    Quiet() {
        std::fflush(stdout);
        std::fflush(stderr);
        file = std::tmpfile();
        if (!file) return;
        saved[0] = dup(1);
        saved[1] = dup(2);
        dup2(fileno(file), 1);
        dup2(fileno(file), 2);
    }
    std::string Printed() {
        if (!file) return {};
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved[0], 1);
        dup2(saved[1], 2);
        close(saved[0]);
        close(saved[1]);
        std::string out;
        std::rewind(file);
        char buffer[256];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) out.append(buffer, n);
        std::fclose(file);
        file = nullptr;
        return out;
    }
    ~Quiet() { Printed(); }

  private:
    std::FILE* file = nullptr;
    int saved[2] = {-1, -1};
};

inline math::Vec3 Position(const objects::MeshRecord* m, uint32_t v) {
    objects::VertexComponentOffsets o;
    objects::GetVertexComponentOffsets(m, &o);
    const float* f = reinterpret_cast<const float*>(m->vertices + size_t(v) * m->vertexSize);
    return {f[o[objects::VeX]], f[o[objects::VeY]], f[o[objects::VeZ]]};
}
inline math::Vec3 Normal(const objects::MeshRecord* m, uint32_t v) {
    objects::VertexComponentOffsets o;
    objects::GetVertexComponentOffsets(m, &o);
    const float* f = reinterpret_cast<const float*>(m->vertices + size_t(v) * m->vertexSize);
    return {f[o[objects::VeNx]], f[o[objects::VeNy]], f[o[objects::VeNz]]};
}
// Where the first sampled frame of an object with per-vertex frame matrices (an MDL model) draws
// each vertex of each mesh of its list: the vertex as loaded (its base copy) through matrix
// frameValues[k] of frame 0, a row-major 3 x 4, the vertices k numbered over the mesh list. Empty
// when the object has no sampled frame (every vertex must name one of its matrices).
inline std::vector<std::vector<math::Vec3>> PosedAtFirstFrame(const objects::ObjectRecord* o) {
    const objects::AnimationTrack* t = o->animationSets ? o->animationSets->firstTrack : nullptr;
    std::vector<std::vector<math::Vec3>> posed;
    if (!t || t->noFrameMatrices != 0 || !t->frameMatrixFrames || !t->frameMatrices) return posed;
    uint32_t k = 0;
    for (int32_t i = 0; i < o->meshCount; ++i) {
        const objects::MeshRecord* m = o->meshes[i];
        objects::VertexComponentOffsets at;
        objects::GetVertexComponentOffsets(m, &at);
        const uint8_t* base = m->baseVertices ? m->baseVertices : m->vertices;
        posed.emplace_back();
        for (uint32_t v = 0; v < m->vertexCount; ++v, ++k) {
            const float* p =
                reinterpret_cast<const float*>(base + size_t(v) * m->vertexSize) + at[objects::VeX];
            if (k >= t->frameValueCount || t->frameValues[k] >= t->frameMatrixCount) return {};
            const float* b = t->frameMatrices[0][t->frameValues[k]].data();
            posed.back().push_back({b[0] * p[0] + b[1] * p[1] + b[2] * p[2] + b[3],
                                    b[4] * p[0] + b[5] * p[1] + b[6] * p[2] + b[7],
                                    b[8] * p[0] + b[9] * p[1] + b[10] * p[2] + b[11]});
        }
    }
    return posed;
}

// Every point inside the box of the bounds and inside their sphere (about their centre), within
// `tolerance`.
inline ::testing::AssertionResult Encloses(const objects::CollisionBlock& c,
                                           const std::vector<math::Vec3>& points, float tolerance) {
    for (const math::Vec3& p : points) {
        const bool inBox = p.x >= c.boxMin.x - tolerance && p.y >= c.boxMin.y - tolerance &&
                           p.z >= c.boxMin.z - tolerance && p.x <= c.boxMax.x + tolerance &&
                           p.y <= c.boxMax.y + tolerance && p.z <= c.boxMax.z + tolerance;
        const float distance = math::Length(p - c.centre);
        if (inBox && distance <= c.radius + tolerance) continue;
        return ::testing::AssertionFailure()
               << "(" << p.x << ", " << p.y << ", " << p.z << ") lies outside the box (" << c.boxMin.x << ", "
               << c.boxMin.y << ", " << c.boxMin.z << ") - (" << c.boxMax.x << ", " << c.boxMax.y << ", "
               << c.boxMax.z << ") or " << distance << " from the centre, radius " << c.radius;
    }
    return ::testing::AssertionSuccess();
}

inline math::Vec2 TexCoord(const objects::MeshRecord* m, uint32_t v, int set = 0) {
    objects::VertexComponentOffsets o;
    objects::GetVertexComponentOffsets(m, &o);
    const float* f = reinterpret_cast<const float*>(m->vertices + size_t(v) * m->vertexSize);
    return {f[o[objects::VeTexU + set]], f[o[objects::VeTexV + set]]};
}

}  // namespace korvo::test
