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
inline math::Vec2 TexCoord(const objects::MeshRecord* m, uint32_t v, int set = 0) {
    objects::VertexComponentOffsets o;
    objects::GetVertexComponentOffsets(m, &o);
    const float* f = reinterpret_cast<const float*>(m->vertices + size_t(v) * m->vertexSize);
    return {f[o[objects::VeTexU + set]], f[o[objects::VeTexV + set]]};
}

}  // namespace korvo::test
