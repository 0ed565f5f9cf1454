// Real models drawn as a program draws them: loaded with their textures by the object command
// (by a name below the drive root, as a program names them), seen from the front by camera 0
// under one white directional light, through the core's frame on the offscreen device. A model
// must stand upright (its top drawn above its bottom) and be lit: a model that draws as a black
// silhouette has normals, materials or textures at fault. Every 3DS file is also drawn from a
// raised corner under a light from the camera, where each face turned to the camera is lit and
// no covered pixel may be black. With KORVO_MODEL_PICTURES set to a folder, every picture is
// also written there as a PNG. The sanitizer build draws one model of each format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "drawn_models_fixture.h"
#include "platform/imaging/imaging.h"
#include "real_summary.h"
#include "support/support.h"

namespace korvo::test {
namespace {

using math::Vec3;

struct Picture {
    std::string name;     // of the PNG
    std::string package;  // "assimp" or "openarena"
    std::string file;     // below the package's folder (a character: its folder, "md3" appended)
};

// Ambient-free light from the camera's side: whatever faces the camera is lit.
constexpr Vec3 FrontLight{0.3f, -0.4f, 1.0f};

// The covered pixels of a picture (those not of the backdrop), the lit ones among them and the
// black ones (0, 0, 0).
struct Shares {
    uint64_t model = 0, lit = 0, black = 0;
};
Shares Measure(const std::vector<uint32_t>& pixels) {
    Shares s;
    for (uint32_t c : pixels) {
        if ((c & 0xFFFFFF) == (objects::test::Background & 0xFFFFFF)) continue;
        ++s.model;
        const int brightness =
            objects::test::Channel(c, 16) + objects::test::Channel(c, 8) + objects::test::Channel(c, 0);
        if (brightness > 60) ++s.lit;
        if (brightness == 0) ++s.black;
    }
    return s;
}

class RealPictures : public DrawnModelTest {
  protected:
    // The model's file in the scratch folder (copied or unpacked there with its textures), or
    // empty when its package is not installed.
    std::string Place(const Picture& p) {
        if (p.package == "assimp") {
            const std::string from = AssimpModelsFolder();
            if (from.empty()) return {};
            const std::string folder = p.file.substr(0, p.file.rfind('/'));
            auto list = os::ListFolder(from + "/" + folder);
            if (!list) return {};
            os::MakeFolders(scratch.File(folder));
            for (const os::FolderEntry& e : *list) {
                if (e.folder) continue;
                auto bytes = os::ReadWholeFile(from + "/" + folder + "/" + e.name);
                if (bytes)
                    os::WriteWholeFile(scratch.File(folder + "/" + e.name), bytes->data(), bytes->size());
            }
            return scratch.File(p.file);
        }
        const std::string from = OpenArenaFolder();
        if (from.empty()) return {};
        // A character folder or a single file, with the textures of its folder.
        const bool character = p.file.size() > 4 && p.file.compare(p.file.size() - 4, 4, ".md3") == 0 &&
                               p.file.find("players/") != std::string::npos;
        const std::string folder =
            character ? p.file.substr(0, p.file.size() - 4) : p.file.substr(0, p.file.rfind('/'));
        for (const char* pak : {"pak0.pk3", "pak2-players.pk3"})
            UnpackMembers(from + "/" + pak, scratch.path(), [&](const std::string& n) {
                return n.compare(0, folder.size() + 1, folder + "/") == 0;
            });
        return scratch.File(p.file);
    }

    // Loads (by its name below the drive root), frames and draws the model, seen from `eye` (a
    // direction from its centre) under the light: along `light`, or at the camera when that is
    // zero. The pixels, and the model's bounds in the object's axes.
    std::vector<uint32_t> Draw(const std::string& path, Vec3* lo, Vec3* hi, Vec3 eye = {0, 0, -1},
                               Vec3 light = FrontLight, bool specular = false) {
        const std::string name = "\\" + path.substr(scratch.path().size() + 1);
        objects::LoadObject(name.c_str(), 1);
        objects::ObjectRecord* o = objects::ObjectTable[1];
        if (!o) return {};
        ModelSummary s = SummariseObject(o, [](Vec3 p) { return p; });
        *lo = s.min;
        *hi = s.max;
        const Vec3 centre = (s.min + s.max) * 0.5f;
        const float size = s.Extent();
        const Vec3 at = centre + math::Normalize(eye) * (size * 1.6f);
        camera::SetCameraRange(0, size * 0.05f, size * 10.0f);
        camera::PositionCamera(0, at.x, at.y, at.z);
        camera::PointCamera(0, centre.x, centre.y, centre.z);
        Light(light, at, specular);
        return Frame();
    }
};

TEST_F(RealPictures, UprightAndLit) {
    const Picture pictures[] = {
        {"sarge", "openarena", "models/players/sarge.md3"},
        {"penguin", "openarena", "models/players/penguin.md3"},
        {"sorceress", "openarena", "models/players/sorceress.md3"},
        {"beret", "openarena", "models/players/beret.md3"},
        {"liz", "openarena", "models/players/liz.md3"},
        {"sergei", "openarena", "models/players/sergei.md3"},
        {"skelebot", "openarena", "models/players/skelebot.md3"},
        {"merman", "openarena", "models/players/merman.md3"},
        {"tony", "openarena", "models/players/tony.md3"},
        {"palmtree", "openarena", "models/mapobjects/palmier/palmier2.md3"},
        {"faerie", "assimp", "MD2/faerie.md2"},
        {"testwuson", "assimp", "X/Testwuson.X"},
        {"epileptic", "assimp", "X/BCN_Epileptic.X"},
        {"test_x", "assimp", "X/test.x"},
        {"test1_3ds", "assimp", "3DS/test1.3ds"},
        {"chrome_sphere", "assimp", "MDL/MDL (HL1)/chrome_sphere.mdl"},
        {"man", "assimp", "MDL/MDL (HL1)/man.mdl"},
    };
    int drawn = 0;
    for (const Picture& p : pictures) {
#ifdef KORVO_SANITIZE
        // The sanitizer build draws one model of each format.
        const std::string one[] = {"sarge", "faerie", "epileptic", "test1_3ds", "chrome_sphere"};
        if (std::find(std::begin(one), std::end(one), p.name) == std::end(one)) continue;
#endif
        const std::string path = Place(p);
        if (path.empty()) continue;
        Vec3 lo, hi;
        const std::vector<uint32_t> pixels = Draw(path, &lo, &hi);
        ASSERT_FALSE(pixels.empty()) << p.name << " did not load: " << LastRuntimeError();
        KeepPicture(p.name, pixels);
        objects::DeleteObject(1);
        ++drawn;
        const Shares s = Measure(pixels);
        EXPECT_GT(s.model, uint64_t(Width * Height / 50)) << p.name << " draws almost nothing";
        EXPECT_GT(double(s.lit), 0.5 * double(s.model)) << p.name << " draws as a dark silhouette";
    }
    if (!drawn) GTEST_SKIP() << "neither assimp-testmodels nor openarena-data is installed";
}

// Every HL1 model of assimp's is bounded where its first frame draws it: the bones of all but one
// move the model away from its stored vertices (the man stands 7.7 high on bones whose stored
// vertices reach 4 across and 0.9 up), and the object's box and sphere and each limb's box hold
// every posed vertex. Each is drawn from a raised corner under a light at the camera, and the man
// also from close before his head, a view that has the bounds of his stored vertices out of sight.
TEST_F(RealPictures, HalfLifeModelsBoundedWhereTheyAreDrawn) {
    const char* files[] = {"alpha_test.mdl",
                           "blend_additive.mdl",
                           "chrome_sphere.mdl",
                           "duplicate_bodyparts.mdl",
                           "duplicate_sequence_groups/duplicate_sequence_groups.mdl",
                           "duplicate_sequences.mdl",
                           "duplicate_submodels.mdl",
                           "man.mdl",
                           "sequence_transitions.mdl",
                           "unnamed_bodyparts.mdl",
                           "unnamed_bones.mdl",
                           "unnamed_sequence_groups/unnamed_sequence_groups.mdl",
                           "unnamed_sequences.mdl"};
    int drawn = 0;
    for (const std::string file : files) {
        SCOPED_TRACE(file);
#ifdef KORVO_SANITIZE
        if (file != "man.mdl" && file != "unnamed_bones.mdl") continue;
#endif
        const std::string stem = file.substr(file.rfind('/') + 1, file.size() - file.rfind('/') - 5);
        const std::string path = Place({stem, "assimp", "MDL/MDL (HL1)/" + file});
        if (path.empty()) continue;
        Vec3 lo, hi;
        const std::vector<uint32_t> corner = Draw(path, &lo, &hi, {0.6f, 0.5f, -0.7f}, {0, 0, 0});
        ASSERT_FALSE(corner.empty()) << "did not load: " << LastRuntimeError();
        ++drawn;
        KeepPicture("hl1_" + stem, corner);
        EXPECT_GT(Measure(corner).model, uint64_t(Width * Height / 100)) << "draws almost nothing";
        const objects::ObjectRecord* o = objects::ObjectTable[1];
        const std::vector<std::vector<Vec3>> posed = PosedAtFirstFrame(o);
        ASSERT_EQ(posed.size(), size_t(o->meshCount)) << "no sampled first frame";
        std::vector<Vec3> all;
        lo = {1e30f, 1e30f, 1e30f};
        hi = {-1e30f, -1e30f, -1e30f};
        for (const auto& mesh : posed)
            for (const Vec3& p : mesh) {
                all.push_back(p);
                lo = math::Minimize(lo, p);
                hi = math::Maximize(hi, p);
            }
        const float tolerance = 1e-4f * std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
        EXPECT_TRUE(Encloses(o->collision, all, tolerance));
        for (int32_t i = 0; i < o->meshCount; ++i)
            EXPECT_TRUE(Encloses(o->meshes[i]->collision, posed[size_t(i)], tolerance)) << "mesh " << i;
        if (stem == "man") {
            const float height = hi.y - lo.y;
            const Vec3 head{(lo.x + hi.x) * 0.5f, hi.y - 0.1f * height, (lo.z + hi.z) * 0.5f};
            camera::PositionCamera(0, head.x, head.y, head.z - 0.4f * height);
            camera::PointCamera(0, head.x, head.y, head.z);
            const std::vector<uint32_t> close = Frame();
            KeepPicture("hl1_man_head", close);
            EXPECT_GT(Measure(close).model, uint64_t(Width * Height / 100)) << "the man's head is culled";
        }
        objects::DeleteObject(1);
    }
    if (!drawn) GTEST_SKIP() << "assimp-testmodels is not installed";
}

// Every skinned X model of assimp's is bounded where its skinning draws it. The skinning leaves
// out the matrix of the frame that holds a skinned mesh (its bones' frames place it): the Wuson's
// is a quarter turn about x, the Epileptic's three meshes' frames are moved and turned, the test
// cubes' turned. Each is drawn from a raised corner under a light at the camera; the vertices that
// frame drew (the skinned meshes' in the object's space, the others through their limbs) lie in
// the object's box and sphere and in their limbs' boxes. anim_test's bones move its vertices
// from where they are stored before its first frame is drawn, and its box (and its limb's) is
// taken before any pose: its sphere alone is held to what is drawn. The Wuson is also seen from
// close beyond the part of it drawn farthest from where its mesh frame would put it, a view that
// has the bounds of that place out of sight.
TEST_F(RealPictures, SkinnedXModelsBoundedWhereTheyAreDrawn) {
    struct Skinned {
        const char* file;
        bool box;  // the box is held to the drawn vertices
    };
    const Skinned files[] = {{"Testwuson.X", true},
                             {"BCN_Epileptic.X", true},
                             {"test_cube_text.x", true},
                             {"test_cube_binary.x", true},
                             {"anim_test.x", false}};
    int drawn = 0;
    for (const Skinned& f : files) {
        const std::string file = f.file;
        SCOPED_TRACE(file);
        const std::string stem = file.substr(0, file.rfind('.'));
        const std::string path = Place({stem, "assimp", "X/" + file});
        if (path.empty()) continue;
        // The box of the vertices as stored, through their limbs' matrices: where the frame
        // matrices alone would put the model.
        Vec3 framedLo, framedHi;
        const std::vector<uint32_t> corner = Draw(path, &framedLo, &framedHi, {0.6f, 0.5f, -0.7f}, {0, 0, 0});
        ASSERT_FALSE(corner.empty()) << "did not load: " << LastRuntimeError();
        ++drawn;
        KeepPicture("skinned_" + stem, corner);
        EXPECT_GT(Measure(corner).model, uint64_t(Width * Height / 100)) << "draws almost nothing";
        const objects::ObjectRecord* o = objects::ObjectTable[1];
        // Each limb's vertices as drawn.
        std::vector<std::pair<const objects::FrameRecord*, std::vector<Vec3>>> limbs;
        std::vector<Vec3> all;
        Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        for (int32_t i = 0; i < o->limbCount; ++i) {
            const objects::FrameRecord* limb = o->limbs[i];
            const objects::MeshRecord* m = limb ? limb->mesh : nullptr;
            if (!m) continue;
            limbs.push_back({limb, {}});
            for (uint32_t v = 0; v < m->vertexCount; ++v) {
                const Vec3 p = m->boneCount ? Position(m, v)
                                            : math::TransformCoord(Position(m, v), limb->combinedMatrix);
                limbs.back().second.push_back(p);
                all.push_back(p);
                lo = math::Minimize(lo, p);
                hi = math::Maximize(hi, p);
            }
        }
        const float tolerance = 1e-4f * std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
        int skinned = 0;
        for (const auto& [limb, mesh] : limbs) {
            if (!limb->mesh->boneCount) continue;
            ++skinned;
            if (!f.box) continue;
            EXPECT_TRUE(Encloses(limb->mesh->collision, mesh, tolerance)) << "limb " << limb->name;
        }
        ASSERT_GT(skinned, 0) << "no skinned mesh";
        objects::CollisionBlock sphere = o->collision;
        if (!f.box) {
            sphere.boxMin = {-1e30f, -1e30f, -1e30f};
            sphere.boxMax = {1e30f, 1e30f, 1e30f};
        }
        EXPECT_TRUE(Encloses(sphere, all, tolerance));
        if (stem == "Testwuson") {
            // From 0.6 beyond the drawn vertex farthest from the middle of where the frame
            // matrices alone would put the model (2.5 from there), looking back at it, with the
            // far plane 0.2 behind that vertex: the cap of the drawn model is in view, and that
            // middle lies behind the far plane by more than 1.25 radii of a sphere about it that
            // holds the stored vertices (1.71), out of sight for the culling.
            const Vec3 framed = (framedLo + framedHi) * 0.5f;
            Vec3 far = all.front();
            for (const Vec3& p : all)
                if (math::Length(p - framed) > math::Length(far - framed)) far = p;
            const Vec3 away = math::Normalize(far - framed);
            const Vec3 eye = far + away * 0.6f;
            camera::SetCameraRange(0, 0.01f, 0.8f);
            camera::PositionCamera(0, eye.x, eye.y, eye.z);
            camera::PointCamera(0, far.x, far.y, far.z);
            Light({0, 0, 0}, eye);
            const std::vector<uint32_t> close = Frame();
            KeepPicture("skinned_wuson_cap", close);
            EXPECT_GT(Measure(close).model, uint64_t(Width * Height / 100)) << "the Wuson's cap is culled";
        }
        objects::DeleteObject(1);
    }
    if (!drawn) GTEST_SKIP() << "assimp-testmodels is not installed";
}

// OpenArena's map models that name their shaders without the picture's extension (the gargoyle
// names .../gargoyle, and gargoyle.tga lies beside it): every surface is drawn with its picture.
TEST_F(RealPictures, MD3ShadersNamedWithoutTheirExtension) {
    const Picture pictures[] = {
        {"gargoyle", "openarena", "models/mapobjects/czest2ctf/gargoyle.md3"},
        {"torch", "openarena", "models/mapobjects/cosmoflash/torch1.md3"},
        {"liz_statue", "openarena", "models/mapobjects/kit89-models/liz-statue/liz-statue.md3"},
    };
    int drawn = 0;
    for (const Picture& p : pictures) {
        const std::string path = Place(p);
        if (path.empty()) continue;
        Vec3 lo, hi;
        const std::vector<uint32_t> pixels = Draw(path, &lo, &hi);
        ASSERT_FALSE(pixels.empty()) << p.name << " did not load: " << LastRuntimeError();
        KeepPicture(p.name, pixels);
        const objects::ObjectRecord* o = objects::ObjectTable[1];
        for (int32_t i = 0; i < o->meshCount; ++i) {
            const objects::MeshRecord* m = o->meshes[i];
            ASSERT_GT(m->textureCount, 0u) << p.name;
            EXPECT_NE(m->textures[0].imageNumber, 0)
                << p.name << " mesh " << i << " without its picture " << m->textures[0].fileName;
        }
        objects::DeleteObject(1);
        ++drawn;
        // Their pictures are of dark stone and iron: only that they draw is measured.
        EXPECT_GT(Measure(pixels).model, uint64_t(Width * Height / 100)) << p.name << " draws almost nothing";
    }
    if (!drawn) GTEST_SKIP() << "openarena-data is not installed";
}

// Every 3DS file of assimp's models, lit as its materials say (with the highlights of the
// engine's lights): from the front under the light of the test above, and from a raised corner
// under a light at the camera, where every face the camera sees is turned to the light. A cube
// whose sides share corner vertices, a mesh whose local matrix turns or scales it, a material
// whose highlight has no strength: none may draw black from the corner, or dark from the front.
// The one material that is black but for its highlight (cube_with_specular_texture) is lit from
// the front, where the highlight covers the side the camera sees.
TEST_F(RealPictures, ThreeDSLitAsTheirMaterials) {
    struct File {
        const char* name;
        const char* file;
        bool blackDiffuse;
    };
    const File files[] = {
        {"cameraroll_3ds", "3DS/CameraRollAnim.3ds", false},
        {"cameraroll_child_3ds", "3DS/CameraRollAnimWithChildObject.3ds", false},
        {"rotating_cube_3ds", "3DS/RotatingCube.3DS", false},
        {"target_camera_3ds", "3DS/TargetCameraAnim.3ds", false},
        {"cube_diffuse_3ds", "3DS/cube_with_diffuse_texture.3DS", false},
        {"cube_specular_3ds", "3DS/cube_with_specular_texture.3DS", true},
        {"cubes_alpha_3ds", "3DS/cubes_with_alpha.3DS", false},
        {"fels_3ds", "3DS/fels.3ds", false},
        {"test1_3ds", "3DS/test1.3ds", false},
    };
    int drawn = 0;
    for (const File& f : files) {
#ifdef KORVO_SANITIZE
        if (std::string(f.name) != "cube_diffuse_3ds" && std::string(f.name) != "rotating_cube_3ds") continue;
#endif
        const std::string path = Place({f.name, "assimp", f.file});
        if (path.empty()) continue;
        ++drawn;
        Vec3 lo, hi;
        const std::vector<uint32_t> front = Draw(path, &lo, &hi, {0, 0, -1}, FrontLight, true);
        ASSERT_FALSE(front.empty()) << f.name << " did not load: " << LastRuntimeError();
        objects::DeleteObject(1);
        const std::vector<uint32_t> corner = Draw(path, &lo, &hi, {0.6f, 0.5f, -0.7f}, {0, 0, 0}, true);
        objects::DeleteObject(1);
        KeepPicture(f.name, front);
        KeepPicture(std::string(f.name) + "_corner", corner);
        const Shares a = Measure(front), b = Measure(corner);
        EXPECT_GT(a.model, uint64_t(Width * Height / 50)) << f.name << " draws almost nothing";
        EXPECT_GT(double(a.lit), 0.5 * double(a.model)) << f.name << " draws dark from the front";
        if (f.blackDiffuse) continue;
        EXPECT_GT(double(b.lit), 0.5 * double(b.model)) << f.name << " draws dark from the corner";
        EXPECT_LE(double(b.black), 0.01 * double(b.model)) << f.name << " draws black from the corner";
    }
    if (!drawn) GTEST_SKIP() << "assimp-testmodels is not installed";
}

}  // namespace
}  // namespace korvo::test
